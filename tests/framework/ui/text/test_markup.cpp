// The tag markup as runs and attributes, the record's base attributes, the
// draw rectangle and the two plain-text strategies.
#include <gtest/gtest.h>

#include <cstdio>

#include "TextFixture.h"
#include "framework/ui/text/KTText.h"

namespace {

struct Markup : txt::Fonts {
    std::shared_ptr<KTFontProperties> record(float size = 20) {
        auto p = KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans");
        p->fontSize = size;
        return p;
    }
};

std::string hex(gfx::Color4B c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
    return s;
}

// "location+length:attributes" for every run, "|" between runs; "plain:"
// and the characters for plain text.
std::string describe(const KTText& t) {
    if (!t.isAttributed()) return "plain:" + t.string();
    std::string out;
    for (const auto& run : t.attributed()->runs()) {
        if (!out.empty()) out += "|";
        out += std::to_string(run.range.location) + "+" + std::to_string(run.range.length) + ":";
        const KTTextAttributes& a = run.attributes;
        std::string parts;
        auto add = [&](const std::string& s) { parts += (parts.empty() ? "" : " ") + s; };
        if (a.font) add(a.font->fontName);
        if (a.foregroundColor) add(hex(*a.foregroundColor));
        if (a.underlineStyle) add("u" + std::to_string(*a.underlineStyle));
        if (a.strokeWidth) {
            char s[32];
            std::snprintf(s, sizeof s, "%g", *a.strokeWidth);
            add("stroke" + hex(a.strokeColor.value_or(gfx::Color4B{})) + "/" + s);
        }
        out += parts;
    }
    return out;
}

TEST_F(Markup, TagsBecomeRunsOfTheTagFreeText) {
    struct Case {
        const char* markup;
        const char* text;  // the characters after parsing
        const char* runs;
    };
    const Case cases[] = {
        {"Hello <b>World</b>", "Hello World", "0+6:|6+5:DejaVu Sans-Bold"},
        {"<B>x</B>", "x", "0+1:DejaVu Sans-Bold"},
        {"< b >x</ b >", "x", "0+1:DejaVu Sans-Bold"},
        {"<bold>x", "<bold>x", "plain:<bold>x"},
        {"a < 5", "a < 5", "plain:a < 5"},
        {"<>x", "<>x", "plain:<>x"},
        {"<color:#FF0000>red</color> plain", "red plain", "0+3:#FF0000|3+6:"},
        {"<color:#f00>x</color>", "x", "0+1:#000F00"},
        {"<color:#0x00ff00>x", "x", "0+1:#00FF00"},
        {"<color:#>x", "x", "0+1:#000000"},
        {"<b>ab<i>cd</i>ef</b>gh", "abcdefgh",
         "0+2:DejaVu Sans-Bold|2+2:DejaVu Sans-BoldItalic|4+2:DejaVu Sans-Bold|6+2:DejaVu Sans-Regular"},
        {"<b>x</b></b>y", "xy", "0+1:DejaVu Sans-Bold|1+1:DejaVu Sans-Regular"},
        {"<b><i>x</i></b>", "x", "0+1:DejaVu Sans-BoldItalic"},
        {"<stroke:#000000:2>x</stroke>", "x", "0+1:stroke#000000/-10"},
        {"<stroke:#FF0000>x", "x", "0+1:stroke#FF0000/-0"},
        {"<u>x", "x", "0+1:u1"},
        {"a<u>b", "ab", "0+1:|1+1:u1"},
        {"x</color></u></stroke>", "x", "plain:x"},
        {"x</b>y", "xy", "0+1:|1+1:DejaVu Sans-Regular"},
        {"abc<b", "abc<b", "plain:abc<b"},
        {"<u>a<color:#0000FF>b</u>c", "abc", "0+1:u1|1+1:#0000FF u1|2+1:#0000FF"},
    };
    auto p = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const KTText out = KTText(c.markup).attributedStringFromTaggedStringWithProperties(*p);
        EXPECT_EQ(out.string(), c.text);
        EXPECT_EQ(describe(out), c.runs);
        EXPECT_FALSE(p->bold);  // the record's flags are put back
    }
    // The stroke width is W in texture pixels: percent of the render size.
    auto big = record(40);
    EXPECT_EQ(describe(KTText("<stroke:#000000:2>x</stroke>").attributedStringFromTaggedStringWithProperties(*big)),
              "0+1:stroke#000000/-5");
}

TEST_F(Markup, TheRecordGivesTheBaseAttributesAndTagsWinOverThem) {
    auto p = record();
    p->textColor = {10, 20, 30};
    p->alignment = 1;
    p->strokeSize = 2;
    p->strokeColor = {255, 255, 255};
    const KTText out = KTText("Hello <b>World</b>").processAttributesIfApplicable(*p);
    ASSERT_TRUE(out.isAttributed());
    EXPECT_EQ(describe(out),
              "0+6:DejaVu Sans-Regular #0A141E stroke#FFFFFF/-10|6+5:DejaVu Sans-Bold #0A141E stroke#FFFFFF/-10");
    const auto& runs = out.attributed()->runs();
    ASSERT_TRUE(runs[0].attributes.paragraphStyle);
    EXPECT_EQ(runs[0].attributes.paragraphStyle->alignment, 2);  // centre in the layout's terms

    // Without recognised tags the text stays plain.
    EXPECT_EQ(describe(KTText("x</u>").processAttributesIfApplicable(*p)), "plain:x");
    // Attributed text is taken as it is.
    EXPECT_TRUE(out.processAttributesIfApplicable(*p).isEqualToStringType(out));
    EXPECT_FALSE(out.isEqualToStringType(KTText(out.string())));
    EXPECT_TRUE(out.isEqualToString(KTText(out.string())));

    // Re-fitting: every face at the font's size, runs in the text colour
    // take the gradient fill.
    KTText coloured = KTText("a<color:#FF0000>b</color>").processAttributesIfApplicable(*p);
    const KTAttributedString refit =
        coloured.stringWithAttributesFromFont(KTFont{"DejaVu Sans", 7}, 4, p->cgTextColor(), true);
    ASSERT_EQ(refit.runs().size(), 2u);
    EXPECT_TRUE(refit.runs()[0].attributes.gradientFill);
    EXPECT_FALSE(refit.runs()[1].attributes.gradientFill);
    EXPECT_EQ(refit.runs()[1].attributes.font->pointSize, 7);
    EXPECT_EQ(refit.runs()[1].attributes.paragraphStyle->lineBreakMode, 4);
}

TEST_F(Markup, VerticalAlignmentMovesTheDrawRectangle) {
    auto p = record();
    auto font = p->renderFont();
    ASSERT_TRUE(font);
    const KTText plain("Hello");
    const float h = plain.singleLineSize(font).height;
    const sg::Size box{200, 100};
    auto yFor = [&](const KTText& t, int alignment) {
        p->verticalAlignment = alignment;
        return t.getDrawRectForProperties(*p, font, box).origin.y;
    };
    // Plain text, y down: middle is (100 - h) / 2 lower, bottom 100 - h.
    EXPECT_NEAR(yFor(plain, 1) - yFor(plain, 0), (100 - h) / 2, 0.01);
    EXPECT_NEAR(yFor(plain, 2) - yFor(plain, 0), 100 - h, 0.01);
    // Attributed, y up: the frame moves down by the same amounts.
    const KTText attributed = KTText("<u>Hello</u>").processAttributesIfApplicable(*p);
    EXPECT_NEAR(yFor(attributed, 1) - yFor(attributed, 0), (100 - h) / 2, 0.01);
    EXPECT_NEAR(yFor(attributed, 0) - yFor(attributed, 2), 100 - h, 0.01);
    // A shadow falling left and down: the margin moves the text right and up.
    p->verticalAlignment = 0;
    p->shadowOffset = {-3, -4};
    const sg::Rect r = plain.getDrawRectForProperties(*p, font, box);
    EXPECT_EQ(r.origin, sg::Point(3, -4));
    EXPECT_EQ(attributed.getDrawRectForProperties(*p, font, box).origin, sg::Point(3, 4));
}

TEST_F(Markup, StrategiesMeasureAndDraw) {
    auto font = KTFontProperties::fontWithNameSize("DejaVu Sans", 20);
    ASSERT_TRUE(font);
    const std::string text = "one two three four";
    NSStringMethodsIOS7 newer;
    NSStringMethodsIOS6 older;
    EXPECT_TRUE(dynamic_cast<NSStringMethodsIOS7*>(&NSStringMethods::stringMethods()));
    // The newer measure reports every wrapped line; the older only those in the height.
    const sg::Size all = newer.multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, font, {60, 30}, 0);
    const sg::Size fit = older.multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, font, {60, 30}, 0);
    EXPECT_GT(all.height, 60);
    EXPECT_LT(fit.height, 30);
    EXPECT_GT(fit.height, 20);
    EXPECT_EQ(newer.multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, nullptr, {60, 30}, 0), sg::Size());
    EXPECT_EQ(older.multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, nullptr, {60, 30}, 0), sg::Size());
    // Both draw the same pixels.
    auto p = KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans");
    p->fontSize = 20;
    p->strokeSize = 2;
    gfx::Image a, b;
    a.width = b.width = 120;
    a.height = b.height = 40;
    a.pixels.assign(120 * 40 * 4, 0);
    b.pixels = a.pixels;
    newer.drawStringInRectWithProperties("Hi", sg::Rect(0, 0, 120, 40), *p, a);
    older.drawStringInRectWithProperties("Hi", sg::Rect(0, 0, 120, 40), *p, b);
    EXPECT_EQ(a.pixels, b.pixels);
    bool ink = false;
    for (size_t i = 3; i < a.pixels.size(); i += 4) ink = ink || a.pixels[i] != 0;
    EXPECT_TRUE(ink);
    // The abstract strategy reports its operations as not implemented.
    struct Bare : NSStringMethods {};
    Bare bare;
    EXPECT_THROW(bare.multiLineSizeForStringWithFontWithSizeAndLineBreakMode(text, font, {1, 1}, 0),
                 UnrecognizedOperation);
    EXPECT_THROW(bare.drawStringInRectWithProperties(text, sg::Rect(), *p, a), UnrecognizedOperation);
}

}  // namespace
