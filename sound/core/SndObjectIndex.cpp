#include "sound/core/SndObjectIndex.h"

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"

namespace SND {
namespace SoundEngine {

SndUniqueID HashName(const char* name) {
  if (!name) return 0;
  char buf[260];
  size_t n = 0;
  while (n < 259 && name[n]) {
    char c = name[n];
    buf[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    ++n;
  }
  buf[n] = 0;
  uint32_t h = 2166136261u;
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
  obj->pNextItem = *head;
  *head = obj;
  ++count;
}

bool CSndIndexTable::Remove(CSndIndexedObject* obj) {
  CSndScopedLock hold(&lock);
  CSndIndexedObject** link = &buckets[obj->key % SND_INDEX_BUCKETS];
  while (*link) {
    if (*link == obj) {
      *link = obj->pNextItem;
      obj->pNextItem = nullptr;
      --count;
      return true;
    }
    link = &(*link)->pNextItem;
  }
  return false;
}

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

CSndObjectIndex::CSndObjectIndex() {
  for (auto& t : tables) {
    SndMutexInitRecursive(&t.lock);
    for (auto& b : t.buckets) b = nullptr;
    t.count = 0;
  }
}

CSndObjectIndex::~CSndObjectIndex() {
  for (auto& t : tables) SndMutexDestroy(&t.lock);
}

int32_t SndIndexedAddRef(CSndIndexTable* table, CSndIndexedObject* obj) {
  CSndScopedLock hold(&table->lock);
  return ++obj->m_lRef;
}

int32_t SndIndexedRelease(CSndIndexTable* table, CSndIndexedObject* obj) {
  SndMutexLock(&table->lock);
  int32_t n = --obj->m_lRef;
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
      CSndIndexedObject* next = o->pNextItem;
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
