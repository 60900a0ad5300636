// The display engine fetching through the cache from an asset server: a
// library with its string table, and a texture.
#include <gtest/gtest.h>

#include "CacheFixture.h"
#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/GL.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Texture.h"
#include "tools/xr-libgen/LibGen.h"

using namespace cachetest;

namespace {

class DisplayThroughCache : public CacheFixture {
protected:
    // The base fixture goes first, since db and prefix are used right after it. The library cache
    // is reset so that a library kept from an earlier test cannot answer without a request, which
    // would upset the request counts below.
    void SetUp() override {
        CacheFixture::SetUp();
        start();
        KTCacheFactory::setCacheProvider(db);
        KTLibraryCache::libraryCache()->reset();
        KTLibrary::setGraphicsURLSource([url = prefix] { return url; });
    }
    // The loop is drained while the provider and the URL source are still in place, so that work
    // left in the queue does not run without them. The shared settings are then put back before
    // the base fixture goes.
    void TearDown() override {
        loop.runUntilIdle();
        KTLibraryCache::libraryCache()->reset();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
        sg::TextureCache::shared().removeAllTextures();
        CacheFixture::TearDown();
    }
};

TEST_F(DisplayThroughCache, ALibraryAndItsStringTableArriveFromTheServer) {
    std::string error;
    serve("ui/texts.xml", libgen::generate("stringtable yes\nsymbol root clip export=1\ntimeline root 2\n", &error));
    ASSERT_EQ(error, "");
    std::string lang = KTLanguage::activeLanguage();
    // The string table is looked for in a folder named after the language, beside the library:
    // with "fr" active, ui/texts.xml goes with ui/fr/texts.plist.
    serve("ui/" + lang + "/texts.plist",
          writePropertyList(Value::dictionary({{"hello", "Bonjour"}}), PropertyListFormat::Xml));
    KTLibraryPtr library;
    bool answered = false;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion("ui/texts.xml", [&](const KTLibraryPtr& l) {
        library = l;
        answered = true;
    });
    loop.runUntil([&] { return answered; }, 60);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->stringTable()["hello"].asText(), "Bonjour");
    // The library is saved and recorded; its string table is neither.
    EXPECT_TRUE(fs::exists(documents / "graphics/ui/texts.xml"));
    EXPECT_FALSE(fs::exists(documents / "graphics/ui" / lang / "texts.plist"));
    // One request for the library and one for its string table; fetching either of them twice
    // would make three.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(DisplayThroughCache, ATextureIsDownloadedOnceAndThenReadFromTheCache) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    gfx::Image image;
    image.width = 4;
    image.height = 4;
    image.hasAlpha = true;
    // Four bytes for each of the 4 x 4 pixels, as the image has alpha.
    image.pixels.assign(4 * 4 * 4, 128);
    auto png = gfx::encodePng(image);
    serve("t.png", std::string(png.begin(), png.end()));
    sg::TexturePtr texture;
    KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(
        prefix + "t.png", false, [&](const sg::TexturePtr& t, bool) { texture = t; });
    loop.runUntilIdle();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->pixelsWide(), 4);
    EXPECT_EQ(server.requestCount(), 1u);
    // The cache entry is keyed by the full URL, server prefix included, not by the relative path.
    EXPECT_TRUE(db->legacyURLCacheDBRead(prefix + "t.png").has_value());
}

}  // namespace
