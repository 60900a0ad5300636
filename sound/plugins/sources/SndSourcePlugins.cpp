/*
 * Implements the creators of the source plug-ins and the table that lists them. One macro writes a
 * pair of functions per plug-in, one making the source and one its parameters, both from the
 * allocator passed in. A table row then ties type, company and plug-in ID to that pair, a readable
 * name and the parameter table. The rows do not follow the IDs, silence (101) standing before tone
 * (100), so a row has to be found by its ID, not by position.
 */
#include "sound/plugins/sources/SndSourcePlugins.h"

#include "sound/plugins/sources/SndExternalInput.h"
#include "sound/plugins/sources/SndFilteredNoise.h"
#include "sound/plugins/sources/SndSignalGenerator.h"
#include "sound/plugins/sources/SndSynthOne.h"
#include "sound/plugins/sources/SndToneSilence.h"

namespace {

template <class T>
void* CreateSource(SND::ISndPluginMemAlloc* allocator) {
  // The cast to the interface has to come before the type is lost in void*: the pointer may only
  // be turned back into ISndPluginSource*, and that base need not lie at the start of T.
  return static_cast<SND::ISndPluginSource*>(SndPluginNew<T>(allocator));
}

}  // namespace

// The header uses a one-argument macro of this name for the declarations and undefines it, which
// frees the name here. Name has to match in both lists, or a declared creator stays without a
// definition.
#define SND_SOURCE_CREATORS(Name, SourceClass, ParamsClass)                                        \
  void* SndCreate##Name##Source(SND::ISndPluginMemAlloc* allocator) {                   \
    return CreateSource<SourceClass>(allocator);                                              \
  }                                                                                      \
  SND::ISndPluginParams* SndCreate##Name##Params(SND::ISndPluginMemAlloc* allocator) { \
    return SndCreatePluginParams<ParamsClass>(allocator);                                    \
  }

SND_SOURCE_CREATORS(Tone, CSndToneSource, CSndToneSourceParams)
SND_SOURCE_CREATORS(Silence, CSndSilenceSource, CSndSilenceSourceParams)
SND_SOURCE_CREATORS(SignalGenerator, CSndSignalGeneratorSource, CSndSignalGeneratorParams)
SND_SOURCE_CREATORS(SynthOne, CSndSynthOneSource, CSndSynthOneParams)
SND_SOURCE_CREATORS(FilteredNoiseA, CSndFilteredNoiseSourceA, CSndFilteredNoiseParamsA)
SND_SOURCE_CREATORS(FilteredNoiseB, CSndFilteredNoiseSourceB, CSndFilteredNoiseParamsB)
SND_SOURCE_CREATORS(ExternalInput, CSndExternalInputSource, CSndExternalInputParams)

#undef SND_SOURCE_CREATORS

const SndPluginFactory kSndSourcePlugins[kSndSourcePluginCount] = {
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_SILENCE, SndCreateSilenceSource, SndCreateSilenceParams, "silence",
     &CSndSilenceSourceParams::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_TONE, SndCreateToneSource, SndCreateToneParams, "tone",
     &CSndToneSourceParams::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_SIGNAL_GENERATOR, SndCreateSignalGeneratorSource,
     SndCreateSignalGeneratorParams, "signal generator", &CSndSignalGeneratorParams::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_EXTERNAL_INPUT, SndCreateExternalInputSource,
     SndCreateExternalInputParams, "external input", &CSndExternalInputParams::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_SYNTH_ONE, SndCreateSynthOneSource, SndCreateSynthOneParams,
     "two-oscillator synthesiser", &CSndSynthOneParams::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_FILTERED_NOISE_A, SndCreateFilteredNoiseASource,
     SndCreateFilteredNoiseAParams, "filtered noise A", &CSndFilteredNoiseParamsA::kTable},
    {SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_FILTERED_NOISE_B, SndCreateFilteredNoiseBSource,
     SndCreateFilteredNoiseBParams, "filtered noise B", &CSndFilteredNoiseParamsB::kTable},
};
