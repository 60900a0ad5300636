// The engine's door to the modulators: the core keeps one manager that the
// engine starts and stops and the frame advances, and the hierarchy, which
// owns the modulators, their running instances and the engine that
// evaluates them, installs what the manager forwards to. Without an
// installation (the core's own tests) modulators drive nothing and read 0.
#pragma once

#include "sound/core/SndGameObjects.h"

struct SndRTPCSubscription;

struct SndModulatorSeam {
  SNDRESULT (*init)();
  void (*term)();
  // Ends every running instance (engine shut-down, before the banks go).
  void (*stopAll)();
  // One audio frame: evaluate, push the outputs, drop what ended.
  void (*processFrame)();
  // A subscription driven by the modulator with that ID: 1, 2 for an
  // unknown modulator, 52 when memory runs out.
  SNDRESULT (*addSubscriber)(uint32_t modulatorID, SndRTPCSubscription* sub);
  // The subscription no longer has curves of that modulator (0: of any).
  void (*removeSubscriber)(SndRTPCSubscription* sub, uint32_t modulatorID);
  // The output for a key: the current one (this frame's when evaluated)
  // or the previous frame's. False without an instance for the key.
  bool (*currentValue)(uint32_t modulatorID, const SndRTPCKey& key, float* out);
  bool (*previousValue)(uint32_t modulatorID, const SndRTPCKey& key, float* out);
  // The owner of a key goes: the modulator's instances within its scope end.
  void (*releaseKey)(uint32_t modulatorID, const SndRTPCKey& key);
};

// Null removes the installation.
void SndInstallModulatorSeam(const SndModulatorSeam* seam);
const SndModulatorSeam* SndGetModulatorSeam();

class CSndModulatorMgr {
 public:
  SNDRESULT Init();
  void Term();
  void StopAll();
  void Frame();
  // Every instance of the modulator within the key's scope ends.
  void Unsubscribe(uint32_t modulatorID, const SndRTPCKey& key);
  uint32_t unsubscribes = 0;
};
