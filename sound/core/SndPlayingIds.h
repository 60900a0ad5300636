// Playing IDs: who posted each event, which notifications it asked for, and
// the counts of live instances and pending actions that keep it alive.
#pragma once

#include "sound/core/SndGameObjects.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/platform/SndPlatform.h"

constexpr uint32_t SND_PLAYING_ID_BUCKETS = 31;

// What a post hands to the registry.
struct SndPostBlock {
  SndGameObjectID gameObj;
  SndPlayingID playingID;
  SndPlayingID playingIdArg;
  uint32_t reserved[3];
  SndExternalSourceArray* externals;
};

struct SndPlayingIdEntry {
  SndIdArray modulators;
  SndIdArray rtpcs;
  uint32_t instanceCount;
  uint32_t pendingCount;
  SndUniqueID eventID;
  SndGameObjectID gameObj;
  uint32_t reserved[3];
  SndExternalSourceArray* externals;
  SndPlayingID playingID;
  SndCallbackFunc callback;
  void* cookie;
  uint32_t mask;
  SndPlayingIdEntry* next;
};

// A bucket and the lock that guards its entries (recursive). Each bucket has
// its own, so that posts on game threads and the engine thread's work on
// other playing IDs (consecutive IDs fall in consecutive buckets) do not
// queue on one lock.
struct SndPlayingIdBucket {
  SndMutex lock;
  SndPlayingIdEntry* head;
  char separation[16];  // keeps neighbouring locks mostly off one cache line
};

class CSndPlayingIdRegistry {
 public:
  SndPlayingIdBucket buckets[SND_PLAYING_ID_BUCKETS];
  uint32_t count;  // atomic accesses
  SndMutex notifyMutex;
  SndCondition notifyCond;
  uint8_t notInCallback;
};

SNDRESULT SndPlayingIdRegistryInit(CSndPlayingIdRegistry* r);
void SndPlayingIdRegistryTerm(CSndPlayingIdRegistry* r);
SNDRESULT SndPlayingIdRegister(CSndPlayingIdRegistry* r, const SndPostBlock* post, SndCallbackFunc cb, void* cookie,
                               uint32_t mask, SndUniqueID eventID);
SNDRESULT SndPlayingIdAddInstance(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t* outMask);
void SndPlayingIdReleaseInstance(CSndPlayingIdRegistry* r, SndPlayingID id);
void SndPlayingIdAddPendingAction(CSndPlayingIdRegistry* r, SndPlayingID id);
void SndPlayingIdReleasePendingAction(CSndPlayingIdRegistry* r, SndPlayingID id);
bool SndPlayingIdAddModulatorKey(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t modulatorID);
bool SndPlayingIdAddRtpcKey(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t rtpcID);
// Info records of the notifications (each begins with the base record of
// SndCallbackInfo unless said otherwise).
struct SndDynamicItemInfo {  // no event ID
  void* pCookie;
  SndGameObjectID gameObjID;
  SndPlayingID playingID;
  uint32_t value1;
  uint32_t value2;
};
struct SndMarkerInfo {
  SndCallbackInfo base;
  uint32_t identifier;
  uint32_t position;
  const char* label;
};
struct SndDurationInfo {
  SndCallbackInfo base;
  float duration;
  float estimatedDuration;
  SndUniqueID nodeID;
  uint8_t streaming;
};
struct SndPlaylistSelectInfo {
  SndCallbackInfo base;
  SndUniqueID playlistID;
  uint32_t itemCount;
  uint32_t selected;  // the callback may change these two
  uint32_t itemDone;
};
// The music engine's segment information: four sample counts.
struct SndSegmentSampleCounts {
  uint32_t counts[4];
};
struct SndMusicSyncInfo {  // base's fourth word is the callback type
  SndCallbackInfo base;
  float durations[4];  // seconds
  uint32_t zero;
};
struct SndSegmentMarkerInfo {  // base's fourth word is 0x2000
  SndCallbackInfo base;
  float durations[4];
  uint32_t marker;
  const char* name;  // the cue's name, or null
};
// The gains of one connection of a voice to a mix bus: a row per input
// channel and a column per output channel (rows padded to 4 floats). The
// callback may change the matrix before it is applied.
struct SndSpeakerMatrixInfo {
  SndCallbackInfo base;
  uint32_t inputConfig;
  uint32_t outputConfig;
  float* matrix;
  float volume;      // the level the voice hands the connection
  void* connection;  // the voice's connection (a mixer's input context)
};
struct SndMidiEventInfo {
  SndCallbackInfo base;
  uint8_t status;
  uint8_t channel;
  uint8_t note;
  uint8_t velocity;
};

enum : uint32_t {
  SND_CB_SPEAKER_MATRIX = 0x10,
  SND_CB_STARVATION = 0x20,
  SND_CB_PLAYLIST_SELECT = 0x40,
  SND_CB_MUSIC_PLAYING = 0x80,
  SND_CB_MUSIC_SYNC_ALL = 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x4000,
  SND_CB_SEGMENT_MARKER = 0x2000,
  SND_CB_MIDI_EVENT = 0x10000,
};

// Deliverers: each calls the callback of the playing ID when it exists, has
// a callback and asked for the type. The callback runs without the lock.
void SndPlayingIdNotifyDynamicItem(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t v1, uint32_t v2);
void SndPlayingIdNotifyMarker(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t identifier, uint32_t position,
                              const char* label);
void SndPlayingIdNotifyDuration(CSndPlayingIdRegistry* r, SndPlayingID id, float duration, float estimated,
                                SndUniqueID nodeID, bool streaming);
void SndPlayingIdNotifySourceEvent(CSndPlayingIdRegistry* r, SndPlayingID id, SndUniqueID nodeID);
void SndPlayingIdNotifySpeakerMatrix(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t inputConfig,
                                     uint32_t outputConfig, float* matrix, float volume, void* connection);
void SndPlayingIdNotifyPlaylistSelect(CSndPlayingIdRegistry* r, SndPlayingID id, SndUniqueID playlistID,
                                      uint32_t itemCount, uint32_t* selected, uint32_t* itemDone);
void SndPlayingIdNotifyMusicPlayback(CSndPlayingIdRegistry* r, SndPlayingID id);
void SndPlayingIdNotifyMusicSync(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t types,
                                 const SndSegmentSampleCounts* info, float playbackSpeed, uint32_t sampleRate);
void SndPlayingIdNotifySegmentMarker(CSndPlayingIdRegistry* r, SndPlayingID id, const SndSegmentSampleCounts* info,
                                     float playbackSpeed, uint32_t sampleRate, uint32_t marker,
                                     const char* name = nullptr);
void SndPlayingIdNotifyMidiEvent(CSndPlayingIdRegistry* r, SndPlayingID id, uint8_t status, uint8_t channel,
                                 uint8_t note, uint8_t velocity);

// Waits until no callback runs (before removing a callback safely).
void SndPlayingIdWaitForCallbacks(CSndPlayingIdRegistry* r);
// Test and diagnostics view: counts of a registered playing ID.
bool SndPlayingIdCounts(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t* instances, uint32_t* pending);
