// The purchase manager against the local store and the fake game server's
// purchase responder: the redemption request on the wire, the outcomes of
// failed purchases, the queue across held and failed requests, and a queue
// that cannot be stored.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "PurchaseTestSupport.h"

using namespace purchasetest;
using xrtest::IapReplyMode;

// Buys packs through the real purchase manager, set between a scripted local store and a fake game
// server, and checks requests, alerts, callbacks and the queue of purchases still to be redeemed.
// launch() plays an app start: it swaps in a new store and manager, while the store's journal and
// the stored queue carry over from the launch before. buy() only starts a purchase; its outcome
// reaches the target through the selector tied to it here, once the loop has run. Tests run the
// loop to a condition with settle(), or by single turns with turn() while the server holds back a
// reply.
XR_HANDLERS(purchasetest::PurchaseTarget, XR_HANDLER("purchasedFavorPack:", purchasedFavorPack));

namespace {

// Makes every write that grows a file of this process fail (as on a full
// disk) for its lifetime.
class NoFileWrites {
public:
    // The limit covers files only, so traffic with the server over sockets goes on. It holds for
    // the whole process, every thread included.
    NoFileWrites() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal ends the process; ignored, it lets the write return an error that
        // the code under test can handle.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        // Only the soft limit drops. The hard one stays, so the destructor can raise the limit
        // again without special rights.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileWrites() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back after the limit: the other way round, a write in between could end the process.
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit a second time, perhaps in the middle of another block.
    NoFileWrites(const NoFileWrites&) = delete;
    NoFileWrites& operator=(const NoFileWrites&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

class PurchaseManagerTest : public datatest::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        pointAt(server);
        // The alert history is shared by the whole process, so it is emptied before and after each
        // test.
        app::AlertCenter::shared().clear();
        target = make<PurchaseTarget>();
        delegate = std::make_shared<RecordingPurchaseDelegate>();
    }
    void TearDown() override {
        // The test's own hold goes first, then the shared one, and only then the store, so the
        // manager is not left over a store that has been taken away.
        manager.reset();
        KTInAppPurchase::setSharedInstance(nullptr);
        svc::Store::setCurrent(nullptr);
        app::AlertCenter::shared().clear();
        EXPECT_TRUE(server.problems().empty()) << ::testing::PrintToString(server.problems());
        DataTest::TearDown();
    }

    // A launch: a store over the script (the journal in Documents) and a fresh manager.
    void launch(const char* script) {
        manager.reset();
        KTInAppPurchase::setSharedInstance(nullptr);
        // The journal's path is the same for each launch, so transactions left unfinished by one
        // launch are there for the next.
        store = std::make_shared<svc::LocalStore>(parseJson(script), svc::LocalStore::defaultJournalPath());
        svc::Store::setCurrent(store);
        // The shared slot was emptied above, so this call yields a new manager. The store is made
        // current before it, ready for the manager to use.
        manager = std::dynamic_pointer_cast<KTStoreInAppPurchase>(KTInAppPurchase::sharedInstance());
        ASSERT_TRUE(manager);
        manager->setInAppPurchaseDelegate(delegate);
    }
    // The result says whether the purchase was started, not how it ended.
    bool buy(const std::string& product) { return manager->buyProductForTargetAndSelector(product, target, "purchasedFavorPack:"); }
    std::vector<std::string> alerts() const { return app::AlertCenter::shared().history(); }
    std::vector<std::string> transIds() const {
        std::vector<std::string> out;
        for (const auto& r : server.iapRequests()) out.push_back(r.field("transId"));
        return out;
    }
    // False when the condition has not come true by the time the loop gives up.
    bool settle(const std::function<bool()>& done) { return loop.runUntil(done, 60); }
    // Runs single turns of the loop (no waiting for work in flight) until the
    // condition holds; false after a minute.
    bool turn(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // When a turn finds nothing to do, other threads get the processor instead of this
            // loop spinning on it.
            if (!loop.loop().runOnce()) std::this_thread::yield();
        }
        return true;
    }

    xrtest::FakeGameServer server;
    std::shared_ptr<svc::LocalStore> store;
    std::shared_ptr<KTStoreInAppPurchase> manager;
    std::shared_ptr<PurchaseTarget> target;
    std::shared_ptr<RecordingPurchaseDelegate> delegate;
};

}  // namespace

TEST_F(PurchaseManagerTest, ABoughtPackIsRedeemedWithTheReceiptUnescaped) {
    // The receipt has characters that form encoding would normally escape; the body below must
    // carry them as they are.
    launch(R"({"payments": [{"outcome": "approve", "receipt": "+/8="}]})");
    ASSERT_TRUE(buy("pack.1"));
    ASSERT_TRUE(settle([&] { return !target->results.empty(); }));
    loop.runUntilIdle();

    const auto requests = server.iapRequests();
    ASSERT_EQ(requests.size(), 1u);
    // Left empty while the store still holds a transaction, so the next check fails for an
    // unfinished purchase as well as for a missing id.
    const std::string id = store->unfinishedTransactions().empty() ? requests[0].field("transId") : "";
    ASSERT_FALSE(id.empty()) << "the store's transaction is finished";
    // rfind() with position 0 can match only at the start, so this tests a prefix: the order of
    // the fields up to localTime is fixed, and what follows is left open.
    EXPECT_EQ(requests[0].raw.body.rfind("action=redeem_iap&receipt=+/8=&prodId=pack.1&transId=" + id +
                                             "&localTime=1704067200.000000&", 0),
              0u)
        << requests[0].raw.body;
    EXPECT_EQ(requests[0].raw.target, "/m2/responder_iap.php");
    EXPECT_EQ(server.iapCreditsOf(id), 1u);

    ASSERT_EQ(target->results.size(), 1u);
    EXPECT_TRUE(target->results[0]["success"].asBool());
    EXPECT_EQ(target->results[0]["data"]["results"]["popup"]["title"].stringValue(), "Thank you!");
    EXPECT_EQ(KTStoreInAppPurchase::pendingIAPs().count(), 0u);
    // The order counts too: the delegate hears of the sending before the completion.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"sent", "completed"}));
    EXPECT_TRUE(alerts().empty());
}

TEST_F(PurchaseManagerTest, FailedPurchasesTellTheUserAndTheServerButACancelOnlyTheCallback) {
    struct Case {
        const char* script;
        // Title, message and button, joined the way the alert history records them.
        std::string alert;  // empty: none
        // The delegate's record of a report to the server: the store's error code and the product.
        // Empty for a cancel and for an unknown product.
        std::string failureReport;
    } cases[] = {
        {R"({"payments": ["cancel"]})", "", ""},
        {R"({"payments": [{"outcome": "fail", "code": 1}]})", "Purchase failed | The item could not be purchased. Try again later. | OK", "log_IAP_failure 1 pack.1"},
        {R"({"payments": [{"outcome": "fail", "code": 3}]})", "Purchase failed | The payment was not able to be processed. Try again later. | OK", "log_IAP_failure 3 pack.1"},
        {R"({"payments": [{"outcome": "fail", "code": 4}]})", "Purchase failed | Payments are not authorized on this device. | OK", "log_IAP_failure 4 pack.1"},
        {R"({"payments": [{"outcome": "fail", "code": 5}]})", "Purchase failed | The item is not available. | OK", "log_IAP_failure 5 pack.1"},
        {R"({"payments": [{"outcome": "fail", "code": 9}]})", "Purchase failed | An unknown purchasing error has occurred. Try again later. | OK", "log_IAP_failure 9 pack.1"},
        {R"({"products": [{"id": "other"}]})", "Invalid Product | That is not a valid product to purchase! | OK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Alerts, calls and results pile up, so each case starts from empty lists.
        app::AlertCenter::shared().clear();
        delegate->calls.clear();
        target->results.clear();
        launch(c.script);
        // True even in the failing cases, since the failure comes later, when the loop runs.
        ASSERT_TRUE(buy("pack.1"));
        loop.runUntilIdle();
        ASSERT_EQ(target->results.size(), 1u);
        // The callback gets a data entry that is null, not one that is missing.
        EXPECT_EQ(target->results[0], Value::dictionary({{"success", Value(false)}, {"data", Value::null()}}));
        EXPECT_EQ(alerts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
        const bool reported = std::find(delegate->calls.begin(), delegate->calls.end(), c.failureReport) != delegate->calls.end();
        EXPECT_EQ(reported, !c.failureReport.empty()) << ::testing::PrintToString(delegate->calls);
        EXPECT_TRUE(store->unfinishedTransactions().empty());
        // No product may stay marked as being bought, or the next purchase would be turned away.
        EXPECT_FALSE(manager->productIDForPurchase());
    }
    EXPECT_TRUE(server.iapRequests().empty());
}

TEST_F(PurchaseManagerTest, PurchasesThatCannotStartSayWhy) {
    launch(R"({"payments_allowed": false})");
    EXPECT_FALSE(buy("pack.1"));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Sorry! | Purchases cannot be made on this device. | OK"});

    app::AlertCenter::shared().clear();
    launch("{}");
    EXPECT_TRUE(buy("pack.1"));
    // The loop has not run since the first call, so that purchase is still under way.
    EXPECT_FALSE(buy("pack.1"));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Please Hold | There is a purchase in progress already. | OK"});
    // The refused call must not add a second callback, or the one purchase would report twice at
    // the end.
    EXPECT_EQ(manager->callbackCount("pack.1"), 1u);
    ASSERT_TRUE(settle([&] { return !target->results.empty(); }));
    loop.runUntilIdle();
    EXPECT_EQ(target->results.size(), 1u);
}

TEST_F(PurchaseManagerTest, AFailedProductRequestKeepsTheCallbackForTheNextPurchase) {
    launch(R"({"product_request_error": {"code": 7}})");
    ASSERT_TRUE(buy("pack.1"));
    loop.runUntilIdle();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"sent", "request failed 7"}));
    // The product is released, so a new purchase can start, yet the callback stays registered and
    // has been told nothing. A failed payment, by contrast, reports a failure at once.
    EXPECT_FALSE(manager->productIDForPurchase());
    EXPECT_EQ(manager->callbackCount("pack.1"), 1u);
    EXPECT_TRUE(target->results.empty());
}

TEST_F(PurchaseManagerTest, TwoPurchasesWhileTheFirstRedemptionIsHeld) {
    launch("{}");
    // The server credits the purchase but keeps its answer, so the manager cannot know and has to
    // keep the entry.
    server.setIapReplyMode(IapReplyMode::HoldAfterCredit);
    ASSERT_TRUE(buy("pack.1"));
    // Turns of the loop only: running it until idle would wait for the held reply.
    ASSERT_TRUE(turn([&] { return server.iapRequests().size() == 1; }));
    ASSERT_TRUE(buy("pack.2"));
    ASSERT_TRUE(turn([&] { return server.iapRequests().size() == 2; }));
    ASSERT_TRUE(server.waitForIapRequests(2));
    const std::string first = transIds()[0];
    // The second purchase posts the oldest entry again.
    EXPECT_EQ(transIds(), (std::vector<std::string>{first, first}));
    // Neither entry has been confirmed yet, so both are still queued.
    EXPECT_EQ(KTStoreInAppPurchase::pendingIAPs().count(), 2u);

    server.releaseIap();
    // Both held replies name the first transaction. Together they may remove one entry and start
    // one further request, the one for the second purchase: 2 + 1 = 3.
    ASSERT_TRUE(settle([&] { return KTStoreInAppPurchase::pendingIAPs().count() == 0 && server.iapRequests().size() == 3; }));
    loop.runUntilIdle();
    const auto ids = transIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[2], first);
    // Posted twice, credited once: the server goes by the transaction id.
    EXPECT_EQ(server.iapCreditsOf(first), 1u);
    EXPECT_EQ(server.iapCreditsOf(ids[2]), 1u);
    EXPECT_EQ(server.iapLedger().size(), 2u);
    // One result per purchase, although three requests were answered.
    EXPECT_EQ(target->results.size(), 2u);
}

TEST_F(PurchaseManagerTest, ATransportErrorOrAnUnnamedReplyKeepsTheEntryUntilTheForeground) {
    launch("{}");
    server.setMode(xrtest::ServerMode::UnreadableBody);
    ASSERT_TRUE(buy("pack.1"));
    ASSERT_TRUE(settle([&] { return !alerts().empty(); }));
    // Only the title is checked, since the rest is the transport's own wording.
    EXPECT_EQ(alerts()[0].rfind("In App Purchase | ", 0), 0u) << alerts()[0];
    EXPECT_EQ(KTStoreInAppPurchase::pendingIAPs().count(), 1u);

    server.setMode(xrtest::ServerMode::Normal);
    server.setIapReplyMode(IapReplyMode::OmitTransactionId);
    manager->resumePurchaseRedemptions();
    ASSERT_TRUE(settle([&] { return server.iapLedger().size() == 1; }));
    loop.runUntilIdle();
    // The failed request and the resumed one. A reply without a transaction id cannot be matched
    // to an entry, so it neither removes one nor sends the next.
    EXPECT_EQ(server.iapRequests().size(), 2u) << "an unnamed reply starts nothing";
    EXPECT_EQ(KTStoreInAppPurchase::pendingIAPs().count(), 1u);
    EXPECT_TRUE(target->results.empty());

    server.setIapReplyMode(IapReplyMode::Normal);
    manager->resumePurchaseRedemptions();
    ASSERT_TRUE(settle([&] { return KTStoreInAppPurchase::pendingIAPs().count() == 0; }));
    loop.runUntilIdle();
    // Still one credit after three requests for the same transaction.
    EXPECT_EQ(server.iapLedger().size(), 1u);
    // The callback waited for the reply that named its transaction and then ran once.
    EXPECT_EQ(target->results.size(), 1u);
}

TEST_F(PurchaseManagerTest, AQueueThatCannotBeStoredLeavesThePurchaseWithTheStore) {
    // A plain file takes the place of a parent folder, so nothing can be created below it,
    // whatever rights the test runs with.
    const std::string blocker = paths.root() + "/not-a-folder";
    { std::ofstream(blocker) << "x"; }
    Paths::setConfigRoot(blocker + "/config");
    launch("{}");
    ASSERT_TRUE(buy("pack.1"));
    loop.runUntilIdle();
    // The transaction is finished with the store only after the queue has been stored. Were it
    // finished earlier, a purchase that was paid for would be recorded nowhere.
    EXPECT_EQ(store->unfinishedTransactions().size(), 1u);
    EXPECT_TRUE(server.iapRequests().empty());

    // A later launch that can write redeems it.
    Paths::setConfigRoot(paths.root() + "/config");
    // The journal still lists the transaction, so this launch receives it again without a new
    // purchase.
    launch("{}");
    // Both conditions are needed, since the server's credit comes before the reply that empties
    // the queue.
    ASSERT_TRUE(settle([&] { return server.iapLedger().size() == 1 && KTStoreInAppPurchase::pendingIAPs().count() == 0; }));
    loop.runUntilIdle();
    EXPECT_TRUE(store->unfinishedTransactions().empty());
}

TEST_F(PurchaseManagerTest, ARedeemedEntryThatCannotBeRemovedWaitsInsteadOfBeingSentAgain) {
    launch("{}");
    server.setIapReplyMode(IapReplyMode::HoldAfterCredit);
    ASSERT_TRUE(buy("pack.1"));
    // Single turns again: the reply is held, and waiting for idle would wait for it.
    ASSERT_TRUE(turn([&] { return server.iapRequests().size() == 1; }));
    ASSERT_TRUE(server.waitForIapRequests(1));
    {
        // No file of the process can grow while the reply is taken in: the
        // queue cannot be written.
        NoFileWrites blocked;
        server.releaseIap();
        // The buyer is told of the success even though the queue could not be written.
        ASSERT_TRUE(settle([&] { return !target->results.empty(); }));
        // Here the condition must not come true. Posting the entry again at once would get the
        // same reply and fail at the same write, round after round.
        EXPECT_FALSE(settle([&] { return server.iapRequests().size() > 1; })) << "the entry is posted again";
    }
    EXPECT_EQ(server.iapRequests().size(), 1u);
    EXPECT_TRUE(target->results[0]["success"].asBool());
    // Written before the limit was set, the entry is still in the stored queue.
    EXPECT_EQ(KTStoreInAppPurchase::pendingIAPs().count(), 1u);

    // The next foreground sends it again; the server credits it once.
    manager->resumePurchaseRedemptions();
    ASSERT_TRUE(settle([&] { return KTStoreInAppPurchase::pendingIAPs().count() == 0; }));
    loop.runUntilIdle();
    // The original request and the one on resuming, for a single credit in the ledger.
    EXPECT_EQ(server.iapRequests().size(), 2u);
    EXPECT_EQ(server.iapLedger().size(), 1u);
}

TEST_F(PurchaseManagerTest, TheReadyMadeCallbackSaysWhatWasBoughtOrThatItFailed) {
    launch(R"({"payments": []})");
    // The shape of a redemption reply. The total is text, and it goes into the message below as it
    // stands.
    const Value redeemed = parseJson(R"({"results": {"redeem_iap": {"transactionId": "t1", "productId": "pack.1", "fp_total": "150"}}})");
    manager->testPurchaseCallback(Value::dictionary({{"success", true}, {"data", redeemed}}));
    // A failure comes without data, so this branch must manage without product and total.
    manager->testPurchaseCallback(Value::dictionary({{"success", false}, {"data", Value::null()}}));
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Success! | You bought pack.1 and now have 150 Favor Points! | OK",
                                                  "Failed! | Purchase failed! | OK"}));
}
