#include "game/shell/XRTopBarWidgets.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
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
    KTTimerPtr timer;
    if (data["ticker"].isNil() || current >= maximum || !time) {
        for (const auto& [text, opacity] : {std::pair{timeText(), 0}, std::pair{statusText(), 255}}) {
            if (!text) continue;
            text->stopAllActions();
            text->setOpacity(static_cast<uint8_t>(opacity));
        }
    } else {
        // The countdown runs from the device time of the values.
        timer = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
            time, delegate, data["stat_time"].doubleValue(), data["ticker"].doubleValue(), 1.0);
        timer->start();
    }
    // Never both at once: the value wins.
    if (auto t = timeText(), s = statusText(); t && s && t->opacity() == 255 && s->opacity() == 255) t->setOpacity(0);
    return timer;
}

void XRProgressButton::setInitialValues(const std::string& name) {
    if (auto caption = getChildByName("name_txt")) shell::setLabelText(caption, name);
    for (const auto& text : {statusText(), timeText()})
        if (text) shell::setLabelText(text, "");
}

void XRProgressButton::setStatusTextWithCurrentValueMaxValue(int64_t current, int64_t maximum) {
    if (auto s = statusText())
        shell::setLabelText(s, KTConstants::formatMoneyFromNumber(Value(current)) + " / " +
                                   KTConstants::formatMoneyFromNumber(Value(maximum)));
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
