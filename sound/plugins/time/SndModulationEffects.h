// The two effects driven by the low-frequency oscillators: gain modulation
// (a tremolo) and the modulated delay (chorus and flanger sounds).
#pragma once

#include "sound/plugins/dsp/DspLFO.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// IDs: 1 depth (%), 2 frequency (Hz), 3 waveform, 4 smoothing (%), 5 pulse
// width (%), 6 phase offset, 7 spread mode, 8 phase spread (degrees),
// 9 output gain (dB), 10 centre flag, 11 LFE flag; other IDs are accepted
// and ignored. Bank block (38 bytes): depth, frequency, waveform, smoothing,
// pulse width, phase offset, spread mode, phase spread, output gain, centre
// byte, LFE byte. Phase offset, spread and mode reach the oscillators only
// when their channels are set up again.
class CSndGainModulationParams final : public CSndBuiltInParams<CSndGainModulationParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { lfoChanged = channelsChanged = 1; }

  struct Values {
    float depth = 1.0f;
    DSP::LFOParams lfo;
    float outputGain = 1.0f;
    uint8_t centre = 1;
    uint8_t lfe = 1;
  } v;
  uint8_t lfoChanged = 1;
  uint8_t channelsChanged = 1;
};

class CSndGainModulationEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override { return SND_Success; }
  void Execute(SndAudioBuffer* io) override;

  const DSP::LFOSet& Oscillators() const { return m_lfos; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override { m_lfos.Term(allocator); }

 private:
  CSndGainModulationParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  CSndGainModulationParams::Values m_cur, m_prev;
  float m_rate = 48000.0f;
  DSP::LFOSet m_lfos;
};

// IDs: 0 delay time (ms), 1 wet/dry mix (% processed), 2 LFE flag, 5 blend,
// 6 feed-forward, 7 feedback, 8 waveform, 9 frequency (Hz), 10 depth (%),
// 14 modulation enabled, 16 output gain (dB), 17 centre flag, 18 smoothing
// (%), 19 pulse width (%), 20 phase offset, 21 spread mode, 22 phase spread;
// the IDs between them and above are accepted and ignored. Bank block
// (59 bytes): delay, blend, feed-forward, feedback, depth, frequency,
// waveform, smoothing, pulse width, phase offset, spread mode, phase spread,
// output gain, wet/dry mix, then the modulation, centre and LFE bytes.
class CSndModulatedDelayParams final : public CSndBuiltInParams<CSndModulatedDelayParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { paramsChanged = structureChanged = 1; }

  struct Values {
    float blend = 0.0f;
    float feedForward = 0.0f;
    float feedback = 0.0f;
    float depth = 0.0f;
    DSP::LFOParams lfo;
    float outputGain = 1.0f;
    float wetDry = 100.0f;  // percent of processed signal
    float delayMs = 3.0f;
    uint8_t modulation = 1;
    uint8_t centre = 0;
    uint8_t lfe = 0;  // kept, not read by the processing
  } v;
  uint8_t paramsChanged = 1;
  uint8_t structureChanged = 1;
};

// One channel's comb: nominal delay D, modulation range M, L = 2D + 1024.
struct CSndModulatedDelayLine {
  uint32_t delay = 0;
  uint32_t range = 0;
  uint32_t length = 0;
  float* buffer = nullptr;
  uint32_t write = 0;
  float prevFeedback = 0, prevFeedForward = 0, prevBlend = 0;
  float feedback = 0, feedForward = 0, blend = 0;

  // D, M and the coefficients for the values (the buffer is not touched).
  void Configure(float sampleRate, const CSndModulatedDelayParams::Values& v);
  void SetRange(float depth);
  // `n` frames in place; `mod` the bipolar values (null: unmodulated).
  void Process(float* x, uint32_t n, const float* mod);
};

class CSndModulatedDelayEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  uint32_t Channels() const { return m_channels; }
  const CSndModulatedDelayLine* Lines() const { return m_lines; }
  const DSP::LFOSet* Oscillators() const { return m_lfos; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  SNDRESULT BuildLines(uint32_t channels);
  SNDRESULT BuildOscillators(SndChannelConfig config);
  void FreeLines();
  void FreeOscillators();

  CSndModulatedDelayLine* m_lines = nullptr;
  uint32_t m_lineCount = 0;
  DSP::LFOSet* m_lfos = nullptr;
  CSndModulatedDelayParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  CSndModulatedDelayParams::Values m_cur, m_prev;
  SndEffectTail m_tail;
  uint32_t m_channels = 0;
  float m_rate = 48000.0f;
};
