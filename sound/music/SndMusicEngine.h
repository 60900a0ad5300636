// The music engine: its start-up and shut-down, the music player (the
// top-level contexts advanced once per audio frame, state changes held back
// to the next musical sync point, actions fanned out to contexts), the start
// of one music voice, and the store of reported playing positions.
#pragma once

#include "sound/core/SndTypes.h"
#include "sound/hierarchy/SndHierarchy.h"

class CSndMusicTimelineContext;
class CSndMusicTrackNode;
class CSndTrackPlaybackContext;
class CSndMusicVoicePBI;
struct SndMusicClip;
struct SndMusicTrackSource;

struct SndMusicSettings {
  float fStreamingLookAheadRatio;
};

namespace SND {
namespace MusicEngine {
void FillDefaultSettings(SndMusicSettings* settings);
// 1, or 2 when the player cannot be created. Settings may be null.
SNDRESULT Init(const SndMusicSettings* settings);
// Stops every playback and returns once the last top-level context is gone.
void Term();
bool IsReady();
}  // namespace MusicEngine
}  // namespace SND

// The five values of a playing-position report, in milliseconds.
struct SndMusicPlayingPosition {
  int32_t position;
  int32_t preEntry;
  int32_t active;
  int32_t postExit;
  int32_t remainingLookAhead;
};

namespace SndMusicPlayer {
bool Exists();
float LookAheadRatio();
// 1, or 2 when the sequencer cannot be made, the node refuses, or the play
// request has no playing ID (the context then stays listed until released).
SNDRESULT AddTopLevelContext(CSndMusicTimelineContext* ctx, const SndPlayRequest& req, CSndRegisteredObj* gameObj);
void RemoveTopLevelContext(CSndMusicTimelineContext* ctx);
CSndMusicTimelineContext* FirstTopLevelContext();
void ApplyDeferredStateChange(void* recordData);
void RescheduleDeferredStateChange(void* recordData);
void RequestSpeedRefresh(uint8_t resync);

// Null game object and playing ID 0 match every context.
void StopContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t fadeMs, uint32_t curve,
                  SndPlayingID playingID);
void PauseContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t fadeMs, uint32_t curve,
                   SndPlayingID playingID);
void ResumeContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t fadeMs, uint32_t curve,
                    bool force, SndPlayingID playingID);
void SeekContextsByTime(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, SndPlayingID playingID,
                        int32_t ms, bool snap);
void SeekContextsByPercent(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, SndPlayingID playingID,
                           float fraction, bool snap);

// The last reported position of a playing ID and when it was written; false
// when the playing ID asked for no reports.
bool GetPlayingPosition(SndPlayingID playingID, SndMusicPlayingPosition* out, uint64_t* stamp);
// Pending state changes now listed (diagnostics and tests).
uint32_t PendingStateChangeCount();
}  // namespace SndMusicPlayer

// Creates, admits and starts the voice of one clip. 1 started, 3 refused by
// the voice limits, 2 out of memory or failed; *voiceOut the voice or null.
SNDRESULT SndMusicPlayTrack(CSndTrackPlaybackContext* ctx, CSndMusicTrackNode* node, const SndMusicTrackSource* source,
                            CSndRegisteredObj* gameObj, const SndPlayFade& fade, const SndPlayRequest& req,
                            const SndMusicClip* clip, int32_t sourceOffset, int32_t frameOffset, float speed,
                            CSndMusicVoicePBI** voiceOut);

// Trace of music events (snd-play --trace): callbacks delivered and deferred
// state changes applied, with the sequencer's sample.
typedef void (*SndMusicTraceFn)(const char* what, uint32_t value, SndPlayingID playingID, int64_t sample);
void SndSetMusicTrace(SndMusicTraceFn fn);
bool SndMusicTracing();
void SndMusicTraceEvent(const char* what, uint32_t value, SndPlayingID playingID, int64_t sample);
