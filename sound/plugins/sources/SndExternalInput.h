// The application's own audio in a voice: three process-wide callbacks that
// the application sets describe the format, fill each buffer and give an
// extra volume; the source applies a smoothed gain to what was filled.
#pragma once

#include "sound/plugins/dsp/SndBuiltInEffect.h"
#include "sound/plugins/sources/SndBuiltInSource.h"
#include "sound/plugins/sources/SndLevelSmoother.h"

// Fills the voice's buffer: data, valid frames and state.
typedef void (*SndExternalInputFillFunc)(SndPlayingID playingID, SndAudioBuffer* buffer);
// May rewrite the format the voice's source is initialised with.
typedef void (*SndExternalInputFormatFunc)(SndPlayingID playingID, SndAudioFormat* format);
// A linear gain applied on top of the parameter's.
typedef float (*SndExternalInputVolumeFunc)(SndPlayingID playingID);

extern SndExternalInputFillFunc SndExternalInputFillCallback;
extern SndExternalInputFormatFunc SndExternalInputFormatCallback;
extern SndExternalInputVolumeFunc SndExternalInputVolumeCallback;

// Sets the three slots (any may be null), before the voices that use them start.
void SndExternalInputSetCallbacks(SndExternalInputFillFunc fill, SndExternalInputFormatFunc format,
                                  SndExternalInputVolumeFunc volume);

// ID 1: gain (dB). Bank block: the gain (4 bytes).
class CSndExternalInputParams final : public CSndBuiltInParams<CSndExternalInputParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float gainDb = 0.0f;
};

class CSndExternalInputSource final : public CSndBuiltInSource {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  SNDRESULT Reset() override { return SND_Success; }
  float GetDurationMs() override { return 0.0f; }
  SNDRESULT StopLooping() override { return SND_Fail; }
  SNDRESULT SkipFrames(uint32_t* /*ioFrames*/) override { return SND_NotImplemented; }
  void Execute(SndAudioBuffer* out) override;

 private:
  float Gain(SndPlayingID playingID) const;
  SndPlayingID PlayingID() const;

  CSndExternalInputParams* m_params = nullptr;
  SND::ISndPluginSourceContext* m_context = nullptr;
  SndLevelSmoother m_gain;
  SndAudioFormat m_format{};
};
