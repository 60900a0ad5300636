// What the two filtered-noise sources share: their random draws, curve
// slots in the engine's default pool, two-pole resonators in groups of four
// bands, the gain normalisation of a resonator and the pan of a position.
#pragma once

#include <stdint.h>

#include "sound/core/SndCurve.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

// The voice's own generator: r in [-1, 1) from the engine's recurrence.
struct SndNoiseRandom {
  uint32_t seed = 0;
  uint32_t NextSeed() {
    seed = seed * 214013u + 2531011u;
    return seed;
  }
  float Next() { return float(double(NextSeed()) * 4.656612873077393e-10 - 1.0); }  // 2^-31
};

// A curve's points in the engine's default memory pool (null, 0: none).
struct SndNoiseCurve {
  SndCurvePoint* points = nullptr;
  uint32_t count = 0;

  bool Has() const { return points && count > 0; }
  float Evaluate(float x, uint32_t* hint) const;
  // A copy of `from` (none when it has none); false when the pool is out of memory.
  bool CopyFrom(const SndNoiseCurve& from);
  void Release();
};

// The table's numbers of the curve records' fields, which SetParam does not
// reach, and their ranges (a curve's ID and shape any word, its points
// within +-1e4, not a number at 0), which each source's table lists.
enum : uint16_t {
  kSndNoiseCurveCount = 0x8100,
  kSndNoiseCurveID,
  kSndNoiseCurvePoints,
  kSndNoiseCurveX,
  kSndNoiseCurveY,
  kSndNoiseCurveShape,
};
constexpr void SndNoiseCurveRanges(SndParamRanges& add) {
  add.Add({kSndNoiseCurveCount, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0});
  add.Add({kSndNoiseCurveID, SND_PARAM_BLOCK, 0.0, kSndParamAnyWord, 0.0});
  add.Add({kSndNoiseCurvePoints, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0});
  add.Add({kSndNoiseCurveX, SND_PARAM_BLOCK, -1e4, 1e4, 0.0});
  add.Add({kSndNoiseCurveY, SND_PARAM_BLOCK, -1e4, 1e4, 0.0});
  add.Add({kSndNoiseCurveShape, SND_PARAM_BLOCK, 0.0, kSndParamAnyWord, 0.0});
}

// Reads a curve count and its records {ID (4), point count (2), points of
// 12 bytes} into slots[slotIndex(ID)]; a record reaching past the block ends
// the reading, one without points empties its slot. False when the pool is
// out of memory.
bool SndReadNoiseCurves(SndParamBlockReader& r, SndNoiseCurve* slots, uint32_t (*slotIndex)(uint32_t id));

// Four lanes of bands: output gain with its ramp, coefficients and state.
struct SndResonatorGroup {
  float gain[4], increment[4], target[4], a1[4], a2[4], y1[4], y2[4];
  float left[4], right[4];  // the bands' fixed pans (two channels)
};

// The gain a band is rendered at: 0 for one that is not finite (0 to a
// negative power, a frequency that is no number), at most 1000 either way.
inline float SndNoiseBandGain(float target) {
  return target >= -1000.0f ? (target <= 1000.0f ? target : 1000.0f) : (target == target ? -1000.0f : 0.0f);
}

// ρ = min(e^(-π (f / Q) / rate), 0.9992); a1 = 2ρ cos(2π f / rate); a2 = -ρ².
void SndResonatorCoefficients(float frequency, float q, float sampleRate, float* a1, float* a2);
// The gain that levels a resonator's output for a noise colour term.
float SndResonatorNormalisation(float frequency, float q, float sampleRate, float colourTerm);
// Left and right gains of a position at distance rho and angle cosine:
// p = cos x rho^(1/6), limited to [-1, 1]; theta = pi/4 (1 + p). A rho
// below zero, or a p that is no number, pans to the centre (p = 0).
void SndNoisePan(float cosine, float rho, float* left, float* right);
// The bands of `groups` over `frames` noise samples: each band's
// gain-weighted output y - y2 per sample, summed over the four lanes into
// `out` (when `left` is null) or weighted by each band's pan into `left`
// and `right`. The gains end their ramps.
void SndRenderResonators(SndResonatorGroup* groups, uint32_t groupCount, const float* noise, uint32_t frames,
                         float* out, float* left, float* right);
