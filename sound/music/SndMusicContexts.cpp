// The context model (reference counts, children, lifecycle and fades), the
// timeline contexts, segment sequences with their chain items, the timeline
// iterator and the sequence that plays one segment.
#include "sound/music/SndMusicContexts.h"

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicEngine.h"

using sndhier::Pool;

namespace {
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
// Negative distances become 0 ms, so callers can pass a plain difference as a fade length.
int32_t MsOf(int64_t samples) { return samples > 0 ? SndMusicSamplesToMs(samples) : 0; }
}  // namespace

// --- playback context ------------------------------------------------------------------

CSndMusicPlaybackContext::~CSndMusicPlaybackContext() {
  // A transition keeps this context as its user and reports values to it, so both must drop it
  // before the memory goes.
  if (playStopFade) SndFadeTransitionRemoveUser(playStopFade, this);
  if (pauseFade) SndFadeTransitionRemoveUser(pauseFade, this);
  playStopFade = pauseFade = nullptr;
  firstChild = nullptr;
}

// Dropping the last reference also gives back the one this context holds on its parent, so a
// release can climb the tree and end the root. The parent may be gone when the destructor runs,
// which is why the link is cut first.
void CSndMusicPlaybackContext::Release() {
  if (--refCount > 0) return;
  if (CSndMusicPlaybackContext* p = parent) {
    p->RemoveChildContext(this);
    parent = nullptr;
    p->Release();
  } else {
    Unregister();
  }
  // Every context class has this one as its first base.
  this->~CSndMusicPlaybackContext();
  SND::MemoryMgr::Release(Pool(), this);
}

// The new child goes to the head, so walks see the newest first. The extra count is the child's
// hold on this context; RemoveChildContext does not return it, Release does so separately.
void CSndMusicPlaybackContext::AddChildContext(CSndPlaybackChildContext* child) {
  child->parent = this;
  child->sibling = firstChild;
  firstChild = child;
  ++refCount;
}

void CSndMusicPlaybackContext::RemoveChildContext(CSndPlaybackChildContext* child) {
  CSndPlaybackChildContext* prev = nullptr;
  for (CSndPlaybackChildContext* c = firstChild; c; prev = c, c = c->sibling) {
    if (c != child) continue;
    if (prev) prev->sibling = c->sibling;
    else firstChild = c->sibling;
    c->sibling = nullptr;
    return;
  }
}

void CSndMusicPlaybackContext::OnFrameEnd() {
  // A child may drop its hold on this context while it ends its frame; the extra reference keeps
  // the context valid until the last line.
  AddRef();
  for (CSndPlaybackChildContext* c = firstChild; c;) {
    // Read before the call, because the child may unlink itself and be freed in it.
    CSndPlaybackChildContext* next = c->sibling;
    c->OnFrameEnd();
    c = next;
  }
  // The second half of Stop: a context left in the stopping state becomes stopped here, after its
  // children have had their frame end.
  if (state & SND_CTX_STOPPING) OnStopped();
  Release();
}

void CSndMusicPlaybackContext::StopChildren(uint32_t offset) {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) {
    // Stopping can drop the child's other references. This one keeps it linked, so its sibling
    // pointer can still be read; the second loop gives it back.
    c->AddRef();
    c->Stop(offset);
  }
  for (CSndPlaybackChildContext* c = firstChild; c;) {
    CSndPlaybackChildContext* next = c->sibling;
    c->Release();
    c = next;
  }
}

void CSndMusicPlaybackContext::Stop(uint32_t offset) {
  AddRef();
  StopChildren(offset);
  // The earliest offset wins. The initial value is the largest uint32_t, so a first stop at 300 is
  // taken, a later 120 replaces it and a later 500 changes nothing.
  if (offset != SND_NO_STOP_OFFSET && offset < stopOffset) stopOffset = offset;
  // A stop at offset 0, or of an idle or paused context, takes effect at once. Otherwise the state
  // moves to stopping and OnFrameEnd completes it; the comparison below keeps a stopped context
  // from going back to stopping.
  if (stopOffset == 0 || StateValue() == SND_CTX_IDLE || IsPaused()) OnStopped();
  else if (StateValue() <= SND_CTX_STOPPING) state = uint8_t((state & ~0x0F) | SND_CTX_STOPPING);
  Release();
}

void CSndMusicPlaybackContext::Pause() {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) c->Pause();
  state |= SND_CTX_PAUSED;
  // The play or stop fade freezes with the music and goes on from the same value in Resume. The
  // pause fade is left alone.
  if (playStopFade) SndFadeTransitionPause(playStopFade);
}

void CSndMusicPlaybackContext::Resume() {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) c->Resume();
  state &= ~SND_CTX_PAUSED;
  if (playStopFade) SndFadeTransitionResume(playStopFade);
}

// The owner address is handed down unchanged, so that a voice can tell the play-stop gain from the
// pause gain, and this context's gains from those of other ancestors.
void CSndMusicPlaybackContext::SetFadeGain(const void* owner, float gain) {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) c->SetFadeGain(owner, gain);
}

void CSndMusicPlaybackContext::SetPlaybackProperty(uint32_t id, float value) {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) c->SetPlaybackProperty(id, value);
}

void CSndMusicPlaybackContext::Refresh() {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) c->Refresh();
}

void CSndMusicPlaybackContext::AddFade(CSndFadeTransition** slot, uint32_t kind, float from, float to, int32_t ms,
                                       int32_t curve) {
  SndTransitionParams p = {};
  p.user = this;
  p.kind = kind;
  p.start = from;
  p.target = to;
  p.durationMs = ms;
  p.curve = uint32_t(curve);
  p.mirrorOnFadeOut = true;
  *slot = g_snd.transitions ? SndTransitionListAdd(g_snd.transitions, &p, true, 0) : nullptr;
  // Without a transition the target counts as reached at once: the gain is set, and a stop or
  // pause fade still stops or pauses the context. The slot is null by then, so OnFadeEvent has
  // nothing to detach.
  if (!*slot) OnFadeEvent(kind, to, true);
}

void CSndMusicPlaybackContext::PlayWithFade(const SndMusicContextFade& fade) {
  // The mask covers the stopping and stopped states; such a context is not started again.
  if (state & 0x0E) return;
  if (playStopFade) {
    SndFadeTransitionChangeTarget(playStopFade, SND_FADE_PLAY_IN, 1.0f, fade.ms, uint32_t(fade.curve), 0);
  } else if (fade.ms > 0) {
    AddFade(&playStopFade, SND_FADE_PLAY_IN, 0.0f, 1.0f, fade.ms, fade.curve);
    // The offset in samples moves the fade's start by whole frames. The frame size is made signed
    // so that negative offsets work: with 1024-sample frames, 2048 starts it 2 frames later and
    // -2048 2 frames earlier, but not before frame 0. AddFade may have left the pointer null.
    if (playStopFade && fade.offset) {
      const int64_t shift = fade.offset / int32_t(SndEngineSamplesPerFrame());
      const int64_t start = int64_t(playStopFade->startFrame) + shift;
      playStopFade->startFrame = start < 0 ? 0 : uint32_t(start);
    }
  }
  OnPlayed();
}

// A running play or stop fade is turned round instead of adding a second one, and `offset` is then
// unused: the stop follows from OnFadeEvent when the fade ends. Paused or idle contexts, and fades
// of 0 ms, go straight to Stop.
void CSndMusicPlaybackContext::StopWithFade(int32_t ms, int32_t curve, uint32_t offset) {
  if (IsPaused()) {
    Stop(offset);
  } else if (playStopFade) {
    SndFadeTransitionChangeTarget(playStopFade, SND_FADE_STOP_OUT, 0.0f, ms, uint32_t(curve), 0);
  } else if ((state & 0x03) && ms > 0) {
    AddFade(&playStopFade, SND_FADE_STOP_OUT, 1.0f, 0.0f, ms, curve);
  } else {
    Stop(offset);
  }
}

void CSndMusicPlaybackContext::PauseWithFade(int32_t ms, int32_t curve) {
  // Pauses nest: two calls need two resumes unless the resume is forced.
  ++pauseCount;
  if (pauseFade) SndFadeTransitionChangeTarget(pauseFade, SND_FADE_PAUSE, 0.0f, ms, uint32_t(curve), 0);
  else AddFade(&pauseFade, SND_FADE_PAUSE, 1.0f, 0.0f, ms, curve);
}

void CSndMusicPlaybackContext::ResumeWithFade(int32_t ms, int32_t curve, bool force) {
  // With a count of 2 this resume lowers it to 1 and the context stays paused. The next one, or a
  // forced one, clears the count and resumes.
  if (!force && pauseCount > 1) {
    --pauseCount;
    return;
  }
  pauseCount = 0;
  if (pauseFade) {
    SndFadeTransitionChangeTarget(pauseFade, SND_FADE_RESUME, 1.0f, ms, uint32_t(curve), 0);
  } else if (ms < 1) {
    pauseGain = 1.0f;
    SetFadeGain(&pauseGain, 1.0f);
  } else {
    // Starts from the gain reached so far, not from 0, so the level does not jump.
    AddFade(&pauseFade, SND_FADE_RESUME, pauseGain, 1.0f, ms, curve);
  }
  // The context runs again from the start of the fade, so that the fade is heard. Pausing is the
  // reverse: OnFadeEvent calls Pause when the fade has ended.
  Resume();
}

void CSndMusicPlaybackContext::OnFadeEvent(uint32_t kind, float value, bool isLast) {
  if (kind == SND_FADE_PLAY_IN || kind == SND_FADE_STOP_OUT) {
    // The field holds the value and its address serves as the key under which the children know
    // this gain, so the same field must be used for both.
    playStopGain = value;
    SetFadeGain(&playStopGain, value);
    if (isLast) {
      // The transition is detached and the slot cleared before Stop, which may release this
      // context; a later fade then starts a new transition instead of retargeting a finished one.
      if (playStopFade) SndFadeTransitionRemoveUser(playStopFade, this);
      playStopFade = nullptr;
      // There is no offset inside the frame, so a playing context goes to stopping and ends in
      // OnFrameEnd.
      if (kind == SND_FADE_STOP_OUT) Stop(SND_NO_STOP_OFFSET);
    }
  } else if (kind == SND_FADE_PAUSE || kind == SND_FADE_RESUME) {
    pauseGain = value;
    SetFadeGain(&pauseGain, value);
    if (isLast) {
      if (pauseFade) SndFadeTransitionRemoveUser(pauseFade, this);
      pauseFade = nullptr;
      if (kind == SND_FADE_PAUSE) Pause();
    }
  }
}

// --- timeline context ------------------------------------------------------------------

void CSndMusicTimelineContext::OnStopped() {
  CSndMusicPlaybackContext::OnStopped();
  // The tree shares one sequencer, so stingers and notes are ended by the root alone; a child that
  // stops must not silence its siblings.
  if (IsTopLevel() && sequencer) {
    sequencer->DiscardStingers();
    // Notes held by contexts that ended keep the tree alive: they go now.
    sequencer->StopMidiNotes();
  }
}

void CSndMusicTimelineContext::Unregister() {
  // A context whose registration did not get as far as the player's list has nothing to remove.
  if (listed) SndMusicPlayer::RemoveTopLevelContext(this);
}

SNDRESULT CSndMusicTimelineContext::Register(CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  // The parent link must be set before this call: it decides between borrowing the tree's
  // sequencer and becoming a top-level context. The cast needs a parent that is itself a timeline
  // context.
  if (parent) {
    sequencer = static_cast<CSndMusicTimelineContext*>(parent)->sequencer;
    return SND_Success;
  }
  return SndMusicPlayer::AddTopLevelContext(this, req, gameObj);
}

// Offsets are relative to the parent, so their sum places this context's time 0 on the sequencer
// clock. With 4800 at the root and 1200 here the answer is 6000, and clock 10000 is own time 4000.
int64_t CSndMusicTimelineContext::GetAbsoluteOffset() const {
  int64_t sum = 0;
  for (const CSndMusicTimelineContext* c = this; c; c = static_cast<const CSndMusicTimelineContext*>(c->parent))
    sum += c->timeOffset;
  return sum;
}

CSndMusicSegmentNode* CSndMusicTimelineContext::GetCurrentSegmentNode(CSndMusicNodeBase** container) {
  SndMusicTimelineIterator it(this, true);
  return it.CurrentSegmentNode(container);
}

// Not the length of the music: for a segment sequence the bounds are the earliest scheduled play
// and the earliest segment start position, so this is the lead between them. SndMusicPlayNode uses
// it to delay the fade-in.
int32_t CSndMusicTimelineContext::GetDuration() {
  int64_t first = 0, second = 0;
  GetTimeBounds(&first, &second);
  return int32_t(second - first);
}

SNDRESULT CSndMusicTimelineContext::PlayingPosition(SndMusicPlayingPosition* info, bool lookAhead) {
  SndMusicTimelineIterator it(this, lookAhead);
  if (!it.item) return SND_Fail;
  *info = {};
  // An empty item still counts as a success, with a record of zeros.
  if (!it.item->segment || !sequencer) return SND_Success;
  CSndMusicSegmentNode* seg = it.item->segment->segmentNode;
  // The clock is brought into the time of the sequence that owns the item, then into item time,
  // where 0 is the entry cue.
  const int64_t now = sequencer->clock - GetAbsoluteOffset() - it.AccumulatedOffset();
  const int64_t position = it.ToItemTime(now);
  info->position = SndMusicSamplesToMs(position);
  info->preEntry = SndMusicSamplesToMs(seg->GetEntryPosition());
  info->active = SndMusicSamplesToMs(seg->GetActiveDuration());
  info->postExit = SndMusicSamplesToMs(seg->GetPostExitDuration());
  // Counts down to the segment's start position and stays 0 once that is passed.
  info->remainingLookAhead = MsOf(int64_t(it.item->segment->startPosition) - position);
  return SND_Success;
}

// --- chain items -----------------------------------------------------------------------

SndSegmentChainItem* SndSegmentChainItemCreate(int64_t start, CSndSegmentPlaybackContext* segment) {
  auto* i = static_cast<SndSegmentChainItem*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndSegmentChainItem)));
  if (!i) return nullptr;
  *i = {};
  i->start = start;
  i->fadeOut.curve = 4;
  i->fadeIn.curve = 4;
  i->segment = segment;
  if (segment) {
    // The item owns this reference, and item and segment point at each other. Clear undoes both
    // links.
    segment->AddRef();
    segment->chainItem = i;
    i->segmentID = segment->segmentNode->ID();
  }
  return i;
}

void SndSegmentChainItemDestroy(SndSegmentChainItem* item) {
  item->Clear();
  SND::MemoryMgr::Release(Pool(), item);
}

int32_t SndSegmentChainItem::SchedulePlay(int32_t startPosition, int32_t audibleStart) {
  int32_t lookAhead = segment ? segment->PrepareAt(audibleStart) : 0;
  // The play position lies ahead of the audible start by what the segment needs to prepare. For
  // start 0, audible start -4800 and a prepared look-ahead of 1000, the answer is 5800 and the
  // play position -5800.
  lookAhead += startPosition - audibleStart;
  playPosition = startPosition - lookAhead;
  fadeIn = {0, 4, 0};
  flags |= SND_ITEM_PLAY_PENDING;
  return lookAhead;
}

void SndSegmentChainItem::ScheduleStop(int32_t fadeMs, int32_t curve, int32_t position) {
  // A stop placed before the play moves to the play position, and the fade loses the time between.
  // At 48 kHz, a 300 ms fade set 4800 samples too early becomes 200 ms.
  if (position < playPosition) {
    fadeMs -= SndMusicSamplesToMs(int64_t(playPosition) - position);
    if (fadeMs < 0) fadeMs = 0;
    position = playPosition;
  }
  fadeOut = {fadeMs, curve, 0};
  stopPosition = position;
  flags |= SND_ITEM_STOP_PENDING;
}

void SndSegmentChainItem::SetStopAtEnd(bool withPostExit) {
  // A stop that has a fade-out keeps its position. Otherwise just the position moves; the pending
  // flag stays as it was.
  if (!segment || fadeOut.ms) return;
  CSndMusicSegmentNode* n = segment->segmentNode;
  stopPosition = n->GetActiveDuration() + (withPostExit ? n->GetPostExitDuration() : 0);
}

void SndSegmentChainItem::Process(int32_t w, uint32_t length, float speed, bool flush) {
  if (CSndSegmentPlaybackContext* s = segment) {
    const int64_t end = int64_t(w) + length;
    // The window includes its start but not its end: with w 0 and length 1024, position 1023 is
    // played now and 1024 in the next window.
    if ((flags & SND_ITEM_PLAY_PENDING) && w <= playPosition && playPosition < end) {
      if (flush) {
        // The item lies at or after a coming event that replaces it, so it is marked cut without
        // having been played.
        flags = uint8_t((flags | SND_ITEM_CUT) & ~SND_ITEM_PLAY_PENDING);
      } else {
        flags &= ~SND_ITEM_PLAY_PENDING;
        s->PlayWithFade(fadeIn);
      }
    } else if (!(flags & SND_ITEM_PLAY_PENDING) && flush && s->StateValue() == SND_CTX_PLAYING &&
               !(flags & SND_ITEM_CUT)) {
      // The fade lasts as long as the item has run past its start position, or 0 ms before it. At
      // 48 kHz, start -4800 and w -2400 give 50 ms. The cut flag keeps later windows from
      // restarting the fade.
      s->StopWithFade(MsOf(int64_t(w) - s->startPosition), 4, SND_NO_STOP_OFFSET);
      flags |= SND_ITEM_CUT;
    }
    // Tested after the play, so an item whose play and stop share a window gets both in the right
    // order. The offset passed on lies within the frame, from 0 to length - 1.
    if ((flags & SND_ITEM_STOP_PENDING) && w <= stopPosition && stopPosition < end) {
      flags &= ~SND_ITEM_STOP_PENDING;
      s->StopWithFade(fadeOut.ms, fadeOut.curve, uint32_t(stopPosition - w));
    }
    // The segment may have detached itself by stopping.
    if (segment && segment->IsActive()) segment->ProcessWindow(w, length, speed);
  }
  SndMusicPendingAction** link = &actions;
  while (SndMusicPendingAction* a = *link) {
    // There is no lower bound, so an action whose time has already passed is handled too. A due
    // stinger action is just freed; a state change is applied first.
    if (a->time < int64_t(w) + length) {
      *link = a->next;
      if (a->type == SND_PENDING_STATE_CHANGE) SndMusicPlayer::ApplyDeferredStateChange(a->data);
      SND::MemoryMgr::Release(Pool(), a);
    } else {
      link = &a->next;
    }
  }
}

// A playing item fades out over the span from its start position to the cut. One that is not
// playing, or was cut before, is emptied but stays in the chain.
void SndSegmentChainItem::CutAt(int64_t chainTime) {
  if (segment && segment->StateValue() == SND_CTX_PLAYING && !(flags & SND_ITEM_CUT)) {
    segment->StopWithFade(MsOf(chainTime - start - segment->startPosition), 4, SND_NO_STOP_OFFSET);
    flags |= SND_ITEM_CUT;
  } else {
    Clear();
  }
}

void SndSegmentChainItem::TakeActionsFrom(int64_t itemTime, SndMusicPendingAction** out) {
  SndMusicPendingAction** link = &actions;
  while (SndMusicPendingAction* a = *link) {
    // At exactly `itemTime` a stinger is taken and a state change stays: for 9600, a state change
    // at 9600 remains with this item. Taken actions are pushed at the front of `out`, which
    // reverses their order, and the caller then owns them.
    if (a->time > itemTime || (a->type == SND_PENDING_STINGER && a->time == itemTime)) {
      *link = a->next;
      a->next = *out;
      *out = a;
    } else {
      link = &a->next;
    }
  }
}

// Applies the state changes whatever their time and leaves the stingers in the list.
void SndSegmentChainItem::ApplyStateChanges() {
  SndMusicPendingAction** link = &actions;
  while (SndMusicPendingAction* a = *link) {
    if (a->type == SND_PENDING_STATE_CHANGE) {
      *link = a->next;
      SndMusicPlayer::ApplyDeferredStateChange(a->data);
      SND::MemoryMgr::Release(Pool(), a);
    } else {
      link = &a->next;
    }
  }
}

void SndSegmentChainItem::Clear() {
  flags &= ~(SND_ITEM_PLAY_PENDING | SND_ITEM_STOP_PENDING);
  // Pending state changes take effect early instead of being lost with the item; what is left
  // after this is freed without effect.
  ApplyStateChanges();
  while (SndMusicPendingAction* a = actions) {
    actions = a->next;
    SND::MemoryMgr::Release(Pool(), a);
  }
  if (CSndSegmentPlaybackContext* s = segment) {
    // Both links are cut before the release, so that code run by the segment's end does not find a
    // half-cleared item.
    segment = nullptr;
    s->chainItem = nullptr;
    s->Release();
  }
}

// --- timeline iterator -----------------------------------------------------------------

SndMusicTimelineIterator::SndMusicTimelineIterator(CSndMusicTimelineContext* ctx, bool withLookAhead)
    : lookAhead(withLookAhead) {
  // With no current item, the context chooses the entry point: its first item with look-ahead, the
  // one at the present clock without. A null context leaves the iterator empty.
  if (ctx) ctx->NextSegment(*this, 0);
  // Set after the call, since SetCurrent clears it.
  moved = !withLookAhead;
}

bool SndMusicTimelineIterator::Next() {
  if (!owner || !item) return false;
  // Saved because the next call may move the iterator. When the sequence runs out, the item
  // becomes null but the parent can still continue from this child.
  CSndSegmentSequenceContext* from = owner;
  const int64_t fromOffset = offset;
  owner->NextSegment(*this, 0);
  // Past the end of a switch's item, or at an item that a later one of the
  // switch replaced: the walk goes on there.
  if (from->parent) static_cast<CSndMusicTimelineContext*>(from->parent)->NextFromChild(*this, from, fromOffset);
  return item != nullptr;
}

CSndMusicSegmentNode* SndMusicTimelineIterator::CurrentSegmentNode(CSndMusicNodeBase** container) const {
  if (item && item->segment) {
    if (container) *container = owner->Node();
    return item->segment->segmentNode;
  }
  if (container) {
    *container = nullptr;
    // A sequence without a node of its own, such as the empty one, is reported under its parent's
    // node.
    if (owner) {
      *container = owner->Node();
      if (!*container && owner->parent) *container = static_cast<CSndMusicTimelineContext*>(owner->parent)->Node();
    }
  }
  return nullptr;
}

// An item that began before playback did counts from 0. With a start position of 4800, an item at
// chain time 0 gives 0 and one at 96000 gives 91200.
int64_t SndMusicTimelineIterator::CurrentItemStart() const {
  return item ? Max64(item->start - owner->startPosition, 0) : 0;
}

int64_t SndMusicTimelineIterator::CurrentItemAbsoluteStart() const {
  // Without an item the answer is the largest time, so that it compares as later than real starts.
  return item ? AccumulatedOffset() + CurrentItemStart() : INT64_MAX;
}

// Needs a current item and a time in the owner's terms. For an item at 96000 and start position
// 4800, time 100000 is item time 8800; FromItemTime turns 8800 back into 100000.
int64_t SndMusicTimelineIterator::ToItemTime(int64_t time) const { return time - item->start + owner->startPosition; }

int64_t SndMusicTimelineIterator::FromItemTime(int64_t position) const {
  return item->start + position - owner->startPosition;
}

void SndMusicTimelineIterator::SetCurrent(SndSegmentChainItem* i, CSndSegmentSequenceContext* o) {
  item = i;
  owner = o;
  noSync = o && !o->AllowsSync();
  moved = false;
}

SNDRESULT SndMusicTimelineIterator::FindSyncPoint(int64_t time, uint32_t syncType, uint32_t cueFilter, bool skip,
                                                  bool allowEmpty, int64_t* result, uint32_t* cueOut) const {
  if (cueOut) *cueOut = 0;
  if (!item) return SND_Fail;
  const int64_t start = CurrentItemAbsoluteStart();
  // The search does not begin before the item does, even if the caller asks for an earlier time.
  const int64_t t = Max64(time, start);
  const int64_t p = ToItemTime(t - AccumulatedOffset());
  int64_t sync;
  if (!item->segment || noSync) {
    // An empty item, or an owner without sync, has no sync points. An immediate sync, or a caller
    // that allows it, takes the requested time itself.
    if (syncType != SND_SYNC_IMMEDIATE && !allowEmpty) return SND_Fail;
    sync = p;
  } else {
    // Segment nodes work with 32-bit positions, so a later one fails instead of wrapping.
    if (p > INT32_MAX) return SND_Fail;
    uint32_t cue = cueFilter;
    int32_t s32;
    if (item->segment->segmentNode->SyncPointAfter(int32_t(p), syncType, &cue, skip, &s32) != SND_Success)
      return SND_Fail;
    sync = s32;
    if (cueOut) *cueOut = cue;
  }
  *result = FromItemTime(sync) + AccumulatedOffset();
  if (unbounded) return SND_Success;
  // Start plus limit is where the next item begins. With start 0 and limit 96000, a sync at 96000
  // is still a full success and 96001 a partial one. The result is set in both cases.
  return start + limit < *result ? SND_PartialSuccess : SND_Success;
}

// --- sequence context ------------------------------------------------------------------

CSndSegmentSequenceContext::~CSndSegmentSequenceContext() { RemoveAllItems(); }

// Items must be added in rising start order, which Process and NextSegment rely on. The item takes
// its own reference on the segment, so the caller keeps and must release its own.
SndSegmentChainItem* CSndSegmentSequenceContext::Append(int64_t start, CSndSegmentPlaybackContext* segment) {
  SndSegmentChainItem* i = SndSegmentChainItemCreate(start, segment);
  if (!i) return nullptr;
  if (last) last->next = i;
  else first = i;
  last = i;
  return i;
}

void CSndSegmentSequenceContext::RemoveAllItems() {
  while (SndSegmentChainItem* i = first) {
    // The head moves on before the item is destroyed, because that can apply state changes and
    // release a segment.
    first = i->next;
    SndSegmentChainItemDestroy(i);
  }
  last = nullptr;
}

void CSndSegmentSequenceContext::Process(int64_t time, uint32_t frameLength, SndMusicNextEvent& next) {
  // Changes the caller's record to this context's time.
  next.time -= timeOffset;
  // Segments hold references on this context and may end during the loop.
  AddRef();
  // In the frame where the context stops, the window ends at the stop offset, so nothing placed
  // after it is started.
  if (StateValue() == SND_CTX_STOPPING && stopOffset != SND_NO_STOP_OFFSET) frameLength = stopOffset;
  const int64_t t0 = time - timeOffset;
  // Own time 0 corresponds to chain time `startPosition`.
  const int64_t c0 = t0 + startPosition;
  // Comes before the loop, so that items added now are handled in this same frame.
  ScheduleAhead(c0);
  const float speed = sequencer ? sequencer->speed : 1.0f;
  bool atHead = true;
  for (SndSegmentChainItem* i = first; i;) {
    // The event time is moved to chain time; items whose entry lies on it or later are flushed.
    const bool flush = next.valid && i->start >= next.time + startPosition;
    const int64_t w = c0 - i->start;
    // Items too far away for 32-bit item time are left for a later frame, or have long passed.
    if (w >= INT32_MIN && w <= INT32_MAX) i->Process(int32_t(w), frameLength, speed, flush);
    SndSegmentChainItem* successor = i->next;
    // Finished items leave from the head alone, and not before their successor has begun, so the
    // current item stays findable. The last item has no successor and remains.
    if (atHead && i->IsFinished() && successor && successor->start < c0) {
      first = successor;
      SndSegmentChainItemDestroy(i);
    } else {
      atHead = false;
    }
    i = successor;
  }
  // The root runs the shared sequencer once a frame, after its items.
  if (IsTopLevel() && sequencer) sequencer->ProcessFrame(t0, frameLength);
  Release();
}

int32_t CSndSegmentSequenceContext::Prepare(const SndMusicDestination* entry, int32_t start,
                                            const SndMusicSeek* seek, uint32_t* cueOut, uint32_t sourceCue) {
  int32_t d, a;
  if (entry) {
    d = a = 0;
    if (first && first->segment) {
      CSndMusicSegmentNode* n = first->segment->segmentNode;
      // A fraction of 0.5 in a segment with an active duration of 96000 gives 48000; otherwise the
      // value is already in samples.
      if (seek) start = SndFloatToI32(seek->isFraction ? seek->value * n->GetActiveDuration() : seek->value);
      uint32_t cue = 0;
      n->GetDestinationEntry(*entry, start, sourceCue, &cue, &d);
      if (cueOut) *cueOut = cue;
      // The pre-entry is heard only when the entry lands on position 0. With an entry position of
      // 4800 and no fade-in, the audible start is then -4800 while the musical start stays 0. A
      // negative fade-in offset without pre-entry makes the audible start 0.
      const bool preEntry = (entry->flags & SND_DEST_PLAY_PRE_ENTRY) && d == 0 && (entry->flags & 7) != 1;
      if (entry->fadeInMs < 1) a = preEntry ? d - n->GetEntryPosition() : d;
      else a = (entry->fadeInOffset >= 0 || preEntry) ? d + entry->fadeInOffset : 0;
    }
  } else {
    // Without a rule the start position may reach into the pre-entry.
    d = start > 0 ? start : 0;
    // A start of -4800 gives musical start 0 and audible start -4800.
    a = start;
  }
  ScheduleAhead(d);
  int32_t lookAhead = first ? first->SchedulePlay(d, a) : 0;
  startPosition = d;
  for (SndSegmentChainItem* i = first ? first->next : nullptr; i; i = i->next) {
    // A later item may have to begin playing before the first one does. With d 0, an item at 2000
    // whose play position is -9600 needs 7600, which replaces a first look-ahead of 5000.
    const int32_t l = int32_t(d - int32_t(i->start) - i->playPosition);
    if (l > lookAhead) lookAhead = l;
  }
  return lookAhead;
}

void CSndSegmentSequenceContext::SetItemLimit(SndMusicTimelineIterator& it, SndSegmentChainItem* i) {
  // The limit needs a following item, so one is scheduled if possible; otherwise the item is
  // open-ended.
  if (!i->next && !ScheduleNextItem()) {
    it.SetLimit(0, true);
    return;
  }
  const int64_t ownStart = i->start - startPosition;
  // The first item is measured from where playback began. With start position 4800 and items at 0
  // and 96000 its limit is 91200, which fits the clamped CurrentItemStart; between items at 96000
  // and 192000 it is 96000.
  const int64_t l = ownStart < 0 ? Max64(i->next->start - startPosition, 0) : i->next->start - i->start;
  it.SetLimit(l, false);
}

void CSndSegmentSequenceContext::NextSegment(SndMusicTimelineIterator& it, uint32_t flags) {
  SndSegmentChainItem* i;
  if (it.item && it.owner == this) {
    i = it.item->next;
    if (!i) {
      // The owner is kept, so that Next can let the parent carry on the walk.
      it.item = nullptr;
      return;
    }
  } else {
    i = first;
    if (!i) return;
    // Without look-ahead the walk starts at the item whose time has come: the last one that begins
    // before the present own time.
    if (!it.lookAhead && sequencer) {
      const int64_t now = sequencer->clock - GetAbsoluteOffset();
      while (i->next && i->next->start - startPosition < now) i = i->next;
    }
  }
  it.SetCurrent(i, this);
  // Nonzero flags keep the walk from scheduling new items.
  if (!i->next && (flags || !ScheduleNextItem())) {
    it.SetLimit(0, true);
    return;
  }
  SetItemLimit(it, i);
}

void CSndSegmentSequenceContext::SyncIterator(SndMusicTimelineIterator& it) {
  // The chain may have changed since the iterator stopped here, so the limit is worked out again.
  if (it.item) SetItemLimit(it, it.item);
}

void CSndSegmentSequenceContext::GetTimeBounds(int64_t* firstOut, int64_t* secondOut) {
  *firstOut = *secondOut = 0;
  if (!first || !first->segment) return;
  int64_t a = INT64_MAX, b = INT64_MAX;
  // The walk ends at the first empty item. The first item has a segment, so both minimums are set
  // at least once.
  for (SndSegmentChainItem* i = first; i && i->segment; i = i->next) {
    if (i->start + i->playPosition < a) a = i->start + i->playPosition;
    if (i->start + i->segment->startPosition < b) b = i->start + i->segment->startPosition;
  }
  *firstOut = a - startPosition;
  *secondOut = b - startPosition;
}

bool CSndSegmentSequenceContext::IsIdleForTransition() {
  // A sequence that is stopping, stopped or has a cut item is already on its way out.
  if (StateValue() != SND_CTX_IDLE && StateValue() != SND_CTX_PLAYING) return false;
  for (SndSegmentChainItem* i = first; i; i = i->next)
    if (i->flags & SND_ITEM_CUT) return false;
  return true;
}

void CSndSegmentSequenceContext::StopAtTime(int64_t time) {
  if (StateValue() == SND_CTX_IDLE) {
    // An idle sequence has nothing to fade, so it ends without waiting for the given time.
    OnStopped();
  } else if (StateValue() == SND_CTX_PLAYING) {
    for (SndSegmentChainItem* i = first; i; i = i->next) i->CutAt(time - timeOffset + startPosition);
  }
}

void CSndSegmentSequenceContext::OnStopped() {
  // Removing the items releases segments that hold this context, which must last until the base
  // class has run.
  AddRef();
  RemoveAllItems();
  CSndMusicTimelineContext::OnStopped();
  Release();
}

// --- one segment -----------------------------------------------------------------------

CSndChainableSegmentContext::CSndChainableSegmentContext(CSndMusicSegmentNode* node) : segmentNode(node) {
  node->AddRef();
}

CSndChainableSegmentContext::~CSndChainableSegmentContext() {
  // Done here and not left to the base destructor, which runs after the node's reference is gone.
  RemoveAllItems();
  segmentNode->Release();
}

SNDRESULT CSndChainableSegmentContext::Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  // Comes first, because the chain's segments depend on the sequencer that this sets.
  SNDRESULT r = Register(gameObj, req);
  if (r != SND_Success) return r;
  int32_t lookAhead = 0;
  r = BuildChain(gameObj, req, -segmentNode->GetEntryPosition(), &lookAhead);
  // Delays own time 0 by the look-ahead: with 5800, the play position of -5800 falls on time 0 of
  // the parent.
  if (r == SND_Success) timeOffset = lookAhead;
  return r;
}

SNDRESULT CSndChainableSegmentContext::BuildChain(CSndRegisteredObj*, const SndPlayRequest&, int32_t start,
                                                  int32_t* lookAhead) {
  const int32_t end = segmentNode->GetActiveDuration() + segmentNode->GetPostExitDuration();
  if (start >= end) return SND_Fail;
  CSndSegmentPlaybackContext* seg = segmentNode->CreateSegmentContext(this);
  if (!seg) return SND_Fail;
  SndSegmentChainItem* item = Append(0, seg);
  // The item has its own reference. If Append failed, this release frees the segment.
  seg->Release();
  if (!item) return SND_Fail;
  timeOffset = 0;
  *lookAhead = Prepare(nullptr, start, nullptr, nullptr, 0);
  // Must follow Prepare, since ScheduleStop compares the position with the play position set
  // there.
  item->ScheduleStop(0, 4, end);
  // An empty item marks the end of the active part. It gives the segment item a limit there, while
  // the segment itself plays on through its post-exit.
  if (!Append(segmentNode->GetActiveDuration(), nullptr)) return SND_Fail;
  return SND_Success;
}

// The position is held between the start of the pre-entry and the 32-bit maximum. The caller's
// value is rewritten only when it snaps to a cue.
SNDRESULT CSndChainableSegmentContext::SeekByTime(int32_t* ms, bool snapToCue) {
  int64_t position = SndMusicMsToSamplesInt(*ms);
  if (position < -segmentNode->GetEntryPosition()) position = -segmentNode->GetEntryPosition();
  if (position > INT32_MAX) position = INT32_MAX;
  if (snapToCue) {
    position = segmentNode->FindNearestCue(int32_t(position));
    *ms = SndMusicSamplesToMs(position);
  }
  return SeekTo(int32_t(position));
}

// The fraction counts from the entry cue, so 0 does not reach the pre-entry. A snapped position is
// returned as a fraction, or 0 when the active duration is 0.
SNDRESULT CSndChainableSegmentContext::SeekByPercent(float* fraction, bool snapToCue) {
  const int32_t active = segmentNode->GetActiveDuration();
  int32_t position = int32_t(*fraction * float(active));
  if (snapToCue) {
    position = segmentNode->FindNearestCue(position);
    *fraction = active ? float(position) / float(active) : 0.0f;
  }
  return SeekTo(position);
}

SNDRESULT CSndChainableSegmentContext::SeekTo(int32_t position) {
  if (IsStoppingOrStopped() || !sequencer) return SND_Fail;
  // Stopping and removing the segments drops their references on this context.
  AddRef();
  StopChildren(0);
  // Adding the own offset back leaves the clock in the parent's time. With clock 100000 and
  // ancestor offsets of 20000 this is 80000; a look-ahead of 500 then puts the new time 0 at
  // 80500, so the first play is due now.
  const int64_t now = sequencer->clock - GetAbsoluteOffset() + timeOffset;
  RemoveAllItems();
  int32_t lookAhead = 0;
  SndPlayRequest req = SndMusicSequencerRequest(sequencer);
  SNDRESULT r = BuildChain(sequencer->gameObj, req, position, &lookAhead);
  if (r == SND_Success) {
    timeOffset = now + lookAhead;
  } else {
    // The old chain is gone and there is no new one, so the context ends.
    StopWithFade(0, 4, 0);
  }
  Release();
  return r;
}

// --- an empty sequence -----------------------------------------------------------------

void CSndEmptySequenceContext::OnStopped() {
  const bool held = holdsSelf;
  // Cleared before anything else, so that a repeated stop does not give the self-reference back
  // twice.
  holdsSelf = 0;
  AddRef();
  CSndSegmentSequenceContext::OnStopped();
  if (held) Release();
  Release();
}

CSndEmptySequenceContext* SndEmptySequenceContextCreate(CSndMusicTimelineContext* parentContext,
                                                        CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  auto* ctx = SndNew<CSndEmptySequenceContext>(Pool());
  if (!ctx) return nullptr;
  ctx->AddRef();
  if (parentContext) parentContext->AddChildContext(ctx);
  // On failure the self-reference is not yet marked, so Stop does not drop it and the explicit
  // release does.
  if (ctx->Register(gameObj, req) != SND_Success || !ctx->Append(0, nullptr)) {
    ctx->Stop(0);
    ctx->Release();
    return nullptr;
  }
  ctx->holdsSelf = 1;  // the creation reference becomes its own
  return ctx;
}

// --- creating contexts of a segment ---------------------------------------------------

CSndMusicTimelineContext* CSndMusicSegmentNode::CreateContext(CSndMusicTimelineContext* parentContext,
                                                              CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  if (!cueCount) return nullptr;
  return SndMusicStartContext(SndNew<CSndChainableSegmentContext>(Pool(), this), parentContext, gameObj, req);
}

SNDRESULT SndMusicPlayNode(CSndMusicNodeBase* node, SndPlayRequest& req) {
  CSndMusicTimelineContext* ctx = node->CreateContext(nullptr, req.gameObj, req);
  if (!ctx) return SND_Fail;
  // Keeps the context through OnScheduled and the fade, either of which could end it.
  ctx->AddRef();
  ctx->OnScheduled();
  // The look-ahead becomes the fade's offset, so that the fade starts with the audible music and
  // not with the preparation. Without a fade in the request the length is 0 and no transition is
  // made.
  SndMusicContextFade fade = {req.playFade ? req.playFade->transitionMs : 0,
                              req.playFade ? int32_t(req.playFade->curve) : 4, ctx->GetDuration()};
  ctx->PlayWithFade(fade);
  ctx->Release();
  return SND_Success;
}

// The caller receives the creation reference and must release it, as BuildChain does once the
// chain item has its own.
CSndSegmentPlaybackContext* CSndMusicSegmentNode::CreateSegmentContext(CSndMusicPlaybackContext* parentContext) {
  if (!cueCount) return nullptr;
  auto* ctx = SndNew<CSndSegmentPlaybackContext>(Pool(), this);
  if (!ctx) return nullptr;
  ctx->AddRef();
  if (ctx->Init(parentContext) != SND_Success) {
    ctx->Stop(0);
    ctx->Release();
    return nullptr;
  }
  return ctx;
}
