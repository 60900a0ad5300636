// Direction lookups and the binaural processor.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/partner/3d/SpatialBinaural.h"
#include "tests/support/SndSignal.h"

using namespace spatial_core;

namespace {

// Order 8 is the one order these tests see accepted; 4 and 6 are refused further down. Tests that
// want gains without filters overwrite mode after the call.
SpBinauralSettings Full(float azimuth, float elevation, int32_t kind = SP_LOOKUP_NEAREST) {
  SpBinauralSettings s;
  s.mode = SP_MODE_FULL;
  s.kind = kind;
  s.azimuth = azimuth;
  s.elevation = elevation;
  s.order = 8;
  return s;
}

struct Ears {
  std::vector<float> left, right;
};

// Feeds the signal in pieces of at most kMaxFrames, the last one shorter. The source comes by
// reference and keeps its state, so several Render calls on one object continue the same fade or
// glide; the cross-fade and glide tests count on this.
Ears Render(SpBinauralSource& p, const std::vector<float>& x) {
  Ears e{std::vector<float>(x.size()), std::vector<float>(x.size())};
  for (size_t at = 0; at < x.size(); at += kMaxFrames) {
    const uint32_t n = uint32_t(std::min<size_t>(kMaxFrames, x.size() - at));
    p.Process(e.left.data() + at, e.right.data() + at, x.data() + at, n);
  }
  return e;
}

// Whether y = x + sum c_j y[n-j] is stable: the step-down recursion's
// reflection coefficients all inside the unit circle.
bool Stable(const float* c) {
  double a[9] = {1.0};
  // The filter adds c_j y[n-j], so its denominator is 1 - sum c_j z^-j and the signs must flip
  // before the recursion. With c[0] = 0.9 alone, a[1] is -0.9, the steps from 8 down to 2 see k =
  // 0, and the last sees |k| = 0.9: stable. With c[0] = 1 the last step fails.
  for (int j = 0; j < 8; ++j) a[j + 1] = -double(c[j]);
  for (int n = 8; n > 0; --n) {
    const double k = a[n];
    // Written as a negated comparison so that a NaN coefficient also counts as unstable.
    if (!(fabs(k) < 1.0)) return false;
    double b[9];
    // Needs the scratch array: a[j] and a[n - j] are each read for two results, so writing in
    // place would mix orders n and n - 1. The divisor is above zero because |k| < 1 was just
    // checked.
    for (int j = 0; j < n; ++j) b[j] = (a[j] - k * a[n - j]) / (1.0 - k * k);
    for (int j = 0; j < n; ++j) a[j] = b[j];
  }
  return true;
}

// The first output sample of an impulse shows the bare gain, since the recursive filter has no
// history yet: 0.5 x 1.4051 x 1.4109068 = 0.99123 at the near ear. Azimuth 270 is the mirror of
// 90, so the same numbers must appear with the ears swapped.
TEST(SpatialBinaural, LeftImpulseReachesTheFarEarTwentyNineSamplesLater) {
  for (const bool mirrored : {false, true}) {
    SpBinauralSource p;
    ASSERT_EQ(p.Configure(1, Full(mirrored ? 270.0f : 90.0f, 0.0f)), 0);
    const Ears e = Render(p, sndsignal::Impulse(64));
    const std::vector<float>& near = mirrored ? e.right : e.left;
    const std::vector<float>& far = mirrored ? e.left : e.right;
    EXPECT_NEAR(near[0], 0.5 * 1.4051 * 1.4109068, 1e-5);
    EXPECT_NEAR(near[0], 0.99123, 1e-5);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(far[i], 0.0f) << i;
    EXPECT_NEAR(far[29], 0.08028, 1e-5);
    EXPECT_NEAR(far[29], 0.5 * 0.1138 * 1.4109068, 1e-6);
  }
}

TEST(SpatialBinaural, TableGainsAndDelaysAreTheMeasuredOnes) {
  // Sums, and sums weighted by the entry number, of the 35 measured rows.
  double near = 0, far = 0, weightedNear = 0, weightedFar = 0;
  int delays = 0, weightedDelays = 0;
  for (int e = 0; e < 35; ++e) {
    const SpDirectionEntry d = SpDirectionTableEntry(e);
    near += d.gainNear;
    far += d.gainFar;
    delays += d.delayFar;
    // The plain sum misses two swapped rows and the weighted one shows them: swapping delays 4 and
    // 10 between weights 2 and 5 keeps the sum but moves the weighted sum by 18. Weights start at
    // 1 so that row 0 counts too.
    weightedNear += (e + 1) * double(d.gainNear);
    weightedFar += (e + 1) * double(d.gainFar);
    weightedDelays += (e + 1) * d.delayFar;
  }
  EXPECT_NEAR(near, 28.601, 1e-5);
  EXPECT_NEAR(far, 10.3202, 1e-5);
  EXPECT_NEAR(weightedNear, 559.0199, 1e-4);
  EXPECT_NEAR(weightedFar, 204.6526, 1e-4);
  EXPECT_EQ(delays, 365);
  EXPECT_EQ(weightedDelays, 6557);
  // Entry 14 is the one found straight ahead; with all feedback terms zero its filters pass the
  // signal unchanged.
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(SpDirectionTableEntry(14).coefficientsNear[j], 0.0f);
    EXPECT_EQ(SpDirectionTableEntry(14).coefficientsFar[j], 0.0f);
  }
  EXPECT_EQ(SpDirectionTableEntry(17).coefficientsNear[2], -0.4062f);
  EXPECT_EQ(SpDirectionTableEntry(17).coefficientsFar[7], 0.1719f);
}

TEST(SpatialBinaural, NearestLookupQuantisesToTheTable) {
  struct Case {
    float azimuth, elevation;
    int entry;
    bool mirrored;
  };
  // At elevation 0 azimuth 10 falls to entry 14 and 16 to entry 15. Elevation 14 stays in that
  // row, while 15 is a tie and goes up to the next. Azimuths above 180 are folded: 330 becomes 30,
  // entry 15 with the ears swapped. At the poles the azimuth has no influence.
  const Case cases[] = {
      {10, 0, 14, false},  {16, 0, 15, false},  {90, 14, 17, false}, {80, 15, 23, false}, {90, 15, 24, false}, {0, 90, 34, false},
      {123, 90, 34, false}, {200, -90, 0, false}, {330, 0, 15, true}, {359, 0, 14, false}, {180, 0, 20, false},
      {350, 30, 21, true},  {0, -30, 8, false},   {45, -45, 9, false},
  };
  for (const Case& c : cases) {
    SpDirectionFilter f;
    ASSERT_EQ(SpLookupDirection(&f, SP_LOOKUP_NEAREST, c.azimuth, c.elevation, 8, 0, 0), 0);
    const SpDirectionEntry e = SpDirectionTableEntry(c.entry);
    // Index 0 is the left ear and 1 the right, so a mirrored direction has its near ear at 1. The
    // near ear carries no delay.
    const int near = c.mirrored ? 1 : 0;
    EXPECT_EQ(f.gain[near], e.gainNear) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(f.gain[1 - near], e.gainFar) << c.azimuth << "/" << c.elevation;
    EXPECT_EQ(f.delay[1 - near], e.delayFar);
    EXPECT_EQ(f.delay[near], 0);
    EXPECT_EQ(f.coefficients[1 - near][3], e.coefficientsFar[3]);
  }
  SpDirectionFilter f;
  for (float bad : {-1.0f, 361.0f, NAN}) EXPECT_EQ(SpLookupDirection(&f, 0, bad, 0, 8, 0, 0), 1);
  EXPECT_EQ(SpLookupDirection(&f, 0, 0, 91, 8, 0, 0), 1);
  EXPECT_EQ(SpLookupDirection(&f, 0, 0, 0, 4, 0, 0), 1);
  EXPECT_EQ(SpLookupDirection(&f, 1, 20, 25, 6, 0, 0), 1);
  EXPECT_EQ(SpLookupDirection(&f, 4, 0, 0, 8, 0, 0), 1);
}

// The weighted sum of table entries in double.
struct Weighted {
  int entry;
  double weight;
};
// Reads index 0 as the near ear, so it fits directions on the left half only. The weights of a
// list must add up to 1.
void ExpectBlend(float azimuth, float elevation, std::initializer_list<Weighted> parts) {
  SpDirectionFilter f;
  ASSERT_EQ(SpLookupDirection(&f, SP_LOOKUP_INTERPOLATED, azimuth, elevation, 8, 0, 0), 0);
  double near = 0, far = 0, delay = 0, c0 = 0;
  for (const Weighted& w : parts) {
    const SpDirectionEntry e = SpDirectionTableEntry(w.entry);
    near += w.weight * e.gainNear;
    far += w.weight * e.gainFar;
    delay += w.weight * e.delayFar;
    c0 += w.weight * e.coefficientsFar[0];
  }
  EXPECT_NEAR(f.gain[0], near, 1e-6) << azimuth << "/" << elevation;
  EXPECT_NEAR(f.gain[1], far, 1e-6);
  // The delay is blended as a fraction and then rounded, halves upwards, to whole samples.
  EXPECT_EQ(f.delay[1], uint8_t(floor(delay + 0.5)));
  EXPECT_NEAR(f.coefficients[1][0], c0, 1e-5);
}

TEST(SpatialBinaural, InterpolatedLookupBlendsTwoOrThreePoints) {
  // The weights agree with entries 21, 22 and 15 lying at azimuths 15, 45 and 30: 0.75 x 15 + 45 /
  // 12 + 30 / 6 = 20. Entries 21 and 22 together hold 5/6, which is 25 of the 30 degrees between
  // the two rows.
  ExpectBlend(20, 25, {{21, 0.75}, {22, 1.0 / 12}, {15, 1.0 / 6}});
  ExpectBlend(20, 10, {{14, 1.0 / 6}, {15, 0.5}, {21, 1.0 / 3}});
  ExpectBlend(10, 75, {{27, 1.0 / 3}, {28, 1.0 / 6}, {34, 0.5}});
  ExpectBlend(45, 0, {{15, 0.5}, {16, 0.5}});
  ExpectBlend(90, 0, {{17, 1.0}});

  SpDirectionFilter f;
  ASSERT_EQ(SpLookupDirection(&f, SP_LOOKUP_INTERPOLATED, 20, 25, 8, 0, 0), 0);
  EXPECT_NEAR(f.gain[0] * kSpGainNormal, 1.51139, 5e-5);
  EXPECT_NEAR(f.gain[1] * kSpGainNormal, 0.58214, 1e-5);
  EXPECT_EQ(f.delay[1], 7);
  for (float bad : {-0.5f, 360.5f}) EXPECT_EQ(SpLookupDirection(&f, 1, bad, 0, 8, 0, 0), 1);
}

// Averaging the coefficients of stable recursive filters does not in general give a stable one, so
// checking the table alone would not cover the blends.
TEST(SpatialBinaural, EveryTableFilterAndEveryBlendIsStable) {
  for (int e = 0; e < 35; ++e) {
    EXPECT_TRUE(Stable(SpDirectionTableEntry(e).coefficientsNear)) << e;
    EXPECT_TRUE(Stable(SpDirectionTableEntry(e).coefficientsFar)) << e;
  }
  // Steps of 2.5 are exact in binary, so the counter reaches 90 without drift: 73 elevations by
  // 144 azimuths.
  for (float el = -90.0f; el <= 90.0f; el += 2.5f)
    for (float az = 0.0f; az < 360.0f; az += 2.5f) {
      SpDirectionFilter f;
      ASSERT_EQ(SpLookupDirection(&f, SP_LOOKUP_INTERPOLATED, az, el, 8, 0, 0), 0);
      ASSERT_TRUE(Stable(f.coefficients[0]) && Stable(f.coefficients[1])) << az << "/" << el;
    }
  for (int32_t i = 0; i < 5; ++i) {
    SpDirectionFilter f;
    ASSERT_EQ(SpLookupDirection(&f, SP_LOOKUP_SPEAKER, 0, 0, 8, 0, i), 0);
    EXPECT_TRUE(Stable(f.coefficients[0]) && Stable(f.coefficients[1])) << i;
  }
}

TEST(SpatialBinaural, FixedSpeakersAndTheirFailures) {
  SpDirectionFilter left, right;
  ASSERT_EQ(SpLookupDirection(&left, SP_LOOKUP_SIDE, 0, 0, 8, 0, 0), 0);
  ASSERT_EQ(SpLookupDirection(&right, SP_LOOKUP_SIDE, 0, 0, 8, 0, 1), 0);
  EXPECT_EQ(left.gain[0], 1.4051f);
  EXPECT_EQ(left.delay[1], 29);
  EXPECT_EQ(right.gain[1], 1.4051f);
  EXPECT_EQ(right.delay[0], 29);
  // Mirroring must swap the filters along with the gains and delays.
  EXPECT_EQ(right.coefficients[1][0], left.coefficients[0][0]);

  SpDirectionFilter s;
  ASSERT_EQ(SpLookupDirection(&s, SP_LOOKUP_SPEAKER, 0, 0, 8, 0, 4), 0);  // rear right: mirrored
  EXPECT_EQ(s.gain[1], 1.4713f);
  EXPECT_EQ(s.delay[0], 22);
  EXPECT_EQ(SpLookupDirection(&s, SP_LOOKUP_SPEAKER, 0, 0, 8, 0, 5), 1);
  EXPECT_EQ(SpLookupDirection(&s, SP_LOOKUP_SIDE, 0, 0, 8, 0, 2), 1);
  EXPECT_EQ(SpLookupDirection(&s, SP_LOOKUP_SIDE, 0, 0, 8, 1, 0), 1);

  // A failed lookup keeps the gains the processor had.
  SpBinauralSource p;
  SpBinauralSettings g = Full(90, 0);
  g.mode = SP_MODE_GAINS;
  ASSERT_EQ(p.Configure(1, g), 0);
  SpBinauralSettings bad = g;
  bad.kind = SP_LOOKUP_SPEAKER;
  bad.sideOrIndex = 5;
  // After the failure the reported mode is SP_MODE_NONE, yet the earlier left gain of 0.99123
  // still reaches the output.
  EXPECT_EQ(p.Configure(1, bad), 1);
  EXPECT_EQ(p.Mode(), SP_MODE_NONE);
  const Ears e = Render(p, std::vector<float>(4, 1.0f));
  EXPECT_NEAR(e.left[0], 0.99123, 1e-5);
}

TEST(SpatialBinaural, UnconfiguredAndFixedPan) {
  SpBinauralSource p;
  Ears e = Render(p, std::vector<float>(8, 1.0f));
  // Without any configuration both ears get the input at half level.
  EXPECT_EQ(e.left[3], 0.5f);
  EXPECT_EQ(e.right[3], 0.5f);
  SpBinauralSettings pan;
  pan.mode = SP_MODE_FIXED_PAN;
  pan.panLeft = 0.25f;
  pan.panRight = 0.75f;
  pan.unity = 1;
  p.Configure(1, pan);
  e = Render(p, std::vector<float>(8, 1.0f));
  // With unity set, the output is twice the pan value: 0.25 gives 0.5 and 0.75 gives 1.5.
  EXPECT_EQ(e.left[0], 0.5f);
  EXPECT_EQ(e.right[0], 1.5f);
}

TEST(SpatialBinaural, ModeChangesCrossFadeOver4096Samples) {
  SpBinauralSettings gains = Full(90, 0);
  gains.mode = SP_MODE_GAINS;
  SpBinauralSource p;
  ASSERT_EQ(p.Configure(1, gains), 0);
  Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_EQ(p.FadePosition(), 1.0f);

  p.Configure(0, Full(90, 0));
  Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_TRUE(p.CrossFading());
  // Position 1 means gains only and 0 full rendering. It moves 1/4096 a sample, so 1024 samples
  // take it to 0.75.
  EXPECT_NEAR(p.FadePosition(), 1.0 - 1024.0 / 4096.0, 1e-4);
  // Back at once: the fade turns round from where it got to.
  p.Configure(0, gains);
  Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_NEAR(p.FadePosition(), 1.0, 1e-4);
  Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_FALSE(p.CrossFading());
  EXPECT_EQ(p.FadePosition(), 1.0f);

  // A whole fade from gains only to full lasts 4096 samples.
  p.Configure(0, Full(90, 0));
  for (int i = 0; i < 3; ++i) Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_TRUE(p.CrossFading());
  Render(p, std::vector<float>(1024, 1.0f));
  EXPECT_NEAR(p.FadePosition(), 0.0, 1e-4);
  // After 4096 steps the position is only within rounding of 0. One further sample is processed
  // before it is exactly 0 and the fade counts as ended.
  Render(p, std::vector<float>(1, 1.0f));
  EXPECT_EQ(p.FadePosition(), 0.0f);
  EXPECT_FALSE(p.CrossFading());
}

TEST(SpatialBinaural, ReconfiguringGlidesTheGains) {
  SpBinauralSettings s = Full(0, 0);
  s.mode = SP_MODE_GAINS;
  SpBinauralSource p;
  p.Configure(1, s);
  // Rendering exactly 128 samples puts the next call at the start of a new gain step.
  Ears e = Render(p, std::vector<float>(128, 1.0f));
  EXPECT_NEAR(e.left[0], 0.5 * 0.7088 * 1.4109068, 1e-6);  // straight ahead at half level
  s.azimuth = 90;
  p.Configure(0, s);
  e = Render(p, std::vector<float>(256, 1.0f));
  const double from = 0.7088 * 1.4109068, to = 1.4051 * 1.4109068;
  // Each step covers 3 percent of what remains and holds for 128 samples: from 1.00005 towards
  // 1.98247 the gain becomes 1.02952, then 1.05811. The output shows half of these.
  const double first = from + (to - from) * 0.03, second = first + (to - first) * 0.03;
  EXPECT_NEAR(e.left[0], 0.5 * first, 1e-5);
  EXPECT_NEAR(e.left[127], 0.5 * first, 1e-5);
  EXPECT_NEAR(e.left[128], 0.5 * second, 1e-5);
}

}  // namespace
