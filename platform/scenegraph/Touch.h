#pragma once
// Touches and the touch dispatcher.
//
// A touch carries an identity, its location and previous location in view
// coordinates (points, origin at the top left), its phase, tap count and
// timestamp. The host injects touch sets; the dispatcher hands them to
//  - targeted delegates, one touch at a time: a delegate claims a touch by
//    answering true at its beginning and then receives its moves and end;
//    a swallowing delegate hides claimed touches from the ones after it;
//  - standard delegates, which see every touch set.
// Each kind is called in ascending priority (equal priorities in order of
// registration, unless the one being added asks to go ahead of some of
// them: see GoesBefore). Delegates added or removed while a set is dispatched take
// effect at once for removal (a removed delegate is not called again) and
// after the dispatch for additions.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scenegraph/Geometry.h"

namespace sg {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    Touch() = default;
    Touch(intptr_t id, Point location) : id_(id), location_(location), previous_(location) {}

    intptr_t id() const { return id_; }
    // A number that identifies this touch while it lasts.
    intptr_t hash() const { return id_; }
    Point location() const { return location_; }
    Point previousLocation() const { return previous_; }
    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }

    // Moves the touch: the old location becomes the previous one.
    void moveTo(Point p, double timestamp) {
        previous_ = location_;
        location_ = p;
        timestamp_ = timestamp;
    }
    void setPhase(TouchPhase p) { phase_ = p; }
    void setTapCount(int n) { tapCount_ = n; }
    void setTimestamp(double t) { timestamp_ = t; }
    void setLocation(Point p) { location_ = p; }
    void setPreviousLocation(Point p) { previous_ = p; }

private:
    intptr_t id_ = 0;
    Point location_, previous_;
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
    double timestamp_ = 0;
};
using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

// What the platform says about the whole event; the touches of a set may be
// a subset of allTouches.
struct TouchEvent {
    double timestamp = 0;
    TouchSet allTouches;
};

class StandardTouchDelegate {
public:
    virtual ~StandardTouchDelegate() = default;
    virtual void touchesBegan(const TouchSet&, const TouchEvent*) {}
    virtual void touchesMoved(const TouchSet&, const TouchEvent*) {}
    virtual void touchesEnded(const TouchSet&, const TouchEvent*) {}
    virtual void touchesCancelled(const TouchSet&, const TouchEvent*) {}
};

class TargetedTouchDelegate {
public:
    virtual ~TargetedTouchDelegate() = default;
    // True claims the touch.
    virtual bool touchBegan(Touch&, const TouchEvent*) { return false; }
    virtual void touchMoved(Touch&, const TouchEvent*) {}
    virtual void touchEnded(Touch&, const TouchEvent*) {}
    virtual void touchCancelled(Touch&, const TouchEvent*) {}
};

class TouchDispatcher {
public:
    static TouchDispatcher& shared();
    TouchDispatcher();
    ~TouchDispatcher();

    // Among standard delegates of equal priority, a delegate added with
    // GoesBefore is placed ahead of the first registered one it answers true
    // for, and after all the others (a child ahead of its listening parent).
    using GoesBefore = std::function<bool(const StandardTouchDelegate& registered)>;

    // Delegates are not owned: one that has gone is skipped and dropped.
    // Adding a delegate that is already registered changes nothing.
    void addStandardDelegate(std::weak_ptr<StandardTouchDelegate> d, int priority, GoesBefore goesBefore = {});
    void addTargetedDelegate(std::weak_ptr<TargetedTouchDelegate> d, int priority, bool swallows);
    void removeDelegate(const StandardTouchDelegate* d) { removeKey(d); }
    void removeDelegate(const TargetedTouchDelegate* d) { removeKey(d); }
    void removeAllDelegates();
    void setPriority(int priority, const StandardTouchDelegate* d, GoesBefore goesBefore = {}) {
        setPriorityKey(priority, d, std::move(goesBefore));
    }
    void setPriority(int priority, const TargetedTouchDelegate* d) { setPriorityKey(priority, d); }
    bool isRegistered(const StandardTouchDelegate* d) const { return isRegisteredKey(d); }
    bool isRegistered(const TargetedTouchDelegate* d) const { return isRegisteredKey(d); }

    bool isDispatchEvents() const { return enabled_; }
    void setDispatchEvents(bool e) { enabled_ = e; }

    void touchesBegan(const TouchSet& touches, const TouchEvent* event);
    void touchesMoved(const TouchSet& touches, const TouchEvent* event);
    void touchesEnded(const TouchSet& touches, const TouchEvent* event);
    void touchesCancelled(const TouchSet& touches, const TouchEvent* event);

private:
    struct Handler;
    void dispatch(const TouchSet& touches, const TouchEvent* event, TouchPhase phase);
    void applyPending();
    void removeKey(const void* key);
    void setPriorityKey(int priority, const void* key, GoesBefore goesBefore = {});
    bool isRegisteredKey(const void* key) const;
    void insert(std::vector<std::shared_ptr<Handler>>& list, std::shared_ptr<Handler> h);

    std::vector<std::shared_ptr<Handler>> targeted_, standard_;
    std::vector<std::shared_ptr<Handler>> toAdd_;
    int dispatching_ = 0;
    bool enabled_ = true;
};

}  // namespace sg
