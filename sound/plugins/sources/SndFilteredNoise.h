// The two filtered-noise sources: noise through a bank of two-pole
// resonators, one per band, over a repeating cycle shaped by curves.
// B: four modulation groups (speed, frequency, sharpness, gain) and a pan
// along a path of positions. A: bands placed in the plane, hearing a speed
// that wanders in gusts with the delay of their place along a direction.
#pragma once

#include "sound/plugins/dsp/DspNoise.h"
#include "sound/plugins/sources/SndBuiltInSource.h"
#include "sound/plugins/sources/SndResonatorBank.h"

// A modulation group: fixed value, per-voice random range, use of its curve.
struct SndNoiseGroup {
  float value = 0.0f;
  float range = 0.0f;
  uint8_t useCurve = 0;
};

// Bank records of source B.
struct SndNoiseBandB {
  float frequency, q, gain;  // gain linear
};
struct SndNoisePathPoint {
  float time, x, y;
};

// The channel mask of an output-channel value: 0 one channel, 2 four
// speakers (played as two channels), other two channels.
uint32_t SndNoiseChannelMask(uint16_t value);

class CSndFilteredNoiseParamsB final : public SND::ISndPluginParams {
 public:
  enum { kSpeed = 0, kFrequency = 1, kSharpness = 2, kGain = 3 };
  // The variable part's ID, and the table's numbers of its fields.
  static constexpr uint16_t kVariablePart = 0x7FFF;
  enum : uint16_t {
    kCentreBand = 0x8000,
    kBandCount,
    kBandFrequency,
    kBandQ,
    kBandGain,
    kPathCount,
    kPathLength,
    kPathTime,
    kPathX,
    kPathY,
  };
  static const SndParamTable kTable;

  ~CSndFilteredNoiseParamsB() override { ReleaseVariable(); }
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const void* block, uint32_t size) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float cycleLength = 10.0f;
  float cycleSpread = 0.0f;
  uint16_t outputChannels = 3;
  float referenceDistance = 10.0f;  // x 0.01
  float rollOff = 0.5f;
  float amplitudeExponent = 1.0f;
  float rate = 1.0f;
  uint16_t noiseColour = 0;
  float timeJitter = 0.0f;
  float valueJitter = 0.0f;
  uint8_t distanceAttenuation = 1;
  uint16_t modulationPoints = 1;
  SndNoiseGroup groups[4] = {{0, 0, 1}, {}, {}, {}};  // gain value stored linear
  SndNoiseCurve curves[4];
  int16_t centreBand = -1;
  uint32_t bandCount = 0;
  SndNoiseBandB* bands = nullptr;
  uint32_t pathCount = 0;
  float pathLength = 0.0f;
  SndNoisePathPoint* path = nullptr;
  SND::ISndPluginMemAlloc* allocator = nullptr;
  uint8_t dirty = 15;

 private:
  // Bands, curves and path; false when memory ran out.
  bool ReadVariable(SndParamBlockReader& r);
  void ReleaseVariable();
};

class CSndFilteredNoiseSourceB final : public CSndBuiltInSource {
 public:
  ~CSndFilteredNoiseSourceB() override { m_speedCurve.Release(); }
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  float GetDurationMs() override { return float(m_loopCount) * m_cycleLength * 1000.0f; }
  SNDRESULT StopLooping() override {
    m_loopCount = 1;
    return SND_Success;
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void Execute(SndAudioBuffer* out) override;

  // Inspection.
  uint32_t SubBlockFrames(uint32_t frames) const;
  float BandFactor(uint32_t band) const { return m_bands[band].factor; }
  float CycleLength() const { return m_cycleLength; }
  const SndNoiseCurve& SpeedCurve() const { return m_speedCurve; }

 private:
  struct Band {
    SndNoiseBandB record;  // the voice's copy
    float factor, frequency, q, gain;
    float frequencyOffset, qOffset, gainFactor;
  };

  // Steps 3-6 of a buffer: path restart, modulation table, the cycle.
  SNDRESULT Advance(uint32_t frames, bool render, SndAudioBuffer* out);
  bool NewCycleLength();
  bool RandomiseSpeedCurve();
  void ComputeSpeedIntegral();
  void Update(uint32_t frames);
  void PathPoint(float position, float* x, float* y);
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

  SndNoiseCurve m_speedCurve;
  CSndFilteredNoiseParamsB* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  Band* m_bands = nullptr;
  SndResonatorGroup* m_groups = nullptr;
  float* m_modulation = nullptr;  // 4 x M
  uint32_t m_completedCycles = 0;
  uint16_t m_loopCount = 1;
  float m_cycleLength = 10.0f;
  float m_randomPart = 0.0f;
  uint32_t m_hints[4] = {};
  uint32_t m_channels = 2;
  float m_rate = 48000.0f;
  float m_invRate = 0.0f;
  float m_cycleTime = 0.0f;
  float m_groupValues[4] = {};
  float m_speedOffset = 0.0f;
  float m_pan[2] = {}, m_panIncrement[2] = {}, m_panTarget[2] = {};
  SndNoiseRandom m_random;
  DSP::Noise m_noise;
  uint32_t m_bandCount = 0;
  uint32_t m_modulationPoints = 1;
  uint32_t m_pathCount = 0;
  SndNoisePathPoint* m_path = nullptr;  // the voice's copy
  uint32_t m_pathHint = 0;
  float m_pathPosition = 0.0f;
  float m_cumulative = 0.0f;
  float m_cycleIntegral = 0.0f;
  float m_pathLength = 0.0f;
  float m_recordedTime = 0.0f, m_recordedSpeed = 0.0f;
  bool m_pathRestart = true;
  bool m_firstUpdate = true;
  bool m_newCycle = false;
  uint8_t m_dirty = 0;
};

// Bank records of source A: distance, angle (degrees), frequency, Q, gain (linear).
struct SndNoiseBandA {
  float distance, angle, frequency, q, gain;
};

class CSndFilteredNoiseParamsA final : public SND::ISndPluginParams {
 public:
  enum { kSpeed, kDirection, kDepth, kRate, kFrequency, kSharpness, kGain, kGroups };
  enum : uint8_t { kDirectionChanged = 1 };
  // The variable part's ID, and the table's numbers of its fields.
  static constexpr uint16_t kVariablePart = 0x7FFF;
  enum : uint16_t {
    kBandCount = 0x8000,
    kSpreadDistance,
    kBandDistance,
    kBandAngle,
    kBandFrequency,
    kBandQ,
    kBandGain,
  };
  static const SndParamTable kTable;

  ~CSndFilteredNoiseParamsA() override { ReleaseVariable(); }
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const void* block, uint32_t size) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float cycleLength = 10.0f;
  float cycleSpread = 0.0f;
  uint16_t outputChannels = 3;
  float referenceDistance = 5.0f;
  float rollOff = 0.5f;
  float amplitudeExponent = 0.5f;
  float rate = 1.0f;
  SndNoiseGroup groups[kGroups] = {{8.0f, 0, 0}, {}, {0.15f, 0, 0}, {0.03f, 0, 0}, {}, {}, {}};
  SndNoiseCurve curves[kGroups];
  float spreadDistance = 30.0f;
  uint32_t bandCount = 0;
  SndNoiseBandA* bands = nullptr;
  SND::ISndPluginMemAlloc* allocator = nullptr;
  uint8_t dirty = 63;

 private:
  bool ReadVariable(SndParamBlockReader& r);
  void ReleaseVariable();
};

class CSndFilteredNoiseSourceA final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  float GetDurationMs() override { return float(m_loopCount) * m_cycleLength * 1000.0f; }
  SNDRESULT StopLooping() override {
    m_loopCount = 1;
    return SND_Success;
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void Execute(SndAudioBuffer* out) override;

  // The gust generator's random walk.
  struct Walk {
    float target = 0.0f, step = 0.0f, value = 0.0f, level = 0.0f;
    SndNoiseRandom random;
    uint32_t segmentCalls = 0;   // inspection: the last segment's length
    float segmentMs = 0.0f;
    float Next(float speed, float depth, float rate, float period);
  };

  // Inspection.
  float Speed() const { return m_speed; }
  float BandDelay(uint32_t band) const { return m_bands[band].delay; }
  float BandTargetGain(uint32_t band) const { return m_groups[band / 4].target[band % 4]; }
  const Walk& Gusts() const { return m_walk; }
  float BandSpeed(uint32_t band) const { return m_bands[band].speed; }
  // The ring's entry written `age` updates before the newest (age 0).
  float RingEntry(uint32_t age) const { return m_ring[(m_ringIndex + m_ringLength - 1 - age % m_ringLength) % m_ringLength]; }
  uint32_t RingLength() const { return m_ringLength; }

 private:
  struct Band {
    SndNoiseBandA record;  // the voice's copy
    float delay, speed, frequency, q, gain;
    float frequencyOffset, qOffset, gainFactor;
  };

  void EvaluateCurves();
  // Advances the cycle by a buffer; 45 or 17.
  SNDRESULT AdvanceCycle(uint32_t frames);
  void GroupInputs();
  void Update(uint32_t frames);
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

  CSndFilteredNoiseParamsA* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  Band* m_bands = nullptr;
  SndResonatorGroup* m_groups = nullptr;
  uint32_t m_completedCycles = 0;
  uint16_t m_loopCount = 1;
  float m_frameDuration = 0.0f;
  float m_cycleTime = 0.0f;
  float m_cycleLength = 10.0f;
  float m_randomPart = 0.0f;
  uint32_t m_hints[CSndFilteredNoiseParamsA::kGroups] = {};
  float m_curveValues[CSndFilteredNoiseParamsA::kGroups] = {};
  uint32_t m_channels = 2;
  float m_speed = 8.0f, m_direction = 0.0f, m_depth = 0.0f, m_gustRate = 0.0f;
  float m_offsets[4] = {};
  SndNoiseRandom m_random;
  DSP::Noise m_noise;  // pink, on the voice's own seed
  float m_rate = 48000.0f;
  uint32_t m_bandCount = 0;
  float m_spreadDistance = 30.0f;
  bool m_firstUpdate = true;
  uint32_t m_ringLength = 1;
  float* m_ring = nullptr;
  uint32_t m_ringIndex = 0;
  Walk m_walk;
};
