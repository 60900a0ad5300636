/*
 * Measures and draws text with the fonts bundled in the source tree and checks the results. The
 * measuring tests compare numbers that hold for those font files alone. The drawing tests render
 * an image and read its pixels back, mostly by finding the columns with ink and probing the middle
 * of a stem; a capital "I" suits this, being one upright stem. The fonts are loaded once, before
 * the first test, and stay loaded for all of them, so a test must not leave another set behind.
 */
#include "platform/graphics/Text.h"
#include "tests/support/SourceTree.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>

namespace {

using gfx::TextStyle;

class Text : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
    }
    // Sets the size only. The tests rely on the other defaults: the family measures as DejaVu Sans
    // Regular, the text is white, and there is no stroke or shadow.
    static TextStyle style(double size) {
        TextStyle s;
        s.fontSize = size;
        return s;
    }
};

// Widens the bytes to int so that a failed comparison prints numbers, not characters. The channels
// come as red, green, blue, alpha, and as stored: in a premultiplied image a half covered red
// pixel reads about 128, 0, 0, 128.
std::array<int, 4> px(const gfx::Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The column range that has any ink, -1 when none.
std::pair<int, int> inkColumns(const gfx::Image& img) {
    int lo = -1, hi = -1;
    for (int x = 0; x < img.width; ++x)
        for (int y = 0; y < img.height; ++y)
            if (img.at(x, y)[3] > 0) {
                if (lo < 0) lo = x;
                // Moves on with every inked column, while lo stays at the first, so both ends are
                // inclusive and gaps between glyphs go unnoticed: ink in columns 3, 4 and 7 gives
                // {3, 7}.
                hi = x;
                break;
            }
    return {lo, hi};
}

TEST_F(Text, MeasuresWithThePinnedFont) {
    // The list is compared whole and in order, so a font of a new family added to the bundle fails
    // here.
    EXPECT_EQ(gfx::fontFamilies(), (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
    auto m = gfx::measureText("Hello", style(20));
    EXPECT_DOUBLE_EQ(m.textWidth, 51);
    EXPECT_NEAR(m.textHeight, 23.28, 0.01);
    EXPECT_NEAR(m.baseline, 18.56, 0.01);
    EXPECT_EQ(m.lines, 1);
    EXPECT_EQ(m.width, 51);
    // The bitmap has whole pixels, so 23.28 of text height takes 24 rows.
    EXPECT_EQ(m.height, 24);

    // Twice the size, about twice the width.
    EXPECT_NEAR(gfx::measureText("Hello", style(40)).textWidth, 102, 1.5);
    // Bold is wider.
    TextStyle bold = style(20);
    bold.bold = true;
    EXPECT_GT(gfx::measureText("Hello", bold).textWidth, 51);
}

TEST_F(Text, NamesGiveFamiliesFacesOrAliasesAndUnknownNamesGiveNone) {
    TextStyle s = style(20);
    const double sans = gfx::measureText("Hello", s).textWidth;
    s.bold = true;
    const double bold = gfx::measureText("Hello", s).textWidth;
    // Left on, bold would also apply to the mono and serif widths and to the whole table below.
    s.bold = false;
    s.fontFamily = "DejaVu Sans Mono";
    const double mono = gfx::measureText("Hello", s).textWidth;
    s.fontFamily = "DejaVu Serif";
    const double serif = gfx::measureText("Hello", s).textWidth;
    // The table tells faces apart by their width alone, so it proves something only while these
    // widths differ from the regular one.
    ASSERT_NE(sans, mono);
    ASSERT_NE(sans, serif);
    ASSERT_NE(sans, bold);
    struct Case {
        const char* name;
        double width; // 0: no face
    };
    for (Case c : {Case{"dejavu serif", serif}, Case{"DejaVu Sans-Bold", bold}, Case{"dejavu sans-regular", sans},
                   // from font-aliases.txt beside the fonts
                   Case{"Helvetica", sans}, Case{"sans-serif", sans}, Case{"Courier New", mono},
                   Case{"monospace", mono}, Case{"Verdana-Bold", bold}, Case{"VERDANA", sans},
                   // no fallback by kind any more
                   Case{"Times Serif", 0}, Case{"NoSuchFont", 0}, Case{"DejaVu Sans-Black", 0}}) {
        // Measuring, looking up and drawing must agree on each name. Case does not matter, and an
        // alias carries the face after the hyphen along: "Verdana-Bold" measures as DejaVu Sans
        // Bold. A known family with an unknown face, as in "DejaVu Sans-Black", gives nothing
        // rather than the regular face.
        s.fontFamily = c.name;
        EXPECT_EQ(gfx::measureText("Hello", s).textWidth, c.width) << c.name;
        EXPECT_EQ(gfx::fontExists(c.name), c.width != 0) << c.name;
        EXPECT_EQ(gfx::renderText("Hello", s).empty(), c.width == 0) << c.name;
    }
    EXPECT_TRUE(gfx::fontExists("")); // the default family
    EXPECT_EQ(gfx::fontFaceNames("DejaVu Sans"),
              (std::vector<std::string>{"DejaVu Sans-Bold", "DejaVu Sans-BoldItalic", "DejaVu Sans-Italic",
                                        "DejaVu Sans-Regular"}));
    // An alias lists the faces of the family it stands for, under that family's own name.
    EXPECT_EQ(gfx::fontFaceNames("Verdana"), gfx::fontFaceNames("DejaVu Sans"));
    EXPECT_EQ(gfx::fontFaceNames("DejaVu Serif"),
              (std::vector<std::string>{"DejaVu Serif-Bold", "DejaVu Serif-Regular"}));
    EXPECT_TRUE(gfx::fontFaceNames("Nothing").empty());
}

TEST_F(Text, MeasuresWithinAWidthOrAHeight) {
    TextStyle s = style(20);
    const std::string text = "Hello world again";
    const auto one = gfx::measureSingleLine(text, s);
    EXPECT_EQ(one.lines, 1);
    EXPECT_NEAR(one.height, 23.28, 0.01);
    EXPECT_NEAR(one.lineHeight, 23.28, 0.01);
    EXPECT_EQ(one.width, gfx::measureText(text, s).textWidth);
    // An infinite height leaves the width as the only limit. "Hello" alone takes 51 of the 80
    // pixels, so each of the three words gets its own line.
    const auto wrapped = gfx::measureTextWithin(text, s, 80, std::numeric_limits<double>::infinity());
    EXPECT_EQ(wrapped.lines, 3);
    EXPECT_LE(wrapped.width, 80);
    // Only whole lines that fit in a height count.
    const auto two = gfx::measureTextWithin(text, s, 80, 50);
    // Two lines take 46.56 pixels and fit in 50; a third would need 69.84. A height of 10 does not
    // hold even one.
    EXPECT_EQ(two.lines, 2);
    EXPECT_NEAR(two.height, 2 * 23.28, 0.1);
    EXPECT_EQ(gfx::measureTextWithin(text, s, 80, 10).lines, 0);
    // Empty text has no height at all, not the height of an empty line.
    EXPECT_EQ(gfx::measureSingleLine("", s).height, 0);
    s.fontFamily = "NoSuchFont";
    EXPECT_EQ(gfx::measureSingleLine(text, s).width, 0);
}

TEST_F(Text, RunsChangeFaceColourUnderlineAndOutlineOfTheirBytes) {
    TextStyle s = style(40);
    s.color = {255, 0, 0, 255};
    const std::string text = "IIII";
    const double plain = gfx::measureText(text, s).textWidth;
    gfx::TextRun bold;
    // Start and length count bytes: this run covers bytes 2 and 3, the last two of the four
    // letters.
    bold.start = 2;
    bold.length = 2;
    bold.font = "DejaVu Sans-Bold";
    s.runs = {bold};
    EXPECT_GT(gfx::measureText(text, s).textWidth, plain);

    // The first two "I"s blue, the last one outlined in green.
    TextStyle c = style(40);
    c.color = {255, 0, 0, 255};
    gfx::TextRun blue;
    // The start is left at its default, the beginning of the text.
    blue.length = 2;
    blue.hasColor = true;
    blue.color = {0, 0, 255, 255};
    // This run sets no colour of its own, so its letter keeps the red fill of the style.
    gfx::TextRun outline;
    outline.start = 3;
    outline.length = 1;
    outline.hasStroke = true;
    outline.strokeColor = {0, 255, 0, 255};
    // A percentage of the font size: 10 percent of 40. With this negative value the letter is
    // filled as well as outlined.
    outline.strokeWidthPercent = -10; // 4 pixels
    c.runs = {blue, outline};
    gfx::Image img = gfx::renderTextInFrame(text, c, 200, 60, 0, 0, 200, 60);
    ASSERT_FALSE(img.empty());
    // The colours met left to right across the stems at full ink: the two
    // blue "I"s, the red one, then the last one's red fill inside its green
    // outline.
    const std::array<int, 4> kBlue{0, 0, 255, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};
    std::vector<std::array<int, 4>> seen;
    // The baseline is near row 37 at size 40, twice the 18.56 measured at 20, so this row crosses
    // the stems above it.
    const int y = 25;
    for (int x = 0; x < img.width; ++x) {
        auto p = px(img, x, y);
        const bool pure = p == kBlue || p == kRed || p == kGreen; // not an edge's blend
        // Equal neighbours count once, and clear or blended pixels are skipped without ending a
        // run of colour. The two blue stems thus give a single entry despite the gap between them.
        if (pure && (seen.empty() || seen.back() != p)) seen.push_back(p);
    }
    EXPECT_EQ(seen, (std::vector<std::array<int, 4>>{kBlue, kRed, kGreen, kRed, kGreen}));
}

TEST_F(Text, FramesFillFromTheirTopAndAGradientImageRepeatsPerLine) {
    TextStyle s = style(20);
    s.color = {0, 0, 0, 255};
    // The image is 40 by 80; the frame inside it starts at 10, 20 and is 20 by 40.
    gfx::Image img = gfx::renderTextInFrame("I\nI", s, 40, 80, 10, 20, 20, 40);
    ASSERT_EQ(img.width, 40);
    ASSERT_EQ(img.height, 80);
    int top = -1;
    for (int yy = 0; yy < img.height && top < 0; ++yy)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, yy)[3]) {
                top = yy;
                break;
            }
    EXPECT_GE(top, 20);
    // A few rows are allowed for the space between the top of a line and the top of a capital.
    EXPECT_LT(top, 26);
    EXPECT_TRUE(gfx::renderTextInFrame("x", s, 0, 10, 0, 0, 10, 10).empty());

    // Two lines of 10 pixels from y 5: red at each line's top, blue at its bottom.
    gfx::Image g = gfx::gradientFillImage({{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}}, 30, 5, 10, 2);
    ASSERT_EQ(g.width, 1);
    ASSERT_EQ(g.height, 30);
    EXPECT_EQ(px(g, 0, 2)[3], 0);
    // The lines cover rows 5 to 14 and 15 to 24, so line + 9 is the last row of each. Rows 2 and
    // 27 lie outside both and must stay clear.
    for (int line : {5, 15}) {
        EXPECT_GT(px(g, 0, line)[0], 200);
        EXPECT_GT(px(g, 0, line + 9)[2], 200);
    }
    EXPECT_EQ(px(g, 0, 27)[3], 0);

    // As a fill: every line of text shows the whole gradient.
    s.fillImage = std::make_shared<gfx::Image>(gfx::gradientFillImage(
        {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}}, 80, 0, gfx::measureSingleLine("I", s).lineHeight, 2));
    // The gradient image is as tall as this one, starts its first line at row 0 and uses the
    // measured line height, so its two bands fall on the two lines of text.
    gfx::Image filled = gfx::renderTextInFrame("I\nI", s, 40, 80, 0, 0, 40, 80);
    auto [lo, hi] = inkColumns(filled);
    // Both lines hold the same letter, so one column runs through the middle of both stems.
    const int x = (lo + hi) / 2;
    std::vector<std::pair<int, int>> spans; // opaque rows of each line's stem
    for (int yy = 0; yy < filled.height; ++yy)
        if (filled.at(x, yy)[3] == 255) {
            // A row extends the last span only when it directly follows it: opaque rows 4, 5, 6,
            // 28, 29 give {4, 6} and {28, 29}.
            if (spans.empty() || spans.back().second != yy - 1) spans.push_back({yy, yy});
            else spans.back().second = yy;
        }
    ASSERT_EQ(spans.size(), 2u);
    for (auto [a, b] : spans) {
        // Only the stronger channel is compared, since the gradient spans the whole line and the
        // stem ends short of it, where the colours are already mixed.
        EXPECT_GT(px(filled, x, a)[0], px(filled, x, a)[2]);
        EXPECT_GT(px(filled, x, b)[2], px(filled, x, b)[0]);
    }
}

TEST_F(Text, StrokeShadowAndWrappingGrowTheBitmap) {
    TextStyle s = style(20);
    s.strokeWidth = 2;
    auto stroked = gfx::measureText("Hello", s);
    // The style's stroke lies wholly outside the glyphs: 2 pixels on each side make 51 + 4 wide
    // and 24 + 4 high, and push the text to 2, 2.
    EXPECT_EQ(stroked.width, 55);
    EXPECT_EQ(stroked.height, 28);
    EXPECT_EQ(stroked.textX, 2);
    EXPECT_EQ(stroked.textY, 2);

    // Cleared so that the sizes below come from the shadow alone.
    s.strokeWidth = 0;
    s.shadow = true;
    s.shadowOffsetX = 3;
    s.shadowOffsetY = -4; // up: the text moves down in the bitmap
    auto shadowed = gfx::measureText("Hello", s);
    // An offset adds its absolute value to the bitmap: 51 + 3 wide and 24 + 4 high.
    EXPECT_EQ(shadowed.width, 54);
    EXPECT_EQ(shadowed.height, 28);
    EXPECT_EQ(shadowed.textY, 4);

    TextStyle w = style(20);
    w.maxWidth = 80;
    auto wrapped = gfx::measureText("Hello world again", w);
    EXPECT_EQ(wrapped.lines, 3);
    EXPECT_LE(wrapped.textWidth, 80);
    EXPECT_NEAR(wrapped.textHeight, 3 * 23.28, 0.1);
    // A newline breaks the line even when no maximum width is set.
    EXPECT_EQ(gfx::measureText("a\nb", style(20)).lines, 2);
}

TEST_F(Text, DrawsFillStrokeAndShadowInTheirColours) {
    TextStyle s = style(40);
    s.color = {255, 0, 0, 255};
    gfx::Image plain = gfx::renderText("I", s);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain.premultiplied);
    auto [lo, hi] = inkColumns(plain);
    ASSERT_GE(lo, 0);
    const int mid = (lo + hi) / 2, midY = plain.height / 2;
    // An exact colour needs a fully covered pixel, hence the centre of the stem; its edges are
    // blended.
    EXPECT_EQ(px(plain, mid, midY), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(px(plain, 0, 0)[3], 0);

    s.strokeWidth = 3;
    s.strokeColor = {0, 0, 255, 255};
    gfx::Image stroked = gfx::renderText("I", s);
    auto [slo, shi] = inkColumns(stroked);
    EXPECT_EQ(shi - slo, hi - lo + 6); // 3 pixels on each side
    // The stroke adds 3 rows on top, so midY + 3 is the same row of the letter as before. One
    // column in from the first ink avoids the blended edge and is still inside the outline.
    EXPECT_EQ(px(stroked, slo + 1, midY + 3), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(px(stroked, (slo + shi) / 2, midY + 3), (std::array<int, 4>{255, 0, 0, 255}));

    TextStyle sh = style(40);
    sh.shadow = true;
    // More than the width of the stem, so the shadow stands clear of the letter and both can be
    // probed.
    sh.shadowOffsetX = 20;
    sh.shadowColor = {0, 255, 0, 255};
    gfx::Image shadowed = gfx::renderText("I", sh);
    auto [dlo, dhi] = inkColumns(shadowed);
    // Half a plain stem in from the left end of the ink is the middle of the letter; the same
    // distance in from the right end is the middle of its shadow.
    EXPECT_EQ(px(shadowed, dlo + (hi - lo) / 2, midY), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(px(shadowed, dhi - (hi - lo) / 2, midY), (std::array<int, 4>{0, 255, 0, 255}));

    // A blurred shadow spreads past the sharp one with partial alpha, even a
    // blur below the box filter's rounding step.
    for (double blur : {1.0, 6.0}) {
        sh.shadowBlur = blur;
        gfx::Image blurred = gfx::renderText("I", sh);
        auto [blo, bhi] = inkColumns(blurred);
        EXPECT_GT(bhi - blo, dhi - dlo) << blur;
    }
}

// A run's outline is as wide as its percentage of the run's size, half of
// it outside the glyphs: the measured bitmap holds all of it, so a wide
// outline is not cut at the bitmap's edges.
TEST_F(Text, AWideOutlineOfARunIsDrawnWhole) {
    TextStyle s = style(40);
    s.color = {255, 0, 0, 255};
    // The plain stem's width, taken first as the base for the outlined one.
    auto [lo, hi] = inkColumns(gfx::renderText("I", s));
    ASSERT_GE(lo, 0);
    gfx::TextRun outline;
    outline.length = 1;
    outline.hasStroke = true;
    outline.strokeColor = {0, 255, 0, 255};
    outline.strokeWidthPercent = 200; // 80 pixels: 40 outside the stem on each side
    s.runs = {outline};
    auto m = gfx::measureText("I", s);
    EXPECT_EQ(m.textX, 40);
    EXPECT_EQ(m.textY, 40);
    gfx::Image img = gfx::renderText("I", s);
    ASSERT_EQ(img.width, m.width);
    ASSERT_EQ(img.height, m.height);
    auto [olo, ohi] = inkColumns(img);
    // The outer columns must be clear: ink in column 0 or in the last one would mean that the
    // outline reached the edge and may have been cut.
    EXPECT_GT(olo, 0);
    EXPECT_LT(ohi, img.width - 1);
    // The outline adds 40 pixels on each side; the tolerance of 1 is for blended edge columns.
    EXPECT_NEAR(ohi - olo, hi - lo + 80, 1);
    int inkOnTopOrBottomRow = 0;
    for (int x = 0; x < img.width; ++x)
        inkOnTopOrBottomRow += (img.at(x, 0)[3] > 0) + (img.at(x, img.height - 1)[3] > 0);
    EXPECT_EQ(inkOnTopOrBottomRow, 0);
    EXPECT_EQ(px(img, olo + 2, img.height / 2), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(Text, PlacesTextInAGivenBox) {
    TextStyle s = style(20);
    s.alignment = gfx::TextAlignment::Right;
    gfx::Image right = gfx::renderText("Hi", s, 200, 60, gfx::VerticalAlignment::Bottom);
    ASSERT_EQ(right.width, 200);
    ASSERT_EQ(right.height, 60);
    auto [lo, hi] = inkColumns(right);
    EXPECT_GT(lo, 150);
    EXPECT_LE(hi, 199);
    int top = -1;
    for (int y = 0; y < right.height && top < 0; ++y)
        for (int x = 0; x < right.width; ++x)
            if (right.at(x, y)[3]) {
                top = y;
                break;
            }
    // A line of 23.28 at the bottom of a 60 pixel box starts near row 36.7, so no ink may show in
    // the upper half.
    EXPECT_GT(top, 30);

    s.alignment = gfx::TextAlignment::Center;
    auto [clo, chi] = inkColumns(gfx::renderText("Hi", s, 200, 60));
    EXPECT_NEAR((clo + chi) / 2.0, 100, 3);
}

TEST_F(Text, OddInputIsHandled) {
    EXPECT_EQ(gfx::measureText("", style(20)).textWidth, 0);
    EXPECT_TRUE(gfx::renderText("", style(20)).empty());
    // 0xff and 0xfe never occur in valid UTF-8. The literal is split because a hex escape takes
    // all hex digits that follow, and "cd" would become part of it.
    std::string bad = "ab\xff\xfe" "cd";
    EXPECT_GT(gfx::measureText(bad, style(20)).textWidth, 0);
    EXPECT_FALSE(gfx::renderText(bad, style(20)).empty());
    TextStyle huge = style(1e9);
    huge.strokeWidth = 1e9;
    EXPECT_GT(gfx::measureText("x", huge).width, 0); // clamped, no overflow

    std::string error;
    EXPECT_FALSE(gfx::loadFonts("/nonexistent/fonts", &error));
    EXPECT_FALSE(error.empty());
    // A failed load keeps the fonts there were.
    EXPECT_EQ(gfx::measureText("Hello", style(20)).textWidth, 51);
}

} // namespace

namespace {

TEST_F(Text, LineBreakModes) {
    TextStyle s;
    s.fontSize = 20;
    s.maxWidth = 80;
    const std::string text = "Hello world again";
    struct Case {
        gfx::LineBreak mode;
        int lines;
        bool fitsWidth;
    };
    // The wrapping modes break into three lines. Clip keeps one line at its full width, beyond 80,
    // while the truncating modes shorten theirs until it fits.
    for (Case c : {Case{gfx::LineBreak::WordWrap, 3, true}, Case{gfx::LineBreak::CharWrap, 3, true},
                   Case{gfx::LineBreak::Clip, 1, false}, Case{gfx::LineBreak::TruncateHead, 1, true},
                   Case{gfx::LineBreak::TruncateTail, 1, true}, Case{gfx::LineBreak::TruncateMiddle, 1, true}}) {
        s.lineBreak = c.mode;
        auto m = gfx::measureText(text, s);
        EXPECT_EQ(m.lines, c.lines) << int(c.mode);
        EXPECT_EQ(m.textWidth <= 80, c.fitsWidth) << int(c.mode);
    }
}

TEST_F(Text, GradientFillsTopToBottom) {
    TextStyle s;
    s.fontSize = 40;
    // Stops are ordered by their position, so red at 0 ends up on top although it comes second
    // here.
    s.gradient = {{1, {0, 0, 255, 255}}, {0, {255, 0, 0, 255}}}; // given out of order
    gfx::Image img = gfx::renderText("I", s);
    auto [lo, hi] = inkColumns(img);
    const int x = (lo + hi) / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height; ++y)
        if (img.at(x, y)[3] == 255) {
            // Only fully opaque rows count, so that a blended row at either end of the stem is not
            // taken for its colour.
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    auto upper = px(img, x, top), lower = px(img, x, bottom);
    EXPECT_GT(upper[0], upper[2]); // red near the top
    EXPECT_GT(lower[2], lower[0]); // blue near the bottom
}

// Two stops at one place make a hard edge: the colour given first lies
// above it, the one given second below, whatever order the rest come in.
TEST_F(Text, AGradientsHardEdgeKeepsItsStopsInTheOrderGiven) {
    TextStyle s;
    s.fontSize = 40;
    // Sorted by position this reads red, red, blue, blue, so each half is one flat colour. Sorting
    // must keep equal positions in their given order; swapping the two at 0.5 would blend red to
    // blue and back within the halves.
    s.gradient = {{1, {0, 0, 255, 255}}, {0, {255, 0, 0, 255}}, {0.5, {255, 0, 0, 255}}, {0.5, {0, 0, 255, 255}}};
    gfx::Image img = gfx::renderText("I", s);
    auto [lo, hi] = inkColumns(img);
    const int x = (lo + hi) / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height; ++y)
        if (img.at(x, y)[3] == 255) {
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    // The gradient spans the text's image; the stem's rows around its middle.
    const int middle = img.height / 2;
    // Both probed rows must lie on the opaque stem, or the colours read below would mean nothing.
    ASSERT_LT(top, middle - 4);
    ASSERT_GT(bottom, middle + 4);
    auto above = px(img, x, middle - 4), below = px(img, x, middle + 4);
    EXPECT_GT(above[0], 200);
    EXPECT_LT(above[2], 60);
    EXPECT_GT(below[2], 200);
    EXPECT_LT(below[0], 60);
}

} // namespace
