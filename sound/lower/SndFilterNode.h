// The voice filters: a low-pass then a high-pass biquad driven by values
// from 0 to 100, with an eight-step glide when a value changes, a short
// tail after a filter turns off, and no cost while off.
#pragma once

#include "sound/lower/SndPipelineNode.h"
#include "sound/plugins/dsp/DspBiquad.h"

// One filter's value and glide.
struct SndBQFParams {
  float fCurrent = 0.0f;  // the value the coefficients last settled on
  float fTarget = 0.0f;   // set by the voice
  uint16_t uStep = 8;     // 0-8; 8 = settled
  uint8_t uTail = 0;      // frames still to filter after turning off
  uint8_t bBypass = 1;
  uint8_t bChanged = 1;   // set by the voice with a new target
  uint8_t bFirst = 1;     // until the first processing after creation or reset

  // The voice writes a new target; a running glide continues from where
  // it had got to.
  void SetTarget(float value) {
    if (uStep < 8) fCurrent = fCurrent + (fTarget - fCurrent) * float(uStep) / 8.0f;
    fTarget = value;
    bChanged = 1;
  }
};

typedef DSP::BiquadFilter<DSP::MultiChannelPolicy> SndVoiceBiquad;

// Value (0-100) to cut-off and coefficients of each filter.
struct SndLpfParamEval {
  static float Cutoff(float value, float sampleRate);  // 20000 Hz at 0, 7000 at 30, 16.8 at 100
  static void Design(SndVoiceBiquad* filter, float value, float sampleRate);
};
struct SndHpfParamEval {
  static float Cutoff(float value, float sampleRate);  // 16.8 Hz at 0, 7000 at 70, 20000 at 100
  static void Design(SndVoiceBiquad* filter, float value, float sampleRate);
};

// One frame of one filter over every channel of the buffer.
template <class Eval>
void SndVoiceFilterExecute(SndAudioBuffer* buffer, SndBQFParams* params, SndVoiceBiquad* filter, float sampleRate);

class CSndVoiceFilterPair {
 public:
  // Both filters to the initial state; both channel memories allocated
  // through the plug-in allocator: 1, or 2 (nothing kept).
  SNDRESULT Init(uint32_t channels, uint8_t flag, uint32_t sampleRate);
  void Term();
  // first = 1 on both and both memories zeroed.
  void Reset();
  void Execute(SndAudioBuffer* buffer);

  SndVoiceBiquad lowPass;
  SndVoiceBiquad highPass;
  SndBQFParams lowPassParams;
  SndBQFParams highPassParams;
  uint8_t flag = 0;

 private:
  uint32_t m_channels = 0;
  float m_sampleRate = 48000.0f;
};

class CSndFilterNode : public CSndPipelineNode {
 public:
  ~CSndFilterNode() override { m_pair.Term(); }
  SNDRESULT Init(uint32_t channels, uint8_t flag, uint32_t sampleRate) {
    return m_pair.Init(channels, flag, sampleRate);
  }
  void Term() { m_pair.Term(); }
  // Filters the state's buffer when it holds data.
  void Execute(SndPipelineState* state);

  void ReleaseOutput() override {
    if (m_input) m_input->ReleaseOutput();
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override {
    return m_input ? m_input->SkipFrames(ioFrames) : SND_DataReady;
  }
  void EnterVirtual(uint32_t behaviour) override {
    m_pair.Reset();
    if (m_input) m_input->EnterVirtual(behaviour);
  }

  CSndVoiceFilterPair& Filters() { return m_pair; }

 private:
  CSndVoiceFilterPair m_pair;
};
