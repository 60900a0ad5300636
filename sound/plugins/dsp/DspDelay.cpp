/*
 * Delays audio in place by swapping each incoming sample with the one stored a full buffer length
 * earlier, and sets up a plain zeroed buffer for owners that do their own reading and writing.
 * Init has to run before processing, and Term takes the allocator that the memory came from. Reset
 * silences the history but keeps the memory. The position of a delay line carries over from block
 * to block.
 */
#include "sound/plugins/dsp/DspDelay.h"

#include <string.h>

#include "sound/core/SndVec4.h"

namespace DSP {

namespace {
// `count` zeroed floats from the plug-in allocator, or null.
float* AllocZeroed(SND::ISndPluginMemAlloc* allocator, uint32_t count) {
  auto* p = static_cast<float*>(allocator->Malloc(count * sizeof(float)));
  if (p) memset(p, 0, count * sizeof(float));
  return p;
}
}  // namespace

SNDRESULT DelayLine::Init(SND::ISndPluginMemAlloc* allocator, uint32_t length) {
  m_length = length & ~3u;
  m_pos = 0;
  m_buffer = nullptr;
  if (m_length >= 4) {
    m_buffer = AllocZeroed(allocator, m_length);
    if (!m_buffer) {
      m_length = 0;
      return SND_InsufficientMemory;
    }
  }
  return SND_Success;
}

void DelayLine::Term(SND::ISndPluginMemAlloc* allocator) {
  if (m_buffer) allocator->Free(m_buffer);
  m_buffer = nullptr;
  m_length = 0;
  m_pos = 0;
}

void DelayLine::Reset() {
  if (m_buffer) memset(m_buffer, 0, m_length * sizeof(float));
  m_pos = 0;
}

void DelayLine::ProcessBlock(float* x, uint32_t frames) {
  if (!m_buffer) return;
  uint32_t i = 0;
  while (i < frames) {
    // Up to the end of the buffer, four samples at a time.
    uint32_t run = m_length - m_pos;
    // A block is split where the buffer ends: with length 8, position 6 and 5 frames, the runs are
    // 2 and 3 samples and the position ends at 3.
    if (run > frames - i) run = frames - i;
    uint32_t j = 0;
    for (; j + 4 <= run; j += 4) {
      // The input is read first because the next store overwrites it in place.
      SndVec4 in = SndLoad4(x + i + j);
      SndStore4(x + i + j, SndLoad4(m_buffer + m_pos + j));
      SndStore4(m_buffer + m_pos + j, in);
    }
    for (; j < run; ++j) {
      float in = x[i + j];
      x[i + j] = m_buffer[m_pos + j];
      m_buffer[m_pos + j] = in;
    }
    i += run;
    m_pos += run;
    if (m_pos >= m_length) m_pos = 0;
  }
}

void DelayLine::ProcessBlockScalar(float* x, uint32_t frames) {
  if (!m_buffer) return;
  for (uint32_t i = 0; i < frames; ++i) {
    float in = x[i];
    x[i] = m_buffer[m_pos];
    m_buffer[m_pos] = in;
    if (++m_pos == m_length) m_pos = 0;
  }
}

SNDRESULT DelayMemory::Init(SND::ISndPluginMemAlloc* allocator, uint32_t len, uint32_t n) {
  buffer = nullptr;
  pos = 0;
  length = (len + 3) & ~3u;
  count = 0;
  // With n of 0 this succeeds without a buffer but leaves length at its rounded value, so a
  // nonzero length does not prove that a buffer exists.
  if (!length || !n) return SND_Success;
  buffer = AllocZeroed(allocator, length);
  if (!buffer) {
    length = 0;
    return SND_InsufficientMemory;
  }
  count = 1;
  return SND_Success;
}

void DelayMemory::Term(SND::ISndPluginMemAlloc* allocator) {
  if (buffer) allocator->Free(buffer);
  buffer = nullptr;
  length = 0;
  count = 0;
  pos = 0;
}

void DelayMemory::Reset() {
  if (buffer) memset(buffer, 0, length * sizeof(float));
  pos = 0;
}

}  // namespace DSP
