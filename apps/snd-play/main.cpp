// snd-play: a command-line host of the sound engine. Starts the engine
// through the game's sound bridge over a resource folder, loads further
// banks, posts events and game sounds, and runs for a while.
//
//   snd-play --base DIR [--bank NAME]... [--event NAME]... [--sound NAME]...
//            [--seconds S] [--out FILE.wav]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStandIns.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: snd-play --base DIR [--bank NAME]... [--event NAME]... [--sound NAME]...\n"
          "                [--seconds S] [--out FILE.wav]\n");
  return 2;
}

struct Step {
  const char* kind;
  const char* value;
};

}  // namespace

int main(int argc, char** argv) {
  const char* base = nullptr;
  const char* out = nullptr;
  double seconds = 0.0;
  Step steps[256];
  int stepCount = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (strcmp(a, "--base") == 0) {
      base = v;
    } else if (strcmp(a, "--out") == 0) {
      out = v;
    } else if (strcmp(a, "--seconds") == 0) {
      char* end = nullptr;
      seconds = strtod(v, &end);
      if (!end || *end || seconds < 0 || seconds > 3600) return usage();
    } else if (strcmp(a, "--bank") == 0 || strcmp(a, "--event") == 0 || strcmp(a, "--sound") == 0) {
      if (stepCount == int(sizeof steps / sizeof steps[0])) return usage();
      steps[stepCount++] = {a + 2, v};
    } else {
      return usage();
    }
  }
  if (!base) return usage();
  if (out) {
    fprintf(stderr, "snd-play: --out is not available yet: this engine has no audio output to capture\n");
    return 2;
  }

  XRSoundBridge::setResourcePath(base);
  XRSoundBridge* bridge = XRSoundBridge::sharedBridge();
  if (!bridge) {
    const char* msg = XRSoundBridge::startupMessage();
    fprintf(stderr, "snd-play: the sound bridge did not start: %s\n",
            msg[0] ? msg : "a start-up bank (Init.bnk or Global_Audio.bnk) did not load");
    return 1;
  }
  if (XRSoundBridge::startupMessage()[0]) printf("note: %s\n", XRSoundBridge::startupMessage());

  int status = 0;
  for (int i = 0; i < stepCount; ++i) {
    const Step& s = steps[i];
    if (strcmp(s.kind, "bank") == 0) {
      uint32_t id = 0;
      SNDRESULT r = SND::SoundEngine::LoadBank(s.value, SND_INVALID_POOL_ID, &id);
      printf("bank %s (ID %u): result %d\n", s.value, id, int(r));
      if (r != SND_Success) status = 1;
    } else if (strcmp(s.kind, "event") == 0) {
      bridge->postEvent(SND::SoundEngine::HashName(s.value));
      printf("event %s: playing ID %u\n", s.value, bridge->lastPlayingID());
    } else {
      bridge->playSound(s.value);
      printf("sound %s: playing ID %u\n", s.value, bridge->lastPlayingID());
    }
  }

  if (seconds > 0) {
    // Frames are paced in real time through the engine's sink.
    SndStandInSinkStartPaced();
    timespec ts = {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&ts, nullptr);
    SndStandInSinkStopPaced();
  }
  XRSoundBridge::releaseShared();
  return status;
}
