// The fake game server's leaf is signed by its own authority: ordinary
// requests trust it through the CA-file setting only, pinned ones by their pin only.

#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tools/fakeserver/FakeGameServer.h"

using namespace net;

namespace {

class FakeServerTrustTest : public ::testing::Test {
protected:
    void TearDown() override { HttpClient::setTrustedCAFile(""); }

    Result fetch(Request r) {
        HttpClient client;
        std::optional<Result> out;
        client.send(std::move(r), [&](const Result& result) { out = result; });
        loop.runUntilIdle();
        return out.value_or(Result{});
    }
    Request action() {
        Request r;
        r.method = "POST";
        r.url = server.baseUrl() + "/responder_ios.php";
        r.setBody("action=ping");
        return r;
    }

    TestRunLoop loop;
    TemporaryPaths paths;
    xrtest::FakeGameServer server;
};

TEST_F(FakeServerTrustTest, OrdinaryTrustAcceptsTheAuthoritySignedLeafOnlyWithTheCAFile) {
    EXPECT_EQ(fetch(action()).code(), ErrorCode::SecureConnectionFailed);

    const std::string ca = paths.root() + "/ca.pem";
    ASSERT_TRUE(server.writeAuthorityFile(ca));
    HttpClient::setTrustedCAFile(ca);
    Result trusted = fetch(action());
    ASSERT_TRUE(trusted.ok()) << trusted.error->text();
    EXPECT_EQ(trusted.response.text(), R"({"action":"ping","results":[],"results_common":[]})");
}

TEST_F(FakeServerTrustTest, APinnedRequestFailsOnAWrongPinEvenWithTheCAFile) {
    const std::string ca = paths.root() + "/ca.pem";
    ASSERT_TRUE(server.writeAuthorityFile(ca));
    HttpClient::setTrustedCAFile(ca);
    Request wrong = action();
    wrong.pinnedCertificateDigests = {Bytes(20, 0xab)};
    EXPECT_EQ(fetch(wrong).code(), ErrorCode::CertificateNotPinned);

    Request right = action();
    right.pinnedCertificateDigests = {server.certificateSha1()};
    EXPECT_TRUE(fetch(right).ok());
}

// A moment a scripted reply names ("{now}") stands where the clock the
// test hands the server stands: the client's own, not the system's.
TEST_F(FakeServerTrustTest, NowInAReplyIsTheTimeOfTheClockTheServerIsHanded) {
    const std::string ca = paths.root() + "/ca.pem";
    ASSERT_TRUE(server.writeAuthorityFile(ca));
    HttpClient::setTrustedCAFile(ca);
    server.script("ping", {R"({"action":"ping","results":{"ping":{"at":"{now}"}}})"});
    server.setNow([] { return secondsSince1970() + 30; });
    Result reply = fetch(action());
    ASSERT_TRUE(reply.ok()) << reply.error->text();
    EXPECT_EQ(reply.response.text(), R"({"action":"ping","results":{"ping":{"at":1704067230}}})");
}

}  // namespace
