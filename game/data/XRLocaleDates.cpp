/*
 * Formats a time as UTF-8 text through ICU. The locale is looked up on every call, so a changed
 * setting shows in the next date formatted.
 */
#include "game/data/XRLocaleDates.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/foundation/UserDefaults.h"

namespace XRViewData {

std::string userLocaleDate(double secondsSince1970, DateStyle style) {
    const Value chosen = UserDefaults::standard().objectForKey("AppleLocale");
    const icu::Locale locale = chosen.isText() ? icu::Locale(chosen.asText().c_str()) : icu::Locale::getDefault();
    std::unique_ptr<icu::DateFormat> format(
        style == DateStyle::ShortDate
            ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)
            : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    // ICU's factories return null on failure; the caller then gets an empty text.
    if (!format) return std::string();
    icu::UnicodeString out;
    // UDate counts milliseconds: 1.5 seconds become 1500.
    format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace XRViewData
