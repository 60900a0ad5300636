// The plug-ins of this library (company 0, effects): compressor 108,
// expander 109, peak limiter 110, distortion 126, parametric equaliser 105,
// level meter 129 and gain 139, with their creators.
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

// The creators come in pairs, and both pass the caller's allocator on. The effect half returns
// void*, so the concrete class is lost to the caller, while the parameter half returns the
// interface.
void* SndCreateCompressorEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateCompressorParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateExpanderEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateExpanderParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreatePeakLimiterEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreatePeakLimiterParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateDistortionEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateDistortionParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateParametricEqEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateParametricEqParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateLevelMeterEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateLevelMeterParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateGainEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateGainParams(SND::ISndPluginMemAlloc* allocator);

// Listed by rising ID, whereas the table starts with the compressor; find a row by its ID field,
// not by position.
enum : uint32_t {
  SND_PLUGIN_ID_PARAMETRIC_EQ = 105,
  SND_PLUGIN_ID_COMPRESSOR = 108,
  SND_PLUGIN_ID_EXPANDER = 109,
  SND_PLUGIN_ID_PEAK_LIMITER = 110,
  SND_PLUGIN_ID_DISTORTION = 126,
  SND_PLUGIN_ID_LEVEL_METER = 129,
  SND_PLUGIN_ID_GAIN = 139,
};

// Raise this together with the table: a surplus row fails to compile, but a missing one silently
// leaves a zeroed entry with null creators.
constexpr uint32_t kSndDynamicsPluginCount = 7;
// The extern gives the const array external linkage, which it would otherwise lack.
extern const SndPluginFactory kSndDynamicsPlugins[kSndDynamicsPluginCount];
