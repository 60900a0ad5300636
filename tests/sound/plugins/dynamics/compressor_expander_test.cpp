// Compressor and expander: settled gains of sines, the expander's silence,
// linked and per-channel detection, and when a new time takes effect.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dynamics/SndCompressorExpander.h"

namespace compressor_expander_test {

namespace {

using namespace dyntest;

// The Part's per-sample loop for one channel in double precision, with the
// fast logarithm and power where the loop uses them.
std::vector<float> Model(const std::vector<float>& x, bool compressor, double threshold, double ratio, double attack,
                         double release) {
  // Each coefficient is the share of the old value kept per sample. The mean square has a time
  // constant of 1 / 43.066 s, about 23 ms. For attack and release the distance to the target falls
  // to exp(-2.2), about 11 %, after the given time: 0.01 s is 480 samples and a coefficient of
  // about 0.99543.
  const double cms = exp(-43.066322 / kRate), ca = exp(-2.2 / (attack * kRate)), cr = exp(-2.2 / (release * kRate));
  double g = 0.0, ms = 0.0;
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // The tiny addend keeps the logarithm finite in silence, where the level settles at -250 dB.
    const double p = double(x[i]) * x[i] + 1e-25;
    ms = p + (ms - p) * cms;
    // The factor is 10 / ln(10), which turns the natural logarithm of a power into decibels.
    const double level = 4.342945 * DSP::FastLn(float(ms));
    // The target is the distance in dB past the threshold, above it for the compressor and below
    // it for the expander, and 0 on the other side.
    const double t = std::max(compressor ? level - threshold : threshold - level, 0.0);
    // Attack means a rising target for the compressor but a falling one for the expander, whose
    // gain opens as the signal comes back towards the threshold.
    const bool attacking = compressor ? t - g >= 0 : t - g < 0;
    g = t + (g - t) * (attacking ? ca : cr);
    // At ratio 4 a compressor 12 dB over takes off 9 dB, and an expander 10 dB under takes off 30
    // dB.
    const double db = compressor ? (1.0 / ratio - 1.0) * g : -(ratio - 1.0) * g;
    // Below a decimal exponent of -37, which is -740 dB, the gain is set to 0 without calling the
    // fast power.
    const double gain = db * 0.05 < -37.0 ? 0.0 : DSP::FastPow10(float(db), DSP::kPow10Db);
    y[i] = float(x[i] * gain);
  }
  return y;
}

// A full-scale sine has a mean square of -3.01 dB, 8.99 dB over the -12 dB threshold; three
// quarters of that is the 6.742 dB taken off. Amplitude 0.5 is 2.97 dB over and loses 2.227.
// Amplitude 0.1 stays below, and its -0.008 dB is the fast power's error at exponent 0.
TEST(Compressor, SinesSettleAtTheirGainsAndFollowTheModel) {
  const struct {
    double amplitude;
    double settledDb;
  } cases[] = {{1.0, -6.742}, {0.5, -2.227}, {0.1, -0.008}};
  for (const auto& c : cases) {
    Harness h(SND_PLUGIN_ID_COMPRESSOR);
    ASSERT_EQ(h.Start(), SND_Success);
    const std::vector<float> x = sndsignal::Sine(1000, c.amplitude, 48 * kFrame);
    const Signal out = h.Run(Both(x));
    // The last 4800 samples are 100 whole periods, so the RMS has no partial cycle in it, and
    // nearly a second has passed for the detector to settle.
    EXPECT_NEAR(GainDb(x, out[0], x.size() - 4800, x.size()), c.settledDb, 0.05) << c.amplitude;
    const std::vector<float> model = Model(x, true, -12, 4, 0.01, 0.1);
    // The sine repeats every 48 samples. A stride of 97 moves one sample further along the wave
    // each time and so visits all of its positions.
    for (size_t i = 0; i < x.size(); i += 97) ASSERT_NEAR(out[1][i], model[i], 1e-5) << c.amplitude << " at " << i;
  }
}

TEST(Expander, AQuietSineSettlesAtItsGainAndFollowsTheModel) {
  Harness h(SND_PLUGIN_ID_EXPANDER);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x = sndsignal::Sine(1000, 0.01, 48 * kFrame);
  const Signal out = h.Run(Both(x));
  // The level is -43.01 dB, 13.01 dB under the -30 dB threshold, and ratio 4 takes off three times
  // that.
  EXPECT_NEAR(GainDb(x, out[0], x.size() - 4800, x.size()), -39.03, 0.05);
  const std::vector<float> model = Model(x, false, -30, 4, 0.1, 0.01);
  for (size_t i = 0; i < x.size(); i += 97) ASSERT_NEAR(out[0][i], model[i], 1e-7) << i;
}

// After silence the detector's target is 220 dB: the gain's decimal
// exponent is -33 at ratio 4 (a factor near 1e-33) and -44 at ratio 5,
// below the fast power's range, so exactly 0.
TEST(Expander, AfterSilenceRatioFiveGivesExactlyZero) {
  for (const float ratio : {4.0f, 5.0f}) {
    Harness h(SND_PLUGIN_ID_EXPANDER);
    sndcontent::DynamicsBlock block = sndcontent::expanderDefaults();
    block.ratio = ratio;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    const std::vector<float> silence(20 * kFrame, 0.0f), loud = sndsignal::Sine(1000, 0.5, kFrame, kRate, 0.3);
    for (size_t from = 0; from < silence.size(); from += kFrame) h.Execute(Both(silence), from, SND_DataReady, nullptr);
    Signal out;
    h.Execute(Both(loud), 0, SND_DataReady, &out);
    // The first loud sample still gets the gain left by the silence, as the 0.1 s attack has
    // hardly moved the detector. That sample itself is not zero, otherwise the ratio 4 branch
    // could not tell a tiny gain from none.
    if (ratio == 5.0f) {
      EXPECT_EQ(out[0][0], 0.0f);
    } else {
      EXPECT_NE(out[0][0], 0.0f);
      EXPECT_LT(fabsf(out[0][0]), 1e-30f);
    }
  }
}

TEST(Compressor, LinkedChannelsShareTheLoudOnesGainPerChannelOnlyTheLoudOneIsLowered) {
  const std::vector<float> loud = sndsignal::Sine(1000, 1.0, 24 * kFrame), quiet = sndsignal::Sine(700, 0.01, 24 * kFrame);
  for (const uint8_t link : {1, 0}) {
    Harness h(SND_PLUGIN_ID_COMPRESSOR);
    sndcontent::DynamicsBlock block = sndcontent::compressorDefaults();
    block.link = link;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    EXPECT_EQ(h.PluginAs<CSndDynamicsEffect>().Linked(), link != 0);
    const Signal out = h.Run(Signal{loud, quiet});
    const size_t from = loud.size() - 4800, to = loud.size();
    const double loudDb = GainDb(loud, out[0], from, to), quietDb = GainDb(quiet, out[1], from, to);
    if (link) {
      // One detector on the mean power of both: about -3 dB + -3 dB below
      // full scale, 9 - 3 = 6 dB over, three quarters of it off.
      EXPECT_NEAR(loudDb, quietDb, 0.01);
      // The mean power of the two channels is (0.5 + 0.00005) / 2, about -6.02 dB, so the detector
      // sees 5.98 dB over and lowers both channels by about 4.49 dB.
      EXPECT_NEAR(loudDb, -0.75 * (10 * log10(0.25 + 0.00005 / 2) + 12) - 0.008, 0.05);
    } else {
      EXPECT_NEAR(loudDb, -6.742, 0.05);
      EXPECT_NEAR(quietDb, -0.008, 0.01);
    }
  }
}

TEST(Compressor, MonoWithLinkRunsOneDetectorPerChannel) {
  Harness h(SND_PLUGIN_ID_COMPRESSOR, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(), SND_Success);
  // A single channel has no partner to share a detector with, so linking is reported as off and
  // the gain is the same as for an unlinked full-scale sine.
  EXPECT_FALSE(h.PluginAs<CSndDynamicsEffect>().Linked());
  const std::vector<float> x = sndsignal::Sine(1000, 1.0, 24 * kFrame);
  const Signal out = h.Run(Signal{x});
  EXPECT_NEAR(GainDb(x, out[0], x.size() - 4800, x.size()), -6.742, 0.05);
}

TEST(Compressor, ANewAttackTimeChangesOnlyTheAttackCoefficientAtTheNextBuffer) {
  Harness h(SND_PLUGIN_ID_COMPRESSOR);
  ASSERT_EQ(h.Start(), SND_Success);
  const CSndDynamicsEffect& e = h.PluginAs<CSndDynamicsEffect>();
  const float attack = e.AttackCoefficient(), release = e.ReleaseCoefficient();
  EXPECT_FLOAT_EQ(attack, float(exp(-2.2 / (0.01 * kRate))));
  const std::vector<float> x = sndsignal::Sine(1000, 0.5, kFrame);
  h.Execute(Both(x), 0, SND_DataReady, nullptr);
  // The new time is only stored here. The coefficient is recomputed by the next Execute, and the
  // exact comparisons show that neither the early attack value nor the release value is touched.
  ASSERT_EQ(h.SetParam(2, 0.05f), SND_Success);
  EXPECT_EQ(e.AttackCoefficient(), attack);
  h.Execute(Both(x), 0, SND_DataReady, nullptr);
  EXPECT_FLOAT_EQ(e.AttackCoefficient(), float(exp(-2.2 / (0.05 * kRate))));
  EXPECT_EQ(e.ReleaseCoefficient(), release);
}

TEST(Compressor, OutputGainGlidesAcrossTheBufferAfterAChangeAndAnEmptyBufferKeepsIt) {
  Harness h(SND_PLUGIN_ID_COMPRESSOR);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x(kFrame, 0.01f);  // far below the threshold: gain 0.999039
  ASSERT_EQ(h.SetParam(4, -6.0f), SND_Success);
  Signal empty;
  h.Execute(Signal(), 0, SND_DataReady, &empty);  // nothing to process: the ramp waits
  Signal out;
  h.Execute(Both(x), 0, SND_DataReady, &out);
  const double target = pow(10.0, -6.0 / 20);
  // The ramp starts at the old gain of 1 on the first frame, and its last frame is 1023/1024 of
  // the way, at about 0.5017. The target itself is first reached in the buffer after.
  EXPECT_NEAR(out[0][0], 0.01 * 0.999039, 1e-7);
  EXPECT_NEAR(out[0][kFrame - 1], 0.01 * 0.999039 * (1 + (target - 1) * (kFrame - 1) / kFrame), 1e-7);
  out.clear();
  h.Execute(Both(x), 0, SND_DataReady, &out);
  EXPECT_NEAR(out[1][10], 0.01 * 0.999039 * target, 1e-7);
}

// A ratio of 0 or below counts as 1: no gain change. One that is not a
// number is the default ratio, 4.
TEST(Dynamics, RatiosOfZeroOrBelowCountAsOneAndNotANumberAsTheDefault) {
  for (const uint32_t id : {SND_PLUGIN_ID_COMPRESSOR, SND_PLUGIN_ID_EXPANDER}) {
    const sndcontent::DynamicsBlock defaults =
        id == SND_PLUGIN_ID_COMPRESSOR ? sndcontent::compressorDefaults() : sndcontent::expanderDefaults();
    for (const float ratio : {0.0f, -2.0f, NAN}) {
      Harness h(id), reference(id);
      sndcontent::DynamicsBlock block = defaults;
      block.ratio = ratio;
      ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
      ASSERT_EQ(reference.Start(sndcontent::pluginBlock(defaults)), SND_Success);
      // The first amplitude lies above the compressor's threshold and the second below the
      // expander's, so each plug-in is tried where a ratio other than 1 would change the level.
      for (const double amplitude : {1.0, 0.001}) {
        const std::vector<float> x = sndsignal::Sine(1000, amplitude, 8 * kFrame);
        // Both harnesses get the same signals in the same order, so their detectors carry equal
        // state and the outputs for NaN can be compared exactly. For the other ratios -0.00835 dB
        // is what the fast power gives for no change.
        const Signal out = h.Run(Both(x));
        if (std::isnan(ratio)) EXPECT_EQ(out, reference.Run(Both(x))) << id;
        else EXPECT_NEAR(GainDb(x, out[0], 0, x.size()), -0.00835, 1e-4) << id << " ratio " << ratio;
      }
    }
  }
}

}  // namespace

}  // namespace compressor_expander_test
