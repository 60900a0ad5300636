/*
 * Turns touches into three kinds of paging: a scroller that settles on segments, a clip that
 * reports quick swipes to listeners, and a clip that streams a pan to a delegate. In the scroller,
 * a release or cancel runs updateSegments, which picks a segment from the scroll offset and hands
 * it to setCurrentSegment, where the glide and the delegate call happen. Both swipe clips note
 * where and when a touch began and measure later points in node space. They also consult the
 * shared helper's scrollerActive flag, so a drag taken by a scroller is not read as a swipe too;
 * the pan clip raises that flag itself.
 */
#include "framework/ui/widgets/KTPaging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/util/KTTouchExtras.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Actions.h"

// ---- segmented scroller -------------------------------------------------------------------------

KTSegmentedScroller::KTSegmentedScroller() { setScrollRubberBanding(true); }

float KTSegmentedScroller::segmentWidth() const { return scrollRect().size.width - 2 * insets; }

// Gives the x at which segment k rests. With a scroll rect 320 wide, insets of 20 and loopDummies
// 1, a segment is 280 wide, so segment 0 rests at 20 - 280 = -260 and segment 1 at -540. k is
// signed because -1 and segments name the dummy slots on either side of the real ones.
float KTSegmentedScroller::segmentBase(int k) const {
    return insets - segmentWidth() * static_cast<float>(k + static_cast<int>(loopDummies));
}

// The limits follow the current segment, not the whole content. If the content is 280 wide per
// slot, in the example of segmentBase, left and right both come to -260 for segment 0 (right: 320
// - 20 - 2 * 280), so the range closes on the segment's resting x.
float KTSegmentedScroller::scrollLeft() const {
    if (!segmented()) return KTMovieClip::scrollLeft();
    float s = getContentSize().width / static_cast<float>(segments + 2 * loopDummies);
    return insets - s * static_cast<float>(currentSegment_ + loopDummies);
}

float KTSegmentedScroller::scrollRight() const {
    if (!segmented()) return KTMovieClip::scrollRight();
    float s = getContentSize().width / static_cast<float>(segments + 2 * loopDummies);
    return scrollRect().size.width - insets - s * static_cast<float>(currentSegment_ + loopDummies + 1);
}

void KTSegmentedScroller::setScrollX(float x) { setScrollPosition({x, scrollPosition().y}); }

void KTSegmentedScroller::setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(
    unsigned n, float inset, std::weak_ptr<KTSegmentedScrollerProtocol> delegate, unsigned current) {
    // setCurrentSegment derives its target from segments and insets and reports to the delegate,
    // so these are stored before it is called.
    segments = n;
    insets = inset;
    segmentDelegate_ = std::move(delegate);
    setCurrentSegment(current);
    if (n < 2) {
        setScrollRubberBanding(false);
        setScrollX(scrollLeft());
    }
    if (animateSegmentSelection) {
        setScrollX(scrollLeft());
        setScrollVelocity({});
    }
}

void KTSegmentedScroller::setCurrentSegment(unsigned segment) {
    // Stored before scrollLeft() is read below, since the glide's target depends on it. The index
    // is taken as given, without a range check.
    currentSegment_ = segment;
    if (animateSegmentSelection) {
        setScrollRubberBanding(false);
        // The scroller runs the action that holds this callback, so a strong pointer here would
        // form a cycle for as long as the action lives.
        std::weak_ptr<KTSegmentedScroller> weak = sharedSelfAs<KTSegmentedScroller>();
        auto scroll = KTScrollTo::actionWithDurationTo(0.2f, {scrollLeft(), scrollPosition().y});
        runAction(sg::Sequence::create(sg::EaseInOut::create(scroll, 2), sg::CallFunc::create([weak] {
                                           if (auto self = weak.lock()) {
                                               self->setScrollRubberBanding(true);
                                               self->setScrollVelocity({});
                                           }
                                       })));
    }
    if (auto d = segmentDelegate()) d->segmentScrollerSelectSegment(*this, segment);
}

void KTSegmentedScroller::advance() {
    unsigned k = currentSegment_ + 1;
    if (k >= segments) {
        k = 0;
        // Wrapping forwards: the offset first jumps to the dummy slot before segment 0, so the
        // glide still runs forwards. With three segments of 280, it goes from -820 to 20 and then
        // glides to -260. Without dummies it glides back across the list.
        if (loopDummies) setScrollX(segmentBase(-1));
    }
    setCurrentSegment(k);
}

void KTSegmentedScroller::retreat() {
    unsigned k;
    if (currentSegment_ == 0) {
        // The test for zero segments keeps the unsigned subtraction from wrapping round.
        k = segments ? segments - 1 : 0;
        // The mirror of advance: a jump to the dummy slot after the last segment, -1100 in the
        // same example, and then a glide to -820.
        if (loopDummies) setScrollX(segmentBase(static_cast<int>(segments)));
    } else {
        k = currentSegment_ - 1;
    }
    setCurrentSegment(k);
}

void KTSegmentedScroller::updateSegments() {
    if (!segmented()) return;
    const float x = scrollPosition().x;
    const unsigned c = currentSegment_;
    const double w = segmentWidth();
    // The segment changes once the offset is more than 15% of a segment away from rest. For
    // segment 0 at -260 and a width of 280, the bounds are -302 and -218; an x exactly on a bound
    // keeps the segment. One call moves by one segment at most, however far the drag went.
    const float f = static_cast<float>(static_cast<double>(segmentBase(static_cast<int>(c))) - 0.15 * w);
    const float r = static_cast<float>(static_cast<double>(segmentBase(static_cast<int>(c))) + 0.15 * w);
    if (x < f) {
        if (c + 1 < segments) {
            setCurrentSegment(c + 1);
        } else if (loopDummies) {
            // The distance past the bound is carried over to the dummy slot. With the last of
            // three segments at -820, the bound is -862; a release at -870 lands at 20 - 8 = 12.
            // The return skips the snap at the end, which would put x straight on the new segment.
            setScrollX(segmentBase(-1) - (f - x));
            setCurrentSegment(0);
            return;
        }
    } else if (x > r) {
        if (c > 0) {
            setCurrentSegment(c - 1);
        } else if (loopDummies) {
            setScrollX(segmentBase(static_cast<int>(segments)) + (x - r));
            setCurrentSegment(segments - 1);
            return;
        }
    }
    if (animateSegmentSelection) {
        setScrollX(scrollLeft());
        setScrollVelocity({});
    }
}

bool KTSegmentedScroller::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    bool took = KTClipEvents::baseTouchBegan(*this, touch, event);
    if (took)
        if (auto d = segmentDelegate(); d && d->answersUserInteraction()) {
            interactionBegan = true;
            d->segmentScrollerUserInteractionStarted(*this);
        }
    return took;
}

void KTSegmentedScroller::interactionEnded() {
    // Settling comes first, so the delegate's end call already sees the newly selected segment.
    if (isScrolling()) updateSegments();
    if (interactionBegan)
        if (auto d = segmentDelegate(); d && d->answersUserInteraction()) d->segmentScrollerUserInteractionEnded(*this);
}

void KTSegmentedScroller::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    interactionEnded();
    KTClipEvents::baseTouchEnded(*this, touch, event);
}

void KTSegmentedScroller::clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event) {
    interactionEnded();
    KTClipEvents::baseTouchCancelled(*this, touch, event);
}

// ---- swipes ------------------------------------------------------------------------------------------------

namespace {

// Identifies a listener by the target's address and handler name. The target is not dereferenced.
std::string listenerKey(const Object* target, const std::string& handler) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(target));
    return std::string(buf) + "_" + handler;
}

bool validDirection(int direction) {
    if (direction >= KTSwipeClip::Left && direction <= KTSwipeClip::Down) return true;
    XR_LOG_WARNING("swipe direction %@ is not one of 0 to 3", direction);
    return false;
}

}  // namespace

void KTSwipeClip::addSwipeListenerWithTargetSelectorAndParams(int direction, const ObjectPtr& target,
                                                              const std::string& handler, const Value& params) {
    if (!validDirection(direction)) return;
    auto& list = listeners_[direction];
    std::string key = listenerKey(target.get(), handler);
    bool present = std::any_of(list.begin(), list.end(), [&](const auto& l) { return l.first == key; });
    // Adding the same target and handler again for a direction keeps the first entry, along with
    // its original params.
    if (!present) list.emplace_back(key, KTMovieClipCallback::callbackWithTargetSelectorParams(target, handler, params));
    setTouchDelegates();
}

void KTSwipeClip::removeSwipeListenerWithTargetAndSelector(int direction, const Object* target,
                                                           const std::string& handler) {
    if (!validDirection(direction)) return;
    auto it = listeners_.find(direction);
    if (it == listeners_.end()) return;
    std::string key = listenerKey(target, handler);
    std::erase_if(it->second, [&](const auto& l) { return l.first == key; });
    // Empty lists are erased so that listeners_.empty() means no listener is left in any
    // direction; getCurrentHandlerPriority and the touch tests rely on that.
    if (it->second.empty()) listeners_.erase(it);
    if (listeners_.empty()) setTouchDelegates();
}

int KTSwipeClip::getCurrentHandlerPriority() { return listeners_.empty() ? -1 : 0; }

void KTSwipeClip::setSwipeRegionFromBounds() { swipeRegion_ = kt::getBounds(this).rect(); }

bool KTSwipeClip::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    if (!listeners_.empty() && kt::isVisibleInWorld(this) && mouseEnabled() &&
        KTClipEvents::parentMouseChildrenIsSet(this) && swipesEnabled) {
        if (!KTUserFlow::userFlow()->allowTouchOnClip(*this)) return false;
        lastSwipeClick_ = convertToNodeSpace(KTTouchExtras::convertToGL(touch));
        lastTime_ = secondsSince1970();
        // Whether the touch is the clip's (inside its bounds, not masked away)
        // is the base handler's to say, as for any clip; it also starts a click.
        return KTClipEvents::baseTouchBegan(*this, touch, event);
    }
    return KTClipEvents::baseTouchBegan(*this, touch, event);
}

void KTSwipeClip::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    if (!listeners_.empty() && swipesEnabled && !KTMovieClipHelper::sharedHelper().scrollerActive &&
        secondsSince1970() - lastTime_ <= kMaximumDuration) {
        sg::Point end = convertToNodeSpace(KTTouchExtras::convertToGL(touch));
        float dx = end.x - lastSwipeClick_.x, dy = end.y - lastSwipeClick_.y;
        const float m = kMinimumDistance;
        if (std::fabs(dx) >= m || std::fabs(dy) >= m) {
            // Indexed by direction value. The main axis must reach the minimum distance m while
            // the other stays below it: dx = -1.5m with dy = 0.2m matches entry 0, whereas a
            // diagonal with both at m or more matches none and goes to the base handler as an
            // ordinary release.
            const bool matches[4] = {dx <= -m && std::fabs(dy) < m, dx >= m && std::fabs(dy) < m,
                                     dy >= m && std::fabs(dx) < m, dy <= -m && std::fabs(dx) < m};
            for (int d = Left; d <= Down; ++d) {
                auto it = listeners_.find(d);
                if (!matches[d] || it == listeners_.end() || it->second.empty()) continue;
                // Copied out of the list first, because the handler may remove its own listener.
                // Only the first listener of a direction is called, and the return keeps the base
                // handler from seeing the release.
                auto callback = it->second.front().second;
                callback->performCallbackWithSender(Value(std::static_pointer_cast<Object>(sharedSelfAs<KTMovieClip>())));
                return;
            }
        }
    }
    KTClipEvents::baseTouchEnded(*this, touch, event);
}

// ---- pan swipes ------------------------------------------------------------------------------------------------

int KTPanSwipeClip::getCurrentHandlerPriority() { return swipesEnabled ? 0 : -1; }

bool KTPanSwipeClip::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    bool took = KTClipEvents::baseTouchBegan(*this, touch, event);
    if (took && swipesEnabled) {
        sg::Point p = convertToNodeSpace(KTTouchExtras::convertToGL(touch));
        mLastTouchPosition = p;
        mLastTouchTime = mStartTouchTime = secondsSince1970();
        mFollowTouch = true;
        if (auto delegate = mSwipeDelegate.lock()) {
            // The delegate may start the total at a position of its own, say 300. The copy kept in
            // mStartingTotalPanDistance lets the move handler measure the distance of this touch
            // alone.
            mTotalPanDistance = delegate->panSwipeStartingPositionChange(p);
            delegate->panSwipeStart();
        } else {
            mTotalPanDistance = 0;
        }
        mStartingTotalPanDistance = mTotalPanDistance;
        mHorizontalPanAmount = mVerticalPanAmount = 0;
    } else {
        mFollowTouch = false;
    }
    mInSwipeMode = false;
    return took;
}

void KTPanSwipeClip::clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    if (mFollowTouch) manageMoveTouchEndedWithEvent(touch, false, event);
    KTClipEvents::baseTouchMoved(*this, touch, event);
}

void KTPanSwipeClip::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    if (mFollowTouch) manageMoveTouchEndedWithEvent(touch, true, event);
    KTClipEvents::baseTouchEnded(*this, touch, event);
    // Cleared last, since the final report above still depends on it.
    mInSwipeMode = false;
}

void KTPanSwipeClip::manageMoveTouchEndedWithEvent(sg::Touch& touch, bool ended, const sg::TouchEvent*) {
    sg::Point p = convertToNodeSpace(KTTouchExtras::convertToGL(touch));
    float dx = p.x - mLastTouchPosition.x, dy = p.y - mLastTouchPosition.y;
    mHorizontalPanAmount += dx;
    mVerticalPanAmount += dy;
    // Both stay 0 for a panDirection other than 0 or 1, so such a clip adds no distance.
    float change = 0, cross = 0;
    if (panDirection == 0) {
        change = dx;
        cross = std::fabs(mVerticalPanAmount);
    } else if (panDirection == 1) {
        change = dy;
        cross = std::fabs(mHorizontalPanAmount);
    }
    change *= panMultiplier;
    mTotalPanDistance += change;
    float moved = mTotalPanDistance - mStartingTotalPanDistance;
    double now = secondsSince1970();
    double elapsed = now - mLastTouchTime;
    auto& helper = KTMovieClipHelper::sharedHelper();
    if (!mInSwipeMode) {
        if (helper.scrollerActive) {
            mTotalPanDistance = 0;
            // A swipe starts after more than 10 units along the pan axis, if that exceeds the
            // drift across it. With a multiplier of 1, 12 along and 5 across gives 2.4 and starts;
            // 12 along and 15 across gives 0.8 and waits for later moves. The test for zero drift
            // avoids a division by zero.
            mHorizontalPanAmount = mVerticalPanAmount = 0;
        } else if (std::fabs(moved) > 10 && (cross == 0 || std::fabs(moved) / cross > 1)) {
            KTClipEvents::dispatchEventToChildren(*this, KTClipEvents::ScrollCancel, &touch, this);
            mInSwipeMode = true;
            helper.scrollerActive = true;
            // The first report covers the whole distance and time since the touch began, so the
            // movement held back below the threshold is not lost. Later reports carry one event's
            // share.
            change = moved;
            elapsed = now - mStartTouchTime;
        }
    }
    // A touch that stays below the threshold sends no update, not even on release, so
    // panSwipeStart may have no ended report after it. A release that crosses the threshold itself
    // sends a single report with ended set.
    if (auto delegate = mSwipeDelegate.lock(); mInSwipeMode && delegate)
        delegate->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(static_cast<float>(elapsed), change,
                                                                                 mTotalPanDistance, ended);
    mLastTouchPosition = p;
    mLastTouchTime = now;
}
