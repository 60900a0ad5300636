// The framework programs drawn headless on the real renderer: colour,
// offset, grayscale, blur, palette rows and the blend modes.
#include "RenderFixture.h"

#include "framework/ui/util/KTUtilities.h"
#include "platform/graphics/GLRecorder.h"

using namespace rt;

namespace {

// The key of the program a sprite drew with in the last frame.
std::string programKeyOf(const KTSpritePtr& s) { return s->currentShader(); }

}  // namespace

// The loop asks the cache for every listed key, so a program added to the list is covered without
// a change here. A null program ends the test at once, because the next check dereferences it.
TEST_F(Headless, EveryFrameworkProgramCompilesAndLinks) {
    for (const auto& key : KTShaders::allKeys()) {
        auto p = sg::ShaderCache::shared().programForKey(key);
        ASSERT_NE(p, nullptr) << key;
        EXPECT_NE(p->program(), 0u) << key;
    }
    // The loop cannot notice a key that is missing from the list, so the count is pinned: adding
    // or removing a program means changing this number too.
    EXPECT_EQ(KTShaders::allKeys().size(), 23u);
    // The mask programs find their mask sampler, the paletted ones their palette.
    auto mask = sg::ShaderCache::shared().programForKey("ShaderKTAlphaMaskPTCO");
    EXPECT_NE(kt::uniformLocation(mask.get(), kKTUniformMask), -1);
    EXPECT_NE(kt::uniformLocation(mask.get(), kKTUniformColorOffset), -1);
    auto pal = sg::ShaderCache::shared().programForKey("ShaderKTPalettedPT");
    EXPECT_NE(kt::uniformLocation(pal.get(), kKTUniformPaletteVCoord), -1);
    // -1 means the program has no such uniform. The untinted paletted program must lack the colour
    // uniform; a tinted paletted sprite draws with ShaderKTPalettedPTC instead, as the palette
    // test below checks.
    EXPECT_EQ(kt::uniformLocation(pal.get(), kKTUniformColor), -1);
    auto lit = sg::ShaderCache::shared().programForKey("ShaderKT3DPalettedPTCO");
    EXPECT_NE(kt::uniformLocation(lit.get(), kKTUniformNormalizedHalfPlane), -1);
}

// Each case puts tint, opacity, offset and grayscale on a fresh sprite, then checks the pixel and
// the program key, so a right colour from the wrong program still fails.
TEST_F(Headless, ColourProgramsDrawTheirFormula) {
    struct Case {
        const char* name;
        sg::Color4B texel;
        sg::Color3B color;
        uint8_t opacity;
        sg::Color4B offset;
        bool gray;
        const char* program;
        sg::Color4B want;
    };
    // Tinted: red is 200 x 128 / 255 = 100. Faded: the same factor applies to all channels, and
    // alpha stays 255 because the background is opaque. Offset: blue is 100 + 200, clamped to 255.
    // Gray tinted fixes the order: white tinted green is (0, 255, 0), whose gray is 150 in each
    // channel, whereas tinting after the gray step would give pure green.
    const Case cases[] = {
        {"plain", {200, 100, 50, 255}, {255, 255, 255}, 255, {}, false, "ShaderPositionTexture", {200, 100, 50, 255}},
        {"tinted", {200, 100, 50, 255}, {128, 255, 0}, 255, {}, false, "ShaderKTPTC", {100, 100, 0, 255}},
        {"faded", {200, 100, 50, 255}, {255, 255, 255}, 128, {}, false, "ShaderKTPTC", {100, 50, 25, 255}},
        {"offset", {100, 100, 100, 255}, {255, 255, 255}, 255, {50, 0, 200, 0}, false, "ShaderKTPTCO",
         {150, 100, 255, 255}},
        {"gray", {255, 0, 0, 255}, {255, 255, 255}, 255, {}, true, "ShaderKTGrayscalePT", {76, 76, 76, 255}},
        {"gray tinted", {255, 255, 255, 255}, {0, 255, 0}, 255, {}, true, "ShaderKTGrayscalePTC", {150, 150, 150, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A sprite left from the previous case would lie under this one and show through in the
        // faded case, which counts on a black background.
        scene->removeAllChildrenWithCleanup(true);
        auto s = spriteOf(solid(16, 16, c.texel), 8, 8);
        s->setColor(c.color);
        s->setOpacity(c.opacity);
        s->setColorOffset(c.offset);
        s->setGrayscale(c.gray);
        scene->addChild(s);
        auto img = frame();
        // The 16 pixel sprite placed at 8 covers 8 to 24 on both axes, so 16 is its middle and 4
        // lies outside it.
        expectColor(at(img, 16, 16), c.want);
        expectColor(at(img, 4, 4), {0, 0, 0, 255});
        EXPECT_EQ(programKeyOf(s), c.program);
    }
}

TEST_F(Headless, BlurMixesNeighboursOnlyWithAdvancedShaders) {
    // Left half red, right half blue: a blur mixes them at the seam.
    gfx::Image img;
    img.width = 16;
    img.height = 16;
    img.premultiplied = true;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            img.pixels.insert(img.pixels.end(), {uint8_t(x < 8 ? 255 : 0), 0, uint8_t(x < 8 ? 0 : 255), 255});
    auto tex = std::make_shared<sg::Texture2D>();
    ASSERT_TRUE(tex->initWithImage(img));
    tex->setAliasTexParameters();
    auto s = spriteOf(tex, 8, 8);
    // The blur stays set for the whole test; between the first two frames only the global flag
    // changes, so that flag alone decides whether the blur program is picked.
    s->setBlur({4, 4});
    scene->addChild(s);

    KTSettingsFlags::setAdvancedShadersOn(false);
    auto sharp = frame();
    EXPECT_EQ(programKeyOf(s), "ShaderPositionTexture");
    expectColor(at(sharp, 8 + 7, 16), {255, 0, 0, 255});

    KTSettingsFlags::setAdvancedShadersOn(true);
    auto soft = frame();
    EXPECT_EQ(programKeyOf(s), "ShaderKTBlurPT");
    // Column 7 of the image is the last red one, right beside the blue half. It must take on some
    // blue and lose some red.
    auto seam = at(soft, 8 + 7, 16);
    EXPECT_GT(seam.b, 40);
    EXPECT_LT(seam.r, 230);
    EXPECT_NEAR(seam.r + seam.b, 255, 6);  // weights add up to one
    // Column 1 is seven columns away from the first blue one, so it stays mostly red; the wide
    // tolerance leaves room for a little blue.
    expectColor(at(soft, 8 + 1, 16), {255, 0, 0, 255}, 40);

    // Grayscale and blur together have a program of their own. With the flag off again the blur is
    // dropped but the grayscale is kept.
    s->setGrayscale(true);
    frame();
    EXPECT_EQ(programKeyOf(s), "ShaderKTBlurGrayscalePT");
    KTSettingsFlags::setAdvancedShadersOn(false);
    frame();
    EXPECT_EQ(programKeyOf(s), "ShaderKTGrayscalePT");
}

TEST_F(Headless, PaletteRowsColourAnIndexImage) {
    // Index image: every texel index 192 (read as alpha).
    std::vector<uint8_t> indices(16 * 16, 192);
    auto index = std::make_shared<sg::Texture2D>();
    ASSERT_TRUE(index->initWithData(indices.data(), gfx::PixelFormat::A8, 16, 16, sg::Size(16, 16)));
    // Palette 256 x 3: row 0 red, row 1 green, row 2 blue (premultiplied, opaque).
    std::vector<uint8_t> pal;
    const uint8_t rows[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Every column of a row has the same colour, so the result depends on the chosen row and not
    // on the index 192.
    for (auto& r : rows)
        for (int i = 0; i < 256; ++i) pal.insert(pal.end(), {r[0], r[1], r[2], 255});
    auto palette = std::make_shared<sg::Texture2D>();
    ASSERT_TRUE(palette->initWithData(pal.data(), gfx::PixelFormat::RGBA8888, 256, 3, sg::Size(256, 3)));
    palette->setAliasTexParameters();
    auto s = spriteOf(index, 8, 8);
    // The palette goes in as a raw pointer; the local shared pointer keeps the texture alive until
    // the last frame is drawn.
    s->setPaletteTexture(palette.get());
    scene->addChild(s);
    const sg::Color4B want[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int row = 0; row < 3; ++row) {
        s->setPaletteRowOffset(row);
        auto img = frame();
        EXPECT_EQ(programKeyOf(s), "ShaderKTPalettedPT");
        expectColor(at(img, 16, 16), want[row]);
    }
    // A tint still applies on top of the palette colour.
    s->setColor({128, 128, 128});
    auto img = frame();
    EXPECT_EQ(programKeyOf(s), "ShaderKTPalettedPTC");
    // The loop left the row offset at 2, so the blue row is tinted: 255 x 128 / 255 = 128.
    expectColor(at(img, 16, 16), {0, 0, 128, 255});
}

TEST_F(Headless, BlendModesCombineWithTheBackgroundAsTheTableSays) {
    const sg::Color4B dst{100, 150, 200, 255}, src{200, 100, 50, 255};
    auto clampi = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    // Applies one formula to red, green and blue in turn and clamps each result to a byte. Alpha
    // is fixed at 255 because both sprites are opaque.
    auto per = [&](auto f) { return sg::Color4B{clampi(f(src.r, dst.r)), clampi(f(src.g, dst.g)), clampi(f(src.b, dst.b)), 255}; };
    struct Case {
        int mode;
        sg::Color4B want;
    };
    // With these two colours, mode 3 gives (78, 58, 39) and mode 5 gives (221, 191, 210). The
    // clamp matters in mode 6, where red 300 becomes 255, and in mode 7, where green -50 and blue
    // -150 become 0.
    const Case cases[] = {
        {0, src},
        {1, src},
        {2, per([](int s, int d) { return std::min(s, d); })},
        {3, per([](int s, int d) { return s * d / 255; })},
        {4, per([](int s, int d) { return std::max(s, d); })},
        {5, per([](int s, int d) { return s + d * (255 - s) / 255; })},
        {6, per([](int s, int d) { return s + d; })},
        {7, per([](int s, int d) { return s - d; })},
        {8, {0, 0, 0, 255}},
    };
    auto back = spriteOf(solid(32, 32, dst), 0, 0);
    scene->addChild(back, 0);
    auto front = spriteOf(solid(16, 16, src), 8, 8);
    scene->addChild(front, 1);
    // One front sprite goes through all the modes, so setting a mode must replace whatever the
    // previous one left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        front->setBlendMode(c.mode);
        auto img = frame();
        expectColor(at(img, 16, 16), c.want);
        expectColor(at(img, 4, 4), dst);  // outside the front sprite the background is untouched
    }
}

TEST_F(Headless, ColourTransformsOfNestedClipsMultiply) {
    auto outer = std::make_shared<KTMovieClip>();
    auto inner = std::make_shared<KTMovieClip>();
    outer->addChildWithNameZ(inner, "inner", 0);
    inner->addChildWithNameZ(spriteOf(solid(16, 16, {255, 255, 255, 255}), 8, 8), "image", 0);
    // The tint sits on the outer clip, the offset and opacity on the inner one, and nothing on the
    // sprite, so the expected colour appears only if both levels reach the leaf.
    outer->setColor({128, 255, 255});
    inner->setColorOffset({0, 0, 100, 0});
    inner->setOpacity(128);
    scene->addChild(outer);
    auto img = frame();
    // white x (128, 255, 255) x alpha 1/2, then the offset 100/255 scaled by alpha
    expectColor(at(img, 16, 16), {64, 128, 128 + 50, 255}, 4);
    // Checks that the frame left the transform stack balanced; an entry left over would carry one
    // clip's colours into later drawing.
    EXPECT_EQ(KTColorTransform::stackTop(), 0u);
}
