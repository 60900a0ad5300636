// Sound engine core: posting throughput and latency, the pool allocator
// against malloc, and the engine frame with many delayed actions waiting.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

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
  if (SND::SoundEngine::Init(&s, nullptr) != SND_Success) return false;
  MakeAction(2000);
  CSndActionItem* delayed = MakeAction(2001);
  delayed->SetIntProperty(SND_PROP_DELAY, 1 << 30, 0, 0);  // never due while measuring
  MakeEvent(kQuickEvent, 2000);
  MakeEvent(kDelayedEvent, 2001);
  return true;
}

void BM_PostEvents(benchmark::State& state) {
  std::vector<double> lat;
  lat.reserve(1 << 16);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SndPlayingID id = SND::SoundEngine::TriggerEvent(kQuickEvent, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0,
                                                    nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(id);
    if (lat.size() < lat.capacity()) lat.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  if (!lat.empty()) {
    size_t k = lat.size() * 99 / 100;
    std::nth_element(lat.begin(), lat.begin() + long(k), lat.end());
    // Each thread's 99th percentile, averaged over the writers.
    state.counters["p99_reserve_submit_ns"] = benchmark::Counter(lat[k], benchmark::Counter::kAvgThreads);
  }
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

void BM_EngineFrameWithPendingActions(benchmark::State& state) {
  const uint32_t want = uint32_t(state.range(0));
  CSndCommandProcessor* p = SndGetCommandProcessor();
  while (p->pending.count < want) {
    uint32_t batch = std::min<uint32_t>(want - p->pending.count, 1000);
    for (uint32_t i = 0; i < batch; ++i)
      SND::SoundEngine::TriggerEvent(kDelayedEvent, SND_INVALID_GAME_OBJECT, 0, nullptr, nullptr, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    SndStandInSinkRenderFrames(0);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartEngine()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  SND::SoundEngine::Term();
  SND::MemoryMgr::Term();
  return 0;
}
