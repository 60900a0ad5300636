// The filter designers against their responses, the normalisation limits,
// the decay factor and the damping of a resonance.
#include <gtest/gtest.h>
#include <math.h>

#include "MultiStageTestSupport.h"

namespace {

using namespace mstest;

// Checks the filter designers without running any audio. Most tests turn a design's coefficients
// into a level in dB at chosen frequencies through ResponseDb and compare that with the gain asked
// for. The others compare coefficients directly, where two requests must give the same filter, or
// follow a section's poles to its decay factor and from there to a tail length in frames.
TEST(MultiStageDesigners, SecondOrderPassesAreThreeDbDownAtTheirCorner) {
  for (double f : {40.0, 1000.0, 9000.0}) {
    // With a damping of 1.414 the gain at the corner is 1/1.414, which is -3.01 dB.
    const double lp = ResponseDb(DesignLowPass2(48000, f, 1.414), f), hp = ResponseDb(DesignHighPass2(48000, f, 1.414), f);
    EXPECT_NEAR(lp, -3.01, 0.05) << f;
    EXPECT_NEAR(hp, -3.01, 0.05) << f;
    EXPECT_NEAR(ResponseDb(DesignLowPass2(48000, f, 1.414), f / 20), 0.0, 0.01) << f;
    // A second-order slope falls about 40 dB per decade, so a twentieth of the corner frequency
    // lies near -52 dB.
    EXPECT_LT(ResponseDb(DesignHighPass2(48000, f, 1.414), f / 20), -40.0) << f;
    EXPECT_NEAR(ResponseDb(DesignLowPass1(48000, f), f), -3.01, 0.05) << f;
    EXPECT_NEAR(ResponseDb(DesignHighPass1(48000, f), f), -3.01, 0.05) << f;
  }
  // The band-pass: flat between its corners, down at both.
  const BiquadDesign bp = DesignBandPass(48000, 20, 20000);
  EXPECT_NEAR(ResponseDb(bp, 1000), 0.0, 0.05);
  EXPECT_LT(ResponseDb(bp, 20), -2.5);
}

// Beyond 11/24 of the rate a design is that of 11/24; below 1/4800, of 1/4800.
TEST(MultiStageDesigners, FrequenciesAreKeptWithinTheirLimits) {
  struct Case {
    double asked, acts;
  } cases[] = {{23000, 22000}, {30000, 22000}, {5, 10}, {0, 10}, {-100, 10}};
  for (const Case& c : cases) {
    const BiquadDesign a = DesignLowPass2(48000, c.asked, 0.7), b = DesignLowPass2(48000, c.acts, 0.7);
    EXPECT_TRUE(a.b0 == b.b0 && a.a1 == b.a1 && a.a2 == b.a2) << c.asked;
    const BiquadDesign p = DesignPeaking(48000, c.asked, 3, 6, 1.0 / 12), q = DesignPeaking(48000, c.acts, 3, 6, 1.0 / 12);
    EXPECT_TRUE(p.b0 == q.b0 && p.a2 == q.a2) << c.asked;
  }
  EXPECT_EQ(MultiStageNormalise(48000, 22000), 11.0 / 24.0);
}

TEST(MultiStageDesigners, PeakingSectionsBoostAndCutAroundTheirFrequency) {
  // At 0 dB the numerator equals the denominator.
  for (double f : {100.0, 1000.0, 10000.0}) {
    // A gain of 0 dB must leave the signal alone, so zeros and poles have to cancel whatever the
    // frequency.
    const BiquadDesign d = DesignPeaking(48000, f, 4, 0, 1.0 / 12);
    EXPECT_NEAR(d.b0, 1.0, 1e-15);
    EXPECT_NEAR(d.b1, d.a1, 1e-15);
    EXPECT_NEAR(d.b2, d.a2, 1e-15);
  }
  const BiquadDesign boost = DesignPeaking(48000, 1000, 4, 9, 1.0 / 12), cut = DesignPeaking(48000, 1000, 4, -9, 1.0 / 12);
  EXPECT_GT(ResponseDb(boost, 1000), 8.0);
  EXPECT_LT(ResponseDb(cut, 1000), -8.0);
  EXPECT_NEAR(ResponseDb(boost, 30), 0.0, 0.5);
  EXPECT_NEAR(ResponseDb(cut, 15000), 0.0, 1.0);
}

TEST(MultiStageDesigners, ShelvesMoveOneSideOfTheirFrequency) {
  for (double gain : {-12.0, 6.0}) {
    const BiquadDesign low = DesignLowShelf(48000, 200, 0.5, gain), high = DesignHighShelf(48000, 6000, 0.5, gain);
    // Measured a decade below the corner, where the shelf has nearly reached its full gain; hence
    // the tolerance of 1 dB.
    EXPECT_NEAR(ResponseDb(low, 20), gain, 1.0) << gain;
    EXPECT_NEAR(ResponseDb(low, 10000), 0.0, 0.5) << gain;
    EXPECT_NEAR(ResponseDb(high, 20000), gain, 1.5) << gain;
    EXPECT_NEAR(ResponseDb(high, 100), 0.0, 0.5) << gain;
  }
}

TEST(MultiStageDesigners, DecayFactorFollowsTheLargestPoleRadius) {
  // Poles at 0.99 and 0.5 (real), and a complex pair of radius 0.99.
  const MultiStageSection real{1, 0, 0, -(0.99f + 0.5f), 0.99f * 0.5f};
  // A complex pair of radius r and angle w has a1 = -2 r cos(w) and a2 = r * r.
  const MultiStageSection pair{1, 0, 0, -2.0f * 0.99f * cosf(0.3f), 0.99f * 0.99f};
  for (const MultiStageSection& s : {real, pair}) {
    const float factor = SectionDecayFactor(s);
    // The factor is 1 / (1 - radius): 1 / 0.01 = 100. The smaller real pole at 0.5 must not count.
    EXPECT_NEAR(factor, 100.0f, 0.05f);
    // 691 frames are 6.91 times the factor, and 0.99 to the power 691 is about 0.001, a decay of
    // 60 dB.
    EXPECT_NEAR(double(SectionTailFrames(factor)), 691.0, 1.0);
  }
  EXPECT_EQ(SectionDecayFactor(MultiStageSection{1, 0, 0, 0, 0}), 1.0f);
  // A pole at radius 1 never decays, so the tail is held at the largest signed 32-bit value.
  EXPECT_EQ(SectionTailFrames(SectionDecayFactor(MultiStageSection{1, 0, 0, -1.0f, 0})), 0x7FFFFFFFu);
}

TEST(MultiStageDesigners, ResonanceSetsTheDamping) {
  EXPECT_DOUBLE_EQ(ResonanceToDamping(0), 1.414);
  EXPECT_NEAR(ResonanceToDamping(100), 0.2828, 1e-12);
  // From 0 to 100 the damping falls with the square root of the resonance: 25 takes off half of
  // 1.1312.
  EXPECT_NEAR(ResonanceToDamping(25), 1.414 - 1.1312 * 0.5, 1e-12);
  // Below zero the change is linear instead: -10 adds a tenth of 1.1312.
  EXPECT_NEAR(ResonanceToDamping(-10), 1.414 + 0.11312, 1e-12);
}

}  // namespace
