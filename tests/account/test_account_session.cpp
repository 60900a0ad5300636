/*
 * Drives an account session against a fake backend and looks at the outcome from several sides:
 * the events the host heard, the screens shown, the token in the secret store and the session's
 * own answers. The fixture's routes return replies held in its members, so a test picks the
 * backend's behaviour by assigning to them before the request goes out. Calls are only queued at
 * first; the loop must run before a backend answer shows. Checks made before that run cover what
 * the session does at once, without waiting for the network.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "FakeBackend.h"
#include "account/AccountSession.h"
#include "account/Errors.h"
#include "account/Services.h"
#include "account/UrlCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecretStore.h"

namespace test_account_session {

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;

namespace {

// Turns callbacks into short texts in the order they arrive, so one comparison covers kind, order
// and number. The certificate callback records nothing.
class Host final : public NuvoDelegate {
public:
    void playerCertificateDidExpire(const std::string&, const Error&) override {}
    void veltoAccountSessionLoginDidSucceed(const std::string& token) override { events.push_back("token " + token); }
    void veltoAccountSessionUserIsIneligible() override { events.push_back("ineligible"); }
    // The code goes into the text ("failed 5"), while the whole error is kept for tests that look
    // into its user info. A later failure overwrites it.
    void veltoAccountSessionAuthTokenValidationDidFail(const Error& error) override {
        events.push_back("failed " + std::to_string(error.code()));
        lastError = error;
    }
    void veltoAccountSessionLoginWasCancelled() override { events.push_back("cancelled"); }
    std::vector<std::string> events;
    Error lastError;
};

// Hiding is recorded in the same list as showing, so an empty list means that screens were neither
// opened nor closed.
class Screens final : public AccountScreens {
public:
    void show(const std::string& view) override { shown.push_back(view); }
    void hide() override { shown.push_back("hidden"); }
    std::vector<std::string> shown;
};

class AccountSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The offline switch belongs to the class, not to one client, so a value set by another
        // test would still be in force here.
        ApiClient::setOffline(false);
        // Process id and test name together keep parallel runs and different tests apart. The
        // stores below are pointed into this directory before the session is made.
        root = std::filesystem::temp_directory_path() /
               ("xr-account-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        sec::SecretStore::setSharedRoot(root / "secrets");
        Paths::setConfigRoot((root / "config").string());
        // A lockout left in the user defaults would make the player count as locked out from the
        // start.
        UserDefaults::standard().removeObjectForKey(kRegistrationLockoutKey);
        // The config service is shared too. Its defaults supply the nine lockout days that the
        // too-young test counts on.
        ConfigService::shared().useDefaultConfig();
        // Notes the token that was sent, then answers with meReply as it stands when the request
        // arrives, not as it was at set-up.
        backend.route("GET", "/velto/accounts/me", [this](const RecordedRequest& r) {
            meTokens.push_back(r.header("X-VLT-AuthToken"));
            return meReply;
        });
        backend.route("POST", "/velto/accounts", [this](const RecordedRequest&) { return registerReply; });
        // The token is built from the password: "pw" gives "tok-pw", which is exactly the token
        // the DELETE route below answers for.
        backend.route("POST", "/velto/accounts/authTokens", [](const RecordedRequest& r) {
            auto body = parseJson(r.body);
            return json(200, R"({"authToken":"tok-)" + body.stringForKey("password") + R"(","email":")" +
                                 body.stringForKey("email") + "\"}");
        });
        backend.route("DELETE", "/velto/accounts/authTokens/tok-pw", [](const RecordedRequest&) { return json(204, ""); });
        session = AccountSession::make(nullptr, host);
        session->setScreens(screens);
    }
    void TearDown() override {
        AccountSession::hideUI();  // the shown screens are the process's
        std::filesystem::remove_all(root);
    }

    // Members are destroyed in reverse order, so the test's hold on the session goes first, and
    // the backend and the loop outlast it. Keep the loop at the top.
    TestRunLoop loop;
    FakeBackend backend;
    std::filesystem::path root;
    std::vector<std::string> meTokens;
    // The token differs from the "kept" that tests store, which makes it visible whether the
    // reply's token replaced the stored one.
    xrtest::TestResponse meReply = json(200, R"({"authToken":"fresh","email":"a@b.invalid"})");
    // Registration is refused unless a test assigns another reply.
    xrtest::TestResponse registerReply = hoxaError(403, kHoxaUserTooYoung);
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<AccountSession> session;
};

}  // namespace

TEST_F(AccountSessionTest, StoredTokenConfirmedIsWrittenBackAndReported) {
    sec::SecretStore::shared().set(kAuthTokenSecretItem, "kept");
    session->loginPreviousSession("logIn");
    // The loop has not run yet, so the stored token is still unconfirmed.
    EXPECT_TRUE(session->shouldShowReloginUI());
    loop.runUntilIdle();
    EXPECT_EQ(meTokens, std::vector<std::string>{"kept"});
    // The host gets the token from the reply, not the one that was sent.
    EXPECT_EQ(host->events, std::vector<std::string>{"token fresh"});
    EXPECT_TRUE(session->isLoggedIn());
    EXPECT_FALSE(session->shouldShowReloginUI());
    EXPECT_EQ(session->email(), "a@b.invalid");
    EXPECT_EQ(sec::SecretStore::shared().get(kAuthTokenSecretItem), "fresh");
    // The token file is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(sec::SecretStore::shared().pathFor(kAuthTokenSecretItem).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // A view was named at login, yet a confirmed token opens none.
    EXPECT_TRUE(screens->shown.empty());

    // A fresh session (a restart) finds it again.
    auto restarted = AccountSession::make(nullptr, host);
    // This session shares only the store with the first one, so sending "fresh" shows that the
    // written-back token is what gets read.
    restarted->loginPreviousSession();
    loop.runUntilIdle();
    EXPECT_EQ(meTokens.back(), "fresh");
}

TEST_F(AccountSessionTest, RefusedOrMissingTokens) {
    // Nothing stored and no view: code 5; with a view: the screens open and nothing is reported.
    session->loginPreviousSession();
    // Checked without running the loop: with no token there is nothing to ask the backend, and the
    // failure is reported within the call.
    EXPECT_EQ(host->events, std::vector<std::string>{"failed 5"});
    session->loginPreviousSession("logIn");
    EXPECT_EQ(screens->shown, std::vector<std::string>{"logIn"});
    // The list was not cleared, so the one entry is still the "failed 5" from before.
    EXPECT_EQ(host->events.size(), 1u);

    // 1012 without a view: the token is removed and code 3 reported.
    host->events.clear();
    // The token is stored as well as passed in, otherwise its removal could not be seen.
    sec::SecretStore::shared().set(kAuthTokenSecretItem, "stale");
    meReply = hoxaError(401, kHoxaInvalidAuthToken);
    session->loginWithAuthToken("stale");
    loop.runUntilIdle();
    EXPECT_EQ(host->events, std::vector<std::string>{"failed 3"});
    EXPECT_EQ(host->lastError.userInfo().stringForKey("AuthToken"), "stale");
    EXPECT_FALSE(sec::SecretStore::shared().get(kAuthTokenSecretItem));
    EXPECT_FALSE(session->isLoggedIn());
}

// Each case logs in afresh and then changes the backend's answer. For example, 403 with 4242 on a
// token login reports "failed 4" and keeps the token, while 503 with 4242 on the re-login check
// reports nothing to the host and tells the handler it may retry.
TEST_F(AccountSessionTest, LoginErrorsByBackendCodeAndTheReloginCheck) {
    struct Case {
        const char* name;
        int status, code;
        bool relogin;      // the re-login check, else a token login without screens
        int reported;      // -1: nothing reported
        bool reset;        // the token and its stored copy are gone
        bool retryable;    // what the re-login handler hears
    };
    const Case cases[] = {
        {"refused token", 401, kHoxaInvalidAuthToken, false, 3, true, false},
        {"conflicting token", 409, kHoxaAccountConflict, false, 6, true, false},
        {"other code", 403, 4242, false, 4, false, false},
        {"re-login conflicting", 409, kHoxaAccountConflict, true, 6, true, false},
        {"re-login other code", 503, 4242, true, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->events.clear();
        // The previous case left an error in meReply and may have removed the token, so both are
        // put back.
        meReply = json(200, R"({"authToken":"good","email":"a@b.invalid"})");
        sec::SecretStore::shared().set(kAuthTokenSecretItem, "good");
        session->loginPreviousSession();
        loop.runUntilIdle();
        ASSERT_TRUE(session->isLoggedIn());
        // Drops the "token good" of the preparation, leaving only what the case itself causes.
        host->events.clear();

        meReply = hoxaError(c.status, c.code);
        std::vector<std::string> heard;
        if (c.relogin) {
            // The handler writes into a local by reference, so the loop has to run before this
            // iteration ends.
            session->loginWithCurrentToken([&](const std::optional<Error>& e, bool retryable) {
                heard.push_back(std::string(e ? "error" : "none") + (retryable ? " retry" : " final"));
            });
        } else {
            session->loginWithAuthToken("good");
        }
        loop.runUntilIdle();
        // Comparing the whole list also proves that the handler ran exactly once.
        if (c.relogin) EXPECT_EQ(heard, std::vector<std::string>{std::string("error") + (c.retryable ? " retry" : " final")});
        if (c.reported < 0) {
            EXPECT_TRUE(host->events.empty());
        } else {
            EXPECT_EQ(host->events, std::vector<std::string>{"failed " + std::to_string(c.reported)});
        }
        // Session and store must change together: either both still have the token or neither
        // does.
        EXPECT_EQ(session->isLoggedIn(), !c.reset);
        EXPECT_EQ(sec::SecretStore::shared().get(kAuthTokenSecretItem).has_value(), !c.reset);
    }
    // A successful re-login check changes nothing and is final.
    std::vector<std::string> heard;
    // The last case keeps the token, so the session is still logged in here and has one to check.
    meReply = json(200, R"({"authToken":"good","email":"a@b.invalid"})");
    session->loginWithCurrentToken([&](const std::optional<Error>& e, bool retryable) {
        heard.push_back(std::string(e ? "error" : "none") + (retryable ? " retry" : " final"));
    });
    loop.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"none final"});
}

TEST_F(AccountSessionTest, CancellingTrustsTheStoredTokenAndARegistrationLiftsTheLockout) {
    sec::SecretStore::shared().set(kAuthTokenSecretItem, "kept");
    session->loginPreviousSession();
    EXPECT_TRUE(session->shouldShowReloginUI());  // revalidating until the backend answers
    // Cancelled before the loop has run, so no answer has confirmed the token; the session then
    // counts as logged in with the stored one.
    session->cancelLogin();
    EXPECT_FALSE(session->shouldShowReloginUI());
    EXPECT_TRUE(session->isLoggedIn());
    EXPECT_EQ(host->events, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(sec::SecretStore::shared().get(kAuthTokenSecretItem), "kept");
    // Lets anything left of the cancelled login finish before the events are cleared for the
    // second half.
    loop.runUntilIdle();

    host->events.clear();
    // Stored times count from the reference date, hence the offset taken from the clock's present
    // time.
    UserDefaults::standard().setObjectForKey(kRegistrationLockoutKey, Clock::current().now() - kReferenceDateOffset);
    ASSERT_TRUE(AccountSession::isPlayerLockedOut());
    registerReply = json(200, R"({"authToken":"new","email":"n@b.invalid"})");
    // Starts with an error because success is reported as an empty value; if the handler did not
    // run, the check below would fail.
    std::optional<Error> result{Error("x", 1)};
    session->registerWithEmail("n@b.invalid", "pw", false, 1990, [&](const std::optional<Error>& e) { result = e; });
    loop.runUntilIdle();
    EXPECT_FALSE(result);
    EXPECT_FALSE(AccountSession::isPlayerLockedOut());
    EXPECT_EQ(host->events, std::vector<std::string>{"token new"});
}

TEST_F(AccountSessionTest, TooYoungLocksRegistrationOutForTheConfiguredDays) {
    EXPECT_FALSE(AccountSession::isPlayerLockedOut());
    std::optional<Error> result;
    session->registerWithEmail("kid@b.invalid", "pw", true, 2020, [&](const std::optional<Error>& e) { result = e; });
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(hoxaErrorCode(*result), kHoxaUserTooYoung);
    EXPECT_EQ(host->events, std::vector<std::string>{"ineligible"});
    EXPECT_TRUE(AccountSession::isPlayerLockedOut());
    // Nine days are 777600 seconds. The first step ends at 777599, still locked out; two more
    // seconds give 777601, when the lockout is over.
    loop.clock().setNow(loop.clock().now() + 9 * 86400 - 1);
    EXPECT_TRUE(AccountSession::isPlayerLockedOut());
    loop.clock().setNow(loop.clock().now() + 2);
    EXPECT_FALSE(AccountSession::isPlayerLockedOut());
}

TEST_F(AccountSessionTest, LogoutSendsDeleteAndForgetsTheToken) {
    std::optional<Error> result{Error("x", 1)};
    session->loginWithEmail("a@b.invalid", "pw", [&](const std::optional<Error>& e) { result = e; });
    loop.runUntilIdle();
    ASSERT_FALSE(result);
    EXPECT_EQ(host->events, std::vector<std::string>{"token tok-pw"});
    EXPECT_EQ(sec::SecretStore::shared().get(kAuthTokenSecretItem), "tok-pw");
    session->logout();
    // Checked before the loop runs: the token is forgotten at once, without waiting for the DELETE
    // to be answered.
    EXPECT_FALSE(session->isLoggedIn());
    EXPECT_FALSE(sec::SecretStore::shared().get(kAuthTokenSecretItem));
    loop.runUntilIdle();
    bool deleted = false;
    for (const auto& r : backend.server.requests()) deleted = deleted || (r.method == "DELETE" && r.path == "/velto/accounts/authTokens/tok-pw");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(backend.badSignatures, 0);
}

TEST_F(AccountSessionTest, AuthTokenRepliesAreNeverStoredOthersAnswerOffline) {
    backend.route("GET", "/support/dovk/p9", [](const RecordedRequest&) { return json(200, R"({"url":"https://help.invalid"})"); });
    sec::SecretStore::shared().set(kAuthTokenSecretItem, "kept");
    session->loginPreviousSession();
    ApiCall support;
    support.path = "/support/dovk/p9";
    std::optional<Error> onlineError{Error("x", 1)};
    backend.client().call(support, [&](const Value&, const std::optional<Error>& e) { onlineError = e; });
    loop.runUntilIdle();
    ASSERT_FALSE(onlineError);
    session->logout();
    loop.runUntilIdle();

    // No stored file holds the account's token or e-mail.
    std::size_t files = 0;
    // The texts searched for come from the default meReply, which the login above received.
    // Directories are skipped, since only files hold content.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(UrlCache::shared().directory())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find("a@b.invalid"), std::string::npos);
        EXPECT_EQ(content.find("fresh"), std::string::npos);
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600);
    }
    // The one file is the support reply. This also keeps the loop above from passing merely
    // because it found nothing.
    EXPECT_EQ(files, 1u);

    // Offline, the stored reply answers and the other fails with -1008.
    ApiClient::setOffline(true);
    Value reply;
    backend.client().call(support, [&](const Value& r, const std::optional<Error>&) { reply = r; });
    ApiCall me;
    me.path = "/velto/accounts/me";
    std::optional<Error> meError;
    // The same path was answered while online, so a failure here means that reply was not kept.
    backend.client().call(me, [&](const Value&, const std::optional<Error>& e) { meError = e; });
    loop.runUntilIdle();
    // Switched back before the checks, because a failing ASSERT leaves the test at once.
    ApiClient::setOffline(false);
    EXPECT_EQ(reply.stringForKey("url"), "https://help.invalid");
    ASSERT_TRUE(meError);
    EXPECT_EQ(meError->code(), static_cast<int>(net::ErrorCode::ResourceUnavailable));
}

}  // namespace test_account_session
