/*
 * Routes touches to the gesture recognizers registered on movie clips and decides which may fire
 * when several compete. A beginning touch picks the candidates, possible_, and asks their
 * delegates how they relate; later events go to that list. State changes made by the handlers come
 * back through observeStateChange during the loop: winners enter recognized_, losers are queued in
 * removeRecognizers_, and postTouches takes them out after the loop. When all fingers are up or
 * the touch is cancelled, the lists are emptied and the recognizers reset. The manager sits in the
 * touch dispatcher only while it has registrations.
 */
#include "framework/ui/gestures/KTGestureManager.h"

#include <algorithm>
#include <unordered_set>

#include "framework/display/input/KTMovieClipHelper.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

namespace {

bool contains(const std::vector<KTGestureRecognizerPtr>& set, const KTGestureRecognizer* r) {
    return std::any_of(set.begin(), set.end(), [r](const KTGestureRecognizerPtr& x) { return x.get() == r; });
}

void insertOnce(std::vector<KTGestureRecognizerPtr>& set, const KTGestureRecognizerPtr& r) {
    if (!contains(set, r.get())) set.push_back(r);
}

// Relies on the state constants being ordered from Began to Ended. Ended counts, so a gesture that
// goes straight from Possible to Ended can still be recognized.
bool isRunning(int state) { return state >= KTGestureStateBegan && state <= KTGestureStateEnded; }

}  // namespace

KTGestureManager::~KTGestureManager() {
    // Recognizers can outlive the manager they report to, so the link is cut before it goes.
    for (auto& entry : gestureRecognizers_)
        for (auto& r : entry.recognizers) r->setObserver(nullptr);
    if (inDispatcher_) sg::Director::shared().touchDispatcher().removeDelegate(static_cast<sg::StandardTouchDelegate*>(this));
}

// ---- registration ---------------------------------------------------------------------------------

void KTGestureManager::joinDispatcher() {
    if (inDispatcher_) return;
    inDispatcher_ = true;
    auto self = std::static_pointer_cast<sg::StandardTouchDelegate>(sharedSelfAs<KTGestureManager>());
    sg::Director::shared().touchDispatcher().addStandardDelegate(self, kTouchPriority);
}

void KTGestureManager::leaveDispatcherWhenEmpty() {
    if (!gestureRecognizers_.empty() || !inDispatcher_) return;
    inDispatcher_ = false;
    sg::Director::shared().touchDispatcher().removeDelegate(static_cast<sg::StandardTouchDelegate*>(this));
}

void KTGestureManager::registerGestureRecognizer(const KTGestureRecognizerPtr& recognizer) {
    if (!recognizer) return;
    auto node = recognizer->node();
    if (!node) {
        XR_LOG_WARNING("a gesture recognizer without a node cannot be registered");
        return;
    }
    if (gestureRecognizers_.empty()) joinDispatcher();
    recognizer->setObserver(this);
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const NodeEntry& e) { return e.key == node.get(); });
    if (it != gestureRecognizers_.end() && it->node.expired()) {
        // A node that has gone left its address to this one.
        gestureRecognizers_.erase(it);
        it = gestureRecognizers_.end();
    }
    if (it == gestureRecognizers_.end()) {
        gestureRecognizers_.push_back({node.get(), node, {}});
        it = std::prev(gestureRecognizers_.end());
    }
    insertOnce(it->recognizers, recognizer);
}

void KTGestureManager::removeGestureRecognizer(const KTGestureRecognizer* recognizer) {
    if (!recognizer) return;
    for (auto it = gestureRecognizers_.begin(); it != gestureRecognizers_.end(); ++it) {
        auto& set = it->recognizers;
        auto r = std::find_if(set.begin(), set.end(), [&](const KTGestureRecognizerPtr& x) { return x.get() == recognizer; });
        if (r == set.end()) continue;
        // Keeps the recognizer alive through the erase, which may drop the last other reference.
        auto keep = *r;
        // Cut before the state change, so this failure is not reported to observeStateChange and
        // does not set off gestures waiting for it.
        keep->setObserver(nullptr);
        keep->setState(KTGestureStateFailed);
        set.erase(r);
        if (set.empty()) gestureRecognizers_.erase(it);
        break;
    }
    leaveDispatcherWhenEmpty();
}

// node is only compared, never dereferenced, so its address is enough even while the node is being
// destroyed.
void KTGestureManager::removeGestureRecognizerForView(const sg::Node* node) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const NodeEntry& e) { return e.key == node; });
    if (it == gestureRecognizers_.end()) return;
    // Taken out of the table first, so code run by the state changes finds the node's entry
    // already gone.
    auto set = std::move(it->recognizers);
    gestureRecognizers_.erase(it);
    for (auto& r : set) {
        r->setObserver(nullptr);
        r->setState(KTGestureStateFailed);
    }
    leaveDispatcherWhenEmpty();
}

size_t KTGestureManager::registrations() const {
    size_t n = 0;
    for (const auto& e : gestureRecognizers_) n += e.recognizers.size();
    return n;
}

// ---- touches ----------------------------------------------------------------------------------------

std::vector<KTGestureRecognizerPtr> KTGestureManager::getPossibleRecognizersWithEvent(const sg::TouchSet& touches) {
    std::vector<std::pair<int, KTGestureRecognizerPtr>> found;
    std::unordered_set<const KTGestureRecognizer*> seen;
    // Only the first touch is hit-tested; other touches in the set add no candidates.
    const sg::TouchPtr touch = touches.empty() ? nullptr : touches.front();
    if (touch) {
        for (const auto& entry : gestureRecognizers_) {
            auto node = entry.node.lock();
            auto* clip = dynamic_cast<KTMovieClip*>(node.get());
            // A dead node, or one that is not a KTMovieClip, gives a null clip here, so its
            // recognizers are passed over.
            if (!clip || !KTClipEvents::clipContainsTouch(*clip, *touch)) continue;
            int depth = KTClipEvents::absoluteDepth(*clip);
            for (const auto& r : entry.recognizers)
                if (r->state() != KTGestureStateFailed && seen.insert(r.get()).second) found.emplace_back(depth, r);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KTGestureRecognizerPtr> list;
    list.reserve(found.size());
    for (auto& f : found) list.push_back(std::move(f.second));
    return list;
}

void KTGestureManager::touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // A clip is being pressed or scrolled: the clips own this sequence.
    if (KTMovieClipHelper::sharedHelper().hasActiveTouches()) return;
    possible_ = getPossibleRecognizersWithEvent(touches);
    hasPossible_ = true;
    // The new hit test replaced the list, so gestures already recognized under an earlier finger
    // are put back and go on receiving touches even if this finger landed elsewhere.
    for (const auto& r : recognized_) insertOnce(possible_, r);
    buildSimultaneousGraph();
    gestureManagerCommonTouchHandler(&KTGestureRecognizer::ktTouchesBeganWithEvent, touches, event);
}

void KTGestureManager::touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    gestureManagerCommonTouchHandler(&KTGestureRecognizer::ktTouchesMovedWithEvent, touches, event);
}

void KTGestureManager::touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    gestureManagerCommonTouchHandler(&KTGestureRecognizer::ktTouchesEndedWithEvent, touches, event);
    // touches holds just the fingers of this call. With two down and one lifted, allTouches still
    // has one in another phase, so the sequence goes on.
    const sg::TouchSet& all = event ? event->allTouches : touches;
    bool allUp = std::all_of(all.begin(), all.end(), [](const sg::TouchPtr& t) {
        return !t || t->phase() == sg::TouchPhase::Ended || t->phase() == sg::TouchPhase::Cancelled;
    });
    if (allUp) resetFromTouches();
}

void KTGestureManager::touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    gestureManagerCommonTouchHandler(&KTGestureRecognizer::ktTouchesCancelledWithEvent, touches, event);
    resetFromTouches();
}

void KTGestureManager::gestureManagerCommonTouchHandler(Handler handler, const sg::TouchSet& touches,
                                                        const sg::TouchEvent* event) {
    auto self = sharedSelfAs<KTGestureManager>();  // an action may drop the shell
    auto list = possible_;                         // the list changes only in postTouches
    // A recognizer queued for removal during this loop may still get the current event;
    // postTouches drops it before the next one.
    for (const auto& r : list) ((*r).*handler)(touches, event);
    postTouches();
}

void KTGestureManager::postTouches() {
    std::erase_if(possible_, [this](const KTGestureRecognizerPtr& r) { return contains(removeRecognizers_, r.get()); });
    removeRecognizers_.clear();
    resetRecognizers();
}

void KTGestureManager::resetRecognizers() {
    // During a sequence the reset waits until no candidate is below Ended, because it would wipe
    // the relations that undecided ones depend on. Between sequences hasPossible_ is false and the
    // reset goes ahead.
    if (hasPossible_ && std::any_of(possible_.begin(), possible_.end(),
                                    [](const KTGestureRecognizerPtr& r) { return r->state() < KTGestureStateEnded; }))
        return;
    allowedSimultaneously_.clear();
    requiredToFail_.clear();
    requireFailure_.clear();
    // A copy, so that a reset which leads to recognizers being registered or removed cannot
    // invalidate the loop.
    auto entries = gestureRecognizers_;
    for (auto& e : entries)
        for (auto& r : e.recognizers) r->reset();
}

void KTGestureManager::resetFromTouches() {
    possible_.clear();
    hasPossible_ = false;
    recognized_.clear();
    removeRecognizers_.clear();
    resetRecognizers();
}

// ---- relations -------------------------------------------------------------------------------------------

void KTGestureManager::addRecognizerToSetWithKeyToDictionary(const KTGestureRecognizerPtr& recognizer,
                                                             const KTGestureRecognizer* key,
                                                             std::vector<Relation>& dict) {
    auto it = std::find_if(dict.begin(), dict.end(), [key](const Relation& r) { return r.key == key; });
    if (it == dict.end()) {
        dict.push_back({key, {}});
        it = std::prev(dict.end());
    }
    insertOnce(it->members, recognizer);
}

const KTGestureManager::Set* KTGestureManager::membersOf(const std::vector<Relation>& dict,
                                                         const KTGestureRecognizer* key) {
    auto it = std::find_if(dict.begin(), dict.end(), [key](const Relation& r) { return r.key == key; });
    return it == dict.end() ? nullptr : &it->members;
}

void KTGestureManager::buildSimultaneousGraph() {
    // Relations are filed the way they are looked up. If a's delegate lets it run with b, a is
    // filed under b in allowedSimultaneously_. If a needs b to fail, a goes under b in
    // requiredToFail_ (who waits for b) and b under a in requireFailure_ (what a waits for).
    for (const auto& a : possible_) {
        auto d = a->delegate();
        if (!d) continue;
        bool simultaneous = d->answersShouldRecognizeSimultaneously();
        bool needsFailure = d->answersShouldRequireFailure();
        if (!simultaneous && !needsFailure) continue;
        for (const auto& b : possible_) {
            if (a == b) continue;
            if (simultaneous && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*a, *b))
                addRecognizerToSetWithKeyToDictionary(a, b.get(), allowedSimultaneously_);
            if (needsFailure && d->gestureRecognizerShouldRequireFailureOfGestureRecognizer(*a, *b)) {
                addRecognizerToSetWithKeyToDictionary(a, b.get(), requiredToFail_);
                addRecognizerToSetWithKeyToDictionary(b, a.get(), requireFailure_);
            }
        }
    }
}

bool KTGestureManager::recognizerHasOutstandingFailure(const KTGestureRecognizer& recognizer) const {
    const Set* required = membersOf(requireFailure_, &recognizer);
    if (!required) return false;
    return std::any_of(required->begin(), required->end(),
                       [](const KTGestureRecognizerPtr& r) { return r->state() != KTGestureStateFailed; });
}

bool KTGestureManager::recognizerIsAllowedSimultaneously(const KTGestureRecognizer& recognizer) const {
    if (recognized_.empty()) return true;
    const Set* allowed = membersOf(allowedSimultaneously_, &recognizer);
    for (const auto& x : recognized_) {
        if (x.get() == &recognizer) continue;
        // Every other recognized gesture has to be filed under this one; a single one missing
        // refuses it.
        if (!allowed || !contains(*allowed, x.get())) return false;
    }
    return true;
}

void KTGestureManager::addRecognizedObject(const KTGestureRecognizerPtr& recognizer) {
    insertOnce(recognized_, recognizer);
    // Candidates that may not run beside the recognized set are queued for removal, and this can
    // hit one already recognized. If just a's delegate agreed to b, b may join a, but b is not
    // filed under a, so a is queued; both go on only when each delegate agreed.
    for (const auto& p : possible_)
        if (p != recognizer && !recognizerIsAllowedSimultaneously(*p)) insertOnce(removeRecognizers_, p);
}

void KTGestureManager::observeStateChange(KTGestureRecognizer& recognizer, int previous) {
    // Only registered recognizers report here (the observer is set while registered).
    auto r = recognizer.sharedSelfAs<KTGestureRecognizer>();
    int state = r->state();
    // Only the step out of Possible can win here. A gesture that starts while a required failure
    // is outstanding is not recorded, so its later changes fire nothing until the branch below
    // lets it through.
    if (previous == KTGestureStatePossible && isRunning(state) && !recognizerHasOutstandingFailure(*r) &&
        recognizerIsAllowedSimultaneously(*r))
        addRecognizedObject(r);
    if (state == KTGestureStateFailed) {
        if (const Set* waiting = membersOf(requiredToFail_, r.get())) {
            // Copied because actions may change the relations. If a waits for b and reaches Ended
            // first, nothing fires; when b then fails, a still counts as running and has no
            // outstanding failure, so its action fires here.
            auto list = *waiting;
            for (const auto& d : list) {
                if (!isRunning(d->state()) || recognizerHasOutstandingFailure(*d)) continue;
                d->fireActionOnTargets();
                addRecognizedObject(d);
            }
        }
        std::erase(recognized_, r);
    }
    if (contains(recognized_, r.get())) {
        r->fireActionOnTargets();
        // The state is read again because the action may have changed it. An ended recognizer
        // leaves the candidates but stays in recognized_, so it still keeps out gestures not
        // allowed beside it until the touches are reset.
        if (r->state() == KTGestureStateEnded) insertOnce(removeRecognizers_, r);
    }
}
