// Fuzzes playback: any bytes loaded as a bank beside the example banks (the
// seeds are the example banks themselves); each event the bank holds is
// posted, the example's game parameters and state group are set to values
// that are not numbers, infinite, very large or negative, and a second of
// frames is rendered through the pull unit. A crash, a sanitizer report, a
// sample that is not finite or a frame that takes more than a few seconds
// is a find.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace {

constexpr int kFrame = 1024;
constexpr uint8_t kEventItem = 4;  // the hierarchy item type of an event

std::string g_dir;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

bool Start() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "xr-fuzz-play-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return false;
  g_dir = tmpl;
  atexit(RemoveFolder);
  std::string err;
  if (!sndcontent::writeExampleBanks(g_dir, &err)) return false;
  SndSetOutputUnitKind(SndOutputUnitKind::Pull);
  XRSoundBridge::setResourcePath(g_dir.c_str());
  return XRSoundBridge::sharedBridge() != nullptr;
}

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The IDs of the event items in the bank's hierarchy chunk, as far as its
// framing holds.
std::vector<uint32_t> Events(const uint8_t* data, size_t size) {
  std::vector<uint32_t> events;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint32_t length = Read32(data + at + 4);
    const size_t body = at + 8;
    if (length > size - body) break;
    if (memcmp(data + at, "HIRC", 4) == 0 && length >= 4) {
      const uint32_t count = Read32(data + body);
      size_t p = body + 4;
      for (uint32_t i = 0; i < count && p + 9 <= body + length && events.size() < 256; ++i) {
        const uint32_t itemSize = Read32(data + p + 1);
        if (data[p] == kEventItem) events.push_back(Read32(data + p + 5));
        if (itemSize > body + length - p - 5) break;
        p += 5 + itemSize;
      }
    }
    at = body + length;
  }
  return events;
}

uint32_t Voices() {
  CSndScopedLock hold(SndGlobalLock());
  return SndVoiceCount();
}

// n frames from the output: every sample finite, no frame longer than a few
// seconds.
void Render(int n) {
  audio::PullUnit* unit = SndGetOutputPullUnit();
  if (!unit) abort();
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<float> frame = unit->pull(kFrame);
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5)) {
      fprintf(stderr, "fuzz_bank_play: a frame took more than 5 s\n");
      abort();
    }
    for (float v : frame)
      if (!isfinite(v)) {
        fprintf(stderr, "fuzz_bank_play: a sample is %f\n", double(v));
        abort();
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool up = Start();
  if (!up) abort();
  const std::string path = g_dir + "/Audio/iOS/Fuzz.bnk";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;

  uint32_t bankID = 0;
  if (SND::SoundEngine::LoadBank("Fuzz.bnk", SND_INVALID_POOL_ID, &bankID) == SND_Success) {
    // Values a game may send, chosen by the input so the fuzzer varies them.
    static const float kWild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, -1.0f, 0.0f, 1e9f, 50.0f, -1e9f};
    const size_t nWild = sizeof kWild / sizeof kWild[0];
    const uint8_t pick = size ? data[size - 1] : 0;
    const char* parameters[] = {"threat", "sfx_volume", "music_volume"};
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t id = SND::SoundEngine::HashName(parameters[k]);
      const float v = kWild[(pick + k) % nWild];
      SND::SoundEngine::SetRTPC(id, v, SND_INVALID_GAME_OBJECT, 0, 4, false);
      SND::SoundEngine::SetRTPC(id, kWild[(pick / 4 + k) % nWild], XRSoundBridge::kGameObject, int32_t(pick) * 3, 4,
                                false);
    }
    const char* states[] = {"battle", "calm", "none"};
    SND::SoundEngine::ChangeState(SND::SoundEngine::HashName("music_state"),
                                  SND::SoundEngine::HashName(states[pick % 3]), false, false);
    for (uint32_t event : Events(data, size))
      SND::SoundEngine::TriggerEvent(event, XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    Render(47);  // a second at 48 kHz
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Render(1);
    // Valid values again for the next input.
    for (const char* name : parameters)
      SND::SoundEngine::SetRTPC(SND::SoundEngine::HashName(name), 0.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
    SND::SoundEngine::SubmitCommands();
    SND::SoundEngine::UnloadBank("Fuzz.bnk", nullptr, nullptr);
    Render(1);
  }
  return 0;
}
