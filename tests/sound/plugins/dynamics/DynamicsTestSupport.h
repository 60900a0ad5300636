// The harness on this library's plug-ins, and small signal helpers.
#pragma once

#include <math.h>

#include <vector>

#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace dyntest {

using plugintest::EffectHarness;
using plugintest::Signal;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrame = 1024;

inline const SndPluginFactory& Factory(uint32_t id) {
  for (const SndPluginFactory& f : kSndDynamicsPlugins)
    if (f.id == id) return f;
  return kSndDynamicsPlugins[0];
}

// A harness on plug-in `id`, 48 kHz stereo (or `config`) in 1024-frame buffers.
struct Harness : EffectHarness {
  explicit Harness(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO,
                   plugintest::TestAlloc* shared = nullptr)
      : EffectHarness(Factory(id).create, Factory(id).createParams, plugintest::Format{48000, config, kFrame},
                      shared) {}
};

inline Signal Both(const std::vector<float>& x) { return Signal{x, x}; }

// Gain in dB of `out` over `in` (RMS), over frames [from, to).
inline double GainDb(const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to) {
  return sndsignal::Db(sndsignal::Rms(out, from, to) / sndsignal::Rms(in, from, to));
}

}  // namespace dyntest
