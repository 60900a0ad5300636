// The ad-provider registry: providers in registration order, the conversion
// tracker only with its advertiser id and key, opened URLs always answered NO.

#include <gtest/gtest.h>

#include "game/data/KTAdProviders.h"
#include "platform/services/ServiceLog.h"

namespace {

// Registers providers, calls the registry's app hooks and compares the lines the services wrote to
// ServiceLog. The registry is new for each test, but the log is shared by the whole process, so it
// is cleared before and after each one.
class AdProvidersTest : public ::testing::Test {
protected:
    void SetUp() override { svc::ServiceLog::clear(); }
    void TearDown() override { svc::ServiceLog::clear(); }
    KTAdProviderManager registry;
};

}  // namespace

TEST_F(AdProvidersTest, HooksReachEveryProviderInRegistrationOrder) {
    registry.installTrackerProviderWithTokenSandbox("T", true);
    registry.adNetworkProviderWithAppIdSignature("A", "secret");
    registry.deepLinkTrackerProviderWithUrlSchemeClientIdAppleId("xr", "c", "s");
    // Drops whatever registration may have logged, so the list below holds only lines from the two
    // hooks.
    svc::ServiceLog::clear();
    registry.applicationDidFinishLaunching();
    registry.applicationDidBecomeActive();
    EXPECT_EQ(svc::ServiceLog::calls(), (std::vector<std::string>{
                                            "install-tracker: launch token=T environment=sandbox log-level=1",
                                            "ad-network: session first-session-ads=no",
                                            "deep-link-tracker: tracker scheme=xr client=c store=s",
                                            "deep-link-tracker: app-open",
                                        }));
}

TEST_F(AdProvidersTest, AConversionTrackerNeedsItsAdvertiserIdAndKey) {
    // The last argument, the key, is nil here, so no provider is added and the install that
    // follows has nobody to report it.
    registry.conversionTrackerProviderWithPlayerIdSiteIdAdIdAdKey(Value("p"), Value("s"), Value("a"), Value());
    EXPECT_TRUE(registry.adProviders().empty());
    registry.trackMobileInstall();
    EXPECT_TRUE(svc::ServiceLog::callsOf("conversion-tracker").empty());

    // A nil site id doesn't prevent registration; the player id "p" turns up in the log as the
    // user.
    registry.conversionTrackerProviderWithPlayerIdSiteIdAdIdAdKey(Value("p"), Value(), Value("a"), Value("k"));
    registry.trackMobileInstall();
    EXPECT_EQ(svc::ServiceLog::callsOf("conversion-tracker"),
              (std::vector<std::string>{"initialize advertiser=a", "user p", "session", "action install"}));
}

TEST_F(AdProvidersTest, OpenedURLsReachTheTrackersAndAreAnsweredNo) {
    registry.installTrackerProviderWithTokenSandbox("T", false);
    registry.deepLinkTrackerProviderWithUrlSchemeClientIdAppleId("xr", "c", "s");
    svc::ServiceLog::clear();
    // The answer is NO even though both trackers log the URL. They log it undecoded, while the
    // click_id taken from it is decoded from ab%20c to "ab c".
    EXPECT_FALSE(registry.applicationOpenURLSourceApplicationAnnotation("xr://x?a=1&click_id=ab%20c&bare", "src", Value()));
    EXPECT_EQ(svc::ServiceLog::calls(), (std::vector<std::string>{
                                            "install-tracker: open xr://x?a=1&click_id=ab%20c&bare from=src",
                                            "deep-link-tracker: event DeepLinkLaunch=ab c",
                                            "deep-link-tracker: open xr://x?a=1&click_id=ab%20c&bare",
                                        }));
    // A part without "=" such as b is left out, and %2B is decoded to a plus sign that stays one,
    // giving "x+y".
    EXPECT_EQ(KTDeepLinkTrackerAdProvider::parseTrackerQueryString("a=1&b&c=x%2By"),
              Value::dictionary({{Value("a"), Value("1")}, {Value("c"), Value("x+y")}}));
}
