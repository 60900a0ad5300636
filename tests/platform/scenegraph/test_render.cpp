// Frames drawn headless: pixel colours of sprites, a render texture and a
// blend mode; and what was drawn, through the GL call recorder.
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GLContext.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/RenderTexture.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/TextureAtlas.h"

using namespace sg;

namespace {

// Draws small scenes on a 64 x 64 surface and checks them in two ways. One fixture renders in a
// real headless context and reads pixels back; the other installs a call recorder and inspects
// draws, state changes and textures. Both give the shared director a view and a running scene,
// then tear down in a fixed order: the scene, the shared caches, and last the context or recorder
// that the GL objects belong to. Expected positions are in points from the bottom left, which
// equal pixels except in the test that doubles the scale.
struct ContextView : View {
    gfx::GLContext* ctx;
    explicit ContextView(gfx::GLContext* c) : ctx(c) {}
    Size sizeInPixels() const override {
        return Size(static_cast<float>(ctx->width()), static_cast<float>(ctx->height()));
    }
};

// Needs no context: the recorder has no surface to measure, so the size is fixed to match the
// headless one.
struct RecorderView : View {
    Size sizeInPixels() const override { return Size(64, 64); }
};

// Puts the shared singletons back to a neutral state, including the content scale that one test
// changes. Call it while the context or recorder is still there, because emptying the caches can
// release textures and programs.
void resetEngine() {
    Director::shared().end();
    Director::shared().setContentScaleFactor(1);
    SpriteFrameCache::shared().removeSpriteFrames();
    TextureCache::shared().removeAllTextures();
    ShaderCache::shared().removeAll();
}

// A w x h texture of one premultiplied colour.
TexturePtr solid(int w, int h, Color4B c) {
    gfx::Image img;
    img.width = w;
    img.height = h;
    // The colour bytes are stored as given and only marked as premultiplied, so a caller passing
    // an alpha below 255 must already have multiplied the colour by it.
    img.premultiplied = true;
    img.hasAlpha = c.a != 255;
    for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b, c.a});
    auto t = std::make_shared<Texture2D>();
    EXPECT_TRUE(t->initWithImage(img));
    return t;
}

struct Headless : ::testing::Test {
    std::unique_ptr<gfx::GLContext> ctx;
    ScenePtr scene;

    void SetUp() override {
        std::string error;
        ctx = gfx::GLContext::createHeadless(64, 64, &error);
        ASSERT_TRUE(ctx) << error;
        // The context must be current before the shader request below, which needs GL. A failed
        // assertion here also keeps the test body from running.
        ASSERT_TRUE(ctx->makeCurrent());
        // The view holds a plain pointer to the context and does not keep it alive, which is why
        // TearDown releases the context last.
        Director::shared().setView(std::make_shared<ContextView>(ctx.get()));
        // Asking for the program now makes a shader that cannot be built fail in the set-up,
        // rather than show up later as wrong pixels.
        ASSERT_NE(ShaderCache::shared().programForKey(kShaderPositionTextureColor), nullptr);
        scene = Scene::create();
        Director::shared().runWithScene(scene);
    }
    void TearDown() override {
        scene.reset();
        resetEngine();
        ctx.reset();
    }
    // GL coordinates (origin bottom left) of the last frame.
    gfx::Image frame() {
        Director::shared().drawScene(1.0f / 60);
        return ctx->readPixels();
    }
    static Color4B at(const gfx::Image& img, int x, int yGL) {
        // Image rows run from the top while the tests count from the bottom: in a 64-row image, GL
        // row 16 is image row 47.
        const uint8_t* p = img.at(x, img.height - 1 - yGL);
        return Color4B{p[0], p[1], p[2], p[3]};
    }
};

// Alpha is not compared. The tolerance allows for rounding in blending and in the conversion to 8
// bits.
void expectColor(Color4B got, Color4B want, int tolerance = 2) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

}  // namespace

TEST_F(Headless, SpritesLandWhereTheyArePlaced) {
    auto red = Sprite::createWithTexture(solid(8, 8, {255, 0, 0, 255}));
    red->setPosition({16, 16});  // centred: covers 12..20
    scene->addChild(red);
    auto blue = Sprite::createWithTexture(solid(8, 8, {0, 0, 255, 255}));
    blue->setAnchorPoint({0, 0});
    blue->setPosition({40, 8});
    blue->setScale(2);  // 40..56 x 8..24
    scene->addChild(blue);
    auto img = frame();
    expectColor(at(img, 16, 16), {255, 0, 0, 255});
    // The red square starts at x = 12, so x = 10 must still show the black background.
    expectColor(at(img, 10, 16), {0, 0, 0, 255});
    expectColor(at(img, 41, 9), {0, 0, 255, 255});
    expectColor(at(img, 55, 23), {0, 0, 255, 255});
    expectColor(at(img, 57, 23), {0, 0, 0, 255});
    // Half opacity over black: the colour is halved (premultiplied drawing).
    red->setOpacity(128);
    blue->setVisible(false);
    img = frame();
    expectColor(at(img, 16, 16), {128, 0, 0, 255});
    expectColor(at(img, 48, 16), {0, 0, 0, 255});
    // The hidden sprite costs no draw, so only the red one is counted.
    EXPECT_EQ(Director::shared().drawCallsLastFrame(), 1u);
}

TEST_F(Headless, BatchedSpritesKeepTheirOrderAndTheirOwnTransforms) {
    auto red = solid(8, 4, {255, 0, 0, 255});
    auto green = solid(8, 8, {0, 255, 0, 255});
    auto a = Sprite::createWithTexture(red);  // 8..16 x 10..14
    a->setPosition({12, 12});
    auto b = Sprite::createWithTexture(green);  // 12..20 x 8..16, over a
    b->setPosition({16, 12});
    auto c = Sprite::createWithTexture(red);  // 16..24 x 10..14, over b: must not join a's draw
    c->setPosition({20, 12});
    auto d = Sprite::createWithTexture(red);  // turned upright and doubled: 40..48 x 32..48
    d->setPosition({44, 40});
    d->setRotation(90);
    d->setScale(2);
    for (auto& s : {a, b, c, d}) scene->addChild(s);
    auto img = frame();
    expectColor(at(img, 10, 12), {255, 0, 0, 255});
    // The sample points sit in the overlaps: x = 14 is in both a and b and must show b, while x =
    // 18 is in both b and c and must show c. Had c been merged into a's earlier draw, b would
    // cover it there.
    expectColor(at(img, 14, 12), {0, 255, 0, 255});
    expectColor(at(img, 14, 9), {0, 255, 0, 255});
    expectColor(at(img, 18, 12), {255, 0, 0, 255});
    expectColor(at(img, 22, 12), {255, 0, 0, 255});
    expectColor(at(img, 41, 33), {255, 0, 0, 255});
    expectColor(at(img, 47, 47), {255, 0, 0, 255});
    expectColor(at(img, 38, 40), {0, 0, 0, 255});
    expectColor(at(img, 50, 40), {0, 0, 0, 255});
    expectColor(at(img, 44, 30), {0, 0, 0, 255});
    // a; b; c and d together.
    EXPECT_EQ(Director::shared().drawStatsLastFrame().glDraws, 3u);
    // This counter goes by sprite, not by GL call, so merging c and d does not lower it.
    EXPECT_EQ(Director::shared().drawCallsLastFrame(), 4u);
}

TEST_F(Headless, RetinaScaleDrawsPointsAsTwoPixels) {
    // Set before anything is created, since the sizes of textures and render textures in points
    // depend on it. The 64-pixel view becomes 32 points wide.
    Director::shared().setContentScaleFactor(2);
    EXPECT_EQ(Director::shared().winSize(), Size(32, 32));
    auto tex = solid(8, 8, {255, 255, 255, 255});
    EXPECT_EQ(tex->contentSize(), Size(4, 4));  // 8 pixels are 4 points
    auto s = Sprite::createWithTexture(tex);
    s->setPosition({8, 8});  // 6..10 points: 12..20 pixels
    scene->addChild(s);
    auto rt = RenderTexture::create(4, 4);  // 8 x 8 pixels
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->texture()->pixelsWide(), 8);
    // Fills the render texture's own pixels, without a begin and end around it, so the node shows
    // red when the scene is drawn.
    rt->clear(1, 0, 0, 1);
    rt->setPosition({24, 8});  // 22..26 points: 44..52 pixels
    scene->addChild(rt);
    auto img = frame();
    expectColor(at(img, 13, 13), {255, 255, 255, 255});
    expectColor(at(img, 19, 19), {255, 255, 255, 255});
    expectColor(at(img, 21, 16), {0, 0, 0, 255});
    expectColor(at(img, 45, 13), {255, 0, 0, 255});
    expectColor(at(img, 53, 13), {0, 0, 0, 255});
}

TEST_F(Headless, SpriteShowsItsFrameOfASheet) {
    // Left half green, right half yellow: a frame of the right half.
    gfx::Image img;
    img.width = 8;
    img.height = 4;
    img.premultiplied = true;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x < 4) img.pixels.insert(img.pixels.end(), {0, 255, 0, 255});
            else img.pixels.insert(img.pixels.end(), {255, 255, 0, 255});
        }
    auto tex = TextureCache::shared().addImage(img, "sheet");
    // The rectangle starts at x = 4 and is 4 wide, exactly the yellow half. A wrong texture
    // coordinate would bring in green.
    auto s = Sprite::createWithSpriteFrame(SpriteFrame::create(tex, Rect(4, 0, 4, 4)));
    s->setAnchorPoint({0, 0});
    s->setPosition({0, 0});
    s->setScale(4);
    scene->addChild(s);
    EXPECT_EQ(s->contentSize(), Size(4, 4));
    auto out = frame();
    expectColor(at(out, 2, 2), {255, 255, 0, 255});
    // Scaled by 4, the frame covers 0..16 in both directions. The points near opposite corners
    // must both be yellow, and x = 17 is already outside.
    expectColor(at(out, 14, 14), {255, 255, 0, 255});
    expectColor(at(out, 17, 2), {0, 0, 0, 255});
}

TEST_F(Headless, RenderTextureHoldsWhatWasDrawnIntoIt) {
    auto rt = RenderTexture::create(16, 16);
    ASSERT_NE(rt, nullptr);
    auto red = Sprite::createWithTexture(solid(4, 4, {255, 0, 0, 255}));
    red->setAnchorPoint({0, 0});
    // The y axis points up while drawing, so a 4-high sprite at y = 12 fills rows 12..16, the top
    // of the 16-high texture.
    red->setPosition({0, 12});  // the top-left corner of the texture
    rt->beginWithClear(0, 1, 0, 1);
    // The sprite has no parent and is visited directly. Between begin and end its drawing goes to
    // the texture, not to the screen.
    red->visit(nullptr);
    rt->end();
    // Read back directly: rows top first, red in the top-left corner.
    auto pixels = rt->readPixels();
    ASSERT_EQ(pixels.width, 16);
    const uint8_t* tl = pixels.at(1, 1);
    const uint8_t* br = pixels.at(14, 14);
    EXPECT_EQ((Color4B{tl[0], tl[1], tl[2], tl[3]}), (Color4B{255, 0, 0, 255}));
    EXPECT_EQ((Color4B{br[0], br[1], br[2], br[3]}), (Color4B{0, 255, 0, 255}));
    // Shown through its sprite, the same way up, centred on the node's position.
    rt->setPosition({32, 32});  // covers 24..40
    scene->addChild(rt);
    auto img = frame();
    // The red corner lands at 24..28 x 36..40 on screen. If the texture were shown upside down,
    // this point would be green.
    expectColor(at(img, 25, 38), {255, 0, 0, 255});
    expectColor(at(img, 38, 25), {0, 255, 0, 255});
    expectColor(at(img, 20, 20), {0, 0, 0, 255});
}

TEST_F(Headless, BlendModesMixWithWhatIsBehind) {
    auto layer = LayerColor::create({0, 0, 255, 255}, 64, 64);
    scene->addChild(layer, 0);
    auto normal = Sprite::createWithTexture(solid(8, 8, {255, 0, 0, 255}));
    normal->setPosition({16, 32});
    scene->addChild(normal, 1);
    auto additive = Sprite::createWithTexture(solid(8, 8, {255, 0, 0, 255}));
    additive->setPosition({48, 32});
    // Both factors are one, so source and background are summed: (255, 0, 0) over (0, 0, 255)
    // gives (255, 0, 255).
    additive->setBlendFunc(BlendFunc{GL_ONE, GL_ONE});
    scene->addChild(additive, 1);
    auto img = frame();
    expectColor(at(img, 16, 32), {255, 0, 0, 255});   // covers
    expectColor(at(img, 48, 32), {255, 0, 255, 255}); // adds
    expectColor(at(img, 32, 32), {0, 0, 255, 255});
}

// ---- through the recorder

struct Recorded : ::testing::Test {
    // Declared before the scoped GL that refers to it, so that it is destroyed after it, as
    // members go in reverse order.
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    ScenePtr scene;
    void SetUp() override {
        use = std::make_unique<gfx::ScopedGL>(rec);
        // State remembered from an earlier context would make the cache skip calls that this
        // recorder has never received.
        glstate::invalidateStateCache();
        Director::shared().setView(std::make_shared<RecorderView>());
        scene = Scene::create();
        Director::shared().runWithScene(scene);
        // One frame is drawn in advance and its calls thrown away, so that the first-frame work of
        // starting the scene does not count in the tests.
        Director::shared().drawScene(0);
        rec.clear();
    }
    void TearDown() override {
        scene.reset();
        resetEngine();
        // The recorder stays installed until the scene and caches are gone, so their GL clean-up
        // still goes to it.
        use.reset();
    }
};

TEST_F(Recorded, SpritesOfOneStateShareADrawWithTheirProgramAndBlend) {
    auto tex = solid(4, 4, {255, 255, 255, 255});
    for (int i = 0; i < 3; ++i) {
        auto s = Sprite::createWithTexture(tex);
        s->setPosition({10.0f * i, 10});
        scene->addChild(s);
    }
    auto hidden = Sprite::createWithTexture(tex);
    hidden->setVisible(false);
    scene->addChild(hidden);
    auto straight = std::make_shared<Texture2D>();
    // 4 x 4 pixels of 4 bytes make the 64 bytes. The temporary vector lives until the end of this
    // statement, so the pointer is valid for the whole call.
    straight->initWithData(std::vector<uint8_t>(64, 255).data(), PixelFormat::RGBA8888, 4, 4, Size(4, 4));
    auto plain = Sprite::createWithTexture(straight);  // straight alpha: blends with source alpha
    scene->addChild(plain);
    // Drops the calls made while creating textures, so the bind and draw counts below belong to
    // the frame alone.
    rec.clear();
    Director::shared().drawScene(0.016f);
    // The three sprites of one texture and blend go out as one draw of three
    // quads; the engine still counts a draw per sprite.
    ASSERT_EQ(rec.drawCount(), 2u);
    EXPECT_EQ(Director::shared().drawCallsLastFrame(), 4u);
    EXPECT_EQ(Director::shared().drawStatsLastFrame().glDraws, 2u);
    GLuint prog = ShaderCache::shared().programForKey(kShaderPositionTextureColor)->program();
    for (auto& d : rec.draws()) {
        EXPECT_EQ(d.mode, static_cast<GLenum>(GL_TRIANGLES));
        EXPECT_EQ(d.indexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
        EXPECT_EQ(d.program, prog);
        EXPECT_TRUE(d.blend);
        EXPECT_EQ(d.enabledAttributes, (std::set<GLuint>{0, 1, 2}));
    }
    // Three quads of six indices each; the separate sprite below has just its own six.
    EXPECT_EQ(rec.draws()[0].count, 18);
    EXPECT_EQ(rec.draws()[0].texture, tex->name());
    EXPECT_EQ(rec.draws()[0].blendSrcRGB, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(rec.draws()[1].count, 6);
    EXPECT_EQ(rec.draws()[1].texture, straight->name());
    EXPECT_EQ(rec.draws()[1].blendSrcRGB, static_cast<GLenum>(GL_SRC_ALPHA));
    // The cache spares repeated state calls: one program switch for the frame.
    EXPECT_LE(rec.countOf("UseProgram"), 1u);
    EXPECT_LE(rec.countOf("BindTexture"), 2u);
    // The program gets the projection alone: the quads carry the model-view.
    EXPECT_EQ(rec.uniform(prog, "u_MVPMatrix"),
              std::vector<float>(std::begin(matrix::get(matrix::Mode::Projection).m),
                                 std::end(matrix::get(matrix::Mode::Projection).m)));
}

TEST_F(Recorded, AtlasDrawsARangeThroughItsVertexArray) {
    auto atlas = TextureAtlas::create(solid(4, 4, {255, 255, 255, 255}), 10);
    Quad q;
    // Writing at the index equal to the current count adds a quad, so this loop grows the atlas
    // from 0 to 5.
    for (int i = 0; i < 5; ++i) atlas->updateQuad(q, static_cast<size_t>(i));
    atlas->updateQuad(q, 9);  // beyond the end: ignored
    EXPECT_EQ(atlas->totalQuads(), 5u);
    atlas->drawNumberOfQuads(2, 1);
    ASSERT_EQ(rec.drawCount(), 1u);
    auto& d = rec.draws()[0];
    EXPECT_EQ(d.mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(d.count, 12);
    EXPECT_EQ(d.indexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    // Drawing starts at quad 1, which skips six 16-bit indices, or 12 bytes. The offset is in
    // bytes while the count above is in indices.
    EXPECT_EQ(d.indexOffset, 6u * sizeof(uint16_t));
    EXPECT_EQ(d.vertexArray, atlas->vertexArray());
    EXPECT_NE(d.vertexArray, 0u);
    EXPECT_FALSE(atlas->isDirty());
    atlas->drawQuads();
    // The first draw uploaded the quads and cleared the dirty flag, so this second draw reuses the
    // buffer.
    EXPECT_EQ(rec.countOf("BufferSubData"), 1u);  // nothing changed: no second upload
    atlas->removeQuadAtIndex(0);
    EXPECT_TRUE(atlas->isDirty());
    atlas->drawNumberOfQuads(10, 3);  // clipped to the quads there are
    // Four quads remain after the removal. Starting at 3 leaves one of the ten asked for, which is
    // six indices.
    EXPECT_EQ(rec.draws().back().count, 6);
}

TEST_F(Recorded, TexturesKeepTheirPixelFormatAndTheCacheDropsUnusedOnes) {
    gfx::Image rgba;
    rgba.width = 3;
    rgba.height = 1;
    // Three opaque pixels in one row: red, green and blue. With no transparency in them, the 565
    // case loses no alpha.
    rgba.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    gfx::Image a8;
    a8.width = 3;
    a8.height = 1;
    a8.format = PixelFormat::A8;
    a8.pixels = {0, 128, 255};
    struct Case {
        const char* name;
        const gfx::Image* image;
        PixelFormat defaultFormat;
        GLenum format, type;
    };
    const Case cases[] = {
        {"rgba", &rgba, PixelFormat::RGBA8888, GL_RGBA, GL_UNSIGNED_BYTE},
        {"opaque as 565", &rgba, PixelFormat::RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {"alpha only", &rgba, PixelFormat::A8, GL_ALPHA, GL_UNSIGNED_BYTE},
        {"index image stays A8", &a8, PixelFormat::RGB565, GL_ALPHA, GL_UNSIGNED_BYTE},
    };
    auto& cache = TextureCache::shared();
    for (const auto& c : cases) {
        Texture2D::setDefaultPixelFormat(c.defaultFormat);
        auto t = cache.addImage(*c.image, c.name);
        // The default format is shared by all textures, so it is put back before the assertions,
        // which could otherwise leave the test with it changed.
        Texture2D::setDefaultPixelFormat(PixelFormat::RGBA8888);
        ASSERT_NE(t, nullptr) << c.name;
        const auto* rt = rec.texture(t->name());
        ASSERT_NE(rt, nullptr) << c.name;
        EXPECT_EQ(rt->format, c.format) << c.name;
        EXPECT_EQ(rt->type, c.type) << c.name;
        EXPECT_EQ(rt->width, 3) << c.name;
        EXPECT_EQ(cache.textureForKey(c.name), t);
    }
    auto held = cache.textureForKey("rgba");
    held->setAliasTexParameters();
    EXPECT_EQ(rec.texture(held->name())->parameters.at(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // The textures made in the loop are now referred to by the cache alone, except the one in
    // held, so one of the four entries survives.
    cache.removeUnusedTextures();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.keyForTexture(held.get()), "rgba");
    // Bytes that are no image give no texture, and nothing is cached.
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_EQ(cache.addImageData(junk, sizeof junk, "junk"), nullptr);
    EXPECT_EQ(cache.textureForKey("junk"), nullptr);
    // A folder's name (an image named by an empty text under a folder) gives none, and is not read.
    EXPECT_EQ(cache.addImage(std::filesystem::temp_directory_path().string()), nullptr);
    // Nor do image bytes above the cache's pixel limit, when one is set.
    const auto png = gfx::encodePng(rgba);
    // The image is 3 x 1, so a limit of 2 pixels refuses it and a limit of 3 accepts it: the limit
    // itself is still allowed.
    cache.setImageLimits({2});
    EXPECT_EQ(cache.addImageData(png.data(), png.size(), "over"), nullptr);
    cache.setImageLimits({3});
    EXPECT_NE(cache.addImageData(png.data(), png.size(), "within"), nullptr);
    // The cache is shared, so the limit is cleared here; otherwise it would carry over to later
    // tests.
    cache.setImageLimits({});
    cache.removeAllTextures();
}
