// Noise generator with four spectra and the one-pole DC blocker.
#pragma once

#include <stdint.h>

#include "sound/plugins/dsp/DspBiquad.h"

namespace DSP {

// y = R y1 + (x - x1), in place.
struct DCBlocker {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float r = 0.0f;

  void Process(float* samples, uint32_t frames);
  // Scales the input by `gain` first (x1 then holds the scaled input).
  void ProcessWithGain(float* samples, uint32_t frames, float gain);
  // The memory for the next block: a not-a-number or infinite input starts
  // the blocker afresh instead of staying in it for good.
  void Keep(float px, float py) {
    const float sum = px + py;
    const bool valid = sum - sum == 0.0f;
    x1 = valid ? px : 0.0f;
    y1 = valid ? py : 0.0f;
  }
};

enum NoiseType : uint32_t {
  NOISE_WHITE = 0,
  NOISE_PINK = 1,
  NOISE_BROWN = 2,
  NOISE_TILTED = 3,  // white through a fixed biquad rising at low frequencies
};

class Noise {
 public:
  // One value of the engine's shared random generator.
  void DrawSeed();
  void SetSeed(uint32_t seed) { m_seed = seed; }
  void SetType(uint32_t type, uint32_t sampleRate);
  // For the pink type `out` holds 2 x frames floats (the second half is scratch).
  void Generate(float* out, uint32_t frames);

 private:
  void White(float* out, uint32_t frames);

  uint32_t m_seed = 0;
  uint32_t m_type = NOISE_WHITE;
  // pink
  uint16_t m_counter = 0;
  float m_sum = 0.0f;
  float m_rows[16] = {};
  DCBlocker m_dc;
  // brown
  float m_prev = 0.0f;
  float m_gain = 0.0f;
  float m_coef = 0.0f;
  // tilted
  BiquadFilter<SingleChannelPolicy> m_tilt;
};

}  // namespace DSP
