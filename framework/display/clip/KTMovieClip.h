#pragma once
// The movie clip: an engine node built from one symbol of a layout library.
// It holds its children under instance names and plays the symbol's
// timeline on them: frames advance from the engine's scheduler, action
// frames play, stop and jump, frame and generic callbacks fire, keyframes
// are applied and tweened.
//
// Rendering, masks, touches, scroll panes and holders extend the clip
// through KTMovieClipHooks (installed by those layers at start-up); every
// hook is optional and the clip behaves as a plain engine node without it.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "framework/display/library/KTMaskable.h"
#include "framework/display/library/KTTimelineTarget.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"

class KTMovieClip;
class KTMask;
using KTMovieClipPtr = std::shared_ptr<KTMovieClip>;

// What a press target (made by the touch layer) tells a callback: the clip
// that was pressed, and how to release its highlight.
class KTPressedClipProtocol {
public:
    virtual ~KTPressedClipProtocol() = default;
    virtual KTMovieClipPtr pressedClip() const = 0;
    virtual void releasePressedClip() = 0;
};

// A target (not owned), a handler name and parameters. Handlers take
// (sender, params).
class KTMovieClipCallback {
public:
    KTMovieClipCallback() = default;
    KTMovieClipCallback(std::weak_ptr<Object> target, std::string selector, Value params);
    static std::shared_ptr<KTMovieClipCallback> callbackWithTargetSelectorParams(std::weak_ptr<Object> target,
                                                                                std::string selector,
                                                                                Value params);
    ObjectPtr target() const { return target_.lock(); }
    const Object* targetIdentity() const { return identity_; }
    const std::string& selector() const { return selector_; }
    const Value& params() const { return params_; }
    // Press target of a touch listener (set by the touch layer).
    const ObjectPtr& pressTarget() const { return pressTarget_; }
    void setPressTarget(ObjectPtr target) { pressTarget_ = std::move(target); }

    // Calls the handler with (sender, params); nothing when the target has gone.
    void performCallbackWithSender(const Value& sender) const;
    // Calls the handler with (the pressed clip, params), then releases the
    // clip's highlight.
    void performCallback() const;

private:
    std::weak_ptr<Object> target_;
    const Object* identity_ = nullptr;
    std::string selector_;
    Value params_;
    ObjectPtr pressTarget_;
};
using KTMovieClipCallbackPtr = std::shared_ptr<KTMovieClipCallback>;

// Extension points of the layers that draw clips and take their touches.
struct KTMovieClipHooks {
    // Visit pass: replaces the engine's visit of a clip.
    std::function<void(KTMovieClip&, const sg::CullBox*)> visit;
    // The clip's node-to-parent transform (scroll offset, skew, snapping).
    std::function<sg::AffineTransform(KTMovieClip&)> nodeToParentTransform;
    // Bounds: pass a node's bounds to its parent; recompute a subtree's
    // bounds; grow a holder's bounds by its rectangle.
    std::function<void(sg::Node*)> fixBoundsUpwards;
    std::function<void(sg::Node*)> updateBoundsFromChildren;
    std::function<void(KTMovieClip&, sg::Rect)> growBounds;
    // Pixel snapping of a child that is not a clip (sprites, labels).
    std::function<void(sg::Node*, bool)> setPixelCorrection;
    // Masks: make a clip's KTMask (from its bounds) and setMask it; register
    // a node masked by a mask clip; drop a clip's mask state.
    std::function<void(KTMovieClip&)> makeMask;
    std::function<void(sg::Node* mask, const sg::NodePtr& masked)> addMaskedNode;
    std::function<void(KTMovieClip&)> destroyMasking;
    // A mask clip leaving the running scene: drop it from the prerender list.
    std::function<void(KTMovieClip&)> removeFromPrerender;
    // Touches: the clip's touch priority changed (negative: unregister).
    std::function<void(KTMovieClip&, int oldPriority, int newPriority)> touchPriorityChanged;
    // Tree-z priority of an active scroll view (2 to 9997).
    std::function<int(KTMovieClip&)> scrollViewPriority;
    // Scroll panes: content size refresh, the scroll tick, the content size
    // forced to a rectangle's size with a jump to the origin.
    std::function<void(KTMovieClip&)> updateScrollPaneContentSize;
    std::function<void(KTMovieClip&)> updateScrollPaneContentSizeStick;
    std::function<void(KTMovieClip&, float dt)> moveTick;
    std::function<void(KTMovieClip&, sg::Size)> forceContentSize;
    // Guided flows: track or untrack a clip (scroll: as a scroll clip); a
    // pane jumped to its origin.
    std::function<void(KTMovieClip&, bool track, bool asScrollClip)> trackInFlow;
    std::function<void(KTMovieClip&)> scrolledToOriginInFlow;
    // Whether the clip has an ON_CLICK listener.
    std::function<bool(const KTMovieClip&)> hasClickListener;
    // A lookup by name that found nothing in a clip built from a library:
    // a child by instance name (getChildByName, paths, child properties) or
    // a label of its timeline. Tests install it to list what a screen asked
    // of its fixture library that the library lacks; the engine's own
    // lookups (masks, layers, sequences, removals) do not report.
    enum class Lookup { Child, Label };
    std::function<void(const KTMovieClip&, Lookup, std::string_view name)> lookupMiss;
};

class KTMovieClip : public sg::Node,
                    public KTTimelineTarget,
                    public KTGetMovieProtocol,
                    public KTScrollPositionProtocol,
                    public KTLoadCallbackProtocol {
    XR_OBJECT(KTMovieClip, sg::Node)
public:
    static constexpr int kSequenceActionTag = 55;
    enum GenericCallbackType { OnExit = 0, OnEnter = 1 };

    KTMovieClip();
    ~KTMovieClip() override;

    static KTMovieClipHooks& hooks();
    // While true (the default), children added to a clip that is not a
    // holder refresh their enclosing scroll pane's content size.
    static bool autoFixScrollViews();
    static void setAutoFixScrollViews(bool on);

    // ---- construction ---------------------------------------------------
    // An empty clip.
    bool init();
    // Builds the symbol's children and starts its timeline.
    virtual bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library);
    // Plays the definition's timeline without building children.
    virtual bool initWithInnerClipForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library);
    template <class T = KTMovieClip>
    static std::shared_ptr<T> movieWithLibraryAndLinkName(const KTLibraryPtr& library, std::string_view linkName) {
        auto clip = std::make_shared<T>();
        clip->initWithDefinitionForLibrary(library ? library->definitionForLinkName(linkName) : nullptr, library);
        return clip;
    }
    void ktMovieClipCommonInit();
    virtual void instantiateWithDefinition(const KTLibraryDefinitionPtr& definition);
    void buildIndexedFrameLabelMap();

    // ---- loading a symbol -------------------------------------------------
    // Loads the library, builds the symbol and calls the target's handler
    // with {"target", "linkage", "selector", "waitOnLoad", "params", "mv"}
    // (on the main run loop; with wait, once every descendant has loaded).
    // When the library cannot be loaded the handler gets the same map with
    // "error" and without "mv".
    static void loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad(const std::string& url,
                                                                         const std::string& linkage,
                                                                         std::weak_ptr<Object> target,
                                                                         const std::string& selector,
                                                                         const Value& params, bool wait);
    static void loadMvLinkageAndTargetAndSelectorAndParams(const std::string& url, const std::string& linkage,
                                                           std::weak_ptr<Object> target,
                                                           const std::string& selector, const Value& params) {
        loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad(url, linkage, std::move(target), selector,
                                                                  params, true);
    }

    // ---- child tree -----------------------------------------------------
    // The one way to add a child. A null node posts "failed_child_add".
    virtual void addChildWithNameZ(sg::NodePtr node, const std::string& name, int z);
    void addChildWithName(sg::NodePtr node, const std::string& name);
    // The engine's own forms add nothing to a clip.
    void addChild(sg::NodePtr child) override;
    void addChild(sg::NodePtr child, int z) override;
    void addChild(sg::NodePtr child, int z, int tag) override;
    sg::NodePtr getChildByName(std::string_view name) const;
    // The same without reporting a miss (for names that may be absent).
    sg::NodePtr findChildByName(std::string_view name) const;
    // Follows a "|"-separated path of instance names.
    sg::NodePtr getChildByNameSequence(std::string_view path) const;
    sg::NodePtr getChildAtZ(int z) const;
    // The name under which the parent's clip holds this clip, or empty.
    std::string getName() const;
    void internalRemoveWithName(const sg::NodePtr& node, const std::string& name);
    // Clip classes that keep lists of their children answer their own.
    virtual void removeChildByName(std::string_view name);
    void removeFromParentAndCleanup(bool cleanup) override;
    virtual void removeAllChildren();
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(sg::Node* child, bool cleanup) override;
    void removeChildByTag(int tag, bool cleanup) override;
    const std::unordered_map<std::string, sg::NodePtr>& subclips() const { return subclips_; }
    // Names in the order their children were added.
    const std::vector<std::string>& subclipNames() const { return subclipOrder_; }

    // ---- child-load protocol ----------------------------------------------
    bool isChildComplete() const override { return pendingChildCount_ == 0; }
    void addIncompleteChild() override;
    void childComplete() override;
    void finishChildLoad();
    void setChildLoadTargetAndSelectorWithParams(std::weak_ptr<Object> target, const std::string& selector,
                                                 const Value& params);
    void performChildCompleteSelector();
    unsigned pendingChildCount() const { return pendingChildCount_; }

    // ---- node overrides -------------------------------------------------
    void setVisible(bool visible) override;
    void setPosition(sg::Point p) override;
    void setAnchorPointAbsolute(sg::Point p);
    void visit(const sg::CullBox* box) override;
    sg::AffineTransform nodeToParentTransform() override;
    void fixBoundsUpwards();
    void destroyMasking();
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;

    // ---- timeline target and colour -------------------------------------
    sg::Node* timelineNode() override { return this; }
    sg::Node* getMovieNode() override { return this; }
    sg::Color4B colorOffset() const override { return KTTimelineTarget::colorOffset(); }
    void setColorOffset(sg::Color4B offset) override;
    void setBlur(sg::Point blur) override;
    void setBlendMode(int mode) override;
    void setColor(sg::Color3B c) override;
    void setOpacity(uint8_t o) override;
    bool grayscale() const { return grayscale_; }
    void setGrayscale(bool on);

    // ---- scroll and touch state -------------------------------------------
    sg::Point scrollPosition() const override { return scrollPosition_; }
    void setScrollPosition(sg::Point p) override;
    float scrollInternalOffset() const { return scrollInternalOffset_; }
    void setScrollInternalOffset(float offset);
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    // Clip classes that take touches on their own terms answer their own.
    virtual int getCurrentHandlerPriority();
    void setTouchDelegates();
    // The listener that setTouchOverrides attaches: it makes a clip take
    // touches without doing anything itself.
    void dummyTouchOverrideMethod() {}
    bool isScrollView() const { return canScrollX_ || canScrollY_; }
    bool activeScrollView() const { return isScrollView() && scrollEnabled_; }
    bool useScrollX() const { return canScrollX_; }
    bool useScrollY() const { return canScrollY_; }
    // Scroll limits: the largest x and y are 0; the smallest are the window
    // less the content.
    // Paging panes narrow the horizontal limits to one page.
    virtual float scrollLeft() const { return 0; }
    virtual float scrollRight() const { return scrollRect_.size.width - contentSize_.width; }
    float scrollBottom() const { return 0; }
    float scrollTop() const { return scrollRect_.size.height - contentSize_.height; }
    sg::Size getContentSize() const { return contentSize_; }
    bool isScrolling() const { return isScrolling_; }
    // Turning it off tells the scroll delegate "KTMovieClipFinishedScrolling:".
    void setIsScrolling(bool on);
    bool scrollStarted() const { return scrollStarted_; }
    void setScrollStarted(bool on) { scrollStarted_ = on; }
    bool snappingX() const { return snappingX_; }
    void setSnappingX(bool on) { snappingX_ = on; }
    bool snappingY() const { return snappingY_; }
    void setSnappingY(bool on) { snappingY_ = on; }
    sg::Point distPast() const { return distPast_; }
    void setDistPast(sg::Point p) { distPast_ = p; }
    bool scrollAutoSize() const { return scrollAutoSize_; }
    void setScrollAutoSize(bool on) { scrollAutoSize_ = on; }
    bool scrollRubberBanding() const { return scrollRubberBanding_; }
    void setScrollRubberBanding(bool on) { scrollRubberBanding_ = on; }

    // ---- holders, server data, scenes and gestures -----------------------------
    sg::Size holderSize() const { return holderRect_.size; }
    sg::Point holderPosition() const { return holderRect_.origin; }
    // Game clips show a server record here; the base shows nothing.
    virtual void populateWithDictionaryAndLoader(const Value& /*map*/, const ObjectPtr& /*loader*/) {}
    // Abstract: raises UnrecognizedOperation unless a game clip overrides it.
    virtual void populateWithObjectAndLoader(const ObjectPtr& object, const ObjectPtr& loader);
    // The outermost data-factory scene above the clip (remembered once
    // found), or null.
    ObjectPtr dataFactoryScene();
    void setDataFactoryScene(const ObjectPtr& scene) { dataFactoryScene_ = scene; }
    // Recognizers watching this clip, registered with its data-factory scene.
    const std::vector<ObjectPtr>& gestureRecognizers() const { return gestureRecognizers_; }
    void addGestureRecognizer(const ObjectPtr& recognizer);
    void removeGestureRecognizer(const ObjectPtr& recognizer);
    void setGestureRecognizers(std::vector<ObjectPtr> recognizers) { gestureRecognizers_ = std::move(recognizers); }

    // ---- playback -------------------------------------------------------
    void play();
    void stop();
    void setPlaying(bool on);
    void setPlayingInternal(bool on);
    // Hooks for subclasses.
    virtual void willPlay() {}
    virtual void willStop() {}
    // A subclass whose mask picture follows content of its own (particles)
    // answers whether it must be redrawn; none keeps the clip's own rule
    // (redraw flag, playing timeline, children).
    virtual std::optional<bool> ownMaskRedraw() { return std::nullopt; }
    // A frame id is a number (index from 0) or a label name (text).
    void gotoAndPlay(const Value& frameId);
    void gotoAndStop(const Value& frameId);
    void switchTo(const std::string& label);
    bool movePlayhead(int frame) { return movePlayheadWithOffsetWithActionscriptFrame(frame, 0, frame); }
    bool movePlayheadWithOffset(int frame, float offset) {
        return movePlayheadWithOffsetWithActionscriptFrame(frame, offset, frame);
    }
    bool movePlayheadWithOffsetWithActionscriptFrame(int frame, float offset, int actionscriptFrame);
    void setDelta(float modifier) { playBackSpeedModifier_ = modifier; }

    int getFrameIndexFromId(const Value& frameId) const;
    KTFrameLabelPtr getFrameFromLabel(std::string_view name) const;
    int getFrameIndexFromLabel(std::string_view name) const;
    KTFrameLabelPtr getFrameLabelFromIndex(int index) const;
    std::string currentFrameLabel() const;
    bool atFrameLabel(std::string_view name) const;

    void updateForceWithActionscriptFrom(float dt, bool force, int actionscriptFrom);
    int applyActionscriptFrom(int from);
    bool applyActionFrameWithOffset(const KTActionFrame& frame, float offset);
    bool performCallbacksFromTo(int first, int last);
    void startTimeline();
    bool playAnimation();
    void startUpdates();
    void stopUpdates();

    // ---- callbacks ------------------------------------------------------
    bool addGenericCallbackWithTargetSelectorAndParams(int type, std::weak_ptr<Object> target,
                                                       const std::string& selector, const Value& params);
    bool addCallbackToFrameWithTargetSelectorAndParams(const Value& frameId, std::weak_ptr<Object> target,
                                                       const std::string& selector, const Value& params);
    bool removeGenericCallbackWithTargetSelector(int type, const Object* target, const std::string& selector);
    bool removeCallbackFromFrameWithTargetAndSelector(const Value& frameId, const Object* target,
                                                      const std::string& selector);
    void triggerGenericCallbacks(int type);

    // ---- sequences ------------------------------------------------------
    void loadAndPlaySequenceWithLabelTimeOffset(const KTFrameLabelPtr& label, float offset);
    void evaluateSequenceActionscriptFrame(const std::vector<KTActionFramePtr>& frames);
    void setFrameAttributesForSpriteAtFrameIndex(sg::Node* sprite, int index);

    // ---- fields ---------------------------------------------------------
    bool playing() const { return playing_; }
    bool animating() const { return animating_; }
    bool updating() const { return updating_; }
    int currentFrame() const { return currentFrame_; }
    float currentAnimTime() const { return currentAnimTime_; }
    // One for a clip whose timeline is locked (see lockTimeline).
    int frameCount() const { return timelineLocked_ ? 1 : frameCount_; }
    const KTTimelinePtr& currentAnim() const { return currentAnim_; }
    const KTLibraryPtr& library() const { return library_; }
    const std::string& linkageName() const { return linkageName_; }
    const std::string& instanceName() const { return instanceName_; }
    void setInstanceName(std::string name) { instanceName_ = std::move(name); }
    float playBackSpeedModifier() const { return playBackSpeedModifier_; }
    const std::map<int, KTFrameLabelPtr>& indexedFrameLabels() const { return indexedFrameLabels_; }

    bool isHolder() const { return isHolder_; }
    void setIsHolder(bool holder) { isHolder_ = holder; }
    sg::Rect holderRect() const { return holderRect_; }
    void setHolderRect(sg::Rect r) { holderRect_ = r; }
    bool canScrollX() const { return canScrollX_; }
    bool canScrollY() const { return canScrollY_; }
    void setCanScrollX(bool on) { canScrollX_ = on; }
    void setCanScrollY(bool on) { canScrollY_ = on; }
    sg::Rect scrollRect() const { return scrollRect_; }
    void setScrollRect(sg::Rect r) { scrollRect_ = r; }
    bool scrollTouch() const { return scrollTouch_; }
    void setScrollTouch(bool on) { scrollTouch_ = on; }
    sg::Point scrollVelocity() const { return scrollVelocity_; }
    void setScrollVelocity(sg::Point v) { scrollVelocity_ = v; }
    std::weak_ptr<Object> scrollDelegate() const { return scrollDelegate_; }
    void setScrollDelegate(std::weak_ptr<Object> d) { scrollDelegate_ = std::move(d); }

    bool forceZeroBounds() const { return forceZeroBounds_; }
    void setForceZeroBounds(bool on) { forceZeroBounds_ = on; }
    bool culled() const { return culled_; }
    void setCulled(bool on) { culled_ = on; }
    bool pixelCorrection() const { return pixelCorrection_; }
    void setPixelCorrection(bool on);
    // A mask part holds the KTMask of the mask it belongs to; setIsMask(true)
    // makes one for this clip, and setMask hands it to the whole subtree.
    bool isMask() const override { return mask_ != nullptr; }
    void setIsMask(bool on) override;
    void setIsMaskedBy(std::string name) override;
    // Masked content: passed down to every child that can be masked.
    bool masked() const { return masked_; }
    void setMasked(bool on);
    bool redrawMask() const { return redrawMask_; }
    void setRedrawMask(bool on) { redrawMask_ = on; }
    bool maskVisitable() const { return maskVisitable_; }
    void setMaskVisitable(bool on) { maskVisitable_ = on; }
    bool pendingAddPrerender() const { return pendingAddPrerender_; }
    void setPendingAddPrerender(bool on) { pendingAddPrerender_ = on; }
    const std::shared_ptr<KTMask>& mask() const { return mask_; }
    // Stores the mask (shared), asks for a prerender registration and passes
    // it to every child that takes a mask.
    void setMask(std::shared_ptr<KTMask> mask);

    bool mouseChildren() const { return mouseChildren_; }
    void setMouseChildren(bool on) { mouseChildren_ = on; }
    bool mouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool on) { mouseEnabled_ = on; }
    bool pendingOnClick() const { return pendingOnClick_; }
    void setPendingOnClick(bool on) { pendingOnClick_ = on; }
    int handlerPriority() const { return handlerPriority_; }
    int touchHash() const { return touchHash_; }
    void setTouchHash(int h) { touchHash_ = h; }
    // Listeners by event type (the touch layer's map), absent until set.
    const Value& eventListeners() const { return eventListeners_; }
    void setEventListeners(Value listeners) { eventListeners_ = std::move(listeners); }
    sg::Color4B defaultColorOffset() const { return defaultColorOffset_; }
    void setDefaultColorOffset(sg::Color4B c) { defaultColorOffset_ = c; }
    sg::Color4B highlightColorOffset() const { return highlightColorOffset_; }
    void setHighlightColorOffset(sg::Color4B c) { highlightColorOffset_ = c; }
    bool trackClipInFlowManager() const { return trackClipInFlowManager_; }
    // Tracks the clip as tappable in the guided flows at once (when it has a
    // parent) or stops tracking it; nothing when unchanged.
    void setTrackClipInFlowManager(bool on);

protected:
    // A clip whose timeline only its own class moves (a custom button): it
    // stops where it is, and from then on play, stop, setPlaying and the goto
    // calls of any caller (a parent's frame action, code holding it as a
    // clip) do nothing and frameCount answers 1. The class itself moves it
    // with stopAtLockedFrame and reads realFrameCount.
    void lockTimeline();
    void stopAtLockedFrame(int frame);
    int realFrameCount() const { return frameCount_; }

    void applyKeyframes(int oldFrame);
    void continueUpdate(int oldFrame, int actionscriptFrom);
    void placePlayhead(float time);
    ObjectPtr selfObject();

    std::weak_ptr<Object> dataFactoryScene_;
    std::vector<ObjectPtr> gestureRecognizers_;
    bool pendingAddPrerender_ = false;
    bool playing_ = true;
    bool timelineLocked_ = false;
    bool maskVisitable_ = false;
    bool mouseChildren_ = true;
    bool mouseEnabled_ = true;
    bool scrollEnabled_ = false, scrollTouch_ = false;
    bool masked_ = false, redrawMask_ = false;
    bool scrollAutoSize_ = true;
    bool scrollRubberBanding_ = false, canScrollX_ = false, canScrollY_ = false, isScrolling_ = false;
    bool trackClipInFlowManager_ = false;
    bool isHolder_ = false;
    bool forceZeroBounds_ = false;
    bool scrollStarted_ = false;
    bool pendingOnClick_ = false;
    bool animating_ = false;
    bool updating_ = false;
    bool culled_ = false;
    bool pixelCorrection_ = true;
    bool snappingX_ = false, snappingY_ = false;
    bool grayscale_ = false;
    int jumpDepth_ = 0;
    Callback childLoadCallback_;
    std::shared_ptr<KTMask> mask_;
    sg::Color4B defaultColorOffset_{0, 0, 0, 0};
    sg::Color4B highlightColorOffset_{60, 60, 60, 0};
    std::map<int, std::vector<KTMovieClipCallbackPtr>> genericCallbacks_;
    std::map<int, std::vector<KTMovieClipCallbackPtr>> frameCallbacks_;
    Value eventListeners_;
    KTTimelinePtr currentAnim_;
    float currentAnimTime_ = -1;
    KTLibraryPtr library_;
    std::unordered_map<std::string, sg::NodePtr> subclips_;
    std::vector<std::string> subclipOrder_;
    int frameCount_ = 0;
    int currentFrame_ = -1;
    std::string linkageName_;
    std::string instanceName_;
    int handlerPriority_ = -1;
    int touchHash_ = INT_MAX;
    unsigned pendingChildCount_ = 0;
    std::weak_ptr<Object> scrollDelegate_;
    float scrollInternalOffset_ = 0;
    std::map<int, KTFrameLabelPtr> indexedFrameLabels_;
    float playBackSpeedModifier_ = 1;
    sg::Point scrollPosition_, lastGLPosition_, scrollVelocity_, distPast_;
    sg::Rect scrollRect_, holderRect_;
    KTKeyframe scratch_;
};

// A small non-owning holder of a node, to pass a clip around without owning it.
class Parent {
public:
    static std::shared_ptr<Parent> parentWithChild(const sg::NodePtr& child);
    sg::NodePtr child() const { return child_.lock(); }

private:
    std::weak_ptr<sg::Node> child_;
};
