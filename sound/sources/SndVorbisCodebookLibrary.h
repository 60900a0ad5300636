// The codebook library built into the engine: codec-4 setups name their
// codebooks by a 10-bit index into it instead of carrying them. Each entry is
// a codebook in the compact packed form (see docs/formats.md, "Codec-4
// media"). The data file is written by `snd-bankgen --codebook-library`.
#pragma once

#include <stdint.h>

constexpr uint32_t SND_VORBIS_LIBRARY_CAPACITY = 599;  // what a 10-bit index may name
constexpr uint32_t SND_VORBIS_PACKED_BOOK_LIMIT = 874;  // bytes of one packed codebook at most

// Entries in the library (at most the capacity).
extern const uint32_t kSndVorbisCodebookCount;
// Offsets of each entry in the data, and the end: kSndVorbisCodebookCount + 1 values.
extern const uint32_t kSndVorbisCodebookOffsets[];
extern const uint8_t kSndVorbisCodebookData[];

// The packed codebook at `index`: false past the library's count.
inline bool SndVorbisLibraryBook(uint32_t index, const uint8_t** data, uint32_t* size) {
  if (index >= kSndVorbisCodebookCount) return false;
  *data = kSndVorbisCodebookData + kSndVorbisCodebookOffsets[index];
  *size = kSndVorbisCodebookOffsets[index + 1] - kSndVorbisCodebookOffsets[index];
  return true;
}
