#include "sound/core/SndMemoryMgr.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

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
  uint32_t usedBytes;  // bytes out of the heap, thread caches included (under lock)
  uint32_t totalBytes;
  // Never reused across pools, so that a thread cache recognises a slot that
  // was deleted (and perhaps made again) since it last took blocks from it.
  uint64_t uid;        // atomic accesses
  uint32_t cacheBytes; // per-thread cache budget; 0: this pool is not cached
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
  __atomic_store_n(&s->uid, 0, __ATOMIC_RELEASE);
  s->cacheBytes = 0;
}

bool ShouldFail() { return g_mm.failHook && g_mm.failHook(g_mm.failCookie); }

uint64_t g_nextUid = 1;  // atomic accesses

// --- per-thread caches of small blocks -----------------------------------------
//
// Most engine allocations are small objects and records that live briefly,
// often allocated on one thread and released on another. Each thread keeps,
// per heap pool, a few free blocks of each small size class taken from the
// heap in batches, so that the common allocation and release take no lock and
// threads sharing one pool do not queue on it. The heap still owns every
// block: a cache holds at most its budget, gives its blocks back when a
// thread ends, when it overflows, and before its own thread reports the pool
// exhausted. Only heap pools of at least kMinCachedPool bytes with the
// natural alignment are cached, so that small pools stay exact to the byte.

constexpr size_t kClassStep = 16;
constexpr int kClasses = 64;  // requests of 1 to 1024 bytes
constexpr size_t kMaxCached = kClassStep * kClasses;
constexpr uint32_t kClassCap = 16;
constexpr uint32_t kRefill = 8;
constexpr int kCacheSlots = 4;
constexpr uint32_t kMinCachedPool = 1u << 20;
constexpr uint32_t kMaxCacheBudget = 128u << 10;

struct ClassList {
  uint32_t count;
  void* items[kClassCap];
};

struct PoolCache {
  uint64_t uid;           // the pool these blocks belong to (0: none); atomic accesses
  uint64_t cachedBytes;   // heap bytes held here; written by the owner only, atomic accesses
  SndPoolId pool;
  ClassList lists[kClasses];
};

struct ThreadCache {
  ThreadCache* next;
  ThreadCache* prev;
  PoolCache slots[kCacheSlots];
};

// Every thread's cache, for PoolUsage to subtract the blocks they hold.
std::mutex g_cachesLock;
ThreadCache* g_caches = nullptr;

inline uint32_t HeapBytes(void* mem) { return uint32_t(SndTlsf::BlockSize(mem) + SndTlsf::BlockOverhead()); }

inline void SetCached(PoolCache* c, uint64_t v) { __atomic_store_n(&c->cachedBytes, v, __ATOMIC_RELAXED); }

// Returns every block of a cache to its heap (when the pool is still the one
// the blocks came from) and empties it. Caller holds no pool lock.
void Evict(PoolCache* c) {
  uint64_t uid = __atomic_load_n(&c->uid, __ATOMIC_RELAXED);
  if (uid && g_mm.initialised && c->pool >= 0 && uint32_t(c->pool) < g_mm.maxPools) {
    SndMemPoolRecord* s = &g_mm.table[c->pool];
    CSndScopedLock hold(&s->lock);
    if (__atomic_load_n(&s->uid, __ATOMIC_RELAXED) == uid && s->heap) {
      for (ClassList& l : c->lists)
        for (uint32_t i = 0; i < l.count; ++i) {
          s->usedBytes -= HeapBytes(l.items[i]);
          SndTlsf::Free(s->heap, l.items[i]);
        }
    }
  }
  for (ClassList& l : c->lists) l.count = 0;
  SetCached(c, 0);
  __atomic_store_n(&c->uid, 0, __ATOMIC_RELAXED);
}

struct CacheOwner {
  ThreadCache* cache = nullptr;
  ~CacheOwner() {
    if (!cache) return;
    for (PoolCache& c : cache->slots) Evict(&c);
    {
      std::lock_guard<std::mutex> hold(g_cachesLock);
      if (cache->prev) cache->prev->next = cache->next;
      else g_caches = cache->next;
      if (cache->next) cache->next->prev = cache->prev;
    }
    free(cache);
  }
};
thread_local CacheOwner t_owner;

// This thread's cache of a pool (made on first use), or null when the pool
// is not cached or no cache can be made.
PoolCache* CacheOf(SndPoolId pool, SndMemPoolRecord* s) {
  if (!s->cacheBytes) return nullptr;
  ThreadCache* t = t_owner.cache;
  if (!t) {
    t = static_cast<ThreadCache*>(calloc(1, sizeof(ThreadCache)));
    if (!t) return nullptr;
    std::lock_guard<std::mutex> hold(g_cachesLock);
    t->next = g_caches;
    if (g_caches) g_caches->prev = t;
    g_caches = t;
    t_owner.cache = t;
  }
  PoolCache* c = &t->slots[uint32_t(pool) % kCacheSlots];
  uint64_t uid = __atomic_load_n(&s->uid, __ATOMIC_ACQUIRE);
  if (__atomic_load_n(&c->uid, __ATOMIC_RELAXED) != uid) {
    Evict(c);
    c->pool = pool;
    __atomic_store_n(&c->uid, uid, __ATOMIC_RELAXED);
  }
  return c;
}

// The size class serving a request, and the class a released block of
// payload n can serve (-1: too large to cache).
inline int ClassOfRequest(size_t n) { return int((n + kClassStep - 1) / kClassStep) - 1; }
inline int ClassOfBlock(size_t payload) {
  if (payload > kMaxCached + 2 * kClassStep) return -1;
  size_t k = payload / kClassStep;
  return int(k > size_t(kClasses) ? kClasses : k) - 1;
}

void* PopCached(PoolCache* c, ClassList* l) {
  void* p = l->items[--l->count];
  SetCached(c, c->cachedBytes - HeapBytes(p));
  return p;
}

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
    if (byteSize >= kMinCachedPool && alignment <= sizeof(void*)) {
      uint32_t budget = byteSize / 64;
      s->cacheBytes = budget < kMaxCacheBudget ? budget : kMaxCacheBudget;
    }
  }
  __atomic_store_n(&s->uid, __atomic_fetch_add(&g_nextUid, 1, __ATOMIC_RELAXED), __ATOMIC_RELEASE);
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

// The heap allocation under the pool lock; when the heap is exhausted, this
// thread's cached blocks of the pool go back first and the heap is asked again.
// A zero alignment is a plain allocation.
void* HeapAllocate(SndMemPoolRecord* s, PoolCache* c, size_t size, uint32_t alignment) {
  auto take = [&]() -> void* {
    void* p = alignment ? SndTlsf::Memalign(s->heap, alignment, size) : SndTlsf::Malloc(s->heap, size);
    if (p) s->usedBytes += HeapBytes(p);
    return p;
  };
  void* p;
  {
    CSndScopedLock hold(&s->lock);
    if (ShouldFail()) return nullptr;
    p = take();
  }
  if (!p && c && c->cachedBytes) {
    Evict(c);
    CSndScopedLock hold(&s->lock);
    p = take();
  }
  return p;
}

void* Allocate(SndPoolId pool, size_t size) {
  if (size == 0 || IsValidPool(pool) != SND_Success) return nullptr;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return nullptr;
  // With a failure hook set every allocation asks it, under the pool lock.
  PoolCache* c = size <= kMaxCached && !g_mm.failHook ? CacheOf(pool, s) : nullptr;
  // The heap's natural alignment is the pointer size.
  if (!c) return HeapAllocate(s, nullptr, size, s->alignment > sizeof(void*) ? s->alignment : 0);
  ClassList* l = &c->lists[ClassOfRequest(size)];
  if (l->count) return PopCached(c, l);
  // Refill the class in one hold of the lock.
  const size_t classSize = size_t(ClassOfRequest(size) + 1) * kClassStep;
  if (c->cachedBytes + kRefill * (classSize + SndTlsf::BlockOverhead()) <= s->cacheBytes) {
    CSndScopedLock hold(&s->lock);
    uint64_t added = 0;
    while (l->count < kRefill) {
      void* p = SndTlsf::Malloc(s->heap, classSize);
      if (!p) break;
      uint32_t bytes = HeapBytes(p);
      s->usedBytes += bytes;
      added += bytes;
      l->items[l->count++] = p;
    }
    SetCached(c, c->cachedBytes + added);
    if (l->count) return PopCached(c, l);
  }
  return HeapAllocate(s, c, classSize, 0);
}

void* AllocateAligned(SndPoolId pool, size_t size, uint32_t alignment) {
  if (size == 0 || IsValidPool(pool) != SND_Success) return nullptr;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return nullptr;
  PoolCache* c = g_mm.failHook ? nullptr : CacheOf(pool, s);
  // An alignment of 0 asks Memalign, which refuses it.
  if (!alignment) {
    CSndScopedLock hold(&s->lock);
    return ShouldFail() ? nullptr : SndTlsf::Memalign(s->heap, 0, size);
  }
  return HeapAllocate(s, c, size, alignment);
}

SNDRESULT Release(SndPoolId pool, void* mem) {
  if (!mem || IsValidPool(pool) != SND_Success) return SND_Success;
  SndMemPoolRecord* s = &g_mm.table[pool];
  if (!s->heap) return SND_Success;
  const size_t payload = SndTlsf::BlockSize(mem);
  const int cls = ClassOfBlock(payload);
  if (PoolCache* c = cls >= 0 ? CacheOf(pool, s) : nullptr) {
    ClassList* l = &c->lists[cls];
    const uint32_t bytes = uint32_t(payload + SndTlsf::BlockOverhead());
    if (l->count < kClassCap && c->cachedBytes + bytes <= s->cacheBytes) {
      l->items[l->count++] = mem;
      SetCached(c, c->cachedBytes + bytes);
      return SND_Success;
    }
    // Full: half the class goes back with this block, in one hold of the lock.
    CSndScopedLock hold(&s->lock);
    uint64_t removed = 0;
    while (l->count > kClassCap / 2) {
      void* p = l->items[--l->count];
      uint32_t b = HeapBytes(p);
      removed += b;
      s->usedBytes -= b;
      SndTlsf::Free(s->heap, p);
    }
    SetCached(c, c->cachedBytes - removed);
    s->usedBytes -= bytes;
    SndTlsf::Free(s->heap, mem);
    return SND_Success;
  }
  CSndScopedLock hold(&s->lock);
  s->usedBytes -= HeapBytes(mem);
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
  uint64_t used = s->usedBytes;
  // Blocks sitting in thread caches are free to the pool's users.
  if (s->cacheBytes) {
    uint64_t uid = __atomic_load_n(&s->uid, __ATOMIC_RELAXED);
    std::lock_guard<std::mutex> caches(g_cachesLock);
    for (ThreadCache* t = g_caches; t; t = t->next) {
      const PoolCache& c = t->slots[uint32_t(pool) % kCacheSlots];
      if (__atomic_load_n(&c.uid, __ATOMIC_RELAXED) == uid)
        used -= __atomic_load_n(&c.cachedBytes, __ATOMIC_RELAXED);
    }
  }
  out->uUsed = uint32_t(used);
}

SNDRESULT AnnotatePool(SndPoolId, const char*) { return SND_Success; }

void SetAllocFailHook(AllocFailFn fn, void* cookie) {
  g_mm.failCookie = cookie;
  g_mm.failHook = fn;
}

}  // namespace MemoryMgr
}  // namespace SND
