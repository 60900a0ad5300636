// The test tone (a sine of a given frequency, level and duration) and timed
// silence with a random spread. Both repeat their duration as many times
// as the voice's loop count asks (0: endless) and then say the end (17).
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/sources/SndBuiltInSource.h"

// IDs: 0 frequency (Hz), 1 level (dB, kept linear), 2 duration (s),
// 3 channel mask. Bank block (16 bytes): the four in that order.
class CSndToneSourceParams final : public CSndBuiltInParams<CSndToneSourceParams> {
 public:
  enum : uint8_t { kFrequency = 1, kGain = 2, kDuration = 4, kChannelMask = 8 };
  static const SndParamTable kTable;

  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed = 0xFF; }

  float frequency = 440.0f;
  float gain = 0.2511886f;  // -12 dB
  float duration = 1.0f;
  uint32_t channelMask = 4;
  uint8_t changed = 0xFF;
};

class CSndToneSource final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override {
    m_position = 0;
    return SND_Success;
  }
  float GetDurationMs() override { return float(m_length) * float(m_loopCount) / float(m_rate) * 1000.0f; }
  SNDRESULT StopLooping() override {
    m_loopCount = 1;
    return SND_Success;
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void Execute(SndAudioBuffer* out) override;

 private:
  uint32_t RepetitionLength() const;
  // Frames granted of `frames` from the position on; the state in `state`.
  uint32_t Grant(uint32_t frames, SNDRESULT* state) const;
  void Sine(float* out, uint32_t frames);

  uint32_t m_length = 0;  // one repetition, a multiple of 4
  uint32_t m_position = 0;
  uint32_t m_rate = 48000;
  uint16_t m_loopCount = 1;
  float m_phase = 0.0f;  // radians in [-pi, pi)
  float m_phaseStep = 0.0f;
  float m_previousGain = 1.0f;
  CSndToneSourceParams* m_params = nullptr;
};

// IDs: 0 duration, 1 random offset minimum, 2 maximum (seconds). Bank block
// (12 bytes): the three floats.
class CSndSilenceSourceParams final : public CSndBuiltInParams<CSndSilenceSourceParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float duration = 1.0f;
  float offsetMin = 0.0f;
  float offsetMax = 0.0f;
};

class CSndSilenceSource final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override {
    m_position = 0;
    return SND_Success;
  }
  float GetDurationMs() override { return float(m_loopCount) * m_duration * 1000.0f; }
  SNDRESULT StopLooping() override {
    m_loopCount = 1;
    return SND_Success;
  }
  SNDRESULT Seek(uint32_t frame) override;
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void Execute(SndAudioBuffer* out) override;

 private:
  // All repetitions in bytes, from the current duration parameter.
  uint64_t TotalBytes() const;

  uint32_t m_rate = 48000;
  uint32_t m_bytesPerSample = 4;
  uint64_t m_position = 0;  // frames x bytes per sample
  float m_offset = 0.0f;    // seconds, drawn at Init
  uint16_t m_loopCount = 1;
  float m_duration = 0.0f;  // effective duration at Init
  CSndSilenceSourceParams* m_params = nullptr;
};
