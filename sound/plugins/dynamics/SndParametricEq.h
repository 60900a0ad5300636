// The parametric equaliser: three biquad bands in series on every channel,
// each with its filter type, gain, frequency, Q and on switch, redesigned
// only when its own values change; then an output gain.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"

// The equaliser's filter types.
enum SndEqType : int32_t {
  SND_EQ_LOW_PASS = 0,
  SND_EQ_HIGH_PASS = 1,
  SND_EQ_BAND_PASS = 2,
  SND_EQ_NOTCH = 3,
  SND_EQ_LOW_SHELF = 4,
  SND_EQ_HIGH_SHELF = 5,
  SND_EQ_PEAKING = 6,
};

struct SndEqBand {
  int32_t type;      // SndEqType; other values pass the signal
  float gainDb;
  float frequency;   // Hz
  float q;
  uint8_t on;
};

// IDs 0-14: band ID/5, field ID mod 5 (0 type, 1 gain dB, 2 frequency, 3 Q,
// 4 on); 15 output gain (dB); 16 LFE flag. Bank block (56 bytes): three
// 17-byte bands (type i32, gain, frequency, Q, on byte), the output gain in
// dB and the LFE flag.
class CSndParametricEqParams final : public CSndBuiltInParams<CSndParametricEqParams> {
 public:
  static constexpr uint32_t kBands = 3;
  static const SndParamTable kTable;

  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed[0] = changed[1] = changed[2] = 1; }

  SndEqBand bands[kBands] = {{SND_EQ_LOW_SHELF, 0.0f, 120.0f, 5.0f, 1},
                             {SND_EQ_PEAKING, 0.0f, 2000.0f, 5.0f, 1},
                             {SND_EQ_HIGH_SHELF, 0.0f, 5000.0f, 5.0f, 1}};
  float outputGainDb = 0.0f;
  uint8_t lfe = 1;  // kept; every channel, the LFE one too, is filtered alike
  uint8_t changed[kBands] = {1, 1, 1};  // set: design the band anew
};

class CSndParametricEqEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  const DSP::BiquadCoefficients& Band(uint32_t band) const { return m_bands[band]; }
  // The biquad design of one band: the equaliser's type numbering, the
  // exact gain factor 10^(gain/40), frequency at most 0.45 x rate.
  static void DesignBand(DSP::BiquadCoefficients* out, const SndEqBand& band, float sampleRate);

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  DSP::BiquadCoefficients m_bands[CSndParametricEqParams::kBands] = {};
  DSP::BiquadState* m_memory = nullptr;  // band b, channel c at b x channels + c
  CSndParametricEqParams* m_params = nullptr;
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  float m_prevGain = 1.0f;
};
