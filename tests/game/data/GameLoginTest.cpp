// The game factory's login against the fake game server.

#include "DataTestSupport.h"
#include "FakeGameServer.h"
#include "game/data/XRServerDataFactory.h"

namespace GameLoginTest {

using namespace datatest;
using xrtest::FakeGameServer;

namespace {

// One object takes both roles, so results land in the recording base's lists while logout calls
// arrive through the owner interface.
class Owner : public RecordingDelegate, public KTDataFactoryOwnerProtocol {
public:
    int logouts = 0;
    void dataFactoryLoginFailedWithError(const Error&) override {}
    // Repeated calls are counted as they come, so a logout announced by two routes shows up as 2.
    void dataFactoryLogoutComplete() override { ++logouts; }
    void dataFactoryMustUpdateUrl(const std::string&, const Value&) override {}
};

class GameLoginTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        configureClient(server, kVersion, "EOF-2", "test salt ");
        factory = make<XRServerDataFactory>();
        factory->setJsonClass(XRJsonResponder::shared());
        owner = std::make_shared<Owner>();
        factory->assignDelegate(owner);
        factory->assignDataFactoryOwner(owner);
    }
    void TearDown() override {
        // EXPECT, unlike ASSERT, does not return on failure, so the base teardown still runs when
        // the server has noted problems.
        EXPECT_TRUE(server.problems().empty()) << ::testing::PrintToString(server.problems());
        DataTest::TearDown();
    }

    // Members are destroyed in reverse order, so the server outlives the fixture's own pointers to
    // the factory and the owner.
    FakeGameServer server;
    std::shared_ptr<XRServerDataFactory> factory;
    std::shared_ptr<Owner> owner;
};

}  // namespace

TEST_F(GameLoginTest, TheLoginReplyReachesTheOwnerInItsForms) {
    server.setReply("login", R"({"action":"login","results":{"login":{"akamai_server_url":"https://g.test/"}},
        "results_common":[
          {"action":"is_registered","is_registered":{"registered":false,"name_max":16,"start_heroes":[1,2]}},
          {"action":"get_audio_settings","get_audio_settings":{"data":{"sfx":1}}},
          {"action":"setLang","lang":"fr","strings":1}]})");
    factory->loginToIos();
    loop.runUntilIdle();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, "login");
    EXPECT_GE(std::stoi(requests[0].field("cnt_requests")), 1);
    ASSERT_EQ(owner->received.size(), 1u);
    const Value got = owner->received[0];
    // Results are filed under their action plus ":0". The login entry loses its wrapper,
    // is_registered has "registered" renamed to "isRegistered", and get_audio_settings is stripped
    // down to its "data". The setLang entry has no object named after its action, so it arrives
    // whole.
    EXPECT_EQ(got["login:0"], parseJson(R"({"akamai_server_url":"https://g.test/"})"));
    EXPECT_EQ(got["is_registered:0"], parseJson(R"({"isRegistered":false,"name_max":16,"start_heroes":[1,2]})"));
    EXPECT_EQ(got["get_audio_settings:0"], parseJson(R"({"sfx":1})"));
    EXPECT_EQ(got["setLang:0"], parseJson(R"({"action":"setLang","lang":"fr","strings":1})"));
    EXPECT_TRUE(owner->errors.empty());

    // The counters started again after the login.
    factory->submitUserActionWithParams(Value("XRHomeLayer"), Value());
    loop.runUntilIdle();
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A request counts itself, so the first one after the reset sends 1, not 0.
    EXPECT_EQ(requests[1].field("cnt_requests"), "1");

    // After a login, a logout is heard through the login state and directly.
    factory->logout();
    EXPECT_EQ(owner->logouts, 2);
}

// Each request tells the server how many requests and time-outs there were
// since the last login: both start again with a login.
TEST_F(GameLoginTest, TheCountsSentWithEachRequestStartAgainAtALogin) {
    // Off only around the stalled request, and on again before the next one is submitted.
    KTJsonResponder2::setRequestsCountAsPendingWork(false);
    server.setMode(xrtest::ServerMode::Stall);
    factory->submitUserActionWithParams(Value("quiet"), Value());
    // The request must have reached the server before the clock moves, or there would be nothing
    // there to time out.
    ASSERT_TRUE(server.waitForRequests(1));
    loop.advance(15.1);
    server.releaseStalled();
    server.setMode(xrtest::ServerMode::Normal);
    KTJsonResponder2::setRequestsCountAsPendingWork(true);
    factory->submitUserActionWithParams(Value("quiet"), Value());
    loop.runUntilIdle();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].field("cnt_timeouts"), "1");
    // The timed-out request still counts: one stalled plus the current one makes 2.
    EXPECT_EQ(requests[1].field("cnt_requests"), "2");

    server.setReply("login", R"({"action":"login","results":{"login":{}}})");
    factory->loginToIos();
    loop.runUntilIdle();
    factory->submitUserActionWithParams(Value("XRHomeLayer"), Value());
    loop.runUntilIdle();
    requests = server.requests();
    // The four are the stalled request, the one after it, the login and the last action. Without
    // the reset at the login, the last would report one time-out and four requests.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].field("cnt_timeouts"), "0");
    EXPECT_EQ(requests[3].field("cnt_requests"), "1");
}

}  // namespace GameLoginTest
