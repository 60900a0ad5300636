// The 3D-audio plug-ins (company 260): the 3D source effect 0, the stereo
// widener 1, the 5.1 virtualiser 2, the 3D mixer 3 and the per-voice
// parameters 4 that the mixer reads (a parameter object only).
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

constexpr uint32_t kSnd3DCompany = 260;
enum : uint32_t {
  SND_PLUGIN_ID_3D_SOURCE = 0,
  SND_PLUGIN_ID_3D_SWITCH = 1,
  SND_PLUGIN_ID_ROOM_SIM = 2,
  SND_PLUGIN_ID_3D_MIXER = 3,
  SND_PLUGIN_ID_3D_INPUT = 4,
};
static_assert(SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_INPUT) == kSndPositioningParamsKey);
// Init's answer for a channel configuration the plug-in cannot run on.
constexpr SNDRESULT kSnd3DUnsupportedChannels = 78;

void* SndCreate3DSourceEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreate3DSourceParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreate3DSwitchEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreate3DSwitchParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateRoomSimEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateRoomSimParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreate3DMixer(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreate3DMixerParams(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreate3DInputParams(SND::ISndPluginMemAlloc* allocator);

constexpr uint32_t kSnd3DPluginCount = 5;
// In registration order; the per-voice parameters have no plug-in creator.
extern const SndPluginFactory kSnd3DPlugins[kSnd3DPluginCount];
