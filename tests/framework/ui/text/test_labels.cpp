// Labels headless with the bundle's fonts: lazy rendering, the fit search,
// scaling on tablets and retina screens, fitting the box to a text, the
// pixels of text, stroke, shadow and gradient, and boxes that cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TextFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/image/KTSprite.h"
#include "framework/display/render/KTMask.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "tests/support/PlacedInMask.h"
#include "framework/ui/text/KTLabel.h"

namespace test_labels {

namespace {

// Counts renderings and records the sizes the fit search tries.
class CountingLabel : public KTLabel {
public:
    int renders = 0;
    std::vector<std::pair<float, bool>> tries;
    void setStringWithProperties(const KTText& text) override {
        ++renders;
        KTLabel::setStringWithProperties(text);
    }
    bool textFitsWithFontSize(const KTText& text, float size) override {
        const bool fits = KTLabel::textFitsWithFontSize(text, size);
        tries.emplace_back(size, fits);
        return fits;
    }
};

struct Labels : txt::Headless {
    std::shared_ptr<KTFontProperties> record(float size = 20) {
        auto p = KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans");
        p->fontSize = size;
        return p;
    }
    std::shared_ptr<CountingLabel> label(const std::string& text, sg::Size box, float size = 20) {
        auto l = std::make_shared<CountingLabel>();
        l->initWithStringDimensionsAndFontProperties(KTText(text), box, record(size));
        scene->addChild(l);
        return l;
    }
};

TEST_F(Labels, RenderLazilyOncePerFrameAndOnlyWhenSomethingChanged) {
    auto l = label("one", {100, 20});
    EXPECT_EQ(l->renders, 0);  // nothing is drawn before the visit
    l->setString("two");
    l->setString("three");
    l->setTextColor({255, 0, 0});
    frame();
    EXPECT_EQ(l->renders, 1);
    ASSERT_TRUE(l->renderedString());
    EXPECT_EQ(l->renderedString()->string(), "three");
    ASSERT_TRUE(l->texture());
    EXPECT_FALSE(l->dirty());

    l->setString("three");  // the same text on a clean label
    EXPECT_FALSE(l->pendingString());
    frame();
    EXPECT_EQ(l->renders, 1);
    l->setBold(false);  // unchanged style
    EXPECT_FALSE(l->pendingString());
    l->setBold(true);
    EXPECT_TRUE(l->pendingString());
    frame();
    EXPECT_EQ(l->renders, 2);

    // Empty text: no texture, not visible, no text.
    l->setString("");
    EXPECT_FALSE(l->texture());
    EXPECT_FALSE(l->isLabelVisible());
    EXPECT_FALSE(l->string());
    frame();
    EXPECT_EQ(l->renders, 2);

    // A label that is not visited keeps its pending text.
    l->setString("hidden");
    l->setOpacity(0);
    frame();
    EXPECT_EQ(l->renders, 2);
    EXPECT_TRUE(l->pendingString());
}

TEST_F(Labels, TheTextSetLastIsDrawnAndMarkupOutlivesBoxChanges) {
    auto l = label("A", {100, 20});
    frame();
    ASSERT_TRUE(l->renderedString());
    l->setString("B");
    l->setString("A");  // back before the next frame
    frame();
    EXPECT_EQ(l->renderedString()->string(), "A");

    // A marked-up text keeps its tags through a new box and a fit to the text,
    // so a later style change reads them again.
    auto a = std::make_shared<KTAttributedLabel>();
    a->initWithStringDimensionsAndFontProperties(KTText("plain <b>bold</b>"), {200, 20}, record());
    scene->addChild(a);
    frame();
    a->setDimensions({220, 20});
    frame();
    a->sizeToString(KTText("plain <b>bold</b> more"));
    frame();
    ASSERT_TRUE(a->originalString());
    EXPECT_EQ(a->originalString()->string(), "plain <b>bold</b> more");
    a->setItalic(true);
    frame();
    ASSERT_TRUE(a->renderedString());
    EXPECT_EQ(a->renderedString()->string(), "plain bold more");
    EXPECT_EQ(a->originalString()->string(), "plain <b>bold</b> more");
}

TEST_F(Labels, TheFitSearchShrinksATextIntoItsBox) {
    // A single line about 150 points wide at size 20.
    auto p = record();
    std::string text;
    while (KTText(text).singleLineSize(KTFontProperties::fontWithNameSize(p->fontName(), 20)).width < 150) text += "n";
    auto l = label(text, {100, 20});
    frame();
    const float size = l->properties()->fontSize;
    EXPECT_NEAR(size, 13.3, 0.5);
    EXPECT_TRUE(l->textFitsWithFontSize(KTText(text), size));
    float lastFit = 0;
    for (auto [tried, fits] : l->tries)
        if (fits) lastFit = tried;
    EXPECT_LE(size, lastFit);
    EXPECT_EQ(l->fontSize(), 20);  // the size it was given stays

    // From size 5 or less nothing shrinks.
    auto tiny = label(text + text + text, {10, 20}, 5);
    frame();
    EXPECT_EQ(tiny->properties()->fontSize, 5);

    // Wrapped text shrinks to its height with autoblock; with neither it stays.
    auto wrapped = label("one two three four five six", {60, 20});
    wrapped->properties()->autoscale = false;
    wrapped->setString("one two three four five six seven");
    frame();
    EXPECT_LT(wrapped->properties()->fontSize, 20);
    wrapped->setAutoblock(false);
    frame();
    EXPECT_EQ(wrapped->properties()->fontSize, 20);
}

// A text that fits exactly up to a given size. After 200 tries it fits nowhere,
// so a search that would never end stops (and the test reads its tries).
class ThresholdLabel : public KTLabel {
public:
    float fitsUpTo = 0;
    std::vector<std::pair<float, bool>> tries;
    bool textFitsWithFontSize(const KTText&, float size) override {
        const bool fits = tries.size() < 200 && size <= fitsUpTo;
        tries.emplace_back(size, fits);
        return fits;
    }
};

TEST_F(Labels, TheFitSearchEndsForFractionalSizes) {
    struct Case {
        float size, fitsUpTo;
    };
    // Sizes of 12.7 whose text fits below 10.9 to 11.13, 9.86 to 10.1 or 7.45 to
    // 7.58 once left the search on two neighbouring floats for ever.
    const float huge = std::numeric_limits<float>::infinity();
    for (Case c : {Case{12.7f, 10.9f}, Case{12.7f, 11.0f}, Case{12.7f, 10.0f}, Case{12.7f, 7.5f}, Case{12.7f, 5.6f},
                   Case{12.7f, 12.69f}, Case{20, 13.3f}, Case{huge, 9}}) {
        SCOPED_TRACE(testing::Message() << c.size << " fitting up to " << c.fitsUpTo);
        auto l = std::make_shared<ThresholdLabel>();
        l->fitsUpTo = c.fitsUpTo;
        l->initWithStringDimensionsAndFontProperties(KTText("text"), {100, 20}, record(c.size));
        scene->addChild(l);
        frame();
        EXPECT_LE(l->tries.size(), 40u);
        float lastFit = 5;
        for (auto [tried, fits] : l->tries)
            if (fits) lastFit = tried;
        const float size = l->properties()->fontSize;
        EXPECT_LE(size, lastFit);
        if (std::isfinite(c.size)) EXPECT_GT(size, c.fitsUpTo - 0.5f);
        l->removeFromParent();
    }

    // A real text in a box it fills at 11 points, drawn from 12.7.
    auto p = record();
    std::string text = "Research complete";
    const float width = KTText(text).singleLineSize(KTFontProperties::fontWithNameSize(p->fontName(), 11)).width;
    auto l = label(text, {width, 20}, 12.7f);
    frame();
    EXPECT_LE(l->tries.size(), 40u);
    EXPECT_TRUE(l->textFitsWithFontSize(KTText(text), l->properties()->fontSize));
    EXPECT_GT(l->properties()->fontSize, 10.5f);
}

using PlacedLabel = xrtest::PlacedInMask<KTLabel>;

TEST_F(Labels, AMaskPlacesALabelAsAClipAtTabletScale) {
    kIpadScaleX = kIpadScaleY = 2;
    auto holder = std::make_shared<KTMovieClip>();
    std::vector<uint8_t> white(8 * 8 * 4, 255);
    auto texture = std::make_shared<sg::Texture2D>();
    ASSERT_TRUE(texture->initWithData(white.data(), gfx::PixelFormat::RGBA8888, 8, 8, sg::Size(8, 8)));
    auto shape = std::make_shared<KTSprite>();
    shape->initWithSpriteFrameWidthAndHeight(sg::SpriteFrame::createWithRect(texture, {0, 0, 8, 8}), 8, 8);
    shape->setPosition({5, 5});
    holder->addChildWithNameZ(shape, "shape", 1);
    shape->setIsMask(true);
    auto label = std::make_shared<PlacedLabel>();
    label->initWithStringDimensionsAndFontProperties(KTText("text"), {40, 20}, record());
    label->setPosition({10, 20});
    holder->addChildWithNameZ(label, "label", 0);
    scene->addChild(holder);
    auto mask = shape->getMask();
    ASSERT_NE(mask, nullptr);
    mask->addMaskedObject(label, 0);
    mask->visit();
    EXPECT_EQ(label->seenAt, sg::Point(10, 30));  // (10·2 − 5·2, 20·2 − 5·2), as a clip
    EXPECT_EQ(label->position(), sg::Point(10, 20));
    kIpadScaleX = kIpadScaleY = 1;
}

TEST_F(Labels, TabletAndRetinaRenderInDevicePixelsAndScaleTheNodeBack) {
    kIpadScaleX = kIpadScaleY = kIpadScaleMax = 2;
    sg::Director::shared().setContentScaleFactor(2);
    auto p = record();
    p->strokeSize = 1.5f;  // a margin of 2 pixels
    auto l = std::make_shared<KTLabel>();
    l->initWithStringDimensionsAndFontProperties(KTText("Hi"), {100, 20}, p);
    scene->addChild(l);
    frame();
    ASSERT_TRUE(l->texture());
    EXPECT_EQ(l->texture()->pixelsWide(), 402);
    EXPECT_EQ(l->texture()->pixelsHigh(), 82);
    EXPECT_EQ(l->textureResolutionType(), 2);  // a phone idiom with retina
    const sg::AffineTransform t = l->nodeToParentTransform();
    EXPECT_FLOAT_EQ(t.a, 0.5f);
    EXPECT_FLOAT_EQ(t.d, 0.5f);
    EXPECT_EQ(l->scaleX(), 1);
    const CGBBox b = kt::getBounds(l.get());
    EXPECT_EQ(b.min, sg::Point(0, 0));
    EXPECT_EQ(b.max, sg::Point(200, 40));
}

TEST_F(Labels, ANegativeShadowShiftsTheTextureAndPositionsSnapToDevicePixels) {
    sg::Director::shared().setContentScaleFactor(2);
    auto l = label("x", {40, 20});
    l->setShadowOffset({-2, -3});
    l->setPosition({10.3f, 5.2f});
    frame();
    EXPECT_EQ(l->textureOffset(), sg::Point(-2, -3));
    const sg::AffineTransform t = l->nodeToParentTransform();
    EXPECT_FLOAT_EQ(t.tx, 8.5f);  // (10.3 - 2) to half points
    EXPECT_FLOAT_EQ(t.ty, 2.0f);
}

// Answers every wrapped measure with a fixed height.
struct FixedMeasure : NSStringMethods {
    float height = 0;
    sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string&, const KTFontPtr&, sg::Size,
                                                                    int) const override {
        return {50, height};
    }
};

TEST_F(Labels, SizeToStringGrowsTheBoxDownwardsUpToALimit) {
    FixedMeasure stub;
    NSStringMethods::setStringMethods(&stub);
    auto l = label("text", {100, 20});
    l->setPosition({0, 100});
    stub.height = 37.5f;
    EXPECT_FLOAT_EQ(l->sizeToString(KTText("long text")), 18.5f);
    EXPECT_EQ(l->dimensions(), sg::Size(100, 38.5f));
    EXPECT_FLOAT_EQ(l->position().y, 81.5f);
    EXPECT_EQ(l->verticalAlignment(), 0);
    stub.height = 3000;
    l->sizeToString(KTText("very long text"));
    EXPECT_EQ(l->dimensions().height, 2048);
    // Horizontally: the width measured at the first box's height, right edge kept.
    l->setPosition({100, 0});
    EXPECT_FLOAT_EQ(l->sizeToStringHorizontal(KTText("x")), -50);
    EXPECT_EQ(l->dimensions(), sg::Size(50, 20));
    EXPECT_FLOAT_EQ(l->position().x, 150);
    EXPECT_EQ(l->horizontalAlignment(), 1);
    NSStringMethods::setStringMethods(nullptr);
}

// Pixels of a bitmap as (r, g, b, a).
std::array<int, 4> px(const gfx::Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The mean position of the pixels of one opaque colour.
sg::Point centroid(const gfx::Image& img, std::array<int, 4> colour) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (px(img, x, y) == colour) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? sg::Point(static_cast<float>(sx / n), static_cast<float>(sy / n)) : sg::Point(-1, -1);
}

TEST_F(Labels, BitmapsShowTextStrokeShadowAndGradient) {
    const std::array<int, 4> kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};
    auto p = record(40);
    p->textColor = {255, 0, 0};
    const KTText text("I");
    gfx::Image plain = KTLabel::bitmapWithStringDimensionsAndFontProperties(text, {60, 60}, *p);
    ASSERT_EQ(plain.width, 60);
    const sg::Point red = centroid(plain, kRed);
    ASSERT_GE(red.x, 0);

    // The outline is drawn over the fill, half of it inside the glyphs.
    p->strokeSize = 2;
    p->strokeColor = {0, 0, 255};
    gfx::Image stroked = KTLabel::bitmapWithStringDimensionsAndFontProperties(text, {60, 60}, *p);
    EXPECT_EQ(stroked.width, 62);  // the margin
    EXPECT_GE(centroid(stroked, kBlue).x, 0);
    EXPECT_GE(centroid(stroked, kRed).x, 0);  // the fill shows inside the outline

    // Shadows: y up in the record, so (4, -4) falls right and down in the bitmap.
    p->strokeSize = 0;
    p->shadowColor = {0, 255, 0};
    for (sg::Size offset : {sg::Size(4, -4), sg::Size(-4, 4)}) {
        p->shadowOffset = offset;
        gfx::Image shadowed = KTLabel::bitmapWithStringDimensionsAndFontProperties(text, {60, 60}, *p);
        const sg::Point g = centroid(shadowed, kGreen), r = centroid(shadowed, kRed);
        ASSERT_GE(g.x, 0);
        EXPECT_EQ(g.x > r.x, offset.width > 0);
        EXPECT_EQ(g.y > r.y, offset.height < 0);
        // Inside the bitmap whichever way it falls.
        EXPECT_EQ(shadowed.width, 64);
    }

    // A gradient, red on top and blue at the bottom of every line.
    p->shadowOffset = {0, 0};
    p->verticalAlignment = 0;
    p->gradient = KTFontProperties::fontPropertiesWithDictionary(
                      Value::dictionary({{"gradient", "0,#FF0000,255,#0000FF"}}))->gradient;
    for (const KTText& t : {KTText("I\nI"), KTText("<u></u>I\nI").processAttributesIfApplicable(*p)}) {
        SCOPED_TRACE(t.isAttributed() ? "attributed" : "plain");
        gfx::Image g = KTLabel::bitmapWithStringDimensionsAndFontProperties(t, {60, 110}, *p);
        ASSERT_FALSE(g.empty());
        int x = -1;
        for (int xx = 0; xx < g.width && x < 0; ++xx)
            for (int y = 0; y < g.height; ++y)
                if (g.at(xx, y)[3] == 255) {
                    x = xx + 2;
                    break;
                }
        ASSERT_GE(x, 0);
        std::vector<std::pair<int, int>> stems;
        for (int y = 0; y < g.height; ++y)
            if (g.at(x, y)[3] == 255) {
                if (stems.empty() || stems.back().second != y - 1) stems.push_back({y, y});
                else stems.back().second = y;
            }
        ASSERT_EQ(stems.size(), 2u);
        for (auto [top, bottom] : stems) {
            EXPECT_GT(px(g, x, top)[0], 180);
            EXPECT_GT(px(g, x, bottom)[2], 180);
        }
    }
}

TEST_F(Labels, BoxesThatCannotBeDrawnMakeNoTexture) {
    auto p = record();
    p->strokeSize = 3;
    const float max = static_cast<float>(KTLabel::maxTextureSize());
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (sg::Size box : {sg::Size(0, 20), sg::Size(-10, 20), sg::Size(100, -1), sg::Size(inf, 20), sg::Size(nan, 20),
                         sg::Size(20, max + 1), sg::Size(-1e30f, 20),
                         // fits as a box, but not with the stroke's margin
                         sg::Size(max - 0.5f, 20)}) {
        SCOPED_TRACE(testing::Message() << box.width << " x " << box.height);
        EXPECT_FALSE(KTLabel::textureWithStringDimensionsAndFontProperties(KTText("x"), box, *p));
    }
    EXPECT_TRUE(KTLabel::textureWithStringDimensionsAndFontProperties(KTText("x"), {20, 20}, *p));
    // A label with such a box draws nothing and goes on.
    auto l = label("x", {-50, 20});
    frame();
    EXPECT_FALSE(l->texture());
    auto none = std::make_shared<KTLabel>();
    none->initWithStringDimensionsAndFontProperties(KTText("x"), {40, 20},
                                                    KTFontProperties::defaultFontPropertiesForFont("NoSuchFont"));
    scene->addChild(none);
    frame();
    EXPECT_FALSE(none->texture());
}

// A label whose colour transform turns grey is drawn grey from the next
// frame, and in colour again when it turns back (the shader follows it).
TEST_F(Labels, ALabelTurnedGreyIsDrawnGreyAndBack) {
    auto l = label("MMMM", {100, 30}, 24);
    l->setTextColor({255, 0, 0});
    l->setPosition({10, 10});
    scene->addChild(l);
    // The strongest red and grey of the text's pixels.
    auto tally = [&](const gfx::Image& shot) {
        int red = 0, grey = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint8_t* p = shot.at(x, y);
                if (p[0] > 150 && p[1] < 40 && p[2] < 40) ++red;
                if (p[0] > 40 && std::abs(p[0] - p[1]) < 8 && std::abs(p[0] - p[2]) < 8) ++grey;
            }
        return std::pair{red, grey};
    };
    auto [red, grey] = tally(frame());
    EXPECT_GT(red, 20);
    EXPECT_EQ(grey, 0);
    l->setGrayscale(true);
    std::tie(red, grey) = tally(frame());
    EXPECT_EQ(red, 0);
    EXPECT_GT(grey, 20);
    l->setGrayscale(false);
    std::tie(red, grey) = tally(frame());
    EXPECT_GT(red, 20);
    EXPECT_EQ(grey, 0);
}

TEST_F(Labels, TheAssetFactoryMakesLabelsAndDrawsThem) {
    auto& make = KTAssetFactory::makers().label;
    ASSERT_TRUE(make);
    const Value props = Value::dictionary({{"font", "Verdana"}, {"size", "16"}, {"color", "#FFFFFF"}});
    auto plain = std::dynamic_pointer_cast<KTLabel>(make("Hi", {100, 30}, props, "key", false));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<KTAttributedLabel>(plain));
    auto marked = std::dynamic_pointer_cast<KTAttributedLabel>(make("<b>Hi</b>", {100, 30}, props, "", true));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->string()->string(), "<b>Hi</b>");
    ASSERT_TRUE(marked->activeString());
    EXPECT_TRUE(marked->activeString()->isAttributed());
    EXPECT_EQ(marked->activeString()->string(), "Hi");

    // The same marked-up text again queues nothing once drawn.
    scene->addChild(marked);
    frame();
    EXPECT_FALSE(marked->pendingString());
    marked->setString("<b>Hi</b>");
    EXPECT_FALSE(marked->pendingString());
    marked->setString("<i>Hi</i>");
    EXPECT_TRUE(marked->pendingString());
    marked->removeFromParent();

    plain->setPosition({10, 10});
    scene->addChild(plain);
    gfx::Image shot = frame();
    int white = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y)[0] > 200 && shot.at(x, y)[1] > 200) ++white;
    EXPECT_GT(white, 20);
}

}  // namespace

}  // namespace test_labels
