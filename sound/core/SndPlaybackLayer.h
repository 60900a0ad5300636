// The playback layer as the core sees it: the steps of the engine frame and
// of the unload command that belong to voices, listeners and paths. The
// hierarchy installs them when it registers itself; without it the core
// runs the frame without them.
#pragma once

#include "sound/core/SndTypes.h"

struct SndPlaybackLayer {
  SNDRESULT (*init)();             // with the lower engine at start-up
  void (*term)();                  // stops and destroys every voice
  void (*listenerChanges)();       // once per wake-up: dirty listeners
  void (*pathsFrame)(uint32_t);    // per frame: the 3D paths, to this frame
  void (*limitPass)();             // per frame: re-applies the limits
  void (*lowerEngineCommands)();   // per frame: the lower engine's voice commands
  void (*deferredCommands)();      // per frame: started and ended voices
  void (*stopUsingBank)(void* bankRecord);  // before a bank's data goes
};

void SndInstallPlaybackLayer(const SndPlaybackLayer* layer);
const SndPlaybackLayer* SndGetPlaybackLayer();
