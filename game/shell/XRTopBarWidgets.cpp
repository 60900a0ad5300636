#include "game/shell/XRTopBarWidgets.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRBases.h"

namespace shell {

std::string labelText(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        auto text = label->string();
        return text ? text->string() : std::string();
    }
    if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) return standIn->text;
    return {};
}

}  // namespace shell

// ---- XRProgressButton ------------------------------------------------------------------------

KTTimerPtr XRProgressButton::populateWithDictionaryAndTimerAndTimerDelegate(const Value& data,
                                                                           const KTTimerPtr& oldTimer,
                                                                           KTTimerDelegate* delegate) {
    if (oldTimer) oldTimer->exit();
    const int64_t current = data["currentValue"].longValue();
    const int64_t maximum = data["maxValue"].longValue();
    setStatusTextWithCurrentValueMaxValue(current, maximum);
    auto time = std::dynamic_pointer_cast<KTLabel>(timeText());
    if (data["ticker"].isNil() || current >= maximum || !time) {
        if (auto t = timeText()) t->setOpacity(0);
        if (auto s = statusText()) s->setOpacity(255);
        return nullptr;
    }
    // The countdown runs from the device time of the values.
    auto timer = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
        time, delegate, data["stat_time"].doubleValue(), data["ticker"].doubleValue(), 1.0);
    timer->start();
    return timer;
}

void XRProgressButton::setStatusTextWithCurrentValueMaxValue(int64_t current, int64_t maximum) {
    if (auto s = statusText()) shell::setLabelText(s, std::to_string(current) + "/" + std::to_string(maximum));
}

// ---- XRRapidCountLabel -----------------------------------------------------------------------

std::shared_ptr<XRRapidCountLabel> XRRapidCountLabel::rapidCounterWithLabelDelegate(
    const sg::NodePtr& label, XRRapidCountLabelDelegate* delegate) {
    auto counter = make<XRRapidCountLabel>();
    counter->label_ = label;
    counter->delegate_ = delegate;
    return counter;
}

XRRapidCountLabel::~XRRapidCountLabel() { stop(); }

void XRRapidCountLabel::stop() {
    if (timer_) RunLoop::main().cancel(timer_);
    timer_ = 0;
}

void XRRapidCountLabel::countFromToWithDurationAndParameters(int64_t from, int64_t to, double duration,
                                                             const Value& parameters) {
    stop();
    from_ = from;
    to_ = to;
    duration_ = std::max(0.0, duration);
    parameters_ = parameters;
    start_ = RunLoop::main().time();
    if (delegate_) delegate_->rapidCountLabelUpdateValueWithParameters(this, from_, parameters_);
    if (from_ == to_) return;
    std::weak_ptr<XRRapidCountLabel> weak = sharedSelfAs<XRRapidCountLabel>();
    timer_ = RunLoop::main().every(kStep, [weak] {
        if (auto self = weak.lock()) self->step();
    });
}

void XRRapidCountLabel::step() {
    const double elapsed = RunLoop::main().time() - start_;
    int64_t value = to_;
    const bool done = elapsed >= duration_ - 1e-9;
    if (!done) {
        const double f = elapsed / duration_;
        value = from_ + static_cast<int64_t>(std::llround(static_cast<double>(to_ - from_) * f));
    }
    if (done) stop();
    if (delegate_) delegate_->rapidCountLabelUpdateValueWithParameters(this, value, parameters_);
}
