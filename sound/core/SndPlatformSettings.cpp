/*
 * Resets the whole record to its defaults, then sets the three thread profiles, the pool size and
 * the output values.
 */
#include "sound/core/SndPlatformSettings.h"

void SndPlatformFillDefaultSettings(SndPlatformSettings* s) {
  *s = SndPlatformSettings();
  SndThreadDefaultProperties(&s->threadEngine);
  s->threadBank = s->threadEngine;
  int32_t lo = SndThreadPriorityMin(SND_THREAD_POLICY_FIFO), hi = SndThreadPriorityMax(SND_THREAD_POLICY_FIFO);
  // Midpoint of the FIFO range: limits of 1 and 99 give 1 + 98 / 2 = 50.
  s->threadBank.priority = lo + (hi - lo) / 2;
  s->threadThird = s->threadEngine;
  s->fLowerEngineMemoryRatioThreshold = 1.0f;
  s->uLowerEnginePoolSize = 16 * 1024 * 1024;
  s->uSampleRate = 48000;
  s->uNumRefillsInVoice = 4;
  s->uAudioSessionCategory = SndFourCC('s', 'o', 'l', 'o');
  s->bMuteOtherApps = 1;
}
