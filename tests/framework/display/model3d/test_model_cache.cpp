// A model and its textures through the game's asset cache: the model file and
// its three textures are asked for as URLs below the graphics folder, fetched
// from the asset server, and the cube draws lit.
#include "tests/framework/display/cache/CacheFixture.h"
#include "tests/framework/display/model3d/ModelFixture.h"

#include <algorithm>

#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/model3d/KT3DModel.h"
#include "framework/display/model3d/KT3DModelData.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Texture.h"

namespace test_model_cache {

using namespace cachetest;

namespace {

// Four RGBA pixels, 16 bytes, fill the 2 x 2 image with one opaque colour, so any texture
// coordinate samples the same value.
std::string png(uint8_t r, uint8_t g, uint8_t b) {
    gfx::Image i;
    i.width = i.height = 2;
    for (int k = 0; k < 4; ++k) i.pixels.insert(i.pixels.end(), {r, g, b, 255});
    auto bytes = gfx::encodePng(i, true);
    return std::string(bytes.begin(), bytes.end());
}

struct ModelThroughCache : CacheFixture {
    model3d::DrawingStage stage;

    // The base runs first because prefix, used below as the graphics folder, belongs to it.
    void SetUp() override {
        CacheFixture::SetUp();
        const std::string error = stage.start();
        ASSERT_TRUE(error.empty()) << error;
        const std::string graphics = prefix;
        // Captured by value, so the source does not depend on the local string after SetUp
        // returns.
        KTLibrary::setGraphicsURLSource([graphics] { return graphics; });
    }
    // Textures go after the stage has stopped but before the context is reset, so their GL names
    // are released while a context exists.
    void TearDown() override {
        stage.stop();
        sg::TextureCache::shared().removeAllTextures();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
        CacheFixture::TearDown();
        stage.ctx.reset();
    }
    // Counts requests whose path matches exactly; a count above 1 means the same asset was fetched
    // twice.
    size_t served(const std::string& key) const {
        auto all = server.requests();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == "/graphics/" + key; }));
    }
};

// The sum runs from 0 for black to 765 for white and leaves alpha out.
int brightness(sg::Color4B c) { return c.r + c.g + c.b; }

}  // namespace

TEST_F(ModelThroughCache, AModelAndItsThreeTexturesComeFromTheAssetServerAndDraw) {
    auto model = modelgen::write(modelgen::cube());
    serve("models/hero/cube.mdl", std::string(model.begin(), model.end()));
    serve("models/hero/cube_color.png", png(255, 255, 255));
    serve("models/hero/cube_bump.png", png(128, 128, 255));
    serve("models/hero/cube_specular.png", png(0, 0, 0));
    start();
    KTCacheFactory::setCacheProvider(db);

    auto node = KT3DModel::modelWithURL(prefix + "models/hero/cube.mdl");
    node->setScale(18);
    node->setRotationY(45);
    auto holder = std::make_shared<sg::Node>();
    holder->setPosition({32, 32});
    holder->addChild(node);
    stage.scene->addChild(holder);
    // Both halves of the condition are needed: no request is pending before the model has named
    // its textures, and a request the server has seen may not yet be a finished texture.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return node->modelData() && served("models/hero/cube_specular.png") && served("models/hero/cube_bump.png") &&
                   served("models/hero/cube_color.png") && KTTextureLoader::pendingRequests() == 0;
        },
        20.0));
    for (const char* key : {"models/hero/cube.mdl", "models/hero/cube_color.png", "models/hero/cube_bump.png",
                            "models/hero/cube_specular.png"})
        EXPECT_EQ(served(key), 1u) << key;

    auto img = stage.frame();
    EXPECT_GT(brightness(rt::Headless::at(img, 42, 32)), 500);  // the lit side, white texture
    EXPECT_GT(brightness(rt::Headless::at(img, 22, 32)), 60);   // the shaded side still drawn
    // The cube has half-size 1, so at scale 18 and turned 45 degrees it reaches about 18 x 1.41 =
    // 25 either side of 32; column 3 is background.
    EXPECT_EQ(brightness(rt::Headless::at(img, 3, 32)), 0);
}

}  // namespace test_model_cache
