/*
 * Passes the modulator manager's calls on to an installed table of functions; without a table, or
 * with that entry null, a call does nothing and Init reports success.
 */
#include "sound/core/SndModulatorSeam.h"

namespace {
const SndModulatorSeam* g_seam = nullptr;
}

void SndInstallModulatorSeam(const SndModulatorSeam* seam) { g_seam = seam; }
const SndModulatorSeam* SndGetModulatorSeam() { return g_seam; }

SNDRESULT CSndModulatorMgr::Init() { return g_seam && g_seam->init ? g_seam->init() : SND_Success; }

void CSndModulatorMgr::Term() {
  if (g_seam && g_seam->term) g_seam->term();
}

void CSndModulatorMgr::StopAll() {
  if (g_seam && g_seam->stopAll) g_seam->stopAll();
}

void CSndModulatorMgr::Frame() {
  if (g_seam && g_seam->processFrame) g_seam->processFrame();
}

void CSndModulatorMgr::Unsubscribe(uint32_t modulatorID, const SndRTPCKey& key) {
  // Counted even when nothing is installed to receive the call.
  ++unsubscribes;
  if (g_seam && g_seam->releaseKey) g_seam->releaseKey(modulatorID, key);
}
