// Minimal engine parts that start-up creates and the frame calls, until
// their full versions exist: environment curves, modulators,
// paths, the lower engine and its main output sink. Each keeps just enough
// to be created, initialised, called and torn down in the engine's order,
// and to be observed in tests.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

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

// The playback layer's start and stop (SndPlaybackLayer.h) with the output.
SNDRESULT SndPlaybackLayerInit();
void SndPlaybackLayerTerm();
