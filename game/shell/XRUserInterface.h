#pragma once
// The in-game shell's overlay: the root clip of the shell's layout (top bar,
// bottom bar and the central screen's holder) and the living layer on top of
// it. It watches every touch without claiming any and derives one touch point
// and a pinch scale; it floats the guide behind the bars towards that point,
// spinning, shifted by the gyroscope and grown by a pinch; it dims and blurs
// the shell under popups and loading and caches the locked shell; and, as the
// guided-flow engine's delegate, it frames focused clips with reticles, help
// bubbles and block panels. All motion runs in fixed steps of 0.02 s taken
// from the frame time.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "game/shell/XRLerpClip.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Touch.h"

class XRPersistentUILayer;
class XRVariableHeightText;
namespace svc {
class Motion;
}

// The guide clip ("belwin_reticle"): two rings, no behaviour of its own.
class XRBelwinReticle : public KTCustomType {
    XR_OBJECT(XRBelwinReticle, KTCustomType)
};

// The bars of the overlay, reached by name.
class XRUserInterfaceTop : public KTCustomType {
    XR_OBJECT(XRUserInterfaceTop, KTCustomType)
};
class XRUserInterfaceBottom : public KTCustomType {
    XR_OBJECT(XRUserInterfaceBottom, KTCustomType)
};

// One reticle: its clip and brackets, the clip it frames and its help bubble,
// with the focus definition's parameters.
struct XRReticleRecord {
    std::shared_ptr<XRReticle> mainReticle;
    std::array<std::shared_ptr<XRLerpClip>, 4> reticles;
    KTMovieClipPtr focusMC;
    // Seconds left before the reticle moves to its clip.
    std::optional<float> delayPositionChange;
    std::shared_ptr<XRVariableHeightText> helpMC;
    bool isOldHelpMC = false;
    bool tapped = false;
    // "saveBounds": seconds left to measure, then the last measurement.
    std::optional<float> saveBoundsTime;
    std::optional<sg::Rect> savedBounds;
    // The focus definition's "params" (a dictionary, possibly empty).
    Value params;
};

class XRUserInterface : public KTCustomType,
                        public sg::StandardTouchDelegate,
                        public KTUserFlowDelegate {
    XR_OBJECT(XRUserInterface, KTCustomType)
public:
    static constexpr float kStep = 0.02f;
    static constexpr float kRestScale = 0.25f;
    static constexpr float kLoadingScale = 0.4f;
    static constexpr double kGyroInterval = 0.2;
    static constexpr int kReticleContainerZ = 2000;
    static constexpr int kBlockScreenZ = 1000;

    ~XRUserInterface() override;

    // Set-up, once, by the shell.
    void activateListeners(const std::shared_ptr<XRPersistentUILayer>& shell);

    // ---- touches (the dispatcher's standard delegate; never claims) ----------------------
    void touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) override {
        touchesEnded(touches, event);
    }
    // The centroid becomes the touch point; the mean distance from it is the
    // pinch reference (start) or sets the pinch target. Returns the distance.
    float updateAverages(bool start);
    // A gyroscope sample in radians per second.
    void outputRotationData(double x, double y, double z);
    // The frame: fixed steps of motion, dimming, reticles and panels.
    void updateGlobalTouches(float dt);

    // ---- behaviour states ----------------------------------------------------------------
    void activateBlockNavBehavior();
    void deactivateBlockNavBehavior(bool force);
    bool isBlockNavBehaviorActive() const { return mBlockNavActive > 0; }
    void activatePopupBehavior() { ++mPopupsActive; }
    void deactivatePopupBehavior() {
        if (mPopupsActive > 0) --mPopupsActive;
    }
    bool isPopupBehaviorActive() const { return mPopupsActive > 0; }
    void activateLoadingBehavior();
    void deactivateLoadingBehavior();
    bool isLoadingBehaviorActive() const { return mLoadingActive > 0 && mLoadingBehaviorEnabled; }
    void setLoadingBehaviorEnabled(bool on) { mLoadingBehaviorEnabled = on; }
    void setMultiTouchBehaviorEnabled(bool on) { mMultiTouchBehaviorEnabled = on; }
    void setLockBehaviorEnabled(bool on);
    // Leads the guide without a touch.
    void simulateTouchPoint(sg::Point p) { mUpdatePosition = p; }
    bool isTouchActive() const { return mTouchActive > 0; }
    // Shown, then drawn (the shell's UI cache draws through this).
    void visit(const sg::CullBox* box) override;

    // ---- guided flows ---------------------------------------------------------------------
    // Parent of the reticles and help bubbles: made on first use, on the popup
    // container at z 2000.
    const KTMovieClipPtr& reticleContainer();
    void addReticleToClipWithParams(const KTMovieClipPtr& clip, const Value& params);
    // The records of that clip become free.
    void removeReticleFromClip(const KTMovieClipPtr& clip);

    void onActivateForceFlow(KTUserFlow*) override {}
    void onDeactivateForceFlow(KTUserFlow*) override {}
    void onActivateForceScroll(KTUserFlow*) override {}
    void onDeactivateForceScroll(KTUserFlow*) override {}
    void applyDataForceWithParams(KTUserFlow* flow, bool force, const Value& params) override;
    void onFocusClipMcForceWithParams(KTUserFlow* flow, const KTMovieClipPtr& clip, bool force,
                                      const Value& params) override;
    void onBlockClipMc(KTUserFlow*, const KTMovieClipPtr& clip) override { removeReticleFromClip(clip); }
    void onUnblockClipMc(KTUserFlow*, const KTMovieClipPtr& clip) override { removeReticleFromClip(clip); }
    void onFocusScrollClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr&, bool, const Value&) override {}
    void onBlockScrollClipMc(KTUserFlow*, const KTMovieClipPtr&) override {}
    void onUnblockScrollClipMc(KTUserFlow*, const KTMovieClipPtr&) override {}
    void onTapFocusClipMcForceWithParams(KTUserFlow* flow, const KTMovieClipPtr& clip, bool force,
                                         const Value& params) override;

    // ---- state, for the shell and tests ------------------------------------------------------
    std::shared_ptr<XRPersistentUILayer> listenersOwner() const { return mAssetLoader.lock(); }
    bool locked() const { return mLockBehaviorEnabled; }
    bool loadingEnabled() const { return mLoadingBehaviorEnabled; }
    bool multiTouch() const { return mMultiTouchBehaviorEnabled; }
    unsigned loadingCount() const { return mLoadingActive; }
    unsigned popupCount() const { return mPopupsActive; }
    unsigned blockNavCount() const { return mBlockNavActive; }
    const std::shared_ptr<XRBelwinReticle>& belwinClip() const { return mBelwinClip; }
    const std::vector<XRReticleRecord>& reticleObjects() const { return mReticleObjects; }
    const std::shared_ptr<XRLerpClip>& blockScreenTopClip() const { return mBlockScreenTopClip; }
    const std::shared_ptr<XRLerpClip>& blockScreenBottomClip() const { return mBlockScreenBottomClip; }
    size_t touchCount() const { return mGlobalTouchPoints.size(); }
    void setNextReticleID(unsigned n) { mNextReticleID = n; }

    std::weak_ptr<XRPersistentUILayer> mAssetLoader;
    std::shared_ptr<XRBelwinReticle> mBelwinClip;
    float mUpdateTime = 0;
    sg::Point mUpdatePosition{210, -268};
    sg::Point mVirtualPosition;
    sg::Point mOffsetPosition;
    sg::Point mVirtualOffset;
    float mVirtualRotation = 0;
    bool mRotatePositive = true;
    float mDeviceRotation = 0;
    float mVirtualScaleX = 0.05f, mVirtualScaleY = 0.05f;
    unsigned mTouchActive = 0;
    unsigned mMaxTouchActive = 0;
    float mStartAvgDist = 0;
    float mTouchDistScale = kRestScale;
    unsigned mBlockNavActive = 0;
    unsigned mPopupsActive = 0;
    unsigned mLoadingActive = 0;
    bool mLoadingBehaviorEnabled = true;
    bool mMultiTouchBehaviorEnabled = true;
    bool mLockBehaviorEnabled = false;
    float mLoadingTime = 0;
    float mLockSwitchTime = 0;
    float mBlur = 0;
    bool mTappedFocus = false;
    KTMovieClipPtr mTappedFocusClip;

private:
    struct FocusReport {
        KTMovieClipPtr clip;
        Value params;
    };
    struct StepState;

    sg::Point touchLocation(const sg::Touch& touch);
    void storeTouches(const sg::TouchSet& touches);
    std::shared_ptr<KTMovieClip> bar(const char* name) const;
    // One fixed step of the guide, blur and dimming; true when an opacity or the blur changed.
    bool motionStep(bool loadingActive, bool popupBlur, bool dimmed);
    void dimStep(bool dimmed, float guideAlpha, bool& changed);
    void lockCacheStep(bool changed);
    void applyGuide();

    // Reticles (one step of every record, then the panels).
    void addQueuedReticles();
    void reticleStep(bool loadingActive);
    void focusedStep(XRReticleRecord& r, bool waiting, bool justReleased, bool freshHelp, bool& rotating,
                     bool& helpCreated);
    void collapseStep(XRReticleRecord& r, bool waiting);
    void helpStep(XRReticleRecord& r, bool freshHelp, bool helpCreated);
    void placeHelp(XRReticleRecord& r);
    float helpY(const XRReticleRecord& r, bool placing) const;
    void panelStep(const std::optional<std::pair<float, float>>& band);
    std::shared_ptr<XRLerpClip> makePanel(const char* symbol, sg::Point at);
    void applyReticles();
    // The guide's eased place, in the reticle container's coordinates.
    sg::Point touchPointInContainer();
    sg::NodePtr asset(const std::string& linkage) const;

    std::map<intptr_t, sg::Point> mGlobalTouchPoints;
    std::vector<FocusReport> mReticlesToAdd;
    std::vector<XRReticleRecord> mReticleObjects;
    unsigned mNextReticleID = 0;
    KTMovieClipPtr mReticleContainer;
    std::shared_ptr<XRLerpClip> mBlockScreenTopClip, mBlockScreenBottomClip;
    std::shared_ptr<svc::Motion> motionManager;
    TimerId frameCallback_ = 0;
};
