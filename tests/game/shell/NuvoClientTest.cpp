// The account bridge: the relay switch, the server actions it submits and the
// SDK calls the server's answers cause.

#include "ShellFixture.h"

using namespace shelltest;

namespace {

class Submitted : public KTDataFactoryProtocol {
public:
    std::vector<std::pair<std::string, Value>> actions;
    void submitUserActionWithParams(const Value& identifier, const Value& params) override {
        actions.emplace_back(identifier.stringValue(), params);
    }
    void getInformationForIdentifierWithParams(const Value&, const Value&) override {}
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate>) override {}
    void clearDelegate(const KTDataFactoryDelegate*) override {}
};

class NuvoClientTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        bridge = XRNUVOClient::client();
        bridge->updateDataFactory(factory);
    }
    std::shared_ptr<Submitted> factory = std::make_shared<Submitted>();
    std::shared_ptr<XRNUVOClient> bridge;
};

}  // namespace

TEST_F(NuvoClientTest, EventsAreRelayedOnlyWhileTheSwitchIsOnAndParametersStayUnchanged) {
    bridge->sendEventWithParams("NUVOEvent_getPlayerCertificate", Value());
    EXPECT_TRUE(factory->actions.empty());

    bridge->enableVeltoAccounts(true);
    const Value params = Value::dictionary({{Value("reason"), Value("start")}});
    bridge->sendEventWithParams("NUVOEvent_getPlayerCertificate", params);
    bridge->veltoAccountSessionLoginDidSucceed("token-1");
    ASSERT_EQ(factory->actions.size(), 2u);
    EXPECT_EQ(factory->actions[0].first, "NUVO_getPlayerCertificate");
    EXPECT_EQ(factory->actions[0].second,
              Value::dictionary({{Value("reason"), Value("start")}, {Value("remap_output_action"), Value(true)}}));
    EXPECT_EQ(params, Value::dictionary({{Value("reason"), Value("start")}}));
    EXPECT_EQ(factory->actions[1].first, "NUVO_loginSuccess");
    EXPECT_EQ(factory->actions[1].second.stringForKey("account_token"), "token-1");
}

TEST_F(NuvoClientTest, TheSwitchResponseCountsOnlyNumbers) {
    struct Case {
        Value enable;
        bool on;
    };
    const Case cases[] = {{Value(1), true}, {Value(0), false}, {Value(2.5), true}, {Value("1"), false}, {Value(), false}};
    for (const Case& c : cases) {
        bridge->enableVeltoAccounts(!c.on);
        bridge->handleResponseWithParams(Value("NUVOResponse_enableVeltoAccounts"),
                                         Value::dictionary({{Value("enable"), c.enable}}));
        EXPECT_EQ(bridge->veltoAccountsEnabled(), c.on) << c.enable.description();
    }
}

TEST_F(NuvoClientTest, TheSdkOptionsCarryTheSettingsHostsAndKey) {
    XRDataSettings::setOverride(XRDataSettings::kAccountProductionHost, Value("https://accounts.test"));
    const Value options = XRNUVOClient::sdkOptions("production", "dovk", XRDataSettings::accountMobileKey());
    EXPECT_EQ(options.stringForKey("Env"), "production");
    EXPECT_EQ(options.stringForKey("ClientId"), "dovk");
    EXPECT_EQ(options.stringForKey("ClientMobileKey"), "e9c4a8f2b6d0e3a7c1f5b9d4a2e8c6f0");
    EXPECT_EQ(options.stringForKey("ProductionUrl"), "https://accounts.test");
    EXPECT_EQ(options.stringForKey("SandboxUrl"), "https://hoxa.sandbox.invalid");
}
