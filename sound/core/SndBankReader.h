// The byte source under the bank loader: one bank at a time, front to back,
// from memory or from a file through the stream manager. Also the bounded
// cursor through which every item body and chunk payload is decoded.
#pragma once

#include "sound/core/SndTypes.h"

namespace SND {
namespace StreamMgr {
class ISndStdStream;
}
}  // namespace SND

// Little-endian reads that never pass the end of the bytes they were given.
// Any read past the end marks the cursor as overrun and yields zeroes, so a
// reader can decode a whole record and check once.
struct SndBankCursor {
  const uint8_t* p;
  uint32_t left;
  bool overrun;

  SndBankCursor(const void* data, uint32_t size) : p(static_cast<const uint8_t*>(data)), left(size), overrun(false) {}
  bool Has(uint64_t n) const { return !overrun && n <= left; }
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  float F32();
  double F64();
  // Pointer to the next n bytes (consumed), or null when fewer remain.
  const uint8_t* Bytes(uint32_t n);
  // Room for `count` records of `recordSize` bytes; false (and overrun) when
  // they would pass the end, including when the product overflows.
  bool Reserve(uint32_t count, uint32_t recordSize);
};

class CSndBankFileReader {
 public:
  CSndBankFileReader();
  ~CSndBankFileReader();

  SNDRESULT Init();
  SNDRESULT Term();
  void Reset();
  SNDRESULT SetMemory(const void* data, uint32_t size);
  SNDRESULT OpenByID(uint32_t fileID, uint32_t offset, uint32_t codec, void* customParam, uint8_t languageFlag);
  SNDRESULT OpenByName(const char* fileName, uint32_t offset, void* customParam);
  SNDRESULT Close();

  SNDRESULT Read(void* dst, uint32_t size, uint32_t* outRead);
  SNDRESULT ReadExact(void* dst, uint32_t size);
  SNDRESULT Skip(uint32_t size, uint32_t* outSkipped);

  // Contiguous bank bytes (in place when possible) or null; every successful
  // acquire is paired with one ReleaseBytes before the next.
  const uint8_t* AcquireBytes(uint32_t size);
  void ReleaseBytes();

  // True when at least `size` bytes of the bank remain unread.
  bool HasAtLeast(uint32_t size) { return MoreInBank(size); }
  bool IsMemoryMode() const { return stream_ == nullptr; }
  bool IsOpen() const { return stream_ != nullptr || memPos_ != nullptr; }
  uint32_t Capacity() const { return capacity_; }

 private:
  SNDRESULT FinishOpen(uint32_t offset);
  SNDRESULT Refill(uint32_t* got);
  bool MoreInBank(uint32_t size);

  uint8_t* buffer_;
  uint32_t pos_;
  uint32_t avail_;
  uint32_t capacity_;
  uint32_t blockSize_;
  uint8_t* acquireBlock_;
  const uint8_t* memPos_;
  SND::StreamMgr::ISndStdStream* stream_;
  float throughput_;
  int8_t priority_;
  bool initialised_;
};

// Reader API under the names that item readers of later subsystems use.
const uint8_t* SndBankReaderAcquireBytes(uint32_t size);
void SndBankReaderReleaseBytes();
