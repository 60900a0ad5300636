// The harness on the 3D-audio plug-ins, in 1024-frame buffers.
#pragma once

#include <math.h>

#include <vector>

#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/3d/Snd3DSource.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"

namespace spatialtest {

using plugintest::EffectHarness;
using plugintest::Signal;

constexpr uint16_t kFrame = 1024;
constexpr SndChannelConfig k51 = SndStandardChannelConfig(0x60F);
constexpr SndChannelConfig kMono = SND_CHANNEL_CONFIG_MONO_CENTER;

inline const SndPluginFactory& Factory(uint32_t id) {
  for (const SndPluginFactory& f : kSnd3DPlugins)
    if (f.id == id) return f;
  return kSnd3DPlugins[0];
}

struct Harness : EffectHarness {
  explicit Harness(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO, uint16_t frames = kFrame)
      : EffectHarness(Factory(id).create, Factory(id).createParams, plugintest::Format{48000, config, frames}) {}
};

// Drops every budget node that nobody refreshed, as two engine frames do.
inline void SettleBudget() {
  Snd3DVoiceBudgetFrameCallback(0);
  Snd3DVoiceBudgetFrameCallback(0);
}

// Little-endian bytes of a parameter block.
struct Block {
  std::vector<uint8_t> bytes;
  Block& F32(float v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  Block& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
};

}  // namespace spatialtest
