// The social-network and short-message wrappers over the local services, on
// the test clock: what reaches the delegate, on which thread, and what the
// services were asked.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>

#include "game/data/KTEncoding.h"
#include "game/social/sharing/wrappers/KTFacebook2.h"
#include "game/social/sharing/wrappers/KTTwitter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/services/ServiceLog.h"

namespace WrapperTest {

namespace {

// Every delegate call as "name value", and whether each ran on the main thread.
struct RecordingDelegate : KTFacebookDelegate, KTTwitterResponseDelegate {
    // Kept in order of arrival. Answers come through the loop, so tests read this after
    // `runUntilIdle`, except where an answer is expected at once.
    std::vector<std::pair<std::string, Value>> calls;
    // Whole errors, in the same order as the "error" entries in `calls`, which keep only the
    // domain.
    std::vector<Error> errors;
    // Never set back to false, so a single call off the main thread shows up at the end of a test.
    bool offMain = false;
    // Set last in `note`, once the call is recorded. It is atomic because `WatchingService` reads
    // it from inside a post's completion, which need not run on the main thread.
    std::atomic<bool> heard{false};

    void note(const char* name, const Value& v) {
        if (!RunLoop::isMainThread()) offMain = true;
        calls.emplace_back(name, v);
        heard = true;
    }
    void KTFacebookConnected() override { note("connected", Value()); }
    void KTFacebookMe(const Value& user) override { note("me", user); }
    void KTFacebookReauthWithPermissions(const Value& p) override { note("reauth", p); }
    void KTFacebookFriends(const Value& f) override { note("friends", f); }
    void KTFacebookRequestResultUrl(const Value& url) override { note("request", url); }
    void KTFacebookWallPostResult(const Value& r) override { note("wallPost", r); }
    void KTFacebookError(const Error& e) override {
        errors.push_back(e);
        note("error", Value(e.domain()));
    }
    void KTFacebookDisconnected() override { note("disconnected", Value()); }
    void twitterResponseWithSenderWithData(const Value& data) override { note("tweeted", data); }
    void twitterResponseWithSenderWithError(const Error& e) override {
        errors.push_back(e);
        note("error", Value(e.domain()));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }
};

// A person as the network stores one, under "id". Without a picture the key is left out, not set
// to null, so comparisons by equality can tell that nothing was added.
Value user(const char* id, const char* name, const char* picture = nullptr) {
    Value u = Value::dictionary({{"id", id}, {"name", name}});
    if (picture) u.setObjectForKey(Value("picture"), Value(picture));
    return u;
}

// Puts a local network with one player and three friends behind a fresh wrapper for each test.
// Requests are made through `facebook`, answers arrive in `delegate` once the loop has run, and
// `paths` tells what the network was asked.
struct FacebookTest : ::testing::Test {
    // Declared first and so destroyed last, after the wrapper, network and delegate that may have
    // queued work on it.
    TestRunLoop loop;
    std::shared_ptr<svc::LocalSocialNetwork> network;
    std::shared_ptr<KTFacebook2> facebook;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    void SetUp() override {
        // Bo has no picture, which lets the tests see how a missing field is passed on.
        network = std::make_shared<svc::LocalSocialNetwork>(Value::dictionary(
            {{"player", user("7", "Rook", "https://pic.test/7.png")},
             {"friends", Value::array({user("11", "Ada", "https://pic.test/11.png"), user("12", "Bo"),
                                       user("13", "Cy", "https://pic.test/13.png")})}}));
        svc::SocialNetwork::setCurrent(network);
        // Emptied before the wrapper is built, so a test's log holds only what its own calls
        // caused.
        svc::ServiceLog::clear();
        facebook = std::make_shared<KTFacebook2>();
        facebook->setFacebookDelegate(delegate);
    }
    void TearDown() override {
        // Answers still queued run here, while the network is installed and the delegate alive;
        // only then is the network taken away.
        loop.runUntilIdle();
        svc::SocialNetwork::setCurrent(nullptr);
    }
    // Gives each graph call as method and path, such as "GET me". It reads whatever `network`
    // points to now, so a test that swaps the network sees only the calls made to the new one.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& c : network->graphCalls()) out.push_back(c.method + " " + c.path);
        return out;
    }
};

TEST_F(FacebookTest, LoginRecordAndFriendsReachTheDelegateOnTheMainThread) {
    facebook->login();
    EXPECT_TRUE(delegate->calls.empty()) << "answers wait for the main thread";
    loop.runUntilIdle();
    ASSERT_EQ(delegate->names(), std::vector<std::string>{"connected"});
    EXPECT_TRUE(facebook->isSessionOpen());
    EXPECT_TRUE(facebook->activeSessionHasPermissions());
    EXPECT_EQ(facebook->getActiveSessionPermissions(), Value::array({Value("basic_info")}));

    facebook->getMyInfo();
    // Running the loop between the two requests fixes the order of their answers; two in flight
    // together could finish either way round.
    loop.runUntilIdle();
    facebook->getFriends();
    loop.runUntilIdle();
    ASSERT_EQ(delegate->names(), (std::vector<std::string>{"connected", "me", "friends"}));
    // The delegate gets the network's "id" under the name "identifier".
    EXPECT_EQ(delegate->calls[1].second, Value::dictionary({{"identifier", "7"}, {"name", "Rook"},
                                                            {"picture", "https://pic.test/7.png"}}));
    const Value friends = delegate->calls[2].second;
    ASSERT_EQ(friends.count(), 3u);
    EXPECT_EQ(friends[0], Value::dictionary({{"identifier", "11"}, {"name", "Ada"}, {"picture", "https://pic.test/11.png"}}));
    // Bo's record has no "picture" key at all, rather than an empty one.
    EXPECT_EQ(friends[1], Value::dictionary({{"identifier", "12"}, {"name", "Bo"}}));
    EXPECT_EQ(friends[2]["identifier"], Value("13"));
    EXPECT_FALSE(delegate->offMain);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET me", "GET me/friends"}));
    EXPECT_EQ(network->graphCalls()[1].parameters, Value::dictionary({{"fields", "id,name,picture,installed"}}));

    facebook->reauthWithPublishPermissions(Value::array({Value("publish_stream")}));
    loop.runUntilIdle();
    // The answer lists all the permissions the session now holds, the old one followed by the new,
    // not just those asked for.
    EXPECT_EQ(delegate->calls.back(),
              (std::pair<std::string, Value>{"reauth", Value::array({Value("basic_info"), Value("publish_stream")})}));
    EXPECT_EQ(svc::ServiceLog::callsOf("social-network").back(), "publish publish_stream everyone");
}

TEST_F(FacebookTest, WithoutASessionFriendsFailAtOnceAndPermissionsAndPostsDoNothing) {
    EXPECT_FALSE(facebook->activeSessionHasPermissions());
    facebook->getFriends();
    // The loop has not run yet, so this error was delivered from inside `getFriends` itself.
    ASSERT_EQ(delegate->errors.size(), 1u) << "reported at once";
    // The reference is used only up to the next wrapper call, since another error could make the
    // vector move its elements.
    const Error& e = delegate->errors[0];
    EXPECT_EQ(e.domain(), kKTErrorDomain);
    EXPECT_EQ(e.code(), 104);
    EXPECT_EQ(e.description(), "Could not retrieve facebook friends");
    EXPECT_EQ(e.reason(), "facebook session is not open.  Did you call login?");

    facebook->reauthWithPublishPermissions(Value::array({Value("publish_stream")}));
    facebook->postStatusUpdateWithImageUrlWithLinkAndLinkTitle("hi", "", "", "");
    loop.runUntilIdle();
    // Still the one error from `getFriends`: without a session the other two calls report nothing,
    // and the checks below show that they do not reach the network either.
    EXPECT_EQ(delegate->names(), std::vector<std::string>{"error"});
    EXPECT_TRUE(network->graphCalls().empty());
    EXPECT_TRUE(svc::ServiceLog::callsOf("social-network").empty());
}

TEST_F(FacebookTest, ErrorsOfTheNetworkPassUnchanged) {
    network->setGrantLogin(false);
    facebook->login();
    loop.runUntilIdle();   // two requests in flight may complete in either order
    // The login was refused, so there is no session. Unlike `getFriends`, `getMyInfo` still goes
    // to the network, and that is how this prepared error comes back.
    network->setError("me", Error("graph", 190, "expired"));
    facebook->getMyInfo();
    loop.runUntilIdle();
    ASSERT_EQ(delegate->errors.size(), 2u);
    EXPECT_EQ(delegate->errors[0], Error("LocalSocialNetwork", 2));
    EXPECT_EQ(delegate->errors[1].domain(), "graph");
    EXPECT_EQ(delegate->errors[1].code(), 190);
    EXPECT_EQ(delegate->errors[1].description(), "expired");
    EXPECT_FALSE(facebook->isSessionOpen());
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"error", "error"}));
}

TEST_F(FacebookTest, TheBundlesAppIdReachesTheNetworkOnceAtFirstUse) {
    // Picks out the log entries that begin with "app id"; `rfind` with position 0 matches only at
    // the start.
    auto appIds = [] {
        std::vector<std::string> out;
        for (const auto& call : svc::ServiceLog::callsOf("social-network"))
            if (call.rfind("app id", 0) == 0) out.push_back(call);
        return out;
    };
    TemporaryPaths temp;
    {
        // Longer than one read of the file, with the id after the padding.
        std::ofstream plist(temp.root() + "/bundle/Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              << "<key>Padding</key><string>" << std::string(9000, 'x') << "</string>\n"
              << "<key>FacebookAppID</key><string>424242</string>\n</dict>\n</plist>\n";
    }
    // A new wrapper, made once the file is in place. It logs in twice, yet the id may appear in
    // the log only once.
    auto first = std::make_shared<KTFacebook2>();
    first->login();
    first->login();
    loop.runUntilIdle();
    EXPECT_EQ(appIds(), std::vector<std::string>{"app id 424242"});

    // A bundle without the file names no id.
    std::remove((temp.root() + "/bundle/Info.plist").c_str());
    // Without this the first wrapper's entry would still be found below.
    svc::ServiceLog::clear();
    auto second = std::make_shared<KTFacebook2>();
    // Having no id does not stop the login: the session opens all the same.
    second->login();
    loop.runUntilIdle();
    EXPECT_TRUE(appIds().empty());
    EXPECT_TRUE(second->isSessionOpen());
}

TEST_F(FacebookTest, FeedPostsAndAppRequestsCarryTheirParameters) {
    // Opens the session directly, without a login, so no "connected" precedes the posts in the
    // delegate's list.
    network->openNow(Value::array({Value("basic_info")}));
    struct Case {
        const char *image, *link, *title;
        Value sent;
    };
    // Empty strings are left out of the parameters. A title goes only with a link: the second case
    // gives "Join" without one and sends just the message. The picture needs no link, as the third
    // case shows.
    const Case cases[] = {
        {"https://img.test/a.png", "https://game.test/s", "Join",
         Value::dictionary({{"message", "I won"}, {"link", "https://game.test/s"}, {"name", "Join"},
                            {"picture", "https://img.test/a.png"}})},
        {"", "", "Join", Value::dictionary({{"message", "I won"}})},
        {"https://img.test/a.png", "", "", Value::dictionary({{"message", "I won"}, {"picture", "https://img.test/a.png"}})},
    };
    // All three posts are in flight at once. The network notes them in the order they were made,
    // so `calls[i]` can be compared with `cases[i]`.
    for (const auto& c : cases) facebook->postStatusUpdateWithImageUrlWithLinkAndLinkTitle("I won", c.image, c.link, c.title);
    loop.runUntilIdle();
    const auto calls = network->graphCalls();
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].path, "me/feed");
        EXPECT_EQ(calls[i].method, "POST");
        EXPECT_EQ(calls[i].parameters, cases[i].sent) << i;
    }
    ASSERT_EQ(delegate->names(), (std::vector<std::string>{"wallPost", "wallPost", "wallPost"}));
    // A set, because the answers to posts in flight together may arrive in any order.
    std::set<std::string> posted;
    for (const auto& c : delegate->calls) posted.insert(c.second.stringForKey("id"));
    EXPECT_EQ(posted, (std::set<std::string>{"post-1", "post-2", "post-3"}));

    network->setDialogResultUrl("fbconnect://success?request=5");
    facebook->sendRequestWithMessageWithSuggestionsAndMetaData(
        "Play", Value::array({Value("11"), Value("22")}), Value::dictionary({{"ktUserId", "1"}, {"ktUserName", "Rook"}}));
    loop.runUntilIdle();
    ASSERT_EQ(network->dialogs().size(), 1u);
    const Value params = network->dialogs()[0].parameters;
    // The suggested ids travel as one string joined by commas.
    EXPECT_EQ(params["suggestions"], Value("11,22"));
    // The metadata travels as JSON text. It is parsed before comparing, so the order of its keys
    // does not matter.
    EXPECT_EQ(parseJson(params.stringForKey("data")), Value::dictionary({{"ktUserId", "1"}, {"ktUserName", "Rook"}}));
    EXPECT_EQ(delegate->calls.back(), (std::pair<std::string, Value>{"request", Value("fbconnect://success?request=5")}));
    EXPECT_FALSE(delegate->offMain);
}

// ---- deep links --------------------------------------------------------------------------------

struct DeepLinkTest : FacebookTest {
    // What the handler's own completion received. Looked-up requests are answered here and not
    // through the delegate.
    std::vector<Value> delivered;
    bool deliveredOffMain = false;

    void SetUp() override {
        FacebookTest::SetUp();
        // The request's "data" is JSON inside a string, which the wrapper has to parse before it
        // passes the result on.
        network->setReply("111", Value::dictionary({{"data", R"({"ktUserId":"k1","ktUserName":"Kay"})"},
                                                    {"from", user("5", "Fen")},
                                                    {"to", user("7", "Rook")}}));
    }
    // Opens the app with a link that carries `target`. The target is encoded, so its own "&" and
    // "=" stay inside `target_url`, while `extra` is appended as it stands and adds parameters to
    // the outer link. The result is the handler's own return value.
    bool open(const std::string& target, const std::string& extra = "") {
        return facebook->handleOpenURLSourceApplication(
            "fb123://authorize?target_url=" + Url::encodeQueryComponent(target) + extra, "social.app",
            [this](const Value& data) {
                // Runs from the loop and writes to the fixture through `this`; `TearDown` drains
                // the loop before the fixture goes away.
                if (!RunLoop::isMainThread()) deliveredOffMain = true;
                delivered.push_back(data);
            });
    }
};

TEST_F(DeepLinkTest, ALinkFromANotificationLooksUpItsFirstRequest) {
    // An open session is enough for the lookup, even one with no permissions.
    network->openNow(Value::array());
    EXPECT_TRUE(open("https://game.test/?request_ids=111%2C222&ref=notif"));
    loop.runUntilIdle();
    // The ids decode to "111,222"; only the first is asked for.
    EXPECT_EQ(paths(), std::vector<std::string>{"GET 111"});
    ASSERT_EQ(delivered.size(), 1u);
    // "data" arrives as a dictionary, parsed from the string. "from" and "to" keep the network's
    // "id" here, unlike the records given to the delegate.
    EXPECT_EQ(delivered[0],
              Value::dictionary({{"success", true},
                                 {"results", Value::dictionary({{"data", Value::dictionary({{"ktUserId", "k1"},
                                                                                            {"ktUserName", "Kay"}})},
                                                                {"from", user("5", "Fen")},
                                                                {"to", user("7", "Rook")}})}}));
    EXPECT_FALSE(deliveredOffMain);

    // The link below spells its ref "NOTIF", which counts the same as "notif". A failed lookup
    // still calls the completion, with "success" false and the error's details in place of
    // results.
    network->setError("333", Error("graph", 100, "gone"));
    open("https://game.test/?request_ids=333&ref=NOTIF");
    loop.runUntilIdle();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1]["success"], Value(false));
    EXPECT_FALSE(delivered[1].hasKey("results"));
    EXPECT_EQ(delivered[1]["error"]["code"], Value(100));
    EXPECT_EQ(delivered[1]["error"]["domain"], Value("graph"));

    // The request ids may follow any number of other parameters.
    open("https://game.test/?fb_source=notification&request_type=apprequest&request_ids=111");
    loop.runUntilIdle();
    ASSERT_EQ(delivered.size(), 3u);
    // This link has no ref; `fb_source=notification` marks it as coming from a notification just
    // as well.
    EXPECT_EQ(delivered[2]["success"], Value(true));
    EXPECT_EQ(paths().back(), "GET 111");
}

TEST_F(DeepLinkTest, LinksThatNameNoRequestOrAnotherPathGoNoFurther) {
    network->openNow(Value::array());
    struct Case {
        const char* target;
        // The graph calls expected. An empty list also means that the completion is not called.
        std::vector<std::string> asked;
    };
    // An id is encoded again before it goes into the path: "a/b" is asked for as "a%2Fb" and
    // cannot reach another path. When the first id is "..", the link is dropped and the 111 after
    // it is not tried instead.
    const Case cases[] = {
        {"https://game.test/?request_ids=111&ref=home", {}},             // not from a notification
        {"https://game.test/?ref=notif", {}},                          // no request ids
        {"https://game.test/?request_ids=a%2Fb&ref=notif", {"GET a%2Fb"}},   // one path segment
        {"https://game.test/?request_ids=..%2Fme%2Ffeed&ref=notif", {"GET ..%2Fme%2Ffeed"}},
        {"https://game.test/?request_ids=..%2C111&ref=notif", {}},      // "." and ".." name other paths
        {"https://game.test/?request_ids=.&ref=notif", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A new network for each case starts with no recorded calls and no prepared replies, so
        // each lookup that goes out fails. The session belongs to the network, so it has to be
        // opened again.
        network = std::make_shared<svc::LocalSocialNetwork>();
        network->openNow(Value::array());
        svc::SocialNetwork::setCurrent(network);
        delivered.clear();
        open(c.target);
        loop.runUntilIdle();
        EXPECT_EQ(paths(), c.asked);
        // One completion for each lookup, and none for a link that was dropped.
        EXPECT_EQ(delivered.size(), c.asked.size());
        for (const auto& d : delivered) EXPECT_EQ(d["success"], Value(false)) << "the local network knows no such path";
    }
}

TEST_F(DeepLinkTest, ALinksTokenNeverOpensTheSession) {
    // The player refuses the login the wrapper asks for: the token in the
    // link opens nothing and nothing is looked up.
    network->setGrantLogin(false);
    // The token is appended to the outer link, beside `target_url`, not inside it.
    open("https://game.test/?request_ids=111&ref=notif", "&access_token=stolen");
    loop.runUntilIdle();
    EXPECT_FALSE(facebook->isSessionOpen());
    EXPECT_TRUE(network->graphCalls().empty());
    // When the player refuses the login, the completion is not called at all, not even with a
    // failure.
    EXPECT_TRUE(delivered.empty());

    // With the player's consent the session is the player's own, never the link's.
    network = std::make_shared<svc::LocalSocialNetwork>();
    network->setReply("111", Value::dictionary({{"data", "{}"}}));
    // The same wrapper goes on with this network, which has not been told to refuse, so the login
    // it asks for succeeds.
    svc::SocialNetwork::setCurrent(network);
    open("https://game.test/?request_ids=111&ref=notif", "&access_token=stolen");
    loop.runUntilIdle();
    EXPECT_TRUE(facebook->isSessionOpen());
    EXPECT_NE(facebook->getAccessToken(), "stolen");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET 111"});
    ASSERT_EQ(delivered.size(), 1u);
    // The reply's "data" is an empty JSON object and it names no sender or receiver; that still
    // counts as a success.
    EXPECT_EQ(delivered[0]["success"], Value(true));
}

TEST_F(DeepLinkTest, AfterAFailedLoginALinkAsksThePlayerAgainThenLooksUp) {
    network->setGrantLogin(false);
    facebook->login();
    loop.runUntilIdle();
    // The case depends on this state: the session is closed by a failed login, not merely
    // unopened, and the link must still be able to start a new login from there.
    ASSERT_EQ(network->sessionState(), svc::SessionState::ClosedLoginFailed);
    ASSERT_EQ(delegate->names(), std::vector<std::string>{"error"});

    network->setGrantLogin(true);
    open("https://game.test/?request_ids=111&ref=notif");
    loop.runUntilIdle();
    // The new login reports "connected" to the delegate as usual, and the request is looked up as
    // well.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"error", "connected"}));
    EXPECT_EQ(paths(), std::vector<std::string>{"GET 111"});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["results"]["from"], user("5", "Fen"));
}

// ---- short messages ------------------------------------------------------------------------------

// A service whose post completion records whether the delegate had already
// heard the answer when the report returned.
struct WatchingService : svc::LocalShortMessageService {
    using LocalShortMessageService::LocalShortMessageService;
    // The delegate to look at. While it is null, a finished post records 0.
    std::shared_ptr<RecordingDelegate> watched;
    // -1 until a post completes, then 0 or 1 for the latest one. Atomic because the completion may
    // write it on another thread than the one the test reads it on.
    std::atomic<int> heardBeforeReturn{-1};
    void postStatus(svc::ShortMessageKind kind, const std::string& account, const std::string& url,
                    const Value& parameters, PostDone done) override {
        // The caller's `done` is wrapped, not replaced, so the wrapper gets the same answer as
        // from the plain service. The lambda holds a bare `this`, so the service must live until
        // the post completes.
        LocalShortMessageService::postStatus(kind, account, url, parameters,
                                             [this, done](int status, const std::string& body,
                                                          const std::optional<Error>& error) {
                                                 done(status, body, error);
                                                 // Must come after `done`. The delegate hears on the
                                                 // main thread, so finding `heard` set here means
                                                 // that `done` waited for that before it returned.
                                                 heardBeforeReturn = watched && watched->heard ? 1 : 0;
                                             });
    }
};

// Installs no service of its own: each test sets the one it needs before it makes a `KTTwitter`.
// At the end the loop is drained before the service is removed.
struct TwitterTest : ::testing::Test {
    TestRunLoop loop;
    void SetUp() override { svc::ServiceLog::clear(); }
    void TearDown() override {
        loop.runUntilIdle();
        svc::ShortMessageService::setCurrent(nullptr);
    }
};

TEST_F(TwitterTest, EachSetUpReportsItsAnswer) {
    using Setup = svc::LocalShortMessageService::Setup;
    struct Case {
        const char* name;
        // Fields not named in a case keep their defaults, so each case shows only what sets it
        // apart.
        Setup setup;
        int code;               // 0: the data arrives
        const char* domain;
        // The service's log in order, which shows how far the attempt got: nothing, the access
        // question, or the post too.
        std::vector<std::string> asked;
    };
    // The post as the service logs it: kind, address, account and parameters.
    const std::string post = "post current https://api.shortmessage.invalid/1.1/statuses/update.json as local-account "
                             "{\"status\":\"Top of the ladder\"}";
    // Code -2 means no service, and -1 no account or access refused. A status outside the 2xx
    // range becomes the code itself, with 299 still a success and 300 an error. A transport error
    // keeps its own domain and code. The "posted" case offers both kinds of service, and the log
    // shows "current" being used.
    const Case cases[] = {
        {"no service", Setup{}, -2, "KTTwitter", {}},
        {"no account", Setup{.current = true}, -1, "KTTwitter", {}},
        {"refused", Setup{.current = true, .account = true, .grant = false}, -1, "KTTwitter", {"access"}},
        {"forbidden", Setup{.current = true, .account = true, .status = 403}, 403, "KTTwitter", {"access", post}},
        {"transport", Setup{.current = true, .account = true, .transportError = Error("net", 100)}, 100, "net",
         {"access", post}},
        {"posted", Setup{.current = true, .older = true, .account = true, .body = R"({"id": 1})"}, 0, "",
         {"access", post}},
        {"last of the 2xx", Setup{.current = true, .account = true, .status = 299, .body = R"({"id": 1})"}, 0, "",
         {"access", post}},
        {"redirected", Setup{.current = true, .account = true, .status = 300, .body = R"({"id": 1})"}, 300, "KTTwitter",
         {"access", post}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc::ServiceLog::clear();
        svc::ShortMessageService::setCurrent(std::make_shared<svc::LocalShortMessageService>(c.setup));
        KTTwitter twitter;
        auto delegate = std::make_shared<RecordingDelegate>();
        twitter.postToTwitterWithDelegate("Top of the ladder", delegate);
        loop.runUntilIdle();
        // Each attempt ends in exactly one call, whether data or an error.
        ASSERT_EQ(delegate->calls.size(), 1u);
        if (c.code == 0) {
            // The body `{"id": 1}` reaches the delegate parsed, with 1 as a number and not as
            // text.
            EXPECT_EQ(delegate->calls[0], (std::pair<std::string, Value>{"tweeted", Value::dictionary({{"id", 1}})}));
        } else {
            ASSERT_EQ(delegate->errors.size(), 1u);
            EXPECT_EQ(delegate->errors[0].domain(), c.domain);
            EXPECT_EQ(delegate->errors[0].code(), c.code);
        }
        EXPECT_FALSE(delegate->offMain);
        EXPECT_EQ(svc::ServiceLog::callsOf("short-message"), c.asked);
    }
}

TEST_F(TwitterTest, TheNewerKindIsChosenAndTheWrapperSaysWhatThePlayerCanUse) {
    using Setup = svc::LocalShortMessageService::Setup;
    // Only the older kind is offered here, so the wrapper falls back to the implementation for it.
    svc::ShortMessageService::setCurrent(std::make_shared<svc::LocalShortMessageService>(Setup{.older = true, .account = true}));
    KTTwitter older;
    ASSERT_TRUE(older.twitterInterface());
    EXPECT_TRUE(std::dynamic_pointer_cast<TwitterWithTwitterFrameworkImpl>(older.twitterInterface()));
    EXPECT_TRUE(older.userCanUseTwitter());
    EXPECT_TRUE(older.userHasTwitterAcct());

    svc::ShortMessageService::setCurrent(
        std::make_shared<svc::LocalShortMessageService>(Setup{.current = true, .older = true, .accountStore = false}));
    KTTwitter both;
    // With both kinds on offer, the newer one wins.
    EXPECT_TRUE(std::dynamic_pointer_cast<TwitterWithSocialFrameworkImpl>(both.twitterInterface()));
    EXPECT_FALSE(both.userCanUseTwitter()) << "no account store";
    EXPECT_FALSE(both.userHasTwitterAcct());

    svc::ShortMessageService::setCurrent(std::make_shared<svc::LocalShortMessageService>(Setup{}));
    KTTwitter none;
    // With no service there is no implementation, and both questions must still answer false.
    EXPECT_FALSE(none.twitterInterface());
    EXPECT_FALSE(none.userCanUseTwitter());
    EXPECT_FALSE(none.userHasTwitterAcct());
}

TEST_F(TwitterTest, AMissingDelegateHearsNothingAndTheReporterWaitsForTheMainThread) {
    using Setup = svc::LocalShortMessageService::Setup;
    // The early answers (no service, no account, access refused) find no one to tell either.
    struct Case {
        Setup setup;
        std::vector<std::string> asked;
    };
    // With no one to tell, the attempt still gets exactly as far as it would with a delegate:
    // nowhere, nowhere, and up to the refused access.
    for (const Case& c : {Case{Setup{}, {}}, Case{Setup{.current = true}, {}},
                          Case{Setup{.current = true, .account = true, .grant = false}, {"access"}}}) {
        svc::ServiceLog::clear();
        svc::ShortMessageService::setCurrent(std::make_shared<svc::LocalShortMessageService>(c.setup));
        KTTwitter twitter;
        twitter.postToTwitterWithDelegate("none", std::weak_ptr<KTTwitterResponseDelegate>());
        loop.runUntilIdle();
        EXPECT_EQ(svc::ServiceLog::callsOf("short-message"), c.asked);
    }
    {
        // A delegate whose owner lets go while access is asked for; the object stays, to be asked.
        svc::ShortMessageService::setCurrent(
            std::make_shared<svc::LocalShortMessageService>(Setup{.current = true, .account = true, .grant = false}));
        KTTwitter twitter;
        auto kept = std::make_shared<RecordingDelegate>();
        auto owner = std::make_shared<int>(0);
        // This pointer shares the ownership of `owner` but points at `kept`. When `owner` goes,
        // weak pointers made from it expire while the recording object lives on, so the test can
        // check that it heard nothing.
        std::shared_ptr<KTTwitterResponseDelegate> delegate(owner, kept.get());
        twitter.postToTwitterWithDelegate("gone", delegate);
        delegate.reset();
        // Both resets are needed, since either pointer alone would keep the delegate alive. They
        // come before the loop runs, so the refusal arrives when the delegate has already gone.
        owner.reset();
        loop.runUntilIdle();
        EXPECT_TRUE(kept->calls.empty());
    }
    svc::ServiceLog::clear();
    // Held here as well as by `setCurrent`, so the test can read its fields after each post.
    auto service = std::make_shared<WatchingService>(Setup{.current = true, .account = true, .body = R"({"id": 1})"});
    svc::ShortMessageService::setCurrent(service);
    KTTwitter twitter;
    twitter.postToTwitterWithDelegate("one", std::weak_ptr<KTTwitterResponseDelegate>());
    loop.runUntilIdle();
    // 0 and not -1: the post did complete, and there was no delegate to hear of it.
    EXPECT_EQ(service->heardBeforeReturn.load(), 0);
    EXPECT_EQ(svc::ServiceLog::callsOf("short-message").size(), 2u) << "access and the post still went out";

    // Set before the post goes out, so the completion finds the same object that was passed as
    // delegate.
    service->watched = std::make_shared<RecordingDelegate>();
    twitter.postToTwitterWithDelegate("two", service->watched);
    loop.runUntilIdle();
    // The first post left 0 here, so 1 can only come from the second: its report did not return
    // until the delegate had been told.
    EXPECT_EQ(service->heardBeforeReturn.load(), 1);
    ASSERT_EQ(service->watched->calls.size(), 1u);
    EXPECT_FALSE(service->watched->offMain);
}

}  // namespace

}  // namespace WrapperTest
