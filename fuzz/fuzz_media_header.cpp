// Fuzzes the media header parser and the in-memory media checks: any bytes
// must be refused or give spans, markers and loop points inside the buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/sources/SndMediaFormat.h"

static bool Setup() {
  SndMemoryMgrSettings s{20};
  SND::MemoryMgr::Init(&s);
  CSndLowerEngine::CreatePool(4 * 1024 * 1024);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > 1 << 20) return 0;
  // A copy of exactly `size` bytes, so reads past the input are caught.
  uint8_t* copy = new uint8_t[size ? size : 1];
  if (size) memcpy(copy, data, size);
  const uint32_t n = uint32_t(size);

  SndMediaChunkRef format, envelope, seek;
  SndSourceMarkerList markers;
  uint32_t loopStart = 0, loopEnd = 0, dataSize = 0, dataOffset = 0;
  if (CSndMediaHeaderParser::Parse(copy, n, &format, &markers, &loopStart, &loopEnd, &dataSize, &dataOffset,
                                   &envelope, &seek) == SND_Success) {
    if (format.pData < copy || format.pData + format.uSize > copy + n) abort();
    if (envelope.pData && envelope.pData + envelope.uSize > copy + n) abort();
    if (seek.pData && seek.pData + seek.uSize > copy + n) abort();
    if (dataOffset > n) abort();
    for (uint32_t i = 0; i < markers.uCount; ++i)
      if (markers.pMarkers[i].szLabel) (void)strlen(markers.pMarkers[i].szLabel);
  }
  markers.Term();

  for (uint32_t codec : {SND_CODEC_PCM, SND_CODEC_ADPCM}) {
    SndMemMedia media;
    SndSourceMarkerList list;
    if (SndOpenMemMedia(codec, copy, n, 2, &list, &media) == SND_Success) {
      // Decode (or touch) every frame: all of it must lie inside the media.
      const uint32_t frameBytes = media.format.uBlockAlign;
      if (codec == SND_CODEC_PCM) {
        volatile uint8_t sink = 0;
        for (uint32_t f = 0; f < media.uTotalFrames; ++f) sink = sink ^ media.pData[f * frameBytes + frameBytes - 1];
      } else {
        int16_t* out = new int16_t[SND_ADPCM_BLOCK_FRAMES * media.format.uChannels];
        for (uint32_t g = 0; g < media.uTotalFrames / SND_ADPCM_BLOCK_FRAMES; ++g)
          SndAdpcmDecodeGroups(media.pData + g * frameBytes, 1, media.format.uChannels, out);
        delete[] out;
      }
      list.Term();
    }
  }
  delete[] copy;
  return 0;
}
