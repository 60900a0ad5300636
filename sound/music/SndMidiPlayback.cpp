// MIDI contexts and the event manager: reading the clips frame by frame,
// ordering their events, tracking the notes of each target, the sustain
// pedal, playing and releasing notes, and controllers as game parameters.
#include "sound/music/SndMidiPlayback.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

using sndhier::Pool;

namespace {

constexpr uint8_t kGainMultiplier = 10;  // the modification records' gain
constexpr uint32_t kChannels = 16;
constexpr uint8_t kSustain = 64;

// The cast truncates toward zero, so half is added with the value's sign first: 2.5 gives 3 and
// -2.5 gives -3.
int32_t RoundHalfAway(float v) { return int32_t(v < 0 ? v - 0.5f : v + 0.5f); }

bool IsNoteOnWithVelocity(const SndMidiEvent& e) { return e.type == SND_MIDI_NOTE_ON && e.data2; }
// A note-on of velocity 0 counts as a note-off here, so this test and IsNoteOnWithVelocity never
// both hold for one event.
bool IsNoteOff(const SndMidiEvent& e) {
  return e.type == SND_MIDI_NOTE_OFF || (e.type == SND_MIDI_NOTE_ON && !e.data2);
}
bool IsController(const SndMidiEvent& e) {
  return e.type == SND_MIDI_CONTROL || e.type == SND_MIDI_PRESSURE || e.type == SND_MIDI_PITCH_BEND;
}
float SamplesPerMs() { return float(SndEngineSampleRate()) * 0.001f; }

bool IsMusicNode(const CSndHierarchyNode* n) {
  return n && n->NodeType() >= SND_NODE_MUSIC_SEGMENT && n->NodeType() <= SND_NODE_MUSIC_SWITCH;
}

// The value of a MIDI property (55 tempo source, 56 target) the track takes:
// its own when it overrides, else the first overriding music ancestor's, or
// the topmost one's.
int32_t InheritedMidiProperty(const CSndMusicTrackNode* track, uint8_t prop) {
  // The track keeps its own override bits: bit 0 for the target (56), bit 1 for the tempo source
  // (55).
  const uint8_t trackBit = prop == 56 ? 1 : 2;
  if ((track->midiFlags & trackBit) || !IsMusicNode(track->parent)) return track->PropInt(prop);
  const auto* n = static_cast<const CSndMusicNodeBase*>(track->parent);
  // The climb ends at the first music node that overrides or, failing that, at the topmost music
  // node, whose value counts even though it does not override. Non-music ancestors are never
  // asked.
  for (;;) {
    const bool overrides = prop == 56 ? n->OverridesMidiTarget() : n->OverridesMidiTempoSource();
    if (overrides || !IsMusicNode(n->parent)) return n->PropInt(prop);
    n = static_cast<const CSndMusicNodeBase*>(n->parent);
  }
}

// The note starts with one reference, the caller's, and holds its context and target until
// ReleaseNoteEvent gives them back. Null when the pool is exhausted, with no reference taken.
SndMidiNoteEvent* NewNote(CSndMidiPlaybackContext* ctx, CSndHierarchyNode* target, SndMidiEvent ev,
                          int32_t frameOffset) {
  auto* n = static_cast<SndMidiNoteEvent*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndMidiNoteEvent)));
  if (!n) return nullptr;
  *n = {nullptr, 1, nullptr, ctx, target, ev, frameOffset, 0};
  ctx->AddRef();
  target->AddRef();
  return n;
}

void ReleaseNoteEvent(SndMidiNoteEvent* n) {
  if (--n->refCount > 0) return;
  if (n->tracker) SndMidiNoteTrackerRelease(n->tracker);
  n->target->Release();
  // The context is released last, from a copy of the pointer, because this may be its final
  // reference: its destructor then unlinks it from the manager, when the note must already be
  // gone.
  CSndMidiPlaybackContext* ctx = n->context;
  SND::MemoryMgr::Release(Pool(), n);
  ctx->Release();
}

void StopNoteVoices(CSndMidiNoteTracker* t) {
  if (!t) return;
  for (auto* e = t->voices.head; e;) {
    auto* next = e->next;  // a voice stopped at once may leave the list
    e->voice->stopOffset = -1;
    e->voice->Stop(0, 4, true);
    e = next;
  }
}

void PlayOnTarget(CSndMidiPlaybackContext* ctx, CSndHierarchyNode* target, SndMidiEvent ev, int32_t frameOffset,
                  CSndMidiNoteTracker* tracker) {
  SndPlayFade fade = {0, 4, 0};
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.gameObj = ctx->gameObj;
  req.playingID = ctx->playingID;
  memcpy(req.playParams, ctx->playParams, sizeof req.playParams);
  req.externals = ctx->externals;
  req.playFade = &fade;
  // A negative offset must be clamped before the unsigned conversion: -5 would otherwise become
  // 4294967291 samples.
  req.sampleOffset = uint32_t(frameOffset < 0 ? 0 : frameOffset);
  req.midiStatus = ev.type;
  req.midiChannel = ev.channel;
  req.midiNote = ev.data1;
  req.midiVelocity = ev.data2;
  req.midiTarget = ctx->targetID;
  req.tracker = tracker;
  req.flags = 3;
  SndNodePlayStep(static_cast<CSndSoundTreeNode*>(target), req);
}

}  // namespace

// --- contexts ----------------------------------------------------------------------

CSndMidiContextBase::~CSndMidiContextBase() {
  if (target) target->Release();
  if (externals) SndExternalSourceArrayRelease(externals);
  if (gameObj) SndGameObjectRelease(gameObj);
}

CSndMidiPlaybackContext::CSndMidiPlaybackContext(CSndMidiEventManager* m, CSndTrackPlaybackContext* track,
                                                 CSndMusicTrackNode* node, const SndMusicTrackSource* src,
                                                 const SndMusicClip* c, int32_t start, int32_t frameOffset)
    : manager(m), trackNode(node), source(src), clip(c), startOffset(start), startFrameOffset(frameOffset) {
  node->AddRef();
  // Only the pointer is stored here; the track does not know this child yet. Start clears it and
  // joins through AddChildContext, and LeaveTrackContext undoes that.
  CSndPlaybackChildContext::parent = track;
}

CSndMidiPlaybackContext::~CSndMidiPlaybackContext() {
  // The media is given back by source ID, so the source must still be valid when the last
  // reference to the context goes.
  if (media && g_snd.bankMgr) SndBankLoaderReleaseMedia(g_snd.bankMgr, source->sourceID);
  if (mediaBank && (mediaBank->flags & SND_BANKREC_MEDIA_ADDS_REF)) mediaBank->Release(false);
  // Start sets `listed` once the activity count, the track's list and the manager's list have all
  // been updated, so the three are undone together or not at all.
  if (listed) {
    trackNode->DecrementActivity(3);
    // The walk goes over the links rather than the nodes, so removing the head needs no special
    // case.
    for (CSndMidiPlaybackContext** l = &trackNode->midiContexts; *l; l = &(*l)->nextInTrack) {
      if (*l != this) continue;
      *l = nextInTrack;
      break;
    }
    manager->RemoveContext(this);
  }
  trackNode->Release();
  LeaveTrackContext();
  SND::MemoryMgr::Release(Pool(), gains);
}

// Can be called repeatedly: the parent is cleared on the first call and later calls return at
// once. ReadFrameEvents relies on this, since it calls it in every frame of an ending context.
void CSndMidiPlaybackContext::LeaveTrackContext() {
  CSndMusicPlaybackContext* track = CSndPlaybackChildContext::parent;
  if (!track) return;
  // With kEnded set, the track is not asked to forget the voice: either it ended the context
  // itself or the context was never scheduled.
  if (!(flags & kEnded)) static_cast<CSndTrackPlaybackContext*>(track)->RemoveVoice(this);
  track->RemoveChildContext(this);
  CSndPlaybackChildContext::parent = nullptr;
  // The track is released only after the parent pointer is cleared, as this may be its last
  // reference.
  track->Release();
}

void CSndMidiPlaybackContext::Release() {
  if (--midiRefs > 0) return;
  SndDelete(Pool(), this);
}

// Gives up the context's own reference exactly once; kEnding records that it is gone.
// ReadFrameEvents follows the same rule when a stop offset falls due. The call may delete the
// context, so callers hold a reference of their own.
void CSndMidiPlaybackContext::DropSelf() {
  if (flags & kEnding) return;
  flags |= kEnding;
  Release();
}

SndUniqueID CSndMidiPlaybackContext::GetTrackID() const { return trackNode ? trackNode->ID() : 0; }

// Any earlier target is released first, so resolving again does not leak. The targetID stays set
// even when no node is found for it, in which case the result is false.
bool CSndMidiPlaybackContext::ResolveTarget() {
  if (target) target->Release();
  target = nullptr;
  targetID = SndUniqueID(InheritedMidiProperty(trackNode, 56));
  if (!targetID) return false;
  target = sndhier::FindNode<CSndHierarchyNode>(targetID, false);
  return target != nullptr;
}

// A result of 0 makes the reader use the clip's own tempo. That happens when property 55 is
// non-zero or when no music ancestor has a tempo; otherwise the nearest ancestor with its own
// tempo wins.
float CSndMidiPlaybackContext::HierarchyTempo() const {
  if (InheritedMidiProperty(trackNode, 55)) return 0.0f;
  for (const CSndHierarchyNode* n = trackNode->parent; IsMusicNode(n); n = n->parent) {
    bool own = false;
    const float tempo = static_cast<const CSndMusicNodeBase*>(n)->GetOwnTempo(&own);
    if (own) return tempo;
  }
  return 0.0f;
}

SNDRESULT CSndMidiPlaybackContext::Start() {
  // A missing target is reported only after the context has joined the track. Returning earlier
  // would leave the destructor to call RemoveChildContext and Release on a track that was never
  // joined.
  const bool resolved = ResolveTarget();
  // The track context's child from here on; the parent is joined anew.
  CSndMusicPlaybackContext* track = CSndPlaybackChildContext::parent;
  CSndPlaybackChildContext::parent = nullptr;
  track->AddChildContext(this);
  trackNode->IncrementActivity(3);
  nextInTrack = trackNode->midiContexts;
  trackNode->midiContexts = this;
  manager->AddContext(this);
  listed = true;
  if (!resolved) return SND_Fail;
  const CSndSourceDescription* d = source->desc;
  if (d->size && g_snd.bankMgr) {
    uint32_t size = 0;
    CSndBankRecord* bank = nullptr;
    media = SndBankLoaderGetMedia(g_snd.bankMgr, d->sourceID, &size, &bank);
    if (media) {
      mediaSize = size;
      mediaBank = bank;
    }
  }
  // Without media the start still succeeds: the reader stays invalid and the context simply yields
  // no events.
  if (media && mediaSize) {
    if (reader.Init(media, mediaSize) != SND_Success) return SND_Fail;
    reader.SetTempo(HierarchyTempo());
    // The start offset in samples becomes whole milliseconds: at 48000 Hz, 24000 samples give 500
    // ms, and 100 samples (2.08 ms) give 2 ms.
    const float ms = float(RoundHalfAway(float(startOffset) * 1000.0f / float(SndEngineSampleRate())));
    // The seek runs with the reader's default loop flag, which is on, so a start past the end of
    // the clip is looked for in later passes. Property 58 equal to 1 turns looping off only
    // afterwards.
    if (reader.SeekToTime(ms) != SND_Success) return SND_Fail;
    reader.SetLoop(trackNode->PropInt(58) != 1);
  }
  // The gains the hierarchy applies now: each node's own and its game
  // object's multiplier.
  for (CSndHierarchyNode* n = trackNode; n && !n->IsBusNode(); n = n->parent) {
    auto* t = static_cast<CSndSoundTreeNode*>(n);
    const float all = t->ModValue(kGainMultiplier, nullptr);
    // Gains of 1 are not recorded. Each node can have two entries, told apart by kind: 1 for the
    // value without a game object, 0 for the one of this game object.
    if (all != 1.0f) SetGainEntry(n, all, 1);
    if (gameObj) {
      const float own = t->ModValue(kGainMultiplier, gameObj);
      if (own != 1.0f) SetGainEntry(n, own, 0);
    }
  }
  RefreshMuted();
  return SND_Success;
}

void CSndMidiPlaybackContext::RefreshMuted() {
  // With no entries the product is 1, so the context is not muted. A single gain of 0 anywhere on
  // the path mutes it, while small gains do not.
  float product = 1.0f;
  for (uint32_t i = 0; i < gainCount; ++i) product *= gains[i].gain;
  muted = product == 0.0f;
}

// Keeps at most one entry per owner and kind, and only while its gain differs from 1. Setting 1
// removes the entry, and when the array cannot grow the call changes nothing.
void CSndMidiPlaybackContext::SetGainEntry(const void* owner, float gain, uint8_t kind) {
  kind &= 1;
  uint32_t i = 0;
  while (i < gainCount && !(gains[i].owner == owner && (gains[i].flags & 1) == kind)) ++i;
  if (gain == 1.0f) {
    if (i < gainCount) {
      // Closes the gap and keeps the order: with 4 entries and i = 1, the last 4 - 1 - 1 = 2
      // entries move down.
      memmove(&gains[i], &gains[i + 1], (gainCount - i - 1) * sizeof *gains);
      --gainCount;
    }
  } else if (i < gainCount) {
    gains[i].gain = gain;
  } else {
    if (gainCount == gainCapacity && !sndhier::Grow(gains, gainCapacity, 1)) return;
    gains[gainCount++] = {owner, kind, gain};
  }
  const uint8_t was = muted;
  RefreshMuted();
  // Note-offs are sent only on the change from audible to muted. ReadFrameEvents drops all events
  // of a muted context, so the clip's own note-offs would no longer arrive to end the notes.
  if (muted && !was) StopDueNotes();
}

void CSndMidiPlaybackContext::StopDueNotes() { manager->StopDueNotes(this, SndEngineSamplesPerFrame()); }

void CSndMidiPlaybackContext::Stop(uint32_t offset) {
  // DropSelf may give up the context's last other reference, so this one keeps the object valid to
  // the end of the method.
  AddRef();
  // SND_NO_STOP_OFFSET means stop at once: the notes are ended here, not in the next frame.
  // kStopped is set first because ReleaseNote asks the context whether it is stopped.
  if (offset == SND_NO_STOP_OFFSET) {
    stopOffset = 0;
    flags |= kStopped;
    if (target) manager->StopContextNotes(this);
    DropSelf();
  } else if (offset < stopOffset) {
    // The earliest stop wins: after a stop at 400, one at 200 replaces it and one at 300 is then
    // ignored. ReadFrameEvents acts on the offset when it next reads the context.
    stopOffset = offset;
  }
  Release();
}

void CSndMidiPlaybackContext::EndAtFrameOffset(uint32_t offset) {
  flags |= kEnded;
  Stop(offset);
}

void CSndMidiPlaybackContext::Pause() {
  // While kPaused is set, ReadFrameEvents returns before touching anything, so the clip position,
  // the start offset and a pending stop all wait for Resume.
  flags |= kPaused;
  manager->PauseContextNotes(this);
}

void CSndMidiPlaybackContext::Resume() {
  flags &= ~kPaused;
  manager->ResumeContextNotes(this);
}

// On success `out` receives the context without an extra reference: the context lives on its own
// one until it ends. On failure `out` stays null and the destructor undoes whatever Start had
// already registered.
SNDRESULT SndMidiCreateContext(CSndMidiEventManager* manager, CSndTrackPlaybackContext* track,
                               CSndMusicTrackNode* node, const SndMusicTrackSource* source,
                               CSndRegisteredObj* gameObj, const SndMusicContextFade& fade, const SndPlayRequest& req,
                               const SndMusicClip* clip, int32_t startOffset, int32_t frameOffset,
                               CSndMidiPlaybackContext** out) {
  *out = nullptr;
  if (!node) return SND_InvalidParameter;
  auto* ctx = SndNew<CSndMidiPlaybackContext>(Pool(), manager, track, node, source, clip, startOffset, frameOffset);
  if (!ctx) return SND_Fail;
  if ((ctx->gameObj = gameObj)) SndGameObjectAddRef(gameObj);
  memcpy(ctx->playParams, req.playParams, sizeof ctx->playParams);
  if ((ctx->externals = req.externals)) SndExternalSourceArrayAddRef(ctx->externals);
  ctx->playingID = req.playingID;
  ctx->fade = fade;
  if (ctx->Start() != SND_Success) {
    // Never scheduled: the track context has no stop of it to forget.
    ctx->flags |= CSndMidiPlaybackContext::kEnded;
    ctx->Release();
    return SND_Fail;
  }
  *out = ctx;
  return SND_Success;
}

// --- event manager -------------------------------------------------------------------

CSndMidiEventManager::~CSndMidiEventManager() {
  for (uint32_t i = 0; i < recordCount; ++i) {
    SndMidiTargetRecord& r = records[i];
    while (SndMidiNoteEvent* n = r.head) {
      // The note is unlinked before it is released, because releasing it can destroy its context,
      // which calls back into this manager.
      r.head = n->next;
      // The music is gone: so are the notes it never released.
      if (IsNoteOnWithVelocity(n->event)) StopNoteVoices(n->tracker);
      ReleaseNoteEvent(n);
    }
    r.target->Release();
  }
  SND::MemoryMgr::Release(Pool(), records);
  records = nullptr;
  recordCount = recordCapacity = 0;
  // A null context matches every released note, so the whole list is emptied and the voices still
  // sounding are stopped.
  RemoveReleased(nullptr, true);
}

// The list holds no references: a context takes itself out in its destructor. New contexts go to
// the front.
void CSndMidiEventManager::AddContext(CSndMidiPlaybackContext* ctx) {
  ctx->nextInManager = contexts;
  contexts = ctx;
}

void CSndMidiEventManager::RemoveContext(CSndMidiPlaybackContext* ctx) {
  for (CSndMidiContextBase** l = &contexts; *l; l = &(*l)->nextInManager) {
    if (*l != ctx) continue;
    *l = ctx->nextInManager;
    return;
  }
}

// With `create`, an unknown target gets a record that holds a reference to it; null means it is
// unknown or the array could not grow. Growing can move the records, so the pointer must not be
// kept across a step that may add one.
SndMidiTargetRecord* CSndMidiEventManager::FindRecord(const CSndHierarchyNode* target, bool create) {
  for (uint32_t i = 0; i < recordCount; ++i)
    if (records[i].target == target) return &records[i];
  if (!create) return nullptr;
  if (recordCount == recordCapacity && !sndhier::Grow(records, recordCapacity, 1)) return nullptr;
  SndMidiTargetRecord& r = records[recordCount++];
  r = {const_cast<CSndHierarchyNode*>(target), nullptr, nullptr, 0};
  r.target->AddRef();
  return &r;
}

void CSndMidiEventManager::ReadFrameEvents(CSndMidiPlaybackContext* ctx, SndMidiQueuedEvent** queue,
                                           uint32_t frameAdvance) {
  if (ctx->flags & CSndMidiPlaybackContext::kPaused) return;
  // Reaching the stop offset drops the context's own reference below, and this one keeps it valid
  // until the method is done.
  ctx->AddRef();
  const int32_t b = ctx->startFrameOffset;
  // The start offset is used once: it shortens the first window and shifts its events. With a
  // frame advance of 1024, an offset of 256 and 48 samples per ms, the window is 768 / 48 = 16 ms,
  // and an event 2 ms into it lands at 256 + 96 = 352.
  ctx->startFrameOffset = 0;
  const uint32_t c = ctx->stopOffset;
  const float perMs = SamplesPerMs();
  const float ms = float(int32_t(frameAdvance) - b) / perMs;
  if (ms != 0.0f && ctx->reader.Valid()) {
    SndMidiClipEvent* head = nullptr;
    SndMidiClipEvent** tail = &head;
    ctx->reader.CollectEvents(ms, &tail);
    for (SndMidiClipEvent* e = head; e; e = e->next) {
      const SndMidiEvent& ev = e->event;
      const int32_t at = RoundHalfAway(e->time * perMs);
      const bool noteOn = IsNoteOnWithVelocity(ev);
      // An ending context takes no new note-ons, but its note-offs still pass so that held notes
      // can end.
      if (c == SND_NO_STOP_OFFSET && noteOn && ctx->Ending()) continue;
      // With a stop at 200, a note-on at 150 is kept and one at 200 is dropped, whereas a note-off
      // at 250 is still queued.
      if (c != SND_NO_STOP_OFFSET && noteOn && int64_t(at) >= int64_t(c)) continue;
      // Controllers that precede the first queued event are skipped. StartOfContext brings control
      // changes back by replaying the last value of each; pressure and pitch bend are not
      // replayed.
      if (IsController(ev) && (ctx->flags & CSndMidiPlaybackContext::kFirstFrame)) continue;
      // The reader has already moved past these events, so a muted context keeps its place in the
      // clip and is in step when it is heard again.
      if (ev.type >= 0xF0 || ctx->muted) continue;
      auto* q = static_cast<SndMidiQueuedEvent*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndMidiQueuedEvent)));
      if (!q) continue;
      const bool first = ctx->flags & CSndMidiPlaybackContext::kFirstFrame;
      const bool ending = ctx->Ending();
      *q = {ctx, ev, b + at,
            (uint32_t(e->index) & SndMidiQueuedEvent::kIndexMask) | (ending ? SndMidiQueuedEvent::kEnding : 0) |
                (first ? SndMidiQueuedEvent::kFirstFrame : 0),
            nullptr};
      // Each queued event holds a reference to its context, released in AdvanceFrame after routing
      // or in StartOfContext when the event is discarded.
      ctx->AddRef();
      // The flag goes with the first event queued, not with the first frame read: a clip that
      // opens with ten silent frames still starts its context at its first event.
      ctx->flags &= ~CSndMidiPlaybackContext::kFirstFrame;
      // After the events of its offset, but before an ending context's
      // when it is not ending, and before a later context's when it starts
      // its context.
      SndMidiQueuedEvent** l = queue;
      while (SndMidiQueuedEvent* x = *l) {
        if (x->frameOffset > q->frameOffset) break;
        if (x->frameOffset == q->frameOffset) {
          if (!ending && (x->word & SndMidiQueuedEvent::kEnding)) break;
          if (first && !(x->word & SndMidiQueuedEvent::kFirstFrame)) break;
        }
        l = &x->next;
      }
      q->next = *l;
      *l = q;
    }
    SndMidiClipEventListFree(head);
  }
  if (c != SND_NO_STOP_OFFSET) {
    // An offset of 0 makes later frames drop every note-on at 0 or later, while note-offs keep
    // flowing from the clip.
    ctx->stopOffset = 0;
    if (!ctx->Ending()) {
      ctx->flags |= CSndMidiPlaybackContext::kEnding;
      ctx->Release();
    }
  }
  // An ending context only sends the note-offs of its clip: its track and
  // the music above it may end without waiting for its held notes.
  if (ctx->Ending()) ctx->LeaveTrackContext();
  ctx->Release();
}

void CSndMidiEventManager::AdvanceFrame(uint32_t frameAdvance, float speed) {
  SndMidiQueuedEvent* queue = nullptr;
  for (CSndMidiContextBase* c = contexts; c;) {
    // The successor is read first, because reading an ending context can delete it.
    CSndMidiContextBase* next = c->nextInManager;
    ReadFrameEvents(static_cast<CSndMidiPlaybackContext*>(c), &queue, frameAdvance);
    c = next;
  }
  // Offsets were counted in unscaled music samples: at speed 2, an event at 512 is due at 256 in
  // the output. The division keeps the queue's order for any positive speed.
  for (SndMidiQueuedEvent* q = queue; q; q = q->next)
    q->frameOffset = RoundHalfAway(float(q->frameOffset) / speed);
  while (SndMidiQueuedEvent* q = queue) {
    // The event leaves the queue before it is handled, since StartOfContext may remove others from
    // the same queue.
    queue = q->next;
    if ((q->word & SndMidiQueuedEvent::kFirstFrame) && !(q->word & SndMidiQueuedEvent::kEnding))
      StartOfContext(q->context, q->frameOffset, q->word & SndMidiQueuedEvent::kIndexMask, &queue);
    Route(q->context, q->event, q->frameOffset, true);
    q->context->Release();
    SND::MemoryMgr::Release(Pool(), q);
  }
  // Notes are started and released only once every event of the frame is in its target's list, so
  // the order between contexts is settled by then.
  ProcessTargets(SndEngineSamplesPerFrame());
}

void CSndMidiEventManager::StartOfContext(CSndMidiPlaybackContext* ctx, int32_t f, uint32_t index,
                                          SndMidiQueuedEvent** queue) {
  if (SndMidiTargetRecord* rec = FindRecord(ctx->target, false)) {
    // A starting context takes over its target: each ending context on the same target loses its
    // remaining queued events, and its held notes get note-offs at the new start offset.
    for (CSndMidiContextBase* b = contexts; b;) {
      auto* x = static_cast<CSndMidiPlaybackContext*>(b);
      if (x == ctx || !x->Ending() || x->target != ctx->target) {
        b = b->nextInManager;
        continue;
      }
      // The queued events removed below may hold the last references to x, and its list link is
      // still needed afterwards.
      x->AddRef();
      for (SndMidiQueuedEvent** l = queue; *l;) {
        SndMidiQueuedEvent* q = *l;
        if (q->context != x) {
          l = &q->next;
          continue;
        }
        *l = q->next;
        SND::MemoryMgr::Release(Pool(), q);
        x->Release();
      }
      SendContextOffs(rec, x, f, true, -1, INT32_MAX);
      b = x->nextInManager;
      x->Release();
    }
  }
  // Controllers chase: the last value of each controller before the event
  // that starts the context.
  CSndMidiClipReader& r = ctx->reader;
  if (!r.Valid()) return;
  SndMidiEvent last[128];
  bool seen[128] = {};
  SndMidiClipPosition saved;
  // The chase borrows the context's live reader, so its position is saved here and restored before
  // anything is routed.
  r.SavePosition(&saved);
  r.Rewind();
  SndMidiEvent ev;
  int32_t i = 0, previous = -1;
  // Stops at the event that starts the context. The test against `previous` ends the walk if the
  // index stops rising. If controller 7 is 100 at event 2 and 80 at event 5, a start at event 9
  // routes only 80.
  while (r.NextChannelEvent(&ev, &i) && i < int32_t(index) && i > previous) {
    previous = i;
    if (ev.type != SND_MIDI_CONTROL || ev.data1 >= 128) continue;
    last[ev.data1] = ev;
    seen[ev.data1] = true;
  }
  r.RestorePosition(saved);
  for (uint32_t n = 0; n < 128; ++n)
    if (seen[n]) Route(ctx, last[n], f, true);
}

// Ends the held notes of one context. A negative `f` puts each note-off at its note's own offset,
// otherwise all go to `f`; `onlyChannel` below 0 takes every channel, and notes later than
// `notAfter` are left alone.
void CSndMidiEventManager::SendContextOffs(SndMidiTargetRecord* rec, CSndMidiPlaybackContext* ctx, int32_t f,
                                           bool allChannels, int32_t onlyChannel, int32_t notAfter) {
  if (allChannels) {
    // The pedal is lifted on all 16 channels, and the mask is cleared at once, because
    // ProcessTargets would otherwise hold back the note-offs that follow.
    for (uint8_t ch = 0; ch < kChannels; ++ch) Route(ctx, {SND_MIDI_CONTROL, ch, kSustain, 0}, f, true);
    rec->sustainMask = 0;
  }
  // Note-offs go to the end of the list: collect the notes first.
  SndMidiEvent offs[64];
  int32_t at[64];
  for (;;) {
    uint32_t count = 0;
    bool more = false;
    for (SndMidiNoteEvent* n = rec->head; n; n = n->next) {
      if (n->context != ctx || !IsNoteOnWithVelocity(n->event) || (n->flags & SndMidiNoteEvent::kOff)) continue;
      if (onlyChannel >= 0 && n->event.channel != onlyChannel) continue;
      if (n->frameOffset > notAfter) continue;
      // Notes go in batches of 64. Route marks each matched note-on kOff, so the next pass skips
      // it: 150 held notes take passes of 64, 64 and 22.
      if (count == 64) {
        more = true;
        break;
      }
      offs[count] = {SND_MIDI_NOTE_OFF, n->event.channel, n->event.data1, 0};
      at[count++] = f < 0 ? n->frameOffset : f;
    }
    for (uint32_t k = 0; k < count; ++k) Route(ctx, offs[k], at[k], true);
    if (!more) return;
  }
}

void CSndMidiEventManager::Route(CSndMidiPlaybackContext* ctx, SndMidiEvent ev, int32_t f, bool matchContext) {
  // Listeners of the playing ID hear of the event before the target is examined, so they get it
  // even when no note comes of it.
  if (ctx->playingID && g_snd.playingIds)
    SndPlayingIdNotifyMidiEvent(g_snd.playingIds, ctx->playingID, ev.type, ev.channel, ev.data1, ev.data2);
  if (SndMusicTracing())
    SndMusicTraceEvent("midi", uint32_t(ev.type) << 24 | uint32_t(ev.channel) << 16 | uint32_t(ev.data1) << 8 | ev.data2,
                       ctx->playingID, f);
  if (!ctx->target) return;
  SndMidiTargetRecord* rec = FindRecord(ctx->target, true);
  if (!rec) return;
  SndMidiNoteEvent* n = NewNote(ctx, rec->target, ev, f);
  if (!n) return;
  if (IsNoteOff(ev)) {
    n->flags = SndMidiNoteEvent::kOff;
    // Finds the earliest note-on of the same channel and key that has no note-off yet. If the same
    // key is struck twice, two note-offs therefore end the two notes in turn.
    SndMidiNoteEvent* on = rec->head;
    for (; on; on = on->next) {
      if (on->event.type != SND_MIDI_NOTE_ON || (on->flags & SndMidiNoteEvent::kOff)) continue;
      if (on->event.channel != ev.channel || on->event.data1 != ev.data1) continue;
      if (matchContext && on->context != ctx) continue;
      break;
    }
    // A note-off without a held note is dropped, which also covers a note-on that was never let
    // through.
    if (!on) {
      ReleaseNoteEvent(n);
      return;
    }
    // Marks the note-on as ended, which lets ProcessTargets take it off the list once it has been
    // triggered. Until then an unmatched note-on stays listed as a held note.
    on->flags |= SndMidiNoteEvent::kOff;
    n->tracker = on->tracker;
    if (n->tracker) SndMidiNoteTrackerAddRef(n->tracker);
    n->event.type = SND_MIDI_NOTE_OFF;
    // The note-off takes over the note-on's velocity, so nodes that play on the release get 90 for
    // a note struck at 90, whatever velocity the clip's note-off had.
    n->event.data2 = on->event.data2;
  } else if (ev.type != SND_MIDI_NOTE_ON) {
    // With all three flags set, ProcessTargets starts nothing for this event and removes it in its
    // next pass, applying it then if it is a controller.
    n->flags = SndMidiNoteEvent::kStarted | SndMidiNoteEvent::kTriggered | SndMidiNoteEvent::kOff;
  } else {
    CSndMidiNoteTracker* t = SndMidiNoteTrackerCreate();
    if (!t) {
      ReleaseNoteEvent(n);
      return;
    }
    memcpy(t->noteOn, &ev, 4);
    if ((t->gameObj = ctx->gameObj)) SndGameObjectAddRef(t->gameObj);
    n->tracker = t;
  }
  // Controllers 120 (all sound off) and 123 (all notes off) become ordinary note-offs for this
  // context's notes on the channel, up to and including offset `f`.
  if (ev.type == SND_MIDI_CONTROL && (ev.data1 == 120 || ev.data1 == 123))
    SendContextOffs(rec, ctx, f, false, ev.channel, f);
  SndMidiNoteEvent** l = &rec->head;
  SndMidiNoteEvent* prev = nullptr;
  // An event goes behind those of equal offset, so events routed in sequence stay in sequence: a
  // note-off at 96 follows the note-on at 96.
  while (*l && (*l)->frameOffset <= n->frameOffset) {
    prev = *l;
    l = &(*l)->next;
  }
  n->next = *l;
  *l = n;
  if (!n->next) rec->tail = n;
  (void)prev;
}

void CSndMidiEventManager::StartNote(SndMidiNoteEvent* n) {
  CSndMidiPlaybackContext* ctx = n->context;
  if (IsNoteOnWithVelocity(n->event)) {
    PlayOnTarget(ctx, n->target, n->event, n->frameOffset, n->tracker);
    return;
  }
  CSndMidiNoteTracker* t = n->tracker;
  if (!t || n->event.type != SND_MIDI_NOTE_OFF) return;
  // Nodes that play on the note-off (their own note kept).
  for (auto* e = t->nodes.head; e; e = e->next) {
    if (e->noteOffMode != 1.0f) continue;
    // The tracked value packs the channel in the high byte and the note in the low one: 0x0340 is
    // channel 3, note 64.
    const SndMidiEvent off = {SND_MIDI_NOTE_OFF, uint8_t(e->channelNote >> 8), uint8_t(e->channelNote),
                              n->event.data2};
    PlayOnTarget(ctx, e->node, off, n->frameOffset, t);
  }
}

void CSndMidiEventManager::ReleaseNote(SndMidiNoteEvent* n) {
  CSndMidiNoteTracker* t = n->tracker;
  if (!t) return;
  const bool stopped = n->context->IsStopped();
  for (auto* e = t->voices.head; e;) {
    auto* next = e->next;
    CSndPBI* v = e->voice;
    // Envelopes are released for every voice of the note, even for one that is not stopped below.
    v->ReleaseModulatorEnvelopes();
    if (e->kind == 1) {
      // Started by a note-off: it plays on.
    } else if (stopped) {
      e->kind = 3;
      v->stopOffset = -1;
      v->Stop(0, 4, true);
    } else if (e->kind == 2) {
      // A voice of kind 2 is not cut: it only stops looping and plays out to its end.
      v->StopLooping(n->target);
    } else {
      // A release inside the frame is given to the voice as a sample offset. The last argument of
      // Stop is true only when the offset is 0 or less.
      v->stopOffset = n->frameOffset > 0 ? n->frameOffset : 0;
      v->Stop(0, 4, n->frameOffset <= 0);
    }
    e = next;
  }
  // Actions the note left waiting are cancelled for this target, so that a delayed one does not
  // start after the release.
  for (auto* a = t->actions.head; a; a = a->next)
    if (g_snd.processor) {
      const SndObjectKey key = n->target->Key();
      SndCancelPendingInstancesOfAction(g_snd.processor, a->action, &key, a->mode);
    }
}

void CSndMidiEventManager::ApplyParameters(SndMidiTargetRecord* rec, const SndMidiNoteEvent* n) {
  const SndMidiEvent& ev = n->event;
  CSndRTPCMgr* rtpc = g_snd.rtpc;
  SndRTPCKey key;
  key.gameObj = n->context->gameObj;
  key.midiTargetID = n->context->keyWord;
  key.midiChannel = ev.channel;
  const bool noted = ev.type == SND_MIDI_NOTE_OFF || ev.type == SND_MIDI_NOTE_ON || ev.type == SND_MIDI_PRESSURE;
  // 255 stands in the key for events that belong to no single note.
  key.midiNote = noted ? ev.data1 : 255;
  if (ev.type == SND_MIDI_PITCH_BEND) {
    // The two 7-bit halves form a 14-bit value scaled to 0 up to just below 128: the centre (data2
    // 64, data1 0) gives 64.0 and the maximum 16383 gives about 127.99.
    if (rtpc) rtpc->SetValueNoTransition(131, float(ev.data2 * 128 + ev.data1) / 128.0f, key);
    return;
  }
  if (ev.type != SND_MIDI_CONTROL) return;
  // Controller 121 resets all controllers: the pedals of this target are lifted and parameters 1
  // to 133 are reset for this key.
  if (ev.data1 == 121) {
    rec->sustainMask = 0;
    SndRtpcFadeParams fade;
    fade.durationMs = 0;
    fade.curve = 4;
    for (uint32_t id = 1; rtpc && id <= 133; ++id) rtpc->ResetValue(id, key, fade);
    return;
  }
  // Route has already turned these two into note-offs, so they set no parameter.
  if (ev.data1 == 120 || ev.data1 == 123) return;
  // Parameter IDs start at 1, so controller 7 sets parameter 8.
  if (rtpc) rtpc->SetValueNoTransition(uint32_t(ev.data1) + 1, float(ev.data2), key);
  if (ev.data1 == kSustain && ev.channel < 32) {
    // The pedal is a switch: 64 and above is down, 63 and below is up. ProcessTargets holds back
    // the channel's note-offs while the bit is set.
    if (ev.data2 >= 64) rec->sustainMask |= 1u << ev.channel;
    else rec->sustainMask &= ~(1u << ev.channel);
  }
}

void CSndMidiEventManager::ProcessTargets(uint32_t advance) {
  const int32_t frameSize = int32_t(SndEngineSamplesPerFrame());
  for (uint32_t i = 0; i < recordCount; ++i) {
    SndMidiTargetRecord* rec = &records[i];
    SndMidiNoteEvent* prev = nullptr;
    for (SndMidiNoteEvent* n = rec->head; n;) {
      const bool off = n->event.type == SND_MIDI_NOTE_OFF;
      const bool allowOff = !(off && n->event.channel < 32 && ((rec->sustainMask >> n->event.channel) & 1));
      if (n->context->gameObj && allowOff) {
        // Triggering waits until the offset falls inside the frame. With a frame and advance of
        // 1024, an event at 1100 waits one pass and is then due at 76.
        if (!(n->flags & SndMidiNoteEvent::kTriggered) && n->frameOffset < frameSize) {
          // The release comes before StartNote, so voices that this note-off starts in the same
          // pass are not released by it.
          if (off) ReleaseNote(n);
          n->flags |= SndMidiNoteEvent::kTriggered;
        }
        // Starting does not wait for the offset to fall inside the frame, because the offset
        // travels with the play request.
        if (!(n->flags & SndMidiNoteEvent::kStarted)) {
          StartNote(n);
          n->flags |= SndMidiNoteEvent::kStarted;
        }
      }
      // Held note-offs count down too, so that they are due at once.
      n->frameOffset = n->frameOffset > int32_t(advance) ? n->frameOffset - int32_t(advance) : 0;
      // Starting a note may have let records grow.
      rec = &records[i];
      SndMidiNoteEvent* next = n->next;
      const uint8_t both = SndMidiNoteEvent::kTriggered | SndMidiNoteEvent::kOff;
      // An event stays until it is both triggered and ended. A held note-on therefore waits here
      // for its note-off, and a note-off waits while the pedal is down.
      if ((n->flags & both) != both) {
        prev = n;
        n = next;
        continue;
      }
      if (prev) prev->next = next;
      else rec->head = next;
      if (rec->tail == n) rec->tail = prev;
      n->next = nullptr;
      // Controllers take effect as they leave the list, in offset order, so a pedal change already
      // counts for the note-offs that come after it in this pass.
      if (IsController(n->event)) ApplyParameters(rec, n);
      if (off) {
        // A note-off moves to the released list with its reference and keeps the tracker there, so
        // the sounding voices can still be found to pause or stop them.
        if (n->tracker) n->tracker->owner = this;
        if (releasedTail) releasedTail->next = n;
        else releasedHead = n;
        releasedTail = n;
      } else {
        ReleaseNoteEvent(n);
      }
      n = next;
    }
  }
  // Released notes leave once nothing of theirs plays or waits.
  RemoveReleasedIf(
      [](const SndMidiNoteEvent* n, const void*) {
        return !n->tracker || (!n->tracker->voices.count && !n->tracker->actions.count);
      },
      nullptr, false);
}

void CSndMidiEventManager::RemoveReleasedIf(bool (*leaves)(const SndMidiNoteEvent*, const void*), const void* arg,
                                            bool stopVoices) {
  SndMidiNoteEvent* prev = nullptr;
  for (SndMidiNoteEvent* n = releasedHead; n;) {
    SndMidiNoteEvent* next = n->next;
    if (!leaves(n, arg)) {
      prev = n;
      n = next;
      continue;
    }
    if (prev) prev->next = next;
    else releasedHead = next;
    // When the last entry goes, the tail falls back to the last one kept, or to null on an empty
    // list, which is what ProcessTargets tests before it appends.
    if (releasedTail == n) releasedTail = prev;
    if (n->tracker) {
      n->tracker->owner = nullptr;
      if (stopVoices) StopNoteVoices(n->tracker);
    }
    ReleaseNoteEvent(n);
    n = next;
  }
}

void CSndMidiEventManager::RemoveReleased(CSndMidiPlaybackContext* ctx, bool stopVoices) {
  RemoveReleasedIf([](const SndMidiNoteEvent* n, const void* c) { return !c || n->context == c; }, ctx, stopVoices);
}

void CSndMidiEventManager::StopContextNotes(CSndMidiPlaybackContext* ctx) {
  ctx->AddRef();
  if (SndMidiTargetRecord* rec = FindRecord(ctx->target, false)) SendContextOffs(rec, ctx, -1, true, -1, INT32_MAX);
  // An advance of 0 handles the new note-offs now without moving any positive offset closer. What
  // then sits in the released list for this context is removed, its voices stopped.
  ProcessTargets(0);
  RemoveReleased(ctx, true);
  ctx->Release();
}

// Only queues the note-offs; they act in the next ProcessTargets. Notes that start later than
// `frameSize` are not touched, and the pedal is left as it is.
void CSndMidiEventManager::StopDueNotes(CSndMidiPlaybackContext* ctx, uint32_t frameSize) {
  if (SndMidiTargetRecord* rec = FindRecord(ctx->target, false))
    SendContextOffs(rec, ctx, -1, false, -1, int32_t(frameSize));
}

void CSndMidiEventManager::StopAllNotes() {
  // Stopping one context may end others (their last notes go): start over.
  for (;;) {
    // Each round stops one context that is not yet stopped and searches again from the head,
    // because the list may have changed. Stop sets kStopped, so a context that remains listed is
    // not picked twice.
    CSndMidiContextBase* b = contexts;
    while (b && static_cast<CSndMidiPlaybackContext*>(b)->IsStopped()) b = b->nextInManager;
    if (!b) return;
    auto* c = static_cast<CSndMidiPlaybackContext*>(b);
    c->AddRef();
    c->Stop(SND_NO_STOP_OFFSET);
    c->LeaveTrackContext();
    c->Release();
  }
}

namespace {
// Calls `f` with exactly one argument set: a voice with a null action, or a pending action with a
// null voice. Notes without a tracker, such as controllers, are passed over.
template <class F>
void ForContextVoices(SndMidiNoteEvent* head, CSndMidiPlaybackContext* ctx, F&& f) {
  for (SndMidiNoteEvent* n = head; n; n = n->next) {
    if (n->context != ctx || !n->tracker) continue;
    for (auto* e = n->tracker->voices.head; e; e = e->next) f(e->voice, nullptr);
    for (auto* a = n->tracker->actions.head; a; a = a->next) f(nullptr, a->action);
  }
}
}  // namespace

void CSndMidiEventManager::PauseContextNotes(CSndMidiPlaybackContext* ctx) {
  auto pause = [](CSndPBI* v, CSndActionItem* a) {
    if (v) v->Pause(0, 4);
    else if (g_snd.processor) SndPausePendingInstancesOfAction(g_snd.processor, a);
  };
  for (uint32_t i = 0; i < recordCount; ++i) ForContextVoices(records[i].head, ctx, pause);
  // Notes whose note-off has been handled are no longer in the records but may still sound, so the
  // released list is walked too.
  ForContextVoices(releasedHead, ctx, pause);
}

void CSndMidiEventManager::ResumeContextNotes(CSndMidiPlaybackContext* ctx) {
  auto resume = [](CSndPBI* v, CSndActionItem* a) {
    if (v) v->Resume(0, 4, false);
    else if (g_snd.processor) SndResumePendingInstancesOfAction(g_snd.processor, a);
  };
  for (uint32_t i = 0; i < recordCount; ++i) ForContextVoices(records[i].head, ctx, resume);
  ForContextVoices(releasedHead, ctx, resume);
}
