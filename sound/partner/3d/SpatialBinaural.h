// The direction filter table and the binaural processor: one mono signal
// rendered to the two ears as if it came from a direction. Azimuth in
// degrees counter-clockwise (0 ahead, 90 left, 270 right), elevation from
// -90 to 90; ear 0 is the left channel.
#pragma once

#include "sound/partner/3d/SpatialCore.h"

namespace spatial_core {

// What a lookup yields: per ear (0 left) a gain, a delay in samples and the
// all-pole coefficients of the given order (8, or 0 for none).
struct SpDirectionFilter {
  float gain[2];
  uint8_t delay[2];
  int32_t order;
  float coefficients[2][64];
};

enum : int32_t {
  SP_MODE_NONE = 0,
  SP_MODE_GAINS = 1,
  SP_MODE_FIXED_PAN = 2,
  SP_MODE_FULL = 3,
};
enum : int32_t {
  SP_LOOKUP_NEAREST = 0,
  SP_LOOKUP_INTERPOLATED = 1,
  SP_LOOKUP_SIDE = 2,
  SP_LOOKUP_SPEAKER = 3,
};

struct SpBinauralSettings {
  int32_t mode = SP_MODE_NONE;
  uint8_t unity = 0;  // full-level input instead of half level
  float panLeft = 0.5f, panRight = 0.5f;
  int32_t kind = SP_LOOKUP_NEAREST;
  float azimuth = 0.0f, elevation = 0.0f;
  int32_t order = 0;
  int32_t selector = 0;
  int32_t sideOrIndex = 0;  // kind 2: 0 left, 1 right; kind 3: loudspeaker 0-4
  uint8_t correctionEq = 0;
};

// 0 on success, 1 on failure (`out` is then unspecified).
int SpLookupDirection(SpDirectionFilter* out, int32_t kind, float azimuth, float elevation, int32_t order,
                      int32_t selector, int32_t sideOrIndex);

// A table entry's row data, for tests and tools.
struct SpDirectionEntry {
  float gainNear, gainFar;
  uint8_t delayFar;
  const float* coefficientsNear;
  const float* coefficientsFar;
};
SpDirectionEntry SpDirectionTableEntry(int entry);

// The level at which the straight-ahead entry comes out at unity.
constexpr float kSpGainNormal = 1.4109068f;

class SpBinauralSource {
 public:
  SpBinauralSource();
  void Reset();
  // 0, or 1 when the lookup failed (the processor falls to mode 0).
  int Configure(uint8_t immediate, const SpBinauralSettings& s);
  void Process(float* outLeft, float* outRight, const float* in, uint32_t count);

  bool Configured() const { return m_configured != 0; }
  int32_t Mode() const { return m_mode; }
  bool CrossFading() const { return m_fading != 0; }
  float FadePosition() const { return m_position; }

 private:
  void FullChain(float* left, float* right, uint32_t count);

  uint8_t m_configured = 0;
  uint8_t m_fading = 0;
  float m_position = 1.0f;  // weight of the gains-only signal
  float m_step = 0.0f;
  int32_t m_previousMode = 0;
  int32_t m_mode = 0;
  uint8_t m_unity = 0;
  float m_pan[2] = {0.5f, 0.5f};
  SpGainSmoother m_gain[2];
  SpInterpDelay m_delay[2] = {SpInterpDelay(kCoreRate, 0.0f), SpInterpDelay(kCoreRate, 0.0f)};
  SpAllPoleFilter m_filter[2];
  SpEQSelect m_eqSelect;
  SpEQUnit m_eq;
  SpStereoScratch m_scratch;
};

}  // namespace spatial_core
