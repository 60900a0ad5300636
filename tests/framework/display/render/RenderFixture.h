/*
 * Draws scenes into a 64 x 64 headless GL context and reads the pixels back, so tests can check
 * what reaches the screen. Headless puts the context behind a ContextView, gives that to the
 * shared director and runs a PrerenderScene; frame() then draws once and returns the image, which
 * at() and expectColor() examine. The director and the caches are shared by the whole process, so
 * TearDown has to clear them for the next test. A node added to the prerender list during a visit
 * is prerendered from the next frame on.
 */
#pragma once
// Headless drawing for the display tests: a GL context, the director on it,
// the framework programs and hooks, and helpers for textures and pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/image/KTSprite.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"

namespace rt {

struct ContextView : sg::View {
    gfx::GLContext* ctx;
    explicit ContextView(gfx::GLContext* c) : ctx(c) {}
    sg::Size sizeInPixels() const override {
        return sg::Size(static_cast<float>(ctx->width()), static_cast<float>(ctx->height()));
    }
};

// A scene that keeps the prerender list, as the application's top-level scene does.
class PrerenderScene : public sg::Scene, public KTVisitHooks {
public:
    sg::Node* visitNode() override { return this; }
    void addToPrerender(const std::shared_ptr<sg::Node>& node) override { list.push_back(node); }
    void removeFromPrerender(sg::Node* node) override {
        // Drops every entry for this node, since adding does not check for duplicates; a node that
        // is not listed changes nothing.
        std::erase_if(list, [node](const auto& n) { return n.get() == node; });
    }
    bool isScene() const override { return true; }
    void visit(const sg::CullBox* box) override {
        // The pass runs over a copy because a change to the list through the hooks would
        // invalidate a loop over it. The copied pointers also keep the nodes alive until the pass
        // ends.
        auto copy = list;
        for (auto& n : copy) kt::prerenderVisit(n.get());
        sg::Scene::visit(box);
    }
    std::vector<std::shared_ptr<sg::Node>> list;
};

inline sg::TexturePtr solid(int w, int h, sg::Color4B c) {
    gfx::Image img;
    img.width = w;
    img.height = h;
    img.premultiplied = true;
    img.hasAlpha = c.a != 255;
    // Channels are stored as given while the image is marked premultiplied, so a translucent
    // colour must come already multiplied: half-transparent white is {128, 128, 128, 128}.
    for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b, c.a});
    auto t = std::make_shared<sg::Texture2D>();
    EXPECT_TRUE(t->initWithImage(img));
    t->setHasPremultipliedAlpha(true);
    return t;
}

// A sprite showing a whole texture, its lower-left corner at (x, y).
inline KTSpritePtr spriteOf(const sg::TexturePtr& t, float x, float y) {
    auto frame = sg::SpriteFrame::createWithRect(t, sg::Rect(0, 0, t->contentSize().width, t->contentSize().height));
    auto s = KTSprite::spriteWithSpriteFrame(frame);
    s->setPosition({x, y});
    return s;
}

struct Headless : ::testing::Test {
    TemporaryPaths paths;  // settings flags read while drawing stay in a scratch folder
    std::unique_ptr<gfx::GLContext> ctx;
    std::shared_ptr<PrerenderScene> scene;

    void SetUp() override {
        std::string error;
        ctx = gfx::GLContext::createHeadless(64, 64, &error);
        ASSERT_TRUE(ctx) << error;
        ASSERT_TRUE(ctx->makeCurrent());
        sg::Director::shared().setView(std::make_shared<ContextView>(ctx.get()));
        std::string shaderError;
        ASSERT_TRUE(KTShaders::loadShaders(&shaderError)) << shaderError;
        KTClipRender::install();
        KTSprite::install();
        KTMovieClipHelper::install();
        scene = std::make_shared<PrerenderScene>();
        sg::Director::shared().runWithScene(scene);
    }
    void TearDown() override {
        // The context goes last, so that it still exists while the scene, textures and shader
        // programs are released.
        scene.reset();
        sg::Director::shared().end();
        sg::Director::shared().setContentScaleFactor(1);
        sg::SpriteFrameCache::shared().removeSpriteFrames();
        sg::TextureCache::shared().removeAllTextures();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
        RunLoop::main().reset();
        ctx.reset();
    }
    gfx::Image frame() {
        sg::Director::shared().drawScene(1.0f / 60);
        return ctx->readPixels();
    }
    static sg::Color4B at(const gfx::Image& img, int x, int yGL) {
        // Image rows count from the top and yGL from the bottom: in a 64-high frame, yGL 10 is row
        // 53.
        const uint8_t* p = img.at(x, img.height - 1 - yGL);
        return sg::Color4B{p[0], p[1], p[2], p[3]};
    }
};

inline void expectColor(sg::Color4B got, sg::Color4B want, int tolerance = 3) {
    EXPECT_NEAR(got.r, want.r, tolerance) << "red";
    EXPECT_NEAR(got.g, want.g, tolerance) << "green";
    EXPECT_NEAR(got.b, want.b, tolerance) << "blue";
}

}  // namespace rt
