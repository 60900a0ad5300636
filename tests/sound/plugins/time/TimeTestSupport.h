// The harness on this library's plug-ins, at 48 kHz in 1024-frame buffers.
#pragma once

#include <math.h>

#include <vector>

#include "sound/plugins/time/SndTimePlugins.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace timetest {

using plugintest::EffectHarness;
using plugintest::Signal;
using sndcontent::BlockWriter;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrame = 1024;
// Front left, right, centre, LFE and the side pair, the LFE stored last.
constexpr SndChannelConfig k51 = SndStandardChannelConfig(0x60F);
constexpr SndChannelConfig kLRC = SndStandardChannelConfig(0x7);

inline const SndPluginFactory& Factory(uint32_t id) {
  for (const SndPluginFactory& f : kSndTimePlugins)
    if (f.id == id) return f;
  return kSndTimePlugins[0];
}

struct Harness : EffectHarness {
  explicit Harness(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO)
      : EffectHarness(Factory(id).create, Factory(id).createParams, plugintest::Format{48000, config, kFrame}) {}
  // A switch set as the byte its parameter reads.
  SNDRESULT SetByte(uint16_t id, uint8_t value) { return Params()->SetParam(id, &value, 1); }
};

// The same signal on `channels` channels.
inline Signal Copies(const std::vector<float>& x, uint32_t channels = 2) { return Signal(channels, x); }

// The largest difference between two signals over their common length.
inline double MaxDiff(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
  double m = 0.0;
  for (size_t i = from; i < a.size() && i < b.size(); ++i) m = std::max(m, fabs(double(a[i]) - b[i]));
  return m;
}

}  // namespace timetest
