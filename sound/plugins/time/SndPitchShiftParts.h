// What the two pitch shifters share: which channels of a buffer they
// process (an input mode names speakers, the selection is what of them the
// buffer has), the optional biquad on the shifted signal and the delay
// lines that keep the dry path in step with it.
#pragma once

#include <stdint.h>
#include <string.h>

#include <new>

#include "sound/core/SndAudioBuffer.h"
#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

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

// A biquad over the processed channels, with state only while its type
// (0 none, 1 .. 7 the biquad designs 0 .. 6) is not 0.
struct SndShiftFilter {
  DSP::BiquadFilter<DSP::MultiChannelPolicy> filter;
  DSP::BiquadState* state = nullptr;
  uint32_t channels = 0;

  // State for `count` channels when missing, and new coefficients; a type
  // of 0 (or no channel) releases the state. 1, or 52.
  SNDRESULT Build(SND::ISndPluginMemAlloc* allocator, uint32_t count, uint32_t type, float sampleRate,
                  float frequency, float gainDb, float q) {
    if (type == 0 || count == 0) {
      Free(allocator);
      return SND_Success;
    }
    if (!state || channels != count) {
      Free(allocator);
      state = SndPluginAllocArray<DSP::BiquadState>(allocator, count);
      if (!state) return SND_InsufficientMemory;
      channels = count;
      Reset();
    }
    filter.SetState(state);
    filter.ComputeCoefficients(type - 1, sampleRate, frequency, gainDb, q);
    return SND_Success;
  }
  void Free(SND::ISndPluginMemAlloc* allocator) {
    SndPluginFreeArray(allocator, state);
    channels = 0;
  }
  void Reset() {
    if (state) memset(state, 0, sizeof(DSP::BiquadState) * channels);
  }
  void Process(float* samples, uint32_t frames, uint32_t channel) const {
    if (state) filter.ProcessChannel(samples, frames, channel);
  }
};

// One dry delay line per channel of the buffer.
struct SndDryDelays {
  DSP::DelayLine* lines = nullptr;
  uint32_t count = 0;

  SNDRESULT Build(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t length) {
    Free(allocator);
    if (channels == 0) return SND_Success;
    lines = SndPluginAllocArray<DSP::DelayLine>(allocator, channels);
    if (!lines) return SND_InsufficientMemory;
    for (uint32_t c = 0; c < channels; ++c) new (&lines[c]) DSP::DelayLine();
    count = channels;
    for (uint32_t c = 0; c < channels; ++c)
      if (lines[c].Init(allocator, length) != SND_Success) return SND_InsufficientMemory;
    return SND_Success;
  }
  void Free(SND::ISndPluginMemAlloc* allocator) {
    for (uint32_t c = 0; c < count; ++c) lines[c].Term(allocator);
    SndPluginFreeArray(allocator, lines);
    count = 0;
  }
  void Reset() {
    for (uint32_t c = 0; c < count; ++c) lines[c].Reset();
  }
  void Process(uint32_t channel, float* samples, uint32_t frames) {
    if (channel < count) lines[channel].ProcessBlock(samples, frames);
  }
  uint32_t Length() const { return count ? lines[0].Length() : 0; }
};
