#pragma once
// The device the client believes it runs on: phone or tablet, the screen in
// points and its content scale, the orientation, the hardware model, the
// system version, the preferred languages, a hardware address and the
// advertising identifier. On a desktop everything has a default read from
// the machine, and command-line options switch any of it so that every
// phone/tablet and retina branch can be run.

#include <string>
#include <vector>

namespace app {

enum class DeviceIdiom { Phone = 0, Tablet = 1 };

// The platform's interface orientations: 1 portrait, 2 upside down, 3 and 4 landscape.
enum class Orientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

struct DeviceProfile {
    DeviceIdiom idiom = DeviceIdiom::Phone;
    // The screen in points, in its portrait form (width <= height).
    double screenWidth = 320;
    double screenHeight = 480;
    double contentScale = 1; // 1, or 2 on a retina screen
    Orientation orientation = Orientation::Portrait;
    std::string model;             // hardware model identifier ("x86_64" on a desktop)
    std::string systemName;        // "Linux"
    std::string systemVersion;     // "12", the system's version text
    std::vector<std::string> preferredLanguages; // "en", "fr-CA", ... most preferred first
    std::string hardwareAddress;   // "AA:BB:CC:DD:EE:FF", empty when none is found
    std::string advertisingIdentifier;           // UUID text, upper case
    bool advertisingTrackingEnabled = true;

    bool isTablet() const { return idiom == DeviceIdiom::Tablet; }
    bool isRetina() const { return contentScale == 2; }
    bool isLandscape() const {
        return orientation == Orientation::LandscapeLeft || orientation == Orientation::LandscapeRight;
    }
    // The screen in the current orientation, in points and in pixels.
    double width() const { return isLandscape() ? screenHeight : screenWidth; }
    double height() const { return isLandscape() ? screenWidth : screenHeight; }
    int pixelWidth() const { return static_cast<int>(width() * contentScale + 0.5); }
    int pixelHeight() const { return static_cast<int>(height() * contentScale + 0.5); }
};

// Screen sizes in points.
constexpr double kPhoneWidth = 320, kPhoneHeight = 480, kTallPhoneHeight = 568;
constexpr double kTabletWidth = 768, kTabletHeight = 1024;

// A phone profile with the facts of this machine: model from uname, system
// name and version from os-release, languages from LANGUAGE / LC_ALL /
// LC_MESSAGES / LANG, the address of the first non-loopback interface, and an
// advertising identifier derived from the machine id (stable across runs).
DeviceProfile desktopDefaults();

// The profile in force (desktopDefaults() until set).
const DeviceProfile& device();
void setDevice(const DeviceProfile& profile);

// Applies and removes the device options found in args (args[0], the
// program, is kept). Options:
//   --device phone|tablet   (tablet also switches the screen to 768x1024)
//   --scale 1|2             --retina (same as --scale 2)
//   --tall                  (a 320x568 phone screen)
//   --screen WxH            (points, portrait)
//   --orientation portrait|upside-down|landscape-left|landscape-right
//   --model ID  --system-version V  --languages en,fr  --mac AA:BB:CC:DD:EE:FF
//   --ad-id UUID  --no-ad-tracking
// Each also accepts --name=value. False with an error text on an unknown
// value; the profile is then unchanged.
bool applyDeviceOptions(DeviceProfile& profile, std::vector<std::string>& args, std::string* error = nullptr);
const char* deviceOptionsHelp();

// Helpers exposed for tests.
// "fr_CA.UTF-8" -> "fr-CA"; "C" and "POSIX" -> "en"; empty on nonsense.
std::string languageFromLocale(const std::string& locale);
// The preferred languages from a LANGUAGE-style list and the locale variables.
std::vector<std::string> languagesFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                                  const char* lang);

} // namespace app
