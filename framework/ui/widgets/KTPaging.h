#pragma once
// Clips that turn drags into page changes:
//  - KTSegmentedScroller, a horizontal pane cut into equal segments, held to
//    the current one by rubber banding and moved to a neighbour when a drag
//    goes past 15 % of a segment; dummy segments at both ends let it loop;
//  - KTSwipeClip, quick four-way swipes (50 points within 0.5 s) reported to
//    listeners per direction;
//  - KTPanSwipeClip, a one-axis pan followed continuously and reported to a
//    delegate that moves its own pages.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"

class KTSegmentedScroller;

// All optional; the interaction calls count only when answered.
class KTSegmentedScrollerProtocol {
public:
    virtual ~KTSegmentedScrollerProtocol() = default;
    virtual void segmentScrollerSelectSegment(KTSegmentedScroller&, unsigned) {}
    virtual bool answersUserInteraction() const { return false; }
    virtual void segmentScrollerUserInteractionStarted(KTSegmentedScroller&) {}
    virtual void segmentScrollerUserInteractionEnded(KTSegmentedScroller&) {}
};

class KTSegmentedScroller : public KTMovieClip, public KTClipTouchSteps {
    XR_OBJECT(KTSegmentedScroller, KTMovieClip)
public:
    KTSegmentedScroller();
    void setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(unsigned segments, float insets,
                                                                 std::weak_ptr<KTSegmentedScrollerProtocol> delegate,
                                                                 unsigned current);
    float scrollLeft() const override;
    float scrollRight() const override;
    unsigned currentSegment() const { return currentSegment_; }
    void setCurrentSegment(unsigned segment);
    void advance();
    void retreat();
    // The release decision: stay, move one segment, or wrap through the dummies.
    void updateSegments();
    // The scroll x of segment k (k may be -1 or segments, the dummies' places).
    float segmentBase(int k) const;
    // The window's inner width.
    float segmentWidth() const;

    unsigned segments = 0;
    float insets = 0;
    unsigned loopDummies = 0;
    bool animateSegmentSelection = false;
    bool interactionBegan = false;
    std::shared_ptr<KTSegmentedScrollerProtocol> segmentDelegate() const { return segmentDelegate_.lock(); }

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) override;

private:
    bool segmented() const { return canScrollX() && segments > 0; }
    void setScrollX(float x);
    void interactionEnded();
    unsigned currentSegment_ = 0;
    std::weak_ptr<KTSegmentedScrollerProtocol> segmentDelegate_;
};

class KTSwipeClip : public KTMovieClip, public KTClipTouchSteps {
    XR_OBJECT(KTSwipeClip, KTMovieClip)
public:
    enum Direction { Left = 0, Right = 1, Up = 2, Down = 3 };
    static constexpr float kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

    // Directions outside 0 to 3 are logged and ignored. The same target and
    // handler twice keeps the first.
    void addSwipeListenerWithTargetSelectorAndParams(int direction, const ObjectPtr& target,
                                                     const std::string& handler, const Value& params);
    void removeSwipeListenerWithTargetAndSelector(int direction, const Object* target, const std::string& handler);
    int getCurrentHandlerPriority() override;
    bool hasSwipeListeners() const { return !listeners_.empty(); }
    void setSwipeRegion(sg::Rect region) { swipeRegion_ = region; }
    void setSwipeRegionFromBounds();
    sg::Rect swipeRegion() const { return swipeRegion_; }
    bool swipesEnabled = true;

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;

private:
    using Listeners = std::vector<std::pair<std::string, KTMovieClipCallbackPtr>>;  // earliest first
    std::map<int, Listeners> listeners_;
    sg::Point lastSwipeClick_;
    double lastTime_ = 0;
    sg::Rect swipeRegion_;
};

class PanSwipeProtocol {
public:
    virtual ~PanSwipeProtocol() = default;
    virtual float panSwipeStartingPositionChange(sg::Point touchStart) = 0;
    virtual void panSwipeStart() = 0;
    virtual void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float seconds, float change, float total,
                                                                          bool ended) = 0;
};

class KTPanSwipeClip : public KTMovieClip, public KTClipTouchSteps {
    XR_OBJECT(KTPanSwipeClip, KTMovieClip)
public:
    // Not owned: a screen that sets itself as delegate of its own clip is
    // still freed; a delegate that has gone hears nothing.
    void setSwipeDelegate(const std::shared_ptr<PanSwipeProtocol>& delegate) { mSwipeDelegate = delegate; }
    std::shared_ptr<PanSwipeProtocol> swipeDelegate() const { return mSwipeDelegate.lock(); }
    int getCurrentHandlerPriority() override;
    void manageMoveTouchEndedWithEvent(sg::Touch& touch, bool ended, const sg::TouchEvent* event);

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;

    bool swipesEnabled = true;
    int panDirection = 0;
    float panMultiplier = 1.0f;
    bool inSwipeMode() const { return mInSwipeMode; }
    float totalPanDistance() const { return mTotalPanDistance; }

private:
    bool mFollowTouch = false;
    bool mInSwipeMode = false;
    float mTotalPanDistance = 0;
    float mStartingTotalPanDistance = 0;
    std::weak_ptr<PanSwipeProtocol> mSwipeDelegate;
    float mVerticalPanAmount = 0, mHorizontalPanAmount = 0;
    sg::Point mLastTouchPosition;
    double mLastTouchTime = 0, mStartTouchTime = 0;
};
