// Music voices (stops inside a frame at the music's speed, realignment to
// the frame grid, refusal by the voice limits) and the lifecycle of
// contexts (stop at the frame's end or at once, nested pauses, shut-down).
#include <gtest/gtest.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndSourceNode.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace voices_contexts_test {
namespace {

constexpr uint32_t kSegment = 0x5E600071;
constexpr uint32_t kStreamed = 0x7A000071;
constexpr uint32_t kMemory = 0x7A000072;

uint32_t g_ends = 0;
void CountEnds(uint32_t type, SndCallbackInfo*) {
  if (type == SND_CB_END_OF_EVENT) ++g_ends;
}

class VoicesContextsTest : public MusicTest {
 protected:
  void Load(float speed = 0.0f, bool limited = false) {
    BankWriter w(0xBA000071);
    AddBuses(w);
    w.addMusicTrack(ClipTrack(kStreamed, 701, 0.0, 5000.0, true, 100));
    MusicTrack memory = ClipTrack(kMemory, 702, 0.0, 5000.0, false);
    if (limited) {
      // Two clips at once on a track that keeps one voice and kills the new.
      memory.clips.push_back(memory.clips[0]);
      memory.node.maxInstances = 1;
      memory.node.advancedBits = 1 | 4 | 8 | 16;  // newest first, across objects, counted and behaving here
      memory.node.belowThreshold = 1;
    }
    w.addMusicTrack(memory);
    MusicSegment s = ExampleSegment(kSegment, {kStreamed, kMemory});
    if (speed > 0) s.body.node.properties = {sndcontent::propF(54, speed)};
    w.addMusicSegment(s);
    AddPlay(w, "play_music", kSegment);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000071), SND_Success);
    AddObject();
  }
  CSndMusicVoicePBI* VoiceOf(uint32_t node) {
    for (const VoiceLog& l : lower.log)
      if (l.node == node && !l.voice->finished) return static_cast<CSndMusicVoicePBI*>(l.voice);
    return nullptr;
  }
  static CSndMusicTimelineContext* Top() { return SndMusicPlayer::FirstTopLevelContext(); }
};

TEST_F(VoicesContextsTest, StopInsideTheFrameAtTheMusicsSpeed) {
  Load(2.0f);
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(2);
  CSndMusicVoicePBI* v = VoiceOf(kStreamed);
  ASSERT_NE(v, nullptr);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Stop(1024);
    EXPECT_EQ(v->stopOffset, 512);
    v->Stop(1000);
    EXPECT_EQ(v->stopOffset, 500);
    v->Stop(2000);
    EXPECT_EQ(v->stopOffset, 500);
  }
  Frames(1);
  const VoiceLog* l = lower.Find(v);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->stopOffset, 500);
}

TEST_F(VoicesContextsTest, AlignToFrameGridAtTheMusicsSpeed) {
  Load(2.0f);
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(1);
  CSndMusicVoicePBI* v = VoiceOf(kStreamed);
  ASSERT_NE(v, nullptr);
  struct Case {
    uint32_t start, startAfter, sourceAfter;
  };
  for (const Case& c : {Case{3000, 2048, 4048}, Case{3100, 4096, 5996}, Case{4096, 4096, 5000}}) {
    CSndScopedLock hold(SndGlobalLock());
    v->sampleOffset = c.start;
    v->seekValue = 5000;
    v->seekRequest = 1;
    v->AlignToFrameGrid();
    EXPECT_EQ(v->sampleOffset, c.startAfter) << c.start;
    EXPECT_EQ(v->seekValue, c.sourceAfter) << c.start;
  }
}

// Back from virtual, a music voice seeks to where its clip is now: ten
// frames later is 10240 samples further, and a streamed source first waits
// its look-ahead (100 ms, up to whole frames) and reads that much further.
// A voice whose track stops is told to stop.
TEST_F(VoicesContextsTest, AVoiceBackFromVirtualSeeksToWhereTheMusicIs) {
  Load();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(40);
  auto ask = [](CSndMusicVoicePBI* v, uint32_t* seek, uint32_t* wait) {
    CSndScopedLock hold(SndGlobalLock());
    const uint32_t answer = v->VirtualRestart(1);
    *seek = v->seekValue;
    *wait = v->sampleOffset;
    return answer;
  };
  for (const auto& [node, lookAhead] : {std::pair{kMemory, 0u}, std::pair{kStreamed, 5120u}}) {
    CSndMusicVoicePBI* v = VoiceOf(node);
    ASSERT_NE(v, nullptr);
    uint32_t first, second, wait;
    ASSERT_EQ(ask(v, &first, &wait), 1u);
    EXPECT_EQ(wait, lookAhead);
    EXPECT_NE(v->seekRequest & SND_SEEK_PENDING, 0);
    Frames(10);
    ASSERT_EQ(ask(v, &second, &wait), 1u);
    EXPECT_EQ(second, first + 10240u) << node;
    // Where the clip is: the frames since its voice started, less the
    // frame in hand, plus the look-ahead.
    const VoiceLog* l = lower.Find(v);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(int64_t(second), int64_t(SndEngineFrameCounter() - l->createdFrame - 1) * 1024 - l->startOffset +
                                   lookAhead) << node;
  }
  CSndMusicVoicePBI* v = VoiceOf(kMemory);
  {
    CSndScopedLock hold(SndGlobalLock());
    Top()->Stop(SND_NO_STOP_OFFSET);
    EXPECT_EQ(v->VirtualRestart(1), 2u);
  }
}

TEST_F(VoicesContextsTest, VoiceRefusedByItsLimitEndsThePlayingIdOnce) {
  Load(0.0f, true);
  g_ends = 0;
  ASSERT_NE(SND::SoundEngine::TriggerEventById(hashName32("play_music"), 100, SND_CB_END_OF_EVENT, &CountEnds,
                                                nullptr, nullptr, 0),
            0u);
  Frames(260);
  uint32_t memoryVoices = 0;
  for (const VoiceLog& l : lower.log) memoryVoices += l.node == kMemory;
  EXPECT_EQ(memoryVoices, 1u);
  EXPECT_EQ(g_ends, 1u);
  EXPECT_EQ(Top(), nullptr);
}

TEST_F(VoicesContextsTest, StopAtTheFramesEndOrAtOnce) {
  Load();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(10);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_NE(Top(), nullptr);
    Top()->Stop(SND_NO_STOP_OFFSET);
    EXPECT_EQ(Top()->StateValue(), SND_CTX_STOPPING);
  }
  // Its voices end in that frame, and the tree goes with them.
  Frames(1);
  EXPECT_EQ(Top(), nullptr);

  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(10);
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_NE(Top(), nullptr);
  Top()->AddRef();
  Top()->Stop(0);
  EXPECT_EQ(Top()->StateValue(), SND_CTX_STOPPED);
  Top()->Release();
}

TEST_F(VoicesContextsTest, NestedPausesNeedAsManyResumes) {
  Load();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(40);
  CSndMusicTimelineContext* top = Top();
  ASSERT_NE(top, nullptr);
  auto clock = [&] {
    CSndScopedLock hold(SndGlobalLock());
    return top->sequencer->clock;
  };
  {
    CSndScopedLock hold(SndGlobalLock());
    top->PauseWithFade(0, 4);
    top->PauseWithFade(0, 4);
  }
  Frames(1);
  const int64_t paused = clock();
  Frames(3);
  EXPECT_EQ(clock(), paused);
  {
    CSndScopedLock hold(SndGlobalLock());
    top->ResumeWithFade(0, 4, false);
  }
  Frames(3);
  EXPECT_EQ(clock(), paused);
  {
    CSndScopedLock hold(SndGlobalLock());
    top->ResumeWithFade(0, 4, false);
  }
  Frames(3);
  EXPECT_EQ(clock(), paused + 3 * 1024);
}

TEST_F(VoicesContextsTest, TermWaitsForTheLastContext) {
  Load();
  // A first playback to its end leaves what the engine keeps per node and
  // game object.
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(300);
  ASSERT_EQ(Top(), nullptr);
  SndPoolUsage before;
  SND::MemoryMgr::PoolUsage(SND::DefaultPoolId(), &before);
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(30);
  ASSERT_NE(Top(), nullptr);
  TermMusic();
  EXPECT_EQ(Top(), nullptr);
  EXPECT_FALSE(SND::MusicEngine::IsReady());
  SndPoolUsage after;
  SND::MemoryMgr::PoolUsage(SND::DefaultPoolId(), &after);
  EXPECT_LT(after.uUsed, before.uUsed);  // the player itself is gone too
}

}  // namespace
}  // namespace voices_contexts_test
}  // namespace musictest

namespace musictest {
namespace voices_contexts_test {
namespace {

// Clip automation reaches the voice: volume as a gain of value + 1, a
// fade-out automation makes every stop of the voice immediate.
TEST_F(VoicesContextsTest, ClipAutomationReachesTheVoice) {
  BankWriter w(0xBA000072);
  AddBuses(w);
  MusicTrack t = ClipTrack(kMemory, 702, 0.0, 5000.0, false);
  t.automations = {{0, 0, {{0.0f, -0.25f, 4}, {1.0f, -0.75f, 4}}}, {0, 4, {{0.0f, 1.0f, 4}, {5.0f, 1.0f, 4}}}};
  w.addMusicTrack(t);
  w.addMusicSegment(ExampleSegment(kSegment, {kMemory}));
  AddPlay(w, "play_music", kSegment);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000072), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(1);
  CSndMusicVoicePBI* v = VoiceOf(kMemory);
  ASSERT_NE(v, nullptr);
  // Frame 0 ends 1024 samples into the clip: -0.25 - 0.5 x 1024 / 48000.
  EXPECT_NEAR(v->GainMultiplier(), 0.75f - 0.5f * 1024.0f / 48000.0f, 1e-4f);
  Frames(46);  // 47 frames: past the first second of the clip
  EXPECT_NEAR(v->GainMultiplier(), 0.25f, 1e-4f);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(v->musicFlags & 2, 2u);
  v->stopOffset = 300;
  EXPECT_EQ(v->TakeStopOffset(), -1);
}

}  // namespace
}  // namespace voices_contexts_test
}  // namespace musictest

namespace musictest {
namespace voices_contexts_test {
namespace {

// Two plays of one segment: actions for one playing ID reach its context
// only; playing ID 0 reaches both.
TEST_F(VoicesContextsTest, ActionsFilterByPlayingId) {
  Load();
  const SndPlayingID first = PostWithCallbacks("play_music", 0);
  const SndPlayingID second = PostWithCallbacks("play_music", 0);
  Frames(5);
  auto playing = [] {
    std::vector<SndPlayingID> ids;
    CSndScopedLock hold(SndGlobalLock());
    for (CSndMusicTimelineContext* c = SndMusicPlayer::FirstTopLevelContext(); c; c = c->nextTopLevel)
      if (!c->IsStoppingOrStopped()) ids.push_back(c->sequencer->playingID);
    return ids;
  };
  ASSERT_EQ(playing().size(), 2u);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndMusicPlayer::StopContexts(Node(kSegment), nullptr, 0, 4, first);
  }
  EXPECT_EQ(playing(), std::vector<SndPlayingID>({second}));
  {
    CSndScopedLock hold(SndGlobalLock());
    SndMusicPlayer::StopContexts(Node(kSegment), nullptr, 0, 4, 0);
  }
  EXPECT_TRUE(playing().empty());
}

}  // namespace
}  // namespace voices_contexts_test
}  // namespace musictest

namespace musictest {
namespace voices_contexts_test {
namespace {

// A play with a fade-in raises the gain of the music's voices from where the
// music becomes audible; a stop with a fade-out lowers it and then stops.
TEST_F(VoicesContextsTest, PlayAndStopFades) {
  BankWriter w(0xBA000073);
  AddBuses(w);
  w.addMusicTrack(ClipTrack(kStreamed, 701, 0.0, 5000.0, true, 100));
  w.addMusicSegment(ExampleSegment(kSegment, {kStreamed}));
  hiertest::ActionDef play;
  play.type = sndcontent::kActionPlay;
  play.target = kSegment;
  play.properties = {sndcontent::propI(SND_PROP_TRANSITION_TIME, 500)};
  AddEvent(w, "fade_in_music", play);
  hiertest::ActionDef stop;
  stop.type = 0x0102;
  stop.target = kSegment;
  stop.properties = {sndcontent::propI(SND_PROP_TRANSITION_TIME, 500)};
  AddEvent(w, "fade_out_music", stop);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000073), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("fade_in_music", 0), 0u);
  Frames(16);
  CSndMusicVoicePBI* v = VoiceOf(kStreamed);
  ASSERT_NE(v, nullptr);
  const float early = v->GainMultiplier();
  EXPECT_GT(early, 0.0f);
  EXPECT_LT(early, 0.75f);
  Frames(30);
  EXPECT_EQ(v->GainMultiplier(), 1.0f);
  Post("fade_out_music");
  Frames(12);
  EXPECT_LT(v->GainMultiplier(), 0.75f);
  EXPECT_FALSE(v->finished);
  Frames(30);
  EXPECT_EQ(SndMusicPlayer::FirstTopLevelContext(), nullptr);
}

}  // namespace
}  // namespace voices_contexts_test
}  // namespace musictest

namespace musictest {
namespace voices_contexts_test {
namespace {

// Without a playing ID a segment gets no top-level context, and what its
// listing counted on the node is counted off again.
TEST_F(VoicesContextsTest, NoPlayingIdNoContextNothingCounted) {
  Load();
  CSndScopedLock hold(SndGlobalLock());
  auto* seg = static_cast<CSndMusicSegmentNode*>(Node(kSegment));
  SndPlayRequest req;
  SndPlayRequestInit(req);
  EXPECT_EQ(seg->CreateContext(nullptr, nullptr, req), nullptr);
  EXPECT_EQ(SndMusicPlayer::FirstTopLevelContext(), nullptr);
  EXPECT_TRUE(!seg->activity || seg->activity->activityCount == 0);
}

}  // namespace
}  // namespace voices_contexts_test
}  // namespace musictest
