// Stream manager life cycle and behaviour when memory runs out.
#include <atomic>
#include <thread>

#include "StreamTestUtil.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndFilePackage.h"

using namespace SND::StreamMgr;
using namespace sndtest;

namespace {

TEST(StreamManager, CreateRegistersOnceAndDestroyUnregisters) {
  SndStreamManagerSettings ss;
  GetDefaultSettings(ss);
  EXPECT_EQ(Create(ss), nullptr);  // no memory manager
  SndMemoryMgrSettings ms{20};
  ASSERT_EQ(SND::MemoryMgr::Init(&ms), SND_Success);
  CSndStreamMgr* mgr = Create(ss);
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(Create(ss), mgr);
  EXPECT_EQ(SND::StreamMgr::GetInstance(), mgr);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(GetPoolID()), SND_Success);
  mgr->Destroy();
  EXPECT_EQ(SND::StreamMgr::GetInstance(), nullptr);
  EXPECT_EQ(GetPoolID(), SND_INVALID_POOL_ID);
  // A language name too long for a folder is refused.
  ss.language = "a-language-name-that-is-far-too-long-to-be-a-folder-name-of-sounds";
  EXPECT_EQ(Create(ss), nullptr);
  SND::MemoryMgr::Term();
}

// Fails the n-th allocation of the engine, for every n, through stream
// creation, reading and package loading: each attempt answers a failure code
// or succeeds, and everything goes back to its pool afterwards.
class OutOfMemory : public StreamEnv {
 protected:
  // Counts only this thread's allocations, so that the n-th is the same one
  // in every run whatever the device's I/O thread does meanwhile.
  struct Countdown {
    std::atomic<int> left;
    std::thread::id thread = std::this_thread::get_id();
  };
  static bool FailNth(void* cookie) {
    auto* c = static_cast<Countdown*>(cookie);
    return std::this_thread::get_id() == c->thread && c->left.fetch_sub(1) == 0;
  }
  uint32_t Used() {
    SndPoolUsage u;
    SND::MemoryMgr::PoolUsage(GetPoolID(), &u);
    return u.uUsed;
  }
};

TEST_F(OutOfMemory, EveryAllocationFailureIsReported) {
  TempDir dir;
  sndcontent::PackageWriter w(16);
  w.addLanguage("english", 1);
  w.addLanguage("french", 2);
  w.addBank(sndcontent::hashName32("Init"), sndcontent::patternedBytes(3000));
  ASSERT_TRUE(w.write(dir / "p.snpk"));
  ASSERT_TRUE(sndcontent::writePatternedFile(dir / "loose.bnk", 2000));

  {
    // The device and observer arrays, once grown, stay for the manager's life.
    CSndFilePackageLowLevelIOBlocking io;
    ASSERT_EQ(io.Init(DeviceSettings()), SND_Success);
    io.AddBasePath((dir.path() + "/").c_str());
    uint32_t id = 0;
    ASSERT_EQ(io.LoadFilePackage("p.snpk", id), SND_Success);
    io.Term();
  }
  const uint32_t baseline = Used();
  int successes = 0;
  for (int n = 0; n < 60; ++n) {
    CSndFilePackageLowLevelIOBlocking io;
    Countdown left{{n}};
    SND::MemoryMgr::SetAllocFailHook(&FailNth, &left);
    SNDRESULT init = io.Init(DeviceSettings(4096, 64 * 1024));
    EXPECT_TRUE(init == SND_Success || init == SND_Fail) << n << " " << init;
    SNDRESULT base = io.AddBasePath((dir.path() + "/").c_str());
    EXPECT_TRUE(base == SND_Success || base == SND_InsufficientMemory) << n << " " << base;
    uint32_t id = 0;
    SNDRESULT load = io.LoadFilePackage("p.snpk", id);
    EXPECT_TRUE(load == SND_Success || load == SND_Fail) << n << " " << load;
    SndFileOpenFlags flags{};
    flags.cacheId = SND_NO_CACHE_ID;
    ISndStdStream* s = nullptr;
    SNDRESULT open = mgr->CreateStdStream("loose.bnk", &flags, SND_OPEN_READ, s, true);
    EXPECT_TRUE(open == SND_Success || open == SND_Fail) << n << " " << open;
    ISndAutoStream* a = nullptr;
    SNDRESULT openAuto = mgr->CreateAutoStream("loose.bnk", &flags, {10.0f, 0, 0, 1, 50}, nullptr, a, true);
    EXPECT_TRUE(openAuto == SND_Success || openAuto == SND_Fail) << n << " " << openAuto;
    SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
    if (s) {
      std::vector<uint8_t> buf(4096);
      uint32_t got = 0;
      EXPECT_EQ(s->Read(buf.data(), 4096, true, 50, 0, got), SND_Success);
      EXPECT_EQ(got, 2000u);
      s->Destroy();
    }
    if (a) {
      a->Start();
      void* b;
      uint32_t size;
      EXPECT_EQ(a->NextBuffer(b, size, true), SND_NoMoreData);
      a->ReleaseStreamBuffer();
      a->Destroy();
    }
    if (init == SND_Success && base == SND_Success && load == SND_Success && open == SND_Success &&
        openAuto == SND_Success)
      ++successes;
    io.Term();  // the device goes once every stream is deleted
    EXPECT_EQ(Used(), baseline) << n;
  }
  EXPECT_GT(successes, 0);
}

}  // namespace
