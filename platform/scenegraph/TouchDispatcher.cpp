/*
 * Offers each touch of an injected set to the targeted handlers in turn, then passes the touches
 * that no swallowing delegate claimed to the standard handlers as one set. The public entry points
 * differ only in the phase they give to dispatch. While dispatching_ is above zero the two ordered
 * lists stay as they are: a removal sets a flag on the shared Handler, and additions and priority
 * changes wait in toAdd_. applyPending settles both when the outermost dispatch ends; outside a
 * dispatch the same calls change the lists at once.
 */
#include <algorithm>

#include "platform/scenegraph/Touch.h"

namespace sg {

// One registration. Just one of the two weak pointers is set; the other stays empty and so counts
// as expired, which applyPending relies on to tell the kinds apart.
struct TouchDispatcher::Handler {
    const void* key = nullptr;
    std::weak_ptr<StandardTouchDelegate> standard;
    std::weak_ptr<TargetedTouchDelegate> targeted;
    int priority = 0;
    bool swallows = false;
    bool removed = false;
    // Touches are matched by object address, so a touch must be the same Touch object from its
    // beginning to its end.
    std::vector<const Touch*> claimed;
    // Where it goes among equal priorities; used once, when it is inserted.
    GoesBefore goesBefore;
};

TouchDispatcher& TouchDispatcher::shared() {
    // Never deleted, so the dispatcher can still be used while other static objects are being
    // destroyed at exit.
    static TouchDispatcher* d = new TouchDispatcher();
    return *d;
}

TouchDispatcher::TouchDispatcher() = default;
TouchDispatcher::~TouchDispatcher() = default;

void TouchDispatcher::insert(std::vector<std::shared_ptr<Handler>>& list, std::shared_ptr<Handler> h) {
    // The first entry with a greater priority: adding priority 1 to 0, 1, 1, 2 gives index 3,
    // after its equals.
    auto pos = std::upper_bound(list.begin(), list.end(), h->priority,
                                [](int p, const std::shared_ptr<Handler>& e) { return p < e->priority; });
    if (h->goesBefore) {
        auto first = std::lower_bound(list.begin(), list.end(), h->priority,
                                      [](const std::shared_ptr<Handler>& e, int p) { return e->priority < p; });
        // Only the run of equal priorities is searched (indexes 1 and 2 in that example), so
        // goesBefore can never break the ascending order.
        for (auto it = first; it != pos; ++it) {
            auto other = (*it)->standard.lock();
            if (other && !(*it)->removed && h->goesBefore(*other)) {
                pos = it;
                break;
            }
        }
        h->goesBefore = nullptr;
    }
    list.insert(pos, std::move(h));
}

// Flagged handlers do not count, so a delegate removed and added again within one dispatch is
// queued as a new registration.
bool TouchDispatcher::isRegisteredKey(const void* key) const {
    for (auto* list : {&targeted_, &standard_, &toAdd_})
        for (auto& h : *list)
            if (h->key == key && !h->removed) return true;
    return false;
}

void TouchDispatcher::addStandardDelegate(std::weak_ptr<StandardTouchDelegate> d, int priority,
                                          GoesBefore goesBefore) {
    auto sp = d.lock();
    if (!sp || isRegisteredKey(sp.get())) return;
    auto h = std::make_shared<Handler>();
    h->key = sp.get();
    h->standard = d;
    h->priority = priority;
    h->goesBefore = std::move(goesBefore);
    if (dispatching_) toAdd_.push_back(h);
    else insert(standard_, h);
}

void TouchDispatcher::addTargetedDelegate(std::weak_ptr<TargetedTouchDelegate> d, int priority, bool swallows) {
    auto sp = d.lock();
    if (!sp || isRegisteredKey(sp.get())) return;
    auto h = std::make_shared<Handler>();
    h->key = sp.get();
    h->targeted = d;
    h->priority = priority;
    h->swallows = swallows;
    if (dispatching_) toAdd_.push_back(h);
    else insert(targeted_, h);
}

void TouchDispatcher::removeKey(const void* key) {
    for (auto* list : {&targeted_, &standard_, &toAdd_})
        for (auto& h : *list)
            if (h->key == key) h->removed = true;
    if (!dispatching_) applyPending();
}

void TouchDispatcher::removeAllDelegates() {
    for (auto* list : {&targeted_, &standard_, &toAdd_})
        for (auto& h : *list) h->removed = true;
    if (!dispatching_) applyPending();
}

void TouchDispatcher::setPriorityKey(int priority, const void* key, GoesBefore goesBefore) {
    for (auto* list : {&targeted_, &standard_}) {
        for (size_t i = 0; i < list->size(); ++i) {
            // A copy of the shared pointer, which keeps the handler alive when its list entry is
            // erased below.
            auto h = (*list)[i];
            if (h->key != key || h->removed) continue;
            if (dispatching_) {
                // Re-registered at the new priority once the dispatch is over.
                auto copy = std::make_shared<Handler>(*h);
                // The copy also carries the swallow flag and the claims held at this moment, so
                // touches claimed earlier still find their delegate in later sets.
                copy->priority = priority;
                copy->goesBefore = std::move(goesBefore);
                h->removed = true;
                toAdd_.push_back(copy);
            } else {
                list->erase(list->begin() + static_cast<long>(i));
                h->priority = priority;
                h->goesBefore = std::move(goesBefore);
                insert(*list, h);
            }
            return;
        }
    }
    // A handler still waiting only needs its values changed, as its position is worked out when
    // applyPending inserts it.
    for (auto& h : toAdd_) {
        if (h->key != key) continue;
        h->priority = priority;
        h->goesBefore = std::move(goesBefore);
    }
}

void TouchDispatcher::applyPending() {
    // Covers both kinds: the pointer that was never set is always expired, so the test turns on
    // the one that was.
    auto dead = [](const std::shared_ptr<Handler>& h) {
        return h->removed || (h->standard.expired() && h->targeted.expired());
    };
    targeted_.erase(std::remove_if(targeted_.begin(), targeted_.end(), dead), targeted_.end());
    standard_.erase(std::remove_if(standard_.begin(), standard_.end(), dead), standard_.end());
    std::vector<std::shared_ptr<Handler>> adds;
    adds.swap(toAdd_);
    for (auto& h : adds) {
        if (dead(h)) continue;
        // Choosing the list this way is right only because dead handlers were skipped above: of a
        // live one, an expired targeted pointer means it is a standard delegate.
        insert(h->targeted.expired() ? standard_ : targeted_, h);
    }
}

void TouchDispatcher::dispatch(const TouchSet& touches, const TouchEvent* event, TouchPhase phase) {
    if (!enabled_ || touches.empty()) return;
    // A counter and not a flag, since a callback may inject another set; only the outermost
    // dispatch may apply the pending changes.
    ++dispatching_;
    TouchSet remaining = touches;

    if (!targeted_.empty()) {
        // The copied list shares its Handler objects with targeted_, so a removal made by a
        // callback shows up in the removed test below.
        auto handlers = targeted_;
        for (auto& touch : touches) {
            if (!touch) continue;
            touch->setPhase(phase);
            for (auto& h : handlers) {
                if (h->removed) continue;
                // The locked pointer keeps the delegate alive until its callback has returned.
                auto d = h->targeted.lock();
                if (!d) continue;
                bool claimed = false;
                auto it = std::find(h->claimed.begin(), h->claimed.end(), touch.get());
                if (phase == TouchPhase::Began) {
                    claimed = d->touchBegan(*touch, event);
                    // Not recorded twice for the same touch, nor for a delegate that was removed
                    // during its own touchBegan.
                    if (claimed && it == h->claimed.end() && !h->removed) h->claimed.push_back(touch.get());
                } else if (it != h->claimed.end()) {
                    claimed = true;
                    if (phase == TouchPhase::Moved) {
                        d->touchMoved(*touch, event);
                    } else {
                        // Dropped before the callback, so a set injected from inside it no longer
                        // finds this claim.
                        h->claimed.erase(it);
                        if (phase == TouchPhase::Ended) d->touchEnded(*touch, event);
                        else d->touchCancelled(*touch, event);
                    }
                }
                // With touches A and B, a swallowing delegate that claims A ends the search for A:
                // later targeted delegates are offered B alone, and the standard ones receive a
                // set holding only B.
                if (claimed && h->swallows) {
                    remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
                    break;
                }
            }
        }
    } else {
        for (auto& touch : touches)
            if (touch) touch->setPhase(phase);
    }

    // When every touch was swallowed, standard delegates are not called at all, rather than called
    // with an empty set.
    if (!standard_.empty() && !remaining.empty()) {
        auto handlers = standard_;
        for (auto& h : handlers) {
            if (h->removed) continue;
            auto d = h->standard.lock();
            if (!d) continue;
            switch (phase) {
                case TouchPhase::Began: d->touchesBegan(remaining, event); break;
                case TouchPhase::Moved:
                case TouchPhase::Stationary: d->touchesMoved(remaining, event); break;
                case TouchPhase::Ended: d->touchesEnded(remaining, event); break;
                case TouchPhase::Cancelled: d->touchesCancelled(remaining, event); break;
            }
        }
    }

    if (--dispatching_ == 0) applyPending();
}

void TouchDispatcher::touchesBegan(const TouchSet& t, const TouchEvent* e) { dispatch(t, e, TouchPhase::Began); }
void TouchDispatcher::touchesMoved(const TouchSet& t, const TouchEvent* e) { dispatch(t, e, TouchPhase::Moved); }
void TouchDispatcher::touchesEnded(const TouchSet& t, const TouchEvent* e) { dispatch(t, e, TouchPhase::Ended); }
void TouchDispatcher::touchesCancelled(const TouchSet& t, const TouchEvent* e) { dispatch(t, e, TouchPhase::Cancelled); }

}  // namespace sg
