// Piecewise curves, their nine segment shapes (shared with fades) and the
// fast decibel conversions.
#pragma once

#include <stdint.h>
#include <string.h>

struct SndCurvePoint {
  float x;
  float y;
  uint32_t shape;  // of the segment from this point to the next
};

enum SndCurveShape : uint32_t {
  SND_CURVE_LOG3 = 0,
  SND_CURVE_SINE = 1,
  SND_CURVE_LOG1 = 2,
  SND_CURVE_INV_SCURVE = 3,
  SND_CURVE_LINEAR = 4,
  SND_CURVE_SCURVE = 5,
  SND_CURVE_EXP1 = 6,
  SND_CURVE_SINE_RECIP = 7,
  SND_CURVE_EXP3 = 8,
  SND_CURVE_CONSTANT = 9,
};

enum SndCurveScaling : uint32_t {
  SND_SCALING_NONE = 0,
  SND_SCALING_UNSUPPORTED = 1,
  SND_SCALING_DB = 2,
  SND_SCALING_LOG = 3,
  SND_SCALING_DB_TO_LIN = 4,
};

struct SndCurve {
  SndCurvePoint* points;
  uint32_t count;
  uint32_t scaling;
};

// Value of the segment shape at t in [0, 1] from y0 to y1 (0 for unknown shapes).
float SndInterpolateShape(uint32_t shape, float t, float y0, float y1);
float SndEvaluateCurve(const SndCurve* curve, float x, uint32_t startIndex, uint32_t* outIndex);

float SndFastDbToLinear(float db);
// Volume curves are kept so that they evaluate to linear gains: dB (2) has
// 1.0 added to every y and is stored as none (0); none (0) is stored as dB
// to linear (4); other scalings stay.
void SndNormaliseVolumeCurve(SndCurve* c);
// The approximation behind it, 2^(x x scale / 2^23), for other bases and
// units; x is in dB units and its exponent below -37 (x x 0.05) gives 0.
float SndFastPow(float x, float scale);
float SndFastLinearToDb(float lin);

// The fast arithmetic every dB conversion of the engine shares, for callers
// that evaluate it per sample. SndFastPowBits: the float whose bit pattern
// is t = x x scale + offset, its mantissa shaped by a quadratic, i.e.
// 2^((t - 127 x 2^23) / 2^23) within 0.1 %. With the default offset and
// scale 27866352 it is 10^x; 1393317.625 gives 10^(x/20). Callers test the
// exponent's range themselves; t at or below 0 (a result under the float
// range, or not a number) gives 0 and t past the range infinity.
inline float SndFastPowBits(float x, float scale, float offset = 1065353216.0f) {
  const float t = x * scale + offset;
  if (!(t > 0.0f)) return 0.0f;
  if (t >= 2139095040.0f) return __builtin_inff();
  const uint32_t b = uint32_t(t);
  const uint32_t mBits = (b & 0x7FFFFFu) | 0x3F800000u, pBits = b & 0xFF800000u;
  float m, p;
  memcpy(&m, &mBits, sizeof m);
  memcpy(&p, &pBits, sizeof p);
  return p * (m * (m * 0.32518977f + 0.020805772f) + 0.65304345f);
}

// ln x from x's biased exponent and a series in its mantissa; x = 0 gives
// about -88 (a very low level, never an error).
inline float SndFastLn(float x) {
  uint32_t bits;
  memcpy(&bits, &x, sizeof bits);
  const uint32_t mBits = (bits & 0x7FFFFFu) | 0x3F800000u;
  float m;
  memcpy(&m, &mBits, sizeof m);
  const float z = (m - 1.0f) / (m + 1.0f);
  return float(int32_t((bits >> 23) & 0xFFu) - 127) * 0.6931472f + 2.0f * z * (1.0f + z * z * 0.33333334f);
}
