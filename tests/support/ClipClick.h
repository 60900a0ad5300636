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
// answer names what stands there instead.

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

inline TouchOutcome touchClip(const std::shared_ptr<KTMovieClip>& clip) {
    TouchOutcome out;
    if (!clip) return out;
    const auto box = kt::getBounds(clip.get());
    const sg::Point centre =
        clip->convertToWorldSpace({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2});
    const sg::Size window = sg::Director::shared().winSize();
    if (centre.x < 0 || centre.y < 0 || centre.x >= window.width || centre.y >= window.height) return out;
    auto& helper = KTMovieClipHelper::sharedHelper();
    helper.lastPressTarget = nullptr;
    TouchScript finger;
    finger.down({{1, centre.x, centre.y}});
    const auto target = std::dynamic_pointer_cast<KTMovieClipPressTarget>(helper.lastPressTarget);
    const std::shared_ptr<KTMovieClip> hit = target ? target->object : nullptr;
    if (hit == clip) {
        finger.up({1});
        out.kind = TouchOutcome::Tapped;
        return out;
    }
    finger.cancel({1});
    out.cover = hit;
    out.kind = TouchOutcome::Covered;
    for (const sg::Node* n = hit.get(); n; n = n->parent())
        if (n == clip.get()) out.kind = TouchOutcome::OwnPart;
    return out;
}

}  // namespace xrtest
