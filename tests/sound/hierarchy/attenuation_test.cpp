// Attenuations read from banks (cone, curve slots, volume-curve scaling,
// game-parameter curves, refused bodies) and the positioning parameters'
// path play list.
#include <cmath>

#include "sound/hierarchy/SndAttenuation.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace attenuation_test {
namespace {

using sndcontent::AttenuationBody;

// Writes banks that hold one attenuation each, loads them through the bank loader and compares the
// finished CSndAttenuation with values worked out by hand, which covers both the reading of a body
// and the conversions done at load. Bodies that break a limit must fail the load and leave nothing
// to find. The path test uses no bank and hands vertices and play-list items straight to
// CSndPositioningParams.
constexpr uint32_t kBank = 0x41545445;
constexpr double kPi = 3.14159265358979323846;

class AttenuationTest : public HierarchyTest {
 protected:
  // The find adds a reference that is given back at once, so the returned pointer holds only while
  // the bank stays loaded. It is null when the load was refused.
  CSndAttenuation* Load(const AttenuationBody& body, SNDRESULT want = SND_Success) {
    BankWriter w(kBank);
    w.addAttenuation(0xA77, body);
    EXPECT_EQ(LoadMemory(w.build(), kBank), want);
    CSndScopedLock hold(SndGlobalLock());
    CSndAttenuation* a = SndAttenuationFind(0xA77);
    if (a) a->Release();  // the bank keeps it
    return a;
  }
};

TEST_F(AttenuationTest, ConeSlotsAndVolumeCurvesReadBack) {
  AttenuationBody b;
  b.cone = true;
  b.coneInside = 90.0f;
  b.coneOutside = 360.0f;
  b.coneOutsideVolume = -12.0f;
  b.coneLowPass = 40.0f;
  b.slots = {0, 0, 1, 2, 255, 255, 255};  // two slots name curve 0
  b.curves.push_back({2, {{0.0f, 0.0f, 4}, {100.0f, -6.0f, 4}}});  // dB volume curve
  b.curves.push_back({0, {{0.0f, 0.0f, 4}, {50.0f, -3.0f, 4}}});   // a volume curve without scaling
  b.curves.push_back({0, {{0.0f, 0.0f, 4}, {80.0f, 60.0f, 4}}});   // low-pass: unchanged
  b.paramCurves.push_back({7, 0, 1, 13, 1, 0, {{0, 0, 4}, {1, 1, 4}}});
  b.paramCurves.push_back({7, 0, 1, 13, 1, 0, {{0, 0, 4}, {1, 2, 4}}});  // same target and curve: replaces
  CSndAttenuation* a = Load(b);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->ConeEnabled());
  // The bank stores full cone angles in degrees, the object half angles in radians: 90 becomes 45
  // degrees. A full 360 is first cut to 359, giving 179.5.
  EXPECT_FLOAT_EQ(a->coneInside, float(45.0 * kPi / 180.0));
  EXPECT_FLOAT_EQ(a->coneOutside, float(359.0 * kPi / 180.0 * 0.5));
  EXPECT_FLOAT_EQ(a->coneOutsideVolume, -12.0f);
  ASSERT_EQ(a->SlotCurve(SND_ATT_DRY), a->SlotCurve(SND_ATT_GAME_AUX));
  EXPECT_EQ(a->SlotCurve(SND_ATT_DRY)->scaling, uint32_t(SND_SCALING_NONE));
  // Curve 0 was stored with a scaling and ends up with none, because its points were converted
  // during the load, here -6 to -5. Curve 1 came without scaling in a volume slot and is marked
  // DB_TO_LIN instead.
  EXPECT_FLOAT_EQ(a->SlotCurve(SND_ATT_DRY)->points[1].y, -5.0f);
  EXPECT_EQ(a->SlotCurve(SND_ATT_USER_AUX)->scaling, uint32_t(SND_SCALING_DB_TO_LIN));
  EXPECT_EQ(a->SlotCurve(SND_ATT_LOWPASS)->scaling, uint32_t(SND_SCALING_NONE));
  EXPECT_FLOAT_EQ(a->SlotCurve(SND_ATT_LOWPASS)->points[1].y, 60.0f);
  EXPECT_EQ(a->SlotCurve(SND_ATT_HIGHPASS), nullptr);
  EXPECT_FLOAT_EQ(a->MaxDistance(), 100.0f);
  ASSERT_EQ(a->paramCurveCount, 1u);
  EXPECT_FLOAT_EQ(a->paramCurves[0].curve.points[1].y, 2.0f);
}

TEST_F(AttenuationTest, BodiesThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    AttenuationBody body;
  };
  std::vector<Case> cases;
  AttenuationBody tooMany;
  tooMany.slots[0] = 0;
  // Slot 0 names a curve that exists, so the number of curves is the only thing wrong.
  for (int i = 0; i < 8; ++i) tooMany.curves.push_back({0, {{0, 0, 4}, {1, 0, 4}}});
  cases.push_back({"eight curves", tooMany});
  AttenuationBody slot;
  // Only curve 0 exists, and 7 is not 255, the byte that leaves a slot empty.
  slot.slots[3] = 7;
  slot.curves.push_back({0, {{0, 0, 4}, {1, 0, 4}}});
  cases.push_back({"slot byte 7", slot});
  AttenuationBody none;
  cases.push_back({"no curve", none});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.body, SND_Fail), nullptr);
  }
  // The writer's malformed banks are refused the same way.
  for (bool badSlot : {false, true}) EXPECT_EQ(LoadMemory(sndcontent::bankWithBadAttenuation(badSlot), 0), SND_Fail);
}

TEST_F(AttenuationTest, PathItemsMustStayWithinTheVertices) {
  CSndScopedLock hold(SndGlobalLock());
  CSndPositioningParams p(0x100);
  const SndPathVertex v[4] = {{0, 0, 0, 100}, {1, 0, 0, 100}, {2, 0, 0, 100}, {3, 0, 0, 100}};
  p.transitionMs = 250;
  // An item is a first vertex and a count: {0, 2} takes vertices 0 and 1, {2, 2} takes 2 and 3,
  // the last of the four.
  const SndPathItemDef good[2] = {{0, 2}, {2, 2}};
  ASSERT_EQ(p.SetPaths(v, 4, good, 2), SND_Success);
  EXPECT_EQ(p.playListCount, 2u);
  // The last vertex of every item carries the transition time.
  EXPECT_EQ(p.playList[0].vertices[1].durationMs, 250);
  EXPECT_EQ(p.playList[1].vertices[1].durationMs, 250);
  EXPECT_EQ(p.playList[0].vertices[0].durationMs, 100);
  const SndPathItemDef pastTheEnd[2] = {{0, 2}, {3, 2}};
  EXPECT_EQ(p.SetPaths(v, 4, pastTheEnd, 2), SND_Fail);
  EXPECT_EQ(p.playListCount, 1u) << "the items built so far stay";
  // In 32 bits 1 + 0xFFFFFFFF wraps to 0, so a check on the sum alone would let this item through.
  const SndPathItemDef wrapping[1] = {{1, 0xFFFFFFFFu}};
  EXPECT_EQ(p.SetPaths(v, 4, wrapping, 1), SND_Fail);
  const SndPathItemDef firstOutside[1] = {{4, 0}};
  EXPECT_EQ(p.SetPaths(v, 4, firstOutside, 1), SND_Fail);
  EXPECT_EQ(p.SetPaths(v, 0, good, 2), SND_InvalidParameter);
}

}  // namespace
}  // namespace attenuation_test
}  // namespace hiertest
