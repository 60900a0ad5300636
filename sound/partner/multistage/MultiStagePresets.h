// The preset filter bank's 164 voicings: seven section designs each (a
// frequency fixed in Hz or scaled by the bank's frequency scale) and an
// output level.
#pragma once

#include <stdint.h>

#include "sound/partner/multistage/MultiStageDesigners.h"

struct MultiStagePresetSection {
  enum Designer : uint8_t { HIGH_PASS_1, HIGH_PASS_2, LOW_PASS_1, LOW_PASS_2, PEAKING, LOW_SHELF, HIGH_SHELF };
  Designer designer;
  uint8_t scalable;  // the frequency follows the frequency scale
  float frequency;   // Hz
  float width;       // peaking: w0; second-order passes: damping; shelves: q
  float gainDb;      // peaking and shelves
};

struct MultiStagePreset {
  MultiStagePresetSection sections[7];
  float level;  // dB when negative; 1.0 is unity
};

constexpr uint32_t kMultiStagePresetCount = 164;
extern const MultiStagePreset kMultiStagePresets[kMultiStagePresetCount];

// The section's design at the rate with the scale x (frequency scale x 0.01).
BiquadDesign DesignPresetSection(const MultiStagePresetSection& s, uint32_t sampleRate, double x);
