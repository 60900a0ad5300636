/*
 * Generates one creator for the effect object and one for the parameter object of each of four
 * reverb-type plug-ins, and gathers them in a constant table. Each table entry pairs the creators
 * with the plug-in's ID, a display name and its parameter table, so a host can find and build a
 * plug-in from the table alone.
 */
#include "sound/plugins/reverb/SndReverbPlugins.h"

#include "sound/plugins/reverb/SndConvolutionReverb.h"
#include "sound/plugins/reverb/SndDelayNetworkReverb.h"
#include "sound/plugins/reverb/SndResonantFilter.h"
#include "sound/plugins/reverb/SndRoomReverb.h"

// Token pasting fixes the naming: for RoomReverb the classes must be CSndRoomReverbEffect and
// CSndRoomReverbParams, and the results are SndCreateRoomReverbEffect and
// SndCreateRoomReverbParams, matching the header's declarations.
#define SND_REVERB_CREATORS(Name)                                                        \
  void* SndCreate##Name##Effect(SND::ISndPluginMemAlloc* allocator) {                   \
    return SndCreateEffectPlugin<CSnd##Name##Effect>(allocator);                        \
  }                                                                                      \
  SND::ISndPluginParams* SndCreate##Name##Params(SND::ISndPluginMemAlloc* allocator) { \
    return SndCreatePluginParams<CSnd##Name##Params>(allocator);                        \
  }

// A further plug-in needs a line here, an entry in the table below and a larger
// kSndReverbPluginCount, which sets the table's size.
SND_REVERB_CREATORS(DelayNetworkReverb)
SND_REVERB_CREATORS(ResonantFilter)
SND_REVERB_CREATORS(RoomReverb)
SND_REVERB_CREATORS(ConvolutionReverb)

#undef SND_REVERB_CREATORS

const SndPluginFactory kSndReverbPlugins[kSndReverbPluginCount] = {
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_DELAY_NETWORK_REVERB, SndCreateDelayNetworkReverbEffect,
     SndCreateDelayNetworkReverbParams, "delay-network reverb", &CSndDelayNetworkReverbParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_RESONANT_FILTER, SndCreateResonantFilterEffect,
     SndCreateResonantFilterParams, "resonant filter bank", &CSndResonantFilterParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_ROOM_REVERB, SndCreateRoomReverbEffect, SndCreateRoomReverbParams,
     "room reverb", &CSndRoomReverbParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_CONVOLUTION_REVERB, SndCreateConvolutionReverbEffect,
     SndCreateConvolutionReverbParams, "convolution reverb", &CSndConvolutionReverbParams::kTable},
};
