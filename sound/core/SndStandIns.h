// Minimal engine parts that start-up creates and the frame calls, until
// their full versions exist: game parameters, environment curves,
// positions, modulators, paths, switches, states, the lower engine and its
// main output sink. Each keeps just enough to be created, initialised,
// called and torn down in the engine's order, and to be observed in tests.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

// A growable array of plain records in the default pool (grows by one).
struct SndStandInArray {
  void* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  // Pointer to a new zeroed record of `size` bytes at the end, or null.
  void* Append(uint32_t size);
  void Free();
};

// Game-parameter values. Remembers the last value set and the built-in
// parameters of the closest emitter-listener ray.
class CSndRTPCMgr {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term() { definitions.Free(); }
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

  // Game-parameter definitions from banks, kept as given.
  struct Definition {
    uint32_t id;
    float defaultValue;
    uint32_t interpolation[3];
    uint8_t binding;
  };
  // 1, or 52 when the definition cannot be stored.
  SNDRESULT SetDefinition(uint32_t id, float defaultValue, const uint32_t interpolation[3], uint8_t binding);
  const Definition* FindDefinition(uint32_t id) const;
  uint32_t DefinitionCount() const { return definitions.count; }
  SndStandInArray definitions;
};

// The six environment curves (obstruction 0-2, occlusion 3-5), kept as given.
class CSndEnvironmentCurves {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term();
  // 1, or 52 when the points cannot be copied.
  SNDRESULT SetCurve(uint32_t index, bool enabled, uint8_t scaling, const SndCurvePoint* points, uint32_t count);
  struct Curve {
    bool enabled;
    uint8_t scaling;
    SndCurvePoint* points;
    uint32_t count;
  };
  Curve curves[6] = {};
  uint32_t setCount = 0;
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
  void Term();
  void ForgetObject(SndGameObjectID) {}
  // Binds a switch group to a game parameter through a curve (points copied).
  // 1, or 52 when it cannot be stored.
  SNDRESULT SetSwitchGroupCurve(uint32_t group, uint32_t rtpcID, uint8_t scaling, const SndCurvePoint* points,
                                uint32_t count);
  struct Binding {
    uint32_t group;
    uint32_t rtpcID;
    uint8_t scaling;
    SndCurvePoint* points;
    uint32_t count;
  };
  const Binding* FindBinding(uint32_t group) const;
  SndStandInArray bindings;
};

class CSndStateGroupRegistry {
 public:
  SNDRESULT Init() { return SND_Success; }
  void Term();
  void SetState(uint32_t group, uint32_t state, bool skipTransition, bool bypassHook);
  // State groups from banks: an existing group is reused. 1, or 52.
  SNDRESULT AddGroup(uint32_t group);
  // 1, or 20 when the group does not exist.
  SNDRESULT SetDefaultTransitionTime(uint32_t group, uint32_t ms);
  // One direction only; 1, or 2 when it cannot be stored.
  SNDRESULT AddTransition(uint32_t group, uint32_t from, uint32_t to, uint32_t ms);
  // Preparation of one game-sync value: nothing to prepare yet.
  SNDRESULT PrepareGameSync(uint32_t groupType, uint32_t group, uint32_t value, bool prepare) {
    (void)groupType, (void)group, (void)value, (void)prepare;
    return SND_Success;
  }
  struct Transition {
    uint32_t from;
    uint32_t to;
    uint32_t ms;
  };
  struct Group {
    uint32_t id;
    uint32_t defaultMs;
    SndStandInArray transitions;
  };
  Group* FindGroup(uint32_t group) const;
  SndStandInArray groups;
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
  // After a hardware time-out: the main sink is a no-device sink (idle)
  // until the device asks for frames again.
  bool deviceSinkSwapped;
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
