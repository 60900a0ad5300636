#pragma once
// The one table of every visible text: a JSON object of key -> text per
// language and text version, fetched from the graphics host through the
// asset cache ("_locale/client_strings_VERSION_LANGUAGE.json"). Lookups take
// the caller's English default when the table lacks the key; a translator
// mode shows keys instead of texts. XRSharedLibStrings reroutes the
// framework's own texts here.

#include <memory>
#include <string>
#include <string_view>

#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class UserDefaults;

class XRLocalizeDataFactory : public Object {
    XR_OBJECT(XRLocalizeDataFactory, Object)

public:
    // The single instance, made on first use (thread-safe); making it starts
    // the fetch of the stored (or device) language at the stored (or
    // application) version, and installs the table as the data layer's text
    // source.
    static std::shared_ptr<XRLocalizeDataFactory> sharedLocalizeDataFactory();
    // Tests: the next use makes a fresh instance.
    static void resetShared();

    std::string getLocalizedStringForKeyWithDefaultString(std::string_view key, std::string_view english) const;
    std::string getLocalizedStringForKey(std::string_view key) const {
        return getLocalizedStringForKeyWithDefaultString(key, key);
    }
    // Every "{name}" of the text replaced by the value's text form; in
    // translator mode "_value" is appended per variable instead.
    std::string replaceVariablesInTextWithVariables(const std::string& text, const Value& variables) const;

    std::string getLanguage() const;
    void setLanguage(const Value& language);
    void resetToDeviceLanguage();
    // Takes a version only when it compares greater than the current one.
    void setVersion(const Value& version);
    // Merges server-sent pairs into the table (given texts win).
    void addKeyValuePairs(const Value& pairs);
    void setDisplayKeys(bool on) { displayKeys_ = on; }
    bool getDisplayKeys() const { return displayKeys_; }

    void loadLocalizeJSONWithVersion(const std::string& language, const std::string& version);
    void jsonLoadedWithParams(const Value& data, const Value& params);
    // Into the standard user defaults when none are given.
    void saveLocalizeManual(UserDefaults* defaults = nullptr);

    // The file's URL text for a version and a language (empty when the
    // graphics URL is not known).
    static std::string fileURL(const std::string& version, const std::string& language);

    const std::string& currentLanguage() const { return currentLanguage_; }
    const std::string& currentVersion() const { return currentVersion_; }
    bool loadsLocked() const { return lockLoadJSON_; }
    bool languageManual() const { return isLanguageManual_; }
    const Value& table() const { return keyValueStrings_; }

    // Creation steps (public for the class's one-time maker).
    void setUp();

private:
    bool displayKeys_ = false;
    bool lockLoadJSON_ = false;
    bool isLanguageManual_ = false;
    std::string currentLanguage_;
    std::string currentVersion_;
    Value keyValueStrings_;  // absent until a file arrived
};

// The framework's text table rerouted to the localisation table: a framework
// key missing from the language file shows as the key.
class XRSharedLibStrings : public KTSharedLibStrings {
    XR_OBJECT(XRSharedLibStrings, KTSharedLibStrings)

public:
    std::optional<std::string> localizedStringForKey(std::string_view key) override;
    std::string formattedStringForKeyWithStringReplacementStringContext(std::string_view key, const std::string& text,
                                                                        std::string_view context) override;
    std::string formattedStringForKeyWithIntReplacementIntContext(std::string_view key, int value,
                                                                  std::string_view context) override;
    std::string formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
        std::string_view key, int first, std::string_view contextOne, int second,
        std::string_view contextTwo) override;
    void setUpStringTable() override {}
};

// The localised text of a key with its English default.
inline std::string XRLocalized(std::string_view key, std::string_view english) {
    return XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLocalizedStringForKeyWithDefaultString(key, english);
}
