// Timers on the test clock: what the delegate hears and when, and the
// self-counting timer label.
#include <gtest/gtest.h>

#include <cmath>

#include "TextFixture.h"
#include "framework/ui/text/KTTimer.h"
#include "platform/foundation/Clock.h"
#include "platform/scenegraph/Scheduler.h"

namespace {

struct Recorder : KTTimerDelegate, KTTimerLabelDelegate {
    struct Call {
        double at, remaining, max;
        KTLabel* label;
    };
    std::vector<Call> formats;
    std::vector<KTLabel*> finished;
    int labelFinished = 0;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                          double max) override {
        formats.push_back({secondsSince1970(), remaining, max, label});
    }
    void timerFinishedCountingForLabel(KTTimer*, KTLabel* label) override { finished.push_back(label); }
    void timerFinishedCounting(KTTimerLabel*) override { ++labelFinished; }
};

struct Timers : txt::Fonts {
    TestClock clock;
    std::shared_ptr<sg::Scene> scene = sg::Scene::create();
    Recorder recorder;

    void SetUp() override {
        txt::Fonts::SetUp();
        Clock::setCurrent(&clock);
        scene->onEnter();  // a running scene: its nodes tick
    }
    void TearDown() override {
        scene->onExit();
        scene.reset();
        sg::Director::shared().scheduler().unscheduleAll();
        Clock::setCurrent(nullptr);
        txt::Fonts::TearDown();
    }
    std::shared_ptr<KTLabel> label() {
        auto l = KTLabel::labelWithStringDimensionsAndFontProperties(
            KTText(""), {80, 20}, KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans"));
        scene->addChild(l);
        return l;
    }
    // Frames of dt seconds on the wall clock and the scheduler.
    void run(double seconds, double dt = 0.05) {
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            clock.advance(dt);
            sg::Director::shared().scheduler().update(static_cast<float>(dt));
        }
    }
};

TEST_F(Timers, ReportTheTimeLeftAtStartAndAtEveryTick) {
    auto l = label();
    auto timer = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(l, &recorder, 30, 60);
    EXPECT_EQ(timer->parent(), l.get());
    EXPECT_TRUE(recorder.formats.empty());
    timer->start();
    ASSERT_EQ(recorder.formats.size(), 1u);
    EXPECT_NEAR(recorder.formats[0].remaining, 30, 1e-6);
    EXPECT_EQ(recorder.formats[0].max, 60);
    EXPECT_EQ(recorder.formats[0].label, l.get());
    timer->start();  // already running: ignored
    EXPECT_EQ(recorder.formats.size(), 1u);
    run(0.2);  // interval 0: every frame
    EXPECT_EQ(recorder.formats.size(), 5u);
    EXPECT_NEAR(recorder.formats.back().remaining, 29.8, 1e-6);
}

TEST_F(Timers, IntervalOneTicksOnWholeWallClockSeconds) {
    const double second = std::floor(clock.now());
    clock.setNow(second + 0.4);
    auto timer = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label(), &recorder, second, 100, 1);
    timer->start();
    run(2.5);
    ASSERT_EQ(recorder.formats.size(), 3u);
    EXPECT_NEAR(recorder.formats[0].at - second, 0.4, 1e-6);
    // 0.6 s after the start, then on the next whole second.
    EXPECT_NEAR(recorder.formats[1].at - second, 1.0, 0.051);
    EXPECT_NEAR(recorder.formats[2].at - second, 2.0, 0.051);
}

TEST_F(Timers, ADurationAlreadyOverEndsInsideStart) {
    auto l = label();
    auto timer = KTTimer::timerWithLabelDelegateTimestampAndDuration(l, &recorder, clock.now() - 10, 5);
    timer->start();
    ASSERT_EQ(recorder.formats.size(), 1u);
    EXPECT_LE(recorder.formats[0].remaining, 0);
    EXPECT_EQ(recorder.finished, std::vector<KTLabel*>{l.get()});
    EXPECT_FALSE(timer->running());
    run(1);
    EXPECT_EQ(recorder.formats.size(), 1u);

    // Running out later: the last formatting call, then the end, once.
    auto later = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(l, &recorder, 0.5, 60, 0.25);
    later->start();
    run(2);
    EXPECT_EQ(recorder.finished.size(), 2u);
    EXPECT_LE(recorder.formats.back().remaining, 0);
    EXPECT_FALSE(later->running());
}

// A delegate may let go of a timer whose time is already up when it hears
// of the end, inside start(): the timer, held only by its label, goes
// after start() returns.
TEST_F(Timers, ADelegateMayDropATimerThatEndsInsideStart) {
    struct Dropper : Recorder {
        std::shared_ptr<KTLabel> label;
        void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* l) override {
            Recorder::timerFinishedCountingForLabel(timer, l);
            label->removeFromParent();  // the label takes its timer with it
            label.reset();
        }
    } dropper;
    dropper.label = label();
    KTLabel* shown = dropper.label.get();
    std::weak_ptr<KTTimer> weak;
    {
        auto timer = KTTimer::timerWithLabelDelegateTimestampAndDuration(dropper.label, &dropper, clock.now() - 10, 5);
        weak = timer;
        KTTimer* raw = timer.get();
        timer.reset();  // the label's child list holds it
        raw->start();
    }
    EXPECT_EQ(dropper.finished, std::vector<KTLabel*>{shown});
    EXPECT_TRUE(weak.expired());
    run(1);
    EXPECT_EQ(dropper.formats.size(), 1u);
}

// A delegate that starts a timer with no time left at each end (a recharge
// time of 0) hears one end inside the first start and then one a tick: the
// timers started from an end wait for their first tick.
TEST_F(Timers, ATimeUpStartedFromAnEndWaitsForItsFirstTick) {
    struct Restarter : Recorder {
        std::shared_ptr<KTLabel> label;
        std::vector<std::shared_ptr<KTTimer>> timers;
        void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* l) override {
            Recorder::timerFinishedCountingForLabel(timer, l);
            if (finished.size() >= 50) return;
            timers.push_back(KTTimer::timerWithLabelDelegateTimestampAndDuration(label, this, secondsSince1970(), 0));
            timers.back()->start();
        }
    } restarter;
    restarter.label = label();
    restarter.timers.push_back(
        KTTimer::timerWithLabelDelegateTimestampAndDuration(restarter.label, &restarter, clock.now() - 10, 5));
    restarter.timers.back()->start();
    EXPECT_EQ(restarter.finished.size(), 1u);
    ASSERT_EQ(restarter.timers.size(), 2u);
    EXPECT_TRUE(restarter.timers.back()->running());
    EXPECT_LE(restarter.formats.back().remaining, 0) << "the waiting timer shows its time up";
    run(0.2);  // interval 0: every frame
    EXPECT_EQ(restarter.finished.size(), 5u);
    EXPECT_EQ(restarter.timers.size(), 6u);
}

TEST_F(Timers, ACountdownThatReachesExactlyZeroFinishesOnThatTick) {
    const double second = std::floor(clock.now());
    clock.setNow(second);
    auto l = label();
    auto timer = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(l, &recorder, second, 3, 1);
    timer->start();
    run(3.0, 0.25);  // exact steps: the third tick lands on 0 itself
    ASSERT_FALSE(recorder.formats.empty());
    EXPECT_EQ(recorder.formats.back().at, second + 3);
    EXPECT_EQ(recorder.formats.back().remaining, 0);
    EXPECT_EQ(recorder.finished, std::vector<KTLabel*>{l.get()});
    EXPECT_FALSE(timer->running());
}

TEST_F(Timers, RemovingTheLabelStopsAndDetachesTheTimer) {
    auto l = label();
    std::weak_ptr<KTTimer> weak;
    {
        auto timer = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(l, &recorder, 30, 60);
        timer->start();
        weak = timer;
    }
    ASSERT_FALSE(weak.expired());  // the label's child list holds it
    const size_t calls = recorder.formats.size();
    l->removeFromParent();
    EXPECT_TRUE(weak.expired());  // it dropped the label and left it
    EXPECT_TRUE(l->children().empty());
    run(0.5);
    EXPECT_EQ(recorder.formats.size(), calls);
}

TEST_F(Timers, TheTimerLabelCountsDownWholeSeconds) {
    EXPECT_EQ(KTTimerLabel::excavationFormattingForTimeInSeconds(3725), "1:02:05");
    EXPECT_EQ(KTTimerLabel::excavationFormattingForTimeInSeconds(59), "0:00:59");
    EXPECT_EQ(KTTimerLabel::excavationFormattingForTimeInSeconds(600), "0:10:00");
    EXPECT_EQ(KTTimerLabel::excavationFormattingForTimeInSeconds(360000), "100:00:00");

    auto t = std::make_shared<KTTimerLabel>();
    t->initWithSizeMaxTimeRemainingTime({80, 20}, 10, 2);
    EXPECT_EQ(t->properties()->storedFontName(), "Verdana-Bold");
    EXPECT_EQ(t->horizontalAlignment(), 1);
    EXPECT_EQ(t->lineBreakMode(), 2);
    EXPECT_EQ(t->fontSize(), 10);
    t->delegate = &recorder;
    scene->addChild(t);
    t->startTimer();
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        run(1, 0.25);
        shown.push_back(t->string() ? t->string()->string() : "");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"0:00:01", "0:00:00", "0:00:00", "0:00:00"}));
    EXPECT_EQ(recorder.labelFinished, 1);
    EXPECT_FALSE(t->timerIsRunning);

    // At 0 a tick keeps 0; reset goes back to the maximum.
    t->timerMethod();
    EXPECT_EQ(t->remainingTimeInSeconds, 0u);
    t->resetTimer();
    EXPECT_EQ(t->remainingTimeInSeconds, 10u);
}

}  // namespace
