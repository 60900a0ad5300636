// The codecs and plug-ins the game bridge registers, with their creators.
// Those not built yet have stand-in creators that make nothing: their
// registration and lookup work, and creating an instance answers that none
// could be made.
#pragma once

#include "sound/core/SndPluginRegistry.h"

SND::ISndPluginParams* SndStandInCreateParams(SND::ISndPluginMemAlloc* allocator);
void* SndStandInCreatePlugin(SND::ISndPluginMemAlloc* allocator);
void* SndStandInCreateCodecSource(CSndPBI* instance);

struct SndBridgeRegistration {
  uint32_t type;  // 1 codec, 2 source, 3 effect, 6 mixer
  uint32_t company;
  uint32_t id;
  bool paramsOnly;  // registered with a parameter creator only
  SndPluginCreateFunc create = &SndStandInCreatePlugin;
  SndPluginParamsCreateFunc createParams = &SndStandInCreateParams;
};

// The two codecs and the 32 plug-ins, in the bridge's call order.
extern const SndBridgeRegistration kSndBridgeRegistrations[34];
