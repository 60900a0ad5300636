// Linear gain ramps of the block kernels: a gain starts at its start value
// and grows by (end - start) / frames after each sample. The four-lane form
// advances by four steps per group; after the last whole group its lanes
// hold the next frames' gains, so a scalar tail continues the same ramp.
#pragma once

#include <stdint.h>

#include "sound/core/SndVec4.h"

namespace DSP {

struct Ramp4 {
  SndVec4 g;
  SndVec4 step4;
  Ramp4(float start, float end, uint32_t frames) {
    const float step = (end - start) / float(frames);
    g = SndVec4{start, start + step, start + 2 * step, start + 3 * step};
    step4 = SndSplat4(4 * step);
  }
  SndVec4 Next() {
    SndVec4 cur = g;
    g += step4;
    return cur;
  }
};

struct ScalarRamp {
  float g;
  float step;
  ScalarRamp(float start, float end, uint32_t frames) : g(start), step((end - start) / float(frames)) {}
  float Next() {
    float cur = g;
    g += step;
    return cur;
  }
};

}  // namespace DSP
