// The harness on the multichannel limiter, and a double-precision model of
// its per-sample steps.
#pragma once

#include <math.h>

#include <algorithm>
#include <vector>

#include "sound/partner/limiter/SndMultichannelLimiter.h"
#include "sound/partner/limiter/SndPartnerLimiter.h"
#include "tests/support/SndPluginHarness.h"
#include "tests/support/SndSignal.h"

namespace limtest {

using plugintest::EffectHarness;
using plugintest::Signal;

// Runs the limiter under the common effect harness and recomputes its output in double, so that
// tests can compare the two sample by sample. Model turns times into per-frame coefficients with
// Coef and builds its 600-entry gain table once with GainCurve. It then walks the signal frame by
// frame: peaks feed an envelope, the envelope picks a table position, and the interpolated gain
// scales the delayed samples. Ring buffers, envelopes and the hold counter carry over between
// frames, so the order of steps inside the loop is part of the result.
constexpr SndChannelConfig kMono = SND_CHANNEL_CONFIG_MONO_CENTER;
constexpr SndChannelConfig kStereo = SND_CHANNEL_CONFIG_STEREO;
constexpr SndChannelConfig kSurround = SndStandardChannelConfig(0x60F);

struct Harness : EffectHarness {
  explicit Harness(SndChannelConfig config = kStereo, uint32_t rate = 48000, uint16_t frames = 1024)
      : EffectHarness(SndCreateMultichannelLimiterEffect, SndCreateMultichannelLimiterParams,
                      plugintest::Format{rate, config, frames}) {}
  CSndMultichannelLimiterEffect& Effect() { return PluginAs<CSndMultichannelLimiterEffect>(); }
  CSndMultichannelLimiterParams& Values() { return ParamsAs<CSndMultichannelLimiterParams>(); }
};

// A one-pole step per frame for a time in milliseconds: 10 ms at 48000 is 480 frames, giving
// 1/480. A zero time, or one shorter than a frame, gives 1, so a follower lands on its target
// instead of passing it.
inline double Coef(double rate, double ms) {
  const double p = rate * ms * 0.001;
  return p == 0.0 ? 1.0 : std::min(1.0 / p, 1.0);
}

// The gain curve in double for B' and the knee.
inline std::vector<double> GainCurve(double lowered, double knee) {
  const double gMax = pow(10.0, -0.05 * lowered), gOff = pow(10.0, 0.025 * lowered);
  // Knee 0 gives an exponent of -0.9999 and knee 100 gives -0.5.
  const double e = 1.0 / ((1.0 - pow(0.01 * knee, 0.0005)) * 10000.0 + 2.0) - 1.0;
  std::vector<double> t(600);
  for (int i = 0; i < 600; ++i) {
    double v = gMax;
    if (i > 0) {
      // Inverts the index warp h = 1 - (1 - g)^4 that Model applies, so entry i belongs to an
      // envelope of u.
      const double u = 1.0 - pow(1.0 - i / 599.0, 0.25);
      v = std::min(gOff + pow(u, e), pow(u, -0.9999));
    }
    t[size_t(i)] = std::clamp(v, 1.0, gMax);
  }
  return t;
}

struct Settings {
  double ceiling = 0, threshold = 0, knee = 0, release = 10;
  int mode = 0;
};

// The limiter's sixteen steps in double, over the whole signal and L
// frames of silence after it.
inline Signal Model(const Signal& in, Settings p, double rate = 48000.0) {
  static const double T0[6] = {800, 600, 400, 200, 100, 50}, T1[6] = {3, 4, 5, 6, 10, 15},
                      T2[6] = {50, 40, 30, 20, 10, 5};
  const size_t C = in.size(), frames = in[0].size();
  // At 48000 these are 40 ramp frames, 15 averaging frames and a delay of 55.
  const int N1 = int(rate * double(0.00085f)), n = int(rate * double(0.000325f)), L = N1 + n;
  const double lowered = std::max(p.threshold - 12.0, -36.0);
  const std::vector<double> table = GainCurve(lowered, p.knee);
  const double outGain = pow(10.0, (p.ceiling - 0.01) * 0.05), rampCoef = 1.0 / N1;
  const double fast = Coef(rate, std::min(p.release, T1[p.mode])), attack = Coef(rate, T2[p.mode]),
               release = Coef(rate, T0[p.mode] + std::max(p.release - T1[p.mode], 0.0));
  std::vector<std::vector<double>> lines(C, std::vector<double>(size_t(L), 0.0));
  std::vector<double> detector(size_t(L), 0.0), history(size_t(n), 0.0);
  double env = 0, target = 0, ramp = 0, slow = 0;
  int hold = 0, w = 0, wp = 0;
  Signal out(C, std::vector<float>(frames + size_t(L)));
  for (size_t i = 0; i < frames + size_t(L); ++i) {
    double a = 0, det = 0, dmax = 0;
    std::vector<double> d(C);
    for (size_t k = 0; k < C; ++k) {
      const double x = std::clamp(double(i < frames ? in[k][i] * 0.25118864f : 0.0f), -1.0, 1.0);
      d[k] = lines[k][size_t(w)];
      lines[k][size_t(w)] = x;
      if (fabs(x) > a) a = fabs(x), det = x;
      if (fabs(d[k]) > fabs(dmax)) dmax = d[k];
    }
    detector[size_t(w)] = det;
    w = (w + 1) % L;
    double P = 0;
    for (double v : detector) P = std::max(P, fabs(v));
    if (a > target) hold = L + 1;
    const double cand = std::max(a, target);
    // The ramp keeps its largest distance, so steps of 1/N1 of it reach a held peak within N1
    // frames.
    if (!(fabs(ramp) > fabs(cand - env))) ramp = cand - env;
    hold = std::max(hold - 1, 0);
    const double next = hold >= 1 ? env + rampCoef * ramp : env + fast * (P - env);
    const double E = std::min(next, cand);
    if (hold == 0) ramp = 0;
    // The sample now leaving the delay line has already dropped out of the detector window, so its
    // level is a floor for the envelope.
    const double F = std::max(fabs(E), fabs(dmax));
    slow += (P > fabs(slow) ? attack : release) * (P - slow);
    env = std::max(F, slow);
    target = hold >= 1 ? cand : next;
    history[size_t(wp)] = env;
    wp = (wp + 1) % n;
    double g = 0;
    for (double v : history) g += v / n;
    // An envelope of 0.1 maps to 0.344, close to entry 206, so quiet levels get a larger share of
    // the table.
    const double h = 1.0 - pow(1.0 - g, 4.0), pos = h * 599.0;
    const int j = std::min(int(pos), 599);
    const double gain = j == 599 ? table[599] : table[size_t(j)] + (pos - j) * (table[size_t(j) + 1] - table[size_t(j)]);
    for (size_t k = 0; k < C; ++k) out[k][i] = float(d[k] * gain * outGain);
  }
  return out;
}

}  // namespace limtest
