// The engine's memory manager: a fixed table of pools, each a two-level
// segregated-fit heap or a list of fixed-size blocks. Memory is obtained once
// per pool (through SND::AllocHook) and never grows afterwards. Heap pools of
// 4 MB and more keep a few free blocks of each small size per thread, so that
// threads sharing a pool rarely wait for one another; PoolUsage counts only
// what callers hold.
#pragma once

#include <new>

#include "sound/core/SndTypes.h"

struct SndMemoryMgrSettings {
  uint32_t uMaxNumPools;  // the game bridge passes 20
};

// Pool attribute bits.
enum : uint32_t {
  SND_POOL_ATTR_MALLOC = 1,       // the manager obtains (and later frees) the memory itself
  SND_POOL_ATTR_FIXED_BLOCKS = 8, // a free list of equal blocks instead of a heap
};

// Statistics written by PoolUsage: total bytes, then used bytes.
struct SndPoolUsage {
  uint32_t uTotal;
  uint32_t uUsed;
};

namespace SND {

// Game-supplied hooks through which pool memory is obtained; the defaults
// are the system's allocate and free. Only the memory manager calls them.
typedef void* (*AllocHookFn)(size_t size);
typedef void (*FreeHookFn)(void* mem);
void* AllocHook(size_t size);
void FreeHook(void* mem);
// Replaces the hooks (null restores the defaults). Only while no pool exists.
void SetAllocHooks(AllocHookFn alloc, FreeHookFn free);

namespace MemoryMgr {

SNDRESULT Init(const SndMemoryMgrSettings* settings);  // 1; 2 when already up, null settings, no table
bool IsReady();
void Term();

// Pool ID or -1. memory null needs attribute bit 0.
SndPoolId NewPool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes, uint32_t alignment);
SNDRESULT DeletePool(SndPoolId pool);  // 14 for an invalid pool

void* Allocate(SndPoolId pool, size_t size);
void* AllocateAligned(SndPoolId pool, size_t size, uint32_t alignment);
SNDRESULT Release(SndPoolId pool, void* mem);         // always 1
SNDRESULT ReleaseAligned(SndPoolId pool, void* mem);  // always 1

// Fixed-size-block pools (no lock: the pool's single owner serialises use).
void* TakeBlock(SndPoolId pool);
SNDRESULT ReturnBlock(SndPoolId pool, void* block);

uint32_t PoolBlockSize(SndPoolId pool);
uint32_t PoolAttributes(SndPoolId pool);
SNDRESULT IsValidPool(SndPoolId pool);  // 1, or 14
void PoolUsage(SndPoolId pool, SndPoolUsage* out);
SNDRESULT AnnotatePool(SndPoolId pool, const char* name);  // 1; names are not kept

// Test seam: when set, called before every Allocate/AllocateAligned/TakeBlock;
// returning true makes that allocation fail as if the pool were exhausted.
typedef bool (*AllocFailFn)(void* cookie);
void SetAllocFailHook(AllocFailFn fn, void* cookie);

}  // namespace MemoryMgr

// The engine's default pool (-1 while there is none): every engine
// allocation that names no other pool comes from it.
SndPoolId DefaultPoolId();

}  // namespace SND

// Typed helpers: construct in place in memory of a pool, and destroy and
// return to the pool it came from.
template <class T, class... A>
inline T* SndNew(SndPoolId pool, A&&... args) {
  void* p = SND::MemoryMgr::Allocate(pool, sizeof(T));
  return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}
template <class T>
inline void SndDelete(SndPoolId pool, T* obj) {
  if (obj) {
    obj->~T();
    SND::MemoryMgr::Release(pool, obj);
  }
}
