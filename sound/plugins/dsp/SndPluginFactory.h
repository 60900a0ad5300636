// A plug-in's registration: its key, the creators of the plug-in and of its
// parameter object and the table of its parameters, as each plug-in library
// lists them for the bridge's registration table, the tests and the fuzz
// targets.
#pragma once

#include "sound/core/SndPluginRegistry.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

struct SndPluginFactory {
  uint32_t type;  // SND_PLUGIN_TYPE_*
  uint32_t company;
  uint32_t id;
  SndPluginCreateFunc create;
  SndPluginParamsCreateFunc createParams;
  const char* name;
  const SndParamTable* params;
};

// The registered creators: a T made in the allocator's memory, handed over
// as the interface the registry expects (null when Malloc fails).
template <class T>
void* SndCreateEffectPlugin(SND::ISndPluginMemAlloc* allocator) {
  return static_cast<SND::ISndPluginEffect*>(SndPluginNew<T>(allocator));
}
template <class T>
SND::ISndPluginParams* SndCreatePluginParams(SND::ISndPluginMemAlloc* allocator) {
  return SndPluginNew<T>(allocator);
}
