#include <atomic>

#include "SndTestEngine.h"

namespace {

using namespace sndtest;

std::atomic<uint64_t> g_now{1000000000ull};
uint64_t SteppedClock(void*) { return g_now.load(); }
constexpr uint64_t kTicksPerMs = 1000000ull;

class EngineFrameTest : public EngineTest {
 protected:
  // The engine thread reads the clock from its start: it is installed before.
  EngineFrameTest() { clock_ = &SteppedClock; }
  void SetUp() override {
    g_now = FrozenClock(nullptr);
    EngineTest::SetUp();
  }
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      SndLowerEngine()->sinkIdle = false;
      SndLowerEngine()->renderInTimerMode = false;
    }
    EngineTest::TearDown();
  }

  // Device output from now on: by default a running sink, whose frames come
  // only when it asks for them.
  void DeviceOutput(bool sinkIdle = false, bool pacedByElapsedTime = false) {
    CSndScopedLock hold(SndGlobalLock());
    SndLowerEngineState* lower = SndLowerEngine();
    lower->timerMode = false;
    lower->sinkIdle = sinkIdle;
    lower->renderInTimerMode = pacedByElapsedTime;
    SndGetCommandProcessor()->lastRenderTime = g_now;
    SndGetCommandProcessor()->wakeupsWithoutFrame = 0;
  }
  // A wake-up `ms` after the previous one, the sink asking for `frames`;
  // answers the frames rendered.
  uint32_t WakeAfter(uint32_t ms, uint32_t frames = 0) {
    uint32_t before = Rendered();
    g_now += ms * kTicksPerMs;
    SndTestSinkRenderFrames(frames);
    return Rendered() - before;
  }
  uint32_t Rendered() {
    CSndScopedLock hold(SndGlobalLock());
    return SndLowerEngine()->framesRendered;
  }
  bool TimerRunning() {
    CSndScopedLock hold(SndGlobalLock());
    return SndLowerEngine()->timerRunning;
  }
  uint32_t FrameCounter() {
    CSndScopedLock hold(SndGlobalLock());
    return SndGetCommandProcessor()->frameCounter;
  }
};

TEST_F(EngineFrameTest, IdleSinkPacedByElapsedTimeRendersAfterShortWakeUps) {
  DeviceOutput(true, true);
  // Wake-ups every 10 ms at 21 ms frames: the third is past one whole frame
  // since the last rendered one.
  uint32_t rendered = 0;
  for (int i = 0; i < 3; ++i) rendered += WakeAfter(10);
  EXPECT_EQ(rendered, 1u);
}

TEST_F(EngineFrameTest, SilentHardwareFallsBackToTheTimerOnlyAfterCountAndTimeOut) {
  ASSERT_EQ(settings_.uMaxHardwareTimeoutMs, 1000u);
  // Many wake-ups without a frame, but within the time-out: the device stays.
  DeviceOutput();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(WakeAfter(5), 0u);
  EXPECT_FALSE(TimerRunning());
  // Long enough, but too few wake-ups: the device stays.
  DeviceOutput();
  EXPECT_EQ(WakeAfter(5000), 0u);
  EXPECT_FALSE(TimerRunning());
  // More than 60 wake-ups and more than 1000 ms: the 60th at 1200 ms is not
  // yet past the count, the 61st switches to the timer.
  DeviceOutput();
  for (int i = 0; i < 60; ++i) EXPECT_EQ(WakeAfter(20), 0u);
  EXPECT_FALSE(TimerRunning());
  EXPECT_EQ(WakeAfter(20), 0u);
  EXPECT_TRUE(TimerRunning());
  // Timer-driven from now on: every wake-up renders a frame although the
  // device asks for none, so commands and actions keep running.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WakeAfter(21), 1u);
  EXPECT_TRUE(TimerRunning());
}

TEST_F(EngineFrameTest, DeviceTakesOverAgainOnTheNextMultipleOf32Frames) {
  DeviceOutput();
  for (int i = 0; i < 61; ++i) WakeAfter(20);
  ASSERT_TRUE(TimerRunning());
  // Make sure the device's return starts between two multiples of 32.
  if (FrameCounter() % 32 == 31) WakeAfter(21);
  ASSERT_NE(FrameCounter() % 32, 31u);
  // The device asks for frames again: it is served one frame a wake-up, and
  // the timer keeps running until the frame counter reaches a multiple of 32.
  int wakeUps = 0;
  while (FrameCounter() % 32 != 0 || wakeUps == 0) {
    EXPECT_TRUE(TimerRunning()) << "frame " << FrameCounter();
    EXPECT_EQ(WakeAfter(21, 1), 1u);
    ASSERT_LT(++wakeUps, 33);
  }
  EXPECT_FALSE(TimerRunning());
  // Device-driven again: a wake-up renders what the sink asks for, and a
  // wake-up without a request renders nothing.
  EXPECT_EQ(WakeAfter(21, 3), 3u);
  EXPECT_EQ(WakeAfter(21), 0u);
}

}  // namespace
