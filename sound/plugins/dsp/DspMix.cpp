/*
 * Mixes two or three sample buffers with separate gains, each constant or ramped over the block.
 * When no gain moves, a loop with fixed gains does the work; one moving gain is enough to send all
 * of them through ramps. The vector loops leave a remainder that is finished frame by frame, and
 * the Scalar versions form the same sums one frame at a time.
 */
#include "sound/plugins/dsp/DspMix.h"

#include "sound/core/SndVec4.h"
#include "sound/plugins/dsp/DspRamp.h"

namespace DSP {

void MixTwoBuffers(const float* a, const float* b, float* out, float gA0, float gA1, float gB0, float gB1,
                   uint32_t frames) {
  uint32_t i = 0;
  if (gA0 == gA1 && gB0 == gB1) {
    const SndVec4 ga = SndSplat4(gA1), gb = SndSplat4(gB1);
    for (; i + 32 <= frames; i += 32)
      for (uint32_t u = 0; u < 32; u += 4)
        SndStore4(out + i + u, gb * SndLoad4(b + i + u) + ga * SndLoad4(a + i + u));
    // For 70 frames the loop above handles 64 and this one the other 6.
    for (; i < frames; ++i) out[i] = gB1 * b[i] + gA1 * a[i];
    return;
  }
  Ramp4 ra(gA0, gA1, frames), rb(gB0, gB1, frames);
  for (; i + 4 <= frames; i += 4) SndStore4(out + i, rb.Next() * SndLoad4(b + i) + ra.Next() * SndLoad4(a + i));
  // After the last full group the lanes of g hold the gains of the next frames, of which at most
  // three are left.
  for (uint32_t k = 0; i < frames; ++i, ++k) out[i] = rb.g[k] * b[i] + ra.g[k] * a[i];
}

// The same sum as MixTwoBuffers with the destination as its first input.
void MixIntoBuffer(float* dst, const float* src, float gD0, float gD1, float gS0, float gS1, uint32_t frames) {
  // dst can be input and output at once because each group is loaded before its result is stored
  // at the same place.
  MixTwoBuffers(dst, src, dst, gD0, gD1, gS0, gS1, frames);
}

void MixTwoIntoBuffer(float* dst, const float* a, const float* b, float gD0, float gD1, float gA0, float gA1,
                      float gB0, float gB1, uint32_t frames) {
  uint32_t i = 0;
  if (gD0 == gD1 && gA0 == gA1 && gB0 == gB1) {
    const SndVec4 gd = SndSplat4(gD1), ga = SndSplat4(gA1), gb = SndSplat4(gB1);
    for (; i + 4 <= frames; i += 4)
      SndStore4(dst + i, gb * SndLoad4(b + i) + (ga * SndLoad4(a + i) + gd * SndLoad4(dst + i)));
    // The brackets keep the order of the additions equal in all paths, as the rounding of float
    // sums depends on it.
    for (; i < frames; ++i) dst[i] = gB1 * b[i] + (gA1 * a[i] + gD1 * dst[i]);
    return;
  }
  Ramp4 rd(gD0, gD1, frames), ra(gA0, gA1, frames), rb(gB0, gB1, frames);
  for (; i + 4 <= frames; i += 4)
    SndStore4(dst + i, rb.Next() * SndLoad4(b + i) + (ra.Next() * SndLoad4(a + i) + rd.Next() * SndLoad4(dst + i)));
  for (uint32_t k = 0; i < frames; ++i, ++k) dst[i] = rb.g[k] * b[i] + (ra.g[k] * a[i] + rd.g[k] * dst[i]);
}

namespace Scalar {

void MixTwoBuffers(const float* a, const float* b, float* out, float gA0, float gA1, float gB0, float gB1,
                   uint32_t frames) {
  // Equal gains go through the ramps here as well, without a separate branch.
  ScalarRamp ra(gA0, gA1, frames), rb(gB0, gB1, frames);
  for (uint32_t i = 0; i < frames; ++i) out[i] = rb.Next() * b[i] + ra.Next() * a[i];
}

void MixIntoBuffer(float* dst, const float* src, float gD0, float gD1, float gS0, float gS1, uint32_t frames) {
  MixTwoBuffers(dst, src, dst, gD0, gD1, gS0, gS1, frames);
}

void MixTwoIntoBuffer(float* dst, const float* a, const float* b, float gD0, float gD1, float gA0, float gA1,
                      float gB0, float gB1, uint32_t frames) {
  ScalarRamp rd(gD0, gD1, frames), ra(gA0, gA1, frames), rb(gB0, gB1, frames);
  for (uint32_t i = 0; i < frames; ++i) dst[i] = rb.Next() * b[i] + (ra.Next() * a[i] + rd.Next() * dst[i]);
}

}  // namespace Scalar
}  // namespace DSP
