// Channel beds for headphones through fixed virtual loudspeakers: the
// stereo widener (260/1) renders the side signal of a stereo bus through
// two side speakers; the 5.1 virtualiser (260/2) renders front, centre and
// surround channels through five speakers and a room. Both in place.
#pragma once

#include "sound/partner/3d/Snd3DSource.h"

namespace spatial_core {

class SpStereoVirtualizer {
 public:
  SpStereoVirtualizer();
  void SwitchOn();  // resets every part and applies the built-in preset at once
  void SwitchOff();
  bool On() const { return m_on != 0; }
  void Process(float* left, float* right, uint32_t count);

 private:
  uint8_t m_on = 0;
  float m_inputGain = 1.0f, m_directGain = 1.0f, m_sideGain = 1.0f, m_lowGain = 1.0f;
  float m_width = 0.0f;
  SpCrossoverLowpass m_crossover[2];
  SpBinauralSettings m_settings[2];
  SpBinauralSource m_speakers[2];
  SpEQSelect m_eqSelect;
  SpEQUnit m_correction;
  SpParametricEQ m_output;
  SpStereoScratch m_low, m_side, m_renderLeft, m_renderRight;
};

class SpSurroundVirtualizer {
 public:
  explicit SpSurroundVirtualizer(const spatial_memory::MANAGER& m);
  // The built-in preset with these room settings.
  void SwitchOn(const SpRoomSettings& room);
  void SwitchOff();
  bool On() const { return m_on != 0; }
  // Six channels in (front L, R, centre, LFE, side L, R); the pair out.
  void Process(float* const channels[6], float* outLeft, float* outRight, uint32_t count);
  void ReleaseReverbs() { m_room.ReleaseReverbs(); }

  float frontGain = 0.0f, centreGain = 0.0f, lowGain = 0.0f, surroundGain = 0.0f, directGain = 0.0f;
  SpRoomModel& Room() { return m_room; }

 private:
  uint8_t m_on = 0;
  float m_width = 0.0f;
  SpBinauralSettings m_settings[5];
  SpBinauralSource m_speakers[5];  // front left, front right, centre, rear left, rear right
  SpEQUnit m_frontCorrection, m_rearCorrection;
  SpParametricEQ m_frontEq, m_rearEq, m_outputEq;
  SpRoomModel m_room;
  SpStereoScratch m_front;
  float m_centre[kMaxFrames];
  float m_lfe[kMaxFrames];
  SpStereoScratch m_surround, m_side, m_renders[5];
};

}  // namespace spatial_core

class CSnd3DSwitchParams : public CSndBuiltInParams<CSnd3DSwitchParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t id, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  uint8_t on = 0;
};

struct SndRoomSimValues {
  uint8_t on = 0;
  uint8_t roomOn = 0;
  float distance = 0.0f;
  float room = 0.0f;
  uint8_t roomSim = 0;
  bool operator==(const SndRoomSimValues&) const = default;
};

class CSndRoomSimParams : public CSndBuiltInParams<CSndRoomSimParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t id, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  SndRoomSimValues values;
};

class CSnd3DSwitchEffect final : public CSndBuiltInEffect {
 public:
  SNDRESULT Reset() override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  void Execute(SndAudioBuffer* io) override;

 private:
  CSnd3DSwitchParams* m_params = nullptr;
  spatial_core::SpStereoVirtualizer m_dsp;
};

class CSndRoomSimEffect final : public CSndBuiltInEffect {
 public:
  explicit CSndRoomSimEffect(SND::ISndPluginMemAlloc* allocator);
  SNDRESULT Reset() override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                 SND::ISndPluginParams* params, SndAudioFormat* format) override;
  void Execute(SndAudioBuffer* io) override;
  spatial_core::SpSurroundVirtualizer& Dsp() { return m_dsp; }

 private:
  CSndRoomSimParams* m_params = nullptr;
  SndRoomSimValues m_applied;
  spatial_core::SpSurroundVirtualizer m_dsp;
};
