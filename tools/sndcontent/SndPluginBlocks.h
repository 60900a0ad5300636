// The packed little-endian parameter blocks of the built-in plug-ins, as a
// sound bank carries them, written from plain structs with the plug-ins'
// defaults: for tests, fuzz seeds and example banks. Each plug-in library
// adds its blocks here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sndcontent {

// Little-endian fields appended in order, no padding.
class BlockWriter {
 public:
  BlockWriter& f32(float v);
  BlockWriter& u32(uint32_t v);
  BlockWriter& i32(int32_t v);
  BlockWriter& u16(uint16_t v);
  BlockWriter& u8(uint8_t v);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Compressor (108) and expander (109): 22 bytes.
struct DynamicsBlock {
  float thresholdDb;
  float ratio = 4.0f;
  float attack;   // seconds
  float release;  // seconds
  float outputGainDb = 0.0f;
  uint8_t lfe = 1;
  uint8_t link = 1;
};
DynamicsBlock compressorDefaults();
DynamicsBlock expanderDefaults();
std::vector<uint8_t> pluginBlock(const DynamicsBlock& b);

// Peak limiter (110): 22 bytes.
struct PeakLimiterBlock {
  float thresholdDb = -12.0f;
  float ratio = 10.0f;
  float lookAhead = 0.01f;  // seconds
  float release = 0.2f;     // seconds
  float outputGainDb = 0.0f;
  uint8_t lfe = 1;
  uint8_t link = 1;
};
std::vector<uint8_t> pluginBlock(const PeakLimiterBlock& b);

// Parametric equaliser (105): 56 bytes; types 0 low-pass, 1 high-pass,
// 2 band-pass, 3 notch, 4 low shelf, 5 high shelf, 6 peaking.
struct EqBandBlock {
  int32_t type;
  float gainDb = 0.0f;
  float frequency;
  float q = 5.0f;
  uint8_t on = 1;
};
struct ParametricEqBlock {
  EqBandBlock bands[3] = {{4, 0.0f, 120.0f}, {6, 0.0f, 2000.0f}, {5, 0.0f, 5000.0f}};
  float outputGainDb = 0.0f;
  uint8_t lfe = 1;
};
std::vector<uint8_t> pluginBlock(const ParametricEqBlock& b);

// Gain (139): 8 bytes.
struct GainBlock {
  float gainDb = 0.0f;
  float secondGainDb = 0.0f;
};
std::vector<uint8_t> pluginBlock(const GainBlock& b);

// Distortion (126): 126 bytes; band types as the biquad designs number
// them (0 low shelf, 1 peaking, 2 high shelf, 3 low-pass, 4 high-pass,
// 5 band-pass, 6 notch); distortion types 0 none, 1 overdrive,
// 2 exponential, 3 asymmetric, 4 hard clip.
struct DistortionBandBlock {
  uint32_t type = 0;
  float gainDb = 0.0f;
  float frequency = 1000.0f;
  float q = 1.0f;
  uint8_t on = 0;
};
struct DistortionBlock {
  DistortionBandBlock pre[3];
  DistortionBandBlock post[3];
  uint32_t type = 0;
  float drive = 50.0f;
  float tone = 50.0f;
  float rectification = 0.0f;
  float outputGainDb = 0.0f;
  float wetDry = 100.0f;  // percent
};
std::vector<uint8_t> pluginBlock(const DistortionBlock& b);

// Level meter (129): 25 bytes; mode 0 peak, other values RMS.
struct LevelMeterBlock {
  float attack = 0.0f;
  float release = 0.1f;
  float floorDb = -48.0f;
  float ceilingDb = 6.0f;
  float hold = 0.0f;
  uint8_t mode = 0;
  uint32_t gameParameter = 0;
};
std::vector<uint8_t> pluginBlock(const LevelMeterBlock& b);

// Room reverb (118): 186 bytes, with its defaults.
struct RoomReverbBlock {
  float reverbTime = 1.2f, hfRatio = 2.25f, diffusion = 100.0f, width = 180.0f;
  float bands[3][3] = {{0.0f, 100.0f, 1.0f}, {0.0f, 1000.0f, 1.0f}, {0.0f, 10000.0f, 1.0f}};  // gain, Hz, Q
  float levelsDb[6] = {0.0f, 0.0f, 0.0f, -96.0f, 0.0f, -20.0f};  // front, rear, centre, LFE, dry, reflections
  float reverbDb = -20.0f;
  uint8_t reflectionsOn = 1;
  uint32_t pattern = 23;
  float reverbDelayMs = 25.0f, reflectionScale = 0.0f, rearDelayMs = 40.0f, size = 80.0f, spread = 100.0f;
  uint32_t units = 8;
  uint8_t eqOn = 0;
  uint32_t places[3][2] = {{3, 0}, {3, 1}, {3, 2}};  // position, type
  float centreInputDb = 0.0f, lfeInputDb = -96.0f;
  float tuning[11] = {8.0f, 50.0f, 2.0f, 0.1f, 0.8f, 66.0f, 15.0f, 5.0f, 40.0f, 0.5f, 50.0f};  // 100-110
};
std::vector<uint8_t> pluginBlock(const RoomReverbBlock& b);

// Resonant filter bank (116): 41 bytes and 12 a resonator {frequency,
// kept value, bandwidth}.
struct ResonantFilterBlock {
  float dryDb = 0.0f, outputDb = 0.0f;
  float frequencyOffset = 0.0f, frequencyRange = 0.0f, bandwidthOffset = 0.0f, bandwidthRange = 0.0f;  // cents
  float gainRangeDb = 0.0f, activePercent = 100.0f;
  uint8_t randomFrequency = 1, randomBandwidth = 1, randomGain = 1;
  float gainOffsetDb = 0.0f;
  std::vector<std::array<float, 3>> resonators;
};
std::vector<uint8_t> pluginBlock(const ResonantFilterBlock& b);

// Convolution reverb (127): 48 bytes.
struct ConvolutionReverbBlock {
  float preDelayMs = 0.0f, frontRearDelayMs = 0.0f, width = 180.0f;
  float inputCentreDb = 0.0f, inputLfeDb = -96.0f, frontDb = 0.0f, rearDb = 0.0f, centreDb = 0.0f, lfeDb = -96.0f;
  float dryDb = 0.0f, wetDb = -12.0f;
  uint32_t mode = 0;
};
std::vector<uint8_t> pluginBlock(const ConvolutionReverbBlock& b);

}  // namespace sndcontent
