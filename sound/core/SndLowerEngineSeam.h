// What the core asks of the lower engine: output start and stop with the
// playback layer, the frame steps that reach it (voice preparation and the
// render), the main output's free buffers and idleness, the switches of
// timer-driven output, the play-group stamp and the pool media goes to.
// `sound/core` links nothing upward: the lower engine fills this seam when it
// installs itself. Without it the test sink of SndStandIns.h stands in, for
// the programs and tests that run the core without a lower engine.
#pragma once

#include "sound/core/SndTypes.h"

class CSndRegisteredObj;

// State the engine frame's bookkeeping and the lower engine share.
struct SndLowerEngineState {
  bool timerMode;          // no output device renders: the timer paces frames
  bool renderInTimerMode;  // frames are rendered by elapsed time
  bool timerRunning;
  bool timerRequested;     // the main sink could not report its free buffers
  // Test sink: reports itself idle; after a hardware time-out the main sink
  // is a no-device sink (idle) until the device asks for frames again.
  bool sinkIdle;
  bool deviceSinkSwapped;
  uint32_t frameDurationMs;
  uint32_t sampleRate;
  uint32_t samplesPerFrame;
  uint32_t framesRendered;
};

struct SndLowerEngineSeam {
  SNDRESULT (*outputInit)();  // start-up, after the playback layer
  void (*outputTerm)();       // term, before the playback layer
  // Free frame buffers of the main sink; false when it cannot tell.
  bool (*freeBuffers)(uint32_t* n);
  bool (*mainOutputIdle)();
  void (*prepareVoices)();  // frame step e (when voices wait to be prepared); may be null
  void (*performFrame)();   // frame step m: one frame rendered
  void (*wakeBegin)();      // around each wake-up (may be null)
  void (*wakeDone)();
  // Timer-driven output on (requested, or the hardware timed out) and back
  // to the device.
  void (*useTimerDrivenOutput)(bool hardwareTimedOut);
  void (*restoreDeviceOutput)();
  void (*closePlayGroup)();  // may be null
  SndPoolId (*mediaPool)();
  void (*startOutput)();  // when the audio thread starts, under the global lock; may be null
  // A game object's listener mask changes (before it is stored): its voices
  // follow the devices that hear it. May be null.
  void (*updateGameObjectOutputs)(const CSndRegisteredObj* gameObj, uint32_t maskBefore, uint32_t maskNow);
};

// Null installs the test sink again.
void SndInstallLowerEngine(const SndLowerEngineSeam* seam);
const SndLowerEngineSeam* SndGetLowerEngineSeam();
SndLowerEngineState* SndLowerEngine();

// The seam's operations as the core calls them.
SNDRESULT SndPlatformOutputInit();
void SndPlatformOutputTerm();
// Free buffers of the main sink; when it cannot tell, 0 and timer-driven
// output is requested.
uint32_t SndGetMainOutputFreeBuffers();
bool SndIsMainOutputIdle();
void SndLowerEnginePrepareVoices();
void SndLowerEnginePerformFrame();
// The audio thread starts: the output devices' sinks start.
void SndLowerEngineStartOutput();
void SndLowerEngineWakeBegin();
void SndLowerEngineWakeDone();
void SndUseTimerDrivenOutput(bool hardwareTimedOut);
void SndRestoreDeviceOutput();
// The play group closes: voices started afterwards start apart from it.
void SndClosePlayGroup();
void SndLowerEngineUpdateGameObjectOutputs(const CSndRegisteredObj* gameObj, uint32_t maskBefore, uint32_t maskNow);
// Media loaded alone lives in the lower engine's memory.
SndPoolId SndLowerEngineMediaPool();
