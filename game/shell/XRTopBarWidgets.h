#pragma once
// The top bar's small widgets as far as the shell uses them: the refill bar
// button (its value text and countdown), and the counter that runs a number
// from one value to another over a duration on the run loop's clock.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/ui/text/KTTimer.h"
#include "platform/foundation/RunLoop.h"

// Reads a text child back (a label or the stand-in label of a layout).
namespace shell {
std::string labelText(const sg::NodePtr& node);
}  // namespace shell

// A bar of the top bar: "name_txt" its caption, "status_txt" shows
// "current / maximum", "time_txt" the countdown to the next point; the
// countdown hides while the value shows.
class XRProgressButton : public KTCustomType {
    XR_OBJECT(XRProgressButton, KTCustomType)
public:
    // Stops the old countdown; shows the values; answers a running countdown
    // when the data has "ticker" and the value is below its maximum.
    KTTimerPtr populateWithDictionaryAndTimerAndTimerDelegate(const Value& data, const KTTimerPtr& oldTimer,
                                                              KTTimerDelegate* delegate);
    // The caption; both texts empty.
    void setInitialValues(const std::string& name);
    void setStatusTextWithCurrentValueMaxValue(int64_t current, int64_t maximum);
    sg::NodePtr statusText() const { return getChildByName("status_txt"); }
    sg::NodePtr timeText() const { return getChildByName("time_txt"); }
};

class XRRapidCountLabel;

class XRRapidCountLabelDelegate {
public:
    virtual ~XRRapidCountLabelDelegate() = default;
    virtual void rapidCountLabelUpdateValueWithParameters(XRRapidCountLabel* counter, int64_t value,
                                                          const Value& parameters) = 0;
};

// Counts a label from one value to another: the start value is reported at
// once, a step every frame (1/30 s), and the end value when the duration has
// passed. A new count on the same counter replaces the running one.
class XRRapidCountLabel : public Object {
    XR_OBJECT(XRRapidCountLabel, Object)
public:
    static constexpr double kStep = 1.0 / 30.0;

    static std::shared_ptr<XRRapidCountLabel> rapidCounterWithLabelDelegate(const sg::NodePtr& label,
                                                                           XRRapidCountLabelDelegate* delegate);
    ~XRRapidCountLabel() override;
    void countFromToWithDurationAndParameters(int64_t from, int64_t to, double duration, const Value& parameters);
    void stop();
    const sg::NodePtr& label() const { return label_; }
    bool running() const { return timer_ != 0; }

private:
    void step();

    sg::NodePtr label_;
    XRRapidCountLabelDelegate* delegate_ = nullptr;
    int64_t from_ = 0, to_ = 0;
    double start_ = 0, duration_ = 0;
    Value parameters_;
    TimerId timer_ = 0;
};
