#include "sound/core/SndMemoryMgr.h"

#include <stdlib.h>
#include <string.h>

#include "sound/core/SndTlsf.h"
#include "sound/platform/SndPlatform.h"

namespace {

struct SndMemPoolRecord {
  uint32_t blockCount;  // the slot is in use while this is non-zero
  uint32_t blockSize;
  void* ownedMemory;
  char* memoryStart;
  char* freeTail;
  char* freeHead;
  uint32_t attributes;
  uint8_t owned;
  SndMutex lock;
  void* heap;
  uint32_t alignment;
  uint32_t usedBytes;
  uint32_t totalBytes;
};

struct MemoryMgrState {
  bool initialised;
  uint32_t maxPools;
  uint32_t poolsInUse;
  SndMemPoolRecord* table;
  SND::MemoryMgr::AllocFailFn failHook;
  void* failCookie;
};
MemoryMgrState g_mm = {};

void* DefaultAlloc(size_t size) { return malloc(size); }
void DefaultFree(void* p) { free(p); }
SND::AllocHookFn g_allocHook = DefaultAlloc;
SND::FreeHookFn g_freeHook = DefaultFree;

// Fixed-size blocks link through their first pointer-sized word; copied
// bytewise so that block sizes that are not a multiple of 8 stay well defined.
inline char* LinkOf(const char* block) {
  char* next;
  memcpy(&next, block, sizeof(next));
  return next;
}
inline void SetLink(char* block, char* next) { memcpy(block, &next, sizeof(next)); }

void ResetSlot(SndMemPoolRecord* s) {
  s->blockCount = 0;
  s->blockSize = 0;
  s->ownedMemory = nullptr;
  s->memoryStart = nullptr;
  s->freeTail = nullptr;
  s->freeHead = nullptr;
  s->attributes = SND_POOL_ATTR_MALLOC;
  s->owned = 0;
  s->heap = nullptr;
  s->alignment = 0;
  s->usedBytes = 0;
  s->totalBytes = 0;
}

bool ShouldFail() { return g_mm.failHook && g_mm.failHook(g_mm.failCookie); }

}  // namespace

namespace SND {

void* AllocHook(size_t size) { return g_allocHook(size); }
void FreeHook(void* mem) { g_freeHook(mem); }
void SetAllocHooks(AllocHookFn alloc, FreeHookFn fr) {
  g_allocHook = alloc ? alloc : DefaultAlloc;
  g_freeHook = fr ? fr : DefaultFree;
}

namespace MemoryMgr {

SNDRESULT Init(const SndMemoryMgrSettings* settings) {
  if (g_mm.initialised || !settings) return SND_Fail;
  uint32_t n = settings->uMaxNumPools;
  SndMemPoolRecord* table =
      n ? static_cast<SndMemPoolRecord*>(AllocHook(sizeof(SndMemPoolRecord) * n)) : nullptr;
  if (n && !table) return SND_Fail;
  for (uint32_t i = 0; i < n; ++i) {
    ResetSlot(&table[i]);
    SndMutexInitRecursive(&table[i].lock);
  }
  g_mm.table = table;
  g_mm.maxPools = n;
  g_mm.poolsInUse = 0;
  g_mm.initialised = true;
  return SND_Success;
}

bool IsReady() { return g_mm.initialised; }

void Term() {
  if (!g_mm.initialised) return;
  for (uint32_t i = 0; i < g_mm.maxPools; ++i) {
    if (g_mm.table[i].blockCount) DeletePool(SndPoolId(i));
    SndMutexDestroy(&g_mm.table[i].lock);
  }
  if (g_mm.table) FreeHook(g_mm.table);
  g_mm.table = nullptr;
  g_mm.maxPools = 0;
  g_mm.poolsInUse = 0;
  g_mm.initialised = false;
}

SndPoolId NewPool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes, uint32_t alignment) {
  if (!g_mm.initialised) return SND_INVALID_POOL_ID;
  if (!(attributes & SND_POOL_ATTR_MALLOC) && !memory) return SND_INVALID_POOL_ID;
  // A request smaller than one block would give a slot that is never in use.
  if (blockSize == 0 || size / blockSize == 0) return SND_INVALID_POOL_ID;
  // Fixed-size blocks carry their free-list link (a pointer) inside them.
  if ((attributes & SND_POOL_ATTR_FIXED_BLOCKS) && blockSize < sizeof(void*)) return SND_INVALID_POOL_ID;
  if (alignment & (alignment - 1)) return SND_INVALID_POOL_ID;
  if (g_mm.poolsInUse >= g_mm.maxPools) return SND_INVALID_POOL_ID;

  SndMemPoolRecord* s = nullptr;
  uint32_t idx = 0;
  for (; idx < g_mm.maxPools; ++idx) {
    SndMutexLock(&g_mm.table[idx].lock);
    if (g_mm.table[idx].blockCount == 0) {
      s = &g_mm.table[idx];
      break;
    }
    SndMutexUnlock(&g_mm.table[idx].lock);
  }
  if (!s) return SND_INVALID_POOL_ID;

  uint32_t blockCount = size / blockSize;
  uint32_t byteSize = blockCount * blockSize;
  if (memory) {
    s->memoryStart = static_cast<char*>(memory);
    s->ownedMemory = nullptr;
    s->owned = 0;
  } else {
    void* owned = AllocHook(size_t(byteSize) + alignment);
    if (!owned) {
      SndMutexUnlock(&s->lock);
      return SND_INVALID_POOL_ID;
    }
    char* start = static_cast<char*>(owned);
    if (alignment) {
      uintptr_t a = reinterpret_cast<uintptr_t>(start);
      uintptr_t r = (a + alignment - 1) & ~uintptr_t(alignment - 1);
      start += r - a;
    }
    s->ownedMemory = owned;
    s->memoryStart = start;
    s->owned = 1;
  }
  s->attributes = attributes;
  s->totalBytes = byteSize;
  if (attributes & SND_POOL_ATTR_FIXED_BLOCKS) {
    s->freeHead = s->memoryStart;
    for (uint32_t i = 0; i < blockCount; ++i) {
      char* b = s->memoryStart + size_t(i) * blockSize;
      SetLink(b, i + 1 < blockCount ? b + blockSize : nullptr);
    }
    s->freeTail = s->memoryStart + size_t(blockCount - 1) * blockSize;
  } else {
    s->heap = SndTlsf::Create(s->memoryStart, byteSize);
    if (!s->heap) {
      if (s->ownedMemory) FreeHook(s->ownedMemory);
      ResetSlot(s);
      SndMutexUnlock(&s->lock);
      return SND_INVALID_POOL_ID;
    }
    s->totalBytes = uint32_t(byteSize - SndTlsf::Overhead());
  }
  s->alignment = alignment;
  s->blockSize = blockSize;
  s->blockCount = blockCount;
  g_mm.poolsInUse++;
  SndMutexUnlock(&s->lock);
  return SndPoolId(idx);
}

SNDRESULT IsValidPool(SndPoolId pool) {
  if (!g_mm.initialised || pool < 0 || uint32_t(pool) >= g_mm.maxPools) return SND_InvalidID;
  return g_mm.table[pool].blockCount ? SND_Success : SND_InvalidID;
}

SNDRESULT DeletePool(SndPoolId pool) {
  SNDRESULT r = IsValidPool(pool);
  if (r != SND_Success) return r;
  SndMemPoolRecord* s = &g_mm.table[pool];
  SndMutexLock(&s->lock);
  if (s->ownedMemory) FreeHook(s->ownedMemory);
  ResetSlot(s);
  g_mm.poolsInUse--;
  SndMutexUnlock(&s->lock);
  return SND_Success;
}

void* Allocate(SndPoolId pool, size_t size) {
  if (size == 0 || IsValidPool(pool) != SND_Success) return nullptr;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return nullptr;
  CSndScopedLock hold(&s->lock);
  if (ShouldFail()) return nullptr;
  // The heap's natural alignment is the pointer size.
  void* p = s->alignment > sizeof(void*) ? SndTlsf::Memalign(s->heap, s->alignment, size)
                                         : SndTlsf::Malloc(s->heap, size);
  if (p) s->usedBytes += uint32_t(SndTlsf::BlockSize(p) + SndTlsf::BlockOverhead());
  return p;
}

void* AllocateAligned(SndPoolId pool, size_t size, uint32_t alignment) {
  if (size == 0 || IsValidPool(pool) != SND_Success) return nullptr;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return nullptr;
  CSndScopedLock hold(&s->lock);
  if (ShouldFail()) return nullptr;
  void* p = SndTlsf::Memalign(s->heap, alignment, size);
  if (p) s->usedBytes += uint32_t(SndTlsf::BlockSize(p) + SndTlsf::BlockOverhead());
  return p;
}

SNDRESULT Release(SndPoolId pool, void* mem) {
  if (!mem || IsValidPool(pool) != SND_Success) return SND_Success;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return SND_Success;
  CSndScopedLock hold(&s->lock);
  s->usedBytes -= uint32_t(SndTlsf::BlockSize(mem) + SndTlsf::BlockOverhead());
  SndTlsf::Free(s->heap, mem);
  return SND_Success;
}

SNDRESULT ReleaseAligned(SndPoolId pool, void* mem) { return Release(pool, mem); }

void* TakeBlock(SndPoolId pool) {
  if (IsValidPool(pool) != SND_Success) return nullptr;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->freeHead || ShouldFail()) return nullptr;
  char* b = s->freeHead;
  s->freeHead = LinkOf(b);
  if (!s->freeHead) s->freeTail = nullptr;
  s->usedBytes += s->blockSize;
  return b;
}

SNDRESULT ReturnBlock(SndPoolId pool, void* block) {
  if (!block || IsValidPool(pool) != SND_Success) return SND_Success;
  SndMemPoolRecord* s = &g_mm.table[pool];
  char* b = static_cast<char*>(block);
  s->usedBytes -= s->blockSize;
  SetLink(b, nullptr);
  if (s->freeTail) {
    SetLink(s->freeTail, b);
  } else {
    s->freeHead = b;
  }
  s->freeTail = b;
  return SND_Success;
}

uint32_t PoolBlockSize(SndPoolId pool) { return g_mm.table[pool].blockSize; }
uint32_t PoolAttributes(SndPoolId pool) { return g_mm.table[pool].attributes; }

void PoolUsage(SndPoolId pool, SndPoolUsage* out) {
  SndMemPoolRecord* s = &g_mm.table[pool];
  CSndScopedLock hold(&s->lock);
  out->uTotal = s->totalBytes;
  out->uUsed = s->usedBytes;
}

SNDRESULT AnnotatePool(SndPoolId, const char*) { return SND_Success; }

void SetAllocFailHook(AllocFailFn fn, void* cookie) {
  g_mm.failCookie = cookie;
  g_mm.failHook = fn;
}

}  // namespace MemoryMgr
}  // namespace SND
