/*
 * Runs HTTPS exchanges against a local test server to check which requests the trusted CA file
 * affects. The fixture writes the server's certificate to a temporary PEM file; a test points the
 * static HttpClient setting at it, sends a request and drives the run loop until the callback has
 * stored a result. The setting belongs to the class and not to a client, so the teardown clears it
 * before the next test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tools/fakeserver/TestHttpsServer.h"

using namespace net;

namespace {

// The CA-file setting: anchors trusted beside the system's for ordinary
// requests, never consulted by pinned ones.
class TrustedCATest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("GET", "/a", [](const xrtest::RecordedRequest&) {
            return xrtest::TestResponse{200, "A", "text/plain", {}};
        });
        anchor = paths.root() + "/anchor.pem";
        std::ofstream(anchor) << server.certificate().pem();
    }
    void TearDown() override { HttpClient::setTrustedCAFile(""); }

    // The callback fills a local by reference while runUntilIdle runs, so client and result must
    // both live until the loop is idle. If no callback came, a default Result is returned instead
    // of reading an empty optional.
    Result fetch(Request r) {
        // A client per exchange: every request makes its own handshake.
        HttpClient client;
        std::optional<Result> out;
        client.send(std::move(r), [&](const Result& result) { out = result; });
        loop.runUntilIdle();
        return out.value_or(Result{});
    }
    Request get() {
        Request r;
        r.url = server.url("/a");
        return r;
    }

    TestRunLoop loop;
    TemporaryPaths paths;
    xrtest::TestHttpsServer server;
    std::string anchor;
};

TEST_F(TrustedCATest, OrdinaryRequestsTrustTheAnchorsOfTheSetting) {
    // With the setting empty the server's certificate has no anchor, which shows that the success
    // below comes from the file.
    EXPECT_EQ(fetch(get()).code(), ErrorCode::SecureConnectionFailed);

    HttpClient::setTrustedCAFile(anchor);
    Result trusted = fetch(get());
    ASSERT_TRUE(trusted.ok()) << trusted.error->text();
    EXPECT_EQ(trusted.response.text(), "A");

    // A path without a file adds no anchor, and the one set before does not linger.
    HttpClient::setTrustedCAFile(paths.root() + "/missing.pem");
    EXPECT_EQ(fetch(get()).code(), ErrorCode::SecureConnectionFailed);
}

TEST_F(TrustedCATest, EachNewConnectionTrustsTheFilesCurrentText) {
    HttpClient::setTrustedCAFile(anchor);
    ASSERT_TRUE(fetch(get()).ok());
    // The same file now names another certificate: the server's is no longer trusted.
    std::ofstream(anchor, std::ios::trunc) << xrtest::TestCertificate::generate().pem();
    EXPECT_EQ(fetch(get()).code(), ErrorCode::SecureConnectionFailed);
    std::ofstream(anchor, std::ios::trunc) << server.certificate().pem();
    EXPECT_TRUE(fetch(get()).ok());
}

TEST_F(TrustedCATest, OneClientsNewConnectionsTrustTheFilesNewText) {
    xrtest::TestHttpsServer other;
    other.route("GET", "/a", [](const xrtest::RecordedRequest&) {
        return xrtest::TestResponse{200, "B", "text/plain", {}};
    });
    HttpClient client;  // gone before the servers
    auto fetchWith = [&](const std::string& url) {
        Request r;
        r.url = url;
        std::optional<Result> out;
        client.send(std::move(r), [&](const Result& result) { out = result; });
        loop.runUntilIdle();
        return out.value_or(Result{});
    };
    HttpClient::setTrustedCAFile(anchor);
    ASSERT_TRUE(fetchWith(server.url("/a")).ok());
    // Same client and same path, but the text now anchors the other server. Success needs the
    // client to take the new text instead of what it used for its first connection.
    std::ofstream(anchor, std::ios::trunc) << other.certificate().pem();
    Result second = fetchWith(other.url("/a"));
    ASSERT_TRUE(second.ok()) << second.error->text();
    EXPECT_EQ(second.response.text(), "B");
}

TEST_F(TrustedCATest, PinnedRequestsIgnoreTheAnchors) {
    HttpClient::setTrustedCAFile(anchor);
    Request wrong = get();
    // 32 bytes is the length of a SHA-256 digest, so the pin is well formed but wrong. The CA file
    // would accept this server, yet the request must still fail.
    wrong.pinnedCertificateDigests = {Bytes(32, 0xab)};
    EXPECT_EQ(fetch(wrong).code(), ErrorCode::CertificateNotPinned);

    Request right = get();
    right.pinnedCertificateDigests = {server.certificate().sha256()};
    EXPECT_TRUE(fetch(right).ok());
}

}  // namespace
