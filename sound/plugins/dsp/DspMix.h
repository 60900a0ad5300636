// Gain-ramped mixing of whole blocks. A gain g(i) starts at its start value
// and grows by (end - start) / frames per sample; when every gain is
// constant the end gains are used throughout.
#pragma once

#include <stdint.h>

namespace DSP {

// out[i] = gB(i) b[i] + gA(i) a[i]
void MixTwoBuffers(const float* a, const float* b, float* out, float gainAStart, float gainAEnd, float gainBStart,
                   float gainBEnd, uint32_t frames);
// dst[i] = gS(i) src[i] + gD(i) dst[i]
void MixIntoBuffer(float* dst, const float* src, float gainDStart, float gainDEnd, float gainSStart, float gainSEnd,
                   uint32_t frames);
// dst[i] = gB(i) b[i] + (gA(i) a[i] + gD(i) dst[i])
void MixTwoIntoBuffer(float* dst, const float* a, const float* b, float gainDStart, float gainDEnd, float gainAStart,
                      float gainAEnd, float gainBStart, float gainBEnd, uint32_t frames);

// One sample at a time: the oracles of the vector forms above.
namespace Scalar {
void MixTwoBuffers(const float* a, const float* b, float* out, float gainAStart, float gainAEnd, float gainBStart,
                   float gainBEnd, uint32_t frames);
void MixIntoBuffer(float* dst, const float* src, float gainDStart, float gainDEnd, float gainSStart, float gainSEnd,
                   uint32_t frames);
void MixTwoIntoBuffer(float* dst, const float* a, const float* b, float gainDStart, float gainDEnd, float gainAStart,
                      float gainAEnd, float gainBStart, float gainBEnd, uint32_t frames);
}  // namespace Scalar

}  // namespace DSP
