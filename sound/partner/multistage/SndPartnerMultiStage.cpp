/*
 * Creates the effect and its parameter object from the caller's allocator through the shared
 * templates, and publishes both creators, together with the parameter table, in one factory record
 * keyed by type, company and plug-in ID.
 */
#include "sound/partner/multistage/SndPartnerMultiStage.h"

#include "sound/partner/multistage/SndMultiStageEffect.h"

void* SndCreateMultiStageEffect(SND::ISndPluginMemAlloc* allocator) {
  return SndCreateEffectPlugin<CSndMultiStageEffect>(allocator);
}
SND::ISndPluginParams* SndCreateMultiStageParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSndMultiStageParams>(allocator);
}

const SndPluginFactory kSndMultiStagePlugin = {SND_PLUGIN_TYPE_EFFECT, SND_COMPANY_PARTNER, SND_PLUGIN_ID_MULTI_STAGE,
                                               SndCreateMultiStageEffect, SndCreateMultiStageParams,
                                               "multi-stage effect", &CSndMultiStageParams::kTable};
