#include "sound/plugins/sources/SndWavetables.h"

#include <math.h>

namespace {

// Harmonics 1-15: sine, triangle (odd cosines over k^2), square (odd sines
// over k) and sawtooth (all sines over k), each scaled so that its peak is
// 10^(-0.1/20).
struct Tables {
  float t[4][kSndWavetableSize];
  Tables() {
    const double pi = 3.14159265358979323846;
    for (uint32_t w = 0; w < 4; ++w) {
      double v[kSndWavetableSize], peak = 0.0;
      for (uint32_t n = 0; n < kSndWavetableSize; ++n) {
        const double theta = 2.0 * pi * n / kSndWavetableSize;
        double s = 0.0;
        if (w == SND_WAVE_SINE) s = sin(theta);
        for (int k = 1; k <= 15 && w != SND_WAVE_SINE; ++k) {
          const bool odd = k % 2 == 1;
          if (w == SND_WAVE_TRIANGLE && odd) s += cos(k * theta) / (k * k);
          if (w == SND_WAVE_SQUARE && odd) s += sin(k * theta) / k;
          if (w == SND_WAVE_SAWTOOTH) s += sin(k * theta) / k;
        }
        v[n] = s;
        peak = fmax(peak, fabs(s));
      }
      for (uint32_t n = 0; n < kSndWavetableSize; ++n) t[w][n] = float(v[n] / peak * 0.98855311);
    }
  }
};

const Tables& AllTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const float* SndWavetable(uint32_t waveform) { return waveform < 4 ? AllTables().t[waveform] : nullptr; }
