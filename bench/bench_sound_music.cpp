// The music engine's frame.
//  - BM_MusicFrame/kind: one whole engine frame (commands, the music
//    player's callback, the voices' frame on the recording stub) with 256
//    voices playing. The peer (kind 0) plays them as 256 plain sounds; kind 1
//    plays 64 segments of 4 tracks each, whose 256 voices the sequencers
//    clock, so the ratio is what musical time costs on top of the voices.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/SoundBenchBank.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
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

}  // namespace

BENCHMARK_MAIN();
