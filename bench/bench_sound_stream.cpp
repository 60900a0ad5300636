// Stream throughput from a file package against plain reads of the same file.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/stream/SndFilePackage.h"
#include "tools/sndcontent/SndContent.h"

using namespace SND::StreamMgr;

namespace {

constexpr uint32_t kMediaId = 1000;
constexpr uint32_t kMediaSize = 8 * 1024 * 1024;
constexpr uint32_t kBlock = 2048;

// One engine set-up shared by every benchmark of the run.
struct Env {
  Env() {
    char tmpl[] = "/tmp/xr-sndbench-XXXXXX";
    dir = mkdtemp(tmpl);
    sndcontent::PackageWriter w(kBlock);
    w.addMedia(kMediaId, sndcontent::patternedBytes(kMediaSize, 1));
    w.write(dir + "/bench.snpk");
    SndMemoryMgrSettings ms{20};
    SND::MemoryMgr::Init(&ms);
    SndStreamManagerSettings ss;
    GetDefaultSettings(ss);
    ss.memorySize = 1024 * 1024;
    mgr = Create(ss);
    StartDevice(1.0f);
  }
  // The package hook and its device, with that maximum cache ratio.
  void StartDevice(float cacheRatio) {
    SndIODeviceSettings ds;
    GetDefaultDeviceSettings(ds);
    ds.maxCacheRatio = cacheRatio;
    io.Init(ds);
    io.AddBasePath((dir + "/").c_str());
    uint32_t id;
    io.LoadFilePackage("bench.snpk", id);
  }
  void RestartDevice(float cacheRatio) {
    io.Term();
    StartDevice(cacheRatio);
  }
  ~Env() {
    io.Term();
    mgr->Destroy();
    SND::MemoryMgr::Term();
    unlink((dir + "/bench.snpk").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  CSndStreamMgr* mgr;
  CSndFilePackageLowLevelIOBlocking io;
};

Env& TheEnv() {
  static Env env;
  return env;
}

SndFileOpenFlags MediaFlags() {
  SndFileOpenFlags f{};
  f.codecId = 4;
  f.cacheId = SND_NO_CACHE_ID;
  return f;
}

void BM_AutoStreamFromPackage(benchmark::State& state) {
  Env& env = TheEnv();
  for (auto _ : state) {
    SndFileOpenFlags f = MediaFlags();
    ISndAutoStream* s = nullptr;
    // A fast consumer: 200 MB/s of throughput asked for.
    env.mgr->CreateAutoStream(kMediaId, &f, {200000.0f, 0, 0, 1, 50}, nullptr, s, true);
    s->Start();
    uint64_t total = 0;
    for (;;) {
      void* b;
      uint32_t size;
      SNDRESULT r = s->NextBuffer(b, size, true);
      total += size;
      if (size) s->ReleaseStreamBuffer();
      if (r != SND_DataReady) break;
    }
    s->Destroy();
    if (total != kMediaSize) state.SkipWithError("short stream");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMediaSize);
}
// The work runs on the device's I/O thread: wall-clock time is what counts.
BENCHMARK(BM_AutoStreamFromPackage)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StdStreamFromPackage(benchmark::State& state) {
  Env& env = TheEnv();
  const uint32_t chunk = uint32_t(state.range(0));
  std::vector<uint8_t> buf(chunk);
  for (auto _ : state) {
    SndFileOpenFlags f = MediaFlags();
    ISndStdStream* s = nullptr;
    env.mgr->CreateStdStream(kMediaId, &f, SND_OPEN_READ, s, true);
    uint64_t total = 0;
    uint32_t got = 0;
    do {
      s->Read(buf.data(), chunk, true, 50, 0, got);
      total += got;
    } while (got == chunk);
    s->Destroy();
    if (total != kMediaSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMediaSize);
}
BENCHMARK(BM_StdStreamFromPackage)->Arg(16384)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes of the same package file, read with stdio on this thread.
void BM_PlainReadOfPackageFile(benchmark::State& state) {
  Env& env = TheEnv();
  const uint32_t chunk = uint32_t(state.range(0));
  std::vector<uint8_t> buf(chunk);
  std::string path = env.dir + "/bench.snpk";
  // The media starts at the first block after the header.
  std::vector<uint8_t> head = sndcontent::readFile(path);
  uint64_t start = (uint64_t(sndcontent::getU32(head, 4)) + 8 + kBlock - 1) / kBlock * kBlock;
  head.clear();
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    fseeko(f, off_t(start), SEEK_SET);
    uint64_t total = 0;
    while (total < kMediaSize) {
      size_t want = kMediaSize - total < chunk ? size_t(kMediaSize - total) : chunk;
      size_t n = fread(buf.data(), 1, want, f);
      if (n == 0) break;
      total += n;
    }
    fclose(f);
    if (total != kMediaSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMediaSize);
}
BENCHMARK(BM_PlainReadOfPackageFile)->Arg(16384)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two automatic streams of one media file (one cache ID) read side by side
// by one consumer (each reads ahead about 380 KB, well within the device's
// 2 MB, so that neither starves the other of memory),
// on a device without a cache (ratio 1) and with one (ratio 2): the second
// stream is served from the blocks read for the first. Reports the time of
// the cached pair and the ratio of the uncached pair's time to it.
double ReadTwoStreams(Env& env, bool* complete) {
  auto t0 = std::chrono::steady_clock::now();
  ISndAutoStream* s[2] = {};
  for (auto& st : s) {
    SndFileOpenFlags f = MediaFlags();
    f.cacheId = kMediaId;
    env.mgr->CreateAutoStream(kMediaId, &f, {1000.0f, 0, 0, 1, 50}, nullptr, st, true);
    st->Start();
  }
  uint64_t total[2] = {0, 0};
  bool done[2] = {false, false};
  while (!done[0] || !done[1]) {
    for (int i = 0; i < 2; ++i) {
      if (done[i]) continue;
      void* b;
      uint32_t size;
      SNDRESULT r = s[i]->NextBuffer(b, size, true);
      total[i] += size;
      if (size) s[i]->ReleaseStreamBuffer();
      done[i] = r != SND_DataReady;
    }
  }
  for (auto& st : s) st->Destroy();
  *complete = total[0] == kMediaSize && total[1] == kMediaSize;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TwoStreamsOfOneFileCached(benchmark::State& state) {
  Env& env = TheEnv();
  double uncached = 0, cached = 0;
  for (auto _ : state) {
    bool ok1, ok2;
    env.RestartDevice(1.0f);
    uncached += ReadTwoStreams(env, &ok1);
    env.RestartDevice(2.0f);
    double t = ReadTwoStreams(env, &ok2);
    cached += t;
    state.SetIterationTime(t);
    if (!ok1 || !ok2) state.SkipWithError("short stream");
  }
  env.RestartDevice(1.0f);
  state.counters["uncached_over_cached"] = cached > 0 ? uncached / cached : 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kMediaSize);
}
BENCHMARK(BM_TwoStreamsOfOneFileCached)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
