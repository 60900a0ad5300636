// The plug-in and codec registry: plug-in keys to the factory functions of
// effects, sources, mixers and codecs. Filled once at start-up, read later
// by the bank's effect items and the lower engine.
#pragma once

#include "sound/core/SndTypes.h"

namespace SND {
class ISndPluginMemAlloc;
class ISndPluginParams;
}  // namespace SND
class CSndPBI;
class CSndVoiceInstance;
struct SndPluginInfo;

enum : uint32_t {
  SND_PLUGIN_TYPE_CODEC = 1,
  SND_PLUGIN_TYPE_SOURCE = 2,
  SND_PLUGIN_TYPE_EFFECT = 3,
  SND_PLUGIN_TYPE_MIXER = 6,
};

typedef void* (*SndPluginCreateFunc)(SND::ISndPluginMemAlloc* allocator);
typedef SND::ISndPluginParams* (*SndPluginParamsCreateFunc)(SND::ISndPluginMemAlloc* allocator);
// A codec's source for a voice, made on the voice's instance record (whose
// pPBI is the playback instance); null when none can be made.
typedef void* (*SndCodecSourceCreateFunc)(CSndVoiceInstance* instance);

// ((company << 4) | (type & 0xF)) + (plug-in ID << 16).
constexpr uint32_t SndPluginKey(uint32_t type, uint32_t company, uint32_t pluginID) {
  return ((company << 4) | (type & 0xF)) + (pluginID << 16);
}

// The only parameter object a voice or bus hands its parent's mixer through
// the effect its property 57 names: the per-voice 3D parameters (company
// 260, ID 4). A record of any other plug-in is not handed on.
constexpr uint32_t kSndPositioningParamsKey = SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 260, 4);

class CSndPluginRegistry {
 public:
  static SNDRESULT AddPlugin(uint32_t type, uint32_t company, uint32_t pluginID, SndPluginCreateFunc creator,
                             SndPluginParamsCreateFunc paramsCreator);
  static SNDRESULT AddCodec(uint32_t company, uint32_t codecID, SndCodecSourceCreateFunc streamed,
                            SndCodecSourceCreateFunc inMemory);
};

SNDRESULT SndPluginRegistryInit();
SNDRESULT SndPluginRegistryTerm();
SNDRESULT SndPluginRegistryCreatePlugin(SND::ISndPluginMemAlloc* allocator, uint32_t key, void** outPlugin);
// Creates the plug-in of `key` where a slot needs one of the kind `type`
// (source, effect or mixer) and fills `outInfo` with its information. A
// plug-in whose information names another kind (a source key in an effect
// slot) is terminated at once and the creation answers 2, as when the key
// is not registered: the caller never casts it to an interface it lacks.
SNDRESULT SndPluginRegistryCreatePluginOfType(SND::ISndPluginMemAlloc* allocator, uint32_t key, uint32_t type,
                                              SndPluginInfo* outInfo, void** outPlugin);
SNDRESULT SndPluginRegistryCreateParams(SND::ISndPluginMemAlloc* allocator, uint32_t key,
                                        SND::ISndPluginParams** outParams);
void* SndPluginRegistryCreateCodecSource(CSndVoiceInstance* instance, uint32_t streamType, uint32_t codecKey);
// Entry counts (plug-ins, codecs) and a membership test, for tests and tools.
uint32_t SndPluginRegistryPluginCount();
uint32_t SndPluginRegistryCodecCount();
bool SndPluginRegistryHas(uint32_t key);

namespace SND {
namespace SoundEngine {
SNDRESULT RegisterPlugin(uint32_t type, uint32_t company, uint32_t pluginID, SndPluginCreateFunc creator,
                         SndPluginParamsCreateFunc paramsCreator);
SNDRESULT RegisterCodec(uint32_t company, uint32_t codecID, SndCodecSourceCreateFunc streamed,
                        SndCodecSourceCreateFunc inMemory);
}  // namespace SoundEngine
}  // namespace SND
