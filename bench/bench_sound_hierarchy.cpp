// The play path and parameter gathering of the sound hierarchy.
//  - BM_PostToSeam/levels: events posted and run by the engine thread, each
//    playing a sound under `levels` - 1 grouping nodes, to the voice-creation
//    seam (posts per second). Levels 1 is the peer: the ratio of 3 to 1 is
//    what the tree adds to a post.
//  - BM_GatherParameters/levels: a voice's gathering up a chain of `levels`
//    nodes, each following one state group (the peer is the chain of 1).
//  - BM_PostThroughContainer/kind: posts reaching the seam through a random
//    container of 100 children (1) or a switch container of 10 values (2),
//    against posting a plain sound (0, the peer).
//  - BM_StateChange/kind: one state change reaching 1,000 switch containers
//    with continuous validation (1), against one reaching 1,000 nodes that
//    follow the state group with a state entry (0, the peer).
//  - BM_ModulatorFrame/kind: one audio frame (1,024 samples) of 256
//    audio-rate LFOs of the five waveforms (1) or of 256 envelopes in their
//    stages (2), against filling the same samples with std::sin (0, the
//    peer).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bench/SoundBenchBank.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndModulatorSignal.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using sndcontent::hashName32;

uint64_t g_plays;
constexpr uint32_t kPlainEvent = 160, kRandomEvent = 0x10200, kSwitchEvent = 0x20200;

using Clock = std::chrono::steady_clock;

SNDRESULT CountPlay(void*, CSndSoundNode*, const CSndSourceDescription*, const SndPlayRequest&) {
  ++g_plays;
  return SND_Success;
}

struct Env {
  bool up = false;
  Env() {
    if (!StartBenchSoundEngine(32 * 1024 * 1024)) return;
    SndSetVoiceCreationSeam(CountPlay, nullptr);
    // One bank: state group "mood" with a state object, chains of grouping
    // nodes of every depth up to 10 (each node follows "mood"), a sound at
    // the bottom of each and an event playing it.
    sndcontent::BankWriter w(hashName32("Bench"));
    sndcontent::GlobalSettings gs;
    gs.stateGroups.push_back({hashName32("mood"), 0, {}});
    w.setGlobalSettings(gs);
    w.addStateItem(0x5000, {{0, -1.0f}, {2, 10.0f}});
    for (uint32_t levels = 1; levels <= 10; ++levels) {
      uint32_t base = levels * 100;
      sndcontent::NodeBody body;
      body.properties = {sndcontent::propF(0, -1.0f)};
      body.stateGroups = {{hashName32("mood"), 0, {{hashName32("tense"), 0x5000}}}};
      w.addSound(base, base, 0, body);
      for (uint32_t l = 1; l < levels; ++l) w.addGroupingNode(base + l, body, {base + l - 1});
      w.addAction(base + 50, sndcontent::kActionPlay, base);
      w.addEvent(base + 60, {base + 50});
    }
    // Containers: a random container of 100 sounds, a switch container of
    // 10 values, 1,000 switch containers following "bench_state" and 1,000
    // sounds with an entry for "plain_state".
    gs.stateGroups.push_back({hashName32("bench_state"), 0, {}});
    gs.stateGroups.push_back({hashName32("plain_state"), 0, {}});
    w.setGlobalSettings(gs);
    sndcontent::RandomSequenceDef random;
    random.id = 0x10000;
    for (uint32_t i = 1; i <= 100; ++i) {
      w.addSound(0x10000 + i, 0x10000 + i, 0);
      random.children.push_back(0x10000 + i);
      random.playlist.push_back({0x10000 + i, 50000});
    }
    random.avoidRepeat = 2;
    w.addRandomSequence(random);
    w.addAction(0x10100, sndcontent::kActionPlay, 0x10000);
    w.addEvent(kRandomEvent, {0x10100});
    sndcontent::SwitchContainerDef sw;
    sw.id = 0x20000;
    sw.group = hashName32("bench_switch");
    for (uint32_t i = 1; i <= 10; ++i) {
      w.addSound(0x20000 + i, 0x20000 + i, 0);
      sw.children.push_back(0x20000 + i);
      sw.lists.push_back({i, {0x20000 + i}});
    }
    sw.defaultSwitch = 7;
    w.addSwitchContainer(sw);
    w.addAction(0x20100, sndcontent::kActionPlay, 0x20000);
    w.addEvent(kSwitchEvent, {0x20100});
    for (uint32_t i = 0; i < 1000; ++i) {
      w.addSound(0x40000 + i, 0x40000 + i, 0);
      sndcontent::SwitchContainerDef st;
      st.id = 0x30000 + i;
      st.groupType = 1;
      st.group = hashName32("bench_state");
      st.continuousValidation = true;
      st.children = {0x40000 + i};
      st.lists = {{hashName32("calm"), {0x40000 + i}}, {hashName32("tense"), {0x40000 + i}}};
      w.addSwitchContainer(st);
      sndcontent::NodeBody plain;
      plain.stateGroups = {{hashName32("plain_state"), 0, {{hashName32("tense"), 0x5000}}}};
      w.addSound(0x60000 + i, 0x60000 + i, 0, plain);
    }
    bank = w.build();
    if (LoadBenchBankInPlace(hashName32("Bench"), bank) != SND_Success) return;
    SND::SoundEngine::AddGameObject(1, "bench", 1);
    SND::SoundEngine::ChangeState(hashName32("mood"), hashName32("tense"), true, true);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(1);
    up = true;
  }
  ~Env() { SND::SoundEngine::Term(); }
  std::vector<uint8_t> bank;
};

Env& TheEnv() {
  static Env env;
  return env;
}

// Posts the event in batches of 64, each run by the engine; nanoseconds per
// post.
double PostInBatches(benchmark::State& state, uint32_t event) {
  constexpr int kBatch = 64;
  g_plays = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) SND::SoundEngine::TriggerEventById(event, 1, 0, nullptr, nullptr, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(0);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  if (g_plays != uint64_t(state.iterations()) * kBatch) state.SkipWithError("not every post reached the seam");
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  return ns / double(state.iterations() * kBatch);
}

void BM_PostToSeam(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  ReportBenchRatio(state, "post", state.range(0) == 1, PostInBatches(state, uint32_t(state.range(0)) * 100 + 60));
}
BENCHMARK(BM_PostToSeam)->Arg(1)->Arg(3);

void BM_GatherParameters(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  uint32_t id = uint32_t(state.range(0)) * 100;
  CSndScopedLock hold(SndGlobalLock());
  auto* node = static_cast<CSndSoundTreeNode*>(g_snd.index->tables[SND_TABLE_NODES].Find(id));
  SndRTPCKey key;
  float last = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    SndGatheredParams p = {};
    node->GatherParameters(p, SND_GATHER_ALL, key, false, nullptr, true);
    last = p.volume;
    benchmark::DoNotOptimize(p);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  // Every level adds its own -1 dB and the state's -1 dB (reached through a
  // decibel fade, so within the fast conversion's error).
  if (std::fabs(last + 2.0f * float(state.range(0))) > 0.05f * float(state.range(0)))
    state.SkipWithError("gathered volume is not the sum of the chain");
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "gather", state.range(0) == 1, ns / double(state.iterations()));
}
BENCHMARK(BM_GatherParameters)->Arg(1)->Arg(10);

void BM_PostThroughContainer(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const uint32_t events[] = {kPlainEvent, kRandomEvent, kSwitchEvent};
  ReportBenchRatio(state, "container post", state.range(0) == 0, PostInBatches(state, events[state.range(0)]));
}
BENCHMARK(BM_PostThroughContainer)->Arg(0)->Arg(1)->Arg(2);

void BM_StateChange(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  const uint32_t group = hashName32(state.range(0) ? "bench_state" : "plain_state");
  const uint32_t values[2] = {hashName32("calm"), hashName32("tense")};
  uint32_t n = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    SND::SoundEngine::ChangeState(group, values[n++ & 1], true, true);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(0);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()));
  ReportBenchRatio(state, "state change", state.range(0) == 0, ns / double(state.iterations()));
}
BENCHMARK(BM_StateChange)->Arg(0)->Arg(1);

void BM_ModulatorFrame(benchmark::State& state) {
  constexpr uint32_t kCount = 256, kSamples = 1024;
  std::vector<float> out(size_t(kCount) * kSamples);
  std::vector<SndLfoParams> lfos(kCount);
  std::vector<SndEnvelopeParams> envelopes(kCount);
  std::vector<float> previous(kCount, 0.0f);
  for (uint32_t i = 0; i < kCount; ++i) {
    SndLfoParams& l = lfos[i];
    l = SndLfoParams{};
    l.depth = 1.0f;
    l.attack = 4800;
    l.waveform = int32_t(i % 5);
    l.frequency = 20.0f + float(i);
    l.smoothing = (i & 1) ? 0.3f : 0.0f;
    l.pulseWidth = 0.5f;
    SndLfoSetup(&l.osc, SND_LFO_RATE, l.waveform, l.frequency, l.smoothing);
    SndLfoSetStartPhase(&l.osc, float(i));
    envelopes[i] = {0.0f, 2000u + 40u * i, 0.5f, 0.4f, 3000u + 10u * i, 5000};
  }
  const int kind = int(state.range(0));
  uint32_t age = 0;
  double phase = 0.0;
  auto start = Clock::now();
  for (auto _ : state) {
    age += kSamples;
    for (uint32_t i = 0; i < kCount; ++i) {
      float* dst = &out[size_t(i) * kSamples];
      if (kind == 0) {
        for (uint32_t s = 0; s < kSamples; ++s) dst[s] = float(std::sin(phase += 0.01));
      } else if (kind == 1) {
        SndLfoFrame(&lfos[i], age, kSamples, dst);
      } else {
        // The envelopes start over every 20 frames, released after 12.
        const uint32_t at = (age - 1) % (20 * kSamples) + 1;
        previous[i] = SndEnvelopeFrame(envelopes[i], at, 0, 12 * kSamples, previous[i], kSamples, dst).value;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount * kSamples);
  ReportBenchRatio(state, "modulator frame", kind == 0, ns / double(state.iterations()));
}
BENCHMARK(BM_ModulatorFrame)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
