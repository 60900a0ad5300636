#pragma once
// A baseline TIFF written by hand: little-endian, one strip, 8-bit RGBA
// with unassociated alpha, uncompressed, as image editors save a particle
// image. Enough to feed the decoder without an encoder of our own.
#include <cstdint>
#include <vector>

namespace tiff_fixture {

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

}  // namespace tiff_fixture
