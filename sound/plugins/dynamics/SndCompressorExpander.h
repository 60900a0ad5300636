// The compressor (lowers a signal above a threshold) and the downward
// expander (lowers it below one): a smoothed mean-square detector, a gain
// computer in dB smoothed with attack and release coefficients, per channel
// or on all channels linked, and an output gain. They share their
// parameters, their state and their loop; only the gain law differs.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"

struct SndDynamicsValues {
  float threshold;   // dB
  float ratio;       // R:1; 0 or below, or not a number, counts as 1
  float attack;      // seconds
  float release;     // seconds
  float outputGain;  // linear (set in dB)
  uint8_t lfe;       // kept with the values; every channel is processed alike
  uint8_t link;      // 1: one detector for all channels
};

// IDs: 0 threshold, 1 ratio, 2 attack, 3 release, 4 output gain (dB), 5 LFE
// flag, 6 link channels. Bank block (22 bytes): the five floats, then the
// LFE flag and the link byte. No change flags: the effect reads the values
// at every Execute. The two effects' tables differ only in their defaults.
class CSndDynamicsParams : public SND::ISndPluginParams {
 public:
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  SndDynamicsValues values;

 protected:
  // The defaults of the table.
  explicit CSndDynamicsParams(const SndParamTable* table);

 private:
  const SndParamTable* m_table;
};

class CSndCompressorParams final : public CSndBuiltInParams<CSndCompressorParams, CSndDynamicsParams> {
 public:
  static const SndParamTable kTable;
  CSndCompressorParams() : CSndBuiltInParams(&kTable) {}
};

class CSndExpanderParams final : public CSndBuiltInParams<CSndExpanderParams, CSndDynamicsParams> {
 public:
  static const SndParamTable kTable;
  CSndExpanderParams() : CSndBuiltInParams(&kTable) {}
};

class CSndDynamicsEffect : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  // One detector: the smoothed gain-computer value g (dB) and the smoothed
  // mean square.
  struct Detector {
    float g;
    float ms;
  };
  // A detector that a not-a-number or infinite input reached starts afresh.
  static Detector ValidDetector(const Detector& d) {
    const float sum = d.g + d.ms;
    return sum - sum == 0.0f ? d : Detector{0.0f, 0.0f};
  }
  float AttackCoefficient() const { return m_attackCoef; }
  float ReleaseCoefficient() const { return m_releaseCoef; }
  bool Linked() const { return m_linked; }

 protected:
  enum Law : uint8_t { kCompressor, kExpander };
  explicit CSndDynamicsEffect(Law law) : m_law(law) {}
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  template <class GainLaw, bool kLinked>
  void Run(SndAudioBuffer* buffer, const SndDynamicsValues& v);
  void RefreshCoefficients(const SndDynamicsValues& v);

  CSndDynamicsParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  Detector* m_detectors = nullptr;
  uint32_t m_detectorCount = 0;
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  float m_prevGain = 1.0f;
  float m_msCoef = 0.0f;
  float m_attackTime = 0.0f;
  float m_attackCoef = 0.0f;
  float m_releaseTime = 0.0f;
  float m_releaseCoef = 0.0f;
  Law m_law;
  bool m_linked = false;
};

class CSndCompressorEffect final : public CSndDynamicsEffect {
 public:
  CSndCompressorEffect() : CSndDynamicsEffect(kCompressor) {}
};

class CSndExpanderEffect final : public CSndDynamicsEffect {
 public:
  CSndExpanderEffect() : CSndDynamicsEffect(kExpander) {}
};
