#pragma once
// Taps on a clip for tests.
//
// clickClip: as the touch machinery ends a tap, wherever the clip stands: its
// click listeners run, then the helper's after-click step. Feature tests and
// the game walk both use it for clips a finger cannot reach as they stand.
//
// touchClip: as a player's finger does: down at the centre of the clip's
// bounds through the touch dispatcher, whose hit-test picks the highest clip
// there that takes presses. When that is the clip, the finger lifts and the
// tap is made; otherwise the touch is cancelled (nothing is clicked) and the
// answer names what stands there instead. touchClipAt puts the finger at
// another point; pressAt only asks the hit-test what a point presses.

#include <memory>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "platform/scenegraph/Director.h"
#include "tests/support/TouchScript.h"

namespace xrtest {

inline void clickClip(const std::shared_ptr<KTMovieClip>& clip) {
    if (!clip) return;
    auto& helper = KTMovieClipHelper::sharedHelper();
    KTClipEvents::sendEvent(*clip, KTClipEvents::Click, false);
    helper.lastPressTarget =
        KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(clip, KTTreeZ::treeZWithNode(clip.get()));
    helper.postClick({});
}

struct TouchOutcome {
    enum Kind {
        Tapped,      // the finger reached the clip and the tap was made
        OffScreen,   // the clip's centre lies outside the window
        Covered,     // another clip takes the press there (`cover`), or none does
        OwnPart,     // a part of the clip with presses of its own takes it
    } kind = OffScreen;
    std::shared_ptr<KTMovieClip> cover;
};

// A finger down at a world point, the clip the hit-test gives the press
// (or none), then lifted: a tap when `tap` is set and that clip is `want`,
// else a cancelled touch that clicks nothing.
inline std::shared_ptr<KTMovieClip> pressAt(sg::Point world, const std::shared_ptr<KTMovieClip>& want = nullptr,
                                            bool tap = false) {
    auto& helper = KTMovieClipHelper::sharedHelper();
    helper.lastPressTarget = nullptr;
    TouchScript finger;
    finger.down({{1, world.x, world.y}});
    const auto target = std::dynamic_pointer_cast<KTMovieClipPressTarget>(helper.lastPressTarget);
    std::shared_ptr<KTMovieClip> hit = target ? target->object : nullptr;
    if (tap && hit && hit == want)
        finger.up({1});
    else
        finger.cancel({1});
    return hit;
}

// As touchClip, with the finger at a world point of the clip's.
inline TouchOutcome touchClipAt(const std::shared_ptr<KTMovieClip>& clip, sg::Point world) {
    TouchOutcome out;
    if (!clip) return out;
    const sg::Size window = sg::Director::shared().winSize();
    if (world.x < 0 || world.y < 0 || world.x >= window.width || world.y >= window.height) return out;
    const auto hit = pressAt(world, clip, true);
    if (hit == clip) {
        out.kind = TouchOutcome::Tapped;
        return out;
    }
    out.cover = hit;
    out.kind = TouchOutcome::Covered;
    for (const sg::Node* n = hit.get(); n; n = n->parent())
        if (n == clip.get()) out.kind = TouchOutcome::OwnPart;
    return out;
}

// The world point at the centre of a clip's bounds.
inline sg::Point clipCentre(const std::shared_ptr<KTMovieClip>& clip) {
    const auto box = kt::getBounds(clip.get());
    return clip->convertToWorldSpace({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2});
}

inline TouchOutcome touchClip(const std::shared_ptr<KTMovieClip>& clip) {
    return clip ? touchClipAt(clip, clipCentre(clip)) : TouchOutcome{};
}

}  // namespace xrtest
