// One voice's work per voice-frame, driven by the voice-context test harness
// (recording mix bus, a 16-bit mono source at the output rate, stereo out).
//  - BM_VoiceFrame/0 (peer): the pull through the voice's chain alone (source
//    fill, pitch node, all-paths filter) and the release of its buffers.
//  - BM_VoiceFrame/1: the whole frame of the voice: parameter update,
//    connection gains, frame preparation (volumes, gain matrices, filter
//    targets), the pull, the position step and the mix into the bus. Its
//    x_peer counter is the cost of everything around the pull relative to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/SoundBenchBank.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "tests/sound/voicectx/TestSource.h"
#include "tests/sound/voicectx/VoiceHarness.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using sndcontent::hashName32;
using Clock = std::chrono::steady_clock;

struct Env {
  bool up = false;
  std::vector<uint8_t> bank;
  Env() {
    if (!StartBenchSoundEngine(0)) return;
    if (CSndLowerEngine::CreatePool(8 * 1024 * 1024) != SND_Success) return;
    SndLowerEngineStubInstance()->answering = false;
    sndcontent::BankWriter w(hashName32("VoiceFrame"));
    w.addBus(0xB0, 0);
    sndcontent::NodeBody body;
    body.overrideBus = 0xB0;
    w.addSound(0x100, 0x100, 0, body);
    w.addAction(0x101, sndcontent::kActionPlay, 0x100);
    w.addEvent(0x102, {0x101});
    bank = w.build();
    if (LoadBenchBankInPlace(hashName32("VoiceFrame"), bank) != SND_Success) return;
    SND::SoundEngine::AddGameObject(1, "bench", 1);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(1);
    up = true;
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_VoiceFrame(benchmark::State& state) {
  if (!TheEnv().up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const bool whole = state.range(0) == 1;
  vctxtest::InstallTestSources();
  vctxtest::SourceScript().loopForever = true;
  vctxtest::SourceScript().totalFrames = 48000;
  SND::SoundEngine::TriggerEventById(0x102, 1, 0, nullptr, nullptr, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);
  CSndPBI* pbi = SndFirstVoice();
  if (!pbi) {
    state.SkipWithError("the post made no voice");
    return;
  }
  double ns = 0.0;
  {
    CSndScopedLock hold(SndGlobalLock());
    auto harness = std::make_unique<vctxtest::VoiceHarness>();
    harness->keepAllFrames = false;
    vctxtest::RecordingBus* bus = harness->AddBus(0xB0);
    if (harness->Play(pbi, bus) != SND_Success) {
      state.SkipWithError("the voice did not start");
      return;
    }
    harness->Frame();  // the first frame builds what later frames reuse
    CSndVoiceContext* v = harness->Voice();
    const auto start = Clock::now();
    for (auto _ : state) {
      if (whole) {
        harness->Frame();
      } else {
        SndPipelineState st;
        st.buffer.uMaxFrames = uint16_t(harness->frameSize);
        vctxtest::VoiceHarness::Pull(v, &st);
        benchmark::DoNotOptimize(st.buffer.pData);
        v->ReleasePipelineBuffers();
      }
    }
    ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(2);
  vctxtest::UninstallTestSources();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "voice", !whole, ns / double(state.iterations()));
}
BENCHMARK(BM_VoiceFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
