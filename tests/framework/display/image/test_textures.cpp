// Textures by URL through the cache provider, the texture container and its
// compressed formats, and refusal of malformed data.
#include "ImageFixture.h"
#include "tests/framework/display/render/RenderFixture.h"

// The allocator hooks come with a sanitizer's run-time library: a build
// without one has the header but not the function, and skips what needs it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XR_ALLOCATOR_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XR_ALLOCATOR_HOOKS 1
#endif
#endif

#if defined(XR_ALLOCATOR_HOOKS) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>

#include <atomic>
#else
#undef XR_ALLOCATOR_HOOKS
#endif

using namespace img;

namespace {

struct Loaded {
    sg::TexturePtr texture;
    bool fromCache = false;
    int calls = 0;
};

Loaded load(Files& f, const std::string& name, bool rounded = false) {
    auto result = std::make_shared<Loaded>();
    KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(
        name.empty() ? std::string() : Files::url(name), rounded,
        [result](const sg::TexturePtr& t, bool cached) {
            result->texture = t;
            result->fromCache = cached;
            ++result->calls;
        });
    f.loop->runUntilIdle();
    return *result;
}

}  // namespace

TEST_F(Files, TexturesLoadInTheFormTheirFileCalls) {
    std::vector<uint8_t> texels(4 * 4 * 4, 200);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        gfx::PixelFormat format;
    };
    const Case cases[] = {
        {"alpha.png", png(rgba(4, 4, 255, 0, 0, 128)), gfx::PixelFormat::RGBA8888},
        {"opaque.png", png(rgba(4, 4, 255, 0, 0, 255), true), gfx::PixelFormat::RGB565},
        {"photo.jpg", jpeg(8, 8, 10, 200, 30), gfx::PixelFormat::RGB565},
        {"mask.png.index", greyPng(4, 4, 77), gfx::PixelFormat::A8},
        {"sheet.pvr", pvr3(chans("rgba"), 0x08080808u, 4, 4, texels), gfx::PixelFormat::RGBA8888},
        {"sheet.pvr.ccz", ccz(pvr3(chans("rgb"), 0x00050605u, 4, 4, std::vector<uint8_t>(32, 7))),
         gfx::PixelFormat::RGB565},
        {"sheet.pvr.gz", gzip(pvr3(chans("rgba"), 0x08080808u, 4, 4, texels)), gfx::PixelFormat::RGBA8888},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        Loaded l = load(*this, c.name);
        ASSERT_NE(l.texture, nullptr);
        EXPECT_EQ(l.calls, 1);
        EXPECT_FALSE(l.fromCache);
        EXPECT_EQ(l.texture->pixelFormat(), c.format);
        EXPECT_EQ(sg::TextureCache::shared().textureForKey(url(c.name)), l.texture);
    }
    // The index image keeps its raw indices as the alpha channel.
    const auto* t = rec.texture(sg::TextureCache::shared().textureForKey(url("mask.png.index"))->name());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, static_cast<GLenum>(GL_ALPHA));
    // The default format is restored after an opaque image.
    EXPECT_EQ(sg::Texture2D::defaultPixelFormat(), gfx::PixelFormat::RGBA8888);
}

TEST_F(Files, CachedTexturesAndEmptyURLsAnswerAtOnceWithoutAFetch) {
    write("a.png", png(rgba(2, 2, 1, 2, 3, 255)));
    Loaded first = load(*this, "a.png");
    ASSERT_NE(first.texture, nullptr);
    int fetches = provider->fetchCount();
    Loaded again;
    KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock(url("a.png"), false,
                                                                  [&](const sg::TexturePtr& t, bool cached) {
                                                                      again.texture = t;
                                                                      again.fromCache = cached;
                                                                      ++again.calls;
                                                                  });
    EXPECT_EQ(again.calls, 1);  // synchronously
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.texture, first.texture);
    Loaded empty;
    KTTextureLoader::loadTextureWithURLRoundedWithCompletionBlock("", false, [&](const sg::TexturePtr& t, bool) {
        empty.texture = t;
        ++empty.calls;
    });
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.texture, nullptr);
    EXPECT_EQ(provider->fetchCount(), fetches);
}

TEST_F(Files, MalformedImagesAndContainersAreRefusedWithAReason) {
    auto goodPng = png(rgba(4, 4, 9, 9, 9, 128));
    std::vector<uint8_t> truncatedPng(goodPng.begin(), goodPng.begin() + goodPng.size() / 2);
    std::vector<uint8_t> etc = pvr3(6, 0, 4, 4, std::vector<uint8_t>(8, 0));  // ETC1
    auto badZip = ccz(pvr3(chans("rgba"), 0x08080808u, 4, 4, std::vector<uint8_t>(64, 1)));
    badZip[20] ^= 0xff;
    std::vector<uint8_t> encrypted = {'C', 'C', 'Z', 'p', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        {"noise.png", {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"half.png", truncatedPng, ""},
        {"etc.pvr", etc, "not supported"},
        {"short.pvr", pvr3(chans("rgba"), 0x08080808u, 64, 64, std::vector<uint8_t>(10, 0)), "truncated"},
        {"huge.pvr", pvr3(chans("rgba"), 0x08080808u, 100000, 4, {}), "out of range"},
        {"odd.pvr", pvr3(2, 0, 12, 8, std::vector<uint8_t>(512, 0)), "powers of two"},
        {"bad.pvr.ccz", badZip, "inflate"},
        {"secret.pvr.ccz", encrypted, "encrypted"},
        {"nothing.pvr", {'P', 'V', 'R'}, "not a PVR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto t = KTTextureLoader::texture2DFromImageData(c.bytes.data(), c.bytes.size(), url(c.name), false, &error);
        EXPECT_EQ(t, nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Through the loader the completion still comes, with no texture.
        write(c.name, c.bytes);
        Loaded l = load(*this, c.name);
        EXPECT_EQ(l.calls, 1);
        EXPECT_EQ(l.texture, nullptr);
    }
    Loaded missing = load(*this, "missing.png");
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.texture, nullptr);
}

TEST(RoundedImages, AreClippedToACircleOrCapsule) {
    auto bytes = png(rgba(20, 10, 255, 255, 255, 255));
    auto image = KTTextureLoader::processImage(bytes.data(), bytes.size(), "x.png", true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, gfx::PixelFormat::RGBA8888);
    EXPECT_EQ(image->at(0, 0)[3], 0);     // corner cut away
    EXPECT_EQ(image->at(19, 9)[3], 0);
    EXPECT_EQ(image->at(10, 5)[3], 255);  // middle kept
    EXPECT_EQ(image->at(1, 5)[3], 255);   // the capsule's round end reaches the side at mid-height
    EXPECT_EQ(image->at(10, 0)[3], 255);  // the straight edge is kept
}

TEST(Containers, UncompressedFormatsKeepTheirPixels) {
    std::vector<uint8_t> argb4444 = {0x21, 0x43};  // r 4, g 3, b 2, a 1
    std::vector<uint8_t> rgb565 = {0x1f, 0xf8};    // r 31, g 0, b 31
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        gfx::PixelFormat format;
        std::vector<uint8_t> first;
    };
    const Case cases[] = {
        {"v3 rgba8888", pvr3(chans("rgba"), 0x08080808u, 1, 1, {1, 2, 3, 4}), gfx::PixelFormat::RGBA8888, {1, 2, 3, 4}},
        {"v3 rgba4444", pvr3(chans("rgba"), 0x04040404u, 1, 1, argb4444), gfx::PixelFormat::RGBA8888,
         {4 * 17, 3 * 17, 2 * 17, 1 * 17}},
        {"v3 rgb565", pvr3(chans("rgb"), 0x00050605u, 1, 1, rgb565), gfx::PixelFormat::RGB565, {0x1f, 0xf8}},
        {"v3 a8", pvr3(chans("a"), 8, 1, 1, {99}), gfx::PixelFormat::A8, {99}},
        {"v2 rgba8888", pvr2(0x12, 1, 1, {5, 6, 7, 8}), gfx::PixelFormat::RGBA8888, {5, 6, 7, 8}},
        // Legacy type 0x16 is intensity (grey, opaque), 0x1B is alpha.
        {"v2 i8", pvr2(0x16, 1, 1, {42}), gfx::PixelFormat::RGBA8888, {42, 42, 42, 255}},
        {"v2 a8", pvr2(0x1B, 1, 1, {42}), gfx::PixelFormat::A8, {42}},
        {"v2 in gzip", gzip(pvr2(0x12, 1, 1, {3, 4, 5, 6})), gfx::PixelFormat::RGBA8888, {3, 4, 5, 6}},
        {"v2 in ccz", ccz(pvr2(0x12, 1, 1, {9, 9, 9, 9})), gfx::PixelFormat::RGBA8888, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto image = KTPVR::decode(c.file.data(), c.file.size(), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->format, c.format);
        std::vector<uint8_t> first(image->pixels.begin(), image->pixels.begin() + c.first.size());
        EXPECT_EQ(first, c.first);
    }
}

TEST(Containers, LegacyFlippedFilesAreTurnedRightWayUp) {
    // Two rows stored bottom first: the flag says so, and the top row read
    // is the one stored last.
    const std::vector<uint8_t> rows = {1, 1, 1, 1, 2, 2, 2, 2};
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t top;
    };
    for (const Case& c : {Case{"upright", 0x12, 1}, Case{"flipped", 0x10012, 2}}) {
        SCOPED_TRACE(c.name);
        auto file = pvr2(c.flags, 1, 2, rows);
        auto image = KTPVR::decode(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->at(0, 0)[0], c.top);
        EXPECT_EQ(image->at(0, 1)[0], 3 - c.top);
    }
}

TEST(Containers, GzipStreamsAreCappedAndChecked) {
    // Inflating past the cap is refused (shown with a small cap: the
    // decoder's own is kMaxInflated); so is a cut stream.
    constexpr size_t kCap = 100000;
    std::string error;
    for (size_t n : {kCap - 1, kCap + 1}) {
        auto packed = gzip(std::vector<uint8_t>(n, 0));
        auto out = KTPVR::inflateCCZ(packed.data(), packed.size(), &error, kCap);
        EXPECT_EQ(out.has_value(), n <= kCap) << n;
        if (out) EXPECT_EQ(out->size(), n);
    }
    EXPECT_NE(error.find("size limit"), std::string::npos) << error;
    auto cut = gzip(pvr2(0x12, 2, 2, std::vector<uint8_t>(16, 9)));
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(KTPVR::decode(cut.data(), cut.size(), &error));
    EXPECT_NE(error.find("does not inflate"), std::string::npos) << error;
}

#ifdef XR_ALLOCATOR_HOOKS
namespace {
// The hooks stay installed (the runtime cannot remove them) and note the
// largest single allocation while a test asks for it.
std::atomic<bool> noting{false};
std::atomic<size_t> largestAllocation{0};
void noteAllocation(const volatile void*, size_t size) {
    if (!noting.load(std::memory_order_relaxed)) return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void noteFree(const volatile void*) {}
}  // namespace
#endif

TEST(Containers, EnvelopeSizeBoundsTheOutputButIsNotAllocatedUpFront) {
    // An envelope stating 100 MB around a stream of a few bytes is refused,
    // having allocated about what the stream holds; an honest one reads.
    auto honest = ccz(pvr2(0x12, 1, 1, {1, 2, 3, 4}));
    auto lying = honest;
    lying[12] = 0x06, lying[13] = 0x00, lying[14] = 0x00, lying[15] = 0x00;
    std::string error;
    ASSERT_TRUE(KTPVR::inflateCCZ(honest.data(), honest.size(), &error));
#ifdef XR_ALLOCATOR_HOOKS
    static const int installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
    ASSERT_NE(installed, 0);
    largestAllocation = 0;
    noting = true;
#endif
    const bool read = KTPVR::inflateCCZ(lying.data(), lying.size(), &error).has_value();
#ifdef XR_ALLOCATOR_HOOKS
    noting = false;
#endif
    EXPECT_FALSE(read);
    EXPECT_NE(error.find("does not inflate"), std::string::npos) << error;
#ifdef XR_ALLOCATOR_HOOKS
    EXPECT_LT(largestAllocation, size_t(1) << 20);
#else
    GTEST_SKIP() << "the allocation bound needs a sanitizer's allocator hooks";
#endif
}

TEST(Containers, CallersPixelLimitRefusesLargerTextures) {
    // A plain texture and a PVRTC one wrapped in an envelope, 8 x 8 each.
    std::vector<uint8_t> pvrtc;
    for (int i = 0; i < 4; ++i) block(pvrtc, 0, opaqueColours(31, 0, 0, 0, 0, 31));
    const std::vector<uint8_t> files[] = {pvr3(chans("a"), 8, 8, 8, std::vector<uint8_t>(64, 5)),
                                          ccz(pvr3(2, 0, 8, 8, pvrtc))};
    for (const auto& file : files) {
        std::string error;
        auto image = KTPVR::decode(file.data(), file.size(), &error, {64});
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width * image->height, 64);
        EXPECT_FALSE(KTPVR::decode(file.data(), file.size(), &error, {63}));
        EXPECT_NE(error.find("too large (8x8)"), std::string::npos) << error;
    }
}

TEST(Containers, PVRTCFourBitBlocksDecode) {
    // 8 x 8 pixels: 2 x 2 blocks, all with A = red, B = blue.
    uint32_t colours = opaqueColours(31, 0, 0, 0, 0, 31);
    auto decodeAll = [&](uint32_t modulation, uint32_t extraColourBits) {
        std::vector<uint8_t> data;
        for (int i = 0; i < 4; ++i) block(data, modulation, colours | extraColourBits);
        return KTPVR::decodePVRTC(data.data(), data.size(), 8, 8, false);
    };
    auto allA = decodeAll(0x00000000u, 0);  // every pixel modulation 0: colour A
    ASSERT_EQ(allA.size(), 8u * 8 * 4);
    EXPECT_EQ(std::vector<uint8_t>(allA.begin(), allA.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    auto allB = decodeAll(0xffffffffu, 0);  // modulation 3: colour B
    EXPECT_EQ(std::vector<uint8_t>(allB.begin() + 36, allB.begin() + 40), (std::vector<uint8_t>{0, 0, 255, 255}));
    auto mixed = decodeAll(0x55555555u, 0);  // modulation 1: 3/8 of the way to B
    EXPECT_NEAR(mixed[0], 255 * 5 / 8, 2);
    EXPECT_NEAR(mixed[2], 255 * 3 / 8, 2);
    auto punched = decodeAll(0xaaaaaaaau, 1);  // punch-through mode, value 2: transparent
    EXPECT_EQ(punched[3], 0);
    EXPECT_NEAR(punched[0], 128, 2);

    // The container routes 4 bpp and 2 bpp data through the decoder.
    std::vector<uint8_t> data4;
    for (int i = 0; i < 4; ++i) block(data4, 0, colours);
    auto file4 = pvr3(2, 0, 8, 8, data4);
    auto image = KTPVR::decode(file4.data(), file4.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[0], 255);
    std::vector<uint8_t> data2;
    for (int i = 0; i < 4; ++i) block(data2, 0xffffffffu, colours);  // direct mode: every bit picks B
    auto file2 = pvr3(0, 0, 16, 8, data2);
    image = KTPVR::decode(file2.data(), file2.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(Containers, PVRTCTwoBitInterpolatedModeFillsTheSkippedPixels) {
    // Interpolated mode; stored values all 3 (B) except the flag bits: the
    // pixels between stored ones average their neighbours, so all stay B.
    uint32_t colours = opaqueColours(31, 0, 0, 0, 0, 31, true);
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i) block(data, 0xfffffffeu, colours);  // bit 0 clear: H and V average
    auto px = KTPVR::decodePVRTC(data.data(), data.size(), 16, 8, true);
    ASSERT_EQ(px.size(), 16u * 8 * 4);
    for (int i = 0; i < 16 * 8; ++i) {
        EXPECT_NEAR(px[4 * i + 2], 255, 40) << i;
        EXPECT_NEAR(px[4 * i + 0], 0, 40) << i;
    }
}

namespace {

// Three bands of 8 x 8 texels: opaque red, white at half alpha, white at
// no alpha, in the straight colour of a container whose premultiplied bit
// is clear; or the same colours premultiplied, with the bit set.
std::vector<uint8_t> edgeTexels(bool premultiplied) {
    const uint8_t half = premultiplied ? 128 : 255, none = premultiplied ? 0 : 255;
    std::vector<uint8_t> texels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x) {
            if (x < 8) texels.insert(texels.end(), {255, 0, 0, 255});
            else if (x < 16) texels.insert(texels.end(), {half, half, half, 128});
            else texels.insert(texels.end(), {none, none, none, 0});
        }
    }
    return texels;
}

struct ContainerColour : rt::Headless {};

}  // namespace

TEST_F(ContainerColour, SoftEdgesDrawAtTheirColourWhateverTheContainerSays) {
    for (bool premultiplied : {false, true}) {
        SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
        auto file = pvr3(chans("rgba"), 0x08080808u, 24, 8, edgeTexels(premultiplied), premultiplied);
        auto decoded = KTPVR::decode(file.data(), file.size());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->premultiplied, premultiplied);
        std::string error;
        auto texture = KTTextureLoader::texture2DFromImageData(file.data(), file.size(),
                                                               premultiplied ? "p.pvr" : "s.pvr", false, &error);
        ASSERT_NE(texture, nullptr) << error;
        scene->removeAllChildrenWithCleanup(true);
        scene->addChild(rt::spriteOf(texture, 10, 10));
        const gfx::Image img = frame();
        rt::expectColor(at(img, 14, 14), {255, 0, 0, 255});
        rt::expectColor(at(img, 22, 14), {128, 128, 128, 255});  // half of white over black
        rt::expectColor(at(img, 30, 14), {0, 0, 0, 255});        // nothing of a transparent pixel
    }
    // Legacy containers are premultiplied whatever they hold.
    auto legacy = pvr2(0x12, 1, 1, {255, 255, 255, 0});
    auto image = KTPVR::decode(legacy.data(), legacy.size());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->premultiplied);
}
