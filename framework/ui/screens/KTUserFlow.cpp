/*
 * Guides the user through a flow: definitions describe the clips to tap and the panes to scroll,
 * and the delegate is told to focus, block or unblock the tracked ones. Clip hooks fill the two
 * tracked lists, the touch gate asks allowTouchOnClip, and the tap observer calls onTapClip, which
 * may start a follow-up flow. Applying a flow changes the definitions first and refreshes the
 * tracked clips afterwards. All of it works on one shared instance, and a flow waiting for its
 * delay holds the gate shut for every clip.
 */
#include "framework/ui/screens/KTUserFlow.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/RunLoop.h"

KTUserFlowDelegate::~KTUserFlowDelegate() = default;

namespace {

// A definition without any of these three matches no clip, which is why
// applyFocusDefinitionImmediately uses it at once instead of storing it.
bool hasAnyCriterion(const Value& d) {
    return d.isDictionary() && (!d["selector"].isNil() || !d["instance"].isNil() || !d["linkage"].isNil());
}

// "false", a false number or nothing: no; anything else: yes.
bool removeFlagSet(const Value& v) {
    if (v.isNil()) return false;
    // Only this exact text means no: "0" and "False" both count as yes.
    if (v.isText()) return v.asText() != "false";
    if (v.isNumber()) return v.boolValue();
    return true;
}

// Equal texts, or both absent.
bool sameKey(const Value& a, const Value& b, const char* key) {
    const Value &x = a[key], &y = b[key];
    if (x.isNil() || y.isNil()) return x.isNil() && y.isNil();
    return x.stringValue() == y.stringValue();
}

// All listed keys must agree, including which are absent: {instance: "a"} does not remove
// {instance: "a", linkage: "b"}. Other fields, such as params, are not compared, and one call
// removes one entry even when there are duplicates.
bool removeFirstMatching(std::vector<Value>& list, const Value& definition, std::initializer_list<const char*> keys) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        bool same = std::all_of(keys.begin(), keys.end(), [&](const char* k) { return sameKey(*it, definition, k); });
        if (same) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

template <class F>
void forEachIn(const Value& list, F f) {
    // A value that is not an array visits nothing.
    if (auto items = list.asArray())
        for (const auto& item : *items) f(item);
}

// A clip not (or no longer) owned by a shared pointer is not tracked.
KTMovieClipPtr strong(KTMovieClip& clip) {
    return std::static_pointer_cast<KTMovieClip>(clip.weakSelf().lock());
}

// The engine learns clips and panes through the clip hooks and gates
// touches through the touch layer; linking the screens installs it.
void install() {
    KTMovieClipHooks& h = KTMovieClip::hooks();
    h.trackInFlow = [](KTMovieClip& clip, bool track, bool asPane) {
        auto& flow = KTUserFlow::userFlow();
        // Null for a clip without a shared owner; the track and untrack methods return early on
        // null.
        auto c = strong(clip);
        if (asPane) track ? flow->trackScrollClip(c) : flow->untrackScrollClip(c);
        else track ? flow->trackClip(c) : flow->untrackClip(c);
    };
    h.scrolledToOriginInFlow = [](KTMovieClip& pane) { KTUserFlow::userFlow()->onSetScrollToOrigin(strong(pane)); };
    // The gate works on the reference itself, so clips that cannot be tracked are still checked.
    KTClipEvents::setTouchGate([](KTMovieClip& clip) { return KTUserFlow::userFlow()->allowTouchOnClip(clip); });
    KTClipEvents::setTapObserver([](KTMovieClip& clip) { KTUserFlow::userFlow()->onTapClip(strong(clip)); });
}
// Runs during static initialization. The lambdas fetch the shared flow only when called, so
// nothing here depends on its being built yet.
[[maybe_unused]] const bool kUserFlowInstalledAtStart = (install(), true);

}  // namespace

const std::shared_ptr<KTUserFlow>& KTUserFlow::userFlow() {
    // The flow has to be owned by a shared pointer, because delayed flows and onTapClip ask for
    // one through sharedSelfAs.
    static const auto shared = std::make_shared<KTUserFlow>();
    return shared;
}

void KTUserFlow::reset() {
    mRemoveDefinitionsOnNonFocusTap_ = true;
    mForceFlowActive_ = mAcceptAllTaps_ = mForceScrollActive_ = mForceAllowTouch_ = false;
    // The delegate is dropped without any unblock calls, and live clips have to be tracked again
    // before a new delegate hears of them.
    mUserFlowDelegate_.reset();
    mFocusDefinitions_.clear();
    mScrollDefinitions_.clear();
    mTapClips_.clear();
    mScrollClips_.clear();
    mDelaysActive_ = 0;
    // Delayed flows still waiting in the run loop carry the old number and are skipped when they
    // fire. Without this they would apply to the fresh state and take the delay count from 0 to
    // -1.
    ++generation_;
}

void KTUserFlow::setDelegate(std::shared_ptr<KTUserFlowDelegate> delegate) {
    // Setting the same delegate again causes no calls. A new one is told the state of every
    // tracked clip and pane, so it need not be set before tracking starts.
    if (delegate == mUserFlowDelegate_) return;
    mUserFlowDelegate_ = std::move(delegate);
    updateAllClips();
    updateAllScrollClips();
}

bool KTUserFlow::hasActiveFlow() const {
    // A definition counts as active unless it says otherwise; an empty list means no active flow.
    return std::any_of(mFocusDefinitions_.begin(), mFocusDefinitions_.end(), [](const Value& d) {
        return d["isActiveFlow"].isNil() || d["isActiveFlow"].boolValue();
    });
}

// ---- applying flows -------------------------------------------------------------------------------

void KTUserFlow::applyFlow(const Value& flow) {
    applyFlowInnerModifiedTapDataModifiedScrollDataIgnoreDelay(flow, false, false, false);
}

void KTUserFlow::applyFlowDelay(const Value& flow) {
    // Lowered before applying, so that this flow no longer holds the gate shut while the delegate
    // is being called; other waiting flows still do.
    --mDelaysActive_;
    // Delay is ignored this time, as the flow still contains its "delay" key and would otherwise
    // schedule itself again. Both change flags are true, so every clip and pane is refreshed even
    // if no definition changed.
    applyFlowInnerModifiedTapDataModifiedScrollDataIgnoreDelay(flow, true, true, true);
}

void KTUserFlow::applyFlowInnerModifiedTapDataModifiedScrollDataIgnoreDelay(const Value& flow, bool tapChanged,
                                                                            bool scrollChanged, bool ignoreDelay) {
    if (!flow.isDictionary()) return;
    auto& delegate = mUserFlowDelegate_;
    // The whole flow waits, not just parts of it: the present definitions stay in force and
    // touches are refused meanwhile. A delay of 0 also goes through the run loop.
    if (!ignoreDelay && !flow["delay"].isNil()) {
        ++mDelaysActive_;
        std::weak_ptr<KTUserFlow> weak = sharedSelfAs<KTUserFlow>();
        unsigned generation = generation_;
        RunLoop::main().after(flow["delay"].doubleValue(), [weak, flow, generation] {
            if (auto self = weak.lock(); self && self->generation_ == generation) self->applyFlowDelay(flow);
        });
        return;
    }
    const Value& removeOnNonFocus = flow["removeDefinitionsOnNonFocusTap"];
    // An absent key means true, so this setting does not carry over from the flow before. The two
    // force flags below do: when absent, they keep their value.
    mRemoveDefinitionsOnNonFocusTap_ = removeOnNonFocus.isNil() || removeOnNonFocus.boolValue();
    if (const Value& force = flow["forceFlow"]; !force.isNil() && force.boolValue() != mForceFlowActive_) {
        mForceFlowActive_ = force.boolValue();
        // The delegate hears only of a real change in the flag, and hears it before this flow's
        // definitions are put in place.
        if (delegate) mForceFlowActive_ ? delegate->onActivateForceFlow(this) : delegate->onDeactivateForceFlow(this);
        tapChanged = true;
    }
    if (const Value& force = flow["forceScrollInactive"]; !force.isNil() && force.boolValue() != mForceScrollActive_) {
        mForceScrollActive_ = force.boolValue();
        if (delegate)
            mForceScrollActive_ ? delegate->onActivateForceScroll(this) : delegate->onDeactivateForceScroll(this);
        scrollChanged = true;
    }
    const Value& previous = flow["removePreviousDefinitions"];
    // Replacing is the default: an empty flow clears both lists, and one with only a
    // scrollDefinition also clears the focus definitions.
    bool replace = previous.isNil() || previous.boolValue();
    // Selective removal is read only when previous definitions are explicitly kept; otherwise the
    // lists are emptied anyway. Here and below, the singular key wins over the plural one when
    // both are present.
    if (!previous.isNil() && !previous.boolValue()) {
        if (!flow["removeFocusDefinition"].isNil()) tapChanged |= removeFocusDefinition(flow["removeFocusDefinition"]);
        else if (!flow["removeFocusDefinitions"].isNil())
            tapChanged |= removeFocusDefinitions(flow["removeFocusDefinitions"]);
        if (!flow["removeScrollDefinition"].isNil())
            scrollChanged |= removeScrollDefinition(flow["removeScrollDefinition"]);
        else if (!flow["removeScrollDefinitions"].isNil())
            scrollChanged |= removeScrollDefinitions(flow["removeScrollDefinitions"]);
    }
    if (!flow["focusDefinition"].isNil()) {
        applyFocusDefinitionRemovePrevious(flow["focusDefinition"], replace);
        tapChanged = true;
    } else if (!flow["focusDefinitions"].isNil()) {
        applyFocusDefinitionsRemovePrevious(flow["focusDefinitions"], replace);
        tapChanged = true;
    } else if (replace) {
        tapChanged |= removeAllFocusDefinitions();
    }
    if (!flow["scrollDefinition"].isNil()) {
        applyScrollDefinitionRemovePrevious(flow["scrollDefinition"], replace);
        scrollChanged = true;
    } else if (!flow["scrollDefinitions"].isNil()) {
        applyScrollDefinitionsRemovePrevious(flow["scrollDefinitions"], replace);
        scrollChanged = true;
    } else if (replace) {
        scrollChanged |= removeAllScrollDefinitions();
    }
    if (tapChanged) {
        // Derived from the finished list and stored, so the gate need not search the definitions
        // on each touch. It has to be renewed after they change.
        mAcceptAllTaps_ = std::any_of(mFocusDefinitions_.begin(), mFocusDefinitions_.end(),
                                      [](const Value& d) { return d["acceptAllTaps"].boolValue(); });
        updateAllClips();
    }
    if (scrollChanged) updateAllScrollClips();
}

// ---- definitions ---------------------------------------------------------------------------------------

void KTUserFlow::applyFocusDefinitionRemovePrevious(const Value& definition, bool removePrevious) {
    // Clearing comes first and happens even if the new definition is not stored: one with only
    // params leaves the list empty.
    if (removePrevious) mFocusDefinitions_.clear();
    if (!applyFocusDefinitionImmediately(definition)) mFocusDefinitions_.push_back(definition);
}

void KTUserFlow::applyFocusDefinitionsRemovePrevious(const Value& definitions, bool removePrevious) {
    if (removePrevious) mFocusDefinitions_.clear();
    forEachIn(definitions, [&](const Value& d) {
        if (!applyFocusDefinitionImmediately(d)) mFocusDefinitions_.push_back(d);
    });
}

bool KTUserFlow::applyFocusDefinitionImmediately(const Value& definition) {
    if (hasAnyCriterion(definition)) return false;
    if (mUserFlowDelegate_) mUserFlowDelegate_->applyDataForceWithParams(this, mForceFlowActive_, definition["params"]);
    // True means used up, also when there is no delegate to receive the params, so the caller does
    // not store it.
    return true;
}

void KTUserFlow::applyScrollDefinitionRemovePrevious(const Value& definition, bool removePrevious) {
    if (removePrevious) mScrollDefinitions_.clear();
    mScrollDefinitions_.push_back(definition);
}

void KTUserFlow::applyScrollDefinitionsRemovePrevious(const Value& definitions, bool removePrevious) {
    if (removePrevious) mScrollDefinitions_.clear();
    forEachIn(definitions, [&](const Value& d) { mScrollDefinitions_.push_back(d); });
}

bool KTUserFlow::removeFocusDefinition(const Value& definition) {
    return removeFirstMatching(mFocusDefinitions_, definition, {"selector", "instance", "linkage"});
}

bool KTUserFlow::removeFocusDefinitions(const Value& definitions) {
    bool any = false;
    // The |= evaluates its right side each time, so later removals still run after one has
    // succeeded.
    forEachIn(definitions, [&](const Value& d) { any |= removeFocusDefinition(d); });
    return any;
}

bool KTUserFlow::removeScrollDefinition(const Value& definition) {
    // Scroll definitions are told apart without the selector, which their matching does not check
    // either.
    return removeFirstMatching(mScrollDefinitions_, definition, {"instance", "linkage"});
}

bool KTUserFlow::removeScrollDefinitions(const Value& definitions) {
    bool any = false;
    forEachIn(definitions, [&](const Value& d) { any |= removeScrollDefinition(d); });
    return any;
}

bool KTUserFlow::removeAllFocusDefinitions() {
    bool had = !mFocusDefinitions_.empty();
    mFocusDefinitions_.clear();
    return had;
}

bool KTUserFlow::removeAllScrollDefinitions() {
    bool had = !mScrollDefinitions_.empty();
    mScrollDefinitions_.clear();
    return had;
}

namespace {
// Texts compare in place; other values (a number sent for a name) as text.
bool sameText(const Value& v, const std::string& s) { return v.isText() ? v.asText() == s : v.stringValue() == s; }

// Steps 1 to 3 of matching; the selector (focus definitions only) is
// handed back for the caller.
bool matchesNames(KTMovieClip& clip, const Value& d, Value* selector) {
    if (!d.isDictionary()) return false;
    Value instance = d["instance"];
    Value linkage = d["linkage"];
    *selector = d["selector"];
    // A definition with no criterion matches nothing rather than everything.
    if (instance.isNil() && linkage.isNil() && selector->isNil()) return false;
    if (!instance.isNil() && !sameText(instance, clip.instanceName())) return false;
    // A clip without a link name passes the linkage test.
    return linkage.isNil() || clip.linkageName().empty() || sameText(linkage, clip.linkageName());
}
}  // namespace

bool KTUserFlow::compareClipWithScrollDefinition(KTMovieClip& clip, const Value& d) const {
    Value selector;
    return matchesNames(clip, d, &selector);
}

bool KTUserFlow::compareClipWithFocusDefinition(KTMovieClip& clip, const Value& d) const {
    Value selector;
    if (!matchesNames(clip, d, &selector)) return false;
    // With a selector, names are not enough: the clip must also have that handler, with the given
    // parameters, on its click event. Two clips with equal names can be told apart this way.
    if (selector.isNil()) return true;
    return KTClipEvents::hasEventSelector(clip, "ON_CLICK", selector.stringValue(), d["selectorParams"]);
}

// ---- tracking ----------------------------------------------------------------------------------------------

bool KTUserFlow::isTracked(const Tracked& list, const KTMovieClip* clip) {
    // An expired entry compares as null, so callers must rule out a null clip first or it would
    // seem tracked.
    return std::any_of(list.begin(), list.end(), [clip](const auto& w) { return w.lock().get() == clip; });
}

// Returns strong references in a list of its own, so delegate calls made while looping may track
// or untrack clips without disturbing the loop.
std::vector<KTMovieClipPtr> KTUserFlow::alive(const Tracked& list) {
    std::vector<KTMovieClipPtr> out;
    for (auto& w : list)
        if (auto c = w.lock()) out.push_back(std::move(c));
    return out;
}

std::vector<KTMovieClipPtr> KTUserFlow::mTapClips() const { return alive(mTapClips_); }
std::vector<KTMovieClipPtr> KTUserFlow::mScrollClips() const { return alive(mScrollClips_); }

bool KTUserFlow::addTracked(Tracked& list, const KTMovieClipPtr& clip) {
    // False for a clip already in the list, which spares the delegate a repeated state call from
    // trackClip.
    if (!clip || isTracked(list, clip.get())) return false;
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    list.push_back(clip);
    return true;
}

bool KTUserFlow::removeTracked(Tracked& list, const KTMovieClipPtr& clip) {
    if (!clip || !isTracked(list, clip.get())) return false;
    // Entries of destroyed clips are swept out along the way, both here and when adding.
    std::erase_if(list, [&](const auto& w) { return w.expired() || w.lock() == clip; });
    return true;
}

void KTUserFlow::trackClip(const KTMovieClipPtr& clip) {
    if (addTracked(mTapClips_, clip)) updateClipState(clip);
}

void KTUserFlow::untrackClip(const KTMovieClipPtr& clip) {
    // A clip that leaves tracking is unblocked, since later updates no longer reach it to lift a
    // block.
    if (removeTracked(mTapClips_, clip) && mUserFlowDelegate_) mUserFlowDelegate_->onUnblockClipMc(this, clip);
}

void KTUserFlow::trackScrollClip(const KTMovieClipPtr& pane) {
    if (addTracked(mScrollClips_, pane)) updateScrollClipState(pane);
}

void KTUserFlow::untrackScrollClip(const KTMovieClipPtr& pane) {
    if (removeTracked(mScrollClips_, pane) && mUserFlowDelegate_)
        mUserFlowDelegate_->onUnblockScrollClipMc(this, pane);
}

void KTUserFlow::onSetScrollToOrigin(const KTMovieClipPtr& pane) {
    if (!pane) return;
    // The result is ignored on purpose: unlike trackScrollClip, this refreshes a pane that was
    // tracked already.
    addTracked(mScrollClips_, pane);
    updateScrollClipState(pane);
}

// ---- the gate and taps ---------------------------------------------------------------------------------------

const Value* KTUserFlow::firstMatchingScrollDefinition(KTMovieClip& pane) const {
    for (const auto& d : mScrollDefinitions_)
        if (compareClipWithScrollDefinition(pane, d)) return &d;
    return nullptr;
}

bool KTUserFlow::allowTouchOnClip(KTMovieClip& clip) {
    // Tested first, so a waiting flow outweighs even the flag that forces touches through.
    if (mDelaysActive_ > 0) return false;
    if (mForceAllowTouch_ || mAcceptAllTaps_) return true;
    if (clip.isScrollView() && isTracked(mScrollClips_, &clip)) {
        const Value* d = firstMatchingScrollDefinition(clip);
        // The pane's own setting overrides the global one: with scrolling forced inactive overall,
        // a definition saying false still lets this pane take touches.
        if (d && !(*d)["forceScrollInactive"].isNil()) return !(*d)["forceScrollInactive"].boolValue();
        return !mForceScrollActive_;
    }
    // Forcing needs at least one focus definition; with an empty list no clip is held back here.
    // Panes that are not tracked also come under this rule.
    if (mForceFlowActive_ && !mFocusDefinitions_.empty()) {
        for (const auto& d : mFocusDefinitions_)
            if (compareClipWithFocusDefinition(clip, d)) return true;
        return false;
    }
    return true;
}

void KTUserFlow::onTapClip(const KTMovieClipPtr& clip) {
    if (!clip) return;
    // Holds the flow alive until the end, whatever the delegate does in its callbacks.
    auto keep = sharedSelfAs<KTUserFlow>();
    int chosen = -1;
    // A definition that matches the clip takes precedence, the earliest first.
    for (size_t i = 0; i < mFocusDefinitions_.size() && chosen < 0; ++i)
        if (compareClipWithFocusDefinition(*clip, mFocusDefinitions_[i])) chosen = static_cast<int>(i);
    // Otherwise the last definition that accepts all taps is used. If entries 0 and 2 of three
    // accept them and none matches the clip, 2 is chosen.
    for (size_t i = mFocusDefinitions_.size(); chosen < 0 && i-- > 0;)
        if (mFocusDefinitions_[i]["acceptAllTaps"].boolValue()) chosen = static_cast<int>(i);
    if (chosen < 0) {
        // A tap outside the flow.
        if (!mRemoveDefinitionsOnNonFocusTap_) return;
        // Clips are refreshed only if there was a definition to remove.
        if (removeAllFocusDefinitions()) updateAllClips();
        if (removeAllScrollDefinitions()) updateAllScrollClips();
        return;
    }
    // Copied, because the delegate call and the removals below may change the list it comes from.
    Value definition = mFocusDefinitions_[static_cast<size_t>(chosen)];
    if (mUserFlowDelegate_)
        mUserFlowDelegate_->onTapFocusClipMcForceWithParams(this, clip, mForceFlowActive_, definition["params"]);
    Value onTapFlow = definition["onTapFlow"];
    bool tapChanged = false, scrollChanged = false;
    if (removeFlagSet(definition["onTapRemoveScroll"])) {
        removeAllScrollDefinitions();
        scrollChanged = true;
    }
    const Value& removeFocus = definition["onTapRemoveFocus"];
    if (removeFlagSet(removeFocus)) {
        std::string how = removeFocus.isText() ? removeFocus.asText() : std::string();
        if (how == "self") {
            // Looked up again by value, since the index may no longer hold after the delegate
            // call.
            auto it = std::find(mFocusDefinitions_.begin(), mFocusDefinitions_.end(), definition);
            if (it != mFocusDefinitions_.end()) mFocusDefinitions_.erase(it);
        } else if (how == "others") {
            // Leaves the tapped definition as the sole entry, even if the delegate has just
            // removed it.
            mFocusDefinitions_ = {definition};
        } else {
            mFocusDefinitions_.clear();
        }
        tapChanged = true;
    }
    if (!onTapFlow.isNil()) {
        // The follow-up flow does the refreshing, so the flags are passed on and clips are not
        // told twice; if it has a delay, the refresh waits as well. Unless it sets
        // removePreviousDefinitions to false, it also clears what "self" or "others" left in the
        // list.
        applyFlowInnerModifiedTapDataModifiedScrollDataIgnoreDelay(onTapFlow, tapChanged, scrollChanged, false);
        return;
    }
    if (tapChanged) updateAllClips();
    if (scrollChanged) updateAllScrollClips();
}

// ---- telling the delegate ----------------------------------------------------------------------------------------

void KTUserFlow::updateAllClips() {
    for (auto& clip : mTapClips()) updateClipState(clip);
}

void KTUserFlow::updateAllScrollClips() {
    for (auto& pane : mScrollClips()) updateScrollClipState(pane);
}

void KTUserFlow::updateClipState(const KTMovieClipPtr& clip) {
    // A copy keeps the delegate alive if its own callback replaces it.
    auto delegate = mUserFlowDelegate_;
    if (!clip || !delegate) return;
    for (const auto& d : mFocusDefinitions_) {
        if (compareClipWithFocusDefinition(*clip, d)) {
            // Params are copied because the callback may change the definitions. The loop ends
            // right after the call, so its iterator is not used again.
            Value params = d["params"];
            delegate->onFocusClipMcForceWithParams(this, clip, mForceFlowActive_, params);
            return;
        }
    }
    // Blocking follows the gate's condition: without a match, a clip is blocked only if the flow
    // is forced and has definitions.
    if (mForceFlowActive_ && !mFocusDefinitions_.empty()) delegate->onBlockClipMc(this, clip);
    else delegate->onUnblockClipMc(this, clip);
}

void KTUserFlow::updateScrollClipState(const KTMovieClipPtr& pane) {
    auto delegate = mUserFlowDelegate_;
    if (!pane || !delegate) return;
    const Value* found = firstMatchingScrollDefinition(*pane);
    if (!found) {
        if (mForceScrollActive_) delegate->onBlockScrollClipMc(this, pane);
        else delegate->onUnblockScrollClipMc(this, pane);
        return;
    }
    Value d = *found;  // the delegate may change the definitions
    const Value& force = d["forceScrollInactive"];
    // A definition without its own flag takes the global one, as the gate does.
    delegate->onFocusScrollClipMcForceWithParams(this, pane, force.isNil() ? mForceScrollActive_ : force.boolValue(),
                                                 d["params"]);
    scrollToTarget(pane, d);
}

void KTUserFlow::scrollToTarget(const KTMovieClipPtr& pane, const Value& d) {
    Value x, y;
    const Value& target = d["scrollToFocusDefinition"];
    if (!target.isNil()) {
        KTMovieClipPtr clip;
        for (auto& c : mTapClips())
            if (compareClipWithFocusDefinition(*c, target)) {
                clip = c;
                break;
            }
        // The target must be a tracked tap clip; if none matches, the pane stays where it is.
        if (!clip) return;
        CGBBox b = kt::getBounds(clip.get());
        // A clip without valid bounds is treated as a single point at its origin.
        if (!b.valid()) b = CGBBox{{0, 0}, {0, 0}};
        sg::Size window = pane->scrollRect().size;
        std::string align = target["align"].stringValue(), valign = target["valign"].stringValue();
        sg::Point anchor{b.min.x, b.max.y};
        float extraX = 0, extraY = 0;
        if (align == "right") anchor.x = b.max.x, extraX = window.width;
        else if (align == "center") anchor.x = (b.min.x + b.max.x) / 2, extraX = window.width / 2;
        if (valign == "bottom") anchor.y = b.min.y, extraY = -window.height;
        else if (valign == "center") anchor.y = (b.min.y + b.max.y) / 2, extraY = -window.height / 2;
        // The two nodes need not be parent and child, so the point travels through world space.
        sg::Point p = pane->convertToNodeSpace(clip->convertToWorldSpace(anchor));
        if (pane->canScrollX()) x = Value(p.x + d["offsetX"].doubleValue() + extraX);
        // The sign flips because node y grows upward: with no offset, a top edge at -100 gives
        // 100. For "bottom", an edge at -500 and a window height of 200 give 500 - 200 = 300.
        if (pane->canScrollY()) y = Value(d["offsetY"].doubleValue() - p.y + extraY);
    } else {
        x = d["scrollToX"];
        y = d["scrollToY"];
    }
    // Nothing to scroll to on either axis, for example when the definition only changes the pane's
    // force flag.
    if (x.isNil() && y.isNil()) return;
    const Value& time = d["scrollTime"];
    // Without a scrollTime the duration is very short but not zero.
    KTScrollPane::scrollToOrigin(*pane, time.isNil() ? 0.0005f : time.floatValue(),
                                 {x.floatValue(), y.floatValue()});
}
