// The engine's globals: settings, singletons, the default pool, the global
// engine lock and the engine-wide counters.
#pragma once

#include "sound/core/SndSoundEngine.h"
#include "sound/platform/SndPlatform.h"

class CSndObjectIndex;
class CSndRTPCMgr;
class CSndEnvironmentCurves;
class CSndBankLoader;
class CSndPlayingIdRegistry;
class CSndPositionStore;
class CSndGameObjectRegistry;
class CSndModulatorMgr;
class CSndTransitionList;
class CSndPathManager;
class CSndSwitchGroupRegistry;
class CSndStateGroupRegistry;
class CSndCommandProcessor;

struct SndEngineGlobals {
  SndEngineSettings settings;
  SndMessageHook messageHook;
  SndPlatformSettings platform;

  CSndObjectIndex* index;
  CSndRTPCMgr* rtpc;
  CSndEnvironmentCurves* envCurves;
  CSndBankLoader* bankMgr;
  CSndPlayingIdRegistry* playingIds;
  CSndPositionStore* positions;
  CSndGameObjectRegistry* gameObjects;
  CSndModulatorMgr* modulators;
  CSndTransitionList* transitions;
  CSndPathManager* paths;
  CSndSwitchGroupRegistry* switches;
  CSndStateGroupRegistry* states;
  CSndCommandProcessor* processor;

  SndPoolId defaultPool;

  SndFrameCallback* callbacks;
  uint32_t callbackCount;
  uint32_t callbackCapacity;

  SndStateChangeHook stateChangeHook;
  SndMusicItemReader musicItemReader;
  void* bankCompletion;

  uint32_t playingIdCounter;
  float ticksPerMs;
  bool initialised;
  int32_t thresholdLevel;
  int32_t voiceLimitLevel;
  float voiceThresholdDb;
  float voiceThresholdLinear;
  uint32_t voiceLimit;
  // Bytes still allocated in the default pool when the last Term deleted it
  // (0 when everything was returned).
  uint32_t defaultPoolUsedAtTerm;
};

extern SndEngineGlobals g_snd;

// The global engine lock (recursive): held by the engine thread for a whole
// wake-up, and by callers that change what the frame walks.
SndMutex* SndGlobalLock();

inline uint32_t SndEngineSampleRate() { return g_snd.platform.uSampleRate ? g_snd.platform.uSampleRate : 48000; }
inline uint32_t SndEngineSamplesPerFrame() {
  return g_snd.settings.uNumSamplesPerFrame ? g_snd.settings.uNumSamplesPerFrame : 1024;
}
// Frame duration in whole milliseconds (at least 1).
uint32_t SndFrameDurationMs();
// The engine frame counter (0 without a command processor).
uint32_t SndEngineFrameCounter();
