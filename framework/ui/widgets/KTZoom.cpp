/*
 * Sorts touches on a pane into single touches, passed to the clip's base handling, and two-finger
 * gestures, passed to a delegate, then turns those gestures into a scale for the content. Began
 * and moved events choose the mode, and finish closes it for both ended and cancelled touches.
 * During a gesture the pane sends the current finger distance divided by the starting one. The
 * content multiplies that ratio by the scale saved in its token, clamps it, then resizes and
 * recentres the pane. Zooms requested directly skip the token and work from the current scale and
 * size.
 */
#include "framework/ui/widgets/KTZoom.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/util/KTTouchExtras.h"

// ---- the pane -----------------------------------------------------------------------------------------

float KTMultitouchMovieClip::distanceOf(const sg::Touch& a, const sg::Touch& b) {
    // Measured in the pane's own space. A zoom scales the content clip and not the pane, so it
    // doesn't feed back into the next ratio.
    sg::Point pa = convertToNodeSpace(KTTouchExtras::convertToGL(a));
    sg::Point pb = convertToNodeSpace(KTTouchExtras::convertToGL(b));
    return std::hypot(pa.x - pb.x, pa.y - pb.y);
}

sg::Point KTMultitouchMovieClip::midpointOf(const sg::Touch& a, const sg::Touch& b) {
    sg::Point pa = convertToNodeSpace(KTTouchExtras::convertToGL(a));
    sg::Point pb = convertToNodeSpace(KTTouchExtras::convertToGL(b));
    return (pa + pb) * 0.5f;
}

bool KTMultitouchMovieClip::mayStartGesture(const sg::Touch& a, const sg::Touch& b) {
    return kt::isVisibleInWorld(this) && KTClipEvents::parentMouseChildrenIsSet(this) && mouseEnabled() &&
           KTMovieClipHelper::sharedHelper().allowScroll && KTClipEvents::validScrollpaneTouch(*this, a) &&
           KTClipEvents::validScrollpaneTouch(*this, b) && KTUserFlow::userFlow()->allowTouchOnClip(*this);
}

void KTMultitouchMovieClip::startGesture(const sg::Touch& a, const sg::Touch& b) {
    // The caller deals with touchDistance_: it holds the starting distance, or 0 to let a later
    // move measure it. If the delegate returns no token the gesture still counts as active, but
    // its moves and end go unreported.
    multitouchActive_ = true;
    KTMovieClipHelper::sharedHelper().scrollerActive = true;
    if (auto d = touchDelegate()) token_ = d->didStartMultitouchAtPoint(*this, midpointOf(a, b));
}

void KTMultitouchMovieClip::clipTouchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // A second finger landing on its own leaves the first one's touch
    // running, so that the next two-finger move can turn it into a gesture.
    if (touches.size() == 1 && singleTouchActive_ && touchHash() != INT_MAX) return;
    singleTouchActive_ = false;
    if (touches.size() == 1) {
        KTClipEvents::baseTouchesBegan(*this, touches, event);
        // The base handling may decline the touch, so the mode is set only if the clip now holds
        // this finger's hash.
        singleTouchActive_ = touchHash() == static_cast<int>(touches.front()->hash());
    } else if (touches.size() == 2) {
        const sg::Touch &a = *touches[0], &b = *touches[1];
        // Only fingers landing together are refused while a scroller is active; the switch from a
        // running single touch in clipTouchesMoved leaves that test out.
        if (KTMovieClipHelper::sharedHelper().scrollerActive || !mayStartGesture(a, b)) return;
        touchDistance_ = distanceOf(a, b);
        if (!touchDelegate()) return;
        startGesture(a, b);
    }
}

void KTMultitouchMovieClip::clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (touches.size() == 1) {
        // One moving finger continues its single touch, is ignored while a gesture is active, or
        // otherwise begins a touch of its own.
        if (singleTouchActive_) {
            KTClipEvents::baseTouchesMoved(*this, touches, event);
        } else if (!multitouchActive_) {
            // The finger left over from a gesture starts a single touch late.
            touchDistance_ = 0;
            KTClipEvents::baseTouchesBegan(*this, touches, event);
            singleTouchActive_ = touchHash() == static_cast<int>(touches.front()->hash());
            if (singleTouchActive_) KTScrollPane::startScrollingWithTouch(*this, touches.front().get(), event);
        }
        return;
    }
    if (touches.size() != 2) return;
    const sg::Touch &a = *touches[0], &b = *touches[1];
    float d = distanceOf(a, b);
    if (singleTouchActive_ && mayStartGesture(a, b)) {
        // The single touch is cancelled before the gesture starts, so the base handling doesn't
        // keep a press or scroll running beside the zoom.
        singleTouchActive_ = false;
        KTClipEvents::baseTouchesCancelled(*this, touches, event);
        startGesture(a, b);
    }
    if (!multitouchActive_) return;
    if (touchDistance_ == 0) {
        touchDistance_ = d;  // the first move after a late start only measures
        return;
    }
    if (auto delegate = touchDelegate(); delegate && token_)
        delegate->didMoveMulitiouchWithScalarAndToken(*this, d / touchDistance_, token_);
}

void KTMultitouchMovieClip::finish(const sg::TouchSet& touches, const sg::TouchEvent* event, bool cancelled) {
    if (singleTouchActive_) {
        if (cancelled)
            KTClipEvents::baseTouchesCancelled(*this, touches, event);
        else
            KTClipEvents::baseTouchesEnded(*this, touches, event);
    } else if (auto delegate = touchDelegate(); multitouchActive_ && delegate && token_) {
        // The local copy keeps the token alive through both delegate calls. When both fingers lift
        // together, their final distance is reported as one last move before the end.
        auto token = token_;
        if (!cancelled && touches.size() == 2 && touchDistance_ != 0)
            delegate->didMoveMulitiouchWithScalarAndToken(*this, distanceOf(*touches[0], *touches[1]) / touchDistance_,
                                                          token);
        delegate->didEndMultitouchWithToken(*this, token);
        token_.reset();
    }
    touchDistance_ = 0;
    multitouchActive_ = singleTouchActive_ = false;
}

void KTMultitouchMovieClip::clipTouchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    finish(touches, event, false);
}

void KTMultitouchMovieClip::clipTouchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    finish(touches, event, true);
}

// ---- the zoomable content -----------------------------------------------------------------------------------

KTMultitouchTokenPtr KTZoomableMovieClip::didStartMultitouchAtPoint(KTMultitouchMovieClip& pane, sg::Point p) {
    auto token = KTZoomableToken::zoomableToken();
    // The midpoint is stored as a fraction of the content so it can be found again at any size:
    // 150 across a width of 600 gives 0.25.
    sg::Size content = pane.getContentSize();
    // Empty content has no fraction to keep.
    token->startZoomRatio = {content.width != 0 ? p.x / content.width : 0,
                             content.height != 0 ? p.y / content.height : 0};
    token->startZoomBoundsSize = content;
    token->minScale = minScalar(pane);
    token->maxScale = maxZoomScale;
    token->startZoomScale = scaleX();
    token->zooming = true;
    pane.setScrollVelocity({});
    return token;
}

void KTZoomableMovieClip::resizePane(KTMovieClip& pane, const KTZoomableToken& token) {
    // Scaling from the starting size keeps rounding from building up over many moves. Going from
    // scale 0.5 to 0.75 gives k = 1.5, so a starting width of 600 becomes 900. Callers must rule
    // out a starting scale of 0, and the resize must precede the centring, which reads the new
    // size.
    float k = scaleX() / token.startZoomScale;
    KTScrollPane::forceScrollContentSize(
        pane, {token.startZoomBoundsSize.width * k, token.startZoomBoundsSize.height * k}, false);
    centerOnLocalPositionWithTokenInScrollArea(token, pane);
}

void KTZoomableMovieClip::didMoveMulitiouchWithScalarAndToken(KTMultitouchMovieClip& pane, float ratio,
                                                              const KTMultitouchTokenPtr& t) {
    auto token = std::dynamic_pointer_cast<KTZoomableToken>(t);
    // A gesture that started on a scale of 0 has nothing to grow from.
    if (!token || !token->zooming || token->startZoomScale == 0 || !std::isfinite(ratio)) return;
    // The ratio applies to the starting scale, not the last one: a start of 1 and a ratio of 3
    // give 3, cut to a maxScale of 2. If the limits cross, maxScale wins.
    float s = std::min(std::max(ratio * token->startZoomScale, token->minScale), token->maxScale);
    if (s == scaleX()) return;
    setScaleX(s);
    setScaleY(s);
    resizePane(pane, *token);
    fixBoundsUpwards();
}

void KTZoomableMovieClip::didEndMultitouchWithToken(KTMultitouchMovieClip& pane, const KTMultitouchTokenPtr& t) {
    auto token = std::dynamic_pointer_cast<KTZoomableToken>(t);
    if (!token || !token->zooming) return;
    if (token->startZoomScale != 0) resizePane(pane, *token);
    // Any later move or end that brings this token back is now ignored.
    token->zooming = false;
}

float KTZoomableMovieClip::minScalar(KTMovieClip& pane) {
    // Dividing the content size by the current scale gives its unscaled size, so both must be in
    // step here. With a 300 by 200 window and 900 by 450 content at scale 1.5, the unscaled size
    // is 600 by 300, the axes need 0.5 and 0.667, and the larger covers both.
    const float scale = scaleX();
    const sg::Size content = pane.getContentSize(), window = pane.scrollRect().size;
    float best = minZoomScale;
    // Empty content or a scale of 0 gives no measure on that axis.
    if (scale != 0 && content.width != 0) best = std::max(best, window.width / (content.width / scale));
    if (scale != 0 && content.height != 0) best = std::max(best, window.height / (content.height / scale));
    return best;
}

void KTZoomableMovieClip::gotoZoomWithZoomScaleAndGotoOrigin(KTMovieClip& pane, float scale, bool toOrigin) {
    // The floor here is minZoomScale alone, so a direct call may go below the scale that covers
    // the window.
    float s = std::max(std::min(scale, maxZoomScale), minZoomScale);
    float old = scaleX();
    if (s == old || old == 0) return;
    float k = s / old;
    setScaleX(s);
    setScaleY(s);
    sg::Size content = pane.getContentSize();
    KTScrollPane::forceScrollContentSize(pane, {content.width * k, content.height * k}, toOrigin);
    fixBoundsUpwards();
}

void KTZoomableMovieClip::gotoMinZoomWithScalar(KTMovieClip& pane, float factor) {
    gotoZoomWithZoomScaleAndGotoOrigin(pane, factor * minScalar(pane), true);
}

void KTZoomableMovieClip::centerOnLocalPositionWithTokenInScrollArea(const KTZoomableToken& token, KTMovieClip& pane) {
    const sg::Size content = pane.getContentSize(), window = pane.scrollRect().size;
    const sg::Point at = pane.position();
    // Puts the saved point at the window's middle: fraction 0.25 of a width of 900, with the pane
    // at x 0 and a 300 wide window, gives -225 + 150 = -75. The clamp then holds it between
    // scrollRight and scrollLeft; if those cross, scrollLeft wins.
    float x = -(token.startZoomRatio.x * content.width) - at.x + window.width / 2;
    x = std::min(std::max(x, pane.scrollRight()), pane.scrollLeft());
    float y = -(token.startZoomRatio.y * content.height) - at.y + pane.scrollTop() - window.height / 2;
    y = std::min(std::max(y, pane.scrollTop()), pane.scrollBottom());
    pane.setScrollPosition({x, y});
}
