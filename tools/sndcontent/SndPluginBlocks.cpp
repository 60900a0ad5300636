/*
 * Serialises plug-in settings into byte vectors. BlockWriter reduces floats and signed integers to
 * unsigned ones and appends their bytes to one growing buffer; the pluginBlock overloads, chosen
 * by struct type, decide which fields go in and in what order. Reordering or widening one append
 * shifts what follows it. Values are written without range checks.
 */
#include "tools/sndcontent/SndPluginBlocks.h"

#include <cstring>
#include <initializer_list>

namespace sndcontent {

BlockWriter& BlockWriter::u32(uint32_t v) {
  // Shifting takes the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22
  // 11.
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
BlockWriter& BlockWriter::f32(float v) {
  uint32_t bits;
  // Copies the bit pattern, not the numeric value: 1.0f is 0x3F800000 and is written as 00 00 80
  // 3F.
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}
BlockWriter& BlockWriter::i32(int32_t v) { return u32(uint32_t(v)); }
BlockWriter& BlockWriter::u16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
  return *this;
}
BlockWriter& BlockWriter::u8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

// The four values are threshold, ratio, attack and release; gain, lfe and link keep the struct's
// defaults.
DynamicsBlock compressorDefaults() { return DynamicsBlock{-12.0f, 4.0f, 0.01f, 0.1f}; }
DynamicsBlock expanderDefaults() { return DynamicsBlock{-30.0f, 4.0f, 0.1f, 0.01f}; }

std::vector<uint8_t> pluginBlock(const DynamicsBlock& b) {
  // bytes() refers into the temporary writer; returning by value copies the vector before that
  // writer is destroyed.
  return BlockWriter()
      .f32(b.thresholdDb)
      .f32(b.ratio)
      .f32(b.attack)
      .f32(b.release)
      .f32(b.outputGainDb)
      .u8(b.lfe)
      .u8(b.link)
      .bytes();
}

std::vector<uint8_t> pluginBlock(const PeakLimiterBlock& b) {
  return BlockWriter()
      .f32(b.thresholdDb)
      .f32(b.ratio)
      .f32(b.lookAhead)
      .f32(b.release)
      .f32(b.outputGainDb)
      .u8(b.lfe)
      .u8(b.link)
      .bytes();
}

std::vector<uint8_t> pluginBlock(const ParametricEqBlock& b) {
  BlockWriter w;
  // A band takes 4 x 4 + 1 = 17 bytes, so the second starts at offset 17, unaligned.
  for (const EqBandBlock& band : b.bands) w.i32(band.type).f32(band.gainDb).f32(band.frequency).f32(band.q).u8(band.on);
  return w.f32(b.outputGainDb).u8(b.lfe).bytes();
}

std::vector<uint8_t> pluginBlock(const GainBlock& b) { return BlockWriter().f32(b.gainDb).f32(b.secondGainDb).bytes(); }

std::vector<uint8_t> pluginBlock(const DistortionBlock& b) {
  BlockWriter w;
  // In this list the arrays become pointers and lose their length, hence the fixed count of 3
  // below.
  for (const DistortionBandBlock* bands : {b.pre, b.post})
    for (int k = 0; k < 3; ++k)
      w.u32(bands[k].type).f32(bands[k].gainDb).f32(bands[k].frequency).f32(bands[k].q).u8(bands[k].on);
  return w.u32(b.type).f32(b.drive).f32(b.tone).f32(b.rectification).f32(b.outputGainDb).f32(b.wetDry).bytes();
}

std::vector<uint8_t> pluginBlock(const LevelMeterBlock& b) {
  return BlockWriter()
      .f32(b.attack)
      .f32(b.release)
      .f32(b.floorDb)
      .f32(b.ceilingDb)
      .f32(b.hold)
      .u8(b.mode)
      .u32(b.gameParameter)
      .bytes();
}

std::vector<uint8_t> pluginBlock(const RoomReverbBlock& b) {
  BlockWriter w;
  w.f32(b.reverbTime).f32(b.hfRatio).f32(b.diffusion).f32(b.width);
  for (const auto& band : b.bands) w.f32(band[0]).f32(band[1]).f32(band[2]);
  for (float db : b.levelsDb) w.f32(db);
  w.f32(b.reverbDb).u8(b.reflectionsOn).u32(b.pattern);
  w.f32(b.reverbDelayMs).f32(b.reflectionScale).f32(b.rearDelayMs).f32(b.size).f32(b.spread);
  w.u32(b.units).u8(b.eqOn);
  // These pairs start at offset 110, after 26 four-byte fields, the two switches and units.
  for (const auto& place : b.places) w.u32(place[0]).u32(place[1]);
  w.f32(b.centreInputDb).f32(b.lfeInputDb);
  for (float t : b.tuning) w.f32(t);
  return w.bytes();
}

std::vector<uint8_t> pluginBlock(const ResonantFilterBlock& b) {
  BlockWriter w;
  w.f32(b.dryDb).f32(b.outputDb).f32(b.frequencyOffset).f32(b.frequencyRange).f32(b.bandwidthOffset);
  w.f32(b.bandwidthRange).f32(b.gainRangeDb).f32(b.activePercent);
  w.u8(b.randomFrequency).u8(b.randomBandwidth).u8(b.randomGain).f32(b.gainOffsetDb);
  // The count comes before the entries and is 16 bits wide, so it can state at most 65535
  // resonators.
  w.u16(uint16_t(b.resonators.size()));
  for (const auto& r : b.resonators) w.f32(r[0]).f32(r[1]).f32(r[2]);
  return w.bytes();
}

std::vector<uint8_t> pluginBlock(const ConvolutionReverbBlock& b) {
  BlockWriter w;
  w.f32(b.preDelayMs).f32(b.frontRearDelayMs).f32(b.width);
  // This order is the layout: both inputs, the four outputs, then dry and wet.
  for (float db : {b.inputCentreDb, b.inputLfeDb, b.frontDb, b.rearDb, b.centreDb, b.lfeDb, b.dryDb, b.wetDb})
    w.f32(db);
  return w.u32(b.mode).bytes();
}

}  // namespace sndcontent
