/*
 * Runs a buffer through a chain of filters held in one block, a channel's bands side by side: with
 * 4 bands, channel 1 band 2 is element 1 * 4 + 2 = 6. Init must come first, and Term needs the
 * allocator that Init used.
 */
#include "sound/plugins/dsp/DspBiquadBank.h"

#include <new>

namespace DSP {

SNDRESULT BiquadBank::Init(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t bands) {
  m_channels = uint16_t(channels);
  m_bands = uint16_t(bands);
  m_count = uint32_t(m_channels) * m_bands;
  m_enabled = 0xFFFFFFFFu;
  if (m_count == 0) return SND_Success;
  void* mem = allocator->Malloc(sizeof(BiquadFilter<SingleChannelPolicy>) * m_count);
  if (!mem) {
    // Zero counts turn SetBand, Process and Reset into no-ops, so none touches the null array.
    m_count = 0;
    m_channels = m_bands = 0;
    return SND_InsufficientMemory;
  }
  m_filters = static_cast<BiquadFilter<SingleChannelPolicy>*>(mem);
  for (uint32_t i = 0; i < m_count; ++i) {
    new (&m_filters[i]) BiquadFilter<SingleChannelPolicy>();
    // The constructor leaves all coefficients 0, which would silence the signal; b0 = 1 passes it.
    m_filters[i].SetCoefficients(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  return SND_Success;
}

void BiquadBank::Term(SND::ISndPluginMemAlloc* allocator) {
  if (m_filters) allocator->Free(m_filters);
  m_filters = nullptr;
  m_count = 0;
  m_channels = m_bands = 0;
}

void BiquadBank::SetBand(uint32_t band, float sampleRate, uint32_t type, float frequency, float gainDb, float q) {
  if (band >= m_bands) return;
  for (uint32_t c = 0; c < m_channels; ++c) Filter(c, band).ComputeCoefficients(type, sampleRate, frequency, gainDb, q);
}

void BiquadBank::EnableBand(uint32_t band, uint8_t on) {
  // Shifting a 32-bit value by 32 or more is undefined.
  if (band >= 32) return;
  if (on == 1)
    m_enabled |= 1u << band;
  else
    m_enabled &= ~(1u << band);
}

void BiquadBank::Process(SndAudioBuffer* buffer) {
  // Buffer channels beyond the bank's own stay unfiltered.
  const uint32_t channels = buffer->NumChannels() < m_channels ? buffer->NumChannels() : m_channels;
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t b = 0; b < m_bands; ++b)
      if (BandEnabled(b)) Filter(c, b).ProcessBuffer(buffer->Channel(c), buffer->uValidFrames);
}

void BiquadBank::Reset() {
  // Coefficients and band switches survive; only the filter memories are zeroed.
  for (uint32_t i = 0; i < m_count; ++i) m_filters[i].Reset();
}

}  // namespace DSP
