// The packed parameter blocks of the built-in sources, as a sound bank
// carries them, written from plain structs whose defaults are the
// plug-ins' own (the noise sources start without bands, curves or path).
#pragma once

#include <cstdint>
#include <vector>

#include "sound/core/SndCurve.h"

namespace sndcontent {

// Tone (100): 16 bytes.
struct ToneBlock {
  float frequency = 440.0f;
  float levelDb = -12.0f;
  float duration = 1.0f;  // seconds
  uint32_t channelMask = 4;
};
std::vector<uint8_t> pluginBlock(const ToneBlock& b);

// Silence (101): 12 bytes.
struct SilenceBlock {
  float duration = 1.0f;
  float offsetMin = 0.0f;
  float offsetMax = 0.0f;
};
std::vector<uint8_t> pluginBlock(const SilenceBlock& b);

// Signal generator (102): 69 bytes. Waveforms 0 sine, 1 triangle, 2 square,
// 3 sawtooth, 4 white, 5 pink noise; sweep shape 1 curved.
struct SignalGeneratorBlock {
  float levelDb = 0.0f;
  float startFrequency = 440.0f;
  float endFrequency = 0.0f;
  float startOffsetMin = 0.0f, startOffsetMax = 0.0f;
  uint8_t sweep = 0;
  int32_t sweepShape = 0;
  float endOffsetMin = 0.0f, endOffsetMax = 0.0f;
  int32_t waveform = 0;
  int32_t envelopeMode = 0;  // 1: attack-decay-sustain-release
  float duration = 1.0f;
  float attack = 0.0f, decay = 0.0f, sustain = 0.0f, sustainLevelDb = 0.0f, release = 0.0f;
  uint32_t channelMask = 4;
};
std::vector<uint8_t> pluginBlock(const SignalGeneratorBlock& b);

// Two-oscillator synthesiser (148): 48 bytes.
struct SynthOscBlock {
  int8_t waveform = 0;
  uint8_t invert = 0;
  int32_t cents = 0;
  float levelDb = 0.0f;
  float pulseWidth = 50.0f;
};
struct SynthOneBlock {
  int8_t frequencyMode = 0;  // 0 fixed, 1 the MIDI note
  float frequency = 0.0f;
  int8_t combineMode = 0;  // 0 mix, other ring
  float outputLevelDb = 0.0f;
  int8_t noiseColour = 0;
  float noiseLevelDb = 0.0f;
  float fmAmount = 0.0f;
  uint8_t oversampling = 1;
  SynthOscBlock osc[2];
};
std::vector<uint8_t> pluginBlock(const SynthOneBlock& b);

// External input (200): the gain in dB.
struct ExternalInputBlock {
  float gainDb = 0.0f;
};
std::vector<uint8_t> pluginBlock(const ExternalInputBlock& b);

// A modulation group of the noise sources: value, random range, curve switch.
struct NoiseGroupBlock {
  float value = 0.0f;
  float range = 0.0f;
  uint8_t useCurve = 0;
};
struct NoiseCurveBlock {
  uint32_t id;  // the group's first parameter ID
  std::vector<SndCurvePoint> points;
};

// Filtered noise B (120): 75 fixed bytes, then centre band, bands
// {frequency, Q, gain dB}, curves and the path {time, x, y}.
struct FilteredNoiseBBlock {
  float cycleLength = 10.0f, cycleSpread = 0.0f;
  uint16_t outputChannels = 3;  // 0 one channel
  float referenceDistance = 10.0f, rollOff = 0.5f, amplitudeExponent = 1.0f, rate = 1.0f;
  uint16_t noiseColour = 0;
  float timeJitter = 0.0f, valueJitter = 0.0f;
  uint8_t distanceAttenuation = 1;
  uint16_t modulationPoints = 1;
  NoiseGroupBlock groups[4] = {{0.0f, 0.0f, 1}, {}, {}, {}};  // speed, frequency, sharpness, gain (dB)
  int16_t centreBand = -1;
  struct Band {
    float frequency, q, gainDb;
  };
  std::vector<Band> bands;
  std::vector<NoiseCurveBlock> curves;
  struct PathPoint {
    float time, x, y;
  };
  float pathLength = 0.0f;
  std::vector<PathPoint> path;
};
std::vector<uint8_t> pluginBlock(const FilteredNoiseBBlock& b);

// Filtered noise A (119): 89 fixed bytes, then bands {distance, angle,
// frequency, Q, gain dB} with the spread distance, and curves.
struct FilteredNoiseABlock {
  float cycleLength = 10.0f, cycleSpread = 0.0f;
  uint16_t outputChannels = 3;
  float referenceDistance = 5.0f, rollOff = 0.5f, amplitudeExponent = 0.5f, rate = 1.0f;
  // speed, direction, depth, gust rate, frequency, sharpness, gain (dB)
  NoiseGroupBlock groups[7] = {{8.0f, 0, 0}, {}, {0.15f, 0, 0}, {0.03f, 0, 0}, {}, {}, {}};
  float spreadDistance = 30.0f;
  struct Band {
    float distance, angle, frequency, q, gainDb;
  };
  std::vector<Band> bands;
  std::vector<NoiseCurveBlock> curves;
};
std::vector<uint8_t> pluginBlock(const FilteredNoiseABlock& b);

}  // namespace sndcontent
