/*
 * Describes the multichannel limiter to the plugin factory: one constant carries its type, company
 * and plugin ids, two creators, a display name and the address of its parameter table. The
 * creators only pass the caller's allocator on to the shared templates, which build the effect and
 * its parameters.
 */
#include "sound/partner/limiter/SndPartnerLimiter.h"

#include "sound/partner/limiter/SndMultichannelLimiter.h"

void* SndCreateMultichannelLimiterEffect(SND::ISndPluginMemAlloc* allocator) {
  return SndCreateEffectPlugin<CSndMultichannelLimiterEffect>(allocator);
}
SND::ISndPluginParams* SndCreateMultichannelLimiterParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSndMultichannelLimiterParams>(allocator);
}

const SndPluginFactory kSndMultichannelLimiterPlugin = {SND_PLUGIN_TYPE_EFFECT, SND_COMPANY_PARTNER,
                                                        SND_PLUGIN_ID_MULTICHANNEL_LIMITER,
                                                        SndCreateMultichannelLimiterEffect,
                                                        SndCreateMultichannelLimiterParams, "multichannel limiter",
                                                        &CSndMultichannelLimiterParams::kTable};
