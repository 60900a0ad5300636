// Test signals and their measurement, in double precision: sines, sweeps,
// impulses, ramps and seeded noise; peak, RMS, the magnitude at one
// frequency (Goertzel), the loudest frequency, and the decay time of a
// backward-integrated energy curve.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace sndsignal {

constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> Sine(double frequency, double amplitude, uint32_t frames, double rate = 48000.0,
                               double phase = 0.0) {
  std::vector<float> x(frames);
  for (uint32_t i = 0; i < frames; ++i) x[i] = float(amplitude * sin(kTwoPi * frequency * i / rate + phase));
  return x;
}

// A logarithmic sweep from f0 to f1 Hz over the frames.
inline std::vector<float> Sweep(double f0, double f1, double amplitude, uint32_t frames, double rate = 48000.0) {
  std::vector<float> x(frames);
  const double duration = frames / rate, k = log(f1 / f0);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / rate;
    x[i] = float(amplitude * sin(kTwoPi * f0 * duration / k * (exp(t / duration * k) - 1.0)));
  }
  return x;
}

inline std::vector<float> Impulse(uint32_t frames, uint32_t at = 0, float amplitude = 1.0f) {
  std::vector<float> x(frames, 0.0f);
  if (at < frames) x[at] = amplitude;
  return x;
}

// `frames` values from `from` to `to`, both included.
inline std::vector<float> Ramp(float from, float to, uint32_t frames) {
  std::vector<float> x(frames);
  for (uint32_t i = 0; i < frames; ++i) x[i] = float(from + (double(to) - from) * i / (frames > 1 ? frames - 1 : 1));
  return x;
}

// Uniform noise in [-amplitude, amplitude], the same for the same seed.
inline std::vector<float> Noise(uint32_t frames, uint32_t seed, double amplitude = 1.0) {
  std::vector<float> x(frames);
  uint64_t s = seed * 2862933555777941757ull + 3037000493ull;
  for (uint32_t i = 0; i < frames; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x[i] = float(amplitude * (double(s >> 11) / 9007199254740992.0 * 2.0 - 1.0));
  }
  return x;
}

inline double Peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  double p = 0.0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, fabs(double(x[i])));
  return p;
}

inline double Rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return sqrt(sum / double(to - from));
}

inline double Db(double linear) { return 20.0 * log10(linear); }

// The amplitude of the component at `frequency` (a sine of amplitude a
// measures a over whole periods).
inline double Magnitude(const std::vector<float>& x, double frequency, double rate = 48000.0, size_t from = 0,
                        size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  const double w = kTwoPi * frequency / rate, c = 2.0 * cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double s = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double re = s1 - s2 * cos(w), im = s2 * sin(w);
  return 2.0 * sqrt(re * re + im * im) / double(to - from);
}

// The frequency of the loudest component between lo and hi Hz, to `step` Hz.
inline double PeakFrequency(const std::vector<float>& x, double lo, double hi, double step, double rate = 48000.0) {
  double best = lo, bestMag = -1.0;
  for (double f = lo; f <= hi; f += step) {
    const double m = Magnitude(x, f, rate);
    if (m > bestMag) {
      bestMag = m;
      best = f;
    }
  }
  return best;
}

// Seconds until the backward-integrated energy (the energy still to come
// from each sample on) has fallen by `dropDb` from its start; -1 when it
// never does.
inline double DecayTime(const std::vector<float>& x, double dropDb = 60.0, double rate = 48000.0) {
  std::vector<double> e(x.size() + 1, 0.0);
  for (size_t i = x.size(); i > 0; --i) e[i - 1] = e[i] + double(x[i - 1]) * x[i - 1];
  if (e[0] <= 0.0) return -1.0;
  const double limit = e[0] * pow(10.0, -dropDb / 10.0);
  for (size_t i = 0; i < x.size(); ++i)
    if (e[i] <= limit) return i / rate;
  return -1.0;
}

}  // namespace sndsignal
