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

// The two pitch shifters filter their shifted signal: an effect an octave
// up on a 440 Hz sine, `notched` with a notch at 880 Hz on that signal,
// `plain` without a filter. The notch takes out the voice (a notch on the
// input would not touch it). Switching it off while playing (parameter
// `filterTypeId` set to 0) releases its state, and from then on the output
// is the unfiltered one, sample for sample.
inline void ExpectNotchOnTheShiftedSignalThenRelease(uint32_t id, const std::vector<uint8_t>& plainBlock,
                                                     const std::vector<uint8_t>& notchedBlock, uint16_t filterTypeId) {
  const std::vector<float> x = sndsignal::Sine(440, 0.5, 40 * kFrame);
  Harness plain(id, SND_CHANNEL_CONFIG_MONO_CENTER), notched(id, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(plain.Start(plainBlock), SND_Success);
  ASSERT_EQ(notched.Start(notchedBlock), SND_Success);
  const int withFilter = notched.alloc.Leaks();
  Signal a, b;
  auto run = [&](uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k) {
      plain.Execute(Signal{x}, k * kFrame, SND_DataReady, &a);
      notched.Execute(Signal{x}, k * kFrame, SND_DataReady, &b);
    }
  };
  run(0, 20);
  const double open = sndsignal::Magnitude(a[0], 880, kRate, 8192, 20 * kFrame);
  EXPECT_GT(open, 0.2);
  EXPECT_LT(sndsignal::Magnitude(b[0], 880, kRate, 8192, 20 * kFrame), open * 0.1);  // below -20 dB
  ASSERT_EQ(notched.SetParam(filterTypeId, 0.0f), SND_Success);
  run(20, 40);
  EXPECT_EQ(notched.alloc.Leaks(), withFilter - 1);  // the filter state went back
  for (size_t k = 20 * kFrame; k < 40 * kFrame; ++k) ASSERT_EQ(b[0][k], a[0][k]) << k;
}

}  // namespace timetest
