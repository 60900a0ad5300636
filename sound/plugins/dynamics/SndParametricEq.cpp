/*
 * Runs audio in place through up to three filter bands, each feeding the next, and then applies an
 * output gain. The parameter setters only store values and flag the bands they touch; Execute
 * turns flagged bands into new coefficients before it filters. Init has to come first, since it
 * binds the parameters, allocates one filter memory per band and channel and flags the bands for
 * the first Execute. Reset clears the filter memories but keeps coefficients and gain.
 */
#include "sound/plugins/dynamics/SndParametricEq.h"

#include <math.h>
#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

// --- parameters ----------------------------------------------------------------

namespace {

// Three bands (IDs 0-14) as the biquad designs take them, then the output
// gain and the LFE flag.
constexpr auto kEqRanges = SndBuildRanges<17>([](SndParamRanges& add) {
  add.BiquadBand(0, SND_EQ_LOW_SHELF, 120.0, 5.0, 1.0);
  add.BiquadBand(5, SND_EQ_PEAKING, 2000.0, 5.0, 1.0);
  add.BiquadBand(10, SND_EQ_HIGH_SHELF, 5000.0, 5.0, 1.0);
  add.Add(SndGainDbRange(15, 0.0));
  add.Add(SndByteRange(16, 1));
});

}  // namespace

const SndParamTable CSndParametricEqParams::kTable = SndParamTableOf(kEqRanges);

// IDs 15 and 16 are taken out first, so that the division below only meets band fields. ID 13, for
// example, gives band 13 / 5 = 2 and field 13 % 5 = 3, its Q. A value that fails to convert leaves
// the band unflagged.
SNDRESULT CSndParametricEqParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  if (paramID == 15) return v.Float(&outputGainDb);
  if (paramID == 16) return v.FirstByte(&lfe);
  if (paramID >= 15) return SND_InvalidParameter;
  SndEqBand& band = bands[paramID / 5];
  SNDRESULT r;
  switch (paramID % 5) {
    case 0: r = v.TruncatedInt(&band.type); break;
    case 1: r = v.Float(&band.gainDb); break;
    case 2: r = v.Float(&band.frequency); break;
    case 3: r = v.Float(&band.q); break;
    default: r = v.FloatSwitch(&band.on); break;
  }
  if (r == SND_Success) changed[paramID / 5] = 1;
  return r;
}

// Reads the fields in ascending ID order, 3 x 17 + 4 + 1 = 56 bytes. Old and new values are not
// compared, so every band is designed again after a block.
SNDRESULT CSndParametricEqParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  for (uint16_t b = 0; b < kBands; ++b) {
    SndEqBand& band = bands[b];
    r.I32(uint16_t(5 * b), &band.type);
    r.F32(uint16_t(5 * b + 1), &band.gainDb);
    r.F32(uint16_t(5 * b + 2), &band.frequency);
    r.F32(uint16_t(5 * b + 3), &band.q);
    r.U8(uint16_t(5 * b + 4), &band.on);
  }
  r.F32(15, &outputGainDb);
  r.U8(16, &lfe);
  MarkChanged();
  return SND_Success;
}

// --- effect ----------------------------------------------------------------------

void CSndParametricEqEffect::DesignBand(DSP::BiquadCoefficients* out, const SndEqBand& band, float sampleRate) {
  // Indexed by SndEqType, so the order must follow that enum and not the DSP constants.
  static const uint32_t kBiquadType[7] = {DSP::BIQUAD_LOW_PASS,  DSP::BIQUAD_HIGH_PASS,  DSP::BIQUAD_BAND_PASS,
                                          DSP::BIQUAD_NOTCH,     DSP::BIQUAD_LOW_SHELF,  DSP::BIQUAD_HIGH_SHELF,
                                          DSP::BIQUAD_PEAKING};
  const bool known = band.type >= 0 && band.type <= SND_EQ_PEAKING;
  const uint32_t type = known ? kBiquadType[band.type] : 0xFFFFFFFFu;  // unknown: passes the signal
  // Multiplying by 0.025 divides by 40: +12 dB becomes 10^0.3, about 2.0.
  out->DesignWithGainFactor(type, sampleRate, band.frequency, powf(10.0f, band.gainDb * 0.025f), band.q);
}

SNDRESULT CSndParametricEqEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                       SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndParametricEqParams*>(params);
  m_channels = format->NumChannels();
  m_sampleRate = format->uSampleRate;
  // With no channels m_memory stays null, and Execute returns before it would use it.
  if (m_channels) {
    m_memory = SndPluginAllocArray<DSP::BiquadState>(allocator, uint64_t(CSndParametricEqParams::kBands) * m_channels);
    if (!m_memory) return SND_InsufficientMemory;
  }
  for (DSP::BiquadCoefficients& band : m_bands) band = DSP::BiquadCoefficients{};
  // The coefficients were just cleared, and the parameters may carry flags already consumed
  // elsewhere. Flagging all bands makes the first Execute design them for this sample rate.
  m_params->MarkChanged();
  // Starting from the current setting keeps the first buffer from ramping up or down from 1.
  m_prevGain = DSP::DbToLinear(m_params->outputGainDb);
  return SND_Success;
}

void CSndParametricEqEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_memory);
}

SNDRESULT CSndParametricEqEffect::Reset() {
  if (m_memory) memset(m_memory, 0, sizeof(DSP::BiquadState) * CSndParametricEqParams::kBands * m_channels);
  return SND_Success;
}

void CSndParametricEqEffect::Execute(SndAudioBuffer* io) {
  if (m_channels == 0 || io->uValidFrames == 0) return;
  CSndParametricEqParams& p = *m_params;
  uint8_t on[CSndParametricEqParams::kBands];
  for (uint32_t b = 0; b < CSndParametricEqParams::kBands; ++b) on[b] = p.bands[b].on;
  for (uint32_t b = 0; b < CSndParametricEqParams::kBands; ++b) {
    // Bands that are switched off are designed too, so their coefficients are current when they
    // come on.
    if (!p.changed[b]) continue;
    DesignBand(&m_bands[b], p.bands[b], float(m_sampleRate));
    p.changed[b] = 0;
  }
  const float gain = DSP::DbToLinear(p.outputGainDb);
  // Filter memory exists for m_channels only, so extra channels in the buffer are left unfiltered.
  const uint32_t channels = io->NumChannels() < m_channels ? io->NumChannels() : m_channels;
  for (uint32_t b = 0; b < CSndParametricEqParams::kBands; ++b) {
    if (!on[b]) continue;
    // A band at 0 dB passes the signal: only its memory follows.
    const bool identity = m_bands[b].IsIdentity();
    for (uint32_t c = 0; c < channels; ++c) {
      // The stride is m_channels, even when the buffer has fewer channels: in stereo, band 2
      // channel 1 is entry 2 x 2 + 1 = 5.
      DSP::BiquadState* memory = &m_memory[b * m_channels + c];
      if (identity)
        DSP::BiquadCoefficients::SkipIdentity(io->Channel(c), io->uValidFrames, memory);
      else
        m_bands[b].Process(io->Channel(c), io->uValidFrames, memory);
    }
  }
  DSP::ApplyGainRamp(io, m_prevGain, gain);
  m_prevGain = gain;
}
