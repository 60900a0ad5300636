#pragma once
// Countdowns shown in labels. KTTimer is an invisible child of a label that
// recomputes, at every tick, what is left of a duration from the wall clock
// and lets its delegate write the time; KTTimerLabel is a label that counts
// whole seconds down itself. Main thread only; ticks come from the engine's
// scheduler while the label is in a running scene.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/text/KTLabel.h"
#include "platform/scenegraph/Node.h"

class KTTimer;

class KTTimerDelegate {
public:
    virtual ~KTTimerDelegate() = default;
    virtual void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) = 0;
    // Every tick, the first at start and the last with what is left at 0 or
    // below (not clamped).
    virtual void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                                  double maxTime) = 0;
};

class KTTimer : public sg::Node {
    XR_OBJECT(KTTimer, sg::Node)
public:
    ~KTTimer() override;

    // The timer becomes the label's child; the delegate is not owned.
    static std::shared_ptr<KTTimer> timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
        const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double timestamp, double duration,
        double interval);
    static std::shared_ptr<KTTimer> timerWithLabelDelegateTimestampAndDuration(const std::shared_ptr<KTLabel>& label,
                                                                              KTTimerDelegate* delegate,
                                                                              double timestamp, double duration);
    // Started (now + timeLeft - maxTime) ago, lasting maxTime.
    static std::shared_ptr<KTTimer> timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(
        const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double timeLeft, double maxTime,
        double interval);
    static std::shared_ptr<KTTimer> timerWithLabelDelegateTimeLeftAndMaxTime(const std::shared_ptr<KTLabel>& label,
                                                                            KTTimerDelegate* delegate,
                                                                            double timeLeft, double maxTime);
    void initWithLabelDelegateTimestampAndDurationAndTimeInterval(const std::shared_ptr<KTLabel>& label,
                                                                  KTTimerDelegate* delegate, double timestamp,
                                                                  double duration, double interval);

    void start();
    void stop();
    void timerUpdate(float dt);
    // Drops the label, stops and leaves the parent.
    void exit();
    void onExit() override;
    void destroy() { exit(); }
    void visit(const sg::CullBox*) override {}

    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    double interval() const { return interval_; }
    void setInterval(double i) { interval_ = i; }
    bool running() const { return running_; }
    void setRunning(bool r) { running_ = r; }
    const std::shared_ptr<KTLabel>& timerLabel() const { return timerLabel_; }
    void setTimerLabel(std::shared_ptr<KTLabel> l) { timerLabel_ = std::move(l); }
    KTTimerDelegate* timerDelegate() const { return timerDelegate_; }
    void setTimerDelegate(KTTimerDelegate* d) { timerDelegate_ = d; }

private:
    void scheduleTick();
    // One update; a time already up ends the timer only when mayEnd.
    void count(float dt, bool mayEnd);
    bool running_ = false;
    std::shared_ptr<KTLabel> timerLabel_;
    KTTimerDelegate* timerDelegate_ = nullptr;
    double timestamp_ = 0;
    double duration_ = 0;
    double interval_ = 0;
};
using KTTimerPtr = std::shared_ptr<KTTimer>;

class KTTimerLabel;
class KTTimerLabelDelegate {
public:
    virtual ~KTTimerLabelDelegate() = default;
    virtual void timerFinishedCounting(KTTimerLabel* label) = 0;
};

class KTTimerLabel : public KTLabel {
    XR_OBJECT(KTTimerLabel, KTLabel)
public:
    void init() { initWithSizeMaxTimeRemainingTimeCountsUpward({20, 20}, 0, 0, false); }
    void initWithSizeMaxTimeRemainingTime(sg::Size size, uint32_t maxTime, uint32_t remaining) {
        initWithSizeMaxTimeRemainingTimeCountsUpward(size, maxTime, remaining, false);
    }
    void initWithSizeMaxTimeRemainingTimeCountsUpward(sg::Size size, uint32_t maxTime, uint32_t remaining,
                                                      bool ascending);
    void startTimer();
    void stopTimer();
    void resetTimer();
    void timerMethod();
    static std::string excavationFormattingForTimeInSeconds(uint64_t seconds);

    bool timerCountsAscending = false;
    bool timerIsRunning = false;
    KTTimerLabelDelegate* delegate = nullptr;
    uint32_t maxTimeInSeconds = 0;
    uint32_t remainingTimeInSeconds = 0;
    int32_t timerId = 0;
};
