// The harness on this library's plug-ins, and small helpers.
#pragma once

#include <math.h>

#include <vector>

#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"

namespace reverbtest {

using plugintest::EffectHarness;
using plugintest::Signal;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrame = 1024;

inline const SndPluginFactory& Factory(uint32_t id) {
  for (const SndPluginFactory& f : kSndReverbPlugins)
    if (f.id == id) return f;
  return kSndReverbPlugins[0];
}

// A harness on plug-in `id`, 48 kHz stereo (or `config`) in 1024-frame
// buffers (or `frames`).
struct Harness : EffectHarness {
  explicit Harness(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO, uint16_t frames = kFrame,
                   uint32_t rate = 48000)
      : EffectHarness(Factory(id).create, Factory(id).createParams, plugintest::Format{rate, config, frames}) {}
};

inline Signal Both(const std::vector<float>& x) { return Signal{x, x}; }

// Channels for a speaker mask, one signal each.
inline Signal Channels(uint32_t count, const std::vector<float>& x) { return Signal(count, x); }

// The 60 dB decay time from the backward-integrated energy between -5 and
// -35 dB (twice that span), so the build-up of a tail does not count.
inline double DecayTime(const std::vector<float>& x) {
  return 2.0 * (sndsignal::DecayTime(x, 35.0) - sndsignal::DecayTime(x, 5.0));
}

}  // namespace reverbtest
