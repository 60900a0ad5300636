// Stream throughput from a file package against plain reads of the same file.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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
    SndIODeviceSettings ds;
    GetDefaultDeviceSettings(ds);
    io.Init(ds);
    io.AddBasePath((dir + "/").c_str());
    uint32_t id;
    io.LoadFilePackage("bench.snpk", id);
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

}  // namespace

BENCHMARK_MAIN();
