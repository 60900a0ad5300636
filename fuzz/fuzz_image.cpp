// Decodes arbitrary bytes in every output form; bad data must give an error, never a crash.
#include "platform/graphics/ImageDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::readImageInfo(data, size);
    for (gfx::ImageOutput out : {gfx::ImageOutput::RGBA8888Premultiplied, gfx::ImageOutput::RGBA8888Straight,
                                 gfx::ImageOutput::RGB565, gfx::ImageOutput::A8Raw}) {
        auto image = gfx::decodeImage(data, size, out);
        if (image && image->pixels.size() != image->bytesPerRow() * static_cast<size_t>(image->height))
            __builtin_trap();
    }
    return 0;
}
