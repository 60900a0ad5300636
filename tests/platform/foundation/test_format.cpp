/*
 * Checks the printf-style formatter over Values and the log macros built on it. Two tables drive
 * formatValues: one pairs formats with their exact output and expects an untouched Error, the
 * other lists formats that must be refused with a reason. The remaining tests pass ordinary C++
 * arguments through stringWithFormat and XR_LOG, capturing log lines with a temporary sink.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

namespace {

TEST(Format, Conversions) {
    struct Case {
        const char* format;
        std::vector<Value> args;
        const char* expected;
    };
    // Lengths narrow as in C: 200 as %hhd is 200 - 256 = -56, and 70000 as %hd is 70000 - 65536 =
    // 4464. For %s, width and precision count characters rather than bytes, so %.2s keeps two
    // two-byte letters. 2.25 is exact in binary and its tie rounds to the even digit, giving 2.2.
    const Case cases[] = {
        {"%d items", {Value(3)}, "3 items"},
        {"%i|%5d|%-5d|%05d|%+d", {Value(-4), Value(42), Value(42), Value(42), Value(7)}, "-4|   42|42   |00042|+7"},
        {"%li %lld %qd", {Value(int64_t{5000000000}), Value(int64_t{-5000000000}), Value(int64_t{1})}, "5000000000 -5000000000 1"},
        {"%d", {Value(int64_t{4294967297})}, "1"},  // without a length, an int: the top bits go
        {"%02x %X %#x %o", {Value(10), Value(255), Value(255), Value(8)}, "0a FF 0xff 10"},
        {"%x %lx", {Value(-1), Value(int64_t{-1})}, "ffffffff ffffffffffffffff"},
        {"%u %hhd %hd", {Value(-1), Value(200), Value(70000)}, "4294967295 -56 4464"},
        {"%.02f %f %.1e %g", {Value(3.14159), Value(2), Value(12345.0), Value(0.5)}, "3.14 2.000000 1.2e+04 0.5"},
        {"%5.1f|%-6.2f|", {Value(2.25f), Value(1.0)}, "  2.2|1.00  |"},
        {"100%%", {}, "100%"},
        {"%s and %@", {Value("text"), Value::array({1})}, "text and (\n    1\n)"},
        {"%@ %@ %@", {Value(), Value::null(), Value(1.5)}, "(null) <null> 1.5"},
        {"[%6s][%-4s][%.2s]", {Value("ab"), Value("c"), Value("\xC3\xA9\xC3\xA9\xC3\xA9")}, "[    ab][c   ][\xC3\xA9\xC3\xA9]"},
        {"%c%c%C", {Value(72), Value("i"), Value(0x20AC)}, "Hi\xE2\x82\xAC"},
        {"%2$@ %1$@", {Value("world"), Value("hello")}, "hello world"},
        {"%2$d", {Value(1), Value(2)}, "2"},
        {"%*d|%-*d|%.*f", {Value(4), Value(7), Value(3), Value(1), Value(2), Value(1.0 / 3)}, "   7|1  |0.33"},
        {"%1$*2$d|", {Value(7), Value(4)}, "   7|"},  // the width from a numbered argument
        {"%zu %ld", {Value(size_t{12}), Value(true)}, "12 1"},
        {"plain", {Value(1)}, "plain"},  // extra arguments are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Error error;
        EXPECT_EQ(formatValues(c.format, c.args.data(), c.args.size(), &error), c.expected);
        EXPECT_EQ(error.domain(), "") << error.text();
    }
}

TEST(Format, MismatchesAreRefused) {
    struct Case {
        const char* format;
        std::vector<Value> args;
    };
    // A star's width needs an integer just as a conversion does, so "4" as text is refused.
    // Numbered arguments start at 1, which rules out %0$d, and a format may not mix numbered and
    // unnumbered ones.
    const Case cases[] = {
        {"%d", {Value("12")}},           // text for an integer
        {"%d", {Value(1.5)}},            // real for an integer
        {"%f", {Value("1.5")}},          // text for a real
        {"%s", {Value(3)}},              // number for text
        {"%d %d", {Value(1)}},           // missing argument
        {"%3$d", {Value(1), Value(2)}},  // missing positional argument
        {"%1$d %d", {Value(1), Value(2)}},  // mixed styles
        {"%0$d", {Value(1)}},
        {"%n", {Value(1)}},              // never
        {"%5n", {Value(1)}},
        {"%k", {Value(1)}},              // unknown
        {"%", {}},
        {"%l", {Value(1)}},
        {"%*d", {Value("4"), Value(1)}},
        {"%1$*3$d", {Value(7), Value(4)}},  // no width argument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Error error;
        EXPECT_EQ(formatValues(c.format, c.args.data(), c.args.size(), &error), "");
        EXPECT_EQ(error.domain(), kFormatErrorDomain);
        EXPECT_FALSE(error.reason().empty());
    }
}

TEST(Format, VariadicFormChecksArgumentsToo) {
    // Each C++ argument becomes a Value before formatting, so the type checks of the tables apply
    // here as well.
    EXPECT_EQ(stringWithFormat("%@ has %d item%s", std::string("box"), 1, ""), "box has 1 item");
    EXPECT_EQ(stringWithFormat("%d", "not a number"), "");
    EXPECT_EQ(stringWithFormat("%lu/%u", size_t{7}, 3u), "7/3");
}

TEST(Log, PrefixCarriesFunctionAndLine) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The sink refers to a local vector, so it has to be replaced before this test returns.
    setLogSink([&](LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    // The level outlives the test, so the old one is saved here and put back below.
    const LogLevel before = logLevel();
    setLogLevel(LogLevel::Info);
    // The expected prefix holds the line number of the XR_LOG call, so that call must stay
    // directly below this line.
    const int line = __LINE__ + 1;
    XR_LOG("loaded %d of %@", 3, Value("cards"));
    XR_LOG_DEBUG("dropped below the level");
    XR_LOG_ERROR("bad %d", "argument");
    setLogLevel(before);
    // Reset ahead of the ASSERT, which can leave the test early while the sink still refers to
    // lines.
    setLogSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, LogLevel::Info);
    EXPECT_EQ(lines[0].second, std::string("TestBody [Line ") + std::to_string(line) + "] loaded 3 of cards");
    EXPECT_EQ(lines[1].first, LogLevel::Error);
    // A mismatched message is still logged, as its format and the reason.
    EXPECT_NE(lines[1].second.find("bad %d (unformatted: "), std::string::npos);
}

}  // namespace
