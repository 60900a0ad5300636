// The settings rows, and the quick tips and FAQ handed to their stores.

#include <filesystem>

#include "ViewDataTestSupport.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/util/KTSystem.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRTipLoaders.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SourceTree.h"

using namespace datatest;

namespace {

// The device profile, the cache provider and the two shared loaders are state outside the fixture,
// so each test starts by replacing them and ends by putting them back or resetting them.
class SettingsViewDataTest : public ViewDataTest {
protected:
    void SetUp() override {
        ViewDataTest::SetUp();
        // Saved before a test can switch models, because this copy is both the base for useModel
        // and the value TearDown restores.
        savedDevice = app::device();
        namespace fs = std::filesystem;
        // copy_file is called without an overwrite option, so it throws if the bundle directory
        // already holds either plist.
        for (const char* file : {"FAQ.plist", "QuickTips.plist"})
            fs::copy_file(xrtest::sourceTree() / "bundle" / file, fs::path(Paths::bundle()) / file);
        // The silent provider is installed before the shared loaders are reset, so that loaders
        // used from here on meet it and not a real download.
        KTCacheFactory::setCacheProvider(downloads);
        XRFAQLoader::resetShared();
        XRQuickTipLoader::resetShared();
    }
    void TearDown() override {
        XRFAQLoader::resetShared();
        XRQuickTipLoader::resetShared();
        // Takes the fixture's provider out of the factory before the fixture that owns it is
        // destroyed.
        KTCacheFactory::setCacheProvider(nullptr);
        app::setDevice(savedDevice);
        KTSystem::resetCaches();
        ViewDataTest::TearDown();
    }
    // Starts from the saved profile rather than the current one, so repeated calls do not build on
    // each other and only the model differs. The KTSystem caches are reset after the device is
    // set, so answers are worked out again for the new model.
    void useModel(const char* model) {
        app::DeviceProfile profile = savedDevice;
        profile.model = model;
        app::setDevice(profile);
        KTSystem::resetCaches();
    }
    // Returns the raw Value so that a test can tell a stored false from a key that was never
    // written.
    static Value stored(const char* key) { return UserDefaults::standard().objectForKey(key); }

    // Downloads that never answer: new tips wait for them.
    struct NoDownloads : KTCacheProvider {
        // Returns true as if the request had been accepted, but never calls the target back.
        bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t, std::weak_ptr<Object>,
                                                                 const std::string&, const Value&) override {
            return true;
        }
    };
    std::shared_ptr<NoDownloads> downloads = std::make_shared<NoDownloads>();
    app::DeviceProfile savedDevice;
};

}  // namespace

TEST_F(SettingsViewDataTest, FourSectionsOfDeviceFlagsServerAudioAndAlerts) {
    useModel("iPhone5,2");
    // Fixes the flag first, since the "expandProfile" row shows its current value and not anything
    // in the reply.
    KTSettingsFlags::setExpandProfileOn(false);
    // The volumes are sent once as a number and once as text, and each must come out in the form
    // it went in: 35 stays 35 and "80" stays "80". The numeric config id 7, however, becomes the
    // text "7" as its settingId.
    const Value got = view("XRSettingsPopup", R"({"XRSettingsPopup":{
        "data":{"SFX":true,"BGM":false,"SFX_volume":35,"BGM_volume":"80"},
        "configs":[{"id":"alert_attack","name":"Attacks","state":true},{"id":7,"name":"Bosses","state":false}]}})");
    EXPECT_TRUE(viewMatches(got, R"({"sections":[
        [{"asset":"plank_title","text":"Effects Settings"},
         {"asset":"plank_toggle","settingId":"particles","text":"Particle Effects Enabled","value":true},
         {"asset":"plank_toggle","settingId":"advancedShaders","text":"Advanced Shaders Enabled","value":true}],
        [{"asset":"plank_title","text":"Audio Settings"},
         {"asset":"plank_toggle","settingId":"SFX","text":"Sound Effects Enabled","value":true},
         {"asset":"plank_toggle","settingId":"BGM","text":"Music Enabled","value":false},
         {"asset":"plank_volume","settingId":"SFX_volume","text":"Sound Effects Volume","value":35},
         {"asset":"plank_volume","settingId":"BGM_volume","text":"Music Volume","value":"80"}],
        [{"asset":"plank_title","text":"Miscellaneous Settings"},
         {"asset":"plank_toggle","settingId":"expandProfile","text":"Fully Expand Profile","value":false}],
        [{"asset":"plank_title","text":"Alert Settings"},
         {"asset":"plank_toggle","settingId":"alert_attack","text":"Attacks","value":true},
         {"asset":"plank_toggle","settingId":"7","text":"Bosses","value":false}]]})"));
}

TEST_F(SettingsViewDataTest, ALowPerformanceDevicesFirstStartShowsAndStoresEffectsOff) {
    useModel("iPhone3,1");
    // Nothing may be stored beforehand, or the false values below could be left over rather than
    // written by building the view.
    ASSERT_TRUE(stored("particles").isAbsent());
    const Value got = view("XRSettingsPopup", R"({"XRSettingsPopup":{"data":{"scroll_to":"Music Volume"}}})");
    // Row 0 of the section is its title, so rows 1 and 2 are the particle and shader toggles.
    EXPECT_EQ(got["sections"][0][1]["value"], Value(false));
    EXPECT_EQ(got["sections"][0][2]["value"], Value(false));
    EXPECT_FALSE(stored("particles").boolValue());
    // The absence check shows that false was really written, not merely read from a missing key.
    EXPECT_FALSE(stored("particles").isAbsent());
    EXPECT_FALSE(stored("advancedShaders").isAbsent());
    EXPECT_FALSE(stored("advancedShaders").boolValue());
    EXPECT_EQ(got["scrollTo"], Value("Music Volume"));
    // No configs: the alerts hold only their title; no "scroll_to": no "scrollTo".
    EXPECT_EQ(got["sections"][3].count(), 1u);
    EXPECT_TRUE(view("XRSettingsPopup", R"({"XRSettingsPopup":{"data":{}}})")["scrollTo"].isAbsent());
}

TEST_F(SettingsViewDataTest, TipsAndFAQGoToTheirStoresAndDeliverNoEntry) {
    const Value tips = parseJson(R"([{"img_url_1024":"tips/a.jpg","quicktips":["A tip"]}])");
    const Value faq = parseJson(R"({"Gameplay":[{"title":"Q","content":"A"}]})");
    // Sums the entries over the deliveries, so the result is 0 both when nothing is delivered and
    // when only empty dictionaries are.
    const auto entries = [](const std::vector<Value>& delivered) {
        size_t n = 0;
        for (const Value& d : delivered) n += d.count();
        return n;
    };
    EXPECT_EQ(entries(deliveries("quickTipsData", R"({"action":"quickTipsData","results":{
        "quickTipsData":{"tips":[{"img_url_1024":"tips/a.jpg","quicktips":["A tip"]}]}}})")), 0u);
    EXPECT_EQ(entries(deliveries("faqData", R"({"action":"faqData","results":{
        "faqData":{"FAQ":{"Gameplay":[{"title":"Q","content":"A"}]}}}})")), 0u);
    // A failed reply could also deliver no entries, so the error list has to be empty as well.
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_EQ(XRQuickTipLoader::loader()->latestData(), tips);
    EXPECT_EQ(XRFAQLoader::loader()->latestData(), faq);

    // Back to the shipped content: the tips beside the reset are ignored.
    auto freshTips = make<XRQuickTipLoader>();
    freshTips->cacheDefaultData();
    const Value shippedTips = freshTips->cachedData();
    auto freshFAQ = make<XRFAQLoader>();
    freshFAQ->cacheDefaultData();
    const Value shippedFAQ = freshFAQ->cachedData();
    // Guards the last comparison, which would otherwise also pass if both sides were absent.
    ASSERT_FALSE(shippedFAQ.isAbsent());
    // Moves the downloaded FAQ into the cache, so that the later reset has something to replace
    // there.
    XRFAQLoader::loader()->replaceCacheWithLatest();
    ASSERT_EQ(XRFAQLoader::loader()->cachedData(), faq);
    answer("quickTipsData", R"({"action":"quickTipsData","results":{
        "quickTipsData":{"reset_to_default":true,"tips":[{"img_url_1024":"tips/b.jpg","quicktips":["B"]}]}}})");
    answer("faqData", R"({"action":"faqData","results":{"faqData":{"reset_to_default":true}}})");
    EXPECT_TRUE(XRQuickTipLoader::loader()->latestData().isAbsent());
    EXPECT_EQ(XRQuickTipLoader::loader()->cachedData(), shippedTips);
    EXPECT_TRUE(XRFAQLoader::loader()->latestData().isAbsent());
    EXPECT_EQ(XRFAQLoader::loader()->cachedData(), shippedFAQ);
}
