/*
 * Checks the replaceable table of framework texts and the questions asked about the device. The
 * string tests install a subclass as the shared table and then follow its texts through lookups
 * and through the money and time formatters. The device tests put a fake behind the system, screen
 * and scaling helpers and change its fields between calls. Several answers are cached, so the
 * order of changes, resets and calls is part of what is tested. Tables, device, log sink and scale
 * factors are shared by the process, and the fixtures put them back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "framework/ui/util/KTSystem.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"

namespace {

// A game's own string table: every framework text goes through it.
class TestGameStrings : public KTSharedLibStrings {
    XR_OBJECT(TestGameStrings, KTSharedLibStrings)

public:
    // Answers two keys itself and passes the rest to the base class. Since the base builds its
    // table on demand, a request for one of these two keys must leave the table unbuilt.
    std::optional<std::string> localizedStringForKey(std::string_view key) override {
        if (key == "sharedlib_thousands_mark") return std::string(" mil");
        if (key == "sharedlib_seconds_format") return std::string("%d segundos");
        return KTSharedLibStrings::localizedStringForKey(key);
    }
};

// A known class of the wrong kind: installing it by name has to fail because it is not a string
// table.
class NotStrings : public Object {
    XR_OBJECT(NotStrings, Object)
};

// A package that translates one English text.
class TranslatedPackageStrings : public KTSharedLibStrings {
    XR_OBJECT(TranslatedPackageStrings, KTSharedLibStrings)

public:
    // Receives the English text, not the key, and must hand back unchanged whatever it does not
    // translate.
    std::string bundleLocalizedString(const std::string& english) override {
        return english == "Sorry!" ? std::string("Désolé !") : english;
    }
};

class StringTableTest : public ::testing::Test {
protected:
    // Reset before and after, as an installed subclass would otherwise serve later tests too.
    void SetUp() override { KTSharedLibStrings::resetShared(); }
    void TearDown() override { KTSharedLibStrings::resetShared(); }
};

TEST_F(StringTableTest, LooksUpAndFormatsEnglishDefaults) {
    auto strings = KTSharedLibStrings::sharedLibStrings();
    // Two requests return the same object, so a table built by one caller is there for the next.
    EXPECT_EQ(strings, KTSharedLibStrings::sharedLibStrings());
    EXPECT_FALSE(strings->stringTable());   // built on the first lookup
    EXPECT_EQ(strings->localizedStringForKey("sharedlib_sorry_title"), "Sorry!");
    // Adding or removing a framework text changes this count, so the number here has to follow.
    EXPECT_EQ(strings->stringTable()->count(), 28u);
    EXPECT_EQ(strings->localizedStringForKey("no_such_key"), std::nullopt);

    EXPECT_EQ(strings->formattedStringForKeyWithIntReplacementIntContext("sharedlib_sec_ago_format", 5, "sec"), "5 sec ago");
    // The context argument is not inserted into the text: "hours" is passed, but the result is
    // just "3h".
    EXPECT_EQ(strings->formattedStringForKeyWithIntReplacementIntContext("sharedlib_hours_format", 3, "hours"), "3h");
    EXPECT_EQ(strings->formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
                  "sharedlib_min_sec_ago_format", 1, "min", 30, "sec"),
              "1 min, 30 sec ago");
    EXPECT_EQ(strings->formattedStringForKeyWithStringReplacementStringContext("sharedlib_missing_file_format",
                                                                              "a.xml", "file"),
              "Missing [a.xml] Please contact Quellborn Support.");
    // A key not in the table gives an empty text rather than a crash.
    EXPECT_EQ(strings->formattedStringForKeyWithIntReplacementIntContext("no_such_key", 1, ""), "");
}

TEST_F(StringTableTest, InstalledSubclassServesEveryCaller) {
    // Kept to show that a refused installation leaves the current table in place.
    auto base = KTSharedLibStrings::sharedLibStrings();
    EXPECT_FALSE(KTSharedLibStrings::setSharedLibStringsClass("NoSuchClass"));
    EXPECT_FALSE(KTSharedLibStrings::setSharedLibStringsClass("NotStrings"));
    EXPECT_EQ(KTSharedLibStrings::sharedLibStrings(), base);

    // Asserted rather than expected, because the remaining checks make no sense without the
    // subclass.
    ASSERT_TRUE(KTSharedLibStrings::setSharedLibStringsClass("TestGameStrings"));
    auto game = KTSharedLibStrings::sharedLibStrings();
    EXPECT_STREQ(game->className(), "TestGameStrings");
    EXPECT_FALSE(game->stringTable());   // not built until the base lookup is asked
    // The suffix of 25 thousand comes from the subclass, which shows that the formatter asks the
    // installed table. No key reached the base class, so its table is still unbuilt afterwards.
    EXPECT_EQ(KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(Value(25000), 3), "25 mil");
    EXPECT_FALSE(game->stringTable());
    // 65 seconds needs two texts: the seconds come from the subclass, the minutes from the base
    // class, and that second lookup builds the table.
    EXPECT_EQ(KTConstants::returnAbbreviatedTimeShowTrailingZeroes(65, false), "1m 5 segundos");
    EXPECT_TRUE(game->stringTable());

    KTSharedLibStrings::setSharedLibStringsClass<TranslatedPackageStrings>();
    EXPECT_EQ(KTSharedLibStrings::sharedLibStrings()->localizedStringForKey("sharedlib_sorry_title"), "Désolé !");
    // A text the package does not translate comes through in English.
    EXPECT_EQ(KTSharedLibStrings::sharedLibStrings()->localizedStringForKey("sharedlib_ok"), "Ok");
}

// A device profile a test sets up field by field.
class FakeDevice : public KTDeviceFacts {
public:
    std::string model = "iPhone5,2";
    bool tablet = false;
    sg::Size screen{320, 568};
    float scale = 2.0f;
    int orientation = 1;
    std::vector<std::string> languages{"fr", "de"};
    std::optional<std::vector<unsigned char>> address = std::vector<unsigned char>{0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    std::optional<AdTracking> ad;
    bool reachable = true;
    // Mutable because the question is a const method. The count shows whether an answer was cached
    // or asked for again.
    mutable int glAsked = 0;
    bool glRaises = false;

    std::string hardwareModel() const override { return model; }
    bool isTablet() const override { return tablet; }
    sg::Size screenSize() const override { return screen; }
    float screenScale() const override { return scale; }
    int interfaceOrientation() const override { return orientation; }
    std::vector<std::string> preferredLanguages() const override { return languages; }
    // The reason is written only on failure, and only if the caller passed somewhere to put it.
    std::optional<std::vector<unsigned char>> hardwareAddress(std::string* why) const override {
        if (!address && why) *why = "sysctl msgBuffer failure";
        return address;
    }
    std::optional<AdTracking> advertisingTracking() const override { return ad; }
    bool internetReachable() const override { return reachable; }
    bool canCreateGLES2Context() const override {
        // Counted before the throw, so a failed attempt is counted as well.
        ++glAsked;
        if (glRaises) throw std::runtime_error("no GL driver");
        return true;
    }
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<FakeDevice>();
        KTDeviceFacts::setCurrent(device);
        KTSystem::resetCaches();
    }
    // One test's log sink holds a reference to a local vector, so it must not outlive that test.
    // The scale factors are globals, and the phone case expects to find them at 1.
    void TearDown() override {
        KTDeviceFacts::setCurrent(nullptr);
        KTSystem::resetCaches();
        setLogSink({});
        kIpadScaleX = kIpadScaleY = kIpadScaleMax = kIpadScaleRatio = kIpadPopupScale = 1.0f;
    }
    std::shared_ptr<FakeDevice> device;
};

TEST_F(DeviceTest, ModelLists) {
    // The sizes pin both lists, so a model added to or removed from one shows up here.
    EXPECT_EQ(KTSystem::devicesWithLowPerformance().size(), 12u);
    EXPECT_EQ(KTSystem::devicesWithLowMemory().size(), 13u);
    struct Case {
        const char* model;
        bool lowPerformance;
        bool lowMemory;
    } cases[] = {{"iPhone4,1", false, true}, {"iPhone3,1", true, true}, {"iPad1,2", true, true}, {"iPhone5,2", false, false}};
    for (const auto& c : cases) {
        device->model = c.model;
        // Without this the second and later rows would be judged by the first model.
        KTSystem::resetCaches();
        EXPECT_EQ(KTSystem::isLowPerformanceDevice(), c.lowPerformance) << c.model;
        EXPECT_EQ(KTSystem::isLowMemoryDevice(), c.lowMemory) << c.model;
    }
}

// The reported model is cached but the "_568" suffix is not: it disappears as soon as the screen
// height changes to 480, with no reset in between. A real phone model gets no suffix even on a
// 568-point screen.
TEST_F(DeviceTest, ModelIsCachedAndTheTallSimulatorIsMarked) {
    device->model = "x86_64";
    EXPECT_EQ(KTSystem::getDeviceModelIdentifier(), "x86_64_568");
    device->screen = {320, 480};
    EXPECT_EQ(KTSystem::getDeviceModelIdentifier(), "x86_64");
    device->model = "iPhone4,1";   // cached from the first call
    EXPECT_EQ(KTSystem::getDeviceModelIdentifier(), "x86_64");
    KTSystem::resetCaches();
    device->screen = {320, 568};
    EXPECT_EQ(KTSystem::getDeviceModelIdentifier(), "iPhone4,1");
}

TEST_F(DeviceTest, NetworkIdentityAndDisplay) {
    // Bytes are written as two upper-case digits each, leading zeros included, and joined by
    // colons.
    EXPECT_EQ(KTSystem::getMacAddress(), "00:1A:2B:C3:D4:EF");
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    device->address.reset();
    EXPECT_EQ(KTSystem::getMacAddress(), std::nullopt);
    // Stops the test if nothing was logged, since the next check reads the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Error: sysctl msgBuffer failure"), std::string::npos) << lines[0];

    // No tracking data gives an absent Value rather than a dictionary with empty fields.
    EXPECT_TRUE(KTSystem::getAdTrackingData().isAbsent());
    device->ad = KTDeviceFacts::AdTracking{"6D92078A-8246-4BA4-AE5B-76104861E7DC", true};
    Value ad = KTSystem::getAdTrackingData();
    EXPECT_EQ(ad["adId"], Value("6D92078A-8246-4BA4-AE5B-76104861E7DC"));
    EXPECT_EQ(ad["adEnabled"], Value(true));

    EXPECT_TRUE(KTSystem::hasRetinaDisplay());
    device->scale = 1.0f;
    EXPECT_FALSE(KTSystem::hasRetinaDisplay());
    // A scale of zero counts as an ordinary display.
    device->scale = 0.0f;
    EXPECT_FALSE(KTSystem::hasRetinaDisplay());
    EXPECT_TRUE(KTSystem::hasConnection());
    device->reachable = false;
    EXPECT_FALSE(KTSystem::hasConnection());
    EXPECT_FALSE(KTSystem::isBeta());

    EXPECT_TRUE(KTSystem::supportsOpenGL2_0());
    EXPECT_TRUE(KTSystem::supportsOpenGL2_0());
    // Two calls, one context attempt: the second answer came from the cache.
    EXPECT_EQ(device->glAsked, 1);
}

// The exception does not reach the caller; it is turned into "not supported". That answer is
// cached like any other, so a driver that recovers later is not noticed until the caches are
// reset.
TEST_F(DeviceTest, ContextThatCannotBeMadeMeansNoOpenGL2) {
    device->glRaises = true;
    EXPECT_FALSE(KTSystem::supportsOpenGL2_0());
    device->glRaises = false;
    EXPECT_FALSE(KTSystem::supportsOpenGL2_0());   // the first answer is kept
    EXPECT_EQ(device->glAsked, 1);
}

TEST_F(DeviceTest, DefaultFactsComeFromTheHostsDeviceProfile) {
    // With no facts installed, answers come from the application's own device profile, which this
    // test fills in.
    KTDeviceFacts::setCurrent(nullptr);
    // The profile is shared by the process, so it is copied here and put back at the end.
    const app::DeviceProfile saved = app::device();
    app::DeviceProfile profile = saved;
    profile.idiom = app::DeviceIdiom::Tablet;
    profile.model = "iPad1,1";
    profile.screenWidth = 768;
    profile.screenHeight = 1024;
    profile.contentScale = 2;
    profile.orientation = app::Orientation::LandscapeLeft;
    profile.preferredLanguages = {"es-MX", "en"};
    profile.hardwareAddress = "0A:1B:2C:3D:4E:5F";
    profile.advertisingIdentifier = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    profile.advertisingTrackingEnabled = false;
    app::setDevice(profile);

    EXPECT_EQ(KTSystem::getDeviceModelIdentifier(), "iPad1,1");
    EXPECT_TRUE(KTSystem::isLowPerformanceDevice());
    EXPECT_TRUE(KTSystem::hasRetinaDisplay());
    EXPECT_EQ(KTSystem::getMacAddress(), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(KTSystem::getAdTrackingData()["adEnabled"], Value(false));
    EXPECT_EQ(KTScreenExtras::screenRect(), sg::Rect(0, 0, 768, 1024));
    // The profile is in landscape, so the engine's rectangle has its sides swapped while the
    // screen's stays upright.
    EXPECT_EQ(KTScreenExtras::engineRect(), sg::Rect(0, 0, 1024, 768));
    EXPECT_EQ(KTDeviceFacts::current().preferredLanguages(), (std::vector<std::string>{"es-MX", "en"}));

    // No address, or one that does not read, is a logged failure.
    setLogSink([](LogLevel, const std::string&) {});
    // Covers a missing address, one with too few bytes and one that is not hexadecimal. They give
    // no value instead of a partial address.
    for (const char* bad : {"", "0A:1B", "not an address"}) {
        profile.hardwareAddress = bad;
        app::setDevice(profile);
        EXPECT_EQ(KTSystem::getMacAddress(), std::nullopt) << bad;
    }
    // An empty identifier is treated as no tracking data at all.
    profile.advertisingIdentifier.clear();
    app::setDevice(profile);
    EXPECT_TRUE(KTSystem::getAdTrackingData().isAbsent());
    app::setDevice(saved);
}

TEST_F(DeviceTest, ScreenRectanglesAndOrientation) {
    // The two landscape values trade places, 3 with 4, because interface and device name them from
    // opposite sides. Numbers outside 1 to 4 give 0.
    const std::pair<int, int> orientations[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 0}, {-1, 0}};
    for (const auto& [in, out] : orientations) EXPECT_EQ(KTScreenExtras::interfaceOrientationToDevice(in), out) << in;
    EXPECT_EQ(KTScreenExtras::screenRect(), sg::Rect(0, 0, 320, 568));
    EXPECT_EQ(KTScreenExtras::engineRect(), sg::Rect(0, 0, 320, 568));
    device->orientation = 3;
    EXPECT_EQ(KTScreenExtras::screenRect(), sg::Rect(0, 0, 320, 568));
    EXPECT_EQ(KTScreenExtras::engineRect(), sg::Rect(0, 0, 568, 320));
}

TEST_F(DeviceTest, TabletScaleFactors) {
    // The fake is not a tablet yet, so the call has to leave the factors at 1.
    KTConstants::initIpadScaleFactorsPreservingRatio(false);   // a phone: nothing changes
    EXPECT_EQ(kIpadScaleX, 1.0f);
    EXPECT_EQ(kIpadPopupScale, 1.0f);

    device->tablet = true;
    device->screen = {768, 1024};
    KTConstants::initIpadScaleFactorsPreservingRatio(false);
    // The factors compare the screen with a 320 by 480 phone: 768 / 320 = 2.4 across and 1024 /
    // 480, about 2.13, down. The maximum is the larger one, and the ratio is X over Y, 1.125.
    EXPECT_FLOAT_EQ(kIpadScaleX, 2.4f);
    EXPECT_FLOAT_EQ(kIpadScaleY, 1024.0f / 480.0f);
    EXPECT_FLOAT_EQ(kIpadScaleMax, 2.4f);
    EXPECT_FLOAT_EQ(kIpadScaleRatio, 2.4f / (1024.0f / 480.0f));
    EXPECT_FLOAT_EQ(kIpadPopupScale, 1.4f);

    device->orientation = 4;   // landscape: the factors swap
    KTConstants::initIpadScaleFactorsPreservingRatio(false);
    EXPECT_FLOAT_EQ(kIpadScaleX, 1024.0f / 480.0f);
    EXPECT_FLOAT_EQ(kIpadScaleY, 2.4f);

    device->orientation = 1;
    // Keeping the proportions means using the smaller factor on both axes, here 1024 / 480, so the
    // enlarged layout still fits the width and the ratio becomes 1.
    KTConstants::initIpadScaleFactorsPreservingRatio(true);
    EXPECT_FLOAT_EQ(kIpadScaleX, 1024.0f / 480.0f);
    EXPECT_FLOAT_EQ(kIpadScaleY, 1024.0f / 480.0f);
    EXPECT_FLOAT_EQ(kIpadScaleRatio, 1.0f);
}

}  // namespace
