/*
 * Turns touch events into gesture states for tap, long press, pan, pinch and press-down. For the
 * first four, a ktTouches handler of the base class leads through touchesChanged to the class's
 * own handleTouches, where the phases, number and distances of the touches choose the next state.
 * States go through setState, which may consult the delegate and then reports to the observing
 * manager; reset writes the state without a report. Tap and long press also run timers on the main
 * run loop, so their state can change between touch events. Tap, long press and pinch extend reset
 * to drop what the last sequence left behind.
 */
#include "framework/ui/gestures/KTGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/gestures/KTGestureManager.h"
#include "framework/ui/util/KTTouchExtras.h"
#include "platform/foundation/Handlers.h"

// A clip attaching a recognizer names itself as its node.
XR_HANDLERS(KTGestureRecognizer, XR_HANDLER("setNode:", setNodeValue));

namespace {

// Seconds a tap waits after a lift with too few taps before it fails.
constexpr double kTapFailureDelay = 0.3;

float distance(sg::Point a, sg::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- base ---------------------------------------------------------------------------------------

KTGestureRecognizer::~KTGestureRecognizer() { targets_.clear(); }

void KTGestureRecognizer::initWithTargetAction(const ObjectPtr& target, const std::string& action) {
    targets_.clear();
    addTargetAction(target, action);
}

// The target is held weakly, so a recognizer does not keep it alive. The raw pointer beside it
// serves only for comparison and lets removeTargetAction find an entry whose target is already
// gone.
void KTGestureRecognizer::addTargetAction(const ObjectPtr& target, const std::string& action) {
    targets_.push_back({target, target.get(), action});
}

void KTGestureRecognizer::removeTargetAction(const Object* target, const std::string& action) {
    auto it = std::find_if(targets_.begin(), targets_.end(),
                           [&](const Target& t) { return t.identity == target && t.action == action; });
    if (it != targets_.end()) targets_.erase(it);
}

void KTGestureRecognizer::fireActionOnTargets() {
    // The strong reference keeps the recognizer alive while the actions run, even if one of them
    // drops the last outside owner. Entries whose target has died are skipped.
    auto self = sharedSelfAs<KTGestureRecognizer>();
    auto entries = targets_;  // an action may change the list
    for (const auto& t : entries)
        if (auto target = t.target.lock()) target->perform(t.action, Value(std::static_pointer_cast<Object>(self)));
}

// Leaving possible for a state other than failed needs the delegate's consent, including a tap's
// direct step from possible to ended. A refusal leaves the state at possible, yet the manager
// still gets its report, with previous and current state equal.
void KTGestureRecognizer::setState(int state) {
    int previous = state_;
    bool refused = false;
    if (state != KTGestureStateFailed && state_ == KTGestureStatePossible) {
        // Whether the delegate answers is looked up once, at the first attempt to leave possible,
        // and neither reset nor setDelegate repeats the lookup. The delegate must therefore be in
        // place before the first touch sequence.
        if (!delegateCheckedShouldBegin_) {
            delegateCheckedShouldBegin_ = true;
            auto d = delegate();
            delegateHasShouldBegin_ = d && d->answersShouldBegin();
        }
        if (delegateHasShouldBegin_)
            if (auto d = delegate()) refused = !d->gestureRecognizerShouldBegin(*this);
    }
    if (!refused) state_ = state;
    if (observer_) {
        // Handling the report may release the recognizer, so it holds itself until the call
        // returns.
        auto keep = sharedSelfAs<KTGestureRecognizer>();
        observer_->observeStateChange(*this, previous);
    }
}

// Goes around setState on purpose of the contract in the header: neither the delegate nor the
// manager hears of it. Overrides call this and then clear their own fields.
void KTGestureRecognizer::reset() { state_ = KTGestureStatePossible; }

sg::Point KTGestureRecognizer::locationInNode(sg::Node* node) const {
    return node ? node->convertToNodeSpace(location_) : sg::Point();
}

sg::Point KTGestureRecognizer::glOf(const sg::Touch& touch) { return KTTouchExtras::convertToGL(touch); }
sg::Point KTGestureRecognizer::previousGlOf(const sg::Touch& touch) {
    return KTTouchExtras::convertToPreviousGLPosition(touch);
}

// Lifted and cancelled touches are left out of both sum and count. Touches down at (10, 20) and
// (30, 40) give (20, 30), and a third that has just ended does not shift it.
sg::Point KTGestureRecognizer::calculateCentroid(const sg::TouchSet& touches) {
    sg::Point sum;
    int n = 0;
    for (const auto& t : touches) {
        if (!t || !isDown(*t)) continue;
        sum = sum + glOf(*t);
        ++n;
    }
    return n ? sg::Point(sum.x / static_cast<float>(n), sum.y / static_cast<float>(n)) : sg::Point();
}

void KTGestureRecognizer::ktTouchesBeganWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // The location covers the event's whole set of touches, so a finger that rests while another
    // moves still counts.
    location_ = calculateCentroid(allTouches(touches, event));
    touchesChanged(touches, event);
}

void KTGestureRecognizer::ktTouchesMovedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    location_ = calculateCentroid(allTouches(touches, event));
    touchesChanged(touches, event);
}

// The location stays as it was; taking the centroid after the last lift would move it to (0, 0)
// just when an action may read it.
void KTGestureRecognizer::ktTouchesEndedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    touchesChanged(touches, event);
}

void KTGestureRecognizer::ktTouchesCancelledWithEvent(const sg::TouchSet&, const sg::TouchEvent*) {
    setState(KTGestureStateFailed);
}

// Each slot holds one pending timer at most, because the old one is cancelled first. The step has
// to zero its slot itself, as checkForFailure and longPressBegan do, since the timer's id is spent
// once it fires.
void KTGestureRecognizer::scheduleTimer(TimerId& slot, double seconds, std::function<void(KTGestureRecognizer&)> step) {
    cancelTimer(slot);
    std::weak_ptr<KTGestureRecognizer> weak = sharedSelfAs<KTGestureRecognizer>();
    slot = RunLoop::main().after(seconds, [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

void KTGestureRecognizer::cancelTimer(TimerId& slot) {
    if (slot) RunLoop::main().cancel(slot);
    slot = 0;
}

// An object that is not a scene node casts to null and so clears the node.
void KTGestureRecognizer::setNodeValue(const Value& node) {
    setNode(std::dynamic_pointer_cast<sg::Node>(node.asObject()));
}

// ---- touch-down bookkeeping ---------------------------------------------------------------------

void KTTouchDownRecognizer::recordInitialPoints(const sg::TouchSet& touches) {
    for (const auto& t : touches)
        if (t && t->phase() == sg::TouchPhase::Began) initialPoints_[t->id()] = glOf(*t);
}

// The limit is inclusive: with 10, a touch exactly 10 points from its start still passes. One
// touch beyond it fails the whole set.
bool KTTouchDownRecognizer::withinDistance(const sg::TouchSet& touches, float limit) const {
    for (const auto& t : touches) {
        if (!t) continue;
        auto it = initialPoints_.find(t->id());
        sg::Point start = it == initialPoints_.end() ? sg::Point() : it->second;
        if (distance(start, glOf(*t)) > limit) return false;
    }
    return true;
}

// ---- tap ------------------------------------------------------------------------------------------

KTTapGestureRecognizer::~KTTapGestureRecognizer() { cancelTimer(failureTimer_); }

void KTTapGestureRecognizer::reset() {
    // A timer left from the last sequence would otherwise fail the next one.
    cancelTimer(failureTimer_);
    KTGestureRecognizer::reset();
    started_ = false;
    initialPoints_.clear();
}

void KTTapGestureRecognizer::handleTouches(const sg::TouchSet& touches) {
    // New touch input ends the wait for a further tap. Start points are recorded before the
    // distance check so that a touch that has just gone down is measured from its own position.
    cancelTimer(failureTimer_);
    recordInitialPoints(touches);
    if (state_ != KTGestureStatePossible) return;
    if (!distanceIsOk(touches)) return;
    if (started_)
        lookForTouchUps(touches);
    else
        lookForTouchDowns(touches);
}

bool KTTapGestureRecognizer::distanceIsOk(const sg::TouchSet& touches) {
    if (withinDistance(touches, clickToPanEpsilon())) return true;
    setState(KTGestureStateFailed);
    return false;
}

// Waits for the right number of fingers on the right tap. With two taps required, the first touch
// has tap count 1 and is passed over, its lift starts the failure timer, and the second touch,
// with tap count 2, cancels the timer and sets started_.
void KTTapGestureRecognizer::lookForTouchDowns(const sg::TouchSet& touches) {
    unsigned count = 0;
    for (const auto& t : touches) {
        if (!t) continue;
        if (t->phase() == sg::TouchPhase::Ended && static_cast<unsigned>(t->tapCount()) < numberOfTapsRequired) {
            scheduleTimer(failureTimer_, kTapFailureDelay,
                          [](KTGestureRecognizer& r) { static_cast<KTTapGestureRecognizer&>(r).checkForFailure(); });
            return;
        }
        if (isDown(*t)) ++count;
    }
    // Multiples of the required count pass too, so a fourth tap can serve a double tap. The test
    // for 0 comes first because the remainder by 0 is undefined.
    for (const auto& t : touches)
        if (t && (numberOfTapsRequired == 0 || static_cast<unsigned>(t->tapCount()) % numberOfTapsRequired != 0)) return;
    if (count == numberOfTouchesRequired) started_ = true;
}

// Runs once the fingers are down. A further touch going down fails the tap; otherwise it ends as
// soon as none of the touches passed in is moving or resting.
void KTTapGestureRecognizer::lookForTouchUps(const sg::TouchSet& touches) {
    bool anyStillDown = false;
    for (const auto& t : touches) {
        if (!t) continue;
        if (t->phase() == sg::TouchPhase::Began) {
            setState(KTGestureStateFailed);
            return;
        }
        if (t->phase() == sg::TouchPhase::Moved || t->phase() == sg::TouchPhase::Stationary) anyStillDown = true;
    }
    if (!anyStillDown) setState(KTGestureStateEnded);
}

void KTTapGestureRecognizer::checkForFailure() {
    failureTimer_ = 0;
    setState(KTGestureStateFailed);
}

// ---- long press -----------------------------------------------------------------------------------

KTLongPressGestureRecognizer::~KTLongPressGestureRecognizer() { cancelTimer(beganTimer_); }

void KTLongPressGestureRecognizer::reset() {
    cancelTimer(beganTimer_);
    KTGestureRecognizer::reset();
    initialPoints_.clear();
    started_ = false;
}

// Drift is checked first and in both phases, so moving too far fails the press even after it has
// been recognized.
void KTLongPressGestureRecognizer::handleTouches(const sg::TouchSet& touches) {
    recordInitialPoints(touches);
    if (!withinDistance(touches, allowableMovement)) {
        setState(KTGestureStateFailed);
        return;
    }
    if (state_ == KTGestureStateChanged && started_)
        lookForTouchUps(touches);
    else if (state_ == KTGestureStatePossible && !started_)
        lookForTouchDowns(touches);
}

void KTLongPressGestureRecognizer::lookForTouchDowns(const sg::TouchSet& touches) {
    unsigned count = 0;
    for (const auto& t : touches) {
        if (!t) continue;
        // The tap count must match exactly, unlike the tap recognizer, which accepts multiples.
        if (static_cast<unsigned>(t->tapCount()) != numberOfTapsRequired) return;
        if (isDown(*t)) ++count;
    }
    if (count != numberOfTouchesRequired) return;
    // Set so that later events do not restart the wait: with a duration of 0.5 s, a small move at
    // 0.2 s leaves the timer due at 0.5 s.
    started_ = true;
    scheduleTimer(beganTimer_, minimumPressDuration,
                  [](KTGestureRecognizer& r) { static_cast<KTLongPressGestureRecognizer&>(r).longPressBegan(); });
}

// Recognition goes straight from possible to changed, the state in which handleTouches looks for
// lifts. The check is needed because failing by drift does not cancel the timer, which may then
// fire on a failed recognizer.
void KTLongPressGestureRecognizer::longPressBegan() {
    beganTimer_ = 0;
    if (state_ == KTGestureStatePossible) setState(KTGestureStateChanged);
}

void KTLongPressGestureRecognizer::lookForTouchUps(const sg::TouchSet& touches) {
    for (const auto& t : touches) {
        if (!t) continue;
        if (t->phase() == sg::TouchPhase::Ended)
            setState(state_ == KTGestureStateChanged ? KTGestureStateEnded : KTGestureStateFailed);
        else if (t->phase() == sg::TouchPhase::Began)
            setState(KTGestureStateFailed);
    }
}

// ---- pan ----------------------------------------------------------------------------------------------

void KTPanGestureRecognizer::ktTouchesBeganWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    velocity_ = sg::Point();
    // Must precede the base call, which runs handleTouches and measures the travelled distance
    // from this point.
    initialScreenLocation_ = calculateCentroid(touches);
    KTGestureRecognizer::ktTouchesBeganWithEvent(touches, event);
}

void KTPanGestureRecognizer::handleTouches(const sg::TouchSet& touches) {
    // The newest timestamp is gathered here but stored only at the end, because calculateVelocity
    // needs the previous event's time to get its interval.
    double latest = timeOfLastTouch_;
    unsigned count = 0;
    for (const auto& t : touches) {
        if (!t) continue;
        if (isDown(*t)) {
            ++count;
            latest = std::max(latest, t->timestamp());
        } else if (t->phase() == sg::TouchPhase::Ended && state_ > KTGestureStateChanged) {
            setState(KTGestureStateFailed);
            return;
        }
    }
    // With the default limits of one finger, both a second finger and the last lift end a running
    // pan, while a pan that has not begun fails.
    if (count > maximumNumberOfTouches || count < minimumNumberOfTouches) {
        if (state_ == KTGestureStatePossible)
            setState(KTGestureStateFailed);
        else if (state_ == KTGestureStateBegan || state_ == KTGestureStateChanged)
            setState(KTGestureStateEnded);
    } else {
        // Updated only while the finger count is in range, so the translation keeps its last value
        // after the lift.
        lastScreenLocation_ = calculateCentroid(touches);
        if (state_ == KTGestureStateBegan || state_ == KTGestureStateChanged) {
            velocity_ = calculateVelocity(touches);
            setState(KTGestureStateChanged);
        } else if (state_ == KTGestureStatePossible &&
                   distance(initialScreenLocation_, lastScreenLocation_) > clickToPanEpsilon()) {
            setState(KTGestureStateBegan);
        }
    }
    timeOfLastTouch_ = latest;
}

// Blends 70 percent of the old velocity with 30 percent of the newest. At 100 points per second, a
// move of 5 points in 0.01 s is 500, giving 70 + 150 = 220. With several touches the old value
// stands.
sg::Point KTPanGestureRecognizer::calculateVelocity(const sg::TouchSet& touches) const {
    if (touches.size() != 1 || !touches.front()) return velocity_;
    const sg::Touch& t = *touches.front();
    double dt = t.timestamp() - timeOfLastTouch_;
    // Two events with one timestamp say nothing about speed.
    if (dt == 0 || !std::isfinite(dt)) return velocity_;
    sg::Point now = glOf(t), before = previousGlOf(t);
    return {static_cast<float>(0.7 * velocity_.x + 0.3 * (now.x - before.x) / dt),
            static_cast<float>(0.7 * velocity_.y + 0.3 * (now.y - before.y) / dt)};
}

sg::Point KTPanGestureRecognizer::translationInNode(sg::Node* node) const {
    if (!node) return {};
    // Both ends are converted before subtracting, so the result is a difference in the node's own
    // units.
    return node->convertToNodeSpace(lastScreenLocation_) - node->convertToNodeSpace(initialScreenLocation_);
}

// ---- pinch ------------------------------------------------------------------------------------------------

KTPinchGestureRecognizer::KTPinchGestureRecognizer() { reset(); }

void KTPinchGestureRecognizer::reset() {
    KTGestureRecognizer::reset();
    // Zero marks that no start distance has been taken yet; handleTouches takes one when two
    // fingers are down.
    initialDistance_ = 0;
    scale_ = 1;
    initialScale_ = 1;
    velocity_ = 0;
}

float KTPinchGestureRecognizer::distanceBetweenTouch1AndTouch2(const sg::Touch& a, const sg::Touch& b) {
    return distance(glOf(a), glOf(b));
}

float KTPinchGestureRecognizer::distanceForSetOfTouches(const sg::TouchSet& touches) {
    if (touches.size() < 2 || !touches[0] || !touches[1]) return 0;
    return distanceBetweenTouch1AndTouch2(*touches[0], *touches[1]);
}

// Works on the fingers still down. A running pinch needs exactly two: a third finger or a single
// lift ends it. Ended is handled with the running states, so two fingers down turn it back to
// changed if no reset came between.
void KTPinchGestureRecognizer::handleTouches(const sg::TouchSet& touches) {
    sg::TouchSet down;
    for (const auto& t : touches)
        if (t && isDown(*t)) down.push_back(t);
    size_t n = down.size();
    float d = n == 2 ? distanceForSetOfTouches(down) : 0;
    if (n == 0) {
        bool running = state_ == KTGestureStateBegan || state_ == KTGestureStateChanged;
        setState(running ? KTGestureStateEnded : KTGestureStateFailed);
        return;
    }
    if (state_ == KTGestureStateBegan || state_ == KTGestureStateChanged || state_ == KTGestureStateEnded) {
        if (n == 2) {
            handleTwoTouchesWithDistance(down, d);
            setState(KTGestureStateChanged);
        } else {
            setState(KTGestureStateEnded);
        }
        return;
    }
    if (state_ == KTGestureStatePossible && n == 2) {
        if (initialDistance_ == 0) {
            initialDistance_ = d;
            scale_ = 1;
            velocity_ = 0;
        }
        // Fingers that went down on one point have no distance to compare with yet.
        if (initialDistance_ == 0) return;
        // With scale_ at 1 and a start distance of 200, the pinch begins above about 220 or below
        // about 180. The start distance then becomes the present one, so the reported scale grows
        // from 1 instead of jumping by the threshold.
        if (std::fabs(d / initialDistance_ - scale_) > 0.1f) {
            initialDistance_ = d;
            setState(KTGestureStateBegan);
        }
    }
}

void KTPinchGestureRecognizer::handleTwoTouchesWithDistance(const sg::TouchSet& touches, float d) {
    // A start distance of 200 and a present one of 300 give 1.5 times the initial scale. Without
    // the check, a start distance of 0 would divide by zero.
    if (initialDistance_ != 0) scale_ = initialScale_ * d / initialDistance_;
    if (touches.size() < 2) return;
    const sg::Touch& a = *touches[0];
    const sg::Touch& b = *touches[1];
    sg::Point pa = glOf(a), pb = glOf(b);
    centroid_ = sg::Point((pa.x + pb.x) / 2, (pa.y + pb.y) / 2);
    float before = distance(previousGlOf(a), previousGlOf(b));
    // Smoothed change of finger distance per event, not per second, and without sign: from 4, a
    // change from 200 to 190 gives 2.8 + 3 = 5.8.
    velocity_ = 0.7f * velocity_ + 0.3f * std::fabs(distance(pa, pb) - before);
}

// Start distance 200 and scale 1.5 mean the fingers are 300 apart; after setScale(1) the start
// distance is 300, and 330 then reads as 1.1. Zero is turned away because the initial scale is a
// divisor here.
void KTPinchGestureRecognizer::setScale(float scale) {
    if (scale == 0) return;
    // The start distance becomes the present finger distance, which now
    // reads as the given scale.
    initialDistance_ = initialDistance_ / initialScale_ * scale_;
    scale_ = initialScale_ = scale;
    velocity_ = 0;
}

// ---- press down -----------------------------------------------------------------------------------------------

void KTPressDownGestureRecognizer::ktTouchesBeganWithEvent(const sg::TouchSet&, const sg::TouchEvent*) {
    // The base handler is not called, so location() is not updated by this recognizer. Further
    // touches find the state no longer possible and change nothing until a reset.
    if (state_ == KTGestureStatePossible) setState(KTGestureStateEnded);
}

void KTPressDownGestureRecognizer::ktTouchesMovedWithEvent(const sg::TouchSet&, const sg::TouchEvent*) {
    setState(KTGestureStateCancelled);
}

void KTPressDownGestureRecognizer::ktTouchesEndedWithEvent(const sg::TouchSet&, const sg::TouchEvent*) {
    setState(KTGestureStateCancelled);
}
