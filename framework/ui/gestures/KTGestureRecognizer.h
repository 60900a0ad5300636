#pragma once
// Gesture recognizers of the clips: small state machines fed with touch
// events by the gesture manager. A recognizer only changes its state and its
// measurements; the manager sees every state report, arbitrates between
// recognizers and fires the actions.
//
// States: 0 possible, 1 began, 2 changed, 3 ended (a recognized discrete
// gesture), 4 cancelled, 5 failed. Positions are engine points (origin
// bottom left, y up).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Touch.h"

class KTGestureRecognizer;
class KTGestureManager;
using KTGestureRecognizerPtr = std::shared_ptr<KTGestureRecognizer>;

enum KTGestureRecognizerState : int {
    KTGestureStatePossible = 0,
    KTGestureStateBegan = 1,
    KTGestureStateChanged = 2,
    KTGestureStateEnded = 3,
    KTGestureStateCancelled = 4,
    KTGestureStateFailed = 5,
};

// Optional hooks; an operation counts only when its answers...() says so.
class KTGestureRecognizerDelegate {
public:
    virtual ~KTGestureRecognizerDelegate() = default;
    virtual bool answersShouldBegin() const { return false; }
    virtual bool gestureRecognizerShouldBegin(KTGestureRecognizer&) { return true; }
    virtual bool answersShouldRecognizeSimultaneously() const { return false; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(KTGestureRecognizer&,
                                                                                     KTGestureRecognizer&) {
        return false;
    }
    virtual bool answersShouldRequireFailure() const { return false; }
    virtual bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(KTGestureRecognizer&, KTGestureRecognizer&) {
        return false;
    }
};

class KTGestureRecognizer : public Object {
    XR_OBJECT(KTGestureRecognizer, Object)
public:
    struct Target {
        std::weak_ptr<Object> target;
        const Object* identity = nullptr;
        std::string action;
    };

    ~KTGestureRecognizer() override;

    // A recognizer of the class T, made with one target entry.
    template <class T = KTGestureRecognizer>
    static std::shared_ptr<T> gestureRecognizerWithTargetAction(const ObjectPtr& target, const std::string& action) {
        auto r = std::make_shared<T>();
        r->initWithTargetAction(target, action);
        return r;
    }
    void initWithTargetAction(const ObjectPtr& target, const std::string& action);
    // Appends an entry (no duplicate check).
    void addTargetAction(const ObjectPtr& target, const std::string& action);
    // Removes the first entry with that target and action.
    void removeTargetAction(const Object* target, const std::string& action);
    // Calls each entry's action with the recognizer, in list order.
    void fireActionOnTargets();

    int state() const { return state_; }
    // Stores the state (a delegate may keep the recognizer possible) and
    // reports the call to the manager with the state before it.
    void setState(int state);
    // Back to possible, with no report.
    virtual void reset();
    sg::Point location() const { return location_; }
    sg::Point locationInNode(sg::Node* node) const;
    // Mean engine position of the touches that are down; (0, 0) when none.
    static sg::Point calculateCentroid(const sg::TouchSet& touches);
    static float clickToPanEpsilon() { return 10.0f; }

    // Fed by the manager. Began and moved take the centroid of the event's
    // down touches as the location; then each handler runs touchesChanged.
    virtual void ktTouchesBeganWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void ktTouchesMovedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void ktTouchesEndedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void ktTouchesCancelledWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event);

    // Kept for callers; failure requirements come from the delegate only.
    void ignoreTouchForEvent(const sg::Touch&, const sg::TouchEvent*) {}
    void requireGestureRecognizerToFail(const KTGestureRecognizerPtr&) {}
    bool canPreventGestureRecognizer(const KTGestureRecognizerPtr&) const { return true; }
    bool canBePreventedByGestureRecognizer(const KTGestureRecognizerPtr&) const { return true; }
    bool shouldRequireFailureOfGestureRecognizer(const KTGestureRecognizerPtr&) const { return true; }
    bool shouldBeRequiredToFailByGestureRecognizer(const KTGestureRecognizerPtr&) const { return true; }

    const std::vector<Target>& targets() const { return targets_; }
    void setTargets(std::vector<Target> targets) { targets_ = std::move(targets); }
    std::shared_ptr<KTGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KTGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    sg::NodePtr node() const { return node_.lock(); }
    void setNode(const sg::NodePtr& node) { node_ = node; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

    // The manager that observes the state reports (set while registered).
    void setObserver(KTGestureManager* manager) { observer_ = manager; }
    KTGestureManager* observer() const { return observer_; }

protected:
    // A recognizer's own step after began, moved and ended.
    virtual void touchesChanged(const sg::TouchSet&, const sg::TouchEvent*) {}
    // The engine position of a touch, now and before its last move.
    static sg::Point glOf(const sg::Touch& touch);
    static sg::Point previousGlOf(const sg::Touch& touch);
    static bool isDown(const sg::Touch& touch) { return touch.phase() <= sg::TouchPhase::Stationary; }
    static const sg::TouchSet& allTouches(const sg::TouchSet& touches, const sg::TouchEvent* event) {
        return event ? event->allTouches : touches;
    }
    // A cancellable delayed call on the main run loop; a new one replaces it.
    // The step runs only while the recognizer lives.
    void scheduleTimer(TimerId& slot, double seconds, std::function<void(KTGestureRecognizer&)> step);
    static void cancelTimer(TimerId& slot);

    int state_ = KTGestureStatePossible;
    sg::Point location_;

private:
    void setNodeValue(const Value& node);
    bool delegateCheckedShouldBegin_ = false;
    bool delegateHasShouldBegin_ = false;
    bool enabled_ = false;
    std::vector<Target> targets_;
    std::weak_ptr<KTGestureRecognizerDelegate> delegate_;
    std::weak_ptr<sg::Node> node_;
    KTGestureManager* observer_ = nullptr;
};

// Shared by tap and long press: where each touch went down, by identity.
class KTTouchDownRecognizer : public KTGestureRecognizer {
    XR_OBJECT(KTTouchDownRecognizer, KTGestureRecognizer)
public:
    unsigned numberOfTapsRequired = 1;
    unsigned numberOfTouchesRequired = 1;
    const std::map<intptr_t, sg::Point>& initialPoints() const { return initialPoints_; }

protected:
    void recordInitialPoints(const sg::TouchSet& touches);
    // Whether every touch stayed within the distance of where it went down.
    bool withinDistance(const sg::TouchSet& touches, float distance) const;
    std::map<intptr_t, sg::Point> initialPoints_;
    bool started_ = false;
};

class KTTapGestureRecognizer : public KTTouchDownRecognizer {
    XR_OBJECT(KTTapGestureRecognizer, KTTouchDownRecognizer)
public:
    ~KTTapGestureRecognizer() override;
    void reset() override;
    void handleTouches(const sg::TouchSet& touches);
    // Fails the tap when a touch went further than the tap allows.
    bool distanceIsOk(const sg::TouchSet& touches);
    void lookForTouchDowns(const sg::TouchSet& touches);
    void lookForTouchUps(const sg::TouchSet& touches);
    void checkForFailure();

protected:
    // The tap looks at the changed touches only.
    void touchesChanged(const sg::TouchSet& touches, const sg::TouchEvent*) override { handleTouches(touches); }

private:
    TimerId failureTimer_ = 0;
};

class KTLongPressGestureRecognizer : public KTTouchDownRecognizer {
    XR_OBJECT(KTLongPressGestureRecognizer, KTTouchDownRecognizer)
public:
    ~KTLongPressGestureRecognizer() override;
    double minimumPressDuration = 0.5;
    float allowableMovement = clickToPanEpsilon();

    void reset() override;
    void handleTouches(const sg::TouchSet& touches);
    void lookForTouchDowns(const sg::TouchSet& touches);
    void lookForTouchUps(const sg::TouchSet& touches);
    void longPressBegan();

protected:
    void touchesChanged(const sg::TouchSet& t, const sg::TouchEvent* e) override { handleTouches(allTouches(t, e)); }

private:
    TimerId beganTimer_ = 0;
};

class KTPanGestureRecognizer : public KTGestureRecognizer {
    XR_OBJECT(KTPanGestureRecognizer, KTGestureRecognizer)
public:
    unsigned minimumNumberOfTouches = 1;
    unsigned maximumNumberOfTouches = 1;

    void ktTouchesBeganWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void handleTouches(const sg::TouchSet& touches);
    // Points per second, smoothed; unchanged when no time has passed.
    sg::Point calculateVelocity(const sg::TouchSet& touches) const;

    sg::Point velocity() const { return velocity_; }
    sg::Point translation() const { return lastScreenLocation_ - initialScreenLocation_; }
    void setTranslation(sg::Point p) { initialScreenLocation_ = lastScreenLocation_ - p; }
    sg::Point translationInNode(sg::Node* node) const;

protected:
    void touchesChanged(const sg::TouchSet& t, const sg::TouchEvent* e) override { handleTouches(allTouches(t, e)); }

private:
    double timeOfLastTouch_ = 0;
    sg::Point velocity_, initialScreenLocation_, lastScreenLocation_;
};

class KTPinchGestureRecognizer : public KTGestureRecognizer {
    XR_OBJECT(KTPinchGestureRecognizer, KTGestureRecognizer)
public:
    KTPinchGestureRecognizer();
    void reset() override;
    void handleTouches(const sg::TouchSet& touches);
    void handleTwoTouchesWithDistance(const sg::TouchSet& touches, float distance);
    static float distanceBetweenTouch1AndTouch2(const sg::Touch& a, const sg::Touch& b);
    static float distanceForSetOfTouches(const sg::TouchSet& touches);

    float scale() const { return scale_; }
    // 1 re-bases the pinch on the present finger distance; 0 is ignored.
    void setScale(float scale);
    float velocity() const { return velocity_; }
    sg::Point centroid() const { return centroid_; }
    void setCentroid(sg::Point p) { centroid_ = p; }

protected:
    void touchesChanged(const sg::TouchSet& t, const sg::TouchEvent* e) override { handleTouches(allTouches(t, e)); }

private:
    float initialDistance_ = 0, initialScale_ = 1, scale_ = 1, velocity_ = 0;
    sg::Point centroid_;
};

// Recognized the moment a touch goes down; any move or lift cancels it.
class KTPressDownGestureRecognizer : public KTGestureRecognizer {
    XR_OBJECT(KTPressDownGestureRecognizer, KTGestureRecognizer)
public:
    void ktTouchesBeganWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void ktTouchesMovedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void ktTouchesEndedWithEvent(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
};
