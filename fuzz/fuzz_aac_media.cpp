// Fuzzes codec-10 (AAC) media in memory through the whole source: the
// engine header, the MPEG-4 file opened by the platform layer on the
// decoding worker, and every frame pulled, looping, with a seek and an
// interruption on the way. The first byte picks the playback; any bytes
// must be refused or play without leaving the media.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <thread>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/sources/SndAACSources.h"

static bool Setup() {
  SndMemoryMgrSettings s{20};
  SND::MemoryMgr::Init(&s);
  CSndLowerEngine::CreatePool(64 * 1024 * 1024);
  // The decoding worker lives in the default pool.
  g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 2 || size > 1 << 20) return 0;
  const uint8_t pick = data[0];
  const uint32_t n = uint32_t(size - 1);
  uint8_t* media = new uint8_t[n];
  memcpy(media, data + 1, n);
  CSndVoiceInstance inst;
  inst.pMedia = media;
  inst.uMediaSize = n;
  inst.uLoopCount = uint16_t(pick & 3);
  if (pick & 4) {
    inst.uSeekRequest = SND_SEEK_PENDING;
    inst.uSeekFrames = uint32_t(pick >> 4) * 1999;
  }
  auto* src = static_cast<CSndSrcNodeBase*>(SndAACCreateMemSource(&inst));
  SNDRESULT r = SND_NotReadyYet;
  while (src && r == SND_NotReadyYet) {
    r = src->StartOnce();
    if (r == SND_NotReadyYet) std::this_thread::yield();
  }
  if (r == SND_Success) {
    auto* aac = static_cast<CSndSrcMemAAC*>(src);
    for (int i = 0; i < 4096; ++i) {
      SndPipelineState st;
      st.buffer.uMaxFrames = 1024;
      src->GetBuffer(&st);
      src->ReleaseOutput();
      if (st.eResult == SND_NoMoreData || st.eResult == SND_Fail) break;
      if (i == 20 && (pick & 8)) {
        aac->Interruption(1);
        aac->Interruption(0);
      }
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
