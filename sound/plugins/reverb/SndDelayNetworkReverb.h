// The compact reverb: the summed input, DC-blocked, optionally pre-delayed
// and tone-corrected, feeds 4, 8, 12 or 16 delay lines damped by one-pole
// filters and mixed back by a Householder reflection; each output channel
// gets the dry input plus a fixed signed sum of the filtered lines.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"

constexpr uint32_t kSndDelayNetworkMaxLines = 16;
inline constexpr float kSndDelayNetworkDefaultDelays[kSndDelayNetworkMaxLines] = {
    13.62f, 15.66f, 17.52f, 19.02f, 20.83f, 22.6f, 24.05f, 24.78f,
    25.6f,  26.09f, 26.55f, 26.91f, 28.04f, 29.09f, 29.9f,  30.86f,
};
// Sign of line k in output slot c.
extern const int8_t kSndDelayNetworkOutputTaps[6][kSndDelayNetworkMaxLines];

class CSndDelayNetworkReverbParams final : public CSndBuiltInParams<CSndDelayNetworkReverbParams> {
 public:
  static const SndParamTable kTable;
  // 1; 31 for a null value or an ID above 23.
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed = 1; }

  float reverbTime = 4.0f;
  float hfRatio = 2.0f;
  float dry = 0.70794576f;  // -3 dB
  float wet = 0.31622776f;  // -10 dB
  uint32_t lines = 8;
  float preDelay = 0.0f;  // seconds
  uint32_t stored6 = 1;
  uint32_t customDelays = 0;
  float delaysMs[kSndDelayNetworkMaxLines] = {};
  uint8_t changed = 1;
};

class CSndDelayNetworkReverbEffect final : public CSndBuiltInEffect {
 public:
  // 1; 78 for a layout other than a standard one of front channels; 2 for
  // a line count other than 4, 8, 12 or 16; 52 when memory runs out.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  // What the tests look at.
  uint32_t LineLength(uint32_t i) const { return m_lengths[i]; }
  uint32_t TailFrames() const { return m_tailFrames; }
  float ToneT0() const { return m_t0; }
  float ToneT1() const { return m_t1; }
  float LineGain(uint32_t i) const { return m_gain[i]; }
  float LinePole(uint32_t i) const { return m_pole[i]; }
  uint32_t Channels() const { return m_channels; }
  uint32_t PreDelayFrames() const { return m_preLength; }

  using Routine = void (CSndDelayNetworkReverbEffect::*)(SndAudioBuffer*);

 private:
  enum Layout { kMono, kStereo, kMulti };

  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;
  void FreeBuffers();
  SNDRESULT SetUp(SndChannelConfig config);
  void UpdateCoefficients();
  template <uint32_t kLines, int kLayout>
  void Process(SndAudioBuffer* io);

  static const Routine kRoutines[3][4];

  Routine m_routine = nullptr;
  CSndDelayNetworkReverbParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_alloc = nullptr;
  float m_coefTime = 0.0f, m_coefRatio = 0.0f;
  float* m_pre = nullptr;
  uint32_t m_preCursor = 0, m_preLength = 0;
  float m_t0 = 1.0f, m_t1 = 0.0f, m_toneState = 0.0f;
  uint32_t m_lineCount = 0;
  uint32_t m_lengths[kSndDelayNetworkMaxLines] = {};
  uint32_t m_reads[kSndDelayNetworkMaxLines] = {};  // frame of each line's next read
  float* m_groups[4] = {};                          // M frames of four lanes each
  uint32_t m_groupFrames[4] = {};
  uint32_t m_cursor[4] = {};
  float m_gain[kSndDelayNetworkMaxLines] = {}, m_pole[kSndDelayNetworkMaxLines] = {},
        m_y[kSndDelayNetworkMaxLines] = {};
  float m_dcIn = 0.0f, m_dcOut = 0.0f, m_dcPole = 0.0f;
  float m_dryStart = 0.0f, m_wetStart = 0.0f;
  SndEffectTail m_tail;
  uint32_t m_tailFrames = 0;
  uint32_t m_fs = 0;
  uint32_t m_channels = 0;
  bool m_onAuxBus = false;
};
