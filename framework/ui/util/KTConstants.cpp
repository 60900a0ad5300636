/*
 * Converts loosely typed server values into numbers, and numbers, money, spans and timestamps into
 * display text, with small helpers for colours, paths and tablet scale factors. Parsing and number
 * formatting run through shared ICU formatters, each built on first use and kept for the run, so a
 * setting changed by one call is still there for the next. The money functions rely on this: they
 * set up the shared decimal formatter again before each use. Spans are first cut to whole seconds,
 * then split into units, and the wording of units and money marks comes from the shared string
 * library.
 */
#include "framework/ui/util/KTConstants.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/security/Digest.h"

// The five factors stay at a neutral 1 until initIpadScaleFactorsPreservingRatio replaces them,
// which it does on tablets alone.
float kIpadScaleX = 1.0f;
float kIpadScaleY = 1.0f;
float kIpadScaleMax = 1.0f;
float kIpadScaleRatio = 1.0f;
float kIpadPopupScale = 1.0f;

namespace {

// One fixed locale for parsing and formatting, so that the point is the decimal separator and the
// comma the grouping mark whatever language the device uses.
const icu::Locale& enUS() {
    static const icu::Locale locale("en_US");
    return locale;
}

// The formatters live for the whole run; they are never released.
icu::DecimalFormat* makeNumberFormat(UNumberFormatStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    icu::NumberFormat* f = icu::NumberFormat::createInstance(enUS(), style, status);
    auto* d = dynamic_cast<icu::DecimalFormat*>(f);
    // The cast gives null both for a failed creation and for a format that is not a DecimalFormat;
    // deleting a null f is harmless.
    if (U_FAILURE(status) || !d) {
        // ICU without locale data still formats through a plain pattern.
        delete f;
        // ICU calls do nothing when handed a status that already holds a failure, so it must be
        // cleared before the second attempt.
        status = U_ZERO_ERROR;
        d = new icu::DecimalFormat(UNICODE_STRING_SIMPLE("#,##0.###"), status);
    }
    return d;
}

icu::SimpleDateFormat* makeDateFormat(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto* f = new icu::SimpleDateFormat(icu::UnicodeString::fromUTF8(pattern), enUS(), status);
    // Dates are shown in this fixed zone, not the device's. The formatter takes its own copy, so
    // the shared zone is not given away.
    f->setTimeZone(KTConstants::getTimeZone());
    return f;
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string formatDouble(icu::DecimalFormat& f, double v) {
    icu::UnicodeString out;
    f.format(v, out);
    return toUtf8(out);
}

// Kept apart from formatDouble because a double holds whole numbers exactly only up to 2^53;
// larger amounts would lose their last digits.
std::string formatInt64(icu::DecimalFormat& f, int64_t v) {
    icu::UnicodeString out;
    f.format(static_cast<int64_t>(v), out);
    return toUtf8(out);
}

// The number a formatter reads from the whole of text; absent when it does
// not read all of it.
Value parseWith(icu::DecimalFormat& f, const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::Formattable result;
    icu::ParsePosition pos(0);
    f.parse(u, result, pos);
    // Both positions count UTF-16 units, so they can be compared. "12abc" stops at 2 of 5 and
    // gives an absent value; empty text stops at 0 and does too.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() == 0 || pos.getIndex() != u.length()) return Value();
    UErrorCode status = U_ZERO_ERROR;
    // Whole numbers leave as 64-bit integers without passing through a double, which keeps every
    // digit.
    if (result.getType() == icu::Formattable::kLong || result.getType() == icu::Formattable::kInt64) {
        int64_t i = result.getInt64(status);
        if (U_SUCCESS(status)) return Value::integer64(i);
        status = U_ZERO_ERROR;
    }
    double d = result.getDouble(status);
    if (U_FAILURE(status)) return Value();
    return Value(d);
}

template <class T>
T saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

// The signed 32-bit value of a number, as the platform reads it (a real is
// truncated; out-of-range values saturate rather than wrap unpredictably).
int32_t int32OfNumber(const Value& v) {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    // Integers keep their low 32 bits here, so 4294967301 becomes 5; the saturation applies to
    // reals.
    if (v.isInteger()) return static_cast<int32_t>(v.asInteger());
    return saturate<int32_t>(v.asReal());
}

uint32_t uint32OfNumber(const Value& v) {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isInteger()) return static_cast<uint32_t>(v.asInteger());
    const double d = v.asReal();
    // A negative real goes through the signed type first, so that -1.0 gives 4294967295, the same
    // as the integer -1. Saturating straight to uint32_t would give 0.
    if (d < 0) return static_cast<uint32_t>(saturate<int32_t>(d));
    return saturate<uint32_t>(d);
}

// Seconds truncated to a whole count; negative spans count as zero.
int64_t wholeSeconds(double seconds) {
    // Written as a negated test so that NaN, which is not greater than 0, also ends up as zero.
    if (!(seconds > 0)) return 0;
    return saturate<int64_t>(seconds);
}

std::string num(int64_t v) { return std::to_string(v); }

std::string twoDigits(int64_t v) { return v < 10 ? "0" + num(v) : num(v); }

KTSharedLibStrings& strings() { return *KTSharedLibStrings::sharedLibStrings(); }

// A key without a string gives empty text, so a missing translation leaves a gap in the result,
// not an error.
std::string text(std::string_view key) { return strings().localizedStringForKey(key).value_or(std::string()); }

// Shortens an amount to a few digits and a mark. With 3 digits, 1234567 is divided to 1234.567 (k
// = 0), then to 1.234567 (k = 1), and comes out as 1.23 plus the millions mark. Amounts below the
// threshold, which includes all negative ones, are written in full. The loop divides at least
// once, so a threshold under 1000 would turn small amounts into fractions of a thousand.
std::string abbreviated(const Value& number, int sigFigs, int64_t threshold, bool big) {
    const int64_t value = KTConstants::int64ValueOf(number);
    if (value < threshold) return KTConstants::formatMoneyFromNumber(number);
    float x = static_cast<float>(value);
    // Starts one below the first mark, since the first division raises it to 0, the index for
    // thousands.
    int k = -1;
    // Past the trillions there is no further mark: larger values stay in trillions.
    do {
        x /= 1000.0f;
        ++k;
    } while (x >= 1000.0f && k < 3);
    // These settings remain on the shared formatter after the return; formatMoneyFromNumber and
    // parseServerNumberWithDecimal use the same object.
    icu::DecimalFormat& f = KTConstants::getDecimalFormatter();
    f.setSignificantDigitsUsed(true);
    f.setMaximumSignificantDigits(sigFigs);
    f.setMaximumFractionDigits(2);
    if (big) {
        f.setMinimumFractionDigits(2);
    } else {
        // Rounding down keeps 999999 at 999 thousand with three digits; rounding to nearest would
        // show 1,000 thousand.
        f.setRoundingMode(icu::DecimalFormat::kRoundFloor);
    }
    return formatDouble(f, static_cast<double>(x)) + KTConstants::abbreviationMark(k);
}

// Reads leading hex digits after optional spaces and stops at the first other character: "1G"
// gives 1 and "GG" gives 0. It reports no error, so the caller can't tell bad digits from a zero.
int hexPair(std::string_view pair) {
    size_t i = 0;
    while (i < pair.size() && std::isspace(static_cast<unsigned char>(pair[i]))) ++i;
    int value = 0;
    for (; i < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[i])); ++i) {
        const char c = pair[i];
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return value;
}

std::string formatDate(icu::SimpleDateFormat& f, double timestamp) {
    icu::UnicodeString out;
    // ICU dates count milliseconds since 1970, while timestamps here are in seconds.
    f.format(static_cast<UDate>(timestamp * 1000.0), out);
    return toUtf8(out);
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------

void KTConstants::initIpadScaleFactorsPreservingRatio(bool preserveRatio) {
    // Does nothing off a tablet. Height is measured against 480 and width against 320: a screen of
    // 768 by 1024 gives h = 2.13 and w = 2.4, or 2.13 for both when the ratio is preserved.
    const KTDeviceFacts& device = KTDeviceFacts::current();
    if (!device.isTablet()) return;
    const sg::Rect screen = KTScreenExtras::screenRect();
    const float h = screen.size.height / 480.0f;
    const float w = preserveRatio ? h : screen.size.width / 320.0f;
    const int orientation = KTScreenExtras::interfaceOrientationToDevice(device.interfaceOrientation());
    // In orientations 3 and 4 the axes trade places, so the height factor applies to X and the
    // width factor to Y.
    if (orientation == 3 || orientation == 4) {
        kIpadScaleX = h;
        kIpadScaleY = w;
    } else {
        kIpadScaleX = w;
        kIpadScaleY = h;
    }
    kIpadScaleMax = std::max(kIpadScaleX, kIpadScaleY);
    kIpadScaleRatio = kIpadScaleY != 0 ? kIpadScaleX / kIpadScaleY : 1.0f;
    kIpadPopupScale = 1.4f;
}

// ---- formatters ----------------------------------------------------------------------

icu::DecimalFormat& KTConstants::getIntegerFormatter() {
    static icu::DecimalFormat* f = [] {
        auto* d = makeNumberFormat(UNUM_DECIMAL);
        // Limits output only. Text such as "12.7" still parses with its fraction, which the 32-bit
        // conversions then truncate to 12.
        d->setMaximumFractionDigits(0);
        return d;
    }();
    return *f;
}

// The formatter whose digit, grouping and rounding settings the money functions change on each
// use. As one object serves all callers, calls that use it must not overlap on different threads.
icu::DecimalFormat& KTConstants::getDecimalFormatter() {
    static icu::DecimalFormat* f = makeNumberFormat(UNUM_DECIMAL);
    return *f;
}

// Separate from getDecimalFormatter so that the digit limits and rounding set for money do not
// leak into parseServerFormattedDecimal.
icu::DecimalFormat& KTConstants::getFormattedDecimalFormatter() {
    static icu::DecimalFormat* f = makeNumberFormat(UNUM_DECIMAL);
    return *f;
}

icu::DecimalFormat& KTConstants::getNoStyleFormatter() {
    static icu::DecimalFormat* f = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* symbols = new icu::DecimalFormatSymbols(enUS(), status);
        // The pattern writes plain digits without grouping. The formatter takes ownership of the
        // symbols, so they must not be deleted here.
        return new icu::DecimalFormat(UNICODE_STRING_SIMPLE("0"), symbols, status);
    }();
    return *f;
}

icu::DecimalFormat& KTConstants::getCurrencyFormatter() {
    static icu::DecimalFormat* f = makeNumberFormat(UNUM_CURRENCY);
    return *f;
}

icu::SimpleDateFormat& KTConstants::getDateFormatterMMM_d_y() {
    static icu::SimpleDateFormat* f = makeDateFormat("MMM d, y");
    return *f;
}

icu::SimpleDateFormat& KTConstants::getDateFormatterMMM_d_y_zzz() {
    static icu::SimpleDateFormat* f = makeDateFormat("MMM d, y zzz");
    return *f;
}

icu::SimpleDateFormat& KTConstants::getDateFormatterM_d_yy() {
    static icu::SimpleDateFormat* f = makeDateFormat("M/d/yy");
    return *f;
}

icu::SimpleDateFormat& KTConstants::getDateFormatterM_d_yy_zzz() {
    static icu::SimpleDateFormat* f = makeDateFormat("M/d/yy zzz");
    return *f;
}

const icu::TimeZone& KTConstants::getTimeZone() {
    // createTimeZone hands over a new object owned by the caller; it is kept for the run because
    // getTimeZone returns a reference to it.
    static const icu::TimeZone* zone = icu::TimeZone::createTimeZone(UNICODE_STRING_SIMPLE("America/Los_Angeles"));
    return *zone;
}

// ---- server values ----------------------------------------------------------------------

uint32_t KTConstants::parseServerUInteger(const Value& value) { return parseServerUIntegerWithDefault(value, 0); }

// The fallback covers only values that are neither number nor text. Unreadable text gives 0: with
// a fallback of 7, "abc" yields 0 and an absent value yields 7.
uint32_t KTConstants::parseServerUIntegerWithDefault(const Value& value, uint32_t fallback) {
    if (value.isNumber()) return uint32OfNumber(value);
    if (value.isText()) {
        Value n = parseWith(getIntegerFormatter(), value.asText());
        return n.isAbsent() ? 0 : uint32OfNumber(n);
    }
    return fallback;
}

int32_t KTConstants::parseServerInteger(const Value& value) { return parseServerIntegerWithDefault(value, 0); }

// Follows the unsigned version's rules, including 0 for unreadable text. Grouped text is accepted,
// so "1,250" gives 1250.
int32_t KTConstants::parseServerIntegerWithDefault(const Value& value, int32_t fallback) {
    if (value.isNumber()) return int32OfNumber(value);
    if (value.isText()) {
        Value n = parseWith(getIntegerFormatter(), value.asText());
        return n.isAbsent() ? 0 : int32OfNumber(n);
    }
    return fallback;
}

// Numbers pass through with their type unchanged. Unreadable text gives an absent value while any
// other kind gives 0, so callers need to test text results for absence.
Value KTConstants::parseServerNumber(const Value& value) {
    if (value.isNumber()) return value;
    if (value.isText()) return parseWith(getIntegerFormatter(), value.asText());
    return Value::integer32(0);
}

// Differs from parseServerNumber in reading text through the shared decimal formatter and in using
// a real zero for other kinds.
Value KTConstants::parseServerNumberWithDecimal(const Value& value) {
    if (value.isNumber()) return value;
    if (value.isText()) return parseWith(getDecimalFormatter(), value.asText());
    return Value::real32(0.0f);
}

std::string KTConstants::parseServerCurrency(const Value& value) {
    Value n = value.isText() ? parseServerNumberWithDecimal(value) : value;
    // Reached for unreadable text as well as for values of other kinds; the fixed text bypasses
    // the formatter.
    if (!n.isNumber()) return "$0.0";
    return formatDouble(getCurrencyFormatter(), n.doubleValue());
}

std::string KTConstants::parseServerFormattedDecimal(const Value& value) {
    Value n = value.isText() ? parseServerNumberWithDecimal(value) : value;
    if (!n.isNumber()) return "0";
    // Integers take the 64-bit path to keep all their digits: 1234567 gives "1,234,567".
    if (n.isInteger()) return formatInt64(getFormattedDecimalFormatter(), n.asInteger());
    return formatDouble(getFormattedDecimalFormatter(), n.doubleValue());
}

bool KTConstants::parseServerBoolForKey(const Value& dictionary, std::string_view key) {
    Value v = dictionary.objectForKey(key);
    // Only numbers can be true; a text such as "1" or "true" counts as false, as does a missing
    // key.
    if (!v.isNumber()) return false;
    return v.doubleValue() != 0.0;
}

std::string KTConstants::parseServerStringForKey(const Value& dictionary, std::string_view key) {
    Value v = dictionary.objectForKey(key);
    if (v.isText()) return v.asText();
    // A number is narrowed to a signed 32-bit integer before it is written, so a real 3.9 becomes
    // "3".
    if (v.isNumber()) return num(parseServerInteger(v));
    return std::string();
}

// ---- money ----------------------------------------------------------------------------

int64_t KTConstants::int64ValueOf(const Value& value) {
    if (value.isBool()) return value.asBool() ? 1 : 0;
    if (value.isInteger()) return value.asInteger();
    if (value.isReal()) return saturate<int64_t>(value.asReal());
    if (value.isText()) return leadingLongLong(value.asText());
    return 0;
}

std::string KTConstants::abbreviationMark(int index) {
    static constexpr const char* kKeys[] = {"sharedlib_thousands_mark", "sharedlib_millions_mark",
                                            "sharedlib_billions_mark", "sharedlib_trillions_mark"};
    // An index outside the table takes the nearest mark: below 0 means thousands, above 3 means
    // trillions.
    if (index < 0) index = 0;
    if (index > 3) index = 3;
    return text(kKeys[index]);
}

std::string KTConstants::formatMoney(const Value& value) { return formatMoneyFromNumber(Value::integer64(int64ValueOf(value))); }

std::string KTConstants::formatMoneyFromNumber(const Value& number) {
    const int64_t value = int64ValueOf(number);
    if (value == 0) return "0";
    icu::DecimalFormat& f = getDecimalFormatter();
    f.setGroupingUsed(true);
    f.setGroupingSize(3);
    f.setDecimalSeparatorAlwaysShown(false);
    // Lifts the limit that abbreviated may have left on this formatter; with three digits and
    // rounding down, 9876 would otherwise read 9,870. A 64-bit value has at most 19 digits, so 32
    // cuts nothing.
    f.setMaximumSignificantDigits(32);
    f.setMaximumFractionDigits(0);
    return formatInt64(f, value);
}

std::string KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(const Value& number, int sigFigs) {
    // Amounts up to 9,999 are written in full and the thousands mark starts at 10,000.
    return abbreviated(number, sigFigs, 10000, false);
}

std::string KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(const Value& number, int sigFigs) {
    // Amounts up to 999,999 are written in full, so the first mark that appears is millions.
    return abbreviated(number, sigFigs, 1000000, true);
}

// ---- colours ----------------------------------------------------------------------------

sg::Color3B KTConstants::colorForHex(std::string_view hex) {
    size_t b = 0, e = hex.size();
    while (b < e && std::isspace(static_cast<unsigned char>(hex[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(hex[e - 1]))) --e;
    std::string s(hex.substr(b, e - b));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const sg::Color3B black{0, 0, 0};
    // Tested before the prefix is removed, which also makes the indexing below valid. "#FFF" ends
    // here, while "0xFFFF" passes and is turned away by the second length test.
    if (s.size() < 6) return black;
    if (s[0] == '#') {
        s.erase(0, 1);
    } else if (s.compare(0, 2, "0X") == 0) {
        // The text is upper case by now, so one comparison catches both "0x" and "0X".
        s.erase(0, 2);
    }
    // Of eight digits the first two are dropped: "80FF8000" is read as FF8000, which gives 255,
    // 128, 0.
    if (s.size() == 8) s.erase(0, 2);
    if (s.size() != 6) return black;
    std::string_view v(s);
    return sg::Color3B{static_cast<uint8_t>(hexPair(v.substr(0, 2))), static_cast<uint8_t>(hexPair(v.substr(2, 2))),
                       static_cast<uint8_t>(hexPair(v.substr(4, 2)))};
}

sg::Color3B KTConstants::colorForHexWithDefault(const Value& hex, sg::Color3B fallback) {
    // The fallback stands in for a missing or empty text only; a malformed one still gives the
    // black of colorForHex.
    if (!hex.isText() || hex.asText().empty()) return fallback;
    return colorForHex(hex.asText());
}

std::string KTConstants::hexFromColor(sg::Color3B color) {
    // Exactly enough for the '#', six digits and the terminating zero.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", color.r, color.g, color.b);
    return buf;
}

// ---- digests --------------------------------------------------------------------------------

std::string KTConstants::md5(std::string_view text) { return sec::md5Hex(text); }

std::string KTConstants::sha1(std::string_view text) { return sec::sha1Hex(text); }

// ---- paths ----------------------------------------------------------------------------------

std::optional<std::string> KTConstants::getLastRelativePathWithBaseFolder(const Value& path,
                                                                          std::string_view baseFolder) {
    // An empty folder name occurs nowhere, as a text search for "" finds nothing.
    if (!path.isText() || baseFolder.empty()) return std::nullopt;
    const std::string& p = path.asText();
    const size_t at = p.find(baseFolder);
    if (at == std::string::npos) return std::nullopt;
    size_t from = at + baseFolder.size();
    // A folder name without a trailing slash leaves the separator to be skipped. In
    // "a/Documents/x/y.png" the name "Documents" ends at 11, so the rest starts at 12 and is
    // "x/y.png".
    if (baseFolder.back() != '/') ++from;
    // With the folder at the very end, from can lie one past the size, where substr would throw.
    // The empty text says the folder was found, unlike nullopt.
    if (from >= p.size()) return std::string();
    return p.substr(from);
}

// Treats backslashes as slashes, takes what follows the last one and then cuts the query:
// "art\\b.png?v=2" gives "b.png". A path ending in a slash gives empty text.
std::string KTStrings::lastPathComponent(std::string_view pathOrUrl) {
    std::string s(pathOrUrl);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    const size_t slash = s.rfind('/');
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    const size_t query = last.find('?');
    if (query != std::string::npos) last.erase(query);
    return last;
}

// ---- dates and times ----------------------------------------------------------------------------

std::string KTConstants::returnFormattedDateMMM_d_y(double timestamp) {
    return formatDate(getDateFormatterMMM_d_y(), timestamp);
}

std::string KTConstants::returnFormattedDateMMM_d_y_zzz(double timestamp) {
    return formatDate(getDateFormatterMMM_d_y_zzz(), timestamp);
}

std::string KTConstants::returnFormattedDateM_d_yy(double timestamp) {
    return formatDate(getDateFormatterM_d_yy(), timestamp);
}

std::string KTConstants::returnFormattedDateM_d_yy_zzz(double timestamp) {
    return formatDate(getDateFormatterM_d_yy_zzz(), timestamp);
}

Value KTConstants::userSystemTimeZoneOffsetFromUTC() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the time passed is UTC, not local. The offsets come back in
    // milliseconds, with daylight saving apart from the base offset.
    zone->getOffset(static_cast<UDate>(secondsSince1970() * 1000.0), false, raw, dst, status);
    if (U_FAILURE(status)) return Value(0);
    // Integer division cuts the offset to whole hours toward zero: a zone at +5:30 gives 5.
    return Value(static_cast<int>((raw + dst) / 1000 / 3600));
}

// Leaves out leading units that are zero: 5 gives "5s", 65 gives "1:05" and 3725 gives "1:02:05".
// Minutes are padded only when an hour stands before them.
std::string KTConstants::returnFormattedTime(double seconds) {
    const int64_t t = wholeSeconds(seconds);
    const int64_t H = t / 3600, M = (t % 3600) / 60, S = t % 60;
    std::string out = H != 0 ? num(H) + ":" : std::string();
    if (M != 0 || H != 0) {
        out += (M < 10 && H != 0) ? "0" + num(M) + ":" : num(M) + ":";
        out += twoDigits(S);
    } else {
        out += num(S) + "s";
    }
    return out;
}

// Keeps the hour even when it is zero, so 65 gives "0:01:05"; hours are not wrapped into days.
std::string KTConstants::returnFormattedTimeHMMSS(double seconds) {
    const int64_t t = wholeSeconds(seconds);
    return num(t / 3600) + ":" + twoDigits((t % 3600) / 60) + ":" + twoDigits(t % 60);
}

std::string KTConstants::returnFormattedTimeMSS(double seconds) {
    // Whole hours are discarded, so 3725 gives "2:05".
    const int64_t t = wholeSeconds(seconds) % 3600;
    return num(t / 60) + ":" + twoDigits(t % 60);
}

// Drops the seconds and skips zero units, but a span under a minute still shows zero minutes. With
// d, h and m for the localized marks, 90061 gives "1d01h01m" and 86700 gives "1d05m". A unit is
// padded only when a larger one stands before it.
std::string KTConstants::returnFormattedTimeDaysHoursMinutes(double seconds) {
    const int64_t t = wholeSeconds(seconds);
    const int64_t D = t / 86400, HD = (t % 86400) / 3600, M = (t % 3600) / 60;
    const std::string d = text("sharedlib_day_abbreviation");
    const std::string h = text("sharedlib_hour_abbreviation");
    const std::string m = text("sharedlib_minute_abbreviation");
    std::string out;
    if (D != 0) out += num(D) + d;
    if (HD != 0) out += (HD < 10 && D != 0 ? "0" : "") + num(HD) + h;
    if (D != 0 || HD != 0) {
        if (M != 0) out += (M < 10 ? "0" : "") + num(M) + m;
    } else {
        out += num(M) + m;
    }
    return out;
}

namespace {

// One step of a span: its length in seconds, the key of its format string and the context name
// passed along with the count.
struct TimeUnit {
    int64_t seconds;
    const char* key;
    const char* context;
};

// Must run from largest to smallest: both loops below split the span in this order, and
// returnShortAbbreviation takes entry 3 to be seconds.
constexpr TimeUnit kUnits[] = {{86400, "sharedlib_days_format", "days"},
                               {3600, "sharedlib_hours_format", "hours"},
                               {60, "sharedlib_minutes_format", "minutes"},
                               {1, "sharedlib_seconds_format", "seconds"}};

std::string unitText(const TimeUnit& unit, int64_t n) {
    return strings().formattedStringForKeyWithIntReplacementIntContext(unit.key, saturate<int>(static_cast<double>(n)),
                                                                       unit.context);
}

}  // namespace

// Writes all units that apply, separated by spaces. For 3605 that is 1 hour and 5 seconds, with 0
// minutes between them when trailingZeroes is set.
std::string KTConstants::returnAbbreviatedTimeShowTrailingZeroes(double seconds, bool trailingZeroes) {
    int64_t t = wholeSeconds(std::floor(seconds));
    std::string out;
    bool shown = false;
    for (const TimeUnit& unit : kUnits) {
        const int64_t n = t / unit.seconds;
        t %= unit.seconds;
        const bool isSeconds = unit.seconds == 1;
        // A unit appears if it has a count, if it is the seconds and nothing was written yet (so a
        // zero span is not empty), or if it is a zero after a shown unit and zeroes are wanted.
        if (n != 0 || (isSeconds && !shown) || (shown && trailingZeroes)) {
            if (shown) out += " ";
            out += unitText(unit, n);
            shown = true;
        }
    }
    return out;
}

// Shows the first unit with a count and the one right after it, even when that is zero: 90061
// gives 1 day 1 hour, and 86405 gives 1 day 0 hours.
std::string KTConstants::returnShortAbbreviation(double seconds) {
    std::string out;
    // The sign is taken off first so that the units are worked out from the magnitude: -90 gives
    // "-" followed by 1 minute 30 seconds.
    if (seconds < 0) {
        out = "-";
        seconds = -seconds;
    }
    const int64_t t = saturate<int64_t>(seconds);
    int shown = 0;
    for (size_t i = 0; i < std::size(kUnits); ++i) {
        const TimeUnit& unit = kUnits[i];
        // What the next larger unit leaves over; days have no larger unit and take the whole span.
        const int64_t span = i == 0 ? t : t % kUnits[i - 1].seconds;
        const int64_t n = span / unit.seconds;
        if (n != 0 || shown > 0) {
            if (shown > 0) out += " ";
            out += unitText(unit, n);
            if (++shown == 2) break;
        }
    }
    // No unit had a count, so the span is under a second and reads as zero seconds.
    if (shown == 0) out += unitText(kUnits[3], 0);
    return out;
}

std::string KTConstants::formatTimestampForChat(const Value& timestamp) {
    // A timestamp a little ahead of the local clock reads as "just now".
    const double e = std::max(0.0, secondsSince1970() - timestamp.doubleValue());
    auto& s = strings();
    const int64_t d = saturate<int64_t>(std::floor(e / 86400));
    // Only the largest unit is named, rounded down: 172800 seconds or more read as days, 90000 as
    // a single day through its own string, 7300 as 2 hours and 59 as just now.
    if (d >= 2) return s.formattedStringForKeyWithIntReplacementIntContext("sharedlib_days_ago_format", saturate<int>(static_cast<double>(d)), "days");
    if (d == 1) return s.formattedStringForKeyWithIntReplacementIntContext("sharedlib_single_day_ago_format", 1, "days");
    // Less than a day is left at this point, so h is at most 23 and the casts to int cannot
    // overflow.
    const int h = static_cast<int>(std::floor(e / 3600));
    if (h != 0) return s.formattedStringForKeyWithIntReplacementIntContext("sharedlib_hours_ago_format", h, "hours");
    const int m = static_cast<int>(std::floor(e / 60));
    if (m != 0) return s.formattedStringForKeyWithIntReplacementIntContext("sharedlib_minutes_ago_format", m, "minutes");
    return text("sharedlib_just_now");
}
