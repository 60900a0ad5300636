/*
 * Resolves each setting at the moment of the call: an override first, then the parsed bundle file,
 * then a constant compiled in here. The getters reach the shared state through lookup(), which
 * takes the mutex and loads the file on first use or after reload(). Getters keep nothing, so a
 * new override or a reload shows on the next call, while a string already handed out stays as it
 * was. Overrides are stored apart from the file's values, so reloading keeps the overrides and
 * resetting them keeps the file.
 */
#include "game/data/XRDataSettings.h"

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"
#include "platform/security/Digest.h"

namespace {

constexpr const char* kFileName = "XRDataSettings.plist";

// Built-in values, kept so that an installation without a settings file talks to
// the deployed server exactly as before.
constexpr const char* kDefaultGameHost = "https://game.quellborn.invalid";
constexpr const char* kDefaultForumUrl = "https://forum.quellborn.invalid/duskfall";
constexpr const char* kDefaultReviewUrl = "https://store.quellborn.invalid/review/duskfall";
constexpr const char* kDefaultSupportEmail = "support@quellborn.invalid";
constexpr const char* kDefaultLegalTermsUrl = "https://www.quellborn.invalid/legal/terms";
constexpr const char* kDefaultLegalLicenceUrl = "https://www.quellborn.invalid/legal/eula";
constexpr const char* kDefaultLegalPrivacyUrl = "https://www.quellborn.invalid/legal/privacy";
constexpr const char* kDefaultLegalLicensorUrl = "https://www.vantor.invalid/";
// The trailing space belongs to the value; trimming it would change the salt.
constexpr const char* kDefaultSignatureSalt = "Kq7#vX2!mR9$tZ4&w ";
constexpr const char* kDefaultDeviceHashSalt = "wqzp48571";
constexpr const char* kDefaultDeviceIdKey = "7mQwT4zRpL9kXvB2nHcY6sJdF3gWtKe8";
constexpr const char* kDefaultChatBroker = "chat.quellborn.invalid:8883";
constexpr const char* kDefaultChatSubscribeKey = "e71b9d04-5a2c-1a7f-8f6a-2b4c9d7e1f05";
// Any replacement, here or in the settings file, must also be exactly 32 bytes long, since text()
// checks only that it is a non-empty text.
constexpr const char* kDefaultChatKey = "T6r+Wq2#Lm9@Xc4+Zp7#Hv3@Bn8+Kd5#";
constexpr const char* kDefaultForcedUpdateStoreUrl = "https://store.quellborn.invalid/app/duskfall";
constexpr const char* kDefaultAccountProductionHost = "https://hoxa.production.invalid";
constexpr const char* kDefaultAccountSandboxHost = "https://hoxa.sandbox.invalid";
constexpr const char* kDefaultAccountMobileKey = "e9c4a8f2b6d0e3a7c1f5b9d4a2e8c6f0";
constexpr const char* kDefaultCrashAnalyticsKey = "5e1a9c3b7d2f8e4a6c0b9d1f3e5a7c2b4d6f8e0a";
constexpr const char* kDefaultCrashReportId = "b3f7e1c9a5d2f4b8e6c0a3d7f1b9e5c2";
// 40 hexadecimal digits, which is 20 bytes and so passes the length check in
// pinnedCertificateDigests().
constexpr const char* kDefaultPinnedDigest = "3f1c8e2a9b7d4056e1a2c3d4b5f60718293a4b5c";

// The mutex guards all the other fields; take it before touching any of them.
struct State {
    std::mutex mutex;
    // Means that a load was tried, not that it succeeded.
    bool loaded = false;
    Value file = Value::dictionary();
    Value overrides = Value::dictionary();
};

// Created on first use, so settings can be read even while other static objects are still being
// constructed.
State& state() {
    static State s;
    return s;
}

// The caller must hold the mutex, which is not recursive, so nothing called from here may read a
// setting.
void loadLocked(State& s) {
    if (s.loaded) return;
    // Set before the read, so that a missing or broken file is tried and logged once and not on
    // every lookup. Only reload() allows another try.
    s.loaded = true;
    // Emptied first, so that a reload that fails falls back to the defaults and not to the values
    // of the earlier file.
    s.file = Value::dictionary();
    const std::string path = Paths::bundleFile(kFileName);
    if (path.empty()) return;
    Error error;
    const auto bytes = readFile(path, &error);
    if (!bytes) {
        // No file: the defaults stand; a file that cannot be read is said so.
        if (!isFileReadError(error, FileReadError::Missing))
            XR_LOG_ERROR("%@; using the built-in settings", error.description());
        return;
    }
    Value parsed = parsePropertyList(*bytes, &error);
    // Only the outermost type is checked here; each value is checked by the getter that uses it.
    if (!parsed.isDictionary()) {
        XR_LOG_ERROR("%@ is not a readable dictionary (%@); using the built-in settings", kFileName,
                     error.description());
        return;
    }
    s.file = parsed;
}

// An override of the wrong kind still hides the file's value: with a number as override for
// gameHost, text() rejects it and returns the built-in host, even if the file holds a good one.
Value lookup(const char* key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    Value v = s.overrides.objectForKey(key);
    if (!v.isAbsent()) return v;
    return s.file.objectForKey(key);
}

}  // namespace

std::string XRDataSettings::text(const char* key, const char* fallback) {
    Value v = lookup(key);
    // Absence is the normal case for an unchanged setting and is not logged, unlike a value that
    // is present but unusable.
    if (v.isAbsent()) return fallback;
    // Numbers are not converted, and an empty text is refused too, so a setting cannot be blanked
    // through the file or an override.
    if (!v.isText() || v.asText().empty()) {
        XR_LOG_ERROR("setting %@ is not a text; using the built-in value", key);
        return fallback;
    }
    return v.asText();
}

// Keys and defaults are both plain character pointers, so a getter that pairs a key with another
// setting's default still compiles. Check both names when adding one.
std::string XRDataSettings::gameHost() { return text(kGameHost, kDefaultGameHost); }
std::string XRDataSettings::forumUrl() { return text(kForumUrl, kDefaultForumUrl); }
std::string XRDataSettings::reviewUrl() { return text(kReviewUrl, kDefaultReviewUrl); }
std::string XRDataSettings::supportEmail() { return text(kSupportEmail, kDefaultSupportEmail); }
std::string XRDataSettings::legalTermsUrl() { return text(kLegalTermsUrl, kDefaultLegalTermsUrl); }
std::string XRDataSettings::legalLicenceUrl() { return text(kLegalLicenceUrl, kDefaultLegalLicenceUrl); }
std::string XRDataSettings::legalPrivacyUrl() { return text(kLegalPrivacyUrl, kDefaultLegalPrivacyUrl); }
std::string XRDataSettings::legalLicensorUrl() { return text(kLegalLicensorUrl, kDefaultLegalLicensorUrl); }
std::string XRDataSettings::signatureSalt() { return text(kSignatureSalt, kDefaultSignatureSalt); }
std::string XRDataSettings::deviceHashSalt() { return text(kDeviceHashSalt, kDefaultDeviceHashSalt); }
std::string XRDataSettings::deviceIdKey() { return text(kDeviceIdKey, kDefaultDeviceIdKey); }
std::string XRDataSettings::chatKey() { return text(kChatKey, kDefaultChatKey); }
std::string XRDataSettings::forcedUpdateStoreUrl() {
    return text(kForcedUpdateStoreUrl, kDefaultForcedUpdateStoreUrl);
}

std::string XRDataSettings::accountProductionHost() {
    return text(kAccountProductionHost, kDefaultAccountProductionHost);
}
std::string XRDataSettings::accountSandboxHost() { return text(kAccountSandboxHost, kDefaultAccountSandboxHost); }
std::string XRDataSettings::accountMobileKey() { return text(kAccountMobileKey, kDefaultAccountMobileKey); }
std::string XRDataSettings::crashAnalyticsKey() { return text(kCrashAnalyticsKey, kDefaultCrashAnalyticsKey); }
std::string XRDataSettings::crashReportId() { return text(kCrashReportId, kDefaultCrashReportId); }
std::string XRDataSettings::shortMessageApiHost() { return text(kShortMessageApiHost, "https://api.shortmessage.invalid"); }
std::string XRDataSettings::socialNetworkSettingsFile() { return text(kSocialNetworkSettingsFile, ""); }
std::string XRDataSettings::chatBroker() { return text(kChatBroker, kDefaultChatBroker); }
std::string XRDataSettings::chatSubscribeKey() { return text(kChatSubscribeKey, kDefaultChatSubscribeKey); }

std::vector<std::vector<uint8_t>> XRDataSettings::pinnedCertificateDigests() {
    Value v = lookup(kPinnedCertificateDigests);
    std::vector<Value> texts;
    if (v.isAbsent()) {
        // The built-in digest is used only when the setting is absent. An array replaces it and
        // does not add to it, so a deployment that still needs it must list it as well.
        texts.push_back(Value(kDefaultPinnedDigest));
    } else if (v.isArray()) {
        texts = v.asArray()->items();
    } else {
        XR_LOG_ERROR("setting %@ is not an array; no certificate is pinned", kPinnedCertificateDigests);
    }
    std::vector<std::vector<uint8_t>> out;
    for (const Value& t : texts) {
        auto bytes = sec::fromHex(t.stringValue());
        // 40 digits give 20 bytes and 64 give 32. A bad entry is dropped alone; the others stay in
        // their order.
        if (bytes && (bytes->size() == sec::kSha1Length || bytes->size() == sec::kSha256Length)) {
            out.push_back(std::move(*bytes));
        } else {
            XR_LOG_ERROR("setting %@ holds a digest that is not 20 or 32 bytes of hexadecimal; left out",
                         kPinnedCertificateDigests);
        }
    }
    return out;
}

// The key is not compared with the known ones: a misspelt key is stored but no getter reads it.
void XRDataSettings::setOverride(std::string_view key, const Value& value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides.setObjectForKey(Value(key), value);
}

void XRDataSettings::resetOverrides() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides = Value::dictionary();
}

// Only clears the flag. The old values stay in memory until the next lookup, which replaces them
// under the same lock before reading.
void XRDataSettings::reload() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
}
