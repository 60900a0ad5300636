/*
 * Creates and tears down the stream manager and its I/O devices, opens streams on them and keeps
 * the table of pinned files. Create() must run first, because the devices, descriptors, observers
 * and pins here are allocated from the pool it sets up. Opening a stream goes through the
 * resolver, which fills a descriptor; the device ID in it picks the device that builds the stream,
 * and the file is then either already open or left for the device to open later. Pinning builds on
 * the same path and adds reference counts and priorities per file. Destroy() undoes it in order:
 * pins, devices, tables, then the pool.
 */
#include "sound/stream/SndStreamMgr.h"

#include <stdio.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndIODevice.h"

using namespace SND::StreamMgr;

namespace {

struct LanguageObserver {
  SndLanguageChangeHandler handler;
  void* cookie;
};

// Engine-wide state beside the stream manager object.
SndPoolId g_poolId = SND_INVALID_POOL_ID;
CSndStreamMgr* g_mgr = nullptr;
ISndFileLocationResolver* g_resolver = nullptr;
// Indexed by device ID. A null entry is a destroyed or never finished device whose ID can be
// handed out again, so the count includes holes.
CSndIODevice** g_devices = nullptr;
uint32_t g_deviceCount = 0;
LanguageObserver* g_observers = nullptr;
uint32_t g_observerCount = 0;
// Removing an observer keeps the array's room, so that a package I/O that
// comes and goes registers again without an allocation that could fail.
uint32_t g_observerCapacity = 0;
char g_currentLanguage[64] = {0};

// Grows a pool array to hold `count + 1` entries; the old array stays intact
// when growth fails.
template <class T>
bool GrowByOne(T*& array, uint32_t count) {
  T* grown = static_cast<T*>(SND::MemoryMgr::Allocate(g_poolId, sizeof(T) * (count + 1)));
  if (!grown) return false;
  if (count) memcpy(static_cast<void*>(grown), array, sizeof(T) * count);
  SND::MemoryMgr::Release(g_poolId, array);
  array = grown;
  return true;
}

// Null for an ID out of range and for an empty slot alike, so callers need a single test.
CSndIODevice* DeviceOf(uint32_t id) { return id < g_deviceCount ? g_devices[id] : nullptr; }

}  // namespace

// Shared by the pins of one file. PinFile adds one priority per successful call, duplicates
// included and in no particular order; the stream runs at the highest of them. The table holds
// only a pointer to the record, so the record stays put when the table grows or closes a gap.
struct CSndStreamMgr::PinRecord {
  CSndAutoStm* stream;
  uint32_t refCount;
  int8_t* priorities;
  uint32_t numPriorities;
  uint32_t capacity;
};

CSndStreamMgr* CreateStreamMgrObject() {
  // Built with placement new in pool memory, which is why Destroy() calls the destructor by hand
  // and then releases the block instead of using delete.
  void* mem = SND::MemoryMgr::Allocate(g_poolId, sizeof(CSndStreamMgr));
  return mem ? new (mem) CSndStreamMgr() : nullptr;
}

CSndStreamMgr::CSndStreamMgr() : m_pins(nullptr), m_pinCount(0), m_pinCapacity(0) {}

CSndStreamMgr::~CSndStreamMgr() {
  for (uint32_t i = 0; i < m_pinCount; ++i) ReleasePinRecord(m_pins[i].record);
  SND::MemoryMgr::Release(g_poolId, m_pins);
  m_pins = nullptr;
  m_pinCount = m_pinCapacity = 0;
  if (g_mgr == this) g_mgr = nullptr;
}

void CSndStreamMgr::Destroy() {
  // No stream can be opened from here on: each creation path fails when the resolver is null. The
  // resolver itself is not deleted, only forgotten.
  g_resolver = nullptr;
  // Pin streams live on devices: release them before the devices go.
  for (uint32_t i = 0; i < m_pinCount; ++i) ReleasePinRecord(m_pins[i].record);
  // The destructor walks the pins again; a zero count keeps it from releasing the same records
  // twice and leaves it only the array to free.
  m_pinCount = 0;
  for (uint32_t i = 0; i < g_deviceCount; ++i)
    if (g_devices[i]) g_devices[i]->Destroy();
  SND::MemoryMgr::Release(g_poolId, g_devices);
  g_devices = nullptr;
  g_deviceCount = 0;
  SND::MemoryMgr::Release(g_poolId, g_observers);
  g_observers = nullptr;
  g_observerCount = 0;
  g_observerCapacity = 0;
  SND::StreamMgr::SetInstance(nullptr);
  if (SND::MemoryMgr::IsReady() && g_poolId != SND_INVALID_POOL_ID) {
    // The order matters: the destructor still releases the pin array into the pool, then the
    // object's own block goes back, and only then can the pool be deleted. No member may be
    // touched after that, so the lines below use globals only.
    this->~CSndStreamMgr();
    SND::MemoryMgr::Release(g_poolId, this);
    SND::MemoryMgr::DeletePool(g_poolId);
  }
  g_poolId = SND_INVALID_POOL_ID;
  g_mgr = nullptr;
}

namespace SND {
namespace StreamMgr {

void GetDefaultSettings(SndStreamManagerSettings& settings) {
  settings.memorySize = 65536;
  settings.language = nullptr;
}

void GetDefaultDeviceSettings(SndIODeviceSettings& s) {
  s.ioMemory = nullptr;
  // With the 16 KiB granularity below, 2 MiB comes to 128 blocks.
  s.ioMemorySize = 2 * 1024 * 1024;
  s.ioMemoryAlignment = 4;
  s.ioMemoryPoolAttributes = SND_POOL_ATTR_MALLOC;
  s.granularity = 16 * 1024;
  s.schedulerTypeFlags = SND_SCHEDULER_BLOCKING;
  s.threadPriority = SndThreadPriorityMax(SND_THREAD_POLICY_FIFO);
  s.threadStackSize = SND_THREAD_DEFAULT_STACK;
  s.threadPolicy = SND_THREAD_POLICY_FIFO;
  s.targetAutoStmBufferLength = 380.0f;
  s.maxConcurrentIO = 8;
  // Blocks keep their data for reuse by other streams only with a ratio above 1, so caching is off
  // by default.
  s.maxCacheRatio = 1.0f;
  s.maxBufferedBytes = 0xFFFFFFFFu;
}

CSndStreamMgr* Create(const SndStreamManagerSettings& settings) {
  if (!SND::MemoryMgr::IsReady()) return nullptr;
  // A second call returns the existing manager and ignores its settings, the language included.
  if (g_mgr) return g_mgr;
  g_currentLanguage[0] = 0;
  if (settings.language) {
    // Longer names cannot name a language folder within the path limit.
    size_t n = strnlen(settings.language, sizeof g_currentLanguage);
    // strnlen stops at 64, so a result of 64 means no terminator was found within the buffer's
    // size. A 63-character name is the longest that fits, and n + 1 copies its terminator too.
    if (n >= sizeof g_currentLanguage) return nullptr;
    memcpy(g_currentLanguage, settings.language, n + 1);
  }
  bool madePool = false;
  if (g_poolId == SND_INVALID_POOL_ID) {
    g_poolId = SND::MemoryMgr::NewPool(nullptr, settings.memorySize, 32, SND_POOL_ATTR_MALLOC, 0);
    if (g_poolId == SND_INVALID_POOL_ID) return nullptr;
    madePool = true;
  }
  g_mgr = CreateStreamMgrObject();
  if (!g_mgr) {
    // Only a pool made by this call is undone, so a failed call leaves the pool ID as it found it.
    if (madePool) {
      SND::MemoryMgr::DeletePool(g_poolId);
      g_poolId = SND_INVALID_POOL_ID;
    }
    return nullptr;
  }
  SND::StreamMgr::SetInstance(g_mgr);
  return g_mgr;
}

ISndFileLocationResolver* GetFileLocationResolver() { return g_resolver; }
void SetFileLocationResolver(ISndFileLocationResolver* resolver) { g_resolver = resolver; }
SndPoolId GetPoolID() { return g_poolId; }

uint32_t CreateDevice(const SndIODeviceSettings& settings, ISndLowLevelIOHook* hook) {
  if (!g_mgr || !hook) return SND_INVALID_DEVICE_ID;
  // Takes the lowest empty slot before growing: with devices at 0 and 2 and slot 1 empty, the new
  // ID is 1. IDs of living devices never shift, since descriptors refer to devices by ID.
  uint32_t id = 0;
  while (id < g_deviceCount && g_devices[id]) ++id;
  if (id == g_deviceCount) {
    if (!GrowByOne(g_devices, g_deviceCount)) return SND_INVALID_DEVICE_ID;
    // Stays null until the device is fully initialised. If a later step fails, the slot remains
    // and the next call uses it without growing the array.
    g_devices[g_deviceCount++] = nullptr;
  }
  bool deferred;
  // Blocking wins when both flags are set; with neither, no device is made.
  if (settings.schedulerTypeFlags & SND_SCHEDULER_BLOCKING)
    deferred = false;
  else if (settings.schedulerTypeFlags & SND_SCHEDULER_DEFERRED_LINED_UP)
    deferred = true;
  else
    return SND_INVALID_DEVICE_ID;
  void* mem = SND::MemoryMgr::Allocate(g_poolId, sizeof(CSndIODevice));
  if (!mem) return SND_INVALID_DEVICE_ID;
  CSndIODevice* device = new (mem) CSndIODevice(hook, deferred);
  if (device->Init(settings, id) != SND_Success) {
    // Destroy() also deletes the device object, so its memory is not released here a second time.
    device->Destroy();
    return SND_INVALID_DEVICE_ID;
  }
  g_devices[id] = device;
  return id;
}

SNDRESULT DestroyDevice(uint32_t deviceId) {
  CSndIODevice* device = DeviceOf(deviceId);
  if (!device) return SND_InvalidParameter;
  // Emptied first, so that DeviceOf() no longer finds the device while it is being torn down. The
  // slot stays, which keeps the other IDs valid.
  g_devices[deviceId] = nullptr;
  device->Destroy();
  return SND_Success;
}

SNDRESULT SetClientWakeObserver(uint32_t deviceId, SndClientWakeObserver observer, void* cookie) {
  CSndIODevice* device = DeviceOf(deviceId);
  if (!device) return SND_InvalidParameter;
  device->SetWakeObserver(observer, cookie);
  return SND_Success;
}

const char* GetCurrentLanguage() { return g_currentLanguage; }

SNDRESULT AddLanguageChangeObserver(SndLanguageChangeHandler handler, void* cookie) {
  if (g_poolId == SND_INVALID_POOL_ID) return SND_Fail;
  // Count falls below capacity after a removal, and then no allocation is needed. At equality the
  // array grows by exactly one entry, so the new capacity is count + 1.
  if (g_observerCount == g_observerCapacity) {
    if (!GrowByOne(g_observers, g_observerCount)) return SND_Fail;
    g_observerCapacity = g_observerCount + 1;
  }
  g_observers[g_observerCount++] = {handler, cookie};
  return SND_Success;
}

// Compacts in place and keeps the order of the rest. Every entry with the cookie goes: removing A
// from A, B, A leaves B with count 1 and capacity 3, so two later registrations need no memory.
void RemoveLanguageChangeObserver(void* cookie) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < g_observerCount; ++i)
    if (g_observers[i].cookie != cookie) g_observers[kept++] = g_observers[i];
  g_observerCount = kept;
}

}  // namespace StreamMgr
}  // namespace SND

// ---------------------------------------------------------------------------
// Stream creation.

namespace {

// The overloads on name and ID let the templates below serve both kinds of file reference. The
// resolver must be set; callers check it first.
SNDRESULT ResolverOpen(const char* name, SndOpenMode mode, SndFileOpenFlags* flags, bool& sync,
                       SndFileDescriptor& desc) {
  return g_resolver->Open(name, mode, flags, sync, desc);
}
SNDRESULT ResolverOpen(uint32_t id, SndOpenMode mode, SndFileOpenFlags* flags, bool& sync, SndFileDescriptor& desc) {
  return g_resolver->Open(id, mode, flags, sync, desc);
}
const char* NameOf(const char* name) { return name; }
const char* NameOf(uint32_t) { return nullptr; }
// A name has ID 0 and an ID has a null name, so passing both NameOf(id) and IdOf(id) to a deferred
// open tells it which kind it got: a non-null name means the file goes by name.
uint32_t IdOf(const char*) { return 0; }
uint32_t IdOf(uint32_t id) { return id; }

SndFileDescriptor* NewDescriptor() {
  void* mem = SND::MemoryMgr::Allocate(g_poolId, sizeof(SndFileDescriptor));
  // Fields the resolver leaves alone read as zero; an unset deviceId therefore means device 0.
  if (mem) memset(mem, 0, sizeof(SndFileDescriptor));
  return static_cast<SndFileDescriptor*>(mem);
}

// The first step of every stream: a descriptor, the file located (and opened
// when sync comes back true) by the resolver, and the device it names. On
// failure nothing is left allocated.
template <class Id>
SNDRESULT OpenForDevice(Id id, SndOpenMode mode, SndFileOpenFlags* flags, bool& sync, SndFileDescriptor*& outDesc,
                        CSndIODevice*& outDevice) {
  SndFileDescriptor* desc = NewDescriptor();
  if (!desc) return SND_Fail;
  SNDRESULT r = ResolverOpen(id, mode, flags, sync, *desc);
  if (r != SND_Success) {
    SND::MemoryMgr::Release(g_poolId, desc);
    return r;
  }
  // Known only now, because the resolver chooses the device while it fills the descriptor.
  CSndIODevice* device = DeviceOf(desc->deviceId);
  if (!device) {
    // The resolver opened a file for a device that does not exist: no
    // device's hook can close it. A resolver that is a hook closes it itself.
    if (sync) {
      if (ISndLowLevelIOHook* hook = g_resolver->AsLowLevelHook()) {
        hook->Close(*desc);
      } else {
        if (NameOf(id))
          fprintf(stderr, "sound: file \"%s\" was opened for device %u, which does not exist; it stays open\n",
                  NameOf(id), desc->deviceId);
        else
          fprintf(stderr, "sound: file %u was opened for device %u, which does not exist; it stays open\n", IdOf(id),
                  desc->deviceId);
      }
    }
    SND::MemoryMgr::Release(g_poolId, desc);
    return SND_Fail;
  }
  outDesc = desc;
  outDevice = device;
  return SND_Success;
}

}  // namespace

template <class Id>
SNDRESULT CSndStreamMgr::CreateStd(Id id, SndFileOpenFlags* flags, SndOpenMode openMode, ISndStdStream*& outStream,
                                   bool syncOpen) {
  outStream = nullptr;
  if (!g_resolver) return SND_Fail;
  if (flags) flags->isAutomaticStream = 0;
  // Carries the caller's wish in and the resolver's answer out. After the open it alone decides
  // whether there is a file to close on failure and whether the stream needs a deferred open.
  bool sync = syncOpen;
  SndFileDescriptor* desc = nullptr;
  CSndIODevice* device = nullptr;
  if (SNDRESULT r = OpenForDevice(id, openMode, flags, sync, desc, device); r != SND_Success) return r;
  CSndStdStm* stream = nullptr;
  if (device->CreateStdStream(desc, openMode, stream) != SND_Success) {
    // No stream took the descriptor, so it is still this method's to clean up: the file is closed
    // through the device's hook if it was opened, before the descriptor that identifies it is
    // released.
    if (sync) device->Hook()->Close(*desc);
    SND::MemoryMgr::Release(g_poolId, desc);
    return SND_Fail;
  }
  if (sync) {
    stream->SetFileOpen();
  } else if (stream->SetDeferredOpen(NameOf(id), IdOf(id), flags, true) != SND_Success) {
    // The stream holds the descriptor by now, so destroying the stream is the whole cleanup;
    // releasing the descriptor here as well would free it twice.
    stream->Destroy();
    return SND_Fail;
  }
  outStream = stream;
  return SND_Success;
}

template <class Id>
SNDRESULT CSndStreamMgr::CreateAuto(Id id, SndFileOpenFlags* flags, const SndAutoStreamHeuristics& heuristics,
                                    const SndAutoStreamBufferSettings* bufferSettings, ISndAutoStream*& outStream,
                                    bool syncOpen) {
  outStream = nullptr;
  // Priorities 0 to 100 are accepted, both ends included, and a throughput of 0 is valid. Checked
  // before the resolver runs, so a bad request opens nothing.
  if (heuristics.throughput < 0 || heuristics.priority > 100 || heuristics.priority < 0) return SND_InvalidParameter;
  if (!g_resolver) return SND_Fail;
  if (flags) flags->isAutomaticStream = 1;
  // Read before the resolver runs: the device gets the value the caller supplied.
  uint32_t cacheId = flags ? flags->cacheId : SND_NO_CACHE_ID;
  bool sync = syncOpen;
  SndFileDescriptor* desc = nullptr;
  CSndIODevice* device = nullptr;
  SNDRESULT r = OpenForDevice(id, SND_OPEN_READ, flags, sync, desc, device);
  if (r != SND_Success) return r;
  CSndAutoStm* stream = nullptr;
  r = device->CreateAutoStream(desc, heuristics, bufferSettings, cacheId, stream);
  if (r != SND_Success) {
    if (sync) device->Hook()->Close(*desc);
    SND::MemoryMgr::Release(g_poolId, desc);
    // Only an invalid parameter is passed on; any other answer of the device becomes SND_Fail.
    return r == SND_InvalidParameter ? r : SND_Fail;
  }
  if (sync) {
    stream->SetFileOpen();
  } else if (stream->SetDeferredOpen(NameOf(id), IdOf(id), flags, true) != SND_Success) {
    // The flags are copied as well: the device opens the file later on its own
    // thread, when the caller's record may be gone.
    stream->Destroy();
    return SND_Fail;
  }
  outStream = stream;
  return SND_Success;
}

SNDRESULT CSndStreamMgr::CreateStdStream(const char* fileName, SndFileOpenFlags* flags, SndOpenMode openMode,
                                         ISndStdStream*& outStream, bool syncOpen) {
  if (!fileName) {
    outStream = nullptr;
    return SND_InvalidParameter;
  }
  return CreateStd(fileName, flags, openMode, outStream, syncOpen);
}

SNDRESULT CSndStreamMgr::CreateStdStream(uint32_t fileId, SndFileOpenFlags* flags, SndOpenMode openMode,
                                         ISndStdStream*& outStream, bool syncOpen) {
  return CreateStd(fileId, flags, openMode, outStream, syncOpen);
}

SNDRESULT CSndStreamMgr::CreateAutoStream(const char* fileName, SndFileOpenFlags* flags,
                                          const SndAutoStreamHeuristics& heuristics,
                                          const SndAutoStreamBufferSettings* bufferSettings,
                                          ISndAutoStream*& outStream, bool syncOpen) {
  if (!fileName) {
    outStream = nullptr;
    return SND_InvalidParameter;
  }
  return CreateAuto(fileName, flags, heuristics, bufferSettings, outStream, syncOpen);
}

SNDRESULT CSndStreamMgr::CreateAutoStream(uint32_t fileId, SndFileOpenFlags* flags,
                                          const SndAutoStreamHeuristics& heuristics,
                                          const SndAutoStreamBufferSettings* bufferSettings,
                                          ISndAutoStream*& outStream, bool syncOpen) {
  return CreateAuto(fileId, flags, heuristics, bufferSettings, outStream, syncOpen);
}

// Kills at most one stream per call, on the first device in ID order that has one below the
// priority. Priorities are not compared across devices. False means no device had a stream to give
// up.
bool CSndStreamMgr::FreeMemoryForPriority(int8_t priority) {
  for (uint32_t i = 0; i < g_deviceCount; ++i)
    if (g_devices[i] && g_devices[i]->KillLowestPriorityStream(priority)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Pinned files.

CSndStreamMgr::PinEntry* CSndStreamMgr::FindPin(uint32_t fileId) {
  for (uint32_t i = 0; i < m_pinCount; ++i)
    if (m_pins[i].fileId == fileId) return &m_pins[i];
  return nullptr;
}

// Closes the gap and so moves later entries: removing index 1 of 5 shifts 3 entries down. It does
// not free the record, so callers release that themselves.
void CSndStreamMgr::RemovePin(PinEntry* entry) {
  uint32_t i = uint32_t(entry - m_pins);
  memmove(&m_pins[i], &m_pins[i + 1], sizeof(PinEntry) * (m_pinCount - i - 1));
  --m_pinCount;
}

void CSndStreamMgr::ReleasePinRecord(PinRecord* record) {
  if (!record) return;
  // Null when the stream could not be created; PinFile releases such half-built records here too.
  if (record->stream) record->stream->Destroy();
  SND::MemoryMgr::Release(g_poolId, record->priorities);
  SND::MemoryMgr::Release(g_poolId, record);
}

int8_t CSndStreamMgr::HighestPriority(const PinRecord* record) {
  int8_t best = 0;
  // The first entry is taken whatever its value, so a list of -5 and -2 gives -2 and not the
  // initial 0. An empty list gives 0.
  for (uint32_t i = 0; i < record->numPriorities; ++i)
    if (i == 0 || record->priorities[i] > best) best = record->priorities[i];
  return best;
}

namespace {

bool AddPriority(int8_t*& list, uint32_t& count, uint32_t& capacity, int8_t priority) {
  if (count == capacity) {
    // One byte per priority, so capacity + 8 is both the byte size and the new entry count: 0
    // grows to 8, then to 16. The old list survives a failed allocation.
    int8_t* grown = static_cast<int8_t*>(SND::MemoryMgr::Allocate(g_poolId, capacity + 8));
    if (!grown) return false;
    if (count) memcpy(grown, list, count);
    SND::MemoryMgr::Release(g_poolId, list);
    list = grown;
    capacity += 8;
  }
  list[count++] = priority;
  return true;
}

}  // namespace

SNDRESULT CSndStreamMgr::PinFile(uint32_t fileId, SndFileOpenFlags* flags, int8_t priority) {
  // A file already pinned gets no second stream: its record takes one more reference and priority,
  // and the stream is raised if the new priority is the highest. The flags are not used in that
  // case.
  PinEntry* entry = FindPin(fileId);
  if (entry) {
    PinRecord* rec = entry->record;
    // Comes before the reference is counted, so that a failure leaves the existing pin as it was.
    if (!AddPriority(rec->priorities, rec->numPriorities, rec->capacity, priority)) return SND_Fail;
    ++rec->refCount;
    if (CSndIODevice* d = DeviceOf(rec->stream->Descriptor()->deviceId))
      d->SetStreamPriority(rec->stream, HighestPriority(rec));
    return SND_Success;
  }
  if (m_pinCount == m_pinCapacity) {
    if (!GrowByOne(m_pins, m_pinCount)) return SND_Fail;
    ++m_pinCapacity;
  }
  // The table entry is claimed before its record and stream exist, so each failure below must
  // remove it again, after releasing whatever the record already holds.
  entry = &m_pins[m_pinCount++];
  entry->fileId = fileId;
  entry->record = static_cast<PinRecord*>(SND::MemoryMgr::Allocate(g_poolId, sizeof(PinRecord)));
  if (!entry->record) {
    RemovePin(entry);
    return SND_Fail;
  }
  PinRecord* rec = entry->record;
  // ReleasePinRecord() and AddPriority() rely on the zeros: a null stream, a null list and a
  // capacity of 0 that makes the first addition allocate.
  memset(rec, 0, sizeof(*rec));
  SNDRESULT r = CreatePinStream(fileId, flags, priority, rec->stream);
  if (r != SND_Success) {
    rec->stream = nullptr;
    ReleasePinRecord(rec);
    RemovePin(entry);
    return r;
  }
  rec->refCount = 1;
  if (!AddPriority(rec->priorities, rec->numPriorities, rec->capacity, priority)) {
    ReleasePinRecord(rec);
    RemovePin(entry);
    return SND_Fail;
  }
  char name[16];
  // The largest 32-bit ID, 4294967295, takes 10 digits and a terminator, which fits in 16.
  snprintf(name, sizeof name, "%u", fileId);
  rec->stream->SetName(name);
  // Last, so that reading ahead begins only once nothing else in the setup can fail.
  rec->stream->Start();
  return SND_Success;
}

SNDRESULT CSndStreamMgr::UnpinFile(uint32_t fileId, int8_t priority) {
  PinEntry* entry = FindPin(fileId);
  if (!entry) return SND_Fail;
  PinRecord* rec = entry->record;
  for (uint32_t i = 0; i < rec->numPriorities; ++i) {
    if (rec->priorities[i] == priority) {
      // The last priority fills the hole, as order carries no meaning: taking 10 out of 10, 50, 30
      // leaves 30, 50. Only one match goes, because another pin may have asked for the same
      // priority.
      rec->priorities[i] = rec->priorities[--rec->numPriorities];
      break;
    }
  }
  // SND_Success is answered only when the last pin goes and the stream with it. While other pins
  // remain, the stream falls back to the highest priority left and the answer is SND_Fail.
  if (--rec->refCount == 0) {
    ReleasePinRecord(rec);
    RemovePin(entry);
    return SND_Success;
  }
  if (CSndIODevice* d = DeviceOf(rec->stream->Descriptor()->deviceId))
    d->SetStreamPriority(rec->stream, HighestPriority(rec));
  return SND_Fail;
}

SNDRESULT CSndStreamMgr::UpdatePinPriority(uint32_t fileId, int8_t newPriority, int8_t oldPriority) {
  PinEntry* entry = FindPin(fileId);
  if (!entry) return SND_Fail;
  PinRecord* rec = entry->record;
  for (uint32_t i = 0; i < rec->numPriorities; ++i) {
    if (rec->priorities[i] == oldPriority) {
      // Replaces a single match and leaves the reference count alone, then recomputes the maximum:
      // with 20 and 60, changing 60 to 10 drops the stream to 20. Without a match nothing changes.
      rec->priorities[i] = newPriority;
      if (CSndIODevice* d = DeviceOf(rec->stream->Descriptor()->deviceId))
        d->SetStreamPriority(rec->stream, HighestPriority(rec));
      return SND_Success;
    }
  }
  return SND_Fail;
}

SNDRESULT CSndStreamMgr::GetPinnedFileStatus(uint32_t fileId, float& percentBuffered, bool& cacheFull) {
  percentBuffered = 0;
  cacheFull = false;
  PinEntry* entry = FindPin(fileId);
  if (!entry) return SND_Fail;
  CSndAutoStm* stm = entry->record->stream;
  uint32_t nominal = stm->NominalBuffering();
  uint32_t buffered = stm->BufferedBytes();
  // With 49152 of 65536 bytes buffered this gives 75. A nominal size of 0 counts as fully buffered
  // and avoids a division by zero.
  percentBuffered = nominal ? float(buffered) / float(nominal) * 100.0f : 100.0f;
  CSndIODevice* d = DeviceOf(stm->Descriptor()->deviceId);
  // Full means that the device's remaining budget cannot hold what is still missing: in the same
  // example, less than 16384 bytes. The first test also keeps the unsigned subtraction from
  // wrapping.
  if (d && buffered < nominal) cacheFull = d->BudgetRemaining() < nominal - buffered;
  return SND_Success;
}

SNDRESULT CSndStreamMgr::CreatePinStream(uint32_t fileId, SndFileOpenFlags* flags, int8_t priority,
                                         CSndAutoStm*& outStream) {
  outStream = nullptr;
  if (!g_resolver) return SND_Fail;
  if (flags) flags->isAutomaticStream = 1;
  SndFileDescriptor* desc = NewDescriptor();
  if (!desc) return SND_Fail;
  // Asks for a deferred open, but the resolver may still open the file at once and set this to
  // true.
  bool sync = false;
  SNDRESULT r = g_resolver->Open(fileId, SND_OPEN_READ, flags, sync, *desc);
  // Read after the open, so a size the resolver writes into the flags counts. Without flags, or
  // with a size of 0, there is nothing to pin and the call fails.
  uint32_t pinSize = flags ? flags->pinSize : 0;
  if (r == SND_Success && pinSize == 0) {
    if (sync)
      if (CSndIODevice* d = DeviceOf(desc->deviceId)) d->Hook()->Close(*desc);
    r = SND_Fail;
  }
  if (r != SND_Success) {
    SND::MemoryMgr::Release(g_poolId, desc);
    return r;
  }
  CSndIODevice* device = DeviceOf(desc->deviceId);
  CSndAutoStm* stream = nullptr;
  if (!device || device->CreatePinStream(desc, priority, pinSize, stream) != SND_Success) {
    if (sync && device) device->Hook()->Close(*desc);
    SND::MemoryMgr::Release(g_poolId, desc);
    return SND_Fail;
  }
  if (sync) {
    stream->SetFileOpen();
  } else if (stream->SetDeferredOpen(nullptr, fileId, flags, true) != SND_Success) {
    stream->Destroy();
    return SND_Fail;
  }
  outStream = stream;
  return SND_Success;
}
