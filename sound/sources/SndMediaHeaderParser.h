// Reads the chunk framing of a media file (RIFF "WAVE"/"XWMA"): where the
// format record, the sample data, the loop points, the cue markers with their
// labels, the loudness envelope and the seek table lie. Parsing stops at the
// data chunk; nothing after it is read. No read ever leaves the buffer.
#pragma once

#include <stdint.h>

#include "sound/core/SndTypes.h"
#include "sound/lower/SndPipelineBuffer.h"

// A span inside the caller's buffer.
struct SndMediaChunkRef {
  uint32_t uSize = 0;
  const uint8_t* pData = nullptr;
};

class CSndMediaHeaderParser {
 public:
  // Results: 1 the data chunk was reached after a format chunk; 7 not a media
  // file, "cue " or "data" before "fmt "; 8 the header ends before the data
  // chunk or a chunk other than "data" runs past the buffer; 31 null or empty
  // buffer; 52 the marker list could not be allocated. The data chunk may run
  // past the buffer (a stream's first buffer holds only its start).
  // `markers`, `envelope` and `seekTable` may be null when not wanted.
  static SNDRESULT Parse(const void* buffer, uint32_t size, SndMediaChunkRef* format, SndSourceMarkerList* markers,
                         uint32_t* loopStart, uint32_t* loopEnd, uint32_t* dataSize, uint32_t* dataOffset,
                         SndMediaChunkRef* envelope, SndMediaChunkRef* seekTable);
};

// Little-endian readers for media records.
inline uint16_t SndReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t SndReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
