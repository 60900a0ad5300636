/*
 * Evaluates piecewise curves: finds the segment holding x, shapes y between its two points, then
 * applies the curve's scaling. The search only moves forward, so points must be in ascending x.
 * Sine and cosine shapes are polynomial approximations, so their ends only come close to y0 and
 * y1.
 */
#include "sound/core/SndCurve.h"

#include <math.h>
#include <string.h>

namespace {

constexpr float kPi = 3.14159265358979f;

inline float Sine(float u) {
  float u2 = u * u;
  return u * (0.9999966f + u2 * (-0.16664828f + u2 * (0.008306325f + u2 * -0.00018363654f)));
}
inline float HalfSine(float h) {
  float h2 = h * h;
  return h * (0.4999983f + h2 * (-0.0833241f + h2 * (0.0041531627f + h2 * -9.181827e-5f)));
}
inline float Cosine(float u) {
  float u2 = u * u;
  return 0.9999933f + u2 * (-0.49991244f + u2 * (0.04148775f + u2 * -0.0012712094f));
}

// dB to linear by bit manipulation, with the multiplier of the caller.
// Defined for every input: not a number reads as silence.
float FastPow(float x, float mul) {
  if (!(x * 0.05f >= -37.0f)) return 0.0f;
  return SndFastPowBits(x, mul);
}

}  // namespace

float SndFastDbToLinear(float db) { return FastPow(db, 1393317.6f); }
float SndFastPow(float x, float scale) { return FastPow(x, scale); }

// 8.68589 is 20 / ln 10.
float SndFastLinearToDb(float v) { return SndFastLn(v) * 8.68589f; }

float SndInterpolateShape(uint32_t shape, float t, float y0, float y1) {
  float a = t * kPi * 0.5f, b = t * kPi;
  switch (shape) {
    case 0: {
      float u = 1.0f - t;
      return y1 + (y0 - y1) * u * u * u;
    }
    case 1: return y0 + (y1 - y0) * Sine(a);
    case 2: return y0 + (y0 - y1) * t * (t - 3.0f) / 2.0f;
    case 3:
      // The mirroring keeps the polynomial's argument within 0 to pi/2: t = 0.75 uses pi/4 and
      // gives 1 - 0.354 = 0.646.
      if (t <= 0.5f) return y0 + (y1 - y0) * HalfSine(b);
      return y0 + (y1 - y0) * (1.0f - HalfSine(kPi - b));
    case 4: return y0 + t * (y1 - y0);
    case 5: {
      float l = b * b;
      return y0 + (y1 - y0) * (l * (0.2476748f + l * (-0.01961384f + l * 0.00048483399f)) + 0.00069670216f);
    }
    case 6: return y0 + (y1 - y0) * t * (t + 1.0f) / 2.0f;
    case 7: return y1 + (y0 - y1) * Cosine(a);
    case 8: return y0 + (y1 - y0) * t * t * t;
    case 9: return y0;
    default: return 0.0f;
  }
}

float SndEvaluateCurve(const SndCurve* curve, float x, uint32_t startIndex, uint32_t* outIndex) {
  const SndCurvePoint* p = curve->points;
  uint32_t n = curve->count;
  // A start point at or right of x yields its own y, so an index from an earlier call can be
  // reused only while x does not fall.
  uint32_t i = startIndex;
  float v;
  for (;;) {
    if (n == 0 || i >= n - 1) {
      v = n ? p[n - 1].y : 0.0f;
      break;
    }
    if (x <= p[i].x) {
      v = p[i].y;
      break;
    }
    if (p[i + 1].x <= x) {
      ++i;
      continue;
    }
    // x is now strictly between the points, so the divisor is not 0 even when other points share
    // an x.
    float t = (x - p[i].x) / (p[i + 1].x - p[i].x);
    v = SndInterpolateShape(p[i].shape, t, p[i].y, p[i + 1].y);
    break;
  }
  if (outIndex) *outIndex = i;
  switch (curve->scaling) {
    case SND_SCALING_DB: {
      // y is an offset from unity gain: -0.5 gives about -6 dB, +0.5 about +6 dB. The cap at 1
      // stops the logarithm's argument going below 0.
      float k = v >= 0.0f ? -1.0f : 1.0f;
      float y = v < 1.0f ? v : 1.0f;
      return k * SndFastLinearToDb(1.0f + k * y);
    }
    // This is 10^v; the factor 20 cancels out and only fits v to FastPow's cut-off.
    case SND_SCALING_LOG: return FastPow(20.0f * v, 27866352.0f / 20.0f);
    case SND_SCALING_DB_TO_LIN: return SndFastDbToLinear(v);
    default: return v;
  }
}

// Call once per curve: a second call would turn a converted dB curve's none into dB to linear.
void SndNormaliseVolumeCurve(SndCurve* c) {
  if (c->scaling == SND_SCALING_DB) {
    for (uint32_t i = 0; i < c->count; ++i) c->points[i].y += 1.0f;
    c->scaling = SND_SCALING_NONE;
  } else if (c->scaling == SND_SCALING_NONE) {
    c->scaling = SND_SCALING_DB_TO_LIN;
  }
}
