// Cutting texts to a width with "..." after them.
#include <gtest/gtest.h>

#include <string>

#include "framework/ui/util/KTConstants.h"
#include "platform/graphics/Text.h"
#include "tests/support/SourceTree.h"

namespace {

// Measures with real fonts, so the expected cuts come from widths measured in the test and not
// from fixed point sizes.
class TruncationTest : public ::testing::Test {
protected:
    // The fonts are loaded once for all the tests here. Every width below depends on them, so a
    // failed load reports the loader's own message.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
    }
    static gfx::TextStyle font(const char* family) {
        gfx::TextStyle s;
        s.fontFamily = family;
        s.fontSize = 20;
        return s;
    }
    static double widthOf(const std::string& text, const gfx::TextStyle& style) {
        return gfx::measureText(text, style).textWidth;
    }
    // Wraps the text in a Value and unwraps the result. An absent or nil result can't be told
    // apart here, so the test for missing texts calls the function directly.
    static std::string cut(const std::string& text, double width, const gfx::TextStyle& style) {
        return KTStrings::truncateStringForWidthWithFont(Value(text), static_cast<float>(width), style).stringValue();
    }
};

TEST_F(TruncationTest, MonospacedTextIsCutInProportionToTheRoomLeft) {
    const auto mono = font("DejaVu Sans Mono");
    // In a monospaced font every character is as wide as the next, so a tenth of ten of them is
    // the unit for the widths in the table.
    const double u = widthOf("MMMMMMMMMM", mono) / 10;  // one character
    ASSERT_GT(u, 1.0);
    struct Case {
        const char* name;
        std::string text;
        double width;  // in characters
        std::string want;
    };
    // The dots take three characters of the width and the text gets the rest. A width of 8.5
    // leaves 5.5, so five characters stay; 11.2 leaves 8.2, so eight stay although all ten would
    // fit alone. At 3.5 only the dots remain, and below 3 not even they fit, so the result is
    // empty.
    const Case cases[] = {
        {"fits with room for the dots", "abcdefghij", 13.2, "abcdefghij"},
        // Fits in the width but not beside the dots: still cut.
        {"fits only without the dots", "abcdefghij", 11.2, "abcdefgh..."},
        {"half the room", "abcdefghij", 8.5, "abcde..."},
        {"no room beyond the dots", "abcdefghij", 2.9, ""},
        {"less than the dots", "abcdefghij", 1, ""},
        {"room for nothing but the dots", "abcdefghij", 3.5, "..."},
        {"multi-byte characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                             "\xC3\xA9\xC3\xA9",
         8.5, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(c.text, c.width * u, mono), c.want);
    }
}

TEST_F(TruncationTest, AnOverlongGuessLosesTwoCharactersAtATimeUntilItFits) {
    const auto sans = font("DejaVu Sans");
    const double dots = widthOf("...", sans);
    const double wide = widthOf("WWWW", sans) / 4, narrow = widthOf("iiii", sans) / 4;
    // The test needs letters of clearly different widths, or the guess from the average width
    // would already be right.
    ASSERT_GT(wide, 2 * narrow);
    // The even-width guess keeps five characters, one more than fits; the
    // cut then goes back two at once, past the four that would fit.
    const std::string wideFirst = "WWWWWWiiii";
    // Room for four wide letters and half a narrow one: a fifth W can't fit.
    const double avail = 4 * wide + narrow / 2;
    ASSERT_EQ(static_cast<int>(avail / widthOf(wideFirst, sans) * 10), 5);
    EXPECT_EQ(cut(wideFirst, dots + avail, sans), "WWW...");
    // Fewer than three characters and still too wide: nothing is left.
    EXPECT_EQ(cut("Wiiiiiiiiiiiiiiiiiii", dots + wide / 2, sans), "");
    // Whatever is kept fits beside the dots.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (double width : {40.0, 75.0, 120.0, 200.0}) {
        SCOPED_TRACE(width);
        const std::string got = cut(text, width, sans);
        // An empty result is a valid answer for a width with no room, so it has nothing further to
        // check.
        if (got.empty()) continue;
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got.substr(got.size() - 3), "...");
        const std::string kept = got.substr(0, got.size() - 3);
        // Searching backwards from position 0 can only match at the start, so this holds just when
        // the kept part is a prefix of the text.
        EXPECT_EQ(text.rfind(kept, 0), 0u) << got;
        EXPECT_LE(widthOf(kept, sans), width - dots);
    }
}

TEST_F(TruncationTest, CharactersOutsideTheBasicPlaneStayWholeAtTheCut) {
    const auto mono = font("DejaVu Sans Mono");
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes
    const std::string text = "abc" + clef + clef + "defghijklmnop";
    const double dots = gfx::measureSingleLine("...", mono).width;
    const double full = gfx::measureSingleLine(text, mono).width;
    // Without this the sweep below could have no widths to try and would prove nothing.
    ASSERT_GT(full, dots);
    bool endsOnClef = false, endsBeforeClef = false;
    // Half-point steps move the cut through the text little by little, so that it lands before,
    // between and after the two clefs.
    for (double width = dots; width < full; width += 0.5) {
        const std::string got = cut(text, width, mono);
        if (got.empty()) continue;
        ASSERT_EQ(got.substr(got.size() - 3), "...");
        // The kept bytes may number 0 to 3 for the letters, 7 with one clef, 11 with both, and
        // more after that. Sizes 4 to 6 and 8 to 10 would mean that a clef was split.
        const std::string kept = got.substr(0, got.size() - 3);
        ASSERT_EQ(text.rfind(kept, 0), 0u) << width;
        // Never a part of the four bytes.
        ASSERT_TRUE(kept.size() <= 3 || kept.size() == 7 || kept.size() >= 11) << width << ": " << kept.size();
        EXPECT_LE(gfx::measureSingleLine(kept, mono).width, width - dots + 1e-9);
        endsOnClef = endsOnClef || kept.size() == 7 || kept.size() == 11;
        endsBeforeClef = endsBeforeClef || kept.size() == 3;
    }
    // The sweep skips empty results, so these two make sure that cuts right before and right after
    // a clef did occur.
    EXPECT_TRUE(endsOnClef);
    EXPECT_TRUE(endsBeforeClef);
}

TEST_F(TruncationTest, MissingAndEmptyTexts) {
    const auto sans = font("DejaVu Sans");
    // An absent value stays absent, while null and a value that isn't text, such as 12, both give
    // nil.
    EXPECT_TRUE(KTStrings::truncateStringForWidthWithFont(Value(), 100, sans).isAbsent());
    EXPECT_TRUE(KTStrings::truncateStringForWidthWithFont(Value::null(), 100, sans).isNil());
    EXPECT_TRUE(KTStrings::truncateStringForWidthWithFont(Value(12), 100, sans).isNil());
    // Empty text stays text even at width 0, where the dots would not fit: there is nothing to
    // cut.
    const Value empty = KTStrings::truncateStringForWidthWithFont(Value(""), 0, sans);
    ASSERT_TRUE(empty.isText());
    EXPECT_EQ(empty.stringValue(), "");
    // A style's wrapping width plays no part: widths are on one line.
    auto wrapping = sans;
    wrapping.maxWidth = 10;
    EXPECT_EQ(cut("abc", 500, wrapping), "abc");
}

}  // namespace
