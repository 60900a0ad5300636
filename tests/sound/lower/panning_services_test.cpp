/*
 * Checks how a direction or position becomes one gain per speaker, over a triangulated 3D layout
 * and across a plain stereo pair. In the layout tests, Build makes a layout from angles in degrees
 * and records it for TearDown to release, and Pan queries it through a buffer with a guard value.
 * The triangulation is also run directly on flat 2D points. The tests without the fixture work on
 * channel configs and a small gain matrix, so they have nothing to release.
 */
#include <math.h>

#include <vector>

#include "LowerTestSupport.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndPanningServices.h"

namespace {

using lowertest::LowerTest;

constexpr float kDeg = 3.14159265f / 180.0f;

class SpeakerLayoutTest : public LowerTest {
 protected:
  // The position of a pair in the list becomes the speaker's index, and the gains are later
  // checked by that index.
  SndSpeakerLayout3D* Build(const std::vector<std::pair<float, float>>& degrees) {
    std::vector<SndSpeakerRecord> speakers;
    for (auto [az, el] : degrees) speakers.push_back({0.0f, az * kDeg, el * kDeg});
    SndSpeakerLayout3D* layout = nullptr;
    EXPECT_EQ(SndCreateSpeakerLayout3D(SndPluginAllocator(), speakers.data(), uint32_t(speakers.size()), &layout),
              SND_Success);
    layouts.push_back(layout);
    return layout;
  }
  std::vector<float> Pan(SndSpeakerLayout3D* layout, float azDeg, float elDeg, uint32_t outputs) {
    // The fill of -7 can't be a gain, so a write one past the requested outputs shows up. The
    // guard is popped before the gains are returned.
    std::vector<float> gains(outputs + 1, -7.0f);  // one guard past the outputs
    EXPECT_EQ(SndPanToSpeakerLayout3D(layout, azDeg * kDeg, elDeg * kDeg, outputs, gains.data()), SND_Success);
    EXPECT_EQ(gains[outputs], -7.0f) << "nothing written past the outputs";
    gains.pop_back();
    return gains;
  }
  void TearDown() override {
    for (SndSpeakerLayout3D* l : layouts) SndReleaseSpeakerLayout3D(SndPluginAllocator(), l);
    LowerTest::TearDown();
  }
  std::vector<SndSpeakerLayout3D*> layouts;
};

TEST_F(SpeakerLayoutTest, StraightDownPansBetweenTwoRealSpeakersAtUnitPower) {
  // Front pair and rear pair; straight down falls into a triangle with the
  // virtual speaker below the listener.
  SndSpeakerLayout3D* layout = Build({{-30, 0}, {30, 0}, {-110, 0}, {110, 0}});
  // Four real speakers plus the virtual one, which counts as a speaker but has no output of its
  // own here.
  EXPECT_EQ(layout->uSpeakerCount, 5u);
  // At -90 degrees of elevation every azimuth names the same direction, so each of these must give
  // a valid pair.
  for (float az : {0.0f, 45.0f, -170.0f}) {
    std::vector<float> g = Pan(layout, az, -90, 4);
    int shared = 0;
    float power = 0;
    for (float v : g) {
      // The comparison is exact: a speaker is either silent or has the square root of one half,
      // and two such gains give a power of 0.5 + 0.5 = 1.
      EXPECT_TRUE(v == 0.0f || v == 0.70710677f) << az << ": " << v;
      if (v != 0.0f) ++shared;
      power += v * v;
    }
    EXPECT_EQ(shared, 2) << az;
    EXPECT_NEAR(power, 1.0f, 1e-6f) << az;
  }
  // Just above straight down still pans by direction, at unit power.
  std::vector<float> g = Pan(layout, 180, -80, 4);
  // Azimuth 180 lies midway between the rear speakers at -110 and 110, which are outputs 2 and 3.
  EXPECT_GT(g[2], 0.3f);
  EXPECT_GT(g[3], 0.3f);
  EXPECT_NEAR(g[2] * g[2] + g[3] * g[3], 1.0f, 1e-5f);
}

TEST_F(SpeakerLayoutTest, OppositeSpeakersShareStraightDownEqually) {
  SndSpeakerLayout3D* layout = Build({{0, 0}, {180, 0}});
  std::vector<float> g = Pan(layout, 0, -90, 2);
  EXPECT_EQ(g[0], 0.70710677f);
  EXPECT_EQ(g[1], 0.70710677f);
  // Outputs beyond the count are never written; the one below still is.
  g = Pan(layout, 0, -90, 1);
  // The gain stays at 0.7071 although its partner has no output, so the remaining gains are not
  // scaled up to restore the power. Pan's guard sits where speaker 1 would have been written.
  EXPECT_EQ(g[0], 0.70710677f);
}

TEST_F(SpeakerLayoutTest, DirectionOnASpeakerGivesItUnitGain) {
  SndSpeakerLayout3D* layout = Build({{-30, 0}, {30, 0}, {-110, 0}, {110, 0}, {0, 45}});
  struct Case {
    float az, el;
    uint32_t speaker;
  } cases[] = {{-30, 0, 0}, {30, 0, 1}, {110, 0, 3}, {0, 45, 4}};
  for (const Case& k : cases) {
    std::vector<float> g = Pan(layout, k.az, k.el, 5);
    for (uint32_t s = 0; s < 5; ++s) EXPECT_NEAR(g[s], s == k.speaker ? 1.0f : 0.0f, 1e-5f) << k.az << " " << s;
  }
  // Between two speakers: both positive, nothing elsewhere.
  std::vector<float> g = Pan(layout, 0, 0, 5);
  EXPECT_GT(g[0], 0.3f);
  EXPECT_GT(g[1], 0.3f);
  EXPECT_NEAR(g[0], g[1], 1e-5f);
  EXPECT_NEAR(g[2] + g[3], 0.0f, 1e-6f);
}

TEST_F(SpeakerLayoutTest, TriangulationKeepsEmptyCircumcirclesAndSkipsCollinearTriples) {
  SndSpeakerTriangleArray tris;
  // Points are stored flat as x, y pairs, so point i is at 2 * i and 2 * i + 1. These three share
  // y = 0 and span no area.
  const float line[] = {0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f};
  SndTriangulateSpeakerLayout(line, 3, &tris);
  EXPECT_EQ(tris.uCount, 0u);
  // A square: two triangles, counter-clockwise, with their bounding boxes
  // (the cocircular fourth point is within tolerance of each circle).
  const float square[] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.5f};
  SndTriangulateSpeakerLayout(square, 5, &tris);
  // The centre lies inside the circle through any three corners, so no triangle may use corners
  // alone. Each of the four sides forms one with the centre.
  ASSERT_EQ(tris.uCount, 4u) << "the centre splits the square into four";
  for (uint32_t t = 0; t < tris.uCount; ++t) {
    const SndSpeakerTriangle& tr = tris.pItems[t];
    const float* a = square + 2 * tr.a;
    const float* b = square + 2 * tr.b;
    const float* c = square + 2 * tr.c;
    // Twice the signed area, positive only for counter-clockwise corners. For (0,0), (1,0),
    // (0.5,0.5) it is 1 * 0.5 - 0.5 * 0 = 0.5.
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]), 0.0f);
    EXPECT_EQ(tr.fMinAzimuth, fminf(a[0], fminf(b[0], c[0])));
    EXPECT_EQ(tr.fMaxElevation, fmaxf(a[1], fmaxf(b[1], c[1])));
  }
  SndReleaseSpeakerTriangles(&tris);
}

TEST_F(SpeakerLayoutTest, FailedAllocationLeavesNoLayout) {
  FailAllocations(true);
  SndSpeakerRecord s[2] = {{0, 0, 0}, {0, 1, 0}};
  // A non-null start value proves that the failing call itself writes the null.
  SndSpeakerLayout3D* layout = reinterpret_cast<SndSpeakerLayout3D*>(1);
  EXPECT_EQ(SndCreateSpeakerLayout3D(SndPluginAllocator(), s, 2, &layout), SND_Fail);
  EXPECT_EQ(layout, nullptr);
  FailAllocations(false);
}

TEST(PanningServices, SurroundPairsAreNormalisedToTheSidePair) {
  struct Case {
    uint32_t mask, expected;
  } cases[] = {
      {0x3F, 0x60F | 0x0},   // 5.1 with the back pair -> side pair
      {0x60F, 0x60F},        // already side
      {0x63F, 0x63F},        // both pairs: unchanged
      {0x3, 0x3},            // stereo: unchanged
  };
  for (const Case& k : cases) {
    const SndChannelConfig in = SndStandardChannelConfig(k.mask);
    // In the first case bits 0x30 give way to 0x600 while 0x0F stays, so 0x3F becomes 0x60F and
    // the count is still six.
    EXPECT_EQ(SndChannelMask(SndNormaliseSurroundPair(in)), k.expected) << std::hex << k.mask;
    EXPECT_EQ(SndChannelCount(SndNormaliseSurroundPair(in)), uint32_t(__builtin_popcount(k.expected)));
  }
  // An anonymous config has a channel count but no positions, so there is no pair to move.
  EXPECT_EQ(SndNormaliseSurroundPair(SndAnonymousChannelConfig(6)), SndAnonymousChannelConfig(6));
}

TEST(PanningServices, Panning2DMapsThePositionAcrossTheStereoPair) {
  struct Case {
    float x, left, right;
  } cases[] = {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.70710677f, 0.70710677f}, {1.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f}};
  // Only x varies between the cases. The position 3.0 lies beyond the right edge and must give the
  // same gains as 1.0.
  for (const Case& k : cases) {
    float m[4] = {};
    EXPECT_EQ(SndComputePanning2D(k.x, 0.7f, 0.3f, SND_CHANNEL_CONFIG_MONO_CENTER, SND_CHANNEL_CONFIG_STEREO, m),
              SND_Success);
    EXPECT_NEAR(m[0], k.left, 1e-6f) << k.x;
    EXPECT_NEAR(m[1], k.right, 1e-6f) << k.x;
  }
}

}  // namespace
