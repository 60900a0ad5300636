// The scheduler's passes over continuations and plain delayed actions, and
// the fades that steer a continuation's pending action, on the engine's
// frames.
#include "SndTestEngine.h"
#include "sound/core/SndContinuation.h"
#include "sound/core/SndTransition.h"

namespace {

using namespace sndtest;

constexpr uint16_t kPlay = 0x0402;
constexpr uint16_t kTrigger = uint16_t(kTestCode << 8 | SND_SCOPE_TARGET_ALL);

struct ContinuationFire {
  SndUniqueID target;
  uint32_t frame;
};
std::vector<ContinuationFire> g_fires;

class CSndTestContinuation : public CSndContinuationPlayAction {
 public:
  SNDRESULT Execute(CSndPendingAction*) override {
    g_fires.push_back({targetID, SndEngineFrameCounter()});
    return SND_Success;
  }
  bool chainEnds = false;
};

// A chain that goes on aims its continuation at node 12.
bool TestReselect(CSndContinuationPlayAction* a) {
  if (static_cast<CSndTestContinuation*>(a)->chainEnds) return false;
  a->targetID = 12;
  return true;
}

// Node 11 lies under node 10.
bool TestUnder(SndUniqueID target, bool isBus, const SndObjectKey* node) {
  if (isBus != node->isBus) return false;
  return target == node->id || (target == 11 && node->id == 10);
}

class ContinuationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_fires.clear();
    SndRegisterActionCreator(0x04, &CreateTestAction);  // plays that only log
    SndSetNodeHierarchyHooks(&TestUnder, nullptr);
    SndSetContinuationReselectHook(&TestReselect);
    p_ = SndGetCommandProcessor();
  }
  void TearDown() override {
    SndSetContinuationReselectHook(nullptr);
    SndSetNodeHierarchyHooks(nullptr, nullptr);
    SndRegisterActionCreator(0x04, nullptr);
    EngineTest::TearDown();
  }

  // Schedules an action (the pending action takes its own reference) due
  // `frames` frames from now; a continuation fires one frame early.
  CSndPendingAction* Schedule(CSndActionItem* a, uint32_t frames) {
    CSndScopedLock hold(SndGlobalLock());
    a->SetIntProperty(SND_PROP_DELAY, int32_t(frames * SndEngineSamplesPerFrame()), 0, 0);
    auto* pa = SndNew<CSndPendingAction>(SND::DefaultPoolId(), nullptr);
    pa->action = a;
    SndScheduleAction(p_, pa);
    return pa;
  }
  // A continuation aimed at `target`, held by its pending action only.
  CSndTestContinuation* Continuation(SndUniqueID target) {
    auto* c = SndNew<CSndTestContinuation>(SND::DefaultPoolId());
    c->targetID = target;
    return c;
  }
  CSndPendingAction* ScheduleContinuation(SndUniqueID target, uint32_t frames, CSndTestContinuation** out = nullptr) {
    CSndTestContinuation* c = Continuation(target);
    CSndPendingAction* pa = Schedule(c, frames);
    if (out) *out = c;
    c->Release();
    return pa;
  }
  CSndActionItem* Plain(SndUniqueID id, uint16_t type, SndUniqueID target) {
    return LoadAction(ActionBody(id, type, target, 0));
  }
  // A running fade of one frame whose user is the pending action.
  CSndFadeTransition* Fade(CSndPendingAction* pa, uint32_t kind) {
    SndTransitionParams tp{pa, kind, 1.0f, 0.0f, int32_t(SndFrameDurationMs()), 4, false, false, false};
    return SndTransitionListAdd(g_snd.transitions, &tp, true, 0);
  }
  uint32_t Frame() {
    CSndScopedLock hold(SndGlobalLock());
    return p_->frameCounter;
  }
  std::vector<SndUniqueID> FiredTargets() {
    std::vector<SndUniqueID> t;
    for (const auto& f : g_fires) t.push_back(f.target);
    return t;
  }
  std::vector<SndUniqueID> FiredActions() {
    std::vector<SndUniqueID> t;
    for (const auto& f : FiredLog()) t.push_back(f.action);
    return t;
  }

  CSndCommandProcessor* p_ = nullptr;
};

TEST_F(ContinuationTest, StopLoopingCancelsPlaysAndContinuationsThatCannotGoOn) {
  Frames(0);
  Schedule(Plain(301, kPlay, 11), 3);     // a play under node 10: cancelled
  Schedule(Plain(302, kTrigger, 10), 3);  // not a play: stays
  Schedule(Plain(303, kPlay, 20), 3);     // not under node 10: stays
  ScheduleContinuation(11, 4);            // its chain goes on: stays, aimed at 12
  CSndTestContinuation *ends, *pausedEnds;
  ScheduleContinuation(10, 4, &ends);     // its chain ends: cancelled
  ScheduleContinuation(20, 4);            // not under node 10: stays
  // Paused ones: only continuations are looked at.
  ScheduleContinuation(10, 4, &pausedEnds);
  CSndActionItem* pausedPlay = Plain(304, kPlay, 10);
  Schedule(pausedPlay, 3);
  {
    CSndScopedLock hold(SndGlobalLock());
    ends->chainEnds = pausedEnds->chainEnds = true;
    SndPausePendingInstancesOfAction(p_, pausedEnds);
    SndPausePendingInstancesOfAction(p_, pausedPlay);
    SndObjectKey node10 = {10, false};
    SndStopLoopingPendingActions(p_, &node10, nullptr, 0);
    EXPECT_EQ(p_->paused.count, 1u) << "the paused play stays, the paused continuation goes";
    SndResumePendingInstancesOfAction(p_, pausedPlay);
  }
  Frames(4);
  EXPECT_EQ(FiredActions(), (std::vector<SndUniqueID>{302, 303, 304}));
  EXPECT_EQ(FiredTargets(), (std::vector<SndUniqueID>{12, 20}));
}

TEST_F(ContinuationTest, CancellingInstancesOfAnActionFollowsTheMode) {
  Frames(0);
  CSndActionItem* a = Plain(401, kTrigger, 11);
  for (int i = 0; i < 2; ++i) Schedule(a, 2);
  CSndActionItem* other = Plain(402, kTrigger, 11);
  Schedule(other, 2);
  SndObjectKey node20 = {20, false};
  {
    CSndScopedLock hold(SndGlobalLock());
    SndCancelPendingInstancesOfAction(p_, a, nullptr, 1);  // mode 1 does nothing
    SndCancelPendingInstancesOfAction(p_, a, &node20, 3);  // not under node 20
    EXPECT_EQ(p_->pending.count, 3u);
    SndCancelPendingInstancesOfAction(p_, a, nullptr, 2);  // no chain to go on: cancelled
    EXPECT_EQ(p_->pending.count, 1u);
  }
  Frames(2);
  EXPECT_EQ(FiredActions(), (std::vector<SndUniqueID>{402}));

  // A continuation whose chain goes on survives mode 2 (pending or paused)
  // and, paused, mode 3; pending instances never survive mode 3.
  CSndTestContinuation* c = Continuation(11);
  Schedule(c, 3);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndPausePendingInstancesOfAction(p_, c);
  }
  Schedule(c, 3);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndCancelPendingInstancesOfAction(p_, c, nullptr, 2);
    EXPECT_EQ(p_->pending.count, 1u);
    EXPECT_EQ(p_->paused.count, 1u);
    SndCancelPendingInstancesOfAction(p_, c, nullptr, 3);
    EXPECT_EQ(p_->pending.count, 0u);
    EXPECT_EQ(p_->paused.count, 1u);
    c->chainEnds = true;
    SndCancelPendingInstancesOfAction(p_, c, nullptr, 2);
    EXPECT_EQ(p_->paused.count, 0u);
  }
  c->Release();
  Frames(4);
  EXPECT_TRUE(g_fires.empty());
}

TEST_F(ContinuationTest, AnInstanceGoingAwayIsForgottenByEveryContinuation) {
  Frames(0);
  int first = 0, second = 0;
  auto* x = reinterpret_cast<CSndPBI*>(&first);
  auto* y = reinterpret_cast<CSndPBI*>(&second);
  CSndTestContinuation *a, *b, *c;
  ScheduleContinuation(20, 3, &a);
  ScheduleContinuation(20, 3, &b);
  ScheduleContinuation(20, 3, &c);
  CSndScopedLock hold(SndGlobalLock());
  SndContinuationActionSetPredecessor(a, x, 100);
  SndContinuationActionSetPredecessor(b, y, 100);
  SndContinuationActionSetPredecessor(c, x, 100);
  SndPausePendingInstancesOfAction(p_, c);
  SndRefreshPendingContinuations(p_, x);
  EXPECT_EQ(a->predecessor, nullptr);
  EXPECT_EQ(b->predecessor, y);
  EXPECT_EQ(c->predecessor, nullptr) << "paused continuations forget it too";
}

TEST_F(ContinuationTest, EndingPlayAndResumeFadesAreForgottenAndAFadeOutCancels) {
  Frames(0);
  CSndTestContinuation *in, *out, *resumed;
  CSndPendingAction* inPa = ScheduleContinuation(20, 4, &in);
  CSndPendingAction* outPa = ScheduleContinuation(21, 4, &out);
  CSndPendingAction* resumedPa = ScheduleContinuation(22, 4, &resumed);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndContinuationActionAdoptPlayFade(in, Fade(inPa, SND_FADE_PLAY_IN), inPa);
    SndContinuationActionAdoptPlayFade(out, Fade(outPa, SND_FADE_STOP_OUT), outPa);
    SndContinuationActionAdoptPauseFade(resumed, Fade(resumedPa, SND_FADE_RESUME), resumedPa);
  }
  Frames(1);  // the fades end on this frame
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(in->playFade, nullptr);
    EXPECT_EQ(resumed->pauseFade, nullptr);
    EXPECT_EQ(p_->pending.count, 2u) << "the faded-out continuation was cancelled";
  }
  Frames(3);
  EXPECT_EQ(FiredTargets(), (std::vector<SndUniqueID>{20, 22}));
  EXPECT_EQ(g_fires[0].frame, 3u);
}

TEST_F(ContinuationTest, AnEndingPauseFadePausesWithTheCarriedCount) {
  Frames(0);
  CSndTestContinuation *pending, *paused;
  CSndPendingAction* pendingPa = ScheduleContinuation(20, 4, &pending);
  CSndPendingAction* pausedPa = ScheduleContinuation(21, 4, &paused);
  {
    CSndScopedLock hold(SndGlobalLock());
    // Pending: two pauses were carried while the fade ran.
    pending->carriedPauseCount = 2;
    SndContinuationActionAdoptPauseFade(pending, Fade(pendingPa, SND_FADE_PAUSE), pendingPa);
    // Already paused (count 0): the carried pause adds to its count.
    SndPausePendingInstancesOfAction(p_, paused);
    paused->carriedPauseCount = 1;
    SndContinuationActionAdoptPauseFade(paused, Fade(pausedPa, SND_FADE_PAUSE), pausedPa);
  }
  Frames(1);  // the fades end
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(p_->paused.count, 2u);
    EXPECT_EQ(pendingPa->pauseCount, 1u) << "carried count - 1";
    EXPECT_EQ(pausedPa->pauseCount, 1u) << "0 + carried count";
    EXPECT_EQ(pending->pauseFade, nullptr);
    EXPECT_EQ(pending->carriedPauseCount, 0u);
    // One resume takes back one pause each; the second releases them.
    SndResumePendingInstancesOfAction(p_, pending);
    SndResumePendingInstancesOfAction(p_, paused);
    EXPECT_EQ(p_->paused.count, 2u);
  }
  Frames(2);  // frame counter 3
  {
    CSndScopedLock hold(SndGlobalLock());
    SndResumePendingInstancesOfAction(p_, pending);
    SndResumePendingInstancesOfAction(p_, paused);
    EXPECT_EQ(p_->paused.count, 0u);
  }
  Frames(6);
  // Both were due at 3 and paused at frame 0 (the fade ended while frame 0
  // was rendered) for 3 frames: due at 6, in the order they were resumed.
  ASSERT_EQ(g_fires.size(), 2u);
  EXPECT_EQ(g_fires[0].target, 20u);
  EXPECT_EQ(g_fires[0].frame, 6u);
  EXPECT_EQ(g_fires[1].target, 21u);
  EXPECT_EQ(g_fires[1].frame, 6u);
}

}  // namespace
