// The packed little-endian parameter blocks of the built-in plug-ins, as a
// sound bank carries them, written from plain structs with the plug-ins'
// defaults: for tests, fuzz seeds and example banks. Each plug-in library
// adds its blocks here.
#pragma once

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

}  // namespace sndcontent
