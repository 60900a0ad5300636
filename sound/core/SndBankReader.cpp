/*
 * Decodes little-endian values from a bounded byte range and supplies the bank bytes themselves,
 * either from memory or from a stream read in whole blocks. SetMemory or one of the opens chooses
 * the source, and a non-null stream_ takes precedence over memPos_. In stream mode pos_ and avail_
 * mark the unread part of buffer_; the stream's own position is already past those bytes, so reads
 * and skips use them up before moving on. Init comes first and Close ends each stream, while
 * buffer_ is kept for the next one until Term.
 */
#include "sound/core/SndBankReader.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndStreamMgr.h"

namespace {
constexpr uint32_t kMinBuffer = 32768;
constexpr uint32_t kAlign = 32;
}  // namespace

// ---------------------------------------------------------------------------
// Cursor

uint8_t SndBankCursor::U8() {
  // Has also fails once overrun is set, so after the first failed read every later one yields zero
  // too, even if bytes remain.
  if (!Has(1)) {
    overrun = true;
    return 0;
  }
  uint8_t v = p[0];
  ++p;
  --left;
  return v;
}

uint16_t SndBankCursor::U16() {
  if (!Has(2)) {
    overrun = true;
    return 0;
  }
  // Built byte by byte, so p needs no alignment and the host's byte order does not matter: bytes
  // 34 12 (hex) give 0x1234.
  uint16_t v = uint16_t(p[0] | p[1] << 8);
  p += 2;
  left -= 2;
  return v;
}

uint32_t SndBankCursor::U32() {
  if (!Has(4)) {
    overrun = true;
    return 0;
  }
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  p += 4;
  left -= 4;
  return v;
}

float SndBankCursor::F32() {
  uint32_t u = U32();
  float f;
  memcpy(&f, &u, 4);
  return f;
}

double SndBankCursor::F64() {
  // The low half is read in its own statement because C++ does not fix the order of two U32 calls
  // inside one expression.
  const uint64_t lo = U32();
  const uint64_t u = lo | uint64_t(U32()) << 32;
  double d;
  memcpy(&d, &u, 8);
  return d;
}

const uint8_t* SndBankCursor::Bytes(uint32_t n) {
  if (!Has(n)) {
    overrun = true;
    return nullptr;
  }
  const uint8_t* r = p;
  p += n;
  left -= n;
  return r;
}

bool SndBankCursor::Reserve(uint32_t count, uint32_t recordSize) {
  // The product is taken in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32 bits and
  // pass. Nothing is consumed here.
  if (!Has(uint64_t(count) * recordSize)) {
    overrun = true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reader

CSndBankFileReader::CSndBankFileReader()
    : buffer_(nullptr), pos_(0), avail_(0), capacity_(0), blockSize_(0), acquireBlock_(nullptr), memPos_(nullptr),
      stream_(nullptr), throughput_(1048.576f), priority_(50), initialised_(false) {}

CSndBankFileReader::~CSndBankFileReader() {}

SNDRESULT CSndBankFileReader::Init() {
  // The pointers below are cleared without freeing, so a second Init before Term is refused; it
  // would lose buffer_.
  if (initialised_) return SND_Fail;
  throughput_ = 1048.576f;
  priority_ = 50;
  buffer_ = nullptr;
  pos_ = avail_ = capacity_ = blockSize_ = 0;
  acquireBlock_ = nullptr;
  memPos_ = nullptr;
  stream_ = nullptr;
  initialised_ = true;
  return SND_Success;
}

SNDRESULT CSndBankFileReader::Term() {
  Close();
  ReleaseBytes();
  if (buffer_) SND::MemoryMgr::ReleaseAligned(SND::DefaultPoolId(), buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  initialised_ = false;
  return SND_Success;
}

// Forgets buffered bytes and the memory source but, unlike Close, leaves the stream open.
void CSndBankFileReader::Reset() {
  avail_ = 0;
  pos_ = 0;
  memPos_ = nullptr;
}

SNDRESULT CSndBankFileReader::SetMemory(const void* data, uint32_t size) {
  memPos_ = static_cast<const uint8_t*>(data);
  avail_ = data ? size : 0;
  // A null bank becomes an open source of zero bytes: with memPos_ non-null, Read answers success
  // and a count of 0 instead of SND_Fail.
  if (!memPos_) memPos_ = reinterpret_cast<const uint8_t*>("");
  return SND_Success;
}

SNDRESULT CSndBankFileReader::OpenByID(uint32_t fileID, uint32_t offset, uint32_t codec, void* customParam,
                                       uint8_t languageFlag) {
  CSndStreamMgr* mgr = SND::StreamMgr::GetInstance();
  if (!mgr) return SND_StreamMgrNotInitialized;
  SndFileOpenFlags flags = {};
  flags.companyId = 0;
  flags.codecId = codec;
  flags.customParam = customParam;
  flags.isLanguageSpecific = languageFlag;
  flags.cacheId = 0xFFFFFFFFu;
  SND::StreamMgr::ISndStdStream* s = nullptr;
  SNDRESULT r = mgr->CreateStdStream(fileID, &flags, SND_OPEN_READ, s, true);
  // Only a caller that passed languageFlag 1 gets a second try, without the flag.
  if (r != SND_Success && languageFlag == 1) {
    flags.isLanguageSpecific = 0;
    s = nullptr;
    r = mgr->CreateStdStream(fileID, &flags, SND_OPEN_READ, s, true);
  }
  if (r != SND_Success) return r;
  if (!s) return SND_Fail;
  // Set before FinishOpen, which works on stream_; if that fails, the stream stays open until
  // Close.
  stream_ = s;
  return FinishOpen(offset);
}

SNDRESULT CSndBankFileReader::OpenByName(const char* fileName, uint32_t offset, void* customParam) {
  CSndStreamMgr* mgr = SND::StreamMgr::GetInstance();
  if (!mgr) return SND_StreamMgrNotInitialized;
  SndFileOpenFlags flags = {};
  flags.customParam = customParam;
  flags.isLanguageSpecific = 1;
  flags.cacheId = 0xFFFFFFFFu;
  SND::StreamMgr::ISndStdStream* s = nullptr;
  SNDRESULT r = mgr->CreateStdStream(fileName, &flags, SND_OPEN_READ, s, true);
  // By name, the language-specific file is tried first whatever the caller wants, and the common
  // one only when that fails.
  if (r != SND_Success) {
    flags.isLanguageSpecific = 0;
    s = nullptr;
    r = mgr->CreateStdStream(fileName, &flags, SND_OPEN_READ, s, true);
  }
  if (r != SND_Success) return r;
  if (!s) return SND_Fail;
  stream_ = s;
  return FinishOpen(offset);
}

SNDRESULT CSndBankFileReader::FinishOpen(uint32_t offset) {
  pos_ = 0;
  avail_ = 0;
  memPos_ = nullptr;
  blockSize_ = stream_->BlockSize();
  if (blockSize_ == 0) return SND_Fail;
  // The buffer is replaced only when it cannot hold one block of the new stream; Refill rounds
  // capacity_ down to whole blocks and needs at least one.
  if (capacity_ < blockSize_ || !buffer_) {
    uint32_t want = blockSize_ > kMinBuffer ? blockSize_ : kMinBuffer;
    if (buffer_) SND::MemoryMgr::ReleaseAligned(SND::DefaultPoolId(), buffer_);
    buffer_ = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(SND::DefaultPoolId(), want, kAlign));
    capacity_ = buffer_ ? want : 0;
    if (!buffer_) return SND_InsufficientMemory;
  }
  // Seek may stop short of the offset, and Skip covers the rest: with offset 5000 and moved 4096,
  // 904 bytes are skipped.
  if (offset) {
    int64_t moved = 0;
    SNDRESULT r = stream_->Seek(int64_t(offset), SND_MOVE_BEGIN, moved);
    if (r != SND_Success) return r;
    uint32_t rest = offset - uint32_t(moved), skipped = 0;
    if (rest) {
      r = Skip(rest, &skipped);
      if (r != SND_Success) return r;
      if (skipped != rest) return SND_Fail;
    }
  }
  return SND_Success;
}

SNDRESULT CSndBankFileReader::Close() {
  if (stream_) stream_->Destroy();
  stream_ = nullptr;
  memPos_ = nullptr;
  avail_ = 0;
  pos_ = 0;
  return SND_Success;
}

// Fills the buffer with whole blocks. got = 0 at the end of the file; a
// status other than completed also answers got = 0.
SNDRESULT CSndBankFileReader::Refill(uint32_t* got) {
  *got = 0;
  uint32_t bytes = (capacity_ / blockSize_) * blockSize_;
  uint32_t n = 0;
  SNDRESULT r = stream_->Read(buffer_, bytes, true, priority_, float(bytes) / throughput_, n);
  // Callers go by got, since the status is success even here. They call with avail_ at 0, so no
  // stale bytes are served afterwards.
  if (r != SND_Success || stream_->Status() != SND_STM_STATUS_COMPLETED) return SND_Success;
  pos_ = 0;
  avail_ = n;
  *got = n;
  return SND_Success;
}

SNDRESULT CSndBankFileReader::Read(void* dst, uint32_t size, uint32_t* outRead) {
  *outRead = 0;
  uint8_t* d = static_cast<uint8_t*>(dst);
  if (!stream_) {
    if (!memPos_) return SND_Fail;
    uint32_t n = size < avail_ ? size : avail_;
    if (n) memcpy(d, memPos_, n);
    memPos_ += n;
    avail_ -= n;
    *outRead = n;
    return SND_Success;
  }
  uint32_t want = size;
  while (want) {
    if (avail_) {
      uint32_t n = want < avail_ ? want : avail_;
      memcpy(d, buffer_ + pos_, n);
      pos_ += n;
      avail_ -= n;
      d += n;
      want -= n;
      *outRead += n;
      continue;
    }
    // Large reads bypass the buffer, in whole blocks: with 2048-byte blocks and want 70000, 69632
    // bytes go straight to d and the last 368 come through Refill.
    if (want >= capacity_) {
      uint32_t bytes = (want / blockSize_) * blockSize_;
      uint32_t n = 0;
      SNDRESULT r = stream_->Read(d, bytes, true, priority_, float(bytes) / throughput_, n);
      if (r != SND_Success || stream_->Status() != SND_STM_STATUS_COMPLETED) return SND_Success;
      d += n;
      want -= n;
      *outRead += n;
      // A full read leaves less than one block, hence less than capacity_, so more than that left
      // means the stream came up short.
      if (want >= capacity_) return n ? SND_Fail : SND_Success;
      continue;
    }
    uint32_t got;
    Refill(&got);
    if (!got) return SND_Success;
  }
  return SND_Success;
}

SNDRESULT CSndBankFileReader::ReadExact(void* dst, uint32_t size) {
  uint32_t n = 0;
  SNDRESULT r = Read(dst, size, &n);
  if (r != SND_Success) return r;
  // Read reports a short count as success in several cases; here it becomes an error.
  return n == size ? SND_Success : SND_BankReadError;
}

SNDRESULT CSndBankFileReader::Skip(uint32_t size, uint32_t* outSkipped) {
  *outSkipped = 0;
  if (!stream_) {
    if (!memPos_) return SND_Fail;
    uint32_t n = size < avail_ ? size : avail_;
    memPos_ += n;
    avail_ -= n;
    *outSkipped = n;
    return SND_Success;
  }
  uint32_t want = size;
  uint32_t n = want < avail_ ? want : avail_;
  pos_ += n;
  avail_ -= n;
  want -= n;
  *outSkipped += n;
  // The buffered bytes are used up by now, so want counts from the stream's own position. A seek
  // that lands short goes round again with the rest.
  while (want > capacity_) {
    int64_t moved = 0;
    SNDRESULT r = stream_->Seek(int64_t(want), SND_MOVE_CURRENT, moved);
    if (r != SND_Success || moved <= 0) return SND_Fail;
    // Moving past the end of the file is not skipping bank bytes.
    bool eof = false;
    int64_t at = stream_->Position(&eof);
    SndFileDescriptor* fd = stream_->FileDescriptor();
    if (fd && at > fd->fileSize) return SND_Fail;
    want -= uint32_t(moved);
    *outSkipped += uint32_t(moved);
  }
  if (want) {
    uint32_t got;
    Refill(&got);
    // Success with a short outSkipped: callers must compare the count, as FinishOpen does.
    if (!got) return SND_Success;
    if (got < want) {
      pos_ += got;
      avail_ = 0;
      *outSkipped += got;
      return SND_Fail;
    }
    pos_ += want;
    avail_ -= want;
    *outSkipped += want;
  }
  return SND_Success;
}

bool CSndBankFileReader::MoreInBank(uint32_t size) {
  if (!stream_) return size <= avail_;
  if (size <= avail_) return true;
  SndFileDescriptor* fd = stream_->FileDescriptor();
  if (!fd) return false;
  int64_t at = stream_->Position(nullptr);
  // Buffered bytes are behind the stream position but still unread, so they are added back: size
  // 100000, position 32768 and 768 buffered leave 68000.
  int64_t left = fd->fileSize - at + int64_t(avail_);
  return left >= int64_t(size);
}

const uint8_t* CSndBankFileReader::AcquireBytes(uint32_t size) {
  ReleaseBytes();
  if (!stream_ && !memPos_) return nullptr;
  if (!MoreInBank(size)) return nullptr;
  if (!stream_) {
    const uint8_t* r = memPos_;
    memPos_ += size;
    avail_ -= size;
    return r;
  }
  // These bytes stay in buffer_, so they hold only until the next Refill overwrites them.
  if (size <= avail_) {
    const uint8_t* r = buffer_ + pos_;
    pos_ += size;
    avail_ -= size;
    return r;
  }
  // Example: with 100 bytes buffered, lead is 4 and start is block + 28, so the buffered part ends
  // at block + 128. The shift is at most 31, which extra covers.
  uint32_t lead = avail_ % kAlign;
  uint32_t extra = lead ? kAlign - 1 : 0;
  uint8_t* block =
      static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(SND::DefaultPoolId(), size_t(size) + extra, kAlign));
  if (!block) return nullptr;
  // The part that comes straight from the stream starts on a 32-byte boundary.
  uint8_t* start = lead ? block + (kAlign - lead) : block;
  uint32_t got = 0;
  SNDRESULT r = Read(start, size, &got);
  // Bytes read before the failure stay consumed; the reader does not go back to where it stood.
  if (r != SND_Success || got != size) {
    SND::MemoryMgr::ReleaseAligned(SND::DefaultPoolId(), block);
    return nullptr;
  }
  acquireBlock_ = block;
  return start;
}

void CSndBankFileReader::ReleaseBytes() {
  // In-place bytes leave acquireBlock_ null, so callers can release without knowing which way the
  // bytes were supplied.
  if (acquireBlock_) SND::MemoryMgr::ReleaseAligned(SND::DefaultPoolId(), acquireBlock_);
  acquireBlock_ = nullptr;
}
