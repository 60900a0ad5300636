// Level meter on the core engine: what its frame callback publishes to the
// game parameter, the decay after the input ends, several meters on one
// parameter, the ceiling, the hold history, and the registry's life.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/plugins/dynamics/SndLevelMeter.h"
#include "tests/sound/core/SndTestEngine.h"

namespace {

using namespace dyntest;

constexpr uint32_t kMeterParam = 4242;
constexpr double kBufferSeconds = 1024.0 / 48000.0;

// The engine running with a lower-engine pool, where the registry lives.
class LevelMeter : public sndtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pool_ = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 16);
    ASSERT_NE(pool_, SND_INVALID_POOL_ID);
    SND::SetLowerEnginePoolId(pool_);
  }
  void TearDown() override {
    // Terminated meters are freed by the next frame, through their allocator.
    for (auto& m : meters_) Stop(*m);
    Frames(1);
    meters_.clear();
    EXPECT_EQ(alloc_.Leaks(), 0);
    EngineTest::TearDown();
    SND::SetLowerEnginePoolId(SND_INVALID_POOL_ID);
    SND::MemoryMgr::DeletePool(pool_);
  }

  // A meter started on the engine thread's lock, as the lower engine would.
  Harness& Meter(sndcontent::LevelMeterBlock block) {
    meters_.push_back(std::make_unique<Harness>(SND_PLUGIN_ID_LEVEL_METER, SND_CHANNEL_CONFIG_STEREO, &alloc_));
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(meters_.back()->Start(sndcontent::pluginBlock(block)), SND_Success);
    return *meters_.back();
  }
  static sndcontent::LevelMeterBlock On(uint32_t param) {
    sndcontent::LevelMeterBlock b;
    b.gameParameter = param;
    return b;
  }
  // One buffer of a sine (amplitude 0: silence) with the input's state.
  static void Feed(Harness& m, double amplitude, SNDRESULT state = SND_DataReady, Signal* out = nullptr) {
    CSndScopedLock hold(SndGlobalLock());
    // 750 Hz: whole periods in a buffer.
    const std::vector<float> x = amplitude > 0 ? sndsignal::Sine(750, amplitude, kFrame) : std::vector<float>();
    m.Execute(Both(x), 0, state, out);
  }
  static void Stop(Harness& m) {
    CSndScopedLock hold(SndGlobalLock());
    m.Stop(false);
  }
  static float Published(uint32_t param = kMeterParam) {
    CSndScopedLock hold(SndGlobalLock());
    return g_snd.rtpc->GetValue(param, SndRTPCKey{});
  }

  SndPoolId pool_ = SND_INVALID_POOL_ID;
  // One allocator for every meter, as in the engine: the registry frees
  // them all through the first one's.
  plugintest::TestAlloc alloc_;
  std::vector<std::unique_ptr<Harness>> meters_;
};

TEST_F(LevelMeter, PublishesThePeakInDecibelsInTheFrameAndLeavesTheSignalAlone) {
  Harness& m = Meter(On(kMeterParam));
  Signal out;
  Feed(m, 0.5, SND_DataReady, &out);
  Frames(1);
  EXPECT_NEAR(Published(), -6.0206, 1e-3);
  EXPECT_EQ(out[0], sndsignal::Sine(750, 0.5, kFrame));
}

TEST_F(LevelMeter, ThePeakIsTheLargerOfTheLowestSampleAndTheHighest) {
  Harness& up = Meter(On(kMeterParam));
  Harness& down = Meter(On(kMeterParam + 1));
  std::vector<float> positive = sndsignal::Sine(750, 0.25, kFrame);
  for (float& v : positive) v += 0.25f;  // 0 to 0.5
  std::vector<float> negative = positive;
  for (float& v : negative) v = -v;
  {
    CSndScopedLock hold(SndGlobalLock());
    up.Execute(Both(positive), 0, SND_DataReady, nullptr);
    down.Execute(Both(negative), 0, SND_DataReady, nullptr);
  }
  Frames(1);
  EXPECT_NEAR(Published(), -6.0206, 1e-3);
  EXPECT_NEAR(Published(kMeterParam + 1), -6.0206, 1e-3);
}

TEST_F(LevelMeter, RmsModeMeasuresTheLoudestChannelsMeanSquare) {
  sndcontent::LevelMeterBlock b = On(kMeterParam);
  b.mode = 1;
  Harness& m = Meter(b);
  Feed(m, 0.5);
  Frames(1);
  EXPECT_NEAR(Published(), -9.031, 2e-3);  // 0.5 / sqrt(2)
}

TEST_F(LevelMeter, AfterTheInputEndsTheLevelFallsToTheFloorAndThenTheVoiceEnds) {
  Harness& m = Meter(On(kMeterParam));
  Feed(m, 0.5);
  for (int k = 1; k <= 20; ++k) {
    Feed(m, 0.0, SND_NoMoreData);
    Frames(1);
    const double want = std::max(-48.0, -6.0206 - 10 * kBufferSeconds / 0.1 * k);  // 2.1333 dB a buffer
    EXPECT_NEAR(Published(), want, 1e-3) << k;
    EXPECT_EQ(m.last.b.eState, k < 20 ? SND_DataReady : SND_NoMoreData) << k;
    EXPECT_EQ(m.last.b.uValidFrames, k < 20 ? kFrame : 0u) << k;
  }
}

// A floor of minus infinity is held at the lowest level a meter publishes
// (-200 dB): the level gets there and the voice ends, as above.
TEST_F(LevelMeter, AFloorOfMinusInfinityStillLetsTheVoiceEnd) {
  sndcontent::LevelMeterBlock b = On(kMeterParam);
  b.floorDb = -INFINITY;
  Harness& m = Meter(b);
  Feed(m, 0.5);
  int k = 0;
  for (; k < 200 && m.last.b.eState != SND_NoMoreData; ++k) {
    Feed(m, 0.0, SND_NoMoreData);
    Frames(1);
  }
  EXPECT_EQ(m.last.b.eState, SND_NoMoreData) << "still sounding after " << k << " buffers";
  EXPECT_NEAR(Published(), -200.0, 1e-3);
}

TEST_F(LevelMeter, TheLouderOfTwoMetersOnOneParameterAndTheCeilingArePublished) {
  Harness& a = Meter(On(kMeterParam));
  Harness& b = Meter(On(kMeterParam));
  Harness& loud = Meter(On(kMeterParam + 1));
  Feed(a, 0.25);
  Feed(b, 0.5);
  Feed(loud, pow(10.0, 9.0 / 20));
  Frames(1);
  EXPECT_NEAR(Published(), -6.0206, 1e-3);
  EXPECT_NEAR(Published(kMeterParam + 1), 6.0, 1e-6);
  Feed(a, 0.9);
  Frames(1);
  EXPECT_NEAR(Published(), -0.915, 1e-3);
}

// The Part's meter in double precision: the level, rise and fall, the hold
// timer and its 8-slot history.
struct MeterModel {
  double attack = 0, release = 0.1, floor = -48, ceiling = 6, hold = 0;
  double timer = 0, peak = -48, out = -48, history[8] = {-48, -48, -48, -48, -48, -48, -48, -48};

  void Step(double amplitude) {
    const double d = kBufferSeconds;
    const double lc = std::min(ceiling, std::max(floor, amplitude > 0 ? 20 * log10(amplitude) : -INFINITY));
    double e;
    if (out < lc) {
      timer = 0;
      std::fill(history, history + 8, floor);
      e = attack == 0 ? lc : std::min(lc, out + 10 * 1024 / (attack * 48000));
      peak = e;
    } else {
      timer += d;
      if (timer < hold) {
        const int k = int(floor_(timer / hold * 8 + 0.5));
        if (k >= 1) history[k - 1] = std::max(history[k - 1], lc);
        peak = std::max(peak, lc);
        e = lc;
      } else {
        int j = 8;
        e = lc;
        for (int i = 0; i < 8; ++i)
          if (history[i] > e || (history[i] == e && j != 8)) e = history[i], j = i;
        timer = (8 - j) * hold / 9;
        double shifted[8];
        for (int i = 0; i < 8; ++i) shifted[i] = i + j + 1 < 8 ? history[i + j + 1] : floor;
        std::copy(shifted, shifted + 8, history);
        peak = e;
      }
      if (release != 0) e = std::max(e, out - 10 * d / release);
    }
    out = e;
  }
  static double floor_(double v) { return ::floor(v); }
};

TEST_F(LevelMeter, HoldKeepsPeaksForTheHoldTimeThenTheNextLoudestSlot) {
  sndcontent::LevelMeterBlock b = On(kMeterParam);
  b.hold = 0.9f;
  b.release = 0.5f;
  Harness& m = Meter(b);
  MeterModel model;
  model.hold = 0.9;
  model.release = 0.5;
  // A burst, quieter steps inside the hold time (the loudest of them in the
  // second slot alone), then silence long enough for the history to run out.
  std::vector<double> levels;
  for (int k = 0; k < 4; ++k) levels.push_back(0.8);
  for (int k = 0; k < 12; ++k) levels.push_back(0.1);
  levels.push_back(0.4);
  for (int k = 0; k < 5; ++k) levels.push_back(0.3);
  for (int k = 0; k < 10; ++k) levels.push_back(0.05);
  for (int k = 0; k < 120; ++k) levels.push_back(0.0);
  for (size_t k = 0; k < levels.size(); ++k) {
    Feed(m, levels[k]);
    Frames(1);
    model.Step(levels[k]);
    ASSERT_NEAR(Published(), model.out, 2e-3) << "buffer " << k;
  }
  EXPECT_NEAR(Published(), -48.0, 1e-6);
}

TEST_F(LevelMeter, TheLastMeterTakesTheFrameCallbackWithIt) {
  Harness& a = Meter(On(kMeterParam));
  Harness& b = Meter(On(kMeterParam));
  Feed(a, 0.5);
  Feed(b, 0.5);
  Frames(1);
  EXPECT_NE(SndLevelMeterSlot(), nullptr);
  EXPECT_EQ(g_snd.callbackCount, 1u);
  Stop(a);
  Frames(1);
  EXPECT_NEAR(Published(), -6.0206, 1e-3);  // b still meters
  ASSERT_EQ(b.SetParam(4, -60.0f), SND_Success);
  Feed(b, 0.5);
  Stop(b);
  Frames(1);
  EXPECT_NEAR(Published(), -60.0, 1e-6);  // its floor as last read, once, on its way out
  EXPECT_EQ(alloc_.Leaks(), 0);
  EXPECT_EQ(SndLevelMeterSlot(), nullptr);
  EXPECT_EQ(g_snd.callbackCount, 0u);
}

TEST_F(LevelMeter, ARegistryThatCannotBeMadeFailsInitAndRegistersNothing) {
  sndtest::FailingAllocator fail;
  fail.Arm(1);
  Harness h(SND_PLUGIN_ID_LEVEL_METER);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(h.Start(), SND_Fail);
    h.Stop();
  }
  sndtest::FailingAllocator::Disarm();
  EXPECT_EQ(SndLevelMeterSlot(), nullptr);
  EXPECT_EQ(g_snd.callbackCount, 0u);
}

TEST_F(LevelMeter, MetersStillAliveWhenTheEngineEndsFreeThemselves) {
  Harness& m = Meter(On(kMeterParam));
  Feed(m, 0.5);
  SND::SoundEngine::Term();
  EXPECT_EQ(SndLevelMeterSlot(), nullptr);
  m.Stop();  // every block back
}

TEST_F(LevelMeter, ParameterIdsAndBlock) {
  Harness& m = Meter(On(kMeterParam));
  CSndLevelMeterParams& p = m.ParamsAs<CSndLevelMeterParams>();
  const uint32_t param = 77, mode = 3;
  EXPECT_EQ(p.SetParam(CSndLevelMeterParams::kGameParameterID, &param, 4), SND_Success);
  EXPECT_EQ(p.SetParam(2, &mode, 4), SND_Success);
  EXPECT_EQ(m.SetParam(3, 1.0f), SND_InvalidParameter);
  EXPECT_EQ(m.SetParam(4, -60.0f), SND_Success);
  EXPECT_EQ(p.gameParameter, 77u);
  EXPECT_EQ(p.mode, 3u);
  EXPECT_EQ(p.floor, -60.0f);
  EXPECT_EQ(p.ceiling, 6.0f);
}

}  // namespace
