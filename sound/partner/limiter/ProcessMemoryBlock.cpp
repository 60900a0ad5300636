/*
 * Takes one zeroed block from the plug-in allocator and gives it back; a zero size succeeds
 * without allocating, and a failed request leaves the fields as they were.
 */
#include "sound/partner/limiter/ProcessMemoryBlock.h"

#include <string.h>

SNDRESULT ProcessMemoryBlock::Allocate(SND::ISndPluginMemAlloc* allocator, uint32_t size) {
  void* p = size ? allocator->Malloc(size) : nullptr;
  if (!p) return size ? SND_InsufficientMemory : SND_Success;
  memset(p, 0, size);
  m_size = size;
  m_base = static_cast<uint8_t*>(p);
  m_cursor = m_base;
  m_end = m_base + size;
  return SND_Success;
}

void ProcessMemoryBlock::Free(SND::ISndPluginMemAlloc* allocator) {
  if (m_base) allocator->Free(m_base);
  m_size = 0;
  m_base = m_cursor = m_end = nullptr;
}
