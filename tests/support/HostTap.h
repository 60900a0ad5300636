#pragma once
// A tap as the desktop host delivers a mouse click: the button goes down and
// up at one point of the window (view points, origin at the top left),
// through the host's pointer input into the engine's touch dispatcher, whose
// hit-test decides what answers.
//
//   xrtest::hostTapAt(xrtest::drawnCentre(button->getChildByNameSequence("btn|txt")));

#include "framework/display/render/KTVisit.h"
#include "platform/app/Input.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Director.h"

namespace xrtest {

// The window point at the centre of what a node draws (its bounds, children
// included), as the director shows it now.
inline sg::Point drawnCentre(sg::Node* node) {
    const auto box = kt::getBounds(node);
    const sg::Point world = node->convertToWorldSpace({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2});
    return sg::Director::shared().convertToUI(world);
}

// A click at that window point: down, then up at the same place.
inline void hostTapAt(sg::Point window) {
    app::TouchInput input;
    const double now = RunLoop::main().time();
    input.pointerDown(-1, window, now);
    input.pointerUp(-1, window, now);
}

}  // namespace xrtest
