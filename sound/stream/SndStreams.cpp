/*
 * Implements standard and automatic streams on a common base. A client's request or Start marks
 * the stream as needing scheduling and counts it with the device; PrepareTransfer then hands out
 * one transfer at a time, and Update takes its result and wakes the clients. A standard stream
 * cuts one request into pieces of the caller's buffer, while an automatic stream reads ahead into
 * a list of views, the first m_givenOut of which the client holds. Each stream has its own lock; a
 * waiting client takes the device's client lock before it, so clients are woken only after the
 * stream lock is released. Destroy only marks a stream, which can go once no transfer and no
 * waiting client uses it.
 */
#include <math.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/stream/SndIODevice.h"

namespace SND {
namespace StreamMgr {

namespace {

// Null comes back both for a null source and for a failed allocation, so SetDeferredOpen checks
// the result only after it has seen a name.
char* CopyString(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* c = static_cast<char*>(SND::MemoryMgr::Allocate(GetPoolID(), n));
  if (c) memcpy(c, s, n);
  return c;
}

// Gives 0 when now is not later than then; the unsigned difference would otherwise wrap to a huge
// time.
float MsSince(uint64_t then, uint64_t now) {
  return now > then ? float(double(now - then) / SndClockTicksPerMs()) : 0.0f;
}

// Euclid's method: for 3072 and 2048 the pair becomes (2048, 1024), then (1024, 0), and 1024 is
// returned.
uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common part.

CSndStmBase::CSndStmBase(CSndIODevice* device, SndFileDescriptor* desc, uint8_t flags)
    : m_next(nullptr), m_deferredName(nullptr), m_deferredId(0), m_hasDeferredId(false), m_deferredFlags(nullptr),
      m_openMode(SND_OPEN_READ), m_desc(desc), m_lastOpTime(device->DeviceTime()), m_device(device), m_name(nullptr),
      m_blockSize(1), m_priority(50), m_flags(flags) {
  // Must be recursive: OpenDeferred holds the lock when it calls SetFileOpen, which takes it
  // again.
  SndMutexInitRecursive(&m_lock);
  uint32_t bs = device->Hook()->QueryBlockSize(*desc);
  // A block size of 0 would divide by zero in the rounding of Request and Seek; 1 means no
  // alignment.
  m_blockSize = bs ? bs : 1;
}

// The stream owns the descriptor passed to its constructor, which must therefore come from the
// stream pool. The file handle inside it is not closed here.
CSndStmBase::~CSndStmBase() {
  SndPoolId pool = GetPoolID();
  SND::MemoryMgr::Release(pool, m_deferredName);
  SND::MemoryMgr::Release(pool, m_deferredFlags);
  SND::MemoryMgr::Release(pool, m_name);
  SND::MemoryMgr::Release(pool, m_desc);
  SndMutexDestroy(&m_lock);
}

// Keeps what OpenDeferred will need; a name takes precedence over the ID. After a failure the
// parts already copied stay with the stream until the destructor frees them.
SNDRESULT CSndStmBase::SetDeferredOpen(const char* fileName, uint32_t fileId, const SndFileOpenFlags* flags,
                                       bool copyFlags) {
  CSndScopedLock lock(&m_lock);
  if (fileName) {
    m_deferredName = CopyString(fileName);
    if (!m_deferredName) return SND_Fail;
  } else {
    m_deferredId = fileId;
    m_hasDeferredId = true;
  }
  // The copy is shallow: customParam is kept as a pointer, so what it points to must stay valid
  // until the file is opened.
  if (flags && copyFlags) {
    m_deferredFlags = static_cast<SndFileOpenFlags*>(SND::MemoryMgr::Allocate(GetPoolID(), sizeof(SndFileOpenFlags)));
    if (!m_deferredFlags) return SND_Fail;
    *m_deferredFlags = *flags;
  }
  return SND_Success;
}

// Reads the record under the lock but calls the resolver without it, so clients can use the stream
// while a slow open runs. The record is released on failure too, so the open cannot be repeated;
// without a resolver the result is SND_Fail.
SNDRESULT CSndStmBase::OpenDeferred() {
  ISndFileLocationResolver* resolver = GetFileLocationResolver();
  SNDRESULT r = SND_Fail;
  bool sync = true;
  const char* name;
  uint32_t id;
  SndFileOpenFlags* flags;
  SndOpenMode mode;
  {
    CSndScopedLock lock(&m_lock);
    name = m_deferredName;
    id = m_deferredId;
    flags = m_deferredFlags;
    // The mode the stream was made with: the first request's direction would
    // truncate a file opened for reading and writing, or fail to make one.
    mode = m_openMode;
  }
  // Only this thread releases the deferred-open record.
  if (resolver) r = name ? resolver->Open(name, mode, flags, sync, *m_desc) : resolver->Open(id, mode, flags, sync, *m_desc);
  SndPoolId pool = GetPoolID();
  CSndScopedLock lock(&m_lock);
  SND::MemoryMgr::Release(pool, m_deferredName);
  SND::MemoryMgr::Release(pool, m_deferredFlags);
  m_deferredName = nullptr;
  m_deferredFlags = nullptr;
  m_hasDeferredId = false;
  // Comes after the resolver has filled the descriptor, because OnFileOpened may read the file
  // size from it.
  if (r == SND_Success) SetFileOpen();
  return r;
}

// The flag is set before OnFileOpened, since the automatic stream's version re-evaluates its need
// and tests whether the file is open.
void CSndStmBase::SetFileOpen() {
  CSndScopedLock lock(&m_lock);
  SetFlag(SND_STM_FILE_OPEN, true);
  OnFileOpened();
}

// Frees the old name, so a pointer obtained earlier through FillInfo is no longer valid. A null
// name clears it.
void CSndStmBase::SetNameCopy(const char* name) {
  CSndScopedLock lock(&m_lock);
  SND::MemoryMgr::Release(GetPoolID(), m_name);
  m_name = CopyString(name);
}

// The name is lent, not copied: it lasts until the next SetNameCopy or the end of the stream.
void CSndStmBase::FillInfo(SndStreamInfo& out) {
  CSndScopedLock lock(&m_lock);
  out.deviceId = m_device->DeviceId();
  out.name = m_name;
  out.fileSize = m_desc->fileSize;
  out.isOpen = IsFileOpen();
}

// ---------------------------------------------------------------------------
// Standard stream.

CSndStdStm::CSndStdStm(CSndIODevice* device, SndFileDescriptor* desc, SndOpenMode mode)
    : CSndStmBase(device, desc, 0), m_position(0), m_buffer(nullptr), m_requestSize(0), m_bytesDone(0),
      m_deadline(0), m_status(SND_STM_STATUS_IDLE), m_requestComplete(false), m_inTransfer(false),
      m_clientWaiting(false), m_requestTime(0) {
  m_openMode = mode;
  // A read-write stream starts without the write flag; Request sets the flag anew for the
  // direction of each request.
  if (mode == SND_OPEN_WRITE || mode == SND_OPEN_WRITE_OVERWRITE) SetFlag(SND_STM_WRITE, true);
}

CSndStdStm::~CSndStdStm() {}

void CSndStdStm::QueryInfo(SndStreamInfo& out) { FillInfo(out); }

SNDRESULT CSndStdStm::SetName(const char* name) {
  SetNameCopy(name);
  return SND_Success;
}

// Keeps the status, the scheduling flag and the device's count in step, so a pending request is
// both schedulable and counted. Callers hold the lock.
void CSndStdStm::SetStatus(uint8_t status) {
  m_status = status;
  bool pending = status == SND_STM_STATUS_PENDING;
  SetFlag(SND_STM_NEEDS_SCHED, pending);
  m_device->SetCounted(this, pending);
}

// Starts one request; a second is refused while the first is pending. An error is permanent, but a
// completed or cancelled stream accepts a new request. Without wait, outSize is the size accepted;
// with wait, it is the final size, or 0 if the request did not complete.
SNDRESULT CSndStdStm::Request(void* buffer, uint32_t size, bool write, bool wait, int8_t priority, float deadline,
                              uint32_t& outSize) {
  outSize = 0;
  {
    CSndScopedLock lock(&m_lock);
    m_bytesDone = 0;
    m_requestComplete = false;
    if (!buffer || priority < 0 || priority > 100 || deadline < 0) return SND_InvalidParameter;
    if (m_status == SND_STM_STATUS_PENDING || m_status == SND_STM_STATUS_ERROR || IsToBeDestroyed()) return SND_Fail;
    SetFlag(SND_STM_WRITE, write);
    m_priority = priority;
    m_deadline = deadline;
    m_buffer = static_cast<uint8_t*>(buffer);
    if (!write) {
      // Reads must ask for whole blocks. The check precedes the cut at the end of the file, so the
      // last read may be a partial block: at position 8192 of a 10000-byte file, a request for
      // 4096 becomes 1808.
      if (size % m_blockSize != 0) return SND_Fail;
      // Before a deferred open the size is unknown; PrepareTransfer makes the cut then.
      if (IsFileOpen()) {
        int64_t left = m_desc->fileSize - m_position;
        if (left <= 0)
          size = 0;
        else if (uint64_t(left) < size)
          size = uint32_t(left);
      }
    }
    m_requestSize = size;
    if (size == 0) {
      // Nothing to transfer, so the request ends here without being counted with the device, and
      // the call succeeds with outSize 0.
      m_status = SND_STM_STATUS_COMPLETED;
      if (!write && IsFileOpen() && m_position >= m_desc->fileSize) SetFlag(SND_STM_EOF, true);
      return SND_Success;
    }
    m_requestTime = SndEngineClockTicks();
    m_lastOpTime = m_requestTime;
    SetStatus(SND_STM_STATUS_PENDING);
    outSize = size;
  }
  if (!wait) return SND_Success;
  // The client lock is held from the status check to the wait, so a wake cannot slip in between
  // and be missed. m_clientWaiting keeps the stream from being deleted while this thread still has
  // to look at it.
  m_device->LockClients();
  for (;;) {
    SndMutexLock(&m_lock);
    bool pending = m_status == SND_STM_STATUS_PENDING;
    m_clientWaiting = pending;
    SndMutexUnlock(&m_lock);
    if (!pending) break;
    m_device->WaitClients();
  }
  m_device->UnlockClients();
  CSndScopedLock lock(&m_lock);
  if (m_status != SND_STM_STATUS_COMPLETED) return SND_Fail;
  // Read again because PrepareTransfer may have shortened the request at the end of the file.
  outSize = m_requestSize;
  return SND_Success;
}

SNDRESULT CSndStdStm::Read(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline,
                           uint32_t& outSize) {
  return Request(buffer, size, false, wait, priority, deadline, outSize);
}

SNDRESULT CSndStdStm::Write(void* data, uint32_t size, bool wait, int8_t priority, float deadline,
                            uint32_t& outSize) {
  return Request(data, size, true, wait, priority, deadline, outSize);
}

int64_t CSndStdStm::Position(bool* endOfFile) {
  CSndScopedLock lock(&m_lock);
  if (endOfFile) *endOfFile = (m_flags & SND_STM_EOF) != 0;
  return m_position;
}

// Rounds the target down to a block and reports the move actually made from the origin. With
// 2048-byte blocks, position 4096 and offset 3000 from the current position, the target 7096
// becomes 6144 and realMove is 2048. Refused while a request is pending.
SNDRESULT CSndStdStm::Seek(int64_t offset, uint32_t origin, int64_t& realMove) {
  realMove = 0;
  CSndScopedLock lock(&m_lock);
  if (m_status == SND_STM_STATUS_PENDING) return SND_Fail;
  int64_t base;
  switch (origin) {
    case SND_MOVE_BEGIN: base = 0; break;
    case SND_MOVE_CURRENT: base = m_position; break;
    case SND_MOVE_END: base = m_desc->fileSize; break;
    default: return SND_InvalidParameter;
  }
  // The first test avoids overflow in the sum, and the second refuses a target before the start. A
  // target past the end is accepted and sets the end-of-file flag.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return SND_InvalidParameter;
  int64_t target = base + offset;
  target -= target % int64_t(m_blockSize);
  m_position = target;
  SetFlag(SND_STM_EOF, IsFileOpen() && target >= m_desc->fileSize);
  realMove = target - base;
  return SND_Success;
}

// Returns once no transfer uses the client's buffer. The last pass also clears m_clientWaiting,
// without which CanBeDestroyed would stay false.
void CSndStdStm::WaitWhileTransferring() {
  m_device->LockClients();
  for (;;) {
    SndMutexLock(&m_lock);
    bool busy = m_inTransfer;
    m_clientWaiting = busy;
    SndMutexUnlock(&m_lock);
    if (!busy) break;
    m_device->WaitClients();
  }
  m_device->UnlockClients();
}

// The status changes first, so no further piece of the request starts and Update leaves the
// position where it was. The wait then ensures that the caller may reuse its buffer on return.
void CSndStdStm::Cancel() {
  {
    CSndScopedLock lock(&m_lock);
    if (m_status == SND_STM_STATUS_PENDING) SetStatus(SND_STM_STATUS_CANCELLED);
  }
  WaitWhileTransferring();
}

void CSndStdStm::Destroy() {
  {
    CSndScopedLock lock(&m_lock);
    SetStatus(SND_STM_STATUS_CANCELLED);
  }
  WaitWhileTransferring();
  // Marked last, in one hold of the lock: from then on the I/O thread may
  // delete the stream at any time. Counted so that it wakes to do so.
  CSndScopedLock lock(&m_lock);
  SetFlag(SND_STM_TO_DESTROY, true);
  m_device->SetCounted(this, true);
}

// Gives back the buffer of the latest request and its size, which may be less than was asked for
// at the end of the file.
void* CSndStdStm::Data(uint32_t& size) {
  CSndScopedLock lock(&m_lock);
  size = m_requestSize;
  return m_buffer;
}

uint32_t CSndStdStm::Status() {
  CSndScopedLock lock(&m_lock);
  return m_status & 0x0F;
}

// A waiting client still locks the stream after it wakes, so it holds off deletion just as a
// transfer does.
bool CSndStdStm::CanBeDestroyed() { return !m_inTransfer && !m_clientWaiting; }

bool CSndStdStm::IsDead() {
  CSndScopedLock lock(&m_lock);
  return m_status == SND_STM_STATUS_ERROR;
}

void CSndStdStm::Kill() {
  CSndIODevice* device = m_device;
  {
    CSndScopedLock lock(&m_lock);
    // Destroy has counted the stream so that the I/O thread will delete it; SetStatus would take
    // that count away.
    if (!IsToBeDestroyed()) SetStatus(SND_STM_STATUS_ERROR);
  }
  device->WakeClients();
}

// Shares the deadline among the transfers left, less the time since the request. With 40000 bytes
// left, a granularity of 16384 and a deadline of 30 ms, that is 3 transfers of 10 ms each; 4 ms
// after the request, 6 ms remain. Never below 0.
float CSndStdStm::EffectiveDeadline(uint64_t now) {
  uint32_t left = m_requestSize > m_bytesDone ? m_requestSize - m_bytesDone : 0;
  uint32_t g = m_device->Granularity();
  uint32_t n = (left + g - 1) / g;
  if (n == 0) n = 1;
  float d = m_deadline / float(n) - MsSince(m_requestTime, now);
  return d > 0 ? d : 0;
}

// Hands out the next piece of the request, at most one granularity long. SND_Fail means there is
// nothing to start, SND_NoMoreData that the request completed here, and SND_StillPending that no
// view was free; in the last case the stream stays counted and can be tried again.
SNDRESULT CSndStdStm::PrepareTransfer(CSndStmMemView*& view, SndTransferInfo& info, void*& buffer) {
  view = nullptr;
  CSndScopedLock lock(&m_lock);
  if (!NeedsScheduling() || IsToBeDestroyed() || m_inTransfer || m_status != SND_STM_STATUS_PENDING) return SND_Fail;
  uint32_t size = m_requestSize - m_bytesDone;
  if (size > m_device->Granularity()) size = m_device->Granularity();
  int64_t filePos = m_position + m_bytesDone;
  if (!IsWrite()) {
    // The file may have been opened after the request (deferred open): the
    // request ends where the file does.
    int64_t left = m_desc->fileSize - filePos;
    // With 904 bytes left in the file, a 4096-byte request that has transferred nothing yet
    // shrinks to 904, so Update sees it complete after this one transfer.
    if (left < int64_t(size)) {
      size = left > 0 ? uint32_t(left) : 0;
      m_requestSize = m_bytesDone + size;
    }
    if (size == 0) {
      SetFlag(SND_STM_EOF, true);
      m_position += m_requestSize;
      m_requestComplete = true;
      SetStatus(SND_STM_STATUS_COMPLETED);
      // Completed without a transfer: the device wakes the waiting client.
      return SND_NoMoreData;
    }
  }
  // Taken after the early exits, so none of them has a view to give back.
  view = m_device->TakeView();
  if (!view) return SND_StillPending;
  view->position = uint64_t(filePos);
  view->size = size;
  // Stream positions count from the start of the file's data; the hook needs them from the start
  // of the underlying file. With startSector 3 and 2048-byte blocks, position 4096 becomes 10240.
  info.filePosition = uint64_t(filePos) + uint64_t(m_desc->startSector) * m_blockSize;
  info.bufferSize = size;
  info.requestedSize = size;
  buffer = m_buffer + m_bytesDone;
  // Counts bytes handed to the device, not bytes finished. With one transfer at a time the two
  // agree by the time Update runs; m_position moves only when the whole request ends.
  m_bytesDone += size;
  m_inTransfer = true;
  m_lastOpTime = m_device->DeviceTime();
  // Not counted while its transfer is in progress; it is again afterwards
  // when more of the request remains.
  SetFlag(SND_STM_NEEDS_SCHED, false);
  m_device->SetCounted(this, false);
  return SND_Success;
}

void CSndStdStm::Update(CSndStmMemView* view, SNDRESULT result) {
  // Once the lock is released the stream may be deleted: keep the device.
  CSndIODevice* device = m_device;
  {
    CSndScopedLock lock(&m_lock);
    m_inTransfer = false;
    // A request cancelled or killed during the transfer keeps that status, whatever the result.
    if (m_status == SND_STM_STATUS_PENDING) {
      if (result == SND_Success) {
        if (m_bytesDone >= m_requestSize) {
          m_requestComplete = true;
          if (!IsWrite() && IsFileOpen() && m_position + int64_t(m_requestSize) >= m_desc->fileSize)
            SetFlag(SND_STM_EOF, true);
          m_position += m_requestSize;
          SetStatus(SND_STM_STATUS_COMPLETED);
        } else {
          // Looks redundant, but it restores the scheduling flag and the count that
          // PrepareTransfer took away, so that the next piece is started.
          SetStatus(SND_STM_STATUS_PENDING);
        }
      } else {
        SetStatus(SND_STM_STATUS_ERROR);
      }
    }
    m_device->GiveView(view);
    if (IsToBeDestroyed() && CanBeDestroyed()) m_device->SetCounted(this, true);
  }
  device->WakeClients();
}

// ---------------------------------------------------------------------------
// Automatic stream.

CSndAutoStm::CSndAutoStm(CSndIODevice* device, SndFileDescriptor* desc, const SndAutoStreamHeuristics& h,
                         uint32_t cacheId, bool pin)
    : CSndStmBase(device, desc, uint8_t(SND_STM_AUTO | (pin ? SND_STM_PIN : 0))), m_nextReadPos(0),
      m_cacheId(cacheId), m_throughput(h.throughput), m_loopStart(h.loopStart), m_loopEnd(h.loopEnd),
      m_bufferSize(0), m_minBufferSize(0), m_virtualBuffering(0), m_effBlockSize(1), m_pinSize(0), m_views(nullptr),
      m_viewsTail(nullptr), m_pendingCount(0), m_givenOut(0), m_minNumBuffers(h.minNumBuffers), m_running(false),
      m_error(false), m_started(false), m_stoppedByDevice(false), m_clientWaiting(false) {
  m_priority = h.priority;
}

CSndAutoStm::~CSndAutoStm() {}

// Must succeed before the stream is used, as the constructor leaves the buffer sizes at 0. The
// hook's block must divide the granularity: 2048 fits 16384, 3000 does not.
SNDRESULT CSndAutoStm::Init(const SndAutoStreamBufferSettings* bs) {
  if (m_desc->fileSize < 0) return SND_InvalidParameter;
  uint32_t hookBlock = m_device->Hook()->QueryBlockSize(*m_desc);
  uint32_t g = m_device->Granularity();
  if (hookBlock < 1 || hookBlock > g || g % hookBlock != 0) return SND_Fail;
  m_blockSize = hookBlock;
  SNDRESULT r = bs ? ComputeBufferSettings(bs->bufferSize, bs->minBufferSize, bs->blockSize)
                   : ComputeBufferSettings(0, 0, 0);
  if (r != SND_Success) return r;
  NormaliseHeuristics();
  return SND_Success;
}

// Chooses among three cases: a client block size, a fixed buffer size, or buffers as large as the
// granularity allows with a minimum size. The first non-zero setting in that order decides and the
// later ones are ignored.
SNDRESULT CSndAutoStm::ComputeBufferSettings(uint32_t bufferSize, uint32_t minBufferSize, uint32_t blockSize) {
  const uint32_t g = m_device->Granularity();
  const uint32_t bs = m_blockSize;
  if (blockSize != 0) {
    // Buffers must be multiples of both block sizes. For 2048 and 3072 the least common multiple
    // is 6144, so a granularity of 16384 gives buffers of 12288 bytes and a minimum of 6144.
    uint64_t lcm = uint64_t(bs) / Gcd(bs, blockSize) * blockSize;
    if (lcm > g) return SND_Fail;
    m_effBlockSize = uint32_t(lcm);
    m_bufferSize = g - g % m_effBlockSize;
    m_minBufferSize = m_effBlockSize;
    return SND_Success;
  }
  m_effBlockSize = bs;
  if (bufferSize != 0) {
    if (bufferSize > g || bufferSize % bs != 0) return SND_Fail;
    m_bufferSize = m_minBufferSize = bufferSize;
    return SND_Success;
  }
  m_bufferSize = g - g % bs;
  uint32_t minimum = bs;
  // Rounds up to whole blocks: a minimum of 5000 with 2048-byte blocks becomes 6144.
  if (minBufferSize > bs) minimum = uint32_t((uint64_t(minBufferSize) + bs - 1) / bs * bs);
  if (m_bufferSize < minimum) return SND_Fail;
  m_minBufferSize = minimum;
  return SND_Success;
}

// Brings client values into the range the rest relies on. The throughput is a divisor in
// EffectiveDeadline, so it must not be 0. The loop end can be cut to the file size only when the
// file is open; OnFileOpened does it otherwise.
void CSndAutoStm::NormaliseHeuristics() {
  if (m_throughput < 1.0f) m_throughput = 1.0f;
  if (m_minNumBuffers == 0) m_minNumBuffers = 1;
  // Transfers restart at the loop start, so it must lie on a block boundary.
  m_loopStart -= m_loopStart % m_blockSize;
  if (IsFileOpen() && m_loopEnd > uint64_t(m_desc->fileSize)) m_loopEnd = uint32_t(m_desc->fileSize);
  // An empty loop region would never move the read position forward.
  if (m_loopEnd != 0 && m_loopEnd <= m_loopStart) m_loopEnd = 0;
}

void CSndAutoStm::QueryInfo(SndStreamInfo& out) { FillInfo(out); }

SNDRESULT CSndAutoStm::SetName(const char* name) {
  SetNameCopy(name);
  return SND_Success;
}

void CSndAutoStm::Heuristics(SndAutoStreamHeuristics& out) {
  CSndScopedLock lock(&m_lock);
  out.throughput = m_throughput;
  out.loopStart = m_loopStart;
  out.loopEnd = m_loopEnd;
  out.minNumBuffers = m_minNumBuffers;
  out.priority = m_priority;
}

// The amount to read ahead: 100 bytes per ms with a target of 380 ms gives 38000 bytes. It is
// capped because converting a larger double to uint32_t is undefined.
uint32_t CSndAutoStm::NominalBuffering() {
  double n = double(m_throughput) * double(m_device->TargetBufferingMs());
  return n >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(n);
}

// Covers views not yet given out, those still in flight included, but leaves out bytes past the
// loop end.
uint32_t CSndAutoStm::BufferedBytes() {
  CSndScopedLock lock(&m_lock);
  return m_virtualBuffering;
}

// The client's views lead the list, so skipping m_givenOut entries finds the first one read ahead,
// ready or not. Callers hold the lock.
CSndStmMemView* CSndAutoStm::FirstNotGivenOut() const {
  CSndStmMemView* v = m_views;
  for (uint32_t i = 0; v && i < m_givenOut; ++i) v = v->next;
  return v;
}

// Does nothing for a view that is not in the list. The byte count and m_givenOut are left to the
// caller.
void CSndAutoStm::Unlink(CSndStmMemView* v) {
  CSndStmMemView** link = &m_views;
  CSndStmMemView* prev = nullptr;
  while (*link && *link != v) {
    prev = *link;
    link = &(*link)->next;
  }
  if (!*link) return;
  *link = v->next;
  if (m_viewsTail == v) m_viewsTail = prev;
  v->next = nullptr;
}

void CSndAutoStm::ReleaseView(CSndStmMemView* v) { m_device->GiveView(v); }

// Continues after the last view read ahead, or from the client's position when there is none. With
// a loop from 4096 to 10000, a last view ending at 10240 sends the next transfer back to 4096.
uint64_t CSndAutoStm::NextTransferPosition() const {
  uint64_t pos;
  CSndStmMemView* first = FirstNotGivenOut();
  if (first && m_viewsTail)
    pos = m_viewsTail->position + m_viewsTail->size;
  else
    pos = uint64_t(m_nextReadPos);
  if (m_loopEnd != 0 && pos >= m_loopEnd) pos = m_loopStart;
  return pos;
}

// Cuts a full buffer at the end of the file and, for a pin, at the pin size; 0 means nothing is
// left to read. With buffers of 4096 and a pin size of 5000, the transfer at 4096 is 904 bytes.
uint32_t CSndAutoStm::NextTransferSize(uint64_t pos) const {
  uint64_t size = m_bufferSize;
  if (IsFileOpen()) {
    uint64_t fileSize = uint64_t(m_desc->fileSize);
    size = pos >= fileSize ? 0 : (fileSize - pos < size ? fileSize - pos : size);
  }
  if (m_flags & SND_STM_PIN) size = pos >= m_pinSize ? 0 : (m_pinSize - pos < size ? m_pinSize - pos : size);
  return uint32_t(size);
}

bool CSndAutoStm::NeedsData() const {
  if (m_error || !NeedsScheduling() || IsToBeDestroyed()) return false;
  // A blocking device serves one transfer of a stream at a time.
  if (!m_device->IsDeferred() && m_pendingCount) return false;
  // Reading ahead may reach the end of the file well before the client does, so the end-of-file
  // flag alone would not stop it.
  if (IsFileOpen() && NextTransferSize(NextTransferPosition()) == 0) return false;
  uint32_t notGivenOut = 0;
  for (CSndStmMemView* v = FirstNotGivenOut(); v; v = v->next) ++notGivenOut;
  // Either shortage is enough: too few bytes buffered, or too few views even though the bytes
  // suffice.
  return m_virtualBuffering < const_cast<CSndAutoStm*>(this)->NominalBuffering() || notGivenOut < m_minNumBuffers;
}

// Derives the flags and the device's count from the current state; methods call it after changing
// the running state, the views, the position or the loop. End of file here refers to the client's
// next position, not to what was read ahead. Callers hold the lock.
void CSndAutoStm::EvaluateNeed() {
  if (m_loopEnd != 0 || !IsFileOpen() || m_nextReadPos < m_desc->fileSize) {
    SetFlag(SND_STM_EOF, false);
    SetFlag(SND_STM_NEEDS_SCHED, m_running && !IsToBeDestroyed());
  } else {
    SetFlag(SND_STM_EOF, true);
    SetFlag(SND_STM_NEEDS_SCHED, false);
  }
  bool counted = NeedsData();
  // A marked stream needs no data, yet it is counted so that the I/O thread wakes to delete it.
  if (IsToBeDestroyed() && CanBeDestroyed()) counted = true;
  m_device->SetCounted(this, counted);
}

void CSndAutoStm::FlushNotGivenOut() {
  // Views after those given out are dropped: ready ones go back to the
  // device, pending ones are cancelled and go back when their transfer ends.
  CSndStmMemView* keepTail = nullptr;
  CSndStmMemView* v = m_views;
  for (uint32_t i = 0; v && i < m_givenOut; ++i) {
    keepTail = v;
    v = v->next;
  }
  if (keepTail)
    keepTail->next = nullptr;
  else
    m_views = nullptr;
  m_viewsTail = keepTail;
  bool cancelAll = !m_device->IsDeferred() ? false : true;
  while (v) {
    CSndStmMemView* next = v->next;
    v->next = nullptr;
    // The subtraction is capped so the count cannot wrap below 0, and virtualSize is cleared so
    // the same bytes are not taken off twice.
    m_virtualBuffering -= v->virtualSize < m_virtualBuffering ? v->virtualSize : m_virtualBuffering;
    v->virtualSize = 0;
    if (v->status == SND_VIEW_READY) {
      ReleaseView(v);
    } else {
      // The view stays in m_pendingCount until Update runs for it, which also holds off deletion
      // of the stream.
      v->status = SND_VIEW_CANCELLED;
      if (m_device->IsDeferred()) m_device->CancelTransfer(this, v, cancelAll);
    }
    v = next;
  }
}

// Fails for good once the stream has had an error. On a running stream it only clears the device's
// waiting-for-memory state.
SNDRESULT CSndAutoStm::Start() {
  {
    CSndScopedLock lock(&m_lock);
    if (m_error) return SND_Fail;
    if (!m_running) {
      m_running = true;
      m_started = true;
      m_stoppedByDevice = false;
      EvaluateNeed();
      m_lastOpTime = m_device->DeviceTime();
    }
  }
  m_device->ClearWaitingForMemory();
  return SND_Success;
}

// Drops what was read ahead but keeps m_nextReadPos, so Start resumes where the client stopped
// reading. Buffers the client holds remain until it releases them.
SNDRESULT CSndAutoStm::Stop() {
  CSndScopedLock lock(&m_lock);
  m_running = false;
  // Keeps ResumeIfStarted from restarting a stream that the client itself stopped.
  m_stoppedByDevice = false;
  SetFlag(SND_STM_NEEDS_SCHED, false);
  FlushNotGivenOut();
  EvaluateNeed();
  return SND_Success;
}

// Returns the drop in the buffering count, which includes cancelled transfers whose memory comes
// back only later. All bits set in upTo drops everything not given out.
uint32_t CSndAutoStm::ReleaseMemoryAndStop(uint32_t upTo) {
  CSndScopedLock lock(&m_lock);
  uint32_t before = m_virtualBuffering;
  bool wasRunning = m_running;
  m_running = false;
  // Set only for a running stream, so one the client had already stopped is not resumed later.
  if (wasRunning) m_stoppedByDevice = true;
  SetFlag(SND_STM_NEEDS_SCHED, false);
  if (upTo == 0xFFFFFFFFu) {
    FlushNotGivenOut();
  } else {
    // The data the client needs last goes first; what it reads next stays.
    uint32_t listed = 0;
    for (CSndStmMemView* v = m_views; v; v = v->next) ++listed;
    uint32_t released = 0;
    // Works in whole views and may exceed upTo: 10000 asked of 4096-byte views releases three,
    // 12288 bytes. The views the client holds are never reached.
    while (released < upTo && listed > m_givenOut && m_viewsTail) {
      CSndStmMemView* v = m_viewsTail;
      Unlink(v);
      --listed;
      released += v->virtualSize;
      m_virtualBuffering -= v->virtualSize < m_virtualBuffering ? v->virtualSize : m_virtualBuffering;
      v->virtualSize = 0;
      if (v->status == SND_VIEW_READY) {
        ReleaseView(v);
      } else {
        // Given back when its transfer ends.
        v->status = SND_VIEW_CANCELLED;
        if (m_device->IsDeferred()) {
          // Cancelling all of the file's transfers is allowed only when no view that stays in the
          // list is still waiting for one.
          bool othersPending = false;
          for (CSndStmMemView* w = FirstNotGivenOut(); w; w = w->next)
            othersPending |= w->status == SND_VIEW_PENDING;
          bool cancelAll = !othersPending;
          m_device->CancelTransfer(this, v, cancelAll);
        }
      }
    }
  }
  EvaluateNeed();
  return before - m_virtualBuffering;
}

void CSndAutoStm::ResumeIfStarted() {
  bool resume;
  {
    CSndScopedLock lock(&m_lock);
    resume = m_started && m_stoppedByDevice && !m_running && !m_error;
  }
  // Called after the lock is released; Start checks the error state again under its own lock.
  if (resume) Start();
}

void CSndAutoStm::SetPriority(int8_t priority) {
  CSndScopedLock lock(&m_lock);
  m_priority = priority;
}

// Picks a throughput whose nominal buffering covers the pin size, rounded up to whole blocks and
// at least 2048 bytes. A pin of 5000 with 2048-byte blocks gives 6144 bytes, about 16.2 bytes per
// ms at a target of 380 ms.
void CSndAutoStm::SetThroughputFromPinSize(uint32_t pinSize, float targetBufferingMs) {
  uint64_t bytes = (uint64_t(pinSize) + m_blockSize - 1) / m_blockSize * m_blockSize;
  if (bytes < 2048) bytes = 2048;
  m_throughput = targetBufferingMs > 0 ? float(double(bytes) / targetBufferingMs) : float(bytes);
  // Round-off must not leave the nominal buffering below the pin size.
  while (NominalBuffering() < bytes && targetBufferingMs > 0) m_throughput = nextafterf(m_throughput, 1e30f);
}

int64_t CSndAutoStm::Position(bool* endOfFile) {
  CSndScopedLock lock(&m_lock);
  // The oldest buffer the client holds, else the first ready one; a transfer
  // still in flight is no buffer yet (after a loop it may lie elsewhere).
  CSndStmMemView* v = m_givenOut ? m_views : FirstNotGivenOut();
  if (v && v->status != SND_VIEW_READY) v = nullptr;
  // A held buffer of 2048 bytes at 4096 gives 4096, although m_nextReadPos is already 6144.
  int64_t pos = v ? int64_t(v->position) : m_nextReadPos;
  if (endOfFile) *endOfFile = IsFileOpen() && pos >= m_desc->fileSize;
  return pos;
}

// Changes where the next buffer comes from; buffers the client holds stay valid. A move from the
// current position starts at the oldest held buffer, as Position reports it. The target is rounded
// down to a block, as in the standard stream.
SNDRESULT CSndAutoStm::Seek(int64_t offset, uint32_t origin, int64_t& realMove) {
  realMove = 0;
  int64_t base;
  switch (origin) {
    case SND_MOVE_BEGIN: base = 0; break;
    case SND_MOVE_CURRENT: base = Position(nullptr); break;
    case SND_MOVE_END: base = m_desc->fileSize; break;
    default: return SND_InvalidParameter;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return SND_InvalidParameter;
  int64_t target = base + offset;
  target -= target % int64_t(m_blockSize);
  CSndScopedLock lock(&m_lock);
  m_nextReadPos = target;
  CSndStmMemView* first = FirstNotGivenOut();
  // Data read ahead is kept when it begins exactly at the target, which lets a client seek to the
  // loop start without losing what was read there.
  if (first && int64_t(first->position) != target) FlushNotGivenOut();
  EvaluateNeed();
  realMove = target - base;
  return SND_Success;
}

SNDRESULT CSndAutoStm::SetHeuristics(const SndAutoStreamHeuristics& h) {
  if (h.priority > 100 || h.priority < 0) return SND_InvalidParameter;
  CSndScopedLock lock(&m_lock);
  m_priority = h.priority;
  uint32_t oldStart = m_loopStart, oldEnd = m_loopEnd;
  m_throughput = h.throughput;
  m_minNumBuffers = h.minNumBuffers;
  m_loopStart = h.loopStart;
  m_loopEnd = h.loopEnd;
  NormaliseHeuristics();
  // A new loop changes both the order of reading and how many bytes count, so the buffering count
  // is rebuilt from the views that still fit.
  if (m_loopStart != oldStart || m_loopEnd != oldEnd) {
    // Keep only the views that still follow the read order of the new loop.
    uint64_t expected = uint64_t(m_nextReadPos);
    bool first = true;
    m_virtualBuffering = 0;
    for (CSndStmMemView* v = FirstNotGivenOut(); v; v = v->next) {
      // The first view may also lie at the loop start, when the client's position has reached the
      // loop end.
      bool follows = v->position == expected || (first && m_loopEnd != 0 && expected >= m_loopEnd &&
                                                 v->position == m_loopStart);
      if (!follows) {
        // Drop this one and everything after it. They are not in the new
        // count, so the flush takes nothing off for them.
        uint32_t keepCount = 0;
        for (CSndStmMemView* w = m_views; w != v; w = w->next) ++keepCount;
        for (CSndStmMemView* w = v; w; w = w->next) w->virtualSize = 0;
        // The flush keeps the first m_givenOut views, so the field holds the number of views to
        // keep just for that call.
        uint8_t saved = m_givenOut;
        m_givenOut = uint8_t(keepCount);
        FlushNotGivenOut();
        m_givenOut = saved;
        break;
      }
      first = false;
      expected = v->position + v->size;
      uint32_t counted = v->size;
      // Bytes past the loop end are not counted: with a loop end of 10000, a 4096-byte view at
      // 8192 counts as 1808.
      if (m_loopEnd != 0 && v->position < m_loopEnd && v->position + v->size > m_loopEnd)
        counted = uint32_t(m_loopEnd - v->position);
      v->virtualSize = counted;
      m_virtualBuffering += counted;
      if (m_loopEnd != 0 && expected >= m_loopEnd) expected = m_loopStart;
    }
  }
  EvaluateNeed();
  return SND_Success;
}

// Computes the sizes again with no fixed buffer or client block size. A minimum that does not fit
// puts the stream in its permanent error state.
SNDRESULT CSndAutoStm::SetMinBufferSize(uint32_t bytes) {
  bool failed;
  {
    CSndScopedLock lock(&m_lock);
    uint32_t oldMin = m_minBufferSize;
    failed = ComputeBufferSettings(0, bytes, 0) != SND_Success;
    if (failed) {
      m_error = true;
      m_running = false;
      SetFlag(SND_STM_NEEDS_SCHED, false);
      FlushNotGivenOut();
      EvaluateNeed();
    } else if (m_minBufferSize > oldMin) {
      CSndStmMemView* first = FirstNotGivenOut();
      for (CSndStmMemView* v = first; v; v = v->next) {
        // A ready view shorter than the new minimum forces everything read ahead to be read again,
        // except a view that ends the file, which cannot be longer.
        if (v->status == SND_VIEW_READY && v->size < m_minBufferSize &&
            !(IsFileOpen() && v->position + v->size >= uint64_t(m_desc->fileSize))) {
          FlushNotGivenOut();
          break;
        }
      }
      EvaluateNeed();
    }
  }
  // A client waiting in NextBuffer must wake to see the error.
  if (failed) m_device->WakeClients();
  return failed ? SND_Fail : SND_Success;
}

// SND_NoMoreData means that no more is on its way for now: enough is buffered, the file has ended,
// or the device waits for memory. SND_DataReady means that some data is ready and more is coming.
SNDRESULT CSndAutoStm::BufferingStatus(uint32_t& readyBytes) {
  readyBytes = 0;
  CSndScopedLock lock(&m_lock);
  if (m_error) return SND_Fail;
  if (!IsFileOpen()) return SND_NoDataReady;
  bool needsMore = (m_flags & SND_STM_COUNTED) != 0 || m_pendingCount != 0;
  // What the cache holds counts as ready: take it while it brings data.
  while (needsMore && m_device->ServeFromCache(this)) {
  }
  for (CSndStmMemView* v = FirstNotGivenOut(); v; v = v->next)
    if (v->status == SND_VIEW_READY) readyBytes += v->size;
  needsMore = (m_flags & SND_STM_COUNTED) != 0 || m_pendingCount != 0;
  if (!needsMore || m_device->IsWaitingForMemory()) return SND_NoMoreData;
  return readyBytes ? SND_DataReady : SND_NoDataReady;
}

// One attempt without waiting; the caller holds the lock. canWait tells whether data may still
// arrive, so that NextBuffer does not wait for something that will not come.
SNDRESULT CSndAutoStm::TryNextBuffer(void*& buffer, uint32_t& size, bool& canWait) {
  canWait = false;
  if (m_error) return SND_Fail;
  CSndStmMemView* v = FirstNotGivenOut();
  // After the last buffer of a loop, m_nextReadPos lies at or past the loop end while the next
  // view lies at the loop start. A client that loops seeks back first, so the two match; one that
  // reads straight on arrives here, and the loop is dropped.
  if (v && v->status == SND_VIEW_READY && int64_t(v->position) != m_nextReadPos) {
    // The client moved elsewhere: what was read ahead is of no use.
    m_loopEnd = 0;
    FlushNotGivenOut();
    EvaluateNeed();
    v = nullptr;
  }
  // Nothing read ahead: another stream of the same data may have it cached.
  if (!v && IsFileOpen() && m_device->ServeFromCache(this)) v = FirstNotGivenOut();
  if (v && v->status == SND_VIEW_READY) {
    // From here the view belongs to the client's part of the list and no longer counts as read
    // ahead, which may make the stream need data again.
    ++m_givenOut;
    m_nextReadPos = int64_t(v->position + v->size);
    size = v->size;
    buffer = v->block->data + v->offset;
    m_virtualBuffering -= v->virtualSize < m_virtualBuffering ? v->virtualSize : m_virtualBuffering;
    v->virtualSize = 0;
    EvaluateNeed();
    // SND_NoMoreData comes with a valid buffer here: it is the last one, and the client still has
    // to release it.
    bool eof = m_loopEnd == 0 && IsFileOpen() && m_nextReadPos >= m_desc->fileSize;
    return eof ? SND_NoMoreData : SND_DataReady;
  }
  if (!v && m_loopEnd == 0 && IsFileOpen() && m_nextReadPos >= m_desc->fileSize) return SND_NoMoreData;
  canWait = NeedsScheduling() || m_pendingCount != 0;
  return SND_NoDataReady;
}

// Repeats the attempt until it yields a buffer, an end or an error, or until waiting is pointless.
SNDRESULT CSndAutoStm::NextBuffer(void*& buffer, uint32_t& size, bool wait) {
  buffer = nullptr;
  size = 0;
  for (;;) {
    bool canWait;
    {
      CSndScopedLock lock(&m_lock);
      SNDRESULT r = TryNextBuffer(buffer, size, canWait);
      if (r != SND_NoDataReady || !wait || !canWait) return r;
    }
    // The state is checked again under the client lock, since a transfer may have ended after the
    // failed attempt; its wake would otherwise be missed. The stream lock is free during the wait
    // so that Update can run.
    m_device->LockClients();
    SndMutexLock(&m_lock);
    CSndStmMemView* v = FirstNotGivenOut();
    bool stillNothing = !m_error && !(v && v->status == SND_VIEW_READY) && (NeedsScheduling() || m_pendingCount);
    m_clientWaiting = stillNothing;
    SndMutexUnlock(&m_lock);
    if (stillNothing) m_device->WaitClients();
    SndMutexLock(&m_lock);
    m_clientWaiting = false;
    SndMutexUnlock(&m_lock);
    m_device->UnlockClients();
  }
}

// Buffers go back in the order they were given out, oldest first. Fails when the client holds
// none.
SNDRESULT CSndAutoStm::ReleaseStreamBuffer() {
  CSndScopedLock lock(&m_lock);
  if (m_givenOut == 0 || !m_views) return SND_Fail;
  CSndStmMemView* v = m_views;
  m_views = v->next;
  if (m_viewsTail == v) m_viewsTail = nullptr;
  v->next = nullptr;
  --m_givenOut;
  ReleaseView(v);
  EvaluateNeed();
  return SND_Success;
}

// Returns without waiting for transfers. Their cancelled views come back through Update, which
// then counts the stream for deletion; buffers from NextBuffer must not be used any more.
void CSndAutoStm::Destroy() {
  CSndScopedLock lock(&m_lock);
  SetFlag(SND_STM_TO_DESTROY, true);
  m_running = false;
  SetFlag(SND_STM_NEEDS_SCHED, false);
  m_givenOut = 0;  // everything goes back, buffers given out included
  FlushNotGivenOut();
  EvaluateNeed();
}

// Update still runs on the stream for each pending view, so all of them must have ended first.
bool CSndAutoStm::CanBeDestroyed() { return m_pendingCount == 0 && !m_clientWaiting; }

bool CSndAutoStm::IsDead() {
  CSndScopedLock lock(&m_lock);
  return m_error;
}

// Keeps the views and the client's buffers, unlike Destroy; later calls of NextBuffer fail.
void CSndAutoStm::Kill() {
  CSndIODevice* device = m_device;
  {
    CSndScopedLock lock(&m_lock);
    m_error = true;
    m_running = false;
    SetFlag(SND_STM_NEEDS_SCHED, false);
    EvaluateNeed();
  }
  device->WakeClients();
}

// Makes the loop checks that had to wait for the file size. SetFileOpen calls it with the lock
// held.
void CSndAutoStm::OnFileOpened() {
  if (m_loopEnd > uint64_t(m_desc->fileSize)) m_loopEnd = uint32_t(m_desc->fileSize);
  if (m_loopEnd != 0 && m_loopEnd <= m_loopStart) m_loopEnd = 0;
  EvaluateNeed();
}

// The time until the client runs out of data: 38000 bytes at 100 bytes per ms last 380 ms, and an
// empty stream gives 0.
float CSndAutoStm::EffectiveDeadline(uint64_t) { return float(m_virtualBuffering) / m_throughput; }

// Adds the view at the tail and counts it as pending at once, so the next transfer position
// already follows it. Callers hold the lock.
void CSndAutoStm::AppendView(CSndStmMemView* view, uint64_t pos) {
  view->position = pos;
  uint32_t counted = view->size;
  if (m_loopEnd != 0 && pos < m_loopEnd && pos + view->size > m_loopEnd) counted = uint32_t(m_loopEnd - pos);
  view->virtualSize = counted;
  m_virtualBuffering += counted;
  if (m_viewsTail)
    m_viewsTail->next = view;
  else
    m_views = view;
  m_viewsTail = view;
  ++m_pendingCount;
  m_lastOpTime = m_device->DeviceTime();
}

// SND_Fail means no data is needed after all, and the count is corrected; SND_StillPending means
// the device had no view to give. On success a null buffer marks a view that joined another
// transfer.
SNDRESULT CSndAutoStm::PrepareTransfer(CSndStmMemView*& view, SndTransferInfo& info, void*& buffer) {
  view = nullptr;
  buffer = nullptr;
  CSndScopedLock lock(&m_lock);
  if (!NeedsData()) {
    EvaluateNeed();
    return SND_Fail;
  }
  uint64_t pos = NextTransferPosition();
  uint32_t size = NextTransferSize(pos);
  if (size == 0) {
    EvaluateNeed();
    return SND_Fail;
  }
  view = m_device->TakeStreamView(this, m_cacheId, pos, size, m_blockSize, uint64_t(m_desc->fileSize), false);
  if (!view) return SND_StillPending;
  AppendView(view, pos);
  EvaluateNeed();
  info.filePosition = pos + uint64_t(m_desc->startSector) * m_blockSize;
  info.bufferSize = m_device->Granularity();
  // The view's own size is reported, not the size asked for.
  info.requestedSize = view->size;
  // A view that joined a transfer in flight has nothing to transfer itself.
  if (!view->joined) buffer = view->block->data + view->offset;
  return SND_Success;
}

// Adds one view whose data is already there, without a transfer. Takes no lock itself.
bool CSndAutoStm::TakeFromCache() {
  if (m_error || !IsFileOpen() || !m_running || IsToBeDestroyed()) return false;
  // Stops at the nominal buffering, so repeated calls cannot fill the stream without limit.
  if (m_virtualBuffering >= NominalBuffering()) return false;
  uint64_t pos = NextTransferPosition();
  uint32_t size = NextTransferSize(pos);
  if (size == 0) return false;
  CSndStmMemView* view =
      m_device->TakeStreamView(this, m_cacheId, pos, size, m_blockSize, uint64_t(m_desc->fileSize), true);
  if (!view) return false;
  AppendView(view, pos);
  // No transfer will end for this view, so the pending count that AppendView raised is taken back;
  // otherwise the stream could never be deleted.
  --m_pendingCount;
  view->status = SND_VIEW_READY;
  EvaluateNeed();
  return true;
}

// Ends one transfer. The device is kept in a local because the stream may be deleted once the lock
// is released.
void CSndAutoStm::Update(CSndStmMemView* view, SNDRESULT result) {
  CSndIODevice* device = m_device;
  {
    CSndScopedLock lock(&m_lock);
    --m_pendingCount;
    // The result is ignored here, so a cancelled transfer that reports failure does not put the
    // stream in error.
    if (view->status == SND_VIEW_CANCELLED) {
      // Already out of the list and of the buffering count.
      ReleaseView(view);
    } else if (result == SND_Success && !m_error && !IsToBeDestroyed()) {
      view->status = SND_VIEW_READY;
    } else {
      // Also reached by a successful transfer of a killed stream, whose data is no longer wanted.
      Unlink(view);
      m_virtualBuffering -= view->virtualSize < m_virtualBuffering ? view->virtualSize : m_virtualBuffering;
      ReleaseView(view);
      if (result != SND_Success) {
        m_error = true;
        m_running = false;
        SetFlag(SND_STM_NEEDS_SCHED, false);
      }
    }
    EvaluateNeed();
  }
  device->WakeClients();
}

}  // namespace StreamMgr
}  // namespace SND
