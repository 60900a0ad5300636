// The signal generator: a wavetable waveform at a fixed frequency or
// sweeping over each cycle, or white or pink noise, shaped by an envelope
// (attack-decay-sustain-release, or a duration with 5 ms fades), repeated
// as the voice's loop count asks and scaled by a smoothed level.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/sources/SndBuiltInSource.h"
#include "sound/plugins/sources/SndLevelSmoother.h"

// IDs 0-17 in the order of the fields below their comments; the bank block
// (69 bytes) holds them in the order SetParamBlock reads them. IDs 0, 1 and
// 6 are read with every buffer, the others at Init.
class CSndSignalGeneratorParams final : public CSndBuiltInParams<CSndSignalGeneratorParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float levelDb = 0.0f;           // 0
  float startFrequency = 440.0f;  // 1
  float startOffsetMin = 0.0f;    // 2
  float startOffsetMax = 0.0f;    // 3
  uint8_t sweep = 0;              // 4
  int32_t sweepShape = 0;         // 5: 1 curved, other linear
  float endFrequency = 0.0f;      // 6
  float endOffsetMin = 0.0f;      // 7
  float endOffsetMax = 0.0f;      // 8
  int32_t waveform = 0;           // 9: 0-3 tables, 4 white, 5 pink noise
  int32_t envelopeMode = 0;       // 10: 1 attack-decay-sustain-release
  float duration = 1.0f;          // 11
  float attack = 0.0f;            // 12
  float decay = 0.0f;             // 13
  float sustain = 0.0f;           // 14
  float sustainLevelDb = 0.0f;    // 15
  float release = 0.0f;           // 16
  uint32_t channelMask = 4;       // 17
};

// The white and pink noise of every generator draw from one process-wide
// seed; tests put it back to its start.
void SndSignalGeneratorResetNoiseSeed();

class CSndSignalGeneratorSource final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  float GetDurationMs() override { return float(double(m_endPosition) * 1000.0 / m_rate); }
  float GetEnvelope() override { return m_envelope; }
  SNDRESULT StopLooping() override;
  SNDRESULT SkipFrames(uint32_t* /*ioFrames*/) override { return SND_NotImplemented; }
  void Execute(SndAudioBuffer* out) override;

  void GenerateSine(float* out, uint32_t frames);
  void GenerateSineSweepLinear(float* out, uint32_t frames);
  void GenerateSineSweepCurved(float* out, uint32_t frames);
  void GenerateWave(float* out, uint32_t frames);
  void GenerateWaveSweepLinear(float* out, uint32_t frames);
  void GenerateWaveSweepCurved(float* out, uint32_t frames);
  void GenerateWhiteNoise(float* out, uint32_t frames);
  void GeneratePinkNoise(float* out, uint32_t frames);
  // Waveforms above 5: silence with the envelope's timing.
  void GenerateSilence(float* out, uint32_t frames);

 private:
  enum SweepKind { kFixed, kLinear, kCurved };
  // The frequency along the cycle: start + slope x f(position).
  struct Sweep {
    float start = 0.0f;
    float slope = 0.0f;
    enum { kNone, kLinearPos, kSquared, kRoot } law = kNone;
    float At(float position) const;
  };
  struct Lowpass {
    float b0, b1, b2, a1, a2;
    float x1, x2, y1, y2;
    float Process(float x);
  };
  typedef void (CSndSignalGeneratorSource::*Routine)(float*, uint32_t);

  void StartCall();
  Sweep MakeSweep(SweepKind kind, uint32_t cycleScale) const;
  template <uint32_t kOversampling>
  void GenerateTable(float* out, uint32_t frames, SweepKind kind);
  // The envelope, level and cycle steps of one output sample of value s.
  float Tail(float s);
  float White();

  uint32_t m_rate = 48000;
  uint16_t m_loopCount = 1;
  uint64_t m_position = 0;
  uint32_t m_cyclePosition = 0;
  uint64_t m_endPosition = 0;
  uint32_t m_cycleLength = 0;
  uint32_t m_tableIndex = 0;
  float m_tableFraction = 0.0f;
  float m_startOffset = 0.0f;
  float m_ceiling = 20000.0f;
  float m_endOffset = 0.0f;
  bool m_finite = true;
  // pink noise
  uint32_t m_pinkCounter = 0;
  float m_pinkSum = 0.0f;
  float* m_pinkRows = nullptr;  // 30
  // envelope
  float m_slopes[4] = {};
  uint32_t m_segmentLengths[4] = {};
  uint16_t m_segment = 0;
  uint32_t m_inSegment = 0;
  float m_envelope = 0.0f;
  float m_startFrequency = 0.0f;  // limited, for the current call
  float m_endFrequency = 0.0f;
  Routine m_routine = nullptr;
  const float* m_table = nullptr;
  CSndSignalGeneratorParams m_fixed;  // the values of Init
  Lowpass m_lowpass[3] = {};
  CSndSignalGeneratorParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  SndLevelSmoother m_level;

  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override { SndPluginFreeArray(allocator, m_pinkRows); }
};
