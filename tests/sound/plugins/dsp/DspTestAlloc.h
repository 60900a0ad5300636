// A plug-in allocator over the system heap for the DSP tests, with a switch
// that makes every allocation fail.
#pragma once

#include <stdlib.h>

#include "sound/core/SndPluginInterfaces.h"

namespace dsptest {

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  void* Malloc(size_t size) override {
    if (fail) return nullptr;
    ++live;
    return aligned_alloc(16, (size + 15) & ~size_t(15));
  }
  void Free(void* p) override {
    --live;
    free(p);
  }
  bool fail = false;
  int live = 0;
};

}  // namespace dsptest
