// Sound engine core: posting throughput and latency (waits for room in a
// full ring apart), the pools against malloc on the engine's size mix with
// one and four threads, the engine frame with many delayed actions waiting,
// and the game syncs: a game-parameter change pushed to its subscribers, key
// resolution among many game objects' values, a state change over many
// state-group entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/ThreadCpuTime.h"
#include "sound/core/SndAction.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndStreamMgrInstance.h"

namespace {

class NoOpAction : public CSndActionItem {
 public:
  NoOpAction(uint16_t t, SndUniqueID id) : CSndActionItem(t, id) {}
  SNDRESULT Execute(CSndPendingAction*) override { return SND_Success; }
};
CSndActionItem* CreateNoOp(uint16_t t, SndUniqueID id) { return SndNew<NoOpAction>(SND::DefaultPoolId(), t, id); }

constexpr SndUniqueID kQuickEvent = 1000, kDelayedEvent = 1001;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

CSndActionItem* MakeAction(SndUniqueID id) {
  std::vector<uint8_t> b;
  Put32(b, id);
  b.push_back(0x02);
  b.push_back(0x1D);
  Put32(b, 1);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  CSndScopedLock hold(SndGlobalLock());
  CSndActionItem* a = SndCreateActionFromBank(0x1D02, id);
  SndActionSetInitialValues(a, b.data(), uint32_t(b.size()));
  return a;
}

void MakeEvent(SndUniqueID id, SndUniqueID action) {
  std::vector<uint8_t> b;
  Put32(b, id);
  Put32(b, 1);
  Put32(b, action);
  CSndEventItem* ev = SndEventItemCreate(id);
  SndEventItemSetActions(ev, b.data(), uint32_t(b.size()));
  SndEventItemRegister(ev);
}

bool StartEngine() {
  static char streamToken;
  SndMemoryMgrSettings ms{20};
  SND::MemoryMgr::Init(&ms);
  SND::StreamMgr::SetInstance(reinterpret_cast<CSndStreamMgr*>(&streamToken));
  SndRegisterActionCreator(0x1D, &CreateNoOp);
  SndEngineSettings s;
  SND::SoundEngine::FillDefaultSettings(&s);
  s.uDefaultPoolSize = 64 << 20;
  s.uMaxNumTransitions = 4096;  // room for the state fades below
  if (SND::SoundEngine::Init(&s, nullptr) != SND_Success) return false;
  MakeAction(2000);
  CSndActionItem* delayed = MakeAction(2001);
  delayed->SetIntProperty(SND_PROP_DELAY, 1 << 30, 0, 0);  // never due while measuring
  MakeEvent(kQuickEvent, 2000);
  MakeEvent(kDelayedEvent, 2001);
  return true;
}

double Percentile(std::vector<double>& v, size_t perCent) {
  if (v.empty()) return 0;
  size_t k = v.size() * perCent / 100;
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// A post and its submit, timed one by one: every other post in wall time,
// the others in the thread's CPU time (so that neither clock's reading lies
// inside the other's window; reading the CPU clock is a system call). A post
// that found the ring full and waited for the engine to drain it is timed
// apart: "p99_wall_ns", "p99_cpu_ns" and "p50_cpu_ns" are the posting path
// itself while the ring has room (wall time counts the time the writer was
// preempted or blocked, CPU time only the time it ran), "p99_with_waits_ns"
// every wall-timed post, "waited_per_million" and "mean_wait_ns" the waits
// for room. Before each CPU-timed post an empty stretch is timed the same
// way: "p99_cpu_empty_ns" is what the CPU clock reads with nothing between
// its two readings (its own cost, and whatever the machine charges the
// thread meanwhile), the floor of the CPU figures.
void BM_PostEvents(benchmark::State& state) {
  std::vector<double> wall, cpu, empty, all;
  for (auto* v : {&wall, &cpu, &empty, &all}) v->reserve(1 << 16);
  const SndRingWaits before = SndCommandRingWriterWaits();
  bool inCpu = false;
  auto post = [] {
    SndPlayingID id = SND::SoundEngine::TriggerEvent(kQuickEvent, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0,
                                                    nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    benchmark::DoNotOptimize(id);
  };
  for (auto _ : state) {
    const uint64_t waitsBefore = SndCommandRingWriterWaits().count;
    inCpu = !inCpu;
    if (inCpu) {
      const double e0 = threadCpuSeconds();
      const double e1 = threadCpuSeconds();
      const double c0 = threadCpuSeconds();
      post();
      const double c1 = threadCpuSeconds();
      if (SndCommandRingWriterWaits().count == waitsBefore && cpu.size() < cpu.capacity()) {
        cpu.push_back((c1 - c0) * 1e9);
        empty.push_back((e1 - e0) * 1e9);
      }
      continue;
    }
    const auto t0 = std::chrono::steady_clock::now();
    post();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    if (all.size() < all.capacity()) all.push_back(ns);
    if (SndCommandRingWriterWaits().count == waitsBefore && wall.size() < wall.capacity()) wall.push_back(ns);
  }
  const SndRingWaits after = SndCommandRingWriterWaits();
  state.SetItemsProcessed(state.iterations());
  // Each thread's figures, averaged over the writers.
  const auto avg = benchmark::Counter::kAvgThreads;
  state.counters["p99_wall_ns"] = benchmark::Counter(Percentile(wall, 99), avg);
  state.counters["p99_cpu_ns"] = benchmark::Counter(Percentile(cpu, 99), avg);
  state.counters["p50_cpu_ns"] = benchmark::Counter(Percentile(cpu, 50), avg);
  state.counters["p99_cpu_empty_ns"] = benchmark::Counter(Percentile(empty, 99), avg);
  state.counters["p99_with_waits_ns"] = benchmark::Counter(Percentile(all, 99), avg);
  const double waits = double(after.count - before.count);
  state.counters["waited_per_million"] = benchmark::Counter(1e6 * waits / double(state.iterations()), avg);
  state.counters["mean_wait_ns"] =
      benchmark::Counter(waits > 0 ? double(after.nanoseconds - before.nanoseconds) / waits : 0, avg);
}
BENCHMARK(BM_PostEvents)->Threads(1)->Threads(4)->UseRealTime();

void BM_PoolAllocRelease(benchmark::State& state) {
  SndPoolId pool = SND::MemoryMgr::NewPool(nullptr, 8 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  void* live[256] = {};
  uint32_t seed = 1;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    uint32_t slot = (seed >> 16) & 255;
    if (live[slot]) {
      SND::MemoryMgr::Release(pool, live[slot]);
      live[slot] = nullptr;
    } else {
      live[slot] = SND::MemoryMgr::Allocate(pool, 16 + ((seed >> 8) & 511));
    }
  }
  for (void* p : live) SND::MemoryMgr::Release(pool, p);
  SND::MemoryMgr::DeletePool(pool);
}
BENCHMARK(BM_PoolAllocRelease);

void BM_MallocFree(benchmark::State& state) {
  void* live[256] = {};
  uint32_t seed = 1;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    uint32_t slot = (seed >> 16) & 255;
    if (live[slot]) {
      free(live[slot]);
      live[slot] = nullptr;
    } else {
      live[slot] = malloc(16 + ((seed >> 8) & 511));
      benchmark::DoNotOptimize(live[slot]);
    }
  }
  for (void* p : live) free(p);
}
BENCHMARK(BM_MallocFree);

// The engine's size mix: mostly small objects (actions, pending entries,
// list nodes), some records (events' and parameters' bodies, external
// sources) and a few media blocks. Each thread keeps 256 blocks live and
// replaces a random one at every step, so allocations and releases alternate
// over a changing set of sizes.
struct SizeMix {
  uint32_t seed;
  explicit SizeMix(uint32_t s) : seed(s) {}
  uint32_t Next() { return seed = seed * 214013u + 2531011u; }
  size_t Size() {
    uint32_t r = Next() >> 8;
    uint32_t kind = r % 100;
    if (kind < 70) return 16 + (r >> 7) % 113;     // small objects: 16 - 128 bytes
    if (kind < 95) return 128 + (r >> 7) % 897;    // records: 128 - 1024 bytes
    return 2048 + (r >> 7) % 14337;                // media blocks: 2 - 16 KB
  }
};

// One pool shared by every thread of the pool cases (made in main).
SndPoolId g_mixPool = SND_INVALID_POOL_ID;

template <class Alloc, class Free>
void RunMix(benchmark::State& state, Alloc alloc, Free release) {
  void* live[256] = {};
  SizeMix mix(1u + uint32_t(state.thread_index()) * 7919u);
  for (auto _ : state) {
    uint32_t slot = (mix.Next() >> 16) & 255;
    if (live[slot]) release(live[slot]);
    live[slot] = alloc(mix.Size());
    benchmark::DoNotOptimize(live[slot]);
  }
  for (void* p : live)
    if (p) release(p);
  state.SetItemsProcessed(state.iterations());
}

// One step is one release (after the first 256) and one allocation.
void BM_PoolMix(benchmark::State& state) {
  RunMix(
      state, [](size_t n) { return SND::MemoryMgr::Allocate(g_mixPool, n); },
      [](void* p) { SND::MemoryMgr::Release(g_mixPool, p); });
}
BENCHMARK(BM_PoolMix)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocMix(benchmark::State& state) {
  RunMix(state, [](size_t n) { return malloc(n); }, [](void* p) { free(p); });
}
BENCHMARK(BM_MallocMix)->Threads(1)->Threads(4)->UseRealTime();

// The pool and malloc side by side in one run: each iteration takes 1,000
// steps of the size mix from the shared pool, then 1,000 from malloc (each
// with its own 256 live blocks), both timed in thread CPU time. With four
// threads every one of them does the same on the one pool, so the pool's
// lock is contended while malloc's threads use their own arenas.
// "ratio_to_malloc" is the pool's time over malloc's, averaged over threads.
void BM_PoolOverMalloc(benchmark::State& state) {
  constexpr int kSteps = 1000;
  void* poolLive[256] = {};
  void* mallocLive[256] = {};
  SizeMix poolMix(1u + uint32_t(state.thread_index()) * 7919u), mallocMix = poolMix;
  auto steps = [&](void** live, SizeMix& mix, auto alloc, auto release) {
    for (int i = 0; i < kSteps; ++i) {
      uint32_t slot = (mix.Next() >> 16) & 255;
      if (live[slot]) release(live[slot]);
      live[slot] = alloc(mix.Size());
      benchmark::DoNotOptimize(live[slot]);
    }
  };
  auto poolAlloc = [](size_t n) { return SND::MemoryMgr::Allocate(g_mixPool, n); };
  auto poolRelease = [](void* p) { SND::MemoryMgr::Release(g_mixPool, p); };
  auto mallocAlloc = [](size_t n) { return malloc(n); };
  auto mallocRelease = [](void* p) { free(p); };
  double pool = 0, heap = 0;
  for (auto _ : state) {
    const double t0 = threadCpuSeconds();
    steps(poolLive, poolMix, poolAlloc, poolRelease);
    const double t1 = threadCpuSeconds();
    steps(mallocLive, mallocMix, mallocAlloc, mallocRelease);
    heap += threadCpuSeconds() - t1;
    pool += t1 - t0;
  }
  for (int i = 0; i < 256; ++i) {
    if (poolLive[i]) poolRelease(poolLive[i]);
    if (mallocLive[i]) mallocRelease(mallocLive[i]);
  }
  state.SetItemsProcessed(state.iterations() * kSteps * 2);
  state.counters["ratio_to_malloc"] = benchmark::Counter(heap > 0 ? pool / heap : 0, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_PoolOverMalloc)->Threads(1)->Threads(4)->UseRealTime();

void BM_EngineFrameWithPendingActions(benchmark::State& state) {
  const uint32_t want = uint32_t(state.range(0));
  CSndCommandProcessor* p = SndGetCommandProcessor();
  while (p->pending.count < want) {
    uint32_t batch = std::min<uint32_t>(want - p->pending.count, 1000);
    for (uint32_t i = 0; i < batch; ++i)
      SND::SoundEngine::TriggerEvent(kDelayedEvent, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(0);
  }
  {
    // Render one frame per call, timer-style, on this thread.
    CSndScopedLock hold(SndGlobalLock());
    SndLowerEngine()->timerMode = true;
  }
  for (auto _ : state) SndEngineFrame(p);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndLowerEngine()->timerMode = false;
  }
  state.counters["pending"] = double(p->pending.count);
}
BENCHMARK(BM_EngineFrameWithPendingActions)->Arg(10000);

// A node that takes every change (what a voice tree would do is not measured).
struct BenchNode final : CSndRtpcNodeTarget {
  float sum = 0;
  bool HasActivePlayback() const override { return true; }
  void OnParamValueChanged(SndRTPCSubscription*, uint32_t, uint32_t, float v, const SndRTPCKey&,
                           const CSndRtpcOverrideTest*) override {
    sum += v;
  }
  void RefreshParam(uint32_t) override {}
};

const SndCurvePoint kBenchCurve[] = {{0, -96, SND_CURVE_LINEAR}, {50, -6, SND_CURVE_SCURVE}, {100, 0, SND_CURVE_LINEAR}};

void BM_GlobalParamChangePushed(benchmark::State& state) {
  const uint32_t kParam = 0xB0000001u, n = uint32_t(state.range(0));
  std::vector<BenchNode> nodes(n);
  CSndScopedLock hold(SndGlobalLock());
  for (BenchNode& node : nodes)
    g_snd.rtpc->SubscribeTarget(&node, kParam, 0, SND_RTPC_ACC_ADD, 0, 1, 0, kBenchCurve, 3, SndRTPCKey(),
                                SND_RTPC_SUB_NODE);
  float v = 0;
  for (auto _ : state) {
    v = v >= 100.0f ? 0.0f : v + 0.5f;
    g_snd.rtpc->SetValueNoTransition(kParam, v, SndRTPCKey());
  }
  benchmark::DoNotOptimize(nodes[0].sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);  // subscriptions told
  for (BenchNode& node : nodes) g_snd.rtpc->UnsubscribeTarget(&node);
}
BENCHMARK(BM_GlobalParamChangePushed)->Arg(1000);

void BM_ResolveKeyAmongObjects(benchmark::State& state) {
  const uint32_t kParam = 0xB0000002u, n = uint32_t(state.range(0));
  std::vector<CSndRegisteredObj*> objs;
  CSndScopedLock hold(SndGlobalLock());
  for (uint32_t i = 0; i < n; ++i) {
    SndGameObjectRegistryAdd(g_snd.gameObjects, 100000 + i, 1);
    CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, 100000 + i);
    objs.push_back(o);
    g_snd.rtpc->SetValueNoTransition(kParam, float(i), SndRTPCKeyForObject(o, i & 1 ? 0 : 77));
  }
  g_snd.rtpc->SetValueNoTransition(kParam, -1.0f, SndRTPCKey());
  uint32_t i = 0;
  float sum = 0;
  for (auto _ : state) {
    // Odd objects answer from their own value, even ones (asked without
    // their playing ID) fall back to the global value.
    i = (i + 7919) % n;
    sum += g_snd.rtpc->GetValue(kParam, SndRTPCKeyForObject(objs[i]));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()));
  for (uint32_t k = 0; k < n; ++k) {
    SndGameObjectRelease(objs[k]);
    SndGameObjectRegistryRemove(g_snd.gameObjects, 100000 + k);
  }
}
BENCHMARK(BM_ResolveKeyAmongObjects)->Arg(10000);

struct BenchOwner final : CSndStatePropertyOwner {
  uint32_t IncrementActivity(uint32_t) override { return 1; }
  void DecrementActivity(uint32_t) override {}
  void Refresh(uint32_t) override {}
};

void BM_StateChangeOverEntries(benchmark::State& state) {
  const uint32_t kGroup = 0xB0000003u, kA = 1, kB = 2, n = uint32_t(state.range(0));
  BenchOwner owner;
  std::vector<CSndStateGroupEntry*> entries;
  CSndScopedLock hold(SndGlobalLock());
  g_snd.states->AddGroup(kGroup);
  g_snd.states->SetDefaultTime(kGroup, 60000);  // fades keep running: each change retargets them
  const uint8_t bodies[2][15] = {
      {0, 0, 0, 0, 2, 0, 2, 0, 0, 0x40, 0xC0, 0, 0, 0xC8, 0x42},  // volume -3, pitch 100
      {0, 0, 0, 0, 2, 0, 2, 0, 0, 0x10, 0xC1, 0, 0, 0xC8, 0xC2},  // volume -9, pitch -100
  };
  CSndStateItem* items[2];
  for (uint32_t k = 0; k < 2; ++k) {
    items[k] = SndStateItemCreate(0xB1000000u + k);
    SndStateItemReadBody(items[k], bodies[k], sizeof bodies[k]);
  }
  for (uint32_t k = 0; k < n; ++k) {
    CSndStateGroupEntry* e = SndStateEntryCreate(&owner, kGroup);
    SndStateEntrySetStateObject(e, 0xB1000000u, kA);
    SndStateEntrySetStateObject(e, 0xB1000001u, kB);
    entries.push_back(e);
  }
  // The first change creates the fades; the measured ones retarget them.
  g_snd.states->SetState(kGroup, kA, false, true);
  uint32_t next = kB;
  for (auto _ : state) {
    g_snd.states->SetState(kGroup, next, false, true);
    next = next == kA ? kB : kA;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);  // entries
  for (CSndStateGroupEntry* e : entries) SndStateEntryDestroy(e);
  for (CSndStateItem* it : items) it->Release();
  g_snd.states->RemoveGroups(1);
  // Fades left without users go with the next frame's pass.
  SndTransitionListFrame(g_snd.transitions, SndEngineFrameCounter());
}
BENCHMARK(BM_StateChangeOverEntries)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartEngine()) return 1;
  g_mixPool = SND::MemoryMgr::NewPool(nullptr, 64 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  if (g_mixPool == SND_INVALID_POOL_ID) return 1;
  benchmark::RunSpecifiedBenchmarks();
  SND::MemoryMgr::DeletePool(g_mixPool);
  SND::SoundEngine::Term();
  SND::MemoryMgr::Term();
  return 0;
}
