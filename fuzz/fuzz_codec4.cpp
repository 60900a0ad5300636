// Fuzzes codec-4 media in memory: the header and layout checks, the compact
// setup parsed with the codebook library, and every packet decoded, looping
// twice. The first byte picks a playback (loop count, a seek); any bytes
// must be refused or decode without leaving the media or the setup block.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/sources/SndVorbisSources.h"

static bool Setup() {
  SndMemoryMgrSettings s{20};
  SND::MemoryMgr::Init(&s);
  CSndLowerEngine::CreatePool(64 * 1024 * 1024);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2 || size > 1 << 20) return 0;
  const uint8_t pick = data[0];
  // A copy of exactly the media, so reads past it are caught.
  const uint32_t n = uint32_t(size - 1);
  uint8_t* media = new uint8_t[n];
  memcpy(media, data + 1, n);
  CSndVoiceInstance inst;
  inst.pMedia = media;
  inst.uMediaSize = n;
  inst.uLoopCount = uint16_t(pick & 3);
  if (pick & 4) {
    inst.uSeekRequest = SND_SEEK_PENDING;
    inst.uSeekFrames = uint32_t(pick >> 3) * 997;
  }
  auto* src = static_cast<CSndSrcNodeBase*>(SndVorbisCreateMemSource(&inst));
  if (src && src->StartOnce() == SND_Success) {
    for (int i = 0; i < 4096; ++i) {
      SndPipelineState st;
      st.buffer.uMaxFrames = 1024;
      src->GetBuffer(&st);
      src->ReleaseOutput();
      if (st.eResult == SND_NoMoreData || st.eResult == SND_Fail) break;
      if (i == 100 && inst.uLoopCount == 0) src->StopLooping();
    }
  }
  if (src) {
    src->StopSource();
    SndDestroyVoiceSource(src);
  }
  delete[] media;
  return 0;
}
