// What the built-in source plug-ins have in common: a source of type 2 that
// fills its buffer in place and follows no moved media, destroyed through
// the plug-in allocator after it has given back what it holds; and the
// channel configuration a source announces for a speaker mask.
#pragma once

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

class CSndBuiltInSource : public SND::ISndPluginSource {
 public:
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override {
    ReleaseMemory(allocator);
    SndPluginDelete(allocator, this);
    return SND_Success;
  }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    *out = SndPluginInfo{SND_PLUGIN_TYPE_SOURCE, 1, 0, {0, 0}};
    return SND_Success;
  }
  SNDRESULT Seek(uint32_t /*frame*/) override { return SND_Success; }

 protected:
  virtual void ReleaseMemory(SND::ISndPluginMemAlloc* /*allocator*/) {}
};

// The configuration for a channel mask: masks whose low 20 bits are 3 (front
// left and right) or 4 (centre) give their standard configuration, any
// other `fallback`.
inline SndChannelConfig SndSourceChannelConfig(uint32_t mask, SndChannelConfig fallback) {
  const uint32_t low = mask & 0xFFFFFu;
  if (mask == 0 || (low != 3 && low != 4)) return fallback;
  return SndChannelConfig(uint32_t(__builtin_popcount(mask)) | 0x100u | (mask << 12));
}

// Writes the configuration into a float processing format (block align
// follows the channel count).
inline void SndSetSourceFormat(SndAudioFormat* format, SndChannelConfig config) {
  format->channelConfig = config;
  format->uBitsAndAlign = uint16_t((format->uBitsAndAlign & 0x3F) | ((4 * SndChannelCount(config)) << 6));
}

// The generators that fill one channel copy it into the others the buffer has.
inline void SndCopyFirstChannel(SndAudioBuffer* out, uint32_t frames) {
  for (uint32_t c = 1; c < out->NumChannels(); ++c)
    for (uint32_t i = 0; i < frames; ++i) out->Channel(c)[i] = out->Channel(0)[i];
}
