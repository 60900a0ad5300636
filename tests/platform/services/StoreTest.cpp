// The local store: scripted outcomes of payments, product requests, and the
// journal that carries unfinished transactions to a later launch.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/Store.h"

namespace {

using svc::LocalStore;
using svc::StoreTransaction;
using svc::TransactionState;

// Each batch is appended to one flat list, so tests index transactions by arrival, however the
// queue groups them into calls.
struct Observer : svc::StoreTransactionObserver {
    std::vector<StoreTransaction> seen;
    void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& t) override {
        seen.insert(seen.end(), t.begin(), t.end());
    }
    // The states as plain numbers, so a whole history compares with one list: 0 purchasing, 1
    // purchased, 2 failed, 3 restored, 4 deferred.
    std::vector<int> states() const {
        std::vector<int> out;
        for (const auto& t : seen) out.push_back(static_cast<int>(t.state));
        return out;
    }
};

// One text line per answer, so a single comparison checks the order of the callbacks as well as
// their contents.
struct Requester : svc::StoreProductRequestDelegate {
    std::vector<std::string> log;
    void productsRequestDidReceiveResponse(const std::vector<svc::StoreProduct>& products,
                                           const std::vector<std::string>& invalid) override {
        for (const auto& p : products) log.push_back("product " + p.identifier + " " + p.price);
        for (const auto& i : invalid) log.push_back("invalid " + i);
    }
    void requestDidFinish() override { log.push_back("finished"); }
    void requestDidFailWithError(const Error& e) override { log.push_back("failed " + std::to_string(e.code())); }
};

class StoreTest : public ::testing::Test {
protected:
    // Every call builds a new store over the same journal path. A second call within a test
    // therefore stands for the next launch: the script is new, the journal is what the earlier
    // store left.
    std::shared_ptr<LocalStore> store(const char* json) {
        return std::make_shared<LocalStore>(parseJson(json), Paths::documentsFile("journal.json"));
    }
    TemporaryPaths paths;
    TestRunLoop loop;
};

}  // namespace

TEST_F(StoreTest, PaymentsFollowTheScriptInOrder) {
    auto s = store(R"({"payments": [
        "approve", {"outcome": "fail", "code": 3}, "cancel", "restore",
        {"outcome": "defer", "settle_after": 5, "then": {"outcome": "fail", "code": 5}},
        {"outcome": "approve", "receipt": "+/8="}]})");
    auto o = std::make_shared<Observer>();
    s->addTransactionObserver(o);
    // Seven payments against six scripted outcomes: the last one, pack.6, runs off the end of the
    // list.
    for (int i = 0; i < 7; ++i) s->addPayment("pack." + std::to_string(i));
    loop.runUntilIdle();
    // Each payment shows as purchasing first; the deferred one has not settled yet.
    EXPECT_EQ(o->states(), (std::vector<int>{0, 1, 0, 2, 0, 2, 0, 3, 0, 4, 0, 1, 0, 1}));
    // Payment n fills entries 2n and 2n+1 of the history, so entry 3 is the outcome of pack.1, the
    // scripted failure, and its code is the script's.
    EXPECT_EQ(o->seen[3].error->code(), 3);
    // A cancel has no state of its own: it arrives as a failure, told apart by code 2.
    EXPECT_EQ(o->seen[5].error->code(), 2);
    // The receipt is base64 in the script and bytes in the transaction. The characters + and / are
    // 62 and 63, and with 8 as 60 the bits give FB FF; a decoder for the URL-safe alphabet would
    // stumble here.
    EXPECT_EQ(o->seen[11].receipt, (std::vector<uint8_t>{0xFB, 0xFF}));
    // Past the script's list: approved, with the store's own receipt.
    EXPECT_NE(std::string(o->seen[13].receipt.begin(), o->seen[13].receipt.end()).find("pack.6"), std::string::npos);
    // Emptied so that what follows counts only what the settling delivers.
    o->seen.clear();
    // Exactly the script's settle_after. The deferred payment then reports its final state alone,
    // with no second purchasing entry.
    loop.advance(5);
    ASSERT_EQ(o->states(), std::vector<int>{2});
    EXPECT_EQ(o->seen[0].error->code(), 5);
    EXPECT_EQ(o->seen[0].productIdentifier, "pack.4");
}

TEST_F(StoreTest, UnfinishedTransactionsComeBackAtTheNextLaunchUntilFinished) {
    std::string first;
    {
        // The inner scope drops this store and its observer before the next one is built, so only
        // the journal file links the two launches.
        auto s = store(R"({"payments": ["approve", "approve"]})");
        auto o = std::make_shared<Observer>();
        s->addTransactionObserver(o);
        s->addPayment("a");
        s->addPayment("b");
        loop.runUntilIdle();
        ASSERT_EQ(o->seen.size(), 4u);
        // The history is purchasing and purchased for a, then the same for b: entry 1 is a's
        // purchase and entry 3 is b's.
        first = o->seen[1].identifier;
        // Only b is finished, which leaves a as the one transaction to come back.
        EXPECT_TRUE(s->finishTransaction(o->seen[3].identifier));
    }
    // The empty script and the lack of any payment mean that whatever arrives next was read from
    // the journal. It arrives in its final state, without a purchasing entry first.
    auto again = store("{}");
    auto o = std::make_shared<Observer>();
    again->addTransactionObserver(o);
    loop.runUntilIdle();
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(o->seen[0].identifier, first);
    EXPECT_EQ(o->seen[0].productIdentifier, "a");
    EXPECT_EQ(o->seen[0].state, TransactionState::Purchased);
    // New transactions never reuse an id of the earlier launch.
    again->addPayment("c");
    loop.runUntilIdle();
    // One redelivered entry for a, then purchasing and purchased for c.
    ASSERT_EQ(o->seen.size(), 3u);
    EXPECT_NE(o->seen[2].identifier, first);
    // An id handed out by the earlier launch can be finished in this one.
    EXPECT_TRUE(again->finishTransaction(first));
    EXPECT_EQ(again->unfinishedTransactions().size(), 1u);
    // A third store reads the file while the second is still alive, so both the finish of a and
    // the purchase of c must already be on disk, not waiting for a destructor.
    const auto left = store("{}")->unfinishedTransactions();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].identifier, o->seen[2].identifier);
    EXPECT_EQ(left[0].productIdentifier, "c");
}

TEST_F(StoreTest, ProductRequestsAndPermissions) {
    // Each script answers the same request for a and b. With a product list, an id missing from it
    // is invalid; without one, both ids exist at 0.99; a scripted error replaces the whole answer,
    // including the finish.
    struct Case {
        const char* script;
        std::vector<std::string> log;
        bool allowed;
    } cases[] = {
        {R"({"products": [{"id": "a", "price": "4.99"}]})", {"product a 4.99", "invalid b", "finished"}, true},
        {"{}", {"product a 0.99", "product b 0.99", "finished"}, true},
        {R"({"product_request_error": {"code": 7}, "payments_allowed": false})", {"failed 7"}, false},
    };
    for (const auto& c : cases) {
        auto s = store(c.script);
        auto r = std::make_shared<Requester>();
        s->requestProducts({"a", "b"}, r);
        EXPECT_TRUE(r->log.empty()) << "answers come later";
        loop.runUntilIdle();
        EXPECT_EQ(r->log, c.log) << c.script;
        EXPECT_EQ(s->canMakePayments(), c.allowed) << c.script;
    }
}

TEST_F(StoreTest, AnUnreadableJournalIsSetAsideNotFatal) {
    { std::ofstream(Paths::documentsFile("journal.json")) << "{not json"; }
    // Building the store over a journal that does not parse must neither throw nor invent
    // transactions. The old file is kept under a longer name.
    auto s = store("{}");
    EXPECT_TRUE(s->unfinishedTransactions().empty());
    std::ifstream kept(Paths::documentsFile("journal.json.unreadable"));
    EXPECT_TRUE(kept.good());
}

TEST_F(StoreTest, TheNextLaunchGetsEveryFieldOfAnUnfinishedTransaction) {
    std::vector<StoreTransaction> before;
    {
        // One outcome of each kind that ends a payment. AAEC is base64 for the bytes 0, 1, 2, and
        // the failure brings its own reason text.
        auto s = store(R"({"payments": [{"outcome": "approve", "receipt": "AAEC"},
                                         {"outcome": "fail", "code": 4, "reason": "parental lock"}, "restore"]})");
        auto o = std::make_shared<Observer>();
        s->addTransactionObserver(o);
        for (const char* p : {"a", "b", "c"}) s->addPayment(p);
        loop.runUntilIdle();
        // Nothing has been finished, so the failed and restored transactions are listed too, in
        // payment order.
        before = s->unfinishedTransactions();
    }
    ASSERT_EQ(before.size(), 3u);
    auto again = store("{}");
    auto o = std::make_shared<Observer>();
    again->addTransactionObserver(o);
    loop.runUntilIdle();
    ASSERT_EQ(o->seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o->seen[i].identifier, before[i].identifier);
        EXPECT_EQ(o->seen[i].productIdentifier, before[i].productIdentifier);
        EXPECT_EQ(o->seen[i].state, before[i].state);
        EXPECT_EQ(o->seen[i].receipt, before[i].receipt);
        // Only the middle payment failed; the other two must come back with no error at all, not
        // with an empty one.
        EXPECT_EQ(o->seen[i].error.has_value(), i == 1);
    }
    EXPECT_EQ(o->states(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(o->seen[0].receipt, (std::vector<uint8_t>{0, 1, 2}));
    ASSERT_TRUE(o->seen[1].error);
    EXPECT_EQ(o->seen[1].error->code(), svc::StoreErrorPaymentNotAllowed);
    EXPECT_EQ(o->seen[1].error->domain(), svc::kStoreErrorDomain);
    EXPECT_EQ(o->seen[1].error->reason(), "parental lock");
}

TEST_F(StoreTest, ATransactionIsDeliveredOnlyOnceItsJournalIsWritten) {
    // A file where the journal's folder should be.
    const std::string folder = Paths::documentsFile("blocked");
    { std::ofstream(folder) << "x"; }
    // Built directly because store() fixes the journal's path.
    auto s = std::make_shared<LocalStore>(parseJson("{}"), folder + "/journal.json");
    auto o = std::make_shared<Observer>();
    s->addTransactionObserver(o);
    s->addPayment("a");
    loop.runUntilIdle();
    // Purchasing only: the purchase itself would be lost with the process.
    EXPECT_EQ(o->states(), (std::vector<int>{0}));
    // The purchase that could not be written is not listed as unfinished either.
    EXPECT_TRUE(s->unfinishedTransactions().empty());
    // Time passes with the folder still blocked: the purchase stays held back and no entry is
    // repeated.
    loop.advance(30);
    EXPECT_EQ(o->states(), (std::vector<int>{0}));

    // Once the folder can be made, the next try keeps it and delivers it.
    std::filesystem::remove(folder);
    loop.advance(10);
    ASSERT_EQ(o->states(), (std::vector<int>{0, 1}));
    EXPECT_EQ(o->seen[1].productIdentifier, "a");
    ASSERT_EQ(s->unfinishedTransactions().size(), 1u);
    // The file is read directly, so the check does not depend on the store's own account of what
    // it wrote.
    std::ifstream journal(folder + "/journal.json");
    std::stringstream text;
    text << journal.rdbuf();
    EXPECT_NE(text.str().find(o->seen[1].identifier), std::string::npos);

    // A finish that cannot be recorded says so.
    std::filesystem::remove_all(folder);
    { std::ofstream(folder) << "x"; }
    // With a file in the folder's place again the journal cannot be written, and the finish must
    // return false.
    EXPECT_FALSE(s->finishTransaction(o->seen[1].identifier));
}
