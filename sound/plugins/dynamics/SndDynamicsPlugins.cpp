/*
 * Builds the creation functions for seven dynamics effects and gathers them in one constant table.
 * Each table row joins a plug-in's type and ID to the function that makes its effect, the one that
 * makes its parameter object, a readable name and the address of that parameter class's range
 * table. The rows hold pointers only, so no effect or parameter object exists until a creator is
 * called.
 */
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"

#include "sound/plugins/dynamics/SndCompressorExpander.h"
#include "sound/plugins/dynamics/SndDistortion.h"
#include "sound/plugins/dynamics/SndGainEffect.h"
#include "sound/plugins/dynamics/SndLevelMeter.h"
#include "sound/plugins/dynamics/SndParametricEq.h"
#include "sound/plugins/dynamics/SndPeakLimiter.h"

// Name is pasted into both the function names and the class names, so PeakLimiter gives
// SndCreatePeakLimiterEffect, which makes a CSndPeakLimiterEffect. A plug-in therefore needs
// classes named CSnd...Effect and CSnd...Params, or its line below does not compile.
#define SND_DYNAMICS_CREATORS(Name)                                                      \
  void* SndCreate##Name##Effect(SND::ISndPluginMemAlloc* allocator) {                   \
    return SndCreateEffectPlugin<CSnd##Name##Effect>(allocator);                        \
  }                                                                                      \
  SND::ISndPluginParams* SndCreate##Name##Params(SND::ISndPluginMemAlloc* allocator) { \
    return SndCreatePluginParams<CSnd##Name##Params>(allocator);                        \
  }

// These lines take no semicolon, since each expands to two complete function definitions.
SND_DYNAMICS_CREATORS(Compressor)
SND_DYNAMICS_CREATORS(Expander)
SND_DYNAMICS_CREATORS(PeakLimiter)
SND_DYNAMICS_CREATORS(Distortion)
SND_DYNAMICS_CREATORS(ParametricEq)
SND_DYNAMICS_CREATORS(LevelMeter)
SND_DYNAMICS_CREATORS(Gain)

#undef SND_DYNAMICS_CREATORS

const SndPluginFactory kSndDynamicsPlugins[kSndDynamicsPluginCount] = {
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_COMPRESSOR, SndCreateCompressorEffect, SndCreateCompressorParams,
     "compressor", &CSndCompressorParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_EXPANDER, SndCreateExpanderEffect, SndCreateExpanderParams, "expander",
     &CSndExpanderParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_PEAK_LIMITER, SndCreatePeakLimiterEffect, SndCreatePeakLimiterParams,
     "peak limiter", &CSndPeakLimiterParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_DISTORTION, SndCreateDistortionEffect, SndCreateDistortionParams,
     "distortion", &CSndDistortionParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_PARAMETRIC_EQ, SndCreateParametricEqEffect, SndCreateParametricEqParams,
     "parametric equaliser", &CSndParametricEqParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_LEVEL_METER, SndCreateLevelMeterEffect, SndCreateLevelMeterParams,
     "level meter", &CSndLevelMeterParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_GAIN, SndCreateGainEffect, SndCreateGainParams, "gain",
     &CSndGainParams::kTable},
};
