/*
 * Checks the curve evaluator, the fast decibel conversions and the list of running fades without
 * starting an engine. The curve cases are plain function calls. The fade cases share a fixture
 * that builds a memory pool, sets the frame length in the engine globals and opens a list with
 * room for two fades. A test adds a fade for a recording user, then plays the engine's part by
 * passing increasing frame numbers to the list, and finally compares the values and finish calls
 * the user was given. Teardown ends the list first, then demands an empty pool.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndTransition.h"

namespace {

TEST(Curve, EveryShapeAtItsEndsAndMiddle) {
  struct Case {
    uint32_t shape;
    float mid;  // value at t = 0.5 from 0 to 1
  };
  const float pi = 3.14159265f;
  // Shapes s and 8 - s are mirror images, so their middles add up to 1: 0.875 and 0.125 for 0 and
  // 8, 0.625 and 0.375 for 2 and 6. Mirrored fades rely on this pairing.
  const Case cases[] = {
      {0, 1.0f - 0.125f},                      // log3
      {1, sinf(pi / 4)},                       // sine
      {2, 0.625f},                             // -(t(t-3))/2
      {3, 0.5f},                               // inverted S
      {4, 0.5f},                               // linear
      {5, 0.5f},                               // S
      {6, 0.375f},                             // t(t+1)/2
      {7, 1.0f - cosf(pi / 4)},                // 1 - cos
      {8, 0.125f},                             // exp3
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SndInterpolateShape(c.shape, 0.0f, 0.0f, 1.0f), 0.0f, 2e-3f) << c.shape;
    EXPECT_NEAR(SndInterpolateShape(c.shape, 1.0f, 0.0f, 1.0f), 1.0f, 2e-3f) << c.shape;
    EXPECT_NEAR(SndInterpolateShape(c.shape, 0.5f, 0.0f, 1.0f), c.mid, 2e-3f) << c.shape;
    // Going down mirrors the value.
    EXPECT_NEAR(SndInterpolateShape(c.shape, 0.5f, 1.0f, 0.0f), 1.0f - c.mid, 2e-3f) << c.shape;
  }
  // Every shape is monotonic from 0 to 1.
  for (uint32_t s = 0; s <= 8; ++s) {
    // Starts below the range so that the first sample passes; the small slack in the comparison
    // allows for rounding.
    float prev = -1.0f;
    for (int i = 0; i <= 100; ++i) {
      float v = SndInterpolateShape(s, float(i) / 100.0f, 0.0f, 1.0f);
      EXPECT_GE(v, prev - 1e-4f) << "shape " << s << " at " << i;
      prev = v;
    }
  }
  // Shape 9 holds the starting value whatever t is, while a number past it gives 0 and not the
  // start, so the two cases stay distinguishable.
  EXPECT_EQ(SndInterpolateShape(9, 0.7f, 2.0f, 5.0f), 2.0f) << "constant";
  EXPECT_EQ(SndInterpolateShape(10, 0.5f, 2.0f, 5.0f), 0.0f) << "unknown shape";
}

TEST(Curve, EvaluationWalksSegmentsAndScales) {
  // Each point is x, y and the shape of the segment that begins there. Inputs outside the points
  // take the nearest end's y: -1 gives 0 and 11 gives 1.
  SndCurvePoint pts[] = {{0, 0, 4}, {10, 1, 4}};
  SndCurve c = {pts, 2, SND_SCALING_NONE};
  uint32_t idx = 0;
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c, 5, 0, &idx), 0.5f);
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c, -1, 0, &idx), 0.0f);
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c, 11, 0, &idx), 1.0f);
  // The left point's shape rules the segment, so making it constant turns the 0.5 at x = 5 into 0.
  pts[0].shape = 9;
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c, 5, 0, &idx), 0.0f);

  SndCurvePoint four[] = {{0, 0, 4}, {1, 10, 4}, {2, 20, 4}, {3, 30, 4}};
  SndCurve c4 = {four, 4, SND_SCALING_NONE};
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c4, 2.5f, 0, &idx), 25.0f);
  EXPECT_EQ(idx, 2u) << "segment index is handed back";
  // The start index is a promise that x is not below that point. Here x = 0.5 belongs to segment
  // 0, but the search begins at point 2 and returns its y of 20 instead of 5.
  EXPECT_FLOAT_EQ(SndEvaluateCurve(&c4, 0.5f, 2, &idx), 20.0f) << "never searches below the start index";

  // Flat curves take interpolation out of the result, leaving only the scaling: -6 dB becomes
  // 10^(-6/20), about 0.501.
  SndCurvePoint flat[] = {{0, -6, 4}, {1, -6, 4}};
  SndCurve db = {flat, 2, SND_SCALING_DB_TO_LIN};
  EXPECT_NEAR(SndEvaluateCurve(&db, 0.5f, 0, &idx), 0.501f, 2e-3f);
  flat[0].y = flat[1].y = -800;
  // Compared exactly: a level this low must be true zero, not a tiny gain.
  EXPECT_EQ(SndEvaluateCurve(&db, 0.5f, 0, &idx), 0.0f);
  SndCurvePoint one[] = {{0, 1, 4}, {1, 1, 4}};
  SndCurve lg = {one, 2, SND_SCALING_LOG};
  EXPECT_NEAR(SndEvaluateCurve(&lg, 0.5f, 0, &idx), 10.0f, 0.1f);
  SndCurvePoint half[] = {{0, 0.5f, 4}, {1, 0.5f, 4}};
  SndCurve sc = {half, 2, SND_SCALING_DB};
  EXPECT_NEAR(SndEvaluateCurve(&sc, 0.5f, 0, &idx), -20.0f * log10f(0.5f), 0.05f);
}

TEST(Curve, FastDecibelConversions) {
  for (float db : {-90.0f, -40.0f, -12.0f, -6.0f, -1.0f, 0.0f, 6.0f}) {
    float lin = SndFastDbToLinear(db);
    // The tolerance is one percent of the expected gain, because a fixed one would let almost
    // anything pass at -90 dB.
    EXPECT_NEAR(lin, powf(10.0f, db / 20.0f), powf(10.0f, db / 20.0f) * 0.01f) << db;
    EXPECT_NEAR(SndFastLinearToDb(lin), db, 0.1f) << db;
  }
  EXPECT_EQ(SndFastDbToLinear(-741.0f), 0.0f);
  EXPECT_EQ(SndFastDbToLinear(NAN), 0.0f) << "not a number: silence";
  EXPECT_EQ(SndFastDbToLinear(1e30f), INFINITY);
}

// A fade user that records what it is told.
struct Recorder : CSndFadeTarget {
  std::vector<float> values;
  int finished = 0;
  uint32_t lastKind = 0;
  void OnFadeEvent(uint32_t kind, float v, bool done) override {
    values.push_back(v);
    lastKind = kind;
    // Adds 1 for each call marked done, so a fade that ends twice shows as 2.
    finished += done;
  }
};

class FadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SndMemoryMgrSettings s{4};
    ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
    g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
    g_snd.settings.uNumSamplesPerFrame = 1024;
    // 1024 samples at 48000 Hz last 21.33 ms, cut to 21. The durations below are mostly multiples
    // of 21 to give whole frame counts.
    g_snd.platform.uSampleRate = 48000;  // 21 ms frames
    ASSERT_EQ(SndTransitionListInit(&list_, 2), SND_Success);
  }
  void TearDown() override {
    SndTransitionListTerm(&list_);
    SndPoolUsage u;
    SND::MemoryMgr::PoolUsage(g_snd.defaultPool, &u);
    EXPECT_EQ(u.uUsed, 0u) << "fades leaked";
    // The engine globals outlive each test, so they are put back to defaults to keep these
    // settings out of later ones.
    g_snd.defaultPool = SND_INVALID_POOL_ID;
    g_snd.settings = SndEngineSettings();
    g_snd.platform = SndPlatformSettings();
    SND::MemoryMgr::Term();
  }
  CSndFadeTransition* Add(Recorder* r, float from, float to, int32_t ms, uint32_t curve, bool db = false,
                          bool mirror = false) {
    SndTransitionParams p = {r, SND_FADE_PLAY_IN, from, to, ms, curve, db, mirror, false};
    return SndTransitionListAdd(&list_, &p, true, 0);
  }
  CSndTransitionList list_;
  // Fade users outlive the list (its termination still tells them).
  Recorder rec_[4];
};

TEST_F(FadeTest, DurationsInFrames) {
  EXPECT_EQ(SndFrameDurationMs(), 21u);
  EXPECT_EQ(SndDurationFrames(0), 0u);
  // Partial frames round up: 100 / 21 is 4.76, hence 5.
  EXPECT_EQ(SndDurationFrames(100), 5u);
  EXPECT_EQ(SndDurationFrames(21), 1u);
  EXPECT_EQ(SndDurationFrames(22), 2u);
}

TEST_F(FadeTest, LinearFadeReportsEveryFrameAndFinishes) {
  Recorder& r = rec_[0];
  ASSERT_NE(Add(&r, 0.0f, 1.0f, 100, 4), nullptr);  // 5 frames, starting at frame 0
  for (uint32_t f = 1; f <= 6; ++f) SndTransitionListFrame(&list_, f);
  ASSERT_EQ(r.values.size(), 5u) << "removed once finished";
  EXPECT_FLOAT_EQ(r.values[0], 0.2f);
  EXPECT_FLOAT_EQ(r.values[3], 0.8f);
  EXPECT_FLOAT_EQ(r.values[4], 1.0f);
  EXPECT_EQ(r.finished, 1);
  EXPECT_EQ(list_.lists[0].count, 0u);

  Recorder& z = rec_[1];
  Add(&z, 0.0f, 1.0f, 0, 4);
  SndTransitionListFrame(&list_, 1);
  ASSERT_EQ(z.values.size(), 1u);
  EXPECT_EQ(z.values[0], 1.0f);
  EXPECT_EQ(z.finished, 1) << "a 0 ms fade ends at the next frame";
}

TEST_F(FadeTest, MirrorAndDecibels) {
  Recorder& r = rec_[0];
  CSndFadeTransition* f = Add(&r, 1.0f, 0.0f, 100, 1, false, true);
  EXPECT_EQ(f->curve, 7u);
  // Dropping the only user leaves the fade in the list until the next frame pass removes it.
  SndFadeTransitionRemoveUser(f, &r);
  CSndFadeTransition* g = Add(&r, 1.0f, 0.0f, 100, 3, false, true);
  EXPECT_EQ(g->curve, 3u) << "its own mirror";
  SndFadeTransitionRemoveUser(g, &r);
  SndTransitionListFrame(&list_, 1);  // both had no user left
  EXPECT_EQ(list_.lists[0].count, 0u);

  Recorder& d = rec_[1];
  Add(&d, -6.0f, 0.0f, 42, 4, true);  // 2 frames
  SndTransitionListFrame(&list_, 0);
  SndTransitionListFrame(&list_, 1);
  ASSERT_EQ(d.values.size(), 2u);
  // The ends are converted to gain before interpolating: halfway between 0.501 and 1 is 0.751, or
  // -2.5 dB, where a straight decibel fade would give -3.
  EXPECT_NEAR(d.values[0], -6.0f, 0.1f);
  EXPECT_NEAR(d.values[1], -2.5f, 0.2f) << "halfway in linear gain";
}

TEST_F(FadeTest, PauseDelaysTheEnd) {
  Recorder& r = rec_[0];
  CSndFadeTransition* f = Add(&r, 0.0f, 1.0f, 100, 4);
  SndTransitionListFrame(&list_, 1);
  SndFadeTransitionPause(f);
  for (uint32_t fr = 2; fr <= 11; ++fr) SndTransitionListFrame(&list_, fr);  // paused at 2, 10 frames
  EXPECT_EQ(r.values.size(), 1u);
  SndFadeTransitionResume(f);
  // Frames 12 to 15 deliver the remaining 0.4, 0.6, 0.8 and 1.0; the later ones find the fade
  // gone.
  for (uint32_t fr = 12; fr <= 20; ++fr) SndTransitionListFrame(&list_, fr);
  EXPECT_EQ(r.finished, 1);
  // Started at 0, 5 frames long, paused for 10: ends at frame 15.
  ASSERT_EQ(r.values.size(), 5u);
}

TEST_F(FadeTest, FullListFinishesTheMostAdvancedFade) {
  Recorder &a = rec_[0], &b = rec_[1], &c = rec_[2];
  Add(&a, 0.0f, 1.0f, 210, 4);  // 10 frames
  SndTransitionListFrame(&list_, 1);
  Add(&b, 0.0f, 1.0f, 210, 4);  // starts later: less advanced
  SndTransitionListFrame(&list_, 2);
  // The list is at its limit of two. Adding still succeeds, because one running fade is sent to
  // its target and gives up its place.
  EXPECT_NE(Add(&c, 0.0f, 1.0f, 210, 4), nullptr);
  EXPECT_EQ(a.finished, 1) << "the most advanced one finished at once";
  EXPECT_EQ(a.values.back(), 1.0f);
  EXPECT_EQ(b.finished, 0);
  EXPECT_EQ(list_.lists[0].count, 2u);
}

// The reused fade starts over: a second overflow in the same frame finishes
// the older fade, not the one just begun.
TEST_F(FadeTest, AReusedFadeStartsFromTheBeginning) {
  Recorder &a = rec_[0], &b = rec_[1], &c = rec_[2], &d = rec_[3];
  Add(&a, 0.0f, 1.0f, 210, 4);  // 10 frames
  Add(&b, 0.0f, 1.0f, 420, 4);  // 20 frames
  SndTransitionListFrame(&list_, 1);
  SndTransitionListFrame(&list_, 2);  // a at 0.2, b at 0.1
  ASSERT_NE(Add(&c, 0.0f, 1.0f, 210, 4), nullptr);
  EXPECT_EQ(a.finished, 1);
  // If c had kept the 0.2 progress of the fade it replaced, it would rank above b at 0.1 and be
  // finished here by mistake.
  ASSERT_NE(Add(&d, 0.0f, 1.0f, 210, 4), nullptr);
  EXPECT_EQ(b.finished, 1) << "the most advanced fade was b";
  EXPECT_EQ(c.finished, 0) << "the fade just begun was finished";
  EXPECT_TRUE(c.values.empty());
}

TEST_F(FadeTest, UsersAndTargetChanges) {
  Recorder &a = rec_[0], &b = rec_[1];
  CSndFadeTransition* f = Add(&a, 0.0f, 1.0f, 210, 4);
  // A user can be in a fade only once; adding it again fails and leaves the single entry, as the
  // two removals below show.
  EXPECT_EQ(SndFadeTransitionAddUser(f, &a), SND_Fail);
  EXPECT_EQ(SndFadeTransitionAddUser(f, &b), SND_Success);
  EXPECT_EQ(SndFadeTransitionRemoveUser(f, &a), SND_Success);
  EXPECT_EQ(SndFadeTransitionRemoveUser(f, &a), SND_NotInList);
  SndTransitionListFrame(&list_, 5);  // value 0.5
  // Without a running engine the frame counter is 0: 10 frames were left.
  EXPECT_EQ(SndFadeTransitionChangeTarget(f, SND_FADE_PLAY_IN, 0.0f, 420, 4, 1), 10u)
      << "a voice fade keeps at most the frames it had left";
  // 420 ms is 20 frames. The same kind was capped at the 10 left, but a changed kind gets the full
  // length and sets out from the current value of 0.5, so the level does not jump.
  EXPECT_EQ(SndFadeTransitionChangeTarget(f, SND_FADE_STOP_OUT, 0.0f, 420, 4, 1), 20u) << "a new kind starts over";
  EXPECT_FLOAT_EQ(f->start, 0.5f);
  EXPECT_TRUE(SndFadeTransitionIsStopOrPauseFade(f));
}

// A user that leaves the fade as soon as it is told (a voice that stops).
struct Leaver : Recorder {
  CSndFadeTransition* fade = nullptr;
  void OnFadeEvent(uint32_t kind, float v, bool done) override {
    Recorder::OnFadeEvent(kind, v, done);
    // Removes the user from inside the fade's own notification loop, which must then visit the
    // freed place again, since another user may have moved into it.
    if (fade) SndFadeTransitionRemoveUser(fade, this);
    fade = nullptr;
  }
};

TEST_F(FadeTest, UserLeavingWhileToldDoesNotHideTheOthers) {
  Leaver leaver;
  Recorder &b = rec_[0], &c = rec_[1];
  CSndFadeTransition* f = Add(&leaver, 0.0f, 1.0f, 42, 4);  // 2 frames
  ASSERT_NE(f, nullptr);
  SndFadeTransitionAddUser(f, &b);
  SndFadeTransitionAddUser(f, &c);
  leaver.fade = f;
  SndTransitionListFrame(&list_, 1);
  SndTransitionListFrame(&list_, 2);
  // One value for the leaver, two for the others: it left on frame 1 and the fade ended on frame
  // 2.
  EXPECT_EQ(leaver.values.size(), 1u);
  EXPECT_EQ(b.values.size(), 2u);
  EXPECT_EQ(c.values.size(), 2u) << "the user moved into the leaver's place was skipped";
  EXPECT_EQ(b.finished, 1);
  EXPECT_EQ(c.finished, 1);
}

TEST_F(FadeTest, NoMemoryAppliesTheChangeAtOnce) {
  Recorder& r = rec_[0];
  // Makes every allocation fail, so no fade can be created. The user must still get the target
  // value, marked done, or it would stay at its old level.
  SND::MemoryMgr::SetAllocFailHook([](void*) { return true; }, nullptr);
  EXPECT_EQ(Add(&r, 0.0f, 0.75f, 100, 4), nullptr);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0], 0.75f);
  EXPECT_EQ(r.finished, 1);
}

}  // namespace
