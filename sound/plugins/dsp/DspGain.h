// The gain routines of the built-in effects: the block-to-block gain ramp
// and the fast logarithm and power that dynamics processors and waveshapers
// evaluate per sample (the engine's own dB arithmetic, sound/core/SndCurve.h).
#pragma once

#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndCurve.h"

namespace DSP {

// Scales the valid frames of every channel: by g0 throughout when g1 equals
// g0 (nothing at all for 1.0), otherwise frame k by g0 + k (g1 - g0) / n, so
// the ramp stops one step short of g1, where the next block starts. The
// caller keeps g1 as the next block's previous gain.
void ApplyGainRamp(SndAudioBuffer* buffer, float previousGain, float gain);

// ln x for x > 0 (x = 0 gives about -88).
inline float FastLn(float x) { return SndFastLn(x); }

// 10^(y x scale / 27866352) by the fast power: see the scales below. The
// caller compares the decimal exponent with -37 and takes 0 below it.
inline float FastPow10(float y, float scale) { return SndFastPowBits(y, scale); }

constexpr float kPow10Decimal = 27866352.0f;  // 10^y
constexpr float kPow10Db = 1393317.625f;      // 10^(y / 20): y in dB
constexpr float kPow10Exp = -12102203.0f;     // e^-y
constexpr float kLowestDecimalExponent = -37.0f;

// The largest overshoot (or shortfall) in dB that a dynamics detector
// follows, whatever its threshold: beyond every level it can measure (the
// gain is silence long before), and small enough that a valid threshold is
// reached again within a release.
constexpr float kMaxOvershootDb = 500.0f;

// dB of an amplitude (20 log10) and of a mean square (10 log10) from FastLn.
constexpr float kLnToDb = 8.68589f;
constexpr float kLnToPowerDb = 4.342945f;

namespace Scalar {
// One frame at a time: the oracle of ApplyGainRamp.
void ApplyGainRamp(SndAudioBuffer* buffer, float previousGain, float gain);
}  // namespace Scalar

}  // namespace DSP
