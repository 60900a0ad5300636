// Bands of biquad filters run in series on every channel, each band with one
// filter (coefficients and state) per channel and an on switch.
#pragma once

#include <stdint.h>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/DspBiquad.h"

namespace DSP {

class BiquadBank {
 public:
  // channels x bands filters, each passing the signal with zero state, every
  // band on; nothing allocated for none. 1, or 52.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t bands);
  void Term(SND::ISndPluginMemAlloc* allocator);
  // Designs band `band` for every channel (BiquadCoefficients::Design); its
  // filters keep their state.
  void SetBand(uint32_t band, float sampleRate, uint32_t type, float frequency, float gainDb, float q);
  // On only when `on` is exactly 1.
  void EnableBand(uint32_t band, uint8_t on);
  bool BandEnabled(uint32_t band) const { return band < 32 && (m_enabled >> band) & 1u; }
  // The buffer's valid frames through every enabled band, in band order.
  void Process(SndAudioBuffer* buffer);
  void Reset();

  BiquadFilter<SingleChannelPolicy>& Filter(uint32_t channel, uint32_t band) {
    return m_filters[channel * m_bands + band];
  }
  const BiquadFilter<SingleChannelPolicy>& Filter(uint32_t channel, uint32_t band) const {
    return m_filters[channel * m_bands + band];
  }

 private:
  BiquadFilter<SingleChannelPolicy>* m_filters = nullptr;
  uint32_t m_count = 0;
  uint32_t m_enabled = 0xFFFFFFFFu;
  uint16_t m_bands = 0;
  uint16_t m_channels = 0;
};

}  // namespace DSP
