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

// Builds a manifest of n atlases, each with one 8 x 8 frame at its origin. Frame and texture share
// a number, so frame2 can only come from ui/sheet2.png, and a mix-up between sheets shows as a
// wrong colour.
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

// Adds a scratch folder that the cache provider reads from. A test writes its images and manifest
// there first, then buildScreen generates the library, loads it and returns the clip, ready to be
// added to the scene.
struct LibraryRender : Headless {
    fs::path root;
    void SetUp() override {
        Headless::SetUp();
        // The process id keeps test processes running at the same time out of each other's files.
        root = fs::temp_directory_path() / ("xr-librender-" + std::to_string(::getpid()));
        fs::create_directories(root / "ui");
        KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(root.string()));
        KTLibrary::setGraphicsURLSource([] { return std::string("http://assets.test/graphics"); });
        // The library cache is shared by the process, so a library loaded earlier under the same
        // name must not be found instead of the new file.
        KTLibraryCache::libraryCache()->reset();
    }
    void TearDown() override {
        // The library state is undone before the base class runs, because the base destroys the GL
        // context that loaded textures belong to.
        KTLibraryCache::libraryCache()->reset();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTLibrary::setManifestLoader(nullptr);
        KTCacheFactory::setCacheProvider(nullptr);
        fs::remove_all(root);
        Headless::TearDown();
    }
    void writeBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
        // The path is relative to root and its folder must exist; SetUp creates only ui. The
        // stream is a temporary, so the file is closed and complete when the statement ends.
        std::ofstream(root / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Writes the library of a description as ui/<file>, loads it through the
    // cache and builds the symbol "screen" once its images have arrived.
    std::shared_ptr<KTMovieClip> buildScreen(std::string_view description, const std::string& file) {
        std::string error;
        std::string xml = libgen::generate(description, &error);
        // Empty output means the description was rejected. The generator's message is recorded as
        // a failure and null is returned, which callers must check before using the clip.
        if (xml.empty()) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        std::ofstream(root / "ui" / file) << xml;
        KTLibraryPtr library;
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
            "ui/" + file, [&](const KTLibraryPtr& l) { library = l; });
        // The completion may come through the run loop, so the loop is drained before library is
        // read. If no library arrives the pointer is still null and the build stops there.
        RunLoop::main().runUntilIdle();
        if (!library) return nullptr;
        auto clip = KTMovieClip::movieWithLibraryAndLinkName(library, "screen");
        RunLoop::main().runUntilIdle();  // images arrive
        return clip;
    }
    void writePng(const std::string& rel, sg::Color4B c) {
        gfx::Image i;
        i.width = i.height = 8;
        // The 64 pixels are the full 8 x 8 image, and that is also the count expected for each
        // symbol drawn unscaled.
        for (int k = 0; k < 64; ++k) i.pixels.insert(i.pixels.end(), {c.r, c.g, c.b, c.a});
        writeBytes(rel, gfx::encodePng(i, true));
    }
};

}  // namespace

TEST_F(LibraryRender, SymbolsDrawAsTheLibrarySays) {
    writePng("ui/red.png", {255, 0, 0, 255});
    writePng("ui/grey.png", {100, 100, 100, 255});
    writePng("ui/green.png", {0, 255, 0, 255});
    // Blue, yellow and cyan differ from each other and from the bitmap, button and tinted colours,
    // so each count below belongs to one symbol.
    const sg::Color4B sheetColours[3] = {{0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};
    for (int i = 0; i < 3; ++i) writePng("ui/sheet" + std::to_string(i) + ".png", sheetColours[i]);
    std::string m = manifestWithSheets(3);
    writeBytes("ui/sheets.plist", std::vector<uint8_t>(m.begin(), m.end()));
    // The children sit 10 pixels apart and are 8 wide, so none overlaps another, and the last ends
    // at x 58, inside the 64-pixel frame.
    auto clip = buildScreen(R"(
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
)", "screen.xml");
    ASSERT_NE(clip, nullptr);
    // A child that is missing gives a null cast as well, so these lines check both the name and
    // the type built for the symbol.
    EXPECT_NE(std::dynamic_pointer_cast<KTSprite>(clip->getChildByName("pic")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KTButton>(clip->getChildByName("ok")), nullptr);
    EXPECT_TRUE(clip->isChildComplete());
    scene->addChild(clip);
    auto img = frame();
    // Pixels are tallied by colour and not looked up by place, so the test does not depend on
    // where the layout puts each symbol vertically. The key packs red, green and blue into 24 bits
    // and leaves alpha out.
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
            // Rounding in the shaders may shift a channel slightly, so tallies of colours within 3
            // on each channel are added together.
            if (std::abs(kr - r) <= 3 && std::abs(kg - g) <= 3 && std::abs(kb - b) <= 3) n += v;
        }
        return n;
    };
    EXPECT_EQ(count(255, 0, 0), 64) << "bitmap";
    for (const auto& c : sheetColours) EXPECT_EQ(count(c.r, c.g, c.b), 64) << "sheet frame";
    // The source grey is 100 in each channel: red 100 x 0.5 = 50, green stays 100, blue 100 + 100
    // = 200.
    EXPECT_EQ(count(50, 100, 200), 64) << "colour keyframe: red halved, blue offset 100";
    EXPECT_EQ(count(0, 255, 0), 64) << "button up state";
}

TEST_F(LibraryRender, MaskPartsKeepTheirPictureAndLateClipsJoinTheMask) {
    writePng("ui/red.png", {255, 0, 0, 255});
    writePng("ui/white.png", {255, 255, 255, 255});
    // A 32 x 32 red content shown through a mask of two 8 x 8 parts, 16
    // apart; the first part is keyed to alpha 0 on a later, untweened frame.
    auto clip = buildScreen(R"(
symbol screen clip export=1
  child content contentSym maskedBy=shape
  child shape shapeSym mask z=1
symbol contentSym clip
  child pic red
symbol shapeSym clip
  child part partSym
  child second partSym
symbol partSym clip
  child pic white
symbol red bitmap src=red.png width=8 height=8
symbol white bitmap src=white.png width=8 height=8
timeline screen 1
  layer content
    key 0 x=0 y=0
  layer shape
    key 0 x=0 y=0
timeline contentSym 1
  layer pic
    key 0 x=0 y=0 scaleX=4 scaleY=4
timeline shapeSym 3
  layer part
    key 0 x=0 y=0
    key 2 x=0 y=0 alphaPct=0
  layer second
    key 0 x=24 y=0
)", "masked.xml");
    ASSERT_NE(clip, nullptr);
    auto shape = std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByName("shape"));
    // A missing shape also leaves part null, so the one assertion below guards both before either
    // is dereferenced.
    auto part = std::dynamic_pointer_cast<KTMovieClip>(shape ? shape->getChildByName("part") : nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(shape->isMask());
    EXPECT_TRUE(part->isMask());  // a mask part holds the mask's KTMask
    EXPECT_EQ(part->mask(), shape->mask());
    auto content = std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByName("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->masked());
    scene->addChild(clip);

    // Pixels showing the red content (edges drawn at half a pixel count too)
    // and pixels of the mask's own white picture.
    auto count = [](const gfx::Image& img, bool white) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.at(x, y);
                // The low red limit lets in edge pixels blended with the black background, while
                // white is kept out by its green and blue.
                bool red = p[0] >= 0x40 && p[1] < 8 && p[2] < 8;
                bool light = p[0] > 200 && p[1] > 200 && p[2] > 200;
                n += white ? light : red;
            }
        return n;
    };
    // The first frame lets the mask register for prerendering. The scene prerenders before it
    // visits its children, so the mask's contents are ready only in the second.
    frame();
    auto img = frame();
    const int shown = count(img, false);
    // Two full parts would show 2 x 64 = 128 pixels; the bound of 98 lets each lose one row and
    // one column at its edges.
    EXPECT_GE(shown, 2 * 7 * 7) << "two parts show the content";
    EXPECT_EQ(count(img, true), 0) << "the mask's own picture is never drawn";

    shape->gotoAndStop(Value(2));  // the part's alpha-0 key: a mask part takes only the geometry
    // On an ordinary clip this key would bring the opacity to 0; staying at 255 shows that the
    // mask part ignored it.
    EXPECT_EQ(part->opacity(), 255);
    part->setVisible(false);  // nor does it obey its own visibility
    img = frame();
    EXPECT_EQ(count(img, false), shown) << "the part keyed to alpha 0 still masks";

    // A clip added to the mask afterwards becomes part of it, sprites and all.
    auto late = std::make_shared<KTMovieClip>();
    late->addChildWithNameZ(rt::spriteOf(rt::solid(8, 8, {255, 255, 255, 255}), 0, 0), "pic", 0);
    // Twelve pixels to the right puts the late clip at x 12 to 20, between the parts at 0 to 8 and
    // 24 to 32, so what it reveals is not already counted in shown.
    late->setPosition(part->position() + sg::Point(12, 0));
    shape->addChildWithNameZ(late, "late", 5);
    EXPECT_EQ(late->mask(), shape->mask());
    img = frame();
    EXPECT_EQ(count(img, true), 0) << "late content drawn unmasked";
    // It shows the content where it lies inside the mask's box (the box is
    // fixed when the mask is made).
    EXPECT_GE(count(img, false), shown + 4 * 7) << "the late clip shows the content too";
}
