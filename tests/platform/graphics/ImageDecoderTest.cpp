/*
 * Checks decoding, header reading and PNG encoding against images built in memory, so the expected
 * bytes are known exactly, or within a small tolerance where JPEG or alpha rounding loses some.
 * writePng, writeJpeg, the GIF helpers and image_files::rgbaTiff make the files; decode passes
 * them to gfx::decodeImage with one of the output formats, and the tests compare pixels and flags.
 * Other tests cut files short or patch size fields in a header to see that they are refused with a
 * message. The last ones cover a caller's pixel limit and the way back through encodePng.
 */
#include "platform/graphics/ImageDecoder.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}
#if __has_include(<gif_lib.h>)
#include <gif_lib.h>
// Set only when giflib's header is found; without it the GIF tests and cases drop out and the rest
// still build.
#define HAVE_GIF 1
#endif

namespace {

using gfx::Image;
using gfx::ImageOutput;
using Bytes = std::vector<uint8_t>;

// Writes a PNG of any colour type from packed rows (the bytes PNG stores).
struct PngSpec {
    int width, height, bitDepth, colorType;
    // All rows must have the same byte length, because writePng finds the stride by dividing by
    // the height.
    Bytes rows; // packed rows, PNG's own layout
    std::vector<png_color> palette;
    // For a palette image this holds one alpha per entry, and entries past its end are opaque.
    Bytes trns;
    bool interlaced;

    PngSpec(int w, int h, int depth, int type, Bytes r, std::vector<png_color> pal = {}, Bytes t = {},
            bool interlace = false)
        : width(w), height(h), bitDepth(depth), colorType(type), rows(std::move(r)), palette(std::move(pal)),
          trns(std::move(t)), interlaced(interlace) {}
};

// libpng calls this several times for one file, so each piece is added to the end. The Bytes
// object is the one passed to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

Bytes writePng(const PngSpec& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here, so both structs are freed at this point
    // and the caller gets an empty buffer plus a recorded failure.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "fixture png failed";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes them out ahead
    // of the image data.
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    png_write_info(png, info);
    // The stride comes from the packed data, so depths below 8 bits work too: four 4-bit samples
    // in one row make 2 bytes. The height must not be 0.
    const size_t stride = s.rows.size() / static_cast<size_t>(s.height);
    std::vector<png_bytep> rows(static_cast<size_t>(s.height));
    for (int y = 0; y < s.height; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(&s.rows[static_cast<size_t>(y) * stride]);
    // Handing over the whole image at once lets libpng make the interlace passes itself, so
    // interlaced images need no extra code here.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(int w, int h, int components, const Bytes& pixels, int quality = 95) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one, growing it as needed, and sets mem and size
    // when compression finishes. It belongs to the caller, so the bytes are copied out and freed
    // below.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and would overwrite the quality, so this
    // call stands between the two.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[c.next_scanline * static_cast<size_t>(w * components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

std::optional<Image> decode(const Bytes& b, ImageOutput out, std::string* error = nullptr) {
    return gfx::decodeImage(b.data(), b.size(), out, error);
}

// 2x1 RGBA: an opaque orange pixel and a half-transparent one.
Bytes rgbaFixture() {
    return writePng({2, 1, 8, PNG_COLOR_TYPE_RGBA, {255, 128, 0, 255, 200, 100, 50, 128}});
}

TEST(ImageDecoder, PngRgbaInEachOutput) {
    Bytes png = rgbaFixture();
    auto info = gfx::readImageInfo(png.data(), png.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, gfx::ImageType::PNG);
    EXPECT_EQ(info->width, 2);
    EXPECT_TRUE(info->hasAlpha);

    auto straight = decode(png, ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(straight);
    EXPECT_TRUE(straight->hasAlpha);
    EXPECT_FALSE(straight->premultiplied);
    EXPECT_EQ(straight->pixels, (Bytes{255, 128, 0, 255, 200, 100, 50, 128}));

    auto pre = decode(png, ImageOutput::RGBA8888Premultiplied);
    ASSERT_TRUE(pre);
    EXPECT_TRUE(pre->premultiplied);
    // Each colour is scaled by 128/255: 200 becomes 100, 100 becomes 50 and 50 becomes 25. The
    // opaque pixel is unchanged.
    EXPECT_EQ(pre->pixels, (Bytes{255, 128, 0, 255, 100, 50, 25, 128}));

    auto rgb565 = decode(png, ImageOutput::RGB565);
    ASSERT_TRUE(rgb565);
    ASSERT_EQ(rgb565->format, gfx::PixelFormat::RGB565);
    ASSERT_EQ(rgb565->pixels.size(), 4u);
    uint16_t v[2];
    // The pixels are stored as bytes, so they are copied into 16-bit values instead of being read
    // through a cast pointer.
    std::memcpy(v, rgb565->pixels.data(), 4);
    EXPECT_EQ(v[0], (31 << 11) | (32 << 5) | 0);
    // 100 of 255 is 12 of 31, 50 of 255 is 12 of 63, and 25 of 255 is 3 of 31.
    EXPECT_EQ(v[1], (12 << 11) | (12 << 5) | 3); // premultiplied (100, 50, 25)

    auto a8 = decode(png, ImageOutput::A8Raw);
    ASSERT_TRUE(a8);
    EXPECT_EQ(a8->format, gfx::PixelFormat::A8);
    // From an RGBA file the raw output takes the alpha channel and drops the colours.
    EXPECT_EQ(a8->pixels, (Bytes{255, 128}));
}

TEST(ImageDecoder, OpaqueAndTransparencyChunkDecideHasAlpha) {
    Bytes rgb = writePng({1, 1, 8, PNG_COLOR_TYPE_RGB, {10, 20, 30}});
    auto a = decode(rgb, ImageOutput::RGBA8888Premultiplied);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->hasAlpha);
    EXPECT_EQ(a->pixels, (Bytes{10, 20, 30, 255}));

    // Palette with a transparency chunk: index 1 is transparent.
    PngSpec pal{3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {255, 0}};
    Bytes p = writePng(pal);
    auto info = gfx::readImageInfo(p.data(), p.size());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasAlpha);
    EXPECT_TRUE(info->palette);
    auto rgba = decode(p, ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(rgba);
    EXPECT_TRUE(rgba->hasAlpha);
    // Straight output keeps the colour under a fully transparent pixel: green stays 0, 255, 0 with
    // alpha 0.
    EXPECT_EQ(rgba->pixels, (Bytes{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255}));
}

TEST(ImageDecoder, A8RawKeepsStoredSamplesWithoutColourConversion) {
    struct Case {
        const char* name;
        PngSpec spec;
        Bytes expected;
    };
    // The expected bytes are the samples as stored, so 0x05, 0xF1 splits into 0, 5, 15, 1 and
    // palette entries stay as numbers. The interlaced case must come back in plain row order.
    std::vector<Case> cases = {
        {"grey 8", {4, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 7, 128, 255}}, {0, 7, 128, 255}},
        // 4-bit grey: two samples a byte, values stay unscaled
        {"grey 4", {4, 1, 4, PNG_COLOR_TYPE_GRAY, {0x05, 0xF1}}, {0, 5, 15, 1}},
        // palette indices, never looked up
        {"palette", {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, {{9, 9, 9}, {200, 200, 200}, {50, 60, 70}}},
         {2, 0, 1}},
        // grey with alpha: the grey channel
        {"grey+alpha", {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {40, 0, 90, 255}}, {40, 90}},
        // 16-bit grey: the high byte
        {"grey 16", {2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0xAB, 0xCD}}, {0x12, 0xAB}},
        {"grey 8 interlaced", {3, 3, 8, PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}, true},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes png = writePng(c.spec);
        std::string error;
        auto img = decode(png, ImageOutput::A8Raw, &error);
        ASSERT_TRUE(img) << error;
        EXPECT_EQ(img->format, gfx::PixelFormat::A8);
        EXPECT_EQ(img->pixels, c.expected);
    }
    // The same 4-bit grey image as colour is scaled to 8 bits.
    auto rgba = decode(writePng({2, 1, 4, PNG_COLOR_TYPE_GRAY, {0x5F}}), ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixels, (Bytes{0x55, 0x55, 0x55, 255, 255, 255, 255, 255}));
}

TEST(ImageDecoder, JpegColourAndGrey) {
    Bytes red(16 * 16 * 3);
    // A flat colour leaves no edges to blur, so the centre pixel stays within a few steps of the
    // original despite lossy compression.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 250, red[i + 1] = 10, red[i + 2] = 20;
    Bytes jpg = writeJpeg(16, 16, 3, red);
    auto info = gfx::readImageInfo(jpg.data(), jpg.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, gfx::ImageType::JPEG);
    EXPECT_FALSE(info->hasAlpha);
    for (ImageOutput out : {ImageOutput::RGBA8888Premultiplied, ImageOutput::RGBA8888Straight}) {
        auto img = decode(jpg, out);
        ASSERT_TRUE(img);
        EXPECT_FALSE(img->hasAlpha);
        EXPECT_EQ(img->width, 16);
        const uint8_t* p = img->at(8, 8);
        EXPECT_NEAR(p[0], 250, 6);
        EXPECT_NEAR(p[1], 10, 6);
        EXPECT_NEAR(p[2], 20, 6);
        EXPECT_EQ(p[3], 255);
    }
    auto r565 = decode(jpg, ImageOutput::RGB565);
    ASSERT_TRUE(r565);
    EXPECT_EQ(r565->pixels.size(), 16u * 16u * 2u);

    Bytes grey(8 * 8, 77);
    Bytes gjpg = writeJpeg(8, 8, 1, grey);
    auto a8 = decode(gjpg, ImageOutput::A8Raw);
    ASSERT_TRUE(a8);
    EXPECT_EQ(a8->format, gfx::PixelFormat::A8);
    // Index 27 is column 3 of row 3 in the 8 x 8 image. A grey JPEG gives its grey value as the
    // raw sample.
    EXPECT_NEAR(a8->pixels[27], 77, 2);
}

#ifdef HAVE_GIF
// UserData is the Bytes pointer given to EGifOpen. The full count is returned because giflib takes
// a short one as a failed write.
int appendGif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

TEST(ImageDecoder, GifFirstFrameWithTransparentIndex) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &err);
    ASSERT_NE(gif, nullptr);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Transparency needs the 89a version of the format, and the version must be chosen before the
    // screen description writes the header.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 2, 2, 2, 0, map), GIF_OK);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 0;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    // A graphics control block applies to the image that follows it, so it has to be written
    // before the image description.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    // No local colour map is given, so the frame uses the global one from the screen description.
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 2, false, nullptr), GIF_OK);
    GifPixelType row0[2] = {1, 0}, row1[2] = {2, 3};
    EGifPutLine(gif, row0, 2);
    EGifPutLine(gif, row1, 2);
    // Closing writes the trailer and frees gif, so out is complete only after this; the map is the
    // test's own and is freed separately.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);

    auto img = decode(out, ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->hasAlpha);
    // The second pixel has index 0, the transparent one, and comes out as four zeros.
    EXPECT_EQ(img->pixels, (Bytes{255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255}));
    auto idx = decode(out, ImageOutput::A8Raw);
    ASSERT_TRUE(idx);
    // Raw output gives the colour indices themselves, transparent or not.
    EXPECT_EQ(idx->pixels, (Bytes{1, 0, 2, 3}));
}
#endif

TEST(ImageDecoder, TiffWithUnassociatedAlpha) {
    Bytes tif = image_files::rgbaTiff(2, 1, {255, 128, 0, 255, 200, 100, 50, 128});
    auto info = gfx::readImageInfo(tif.data(), tif.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, gfx::ImageType::TIFF);
    EXPECT_EQ(info->width, 2);
    EXPECT_TRUE(info->hasAlpha);
    auto pre = decode(tif, ImageOutput::RGBA8888Premultiplied);
    ASSERT_TRUE(pre);
    EXPECT_TRUE(pre->premultiplied);
    EXPECT_EQ(pre->pixels, (Bytes{255, 128, 0, 255, 100, 50, 25, 128}));
    auto straight = decode(tif, ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->pixels[0], 255);
    // Colour 200 at alpha 128 is held as 100, and 100 * 255 / 128 is about 199, so the exact value
    // can't be expected.
    EXPECT_NEAR(straight->pixels[4], 200, 2);   // back from premultiplied
    EXPECT_EQ(straight->pixels[7], 128);
}

TEST(ImageDecoder, BadDataGivesAnErrorNotACrash) {
    Bytes png = rgbaFixture();
    Bytes jpg = writeJpeg(8, 8, 1, Bytes(64, 1));
    // A PNG header claiming 100000 x 1 pixels.
    Bytes huge = writePng({1, 1, 8, PNG_COLOR_TYPE_GRAY, {0}});
    // The signature, chunk length and chunk type take 16 bytes, so the width starts at 16, high
    // byte first: 0x000186A0 is 100000.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    Bytes tifOk = image_files::rgbaTiff(4, 4, Bytes(64, 9));
    // A TIFF header claiming 100000 x 4 pixels.
    Bytes tifHuge = tifOk;
    // 8 header bytes, 2 for the entry count and 8 for the first entry's tag, type and count lead
    // to its value, stored low byte first: A0 86 01 is 100000.
    tifHuge[8 + 2 + 8] = 0xA0, tifHuge[8 + 2 + 9] = 0x86, tifHuge[8 + 2 + 10] = 0x01;

    struct Case {
        const char* name;
        Bytes data;
    };
    // Entries 3 and 4 are used again by index at the end of the test, so new cases belong after
    // them.
    std::vector<Case> cases = {
        {"empty", {}},
        {"garbage", {'h', 'e', 'l', 'l', 'o', 0, 1, 2, 3, 4}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png cut in the data", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) - 20)},
        {"png too large", huge},
        {"jpeg header only", Bytes(jpg.begin(), jpg.begin() + 4)},
        {"gif signature only", {'G', 'I', 'F', '8', '9', 'a'}},
        {"tiff header only", Bytes(tifOk.begin(), tifOk.begin() + 8)},
        {"tiff cut in the data", Bytes(tifOk.begin(), tifOk.end() - 10)},
        {"tiff too large", tifHuge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(decode(c.data, ImageOutput::RGBA8888Premultiplied, &error));
        EXPECT_FALSE(error.empty());
    }
    // The header alone is read, so a cut body still gives its facts.
    EXPECT_TRUE(gfx::readImageInfo(cases[3].data.data(), cases[3].data.size()));
    // A size that is too large is already refused when only the header is read.
    EXPECT_FALSE(gfx::readImageInfo(cases[4].data.data(), cases[4].data.size()));
}

// A GIF whose canvas is w x h with a single 1 x 1 frame at its corner: a few
// bytes that declare as many pixels as they like.
Bytes tinyFrameGif(uint16_t w, uint16_t h) {
    // Sizes are stored low byte first. These 19 bytes and the 16 of the frame make 35, however
    // large the canvas claims to be.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0,
               0, 0, 0, 255, 255, 255};
    const Bytes frame = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

TEST(ImageDecoder, CallersLimitRefusesLargerImagesOfEveryKind) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"png", writePng({16, 4, 8, PNG_COLOR_TYPE_GRAY, Bytes(64, 7)})},
        {"jpeg", writeJpeg(4, 16, 1, Bytes(64, 7))},
        {"tiff", image_files::rgbaTiff(8, 8, Bytes(256, 9))},
#ifdef HAVE_GIF
        {"gif canvas", tinyFrameGif(8, 8)},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every image has 64 pixels in a different shape, so the limit must count pixels and not
        // sides or bytes. It is inclusive: 64 passes and 63 refuses.
        const gfx::ImageLimits exact{64}, below{63};
        EXPECT_TRUE(gfx::readImageInfo(c.data.data(), c.data.size(), nullptr, exact));
        for (ImageOutput out : {ImageOutput::RGBA8888Straight, ImageOutput::A8Raw}) {
            auto image = gfx::decodeImage(c.data.data(), c.data.size(), out, nullptr, exact);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width * image->height, 64);
            std::string error;
            EXPECT_FALSE(gfx::decodeImage(c.data.data(), c.data.size(), out, &error, below));
            EXPECT_NE(error.find("large"), std::string::npos) << error;
        }
        EXPECT_FALSE(gfx::readImageInfo(c.data.data(), c.data.size(), nullptr, below));
    }
#ifdef HAVE_GIF
    // The GIF a fuzzer stopped on: 4000 x 3800 declared in 35 bytes. The
    // default takes it (a blank canvas); a caller's limit refuses it unread.
    const Bytes big = tinyFrameGif(4000, 3800);
    auto canvas = gfx::decodeImage(big.data(), big.size(), ImageOutput::A8Raw);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->width, 4000);
    EXPECT_EQ(canvas->height, 3800);
    // 1 << 20 is 1,048,576 pixels, far below the 15,200,000 this canvas declares.
    EXPECT_FALSE(gfx::decodeImage(big.data(), big.size(), ImageOutput::A8Raw, nullptr, {1u << 20}));
#endif
    // A limit above the default does not raise it: 5000 x 5000 stays refused.
    Bytes png = writePng({1, 1, 8, PNG_COLOR_TYPE_GRAY, {0}});
    // Bytes 18 and 19 are the low half of the width, 22 and 23 that of the height; 0x1388 is 5000.
    png[18] = 0x13, png[19] = 0x88, png[22] = 0x13, png[23] = 0x88;
    // The checksum has to match the patched fields, or the header could be refused for that
    // instead of its size. Bytes 12 to 28 are the 4 of the chunk type and the 13 of its fields.
    uint32_t crc = ~0u; // over the header chunk's type and fields
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // PNG stores the checksum high byte first, right after the chunk's fields.
    png[29] = uint8_t(crc >> 24), png[30] = uint8_t(crc >> 16), png[31] = uint8_t(crc >> 8), png[32] = uint8_t(crc);
    std::string error;
    // The largest possible limit is passed, so a refusal can only come from the built-in one.
    EXPECT_FALSE(gfx::readImageInfo(png.data(), png.size(), &error, {UINT64_MAX}));
    EXPECT_NE(error.find("too large (5000x5000)"), std::string::npos) << error;
}

TEST(ImageDecoder, EncodedPngReadsBackInEachFormat) {
    Image a8;
    a8.width = 3;
    a8.height = 2;
    a8.format = gfx::PixelFormat::A8;
    a8.pixels = {0, 1, 2, 250, 251, 252};
    Bytes png = gfx::encodePng(a8);
    auto back = decode(png, ImageOutput::A8Raw);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, a8.pixels);

    Image pre;
    pre.width = 1;
    pre.height = 1;
    pre.premultiplied = true;
    // PNG stores straight alpha, so encoding has to divide the colours back: 100 * 255 / 128 gives
    // 199 and 50 gives 100.
    pre.pixels = {100, 50, 0, 128};
    auto straight = decode(gfx::encodePng(pre), ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->pixels, (Bytes{199, 100, 0, 128}));
    // Passing true drops the alpha channel from the file, so the decoded image reports none.
    auto opaque = decode(gfx::encodePng(pre, true), ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasAlpha);

    Image r565;
    r565.width = 1;
    r565.height = 1;
    r565.format = gfx::PixelFormat::RGB565;
    // Full red and blue with no green must widen to exactly 255, 0, 255, not stop at 248 as a
    // plain shift would.
    uint16_t v = (31 << 11) | (0 << 5) | 31;
    r565.pixels.resize(2);
    std::memcpy(r565.pixels.data(), &v, 2);
    auto magenta = decode(gfx::encodePng(r565), ImageOutput::RGBA8888Straight);
    ASSERT_TRUE(magenta);
    EXPECT_EQ(magenta->pixels, (Bytes{255, 0, 255, 255}));

    std::string error;
    // An image without pixels can't be encoded: the result is empty and the reason goes to error.
    EXPECT_TRUE(gfx::encodePng(Image{}, false, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(gfx::writePngFile("/nonexistent-dir/x.png", a8, false, &error));
}

} // namespace
