#pragma once
// Image files for tests, written by hand: a gzip stream and a baseline TIFF.
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace image_files {

// A gzip stream of the data (as ".gz" files and particle editors write it).
inline std::vector<uint8_t> gzip(const std::vector<uint8_t>& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A baseline TIFF: little-endian, one strip, 8-bit RGBA with unassociated
// alpha, uncompressed, as image editors save a particle image.
inline std::vector<uint8_t> rgbaTiff(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
    auto put32 = [&](uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}); };
    constexpr uint32_t kEntries = 11;
    const uint32_t bitsAt = 8 + 2 + kEntries * 12 + 4, dataAt = bitsAt + 8;
    // tag, type (3 short, 4 long), count, value (a short sits in the low half)
    const uint32_t entries[kEntries][4] = {
        {256, 4, 1, uint32_t(w)}, {257, 4, 1, uint32_t(h)}, {258, 3, 4, bitsAt}, {259, 3, 1, 1},
        {262, 3, 1, 2},           {273, 4, 1, dataAt},      {277, 3, 1, 4},      {278, 4, 1, uint32_t(h)},
        {279, 4, 1, uint32_t(rgba.size())}, {284, 3, 1, 1}, {338, 3, 1, 2}};
    put16(kEntries);
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
        put32(e[3]);
    }
    put32(0);  // no further image
    for (int i = 0; i < 4; ++i) put16(8);
    v.insert(v.end(), rgba.begin(), rgba.end());
    return v;
}

}  // namespace image_files
