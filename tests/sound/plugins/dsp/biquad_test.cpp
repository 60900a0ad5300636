/*
 * Checks the biquad filter from two sides: the response computed from its coefficients and the
 * samples it produces. Designs are compared with known gains at chosen frequencies, with a dense
 * scan for the peak gain, and with each other at the frequency limits. The block form of
 * processing is then held against the scalar recursion, which serves as the reference. Processing
 * overwrites its buffer and carries history in a state the caller supplies, so the tests keep
 * separate reference buffers and start from known states.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <vector>

#include "sound/plugins/dsp/DspBiquad.h"

namespace {

using DSP::BiquadCoefficients;

// |H(e^jw)| of the stored coefficients, in double precision.
double ResponseDb(const BiquadCoefficients& c, double f, double fs) {
  // z1 is a delay of one sample at frequency f, and its square a delay of two. The feedback
  // coefficients are stored negated, hence the minus signs in the denominator below.
  std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs);
  std::complex<double> z2 = z1 * z1;
  std::complex<double> h = (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                           (1.0 - double(c.negA1) * z1 - double(c.negA2) * z2);
  return 20 * log10(std::abs(h));
}

// Gain of a sine through the filter, measured after it settles.
double MeasuredDb(const BiquadCoefficients& c, double f, double fs) {
  const int n = 48000;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = float(sin(2 * M_PI * f * i / fs));
  DSP::BiquadState s{};
  c.Process(x.data(), n, &s);
  double in = 0, out = 0;
  // Only the second half is measured, which leaves 24000 samples for the start-up transient to
  // fade. The input sine is computed again because Process has overwritten it.
  for (int i = n / 2; i < n; ++i) {
    double ref = sin(2 * M_PI * f * i / fs);
    in += ref * ref;
    out += double(x[i]) * x[i];
  }
  // The sums are energies, so the factor is 10 rather than 20.
  return 10 * log10(out / in);
}

struct TypeCase {
  uint32_t type;
  float f, gainDb, q;
  double probe;     // Hz
  double expectDb;  // the textbook response of that filter type at the probe
  double tol;
};

TEST(Biquad, EachTypeHasItsAnalyticMagnitude) {
  const double fs = 48000;
  // A shelf reaches half its decibel gain at its corner: 6 dB gives 3 dB at 500 Hz, and -12 dB
  // gives -6 dB at 2000 Hz. The low-pass and high-pass cases with q 0.707 are about 3 dB down at
  // theirs.
  const TypeCase cases[] = {
      {DSP::BIQUAD_LOW_PASS, 1000, 0, 0.707f, 1000, -3.0103, 0.02},
      {DSP::BIQUAD_LOW_PASS, 1000, 0, 0.707f, 50, 0.0, 0.02},
      {DSP::BIQUAD_HIGH_PASS, 1000, 0, 0.707f, 1000, -3.0103, 0.02},
      {DSP::BIQUAD_HIGH_PASS, 1000, 0, 0.707f, 15000, 0.0, 0.05},
      {DSP::BIQUAD_PEAKING, 2000, 6, 1.0f, 2000, 6.0, 0.05},
      {DSP::BIQUAD_PEAKING, 2000, -9, 2.0f, 2000, -9.0, 0.05},
      {DSP::BIQUAD_LOW_SHELF, 500, 6, 0.7f, 20, 6.0, 0.1},
      {DSP::BIQUAD_LOW_SHELF, 500, 6, 0.7f, 500, 3.0, 0.1},
      {DSP::BIQUAD_HIGH_SHELF, 2000, -12, 0.7f, 20000, -12.0, 0.15},
      {DSP::BIQUAD_HIGH_SHELF, 2000, -12, 0.7f, 2000, -6.0, 0.1},
      {DSP::BIQUAD_BAND_PASS, 3000, 0, 2.0f, 3000, 0.0, 0.02},
      {DSP::BIQUAD_NOTCH, 3000, 0, 2.0f, 3000, -60.0, 1e9},  // a zero: only "far below"
  };
  // The notch is judged by its computed response only. At under -60 dB it falls below the -40 dB
  // limit for the measured check, where a relative tolerance of 0.02 dB would mean little.
  for (const auto& tc : cases) {
    BiquadCoefficients c{};
    c.Design(tc.type, float(fs), tc.f, tc.gainDb, tc.q);
    const double analytic = ResponseDb(c, tc.probe, fs);
    if (tc.type == DSP::BIQUAD_NOTCH)
      EXPECT_LT(analytic, -60.0);
    else
      EXPECT_NEAR(analytic, tc.expectDb, tc.tol) << "type " << tc.type << " at " << tc.probe;
    // The block form produces that response.
    if (analytic > -40) EXPECT_NEAR(MeasuredDb(c, tc.probe, fs), analytic, 0.02) << "type " << tc.type;
  }
}

// The peak gain is the top of the response, found between the scan's
// points: never below the densest scan, and barely above it.
TEST(Biquad, PeakGainIsTheTopOfTheResponse) {
  const double fs = 48000;
  struct Case {
    uint32_t type;
    float f, gainDb, q;
  } cases[] = {
      {DSP::BIQUAD_PEAKING, 1000, 24, 1.0f},   {DSP::BIQUAD_PEAKING, 7000, -12, 4.0f},
      {DSP::BIQUAD_PEAKING, 300, 48, 50.0f},   {DSP::BIQUAD_LOW_SHELF, 500, 12, 0.7f},
      {DSP::BIQUAD_HIGH_SHELF, 2000, 9, 3.0f}, {DSP::BIQUAD_LOW_PASS, 1000, 0, 1.0f},
      {DSP::BIQUAD_HIGH_PASS, 20000, 0, 1.0f}, {DSP::BIQUAD_BAND_PASS, 3000, 0, 0.01f},
      {DSP::BIQUAD_BAND_PASS, 3000, 0, 200.0f},  {DSP::BIQUAD_NOTCH, 100, 0, 0.3f},
      {99, 1000, 0, 1.0f},
  };
  for (const Case& c : cases) {
    BiquadCoefficients k;
    k.Design(c.type, float(fs), c.f, c.gainDb, c.q);
    double scanned = -INFINITY;
    // The scan takes 200001 points from 0 Hz to half the sample rate, 0.12 Hz apart.
    for (int i = 0; i <= 200000; ++i) scanned = std::max(scanned, ResponseDb(k, fs / 2 * i / 200000.0, fs));
    const double peakDb = 20 * log10(k.PeakGain());
    // The true maximum cannot lie below a scanned point, so this side allows only rounding. The
    // upper side allows 0.01 dB, since the maximum may fall between two points.
    EXPECT_GE(peakDb, scanned - 1e-6) << c.type << " " << c.f << " " << c.gainDb << " " << c.q;
    EXPECT_LE(peakDb, scanned + 0.01) << c.type << " " << c.f << " " << c.gainDb << " " << c.q;
  }
  // Poles on the unit circle ring for ever: no finite gain.
  BiquadCoefficients ringing;
  ringing.Set(1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(ringing.PeakGain(), INFINITY);
}

TEST(Biquad, FrequencyLimits) {
  BiquadCoefficients capped{}, at045{}, zero{}, one{}, nan{}, negative{};
  // 30000 Hz is above half of 44100 Hz. The design must come out as the one at 0.45 of the rate,
  // 19845 Hz, with identical coefficients.
  capped.Design(DSP::BIQUAD_LOW_PASS, 44100, 30000, 0, 0.7f);
  at045.Design(DSP::BIQUAD_LOW_PASS, 44100, 0.45f * 44100, 0, 0.7f);
  EXPECT_EQ(capped.b0, at045.b0);
  EXPECT_EQ(capped.negA1, at045.negA1);
  // 0 Hz, a negative frequency and NaN are designed at 1 Hz: finite and stable.
  one.Design(DSP::BIQUAD_LOW_PASS, 48000, 1, 0, 0.7f);
  zero.Design(DSP::BIQUAD_LOW_PASS, 48000, 0, 0, 0.7f);
  negative.Design(DSP::BIQUAD_HIGH_PASS, 48000, -200, 0, 0.7f);
  // Ordinary comparisons with NaN are false, so a limit written as a plain comparison can let it
  // through and spoil all the coefficients.
  nan.Design(DSP::BIQUAD_LOW_PASS, 48000, NAN, 0, 0.7f);
  EXPECT_EQ(zero.b0, one.b0);
  EXPECT_EQ(nan.negA2, one.negA2);
  std::vector<float> x(48000, 1.0f);
  DSP::BiquadState s{};
  zero.Process(x.data(), uint32_t(x.size()), &s);
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
  // This one is a high-pass and cannot be compared with the 1 Hz low-pass. At q 0.7 the poles form
  // a conjugate pair whose squared radius is the magnitude of negA2, so a value below 1 puts both
  // inside.
  EXPECT_LT(fabsf(negative.negA2), 1.0f);  // poles inside the unit circle
}

TEST(Biquad, UnknownTypePassesTheSignalUnchanged) {
  BiquadCoefficients c{};
  // Type 9 matches no design. The compare is exact, and the odd count of 13 frames leaves a
  // remainder after blocks of any even size.
  c.Design(9, 48000, 1000, 0, 1);
  float x[13];
  for (int i = 0; i < 13; ++i) x[i] = float(i) - 6.5f;
  float ref[13];
  memcpy(ref, x, sizeof x);
  DSP::BiquadState s{};
  c.Process(x, 13, &s);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(x[i], ref[i]);
}

TEST(Biquad, BlockFormMatchesTheRecursionFromAnyAlignment) {
  BiquadCoefficients c{};
  c.Design(DSP::BIQUAD_PEAKING, 48000, 3000, 8, 3);
  alignas(16) float storage[64];
  // Offsets 0 to 3 cover each position a float can have within 16 bytes. The lengths include a
  // single frame and counts that are not multiples of four.
  for (uint32_t offset = 0; offset < 4; ++offset) {
    for (uint32_t frames : {7u, 1u, 33u}) {
      float* x = storage + offset;  // offset 1: 4 bytes past alignment
      std::vector<float> ref(frames);
      for (uint32_t i = 0; i < frames; ++i) x[i] = ref[i] = sinf(0.3f * float(i)) + (i == 0 ? 1.0f : 0.0f);
      // A non-zero starting state shows that earlier history is taken up. Both forms begin from
      // the same copy.
      DSP::BiquadState s{0.1f, -0.2f, 0.3f, 0.05f}, sr = s;
      c.Process(x, frames, &s);
      c.ProcessScalar(ref.data(), frames, &sr);
      for (uint32_t i = 0; i < frames; ++i) ASSERT_NEAR(x[i], ref[i], 1e-5) << offset << "/" << frames << "/" << i;
      EXPECT_NEAR(s.y1, sr.y1, 1e-5);
      // Unlike the check above, these two must agree to the last bit.
      EXPECT_EQ(s.x1, sr.x1);
      EXPECT_EQ(s.x2, sr.x2);
    }
  }
}

TEST(Biquad, MultiChannelKeepsOneStatePerChannel) {
  DSP::BiquadFilter<DSP::MultiChannelPolicy> f;
  DSP::BiquadState states[2] = {};
  f.SetState(states);
  f.ComputeCoefficients(DSP::BIQUAD_LOW_PASS, 48000, 500, 0, 0.7f);
  std::vector<float> a(64, 1.0f), b(64, 0.0f), ref(64, 1.0f);
  f.ProcessChannel(a.data(), 64, 0);
  // The silent channel runs second on purpose: if it shared the first channel's state, the ringing
  // left there would show up in b as non-zero samples.
  f.ProcessChannel(b.data(), 64, 1);
  DSP::BiquadState s{};
  f.Coefficients().ProcessScalar(ref.data(), 64, &s);
  for (int i = 0; i < 64; ++i) {
    ASSERT_NEAR(a[i], ref[i], 1e-4);  // block-form rounding near the poles
    ASSERT_EQ(b[i], 0.0f);
  }
}

}  // namespace
