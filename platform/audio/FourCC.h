#pragma once
// Four-character codes, as the audio layers name properties, formats and
// results: the first character in the highest byte.

#include <cstdint>

namespace audio {

constexpr uint32_t fourCC(const char (&c)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

}  // namespace audio
