/*
 * Queues bank requests for a worker thread and hands their results back through a registry of
 * cookies. QueueRequest registers the callback's cookie, links a node at the tail and signals a
 * semaphore; the worker wakes, and Drain copies one request at a time out of the list and runs it
 * outside the queue lock. Results return through Notify, which lets the registry drop a callback
 * that was cancelled meanwhile. The queue lock guards the list, its free nodes and the count,
 * while the registry has locks of its own. Init allocates the node block before it starts the
 * thread, and StopThread is what joins it.
 */
#include "sound/core/SndBankThread.h"

#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"

namespace {
inline SndPoolId Pool() { return SND::DefaultPoolId(); }
SndThreadId g_bankThreadId;
volatile uint8_t g_bankThreadIdSet = 0;
}  // namespace

// ThreadMain writes the id before it raises the flag, so the flag is tested first and the id is
// compared only once it has been set. Before the thread starts and after it ends the answer is
// false for every caller.
bool SndIsBankThread() {
  return SndAtomicLoadU8(&g_bankThreadIdSet) && SndThreadIdEqual(g_bankThreadId, SndThreadCurrentId());
}

CSndBankLoader* SndCreateBankLoader(bool threaded) {
  if (threaded) return SndNew<CSndThreadedBankLoader>(Pool());
  return SndNew<CSndBankLoader>(Pool());
}

// ---------------------------------------------------------------------------
// Callback registry

CSndBankCallbackMgr::CSndBankCallbackMgr() : entries_(nullptr), count_(0), capacity_(0), idle_(true) {
  SndMutexInitRecursive(&entryLock_);
  SndMutexInit(&idleLock_);
  SndConditionInit(&idleCond_);
}

CSndBankCallbackMgr::~CSndBankCallbackMgr() {
  SndConditionDestroy(&idleCond_);
  SndMutexDestroy(&idleLock_);
  SndMutexDestroy(&entryLock_);
}

void CSndBankCallbackMgr::Clear() {
  CSndScopedLock hold(&entryLock_);
  if (entries_) SND::MemoryMgr::Release(Pool(), entries_);
  entries_ = nullptr;
  count_ = capacity_ = 0;
}

// Each cookie has one entry with a count, so three requests with the same cookie give a single
// entry whose pending is 3.
SNDRESULT CSndBankCallbackMgr::AddCookie(void* cookie) {
  CSndScopedLock hold(&entryLock_);
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].cookie == cookie) {
      ++entries_[i].pending;
      return SND_Success;
    }
  }
  // The array grows by one slot at a time. The old array is released only after the copy, so a
  // failed allocation leaves the registry as it was.
  if (count_ == capacity_) {
    uint32_t cap = capacity_ + 1;
    auto* n = static_cast<Entry*>(SND::MemoryMgr::Allocate(Pool(), cap * sizeof(Entry)));
    if (!n) return SND_InsufficientMemory;
    if (count_) memcpy(n, entries_, count_ * sizeof(Entry));
    if (entries_) SND::MemoryMgr::Release(Pool(), entries_);
    entries_ = n;
    capacity_ = cap;
  }
  entries_[count_++] = {cookie, 1, 0};
  return SND_Success;
}

// Waits until no callback is running. The bank thread returns at once, because a callback that
// cancels or removes a cookie would otherwise wait for its own end.
void CSndBankCallbackMgr::WaitIdle() {
  if (SndIsBankThread()) return;
  SndMutexLock(&idleLock_);
  while (!idle_) SndConditionWait(&idleCond_, &idleLock_);
  SndMutexUnlock(&idleLock_);
}

// Takes back one expected callback. When the last one goes, the final entry moves into the gap, so
// the order of entries is not kept.
void CSndBankCallbackMgr::RemoveCookie(void* cookie) {
  {
    CSndScopedLock hold(&entryLock_);
    for (uint32_t i = 0; i < count_; ++i) {
      if (entries_[i].cookie != cookie) continue;
      if (entries_[i].pending > 1) --entries_[i].pending;
      else entries_[i] = entries_[--count_];
      break;
    }
  }
  WaitIdle();
}

void CSndBankCallbackMgr::DoCallback(SndBankCallbackFunc cb, uint32_t id, const void* mem, SNDRESULT result,
                                     SndPoolId pool, void* cookie) {
  SndMutexLock(&entryLock_);
  uint32_t i = 0;
  while (i < count_ && entries_[i].cookie != cookie) ++i;
  // A cookie without an entry means nobody expects this callback any more, and it is dropped.
  if (i == count_) {
    SndMutexUnlock(&entryLock_);
    return;
  }
  // Read before the entry is changed, since the slot may be overwritten by the last entry below.
  bool cancelled = entries_[i].cancelled != 0;
  if (entries_[i].pending > 1) {
    --entries_[i].pending;
    // Only callbacks pending at the time of the cancel are swallowed. Cancel with pending 3, then
    // queue one more: pending is 4 and cancelled 3, so three calls are dropped and the fourth goes
    // through.
    if (entries_[i].cancelled) --entries_[i].cancelled;
  } else {
    entries_[i] = entries_[--count_];
  }
  // Marked busy while the entry lock is still held, so a CancelCookie that gets that lock next
  // finds idle_ false and waits for this callback.
  SndMutexLock(&idleLock_);
  idle_ = false;
  SndMutexUnlock(&idleLock_);
  SndMutexUnlock(&entryLock_);
  // Called with neither lock held, so the callback itself may queue or cancel requests.
  if (!cancelled && cb) cb(id, mem, result, pool, cookie);
  SndMutexLock(&idleLock_);
  idle_ = true;
  SndConditionBroadcast(&idleCond_);
  SndMutexUnlock(&idleLock_);
}

void CSndBankCallbackMgr::CancelCookie(void* cookie) {
  {
    CSndScopedLock hold(&entryLock_);
    for (uint32_t i = 0; i < count_; ++i)
      if (entries_[i].cookie == cookie) entries_[i].cancelled = entries_[i].pending;
  }
  WaitIdle();
}

// ---------------------------------------------------------------------------
// Threaded manager

CSndThreadedBankLoader::CSndThreadedBankLoader()
    : extraNodesAllocated(0), stop_(0), head_(nullptr), tail_(nullptr), count_(0), free_(nullptr), block_(nullptr),
      maxQueue_(-1), thread_{}, paused_(false) {
  threaded_ = true;
  // StopThread tests this flag, so a loader whose thread never started does not destroy a
  // semaphore that was never made.
  wake_.valid = false;
  SndMutexInitRecursive(&queueLock_);
  SndMutexInit(&pauseLock_);
  SndConditionInit(&pauseCond_);
}

CSndThreadedBankLoader::~CSndThreadedBankLoader() {
  SndConditionDestroy(&pauseCond_);
  SndMutexDestroy(&pauseLock_);
  SndMutexDestroy(&queueLock_);
}

SNDRESULT CSndThreadedBankLoader::Init() {
  SNDRESULT r = CSndBankLoader::Init();
  if (r != SND_Success) return r;
  head_ = tail_ = nullptr;
  count_ = 0;
  maxQueue_ = -1;
  free_ = nullptr;
  block_ = static_cast<Node*>(SND::MemoryMgr::Allocate(Pool(), kBlockNodes * sizeof(Node)));
  if (!block_) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < kBlockNodes; ++i) {
    block_[i].next = free_;
    free_ = &block_[i];
  }
  return StartThread();
}

SNDRESULT CSndThreadedBankLoader::StartThread() {
  if (thread_.running) return SND_Fail;
  SndAtomicStoreU8(&stop_, 0);
  if (!SndSemaphoreInit(&wake_, 0)) return SND_Fail;
  SndThreadProperties props = g_snd.platform.threadBank;
  if (!SndThreadStart(&thread_, &ThreadMain, this, &props)) {
    SndSemaphoreDestroy(&wake_);
    return SND_Fail;
  }
  return SND_Success;
}

void* CSndThreadedBankLoader::ThreadMain(void* arg) {
  auto* self = static_cast<CSndThreadedBankLoader*>(arg);
  g_bankThreadId = SndThreadCurrentId();
  SndAtomicStoreU8(&g_bankThreadIdSet, 1);
  for (;;) {
    // One wake drains the whole queue. Signals left over from requests already run find an empty
    // list and lead straight back here.
    SndSemaphoreWait(&self->wake_);
    if (SndAtomicLoadU8(&self->stop_)) break;
    self->Drain();
  }
  SndAtomicStoreU8(&g_bankThreadIdSet, 0);
  return nullptr;
}

void CSndThreadedBankLoader::SetPaused(bool paused) {
  SndMutexLock(&pauseLock_);
  paused_ = paused;
  SndConditionBroadcast(&pauseCond_);
  SndMutexUnlock(&pauseLock_);
}

void CSndThreadedBankLoader::Drain() {
  for (;;) {
    SndMutexLock(&pauseLock_);
    while (paused_ && !SndAtomicLoadU8(&stop_)) SndConditionWait(&pauseCond_, &pauseLock_);
    SndMutexUnlock(&pauseLock_);
    if (SndAtomicLoadU8(&stop_)) return;
    SndBankRequest req;
    {
      CSndScopedLock hold(&queueLock_);
      Node* n = head_;
      if (!n) return;
      head_ = n->next;
      if (!head_) tail_ = nullptr;
      // The request is copied so that its node can be reused before the request runs.
      req = n->request;
      if (n >= block_ && n < block_ + kBlockNodes) {
        n->next = free_;
        free_ = n;
      } else {
        SND::MemoryMgr::Release(Pool(), n);
      }
      --count_;
    }
    // Runs without the queue lock, so other threads can go on queueing meanwhile.
    ProcessRequest(req);
  }
}

uint32_t CSndThreadedBankLoader::QueueCount() {
  CSndScopedLock hold(&queueLock_);
  return count_;
}

SNDRESULT CSndThreadedBankLoader::QueueRequest(const SndBankRequest& request) {
  CSndScopedLock hold(&queueLock_);
  if (request.callback) {
    SNDRESULT r = callbacks_.AddCookie(request.cookie);
    if (r != SND_Success) return r;
  }
  // Nodes of the block are used first, then single allocations. A negative maxQueue_, as set by
  // Init, puts no limit on those.
  Node* n = free_;
  if (n) {
    free_ = n->next;
  } else if (maxQueue_ < 0 || int32_t(count_) < maxQueue_) {
    n = static_cast<Node*>(SND::MemoryMgr::Allocate(Pool(), sizeof(Node)));
    if (n) ++extraNodesAllocated;
  }
  if (!n) {
    if (request.callback) callbacks_.RemoveCookie(request.cookie);
    return SND_Fail;
  }
  n->next = nullptr;
  n->request = request;
  if (tail_) tail_->next = n;
  else head_ = n;
  tail_ = n;
  ++count_;
  SndSemaphoreSignal(&wake_);
  return SND_Success;
}

void CSndThreadedBankLoader::Notify(SndBankCallbackFunc cb, uint32_t id, const void* mem, SNDRESULT result,
                                    SndPoolId pool, void* cookie) {
  if (!cb) return;
  callbacks_.DoCallback(cb, id, mem, result, pool, cookie);
}

void CSndThreadedBankLoader::StopThread() {
  // The flag goes up before the pause is lifted, so a worker held in Drain sees it on waking and
  // leaves. One waiting for work needs the signal below.
  SndAtomicStoreU8(&stop_, 1);
  SetPaused(false);
  if (thread_.running) {
    SndSemaphoreSignal(&wake_);
    SndThreadJoin(&thread_);
  }
  if (wake_.valid) SndSemaphoreDestroy(&wake_);
}

void CSndThreadedBankLoader::CancelCookie(void* cookie) { callbacks_.CancelCookie(cookie); }

void CSndThreadedBankLoader::Term() {
  {
    CSndScopedLock hold(&queueLock_);
    // Requests still queued are dropped: their callbacks are never called,
    // except that a synchronous caller, which waits for its answer, gets 2.
    while (Node* n = head_) {
      head_ = n->next;
      if (n->request.callback == &SndBankCompletionSignal)
        Notify(n->request.callback, uint32_t(n->request.word1), nullptr, SND_Fail, SND_INVALID_POOL_ID,
               n->request.cookie);
      // For these two types word2 holds pool memory that goes with the request, so dropping the
      // request has to free it.
      if (n->request.type == SND_BANKREQ_RESERVED_9 || n->request.type == SND_BANKREQ_RESERVED_11) {
        if (n->request.word2) SND::MemoryMgr::Release(Pool(), reinterpret_cast<void*>(n->request.word2));
      }
      if (!(n >= block_ && n < block_ + kBlockNodes)) SND::MemoryMgr::Release(Pool(), n);
    }
    tail_ = nullptr;
    count_ = 0;
    free_ = nullptr;
    if (block_) SND::MemoryMgr::Release(Pool(), block_);
    block_ = nullptr;
  }
  callbacks_.Clear();
  CSndBankLoader::Term();
}

// Makes an unload synchronous: once the post succeeds, the caller blocks on a semaphore until the
// completion callback signals it. The sync record lives on this stack and must not go out of scope
// before that.
SNDRESULT CSndThreadedBankLoader::UnloadWithStop(CSndBankRecord* rec) {
  SndBankSyncRecord sync;
  sync.result = SND_Fail;
  sync.pool = SND_INVALID_POOL_ID;
  if (!SndSemaphoreInit(&sync.semaphore, 0)) return SND_Fail;
  SNDRESULT r = callbacks_.AddCookie(&sync);
  if (r != SND_Success) {
    SndSemaphoreDestroy(&sync.semaphore);
    return r;
  }
  r = PostUnload(rec, &SndBankCompletionSignal, &sync);
  if (r == SND_Success) {
    SndSemaphoreWait(&sync.semaphore);
    r = sync.result;
  }
  SndSemaphoreDestroy(&sync.semaphore);
  return r;
}
