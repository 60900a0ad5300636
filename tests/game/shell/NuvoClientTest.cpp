// The account bridge: the relay switch, the server actions it submits and the
// SDK calls the server's answers cause.

#include "ShellFixture.h"
#include "account/AccountSession.h"
#include "tests/account/FakeBackend.h"
#include "account/Localization.h"
#include "account/Nuvo.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "tests/support/SourceTree.h"

using namespace shelltest;

namespace {

// Stands in for the game's data factory: submitted actions pile up in call order and the other
// methods do nothing. No server answer ever comes back through it, so a test plays the server by
// calling handleResponseWithParams itself.
class Submitted : public KTDataFactoryProtocol {
public:
    std::vector<std::pair<std::string, Value>> actions;
    void submitUserActionWithParams(const Value& identifier, const Value& params) override {
        // The identifier is kept as plain text and the parameters stay a Value, so a test can
        // compare a whole dictionary at once.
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
        // The base fixture has to be up first. The factory already exists by then, since its
        // member initialiser runs when the test object is constructed.
        bridge = XRNUVOClient::client();
        bridge->updateDataFactory(factory);
    }
    // The SDK set up against the fake account backend, which answers player 7's settings and configuration.
    void startSdkOn(accounttest::FakeBackend& backend) {
        // Both routes answer an empty object with status 200, so setting up needs no particular
        // settings or configuration.
        backend.route("GET", "/settings/dovk", [](const xrtest::RecordedRequest&) { return accounttest::json(200, "{}"); });
        backend.route("GET", "/configs/dovk/7", [](const xrtest::RecordedRequest&) { return accounttest::json(200, "{}"); });
        // Goes before the setup call, because the SDK's options take their hosts from these
        // settings and the environment used below is the sandbox one.
        XRDataSettings::setOverride(XRDataSettings::kAccountSandboxHost, Value(backend.server.url("")));
        account::LocalizationService::setBundlePath(xrtest::sourceTree().string() + "/bundle/Nuvo.bundle");
        // A false result means success here. A failed ASSERT returns only from this helper, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_FALSE(bridge->setupWithEnvironmentWithClientIdWithMobileKey("sandbox", "dovk", accounttest::kMobileKey));
    }
    std::shared_ptr<Submitted> factory = std::make_shared<Submitted>();
    std::shared_ptr<XRNUVOClient> bridge;
};

}  // namespace

TEST_F(NuvoClientTest, EventsAreRelayedOnlyWhileTheSwitchIsOnAndParametersStayUnchanged) {
    // With the switch off the event is dropped, not queued: the count of exactly two further down
    // would be three if it were sent later.
    bridge->sendEventWithParams("NUVOEvent_getPlayerCertificate", Value());
    EXPECT_TRUE(factory->actions.empty());

    bridge->enableVeltoAccounts(true);
    // Kept in a variable so that the same object can be checked again after the call.
    const Value params = Value::dictionary({{Value("reason"), Value("start")}});
    bridge->sendEventWithParams("NUVOEvent_getPlayerCertificate", params);
    bridge->veltoAccountSessionLoginDidSucceed("token-1");
    // Must be an ASSERT, as the lines below index both entries.
    ASSERT_EQ(factory->actions.size(), 2u);
    // The prefix NUVOEvent_ goes out as NUVO_, and the flag remap_output_action is added to
    // whatever parameters the caller gave.
    EXPECT_EQ(factory->actions[0].first, "NUVO_getPlayerCertificate");
    EXPECT_EQ(factory->actions[0].second,
              Value::dictionary({{Value("reason"), Value("start")}, {Value("remap_output_action"), Value(true)}}));
    // The added flag must not show up in the caller's own dictionary.
    EXPECT_EQ(params, Value::dictionary({{Value("reason"), Value("start")}}));
    EXPECT_EQ(factory->actions[1].first, "NUVO_loginSuccess");
    EXPECT_EQ(factory->actions[1].second.stringForKey("account_token"), "token-1");
}

TEST_F(NuvoClientTest, TheSwitchResponseCountsOnlyNumbers) {
    struct Case {
        Value enable;
        bool on;
    };
    // A number counts as on when it is not zero, even a fraction such as 2.5. The text "1" and a
    // null value both switch the relay off instead of leaving it as it was.
    const Case cases[] = {{Value(1), true}, {Value(0), false}, {Value(2.5), true}, {Value("1"), false}, {Value(), false}};
    for (const Case& c : cases) {
        // Starts from the opposite state, so a response that was ignored would fail the check in
        // each case.
        bridge->enableVeltoAccounts(!c.on);
        bridge->handleResponseWithParams(Value("NUVOResponse_enableVeltoAccounts"),
                                         Value::dictionary({{Value("enable"), c.enable}}));
        EXPECT_EQ(bridge->veltoAccountsEnabled(), c.on) << c.enable.description();
    }
}

TEST_F(NuvoClientTest, TheSdkOptionsCarryTheSettingsHostsAndKey) {
    // Only the production host is overridden. The sandbox host expected below is the one the
    // settings give, and both go into the options whichever environment is chosen.
    XRDataSettings::setOverride(XRDataSettings::kAccountProductionHost, Value("https://accounts.test"));
    const Value options = XRNUVOClient::sdkOptions("production", "dovk", XRDataSettings::accountMobileKey());
    EXPECT_EQ(options.stringForKey("Env"), "production");
    EXPECT_EQ(options.stringForKey("ClientId"), "dovk");
    EXPECT_EQ(options.stringForKey("ClientMobileKey"), "e9c4a8f2b6d0e3a7c1f5b9d4a2e8c6f0");
    EXPECT_EQ(options.stringForKey("ProductionUrl"), "https://accounts.test");
    EXPECT_EQ(options.stringForKey("SandboxUrl"), "https://hoxa.sandbox.invalid");
}

namespace {
// Puts shows and hides into one list, so their order relative to each other can be checked too.
class ScreensRecorder final : public account::AccountScreens {
public:
    void show(const std::string& view) override { calls.push_back("show " + view); }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string> calls;
};
}  // namespace

TEST_F(NuvoClientTest, TheServersAccountRequestsOpenTheLogInScreen) {
    account::LocalizationService::setBundlePath(xrtest::sourceTree().string() + "/bundle/Nuvo.bundle");
    ASSERT_FALSE(bridge->setupWithEnvironmentWithClientIdWithMobileKey("sandbox", "dovk", XRDataSettings::accountMobileKey()));
    auto screens = std::make_shared<ScreensRecorder>();
    // The recorder has to be in place before the first response, which already opens a screen.
    account::Nuvo::shared().setScreens(screens);
    // No stored account: the silent log-in falls back to the log-in screen.
    bridge->handleResponseWithParams(Value("NUVOResponse_loginPlayer"), Value());
    // Closing the screen between the two requests makes the second one open it afresh, and each
    // hide leaves its own entry in the list.
    account::Nuvo::shared().hideVeltoAccountUI();
    bridge->handleResponseWithParams(Value("NUVOResponse_showAccount"), Value());
    account::Nuvo::shared().hideVeltoAccountUI();
    EXPECT_EQ(screens->calls, (std::vector<std::string>{"show logIn", "hide", "show logIn", "hide"}));
    // The SDK object is shared and outlives this test, so the recorder and the bundle path are
    // taken back for the tests that follow.
    account::Nuvo::shared().setScreens(nullptr);
    account::LocalizationService::setBundlePath("");
}

TEST_F(NuvoClientTest, TheSdkHearsTheGamesVersionAndVendorId) {
    const Value options = XRNUVOClient::sdkOptions("production", "dovk", XRDataSettings::accountMobileKey());
    // Guards the dereferences of the optional version below.
    ASSERT_TRUE(XRDefines::appVersion());
    EXPECT_EQ(options.stringForKey("AppVersion"), *XRDefines::appVersion());
    // A device without a vendor identifier is reported as "-", so the option is never left out.
    EXPECT_EQ(options.stringForKey("VendorIdentifier"), KTDeviceIdentifiers::current().vendorIdentifier().value_or("-"));
    auto settings = account::Settings::fromOptions(options);
    ASSERT_TRUE(settings);
    // Follows the version one stage further: the SDK parses the options into its settings and
    // builds it into the user agent as "appVersion/" plus the version.
    EXPECT_NE(settings->userAgent.find("appVersion/" + *XRDefines::appVersion()), std::string::npos);
}

TEST_F(NuvoClientTest, ThePlayersCertificateLogsTheTrackingSessionIn) {
    accounttest::FakeBackend backend;
    std::string certificate;
    // The path ends in 7, so the log-in reaches this route only if the numeric player id was
    // turned into the text "7".
    backend.route("PUT", "/accounts/dovk/7", [&](const xrtest::RecordedRequest& r) {
        certificate = r.header("X-VLT-Player-Certificate");
        return accounttest::json(200, R"({"playerId":"7","clientId":"dovk","token":"t"})");
    });
    ASSERT_NO_FATAL_FAILURE(startSdkOn(backend));
    // The server's answer names the player by number; the SDK hears it as text, whether or not the relay is on.
    bridge->handleResponseWithParams(Value("NUVO_getPlayerCertificate"),
                                     Value::dictionary({{Value("player_id"), Value(7)}, {Value("certificate"), Value("cert-7")}}));
    // The log-in finishes on the loop. The 10.0 bounds the wait, and the separate check afterwards
    // tells a log-in from a timeout.
    loop.runUntil([] { return account::Nuvo::shared().isTrackingLoggedIn(); }, 10.0);
    EXPECT_TRUE(account::Nuvo::shared().isTrackingLoggedIn());
    EXPECT_EQ(certificate, "cert-7");
    EXPECT_EQ(backend.badSignatures, 0);
    // Logs the shared SDK out and lets the loop finish that work while the fake backend still
    // exists.
    account::Nuvo::shared().logout();
    loop.runUntilIdle();
    account::LocalizationService::setBundlePath("");
}

TEST_F(NuvoClientTest, AnExpiredCertificateIsAskedForAgainAndTheNewOneLogsIn) {
    accounttest::FakeBackend backend;
    std::vector<std::string> certificates;
    backend.route("PUT", "/accounts/dovk/7", [&](const xrtest::RecordedRequest& r) {
        // Recorded before the size is tested, so the first request sees a size of 1 and is
        // refused, and each later one succeeds.
        certificates.push_back(r.header("X-VLT-Player-Certificate"));
        if (certificates.size() == 1) return accounttest::hoxaError(401, 1010, "expired");
        return accounttest::json(200, R"({"playerId":"7","clientId":"dovk","token":"t"})");
    });
    ASSERT_NO_FATAL_FAILURE(startSdkOn(backend));
    // The request for a new certificate leaves as a relayed event, so with the switch off it would
    // never reach the factory.
    bridge->enableVeltoAccounts(true);
    auto certificate = [](const char* text) {
        return Value::dictionary({{Value("player_id"), Value("7")}, {Value("certificate"), Value(text)}});
    };
    bridge->handleResponseWithParams(Value("NUVO_getPlayerCertificate"), certificate("cert-old"));
    loop.runUntil([&] { return !factory->actions.empty(); }, 10.0);
    // The SDK refused the old certificate: the game server is asked for a new one.
    ASSERT_EQ(factory->actions.size(), 1u);
    EXPECT_EQ(factory->actions[0].first, "NUVO_getPlayerCertificate");
    EXPECT_FALSE(account::Nuvo::shared().isTrackingLoggedIn());

    bridge->handleResponseWithParams(Value("NUVO_getPlayerCertificate"), certificate("cert-new"));
    loop.runUntil([] { return account::Nuvo::shared().isTrackingLoggedIn(); }, 10.0);
    EXPECT_TRUE(account::Nuvo::shared().isTrackingLoggedIn());
    // The exact list also shows that the refused certificate was not sent a second time.
    EXPECT_EQ(certificates, (std::vector<std::string>{"cert-old", "cert-new"}));

    // The game's logout reaches the SDK only while the relay is on.
    bridge->enableVeltoAccounts(false);
    KTLogin::getSingleton()->logout();
    // The loop is drained before checking that nothing happened. Otherwise a log-out still waiting
    // on the loop would go unnoticed.
    loop.runUntilIdle();
    EXPECT_TRUE(account::Nuvo::shared().isTrackingLoggedIn());
    bridge->enableVeltoAccounts(true);
    KTLogin::getSingleton()->logout();
    loop.runUntilIdle();
    EXPECT_FALSE(account::Nuvo::shared().isTrackingLoggedIn());
    account::LocalizationService::setBundlePath("");
}
