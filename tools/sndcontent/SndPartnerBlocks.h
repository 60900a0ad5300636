// The packed parameter blocks of the partner effects (company 256), as a
// sound bank carries them, written from plain structs with the plug-ins'
// defaults.
#pragma once

#include <cstdint>
#include <vector>

namespace sndcontent {

// Multichannel limiter (103): 20 bytes.
struct MultichannelLimiterBlock {
  float ceilingDb = 0.0f;
  float thresholdDb = 0.0f;
  float knee = 0.0f;       // percent
  float release = 10.0f;   // ms
  uint32_t releaseMode = 0;
};
std::vector<uint8_t> pluginBlock(const MultichannelLimiterBlock& b);

// Multi-stage effect (110): 139 bytes; each stage's enable byte, then its
// values.
struct MultiStageBlock {
  uint8_t bandLimitOn = 0;
  int32_t lowPassOrder = 0;
  float lowPassFrequency = 18000.0f, lowPassResonance = 0.0f;
  int32_t highPassOrder = 0;
  float highPassFrequency = 40.0f, highPassResonance = 0.0f;
  uint8_t saturationOn = 0;
  int32_t saturationType = 0;
  float drive = 0.0f, character = 0.0f, asymmetry = 0.0f;
  uint8_t filterOn = 0;
  int32_t filterType = 1;
  float filterFrequency = 1000.0f, filterResonance = 0.0f, filterGainDb = -96.0f;
  uint8_t noiseOn = 0;
  float noiseLevelDb = -96.0f, noiseLowPass = 18000.0f, noiseHighPass = 40.0f, duckThresholdDb = 0.0f,
        duckedLevelDb = -20.0f, recoveryMs = 20.0f;
  uint8_t presetOn = 0;
  int32_t preset = 0;
  float frequencyScale = 100.0f;
  uint8_t gateOn = 0;
  float gateThresholdDb = -40.0f, gateFloorDb = 0.0f, gateAttackMs = 1.0f, gateHoldMs = 10.0f,
        gateReleaseMs = 100.0f;
  uint8_t reducerOn = 0;
  int32_t resolution = 0, holdLength = 0;
  float bandwidth = 0.0f;
  float inputGainDb = 0.0f, wetGainDb = 0.0f, mix = 100.0f;
};
std::vector<uint8_t> pluginBlock(const MultiStageBlock& b);

}  // namespace sndcontent
