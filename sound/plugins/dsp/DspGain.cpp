/*
 * Multiplies every channel of a buffer by a gain that is constant or moves in a straight line
 * across the block, four frames at a time with up to three left over done singly. A fresh ramp per
 * channel gives all channels the same gains.
 */
#include "sound/plugins/dsp/DspGain.h"

#include "sound/core/SndVec4.h"
#include "sound/plugins/dsp/DspRamp.h"

namespace DSP {

void ApplyGainRamp(SndAudioBuffer* buffer, float g0, float g1) {
  const uint32_t n = buffer->uValidFrames;
  if (g1 == g0 && g0 == 1.0f) return;
  for (uint32_t c = 0; c < buffer->NumChannels(); ++c) {
    float* x = buffer->Channel(c);
    uint32_t i = 0;
    if (g1 == g0) {
      const SndVec4 g = SndSplat4(g0);
      for (; i + 4 <= n; i += 4) SndStore4(x + i, SndLoad4(x + i) * g);
      for (; i < n; ++i) x[i] *= g0;
      continue;
    }
    Ramp4 ramp(g0, g1, n);
    for (; i + 4 <= n; i += 4) SndStore4(x + i, SndLoad4(x + i) * ramp.Next());
    for (uint32_t k = 0; i < n; ++i, ++k) x[i] *= ramp.g[k];
  }
}

namespace Scalar {

// Lane k of the four-lane ramp, one frame at a time: the same sums in the
// same order.
void ApplyGainRamp(SndAudioBuffer* buffer, float g0, float g1) {
  const uint32_t n = buffer->uValidFrames;
  if (g1 == g0 && g0 == 1.0f) return;
  for (uint32_t c = 0; c < buffer->NumChannels(); ++c) {
    float* x = buffer->Channel(c);
    if (g1 == g0) {
      for (uint32_t i = 0; i < n; ++i) x[i] *= g0;
      continue;
    }
    const float step = (g1 - g0) / float(n);
    // From 0 to 1 over 8 frames the step is 0.125: the lanes start at 0, 0.125, 0.25 and 0.375,
    // each gains 0.5 after the fourth frame, and the last frame gets 0.875.
    float lane[4] = {g0, g0 + step, g0 + 2 * step, g0 + 3 * step};
    for (uint32_t i = 0; i < n; ++i) {
      x[i] *= lane[i & 3];
      if ((i & 3) == 3)
        for (float& g : lane) g += 4 * step;
    }
  }
}

}  // namespace Scalar

}  // namespace DSP
