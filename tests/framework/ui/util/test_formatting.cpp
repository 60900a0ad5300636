/*
 * Checks the helpers that turn numbers, times, dates, colours, paths and loosely typed server
 * values into display text or plain types. Most tests run a table of inputs and expected results
 * through one or more helpers, and print the input when a case fails. Two pieces of shared state
 * lie behind the results: the string table that supplies the unit marks, and one decimal formatter
 * whose settings carry over from call to call. The fixture resets the first; the tests that depend
 * on the second spell out their order of calls. Tests about elapsed time install a clock of their
 * own and count back from its reading.
 */
#include <gtest/gtest.h>

#include <memory>

#include <unicode/decimfmt.h>
#include <unicode/timezone.h>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Clock.h"

namespace {

class FormattingTest : public ::testing::Test {
protected:
    // Marks such as "k" and "s" come from the shared string table, so a table installed by another
    // test in the same process would change the expected texts.
    void SetUp() override { KTSharedLibStrings::resetShared(); }
    // The clock tests install the address of a TestClock on their own stack. Clearing the pointer
    // keeps later tests from reaching an object that is gone.
    void TearDown() override { Clock::setCurrent(nullptr); }
};

// Fractions are cut, not rounded (12.9 gives "12"), text counts up to its first non-digit, and
// null prints as zero. 9007199254740993 is 2^53 + 1, which a double cannot hold, so that case
// fails if a 64-bit integer is ever passed through floating point.
TEST_F(FormattingTest, MoneyWithGrouping) {
    struct Case {
        Value in;
        const char* expected;
    } cases[] = {
        {Value(0), "0"},           {Value(999), "999"},
        {Value(1000), "1,000"},    {Value(1234567), "1,234,567"},
        {Value(-5000), "-5,000"},  {Value::integer64(9007199254740993LL), "9,007,199,254,740,993"},
        {Value(12.9), "12"},       {Value("12345abc"), "12,345"},
        {Value::null(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(KTConstants::formatMoneyFromNumber(c.in), c.expected) << c.in.description();
    // Leading blanks are skipped as well as the trailing words.
    EXPECT_EQ(KTConstants::formatMoney(Value(" 2500 coins")), "2,500");
    EXPECT_EQ(KTNumberExtras::currency(Value(1234)), "$1,234");
    EXPECT_EQ(KTNumberExtras::withCommas(Value(1234)), "1,234");
    // The maximum is inclusive: 1000 against a limit of 1000 still prints, and 1001 is the first
    // amount to give "N/A".
    EXPECT_EQ(KTNumberExtras::currencyWithMax(Value(1000), 1000), "$1,000");
    EXPECT_EQ(KTNumberExtras::currencyWithMax(Value(1001), 1000), "N/A");
}

// The significant figures count the whole part too, so 12345 with 3 gives 12.3k and 1234567 gives
// 1.23M. Trailing zeros are dropped, as in "2B". Whole digits are not lost when they outnumber the
// figures asked for: 25,000T keeps five with 3 requested.
TEST_F(FormattingTest, AbbreviatedMoney) {
    struct Case {
        int64_t value;
        int sigFigs;
        // Selects the variant that starts abbreviating at 1,000,000, where the other one starts at
        // 10,000. The pairs 9999/10000 and 999999/1000000 sit on either side of those limits.
        bool big;
        const char* expected;
    } cases[] = {
        {9999, 3, false, "9,999"},
        {10000, 3, false, "10k"},
        {12345, 3, false, "12.3k"},
        {19999, 3, false, "19.9k"},        // rounds towards negative infinity
        {1234567, 3, false, "1.23M"},
        {2000000000, 2, false, "2B"},
        {-20000, 3, false, "-20,000"},     // negative values are never abbreviated
        {999999, 3, true, "999,999"},
        {1000000, 3, true, "1M"},
        {1000000000000000LL, 3, false, "1,000T"},  // nothing past the trillions
        {25000000000000000LL, 3, false, "25,000T"},
        {1000000000000000LL, 3, true, "1,000T"},
    };
    for (const auto& c : cases) {
        // Built as a 64-bit integer because the cases in the trillions do not fit in 32 bits.
        const Value v = Value::integer64(c.value);
        const std::string got = c.big ? KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(v, c.sigFigs)
                                      : KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(v, c.sigFigs);
        EXPECT_EQ(got, c.expected) << c.value;
    }
    // The abbreviations leave the shared formatter in a state that plain money
    // formatting must not inherit.
    EXPECT_EQ(KTConstants::formatMoneyFromNumber(Value(1234567)), "1,234,567");
}

// The big variant rounds with whatever mode the shared formatter holds at the time, while the
// ordinary variant sets floor. The mode is set by hand first because an earlier test in the same
// process may have left floor behind.
TEST_F(FormattingTest, BigAbbreviationRoundsAsTheFormattersLastUserLeftIt) {
    // The shared formatter as it is made: its own rounding, half to even.
    KTConstants::getDecimalFormatter().setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
    // This is 1.235567M. To three figures the nearest value is 1.24, while floor gives 1.23, so
    // the output shows which mode was in force.
    const Value v(1235567);
    EXPECT_EQ(KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(v, 3), "1.24M");
    KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(Value(20000), 3);   // leaves floor behind
    EXPECT_EQ(KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(v, 3), "1.23M");
}

// Unlike the money abbreviations, this form keeps two decimals even when they are zeros, hence
// "1.50k".
TEST_F(FormattingTest, NumberAbbreviationStartingAtAValue) {
    EXPECT_EQ(KTNumberExtras::abbreviatedFormatStartingAtValue(Value(1500), 0), "1.50k");
    // A threshold of 0 does not force a mark: below one thousand there is none to use.
    EXPECT_EQ(KTNumberExtras::abbreviatedFormatStartingAtValue(Value(999), 0), "999");
    // 1500 is under the threshold of 2000, so it falls back to plain grouped digits.
    EXPECT_EQ(KTNumberExtras::abbreviatedFormatStartingAtValue(Value(1500), 2000), "1,500");
    EXPECT_EQ(KTNumberExtras::abbreviatedFormatStartingAtValue(Value(2500000), 0), "2.50M");
    // The abbreviated number has no grouping comma here, where the money form of the same value
    // reads "1,000T".
    EXPECT_EQ(KTNumberExtras::abbreviatedFormatStartingAtValue(Value::integer64(1000000000000000LL), 0), "1000.00T");
    EXPECT_EQ(KTNumberExtras::abbreviatedCurrencyStartingAtValue(Value(1500), 0), "$1.50k");
}

// Text must be a number as a whole, though commas are accepted: "1,234" reads as 1234 but "12abc"
// as 0. The money formatter differs, since it takes the leading digits.
TEST_F(FormattingTest, ServerValuesAreReadLeniently) {
    struct Case {
        Value in;
        // Out-of-range input has two outcomes. The text "-42" wraps to 2^32 - 42 = 4294967254,
        // while 1e12 stops at the largest value of the type.
        uint32_t uinteger;
        int32_t integer;
    } cases[] = {
        {Value(7), 7, 7},         {Value(7.9), 7, 7},      {Value("1,234"), 1234, 1234}, {Value("-42"), 4294967254u, -42},
        {Value("12abc"), 0, 0},   {Value(""), 0, 0},       {Value::null(), 0, 0},         {Value(), 0, 0},
        {Value(true), 1, 1},      {Value(1e12), 4294967295u, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTConstants::parseServerUInteger(c.in), c.uinteger) << c.in.description();
        EXPECT_EQ(KTConstants::parseServerInteger(c.in), c.integer) << c.in.description();
    }
    // The default stands in only for what is neither number nor text.
    EXPECT_EQ(KTConstants::parseServerIntegerWithDefault(Value::null(), 9), 9);
    EXPECT_EQ(KTConstants::parseServerIntegerWithDefault(Value::array(), 9), 9);
    // Text that does not parse gives 0, not the default of 9, because it is still text.
    EXPECT_EQ(KTConstants::parseServerIntegerWithDefault(Value("x"), 9), 0);
    EXPECT_EQ(KTConstants::parseServerUIntegerWithDefault(Value(), 4), 4u);
    EXPECT_EQ(KTConstants::parseServerUIntegerWithDefault(Value(5), 4), 5u);

    EXPECT_EQ(KTConstants::parseServerNumber(Value("12")), Value(12));
    // Unreadable text and null part ways here: the first gives an absent Value, the second a real
    // 32-bit number. Callers have to check for absence only after text.
    EXPECT_TRUE(KTConstants::parseServerNumber(Value("abc")).isAbsent());
    EXPECT_TRUE(KTConstants::parseServerNumber(Value::null()).is32Bit());
    EXPECT_EQ(KTConstants::parseServerNumberWithDecimal(Value("12.5")), Value(12.5));
    // The decimal variant yields a floating-point number even when nothing was sent.
    EXPECT_TRUE(KTConstants::parseServerNumberWithDecimal(Value()).isFloat());

    // The fallback text has one decimal, "$0.0", whereas amounts that parse get two, as in
    // "$3.00". Code that compares against the fallback needs this exact spelling.
    EXPECT_EQ(KTConstants::parseServerCurrency(Value::null()), "$0.0");
    EXPECT_EQ(KTConstants::parseServerCurrency(Value("abc")), "$0.0");
    EXPECT_EQ(KTConstants::parseServerCurrency(Value("12.5")), "$12.50");
    EXPECT_EQ(KTConstants::parseServerCurrency(Value(3)), "$3.00");
    // At most three decimals are kept, and the last is rounded: 1234.5678 becomes 1,234.568.
    EXPECT_EQ(KTConstants::parseServerFormattedDecimal(Value(1234.5678)), "1,234.568");
    EXPECT_EQ(KTConstants::parseServerFormattedDecimal(Value("x")), "0");
    EXPECT_EQ(KTConstants::parseServerFormattedDecimal(Value()), "0");

    // One dictionary serves both lookups below, with a key for each kind of value they have to
    // tell apart.
    const Value d = Value::dictionary({{"zero", Value(0)},
                                       {"two", Value(2)},
                                       {"half", Value(0.5)},
                                       {"text_one", Value("1")},
                                       {"flag", Value(true)},
                                       {"answer", Value(42)},
                                       {"list", Value::array({Value(1)})},
                                       {"name", Value("Zed")},
                                       {"real", Value(3.9)}});
    // Any nonzero number in the table is true, including 0.5, so the value is not cut to an
    // integer first. The text "1" is false, as are a list and a missing key.
    const std::pair<const char*, bool> bools[] = {{"zero", false}, {"two", true},   {"half", true},  {"text_one", false},
                                                  {"flag", true},  {"missing", false}, {"list", false}};
    for (const auto& [key, expected] : bools) EXPECT_EQ(KTConstants::parseServerBoolForKey(d, key), expected) << key;
    // Numbers are written as whole numbers with the fraction cut, so 3.9 gives "3". A list has no
    // text form and reads the same as a missing key.
    const std::pair<const char*, const char*> texts[] = {
        {"answer", "42"}, {"list", ""}, {"name", "Zed"}, {"missing", ""}, {"real", "3"}};
    for (const auto& [key, expected] : texts) EXPECT_EQ(KTConstants::parseServerStringForKey(d, key), expected) << key;
    // Not a dictionary at all.
    EXPECT_EQ(KTConstants::parseServerStringForKey(Value("oops"), "name"), "");
    EXPECT_FALSE(KTConstants::parseServerBoolForKey(Value(), "zero"));
}

// Surrounding blanks and a leading "#" or "0x" are removed, then six or eight digits are expected.
// Of eight, the first two are ignored, so "80ff8000" equals "ff8000". Other lengths give black. A
// bad digit spoils its own pair only: "GG" reads as 0 and "1G" as 1, while the remaining pairs
// keep their values.
TEST_F(FormattingTest, HexColours) {
    struct Case {
        const char* in;
        sg::Color3B expected;
    } cases[] = {
        {"#ff8000", {255, 128, 0}}, {"  0xff8000\n", {255, 128, 0}}, {"80ff8000", {255, 128, 0}},
        {"FF8000", {255, 128, 0}},  {"fff", {0, 0, 0}},              {"#ff80001", {0, 0, 0}},
        {"#GG8000", {0, 128, 0}},   {"#1G8000", {1, 128, 0}},        {"", {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(KTConstants::colorForHex(c.in), c.expected) << c.in;
    const sg::Color3B teal{0, 128, 128};
    // The default covers an absent or empty value. Text that is present but malformed gives black,
    // as "zz" shows.
    EXPECT_EQ(KTConstants::colorForHexWithDefault(Value(), teal), teal);
    EXPECT_EQ(KTConstants::colorForHexWithDefault(Value(""), teal), teal);
    EXPECT_EQ(KTConstants::colorForHexWithDefault(Value("zz"), teal), (sg::Color3B{0, 0, 0}));
    EXPECT_EQ(KTConstants::colorForHexWithDefault(Value("#102030"), teal), (sg::Color3B{16, 32, 48}));
    // Output is upper case with two digits per channel, so 10 is padded to "0A" and 171 becomes
    // "AB".
    EXPECT_EQ(KTConstants::hexFromColor({255, 128, 0}), "#FF8000");
    EXPECT_EQ(KTConstants::hexFromColor({0, 10, 171}), "#000AAB");
}

// The expected values are the published digests of the empty text and of "abc". The empty input
// matters because it must still be hashed rather than answered with an empty result.
TEST_F(FormattingTest, DigestsAreLowerCaseHex) {
    EXPECT_EQ(KTConstants::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(KTConstants::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(KTConstants::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(KTConstants::sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// "&" would end a form field and "+" would be read back as a blank, so both are escaped, and a
// blank becomes %20. The characters "=", "/", "?" and the apostrophe pass through unchanged. Text
// outside ASCII is escaped byte by byte in UTF-8, so one accented letter turns into two groups.
TEST_F(FormattingTest, UrlEscapingForFormBodies) {
    const std::pair<const char*, const char*> cases[] = {
        {"a b&c+d=e/f?g", "a%20b%26c%2Bd=e/f?g"},
        {"100%\"<>", "100%25%22%3C%3E"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        {"Bob's name & co", "Bob's%20name%20%26%20co"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(KTStringExtras::urlStringEscape(in), expected) << in;
}

// The folder name works with or without its closing slash. A folder that is not in the path gives
// no value, while a path ending at the folder gives an empty text, so callers must keep the two
// results apart.
TEST_F(FormattingTest, PathHelpers) {
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value("a/cache/b/c.png"), "cache"), "b/c.png");
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value("a/cache/b/c.png"), "cache/"), "b/c.png");
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value("a/cache/b/c.png"), "other"), std::nullopt);
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value(), "cache"), std::nullopt);
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value("a/cache"), "cache"), "");
    // An empty folder name is found nowhere: no path comes back, not a clipped one.
    EXPECT_EQ(KTConstants::getLastRelativePathWithBaseFolder(Value("a/cache/b/c.png"), ""), std::nullopt);

    // Backslashes separate folders just as slashes do. The query is cut at the first "?", so a
    // second one inside it does no harm, and a path ending in a slash has an empty last component.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b\\c.png?v=2", "c.png"}, {"http://host/x/y.plist?a=1?b", "y.plist"}, {"plain", "plain"}, {"dir/", ""}};
    for (const auto& [in, expected] : cases) EXPECT_EQ(KTStrings::lastPathComponent(in), expected) << in;
}

// An absent argument for "%@" empties the whole result instead of leaving a gap in it. The check
// has to follow the format's own numbering: "%2$@" looks at the second argument although it comes
// first in the text, and "%%" uses up no argument.
TEST_F(FormattingTest, RequiredFormatRefusesAMissingObject) {
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("%d %@"), {Value(3), Value()}), "");
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("%d %@"), {Value(3), Value("x")}), "3 x");
    // The format asks for two arguments and gets one, which also ends in an empty text.
    EXPECT_EQ(KTStringExtras::optionalStringWithFormat(Value("%d %@"), {Value(3)}), "");
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value(), {Value(3)}), "");
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("100%% %@"), {Value("x")}), "100% x");
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("%2$@ %1$d"), {Value(3), Value()}), "");
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("%2$@ %1$d"), {Value(3), Value("y")}), "y 3");
    // Width and precision are honoured: 1.50 has four characters, so a width of 5 puts one blank
    // in front.
    EXPECT_EQ(KTStringExtras::requiredStringWithFormat(Value("%5.2f|%@"), {Value(1.5), Value("z")}), " 1.50|z");

    EXPECT_EQ(KTStringExtras::stringWithStringRequired(Value()), "");
    EXPECT_EQ(KTStringExtras::stringWithStringRequired(Value("a")), "a");
    EXPECT_TRUE(KTStringExtras::isEqualToStringType("a", Value("a")));
    // The types have to agree as well; the number 1 is not converted to the text "1".
    EXPECT_FALSE(KTStringExtras::isEqualToStringType("1", Value(1)));
}

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. Numeric text is accepted and an
// absent value gives 0.
TEST_F(FormattingTest, SnapToGrid) {
    const std::pair<Value, int> cases[] = {{Value(2.5), 3}, {Value(-2.5), -3}, {Value(2.4), 2}, {Value("7.6"), 8}, {Value(), 0}};
    for (const auto& [in, expected] : cases) {
        Value got = KTNumberExtras::snapToGrid(in);
        // The result has to be a 32-bit integer even when the input was a real number or text.
        EXPECT_TRUE(got.is32Bit());
        EXPECT_EQ(got.asInteger(), expected) << in.description();
    }
}

// Fractions of a second are cut in each of the four formats, so 59.9 still reads as 59 seconds.
TEST_F(FormattingTest, TimeSpans) {
    struct Case {
        double t;
        // Grows with the value: seconds with a mark, then M:SS from one minute, then H:MM:SS from
        // one hour.
        const char* time;
        // Hours are shown even at zero and do not roll over into days: 90060 seconds is 25:01:00.
        const char* hmmss;
        // Whole hours are dropped, so 3665 shows "1:05" and exactly 3600 shows "0:00".
        const char* mss;
        // Seconds are dropped and zero parts are left out. A part after a larger one has two
        // digits: 90060 = 86400 + 3600 + 60 gives "1d01h01m".
        const char* dhm;
    } cases[] = {
        {0, "0s", "0:00:00", "0:00", "0m"},
        {5, "5s", "0:00:05", "0:05", "0m"},
        {59.9, "59s", "0:00:59", "0:59", "0m"},
        {65, "1:05", "0:01:05", "1:05", "1m"},
        {600, "10:00", "0:10:00", "10:00", "10m"},
        {3600, "1:00:00", "1:00:00", "0:00", "1h"},
        {3665, "1:01:05", "1:01:05", "1:05", "1h01m"},
        {3700, "1:01:40", "1:01:40", "1:40", "1h01m"},
        {3725, "1:02:05", "1:02:05", "2:05", "1h02m"},
        {7260, "2:01:00", "2:01:00", "1:00", "2h01m"},
        {86400, "24:00:00", "24:00:00", "0:00", "1d"},
        {90060, "25:01:00", "25:01:00", "1:00", "1d01h01m"},
        {87000, "24:10:00", "24:10:00", "10:00", "1d10m"},
        {-5, "0s", "0:00:00", "0:00", "0m"},   // a countdown past zero shows zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTConstants::returnFormattedTime(c.t), c.time) << c.t;
        EXPECT_EQ(KTConstants::returnFormattedTimeHMMSS(c.t), c.hmmss) << c.t;
        EXPECT_EQ(KTConstants::returnFormattedTimeMSS(c.t), c.mss) << c.t;
        EXPECT_EQ(KTConstants::returnFormattedTimeDaysHoursMinutes(c.t), c.dhm) << c.t;
    }
}

TEST_F(FormattingTest, AbbreviatedTimes) {
    struct Case {
        double t;
        // Leaves out zero parts wherever they fall, so 86400 is just "1d".
        const char* plain;
        // Starts at the largest nonzero part and keeps the zeros after it.
        const char* trailing;
        // Stops after the two largest units, zeros included: 90061 loses its minute and second.
        const char* shortForm;
    } cases[] = {
        {0, "0s", "0s", "0s"},
        {59, "59s", "59s", "59s"},
        {3600, "1h", "1h 0m 0s", "1h 0m"},
        {3725, "1h 2m 5s", "1h 2m 5s", "1h 2m"},
        {86400, "1d", "1d 0h 0m 0s", "1d 0h"},
        {90000, "1d 1h", "1d 1h 0m 0s", "1d 1h"},
        {90061, "1d 1h 1m 1s", "1d 1h 1m 1s", "1d 1h"},
        {125.7, "2m 5s", "2m 5s", "2m 5s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTConstants::returnAbbreviatedTimeShowTrailingZeroes(c.t, false), c.plain) << c.t;
        EXPECT_EQ(KTConstants::returnAbbreviatedTimeShowTrailingZeroes(c.t, true), c.trailing) << c.t;
        EXPECT_EQ(KTConstants::returnShortAbbreviation(c.t), c.shortForm) << c.t;
    }
    // A negative span keeps its sign in front of the formatted size, where the clock-style formats
    // above stop at zero.
    EXPECT_EQ(KTConstants::returnShortAbbreviation(-65), "-1m 5s");
}

TEST_F(FormattingTest, DatesAreWrittenInLosAngeles) {
    // 2024-01-01 00:00 UTC is still New Year's Eve in Los Angeles (PST).
    const double winter = 1704067200.0;
    // PST is eight hours behind UTC, so the local time is 16:00 on December 31 and the day, month
    // and year all differ from UTC.
    EXPECT_EQ(KTConstants::returnFormattedDateMMM_d_y(winter), "Dec 31, 2023");
    EXPECT_EQ(KTConstants::returnFormattedDateMMM_d_y_zzz(winter), "Dec 31, 2023 PST");
    EXPECT_EQ(KTConstants::returnFormattedDateM_d_yy(winter), "12/31/23");
    EXPECT_EQ(KTConstants::returnFormattedDateM_d_yy_zzz(winter), "12/31/23 PST");
    // 2024-07-03 09:46:40 UTC is 02:46 PDT the same day.
    const double summer = 1720000000.0;
    EXPECT_EQ(KTConstants::returnFormattedDateMMM_d_y_zzz(summer), "Jul 3, 2024 PDT");
    // Eight hours later is 10:46 PDT, still July 3.
    EXPECT_EQ(KTConstants::returnFormattedDateM_d_yy(summer + 8 * 3600), "7/3/24");
}

// The half hour is cut towards zero on both sides of UTC: 5.5 becomes 5 and -3.5 becomes -3, not
// -4.
TEST_F(FormattingTest, MachineZoneOffsetIsInWholeHours) {
    TestClock clock;
    Clock::setCurrent(&clock);
    // The default zone belongs to the whole process, so a copy is kept to put back at the end.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Kolkata"));   // +5:30
    EXPECT_EQ(KTConstants::userSystemTimeZoneOffsetFromUTC(), Value(5));
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/St_Johns"));   // -3:30 in January
    EXPECT_EQ(KTConstants::userSystemTimeZoneOffsetFromUTC(), Value(-3));
    // adoptDefault takes ownership of the zone it is given. Releasing the pointer here prevents a
    // second deletion when saved goes out of scope.
    icu::TimeZone::adoptDefault(saved.release());
}

TEST_F(FormattingTest, HowLongAgo) {
    TestClock clock;
    Clock::setCurrent(&clock);
    // Timestamps are built from the installed clock, so the results do not depend on when the test
    // runs.
    const double now = clock.now();
    const std::pair<double, const char*> chat[] = {
        {now - 30, "Just Now"},  {now - 120, "2m ago"},        {now - 7200, "2h ago"}, {now - 86400, "1 Day ago"},
        {now - 3 * 86400, "3 Days ago"}, {now + 30, "Just Now"}, {now + 7200, "Just Now"},
    };
    for (const auto& [timestamp, expected] : chat)
        EXPECT_EQ(KTConstants::formatTimestampForChat(Value(timestamp)), expected) << timestamp - now;
    // A timestamp sent as text works too. The cast removes the decimals that to_string would write
    // for a double.
    EXPECT_EQ(KTConstants::formatTimestampForChat(Value(std::to_string(static_cast<long long>(now - 120)))), "2m ago");

    // Two units are shown at most: 3700 seconds is 1 hour, 1 minute and 40 seconds, and the 40 is
    // dropped. A time in the future gives "never", and so does one about 35 days old (3000000
    // seconds).
    const std::pair<double, const char*> relative[] = {
        {now + 10, "never"},       {now - 5, "5 sec ago"},          {now - 90, "1 min, 30 sec ago"},
        {now - 3700, "1 hr, 1 min ago"}, {now - 90000, "1 day, 1 hr ago"}, {now - 3000000, "never"},
    };
    for (const auto& [timestamp, expected] : relative)
        EXPECT_EQ(KTNumberExtras::getRelativeTimeFromTimestamp(Value(timestamp)), expected) << timestamp - now;
}

}  // namespace
