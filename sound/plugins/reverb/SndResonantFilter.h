// The resonant filter bank: a list of two-pole resonators (frequency,
// bandwidth, gain), detuned, widened and spread at random once per
// instance, added to the dry signal of a mono voice. After the input ends
// the voice lives on while the ringing stays above -72 dB.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"

struct SndResonator {
  float frequency;  // Hz
  float stored;     // kept from the bank, not used by the processing
  float bandwidth;  // Hz
  float gainDb;
};

class CSndResonantFilterParams final : public SND::ISndPluginParams {
 public:
  // The resonator list's ID, and the table's numbers of the block's fields
  // that SetParam does not reach: the gain offset and the list's count and
  // record fields.
  static constexpr uint16_t kList = 32767;
  static constexpr uint16_t kGainOffset = 0x8000, kListCount = 0x8001, kListFrequency = 0x8002,
                            kListStored = 0x8003, kListBandwidth = 0x8004;
  static const SndParamTable kTable;
  ~CSndResonantFilterParams() override;
  // IDs 0-10 (a float each) and 32767 (a resonator list laid out as in the
  // bank block: a 16-bit count, then frequency, kept value and bandwidth per
  // resonator). 1; 31 for a null value or another ID; 52 when the list
  // cannot be allocated.
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const void* block, uint32_t size) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  // Replaces the list with `count` resonators of the block layout (the
  // reader at the count); 52 when it cannot be allocated.
  SNDRESULT ReadList(SndParamBlockReader& r);
  void FreeList();

  SND::ISndPluginMemAlloc* allocator = nullptr;
  float dry = 1.0f;
  float output = 1.0f;
  float frequencyOffset = 0.0f, frequencyRange = 0.0f;  // cents
  float bandwidthOffset = 0.0f, bandwidthRange = 0.0f;  // cents
  float gainRange = 0.0f;                               // dB
  float activePercent = 100.0f;
  uint8_t randomFrequency = 1, randomBandwidth = 1, randomGain = 1;
  SndResonator* resonators = nullptr;
  uint16_t count = 0;
  float gainOffsetDb = 0.0f;
};

// Two-pole resonator coefficients: g = 0.5 x 10^((gain - offset) / 20),
// a1 = 2 r cos w, a2 = -r^2 with r from the bandwidth, kept within the
// radius bounds. Bandwidths below 1 Hz are designed at 1 Hz.
void SndResonatorCoefficients(float gainOffsetDb, float frequency, float gainDb, float bandwidth, float sampleRate,
                              float* g, float* a1, float* a2);
// The pole radius r at angle w (radians) capped at 1 and raised to the
// lower bound: 1 at w = 0 falling to 0.75, 0.75 in the middle, rising to 1
// at w = pi.
float SndEnforcePoleRadiusBounds(float r, float w);

class CSndResonantFilterEffect final : public CSndBuiltInEffect {
 public:
  // 1; 78 unless the format is a lone centre channel; 52 when memory runs out.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  uint32_t ActiveCount() const { return m_active; }
  // Lane `i` of the coefficients: {g, a1, a2}.
  void Coefficients(uint32_t i, float out[3]) const;

 private:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;
  void Randomise();

  CSndResonantFilterParams* m_params = nullptr;
  uint32_t m_channels = 0;
  uint32_t m_fs = 0;
  float* m_state = nullptr;  // per channel, per group: w1[4], w2[4]
  float* m_coefs = nullptr;  // per group: g[4], a1[4], a2[4]
  uint32_t m_active = 0;
  float m_prevDry = 1.0f, m_prevOutput = 1.0f;
  SND::ISndPluginMemAlloc* m_alloc = nullptr;
  float m_tailX1 = 0.0f, m_tailY1 = 0.0f, m_tailPole = 0.0f;
};
