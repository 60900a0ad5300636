// A layout library with a bitmap, frames of three sprite sheets, a colour
// keyframe and a button, loaded through the cache provider and drawn
// headless: every symbol shows with its colour.
#include <filesystem>
#include <fstream>
#include <map>

#include "RenderFixture.h"
#include "framework/display/image/KTTextureLoader.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "tools/xr-libgen/LibGen.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

std::string manifestWithSheets(int n) {
    std::string xml = "<plist version=\"1.0\"><dict><key>atlases</key><array>";
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        xml += "<dict><key>frames</key><dict><key>frame" + k +
               "</key><dict><key>x</key><integer>0</integer><key>y</key><integer>0</integer>"
               "<key>width</key><integer>8</integer><key>height</key><integer>8</integer>"
               "<key>originalWidth</key><integer>8</integer><key>originalHeight</key><integer>8</integer>"
               "<key>offsetX</key><real>0</real><key>offsetY</key><real>0</real></dict></dict>"
               "<key>metadata</key><dict><key>format</key><integer>0</integer>"
               "<key>textureFileName</key><string>ui/sheet" + k + ".png</string></dict></dict>";
    }
    return xml + "</array></dict></plist>";
}

struct LibraryRender : Headless {
    fs::path root;
    void SetUp() override {
        Headless::SetUp();
        root = fs::temp_directory_path() / ("xr-librender-" + std::to_string(::getpid()));
        fs::create_directories(root / "ui");
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(root.string()));
        KTLibrary::setGraphicsURLSource([] { return std::string("http://assets.test/graphics"); });
        KTLibraryCache::libraryCache()->reset();
    }
    void TearDown() override {
        KTLibraryCache::libraryCache()->reset();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTLibrary::setManifestLoader(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
        fs::remove_all(root);
        Headless::TearDown();
    }
    void writeBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::ofstream(root / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writePng(const std::string& rel, sg::Color4B c) {
        gfx::Image i;
        i.width = i.height = 8;
        for (int k = 0; k < 64; ++k) i.pixels.insert(i.pixels.end(), {c.r, c.g, c.b, c.a});
        writeBytes(rel, gfx::encodePng(i, true));
    }
};

}  // namespace

TEST_F(LibraryRender, SymbolsDrawAsTheLibrarySays) {
    writePng("ui/red.png", {255, 0, 0, 255});
    writePng("ui/grey.png", {100, 100, 100, 255});
    writePng("ui/green.png", {0, 255, 0, 255});
    const sg::Color4B sheetColours[3] = {{0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};
    for (int i = 0; i < 3; ++i) writePng("ui/sheet" + std::to_string(i) + ".png", sheetColours[i]);
    std::string m = manifestWithSheets(3);
    writeBytes("ui/sheets.plist", std::vector<uint8_t>(m.begin(), m.end()));
    std::string error;
    std::string xml = libgen::generate(R"(
manifest ui/sheets.plist
symbol screen clip export=1
  child pic photo
  child s0 frame0
  child s1 frame1
  child s2 frame2
  child tinted photo2
  child ok okButton
symbol photo bitmap src=red.png width=8 height=8
symbol photo2 bitmap src=grey.png width=8 height=8
symbol frame0 spritemap src=frame0 width=8 height=8
symbol frame1 spritemap src=frame1 width=8 height=8
symbol frame2 spritemap src=frame2 width=8 height=8
symbol okButton button
  child up okUp state=up
symbol okUp bitmap src=green.png width=8 height=8
timeline screen 1
  layer pic
    key 0 x=0 y=0
  layer s0
    key 0 x=10 y=0
  layer s1
    key 0 x=20 y=0
  layer s2
    key 0 x=30 y=0
  layer tinted
    key 0 x=40 y=0 redPct=0.5 blue=100
  layer ok
    key 0 x=50 y=0
)",
                                       &error);
    ASSERT_FALSE(xml.empty()) << error;
    std::ofstream(root / "ui/screen.xml") << xml;

    KTLibraryPtr library;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
        "ui/screen.xml", [&](const KTLibraryPtr& l) { library = l; });
    RunLoop::main().runUntilIdle();
    ASSERT_NE(library, nullptr);
    auto clip = KTMovieClip::movieWithLibraryAndLinkName(library, "screen");
    ASSERT_NE(clip, nullptr);
    RunLoop::main().runUntilIdle();  // images arrive
    EXPECT_NE(std::dynamic_pointer_cast<KTSprite>(clip->getChildByName("pic")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KTButton>(clip->getChildByName("ok")), nullptr);
    EXPECT_TRUE(clip->isChildComplete());
    scene->addChild(clip);
    auto img = frame();
    std::map<uint32_t, int> counts;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            ++counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
        }
    auto count = [&](int r, int g, int b) {
        int n = 0;
        for (auto& [k, v] : counts) {
            int kr = (k >> 16) & 255, kg = (k >> 8) & 255, kb = k & 255;
            if (std::abs(kr - r) <= 3 && std::abs(kg - g) <= 3 && std::abs(kb - b) <= 3) n += v;
        }
        return n;
    };
    EXPECT_EQ(count(255, 0, 0), 64) << "bitmap";
    for (const auto& c : sheetColours) EXPECT_EQ(count(c.r, c.g, c.b), 64) << "sheet frame";
    EXPECT_EQ(count(50, 100, 200), 64) << "colour keyframe: red halved, blue offset 100";
    EXPECT_EQ(count(0, 255, 0), 64) << "button up state";
}
