// Fuzzes codec-10 (AAC) media in memory through the whole source: the
// engine header, the MPEG-4 file opened by the platform layer on the
// decoding worker, and every frame pulled, looping, with a seek and an
// interruption on the way. The first byte picks the playback; any bytes
// must be refused or play without leaving the media.
#include <thread>

#include "FuzzMediaSource.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/sources/SndAACSources.h"

static bool Setup() {
  FuzzMediaSetUp();
  // The decoding worker lives in the default pool.
  g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  FuzzMediaPlayback play(data, size, 1999, 4);
  if (!play) return 0;
  play.src = static_cast<CSndSrcNodeBase*>(SndAACCreateMemSource(&play.inst));
  SNDRESULT r = SND_NotReadyYet;
  while (play.src && r == SND_NotReadyYet) {
    r = play.src->StartOnce();
    if (r == SND_NotReadyYet) std::this_thread::yield();
  }
  if (r != SND_Success) return 0;
  play.PullAll([](FuzzMediaPlayback& p, int i) {
    if (i == 20 && (p.pick & 8)) {
      auto* aac = static_cast<CSndSrcMemAAC*>(p.src);
      aac->Interruption(1);
      aac->Interruption(0);
    }
  });
  return 0;
}
