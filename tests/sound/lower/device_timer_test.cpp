// The timer thread paces the audio thread by the engine clock: one wake per
// frame duration of clock time, none after it stops. The clock is advanced by
// hand; nothing sleeps.
#include <gtest/gtest.h>

#include <vector>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/lower/SndLowerEngine.h"

namespace {

// An engine clock advanced by the test; the timer thread waits on it.
class ManualClock {
 public:
  ManualClock() {
    SndMutexInit(&lock_);
    SndConditionInit(&cond_);
    SndSetEngineClock(&Now, this);
    static SndTimerWait wait;
    wait = {&WaitUntil, &Interrupt, this};
    SndSetTimerWait(&wait);
  }
  ~ManualClock() {
    SndSetTimerWait(nullptr);
    SndSetEngineClock(nullptr, nullptr);
    SndConditionDestroy(&cond_);
    SndMutexDestroy(&lock_);
  }
  void Advance(uint64_t ticks) {
    CSndScopedLock hold(&lock_);
    now_ += ticks;
    SndConditionBroadcast(&cond_);
  }
  // Blocks until the timer waits for the given deadline (it took its wakes
  // up to there and went back to waiting), then answers the wakes so far.
  uint32_t WaitForWaiterAt(uint64_t deadline) {
    CSndScopedLock hold(&lock_);
    while (waitingFor_ != deadline) SndConditionWait(&cond_, &lock_);
    return wakes_;
  }
  void CountWake() {
    CSndScopedLock hold(&lock_);
    ++wakes_;
  }
  uint64_t Start() const { return kStart; }

 private:
  static constexpr uint64_t kStart = 5000000000ull;
  static uint64_t Now(void* self) {
    auto* c = static_cast<ManualClock*>(self);
    CSndScopedLock hold(&c->lock_);
    return c->now_;
  }
  static void WaitUntil(void* self, uint64_t deadline, const volatile uint8_t* running) {
    auto* c = static_cast<ManualClock*>(self);
    CSndScopedLock hold(&c->lock_);
    c->waitingFor_ = deadline;
    SndConditionBroadcast(&c->cond_);
    while (c->now_ < deadline && SndAtomicLoadU8(running)) SndConditionWait(&c->cond_, &c->lock_);
    c->waitingFor_ = 0;
  }
  static void Interrupt(void* self) {
    auto* c = static_cast<ManualClock*>(self);
    CSndScopedLock hold(&c->lock_);
    SndConditionBroadcast(&c->cond_);
  }
  SndMutex lock_;
  SndCondition cond_;
  uint64_t now_ = kStart;
  uint64_t waitingFor_ = 0;
  uint32_t wakes_ = 0;
};

std::vector<bool>& Swaps() {
  static std::vector<bool> swaps;
  return swaps;
}
SNDRESULT RecordSwap(bool toNoDevice) {
  Swaps().push_back(toNoDevice);
  return SND_Success;
}

class DeviceTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Swaps().clear();
    timer.SetSwapSinks(&RecordSwap);
    timer.SetWake([](void* c) { static_cast<ManualClock*>(c)->CountWake(); }, &clock);
  }
  uint64_t Period() const {
    double perMs = g_snd.ticksPerMs > 0 ? g_snd.ticksPerMs : SndClockTicksPerMs();
    return uint64_t(double(SndFrameDurationMs()) * perMs);
  }
  ManualClock clock;
  SndLowerEngineState state = {};
  CSndDeviceTimer timer{&state};
};

TEST_F(DeviceTimerTest, WakesOncePerFrameDurationOfClockTimeUntilDisabled) {
  ASSERT_EQ(timer.Enable(true, true), SND_Success);
  EXPECT_TRUE(timer.ThreadRunning());
  EXPECT_TRUE(state.timerMode);
  EXPECT_TRUE(state.timerRunning);
  EXPECT_EQ(Swaps(), std::vector<bool>({true}));

  const uint64_t p = Period();
  const uint64_t t0 = clock.Start();
  EXPECT_EQ(clock.WaitForWaiterAt(t0 + p), 0u);
  clock.Advance(p - 1);  // not yet a whole frame
  clock.Advance(1);
  EXPECT_EQ(clock.WaitForWaiterAt(t0 + 2 * p), 1u);
  clock.Advance(p);
  EXPECT_EQ(clock.WaitForWaiterAt(t0 + 3 * p), 2u);

  // Already in timer mode: only the render flag changes.
  EXPECT_EQ(timer.Enable(true, false), SND_PartialSuccess);
  EXPECT_FALSE(state.renderInTimerMode);
  EXPECT_TRUE(timer.ThreadRunning());

  ASSERT_EQ(timer.Enable(false, false), SND_Success);
  EXPECT_FALSE(timer.ThreadRunning());
  EXPECT_FALSE(state.timerMode);
  EXPECT_FALSE(state.timerRunning);
  EXPECT_EQ(Swaps(), std::vector<bool>({true, false}));
  // The disable wakes the audio thread once more so that it sees the device.
  clock.Advance(10 * p);
  EXPECT_EQ(clock.WaitForWaiterAt(0), 3u);
}

TEST_F(DeviceTimerTest, TimerModeWithoutRenderingStartsNoThread) {
  state.timerRequested = true;
  ASSERT_EQ(timer.Enable(true, false), SND_Success);
  EXPECT_FALSE(timer.ThreadRunning());
  EXPECT_TRUE(state.timerMode);
  EXPECT_FALSE(state.timerRequested);
  EXPECT_EQ(timer.Enable(false, false), SND_Success);
  EXPECT_EQ(Swaps(), std::vector<bool>({true, false}));
}

}  // namespace
