// What the lower engine's mix buses ask of their bus node (a null bus is a
// root mix bus without a node), the mixer plug-in of a bus, the value a bus
// publishes to a game parameter, and the registry of bus callbacks.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/hierarchy/SndHierarchy.h"

// The nearest mixing bus above the bus (null without one).
CSndBusNode* SndBusCtxGetParentMixingBus(CSndBusNode* bus);
SndUniqueID SndBusCtxGetID(const CSndBusNode* bus);
// Bus volume (dB) up to the nearest mixing bus, or all the way up; without
// a bus the primary master bus's value all the way, else 0.
float SndBusCtxQueryValue(CSndBusNode* bus, bool allTheWay);
SndChannelConfig SndBusCtxGetChannelConfig(const CSndBusNode* bus);
// The effect of a slot (0 none) and whether it is bypassed.
uint32_t SndBusCtxGetEffect(const CSndBusNode* bus, uint32_t slot, bool* bypassed);
bool SndBusCtxAreEffectsBypassed(CSndBusNode* bus);
bool SndBusCtxHasMixerPlugin(const CSndBusNode* bus);
uint32_t SndBusCtxGetMixerPlugin(const CSndBusNode* bus, bool* shareset);
int32_t SndBusCtxGetPropertyEffect(const CSndBusNode* bus);
bool SndBusCtxIsAuxBus(const CSndBusNode* bus);

// A new mixer plug-in (0 removes it). A change stamped older than the last
// one accepted is ignored; the bus's voices hear of a different plug-in.
SNDRESULT SndBusSetMixerPlugin(CSndBusNode* bus, uint32_t pluginID, bool shareset, uint32_t stamp);

// Sets the game parameter the bus names (property 29) for everyone to the
// value, kept within properties 30 and 31 (0 and 200 when unset).
void SndBusPublishValueToGameParameter(CSndBusNode* bus, float value);

// The callbacks the game registers per bus (SND::SoundEngine::SetBusCallback
// and SetBusMeterCallback).
void SndBusCallbackRegistryInit();
void SndBusCallbackRegistryTerm();
// A null callback removes the bus's entry; 2 when memory fails.
SNDRESULT SndBusCallbackRegistrySet(SndUniqueID bus, SndBusCallbackFn fn);
SNDRESULT SndBusCallbackRegistrySetMeter(SndUniqueID bus, SndBusMeterCallbackFn fn, uint32_t flags);
// True when the bus has such a callback (which then ran, under the lock).
bool SndBusCallbackRegistryInvoke(SndUniqueID bus, SndBusCallbackRecord* record);
bool SndBusCallbackRegistryInvokeWithFlags(SndUniqueID bus, SND::ISndPluginMeter* meter, SndChannelConfig config);
// The engine's record that registers a callback (the command of
// SetBusCallback and SetBusMeterCallback); the bus's mix buses follow.
void SndBusCallbackCommand(const uint8_t* body);
bool SndBusCallbackRegistryHasCallback(SndUniqueID bus);
uint32_t SndBusCallbackRegistryGetFlags(SndUniqueID bus);
