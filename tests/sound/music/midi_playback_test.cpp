// MIDI clips on music tracks, played through the sequencer's event manager
// onto a sound node: note timing inside frames, the events the target
// receives, note-offs and the sustain pedal, controllers as game
// parameters, the playback speed, muting, and a new context taking over the
// target of an ending one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/music/SndMidiPlayback.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace midi_playback_test {
namespace {

using sndcontent::MidiClip;
using sndcontent::MusicPlaylist;
using sndcontent::MusicPlaylistItem;
using sndcontent::MusicRule;

constexpr uint32_t kBank = 0xBA004200;
constexpr uint32_t kTarget = 4200, kTrack = 4201, kClipMedia = 4202, kSegment = 4203, kList = 4204;

struct Play {
  SndUniqueID node;
  uint32_t frame;
  uint32_t offset;
  uint8_t status, channel, note, velocity;
  bool tracked;
  bool operator==(const Play& o) const {
    return node == o.node && frame == o.frame && offset == o.offset && status == o.status &&
           channel == o.channel && note == o.note && velocity == o.velocity && tracked == o.tracked;
  }
};
std::ostream& operator<<(std::ostream& os, const Play& p) {
  return os << "{node " << p.node << " frame " << p.frame << " offset " << p.offset << " event " << int(p.status)
            << "," << int(p.channel) << "," << int(p.note) << "," << int(p.velocity) << (p.tracked ? " tracked" : "")
            << "}";
}

class MidiPlaybackTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    SndSetVoiceCreationSeam(&RecordAndPlay, this);
  }
  void TearDown() override {
    MusicTest::TearDown();
    SndSetVoiceCreationSeam(nullptr, nullptr);
  }
  // Every play that reaches a sound, then the real voice.
  static SNDRESULT RecordAndPlay(void* self, CSndSoundNode* node, const CSndSourceDescription* source,
                                 const SndPlayRequest& req) {
    static_cast<MidiPlaybackTest*>(self)->plays.push_back({node->ID(), SndEngineFrameCounter(), req.sampleOffset,
                                                           req.midiStatus, req.midiChannel, req.midiNote,
                                                           req.midiVelocity, req.tracker != nullptr});
    return SndCreatePlaybackInstanceReal(node, source, req);
  }

  // A segment of `ms` (120 BPM 4/4) with one track playing the clip on the
  // sound kTarget; `segment` may change the segment (its speed).
  void Load(const MidiClip& clip, double ms = 4000.0, const std::function<void(MusicSegment&)>& segment = nullptr,
            bool inList = false, float targetDelay = 0.0f) {
    BankWriter w(kBank);
    AddBuses(w);
    sndcontent::NodeBody target;
    if (targetDelay > 0.0f) target.properties = {sndcontent::propF(59, targetDelay)};
    for (const sndcontent::ModulatorDef& m : modulators) w.addModulator(m);
    target.curves = targetCurves;
    AddPlainSound(w, kTarget, target);
    const std::vector<uint8_t> blob = clip.build();
    MusicTrack t;
    t.id = kTrack;
    t.midiFlags = 4;  // its own MIDI target
    t.node.properties = {sndcontent::propI(56, int32_t(kTarget))};
    SoundSource s;
    s.mediaId = kClipMedia;
    s.size = uint32_t(blob.size());
    s.format = sndcontent::MediaFormat::Midi;
    t.sources = {s};
    t.clips = {{0, kClipMedia, 0.0, 0.0, 0.0, ms}};
    w.addMusicTrack(t);
    w.addMedia(kClipMedia, blob);
    MusicSegment seg;
    seg.id = kSegment;
    seg.body.node.overrideBus = hashName32("Master Audio Bus");
    seg.body.children = {kTrack};
    seg.body.overrideMeter = true;
    seg.durationMs = ms;
    seg.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), ms, ""}};
    if (segment) segment(seg);
    w.addMusicSegment(seg);
    uint32_t played = kSegment;
    if (inList) {
      // The segment twice in a row, chained at its exit.
      MusicPlaylist p;
      p.id = kList;
      p.body.node.overrideBus = hashName32("Master Audio Bus");
      p.body.children = {kSegment};
      p.rules = {MusicRule()};
      MusicPlaylistItem root, leaf;
      root.itemId = 1;
      root.childCount = 1;
      root.loopCount = 2;
      leaf.itemId = 2;
      leaf.segment = kSegment;
      p.items = {root, leaf};
      w.addMusicPlaylist(p);
      played = kList;
    }
    AddPlay(w, "midi_play", played);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject();
  }
  SndPlayingID Start() { return PostWithCallbacks("midi_play", SND_CB_MIDI_EVENT); }

  std::vector<Play> NoteOns() const {
    std::vector<Play> out;
    for (const Play& p : plays)
      if (p.status == 0x90) out.push_back(p);
    return out;
  }
  // The recorded voice of the n-th play of a note.
  const VoiceLog* VoiceOfNote(uint8_t note, size_t nth = 0) const {
    size_t seen = 0;
    size_t voiceIndex = 0;
    for (const Play& p : plays) {
      if (p.status != 0x90) continue;
      if (p.note == note && seen++ == nth) return voiceIndex < lower.log.size() ? &lower.log[voiceIndex] : nullptr;
      ++voiceIndex;
    }
    return nullptr;
  }
  // The game object of the post (held by the first voice).
  CSndRegisteredObj* GameObject() const { return lower.log.empty() ? nullptr : lower.log[0].voice->gameObj; }
  float Parameter(uint32_t id, uint8_t channel, bool* own) {
    SndRTPCKey key;
    key.gameObj = GameObject();
    key.midiChannel = channel;
    CSndScopedLock hold(SndGlobalLock());
    return g_snd.rtpc->GetValue(id, key, own);
  }
  std::vector<uint32_t> MidiCallbacksIn(uint32_t frame) const {
    std::vector<uint32_t> out;
    for (const Callback& c : callbacks)
      if (c.type == SND_CB_MIDI_EVENT && c.frame == frame) out.push_back(c.marker);
    return out;
  }

  std::vector<Play> plays;
  // Modulators of the bank and curves of the target sound.
  std::vector<sndcontent::ModulatorDef> modulators;
  std::vector<sndcontent::NodeCurve> targetCurves;
};

// One tick is 50 samples (480 ticks a quarter at 120 BPM): a window's events
// count from its first whole tick.
TEST_F(MidiPlaybackTest, NotesPlayTheTargetInsideTheirFrameAndNoteOffsStopThem) {
  MidiClip clip;
  clip.event(0, {0x90, 60, 100}).event(480, {0x90, 62, 90}).event(480, {0x80, 60, 0}).event(0, {0x80, 62, 0});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(60);
  EXPECT_EQ(NoteOns(), (std::vector<Play>{{kTarget, 0, 0, 0x90, 0, 60, 100, true},
                                          {kTarget, 23, 450, 0x90, 0, 62, 90, true}}));
  // Tick 960 is frame 46, whose window starts at tick 942: offset 900.
  for (uint8_t note : {60, 62}) {
    const VoiceLog* v = VoiceOfNote(note);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->stoppedFrame, 46u) << int(note);
    EXPECT_EQ(v->stopOffset, 900) << int(note);
  }
  // Each event reached the playing ID in its frame.
  EXPECT_EQ(MidiCallbacksIn(0), (std::vector<uint32_t>{0x90003C64}));
  EXPECT_EQ(MidiCallbacksIn(23), (std::vector<uint32_t>{0x90003E5A}));
  EXPECT_EQ(MidiCallbacksIn(46), (std::vector<uint32_t>{0x80003C00, 0x80003E00}));
}

TEST_F(MidiPlaybackTest, SpeedScalesTheOffsetsInsideTheFrame) {
  MidiClip clip;
  clip.event(20, {0x90, 60, 100});  // 1000 samples into the clip
  Load(clip, 4000.0, [](MusicSegment& s) { s.body.node.properties = {sndcontent::propF(54, 2.0f)}; });
  ASSERT_NE(Start(), 0u);
  Frames(2);
  ASSERT_EQ(NoteOns().size(), 1u);
  EXPECT_EQ(NoteOns()[0].frame, 0u);
  EXPECT_EQ(NoteOns()[0].offset, 500u);
}

TEST_F(MidiPlaybackTest, SustainPedalHoldsNoteOffsOfItsChannel) {
  // One note a channel, each with its pedal: the note-offs at tick 100
  // (frame 4); the pedals drop at tick 400 (frame 19), and a held note-off
  // goes at the next frame.
  struct Case {
    uint8_t channel, pedal;
    uint32_t stoppedFrame;
  };
  const Case cases[] = {{0, 0, 4}, {1, 127, 20}, {2, 63, 4}, {3, 64, 20}};
  MidiClip clip;
  for (const Case& c : cases) clip.event(0, {uint8_t(0x90 | c.channel), uint8_t(60 + c.channel), 100});
  for (const Case& c : cases) clip.event(0, {uint8_t(0xB0 | c.channel), 64, c.pedal});
  for (const Case& c : cases) clip.event(c.channel ? 0 : 100, {uint8_t(0x80 | c.channel), uint8_t(60 + c.channel), 0});
  for (const Case& c : cases) clip.event(c.channel ? 0 : 300, {uint8_t(0xB0 | c.channel), 64, 0});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(30);
  for (const Case& c : cases) {
    const VoiceLog* v = VoiceOfNote(uint8_t(60 + c.channel));
    ASSERT_NE(v, nullptr) << int(c.channel);
    EXPECT_EQ(v->stoppedFrame, c.stoppedFrame) << "channel " << int(c.channel);
  }
}

TEST_F(MidiPlaybackTest, ControllersAndPitchBendBecomeGameParametersOfTheChannel) {
  MidiClip clip;
  clip.event(0, {0x90, 60, 100})
      .event(10, {0xE3, 0, 64})    // pitch bend 0x2000 on channel 3
      .event(0, {0xB3, 7, 100})    // volume on channel 3
      .event(0, {0xB3, 10, 20})    // pan on channel 3
      .event(400, {0xB3, 121, 0})  // every controller of channel 3 back
      .event(400, {0x80, 60, 0});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(5);
  bool own = false;
  EXPECT_FLOAT_EQ(Parameter(131, 3, &own), 64.0f);
  EXPECT_TRUE(own);
  EXPECT_FLOAT_EQ(Parameter(8, 3, &own), 100.0f);
  EXPECT_TRUE(own);
  EXPECT_FLOAT_EQ(Parameter(11, 3, &own), 20.0f);
  // Another channel has none of them.
  Parameter(8, 4, &own);
  EXPECT_FALSE(own);
  Frames(20);
  for (uint32_t id : {8u, 11u, 131u}) {
    Parameter(id, 3, &own);
    EXPECT_FALSE(own) << id;
  }
}

TEST_F(MidiPlaybackTest, ControllersBeforeTheFirstNoteAreChasedWhenItPlays) {
  MidiClip clip;
  clip.event(0, {0xB0, 7, 10}).event(0, {0xB0, 7, 90}).event(0, {0xE0, 0, 100}).event(200, {0x90, 60, 100});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(12);
  bool own = false;
  // The last value of each controller; pitch bend is not chased.
  EXPECT_FLOAT_EQ(Parameter(8, 0, &own), 90.0f);
  EXPECT_TRUE(own);
  Parameter(131, 0, &own);
  EXPECT_FALSE(own);
  EXPECT_EQ(NoteOns().size(), 1u);
}

// Silenced for every game object or for the post's own.
TEST_F(MidiPlaybackTest, AMutedContextQueuesNothing) {
  for (bool ownObject : {false, true}) {
    SCOPED_TRACE(ownObject);
    MidiClip clip;
    clip.event(0, {0x90, 60, 100}).event(400, {0x90, 62, 100}).event(400, {0x80, 60, 0}).event(0, {0x80, 62, 0});
    Load(clip);
    {
      CSndScopedLock hold(SndGlobalLock());
      CSndRegisteredObj* obj = ownObject ? SndGameObjectRegistryGet(g_snd.gameObjects, 100) : nullptr;
      ASSERT_EQ(obj != nullptr, ownObject);
      Tree(kTrack)->SetModMultiplier(obj, 0.0f, 4, 0);
      if (obj) SndGameObjectRelease(obj);
    }
    ASSERT_NE(Start(), 0u);
    Frames(50);
    EXPECT_TRUE(plays.empty());
    EXPECT_TRUE(callbacks.empty());
    TearDown();
    SetUp();
  }
}

TEST_F(MidiPlaybackTest, MutingAContextReleasesItsSoundingNotesAndUnmutingPlaysOn) {
  MidiClip clip;
  clip.event(0, {0x90, 60, 100}).event(400, {0x90, 62, 100}).event(400, {0x80, 60, 0}).event(0, {0x80, 62, 0});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(5);
  {
    CSndScopedLock hold(SndGlobalLock());
    Tree(kTrack)->SetModMultiplier(nullptr, 0.0f, 4, 0);
  }
  Frames(5);
  // Heard again: the next note (tick 400, frame 19) plays.
  {
    CSndScopedLock hold(SndGlobalLock());
    Tree(kTrack)->SetModMultiplier(nullptr, 1.0f, 4, 0);
  }
  Frames(40);
  ASSERT_EQ(NoteOns().size(), 2u);
  EXPECT_EQ(NoteOns()[1].note, 62);
  EXPECT_EQ(NoteOns()[1].frame, 19u);
  const VoiceLog* v = VoiceOfNote(60);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->stoppedFrame, 5u);
}

TEST_F(MidiPlaybackTest, ANoteReleasedBeforeTheTargetsDelayNeverSounds) {
  MidiClip clip;
  // Note 60 ends before the target's half second of delay, note 62 after.
  clip.event(0, {0x90, 60, 100}).event(0, {0x90, 62, 100}).event(100, {0x80, 60, 0}).event(900, {0x80, 62, 0});
  Load(clip, 4000.0, nullptr, false, 0.5f);
  ASSERT_NE(Start(), 0u);
  Frames(60);
  // After 24000 samples of delay (the delayed play runs a frame early with
  // the offset that reaches them).
  EXPECT_EQ(NoteOns(), (std::vector<Play>{{kTarget, 22, 1472, 0x90, 0, 62, 100, true}}));
}

TEST_F(MidiPlaybackTest, ANewContextOnTheTargetReleasesTheNotesOfTheEndingOne) {
  // A note that the clip never releases, in a segment of one bar played
  // twice: the second pass starts at 96000 (frame 93 at 768).
  MidiClip clip;
  clip.event(0, {0x90, 60, 100}).event(0, {0xB0, 64, 127});
  Load(clip, 2000.0, nullptr, true);
  ASSERT_NE(Start(), 0u);
  Frames(100);
  ASSERT_EQ(NoteOns(), (std::vector<Play>{{kTarget, 0, 0, 0x90, 0, 60, 100, true},
                                          {kTarget, 93, 768, 0x90, 0, 60, 100, true}}));
  const VoiceLog* first = VoiceOfNote(60, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->stoppedFrame, 93u);
  EXPECT_EQ(first->stopOffset, 768);
  const VoiceLog* second = VoiceOfNote(60, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->stoppedFrame, 0xFFFFFFFFu);
  // Sustain off on every channel, then the held note's off, then the new
  // context's note and its pedal.
  std::vector<uint32_t> want;
  for (uint32_t ch = 0; ch < 16; ++ch) want.push_back(0xB0004000u | ch << 16);
  want.push_back(0x80003C00);
  want.push_back(0x90003C64);
  want.push_back(0xB000407F);
  EXPECT_EQ(MidiCallbacksIn(93), want);
  // The ended context left the track: muting the track for the game object
  // reaches the playing context alone.
  BankWriter w(kBank + 1);
  hiertest::ActionDef mute;
  mute.type = 0x0603;
  mute.target = kTrack;
  mute.valueMeaning = 1;
  AddEvent(w, "mute_track", mute);
  ASSERT_EQ(LoadMemory(w.build(), kBank + 1), SND_Success);
  ASSERT_NE(PostWithCallbacks("mute_track", 0), 0u);
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  auto* track = static_cast<CSndMusicTrackNode*>(Node(kTrack));
  ASSERT_NE(track->midiContexts, nullptr);
  EXPECT_EQ(track->midiContexts->nextInTrack, nullptr) << "the ended context is still listed";
  EXPECT_TRUE(track->midiContexts->muted);
}

// A note-scope envelope on the target's volume runs once per note, holding
// the note's tracker, and when it ends it stops its own note's voice only:
// 0.2 s after each note-on, though the second note came while the first
// one's envelope still ran.
TEST_F(MidiPlaybackTest, ANoteScopeEnvelopeFollowsEachNoteAndStopsItsOwnVoice) {
  constexpr uint32_t kEnvelope = 4205;
  sndcontent::ModulatorDef envelope{kEnvelope, true};
  using sndcontent::propF;
  envelope.properties = {sndcontent::propI(0, 1), sndcontent::propI(1, 1), propF(9, 0.05f), propF(11, 0.05f),
                         propF(12, 50.0f),        propF(13, 0.05f),        propF(14, 0.05f)};
  modulators = {envelope};
  targetCurves = {{kEnvelope, 2, 1, 0, 4206, 0, {{0.0f, -96.3f, 4}, {1.0f, 0.0f, 4}}}};
  MidiClip clip;
  // Note 62 comes 0.1 s (96 ticks) after note 60; both are released at 1 s.
  clip.event(0, {0x90, 60, 100}).event(96, {0x90, 62, 90}).event(864, {0x80, 60, 0}).event(0, {0x80, 62, 0});
  Load(clip);
  ASSERT_NE(Start(), 0u);
  Frames(7);
  {
    CSndScopedLock hold(SndGlobalLock());
    std::vector<std::pair<int, bool>> contexts;  // note, holds a tracker
    for (CSndModulatorCtx* c = SndModulatorFirstActive(); c; c = c->nextActive)
      if (c->modulator && c->modulator->ID() == kEnvelope) contexts.push_back({c->note, c->tracker != nullptr});
    std::sort(contexts.begin(), contexts.end());
    EXPECT_EQ(contexts, (std::vector<std::pair<int, bool>>{{60, true}, {62, true}}));
  }
  Frames(30);
  const VoiceLog* first = VoiceOfNote(60);
  const VoiceLog* second = VoiceOfNote(62);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // 9,600 samples is frame 9.4, 14,400 is frame 14.1.
  EXPECT_NEAR(double(first->stoppedFrame), 9.4, 1.0);
  EXPECT_NEAR(double(second->stoppedFrame), 14.1, 1.0);
}

TEST_F(MidiPlaybackTest, NotesStillHeldWhenThePlaybackEndsAreReleased) {
  MidiClip clip;
  clip.event(0, {0x90, 60, 100}).event(0, {0xB0, 64, 127});
  Load(clip, 2000.0);
  ASSERT_NE(PostWithCallbacks("midi_play", SND_CB_END_OF_EVENT), 0u);
  Frames(120);  // the segment ends at 96000, frame 93
  const VoiceLog* v = VoiceOfNote(60);
  ASSERT_NE(v, nullptr);
  EXPECT_GE(v->stoppedFrame, 93u);
  EXPECT_LT(v->stoppedFrame, 100u);
  EXPECT_EQ(Of(SND_CB_END_OF_EVENT).size(), 1u);
}

}  // namespace
}  // namespace midi_playback_test
}  // namespace musictest
