/*
 * Turns corner frequencies, dampings, widths and gains into biquad coefficients, and stored
 * coefficients back into a ringing time. The designers pass their frequencies through
 * MultiStageNormalise, take the tangent that the bilinear transform needs, and scale so that a0 is
 * 1. Once a design is stored in single precision, SectionDecayFactor finds its slowest pole and
 * SectionTailFrames turns that into frames. No state is kept between calls.
 */
#include "sound/partner/multistage/MultiStageDesigners.h"

#include <math.h>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kShelfBase = 1.2020815280171309;  // 0.85 x sqrt(2)

// The limits in MultiStageNormalise hold the argument below pi/2, so the result stays positive and
// finite: 12000 Hz at 48000 gives 1, the upper limit about 7.6.
double Warp(uint32_t rate, double frequency) { return tan(kPi * MultiStageNormalise(rate, frequency)); }
}  // namespace

double MultiStageNormalise(uint32_t sampleRate, double frequency) {
  double f = frequency / double(sampleRate);
  if (!(f >= 1.0 / 4800.0)) f = 1.0 / 4800.0;  // not a number too
  if (f > 11.0 / 24.0) f = 11.0 / 24.0;
  return f;
}

BiquadDesign DesignHighPass1(uint32_t rate, double frequency) {
  const double w = Warp(rate, frequency), d = 1.0 / (1.0 + w);
  return {d, -d, 0, 1, d * (w - 1.0), 0};
}

BiquadDesign DesignLowPass1(uint32_t rate, double frequency) {
  const double w = Warp(rate, frequency), d = 1.0 / (1.0 + w);
  return {d * w, d * w, 0, 1, d * (w - 1.0), 0};
}

BiquadDesign DesignHighPass2(uint32_t rate, double frequency, double u) {
  const double w = Warp(rate, frequency), w2 = w * w, k = 1.0 / (w2 + u * w + 1.0);
  return {k, -2.0 * k, k, 1, k * (2.0 * w2 - 2.0), k * (w2 + 1.0 - u * w)};
}

BiquadDesign DesignLowPass2(uint32_t rate, double frequency, double u) {
  const double w = Warp(rate, frequency), w2 = w * w, k = 1.0 / (w2 + u * w + 1.0);
  return {k * w2, 2.0 * k * w2, k * w2, 1, k * (2.0 * w2 - 2.0), k * (w2 + 1.0 - u * w)};
}

BiquadDesign DesignBandPass(uint32_t rate, double low, double high) {
  const double c = Warp(rate, low), e = Warp(rate, high);
  // Multiplying the two first-order sections leaves (1 - z^-2) on top, hence b1 = 0; a1 is the sum
  // of their a1 values and a2 the product.
  const double F = 1.0 / (1.0 + c), G = 1.0 / (1.0 + e), h = F * e * G;
  return {h, 0, -h, 1, F * (c - 1.0) + G * (e - 1.0), F * (c - 1.0) * G * (e - 1.0)};
}

BiquadDesign DesignPeaking(uint32_t rate, double frequency, double w0, double gainDb, double K) {
  const double f = MultiStageNormalise(rate, frequency), w = tan(kPi * f), w2 = w * w;
  // g reaches 1 at 1/K dB, so at 12 dB for K = 1/12. w0 is a divisor and must not be 0.
  const double E = pow(10.0, gainDb * 0.05), g = fabs(gainDb * K), h = (w + 1.0) / w0;
  double l, m, c, d;
  if (E >= 1.0) {
    l = 1.0;
    m = w * h;
    c = (E * h * f + 1.0 - f) * g + 1.0 - g;
    // The gain is 1 at zero frequency and c / l at half the rate. This limit, and the one on l for
    // a cut, keep that end between unity and E.
    if (c < 1.0) c = 1.0;
    if (c > E) c = E;
    d = w * E * h;
  } else {
    l = (1.0 - g) + g * (1.0 - f + f * h / E);
    if (l < 1.0) l = 1.0;
    if (l > 1.0 / E) l = 1.0 / E;
    m = w * h / E;
    c = 1.0;
    d = w * h;
  }
  const double o = 1.0 / (w2 + m + l);
  return {o * (w2 + d + c), 2.0 * o * (w2 - c), o * (w2 + c - d), 1, 2.0 * o * (w2 - l), o * (w2 + l - m)};
}

BiquadDesign DesignLowShelf(uint32_t rate, double frequency, double q, double gainDb) {
  const double w = Warp(rate, frequency), w2 = w * w;
  const double E = pow(10.0, gainDb * 0.05), p = pow(q, 0.25), s = sqrt(fabs(gainDb / 18.0)), r = -0.8 * p;
  double m, o, A, h, B, W, V, t;
  if (gainDb > 0.0) {
    m = 0.15 * E;
    o = 0.15;
    A = (r * s + kSqrt2) * 0.85;
    h = 0.85 * E;
    B = kShelfBase;
    W = 1.0;
    V = 0.85;
    t = sqrt(E);
  } else {
    m = 0.15;
    o = 0.15 / E;
    W = 1.0 / sqrt(E);
    A = kShelfBase;
    t = 1.0;
    h = 0.85;
    B = (r * s + kSqrt2) * 0.85;
    V = W * W * 0.85;
  }
  // F / Y is the gain at zero frequency and comes to E in both branches; at half the rate the gain
  // is 1.
  const double Y = V + o, D = w * (W * B + 0.15), P = w2 * Y, F = h + m, G = w2 * F, H = w * (t * A + 0.15);
  const double I = 1.0 / (P + D + 0.85);
  return {I * (G + H + 0.85), I * (2.0 * w2 * F - 1.7), I * (G + 0.85 - H), 1, I * (2.0 * w2 * Y - 1.7),
          I * (P + 0.85 - D)};
}

BiquadDesign DesignHighShelf(uint32_t rate, double frequency, double q, double gainDb) {
  // The tangent of the complement mirrors the low shelf: the gain is 1 at zero frequency and J /
  // G, which comes to E, at half the rate.
  const double f = MultiStageNormalise(rate, frequency), w = tan(kPi / 2.0 - kPi * f), w2 = w * w;
  const double E = pow(10.0, gainDb * 0.05), p = pow(q, 0.25), s = sqrt(fabs(gainDb / 18.0)), r = -0.8 * p;
  double U = sqrt(E), o, R, L, Wp, A, Z, B;
  if (gainDb > 0.0) {
    o = E;
    R = 1.0;
    L = E;
    Wp = r * s + kSqrt2;
    A = 1.0;
    Z = kSqrt2;
    B = 1.0;
  } else {
    o = 1.0;
    R = 1.0 / E;
    L = 1.0;
    A = 1.0 / U;
    Wp = kSqrt2;
    U = 1.0;
    Z = r * s + kSqrt2;
    B = A * A;
  }
  double D = (1.0 - f) * 0.85;
  if (D < 0.015) D = 0.015;
  const double Fd = 1.0 - D;
  const double G = B * D + R * (1.0 - D), H = w * (D * Z * A + Fd), P = w2 * G, J = L * D + o * (1.0 - D);
  const double K = w * (Fd + U * Wp * D), Q = 1.0 / (P + D + H), M = w2 * J;
  return {Q * (M + D + K), -Q * (2.0 * w2 * J - 2.0 * D), Q * (M + D - K), 1, -Q * (2.0 * w2 * G - 2.0 * D),
          Q * (P + D - H)};
}

float SectionDecayFactor(const MultiStageSection& s) {
  // A negative discriminant means a complex pole pair of radius sqrt(a2). For a1 = 0, a2 = 0.1716
  // the radius is 0.414 and the factor 1.71, which makes a tail of 11 frames.
  const float disc = s.a1 * s.a1 - 4.0f * s.a2;
  float r;
  if (disc < 0.0f) {
    r = float(sqrt(double(4.0f * s.a2)) * 0.5);
  } else {
    const float root = sqrtf(disc), x = fabsf(-s.a1 - root), y = fabsf(root - s.a1);
    r = 0.5f * (x > y ? x : y);
  }
  // A pole on or beyond the unit circle never decays.
  if (!(r < 1.0f)) return INFINITY;
  return 1.0f / (1.0f - r);
}

uint32_t SectionTailFrames(float decayFactor) {
  const float frames = decayFactor * 6.91f;
  if (!(frames >= 0.0f)) return 0;
  return frames >= 2147483647.0f ? 0x7FFFFFFFu : uint32_t(frames);
}

double ResonanceToDamping(double resonance) {
  // Up to 100 (not a number: 0): above it the damping would fall below 0,
  // a filter that rings without bound. Down to -100: far below it the
  // damping grows without bound and moves a pole onto the unit circle (an
  // infinite one gives no design at all).
  double x = (resonance <= 100.0 ? resonance : (resonance == resonance ? 100.0 : 0.0)) * 0.01;
  if (x < -1.0) x = -1.0;
  // The root would be not a number below 0, so negative resonance follows a straight line: 25
  // gives 0.848, -100 gives 2.545.
  return x > 0.0 ? 1.414 - 1.1312 * sqrt(x) : 1.414 - 1.1312 * x;
}
