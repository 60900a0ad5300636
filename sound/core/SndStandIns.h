// Minimal engine parts that start-up creates and the frame calls, until
// their full versions exist: game parameters, environment curves, banks,
// positions, modulators, paths, switches, states, the lower engine and its
// main output sink. Each keeps just enough to be created, initialised,
// called and torn down in the engine's order, and to be observed in tests.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

// Game-parameter values. Remembers the last value set and the built-in
// parameters of the closest emitter-listener ray.
class CSndRTPCMgr {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term() {}
  void SetValue(uint32_t id, float value, SndGameObjectID obj, SndPlayingID pid, int32_t ms, uint32_t curve);
  void SetBuiltInParamValue(uint32_t slot, SndGameObjectID obj, float value);
  // Drops the values scoped to a key (game object and playing ID).
  void ResetScopedValues(uint32_t id, SndGameObjectID obj, SndPlayingID pid) {
    lastResetID = id;
    lastResetObject = obj;
    lastResetPlayingID = pid;
    ++resets;
  }
  uint32_t lastResetID = 0;
  SndGameObjectID lastResetObject = 0;
  SndPlayingID lastResetPlayingID = 0;
  uint32_t resets = 0;
  uint32_t lastID = 0;
  float lastValue = 0.0f;
  SndGameObjectID lastObject = 0;
  SndPlayingID lastPlayingID = 0;
  int32_t lastDurationMs = 0;
  uint32_t setCount = 0;
  float builtIn[7] = {};  // slots 1-6 used
  SndGameObjectID builtInObject = 0;
};

class CSndEnvironmentCurves {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term() {}
};

// Bank manager: only its place in start-up and shut-down.
class CSndBankMgr {
 public:
  explicit CSndBankMgr(bool threaded) : threaded_(threaded) {}
  SNDRESULT Init() { return SND_Success; }
  void StopWork() {}
  void Term() {}
  // Record 24: a bank's data is no longer used by any instance.
  void FinishUnload(void* bankRecord);
  bool threaded_;
  uint32_t unloadsFinished = 0;
};

class CSndPositionStore {
 public:
  SNDRESULT Init();
  void Term();
  SndMutex lock;
};

class CSndModulatorMgr {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Unsubscribe(uint32_t, SndGameObjectID, SndPlayingID) { ++unsubscribes; }
  uint32_t unsubscribes = 0;
  void StopAll() {}
  void Term() {}
  void Frame() {}
};

class CSndPathManager {
 public:
  SNDRESULT Init(uint32_t maxPaths) {
    maxPaths_ = maxPaths ? maxPaths : 255;
    return SND_Success;
  }
  void Term() {}
  void Frame(uint32_t) {}
  uint32_t maxPaths_ = 0;
};

class CSndSwitchGroupRegistry {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term() {}
  void ForgetObject(SndGameObjectID) {}
};

class CSndStateGroupRegistry {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term() {}
  void SetState(uint32_t group, uint32_t state, bool skipTransition, bool bypassHook);
  uint32_t lastGroup = 0;
  uint32_t lastState = 0;
  uint32_t changes = 0;
};

// Lower engine and main output sink. The sink grants frames: in the test
// mode one request at a time (the caller waits until the engine thread has
// rendered them); in the paced mode a timer grants one frame per frame
// duration of real time. The engine frame code runs for real on the engine
// thread either way; nothing is mixed.
struct SndLowerEngineStandIn {
  bool timerMode;
  bool renderInTimerMode;
  bool timerRunning;
  bool timerRequested;
  bool voicesToPrepare;
  bool sinkIdle;
  uint32_t frameDurationMs;
  uint32_t sampleRate;
  uint32_t samplesPerFrame;
  uint32_t framesRendered;
};

SNDRESULT SndPlatformOutputInit();
void SndPlatformOutputTerm();
SndLowerEngineStandIn* SndLowerEngine();
// Free frame buffers of the main sink (frames granted and not yet rendered).
uint32_t SndGetMainOutputFreeBuffers();
void SndLowerEnginePerformFrame();
bool SndIsMainOutputIdle();

// Grants n frames and waits until the engine thread has run the wake-up
// that rendered them (n = 0: waits for one wake-up that rendered nothing).
void SndStandInSinkRenderFrames(uint32_t n);
// Paced mode: a thread grants a frame every frame duration.
bool SndStandInSinkStartPaced();
void SndStandInSinkStopPaced();
// Called by the engine frame at the start and the end of each wake-up.
void SndStandInSinkWakeBegin();
void SndStandInSinkWakeDone();

// Deferred instance commands of the playback layer: only their pool.
SNDRESULT SndPlaybackLayerInit();
void SndPlaybackLayerTerm();
