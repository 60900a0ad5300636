// The four one-period wavetables of the synthesiser and the signal
// generator: 512 points each, scaled to a peak of -0.1 dB.
#pragma once

#include <stdint.h>

constexpr uint32_t kSndWavetableSize = 512;

enum SndWaveform : uint32_t {
  SND_WAVE_SINE = 0,
  SND_WAVE_TRIANGLE = 1,
  SND_WAVE_SQUARE = 2,
  SND_WAVE_SAWTOOTH = 3,  // falling; players negate it to rise
};

// The table of waveform 0-3; null for any other.
const float* SndWavetable(uint32_t waveform);
