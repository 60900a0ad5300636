// The gain effect: every channel scaled by a gain in dB, gliding across the
// block after a change.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"

// IDs: 0 gain (dB), 1 second gain (dB). Bank block (8 bytes): the two
// floats. The second gain is kept and converted with every block but not
// applied: which channels it would scale is not settled.
class CSndGainParams final : public CSndBuiltInParams<CSndGainParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float gainDb = 0.0f;
  float secondGainDb = 0.0f;
};

class CSndGainEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override { return SND_Success; }
  void Execute(SndAudioBuffer* io) override;

  float PreviousSecondGain() const { return m_prevSecondGain; }

 private:
  CSndGainParams* m_params = nullptr;
  uint32_t m_channels = 0;
  float m_prevGain = 1.0f;
  float m_prevSecondGain = 1.0f;
};
