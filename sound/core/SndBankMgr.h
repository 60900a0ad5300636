// The bank manager: loaded and prepared banks, the media table that sources
// and effects look media up in, the bank-name table, and the handlers of the
// bank requests. The direct manager runs each request on the caller's
// thread; the threaded manager (SndBankThread.h) queues them for the bank
// thread.
#pragma once

#include "sound/core/SndBankReader.h"
#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

class CSndIndexedObject;
class CSndBankRecord;

constexpr uint32_t SND_BANK_VERSION = 112;
constexpr uint32_t SND_BANK_BUCKETS = 193;

struct SndMediaIndexEntry {
  uint32_t id;
  uint32_t offset;
  uint32_t size;
};

enum SndBankRequestType : uint32_t {
  SND_BANKREQ_LOAD = 0,
  SND_BANKREQ_UNLOAD = 1,
  SND_BANKREQ_PREPARE_EVENTS = 2,
  SND_BANKREQ_UNPREPARE_EVENTS = 3,
  SND_BANKREQ_GAME_SYNCS = 4,
  SND_BANKREQ_UNPREPARE_ALL = 5,
  SND_BANKREQ_PREPARE_BANK = 6,
  SND_BANKREQ_UNPREPARE_BANK = 7,
  SND_BANKREQ_CLEAR_BANKS = 8,
  SND_BANKREQ_RESERVED_9 = 9,
  SND_BANKREQ_RELEASE_MEDIA = 10,
  SND_BANKREQ_RESERVED_11 = 11,
};

// Where a bank comes from.
enum SndBankSourceKind : uint32_t {
  SND_BANKSRC_FILE_BY_NAME = 0,
  SND_BANKSRC_FILE_BY_ID = 1,
  SND_BANKSRC_MEMORY_IN_PLACE = 2,
  SND_BANKSRC_MEMORY_COPY = 3,
};

enum SndBankLoadMode : uint32_t {
  SND_BANKMODE_LOAD = 0,
  SND_BANKMODE_PREPARE_ALL = 1,
  SND_BANKMODE_PREPARE_STRUCTURE = 2,
  SND_BANKMODE_ADD_MEDIA = 3,
};

typedef void (*SndBankCallbackFunc)(uint32_t id, const void* inMemory, SNDRESULT result, SndPoolId pool,
                                    void* cookie);

// One request, copied by value.
struct SndBankRequest {
  uint32_t type;
  SndBankCallbackFunc callback;
  void* cookie;
  uint32_t sourceKind;
  uintptr_t word1;  // bank ID; ID count or game-sync group type
  uintptr_t word2;  // pool ID (loads); single ID or ID array; prepare-bank content; group ID
  uintptr_t word3;  // in-memory bank; game syncs: prepare flag
  uintptr_t word4;  // in-memory size; game syncs: value count
  uintptr_t word5;  // game syncs: single value or value array
};

// A synchronous caller's wait record.
struct SndBankSyncRecord {
  SNDRESULT result;
  SndSemaphore semaphore;
  SndPoolId pool;
};

// Stores the result into the wait record (cookie) and wakes its caller.
void SndBankCompletionSignal(uint32_t id, const void* inMemory, SNDRESULT result, SndPoolId pool, void* cookie);

struct SndMediaRegistration {
  CSndBankRecord* bank;
  const uint8_t* data;
  uint32_t size;
};

struct SndMediaEntry {
  SndMediaEntry* next;
  uint32_t id;
  uint8_t* loaded;  // media loaded alone (prepared), or null
  uint32_t loadedSize;
  SndMediaRegistration* regs;
  uint32_t regCount;
  uint32_t regCapacity;
  int32_t refs;
};

// What a source needs to make its media resident (the fields of the bank's
// source-description record that media loading reads).
struct SndSourceMediaInfo {
  uint32_t pluginID;  // bits 16-31: codec number
  uint32_t sourceID;  // media ID
  uint32_t fileID;
  uint32_t fileOffset;
  uint32_t inMemorySize;
  uint16_t flags;  // bit 0: language specific
};

enum : uint32_t {
  SND_BANKREC_UNLOAD_PENDING = 1u << 0,
  SND_BANKREC_MEDIA_ADDS_REF = 1u << 1,
  SND_BANKSTATE_LOADED = 1u << 0,
  SND_BANKSTATE_INDEX_OWNED = 1u << 1,
  SND_BANKSTATE_MEDIA_ALONE = 1u << 2,
};

class CSndBankRecord {
 public:
  CSndBankRecord(uint32_t id, const void* mem);
  virtual ~CSndBankRecord() {}
  // Drops one load reference; at 0 frees the data and the media
  // registrations and, when no preparation is left, the record.
  virtual void Release(bool fromTermination);

  uint32_t flags;
  uint32_t bankID;
  const void* inMemory;
  CSndBankRecord* next;
  const uint8_t* data;
  uint32_t dataSize;
  bool dataOwned;    // allocated in the record's pool (not in place)
  bool dataIsBlock;  // a block of a fixed-size-block pool
  const SndMediaIndexEntry* index;
  uint32_t indexCount;
  uint32_t registered;
  SndPoolId pool;
  bool ownsPool;
  SndBankCallbackFunc unloadCallback;
  void* unloadCookie;
  CSndIndexedObject** items;
  uint32_t itemCount;
  uint32_t itemCapacity;
  volatile int32_t loadRefs;
  volatile int32_t prepRefs;
  uint32_t state;
  int32_t prepareBankCount;
};

// Preparing an event prepares, for each of its play actions, the bank the
// action plays from (its structure) and then the media of the action's
// target node. The hierarchy installs the node step; prepare false undoes
// one preparation of the node.
class CSndEventItem;
class CSndActionItem;
typedef SNDRESULT (*SndNodeMediaPrepareFn)(SndUniqueID nodeID, bool prepare);
void SndSetNodeMediaPrepareHook(SndNodeMediaPrepareFn fn);

class CSndBankLoader {
 public:
  CSndBankLoader();
  virtual ~CSndBankLoader();

  virtual SNDRESULT Init();
  virtual void Term();
  virtual SNDRESULT QueueRequest(const SndBankRequest& request);
  // The wait lives in the caller's record only: once its request is queued,
  // a caller must not touch the manager, which Term may destroy as soon as it
  // has answered the request.
  static SNDRESULT PrepareSyncWait(SndBankSyncRecord* record);
  static SNDRESULT WaitSync(SndBankSyncRecord* record, SNDRESULT queued);
  virtual void Notify(SndBankCallbackFunc cb, uint32_t id, const void* inMemory, SNDRESULT result, SndPoolId pool,
                      void* cookie);
  virtual void StopThread() {}
  virtual void CancelCookie(void*) {}
  virtual SNDRESULT UnloadWithStop(CSndBankRecord* record);

  // Engine-facing names.
  void StopWork() { StopThread(); }
  // Unload command: every instance using the bank has stopped.
  void FinishUnload(void* record);

  // Runs one request's handler (on the bank thread, or the caller's thread).
  void ProcessRequest(const SndBankRequest& request);

  // Bank names: records "name.bnk" for the ID unless the ID has a name.
  void RecordBankName(uint32_t bankID, const char* name, uint32_t length);
  const char* BankName(uint32_t bankID);

  // Media lookup for sources and effects: {data, size} or {null, 0}; the
  // caller releases the media and then the bank record.
  const uint8_t* GetMedia(uint32_t mediaID, uint32_t* outSize, CSndBankRecord** outBank);
  void ReleaseMedia(uint32_t mediaID);
  SNDRESULT LoadSourceMedia(const SndSourceMediaInfo& source);
  void UnloadSourceMedia(uint32_t mediaID);

  bool ItemListAppend(CSndBankRecord* record, CSndIndexedObject* object);

  // Queries for tests and tools.
  CSndBankRecord* FindLoadedBank(uint32_t bankID, const void* inMemory = nullptr);
  uint32_t BankCount();
  uint32_t MediaCount();
  int32_t MediaRefs(uint32_t mediaID);
  bool IsThreaded() const { return threaded_; }

  CSndBankFileReader reader;
  bool masterBusDefined;
  bool nodeExtension;  // node-extension flag of the last header read
  // How often item release took the global engine lock, and the longest
  // single hold of it by the bank code (clock ticks).
  uint32_t itemReleaseLockHolds;
  uint64_t longestEngineLockHold;

 protected:
  // Releases the record's items and posts the unload command; the callback
  // is called once the audio thread has dropped the bank.
  SNDRESULT PostUnload(CSndBankRecord* record, SndBankCallbackFunc cb, void* cookie);
  bool threaded_;

 private:
  friend class CSndBankRecord;
  friend struct SndBankReadContext;

  SNDRESULT HandleLoad(const SndBankRequest& r);
  SNDRESULT HandleUnload(const SndBankRequest& r);
  SNDRESULT HandlePrepareBank(const SndBankRequest& r, uint32_t bankID, bool explicitRequest);
  SNDRESULT HandleUnprepareBank(uint32_t bankID);
  SNDRESULT HandleClearBanks();
  SNDRESULT HandleReleaseMedia(uint32_t mediaID);
  SNDRESULT HandlePrepareEvents(const SndBankRequest& r, bool prepare);
  SNDRESULT HandleGameSyncs(const SndBankRequest& r);
  SNDRESULT HandleUnprepareAll();
  SNDRESULT PrepareEvent(uint32_t eventID);
  SNDRESULT UnprepareEvent(uint32_t eventID);
  // One play action's bank and node (undone on failure), and their undoing.
  SNDRESULT PreparePlayAction(const CSndActionItem* play);
  void UnpreparePlayAction(const CSndActionItem* play);
  // Every play action of the event (prepare true; undone on failure) or
  // their undoing.
  SNDRESULT PreparePlayActions(CSndEventItem* ev, bool prepare);
  SNDRESULT LoadDeferredMedia(uint32_t* outLoaded);
  // After a failed batch: releases the first `loaded` media of the list
  // and sets the batch flag again for the undo of the request.
  void UndoDeferredMedia(uint32_t loaded);

  SNDRESULT ReadBank(uint32_t mode, const SndBankRequest& r, uint32_t bankID, bool explicitPrepare,
                     CSndBankRecord** outRecord, bool* outNew);
  SNDRESULT ReadChunks(CSndBankRecord* rec, uint32_t mode, bool inPlace);
  SNDRESULT ReadHeader();
  SNDRESULT ReadHierarchy(CSndBankRecord* rec, uint32_t size);
  SNDRESULT ReadItem(CSndBankRecord* rec, uint8_t type, uint32_t size);
  SNDRESULT ReadIndex(CSndBankRecord* rec, uint32_t size, uint32_t mode, bool inPlace);
  SNDRESULT ReadData(CSndBankRecord* rec, uint32_t size, uint32_t mode, bool inPlace);
  SNDRESULT LoadMediaOneByOne(CSndBankRecord* rec, uint32_t size);
  SNDRESULT ReadBankNames(uint32_t size);
  SNDRESULT ReadGlobalSettings(uint32_t size);
  SNDRESULT ReadEnvironments(uint32_t size);
  SNDRESULT SkipChunk(uint32_t size);

  SNDRESULT RegisterMedia(CSndBankRecord* rec);
  void UnregisterMedia(CSndBankRecord* rec);
  SndMediaEntry* FindMedia(uint32_t id);
  SndMediaEntry* FindOrCreateMedia(uint32_t id, bool* created);
  void DropMediaRef(SndMediaEntry* e);
  void FreeMediaEntry(SndMediaEntry* e);
  uint8_t* CopyMedia(const uint8_t* src, uint32_t size);
  SNDRESULT LoadMediaFromFile(const SndSourceMediaInfo& source, uint8_t* dst);

  CSndBankRecord* FindRecord(uint32_t id, const void* mem);
  // A record of the bank whatever its source (file or memory).
  CSndBankRecord* FindAnyRecord(uint32_t id);
  void InsertRecord(CSndBankRecord* rec);
  bool RemoveRecord(CSndBankRecord* rec);
  void ReleaseItems(CSndBankRecord* rec);
  void DestroyRecord(CSndBankRecord* rec);
  void FreeRecordData(CSndBankRecord* rec);
  // What a load holds: its data and the media registered into them.
  void ReleaseLoadedData(CSndBankRecord* rec);
  void ReleasePreparation(CSndBankRecord* rec, bool all);

  SndMutex mediaLock_;
  SndPoolId mediaPool_;
  SndMediaEntry* media_[SND_BANK_BUCKETS];
  uint32_t mediaCount_;
  CSndBankRecord* banks_[SND_BANK_BUCKETS];
  uint32_t bankCount_;
  struct NameEntry {
    NameEntry* next;
    uint32_t bankID;
    char* fileName;
  };
  SndPoolId namePool_;
  NameEntry* names_[SND_BANK_BUCKETS];
  uint32_t nameCount_;
  SndSourceMediaInfo* deferred_;
  uint32_t deferredCount_;
  uint32_t deferredCapacity_;
  bool batchPreparation_;
  bool initialised_;
};

// One hold of the global engine lock by the bank code, timed so that the
// manager can report its longest hold.
class CSndBankEngineLockHold {
 public:
  explicit CSndBankEngineLockHold(CSndBankLoader* m);
  ~CSndBankEngineLockHold();
  CSndBankEngineLockHold(const CSndBankEngineLockHold&) = delete;
  CSndBankEngineLockHold& operator=(const CSndBankEngineLockHold&) = delete;

 private:
  CSndBankLoader* m_;
  uint64_t t0_;
};

// The engine's bank manager (null before start-up) and the bank-list lock.
CSndBankLoader* SndGetBankLoader();
SndMutex* SndBankListLock();

// The manager's services under the names the item readers of later parts
// use.
inline bool SndBankItemListAppend(CSndBankLoader* m, CSndBankRecord* rec, CSndIndexedObject* obj) {
  return m->ItemListAppend(rec, obj);
}
inline void SndBankLoaderRecordBankName(CSndBankLoader* m, uint32_t bankID, const char* name, uint32_t length) {
  m->RecordBankName(bankID, name, length);
}
inline const uint8_t* SndBankLoaderGetMedia(CSndBankLoader* m, uint32_t mediaID, uint32_t* outSize,
                                            CSndBankRecord** outBank) {
  return m->GetMedia(mediaID, outSize, outBank);
}
inline void SndBankLoaderReleaseMedia(CSndBankLoader* m, uint32_t mediaID) { m->ReleaseMedia(mediaID); }
// Drops what a media lookup took: the media's reference and, when the
// bank's media hold it, the reference of the bank that served it.
inline void SndBankLoaderDropMedia(CSndBankLoader* m, uint32_t mediaID, CSndBankRecord* bank) {
  if (m) m->ReleaseMedia(mediaID);
  if (bank && (bank->flags & SND_BANKREC_MEDIA_ADDS_REF)) bank->Release(false);
}
inline SNDRESULT SndBankLoaderLoadSourceMedia(CSndBankLoader* m, const SndSourceMediaInfo& s) {
  return m->LoadSourceMedia(s);
}
inline void SndBankLoaderUnloadSourceMedia(CSndBankLoader* m, uint32_t mediaID) { m->UnloadSourceMedia(mediaID); }

// Creates the engine's bank manager: threaded or direct.
CSndBankLoader* SndCreateBankLoader(bool threaded);
