// The plug-ins of this library (company 0, effects): delay 106, modulated
// delay 125, gain modulation 131, stereo feedback delay 135, delay-line
// pitch shifter 136, time stretch 130 (out of place) and two-voice pitch
// shifter 138, with their creators.
#pragma once

#include "sound/plugins/dsp/SndPluginFactory.h"

// The effect creators return void*, so the compiler cannot check what the receiver casts the
// pointer to. Each is paired with a Params creator for the same plug-in, and both belong in one
// table row.
void* SndCreateDelayEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateDelayParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateModulatedDelayEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateModulatedDelayParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateGainModulationEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateGainModulationParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateFilteredDelayEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateFilteredDelayParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateDelayPitchEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateDelayPitchParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateFftPitchTimeEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateFftPitchTimeParams(SND::ISndPluginMemAlloc* allocator);
void* SndCreateHarmonizerEffect(SND::ISndPluginMemAlloc* allocator);
SND::ISndPluginParams* SndCreateHarmonizerParams(SND::ISndPluginMemAlloc* allocator);

// These values are the ids in the table's rows. They are plain numbers, not indexes: 106 is row 0
// and 138 is row 6.
enum : uint32_t {
  SND_PLUGIN_ID_DELAY = 106,
  SND_PLUGIN_ID_MODULATED_DELAY = 125,
  SND_PLUGIN_ID_GAIN_MODULATION = 131,
  SND_PLUGIN_ID_FILTERED_DELAY = 135,
  SND_PLUGIN_ID_DELAY_PITCH = 136,
  SND_PLUGIN_ID_FFT_PITCH_TIME = 130,
  SND_PLUGIN_ID_HARMONIZER = 138,
};

// Must equal the number of rows: one row too many does not compile, one too few leaves a zeroed
// row with null creators.
constexpr uint32_t kSndTimePluginCount = 7;
// The extern gives the const array external linkage, so the file defining it has to include this
// header.
extern const SndPluginFactory kSndTimePlugins[kSndTimePluginCount];
