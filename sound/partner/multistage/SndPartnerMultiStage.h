// The multi-stage effect's registration (company 256, effect 110) and its creators.
#pragma once

#include "sound/partner/limiter/SndPartnerLimiter.h"

enum : uint32_t { SND_PLUGIN_ID_MULTI_STAGE = 110 };

void* SndCreateMultiStageEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateMultiStageParams(SND::ISndPluginMemAlloc* allocator);

extern const SndPluginFactory kSndMultiStagePlugin;
