// I/O devices and streams of the stream manager (engine-internal).
//
// A device owns its hook, a block of I/O memory cut into granularity-sized
// blocks, the lists of its streams and one I/O thread that serves the most
// urgent stream one block at a time. Locks: a stream's lock, then the
// device's thread mutex; the device lock (stream lists) is taken by the I/O
// thread while it chooses, and before any stream lock.
#pragma once

#include "sound/platform/SndPlatform.h"
#include "sound/stream/SndStreamMgr.h"

namespace SND {
namespace StreamMgr {

class CSndIODevice;
class CSndStmBase;

struct CSndDeferredTransfer;

// One memory block of a device.
struct CSndIOBlock {
  uint64_t filePosition;
  uint8_t* data;
  CSndIOBlock* nextFree;
  uint32_t validBytes;
  uint32_t cacheId;
  uint16_t refCount;
  bool pendingTransfer;
  bool isFree;
  // The deferred transfer filling the block, which other views may observe.
  CSndDeferredTransfer* transfer;
};

enum : uint8_t {
  SND_VIEW_PENDING = 0,
  SND_VIEW_CANCELLED = 2,
  SND_VIEW_READY = 3,
};

// One stream's view on a block (or, for standard streams, the record of one
// transfer into the client's buffer).
class CSndStmMemView {
 public:
  CSndStmMemView* next;
  CSndIOBlock* block;
  uint32_t offset;
  uint8_t status;
  // Where the data of the view sits in the file and how much of it there is.
  uint64_t position;
  uint32_t size;
  // Bytes counted in the stream's virtual buffering (data up to the loop end).
  uint32_t virtualSize;
  CSndDeferredTransfer* transfer;
  // The view's data was already in the block (a cached block): no transfer.
  bool cached;
  // The view joined a deferred transfer in flight: no transfer of its own.
  bool joined;
  // Next view observing the same deferred transfer, and the stream it is for.
  CSndStmMemView* nextObserver;
  CSndStmBase* stream;
};

struct CSndDeferredTransfer {
  CSndDeferredTransfer* next;
  SndDeferredTransferInfo info;
  CSndStmMemView* view;  // the first observer: it carried the hook call
  CSndStmBase* stream;
  CSndIODevice* device;
  bool cancelRequested;
};

// Stream flags.
enum : uint8_t {
  SND_STM_AUTO = 0x01,
  SND_STM_WRITE = 0x02,
  SND_STM_EOF = 0x04,
  SND_STM_TO_DESTROY = 0x08,
  SND_STM_FILE_OPEN = 0x10,
  SND_STM_COUNTED = 0x20,
  SND_STM_PIN = 0x40,
  SND_STM_NEEDS_SCHED = 0x80,
};

// Common part of both stream kinds. It is always the first base of a
// stream object, so a stream is freed through a pointer to it.
class CSndStmBase {
 public:
  CSndStmBase(CSndIODevice* device, SndFileDescriptor* desc, uint8_t flags);
  virtual ~CSndStmBase();

  // Device-side operations.
  virtual bool CanBeDestroyed() = 0;
  virtual void Kill() = 0;
  virtual void OnFileOpened() {}
  // Prepares one transfer (I/O thread, under the stream lock). Answers 1 with
  // a view, 53 when no I/O memory was free, 17 when the request ended at the
  // end of the file without a transfer, 2 when nothing is to be done.
  virtual SNDRESULT PrepareTransfer(CSndStmMemView*& view, SndTransferInfo& info, void*& buffer) = 0;
  virtual void Update(CSndStmMemView* view, SNDRESULT result) = 0;
  virtual float EffectiveDeadline(uint64_t now) = 0;

  SndFileDescriptor* Descriptor() { return m_desc; }
  // Leaves the descriptor to the caller (creation failed after the open).
  void DetachDescriptor() { m_desc = nullptr; }
  // Killed or failed: no longer active.
  virtual bool IsDead() = 0;
  bool IsAuto() const { return (m_flags & SND_STM_AUTO) != 0; }
  bool IsWrite() const { return (m_flags & SND_STM_WRITE) != 0; }
  bool IsToBeDestroyed() const { return (m_flags & SND_STM_TO_DESTROY) != 0; }
  bool IsFileOpen() const { return (m_flags & SND_STM_FILE_OPEN) != 0; }
  bool NeedsScheduling() const { return (m_flags & SND_STM_NEEDS_SCHED) != 0; }
  int8_t Priority() const { return m_priority; }
  uint64_t LastOpTime() const { return m_lastOpTime; }

  // Deferred open: keep what the device needs to open the file later.
  SNDRESULT SetDeferredOpen(const char* fileName, uint32_t fileId, const SndFileOpenFlags* flags, bool copyFlags);
  // Opens the file now through the resolver (I/O thread). 1, or the resolver's answer.
  SNDRESULT OpenDeferred();
  bool HasDeferredOpen() const { return m_deferredName != nullptr || m_hasDeferredId; }
  // Takes an open descriptor.
  void SetFileOpen();

  void SetNameCopy(const char* name);
  const char* Name() const { return m_name; }
  void FillInfo(SndStreamInfo& out);
  // Flags byte; the counted bit changes only under the device's thread mutex.
  uint8_t& FlagsRef() { return m_flags; }

  CSndStmBase* m_next;  // device list link
  SndMutex m_lock;

 protected:
  void SetFlag(uint8_t f, bool on) { m_flags = on ? uint8_t(m_flags | f) : uint8_t(m_flags & ~f); }

  char* m_deferredName;
  uint32_t m_deferredId;
  bool m_hasDeferredId;
  SndFileOpenFlags* m_deferredFlags;
  SndOpenMode m_openMode;  // for the deferred open
  SndFileDescriptor* m_desc;
  uint64_t m_lastOpTime;
  CSndIODevice* m_device;
  char* m_name;
  uint32_t m_blockSize;
  int8_t m_priority;
  uint8_t m_flags;
};

// A standard stream: explicit reads and writes into the client's buffer.
class CSndStdStm : public CSndStmBase, public ISndStdStream {
 public:
  CSndStdStm(CSndIODevice* device, SndFileDescriptor* desc, SndOpenMode mode);
  ~CSndStdStm() override;

  // Client interface.
  void Destroy() override;
  void QueryInfo(SndStreamInfo& out) override;
  SndFileDescriptor* FileDescriptor() override { return m_desc; }
  SNDRESULT SetName(const char* name) override;
  uint32_t BlockSize() override { return m_blockSize; }
  SNDRESULT Read(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline, uint32_t& outSize) override;
  SNDRESULT Write(void* data, uint32_t size, bool wait, int8_t priority, float deadline, uint32_t& outSize) override;
  int64_t Position(bool* endOfFile) override;
  SNDRESULT Seek(int64_t offset, uint32_t origin, int64_t& realMove) override;
  void Cancel() override;
  void* Data(uint32_t& size) override;
  uint32_t Status() override;

  // Device side.
  bool CanBeDestroyed() override;
  void Kill() override;
  SNDRESULT PrepareTransfer(CSndStmMemView*& view, SndTransferInfo& info, void*& buffer) override;
  void Update(CSndStmMemView* view, SNDRESULT result) override;
  float EffectiveDeadline(uint64_t now) override;
  bool IsDead() override;

 private:
  SNDRESULT Request(void* buffer, uint32_t size, bool write, bool wait, int8_t priority, float deadline,
                    uint32_t& outSize);
  void SetStatus(uint8_t status);  // under the stream lock
  void WaitWhileTransferring();

  int64_t m_position;
  uint8_t* m_buffer;
  uint32_t m_requestSize;
  uint32_t m_bytesDone;
  float m_deadline;
  uint8_t m_status;
  bool m_requestComplete;
  bool m_inTransfer;
  bool m_clientWaiting;
  uint64_t m_requestTime;
};

// An automatic stream: reads ahead into the device's memory and hands the
// client whole buffers in read order.
class CSndAutoStm : public CSndStmBase, public ISndAutoStream {
 public:
  CSndAutoStm(CSndIODevice* device, SndFileDescriptor* desc, const SndAutoStreamHeuristics& heuristics,
              uint32_t cacheId, bool pin);
  ~CSndAutoStm() override;
  // Buffer sizes and validation; 1, 2 or 31.
  SNDRESULT Init(const SndAutoStreamBufferSettings* bufferSettings);

  // Client interface.
  void Destroy() override;
  void QueryInfo(SndStreamInfo& out) override;
  SndFileDescriptor* FileDescriptor() override { return m_desc; }
  void Heuristics(SndAutoStreamHeuristics& out) override;
  SNDRESULT SetHeuristics(const SndAutoStreamHeuristics& heuristics) override;
  SNDRESULT SetMinBufferSize(uint32_t bytes) override;
  SNDRESULT SetName(const char* name) override;
  uint32_t BlockSize() override { return m_blockSize; }
  SNDRESULT BufferingStatus(uint32_t& readyBytes) override;
  uint32_t NominalBuffering() override;
  SNDRESULT Start() override;
  SNDRESULT Stop() override;
  int64_t Position(bool* endOfFile) override;
  SNDRESULT Seek(int64_t offset, uint32_t origin, int64_t& realMove) override;
  SNDRESULT NextBuffer(void*& buffer, uint32_t& size, bool wait) override;
  SNDRESULT ReleaseStreamBuffer() override;

  // Device side.
  bool CanBeDestroyed() override;
  void Kill() override;
  void OnFileOpened() override;
  SNDRESULT PrepareTransfer(CSndStmMemView*& view, SndTransferInfo& info, void*& buffer) override;
  void Update(CSndStmMemView* view, SNDRESULT result) override;
  float EffectiveDeadline(uint64_t now) override;
  void SetThroughputFromPinSize(uint32_t pinSize, float targetBufferingMs);
  uint32_t VirtualBuffering() const { return m_virtualBuffering; }
  bool WasStarted() const { return m_started; }
  bool IsRunning() const { return m_running; }
  // Revives a stream that the device stopped for its budget.
  void ResumeIfStarted();
  // Stops and gives back memory not yet handed out, newest data first, until
  // `upTo` bytes are released (budget enforcement). Answers the bytes released.
  uint32_t ReleaseMemoryAndStop(uint32_t upTo = 0xFFFFFFFFu);
  void SetPriority(int8_t priority);
  uint32_t PinSize() const { return m_pinSize; }
  void SetPinSize(uint32_t s) { m_pinSize = s; }
  uint32_t BufferedBytes();
  // Takes the next buffer from a cached block when one holds it (under the
  // stream lock). True when a buffer became ready.
  bool TakeFromCache();

 private:
  // Appends a view for the data at `pos` to the read order and counts it.
  void AppendView(CSndStmMemView* view, uint64_t pos);
  void EvaluateNeed();                 // under the stream lock
  bool NeedsData() const;
  uint32_t NextTransferSize(uint64_t pos) const;
  SNDRESULT TryNextBuffer(void*& buffer, uint32_t& size, bool& canWait);
  bool IsDead() override;
  void FlushNotGivenOut();             // releases ready views not given out, cancels pending ones
  void ReleaseView(CSndStmMemView* v); // back to the device
  uint64_t NextTransferPosition() const;
  void NormaliseHeuristics();
  SNDRESULT ComputeBufferSettings(uint32_t bufferSize, uint32_t minBufferSize, uint32_t blockSize);
  CSndStmMemView* FirstNotGivenOut() const;
  void Unlink(CSndStmMemView* v);

  int64_t m_nextReadPos;
  uint32_t m_cacheId;
  float m_throughput;
  uint32_t m_loopStart;
  uint32_t m_loopEnd;
  uint32_t m_bufferSize;
  uint32_t m_minBufferSize;
  uint32_t m_virtualBuffering;
  uint32_t m_effBlockSize;
  uint32_t m_pinSize;
  // Views in read order: those given to the client first, then ready or
  // pending ones.
  CSndStmMemView* m_views;
  CSndStmMemView* m_viewsTail;
  uint32_t m_pendingCount;
  uint8_t m_givenOut;
  uint8_t m_minNumBuffers;
  bool m_running;
  bool m_error;
  bool m_started;
  bool m_stoppedByDevice;
  bool m_clientWaiting;
};

// The device's I/O memory: a pool holding one allocation cut into blocks.
// With a cache ratio above 1, blocks keep the file data they hold (by cache
// ID and file position) after their last view goes, so that another stream
// of the same cache ID can be served from them without a transfer.
class CSndIOMemory {
 public:
  CSndIOMemory();
  SNDRESULT Init(const SndIODeviceSettings& settings, SndPoolId streamPool);
  void Term(SndPoolId streamPool);
  // Under the device's thread mutex.
  CSndIOBlock* Take();
  void Give(CSndIOBlock* block);
  uint32_t NumBlocks() const { return m_numBlocks; }
  uint32_t ViewsAllowed() const { return m_viewsAllowed; }
  bool CachingEnabled() const { return m_caching; }
  // The cached block of that cache ID whose data covers the position and can
  // serve `wanted` bytes (or up to the end of the file) in whole stream
  // blocks; null when none. Out: the offset and the usable size.
  CSndIOBlock* FindCached(uint32_t cacheId, uint64_t position, uint32_t wanted, uint32_t streamBlockSize,
                          uint64_t fileSize, uint32_t& offset, uint32_t& usable);
  // Takes a cached block off the free list when it is there.
  void Claim(CSndIOBlock* block);
  // Files the block under its cache ID and position (-1: not cached).
  void SetCacheKey(CSndIOBlock* block, uint32_t cacheId, uint64_t position);

 private:
  void Unindex(CSndIOBlock* block);
  void Index(CSndIOBlock* block);

  SndPoolId m_pool;
  uint8_t* m_base;
  CSndIOBlock* m_blocks;
  CSndIOBlock* m_freeHead;
  CSndIOBlock* m_freeTail;
  // Every block, sorted by cache ID and then file position (uncached last).
  CSndIOBlock** m_index;
  uint32_t m_numFree;
  uint32_t m_numBlocks;
  uint32_t m_granularity;
  uint32_t m_viewsAllowed;
  bool m_caching;
};

class CSndIODevice {
 public:
  CSndIODevice(ISndLowLevelIOHook* hook, bool deferred);
  virtual ~CSndIODevice();

  SNDRESULT Init(const SndIODeviceSettings& settings, uint32_t deviceId);
  void Destroy();  // stops the thread, frees everything, deletes the device

  SNDRESULT CreateStdStream(SndFileDescriptor* desc, SndOpenMode mode, CSndStdStm*& out);
  SNDRESULT CreateAutoStream(SndFileDescriptor* desc, const SndAutoStreamHeuristics& heuristics,
                             const SndAutoStreamBufferSettings* bufferSettings, uint32_t cacheId,
                             CSndAutoStm*& out);
  SNDRESULT CreatePinStream(SndFileDescriptor* desc, int8_t priority, uint32_t pinSize, CSndAutoStm*& out);
  // Serves the stream's next buffer from a cached block, without a
  // transfer (the stream's lock is held). True when data was obtained.
  bool ServeFromCache(CSndAutoStm* stream);

  // Kills the lowest-priority active stream below `priority`, automatic
  // streams first. True when one was killed.
  bool KillLowestPriorityStream(int8_t priority);
  void SetStreamPriority(CSndAutoStm* stream, int8_t priority);
  void RestartStartedStreams();  // under the device lock

  // Counters, under the thread mutex.
  void SetCounted(CSndStmBase* stream, bool counted);
  void ClearWaitingForMemory();
  // Views and memory blocks.
  // A view without a block (the record of a standard stream's transfer).
  CSndStmMemView* TakeView();
  // A view for `wanted` bytes of the file at `position`: on a cached block
  // that holds them (view->cached, or, on a deferred device, still being
  // filled: view->block->transfer), else, unless `cacheOnly`, on a free
  // block filed under the cache ID. Sets the view's block, offset and size.
  // A view that joins a transfer in flight observes it for `stream`.
  CSndStmMemView* TakeStreamView(CSndStmBase* stream, uint32_t cacheId, uint64_t position, uint32_t wanted,
                                 uint32_t streamBlockSize, uint64_t fileSize, bool cacheOnly);
  void GiveView(CSndStmMemView* view);
  void TransferEnded();
  bool TransfersInFlight();
  // Asks the deferred hook to cancel the transfer of a view (once per transfer).
  void CancelTransfer(CSndStmBase* stream, CSndStmMemView* view, bool& cancelAll);
  bool IsDeferred() const { return m_deferred; }
  // A failed transfer leaves nothing worth serving (under the thread mutex).
  void UncacheBlock(CSndIOBlock* block) { m_memory.SetCacheKey(block, SND_NO_CACHE_ID, 0); }

  // Clients waiting for their transfers.
  void LockClients() { SndMutexLock(&m_clientMutex); }
  void UnlockClients() { SndMutexUnlock(&m_clientMutex); }
  void WaitClients() { SndConditionWait(&m_clientCond, &m_clientMutex); }
  void WakeClients();
  // Told after each WakeClients(), under the client mutex (SetClientWakeObserver).
  void SetWakeObserver(void (*observer)(void*), void* cookie);

  ISndLowLevelIOHook* Hook() { return m_hook; }
  uint32_t Granularity() const { return m_granularity; }
  float TargetBufferingMs() const { return m_targetBufferingMs; }
  uint32_t DeviceId() const { return m_deviceId; }
  uint64_t DeviceTime() const { return __atomic_load_n(&m_deviceTime, __ATOMIC_ACQUIRE); }
  void SetDeviceTime(uint64_t t) { __atomic_store_n(&m_deviceTime, t, __ATOMIC_RELEASE); }
  uint32_t BudgetRemaining();
  bool IsWaitingForMemory();
  SndMutex* DeviceLock() { return &m_deviceLock; }
  static void* ThreadRoutine(void* arg);

 private:
  void ThreadLoop();
  bool HasWork();  // under the thread mutex
  void PerformIO();
  bool ClearStreams();
  CSndStmBase* ChooseStream(float& deadline);
  CSndStmBase* ChooseStdStream(float& deadline);
  CSndAutoStm* ChooseAutoStream();
  void DestroyStream(CSndStmBase* stream);
  template <class T>
  T* AllocateStream(int8_t priority);
  void LinkStream(CSndStmBase* stream);
  static void OnDeferredCompletion(SndDeferredTransferInfo* info, SNDRESULT result);

  ISndLowLevelIOHook* m_hook;
  bool m_deferred;
  bool m_initDone;
  SndThread m_thread;
  SndMutex m_threadMutex;
  SndCondition m_threadCond;
  SndMutex m_clientMutex;
  SndCondition m_clientCond;
  void (*m_wakeObserver)(void*) = nullptr;  // under the client mutex
  void* m_wakeCookie = nullptr;
  uint32_t m_numStdWaiting;
  uint32_t m_numAutoWaiting;
  bool m_waitingForMemory;
  uint32_t m_transfersInFlight;
  bool m_running;

  uint32_t m_maxConcurrentIO;
  uint64_t m_deviceTime;
  CSndStmBase* m_stdStreams;
  CSndStmBase* m_autoStreams;
  SndMutex m_deviceLock;
  CSndIOMemory m_memory;
  uint32_t m_granularity;
  float m_targetBufferingMs;
  uint32_t m_deviceId;
  CSndStmMemView* m_freeViews;
  CSndStmMemView* m_viewRecords;
  uint32_t m_numViewRecords;
  CSndDeferredTransfer* m_freeTransfers;
  CSndDeferredTransfer* m_transferRecords;
  uint32_t m_budget;
  uint32_t m_bufferedSum;
};

}  // namespace StreamMgr
}  // namespace SND
