// The lower engine's memory: its pool (voices, buffers, plug-in memory) and
// the one engine-wide plug-in allocator over it.
#pragma once

#include "sound/core/SndPluginInterfaces.h"

class CSndLowerEngine {
 public:
  // Creates the lower-engine pool (block 64, alignment 16; size from the
  // platform settings): 1, 2 when it already exists, 52 when it cannot be made.
  static SNDRESULT CreatePool(uint32_t size);
  static void DestroyPool();
};

// 16-byte-aligned blocks of the lower-engine pool.
class CSndPluginMemAlloc : public SND::ISndPluginMemAlloc {
 public:
  void* Malloc(size_t size) override;
  void Free(void* p) override;
};

CSndPluginMemAlloc* SndPluginAllocator();
