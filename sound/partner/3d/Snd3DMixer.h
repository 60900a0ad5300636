// The 3D mixer (260/3): a bus's mixer that renders every voice routed into
// it on a source processor of its own and adds it, with the engine's gain
// ramp, to the bus's first two channels.
#pragma once

#include "sound/partner/3d/Snd3DSource.h"

// The bus-wide switches (260/3's parameters).
class CSnd3DMixerParams : public CSndBuiltInParams<CSnd3DMixerParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t id, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  // The settings with angles, distance and room at 0; the two switches after.
  Snd3DInputSettings Get(uint8_t* anglesFromEngine, uint8_t* distanceFromEngine);

  Snd3DInputSettings settings;
  uint8_t anglesFromEngine = 0;
  uint8_t distanceFromEngine = 0;
};

struct Snd3DMixerInput {
  explicit Snd3DMixerInput(const spatial_memory::MANAGER& m) : processor(m) {}
  spatial_core::SpSourceProcessor processor;
  Snd3DMixerInput* previous = nullptr;
  Snd3DMixerInput* next = nullptr;
  SND::ISndPluginMixerInputContext* key = nullptr;
};

class CSnd3DMixer final : public SND::ISndPluginMixer {
 public:
  explicit CSnd3DMixer(SND::ISndPluginMemAlloc* allocator);
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Reset() override { return SND_Success; }
  SNDRESULT GetInfo(SndPluginInfo* out) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginMixerContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  void InputAdded(SND::ISndPluginMixerInputContext* input) override;
  void InputRemoved(SND::ISndPluginMixerInputContext* input) override;
  void MixInput(SND::ISndPluginMixerInputContext* input, float previousGain, float currentGain, SndAudioBuffer* in,
                SndAudioBuffer* mix) override;
  void AllInputsMixed(SndAudioBuffer*) override {}
  void EffectsDone(SndAudioBuffer*, SND::ISndPluginMeter*) override {}

  // 0 when connected, 1 when there was no memory for the input.
  int Connect(SND::ISndPluginMixerInputContext* input);
  Snd3DMixerInput* Find(SND::ISndPluginMixerInputContext* input) const;
  uint32_t InputCount() const;

 private:
  void Disconnect(Snd3DMixerInput* input);

  spatial_memory::MANAGER m_manager;
  CSnd3DMixerParams* m_params = nullptr;
  SND::ISndPluginMixerContext* m_context = nullptr;
  float m_mono[spatial_core::kMaxFrames];
  spatial_core::SpStereoScratch m_scratch;
  Snd3DMixerInput* m_head = nullptr;
  Snd3DMixerInput* m_tail = nullptr;
};
