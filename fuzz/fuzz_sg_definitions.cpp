// Sprite-sheet manifests and particle definitions come from downloaded
// files: whatever property list arrives, reading it as either must end
// cleanly (frames skipped, a system refused or a system that runs).
#include <cstddef>
#include <cstdint>

#include "platform/foundation/PropertyList.h"
#include "platform/scenegraph/ParticleSystem.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A particle's embedded image of a few bytes may declare millions of
    // pixels, seconds of decoding under the sanitizers for nothing new:
    // larger images are refused by the decoder's own limit check.
    static const bool limited = (sg::TextureCache::shared().setImageLimits({512u * 512u}), true);
    (void)limited;
    Value v = parsePropertyList(data, size);
    if (v.isAbsent()) return 0;
    auto& cache = sg::SpriteFrameCache::shared();
    cache.addSpriteFramesWithDictionary(v, nullptr);
    if (Value frames = v["frames"]; frames.isDictionary()) {
        frames.asDictionary()->forEach([](const Value& key, const Value&) {
            if (auto s = sg::Sprite::createWithSpriteFrameName(key.stringValue())) (void)s->quad();
            return true;
        });
    }
    cache.removeSpriteFrames();
    if (auto ps = sg::ParticleSystem::create(v)) {
        ps->onEnter();
        for (int i = 0; i < 4; ++i) ps->update(0.25f);
        ps->stopSystem();
        ps->update(1.0f);
        ps->onExit();
    }
    sg::TextureCache::shared().removeAllTextures();
    return 0;
}
