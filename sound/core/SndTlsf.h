// Two-level segregated-fit heap placed at the start of a pool's memory.
// Private to the memory manager.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace SndTlsf {

// Bytes taken by the control structure and the pool's own block overheads:
// what a heap of N bytes of memory cannot hand out. Derived from the real
// (64-bit) sizes of the control structure and block headers.
size_t Overhead();
size_t MinPoolBytes();  // smallest memory a heap can be made in
size_t MaxPoolBytes();

// Builds a heap over [mem, mem + bytes); null when bytes is out of range
// (prints the range on standard output, as the engine always did).
void* Create(void* mem, size_t bytes);
void* Malloc(void* heap, size_t size);
void* Memalign(void* heap, size_t alignment, size_t size);
void Free(void* heap, void* ptr);
// Payload bytes of an allocated block.
size_t BlockSize(void* ptr);
// Bytes of header kept per used block.
size_t BlockOverhead();

}  // namespace SndTlsf
