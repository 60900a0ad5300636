/*
 * Loads, prepares and unloads sound banks and keeps the tables of bank records, bank names and
 * media. ProcessRequest passes a request to its handler, which opens the shared reader, walks the
 * bank's chunks and fills a record with items and media. A record lives while load or preparation
 * references remain: an unload takes it off the list, releases its items, and lets a command or
 * the caller drop the load reference. The list lock covers records and names, the media lock
 * covers media entries; where both are held, the list lock is taken first.
 */
#include "sound/core/SndBankMgr.h"

#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndBankItems.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"

namespace {

// The bank-list lock lives for the whole program.
struct BankListLock {
  SndMutex m;
  // Recursive, because Release runs the unload callback with this lock held, and that callback may
  // call functions here that take it again.
  BankListLock() { SndMutexInitRecursive(&m); }
  ~BankListLock() { SndMutexDestroy(&m); }
};
BankListLock g_bankListLock;

// The run-time key block of bank headers: four words, zero unless set.
uint32_t g_headerKey[4] = {0, 0, 0, 0};

inline SndPoolId Pool() { return SND::DefaultPoolId(); }
// Media loaded alone goes to the lower engine's memory (the default pool
// where the core runs without a lower engine).
inline SndPoolId MediaBlockPool() { return SndLowerEngineMediaPool(); }

inline uint32_t Rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The first character goes into the lowest byte, so a constant equals Rd32 of the tag as it lies
// in the file: BKHD is 0x44484B42.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kBKHD = Tag('B', 'K', 'H', 'D');
constexpr uint32_t kDIDX = Tag('D', 'I', 'D', 'X');
constexpr uint32_t kDATA = Tag('D', 'A', 'T', 'A');
constexpr uint32_t kHIRC = Tag('H', 'I', 'R', 'C');
constexpr uint32_t kSTID = Tag('S', 'T', 'I', 'D');
constexpr uint32_t kSTMG = Tag('S', 'T', 'M', 'G');
constexpr uint32_t kENVS = Tag('E', 'N', 'V', 'S');

// Precedence of values that banks hand to the engine (the game's own calls
// use lower levels and win).
constexpr int32_t kBankPrecedence = 2;

// The address takes part, so one ID loaded in place from two addresses makes two records. Banks
// without an address use id % SND_BANK_BUCKETS.
inline uint32_t BankBucket(uint32_t id, const void* mem) {
  return (id + uint32_t(reinterpret_cast<uintptr_t>(mem))) % SND_BANK_BUCKETS;
}

using EngineLockHold = CSndBankEngineLockHold;

// The loader whose request is running, set by ProcessRequest. It lets the two byte helpers below
// reach that loader's reader; outside a request they fall back to the engine's loader.
CSndBankLoader* g_current = nullptr;

}  // namespace

SndMutex* SndBankListLock() { return &g_bankListLock.m; }

// Holds the engine's global lock for its lifetime and measures the hold in clock ticks, the
// longest of which is kept in the loader. With a null loader it still locks but records nothing.
CSndBankEngineLockHold::CSndBankEngineLockHold(CSndBankLoader* m) : m_(m) {
  SndMutexLock(SndGlobalLock());
  t0_ = SndClockTicks();
}

CSndBankEngineLockHold::~CSndBankEngineLockHold() {
  uint64_t d = SndClockTicks() - t0_;
  SndMutexUnlock(SndGlobalLock());
  if (m_ && d > m_->longestEngineLockHold) m_->longestEngineLockHold = d;
}
CSndBankLoader* SndGetBankLoader() { return g_snd.bankMgr; }

const uint8_t* SndBankReaderAcquireBytes(uint32_t size) {
  CSndBankLoader* m = g_current ? g_current : g_snd.bankMgr;
  return m ? m->reader.AcquireBytes(size) : nullptr;
}
void SndBankReaderReleaseBytes() {
  CSndBankLoader* m = g_current ? g_current : g_snd.bankMgr;
  if (m) m->reader.ReleaseBytes();
}

// Completion callback of synchronous calls, with the waiter's record as cookie. Result and pool
// are written before the signal, because the waiter may read and discard the record as soon as it
// wakes.
void SndBankCompletionSignal(uint32_t, const void*, SNDRESULT result, SndPoolId pool, void* cookie) {
  auto* rec = static_cast<SndBankSyncRecord*>(cookie);
  if (!rec) return;
  rec->result = result;
  rec->pool = pool;
  if (rec->semaphore.valid) SndSemaphoreSignal(&rec->semaphore);
}

// ---------------------------------------------------------------------------
// Bank record

CSndBankRecord::CSndBankRecord(uint32_t id, const void* mem)
    : flags(SND_BANKREC_MEDIA_ADDS_REF), bankID(id), inMemory(mem), next(nullptr), data(nullptr), dataSize(0),
      dataOwned(false), dataIsBlock(false), index(nullptr), indexCount(0), registered(0), pool(SND_INVALID_POOL_ID),
      ownsPool(false), unloadCallback(nullptr), unloadCookie(nullptr), items(nullptr), itemCount(0),
      itemCapacity(0), loadRefs(0), prepRefs(0), state(0), prepareBankCount(0) {}

// Drops one load reference and does nothing more while others remain, such as those GetMedia adds.
// At zero the loaded data goes; the record itself stays if preparations still hold it and is
// destroyed otherwise. With fromTermination set no unload callback is sent.
void CSndBankRecord::Release(bool fromTermination) {
  CSndBankLoader* m = g_snd.bankMgr;
  CSndScopedLock hold(SndBankListLock());
  if (SndAtomicAdd32(&loadRefs, -1) > 0) return;
  // Read before the data is freed: FreeRecordData resets the pool of a bank that owns one, and the
  // callback reports the pool that was in use.
  SndPoolId poolAtUnload = pool;
  if (m) m->ReleaseLoadedData(this);
  if (SndAtomicLoad32(&prepRefs) > 0) {
    if (fromTermination) return;
    // Still prepared (by events or explicitly): the record goes back into
    // the bank list, so that the last unpreparation finds and frees it.
    state &= ~SND_BANKSTATE_LOADED;
    if (m) m->InsertRecord(this);
    if (unloadCallback) {
      SndBankCallbackFunc cb = unloadCallback;
      // Cleared first, because the record lives on and a later Release must not report this unload
      // again.
      unloadCallback = nullptr;
      if (m) m->Notify(cb, bankID, nullptr, SND_Success, poolAtUnload, unloadCookie);
    }
    return;
  }
  if (!fromTermination && unloadCallback && m) m->Notify(unloadCallback, bankID, nullptr, SND_Success, poolAtUnload, unloadCookie);
  if (m) m->DestroyRecord(this);
}

// ---------------------------------------------------------------------------
// Manager

CSndBankLoader::CSndBankLoader()
    : masterBusDefined(false), nodeExtension(false), itemReleaseLockHolds(0), longestEngineLockHold(0),
      threaded_(false), mediaPool_(SND_INVALID_POOL_ID), mediaCount_(0), bankCount_(0),
      namePool_(SND_INVALID_POOL_ID), nameCount_(0), deferred_(nullptr), deferredCount_(0), deferredCapacity_(0),
      batchPreparation_(false), initialised_(false) {
  // Recursive, because RegisterMedia calls UnregisterMedia while it holds the lock.
  SndMutexInitRecursive(&mediaLock_);
  memset(media_, 0, sizeof media_);
  memset(banks_, 0, sizeof banks_);
  memset(names_, 0, sizeof names_);
}

CSndBankLoader::~CSndBankLoader() { SndMutexDestroy(&mediaLock_); }

SNDRESULT CSndBankLoader::Init() {
  SNDRESULT r = reader.Init();
  if (r != SND_Success) return r;
  // While these two are invalid, FindOrCreateMedia and RecordBankName add no entries; Term makes
  // them invalid again.
  mediaPool_ = Pool();
  namePool_ = Pool();
  masterBusDefined = false;
  initialised_ = true;
  return SND_Success;
}

// Undoes event preparations, then explicit bank preparations, then the remaining records, and only
// then frees the tables. Records go before the media table because destroying a record looks its
// media up there. Without an Init before it, or on a second call, it does nothing.
void CSndBankLoader::Term() {
  if (!initialised_) return;
  HandleUnprepareAll();
  // Explicit bank preparations first, then every remaining record.
  for (;;) {
    CSndBankRecord* victim = nullptr;
    bool destroy = false;
    {
      CSndScopedLock hold(SndBankListLock());
      for (uint32_t b = 0; b < SND_BANK_BUCKETS && !victim; ++b)
        for (CSndBankRecord* r = banks_[b]; r; r = r->next)
          if (r->prepareBankCount > 0) {
            victim = r;
            break;
          }
      // One explicit preparation is undone per turn, so a bank prepared three times is found three
      // times.
      if (victim) {
        --victim->prepareBankCount;
        if (SndAtomicLoad32(&victim->prepRefs) > 0 && SndAtomicAdd32(&victim->prepRefs, -1) == 0) {
          if (victim->state & SND_BANKSTATE_MEDIA_ALONE) {
            UnregisterMedia(victim);
            victim->state &= ~SND_BANKSTATE_MEDIA_ALONE;
          }
          // A record that is also loaded stays listed here; the second loop takes it.
          if (SndAtomicLoad32(&victim->loadRefs) <= 0) {
            RemoveRecord(victim);
            destroy = true;
          }
        }
      }
    }
    if (!victim) break;
    // The list lock is already open here, because ReleaseItems takes the engine lock.
    if (destroy) {
      ReleaseItems(victim);
      FreeRecordData(victim);
      DestroyRecord(victim);
    }
  }
  for (;;) {
    CSndBankRecord* rec = nullptr;
    {
      CSndScopedLock hold(SndBankListLock());
      for (uint32_t b = 0; b < SND_BANK_BUCKETS && !rec; ++b) rec = banks_[b];
      if (rec) RemoveRecord(rec);
    }
    if (!rec) break;
    ReleaseItems(rec);
    // A loaded record gives its load reference back through Release, without a callback. One held
    // by preparations alone has no such reference and is destroyed directly.
    if (SndAtomicLoad32(&rec->loadRefs) > 0) {
      rec->Release(true);
    } else {
      DestroyRecord(rec);
    }
  }
  {
    CSndScopedLock hold(&mediaLock_);
    // Entries still present are freed whatever their reference count.
    for (uint32_t b = 0; b < SND_BANK_BUCKETS; ++b) {
      while (SndMediaEntry* e = media_[b]) {
        media_[b] = e->next;
        FreeMediaEntry(e);
      }
    }
    mediaCount_ = 0;
    mediaPool_ = SND_INVALID_POOL_ID;
  }
  for (uint32_t b = 0; b < SND_BANK_BUCKETS; ++b) {
    while (NameEntry* n = names_[b]) {
      names_[b] = n->next;
      SND::MemoryMgr::Release(Pool(), n->fileName);
      SND::MemoryMgr::Release(Pool(), n);
    }
  }
  nameCount_ = 0;
  namePool_ = SND_INVALID_POOL_ID;
  reader.Term();
  if (deferred_) SND::MemoryMgr::Release(Pool(), deferred_);
  deferred_ = nullptr;
  deferredCount_ = deferredCapacity_ = 0;
  initialised_ = false;
}

// Runs the request on the calling thread before it returns. The handler's result goes to the
// request's callback, so success here says only that the request was taken.
SNDRESULT CSndBankLoader::QueueRequest(const SndBankRequest& request) {
  ProcessRequest(request);
  return SND_Success;
}

// The direct manager waits the same way as the threaded one, so that a
// synchronous call reports the handler's result (and an unload's completion
// on the audio thread) in both modes.
SNDRESULT CSndBankLoader::PrepareSyncWait(SndBankSyncRecord* record) {
  // Starts as a failure until SndBankCompletionSignal writes the real result.
  record->result = SND_Fail;
  record->pool = SND_INVALID_POOL_ID;
  return SndSemaphoreInit(&record->semaphore, 0) ? SND_Success : SND_Fail;
}

// Waits only if the request was taken: otherwise no callback signals the semaphore and the wait
// would not end. The semaphore is destroyed either way, so the record needs PrepareSyncWait again
// before another use.
SNDRESULT CSndBankLoader::WaitSync(SndBankSyncRecord* record, SNDRESULT queued) {
  if (queued == SND_Success) {
    SndSemaphoreWait(&record->semaphore);
    SndSemaphoreDestroy(&record->semaphore);
    return record->result;
  }
  SndSemaphoreDestroy(&record->semaphore);
  return queued;
}

void CSndBankLoader::Notify(SndBankCallbackFunc cb, uint32_t id, const void* mem, SNDRESULT result, SndPoolId pool,
                            void* cookie) {
  if (cb) cb(id, mem, result, pool, cookie);
}

namespace {
// False means no command was written and the audio thread will not release the record, so the
// caller has to do it.
bool WriteUnloadCommand(CSndBankRecord* rec, SNDRESULT* submitResult) {
  CSndCommandProcessor* p = SndGetCommandProcessor();
  if (!p || !SND::SoundEngine::IsReady()) return false;
  return SndCommandRingPostUnload(p, rec, submitResult);
}
}  // namespace

// Expects a record that is already off the bank list. The items go at once; data and record stay
// until Release drops the load reference, either through FinishUnload or right here when no
// command could be written.
SNDRESULT CSndBankLoader::PostUnload(CSndBankRecord* rec, SndBankCallbackFunc cb, void* cookie) {
  // Items are released outside the bank-list lock: releasing takes the
  // engine lock, which the audio thread holds while it takes the list lock.
  ReleaseItems(rec);
  {
    // Media lookups on the audio thread read the flags under this lock.
    CSndScopedLock hold(SndBankListLock());
    rec->unloadCallback = cb;
    rec->unloadCookie = cookie;
    // GetMedia passes over banks with this flag, so no new reader gets hold of the data while the
    // unload is on its way.
    rec->flags |= SND_BANKREC_UNLOAD_PENDING;
  }
  SNDRESULT r = SND_Success;
  // Without a running engine nothing can be playing the bank's data.
  if (!WriteUnloadCommand(rec, &r)) rec->Release(false);
  return r;
}

SNDRESULT CSndBankLoader::UnloadWithStop(CSndBankRecord* rec) { return PostUnload(rec, nullptr, nullptr); }

void CSndBankLoader::FinishUnload(void* record) {
  // Nothing plays bank data yet; once voices exist they are stopped here
  // before the bank's load reference goes.
  if (record) static_cast<CSndBankRecord*>(record)->Release(false);
}

// Runs one request with g_current set, and clears it on each way out. Load and unload notify from
// their own code, since an unload may finish later on another thread; the other handled types are
// notified once at the end.
void CSndBankLoader::ProcessRequest(const SndBankRequest& r) {
  g_current = this;
  SNDRESULT res = SND_Success;
  uint32_t id = 0;
  SndPoolId pool = SND_INVALID_POOL_ID;
  // For a bank used in place, word3 is its address and part of its identity in the list; other
  // sources are known by ID with a null address.
  const void* mem = r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE ? reinterpret_cast<const void*>(r.word3) : nullptr;
  switch (r.type) {
    case SND_BANKREQ_LOAD:
      res = HandleLoad(r);
      g_current = nullptr;
      return;  // notified by the handler
    case SND_BANKREQ_UNLOAD:
      res = HandleUnload(r);
      g_current = nullptr;
      return;
    case SND_BANKREQ_PREPARE_BANK:
      res = HandlePrepareBank(r, uint32_t(r.word1), true);
      id = uint32_t(r.word1);
      break;
    case SND_BANKREQ_UNPREPARE_BANK:
      res = HandleUnprepareBank(uint32_t(r.word1));
      id = uint32_t(r.word1);
      break;
    case SND_BANKREQ_GAME_SYNCS:
      res = HandleGameSyncs(r);
      break;
    case SND_BANKREQ_PREPARE_EVENTS:
    case SND_BANKREQ_UNPREPARE_EVENTS:
      res = HandlePrepareEvents(r, r.type == SND_BANKREQ_PREPARE_EVENTS);
      // word1 is the number of events; the callback gets an ID only when there is exactly one,
      // which then sits in word2 itself.
      id = r.word1 == 1 ? uint32_t(r.word2) : 0;
      break;
    case SND_BANKREQ_UNPREPARE_ALL:
      res = HandleUnprepareAll();
      break;
    case SND_BANKREQ_CLEAR_BANKS:
      res = HandleClearBanks();
      break;
    case SND_BANKREQ_RELEASE_MEDIA:
      res = HandleReleaseMedia(uint32_t(r.word1));
      id = r.word1 == 1 ? uint32_t(r.word2) : 0;
      break;
    default:
      // Types 9 and 11 carry an array and have no handler.
      g_current = nullptr;
      return;
  }
  g_current = nullptr;
  Notify(r.callback, id, mem, res, pool, r.cookie);
}

// ---------------------------------------------------------------------------
// Bank list

CSndBankRecord* CSndBankLoader::FindAnyRecord(uint32_t id) {
  // Searches each bucket, because the bucket also depends on an address the caller does not have.
  // The first match wins, whether it came from a file or from memory. The list lock must be held.
  for (CSndBankRecord* r : banks_)
    for (; r; r = r->next)
      if (r->bankID == id) return r;
  return nullptr;
}

// ID and address must both match. Call it with the list lock held.
CSndBankRecord* CSndBankLoader::FindRecord(uint32_t id, const void* mem) {
  for (CSndBankRecord* r = banks_[BankBucket(id, mem)]; r; r = r->next)
    if (r->bankID == id && r->inMemory == mem) return r;
  return nullptr;
}

void CSndBankLoader::InsertRecord(CSndBankRecord* rec) {
  // A record already listed is left alone, so handlers can call this after each successful read,
  // also for a bank that was prepared earlier.
  if (FindRecord(rec->bankID, rec->inMemory)) return;
  CSndBankRecord** head = &banks_[BankBucket(rec->bankID, rec->inMemory)];
  rec->next = *head;
  *head = rec;
  ++bankCount_;
}

// Walks the links rather than the records, so the head of a bucket needs no special case. It
// clears rec->next, so a caller going through a bucket must fetch the next record first, as
// HandleClearBanks does.
bool CSndBankLoader::RemoveRecord(CSndBankRecord* rec) {
  for (CSndBankRecord** l = &banks_[BankBucket(rec->bankID, rec->inMemory)]; *l; l = &(*l)->next) {
    if (*l == rec) {
      *l = rec->next;
      rec->next = nullptr;
      --bankCount_;
      return true;
    }
  }
  return false;
}

CSndBankRecord* CSndBankLoader::FindLoadedBank(uint32_t bankID, const void* mem) {
  CSndScopedLock hold(SndBankListLock());
  CSndBankRecord* r = FindRecord(bankID, mem);
  // A record known only through preparations counts as not loaded. The pointer comes without a
  // reference of its own.
  return r && (r->state & SND_BANKSTATE_LOADED) ? r : nullptr;
}

uint32_t CSndBankLoader::BankCount() {
  CSndScopedLock hold(SndBankListLock());
  return bankCount_;
}

// Takes over the caller's reference on success; on false the caller still owns it. The list does
// not grow here: ReadHierarchy makes room for its items beforehand.
bool CSndBankLoader::ItemListAppend(CSndBankRecord* rec, CSndIndexedObject* obj) {
  if (rec->itemCount >= rec->itemCapacity) return false;
  rec->items[rec->itemCount++] = obj;
  return true;
}

void CSndBankLoader::ReleaseItems(CSndBankRecord* rec) {
  // In batches, so that the audio thread is never kept out for long.
  while (rec->itemCount) {
    // The lock is taken anew for each batch: 600 items need three holds, of 255, 255 and 90. Items
    // go in reverse order of reading, and the count falls before each Release call.
    EngineLockHold hold(this);
    ++itemReleaseLockHolds;
    uint32_t n = rec->itemCount < 255 ? rec->itemCount : 255;
    for (uint32_t i = 0; i < n; ++i) rec->items[--rec->itemCount]->Release();
  }
  if (rec->items) SND::MemoryMgr::Release(Pool(), rec->items);
  rec->items = nullptr;
  rec->itemCapacity = 0;
}

// Gives the data back the way it was taken: a block to its fixed-block pool, other memory through
// Release. Data used in place belongs to the caller and is only forgotten. A pool made for this
// bank is deleted last, after its one block is back. All fields are reset, so a second call frees
// nothing.
void CSndBankLoader::FreeRecordData(CSndBankRecord* rec) {
  if (rec->data && rec->dataOwned) {
    if (rec->dataIsBlock) SND::MemoryMgr::ReturnBlock(rec->pool, const_cast<uint8_t*>(rec->data));
    else SND::MemoryMgr::Release(rec->pool, const_cast<uint8_t*>(rec->data));
  }
  rec->data = nullptr;
  rec->dataSize = 0;
  rec->dataOwned = rec->dataIsBlock = false;
  if (rec->ownsPool && rec->pool != SND_INVALID_POOL_ID) {
    SND::MemoryMgr::DeletePool(rec->pool);
    rec->pool = SND_INVALID_POOL_ID;
    rec->ownsPool = false;
  }
}

void CSndBankLoader::ReleaseLoadedData(CSndBankRecord* rec) {
  // The media registered into the data before the data they point into;
  // media a preparation loaded one by one are its own and stay.
  if (!(rec->state & SND_BANKSTATE_MEDIA_ALONE)) UnregisterMedia(rec);
  FreeRecordData(rec);
}

void CSndBankLoader::DestroyRecord(CSndBankRecord* rec) {
  if (rec->items) {
    // Only reached with items left for a record that never got to the list.
    ReleaseItems(rec);
  }
  // Must come before the index is freed, because the media IDs to unregister are read from it.
  UnregisterMedia(rec);
  FreeRecordData(rec);
  // An index used in place lies in the caller's bank memory and is not freed here.
  if (rec->state & SND_BANKSTATE_INDEX_OWNED)
    SND::MemoryMgr::Release(Pool(), const_cast<SndMediaIndexEntry*>(rec->index));
  rec->index = nullptr;
  SndDelete(Pool(), rec);
}

// ---------------------------------------------------------------------------
// Bank names

void CSndBankLoader::RecordBankName(uint32_t bankID, const char* name, uint32_t length) {
  if (!name || namePool_ == SND_INVALID_POOL_ID) return;
  CSndScopedLock hold(SndBankListLock());
  uint32_t b = bankID % SND_BANK_BUCKETS;
  // The first name recorded for an ID stays; later ones are ignored.
  for (NameEntry* e = names_[b]; e; e = e->next)
    if (e->bankID == bankID) return;
  auto* e = static_cast<NameEntry*>(SND::MemoryMgr::Allocate(namePool_, sizeof(NameEntry)));
  if (!e) return;
  // Room for the name, the four characters of the extension and the final zero: a 5-character name
  // takes 10 bytes.
  char* s = static_cast<char*>(SND::MemoryMgr::Allocate(namePool_, length + 5));
  if (!s) {
    SND::MemoryMgr::Release(namePool_, e);
    return;
  }
  memcpy(s, name, length);
  memcpy(s + length, ".bnk", 5);
  // A name with an embedded zero ends there.
  e->bankID = bankID;
  e->fileName = s;
  e->next = names_[b];
  names_[b] = e;
  ++nameCount_;
}

// Names are freed only in Term, so the string may be used after the lock is gone. Null when no
// bank read so far named this ID.
const char* CSndBankLoader::BankName(uint32_t bankID) {
  CSndScopedLock hold(SndBankListLock());
  for (NameEntry* e = names_[bankID % SND_BANK_BUCKETS]; e; e = e->next)
    if (e->bankID == bankID) return e->fileName;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Media table

SndMediaEntry* CSndBankLoader::FindMedia(uint32_t id) {
  for (SndMediaEntry* e = media_[id % SND_BANK_BUCKETS]; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

// A new entry starts with one reference, which is the caller's. An entry found gains none, so
// callers add one themselves when created is false. The media lock must be held.
SndMediaEntry* CSndBankLoader::FindOrCreateMedia(uint32_t id, bool* created) {
  *created = false;
  if (SndMediaEntry* e = FindMedia(id)) return e;
  if (mediaPool_ == SND_INVALID_POOL_ID) return nullptr;
  auto* e = static_cast<SndMediaEntry*>(SND::MemoryMgr::Allocate(mediaPool_, sizeof(SndMediaEntry)));
  if (!e) return nullptr;
  memset(e, 0, sizeof *e);
  e->id = id;
  e->refs = 1;
  e->next = media_[id % SND_BANK_BUCKETS];
  media_[id % SND_BANK_BUCKETS] = e;
  ++mediaCount_;
  *created = true;
  return e;
}

void CSndBankLoader::FreeMediaEntry(SndMediaEntry* e) {
  // Only the entry's own copy is freed; the bytes its registrations point at belong to banks.
  if (e->loaded) SND::MemoryMgr::ReleaseAligned(MediaBlockPool(), e->loaded);
  if (e->regs) SND::MemoryMgr::Release(Pool(), e->regs);
  SND::MemoryMgr::Release(Pool(), e);
}

// The last reference unlinks and frees the entry, so e must not be used after this call unless the
// caller knows of another reference. The media lock must be held.
void CSndBankLoader::DropMediaRef(SndMediaEntry* e) {
  if (--e->refs > 0) return;
  for (SndMediaEntry** l = &media_[e->id % SND_BANK_BUCKETS]; *l; l = &(*l)->next) {
    if (*l == e) {
      *l = e->next;
      --mediaCount_;
      break;
    }
  }
  FreeMediaEntry(e);
}

uint32_t CSndBankLoader::MediaCount() {
  CSndScopedLock hold(&mediaLock_);
  return mediaCount_;
}

int32_t CSndBankLoader::MediaRefs(uint32_t id) {
  CSndScopedLock hold(&mediaLock_);
  SndMediaEntry* e = FindMedia(id);
  return e ? e->refs : 0;
}

// Enters the bank's media into the table with pointers into rec->data, so the data must be in
// place first. rec->registered counts the index entries done: if entry 5 fails, UnregisterMedia
// undoes entries 4 to 0. A bank that has registered entries is not registered again.
SNDRESULT CSndBankLoader::RegisterMedia(CSndBankRecord* rec) {
  if (rec->registered) return SND_Success;
  CSndScopedLock hold(&mediaLock_);
  for (uint32_t i = 0; i < rec->indexCount; ++i) {
    const SndMediaIndexEntry& x = rec->index[i];
    if (x.id) {
      bool created;
      SndMediaEntry* e = FindOrCreateMedia(x.id, &created);
      bool ok = e != nullptr;
      // GetMedia prefers an entry's own copy, so such an entry gets a reference but no
      // registration.
      if (ok && !e->loaded) {
        uint32_t k = 0;
        while (k < e->regCount && e->regs[k].bank != rec) ++k;
        if (k == e->regCount) {
          if (e->regCount == e->regCapacity) {
            uint32_t cap = e->regCapacity + 1;
            auto* n = static_cast<SndMediaRegistration*>(
                SND::MemoryMgr::Allocate(Pool(), cap * sizeof(SndMediaRegistration)));
            if (n) {
              if (e->regCount) memcpy(n, e->regs, e->regCount * sizeof(SndMediaRegistration));
              if (e->regs) SND::MemoryMgr::Release(Pool(), e->regs);
              e->regs = n;
              e->regCapacity = cap;
            } else {
              ok = false;
            }
          }
          if (ok) ++e->regCount;
        }
        // Reuses the bank's slot if its index names the same ID twice; the later entry's bytes
        // then replace the earlier ones.
        if (ok) e->regs[k] = {rec, rec->data + x.offset, x.size};
      }
      if (!ok) {
        if (e && created) DropMediaRef(e);
        UnregisterMedia(rec);
        return SND_InsufficientMemory;
      }
      // Added only after success, so the failure path above has nothing to take back from an entry
      // that existed before.
      if (!created) ++e->refs;
    }
    rec->registered = i + 1;
  }
  return SND_Success;
}

// Goes backwards through the entries counted in rec->registered and drops one reference for each
// nonzero ID. It serves media registered into bank data as well as those LoadMediaOneByOne gave
// their own blocks.
void CSndBankLoader::UnregisterMedia(CSndBankRecord* rec) {
  CSndScopedLock hold(&mediaLock_);
  while (rec->registered) {
    const SndMediaIndexEntry& x = rec->index[--rec->registered];
    if (!x.id) continue;
    SndMediaEntry* e = FindMedia(x.id);
    if (!e) continue;
    for (uint32_t k = 0; k < e->regCount; ++k) {
      if (e->regs[k].bank == rec) {
        // The last slot fills the gap, so the order of registrations is not kept.
        e->regs[k] = e->regs[--e->regCount];
        break;
      }
    }
    DropMediaRef(e);
  }
}

// Returns the bytes of a medium and leaves one media reference with the caller. An own copy is
// preferred and reports no bank; otherwise the first registered bank not being unloaded supplies
// the bytes. If that bank carries SND_BANKREC_MEDIA_ADDS_REF it also gains a load reference, so
// its data outlasts an unload until the reference goes.
const uint8_t* CSndBankLoader::GetMedia(uint32_t id, uint32_t* outSize, CSndBankRecord** outBank) {
  *outSize = 0;
  if (outBank) *outBank = nullptr;
  CSndScopedLock holdList(SndBankListLock());
  CSndScopedLock hold(&mediaLock_);
  SndMediaEntry* e = FindMedia(id);
  if (!e) return nullptr;
  ++e->refs;
  if (e->loaded) {
    *outSize = e->loadedSize;
    return e->loaded;
  }
  for (uint32_t k = 0; k < e->regCount; ++k) {
    CSndBankRecord* b = e->regs[k].bank;
    if (b->flags & SND_BANKREC_UNLOAD_PENDING) continue;
    if (outBank) *outBank = b;
    if (b->flags & SND_BANKREC_MEDIA_ADDS_REF) SndAtomicAdd32(&b->loadRefs, 1);
    *outSize = e->regs[k].size;
    return e->regs[k].data;
  }
  // Each registered bank is being unloaded, or there is none: the reference taken above goes back.
  DropMediaRef(e);
  return nullptr;
}

void CSndBankLoader::ReleaseMedia(uint32_t id) {
  CSndScopedLock holdList(SndBankListLock());
  CSndScopedLock hold(&mediaLock_);
  if (SndMediaEntry* e = FindMedia(id)) DropMediaRef(e);
}

uint8_t* CSndBankLoader::CopyMedia(const uint8_t* src, uint32_t size) {
  auto* b = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(MediaBlockPool(), size ? size : 1, 16));
  if (b && size) memcpy(b, src, size);
  return b;
}

// Fills dst, which must hold s.inMemorySize bytes. It uses the loader's shared reader, so it must
// not run while a bank is being read.
SNDRESULT CSndBankLoader::LoadMediaFromFile(const SndSourceMediaInfo& s, uint8_t* dst) {
  reader.Reset();
  SNDRESULT r;
  uint32_t codec = s.pluginID >> 16;
  // An offset means the bytes lie inside a larger file, which is opened by its recorded bank name
  // if there is one. With offset 0 and a nonzero codec number, the medium is a file of its own,
  // opened by ID and codec.
  if (s.fileOffset != 0 || codec == 0) {
    const char* name = BankName(s.fileID);
    r = name ? reader.OpenByName(name, s.fileOffset, nullptr) : reader.OpenByID(s.fileID, s.fileOffset, 0, nullptr, 1);
  } else {
    r = reader.OpenByID(s.fileID, 0, codec, nullptr, uint8_t(s.flags & 1));
  }
  if (r == SND_Success) {
    uint32_t n = 0;
    r = reader.Read(dst, s.inMemorySize, &n);
    // Fewer bytes than asked for count as a failure, so a partly filled block is not published.
    if (r == SND_Success && n != s.inMemorySize) r = SND_Fail;
  }
  reader.Close();
  return r;
}

SNDRESULT CSndBankLoader::LoadSourceMedia(const SndSourceMediaInfo& s) {
  // During a batch the medium is only noted; LoadDeferredMedia loads it later. Keeping the list
  // sorted by file and offset lets that pass read each file from front to back.
  if (batchPreparation_) {
    if (deferredCount_ == deferredCapacity_) {
      uint32_t cap = deferredCapacity_ + 8;
      auto* n = static_cast<SndSourceMediaInfo*>(SND::MemoryMgr::Allocate(Pool(), cap * sizeof(SndSourceMediaInfo)));
      if (!n) return SND_InsufficientMemory;
      if (deferredCount_) memcpy(n, deferred_, deferredCount_ * sizeof(SndSourceMediaInfo));
      if (deferred_) SND::MemoryMgr::Release(Pool(), deferred_);
      deferred_ = n;
      deferredCapacity_ = cap;
    }
    // With offsets 100 and 300 noted for a file, offset 200 of the same file goes to position 1.
    uint32_t at = 0;
    while (at < deferredCount_ && (deferred_[at].fileID < s.fileID ||
                                   (deferred_[at].fileID == s.fileID && deferred_[at].fileOffset < s.fileOffset)))
      ++at;
    memmove(deferred_ + at + 1, deferred_ + at, (deferredCount_ - at) * sizeof(SndSourceMediaInfo));
    deferred_[at] = s;
    ++deferredCount_;
    return SND_Success;
  }
  // Nothing to hold in memory: no entry is made and no reference taken.
  if (s.inMemorySize == 0) return SND_Success;
  SndMutexLock(&mediaLock_);
  bool created;
  SndMediaEntry* e = FindOrCreateMedia(s.sourceID, &created);
  if (!e) {
    SndMutexUnlock(&mediaLock_);
    return SND_Fail;
  }
  // From here the caller has one reference on the entry, which stays for UnloadSourceMedia to drop
  // once the medium is loaded.
  if (!created) ++e->refs;
  if (e->loaded) {
    SndMutexUnlock(&mediaLock_);
    return SND_Success;
  }
  if (e->regCount) {
    // A bank already holds the bytes, so they are copied instead of read from a file, and the copy
    // does not depend on that bank staying loaded. The smaller size wins: 8000 bytes registered
    // and 2000 wanted make a 2000-byte copy.
    uint32_t n = e->regs[0].size < s.inMemorySize ? e->regs[0].size : s.inMemorySize;
    uint8_t* b = CopyMedia(e->regs[0].data, n);
    if (!b) {
      DropMediaRef(e);
      SndMutexUnlock(&mediaLock_);
      return SND_InsufficientMemory;
    }
    e->loaded = b;
    e->loadedSize = n;
    SndMutexUnlock(&mediaLock_);
    return SND_Success;
  }
  auto* b = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(MediaBlockPool(), s.inMemorySize, 16));
  if (!b) {
    DropMediaRef(e);
    SndMutexUnlock(&mediaLock_);
    return SND_InsufficientMemory;
  }
  // The lock is open during the file read, so that media lookups on other threads do not wait for
  // it.
  SndMutexUnlock(&mediaLock_);
  SNDRESULT r = LoadMediaFromFile(s, b);
  CSndScopedLock hold(&mediaLock_);
  // The table may have changed during the read, so the entry is looked up again and gets the new
  // block only if it has no copy yet.
  e = FindMedia(s.sourceID);
  if (r == SND_Success && e && !e->loaded) {
    e->loaded = b;
    e->loadedSize = s.inMemorySize;
    return SND_Success;
  }
  SND::MemoryMgr::ReleaseAligned(MediaBlockPool(), b);
  if (e) DropMediaRef(e);
  return r == SND_Success ? SND_Success : r;
}

void CSndBankLoader::UnloadSourceMedia(uint32_t id) {
  // Within a batch LoadSourceMedia has only noted media, so there is no reference to drop.
  if (batchPreparation_) return;
  CSndScopedLock hold(&mediaLock_);
  if (SndMediaEntry* e = FindMedia(id)) DropMediaRef(e);
}

// SND_Fail here says that the medium is still in use: with two references the first call returns
// it and the second returns success. An unknown ID counts as released.
SNDRESULT CSndBankLoader::HandleReleaseMedia(uint32_t id) {
  CSndScopedLock hold(&mediaLock_);
  SndMediaEntry* e = FindMedia(id);
  if (!e) return SND_Success;
  bool last = e->refs <= 1;
  DropMediaRef(e);
  return last ? SND_Success : SND_Fail;
}

// ---------------------------------------------------------------------------
// Reading a bank

SNDRESULT CSndBankLoader::ReadBank(uint32_t mode, const SndBankRequest& r, uint32_t bankID, bool explicitPrepare,
                                   CSndBankRecord** outRecord, bool* outNew) {
  *outRecord = nullptr;
  *outNew = false;
  const void* mem = r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE ? reinterpret_cast<const void*>(r.word3) : nullptr;
  CSndBankRecord* rec;
  {
    CSndScopedLock hold(SndBankListLock());
    rec = FindRecord(bankID, mem);
    // Returns before outRecord is set, so the callers' failure paths do not touch the loaded
    // record.
    if (rec && (rec->state & SND_BANKSTATE_LOADED)) return SND_BankAlreadyLoaded;
    // A listed record that is not loaded is known through preparations; a load adds its own
    // reference to it rather than making a second record.
    if (rec) {
      if (explicitPrepare) ++rec->prepareBankCount;
      if (mode == SND_BANKMODE_LOAD) SndAtomicAdd32(&rec->loadRefs, 1);
    } else {
      rec = SndNew<CSndBankRecord>(Pool(), bankID, mem);
      if (!rec) return SND_InsufficientMemory;
      *outNew = true;
      // A load uses the pool named in word2; if that is invalid, ReadData creates one for the
      // bank.
      rec->pool = mode == SND_BANKMODE_LOAD ? SndPoolId(intptr_t(r.word2)) : MediaBlockPool();
      rec->loadRefs = mode == SND_BANKMODE_LOAD ? 1 : 0;
      rec->prepRefs = mode == SND_BANKMODE_LOAD ? 0 : 1;
      rec->state = mode == SND_BANKMODE_LOAD ? SND_BANKSTATE_LOADED : 0;
      rec->prepareBankCount = explicitPrepare ? 1 : 0;
    }
  }
  *outRecord = rec;
  // Mid-read the record is not yet on the list: nobody else can see it.
  if (*outNew && mode == SND_BANKMODE_LOAD) rec->state = 0;

  SNDRESULT res;
  reader.Reset();
  if (mode == SND_BANKMODE_LOAD && r.sourceKind == SND_BANKSRC_FILE_BY_ID) {
    res = reader.OpenByID(bankID, 0, 0, r.cookie, 1);
  } else if (mode == SND_BANKMODE_LOAD &&
             (r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE || r.sourceKind == SND_BANKSRC_MEMORY_COPY)) {
    res = reader.SetMemory(reinterpret_cast<const void*>(r.word3), uint32_t(r.word4));
  } else {
    // Loads by name and all preparations come here. The name is known only if a bank read earlier
    // listed it; otherwise the file is opened by ID.
    const char* name = BankName(bankID);
    res = name ? reader.OpenByName(name, 0, r.cookie) : reader.OpenByID(bankID, 0, 0, r.cookie, 1);
  }
  if (res == SND_Success) res = ReadChunks(rec, mode, r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE);
  // The in-place branches of ReadIndex and ReadData leave their bytes acquired, so they are
  // released here, before the reader is closed.
  reader.ReleaseBytes();
  reader.Close();
  return res;
}

SNDRESULT CSndBankLoader::SkipChunk(uint32_t size) {
  uint32_t n = 0;
  SNDRESULT r = reader.Skip(size, &n);
  // A short skip means the bank ends inside the chunk.
  if (r != SND_Success || n != size) return SND_InvalidFile;
  return SND_Success;
}

SNDRESULT CSndBankLoader::ReadHeader() {
  uint8_t h[8];
  uint32_t n = 0;
  SNDRESULT r = reader.Read(h, 8, &n);
  if (r != SND_Success) return r;
  if (n != 8 || Rd32(h) != kBKHD) return SND_InvalidFile;
  uint32_t size = Rd32(h + 4);
  // Only the first 20 bytes of the header payload are decoded. The rest is skipped so that the
  // next read starts at a chunk header: a size of 28 skips 8 bytes.
  uint8_t b[20];
  r = reader.ReadExact(b, 20);
  if (r != SND_Success) return r;
  uint32_t version = Rd32(b), id = Rd32(b + 4), lang = Rd32(b + 8);
  uint16_t ext = Rd16(b + 12), second = Rd16(b + 14);
  // The fourth word covers two 16-bit fields, its low half ext and its high half second.
  if (g_headerKey[0]) {
    version ^= g_headerKey[0];
    id ^= g_headerKey[1];
    lang ^= g_headerKey[2];
    ext ^= uint16_t(g_headerKey[3]);
    second ^= uint16_t(g_headerKey[3] >> 16);
  }
  (void)id, (void)lang, (void)second;
  nodeExtension = ext != 0;
  if (size < 20) return SND_BankReadError;
  if (size > 20) {
    uint32_t skipped = 0;
    r = reader.Skip(size - 20, &skipped);
    if (r != SND_Success || skipped != size - 20) return SND_BankReadError;
  }
  // Tested last, so a header with a bad size reports a read error even if its version differs too.
  if (version != SND_BANK_VERSION) return SND_WrongBankVersion;
  return SND_Success;
}

// Reads the header, then handles chunks in file order until the bank ends or one fails. The order
// matters for media: ReadData registers only what an earlier DIDX chunk has listed.
SNDRESULT CSndBankLoader::ReadChunks(CSndBankRecord* rec, uint32_t mode, bool inPlace) {
  SNDRESULT r = ReadHeader();
  if (r != SND_Success) return r;
  for (;;) {
    uint8_t h[8];
    uint32_t n = 0;
    r = reader.Read(h, 8, &n);
    if (r != SND_Success) return r;
    // No bytes at a chunk boundary is the normal end of the bank; 1 to 7 bytes are a header cut
    // short.
    if (n == 0) return SND_Success;
    if (n < 8) return SND_InvalidFile;
    uint32_t tag = Rd32(h), size = Rd32(h + 4);
    // A chunk longer than the rest of the bank cannot be read: refused
    // before anything is sized after it.
    if (!reader.HasAtLeast(size)) return SND_InvalidFile;
    switch (tag) {
      case kDATA:
        r = ReadData(rec, size, mode, inPlace);
        break;
      case kDIDX:
        r = ReadIndex(rec, size, mode, inPlace);
        break;
      case kHIRC:
        r = ReadHierarchy(rec, size);
        break;
      case kSTID:
        r = ReadBankNames(size);
        break;
      case kSTMG:
        r = ReadGlobalSettings(size);
        break;
      case kENVS:
        r = ReadEnvironments(size);
        break;
      default:
        r = SkipChunk(size);
        break;
    }
    if (r != SND_Success) return r;
  }
}

SNDRESULT CSndBankLoader::ReadIndex(CSndBankRecord* rec, uint32_t size, uint32_t mode, bool inPlace) {
  // An index already present is kept, since registered media are undone through it.
  if (mode == SND_BANKMODE_PREPARE_STRUCTURE || rec->registered || rec->index) return SkipChunk(size);
  // Entries take 12 bytes: a size of 30 gives 2 entries and 6 odd bytes.
  uint32_t count = size / 12;
  uint32_t rest = size - count * 12;
  if (count) {
    // Here the index points into the caller's bank memory, which therefore has to stay until the
    // record is destroyed.
    if (inPlace && mode == SND_BANKMODE_LOAD && reader.IsMemoryMode()) {
      const uint8_t* p = reader.AcquireBytes(count * 12);
      if (!p) return SND_BankReadError;
      rec->index = reinterpret_cast<const SndMediaIndexEntry*>(p);
      // In-place entries are read unaligned: copy when the bank is not aligned.
      if (reinterpret_cast<uintptr_t>(p) % alignof(SndMediaIndexEntry)) {
        auto* copy = static_cast<SndMediaIndexEntry*>(SND::MemoryMgr::Allocate(Pool(), count * 12));
        if (!copy) return SND_InsufficientMemory;
        memcpy(copy, p, count * 12);
        rec->index = copy;
        rec->state |= SND_BANKSTATE_INDEX_OWNED;
      }
    } else {
      auto* copy = static_cast<SndMediaIndexEntry*>(SND::MemoryMgr::Allocate(Pool(), count * 12));
      if (!copy) return SND_InsufficientMemory;
      SNDRESULT r = reader.ReadExact(copy, count * 12);
      if (r != SND_Success) {
        SND::MemoryMgr::Release(Pool(), copy);
        return r;
      }
      rec->index = copy;
      rec->state |= SND_BANKSTATE_INDEX_OWNED;
    }
    rec->indexCount = count;
  }
  // A size that is not a whole number of entries: the odd bytes are skipped.
  return rest ? SkipChunk(rest) : SND_Success;
}

namespace {
// Every indexed media must lie inside the data payload.
bool IndexFitsData(const CSndBankRecord* rec, uint32_t dataSize) {
  for (uint32_t i = 0; i < rec->indexCount; ++i) {
    const SndMediaIndexEntry& x = rec->index[i];
    // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and pass
    // the test.
    if (uint64_t(x.offset) + x.size > dataSize) return false;
  }
  return true;
}
}  // namespace

// Handles the payload by mode: a structure-only preparation skips it, the other preparations give
// each medium its own block, and a load keeps the payload whole and registers pointers into it.
SNDRESULT CSndBankLoader::ReadData(CSndBankRecord* rec, uint32_t size, uint32_t mode, bool inPlace) {
  if (mode == SND_BANKMODE_PREPARE_STRUCTURE) return SkipChunk(size);
  if (!IndexFitsData(rec, size)) return SND_InvalidFile;
  if (mode != SND_BANKMODE_LOAD) return LoadMediaOneByOne(rec, size);
  // Media already held, for instance from an earlier preparation, are kept and the chunk is passed
  // over.
  if (rec->data || rec->registered) return SkipChunk(size);
  // A bank without media bytes: nothing to hold, nothing to register.
  if (size == 0) return SND_Success;
  if (inPlace && reader.IsMemoryMode()) {
    const uint8_t* p = reader.AcquireBytes(size);
    if (!p) return SND_InvalidFile;
    rec->data = p;
    rec->dataSize = size;
    rec->dataOwned = false;
  } else {
    if (rec->pool == SND_INVALID_POOL_ID) {
      // The bank's own pool: exactly one block of the chunk's size (fixed
      // blocks carry a link, so never below a pointer's size).
      uint32_t block = size < 8 ? 8 : size;
      SndPoolId p = SND::MemoryMgr::NewPool(nullptr, block, block, SND_POOL_ATTR_MALLOC | SND_POOL_ATTR_FIXED_BLOCKS, 16);
      if (p == SND_INVALID_POOL_ID) return SND_InsufficientMemory;
      rec->pool = p;
      rec->ownsPool = true;
    }
    SNDRESULT v = SND::MemoryMgr::IsValidPool(rec->pool);
    if (v != SND_Success) return v;
    uint8_t* d;
    // The pool may be one the caller supplied. One with fixed blocks hands out whole blocks, so a
    // block must be at least as large as the chunk; dataIsBlock tells FreeRecordData how to give
    // it back.
    if (SND::MemoryMgr::PoolAttributes(rec->pool) & SND_POOL_ATTR_FIXED_BLOCKS) {
      if (SND::MemoryMgr::PoolBlockSize(rec->pool) < size) return SND_InsufficientMemory;
      d = static_cast<uint8_t*>(SND::MemoryMgr::TakeBlock(rec->pool));
      if (!d) return SND_InsufficientMemory;
      rec->dataIsBlock = true;
    } else {
      d = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(rec->pool, size));
      if (!d) return SND_InsufficientMemory;
    }
    // Noted before the read, so that after a failed read the caller's cleanup finds the memory and
    // frees it.
    rec->data = d;
    rec->dataSize = size;
    rec->dataOwned = true;
    uint32_t n = 0;
    SNDRESULT r = reader.Read(d, size, &n);
    if (r != SND_Success || n != size) return SND_InvalidFile;
  }
  return RegisterMedia(rec);
}

// Copies each indexed medium into a block of its own, so the bank's payload need not stay in
// memory. Media that already have a copy gain a reference, and those registered by a loaded bank
// are copied from it. On failure the references taken by this call are dropped again.
SNDRESULT CSndBankLoader::LoadMediaOneByOne(CSndBankRecord* rec, uint32_t size) {
  uint32_t pos = 0;
  uint32_t start = rec->registered;
  SNDRESULT fail = SND_Success;
  uint32_t i = start;
  for (; i < rec->indexCount; ++i) {
    const SndMediaIndexEntry& x = rec->index[i];
    if (!x.id) continue;
    CSndScopedLock hold(&mediaLock_);
    bool created;
    SndMediaEntry* e = FindOrCreateMedia(x.id, &created);
    if (!e) {
      fail = SND_Fail;
      break;
    }
    if (!created) ++e->refs;
    if (e->loaded) continue;
    uint8_t* b;
    if (e->regCount) {
      b = CopyMedia(e->regs[0].data, e->regs[0].size);
      if (!b) {
        DropMediaRef(e);
        fail = SND_InsufficientMemory;
        break;
      }
      e->loaded = b;
      e->loadedSize = e->regs[0].size;
      continue;
    }
    b = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(MediaBlockPool(), x.size ? x.size : 1, 16));
    if (!b) {
      DropMediaRef(e);
      fail = SND_InsufficientMemory;
      break;
    }
    uint32_t skipped = 0, got = 0;
    // pos is how far into the payload the reader stands, and it only moves forward. At pos 1000, a
    // medium at 1200 skips 200 bytes, while one at 900 fails.
    bool ok = x.offset >= pos;
    if (ok && x.offset > pos) ok = reader.Skip(x.offset - pos, &skipped) == SND_Success && skipped == x.offset - pos;
    if (ok) ok = reader.Read(b, x.size, &got) == SND_Success && got == x.size;
    if (!ok) {
      SND::MemoryMgr::ReleaseAligned(MediaBlockPool(), b);
      DropMediaRef(e);
      fail = SND_Fail;
      break;
    }
    pos = x.offset + x.size;
    e->loaded = b;
    e->loadedSize = x.size;
  }
  if (fail != SND_Success) {
    CSndScopedLock hold(&mediaLock_);
    // The entry that failed has already given its reference back, so the undo starts with the one
    // before it.
    while (i > start) {
      const SndMediaIndexEntry& x = rec->index[--i];
      if (!x.id) continue;
      if (SndMediaEntry* e = FindMedia(x.id)) DropMediaRef(e);
    }
    return fail;
  }
  // The full count lets UnregisterMedia drop these references later. The state bit marks them as
  // the preparation's own, so ReleaseLoadedData leaves them in place.
  rec->registered = rec->indexCount;
  rec->state |= SND_BANKSTATE_MEDIA_ALONE;
  if (size > pos) {
    uint32_t skipped = 0;
    if (reader.Skip(size - pos, &skipped) != SND_Success || skipped != size - pos) return SND_InvalidFile;
  }
  return SND_Success;
}

// Reads the item count and then each item: a type byte, a 32-bit body size and the body. What is
// left after the last item is skipped. On failure the items read so far stay in the record's list,
// and the handlers release them along with it.
SNDRESULT CSndBankLoader::ReadHierarchy(CSndBankRecord* rec, uint32_t size) {
  if (size < 4) return SND_BankReadError;
  uint32_t count;
  SNDRESULT r = reader.ReadExact(&count, 4);
  if (r != SND_Success) return r;
  uint32_t left = size - 4;
  // Every item takes at least its 5-byte header.
  if (count > left / 5) return SND_BankReadError;
  if (count) {
    // Room for all items is made now, because ItemListAppend refuses to grow the list. Items of an
    // earlier HIRC chunk are carried over.
    uint32_t cap = rec->itemCount + count;
    auto* n = static_cast<CSndIndexedObject**>(SND::MemoryMgr::Allocate(Pool(), size_t(cap) * sizeof(void*)));
    if (!n) return SND_Fail;
    if (rec->itemCount) memcpy(n, rec->items, rec->itemCount * sizeof(void*));
    if (rec->items) SND::MemoryMgr::Release(Pool(), rec->items);
    rec->items = n;
    rec->itemCapacity = cap;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (left < 5) return SND_BankReadError;
    uint8_t h[5];
    r = reader.ReadExact(h, 5);
    if (r != SND_Success) return r;
    left -= 5;
    uint32_t bodySize = Rd32(h + 1);
    if (bodySize > left) return SND_BankReadError;
    left -= bodySize;
    uint8_t type = h[0];
    // These two types are skipped even when a music item reader is installed.
    if (type == 16 || type == 17) {
      r = SkipChunk(bodySize);
    } else if (SndBankItemTable(type) >= 0) {
      const uint8_t* body = reader.AcquireBytes(bodySize);
      if (!body) return SND_Fail;
      r = SndBankReadItem(this, rec, type, body, bodySize);
      // The body is given up as soon as the item is read, so an object that needs its bytes later
      // has to copy them.
      reader.ReleaseBytes();
    } else if (g_snd.musicItemReader) {
      // The music reader gets only the 5-byte header and takes the body from the reader itself.
      // SND_PartialSuccess says the body is still unread: it is skipped here, and the result, not
      // being success, ends the reading of the bank.
      r = g_snd.musicItemReader(h, rec, rec->bankID);
      if (r == SND_PartialSuccess) {
        SNDRESULT s = SkipChunk(bodySize);
        return s == SND_Success ? SND_PartialSuccess : s;
      }
    } else {
      r = SkipChunk(bodySize);
    }
    if (r != SND_Success) return r;
  }
  return left ? SkipChunk(left) : SND_Success;
}

SNDRESULT CSndBankLoader::ReadBankNames(uint32_t size) {
  const uint8_t* p = reader.AcquireBytes(size);
  if (!p && size) return SND_BankReadError;
  SndBankCursor c(p, size);
  SNDRESULT r = SND_Success;
  while (c.left && !c.overrun) {
    c.U32();  // string type
    uint32_t count = c.U32();
    // A name takes at least 5 bytes, a 4-byte ID and a length byte, so a count the payload cannot
    // hold is refused before the loop.
    if (!c.Reserve(count, 5)) break;
    for (uint32_t i = 0; i < count && !c.overrun; ++i) {
      uint32_t id = c.U32();
      uint8_t len = c.U8();
      const uint8_t* name = c.Bytes(len);
      if (!name) break;
      if (!BankName(id)) {
        uint32_t before = nameCount_;
        RecordBankName(id, reinterpret_cast<const char*>(name), len);
        // RecordBankName returns nothing; an unchanged count shows that the name was not stored.
        // The remaining names are still read and the failure is reported at the end.
        if (nameCount_ == before) r = SND_InsufficientMemory;
      }
    }
  }
  reader.ReleaseBytes();
  if (c.overrun) return SND_BankReadError;
  return r;
}

namespace {

// Decodes STMG; with `apply` false it only checks that every count fits the
// payload, so that a malformed chunk changes nothing.
SNDRESULT ParseGlobalSettings(const uint8_t* p, uint32_t size, bool apply) {
  SndBankCursor c(p, size);
  float threshold = c.F32();
  uint16_t voices = c.U16();
  if (apply) {
    SND::SoundEngine::SetVoiceVolumeThreshold(threshold, kBankPrecedence);
    SND::SoundEngine::SetVoiceLimit(voices, kBankPrecedence);
  }
  uint32_t groups = c.U32();
  // The smallest size of a group: ID, default time and transition count, 4 bytes each. The
  // switches below need 13 bytes, three words and a byte, and the parameters 21, five words and a
  // byte.
  if (!c.Reserve(groups, 12)) return SND_BankReadError;
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t id = c.U32(), ms = c.U32(), n = c.U32();
    if (!c.Reserve(n, 12)) return SND_BankReadError;
    if (apply && g_snd.states) {
      g_snd.states->AddGroup(id);
      SNDRESULT r = g_snd.states->SetDefaultTime(id, ms);
      if (r != SND_Success) return r;
    }
    // Transitions are decoded in the checking pass too, since that is what moves the cursor to the
    // next group.
    for (uint32_t t = 0; t < n; ++t) {
      uint32_t from = c.U32(), to = c.U32(), tms = c.U32();
      if (apply && g_snd.states && g_snd.states->AddTransition(id, from, to, tms, false) != SND_Success)
        return SND_Fail;
    }
  }
  uint32_t switches = c.U32();
  if (!c.Reserve(switches, 13)) return SND_BankReadError;
  for (uint32_t s = 0; s < switches; ++s) {
    uint32_t id = c.U32(), rtpc = c.U32();
    uint8_t scaling = c.U8();
    uint32_t n = c.U32();
    if (!c.Reserve(n, 12)) return SND_BankReadError;
    const uint8_t* pts = c.Bytes(n * 12);
    if (apply && g_snd.switches) {
      // The points sit unaligned in the chunk.
      SndCurvePoint* aligned = n ? static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), n * 12)) : nullptr;
      if (n && !aligned) return SND_InsufficientMemory;
      if (n) memcpy(aligned, pts, n * 12);
      SNDRESULT r = g_snd.switches->DefineParamGroup(id, rtpc, scaling, aligned, n);
      if (aligned) SND::MemoryMgr::Release(Pool(), aligned);
      if (r != SND_Success) return r;
    }
  }
  uint32_t params = c.U32();
  if (!c.Reserve(params, 21)) return SND_BankReadError;
  for (uint32_t i = 0; i < params; ++i) {
    uint32_t id = c.U32();
    float def = c.F32();
    uint32_t mode = c.U32();
    float up = c.F32(), down = c.F32();
    uint8_t slot = c.U8();
    if (apply && g_snd.rtpc) {
      g_snd.rtpc->SetDefaultValue(id, def);
      g_snd.rtpc->SetRamping(id, mode, up, down);
      // Slot 0 binds the parameter to nothing built in.
      if (slot) g_snd.rtpc->BindBuiltInParam(slot, id);
    }
  }
  return c.overrun ? SND_BankReadError : SND_Success;
}

}  // namespace

SNDRESULT CSndBankLoader::ReadGlobalSettings(uint32_t size) {
  const uint8_t* p = reader.AcquireBytes(size);
  if (!p && size) return SND_BankReadError;
  SNDRESULT r = ParseGlobalSettings(p, size, false);
  if (r == SND_Success) r = ParseGlobalSettings(p, size, true);
  // Both passes read from the acquired bytes, so they are released only now.
  reader.ReleaseBytes();
  return r;
}

SNDRESULT CSndBankLoader::ReadEnvironments(uint32_t size) {
  // Without the curve object or any payload the chunk fails, and with it the reading of the bank.
  if (size == 0 || !g_snd.envCurves) {
    SkipChunk(size);
    return SND_Fail;
  }
  const uint8_t* p = reader.AcquireBytes(size);
  if (!p) return SND_BankReadError;
  SNDRESULT r = SND_Success;
  // The first pass only checks that all six curves fit the payload; the second sets them. A chunk
  // cut short therefore changes no curve.
  for (int pass = 0; pass < 2 && r == SND_Success; ++pass) {
    SndBankCursor c(p, size);
    for (uint32_t i = 0; i < 6; ++i) {
      uint8_t enabled = c.U8(), scaling = c.U8();
      uint16_t n = c.U16();
      // A curve is a 4-byte head and 12 bytes per point, so one with 3 points takes 40 bytes.
      const uint8_t* pts = c.Reserve(n, 12) ? c.Bytes(n * 12u) : nullptr;
      if (c.overrun) {
        r = SND_BankReadError;
        break;
      }
      if (pass == 1) {
        r = g_snd.envCurves->SetCurve(i, enabled != 0, scaling, reinterpret_cast<const SndCurvePoint*>(pts), n);
        if (r != SND_Success) break;
      }
    }
  }
  reader.ReleaseBytes();
  return r;
}

// ---------------------------------------------------------------------------
// Handlers

SNDRESULT CSndBankLoader::HandleLoad(const SndBankRequest& r) {
  uint32_t bankID = uint32_t(r.word1);
  CSndBankRecord* rec = nullptr;
  bool isNew = false;
  SNDRESULT res = ReadBank(SND_BANKMODE_LOAD, r, bankID, false, &rec, &isNew);
  if (res == SND_Success) {
    CSndScopedLock hold(SndBankListLock());
    // Marked loaded and listed under one hold of the lock, so a new bank is not visible to
    // FindLoadedBank while half read.
    rec->state |= SND_BANKSTATE_LOADED;
    InsertRecord(rec);
  } else if (res != SND_BankAlreadyLoaded && rec) {
    if (isNew) {
      ReleaseItems(rec);
      // With no preparation left, the Release below drops the only load reference and destroys the
      // record, without an unload callback.
      rec->prepRefs = 0;
      rec->Release(true);
    } else {
      // A prepared bank stays prepared; what this load added goes with it.
      CSndScopedLock hold(SndBankListLock());
      SndAtomicAdd32(&rec->loadRefs, -1);
      ReleaseLoadedData(rec);
    }
  }
  const void* mem = r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE ? reinterpret_cast<const void*>(r.word3) : nullptr;
  Notify(r.callback, bankID, mem, res, SndPoolId(intptr_t(r.word2)), r.cookie);
  // The callback has received SND_BankAlreadyLoaded; the return value treats it as success.
  return res == SND_BankAlreadyLoaded ? SND_Success : res;
}

// Takes the loaded record off the list under the lock, so a second unload of the same bank no
// longer finds it. Early failures are notified here; otherwise the callback travels with the
// record and runs when Release drops the last load reference.
SNDRESULT CSndBankLoader::HandleUnload(const SndBankRequest& r) {
  uint32_t bankID = uint32_t(r.word1);
  const void* mem = r.sourceKind == SND_BANKSRC_MEMORY_IN_PLACE ? reinterpret_cast<const void*>(r.word3) : nullptr;
  CSndBankRecord* rec;
  SNDRESULT early = SND_Success;
  {
    CSndScopedLock hold(SndBankListLock());
    rec = FindRecord(bankID, mem);
    if (!rec) early = SND_BankNotLoaded;
    else if (!(rec->state & SND_BANKSTATE_LOADED)) early = SND_Fail;
    else RemoveRecord(rec);
  }
  if (early != SND_Success) {
    Notify(r.callback, bankID, mem, early, SndPoolId(intptr_t(r.word2)), r.cookie);
    return early;
  }
  return PostUnload(rec, r.callback, r.cookie);
}

// Unloads the loaded banks in two steps. They are first moved to a private list under the list
// lock, then unloaded with the lock open, since that takes the engine lock. Banks that are only
// prepared stay.
SNDRESULT CSndBankLoader::HandleClearBanks() {
  CSndBankRecord* list = nullptr;
  {
    CSndScopedLock hold(SndBankListLock());
    for (uint32_t b = 0; b < SND_BANK_BUCKETS; ++b) {
      CSndBankRecord* r = banks_[b];
      while (r) {
        CSndBankRecord* next = r->next;
        if (r->state & SND_BANKSTATE_LOADED) {
          RemoveRecord(r);
          // RemoveRecord has cleared next, so it is free to link the private list.
          r->next = list;
          list = r;
        }
        r = next;
      }
    }
  }
  while (list) {
    // Fetched first, because UnloadWithStop may free the record at once.
    CSndBankRecord* next = list->next;
    list->next = nullptr;
    UnloadWithStop(list);
    list = next;
  }
  return SND_Success;
}

SNDRESULT CSndBankLoader::HandlePrepareBank(const SndBankRequest& r, uint32_t bankID, bool explicitRequest) {
  // word2 of 1 asks for the media as well; other values read only the structure.
  uint32_t mode = r.word2 == 1 ? SND_BANKMODE_PREPARE_ALL : SND_BANKMODE_PREPARE_STRUCTURE;
  CSndBankRecord* rec = nullptr;
  bool readMode3 = false;
  {
    CSndScopedLock hold(SndBankListLock());
    rec = FindRecord(bankID, nullptr);
    if (rec) {
      SndAtomicAdd32(&rec->prepRefs, 1);
      if (explicitRequest) ++rec->prepareBankCount;
      // A bank loaded normally already holds its media.
      if (mode == SND_BANKMODE_PREPARE_STRUCTURE || (rec->state & (SND_BANKSTATE_MEDIA_ALONE | SND_BANKSTATE_LOADED)))
        return SND_Success;
      // The structure is there but the media are not, so the bank is read again in a mode that
      // loads them.
      readMode3 = true;
    }
  }
  SndBankRequest q = r;
  // Preparations read from a file, whatever source the request names.
  q.sourceKind = SND_BANKSRC_FILE_BY_NAME;
  SNDRESULT res;
  bool isNew = false;
  if (readMode3) {
    reader.Reset();
    const char* name = BankName(bankID);
    res = name ? reader.OpenByName(name, 0, r.cookie) : reader.OpenByID(bankID, 0, 0, r.cookie, 1);
    if (res == SND_Success) res = ReadChunks(rec, SND_BANKMODE_ADD_MEDIA, false);
    reader.ReleaseBytes();
    reader.Close();
  } else {
    res = ReadBank(mode, q, bankID, explicitRequest, &rec, &isNew);
  }
  if (res == SND_Success) {
    CSndScopedLock hold(SndBankListLock());
    InsertRecord(rec);
    return res;
  }
  if (res == SND_BankAlreadyLoaded || !rec) return res;
  bool destroy = false;
  {
    CSndScopedLock hold(SndBankListLock());
    if (explicitRequest && rec->prepareBankCount > 0) --rec->prepareBankCount;
    // Takes back the one reference this call added, or the first one of a new record. Other
    // preparations or a load keep the record; without them it is unlisted here and destroyed
    // below.
    if (SndAtomicAdd32(&rec->prepRefs, -1) <= 0) {
      if (rec->state & SND_BANKSTATE_MEDIA_ALONE) {
        UnregisterMedia(rec);
        rec->state &= ~SND_BANKSTATE_MEDIA_ALONE;
      }
      if (SndAtomicLoad32(&rec->loadRefs) <= 0) {
        RemoveRecord(rec);
        destroy = true;
      }
    }
  }
  if (destroy) {
    ReleaseItems(rec);
    DestroyRecord(rec);
  }
  return res;
}

// Drops one preparation, or all of them. The last one takes the media loaded for preparations with
// it, and also the record unless the bank is loaded. Afterwards rec may no longer exist.
void CSndBankLoader::ReleasePreparation(CSndBankRecord* rec, bool all) {
  bool destroy = false;
  {
    CSndScopedLock hold(SndBankListLock());
    if (all) {
      rec->prepRefs = 0;
    } else if (SndAtomicAdd32(&rec->prepRefs, -1) > 0) {
      return;
    }
    if (rec->state & SND_BANKSTATE_MEDIA_ALONE) {
      UnregisterMedia(rec);
      rec->state &= ~SND_BANKSTATE_MEDIA_ALONE;
    }
    if (SndAtomicLoad32(&rec->loadRefs) > 0) return;
    RemoveRecord(rec);
    destroy = true;
  }
  // Outside the bank-list lock, as for unloads.
  if (destroy) {
    ReleaseItems(rec);
    DestroyRecord(rec);
  }
}

// Undoes one preparation of a bank known by ID. An unknown bank, or one with no preparation left,
// still counts as success. prepareBankCount follows the explicit preparations, which Term undoes
// one by one.
SNDRESULT CSndBankLoader::HandleUnprepareBank(uint32_t bankID) {
  CSndBankRecord* rec;
  {
    CSndScopedLock hold(SndBankListLock());
    rec = FindRecord(bankID, nullptr);
    if (rec && rec->prepareBankCount > 0) --rec->prepareBankCount;
  }
  if (rec && SndAtomicLoad32(&rec->prepRefs) > 0) ReleasePreparation(rec, false);
  return SND_Success;
}

// Preparing an event keeps it alive until its last preparation goes.
namespace {
// While no hook is set, play actions prepare only their bank and the media step counts as done.
SndNodeMediaPrepareFn g_nodeMediaHook;
constexpr uint16_t kPlayAction = 0x0403;
constexpr uint32_t kNoBank = 0xFFFFFFFFu;
}  // namespace

void SndSetNodeMediaPrepareHook(SndNodeMediaPrepareFn fn) { g_nodeMediaHook = fn; }

SNDRESULT CSndBankLoader::PreparePlayAction(const CSndActionItem* play) {
  uint32_t bankID = play->PlayBankID();
  // An action that names no bank prepares only the media of its target.
  if (bankID != kNoBank) {
    // A bank that is loaded already, from a file or from memory, counts
    // one more preparation; otherwise its structure is read.
    CSndBankRecord* loaded = nullptr;
    {
      CSndScopedLock hold(SndBankListLock());
      loaded = FindAnyRecord(bankID);
      if (loaded) SndAtomicAdd32(&loaded->prepRefs, 1);
    }
    if (!loaded) {
      SndBankRequest q = {};
      q.type = SND_BANKREQ_PREPARE_BANK;
      // word2 stays 0, so only the structure of the bank is read; the media come through the hook
      // below.
      q.word1 = bankID;
      SNDRESULT r = HandlePrepareBank(q, bankID, false);
      if (r != SND_Success) return r;
    }
  }
  SNDRESULT r = g_nodeMediaHook ? g_nodeMediaHook(play->targetID, true) : SND_Success;
  // The target's media failed, so the bank preparation made above is dropped again. The record is
  // searched by ID because HandlePrepareBank does not return it.
  if (r != SND_Success && bankID != kNoBank) {
    CSndBankRecord* rec;
    {
      CSndScopedLock hold(SndBankListLock());
      rec = FindAnyRecord(bankID);
    }
    if (rec) ReleasePreparation(rec, false);
  }
  return r;
}

void CSndBankLoader::UnpreparePlayAction(const CSndActionItem* play) {
  // The reverse of the order of preparing: dropping the bank may release the very node the hook
  // has to find.
  if (g_nodeMediaHook) g_nodeMediaHook(play->targetID, false);
  uint32_t bankID = play->PlayBankID();
  if (bankID == kNoBank) return;
  CSndBankRecord* rec;
  {
    CSndScopedLock hold(SndBankListLock());
    rec = FindAnyRecord(bankID);
  }
  if (rec && SndAtomicLoad32(&rec->prepRefs) > 0) ReleasePreparation(rec, false);
}

// Applies to the play actions of an event and passes over its other actions. Preparing is all or
// nothing; undoing has no failure.
SNDRESULT CSndBankLoader::PreparePlayActions(CSndEventItem* ev, bool prepare) {
  for (CSndActionItem* a = ev->pActions; a; a = a->pNextInEvent) {
    if (a->eActionType != kPlayAction) continue;
    if (!prepare) {
      UnpreparePlayAction(a);
      continue;
    }
    SNDRESULT r = PreparePlayAction(a);
    if (r != SND_Success) {
      // Undoes only the play actions before a, since a itself has already cleaned up after its
      // failure.
      for (CSndActionItem* b = ev->pActions; b != a; b = b->pNextInEvent)
        if (b->eActionType == kPlayAction) UnpreparePlayAction(b);
      return r;
    }
  }
  return SND_Success;
}

// The first preparation prepares the play actions and takes a lasting reference on the event;
// later ones only raise the count. Three preparations thus need three calls of UnprepareEvent
// before anything is released.
SNDRESULT CSndBankLoader::PrepareEvent(uint32_t eventID) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  if (!idx) return SND_IDNotFound;
  auto* ev = static_cast<CSndEventItem*>(idx->tables[SND_TABLE_EVENTS].FindAndRetain(eventID));
  if (!ev) return SND_IDNotFound;
  // The play actions' banks and media are prepared with the first
  // preparation; the event itself stays alive while prepared.
  if (ev->prepareCount == 0) {
    SNDRESULT r = PreparePlayActions(ev, true);
    if (r != SND_Success) {
      ev->Release();
      return r;
    }
    ev->AddRef();
  }
  ++ev->prepareCount;
  // Gives back the reference FindAndRetain took for this call.
  ev->Release();
  return SND_Success;
}

SNDRESULT CSndBankLoader::UnprepareEvent(uint32_t eventID) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  if (!idx) return SND_IDNotFound;
  auto* ev = static_cast<CSndEventItem*>(idx->tables[SND_TABLE_EVENTS].FindAndRetain(eventID));
  if (!ev) return SND_IDNotFound;
  if (ev->prepareCount > 0 && --ev->prepareCount == 0) {
    PreparePlayActions(ev, false);
    // The reference held while the event was prepared. The Release after it is for this call's
    // lookup, which keeps ev valid until then.
    ev->Release();
  }
  ev->Release();
  return SND_Success;
}

SNDRESULT CSndBankLoader::LoadDeferredMedia(uint32_t* outLoaded) {
  *outLoaded = 0;
  // Must be cleared first: with the flag set, LoadSourceMedia would add to the list again instead
  // of loading.
  batchPreparation_ = false;
  for (uint32_t i = 0; i < deferredCount_; ++i) {
    SNDRESULT r = LoadSourceMedia(deferred_[i]);
    // outLoaded then tells UndoDeferredMedia how many entries from the front of the list to take
    // back.
    if (r != SND_Success) return r;
    ++*outLoaded;
  }
  return SND_Success;
}

void CSndBankLoader::UndoDeferredMedia(uint32_t loaded) {
  // Runs while the batch flag is still off, as UnloadSourceMedia does nothing otherwise.
  for (uint32_t i = 0; i < loaded; ++i) UnloadSourceMedia(deferred_[i].sourceID);
  // Every reference the batch took is back. The undo of the request's
  // preparations that follows would release the media its nodes named once
  // more (those loaded a second time, those never loaded from references
  // others hold): with the batch flag set again, it releases none.
  batchPreparation_ = true;
}

// Prepares or unprepares a list of events. Preparing gathers the media of all events first and
// loads them in one sorted pass; if an event or a medium fails, the preparations made by this
// request are undone.
SNDRESULT CSndBankLoader::HandlePrepareEvents(const SndBankRequest& r, bool prepare) {
  uint32_t count = uint32_t(r.word1);
  uint32_t single = uint32_t(r.word2);
  // A single ID is carried in word2 itself. Several come as an array, which this handler releases
  // at the end, whatever the result.
  const uint32_t* ids = count == 1 ? &single : reinterpret_cast<const uint32_t*>(r.word2);
  SNDRESULT res = SND_Success;
  if (prepare) {
    batchPreparation_ = true;
    uint32_t i = 0;
    for (; i < count && ids; ++i) {
      res = PrepareEvent(ids[i]);
      if (res != SND_Success) break;
    }
    // The batch flag is still set, so undoing these events drops no media references; none have
    // been taken yet.
    if (res != SND_Success) {
      while (i > 0) UnprepareEvent(ids[--i]);
    } else {
      uint32_t loaded;
      res = LoadDeferredMedia(&loaded);
      if (res != SND_Success) {
        UndoDeferredMedia(loaded);
        for (uint32_t k = count; k > 0; --k) UnprepareEvent(ids[k - 1]);
      }
    }
    batchPreparation_ = false;
    // Empties the list for the next batch; its memory is kept for reuse until Term.
    deferredCount_ = 0;
  } else {
    for (uint32_t i = 0; i < count && ids; ++i) {
      res = UnprepareEvent(ids[i]);
      if (res != SND_Success) break;
    }
  }
  if (count != 1 && r.word2) SND::MemoryMgr::Release(Pool(), reinterpret_cast<void*>(r.word2));
  return res;
}

// The same batch scheme for the values of one game sync group: word1 is the type, word2 the group,
// word3 nonzero to prepare, word4 the count, and word5 the value or the array.
SNDRESULT CSndBankLoader::HandleGameSyncs(const SndBankRequest& r) {
  uint32_t type = uint32_t(r.word1), group = uint32_t(r.word2);
  bool prepare = r.word3 != 0;
  uint32_t count = uint32_t(r.word4);
  uint32_t single = uint32_t(r.word5);
  const uint32_t* values = count == 1 ? &single : reinterpret_cast<const uint32_t*>(r.word5);
  SNDRESULT res = SND_Success;
  if (prepare) batchPreparation_ = true;
  uint32_t i = 0;
  // Without a state manager no value is handled and the result stays success.
  for (; i < count && values && g_snd.states; ++i) {
    res = g_snd.states->PrepareGameSync(type, group, values[i], prepare);
    if (res != SND_Success) break;
  }
  // If the value at index 2 fails, those at 1 and 0 are undone.
  if (res != SND_Success) {
    while (i > 0) g_snd.states->PrepareGameSync(type, group, values[--i], false);
  } else if (prepare) {
    uint32_t loaded;
    res = LoadDeferredMedia(&loaded);
    if (res != SND_Success) {
      UndoDeferredMedia(loaded);
      for (uint32_t k = count; k > 0 && g_snd.states; --k) g_snd.states->PrepareGameSync(type, group, values[k - 1], false);
    }
  }
  if (count != 1 && r.word5) SND::MemoryMgr::Release(Pool(), reinterpret_cast<void*>(r.word5));
  if (prepare) {
    batchPreparation_ = false;
    deferredCount_ = 0;
  }
  return res;
}

// Clears the preparations of all events, with the engine lock held throughout. The search starts
// over after each event, because the table lock is open while its play actions are undone and the
// table may change.
SNDRESULT CSndBankLoader::HandleUnprepareAll() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  if (!idx) return SND_Success;
  EngineLockHold hold(this);
  CSndIndexTable& t = idx->tables[SND_TABLE_EVENTS];
  for (;;) {
    CSndEventItem* found = nullptr;
    {
      CSndScopedLock tl(&t.lock);
      for (uint32_t b = 0; b < SND_INDEX_BUCKETS && !found; ++b)
        for (CSndIndexedObject* o = t.buckets[b]; o; o = o->pNextItem)
          if (static_cast<CSndEventItem*>(o)->prepareCount > 0) {
            found = static_cast<CSndEventItem*>(o);
            break;
          }
      // However often an event was prepared, its play actions were prepared once and it holds one
      // reference for that. So the count goes straight to 0 and the undo below runs once.
      if (found) found->prepareCount = 0;
    }
    if (!found) break;
    PreparePlayActions(found, false);
    // The reference PrepareEvent kept; the event may be freed here, so found is not used
    // afterwards.
    found->Release();
  }
  return SND_Success;
}
