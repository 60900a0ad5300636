// The timer thread paces the audio thread by the engine clock: one wake per
// frame duration of clock time, none after it stops. The clock is advanced by
// hand; nothing sleeps.
#include <gtest/gtest.h>

#include <vector>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/lower/SndLowerEngine.h"
#include "tests/sound/lower/ManualEngineClock.h"

namespace {

using ManualClock = sndtest::ManualEngineClock;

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
  EXPECT_FALSE(state.timerMode) << "timer mode (no device at all) is its caller's to set";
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

  // Already running: only the render flag changes.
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
  EXPECT_TRUE(state.timerRunning);
  EXPECT_FALSE(state.timerRequested);
  EXPECT_EQ(timer.Enable(false, false), SND_Success);
  EXPECT_EQ(Swaps(), std::vector<bool>({true, false}));
}

}  // namespace
