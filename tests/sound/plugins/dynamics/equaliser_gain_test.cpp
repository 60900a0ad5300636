// Parametric equaliser and gain: pass-through defaults, a peaking band
// against its analytic response, the frequency limit, bands switched off
// and on, and the gain's ramp.
#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/plugins/dynamics/SndGainEffect.h"
#include "sound/plugins/dynamics/SndParametricEq.h"

namespace {

using namespace dyntest;

// Runs the parametric equaliser and the gain through a harness and compares what comes out with an
// independent result: the untouched input, a closed formula, or a filter stepped by hand. Settings
// go in as a block at Start or through SetParam and take hold in the next Execute, so the tests
// run a block of signal before they look at a design or a ramp. Execute appends to the Signal it
// is given; a test therefore either indexes past the earlier blocks or clears it first.
sndcontent::ParametricEqBlock OnlyBand1(int32_t type, float gainDb, float frequency, float q) {
  sndcontent::ParametricEqBlock b;
  b.bands[0].on = b.bands[2].on = 0;
  b.bands[1] = {type, gainDb, frequency, q, 1};
  return b;
}

// |H| in dB of the peaking design at f, in double.
double PeakingResponseDb(double gainDb, double f0, double q, double f) {
  // The exponent is gain/40, not gain/20, because a enters twice: the numerator is widened by it
  // and the denominator narrowed. At f0 the quotient is a * a, so 6 dB gives a = 1.4125 and a peak
  // of 1.9953.
  const double a = pow(10.0, gainDb / 40), w0 = sndsignal::kTwoPi * f0 / kRate, alpha = sin(w0) / (2 * q);
  const std::complex<double> z = std::polar(1.0, -sndsignal::kTwoPi * f / kRate);
  const std::complex<double> num = (1 + alpha * a) - 2 * cos(w0) * z + (1 - alpha * a) * z * z;
  const std::complex<double> den = (1 + alpha / a) - 2 * cos(w0) * z + (1 - alpha / a) * z * z;
  // Neither polynomial is divided by its leading coefficient 1 + alpha / a; the factor is common
  // to both and cancels here.
  return 20 * log10(std::abs(num / den));
}

// Shelves and a peaking band at 0 dB: their numerators equal their
// denominators, and the input passes exactly.
TEST(ParametricEq, TheDefaultsPassTheInput) {
  Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ);
  ASSERT_EQ(h.Start(), SND_Success);
  const Signal in = {sndsignal::Noise(8 * kFrame, 3, 0.5), sndsignal::Sweep(20, 20000, 0.5, 8 * kFrame)};
  const Signal out = h.Run(in);
  // Compares lengths and every sample with no tolerance, so a rounding error in a single sample
  // fails.
  EXPECT_EQ(out, in);
}

TEST(ParametricEq, APeakingBandHasItsAnalyticResponse) {
  // The first frequency is the band's centre, the others lie on both skirts; each gets a new
  // harness, so no filter memory carries over.
  for (const double f : {1000.0, 50.0, 120.0, 400.0, 700.0, 1400.0, 3000.0, 8000.0, 15000.0, 20000.0}) {
    Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(OnlyBand1(SND_EQ_PEAKING, 6, 1000, 1))), SND_Success);
    const std::vector<float> x = sndsignal::Sine(f, 0.25, 24 * kFrame);
    const Signal out = h.Run(Signal{x});
    // Whole periods of 50 Hz after the filter has settled.
    const size_t from = 12 * kFrame, to = from + 11520;
    // Dividing by the input's amplitude of 0.25 turns the measured magnitude into the filter's
    // gain. The window of 11520 samples is 0.24 s at 48 kHz, 12 periods of 50 Hz.
    const double db = sndsignal::Db(sndsignal::Magnitude(out[0], f, kRate, from, to) / 0.25);
    EXPECT_NEAR(db, PeakingResponseDb(6, 1000, 1, f), 0.05) << f;
    // At the centre the response is the band's own gain whatever its Q, so a tighter bound
    // applies.
    if (f == 1000.0) EXPECT_NEAR(db, 6.0, 0.005);
  }
}

TEST(ParametricEq, FrequenciesAboveTheLimitAreDesignedAtIt) {
  Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(OnlyBand1(SND_EQ_LOW_PASS, 0, 30000, 1))), SND_Success);
  // Init only flags the bands as changed. The block has to run before Band(1) is read, since its
  // coefficients are designed by then.
  h.Execute(Both(std::vector<float>(kFrame, 0.1f)), 0, SND_DataReady, nullptr);
  DSP::BiquadCoefficients at{};
  // 21600 Hz is 0.45 of the 48000 Hz rate. The 30000 Hz asked for lies above half the rate, where
  // a digital filter has no valid design.
  CSndParametricEqEffect::DesignBand(&at, SndEqBand{SND_EQ_LOW_PASS, 0, 21600, 1, 1}, 48000);
  const DSP::BiquadCoefficients& band = h.PluginAs<CSndParametricEqEffect>().Band(1);
  EXPECT_EQ(band.b0, at.b0);
  EXPECT_EQ(band.negA1, at.negA1);
  EXPECT_EQ(band.negA2, at.negA2);
}

TEST(ParametricEq, SetParamConvertsAndFlagsTheBand) {
  Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ);
  ASSERT_EQ(h.Start(), SND_Success);
  CSndParametricEqParams& p = h.ParamsAs<CSndParametricEqParams>();
  h.Execute(Both(std::vector<float>(kFrame, 0.1f)), 0, SND_DataReady, nullptr);
  // All three flags start raised after Init and must be down after one block; otherwise the checks
  // of single flags below would prove nothing.
  EXPECT_EQ(p.changed[0] + p.changed[1] + p.changed[2], 0);
  // Each band takes five ids in the order type, gain, frequency, Q, on, so an id is 5 * band +
  // field. The float is truncated to an integer type: 6.9 becomes 6, while rounding would give 7,
  // which is no type.
  EXPECT_EQ(h.SetParam(0, 6.9f), SND_Success);
  EXPECT_EQ(p.bands[0].type, SND_EQ_PEAKING);
  EXPECT_EQ(h.SetParam(4, 0.0f), SND_Success);
  EXPECT_EQ(p.bands[0].on, 0);
  EXPECT_EQ(p.changed[0], 1);
  EXPECT_EQ(p.changed[1], 0);
  // 12 = 5 * 2 + 2, the frequency of the last band.
  EXPECT_EQ(h.SetParam(12, 800.0f), SND_Success);
  EXPECT_EQ(p.bands[2].frequency, 800.0f);
  EXPECT_EQ(h.SetParam(17, 1.0f), SND_InvalidParameter);
  // A second Init on live parameters, without a block, puts the defaults back over the values set
  // above.
  EXPECT_EQ(p.Init(&h.alloc, nullptr, 0), SND_Success);
  EXPECT_EQ(p.bands[0].type, SND_EQ_LOW_SHELF);
}

TEST(ParametricEq, ABandTurnedOffAndOnResumesWithItsMemory) {
  Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(OnlyBand1(SND_EQ_PEAKING, 9, 300, 2))), SND_Success);
  const std::vector<float> x = sndsignal::Noise(3 * kFrame, 5, 0.5);
  Signal out;
  h.Execute(Signal{x}, 0, SND_DataReady, &out);
  // 9 = 5 * 1 + 4, the on switch of band 1.
  ASSERT_EQ(h.SetParam(9, 0.0f), SND_Success);
  h.Execute(Signal{x}, kFrame, SND_DataReady, &out);
  ASSERT_EQ(h.SetParam(9, 1.0f), SND_Success);
  h.Execute(Signal{x}, 2 * kFrame, SND_DataReady, &out);
  // The reference: the band over the first and the third block only.
  DSP::BiquadCoefficients band{};
  CSndParametricEqEffect::DesignBand(&band, SndEqBand{SND_EQ_PEAKING, 9, 300, 2, 1}, 48000);
  std::vector<float> first(x.begin(), x.begin() + kFrame), third(x.begin() + 2 * kFrame, x.end());
  DSP::BiquadState s{};
  // One state runs through both calls, so the third block continues from the memory the first one
  // left, as if the second had never been there.
  band.Process(first.data(), kFrame, &s);
  band.Process(third.data(), kFrame, &s);
  for (uint32_t i = 0; i < kFrame; ++i) {
    ASSERT_NEAR(out[0][kFrame + i], x[kFrame + i], 1e-7) << i;
    // Exact equality shows that the switched-off band neither cleared its memory nor advanced it
    // with the middle block.
    ASSERT_EQ(out[0][2 * kFrame + i], third[i]) << i;
  }
}

// Not a type of the equaliser: the band passes the signal. Frequencies
// under 1 Hz and Q under 0.01 are designed at those limits: finite output.
TEST(ParametricEq, UnknownTypesPassAndOutOfRangeDesignsStayFinite) {
  // Where passes is set the output must match the input; the other rows only have to stay finite.
  // NAN needs rows of its own because it compares false with every limit, so a plain "below the
  // minimum" test would let it through.
  const struct {
    int32_t type;
    float frequency, q;
    bool passes;
  } cases[] = {{7, 1000, 1, true}, {-1, 1000, 1, true}, {SND_EQ_PEAKING, 0, 0, false},
               {SND_EQ_NOTCH, NAN, -4, false}, {SND_EQ_BAND_PASS, -20, NAN, false}};
  for (const auto& c : cases) {
    Harness h(SND_PLUGIN_ID_PARAMETRIC_EQ, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(OnlyBand1(c.type, 6, c.frequency, c.q))), SND_Success);
    const std::vector<float> x = sndsignal::Noise(4 * kFrame, 9, 0.5);
    const Signal out = h.Run(Signal{x});
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(isfinite(out[0][i])) << c.type << " at " << i;
      if (c.passes) ASSERT_NEAR(out[0][i], x[i], 1e-7) << c.type;
    }
  }
}

TEST(Gain, TheFirstBlockIsScaledFlatAndAChangeRampsOverTheNext) {
  Harness h(SND_PLUGIN_ID_GAIN);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(sndcontent::GainBlock{-6.0f, 3.0f})), SND_Success);
  const std::vector<float> x(kFrame, 0.5f);
  Signal out;
  h.Execute(Both(x), 0, SND_DataReady, &out);
  const double g = pow(10.0, -6.0 / 20);
  EXPECT_NEAR(g, 0.501187, 1e-6);
  // No ramp up from unity or silence: the first block has the target gain from sample 0, 0.5 *
  // 0.501187 = 0.250594.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < kFrame; ++i) ASSERT_FLOAT_EQ(out[c][i], float(0.5 * g)) << i;
  ASSERT_EQ(h.SetParam(0, 0.0f), SND_Success);
  out.clear();
  h.Execute(Both(x), 0, SND_DataReady, &out);
  // The ramp is linear in the factor, not in decibels, and starts at the old gain: i = 0 still has
  // 0.501187, the middle of the block about 0.7506, and 1 is reached only as the next block
  // begins.
  for (uint32_t i = 0; i < kFrame; i += 31) ASSERT_NEAR(out[1][i], 0.5 * (g + (1 - g) * i / kFrame), 5e-6) << i;
  // The second gain is kept with every block, not applied.
  EXPECT_FLOAT_EQ(h.PluginAs<CSndGainEffect>().PreviousSecondGain(), float(pow(10.0, 3.0 / 20)));
  ASSERT_EQ(h.SetParam(1, -9.0f), SND_Success);
  out.clear();
  h.Execute(Both(x), 0, SND_DataReady, &out);
  EXPECT_FLOAT_EQ(h.PluginAs<CSndGainEffect>().PreviousSecondGain(), float(pow(10.0, -9.0 / 20)));
  out.clear();
  h.Execute(Both(x), 0, SND_DataReady, &out);
  // The ramp is over and the gain rests at exactly 1; the second gain of -9 dB leaves no trace in
  // the samples.
  EXPECT_EQ(out[0][5], 0.5f);
}

}  // namespace
