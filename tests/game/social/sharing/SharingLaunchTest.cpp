// Sharing in the launched client: an opened "fb…" URL travels through the
// application delegate and the social-network wrapper to the game server, and
// the launch loads the local social network's settings file.

#include <fstream>

#include "game/social/sharing/wrappers/KTFacebook2.h"
#include "platform/foundation/Url.h"
#include "platform/services/SocialNetwork.h"
#include "tests/game/shell/ShellFixture.h"

namespace {

constexpr const char* kRequest = R"({"data": "{\"ktUserId\":\"k1\",\"ktUserName\":\"Kay\"}",
    "from": {"id": "5", "name": "Fen"}, "to": {"id": "7", "name": "Rook"}})";

// What the game server hears of that request.
Value heard() {
    return Value::dictionary({{"senderKTUserId", "k1"},
                              {"senderKTUserName", "Kay"},
                              {"senderFBUserId", "5"},
                              {"senderFBUserName", "Fen"},
                              {"receiverFBUserId", "7"},
                              {"receiverFBUserName", "Rook"}});
}

class SharingLaunchTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        KTFacebookService::setFacebook(std::make_shared<KTFacebook2>());
    }
    void TearDown() override {
        svc::SocialNetwork::setCurrent(nullptr);
        ShellTest::TearDown();
    }

    // Opens the notification link as the system would, and runs the loop
    // until the game server heard something (or the link went nowhere).
    void openNotificationLink() {
        const std::string target = "https://game.test/?request_ids=111%2C222&ref=notif";
        ASSERT_TRUE(app::testing::deliverOpenURL("fb123://authorize?target_url=" + Url::encodeQueryComponent(target),
                                                 "social.app"));
        loop.runUntil([&] { return !transport->sent.empty(); }, 5.0);
    }
};

}  // namespace

TEST_F(SharingLaunchTest, ANotificationLinkReachesTheGameServer) {
    auto network = std::make_shared<svc::LocalSocialNetwork>();
    network->setReply("111", parseJson(kRequest));
    svc::SocialNetwork::setCurrent(network);
    launch();  // without a settings file the network stays as it was
    openNotificationLink();
    ASSERT_EQ(sentActions(), std::vector<std::string>{"facebook_launched_from_deep_link"});
    EXPECT_EQ(transport->sent[0].second, heard());
    ASSERT_EQ(network->graphCalls().size(), 1u);
    EXPECT_EQ(network->graphCalls()[0].path, "111");
}

TEST_F(SharingLaunchTest, TheLaunchLoadsTheSocialNetworksSettingsFile) {
    const std::string path = paths.root() + "/social.json";
    std::ofstream(path) << R"({"player": {"id": "9", "name": "Ivy"}, "requests": {"111": )" << kRequest << "}}";
    XRDataSettings::setOverride(XRDataSettings::kSocialNetworkSettingsFile, Value(path));
    launch();
    openNotificationLink();
    ASSERT_EQ(sentActions(), std::vector<std::string>{"facebook_launched_from_deep_link"});
    EXPECT_EQ(transport->sent[0].second, heard());
}
