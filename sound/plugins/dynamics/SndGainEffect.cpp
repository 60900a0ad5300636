/*
 * Takes gain settings by ID or as a bank block, and scales audio by them. Init records the
 * starting gain, then each Execute ramps from the last gain to the current setting.
 */
#include "sound/plugins/dynamics/SndGainEffect.h"

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

namespace {

constexpr SndParamRange kGainRanges[] = {SndGainDbRange(0, 0.0), SndGainDbRange(1, 0.0)};

}  // namespace

const SndParamTable CSndGainParams::kTable = SndParamTableOf(kGainRanges);

SNDRESULT CSndGainParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  switch (paramID) {
    case 0: return v.Float(&gainDb);
    case 1: return v.Float(&secondGainDb);
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndGainParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  // Reads follow the block's layout, so their order matters.
  r.F32(0, &gainDb);
  r.F32(1, &secondGainDb);
  return SND_Success;
}

SNDRESULT CSndGainEffect::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext*, SND::ISndPluginParams* params,
                               SndAudioFormat* format) {
  m_params = static_cast<CSndGainParams*>(params);
  m_channels = format->NumChannels();
  // Starting at the present setting keeps the first block from gliding in from the default.
  m_prevGain = DSP::DbToLinear(m_params->gainDb);
  m_prevSecondGain = DSP::DbToLinear(m_params->secondGainDb);
  return SND_Success;
}

void CSndGainEffect::Execute(SndAudioBuffer* io) {
  // An empty block leaves the previous gain alone, so a pending change still glides over the next
  // block with frames.
  if (m_channels == 0 || io->uValidFrames == 0) return;
  const float gain = DSP::DbToLinear(m_params->gainDb);
  const float second = DSP::DbToLinear(m_params->secondGainDb);
  DSP::ApplyGainRamp(io, m_prevGain, gain);
  // Stored after the ramp, so the next block starts where this one ended.
  m_prevGain = gain;
  m_prevSecondGain = second;
}
