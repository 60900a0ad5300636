#pragma once
// Decoded images and frames read back from GL, and PNG writing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

enum class PixelFormat {
    RGBA8888, // 4 bytes a pixel: r, g, b, a
    RGB565,   // 2 bytes a pixel, native-endian 16-bit words (r in the top 5 bits), as GL_UNSIGNED_SHORT_5_6_5 takes them
    A8,       // 1 byte a pixel
};

size_t bytesPerPixel(PixelFormat format);

// Tightly packed pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::RGBA8888;
    bool premultiplied = false; // RGBA8888 only: colour already multiplied by alpha
    bool hasAlpha = false;      // the source had an alpha channel or transparency
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    size_t bytesPerRow() const { return static_cast<size_t>(width) * bytesPerPixel(format); }
    // The first byte of pixel (x, y); no bounds check.
    const uint8_t* at(int x, int y) const { return pixels.data() + static_cast<size_t>(y) * bytesPerRow() + static_cast<size_t>(x) * bytesPerPixel(format); }
    uint8_t* at(int x, int y) { return pixels.data() + static_cast<size_t>(y) * bytesPerRow() + static_cast<size_t>(x) * bytesPerPixel(format); }
};

// Premultiplies / un-premultiplies an RGBA8888 image in place (no-op for other formats
// or when already in the asked form).
void premultiply(Image& image);
void unpremultiply(Image& image);

// Encodes as PNG: RGBA8888 as RGBA (un-premultiplied first when premultiplied),
// or as RGB when `opaque`; RGB565 as RGB; A8 as 8-bit grey. Empty on failure.
std::vector<uint8_t> encodePng(const Image& image, bool opaque = false, std::string* error = nullptr);
bool writePngFile(const std::string& path, const Image& image, bool opaque = false, std::string* error = nullptr);

// Reads back the framebuffer bound now through gfx::gl(), as RGBA8888 top row
// first (GL's rows are bottom-up: they are flipped). (x, y) is GL's lower-left origin.
Image readFramebuffer(int x, int y, int width, int height);

} // namespace gfx
