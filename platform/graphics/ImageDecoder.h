#pragma once
// Image decoding from bytes: PNG (libpng), JPEG (libjpeg-turbo), GIF (first
// frame, giflib) and TIFF (first image, libtiff). Bad data gives an error
// text and no image, never a crash.

#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace gfx {

enum class ImageType { Unknown, PNG, JPEG, GIF, TIFF };

enum class ImageOutput {
    RGBA8888Premultiplied, // 2D drawing
    RGBA8888Straight,      // 3D models, unchanged colour
    RGB565,                // opaque images; alpha is dropped
    // The raw single channel with no colour conversion: a grey PNG's grey
    // samples, a palette PNG's indices (never looked up in the palette),
    // kept as they are stored (low bit depths unscaled, 16 bits cut to the
    // high byte). Other images give their alpha channel (255 where opaque).
    A8Raw,
};

struct ImageInfo {
    ImageType type = ImageType::Unknown;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;   // an alpha channel or a transparency chunk / key
    bool greyscale = false;  // a grey (or grey+alpha) PNG, or a one-channel JPEG
    bool palette = false;    // a palette PNG or a GIF
};

// The type from the first bytes (signature), Unknown when none matches.
ImageType sniffImageType(const uint8_t* data, size_t size);

// Images larger than this on either side, or with more pixels than
// kMaxImagePixels (a 4096 x 4096 texture), are refused.
constexpr int kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 4096ull * 4096ull;

// A caller may allow fewer pixels than the default (never more): an image,
// a GIF's canvas or frame above `maxPixels` is refused before its pixels are
// read.
struct ImageLimits {
    uint64_t maxPixels = kMaxImagePixels;
};

// Reads the header only.
std::optional<ImageInfo> readImageInfo(const uint8_t* data, size_t size, std::string* error = nullptr,
                                       const ImageLimits& limits = {});

std::optional<Image> decodeImage(const uint8_t* data, size_t size, ImageOutput output,
                                 std::string* error = nullptr, const ImageLimits& limits = {});

} // namespace gfx
