// Public records and interfaces of the stream manager: settings, the file
// descriptor the resolver fills, transfer records, and the interfaces that the
// game implements (file-location resolver, low-level I/O hooks) and that
// clients use (standard and automatic streams).
#pragma once

#include <stdint.h>

#include "sound/core/SndTypes.h"

struct SndStreamManagerSettings {
  uint32_t memorySize;   // bytes of the stream manager's pool
  // Current language (the name of the language folder and of a package's
  // language), fixed for the stream manager's life; null or "" for none.
  const char* language;
};

struct SndIODeviceSettings {
  void* ioMemory;                 // caller's block, or null: allocate
  uint32_t ioMemorySize;          // bytes
  uint32_t ioMemoryAlignment;
  uint32_t ioMemoryPoolAttributes;
  uint32_t granularity;           // bytes of one transfer and one memory block
  uint32_t schedulerTypeFlags;    // SND_SCHEDULER_*
  int32_t threadPriority;
  uint32_t threadStackSize;
  int32_t threadPolicy;
  float targetAutoStmBufferLength;  // ms
  uint32_t maxConcurrentIO;
  float maxCacheRatio;            // views allowed per memory block
  uint32_t maxBufferedBytes;      // budget of automatic streams; all bits set: no limit
};

enum : uint32_t {
  SND_SCHEDULER_BLOCKING = 1,
  SND_SCHEDULER_DEFERRED_LINED_UP = 2,
};

enum : uint32_t {
  SND_OPEN_READ = 0,
  SND_OPEN_WRITE = 1,
  SND_OPEN_WRITE_OVERWRITE = 2,
  SND_OPEN_READ_WRITE = 3,
};

typedef uint32_t SndOpenMode;

// Company IDs of file open flags.
enum : uint32_t {
  SND_COMPANY_ENGINE = 0,
  SND_COMPANY_EXTERNAL = 1,
};
// Codec ID with which the stream manager opens file packages.
constexpr uint32_t SND_CODEC_FILE_PACKAGE = 11;

struct SndFileOpenFlags {
  uint32_t companyId;
  uint32_t codecId;
  uint32_t customParamSize;
  void* customParam;
  uint8_t isLanguageSpecific;
  uint8_t clientFlag;
  uint8_t isAutomaticStream;  // written by the stream manager
  uint32_t cacheId;           // 0xFFFFFFFF: none
  uint32_t pinSize;           // bytes a pin keeps buffered
};

struct SndFileDescriptor {
  int64_t fileSize;
  uint32_t startSector;      // data starts at startSector * block size
  uint32_t customParamSize;  // a packaged file keeps its block size here
  void* customParam;
  void* fileHandle;          // the hook's handle
  uint32_t deviceId;
};

struct SndTransferHeuristics {
  float deadline;  // ms
  int8_t priority; // 0-100
};

struct SndTransferInfo {
  uint64_t filePosition;
  uint32_t bufferSize;
  uint32_t requestedSize;
};

struct SndDeferredTransferInfo;
typedef void (*SndTransferCallback)(SndDeferredTransferInfo* transfer, SNDRESULT result);

struct SndDeferredTransferInfo {
  uint64_t filePosition;
  uint32_t bufferSize;
  uint32_t requestedSize;
  void* buffer;
  SndTransferCallback callback;
  void* cookie;
  void* userData;  // the hook's own
};

struct SndAutoStreamHeuristics {
  float throughput;      // bytes per ms; below 1 taken as 1
  uint32_t loopStart;    // rounded down to the block size
  uint32_t loopEnd;      // 0: no loop
  uint8_t minNumBuffers; // 0 taken as 1
  int8_t priority;       // 0-100
};

struct SndAutoStreamBufferSettings {
  uint32_t bufferSize;     // 0: default
  uint32_t minBufferSize;
  uint32_t blockSize;      // 0: the hook's
};

struct SndDeviceDescription {
  uint32_t deviceId;
  char name[64];
};

struct SndStreamInfo {
  uint32_t deviceId;
  const char* name;
  int64_t fileSize;
  bool isOpen;
};

// Status of a standard stream.
enum : uint32_t {
  SND_STM_STATUS_IDLE = 0,
  SND_STM_STATUS_COMPLETED = 1,
  SND_STM_STATUS_PENDING = 2,
  SND_STM_STATUS_CANCELLED = 3,
  SND_STM_STATUS_ERROR = 4,
};

// Origins of Seek.
enum : uint32_t {
  SND_MOVE_BEGIN = 0,
  SND_MOVE_CURRENT = 1,
  SND_MOVE_END = 2,
};

namespace SND {
namespace StreamMgr {

class ISndFileLocationResolver {
 public:
  virtual ~ISndFileLocationResolver() {}
  virtual SNDRESULT Open(const char* fileName, SndOpenMode openMode, SndFileOpenFlags* flags,
                         bool& syncOpen, SndFileDescriptor& outDesc) = 0;
  virtual SNDRESULT Open(uint32_t fileId, SndOpenMode openMode, SndFileOpenFlags* flags,
                         bool& syncOpen, SndFileDescriptor& outDesc) = 0;
  // The resolver's own low-level hook when it is one too (it can then close
  // a file it opened that no device takes), else null.
  virtual class ISndLowLevelIOHook* AsLowLevelHook() { return nullptr; }
};

class ISndLowLevelIOHook {
 public:
  virtual ~ISndLowLevelIOHook() {}
  virtual SNDRESULT Close(SndFileDescriptor& desc) = 0;
  virtual uint32_t QueryBlockSize(SndFileDescriptor& desc) = 0;
  virtual void DescribeDevice(SndDeviceDescription& out) = 0;
  virtual uint32_t QueryDeviceData() = 0;
};

// A hook that performs each transfer on the I/O thread and answers when done.
class ISndIOHookBlocking : public ISndLowLevelIOHook {
 public:
  virtual SNDRESULT Read(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics, void* buffer,
                         SndTransferInfo& transfer) = 0;
  virtual SNDRESULT Write(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics, void* data,
                          SndTransferInfo& transfer) = 0;
};

// A hook that starts transfers and reports their end through the transfer's
// callback (result 1 = success), possibly from another thread.
class ISndIOHookDeferred : public ISndLowLevelIOHook {
 public:
  virtual SNDRESULT Read(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics,
                         SndDeferredTransferInfo& transfer) = 0;
  virtual SNDRESULT Write(SndFileDescriptor& desc, const SndTransferHeuristics& heuristics,
                          SndDeferredTransferInfo& transfer) = 0;
  virtual void Cancel(SndFileDescriptor& desc, SndDeferredTransferInfo& transfer, bool& cancelAllTransfersForThisFile) = 0;
};

// Client side of a standard stream.
class ISndStdStream {
 public:
  virtual void Destroy() = 0;
  virtual void QueryInfo(SndStreamInfo& out) = 0;
  virtual SndFileDescriptor* FileDescriptor() = 0;
  virtual SNDRESULT SetName(const char* name) = 0;
  virtual uint32_t BlockSize() = 0;
  virtual SNDRESULT Read(void* buffer, uint32_t size, bool wait, int8_t priority, float deadline, uint32_t& outSize) = 0;
  virtual SNDRESULT Write(void* data, uint32_t size, bool wait, int8_t priority, float deadline, uint32_t& outSize) = 0;
  virtual int64_t Position(bool* endOfFile) = 0;
  virtual SNDRESULT Seek(int64_t offset, uint32_t origin, int64_t& realMove) = 0;
  virtual void Cancel() = 0;
  virtual void* Data(uint32_t& size) = 0;
  virtual uint32_t Status() = 0;

 protected:
  virtual ~ISndStdStream() {}
};

// Client side of an automatic stream.
class ISndAutoStream {
 public:
  virtual void Destroy() = 0;
  virtual void QueryInfo(SndStreamInfo& out) = 0;
  virtual SndFileDescriptor* FileDescriptor() = 0;
  virtual void Heuristics(SndAutoStreamHeuristics& out) = 0;
  virtual SNDRESULT SetHeuristics(const SndAutoStreamHeuristics& heuristics) = 0;
  virtual SNDRESULT SetMinBufferSize(uint32_t bytes) = 0;
  virtual SNDRESULT SetName(const char* name) = 0;
  virtual uint32_t BlockSize() = 0;
  virtual SNDRESULT BufferingStatus(uint32_t& readyBytes) = 0;
  virtual uint32_t NominalBuffering() = 0;
  virtual SNDRESULT Start() = 0;
  virtual SNDRESULT Stop() = 0;
  virtual int64_t Position(bool* endOfFile) = 0;
  virtual SNDRESULT Seek(int64_t offset, uint32_t origin, int64_t& realMove) = 0;
  virtual SNDRESULT NextBuffer(void*& buffer, uint32_t& size, bool wait) = 0;
  virtual SNDRESULT ReleaseStreamBuffer() = 0;

 protected:
  virtual ~ISndAutoStream() {}
};

}  // namespace StreamMgr
}  // namespace SND
