/*
 * Files an entry for each post in a hash bucket with its own lock and keeps it while instances or
 * pending actions are counted on it. Registration counts the post itself as pending, so the entry
 * survives until that count is released too. The release that brings both counts to zero unlinks
 * the entry, drops what is scoped to its ID and sends the end-of-event callback. The notifiers
 * share one path: lock the bucket, find an entry that asked for the type, fill a record on the
 * stack, and call out with the bucket unlocked. Init comes before all other calls, Term after
 * them.
 */
#include "sound/core/SndPlayingIds.h"

#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPositionStore.h"
#include "sound/core/SndStandIns.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// IDs that differ by a multiple of 31 share a bucket and its lock: 5 and 36 both land in bucket 5.
SndPlayingIdBucket* BucketOf(CSndPlayingIdRegistry* r, SndPlayingID id) {
  return &r->buckets[id % SND_PLAYING_ID_BUCKETS];
}

// The bucket of a playing ID, locked for the holder's scope.
struct BucketHold {
  // Members are initialised in declaration order, so b has to stay declared before hold, which
  // locks through it.
  BucketHold(CSndPlayingIdRegistry* r, SndPlayingID id) : b(BucketOf(r, id)), hold(&b->lock) {}
  SndPlayingIdBucket* b;
  CSndScopedLock hold;
};

// Caller holds the bucket's lock.
SndPlayingIdEntry* Find(SndPlayingIdBucket* b, SndPlayingID id) {
  for (SndPlayingIdEntry* e = b->head; e; e = e->next)
    if (e->playingID == id) return e;
  return nullptr;
}

// Runs a callback without the bucket's lock (held once by the caller).
void CallUnlocked(CSndPlayingIdRegistry* r, SndPlayingIdBucket* b, SndCallbackFunc cb, uint32_t type,
                  SndCallbackInfo* info) {
  SndMutexLock(&r->notifyMutex);
  r->notInCallback = 0;
  SndMutexUnlock(&r->notifyMutex);
  // While the bucket is unlocked, another thread may end and free the entry. Callers therefore
  // pass a record on their own stack and do not read the entry after this call.
  SndMutexUnlock(&b->lock);
  cb(type, info);
  // Taken again because the caller's scoped lock will unlock it on the way out.
  SndMutexLock(&b->lock);
  SndMutexLock(&r->notifyMutex);
  r->notInCallback = 1;
  SndConditionBroadcast(&r->notifyCond);
  SndMutexUnlock(&r->notifyMutex);
}

// Under the lock of the entry's bucket b.
void EndCheck(CSndPlayingIdRegistry* r, SndPlayingIdBucket* b, SndPlayingIdEntry* e) {
  // Either count alone keeps the entry. For a post that starts one sound, pending/instances go
  // 1/0, 1/1, 0/1 and then 0/0, and only the last step gets past this line.
  if (e->instanceCount || e->pendingCount) return;
  // Walks the links rather than the entries, so removing the head needs no special case. There is
  // no null test: e must be in b's list.
  SndPlayingIdEntry** link = &b->head;
  while (*link != e) link = &(*link)->next;
  *link = e->next;
  __atomic_sub_fetch(&r->count, 1, __ATOMIC_RELAXED);
  // Values scoped to the playing ID go with it.
  CSndRegisteredObj* obj = g_snd.gameObjects ? SndGameObjectRegistryGet(g_snd.gameObjects, e->gameObj) : nullptr;
  // When the game object is no longer found, obj is null and the key identifies the values by
  // playing ID alone.
  SndRTPCKey key;
  key.gameObj = obj;
  key.playingID = e->playingID;
  SndSubscriptionList subs;
  subs.modulators = e->modulators;
  subs.rtpcs = e->rtpcs;
  SndSubscriptionListRelease(&subs, &key);
  if (obj) SndGameObjectRelease(obj);
  // Its sounds' positions and buffer status go with it.
  if (g_snd.positions) g_snd.positions->RemoveKey(e->playingID);
  // What the end-of-event callback needs is copied before the entry is freed.
  SndCallbackFunc cb = e->callback;
  uint32_t mask = e->mask;
  SndCallbackInfo info = {e->cookie, e->gameObj, e->playingID, e->eventID};
  // Gives back the reference taken in SndPlayingIdRegister.
  if (e->externals) SndExternalSourceArrayRelease(e->externals);
  SND::MemoryMgr::Release(Pool(), e);
  // Runs last, when the entry is already unlinked: a look-up of this ID from the callback no
  // longer finds it, and an instance added now is not counted.
  if ((mask & SND_CB_END_OF_EVENT) && cb) CallUnlocked(r, b, cb, SND_CB_END_OF_EVENT, &info);
}

}  // namespace

SNDRESULT SndPlayingIdRegistryInit(CSndPlayingIdRegistry* r) {
  for (SndPlayingIdBucket& b : r->buckets) {
    b.head = nullptr;
    // Recursive, so a thread that already holds a bucket can enter another registry function on
    // the same bucket.
    SndMutexInitRecursive(&b.lock);
  }
  r->count = 0;
  SndMutexInit(&r->notifyMutex);
  SndConditionInit(&r->notifyCond);
  // 1 means idle, so a wait before the first callback returns at once.
  r->notInCallback = 1;
  return SND_Success;
}

// Frees the remaining entries whatever their counts and sends no end-of-event callbacks. It takes
// no bucket lock, so no other thread may still be using the registry.
void SndPlayingIdRegistryTerm(CSndPlayingIdRegistry* r) {
  for (SndPlayingIdBucket& b : r->buckets) {
    while (b.head) {
      SndPlayingIdEntry* e = b.head;
      b.head = e->next;
      e->modulators.Free();
      e->rtpcs.Free();
      if (e->externals) SndExternalSourceArrayRelease(e->externals);
      SND::MemoryMgr::Release(Pool(), e);
    }
  }
  r->count = 0;
  SndConditionDestroy(&r->notifyCond);
  SndMutexDestroy(&r->notifyMutex);
  for (SndPlayingIdBucket& b : r->buckets) SndMutexDestroy(&b.lock);
}

// Does not look for an entry with the same ID. A second one would go in front of the first, and
// Find would return the newer.
SNDRESULT SndPlayingIdRegister(CSndPlayingIdRegistry* r, const SndPostBlock* post, SndCallbackFunc cb, void* cookie,
                               uint32_t mask, SndUniqueID eventID) {
  auto* e = static_cast<SndPlayingIdEntry*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndPlayingIdEntry)));
  if (!e) return SND_Fail;
  // The block is raw memory: clearing it zeroes both counts, and the arrays are constructed
  // afterwards so that the clearing cannot overwrite them.
  memset(static_cast<void*>(e), 0, sizeof *e);
  new (&e->modulators) SndIdArray();
  new (&e->rtpcs) SndIdArray();
  // Without this count, an instance that started and ended during the post would end the entry
  // early. The poster gives it back with SndPlayingIdReleasePendingAction.
  e->pendingCount = 1;  // the post itself
  e->eventID = eventID;
  e->gameObj = post->gameObj;
  memcpy(e->reserved, post->reserved, sizeof e->reserved);
  e->externals = post->externals;
  if (e->externals) SndExternalSourceArrayAddRef(e->externals);
  e->playingID = post->playingID;
  e->callback = cb;
  e->cookie = cookie;
  // With no callback nothing can be delivered, but SndPlayingIdAddInstance still hands the mask
  // out, so these bits are kept: 0x2010 becomes 0x2000.
  e->mask = cb ? mask : (mask & 0xFFF02004u);
  // The entry is complete before it is linked, so the lock covers only the insertion.
  SndPlayingIdBucket* b = BucketOf(r, e->playingID);
  CSndScopedLock hold(&b->lock);
  e->next = b->head;
  b->head = e;
  // Atomic because posts to different buckets hold different locks; relaxed because the total
  // orders no other data.
  __atomic_add_fetch(&r->count, 1, __ATOMIC_RELAXED);
  return SND_Success;
}

SNDRESULT SndPlayingIdAddInstance(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t* outMask) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  // An unknown ID is not an error: the caller gets an empty mask, and the matching release finds
  // no entry and does nothing.
  if (!e) {
    if (outMask) *outMask = 0;
    return SND_Success;
  }
  ++e->instanceCount;
  if (outMask) *outMask = e->mask;
  return SND_Success;
}

void SndPlayingIdReleaseInstance(CSndPlayingIdRegistry* r, SndPlayingID id) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  // The test for zero keeps a surplus release from wrapping the unsigned count to 4294967295,
  // which would keep the entry alive.
  if (!e || !e->instanceCount) return;
  --e->instanceCount;
  EndCheck(r, b, e);
}

void SndPlayingIdAddPendingAction(CSndPlayingIdRegistry* r, SndPlayingID id) {
  // ID 0 is not tracked; the release skips it in the same way.
  if (!id) return;
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  if (SndPlayingIdEntry* e = Find(b, id)) ++e->pendingCount;
}

void SndPlayingIdReleasePendingAction(CSndPlayingIdRegistry* r, SndPlayingID id) {
  if (!id) return;
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  if (!e || !e->pendingCount) return;
  --e->pendingCount;
  EndCheck(r, b, e);
}

// Records a modulator so that EndCheck can release the values scoped to this ID. False when the ID
// is unknown or the insertion reports false.
bool SndPlayingIdAddModulatorKey(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t modulatorID) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  return e && e->modulators.Insert(modulatorID);
}

bool SndPlayingIdAddRtpcKey(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t rtpcID) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  return e && e->rtpcs.Insert(rtpcID);
}

// Do not call this while holding a bucket's lock: CallUnlocked takes its bucket again before it
// sets the flag, so the two threads could wait on each other.
void SndPlayingIdWaitForCallbacks(CSndPlayingIdRegistry* r) {
  SndMutexLock(&r->notifyMutex);
  while (!r->notInCallback) SndConditionWait(&r->notifyCond, &r->notifyMutex);
  SndMutexUnlock(&r->notifyMutex);
}

namespace {

// The entry when it can take a notification of that type (bucket's lock held).
SndPlayingIdEntry* Listening(SndPlayingIdBucket* b, SndPlayingID id, uint32_t type) {
  SndPlayingIdEntry* e = Find(b, id);
  // One shared bit is enough, so type may combine several notifications.
  return (e && e->callback && (e->mask & type)) ? e : nullptr;
}

SndCallbackInfo Base(const SndPlayingIdEntry* e) { return {e->cookie, e->gameObj, e->playingID, e->eventID}; }

void Durations(float out[4], const SndSegmentSampleCounts* info, float speed, uint32_t rate) {
  // Counts become seconds of playback: 96000 samples at speed 2 and 48000 Hz last 96000 / (2 *
  // 48000) = 1. A zero rate or a speed that is not positive gives 0 instead of a division by zero.
  float k = (speed > 0.0f && rate) ? 1.0f / (speed * float(rate)) : 0.0f;
  for (int i = 0; i < 4; ++i) out[i] = float(info->counts[i]) * k;
}

}  // namespace

void SndPlayingIdNotifyDynamicItem(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t v1, uint32_t v2) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_DYNAMIC_ITEM_END);
  if (!e) return;
  // Only the first three fields match SndCallbackInfo, and v1 follows where the event ID would be.
  // The receiver must go by the type before reading further.
  SndDynamicItemInfo info = {e->cookie, e->gameObj, e->playingID, v1, v2};
  CallUnlocked(r, b, e->callback, SND_CB_DYNAMIC_ITEM_END, reinterpret_cast<SndCallbackInfo*>(&info));
}

void SndPlayingIdNotifyMarker(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t identifier, uint32_t position,
                              const char* label) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_MARKER);
  if (!e) return;
  // The label is passed as a pointer, so the caller's string must last until the callback returns.
  SndMarkerInfo info = {Base(e), identifier, position, label};
  CallUnlocked(r, b, e->callback, SND_CB_MARKER, &info.base);
}

void SndPlayingIdNotifyDuration(CSndPlayingIdRegistry* r, SndPlayingID id, float duration, float estimated,
                                SndUniqueID nodeID, bool streaming) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_DURATION);
  if (!e) return;
  SndDurationInfo info = {Base(e), duration, estimated, nodeID, uint8_t(streaming ? 1 : 0)};
  CallUnlocked(r, b, e->callback, SND_CB_DURATION, &info.base);
}

void SndPlayingIdNotifySourceEvent(CSndPlayingIdRegistry* r, SndPlayingID id, SndUniqueID) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_STARVATION);
  if (!e) return;
  SndCallbackInfo info = Base(e);
  CallUnlocked(r, b, e->callback, SND_CB_STARVATION, &info);
}

void SndPlayingIdNotifySpeakerMatrix(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t inputConfig,
                                     uint32_t outputConfig, float* matrix, float volume, void* connection) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_SPEAKER_MATRIX);
  if (!e) return;
  // The matrix is the caller's own array, so the callback's changes reach it directly. The volume
  // is a copy, and changes to it are lost.
  SndSpeakerMatrixInfo info = {Base(e), inputConfig, outputConfig, matrix, volume, connection};
  CallUnlocked(r, b, e->callback, SND_CB_SPEAKER_MATRIX, &info.base);
}

void SndPlayingIdNotifyPlaylistSelect(CSndPlayingIdRegistry* r, SndPlayingID id, SndUniqueID playlistID,
                                      uint32_t itemCount, uint32_t* selected, uint32_t* itemDone) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_PLAYLIST_SELECT);
  if (!e) return;
  // Both choices go in as copies and are written back after the callback. With no listener the
  // early return leaves the caller's values as they were.
  SndPlaylistSelectInfo info = {Base(e), playlistID, itemCount, *selected, *itemDone};
  CallUnlocked(r, b, e->callback, SND_CB_PLAYLIST_SELECT, &info.base);
  *selected = info.selected;
  *itemDone = info.itemDone;
}

void SndPlayingIdNotifyMusicPlayback(CSndPlayingIdRegistry* r, SndPlayingID id) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_MUSIC_PLAYING);
  if (!e) return;
  SndCallbackInfo info = Base(e);
  CallUnlocked(r, b, e->callback, SND_CB_MUSIC_PLAYING, &info);
}

void SndPlayingIdNotifyMusicSync(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t types,
                                 const SndSegmentSampleCounts* seg, float speed, uint32_t rate) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, types & SND_CB_MUSIC_SYNC_ALL);
  if (!e) return;
  // Several requested types arrive in one call as combined bits: types 0x300 against a mask of
  // 0x1200 delivers 0x200.
  uint32_t type = types & e->mask & SND_CB_MUSIC_SYNC_ALL;
  SndMusicSyncInfo info = {{e->cookie, e->gameObj, e->playingID, type}, {}, 0};
  Durations(info.durations, seg, speed, rate);
  CallUnlocked(r, b, e->callback, type, &info.base);
}

void SndPlayingIdNotifySegmentMarker(CSndPlayingIdRegistry* r, SndPlayingID id, const SndSegmentSampleCounts* seg,
                                     float speed, uint32_t rate, uint32_t marker, const char* name) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_SEGMENT_MARKER);
  if (!e) return;
  // The event ID's place holds the callback type here, as in the music sync record.
  SndSegmentMarkerInfo info = {{e->cookie, e->gameObj, e->playingID, SND_CB_SEGMENT_MARKER}, {}, marker, name};
  Durations(info.durations, seg, speed, rate);
  CallUnlocked(r, b, e->callback, SND_CB_SEGMENT_MARKER, &info.base);
}

void SndPlayingIdNotifyMidiEvent(CSndPlayingIdRegistry* r, SndPlayingID id, uint8_t status, uint8_t channel,
                                 uint8_t note, uint8_t velocity) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Listening(b, id, SND_CB_MIDI_EVENT);
  if (!e) return;
  SndMidiEventInfo info = {Base(e), status, channel, note, velocity};
  CallUnlocked(r, b, e->callback, SND_CB_MIDI_EVENT, &info.base);
}

bool SndPlayingIdCounts(CSndPlayingIdRegistry* r, SndPlayingID id, uint32_t* instances, uint32_t* pending) {
  BucketHold h(r, id);
  SndPlayingIdBucket* b = h.b;
  SndPlayingIdEntry* e = Find(b, id);
  // The outputs are left untouched when the ID is unknown.
  if (!e) return false;
  *instances = e->instanceCount;
  *pending = e->pendingCount;
  return true;
}
