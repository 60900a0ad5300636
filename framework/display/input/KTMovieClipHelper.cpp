/*
 * Turns raw touches into presses, taps and scrolls of clips. A touch that goes down on listening
 * clips collects them, with their z paths, as press targets in the shared helper. The helper's own
 * steps, registered around the clips, record the fingers, pick the topmost target, run the click
 * and clear the state, in that order of priority. Clicks are queued when a touch ends, and at most
 * one, belonging to the pressed clip, is run. Panes take the touch themselves and pass events down
 * to their descendants. KTButton shows the resulting press states.
 */
#include "framework/display/input/KTMovieClipHelper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

namespace {

constexpr int kNoTouch = INT_MAX;

KTClipEvents::TouchGate gTouchGate = nullptr;
KTClipEvents::TapObserver gTapObserver = nullptr;

KTMovieClip* asClip(sg::Node* n) { return dynamic_cast<KTMovieClip*>(n); }

// A clip's own clip: the node answers getMovie with itself.
KTMovieClip* ownClip(sg::Node* n) {
    auto* g = KTGetMovieProtocol::of(n);
    if (!g || g->getMovieNode() != n) return nullptr;
    return asClip(n);
}

// The point is in the node's own space. Points on the edges count as inside, and an invalid box
// contains nothing.
bool boundsContain(sg::Node* node, sg::Point p) {
    CGBBox b = kt::getBounds(node);
    if (!b.valid()) return false;
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y;
}

sg::Point toGL(const sg::Touch& t) { return sg::Director::shared().convertToGL(t.location()); }

// What the touch layer keeps on a clip: its listeners and its touch steps.
class ClipTouch : public sg::StandardTouchDelegate {
public:
    explicit ClipTouch(KTMovieClip* clip) : clip_(clip) {}
    using Listeners = std::map<std::string, KTMovieClipCallbackPtr>;
    // Event name, then the key from listenerKey, then the callback. An event whose last listener
    // goes is erased, so an empty outer map means that the clip has no listeners at all.
    std::map<std::string, Listeners> listeners;
    sg::Point lastGLPosition;

    void touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    const KTMovieClip* clip() const { return clip_; }

private:
    KTMovieClip* clip_;  // the clip owns this object
};

// Without create, a clip that has no touch state yet gives null, so queries build no ClipTouch.
// The static cast requires that the clip's touch slot holds no other type.
ClipTouch* touchOf(KTMovieClip& clip, bool create) {
    KTNodeData& d = kt::nodeData(&clip);
    if (!d.touch && create) d.touch = std::make_shared<ClipTouch>(&clip);
    return static_cast<ClipTouch*>(d.touch.get());
}

std::shared_ptr<ClipTouch> touchShared(KTMovieClip& clip) {
    touchOf(clip, true);
    return std::static_pointer_cast<ClipTouch>(kt::nodeData(&clip).touch);
}

// Tells the clip whether it has listeners (its touch priority follows).
void listenersChanged(KTMovieClip& clip) {
    ClipTouch* t = touchOf(clip, false);
    bool any = t && !t->listeners.empty();
    clip.setEventListeners(any ? Value(true) : Value());
    clip.setTouchDelegates();
}

// One key per pair of target address and handler, which is how a second attachment of the same
// pair is noticed. Map order follows this text, not the order of attachment.
std::string listenerKey(const Object* target, const std::string& handler) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(target));
    return std::string(buf) + "_" + handler;
}

bool isActivePane(KTMovieClip& clip) { return KTClipEvents::activeScrollView(clip); }

// A clip is dispatched ahead of every clip of equal priority that it lies
// inside, so that it becomes the first press candidate and wins the tie of
// the topmost one against its listening ancestors.
sg::TouchDispatcher::GoesBefore aheadOfAncestors(const KTMovieClip& clip) {
    // The predicate holds the clip by reference, so it must not be used after the clip is gone.
    // Delegates that are not ClipTouch objects, such as the helper's steps, give false.
    return [&clip](const sg::StandardTouchDelegate& registered) {
        auto* other = dynamic_cast<const ClipTouch*>(&registered);
        if (!other) return false;
        for (const sg::Node* p = clip.parent(); p; p = p->parent())
            if (p == other->clip()) return true;
        return false;
    };
}

}  // namespace

// ---- tree z ----------------------------------------------------------------------------------

std::shared_ptr<KTTreeZ> KTTreeZ::treeZWithNode(sg::Node* node) {
    // Collected from the node upwards and then reversed, so that comparison starts at the root: a
    // node of z 5 in one of z 2 under a root of z 0 gives 0, 2, 5. A null node gives an empty
    // list.
    auto t = std::make_shared<KTTreeZ>();
    for (sg::Node* n = node; n; n = n->parent()) t->zList_.push_back(n->zOrder());
    std::reverse(t->zList_.begin(), t->zList_.end());
    return t;
}

// The first level that differs decides: 0, 2, 5 is below 0, 3, as 2 is less than 3. If one path is
// the start of the other, neither is greater, so an ancestor and its descendant tie.
bool KTTreeZ::hasGreaterZThan(const KTTreeZ& other) const {
    size_t n = std::min(zList_.size(), other.zList_.size());
    for (size_t i = 0; i < n; ++i)
        if (zList_[i] != other.zList_[i]) return zList_[i] > other.zList_[i];
    return false;
}

// Weighs each level's z by a power of two, starting with 1 at the root, and subtracts the sum from
// max, so a larger sum gives a lower number. The path 0, 2, 5 with min 2 and max 9997 sums to 0 +
// 4 + 20 = 24 and gives 9973.
int KTTreeZ::priorityBetweenMinAndMax(int min, int max) const {
    long long sum = 0;
    for (size_t i = 0; i < zList_.size(); ++i) {
        // The capped exponent and the clamp keep the product in the range of long long, where the
        // cast is defined.
        double t = std::ldexp(1.0, static_cast<int>(std::min<size_t>(i, 62))) * zList_[i];
        long long term = static_cast<long long>(std::clamp(t, -9.0e18, 9.0e18));
        // Compared as max - term, so that a huge term is never added to the sum. Reaching max
        // makes the result 0, which the last clamp raises to min.
        if (max - term <= sum) {
            sum = max;
            break;
        }
        sum += term;
    }
    long long r = max - sum;
    return static_cast<int>(std::clamp<long long>(r, min, INT_MAX));
}

void KTMovieClipPressTarget::releasePressedClip() {
    if (object) KTClipEvents::buttonRelease(*object);
}

std::shared_ptr<KTMovieClipPressTarget> KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(KTMovieClipPtr clip,
                                                                                              KTTreeZPtr z) {
    auto t = std::make_shared<KTMovieClipPressTarget>();
    t->object = std::move(clip);
    t->treeZ = std::move(z);
    return t;
}

// ---- listeners ----------------------------------------------------------------------------------

namespace KTClipEvents {

const char* nameOf(int event) {
    switch (event) {
        case Down: return "ON_DOWN";
        case Release: return "ON_RELEASE";
        default: return "ON_CLICK";
    }
}

void setTouchGate(TouchGate gate) { gTouchGate = gate; }
void setTapObserver(TapObserver observer) { gTapObserver = observer; }

// Returns true only for a new listener. A handler that checkHandler rejects, or one already
// attached for this event and target, gives false and changes nothing.
bool attachEventListener(KTMovieClip& clip, const std::string& event, const ObjectPtr& target,
                         const std::string& handler, const Value& params) {
    if (!checkHandler(target.get(), handler, "attachEventListener")) return false;
    ClipTouch* t = touchOf(clip, true);
    std::string key = listenerKey(target.get(), handler);
    auto& map = t->listeners[event];
    if (map.count(key)) return false;
    // Asked before the insertion, while an empty map still means that this is the clip's first
    // click listener.
    bool firstClick = event == "ON_CLICK" && map.empty();
    map[key] = KTMovieClipCallback::callbackWithTargetSelectorParams(target, handler, params);
    listenersChanged(clip);
    if (firstClick && clip.parent() && KTMovieClip::hooks().trackInFlow)
        KTMovieClip::hooks().trackInFlow(clip, true, false);
    return true;
}

bool removeEventListener(KTMovieClip& clip, const std::string& event, const Object* target,
                         const std::string& handler) {
    ClipTouch* t = touchOf(clip, false);
    if (!t) return false;
    auto it = t->listeners.find(event);
    if (it == t->listeners.end() || !it->second.erase(listenerKey(target, handler))) return false;
    // hasListeners and listenersChanged test only the outer map, so an empty entry must not stay
    // behind. The touch priority is refreshed once no event has a listener left.
    if (it->second.empty()) {
        t->listeners.erase(it);
        if (event == "ON_CLICK" && KTMovieClip::hooks().trackInFlow) KTMovieClip::hooks().trackInFlow(clip, false, false);
    }
    if (t->listeners.empty()) listenersChanged(clip);
    return true;
}

bool removeAllEventListeners(KTMovieClip& clip, const std::string& event) {
    ClipTouch* t = touchOf(clip, false);
    if (!t) return false;
    auto it = t->listeners.find(event);
    if (it == t->listeners.end()) return false;
    bool had = !it->second.empty();
    t->listeners.erase(it);
    if (event == "ON_CLICK" && had && KTMovieClip::hooks().trackInFlow) KTMovieClip::hooks().trackInFlow(clip, false, false);
    if (t->listeners.empty()) listenersChanged(clip);
    return true;
}

bool removeAllEventListeners(KTMovieClip& clip) {
    ClipTouch* t = touchOf(clip, false);
    if (t && t->listeners.count("ON_CLICK") && KTMovieClip::hooks().trackInFlow)
        KTMovieClip::hooks().trackInFlow(clip, false, false);
    if (!t || t->listeners.empty()) return false;
    t->listeners.clear();
    listenersChanged(clip);
    return true;
}

bool hasEventListener(KTMovieClip& clip, const std::string& event, const Object* target, const std::string& handler) {
    ClipTouch* t = touchOf(clip, false);
    if (!t) return false;
    auto it = t->listeners.find(event);
    return it != t->listeners.end() && it->second.count(listenerKey(target, handler));
}

bool hasEventType(KTMovieClip& clip, const std::string& event) {
    ClipTouch* t = touchOf(clip, false);
    if (!t) return false;
    auto it = t->listeners.find(event);
    return it != t->listeners.end() && !it->second.empty();
}

bool hasEventSelector(KTMovieClip& clip, const std::string& event, const std::string& handler, const Value& params) {
    ClipTouch* t = touchOf(clip, false);
    if (!t) return false;
    auto it = t->listeners.find(event);
    if (it == t->listeners.end()) return false;
    for (const auto& [key, cb] : it->second) {
        if (key.find(handler) == std::string::npos) continue;
        if (params.isAbsent()) return true;
        const Value& own = cb->params();
        if (params.isDictionary()) {
            // Dictionary params match as a subset: asking for a = 1 accepts a listener whose
            // params are a = 1 and b = 2.
            bool all = true;
            params.asDictionary()->forEach([&](const Value& k, const Value& v) {
                if (!(own.objectForKey(k) == v)) all = false;
                return all;
            });
            return all;
        }
        return own == params;
    }
    return false;
}

std::vector<std::string> eventHandlers(KTMovieClip& clip, const std::string& event) {
    std::vector<std::string> out;
    ClipTouch* t = touchOf(clip, false);
    if (!t) return out;
    auto it = t->listeners.find(event);
    if (it == t->listeners.end()) return out;
    for (const auto& [key, cb] : it->second)
        if (cb) out.push_back(cb->selector());
    // Map order depends on target addresses, so the names are sorted for a stable result; a
    // handler attached for two targets is listed once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool hasListeners(KTMovieClip& clip) {
    ClipTouch* t = touchOf(clip, false);
    return t && !t->listeners.empty();
}

void addClickListener(KTMovieClip& clip, const std::string& handler, const std::string& childPath,
                      const ObjectPtr& target, const Value& params) {
    auto child = std::dynamic_pointer_cast<KTMovieClip>(clip.getChildByNameSequence(childPath));
    if (!child) {
        XR_LOG_WARNING("no clip at %@ to listen to", childPath);
        return;
    }
    attachEventListener(*child, "ON_CLICK", target, handler, params);
}

bool touchOverrides(KTMovieClip& clip) { return hasEventListener(clip, "ON_CLICK", &clip, "dummyTouchOverrideMethod"); }

// The listener's target is the clip itself. It alone is enough to make the clip take touches and
// compete as a press target when nothing else listens to it.
void setTouchOverrides(const KTMovieClipPtr& clip, bool on) {
    if (!clip) return;
    if (on)
        attachEventListener(*clip, "ON_CLICK", clip, "dummyTouchOverrideMethod");
    else
        removeEventListener(*clip, "ON_CLICK", clip.get(), "dummyTouchOverrideMethod");
}

// Asks more than the name says: the parent chain must reach a scene, and no ancestor up to and
// including it may have mouseChildren off. A clip outside a scene gives false; plain nodes on the
// way do not block.
bool parentMouseChildrenIsSet(sg::Node* node) {
    sg::Node* p = node->parent();
    if (!p) return false;
    for (; p; p = p->parent()) {
        if (auto* c = asClip(p)) {
            if (!c->mouseChildren()) return false;
        } else if (auto* m = dynamic_cast<KTMouseChildrenProtocol*>(p)) {
            if (!m->mouseChildren()) return false;
        }
        if (kt::isScene(p)) return true;
    }
    return false;
}

bool activeScrollView(KTMovieClip& clip) { return clip.isScrollView() && clip.scrollEnabled(); }

bool inScrollView(KTMovieClip& clip) {
    for (sg::Node* p = clip.parent(); p; p = p->parent())
        if (auto* c = asClip(p); c && activeScrollView(*c)) return true;
    return false;
}

int absoluteDepth(KTMovieClip& clip) { return KTTreeZ::treeZWithNode(&clip)->priorityBetweenMinAndMax(0, INT_MAX); }

bool clipContainsTouch(KTMovieClip& clip, const sg::Touch& touch) {
    return boundsContain(&clip, clip.convertToNodeSpace(toGL(touch)));
}

// baseRelease has no such test, so a clip whose ancestor was switched off during the press still
// gets its default colour back.
void basePress(KTMovieClip& clip) {
    if (parentMouseChildrenIsSet(&clip)) clip.setColorOffset(clip.highlightColorOffset());
}

void baseRelease(KTMovieClip& clip) { clip.setColorOffset(clip.defaultColorOffset()); }

void buttonPress(KTMovieClip& clip) {
    if (auto* b = dynamic_cast<KTButton*>(&clip)) return b->buttonPress();
    if (auto* f = dynamic_cast<KTPressFeedback*>(&clip)) return f->buttonPress();
    basePress(clip);
}

void buttonRelease(KTMovieClip& clip) {
    if (auto* b = dynamic_cast<KTButton*>(&clip)) return b->buttonRelease();
    if (auto* f = dynamic_cast<KTPressFeedback*>(&clip)) return f->buttonRelease();
    baseRelease(clip);
}

void buttonDown(KTMovieClip& clip) {
    if (auto* b = dynamic_cast<KTButton*>(&clip)) return b->buttonDown();
    if (auto* f = dynamic_cast<KTPressFeedback*>(&clip)) f->buttonDown();
}

// Handles the event on this clip and, with recurse, on the clips above it. The climb passes
// through clips without listeners but stops at one whose mouseEnabled is off, or whose parent
// ownClip does not accept. A nested clip thus brings in its listening ancestors too, and the
// helper later settles on one of them.
bool sendEvent(KTMovieClip& clip, int event, bool recurse) {
    ClipTouch* t = touchOf(clip, false);
    KTMovieClipHelper& helper = KTMovieClipHelper::sharedHelper();
    if (t && !t->listeners.empty() && clip.mouseEnabled() && parentMouseChildrenIsSet(&clip)) {
        const char* name = (event == Click || event == ScrollTouch || event == ScrollCancel) ? "ON_CLICK" : nameOf(event);
        auto it = t->listeners.find(name);
        auto self = clip.sharedSelfAs<KTMovieClip>();
        // A listener for whatever event makes the clip a press candidate, because a tap is matched
        // against the pressed clip later.
        if (event == Down)
            helper.addPressTarget(KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(self, KTTreeZ::treeZWithNode(&clip)));
        if (it != t->listeners.end()) {
            auto listeners = it->second;  // a handler may change the map
            for (auto& [key, cb] : listeners) {
                if (event == Click) {
                    // A copy, since the press target belongs to this tap while the stored callback
                    // stays for later ones. The helper runs it in postClick, not here.
                    auto queued = std::make_shared<KTMovieClipCallback>(*cb);
                    queued->setPressTarget(
                        KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(self, KTTreeZ::treeZWithNode(&clip)));
                    helper.addCallbackToHelper(queued);
                } else if (event == ScrollCancel) {
                    buttonRelease(clip);
                }
            }
        }
    }
    if (clip.mouseEnabled() && recurse) {
        if (auto* parent = ownClip(clip.parent())) sendEvent(*parent, event, recurse);
    }
    return true;
}

// Carries a pane's event down to its descendants. ScrollCancel also goes to masked clips and to
// those the touch is not over, because a highlight has to be undone wherever the finger went. A
// null touch counts as the point (0, 0).
void dispatchEventToChildren(KTMovieClip& clip, int event, const sg::Touch* touch, KTMovieClip* dispatcher) {
    if (!isActivePane(clip) && &clip != dispatcher && clip.scaleX() > 0 && clip.scaleY() > 0 && hasListeners(clip)) {
        sg::Point g = touch ? toGL(*touch) : sg::Point();
        if (KTClipRender::isMaskedInWorld(clip, g)) {
            if (event == ScrollCancel) sendEvent(clip, ScrollCancel, false);
        } else if (boundsContain(&clip, clip.convertToNodeSpace(g)) || event == ScrollCancel) {
            // No climb to the parents here: the walk from the pane visits them itself, and they
            // would get the event twice.
            sendEvent(clip, event, false);
        }
    }
    // A copy, so that a release that changes the children cannot upset the walk.
    auto kids = clip.children();
    for (auto& ch : kids) {
        auto* c = ownClip(ch.get());
        // A culled child is left out with everything below it. A nested active pane is entered
        // only to cancel, as it has touch steps of its own.
        if (!c || c->culled()) continue;
        if (!isActivePane(*c))
            dispatchEventToChildren(*c, event, touch, dispatcher);
        else if (event == ScrollCancel)
            dispatchEventToChildren(*c, event, touch, dispatcher);
    }
}

}  // namespace KTClipEvents

// ---- a clip's touch steps ----------------------------------------------------------------------

namespace {

sg::TouchPtr trackedTouch(const KTMovieClip& clip, const sg::TouchSet& touches) {
    for (auto& t : touches)
        if (t && t->hash() == clip.touchHash()) return t;
    return nullptr;
}

// A clip class with steps of its own takes its touches through them.
KTClipTouchSteps* stepsOf(KTMovieClip& clip) { return dynamic_cast<KTClipTouchSteps*>(&clip); }

void ClipTouch::touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (auto* steps = stepsOf(*clip_)) return steps->clipTouchesBegan(touches, event);
    KTClipEvents::baseTouchesBegan(*clip_, touches, event);
}

void ClipTouch::touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (auto* steps = stepsOf(*clip_)) return steps->clipTouchesMoved(touches, event);
    KTClipEvents::baseTouchesMoved(*clip_, touches, event);
}

void ClipTouch::touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (auto* steps = stepsOf(*clip_)) return steps->clipTouchesEnded(touches, event);
    KTClipEvents::baseTouchesEnded(*clip_, touches, event);
}

void ClipTouch::touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (auto* steps = stepsOf(*clip_)) return steps->clipTouchesCancelled(touches, event);
    KTClipEvents::baseTouchesCancelled(*clip_, touches, event);
}

}  // namespace

namespace KTClipEvents {

// Tests the touch against the scroll rectangle of each active pane from the clip upwards, the clip
// included; with no pane the answer is true. The point is first shifted by the scroll: a local y
// of 20 with scroll 100 and internal offset 5 is tested as 125. It is more than a test: for a clip
// that is not a pane it also sends ScrollCancel to the descendants of the panes it reaches.
bool validScrollpaneTouch(KTMovieClip& clip, const sg::Touch& touch) {
    bool touchedIsPane = isActivePane(clip);
    for (sg::Node* n = &clip; n; n = n->parent()) {
        KTMovieClip* s = ownClip(n);
        if (!s || !isActivePane(*s)) continue;
        if (!touchedIsPane) KTClipEvents::dispatchEventToChildren(*s, KTClipEvents::ScrollCancel, &touch, s);
        sg::Point p = s->convertToNodeSpace(toGL(touch));
        p.x += s->scrollPosition().x;
        p.y += s->scrollPosition().y + s->scrollInternalOffset();
        sg::Rect r = s->scrollRect();
        if (!(p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY())) return false;
    }
    return true;
}

// ---- a clip's own touch steps: the set, then its one tracked touch -----------------------------------

namespace {
bool singleBegan(KTMovieClip& c, sg::Touch& t, const sg::TouchEvent* e) {
    if (auto* steps = stepsOf(c)) return steps->clipTouchBegan(t, e);
    return baseTouchBegan(c, t, e);
}
}  // namespace

void baseTouchesBegan(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event) {
    // A clip tracks one touch at a time: two fingers in one set, or a new touch while one is
    // tracked, are ignored. The hash is stored only for an accepted touch, so a refused one brings
    // no moves or end.
    if (touches.size() != 1 || !touches.front() || clip.touchHash() != kNoTouch) return;
    if (singleBegan(clip, *touches.front(), event)) clip.setTouchHash(static_cast<int>(touches.front()->hash()));
}

void baseTouchesMoved(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event) {
    if (clip.touchHash() == kNoTouch) return;
    auto t = trackedTouch(clip, touches);
    if (!t) return;
    if (auto* steps = stepsOf(clip))
        steps->clipTouchMoved(*t, event);
    else
        baseTouchMoved(clip, *t, event);
}

namespace {
// The tracked touch's end or cancel, then the clip lets go of it.
void finishTrackedTouch(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event, bool cancelled) {
    if (clip.touchHash() == kNoTouch) return;
    // A click handler that runs inside the end of a pane's touch may drop the clip; this reference
    // keeps it valid for the last lines.
    auto keep = clip.sharedSelfAs<KTMovieClip>();
    if (auto t = trackedTouch(clip, touches)) {
        auto* steps = stepsOf(clip);
        if (cancelled)
            steps ? steps->clipTouchCancelled(*t, event) : baseTouchCancelled(clip, *t, event);
        else
            steps ? steps->clipTouchEnded(*t, event) : baseTouchEnded(clip, *t, event);
    }
    clip.setTouchHash(kNoTouch);
    // For a button outside a pane this comes before postClick: state 2 goes back to 1 here, and
    // the click's buttonDown sets 3 afterwards.
    buttonRelease(clip);
}
}  // namespace

void baseTouchesEnded(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event) {
    finishTrackedTouch(clip, touches, event, false);
}

void baseTouchesCancelled(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event) {
    finishTrackedTouch(clip, touches, event, true);
}

// Refuses the touch unless the clip is visible, enabled, unmasked, let through by the gate and
// hit. A pane skips the bounds test, because validScrollpaneTouch checks its scroll rectangle. An
// accepted ordinary clip becomes pending and sends Down upwards; a pane registers as a scroll
// target and prepares its velocities.
bool baseTouchBegan(KTMovieClip& c, sg::Touch& touch, const sg::TouchEvent*) {
    if (!kt::isVisibleInWorld(&c) || !KTClipEvents::parentMouseChildrenIsSet(&c) || !c.mouseEnabled()) return false;
    ClipTouch* own = touchOf(c, true);
    own->lastGLPosition = toGL(touch);
    if (KTClipRender::isMaskedInWorld(c, own->lastGLPosition)) return false;
    if (gTouchGate && !gTouchGate(c)) return false;
    sg::Point p = c.convertToNodeSpace(own->lastGLPosition);
    bool pane = isActivePane(c);
    if (!pane && !boundsContain(&c, p)) return false;
    if (!validScrollpaneTouch(c, touch)) return false;
    KTMovieClipHelper& helper = KTMovieClipHelper::sharedHelper();
    helper.scrollerClicked = true;
    c.setDistPast(p);
    if (!pane) {
        if (!(c.scaleX() > 0) || !(c.scaleY() > 0)) {
            c.setDistPast({});
            return false;
        }
        c.setPendingOnClick(true);
        // Down only collects press targets; the pressed look waits for midClick, which sees the
        // candidates together.
        KTClipEvents::sendEvent(c, KTClipEvents::Down, true);
        return true;
    }
    auto self = c.sharedSelfAs<KTMovieClip>();
    helper.addScrollTarget(KTMovieClipPressTarget::pressTargetWithObjectAndTreeZ(self, KTTreeZ::treeZWithNode(&c)));
    KTClipEvents::dispatchEventToChildren(c, KTClipEvents::ScrollTouch, &touch, &c);
    c.setScrollStarted(true);
    KTScrollPane::initializeScrollVelocities(c);
    return true;
}

void baseTouchMoved(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent* event) {
    // Moves only scroll: an ordinary clip waits for the end.
    if (isActivePane(clip)) KTScrollPane::touchMoved(clip, touch, event);
}

// A lift outside an ordinary clip's bounds sends neither Release nor Click, so sliding off gives
// up the tap. Click also needs the pending flag from the began step and no scrolling pane.
void baseTouchEnded(KTMovieClip& c, sg::Touch& touch, const sg::TouchEvent* event) {
    KTMovieClipHelper& helper = KTMovieClipHelper::sharedHelper();
    if (kt::isVisibleInWorld(&c)) {
        sg::Point p = c.convertToNodeSpace(toGL(touch));
        if (isActivePane(c)) {
            // With allowScroll off the pane sends nothing. Otherwise a pane that is not inside
            // another runs postClick at once; when the last finger is up this empties the queue,
            // so the later Post step cannot run the same click again.
            if (helper.allowScroll) {
                // Click must queue its callbacks before ScrollCancel resets the highlights. A pane
                // that has scrolled sends only the cancel.
                if (!c.isScrolling()) KTClipEvents::dispatchEventToChildren(c, KTClipEvents::Click, &touch, &c);
                KTClipEvents::dispatchEventToChildren(c, KTClipEvents::ScrollCancel, &touch, &c);
                // The helper keeps touches by hash only: it may borrow this one.
                if (!KTClipEvents::inScrollView(c)) helper.swallowedTouchEndedWithEvent(sg::TouchPtr(sg::TouchPtr(), &touch), event);
            }
        } else if (boundsContain(&c, p)) {
            KTClipEvents::sendEvent(c, KTClipEvents::Release, true);
            if (c.pendingOnClick() && !helper.scrollerActive) KTClipEvents::sendEvent(c, KTClipEvents::Click, true);
        }
    }
    c.setPendingOnClick(false);
    c.setIsScrolling(false);
    c.setScrollStarted(false);
    c.setDistPast({});
}

// Neither Release nor Click is sent, so a cancelled touch queues no tap.
void baseTouchCancelled(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent*) {
    if (isActivePane(clip)) KTClipEvents::dispatchEventToChildren(clip, KTClipEvents::ScrollCancel, &touch, &clip);
    clip.setPendingOnClick(false);
    clip.setIsScrolling(false);
    clip.setScrollStarted(false);
    clip.setDistPast({});
    KTMovieClipHelper::sharedHelper().scrollerActive = false;
}

}  // namespace KTClipEvents

// ---- steps of clip classes with touches of their own: by default the clip's own ------------------

namespace {
KTMovieClip& clipOfSteps(KTClipTouchSteps* steps) { return dynamic_cast<KTMovieClip&>(*steps); }
}  // namespace

// The default goes to the base function, which looks up the class's steps again for the single
// touch. An override of clipTouchBegan is therefore reached even when clipTouchesBegan is left as
// it is; the other steps work alike.
void KTClipTouchSteps::clipTouchesBegan(const sg::TouchSet& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchesBegan(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchesMoved(const sg::TouchSet& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchesMoved(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchesEnded(const sg::TouchSet& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchesEnded(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchesCancelled(const sg::TouchSet& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchesCancelled(clipOfSteps(this), t, e);
}
bool KTClipTouchSteps::clipTouchBegan(sg::Touch& t, const sg::TouchEvent* e) {
    return KTClipEvents::baseTouchBegan(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchMoved(sg::Touch& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchMoved(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchEnded(sg::Touch& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchEnded(clipOfSteps(this), t, e);
}
void KTClipTouchSteps::clipTouchCancelled(sg::Touch& t, const sg::TouchEvent* e) {
    KTClipEvents::baseTouchCancelled(clipOfSteps(this), t, e);
}

// ---- the shared helper ------------------------------------------------------------------------

struct KTMovieClipHelper::Step : sg::StandardTouchDelegate {
    // Pre records the fingers before the clips see them, Mid chooses the pressed clip once they
    // have answered, Post runs the click and Clear ends the gesture.
    enum Kind { Pre, Mid, Post, Clear } kind;
    explicit Step(Kind k) : kind(k) {}
    void touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent*) override {
        KTMovieClipHelper& h = sharedHelper();
        if (kind == Pre) h.addActiveTouches(touches);
        if (kind == Mid) h.midClick(touches);
    }
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent*) override {
        KTMovieClipHelper& h = sharedHelper();
        if (kind == Post) h.postClick(touches);
        // Post has already taken off the lifted touches, so a count of 0 means that the last
        // finger is up.
        if (kind == Clear && h.activeTouchesCount() == 0) h.reset();
    }
    void touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent*) override {
        KTMovieClipHelper& h = sharedHelper();
        if (kind == Post) h.removeActiveTouches(touches);
        if (kind == Clear) h.reset();
    }
};

KTMovieClipHelper::KTMovieClipHelper() {
    preClickHelper = std::make_shared<Step>(Step::Pre);
    midClickHelper = std::make_shared<Step>(Step::Mid);
    postClickHelper = std::make_shared<Step>(Step::Post);
    clearClickHelper = std::make_shared<Step>(Step::Clear);
    auto& d = sg::Director::shared().touchDispatcher();
    // Clip priorities are meant to fall between Pre and Mid, hence the bounds 2 and 9997 for
    // panes. Post has to stay before Clear, since reset throws away the queued callbacks and the
    // press target that postClick needs.
    d.addStandardDelegate(preClickHelper, 0);
    d.addStandardDelegate(midClickHelper, 9998);
    d.addStandardDelegate(postClickHelper, 9999);
    d.addStandardDelegate(clearClickHelper, 10000);
}

KTMovieClipHelper& KTMovieClipHelper::sharedHelper() {
    // The first call registers the steps with the touch dispatcher. The object is never deleted,
    // so code that runs at exit cannot meet a destroyed helper.
    static KTMovieClipHelper* helper = new KTMovieClipHelper();  // lives for the process
    return *helper;
}

void KTMovieClipHelper::install() {
    KTMovieClipHooks& h = KTMovieClip::hooks();
    // A negative priority takes the clip's delegate out of the dispatcher. Otherwise a registered
    // delegate is moved and an unregistered one added, so that a clip does not get the same touch
    // twice.
    h.touchPriorityChanged = [](KTMovieClip& clip, int, int priority) {
        sharedHelper();  // the click steps stand around every clip
        auto& d = sg::Director::shared().touchDispatcher();
        if (priority < 0) {
            if (ClipTouch* t = touchOf(clip, false)) d.removeDelegate(static_cast<sg::StandardTouchDelegate*>(t));
            return;
        }
        auto t = touchShared(clip);
        if (d.isRegistered(static_cast<sg::StandardTouchDelegate*>(t.get())))
            d.setPriority(priority, static_cast<sg::StandardTouchDelegate*>(t.get()), aheadOfAncestors(clip));
        else
            d.addStandardDelegate(std::static_pointer_cast<sg::StandardTouchDelegate>(t), priority,
                                  aheadOfAncestors(clip));
    };
    h.scrollViewPriority = [](KTMovieClip& clip) { return KTTreeZ::treeZWithNode(&clip)->priorityBetweenMinAndMax(2, 9997); };
    h.hasClickListener = [](const KTMovieClip& clip) {
        return KTClipEvents::hasEventType(const_cast<KTMovieClip&>(clip), "ON_CLICK");
    };
    KTAssetFactory::makers().button = [](sg::NodePtr up, sg::NodePtr over, sg::NodePtr down) -> sg::NodePtr {
        return KTButton::buttonWithUpNodeOverNodeAndDownNode(std::move(up), std::move(over), std::move(down));
    };
}

namespace {
// Any program that links the input library takes clip touches with it.
[[maybe_unused]] const bool kInstalledAtStart = (KTMovieClipHelper::install(), true);
}  // namespace

void KTMovieClipHelper::reset() {
    // A pane may be reset from inside its own step: hold the targets.
    auto panes = scrollTargets_;
    for (auto& target : panes)
        if (target && target->object) KTScrollPane::resetTouches(*target->object);
    allowScroll = true;
    scrollerActive = scrollerClicked = false;
    lastPressTarget.reset();
    clickCallbacks_.clear();
    pressTargets_.clear();
    scrollTargets_.clear();
    activeTouches_.clear();
}

bool KTMovieClipHelper::hasActiveMultitouchTargets() const {
    if (!scrollerActive) return false;
    return std::any_of(scrollTargets_.begin(), scrollTargets_.end(), [](const KTPressTargetPtr& t) {
        return t && t->object && t->object->isKindOf("KTMultitouchMovieClip");
    });
}

void KTMovieClipHelper::addActiveTouches(const sg::TouchSet& touches) {
    for (auto& t : touches)
        if (t && std::find(activeTouches_.begin(), activeTouches_.end(), t->hash()) == activeTouches_.end())
            activeTouches_.push_back(t->hash());
}

void KTMovieClipHelper::removeActiveTouches(const sg::TouchSet& touches) {
    for (auto& t : touches)
        if (t) std::erase(activeTouches_, t->hash());
}

// Each list is emptied as it is handed out, so entries added while the caller works on it go into
// a fresh one.
std::vector<KTPressTargetPtr> KTMovieClipHelper::getAndClearPressTargets() { return std::exchange(pressTargets_, {}); }
std::vector<KTPressTargetPtr> KTMovieClipHelper::getAndClearScrollTargets() { return std::exchange(scrollTargets_, {}); }
std::vector<KTMovieClipCallbackPtr> KTMovieClipHelper::getAndClearClickCallbacks() {
    return std::exchange(clickCallbacks_, {});
}

void KTMovieClipHelper::swallowedTouchEndedWithEvent(const sg::TouchPtr& touch, const sg::TouchEvent*) {
    postClick(sg::TouchSet{touch});
}

void KTMovieClipHelper::midClick(const sg::TouchSet& touches) {
    // With one finger held and a second put down, touches has 1 entry and activeTouches_ has 2, so
    // the first press target stays.
    if (touches.size() < activeTouches_.size()) return;
    auto candidates = getAndClearPressTargets();
    if (candidates.empty()) return;
    KTPressTargetPtr top;
    for (auto& c : candidates) {
        if (!c || !c->object || !kt::isVisibleInWorld(c->object.get())) continue;
        // Only a strictly greater z replaces the choice, so a tie keeps the candidate that came
        // first: a clip rather than its listening ancestor, as aheadOfAncestors arranges.
        if (!top || c->treeZ->hasGreaterZThan(*top->treeZ)) top = c;
    }
    if (!top) return;
    // Scrolling is allowed if the pressed clip lies in an active pane, or if a visible pane
    // touched in this gesture lies above it. A button on top of a pane but outside it therefore
    // blocks the scroll.
    bool allow = KTClipEvents::inScrollView(*top->object);
    for (auto& s : scrollTargets_) {
        if (s && s->object && kt::isVisibleInWorld(s->object.get()) && s->treeZ->hasGreaterZThan(*top->treeZ))
            allow = true;
    }
    KTClipEvents::buttonPress(*top->object);
    lastPressTarget = top;
    allowScroll = allow;
}

void KTMovieClipHelper::postClick(const sg::TouchSet& touches) {
    removeActiveTouches(touches);
    if (!activeTouches_.empty()) return;
    KTPressTargetPtr last = lastPressTarget;
    // Taken out before the scroll test, so that clicks queued during a scroll are dropped and
    // cannot run later.
    auto callbacks = getAndClearClickCallbacks();
    if (callbacks.empty()) return;
    if (scrollerActive) return;
    KTMovieClipCallbackPtr chosen;
    KTMovieClipPtr chosenClip;
    for (auto& cb : callbacks) {
        auto pt = std::dynamic_pointer_cast<KTMovieClipPressTarget>(cb->pressTarget());
        // The clicked clip must be the one that midClick pressed. Each match replaces the one
        // before, so of several click listeners on that clip the last queued one runs.
        if (!pt || !pt->object || !last || pt->object != last->object) continue;
        if (!kt::isVisibleInWorld(pt->object.get())) continue;
        chosen = cb;
        chosenClip = pt->object;
    }
    // Cuts the callbacks' links to their clips before the handler runs. chosenClip still holds the
    // one that is needed, even if the handler removes it from the tree.
    for (auto& cb : callbacks) cb->setPressTarget(nullptr);
    if (!chosen) return;
    if (gTapObserver) gTapObserver(*chosenClip);
    chosen->performCallbackWithSender(Value(std::static_pointer_cast<Object>(chosenClip)));
    KTClipEvents::buttonDown(*chosenClip);
}

// ---- buttons -------------------------------------------------------------------------------------

std::shared_ptr<KTButton> KTButton::buttonWithUpNodeOverNodeAndDownNode(sg::NodePtr up, sg::NodePtr over,
                                                                        sg::NodePtr down) {
    auto b = std::make_shared<KTButton>();
    b->initWithUpNodeOverNodeAndDownNode(std::move(up), std::move(over), std::move(down));
    return b;
}

// Each of the three nodes may be null. The z values place over and down above up, whatever order
// they were made in.
void KTButton::initWithUpNodeOverNodeAndDownNode(sg::NodePtr up, sg::NodePtr over, sg::NodePtr down) {
    init();
    up_ = std::move(up);
    over_ = std::move(over);
    down_ = std::move(down);
    if (up_) addChildWithNameZ(up_, "up", 1);
    if (over_) addChildWithNameZ(over_, "over", 2);
    if (down_) addChildWithNameZ(down_, "down", 3);
    setState(1);
}

// State 1 is up, 2 is pressed and 3 is down. The up node stands in for a missing one: state 2
// without an over node leaves up visible, and buttonPress tints the button instead.
void KTButton::setState(int s) {
    // A pending return to up belongs to the state being left; without this it would cut the new
    // state short.
    unschedule("buttonUp");
    state_ = s;
    if (over_) over_->setVisible(s == 2);
    if (down_) down_->setVisible(s == 3);
    if (up_) up_->setVisible(s == 1 || (s == 2 && !over_) || (s == 3 && !down_));
    // Down is a short flash: after 1/60 or 1/30 of a second buttonUp returns to state 1. Without a
    // down node no timer is set, and state_ stays 3 until the next change.
    if (s == 3 && down_) {
        const auto& dev = app::device();
        float delay = (sg::Director::shared().contentScaleFactor() == 2 || dev.isTablet()) ? 1.f / 60 : 1.f / 30;
        // Weak, so that the pending timer does not keep a removed button alive.
        std::weak_ptr<KTButton> weak = sharedSelfAs<KTButton>();
        scheduleOnce("buttonUp", [weak](float) {
            if (auto b = weak.lock()) b->buttonUp();
        }, delay);
    }
}

void KTButton::buttonPress() {
    if (!KTClipEvents::parentMouseChildrenIsSet(this)) return;
    setState(2);
    if (!over_) setColorOffset(highlightColorOffset());
}

void KTButton::buttonRelease() {
    // Only a pressed button goes back. One in state 3 is left to its timer, so a release does not
    // end the flash early.
    if (state_ != 2) return;
    if (!over_) setColorOffset(defaultColorOffset());
    setState(1);
}

void KTButton::buttonDown() { setState(3); }

void KTButton::buttonUp() {
    unschedule("buttonUp");
    if (!over_) setColorOffset(defaultColorOffset());
    setState(1);
}
