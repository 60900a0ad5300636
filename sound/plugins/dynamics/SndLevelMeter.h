// The level meter: measures the signal that passes through it, unchanged,
// and drives a global game parameter with its level in dB, smoothed by
// attack, release and peak-hold times. All meters of the engine sit in one
// registry; once per frame its callback publishes, for every game parameter
// in use, the loudest of the meters on it. A meter keeps its voice alive
// after the input ends until its level has fallen to the floor.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"

// IDs (values copied as 32-bit words): 0 attack (s), 1 release (s), 2 mode
// (0 peak, other RMS), 4 floor (dB), 5 ceiling (dB), 6 hold (s), 0x7fff the
// game parameter driven. Bank block (25 bytes): attack, release, floor,
// ceiling, hold (floats), the mode byte, the game parameter (u32).
class CSndLevelMeterParams final : public CSndBuiltInParams<CSndLevelMeterParams> {
 public:
  static constexpr uint16_t kGameParameterID = 0x7FFF;
  static const SndParamTable kTable;

  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float attack = 0.0f;
  float release = 0.1f;
  uint32_t mode = 0;
  float floor = -48.0f;
  float ceiling = 6.0f;
  float hold = 0.0f;
  uint32_t gameParameter = 0;
};

struct SndLevelMeterRegistry;

class CSndLevelMeterEffect final : public CSndBuiltInEffect {
 public:
  static constexpr uint32_t kHistory = 8;

  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  // A registered meter is only marked: the frame callback publishes its
  // floor once more, then unlinks and frees it.
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  float Output() const { return m_output; }  // dB, what is published
  const float* History() const { return m_history; }

 private:
  friend struct SndLevelMeterRegistry;
  friend void SndLevelMeterFrameCallback(int32_t isTerm);
  float Published() const { return m_terminated ? m_floor : m_output; }

  CSndLevelMeterEffect* m_next = nullptr;
  CSndLevelMeterParams* m_params = nullptr;
  SND::ISndPluginEffectContext* m_context = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  SndLevelMeterRegistry* m_registry = nullptr;
  uint32_t m_sampleRate = 0;
  float m_holdTimer = 0.0f;  // seconds
  float m_peak = 0.0f;       // held peak, dB
  float m_output = 0.0f;     // dB
  float m_history[kHistory] = {};
  float m_floor = 0.0f;          // as last read
  uint32_t m_gameParameter = 0;  // as last read
  uint8_t m_terminated = 0;
};

// The engine-wide registry (null while no meter exists), and its per-frame
// callback. The registry lives in the lower engine's pool.
SndLevelMeterRegistry* SndLevelMeterSlot();
void SndLevelMeterFrameCallback(int32_t isTerm);
