// The multi-stage effect (company 256, ID 110): every channel runs through
// an input gain, then the enabled ones of seven stages in a fixed order
// (band limit, saturation, filter, noise floor, preset filter bank, gate,
// reducer), then a wet/dry mix with the signal after the input gain. Only
// stages enabled at Init get state; a stage runs in a block when it was
// prepared and is enabled, and takes new values when its group changed.
#pragma once

#include <stdint.h>

#include "sound/partner/limiter/ProcessMemoryBlock.h"
#include "sound/partner/multistage/MultiStageStages.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// Parameter groups, each with its changed flag and enable switch.
struct MultiStageValues {
  struct BandLimit {
    int32_t lowPassOrder = 0;  // 1: two sections, other: one
    float lowPassFrequency = 18000.0f, lowPassResonance = 0.0f;
    int32_t highPassOrder = 0;
    float highPassFrequency = 40.0f, highPassResonance = 0.0f;
    uint8_t changed = 1, enable = 0;
  } bandLimit;
  struct Saturation {
    int32_t type = 0;
    float drive = 0.0f, character = 0.0f, asymmetry = 0.0f;
    uint8_t changed = 1, enable = 0;
  } saturation;
  struct Filter {
    int32_t type = 1;  // 0 high-pass, 1 peaking, 2 low-pass
    float frequency = 1000.0f, resonance = 0.0f, gainDb = -96.0f;
    uint8_t changed = 1, enable = 0;
  } filter;
  struct NoiseFloor {
    float levelDb = -96.0f, lowPassFrequency = 18000.0f, highPassFrequency = 40.0f, duckThresholdDb = 0.0f,
          duckedDb = -20.0f, recoveryMs = 20.0f;
    uint8_t changed = 1, enable = 0;
  } noiseFloor;
  struct Gate {
    float thresholdDb = -40.0f, floorDb = 0.0f, attackMs = 1.0f, holdMs = 10.0f, releaseMs = 100.0f;
    uint8_t changed = 1, enable = 0;
  } gate;
  struct PresetBank {
    int32_t preset = 0;
    float frequencyScale = 100.0f;  // percent
    uint8_t changed = 1, enable = 0;
  } presetBank;
  struct Reducer {
    int32_t resolution = 0, holdLength = 0;
    float bandwidth = 0.0f;
    uint8_t changed = 1, enable = 0;
  } reducer;
  struct Output {
    float inputGain = 1.0f, wetGain = 1.0f;  // linear
    float mix = 100.0f;                      // percent wet
    uint8_t changed = 1;
  } output;

  void SetChanged(uint8_t stages, uint8_t outputFlag) {
    bandLimit.changed = saturation.changed = filter.changed = noiseFloor.changed = gate.changed =
        presetBank.changed = reducer.changed = stages;
    output.changed = outputFlag;
  }
};

// IDs: enables 0, 10, 20, 30, 50, 60, 70 (first byte, stored as 0 or 1);
// saturation 1-4, gate 11-15, presets 21-22, reducer 31-33 (31 and 32 as
// floats truncated), input and wet gain 40-41 (dB, kept linear), mix 42,
// band limit 51-56, filter 61-64, noise floor 71-76. Integer IDs 1, 21, 51,
// 54 and 61 take the value's 32 bits as an integer. Bank block: 139 bytes.
class CSndMultiStageParams final : public CSndBuiltInParams<CSndMultiStageParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  // A clone raises the seven stages' changed flags.
  void MarkChanged() { values.SetChanged(1, values.output.changed); }

  MultiStageValues values;
};

class CSndMultiStageEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override { return SND_Success; }
  void Execute(SndAudioBuffer* io) override;

  uint32_t TailFrames() const { return m_tailFrames; }
  uint32_t StagesPrepared() const { return m_stagesPrepared; }
  const MultiStageSaturation& Saturation() const { return m_saturation; }
  const MultiStagePresetBank& PresetBank() const { return m_presetBank; }
  const MultiStageBandLimit& BandLimit() const { return m_bandLimit; }
  const MultiStageFilter& Filter() const { return m_filter; }
  const MultiStageReducer& Reducer() const { return m_reducer; }
  const MultiStageNoiseFloor& NoiseFloor() const { return m_noiseFloor; }
  const MultiStageGate& Gate() const { return m_gate; }

  // The effect's noise: seed x 214013 + 2531011, read as a signed word x 2^-32.
  static float NextNoise(uint32_t* seed) {
    *seed = *seed * 214013u + 2531011u;
    return float(int32_t(*seed)) * 2.3283064e-10f;
  }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  enum Stage { BAND_LIMIT, SATURATION, FILTER, NOISE_FLOOR, PRESET_BANK, GATE, REDUCER, STAGE_COUNT };
  void ApplyChanged(const MultiStageValues& v);

  CSndMultiStageParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  uint32_t m_seed = 784329;
  uint32_t m_stagesPrepared = 0;
  uint32_t m_sampleRate = 0;
  uint32_t m_channels = 0;
  float m_inputGain = 1.0f, m_wetGain = 1.0f, m_mix = 100.0f;  // last applied
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
  ProcessMemoryBlock m_blocks[STAGE_COUNT];
  MultiStageBandLimit m_bandLimit;
  MultiStageSaturation m_saturation;
  MultiStageFilter m_filter;
  MultiStageNoiseFloor m_noiseFloor;
  MultiStagePresetBank m_presetBank;
  MultiStageGate m_gate;
  MultiStageReducer m_reducer;
};
