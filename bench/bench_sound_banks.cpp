// Bank load speed from files through the bank thread (MB/s and items/s for
// generated 1, 10 and 50 MB banks), and the longest single hold of the
// global engine lock by the bank code during a load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/stream/SndFilePackage.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

struct Env {
  // Ends in a slash, because file names are appended to it directly.
  std::string dir;
  CSndFilePackageLowLevelIOBlocking io;
  // Set only after every start-up step has succeeded; an early return leaves it false, and the
  // benchmark then skips instead of loading.
  bool up = false;
  Env() {
    // A writable array, since mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/xr-bench-banks-XXXXXX";
    dir = mkdtemp(tmpl);
    dir += "/";
    SndMemoryMgrSettings ms{20};
    if (SND::MemoryMgr::Init(&ms) != SND_Success) return;
    SndStreamManagerSettings ss;
    SND::StreamMgr::GetDefaultSettings(ss);
    ss.memorySize = 256 * 1024;
    ss.language = nullptr;
    if (!SND::StreamMgr::Create(ss)) return;
    SndIODeviceSettings ds;
    SND::StreamMgr::GetDefaultDeviceSettings(ds);
    if (io.Init(ds, false) != SND_Success) return;
    io.AddBasePath(dir.c_str());
    SndEngineSettings es;
    SND::SoundEngine::FillDefaultSettings(&es);
    es.uDefaultPoolSize = 32 * 1024 * 1024;
    if (SND::SoundEngine::Init(&es, nullptr) != SND_Success) return;
    up = true;
  }
  // The directory goes last, after the engine and the I/O layer that read from it are shut down.
  ~Env() {
    SND::SoundEngine::Term();
    io.Term();
    std::filesystem::remove_all(dir);
  }
  // Writes (once) the bank of `mb` megabytes and returns its file name.
  std::string Bank(int mb, uint32_t items) {
    // The name carries the size alone, so each size must keep a single item count: a second count
    // would get the file already written.
    std::string name = "Sized" + std::to_string(mb) + ".bnk";
    if (!std::filesystem::exists(dir + name)) {
      // The bank's ID is the hash of the name without its four-character extension: "Sized10.bnk"
      // gives the hash of "Sized10".
      auto bytes = sndcontent::makeSizedBank(sndcontent::hashName32(name.substr(0, name.size() - 4)),
                                             size_t(mb) * 1024 * 1024, 64, items);
      sndcontent::writeFile(dir + name, bytes);
    }
    return name;
  }
};

// Built on the first call and kept until exit, so all sizes and repeated runs share one engine and
// the banks already written.
Env& TheEnv() {
  static Env env;
  return env;
}

void BM_LoadBankFromFile(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.up) {
    state.SkipWithError("engine did not start");
    return;
  }
  int mb = int(state.range(0));
  uint32_t items = uint32_t(state.range(1));
  std::string name = env.Bank(mb, items);
  uint64_t longest = 0;
  for (auto _ : state) {
    // Cleared before each load and read before the unload, so holds during unloading don't count.
    g_snd.bankMgr->longestEngineLockHold = 0;
    uint32_t id;
    SNDRESULT r = SND::SoundEngine::LoadBank(name.c_str(), -1, &id);
    state.PauseTiming();
    if (g_snd.bankMgr->longestEngineLockHold > longest) longest = g_snd.bankMgr->longestEngineLockHold;
    if (r != SND_Success) {
      state.SkipWithError("load failed");
      state.ResumeTiming();
      break;
    }
    // Unloaded off the clock, so that the next iteration loads the bank again.
    SND::SoundEngine::UnloadBank(name.c_str(), nullptr, nullptr);
    state.ResumeTiming();
  }
  // Widened before multiplying: at 50 MB, 41 iterations already exceed 32 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * mb * 1024 * 1024);
  state.counters["items_per_s"] = benchmark::Counter(double(state.iterations()) * items, benchmark::Counter::kIsRate);
  // Ticks per millisecond over 1000 is ticks per microsecond: at 1,000,000 per millisecond, 5,000
  // ticks give 5.
  state.counters["longest_engine_lock_us"] = double(longest) / (SndClockTicksPerMs() / 1000.0);
}
// Each pair is megabytes, then items. Real time is used because the bank thread's work would not
// show in the calling thread's CPU time.
BENCHMARK(BM_LoadBankFromFile)
    ->Args({1, 1000})
    ->Args({10, 5000})
    ->Args({50, 20000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
