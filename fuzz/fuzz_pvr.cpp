// The texture container reader on arbitrary bytes: the "CCZ!" envelope, both
// header forms, the uncompressed formats and the PVRTC decoders. Must never
// crash, hang or read out of bounds; refusals carry a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/display/image/KTPVRContainer.h"

// An envelope of a few kilobytes inflates to a 4096 x 4096 compressed
// texture, a minute of decoding under the sanitizers for nothing new: larger
// textures are refused by the decoder's own limit check.
static const gfx::ImageLimits kLimits{512u * 512u};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto image = KTPVR::decode(data, size, &error, kLimits);
    if (image) {
        size_t expected = image->bytesPerRow() * static_cast<size_t>(image->height);
        if (image->pixels.size() != expected) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    // The decoders straight on the bytes, at a size the data may not cover.
    if (size >= 2) {
        int side = 4 << (data[0] % 5);
        KTPVR::decodePVRTC(data, size, side, side, data[1] & 1);
    }
    return 0;
}
