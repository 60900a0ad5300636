// Which channels of a buffer the pitch shifters process: an input mode
// names speakers, the selection is what of them the buffer has.
#pragma once

#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"

// The speaker mask of input modes 1 .. 6 (mode 0: every channel), with the
// LFE added when it is processed. Any other mode: false (the previous
// selection stays).
inline bool SndInputModeMask(uint32_t mode, bool processLfe, uint32_t* mask) {
  static const uint32_t kMasks[7] = {0xFFFFFFFFu, 0x4, 0x3, 0x7, 0x603, 0x607, 0x1};
  if (mode > 6) return false;
  *mask = kMasks[mode] | (processLfe && mode != 0 ? 0x8u : 0u);
  return true;
}

// The speaker bit of stored channel c (the LFE is stored last); 0 for an
// anonymous configuration or a channel beyond the mask.
inline uint32_t SndSpeakerOfChannel(SndChannelConfig config, uint32_t c) {
  uint32_t mask = SndChannelMask(config);
  const uint32_t n = SndChannelCount(config);
  if (mask & 0x8) {
    if (c + 1 == n) return 0x8;
    mask &= ~0x8u;
  }
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(mask & bit)) continue;
    if (c-- == 0) return bit;
  }
  return 0;
}

// Whether stored channel c is selected by `mask` (all channels for mode 0).
inline bool SndChannelSelected(SndChannelConfig config, uint32_t c, uint32_t mask) {
  return mask == 0xFFFFFFFFu || (SndSpeakerOfChannel(config, c) & mask) != 0;
}

inline uint32_t SndSelectedCount(SndChannelConfig config, uint32_t mask) {
  uint32_t count = 0;
  for (uint32_t c = 0; c < SndChannelCount(config); ++c) count += SndChannelSelected(config, c, mask) ? 1 : 0;
  return count;
}
