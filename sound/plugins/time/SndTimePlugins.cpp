/*
 * Builds the table through which this library's seven time and pitch effects are offered. Each row
 * joins an id to two creator functions, one for the effect and one for its parameter object, and
 * to the address of that parameter class's static table. Both creators take the caller's
 * allocator, and nothing here keeps state.
 */
#include "sound/plugins/time/SndTimePlugins.h"

#include "sound/plugins/time/SndDelayEffect.h"
#include "sound/plugins/time/SndDelayPitch.h"
#include "sound/plugins/time/SndFilteredDelay.h"
#include "sound/plugins/time/SndModulationEffects.h"
#include "sound/plugins/time/SndPitchTimeEffects.h"

// Writes both creators for one plug-in by pasting Name into the class names, so Delay needs
// CSndDelayEffect and CSndDelayParams to exist. The pasted function names must match the
// declarations in the header.
#define SND_TIME_CREATORS(Name)                                                          \
  void* SndCreate##Name##Effect(SND::ISndPluginMemAlloc* allocator) {                   \
    return SndCreateEffectPlugin<CSnd##Name##Effect>(allocator);                        \
  }                                                                                      \
  SND::ISndPluginParams* SndCreate##Name##Params(SND::ISndPluginMemAlloc* allocator) { \
    return SndCreatePluginParams<CSnd##Name##Params>(allocator);                        \
  }

SND_TIME_CREATORS(Delay)
SND_TIME_CREATORS(ModulatedDelay)
SND_TIME_CREATORS(GainModulation)
SND_TIME_CREATORS(FilteredDelay)
SND_TIME_CREATORS(DelayPitch)
SND_TIME_CREATORS(Harmonizer)

// The time stretch is out of place: handed over as the effect interface.
void* SndCreateFftPitchTimeEffect(SND::ISndPluginMemAlloc* allocator) {
  // The cast comes before the conversion to void*, which forgets the type: a caller can only cast
  // back to the very type that was stored.
  return static_cast<SND::ISndPluginEffect*>(SndPluginNew<CSndFftPitchTimeEffect>(allocator));
}
SND::ISndPluginParams* SndCreateFftPitchTimeParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSndFftPitchTimeParams>(allocator);
}

#undef SND_TIME_CREATORS

// Rows are not sorted by id (130 stands after 136), so a row has to be found by its id and not by
// its order.
const SndPluginFactory kSndTimePlugins[kSndTimePluginCount] = {
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_DELAY, SndCreateDelayEffect, SndCreateDelayParams, "delay",
     &CSndDelayParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_MODULATED_DELAY, SndCreateModulatedDelayEffect,
     SndCreateModulatedDelayParams, "modulated delay", &CSndModulatedDelayParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_GAIN_MODULATION, SndCreateGainModulationEffect,
     SndCreateGainModulationParams, "gain modulation", &CSndGainModulationParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_FILTERED_DELAY, SndCreateFilteredDelayEffect,
     SndCreateFilteredDelayParams, "stereo feedback delay", &CSndFilteredDelayParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_DELAY_PITCH, SndCreateDelayPitchEffect, SndCreateDelayPitchParams,
     "delay-line pitch shifter", &CSndDelayPitchParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_FFT_PITCH_TIME, SndCreateFftPitchTimeEffect, SndCreateFftPitchTimeParams,
     "time stretch", &CSndFftPitchTimeParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_HARMONIZER, SndCreateHarmonizerEffect, SndCreateHarmonizerParams,
     "two-voice pitch shifter", &CSndHarmonizerParams::kTable},
};
