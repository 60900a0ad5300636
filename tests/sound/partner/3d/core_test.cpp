// The signal core's blocks at 44.1 kHz, against double-precision models of
// their steps.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/partner/3d/SpatialCore.h"
#include "tests/support/SndSignal.h"

using namespace spatial_core;

namespace {

TEST(SpatialCore, DelayClampsItsLengthAndReadsBetweenSamples) {
  struct Case {
    float seconds;
    int32_t expected;
  };
  for (const Case c : {Case{0.002f, 64}, Case{-1.0f, 0}, Case{0.0005f, 22}}) {
    SpInterpDelay d(44100.0f, c.seconds);
    EXPECT_EQ(d.Target(), c.expected) << c.seconds;
  }
  SpInterpDelay d(44100.0f, 0.0f);
  d.SetDelayTarget(100);
  EXPECT_EQ(d.Target(), 64);
  d.SetDelayTarget(-5);
  EXPECT_EQ(d.Target(), 0);

  // Delay 0 gives back the sample just written; a delay set at once moves
  // an impulse by exactly that many samples.
  std::vector<float> x = sndsignal::Noise(32, 3);
  std::vector<float> y = x;
  d.Process(y.data(), uint32_t(y.size()));
  EXPECT_EQ(x, y);
  SpInterpDelay late(44100.0f, 0.0f);
  late.SetDelayNow(29);
  std::vector<float> impulse = sndsignal::Impulse(64);
  late.Process(impulse.data(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(impulse[i], i == 29 ? 1.0f : 0.0f) << i;

  // A target glides at 1.7 Hz: the model in double, the read interpolated.
  SpInterpDelay glide(44100.0f, 0.0f);
  glide.SetDelayTarget(10);
  const double k = 1.0 - exp(-6.283185307179586 * double(1.7f) / 44100.0);
  double current = 0.0;
  std::vector<float> ramp = sndsignal::Ramp(0.0f, 1.0f, 200);
  std::vector<float> out = ramp;
  glide.Process(out.data(), 200);
  for (int i = 0; i < 200; ++i) {
    current += k * (10.0 - current);
    const int whole = int(current);
    const double f = current - whole;
    const double a = i - whole >= 0 ? ramp[i - whole] : 0.0, b = i - whole - 1 >= 0 ? ramp[i - whole - 1] : 0.0;
    EXPECT_NEAR(out[i], a + f * (b - a), 1e-5) << i;
  }
}

TEST(SpatialCore, GainSmootherJumpsOrGlidesThreePercent) {
  SpGainSmoother never;
  EXPECT_EQ(never.Next(), 0.0f);
  EXPECT_EQ(never.Next(), 0.0f);

  SpGainSmoother g;
  g.Set(0, 2.0f);  // the first value is taken at once whatever the flag
  EXPECT_EQ(g.Next(), 2.0f);
  EXPECT_EQ(g.Next(), 2.0f);
  g.Set(0, 1.0f);
  double model = 2.0;
  for (int i = 0; i < 50; ++i) {
    model += (1.0 - model) * 0.03;
    EXPECT_NEAR(g.Next(), model, 1e-5) << i;
  }
  g.Set(1, 5.0f);
  EXPECT_EQ(g.Next(), 5.0f);
}

// y[n] = x[n] + sum c_j y[n-j] in double.
std::vector<double> AllPoleModel(const std::vector<float>& x, const std::vector<float>& c) {
  std::vector<double> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double v = x[n];
    for (size_t j = 1; j <= c.size(); ++j)
      if (n >= j) v += c[j - 1] * y[n - j];
    y[n] = v;
  }
  return y;
}

const std::vector<float> kResonant = {1.3072f, -0.8645f, 0.9248f, -0.7789f, 0.6857f, -0.4653f, -0.1082f, 0.1719f};

TEST(SpatialCore, AllPoleFastPathMatchesTheGenericOneAndClampsOnlyTheTail) {
  const std::vector<float> x = sndsignal::Noise(1000, 5, 0.5);
  const std::vector<double> model = AllPoleModel(x, kResonant);
  for (uint8_t fast : {uint8_t(0), uint8_t(1)}) {
    SpAllPoleFilter f;
    f.SetCoefficients(1, 8, kResonant.data(), fast);
    std::vector<float> y = x;
    // Pieces of 13: eight unrolled samples and five generic ones each.
    for (size_t at = 0; at + 13 <= y.size(); at += 13) f.Process(y.data() + at, 13);
    for (size_t n = 0; n + 13 <= y.size(); ++n) ASSERT_NEAR(y[n], model[n], 1e-4 * (1 + fabs(model[n]))) << n;
  }

  // A loud impulse: the unrolled eight are not clamped, the generic five are.
  const float c[8] = {0.9f, 0, 0, 0, 0, 0, 0, 0};
  SpAllPoleFilter f;
  f.SetCoefficients(1, 8, c, 1);
  std::vector<float> y(13, 0.0f);
  y[0] = 40.0f;
  f.Process(y.data(), 13);
  for (int n = 0; n < 8; ++n) EXPECT_NEAR(y[n], 40.0 * pow(0.9, n), 1e-4) << n;
  EXPECT_EQ(y[8], 10.0f);  // 40 x 0.9^8 clamped, and the clamped value recirculates
  for (int n = 9; n < 13; ++n) EXPECT_NEAR(y[n], 10.0 * pow(0.9, n - 8), 1e-5) << n;
}

TEST(SpatialCore, AllPoleMorphsWithTheSameOrderAndClearsWithAnother) {
  const float a[8] = {0.5f, 0, 0, 0, 0, 0, 0, 0};
  const float b[8] = {-0.5f, 0, 0, 0, 0, 0, 0, 0};
  SpAllPoleFilter f;
  f.SetCoefficients(1, 8, a, 0);
  std::vector<float> x(4, 1.0f);
  f.Process(x.data(), 4);
  const float newest = f.History()[0];
  EXPECT_NE(newest, 0.0f);

  f.SetCoefficients(0, 8, b, 0);
  EXPECT_EQ(f.History()[0], newest);  // history kept
  EXPECT_EQ(f.Coefficients()[0], 0.5f);
  std::vector<float> one(1, 0.0f);
  f.Process(one.data(), 1);  // one refresh: 3 % of the way
  EXPECT_NEAR(f.Coefficients()[0], 0.5 + (-1.0) * 0.03, 1e-6);

  f.SetCoefficients(0, 4, b, 0);  // another order: cleared, taken at once
  EXPECT_EQ(f.History()[0], 0.0f);
  EXPECT_EQ(f.Coefficients()[0], -0.5f);
}

TEST(SpatialCore, CrossoverBandsAddBackToTheInput) {
  SpCrossoverLowpass c;
  c.Design(100.0f, 0.0f, 0.81f);
  const std::vector<float> x = sndsignal::Noise(4096, 9);
  std::vector<float> high = x, low(x.size());
  for (size_t at = 0; at < x.size(); at += 1024) c.Split(high.data() + at, low.data() + at, 1024);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(high[i] + low[i], x[i], 1e-7) << i;
  // 50 Hz stays in the low band, 5 kHz in the high one.
  SpCrossoverLowpass d;
  d.Design(100.0f, 0.0f, 0.81f);
  std::vector<float> s = sndsignal::Sine(5000, 1, 8192, 44100), l(8192);
  d.Split(s.data(), l.data(), 1024);
  EXPECT_LT(sndsignal::Rms(l, 512, 1024), 0.01);
}

TEST(SpatialCore, EqualiserBoostsItsBandAndPassesWhileDisabled) {
  SpEQSettings s;
  s.enabled = 1;
  s.bands[0] = {1000, 1, 6};
  SpParametricEQ eq;
  eq.Configure(s);
  std::vector<float> l = sndsignal::Sine(1000, 0.25, 1024, 44100), r = l;
  eq.Process(l.data(), r.data(), 1024);
  EXPECT_NEAR(sndsignal::Db(sndsignal::Rms(l, 512) / sndsignal::Rms(sndsignal::Sine(1000, 0.25, 1024, 44100), 512)),
              6.0, 0.1);
  EXPECT_EQ(l, r);

  // Disabled settings keep the coefficients but stop the processing; on
  // again without a design, the old boost is back.
  SpEQSettings off = s;
  off.enabled = 0;
  off.bands[0].gainDb = -20;
  eq.Configure(off);
  std::vector<float> x = sndsignal::Sine(1000, 0.25, 1024, 44100), y = x;
  eq.Process(y.data(), y.data(), 1024);
  EXPECT_EQ(x, y);
}

TEST(SpatialCore, SideExtractorTakesHalfTheWidthOfTheDifference) {
  std::vector<float> l = {1.0f, 0.5f, -1.0f}, r = {0.0f, 0.5f, 1.0f}, p(3), q(3);
  const std::vector<float> l0 = l, r0 = r;
  SpSideExtractor::Process(p.data(), q.data(), l.data(), r.data(), 0.8f, 3);
  for (int i = 0; i < 3; ++i) {
    const float f = 0.4f * (l0[i] - r0[i]);
    EXPECT_EQ(p[i], f);
    EXPECT_EQ(q[i], -f);
    EXPECT_EQ(l[i], l0[i] - f);
    EXPECT_EQ(r[i], r0[i] + f);
  }
}

// Four cookbook peaking sections at 44.1 kHz in cascade, in double precision.
std::vector<double> PeakingModel(const std::vector<float>& x, const SpEQBand (&bands)[4]) {
  std::vector<double> y(x.begin(), x.end());
  for (const SpEQBand& b : bands) {
    const double a = pow(10.0, b.gainDb * 0.025), w = 2.0 * M_PI * b.frequency / 44100.0;
    const double alpha = sin(w) / (2.0 * b.q), d = 1.0 + alpha / a;
    const double b0 = (1.0 + alpha * a) / d, b1 = -2.0 * cos(w) / d, b2 = (1.0 - alpha * a) / d, a1 = b1,
                 a2 = (1.0 - alpha / a) / d;
    double s1 = 0.0, s2 = 0.0;
    for (double& v : y) {
      const double in = v;
      v = b0 * in + s1;
      s1 = s2 + b1 * in - a1 * v;
      s2 = b2 * in - a2 * v;
    }
  }
  return y;
}

// The correction unit's fixed curve, and the same frequencies with gains of
// a selection's own, on an impulse.
TEST(SpatialCore, CorrectionUnitIsItsFixedCurveOrTheSelectionsGains) {
  struct Case {
    SpEQSelect select;
    float gains[4];
  };
  const Case cases[] = {
      {{1, 0, {-3.4f, -7.5f, -4.4f, -3.5f}}, {-2.6f, -3.2f, -2.7f, -2.0f}},
      {{1, 1, {-3.4f, -7.5f, -4.4f, -3.5f}}, {-3.4f, -7.5f, -4.4f, -3.5f}},
  };
  for (const Case& c : cases) {
    SpEQUnit unit;
    unit.Configure(c.select);
    ASSERT_TRUE(unit.Enabled());
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    l[0] = 1.0f;
    r[5] = 0.5f;
    const std::vector<float> x = l, xr = r;
    unit.Process(l.data(), r.data(), 1024);
    const SpEQBand bands[4] = {
        {2842, 1, c.gains[0]}, {7730, 1, c.gains[1]}, {13889, 1, c.gains[2]}, {18712, 1, c.gains[3]}};
    const std::vector<double> ml = PeakingModel(x, bands), mr = PeakingModel(xr, bands);
    for (int i = 0; i < 1024; ++i) {
      ASSERT_NEAR(l[i], ml[i], 2e-5) << c.select.customGains << " " << i;
      ASSERT_NEAR(r[i], mr[i], 2e-5) << c.select.customGains << " " << i;
    }
  }
  SpEQUnit off;
  off.Configure(SpEQSelect{0, 1, {-20, -20, -20, -20}});
  EXPECT_FALSE(off.Enabled());
}

}  // namespace
