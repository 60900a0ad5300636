// The stream manager: the engine's file access layer. It never touches files
// itself; the game installs a file-location resolver and creates I/O devices,
// each driving one low-level I/O hook with its own memory and I/O thread.
#pragma once

#include "sound/stream/SndStreamTypes.h"

namespace SND {
namespace StreamMgr {
class CSndAutoStm;
}
}  // namespace SND

class CSndStreamMgr {
 public:
  virtual ~CSndStreamMgr();
  virtual void Destroy();
  // No profiling interface in this build.
  virtual void* GetStreamMgrProfile() { return nullptr; }

  virtual SNDRESULT CreateStdStream(const char* fileName, SndFileOpenFlags* flags, SndOpenMode openMode,
                                    SND::StreamMgr::ISndStdStream*& outStream, bool syncOpen);
  virtual SNDRESULT CreateStdStream(uint32_t fileId, SndFileOpenFlags* flags, SndOpenMode openMode,
                                    SND::StreamMgr::ISndStdStream*& outStream, bool syncOpen);
  // `bufferSettings` may be null (defaults).
  virtual SNDRESULT CreateAutoStream(const char* fileName, SndFileOpenFlags* flags,
                                     const SndAutoStreamHeuristics& heuristics,
                                     const SndAutoStreamBufferSettings* bufferSettings,
                                     SND::StreamMgr::ISndAutoStream*& outStream, bool syncOpen);
  virtual SNDRESULT CreateAutoStream(uint32_t fileId, SndFileOpenFlags* flags,
                                     const SndAutoStreamHeuristics& heuristics,
                                     const SndAutoStreamBufferSettings* bufferSettings,
                                     SND::StreamMgr::ISndAutoStream*& outStream, bool syncOpen);

  // Pinned files: the head of the file stays buffered while pinned.
  virtual SNDRESULT PinFile(uint32_t fileId, SndFileOpenFlags* flags, int8_t priority);
  virtual SNDRESULT UnpinFile(uint32_t fileId, int8_t priority);
  virtual SNDRESULT UpdatePinPriority(uint32_t fileId, int8_t newPriority, int8_t oldPriority);
  virtual SNDRESULT GetPinnedFileStatus(uint32_t fileId, float& percentBuffered, bool& cacheFull);
  virtual SNDRESULT CreatePinStream(uint32_t fileId, SndFileOpenFlags* flags, int8_t priority,
                                    SND::StreamMgr::CSndAutoStm*& outStream);

  // Frees stream memory for a new stream of `priority` by killing the
  // lowest-priority active stream below it on some device. True when one went.
  bool FreeMemoryForPriority(int8_t priority);

 private:
  friend CSndStreamMgr* CreateStreamMgrObject();
  CSndStreamMgr();

  struct PinRecord;
  struct PinEntry {
    uint32_t fileId;
    PinRecord* record;
  };
  template <class Id>
  SNDRESULT CreateStd(Id id, SndFileOpenFlags* flags, SndOpenMode openMode,
                      SND::StreamMgr::ISndStdStream*& outStream, bool syncOpen);
  template <class Id>
  SNDRESULT CreateAuto(Id id, SndFileOpenFlags* flags, const SndAutoStreamHeuristics& heuristics,
                       const SndAutoStreamBufferSettings* bufferSettings,
                       SND::StreamMgr::ISndAutoStream*& outStream, bool syncOpen);
  PinEntry* FindPin(uint32_t fileId);
  void RemovePin(PinEntry* entry);
  void ReleasePinRecord(PinRecord* record);
  static int8_t HighestPriority(const PinRecord* record);

  PinEntry* m_pins;
  uint32_t m_pinCount;
  uint32_t m_pinCapacity;
};

namespace SND {
namespace StreamMgr {

typedef void (*SndLanguageChangeHandler)(const char* newLanguage, void* cookie);

void GetDefaultSettings(SndStreamManagerSettings& settings);
void GetDefaultDeviceSettings(SndIODeviceSettings& settings);

// The stream manager (created on first call), or null when the memory
// manager is not up or memory is short.
CSndStreamMgr* Create(const SndStreamManagerSettings& settings);

ISndFileLocationResolver* GetFileLocationResolver();
void SetFileLocationResolver(ISndFileLocationResolver* resolver);
SndPoolId GetPoolID();

// Device ID, or 0xFFFFFFFF (-1) when the device cannot be made.
uint32_t CreateDevice(const SndIODeviceSettings& settings, ISndLowLevelIOHook* hook);
SNDRESULT DestroyDevice(uint32_t deviceId);

// Called each time the device wakes the clients that wait for its streams:
// when a transfer ends and when a stream dies or its request ends without
// one. For tools and tests that watch the streams from another thread (they
// look at them again when told). Runs on the thread that woke the clients,
// under the device's client lock: it must not call into the stream manager.
// Null removes it.
typedef void (*SndClientWakeObserver)(void* cookie);
SNDRESULT SetClientWakeObserver(uint32_t deviceId, SndClientWakeObserver observer, void* cookie);

const char* GetCurrentLanguage();
SNDRESULT AddLanguageChangeObserver(SndLanguageChangeHandler handler, void* cookie);
void RemoveLanguageChangeObserver(void* cookie);

constexpr uint32_t SND_INVALID_DEVICE_ID = 0xFFFFFFFFu;
constexpr uint32_t SND_NO_CACHE_ID = 0xFFFFFFFFu;

}  // namespace StreamMgr
}  // namespace SND
