/*
 * Builds a description of the device from the host system and lets command line options change it.
 * desktopDefaults() collects kernel, os-release, locale, network and machine id values, with
 * fallbacks for several of them. The profile behind device() is filled from it on first use and
 * lives until the program ends; setDevice() overwrites it. applyDeviceOptions() edits only the
 * profile it is given, so the caller has to pass the result to setDevice() for device() to show
 * it.
 */
#include "platform/app/DeviceProfile.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "platform/foundation/ReadFile.h"

namespace app {
namespace {

std::string readOsRelease(const char* key) {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::istringstream in(readFile(path).value_or(std::string()));
        std::string line;
        const std::string prefix = std::string(key) + "=";
        while (std::getline(in, line)) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::string v = line.substr(prefix.size());
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// Takes the first interface in system order that is not loopback and has a six byte address other
// than all zeros. Gives "" when there is none or the list cannot be read.
std::string firstHardwareAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string result;
    for (ifaddrs* a = list; a && result.empty(); a = a->ifa_next) {
        // Entries may have no address at all, so the pointer is tested before the family. Only
        // AF_PACKET entries can be read as sockaddr_ll below.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        if (std::all_of(ll->sll_addr, ll->sll_addr + 6, [](unsigned char b) { return b == 0; })) continue;
        // Six pairs of digits, five colons and the terminator make 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", ll->sll_addr[0], ll->sll_addr[1],
                      ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        // Copied into a string, so nothing refers to the list once it is freed. A non-empty result
        // also ends the loop.
        result = text;
    }
    freeifaddrs(list);
    return result;
}

// FNV-1a with a seed chosen by the caller; the multiplications wrap modulo 2^64 by design. The
// same text under two seeds gives the two halves of an identifier.
uint64_t fnv1a(const std::string& s, uint64_t seed) {
    uint64_t h = seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // A final mix so that nearby inputs spread.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

std::string uuidText(uint64_t hi, uint64_t lo) {
    // Version 4 layout, variant 1.
    hi = (hi & ~0xF000ull) | 0x4000ull;
    // The line above turns a third group of ABCD into 4BCD. This one sets the top two bits to 10,
    // so the fourth group begins with 8, 9, A or B.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    // 32 digits, four hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

// Stays the same between runs while the machine id does. With no readable id the result is random,
// and each call gives another one.
std::string advertisingIdentifierOfMachine() {
    std::string id;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::istringstream in(readFile(path).value_or(std::string()));
        if (std::getline(in, id) && !id.empty()) break;
        id.clear();
    }
    if (id.empty()) {
        // Each call yields 32 bits, so four of them fill the 128.
        std::random_device rd;
        return uuidText((uint64_t(rd()) << 32) | rd(), (uint64_t(rd()) << 32) | rd());
    }
    // Not the machine id itself: a value derived from it for this purpose only.
    const std::string salted = "xr-client advertising identifier:" + id;
    // Hashes one text under two seeds to get 128 bits. Changing the prefix or either seed gives
    // every machine with an id a new identifier.
    return uuidText(fnv1a(salted, 1469598103934665603ull), fnv1a(salted, 0x9E3779B97F4A7C15ull));
}

// Checks the shape only: hyphens at 8, 13, 18 and 23 and hexadecimal digits elsewhere, in either
// case. The version and variant digits are not examined.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// Seventeen characters, with a colon at 2, 5, 8, 11 and 14.
bool isMac(const std::string& s) {
    if (s.size() != 17) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i % 3 == 2) {
            if (s[i] != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

std::string upper(std::string s) {
    // toupper() is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

DeviceProfile& current() {
    // Initialised on the first call, so a program that starts with setDevice() still gathers the
    // defaults once before they are replaced.
    static DeviceProfile profile = desktopDefaults();
    return profile;
}

} // namespace

// Turns a locale name into a language tag: "pt_BR.UTF-8" gives "pt-BR", "EN-us" gives "en-US" and
// "C.UTF-8" gives "en". Gives "" when the language part is not two or three letters. A region with
// other characters is dropped while the language stays, so "zh-Hans-CN" gives "zh".
std::string languageFromLocale(const std::string& locale) {
    std::string s = locale;
    // Drop ".UTF-8" and "@modifier".
    s = s.substr(0, s.find_first_of(".@"));
    if (s.empty()) return {};
    if (s == "C" || s == "POSIX") return "en";
    std::string lang, region;
    size_t sep = s.find_first_of("_-");
    lang = s.substr(0, sep);
    if (sep != std::string::npos) region = s.substr(sep + 1);
    if (lang.size() < 2 || lang.size() > 3 ||
        !std::all_of(lang.begin(), lang.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return {};
    for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (region.empty()) return lang;
    if (!std::all_of(region.begin(), region.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return lang;
    return lang + "-" + upper(region);
}

// Puts the entries of LANGUAGE first and the locale in force last, without repeats. LANGUAGE
// "fr:en" with LANG "de_DE.UTF-8" gives fr, en, de-DE. Null and empty arguments both count as
// unset, and the result holds at least "en".
std::vector<std::string> languagesFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                                  const char* lang) {
    std::vector<std::string> out;
    auto add = [&](const std::string& locale) {
        std::string l = languageFromLocale(locale);
        if (!l.empty() && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    };
    // The locale in force decides; LANGUAGE lists more, unless the locale is "C".
    const char* effective = (lcAll && *lcAll) ? lcAll : (lcMessages && *lcMessages) ? lcMessages : lang;
    std::string eff = effective ? effective : "";
    // The prefix test catches forms such as "C.UTF-8". LANGUAGE is then ignored and the list is
    // just "en".
    const bool plain = eff.empty() || eff == "C" || eff == "POSIX" || eff.rfind("C.", 0) == 0;
    if (language && *language && !plain) {
        std::stringstream list(language);
        std::string item;
        while (std::getline(list, item, ':')) add(item);
    }
    add(eff);
    if (out.empty()) out.push_back("en");
    return out;
}

DeviceProfile desktopDefaults() {
    DeviceProfile p;
    // Zeroed, so release reads as an empty text further down if uname() fails.
    utsname u{};
    if (uname(&u) == 0) {
        p.model = u.machine;
        p.systemName = u.sysname;
    }
    if (p.model.empty()) p.model = "x86_64";
    if (p.systemName.empty()) p.systemName = "Linux";
    p.systemVersion = readOsRelease("VERSION_ID");
    if (p.systemVersion.empty()) {
        // Keeps the leading digits and dots of the kernel release: "5.15.0-91-generic" becomes
        // "5.15.0". A release with nothing else in it is kept whole.
        std::string release = u.release;
        p.systemVersion = release.substr(0, release.find_first_not_of("0123456789."));
    }
    if (p.systemVersion.empty()) p.systemVersion = "1.0";
    p.preferredLanguages = languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                    std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    p.hardwareAddress = firstHardwareAddress();
    p.advertisingIdentifier = advertisingIdentifierOfMachine();
    return p;
}

// Refers to the one shared profile, so a reference kept by a caller shows the new values after
// setDevice().
const DeviceProfile& device() { return current(); }

void setDevice(const DeviceProfile& profile) { current() = profile; }

// Works on copies of the profile and the argument list, so a failure leaves both as they were. On
// success the recognised options are gone from args and the rest keep their order.
bool applyDeviceOptions(DeviceProfile& profile, std::vector<std::string>& args, std::string* error) {
    DeviceProfile p = profile;
    std::vector<std::string> rest;
    // Lets an explicit size win over the one that --device implies, in either order: "--screen
    // 400x300 --device tablet" keeps 300 by 400. Between --tall and --screen the later one counts.
    bool screenGiven = false;
    // Always false, so a caller can return it directly; error may be null.
    auto failWith = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const char* withValue[] = {"--device", "--scale", "--screen", "--orientation", "--model",
                               "--system-version", "--languages", "--mac", "--ad-id"};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // The first element is kept unread, as argv[0] is the program name.
        if (i == 0) {
            rest.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool hasInline = false;
        // Splits at the first "=", so a value may contain more of them. Only arguments that begin
        // with "--" are split.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasInline = true;
        }
        const bool takesValue =
            std::any_of(std::begin(withValue), std::end(withValue), [&](const char* o) { return name == o; });
        // The next element is taken as the value whatever it looks like, and the index moves past
        // it. An inline empty value, as in "--model=", skips this step and is left to the checks
        // of each option.
        if (takesValue && !hasInline) {
            if (i + 1 >= args.size()) return failWith(name + " needs a value");
            value = args[++i];
        }
        if (name == "--device") {
            if (value == "phone") {
                p.idiom = DeviceIdiom::Phone;
                if (!screenGiven) p.screenWidth = kPhoneWidth, p.screenHeight = kPhoneHeight;
            } else if (value == "tablet") {
                p.idiom = DeviceIdiom::Tablet;
                if (!screenGiven) p.screenWidth = kTabletWidth, p.screenHeight = kTabletHeight;
            } else {
                return failWith("--device: phone or tablet, not \"" + value + "\"");
            }
        } else if (name == "--scale") {
            if (value == "1") p.contentScale = 1;
            else if (value == "2") p.contentScale = 2;
            else return failWith("--scale: 1 or 2, not \"" + value + "\"");
        } else if (name == "--retina") {
            p.contentScale = 2;
        } else if (name == "--tall") {
            p.screenWidth = kPhoneWidth;
            p.screenHeight = kTallPhoneHeight;
            screenGiven = true;
        } else if (name == "--screen") {
            int w = 0, h = 0;
            char x = 0, extra = 0;
            // The fourth conversion is there to catch trailing text: "320x480" converts three
            // items and passes, "320x480p" converts four and is refused.
            if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 ||
                h <= 0 || w > 8192 || h > 8192)
                return failWith("--screen: WIDTHxHEIGHT in points, not \"" + value + "\"");
            // The shorter side is stored as the width, so "1024x768" becomes 768 by 1024. How the
            // device is held is set only by --orientation.
            p.screenWidth = std::min(w, h);
            p.screenHeight = std::max(w, h);
            screenGiven = true;
        } else if (name == "--orientation") {
            if (value == "portrait") p.orientation = Orientation::Portrait;
            else if (value == "upside-down") p.orientation = Orientation::PortraitUpsideDown;
            else if (value == "landscape-left") p.orientation = Orientation::LandscapeLeft;
            else if (value == "landscape-right" || value == "landscape") p.orientation = Orientation::LandscapeRight;
            else return failWith("--orientation: portrait, upside-down, landscape-left or landscape-right");
        } else if (name == "--model") {
            if (value.empty()) return failWith("--model needs a value");
            p.model = value;
        } else if (name == "--system-version") {
            if (value.empty()) return failWith("--system-version needs a value");
            p.systemVersion = value;
        } else if (name == "--languages") {
            std::vector<std::string> langs;
            std::stringstream list(value);
            std::string item;
            // Stricter than the environment: one bad entry, such as the empty one in "en,,fr",
            // refuses the whole option. Repeats are kept.
            while (std::getline(list, item, ',')) {
                std::string l = languageFromLocale(item);
                if (l.empty()) return failWith("--languages: not a language: \"" + item + "\"");
                langs.push_back(l);
            }
            if (langs.empty()) return failWith("--languages needs at least one language");
            p.preferredLanguages = langs;
        } else if (name == "--mac") {
            if (!isMac(value)) return failWith("--mac: six hexadecimal bytes joined by ':'");
            // Upper case matches the form that firstHardwareAddress() produces.
            p.hardwareAddress = upper(value);
        } else if (name == "--ad-id") {
            if (!isUuid(value)) return failWith("--ad-id: a UUID");
            p.advertisingIdentifier = upper(value);
        } else if (name == "--no-ad-tracking") {
            p.advertisingTrackingEnabled = false;
        } else {
            // Unrecognised arguments pass on whole, with any "=value" still attached, for the
            // caller to deal with.
            rest.push_back(arg);
        }
    }
    // Reached only when every argument was accepted; this is the one place where the caller's
    // objects change.
    profile = p;
    args = std::move(rest);
    return true;
}

const char* deviceOptionsHelp() {
    return "  --device phone|tablet     device kind (tablet: 768x1024 points)\n"
           "  --scale 1|2, --retina     content scale\n"
           "  --tall                    a 320x568 phone screen\n"
           "  --screen WxH              screen size in points\n"
           "  --orientation O           portrait, upside-down, landscape-left, landscape-right\n"
           "  --model ID                hardware model identifier\n"
           "  --system-version V        system version text\n"
           "  --languages en,fr         preferred languages\n"
           "  --mac AA:BB:CC:DD:EE:FF   hardware address\n"
           "  --ad-id UUID              advertising identifier\n"
           "  --no-ad-tracking          advertising tracking off\n";
}

} // namespace app
