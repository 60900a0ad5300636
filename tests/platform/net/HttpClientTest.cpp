/*
 * Sends requests through the HTTP client to a local HTTPS server and checks both the answer and
 * what the server saw. Most tests build a request, pin it to the server's certificate and pass it
 * to fetch, which runs the main loop until the answer is delivered. The certificate is
 * self-signed, so a request without a pin does not get through to a route. Tests about pending
 * requests put the server in its stalling mode and wait until it has the request before they
 * cancel it or let time pass.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tools/fakeserver/TestHttpsServer.h"

using namespace net;

namespace net {
// Has to be in the namespace of ErrorCode, where GoogleTest finds it by argument-dependent lookup;
// a failed comparison then prints the code's number.
void PrintTo(ErrorCode code, std::ostream* os) { *os << static_cast<int>(code); }
}  // namespace net
using xrtest::RecordedRequest;
using xrtest::ServerMode;
using xrtest::TestCertificate;
using xrtest::TestHttpsServer;
using xrtest::TestResponse;

namespace {

// Puts the request into the answer, so one comparison checks method, target and body: a GET
// without a body gives "GET /echo " with a space at the end. One request header comes back as a
// response header, which tests both directions.
TestResponse echo(const RecordedRequest& r) {
    TestResponse out;
    out.body = r.method + " " + r.target + " " + r.body;
    out.contentType = "text/plain";
    out.headers = {{"X-Seen-Signature", r.header("Tinaph")}};
    return out;
}

// The location may be a path or a full address; the redirect tests use both.
TestResponse redirectTo(std::string location, int status) {
    TestResponse out;
    out.status = status;
    out.headers = {{"Location", std::move(location)}};
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("GET", "/echo", echo);
        // Both methods are needed, because a POST can arrive here as a GET after a redirect.
        server.route("POST", "/echo", echo);
    }

    Request post(const std::string& path, std::string body = "a=1&b=2") {
        Request r;
        r.method = "POST";
        r.url = server.url(path);
        r.setBody(body);
        return r;
    }

    // A request passes when the server's certificate matches any one of the pins, given as SHA-1
    // or SHA-256 digests.
    Request pinned(Request r, std::vector<Bytes> pins) {
        r.pinnedCertificateDigests = std::move(pins);
        return r;
    }

    // Sends and runs the main loop until the answer has been delivered.
    Result fetch(Request r) {
        std::optional<Result> out;
        client.send(std::move(r), [&](const Result& result) {
            EXPECT_TRUE(RunLoop::isMainThread());
            out = result;
        });
        // The pending request counts as work of the loop, so this does not return before the
        // answer. That also keeps the captured local valid for the callback.
        loop.runUntilIdle();
        EXPECT_TRUE(out.has_value()) << "no answer delivered";
        // Falls back to an empty result, so a missing answer fails the test without reading an
        // empty optional.
        return out.value_or(Result{});
    }

    // Declared first and so destroyed last: the client goes first, then the server, while the loop
    // still exists.
    TestRunLoop loop;
    TestHttpsServer server;
    HttpClient client;
};

}  // namespace

TEST_F(HttpClientTest, PostsAndDeliversOnTheMainLoop) {
    Request r = post("/echo?x=1", "action=login&name=a%26b");
    r.headers = {{"Tinaph", "0123abcd"}, {"Accept-Language", "en"}};
    r.pinnedCertificateDigests = {server.certificate().sha1()};
    Result result = fetch(r);
    ASSERT_TRUE(result.ok()) << result.error->text();
    EXPECT_EQ(result.response.status, 200);
    // The body arrives byte for byte, with %26 neither decoded nor encoded again.
    EXPECT_EQ(result.response.text(), "POST /echo?x=1 action=login&name=a%26b");
    // Header names are looked up without regard to case; the server sent X-Seen-Signature.
    EXPECT_EQ(result.response.header("x-seen-signature"), "0123abcd");
    EXPECT_EQ(loop.loop().inFlightCount(), 0);
    EXPECT_EQ(client.inFlight(), 0u);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Accept-Language"), "en");
    // Arrives although the test replaced the whole header list after the body was set.
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // With "Expect: 100-continue" a client may hold back the body until the server agrees, which
    // costs a round trip.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
}

TEST_F(HttpClientTest, PinnedLeafIsTheWholeCheck) {
    const TestCertificate other = TestCertificate::generate();
    const Bytes good1 = server.certificate().sha1();
    const Bytes good256 = server.certificate().sha256();
    struct Case {
        const char* name;
        std::vector<Bytes> pins;
        bool accepted;
    } cases[] = {
        {"sha1 pin", {good1}, true},
        {"sha256 pin", {good256}, true},
        {"second of several pins", {other.sha1(), good1}, true},
        {"other certificate", {other.sha1(), other.sha256()}, false},
        {"truncated pin", {Bytes(good1.begin(), good1.begin() + 19)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the accepted ones raise the count.
        std::size_t before = server.requestCount();
        Result result = fetch(pinned(post("/echo"), c.pins));
        EXPECT_EQ(result.ok(), c.accepted);
        if (!c.accepted) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->domain(), kErrorDomain);
            EXPECT_EQ(result.code(), ErrorCode::CertificateNotPinned);
            // Refused during the handshake: the server never read a request.
            EXPECT_EQ(server.requestCount(), before);
        }
    }
    // Without a pin the ordinary verification applies, which a self-signed certificate fails.
    Result unpinned = fetch(post("/echo"));
    EXPECT_EQ(unpinned.code(), ErrorCode::SecureConnectionFailed);
    // A pin on a plain HTTP address protects nothing and is refused before connecting.
    Request plain = pinned(post("/echo"), {good1});
    plain.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
    EXPECT_EQ(fetch(plain).code(), ErrorCode::SecureConnectionFailed);
}

TEST_F(HttpClientTest, EveryPinnedRequestChecksAFreshHandshake) {
    const Bytes pin = server.certificate().sha1();
    ASSERT_TRUE(fetch(pinned(post("/echo"), {pin})).ok());
    ASSERT_TRUE(fetch(pinned(post("/echo"), {pin})).ok());
    // Two requests, two handshakes: a pinned request does not reuse the connection of the one
    // before, on which no certificate would be checked.
    EXPECT_EQ(server.handshakeCount(), 2u);

    // A wrong pin right after a good exchange must not ride on its connection or session.
    Result wrong = fetch(pinned(post("/echo"), {TestCertificate::generate().sha1()}));
    EXPECT_EQ(wrong.code(), ErrorCode::CertificateNotPinned);

    // The server starts presenting another certificate: the old pin now fails.
    server.useCertificate(TestCertificate::generate());
    // Counts the two good requests so far; the refused one must not add to it.
    std::size_t before = server.requestCount();
    EXPECT_EQ(fetch(pinned(post("/echo"), {pin})).code(), ErrorCode::CertificateNotPinned);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(HttpClientTest, RedirectsKeepHttpsThePinAndTheBodyAtHome) {
    const Bytes pin = server.certificate().sha1();
    TestHttpsServer elsewhere;  // another certificate, reached as "localhost"
    elsewhere.route("POST", "/echo", echo);
    elsewhere.route("GET", "/echo", echo);
    const std::string home = server.url("/echo");
    // Another host name and another port than home, so a redirect here leaves the first server.
    const std::string away = "https://localhost:" + std::to_string(elsewhere.port()) + "/echo";
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";

    struct Case {
        const char* name;
        int status;
        std::string location;
        std::vector<Bytes> pins;
        std::optional<ErrorCode> error;
        std::string body;  // the echo when it succeeds
    } cases[] = {
        {"302 after POST continues as GET", 302, "/echo", {pin}, std::nullopt, "GET /echo "},
        {"303 continues as GET", 303, home, {pin}, std::nullopt, "GET /echo "},
        {"307 repeats POST and body at home", 307, "/echo", {pin}, std::nullopt, "POST /echo a=1&b=2"},
        {"307 would resend the body elsewhere", 307, away, {pin}, ErrorCode::RedirectRefused, ""},
        {"to plain HTTP", 302, plain, {pin}, ErrorCode::InsecureRedirect, ""},
        {"pin holds on the next host", 302, away, {pin}, ErrorCode::CertificateNotPinned, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the route of the previous case. The handler refers to the loop's case, which is
        // fine as fetch returns before the next one starts.
        server.route("POST", "/moved", [&](const RecordedRequest&) { return redirectTo(c.location, c.status); });
        std::size_t awayBefore = elsewhere.requestCount();
        Result result = fetch(pinned(post("/moved"), c.pins));
        if (c.error) {
            EXPECT_EQ(result.code(), *c.error);
            // Holds for the pin failure too: that redirect is followed as far as the handshake,
            // and no request is sent.
            EXPECT_EQ(elsewhere.requestCount(), awayBefore);
        } else {
            ASSERT_TRUE(result.ok()) << result.error->text();
            EXPECT_EQ(result.response.text(), c.body);
            // The result carries the address reached last, with a relative "/echo" resolved to the
            // full one.
            EXPECT_EQ(result.response.url, home);
        }
    }
    // A 302 elsewhere drops the body, so an unpinned client may follow it (the other
    // certificate is then pinned instead).
    server.route("POST", "/moved", [&](const RecordedRequest&) { return redirectTo(away, 302); });
    // Both pins are needed: the first matches the server that redirects, the second the one it
    // leads to.
    Result followed = fetch(pinned(post("/moved"), {pin, elsewhere.certificate().sha1()}));
    ASSERT_TRUE(followed.ok()) << followed.error->text();
    EXPECT_EQ(followed.response.text(), "GET /echo ");

    server.route("GET", "/loop", [](const RecordedRequest&) { return redirectTo("/loop", 302); });
    Request looping = pinned(post("/loop"), {pin});
    // The helper builds a POST with a body, but this route is declared for GET only.
    looping.method = "GET";
    looping.body.clear();
    // The route leads back to itself, so only this limit ends the chain.
    looping.maxRedirects = 3;
    EXPECT_EQ(fetch(looping).code(), ErrorCode::TooManyRedirects);
}

TEST_F(HttpClientTest, CancelledRequestNeverAnswers) {
    server.setMode(ServerMode::Stall);
    bool answered = false;
    RequestId id = client.send(pinned(post("/echo"), {server.certificate().sha1()}),
                               [&](const Result&) { answered = true; });
    // Cancelling waits for the server to have the request, so that it is truly under way and not
    // merely queued.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(loop.loop().inFlightCount(), 1);
    client.cancel(id);
    loop.runUntilIdle();  // returns once the dropped request released the loop
    // Comes after the loop went idle, which shows that the cancel ended the request and not a late
    // answer.
    server.releaseStalled();
    EXPECT_FALSE(answered);
    EXPECT_EQ(client.inFlight(), 0u);
    EXPECT_EQ(loop.loop().inFlightCount(), 0);
    client.cancel(id);  // a finished id is ignored
}

TEST_F(HttpClientTest, UncountedRequestLetsVirtualTimePassWhileTheServerStalls) {
    server.setMode(ServerMode::Stall);
    bool answered = false;
    // The false keeps this request out of the loop's count, so the loop's clock can move on while
    // the request is pending.
    RequestId id = client.send(pinned(post("/echo"), {server.certificate().sha1()}),
                               [&](const Result&) { answered = true; }, Destination::mainRunLoop(false));
    ASSERT_TRUE(server.waitForRequests(1));
    bool timedOut = false;
    loop.loop().after(15.0, [&] {
        timedOut = true;
        client.cancel(id);
    });
    // The 15 seconds are virtual: the timer fires within this call and cancels the request, with
    // no real waiting.
    loop.advance(15.0);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(answered);
}

TEST_F(HttpClientTest, AnswersGoToTheNamedDestination) {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::function<void()>> calls;
    Destination queue;
    queue.post = [&](std::function<void()> call) {
        // The answer may be handed over from another thread while the test waits, so the list is
        // guarded.
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        ready.notify_all();
    };
    std::optional<Result> out;
    client.send(pinned(post("/echo"), {server.certificate().sha1()}), [&](const Result& r) { out = r; }, queue);
    EXPECT_EQ(loop.loop().inFlightCount(), 0);  // not the main loop's work
    {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting, so an answer that came earlier is not missed.
        // The 10 seconds are real time and only keep a failing test from hanging.
        ASSERT_TRUE(ready.wait_for(lock, std::chrono::seconds(10), [&] { return !calls.empty(); }));
    }
    // The callback runs wherever the destination runs it, here on a thread of the test's own.
    // Joining it makes the result safe to read afterwards.
    std::thread worker([&] { calls.front()(); });
    worker.join();
    ASSERT_TRUE(out && out->ok());
    EXPECT_EQ(out->response.text(), "POST /echo a=1&b=2");
}

TEST_F(HttpClientTest, TransportFailures) {
    const Bytes pin = server.certificate().sha1();
    server.route("GET", "/big", [](const RecordedRequest&) {
        TestResponse r;
        r.body = std::string(4096, 'x');
        return r;
    });
    Request big = pinned(post("/big"), {pin});
    big.method = "GET";
    // A quarter of the 4096 bytes the route sends.
    big.maxResponseBytes = 1024;
    EXPECT_EQ(fetch(big).code(), ErrorCode::ResponseTooLarge);

    // The layer's own (optional, wall-clock) limit reports the usual time-out code.
    server.setMode(ServerMode::Stall);
    Request slow = pinned(post("/echo"), {pin});
    // Real seconds, unlike the loop's virtual ones, so it is kept short.
    slow.timeout = 0.05;
    Result timedOut = fetch(slow);
    EXPECT_EQ(timedOut.code(), ErrorCode::TimedOut);
    EXPECT_EQ(timedOut.error->code(), -1001);
    server.releaseStalled();

    // Read before the stop and used to build the address by hand, which then names a port where
    // the server no longer listens.
    int port = server.port();
    server.stop();
    Request refused = pinned(post("/echo"), {pin});
    refused.url = "https://127.0.0.1:" + std::to_string(port) + "/echo";
    EXPECT_EQ(fetch(refused).code(), ErrorCode::CannotConnectToHost);

    Request malformed;
    malformed.url = "not a url";
    EXPECT_FALSE(fetch(malformed).ok());

    Request injected = post("/echo");
    injected.headers = {{"Accept-Language", "en\r\nX-Injected: 1"}};
    // The line break would add a second header. The server is stopped by now, so an attempt to
    // connect would give CannotConnectToHost; BadUrl shows that the request is refused before
    // that.
    EXPECT_EQ(fetch(injected).code(), ErrorCode::BadUrl);
}

TEST_F(HttpClientTest, ServerModesShapeTheReply) {
    const Bytes pin = server.certificate().sha1();
    struct Case {
        ServerMode mode;
        std::string body;
    } cases[] = {
        {ServerMode::EmptyBody, ""},
        {ServerMode::UnreadableBody, "<html>Service unavailable</html>"},
        {ServerMode::UndecodableBody, std::string("\xff\xfe\xc3(\x80", 5)},
    };
    for (const auto& c : cases) {
        // These modes override the declared route: "/echo" is asked for, but the mode's body comes
        // back.
        server.setMode(c.mode);
        Result result = fetch(pinned(post("/echo"), {pin}));
        // A body that makes no sense is still a success at this level; the bytes are passed on
        // unchanged, even when they are not valid UTF-8.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response.status, 200);
        EXPECT_EQ(result.response.text(), c.body);
    }
    // A delayed answer is still the route's answer.
    server.setMode(ServerMode::Delay);
    server.setDelay(std::chrono::milliseconds(5));
    EXPECT_EQ(fetch(pinned(post("/echo"), {pin})).response.text(), "POST /echo a=1&b=2");
    // A route nobody declared.
    server.setMode(ServerMode::Normal);
    // An error status from the server is an answer with that status, not a transport failure.
    EXPECT_EQ(fetch(pinned(post("/nowhere"), {pin})).response.status, 404);
}
