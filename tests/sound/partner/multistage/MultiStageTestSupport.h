// The harness on the multi-stage effect, stages run on their own, and the
// response of filter sections in double.
#pragma once

#include <math.h>

#include <complex>
#include <vector>

#include "sound/partner/multistage/MultiStageDesigners.h"
#include "sound/partner/multistage/SndMultiStageEffect.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "tests/sound/plugins/dsp/DspTestAlloc.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndPartnerBlocks.h"

namespace mstest {

using plugintest::Signal;

struct Harness : plugintest::EffectHarness {
  explicit Harness(uint16_t frames = 1024, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO, uint32_t rate = 48000)
      : EffectHarness(SndCreateMultiStageEffect, SndCreateMultiStageParams, plugintest::Format{rate, config, frames}) {}
  CSndMultiStageEffect& Effect() { return PluginAs<CSndMultiStageEffect>(); }
  MultiStageValues& Values() { return ParamsAs<CSndMultiStageParams>().values; }
  SNDRESULT Enable(uint16_t id, uint8_t on = 1) { return Params()->SetParam(id, &on, 1); }
  SNDRESULT SetInt(uint16_t id, int32_t v) { return Params()->SetParam(id, &v, 4); }
};

// A stage on its own memory, prepared for `channels` at `rate`.
template <class Stage>
struct Alone {
  explicit Alone(uint32_t rate = 48000, uint32_t channels = 1) {
    EXPECT_EQ(block.Allocate(&alloc, stage.StateSize(channels)), SND_Success);
    EXPECT_EQ(stage.Init(rate, channels, &block), SND_Success);
  }
  ~Alone() { block.Free(&alloc); }
  std::vector<float> Run(std::vector<float> x, uint32_t channel = 0) {
    stage.Process(channel, x.data(), uint32_t(x.size()));
    return x;
  }
  dsptest::HeapAlloc alloc;
  ProcessMemoryBlock block;
  Stage stage;
};

// |H| of a design at `frequency`, in dB.
inline double ResponseDb(const BiquadDesign& d, double frequency, double rate = 48000.0) {
  const std::complex<double> z1 = std::polar(1.0, -sndsignal::kTwoPi * frequency / rate), z2 = z1 * z1;
  return 20.0 * log10(std::abs((d.b0 + d.b1 * z1 + d.b2 * z2) / (1.0 + d.a1 * z1 + d.a2 * z2)));
}
inline BiquadDesign Widen(const MultiStageSection& s) { return {s.b0, s.b1, s.b2, 1.0, s.a1, s.a2}; }

// The largest pole radius of a stored section, in double.
inline double PoleRadius(const MultiStageSection& s) {
  const std::complex<double> disc = std::sqrt(std::complex<double>(double(s.a1) * s.a1 - 4.0 * s.a2));
  return std::max(std::abs((-double(s.a1) + disc) / 2.0), std::abs((-double(s.a1) - disc) / 2.0));
}

// A section run in double.
struct DoubleSection {
  BiquadDesign d;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Run(double x) {
    const double y = d.b0 * x + d.b1 * x1 + d.b2 * x2 - d.a1 * y1 - d.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

}  // namespace mstest
