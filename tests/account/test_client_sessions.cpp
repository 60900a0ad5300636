/*
 * Checks what callers of the API client see when a request is answered, refused, cancelled, cut
 * off or left hanging, and how the config service and the tracking session build on those results.
 * Completions are collected in Answer records or in the host's event list and read after the loop
 * has run. Time-outs are measured on the loop's virtual clock, so tests step over them instead of
 * waiting. The offline state, the global time-out and the shared config outlive a single test, so
 * tests that depend on them set them first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeBackend.h"
#include "account/Errors.h"
#include "account/Services.h"
#include "account/TrackingSession.h"
#include "platform/app/NetworkMonitor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace test_client_sessions {

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;
using xrtest::ServerMode;

namespace {

// An empty error means either success or no answer yet, so the number of calls has to be checked
// along with it. It also exposes a completion that runs twice.
struct Answer {
    Value reply;
    std::optional<Error> error;
    bool onMain = false;
    int calls = 0;
};

// The completion holds a reference to the Answer, which must therefore live until the loop has
// delivered the reply or the request has been cancelled.
ApiCompletion into(Answer& a) {
    return [&a](const Value& reply, const std::optional<Error>& error) {
        a.reply = reply;
        a.error = error;
        a.onMain = RunLoop::isMainThread();
        ++a.calls;
    };
}

// Records callbacks as texts in order. When two failures follow each other, lastError is the
// second one.
class Host final : public NuvoDelegate {
public:
    void playerCertificateDidExpire(const std::string& playerId, const Error& error) override {
        events.push_back("expired " + playerId);
        // Once false, it stays false. Only this callback updates it, so it says nothing until an
        // "expired" event has been recorded.
        onMain = onMain && RunLoop::isMainThread();
        lastError = error;
    }
    void loginDidSucceed(const std::string& playerId) override { events.push_back("login " + playerId); }
    void loginDidFail(const std::string& playerId, const Error& error) override {
        events.push_back("failed " + playerId);
        lastError = error;
    }
    std::vector<std::string> events;
    Error lastError;
    bool onMain = true;
};

class AccountClient : public ::testing::Test {
protected:
    // The offline switch is shared by all clients, so it is reset before every test of this
    // fixture and of those derived from it.
    void SetUp() override { ApiClient::setOffline(false); }
    TestRunLoop loop;
    FakeBackend backend;
};

}  // namespace

TEST_F(AccountClient, QueryEscapingSignatureAndCancel) {
    backend.route("GET", "/translations", [](const RecordedRequest&) { return json(200, "[{\"key\":\"a\"}]"); });
    Answer first, cancelled;
    // The phrase holds a space and an ampersand. They must arrive as %20 and %26; a bare ampersand
    // would end the parameter after "a b".
    api::translate(apiClient(), std::string("a b&c"), into(first));
    RequestId id = api::translate(apiClient(), std::nullopt, into(cancelled));
    // Both requests are queued as soon as they are made, before the loop runs.
    EXPECT_EQ(ApiClient::requestQueueSize(), 2u);
    // Cancelling takes the request off the queue at once, and its completion is not called
    // afterwards, as the zero calls below show.
    ApiClient::cancelRequest(id);
    EXPECT_EQ(ApiClient::requestQueueSize(), 1u);
    loop.runUntilIdle();
    ASSERT_EQ(first.calls, 1);
    EXPECT_TRUE(first.onMain);
    ASSERT_FALSE(first.error) << first.error->text();
    EXPECT_EQ(first.reply[0].stringForKey("key"), "a");
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_EQ(backend.badSignatures, 0);
    auto seen = backend.server.requests();
    // At least one, not exactly one: the check leaves open whether the cancelled request still
    // reached the server.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/translations?phrase=a%20b%26c");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(ApiClient::pathWithQuery("/p", {{"n", Value(2)}}), "/p?n=2");
}

TEST_F(AccountClient, TransportFailuresCarryTheirCodes) {
    // A closed port: bind a server, note its port, stop it.
    int closedPort;
    {
        // The server picks a port that was free a moment ago; once it has stopped, nothing listens
        // there and a connection is refused.
        xrtest::TestHttpsServer gone;
        closedPort = gone.port();
        gone.stop();
    }
    // A live server that sends half a body and hangs up.
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) {
        // The padding makes the body over 4096 bytes long, so that cutting it in the middle loses
        // a real part of it.
        return json(200, "{\"httpRequestTimeout\":30,\"padding\":\"" + std::string(4096, 'x') + "\"}");
    });
    // One case for each stage at which a connection can fail: after part of the reply, at
    // connecting, and at looking up the name. Names under "invalid" are reserved and do not
    // resolve.
    struct Case {
        const char* name;
        std::string base;
        net::ErrorCode code;
    } cases[] = {
        {"dropped", backend.server.url(""), net::ErrorCode::ConnectionLost},
        {"refused", "https://127.0.0.1:" + std::to_string(closedPort), net::ErrorCode::CannotConnectToHost},
        {"no such host", "https://hoxa.nowhere.invalid", net::ErrorCode::CannotFindHost},
    };
    // Only the first case talks to this server, so the mode does not affect the other two.
    backend.server.setMode(ServerMode::DropMidBody);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clients are obtained by base address, so each case gets the one for its own target.
        ApiClient& client = ApiClient::shared(c.base);
        client.setSerializer(std::make_shared<RequestSerializer>(20));
        Answer a;
        ApiCall call;
        call.path = "/settings/dovk";
        client.call(call, into(a));
        loop.runUntilIdle();
        ASSERT_EQ(a.calls, 1);
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->domain(), net::kErrorDomain);
        EXPECT_EQ(a.error->code(), static_cast<int>(c.code));
        // All three failures count as retryable, the property that decides whether the config
        // service below asks again.
        EXPECT_TRUE(isRetryable(a.error));
    }
}

TEST_F(AccountClient, StallPastTheTimeOutOnTheVirtualClock) {
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) { return json(200, "{}"); });
    backend.server.setMode(ServerMode::Stall);
    // The loop must not wait for this request: it stays unanswered, and the clock has to move on
    // while it is open.
    backend.client().setCountsAsPending(false);
    setGlobalRequestTimeout(30);
    Answer a;
    api::settings(apiClient(), kClientId, into(a));
    // The request has to be at the server before the clock moves, so that the time-out hits a
    // request waiting for its reply.
    ASSERT_TRUE(backend.server.waitForRequests(1));
    // The limit is 30 seconds. At 29.9 nothing has been reported; the next step reaches 30.1, and
    // the time-out arrives, once.
    loop.advance(29.9);
    EXPECT_EQ(a.calls, 0);
    loop.advance(0.2);
    ASSERT_EQ(a.calls, 1);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code(), static_cast<int>(net::ErrorCode::TimedOut));
    // Lets go of the connection that the server is still holding.
    backend.server.releaseStalled();
}

// The first client of a process, in a fresh process of its own: it takes
// the machine's status as it stands, with no change of the network needed.
TEST(AccountClientStart, TheFirstClientTakesTheMachinesCurrentStatus) {
    // In this style the child process starts the test program anew and runs only this test, so no
    // client exists yet. A plain fork would inherit the state of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only through its exit code: 0 if the first client took over status 2
    // and is online, else 1. The machine source is set before that client is made, since its
    // creation is what is being tested. Leaving with _exit skips the exit handlers and static
    // destructors.
    EXPECT_EXIT(
        {
            app::NetworkMonitor::setMachineSource([] { return app::NetworkMonitor::ReachableViaLocal; });
            ApiClient::shared("https://start.test/");
            ::_exit(ApiClient::networkStatus() == 2 && !ApiClient::offline() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AccountClient, OfflineFollowsNetworkStatus) {
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) { return json(200, "{}"); });
    ApiClient& client = backend.client();
    // The source reads this variable through a reference, so assigning to it is enough to change
    // the network.
    int machine = app::NetworkMonitor::NotReachable;
    app::NetworkMonitor::setMachineSource([&machine] { return machine; });
    // Makes the monitor read the new source now; only then does the client count as offline.
    app::NetworkMonitor::shared().refresh();
    EXPECT_TRUE(ApiClient::offline());
    EXPECT_EQ(ApiClient::networkStatus(), 0);
    Answer a;
    ApiCall call;
    call.path = "/settings/dovk";
    client.call(call, into(a));
    loop.runUntilIdle();
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code(), static_cast<int>(net::ErrorCode::ResourceUnavailable));
    EXPECT_TRUE(isRetryable(a.error));
    // The failure came from the client itself, and nothing was sent.
    EXPECT_EQ(backend.server.requestCount(), 0u);
    // The network comes back: the next request looks again and goes out.
    machine = app::NetworkMonitor::ReachableViaLocal;
    Answer b;
    // No refresh is called in between, so it is the request that makes the client notice the
    // change.
    client.call(call, into(b));
    loop.runUntil([&] { return b.calls > 0; }, 10.0);
    EXPECT_FALSE(ApiClient::offline());
    EXPECT_EQ(ApiClient::networkStatus(), 2);
    EXPECT_FALSE(b.error);
    EXPECT_EQ(backend.server.requestCount(), 1u);
    // The source refers to a local variable and must be removed before that variable goes away.
    app::NetworkMonitor::setMachineSource(nullptr);
}

// The HTTP status and the backend's own code are separate numbers, here 404 and 2001, and the
// error carries both along with the body.
TEST_F(AccountClient, BackendErrorsKeepStatusAndBody) {
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) { return hoxaError(404, 2001, "nope"); });
    Answer a;
    api::settings(apiClient(), kClientId, into(a));
    loop.runUntilIdle();
    ASSERT_TRUE(a.error);
    EXPECT_EQ(httpStatus(*a.error), 404);
    EXPECT_EQ(hoxaErrorCode(*a.error), 2001);
    EXPECT_EQ(hoxaObject(*a.error).stringForKey("message"), "nope");
    EXPECT_FALSE(isRetryable(a.error));
}

TEST_F(AccountClient, GlobalConfigRetriesRetryableFailuresOnly) {
    // The route reads these three through references, so the later cases can change its behaviour
    // without setting it up again.
    int served = 0;
    int failFirst = 4;
    int failStatus = 503;
    backend.route("GET", "/settings/dovk", [&](const RecordedRequest&) {
        // The count is compared before it is raised. With failFirst at 4, requests one to four see
        // 0 to 3 and fail; the fifth sees 4 and is answered, leaving the count at 5.
        if (served++ < failFirst) return hoxaError(failStatus, 9999);
        return json(200, R"({"veltoConfig":{"accountTooYoungLockoutDays":3},"nuvoConfig":{"httpRequestTimeout":30000}})");
    });
    ConfigService& config = ConfigService::shared();
    config.useDefaultConfig();
    EXPECT_EQ(globalRequestTimeout(), 20.0);
    config.refreshGlobalConfig();
    loop.runUntilIdle();
    EXPECT_EQ(served, 5);
    EXPECT_EQ(config.veltoAccountsConfig().intForKey("accountTooYoungLockoutDays"), 3);
    // The config gives milliseconds, the time-out is in seconds: 30000 becomes 30.0. The client
    // that already exists takes it over as well.
    EXPECT_EQ(globalRequestTimeout(), 30.0);
    EXPECT_EQ(apiClient().serializer()->timeout(), 30.0);

    // Five attempts are the limit: with five failures no sixth request follows. A 404 is not
    // retryable, so one request ends it.
    struct Case {
        const char* name;
        int failures;
        int status;
        int requests;
    } cases[] = {{"five failures end it", 5, 503, 5}, {"404 is not retried", 5, 404, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the 3 days loaded above, so that finding 9 afterwards shows that a failed load
        // leaves the defaults in place.
        config.useDefaultConfig();
        served = 0;
        failFirst = c.failures;
        failStatus = c.status;
        EXPECT_TRUE(sdkLogs("Failed to load global config", [&] {
            config.refreshGlobalConfig();
            loop.runUntilIdle();
        }));
        EXPECT_EQ(served, c.requests);
        EXPECT_EQ(config.veltoAccountsConfig().intForKey("accountTooYoungLockoutDays"), 9);
    }
    // A reply without a usable time-out keeps the one in force.
    config.setNuvoConfig(Value::dictionary({{"httpRequestTimeout", "soon"}}));
    EXPECT_EQ(globalRequestTimeout(), 20.0);
}

// Adds the routes for a player's login and the requests that follow it. Despite the name, the
// session under test here is a TrackingSession. The routes read the members when a request
// arrives, so a test may change them at any point before that.
class AccountSession : public AccountClient {
protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand.
        AccountClient::SetUp();
        // The certificate travels in a header. The client id in the reply can be changed by a
        // test, because a login is accepted only if it matches the session's own.
        backend.route("PUT", "/accounts/dovk/p1", [this](const RecordedRequest& r) {
            certificates.push_back(r.header("X-VLT-Player-Certificate"));
            return json(200, R"({"playerId":"p1","clientId":")" + loginClientId + R"(","token":"sess-1"})");
        });
        // Notes the token sent with each "play", which shows both how many were sent and whether
        // they used the token from the login reply.
        backend.route("POST", "/events/dovk/p1/play", [this](const RecordedRequest& r) {
            playTokens.push_back(r.header("X-VLT-Token"));
            return json(200, R"({"_id":"e","points":1})");
        });
        backend.route("GET", "/configs/dovk/p1", [](const RecordedRequest&) { return json(200, R"({"marketingOpt":"in"})"); });
        backend.route("GET", "/settings/dovk", [this](const RecordedRequest&) { return settingsReply; });
    }
    std::string loginClientId = "dovk";
    std::vector<std::string> certificates;
    std::vector<std::string> playTokens;
    xrtest::TestResponse settingsReply = json(200, "{}");
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

TEST_F(AccountSession, CertificateLoginSendsPlayWithTheSessionToken) {
    auto session = TrackingSession::make(host);
    session->login("p1", "cert-abc", "de_DE");
    // One run covers the whole chain: the login, the "play" event and the fetch of the player's
    // config.
    loop.runUntilIdle();
    ASSERT_TRUE(session->isLoggedIn());
    EXPECT_EQ(certificates, std::vector<std::string>{"cert-abc"});
    // The "play" carries the token from the login reply, not the certificate.
    EXPECT_EQ(playTokens, std::vector<std::string>{"sess-1"});
    EXPECT_EQ(host->events, std::vector<std::string>{"login p1"});
    EXPECT_EQ(session->configService().config().stringForKey("marketingOpt"), "in");
    EXPECT_EQ(backend.badSignatures, 0);
    EXPECT_EQ(session->preferredLocale(), "de_DE");
    // The locale's underscore becomes a hyphen in the language list: "de_DE" gives "de-DE".
    EXPECT_EQ(session->preferredLanguages().front(), "de-DE");

    // Back in the foreground: one more "play"; logged out: nothing.
    NotificationCenter::defaultCenter().post(kWillEnterForegroundNotification);
    loop.runUntilIdle();
    EXPECT_EQ(playTokens.size(), 2u);
    session->logout();
    // Logging out puts the player's config back at once, without a run of the loop: "in" becomes
    // "none".
    EXPECT_EQ(session->configService().config().stringForKey("marketingOpt"), "none");
    NotificationCenter::defaultCenter().post(kWillEnterForegroundNotification);
    // The loop runs although nothing is expected; otherwise an unwanted "play" could still be
    // queued and go unnoticed.
    loop.runUntilIdle();
    EXPECT_EQ(playTokens.size(), 2u);
}

TEST_F(AccountSession, ReplyForAnotherClientFailsWithCode2) {
    // Set before the login, since the route puts it into the reply. The request itself succeeds
    // with 200, so only the comparison of the ids can make this login fail.
    loginClientId = "other";
    auto session = TrackingSession::make(host);
    session->login("p1", "cert");
    loop.runUntilIdle();
    EXPECT_FALSE(session->isLoggedIn());
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->lastError.code(), kNuvoLoginTokenUnusable);
    EXPECT_EQ(host->lastError.userInfo().stringForKey("PlayerId"), "p1");
    // The error carries the refused reply itself, so the host can see which client the token was
    // meant for.
    EXPECT_EQ(host->lastError.userInfo()["TokenDataFromHoxa"].stringForKey("clientId"), "other");
    EXPECT_TRUE(playTokens.empty());
}

TEST_F(AccountSession, RefusedTokenReachesTheSessionOnceBeforeTheCompletion) {
    auto session = TrackingSession::make(host);
    session->login("p1", "cert");
    loop.runUntilIdle();
    ASSERT_TRUE(session->isLoggedIn());

    // Both answers are 401, so the backend's code decides: 1010 leaves the session alone, 1005
    // ends it. The order matters, because the second case needs the session that the first one
    // left logged in.
    struct Case {
        int code;
        bool expires;
    } cases[] = {{1010, false}, {1005, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        settingsReply = hoxaError(401, c.code);
        host->events.clear();
        Answer a;
        // Made through the session's client, so that a refusal can reach the session as well as
        // the completion.
        api::settings(apiClient(session), kClientId, [&](const Value& r, const std::optional<Error>& e) {
            // The completion writes into the host's own list, which makes the order of the two
            // comparable.
            host->events.push_back("completion");
            into(a)(r, e);
        });
        loop.runUntilIdle();
        EXPECT_EQ(a.calls, 1);
        if (c.expires) {
            EXPECT_EQ(host->events, (std::vector<std::string>{"expired p1", "completion"}));
            EXPECT_TRUE(host->onMain);
            EXPECT_FALSE(session->isLoggedIn());
            // The session is logged out but still knows which player it belonged to.
            EXPECT_EQ(session->playerId(), "p1");
            EXPECT_EQ(host->lastError.code(), kNuvoBackendRefused);
        } else {
            EXPECT_EQ(host->events, std::vector<std::string>{"completion"});
            EXPECT_TRUE(session->isLoggedIn());
        }
    }
    // While logged out, the same answer reaches only the completion.
    host->events.clear();
    // The route still refuses with 1005, but the session has already ended and does not report it
    // a second time.
    Answer after;
    api::settings(apiClient(session), kClientId, into(after));
    loop.runUntilIdle();
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(after.calls, 1);
}

TEST_F(AccountSession, CertificateExpiredAtLoginIsReportedThenFails) {
    // The same code 1010 that left a running session alone above does count as an expired
    // certificate when it answers the login.
    backend.route("PUT", "/accounts/dovk/p2", [](const RecordedRequest&) { return hoxaError(401, 1010); });
    auto session = TrackingSession::make(host);
    session->login("p2", "old-cert");
    loop.runUntilIdle();
    // Both texts end after the space: the host is given an empty player id, because the login did
    // not go through.
    EXPECT_EQ(host->events, (std::vector<std::string>{"expired ", "failed "}));
    EXPECT_EQ(host->lastError.code(), kNuvoBackendRefused);
}

TEST_F(AccountClient, SettingsTimingOutFourTimesThenAnsweredAreStored) {
    // The first four requests get no answer until the test ends; the fifth is answered. The
    // server's threads outlive this body, so what they share is held by them too.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<int> served{0};
    };
    // The route's handler holds a copy of this pointer, which keeps the gate alive for requests
    // still waiting in it.
    auto gate = std::make_shared<Gate>();
    backend.route("GET", "/settings/dovk", [gate](const RecordedRequest&) {
        // The counter is atomic because several held requests can be in the handler at the same
        // time.
        if (gate->served++ < 4) {
            std::unique_lock lock(gate->mutex);
            // The condition is checked again after each wake-up, so neither a stray one nor an
            // early release causes trouble. The limit is in real seconds, unlike the loop's clock,
            // and keeps the handler from waiting forever if the test stops early.
            gate->released.wait_for(lock, std::chrono::seconds(20), [&] { return gate->release; });
        }
        return json(200, R"({"veltoConfig":{"accountTooYoungLockoutDays":4}})");
    });
    ConfigService& config = ConfigService::shared();
    config.useDefaultConfig();
    backend.client().setCountsAsPending(false);
    config.refreshGlobalConfig();
    // Each round first waits until that many requests have arrived in all, then moves the clock by
    // the default time-out of 20 seconds. The open request fails, and the config service sends the
    // next one. After four rounds the fifth request is on its way.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(backend.server.waitForRequests(static_cast<std::size_t>(attempt)));
        // The retry that this time-out starts is the answered one: the loop waits for it.
        if (attempt == 4) backend.client().setCountsAsPending(true);
        loop.advance(20.0);
    }
    loop.runUntilIdle();
    {
        // Changed under the lock, so that a handler between its check and its sleep cannot miss
        // the wake-up.
        std::lock_guard lock(gate->mutex);
        gate->release = true;
    }
    gate->released.notify_all();
    EXPECT_EQ(gate->served, 5);
    EXPECT_EQ(config.veltoAccountsConfig().intForKey("accountTooYoungLockoutDays"), 4);
}

TEST_F(AccountClient, RequestsNameTheAppVersionAndTheVendorId) {
    backend.route("GET", "/settings/dovk", [](const RecordedRequest&) { return json(200, "{}"); });
    Value options = Value::dictionary({{"ClientId", kClientId},
                                       {"ClientMobileKey", kMobileKey},
                                       {"HoxaUrl", backend.server.url("")},
                                       {"AppVersion", "1.4.2"},
                                       {"VendorIdentifier", "6F1C-VENDOR"}});
    auto settings = account::Settings::fromOptions(options);
    ASSERT_TRUE(settings);
    // The headers are built from the current settings, so these must be in place before the
    // request is made.
    account::setCurrentSettings(std::make_shared<const account::Settings>(*settings));
    Answer a;
    api::settings(apiClient(), kClientId, into(a));
    loop.runUntilIdle();
    ASSERT_FALSE(a.error) << a.error->text();
    auto requests = backend.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The leading space makes sure that the version stands as a part of its own and not at the end
    // of another word.
    EXPECT_NE(requests[0].header("User-Agent").find(" appVersion/1.4.2"), std::string::npos) << requests[0].header("User-Agent");
    EXPECT_NE(requests[0].header("X-VLT-Device").find("iosIfv/6F1C-VENDOR"), std::string::npos)
        << requests[0].header("X-VLT-Device");
}

TEST_F(AccountClient, ASessionsSupportLinkEventsAndAnalytics) {
    backend.route("PUT", "/accounts/dovk/p1",
                  [](const RecordedRequest&) { return json(200, R"({"playerId":"p1","clientId":"dovk","token":"t"})"); });
    backend.route("GET", "/support/dovk/p1", [](const RecordedRequest&) { return json(200, R"({"url":"https://help.invalid/p1"})"); });
    backend.route("POST", "/events/dovk/p1/daily", [](const RecordedRequest&) { return hoxaError(404, 2001, "no such event"); });
    // Made without a host, so the outcome of the login can be read only from the session itself.
    auto session = TrackingSession::make();
    session->login("p1", "cert");
    loop.runUntilIdle();
    ASSERT_TRUE(session->isLoggedIn());

    Value link;
    std::optional<Error> linkError;
    session->supportService().getLink([&](const Value& reply, const std::optional<Error>& error) {
        link = reply;
        linkError = error;
    });
    loop.runUntilIdle();
    EXPECT_FALSE(linkError);
    EXPECT_EQ(link.stringForKey("url"), "https://help.invalid/p1");

    // A refused event reaches the handler as the backend's error, and the log names it.
    std::optional<Error> eventError;
    // Starts with a text, so that finding nil afterwards proves the handler ran and passed an
    // empty reply.
    Value event = Value("unset");
    // The loop runs inside the block, because the line has to be written while the log is being
    // watched.
    EXPECT_TRUE(sdkLogs("Failed to register event 'daily'.", [&] {
        session->eventsService().registerEvent("daily", [&](const Value& reply, const std::optional<Error>& error) {
            event = reply;
            eventError = error;
        });
        loop.runUntilIdle();
    }));
    ASSERT_TRUE(eventError);
    EXPECT_EQ(hoxaErrorCode(*eventError), 2001);
    EXPECT_TRUE(event.isNil());

    // Analytics only write to the log, with the parts given.
    EXPECT_EQ(AnalyticsService::eventDescription("Velto Login", "Fail", std::nullopt, 3),
              R"({category = "Velto Login"; action = "Fail"; value = 3})");
    EXPECT_TRUE(sdkLogs(R"(Analytics event: {category = "Create Account"; action = "Email Focus"; label = "x"})",
                        [] { AnalyticsService::sendEvent("Create Account", "Email Focus", std::string("x")); }));
    EXPECT_TRUE(sdkLogs("Analytics screen: Log In", [] { AnalyticsService::sendScreenView("Log In"); }));
    // Nothing while the log is off.
    std::vector<std::string> lines;
    // The sink is in place, so an empty list means that no line was written at all, not that
    // nobody listened.
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    AnalyticsService::sendScreenView("Log In");
    // The sink refers to a local list and must be removed before the test returns.
    setLogSink({});
    EXPECT_TRUE(lines.empty());
    session->logout();
    // Lets whatever the logout started finish while the backend still exists.
    loop.runUntilIdle();
}

}  // namespace test_client_sessions
