// Style records: reading a text element's properties, face choice,
// replacements, stroke overrides, render scaling and the margin.
#include <gtest/gtest.h>

#include <functional>

#include "TextFixture.h"
#include "framework/ui/text/KTFontProperties.h"

namespace {

using Props = KTFontProperties;

// Checks how style records are built and what they resolve to when text is drawn. A record starts
// from a dictionary or from a font's defaults, takes a face from its family and its bold and
// italic flags, and is then scaled for the screen. Family lists, replacements and stroke settings
// belong to the class and not to a record, so the fixture resets them around each test, and the
// order of setting them and creating records matters.
struct FontProperties : txt::Fonts {};

TEST_F(FontProperties, ReadsATextElementsProperties) {
    using Check = std::function<void(const Props&)>;
    struct Case {
        const char* name;
        Value dictionary;
        Check check;
    };
    const Case cases[] = {
        {"defaults of a dictionary", Value::dictionary({{"font", "Verdana"}}),
         [](const Props& p) {
             EXPECT_EQ(p.fontSize, 0);  // no "size" gives 0
             EXPECT_EQ(p.textColor, (sg::Color3B{0, 0, 0}));
             EXPECT_TRUE(p.autoscale);
             // Alignment is 0 unless the text matches exactly: "center" gives 1 and "right" gives
             // 2, while "Center" stays at 0.
             EXPECT_EQ(p.alignment, 0);
             EXPECT_EQ(p.verticalAlignment, 1);
             EXPECT_FALSE(p.hasShadow());
             // Without the key there is no gradient at all, which differs from a gradient that
             // holds no stops.
             EXPECT_FALSE(p.gradient);
         }},
        {"values", Value::dictionary({{"size", "18.5"}, {"color", "#FF8000"}, {"bold", "true"}, {"italic", "TRUE"},
                                      {"align", "right"}, {"stroke_size", "2"}, {"stroke_color", "00FF00"}}),
         [](const Props& p) {
             EXPECT_FLOAT_EQ(p.fontSize, 18.5f);
             EXPECT_EQ(p.textColor, (sg::Color3B{255, 128, 0}));
             EXPECT_TRUE(p.bold);
             EXPECT_FALSE(p.italic);  // only the exact text "true"
             EXPECT_EQ(p.alignment, 2);
             EXPECT_TRUE(p.hasStroke());
             // The colour is read with or without a leading #.
             EXPECT_EQ(p.strokeColor, (sg::Color3B{0, 255, 0}));
         }},
        {"singleline", Value::dictionary({{"lineType", "singleline"}}), [](const Props& p) { EXPECT_TRUE(p.autoscale); }},
        {"multiline", Value::dictionary({{"lineType", "multiline"}}), [](const Props& p) { EXPECT_FALSE(p.autoscale); }},
        {"center", Value::dictionary({{"align", "center"}}), [](const Props& p) { EXPECT_EQ(p.alignment, 1); }},
        {"Center is not center", Value::dictionary({{"align", "Center"}}),
         [](const Props& p) { EXPECT_EQ(p.alignment, 0); }},
        {"shadow_y alone", Value::dictionary({{"shadow_y", "2"}}),
         [](const Props& p) {
             // The missing x counts as 0, and one non-zero side is enough for a shadow.
             EXPECT_EQ(p.shadowOffset, sg::Size(0, 2));
             EXPECT_TRUE(p.hasShadow());
         }},
        {"gradient example", Value::dictionary({{"gradient", "0,#FF0000,255,#0000FF"}}),
         [](const Props& p) {
             ASSERT_TRUE(p.gradient);
             ASSERT_EQ(p.gradient->size(), 2u);
             // Positions run from 0 to 255 in the dictionary and are stored turned round, from 1
             // down to 0: red at 0 is kept under 1.0 and blue at 255 under 0.0. Channels become
             // fractions, so FF is 1.
             EXPECT_EQ(p.gradient->at(1.0f), (std::array<float, 4>{1, 0, 0, 1}));
             EXPECT_EQ(p.gradient->at(0.0f), (std::array<float, 4>{0, 0, 1, 1}));
             // In the text layer's terms: red at the top of a line, blue at its bottom.
             auto stops = p.gradientStops();
             ASSERT_EQ(stops.size(), 2u);
             // The stops turn the position round once more and start from the lowest stored key,
             // so blue, stored under 0.0, comes first with location 1.0.
             EXPECT_EQ(stops[0].location, 1.0);
             EXPECT_EQ(stops[0].color.b, 255);
             EXPECT_EQ(stops[1].location, 0.0);
             EXPECT_EQ(stops[1].color.r, 255);
         }},
        {"gradient of mixed colours", Value::dictionary({{"gradient", "0,#102030,255,#405060"}}),
         [](const Props& p) {
             // Every channel of each colour reaches the text layer.
             auto stops = p.gradientStops();
             ASSERT_EQ(stops.size(), 2u);
             // Widens the bytes to int so a whole colour is compared at once. Six different
             // channel values are used, so a dropped or swapped channel shows up, which pure red
             // and blue could miss for green.
             auto rgba = [](gfx::Color4B c) { return std::array<int, 4>{c.r, c.g, c.b, c.a}; };
             EXPECT_EQ(stops[0].location, 1.0);
             EXPECT_EQ(rgba(stops[0].color), (std::array<int, 4>{0x40, 0x50, 0x60, 255}));
             EXPECT_EQ(stops[1].location, 0.0);
             EXPECT_EQ(rgba(stops[1].color), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
         }},
        {"gradient with a last position without colour", Value::dictionary({{"gradient", "0,#FF0000,128"}}),
         [](const Props& p) {
             // The 128 has no colour after it and is dropped; the complete pair before it is kept.
             ASSERT_TRUE(p.gradient);
             EXPECT_EQ(p.gradient->size(), 1u);
         }},
        {"empty gradient", Value::dictionary({{"gradient", ""}}),
         [](const Props& p) {
             ASSERT_TRUE(p.gradient);
             EXPECT_TRUE(p.gradient->empty());
         }},
    };
    for (const Case& c : cases) {
        // Names the case in any failure. An ASSERT inside a check leaves just that lambda, so the
        // remaining cases still run.
        SCOPED_TRACE(c.name);
        c.check(*Props::fontPropertiesWithDictionary(c.dictionary));
    }
}

TEST_F(FontProperties, ChoosesTheFaceForTheFlagsThenTheReplacement) {
    Props::setFontNamesForFamily("Test", {"Test", "Test-Bold", "Test-BoldItalic", "Test-Italic"});
    // This family has no bold face, and its regular face is not first in the list: plain text must
    // still find Other-Regular, and bold falls back to Other.
    Props::setFontNamesForFamily("Other", {"Other-Light", "Other-Regular", "Other"});
    auto p = Props::defaultFontPropertiesForFont("Test");
    struct Case {
        const char* family;
        bool bold, italic;
        const char* face;
    };
    for (Case c : {Case{"Test", true, false, "Test-Bold"}, Case{"Test", true, true, "Test-BoldItalic"},
                   Case{"Test", false, true, "Test-Italic"}, Case{"Test", false, false, "Test"},
                   Case{"Other", false, false, "Other-Regular"}, Case{"Other", true, false, "Other"},
                   // the bundle's faces through the layer's face list and the alias table
                   Case{"DejaVu Sans", true, true, "DejaVu Sans-BoldItalic"},
                   Case{"Verdana-Bold", false, false, "DejaVu Sans-Regular"},
                   Case{"Verdana-Bold", true, false, "DejaVu Sans-Bold"},
                   // a family the fonts do not have keeps the name
                   Case{"Nowhere-Bold", true, false, "Nowhere-Bold"}}) {
        // One record serves all cases, so the name and both flags are set each time. The face is
        // worked out when fontName() is called, which is why the flags may be set after the name.
        // A suffix in the name does not count as a flag: Verdana-Bold without bold gives the
        // regular face.
        p->setFontName(c.family);
        p->bold = c.bold;
        p->italic = c.italic;
        EXPECT_EQ(p->fontName(), c.face) << c.family << c.bold << c.italic;
    }
    // A replacement of the resolved face wins, also when it came from the list.
    Props::overrideSourceFontNameWithReplacementFontName("DejaVu Sans-Bold", "DejaVu Serif-Bold");
    // Verdana leads through the alias to DejaVu Sans, the bold flag to DejaVu Sans-Bold, and the
    // replacement to DejaVu Serif-Bold. The replacement is looked up by the resolved face, not by
    // the name that was set.
    p->setFontName("Verdana");
    p->bold = true;
    p->italic = false;
    EXPECT_EQ(p->fontName(), "DejaVu Serif-Bold");

    // A name with no face gives no font, and stays none.
    EXPECT_FALSE(Props::fontWithNameSize("Nowhere-Bold", 12));
    EXPECT_FALSE(Props::fontWithNameSize("Nowhere-Bold", 12));
    auto font = Props::fontWithNameSize("DejaVu Sans-Bold", 12);
    // Has to hold before the comparison below, since two missing fonts would also compare equal.
    ASSERT_TRUE(font);
    EXPECT_EQ(Props::fontWithNameSize("DejaVu Sans-Bold", 12), font);  // cached
}

TEST_F(FontProperties, StrokeDefaultsAndOverrides) {
    // Defaults are copied into a record when it is created, so this must come before the record is
    // made.
    Props::setDefaultFontStrokeColorAndSize({1, 2, 3}, 1.5f);
    auto p = Props::defaultFontPropertiesForFont("DejaVu Serif");
    EXPECT_EQ(p->strokeColor, (sg::Color3B{1, 2, 3}));
    EXPECT_EQ(p->strokeSize, 1.5f);
    // An override for the resolved face wins over the dictionary's stroke.
    Props::overrideStrokeColorAndSizeForFont({9, 9, 9}, 3, "DejaVu Serif-Regular");
    auto q = Props::fontPropertiesWithDictionary(
        Value::dictionary({{"font", "DejaVu Serif"}, {"stroke_size", "1"}, {"stroke_color", "#FF0000"}}));
    // The dictionary asks for red at size 1, but with no flags DejaVu Serif resolves to DejaVu
    // Serif-Regular, the face the override names.
    EXPECT_EQ(q->strokeColor, (sg::Color3B{9, 9, 9}));
    EXPECT_EQ(q->strokeSize, 3);
    EXPECT_EQ(p->strokeSize, 1.5f);  // records made before keep theirs
}

TEST_F(FontProperties, RenderScalingMarginAndAlignments) {
    auto p = Props::defaultFontPropertiesForFont("DejaVu Sans");
    p->strokeSize = 1.2f;
    p->shadowOffset = {3, -0.5f};
    sg::Director::shared().setContentScaleFactor(2);
    EXPECT_EQ(p->renderFontSize(), 24);
    // On x the shadow's 3 × 2 = 6 sets the margin and the stroke is not added to it. On y the
    // shadow reaches just 0.5 × 2 = 1, so the stroke decides: 1.2 × 2 = 2.4, given as 2.
    EXPECT_EQ(p->shadowStrokePadding(), sg::Point(6, 2));
    // These scales are globals; the fixture's teardown puts them back to 1, along with the content
    // scale.
    kIpadScaleX = 2;
    kIpadScaleY = 1.5f;
    // The font size follows the x scale, 24 × 2 = 48; the y scale would have given 36.
    EXPECT_EQ(p->renderFontSize(), 48);
    // Each axis uses its own scale: 3 × 2 × 2 = 12, and -0.5 × 2 × 1.5 = -1.5, which becomes the
    // whole number -2.
    EXPECT_EQ(p->renderShadowOffset(), sg::Size(12, -2));

    struct Case {
        int alignment, ct;
    };
    // The two numberings swap centre and right: a record's 1 becomes 2 and its 2 becomes 1 for
    // ctTextAlignment, while nsTextAlignment passes the value through unchanged.
    for (Case c : {Case{0, 0}, Case{1, 2}, Case{2, 1}}) {
        p->alignment = c.alignment;
        EXPECT_EQ(p->ctTextAlignment(), c.ct);
        EXPECT_EQ(p->nsTextAlignment(), c.alignment);
    }
}

}  // namespace
