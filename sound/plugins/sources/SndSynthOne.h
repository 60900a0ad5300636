// The two-oscillator synthesiser: two wavetable oscillators with their own
// transposition, level, pulse width and polarity, the first optionally
// frequency-modulated by the second, summed or ring-modulated, optionally
// computed at four times the rate and filtered down, then coloured noise
// and an output level. The pitch is a fixed frequency or the note of the
// MIDI event that started the voice.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspNoise.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/sources/SndBuiltInSource.h"

struct SndSynthOneOscParams {
  uint32_t waveform = 0;     // 0 sine, 1 triangle, 2 square, 3 sawtooth
  int32_t transposition = 0;  // cents
  float levelDb = 0.0f;
  float pulseWidth = 50.0f;  // percent
  uint8_t invert = 0;
};

// IDs 1-18; the bank block (48 bytes) in the order SetParamBlock reads it.
class CSndSynthOneParams final : public CSndBuiltInParams<CSndSynthOneParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  int32_t frequencyMode = 0;  // 1: 0 fixed, 1 the MIDI note, other 8 Hz
  float frequency = 0.0f;     // 2
  uint32_t combineMode = 0;   // 3: 0 mix, other ring
  float outputLevelDb = 0.0f;  // 4
  uint32_t noiseColour = 0;    // 5
  float noiseLevelDb = 0.0f;   // 6
  SndSynthOneOscParams osc[2];  // 7-11, 12-16
  float fmAmount = 0.0f;        // 17, percent
  uint8_t oversampling = 1;     // 18, read at Init
};

// A linearly ramped value: sample k of a block uses current + (k + 1) x increment.
struct ValueRamp {
  float increment = 0.0f;
  float target = 0.0f;
  float current = 0.0f;

  float At(uint32_t k) const { return current + float(k + 1) * increment; }
  void Set(float value) {
    target = current = value;
    increment = 0.0f;
  }
  void Glide(float value, uint32_t length) {
    if (value == target) return;
    if (length == 0) return Set(value);
    increment = (value - current) / float(length);
    target = value;
  }
  void End() {
    current = target;
    increment = 0.0f;
  }
};

struct SndSynthOneOscProc {
  uint32_t index = 0;
  const float* table = nullptr;
  uint32_t waveform = 0;
  float phase = 0.0f;  // cycles, in [0, 1)
  ValueRamp ratio;
  ValueRamp level;
  ValueRamp pulseWidth;
  uint8_t negate = 0;
};

struct FmPolicyNone {};
struct FmPolicyWith {};
struct PwmPolicyNone {};
struct PwmPolicyWith {};
struct SampleCbxPolicyMix {};
struct SampleCbxPolicyRing {};

class CSndSynthOneDsp {
 public:
  CSndSynthOneDsp();
  void Init(const CSndSynthOneParams& params, float sampleRate, uint32_t midiEvent);
  void Reset(const CSndSynthOneParams* params);
  void SetParams(const CSndSynthOneParams& params, uint32_t frames);
  // Scratch: 4 floats per processed sample. False when an oscillator has no table.
  bool Process(uint32_t frames, float* out, float* scratch);

  float BaseFrequency() const { return m_baseFrequency; }
  const DSP::BiquadFilter<DSP::SingleChannelPolicy>& Lowpass(int i) const { return m_lowpass[i]; }

  template <class Fm, class Pwm>
  void SimdProcOscX(uint32_t count, float base, SndSynthOneOscProc& osc, float* out, const float* mod, float* work);
  template <class Fm, class Pwm>
  void GetSampleIndices(uint32_t count, float base, float period, SndSynthOneOscProc& osc, const ValueRamp& fm,
                        const float* mod, uint32_t* first, uint32_t* second, float* fractions);
  template <class Policy>
  void CombineSamples(uint32_t count, const float* o1, const float* o2, float* out);

 private:
  void RunOscillator(SndSynthOneOscProc& osc, uint32_t count, float* out, const float* mod, float* work);
  void ApplyRamps(const CSndSynthOneParams& params, uint32_t outputLength, uint32_t oscLength, bool glide);
  static uint32_t ValidMidiEvent(uint32_t event);

  float m_rate = 48000.0f;
  float m_rateReciprocal = 0.0f;
  float m_processingRate = 0.0f;
  float m_period = 0.0f;
  float m_ceiling = 20000.0f;
  uint8_t m_oversampling = 1;
  uint8_t m_mix = 1;
  SndSynthOneOscProc m_osc[2];
  ValueRamp m_noiseLevel;
  ValueRamp m_outputLevel;
  ValueRamp m_fmAmount;
  DSP::BiquadFilter<DSP::SingleChannelPolicy> m_lowpass[3];
  uint32_t m_noiseColour = 0;
  DSP::Noise m_noise;
  float m_baseFrequency = 8.0f;
  uint32_t m_midiEvent = 0;  // type, channel, note, velocity from the low byte up
};

class CSndSynthOneSource final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override {
    m_dsp.Reset(m_params);
    return SND_Success;
  }
  float GetDurationMs() override { return 0.0f; }
  SNDRESULT StopLooping() override { return SND_Success; }
  SNDRESULT SkipFrames(uint32_t* /*ioFrames*/) override { return SND_NotImplemented; }
  void Execute(SndAudioBuffer* out) override;

  const CSndSynthOneDsp& Dsp() const { return m_dsp; }

 private:
  CSndSynthOneParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  SND::ISndPluginSourceContext* m_context = nullptr;
  uint32_t m_midiEvent = 0;
  uint8_t m_oversampling = 1;
  float m_rate = 48000.0f;
  uint32_t m_scratchBytes = 0;
  float* m_scratch = nullptr;
  CSndSynthOneDsp m_dsp;
};
