/*
 * Moves the content of scroll panes under a finger and after it lifts, and fits their content size
 * and position to their children. While a touch drags, touchMoved decides when the drag becomes a
 * scroll, and updateScrollPosition shifts the content and leaves a velocity behind. Once the pane
 * is no longer scrolling, moveTick feeds that velocity to updateScrollVelocities, which applies
 * friction and the limits. All of this state lives in the pane itself. Its distPast has two uses:
 * the point a touch is measured from before the scroll starts, and the allowed overshoot per axis
 * while coasting.
 */
#include "framework/display/input/KTScrollPane.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "platform/app/DeviceProfile.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

namespace KTScrollPane {

namespace {

// Friction per frame, and the spring of a snap back.
constexpr double kFriction = 0.06;
constexpr double kSpring = 0.8836;
constexpr float kRestSpeed = 0.1f;

// Null for a node that is no clip, and also for one whose movie protocol stands for a different
// node, so walks up the tree act only on nodes that are clips themselves.
KTMovieClip* ownClip(sg::Node* n) {
    auto* g = KTGetMovieProtocol::of(n);
    if (!g || g->getMovieNode() != n) return nullptr;
    return dynamic_cast<KTMovieClip*>(n);
}

sg::Point paneSpace(KTMovieClip& pane, sg::Point uiPoint) {
    return pane.convertToNodeSpace(sg::Director::shared().convertToGL(uiPoint));
}

// One axis of the throw after friction. The maximum is the limit at the
// content's start (left or bottom), the minimum the one at its end.
struct Axis {
    // pos, vel and overshoot refer to the caller's variables, so coastPastLimits changes them in
    // place; the other fields are only inputs.
    float& pos;
    float& vel;
    float old;
    float max, min;
    float& overshoot;
    bool snapping;
    float window;        // the viewport's extent on this axis
    float content;       // the content's extent on this axis
    float backTolerance; // coming back in: 0 for x, 1 for y
};

// Returns true when the axis snaps (the caller records it).
bool coastPastLimits(Axis a) {
    bool snap = false;
    // Content that was beyond a limit on the last tick and has now come back to it stops exactly
    // there. Without this, the spring's velocity would carry it on into the content.
    if (a.old > a.max && a.pos <= a.max + a.backTolerance && a.vel < 0) {
        a.vel = 0;
        a.pos = a.max;
    } else if (a.old < a.min && a.pos >= a.min - a.backTolerance && a.vel > 0) {
        a.vel = 0;
        a.pos = a.min;
    }
    // The first frame beyond a limit fixes how far the content may coast
    // on (none when it already heads back); while snapping it stays 0, so
    // each frame at least a point out aims the velocity at the limit again.
    auto pastLimit = [&](bool headingBack) {
        bool now = false;
        if (a.overshoot == 0 && !a.snapping) {
            // The allowance grows with the square of the speed: at 10 points a frame it is 0.2 *
            // (10 / 0.8836) * 5, about 11.3 points. Below it is capped at half the window.
            a.overshoot = static_cast<float>(0.2 * std::fabs((a.vel / kSpring) * (-0.5 * a.vel)));
            if (headingBack) now = true;
            else a.overshoot = std::min(a.overshoot, a.window * 0.5f);
        }
        return now;
    };
    float distance = 0;
    if (a.pos - 0.01f > a.max) {
        // Content already at rest or heading back snaps at once; content still moving out snaps
        // when it is a point past its allowance.
        snap = pastLimit(a.vel <= 0) || a.pos >= a.max + a.overshoot + 1;
        distance = a.max - a.pos;
    } else if (a.pos + 0.01f < a.min) {
        snap = pastLimit(a.vel >= 0) || a.pos <= a.min - a.overshoot - 1;
        // Content shorter than the window springs back to 0.
        distance = (a.content != 0 && a.content < a.window) ? -a.pos : a.min - a.pos;
    }
    if (snap) {
        a.overshoot = 0;
        // The speed is proportional to the distance left, about a quarter of it per frame: 28
        // points past the maximum gives 2 * 0.8836 * -28 / 7, about -7.1.
        a.vel = static_cast<float>(2 * kSpring * distance / 7);
    }
    return snap;
}

// Hard stop for panes without rubber banding. Only velocity pointing outwards is cleared, so
// content at a limit can still move back in.
void stopAtLimits(float& pos, float& vel, float max, float min) {
    if (pos <= min && vel < 0) {
        vel = 0;
        pos = min;
    }
    if (pos >= max && vel > 0) {
        vel = 0;
        pos = max;
    }
}

}  // namespace

Bounds boundsOf(const KTMovieClip& pane) {
    return {pane.scrollLeft(), pane.scrollTop(), pane.scrollRight(), pane.scrollBottom()};
}

// The length of one physics frame. Scroll velocities are in points per such frame, not per second.
float frameTime() {
    bool fast = sg::Director::shared().contentScaleFactor() == 2 || app::device().isTablet();
    return fast ? 1.f / 60 : 1.f / 30;
}

void install() {
    KTMovieClipHooks& h = KTMovieClip::hooks();
    h.updateScrollPaneContentSize = [](KTMovieClip& clip) { updateScrollPaneContentSize(clip, true); };
    h.updateScrollPaneContentSizeStick = [](KTMovieClip& clip) { updateScrollPaneContentSize(clip, false); };
    h.moveTick = [](KTMovieClip& clip, float dt) { moveTick(clip, dt); };
    h.forceContentSize = [](KTMovieClip& clip, sg::Size size) { forceScrollContentSize(clip, size, true); };
}

namespace {
// Runs install during static initialization; the comma expression only supplies a value for the
// constant.
[[maybe_unused]] const bool kScrollPaneInstalledAtStart = (install(), true);
}  // namespace

// ---- touches ------------------------------------------------------------------------------

void touchMoved(KTMovieClip& pane, const sg::Touch& touch, const sg::TouchEvent* event) {
    KTMovieClipHelper& helper = KTMovieClipHelper::sharedHelper();
    if (!helper.allowScroll || !kt::isVisibleInWorld(&pane) || !pane.activeScrollView()) return;
    sg::Point p = paneSpace(pane, touch.location());
    if (!pane.isScrolling() && pane.scrollTouch() && !helper.scrollerActive) {
        // Until the finger has travelled far enough the touch can still be a click. The threshold
        // is 5 points for both axes added together, 7 for a pane that scrolls only sideways, and 3
        // otherwise.
        float dx = std::fabs(pane.distPast().x - p.x), dy = std::fabs(pane.distPast().y - p.y);
        bool start = pane.canScrollX() && pane.canScrollY() ? dx + dy >= 5 : pane.canScrollX() ? dx >= 7 : dy >= 3;
        if (start) startScrollingWithTouch(pane, &touch, event);
    }
    if (!pane.isScrolling()) return;
    // Only the step since the previous touch position is applied, so the content does not jump by
    // the threshold distance when scrolling starts.
    sg::Point previous = paneSpace(pane, touch.previousLocation());
    sg::Point next = updateScrollPosition(pane, {p.x - previous.x, p.y - previous.y}, pane.scrollPosition(),
                                          boundsOf(pane), false);
    pane.setScrollPosition(next);
}

void startScrollingWithTouch(KTMovieClip& pane, const sg::Touch* touch, const sg::TouchEvent*) {
    // The touch is a scroll now: the content's highlights go and the
    // queued click is dropped when the touch ends.
    KTClipEvents::dispatchEventToChildren(pane, KTClipEvents::ScrollCancel, touch, &pane);
    pane.setIsScrolling(true);
    pane.setScrollStarted(false);
    // The touch's reference point must go here, since the coasting code reads distPast as
    // overshoot and takes zero as not yet measured.
    pane.setDistPast({});
    KTMovieClipHelper::sharedHelper().scrollerActive = true;
}

void resetTouches(KTMovieClip& pane) {
    // INT_MAX means that the pane holds no touch, so the release feedback runs only if one was
    // held.
    if (pane.touchHash() != INT_MAX) {
        pane.setTouchHash(INT_MAX);
        KTClipEvents::buttonRelease(pane);
    }
    pane.setPendingOnClick(false);
    pane.setIsScrolling(false);
    pane.setScrollStarted(false);
    pane.setDistPast({});
}

// Clearing the snapping flags lets the next throw measure a new overshoot; while a flag is set,
// the overshoot stays 0.
void initializeScrollVelocities(KTMovieClip& pane) {
    pane.setSnappingX(false);
    pane.setSnappingY(false);
    pane.setScrollVelocity({});
}

void startScrollSnapping(KTMovieClip& pane) { pane.setDistPast({}); }

// ---- physics ----------------------------------------------------------------------------------

sg::Point updateScrollPosition(KTMovieClip& pane, sg::Point delta, sg::Point current, Bounds b, bool) {
    sg::Point result = current;
    sg::Point v = pane.scrollVelocity();
    auto axis = [&](float cur, float d, float max, float min, float& vel) {
        float c = cur + d;
        float next;
        // With rubber banding, a step that would end beyond a limit counts half: from 0 with a
        // maximum of 0, a drag of 10 lands on 5. Otherwise the position is clamped.
        if (pane.scrollRubberBanding()) next = (c > max || c < min) ? cur + d / 2 : c;
        else next = std::max(std::min(c, max), std::min(0.f, min));
        // This is the throw left for moveTick: a move of 5 gives about 3.3 per frame. A step that
        // moves nothing keeps the earlier velocity.
        if (next != cur) vel = (next - cur) / 1.5f;
        return next;
    };
    if (pane.canScrollX()) result.x = axis(current.x, delta.x, b.left, b.right, v.x);
    if (pane.canScrollY()) result.y = axis(current.y, delta.y, b.bottom, b.top, v.y);
    pane.setScrollVelocity(v);
    return result;
}

sg::Point updateScrollVelocities(KTMovieClip& pane, float dt, sg::Point p, Bounds b, sg::Point s, sg::Rect viewport,
                                 bool) {
    sg::Point v = pane.scrollVelocity();
    bool rubber = pane.scrollRubberBanding();
    bool outside = p.y > b.bottom || p.y < b.top || p.x > b.left || p.x < b.right;
    // Slow content is left alone unless it rests beyond a limit of a rubber-banding pane, where it
    // must still spring back.
    if (!(std::fabs(v.x) > kRestSpeed || std::fabs(v.y) > kRestSpeed || (rubber && outside))) return p;

    double f = static_cast<double>(dt) / frameTime();
    // A tick of exactly k frames counts as k (the quotient of two floats
    // may miss the whole number by a rounding step).
    if (std::fabs(f - std::round(f)) < 1e-4) f = std::round(f);
    double whole = std::floor(f);
    double rest = f - whole;
    long n = static_cast<long>(std::min(whole, 1.0e6));
    auto friction = [&](float& q, float& vel) {
        // Runs n whole frames and then one partial frame. With f = 1.5 and a velocity of 10, the
        // first step moves 9.4; the second slows it to 9.118 and moves half of that, 4.559.
        for (long k = 0; k <= n; ++k) {
            double step = k < n ? 1.0 : rest;
            vel = static_cast<float>(vel * (1 - kFriction * step));
            q = static_cast<float>(q + step * vel);
        }
    };
    float x = p.x, y = p.y;
    if (pane.canScrollX()) friction(x, v.x);
    if (pane.canScrollY()) friction(y, v.y);
    sg::Point overshoot = pane.distPast();
    sg::Size content = pane.getContentSize();
    auto finish = [&](sg::Point r) {
        pane.setScrollVelocity(v);
        pane.setDistPast(overshoot);
        return r;
    };
    auto stopInside = [&](float pos, float vel, float max, float min) {
        // An axis with zero velocity does not count as coming to rest; otherwise a still x axis
        // would end each tick of a purely vertical throw.
        return min < pos && pos < max && std::fabs(vel) < kRestSpeed && vel != 0;
    };

    // One axis after friction: false when it came to rest inside its limits
    // (the call then ends on the old position, rounded).
    auto axis = [&](float& pos, float& vel, float old, float max, float min, float& over, bool snapping,
                    float window, float extent, float tolerance, void (KTMovieClip::*setSnapping)(bool)) {
        if (stopInside(pos, vel, max, min)) {
            vel = 0;
            return false;
        }
        if (!rubber) stopAtLimits(pos, vel, max, min);
        else if (coastPastLimits({pos, vel, old, max, min, over, snapping, window, extent, tolerance}))
            (pane.*setSnapping)(true);
        return true;
    };
    // When one axis comes to rest, both coordinates return to the old position, rounded to whole
    // points. The other axis keeps its velocity for the next tick.
    if (pane.canScrollX() && !axis(x, v.x, s.x, b.left, b.right, overshoot.x, pane.snappingX(), viewport.size.width,
                                   content.width, 0, &KTMovieClip::setSnappingX))
        return finish({std::round(s.x), std::round(s.y)});
    if (pane.canScrollY() && !axis(y, v.y, s.y, b.bottom, b.top, overshoot.y, pane.snappingY(), viewport.size.height,
                                   content.height, 1, &KTMovieClip::setSnappingY))
        return finish({std::round(s.x), std::round(s.y)});
    return finish({x, y});
}

void moveTick(KTMovieClip& pane, float dt) {
    // While a touch has hold of the pane, the drag sets the position and coasting must not add to
    // it.
    if (dt == 0 || pane.isScrolling() || pane.scrollStarted()) return;
    sg::Size content = pane.getContentSize();
    if (content.width == 0 && content.height == 0) return;
    sg::Point next = updateScrollVelocities(pane, dt, pane.scrollPosition(), boundsOf(pane), pane.scrollPosition(),
                                            pane.scrollRect(), false);
    pane.setScrollPosition(next);
}

// ---- content size and jumps -----------------------------------------------------------------------

void updateScrollPaneContentSize(KTMovieClip& clip, bool gotoOrigin) {
    // Goes on to the root, so nested panes are refitted from the inside out and an outer pane is
    // measured after the inner one has its new size.
    for (sg::Node* n = &clip; n; n = n->parent()) {
        KTMovieClip* pane = ownClip(n);
        if (!pane || !pane->isScrollView() || !pane->scrollAutoSize()) continue;
        kt::updateBoundsFromChildren(pane);
        sg::Rect box = kt::getBounds(pane).rect();
        float h = box.size.height;
        pane->setScrollInternalOffset(std::max(0.f, h - pane->scrollRect().size.height));
        forceScrollContentSize(*pane, box.size, gotoOrigin);
    }
}

void forceScrollContentSize(KTMovieClip& pane, sg::Size size, bool gotoOrigin) {
    if (!pane.isScrollView()) return;
    float window = pane.scrollRect().size.height;
    // Content shorter than the window is padded to its height and has nowhere to scroll, so it
    // goes to its origin: 200 in a window of 300 becomes 300, with an internal offset of 0.
    if (size.height < window) {
        size.height = window;
        gotoOrigin = true;
    }
    pane.setScrollInternalOffset(std::max(0.f, size.height - window));
    sg::Size old = pane.getContentSize();
    if (old.width == 0 && old.height == 0) gotoOrigin = true;
    pane.setContentSize(size);
    sg::Point p = pane.scrollPosition();
    sg::Point v = pane.scrollVelocity();
    if (gotoOrigin) {
        if (pane.canScrollX()) {
            p.x = pane.scrollLeft();
            v.x = 0;
        }
        if (pane.canScrollY()) {
            p.y = pane.scrollTop() > 0 ? 0 : pane.scrollTop();
            v.y = 0;
        }
        pane.setScrollVelocity(v);
        pane.setScrollPosition(p);
        if (KTMovieClip::hooks().scrolledToOriginInFlow) KTMovieClip::hooks().scrolledToOriginInFlow(pane);
        return;
    }
    // Keep what the player sees where it is.
    if (pane.canScrollX() && size.width != old.width) p.x += old.width - size.width;
    // Growing from 500 to 600 lowers y by 100. Shrinking from 500 to 400 raises it by 100 but not
    // above 0, so -50 becomes 0.
    if (pane.canScrollY() && size.height != old.height) {
        p.y += old.height - size.height;
        if (size.height < old.height && p.y > 0) p.y = 0;
    }
    pane.setScrollPosition(p);
}

void scrollToOrigin(KTMovieClip& pane, float secondsPerPoint, sg::Point offset) {
    sg::Point cur = pane.scrollPosition();
    sg::Point target = cur;
    if (pane.canScrollX()) target.x = offset.x + pane.scrollLeft();
    if (pane.canScrollY()) target.y = offset.y + std::min(0.f, pane.scrollTop());
    float dx = std::fabs(target.x - cur.x), dy = std::fabs(target.y - cur.y);
    // The longer axis sets the duration, and differences of a point or less count as none: 300
    // points at 0.002 seconds each take 0.6 seconds.
    float distance = std::max(dx > 1 ? dx : 0.f, dy > 1 ? dy : 0.f);
    if (distance == 0) return;
    // A leftover velocity or a running action would move the content against the new scroll.
    pane.setScrollVelocity({});
    pane.stopAllActions();
    pane.runAction(sg::EaseInOut::create(KTScrollTo::actionWithDurationTo(secondsPerPoint * distance, target), 2));
}

bool isPointVisible(KTMovieClip& clip, sg::Point world, bool onlyDirections) {
    for (sg::Node* n = &clip; n; n = n->parent()) {
        KTMovieClip* pane = ownClip(n);
        if (!pane || !pane->activeScrollView()) continue;
        sg::Point q = pane->convertToNodeSpace(world);
        q.x += pane->scrollPosition().x;
        q.y += pane->scrollPosition().y + pane->scrollInternalOffset();
        sg::Rect r = pane->scrollRect();
        bool inX = q.x >= r.minX() && q.x <= r.maxX();
        bool inY = q.y >= r.minY() && q.y <= r.maxY();
        // Here the nearest active pane alone decides, and a pane that scrolls along one axis
        // ignores the other. Without the flag the point must lie in the window of every active
        // pane around the clip; with no such pane it counts as visible.
        if (onlyDirections) {
            if (pane->canScrollX() && pane->canScrollY()) return inX && inY;
            return pane->canScrollX() ? inX : inY;
        }
        if (!(inX && inY)) return false;
    }
    return true;
}

}  // namespace KTScrollPane
