#include "sound/bridge/SndMusicEngineStandIn.h"

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndSoundEngine.h"

namespace {

struct MusicPlayer {
  float lookAhead;
};
MusicPlayer* g_player = nullptr;
SndPoolId g_playerPool = SND_INVALID_POOL_ID;
bool g_failNext = false;

void FrameCallback(int32_t) {}

// Music items are read by the music engine once it exists: until then every
// item is answered as not handled, which ends the hierarchy chunk.
SNDRESULT ReadMusicItem(const uint8_t*, void*, uint32_t) { return SND_PartialSuccess; }

}  // namespace

void SndMusicEngineFailNextInit() { g_failNext = true; }

namespace SND {
namespace MusicEngine {

void FillDefaultSettings(SndMusicSettings* s) { s->fStreamingLookAheadRatio = 1.0f; }

bool IsReady() { return g_player != nullptr; }

SNDRESULT Init(const SndMusicSettings* s) {
  if (g_player) return SND_Success;
  if (g_failNext) {
    g_failNext = false;
    return SND_Fail;
  }
  g_playerPool = SND::DefaultPoolId();
  g_player = SndNew<MusicPlayer>(g_playerPool);
  if (!g_player) return SND_Fail;
  g_player->lookAhead = s ? s->fStreamingLookAheadRatio : 1.0f;
  SND::SoundEngine::AddFrameCallback(&FrameCallback);
  SND::SoundEngine::SetMusicItemReader(&ReadMusicItem);
  return SND_Success;
}

void Term() {
  if (!g_player) return;
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  SND::SoundEngine::RemoveFrameCallback(&FrameCallback);
  SND::SoundEngine::SetMusicItemReader(nullptr);
  SndDelete(g_playerPool, g_player);
  g_player = nullptr;
}

}  // namespace MusicEngine
}  // namespace SND
