/*
 * Builds image bytes in memory and serves them to the loaders through a provider rooted in a
 * temporary folder. The byte builders are free functions returning vectors; a test hands such a
 * vector to write and requests the file through url. SetUp installs the recording GL before
 * creating the provider, and tests deliver pending loads by running loop until it is idle.
 * TearDown drains that loop first, then clears the shared caches and settings while the recorder
 * is still in place, so that one test's textures, provider or scale factor do not reach the next.
 */
#pragma once
// Files for the image tests: PNG and JPEG bytes, texture containers, a
// folder cache provider over a temporary folder, and the GL call recorder.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/image/KTPVRContainer.h"
#include "framework/display/image/KTSprite.h"
#include "framework/display/image/KTTextureLoader.h"
#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/render/KTClipRender.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"
#include "tests/support/ImageFiles.h"

namespace img {

inline gfx::Image rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    gfx::Image i;
    i.width = w;
    i.height = h;
    // Derived from the alpha value rather than passed in: 255 gives an opaque image, 254 one with
    // alpha.
    i.hasAlpha = a != 255;
    for (int k = 0; k < w * h; ++k) i.pixels.insert(i.pixels.end(), {r, g, b, a});
    return i;
}

inline std::vector<uint8_t> png(const gfx::Image& i, bool opaque = false) { return gfx::encodePng(i, opaque); }

// A grey PNG whose samples are the given values (as a paletted index image is written).
inline std::vector<uint8_t> greyPng(int w, int h, uint8_t value) {
    gfx::Image i;
    i.width = w;
    i.height = h;
    i.format = gfx::PixelFormat::A8;
    // The cast comes before the product, so the size is computed in size_t and not in int. A8
    // holds one byte per pixel, hence no factor of 4.
    i.pixels.assign(static_cast<size_t>(w) * h, value);
    return gfx::encodePng(i);
}

inline std::vector<uint8_t> jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // libjpeg's standard handler ends the process on a fatal error, which is why no call below is
    // followed by an error check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself and updates both
    // variables, so the free below belongs to this function.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Reads in_color_space to choose its defaults, so it has to follow the assignment above; the
    // quality call then adjusts the tables set here.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), {r, g, b});
    while (c.next_scanline < c.image_height) {
        // The same row serves for the whole height, since the picture has one colour. The library
        // advances next_scanline, which ends the loop.
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    // out and size are final only after jpeg_finish_compress has flushed the last bytes, so the
    // copy cannot move up.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// Writes the least significant byte first whatever the host's byte order: 52 becomes 52, 0, 0, 0.
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A version 3 container header: format as (low, high) words.
inline std::vector<uint8_t> pvr3(uint32_t fmtLow, uint32_t fmtHigh, int w, int h, const std::vector<uint8_t>& data,
                                 bool premultiplied = true) {
    std::vector<uint8_t> v;
    put32(v, 0x03525650u);
    put32(v, premultiplied ? 2 : 0);  // flags
    put32(v, fmtLow);
    put32(v, fmtHigh);
    put32(v, 0);
    put32(v, 0);
    // Height goes before width, the reverse of the parameter order. The thirteen words make a
    // 52-byte header, and data follows it directly.
    put32(v, static_cast<uint32_t>(h));
    put32(v, static_cast<uint32_t>(w));
    put32(v, 1);
    put32(v, 1);
    put32(v, 1);
    put32(v, 1);
    put32(v, 0);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// Packs up to four characters, the first in the lowest byte, and stops at the terminator: "rgba"
// gives 0x61626772. The inner cast to uint8_t keeps a character above 127 from sign-extending into
// the other bytes.
inline uint32_t chans(const char* s) {
    uint32_t n = 0;
    for (int i = 0; i < 4 && s[i]; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << (8 * i);
    return n;
}

// The legacy "PVR!" header.
inline std::vector<uint8_t> pvr2(uint32_t type, int w, int h, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v;
    // The header's own length: thirteen words of 4 bytes, counting this one and the two after the
    // zeros.
    put32(v, 52);
    put32(v, static_cast<uint32_t>(h));
    put32(v, static_cast<uint32_t>(w));
    put32(v, 0);
    put32(v, type);
    put32(v, static_cast<uint32_t>(data.size()));
    put32(v, 32);
    for (int i = 0; i < 4; ++i) put32(v, 0);
    put32(v, 0x21525650u);
    put32(v, 1);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

inline std::vector<uint8_t> ccz(const std::vector<uint8_t>& data) {
    // compressBound gives the worst-case size for the buffer. compress then replaces len with the
    // size really used, and the resize drops the rest.
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> z(len);
    compress(z.data(), &len, data.data(), static_cast<uLong>(data.size()));
    z.resize(len);
    std::vector<uint8_t> v = {'C', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
    uint32_t n = static_cast<uint32_t>(data.size());
    // The unpacked length is stored high byte first, unlike put32: 300 bytes give 0, 0, 1, 44.
    v.insert(v.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    v.insert(v.end(), z.begin(), z.end());
    return v;
}

using image_files::gzip;

// One PVRTC block: modulation word, colour word.
inline void block(std::vector<uint8_t>& v, uint32_t modulation, uint32_t colour) {
    put32(v, modulation);
    put32(v, colour);
}

// Opaque colours: A as RGB 554 (bit 15 set), B as RGB 555 (bit 31 set).
inline uint32_t opaqueColours(int ar, int ag, int ab4, int br, int bg, int bb, bool modeFlag = false) {
    // A's blue has four bits and is shifted by one, leaving bit 0 free for the mode flag. B moves
    // up by 16, so its 0x8000 lands on bit 31. Full red for A and full blue for B, (31, 0, 0, 0,
    // 0, 31), give 0x801FFC00.
    uint32_t a = 0x8000u | (ar << 10) | (ag << 5) | (ab4 << 1);
    uint32_t b = 0x8000u | (br << 10) | (bg << 5) | bb;
    return (b << 16) | a | (modeFlag ? 1u : 0u);
}

// A folder of files served by a folder cache provider, and the recorder.
struct Files : ::testing::Test {
    std::filesystem::path root;
    std::shared_ptr<KTFolderCacheProvider> provider;
    // Declared before use, so it outlives the scope object built from it.
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::unique_ptr<TestRunLoop> loop;

    void SetUp() override {
        loop = std::make_unique<TestRunLoop>();
        use = std::make_unique<gfx::ScopedGL>(rec);
        // State remembered from an earlier test would hide calls from the new recorder, so it is
        // dropped once that recorder is installed.
        sg::glstate::invalidateStateCache();
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's folder.
        root = std::filesystem::temp_directory_path() /
               ("xr-image-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
        provider = std::make_shared<KTFolderCacheProvider>(root.string());
        KTCacheFactory::setCacheProvider(provider);
        KTSpriteSheet::setGraphicsURL("http://assets.test/graphics");
        KTClipRender::install();
    }
    void TearDown() override {
        // Deliveries still queued run here, while the provider, caches and recorder they may use
        // exist.
        loop->runUntilIdle();
        KTCacheFactory::setCacheProvider(nullptr);
        KTSpriteSheet::setGraphicsURL("");
        KTSprite::overrideDataIPAddress("");
        sg::TextureCache::shared().removeAllTextures();
        sg::SpriteFrameCache::shared().removeSpriteFrames();
        sg::Texture2D::setDefaultPixelFormat(gfx::PixelFormat::RGBA8888);
        sg::Director::shared().setContentScaleFactor(1);
        std::filesystem::remove_all(root);
        // Comes after the caches are emptied, because releasing textures can still issue GL calls.
        use.reset();
        loop.reset();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories((root / name).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes can be read
        // back as soon as write returns.
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    }
    // Same base as the graphics URL set in SetUp, so a relative name resolved by the code compares
    // equal to url of that name.
    static std::string url(const std::string& name) { return "http://assets.test/graphics/" + name; }
};

}  // namespace img
