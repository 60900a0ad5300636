// Continuous play: the voices of a continuous sequence launch the next
// item with the container's transition (crossfade from the start, delay
// and no transition at the end, sample-accurate chaining behind the
// sequence value), carry pauses on, end with their loops and never launch
// after a stop.
#include <cstring>
#include <map>

#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndContinuousPBI.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace continuous_test {
namespace {

using sndcontent::LayerContainerDef;
using sndcontent::RandomSequenceDef;

constexpr uint32_t kBank = 0x434F4E54;
constexpr uint32_t kA = 0x201, kB = 0x202, kC = 0x203, kD = 0x204;
constexpr uint32_t kLayers = 0x310;
constexpr uint32_t kSequence = 0x300;

// Frame at which each node's last voice was created.
std::map<SndUniqueID, uint32_t> g_createdAt;
void TraceCreated(const char* what, const CSndPBI*, SndUniqueID node, SndGameObjectID, SndPlayingID, uint32_t) {
  if (!strcmp(what, "created")) g_createdAt[node] = SndEngineFrameCounter();
}

class ContinuousTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    g_createdAt.clear();
    SndSetVoiceTrace(&TraceCreated);
  }
  void TearDown() override {
    SndSetVoiceTrace(nullptr);
    VoiceTest::TearDown();
  }
  // A continuous sequence over `children` with the transition given.
  void Load(uint8_t transitionMode, float transitionMs, uint16_t loopCount = 1,
            std::vector<uint32_t> children = {kA, kB}, const NodeBody& body = {}) {
    BankWriter w(kBank);
    for (uint32_t id : {kA, kB, kC}) AddPlainSound(w, id);
    RandomSequenceDef d;
    d.id = kSequence;
    d.node = body;
    d.mode = 1;
    d.flags = 2 | 8;  // reset at each play, continuous
    d.transitionMode = transitionMode;
    d.transitionMs = transitionMs;
    d.loopCount = loopCount;
    d.children = {kA, kB, kC};
    for (uint32_t c : children) d.playlist.push_back({c, 50000});
    w.addRandomSequence(d);
    AddEvent(w, "play", Act(0x0403, kSequence));
    AddEvent(w, "stop", Act(0x0102, kSequence));
    AddEvent(w, "pause", Act(0x0202, kSequence));
    AddEvent(w, "resume", Act(0x0302, kSequence));
    ActionDef fadeIn = Act(0x0403, kSequence), fadeOut = Act(0x0102, kSequence), pauseOut = Act(0x0202, kSequence);
    for (ActionDef* a : {&fadeIn, &fadeOut, &pauseOut}) a->properties = {sndcontent::propI(SND_PROP_TRANSITION_TIME, 1000)};
    AddEvent(w, "play_fading_in", fadeIn);
    AddEvent(w, "stop_fading", fadeOut);
    AddEvent(w, "pause_fading", pauseOut);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  // The live voice of a node, null when none.
  static CSndPBI* VoiceOf(SndUniqueID node) {
    CSndPBI* found = nullptr;
    for (CSndPBI* v : Voices())
      if (v->GetNodeID() == node && !v->finished) found = v;
    return found;
  }
  // The lower engine starts the voice and updates it.
  static void Start(CSndPBI* v, float ms) {
    CSndScopedLock hold(SndGlobalLock());
    v->OnVoiceStarted(ms);
    v->updatePending = false;
  }
  void StartedFor(CSndPBI* v, float ms) {
    Start(v, ms);
    Frames(1);
  }
  // Samples from the start of frame `start` until a voice of the node
  // exists (its sample offset included); -1 when none came in `frames`.
  int64_t SamplesUntilVoice(SndUniqueID node, uint32_t start, uint32_t frames = 64) {
    for (uint32_t i = 0; i < frames && !VoiceOf(node); ++i) Frames(1);
    CSndPBI* v = VoiceOf(node);
    if (!v) return -1;
    return int64_t(g_createdAt[node] - start) * SndEngineSamplesPerFrame() + v->sampleOffset;
  }
  static uint32_t Now() {
    CSndScopedLock hold(SndGlobalLock());
    return SndEngineFrameCounter();
  }
};

TEST_F(ContinuousTest, TransitionsTimeTheNextItem) {
  struct Case {
    const char* name;
    uint8_t mode;
    float ms;
    float itemMs;
    bool atEnd;        // B follows A's end, not its start
    int64_t samples;   // from the frame that started (or ended) A
    bool updated = true;  // the lower engine updated A before it ended
  } cases[] = {
      {"crossfade", 1, 200.0f, 1000.0f, false, 38400},
      {"crossfade longer than half the item", 2, 800.0f, 1000.0f, false, 24000},
      {"crossfade on a 40 ms item waits for its end", 1, 200.0f, 40.0f, true, 0},
      {"delay", 3, 500.0f, 1000.0f, true, 24000},
      {"no transition", 0, 0.0f, 1000.0f, true, 0},
      // A voice that never reached the output hands on a look-ahead later.
      {"never updated", 0, 0.0f, 1000.0f, true, -2, false},
      {"never updated, delay beyond the look-ahead", 3, 500.0f, 1000.0f, true, 24000, false},
  };
  const int64_t lookAhead = int64_t(SndEngineSamplesPerFrame()) * (g_snd.settings.uContinuousPlaybackLookAhead + 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Load(c.mode, c.ms));
    Post("play");
    CSndPBI* a = VoiceOf(kA);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(VoiceOf(kB), nullptr);
    const uint32_t sequence = a->sequence;
    uint32_t start = Now();
    Start(a, c.itemMs);
    if (!c.updated) {
      CSndScopedLock hold(SndGlobalLock());
      a->updatePending = true;
    }
    if (c.atEnd) {
      for (int i = 0; i < 50; ++i) Frames(1);
      EXPECT_EQ(VoiceOf(kB), nullptr) << "nothing before the end";
      start = Now();
      {
        CSndScopedLock hold(SndGlobalLock());
        a->DetachSourceAndNotifyEnd(1);
      }
    }
    EXPECT_EQ(SamplesUntilVoice(kB, start), c.samples == -2 ? lookAhead : c.samples);
    if (!c.atEnd) {
      // The predecessor fades out over the crossfade, the successor in.
      const float x = std::min(c.ms, c.itemMs / 2);
      ASSERT_NE(a->playFade, nullptr);
      EXPECT_TRUE(a->stopRequested);
      EXPECT_EQ(a->playFade->target, 0.0f);
      EXPECT_EQ(a->playFade->curve, c.mode == 2 ? 1u : 4u);
      CSndPBI* b = VoiceOf(kB);
      ASSERT_NE(b->playFade, nullptr);
      EXPECT_EQ(b->playFade->target, 1.0f);
      EXPECT_EQ(a->playFade->durationFrames, b->playFade->durationFrames);
      EXPECT_NEAR(double(a->playFade->durationFrames) * SndEngineSamplesPerFrame(), x * 48.0,
                  SndEngineSamplesPerFrame());
    }
    EXPECT_NE(VoiceOf(kB)->sequence, sequence) << "only sample-accurate chaining shares the sequence";
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
    EndFinished();
    for (CSndPBI* v : Voices()) End(v);
  }
}

// The crossfade's successor is due 38400 samples after A started (37 frames
// and 512): it is made look-ahead frames early, the rest of the time its
// offset into the frame it starts in.
TEST_F(ContinuousTest, TheNextItemIsMadeLookAheadFramesEarly) {
  struct Restore {
    uint32_t saved = g_snd.settings.uContinuousPlaybackLookAhead;
    ~Restore() { g_snd.settings.uContinuousPlaybackLookAhead = saved; }
  } restore;
  for (uint32_t lookAhead : {1u, 4u}) {
    SCOPED_TRACE(lookAhead);
    g_snd.settings.uContinuousPlaybackLookAhead = lookAhead;
    ASSERT_NO_FATAL_FAILURE(Load(1, 200.0f));
    Post("play");
    CSndPBI* a = VoiceOf(kA);
    ASSERT_NE(a, nullptr);
    const uint32_t start = Now();
    Start(a, 1000.0f);
    ASSERT_EQ(SamplesUntilVoice(kB, start), 38400);
    const uint32_t frame = SndEngineSamplesPerFrame();
    EXPECT_EQ(g_createdAt[kB] - start, 38400 / frame - lookAhead);
    EXPECT_EQ(VoiceOf(kB)->sampleOffset, 38400 - (38400 / frame - lookAhead) * frame);
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
    EndFinished();
    for (CSndPBI* v : Voices()) End(v);
  }
}

TEST_F(ContinuousTest, SampleAccurateItemsQueueBehindTheSequenceValue) {
  ASSERT_NO_FATAL_FAILURE(Load(4, 0.0f));
  Post("play");
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->sequence, 0u) << "a continuous voice takes a sequence value of its own";
  StartedFor(a, 1000.0f);
  CSndPBI* b = VoiceOf(kB);
  ASSERT_NE(b, nullptr) << "the next item is handed to the lower engine as soon as the first starts";
  EXPECT_EQ(b->sequence, a->sequence);
}

TEST_F(ContinuousTest, LoopsRunThroughTheListAndEnd) {
  for (uint16_t loops : {2, 0}) {
    SCOPED_TRACE(loops);
    ASSERT_NO_FATAL_FAILURE(Load(0, 0.0f, loops, {kA, kB, kC}));
    Post("play");
    std::vector<SndUniqueID> order;
    for (int i = 0; i < 12; ++i) {
      std::vector<CSndPBI*> live = Voices();
      if (live.empty()) break;
      ASSERT_EQ(live.size(), 1u);
      order.push_back(live[0]->GetNodeID());
      StartedFor(live[0], 1000.0f);
      End(live[0]);
    }
    if (loops == 2) {
      EXPECT_EQ(order, (std::vector<SndUniqueID>{kA, kB, kC, kA, kB, kC}));
      EXPECT_TRUE(Voices().empty());
    } else {
      EXPECT_EQ(order.size(), 12u) << "loop count 0 never ends";
    }
    Post("stop");
    EndFinished();
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

TEST_F(ContinuousTest, ASequenceGoesOnAfterALayerOfSeveralChildren) {
  BankWriter w(kBank);
  for (uint32_t id : {kA, kB, kC, kD}) AddPlainSound(w, id);
  LayerContainerDef layers;
  layers.id = kLayers;
  layers.children = {kB, kC};
  w.addLayerContainer(layers);
  RandomSequenceDef d;
  d.id = kSequence;
  d.mode = 1;
  d.flags = 2 | 8;
  d.children = {kA, kLayers, kD};
  d.playlist = {{kA, 50000}, {kLayers, 50000}, {kD, 50000}};
  w.addRandomSequence(d);
  AddEvent(w, "play", Act(0x0403, kSequence));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  Post("play");
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  StartedFor(a, 1000.0f);
  End(a);
  CSndPBI* b = VoiceOf(kB);
  CSndPBI* c = VoiceOf(kC);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  StartedFor(b, 1000.0f);
  StartedFor(c, 1000.0f);
  End(b);
  EXPECT_EQ(VoiceOf(kD), nullptr) << "the layer still plays";
  End(c);
  EXPECT_NE(VoiceOf(kD), nullptr) << "the sequence goes on after its layer";
}

TEST_F(ContinuousTest, AStoppedVoiceLaunchesNothing) {
  for (uint8_t mode : {0, 1, 3}) {
    SCOPED_TRACE(int(mode));
    ASSERT_NO_FATAL_FAILURE(Load(mode, 200.0f));
    Post("play");
    CSndPBI* a = VoiceOf(kA);
    ASSERT_NE(a, nullptr);
    Post("stop");
    EndFinished();
    for (int i = 0; i < 60; ++i) Frames(1);
    EXPECT_TRUE(Voices().empty());
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

// The items of a continuous sequence sound as one: an item that follows in
// the middle of a fade (in, out or to pause) goes on along the same fade
// from where it is, instead of starting at full level.
TEST_F(ContinuousTest, FadesGoOnIntoTheNextItem) {
  struct Case {
    const char* fade;
    bool pauseKind;
    float end;  // the level both items reach
  };
  for (const Case& c : {Case{"play_fading_in", false, 1.0f}, Case{"stop_fading", false, 0.0f},
                        Case{"pause_fading", true, 0.0f}}) {
    SCOPED_TRACE(c.fade);
    ASSERT_NO_FATAL_FAILURE(Load(0, 0.0f));
    Post(c.fade[1] == 'l' ? c.fade : "play");
    CSndPBI* a = VoiceOf(kA);
    ASSERT_NE(a, nullptr);
    StartedFor(a, 2000.0f);
    if (c.fade[1] != 'l') Post(c.fade);
    for (int i = 0; i < 20; ++i) Frames(1);
    float levelOfA;
    CSndFadeTransition* fade;
    {
      CSndScopedLock hold(SndGlobalLock());
      fade = c.pauseKind ? a->pauseFade : a->playFade;
      ASSERT_NE(fade, nullptr);
      levelOfA = c.pauseKind ? a->pauseFadeGain : a->playFadeGain;
      ASSERT_GT(levelOfA, 0.05f);
      ASSERT_LT(levelOfA, 0.95f);
    }
    End(a);  // A ends mid-fade: B follows at once
    CSndPBI* b = VoiceOf(kB);
    ASSERT_NE(b, nullptr);
    {
      CSndScopedLock hold(SndGlobalLock());
      EXPECT_EQ(c.pauseKind ? b->pauseFade : b->playFade, fade) << "B joins A's fade";
      EXPECT_NEAR(c.pauseKind ? b->pauseFadeGain : b->playFadeGain, levelOfA, 0.05f) << "from where it was";
    }
    StartedFor(b, 2000.0f);
    for (int i = 0; i < 100; ++i) Frames(1);
    {
      CSndScopedLock hold(SndGlobalLock());
      if (c.pauseKind) {
        EXPECT_TRUE(b->paused) << "the pause fade ends in a pause";
      } else if (c.end == 0.0f) {
        EXPECT_TRUE(b->finished) << "the stop fade ends B";
      } else {
        EXPECT_EQ(b->playFadeGain, 1.0f);
        EXPECT_EQ(b->playFade, nullptr);
      }
    }
    Post("stop");
    EndFinished();
    for (int i = 0; i < 4; ++i) EndFinished();
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

// A sequence placed on a 3D path moves along it as one sound: the next
// item joins the path where the item before left it.
TEST_F(ContinuousTest, TheNextItemGoesOnAlongThePath) {
  NodeBody placed;
  placed.positioningBits = 1 | 8;  // override, 3D
  placed.bits3d = 2;               // user-defined
  placed.vertices = {{0.0f, 0.0f, 0.0f, 500.0f}, {10.0f, 0.0f, 0.0f, 500.0f}, {20.0f, 0.0f, 0.0f, 0.0f}};
  placed.playList = {{0, 3, 0, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(Load(0, 0.0f, 1, {kA, kB}, placed));
  Post("play");
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  StartedFor(a, 2000.0f);
  for (int i = 0; i < 30; ++i) Frames(1);
  CSndPath* path;
  uint32_t startedAt;
  {
    CSndScopedLock hold(SndGlobalLock());
    path = a->pathEntry;
    ASSERT_NE(path, nullptr);
    startedAt = path->startFrame;
    ASSERT_GT(a->positioning->emitter[0], 0.0f) << "A moved along the path";
  }
  End(a);
  CSndPBI* b = VoiceOf(kB);
  ASSERT_NE(b, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(b->pathEntry, path) << "B took A's path";
  EXPECT_EQ(path->startFrame, startedAt) << "and the path did not start again";
}

TEST_F(ContinuousTest, APausedSequenceKeepsItsSuccessorPaused) {
  ASSERT_NO_FATAL_FAILURE(Load(1, 200.0f));
  Post("play");
  CSndPBI* a = VoiceOf(kA);
  ASSERT_NE(a, nullptr);
  Post("pause");
  Post("pause");
  StartedFor(a, 1000.0f);
  for (int i = 0; i < 80; ++i) Frames(1);
  EXPECT_EQ(VoiceOf(kB), nullptr) << "the launch waits paused";
  Post("resume");
  for (int i = 0; i < 80; ++i) Frames(1);
  EXPECT_EQ(VoiceOf(kB), nullptr) << "two pauses need two resumes";
  Post("resume");
  EXPECT_GE(SamplesUntilVoice(kB, Now(), 80), 0);
}

}  // namespace
}  // namespace continuous_test
}  // namespace hiertest
