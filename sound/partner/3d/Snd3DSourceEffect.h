// The 3D source effect (260/0): out of place, any channels in, binaural
// stereo out, with distance attenuation and room, in the voice budget.
#pragma once

#include "sound/partner/3d/Snd3DSource.h"

class CSnd3DSourceEffect final : public SND::ISndPluginOutOfPlaceEffect {
 public:
  static constexpr uint32_t kMaxInputChannels = 20;

  explicit CSnd3DSourceEffect(SND::ISndPluginMemAlloc* allocator);
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Reset() override;
  SNDRESULT GetInfo(SndPluginInfo* out) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  void Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) override;
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;

  spatial_core::SpSourceProcessor& Processor() { return m_processor; }

 private:
  CSnd3DSourceParams* m_params = nullptr;
  spatial_core::SpSourceProcessor m_processor;
  SND::ISndPluginEffectContext* m_context = nullptr;
  float m_mono[spatial_core::kMaxFrames];
  uint8_t m_registered = 0;
};
