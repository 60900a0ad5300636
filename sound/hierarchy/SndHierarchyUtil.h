// Small helpers the hierarchy's files share: the default pool, the node and
// bus tables, growable arrays, node look-ups and the action body reader.
#pragma once

#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"

namespace sndhier {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

inline CSndIndexTable* NodeTable(bool bus) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? SndObjectIndexTable(idx, bus) : nullptr;
}

inline float F32At(const void* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

// Grows an array by `step` entries; false leaves it as it was.
template <class T>
bool Grow(T*& items, uint32_t& capacity, uint32_t step) {
  auto* n = static_cast<T*>(SND::MemoryMgr::Allocate(Pool(), sizeof(T) * (capacity + step)));
  if (!n) return false;
  if (items) {
    memcpy(n, items, sizeof(T) * capacity);
    SND::MemoryMgr::Release(Pool(), items);
  }
  items = n;
  capacity += step;
  return true;
}

// Room for at least n entries, the old ones dropped (for scratch and for
// arrays refilled whole); false leaves it as it was.
template <class T>
bool Reserve(T*& items, uint32_t& capacity, uint32_t n) {
  if (n <= capacity) return true;
  auto* r = static_cast<T*>(SND::MemoryMgr::Allocate(Pool(), sizeof(T) * size_t(n)));
  if (!r) return false;
  SND::MemoryMgr::Release(Pool(), items);
  items = r;
  capacity = n;
  return true;
}

inline void FreeArray(void* p) {
  if (p) SND::MemoryMgr::Release(Pool(), p);
}

// Hierarchy nodes answer kind 0 (4 for sounds); opaque items of the node
// table (containers not built yet) answer their item type.
inline bool IsNode(const CSndIndexedObject* o) { return o->QueryKind() == 0 || o->QueryKind() == 4; }

// A loaded node by ID with one more reference; null when absent or opaque.
template <class N>
N* FindNode(SndUniqueID id, bool bus) {
  CSndIndexTable* t = NodeTable(bus);
  CSndIndexedObject* o = t ? t->FindAndRetain(id) : nullptr;
  if (o && !IsNode(o)) {
    o->Release();
    return nullptr;
  }
  return static_cast<N*>(o);
}

// Reads the class part of an action body.
struct ActionBodyReader {
  const uint8_t*& c;
  uint32_t& left;
  bool bad = false;
  uint8_t U8() {
    if (left < 1) {
      bad = true;
      return 0;
    }
    --left;
    return *c++;
  }
  uint32_t U32() {
    if (left < 4) {
      bad = true;
      return 0;
    }
    uint32_t v;
    memcpy(&v, c, 4);
    c += 4;
    left -= 4;
    return v;
  }
  float F32() {
    uint32_t v = U32();
    float f;
    memcpy(&f, &v, 4);
    return f;
  }
  // The fade curve byte keeps its low 5 bits.
  void Curve(CSndActionItem* a) { a->flags = uint8_t((a->flags & ~0x1F) | (U8() & 0x1F)); }
  SNDRESULT Exceptions(SndExceptionList& list) {
    uint32_t n = U32();
    if (bad || uint64_t(n) * 5 > left) return SND_Fail;
    list.Clear();
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t id = U32();
      uint8_t bus = U8();
      if (list.Add(id, bus != 0) != SND_Success) return SND_InsufficientMemory;
    }
    return SND_Success;
  }
};

}  // namespace sndhier
