/*
 * Keeps the table of translated texts for one language and version, and hands texts out with their
 * placeholders filled in. The shared instance starts from the saved settings, requests the
 * matching JSON file and answers with the English default until a table is there. Changing the
 * language or the version starts a new request, whose answer arrives in jsonLoadedWithParams();
 * that also saves the settings. The data layer reaches the table through installed callbacks, and
 * the XRSharedLibStrings functions at the end go through the shared instance.
 */
#include "game/shell/XRLocalizeDataFactory.h"

#include <mutex>

#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/KTServerURLs.h"
#include "game/data/XRDefines.h"
#include "game/data/XRLocalizedText.h"
#include "game/shell/XRShellValues.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kLangKey = "LOCALIZE_LANG";
constexpr const char* kVersionKey = "LOCALIZE_VERSION";
constexpr const char* kManualKey = "LOCALIZE_MANUAL";

// A function-local static is built on first use, so the lock works even for a caller that runs
// during static initialisation.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<XRLocalizeDataFactory>& sharedInstance() {
    static std::shared_ptr<XRLocalizeDataFactory> instance;
    return instance;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty search text matches at every position, so the loop would never end.
    if (from.empty()) return;
    // The search goes on behind the inserted text. Replacing "{a}" by "{a}{a}" therefore ends
    // after one pass instead of finding its own output again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// The selector text must stay the same as the one passed in loadLocalizeJSONWithVersion(), since
// the file's answer is delivered by that name.
XR_HANDLERS(XRLocalizeDataFactory, XR_HANDLER("jsonLoaded:withParams:", jsonLoadedWithParams));

std::shared_ptr<XRLocalizeDataFactory> XRLocalizeDataFactory::sharedLocalizeDataFactory() {
    // Made and set up under the lock, so that no thread sees a half-made table.
    std::lock_guard lock(sharedMutex());
    if (sharedInstance()) return sharedInstance();
    auto made = std::make_shared<XRLocalizeDataFactory>();
    sharedInstance() = made;
    // The data layer asks the table for texts and for the server's language.
    std::weak_ptr<XRLocalizeDataFactory> weak = made;
    // The callbacks hold the table weakly and fall back to the English text or the active language
    // once it is gone. They must not call sharedLocalizeDataFactory() instead: the mutex is held
    // here and is not recursive.
    XRLocalizedText::install({
        [weak](std::string_view key, std::string_view english) {
            auto table = weak.lock();
            return table ? table->getLocalizedStringForKeyWithDefaultString(key, english) : std::string(english);
        },
        [weak] {
            auto table = weak.lock();
            return table ? table->getLanguage() : KTLanguage::activeLanguage();
        },
        [weak] {
            auto table = weak.lock();
            return table && table->getDisplayKeys();
        },
        [weak](const Value& pairs) {
            if (auto table = weak.lock()) table->addKeyValuePairs(pairs);
        },
    });
    // Still runs under the lock, so nothing called from setUp() on this thread may ask for the
    // shared instance.
    made->setUp();
    return made;
}

void XRLocalizeDataFactory::resetShared() {
    std::lock_guard lock(sharedMutex());
    sharedInstance().reset();
    XRLocalizedText::reset();
}

void XRLocalizeDataFactory::setUp() {
    UserDefaults& defaults = UserDefaults::standard();
    currentLanguage_ = defaults.stringForKey(kLangKey);
    currentVersion_ = defaults.stringForKey(kVersionKey);
    Value manual = defaults.objectForKey(kManualKey);
    isLanguageManual_ = manual.isNumber() && manual.boolValue();
    // A saved language counts only when the player chose it by hand; otherwise the device's active
    // language wins at each start.
    if (!isLanguageManual_ || currentLanguage_.empty()) currentLanguage_ = KTLanguage::activeLanguage();
    // The saved version goes before the app's own, which serves only when none is stored. If both
    // are missing, nothing is requested until setVersion() brings one.
    if (currentVersion_.empty()) currentVersion_ = XRDefines::appVersion().value_or(std::string());
    if (!currentLanguage_.empty() && !currentVersion_.empty()) {
        loadLocalizeJSONWithVersion(currentLanguage_, currentVersion_);
    }
}

std::string XRLocalizeDataFactory::getLocalizedStringForKeyWithDefaultString(std::string_view key,
                                                                             std::string_view english) const {
    if (displayKeys_) return std::string(key);
    if (!keyValueStrings_.isDictionary()) return std::string(english);
    Value text = keyValueStrings_.objectForKey(key);
    // A missing key or an entry that is not text gives the English default.
    if (!text.isText()) return std::string(english);
    return text.asText();
}

std::string XRLocalizeDataFactory::replaceVariablesInTextWithVariables(const std::string& text,
                                                                      const Value& variables) const {
    auto entries = variables.asDictionary();
    if (!entries || entries->count() == 0) return text;
    std::string out = text;
    // Variables are filled in one after the other on the same text, so a value that itself
    // contains a later variable's placeholder is replaced too.
    for (size_t i = 0; i < entries->count(); ++i) {
        const std::string value = entries->valueAt(i).stringValue();
        if (displayKeys_) {
            // A key has no placeholders to fill, so the values are appended: key "gold" with value
            // 5 shows as "gold_5".
            out += "_" + value;
        } else {
            replaceAll(out, "{" + entries->keyAt(i).stringValue() + "}", value);
        }
    }
    return out;
}

std::string XRLocalizeDataFactory::getLanguage() const {
    return currentLanguage_.empty() ? KTLanguage::activeLanguage() : currentLanguage_;
}

void XRLocalizeDataFactory::setLanguage(const Value& language) {
    if (language.isNil()) return;
    isLanguageManual_ = true;
    const std::string chosen = language.stringValue();
    if (chosen == currentLanguage_) {
        // No file is requested for an unchanged language, so the manual flag has to be saved here.
        // After a real change, saving waits for the file's answer.
        saveLocalizeManual();
        return;
    }
    currentLanguage_ = chosen;
    // Without this, jsonLoadedWithParams() would drop the new answer after an earlier one had been
    // accepted.
    lockLoadJSON_ = false;
    loadLocalizeJSONWithVersion(currentLanguage_, currentVersion_);
}

void XRLocalizeDataFactory::resetToDeviceLanguage() {
    isLanguageManual_ = false;
    const std::string device = KTLanguage::activeLanguage();
    if (device == currentLanguage_) {
        saveLocalizeManual();
        return;
    }
    currentLanguage_ = device;
    lockLoadJSON_ = false;
    loadLocalizeJSONWithVersion(currentLanguage_, currentVersion_);
}

void XRLocalizeDataFactory::setVersion(const Value& version) {
    if (version.isNil()) return;
    const std::string offered = version.stringValue();
    // Only a version that compares as higher than the current one gets through, so an equal or
    // older offer causes no reload.
    if (!currentVersion_.empty() && shell::compareNumeric(offered, currentVersion_) <= 0) return;
    currentVersion_ = offered;
    lockLoadJSON_ = false;
    loadLocalizeJSONWithVersion(currentLanguage_, currentVersion_);
}

void XRLocalizeDataFactory::addKeyValuePairs(const Value& pairs) {
    auto given = pairs.asDictionary();
    if (!given || given->count() == 0) return;
    // Merges into a copy and swaps it in at the end. For a key present in both, the added pair
    // wins.
    Value merged = keyValueStrings_.isDictionary() ? keyValueStrings_.copy() : Value::dictionary();
    for (size_t i = 0; i < given->count(); ++i) merged.setObjectForKey(given->keyAt(i), given->valueAt(i));
    keyValueStrings_ = merged;
}

std::string XRLocalizeDataFactory::fileURL(const std::string& version, const std::string& language) {
    // An empty result means no address, and the caller then skips the request. Version "2.1" and
    // language "en" give "_locale/client_strings_2.1_en.json" directly behind the graphics
    // address.
    auto urls = KTServerURLs::serverURLs();
    if (!urls || !urls->graphicsURL().isValid()) return {};
    Url file = Url::parse(urls->graphicsURL().text() + "_locale/client_strings_" + version + "_" + language + ".json");
    return file.isValid() ? file.text() : std::string();
}

void XRLocalizeDataFactory::loadLocalizeJSONWithVersion(const std::string& language, const std::string& version) {
    const std::string url = fileURL(version, language);
    if (url.empty()) {
        XR_LOG("no language file address for %@ version %@", language, version);
        return;
    }
    // These come back with the answer, which is how it can be matched with the language and
    // version wanted by then.
    Value params = Value::dictionary({{Value("lang"), Value(language)}, {Value("version"), Value(version)}});
    KTCacheFactory::cacheProvider()->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
        url, 0, sharedSelfAs<XRLocalizeDataFactory>(), "jsonLoaded:withParams:", params);
}

void XRLocalizeDataFactory::jsonLoadedWithParams(const Value& data, const Value& params) {
    if (lockLoadJSON_ || data.isNil()) return;
    std::string_view text;
    if (data.isBytes()) {
        // The view borrows the bytes without copying them, so it is valid only while data lives.
        text = std::string_view(reinterpret_cast<const char*>(data.asBytes().data()), data.asBytes().size());
    } else if (data.isText()) {
        text = data.asText();
    }
    Error error;
    Value parsed = parseJson(text, &error);
    if (parsed.isDictionary()) {
        keyValueStrings_ = parsed;
    } else {
        XR_LOG_WARNING("language file is no JSON object: %@", error.description());
    }
    Value lang = params.objectForKey("lang");
    Value version = params.objectForKey("version");
    if (lang.isNil() || version.isNil()) return;
    // The player may have switched while the file was on its way. An answer for "de" after a
    // change to "fr" saves no settings and leaves the lock open for the "fr" file.
    if (lang.stringValue() != currentLanguage_ || version.stringValue() != currentVersion_) return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObjectForKey(kLangKey, Value(currentLanguage_));
    defaults.setObjectForKey(kVersionKey, Value(currentVersion_));
    saveLocalizeManual(&defaults);
    lockLoadJSON_ = true;
}

// Null stands for the standard defaults; jsonLoadedWithParams() passes the object it already
// holds.
void XRLocalizeDataFactory::saveLocalizeManual(UserDefaults* defaults) {
    (defaults ? *defaults : UserDefaults::standard()).setObjectForKey(kManualKey, Value(isLanguageManual_));
}

// ---- XRSharedLibStrings ---------------------------------------------------------------

namespace {
// Looks the key up first and then fills in the variables: with the text "{count} left", context
// "count" and value 3 give "3 left".
std::string formatted(std::string_view key, std::initializer_list<std::pair<Value, Value>> variables) {
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    return table->replaceVariablesInTextWithVariables(table->getLocalizedStringForKey(key),
                                                      Value::dictionary(variables));
}
}  // namespace

// The optional always holds a value here, whether or not the table knows the key.
std::optional<std::string> XRSharedLibStrings::localizedStringForKey(std::string_view key) {
    return XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLocalizedStringForKey(key);
}

std::string XRSharedLibStrings::formattedStringForKeyWithStringReplacementStringContext(std::string_view key,
                                                                                       const std::string& text,
                                                                                       std::string_view context) {
    return formatted(key, {{Value(context), Value(text)}});
}

std::string XRSharedLibStrings::formattedStringForKeyWithIntReplacementIntContext(std::string_view key, int value,
                                                                                 std::string_view context) {
    return formatted(key, {{Value(context), Value(value)}});
}

std::string XRSharedLibStrings::formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
    std::string_view key, int first, std::string_view contextOne, int second, std::string_view contextTwo) {
    // Both numbers go into one dictionary and are filled in by a single call: "{have}/{need}" with
    // 2 and 5 becomes "2/5".
    return formatted(key, {{Value(contextOne), Value(first)}, {Value(contextTwo), Value(second)}});
}
