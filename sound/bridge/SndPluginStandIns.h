// The codecs and plug-ins the game bridge registers. Those not built yet
// have creators that make nothing: registration and lookup work; creating an
// instance answers that none could be made.
#pragma once

#include "sound/core/SndPluginRegistry.h"

struct SndBridgeRegistration {
  uint32_t type;  // 1 codec, 2 source, 3 effect, 6 mixer
  uint32_t company;
  uint32_t id;
  bool paramsOnly;  // registered with a parameter creator only
  // Codecs: the creators of their streamed and in-memory sources (null: a
  // stand-in that makes none).
  SndCodecSourceCreateFunc streamedSource = nullptr;
  SndCodecSourceCreateFunc inMemorySource = nullptr;
  // Plug-ins: the creators of the plug-in and of its parameter object (null:
  // a stand-in that makes none).
  SndPluginCreateFunc create = nullptr;
  SndPluginParamsCreateFunc createParams = nullptr;
};

// The two codecs and the 32 plug-ins, in the bridge's call order.
extern const SndBridgeRegistration kSndBridgeRegistrations[34];

SND::ISndPluginParams* SndStandInCreateParams(SND::ISndPluginMemAlloc* allocator);
void* SndStandInCreatePlugin(SND::ISndPluginMemAlloc* allocator);
void* SndStandInCreateCodecSource(CSndVoiceInstance* instance);
