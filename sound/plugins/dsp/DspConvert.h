// Conversions the plug-ins share: decibels to linear factors, float values
// that select a type or a count (converted as the device converts them:
// truncated toward zero, saturating at the integer's range, not a number
// as 0), seconds to frames, and the exponential coefficients of envelope
// followers.
#pragma once

#include <float.h>
#include <math.h>
#include <stdint.h>

namespace DSP {

// The loudest gain a setting may ask for, and the widest boost or cut of a
// shelf or peaking filter band: beyond them a bank's value is taken as the
// limit, so that no gain or filter design overflows.
constexpr float kMaxGainDb = 96.0f;
constexpr float kMaxBandGainDb = 48.0f;

// powf(10, dB x 0.05): the exact conversion of parameter values. Not a
// number counts as 0 dB, a gain above kMaxGainDb as kMaxGainDb (minus
// infinity is silence).
inline float LimitGainDb(float db) { return db <= kMaxGainDb ? db : (db == db ? kMaxGainDb : 0.0f); }
inline float DbToLinear(float db) { return powf(10.0f, LimitGainDb(db) * 0.05f); }

// A setting taken within [lo, hi]: beyond them the nearer limit, not a
// number `otherwise`.
inline float Limit(float v, float lo, float hi, float otherwise) {
  return v >= lo ? (v <= hi ? v : hi) : (v == v ? lo : otherwise);
}

// The largest feedback factor of a delay line or a recursion: its poles stay
// inside the unit circle, so its echoes fall whatever the setting.
constexpr float kMaxFeedback = 0.999f;
inline float LimitFeedback(float v) { return Limit(v, -kMaxFeedback, kMaxFeedback, 0.0f); }

inline int32_t SaturateToInt32(float v) {
  if (!(v == v)) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return int32_t(v);
}

inline uint32_t SaturateToUInt32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return UINT32_MAX;
  return uint32_t(v);
}

// seconds x rate (a float product) truncated to whole frames: 0 for
// negative times and not a number, at most UINT32_MAX.
inline uint32_t SecondsToFrames(float seconds, float sampleRate) { return SaturateToUInt32(seconds * sampleRate); }

// exp(numerator / denominator): the quotient in single precision, the
// exponential in double, the result as a float (a zero denominator with a
// negative numerator gives 0, an immediate response). A decay never grows:
// a quotient above 0 or not a number (a negative or not-a-number time)
// also gives 0, so a follower's pole stays within [0, 1].
inline float ExpCoefficient(float numerator, float denominator) {
  const float q = numerator / denominator;
  return q <= 0.0f ? float(exp(double(q))) : 0.0f;
}

// The follower coefficient of a time constant: e^(-2.2 / (t x rate)), so
// that a step is followed to within 10 % (e^-2.2) after t seconds.
inline float TimeCoefficient(float seconds, float sampleRate) {
  return ExpCoefficient(-2.2f, seconds * sampleRate);
}

// A state that decays toward 0 would end in the subnormal range, where each
// operation costs tens of times more, and stay there (the smallest one
// times a coefficient below 1 rounds back to itself). Followers flush it to
// 0 as the original hardware does; nothing audible depends on the value.
inline float FlushSubnormal(float v) { return fabsf(v) < FLT_MIN ? 0.0f : v; }

}  // namespace DSP
