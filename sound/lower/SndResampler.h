// Linear-interpolation resampler with a 16.16 fixed-point read position and
// a per-frame pitch ramp. It turns 16-bit interleaved or non-interleaved
// float input at the media's rate into non-interleaved float at the output
// rate, through a table of routines by pitch mode and format index.
#pragma once

#include "sound/core/SndAudioBuffer.h"

enum : uint32_t {
  SND_PITCH_MODE_BYPASS = 0,  // step exactly 0x10000
  SND_PITCH_MODE_FIXED = 1,
  SND_PITCH_MODE_RAMP = 2,
  SND_PITCH_RAMP_LENGTH = 1024,
  SND_RESAMPLER_FORMAT_UNSUPPORTED = 255,
};

class CSndResampler;
// (input, output, requested frames, state) -> 45 when the output is full,
// 43 when more input is needed.
typedef SNDRESULT (*SndResamplerRoutine)(SndAudioBuffer* in, SndAudioBuffer* out, uint32_t requested,
                                         CSndResampler* r);

class CSndResampler {
 public:
  // Format index: 16-bit 0 mono, 1 stereo, 2 three or four channels, 3 more;
  // float 4-7 alike; anything else 255.
  static uint8_t FormatIndex(const SndAudioFormat& format);
  // step = round(ratio x 2^(cents / 1200) x 65536), saturating at 0xFFFFFFFF.
  static uint32_t StepFromPitch(float ratio, float cents);
  // The routine of (mode, format index), and for tests the N-channel
  // routine the specialised mono and stereo ones must equal bit for bit.
  static SndResamplerRoutine Routine(uint32_t mode, uint32_t formatIndex);
  static SndResamplerRoutine GenericRoutine(uint32_t mode, bool isFloat);

  // 1; 2 for an unsupported format, a rate or channel count of 0, or when
  // the previous-sample store cannot be allocated.
  SNDRESULT Init(const SndAudioFormat& format, uint32_t outputRate);
  void Term();
  void SetPitch(float cents, bool interpolate);
  void SetPitchImmediate(float cents);
  // Runs routines until the input is empty or the output holds the
  // requested frames; 17 at once for an input without valid frames.
  SNDRESULT Execute(SndAudioBuffer* in, SndAudioBuffer* out);
  // Hands over to the next source's format: same channel count.
  SNDRESULT SwitchFormat(const SndAudioFormat& format, float cents, SndAudioBuffer* out, uint32_t outputRate);
  void ResetInputOffset() { m_inputOffset = 0; }

  // 16-bit multi-channel bypass writes interleaved output.
  bool OutputInterleaved() const {
    return m_mode == SND_PITCH_MODE_BYPASS && (m_formatIndex == 2 || m_formatIndex == 3);
  }
  uint32_t Mode() const { return m_mode; }
  uint32_t CurrentStep() const { return m_currentStep; }
  uint32_t TargetStep() const { return m_targetStep; }
  uint32_t RampCount() const { return m_rampCount; }
  uint64_t Position() const { return m_position; }
  float RateRatio() const { return m_ratio; }
  uint8_t FormatIndexValue() const { return m_formatIndex; }
  uint32_t NumChannels() const { return m_channels; }

  // Routine state: read and written by the routines.
  uint32_t m_inputOffset = 0;
  uint32_t m_outputOffset = 0;
  uint64_t m_position = 0x10000;  // 16.16; wide so that a saturated step cannot wrap it
  uint32_t m_currentStep = 0;
  uint32_t m_targetStep = 0;
  uint32_t m_rampCount = 0;
  uint32_t m_rampIncrement = 1;
  uint32_t m_requestedFrames = 0;
  uint32_t m_mode = SND_PITCH_MODE_BYPASS;
  float m_ratio = 1.0f;
  float m_lastPitch = 0.0f;
  uint8_t m_formatIndex = SND_RESAMPLER_FORMAT_UNSUPPORTED;
  uint8_t m_channels = 0;
  uint16_t m_blockAlignByte = 0;
  uint8_t m_firstPitch = 1;
  // The last input sample of each channel, one value per channel of the
  // format (16-bit or float by the format), sized at Init.
  int16_t* m_prev16 = nullptr;
  float* m_prevFloat = nullptr;

 private:
  void UpdateMode();
  void* m_prevStore = nullptr;
  uint32_t m_prevCapacity = 0;
};
