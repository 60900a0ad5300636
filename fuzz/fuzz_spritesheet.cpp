// The sprite-sheet manifest reader on arbitrary bytes, then the frame records
// of every atlas it accepts handed to the sprite-frame cache, as a loaded
// sheet would. Must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/display/image/KTTextureLoader.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gfx::GLRecorder recorder;
    static sg::TexturePtr texture = [] {
        setLogLevel(LogLevel::None);
        gfx::setGL(&recorder);
        auto t = std::make_shared<sg::Texture2D>();
        uint32_t px[4] = {0, 0, 0, 0};
        t->initWithData(px, gfx::PixelFormat::RGBA8888, 2, 2, sg::Size(2, 2));
        return t;
    }();
    std::string error;
    auto atlases = KTSpriteSheet::parseManifest(data, size, &error);
    if (!atlases) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& a : *atlases) {
        Value record = Value::dictionary({{"frames", a.frames}, {"metadata", a.metadata}});
        sg::SpriteFrameCache::shared().addSpriteFramesWithDictionary(record, texture);
    }
    sg::SpriteFrameCache::shared().removeSpriteFrames();
    return 0;
}
