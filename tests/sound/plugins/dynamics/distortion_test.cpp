// Distortion: the defaults' DC blocker, the pre-gain of the drive, the four
// curves and the rectifier against their models, the whole chain against a
// double-precision model, and bands redesigned only when they change.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/core/SndCurve.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dynamics/SndDistortion.h"

namespace {

using namespace dyntest;

// About 0.99476: an offset left in the blocker shrinks by roughly half a percent per sample.
constexpr double kR = 1.0 - 251.32742 / 48000.0;  // the DC blocker's pole

std::vector<float> DcBlocked(const std::vector<float>& x, double gain = 1.0) {
  std::vector<float> y(x.size());
  double x1 = 0, y1 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double in = x[i] * gain;
    // Only the change of the input enters, so a constant adds nothing after its first sample and
    // what is left decays by kR. The gain is applied before the difference is taken.
    y1 = kR * y1 + in - x1;
    x1 = in;
    y[i] = float(y1);
  }
  return y;
}

// The curves in double, with the fast power where the effect uses it.
double Level(double drive) { return drive * 0.01 > 37 ? 0.0 : DSP::FastPow10(float(drive), -278663.5f); }
// Runs from 1 at drive 0 through 4 * 5 - 3 = 17 at 50 to 4 * 25 - 3 = 97 at 100.
double Pregain(double drive) { return 4 * pow(25.0, drive / 100) - 3; }
double Clamp(double y) { return std::min(1.0, std::max(-1.0, y)); }
double Curve(uint32_t type, double u, double tone) {
  switch (type) {
    case 1: {
      const double h = fabs(u);
      // Slope 2 up to a third, then a parabola, then flat at 1. The pieces meet: at 1/3 both give
      // 2/3, and at 2/3 the parabola reaches 1. An input of 0.5 gives (3 - 0.25) / 3, about 0.917.
      const double y = h <= 1.0 / 3 ? 2 * h : (h <= 0.6666666 ? (3 - (2 - 3 * h) * (2 - 3 * h)) / 3 : 1.0);
      // Zero takes the negative branch, so an input of 0 comes out as -0.
      return u > 0 ? y : -y;
    }
    case 2: {
      // The power falls from about 1 towards 0 as the input grows, so e - 1 is negative for a
      // positive input: this curve turns the sign round and levels off at 1 in size.
      const double e = fabs(u) > 37 ? 0.0 : DSP::FastPow10(float(fabs(u)), DSP::kPow10Exp);
      return u >= 0 ? e - 1 : 1 - e;
    }
    case 3: {
      const double a = SndFastPowBits(float(tone), 251658.23f, 1082130432.0f);
      const double b = -0.2 * a < -37 ? 0.0 : DSP::FastPow10(float(a), -2420440.75f);
      // The exponent's argument formed in float, as the fast power takes it:
      // near u = -0.2 the quotient magnifies its last bit.
      const float s = float(u) + 0.2f, w = float(a) * s;
      // At s = 0 the quotient would be 0 / 0, and its limit 1 / a takes over. Far to the right the
      // power vanishes and s remains; far to the left the power grows without bound and the
      // quotient goes to 0.
      const double q = s == 0 ? 1 / a : w > 37 ? s : w < -37 ? 0.0 : s / (1 - DSP::FastPow10(w, DSP::kPow10Exp));
      // The subtracted term is the quotient's own value at u = 0, where s is 0.2, so that silence
      // stays close to silence.
      return Clamp(q - 0.2 / (1 - b));
    }
    case 4: return Clamp(u);
    // Type 0 and unknown types pass the signal through.
    default: return u;
  }
}
double StageGain(uint32_t type, double drive, double tone) {
  // Tone scales the pre-gain for the overdrive curve only, from two thirds at 0 to about 1 at 100.
  return type == 1 ? Pregain(drive) * (tone * 0.0033333 + 0.6666666) : Pregain(drive);
}

TEST(Distortion, TheDefaultsGiveThePaddedInputThroughTheDcBlocker) {
  Harness h(SND_PLUGIN_ID_DISTORTION);
  ASSERT_EQ(h.Start(), SND_Success);
  std::vector<float> x = sndsignal::Sine(50, 0.5, 3 * kFrame + 300);
  for (float& v : x) v += 0.2f;  // with an offset for the blocker to remove
  const Signal out = h.Run(Both(x));
  std::vector<float> padded = x;
  // The input ends 300 frames into its fourth buffer. The effect still returns whole buffers, so
  // the model runs on over zeros to the same length.
  padded.resize(4 * kFrame, 0.0f);
  const std::vector<float> model = DcBlocked(padded);
  ASSERT_EQ(out[0].size(), padded.size());
  for (size_t i = 0; i < padded.size(); ++i) ASSERT_NEAR(out[1][i], model[i], 2e-6) << i;
}

TEST(Distortion, DriveSetsThePregainAndTheLevel) {
  const struct {
    float drive;
    float pregain;
    double level;
  } cases[] = {{0, 1, 1.0}, {50, 17, 0.316}, {100, 97, 0.1}};
  for (const auto& c : cases) {
    DSP::DistortionStage s;
    // The last argument marks a first setup: the previous pre-gain is set equal to the new one, so
    // the first buffer has no glide.
    s.Setup(1, c.drive, 50, true);
    EXPECT_EQ(s.pregain, c.pregain);
    EXPECT_EQ(s.prevPregain, c.pregain);
    EXPECT_NEAR(Level(c.drive), c.level, 0.002);
  }
}

TEST(Distortion, EachCurveFollowsItsModelOverARamp) {
  const std::vector<float> ramp = sndsignal::Ramp(-1.0f, 1.0f, 1001);
  const struct {
    uint32_t type;
    float drive, tone;
  } cases[] = {{1, 0, 100}, {1, 30, 40},  {2, 30, 40},   {3, 30, 40},  {3, 0, 0},
               {3, 100, 100}, {4, 30, 40}, {4, 100, 0}, {0, 70, 10}, {9, 70, 10}};
  for (const auto& c : cases) {
    DSP::DistortionStage s;
    s.Setup(c.type, c.drive, c.tone, true);
    std::vector<float> y = ramp;
    s.Process(y.data(), uint32_t(y.size()));
    const bool shaped = c.type >= 1 && c.type <= 4;
    for (size_t i = 0; i < ramp.size(); ++i) {
      // The output level belongs to the shaping types alone. For types 0 and 9 neither drive nor
      // level may touch the samples.
      const double want = shaped ? Level(c.drive) * Curve(c.type, StageGain(c.type, c.drive, c.tone) * ramp[i], c.tone)
                                 : ramp[i];
      ASSERT_TRUE(isfinite(y[i])) << c.type << " at " << ramp[i];
      ASSERT_NEAR(y[i], want, 1e-5) << "type " << c.type << " drive " << c.drive << " at " << ramp[i];
    }
  }
}

TEST(Distortion, OverdriveAtNoDriveAndExponentialSigns) {
  DSP::DistortionStage over;
  over.Setup(1, 0, 100, true);
  float x[3] = {0.25f, 0.9f, 0.0f};
  over.Process(x, 3);
  // The fast power of 0 is not exactly 1, so the expected values carry its result.
  const float level = DSP::FastPow10(0.0f, -278663.5f);
  // K = 100 x 0.0033333 + 0.6666666 = 0.9999966
  EXPECT_NEAR(x[0], 0.5f * level, 2e-6);
  // 0.9 is past two thirds, where the curve is exactly 1, so the product with the level can be
  // compared without a tolerance.
  EXPECT_EQ(x[1], 1.0f * level);
  EXPECT_TRUE(x[2] == 0.0f && signbit(x[2]));
  DSP::DistortionStage exponential;
  exponential.Setup(2, 50, 50, true);
  float y[2] = {0.3f, -0.3f};
  exponential.Process(y, 2);
  EXPECT_LT(y[0], 0.0f);
  EXPECT_GT(y[1], 0.0f);
}

TEST(Distortion, RectificationFloorsOrFoldsTheNegativeHalf) {
  const std::vector<float> ramp = sndsignal::Ramp(-1.0f, 1.0f, 201);
  for (const float r : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
    DSP::Rectifier rect;
    rect.Setup(r, true);
    std::vector<float> y = ramp;
    rect.Process(y.data(), uint32_t(y.size()));
    for (size_t i = 0; i < ramp.size(); ++i) {
      const float x = ramp[i];
      // Positive samples pass at every setting, and at 0 the negative ones do too.
      if (x > 0 || r == 0) {
        ASSERT_EQ(y[i], x) << r;
      } else if (r == 50) {
        ASSERT_TRUE(y[i] == 0.0f && signbit(y[i])) << x;  // -0
      } else if (r == 100) {
        ASSERT_EQ(y[i], -x) << x;
      } else if (r < 50) {
        // Below 50 the negative half is cut at a floor that rises to 0: at 25 it is 25 * -0.02 =
        // -0.5.
        ASSERT_EQ(y[i], std::max(x, (50 - r) * -0.02f)) << x;
      } else {
        // Above 50 the negative half is folded up with a growing gain: at 75 an input of -1 gives
        // 0.5, and at 100 the result is the full absolute value.
        ASSERT_NEAR(y[i], -(r - 50) * 0.02f * x, 1e-7) << x;
      }
    }
  }
}

TEST(Distortion, ANewRectificationGlidesFromTheOldOne) {
  DSP::Rectifier rect;
  rect.Setup(10, true);   // floor -0.8
  // Passing false keeps the earlier floor as the start of a glide over the next block.
  rect.Setup(40, false);  // floor -0.2
  float x[4] = {-1, -1, -1, -1};
  rect.Process(x, 4);
  // The step is 0.6 / 4 = 0.15 per sample. The first sample still has the old floor, and the new
  // -0.2 lies one step past the last.
  const float want[4] = {-0.8f, -0.65f, -0.5f, -0.35f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], want[i], 1e-6) << i;
}

// Every stage at once, with settings that stay: a double-precision model
// of the chain (the designs are the biquad's own; they are tested there).
// Filters with poles close to 1 magnify the float recursion's rounding, so
// the bands here stay clear of the lowest frequencies.
TEST(Distortion, TheChainFollowsItsModel) {
  sndcontent::DistortionBlock block;
  block.pre[0] = {DSP::BIQUAD_HIGH_PASS, 0, 700, 0.7f, 1};
  block.pre[2] = {DSP::BIQUAD_PEAKING, 4, 900, 1.5f, 1};
  block.post[1] = {DSP::BIQUAD_LOW_PASS, 0, 6000, 0.7f, 1};
  block.type = 1;
  block.drive = 40;
  block.tone = 70;
  block.rectification = 70;
  block.outputGainDb = -3;
  block.wetDry = 60;
  Harness h(SND_PLUGIN_ID_DISTORTION, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
  const std::vector<float> x = sndsignal::Sweep(300, 8000, 0.6, 6 * kFrame);
  const Signal out = h.Run(Signal{x});

  struct Biquad {
    DSP::BiquadCoefficients c{};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double in) {
      // The feedback coefficients are stored already negated, which is why they are added here.
      const double y = c.b0 * in + c.b1 * x1 + c.b2 * x2 + c.negA1 * y1 + c.negA2 * y2;
      // The order matters: the older sample has to take the newer one before that is overwritten.
      x2 = x1, x1 = in, y2 = y1, y1 = y;
      return y;
    }
  } hp, peak, lp;
  // Design takes the frequency before the gain, while the band settings above list the gain first.
  hp.c.Design(DSP::BIQUAD_HIGH_PASS, 48000, 700, 0, 0.7f);
  peak.c.Design(DSP::BIQUAD_PEAKING, 48000, 900, 4, 1.5f);
  lp.c.Design(DSP::BIQUAD_LOW_PASS, 48000, 6000, 0, 0.7f);
  const double gain = pow(10.0, -3.0 / 20), wet = 0.6, fold = (70 - 50) * 0.02;
  std::vector<float> mixed(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double v = peak(hp(x[i]));
    v = Level(40) * Curve(1, StageGain(1, 40, 70) * v, 70);
    // The model of the rectifier at 70: max gives -0 for a negative v, and subtracting 0.4 * v
    // turns -0.5 into 0.2.
    if (!(v > 0)) v = std::max(v, -0.0) - fold * v;
    v = lp(v);
    // The dry share is the raw input, not the equalised one. The output gain covers both shares,
    // and the DC blocker comes last, over the mix.
    mixed[i] = float(gain * (wet * v + (1 - wet) * x[i]));
  }
  const std::vector<float> model = DcBlocked(mixed);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[0][i], model[i], 1e-4) << i;
}

TEST(Distortion, OnlyChangedBandsAreRedesignedAndTheyKeepTheirMemory) {
  sndcontent::DistortionBlock block;
  block.pre[0] = {DSP::BIQUAD_PEAKING, 6, 500, 1, 1};
  block.pre[1] = {DSP::BIQUAD_LOW_PASS, 0, 3000, 1, 1};
  Harness h(SND_PLUGIN_ID_DISTORTION, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
  // Noise fills the filters' memories, so that a reset during the redesign would show in the
  // state.
  h.Execute(Signal{sndsignal::Noise(kFrame, 4, 0.5)}, 0, SND_DataReady, nullptr);
  const DSP::BiquadBank& pre = h.PluginAs<CSndDistortionEffect>().PreEqualiser();
  // These are copies, while pre refers to the live bank. They hold the values from before the
  // change.
  const DSP::BiquadCoefficients band1 = pre.Filter(0, 1).Coefficients();
  const DSP::BiquadState state0 = pre.Filter(0, 0).State();
  ASSERT_EQ(h.SetParam(1, -6.0f), SND_Success);  // pre band 0 gain
  h.Execute(Signal(), 0, SND_DataReady, nullptr);  // designs, nothing to process
  DSP::BiquadCoefficients cut{};
  cut.Design(DSP::BIQUAD_PEAKING, 48000, 500, -6, 1);
  EXPECT_EQ(pre.Filter(0, 0).Coefficients().b0, cut.b0);
  EXPECT_EQ(pre.Filter(0, 0).State().y1, state0.y1);
  // Band 1 was not changed, so its coefficients must be the same bytes and not merely close.
  EXPECT_EQ(memcmp(&pre.Filter(0, 1).Coefficients(), &band1, sizeof band1), 0);
  EXPECT_EQ(h.SetParam(14, 2.0f), SND_Success);  // on: 1 for any value but 0
  h.Execute(Signal(), 0, SND_DataReady, nullptr);
  EXPECT_TRUE(pre.BandEnabled(1));
  EXPECT_EQ(h.SetParam(14, 0.0f), SND_Success);
  h.Execute(Signal(), 0, SND_DataReady, nullptr);
  EXPECT_FALSE(pre.BandEnabled(1));
}

TEST(Distortion, ParameterIdsAndConversions) {
  Harness h(SND_PLUGIN_ID_DISTORTION);
  ASSERT_EQ(h.Start(), SND_Success);
  CSndDistortionParams& p = h.ParamsAs<CSndDistortionParams>();
  // Starting marks the settings as changed, and one Execute consumes the mark even without frames.
  // Without it the check for 1 further down would prove nothing.
  h.Execute(Signal(), 0, SND_DataReady, nullptr);
  EXPECT_EQ(p.values.changed, 0);
  const struct {
    uint16_t id;
    float value;
    SNDRESULT result;
  } cases[] = {{60, 3.7f, SND_Success}, {64, -6.0f, SND_Success}, {65, 25.0f, SND_Success}, {35, 1.0f, SND_InvalidParameter},
               {66, 1.0f, SND_InvalidParameter}, {40, 2.0f, SND_Success}, {33, 0.0f, SND_Success}};
  for (const auto& c : cases) EXPECT_EQ(h.SetParam(c.id, c.value), c.result) << c.id;
  // 3.7 loses its fraction and does not round up to 4.
  EXPECT_EQ(p.values.type, 3u);
  EXPECT_EQ(p.values.changed, 1);
  // The value arrives in dB and is kept as a factor: 10^(-6 / 20) = 0.501187.
  EXPECT_NEAR(p.values.outputGain, 0.501187f, 1e-6);
  EXPECT_EQ(p.values.wetDry, 25.0f);
  EXPECT_EQ(p.values.bands[4].type, 2u);  // post band 1
  EXPECT_EQ(p.values.bands[3].q, 0.01f);  // post band 0, at its least Q
  EXPECT_EQ(p.values.bands[3].changed, 1);
}

TEST(Distortion, NoWetSignalGivesTheInputUnderTheOutputGainThroughTheBlocker) {
  sndcontent::DistortionBlock block;
  block.type = 4;
  block.drive = 100;
  // With hard clipping at full drive, even a small leak of the wet signal would stand out from the
  // dry one.
  block.wetDry = 0;
  block.outputGainDb = -6;
  Harness h(SND_PLUGIN_ID_DISTORTION);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
  const std::vector<float> x = sndsignal::Sine(440, 0.8, 2 * kFrame);
  const Signal out = h.Run(Both(x));
  const std::vector<float> model = DcBlocked(x, pow(10.0, -6.0 / 20));
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[0][i], model[i], 2e-6) << i;
}

// A new mix glides across the next buffer from the one before, then stays.
TEST(Distortion, ANewWetDryMixGlidesAcrossTheNextBuffer) {
  sndcontent::DistortionBlock block;
  block.type = 4;
  block.drive = 100;  // hard clip: the wet signal is 0.1 x clamp(97 x)
  Harness h(SND_PLUGIN_ID_DISTORTION, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
  const std::vector<float> x(kFrame, 0.5f);
  Signal out;
  // Execute appends to the output it is given, so after three calls it holds all three buffers in
  // a row.
  h.Execute(Signal{x}, 0, SND_DataReady, &out);
  ASSERT_EQ(h.SetParam(65, 0.0f), SND_Success);
  h.Execute(Signal{x}, 0, SND_DataReady, &out);
  h.Execute(Signal{x}, 0, SND_DataReady, &out);
  // Before the DC blocker: wet 0.1 (0.0999 for the fast power), dry 0.5.
  std::vector<float> mixed(3 * kFrame);
  // The input 0.5 times the pre-gain 97 is 48.5, which clips to 1, so the wet signal is just the
  // level.
  const double wet = DSP::FastPow10(100.0f, -278663.5f);
  for (uint32_t i = 0; i < 3 * kFrame; ++i) {
    // The share is 1 for the first buffer, falls by 1/1024 per frame through the second and is 0
    // in the third. Halfway down, the mix is 0.5 * 0.1 + 0.5 * 0.5 = 0.3.
    const double share = i < kFrame ? 1.0 : i < 2 * kFrame ? 1.0 - double(i - kFrame) / kFrame : 0.0;
    mixed[i] = float(share * wet + (1 - share) * 0.5);
  }
  const std::vector<float> model = DcBlocked(mixed);
  for (size_t i = 0; i < mixed.size(); ++i) ASSERT_NEAR(out[0][i], model[i], 1e-5) << i;
}

}  // namespace
