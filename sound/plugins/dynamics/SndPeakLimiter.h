// The look-ahead peak limiter: the signal is delayed by the look-ahead
// while a peak detector with hold reads the undelayed input, so that the
// gain has come down when a peak leaves the delay. Hard-knee gain computer
// on peak levels in dB, per channel or linked, output gain, and a tail as
// long as the look-ahead.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

// IDs: 0 threshold (dB), 1 ratio, 2 look-ahead (s), 3 release (s), 4 output
// gain (dB), 5 LFE flag, 6 link channels. Bank block (22 bytes): threshold,
// ratio, look-ahead, release, output gain (floats), LFE flag, link byte.
class CSndPeakLimiterParams final : public CSndBuiltInParams<CSndPeakLimiterParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { coefficientsChanged = rebuild = 1; }

  float threshold = -12.0f;  // dB
  float ratio = 10.0f;       // 0 or below, or not a number, counts as 1
  float release = 0.2f;      // seconds
  float outputGain = 1.0f;   // linear
  uint8_t coefficientsChanged = 1;
  float lookAhead = 0.01f;   // seconds; less than one frame counts as one
  uint8_t lfe = 1;           // kept, not read by the processing
  uint8_t link = 1;
  uint8_t rebuild = 1;
};

class CSndPeakLimiterEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  // Smoothed overshoot g (dB), held peak P (linear) and its hold counter H.
  struct GainState {
    float g;
    float peak;
    uint32_t hold;
  };
  uint32_t LookAheadFrames() const { return m_lookAhead; }
  bool Linked() const { return m_linked; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  SNDRESULT Rebuild();
  void RefreshCoefficients();
  template <bool kLinked>
  void Run(SndAudioBuffer* buffer);

  CSndPeakLimiterParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  SndAudioFormat m_format{};
  uint32_t m_channels = 0;
  uint32_t m_stateCount = 0;
  uint32_t m_lookAhead = 0;  // L, frames
  GainState* m_states = nullptr;
  float* m_delay = nullptr;  // channels x L
  uint32_t m_pos = 0;
  SndEffectTail m_tail;
  float m_prevGain = 1.0f;
  float m_releaseCoef = 0.0f;
  float m_attackCoef = 0.0f;
  float m_slope = 0.0f;  // (1/ratio - 1) x 0.05: overshoot dB to decimal log of the gain
  bool m_linked = false;
  bool m_prime = false;
};
