// Voices and panning.
//  - BM_EngineFrame/voices: the voices' part of one engine frame (the limit
//    pass, the lower engine's commands, the deferred commands), run under
//    the engine lock on the calling thread so that the engine thread's
//    wake-up latency does not hide it, with `voices` voices playing on the
//    recording stub, half of them over a node limit that sends them to
//    virtual. 64 voices is the peer: the ratios of 256 and 1,024 to it show
//    how the frame grows with the voices (4 and 16 would be linear).
//  - BM_StateChange/change: one state change that reaches 1,000 playing
//    voices of a sound following the state group (each voice is marked and
//    gathers its parameters again), with the voices' part of the frame and
//    each voice's parameter read, as the lower engine reads them every
//    frame; the peer (argument 0) is the same frame with the same voices
//    and no change.
//  - BM_PanGains/spread: per-speaker gains of a stereo input over a stereo
//    output with spread (0 or 100); the peer is the one-direction gains of
//    the device (argument 1 runs SndComputePanGainsFromDevice).
//  - BM_SpeakerMatrix3D/rays: the speaker matrix, volume and filters of one
//    connection of a game-defined 3D voice (mono into stereo, attenuation
//    curves, pan by direction) from 1 or 4 rays (4 listeners); the peer
//    (argument 0) is the direction gains of one ray alone, so the ratio
//    is what the connection's bookkeeping costs on top of the panning.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/SoundBenchBank.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlaybackLayer.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndTransition.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndSpeakerMatrix.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using sndcontent::hashName32;
using Clock = std::chrono::steady_clock;


constexpr uint32_t k3D = 0x3D00;
constexpr uint32_t kMoodSound = 0x5000, kMood = 0x5100, kCalm = 0x5101, kTense = 0x5102;

struct Env {
  bool up = false;
  std::vector<uint8_t> bank;
  Env() {
    if (!StartBenchSoundEngine(64 * 1024 * 1024)) return;
    SndLowerEngineStubInstance()->answering = false;
    SND::SoundEngine::SetVoiceLimit(4096, 0);
    // One sound per voice count, limited to half of it and sent to virtual
    // beyond (use virtual, across game objects, behaviour virtual).
    sndcontent::BankWriter w(hashName32("Voices"));
    sndcontent::GlobalSettings gs;
    gs.maxVoices = 4096;
    gs.stateGroups = {{kMood, 0, {}}};
    w.setGlobalSettings(gs);
    w.addBus(0xB0, 0);
    // A sound whose volume and pitch follow the state group.
    w.addStateItem(kTense + 0x10, {{0, -6.0f}, {2, 100.0f}});
    sndcontent::NodeBody mood;
    mood.overrideBus = 0xB0;
    mood.stateGroups.push_back({kMood, 0, {{kTense, kTense + 0x10}}});
    w.addSound(kMoodSound, kMoodSound, 0, mood);
    w.addAction(kMoodSound + 1, sndcontent::kActionPlay, kMoodSound);
    w.addEvent(kMoodSound + 2, {kMoodSound + 1});
    for (uint32_t n : {64u, 256u, 1024u}) {
      sndcontent::NodeBody body;
      body.overrideBus = 0xB0;
      body.maxInstances = uint16_t(n / 2);
      body.advancedBits = 2 | 4;
      body.belowThreshold = 2;
      w.addSound(n, n, 0, body);
      w.addAction(n + 1, sndcontent::kActionPlay, n);
      w.addEvent(n + 2, {n + 1});
    }
    // A game-defined 3D sound with distance and low-pass curves.
    sndcontent::AttenuationBody a;
    a.slots = {0, 255, 255, 1, 255, 255, 255};
    a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}});
    a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, 50.0f, 4}}});
    w.addAttenuation(0xA0, a);
    sndcontent::NodeBody body3d;
    body3d.overrideBus = 0xB0;
    body3d.positioningBits = 1 | 8 | 0x10 | 0x40;
    body3d.bits3d = 1;
    body3d.attenuation = 0xA0;
    w.addSound(k3D, k3D, 0, body3d);
    w.addAction(k3D + 1, sndcontent::kActionPlay, k3D);
    w.addEvent(k3D + 2, {k3D + 1});
    bank = w.build();
    if (LoadBenchBankInPlace(hashName32("Voices"), bank) != SND_Success) return;
    SND::SoundEngine::AddGameObject(1, "bench", 1);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(1);
    up = true;
  }
  ~Env() { SND::SoundEngine::Term(); }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_EngineFrame(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const uint32_t n = uint32_t(state.range(0));
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  {
    // What the stop left is ended as the lower engine would.
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) v->DetachSourceAndNotifyEnd(1);
  }
  SndTestSinkRenderFrames(1);
  for (uint32_t i = 0; i < n; ++i) SND::SoundEngine::TriggerEventById(n + 2, 1, 0, nullptr, nullptr, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  if (SndVoiceCount() != n) {
    state.SkipWithError("not every post made a voice");
    return;
  }
  const SndPlaybackLayer* layer = SndGetPlaybackLayer();
  CSndScopedLock hold(SndGlobalLock());
  auto start = Clock::now();
  for (auto _ : state) {
    layer->limitPass();
    layer->lowerEngineCommands();
    layer->deferredCommands();
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "frame", n == 64, ns / double(state.iterations()));
}
BENCHMARK(BM_EngineFrame)->Arg(64)->Arg(256)->Arg(1024);

void BM_StateChange(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  constexpr uint32_t kVoices = 1000;
  const bool change = state.range(0) != 0;
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) v->DetachSourceAndNotifyEnd(1);
  }
  SndTestSinkRenderFrames(1);
  for (uint32_t i = 0; i < kVoices; ++i)
    SND::SoundEngine::TriggerEventById(kMoodSound + 2, 1, 0, nullptr, nullptr, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  if (SndVoiceCount() != kVoices) {
    state.SkipWithError("not every post made a voice");
    return;
  }
  const SndPlaybackLayer* layer = SndGetPlaybackLayer();
  CSndScopedLock hold(SndGlobalLock());
  bool tense = false;
  float sum = 0;
  uint32_t frame = SndEngineFrameCounter();
  auto start = Clock::now();
  for (auto _ : state) {
    if (change) {
      tense = !tense;
      g_snd.states->SetState(kMood, tense ? kTense : kCalm, true, true);
    }
    // The state's values arrive through the fades of the frame.
    SndTransitionListFrame(g_snd.transitions, ++frame);
    layer->limitPass();
    layer->lowerEngineCommands();
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) sum += v->Volume();
    layer->deferredCommands();
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "frame", !change, ns / double(state.iterations()));
}
BENCHMARK(BM_StateChange)->Arg(0)->Arg(1);

void BM_PanGains(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  SndOutputDevice dev;
  SndOutputDeviceInit(&dev, SND_MAIN_DEVICE_TYPE, 0);
  float gains[2];
  SndComputePanGainsFromDevice(&dev, 0.3f, SND_CHANNEL_CONFIG_STEREO, gains);  // builds the table
  float m[8];
  float az = 0.0f;
  const bool peer = state.range(0) == 1;
  auto start = Clock::now();
  for (auto _ : state) {
    az += 0.01f;
    if (az > 3.1f) az = -3.1f;
    if (peer) SndComputePanGainsFromDevice(&dev, az, SND_CHANNEL_CONFIG_STEREO, m);
    else SndComputePanGains(az, float(state.range(0)), 0.0f, m, 2, SND_CHANNEL_CONFIG_STEREO, &dev);
    benchmark::DoNotOptimize(m);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "pan", peer, ns / double(state.iterations()));
  SndOutputDeviceTerm(&dev);
}
BENCHMARK(BM_PanGains)->Arg(1)->Arg(0)->Arg(100);

SndOutputDevice g_benchDevice;
SndOutputDevice* BenchDevice(uint32_t, uint32_t) { return &g_benchDevice; }

void BM_SpeakerMatrix3D(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::AddGameObject(2, "listened", 0xF);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* v = SndFirstVoice(); v; v = v->nextGlobal) v->DetachSourceAndNotifyEnd(1);
  }
  SND::SoundEngine::TriggerEventById(k3D + 2, 2, 0, nullptr, nullptr, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  CSndScopedLock hold(SndGlobalLock());
  CSndPBI* voice = SndFirstVoice();
  if (!voice || !voice->positioning) {
    state.SkipWithError("no 3D voice");
    return;
  }
  SndOutputDeviceInit(&g_benchDevice, SND_MAIN_DEVICE_TYPE, 0);
  g_benchDevice.listenerMask = 0xF;
  SndSetOutputDeviceLookup(BenchDevice);
  const uint32_t n = uint32_t(state.range(0));
  SndRayVolumeData rays[4];
  for (uint32_t i = 0; i < 4; ++i) {
    SndRayInit(&rays[i], i);
    rays[i].distance = 10.0f + 20.0f * float(i);
    rays[i].dry = 0.8f - 0.1f * float(i);
  }
  float cur[4] = {}, prev[4] = {};
  CSndBusInputConnection c = {};
  c.matrix = cur;
  c.previousMatrix = prev;
  c.outputConfig = SND_CHANNEL_CONFIG_STEREO;
  c.deviceType = SND_MAIN_DEVICE_TYPE;
  c.flags = 1;
  auto start = Clock::now();
  for (auto _ : state) {
    for (SndRayVolumeData& r : rays) {
      r.azimuth += 0.01f;
      if (r.azimuth > 3.1f) r.azimuth = -3.1f;
    }
    if (n == 0) SndComputePanGains(rays[0].azimuth, 0.0f, 0.0f, cur, 1, SND_CHANNEL_CONFIG_STEREO, &g_benchDevice);
    else SndComputeSpeakerMatrix3D(voice, rays, n, SND_CHANNEL_CONFIG_MONO_CENTER, 1.0f, &c);
    benchmark::DoNotOptimize(cur);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "matrix3d", n == 0, ns / double(state.iterations()));
  SndSetOutputDeviceLookup(nullptr);
  SndOutputDeviceTerm(&g_benchDevice);
}
BENCHMARK(BM_SpeakerMatrix3D)->Arg(0)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
