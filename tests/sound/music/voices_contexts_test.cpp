// Music voices (stops inside a frame at the music's speed, realignment to
// the frame grid, refusal by the voice limits) and the lifecycle of
// contexts (stop at the frame's end or at once, nested pauses, shut-down).
#include <gtest/gtest.h>

#include "sound/core/SndMemoryMgr.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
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
}  // namespace musictest
