// What the media-source fuzzers share: the memory manager and the lower
// engine's pool, and one playback of fuzzed media in memory. The first byte
// picks the playback (loop count, a seek, what the format's own hook does);
// the rest is copied to exactly its size, so reads past the media are caught.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndSourceNode.h"
#include "sound/lower/SndVoiceInstance.h"

inline void FuzzMediaSetUp() {
  SndMemoryMgrSettings s{20};
  SND::MemoryMgr::Init(&s);
  CSndLowerEngine::CreatePool(64 * 1024 * 1024);
}

struct FuzzMediaPlayback {
  // Null when the input is too short or too long to try.
  FuzzMediaPlayback(const uint8_t* data, size_t size, uint32_t seekStep, int seekShift) {
    if (size < 2 || size > 1 << 20) return;
    pick = data[0];
    const uint32_t n = uint32_t(size - 1);
    media = new uint8_t[n];
    memcpy(media, data + 1, n);
    inst.pMedia = media;
    inst.uMediaSize = n;
    inst.uLoopCount = uint16_t(pick & 3);
    if (pick & 4) {
      inst.uSeekRequest = SND_SEEK_PENDING;
      inst.uSeekFrames = uint32_t(pick >> seekShift) * seekStep;
    }
  }
  ~FuzzMediaPlayback() {
    if (src) {
      src->StopSource();
      SndDestroyVoiceSource(src);
    }
    delete[] media;
  }
  explicit operator bool() const { return media != nullptr; }

  // Pulls every buffer (at most 4096), stopping the loop after 100 when it
  // loops for ever; `each` runs after every buffer with its index.
  void PullAll(void (*each)(FuzzMediaPlayback&, int) = nullptr) {
    for (int i = 0; i < 4096; ++i) {
      SndPipelineState st;
      st.buffer.uMaxFrames = 1024;
      src->GetBuffer(&st);
      src->ReleaseOutput();
      if (st.eResult == SND_NoMoreData || st.eResult == SND_Fail) break;
      if (each) each(*this, i);
      if (i == 100 && inst.uLoopCount == 0) src->StopLooping();
    }
  }

  uint8_t pick = 0;
  uint8_t* media = nullptr;
  CSndVoiceInstance inst;
  CSndSrcNodeBase* src = nullptr;
};
