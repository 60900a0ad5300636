/*
 * Hashes names to IDs and keeps reference-counted objects in chained hash tables. Changes and
 * locked look-ups serialise on a table's recursive mutex, while shared look-ups walk the chains
 * without it, announced by a reader count that Remove waits on. Dropping the last reference
 * unlinks and destroys the object within one hold of that mutex.
 */
#include "sound/core/SndObjectIndex.h"

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"

namespace SND {
namespace SoundEngine {

SndUniqueID HashName(const char* name) {
  if (!name) return 0;
  char buf[260];
  size_t n = 0;
  // Names are cut at 259 bytes, so longer ones that differ only after that get the same ID.
  while (n < 259 && name[n]) {
    char c = name[n];
    buf[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    ++n;
  }
  buf[n] = 0;
  uint32_t h = 2166136261u;
  // 32-bit FNV-1: multiply first, then xor. Both "A" and "a" give 0x050C5D7E, since letters were
  // lowered above.
  for (size_t i = 0; i < n; ++i) {
    h *= 16777619u;
    h ^= uint8_t(buf[i]);
  }
  return h;
}

}  // namespace SoundEngine
}  // namespace SND

void CSndIndexTable::Insert(CSndIndexedObject* obj) {
  CSndScopedLock hold(&lock);
  CSndIndexedObject** head = &buckets[obj->key % SND_INDEX_BUCKETS];
  // The link is set before the head is published, so a walker without the lock that reaches obj
  // also finds the rest of the chain.
  __atomic_store_n(&obj->pNextItem, *head, __ATOMIC_RELAXED);
  __atomic_store_n(head, obj, __ATOMIC_RELEASE);
  ++count;
}

// Waits for readers with the lock held; this cannot deadlock, because a counted look-up never
// takes the lock.
bool CSndIndexTable::Remove(CSndIndexedObject* obj) {
  CSndScopedLock hold(&lock);
  CSndIndexedObject** link = &buckets[obj->key % SND_INDEX_BUCKETS];
  while (*link) {
    if (*link == obj) {
      __atomic_store_n(link, obj->pNextItem, __ATOMIC_SEQ_CST);
      // A look-up that started before may still stand on obj: its link
      // stays until every such look-up has moved on.
      while (__atomic_load_n(&readers, __ATOMIC_SEQ_CST)) SndThreadYield();
      __atomic_store_n(&obj->pNextItem, static_cast<CSndIndexedObject*>(nullptr), __ATOMIC_RELAXED);
      --count;
      return true;
    }
    link = &(*link)->pNextItem;
  }
  return false;
}

// Takes neither lock nor reference, so the caller must hold the table lock for as long as it
// relies on the result.
CSndIndexedObject* CSndIndexTable::Find(SndUniqueID id) const {
  for (CSndIndexedObject* o = buckets[id % SND_INDEX_BUCKETS]; o; o = o->pNextItem)
    if (o->key == id) return o;
  return nullptr;
}

CSndIndexedObject* CSndIndexTable::FindAndRetain(SndUniqueID id) {
  CSndScopedLock hold(&lock);
  CSndIndexedObject* o = Find(id);
  if (o) o->AddRef();
  return o;
}

CSndIndexedObject* CSndIndexTable::FindAndRetainShared(SndUniqueID id) {
  // Counted in before any link is read, every access in one total order
  // with the unlink and the count Remove reads: a remover either sees this
  // look-up or this look-up no longer sees the object.
  __atomic_add_fetch(&readers, 1, __ATOMIC_SEQ_CST);
  CSndIndexedObject* found = nullptr;
  for (CSndIndexedObject* o = __atomic_load_n(&buckets[id % SND_INDEX_BUCKETS], __ATOMIC_SEQ_CST); o;
       o = __atomic_load_n(&o->pNextItem, __ATOMIC_SEQ_CST)) {
    if (o->key != id) continue;
    // A count of 0 means the object is already being destroyed, so it must not be revived. A
    // failed exchange reloads n: if n was 1 and the owner drops it to 0 meanwhile, the loop ends
    // and the object is passed over.
    int32_t n = __atomic_load_n(&o->m_lRef, __ATOMIC_RELAXED);
    while (n > 0 && !__atomic_compare_exchange_n(&o->m_lRef, &n, n + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
    if (n > 0) {
      found = o;
      break;
    }
  }
  __atomic_sub_fetch(&readers, 1, __ATOMIC_SEQ_CST);
  return found;
}

CSndObjectIndex::CSndObjectIndex() {
  for (auto& t : tables) {
    SndMutexInitRecursive(&t.lock);
    for (auto& b : t.buckets) b = nullptr;
    t.count = 0;
    t.readers = 0;
  }
}

CSndObjectIndex::~CSndObjectIndex() {
  for (auto& t : tables) SndMutexDestroy(&t.lock);
}

// The counts are atomic because FindAndRetainShared raises them without the
// lock.
int32_t SndIndexedAddRef(CSndIndexTable* table, CSndIndexedObject* obj) {
  CSndScopedLock hold(&table->lock);
  return __atomic_add_fetch(&obj->m_lRef, 1, __ATOMIC_ACQ_REL);
}

int32_t SndIndexedRelease(CSndIndexTable* table, CSndIndexedObject* obj) {
  // Held from the decrement to the deletion, so FindAndRetain cannot pick up an object whose count
  // has reached 0. Remove locks the same mutex again, which works only because it is recursive.
  SndMutexLock(&table->lock);
  int32_t n = __atomic_sub_fetch(&obj->m_lRef, 1, __ATOMIC_ACQ_REL);
  if (n == 0) {
    if (obj->key) table->Remove(obj);
    SndDelete(SND::DefaultPoolId(), obj);
  }
  SndMutexUnlock(&table->lock);
  return n;
}

CSndIndexTable* SndObjectIndexTable(CSndObjectIndex* index, bool isBus) {
  return &index->tables[isBus ? SND_TABLE_BUSES : SND_TABLE_NODES];
}

CSndIndexedObject* SndObjectIndexFindAndRetain(CSndObjectIndex* index, SndUniqueID id, bool isBus) {
  return SndObjectIndexTable(index, isBus)->FindAndRetain(id);
}

CSndIndexedObject* SndObjectIndexFindByKey(CSndObjectIndex* index, const SndObjectKey* key) {
  return SndObjectIndexFindAndRetain(index, key->id, key->isBus);
}

namespace {
void ReleaseEngineObjectsOf(CSndIndexTable* t) {
  CSndScopedLock hold(&t->lock);
  for (uint32_t b = 0; b < SND_INDEX_BUCKETS; ++b) {
    CSndIndexedObject* o = t->buckets[b];
    while (o) {
      // Read before the release, which may destroy o.
      CSndIndexedObject* next = o->pNextItem;
      // Only keys with the top bit set lose a reference: 0x80000005 does, 0x00000005 does not.
      if (o->key & 0x80000000u) o->Release();
      o = next;
    }
  }
}
}  // namespace

void SndObjectIndexReleaseEngineObjects(CSndObjectIndex* index) {
  ReleaseEngineObjectsOf(&index->tables[SND_TABLE_NODES]);
  ReleaseEngineObjectsOf(&index->tables[SND_TABLE_CUSTOM_EFFECTS]);
}
