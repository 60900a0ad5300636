#pragma once
// Scroll panes: a clip whose symbol scrolls on X and/or Y shows its
// children through a window (scrollRect). The finger drags the content,
// a release throws it with friction, rubber-banded panes stretch past
// their ends and spring back, and the content size follows the content's
// bounds. The pane's state lives on the clip; these are its operations.

#include "framework/display/clip/KTMovieClip.h"
#include "platform/scenegraph/Touch.h"

namespace KTScrollPane {

// The scroll limits as the physics takes them: x may go from right up to
// left, y from top up to bottom.
struct Bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};
Bounds boundsOf(const KTMovieClip& pane);

// Seconds per physics frame: 1/60 on a retina screen or a tablet, else 1/30.
float frameTime();

// Installs the pane hooks into KTMovieClip (done when the program starts).
void install();

// ---- touches --------------------------------------------------------------------------
// The per-touch move of a pane: may start a scroll, then drags.
void touchMoved(KTMovieClip& pane, const sg::Touch& touch, const sg::TouchEvent* event);
void startScrollingWithTouch(KTMovieClip& pane, const sg::Touch* touch, const sg::TouchEvent* event);
// Forgets the pane's touch (the shared touch state was reset).
void resetTouches(KTMovieClip& pane);
void initializeScrollVelocities(KTMovieClip& pane);
void startScrollSnapping(KTMovieClip& pane);

// ---- physics ----------------------------------------------------------------------------
// The drag step: the new position for a finger delta. Sets the velocity
// of the moved axes. The direction flag changes nothing.
sg::Point updateScrollPosition(KTMovieClip& pane, sg::Point delta, sg::Point current, Bounds bounds,
                               bool direction = false);
// The throw step over dt seconds: friction per whole frame and the rest,
// stops, overshoot and snapping back. The direction flag changes nothing.
sg::Point updateScrollVelocities(KTMovieClip& pane, float dt, sg::Point position, Bounds bounds,
                                 sg::Point scrollPos, sg::Rect viewport, bool direction = false);
// The pane's frame: the throw continues while no finger holds it.
void moveTick(KTMovieClip& pane, float dt);

// ---- content size and jumps ------------------------------------------------------------------
// Refreshes every enclosing auto-sized pane from its content's bounds,
// innermost first.
void updateScrollPaneContentSize(KTMovieClip& clip, bool gotoOrigin = true);
inline void updateScrollPaneContentSizeStick(KTMovieClip& clip) { updateScrollPaneContentSize(clip, false); }
void forceScrollContentSize(KTMovieClip& pane, sg::Size size, bool gotoOrigin);
// Animates back to the origin (plus an offset) at k seconds per point;
// nothing when within a point of it.
void scrollToOrigin(KTMovieClip& pane, float secondsPerPoint = 0.0005f, sg::Point offset = {});
// Whether a world point shows through the windows of the enclosing panes
// (with onlyDirections, only the innermost pane's scrolling axes decide).
bool isPointVisible(KTMovieClip& clip, sg::Point world, bool onlyCompareScrollDirections);

}  // namespace KTScrollPane
