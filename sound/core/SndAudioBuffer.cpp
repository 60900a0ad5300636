/*
 * Allocates and frees the sample storage of audio buffers and the paired gain matrices, both from
 * the pool whose ID is kept here. The ID must be set before the first allocation and stay
 * unchanged until the last release, because a release passes the current ID, not one stored with
 * the block.
 */
#include "sound/core/SndAudioBuffer.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"

namespace {
SndPoolId g_lowerEnginePool = SND_INVALID_POOL_ID;
}

namespace SND {
SndPoolId LowerEnginePoolId() { return g_lowerEnginePool; }
void SetLowerEnginePoolId(SndPoolId pool) { g_lowerEnginePool = pool; }
}  // namespace SND

SNDRESULT SndAudioBuffer::AllocStorage(uint16_t maxFrames, SndChannelConfig config) {
  size_t bytes = size_t(maxFrames) * SndChannelCount(config) * sizeof(float);
  // Zero bytes become 16, so that null means only a failed allocation.
  void* p = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes ? bytes : 16, 16);
  if (!p) return SND_InsufficientMemory;
  pData = p;
  uMaxFrames = maxFrames;
  channelConfig = config;
  uValidFrames = 0;
  return SND_Success;
}

void SndAudioBuffer::FreeStorage() {
  if (pData) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), pData);
  pData = nullptr;
  uMaxFrames = 0;
}

void SndAudioBuffer::ZeroPadToMaxFrames() {
  if (uValidFrames >= uMaxFrames) return;
  uint32_t pad = uMaxFrames - uValidFrames;
  // Channels lie uMaxFrames apart, so each is padded by itself: max 512 and valid 500 clear 12
  // floats from Channel(c) + 500.
  for (uint32_t c = 0; c < NumChannels(); ++c) memset(Channel(c) + uValidFrames, 0, pad * sizeof(float));
  uValidFrames = uMaxFrames;
}

SNDRESULT SndAllocPairedBuffer(SndPairedBuffer* b, uint32_t count, uint32_t length) {
  uint32_t stride = SndPairedRowStride(length);
  size_t half = size_t(count) * stride;  // floats
  size_t bytes = half * 2 * sizeof(float);
  void* p = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes ? bytes : 16, 16);
  if (!p) {
    b->pAlloc = b->pFirst = b->pSecond = nullptr;
    return SND_Fail;
  }
  b->pAlloc = p;
  b->pFirst = static_cast<float*>(p);
  // Three rows of length 5 have stride 8, so the second matrix starts 24 floats into the same
  // block.
  b->pSecond = b->pFirst + half;
  return SND_Success;
}

SNDRESULT SndReleasePairedBuffer(SndPairedBuffer* b) {
  if (b->pAlloc) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), b->pAlloc);
  b->pAlloc = b->pFirst = b->pSecond = nullptr;
  return SND_NotImplemented;  // 0
}
