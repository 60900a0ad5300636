// Speaker panning against a double-precision model: the pan table, angle
// conversion, direction gains with and without the speaker table, spread,
// and the 2D positional kernel.
#include <cmath>

#include "sound/hierarchy/SndPanning.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const SndChannelConfig kStereo = SND_CHANNEL_CONFIG_STEREO;
const SndChannelConfig kMono = SndStandardChannelConfig(SND_SPEAKER_FRONT_CENTER);

// Speaker tables come from the engine's default pool.
using PanningTest = hiertest::HierarchyTest;

// The model: sin^2 law between left (+pi/2) and right (-pi/2), mirrored behind.
void ModelGains(double azimuth, double* left, double* right) {
  double a = -azimuth;                                 // positive to the left
  double folded = a > kPi / 2 ? kPi - a : a < -kPi / 2 ? -kPi - a : a;
  double t = std::sin((folded + kPi / 2) / 2);
  *left = t;
  *right = std::sqrt(1 - t * t);
}

TEST_F(PanningTest, TableAndAngles) {
  EXPECT_FLOAT_EQ(SndPanTable[64], 0.5f);
  EXPECT_FLOAT_EQ(SndPanTable[128], 1.0f);
  EXPECT_FLOAT_EQ(SndPanTable[0], 0.0f);
  uint32_t units[2], gap = 0;
  const float ok[2] = {30.0f, 110.0f};
  ASSERT_EQ(SndConvertSpeakerAngles(ok, 2, units, &gap), SND_Success);
  EXPECT_EQ(units[0], 43u);
  EXPECT_EQ(units[1], 156u);
  EXPECT_EQ(gap, 43u);
  const float notIncreasing[2] = {100.0f, 90.0f};
  EXPECT_EQ(SndConvertSpeakerAngles(notIncreasing, 2, units, &gap), SND_Fail);
  const float firstTooWide[1] = {95.0f};
  EXPECT_EQ(SndConvertSpeakerAngles(firstTooWide, 1, units, &gap), SND_Fail);
}

TEST_F(PanningTest, DirectionGainsWithTheDefaultPanningWord) {
  SndOutputDevice dev;
  ASSERT_EQ(SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  struct Case {
    float azimuth;
    float left, right;
  };
  const Case cases[] = {
      {0.0f, 0.70710677f, 0.70710677f},
      {float(-kPi / 2), 1.0f, 0.0f},
      {float(kPi / 2), 0.0f, 1.0f},
      {float(kPi), 0.70710677f, 0.70710677f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth);
    float g[2];
    ASSERT_EQ(SndComputePanGainsFromDevice(&dev, c.azimuth, kStereo, g), SND_Success);
    EXPECT_NEAR(g[0], c.left, 1e-4);
    EXPECT_NEAR(g[1], c.right, 1e-4);
  }
  // Against the model over the circle (steps of pi/256, so within a step).
  for (int k = -64; k <= 64; ++k) {
    double az = k * kPi / 64;
    double l, r;
    ModelGains(az, &l, &r);
    float g[2];
    SndComputePanGainsFromDevice(&dev, float(az), kStereo, g);
    EXPECT_NEAR(g[0], l, 0.02) << az;
    EXPECT_NEAR(g[1], r, 0.02) << az;
    EXPECT_NEAR(double(g[0]) * g[0] + double(g[1]) * g[1], 1.0, 1e-4) << "constant power at " << az;
  }
  SndOutputDeviceTerm(&dev);
}

TEST_F(PanningTest, SpreadZeroOnOneChannelEqualsTheDirectionGainsAndBuildsTheTable) {
  SndOutputDevice dev;
  ASSERT_EQ(SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  dev.panningWord = 2;  // through the speaker table
  EXPECT_EQ(SndOutputDeviceFindPanTable(&dev, SND_SPEAKER_SETUP_STEREO), nullptr);
  for (float az : {0.0f, 0.4f, -1.2f, 2.5f, -3.0f}) {
    float direct[2];
    ASSERT_EQ(SndComputePanGainsFromDevice(&dev, az, kStereo, direct), SND_Success);
    ASSERT_NE(SndOutputDeviceFindPanTable(&dev, SND_SPEAKER_SETUP_STEREO), nullptr);
    float m[4];
    SndComputePanGains(az, 0.0f, 0.0f, m, 1, kStereo, &dev);
    EXPECT_NEAR(m[0], direct[0], 1e-5) << az;
    EXPECT_NEAR(m[1], direct[1], 1e-5) << az;
    EXPECT_NEAR(double(m[0]) * m[0] + double(m[1]) * m[1], 1.0, 1e-4);
  }
  // The table itself: all to the first speaker at its angle, halves ahead.
  const SndSpeakerPanTable* t = SndOutputDeviceFindPanTable(&dev, SND_SPEAKER_SETUP_STEREO);
  EXPECT_NEAR(t->gains[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(t->gains[dev.angles[0]][1], 1.0f, 1e-6);
  // A one-channel output takes everything.
  float m[4];
  SndComputePanGains(1.0f, 50.0f, 0.0f, m, 1, kMono, &dev);
  EXPECT_EQ(m[0], 1.0f);
  SndOutputDeviceTerm(&dev);
}

TEST_F(PanningTest, FullSpreadSendsAStereoSourceEverywhere) {
  SndOutputDevice dev;
  ASSERT_EQ(SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  float m[8];
  SndComputePanGains(0.0f, 100.0f, 0.0f, m, 2, kStereo, &dev);
  // The inputs share the power (a half each) and both reach both sides.
  for (int row = 0; row < 2; ++row) {
    EXPECT_NEAR(double(m[row * 4]) * m[row * 4] + double(m[row * 4 + 1]) * m[row * 4 + 1], 0.5, 1e-3);
    EXPECT_GT(m[row * 4], 0.25f);
    EXPECT_GT(m[row * 4 + 1], 0.25f);
  }
  SndComputePanGains(0.0f, 0.0f, 0.0f, m, 2, kStereo, &dev);
  EXPECT_NEAR(m[0], m[4], 1e-6) << "no spread: both inputs straight ahead";
  SndOutputDeviceTerm(&dev);
}

// A bus layout word whose mask names 20 speakers (0xFFFFF002) builds a
// table from the device's angles only, every gain within [0, 1].
TEST_F(PanningTest, ASpeakerTableForMoreSpeakersThanAnglesStaysWithinItsSteps) {
  SndOutputDevice dev;
  ASSERT_EQ(SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  const float angles[4] = {30.0f, 60.0f, 110.0f, 150.0f};
  ASSERT_EQ(SndOutputDeviceSetSpeakerAngles(&dev, angles, 4), SND_Success);
  dev.panningWord = 2;
  const SndChannelConfig wild = 0xFFFFF002u;
  SndSpeakerPanTable* t = nullptr;
  ASSERT_EQ(SndOutputDeviceAddPanTable(&dev, SndChannelMask(wild), &t), SND_Success);
  for (int j = 0; j <= 256; ++j)
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(t->gains[j][k] >= 0.0f && t->gains[j][k] <= 1.0f) << j;
  float g[2];
  ASSERT_EQ(SndComputePanGainsFromDevice(&dev, 0.3f, wild, g), SND_Success);
  EXPECT_NEAR(double(g[0]) * g[0] + double(g[1]) * g[1], 1.0, 1e-4);
  SndOutputDeviceTerm(&dev);
}

// Spread and focus are percentages and the azimuth a direction, whatever a
// curve gives: a spread of 1e9 or more pans as 100 does, and a value that
// is not a number as 0 (straight ahead for the azimuth).
TEST_F(PanningTest, WildSpreadFocusAndAzimuthPanAsTheirBounds) {
  SndOutputDevice dev;
  ASSERT_EQ(SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0), SND_Success);
  for (uint32_t word : {1u, 2u}) {
    dev.panningWord = word;
    ASSERT_EQ(SndOutputDeviceAddPanTable(&dev, SndChannelMask(kStereo), nullptr), SND_Success);
    const float inf = INFINITY, nan = NAN;
    const struct {
      float azimuth, spread, focus;  // wild
      float azimuthAs, spreadAs, focusAs;
    } cases[] = {{0.5f, 1e9f, 0.0f, 0.5f, 100.0f, 0.0f},   {0.5f, 2e11f, 0.0f, 0.5f, 100.0f, 0.0f},
                 {0.5f, inf, 0.0f, 0.5f, 100.0f, 0.0f},    {0.5f, nan, 0.0f, 0.5f, 0.0f, 0.0f},
                 {0.5f, -5.0f, 0.0f, 0.5f, 0.0f, 0.0f},    {0.5f, 50.0f, nan, 0.5f, 50.0f, 0.0f},
                 {0.5f, 50.0f, 1e12f, 0.5f, 50.0f, 100.0f}, {nan, 30.0f, 0.0f, 0.0f, 30.0f, 0.0f},
                 {inf, 30.0f, 0.0f, 0.0f, 30.0f, 0.0f},    {float(0.5 + 2 * kPi * 1000), 0.0f, 0.0f, 0.5f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "word " << word << ": " << c.azimuth << " " << c.spread << " " << c.focus);
      float wild[8], bound[8];
      SndComputePanGains(c.azimuth, c.spread, c.focus, wild, 2, kStereo, &dev);
      SndComputePanGains(c.azimuthAs, c.spreadAs, c.focusAs, bound, 2, kStereo, &dev);
      for (int i : {0, 1, 4, 5}) {
        ASSERT_TRUE(std::isfinite(wild[i])) << i;
        EXPECT_NEAR(wild[i], bound[i], 2e-2) << i;
      }
    }
  }
  SndOutputDeviceTerm(&dev);
}

TEST_F(PanningTest, PositionalKernelAndConversion) {
  float m[8];
  struct Case {
    float x;
    float first, second;
  };
  for (const Case& c : {Case{0.5f, 0.70710677f, 0.70710677f}, Case{0.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f}}) {
    SndComputeSpeakerPanningMatrix(c.x, 0, 0, true, kMono, kStereo, m);
    EXPECT_NEAR(m[0], c.first, 1e-6) << c.x;
    EXPECT_NEAR(m[1], c.second, 1e-6) << c.x;
  }
  // Stereo input, panned right: the left input falls silent.
  SndComputeSpeakerPanningMatrix(1.0f, 0, 0, true, kStereo, kStereo, m);
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_EQ(m[5], 1.0f);
  // Without the panner: mono to stereo at -3 dB each; stereo to centre.
  SndComputeSpeakerPanningMatrix(0.0f, 0, 0, false, kMono, kStereo, m);
  EXPECT_FLOAT_EQ(m[0], 0.70710677f);
  EXPECT_FLOAT_EQ(m[1], 0.70710677f);
  SndComputeChannelConversionMatrix(kStereo, kMono, m);
  EXPECT_FLOAT_EQ(m[0], 0.70710677f);
  EXPECT_FLOAT_EQ(m[4], 0.70710677f);
  // Layouts of different types give nothing; two anonymous ones the identity.
  SndComputeChannelConversionMatrix(SndAnonymousChannelConfig(2), kStereo, m);
  EXPECT_EQ(m[0] + m[1] + m[4] + m[5], 0.0f);
  SndComputeChannelConversionMatrix(SndAnonymousChannelConfig(2), SndAnonymousChannelConfig(2), m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[5], 1.0f);
  EXPECT_EQ(m[1], 0.0f);
}

}  // namespace
