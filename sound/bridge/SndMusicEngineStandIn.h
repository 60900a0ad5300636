// What the game bridge needs of the music engine, until the music engine
// exists: its settings, start-up (which installs the music item reader) and
// shut-down. The item reader reads no music item yet.
#pragma once

#include "sound/core/SndTypes.h"

struct SndMusicSettings {
  float fStreamingLookAheadRatio;
};

namespace SND {
namespace MusicEngine {
void FillDefaultSettings(SndMusicSettings* settings);
// 1, or 2 when the music player cannot be created.
SNDRESULT Init(const SndMusicSettings* settings);
void Term();
bool IsReady();
}  // namespace MusicEngine
}  // namespace SND

// Test seam: the next Init fails as if the player could not be created.
void SndMusicEngineFailNextInit();
