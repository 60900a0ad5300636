// The music player: start-up and shut-down of the music engine, the frame
// callback that advances every top-level context, the state-change hook
// that holds changes back to the next musical sync point, the fan-out of
// actions, the admission of music voices and the position repository.
#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicEngine.h"
#include "sound/platform/SndPlatform.h"

using sndhier::Pool;

namespace {

// One state change that waits for a sync point. New records go in at the head, so next leads to
// older ones; the list owns them and Unlink frees them.
struct PendingStateChange {
  PendingStateChange* next;
  uint32_t group;  // the record data a sequencer holds is this field's address
  uint32_t state;
  uint8_t flags;   // bit 0 done, bit 1 scheduled
};
// kDone marks a change that was applied or overtaken by a newer one of its group. kScheduled means
// a sequencer still holds the record's address, so CollectGarbage must leave the record in place.
enum : uint8_t { kDone = 1, kScheduled = 2 };

// The last position published for a playing ID, with the clock ticks at which it was stored.
struct RepositoryEntry {
  SndPlayingID playingID;
  SndMusicPlayingPosition position;
  uint64_t stamp;
};

// Holds nothing of use; a non-null pointer to it is what marks the music engine as started.
struct Player {
  uint8_t unused;
};

// State of the player outside the position repository. Contexts are pushed at head, so the list
// runs from the newest to the oldest.
struct PlayerState {
  Player* player = nullptr;
  CSndMusicTimelineContext* head = nullptr;
  CSndMusicTimelineContext* tail = nullptr;
  PendingStateChange* pendingHead = nullptr;
  PendingStateChange* pendingTail = nullptr;
  uint32_t pendingCount = 0;
  uint32_t pendingMaximum = 0xFFFFFFFFu;
  float lookAheadRatio = 1.0f;
  SndSemaphore termination;
  uint8_t speedRefresh = 0;
  uint8_t resync = 0;
};
PlayerState g_player;

// The repository is read from any thread; its lock lives for the process.
struct Repository {
  // The lock is recursive. FindEntry does not take it, so whoever calls FindEntry must hold it for
  // as long as the returned pointer is used: Grow and the memmove in RepositoryRemove can move
  // entries.
  Repository() { SndMutexInitRecursive(&lock); }
  ~Repository() { SndMutexDestroy(&lock); }
  SndMutex lock;
  RepositoryEntry* entries = nullptr;
  uint32_t count = 0, capacity = 0;
};
Repository g_repository;

SndMusicTraceFn g_trace = nullptr;

RepositoryEntry* FindEntry(SndPlayingID id) {
  for (uint32_t i = 0; i < g_repository.count; ++i)
    if (g_repository.entries[i].playingID == id) return &g_repository.entries[i];
  return nullptr;
}

// Keeps one entry per playing ID: an ID that is present already has its position cleared instead
// of getting a second entry. Fails only when the array cannot grow.
SNDRESULT RepositoryAdd(SndPlayingID id) {
  CSndScopedLock hold(&g_repository.lock);
  RepositoryEntry* e = FindEntry(id);
  if (!e) {
    if (g_repository.count == g_repository.capacity &&
        !sndhier::Grow(g_repository.entries, g_repository.capacity, 1))
      return SND_Fail;
    e = &g_repository.entries[g_repository.count++];
    e->playingID = id;
  }
  e->position = {};
  e->stamp = SndClockTicks();
  return SND_Success;
}

// An ID without an entry is ignored; only RepositoryAdd creates entries.
void RepositoryUpdate(SndPlayingID id, const SndMusicPlayingPosition& p) {
  CSndScopedLock hold(&g_repository.lock);
  if (RepositoryEntry* e = FindEntry(id)) {
    e->position = p;
    e->stamp = SndClockTicks();
  }
}

void RepositoryRemove(SndPlayingID id) {
  CSndScopedLock hold(&g_repository.lock);
  RepositoryEntry* e = FindEntry(id);
  if (!e) return;
  const uint32_t i = uint32_t(e - g_repository.entries);
  // Closes the gap and keeps the order. With 5 entries and i = 1, the 3 entries behind it move
  // down one place; for the last entry the size is 0.
  memmove(e, e + 1, (g_repository.count - i - 1) * sizeof *e);
  --g_repository.count;
}

void RepositoryTerm() {
  CSndScopedLock hold(&g_repository.lock);
  if (g_repository.entries) SND::MemoryMgr::Release(Pool(), g_repository.entries);
  g_repository.entries = nullptr;
  g_repository.count = g_repository.capacity = 0;
}

// --- pending state changes --------------------------------------------------------

PendingStateChange* FromData(void* data) {
  // Compares addresses without reading through data, so a pointer that belongs to no listed record
  // simply gives null.
  for (PendingStateChange* r = g_player.pendingHead; r; r = r->next)
    if (&r->group == data) return r;
  return nullptr;
}

// Takes the record off the list and frees it, so rec is invalid afterwards. Removing the only
// record leaves both head and tail null, because prev is still null then.
void Unlink(PendingStateChange* rec) {
  PendingStateChange* prev = nullptr;
  for (PendingStateChange* r = g_player.pendingHead; r; prev = r, r = r->next) {
    if (r != rec) continue;
    if (prev) prev->next = r->next;
    else g_player.pendingHead = r->next;
    if (g_player.pendingTail == r) g_player.pendingTail = prev;
    --g_player.pendingCount;
    SND::MemoryMgr::Release(Pool(), r);
    return;
  }
}

// Frees each record that no sequencer holds, whether it is done or not. The next pointer is read
// first because Unlink releases the record.
void CollectGarbage() {
  for (PendingStateChange* r = g_player.pendingHead; r;) {
    PendingStateChange* next = r->next;
    if (!(r->flags & kScheduled)) Unlink(r);
    r = next;
  }
}

// Marks done every record from `from` on (older ones) of the group.
void MarkGroupDone(PendingStateChange* from, uint32_t group) {
  // Only sets the flag. A sequencer may still hold the address of a record, which therefore stays
  // listed until its own callback clears kScheduled.
  for (PendingStateChange* r = from; r; r = r->next)
    if (r->group == group) r->flags |= kDone;
}

void ApplyNow(uint32_t group, uint32_t state) {
  SndMusicTraceEvent("state change", state, 0, -1);
  SND::SoundEngine::ChangeState(group, state, false, true);
}

// The playing context whose sequencer has the nearest sync point for the
// group, and that delay; null (delay 0) when nothing plays.
CSndMusicTimelineContext* NearestSync(uint32_t group, int64_t* delay, uint8_t* advanced, int64_t* syncTime) {
  CSndMusicTimelineContext* chosen = nullptr;
  *delay = 0;
  for (CSndMusicTimelineContext* c = g_player.head; c; c = c->nextTopLevel) {
    // Of the two state bits in the mask, the value must be exactly SND_CTX_PLAYING; other bits do
    // not matter. A context without a sequencer has no sync points to offer.
    if ((c->state & 0x11) != SND_CTX_PLAYING || !c->sequencer) continue;
    uint8_t adv = 0;
    int64_t time = 0;
    const int64_t d = c->sequencer->NearestStateSync(group, &adv, &time);
    // The strict comparison lets the context nearer the head win a tie. The outputs advanced and
    // syncTime are written only here, so callers set them beforehand.
    if (!chosen || d < *delay) {
      chosen = c;
      *delay = d;
      *advanced = adv;
      *syncTime = time;
    }
  }
  return chosen;
}

// Returns 1 when the change was stored and scheduled for later, 0 when it was not held back.
int32_t StateChangeHook(uint32_t group, uint32_t state) {
  int64_t delay;
  uint8_t advanced = 0;
  int64_t syncTime = 0;
  CSndMusicTimelineContext* chosen = NearestSync(group, &delay, &advanced, &syncTime);
  // A sync point within one frame is too near to wait for. With 512 samples per frame, a delay of
  // 512 is not held back, while 513 is.
  if (!chosen || delay - int64_t(SndEngineSamplesPerFrame()) <= 0) return 0;
  PendingStateChange* rec = nullptr;
  if (g_player.pendingCount < g_player.pendingMaximum)
    rec = static_cast<PendingStateChange*>(SND::MemoryMgr::Allocate(Pool(), sizeof(PendingStateChange)));
  if (!rec) {
    // With no record for it, this change is not delayed, so older pending changes of the group are
    // marked done; otherwise they would come due later and replace the newer state.
    MarkGroupDone(g_player.pendingHead, group);
    return 0;
  }
  *rec = {g_player.pendingHead, group, state, 0};
  // The record is listed before it is scheduled, because the callbacks find it again through
  // FromData by the address of its group field.
  g_player.pendingHead = rec;
  if (!g_player.pendingTail) g_player.pendingTail = rec;
  ++g_player.pendingCount;
  if (chosen->sequencer->ScheduleStateChange(&rec->group, advanced, syncTime) == SND_Success) {
    rec->flags = kScheduled;
    return 1;
  }
  Unlink(rec);
  return 0;
}

void FrameCallback(int32_t isTerm) {
  // Nothing to do at termination: Term waits for the contexts and frees the state itself.
  if (isTerm) return;
  const uint32_t frame = SndEngineSamplesPerFrame();
  if (g_player.speedRefresh) {
    // Runs before the advance loop, so the whole list has its speed invalidated before the first
    // context advances in this frame. All requests since the last frame are served by this one
    // pass.
    for (CSndMusicTimelineContext* c = g_player.head; c; c = c->nextTopLevel) {
      if (!c->sequencer) continue;
      c->sequencer->speedValid = 0;
      c->sequencer->refreshPending = g_player.resync;
    }
    g_player.speedRefresh = 0;
    g_player.resync = 0;
  }
  for (CSndMusicTimelineContext* c = g_player.head; c;) {
    // The next context is read up front so that the walk can go on even if advancing takes this
    // one off the list.
    CSndMusicTimelineContext* next = c->nextTopLevel;
    if (c->sequencer) {
      if (c->callbackMask & SND_CB_POSITION_REPORTS) {
        SndMusicPlayingPosition p;
        // Stored before the advance, so readers get the position from the start of this frame's
        // step. If the query fails, the earlier entry stays.
        if (c->GetPlayingPosition(&p) == SND_Success) RepositoryUpdate(c->sequencer->playingID, p);
      }
      c->sequencer->AdvanceFrame(frame);
    }
    c = next;
  }
}

// A null game object or a playing ID of 0 matches any; the node must be the very one the context
// plays, not an ancestor.
bool Matches(CSndMusicTimelineContext* c, const CSndHierarchyNode* node, CSndRegisteredObj* gameObj,
             SndPlayingID playingID) {
  return c->sequencer && c->Node() == node && (!gameObj || c->sequencer->gameObj == gameObj) &&
         (!playingID || c->sequencer->playingID == playingID);
}

// Reads the successor before calling fn, so fn may remove the context it is given.
template <class Fn>
void ForEachMatching(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, SndPlayingID playingID, Fn fn) {
  for (CSndMusicTimelineContext* c = g_player.head; c;) {
    CSndMusicTimelineContext* next = c->nextTopLevel;
    if (Matches(c, node, gameObj, playingID)) fn(c);
    c = next;
  }
}

void DeliverPlaybackStarted(SndPlayingID id) {
  if (g_snd.playingIds && id) SndPlayingIdNotifyMusicPlayback(g_snd.playingIds, id);
}

// Frees what Init made, once no context is left.
void Teardown() {
  SndSemaphoreDestroy(&g_player.termination);
  g_player.head = g_player.tail = nullptr;
  RepositoryTerm();
  // Records are released whatever their flags: no context is left, so no sequencer will come back
  // with their addresses.
  for (PendingStateChange* r = g_player.pendingHead; r;) {
    PendingStateChange* next = r->next;
    SND::MemoryMgr::Release(Pool(), r);
    r = next;
  }
  g_player.pendingHead = g_player.pendingTail = nullptr;
  g_player.pendingCount = 0;
  SND::MemoryMgr::Release(Pool(), g_player.player);
  g_player.player = nullptr;
}

}  // namespace

void SndSetMusicTrace(SndMusicTraceFn fn) { __atomic_store_n(&g_trace, fn, __ATOMIC_RELEASE); }
bool SndMusicTracing() { return __atomic_load_n(&g_trace, __ATOMIC_ACQUIRE) != nullptr; }

void SndMusicTraceEvent(const char* what, uint32_t value, SndPlayingID playingID, int64_t offsetInFrame) {
  // Loaded once into a local, so a trace function cleared by another thread between the test and
  // the call cannot lead to a null call.
  SndMusicTraceFn fn = __atomic_load_n(&g_trace, __ATOMIC_ACQUIRE);
  if (!fn) return;
  // Widened before multiplying so that the product does not wrap at 32 bits. Frame 10 with 512
  // samples per frame and an offset of 100 gives 5220; a negative offset gives the frame start,
  // 5120.
  int64_t sample = int64_t(SndEngineFrameCounter()) * SndEngineSamplesPerFrame();
  if (offsetInFrame > 0) sample += offsetInFrame;
  fn(what, value, playingID, sample);
}

namespace SND {
namespace MusicEngine {

void FillDefaultSettings(SndMusicSettings* settings) { settings->fStreamingLookAheadRatio = 1.0f; }

bool IsReady() { return g_player.player != nullptr; }

SNDRESULT Init(const SndMusicSettings* settings) {
  // A repeated Init succeeds but leaves the running settings as they are, including the look-ahead
  // ratio.
  if (g_player.player) return SND_Success;
  g_player.player = static_cast<Player*>(SND::MemoryMgr::Allocate(Pool(), sizeof(Player)));
  if (!g_player.player) return SND_Fail;
  g_player.lookAheadRatio = settings ? settings->fStreamingLookAheadRatio : 1.0f;
  g_player.speedRefresh = g_player.resync = 0;
  if (!SndSemaphoreInit(&g_player.termination, 0)) {
    // Undoes the allocation so that IsReady stays false and Init can be tried again.
    SND::MemoryMgr::Release(Pool(), g_player.player);
    g_player.player = nullptr;
    return SND_Fail;
  }
  g_player.pendingCount = 0;
  g_player.pendingMaximum = 0xFFFFFFFFu;
  g_player.pendingHead = g_player.pendingTail = nullptr;
  // The hooks go in last, when the state they use is complete.
  SND::SoundEngine::AddFrameCallback(&FrameCallback);
  SND::SoundEngine::SetStateChangeHook(&StateChangeHook);
  SND::SoundEngine::SetMusicItemReader(&SndMusicReadItem);
  return SND_Success;
}

// Stops all playback, waits until the last top-level context has left the list, and only then
// removes the hooks and frees the state.
void Term() {
  if (!g_player.player) return;
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  for (;;) {
    {
      // The lock is held just for the test and dropped before the wait, so it does not block the
      // thread that removes contexts.
      CSndScopedLock hold(SndGlobalLock());
      if (!g_player.head) break;
    }
    // A wake-up does not mean the list is empty: each removal signals, including those long before
    // Term, so the loop tests the head again every time.
    SndSemaphoreWait(&g_player.termination);
  }
  CSndScopedLock hold(SndGlobalLock());
  SND::SoundEngine::RemoveFrameCallbackNoLock(&FrameCallback);
  SND::SoundEngine::SetStateChangeHook(nullptr);
  SND::SoundEngine::SetMusicItemReader(nullptr);
  Teardown();
}

}  // namespace MusicEngine
}  // namespace SND

namespace SndMusicPlayer {

bool Exists() { return g_player.player != nullptr; }
float LookAheadRatio() { return g_player.lookAheadRatio; }
CSndMusicTimelineContext* FirstTopLevelContext() { return g_player.head; }
uint32_t PendingStateChangeCount() { return g_player.pendingCount; }

void RequestSpeedRefresh(uint8_t resync) {
  g_player.speedRefresh = 1;
  // A request that asks the contexts to refresh holds until the next frame
  // takes it, whatever requests follow in between.
  if (resync) g_player.resync = resync;
}

// Gives the context a sequencer, counts it on its node, lists it and ties it to the playing ID.
// The sequencer is made first because its failure leaves nothing to undo.
SNDRESULT AddTopLevelContext(CSndMusicTimelineContext* ctx, const SndPlayRequest& req, CSndRegisteredObj* gameObj) {
  auto* seq = SndNew<CSndMusicSequencer>(Pool(), ctx, req, gameObj);
  if (!seq) return SND_Fail;
  CSndMusicNodeBase* node = ctx->Node();
  // Any result but 1 refuses the context. The decrement takes back the increment just made.
  if (!node || node->IncrementActivity(3) != 1) {
    if (node) node->DecrementActivity(3);
    SndDelete(Pool(), seq);
    return SND_Fail;
  }
  ctx->nextTopLevel = g_player.head;
  g_player.head = ctx;
  if (!g_player.tail) g_player.tail = ctx;
  ctx->listed = true;
  ctx->sequencer = seq;
  // By now the context is listed and holds a sequencer and an activity count;
  // RemoveTopLevelContext gives these back, also for a context without a playing ID.
  if (!req.playingID) return SND_Fail;
  uint32_t mask = 0;
  if (g_snd.playingIds) SndPlayingIdAddInstance(g_snd.playingIds, req.playingID, &mask);
  ctx->callbackMask = mask;
  // Without a repository entry playback goes on, but the cleared bit keeps FrameCallback from
  // publishing positions and RemoveTopLevelContext from removing an entry.
  if ((mask & SND_CB_POSITION_REPORTS) && RepositoryAdd(req.playingID) != SND_Success)
    ctx->callbackMask &= ~SND_CB_POSITION_REPORTS;
  DeliverPlaybackStarted(req.playingID);
  return SND_Success;
}

void RemoveTopLevelContext(CSndMusicTimelineContext* ctx) {
  CSndMusicTimelineContext* prev = nullptr;
  for (CSndMusicTimelineContext* c = g_player.head; c; prev = c, c = c->nextTopLevel) {
    if (c != ctx) continue;
    if (prev) prev->nextTopLevel = c->nextTopLevel;
    else g_player.head = c->nextTopLevel;
    if (g_player.tail == c) g_player.tail = prev;
    break;
  }
  ctx->listed = false;
  if (CSndMusicSequencer* seq = ctx->sequencer) {
    if (seq->playingID) {
      // Uses the same mask bit that AddTopLevelContext left set, so an entry is removed only if
      // one was added for this context.
      if (ctx->callbackMask & SND_CB_POSITION_REPORTS) RepositoryRemove(seq->playingID);
      if (g_snd.playingIds) SndPlayingIdReleaseInstance(g_snd.playingIds, seq->playingID);
    }
    // Counted when the context was listed, with or without a playing ID.
    if (CSndMusicNodeBase* node = ctx->Node()) node->DecrementActivity(3);
    ctx->sequencer = nullptr;
    SndDelete(Pool(), seq);
  }
  // Signalled on every removal, after the sequencer is gone; Term checks for itself whether any
  // context is left.
  if (g_player.player) SndSemaphoreSignal(&g_player.termination);
}

// Called with the address a sequencer was given. Suppose changes A, B and C of one group were made
// in that order: the list is C, B, A. When B comes due it is applied and A is marked done, while
// the newer C keeps waiting.
void ApplyDeferredStateChange(void* data) {
  PendingStateChange* rec = FromData(data);
  if (!rec) return;
  rec->flags &= ~kScheduled;
  if (!(rec->flags & kDone)) {
    rec->flags |= kDone;
    ApplyNow(rec->group, rec->state);
    MarkGroupDone(rec->next, rec->group);
  }
  // Frees this record too, now that kScheduled is cleared, so rec must not be used after it.
  CollectGarbage();
}

// Finds a pending change another sync point. The same record is handed to the newly chosen
// sequencer and keeps kScheduled; if no context has a sync point more than a frame away, or
// scheduling fails, the change is applied at once.
void RescheduleDeferredStateChange(void* data) {
  PendingStateChange* rec = FromData(data);
  if (!rec) return;
  if (!(rec->flags & kDone)) {
    int64_t delay;
    uint8_t advanced = 0;
    int64_t syncTime = 0;
    CSndMusicTimelineContext* chosen = NearestSync(rec->group, &delay, &advanced, &syncTime);
    if (chosen && delay > int64_t(SndEngineSamplesPerFrame()) &&
        chosen->sequencer->ScheduleStateChange(&rec->group, advanced, syncTime) == SND_Success)
      return;
    ApplyNow(rec->group, rec->state);
    // Starts at the record itself, unlike ApplyDeferredStateChange, since kDone has not been set
    // on it here.
    MarkGroupDone(rec, rec->group);
  }
  rec->flags &= ~kScheduled;
  CollectGarbage();
}

void StopContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t ms, uint32_t curve,
                  SndPlayingID playingID) {
  ForEachMatching(node, gameObj, playingID,
                  [&](CSndMusicTimelineContext* c) { c->StopWithFade(ms, int32_t(curve), SND_NO_STOP_OFFSET); });
}

void PauseContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t ms, uint32_t curve,
                   SndPlayingID playingID) {
  ForEachMatching(node, gameObj, playingID, [&](CSndMusicTimelineContext* c) { c->PauseWithFade(ms, int32_t(curve)); });
}

void ResumeContexts(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, int32_t ms, uint32_t curve, bool force,
                    SndPlayingID playingID) {
  ForEachMatching(node, gameObj, playingID,
                  [&](CSndMusicTimelineContext* c) { c->ResumeWithFade(ms, int32_t(curve), force); });
}

void SeekContextsByTime(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, SndPlayingID playingID, int32_t ms,
                        bool snap) {
  ForEachMatching(node, gameObj, playingID, [&](CSndMusicTimelineContext* c) {
    // The seek takes a pointer and gets its own copy, so every matching context starts from the
    // value requested.
    int32_t value = ms;
    // Read before the seek, so the notification does not depend on the sequencer afterwards.
    const SndPlayingID id = c->sequencer->playingID;
    if (c->SeekByTime(&value, snap) == SND_Success) DeliverPlaybackStarted(id);
  });
}

void SeekContextsByPercent(const CSndHierarchyNode* node, CSndRegisteredObj* gameObj, SndPlayingID playingID,
                           float fraction, bool snap) {
  ForEachMatching(node, gameObj, playingID, [&](CSndMusicTimelineContext* c) {
    float value = fraction;
    const SndPlayingID id = c->sequencer->playingID;
    if (c->SeekByPercent(&value, snap) == SND_Success) DeliverPlaybackStarted(id);
  });
}

// Copies the entry under the repository lock. Returns false and leaves the outputs alone when the
// ID has none; until the first frame update, an entry holds a cleared position and the time it was
// added.
bool GetPlayingPosition(SndPlayingID playingID, SndMusicPlayingPosition* out, uint64_t* stamp) {
  CSndScopedLock hold(&g_repository.lock);
  RepositoryEntry* e = FindEntry(playingID);
  if (!e) return false;
  *out = e->position;
  if (stamp) *stamp = e->stamp;
  return true;
}

}  // namespace SndMusicPlayer

// --- voices -------------------------------------------------------------------------

SNDRESULT SndMusicPlayTrack(CSndTrackPlaybackContext* ctx, CSndMusicTrackNode* node, const SndMusicTrackSource* source,
                            CSndRegisteredObj* gameObj, const SndPlayFade& fade, const SndPlayRequest& req,
                            const SndMusicClip* clip, int32_t sourceOffset, int32_t frameOffset, float speed,
                            CSndMusicVoicePBI** voiceOut) {
  *voiceOut = nullptr;
  const bool notKill = SndNodeHasInheritedModeOtherThanOne(node);
  SndPriorityBlock prio;
  float radius;
  SndComputeDistanceAdjustedPriority(node, gameObj, &prio, &radius);
  uint32_t reason = 0;
  const SNDRESULT global = SndEnforceGlobalVoiceLimit(prio.effective, &reason);
  // A voice refused by the global limit is reported as SND_PartialSuccess, not as an error.
  // Nothing has been created yet, so there is nothing to discard.
  if (global == SND_Fail) return SND_PartialSuccess;
  SndPlayRequest voiceReq = req;
  voiceReq.gameObj = gameObj;
  auto* v = SndNew<CSndMusicVoicePBI>(Pool(), ctx, node, source->desc, voiceReq, clip, prio, sourceOffset,
                                      frameOffset, speed);
  if (!v) return SND_Fail;
  *voiceOut = v;
  SNDRESULT r = v->PrepareForPlay(radius, notKill, &reason);
  bool counted = false;
  // The steps run in order and each needs the success of the one before. counted records whether
  // the instance was counted, which SndDiscardNewInstance needs to know on failure.
  if (r == SND_Success) r = SndStartOrRefuseInstance(v, notKill, global, &reason, &counted);
  if (r == SND_Success) {
    SndModulatorTrigger trigger = {};
    trigger.gameObj = gameObj;
    trigger.midiEvent[1] = 255;
    trigger.playingID = v->playingID;
    trigger.frameOffset = frameOffset;
    trigger.voice = v;
    trigger.flags = 1;
    // Modulators are triggered before Play, so the voice has its modulator data when it starts.
    SndNodeTriggerModulators(node, trigger, &v->modulatorData, 0);
    v->SetLoopCount();
    r = v->Play(&fade, false, true);
    if (r == SND_Success) {
      // Only a voice that did start is registered; every failure falls through to the discard
      // below.
      SndRegisterPlaybackInstance(v);
      SndVoiceTraceEvent("created", v, 0);
      return SND_Success;
    }
  }
  *voiceOut = nullptr;
  // A refusal keeps its SND_PartialSuccess, while any other failure becomes SND_Fail, so callers
  // have just three results to handle.
  if (r != SND_PartialSuccess) r = SND_Fail;
  SndDiscardNewInstance(v, counted, r, reason);
  return r;
}
