// The plug-ins of this library (company 0, sources): tone 100, silence 101,
// signal generator 102, filtered noise A 119 and B 120, two-oscillator
// synthesiser 148 and external input 200, with their creators.
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

#define SND_SOURCE_CREATORS(Name)                                   \
  void* SndCreate##Name##Source(SND::ISndPluginMemAlloc* allocator); \
  SND::ISndPluginParams* SndCreate##Name##Params(SND::ISndPluginMemAlloc* allocator);
SND_SOURCE_CREATORS(Tone)
SND_SOURCE_CREATORS(Silence)
SND_SOURCE_CREATORS(SignalGenerator)
SND_SOURCE_CREATORS(ExternalInput)
SND_SOURCE_CREATORS(SynthOne)
SND_SOURCE_CREATORS(FilteredNoiseA)
SND_SOURCE_CREATORS(FilteredNoiseB)
#undef SND_SOURCE_CREATORS

enum : uint32_t {
  SND_PLUGIN_ID_TONE = 100,
  SND_PLUGIN_ID_SILENCE = 101,
  SND_PLUGIN_ID_SIGNAL_GENERATOR = 102,
  SND_PLUGIN_ID_FILTERED_NOISE_A = 119,
  SND_PLUGIN_ID_FILTERED_NOISE_B = 120,
  SND_PLUGIN_ID_SYNTH_ONE = 148,
  SND_PLUGIN_ID_EXTERNAL_INPUT = 200,
};

constexpr uint32_t kSndSourcePluginCount = 7;
extern const SndPluginFactory kSndSourcePlugins[kSndSourcePluginCount];
