#pragma once
// Small library-bound controls many screens reuse: a slider and a toggle
// that report to a control delegate, a hit area that shows another clip's
// press, a counter that runs a label from one number to another, the top
// bar's stat button, three progress bars, a notification badge, a five-star
// rating and a text box that grows with its text.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRLerpClip.h"

// Told by the slider and the toggle: the value as a number, and whether the
// change is final.
class XRControlDelegate {
public:
    virtual ~XRControlDelegate() = default;
    virtual void controlValueChangedDidFinish(const ObjectPtr& control, const Value& value, bool finished) = 0;
};

// A 0-100 slider: "slider" the fill bar, "slider_knob" the knob.
class XRSliderControl : public XRDelegatedClip, public KTClipTouchSteps {
    XR_OBJECT(XRSliderControl, XRDelegatedClip)
public:
    static constexpr int64_t kMaxValue = 100;

    XRControlDelegate* sliderDelegate() const;
    int64_t sliderValue() const { return valueFromKnobPosition(); }
    void setSliderToValueDidFinish(int64_t value, bool finished);
    void silentlySetSliderToValue(int64_t value);
    float sliderBarFullWidth() const;
    float ratioOfBarWidthToMaxValue() const { return sliderBarFullWidth() / static_cast<float>(kMaxValue); }
    float knobPositionForValue(int64_t value) const { return static_cast<float>(value) * ratioOfBarWidthToMaxValue(); }
    int64_t valueFromKnobPosition() const;
    static int64_t saturateSliderValue(int64_t value);
    int64_t sliderValueFromTouch(const sg::Touch& touch);
    sg::Point convertPointToLocalCoords(sg::Point view);
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;

    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;
};

// An on/off switch: timeline labels "toggle_on" and "toggle_off".
class XRToggle : public XRDelegatedClip {
    XR_OBJECT(XRToggle, XRDelegatedClip)
public:
    XRControlDelegate* toggleDelegate() const;
    bool currentValue() const;
    void setToggleValue(bool on);
    void silentlySetToggleValue(bool on);
    void toggleTapped();
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// A transparent hit area: its press shows on its delegate's clip.
class XRTouchOverride : public XRDelegatedClip, public KTPressFeedback {
    XR_OBJECT(XRTouchOverride, XRDelegatedClip)
public:
    void buttonPress() override;
    void buttonRelease() override;
    void buttonDown() override {}

private:
    KTMovieClip* delegateClip() const;
};

class XRRapidCountLabel;

// Writes each value a counter reaches into its label.
class XRRapidCountLabelDelegate {
public:
    virtual ~XRRapidCountLabelDelegate() = default;
    virtual void rapidCountLabelUpdateValueWithParameters(XRRapidCountLabel* counter, int64_t value,
                                                          const Value& parameters) = 0;
};

// Counts a label from one value to another: a child of the label (tag
// 505050, one per label), ticked every frame with it. The start value is
// reported at once, then a value every frame, and exactly the end value once
// the duration has passed.
class XRRapidCountLabel : public sg::Node {
    XR_OBJECT(XRRapidCountLabel, sg::Node)
public:
    static constexpr int kTag = 505050;
    static constexpr float kDefaultDuration = 0.5f;

    static std::shared_ptr<XRRapidCountLabel> rapidCounterWithLabelDelegate(const sg::NodePtr& label,
                                                                           XRRapidCountLabelDelegate* delegate);
    ~XRRapidCountLabel() override;
    void initWithLabelDelegate(const sg::NodePtr& label, XRRapidCountLabelDelegate* delegate);
    void countFromTo(int64_t from, int64_t to) { countFromToDuration(from, to, kDefaultDuration); }
    void countFromToDuration(int64_t from, int64_t to, float duration) {
        countFromToDurationParameters(from, to, duration, Value());
    }
    void countFromToDurationParameters(int64_t from, int64_t to, float duration, const Value& parameters);
    void countUpdate(float dt);
    void setLabelText(const std::string& text);
    sg::NodePtr label() const { return rapidCountLabel_.lock(); }
    bool running() const { return isScheduled("countUpdate"); }
    const Value& parameters() const { return parameters_; }
    void stop() { unschedule("countUpdate"); }

private:
    // The label holds the counter as its child: the counter only refers back to it.
    std::weak_ptr<sg::Node> rapidCountLabel_;
    XRRapidCountLabelDelegate* rapidCountDelegate_ = nullptr;
    double accumulatedTime_ = 0;
    Value parameters_;
};

// A bar scaled horizontally to a ratio.
class XRAnimatedProgress : public KTCustomType {
    XR_OBJECT(XRAnimatedProgress, KTCustomType)
public:
    static constexpr float kSeconds = 0.8f;
    // Grows to the ratio; a smaller ratio fills up, wraps to empty and grows.
    void setProgress(float ratio);
    void animateChangeToRatioDuration(float ratio, float seconds);
};

// A stat button of the top bar: "name_txt" its caption, "status_txt" shows
// "current / maximum", "time_txt" the countdown to the next point, the bar
// the ratio.
class XRProgressButton : public KTCustomType {
    XR_OBJECT(XRProgressButton, KTCustomType)
public:
    static constexpr float kBarSeconds = 0.8f;
    // Stops the old countdown; shows the values; answers a running countdown
    // when the data has "ticker" and the value is below its maximum.
    KTTimerPtr populateWithDictionaryAndTimerAndTimerDelegate(const Value& data, const KTTimerPtr& oldTimer,
                                                              KTTimerDelegate* delegate);
    // The caption; both texts empty and the bar empty.
    void setInitialValues(const std::string& name);
    void setProgressBarToRatioDuration(float ratio, float seconds);
    void setProgressBarWithCurrentValueMaxValueDuration(float current, float maximum, float seconds);
    void setStatusTextWithCurrentValueMaxValue(const Value& current, const Value& maximum);
    void setStatusTextWithParams(const Value& params);
    std::shared_ptr<XRAnimatedProgress> progressBar() const {
        return std::dynamic_pointer_cast<XRAnimatedProgress>(getChildByName("progress_bar"));
    }
    sg::NodePtr statusText() const { return getChildByName("status_txt"); }
    sg::NodePtr timeText() const { return getChildByName("time_txt"); }
};

// A bar that slides behind its cap ("bar" or "bar_mask", "cap", "highlight").
class XRSlideCapProgressBar : public KTCustomType {
    XR_OBJECT(XRSlideCapProgressBar, KTCustomType)
public:
    static constexpr float kSeconds = 0.2f;
    void setProgress(float ratio) { setProgressUseMask(ratio, false); }
    void setProgressUseMask(float ratio, bool useMask);
};

// A count in a pill that grows leftwards with its text.
class XRNotificationBadge : public KTCustomType {
    XR_OBJECT(XRNotificationBadge, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// Five stars: a job's level, five at level 4 with full progress.
class XRProgressStars : public KTCustomType {
    XR_OBJECT(XRProgressStars, KTCustomType)
public:
    void populateWithDictionary(const Value& record);
};

// A text box ("top", "middle", "bottom", "txt") whose middle stretches with its text.
class XRVariableHeightText : public XRLerpClip {
    XR_OBJECT(XRVariableHeightText, XRLerpClip)
public:
    void setLabelText(const std::string& text);
    float getLabelHeight() const;
};

namespace shell {
// The width of a node's bounds; 0 when they are empty.
float boundsWidth(sg::Node* node);
float boundsHeight(sg::Node* node);
// Stretches "middle" by the label's growth (rounded, at least scale 1) and
// moves "bottom" under it, offset by bottomOffset.
void stretchMiddle(KTMovieClip& box, float growth, float bottomOffset);
}  // namespace shell
