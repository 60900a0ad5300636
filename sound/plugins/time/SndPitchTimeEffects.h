// The effects on the phase vocoder: the time stretch (the one effect that
// works out of place, consuming input at another rate than it produces
// output) and the two-voice pitch shifter.
#pragma once

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/DspPhaseVocoder.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/dsp/SndEffectTail.h"
#include "sound/plugins/time/SndPitchShiftParts.h"

// IDs: 0 FFT size, 1 stretch (% of the input's duration), 2 output gain
// (dB), 3 random stretch range (%); other IDs are accepted and ignored.
// Bank block (16 bytes): FFT size, stretch, random range, output gain.
class CSndFftPitchTimeParams final : public CSndBuiltInParams<CSndFftPitchTimeParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  struct Values {
    uint32_t fftSize = 2048;
    float stretch = 0.0f;  // percent
    float outputGain = 1.0f;
    float randomRange = 0.0f;  // percent
  } v;
};

class CSndFftPitchTimeEffect final : public SND::ISndPluginOutOfPlaceEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Reset() override;
  SNDRESULT GetInfo(SndPluginInfo* out) override;
  void Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) override;
  // Output frames of a virtual voice into the input frames they take.
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;

  // The stretch in force: stretch + random offset within 25 .. 1600 %.
  float EffectiveStretch() const;
  float RandomOffset() const { return m_offset; }
  const DSP::PhaseVocoder& Vocoder() const { return m_vocoder; }
  uint32_t Restarts() const { return m_restarts; }

 private:
  static void PassThrough(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out);

  CSndFftPitchTimeParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  uint32_t m_channels = 0;
  uint32_t m_rate = 48000;
  CSndFftPitchTimeParams::Values m_cur, m_prev;
  float m_offset = 0.0f;
  DSP::PhaseVocoder m_vocoder;
  bool m_vocoderReady = false;
  uint8_t m_counter = 0;
  uint8_t m_counting = 0;
  uint32_t m_restarts = 0;
};

// IDs: 0 input mode (0 .. 6), 1 process LFE, 2 sync dry, 3 dry level (dB),
// 4 wet level (dB), 5 FFT size, then per voice (6 .. 12, 13 .. 19):
// enabled, pitch (cents), gain (dB), filter type (0 none, 1 .. 7 the biquad
// designs 0 .. 6), filter gain (dB), frequency, Q; higher IDs are accepted
// and ignored. Bank block (68 bytes): the two voices (enabled byte, pitch,
// gain, filter type, filter gain, frequency, Q: 25 bytes each), then input
// mode, dry, wet, FFT size, LFE byte, sync byte.
class CSndHarmonizerParams final : public CSndBuiltInParams<CSndHarmonizerParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  void MarkChanged() { changed = 0xFFFFF; }

  struct Voice {
    uint8_t enabled = 0;
    float ratio = 1.0f;
    float gain = 1.0f;
    uint32_t filterType = 0;
    float filterGain = 1.0f;
    float filterFrequency = 1000.0f;
    float filterQ = 1.0f;
  };
  struct Values {
    Voice voices[2];
    uint32_t inputMode = 0;
    float dry = 1.0f;
    float wet = 1.0f;
    uint32_t fftSize = 1024;
    uint8_t processLfe = 0;
    uint8_t syncDry = 0;
  } v;
  uint32_t changed = 0xFFFFF;  // bit n: parameter n
};

class CSndHarmonizerEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override;
  void Execute(SndAudioBuffer* io) override;

  bool Active() const { return m_active; }
  uint32_t Selected() const { return m_selected; }
  uint32_t FftSize() const { return m_fftSize; }
  bool VoiceBuilt(uint32_t v) const { return m_voices[v].built; }

 protected:
  void ReleaseMemory(SND::ISndPluginMemAlloc* allocator) override;

 private:
  struct VoiceState {
    DSP::PhaseVocoder vocoder;
    bool built = false;
    SndShiftFilter filter;
  };

  void CopyValues();
  void Select(SndChannelConfig config);
  SNDRESULT BuildVoices();
  SNDRESULT BuildFilter(uint32_t v);
  void FreeVoices();
  SNDRESULT BuildDryDelays(uint32_t channels);
  void ResetVoices();
  void Process(SndAudioBuffer* io, float* scratch);

  CSndHarmonizerParams* m_params = nullptr;
  SND::ISndPluginMemAlloc* m_allocator = nullptr;
  bool m_onAuxBus = false;
  uint32_t m_rate = 48000;
  uint32_t m_channels = 0;
  VoiceState m_voices[2];
  SndDryDelays m_dry;
  CSndHarmonizerParams::Values m_cur, m_prev;
  uint32_t m_selection = 0xFFFFFFFFu;
  uint32_t m_selected = 0;
  uint32_t m_fftSize = 1024;  // the size the voices run at
  bool m_active = false;
  SndEffectTail m_tail;
};
