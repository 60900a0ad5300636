#pragma once
// What stands on the mission map: the map pane, the three kinds of area
// clip (plain, detailed, animated), the job buttons with their stars,
// labels, bars and bubbles, the boss button with its countdown, the
// progress circle that draws itself, and the two map actions (zoom to a job,
// a bar that wraps past full).
//
// An area is the root clip "area" of its own library; its buttons are named
// "job_1", "job_2", ... in the order of the area record's jobs. Every index
// handed to an area is that 1-based number (0: none).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "framework/ui/widgets/KTZoom.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRProgressFan.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/ShaderProgram.h"

class XRJobArea;
class XRJobAreaBossButton;
class XRJobAreaProgressCircle;

// ---- what the screen that shows an area answers (all optional) ---------------------------------

class XRJobsAreaDelegate {
public:
    virtual ~XRJobsAreaDelegate() = default;
    virtual void jobAreaShowJobPopup(XRJobArea*, const Value& /*jobId*/) {}
    virtual void jobAreaSelectJob(XRJobArea*, const Value& /*jobId*/) {}
    virtual void jobAreaSelectSubway(XRJobArea*, const Value& /*params*/) {}
    virtual void jobAreaSelectBoss(XRJobArea*, const Value& /*boss*/) {}
    virtual void jobAreaSelectSecretJob(XRJobArea*, const Value& /*params*/) {}
    // The second tap on a selected animated button.
    virtual void jobClickParams(const Value& /*sender*/, const Value& /*params*/) {}
    virtual void onAreaScrolledOrZoomed() {}
    virtual void jobAreaDeselectCompleteWithParams(XRJobArea*, const Value& /*params*/) {}
    virtual void jobAreaHighlightComplete(XRJobArea*) {}
    virtual void jobAreaCenteringComplete(XRJobArea*) {}
    virtual void jobAreaSecretJobCenteringCompleteWithParams(XRJobArea*, const Value& /*params*/) {}
};

class XRJobsAreaProgressCircleDelegate {
public:
    virtual ~XRJobsAreaProgressCircleDelegate() = default;
    // The job record the circle shows, or nothing.
    virtual Value getDataForCircle(XRJobAreaProgressCircle* circle) = 0;
};

class XRJobsAreaBossButtonDelegate {
public:
    virtual ~XRJobsAreaBossButtonDelegate() = default;
    virtual void bossButtonTimerComplete(XRJobAreaBossButton*) {}
};

namespace missions {
// The text of "%d%%" for the whole part of ratio x 100.
std::string percentText(double ratio);
// Writes a label child's text (nothing without the child).
void setText(const sg::NodePtr& node, const std::string& text);
inline std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }
void show(const sg::NodePtr& node, bool on);
// The entries of a list (none for anything else).
inline std::vector<Value> listOf(const Value& v) {
    auto a = v.asArray();
    return a ? std::vector<Value>(a->begin(), a->end()) : std::vector<Value>{};
}
// The width of a node's bounds times its horizontal scale: 0 without bounds.
float boundsWidth(sg::Node* node);
}  // namespace missions

// ---- the map pane ------------------------------------------------------------------------------

// A multitouch scroll pane that tells the screen of every finger move.
class XRJobsLayerMapScroll : public KTMultitouchMovieClip {
    XR_OBJECT(XRJobsLayerMapScroll, KTMultitouchMovieClip)
public:
    XRJobsAreaDelegate* jobsLayerDelegate() const;
    void setJobsLayerDelegate(const std::shared_ptr<Object>& d) { delegate_ = d; }
    void clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;

private:
    std::weak_ptr<Object> delegate_;
};

class XRJobsLayerMapScrollHolder : public KTCustomType {
    XR_OBJECT(XRJobsLayerMapScrollHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRJobsLayerMapScroll>, map_holder)
};

// ---- job buttons -------------------------------------------------------------------------------

class XRJobAreaButton : public KTCustomType {
    XR_OBJECT(XRJobAreaButton, KTCustomType)
public:
    // An icon holder this wide shows an icon at its library size.
    static constexpr float kIconHolderWidth = 54;
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<XRJobAreaProgressCircle>, progress_circle)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, stars)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;

protected:
    // The stars filled from the job, shown only for an open non-challenge job.
    void fillStars(const Value& job);
    // The icon symbol of the loader's library in "icon_holder" (none: removed).
    void setIcon(const std::string& symbol, const ObjectPtr& loader);
};

class XRJobAreaDetailedButton : public XRJobAreaButton, public KTPressFeedback {
    XR_OBJECT(XRJobAreaDetailedButton, XRJobAreaButton)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, highlight)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, progress_bar)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, progress_bar_bg)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
    void buttonPress() override;
    void buttonRelease() override;
    void buttonDown() override {}

protected:
    // Hidden when locked; else shown with both names. Answers whether shown.
    bool showNames(const Value& job);
};

class XRJobAreaAnimatedEnergyPopupHolder : public KTCustomType {
    XR_OBJECT(XRJobAreaAnimatedEnergyPopupHolder, KTCustomType)
};
class XRJobAreaAnimatedEnergyPopup : public KTCustomType {
    XR_OBJECT(XRJobAreaAnimatedEnergyPopup, KTCustomType)
};
class XRJobAreaAnimatedRewardPopupHolder : public KTCustomType {
    XR_OBJECT(XRJobAreaAnimatedRewardPopupHolder, KTCustomType)
};
class XRJobAreaAnimatedRewardPopup : public KTCustomType {
    XR_OBJECT(XRJobAreaAnimatedRewardPopup, KTCustomType)
};

class XRJobAreaAnimatedButton : public XRJobAreaDetailedButton {
    XR_OBJECT(XRJobAreaAnimatedButton, XRJobAreaDetailedButton)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, animation)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, popup_energy_cost)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
};

class XRJobAreaAnimatedWithRewardsButton : public XRJobAreaAnimatedButton {
    XR_OBJECT(XRJobAreaAnimatedWithRewardsButton, XRJobAreaAnimatedButton)
public:
    static constexpr float kBarSeconds = 0.25f;
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, popup_rewards)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
};

// ---- boss button -------------------------------------------------------------------------------

class XRJobAreaBossButton : public XRDelegatedClip, public KTTimerDelegate {
    XR_OBJECT(XRJobAreaBossButton, XRDelegatedClip)
public:
    static constexpr sg::Color3B kStartColor{0, 204, 255};
    static constexpr sg::Color3B kResumeColor{255, 0, 0};
    static constexpr sg::Color3B kWaitColor{204, 204, 204};
    ~XRJobAreaBossButton() override;
    void populateWithDictionary(const Value& boss);
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    // Keeps the text up to its first space and appends a space and the time.
    void setLabelWithTime(const std::string& time);
    const std::shared_ptr<KTTimer>& countdown() const { return timer_; }

private:
    void stopCountdown();
    std::shared_ptr<KTTimer> timer_;
};

// ---- progress circle ---------------------------------------------------------------------------

// A sector growing clockwise from the top in 9-degree steps, closed at the
// job's exact ratio, drawn as one triangle fan from a fixed buffer.
class XRJobAreaProgressCircle : public XRDelegatedClip {
    XR_OBJECT(XRJobAreaProgressCircle, XRDelegatedClip)
public:
    static constexpr float kRadius = 95;
    static constexpr const char* kShaderKey = sg::kShaderPosition_uColor;

    static std::array<float, 4> getColorForLevel(int64_t level);
    // The square (-95, -95) to (95, 95).
    static CGBBox fixedBounds();
    void visit(const sg::CullBox* box) override;
    void draw() override;
    // The fan of the last draw: its vertex count, the points (x, y pairs)
    // and the colour.
    unsigned vertexCount() const { return vertexCount_; }
    const std::array<float, shell::kProgressFanFloats>& vertices() const { return vertices_; }
    const std::array<float, 4>& lastColor() const { return color_; }
    // Fills the fan for a record; answers the vertex count (0: nothing to draw).
    unsigned buildFan(const Value& job);

private:
    std::array<float, shell::kProgressFanFloats> vertices_{};
    std::array<float, 4> color_{};
    unsigned vertexCount_ = 0;
    std::weak_ptr<sg::ShaderProgram> program_;
    int colorLocation_ = -1;
};

// ---- map actions -------------------------------------------------------------------------------

// Zooms the area (the zoomable clip) to a scale while scrolling the pane
// (the action's target) to a point; the pane's scrolling and touches are off
// meanwhile. A quotient whose divisor is zero leaves its value as it was.
class XRJobAreaZoomTo : public sg::ActionInterval {
public:
    XRJobAreaZoomTo(float duration, std::shared_ptr<KTZoomableMovieClip> content, sg::Point target, float zoom);
    static std::shared_ptr<XRJobAreaZoomTo> actionWithDurationAndContentAndTargetPointAndTargetZoom(
        float duration, std::shared_ptr<KTZoomableMovieClip> content, sg::Point target, float zoom);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    void stop() override;
    float minScale() const { return minScale_; }
    float maxScale() const { return maxScale_; }

private:
    KTMovieClip* scroll() const;
    void updatePosition(float t);
    std::weak_ptr<KTZoomableMovieClip> targetZoomableClip_;
    float fromZoom_ = 1;
    sg::Point targetPt_;
    float targetZoom_ = 1;
    sg::Point startZoomRatio_, endZoomRatio_;
    sg::Size startZoomBoundsSize_;
    float minScale_ = 0, maxScale_ = 0;
    bool scrollWasEnabled_ = false, mouseWasEnabled_ = true, mouseChildrenWasEnabled_ = true;
    KTMovieClip* pane_ = nullptr;
};

// Grows a bar's horizontal scale to a value; a smaller value fills to the
// end, wraps to empty and grows to it.
class XRJobsProgressScaleAction : public sg::ActionInterval {
public:
    XRJobsProgressScaleAction(float duration, float to) : ActionInterval(duration), to_(to) {}
    static std::shared_ptr<XRJobsProgressScaleAction> actionWithDurationAndValue(float duration, float value);
    sg::ActionPtr copy() const override;
    void startWithTarget(sg::Node* target) override;
    void update(float t) override;
    void stop() override;

private:
    float from_ = 0, to_ = 0;
    sg::Node* bar_ = nullptr;
};

// ---- area clips --------------------------------------------------------------------------------

class XRJobArea : public KTZoomableMovieClip {
    XR_OBJECT(XRJobArea, KTZoomableMovieClip)
public:
    static constexpr int kSecretJobClips = 8;
    static constexpr float kCenteringSeconds = 0.12f;
    static constexpr float kHighlightSeconds = 1.5f;

    XRJobsAreaDelegate* jobsAreaDelegate() const;
    // The area's delegate, passed to the boss button and every job button's circle.
    void setAreaDelegate(const ObjectPtr& delegate);

    // Child lookups by number (null when absent).
    std::shared_ptr<XRJobAreaButton> jobButton(int n) const;
    std::shared_ptr<KTMovieClip> marker(int n) const;

    void populateWithDictionaryAndLoader(const Value& area, const ObjectPtr& loader) override;
    virtual bool shouldOpenJobPopupForJob(const Value&) const { return true; }
    virtual bool areaShouldAnimateJobResultForJob(const Value&) const { return false; }
    virtual void onJobSelectedWithoutPopupInAreaWithScrollAreaAndCanDoJob(const Value&, const Value&, KTMovieClip*,
                                                                         bool) {}
    virtual void animateJobResultForJobInAreaWithCashResultStringWithXPResultString(const Value&, const Value&,
                                                                                   const Value&, const Value&) {}
    virtual bool needsToPlayDeselectAnimation() const { return false; }
    virtual void playDeselectAnimationWithParams(const Value&) {}
    virtual void setZoomAnimationSpeed(float) {}
    virtual void onMapScrolledOrZoomedWithArea(const Value&) {}
    virtual void highlightJob(int n);
    virtual float getStarOffsetInScrollArea(int n, KTMovieClip& pane);
    virtual void addAmbientEffectsInStageWithLoader(const Value&, const ObjectPtr&) {}
    virtual void highlightCurrentJob(const Value&) {}
    virtual void centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(int n, KTMovieClip* pane,
                                                                                       bool animated, bool secret,
                                                                                       bool callback,
                                                                                       const Value& params);

    void centerOnJobInScrollAreaAnimated(int n, KTMovieClip* pane, bool animated) {
        centerOnJobInScrollAreaAnimatedWithCallback(n, pane, animated, false);
    }
    void centerOnJobInScrollAreaAnimatedWithCallback(int n, KTMovieClip* pane, bool animated, bool callback) {
        centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(n, pane, animated, false, callback,
                                                                              Value());
    }
    void centerOnSecretJobInScrollAreaAnimatedWithCallbackParams(int n, KTMovieClip* pane, bool animated,
                                                                const Value& params) {
        centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(n, pane, animated, true,
                                                                              !params.isNil(), params);
    }
    void centeredOnJob();
    void centeredOnSecretJobWithParams(const Value& params);
    void finishHighlightJob();
    // {"atLeft", "atTop", "atRight", "atBottom"}: the pane within 5 of each limit.
    static Value getEdgeDictionaryInScrollArea(KTMovieClip& pane);
    int getProgressCircleIndex(const XRJobAreaProgressCircle* circle) const;

    // Listener targets.
    void selectJobWithParams(const Value& sender, const Value& params);
    void selectSecretJobWithParams(const Value& sender, const Value& params);
    void selectSubwayWithParams(const Value& sender, const Value& params);
    void selectBossWithParams(const Value& sender, const Value& params);

    // The scroll position that centres a point of the pane's content,
    // kept within the pane's limits.
    static sg::Point centringOffset(sg::Point inPane, KTMovieClip& pane);

protected:
    // Steps shared by the populations: buttons with stars and listeners,
    // answers the boss record.
    Value populateButtons(const Value& area, const ObjectPtr& loader);
    void populateSecretJobs(const Value& area, bool decorate);
    void populateBoss(const Value& boss);
    std::shared_ptr<KTMovieClip> secretJobClip(int k) const;
};

class XRJobAreaDetailed : public XRJobArea {
    XR_OBJECT(XRJobAreaDetailed, XRJobArea)
public:
    static constexpr int kAmbientSymbols = 10;
    static constexpr float kPulseSeconds = 0.5f;
    ~XRJobAreaDetailed() override;
    void populateWithDictionaryAndLoader(const Value& area, const ObjectPtr& loader) override;
    void highlightJob(int n) override { highlightJobWithFinishFunction(n, true); }
    void highlightJobWithFinishFunction(int n, bool finish);
    float getStarOffsetInScrollArea(int, KTMovieClip&) override { return 0; }
    virtual bool needsToMoveArrowAnim() const { return true; }
    void addAmbientEffectsInStageWithLoader(const Value& area, const ObjectPtr& loader) override;
    void highlightCurrentJob(const Value& area) override;
};

class XRJobAreaAnimated : public XRJobAreaDetailed {
    XR_OBJECT(XRJobAreaAnimated, XRJobAreaDetailed)
public:
    static constexpr float kZoomSeconds = 0.25f;
    void populateWithDictionaryAndLoader(const Value& area, const ObjectPtr& loader) override;
    bool needsToMoveArrowAnim() const override { return false; }
    bool shouldOpenJobPopupForJob(const Value& job) const override;
    bool areaShouldAnimateJobResultForJob(const Value& job) const override;
    void onJobSelectedWithoutPopupInAreaWithScrollAreaAndCanDoJob(const Value& jobId, const Value& area,
                                                                 KTMovieClip* pane, bool canDo) override;
    void animateJobResultForJobInAreaWithCashResultStringWithXPResultString(const Value& jobId, const Value& area,
                                                                           const Value& cash,
                                                                           const Value& xp) override;
    bool needsToPlayDeselectAnimation() const override { return selectedJobButton_.lock() != nullptr; }
    void playDeselectAnimationWithParams(const Value& params) override;
    void setZoomAnimationSpeed(float speed) override { zoomSpeed_ = speed; }
    float zoomSpeed() const { return zoomSpeed_; }
    void onMapScrolledOrZoomedWithArea(const Value& area) override;
    void centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(int n, KTMovieClip* pane,
                                                                               bool animated, bool secret,
                                                                               bool callback,
                                                                               const Value& params) override;

    std::shared_ptr<XRJobAreaAnimatedButton> getJobButtonForJobInArea(const Value& jobId, const Value& area) const;
    std::shared_ptr<KTMovieClip> getInfoButtonForJobInArea(const Value& jobId, const Value& area) const;
    void showJobPopupWithParams(const Value& sender, const Value& params);
    void centerOnJobInAreaInScrollAreaAnimated(const Value& jobId, const Value& area, KTMovieClip* pane,
                                               bool animated);
    void playJobButtonAnimationOnButtonWithCallbackAndParams(const std::string& label, KTMovieClip* button,
                                                            const Value& params);
    void buttonAnimationDoneWithParams(const Value& sender, const Value& params);
    // At the end of a button's opening: its first attack.
    void buttonOpenedWithParams(const Value& sender, const Value& params);
    void resetAttackAnimationCycle() { animationIndex_ = 0; }
    std::string selectNextAttackAnimation();
    void lockAllJobButtonsExceptWithArea(const Value& jobId, const Value& area);
    void unlockAllJobButtons();
    std::shared_ptr<XRJobAreaAnimatedButton> selectedJobButton() const { return selectedJobButton_.lock(); }
    std::shared_ptr<KTMovieClip> currentInfoButton() const { return currentInfoButton_.lock(); }

private:
    std::weak_ptr<XRJobAreaAnimatedButton> selectedJobButton_;
    std::weak_ptr<KTMovieClip> currentInfoButton_;
    unsigned animationIndex_ = 0;
    std::vector<std::string> attackAnimations_;
    float zoomSpeed_ = 1.0f;
};
