#include <atomic>

#include "SndTestEngine.h"

namespace {

using namespace sndtest;

std::atomic<uint64_t> g_now{1000000000ull};
uint64_t SteppedClock(void*) { return g_now.load(); }

class EngineFrameTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_now = FrozenClock(nullptr);
    SndSetEngineClock(&SteppedClock, nullptr);
  }
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      SndLowerEngine()->sinkIdle = false;
      SndLowerEngine()->renderInTimerMode = false;
    }
    EngineTest::TearDown();
  }
};

TEST_F(EngineFrameTest, IdleSinkPacedByElapsedTimeRendersAfterShortWakeUps) {
  SndLowerEngineStandIn* lower = SndLowerEngine();
  uint32_t before;
  {
    CSndScopedLock hold(SndGlobalLock());
    lower->timerMode = false;
    lower->sinkIdle = true;
    lower->renderInTimerMode = true;
    SndGetCommandProcessor()->lastRenderTime = g_now;
    before = lower->framesRendered;
  }
  // Wake-ups every 10 ms at 21 ms frames: the third is past one whole frame
  // since the last rendered one.
  for (int i = 0; i < 3; ++i) {
    g_now += 10 * 1000000ull;
    SndStandInSinkRenderFrames(0);
  }
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(lower->framesRendered - before, 1u);
}

}  // namespace
