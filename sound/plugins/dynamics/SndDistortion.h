// The distortion: on every channel a three-band pre-equaliser, one of four
// waveshaping curves driven by a drive amount, a rectifier, a three-band
// post-equaliser, a wet/dry mix with the input under an output gain, and a
// 40 Hz DC blocker. Drive, curve, rectification, mix and gain glide across
// each block from their previous values.
#pragma once

#include "sound/plugins/dsp/DspBiquadBank.h"
#include "sound/plugins/dsp/DspNoise.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"

enum SndDistortionType : uint32_t {
  SND_DISTORTION_NONE = 0,
  SND_DISTORTION_OVERDRIVE = 1,
  SND_DISTORTION_EXPONENTIAL = 2,
  SND_DISTORTION_ASYMMETRIC = 3,
  SND_DISTORTION_HARD_CLIP = 4,  // other values act as none
};

struct SndDistortionBand {
  uint32_t type;  // the biquad designs' numbering (DSP::BiquadType)
  float gainDb;
  float frequency;  // Hz
  float q;
  uint8_t on;
  uint8_t changed;
};

struct SndDistortionValues {
  static constexpr uint32_t kBands = 6;  // pre-equaliser 0-2, post-equaliser 3-5

  SndDistortionBand bands[kBands];
  uint32_t type;
  float drive;          // 0-100
  float tone;           // 0-100
  float rectification;  // 0-100
  uint8_t changed;      // type, drive, tone or rectification
  float outputGain;     // linear (set in dB)
  float wetDry;         // percent of processed signal
};

// IDs 0-29: pre-equaliser band ID/10, field ID mod 10 (0 type, 1 gain dB,
// 2 frequency, 3 Q, 4 on); 30-59 the post-equaliser's; 60 type, 61 drive,
// 62 tone, 63 rectification, 64 output gain (dB), 65 wet/dry (%). Bank
// block (126 bytes): six 17-byte bands (type u32, gain, frequency, Q, on
// byte), type u32, drive, tone, rectification, output gain dB, wet/dry.
class CSndDistortionParams final : public CSndBuiltInParams<CSndDistortionParams> {
 public:
  static const SndParamTable kTable;
  CSndDistortionParams();
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged();

  SndDistortionValues values;
};

namespace DSP {

// The waveshaper with its drive: pre-gain P = 4 x 25^(drive/100) - 3 and
// output level 10^(-drive/100), both gliding from the previous values.
struct DistortionStage {
  uint32_t type = 0;
  float drive = 0.0f, prevDrive = 0.0f;
  float pregain = 1.0f, prevPregain = 1.0f;
  float tone = 0.0f, prevTone = 0.0f;

  // New current values; `first` also sets the previous ones.
  void Setup(uint32_t type, float drive, float tone, bool first);
  void Process(float* samples, uint32_t frames) const;
  void Advance() {
    prevDrive = drive;
    prevPregain = pregain;
    prevTone = tone;
  }
};

// Rectification 0-100: below 50 negative peaks are limited at a floor (0 at
// 50), above 50 negative samples are folded up (full-wave at 100).
struct Rectifier {
  enum : uint32_t { kOff = 0, kFloor = 1, kFold = 2 };
  uint32_t mode = kOff;
  float floor = 0.0f, prevFloor = 0.0f;
  float fold = 0.0f, prevFold = 0.0f;

  void Setup(float rectification, bool first);
  void Process(float* samples, uint32_t frames) const;
  void Advance() {
    prevFloor = floor;
    prevFold = fold;
  }
};

}  // namespace DSP

class CSndDistortionEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  const DSP::BiquadBank& PreEqualiser() const { return m_pre; }
  const DSP::BiquadBank& PostEqualiser() const { return m_post; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  void Refresh();

  CSndDistortionParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  DSP::DCBlocker* m_blockers = nullptr;  // one per channel
  DSP::BiquadBank m_pre;
  DSP::BiquadBank m_post;
  DSP::DistortionStage m_stage;
  DSP::Rectifier m_rectifier;
  SndDistortionValues m_snapshot{};
  uint32_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  float m_prevGain = 1.0f;
  float m_prevWetDry = 100.0f;
};
