// The game's data factory through its real dispatch: the parser table, the
// pending parsers, the login-sequence, chat, push and purchase hand-offs, the
// player data and the chat and small-popup views.

#include <algorithm>
#include <set>

#include <unicode/locid.h>

#include "DataTestSupport.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/data/KTItem.h"
#include "framework/ui/util/KTDeviceFacts.h"
#include "game/data/KTEncoding.h"
#include "game/data/XRAccountEvents.h"
#include "game/data/XRGameSeams.h"
#include "game/data/XRPendingParsers.h"
#include "game/data/XRServerDataFactory.h"
#include "platform/services/ServiceLog.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/CrashAnalytics.h"

namespace GameDataFactoryTest {

using namespace datatest;

namespace {

// One object plays both delegate and owner, so a test reads deliveries, errors and owner calls in
// one place. Login failures are dropped; logouts are counted and forced-update addresses kept in
// order of arrival.
class Owner : public RecordingDelegate, public KTDataFactoryOwnerProtocol {
public:
    int logouts = 0;
    std::vector<Value> mustUpdateUrls;
    void dataFactoryLoginFailedWithError(const Error&) override {}
    void dataFactoryLogoutComplete() override { ++logouts; }
    void dataFactoryMustUpdateUrl(const std::string&, const Value& url) override { mustUpdateUrls.push_back(url); }
};

// Tells a typed record from a plain dictionary that happens to hold the same keys. A plain
// dictionary, or a value that is no dictionary, gives an empty text.
std::string classOf(const Value& v) {
    auto record = std::dynamic_pointer_cast<KTRecordBase>(v.asDictionary());
    return record ? record->className() : std::string();
}

// Keeps the dictionary's own order, so comparing the result also checks the order in which a
// parser wrote its keys. An absent value and an empty dictionary both give an empty list; tests
// that must tell them apart need a further check.
std::vector<std::string> keysOf(const Value& v) {
    std::vector<std::string> out;
    if (auto d = v.asDictionary()) {
        for (size_t i = 0; i < d->count(); ++i) out.push_back(d->keyAt(i).asText());
    }
    return out;
}

// A chat cache that keeps every line offered, with its channel and type.
struct OfferRecorder : KTChatCache {
    struct Offer {
        Value chat, channel;
        std::string type;
    };
    std::vector<Offer> offers;
    void addChatFromDictionaryInChannelWithType(const Value& chat, const Value& channel, const std::string& type) override {
        offers.push_back({chat, channel, type});
    }
};

// Runs the real XRServerDataFactory with a fixture transport in place of the network. A test
// queues a reply for an action, submits the action and inspects what the owner received, while
// shared services are replaced by recorders or emptied around each test.
class GameFactoryTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        // These instances are shared by the whole process, so they are emptied before the factory
        // is built. PurchaseManagerEvents relies on this: it expects the shared purchase instance
        // to have this factory as its delegate.
        KTInAppPurchase::setSharedInstance(nullptr);
        KTAdProviderManager::setManager(nullptr);
        // ForcedUpdateTrackingAndWebAlert compares the complete list of tracker calls, so calls
        // logged by an earlier test would make it fail.
        svc::ServiceLog::clear();
        offers = std::make_shared<OfferRecorder>();
        KTChatCache::setSharedCache(offers);
        factory = make<XRServerDataFactory>();
        transport = std::make_shared<FixtureTransport>();
        // From here on, requests end up in the transport's sent list and replies come from the
        // ones set on it, so tests can check both directions.
        factory->setJsonClass(transport);
        owner = std::make_shared<Owner>();
        factory->assignDelegate(owner);
        factory->assignDataFactoryOwner(owner);
        // The offline login test expects exactly one alert in the history.
        app::AlertCenter::shared().clear();
    }
    // Puts back shared state that single tests install, here rather than in their bodies, because
    // a failed ASSERT leaves the body early while TearDown still runs. The base class goes last,
    // mirroring SetUp, where it goes first.
    void TearDown() override {
        KTChatCache::setSharedCache(nullptr);
        app::AlertCenter::shared().clear();
        XRAccountEvents::setCurrent(nullptr);
        svc::CrashAnalytics::setCurrent(nullptr);
        XRWebAlertView::setLoader(nullptr);
        // The queue lives in the user defaults and outlasts the factory. UncacheQueue compares its
        // whole key list, so entries must not carry over between tests.
        UserDefaults::standard().removeObjectForKey("UNCACHE_QUEUE");
        DataTest::TearDown();
    }

    // Sends the action, answers it with the envelope and returns what the
    // delegate received for it (absent when nothing was delivered).
    Value answer(const std::string& action, std::string_view envelope, Value params = Value()) {
        transport->setReply(action, envelope);
        // Remembering the count keeps an older delivery from being mistaken for the answer. If the
        // action leads to several deliveries, the last one is returned.
        const size_t before = owner->received.size();
        factory->submitUserActionWithParams(Value(action), params);
        // The reply is handled on the loop, so the loop has to drain before the received list is
        // read.
        loop.runUntilIdle();
        return owner->received.size() > before ? owner->received.back() : Value();
    }

    std::shared_ptr<XRServerDataFactory> factory;
    std::shared_ptr<FixtureTransport> transport;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<OfferRecorder> offers;
};

}  // namespace

// ---- the table ------------------------------------------------------------------------------

TEST_F(GameFactoryTest, TheTableHoldsEveryRowAndEachParserIsBuiltOrPending) {
    // 413 rows share 410 identifiers, so three rows reuse an identifier that is already taken. The
    // factory's table is keyed by identifier and therefore holds 410 entries. Adding or removing a
    // row means adjusting these numbers.
    const auto rows = XRServerDataFactory::parserTableRows();
    EXPECT_EQ(rows.size(), 413u);
    std::set<std::string> identifiers;
    for (const auto& row : rows) identifiers.insert(row.first);
    EXPECT_EQ(identifiers.size(), 410u);
    EXPECT_EQ(factory->parsers().count(), 410u);

    // "tutorial_tip" keeps the empty-dictionary row, so a reply never fails on it.
    EXPECT_EQ(factory->parsers()["tutorial_tip"],
              KTServerDataFactory::dictionaryWithSelectorAllowEmpty("getEmptyDictionary:"));
    EXPECT_EQ(factory->parsers()["login"], KTServerDataFactory::dictionaryWithSelector("getLogin:"));
    EXPECT_EQ(factory->parsers()["popup"], KTServerDataFactory::userActionAsPopup("XRGenericPopup"));
    // This row is an empty dictionary: the action is known, but no parser is named for it.
    EXPECT_EQ(factory->parsers()["log_IAP_failure"], Value::dictionary());

    // Every parser a row names is built or pending, never both.
    const std::set<std::string> named = [] {
        // Collecting the names in a set checks a parser once even when several rows share it, and
        // allows the reverse lookup in the second loop.
        auto names = XRServerDataFactory::parserNamesOfTable();
        return std::set<std::string>(names.begin(), names.end());
    }();
    for (const std::string& name : named) {
        const bool built = factory->respondsTo(name);
        const bool pending = XRPendingParsers::isPending(name);
        EXPECT_TRUE(built != pending) << name << (built ? " is built and still pending" : " is neither built nor pending");
    }
    // The check also runs back from the pending list, which catches a name left there after its
    // last row was dropped or its method was built. Building a parser thus means taking its name
    // off the list in the same change.
    for (std::string_view name : XRPendingParsers::names()) {
        EXPECT_TRUE(named.count(std::string(name))) << name << " is pending but no row names it";
        EXPECT_FALSE(factory->respondsTo(name)) << name << " is built: take it off the pending list";
    }
}

// Entry keys have the form name:number, counting from 0 for each name within a reply. An empty
// list as results counts as no data. Since keysOf gives an empty list for a failed reply too, the
// check on the errors at the end shows that claim_daily was accepted.
TEST_F(GameFactoryTest, RowsWithoutDataGiveNoEntryOrAnEmptyOne) {
    struct Case {
        const char* action;
        const char* envelope;
        std::vector<std::string> keys;
    } cases[] = {
        // Rows without data give no entry, "tutorial_tip" an empty one.
        {"tutorial_tip", R"({"action":"tutorial_tip","results":[]})", {"tutorial_tip:0"}},
        {"claim_daily", R"({"action":"claim_daily","results":[]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const Value got = answer(c.action, c.envelope);
        EXPECT_EQ(keysOf(got), c.keys);
    }
    EXPECT_TRUE(owner->errors.empty());
}

TEST_F(GameFactoryTest, EntriesWithoutUpdateAndGenericNumbering) {
    // Both replies carry data, yet neither leaves an entry for the delegate.
    EXPECT_EQ(keysOf(answer("boss_featured", R"({"action":"boss_featured","results":{"boss":1}})")),
              std::vector<std::string>{});
    EXPECT_EQ(keysOf(answer("got_device_token", R"({"action":"got_device_token","results":{"ok":1}})")),
              std::vector<std::string>{});

    // Rows of different actions can end up under one popup class and then share its numbering. The
    // common rows are numbered first, in reply order, and the main result last: the first two rows
    // take 0 and 1, the own row takes 2 and the main result takes 3.
    const Value got = answer("popup", R"({"action":"popup","results":{"msg":"main"},"results_common":[
        {"action":"bank_deposit","msg":"generic row"},
        {"action":"fail_message","msg":"user action"},
        {"action":"XRGenericPopup","msg":"own row"}]})");
    EXPECT_EQ(keysOf(got), (std::vector<std::string>{"XRGenericPopup:0", "XRGenericPopup:1", "XRGenericPopup:2",
                                                     "XRGenericPopup:3"}));
    // Each source text arrives as msg and is delivered as message.
    EXPECT_EQ(got["XRGenericPopup:2"]["message"], Value("own row"));
    EXPECT_EQ(got["XRGenericPopup:3"]["message"], Value("main"));
    EXPECT_TRUE(owner->errors.empty());
}

TEST_F(GameFactoryTest, ElapsedTimeTexts) {
    const double now = secondsSince1970();
    struct Case {
        double ago;
        // Values are cut, not rounded: 59.9 seconds read as 59s. 90000 seconds are 25 hours and
        // read as 1d. A time in the future, here 500 seconds ahead, counts as 0s, and a null
        // timestamp gives an empty text.
        const char* text;
    } cases[] = {{59.9, "59s ago"}, {60, "1m ago"}, {3600, "1h ago"}, {90000, "1d ago"}, {-500, "0s ago"}};
    for (const auto& c : cases) EXPECT_EQ(factory->getDateFromTimestamp(Value(now - c.ago)), c.text) << c.ago;
    EXPECT_EQ(factory->getDateFromTimestamp(Value::null()), "");
}

// ---- login-sequence hand-offs --------------------------------------------------------------------

TEST_F(GameFactoryTest, LoginSequenceEntries) {
    // One reply carries the login result and five common rows, each delivered under its own name
    // with number 0. The rows keep their data in different places: nested under the action name,
    // one level deeper under data for the audio settings, or beside the action for setLang. The
    // logout row has no data and still gives an empty entry.
    const Value got = answer("login", R"({"action":"login","results":{"login":{"uid":"u1"}},"results_common":[
        {"action":"is_registered","is_registered":{"registered":true,"name_max":12}},
        {"action":"get_audio_settings","get_audio_settings":{"data":{"music":0.5}}},
        {"action":"setLang","lang":"de"},
        {"action":"XRCurrentBetaVersion","XRCurrentBetaVersion":{"v":"3"}},
        {"action":"logout"}]})");
    EXPECT_EQ(got["login:0"], Value::dictionary({{Value("uid"), Value("u1")}}));
    // The list of "is_registered" ends at the first absent value.
    EXPECT_EQ(keysOf(got["is_registered:0"]), (std::vector<std::string>{"isRegistered", "name_max"}));
    EXPECT_EQ(got["is_registered:0"]["isRegistered"], Value(true));
    EXPECT_EQ(got["get_audio_settings:0"]["music"], Value(0.5));
    EXPECT_EQ(got["setLang:0"]["lang"], Value("de"));
    EXPECT_EQ(got["XRCurrentBetaVersion:0"]["v"], Value("3"));
    EXPECT_EQ(got["logout:0"], Value::dictionary());
}

TEST_F(GameFactoryTest, UncacheQueue) {
    // A relative name such as a.png is queued under the graphics address followed by the name,
    // while a full address is kept as it is. The queue key is that final address, which is why the
    // second a.png in the same row adds nothing.
    const std::string graphics = XRDefines::fixedGraphicsUrl();
    const std::string full = graphics + "ui/b.png";
    const std::string envelope = R"({"action":"none","results_common":[{"action":"uncache_img","values":["a.png",")" +
                                 full + R"(","a.png"]},{"action":"uncache_all","values":["pvr"]}]})";
    answer("none", envelope);
    answer("none", envelope);  // a repeat adds nothing
    const Value queue = UserDefaults::standard().objectForKey("UNCACHE_QUEUE");
    // The three keys come out in the order the rows named them, with the repeated reply having
    // changed nothing.
    EXPECT_EQ(keysOf(queue), (std::vector<std::string>{graphics + "a.png", full, "pvr"}));
    EXPECT_EQ(queue[graphics + "a.png"],
              Value::dictionary({{Value("img"), Value(graphics + "a.png")}, {Value("type"), Value("uncache_img")}}));
    // For uncache_all the queue key is the bare extension. Both kinds of entry carry the same type
    // text, so a reader tells them apart by whether img or ext is present.
    EXPECT_EQ(queue["pvr"], Value::dictionary({{Value("ext"), Value("pvr")}, {Value("type"), Value("uncache_img")}}));
}

// Covers rows that act on something outside the delivered data. A must_update row without an
// address falls back to the configured store address, and one with an address uses its own, so the
// owner hears of both in row order.
TEST_F(GameFactoryTest, ForcedUpdateTrackingAndWebAlert) {
    XRDataSettings::setOverride(XRDataSettings::kForcedUpdateStoreUrl, Value("https://store.test/app"));
    std::shared_ptr<XRWebAlertView> view;
    // The loader hands the created view to the factory and keeps it in view, so the checks below
    // look at the last one loaded. It refers to a local variable and must not be used after the
    // body ends; TearDown removes it.
    XRWebAlertView::setLoader([&](const std::string& file) {
        EXPECT_EQ(file, "XRWebAlert");
        return view = std::make_shared<XRWebAlertView>();
    });
    const Value got = answer("x", R"({"action":"x","results_common":[
        {"action":"must_update"},
        {"action":"must_update","url":"https://store.test/other"},
        {"action":"track_mat","track_update":1,"pid":"p","siteId":"s","advId":"a","advKey":"k"},
        {"action":"webview_alert","height":0},
        {"action":"webview_alert","url":"https://web.test/n","height":200,"y":40},
        {"action":"fail_debug","x":1}]})");
    // None of these rows adds an entry to what the delegate gets, fail_debug included.
    EXPECT_EQ(keysOf(got), std::vector<std::string>{});
    EXPECT_EQ(owner->mustUpdateUrls, (std::vector<Value>{Value("https://store.test/app"), Value("https://store.test/other")}));
    // The conversion tracker is set up from the entry and reports the update.
    EXPECT_EQ(svc::ServiceLog::callsOf("conversion-tracker"),
              (std::vector<std::string>{"initialize advertiser=a", "site s", "user p", "session", "action update"}));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->url(), "https://web.test/n");
    EXPECT_EQ(view->frame().y, 40);
    EXPECT_EQ(view->frame().height, 200);
    // The row sends a height and a y position but no width, so 320 does not come from the reply.
    EXPECT_EQ(view->frame().width, 320);
}

TEST_F(GameFactoryTest, AccountResponsesReachTheBridgeInOrder) {
    // Records one pair per member of the results: the member's name as the key and its value as
    // the parameters.
    struct Bridge : XRAccountEvents {
        std::vector<std::pair<Value, Value>> responses;
        void handleResponseWithParams(const Value& key, const Value& params) override {
            responses.emplace_back(key, params);
        }
    };
    auto bridge = std::make_shared<Bridge>();
    XRAccountEvents::setCurrent(bridge);
    // zeta stands before alpha on purpose: a container that sorted its keys would swap the two
    // calls and fail the checks below.
    const Value got = answer("NUVO_response", R"({"action":"NUVO_response","results":{"zeta":1,"alpha":{"b":2}}})");
    ASSERT_EQ(bridge->responses.size(), 2u);
    EXPECT_EQ(bridge->responses[0].first, Value("zeta"));
    EXPECT_EQ(bridge->responses[1].first, Value("alpha"));
    EXPECT_EQ(bridge->responses[1].second["b"], Value(2));
    // Although the bridge has handled the content, the reply still leaves a marker entry for the
    // delegate instead of the data.
    EXPECT_EQ(got["NUVO_response:0"], KTServerDataFactory::nilDictionary());
}

TEST_F(GameFactoryTest, PurchaseManagerEvents) {
    // The test attaches nothing itself; the factory is already the delegate once SetUp is done.
    // The cast converts the factory's pointer to its delegate base, so that both sides are
    // compared as the same type.
    EXPECT_EQ(KTInAppPurchase::sharedInstance()->inAppPurchaseDelegate().get(),
              static_cast<KTInAppPurchaseDelegate*>(factory.get()));
    // The three product request events map onto the delegate's three channels: sent becomes a
    // loading notice, completed an empty delivery, and failed an error with its code unchanged.
    factory->inAppPurchaseProductRequestSent();
    EXPECT_EQ(owner->loading.back(), Value("IAPProductRequest"));
    factory->inAppPurchaseProductRequestCompleted();
    EXPECT_EQ(owner->received.back(), Value::dictionary());
    factory->inAppPurchaseProductRequestFailedWithError(Error("store", 7, "no"));
    EXPECT_EQ(owner->errors.back().code(), 7);

    // An empty error domain and an absent product identifier are replaced by fixed texts, so the
    // logged request has its three keys in both cases. The second call has real values and shows
    // they pass through.
    factory->inAppPurchaseTransactionFailedWithErrorForProductIdentifier(Error("", 2, "x"), Value());
    factory->inAppPurchaseTransactionFailedWithErrorForProductIdentifier(Error("store", 3, "x"), Value("gold.1"));
    // Exactly two requests also means that the product request events above sent nothing.
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[0].first, "log_IAP_failure");
    EXPECT_EQ(transport->sent[0].second,
              Value::dictionary({{Value("error_code"), Value(2)},
                                 {Value("error_domain"), Value("error domain was nil")},
                                 {Value("product_identifier"), Value("productIdentifier was nil")}}));
    EXPECT_EQ(transport->sent[1].second["product_identifier"], Value("gold.1"));
    EXPECT_EQ(transport->sent[1].second["error_domain"], Value("store"));
}

TEST_F(GameFactoryTest, PushPayloadsAndTheFirstScreen) {
    struct Case {
        const char* name;
        const char* payload;
        // The flag serves twice: as the expected return value and as whether one request goes out.
        // To open a scene, XR and d must be dictionaries and scene a text. Parameters may be left
        // out, but if present they must be a dictionary; a list there stops the scene from
        // opening.
        bool opens;
    } cases[] = {
        {"scene with parameters", R"({"XR":{"d":{"scene":"XRShopLayer","params":{"tab":2}}}})", true},
        {"scene without parameters", R"({"XR":{"d":{"scene":"XRShopLayer"}}})", true},
        {"no XR", R"({"aps":{"badge":1}})", false},
        {"XR not a dictionary", R"({"XR":"x"})", false},
        {"d not a dictionary", R"({"XR":{"d":[1]}})", false},
        {"scene not a text", R"({"XR":{"d":{"scene":5}}})", false},
        {"params not a dictionary", R"({"XR":{"d":{"scene":"XRShopLayer","params":[1]}}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up in the transport, so the count is only meaningful after clearing it for
        // each case.
        transport->sent.clear();
        EXPECT_EQ(factory->processRemoteNotification(parseJson(c.payload)), c.opens);
        EXPECT_EQ(transport->sent.size(), c.opens ? 1u : 0u);
    }

    // The list is cleared again because the checks below address requests by position. The first
    // start carries a push in its launch options, so initialScene opens the scene named there with
    // its parameters. After launchOptions with an absent value, initialScene opens XRHomeLayer.
    transport->sent.clear();
    factory->launchOptions(Value::dictionary(
        {{Value(XRServerDataFactory::kLaunchOptionsRemoteNotification),
          parseJson(R"({"XR":{"d":{"scene":"XRJobsLayer","params":{"stage":4}}}})")}}));
    factory->initialScene();
    factory->launchOptions(Value());
    factory->initialScene();
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[0].first, "XRJobsLayer");
    EXPECT_EQ(transport->sent[0].second["stage"], Value(4));
    EXPECT_EQ(transport->sent[1].first, "XRHomeLayer");
}

// ---- chat -------------------------------------------------------------------------------------

namespace {
// Builds a marked chat text the way decryptChatMsg expects to find it: encrypt, encode as Base64,
// put the mark in front. The key must equal the one in force while the test sets none, and has the
// 32 bytes AES-256 takes. Input that does not fill a block is zero-filled by the encryption.
std::string marked(const sec::Bytes& plain) {
    const std::string key = "T6r+Wq2#Lm9@Xc4+Zp7#Hv3@Bn8+Kd5#";
    auto cipher = KTDataEncoding::encryptWithEncryptionKey(
        plain, sec::ByteView(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    return "<d>" + KTBase64::encode(*cipher);
}
}  // namespace

TEST_F(GameFactoryTest, ChatTexts) {
    sec::Bytes hi{'h', 'i'};
    // Two letters and 14 zeros make one full block. The expected text is hi alone, so the zeros at
    // the end must be dropped after decrypting.
    hi.resize(16, 0);
    // Text without a readable mark, or with nothing after it, is shown unchanged. Once there is
    // content after the mark, a failure gives an empty text instead of the raw input: abc is not
    // complete Base64, and C3 must be followed by a continuation byte in UTF-8, which 28 is not.
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"one block holding hi", marked(hi), "hi"},
        {"the mark alone", "<d>", "<d>"},
        {"shorter than the mark", "<d", "<d"},
        {"not marked", "hello <d>", "hello <d>"},
        {"not Base64", "<d>abc", ""},
        {"not UTF-8", marked(sec::Bytes{0xC3, 0x28}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(factory->decryptChatMsg(c.text), c.shown) << c.name;

    // The key is a deployment setting: a text enciphered under another key
    // reads only once that key is configured.
    const std::string other = "0123456789abcdef0123456789abcdef";
    auto cipher = KTDataEncoding::encryptWithEncryptionKey(
        hi, sec::ByteView(reinterpret_cast<const uint8_t*>(other.data()), other.size()));
    const std::string text = "<d>" + KTBase64::encode(*cipher);
    // Checked before the setting changes, to prove that the text does not read under the key in
    // force so far.
    EXPECT_NE(factory->decryptChatMsg(text), "hi");
    // The factory exists already at this point, so the key has to be looked up when a text is
    // decrypted and not kept from construction.
    XRDataSettings::setOverride(XRDataSettings::kChatKey, Value(other));
    EXPECT_EQ(factory->decryptChatMsg(text), "hi");
}

TEST_F(GameFactoryTest, LiveChatMessagesAndPresence) {
    // A live message is delivered under chatConnectionData, with the channel name kept and the
    // inner data turned into the fields the views use: message becomes info_txt, player_name
    // becomes name_txt, and general ends up as the small image of a lieutenant record.
    factory->chatDataReceivedOnChannel(
        parseJson(R"({"name":"world","data":{"message":"hey","player_name":"Ava","general":"g1.png","time":0}})"),
        Value("world"));
    const Value live = owner->received.back()["chatConnectionData"];
    EXPECT_EQ(live["name"], Value("world"));
    EXPECT_EQ(live["data"]["name_txt"], Value("Ava"));
    EXPECT_EQ(live["data"]["info_txt"], Value("hey"));
    EXPECT_EQ(live["data"]["lt"]["image_small_filename"], Value("g1.png"));
    EXPECT_EQ(classOf(live["data"]["lt"]), "XRLieutenantItem");

    // Without text or sender: empty texts, never a missing key.
    factory->chatDataReceivedOnChannel(parseJson(R"({"name":"world","data":{"time":0}})"), Value("world"));
    const Value bare = owner->received.back()["chatConnectionData"]["data"];
    EXPECT_EQ(bare["name_txt"], Value(""));
    EXPECT_EQ(bare["info_txt"], Value(""));
    // Both messages were offered to the chat cache, the bare one included. What is offered is the
    // finished view, as info_txt shows, and the type is left empty for live messages.
    ASSERT_EQ(offers->offers.size(), 2u);
    EXPECT_EQ(offers->offers[0].chat["info_txt"], Value("hey"));
    EXPECT_EQ(offers->offers[0].type, "");

    // Presence has its own delivery key, so a listener can tell a head count from a message. The
    // count and the channel are passed on as given.
    factory->presenceDataReceivedOnChannel(Value(12), Value("empire_7"));
    EXPECT_EQ(owner->received.back()["chatPresenceData"],
              Value::dictionary({{Value("count"), Value(12)}, {Value("name"), Value("empire_7")}}));
}

// Chat uses other wording than getDateFromTimestamp: under a minute, or in the future, it says
// Just Now, and days are spelled out with a plural. 49 hours are cut to two full days, and 2 hours
// and 5 seconds to 2h.
TEST_F(GameFactoryTest, ChatAgeTexts) {
    const double now = secondsSince1970();
    struct Case {
        double ago;
        const char* text;
    } cases[] = {{90, "1m ago"}, {59, "Just Now"}, {25 * 3600, "1 Day ago"}, {49 * 3600, "2 Days ago"},
                 {-100, "Just Now"}, {2 * 3600 + 5, "2h ago"}};
    for (const auto& c : cases) EXPECT_EQ(factory->formatTimestampForChat(Value(now - c.ago)), c.text) << c.ago;
}

TEST_F(GameFactoryTest, ChannelViews) {
    // The reply mixes present, null and missing fields to show how the channel view treats them. A
    // null chat_action and a missing block list leave their keys out, standard gets the .png
    // ending, and name is delivered as empire_name.
    const Value got = answer("chatMainData", R"({"action":"chatMainData","results":{
        "unread_messages":{"num_unread":4},
        "chatMainData":{"unread_messages":{"num_unread":9},"channel":"w1","chat_action":null,"standard":"bg",
          "name":"Wolves","max_chars":140,
          "chat_log":[{"name":"A","msg":"one","time":0,"general":null,"guild_name":"G","player_id":7,"hash":"h"},
                      {"name":"B"}],
          "player2":{"player_id":3,"name":"Cy","guild_name":"X"}}}})");
    const Value view = got["chatMainData:0"];
    EXPECT_EQ(view["unread_messages"], Value(4));  // the top level wins
    EXPECT_EQ(view["channel"], Value("w1"));
    EXPECT_FALSE(view.hasKey("chat_action"));
    EXPECT_EQ(view["standard"], Value("bg.png"));
    EXPECT_EQ(view["empire_name"], Value("Wolves"));
    EXPECT_FALSE(view.hasKey("chat_block_data"));
    ASSERT_EQ(view["chats"].count(), 2u);
    const Value first = view["chats"][0];
    // The order is that of the view, not of the message: guild_name becomes empire_txt and stands
    // after player_id, although it came before it in the reply.
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"name_txt", "info_txt", "time_txt", "time", "lt", "unread",
                                                        "player_id", "empire_txt", "hash"}));
    // A null "general" keeps the record's own small image.
    const Value message = parseJson(R"({"name":"A","general":null})");
    const Value translations = parseJson(
        R"({"rarity":"general_rarity","stars":"general_stars","image":"general","image_large":"general_large"})");
    // The expected image is taken from the record class itself, filled from a message whose
    // general is null. The test thus stays valid if the class changes its default image.
    EXPECT_EQ(first["lt"]["image_small_filename"],
              XRLieutenantItem::populateItemFromServerWithTranslations(message, translations)->objectForKey(
                  "image_small_filename"));
    // The second message has a name and nothing else, and its view has one key to match.
    EXPECT_EQ(keysOf(view["chats"][1]), std::vector<std::string>{"name_txt"});
    // player2 ends at its missing level.
    EXPECT_EQ(keysOf(view["player2"]), (std::vector<std::string>{"player_id", "name_txt", "empire_txt"}));

    // The action and the member holding its data have different names here; the entry is still
    // keyed by the action.
    const Value fps = answer("chatBossFPSEventData",
                             R"({"action":"chatBossFPSEventData","results":{"chatBossFPSData":{"chat_log":[{"name":"Z"}]}}})");
    EXPECT_EQ(fps["chatBossFPSEventData:0"]["chats"][0]["name_txt"], Value("Z"));

    // For chatRoomData the entry is named after the member found in the results, not after the
    // action: the room list and the room contents give different entries. A list without a
    // disabled field gets one set to false.
    const Value rooms = answer("chatRoomData", R"({"action":"chatRoomData","results":{"chatRoomListData":{"rooms":[1]}}})");
    EXPECT_EQ(rooms["chatRoomListData:0"],
              Value::dictionary({{Value("rooms"), Value::array({Value(1)})}, {Value("disabled"), Value(false)}}));
    const Value contents = answer("chatRoomData", R"({"action":"chatRoomData","results":{"chatRoomContentsData":{}}})");
    EXPECT_EQ(keysOf(contents), std::vector<std::string>{"chatRoomContentsData:0"});

    const Value sent = answer("submit_world_chat", R"({"action":"submit_world_chat","results":{"x":1}})");
    // When the reply says nothing about success, the view reports 0, and the unrelated field x is
    // dropped.
    EXPECT_EQ(sent["submit_world_chat:0"], Value::dictionary({{Value("success"), Value(0)}}));
    const Value preview = answer("preview_channels", R"({"action":"preview_channels","results":{"preview_channels":
        {"available_channels":[1],"selected_channel":"w","allow_chatrooms":true}}})");
    // Rooms allowed without a word on the alliance channel stay allowed.
    EXPECT_EQ(keysOf(preview["preview_channels:0"]),
              (std::vector<std::string>{"available_channels", "selected_channel", "allow_chatrooms"}));
    EXPECT_EQ(preview["preview_channels:0"]["allow_chatrooms"], Value(true));
}

TEST_F(GameFactoryTest, TheChatPopupNeverRunsItselfOrChoosers) {
    // The popup runs the parsers of the members in its results and collects their views under
    // data. Of the eight members here two survive. Its own name is among those left out, which
    // keeps it from calling itself, and so is chatRoomData, whose entry name depends on its
    // content.
    const Value got = answer("XRChatPopup", R"({"action":"XRChatPopup","results":{
        "common":{"x":1},
        "unread_messages":{"num_unread":2},
        "XRChatPopup":{"a":1},"chatDefaultData":{"b":1},"chatRoomData":{},"chest_purchase":{},
        "chatMainData":{"chat_log":[]},"preview_channels":{"selected_channel":"w"}}})");
    EXPECT_TRUE(owner->errors.empty());
    const Value data = got["XRChatPopup:0"]["data"];
    EXPECT_EQ(keysOf(data), (std::vector<std::string>{"chatMainData", "preview_channels"}));
    // The inner keys carry no number. The unread count sits beside chatMainData in the popup's
    // results and still reaches that view.
    EXPECT_EQ(data["chatMainData"]["unread_messages"], Value(2));
}

// ---- player data ------------------------------------------------------------------------------

TEST_F(GameFactoryTest, PlayerData) {
    // Stands in for the crash reporter to show that parsing player data passes the player's name
    // on, once.
    struct Recorder : svc::CrashAnalytics {
        std::vector<std::string> names;
        void setUserName(const std::string& n) override { names.push_back(n); }
    };
    auto crash = std::make_shared<Recorder>();
    svc::CrashAnalytics::setCurrent(crash);
    const Value got = answer("x", R"({"action":"x","results_common":[{"action":"playerData",
        "player_name":"Ava","seed":1000,"gold":50,"player_favor_points":3,"player_level":9,
        "baseEnergy":10,"currentEnergy":4,"maxEnergy":12,"energy_ticker":30,"energy_fill_time":60,
        "currentStamina":2,
        "exp":1100,"expNext":2500,"prior_stats":{"lup":1000,"exp":900},"leveling_percent_progress":0.4,
        "equipped_general":[{"img":"old.png","stars":1},{"img":"hero.png","stars":4}],
        "loadout_generals":[{"img":"a.png","rarity":"rare","stars":3,"selected":true},
                            {"img":"b.png","rarity":"common","invisible":false}],
        "color_mappings":{"world":{"name":"#ff0"}},
        "chat_preview":[{"mapping_key":"world","color_key":"name","msg":"hi"},{"mapping_key":"none","color_key":"x"}]}]})");
    const Value p = got["playerData:0"];
    EXPECT_EQ(crash->names, std::vector<std::string>{"Ava"});

    const Value xp = p["xpData"];
    // With 1000 as lup and 900 as the earlier exp, the numbers work out as follows: the bar wraps
    // at 2500 - 1000 = 1500, the gain is 1100 - 900 = 200, and the prior part is the 100 between
    // 900 and 1000.
    EXPECT_EQ(xp["displayPrior"], Value(100));
    EXPECT_EQ(xp["displayWrapTo"], Value(1500));
    EXPECT_EQ(xp["displayDiff"], Value(200));
    EXPECT_EQ(xp["currentValue"], Value(1100));
    EXPECT_EQ(xp["currentBarProgress"], Value(0.4));

    const Value energy = p["energyData"];
    // The flat energy fields are gathered under neutral names that the other bars use too.
    // stat_time is not in the reply; it is the time of parsing, and comparing it exactly needs a
    // clock that stands still during the test.
    EXPECT_EQ(keysOf(energy), (std::vector<std::string>{"baseValue", "currentValue", "maxValue", "stat_time", "ticker",
                                                        "fillTime"}));
    EXPECT_EQ(energy["stat_time"], Value(secondsSince1970()));
    // A bar value the server left out leaves its key out.
    EXPECT_EQ(keysOf(p["staminaData"]), (std::vector<std::string>{"currentValue", "stat_time"}));
    // gold and player_favor_points fill a bar with a current value in the same way.
    EXPECT_EQ(p["cashData"]["currentValue"], Value(50));
    EXPECT_EQ(p["favorData"]["currentValue"], Value(3));

    // Fields that were folded into the bars or used up for colours are taken out of the player
    // data. gold and the favor points are the exception: they fill bars and stay as well, as the
    // second loop checks.
    for (const char* removed : {"baseEnergy", "energy_ticker", "currentStamina", "exp", "expNext", "prior_stats",
                                "leveling_percent_progress", "color_mappings"}) {
        EXPECT_FALSE(p.hasKey(removed)) << removed;
    }
    for (const char* kept : {"gold", "player_favor_points", "player_name", "seed", "equipped_general", "player_level"}) {
        EXPECT_TRUE(p.hasKey(kept)) << kept;
    }

    // Two generals are equipped, and the record is made from the second, hero.png with 4 stars.
    // The reply's img and stars become image_filename and star.
    EXPECT_EQ(classOf(p["lt"]), "XRLieutenantItem");
    EXPECT_EQ(p["lt"]["image_filename"], Value("hero.png"));
    EXPECT_EQ(p["lt"]["star"], Value(4));
    const Value loadout = p["loadout_generals"];
    ASSERT_EQ(loadout.count(), 2u);
    // Loadout generals use the mutable record class, unlike the equipped one. The second entry has
    // no stars, which makes it incomplete, so even its image is not taken over.
    EXPECT_EQ(classOf(loadout[0]), "XRMutableLieutenantItem");
    EXPECT_EQ(loadout[0]["image_filename"], Value("a.png"));
    EXPECT_EQ(loadout[0]["selected"], Value(true));
    EXPECT_FALSE(loadout[1].hasKey("invisible"));
    EXPECT_FALSE(loadout[1].hasKey("image_filename"));  // incomplete entry: the record's defaults

    // The colour is found in two steps: mapping_key picks the group world, then color_key picks
    // name inside it, giving #ff0. The second line names a group that does not exist and gets no
    // color key.
    EXPECT_EQ(p["chat_preview"][0]["color"], Value("#ff0"));
    EXPECT_FALSE(p["chat_preview"][1].hasKey("color"));
    // The seed reaches the login state: its clock now reads the server's.
    EXPECT_EQ(KTLogin::getSingleton()->serverTimeDelta(),
              static_cast<int32_t>(KTLogin::kSeedEpoch + 500 - static_cast<int64_t>(secondsSince1970())));
}

TEST_F(GameFactoryTest, PlayerDataWithoutPriorStatsOrLoadout) {
    // Here the player data is the main result rather than a common row, and the entry has the same
    // name and number.
    const Value p = answer("playerData", R"({"action":"playerData","results":{"exp":70,"expNext":300,
        "loadout_generals":[],"chat_preview":[{"msg":"x"}]}})")["playerData:0"];
    // Missing prior stats count as zero, so the bar wraps at expNext itself and the whole exp of
    // 70 shows as gain.
    EXPECT_EQ(p["xpData"]["displayPrior"], Value(0));
    EXPECT_EQ(p["xpData"]["displayWrapTo"], Value(300));
    EXPECT_EQ(p["xpData"]["displayDiff"], Value(70));
    // An empty loadout stays an empty list, and chat lines without colour mappings pass through
    // unchanged. The progress key, in contrast, is left out when the server sends none.
    EXPECT_EQ(p["loadout_generals"], Value::array());
    EXPECT_EQ(p["chat_preview"], parseJson(R"([{"msg":"x"}])"));
    EXPECT_FALSE(p["xpData"].hasKey("currentBarProgress"));
}

// ---- small popups ------------------------------------------------------------------------------

TEST_F(GameFactoryTest, GenericPopupViews) {
    // The cases fix which of two possible names wins. The content may be wrapped in a popup
    // member, as in the first case. With show_buttons false the button fields are dropped together
    // with the flag; with true, close_scene beats close_message and brings close_params along.
    struct Case {
        const char* name;
        const char* results;
        const char* view;
    } cases[] = {
        {"message and header", R"({"popup":{"message":"A","header":"B"}})", R"({"message":"A","title":"B"})"},
        {"msg and title win", R"({"msg":"A","message":"x","title":"B","header":"y","close_chat":1})",
         R"({"message":"A","title":"B","close_chat":1})"},
        {"buttons off", R"({"msg":"A","show_buttons":false,"yes_override":"Y","close_scene":"S"})", R"({"message":"A"})"},
        {"first close and cancel only",
         R"({"show_buttons":true,"yes_override":"Y","close_scene":"S","close_message":"M","close_params":{"p":1},"cancel_message":"C"})",
         R"({"show_buttons":true,"yes_override":"Y","close_scene":"S","close_params":{"p":1},"cancel_message":"C"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value got = answer("XRGenericPopup", std::string(R"({"action":"XRGenericPopup","results":)") + c.results + "}");
        EXPECT_EQ(got["XRGenericPopup:0"], parseJson(c.view));
    }
    // An image turns into an inventory record under item, and the queued popup has an entry name
    // of its own.
    const Value withImage = answer("XRGenericPopupQueued", R"({"action":"XRGenericPopupQueued","results":{"img":"i.png"}})");
    EXPECT_EQ(classOf(withImage["XRGenericPopupQueued:0"]["item"]), "XRInventoryItem");
}

// Compares whole views, so an extra key fails as much as a missing one. An unlock without a name
// gets an empty one, while the feedback popup drops what it was sent. An empty list for
// remove_ally still gives an empty entry, unlike claim_daily, which gives none.
TEST_F(GameFactoryTest, SmallPopupViews) {
    struct Case {
        const char* action;
        const char* results;
        const char* view;
    } cases[] = {
        {"XRUnlockPopup", R"({"stage_id":4})", R"({"stage_id":4,"name":""})"},
        {"XRAchievementClaimedPopup", R"({"msg":"m","img":"i"})", R"({"msg":"m","img":"i"})"},
        {"XRSlideInPopup", R"({"img":"i","msg":"m","timeout":3})", R"({"image_filename":"i","info_txt":"m","timeout":3})"},
        {"XRSettingsHelpPopup", R"({"XRSettingsHelpPopup":{"help_data":[{"title":"Ärger"}]}})",
         R"({"planks":[{"title":"ÄRGER"}]})"},
        {"XRSettingsFAQPopup", R"({"XRSettingsHelpPopup":{"help_data":[{"title":"faq"}],"topic":2}})",
         R"({"planks":[{"title":"faq"}],"topic":2})"},
        {"XRSettingsFeedbackPopup", R"({"x":1})", R"({})"},
        {"remove_ally", R"([])", R"({})"},
        {"news_mark_as_read", R"({"n":[1]})", R"({"n":[1]})"},
        {"bossFightMakePublic", R"({"result":true})", R"({"result":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const Value got = answer(c.action, std::string(R"({"action":")") + c.action + R"(","results":)" + c.results + "}");
        EXPECT_EQ(got[std::string(c.action) + ":0"], parseJson(c.view));
    }
    EXPECT_TRUE(owner->errors.empty());
}

// Turkish rules turn a small i into a dotted capital, so tips would not become TIPS under the
// default locale set here. Upper-casing must therefore not follow the default locale.
TEST_F(GameFactoryTest, HelpTitlesAreUpperCasedTheSameUnderATurkishLocale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale before = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const Value got = answer("XRSettingsHelpPopup",
                             R"({"action":"XRSettingsHelpPopup","results":{"XRSettingsHelpPopup":{"help_data":[{"title":"tips and hints"}]}}})");
    // The default locale belongs to the whole process, so it is restored before the result is
    // checked.
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(got["XRSettingsHelpPopup:0"]["planks"][0]["title"].stringValue(), "TIPS AND HINTS");
}

// ---- login against the fake game server --------------------------------------------------------

TEST_F(GameFactoryTest, WithoutANetworkTheLoginShowsTheAlertAndLogsOut) {
    struct Offline : KTDeviceFacts {
        bool internetReachable() const override { return false; }
    };
    KTDeviceFacts::setCurrent(std::make_shared<Offline>());
    // With the network reported as unreachable, the login stops before a request is sent, shows
    // one alert and reports a logout to the owner.
    factory->loginToIos();
    // Reset before the checks, since a failed ASSERT below would otherwise skip it and leave the
    // device facts offline.
    KTDeviceFacts::setCurrent(nullptr);
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_EQ(owner->logouts, 1);
    ASSERT_EQ(app::AlertCenter::shared().history().size(), 1u);
    EXPECT_EQ(app::AlertCenter::shared().history()[0],
              "ERROR | A stronger internet connection is required to play Vantor | OK");
}

TEST_F(GameFactoryTest, LosingFocusAndPreDownload) {
    // The notice reaches the delegate during the call itself, so the loop is not run here. Its
    // value is an empty dictionary; the key carries the message.
    factory->losingFocus();
    EXPECT_EQ(owner->received.back(), Value::dictionary({{Value("losing_focus"), Value::dictionary()}}));

    // Takes the place of the file cache and notes each request instead of loading anything.
    // Returning true tells the caller that the request was accepted.
    struct Recorder : KTCacheProvider {
        std::vector<std::pair<std::string, Value>> asked;
        bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                 std::weak_ptr<Object>, const std::string& selector,
                                                                 const Value& params) override {
            EXPECT_EQ(type, KTCacheProvider::Graphics);
            EXPECT_EQ(selector, "preDownloadURLCallback:withParameters:");
            asked.emplace_back(url, params);
            return true;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    const auto previous = KTCacheFactory::cacheProvider();
    KTCacheFactory::setCacheProvider(recorder);
    // The order matters: this call has to come before the server addresses are set, to show that
    // without a graphics address no request is made. The single recorded request below belongs to
    // the second call.
    factory->preDownloadFile("ui/a.png");  // no graphics URL yet: nothing
    KTServerURLs::setServerURLsClass<XRServerURLs>();
    factory->preDownloadFile("ui/a b.png");
    // The previous provider is put back before the ASSERT, which could end the test early.
    KTCacheFactory::setCacheProvider(previous);
    ASSERT_EQ(recorder->asked.size(), 1u);
    // The expected address is built by the same joining call, so the test does not spell out how
    // the space in the name is written. The address is passed twice, as the file to fetch and as
    // src in the parameters for the callback.
    const std::string url = KTServerURLs::serverURLs()->graphicsURL().appendingPathComponent("ui/a b.png").text();
    EXPECT_EQ(recorder->asked[0].first, url);
    EXPECT_EQ(recorder->asked[0].second, Value::dictionary({{Value("src"), Value(url)}}));
}

}  // namespace GameDataFactoryTest
