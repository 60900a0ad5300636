/*
 * Keeps the process-wide strings that come from the login reply, along with the app and system
 * versions, and answers fixed lookups for rarity colours and hero classes. The login strings begin
 * as defaults built from XRDataSettings, are overwritten by setStringsFromLoginDict() and return
 * to the defaults through resetLoginStrings(). They share one mutex with the versions, and helpers
 * ending in "Locked" expect the caller to hold it. The colour and class lookups use none of this
 * state and take no lock here.
 */
#include "game/data/XRDefines.h"

#include <map>
#include <mutex>

#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRLocalizedText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"

namespace {

struct Strings {
    std::mutex mutex;
    bool initialised = false;
    // An empty optional marks a key the login reply left without a usable value. The transparent
    // comparator lets find() take a string_view without building a string.
    std::map<std::string, std::optional<std::string>, std::less<>> login;
    std::optional<std::string> appVersion;
    // Tells "looked up and found nothing" apart from "not looked up yet"; appVersion alone is
    // empty in both cases.
    bool appVersionStored = false;
    // Holds only a value set by setSystemVersion(); the device's own version is never stored here.
    std::optional<std::string> systemVersion;
};

Strings& strings() {
    static Strings s;
    return s;
}

// Takes the settings mutex while the caller holds this one, so XRDataSettings must not call the
// locking functions here under its own lock. The settings are read at this moment: an override
// made later shows in these strings only after resetLoginStrings().
void setDefaultsLocked(Strings& s) {
    const std::string main = XRDefines::defaultMainUrl();
    const std::string graphics = XRDefines::defaultGraphicsUrl();
    s.login = {
        {"akamai_server_url", graphics},
        {"akamai_server_url_short", graphics},
        {"iap_url", main},
        {"track_url", main},
        {"server_data_url", main},
        {"app_store_id", std::string()},
        {"forum_url", XRDataSettings::forumUrl()},
        {"review_url", XRDataSettings::reviewUrl()},
        {"support_email", XRDataSettings::supportEmail()},
        {"eof", std::string()},
        {"particles_url", XRDefines::defaultParticlesUrl()},
    };
    s.initialised = true;
}

void ensureLocked(Strings& s) {
    if (!s.initialised) setDefaultsLocked(s);
}

// Gives nothing both when the file cannot be read and when it has no version text; only the second
// is logged.
std::optional<std::string> bundleShortVersion() {
    const auto bytes = readFile(Paths::bundleFile("Info.plist"));
    if (!bytes) return std::nullopt;
    Error error;
    Value info = parsePropertyList(*bytes, &error);
    Value version = info.objectForKey("CFBundleShortVersionString");
    if (!version.isText()) {
        XR_LOG_ERROR("the bundle's Info.plist has no short version string (%@)", error.description());
        return std::nullopt;
    }
    return version.asText();
}

// Lets an id sent as a number match the table's text ids. Any other type becomes an empty key,
// which matches no row.
std::string classKey(const Value& classId) {
    return classId.isText() ? classId.asText() : classId.isNumber() ? classId.stringValue() : std::string();
}

struct HeroClass {
    const char* id;
    const char* nameKey;
    const char* name;
    // When this is null, info is null too, and both must be filled in together.
    const char* infoKey;  // null: no description
    const char* info;
    const char* image;
};

constexpr const char* kNeutralIcon = "dynamic_images/icon_class_neutral_lg.png";

constexpr HeroClass kHeroClasses[] = {
    {"1", "class_spec_op_caps", "SPEC OP", "class_spec_op_info",
     "Spec Op heroes excel at hitting evasive enemies and attacking harder to reach buildings.",
     "dynamic_images/icon_class_specop_lg.png"},
    {"2", "class_brawler_caps", "BRAWLER", "class_brawler_info",
     "Brawler heroes have high health and are capable of taking lots of damage for your team.",
     "dynamic_images/icon_class_brawler_lg.png"},
    {"3", "class_blaster_caps", "BLASTER", "class_blaster_info",
     "Blaster heroes excel at Area-Of-Effect attacks making quick work against weaker targets.",
     "dynamic_images/icon_class_blaster_lg.png"},
    {"4", "class_back_up_1_caps", "BACK UP 1", nullptr, nullptr, kNeutralIcon},
    {"5", "class_back_up_2_caps", "BACK UP 2", nullptr, nullptr, kNeutralIcon},
};

// The result points into the constant table, so it stays valid for the whole run; null means an
// unknown class.
const HeroClass* heroClass(const Value& classId) {
    const std::string id = classKey(classId);
    for (const auto& c : kHeroClasses) {
        if (id == c.id) return &c;
    }
    return nullptr;
}

}  // namespace

void XRDefines::setStringsFromLoginDict(const Value& login) {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    // Needed even though strings are about to be written: otherwise the next loginString() would
    // find the state uninitialised and replace the login's values with defaults.
    ensureLocked(s);
    for (const char* key : kLoginKeys) {
        Value v = login.objectForKey(key);
        if (v.isText()) {
            s.login[key] = v.asText();
        } else if (v.isNumber()) {
            s.login[key] = v.stringValue();
        } else {
            // A key the reply omits loses its earlier value and does not fall back to the default.
            // A reply with only "iap_url" empties every other key in kLoginKeys.
            s.login[key] = std::nullopt;
        }
    }
}

void XRDefines::resetLoginStrings() {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    setDefaultsLocked(s);
}

// Returns a copy, which stays usable after the lock is released. An unknown key and an emptied one
// look the same to the caller.
std::optional<std::string> XRDefines::loginString(std::string_view key) {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    ensureLocked(s);
    auto it = s.login.find(key);
    return it == s.login.end() ? std::nullopt : it->second;
}

// The setting must not end in a slash, or the result would contain "//m2". The graphics and
// particles addresses end in a slash and this one does not, so callers join paths differently.
std::string XRDefines::defaultMainUrl() { return XRDataSettings::gameHost() + "/m2"; }
std::string XRDefines::defaultGraphicsUrl() { return XRDataSettings::gameHost() + "/m2/graphics/"; }
std::string XRDefines::defaultParticlesUrl() { return XRDataSettings::gameHost() + "/m2/graphics/particles/"; }

std::optional<std::string> XRDefines::appVersion() {
    Strings& s = strings();
    {
        std::lock_guard lock(s.mutex);
        if (s.appVersionStored) return s.appVersion;
    }
    // The bundle is read without the lock, so a slow read does not block the other strings.
    auto version = bundleShortVersion();
    std::lock_guard lock(s.mutex);
    // Checked again because another thread may have stored a version during the read; that one is
    // kept. A failed lookup is stored as well, so the file is not read on every call.
    if (!s.appVersionStored) {
        s.appVersion = version;
        s.appVersionStored = true;
    }
    return s.appVersion;
}

void XRDefines::setAppVersion(std::optional<std::string> version) {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    // Passing no version clears the flag, and the next appVersion() reads the bundle again.
    s.appVersionStored = version.has_value();
    s.appVersion = std::move(version);
}

std::string XRDefines::systemVersion() {
    Strings& s = strings();
    {
        std::lock_guard lock(s.mutex);
        if (s.systemVersion) return *s.systemVersion;
    }
    // Asked on every call and outside the lock; only a set version takes its place.
    return KTDeviceIdentifiers::current().systemVersion();
}

void XRDefines::setSystemVersion(std::optional<std::string> version) {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    s.systemVersion = std::move(version);
}

// The match is exact and case-sensitive: "epic" gets its colour, while "Epic" and any unknown
// rarity get white.
sg::Color3B XRDefines::getColorForRarityString(std::string_view rarity) {
    if (rarity == "legendary") return {241, 161, 57};
    if (rarity == "epic") return {214, 99, 190};
    if (rarity == "rare") return {4, 200, 199};
    if (rarity == "uncommon") return {0, 204, 0};
    return {255, 255, 255};
}

std::string XRDefines::getNameForClass(const Value& classId) {
    const HeroClass* c = heroClass(classId);
    return c ? XRLocalizedText::localizedString(c->nameKey, c->name) : std::string("N/A");
}

std::string XRDefines::getInfoForClass(const Value& classId) {
    const HeroClass* c = heroClass(classId);
    // The second test keeps null pointers from localizedString(): class 4 has a name but no
    // description and gives "N/A", like an unknown class.
    if (!c || !c->infoKey) return "N/A";
    return XRLocalizedText::localizedString(c->infoKey, c->info);
}

std::string XRDefines::getImageForClass(const Value& classId) {
    const HeroClass* c = heroClass(classId);
    // Unknown classes share the neutral icon with classes 4 and 5, so the image does not tell them
    // apart.
    return c ? c->image : kNeutralIcon;
}
