// Decodes arbitrary bytes in every output form; bad data must give an error, never a crash.
#include "platform/graphics/ImageDecoder.h"

#include <cstddef>
#include <cstdint>

// A few bytes may declare a canvas of millions of pixels that the decoders
// rightly fill; under the sanitizers that takes seconds for nothing the
// fuzzer can learn from. Larger images are refused here, by the readers' own
// limit check.
static const gfx::ImageLimits kLimits{512u * 512u};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::readImageInfo(data, size, nullptr, kLimits);
    for (gfx::ImageOutput out : {gfx::ImageOutput::RGBA8888Premultiplied, gfx::ImageOutput::RGBA8888Straight,
                                 gfx::ImageOutput::RGB565, gfx::ImageOutput::A8Raw}) {
        auto image = gfx::decodeImage(data, size, out, nullptr, kLimits);
        if (image && image->pixels.size() != image->bytesPerRow() * static_cast<size_t>(image->height))
            __builtin_trap();
        if (image && static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) > kLimits.maxPixels)
            __builtin_trap();
    }
    return 0;
}
