// Minimal engine parts that start-up creates and the frame calls, until
// their full versions exist: environment curves and paths; and
// the test sink that stands in for the lower engine where none is linked. Each keeps just enough
// to be created, initialised, called and torn down in the engine's order,
// and to be observed in tests.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/core/SndModulatorSeam.h"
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

// The test sink: stands in for the lower engine and its main output where
// the core runs without one (its own tests, fuzzing, benchmarks). It grants
// frames: in the test mode one request at a time (the caller waits until the
// engine thread has rendered them); in the paced mode a timer grants one
// frame per frame duration of real time. The engine frame code runs for real
// on the engine thread either way; nothing is mixed.
const SndLowerEngineSeam* SndTestSinkSeam();

// Grants n frames and waits until the engine thread has run the wake-up
// that rendered them (n = 0: waits for one wake-up that rendered nothing).
void SndTestSinkRenderFrames(uint32_t n);
// Paced mode: a thread grants a frame every frame duration.
bool SndTestSinkStartPaced();
void SndTestSinkStopPaced();

// The playback layer's start and stop (SndPlaybackLayer.h) with the output.
SNDRESULT SndPlaybackLayerInit();
void SndPlaybackLayerTerm();
