// Block delay line (exchange four samples at a time with a circular buffer)
// and the plain delay memory that its owners read and write directly.
#pragma once

#include "sound/core/SndPluginInterfaces.h"

namespace DSP {

class DelayLine {
 public:
  // Length rounded down to a multiple of 4; no buffer below 4 (samples then
  // pass unchanged). 1, or 52 when the buffer cannot be allocated.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t length);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  // In place: output = input delayed by Length() samples.
  void ProcessBlock(float* samples, uint32_t frames);
  // The same, one sample at a time: the oracle of ProcessBlock.
  void ProcessBlockScalar(float* samples, uint32_t frames);

  uint32_t Length() const { return m_length; }
  const float* Buffer() const { return m_buffer; }

 private:
  uint32_t m_length = 0;
  float* m_buffer = nullptr;
  uint32_t m_pos = 0;
};

struct DelayMemory {
  float* buffer = nullptr;
  uint32_t length = 0;  // rounded up to a multiple of 4
  uint32_t pos = 0;
  uint32_t count = 0;   // always 1 with a buffer

  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t length, uint32_t count);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
};

}  // namespace DSP
