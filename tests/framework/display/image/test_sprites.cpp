// Sprites by URL and by sheet frame, their fit into a box, scale rules, the
// URL text they request, and sprite-sheet manifests.
#include "ImageFixture.h"

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/PropertyList.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "tools/xr-libgen/LibGen.h"

#include <cmath>

using namespace img;

namespace {

// Puts an opaque white texture into the shared cache under key. A sprite built for the same URL
// then has its texture from the start, without a fetch or a run of the loop. The content size
// equals the pixel size given.
sg::TexturePtr cachedTexture(const std::string& key, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
    auto t = std::make_shared<sg::Texture2D>();
    EXPECT_TRUE(t->initWithData(px.data(), gfx::PixelFormat::RGBA8888, w, h, sg::Size(float(w), float(h))));
    sg::TextureCache::shared().addTexture(t, key);
    return t;
}

}  // namespace

TEST_F(Files, AnImageFitsItsBoxWithAndWithoutItsAspect) {
    // At a scale factor of 2 the 200-pixel texture measures 100 points. A box of 100 x 50 then
    // gives 100/100 = 1 and 50/100 = 0.5, and keeping the aspect takes the smaller, 0.5, for both
    // axes. TearDown sets the factor back to 1.
    sg::Director::shared().setContentScaleFactor(2);
    cachedTexture(url("square.png"), 200, 200);
    struct Case {
        bool preserve;
        float sx, sy;
    };
    for (Case c : {Case{false, 1.0f, 0.5f}, Case{true, 0.5f, 0.5f}}) {
        SCOPED_TRACE(c.preserve);
        auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(Value(url("square.png")), 100,
                                                                                          50, false, c.preserve);
        ASSERT_NE(s->texture(), nullptr);  // from the cache, inside the constructor
        EXPECT_FLOAT_EQ(s->imageScaleX(), c.sx);
        EXPECT_FLOAT_EQ(s->imageScaleY(), c.sy);
        // The offset is the middle of the 100 x 50 box in both cases, so the narrower image of the
        // second case is centred in it.
        EXPECT_EQ(s->positionOffset(), sg::Point(50, 25));
        EXPECT_TRUE(s->isChildComplete());
    }
}

TEST_F(Files, NodeScaleAndImageScaleMultiply) {
    // An empty sprite is enough, as the scales do not depend on a texture.
    auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(Value(), 0, 0, false);
    s->setImageScaleX(0.5f);
    s->setScaleX(2);
    EXPECT_FLOAT_EQ(s->scaleX(), 2);
    // The qualified call reads the base class's value, 0.5 x 2 = 1, whereas scaleX above returns
    // the factor that was set, without the image's share.
    EXPECT_FLOAT_EQ(s->sg::Node::scaleX(), 1);  // what the engine applies
}

TEST_F(Files, ANullURLGivesACompleteEmptySprite) {
    for (const Value& u : {Value(), Value::null(), Value("")}) {
        auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(u, 30, 30, false);
        // Complete without the loop having run: a parent must not wait for an image that will not
        // be requested.
        EXPECT_TRUE(s->isChildComplete());
        EXPECT_EQ(s->imageSize(), sg::Size(0, 0));
        EXPECT_EQ(s->texture(), nullptr);
    }
    EXPECT_EQ(provider->fetchCount(), 0);
}

TEST_F(Files, ALoadedImageCompletesLaterAndTellsItsParent) {
    write("late.png", png(rgba(40, 20, 0, 255, 0, 255), true));
    auto parent = std::make_shared<KTMovieClip>();
    auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(Value(url("late.png")), 40, 20, false);
    EXPECT_FALSE(s->isChildComplete());
    // Added while its image is still on the way, so the parent counts it as pending. The count
    // falls when the sprite reports completion, which the loop brings about below.
    parent->addChildWithNameZ(s, "image", 0);
    EXPECT_EQ(parent->pendingChildCount(), 1u);
    s->setTextureWrapX(3);  // before the texture: applied when it is fitted
    loop->runUntilIdle();
    ASSERT_NE(s->texture(), nullptr);
    EXPECT_TRUE(s->isChildComplete());
    EXPECT_EQ(parent->pendingChildCount(), 0u);
    // The wrap set before loading must survive until the texture is fitted: a factor of 3 puts the
    // right edge at u = 3.
    EXPECT_NEAR(s->quad().br.texCoords.u, 3.0f, 1e-4);
    // The bounds reached the parent: a 40 x 20 box at the origin.
    EXPECT_EQ(kt::getBounds(parent.get()), (CGBBox{{0, 0}, {40, 20}}));
}

TEST_F(Files, WrappingYRepeatsTheTextureOverTwiceTheHeight) {
    cachedTexture(url("tile.png"), 32, 16);
    auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(Value(url("tile.png")), 32, 16, false);
    ASSERT_NE(s->texture(), nullptr);
    // Spans are taken as absolute differences, so the check holds whichever way the texture
    // coordinates run.
    auto spanU = [&] { return std::fabs(s->quad().br.texCoords.u - s->quad().bl.texCoords.u); };
    auto spanV = [&] { return std::fabs(s->quad().tl.texCoords.v - s->quad().bl.texCoords.v); };
    const float u = spanU(), v = spanV();
    // Guards the comparison below: with a span of 0, twice the height would match without a
    // repeat.
    ASSERT_GT(v, 0);
    s->setTextureWrapY(2);
    EXPECT_FLOAT_EQ(s->textureWrapY(), 2);
    EXPECT_FLOAT_EQ(s->textureWrapX(), 1);
    EXPECT_NEAR(spanV(), 2 * v, 1e-5);
    EXPECT_NEAR(spanU(), u, 1e-5);
}

TEST_F(Files, ABrokenImageStillCompletes) {
    write("broken.png", {1, 2, 3});
    auto s = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(Value(url("broken.png")), 10, 10, false);
    loop->runUntilIdle();
    EXPECT_EQ(s->texture(), nullptr);
    // Without a texture the image size is zero, and dividing the box by it would give an infinite
    // or undefined scale that spreads into the bounds.
    EXPECT_TRUE(std::isfinite(s->imageScaleX()));
}

TEST_F(Files, ASequenceFrameOfAnotherSizeRecentresBoundsAndRedrawsTheSprite) {
    // A clip whose "grow" label runs a sequence from an 8 x 8 frame to a 16 x 24 one.
    struct View : sg::View {
        sg::Size sizeInPixels() const override { return sg::Size(64, 64); }
    };
    struct ViewForClips {  // clips build only with a view
        // Tied to a local object so that the destructor also cleans up when an ASSERT leaves the
        // test early. It runs before TearDown, while the recorder still exists, and, as the first
        // local, after the clip and sprite are gone.
        ViewForClips() { sg::Director::shared().setView(std::make_shared<View>()); }
        ~ViewForClips() {  // nor do the recorder's programs outlive the test
            sg::AnimationCache::shared().removeAll();
            sg::ShaderCache::shared().removeAll();
            sg::Director::shared().setView(nullptr);
        }
    } view;
    auto texture = cachedTexture("sheet.png", 32, 32);
    // Both frames lie on one texture, so nothing but the rectangle tells the sprite that its size
    // has changed.
    sg::SpriteFrameCache::shared().addSpriteFrame(sg::SpriteFrame::createWithRect(texture, sg::Rect(0, 0, 8, 8)), "small");
    sg::SpriteFrameCache::shared().addSpriteFrame(sg::SpriteFrame::createWithRect(texture, sg::Rect(8, 0, 16, 24)), "big");
    std::string error;
    const std::string xml = libgen::generate("symbol hero clip\ntimeline hero 10\n  layer sprite\n    key 0\n  labels\n"
                                             "    label 0 grow small big\n",
                                             &error);
    ASSERT_EQ(error, "");
    auto lib = KTLibrary::libraryWithFilename("graphics/ui/hero.xml");
    ASSERT_TRUE(lib->parseXML(xml));
    auto hero = std::dynamic_pointer_cast<KTMovieClip>(
        KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(lib->definitionForLinkName("hero"), lib, {0, 0}));
    ASSERT_TRUE(hero);
    // Starting the label shows its first frame at once, so the 8 x 8 size can be read without a
    // step of the animation.
    hero->gotoAndPlay(Value("grow"));
    auto sprite = std::dynamic_pointer_cast<KTSprite>(hero->getChildByName("sprite"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->imageSize(), sg::Size(8, 8));
    EXPECT_EQ(sprite->positionOffset(), sg::Point(4, 4));

    // The animation's second step, as the scheduler gives it.
    sprite->setRedrawMask(false);
    auto animation = std::dynamic_pointer_cast<sg::FiniteTimeAction>(sprite->getActionByTag(KTMovieClip::kSequenceActionTag));
    ASSERT_TRUE(animation);
    // The first step passes no time. The second goes to three quarters of the duration, well
    // inside the second half, where the latter of the two frames is shown.
    animation->step(0);
    animation->step(animation->duration() * 0.75f);
    EXPECT_EQ(sprite->imageSize(), sg::Size(16, 24));
    // Half of the new size. Had the offset stayed at (4, 4), the 16 x 24 image would reach from
    // (-4, -8) to (12, 16), and the bounds checked below would be wrong.
    EXPECT_EQ(sprite->positionOffset(), sg::Point(8, 12));
    EXPECT_TRUE(sprite->redrawMask());
    const CGBBox b = kt::getBounds(sprite.get());
    EXPECT_EQ(b.min, sg::Point(0, 0));
    EXPECT_EQ(b.max, sg::Point(16, 24));
}

TEST(SpriteURLs, BackslashesAndTheAddressOverride) {
    // The doubled backslash is one character in the string, and it becomes a forward slash in the
    // request.
    EXPECT_EQ(KTSprite::requestTextForURL("http://h.test/a\\b.png"), "http://h.test/a/b.png");
    KTSprite::overrideDataIPAddress("http://10.0.0.5:8080");
    // The override replaces the scheme and host and keeps the path, /a/b.png.
    EXPECT_EQ(KTSprite::requestTextForURL("https://cdn.example.test/a/b.png"), "http://10.0.0.5:8080/a/b.png");
    // The override is static, so it is emptied here; the next check shows that addresses then pass
    // through unchanged.
    KTSprite::overrideDataIPAddress("");
    EXPECT_EQ(KTSprite::requestTextForURL("https://cdn.example.test/a/b.png"), "https://cdn.example.test/a/b.png");
}

TEST(SpriteMasks, SettingFalseKeepsAMask) {
    // These tests run without the Files fixture, so the clip renderer has to be installed here.
    KTClipRender::install();
    auto frame = sg::SpriteFrame::createWithRect(nullptr, sg::Rect(0, 0, 8, 8));
    auto s = KTSprite::spriteWithSpriteFrameWidthAndHeight(frame, 8, 8);
    s->setIsMask(true);
    ASSERT_TRUE(s->isMask());
    // Setting false does not take the mask away; destroyMasking at the end does. Code that wants a
    // plain sprite back has to call that.
    s->setIsMask(false);
    EXPECT_TRUE(s->isMask());
    s->setVisible(false);  // ignored while a mask
    EXPECT_TRUE(s->isVisible());
    s->destroyMasking();
    EXPECT_FALSE(s->isMask());
}

TEST(SpriteColour, ProgramChoiceFollowsTheTransform) {
    struct Case {
        const char* name;
        sg::Color3B color;
        uint8_t alpha;
        sg::Color4B offset;
        bool mask;
        const char* key;
    };
    // The rows use the smallest departure from neutral where it matters: an alpha of 254 already
    // leaves the plain program, and an alpha offset of 1 with no colour offset already needs the
    // offset program.
    const Case cases[] = {
        {"identity", {255, 255, 255}, 255, {}, false, "ShaderPositionTexture"},
        {"tinted, not faded", {200, 255, 255}, 255, {}, false, "ShaderKTPTC"},
        {"faded", {255, 255, 255}, 254, {}, false, "ShaderKTPTC"},
        {"offset alpha only", {255, 255, 255}, 255, {0, 0, 0, 1}, false, "ShaderKTPTCO"},
        {"mask", {255, 255, 255}, 255, {}, true, "ShaderKTAlphaMaskPT"},
    };
    for (const auto& c : cases) {
        KTColorTransform t;
        t.setColorTransform(c.color);
        t.setAlphaTransform(c.alpha);
        t.setColorOffsetTransform(c.offset);
        // Compares the text of the keys, not their pointers, and names the failing row.
        EXPECT_STREQ(t.shaderWithMask(c.mask), c.key) << c.name;
    }
    KTColorTransform gray;
    gray.setGrayscale(true);
    EXPECT_STREQ(gray.shaderWithMask(true), "ShaderKTAlphaMaskPT");  // a mask loses grayscale
    sg::Texture2D palette;
    gray.setPaletteTexture(&palette);
    // The choice has an order: the palette is tested before the mask, and the mask before
    // grayscale. The same object shows both steps, since grayscale stays set.
    EXPECT_STREQ(gray.shaderWithMask(true), "ShaderKTPalettedPT");  // the palette wins over the mask
    EXPECT_STREQ(gray.kt3DShader(), "ShaderKT3DPalettedPT");
}

TEST(ColourTransforms, ConcatenateAndStack) {
    KTColorTransform outer, inner;
    outer.setAlphaTransform(128);
    inner.setAlphaTransform(128);
    outer.setColorOffsetTransform({200, 0, 0, 0});
    inner.setColorOffsetTransform({100, 0, 0, 0});
    inner.setBlendMode(6);
    inner.setBlur({2, 2});
    outer.transformWith(inner);
    EXPECT_EQ(outer.alphaTransform(), 64);  // 128 x 128 / 255 = 64.25, truncated
    // 200 + 100 = 300 is capped at 255; a plain byte sum would wrap to 44.
    EXPECT_EQ(outer.colorOffsetTransform().r, 255);
    // The outer transform had no blend mode or blur of its own, so those of the inner one are
    // carried over.
    EXPECT_EQ(outer.blendMode(), 6);
    EXPECT_EQ(outer.blur(), sg::Point(2, 2));

    sg::Texture2D palette;
    KTColorTransform withPalette, keep, clear;
    withPalette.setPaletteTexture(&palette);
    withPalette.setPaletteRowOffset(3);
    // Negative row offsets act as commands when combined: -1 leaves the palette already in force,
    // -2 removes it.
    keep.setPaletteRowOffset(-1);
    clear.setPaletteRowOffset(-2);
    // Separate copies, because transformWith changes the object it is called on.
    KTColorTransform a = withPalette, b = withPalette;
    a.transformWith(keep);
    b.transformWith(clear);
    EXPECT_EQ(a.paletteTexture(), &palette);
    EXPECT_EQ(b.paletteTexture(), nullptr);

    // The stack is static; the reset gives a known bottom entry whatever ran before.
    KTColorTransform::reset();
    KTColorTransform half;
    half.setAlphaTransform(128);
    KTColorTransform::pushColorTransform(half);
    KTColorTransform::pushColorTransform(half);
    // Pushes combine with the entry below them: 255 to 128, then 128 x 128 / 255 = 64.
    EXPECT_EQ(KTColorTransform::currentTransform().alphaTransform(), 64);
    KTColorTransform::popColorTransform();
    KTColorTransform::popColorTransform();
    // Two pushes and three pops: the extra pop must leave the neutral bottom entry in place and
    // not run below the stack.
    KTColorTransform::popColorTransform();  // popping the bottom stays at 0
    EXPECT_EQ(KTColorTransform::stackTop(), 0u);
    EXPECT_EQ(KTColorTransform::currentTransform().alphaTransform(), 255);
    KTColorTransform bad;
    bad.setBlendMode(9);  // outside the table: refused
    EXPECT_EQ(bad.blendMode(), 0);
}

// ---- sprite-sheet manifests ---------------------------------------------------------------------

namespace {

// Writes a manifest whose atlas i has a single 4 x 4 frame named f followed by i and an image
// named sheet followed by i. The numbers keep the names apart, as frames share one cache. The
// second atlas alone asks for point filtering, so a count below 2 leaves that key out.
std::vector<uint8_t> manifest(int atlases) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>atlases</key><array>";
    for (int i = 0; i < atlases; ++i) {
        xml += "<dict><key>frames</key><dict><key>f" + std::to_string(i) +
               ".png</key><dict><key>x</key><integer>0</integer><key>y</key><integer>0</integer>"
               "<key>width</key><integer>4</integer><key>height</key><integer>4</integer>"
               "<key>originalWidth</key><integer>4</integer><key>originalHeight</key><integer>4</integer>"
               "<key>offsetX</key><real>0</real><key>offsetY</key><real>0</real></dict></dict>"
               "<key>metadata</key><dict><key>format</key><integer>0</integer><key>textureFileName</key><string>sheet" +
               std::to_string(i) + ".png</string>" + (i == 1 ? "<key>pointFiltered</key><true/>" : "") +
               "</dict></dict>";
    }
    xml += "</array></dict></plist>";
    return std::vector<uint8_t>(xml.begin(), xml.end());
}

}  // namespace

TEST_F(Files, AManifestOfThreeAtlasesReportsEachWithTotalThree) {
    write("ui.plist", manifest(3));
    // The images lie beside the manifest, and their bare names in it are resolved to that place.
    for (int i = 0; i < 3; ++i) write("sheet" + std::to_string(i) + ".png", png(rgba(8, 8, 1, 2, 3, 4)));
    std::vector<int> totals;
    std::vector<sg::TextureAtlasPtr> atlases;
    KTSprite::loadManifestFiles({url("ui.plist")}, [&](const sg::TextureAtlasPtr& a, int total) {
        atlases.push_back(a);
        totals.push_back(total);
    });
    EXPECT_TRUE(totals.empty());  // nothing happens inside the call
    loop->runUntilIdle();
    // The second argument is the number of atlases in the whole load, the same in each call, and
    // not a running count. A caller can therefore tell when it has received the last one.
    EXPECT_EQ(totals, (std::vector<int>{3, 3, 3}));
    for (auto& a : atlases) EXPECT_NE(a->texture(), nullptr);
    for (const char* f : {"f0.png", "f1.png", "f2.png"})
        EXPECT_NE(sg::SpriteFrameCache::shared().spriteFrameByName(f), nullptr) << f;
    auto pointTex = sg::TextureCache::shared().textureForKey(url("sheet1.png"));
    ASSERT_NE(pointTex, nullptr);
    // sheet1 is the atlas marked pointFiltered, and the recorder shows that the setting got as far
    // as the GL parameter.
    EXPECT_EQ(rec.texture(pointTex->name())->parameters.at(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // A sprite of a frame shows it at its size.
    auto s = KTSprite::spriteWithSpriteFrame(sg::SpriteFrameCache::shared().spriteFrameByName("f0.png"));
    EXPECT_EQ(s->imageSize(), sg::Size(4, 4));
    // The sprite takes its box from the frame, 4 x 4, and its offset is half of that.
    EXPECT_EQ(s->positionOffset(), sg::Point(2, 2));
}

TEST_F(Files, MalformedManifestsAreRefusedWithoutHandlerCalls) {
    std::string noAtlases = "<plist version=\"1.0\"><dict><key>other</key><string>x</string></dict></plist>";
    std::string noName =
        "<plist version=\"1.0\"><dict><key>atlases</key><array><dict><key>frames</key><dict/>"
        "<key>metadata</key><dict/></dict></array></dict></plist>";
    struct Case {
        const char* name;
        std::string text;
    };
    // The rows fail at successive depths: bytes that are no property list, an empty file, a list
    // without atlases, and an atlas without frames or an image name.
    const Case cases[] = {{"noise.plist", "\x01\x02garbage"}, {"empty.plist", ""},
                          {"noatlases.plist", noAtlases}, {"noname.plist", noName}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        int calls = 0;
        std::string failure;
        // This form takes a second handler for failures. It is told of the error while the atlas
        // handler stays uncalled, so the caller learns that nothing will come.
        KTSpriteSheet::loadManifestFiles(
            {url(c.name)}, [&](const sg::TextureAtlasPtr&, int) { ++calls; },
            [&](const std::string&, const std::string& error) { failure = error; });
        loop->runUntilIdle();
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(failure.empty());
    }
    // A sheet image that fails still reports its atlas, without texture.
    write("lost.plist", manifest(1));
    int calls = 0;
    KTSprite::loadManifestFiles({url("lost.plist")}, [&](const sg::TextureAtlasPtr& a, int total) {
        ++calls;
        // The atlas is still reported and counted, so a caller waiting for total calls finishes.
        // It has to check the texture for null before using it.
        EXPECT_EQ(a->texture(), nullptr);
        EXPECT_EQ(total, 1);
    });
    loop->runUntilIdle();
    EXPECT_EQ(calls, 1);
}
