// Piecewise curves, their nine segment shapes (shared with fades) and the
// fast decibel conversions.
#pragma once

#include <stdint.h>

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
// The approximation behind it: 2^(x x scale / 2^23), for other bases and units.
float SndFastPow(float x, float scale);
float SndFastLinearToDb(float lin);
