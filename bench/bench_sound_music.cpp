// The music engine's frame.
//  - BM_MusicFrame/kind: one whole engine frame (commands, the music
//    player's callback, the voices' frame on the recording stub) with 256
//    voices playing. The peer (kind 0) plays them as 256 plain sounds; kind 1
//    plays 64 segments of 4 tracks each, whose 256 voices the sequencers
//    clock, so the ratio is what musical time costs on top of the voices.
//  - BM_MidiNotes/kind: 10,000 MIDI notes a second, each held for one tick,
//    on one sound. The peer (kind 0) plays each frame's notes as plays
//    carrying their MIDI events and stops the last frame's; kind 1 reads
//    them from a looping MIDI clip on a music track through the event
//    manager (ordering, note tracking, note-offs). Both end the stopped
//    voices as the lower engine would, each frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/SoundBenchBank.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/music/SndMusicEngine.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using Clock = std::chrono::steady_clock;
using sndcontent::hashName32;

constexpr uint32_t kBus = 0xB0;
constexpr uint32_t kSound = 0x100;
constexpr uint32_t kSegment = 0x200;
constexpr uint32_t kVoices = 256;
constexpr uint32_t kMidiSegment = 0x300;
constexpr uint32_t kNotesPerSecond = 10000;

// One second (960 ticks at 480 a quarter, 120 BPM) of 10,000 notes, each
// released at the next tick; it loops.
std::vector<uint8_t> MidiSecond() {
  sndcontent::MidiClip clip;
  uint32_t note = 0, held = 0, delta = 0;
  uint8_t prev[11][2];
  for (uint32_t tick = 0; tick < 960; ++tick) {
    for (uint32_t k = 0; k < held; ++k) {
      clip.event(delta, {uint8_t(0x80 | prev[k][0]), prev[k][1], 0});
      delta = 0;
    }
    held = tick < 400 ? 11 : 10;
    for (uint32_t k = 0; k < held; ++k, ++note) {
      prev[k][0] = uint8_t(note % 16);
      prev[k][1] = uint8_t(36 + note % 48);
      clip.event(delta, {uint8_t(0x90 | prev[k][0]), prev[k][1], 100});
      delta = 0;
    }
    delta = 1;
  }
  for (uint32_t k = 0; k < held; ++k) clip.event(k ? 0 : 1, {uint8_t(0x80 | prev[k][0]), prev[k][1], 0});
  return clip.build();
}

struct Env {
  bool up = false;
  std::vector<uint8_t> bank;
  Env() {
    if (!StartBenchSoundEngine(64 * 1024 * 1024)) return;
    if (SND::MusicEngine::Init(nullptr) != SND_Success) return;
    SndLowerEngineStubInstance()->answering = false;
    SND::SoundEngine::SetVoiceLimit(4096, 0);
    sndcontent::BankWriter w(hashName32("Music"));
    w.addBus(kBus, 0);
    sndcontent::NodeBody body;
    body.overrideBus = kBus;
    w.addSound(kSound, kSound, 0, body);
    w.addAction(kSound + 1, sndcontent::kActionPlay, kSound);
    w.addEvent(kSound + 2, {kSound + 1});
    // A long segment (it outlasts any run) of four tracks, one clip each.
    sndcontent::MusicSegment seg;
    seg.id = kSegment;
    seg.body.node.overrideBus = kBus;
    seg.body.overrideMeter = true;
    seg.durationMs = 40000000.0;
    seg.cues = {{1, 500.0, ""}, {2, 20000000.0, "middle"}, {3, 39000000.0, ""}};
    for (uint32_t t = 0; t < 4; ++t) {
      sndcontent::MusicTrack track;
      track.id = kSegment + 10 + t;
      sndcontent::SoundSource s;
      s.mediaId = track.id;
      track.sources = {s};
      track.clips = {{0, s.mediaId, 0.0, 0.0, 0.0, 40000000.0}};
      w.addMusicTrack(track);
      seg.body.children.push_back(track.id);
    }
    w.addMusicSegment(seg);
    w.addAction(kSegment + 1, sndcontent::kActionPlay, kSegment);
    w.addEvent(kSegment + 2, {kSegment + 1});
    // A long segment whose track loops the second of MIDI notes on the sound.
    sndcontent::MusicTrack midi;
    midi.id = kMidiSegment + 10;
    midi.midiFlags = 4;
    midi.node.properties = {sndcontent::propI(56, int32_t(kSound)), sndcontent::propI(58, 0)};
    const std::vector<uint8_t> second = MidiSecond();
    sndcontent::SoundSource ms;
    ms.mediaId = midi.id;
    ms.size = uint32_t(second.size());
    ms.format = sndcontent::MediaFormat::Midi;
    midi.sources = {ms};
    midi.clips = {{0, ms.mediaId, 0.0, 0.0, 0.0, 40000000.0}};
    w.addMusicTrack(midi);
    w.addMedia(midi.id, second);
    sndcontent::MusicSegment midiSeg = seg;
    midiSeg.id = kMidiSegment;
    midiSeg.body.children = {midi.id};
    w.addMusicSegment(midiSeg);
    w.addAction(kMidiSegment + 1, sndcontent::kActionPlay, kMidiSegment);
    w.addEvent(kMidiSegment + 2, {kMidiSegment + 1});
    bank = w.build();
    if (LoadBenchBankInPlace(hashName32("Music"), bank) != SND_Success) return;
    SND::SoundEngine::AddGameObject(1, "bench", 1);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(1);
    up = true;
  }
  ~Env() {
    SND::SoundEngine::Term();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void StopEverything() {
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) v->DetachSourceAndNotifyEnd(1);
  }
  SndTestSinkRenderFrames(2);
}

void BM_MusicFrame(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const bool music = state.range(0) == 1;
  StopEverything();
  const uint32_t posts = music ? kVoices / 4 : kVoices;
  for (uint32_t i = 0; i < posts; ++i)
    SND::SoundEngine::TriggerEventById(music ? kSegment + 2 : kSound + 2, 1, 0, nullptr, nullptr, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(2);
  if (SndVoiceCount() != kVoices) {
    state.SkipWithError("not every post made its voices");
    return;
  }
  auto start = Clock::now();
  for (auto _ : state) SndTestSinkRenderFrames(1);
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "frame", !music, ns / double(state.iterations()));
  StopEverything();
}
BENCHMARK(BM_MusicFrame)->Arg(0)->Arg(1);

// Ends the voices that were stopped, as the lower engine would.
void EndStoppedVoices() {
  CSndScopedLock hold(SndGlobalLock());
  for (CSndPBI* v = SndFirstVoice(); v;) {
    CSndPBI* next = v->nextGlobal;
    if (v->finished) v->DetachSourceAndNotifyEnd(1);
    v = next;
  }
}

// The peer's notes: each frame's share of the notes played as plays that
// carry their MIDI events, after the last frame's are stopped.
struct PlayedNotes {
  double carry = 0.0;
  uint32_t next = 0;
  void Frame(CSndSoundTreeNode* sound, CSndRegisteredObj* obj) {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* v = SndFirstVoice(); v;) {
      CSndPBI* after = v->nextGlobal;
      if (!v->finished) v->Stop(0, 4, true);
      v = after;
    }
    carry += double(kNotesPerSecond) * SndEngineSamplesPerFrame() / SndEngineSampleRate();
    SndPlayFade fade = {0, 4, 0};
    for (; carry >= 1.0; carry -= 1.0, ++next) {
      SndPlayRequest req;
      SndPlayRequestInit(req);
      req.gameObj = obj;
      req.playingID = 1;
      req.playFade = &fade;
      req.flags = 3;
      req.midiStatus = 0x90;
      req.midiChannel = uint8_t(next % 16);
      req.midiNote = uint8_t(36 + next % 48);
      req.midiVelocity = 100;
      req.midiTarget = kSound;
      SndNodePlayStep(sound, req);
    }
  }
};

void BM_MidiNotes(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const bool midi = state.range(0) == 1;
  StopEverything();
  PlayedNotes peer;
  CSndSoundTreeNode* sound = nullptr;
  CSndRegisteredObj* obj = nullptr;
  if (midi) {
    SND::SoundEngine::TriggerEventById(kMidiSegment + 2, 1, 0, nullptr, nullptr, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
  } else {
    CSndScopedLock hold(SndGlobalLock());
    sound = sndhier::FindNode<CSndSoundTreeNode>(kSound, false);
    obj = SndGameObjectRegistryGet(g_snd.gameObjects, 1);
  }
  auto frame = [&] {
    if (!midi) peer.Frame(sound, obj);
    SndTestSinkRenderFrames(1);
    EndStoppedVoices();
  };
  for (int i = 0; i < 8; ++i) frame();
  const uint32_t voices = SndVoiceCount();
  auto start = Clock::now();
  for (auto _ : state) frame();
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  if (!midi) {
    CSndScopedLock hold(SndGlobalLock());
    if (sound) sound->Release();
    if (obj) SndGameObjectRelease(obj);
  }
  if (!voices) state.SkipWithError("the notes made no voices");
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["voices"] = voices;
  ReportBenchRatio(state, "midi frame", !midi, ns / double(state.iterations()));
  StopEverything();
}
BENCHMARK(BM_MidiNotes)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
