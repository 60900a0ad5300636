#pragma once
// The bundle's fonts, clean class-level text state, and a headless GL view
// for the label tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"

namespace txt {

inline void loadBundleFonts() {
    std::string error;
    ASSERT_TRUE(gfx::loadFonts(std::string(XR_SOURCE_DIR) + "/bundle/fonts", &error)) << error;
}

struct Fonts : ::testing::Test {
    static void SetUpTestSuite() { loadBundleFonts(); }
    void SetUp() override { KTFontProperties::resetClassState(); }
    void TearDown() override {
        KTFontProperties::resetClassState();
        kIpadScaleX = kIpadScaleY = kIpadScaleMax = kIpadScaleRatio = 1;
        sg::Director::shared().setContentScaleFactor(1);
    }
};

struct ContextView : sg::View {
    gfx::GLContext* ctx;
    explicit ContextView(gfx::GLContext* c) : ctx(c) {}
    sg::Size sizeInPixels() const override {
        return sg::Size(static_cast<float>(ctx->width()), static_cast<float>(ctx->height()));
    }
};

struct Headless : Fonts {
    TemporaryPaths paths;
    std::unique_ptr<gfx::GLContext> ctx;
    std::shared_ptr<sg::Scene> scene;

    void SetUp() override {
        Fonts::SetUp();
        std::string error;
        ctx = gfx::GLContext::createHeadless(256, 128, &error);
        ASSERT_TRUE(ctx) << error;
        ASSERT_TRUE(ctx->makeCurrent());
        sg::Director::shared().setView(std::make_shared<ContextView>(ctx.get()));
        ASSERT_TRUE(KTShaders::loadShaders(&error)) << error;
        KTClipRender::install();
        scene = sg::Scene::create();
        sg::Director::shared().runWithScene(scene);
    }
    void TearDown() override {
        scene.reset();
        sg::Director::shared().end();
        sg::TextureCache::shared().removeAllTextures();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
        RunLoop::main().reset();
        ctx.reset();
        Fonts::TearDown();
    }
    gfx::Image frame() {
        sg::Director::shared().drawScene(1.0f / 60);
        return ctx->readPixels();
    }
};

}  // namespace txt
