// What a plug-in asks of the voice it runs on (`SND::ISndPluginEmitterInfo`),
// answered from a playback instance and its game object: a voice context
// answers for its current instance, a source plug-in's host for the one it
// plays. Audio thread only.
#pragma once

#include "sound/core/SndPluginInterfaces.h"
#include "sound/lower/SndVoiceInstance.h"

class CSndInstanceEmitterInfo : public SND::ISndPluginEmitterInfo {
 public:
  SndGameObjectID GetGameObjectID() override;
  // Rays of the game object (every listener).
  uint32_t GetNumEmitterListenerPairs() override;
  SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) override;
  // The game object's position count when it has several, else 1.
  uint32_t GetNumPositions() override;
  SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) override;
  uint32_t GetMultiPositionType() override;
  float GetGameObjectScaling() override;
  uint32_t GetListenerMask() override;
  // The position of the first listener of the mask that hears the voice.
  SNDRESULT GetListenerData(uint32_t mask, void* out) override;
  SndPlayingID GetPlayingID() override;
  float GetPriority() override;

 protected:
  // The instance answered for (never null while a plug-in runs).
  virtual CSndVoiceInstance* EmitterInstance() = 0;
};

// 20 log10(g) by the float's exponent and a short series of its mantissa
// (within 0.01 dB; g > 0).
float SndFastLevelDb(float g);
