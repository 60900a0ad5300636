/*
 * Turns the settings of two partner effects into byte blocks by chaining BlockWriter appends, so
 * the order of the calls is the layout. Values go out as they stand, with no range check.
 */
#include "tools/sndcontent/SndPartnerBlocks.h"

#include "tools/sndcontent/SndPluginBlocks.h"

namespace sndcontent {

std::vector<uint8_t> pluginBlock(const MultichannelLimiterBlock& b) {
  return BlockWriter().f32(b.ceilingDb).f32(b.thresholdDb).f32(b.knee).f32(b.release).u32(b.releaseMode).bytes();
}

std::vector<uint8_t> pluginBlock(const MultiStageBlock& b) {
  BlockWriter w;
  // A stage that is off still writes its values, so later fields keep their offsets: this stage
  // takes 1 + 6 x 4 = 25 bytes, which puts saturationOn at offset 25.
  w.u8(b.bandLimitOn).i32(b.lowPassOrder).f32(b.lowPassFrequency).f32(b.lowPassResonance);
  w.i32(b.highPassOrder).f32(b.highPassFrequency).f32(b.highPassResonance);
  w.u8(b.saturationOn).i32(b.saturationType).f32(b.drive).f32(b.character).f32(b.asymmetry);
  w.u8(b.filterOn).i32(b.filterType).f32(b.filterFrequency).f32(b.filterResonance).f32(b.filterGainDb);
  w.u8(b.noiseOn).f32(b.noiseLevelDb).f32(b.noiseLowPass).f32(b.noiseHighPass).f32(b.duckThresholdDb);
  w.f32(b.duckedLevelDb).f32(b.recoveryMs);
  w.u8(b.presetOn).i32(b.preset).f32(b.frequencyScale);
  w.u8(b.gateOn).f32(b.gateThresholdDb).f32(b.gateFloorDb).f32(b.gateAttackMs).f32(b.gateHoldMs).f32(b.gateReleaseMs);
  w.u8(b.reducerOn).i32(b.resolution).i32(b.holdLength).f32(b.bandwidth);
  w.f32(b.inputGainDb).f32(b.wetGainDb).f32(b.mix);
  return w.bytes();
}

}  // namespace sndcontent
