// Object IDs and the object index: every object read from a bank is
// registered by ID in one of twelve tables of 193 buckets.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

namespace SND {
namespace SoundEngine {
// 32-bit FNV-1 of the name lower-cased in A-Z (first 259 characters); null gives 0.
SndUniqueID HashName(const char* name);
}  // namespace SoundEngine
}  // namespace SND

constexpr uint32_t SND_INDEX_BUCKETS = 193;

enum SndIndexTable : uint32_t {
  SND_TABLE_NODES = 0,
  SND_TABLE_BUSES = 1,
  SND_TABLE_STATES = 2,
  SND_TABLE_EVENTS = 3,
  SND_TABLE_ACTIONS = 4,
  SND_TABLE_LAYERS = 5,
  SND_TABLE_ATTENUATIONS = 6,
  SND_TABLE_MODULATORS = 7,
  SND_TABLE_DYNAMIC_SEQUENCES = 8,
  SND_TABLE_DIALOGUE_EVENTS = 9,
  SND_TABLE_EFFECT_SHARESETS = 10,
  SND_TABLE_CUSTOM_EFFECTS = 11,
  SND_TABLE_COUNT = 12,
};

// Reference-counted, ID-keyed base of every indexed object. Subclasses
// implement AddRef/Release under the lock of their table (see
// SndIndexedAddRef/SndIndexedRelease).
class CSndIndexedObject {
 public:
  explicit CSndIndexedObject(SndUniqueID id) : pNextItem(nullptr), key(id), m_lRef(1) {}
  virtual ~CSndIndexedObject() {}
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual uint32_t QueryKind() const { return 0; }

  SndUniqueID ID() const { return key; }

  CSndIndexedObject* pNextItem;  // next object in the same bucket
  SndUniqueID key;
  int32_t m_lRef;
};

struct CSndIndexTable {
  SndMutex lock;  // recursive
  // Bucket heads and the objects' links are written under the lock and read
  // with atomic loads, so that FindAndRetainShared can walk them without it.
  CSndIndexedObject* buckets[SND_INDEX_BUCKETS];
  uint32_t count;
  // Look-ups walking the buckets without the lock (atomic accesses): an
  // object unlinked under the lock keeps its link, and is freed, only once
  // none of them is left.
  uint32_t readers;

  // Head insertion; the caller holds the lock (or takes it here).
  void Insert(CSndIndexedObject* obj);
  // Unlinks obj (first match by address); true when it was there.
  bool Remove(CSndIndexedObject* obj);
  // First object with that ID, without a reference; caller holds the lock.
  CSndIndexedObject* Find(SndUniqueID id) const;
  // First object with that ID with one more reference, or null.
  CSndIndexedObject* FindAndRetain(SndUniqueID id);
  // The same without taking the lock, for tables whose objects count their
  // references with SndIndexedAddRef and SndIndexedRelease (the events): an
  // object whose count already reached 0 is on its way out and is passed
  // over, as the locked look-up would find it unlinked.
  CSndIndexedObject* FindAndRetainShared(SndUniqueID id);
};

class CSndObjectIndex {
 public:
  CSndObjectIndex();
  ~CSndObjectIndex();
  CSndIndexTable tables[SND_TABLE_COUNT];
};

// Shared implementation of AddRef/Release for indexed objects: count +/- 1
// (atomic) under the table's lock; at 0 the object is unlinked (when its ID is
// non-zero), destroyed and returned to the default pool. Return the new count.
int32_t SndIndexedAddRef(CSndIndexTable* table, CSndIndexedObject* obj);
int32_t SndIndexedRelease(CSndIndexTable* table, CSndIndexedObject* obj);

struct SndObjectKey {
  SndUniqueID id;
  bool isBus;
};

CSndIndexTable* SndObjectIndexTable(CSndObjectIndex* index, bool isBus);
CSndIndexedObject* SndObjectIndexFindAndRetain(CSndObjectIndex* index, SndUniqueID id, bool isBus);
CSndIndexedObject* SndObjectIndexFindByKey(CSndObjectIndex* index, const SndObjectKey* key);
// At shut-down: objects the engine made itself (ID bit 31), in tables 0 then 11, released once.
void SndObjectIndexReleaseEngineObjects(CSndObjectIndex* index);

// The engine's object index (null before start-up).
CSndObjectIndex* SndGetObjectIndex();
