// The state of the partner plug-ins: one zero-filled allocation per lane or
// stage, carved into its pieces in order, so nothing is allocated while
// audio runs. Also the time-constant coefficient their followers share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sound/core/SndPluginInterfaces.h"

class ProcessMemoryBlock {
 public:
  // Takes `size` bytes from the allocator and zeroes them: 1, or 52 when
  // the allocator gives nothing (the block stays empty).
  SNDRESULT Allocate(SND::ISndPluginMemAlloc* allocator, uint32_t size);
  // The next `bytes` of the block. The end is not checked: each user carves
  // exactly what it allocated.
  void* Carve(uint32_t bytes) {
    uint8_t* p = m_cursor;
    m_cursor += bytes;
    return p;
  }
  template <class T>
  T* CarveArray(uint32_t count) {
    return static_cast<T*>(Carve(uint32_t(count * sizeof(T))));
  }
  void* GetBuffer(uint32_t* size = nullptr) const {
    if (size) *size = m_size;
    return m_base;
  }
  // Gives the bytes back, if any, and empties the block.
  void Free(SND::ISndPluginMemAlloc* allocator);
  bool Empty() const { return m_base == nullptr; }

 private:
  uint32_t m_size = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_cursor = nullptr;
  uint8_t* m_end = nullptr;
};

// The follower coefficient of a time in milliseconds: 1 / (rate x ms x
// 0.001) in double, 1 when that product is 0, never above 1.
inline double SndPartnerCoef(uint32_t sampleRate, double ms) {
  const double product = double(sampleRate) * ms * 0.001;
  // Within a sample (0, negative or not a number too): at once. A
  // coefficient above 1 or below 0 would make the follower diverge.
  return product > 1.0 ? 1.0 / product : 1.0;
}
