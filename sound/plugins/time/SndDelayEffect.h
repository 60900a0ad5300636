// The delay: one feedback delay line per channel, mixed with the dry signal
// by a wet share and scaled by an output level, with a tail long enough for
// the echoes to fall by 60 dB.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// IDs: 0 delay time (s), 1 feedback (%), 2 wet/dry mix (% wet), 3 output
// level (dB), 4 feedback enabled, 5 LFE flag. Bank block (18 bytes): delay,
// feedback, wet/dry, output level (floats), feedback-enabled and LFE bytes.
class CSndDelayParams final : public CSndBuiltInParams<CSndDelayParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { tailChanged = rebuild = 1; }

  float feedback = 0.0f;   // factor
  float wetDry = 0.5f;     // wet share
  float outputLevel = 1.0f;
  uint8_t feedbackEnabled = 0;
  uint8_t tailChanged = 1;
  float delayTime = 0.5f;  // seconds
  uint8_t lfe = 1;
  uint8_t rebuild = 1;
};

class CSndDelayEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  uint32_t LineLength() const { return m_length; }
  uint32_t TailFrames() const { return m_tailFrames; }
  uint32_t Lines() const { return m_lineCount; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  SNDRESULT AllocateLines(uint32_t channels);
  void ComputeTail();

  CSndDelayParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  float** m_lines = nullptr;  // one per channel
  uint32_t m_lineCount = 0;
  uint32_t m_length = 0;
  uint32_t m_pos = 0;
  uint32_t m_channels = 0;
  SndEffectTail m_tail;
  CSndDelayParams m_prev;
  float m_rate = 48000.0f;
  uint32_t m_tailFrames = 0;
  bool m_onAuxBus = false;
};
