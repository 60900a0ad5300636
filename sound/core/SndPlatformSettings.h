// Platform part of the engine's start-up settings: thread properties, the
// lower-engine pool, the sample rate and the output ring depth, and the
// audio-session fields. The audio session itself is not set up here.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/platform/SndPlatform.h"

typedef SNDRESULT (*SndInputCallback)(void* bufferList, void* cookie);
typedef SNDRESULT (*SndInterruptionCallback)(bool entering, void* cookie);

struct SndPlatformSettings {
  SndThreadProperties threadEngine;  // the engine (audio) thread
  SndThreadProperties threadBank;
  SndThreadProperties threadThird;   // not used by this engine
  float fLowerEngineMemoryRatioThreshold;
  uint32_t uLowerEnginePoolSize;
  uint32_t uSampleRate;
  uint16_t uNumRefillsInVoice;
  uint32_t uAudioSessionCategory;  // four-character code
  uint8_t bMuteOtherApps;
  SndInputCallback inputCallback;
  void* inputCallbackCookie;
  SndInterruptionCallback interruptionCallback;
  void* interruptionCallbackCookie;
};

constexpr uint32_t SndFourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

void SndPlatformFillDefaultSettings(SndPlatformSettings* s);
