#include "sound/plugins/dsp/DspBiquad.h"

#include "sound/core/SndCurve.h"
#include "sound/plugins/dsp/DspConvert.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace DSP {

namespace {

// The four outputs of the recursion with zero input from the given state.
SndVec4 Response(const BiquadCoefficients& c, float x1, float x2, float y1, float y2) {
  float out[4];
  for (int j = 0; j < 4; ++j) {
    float y = c.b1 * x1 + c.b2 * x2 + c.negA1 * y1 + c.negA2 * y2;
    x2 = x1;
    x1 = 0.0f;
    y2 = y1;
    y1 = y;
    out[j] = y;
  }
  return SndVec4{out[0], out[1], out[2], out[3]};
}

inline float ScalarStep(const BiquadCoefficients& c, float x, BiquadState& s) {
  float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 + c.negA1 * s.y1 + c.negA2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// The memory a block leaves for the next: a not-a-number or infinite input
// (or one too loud for the filter) starts the filter afresh instead of
// staying in its memory for good.
inline BiquadState KeptState(const BiquadState& s) {
  const float sum = s.x1 + s.x2 + s.y1 + s.y2;
  return sum - sum == 0.0f ? s : BiquadState{};
}

}  // namespace

// 10^(g/40) is the engine's fast dB-to-linear of g/2.
float BiquadShelfGain(float gainDb) { return SndFastDbToLinear(gainDb * 0.5f); }

void BiquadCoefficients::Set(float nb0, float nb1, float nb2, float a1, float a2) {
  b0 = nb0;
  b1 = nb1;
  b2 = nb2;
  negA1 = -a1;
  negA2 = -a2;
  const float h0 = b0;
  const float h1 = b1 + negA1 * h0;
  const float h2 = b2 + negA1 * h1 + negA2 * h0;
  const float h3 = negA1 * h2 + negA2 * h1;
  v[0] = SndSplat4(h0);
  v[1] = SndVec4{0.0f, 0.0f, 0.0f, h1};
  v[2] = SndVec4{0.0f, 0.0f, h1, h2};
  v[3] = SndVec4{0.0f, h1, h2, h3};
  v[4] = Response(*this, 1.0f, 0.0f, 0.0f, 0.0f);
  v[5] = Response(*this, 0.0f, 1.0f, 0.0f, 0.0f);
  v[6] = Response(*this, 0.0f, 0.0f, 1.0f, 0.0f);
  v[7] = Response(*this, 0.0f, 0.0f, 0.0f, 1.0f);
}

double BiquadCoefficients::PeakGain() const {
  // |H|^2 on the unit circle is N(c) / D(c), two quadratics in c = cos w;
  // its largest value over [-1, 1] lies at an end or where N'D - ND' = 0.
  const double nb0 = b0, nb1 = b1, nb2 = b2, a1 = -double(negA1), a2 = -double(negA2);
  const double n0 = nb0 * nb0 + nb1 * nb1 + nb2 * nb2 - 2 * nb0 * nb2, n1 = 2 * (nb0 * nb1 + nb1 * nb2), n2 = 4 * nb0 * nb2;
  const double d0 = 1 + a1 * a1 + a2 * a2 - 2 * a2, d1 = 2 * (a1 + a1 * a2), d2 = 4 * a2;
  double peak = 0.0;
  auto at = [&](double c) {
    if (!(c >= -1.0 && c <= 1.0)) return;
    const double n = n0 + c * (n1 + c * n2), d = d0 + c * (d1 + c * d2);
    const double g = d > 0.0 ? n / d : INFINITY;
    if (!(g <= peak)) peak = g == g ? g : INFINITY;
  };
  at(-1.0);
  at(1.0);
  const double qa = n2 * d1 - n1 * d2, qb = 2 * (n2 * d0 - n0 * d2), qc = n1 * d0 - n0 * d1;
  if (qa != 0.0) {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc >= 0.0) {
      at((-qb + sqrt(disc)) / (2 * qa));
      at((-qb - sqrt(disc)) / (2 * qa));
    }
  } else if (qb != 0.0) {
    at(-qc / qb);
  }
  return sqrt(peak);
}

void BiquadCoefficients::Design(uint32_t type, float fs, float f, float gainDb, float q) {
  const bool gained = type == BIQUAD_LOW_SHELF || type == BIQUAD_PEAKING || type == BIQUAD_HIGH_SHELF;
  DesignWithGainFactor(type, fs, f, gained ? BiquadShelfGain(gainDb) : 1.0f, q);
}

void BiquadCoefficients::DesignWithGainFactor(uint32_t type, float fs, float f, float a, float q) {
  if (type > BIQUAD_NOTCH) {
    Set(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  // 0 Hz would put poles on the unit circle (or give NaN), a negative
  // frequency an unstable filter: design those at 1 Hz. Likewise a Q of 0
  // gives infinite coefficients and a negative one an unstable filter.
  if (!(f >= 1.0f)) f = 1.0f;
  if (f > 0.45f * fs) f = 0.45f * fs;
  if (!(q >= 0.01f)) q = 0.01f;
  // A shelf's or a peak's boost and cut stay within kMaxBandGainDb (not a
  // number: none): a factor of 0 or infinity gives no design at all.
  static const float kMaxFactor = powf(10.0f, kMaxBandGainDb * 0.025f);
  if (!(a >= 1.0f / kMaxFactor)) a = a == a ? 1.0f / kMaxFactor : 1.0f;
  if (a > kMaxFactor) a = kMaxFactor;
  const float w = 6.2831855f * f / fs;
  const float c = cosf(w);
  const float s = sinf(w);
  float rb0, rb1, rb2, ra0, ra1, ra2;
  switch (type) {
    case BIQUAD_LOW_SHELF: {
      const float beta = 2.0f * float(sqrt(double(a))) * (s * 0.70710677f);
      rb0 = a * ((a + 1) - (a - 1) * c + beta);
      rb1 = 2 * a * ((a - 1) - (a + 1) * c);
      rb2 = a * ((a + 1) - (a - 1) * c - beta);
      ra0 = (a + 1) + (a - 1) * c + beta;
      ra1 = -2 * ((a - 1) + (a + 1) * c);
      ra2 = (a + 1) + (a - 1) * c - beta;
      break;
    }
    case BIQUAD_HIGH_SHELF: {
      const float beta = 2.0f * float(sqrt(double(a))) * (s * 0.70710677f);
      rb0 = a * ((a + 1) + (a - 1) * c + beta);
      rb1 = -2 * a * ((a - 1) + (a + 1) * c);
      rb2 = a * ((a + 1) + (a - 1) * c - beta);
      ra0 = (a + 1) - (a - 1) * c + beta;
      ra1 = 2 * ((a - 1) - (a + 1) * c);
      ra2 = (a + 1) - (a - 1) * c - beta;
      break;
    }
    case BIQUAD_PEAKING: {
      const float alpha = s / (2 * q);
      rb0 = 1 + alpha * a;
      rb1 = -2 * c;
      rb2 = 1 - alpha * a;
      ra0 = 1 + alpha / a;
      ra1 = -2 * c;
      ra2 = 1 - alpha / a;
      break;
    }
    case BIQUAD_LOW_PASS: {
      const float g = 1.0f / tanf(3.1415927f * f / fs);
      const float n = 1.0f / (1.0f + 1.4142135f * g + g * g);
      rb0 = n;
      rb1 = 2 * n;
      rb2 = n;
      ra0 = 1;
      ra1 = 2 * n * (1 - g * g);
      ra2 = n * (1 + g * g - 1.4142135f * g);
      break;
    }
    case BIQUAD_HIGH_PASS: {
      const float k = tanf(3.1415927f * f / fs);
      const float n = 1.0f / (1.0f + 1.4142135f * k + k * k);
      rb0 = n;
      rb1 = -2 * n;
      rb2 = n;
      ra0 = 1;
      ra1 = -2 * n * (1 - k * k);
      ra2 = n * (1 + k * k - 1.4142135f * k);
      break;
    }
    case BIQUAD_BAND_PASS: {
      const float alpha = s / (2 * q);
      rb0 = alpha;
      rb1 = 0;
      rb2 = -alpha;
      ra0 = 1 + alpha;
      ra1 = -2 * c;
      ra2 = 1 - alpha;
      break;
    }
    default: {  // notch
      const float alpha = s / (2 * q);
      rb0 = 1;
      rb1 = -2 * c;
      rb2 = 1;
      ra0 = 1 + alpha;
      ra1 = -2 * c;
      ra2 = 1 - alpha;
      break;
    }
  }
  Set(rb0 / ra0, rb1 / ra0, rb2 / ra0, ra1 / ra0, ra2 / ra0);
}

void BiquadCoefficients::ProcessScalar(float* x, uint32_t frames, BiquadState* state) const {
  BiquadState s = *state;
  for (uint32_t i = 0; i < frames; ++i) x[i] = ScalarStep(*this, x[i], s);
  *state = KeptState(s);
}

void BiquadCoefficients::SkipIdentity(const float* x, uint32_t frames, BiquadState* s) {
  if (frames == 0) return;
  const float x2 = frames >= 2 ? x[frames - 2] : s->x1;
  *s = BiquadState{x[frames - 1], x2, x[frames - 1], x2};
}

void BiquadCoefficients::Process(float* x, uint32_t frames, BiquadState* state) const {
  BiquadState s = *state;
  uint32_t head = uint32_t((16 - (uintptr_t(x) & 15)) & 15) / 4;
  if (head > frames) head = frames;
  uint32_t i = 0;
  for (; i < head; ++i) x[i] = ScalarStep(*this, x[i], s);
  for (; i + 4 <= frames; i += 4) {
    const SndVec4 in = SndLoad4(x + i);
    const SndVec4 y = v[0] * in + v[3] * in[0] + v[2] * in[1] + v[1] * in[2] + v[4] * s.x1 + v[5] * s.x2 +
                      v[6] * s.y1 + v[7] * s.y2;
    SndStore4(x + i, y);
    s.x1 = in[3];
    s.x2 = in[2];
    s.y1 = y[3];
    s.y2 = y[2];
  }
  for (; i < frames; ++i) x[i] = ScalarStep(*this, x[i], s);
  *state = KeptState(s);
}

}  // namespace DSP
