// The source harness on this library's plug-ins at 48 kHz in 1024-frame
// buffers, and the measurements the source tests share.
#pragma once

#include <math.h>

#include <vector>

#include "sound/plugins/sources/SndSourcePlugins.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndSourceBlocks.h"

namespace srctest {

using plugintest::Signal;
using plugintest::SourceHarness;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrame = 1024;

inline const SndPluginFactory& Factory(uint32_t id) {
  for (const SndPluginFactory& f : kSndSourcePlugins)
    if (f.id == id) return f;
  return kSndSourcePlugins[0];
}

// A harness on source `id`; its buffers have `config`'s channels.
struct Harness : SourceHarness {
  explicit Harness(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_MONO_CENTER, uint16_t frames = kFrame)
      : SourceHarness(Factory(id).create, Factory(id).createParams, plugintest::Format{48000, config, frames}) {}

  // One Execute: the frames it produced, its state in last.b.eState.
  std::vector<float> Pull(uint32_t channel = 0) {
    last.b.uValidFrames = 0;
    last.b.eState = SND_DataNeeded;
    Instance()->Execute(&last.b);
    const float* x = last.b.Channel(channel);
    return std::vector<float>(x, x + last.b.uValidFrames);
  }
  SNDRESULT SetParamBytes(uint16_t id, const void* value, uint32_t size) { return Params()->SetParam(id, value, size); }
};

// The frequency of a periodic signal from the mean spacing of its rising
// zero crossings over [from, to) (linearly interpolated).
inline double ZeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t to, double rate = kRate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < std::min(to, x.size()); ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = double(i - 1) + double(x[i - 1]) / (double(x[i - 1]) - double(x[i]));
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings < 2 ? 0.0 : rate * (crossings - 1) / (last - first);
}

// Rising zero crossings nearest to `at`: the local frequency from the
// spacing of the two around it.
inline double LocalFrequency(const std::vector<float>& x, size_t at, double rate = kRate) {
  double before = -1, after = -1;
  for (size_t i = at; i > 0 && before < 0; --i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) before = double(i - 1) + double(x[i - 1]) / (double(x[i - 1]) - double(x[i]));
  for (size_t i = at + 1; i < x.size() && after < 0; ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) after = double(i - 1) + double(x[i - 1]) / (double(x[i - 1]) - double(x[i]));
  return before < 0 || after < 0 ? 0.0 : rate / (after - before);
}

// Runs Init with each Malloc failing in turn, then a few buffers; every
// start and run ends with all blocks back. The answers of Start.
template <class Check>
std::vector<SNDRESULT> StartWithEachMallocFailing(uint32_t id, const std::vector<uint8_t>& block, Check check,
                                                  SndChannelConfig config = SND_CHANNEL_CONFIG_MONO_CENTER) {
  std::vector<SNDRESULT> results;
  for (int n = 1; n < 64; ++n) {
    Harness h(id, config);
    h.alloc.FailAt(n);
    const SNDRESULT r = h.Start(block);
    if (r == SND_Success)
      for (int i = 0; i < 3; ++i) {
        h.Pull();
        check(h);
      }
    const bool reached = h.alloc.mallocs >= n;
    h.Stop();
    if (!reached) break;
    results.push_back(r);
  }
  return results;
}

}  // namespace srctest
