/*
 * Runs the I/O of one device: a thread picks a stream, gives it a view on a memory block, calls
 * the low-level hook and passes the result to the stream's Update. The device lock guards the two
 * stream lists, each stream's lock its own fields, and the thread mutex the waiting counts,
 * blocks, views and transfer records. The device lock is taken before a stream lock, and hook
 * transfers run with none of these held. Blocks are counted by the views on them, so streams can
 * share cached data. Init must succeed before streams are created, and Destroy ends the thread
 * before it frees anything.
 */
#include "sound/stream/SndIODevice.h"

#include <string.h>
#include <time.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStreamMgrInstance.h"

namespace SND {
namespace StreamMgr {

namespace {

void SleepMs(uint32_t ms) {
  // nanosleep wants the nanoseconds below one second, hence the split: 1100 ms becomes 1 s and
  // 100,000,000 ns.
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// A stream's own fields are read under its lock.
bool IsDeletable(CSndStmBase* s) {
  CSndScopedLock sl(&s->m_lock);
  return s->IsToBeDestroyed() && s->CanBeDestroyed();
}
bool IsMarked(CSndStmBase* s) {
  CSndScopedLock sl(&s->m_lock);
  return s->IsToBeDestroyed();
}
int8_t PriorityOf(CSndStmBase* s) {
  CSndScopedLock sl(&s->m_lock);
  return s->Priority();
}


}  // namespace

// ---------------------------------------------------------------------------
// I/O memory.

CSndIOMemory::CSndIOMemory()
    : m_pool(SND_INVALID_POOL_ID), m_base(nullptr), m_blocks(nullptr), m_freeHead(nullptr), m_freeTail(nullptr),
      m_index(nullptr), m_numFree(0), m_numBlocks(0), m_granularity(0), m_viewsAllowed(0), m_caching(false) {}

SNDRESULT CSndIOMemory::Init(const SndIODeviceSettings& s, SndPoolId streamPool) {
  m_granularity = s.granularity;
  // Memory is cut to whole blocks: 100,000 bytes at a granularity of 32,768 make 3 blocks, 98,304
  // bytes. The granularity must not be 0, which the device's Init checks first. With no whole
  // block no pool is made and Take finds nothing.
  uint64_t blocks = s.ioMemorySize / s.granularity;
  uint64_t bytes = blocks * s.granularity;
  if (bytes > 0xFFFFFFFFu) return SND_InvalidParameter;
  if (bytes > 0) {
    m_pool = SND::MemoryMgr::NewPool(s.ioMemory, uint32_t(bytes), uint32_t(bytes),
                                     s.ioMemoryPoolAttributes | SND_POOL_ATTR_FIXED_BLOCKS, s.ioMemoryAlignment);
    if (m_pool == SND_INVALID_POOL_ID) return SND_Fail;
    SND::MemoryMgr::AnnotatePool(m_pool, "Stream I/O");
    m_base = static_cast<uint8_t*>(SND::MemoryMgr::TakeBlock(m_pool));
    if (!m_base) return SND_Fail;
    m_blocks = static_cast<CSndIOBlock*>(SND::MemoryMgr::Allocate(streamPool, sizeof(CSndIOBlock) * blocks));
    m_index = static_cast<CSndIOBlock**>(SND::MemoryMgr::Allocate(streamPool, sizeof(CSndIOBlock*) * blocks));
    if (!m_blocks || !m_index) return SND_Fail;
    for (uint32_t i = 0; i < blocks; ++i) {
      CSndIOBlock& b = m_blocks[i];
      b.filePosition = 0;
      b.data = m_base + uint64_t(i) * s.granularity;
      b.nextFree = (i + 1 < blocks) ? &m_blocks[i + 1] : nullptr;
      b.validBytes = 0;
      b.cacheId = SND_NO_CACHE_ID;
      b.refCount = 0;
      b.pendingTransfer = false;
      b.isFree = true;
      b.transfer = nullptr;
      // The index holds every block at all times, free or not, cached or not. All keys are equal
      // here, so any order is sorted.
      m_index[i] = &b;
    }
    m_freeHead = &m_blocks[0];
    m_freeTail = &m_blocks[blocks - 1];
  }
  m_numBlocks = uint32_t(blocks);
  m_numFree = m_numBlocks;
  m_caching = s.maxCacheRatio > 1.0f;
  float ratio = m_caching ? s.maxCacheRatio : 1.0f;
  // A ratio above 1 allows more views than blocks, since several views may share a cached block.
  // Rounded to nearest: 10 blocks at ratio 1.25 give 12.5 + 0.5, so 13 views.
  uint64_t views = uint64_t(ratio * float(m_numBlocks) + 0.5f);
  m_viewsAllowed = uint32_t(views < m_numBlocks ? m_numBlocks : (views > 0xFFFF ? 0xFFFF : views));
  return SND_Success;
}

void CSndIOMemory::Term(SndPoolId streamPool) {
  SND::MemoryMgr::Release(streamPool, m_index);
  SND::MemoryMgr::Release(streamPool, m_blocks);
  m_index = nullptr;
  m_blocks = nullptr;
  if (m_pool != SND_INVALID_POOL_ID) {
    // The block must go back before its pool is deleted. The base can be null with a valid pool
    // when Init failed between the two.
    if (m_base) SND::MemoryMgr::ReturnBlock(m_pool, m_base);
    SND::MemoryMgr::DeletePool(m_pool);
  }
  m_pool = SND_INVALID_POOL_ID;
  m_base = nullptr;
  m_freeHead = m_freeTail = nullptr;
  m_numFree = m_numBlocks = 0;
}

// Takes the head of the free list, or answers null when it is empty. Like the other block methods
// it has no lock of its own; the device calls it under the thread mutex.
CSndIOBlock* CSndIOMemory::Take() {
  CSndIOBlock* b = m_freeHead;
  if (!b) return nullptr;
  m_freeHead = b->nextFree;
  if (!m_freeHead) m_freeTail = nullptr;
  b->nextFree = nullptr;
  b->isFree = false;
  --m_numFree;
  // Its old data is about to be overwritten.
  if (b->cacheId != SND_NO_CACHE_ID) SetCacheKey(b, SND_NO_CACHE_ID, 0);
  return b;
}

void CSndIOMemory::Give(CSndIOBlock* b) {
  b->isFree = true;
  b->nextFree = nullptr;
  if (!m_freeHead) {
    // A block without cached data goes to the head, where Take picks it next; one with cached data
    // goes to the tail, so the longest unused data is lost first.
    m_freeHead = m_freeTail = b;
  } else if (b->cacheId == SND_NO_CACHE_ID) {
    b->nextFree = m_freeHead;
    m_freeHead = b;
  } else {
    // Cached data is overwritten last.
    m_freeTail->nextFree = b;
    m_freeTail = b;
  }
  ++m_numFree;
}

void CSndIOMemory::Claim(CSndIOBlock* b) {
  // A cache hit may lie in the free list, where Take could hand it out again. It is unlinked by a
  // walk, as the list has no back links; a block already in use is left alone.
  if (!b->isFree) return;
  CSndIOBlock* prev = nullptr;
  for (CSndIOBlock* f = m_freeHead; f; prev = f, f = f->nextFree) {
    if (f != b) continue;
    if (prev) prev->nextFree = b->nextFree;
    else m_freeHead = b->nextFree;
    if (m_freeTail == b) m_freeTail = prev;
    break;
  }
  b->nextFree = nullptr;
  b->isFree = false;
  --m_numFree;
}

namespace {
inline bool IndexBefore(const CSndIOBlock* a, uint32_t cacheId, uint64_t position) {
  return a->cacheId < cacheId || (a->cacheId == cacheId && a->filePosition < position);
}
}  // namespace

// Closes the gap by moving later entries down, which leaves the last slot stale. Index must follow
// at once to fill it.
void CSndIOMemory::Unindex(CSndIOBlock* b) {
  for (uint32_t i = 0; i < m_numBlocks; ++i) {
    if (m_index[i] != b) continue;
    memmove(&m_index[i], &m_index[i + 1], (m_numBlocks - i - 1) * sizeof(CSndIOBlock*));
    return;
  }
}

void CSndIOMemory::Index(CSndIOBlock* b) {
  // Insert into the first n - 1 slots (b was removed), keeping the order.
  uint32_t lo = 0, hi = m_numBlocks - 1;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (IndexBefore(m_index[mid], b->cacheId, b->filePosition)) lo = mid + 1;
    else hi = mid;
  }
  memmove(&m_index[lo + 1], &m_index[lo], (m_numBlocks - 1 - lo) * sizeof(CSndIOBlock*));
  m_index[lo] = b;
}

void CSndIOMemory::SetCacheKey(CSndIOBlock* b, uint32_t cacheId, uint64_t position) {
  if (!m_index) return;
  // The key may change only while the block is out of the index; changing it in place would break
  // the sorted order that the binary searches need.
  Unindex(b);
  b->cacheId = cacheId;
  b->filePosition = position;
  if (cacheId == SND_NO_CACHE_ID) b->validBytes = 0;
  Index(b);
}

CSndIOBlock* CSndIOMemory::FindCached(uint32_t cacheId, uint64_t position, uint32_t wanted, uint32_t streamBlockSize,
                                      uint64_t fileSize, uint32_t& offset, uint32_t& usable) {
  if (!m_caching || cacheId == SND_NO_CACHE_ID || !m_index) return nullptr;
  // The last block of that cache ID that starts at or before the position.
  uint32_t lo = 0, hi = m_numBlocks;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    // Searching for position + 1 also steps past a block that starts exactly at the position, so
    // the wanted block is the one just before `lo`.
    if (IndexBefore(m_index[mid], cacheId, position + 1)) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return nullptr;
  CSndIOBlock* b = m_index[lo - 1];
  if (b->cacheId != cacheId || b->validBytes == 0) return nullptr;
  uint64_t end = b->filePosition + b->validBytes;
  if (position >= end) return nullptr;
  uint64_t left = end - position;
  bool toFileEnd = end >= fileSize;
  // Partial data serves only at the end of the file. Say a file has 100,000 bytes and a block
  // holds the 34,464 from 65,536 on: a request for 65,536 bytes there gets 34,464. That is no
  // multiple of a 2,048-byte stream block, but passes because it ends the file.
  if (left < wanted && !toFileEnd) return nullptr;
  uint64_t size = left < wanted ? left : wanted;
  uint32_t bs = streamBlockSize ? streamBlockSize : 1;
  if ((position - b->filePosition) % bs != 0) return nullptr;
  if (size % bs != 0 && !(toFileEnd && position + size >= fileSize)) return nullptr;
  offset = uint32_t(position - b->filePosition);
  usable = uint32_t(size);
  return b;
}

// ---------------------------------------------------------------------------
// Device.

CSndIODevice::CSndIODevice(ISndLowLevelIOHook* hook, bool deferred)
    : m_hook(hook), m_deferred(deferred), m_initDone(false), m_thread{}, m_numStdWaiting(0), m_numAutoWaiting(0),
      m_waitingForMemory(false), m_transfersInFlight(0), m_running(false), m_maxConcurrentIO(1), m_deviceTime(0),
      m_stdStreams(nullptr), m_autoStreams(nullptr), m_granularity(0), m_targetBufferingMs(0),
      m_deviceId(SND_INVALID_DEVICE_ID), m_freeViews(nullptr), m_viewRecords(nullptr), m_numViewRecords(0),
      m_freeTransfers(nullptr), m_transferRecords(nullptr), m_budget(0xFFFFFFFFu), m_bufferedSum(0) {
  SndMutexInit(&m_threadMutex);
  SndConditionInit(&m_threadCond);
  SndMutexInit(&m_clientMutex);
  SndConditionInit(&m_clientCond);
  // Recursive because ChooseAutoStream, which PerformIO calls with this lock held, calls
  // RestartStartedStreams, which takes it again.
  SndMutexInitRecursive(&m_deviceLock);
}

CSndIODevice::~CSndIODevice() {
  SndMutexDestroy(&m_deviceLock);
  SndConditionDestroy(&m_clientCond);
  SndMutexDestroy(&m_clientMutex);
  SndConditionDestroy(&m_threadCond);
  SndMutexDestroy(&m_threadMutex);
}

SNDRESULT CSndIODevice::Init(const SndIODeviceSettings& s, uint32_t deviceId) {
  if (s.granularity == 0) return SND_InvalidParameter;
  if (s.ioMemorySize != 0 && s.targetAutoStmBufferLength < 0) return SND_InvalidParameter;
  // The subtraction turns 0 into 0xFFFFFFFF, so one test rejects 0 as well as anything above 1024.
  if (m_deferred && uint32_t(s.maxConcurrentIO - 1) >= 1024) return SND_InvalidParameter;
  m_granularity = s.granularity;
  m_targetBufferingMs = s.targetAutoStmBufferLength;
  // A blocking device runs one transfer at a time on its own thread.
  m_maxConcurrentIO = m_deferred ? s.maxConcurrentIO : 1;
  m_deviceId = deviceId;
  m_budget = s.maxBufferedBytes;
  SndPoolId pool = GetPoolID();
  SNDRESULT r = m_memory.Init(s, pool);
  if (r != SND_Success) return r;

  // TakeView and TakeStreamView draw from this one list, so there is an extra record for each
  // transfer that can run at once.
  m_numViewRecords = m_memory.ViewsAllowed() + m_maxConcurrentIO;
  m_viewRecords = static_cast<CSndStmMemView*>(SND::MemoryMgr::Allocate(pool, sizeof(CSndStmMemView) * m_numViewRecords));
  if (!m_viewRecords) return SND_Fail;
  for (uint32_t i = 0; i < m_numViewRecords; ++i) {
    memset(&m_viewRecords[i], 0, sizeof(CSndStmMemView));
    m_viewRecords[i].next = m_freeViews;
    m_freeViews = &m_viewRecords[i];
  }
  if (m_deferred) {
    m_transferRecords = static_cast<CSndDeferredTransfer*>(
        SND::MemoryMgr::Allocate(pool, sizeof(CSndDeferredTransfer) * m_maxConcurrentIO));
    if (!m_transferRecords) return SND_Fail;
    for (uint32_t i = 0; i < m_maxConcurrentIO; ++i) {
      memset(&m_transferRecords[i], 0, sizeof(CSndDeferredTransfer));
      m_transferRecords[i].next = m_freeTransfers;
      m_freeTransfers = &m_transferRecords[i];
    }
  }
  SndThreadProperties props{s.threadPriority, s.threadStackSize, s.threadPolicy};
  // Set before the thread starts: ThreadLoop reads the flag at once and would go straight to its
  // shutdown path if it were still false.
  m_running = true;
  SetDeviceTime(SndEngineClockTicks());
  if (!SndThreadStart(&m_thread, &CSndIODevice::ThreadRoutine, this, &props)) {
    m_running = false;
    return SND_Fail;
  }
  m_initDone = true;
  return SND_Success;
}

void CSndIODevice::Destroy() {
  if (m_thread.running) {
    // Clearing the flag under the mutex means the thread cannot miss the signal between its test
    // and its wait. The join returns once the thread has destroyed the streams and no transfer is
    // left, so the records below are unused by then.
    SndMutexLock(&m_threadMutex);
    m_running = false;
    SndConditionSignal(&m_threadCond);
    SndMutexUnlock(&m_threadMutex);
    SndThreadJoin(&m_thread);
  }
  SndPoolId pool = GetPoolID();
  SND::MemoryMgr::Release(pool, m_transferRecords);
  SND::MemoryMgr::Release(pool, m_viewRecords);
  m_memory.Term(pool);
  // The object lives in pool memory, so it is destroyed by hand and then released. Nothing may
  // touch the device after this.
  this->~CSndIODevice();
  SND::MemoryMgr::Release(pool, this);
}

void* CSndIODevice::ThreadRoutine(void* arg) {
  static_cast<CSndIODevice*>(arg)->ThreadLoop();
  return nullptr;
}

// Call with the thread mutex held. Automatic streams do not count while memory is short, or the
// thread would spin without a block to fill; GiveView and ClearWaitingForMemory end that state.
bool CSndIODevice::HasWork() {
  return m_transfersInFlight < m_maxConcurrentIO &&
         (m_numStdWaiting > 0 || (m_numAutoWaiting > 0 && !m_waitingForMemory));
}

void CSndIODevice::ThreadLoop() {
  SndMutexLock(&m_threadMutex);
  SetDeviceTime(SndEngineClockTicks());
  for (;;) {
    if (m_running) {
      if (HasWork()) {
        // PerformIO takes this mutex itself, and clients need it to signal new work, so it is
        // dropped for the call. HasWork is tested again after every wait, so a wake-up without
        // work just waits again.
        SndMutexUnlock(&m_threadMutex);
        PerformIO();
        SndMutexLock(&m_threadMutex);
      } else {
        SndConditionWait(&m_threadCond, &m_threadMutex);
      }
      continue;
    }
    SndMutexUnlock(&m_threadMutex);
    // A transfer counts until its completion has updated its stream and
    // woken the clients: the device outlives every completion running.
    if (ClearStreams() && !TransfersInFlight()) return;
    // Streams still have transfers in progress: let them end.
    SleepMs(100);
    PerformIO();
    SndMutexLock(&m_threadMutex);
  }
}

// One pass destroys the streams that are ready and kills the rest. A stream killed here stays
// linked until a later pass finds it deletable, so the caller repeats until both lists are empty.
bool CSndIODevice::ClearStreams() {
  CSndScopedLock lock(&m_deviceLock);
  CSndStmBase** lists[2] = {&m_stdStreams, &m_autoStreams};
  for (CSndStmBase** head : lists) {
    CSndStmBase** link = head;
    while (CSndStmBase* s = *link) {
      if (IsDeletable(s)) {
        *link = s->m_next;
        DestroyStream(s);
        continue;
      }
      if (!IsMarked(s)) s->Kill();
      link = &s->m_next;
    }
  }
  return !m_stdStreams && !m_autoStreams;
}


void CSndIODevice::DestroyStream(CSndStmBase* stream) {
  // The stream must be unlinked already, with the device lock held. It leaves the waiting count
  // first; a count left behind would keep HasWork true for a stream that no longer exists.
  SetCounted(stream, false);
  if (stream->IsFileOpen()) m_hook->Close(*stream->Descriptor());
  SndPoolId pool = GetPoolID();
  stream->~CSndStmBase();
  SND::MemoryMgr::Release(pool, stream);
}

void CSndIODevice::SetCounted(CSndStmBase* stream, bool counted) {
  SndMutexLock(&m_threadMutex);
  uint8_t& flags = stream->FlagsRef();
  bool was = (flags & SND_STM_COUNTED) != 0;
  // The flag makes repeated calls harmless to the count: a stream is added once and removed once.
  if (was != counted) {
    flags = counted ? uint8_t(flags | SND_STM_COUNTED) : uint8_t(flags & ~SND_STM_COUNTED);
    uint32_t& n = stream->IsAuto() ? m_numAutoWaiting : m_numStdWaiting;
    if (counted) {
      // Only the step from 0 to 1 signals. If the thread sleeps with a higher count, it waits for
      // memory or a free transfer slot, and the calls that provide those signal it themselves.
      if (n++ == 0 && (!stream->IsAuto() || !m_waitingForMemory)) SndConditionSignal(&m_threadCond);
    } else {
      --n;
    }
  }
  SndMutexUnlock(&m_threadMutex);
}

void CSndIODevice::ClearWaitingForMemory() {
  SndMutexLock(&m_threadMutex);
  m_waitingForMemory = false;
  if (m_numAutoWaiting) SndConditionSignal(&m_threadCond);
  SndMutexUnlock(&m_threadMutex);
}

bool CSndIODevice::IsWaitingForMemory() {
  SndMutexLock(&m_threadMutex);
  bool w = m_waitingForMemory;
  SndMutexUnlock(&m_threadMutex);
  return w;
}

CSndStmMemView* CSndIODevice::TakeView() {
  CSndScopedLock hold(&m_threadMutex);
  CSndStmMemView* v = m_freeViews;
  // Unlike TakeStreamView, running out here does not mark the device as waiting for memory. The
  // view comes without a block.
  if (!v) return nullptr;
  m_freeViews = v->next;
  memset(v, 0, sizeof(*v));
  v->status = SND_VIEW_PENDING;
  return v;
}

CSndStmMemView* CSndIODevice::TakeStreamView(CSndStmBase* stream, uint32_t cacheId, uint64_t position,
                                             uint32_t wanted, uint32_t streamBlockSize, uint64_t fileSize,
                                             bool cacheOnly) {
  // The lock spans lookup and reference count, so a block found in the cache cannot be handed out
  // for other data in between.
  CSndScopedLock hold(&m_threadMutex);
  CSndStmMemView* v = m_freeViews;
  if (!v) {
    // A cache-only call is just an attempt, so its failure must not hold back the other automatic
    // streams.
    if (!cacheOnly) m_waitingForMemory = true;
    return nullptr;
  }
  uint32_t offset = 0, usable = wanted;
  CSndIOBlock* block = m_memory.FindCached(cacheId, position, wanted, streamBlockSize, fileSize, offset, usable);
  // Data still on its way is shared only by observing its deferred transfer;
  // a blocking device is filling it on its own thread right now.
  if (block && block->pendingTransfer && (cacheOnly || !block->transfer)) block = nullptr;
  if (block) {
    m_memory.Claim(block);
    ++block->refCount;
  } else {
    if (cacheOnly) return nullptr;
    block = m_memory.Take();
    if (!block) {
      m_waitingForMemory = true;
      return nullptr;
    }
    block->refCount = 1;
    // The key is set before the data arrives, with the block marked as pending, so a second stream
    // can find it and join the transfer. The size is stored after Take, which clears it when it
    // drops an old key.
    block->pendingTransfer = true;
    block->validBytes = wanted;
    if (m_memory.CachingEnabled() && cacheId != SND_NO_CACHE_ID) m_memory.SetCacheKey(block, cacheId, position);
    else block->filePosition = position;
    offset = 0;
    usable = wanted;
  }
  // The list link has to be read before the memset wipes it.
  m_freeViews = v->next;
  memset(v, 0, sizeof(*v));
  v->block = block;
  v->offset = offset;
  v->size = usable;
  v->status = SND_VIEW_PENDING;
  v->stream = stream;
  if (block->pendingTransfer && block->transfer) {
    // Joins the transfer already filling the block.
    CSndDeferredTransfer* t = block->transfer;
    v->transfer = t;
    v->joined = true;
    v->nextObserver = t->view->nextObserver;
    t->view->nextObserver = v;
    // A joined view counts as a transfer of its own, because OnDeferredCompletion calls
    // TransferEnded once for each observer.
    ++m_transfersInFlight;
  } else {
    v->cached = !block->pendingTransfer;
  }
  return v;
}

bool CSndIODevice::ServeFromCache(CSndAutoStm* stream) {
  if (!m_memory.CachingEnabled()) return false;
  return stream->TakeFromCache();
}

void CSndIODevice::GiveView(CSndStmMemView* view) {
  SndMutexLock(&m_threadMutex);
  if (CSndIOBlock* b = view->block) {
    // Only the last view frees the block; that also ends the wait for memory and wakes the thread
    // if automatic streams are waiting. A view without a block just returns to the list.
    if (--b->refCount == 0) {
      b->pendingTransfer = false;
      m_memory.Give(b);
      m_waitingForMemory = false;
      if (m_numAutoWaiting) SndConditionSignal(&m_threadCond);
    }
  }
  view->block = nullptr;
  view->next = m_freeViews;
  m_freeViews = view;
  SndMutexUnlock(&m_threadMutex);
}

bool CSndIODevice::TransfersInFlight() {
  SndMutexLock(&m_threadMutex);
  const bool any = m_transfersInFlight != 0;
  SndMutexUnlock(&m_threadMutex);
  return any;
}

void CSndIODevice::TransferEnded() {
  SndMutexLock(&m_threadMutex);
  --m_transfersInFlight;
  // A free slot can make HasWork true again. Call this after the stream's Update, since shutdown
  // takes a count of 0 to mean that no completion is running.
  SndConditionSignal(&m_threadCond);
  SndMutexUnlock(&m_threadMutex);
}

void CSndIODevice::WakeClients() {
  SndMutexLock(&m_clientMutex);
  SndConditionBroadcast(&m_clientCond);
  // The observer runs under the client mutex, so it must not call SetWakeObserver. In return, the
  // old observer is no longer running once SetWakeObserver is back.
  if (m_wakeObserver) m_wakeObserver(m_wakeCookie);
  SndMutexUnlock(&m_clientMutex);
}

void CSndIODevice::SetWakeObserver(void (*observer)(void*), void* cookie) {
  SndMutexLock(&m_clientMutex);
  m_wakeObserver = observer;
  m_wakeCookie = cookie;
  SndMutexUnlock(&m_clientMutex);
}

uint32_t CSndIODevice::BudgetRemaining() {
  CSndScopedLock lock(&m_deviceLock);
  uint64_t sum = 0;
  for (CSndStmBase* s = m_autoStreams; s; s = s->m_next) {
    CSndScopedLock sl(&s->m_lock);
    sum += static_cast<CSndAutoStm*>(s)->VirtualBuffering();
  }
  // Buffering beyond the budget gives 0 rather than wrapping: a budget of 1,000,000 with streams
  // at 400,000 and 700,000 leaves 0.
  return sum >= m_budget ? 0 : uint32_t(m_budget - sum);
}

// ---------------------------------------------------------------------------
// Scheduling.


CSndStmBase* CSndIODevice::ChooseStdStream(float& deadline) {
  const uint64_t now = DeviceTime();
  CSndStmBase* best = nullptr;
  float bestDeadline = 0;
  CSndStmBase** link = &m_stdStreams;
  while (CSndStmBase* s = *link) {
    if (IsDeletable(s)) {
      *link = s->m_next;
      DestroyStream(s);
      continue;
    }
    link = &s->m_next;
    CSndScopedLock sl(&s->m_lock);
    if (!s->NeedsScheduling() || s->IsToBeDestroyed()) continue;
    float d = s->EffectiveDeadline(now);
    if (!best) {
      best = s;
      bestDeadline = d;
      continue;
    }
    // Among positive deadlines the smallest wins, and a deadline of 0 or less beats any positive
    // one. If neither is positive, the higher priority wins, then the older last operation:
    // priority 60 at 0 beats priority 50 at 0, and both beat priority 90 at 5.
    bool better;
    if (d > 0)
      better = d < bestDeadline;
    else if (bestDeadline > 0)
      better = true;
    else if (s->Priority() != best->Priority())
      better = s->Priority() > best->Priority();
    else
      better = s->LastOpTime() < best->LastOpTime();
    if (better) {
      best = s;
      bestDeadline = d;
    }
  }
  deadline = bestDeadline;
  return best;
}

void CSndIODevice::RestartStartedStreams() {
  CSndScopedLock lock(&m_deviceLock);
  for (CSndStmBase* s = m_autoStreams; s; s = s->m_next)
    if (!IsMarked(s)) static_cast<CSndAutoStm*>(s)->ResumeIfStarted();
}

// Deletes finished streams and sums the buffering of the rest, then picks the highest priority
// among the streams counted as waiting; on a tie the first in the list stays. Call with the device
// lock held.
CSndAutoStm* CSndIODevice::ChooseAutoStream() {
  bool destroyedAny = false;
  uint64_t sum = 0;
  CSndStmBase** link = &m_autoStreams;
  while (CSndStmBase* s = *link) {
    if (IsDeletable(s)) {
      *link = s->m_next;
      DestroyStream(s);
      destroyedAny = true;
      continue;
    }
    {
      CSndScopedLock sl(&s->m_lock);
      sum += static_cast<CSndAutoStm*>(s)->VirtualBuffering();
    }
    link = &s->m_next;
  }
  if (destroyedAny) RestartStartedStreams();

  CSndAutoStm* best = nullptr;
  int8_t bestPriority = 0;
  for (CSndStmBase* s = m_autoStreams; s; s = s->m_next) {
    CSndScopedLock sl(&s->m_lock);
    if (s->IsToBeDestroyed() || !(s->FlagsRef() & SND_STM_COUNTED)) continue;
    if (!best || s->Priority() > bestPriority) {
      best = static_cast<CSndAutoStm*>(s);
      bestPriority = s->Priority();
    }
  }
  if (best && m_budget != 0xFFFFFFFFu) {
    uint64_t nominal, virt;
    {
      CSndScopedLock sl(&best->m_lock);
      nominal = best->NominalBuffering();
      virt = best->VirtualBuffering();
    }
    // Example: budget 1,000,000, sum 900,000, and the chosen stream holds 100,000 of a nominal
    // 300,000. It misses 200,000, so the total would be 1,100,000 and a victim is asked for
    // 100,000.
    uint64_t missing = nominal > virt ? nominal - virt : 0;
    while (uint64_t(m_budget) < sum + missing) {
      // Take memory back from the lowest-priority stream below the chosen one
      // that holds buffered data.
      CSndAutoStm* victim = nullptr;
      const int8_t bestPriority = PriorityOf(best);
      int8_t victimPriority = 0;
      for (CSndStmBase* s = m_autoStreams; s; s = s->m_next) {
        CSndAutoStm* a = static_cast<CSndAutoStm*>(s);
        if (a == best) continue;
        CSndScopedLock sl(&s->m_lock);
        if (s->IsToBeDestroyed() || s->Priority() >= bestPriority || a->VirtualBuffering() == 0) continue;
        if (!victim || s->Priority() < victimPriority) {
          victim = a;
          victimPriority = s->Priority();
        }
      }
      if (!victim) break;
      // Only what the budget lacks: the victim keeps the data it reads next.
      uint64_t lacking = sum + missing - uint64_t(m_budget);
      uint32_t released = victim->ReleaseMemoryAndStop(lacking < 0xFFFFFFFFu ? uint32_t(lacking) : 0xFFFFFFFEu);
      sum -= released < sum ? released : sum;
    }
    // With no lower-priority buffering left to take, the chosen stream gives up its own memory and
    // nothing is scheduled.
    if (uint64_t(m_budget) < sum + missing) {
      best->ReleaseMemoryAndStop();
      best = nullptr;
    }
  }
  m_bufferedSum = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
  return best;
}

CSndStmBase* CSndIODevice::ChooseStream(float& deadline) {
  deadline = 0;
  CSndStmBase* s = ChooseStdStream(deadline);
  if (s) return s;
  // Standard streams come first and are tried even when memory is short; automatic ones wait until
  // a block is given back.
  if (IsWaitingForMemory()) return nullptr;
  CSndAutoStm* a = ChooseAutoStream();
  if (a) {
    CSndScopedLock sl(&a->m_lock);
    deadline = a->EffectiveDeadline(DeviceTime());
  }
  return a;
}

void CSndIODevice::PerformIO() {
  CSndStmBase* stm;
  float deadline = 0;
  {
    // The device lock covers the choice only. Held during the hook call, it would block stream
    // creation and priority changes for a whole transfer.
    CSndScopedLock lock(&m_deviceLock);
    SetDeviceTime(SndEngineClockTicks());
    stm = ChooseStream(deadline);
  }
  if (!stm) return;

  bool openLater;
  {
    CSndScopedLock sl(&stm->m_lock);
    openLater = !stm->IsFileOpen() && stm->HasDeferredOpen();
  }
  if (openLater) {
    // The file is opened here, on the I/O thread and outside the stream lock. A failed open kills
    // the stream, as no transfer could follow.
    SNDRESULT r = stm->OpenDeferred();
    if (r != SND_Success) {
      stm->Kill();
      return;
    }
  }

  CSndStmMemView* view = nullptr;
  SndTransferInfo info{};
  void* buffer = nullptr;
  SNDRESULT r = stm->PrepareTransfer(view, info, buffer);
  // A request that ended without a transfer has a client to wake; it is woken
  // outside the stream lock, which a waiting client takes under the client mutex.
  if (r == SND_NoMoreData) WakeClients();
  if (r != SND_Success || !view) return;
  // Data already in a cached block needs no transfer; a view that joined a
  // transfer in flight is handed over when that transfer ends.
  if (view->cached) {
    stm->Update(view, SND_Success);
    return;
  }
  if (!buffer) return;

  SndMutexLock(&m_threadMutex);
  // Counted before the hook is called, because a deferred transfer may complete, and lower the
  // count, before the hook returns.
  ++m_transfersInFlight;
  SndMutexUnlock(&m_threadMutex);

  bool isWrite;
  int8_t priority;
  {
    CSndScopedLock sl(&stm->m_lock);
    isWrite = stm->IsWrite();
    priority = stm->Priority();
  }
  SndTransferHeuristics heur{deadline, priority};
  SndFileDescriptor& desc = *stm->Descriptor();
  if (!m_deferred) {
    ISndIOHookBlocking* hook = static_cast<ISndIOHookBlocking*>(m_hook);
    SNDRESULT res = isWrite ? hook->Write(desc, heur, buffer, info) : hook->Read(desc, heur, buffer, info);
    if (view->block) {
      SndMutexLock(&m_threadMutex);
      // The block must stop being pending before Update, which may give the view back. After a
      // failed transfer it is also taken out of the cache, so its contents are not served to
      // another stream.
      view->block->pendingTransfer = false;
      if (res != SND_Success) UncacheBlock(view->block);
      SndMutexUnlock(&m_threadMutex);
    }
    stm->Update(view, res == SND_Success ? SND_Success : SND_Fail);
    TransferEnded();
    return;
  }

  SndMutexLock(&m_threadMutex);
  CSndDeferredTransfer* t = m_freeTransfers;
  if (t) {
    m_freeTransfers = t->next;
    t->next = nullptr;
    t->view = view;
    t->stream = stm;
    t->device = this;
    t->cancelRequested = false;
    t->info.filePosition = info.filePosition;
    t->info.bufferSize = info.bufferSize;
    t->info.requestedSize = info.requestedSize;
    t->info.buffer = buffer;
    t->info.callback = &CSndIODevice::OnDeferredCompletion;
    // The record is its own cookie, which is how the static completion finds its way back to the
    // device and the views.
    t->info.cookie = t;
    t->info.userData = nullptr;
    view->transfer = t;
    view->stream = stm;
    view->nextObserver = nullptr;
    // Other streams wanting the same data observe this transfer.
    if (view->block) view->block->transfer = t;
  }
  SndMutexUnlock(&m_threadMutex);
  if (!t) {  // cannot happen while transfers in flight stay below the record count
    if (view->block) {
      SndMutexLock(&m_threadMutex);
      view->block->pendingTransfer = false;
      UncacheBlock(view->block);
      SndMutexUnlock(&m_threadMutex);
    }
    stm->Update(view, SND_Fail);
    TransferEnded();
    return;
  }
  ISndIOHookDeferred* hook = static_cast<ISndIOHookDeferred*>(m_hook);
  SNDRESULT res = isWrite ? hook->Write(desc, heur, t->info) : hook->Read(desc, heur, t->info);
  // A refused request is completed here, so a hook that returns an error must not call the
  // callback too; the record would enter the free list twice. After success the record is not
  // touched, as it may already be reused.
  if (res != SND_Success) OnDeferredCompletion(&t->info, res);
}

void CSndIODevice::OnDeferredCompletion(SndDeferredTransferInfo* info, SNDRESULT result) {
  CSndDeferredTransfer* t = static_cast<CSndDeferredTransfer*>(info->cookie);
  CSndIODevice* d = t->device;
  const SNDRESULT r = result == SND_Success ? SND_Success : SND_Fail;
  SndMutexLock(&d->m_threadMutex);
  CSndStmMemView* observers = t->view;
  // Unhooks every observer from the transfer under the mutex, so that CancelTransfer no longer
  // finds it once the record is free for reuse.
  for (CSndStmMemView* v = observers; v; v = v->nextObserver) v->transfer = nullptr;
  if (CSndIOBlock* b = observers->block) {
    b->pendingTransfer = false;
    b->transfer = nullptr;
    if (r != SND_Success) d->UncacheBlock(b);
  }
  t->view = nullptr;
  t->stream = nullptr;
  t->next = d->m_freeTransfers;
  d->m_freeTransfers = t;
  SndMutexUnlock(&d->m_threadMutex);
  // Every observer gets the data (the first one carried the hook call).
  for (CSndStmMemView* v = observers; v;) {
    // Read before Update, after which the view may be back in the free list with its links
    // changed.
    CSndStmMemView* next = v->nextObserver;
    v->nextObserver = nullptr;
    v->stream->Update(v, r);
    d->TransferEnded();
    v = next;
  }
}

void CSndIODevice::CancelTransfer(CSndStmBase* stream, CSndStmMemView* view, bool& cancelAll) {
  SndMutexLock(&m_threadMutex);
  CSndDeferredTransfer* t = view->transfer;
  // A transfer that other streams observe runs on for them.
  bool call = t && !t->cancelRequested && !t->view->nextObserver;
  if (call) t->cancelRequested = true;
  SndMutexUnlock(&m_threadMutex);
  // Called without the thread mutex, since OnDeferredCompletion takes it and the hook may complete
  // the transfer from inside Cancel. The flag set above keeps the request to one call.
  if (call) static_cast<ISndIOHookDeferred*>(m_hook)->Cancel(*stream->Descriptor(), t->info, cancelAll);
}

// ---------------------------------------------------------------------------
// Stream creation and priorities.

template <class T>
T* CSndIODevice::AllocateStream(int8_t priority) {
  SndPoolId pool = GetPoolID();
  void* mem = SND::MemoryMgr::Allocate(pool, sizeof(T));
  if (!mem) {
    // When the pool is full, the manager is asked once to free memory for this priority, followed
    // by one retry. The result is raw memory, or null; the caller constructs the stream in it.
    if (CSndStreamMgr* mgr = SND::StreamMgr::GetInstance()) mgr->FreeMemoryForPriority(priority);
    mem = SND::MemoryMgr::Allocate(pool, sizeof(T));
  }
  return static_cast<T*>(mem);
}

void CSndIODevice::LinkStream(CSndStmBase* stream) {
  CSndScopedLock lock(&m_deviceLock);
  CSndStmBase*& head = stream->IsAuto() ? m_autoStreams : m_stdStreams;
  // Once linked, the stream is visible to the I/O thread, so callers finish setting it up first.
  stream->m_next = head;
  head = stream;
}

SNDRESULT CSndIODevice::CreateStdStream(SndFileDescriptor* desc, SndOpenMode mode, CSndStdStm*& out) {
  out = nullptr;
  void* mem = AllocateStream<CSndStdStm>(100);
  if (!mem) return SND_Fail;
  out = new (mem) CSndStdStm(this, desc, mode);
  LinkStream(out);
  return SND_Success;
}

SNDRESULT CSndIODevice::CreateAutoStream(SndFileDescriptor* desc, const SndAutoStreamHeuristics& heuristics,
                                         const SndAutoStreamBufferSettings* bufferSettings, uint32_t cacheId,
                                         CSndAutoStm*& out) {
  out = nullptr;
  void* mem = AllocateStream<CSndAutoStm>(heuristics.priority);
  if (!mem) return SND_Fail;
  CSndAutoStm* stm = new (mem) CSndAutoStm(this, desc, heuristics, cacheId, false);
  SNDRESULT r = stm->Init(bufferSettings);
  if (r != SND_Success) {
    // The descriptor stays with the caller, which closes the file.
    stm->DetachDescriptor();
    stm->~CSndAutoStm();
    SND::MemoryMgr::Release(GetPoolID(), stm);
    return r;
  }
  LinkStream(stm);
  out = stm;
  return SND_Success;
}

SNDRESULT CSndIODevice::CreatePinStream(SndFileDescriptor* desc, int8_t priority, uint32_t pinSize,
                                        CSndAutoStm*& out) {
  SndAutoStreamHeuristics h{0.0f, 0, 0, 1, priority};
  out = nullptr;
  void* mem = AllocateStream<CSndAutoStm>(priority);
  if (!mem) return SND_Fail;
  CSndAutoStm* stm = new (mem) CSndAutoStm(this, desc, h, SND_NO_CACHE_ID, true);
  SNDRESULT r = stm->Init(nullptr);
  if (r != SND_Success) {
    stm->DetachDescriptor();
    stm->~CSndAutoStm();
    SND::MemoryMgr::Release(GetPoolID(), stm);
    return r;
  }
  // Size and throughput are set before linking, so the scheduler never sees a pinned stream
  // without them.
  stm->SetPinSize(pinSize);
  stm->SetThroughputFromPinSize(pinSize, m_targetBufferingMs);
  LinkStream(stm);
  out = stm;
  return SND_Success;
}

bool CSndIODevice::KillLowestPriorityStream(int8_t priority) {
  CSndScopedLock lock(&m_deviceLock);
  // Standard streams are considered only if no automatic one qualifies, and the priority must be
  // strictly lower. Asked with 50, automatic streams at 50 and 60 are spared and a standard one at
  // 30 is killed.
  CSndStmBase** lists[2] = {&m_autoStreams, &m_stdStreams};
  for (CSndStmBase** head : lists) {
    CSndStmBase* victim = nullptr;
    CSndStmBase** link = head;
    int8_t victimPriority = 0;
    while (CSndStmBase* s = *link) {
      if (IsDeletable(s)) {
        *link = s->m_next;
        DestroyStream(s);
        continue;
      }
      {
        CSndScopedLock sl(&s->m_lock);
        if (!s->IsToBeDestroyed() && s->Priority() < priority && !s->IsDead() &&
            (!victim || s->Priority() < victimPriority)) {
          victim = s;
          victimPriority = s->Priority();
        }
      }
      link = &s->m_next;
    }
    if (victim) {
      // Kill runs after the victim's lock is released; the device lock still held keeps the victim
      // from being destroyed meanwhile.
      victim->Kill();
      return true;
    }
  }
  return false;
}

void CSndIODevice::SetStreamPriority(CSndAutoStm* stream, int8_t priority) {
  if (PriorityOf(stream) != priority) stream->SetPriority(priority);
  // Runs even when the priority is unchanged, giving every started automatic stream that is not
  // marked for destruction a chance to resume.
  RestartStartedStreams();
}

}  // namespace StreamMgr
}  // namespace SND
