/*
 * Builds a clip from a library definition and then runs its timeline. Instantiation makes the
 * children; after that update() turns elapsed time into a frame, runs the frame actions of the
 * span just passed, then the frame callbacks, then applies keyframes to the named children. A jump
 * made by an action or callback runs a complete pass of its own, so the outer pass ends early.
 * Loading children are counted up through the parents, and the load answer is sent once the count
 * is back at zero. Drawing, bounds, scrolling and touch work goes through optional hooks, which
 * are tested before each call.
 */
#include "framework/display/clip/KTMovieClip.h"

#include <algorithm>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/SpriteFrame.h"

XR_HANDLERS(KTMovieClip, XR_HANDLER("dummyTouchOverrideMethod", dummyTouchOverrideMethod));

namespace {

// Jumps that lead to further jumps within one step (gotoAndPlay chains)
// stop here: a library whose actions jump back and forth forever must not
// exhaust the stack.
constexpr int kMaxJumpDepth = 64;

// Shared by all clips; addChildWithNameZ reads it when a clip is added to a parent that is not a
// holder.
bool autoFix = true;

// The added millisecond keeps a time that float rounding left just below a frame boundary on the
// right frame: at 30 fps, 0.0999999 s gives floor(0.1009999 * 30) = 3, where the bare product
// would give 2. The clamp to -1 and INT_MAX - 1 keeps the cast in range and leaves room for a
// caller to add one.
int frameForTime(float time, float fps) {
    double f = std::floor((static_cast<double>(time) + 0.001) * fps);
    // A NaN time compares false with zero and so ends up at the far end, like positive infinity.
    if (!std::isfinite(f)) return time < 0 ? -1 : INT_MAX - 1;
    return static_cast<int>(std::clamp(f, -1.0, static_cast<double>(INT_MAX - 1)));
}

}  // namespace

// ---- callbacks ---------------------------------------------------------------------------

KTMovieClipCallback::KTMovieClipCallback(std::weak_ptr<Object> target, std::string selector, Value params)
    : target_(std::move(target)), selector_(std::move(selector)), params_(std::move(params)) {
    // A target that has already expired leaves no address here; the address serves to compare
    // targets when callbacks are added or removed.
    if (auto t = target_.lock()) identity_ = t.get();
}

std::shared_ptr<KTMovieClipCallback> KTMovieClipCallback::callbackWithTargetSelectorParams(
    std::weak_ptr<Object> target, std::string selector, Value params) {
    return std::make_shared<KTMovieClipCallback>(std::move(target), std::move(selector), std::move(params));
}

void KTMovieClipCallback::performCallbackWithSender(const Value& sender) const {
    auto target = target_.lock();   // kept alive during the call
    if (!target) return;
    const Value args[] = {sender, params_};
    target->performGuarded(selector_, args);
}

void KTMovieClipCallback::performCallback() const {
    // The handler gets the pressed clip, not the touch layer's wrapper.
    auto* pressed = dynamic_cast<KTPressedClipProtocol*>(pressTarget_.get());
    KTMovieClipPtr clip = pressed ? pressed->pressedClip() : nullptr;
    if (auto target = target_.lock()) {
        // Without a wrapper, or when the wrapper yields no clip, the handler gets the press target
        // itself.
        const Value args[] = {clip ? Value(ObjectPtr(clip)) : Value(pressTarget_), params_};
        target->performGuarded(selector_, args);
    }
    // Released even when the target has expired, and only after the handler has returned.
    if (pressed) pressed->releasePressedClip();
}

// ---- construction ------------------------------------------------------------------------

KTMovieClipHooks& KTMovieClip::hooks() {
    // Being a function-local static, the table exists from the first call on, so other layers can
    // install hooks during their own static initialisation.
    static KTMovieClipHooks h;
    return h;
}

bool KTMovieClip::autoFixScrollViews() { return autoFix; }
void KTMovieClip::setAutoFixScrollViews(bool on) { autoFix = on; }

KTMovieClip::KTMovieClip() { ktMovieClipCommonInit(); }

// Children held elsewhere can outlive this clip, so their masking is torn down and their touch
// registration withdrawn here. The child's priority is set to -1 before the hook runs, so the hook
// sees it as already unregistered.
KTMovieClip::~KTMovieClip() {
    for (auto& child : children_) {
        auto* clip = dynamic_cast<KTMovieClip*>(child.get());
        if (!clip) continue;
        clip->destroyMasking();
        if (clip->handlerPriority_ >= 0 && hooks().touchPriorityChanged) {
            int old = clip->handlerPriority_;
            clip->handlerPriority_ = -1;
            hooks().touchPriorityChanged(*clip, old, -1);
        }
    }
    // A clip that goes takes its gesture recognizers with it.
    if (!gestureRecognizers_.empty())
        if (auto scene = dataFactoryScene_.lock(); scene && scene->respondsTo("removeGestureRecognizer:"))
            for (auto& r : gestureRecognizers_) scene->perform("removeGestureRecognizer:", Value(r));
}

bool KTMovieClip::init() { return true; }

// Runs inside the constructor, where weak_from_this() is still empty. The qualified call goes
// straight to the base setter, so construction does not touch redrawMask_ as this class's own
// setColorOffset would.
void KTMovieClip::ktMovieClipCommonInit() {
    setIgnoreAnchorPointForPosition(true);
    KTTimelineTarget::setColorOffset(defaultColorOffset_);
}

// Null while the constructor or destructor runs, because no shared owner exists then.
ObjectPtr KTMovieClip::selfObject() { return weak_from_this().lock(); }

// The library must be set first, since instantiation returns at once without it. The timeline
// starts last, so that the actions and keyframes of the first frame find the children in place.
// The result is true even when nothing could be built.
bool KTMovieClip::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) {
    library_ = library;
    instantiateWithDefinition(definition);
    startTimeline();
    return true;
}

// Takes over the symbol's timeline, frame count and labels but creates no children and starts no
// playback. Scrolling is switched off even when the definition asks for it.
bool KTMovieClip::initWithInnerClipForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) {
    library_ = library;
    if (!definition || !library) return true;
    linkageName_ = definition->getLinkName();
    currentAnim_ = library->timelineForLinkName(linkageName_);
    // A missing timeline or a negative count becomes zero; with zero frames, jumps fail their
    // range check and update() returns at once.
    frameCount_ = currentAnim_ ? std::max(0, currentAnim_->frameCountValue()) : 0;
    if ((definition->canScrollX() || definition->canScrollY()) && hooks().trackInFlow)
        hooks().trackInFlow(*this, false, true);
    canScrollX_ = canScrollY_ = false;
    buildIndexedFrameLabelMap();
    return true;
}

// Needs a movie clip definition, a library and a director that has a view; otherwise the clip
// stays empty. The linkage name, timeline and holder state must be in place before the links are
// added, because addChildWithNameZ uses the linkage name to find a child's keyframe on frame 0 and
// checks whether the clip is a holder.
void KTMovieClip::instantiateWithDefinition(const KTLibraryDefinitionPtr& definition) {
    if (!definition || !definition->isMovieclipInitType() || !sg::Director::shared().view() || !library_) return;
    linkageName_ = definition->getLinkName();
    currentAnim_ = library_->timelineForLinkName(linkageName_);
    frameCount_ = currentAnim_ ? std::max(0, currentAnim_->frameCountValue()) : 0;
    isHolder_ = definition->isHolder();
    if (isHolder_) holderRect_ = sg::Rect(definition->getHolderPosition(), definition->getHolderSize());
    canScrollX_ = definition->canScrollX();
    canScrollY_ = definition->canScrollY();
    if (canScrollX_ || canScrollY_) {
        scrollRect_ = definition->getScrollRect();
        if (hooks().forceContentSize) hooks().forceContentSize(*this, scrollRect_.size);
        scrollEnabled_ = scrollTouch_ = true;
        if (hooks().trackInFlow) hooks().trackInFlow(*this, true, true);
    }
    if (definition->links()) {
        for (const auto& link : *definition->links()) {
            auto childDefinition = link.linkageName ? library_->definitionForLinkName(*link.linkageName) : nullptr;
            auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                childDefinition, library_, {link.transformationX, link.transformationY});
            // A link that yields no node is skipped, and its siblings are still built.
            if (!node) continue;
            if (auto* target = KTTimelineTarget::of(node.get())) {
                // Masking is set before the child is added: adding calls fixBoundsUpwards, which
                // returns early for a clip that names a mask, so a masked clip does not reach the
                // bounds hook.
                target->setIsMask(link.isMask);
                if (link.maskedBy) target->setIsMaskedBy(*link.maskedBy);
            }
            addChildWithNameZ(node, link.instanceName.value_or(""), link.zValue);
        }
    }
    // Masks are paired in a second pass because a child may name a mask that stands later in the
    // links. A name that finds no node, or a node that is not a mask, makes no pair.
    if (hooks().addMaskedNode) {
        for (auto& child : std::vector<sg::NodePtr>(children_)) {
            auto* target = KTTimelineTarget::of(child.get());
            if (!target || target->isMaskedBy().empty()) continue;
            auto maskNode = findChildByName(target->isMaskedBy());
            auto* maskTarget = KTTimelineTarget::of(maskNode.get());
            if (maskTarget && maskTarget->isMask()) hooks().addMaskedNode(maskNode.get(), child);
        }
    }
    if (isHolder_ && hooks().growBounds) hooks().growBounds(*this, holderRect_);
    // If no added child is still loading, the clip is complete now; otherwise finishChildLoad
    // reports it when the last child is done.
    if (pendingChildCount_ == 0) performChildCompleteSelector();
    buildIndexedFrameLabelMap();
}

// Serves currentFrameLabel and the jumps at the end of a sequence. When two labels share a frame,
// the one visited last stays in this map, whereas getFrameLabelFromIndex returns the first.
void KTMovieClip::buildIndexedFrameLabelMap() {
    indexedFrameLabels_.clear();
    if (!currentAnim_ || !currentAnim_->labels) return;
    for (auto& [name, label] : currentAnim_->labels->labels) indexedFrameLabels_[label->frameIndex()] = label;
}

// ---- loading a symbol ---------------------------------------------------------------------

void KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad(const std::string& url,
                                                                           const std::string& linkage,
                                                                           std::weak_ptr<Object> target,
                                                                           const std::string& selector,
                                                                           const Value& params, bool wait) {
    // The requester is held weakly until the answer: a screen every holder
    // dropped before its symbol arrived is not kept alive by its own load.
    Value request = Value::dictionary({{"linkage", linkage}, {"selector", selector}, {"waitOnLoad", wait}});
    if (!params.isNil()) request.setObjectForKey("params", params);
    KTLibrary::loadLibrary(
        url,
        Callback([target, selector, linkage, wait](const Value& answer) {
            if (target.expired()) return;  // nobody waits: build nothing
            // Copied because "target", "mv" and "error" are added below, and these should not
            // appear in the dictionary the loader handed over.
            Value map = answer["params"].copy();
            auto library = std::dynamic_pointer_cast<KTLibrary>(answer["library"].asObject());
            Callback reply(target, selector);
            // The target is locked only at the moment of the reply, so the waiting closures do not
            // hold the requester.
            auto answerWith = [target](Value m) {
                if (auto t = target.lock()) m.setObjectForKey("target", Value(t));
                return m;
            };
            if (!library) {
                // The loader has logged why; the requester builds nothing.
                map.setObjectForKey("error", answer["error"]);
                reply.call(answerWith(map));
                return;
            }
            auto node = KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                library->definitionForLinkName(linkage), library, {0, 0});
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
            if (!clip) {
                if (node) map.setObjectForKey("mv", Value(ObjectPtr(node)));
                // A node of another kind has no child load to wait for here, so the answer is
                // posted straight away. When the factory gave no node at all, "mv" is simply
                // absent.
                RunLoop::main().post([reply, map, answerWith] { reply.call(answerWith(map)); });
                return;
            }
            // The pending callback keeps the clip alive until it is made
            // (it is dropped then, which ends the clip's hold on itself).
            clip->childLoadCallback_ = Callback([reply, map, clip, answerWith](const Value&) {
                Value full = answerWith(map.copy());
                full.setObjectForKey("mv", Value(ObjectPtr(clip)));
                reply.call(full);
            });
            // As with any child-load target: an unfinished clip hides until
            // its target shows it, also when the target is called at once.
            if (!clip->isChildComplete()) clip->setVisible(false);
            // Without wait, the answer is posted now even if children are still loading. With
            // wait, it is left to finishChildLoad once the last child has reported.
            if (clip->isChildComplete() || !wait) clip->performChildCompleteSelector();
        }),
        request);
}

// ---- child tree ----------------------------------------------------------------------------

void KTMovieClip::addChild(sg::NodePtr) {}
// These overrides do nothing. Children come in through addChildWithName and addChildWithNameZ,
// which call the base class directly, and leave by name, so the name index stays in step with the
// node tree.
void KTMovieClip::addChild(sg::NodePtr, int) {}
void KTMovieClip::addChild(sg::NodePtr, int, int) {}
void KTMovieClip::removeChild(sg::Node*, bool) {}
void KTMovieClip::removeChildByTag(int, bool) {}

void KTMovieClip::addChildWithName(sg::NodePtr node, const std::string& name) {
    int z = node ? node->zOrder() : 0;
    addChildWithNameZ(std::move(node), name, z);
}

// Attaches the node, enters it in the name index, and applies the keyframe that the layer of that
// name has on frame 0, so a child added by code starts where the library places it. Bounds are
// fixed after that, since they depend on the placement. A null node only posts a notification, and
// a node that already has a parent is refused.
void KTMovieClip::addChildWithNameZ(sg::NodePtr node, const std::string& name, int z) {
    if (!node) {
        NotificationCenter::defaultCenter().post(
            "failed_child_add", Value(), Value::dictionary({{"name", name.empty() ? "no name provided" : name}}));
        return;
    }
    if (node->parent()) {
        XR_LOG_ERROR("child %@ already has a parent; not added", name);
        return;
    }
    sg::Node::addChild(node, z, node->tag());
    // An unnamed child is drawn but cannot be found by name.
    if (!name.empty()) {
        // Reusing a name keeps its place in subclipOrder_ but points it at the new node. The
        // earlier node is still drawn and no longer answers to the name.
        if (subclips_.find(name) == subclips_.end()) subclipOrder_.push_back(name);
        subclips_[name] = node;
    }
    if (library_ && !name.empty()) {
        if (auto timeline = library_->timelineForLinkName(linkageName_)) {
            if (auto* layer = timeline->partNamed(name)) {
                auto it = layer->keyframes.find(0);
                if (it != layer->keyframes.end()) it->second->setAssetAttributes(node.get());
            }
        }
    }
    auto* clip = dynamic_cast<KTMovieClip*>(node.get());
    // A clip added under a mask shares the mask object, and one added under a masked clip takes
    // the masked flag, just as setMask and setMasked do for children already present.
    if (clip && isMask()) clip->setMask(mask_);
    if (masked_) {
        if (clip) clip->setMasked(true);
        else if (auto* m = KTMaskableProtocol::of(node.get())) m->setMasked(true);
    }
    if (clip) clip->fixBoundsUpwards();
    else if (hooks().fixBoundsUpwards) hooks().fixBoundsUpwards(node.get());
    if (clip && autoFix && !isHolder_ && hooks().updateScrollPaneContentSizeStick)
        hooks().updateScrollPaneContentSizeStick(*clip);
    if (clip) clip->setInstanceName(name);
    // An unfinished child is counted once, at the moment it is added, and must later report
    // through childComplete.
    if (auto* loading = KTLoadCallbackProtocol::of(node.get()); loading && !loading->isChildComplete())
        addIncompleteChild();
    if (isScrollView() && hooks().updateScrollPaneContentSize) hooks().updateScrollPaneContentSize(*this);
}

// Stays silent on a miss, for places where an absent child is normal; getChildByName also tells
// the lookupMiss hook.
sg::NodePtr KTMovieClip::findChildByName(std::string_view name) const {
    auto it = subclips_.find(std::string(name));
    return it == subclips_.end() ? nullptr : it->second;
}

sg::NodePtr KTMovieClip::getChildByName(std::string_view name) const {
    auto child = findChildByName(name);
    if (!child && library_ && hooks().lookupMiss) hooks().lookupMiss(*this, KTMovieClipHooks::Lookup::Child, name);
    return child;
}

// Walks a path such as "panel|button|icon", one clip level per name. For the last part find gives
// npos and substr then takes the whole rest, so a plain name works too. Each part before the last
// must be a KTMovieClip, or the result is null.
sg::NodePtr KTMovieClip::getChildByNameSequence(std::string_view path) const {
    const KTMovieClip* clip = this;
    while (true) {
        size_t bar = path.find('|');
        auto child = clip->getChildByName(path.substr(0, bar));
        if (bar == std::string_view::npos || !child) return child;
        clip = dynamic_cast<KTMovieClip*>(child.get());
        if (!clip) return nullptr;
        path = path.substr(bar + 1);
    }
}

// If several children share the z, the first in children_ wins.
sg::NodePtr KTMovieClip::getChildAtZ(int z) const {
    for (auto& child : children_)
        if (child->zOrder() == z) return child;
    return nullptr;
}

std::string KTMovieClip::getName() const {
    // The parent is asked through its protocol for its movie node, so the name can also be found
    // when the direct parent stands in for a clip.
    auto* getMovie = KTGetMovieProtocol::of(parent_);
    auto* parentClip = getMovie ? dynamic_cast<KTMovieClip*>(getMovie->getMovieNode()) : nullptr;
    if (!parentClip) return {};
    std::string found;
    int matches = 0;
    for (auto& [name, node] : parentClip->subclips_) {
        if (node.get() == this) {
            found = name;
            ++matches;
        }
    }
    // Empty unless exactly one entry of the parent's index points to this clip.
    return matches == 1 ? found : std::string();
}

void KTMovieClip::internalRemoveWithName(const sg::NodePtr& node, const std::string& name) {
    if (!node) return;
    // An unfinished child that leaves counts as done; otherwise this clip and its ancestors would
    // wait for a report that never comes.
    if (auto* loading = KTLoadCallbackProtocol::of(node.get()); loading && !loading->isChildComplete()) childComplete();
    sg::Node::removeChild(node.get(), true);
    auto it = subclips_.find(name);
    // Looked up after the removal and compared with the node, so an entry that by then belongs to
    // another node is left alone.
    if (it != subclips_.end() && it->second == node) {
        subclips_.erase(it);
        subclipOrder_.erase(std::remove(subclipOrder_.begin(), subclipOrder_.end(), name), subclipOrder_.end());
    }
}

void KTMovieClip::removeChildByName(std::string_view name) {
    if (auto child = findChildByName(name)) internalRemoveWithName(child, std::string(name));
}

void KTMovieClip::removeFromParentAndCleanup(bool cleanup) {
    auto* parentClip = dynamic_cast<KTMovieClip*>(parent_);
    // Only by name when the name really is this clip's: another child may
    // have taken the name since.
    if (parentClip && !instanceName_.empty() && parentClip->findChildByName(instanceName_).get() == this) {
        // Removal by name also clears the parent's index entry and settles its load count. It
        // cleans up regardless of the argument given here.
        parentClip->removeChildByName(instanceName_);
        return;
    }
    sg::Node::removeFromParentAndCleanup(cleanup);
}

// Named children go first, through internalRemoveWithName, so that unfinished ones settle the load
// count; the base call then takes the unnamed ones. The name list is copied because each removal
// edits subclipOrder_.
void KTMovieClip::removeAllChildren() {
    auto names = subclipOrder_;
    for (auto& name : names)
        if (auto child = findChildByName(name)) internalRemoveWithName(child, name);
    sg::Node::removeAllChildrenWithCleanup(true);
    subclips_.clear();
    subclipOrder_.clear();
}

void KTMovieClip::removeAllChildrenWithCleanup(bool) { removeAllChildren(); }

// ---- child-load protocol ------------------------------------------------------------------

void KTMovieClip::addIncompleteChild() {
    // Only the step from zero to one is passed up, so a parent counts a child clip once however
    // many loads it has open: three loading grandchildren raise the parent's count by one.
    if (pendingChildCount_ == 0)
        if (auto* parentLoad = KTLoadCallbackProtocol::of(parent_)) parentLoad->addIncompleteChild();
    ++pendingChildCount_;
}

void KTMovieClip::childComplete() {
    // Surplus reports are ignored, which keeps the count from going below zero.
    if (pendingChildCount_ == 0) return;
    if (--pendingChildCount_ == 0) finishChildLoad();
}

void KTMovieClip::finishChildLoad() {
    // The parent's count is settled first. This clip's own handler is only posted to the main
    // loop, so it runs after the ancestors have been told.
    if (auto* parentLoad = KTLoadCallbackProtocol::of(parent_)) parentLoad->childComplete();
    performChildCompleteSelector();
}

void KTMovieClip::setChildLoadTargetAndSelectorWithParams(std::weak_ptr<Object> target, const std::string& selector,
                                                          const Value& params) {
    // Overwrites a callback that has not been sent yet, so only the latest target gets an answer.
    childLoadCallback_ = Callback(std::move(target), selector, params);
    if (isChildComplete()) performChildCompleteSelector();
    else setVisible(false);
}

void KTMovieClip::performChildCompleteSelector() {
    // Each callback is sent at most once: it is moved out and the member emptied before posting,
    // so a second completion finds nothing. A new callback can be set while the old one waits in
    // the loop.
    if (childLoadCallback_.isEmpty()) return;
    Callback callback = std::move(childLoadCallback_);
    childLoadCallback_ = Callback();
    // The handler gets the params as its one argument.
    RunLoop::main().post([callback] { callback.callWith(std::span<const Value>(&callback.parameters(), 1)); });
}

// ---- node overrides -----------------------------------------------------------------------

void KTMovieClip::setVisible(bool visible) {
    // Calls on a mask are dropped, so neither keyframes nor callers can change a mask's visibility
    // through here.
    if (isMask()) return;
    redrawMask_ = true;
    sg::Node::setVisible(visible);
}

void KTMovieClip::setPosition(sg::Point p) {
    // A repeated position, as keyframes often apply, ends here before the base setter does any
    // work.
    if (p == position_) return;
    sg::Node::setPosition(p);
}

// Takes the anchor in points and derives the fraction from the content size: (30, 20) in a 60 x 80
// clip gives (0.5, 0.25). On an axis of zero size the fraction is 0 while the point value is kept.
void KTMovieClip::setAnchorPointAbsolute(sg::Point p) {
    anchorPointInPoints_ = p;
    anchorPoint_ = sg::Point(contentSize_.width != 0 ? p.x / contentSize_.width : 0,
                             contentSize_.height != 0 ? p.y / contentSize_.height : 0);
    setTransformDirty();
}

void KTMovieClip::visit(const sg::CullBox* box) {
    if (hooks().visit) hooks().visit(*this, box);
    else sg::Node::visit(box);
}

sg::AffineTransform KTMovieClip::nodeToParentTransform() {
    if (hooks().nodeToParentTransform) return hooks().nodeToParentTransform(*this);
    return sg::Node::nodeToParentTransform();
}

// A holder grows to its holder rectangle even when it is masked, but a masked clip goes no further
// up. forceZeroBounds_ suppresses both steps.
void KTMovieClip::fixBoundsUpwards() {
    if (forceZeroBounds_) return;
    if (isHolder_ && hooks().growBounds) hooks().growBounds(*this, holderRect_);
    if (!isMaskedBy().empty()) return;
    if (hooks().fixBoundsUpwards) hooks().fixBoundsUpwards(this);
}

void KTMovieClip::setIsMask(bool on) {
    // An existing mask is not made a second time. Passing false changes nothing; a mask is dropped
    // through destroyMasking or by setting a null one.
    if (on && !mask_ && hooks().makeMask) hooks().makeMask(*this);
}

void KTMovieClip::setIsMaskedBy(std::string name) {
    // Tested before the move, after which the string's content can no longer be relied on.
    bool named = !name.empty();
    KTTimelineTarget::setIsMaskedBy(std::move(name));
    setMasked(named);
}

// Hands the same mask object down the whole subtree, so all descendants share it. The prerender
// flag is raised when a mask is set and also when one is taken away, but not when there was none
// before and none now.
void KTMovieClip::setMask(std::shared_ptr<KTMask> mask) {
    bool had = mask_ != nullptr;
    mask_ = std::move(mask);
    if (mask_ || had) pendingAddPrerender_ = true;
    for (auto& child : std::vector<sg::NodePtr>(children_)) {
        if (auto* c = dynamic_cast<KTMovieClip*>(child.get())) c->setMask(mask_);
        else if (auto* m = KTMaskableProtocol::of(child.get())) m->setMask(mask_);
    }
}

void KTMovieClip::setMasked(bool on) {
    masked_ = on;
    for (auto& child : std::vector<sg::NodePtr>(children_)) {
        if (auto* c = dynamic_cast<KTMovieClip*>(child.get())) c->setMasked(on);
        else if (auto* m = KTMaskableProtocol::of(child.get())) m->setMasked(on);
    }
}

void KTMovieClip::destroyMasking() {
    // The hook runs before the mask is released and can still reach it through the clip.
    if (hooks().destroyMasking) hooks().destroyMasking(*this);
    mask_.reset();
}

void KTMovieClip::setColorOffset(sg::Color4B offset) {
    KTTimelineTarget::setColorOffset(offset);
    redrawMask_ = true;
}
void KTMovieClip::setBlur(sg::Point blur) {
    KTTimelineTarget::setBlur(blur);
    redrawMask_ = true;
}
void KTMovieClip::setBlendMode(int mode) {
    KTTimelineTarget::setBlendMode(mode);
    redrawMask_ = true;
}
void KTMovieClip::setColor(sg::Color3B c) {
    sg::Node::setColor(c);
    redrawMask_ = true;
}
void KTMovieClip::setOpacity(uint8_t o) {
    sg::Node::setOpacity(o);
    redrawMask_ = true;
}
void KTMovieClip::setGrayscale(bool on) {
    grayscale_ = on;
    redrawMask_ = true;
}
// Recurses through child clips; a node of another kind is passed to the hook, and this function
// does not descend below it.
void KTMovieClip::setPixelCorrection(bool on) {
    pixelCorrection_ = on;
    for (auto& child : children_) {
        if (auto* clip = dynamic_cast<KTMovieClip*>(child.get())) clip->setPixelCorrection(on);
        else if (hooks().setPixelCorrection) hooks().setPixelCorrection(child.get(), on);
    }
}

// ---- scroll and touch state ---------------------------------------------------------------

void KTMovieClip::setScrollPosition(sg::Point p) {
    // Only a real change is announced, so a delegate that writes the same position back does not
    // start a loop.
    if (p == scrollPosition_) return;
    scrollPosition_ = p;
    if (auto delegate = scrollDelegate_.lock(); delegate && delegate->respondsTo("KTMovieClipDidScroll:"))
        delegate->perform("KTMovieClipDidScroll:", Value(selfObject()));
    setTransformDirty();
}

void KTMovieClip::setScrollInternalOffset(float offset) {
    if (offset == scrollInternalOffset_) return;
    scrollInternalOffset_ = offset;
    setTransformDirty();
}

// A switch clears the leftover velocity, so scrolling that is enabled again does not carry on an
// old fling. Touch registration is worked out anew because the priority depends on scrollEnabled_.
void KTMovieClip::setScrollEnabled(bool on) {
    if (on == scrollEnabled_) return;
    scrollVelocity_ = {};
    scrollTouch_ = scrollEnabled_ = on;
    setTouchDelegates();
}

// A result of -1 means the clip takes no touches. An enabled scroll view asks the hook for its
// priority; any other clip gets 1 as soon as it has event listeners.
int KTMovieClip::getCurrentHandlerPriority() {
    if (isScrollView() && scrollEnabled_ && hooks().scrollViewPriority) return hooks().scrollViewPriority(*this);
    return eventListeners_.isNil() ? -1 : 1;
}

// Registration follows updating_, so a clip that is off stage has priority -1. The new value is
// stored before the hook runs, and an unchanged one does not reach the hook.
void KTMovieClip::setTouchDelegates() {
    int priority = updating_ ? getCurrentHandlerPriority() : -1;
    if (priority == handlerPriority_) return;
    int old = handlerPriority_;
    handlerPriority_ = priority;
    if (hooks().touchPriorityChanged) hooks().touchPriorityChanged(*this, old, priority);
}

void KTMovieClip::setIsScrolling(bool on) {
    // The finish is announced only on the change from scrolling to still, and isScrolling_ is
    // still true while the delegate runs.
    if (isScrolling_ && !on) {
        if (auto delegate = scrollDelegate_.lock(); delegate && delegate->respondsTo("KTMovieClipFinishedScrolling:"))
            delegate->perform("KTMovieClipFinishedScrolling:", Value(selfObject()));
    }
    isScrolling_ = on;
}

// ---- holders, server data, scenes and gestures ---------------------------------------------

void KTMovieClip::populateWithObjectAndLoader(const ObjectPtr&, const ObjectPtr&) {
    unrecognized("populateWithObject:andLoader:");
}

// The scene is cached weakly, so once it is gone the tree is searched again. A failed search is
// not cached, which lets a clip that enters its scene later still find it.
ObjectPtr KTMovieClip::dataFactoryScene() {
    if (auto scene = dataFactoryScene_.lock()) return scene;
    // The clip layer cannot see the screens' classes: the scene is known by
    // its class name. The outermost one wins.
    ObjectPtr found;
    for (sg::Node* n = this; n; n = n->parent())
        if (n->isKindOf("KTDataFactoryScene")) found = n->weak_from_this().lock();
    if (found) dataFactoryScene_ = found;
    return found;
}

// The list holds a recognizer once, but each call registers it with the scene again. Call this
// when the clip is already under its scene; without one, the recognizer is only kept in the list.
void KTMovieClip::addGestureRecognizer(const ObjectPtr& recognizer) {
    if (!recognizer) return;
    if (recognizer->respondsTo("setNode:")) recognizer->perform("setNode:", Value(selfObject()));
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end())
        gestureRecognizers_.push_back(recognizer);
    if (auto scene = dataFactoryScene(); scene && scene->respondsTo("registerGestureRecognizer:"))
        scene->perform("registerGestureRecognizer:", Value(recognizer));
}

void KTMovieClip::removeGestureRecognizer(const ObjectPtr& recognizer) {
    if (!recognizer) return;
    if (auto scene = dataFactoryScene(); scene && scene->respondsTo("removeGestureRecognizer:"))
        scene->perform("removeGestureRecognizer:", Value(recognizer));
    std::erase(gestureRecognizers_, recognizer);
}

// Switching on without a parent only stores the flag, and onEnter reports the clip later.
// Switching off is reported at once.
void KTMovieClip::setTrackClipInFlowManager(bool on) {
    if (on == trackClipInFlowManager_) return;
    trackClipInFlowManager_ = on;
    if (!hooks().trackInFlow) return;
    if (!on) hooks().trackInFlow(*this, false, false);
    else if (parent_) hooks().trackInFlow(*this, true, false);
}

// ---- scene life cycle ---------------------------------------------------------------------

void KTMovieClip::onEnter() {
    // Updates start before the base class enters and the callbacks come last, so an OnEnter
    // handler sees the touch priority and the tick already set up.
    startUpdates();
    sg::Node::onEnter();
    triggerGenericCallbacks(OnEnter);
    bool clickable = hooks().hasClickListener && hooks().hasClickListener(*this);
    if ((clickable || trackClipInFlowManager_) && hooks().trackInFlow) hooks().trackInFlow(*this, true, false);
    if (isScrollView() && hooks().trackInFlow) hooks().trackInFlow(*this, true, true);
}

void KTMovieClip::onExit() {
    bool clickable = hooks().hasClickListener && hooks().hasClickListener(*this);
    if ((clickable || trackClipInFlowManager_) && hooks().trackInFlow) hooks().trackInFlow(*this, false, false);
    if (isScrollView() && hooks().trackInFlow) hooks().trackInFlow(*this, false, true);
    // A mask leaves the prerender work together with its clip; the flag asks for it to be added
    // again later.
    if (isMask()) {
        if (hooks().removeFromPrerender) hooks().removeFromPrerender(*this);
        pendingAddPrerender_ = true;
    }
    stopUpdates();
    sg::Node::onExit();
    triggerGenericCallbacks(OnExit);
}

void KTMovieClip::startUpdates() {
    if (updating_) return;
    updating_ = true;
    // A clip with a single frame, or one that is stopped, needs no tick; setPlayingInternal
    // schedules one if play starts later.
    if (frameCount_ > 1 && playing_) scheduleUpdate();
    if (isScrollView() && hooks().moveTick) {
        // The scheduled function captures a bare this, so it first checks through the weak pointer
        // that the clip still exists.
        std::weak_ptr<Object> weak = weak_from_this();
        schedule("moveTick", [this, weak](float dt) {
            if (!weak.expired() && hooks().moveTick) hooks().moveTick(*this, dt);
        });
    }
    // Children now start the actions that were put aside while the clip was off stage.
    for (auto& child : std::vector<sg::NodePtr>(children_))
        if (auto* target = KTTimelineTarget::of(child.get())) target->performPendingAction();
    setTouchDelegates();
}

void KTMovieClip::stopUpdates() {
    if (!updating_) return;
    updating_ = false;
    unscheduleUpdate();
    unschedule("moveTick");
    // The action with tag 0 is stored as pending before it is stopped, so that the parent's
    // startUpdates can resume it on return. With no action running, a pending one from earlier
    // stays in place.
    if (numberOfRunningActions() > 0) {
        auto action = getActionByTag(0);
        setPendingAction(action);
        if (action) stopAction(action.get());
    }
    setTouchDelegates();
}

// ---- playback -----------------------------------------------------------------------------

void KTMovieClip::play() {
    // A playing clip is left alone, because setPlaying(true) would push it one frame ahead.
    if (!playing_) setPlaying(true);
}

void KTMovieClip::stop() {
    if (playing_) setPlaying(false);
}

// From here on play, stop, gotoAndPlay and gotoAndStop do nothing, and neither do frame actions of
// a parent aimed at this clip. stopAtLockedFrame still moves the playhead.
void KTMovieClip::lockTimeline() {
    setPlayingInternal(false);
    timelineLocked_ = true;
}

void KTMovieClip::stopAtLockedFrame(int frame) {
    if (frame < 0 || frame >= frameCount_) return;
    setPlayingInternal(false);
    movePlayhead(frame);
}

// Play continues with the next frame rather than repeating the current one. On the last frame,
// such as 9 of 10, the move to 10 fails its range check; the following ticks run past the end and
// loop.
void KTMovieClip::setPlaying(bool on) {
    if (timelineLocked_) return;
    if (on) {
        setPlayingInternal(true);
        movePlayhead(currentFrame_ + 1);
    } else {
        setPlayingInternal(false);
        // Tweens and sequences run as actions on the children, so they would go on moving beside a
        // halted playhead.
        for (auto& child : std::vector<sg::NodePtr>(children_)) child->stopAllActions();
    }
}

// Changes the state and the tick but not the playhead. The flag is set before willPlay and
// willStop, so they see the new value. Off stage nothing is scheduled; startUpdates does that on
// entry.
void KTMovieClip::setPlayingInternal(bool on) {
    if (on == playing_) return;
    playing_ = on;
    if (on) willPlay();
    else willStop();
    if (updating_) {
        if (on) scheduleUpdate();
        else unscheduleUpdate();
    }
    redrawMask_ = true;
}

// A label that carries a sequence plays its sprite frames instead of moving the playhead. An
// unknown label or an unusable value leaves the index at -1, so the range check drops the request
// and the clip stays as it was.
void KTMovieClip::gotoAndPlay(const Value& frameId) {
    if (timelineLocked_) return;
    int index = -1;
    if (frameId.isText()) {
        auto label = getFrameFromLabel(frameId.asText());
        if (label && label->sequence()) {
            loadAndPlaySequenceWithLabelTimeOffset(label, 0);
            return;
        }
        if (label) index = label->frameIndex();
    } else {
        index = getFrameIndexFromId(frameId);
    }
    if (index < 0 || index >= frameCount_) return;
    setPlayingInternal(true);
    movePlayhead(index);
}

void KTMovieClip::gotoAndStop(const Value& frameId) {
    if (timelineLocked_) return;
    int index = getFrameIndexFromId(frameId);
    if (index < 0 || index >= frameCount_) return;
    setPlayingInternal(false);
    movePlayhead(index);
}

void KTMovieClip::switchTo(const std::string& labelName) {
    auto label = getFrameFromLabel(labelName);
    if (!label || !label->sequence()) return;
    // The elapsed time is read before the load call, which may stop the running action. A sequence
    // that was 0.4 s in is thus replaced by one that starts 0.4 s in. Without a running sequence,
    // the new one starts at zero.
    float elapsed = 0;
    if (auto sprite = findChildByName("sprite"))
        if (auto action = std::dynamic_pointer_cast<sg::ActionInterval>(sprite->getActionByTag(kSequenceActionTag)))
            elapsed = action->elapsed();
    loadAndPlaySequenceWithLabelTimeOffset(label, elapsed);
}

bool KTMovieClip::movePlayheadWithOffsetWithActionscriptFrame(int frame, float offset, int actionscriptFrame) {
    if (!currentAnim_ || frame < 0 || frame >= frameCount_) return false;
    if (jumpDepth_ >= kMaxJumpDepth) {
        XR_LOG_ERROR("clip %@ keeps jumping between frames; stopped at frame %@", linkageName_, currentFrame_);
        setPlayingInternal(false);
        return false;
    }
    // Actions and callbacks run below may drop the last outside reference, and the depth counter
    // is still needed afterwards.
    auto keepAlive = weak_from_this().lock();
    ++jumpDepth_;
    for (auto& child : std::vector<sg::NodePtr>(children_)) child->stopAllActions();
    // The frame is reset so that the pass treats every keyframe as new. Without this, a jump
    // backwards would skip them, since applyKeyframes passes over keyframes at or before the old
    // frame.
    currentFrame_ = -1;
    currentAnimTime_ = -1;
    float interval = library_ ? library_->frameInterval() : 1.0f / 30;
    float span = static_cast<float>(frameCount_) * interval;
    // A carried offset longer than the timeline is wrapped: with 10 frames of 0.1 s, 2.35 s leaves
    // 0.35 s. Added to a late frame, the rest can still run past the end, and a playing clip is
    // then looped by applyActionscriptFrom.
    float carried = span > 0 ? std::fmod(offset, span) : 0;
    placePlayhead(static_cast<float>(frame) * interval + carried);
    continueUpdate(-1, actionscriptFrame);
    --jumpDepth_;
    return true;
}

// Does not clamp to the timeline. A time past the end gives a frame at or beyond frameCount_,
// which is how applyActionscriptFrom knows it has to loop.
void KTMovieClip::placePlayhead(float time) {
    currentAnimTime_ = time;
    currentFrame_ = frameForTime(currentAnimTime_, library_ ? library_->fps() : 30);
}

// Numbers are returned unchecked, so callers must test the range themselves; -1 stands for an
// unknown label or another kind of value.
int KTMovieClip::getFrameIndexFromId(const Value& frameId) const {
    if (frameId.isNumber()) return frameId.intValue();
    if (frameId.isText()) return getFrameIndexFromLabel(frameId.asText());
    return -1;
}

KTFrameLabelPtr KTMovieClip::getFrameFromLabel(std::string_view name) const {
    KTFrameLabelPtr label;
    if (currentAnim_ && currentAnim_->labels) {
        auto it = currentAnim_->labels->labels.find(std::string(name));
        if (it != currentAnim_->labels->labels.end()) label = it->second;
    }
    if (!label && library_ && hooks().lookupMiss) hooks().lookupMiss(*this, KTMovieClipHooks::Lookup::Label, name);
    return label;
}

int KTMovieClip::getFrameIndexFromLabel(std::string_view name) const {
    auto label = getFrameFromLabel(name);
    return label ? label->frameIndex() : -1;
}

KTFrameLabelPtr KTMovieClip::getFrameLabelFromIndex(int index) const {
    if (!currentAnim_ || !currentAnim_->labels) return nullptr;
    for (auto& [name, label] : currentAnim_->labels->labels)
        if (label->frameIndex() == index) return label;
    return nullptr;
}

// Only a label placed exactly on the current frame counts; between labels the result is empty.
std::string KTMovieClip::currentFrameLabel() const {
    auto it = indexedFrameLabels_.find(currentFrame_);
    return it == indexedFrameLabels_.end() ? std::string() : it->second->label;
}

bool KTMovieClip::atFrameLabel(std::string_view name) const {
    auto label = getFrameFromLabel(name);
    return label && label->frameIndex() == currentFrame_;
}

void KTMovieClip::update(float dt) { updateForceWithActionscriptFrom(dt, false, -1); }

// Runs a pass only when the frame number changed, so at 30 fps with 60 ticks a second about half
// the calls end early. With force, the time moves even on a stopped clip and the pass runs even on
// the same frame. An actionscriptFrom of zero or more replaces the old frame as the start of the
// action span.
void KTMovieClip::updateForceWithActionscriptFrom(float dt, bool force, int actionscriptFrom) {
    if (frameCount_ < 1 || !currentAnim_) return;
    // A callback may remove the clip from its parent, which may hold the
    // last reference: keep it alive until the update is over.
    auto keepAlive = weak_from_this().lock();
    int old = currentFrame_;
    if (playing_ || force) placePlayhead(currentAnimTime_ + dt * playBackSpeedModifier_);
    if (!force && currentFrame_ == old) return;
    continueUpdate(old, actionscriptFrom);
}

// The start frame counts for actions but not for callbacks: going from 3 to 5 looks at the actions
// of 3, 4 and 5 and the callbacks of 4 and 5. If either step moved the playhead, the pass ends
// here, because applying this pass's keyframes would disturb what the nested pass has set.
void KTMovieClip::continueUpdate(int old, int actionscriptFrom) {
    int from = actionscriptFrom >= 0 ? actionscriptFrom : old;
    int reached = applyActionscriptFrom(from);
    if (performCallbacksFromTo(from, reached) || reached != currentFrame_) return;
    applyKeyframes(old);
}

void KTMovieClip::applyKeyframes(int old) {
    float interval = library_ ? library_->frameInterval() : 1.0f / 30;
    for (auto& layer : currentAnim_->parts) {
        auto& keyframes = layer->keyframes;
        // Finds the layer's last keyframe at or before the current frame. If it is not later than
        // the old frame, it has been applied already and its tween may be running, so it is
        // skipped: with keyframes on 0 and 10, going from 5 to 6 changes nothing, while going from
        // 9 to 12 applies 10.
        auto it = keyframes.upper_bound(currentFrame_);
        if (it == keyframes.begin()) continue;
        --it;
        if (it->first <= old) continue;
        auto child = findChildByName(layer->name);
        if (!child) continue;
        const KTKeyframe& k = *it->second;
        const auto& next = k.nextKeyframe;
        if (next && next->tweenTo) {
            // The child is first placed where the tween stands at this very moment; a stopped clip
            // gets just that pose.
            scratch_.setWithInterpolationFromToAtTimeForInterval(k, *next, currentAnimTime_, interval);
            scratch_.setAssetAttributes(child.get());
            if (playing_) {
                // The action covers only what is left of the tween. With keyframes on 10 and 20,
                // 0.1 s frames and a time of 1.25 s, the rest is 0.75 s of a full tween of 1.0 s.
                float duration = static_cast<float>(next->frameIndex()) * interval - currentAnimTime_;
                float tween = (static_cast<float>(next->frameIndex()) - static_cast<float>(k.frameIndex())) * interval;
                next->setAssetAnimationFromWithDurationAndTweenDurationInScene(child.get(), scratch_, duration, tween,
                                                                               updating_);
            }
        } else {
            k.setAssetAttributes(child.get());
        }
    }
}

// Runs the actions from the given frame up to the current one and returns the frame the pass got
// to. continueUpdate takes a result that differs from currentFrame_ as a sign that an action has
// jumped.
int KTMovieClip::applyActionscriptFrom(int from) {
    float interval = library_ ? library_->frameInterval() : 1.0f / 30;
    if (currentAnim_->actionscript && currentFrame_ >= from) {
        // Only frames that hold actions matter; the end is re-read after each.
        auto layer = currentAnim_->actionscript;
        int i = from;
        while (true) {
            auto it = layer->actions.lower_bound(i);
            if (it == layer->actions.end() || it->first > currentFrame_) break;
            i = it->first;
            // A copy, so the loops do not depend on the map while actions run other code.
            auto frames = it->second;
            // Actions for named descendants run first: one on this clip itself may jump and leave
            // the function, and the descendants would miss theirs.
            for (auto& a : frames) {
                if (!a->childTarget) continue;
                auto target = std::dynamic_pointer_cast<KTMovieClip>(getChildByNameSequence(*a->childTarget));
                // A locked timeline is moved by its own class only, never by
                // a parent's frame action.
                if (target && !target->timelineLocked_)
                    target->applyActionFrameWithOffset(*a, currentAnimTime_ - static_cast<float>(a->frameIndex()) * interval);
            }
            for (auto& a : frames) {
                if (a->childTarget) continue;
                // The offset is the time that has passed since the action's frame, so that a jump
                // keeps pace: an action on frame 10, handled at 1.07 s with 0.1 s frames, hands on
                // 0.07 s. Returning the action's own frame lets continueUpdate still call the
                // callbacks up to it.
                if (applyActionFrameWithOffset(*a, currentAnimTime_ - static_cast<float>(a->frameIndex()) * interval))
                    return a->frameIndex();
            }
            // Counting up from INT_MAX would overflow.
            if (i == INT_MAX) break;
            ++i;
        }
    }
    // Looping keeps the surplus time: with 10 frames of 0.1 s, a time of 1.04 s restarts at frame
    // 0 with 0.04 s carried over. A clip with one frame does not loop.
    if (frameCount_ > 1 && currentFrame_ >= frameCount_ && playing_)
        movePlayheadWithOffset(0, currentAnimTime_ - static_cast<float>(frameCount_) * interval);
    return currentFrame_;
}

// Returns true when the action took effect, which ends the caller's pass. Unknown types and
// negative targets return false, and the pass goes on.
bool KTMovieClip::applyActionFrameWithOffset(const KTActionFrame& frame, float offset) {
    int target;
    bool play;
    switch (frame.actionType) {
        case KTActionFrame::Play: target = frame.frameIndex(), play = true; break;
        case KTActionFrame::Stop: target = frame.frameIndex(), play = false; break;
        case KTActionFrame::GotoAndPlay: target = frame.frameTarget, play = true; break;
        case KTActionFrame::GotoAndStop: target = frame.frameTarget, play = false; break;
        default: return false;
    }
    if (target < 0) return false;
    // A clip already playing at or past the frame has nothing to start. Without this test, a Play
    // action met in normal playback would restart the clip from that frame.
    if (frame.actionType == KTActionFrame::Play && playing_ && target <= currentFrame_) return false;
    // A jump by number onto a sequence label behaves like gotoAndPlay with the label's name.
    if (frame.actionType == KTActionFrame::GotoAndPlay) {
        auto label = getFrameLabelFromIndex(target);
        if (label && label->sequence()) {
            loadAndPlaySequenceWithLabelTimeOffset(label, 0);
            return true;
        }
    }
    setPlayingInternal(play);
    // A jump to the frame the clip is on starts the action span at 2147483646, beyond any usual
    // frame, so the same action is not run again without end. A Stop on frame 5 met at frame 7
    // first goes back to 5, meets itself there, and the second time ends this way. A stop also
    // drops the offset, so the clip rests exactly on its target.
    movePlayheadWithOffsetWithActionscriptFrame(target, play ? offset : 0,
                                                target == currentFrame_ ? 2147483646 : target);
    if (!playing_ && hooks().updateBoundsFromChildren) hooks().updateBoundsFromChildren(this);
    return true;
}

// Calls the callbacks after first up to and including last, and returns true once one of them has
// moved the playhead. The rest of that frame's list still runs, but later frames are given up.
// Searching the map anew at each step and copying each list lets handlers add or remove callbacks
// meanwhile.
bool KTMovieClip::performCallbacksFromTo(int first, int last) {
    if (frameCallbacks_.empty() || first >= last) return false;
    auto sender = Value(selfObject());
    int i = first + 1;
    while (true) {
        auto it = frameCallbacks_.lower_bound(i);
        if (it == frameCallbacks_.end() || it->first > last) break;
        i = it->first;
        auto list = it->second;
        for (auto& cb : list) cb->performCallbackWithSender(sender);
        if (currentFrame_ != last) return true;
        if (i == INT_MAX) break;
        ++i;
    }
    return false;
}

void KTMovieClip::startTimeline() {
    if (animating_) return;
    animating_ = true;
    playAnimation();
}

// Works only while the playhead has not been placed yet. With the time at -1 like the frame, an
// update of 1 s at normal speed lands on time 0 and so on frame 0.
bool KTMovieClip::playAnimation() {
    if (!currentAnim_ || currentFrame_ != -1) return false;
    update(1);
    return true;
}

// ---- callbacks ------------------------------------------------------------------------------

namespace {
// Target and selector alone decide whether two callbacks are the same. Adding one again with other
// parameters is therefore refused, and the first parameters stay.
bool hasCallback(const std::vector<KTMovieClipCallbackPtr>& list, const Object* target, const std::string& selector) {
    for (auto& cb : list)
        if (cb->targetIdentity() == target && cb->selector() == selector) return true;
    return false;
}
bool removeCallback(std::map<int, std::vector<KTMovieClipCallbackPtr>>& map, int key, const Object* target,
                    const std::string& selector) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    auto& list = it->second;
    for (auto cb = list.begin(); cb != list.end(); ++cb) {
        if ((*cb)->targetIdentity() == target && (*cb)->selector() == selector) {
            list.erase(cb);
            // An emptied list goes together with its key, so the quick empty() test in
            // performCallbacksFromTo holds again once nothing is registered.
            if (list.empty()) map.erase(it);
            return true;
        }
    }
    return false;
}
}  // namespace

bool KTMovieClip::addGenericCallbackWithTargetSelectorAndParams(int type, std::weak_ptr<Object> target,
                                                                const std::string& selector, const Value& params) {
    if (!checkHandler(target.lock().get(), selector, "addGenericCallback")) return false;
    auto cb = KTMovieClipCallback::callbackWithTargetSelectorParams(std::move(target), selector, params);
    auto& list = genericCallbacks_[type];
    if (hasCallback(list, cb->targetIdentity(), selector)) return false;
    list.push_back(cb);
    return true;
}

bool KTMovieClip::addCallbackToFrameWithTargetSelectorAndParams(const Value& frameId, std::weak_ptr<Object> target,
                                                                const std::string& selector, const Value& params) {
    // A label is resolved to its frame now, so the clip must already have its timeline; before
    // that the frame count check refuses the callback.
    int index = getFrameIndexFromId(frameId);
    if (index < 0 || index >= frameCount_) return false;
    if (!checkHandler(target.lock().get(), selector, "addCallbackToFrame")) return false;
    auto cb = KTMovieClipCallback::callbackWithTargetSelectorParams(std::move(target), selector, params);
    auto it = frameCallbacks_.find(index);
    if (it != frameCallbacks_.end() && hasCallback(it->second, cb->targetIdentity(), selector)) return false;
    frameCallbacks_[index].push_back(cb);
    return true;
}

bool KTMovieClip::removeGenericCallbackWithTargetSelector(int type, const Object* target, const std::string& selector) {
    return removeCallback(genericCallbacks_, type, target, selector);
}

bool KTMovieClip::removeCallbackFromFrameWithTargetAndSelector(const Value& frameId, const Object* target,
                                                               const std::string& selector) {
    int index = getFrameIndexFromId(frameId);
    if (index < 0 || index >= frameCount_) return false;
    return removeCallback(frameCallbacks_, index, target, selector);
}

void KTMovieClip::triggerGenericCallbacks(int type) {
    auto it = genericCallbacks_.find(type);
    if (it == genericCallbacks_.end()) return;
    // Copied because a handler may add or remove callbacks and so change the list being walked.
    auto list = it->second;
    auto sender = Value(selfObject());
    for (auto& cb : list) cb->performCallbackWithSender(sender);
}

// ---- sequences ------------------------------------------------------------------------------

void KTMovieClip::loadAndPlaySequenceWithLabelTimeOffset(const KTFrameLabelPtr& label, float offset) {
    if (!label || !label->sequence()) return;
    stop();
    // The playhead is set directly, without a pass, so no frame actions or callbacks run for this
    // frame.
    currentFrame_ = label->frameIndex();
    // The label's address keeps labels of the same name apart when several libraries are loaded
    // together.
    std::string key = formatValues("KTSequence_%@_%@", {Value(linkageName_), Value(static_cast<long long>(
                                                                                 reinterpret_cast<uintptr_t>(label.get())))});
    auto animation = sg::AnimationCache::shared().animationByName(key);
    float interval = library_ ? library_->frameInterval() : 1.0f / 30;
    if (!animation) {
        std::vector<sg::SpriteFramePtr> frames;
        for (auto& name : *label->sequence()) {
            if (auto frame = sg::SpriteFrameCache::shared().spriteFrameByName(name)) frames.push_back(frame);
            else XR_LOG_WARNING("sequence %@ names a missing sprite frame %@", label->label, name);
        }
        // Missing sprite frames only shorten the sequence. With none left, nothing is cached or
        // played, and the clip remains stopped on the label's frame.
        if (frames.empty()) return;
        animation = sg::Animation::createWithSpriteFrames(frames, interval);
        sg::AnimationCache::shared().addAnimation(animation, key);
    }
    if (animation->frames().empty()) return;
    auto firstFrame = animation->frames().front()->spriteFrame();
    // One child named "sprite" shows all sequences of the clip, so a later sequence reuses it and
    // only swaps the frame and attributes.
    auto sprite = findChildByName("sprite");
    if (sprite) {
        if (auto* s = dynamic_cast<sg::Sprite*>(sprite.get())) s->setDisplayFrame(firstFrame);
        setFrameAttributesForSpriteAtFrameIndex(sprite.get(), label->frameIndex());
    } else {
        auto& makers = KTAssetFactory::makers();
        if (makers.sequenceSprite) {
            sprite = makers.sequenceSprite(firstFrame);
        } else {
            auto standIn = std::make_shared<KTStandInImage>();
            standIn->initWithSpriteFrame(firstFrame);
            sprite = standIn;
        }
        if (!sprite) return;
        setFrameAttributesForSpriteAtFrameIndex(sprite.get(), label->frameIndex());
        addChildWithNameZ(sprite, "sprite", 1000);
    }
    // The cached animation is used again on later starts, so the delay is set each time to follow
    // the current speed: 0.1 s frames at speed 2 give 0.05 s. A speed of zero counts as 1, which
    // avoids a division by zero.
    animation->setDelayPerUnit(interval / (playBackSpeedModifier_ != 0 ? playBackSpeedModifier_ : 1));
    sg::FiniteTimeActionPtr after;
    if (currentAnim_ && currentAnim_->actionscript) {
        // The closing actions sit on the frame just after the sequence: a label on frame 20 with 8
        // names looks at frame 28. Names without a sprite frame count too. The sum is formed in 64
        // bits and compared with INT_MAX, so it cannot overflow.
        int64_t at = static_cast<int64_t>(label->frameIndex()) + static_cast<int64_t>(label->sequence()->size());
        auto it = at <= INT_MAX ? currentAnim_->actionscript->actions.find(static_cast<int>(at))
                                : currentAnim_->actionscript->actions.end();
        if (it != currentAnim_->actionscript->actions.end()) {
            // Held weakly, because the clip owns the sprite that runs this action, and a strong
            // pointer would close a cycle.
            std::weak_ptr<Object> weak = weak_from_this();
            auto frames = it->second;
            after = sg::CallFunc::create([weak, frames]() {
                if (auto self = std::dynamic_pointer_cast<KTMovieClip>(weak.lock()))
                    self->evaluateSequenceActionscriptFrame(frames);
            });
        }
    }
    auto action = KTSequenceWithTimeOffset::sequenceWithActionOneTwoTimeOffset(
        KTAnimateWithTimeOffset::actionWithAnimationAndTimeOffset(animation, offset), after, offset);
    // switchTo finds the running sequence by this tag to read its elapsed time.
    action->setTag(kSequenceActionTag);
    // A sequence already running (the clip was stopped before, so stop()
    // left it alone) would fight the new one over the sprite's frame.
    sprite->stopActionByTag(kSequenceActionTag);
    sprite->runAction(action);
}

// Only a GotoAndPlay onto a labelled frame has an effect here, and the first one found wins. The
// jump is made by label name, so a sequence label starts its sequence; one that leads back to its
// own label repeats.
void KTMovieClip::evaluateSequenceActionscriptFrame(const std::vector<KTActionFramePtr>& frames) {
    for (auto& a : frames) {
        if (a->actionType != KTActionFrame::GotoAndPlay) continue;
        auto it = indexedFrameLabels_.find(a->frameTarget);
        if (it == indexedFrameLabels_.end()) continue;
        gotoAndPlay(Value(it->second->label));
        return;
    }
}

void KTMovieClip::setFrameAttributesForSpriteAtFrameIndex(sg::Node* sprite, int index) {
    if (!sprite) return;
    // Reads the first layer whatever its name, and only a keyframe exactly on the index counts;
    // otherwise the sprite keeps the attributes it has.
    if (currentAnim_ && !currentAnim_->parts.empty()) {
        auto& keyframes = currentAnim_->parts.front()->keyframes;
        auto it = keyframes.find(index);
        if (it != keyframes.end()) it->second->setAssetAttributes(sprite);
    }
    if (KTAssetFactory::makers().updateCenterOffset) KTAssetFactory::makers().updateCenterOffset(sprite);
}

// ---- Parent -----------------------------------------------------------------------------------

std::shared_ptr<Parent> Parent::parentWithChild(const sg::NodePtr& child) {
    auto p = std::make_shared<Parent>();
    p->child_ = child;
    return p;
}
