// MIDI notes played through the running engine on a game object of the
// game's own: whatever path a note takes, the engine gives back every byte
// of its default pool when it ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndPlayingIds.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace midi_note_memory_test {

namespace {

using sndcontent::hashName32;

constexpr SndGameObjectID kObject = 700;
constexpr uint32_t kTone = 4801, kTarget = 4802, kTrack = 4803, kSegment = 4804, kClipMedia = 4805;
constexpr uint32_t kLayers = 4806, kFirstLayer = 4807, kOtherTarget = 4811, kEnvelope = 4812, kLfo = 4813;
constexpr uint32_t kDelayed = 4814, kPlain = 4815, kLimited = 4816, kOnOff = 4817, kMissing = 4818, kSequence = 4819;
constexpr uint32_t kRandom = 4830, kFirstSeqChild = 4831;
constexpr uint32_t kSwitch = 4840, kSwitchOff = 4841, kSwitchOn = 4842, kEffected = 4843, kGain = 4844;
constexpr uint32_t kWideScopes = 4845, kObjectLfo = 4846, kGlobalEnvelope = 4847, kNoteParams = 4848;
const uint32_t kModWheelSwitch = hashName32("notes_mod_wheel");

class MidiNoteMemory;

struct Row {
  const char* name;
  std::function<void(sndcontent::MidiClip&)> clip;
  // The track's target and how the music names it.
  uint32_t target = kTarget;
  bool targetOnSegment = false;
  bool heard = true;  // the note is heard
  // What the game does once the event is posted.
  std::function<void(MidiNoteMemory&)> play;
  uint32_t postFlags = 0;  // callbacks the post asks for
};

// The targets a note may play, all sounds of one tone or containers of
// them: with a note-scope envelope (stopping its note at its end) and LFO on
// the volume, plain, with half a second of initial delay, limited to one
// voice, playing on the note-off only, without their media, three layers, a
// continuous sequence, a random container of three, a switch container on
// a switch the modulation wheel drives, with a gain effect the note-scope
// modulators and the volume controller drive, with game-object and global
// scope modulators, and with curves on the note's own parameters; and a
// segment of 2 s whose one MIDI track plays the row's clip on the row's
// target.
std::vector<uint8_t> MidiBank(const Row& row) {
  using namespace sndcontent;
  BankWriter w(hashName32("MidiNotes"));
  GlobalSettings settings;
  settings.switchGroups = {{kModWheelSwitch, 2, 0, {{0.0f, 0.0f, 0}, {63.0f, 0.0f, 0}, {64.0f, 1.0f, 0}}}};
  w.setGlobalSettings(settings);
  std::vector<uint8_t> wav = bridgetest::ToneWav();
  ModulatorDef envelope{kEnvelope, true};
  envelope.properties = {propI(0, 1), propI(1, 1), propF(9, 0.05f), propF(11, 0.05f),
                         propF(12, 50.0f), propF(13, 0.05f), propF(14, 0.05f)};
  w.addModulator(envelope);
  ModulatorDef lfo{kLfo, false};
  lfo.properties = {propI(0, 1), propF(2, 50.0f), propF(4, 3.0f)};
  w.addModulator(lfo);
  NodeBody direct;
  direct.overrideBus = hashName32("Master Audio Bus");
  direct.positioningBits = 1 | 2;
  NodeBody modulated = direct;
  modulated.curves = {{kEnvelope, 2, 1, 0, 4820, 0, {{0.0f, -96.3f, 4}, {1.0f, 0.0f, 4}}},
                      {kLfo, 2, 1, 0, 4821, 0, {{0.0f, -6.0f, 4}, {1.0f, 0.0f, 4}}}};
  w.addSound(kTarget, kTone, uint32_t(wav.size()), modulated);
  w.addSound(kOtherTarget, kTone, uint32_t(wav.size()), direct);
  NodeBody delayed = direct;
  delayed.properties = {propF(59, 0.5f)};
  w.addSound(kDelayed, kTone, uint32_t(wav.size()), delayed);
  w.addSound(kPlain, kTone, uint32_t(wav.size()), direct);
  NodeBody limited = direct;
  limited.maxInstances = 1;
  limited.advancedBits = 1 | 4;
  w.addSound(kLimited, kTone, uint32_t(wav.size()), limited);
  NodeBody onOff = direct;
  onOff.properties = {propI(46, 2)};
  w.addSound(kOnOff, kTone, uint32_t(wav.size()), onOff);
  w.addSound(kMissing, 9999, 4000, direct);
  for (uint32_t i = 0; i < 6; ++i) w.addSound(kFirstSeqChild + i, kTone, uint32_t(wav.size()), NodeBody{});
  RandomSequenceDef seq;
  seq.id = kSequence;
  seq.node = direct;
  seq.mode = 1;
  seq.flags = 2 | 8 | 16;
  seq.children = {kFirstSeqChild, kFirstSeqChild + 1, kFirstSeqChild + 2};
  seq.playlist = {{kFirstSeqChild, 50000}, {kFirstSeqChild + 1, 50000}, {kFirstSeqChild + 2, 50000}};
  seq.transitionMode = 4;
  w.addRandomSequence(seq);
  RandomSequenceDef rnd = seq;
  rnd.id = kRandom;
  rnd.mode = 0;
  rnd.flags = 2 | 16;
  rnd.transitionMode = 0;
  rnd.children = {kFirstSeqChild + 3, kFirstSeqChild + 4, kFirstSeqChild + 5};
  rnd.playlist = {{kFirstSeqChild + 3, 50000}, {kFirstSeqChild + 4, 50000}, {kFirstSeqChild + 5, 50000}};
  w.addRandomSequence(rnd);
  LayerContainerDef layers;
  layers.id = kLayers;
  layers.node = direct;
  for (uint32_t i = 0; i < 3; ++i) {
    w.addSound(kFirstLayer + i, kTone, uint32_t(wav.size()), NodeBody{});
    layers.children.push_back(kFirstLayer + i);
  }
  w.addLayerContainer(layers);
  w.addSound(kSwitchOff, kTone, uint32_t(wav.size()), NodeBody{});
  w.addSound(kSwitchOn, kTone, uint32_t(wav.size()), NodeBody{});
  SwitchContainerDef sw;
  sw.id = kSwitch;
  sw.node = direct;
  sw.group = kModWheelSwitch;
  sw.continuousValidation = true;
  sw.lists = {{0, {kSwitchOff}}, {1, {kSwitchOn}}};
  sw.settings = {{kSwitchOff, 2, 1, 10, 10}, {kSwitchOn, 2, 1, 10, 10}};
  w.addSwitchContainer(sw);
  std::vector<uint8_t> unity(8, 0);
  const float one = 1.0f;
  memcpy(unity.data(), &one, 4);
  EffectItemDef gain{kGain, sndtestplugins::Key(sndtestplugins::kGainID), unity};
  gain.bindings = {{kEnvelope, 2, 2, 0, 4822, 0, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}},
                   {kLfo, 2, 2, 0, 4823, 0, {{0.0f, 0.5f, 4}, {1.0f, 1.0f, 4}}},
                   {8, 0, 2, 0, 4824, 0, {{0.0f, 0.1f, 4}, {127.0f, 1.0f, 4}}}};
  gain.trailing = {{0, 1.0f}};
  w.addEffect(gain);
  NodeBody effected = direct;
  effected.effects = {{0, kGain, true}};
  w.addSound(kEffected, kTone, uint32_t(wav.size()), effected);
  ModulatorDef objectLfo{kObjectLfo, false};
  objectLfo.properties = {propI(0, 2), propF(2, 50.0f), propF(4, 3.0f)};
  w.addModulator(objectLfo);
  ModulatorDef globalEnvelope{kGlobalEnvelope, true};
  globalEnvelope.properties = {propI(0, 3), propI(1, 1), propF(9, 0.05f), propF(11, 0.05f), propF(12, 50.0f),
                               propF(13, 0.05f), propF(14, 0.05f)};
  w.addModulator(globalEnvelope);
  NodeBody wide = direct;
  wide.curves = {{kObjectLfo, 2, 1, 0, 4825, 0, {{0.0f, -6.0f, 4}, {1.0f, 0.0f, 4}}},
                 {kGlobalEnvelope, 2, 1, 2, 4826, 0, {{0.0f, -100.0f, 4}, {1.0f, 0.0f, 4}}}};
  w.addSound(kWideScopes, kTone, uint32_t(wav.size()), wide);
  // Velocity and the volume controller on the volume, note and pitch bend
  // on the pitch, the note on the transposition.
  NodeBody noteParams = direct;
  noteParams.curves = {{129, 0, 1, 0, 4827, 0, {{0.0f, -20.0f, 4}, {127.0f, 0.0f, 4}}},
                       {8, 0, 1, 0, 4828, 0, {{0.0f, -20.0f, 4}, {127.0f, 0.0f, 4}}},
                       {133, 0, 1, 2, 4829, 0, {{0.0f, -1200.0f, 4}, {127.0f, 1200.0f, 4}}},
                       {131, 0, 1, 2, 4850, 0, {{0.0f, -200.0f, 4}, {127.0f, 200.0f, 4}}},
                       {133, 0, 1, 39, 4851, 0, {{0.0f, 0.0f, 4}, {127.0f, 5.0f, 4}}}};
  w.addSound(kNoteParams, kTone, uint32_t(wav.size()), noteParams);
  MidiClip clip;
  row.clip(clip);
  const std::vector<uint8_t> blob = clip.build();
  MusicTrack t;
  t.id = kTrack;
  if (!row.targetOnSegment) {
    t.midiFlags = 4;
    t.node.properties = {propI(56, int32_t(row.target))};
  }
  SoundSource s;
  s.mediaId = kClipMedia;
  s.size = uint32_t(blob.size());
  s.format = MediaFormat::Midi;
  t.sources = {s};
  t.clips = {{0, kClipMedia, 0.0, 0.0, 0.0, 2000.0}};
  w.addMusicTrack(t);
  MusicSegment seg;
  seg.id = kSegment;
  seg.body.node.overrideBus = hashName32("Master Audio Bus");
  if (row.targetOnSegment) {
    seg.body.midiFlags = 4;
    seg.body.node.properties = {propI(56, int32_t(row.target))};
  }
  seg.body.children = {kTrack};
  seg.durationMs = 2000.0;
  seg.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), 2000.0, ""}};
  w.addMusicSegment(seg);
  w.addAction(kSegment + 100, kActionPlay, kSegment);
  w.addEvent(hashName32("midi_play"), {kSegment + 100});
  w.addMedia(kTone, std::move(wav));
  w.addMedia(kClipMedia, blob);
  return w.build();
}

class MidiNoteMemory : public bridgetest::PulledBridgeTest {
 public:
  // Frames pulled, the loudest sample heard kept.
  void Hear(int frames) {
    std::vector<float> stereo;
    Pull(frames, &stereo);
    loudest = fmaxf(loudest, bridgetest::Loudest(stereo));
  }
  float loudest = 0.0f;
};

void NoteOnOff(sndcontent::MidiClip& c) { c.event(0, {0x90, 60, 100}).event(480, {0x80, 60, 0}); }
// Held by the pedal past the segment's end.
void NoteHeld(sndcontent::MidiClip& c) { c.event(0, {0x90, 60, 100}).event(0, {0xB0, 64, 127}); }
// Two notes on two channels under the controllers, one note-off after the
// other.
void Controlled(sndcontent::MidiClip& c) {
  c.event(0, {0x90, 60, 100}).event(0, {0x91, 64, 90}).event(5, {0xB0, 1, 100}).event(5, {0xA0, 60, 50});
  c.event(5, {0xE0, 10, 100}).event(5, {0xB0, 7, 30}).event(100, {0x90, 62, 100}).event(0, {0xB0, 1, 0});
  c.event(100, {0x80, 60, 0}).event(0, {0xB1, 1, 127}).event(200, {0x81, 64, 0}).event(100, {0x80, 62, 0});
}
void NoCallback(uint32_t, SndCallbackInfo*) {}

// Plays a while, removes the object and lets the segment end.
void PlayOut(MidiNoteMemory& t) {
  SND::SoundEngine::SubmitCommands();
  t.Hear(10);
  SND::SoundEngine::RemoveGameObject(kObject);
  SND::SoundEngine::SubmitCommands();
  t.Hear(120);
}

// Every way a note of a MIDI clip goes, on a game object the game registers
// and later removes, or with the engine ending while it holds: the engine's
// default pool is empty when the engine ends.
TEST_F(MidiNoteMemory, EveryNotePathGivesItsMemoryBack) {
  const Row rows[] = {
      {"note-on and note-off, note-scope envelope and LFO", NoteOnOff, kTarget, false, true, PlayOut},
      {"note held when the object goes, note-scope envelope and LFO", NoteHeld, kTarget, false, true, PlayOut},
      {"note held when the object goes", NoteHeld, kPlain, false, true, PlayOut},
      {"note-on and note-off", NoteOnOff, kPlain, false, true, PlayOut},
      {"object removed in the commands of the post", NoteOnOff, kTarget, false, true,
       [](MidiNoteMemory& t) {
         SND::SoundEngine::RemoveGameObject(kObject);
         SND::SoundEngine::SubmitCommands();
         t.Hear(120);
       }},
      {"a target of several children", NoteOnOff, kLayers, false, true, PlayOut},
      {"a continuous sequence", NoteOnOff, kSequence, false, true, PlayOut},
      {"a continuous sequence held", NoteHeld, kSequence, false, true, PlayOut},
      {"a random container", NoteOnOff, kRandom, false, true, PlayOut},
      {"the target the segment names", NoteOnOff, kOtherTarget, true, true, PlayOut},
      {"a target with an initial delay", NoteOnOff, kDelayed, false, true, PlayOut},
      {"voices refused by the target's limit",
       [](sndcontent::MidiClip& c) {
         c.event(0, {0x90, 60, 100}).event(0, {0x90, 61, 100}).event(0, {0x90, 62, 100});
         c.event(480, {0x80, 60, 0}).event(0, {0x80, 61, 0}).event(0, {0x80, 62, 0});
       },
       kLimited, false, true, PlayOut},
      {"a target that plays on the note-off", NoteOnOff, kOnOff, false, true, PlayOut},
      {"a target whose media is missing", NoteOnOff, kMissing, false, false, PlayOut},
      {"controllers, pressure, pitch bend, pedal and their reset",
       [](sndcontent::MidiClip& c) {
         c.event(0, {0x90, 60, 100}).event(10, {0xB0, 7, 100}).event(0, {0xE0, 0, 64}).event(0, {0xA0, 60, 30});
         c.event(0, {0xB0, 64, 127}).event(100, {0xB0, 64, 0}).event(100, {0x80, 60, 0}).event(10, {0xB0, 121, 0});
       },
       kPlain, false, true, PlayOut},
      {"the same note twice, a note-off of no note",
       [](sndcontent::MidiClip& c) {
         c.event(0, {0x90, 60, 100}).event(10, {0x90, 60, 100}).event(480, {0x90, 60, 0}).event(10, {0x80, 61, 0});
       },
       kSequence, false, true, PlayOut},
      {"all notes off",
       [](sndcontent::MidiClip& c) {
         c.event(0, {0x90, 60, 100}).event(0, {0x91, 61, 100}).event(480, {0xB0, 123, 0}).event(10, {0xB1, 120, 0});
       },
       kTarget, false, true, PlayOut},
      {"a switch container the modulation wheel switches", Controlled, kSwitch, false, true, PlayOut},
      {"a switch container held", NoteHeld, kSwitch, false, true, PlayOut},
      {"an effect the note's modulators and a controller drive", Controlled, kEffected, false, true, PlayOut},
      {"modulators of game-object and global scope", Controlled, kWideScopes, false, true, PlayOut},
      {"curves on the note's own parameters", Controlled, kNoteParams, false, true, PlayOut},
      {"posted with the MIDI and end-of-event callbacks", Controlled, kTarget, false, true, PlayOut,
       uint32_t(SND_CB_MIDI_EVENT) | uint32_t(SND_CB_END_OF_EVENT)},
      {"everything stopped while the note holds", NoteHeld, kPlain, false, true,
       [](MidiNoteMemory& t) {
         SND::SoundEngine::SubmitCommands();
         t.Hear(10);
         SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
         SND::SoundEngine::SubmitCommands();
         t.Hear(20);
       }},
      {"the engine ends before a frame ran", NoteHeld, kTarget, false, false,
       [](MidiNoteMemory&) { SND::SoundEngine::SubmitCommands(); }},
      {"the engine ends while the note holds", NoteHeld, kPlain, false, true,
       [](MidiNoteMemory& t) {
         SND::SoundEngine::SubmitCommands();
         t.Hear(10);
       }},
      {"the engine ends while the target's delay runs", NoteHeld, kDelayed, false, false,
       [](MidiNoteMemory& t) {
         SND::SoundEngine::SubmitCommands();
         t.Hear(3);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBank("MidiNotes.bnk", MidiBank(row));
    if (!bridge) bridge = XRSoundBridge::sharedBridge();
    ASSERT_NE(bridge, nullptr);
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    }
    LoadBank("MidiNotes.bnk");
    ASSERT_EQ(SND::SoundEngine::AddGameObject(kObject, "notes", 1), SND_Success);
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("midi_play"), kObject, row.postFlags,
                                             row.postFlags ? NoCallback : nullptr, nullptr, 0, nullptr, 0),
              0u);
    loudest = 0.0f;
    row.play(*this);
    EXPECT_EQ(loudest > 0.0f, row.heard);
    XRSoundBridge::releaseShared();
    bridge = nullptr;
    EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u);
  }
}

}  // namespace

}  // namespace midi_note_memory_test
