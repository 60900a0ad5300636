// A segment played through an event: its voices started ahead by their
// look-ahead, the music callbacks on entry, bars, beats, user cues and
// exit, the end of the playing ID, deferred state changes, stingers and
// playback speed.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>

#include "sound/hierarchy/SndModulatorRegistry.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace playback_test {
namespace {

constexpr uint32_t kSegment = 0x5E600001;
constexpr uint32_t kStreamed = 0x7A000001;
constexpr uint32_t kMemory = 0x7A000002;

class ScenarioTest : public MusicTest {
 protected:
  // The example's segment with its in-memory sine and a streamed track of
  // the sine with 100 ms of look-ahead.
  void LoadScenario(const std::function<void(BankWriter&, MusicSegment&)>& extra = nullptr) {
    BankWriter w(0xBA000001);
    AddBuses(w);
    w.addMusicTrack(ClipTrack(kStreamed, 501, 0.0, 5000.0, true, 100));
    w.addMusicTrack(ClipTrack(kMemory, 502, 0.0, 5000.0, false));
    MusicSegment s = ExampleSegment(kSegment, {kStreamed, kMemory});
    if (extra) extra(w, s);
    w.addMusicSegment(s);
    AddPlay(w, "play_music", kSegment);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000001), SND_Success);
  }
  const VoiceLog* VoiceOf(uint32_t node) {
    for (const VoiceLog& l : lower.log)
      if (l.node == node) return &l;
    return nullptr;
  }
  uint32_t Frame() const { return SndEngineFrameCounter(); }
};

TEST_F(ScenarioTest, SegmentPlaysInMusicalTime) {
  LoadScenario();
  AddObject();
  const SndPlayingID id = PostWithCallbacks("play_music", 0x7F01 | SND_CB_END_OF_EVENT);
  ASSERT_NE(id, 0u);
  Frames(1);
  const VoiceLog* streamed = VoiceOf(kStreamed);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(streamed->createdFrame, 0u);
  EXPECT_EQ(streamed->startOffset, 4800u);
  EXPECT_EQ(streamed->sourceOffset, 0u);
  EXPECT_EQ(VoiceOf(kMemory), nullptr);
  Frames(4);
  const VoiceLog* memory = VoiceOf(kMemory);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->createdFrame, 4u);
  EXPECT_EQ(memory->startOffset, 704u);
  Frames(245);

  auto frames = [&](uint32_t type) {
    std::vector<uint32_t> out;
    for (const Callback& c : Of(type)) out.push_back(c.frame);
    return out;
  };
  EXPECT_EQ(frames(0x400), std::vector<uint32_t>({28}));
  EXPECT_EQ(frames(0x200), std::vector<uint32_t>({28, 121}));
  ASSERT_EQ(Of(0x2000).size(), 1u);
  EXPECT_EQ(Of(0x2000)[0].frame, 121u);
  EXPECT_EQ(Of(0x2000)[0].name, "verse");
  std::vector<uint32_t> beats;
  for (uint32_t k = 0; k < 8; ++k) beats.push_back((28800 + 24000 * k) / 1024);
  EXPECT_EQ(frames(0x100), beats);
  EXPECT_EQ(frames(0x800), std::vector<uint32_t>({215}));
  for (uint32_t node : {kStreamed, kMemory}) {
    const VoiceLog* v = VoiceOf(node);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->stoppedFrame, 239u) << node;
    EXPECT_EQ(v->stopOffset, 64) << node;
  }
  EXPECT_EQ(frames(SND_CB_END_OF_EVENT).size(), 1u);
  EXPECT_EQ(SndMusicPlayer::FirstTopLevelContext(), nullptr);
}

// Muting a track for one game object silences that object's voice of the
// track, and only that one.
TEST_F(ScenarioTest, MutingATrackForAGameObjectLeavesTheOthersVoice) {
  LoadScenario([](BankWriter& w, MusicSegment&) {
    hiertest::ActionDef mute;
    mute.type = 0x0603;
    mute.target = kMemory;
    mute.valueMeaning = 1;
    AddEvent(w, "mute_memory", mute);
  });
  AddObject(100);
  AddObject(200);
  ASSERT_NE(PostWithCallbacks("play_music", 0, 100), 0u);
  ASSERT_NE(PostWithCallbacks("play_music", 0, 200), 0u);
  Frames(5);
  ASSERT_NE(PostWithCallbacks("mute_memory", 0, 100), 0u);
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  int seen = 0;
  for (const VoiceLog& l : lower.log) {
    if (l.node != kMemory) continue;
    ++seen;
    EXPECT_FLOAT_EQ(l.voice->GainMultiplier(), l.voice->gameObj->id == 100 ? 0.0f : 1.0f) << l.voice->gameObj->id;
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace playback_test
}  // namespace musictest

namespace musictest {
namespace playback_test {
namespace {

// A seek by time beyond what 32 bits of milliseconds hold goes past the
// end: no voice starts again from the beginning.
TEST_F(ScenarioTest, ASeekBeyondTheRangeOfTimesDoesNotRestart) {
  LoadScenario([](BankWriter& w, MusicSegment&) {
    hiertest::ActionDef seek;
    seek.type = 0x1E02;
    seek.target = kSegment;
    seek.value = 3e9f;
    AddEvent(w, "seek_music", seek);
  });
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", SND_CB_MUSIC_PLAYING), 0u);
  Frames(10);
  ASSERT_EQ(lower.log.size(), 2u);
  SND::SoundEngine::TriggerEventById(hashName32("seek_music"), 100, 0, nullptr, nullptr, nullptr, 0);
  Frames(6);
  for (size_t i = 2; i < lower.log.size(); ++i) EXPECT_NE(lower.log[i].sourceOffset, 0u) << i;
}

TEST_F(ScenarioTest, SeekRestartsTheSegmentWhereAsked) {
  // A seek action by percent: a quarter of the 4 s between entry and exit.
  LoadScenario([](BankWriter& w, MusicSegment&) {
    hiertest::ActionDef seek;
    seek.type = 0x1E02;
    seek.target = kSegment;
    seek.seekIsFraction = true;
    seek.value = 0.25f;
    AddEvent(w, "seek_music", seek);
  });
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", SND_CB_MUSIC_PLAYING), 0u);
  Frames(10);
  ASSERT_EQ(Of(SND_CB_MUSIC_PLAYING).size(), 1u);
  SND::SoundEngine::TriggerEventById(hashName32("seek_music"), 100, 0, nullptr, nullptr, nullptr, 0);
  Frames(6);
  EXPECT_EQ(Of(SND_CB_MUSIC_PLAYING).size(), 2u);
  // Both first voices stopped at once; the new ones play from 1 s after
  // the entry (72000 samples into the sources), each ahead by its
  // look-ahead.
  ASSERT_EQ(lower.log.size(), 4u);
  EXPECT_EQ(lower.log[0].stoppedFrame, 10u);
  EXPECT_EQ(lower.log[1].stoppedFrame, 10u);
  const VoiceLog& streamed = lower.log[2];
  EXPECT_EQ(streamed.node, kStreamed);
  EXPECT_EQ(streamed.createdFrame, 10u);
  EXPECT_EQ(streamed.startOffset, 4800u);
  EXPECT_EQ(streamed.sourceOffset, 72000u);
  const VoiceLog& memory = lower.log[3];
  EXPECT_EQ(memory.node, kMemory);
  EXPECT_EQ(memory.createdFrame, 14u);
  EXPECT_EQ(memory.startOffset, 704u);
  EXPECT_EQ(memory.sourceOffset, 72000u);
}

// A seek by a fraction that is not a number, or below 0, seeks to the
// entry: the new voices play from the entry (24000 samples into the sources).
TEST_F(ScenarioTest, ASeekByAFractionThatIsNotANumberGoesToTheEntry) {
  const struct {
    const char* event;
    float fraction;
  } seeks[] = {{"seek_nan", NAN}, {"seek_below", -INFINITY}};
  LoadScenario([&](BankWriter& w, MusicSegment&) {
    for (const auto& s : seeks) {
      hiertest::ActionDef seek;
      seek.type = 0x1E02;
      seek.target = kSegment;
      seek.seekIsFraction = true;
      seek.value = s.fraction;
      AddEvent(w, s.event, seek);
    }
  });
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", SND_CB_MUSIC_PLAYING), 0u);
  Frames(10);
  size_t voices = lower.log.size();
  ASSERT_EQ(voices, 2u);
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.event);
    SND::SoundEngine::TriggerEventById(hashName32(s.event), 100, 0, nullptr, nullptr, nullptr, 0);
    Frames(6);
    ASSERT_EQ(lower.log.size(), voices + 2);
    EXPECT_EQ(lower.log[voices].sourceOffset, 24000u);
    EXPECT_EQ(lower.log[voices + 1].sourceOffset, 24000u);
    voices += 2;
  }
}

TEST_F(ScenarioTest, PlayingPositionIsReported) {
  LoadScenario();
  AddObject();
  const SndPlayingID id = PostWithCallbacks("play_music", SND_CB_POSITION_REPORTS);
  Frames(100);
  SndMusicPlayingPosition p;
  uint64_t stamp = 0;
  ASSERT_TRUE(SndMusicPlayer::GetPlayingPosition(id, &p, &stamp));
  EXPECT_EQ(p.position, 1512);  // frame 99: 99 x 1024 - 28800 samples after the entry
  EXPECT_EQ(p.preEntry, 500);
  EXPECT_EQ(p.active, 4000);
  EXPECT_EQ(p.postExit, 500);
  EXPECT_EQ(p.remainingLookAhead, 0);
  EXPECT_NE(stamp, 0u);
  Frames(200);
  EXPECT_FALSE(SndMusicPlayer::GetPlayingPosition(id, &p, &stamp));
}

// On the engine's thread, the first allocation made while the newest music
// context asks for position reports fails: the one registering them.
struct PositionRegistrationFailure {
  bool armed = true;
  static bool Fail(void* cookie) {
    auto* f = static_cast<PositionRegistrationFailure*>(cookie);
    if (!SndIsEngineThread() || !f->armed) return false;
    const CSndMusicTimelineContext* top = SndMusicPlayer::FirstTopLevelContext();
    if (!top || !top->sequencer || !(top->callbackMask & SND_CB_POSITION_REPORTS)) return false;
    f->armed = false;
    return true;
  }
};

// An event plays a short segment and, half a second later, the scenario's
// segment under the same playing ID. The short one's position reports find
// no memory: the position the game reads is the other segment's, before
// and after the short one ends.
TEST_F(ScenarioTest, AContextWhosePositionReportsFailedLeavesThoseOfItsPlayingID) {
  constexpr uint32_t kShort = 0x5E600002, kShortTrack = 0x7A000003;
  LoadScenario([&](BankWriter& w, MusicSegment&) {
    w.addMusicTrack(ClipTrack(kShortTrack, 503, 0.0, 2000.0, false));
    MusicSegment s = ExampleSegment(kShort, {kShortTrack});
    s.durationMs = 2000.0;
    s.cues = {{hashName32("entry"), 500.0, "entry"}, {hashName32("exit"), 1500.0, "exit"}};
    w.addMusicSegment(s);
    hiertest::ActionDef first, second;
    first.id = hashName32("play_both/short");
    first.type = second.type = sndcontent::kActionPlay;
    first.target = kShort;
    second.id = hashName32("play_both/long");
    second.target = kSegment;
    second.properties = {sndcontent::propI(14, 500)};  // ms
    w.addAction(first);
    w.addAction(second);
    w.addEvent(hashName32("play_both"), {first.id, second.id});
  });
  AddObject();
  PositionRegistrationFailure failure;
  SND::MemoryMgr::SetAllocFailHook(&PositionRegistrationFailure::Fail, &failure);
  const SndPlayingID id = PostWithCallbacks("play_both", SND_CB_POSITION_REPORTS);
  Frames(1);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  ASSERT_NE(id, 0u);
  ASSERT_FALSE(failure.armed);
  ASSERT_NE(SndMusicPlayer::FirstTopLevelContext(), nullptr);
  SndMusicPlayingPosition p;
  EXPECT_FALSE(SndMusicPlayer::GetPlayingPosition(id, &p, nullptr));
  auto contexts = [] {
    int n = 0;
    for (CSndMusicTimelineContext* c = SndMusicPlayer::FirstTopLevelContext(); c; c = c->nextTopLevel) ++n;
    return n;
  };
  Frames(40);
  ASSERT_EQ(contexts(), 2);
  ASSERT_TRUE(SndMusicPlayer::GetPlayingPosition(id, &p, nullptr));
  EXPECT_EQ(p.active, 4000);  // the long segment's, from its entry to its exit cue
  for (int i = 0; i < 200 && contexts() == 2; ++i) Frames(1);
  ASSERT_EQ(contexts(), 1);
  Frames(1);
  ASSERT_TRUE(SndMusicPlayer::GetPlayingPosition(id, &p, nullptr));
  EXPECT_EQ(p.active, 4000);
  EXPECT_GT(p.position, 0);
}

TEST_F(ScenarioTest, EventActionsPauseResumeAndStopTheMusic) {
  LoadScenario([](BankWriter& w, MusicSegment&) {
    const char* names[3] = {"pause_music", "resume_music", "stop_music"};
    const uint16_t types[3] = {0x0202, 0x0302, 0x0102};
    for (int i = 0; i < 3; ++i) {
      hiertest::ActionDef a;
      a.type = types[i];
      a.target = kSegment;
      AddEvent(w, names[i], a);
    }
  });
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  Frames(20);
  CSndMusicTimelineContext* top = SndMusicPlayer::FirstTopLevelContext();
  ASSERT_NE(top, nullptr);
  Post("pause_music");
  Frames(2);
  const int64_t paused = top->sequencer->clock;
  EXPECT_TRUE(top->IsPaused());
  Frames(5);
  EXPECT_EQ(top->sequencer->clock, paused);
  Post("resume_music");
  Frames(2);
  EXPECT_FALSE(top->IsPaused());
  EXPECT_GT(top->sequencer->clock, paused);
  Post("stop_music");
  Frames(3);
  EXPECT_EQ(SndMusicPlayer::FirstTopLevelContext(), nullptr);
}

// A game-parameter curve on the playback speed taken off the playing
// segment, or off its track, refreshes the music's contexts at the next
// frame: the track context fires its modulators again, so the track's
// envelope, run out by then, starts over. The refresh holds although the
// speed change that follows in the same notification asks for none.
TEST_F(ScenarioTest, ASpeedCurveTakenOffThePlayingMusicStartsTheTracksEnvelopeAgain) {
  constexpr uint32_t kEnvelope = 0x3E000001;
  constexpr uint32_t kSegmentCurve = 0xC5000001, kTrackCurve = 0xC5000002;
  const uint32_t speedParam = hashName32("music_speed");
  {
    BankWriter w(0xBA000001);
    AddBuses(w);
    // 0.2 s in all, stopping nothing when it ends.
    sndcontent::ModulatorDef envelope{kEnvelope, true};
    using sndcontent::propF;
    envelope.properties = {sndcontent::propI(1, 0), propF(9, 0.05f),  propF(11, 0.05f),
                           propF(12, 50.0f),        propF(13, 0.05f), propF(14, 0.05f)};
    w.addModulator(envelope);
    const std::vector<sndcontent::CurvePoint> unit = {{0.0f, 1.0f, 4}, {100.0f, 1.0f, 4}};
    MusicTrack t = ClipTrack(kMemory, 502, 0.0, 5000.0, false);
    t.node.curves = {{kEnvelope, 2, 1, 0, 0xC5000003, 0, {{0.0f, -96.3f, 4}, {1.0f, 0.0f, 4}}},
                     {speedParam, 0, 1, 41, kTrackCurve, 0, unit}};
    w.addMusicTrack(t);
    MusicSegment s = ExampleSegment(kSegment, {kMemory});
    s.body.node.curves = {{speedParam, 0, 1, 41, kSegmentCurve, 0, unit}};
    w.addMusicSegment(s);
    AddPlay(w, "play_music", kSegment);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000001), SND_Success);
  }
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  // The ages of the envelope contexts the track context runs (its voice
  // runs one of its own).
  auto trackEnvelopes = [] {
    CSndScopedLock hold(SndGlobalLock());
    std::vector<uint32_t> ages;
    for (CSndModulatorCtx* c = SndModulatorFirstActive(); c; c = c->nextActive)
      if (c->modulator && c->modulator->ID() == kEnvelope && !c->voice && c->state != SND_MODCTX_FINISHED)
        ages.push_back(c->age);
    return ages;
  };
  Frames(1);
  EXPECT_EQ(trackEnvelopes().size(), 1u) << "started with the track";
  struct Step {
    uint32_t node, curve;
  };
  for (const Step& step : {Step{kSegment, kSegmentCurve}, Step{kMemory, kTrackCurve}}) {
    SCOPED_TRACE(step.node == kSegment ? "curve off the segment" : "curve off the track");
    Frames(20);
    ASSERT_EQ(trackEnvelopes(), std::vector<uint32_t>{}) << "run out";
    {
      CSndScopedLock hold(SndGlobalLock());
      Node(step.node)->OnParamUnsubscribed(41, step.curve);
      EXPECT_FALSE(Node(step.node)->Driven(41));
    }
    Frames(1);
    EXPECT_EQ(trackEnvelopes(), std::vector<uint32_t>{SndEngineSamplesPerFrame()}) << "started again this frame";
  }
}

}  // namespace
}  // namespace playback_test
}  // namespace musictest
