#include "sound/sources/SndMediaHeaderParser.h"

#include <string.h>

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

constexpr uint32_t kRiff = FourCC("RIFF"), kWave = FourCC("WAVE"), kXwma = FourCC("XWMA");
constexpr uint32_t kFmt = FourCC("fmt "), kData = FourCC("data"), kCue = FourCC("cue "), kList = FourCC("LIST"),
                   kLabl = FourCC("labl"), kSmpl = FourCC("smpl"), kLvd = FourCC("lvd "), kSeek = FourCC("seek");

constexpr uint32_t kCuePointSize = 24;

// Fills the marker list from a "cue " payload. A count that needs more bytes
// than the chunk holds keeps the cue points that fit.
SNDRESULT ReadCuePoints(const uint8_t* payload, uint32_t size, SndSourceMarkerList* markers) {
  if (size < 4) return SND_Success;
  const uint32_t fit = (size - 4) / kCuePointSize;
  uint32_t count = SndReadLE32(payload);
  if (count > fit) count = fit;
  if (!count) return SND_Success;
  if (markers->Init(count) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* cue = payload + 4 + i * kCuePointSize;
    markers->pMarkers[i].uIdentifier = SndReadLE32(cue);
    markers->pMarkers[i].uPosition = SndReadLE32(cue + 4);
    markers->pMarkers[i].szLabel = nullptr;
  }
  return SND_Success;
}

// The label of the first marker with the chunk's cue-point ID. A payload too
// short for the ID is ignored; a failed copy leaves the label null.
void ReadLabel(const uint8_t* payload, uint32_t size, SndSourceMarkerList* markers) {
  if (size < 4) return;
  const uint32_t id = SndReadLE32(payload);
  for (uint32_t i = 0; i < markers->uCount; ++i) {
    if (markers->pMarkers[i].uIdentifier != id) continue;
    markers->SetLabel(i, reinterpret_cast<const char*>(payload + 4), size - 4);
    return;
  }
}

// The first loop record of a sampler chunk, which follows the sampler-specific
// data whose size the file states; a record outside the chunk gives no loop.
void ReadSamplerLoop(const uint8_t* payload, uint32_t size, uint32_t* loopStart, uint32_t* loopEnd) {
  if (size < 36 || SndReadLE32(payload + 28) == 0) return;
  const uint64_t at = 44 + uint64_t(SndReadLE32(payload + 32));
  if (at + 8 > size) return;
  *loopStart = SndReadLE32(payload + at);
  *loopEnd = SndReadLE32(payload + at + 4);
}

}  // namespace

SNDRESULT CSndMediaHeaderParser::Parse(const void* buffer, uint32_t size, SndMediaChunkRef* format,
                                       SndSourceMarkerList* markers, uint32_t* loopStart, uint32_t* loopEnd,
                                       uint32_t* dataSize, uint32_t* dataOffset, SndMediaChunkRef* envelope,
                                       SndMediaChunkRef* seekTable) {
  if (!buffer || !size) return SND_InvalidParameter;
  *loopStart = 0;
  *loopEnd = 0;
  const uint8_t* base = static_cast<const uint8_t*>(buffer);
  if (size < 12 || SndReadLE32(base) != kRiff) return SND_InvalidFile;
  const uint32_t form = SndReadLE32(base + 8);
  if (form != kWave && form != kXwma) return SND_InvalidFile;

  bool haveFormat = false, haveCue = false;
  uint64_t pos = 12;
  while (size - pos >= 8) {
    const uint8_t* chunk = base + pos;
    const uint32_t id = SndReadLE32(chunk);
    const uint32_t payloadSize = SndReadLE32(chunk + 4);
    const uint64_t left = size - pos - 8;
    if (id != kData && payloadSize > left) return SND_DataOverflow;
    const uint8_t* payload = chunk + 8;

    if (id == kData) {
      if (!haveFormat) return SND_InvalidFile;
      *dataSize = payloadSize;
      *dataOffset = uint32_t(pos + 8);
      return SND_Success;
    }
    if (id == kFmt) {
      if (!haveFormat) {
        format->uSize = payloadSize;
        format->pData = payload;
        haveFormat = true;
      }
    } else if (id == kCue) {
      if (!haveFormat) return SND_InvalidFile;
      if (markers && !haveCue) {
        if (ReadCuePoints(payload, payloadSize, markers) != SND_Success) return SND_InsufficientMemory;
        haveCue = true;
      }
    } else if (id == kList) {
      // The list's sub-chunks are read as if they stood at top level.
      pos += 12;
      if (pos > size || size - pos < 8) return SND_DataOverflow;
      continue;
    } else if (id == kLabl) {
      if (markers && haveCue) ReadLabel(payload, payloadSize, markers);
    } else if (id == kSmpl) {
      ReadSamplerLoop(payload, payloadSize, loopStart, loopEnd);
    } else if (id == kLvd) {
      if (envelope) *envelope = SndMediaChunkRef{payloadSize, payload};
    } else if (id == kSeek) {
      if (seekTable) *seekTable = SndMediaChunkRef{payloadSize, payload};
    }

    pos += 8 + uint64_t(payloadSize);
    // A zero pad byte follows an odd payload; it is only looked at inside the
    // buffer (when the buffer ends there, the header ends there too).
    if ((payloadSize & 1) && pos < size && base[pos] == 0) ++pos;
  }
  return SND_DataOverflow;
}
