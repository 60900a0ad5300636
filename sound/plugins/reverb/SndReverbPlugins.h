// The plug-ins of this library (company 0, effects): delay-network reverb
// 115, resonant filter bank 116, room reverb 118 and convolution reverb
// 127, with their creators.
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

// Init's answer for a channel layout the effect cannot process.
constexpr SNDRESULT kSndUnsupportedChannelConfig = 78;
// Init's answer when the effect needs media and has none.
constexpr SNDRESULT kSndNoMediaItem = 79;

void* SndCreateDelayNetworkReverbEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateDelayNetworkReverbParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateResonantFilterEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateResonantFilterParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateRoomReverbEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateRoomReverbParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateConvolutionReverbEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateConvolutionReverbParams(SND::ISndPluginMemAlloc* allocator);

enum : uint32_t {
  SND_PLUGIN_ID_DELAY_NETWORK_REVERB = 115,
  SND_PLUGIN_ID_RESONANT_FILTER = 116,
  SND_PLUGIN_ID_ROOM_REVERB = 118,
  SND_PLUGIN_ID_CONVOLUTION_REVERB = 127,
};

constexpr uint32_t kSndReverbPluginCount = 4;
extern const SndPluginFactory kSndReverbPlugins[kSndReverbPluginCount];
