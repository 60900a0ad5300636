#pragma once
// Two-finger pinch zoom, split between the pane and its content:
//  - KTMultitouchMovieClip, normally a scroll pane, routes one finger to the
//    clip's own touch handling (press, click, scroll) and reports two fingers
//    to a touch delegate: a start point, the ratio of the finger distance to
//    its start, and the end; the delegate answers the start with a token that
//    comes back on every later call;
//  - KTZoomableMovieClip, the content inside such a pane, scales itself
//    between its limits, resizes the pane's content to match and keeps the
//    point between the fingers near the window's centre.

#include <algorithm>
#include <memory>

#include "framework/display/clip/KTCustomType.h"
#include "framework/display/input/KTMovieClipHelper.h"

class KTMultitouchMovieClip;

class KTMultitouchToken : public Object {
    XR_OBJECT(KTMultitouchToken, Object)
};
using KTMultitouchTokenPtr = std::shared_ptr<KTMultitouchToken>;

class KTMultitouchProtocol {
public:
    virtual ~KTMultitouchProtocol() = default;
    // The point is the fingers' midpoint in the pane's node space; no token
    // means no moves or end are reported.
    virtual KTMultitouchTokenPtr didStartMultitouchAtPoint(KTMultitouchMovieClip& pane, sg::Point point) = 0;
    virtual void didMoveMulitiouchWithScalarAndToken(KTMultitouchMovieClip& pane, float ratio,
                                                     const KTMultitouchTokenPtr& token) = 0;
    virtual void didEndMultitouchWithToken(KTMultitouchMovieClip& pane, const KTMultitouchTokenPtr& token) = 0;
};

class KTMultitouchMovieClip : public KTMovieClip, public KTClipTouchSteps {
    XR_OBJECT(KTMultitouchMovieClip, KTMovieClip)
public:
    bool isMultitouchActive() const { return multitouchActive_; }
    bool singleTouchActive() const { return singleTouchActive_; }
    float touchDistance() const { return touchDistance_; }
    const KTMultitouchTokenPtr& token() const { return token_; }
    std::shared_ptr<KTMultitouchProtocol> touchDelegate() const { return touchDelegate_.lock(); }
    void setTouchDelegate(std::weak_ptr<KTMultitouchProtocol> d) { touchDelegate_ = std::move(d); }

    void clipTouchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void clipTouchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void clipTouchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) override;

    bool initialMouseEnabled = true;
    bool initialMouseChildren = true;

private:
    // Whether two fingers may start a gesture here (the scroller test aside).
    bool mayStartGesture(const sg::Touch& a, const sg::Touch& b);
    float distanceOf(const sg::Touch& a, const sg::Touch& b);
    sg::Point midpointOf(const sg::Touch& a, const sg::Touch& b);
    void startGesture(const sg::Touch& a, const sg::Touch& b);
    void finish(const sg::TouchSet& touches, const sg::TouchEvent* event, bool cancelled);

    bool singleTouchActive_ = false;
    bool multitouchActive_ = false;
    std::weak_ptr<KTMultitouchProtocol> touchDelegate_;
    float touchDistance_ = 0;
    KTMultitouchTokenPtr token_;
};

class KTZoomableToken : public KTMultitouchToken {
    XR_OBJECT(KTZoomableToken, KTMultitouchToken)
public:
    static std::shared_ptr<KTZoomableToken> zoomableToken() { return std::make_shared<KTZoomableToken>(); }
    bool zooming = false;
    float startZoomScale = 0;
    float minScale = 0.1f;
    float maxScale = 2.0f;
    sg::Point startZoomRatio;
    sg::Size startZoomBoundsSize;
};

class KTZoomableMovieClip : public KTCustomType, public KTMultitouchProtocol {
    XR_OBJECT(KTZoomableMovieClip, KTCustomType)
public:
    KTMultitouchTokenPtr didStartMultitouchAtPoint(KTMultitouchMovieClip& pane, sg::Point point) override;
    void didMoveMulitiouchWithScalarAndToken(KTMultitouchMovieClip& pane, float ratio,
                                             const KTMultitouchTokenPtr& token) override;
    void didEndMultitouchWithToken(KTMultitouchMovieClip& pane, const KTMultitouchTokenPtr& token) override;

    // The scale at which the content just covers the pane's window.
    float minScalar(KTMovieClip& pane);
    float getMinZoom(KTMovieClip& pane) { return std::max(minScalar(pane), minZoomScale); }
    void gotoZoomWithZoomScaleAndGotoOrigin(KTMovieClip& pane, float scale, bool toOrigin);
    void gotoMinZoomWithScalar(KTMovieClip& pane, float factor);
    void centerOnLocalPositionWithTokenInScrollArea(const KTZoomableToken& token, KTMovieClip& pane);

    ObjectPtr movieClipDelegate() const { return movieClipDelegate_.lock(); }
    void setMovieClipDelegate(const ObjectPtr& d) { movieClipDelegate_ = d; }
    float minZoomScale = 0.1f;
    float maxZoomScale = 2.0f;

private:
    void resizePane(KTMovieClip& pane, const KTZoomableToken& token);
    std::weak_ptr<Object> movieClipDelegate_;
};
