// Gain modulation and the modulated delay against models of their loops.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "TimeTestSupport.h"
#include "sound/plugins/time/SndModulationEffects.h"

namespace modulation_test {

namespace {

using namespace timetest;

// With a constant input of 1 every output sample equals the gain applied to it, so the tests below
// read the modulation curve straight from the output.
std::vector<float> Ones(uint32_t n) { return std::vector<float>(n, 1.0f); }

TEST(GainModulation, DefaultsFollowARaisedSineOnceASecond) {
  Harness h(SND_PLUGIN_ID_GAIN_MODULATION);
  ASSERT_EQ(h.Start(), SND_Success);
  const uint32_t n = 48000;
  Signal out = h.Run(Copies(Ones(n)));
  for (uint32_t k = 0; k < n; k += 7) {
    // The oscillator has already moved one step when the first sample comes out, hence k + 1. The
    // gain starts near 0.5, reaches 1 at k = 11999 and 0 at k = 35999.
    const double want = (1.0 + sin(sndsignal::kTwoPi * (k + 1) / 48000.0)) / 2.0;
    ASSERT_NEAR(out[0][k], want, 1e-4) << k;
    ASSERT_NEAR(out[1][k], want, 1e-4) << k;
  }
}

TEST(GainModulation, ASquareOfAQuarterPassesTheFirstQuarterOfEachCycle) {
  Harness h(SND_PLUGIN_ID_GAIN_MODULATION);
  ASSERT_EQ(h.Start(BlockWriter()
                        .f32(100)  // depth
                        .f32(10)   // Hz
                        .u32(DSP::LFO_SQUARE)
                        .f32(0)    // smoothing
                        .f32(25)   // pulse width
                        .f32(0).u32(0).f32(0).f32(0).u8(1).u8(1)
                        .bytes()),
            SND_Success);
  Signal out = h.Run(Copies(Ones(14400)));  // three cycles
  for (uint32_t k = 0; k < 14400; ++k) {
    // At 48 kHz a 10 Hz cycle is 4800 frames and a pulse width of 25 % keeps the first 1200 of
    // them. Frame k = 1198 is position 1199 and must be exactly 1; k = 1201 is position 1202 and
    // must be exactly 0.
    const uint32_t inCycle = (k + 1) % 4800;
    if (inCycle <= 1 || (inCycle >= 1200 && inCycle <= 1201)) continue;  // the samples on the edges
    ASSERT_EQ(out[0][k], inCycle < 1200 ? 1.0f : 0.0f) << k;
  }
}

TEST(GainModulation, OutputGainGlidesToItsNewValueAtTheLastSample) {
  Harness h(SND_PLUGIN_ID_GAIN_MODULATION);
  ASSERT_EQ(h.Start(), SND_Success);
  ASSERT_EQ(h.SetParam(1, 0.0f), SND_Success);  // depth 0: the output gain alone
  Signal out;
  h.Execute(Copies(Ones(kFrame)), 0, SND_DataReady, &out);
  EXPECT_FLOAT_EQ(out[0][kFrame - 1], 1.0f);
  ASSERT_EQ(h.SetParam(9, -20.0f), SND_Success);
  out.clear();
  h.Execute(Copies(Ones(kFrame)), 0, SND_DataReady, &out);
  // -20 dB is a factor of 0.1, so the glide covers 0.9 in kFrame equal steps. The first sample is
  // already one step down, which is why the last one lands on 0.1 and not one step short of it.
  EXPECT_NEAR(out[0][0], 1.0 - 0.9 / kFrame, 1e-6);
  EXPECT_NEAR(out[0][kFrame - 1], 0.1, 1e-6);
  EXPECT_EQ(h.SetParam(12, 3.0f), SND_Success);  // outside the table: ignored
  EXPECT_EQ(h.Params()->SetParam(1, nullptr, 4), SND_InvalidParameter);
}

TEST(GainModulation, LeavesTheCentreAloneWhenItsFlagIsOff) {
  Harness h(SND_PLUGIN_ID_GAIN_MODULATION, kLRC);
  ASSERT_EQ(h.Start(), SND_Success);
  ASSERT_EQ(h.SetByte(10, 0), SND_Success);
  const std::vector<float> x = sndsignal::Noise(4096, 3);
  Signal out = h.Run(Copies(x, 3));
  EXPECT_EQ(out[2], x);
  // The sides must differ clearly from the input; otherwise an effect that did nothing at all
  // would satisfy the check on the centre.
  EXPECT_GT(MaxDiff(out[0], x), 0.1);
  EXPECT_EQ(out[0], out[1]);
}

// --- modulated delay -----------------------------------------------------------

// 59 bytes: delay (ms), blend, feed-forward, feedback, depth (%), the
// oscillator, output gain, wet/dry, modulation, centre, LFE.
std::vector<uint8_t> ModulatedDelayBlock(float ms, float blend, float ff, float fb, float depth, uint8_t mod,
                                         float wet = 100.0f, float hz = 1.0f) {
  // The order and width of these values are the layout itself: fourteen 4-byte values, then three
  // single bytes, 14 * 4 + 3 = 59. A value added or moved here shifts everything after it.
  return BlockWriter()
      .f32(ms).f32(blend).f32(ff).f32(fb).f32(depth)
      .f32(hz).u32(0).f32(0).f32(50).f32(0).u32(0).f32(0)
      .f32(0).f32(wet).u8(mod).u8(0).u8(0)
      .bytes();
}

const CSndModulatedDelayEffect& Effect(Harness& h) { return h.PluginAs<CSndModulatedDelayEffect>(); }

// At 48 kHz, 3 ms is 144 frames and 3.1 ms is 148.8, cut to 148. 0.1 ms is only 4.8 frames, yet
// the line still gets a delay of 8. The expected lengths are twice the delay plus 1024, for
// example 2 * 144 + 1024 = 1312.
TEST(ModulatedDelay, SizesItsLinesFromTheDelayTime) {
  struct Case {
    float ms;
    uint32_t delay, length, tail;
  } cases[] = {{3.0f, 144, 1312, 144}, {0.1f, 8, 1040, 4}, {3.1f, 148, 1320, 148}};
  for (const Case& c : cases) {
    Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
    ASSERT_EQ(h.Start(ModulatedDelayBlock(c.ms, 1, 0, 0, 0, 0)), SND_Success);
    EXPECT_EQ(Effect(h).Lines()[0].delay, c.delay) << c.ms;
    EXPECT_EQ(Effect(h).Lines()[0].length, c.length) << c.ms;
    h.Run(Copies(Ones(kFrame)));
    EXPECT_EQ(h.tailBuffers, 1u) << c.ms;  // one buffer holds the tail
  }
}

TEST(ModulatedDelay, BlendAlonePassesTheInputAndFeedForwardAloneDelaysIt) {
  const std::vector<float> x = sndsignal::Noise(3000, 5);
  {
    Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
    ASSERT_EQ(h.Start(ModulatedDelayBlock(3, 1, 0, 0, 0, 0)), SND_Success);
    Signal out = h.Run(Copies(x));
    // Run returns whole buffers with the tail included, so the output is cut back to the 3000
    // input frames before the exact comparison.
    out[0].resize(x.size());
    EXPECT_EQ(out[0], x);
  }
  Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
  ASSERT_EQ(h.Start(ModulatedDelayBlock(3, 0, 1, 0, 0, 0)), SND_Success);
  Signal out = h.Run(Copies(x));
  // 3000 + 144 = 3144 frames do not fit in three buffers of 1024, so a fourth comes out.
  ASSERT_EQ(out[1].size(), 4096u);  // 144 frames of tail after 3000
  for (uint32_t k = 0; k < 144; ++k) ASSERT_EQ(out[1][k], 0.0f);
  for (uint32_t k = 144; k < x.size(); ++k) ASSERT_EQ(out[1][k], x[k - 144]) << k;
}

TEST(ModulatedDelay, NewCoefficientsWhilePlayingGlideInOverTheNextBuffer) {
  Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
  ASSERT_EQ(h.Start(ModulatedDelayBlock(3, 1, 0, 0, 0, 0)), SND_Success);
  const std::vector<float> x(kFrame, 1.0f);
  h.Execute(Copies(x), 0, SND_DataReady, nullptr);
  // Ids do not follow the order of the block: the blend is its second value but has id 5. One
  // buffer has been played before this, so the change falls during playback.
  ASSERT_EQ(h.SetParam(5, 0.0f), SND_Success);  // blend 1 -> 0
  Signal out;
  h.Execute(Copies(x), 0, SND_DataReady, &out);
  EXPECT_NEAR(out[0][0], 1.0 - 1.0 / kFrame, 1e-6);
  EXPECT_NEAR(out[0][kFrame - 1], 0.0, 1e-6);
  out.clear();
  h.Execute(Copies(x), 0, SND_DataReady, &out);
  // The glide must end exactly on its target; a rounding residue in the coefficient would leave a
  // faint signal here.
  EXPECT_EQ(sndsignal::Peak(out[0]), 0.0);
}

// The comb with feedback and a half dry mix against a double model.
TEST(ModulatedDelay, CombWithFeedbackAndDryMixMatchesTheModel) {
  Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
  ASSERT_EQ(h.Start(ModulatedDelayBlock(1, 0.5f, 0.7f, -0.4f, 0, 0, 50)), SND_Success);
  const std::vector<float> x = sndsignal::Noise(4096, 9);
  Signal out = h.Run(Copies(x));
  const uint32_t D = 48;
  std::vector<double> line(x.size() + D, 0.0);
  for (uint32_t k = 0; k < x.size(); ++k) {
    const double d = k >= D ? line[k - D] : 0.0;
    const double v = x[k] + -0.4 * d;
    // The line stores the input plus feedback, before blend and feed-forward are applied. For a
    // lone impulse of 1, frame 0 has v = 1, y = 0.5 and an output of 0.75; frame 48 has d = 1, v =
    // -0.4, y = 0.7 - 0.2 = 0.5 and an output of 0.25.
    line[k] = v;
    const double y = 0.7 * d + 0.5 * v;
    ASSERT_NEAR(out[0][k], 0.5 * y + 0.5 * x[k], 1e-5) << k;
  }
}

TEST(ModulatedDelay, DepthSweepsTheReadPositionAroundTheNominalDelay) {
  Harness h(SND_PLUGIN_ID_MODULATED_DELAY);
  // 10 Hz: a few periods in a short signal; an impulse train shows the delay.
  ASSERT_EQ(h.Start(ModulatedDelayBlock(3, 0, 1, 0, 50, 1, 100, 10)), SND_Success);
  // The range is the full width of the sweep: 50 % of 144 frames is 72, so the read position moves
  // 36 frames to either side, from 108 to 180.
  EXPECT_EQ(Effect(h).Lines()[0].range, 72u);
  ASSERT_NE(Effect(h).Oscillators(), nullptr);
  const uint32_t n = 48000;
  std::vector<float> x(n, 0.0f);
  // The spacing of 500 frames exceeds the longest delay of 180, so each echo arrives before the
  // next impulse and the 400-frame window below holds just one.
  for (uint32_t k = 0; k < n; k += 500) x[k] = 1.0f;
  Signal out = h.Run(Copies(x));
  double lo = 1e9, hi = -1e9;
  for (uint32_t k = 0; k + 500 < n; k += 500) {
    // The centre of gravity of the interpolated impulse.
    double sum = 0, weighted = 0;
    for (uint32_t j = k; j < k + 400; ++j) {
      sum += out[0][j];
      weighted += double(out[0][j]) * (j - k);
    }
    ASSERT_NEAR(sum, 1.0, 0.1);  // a moving read position stretches the impulse
    lo = std::min(lo, weighted / sum);
    hi = std::max(hi, weighted / sum);
  }
  EXPECT_GE(lo, 144 - 36 - 1);
  EXPECT_LE(hi, 144 + 36 + 1);
  // The two checks above would also pass with a fixed delay of 144; these two prove that the sweep
  // comes close to both ends.
  EXPECT_LT(lo, 144 - 30);
  EXPECT_GT(hi, 144 + 30);
}

TEST(ModulatedDelay, WithoutModulationServesAnyChannelCount) {
  Harness h(SND_PLUGIN_ID_MODULATED_DELAY, k51);
  ASSERT_EQ(h.Start(ModulatedDelayBlock(3, 0, 1, 0, 50, 0)), SND_Success);
  EXPECT_EQ(Effect(h).Oscillators(), nullptr);
  const std::vector<float> x = sndsignal::Noise(2048, 1);
  Signal out = h.Run(Copies(x, 6));
  // The block asks for a depth of 50 %, but with the modulation flag off the delay stays fixed, so
  // frame 1000 carries x[856].
  for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(out[c][1000], x[c == 2 ? 1000 : 1000 - 144]) << c;  // centre skipped
  // Switching the modulation on builds the oscillators for the buffer.
  ASSERT_EQ(h.SetByte(14, 1), SND_Success);
  h.Execute(Copies(x, 6), 0, SND_DataReady, nullptr);
  ASSERT_NE(Effect(h).Oscillators(), nullptr);
  // One oscillator per channel is expected, the centre included, although its own flag is off.
  EXPECT_EQ(Effect(h).Oscillators()->Count(), 6u);
}

}  // namespace

}  // namespace modulation_test
