#pragma once
// Guided user flows: the engine behind tutorials. It keeps focus
// definitions (which tappable clips are highlighted or allowed) and scroll
// definitions (which scroll panes are highlighted, blocked or scrolled to a
// target), learns every tappable clip and pane on screen, answers the touch
// dispatch whether a touch may reach a clip, and reacts to taps on focused
// clips. It draws nothing: every visible effect goes to its delegate.
//
// Flows are dictionaries, built in code or sent by the server:
//   {"forceFlow": true, "focusDefinition": {"instance": "ok_button",
//    "params": {"text": "Tap here"}, "onTapRemoveFocus": "self"}}

#include <memory>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTUserFlow;

// What the game's root interface clip shows for a flow. The engine passes
// itself first.
class KTUserFlowDelegate {
public:
    virtual ~KTUserFlowDelegate();
    virtual void onActivateForceFlow(KTUserFlow* flow) = 0;
    virtual void onDeactivateForceFlow(KTUserFlow* flow) = 0;
    virtual void onActivateForceScroll(KTUserFlow* flow) = 0;
    virtual void onDeactivateForceScroll(KTUserFlow* flow) = 0;
    // A focus definition without clip criteria was applied.
    virtual void applyDataForceWithParams(KTUserFlow* flow, bool force, const Value& params) = 0;
    virtual void onFocusClipMcForceWithParams(KTUserFlow* flow, const KTMovieClipPtr& clip, bool force,
                                              const Value& params) = 0;
    virtual void onBlockClipMc(KTUserFlow* flow, const KTMovieClipPtr& clip) = 0;
    virtual void onUnblockClipMc(KTUserFlow* flow, const KTMovieClipPtr& clip) = 0;
    virtual void onFocusScrollClipMcForceWithParams(KTUserFlow* flow, const KTMovieClipPtr& pane, bool force,
                                                    const Value& params) = 0;
    virtual void onBlockScrollClipMc(KTUserFlow* flow, const KTMovieClipPtr& pane) = 0;
    virtual void onUnblockScrollClipMc(KTUserFlow* flow, const KTMovieClipPtr& pane) = 0;
    // The player tapped a clip that a focus definition chose.
    virtual void onTapFocusClipMcForceWithParams(KTUserFlow* flow, const KTMovieClipPtr& clip, bool force,
                                                 const Value& params) = 0;
};

class KTUserFlow : public Object {
    XR_OBJECT(KTUserFlow, Object)
public:
    // The one engine of the process, made on first use.
    static const std::shared_ptr<KTUserFlow>& userFlow();
    // Back to a fresh engine (for tests): no definitions, clips, delegate
    // or pending delays; delayed flows scheduled before are dropped.
    void reset();

    void setDelegate(std::shared_ptr<KTUserFlowDelegate> delegate);
    void applyFlow(const Value& flow);
    // The end of a delay: the rest of the flow, with every clip and pane
    // re-evaluated.
    void applyFlowDelay(const Value& flow);
    void applyFlowInnerModifiedTapDataModifiedScrollDataIgnoreDelay(const Value& flow, bool tapChanged,
                                                                    bool scrollChanged, bool ignoreDelay);
    void setForceAllowTouch(bool on) { mForceAllowTouch_ = on; }
    bool hasActiveFlow() const;

    // ---- what is on screen -----------------------------------------------------------------
    void trackClip(const KTMovieClipPtr& clip);
    void untrackClip(const KTMovieClipPtr& clip);
    void trackScrollClip(const KTMovieClipPtr& pane);
    void untrackScrollClip(const KTMovieClipPtr& pane);
    void onSetScrollToOrigin(const KTMovieClipPtr& pane);

    // ---- the touch gate and taps ---------------------------------------------------------------
    bool allowTouchOnClip(KTMovieClip& clip);
    void onTapClip(const KTMovieClipPtr& clip);

    // ---- definitions ----------------------------------------------------------------------------
    void applyFocusDefinitionRemovePrevious(const Value& definition, bool removePrevious);
    void applyFocusDefinitionsRemovePrevious(const Value& definitions, bool removePrevious);
    bool applyFocusDefinitionImmediately(const Value& definition);
    void applyScrollDefinitionRemovePrevious(const Value& definition, bool removePrevious);
    void applyScrollDefinitionsRemovePrevious(const Value& definitions, bool removePrevious);
    bool removeFocusDefinition(const Value& definition);
    bool removeFocusDefinitions(const Value& definitions);
    bool removeScrollDefinition(const Value& definition);
    bool removeScrollDefinitions(const Value& definitions);
    bool removeAllFocusDefinitions();
    bool removeAllScrollDefinitions();
    bool compareClipWithFocusDefinition(KTMovieClip& clip, const Value& definition) const;
    bool compareClipWithScrollDefinition(KTMovieClip& clip, const Value& definition) const;
    void updateClipState(const KTMovieClipPtr& clip);
    void updateScrollClipState(const KTMovieClipPtr& pane);

    // ---- accessors --------------------------------------------------------------------------------
    bool mRemoveDefinitionsOnNonFocusTap() const { return mRemoveDefinitionsOnNonFocusTap_; }
    void setMRemoveDefinitionsOnNonFocusTap(bool on) { mRemoveDefinitionsOnNonFocusTap_ = on; }
    bool mForceFlowActive() const { return mForceFlowActive_; }
    void setMForceFlowActive(bool on) { mForceFlowActive_ = on; }
    bool mAcceptAllTaps() const { return mAcceptAllTaps_; }
    void setMAcceptAllTaps(bool on) { mAcceptAllTaps_ = on; }
    bool mForceScrollActive() const { return mForceScrollActive_; }
    void setMForceScrollActive(bool on) { mForceScrollActive_ = on; }
    bool mForceAllowTouch() const { return mForceAllowTouch_; }
    void setMForceAllowTouch(bool on) { mForceAllowTouch_ = on; }
    const std::shared_ptr<KTUserFlowDelegate>& mUserFlowDelegate() const { return mUserFlowDelegate_; }
    void setMUserFlowDelegate(std::shared_ptr<KTUserFlowDelegate> d) { mUserFlowDelegate_ = std::move(d); }
    const std::vector<Value>& mFocusDefinitions() const { return mFocusDefinitions_; }
    void setMFocusDefinitions(std::vector<Value> d) { mFocusDefinitions_ = std::move(d); }
    const std::vector<Value>& mScrollDefinitions() const { return mScrollDefinitions_; }
    void setMScrollDefinitions(std::vector<Value> d) { mScrollDefinitions_ = std::move(d); }
    // The tracked clips and panes still alive, in tracking order.
    std::vector<KTMovieClipPtr> mTapClips() const;
    std::vector<KTMovieClipPtr> mScrollClips() const;
    int mDelaysActive() const { return mDelaysActive_; }
    void setMDelaysActive(int n) { mDelaysActive_ = n; }

private:
    using Tracked = std::vector<std::weak_ptr<KTMovieClip>>;
    static bool isTracked(const Tracked& list, const KTMovieClip* clip);
    static std::vector<KTMovieClipPtr> alive(const Tracked& list);
    static bool addTracked(Tracked& list, const KTMovieClipPtr& clip);
    static bool removeTracked(Tracked& list, const KTMovieClipPtr& clip);
    void updateAllClips();
    void updateAllScrollClips();
    void scrollToTarget(const KTMovieClipPtr& pane, const Value& definition);
    const Value* firstMatchingScrollDefinition(KTMovieClip& pane) const;

    bool mRemoveDefinitionsOnNonFocusTap_ = true;
    bool mForceFlowActive_ = false;
    bool mAcceptAllTaps_ = false;
    bool mForceScrollActive_ = false;
    bool mForceAllowTouch_ = false;
    std::shared_ptr<KTUserFlowDelegate> mUserFlowDelegate_;
    std::vector<Value> mFocusDefinitions_;
    // Clips are held weakly: one that went away without being untracked
    // cannot be on screen any more.
    Tracked mTapClips_;
    std::vector<Value> mScrollDefinitions_;
    Tracked mScrollClips_;
    int mDelaysActive_ = 0;
    unsigned generation_ = 0;  // delayed flows of an earlier generation are dropped
};
