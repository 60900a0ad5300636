#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndTlsf.h"

namespace {

struct HookLog {
  size_t lastSize = 0;
  int allocs = 0;
  int frees = 0;
  bool fail = false;
};
HookLog g_log;

void* LoggingAlloc(size_t n) {
  g_log.lastSize = n;
  if (g_log.fail) return nullptr;
  ++g_log.allocs;
  return malloc(n);
}
void LoggingFree(void* p) {
  ++g_log.frees;
  free(p);
}

class MemoryMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = HookLog();
    SND::SetAllocHooks(LoggingAlloc, LoggingFree);
    SndMemoryMgrSettings s{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
  }
  void TearDown() override {
    SND::MemoryMgr::Term();
    EXPECT_EQ(g_log.allocs, g_log.frees) << "pool memory leaked";
    SND::SetAllocHooks(nullptr, nullptr);
  }
};

TEST_F(MemoryMgrTest, InitRefusesTwiceAndNullSettings) {
  SndMemoryMgrSettings s{4};
  EXPECT_EQ(SND::MemoryMgr::Init(&s), SND_Fail);
  SND::MemoryMgr::Term();
  EXPECT_FALSE(SND::MemoryMgr::IsReady());
  EXPECT_EQ(SND::MemoryMgr::Init(nullptr), SND_Fail);
  g_log.fail = true;
  EXPECT_EQ(SND::MemoryMgr::Init(&s), SND_Fail) << "no table memory";
  g_log.fail = false;
  ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
}

TEST_F(MemoryMgrTest, PoolTableLimitsAndSlotReuse) {
  SndPoolId ids[20];
  for (int i = 0; i < 20; ++i) {
    ids[i] = SND::MemoryMgr::NewPool(nullptr, 16384, 64, SND_POOL_ATTR_MALLOC, 0);
    ASSERT_EQ(ids[i], i);
  }
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 16384, 64, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID);
  EXPECT_EQ(SND::MemoryMgr::DeletePool(7), SND_Success);
  EXPECT_EQ(SND::MemoryMgr::DeletePool(3), SND_Success);
  EXPECT_EQ(SND::MemoryMgr::DeletePool(3), SND_InvalidID);
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 16384, 64, SND_POOL_ATTR_MALLOC, 0), 3) << "lowest free slot";
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 16384, 64, SND_POOL_ATTR_MALLOC, 0), 7);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(-1), SND_InvalidID);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(20), SND_InvalidID);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(0), SND_Success);
  // Term deletes every pool still in use (checked by the hook counts).
}

TEST_F(MemoryMgrTest, CreationFailures) {
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 4096, 64, 0, 0), SND_INVALID_POOL_ID) << "no memory, bit 0 clear";
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 32, 64, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID)
      << "smaller than one block";
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 64, 4, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 0),
            SND_INVALID_POOL_ID)
      << "a block cannot hold its link";
  g_log.fail = true;
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 65536, 64, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID);
  g_log.fail = false;
  // A failed creation leaves the slot free.
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 65536, 64, SND_POOL_ATTR_MALLOC, 0), 0);
}

TEST_F(MemoryMgrTest, HeapSizeLimits) {
  const size_t minBytes = SndTlsf::MinPoolBytes();
  testing::internal::CaptureStdout();
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, uint32_t(minBytes - 8), 8, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tlsf_create: Pool size must be between"), std::string::npos);

  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, uint32_t(minBytes), 8, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uTotal, minBytes - SndTlsf::Overhead()) << "one smallest free block";
  EXPECT_EQ(u.uUsed, 0u);
  // The same size with 64-byte blocks is cut below the minimum.
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, uint32_t(minBytes), 64, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID);
}

// The largest size the refusal names makes a pool whose one free block
// has a size class, hands out a block and takes it back.
TEST_F(MemoryMgrTest, TheLargestHeapTheMessageNamesWorks) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(SND::MemoryMgr::NewPool(nullptr, 16, 8, SND_POOL_ATTR_MALLOC, 0), SND_INVALID_POOL_ID);
  const std::string out = testing::internal::GetCapturedStdout();
  unsigned low = 0, high = 0;
  ASSERT_EQ(sscanf(out.c_str(), "tlsf_create: Pool size must be between %u and %u bytes.", &low, &high), 2) << out;
  EXPECT_EQ(size_t(high), SndTlsf::MaxPoolBytes());

  const SndPoolId p = SND::MemoryMgr::NewPool(nullptr, high, 8, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uTotal, high - SndTlsf::Overhead());
  void* big = SND::MemoryMgr::Allocate(p, 1u << 29);
  ASSERT_NE(big, nullptr);
  void* small = SND::MemoryMgr::Allocate(p, 16);
  SND::MemoryMgr::Release(p, big);
  if (small) SND::MemoryMgr::Release(p, small);
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uUsed, 0u);
  EXPECT_EQ(SND::MemoryMgr::DeletePool(p), SND_Success);
}

TEST_F(MemoryMgrTest, AlignedManagerMemoryAsksForSlack) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 65536, 64, SND_POOL_ATTR_MALLOC, 16);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  EXPECT_EQ(g_log.lastSize, 65536u + 16u);
  for (size_t n : {1, 3, 17, 100, 1000}) {
    void* a = SND::MemoryMgr::Allocate(p, n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u) << n;
  }
  for (uint32_t align : {32u, 64u, 256u, 4096u}) {
    void* a = SND::MemoryMgr::AllocateAligned(p, 40, align);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % align, 0u) << align;
    SND::MemoryMgr::ReleaseAligned(p, a);
  }
}

TEST_F(MemoryMgrTest, AllocationAccountingAndExhaustion) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 65536, 64, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  EXPECT_EQ(SND::MemoryMgr::Allocate(p, 0), nullptr);
  EXPECT_EQ(SND::MemoryMgr::Release(p, nullptr), SND_Success);
  SndPoolUsage before, mid, after;
  SND::MemoryMgr::PoolUsage(p, &before);
  void* a = SND::MemoryMgr::Allocate(p, 100);
  ASSERT_NE(a, nullptr);
  SND::MemoryMgr::PoolUsage(p, &mid);
  EXPECT_GE(mid.uUsed, before.uUsed + 100);
  SND::MemoryMgr::Release(p, a);
  SND::MemoryMgr::PoolUsage(p, &after);
  EXPECT_EQ(after.uUsed, before.uUsed);

  // Fill the heap with blocks of mixed sizes, then free every other one and
  // refill: nothing overlaps and the pool never grows.
  void* blocks[4096];
  int n = 0;
  size_t sizes[] = {8, 24, 40, 200, 1000};
  while (n < 4096) {
    void* b = SND::MemoryMgr::Allocate(p, sizes[n % 5]);
    if (!b) break;
    memset(b, n & 0xFF, sizes[n % 5]);
    blocks[n++] = b;
  }
  ASSERT_GT(n, 50);
  ASSERT_LT(n, 4096) << "exhaustion must fail the allocation";
  SND::MemoryMgr::PoolUsage(p, &mid);
  EXPECT_LE(mid.uUsed, mid.uTotal);
  for (int i = 0; i < n; ++i) {
    const uint8_t* b = static_cast<uint8_t*>(blocks[i]);
    for (size_t k = 0; k < sizes[i % 5]; ++k) ASSERT_EQ(b[k], i & 0xFF) << "block " << i << " was overwritten";
  }
  for (int i = 0; i < n; i += 2) SND::MemoryMgr::Release(p, blocks[i]);
  for (int i = 1; i < n; i += 2) SND::MemoryMgr::Release(p, blocks[i]);
  SND::MemoryMgr::PoolUsage(p, &after);
  EXPECT_EQ(after.uUsed, 0u);
  // Everything merged back: one large block is available again.
  void* big = SND::MemoryMgr::Allocate(p, 50000);
  EXPECT_NE(big, nullptr);
}

TEST_F(MemoryMgrTest, FixedBlocksComeBackInOrder) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 1000, 64, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uTotal, 960u) << "15 blocks of 64";
  EXPECT_EQ(SND::MemoryMgr::PoolBlockSize(p), 64u);
  EXPECT_EQ(SND::MemoryMgr::PoolAttributes(p), uint32_t(SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS));
  void* b[15];
  for (int i = 0; i < 15; ++i) {
    b[i] = SND::MemoryMgr::TakeBlock(p);
    ASSERT_NE(b[i], nullptr);
    if (i) {
      EXPECT_EQ(static_cast<char*>(b[i]) - static_cast<char*>(b[i - 1]), 64) << "address order";
    }
  }
  EXPECT_EQ(SND::MemoryMgr::TakeBlock(p), nullptr);
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uUsed, 960u);
  SND::MemoryMgr::ReturnBlock(p, b[9]);
  SND::MemoryMgr::ReturnBlock(p, b[2]);
  EXPECT_EQ(SND::MemoryMgr::TakeBlock(p), b[9]);
  EXPECT_EQ(SND::MemoryMgr::TakeBlock(p), b[2]);
  EXPECT_EQ(SND::MemoryMgr::TakeBlock(p), nullptr);
}

TEST_F(MemoryMgrTest, CallerMemoryIsNotFreed) {
  alignas(16) static uint8_t mem[32768];
  int allocsBefore = g_log.allocs;
  SndPoolId p = SND::MemoryMgr::NewPool(mem, sizeof mem, 64, 0, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  EXPECT_EQ(g_log.allocs, allocsBefore);
  void* a = SND::MemoryMgr::Allocate(p, 64);
  EXPECT_TRUE(a >= mem && a < mem + sizeof mem);
  EXPECT_EQ(SND::MemoryMgr::DeletePool(p), SND_Success);
}

// Large heap pools keep small blocks in per-thread caches: blocks released
// on another thread than the one that allocated them, usage that counts only
// what callers hold, and a heap that still gives its whole memory.
TEST_F(MemoryMgrTest, CachedPoolSharedByThreads) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 8 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  constexpr int kThreads = 4, kBlocks = 1500;
  std::vector<void*> made[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        size_t n = 1 + size_t(i * 37 + t) % 2000;
        auto* b = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(p, n));
        ASSERT_NE(b, nullptr);
        memset(b, t * 16 + (i & 15), n);
        made[t].push_back(b);
        if (i % 3 == 0) {  // churn: some blocks go back at once and come out again
          SND::MemoryMgr::Release(p, made[t].back());
          made[t].pop_back();
        }
      }
    });
  for (auto& th : threads) th.join();
  threads.clear();
  // Every block is intact (no two handed out twice), then each thread
  // releases the blocks of the next one.
  for (int t = 0; t < kThreads; ++t)
    for (size_t k = 0; k < made[t].size(); ++k) {
      auto* b = static_cast<uint8_t*>(made[t][k]);
      ASSERT_EQ(b[0] >> 4, t) << "block " << k << " of thread " << t << " was overwritten";
    }
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_GT(u.uUsed, 0u);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (void* b : made[(t + 1) % kThreads]) SND::MemoryMgr::Release(p, b);
    });
  for (auto& th : threads) th.join();
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uUsed, 0u) << "blocks held by caches are not in use";
  // The heap is whole again: the caches of the threads that ended went back.
  void* big = SND::MemoryMgr::Allocate(p, u.uTotal - (300 << 10));
  EXPECT_NE(big, nullptr);
  SND::MemoryMgr::Release(p, big);
}

// A small request from a cached pool takes its size rounded up to 16 bytes
// and no more: a pool fits the number of objects its size promises.
TEST_F(MemoryMgrTest, CachedSmallBlocksTakeTheirRoundedSize) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 8 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  // (From 32 bytes up: the heap's own smallest block is larger than 16.)
  for (size_t n : {size_t(17), size_t(48), size_t(100), size_t(1024)}) {
    SndPoolUsage before, after;
    SND::MemoryMgr::PoolUsage(p, &before);
    void* b[32];
    for (void*& x : b) ASSERT_NE(x = SND::MemoryMgr::Allocate(p, n), nullptr);
    SND::MemoryMgr::PoolUsage(p, &after);
    const size_t rounded = (n + 15) / 16 * 16;
    EXPECT_EQ(after.uUsed - before.uUsed, 32 * (rounded + SndTlsf::BlockOverhead())) << n << " bytes";
    for (void* x : b) SND::MemoryMgr::Release(p, x);
  }
}

// A cache never hands out blocks of a pool that was deleted, even when a new
// pool takes the same slot.
TEST_F(MemoryMgrTest, CachesForgetDeletedPools) {
  SndPoolId p = SND::MemoryMgr::NewPool(nullptr, 4 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(p, SND_INVALID_POOL_ID);
  for (int i = 0; i < 100; ++i) SND::MemoryMgr::Release(p, SND::MemoryMgr::Allocate(p, 48));
  ASSERT_EQ(SND::MemoryMgr::DeletePool(p), SND_Success);
  static uint8_t mem[4 << 20];
  ASSERT_EQ(SND::MemoryMgr::NewPool(mem, sizeof mem, 64, 0, 0), p);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(p, &u);
  EXPECT_EQ(u.uUsed, 0u);
  for (int i = 0; i < 100; ++i) {
    void* b = SND::MemoryMgr::Allocate(p, 48);
    ASSERT_TRUE(b >= mem && b < mem + sizeof mem) << "a block of the deleted pool came back";
  }
}

}  // namespace
