/*
 * Builds small model files byte by byte, serves them from a folder of the running test's own, and
 * opens a headless stage to draw them on. Files routes each fetch from the asset cache through its
 * provider to that folder, and its run loop completes the work when the test drains it.
 * DrawingStage stands apart from Files, so a fixture can pair it with another source of assets.
 * The model cache, texture cache and log sink are shared by the whole process, so what is
 * installed in setup must be taken out in teardown.
 */
#pragma once
// Model files in a temporary folder served by a folder cache provider,
// with the main run loop on a test clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "framework/display/model3d/KT3DModelData.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTColorTransform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Texture.h"
#include "tests/framework/display/render/RenderFixture.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "tools/xr-modelgen/ModelGen.h"

namespace model3d {

inline void put(std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
// Appends the four bytes of each float in host order with no separator, so such a run can only be
// read by its known length.
inline void putFloats(std::vector<uint8_t>& v, std::initializer_list<float> fs) {
    for (float f : fs) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        v.insert(v.end(), b, b + 4);
    }
}

// One material, one vertex, and "idle" looping on itself at 30 frames per
// second with one frame of one group (material 0, one face).
inline std::vector<uint8_t> exampleFile() {
    std::vector<uint8_t> v;
    put(v, "m|c.png|b.png|s.png|v|1|");
    // Eleven floats make one vertex, and the first three are the position (1, 2, 3) that comes
    // back as the model's bounds.
    putFloats(v, {1, 2, 3, 0.25f, 0.75f, 0, 0, 1, 1, 0, 0});
    v.push_back('\n');
    put(v, "a|idle|idle|30|1|f|1|g|0|1|");
    // One face is three 4-byte indices, so 12 zero bytes name vertex 0 three times, the only index
    // valid with one vertex.
    for (int i = 0; i < 12; ++i) v.push_back(0);
    v.push_back('\n');
    return v;
}

struct Files : ::testing::Test {
    std::unique_ptr<TestRunLoop> loop;
    std::filesystem::path root;
    std::shared_ptr<KTFolderCacheProvider> provider;
    std::vector<std::string> logLines;

    void SetUp() override {
        loop = std::make_unique<TestRunLoop>();
        // The process id and test name keep tests that run in parallel out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("xr-model3d-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
        provider = std::make_shared<KTFolderCacheProvider>(root.string());
        KTCacheFactory::setCacheProvider(provider);
        KTLibrary::setGraphicsURLSource([] { return std::string("http://assets.test/graphics/"); });
        // The sink captures this fixture, so it must be removed before the fixture is destroyed.
        setLogSink([this](LogLevel, const std::string& line) { logLines.push_back(line); });
    }
    void TearDown() override {
        // Pending completions run first, while the provider, the URL source and the folder they
        // may use are still there.
        loop->runUntilIdle();
        setLogSink(nullptr);
        KT3DModelDataCache::modelCache()->purge();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
        sg::TextureCache::shared().removeAllTextures();
        std::filesystem::remove_all(root);
        loop.reset();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool logged(const std::string& part) const {
        for (auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// A 64 x 64 headless GL context with the director running a scene on it and
// the display engine's shaders, for drawing models.
struct DrawingStage {
    std::unique_ptr<gfx::GLContext> ctx;
    std::shared_ptr<sg::Scene> scene;

    // Empty when the stage could not be set up, else the reason.
    std::string start() {
        std::string error;
        ctx = gfx::GLContext::createHeadless(64, 64, &error);
        if (!ctx) return error;
        // The view is given a bare pointer, so ctx has to stay alive until the director has ended.
        sg::Director::shared().setView(std::make_shared<rt::ContextView>(ctx.get()));
        if (!KTShaders::loadShaders(&error)) return error;
        KTClipRender::install();
        scene = std::make_shared<sg::Scene>();
        sg::Director::shared().runWithScene(scene);
        return {};
    }
    // Leaves ctx alive on purpose: the caller drops the remaining textures first and resets ctx
    // last.
    void stop() {
        scene.reset();
        sg::Director::shared().end();
        KT3DModelDataCache::modelCache()->purge();
        sg::ShaderCache::shared().removeAll();
        KTColorTransform::reset();
    }
    gfx::Image frame() {
        sg::Director::shared().drawScene(1.0f / 60);
        return ctx->readPixels();
    }
};

}  // namespace model3d
