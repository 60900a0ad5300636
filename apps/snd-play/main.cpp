// snd-play: a command-line host of the sound engine. Starts the engine
// through the game's sound bridge over a resource folder, loads further
// banks, posts events and game sounds, sets global game parameters and
// states, and runs for a while. Steps run in command-line order.
//
//   snd-play --base DIR [--bank NAME]... [--event NAME]... [--sound NAME]...
//            [--param NAME=VALUE[/MS]]... [--state GROUP=STATE]...
//            [--seconds S] [--out FILE.wav] [--headless] [--trace]
//
// The mix plays on the sound device where one opens (else frames are paced
// by the engine's timer); --headless renders through a pull unit as fast as
// the engine fills it. --seconds counts seconds of audio. --out captures what
// the output devices play: the main one to FILE.wav, further devices beside
// it as FILE1.wav, FILE2.wav...
//
// --trace prints each play that reaches voice creation (node, game object,
// playing ID, sample offset), and each voice created (with its output bus),
// refused (with the reason), given its play command, gathering its
// parameters again after a change (a state, a game parameter, an action),
// and ended; and each music callback (entry, bar, beat, grid, user cue, exit),
// deferred state change, switch transition (0x4000), playlist selection
// (0x40) and MIDI event (0x10000), with the output sample it falls on.
// --param sets a game parameter's global value, fading linearly over MS
// milliseconds when given; --state changes a state group's state.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "platform/audio/OutputUnit.h"
#include "platform/foundation/ExitCheck.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStates.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "sound/music/SndMusicEngine.h"
#include "sound/stream/SndFilePackage.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

SNDRESULT TracePlay(void*, CSndSoundNode* node, const CSndSourceDescription* source, const SndPlayRequest& req) {
  printf("play: node %u game object %llu playing ID %u sample offset %u\n", node->ID(),
         req.gameObj ? static_cast<unsigned long long>(req.gameObj->id) : ~0ull, req.playingID, req.sampleOffset);
  fflush(stdout);
  return SndCreatePlaybackInstanceReal(node, source, req);
}

void TraceMusic(const char* what, uint32_t value, SndPlayingID id, int64_t sample) {
  if (id) printf("music %s: value %u playing ID %u sample %lld\n", what, value, id, (long long)sample);
  else printf("music %s: value %u sample %lld\n", what, value, (long long)sample);
  fflush(stdout);
}

void TraceVoice(const char* what, const CSndPBI* v, SndUniqueID node, SndGameObjectID obj, SndPlayingID id,
                uint32_t reason) {
  printf("voice %s: node %u game object %llu playing ID %u", what, node, static_cast<unsigned long long>(obj), id);
  if (!strcmp(what, "created")) printf(" bus %u", v && v->outputBus ? v->outputBus->ID() : 0u);
  if (!strcmp(what, "refused") || !strcmp(what, "ended")) printf(" reason %u", reason);
  printf("\n");
  fflush(stdout);
}

int usage() {
  fprintf(stderr,
          "usage: snd-play --base DIR [--bank NAME]... [--event NAME]... [--sound NAME]...\n"
          "                [--param NAME=VALUE[/MS]]... [--state GROUP=STATE]...\n"
          "                [--seconds S] [--out FILE.wav] [--headless] [--trace]\n");
  return 2;
}

// Opens the capture's writes in the directory of --out, under the name the
// engine gives them, with the stdio open and the I/O device of the bridge's
// hook; every other open goes to the bridge's resolver, so banks are found
// as before. Names that would leave the directory are refused.
class CaptureResolver : public SND::StreamMgr::ISndFileLocationResolver {
 public:
  CaptureResolver(std::string directory, SND::StreamMgr::ISndFileLocationResolver* next, uint32_t deviceId)
      : dir_(std::move(directory)), next_(next), deviceId_(deviceId) {}
  SNDRESULT Open(const char* fileName, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    if (mode != SND_OPEN_WRITE && mode != SND_OPEN_WRITE_OVERWRITE)
      return next_ ? next_->Open(fileName, mode, flags, syncOpen, desc) : SND_Fail;
    if (!CSndDefaultIOHookBlocking::IsSafeFileName(fileName)) return SND_InvalidParameter;
    const std::string path = dir_ + "/" + fileName;
    SNDRESULT r = CSndMultipleFileLocation::OpenPath(path.c_str(), mode, desc);
    if (r == SND_Success) {
      desc.deviceId = deviceId_;
      syncOpen = true;
    }
    return r;
  }
  SNDRESULT Open(uint32_t fileId, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    return next_ ? next_->Open(fileId, mode, flags, syncOpen, desc) : SND_Fail;
  }
  SND::StreamMgr::ISndLowLevelIOHook* AsLowLevelHook() override { return next_ ? next_->AsLowLevelHook() : nullptr; }

 private:
  std::string dir_;
  SND::StreamMgr::ISndFileLocationResolver* next_;
  uint32_t deviceId_;
};

uint32_t VoiceCount() {
  CSndScopedLock hold(SndGlobalLock());
  return SndVoiceCount();
}

void SleepSeconds(double seconds) {
  timespec ts = {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
  nanosleep(&ts, nullptr);
}

// Renders `seconds` of audio: pulled as fast as the engine fills the sink,
// or played in real time by the device (or the timer).
void Run(double seconds, bool headless) {
  if (!headless) {
    SleepSeconds(seconds);
    return;
  }
  audio::PullUnit* unit = SndGetOutputPullUnit();
  if (!unit) return;
  const uint32_t frame = SndEngineSamplesPerFrame();
  const double total = seconds * double(SndEngineSampleRate());
  std::vector<float> scratch(size_t(frame) * 2);
  for (double done = 0; done < total; done += frame) unit->pull(scratch.data(), int(frame));
}

// Everything stops and the engine runs until the voices have ended (a bank's
// unload waits for the voices that play its media).
void StopAndDrain(bool headless) {
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  const double frameSeconds = double(SndEngineSamplesPerFrame()) / double(SndEngineSampleRate());
  int frames = 0;
  do {
    Run(frameSeconds, headless);
  } while (VoiceCount() > 0 && ++frames < 200);
}

struct Step {
  const char* kind;
  const char* value;
};

// NAME=VALUE[/MS]: the name (copied into `name`), the value and the fade.
bool ParseParam(const char* text, char* name, size_t nameSize, float* value, int32_t* ms) {
  const char* eq = strchr(text, '=');
  if (!eq || eq == text || size_t(eq - text) >= nameSize) return false;
  memcpy(name, text, size_t(eq - text));
  name[eq - text] = 0;
  char* end = nullptr;
  *value = strtof(eq + 1, &end);
  if (end == eq + 1) return false;
  *ms = 0;
  if (*end == '/') {
    const char* msText = end + 1;
    long v = strtol(msText, &end, 10);
    if (end == msText || v < 0 || v > 3600000) return false;
    *ms = int32_t(v);
  }
  return *end == 0;
}

// GROUP=STATE.
bool ParseState(const char* text, char* group, size_t groupSize, const char** state) {
  const char* eq = strchr(text, '=');
  if (!eq || eq == text || !eq[1] || size_t(eq - text) >= groupSize) return false;
  memcpy(group, text, size_t(eq - text));
  group[eq - text] = 0;
  *state = eq + 1;
  return true;
}

}  // namespace

static int run(int argc, char** argv) {
  const char* base = nullptr;
  const char* out = nullptr;
  double seconds = 0.0;
  Step steps[256];
  int stepCount = 0;
  bool trace = false;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--trace") == 0) {
      trace = true;
      continue;
    }
    if (strcmp(a, "--headless") == 0) {
      headless = true;
      continue;
    }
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
    } else if (strcmp(a, "--bank") == 0 || strcmp(a, "--event") == 0 || strcmp(a, "--sound") == 0 ||
               strcmp(a, "--param") == 0 || strcmp(a, "--state") == 0) {
      if (stepCount == int(sizeof steps / sizeof steps[0])) return usage();
      char name[256];
      float value;
      int32_t ms;
      const char* state;
      if (strcmp(a, "--param") == 0 && !ParseParam(v, name, sizeof name, &value, &ms)) return usage();
      if (strcmp(a, "--state") == 0 && !ParseState(v, name, sizeof name, &state)) return usage();
      steps[stepCount++] = {a + 2, v};
    } else {
      return usage();
    }
  }
  if (!base) return usage();
  if (out && (!*out || out[strlen(out) - 1] == '/')) return usage();
  SndSetOutputUnitKind(headless ? SndOutputUnitKind::Pull : SndOutputUnitKind::Device);

  if (trace) {
    SndSetVoiceCreationSeam(TracePlay, nullptr);
    SndSetVoiceTrace(TraceVoice);
    SndSetMusicTrace(TraceMusic);
  }
  XRSoundBridge::setResourcePath(base);
  XRSoundBridge* bridge = XRSoundBridge::sharedBridge();
  if (!bridge) {
    const char* msg = XRSoundBridge::startupMessage();
    fprintf(stderr, "snd-play: the sound bridge did not start: %s\n",
            msg[0] ? msg : "a start-up bank (Init.bnk or Global_Audio.bnk) did not load");
    // The bridge leaves the steps it finished in place; take them down
    // before the process exits under the engine thread.
    XRSoundBridge::releaseShared();
    return 1;
  }
  if (XRSoundBridge::startupMessage()[0]) printf("note: %s\n", XRSoundBridge::startupMessage());

  int status = 0;
  CaptureResolver* capture = nullptr;
  if (out) {
    // Before any post: the capture's files are written beside --out.
    const char* slash = strrchr(out, '/');
    const std::string dir = slash ? std::string(out, size_t(slash - out)) : std::string(".");
    capture = new CaptureResolver(dir.empty() ? "/" : dir, SND::StreamMgr::GetFileLocationResolver(),
                                  bridge->lowLevelIO() ? bridge->lowLevelIO()->DeviceId() : SND::StreamMgr::SND_INVALID_DEVICE_ID);
    SND::StreamMgr::SetFileLocationResolver(capture);
    if (headless) Run(double(SndEngineSamplesPerFrame()) / double(SndEngineSampleRate()), true);
    SNDRESULT r = SND::SoundEngine::StartOutputCapture(slash ? slash + 1 : out);
    SND::SoundEngine::SubmitCommands();
    printf("capture %s: result %d\n", out, int(r));
    if (r != SND_Success) status = 1;
  }
  for (int i = 0; i < stepCount; ++i) {
    const Step& s = steps[i];
    if (strcmp(s.kind, "bank") == 0) {
      uint32_t id = 0;
      SNDRESULT r = SND::SoundEngine::LoadBank(s.value, SND_INVALID_POOL_ID, &id);
      printf("bank %s (ID %u): result %d\n", s.value, id, int(r));
      if (r != SND_Success) status = 1;
    } else if (strcmp(s.kind, "param") == 0) {
      char name[256];
      float value;
      int32_t ms;
      ParseParam(s.value, name, sizeof name, &value, &ms);
      SNDRESULT r = SND::SoundEngine::SetRTPC(SND::SoundEngine::HashName(name), value, SND_INVALID_GAME_OBJECT, ms,
                                              4, false);
      SND::SoundEngine::SubmitCommands();
      printf("param %s = %g over %d ms: result %d\n", name, double(value), int(ms), int(r));
      if (r != SND_Success) status = 1;
    } else if (strcmp(s.kind, "state") == 0) {
      char group[256];
      const char* state;
      ParseState(s.value, group, sizeof group, &state);
      SNDRESULT r = SND::SoundEngine::ChangeState(SND::SoundEngine::HashName(group), SND::SoundEngine::HashName(state),
                                                  false, false);
      SND::SoundEngine::SubmitCommands();
      printf("state %s = %s: result %d\n", group, state, int(r));
      if (r != SND_Success) status = 1;
    } else if (strcmp(s.kind, "event") == 0) {
      bridge->postEvent(SND::SoundEngine::HashName(s.value));
      printf("event %s: playing ID %u\n", s.value, bridge->lastPlayingID());
    } else {
      bridge->playSound(s.value);
      printf("sound %s: playing ID %u\n", s.value, bridge->lastPlayingID());
    }
  }

  if (seconds > 0) Run(seconds, headless);
  if (out) {
    SND::SoundEngine::StopOutputCapture();
    SND::SoundEngine::SubmitCommands();
  }
  StopAndDrain(headless);
  XRSoundBridge::releaseShared();
  if (capture) {
    SND::StreamMgr::SetFileLocationResolver(nullptr);
    delete capture;
  }
  return status;
}

// Every thread has ended once run() has returned.
int main(int argc, char** argv) { return finishMain("snd-play", run(argc, argv)); }
