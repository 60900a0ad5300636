/*
 * Keeps the on/off settings in the user defaults and works out the active language. The getters go
 * through readFlag and the setters through writeFlag; setForceEnglishOn also rewrites the stored
 * language list. activeLanguage caches its answer under a mutex, so once it has answered, a
 * changed flag or language list shows up there only after resetActiveLanguage.
 */
#include "framework/ui/util/KTUtilities.h"

#include <mutex>
#include <optional>

#include <unicode/locid.h>

#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTSystem.h"
#include "platform/foundation/UserDefaults.h"

// ---- settings flags ---------------------------------------------------------------------

namespace {

// A present value read as a boolean; a missing one stored as the default
// (when asked) and returned.
bool readFlag(const char* key, bool fallback, bool storeDefault) {
    UserDefaults& defaults = UserDefaults::standard();
    Value v = defaults.objectForKey(key);
    if (v.isNil()) {
        // Once stored, the default wins over any later one: particles first read on a
        // low-performance device stay off until set, even if that check would answer otherwise
        // afterwards.
        if (storeDefault) defaults.setObjectForKey(key, Value(fallback));
        return fallback;
    }
    return v.boolValue();
}

void writeFlag(const char* key, bool on) { UserDefaults::standard().setObjectForKey(key, Value(on)); }

}  // namespace

bool KTSettingsFlags::particlesOn() { return readFlag("particles", !KTSystem::isLowPerformanceDevice(), true); }
void KTSettingsFlags::setParticlesOn(bool on) { writeFlag("particles", on); }

bool KTSettingsFlags::advancedShadersOn() {
    return readFlag("advancedShaders", !KTSystem::isLowPerformanceDevice(), true);
}
void KTSettingsFlags::setAdvancedShadersOn(bool on) { writeFlag("advancedShaders", on); }

// Reading does not store the default, so a missing entry stays missing until setForceEnglishOn is
// called.
bool KTSettingsFlags::forceEnglishOn() { return readFlag("forceEnglish", false, false); }

void KTSettingsFlags::setForceEnglishOn(bool on) {
    UserDefaults& defaults = UserDefaults::standard();
    if (on) {
        // English goes first and the device's languages follow: "fr", "en-US" gives "en", "fr",
        // "en-US". If "en" is already among them it appears twice.
        auto languages = std::make_shared<ValueArray>();
        languages->append(Value("en"));
        for (const std::string& language : KTDeviceFacts::current().preferredLanguages()) languages->append(Value(language));
        defaults.setObjectForKey("AppleLanguages", Value(languages));
    } else if (!defaults.objectForKey("AppleLanguages").isAbsent()) {
        defaults.removeObjectForKey("AppleLanguages");
    }
    writeFlag("forceEnglish", on);
}

bool KTSettingsFlags::expandProfileOn() { return readFlag("expandProfile", !KTSystem::isLowMemoryDevice(), true); }
void KTSettingsFlags::setExpandProfileOn(bool on) { writeFlag("expandProfile", on); }

bool KTSettingsFlags::showBackgroundReticleOn() { return readFlag("showBackgroundReticle", true, true); }
void KTSettingsFlags::setShowBackgroundReticleOn(bool on) { writeFlag("showBackgroundReticle", on); }

bool KTSettingsFlags::showGoreOn() { return readFlag("showGore", false, true); }
void KTSettingsFlags::setShowGoreOn(bool on) { writeFlag("showGore", on); }

bool KTSettingsFlags::newEmpireBattleOn() { return readFlag("newEmpireBattle", true, true); }
void KTSettingsFlags::setNewEmpireBattleOn(bool on) { writeFlag("newEmpireBattle", on); }

// ---- active language -------------------------------------------------------------------------

namespace {

std::mutex gLanguageLock;
std::optional<std::string> gActiveLanguage;

// "fr_CA", "fr-ca" and "fr-CA" all give "fr-CA".
std::string canonicalLanguage(std::string tag) {
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // A tag ICU cannot read comes back as given, apart from the underscores already changed to
    // hyphens.
    if (U_FAILURE(status)) return tag;
    status = U_ZERO_ERROR;
    std::string out = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || out.empty() || out == "und") return tag;
    return out;
}

}  // namespace

std::string KTLanguage::activeLanguage() {
    // The lock is held while the flag and the device facts are read, and it is not recursive, so
    // an installed KTDeviceFacts must not call activeLanguage from preferredLanguages.
    std::lock_guard<std::mutex> guard(gLanguageLock);
    if (!gActiveLanguage) {
        if (KTSettingsFlags::forceEnglishOn()) {
            gActiveLanguage = "en";
        } else {
            auto languages = KTDeviceFacts::current().preferredLanguages();
            // Only the first preferred language counts; an empty list gives English.
            gActiveLanguage = languages.empty() ? std::string("en") : canonicalLanguage(languages.front());
        }
    }
    return *gActiveLanguage;
}

void KTLanguage::resetActiveLanguage() {
    std::lock_guard<std::mutex> guard(gLanguageLock);
    gActiveLanguage.reset();
}

