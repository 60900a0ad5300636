/*
 * Computes what filtered-noise voices share: stored curves, resonator coefficients and gains,
 * pans, and the rendered sum of the bands. The values of each band sit in groups of four lanes,
 * which the sample loop reads. Each group also keeps its recursion state and gain from call to
 * call, so consecutive blocks join up. A gain ramp needs its increment and target in place before
 * rendering, which ends the ramp.
 */
#include "sound/plugins/sources/SndResonatorBank.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndMemoryMgr.h"

namespace {

constexpr float kPi = 3.14159265f;

SndCurvePoint* AllocatePoints(uint32_t count) {
  return static_cast<SndCurvePoint*>(
      SND::MemoryMgr::Allocate(SND::DefaultPoolId(), size_t(count) * sizeof(SndCurvePoint)));
}

}  // namespace

float SndNoiseCurve::Evaluate(float x, uint32_t* hint) const {
  const SndCurve c{points, count, SND_SCALING_NONE};
  return SndEvaluateCurve(&c, x, *hint, hint);
}

// The old points go first, so `from` has to be another curve. count is set only after the copy, so
// a failed allocation leaves this curve empty.
bool SndNoiseCurve::CopyFrom(const SndNoiseCurve& from) {
  Release();
  if (!from.Has()) return true;
  points = AllocatePoints(from.count);
  if (!points) return false;
  memcpy(points, from.points, from.count * sizeof(SndCurvePoint));
  count = from.count;
  return true;
}

void SndNoiseCurve::Release() {
  if (points) SND::MemoryMgr::Release(SND::DefaultPoolId(), points);
  points = nullptr;
  count = 0;
}

// slotIndex has to give a valid index for any ID in the block, as its result is used as it is. A
// later record for the same slot replaces the earlier one.
bool SndReadNoiseCurves(SndParamBlockReader& r, SndNoiseCurve* slots, uint32_t (*slotIndex)(uint32_t id)) {
  uint16_t records = 0;
  if (!r.U16(kSndNoiseCurveCount, &records)) return true;
  for (uint16_t i = 0; i < records; ++i) {
    uint32_t id = 0;
    uint16_t n = 0;
    // Knowing that all n points fit lets the point loop ignore the results of its reads. Curves
    // already read stay in their slots.
    if (!r.U32(kSndNoiseCurveID, &id) || !r.U16(kSndNoiseCurvePoints, &n) ||
        r.WholeRecords(sizeof(SndCurvePoint), n) < n)
      return true;
    SndNoiseCurve& slot = slots[slotIndex(id)];
    slot.Release();
    if (n == 0) continue;
    slot.points = AllocatePoints(n);
    if (!slot.points) return false;
    slot.count = n;
    for (uint16_t p = 0; p < n; ++p) {
      r.F32(kSndNoiseCurveX, &slot.points[p].x);
      r.F32(kSndNoiseCurveY, &slot.points[p].y);
      r.U32(kSndNoiseCurveShape, &slot.points[p].shape);
    }
  }
  return true;
}

void SndResonatorCoefficients(float frequency, float q, float rate, float* a1, float* a2) {
  // The cap keeps the poles inside the unit circle, so even a very narrow band dies away. At 48000
  // Hz a bandwidth f / Q of 100 gives about 0.9935; below about 12 the cap takes over.
  const float rho = std::min(expf(-kPi * (frequency / q) / rate), 0.9992f);
  *a1 = 2.0f * rho * cosf(2.0f * kPi * frequency / rate);
  *a2 = -rho * rho;
  // A frequency or Q that is not a number (or 0 over 0) resonates nowhere.
  if (!(*a1 - *a1 == 0.0f && *a2 - *a2 == 0.0f)) *a1 = *a2 = 0.0f;
}

float SndResonatorNormalisation(float f, float q, float rate, float colourTerm) {
  const float b = f / q, l = log2f(b);
  // This has to be the same capped rho as in the coefficients, or the gain would not match the
  // poles.
  const float rho = std::min(expf(-kPi * b / rate), 0.9992f);
  const float n = colourTerm * (expf(-0.1648f * l + 3.9543f - 0.023f * l * l) + 0.7f) * (1.0f - rho * rho) * 0.5f;
  return n - n == 0.0f ? n : 0.0f;  // a band that is no number is silent
}

void SndNoisePan(float cosine, float rho, float* left, float* right) {
  // A distance below zero (or none that is a number) stands at the centre.
  float p = cosine * powf(rho > 0.0f ? rho : 0.0f, 1.0f / 6.0f);
  p = p == p ? std::clamp(p, -1.0f, 1.0f) : 0.0f;
  const float theta = kPi / 4.0f + kPi / 4.0f * p;
  *left = cosf(theta);
  *right = sinf(theta);
}

namespace {

// Sample by sample over every band, so that the bands' recursions run side
// by side instead of one long dependency chain each.
template <bool kStereo>
void Render(SndResonatorGroup* groups, uint32_t groupCount, const float* noise, uint32_t frames, float* out,
            float* left, float* right) {
  for (uint32_t i = 0; i < frames; ++i) {
    const float x = noise[i];
    float sum = 0.0f, sumLeft = 0.0f, sumRight = 0.0f;
    for (uint32_t g = 0; g < groupCount; ++g) {
      SndResonatorGroup& b = groups[g];
      for (int lane = 0; lane < 4; ++lane) {
        b.gain[lane] += b.increment[lane];
        const float y = x + b.a1[lane] * b.y1[lane] + b.a2[lane] * b.y2[lane];
        // Subtracting the output of two samples ago cancels constant input, so it has to come
        // before the state shifts below.
        const float v = b.gain[lane] * (y - b.y2[lane]);
        b.y2[lane] = b.y1[lane];
        b.y1[lane] = y;
        if (kStereo) {
          sumLeft += v * b.left[lane];
          sumRight += v * b.right[lane];
        } else {
          sum += v;
        }
      }
    }
    if (kStereo) {
      left[i] += sumLeft;
      right[i] += sumRight;
    } else {
      out[i] += sum;
    }
  }
  for (uint32_t g = 0; g < groupCount; ++g)
    for (int lane = 0; lane < 4; ++lane) {
      SndResonatorGroup& b = groups[g];
      // Setting the target outright drops the rounding error of the summed increments; the cleared
      // increment then holds the gain until a new ramp is set.
      b.gain[lane] = b.target[lane] - b.target[lane] == 0.0f ? b.target[lane] : 0.0f;
      b.increment[lane] = 0.0f;
      // A recursion that a non-finite value reached starts afresh.
      const float sum = b.y1[lane] + b.y2[lane];
      if (!(sum - sum == 0.0f)) b.y1[lane] = b.y2[lane] = 0.0f;
    }
}

}  // namespace

void SndRenderResonators(SndResonatorGroup* groups, uint32_t groupCount, const float* noise, uint32_t frames,
                         float* out, float* left, float* right) {
  if (left) Render<true>(groups, groupCount, noise, frames, out, left, right);
  else Render<false>(groups, groupCount, noise, frames, out, left, right);
}
