#pragma once
// Reading compressed texture containers: PVR files (the legacy "PVR!"
// header and the version 3 header), optionally wrapped in a zlib "CCZ!"
// envelope (".pvr.ccz") or gzip-compressed (".pvr.gz"). The uncompressed
// pixel formats RGBA8888, RGBA4444, RGB565 and A8 are kept as they are
// (RGBA4444 widened to RGBA8888), 8-bit intensity becomes opaque grey
// RGBA8888; PVRTC 4 and 2 bits per pixel are decoded to RGBA8888 here on
// the CPU. Any other format is refused with an error text. Only the first
// surface's top mip level is read; a legacy file stored bottom row first
// (its vertical-flip flag) is turned the right way up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageDecoder.h"

namespace KTPVR {

enum class Format { RGBA8888, RGBA4444, RGB565, A8, I8, PVRTC4, PVRTC2 };

struct Header {
    Format format = Format::RGBA8888;
    int width = 0;
    int height = 0;
    size_t dataOffset = 0;  // of the top level's pixels
    bool premultiplied = false;
    bool flipped = false;   // rows stored bottom first
};

// Sides above this are refused (as for decoded images).
constexpr int kMaxSide = 4096;

// A 4096 x 4096 RGBA texture with its header and mip levels stays far below this.
constexpr size_t kMaxInflated = 4096u * 4096u * 4u * 2u;

// Unwraps a "CCZ!" envelope (zlib) or a gzip stream; other data is
// returned unchanged. Null with an error for a malformed or encrypted
// envelope, or one that inflates past the limit.
std::optional<std::vector<uint8_t>> inflateCCZ(const uint8_t* data, size_t size, std::string* error = nullptr,
                                               size_t limit = kMaxInflated);
bool isCCZ(const uint8_t* data, size_t size);
bool isGzip(const uint8_t* data, size_t size);

std::optional<Header> readHeader(const uint8_t* data, size_t size, std::string* error = nullptr);

// The top level as an image: RGBA8888 (premultiplied as the file says),
// RGB565 or A8. A caller may allow fewer pixels than kMaxSide x kMaxSide:
// a larger texture is refused before its pixels are read.
std::optional<gfx::Image> decode(const uint8_t* data, size_t size, std::string* error = nullptr,
                                 const gfx::ImageLimits& limits = {});

// PVRTC 1 decoding of width x height pixels (powers of two; at least 8 x 8
// for 4 bpp and 16 x 8 for 2 bpp are read, smaller textures use the
// minimum block layout). Returns straight RGBA8888 rows, top first.
std::vector<uint8_t> decodePVRTC(const uint8_t* data, size_t size, int width, int height, bool twoBit);
size_t pvrtcDataSize(int width, int height, bool twoBit);

}  // namespace KTPVR
