// The delay-line pitch shifter: two read taps, half a window apart, sweep
// through a short circular buffer at the pitch ratio's rate and are
// crossfaded so that each is silent where it jumps; an optional biquad
// colours the shifted signal, mixed with the dry one.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"
#include "sound/plugins/time/SndPitchShiftParts.h"

// IDs: 0 input mode (0 .. 5), 1 process LFE, 2 sync dry, 3 dry level (dB),
// 4 wet level (dB), 5 window (ms), 6 pitch (cents), 7 filter type (0 none,
// 1 .. 7 the biquad designs 0 .. 6), 8 filter gain (dB), 9 filter
// frequency, 10 filter Q; higher IDs are accepted and ignored. Bank block
// (38 bytes): mode, dry, wet, window, LFE byte, sync byte, pitch, filter
// type, gain, frequency, Q.
class CSndDelayPitchParams final : public CSndBuiltInParams<CSndDelayPitchParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed = 0x7FF; }

  struct Values {
    uint32_t inputMode = 0;
    uint8_t processLfe = 0;
    uint8_t syncDry = 0;
    float dry = 1.0f;
    float wet = 1.0f;
    float windowMs = 50.0f;
    float ratio = 1.0f;
    uint32_t filterType = 0;
    float filterGain = 1.0f;
    float filterFrequency = 1000.0f;
    float filterQ = 1.0f;
  } v;
  uint16_t changed = 0x7FF;  // bit n: parameter n
};

// The swept taps over one buffer per processed channel.
struct SndDelayPitchCore {
  float** buffers = nullptr;
  uint32_t* writes = nullptr;
  float* offsets = nullptr;
  uint32_t channels = 0;
  uint32_t length = 0;  // c, a multiple of 4
  float rate = 0.0f;    // 1 - ratio

  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t length);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  void SetRatio(float ratio);
  void Process(uint32_t channel, const float* x, float* y, uint32_t n);
};

class CSndDelayPitchEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  const SndDelayPitchCore& Core() const { return m_core; }
  uint32_t WindowFrames() const { return m_window; }
  uint32_t DryDelayFrames() const { return m_dry.Length(); }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  void CopyValues();
  void Select(SndChannelConfig config);
  SNDRESULT BuildCore();
  SNDRESULT BuildFilter();
  SNDRESULT BuildDryDelays(uint32_t channels);
  void Process(SndAudioBuffer* io, float* scratch);

  CSndDelayPitchParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  bool m_onAuxBus = false;
  uint32_t m_channels = 0;
  float m_rate = 48000.0f;
  SndChannelConfig m_config = 0;
  SndDelayPitchCore m_core;
  SndShiftFilter m_filter;
  SndDryDelays m_dry;
  CSndDelayPitchParams::Values m_cur, m_prev;
  uint32_t m_selection = 0;  // speaker mask of the input mode
  uint32_t m_selected = 0;   // channels it selects
  uint32_t m_window = 0;     // samples
  SndEffectTail m_tail;
};
