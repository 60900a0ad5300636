/*
 * Converts images between premultiplied and straight alpha, encodes them as PNG through libpng,
 * and reads the framebuffer into an image. Encoding first turns the pixels into rows PNG can
 * store, then feeds them to libpng, whose output callback appends to a byte vector. A libpng error
 * jumps back into encodePng(), which returns an empty vector; writePngFile() takes that as
 * failure. Framebuffer rows are flipped to run top first, the order in which the encoder writes
 * them.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/GL.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace gfx {

size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::RGBA8888: return 4;
    case PixelFormat::RGB565: return 2;
    case PixelFormat::A8: return 1;
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new format is left out.
    return 4;
}

// Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. The flag makes a
// second call do nothing, so colours are not darkened twice.
void premultiply(Image& image) {
    if (image.format != PixelFormat::RGBA8888 || image.premultiplied) return;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            image.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
    }
    image.premultiplied = true;
}

// Rounding loses detail: 100 at alpha 128 comes back as (25500 + 64) / 128 = 199, not the 200 it
// may have started as.
void unpremultiply(Image& image) {
    if (image.format != PixelFormat::RGBA8888 || !image.premultiplied) return;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            // Alpha 0 has no colour to recover and would divide by zero, so it gives black. A
            // colour above its alpha overshoots, as 200 at alpha 100 gives 510, hence the clamp.
            unsigned v = a ? (image.pixels[i + c] * 255u + a / 2) / a : 0;
            image.pixels[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    image.premultiplied = false;
}

namespace {

// Serves as both the error and the output pointer for libpng. The fixed array lets pngError() keep
// its message without allocating before it jumps.
struct PngSink {
    std::vector<uint8_t>* out;
    char message[256];
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

// Nothing to flush in memory, but it must be passed: without it libpng would fall back to a flush
// that treats the sink as a FILE.
void pngFlush(png_structp) {}

// libpng requires that this does not return, so it jumps to the setjmp in encodePng().
void pngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Rows in the form PNG stores: RGBA, RGB or grey, 8 bits a sample.
std::vector<uint8_t> pngRows(const Image& image, bool opaque, int& colorType, size_t& channels) {
    // Relies on encodePng() having checked the sizes. Casting before multiplying keeps the product
    // out of int range limits.
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> out;
    switch (image.format) {
    case PixelFormat::A8:
        colorType = PNG_COLOR_TYPE_GRAY;
        channels = 1;
        out.assign(image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(n));
        break;
    case PixelFormat::RGB565:
        colorType = PNG_COLOR_TYPE_RGB;
        channels = 3;
        out.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            // memcpy because the bytes may not be aligned for a 16-bit read.
            uint16_t v;
            std::memcpy(&v, &image.pixels[i * 2], 2);
            unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Repeating the top bits in the low ones spreads the range fully: 31 becomes 248 | 7 =
            // 255 and 16 becomes 128 | 4 = 132.
            out[i * 3] = static_cast<uint8_t>((r << 3) | (r >> 2));
            out[i * 3 + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
            out[i * 3 + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        }
        break;
    case PixelFormat::RGBA8888: {
        Image straight;
        const Image* src = &image;
        // PNG stores straight alpha, and the input is const, so a copy is converted. Opaque output
        // drops alpha and keeps the colours as stored.
        if (image.premultiplied && !opaque) {
            straight = image;
            unpremultiply(straight);
            src = &straight;
        }
        if (opaque) {
            colorType = PNG_COLOR_TYPE_RGB;
            channels = 3;
            out.resize(n * 3);
            for (size_t i = 0; i < n; ++i) std::memcpy(&out[i * 3], &src->pixels[i * 4], 3);
        } else {
            colorType = PNG_COLOR_TYPE_RGBA;
            channels = 4;
            out.assign(src->pixels.begin(), src->pixels.begin() + static_cast<std::ptrdiff_t>(n * 4));
        }
        break;
    }
    }
    return out;
}

} // namespace

std::vector<uint8_t> encodePng(const Image& image, bool opaque, std::string* error) {
    std::vector<uint8_t> out;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < image.bytesPerRow() * static_cast<size_t>(image.height)) {
        if (error) *error = "png: empty or short image";
        return out;
    }
    int colorType = 0;
    size_t channels = 0;
    // Built before setjmp, since longjmp runs no destructors for objects created after it.
    std::vector<uint8_t> rows = pngRows(image, opaque, colorType, channels);

    PngSink sink{&out, {0}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "png: out of memory";
        return {};
    }
    // Returns 0 at first and 1 when pngError() jumps here; out may then hold part of a file, so it
    // is cleared.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        if (error) *error = std::string("png: ") + sink.message;
        return out;
    }
    png_set_write_fn(png, &sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(image.width) * channels;
    for (int y = 0; y < image.height; ++y) png_write_row(png, rows.data() + static_cast<size_t>(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writePngFile(const std::string& path, const Image& image, bool opaque, std::string* error) {
    // Encoding comes before opening, so a failed encode leaves an existing file untouched.
    std::vector<uint8_t> bytes = encodePng(image, opaque, error);
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot open " + path + " for writing";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may fail to reach the disk only at close, so its result counts too; it comes
    // first so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

Image readFramebuffer(int x, int y, int width, int height) {
    Image image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.format = PixelFormat::RGBA8888;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    GLint alignment = 4;
    gl().GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Rows must be unpadded to fit the buffer: at alignment 8, a width of 3 would take 16 bytes a
    // row instead of 12.
    gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    gl().PixelStorei(GL_PACK_ALIGNMENT, alignment > 0 ? alignment : 4);
    const size_t row = image.bytesPerRow();
    std::vector<uint8_t> tmp(row);
    // GL returns the bottom row first. With height 5, rows 0 and 4 then 1 and 3 swap, and row 2
    // stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = image.pixels.data() + static_cast<size_t>(top) * row;
        uint8_t* b = image.pixels.data() + static_cast<size_t>(bottom) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return image;
}

} // namespace gfx
