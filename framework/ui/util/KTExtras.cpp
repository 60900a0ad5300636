/*
 * Turns numbers and texts into what the interface shows. The money functions leave the digits to
 * KTConstants::formatMoneyFromNumber and add the dollar sign or, for large values, a mark from the
 * string table. The text half escapes values for URLs and checks a format's arguments before
 * filling it in. No state is kept here between calls.
 */
#include "framework/ui/util/KTExtras.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

// ---- numbers ------------------------------------------------------------------------

std::string KTNumberExtras::currency(const Value& number) { return "$" + KTConstants::formatMoneyFromNumber(number); }

// A value equal to max still counts as money. The comparison uses the 64-bit integer reading, so
// text is judged by its leading integer. If the table lacks the replacement text, the result is
// empty.
std::string KTNumberExtras::currencyWithMax(const Value& number, int64_t max) {
    if (KTConstants::int64ValueOf(number) <= max) return currency(number);
    return KTSharedLibStrings::sharedLibStrings()->localizedStringForKey("sharedlib_non_applicable").value_or(std::string());
}

std::string KTNumberExtras::withCommas(const Value& number) { return KTConstants::formatMoneyFromNumber(number); }

std::string KTNumberExtras::abbreviatedFormatStartingAtValue(const Value& number, int32_t start) {
    double v = number.doubleValue();
    if (v <= start || v < 1000) return withCommas(number);
    // Starts at -1 so that the first division selects mark 0: 1500 becomes 1.5 with k 0, 2500000
    // becomes 2.5 with k 1. Negative values were returned in full above, being below 1000.
    int k = -1;
    // Past the trillions there is no further mark: larger values stay in trillions.
    do {
        v /= 1000.0;
        ++k;
    } while (v >= 1000.0 && k < 3);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.02f", v);
    return buf + KTConstants::abbreviationMark(k);
}

std::string KTNumberExtras::abbreviatedCurrencyStartingAtValue(const Value& number, int32_t start) {
    return "$" + abbreviatedFormatStartingAtValue(number, start);
}

std::string KTNumberExtras::getRelativeTimeFromTimestamp(const Value& timestamp) {
    auto strings = KTSharedLibStrings::sharedLibStrings();
    const double d = timestamp.doubleValue() - secondsSince1970();
    auto never = [&] { return strings->localizedStringForKey("sharedlib_never").value_or(std::string()); };
    if (d > 0 || std::isnan(d)) return never();
    if (d <= -2629743) return never();
    // The month limit above keeps the age well within int. The tests below run from the youngest
    // age to the oldest, each relying on the earlier ones having failed: 3700 seconds fails the
    // first two and gives 1 hr 1 min.
    const int e = static_cast<int>(-d);
    if (d > -60) return strings->formattedStringForKeyWithIntReplacementIntContext("sharedlib_sec_ago_format", e, "sec");
    if (d > -3600)
        return strings->formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
            "sharedlib_min_sec_ago_format", e / 60, "min", e % 60, "sec");
    if (d > -86400)
        return strings->formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
            "sharedlib_hr_min_ago_format", e / 3600, "hr", (e % 3600) / 60, "min");
    return strings->formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
        "sharedlib_day_hr_ago_format", e / 86400, "day", (e % 86400) / 3600, "hr");
}

Value KTNumberExtras::snapToGrid(const Value& number) {
    // A double holds both int32 limits exactly, which a float cannot do for 2147483647. The clamps
    // below come before the cast because casting an out-of-range value is undefined. 2.5 gives 3
    // and -2.5 gives -3.
    const double r = std::round(static_cast<double>(number.floatValue()));
    if (std::isnan(r)) return Value::integer32(0);
    if (r <= std::numeric_limits<int32_t>::min()) return Value::integer32(std::numeric_limits<int32_t>::min());
    if (r >= std::numeric_limits<int32_t>::max()) return Value::integer32(std::numeric_limits<int32_t>::max());
    return Value::integer32(static_cast<int32_t>(r));
}

// ---- texts ---------------------------------------------------------------------------

bool KTStringExtras::isEqualToStringType(std::string_view self, const Value& other) {
    return other.isText() && other.asText() == self;
}

namespace {

// Characters that may stand in a URL as they are: the unreserved ones and
// the reserved delimiters.
bool legalInUrl(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

}  // namespace

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. "%" is not a
// legal character here, which means text already escaped is escaped again: "%20" becomes "%2520".
std::string KTStringExtras::urlStringEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Tested before legalInUrl, which accepts both "&" and "+" and would let them through.
        if (c == '&') {
            out += "%26";
        } else if (c == '+') {
            out += "%2B";
        } else if (legalInUrl(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string KTStringExtras::requiredStringWithFormatArguments(bool required, const Value& format,
                                                              std::span<const Value> arguments) {
    (void)required;
    if (!format.isText()) return std::string();
    // Every "%@" must have its object: a missing one makes the whole text empty.
    const std::string& f = format.asText();
    // Index of the next argument for a conversion without a position; positional ones such as
    // "%2$@" leave it alone.
    size_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        size_t j = i + 1;
        size_t position = 0;
        // A positional argument "%2$@".
        size_t k = j;
        while (k < f.size() && f[k] >= '0' && f[k] <= '9') position = position * 10 + static_cast<size_t>(f[k++] - '0');
        if (k < f.size() && f[k] == '$' && k > j && position > 0) {
            j = k + 1;
        } else {
            // Digits without "$" are a width, as in "%5d", so the argument is taken in sequence.
            position = 0;
        }
        for (; j < f.size(); ++j) {
            const char c = f[j];
            if (c == '%' && j == i + 1) break;
            if (c == '@') {
                const size_t index = position ? position - 1 : next;
                if (index >= arguments.size() || arguments[index].isAbsent()) return std::string();
                if (!position) ++next;
                break;
            }
            // Other conversions use up an argument without being checked: in "%d %@" with one
            // argument, "%d" moves next to 1 and "%@" then finds nothing, so the result is empty.
            if (std::string_view("cdiuxXnseEfgGaAoOpCSDU").find(c) != std::string_view::npos) {
                if (!position) ++next;
                break;
            }
        }
        i = j;
    }
    return formatValues(f, arguments.data(), arguments.size());
}

std::string KTStringExtras::stringWithStringRequired(const Value& text) { return text.isText() ? text.asText() : std::string(); }
