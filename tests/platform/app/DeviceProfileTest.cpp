/*
 * Checks how command line options and locale settings become a DeviceProfile. applyDeviceOptions
 * takes the arguments it knows out of the list and leaves the rest for other parsers; with a bad
 * value it changes neither the list nor the profile. Width, height and pixel width are derived
 * from the kind of device, the screen, the orientation and the scale. The profile in force is
 * shared by the whole process, so the test that replaces it puts the old one back.
 */
#include "platform/app/DeviceProfile.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using app::DeviceProfile;

// Built from the struct's own defaults and fixed values, not from desktopDefaults(), so results do
// not depend on the machine running the tests.
DeviceProfile basePhone() {
    DeviceProfile p;
    p.model = "x86_64";
    p.preferredLanguages = {"en"};
    return p;
}

TEST(DeviceProfile, OptionsSwitchEveryBranch) {
    // The arguments and what the profile must report after them. Pixel width is the width in
    // points times the scale: 768 × 2 = 1536 for the tablet at scale 2.
    struct Case {
        std::vector<std::string> args;
        bool tablet;
        double scale;
        double width, height; // current orientation, points
        int pixelWidth;
    };
    // Options may be written "--name value" or "--name=value". Of a repeated option the last
    // counts, and landscape swaps the sides, so 320 by 480 reads as 480 by 320.
    const std::vector<Case> cases = {
        {{"x"}, false, 1, 320, 480, 320},
        {{"x", "--device", "tablet"}, true, 1, 768, 1024, 768},
        {{"x", "--device=tablet", "--scale=2"}, true, 2, 768, 1024, 1536},
        {{"x", "--retina"}, false, 2, 320, 480, 640},
        {{"x", "--tall", "--scale", "2"}, false, 2, 320, 568, 640},
        // a given screen wins over the tablet's default, and is kept portrait
        {{"x", "--screen", "1024x600", "--device", "tablet"}, true, 1, 600, 1024, 600},
        {{"x", "--orientation", "landscape-left"}, false, 1, 480, 320, 480},
        {{"x", "--device", "tablet", "--device", "phone"}, false, 1, 320, 480, 320},
    };
    for (const Case& c : cases) {
        DeviceProfile p = basePhone();
        // A working copy, because the call removes what it understood. Only the program name may
        // be left.
        std::vector<std::string> args = c.args;
        std::string error;
        ASSERT_TRUE(app::applyDeviceOptions(p, args, &error)) << error;
        EXPECT_EQ(args, std::vector<std::string>{"x"});
        // Names the failing case by its first option; the case without options has no second
        // element to read.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "none");
        EXPECT_EQ(p.isTablet(), c.tablet);
        EXPECT_EQ(p.contentScale, c.scale);
        EXPECT_EQ(p.isRetina(), c.scale == 2);
        EXPECT_EQ(p.width(), c.width);
        EXPECT_EQ(p.height(), c.height);
        EXPECT_EQ(p.pixelWidth(), c.pixelWidth);
    }
}

TEST(DeviceProfile, IdentityOptionsAndUnknownArgumentsKept) {
    DeviceProfile p = basePhone();
    std::vector<std::string> args = {"xr-client", "--headless",      "--model",   "iPhone4,1", "--languages=fr_CA,de",
                                     "--mac",     "0a:1b:2c:3d:4e:5f", "--ad-id", "01234567-89ab-4def-8123-456789abcdef",
                                     "--no-ad-tracking", "--system-version", "6.1", "--frames", "3"};
    ASSERT_TRUE(app::applyDeviceOptions(p, args));
    // Arguments unknown to the device parser stay in their order, and "3" stays with its
    // "--frames".
    EXPECT_EQ(args, (std::vector<std::string>{"xr-client", "--headless", "--frames", "3"}));
    EXPECT_EQ(p.model, "iPhone4,1");
    // Values are brought to one form: an underscore in a language becomes a hyphen, and
    // hexadecimal letters in both identifiers become capitals.
    EXPECT_EQ(p.preferredLanguages, (std::vector<std::string>{"fr-CA", "de"}));
    EXPECT_EQ(p.hardwareAddress, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(p.advertisingIdentifier, "01234567-89AB-4DEF-8123-456789ABCDEF");
    EXPECT_FALSE(p.advertisingTrackingEnabled);
    EXPECT_EQ(p.systemVersion, "6.1");
}

TEST(DeviceProfile, BadValuesLeaveEverythingUnchanged) {
    // Each row holds one bad or missing value. The first puts a valid "--retina" before it, which
    // is what gives the scale check below something to catch.
    const std::vector<std::vector<std::string>> bad = {
        {"x", "--retina", "--device", "watch"}, {"x", "--scale", "3"},      {"x", "--screen", "12"},
        {"x", "--screen", "0x100"},             {"x", "--orientation", "up"}, {"x", "--mac", "00:11"},
        {"x", "--ad-id", "nope"},               {"x", "--languages", "??"},  {"x", "--model"},
    };
    for (const auto& original : bad) {
        DeviceProfile p = basePhone();
        std::vector<std::string> args = original;
        std::string error;
        EXPECT_FALSE(app::applyDeviceOptions(p, args, &error)) << original[1];
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(args, original);
        EXPECT_EQ(p.contentScale, 1); // not even the options before the bad one
        EXPECT_FALSE(p.isTablet());
    }
}

TEST(DeviceProfile, LanguagesFromLocaleSettings) {
    struct Case {
        const char* locale;
        const char* language;
    };
    // The encoding after "." and the modifier after "@" are dropped and the region is capitalised.
    // "C" and "POSIX" count as English, while text that names no language gives an empty string.
    for (Case c : {Case{"fr_CA.UTF-8", "fr-CA"}, Case{"de_DE@euro", "de-DE"}, Case{"en", "en"}, Case{"C", "en"},
                   Case{"POSIX", "en"}, Case{"pt-br", "pt-BR"}, Case{"", ""}, Case{"1234", ""}}) {
        EXPECT_EQ(app::languageFromLocale(c.locale), c.language) << c.locale;
    }
    using V = std::vector<std::string>;
    // The colon list comes first in its own order, then the language of the locale: fr, de, fr-FR.
    EXPECT_EQ(app::languagesFromEnvironment("fr:de", nullptr, nullptr, "fr_FR.UTF-8"), (V{"fr", "de", "fr-FR"}));
    // LC_ALL wins over LANG; LANGUAGE is ignored under the C locale.
    EXPECT_EQ(app::languagesFromEnvironment(nullptr, "es_ES.UTF-8", nullptr, "fr_FR"), (V{"es-ES"}));
    EXPECT_EQ(app::languagesFromEnvironment("fr", nullptr, nullptr, "C.UTF-8"), (V{"en"}));
    // With nothing set the list is still not empty; English is the fallback.
    EXPECT_EQ(app::languagesFromEnvironment(nullptr, nullptr, nullptr, nullptr), (V{"en"}));
}

TEST(DeviceProfile, DesktopDefaultsAndTheProfileInForce) {
    DeviceProfile a = app::desktopDefaults(), b = app::desktopDefaults();
    EXPECT_FALSE(a.isTablet());
    EXPECT_EQ(a.contentScale, 1);
    EXPECT_FALSE(a.model.empty());
    EXPECT_FALSE(a.systemVersion.empty());
    EXPECT_FALSE(a.preferredLanguages.empty());
    // The pattern of a random (version 4) UUID in capitals: the third group starts with 4, the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(a.advertisingIdentifier, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.advertisingIdentifier;
    EXPECT_EQ(a.advertisingIdentifier, b.advertisingIdentifier); // stable
    // A machine may yield no hardware address; an empty one is accepted, and only a present one
    // must have six pairs.
    if (!a.hardwareAddress.empty())
        EXPECT_TRUE(std::regex_match(a.hardwareAddress, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")));

    // setDevice() replaces the profile for the whole process, so the old one is kept for putting
    // back.
    DeviceProfile saved = app::device();
    DeviceProfile tablet = saved;
    tablet.idiom = app::DeviceIdiom::Tablet;
    app::setDevice(tablet);
    EXPECT_TRUE(app::device().isTablet());
    app::setDevice(saved);
    EXPECT_FALSE(app::device().isTablet());
}

} // namespace
