/*
 * Forwards the core's output, frame and wake-up calls through one table of function pointers,
 * looked up again on each call. Installing a table only swaps a pointer; while that pointer is
 * null, calls land in the test sink's table. The shared engine state is a separate static that a
 * swap leaves untouched.
 */
#include "sound/core/SndLowerEngineSeam.h"

#include "sound/core/SndStandIns.h"

namespace {
SndLowerEngineState g_state = {};
const SndLowerEngineSeam* g_seam = nullptr;

// The acquire load pairs with the release store of the install, so a thread that sees a new table
// also sees its entries filled in.
const SndLowerEngineSeam& Seam() {
  const SndLowerEngineSeam* s = __atomic_load_n(&g_seam, __ATOMIC_ACQUIRE);
  return s ? *s : *SndTestSinkSeam();
}
}  // namespace

void SndInstallLowerEngine(const SndLowerEngineSeam* seam) { __atomic_store_n(&g_seam, seam, __ATOMIC_RELEASE); }
const SndLowerEngineSeam* SndGetLowerEngineSeam() { return &Seam(); }
SndLowerEngineState* SndLowerEngine() { return &g_state; }

SNDRESULT SndPlatformOutputInit() { return Seam().outputInit(); }
void SndPlatformOutputTerm() { Seam().outputTerm(); }

uint32_t SndGetMainOutputFreeBuffers() {
  uint32_t n = 0;
  if (Seam().freeBuffers(&n)) return n;
  // The 0 returned below looks just like a sink with no room; this flag tells the two apart, and a
  // later successful query does not clear it.
  g_state.timerRequested = true;
  return 0;
}

bool SndIsMainOutputIdle() { return Seam().mainOutputIdle(); }

void SndLowerEnginePrepareVoices() {
  if (Seam().prepareVoices) Seam().prepareVoices();
}

void SndLowerEnginePerformFrame() { Seam().performFrame(); }

void SndLowerEngineStartOutput() {
  if (Seam().startOutput) Seam().startOutput();
}

void SndLowerEngineWakeBegin() {
  if (Seam().wakeBegin) Seam().wakeBegin();
}

void SndLowerEngineWakeDone() {
  if (Seam().wakeDone) Seam().wakeDone();
}

void SndUseTimerDrivenOutput(bool hardwareTimedOut) { Seam().useTimerDrivenOutput(hardwareTimedOut); }
void SndRestoreDeviceOutput() { Seam().restoreDeviceOutput(); }

void SndClosePlayGroup() {
  if (Seam().closePlayGroup) Seam().closePlayGroup();
}

void SndLowerEngineUpdateGameObjectOutputs(const CSndRegisteredObj* gameObj, uint32_t maskBefore, uint32_t maskNow) {
  if (Seam().updateGameObjectOutputs) Seam().updateGameObjectOutputs(gameObj, maskBefore, maskNow);
}

SndPoolId SndLowerEngineMediaPool() { return Seam().mediaPool(); }
