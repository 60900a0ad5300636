// The low-frequency oscillators: start phases by waveform and spread,
// smoothing corners, waveform changes without a jump, and the generated
// values against their formulas.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/plugins/dsp/DspLFO.h"
#include "tests/sound/plugins/dsp/DspTestAlloc.h"

namespace {

// At this rate 1 Hz takes 48000 samples per cycle and 100 Hz takes 480, which the sample counts
// and increments below rely on.
constexpr float kRate = 48000.0f;
constexpr double kTwoPi = 6.283185307179586;

// These two waveforms keep their phase as a share of a cycle, 0 to 1. The triangle 4 * phase - 1
// crosses zero at 0.25 and the rising saw 2 * phase - 1 at 0.5, so a start there avoids a jump
// away from rest. The unipolar form maps the same point to 0.5.
TEST(LFO, TriangleAndRisingSawStartAtTheirMiddleValue) {
  struct Case {
    uint32_t waveform;
    float phase, unipolar, bipolar;
  } cases[] = {{DSP::LFO_TRIANGLE, 0.25f, 0.5f, 0.0f}, {DSP::LFO_SAW_UP, 0.5f, 0.5f, 0.0f}};
  for (const Case& c : cases) {
    DSP::LFOParams p;
    p.waveform = c.waveform;
    // A slow rate keeps the first sample inside the 1e-4 tolerance: one step of 1/48000 cycle
    // moves the bipolar triangle by only 4/48000, about 0.00008.
    p.frequency = 1.0f;
    // Generating advances the phase, so each output form gets its own oscillator and both report
    // their first sample.
    DSP::LFO uni, bi;
    uni.Setup(kRate, p, 0.0f);
    bi.Setup(kRate, p, 0.0f);
    EXPECT_FLOAT_EQ(uni.phase, c.phase);
    float u, b;
    ASSERT_TRUE(uni.Unipolar(&u, 1, 1.0f, 0.0f, 0.5f));
    ASSERT_TRUE(bi.Bipolar(&b, 1, 1.0f, 0.0f, 0.5f));
    EXPECT_NEAR(u, c.unipolar, 1e-4) << c.waveform;
    EXPECT_NEAR(b, c.bipolar, 1e-4) << c.waveform;
  }
}

// Offsets are in degrees, and phaseOffset is added to every channel's share of the spread:
// front-rear with 45 and 10 gives 10 and 10 + 45 = 55. Left-right over six channels hands out
// nothing, the half spread 40 or the full 80. An unknown mode such as 7 ignores the spread and
// leaves the bare offset.
TEST(LFO, SpreadModesGiveEachChannelItsStartOffset) {
  struct Case {
    SndChannelConfig config;
    uint32_t mode;
    float spread, offset;
    std::vector<float> want;
  } cases[] = {
      {SndStandardChannelConfig(0x3), DSP::LFO_SPREAD_LEFT_RIGHT, 90, 0, {0, 90}},
      {SndStandardChannelConfig(0x60F), DSP::LFO_SPREAD_CIRCULAR, 120, 0, {0, 60, 30, 60, 120, 0}},
      {SndStandardChannelConfig(0x60F), DSP::LFO_SPREAD_LEFT_RIGHT, 80, 0, {0, 80, 40, 0, 80, 0}},
      {SndStandardChannelConfig(0x33), DSP::LFO_SPREAD_FRONT_REAR, 45, 10, {10, 10, 55, 55}},
      {SndStandardChannelConfig(0x3), 7, 90, 5, {5, 5}},
  };
  for (const Case& c : cases) {
    DSP::LFOParams p;
    p.spreadMode = c.mode;
    p.phaseSpread = c.spread;
    p.phaseOffset = c.offset;
    // No expected offset is negative, so a channel that is never written keeps -1 and fails the
    // comparison.
    std::vector<float> got(c.want.size(), -1.0f);
    DSP::LFOPhaseOffsets(c.config, p, got.data());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.mode << " channel " << i;
  }
}

TEST(LFO, ASpreadOfAQuarterTurnStartsTheSecondChannelAQuarterPeriodLater) {
  dsptest::HeapAlloc alloc;
  DSP::LFOSet set;
  DSP::LFOParams p;
  // The other settings stay at their defaults, and the check at sample 12000 needs the default
  // frequency to be 1 Hz, where a quarter period is 48000 / 4 samples.
  p.phaseSpread = 90.0f;
  ASSERT_EQ(set.Init(&alloc, SndStandardChannelConfig(0x3), kRate, p), SND_Success);
  ASSERT_EQ(set.Count(), 2u);
  EXPECT_FLOAT_EQ(set[0].phase, 0.0f);
  // The sine's phase is in radians, so 90 degrees reads as a quarter of two pi and not as 0.25.
  EXPECT_NEAR(set[1].phase, kTwoPi / 4, 1e-6);
  // 12000 samples later channel 0 is where channel 1 started.
  std::vector<float> a(12000), b(1);
  set[0].Bipolar(a.data(), 12000, 1.0f, 0.0f, 0.5f);
  set[1].Bipolar(b.data(), 1, 1.0f, 0.0f, 0.5f);
  EXPECT_NEAR(a[11999], sin(kTwoPi / 4), 1e-4);
  set.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(LFO, SmoothingMovesTheCornerGeometricallyFromHalfTheRateToTheFrequency) {
  DSP::LFOParams p;
  p.frequency = 1.0f;
  p.smoothing = 0.5f;
  // The corner is (rate / 2)^(1 - s) * frequency^s. With s = 0.5 and 1 Hz that is sqrt(24000 * 1)
  // = 154.919 Hz, and s = 1 leaves the frequency itself.
  EXPECT_NEAR(DSP::LFO::SmoothingCorner(kRate, p), 154.919, 0.01);
  p.smoothing = 1.0f;
  EXPECT_NEAR(DSP::LFO::SmoothingCorner(kRate, p), 1.0, 1e-9);
  // The coefficients: unit gain at DC, and the pole where the corner says.
  p.smoothing = 0.5f;
  float b, a;
  DSP::LFO::SmoothingCoefficients(kRate, p, &b, &a);
  // For the recursion y = b * x - a * y1 the gain at DC is b / (1 + a), so this equality makes it
  // 1 and a settled value passes unscaled.
  EXPECT_FLOAT_EQ(b, 1.0f + a);
  // The pole that puts half power at the corner is c - sqrt(c * c - 1), and a is its negative.
  // Here c is about 1.000206, so a comes to about -0.980.
  const double c = 2.0 - cos(kTwoPi * 154.919 / 48000.0);
  EXPECT_NEAR(a, sqrt(c * c - 1.0) - c, 1e-6);
  p.smoothing = 0.0f;
  DSP::LFO::SmoothingCoefficients(kRate, p, &b, &a);
  // Exact equality is meant: with b = 1 and a = 0 the smoother returns its input bit for bit.
  EXPECT_TRUE(b == 1.0f && a == 0.0f);
}

TEST(LFO, ChangingFromTriangleToSineKeepsThePhase) {
  DSP::LFOParams p;
  p.waveform = DSP::LFO_TRIANGLE;
  DSP::LFO lfo;
  lfo.Setup(kRate, p, 90.0f);  // 0.25 + 0.25
  EXPECT_FLOAT_EQ(lfo.phase, 0.5f);
  p.waveform = DSP::LFO_SINE;
  // Update has to convert the phase between units, as the sine counts in radians and the others in
  // cycles. Half a cycle becomes pi here and goes back to 0.5 for the falling saw; left
  // unconverted, 3.14 would lie outside the saw's 0 to 1.
  lfo.Update(kRate, p, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(lfo.phase, 3.1415927f);
  EXPECT_NEAR(lfo.increment, kTwoPi / 48000.0, 1e-9);
  p.waveform = DSP::LFO_SAW_DOWN;
  lfo.Update(kRate, p, 1.0f, 0.0f);
  EXPECT_NEAR(lfo.phase, 0.5f, 1e-6);
}

// Each waveform over two periods against its formula at the phase the
// generator reached, with the boundary sample computed in the segment it
// started in.
TEST(LFO, WaveformsFollowTheirFormulasAcrossBlocks) {
  const uint32_t period = 480;  // 100 Hz
  // The loop needs the enumerators from triangle to falling saw to be consecutive.
  for (uint32_t w = DSP::LFO_TRIANGLE; w <= DSP::LFO_SAW_DOWN; ++w) {
    DSP::LFOParams p;
    p.waveform = w;
    p.frequency = 100.0f;
    p.pulseWidth = 0.25f;
    DSP::LFO lfo;
    lfo.Setup(kRate, p, 0.0f);
    std::vector<float> q(2 * period);
    // Five blocks of 96 make one period, so the phase has to carry over from call to call, and the
    // end of a cycle meets the edge of a block.
    for (uint32_t k0 = 0; k0 < q.size(); k0 += 96) lfo.Bipolar(&q[k0], 96, 0.8f, 0.0f, 0.25f);
    double start = w == DSP::LFO_TRIANGLE ? 0.25 : w == DSP::LFO_SAW_UP ? 0.5 : 0.0;
    for (uint32_t k = 0; k < q.size(); ++k) {
      // The generator steps the phase before it writes, hence k + 1: the triangle's first sample
      // is at 0.25 + 1/480.
      const double phi = fmod(start + (k + 1) / double(period), 1.0);
      // One step is about 0.0021 of a cycle, so a margin of 0.003 leaves out the samples next to a
      // corner or jump. The one at 0.25 is the falling edge of the square at this pulse width.
      if (fabs(phi - 0.5) < 0.003 || phi < 0.003 || phi > 0.997 || fabs(phi - 0.25) < 0.003) continue;
      double v;
      switch (w) {
        case DSP::LFO_TRIANGLE: v = phi < 0.5 ? 4 * phi - 1 : 4 * (1 - phi) - 1; break;
        case DSP::LFO_SQUARE: v = phi < 0.25 ? 1 : -1; break;
        case DSP::LFO_SAW_UP: v = 2 * phi - 1; break;
        default: v = 1 - 2 * phi; break;
      }
      ASSERT_NEAR(q[k], 0.8 * v, 2e-4) << "waveform " << w << " sample " << k;
    }
  }
  DSP::LFO bad;
  DSP::LFOParams p;
  p.waveform = 5;
  bad.Setup(kRate, p, 0.0f);
  // The 7 is a marker: for an unknown waveform the generator returns false and must leave the
  // caller's buffer as it was.
  float v = 7.0f;
  EXPECT_FALSE(bad.Unipolar(&v, 1, 1.0f, 0.0f, 0.5f));
  EXPECT_EQ(v, 7.0f);
}

TEST(LFO, SizesItsOscillatorsByTheChannelsAndStaysFiniteOnWildSettings) {
  dsptest::HeapAlloc alloc;
  DSP::LFOSet set;
  DSP::LFOParams p;
  alloc.fail = true;
  EXPECT_EQ(set.Init(&alloc, SndStandardChannelConfig(0x3F), kRate, p), SND_InsufficientMemory);
  // A failed Init leaves a set of zero oscillators, and the same set can be initialised again once
  // memory is available.
  EXPECT_EQ(set.Count(), 0u);
  alloc.fail = false;
  ASSERT_EQ(set.Init(&alloc, SndStandardChannelConfig(0x3F), kRate, p), SND_Success);
  EXPECT_EQ(set.Count(), 6u);
  // Every waveform, with and without smoothing, at each wild frequency:
  // the values stay finite (within the depth but for the overshoot of a
  // step as large as half a cycle), and a valid frequency afterwards
  // swings the oscillator again.
  const float wild[] = {0.0f, -1.0f, -1e9f, 1e9f, INFINITY, -INFINITY, NAN};
  for (uint32_t waveform = DSP::LFO_SINE; waveform <= DSP::LFO_SAW_DOWN; ++waveform)
    for (float smoothing : {0.0f, 0.5f, NAN, -1.0f})
      for (float f : wild) {
        const std::string what = "waveform " + std::to_string(waveform) + " smoothing " + std::to_string(smoothing) +
                                 " frequency " + std::to_string(f);
        p.waveform = waveform;
        p.smoothing = smoothing;
        p.frequency = f;
        // The set is not rebuilt between combinations, so a phase or smoother memory spoilt by one
        // wild setting would carry into the next.
        set.Update(kRate, p);
        std::vector<float> v(1024);
        for (int block = 0; block < 4; ++block) {
          ASSERT_TRUE(set[0].Bipolar(v.data(), 1024, 1.0f, 0.0f, 0.5f)) << what;
          // The comparison is false for NaN as well as for infinity, so this one bound covers
          // both.
          for (float x : v) ASSERT_TRUE(fabsf(x) <= 3.0f) << what << ": " << x;
        }
        // A cycle at 40 Hz is 1200 samples and the block holds 1024 of them, enough for a swing
        // above 1 from whatever phase is left. Smoothing goes back to 0 so that it can't flatten
        // that swing.
        p.frequency = 40.0f;
        p.smoothing = 0.0f;
        set.Update(kRate, p);
        ASSERT_TRUE(set[0].Bipolar(v.data(), 1024, 1.0f, 0.0f, 0.5f));
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_GT(*hi - *lo, 1.0f) << what << " then 40 Hz";
      }
  set.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

}  // namespace
