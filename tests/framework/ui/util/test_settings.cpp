#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTSystem.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Replaces just the two facts these tests vary; the others come from the base class. The fields
// are public so that a test can change them after the device is installed.
class ProfileDevice : public KTDeviceFacts {
public:
    std::string model = "iPhone5,2";
    std::vector<std::string> languages{"fr", "de"};
    std::string hardwareModel() const override { return model; }
    std::vector<std::string> preferredLanguages() const override { return languages; }
};

class SettingsTest : public ::testing::Test {
protected:
    // The device goes in before the caches are cleared, so the next question is answered from it
    // and not from a value left by an earlier test.
    void SetUp() override {
        device = std::make_shared<ProfileDevice>();
        KTDeviceFacts::setCurrent(device);
        KTSystem::resetCaches();
        KTLanguage::resetActiveLanguage();
    }
    void TearDown() override {
        KTDeviceFacts::setCurrent(nullptr);
        KTSystem::resetCaches();
        KTLanguage::resetActiveLanguage();
    }
    // The model identifier is cached, so changing the field alone would have no effect.
    void useModel(const char* model) {
        device->model = model;
        KTSystem::resetCaches();
    }
    // Looks into the store directly. Asking through the flag's own reader could write the default
    // and hide whether it was there before.
    static Value stored(const char* key) { return UserDefaults::standard().dictionaryRepresentation()[key]; }

    // Built before SetUp and destroyed after TearDown, so it is in place for the fixture's own
    // calls as well.
    TemporaryPaths paths;
    std::shared_ptr<ProfileDevice> device;
};

// Ties a key in the store to its reader and writer, so that one loop can cover all the flags.
struct Flag {
    const char* key;
    bool (*read)();
    void (*write)(bool);
};

// The first test below matches its expectations to these rows by position; a new row needs an
// entry there at the same index.
const Flag kFlags[] = {
    {"particles", KTSettingsFlags::particlesOn, KTSettingsFlags::setParticlesOn},
    {"advancedShaders", KTSettingsFlags::advancedShadersOn, KTSettingsFlags::setAdvancedShadersOn},
    {"forceEnglish", KTSettingsFlags::forceEnglishOn, KTSettingsFlags::setForceEnglishOn},
    {"expandProfile", KTSettingsFlags::expandProfileOn, KTSettingsFlags::setExpandProfileOn},
    {"showBackgroundReticle", KTSettingsFlags::showBackgroundReticleOn, KTSettingsFlags::setShowBackgroundReticleOn},
    {"showGore", KTSettingsFlags::showGoreOn, KTSettingsFlags::setShowGoreOn},
    {"newEmpireBattle", KTSettingsFlags::newEmpireBattleOn, KTSettingsFlags::setNewEmpireBattleOn},
};

TEST_F(SettingsTest, DefaultsAreStoredOnTheFirstRead) {
    struct Expect {
        bool value;
        // False for forceEnglish alone: its first read answers false and leaves the store without
        // a value.
        bool storedOnRead;
    };
    const Expect expected[] = {{true, true}, {true, true}, {false, false}, {true, true},
                               {true, true}, {false, true}, {true, true}};
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        EXPECT_EQ(kFlags[i].read(), expected[i].value) << kFlags[i].key;
        if (expected[i].storedOnRead)
            EXPECT_EQ(stored(kFlags[i].key), Value(expected[i].value)) << kFlags[i].key;
        else
            EXPECT_TRUE(stored(kFlags[i].key).isAbsent()) << kFlags[i].key;
    }
    // Every flag keeps what the settings screen writes, across a reload.
    for (const Flag& f : kFlags) f.write(!f.read());
    UserDefaults::standard().reload();
    // Each flag was set to the opposite of its default, so a flag that fell back to the default
    // after the reload would fail here.
    for (size_t i = 0; i < std::size(kFlags); ++i) EXPECT_EQ(kFlags[i].read(), !expected[i].value) << kFlags[i].key;
}

// The model is consulted when no value is stored. From then on the stored value wins, whether it
// was a default or the player's choice.
TEST_F(SettingsTest, DeviceClassDecidesTheDefaultOnce) {
    useModel("iPhone3,1");   // low performance and low memory
    EXPECT_FALSE(KTSettingsFlags::particlesOn());
    EXPECT_EQ(stored("particles"), Value(false));
    EXPECT_FALSE(KTSettingsFlags::advancedShadersOn());
    EXPECT_FALSE(KTSettingsFlags::expandProfileOn());
    KTSettingsFlags::setParticlesOn(true);
    EXPECT_TRUE(KTSettingsFlags::particlesOn());
    // The stored default holds even on a faster device later.
    useModel("iPhone5,2");
    // With an empty store this model would give true; the false saved by the first read is what
    // decides.
    EXPECT_FALSE(KTSettingsFlags::advancedShadersOn());
}

// This model is short of memory but not slow, which separates the two tests behind the defaults:
// particles follow performance, the expanded profile follows memory.
TEST_F(SettingsTest, LowMemoryOnlyDeviceKeepsParticles) {
    useModel("iPhone4,1");
    EXPECT_TRUE(KTSettingsFlags::particlesOn());
    EXPECT_FALSE(KTSettingsFlags::expandProfileOn());
}

// Values are put straight into the store, past the flag's writer, to show that numbers and yes/no
// words are understood as well as real booleans.
TEST_F(SettingsTest, PresentValuesReadAsBooleans) {
    UserDefaults& d = UserDefaults::standard();
    const std::pair<Value, bool> cases[] = {
        {Value(2), true}, {Value(0), false}, {Value("YES"), true}, {Value("true"), true}, {Value("no"), false}};
    for (const auto& [value, expected] : cases) {
        d.setObjectForKey("showGore", value);
        EXPECT_EQ(KTSettingsFlags::showGoreOn(), expected) << value.description();
    }
}

// "en" is placed ahead of the device's own languages, which stay as later choices. Turning the
// flag off removes the list entirely but keeps the flag itself stored as false.
TEST_F(SettingsTest, ForcingEnglishRewritesThePreferredLanguages) {
    KTSettingsFlags::setForceEnglishOn(true);
    EXPECT_EQ(stored("AppleLanguages"), Value::array({Value("en"), Value("fr"), Value("de")}));
    EXPECT_EQ(stored("forceEnglish"), Value(true));
    KTSettingsFlags::setForceEnglishOn(false);
    EXPECT_TRUE(stored("AppleLanguages").isAbsent());
    EXPECT_EQ(stored("forceEnglish"), Value(false));
    KTSettingsFlags::setForceEnglishOn(false);   // nothing to remove
    EXPECT_TRUE(stored("AppleLanguages").isAbsent());
}

TEST_F(SettingsTest, ActiveLanguageIsWorkedOutOncePerRun) {
    device->languages = {"fr_ca", "en"};
    // The tag is brought to a standard form: the underscore becomes a hyphen and the region upper
    // case.
    EXPECT_EQ(KTLanguage::activeLanguage(), "fr-CA");
    KTSettingsFlags::setForceEnglishOn(true);
    EXPECT_EQ(KTLanguage::activeLanguage(), "fr-CA");   // takes effect at the next launch
    // Stands in for a new launch by dropping the remembered answer.
    KTLanguage::resetActiveLanguage();
    EXPECT_EQ(KTLanguage::activeLanguage(), "en");

    // Forcing has to be off and the answer dropped before the device's list counts again.
    KTSettingsFlags::setForceEnglishOn(false);
    KTLanguage::resetActiveLanguage();
    device->languages = {"de"};
    EXPECT_EQ(KTLanguage::activeLanguage(), "de");
    KTLanguage::resetActiveLanguage();
    device->languages = {};
    // With no preferred language at all, English is the fallback.
    EXPECT_EQ(KTLanguage::activeLanguage(), "en");
}

}  // namespace
