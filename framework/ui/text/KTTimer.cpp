#include "framework/ui/text/KTTimer.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/Clock.h"

namespace {
constexpr const char* kTick = "timerUpdate";
constexpr const char* kTimerMethod = "timerMethod";

// A tick that lands a hair before a whole second (frame times do not add
// up exactly) counts as on it, so that the next one is a second later, not
// at once.
double toNextWholeSecond() {
    const double now = secondsSince1970();
    return std::ceil(now + 1e-3) - now;
}

// Timers whose end is being told to their delegates (the main thread's).
thread_local int gEndingTimers = 0;
}  // namespace

KTTimer::~KTTimer() {
    if (timerLabel_) stop();
    timerLabel_.reset();
}

std::shared_ptr<KTTimer> KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
    const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double timestamp, double duration,
    double interval) {
    auto timer = std::make_shared<KTTimer>();
    timer->initWithLabelDelegateTimestampAndDurationAndTimeInterval(label, delegate, timestamp, duration, interval);
    return timer;
}

std::shared_ptr<KTTimer> KTTimer::timerWithLabelDelegateTimestampAndDuration(const std::shared_ptr<KTLabel>& label,
                                                                            KTTimerDelegate* delegate,
                                                                            double timestamp, double duration) {
    return timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, delegate, timestamp, duration, 0);
}

std::shared_ptr<KTTimer> KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(
    const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double timeLeft, double maxTime,
    double interval) {
    return timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
        label, delegate, secondsSince1970() + timeLeft - maxTime, maxTime, interval);
}

std::shared_ptr<KTTimer> KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(const std::shared_ptr<KTLabel>& label,
                                                                          KTTimerDelegate* delegate, double timeLeft,
                                                                          double maxTime) {
    return timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(label, delegate, timeLeft, maxTime, 0);
}

void KTTimer::initWithLabelDelegateTimestampAndDurationAndTimeInterval(const std::shared_ptr<KTLabel>& label,
                                                                       KTTimerDelegate* delegate, double timestamp,
                                                                       double duration, double interval) {
    timerLabel_ = label;
    timerDelegate_ = delegate;
    timestamp_ = timestamp;
    duration_ = duration;
    interval_ = interval;
    if (label) label->addChild(sharedSelfAs<sg::Node>());
}

void KTTimer::scheduleTick() {
    // Interval 1 ticks on whole wall-clock seconds.
    const double every = interval_ == 1 ? toNextWholeSecond() : interval_;
    schedule(kTick, [this](float dt) { timerUpdate(dt); }, static_cast<float>(every));
}

void KTTimer::start() {
    if (running_) return;
    running_ = true;
    // A time already up ends here, and the delegate may let go of this timer.
    // Started from another timer's end it waits for its first tick: a
    // delegate that starts a timer with no time left at each end would
    // otherwise end and start again inside this call, once per end.
    auto self = sharedSelfAs<sg::Node>();
    count(0, gEndingTimers == 0);
    if (running_) scheduleTick();
}

void KTTimer::stop() {
    running_ = false;
    unschedule(kTick);
}

void KTTimer::timerUpdate(float dt) { count(dt, true); }

void KTTimer::count(float dt, bool mayEnd) {
    if (interval_ == 1 && dt > 0) {
        unschedule(kTick);
        scheduleTick();
    }
    const double remaining = duration_ - (secondsSince1970() - timestamp_);
    // The delegate may drop the label; keep it for the calls.
    const std::shared_ptr<KTLabel> label = timerLabel_;
    if (remaining > 0 || !mayEnd) {
        if (timerDelegate_)
            timerDelegate_->timerSetFormattedStringOnLabelForTimeWithMaxTime(this, label.get(), remaining, duration_);
        return;
    }
    stop();
    if (timerDelegate_) {
        timerDelegate_->timerSetFormattedStringOnLabelForTimeWithMaxTime(this, label.get(), remaining, duration_);
        ++gEndingTimers;
        timerDelegate_->timerFinishedCountingForLabel(this, label.get());
        --gEndingTimers;
    }
}

void KTTimer::exit() {
    if (!timerLabel_) return;
    timerLabel_.reset();
    stop();
    // Removing may drop the last reference: keep this alive until done.
    auto self = sharedSelfAs<sg::Node>();
    removeFromParentAndCleanup(true);
}

void KTTimer::onExit() {
    sg::Node::onExit();
    exit();
}

// ---- timer label --------------------------------------------------------------------------------

void KTTimerLabel::initWithSizeMaxTimeRemainingTimeCountsUpward(sg::Size size, uint32_t maxTime, uint32_t remaining,
                                                                 bool ascending) {
    auto properties = KTFontProperties::defaultFontPropertiesForFont("Verdana-Bold");
    properties->alignment = 1;
    properties->lineBreakMode = 2;
    properties->fontSize = 10;
    initWithStringDimensionsAndFontProperties(KTText(), size, properties);
    maxTimeInSeconds = maxTime;
    remainingTimeInSeconds = remaining;
    timerCountsAscending = ascending;
}

void KTTimerLabel::startTimer() {
    if (timerIsRunning) return;
    schedule(kTimerMethod, [this](float) { timerMethod(); }, 1.0f);
    timerIsRunning = true;
}

void KTTimerLabel::stopTimer() {
    unschedule(kTimerMethod);
    timerIsRunning = false;
}

void KTTimerLabel::resetTimer() {
    unschedule(kTimerMethod);
    remainingTimeInSeconds = maxTimeInSeconds;
    timerIsRunning = false;
}

void KTTimerLabel::timerMethod() {
    // A count at 0 stays there rather than wrapping to the largest count.
    if (remainingTimeInSeconds > 0) --remainingTimeInSeconds;
    setString(excavationFormattingForTimeInSeconds(remainingTimeInSeconds));
    if (!timerCountsAscending && remainingTimeInSeconds == 0) {
        if (delegate) delegate->timerFinishedCounting(this);
        stopTimer();
    }
}

std::string KTTimerLabel::excavationFormattingForTimeInSeconds(uint64_t s) {
    const uint64_t inHour = s % 3600;
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%s%llu:%s%llu", static_cast<unsigned long long>(s / 3600),
                  inHour < 600 ? "0" : "", static_cast<unsigned long long>(inHour / 60), s % 60 < 10 ? "0" : "",
                  static_cast<unsigned long long>(s % 60));
    return text;
}
