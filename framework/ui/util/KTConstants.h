#pragma once
// Number, money, date and time formatting, lenient reading of server values,
// hex colours, digests and path helpers. Numbers are written in the en_US
// convention and dates in the America/Los_Angeles zone whatever the machine's
// language; unit words and marks come from KTSharedLibStrings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

namespace gfx {
struct TextStyle;
}

U_NAMESPACE_BEGIN
class DecimalFormat;
class SimpleDateFormat;
class TimeZone;
U_NAMESPACE_END

// Tablet scale factors: 1.0 until initIpadScaleFactorsPreservingRatio sets
// them on a tablet.
extern float kIpadScaleX;
extern float kIpadScaleY;
extern float kIpadScaleMax;
extern float kIpadScaleRatio;
extern float kIpadPopupScale;

class KTConstants {
public:
    // ---- start-up ----------------------------------------------------------
    static void initIpadScaleFactorsPreservingRatio(bool preserveRatio);

    // ---- shared formatters (en_US; main thread only) ------------------------
    static icu::DecimalFormat& getIntegerFormatter();
    static icu::DecimalFormat& getDecimalFormatter();
    static icu::DecimalFormat& getFormattedDecimalFormatter();
    static icu::DecimalFormat& getNoStyleFormatter();
    static icu::DecimalFormat& getCurrencyFormatter();
    static icu::SimpleDateFormat& getDateFormatterMMM_d_y();
    static icu::SimpleDateFormat& getDateFormatterMMM_d_y_zzz();
    static icu::SimpleDateFormat& getDateFormatterM_d_yy();
    static icu::SimpleDateFormat& getDateFormatterM_d_yy_zzz();
    static const icu::TimeZone& getTimeZone();

    // ---- server values (a number, text, the null marker, anything) ---------
    static uint32_t parseServerUInteger(const Value& value);
    static uint32_t parseServerUIntegerWithDefault(const Value& value, uint32_t fallback);
    static int32_t parseServerInteger(const Value& value);
    static int32_t parseServerIntegerWithDefault(const Value& value, int32_t fallback);
    // A number value, or absent when text does not parse.
    static Value parseServerNumber(const Value& value);
    static Value parseServerNumberWithDecimal(const Value& value);
    static std::string parseServerCurrency(const Value& value);
    static std::string parseServerFormattedDecimal(const Value& value);
    // False unless the entry is a number other than 0 (text, even "1", is false).
    static bool parseServerBoolForKey(const Value& dictionary, std::string_view key);
    // Text as it stands, a number in decimal, else the empty string.
    static std::string parseServerStringForKey(const Value& dictionary, std::string_view key);

    // ---- money --------------------------------------------------------------
    static std::string formatMoney(const Value& value);
    static std::string formatMoneyFromNumber(const Value& number);
    static std::string formatAbbreviatedMoneyFromNumberWithSigFigs(const Value& number, int sigFigs);
    static std::string formatBigAbbreviatedMoneyFromNumberWithSigFigs(const Value& number, int sigFigs);

    // ---- colours --------------------------------------------------------------
    // "#RRGGBB", "0xRRGGBB", "RRGGBB" or "AARRGGBB"; anything else is black.
    static sg::Color3B colorForHex(std::string_view hex);
    // The default for a missing or empty value; otherwise colorForHex.
    static sg::Color3B colorForHexWithDefault(const Value& hex, sg::Color3B fallback);
    static std::string hexFromColor(sg::Color3B color);

    // ---- digests (lower-case hex of the UTF-8 bytes) ---------------------------
    static std::string md5(std::string_view text);
    static std::string sha1(std::string_view text);

    // ---- paths -----------------------------------------------------------------
    // The part of path after the first occurrence of baseFolder (and its
    // separator); nothing when the folder does not occur or path is not text.
    static std::optional<std::string> getLastRelativePathWithBaseFolder(const Value& path,
                                                                        std::string_view baseFolder);

    // ---- dates and times (timestamps in seconds since 1970) ----------------------
    static std::string returnFormattedDateMMM_d_y(double timestamp);
    static std::string returnFormattedDateMMM_d_y_zzz(double timestamp);
    static std::string returnFormattedDateM_d_yy(double timestamp);
    static std::string returnFormattedDateM_d_yy_zzz(double timestamp);
    // The machine zone's offset from UTC in whole hours, as a number.
    static Value userSystemTimeZoneOffsetFromUTC();
    static std::string returnFormattedTime(double seconds);
    static std::string returnFormattedTimeHMMSS(double seconds);
    static std::string returnFormattedTimeMSS(double seconds);
    static std::string returnFormattedTimeDaysHoursMinutes(double seconds);
    static std::string returnAbbreviatedTimeShowTrailingZeroes(double seconds, bool trailingZeroes);
    static std::string returnShortAbbreviation(double seconds);
    static std::string formatTimestampForChat(const Value& timestamp);

    // ---- helpers shared with the number and string extensions ------------------
    // The signed 64-bit value of a number (saturating), of text its leading
    // integer, else 0.
    static int64_t int64ValueOf(const Value& value);
    // The abbreviation marks k, M, B, T from the string table.
    static std::string abbreviationMark(int index);
};

class KTStrings {
public:
    // Backslashes count as slashes; the text after the last "/" without any
    // "?query".
    static std::string lastPathComponent(std::string_view pathOrUrl);
    // The text cut so that it fits in width (single-line width in the font)
    // with "..." after it: an absent value stays absent, text that fits
    // comes back unchanged, and no room for even "..." gives the empty
    // string. Cuts fall between characters, never inside one.
    static Value truncateStringForWidthWithFont(const Value& text, float width, const gfx::TextStyle& font);
};
