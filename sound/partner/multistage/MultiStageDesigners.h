// The coefficient designers of the multi-stage effect's filters, in double:
// first- and second-order high-pass and low-pass, band-pass, peaking and
// the two shelves, the decay factor of a stored section, and the damping of
// a resonance. Frequencies are normalised to the rate and kept between
// 1/4800 and 11/24 of it.
#pragma once

#include <stdint.h>

// b0, b1, b2, a0 (always 1), a1, a2.
struct BiquadDesign {
  double b0, b1, b2, a0, a1, a2;
};
constexpr BiquadDesign kNeutralDesign = {1, 0, 0, 1, 0, 0};

// Five stored coefficients and their histories, run in single precision:
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct MultiStageSection {
  float b0, b1, b2, a1, a2;
  void Store(const BiquadDesign& d) {
    b0 = float(d.b0);
    b1 = float(d.b1);
    b2 = float(d.b2);
    a1 = float(d.a1);
    a2 = float(d.a2);
  }
};
struct MultiStageHistory {
  float x1, x2, y1, y2;
  float Run(const MultiStageSection& s, float x) {
    const float y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The frequency over the rate, within [1/4800, 11/24].
double MultiStageNormalise(uint32_t sampleRate, double frequency);

BiquadDesign DesignHighPass1(uint32_t sampleRate, double frequency);
BiquadDesign DesignLowPass1(uint32_t sampleRate, double frequency);
// u: the damping, the inverse of the quality factor.
BiquadDesign DesignHighPass2(uint32_t sampleRate, double frequency, double u);
BiquadDesign DesignLowPass2(uint32_t sampleRate, double frequency, double u);
// A first-order high-pass at the low corner times a first-order low-pass at the high one.
BiquadDesign DesignBandPass(uint32_t sampleRate, double low, double high);
// K: 1/12 for the filter stage, 1/18 for the presets.
BiquadDesign DesignPeaking(uint32_t sampleRate, double frequency, double w0, double gainDb, double K);
BiquadDesign DesignLowShelf(uint32_t sampleRate, double frequency, double q, double gainDb);
BiquadDesign DesignHighShelf(uint32_t sampleRate, double frequency, double q, double gainDb);

// 1 / (1 - r), r the largest pole radius of the stored section (infinite
// for a section that does not decay).
float SectionDecayFactor(const MultiStageSection& s);
// Frames to decay by 60 dB: the factor x 6.91, truncated (at most 2^31 - 1).
uint32_t SectionTailFrames(float decayFactor);
// Resonance (percent) to damping: 1.414 at 0, 0.2828 at 100.
double ResonanceToDamping(double resonance);
