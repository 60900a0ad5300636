// Growth of the engine's (pointer, count, capacity) arrays of plain records
// in a pool (the default pool unless named); a failed growth leaves the old
// array intact.
#pragma once

#include <string.h>

#include "sound/core/SndMemoryMgr.h"

// Makes room for one more element (growing by `step`); false when memory
// runs out.
template <class T>
bool SndGrowArray(T*& items, uint32_t count, uint32_t& capacity, uint32_t step = 1,
                  SndPoolId pool = SND::DefaultPoolId()) {
  if (count < capacity) return true;
  uint32_t cap = capacity + step;
  auto* n = static_cast<T*>(SND::MemoryMgr::Allocate(pool, size_t(cap) * sizeof(T)));
  if (!n) return false;
  if (count) memcpy(static_cast<void*>(n), static_cast<const void*>(items), size_t(count) * sizeof(T));
  SND::MemoryMgr::Release(pool, items);
  items = n;
  capacity = cap;
  return true;
}
