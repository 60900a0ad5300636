#include <math.h>

#include <atomic>
#include <thread>

#include "SndTestEngine.h"

namespace {

using namespace sndtest;

constexpr uint16_t kGlobalScope = uint16_t(kTestCode << 8 | SND_SCOPE_TARGET_ALL);
constexpr uint16_t kObjectScope = uint16_t(kTestCode << 8 | SND_SCOPE_TARGET_OBJECT);

struct EndLog {
  int calls = 0;
  SndCallbackInfo info = {};
  uint32_t type = 0;
};
EndLog g_end;
void OnEnd(uint32_t type, SndCallbackInfo* info) {
  ++g_end.calls;
  g_end.type = type;
  g_end.info = *info;
}

class EventsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_end = EndLog();
  }
  // Sets an action's delay in samples, as it is kept once loaded.
  static void DelaySamples(CSndActionItem* a, int32_t samples) { a->SetIntProperty(SND_PROP_DELAY, samples, 0, 0); }
};

TEST_F(EventsTest, BodiesAreReadAndDelaysConverted) {
  CSndActionItem* a = LoadAction(ActionBody(11, kGlobalScope, 77, 500, -100, 100, true));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->targetID, 77u);
  EXPECT_EQ(a->PropInt(SND_PROP_DELAY), 24000) << "500 ms at 48 kHz";
  int32_t mn, mx;
  ASSERT_TRUE(a->PropRange(SND_PROP_DELAY, &mn, &mx));
  EXPECT_EQ(mn, -4800);
  EXPECT_EQ(mx, 4800);
  EXPECT_EQ(a->Curve(), 4) << "no curve byte: curve 4";
  // Refused codes, and bodies that are cut short.
  EXPECT_EQ(SndCreateActionFromBank(0x0500, 12), nullptr);
  EXPECT_EQ(SndCreateActionFromBank(0x1502, 13), nullptr);
  // Outside the table even a registered creator is not asked.
  SndRegisterActionCreator(0x21, &CreateTestAction);
  EXPECT_EQ(SndCreateActionFromBank(0x2102, 15), nullptr);
  SndRegisterActionCreator(0x21, nullptr);
  auto body = ActionBody(14, kGlobalScope, 1, 10);
  body.resize(15);
  EXPECT_EQ(LoadAction(body), nullptr);
  // An event listing an action that is not loaded is not made.
  EXPECT_EQ(LoadEvent(900, {11, 12345}), nullptr);
  EXPECT_EQ(LoadEvent(901, {11, 0}), nullptr);
  EXPECT_EQ(g_snd.index->tables[SND_TABLE_EVENTS].count, 0u);
  ASSERT_NE(LoadEvent(902, {11}), nullptr);
  EXPECT_EQ(g_snd.index->tables[SND_TABLE_EVENTS].count, 1u);
}

TEST_F(EventsTest, AnActionIsListedByOneEventOnly) {
  ASSERT_NE(LoadAction(ActionBody(31, kGlobalScope, 1, 0)), nullptr);
  ASSERT_NE(LoadAction(ActionBody(32, kGlobalScope, 1, 0)), nullptr);
  // A repeated action would link its event's list into a loop.
  EXPECT_EQ(LoadEvent(910, {31, 31}), nullptr);
  CSndEventItem* first = LoadEvent(911, {31, 32});
  ASSERT_NE(first, nullptr);
  // Listing 31 again would hand this event the first event's tail (32),
  // which it holds no reference on.
  EXPECT_EQ(LoadEvent(912, {31}), nullptr);
  EXPECT_EQ(g_snd.index->tables[SND_TABLE_EVENTS].count, 1u);
  ASSERT_NE(first->pActions, nullptr);
  EXPECT_EQ(first->pActions->ID(), 31u);
  ASSERT_NE(first->pActions->pNextInEvent, nullptr);
  EXPECT_EQ(first->pActions->pNextInEvent->ID(), 32u);
  EXPECT_EQ(first->pActions->pNextInEvent->pNextInEvent, nullptr);
}

TEST_F(EventsTest, TransitionTimeRandomisation) {
  CSndActionItem* a = LoadAction(ActionBody(21, kGlobalScope, 1, 0));
  ASSERT_NE(a, nullptr);
  a->SetIntProperty(SND_PROP_TRANSITION_TIME, 300, 0, 0);
  EXPECT_EQ(SndActionTransitionTime(a), 300);
  a->SetIntProperty(SND_PROP_TRANSITION_TIME, 300, 0, 1000);
  SndRandomSetSeed(1);
  for (int i = 0; i < 50; ++i) {
    int32_t t = SndActionTransitionTime(a);
    EXPECT_GE(t, 300);
    EXPECT_LE(t, 1300);
  }
  a->SetIntProperty(SND_PROP_TRANSITION_TIME, 300, 40, 40);
  uint32_t seedBefore = g_SndRandomSeed;
  EXPECT_EQ(SndActionTransitionTime(a), 340);
  EXPECT_EQ(g_SndRandomSeed, seedBefore) << "an empty range draws nothing";
}

TEST(Random, GeneratorSequence) {
  SndRandomSetSeed(1);
  EXPECT_EQ(SndRandom15(), 41u);
  EXPECT_EQ(SndRandom15(), 18467u);
  EXPECT_EQ(SndRandom15(), 6334u);
  SndRandomSetSeed(1);
  EXPECT_EQ(SndRandom30(), (41u << 15) | 18467u);
}

TEST_F(EventsTest, DelayedActionsFireOnTheirFrameAndOffset) {
  struct Case {
    SndUniqueID id;
    int32_t delay;
    uint32_t frame;
    uint32_t offset;
  };
  const Case cases[] = {{31, 0, 0, 0}, {32, 1024, 1, 0}, {33, 1500, 1, 476}, {34, 3 * 1024 + 5, 3, 5}};
  for (const Case& c : cases) {
    CSndActionItem* a = LoadAction(ActionBody(c.id, kGlobalScope, 1, 0));
    ASSERT_NE(a, nullptr);
    DelaySamples(a, c.delay);
  }
  // Listed out of time order: the last one is scheduled between two others.
  ASSERT_NE(LoadEvent(300, {31, 34, 32, 33}), nullptr);
  SndPlayingID pid = SND::SoundEngine::TriggerEvent(300, SND_INVALID_GAME_OBJECT, SND_CB_END_OF_EVENT, &OnEnd,
                                                   this, 0, nullptr, 0);
  ASSERT_NE(pid, 0u);
  Frames(0);
  ASSERT_EQ(FiredLog().size(), 1u) << "delay 0 runs inside the post";
  Frames(1);  // renders frame 0, then runs what is due at frame 1
  Frames(2);
  ASSERT_EQ(FiredLog().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FiredLog()[i].action, cases[i].id);
    EXPECT_EQ(FiredLog()[i].frame, cases[i].frame) << cases[i].id;
    EXPECT_EQ(FiredLog()[i].offset, cases[i].offset) << cases[i].id;
    EXPECT_EQ(FiredLog()[i].playingID, pid);
  }
  EXPECT_EQ(g_end.calls, 1) << "the event ends once, after its last action";
  EXPECT_EQ(g_end.type, uint32_t(SND_CB_END_OF_EVENT));
  EXPECT_EQ(g_end.info.playingID, pid);
  EXPECT_EQ(g_end.info.eventID, 300u);
  EXPECT_EQ(g_end.info.pCookie, this);
  EXPECT_EQ(g_snd.playingIds->count, 0u);
  Frames(3);
  EXPECT_EQ(g_end.calls, 1);
}

TEST_F(EventsTest, SameFrameActionsRunInScheduleOrder) {
  for (SndUniqueID id : {41u, 42u, 43u}) DelaySamples(LoadAction(ActionBody(id, kGlobalScope, 1, 0)), 2048);
  ASSERT_NE(LoadEvent(400, {43, 41, 42}), nullptr);
  SND::SoundEngine::TriggerEvent(400, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
  Frames(2);
  ASSERT_EQ(FiredLog().size(), 3u);
  EXPECT_EQ(FiredLog()[0].action, 43u);
  EXPECT_EQ(FiredLog()[1].action, 41u);
  EXPECT_EQ(FiredLog()[2].action, 42u);
}

TEST_F(EventsTest, RandomisedDelayFromTheSeededGenerator) {
  CSndActionItem* a = LoadAction(ActionBody(51, kGlobalScope, 1, 0));
  a->SetIntProperty(SND_PROP_DELAY, 4096, -1024, 3072);
  ASSERT_NE(LoadEvent(500, {51}), nullptr);
  SND::SoundEngine::SetRandomSeed(1);
  SND::SoundEngine::TriggerEvent(500, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
  // First draw after seed 1 is 41: 4096 - 1024 + floor(41/32767 * 4096 + 0.5).
  const int32_t expected = 4096 - 1024 + int32_t(floorf(41.0f / 32767.0f * 4096.0f + 0.5f));
  Frames(4);
  ASSERT_EQ(FiredLog().size(), 1u);
  EXPECT_EQ(FiredLog()[0].frame, uint32_t(expected / 1024));
  EXPECT_EQ(FiredLog()[0].offset, uint32_t(expected % 1024));
}

TEST_F(EventsTest, EventWithNothingToDoEndsInsideThePost) {
  LoadAction(ActionBody(61, kObjectScope, 1, 0));
  ASSERT_NE(LoadEvent(600, {61}), nullptr);
  // Game object 42 is not registered: the game-object action is skipped.
  SndPlayingID pid = SND::SoundEngine::TriggerEvent(600, 42, SND_CB_END_OF_EVENT, &OnEnd, nullptr, 0, nullptr, 0);
  ASSERT_NE(pid, 0u);
  Frames(0);
  EXPECT_EQ(FiredLog().size(), 0u);
  EXPECT_EQ(g_end.calls, 1);
  EXPECT_EQ(g_end.info.gameObjID, 42u);
  // Registered, the same post runs the action with its game object.
  SND::SoundEngine::AddGameObject(42, "emitter", 1);
  SND::SoundEngine::TriggerEvent(600, 42, 0, nullptr, nullptr, 0, nullptr, 0);
  Frames(0);
  ASSERT_EQ(FiredLog().size(), 1u);
  EXPECT_EQ(FiredLog()[0].gameObj, 42u);
}

std::atomic<int> g_threadedEnds{0};
void CountEnd(uint32_t type, SndCallbackInfo*) {
  if (type == SND_CB_END_OF_EVENT) g_threadedEnds.fetch_add(1);
}

// Game threads post while the bank side keeps making the event and dropping
// its reference as soon as a post has found it: each post either finds a
// live event, runs its action once and ends once, or finds none and answers
// 0. Nothing is lost, and no event is freed under a post that found it.
TEST_F(EventsTest, PostsFromThreadsRaceTheEventsLastRelease) {
  // An action is listed by one event only: each event made gets its own.
  constexpr int kPosters = 3, kPosts = 400, kMakes = 200;
  for (int k = 0; k < kMakes; ++k) ASSERT_NE(LoadAction(ActionBody(1000 + k, kGlobalScope, 1, 0)), nullptr);
  g_threadedEnds = 0;
  std::atomic<int> posted{0}, running{kPosters};
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t)
    posters.emplace_back([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < kPosts; ++i) {
        if (SND::SoundEngine::TriggerEvent(660, SND_INVALID_GAME_OBJECT, SND_CB_END_OF_EVENT, &CountEnd, nullptr, 0,
                                           nullptr, 0))
          posted.fetch_add(1);
        SND::SoundEngine::SubmitCommands();
      }
      running.fetch_sub(1);
    });
  uint8_t body[] = {0x94, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};  // event 660: one action
  int made = 0;
  while (running.load() && made < kMakes) {
    body[8] = uint8_t((1000 + made) & 0xFF);
    body[9] = uint8_t((1000 + made) >> 8);
    CSndEventItem* ev = SndEventItemCreate(660);
    const bool read = SndEventItemSetActions(ev, body, sizeof body) == SND_Success;
    if (read) SndEventItemRegister(ev);
    go = true;
    // Released once some post found it (or the posters are done): the
    // last reference is then the post's or this one, whichever goes last.
    const int seen = posted.load();
    while (read && posted.load() == seen && running.load()) {
    }
    ev->Release();
    ++made;
    if (!read) {
      ADD_FAILURE() << "the event's body was refused";
      break;
    }
  }
  for (auto& t : posters) t.join();
  Frames(0);
  EXPECT_GT(posted.load(), 0);
  EXPECT_EQ(FiredLog().size(), size_t(posted.load()));
  for (const Fired& f : FiredLog()) EXPECT_TRUE(f.action >= 1000 && f.action < 1000u + kMakes) << f.action;
  EXPECT_EQ(g_threadedEnds.load(), posted.load());
  EXPECT_EQ(g_snd.playingIds->count, 0u);
  EXPECT_EQ(g_snd.index->tables[SND_TABLE_EVENTS].FindAndRetain(660), nullptr) << "every event made was freed";
}

TEST_F(EventsTest, PlayingIdsSkipZeroWhenTheCounterWraps) {
  LoadAction(ActionBody(65, kGlobalScope, 1, 0));
  ASSERT_NE(LoadEvent(650, {65}), nullptr);
  SndAtomicStoreU32(&g_snd.playingIdCounter, 0xFFFFFFFEu);
  std::vector<SndPlayingID> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(SND::SoundEngine::TriggerEvent(650, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0));
  Frames(0);
  EXPECT_EQ(ids, (std::vector<SndPlayingID>{0xFFFFFFFFu, 1u, 2u}));
  ASSERT_EQ(FiredLog().size(), 3u) << "every post ran, none was taken for a failure";
  EXPECT_EQ(FiredLog()[1].playingID, 1u);
}

TEST_F(EventsTest, ExternalSourcesAreCopiedAndReleased) {
  DelaySamples(LoadAction(ActionBody(71, kGlobalScope, 1, 0)), 1024);
  ASSERT_NE(LoadEvent(700, {71}), nullptr);
  char name[] = "voice_01.smd";
  SndExternalSourceInfo ext[2] = {{1, 2, name, nullptr, 0, 0}, {3, 4, nullptr, nullptr, 0, 9}};
  SndPlayingID pid = SND::SoundEngine::TriggerEvent(700, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 2, ext, 0);
  ASSERT_NE(pid, 0u);
  name[0] = 'X';  // the engine kept its own copy
  Frames(2);
  EXPECT_EQ(FiredLog().size(), 1u);
  // TearDown checks that the array and its names went back to the pool.
}

TEST_F(EventsTest, StopAllCancelsWhatIsStillWaiting) {
  DelaySamples(LoadAction(ActionBody(81, kGlobalScope, 1, 0)), 5 * 1024);
  ASSERT_NE(LoadEvent(800, {81}), nullptr);
  SND::SoundEngine::TriggerEvent(800, SND_INVALID_GAME_OBJECT, SND_CB_END_OF_EVENT, &OnEnd, nullptr, 0, nullptr, 0);
  Frames(1);
  EXPECT_EQ(SndGetCommandProcessor()->pending.count, 1u);
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  Frames(6);
  EXPECT_EQ(FiredLog().size(), 0u);
  EXPECT_EQ(g_end.calls, 1);
}

TEST_F(EventsTest, PausedPlayingIdShiftsItsDueFrame) {
  DelaySamples(LoadAction(ActionBody(91, kGlobalScope, 1, 0)), 2 * 1024);
  ASSERT_NE(LoadEvent(910, {91}), nullptr);
  SndPlayingID pid = SND::SoundEngine::TriggerEvent(910, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
  Frames(0);  // due at frame 2
  CSndCommandProcessor* p = SndGetCommandProcessor();
  {
    CSndScopedLock hold(SndGlobalLock());
    SndPausePlayingIdActions(p, pid);
    SndPausePlayingIdActions(p, pid);  // paused twice
  }
  Frames(3);  // frame counter 3
  {
    CSndScopedLock hold(SndGlobalLock());
    SndResumePlayingIdActions(p, pid);
  }
  Frames(2);
  EXPECT_EQ(FiredLog().size(), 0u) << "one resume of two pauses keeps it paused";
  {
    CSndScopedLock hold(SndGlobalLock());
    SndResumePlayingIdActions(p, pid);  // paused at 0 for 5 frames: due at 7
  }
  Frames(1);
  EXPECT_EQ(FiredLog().size(), 0u);
  Frames(2);
  ASSERT_EQ(FiredLog().size(), 1u);
  EXPECT_EQ(FiredLog()[0].frame, 7u);
}

// Node 11 is a child of node 10 in this test's hierarchy.
bool TestUnder(SndUniqueID target, bool isBus, const SndObjectKey* node) {
  if (isBus != node->isBus) return false;
  return target == node->id || (target == 11 && node->id == 10);
}

TEST_F(EventsTest, NodePassesPauseResumeAndCancel) {
  SndRegisterActionCreator(0x03, &CreateTestAction);  // a resume-coded test action
  SndSetNodeHierarchyHooks(&TestUnder, nullptr);
  struct Def {
    SndUniqueID id;
    uint16_t type;
    SndUniqueID target;
  };
  const Def defs[] = {{101, kGlobalScope, 11}, {102, kGlobalScope, 20}, {103, 0x0302, 10}};
  for (const Def& d : defs) DelaySamples(LoadAction(ActionBody(d.id, d.type, d.target, 0)), 2 * 1024);
  ASSERT_NE(LoadEvent(1000, {101, 102, 103}), nullptr);
  SND::SoundEngine::TriggerEvent(1000, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
  Frames(0);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  SndObjectKey node10 = {10, false};
  {
    CSndScopedLock hold(SndGlobalLock());
    SndPausePendingActionsForNode(p, &node10, nullptr, false, 0);  // 101 (child of 10); not the resume
  }
  EXPECT_EQ(p->paused.count, 1u);
  Frames(3);
  ASSERT_EQ(FiredLog().size(), 2u);
  EXPECT_EQ(FiredLog()[0].action, 102u);
  EXPECT_EQ(FiredLog()[1].action, 103u);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndResumePendingActionsForNode(p, &node10, nullptr, false, 0);  // paused at 0 for 3 frames: due at 5
  }
  Frames(1);
  EXPECT_EQ(FiredLog().size(), 2u);
  Frames(1);
  ASSERT_EQ(FiredLog().size(), 3u);
  EXPECT_EQ(FiredLog()[2].frame, 5u);

  // Cancel everything except what lies in the list.
  SND::SoundEngine::TriggerEvent(1000, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
  Frames(0);
  SndExceptionList keep;
  ASSERT_EQ(keep.Add(20, false), SND_Success);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndCancelPendingActionsExcept(p, nullptr, &keep, 0);
  }
  keep.Clear();
  Frames(3);
  ASSERT_EQ(FiredLog().size(), 4u);
  EXPECT_EQ(FiredLog()[3].action, 102u);
  SndSetNodeHierarchyHooks(nullptr, nullptr);
  SndRegisterActionCreator(0x03, nullptr);
}

TEST_F(EventsTest, EveryAllocationFailureIsSafe) {
  // The whole path from post to end, with the n-th pool allocation failing.
  CSndActionItem* a = LoadAction(ActionBody(95, kGlobalScope, 1, 0));
  DelaySamples(a, 1024);
  CSndActionItem* b = LoadAction(ActionBody(96, kGlobalScope, 1, 0));
  ASSERT_NE(LoadEvent(950, {95, 96}), nullptr);
  FailingAllocator fail;
  char name[] = "ext";
  SndExternalSourceInfo ext = {1, 2, name, nullptr, 0, 0};
  for (int n = 1; n <= 12; ++n) {
    FiredLog().clear();
    g_end = EndLog();
    fail.Arm(n);
    SndPlayingID pid = SND::SoundEngine::TriggerEvent(950, SND_INVALID_GAME_OBJECT, SND_CB_END_OF_EVENT, &OnEnd,
                                                     nullptr, 1, &ext, 0);
    Frames(0);
    Frames(1);
    Frames(1);
    FailingAllocator::Disarm();
    if (pid == 0) {
      EXPECT_EQ(g_end.calls, 0) << n;
      EXPECT_EQ(FiredLog().size(), 0u) << n;
    } else {
      EXPECT_EQ(g_end.calls, 1) << "n=" << n;
      EXPECT_LE(FiredLog().size(), 2u);
    }
    EXPECT_EQ(g_snd.playingIds->count, 0u) << n;
    EXPECT_EQ(a->m_lRef, 2) << "only the bank and the event hold it";
    EXPECT_EQ(b->m_lRef, 2);
  }
}

}  // namespace
