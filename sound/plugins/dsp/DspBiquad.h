// Biquad filter: coefficient design by filter type, a four-samples-at-a-time
// block form, and per-channel (multi-channel policy) or single state.
#pragma once

#include <stdint.h>

#include "sound/core/SndVec4.h"

namespace DSP {

// x[n-1], x[n-2], y[n-1], y[n-2]. Zeroing it is the filter's reset.
struct BiquadState {
  float x1, x2, y1, y2;
};

enum BiquadType : uint32_t {
  BIQUAD_LOW_SHELF = 0,
  BIQUAD_PEAKING = 1,
  BIQUAD_HIGH_SHELF = 2,
  BIQUAD_LOW_PASS = 3,
  BIQUAD_HIGH_PASS = 4,
  BIQUAD_BAND_PASS = 5,
  BIQUAD_NOTCH = 6,
};

// Coefficients and their block form, shared by both policies.
struct BiquadCoefficients {
  // y[n+j] = V0 x[n+j] + V3 x[n] + V2 x[n+1] + V1 x[n+2] + V4 x1 + V5 x2 + V6 y1 + V7 y2
  SndVec4 v[8];
  float b0, b1, b2, negA1, negA2;

  // b's and a's already divided by a0.
  void Set(float b0, float b1, float b2, float a1, float a2);
  // Designs type `type` at `frequency` Hz. Frequencies above 0.45 x rate are
  // designed at 0.45 x rate, below 1 Hz (or not a number) at 1 Hz, and a Q
  // below 0.01 (or not a number) at 0.01; a type outside 0-6 gives the
  // filter that passes the signal unchanged. The shelves' and the peaking
  // filter's gain factor A = 10^(gainDb / 40) comes from the fast power.
  void Design(uint32_t type, float sampleRate, float frequency, float gainDb, float q);
  // The same designs with the gain factor A given.
  void DesignWithGainFactor(uint32_t type, float sampleRate, float frequency, float a, float q);
  // Filters `frames` samples in place with `state`: scalar head up to the
  // first 16-byte boundary, blocks of four, scalar tail.
  void Process(float* samples, uint32_t frames, BiquadState* state) const;
  // The plain recursion over every sample: the oracle of Process.
  void ProcessScalar(float* samples, uint32_t frames, BiquadState* state) const;
  // Whether the numerator equals the denominator (a shelf or peaking filter
  // at 0 dB): such a filter passes the signal, and SkipIdentity gives its
  // state what filtering would have left, without the recursion's rounding.
  bool IsIdentity() const { return b0 == 1.0f && b1 == -negA1 && b2 == -negA2; }
  static void SkipIdentity(const float* samples, uint32_t frames, BiquadState* state);
  // The largest magnitude of the frequency response over 0 ... half the
  // rate (infinity when a pole lies on the unit circle): what a loop that
  // runs through the filter must allow for.
  double PeakGain() const;
};

// 10^(gainDb / 40) by the fast exponent approximation of the shelf designs.
float BiquadShelfGain(float gainDb);

struct MultiChannelPolicy {};
struct SingleChannelPolicy {};

// What both policies share: the coefficients.
class BiquadFilterBase {
 public:
  void ComputeCoefficients(uint32_t type, float sampleRate, float frequency, float gainDb, float q) {
    m_coefs.Design(type, sampleRate, frequency, gainDb, q);
  }
  void SetCoefficients(float b0, float b1, float b2, float a1, float a2) { m_coefs.Set(b0, b1, b2, a1, a2); }
  const BiquadCoefficients& Coefficients() const { return m_coefs; }

 protected:
  BiquadCoefficients m_coefs{};
};

template <class Policy>
class BiquadFilter;

// One coefficient set for every channel; the owner allocates the state
// array (one record a channel) and zeroes it.
template <>
class BiquadFilter<MultiChannelPolicy> : public BiquadFilterBase {
 public:
  void SetState(BiquadState* perChannel) { m_states = perChannel; }
  BiquadState* State() const { return m_states; }
  void ProcessChannel(float* samples, uint32_t frames, uint32_t channel) const {
    m_coefs.Process(samples, frames, &m_states[channel]);
  }

 private:
  BiquadState* m_states = nullptr;
};

template <>
class BiquadFilter<SingleChannelPolicy> : public BiquadFilterBase {
 public:
  void Reset() { m_state = BiquadState{}; }
  const BiquadState& State() const { return m_state; }
  void ProcessBuffer(float* samples, uint32_t frames) { m_coefs.Process(samples, frames, &m_state); }

 private:
  BiquadState m_state{};
};

}  // namespace DSP
