#pragma once
// Texts of the account screens by key: the backend's translations first, then the SDK's own
// string tables in its resource bundle, then the given default (the key itself). The language
// is the locale provider's first preference. Backend replies are turned into a table on a
// worker queue and stored under a lock shared with the main-thread lookups.
#include <memory>
#include <string>

#include "account/RequestSerializer.h"
#include "platform/foundation/Value.h"

namespace account {

// Numbers as a locale writes them ("1.234,5" in "de_DE").
class NumberFormatter {
public:
    explicit NumberFormatter(std::string locale) : locale_(std::move(locale)) {}
    const std::string& locale() const { return locale_; }
    // Decimal with the locale's grouping; empty for a value that is no number.
    std::string format(double value) const;

private:
    std::string locale_;
};

// Dates as a locale writes them: the medium date and the short time.
class DateFormatter {
public:
    // The time zone by its identifier ("UTC", "Europe/Paris"); empty for the device's.
    explicit DateFormatter(std::string locale, std::string timeZone = {})
        : locale_(std::move(locale)), timeZone_(std::move(timeZone)) {}
    const std::string& locale() const { return locale_; }
    // Seconds since 1970; empty for a value that is no number.
    std::string format(double secondsSince1970) const;

private:
    std::string locale_, timeZone_;
};

class LocalizationService {
public:
    explicit LocalizationService(std::weak_ptr<const LocaleProvider> provider);

    std::string preferredLanguage() const;
    // The bundle's table for the language (at once), then the backend's (when it answers).
    void prepareTranslations();
    void prepareTranslationsFromBundle();
    void prepareTranslationsFromBackend();

    std::string t(const std::string& key, const Value& substitutions = Value()) const;
    std::string t(const std::string& key, const std::string& fallback, const Value& substitutions) const;

    // New formatters in the provider's preferred locale.
    NumberFormatter numberFormatter() const;
    DateFormatter dateFormatter() const;

    // Every "{name}" of the template replaced by the text of its value.
    static std::string stringFromTemplate(std::string text, const Value& substitutions);
    // The translations reply ([{"phrase", "trans"}, ...]) as a table stored under `language`.
    static void storeBackendTranslations(const std::string& language, const Value& reply);
    static void resetTranslations();
    // Whether the backend's table for the language is loaded.
    static bool hasBackendTranslations(const std::string& language);

    // The SDK's resource bundle: Paths::bundle()/Nuvo.bundle unless set.
    static std::string bundlePath();
    static void setBundlePath(std::string path);
    // "NuvoFrameworkVersion" of the bundle's "NuvoVersion.plist", or empty.
    static std::string bundleVersion(const std::string& bundle);

private:
    std::weak_ptr<const LocaleProvider> provider_;
};

}  // namespace account
