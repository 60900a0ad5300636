// The limiter's parameters (replacement of values out of range, the dirty
// flag, the bank block, the release characters), its life with Mallocs
// failing, and its time skip.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "LimiterTestSupport.h"
#include "tools/sndcontent/SndPartnerBlocks.h"

namespace {

using namespace limtest;

// Covers how settings enter the limiter and how the effect behaves outside plain processing.
// Values arrive through SetParam or through the bank block, land in the parameter object with its
// dirty flag, and become coefficients in the lane's state once a buffer is run, which also clears
// the flag. The lifecycle tests then fail each Malloc in turn, skip time, reset the effect and
// hand it a buffer of a foreign layout.
TEST(LimiterParams, OutOfRangeValuesAreReplacedNotClamped) {
  struct Case {
    uint16_t id;
    float value;
    // These are the values expected afterwards. A ceiling of -40 gives the default 0 and not the
    // limit -36, a release of 6000 gives 10 and not 5000, while the limits themselves are kept.
    // Mode 3.9 truncates to 3.
    float ceiling, threshold, knee, release;
    uint32_t mode;
  } cases[] = {
      {0, -40.0f, 0, 0, 0, 10, 0},  {0, 1.0f, 0, 0, 0, 10, 0},     {0, NAN, 0, 0, 0, 10, 0},
      {0, -36.0f, -36, 0, 0, 10, 0}, {1, -37.0f, 0, 0, 0, 10, 0},  {1, -20.0f, 0, -20, 0, 10, 0},
      {2, 101.0f, 0, 0, 0, 10, 0},  {2, 100.0f, 0, 0, 100, 10, 0}, {3, 0.5f, 0, 0, 0, 10, 0},
      {3, 6000.0f, 0, 0, 0, 10, 0}, {3, 5000.0f, 0, 0, 0, 5000, 0}, {4, 6.0f, 0, 0, 0, 10, 0},
      {4, 3.9f, 0, 0, 0, 10, 3},    {4, -2.0f, 0, 0, 0, 10, 0},    {4, NAN, 0, 0, 0, 10, 0},
  };
  for (const Case& c : cases) {
    // Through SetParam, and through the bank block.
    Harness h;
    ASSERT_EQ(h.Start(), SND_Success);
    h.Values().threshold = 0;
    EXPECT_EQ(h.SetParam(c.id, c.value), SND_Success);
    sndcontent::MultichannelLimiterBlock b;
    // Ids 0 to 3 index the block's consecutive floats from ceilingDb on. The block's mode is an
    // integer and cannot hold 3.9 or NaN, so those cases store the expected mode; only 6 goes in
    // out of range.
    if (c.id < 4)
      (&b.ceilingDb)[c.id] = c.value;
    else
      b.releaseMode = c.value == 6.0f ? 6 : c.mode;
    Harness fromBlock;
    ASSERT_EQ(fromBlock.Start(sndcontent::pluginBlock(b)), SND_Success);
    for (Harness* x : {&h, &fromBlock}) {
      const CSndMultichannelLimiterParams& v = x->Values();
      EXPECT_TRUE(v.ceiling == c.ceiling && v.threshold == c.threshold && v.knee == c.knee &&
                  v.release == c.release && v.releaseMode == c.mode && v.dirty == 1)
          << c.id << " " << c.value;
    }
  }
}

TEST(LimiterParams, UnknownIdsMarkDirtyAndNullValuesChangeNothing) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  // Processing a buffer clears the dirty flag, which gives the checks below a known start.
  h.Run({std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f)});
  EXPECT_EQ(h.Values().dirty, 0);
  EXPECT_EQ(h.Params()->SetParam(0, nullptr, 4), SND_InvalidParameter);
  EXPECT_EQ(h.Values().dirty, 0);
  // An unknown id is refused but still raises the flag, unlike the null value above.
  EXPECT_EQ(h.SetParam(7, -3.0f), SND_InvalidParameter);
  EXPECT_EQ(h.Values().dirty, 1);
  EXPECT_EQ(h.Values().ceiling, 0.0f);
}

TEST(LimiterParams, BlockAndCloneCarryEveryValue) {
  sndcontent::MultichannelLimiterBlock b{-6.0f, -3.0f, 25.0f, 300.0f, 4};
  const std::vector<uint8_t> bytes = sndcontent::pluginBlock(b);
  // Four floats and a four-byte mode.
  ASSERT_EQ(bytes.size(), 20u);
  Harness h;
  ASSERT_EQ(h.Start(bytes), SND_Success);
  // Cleared so that the clone shows whether it copies the flag or raises it.
  h.Values().dirty = 0;
  SND::ISndPluginParams* copy = h.Params()->Clone(&h.alloc);
  ASSERT_NE(copy, nullptr);
  const auto& v = *static_cast<CSndMultichannelLimiterParams*>(copy);
  EXPECT_TRUE(v.ceiling == -6 && v.threshold == -3 && v.knee == 25 && v.release == 300 && v.releaseMode == 4 &&
              v.dirty == 0);
  // The copy came from the harness's allocator and has to be returned to the same one.
  copy->Term(&h.alloc);
}

// Each release character: the fast release stops at T1, the slow follower
// attacks over T2 and releases over T0 plus what the release exceeds T1 by.
TEST(LimiterParams, ReleaseModesSelectTheirTimes) {
  const double T0[6] = {800, 600, 400, 200, 100, 50}, T1[6] = {3, 4, 5, 6, 10, 15}, T2[6] = {50, 40, 30, 20, 10, 5};
  for (int m = 0; m < 6; ++m)
    for (float release : {2.0f, 12.0f}) {
      Harness h;
      ASSERT_EQ(h.Start(), SND_Success);
      h.SetParam(4, float(m));
      h.SetParam(3, release);
      h.Run({std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f)});
      const auto& s = h.Effect().Process()->Stereo()->State();
      EXPECT_EQ(s.fastRelease, float(Coef(48000, std::min<double>(release, T1[m])))) << m;
      EXPECT_EQ(s.slowAttack, float(Coef(48000, T2[m]))) << m;
      EXPECT_EQ(s.slowRelease, float(Coef(48000, T0[m] + std::max(release - T1[m], 0.0)))) << m;
      // The ramp depends on the rate alone, so it stays at 40 frames for every mode and release.
      EXPECT_EQ(s.rampCoef, float(1.0 / 40)) << m;
    }
}

TEST(LimiterLifecycle, EachFailedMallocAnswers52AndLeavesNothing) {
  for (SndChannelConfig config : {kMono, kStereo, kSurround}) {
    const std::vector<SNDRESULT> results =
        plugintest::StartWithEachMallocFailing(SndCreateMultichannelLimiterEffect, SndCreateMultichannelLimiterParams,
                                               {}, plugintest::Format{48000, config, 1024});
    // Parameters, effect, process, lane holder, state block, lane.
    ASSERT_EQ(results.size(), 6u);
    for (SNDRESULT r : results) EXPECT_EQ(r, SND_InsufficientMemory);
  }
  const std::vector<SNDRESULT> wide =
      plugintest::StartWithEachMallocFailing(SndCreateMultichannelLimiterEffect, SndCreateMultichannelLimiterParams,
                                             {}, plugintest::Format{48000, SndStandardChannelConfig(0x63F), 1024});
  // This layout has four Mallocs to fail instead of six. 52 is the value of
  // SND_InsufficientMemory.
  EXPECT_EQ(wide, (std::vector<SNDRESULT>{52, 52, 52, 52}));
}

TEST(LimiterLifecycle, ResetAndTimeSkipKeepTheLines) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT);
  EXPECT_EQ(h.info.bInPlace, 1);
  const std::vector<float> x = sndsignal::Sine(1000, 0.1, 1024);
  Signal out;
  h.Execute({x, x}, 0, SND_DataReady, &out);
  EXPECT_EQ(h.Skip(1024), SND_DataReady);
  EXPECT_EQ(h.Instance()->Reset(), SND_Success);
  out.clear();
  // Silence pushes out what the lines hold. Had the skip or the reset cleared or advanced them,
  // the first 55 frames would not be input frames 969 to 1023.
  h.Execute({std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f)}, 0, SND_DataReady, &out);
  // The last 55 input samples are still in the lines.
  for (int i = 0; i < 55; ++i) ASSERT_NEAR(out[0][size_t(i)], x[size_t(969 + i)] * pow(10.0, -0.01 / 20), 1e-6);
}

// A buffer of another layout than the one of Init is left alone.
TEST(LimiterLifecycle, ABufferOfAnotherLayoutPassesUntouched) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  plugintest::TestBuffer b(kMono, 256);
  for (int i = 0; i < 256; ++i) b.b.Channel(0)[i] = 0.25f;
  b.b.uValidFrames = 256;
  // Called on the instance directly, with a mono buffer built by hand for an effect that was
  // started in stereo.
  static_cast<SND::ISndPluginInPlaceEffect*>(h.Instance())->Execute(&b.b);
  // Exact equality also rules out the look-ahead delay and the 0.01 dB of the ceiling.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b.b.Channel(0)[i], 0.25f);
}

}  // namespace
