// The limiter's registration (company 256, effect 103) and its creators.
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

constexpr uint32_t SND_COMPANY_PARTNER = 256;
// Company and plugin id go into the descriptor together, so changing either one changes the
// identity under which the limiter is registered.
enum : uint32_t { SND_PLUGIN_ID_MULTICHANNEL_LIMITER = 103 };

void* SndCreateMultichannelLimiterEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateMultichannelLimiterParams(SND::ISndPluginMemAlloc* allocator);

extern const SndPluginFactory kSndMultichannelLimiterPlugin;
