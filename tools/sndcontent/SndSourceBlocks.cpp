/*
 * Serialises the settings of the sound sources through BlockWriter. The simple sources are a fixed
 * run of fields, while the two noise sources add counted lists whose length depends on the
 * vectors, sharing Curves and Group for the parts they have in common. Counts are taken from the
 * vectors as they are written, so they precede their entries.
 */
#include "tools/sndcontent/SndSourceBlocks.h"

#include "tools/sndcontent/SndPluginBlocks.h"

namespace sndcontent {

namespace {

// Nested lists: a curve count, then for each curve its ID, point count and 12-byte points. One
// curve with two points takes 2 + 4 + 2 + 24 = 32 bytes; no curves still writes the two-byte zero
// count.
void Curves(BlockWriter& w, const std::vector<NoiseCurveBlock>& curves) {
  w.u16(uint16_t(curves.size()));
  for (const NoiseCurveBlock& c : curves) {
    w.u32(c.id).u16(uint16_t(c.points.size()));
    for (const SndCurvePoint& p : c.points) w.f32(p.x).f32(p.y).u32(p.shape);
  }
}

// Nine bytes a group, with no count, as the number of groups is fixed by the struct.
void Group(BlockWriter& w, const NoiseGroupBlock& g) { w.f32(g.value).f32(g.range).u8(g.useCurve); }

}  // namespace

std::vector<uint8_t> pluginBlock(const ToneBlock& b) {
  return BlockWriter().f32(b.frequency).f32(b.levelDb).f32(b.duration).u32(b.channelMask).bytes();
}

std::vector<uint8_t> pluginBlock(const SilenceBlock& b) {
  return BlockWriter().f32(b.duration).f32(b.offsetMin).f32(b.offsetMax).bytes();
}

std::vector<uint8_t> pluginBlock(const SignalGeneratorBlock& b) {
  BlockWriter w;
  w.f32(b.levelDb).f32(b.startFrequency).f32(b.endFrequency).f32(b.startOffsetMin).f32(b.startOffsetMax);
  w.u8(b.sweep).i32(b.sweepShape).f32(b.endOffsetMin).f32(b.endOffsetMax).i32(b.waveform).i32(b.envelopeMode);
  w.f32(b.duration).f32(b.attack).f32(b.decay).f32(b.sustain).f32(b.sustainLevelDb).f32(b.release);
  w.u32(b.channelMask);
  return w.bytes();
}

std::vector<uint8_t> pluginBlock(const SynthOneBlock& b) {
  BlockWriter w;
  // The signed 8-bit fields are cast to keep their bit pattern, so -1 is written as FF.
  w.u8(uint8_t(b.frequencyMode)).f32(b.frequency).u8(uint8_t(b.combineMode)).f32(b.outputLevelDb);
  w.u8(uint8_t(b.noiseColour)).f32(b.noiseLevelDb).f32(b.fmAmount).u8(b.oversampling);
  for (const SynthOscBlock& o : b.osc)
    w.u8(uint8_t(o.waveform)).u8(o.invert).i32(o.cents).f32(o.levelDb).f32(o.pulseWidth);
  return w.bytes();
}

std::vector<uint8_t> pluginBlock(const ExternalInputBlock& b) { return BlockWriter().f32(b.gainDb).bytes(); }

std::vector<uint8_t> pluginBlock(const FilteredNoiseBBlock& b) {
  BlockWriter w;
  w.f32(b.cycleLength).f32(b.cycleSpread).u16(b.outputChannels).f32(b.referenceDistance).f32(b.rollOff);
  w.f32(b.amplitudeExponent).f32(b.rate).u16(b.noiseColour).f32(b.timeJitter).f32(b.valueJitter);
  w.u8(b.distanceAttenuation).u16(b.modulationPoints);
  for (const NoiseGroupBlock& g : b.groups) Group(w, g);
  // The default centre band of -1 is written as FF FF.
  w.u16(uint16_t(b.centreBand)).u16(uint16_t(b.bands.size()));
  for (const auto& band : b.bands) w.f32(band.frequency).f32(band.q).f32(band.gainDb);
  Curves(w, b.curves);
  // The path length sits between the count and the points, and is written even for an empty path.
  w.u16(uint16_t(b.path.size())).f32(b.pathLength);
  for (const auto& p : b.path) w.f32(p.time).f32(p.x).f32(p.y);
  return w.bytes();
}

std::vector<uint8_t> pluginBlock(const FilteredNoiseABlock& b) {
  BlockWriter w;
  w.f32(b.cycleLength).f32(b.cycleSpread).u16(b.outputChannels).f32(b.referenceDistance).f32(b.rollOff);
  w.f32(b.amplitudeExponent).f32(b.rate);
  for (const NoiseGroupBlock& g : b.groups) Group(w, g);
  // With no bands or curves the block ends after 89 + 6 + 2 = 97 bytes.
  w.u16(uint16_t(b.bands.size())).f32(b.spreadDistance);
  for (const auto& band : b.bands) w.f32(band.distance).f32(band.angle).f32(band.frequency).f32(band.q).f32(band.gainDb);
  Curves(w, b.curves);
  return w.bytes();
}

}  // namespace sndcontent
