#pragma once
// Small chores the attack screen and its clips share.

#include <memory>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/render/KTVisit.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Value.h"

namespace fpsattack {

// A number as the server may send it.
inline long long integer(const Value& v) { return heroes::number(v); }

// The size of a node's bounds; zero for none or an empty box.
inline sg::Size boxSize(sg::Node* node) {
    if (!node) return {0, 0};
    const CGBBox box = kt::getBounds(node);
    if (!box.valid()) return {0, 0};
    return {box.max.x - box.min.x, box.max.y - box.min.y};
}

inline KTMovieClipPtr clipValue(const Value& v) { return std::dynamic_pointer_cast<KTMovieClip>(v.asObject()); }

}  // namespace fpsattack
