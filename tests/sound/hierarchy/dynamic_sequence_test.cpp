// Dynamic sequences: items in turn on the target game object under one
// playing ID, reported empty items, waiting and resuming, pause counts,
// stop, break, close, the stop-all action and shut-down.
#include <cstring>
#include <vector>

#include "sound/core/SndCommands.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndDynamicSequence.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace dynamic_sequence_test {
namespace {

constexpr uint32_t kBank = 0x44594E53;
constexpr uint32_t kA = 0x401, kB = 0x402;
constexpr uint32_t kMaster = 0xB0000001;

struct Notified {
  uint32_t type;
  SndPlayingID playingID;
  uint32_t value1, value2;
};
std::vector<Notified> g_notified;
void OnNotify(uint32_t type, SndCallbackInfo* info) {
  if (type == SND_CB_DYNAMIC_ITEM_END) {
    auto* d = reinterpret_cast<SndDynamicItemInfo*>(info);
    g_notified.push_back({type, d->playingID, d->value1, d->value2});
  } else {
    g_notified.push_back({type, info->playingID, 0, 0});
  }
}

class DynamicSequenceTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    g_notified.clear();
    BankWriter w(kBank);
    w.addBus(kMaster, 0);
    NodeBody body;
    body.overrideBus = kMaster;
    AddPlainSound(w, kA, body);
    AddPlainSound(w, kB, body);
    AddEvent(w, "stop_all", Act(0x0104, 0));
    AddEvent(w, "pause_all", Act(0x0204, 0));
    AddEvent(w, "resume_all", Act(0x0304, 0));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  // An open sequence on game object 100 with the items given.
  CSndDynamicSequence* Open(const std::vector<SndDynamicItem>& items) {
    CSndDynamicSequence* s;
    {
      CSndScopedLock hold(SndGlobalLock());
      s = SndDynamicSequenceCreate(SND_CB_END_OF_EVENT | SND_CB_DYNAMIC_ITEM_END, &OnNotify, nullptr);
      for (const SndDynamicItem& i : items) EXPECT_EQ(SndDynamicSequenceAppend(s, i), SND_Success);
      s->AddRef();  // the record's reference
    }
    SndCmdDynamicSequenceTarget t = {};
    t.gameObj = 100;
    t.sequence = s;
    QueueRecord(SND_CMD_DYNSEQ_TARGET, t);
    return s;
  }
  void Op(CSndDynamicSequence* s, uint32_t op) {
    {
      CSndScopedLock hold(SndGlobalLock());
      s->AddRef();
    }
    QueueRecord(SND_CMD_DYNSEQ_OPERATION, SndCmdDynamicSequenceOperation{s, op, 0, 4});
  }
  static CSndPBI* VoiceOf(SndUniqueID node) {
    for (CSndPBI* v : Voices())
      if (v->GetNodeID() == node && !v->finished) return v;
    return nullptr;
  }
  void Start(CSndPBI* v) {
    {
      CSndScopedLock hold(SndGlobalLock());
      v->OnVoiceStarted(1000.0f);
      v->updatePending = false;
    }
    Frames(1);
  }
};

TEST_F(DynamicSequenceTest, ItemsPlayInTurnUnderOnePlayingID) {
  CSndDynamicSequence* s = Open({{kA, 0, 1, nullptr}, {0, 0, 7, nullptr}, {kB, 0, 2, nullptr}});
  Op(s, SND_DYNSEQ_PLAY);
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->gameObj->id, 100u) << "the game object of the target record";
  EXPECT_EQ(a->playingID, s->playingID);
  const uint32_t sequence = a->sequence;
  EXPECT_NE(sequence, 0u);
  // The next item queues behind the first as soon as it starts; the empty
  // item between them is reported and skipped.
  Start(a);
  CSndPBI* b = VoiceOf(kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->playingID, s->playingID);
  EXPECT_EQ(b->sequence, sequence) << "one sample-accurate run";
  ASSERT_EQ(g_notified.size(), 1u);
  EXPECT_EQ(g_notified[0].type, uint32_t(SND_CB_DYNAMIC_ITEM_END));
  EXPECT_EQ(g_notified[0].value1, 0u);
  EXPECT_EQ(g_notified[0].value2, 7u);
  End(a);
  Start(b);
  EXPECT_EQ(s->state, SND_DYNSEQ_WAITING) << "the list ran dry";
  End(b);
  EXPECT_TRUE(Voices().empty());
  // Appended items wait for the resume after waiting.
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndDynamicSequenceAppend(s, {kA, 0, 3, nullptr}), SND_Success);
  }
  Frames(1);
  EXPECT_TRUE(Voices().empty());
  Op(s, SND_DYNSEQ_RESUME_WAITING);
  ASSERT_NE(VoiceOf(kA), nullptr);
  // Closing ends the playing ID once its voices are done.
  Op(s, SND_DYNSEQ_CLOSE);
  EXPECT_EQ(std::count_if(g_notified.begin(), g_notified.end(),
                          [](const Notified& n) { return n.type == SND_CB_END_OF_EVENT; }),
            0);
  End(VoiceOf(kA));
  Frames(1);
  EXPECT_EQ(std::count_if(g_notified.begin(), g_notified.end(),
                          [](const Notified& n) { return n.type == SND_CB_END_OF_EVENT; }),
            1);
}

TEST_F(DynamicSequenceTest, PausesCountAndStopAndBreakEndTheRun) {
  CSndDynamicSequence* s = Open({{kA, 0, 0, nullptr}, {kB, 0, 0, nullptr}, {kA, 0, 0, nullptr}});
  Op(s, SND_DYNSEQ_PLAY);
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  Op(s, SND_DYNSEQ_PAUSE);
  Op(s, SND_DYNSEQ_PAUSE);
  EXPECT_TRUE(a->paused);
  Op(s, SND_DYNSEQ_RESUME);
  EXPECT_TRUE(a->paused) << "two pauses, one resume";
  Op(s, SND_DYNSEQ_RESUME);
  EXPECT_FALSE(a->paused);

  // Break: the item playing ends by itself, the one queued behind it goes.
  Start(a);
  CSndPBI* b = VoiceOf(kB);
  ASSERT_NE(b, nullptr);
  Op(s, SND_DYNSEQ_BREAK);
  EXPECT_TRUE(b->finished);
  EXPECT_FALSE(a->finished);
  EXPECT_EQ(s->state, SND_DYNSEQ_STOPPED);
  EndFinished();
  End(a);
  EXPECT_TRUE(Voices().empty());

  // Stop silences what plays; play starts again from the list.
  Op(s, SND_DYNSEQ_PLAY);
  a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  Op(s, SND_DYNSEQ_STOP);
  EXPECT_TRUE(a->finished);
  EndFinished();
  EXPECT_TRUE(Voices().empty());
  Op(s, SND_DYNSEQ_CLOSE);
}

TEST_F(DynamicSequenceTest, StopAllStopsThemAndShutDownReleasesOpenOnes) {
  CSndDynamicSequence* s = Open({{kA, 0, 0, nullptr}, {kB, 0, 0, nullptr}});
  Op(s, SND_DYNSEQ_PLAY);
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  Post("stop_all");
  EXPECT_TRUE(a->finished);
  EXPECT_EQ(s->state, SND_DYNSEQ_STOPPED);
  EndFinished();
  EXPECT_TRUE(Voices().empty()) << "nothing follows a stopped item";
  // Left open: the engine's shut-down releases it (the pool check at
  // termination fails otherwise).
}

// The game's stop of all playback (for every object or for the sequence's)
// stops the sequence as the stop-all action does.
TEST_F(DynamicSequenceTest, StopAllPlaybackStopsThemToo) {
  for (SndGameObjectID obj : {SND_INVALID_GAME_OBJECT, SndGameObjectID(100)}) {
    SCOPED_TRACE(obj);
    CSndDynamicSequence* s = Open({{kA, 0, 0, nullptr}, {kB, 0, 0, nullptr}});
    Op(s, SND_DYNSEQ_PLAY);
    CSndPBI* a = VoiceOf(kA);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(SND::SoundEngine::StopAllPlayback(obj), SND_Success);
    Frames(0);
    EXPECT_TRUE(a->finished);
    EXPECT_EQ(s->state, SND_DYNSEQ_STOPPED);
    EndFinished();
    EXPECT_TRUE(Voices().empty()) << "nothing follows a stopped item";
    Op(s, SND_DYNSEQ_CLOSE);
  }
}

// More sequences than one pass of the walk collects: pausing, resuming and
// stopping everything reach each of them once, and return.
TEST_F(DynamicSequenceTest, ActionsOnEverythingReachEachOfManySequencesOnce) {
  std::vector<CSndDynamicSequence*> all;
  for (int i = 0; i < 150; ++i) {
    all.push_back(Open({{kA, 0, 0, nullptr}}));
    Op(all.back(), SND_DYNSEQ_PLAY);
  }
  ASSERT_EQ(Voices().size(), all.size());
  Post("pause_all");
  for (CSndDynamicSequence* s : all) EXPECT_EQ(s->pauseCount, 1u);
  Post("pause_all");
  Post("resume_all");
  for (CSndDynamicSequence* s : all) EXPECT_EQ(s->pauseCount, 1u);
  Post("resume_all");
  for (CSndDynamicSequence* s : all) {
    EXPECT_EQ(s->pauseCount, 0u);
    EXPECT_EQ(s->state, SND_DYNSEQ_PLAYING);
  }
  for (CSndPBI* v : Voices()) EXPECT_FALSE(v->paused);
  Post("stop_all");
  for (CSndDynamicSequence* s : all) EXPECT_EQ(s->state, SND_DYNSEQ_STOPPED);
  EndFinished();
  EXPECT_TRUE(Voices().empty());
  for (CSndDynamicSequence* s : all) Op(s, SND_DYNSEQ_CLOSE);
}

}  // namespace
}  // namespace dynamic_sequence_test
}  // namespace hiertest
