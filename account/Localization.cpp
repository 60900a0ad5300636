/*
 * Finds texts in the preferred language and formats numbers and dates for the preferred locale
 * through ICU. prepareTranslations() fills two process-wide tables, one from the bundle's files
 * and one from the backend. A lookup tries the backend table, then the bundle table, then the
 * caller's fallback, and finally fills in the placeholders. One mutex guards the tables; reading
 * files and asking the backend happen outside it.
 */
#include "account/Localization.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "account/Api.h"
#include "account/Strings.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/ReadFile.h"

namespace account {
namespace {

// Shared by all service objects. Both maps go from preferred language to a table of key and text;
// an empty bundlePath means the default bundle.
struct Tables {
    std::mutex mutex;
    std::unordered_map<std::string, StringTable> backend;
    std::unordered_map<std::string, StringTable> bundle;
    std::string bundlePath;
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

LocalizationService::LocalizationService(std::weak_ptr<const LocaleProvider> provider)
    : provider_(std::move(provider)) {}

std::string LocalizationService::bundlePath() {
    std::lock_guard lock(tables().mutex);
    return tables().bundlePath.empty() ? Paths::bundleFile("Nuvo.bundle") : tables().bundlePath;
}

void LocalizationService::setBundlePath(std::string path) {
    std::lock_guard lock(tables().mutex);
    tables().bundlePath = std::move(path);
}

std::string LocalizationService::bundleVersion(const std::string& bundle) {
    const auto data = readFile(bundle + "/NuvoVersion.plist");
    if (!data) return {};
    return parsePropertyList(*data).stringForKey("NuvoFrameworkVersion");
}

// The provider is held weakly; once it is gone, the default provider answers. An empty language
// list gives "en".
std::string LocalizationService::preferredLanguage() const {
    auto provider = provider_.lock();
    auto languages = provider ? provider->preferredLanguages() : DefaultLocaleProvider::shared()->preferredLanguages();
    return languages.empty() ? std::string("en") : languages.front();
}

void LocalizationService::prepareTranslations() {
    prepareTranslationsFromBundle();
    prepareTranslationsFromBackend();
}

// Loads the first readable table among the preferred languages, with "en" as last resort. It is
// filed under the preferred language, not the one found: with "pt-BR" and "pt" preferred and only
// pt.lproj present, the table goes under "pt-BR", where t() looks. If nothing is found, no entry
// is made and the next call tries again.
void LocalizationService::prepareTranslationsFromBundle() {
    const std::string language = preferredLanguage();
    {
        // The lock is dropped before the files are read, so two threads may load the same
        // language; the later one replaces the table.
        std::lock_guard lock(tables().mutex);
        if (tables().bundle.count(language)) return;
    }
    auto provider = provider_.lock();
    auto languages = provider ? provider->preferredLanguages() : DefaultLocaleProvider::shared()->preferredLanguages();
    languages.push_back("en");
    const std::string bundle = bundlePath();
    for (const auto& candidate : languages) {
        const std::string file = Paths::joinInside(bundle, candidate + ".lproj/Localizable.strings");
        if (file.empty() || !std::filesystem::exists(file)) continue;
        Error error;
        auto table = readStringTable(file, &error);
        // An unreadable file is logged and the next candidate gets its turn.
        if (!table) {
            Logger::shared().log("Unreadable string table " + file + ": " + error.text());
            continue;
        }
        std::lock_guard lock(tables().mutex);
        tables().bundle[language] = std::move(*table);
        return;
    }
}

void LocalizationService::prepareTranslationsFromBackend() {
    const std::string language = preferredLanguage();
    {
        std::lock_guard lock(tables().mutex);
        // A language already fetched is not asked for again until resetTranslations().
        if (tables().backend.count(language)) return;
    }
    // The callback keeps the language of the moment of asking, so the reply is filed correctly
    // even if the preference changes meanwhile. It does not capture the service, which may be gone
    // by then.
    api::translate(apiClient(nullptr, provider_.lock()), std::nullopt,
                   [language](const Value& reply, const std::optional<Error>& error) {
                       // An empty list counts as a failure: nothing is stored, so a later call
                       // asks again.
                       if (error || !reply.isArray() || reply.count() == 0) {
                           Logger::shared().log("Failed to refresh translations: no translations received.");
                           return;
                       }
                       // The completion runs on the main run loop, so building the table moves to
                       // a global queue.
                       DispatchQueue::global().async([language, reply] { storeBackendTranslations(language, reply); });
                   });
}

// Builds the whole table before taking the lock, so a lookup sees the old table or the new one,
// never a half-filled one. Entries without a text phrase are skipped; for a repeated phrase the
// last one wins.
void LocalizationService::storeBackendTranslations(const std::string& language, const Value& reply) {
    StringTable table;
    const std::size_t n = reply.count();
    table.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Value entry = reply.at(i);
        Value phrase = entry["phrase"];
        if (!phrase.isText()) continue;
        table[phrase.asText()] = entry.stringForKey("trans");
    }
    std::lock_guard lock(tables().mutex);
    tables().backend[language] = std::move(table);
}

bool LocalizationService::hasBackendTranslations(const std::string& language) {
    std::lock_guard lock(tables().mutex);
    return tables().backend.count(language) != 0;
}

// Forgets both tables but keeps the bundle path, so the next prepareTranslations() loads from the
// same place.
void LocalizationService::resetTranslations() {
    std::lock_guard lock(tables().mutex);
    tables().backend.clear();
    tables().bundle.clear();
}

// The key doubles as the fallback, so an untranslated key shows as itself.
std::string LocalizationService::t(const std::string& key, const Value& substitutions) const {
    return t(key, key, substitutions);
}

std::string LocalizationService::t(const std::string& key, const std::string& fallback, const Value& substitutions) const {
    const std::string language = preferredLanguage();
    std::string text = fallback;
    {
        std::lock_guard lock(tables().mutex);
        // A missing language and a missing key both give null, so the fall-through works key by
        // key: a phrase the backend lacks can still come from the bundle. The pointer leads into
        // the map and is only good under the lock, hence the copy into text.
        auto find = [&](auto& map) -> const std::string* {
            auto lang = map.find(language);
            if (lang == map.end()) return nullptr;
            auto it = lang->second.find(key);
            return it == lang->second.end() ? nullptr : &it->second;
        };
        if (const std::string* s = find(tables().backend)) {
            text = *s;
        } else if (const std::string* b = find(tables().bundle)) {
            text = *b;
        }
    }
    return stringFromTemplate(std::move(text), substitutions);
}

NumberFormatter LocalizationService::numberFormatter() const {
    auto provider = provider_.lock();
    return NumberFormatter(provider ? provider->preferredLocale() : DefaultLocaleProvider::shared()->preferredLocale());
}

DateFormatter LocalizationService::dateFormatter() const {
    auto provider = provider_.lock();
    return DateFormatter(provider ? provider->preferredLocale() : DefaultLocaleProvider::shared()->preferredLocale());
}

namespace {
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
}  // namespace

std::string NumberFormatter::format(double value) const {
    // NaN and infinity give an empty string, as does a formatter ICU cannot create.
    if (!std::isfinite(value)) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(icu::Locale(locale_.c_str()), status));
    if (U_FAILURE(status) || !f) return {};
    icu::UnicodeString out;
    f->format(value, out);
    return utf8(out);
}

std::string DateFormatter::format(double secondsSince1970) const {
    if (!std::isfinite(secondsSince1970)) return {};
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(locale_.c_str())));
    if (!f) return {};
    // adoptTimeZone takes ownership of the zone, so it is not freed here. With no zone set, ICU's
    // default zone applies.
    if (!timeZone_.empty()) f->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone_)));
    icu::UnicodeString out;
    // ICU counts dates in milliseconds since 1970: 1.5 seconds become 1500.
    f->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
    return utf8(out);
}

// Replaces each "{key}" by the key's value, one key after another; without a dictionary the text
// comes back unchanged. A value that holds a later key's placeholder is expanded in that key's
// turn.
std::string LocalizationService::stringFromTemplate(std::string text, const Value& substitutions) {
    auto dict = substitutions.asDictionary();
    if (!dict) return text;
    for (const Value& key : dict->allKeys()) {
        const std::string placeholder = "{" + key.stringValue() + "}";
        const std::string value = substitutions[key.stringValue()].stringValue();
        // The search resumes behind the inserted value, so a value holding its own placeholder
        // cannot loop forever: "Hi {n}" with n = "{n}!" becomes "Hi {n}!", and the search goes on
        // at 3 + 4 = 7, the end.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

}  // namespace account
