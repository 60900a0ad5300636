// Segment and track contexts: sub-tracks started and stopped on the
// segment's timeline, clips turned into music voices ahead of time by
// their look-ahead, clip automation, switch tracks following their group,
// and the music voice itself.
#include <math.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/lower/SndSourceNode.h"
#include "sound/music/SndMidiPlayback.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicEngine.h"

using sndhier::Pool;

namespace {

// Type 0 starts something and type 1 stops it. The caller owns the action until it is inserted in
// a list; afterwards FreeAction disposes of it.
SndScheduledAction* NewAction(int32_t time, uint8_t type) {
  auto* a = static_cast<SndScheduledAction*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndScheduledAction)));
  if (!a) return nullptr;
  *a = {};
  a->time = time;
  a->type = type;
  return a;
}

void FreeLinks(SndMusicAutomationLink* l) {
  while (l) {
    SndMusicAutomationLink* next = l->next;
    SND::MemoryMgr::Release(Pool(), l);
    l = next;
  }
}

void FreeAction(SndScheduledAction* a) {
  FreeLinks(a->links);
  // Only a start action for a track holds a reference. Stop actions point at their context or
  // voice without one, so those pointers must be taken out of the lists with RemoveStopsFor before
  // the target goes away.
  if (a->type == 0 && a->track) a->track->Release();
  SND::MemoryMgr::Release(Pool(), a);
}

// The position is in samples from the clip's start, as the points are. A curve without points
// gives 0, which SetAutomationValue treats as no change for types 0 to 2.
float Evaluate(const SndMusicAutomation* a, int32_t at) {
  if (!a->pointCount) return 0.0f;
  SndCurve curve = {reinterpret_cast<SndCurvePoint*>(a->points), a->pointCount, 0};
  return SndEvaluateCurve(&curve, float(at), 0, nullptr);
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would cut toward
// zero.
int32_t RoundToInt(float v) { return int32_t(v > 0 ? v + 0.5f : v - 0.5f); }

}  // namespace

// --- scheduled actions -------------------------------------------------------------------

void SndScheduledActionList::Insert(SndScheduledAction* a) {
  // Keeps the list sorted by time. An action goes behind those with the same time, so equal times
  // run in the order they were inserted.
  SndScheduledAction** link = &head;
  while (*link && (*link)->time <= a->time) link = &(*link)->next;
  a->next = *link;
  *link = a;
}

// Hands over the first action that falls before the window's end, including overdue ones. For a
// window at 1000 with length 512, time 1511 is due and 1512 waits. The sum is 64-bit so that a
// large length cannot wrap. The caller must free the action.
SndScheduledAction* SndScheduledActionList::PopDue(int32_t windowStart, uint32_t length) {
  if (!head || int64_t(head->time) >= int64_t(windowStart) + length) return nullptr;
  SndScheduledAction* a = head;
  head = a->next;
  a->next = nullptr;
  return a;
}

void SndScheduledActionList::Clear() {
  while (SndScheduledAction* a = head) {
    // The action leaves the list before it is freed, because freeing a start action can release a
    // track.
    head = a->next;
    FreeAction(a);
  }
}

void SndScheduledActionList::RemoveStopsFor(const void* target) {
  SndScheduledAction** link = &head;
  while (SndScheduledAction* a = *link) {
    // Targets are compared as raw addresses. A voice must therefore be passed as the same base
    // class pointer that the action stores.
    const void* t = a->trackContext ? static_cast<const void*>(a->trackContext) : a->voice;
    if (a->type == 1 && t == target) {
      *link = a->next;
      FreeAction(a);
    } else {
      link = &a->next;
    }
  }
}

// --- segment context ---------------------------------------------------------------------

CSndSegmentPlaybackContext::CSndSegmentPlaybackContext(CSndMusicSegmentNode* node) : segmentNode(node) {
  node->AddRef();
}

CSndSegmentPlaybackContext::~CSndSegmentPlaybackContext() {
  // Actions and followers hold references to tracks and followers point back to this context, so
  // both go before the segment node is released.
  actions.Clear();
  while (CSndMusicSwitchFollower* f = followers) {
    followers = f->next;
    SndDelete(Pool(), f);
  }
  segmentNode->Release();
}

SNDRESULT CSndSegmentPlaybackContext::Init(CSndMusicPlaybackContext* parentContext) {
  // The parent comes first: Evaluate below finds the game object through the parent's sequencer
  // and would otherwise fall back to the default switch.
  if (parentContext) parentContext->AddChildContext(this);
  for (uint32_t i = 0; i < segmentNode->childCount; ++i) {
    CSndMusicTrackNode* t = segmentNode->GetTrack(i);
    if (t->trackType != SND_TRACK_SWITCH || !t->switchParams) continue;
    auto* f = SndNew<CSndMusicSwitchFollower>(Pool(), this, t);
    // Followers made so far are already linked, so the destructor frees them after this failure.
    if (!f) return SND_Fail;
    f->subscribed = SndSwitchAwareSubscribe(f, t->switchParams->groupID, t->switchParams->groupType) == SND_Success;
    // A follower that could not subscribe stays in the list without active sub-tracks, so its
    // track schedules none.
    if (f->subscribed) f->Evaluate();
    f->next = followers;
    followers = f;
  }
  return SND_Success;
}

CSndMusicSequencer* CSndSegmentPlaybackContext::Sequencer() const {
  return parent ? static_cast<CSndMusicTimelineContext*>(parent)->sequencer : nullptr;
}

// Stores where playback begins and returns the longest lead any track needs for it. Segment
// positions count from the entry position and track positions from the track's start, hence the
// added entry position.
int32_t CSndSegmentPlaybackContext::PrepareAt(int32_t startPos) {
  startPosition = startPos;
  int32_t best = 0;
  for (uint32_t i = 0; i < segmentNode->childCount; ++i) {
    const int32_t a = segmentNode->GetTrack(i)->GetLookAheadAt(segmentNode->GetEntryPosition() + startPos);
    if (a > best) best = a;
  }
  return best;
}

int32_t CSndSegmentPlaybackContext::CurrentPosition() {
  CSndSegmentSequenceContext* seq = Sequence();
  CSndMusicSequencer* s = Sequencer();
  // Outside a chain there is no clock to measure against, so the planned start position is the
  // answer.
  if (!seq || !s || !chainItem) return startPosition;
  // With a clock of 96000, an absolute offset of 48000, a sequence start of 0 and an item start of
  // 24000, the position is 96000 - 48000 + 0 - 24000 = 24000.
  const int64_t chain = s->clock - seq->GetAbsoluteOffset() + seq->startPosition;
  return int32_t(chain - chainItem->start);
}

void CSndSegmentPlaybackContext::Pause() {
  CSndMusicPlaybackContext::Pause();
  if (chainItem) chainItem->ApplyStateChanges();
}

void CSndSegmentPlaybackContext::OnPlayed() {
  CSndMusicPlaybackContext::OnPlayed();
  const int32_t p = CurrentPosition();
  auto schedule = [&](CSndMusicTrackNode* t, uint32_t subTrack) {
    // The action is due at the current position, but the start position stored with it is the
    // planned one. The current position can lie before that, which is the time the look-ahead
    // uses.
    SndScheduledAction* a = NewAction(p, 0);
    if (!a) return;
    // The action's own reference to the track, which FreeAction gives back.
    t->AddRef();
    a->track = t;
    a->subTrack = subTrack;
    a->fade = {0, 4, 0};
    a->startPosition = startPosition;
    actions.Insert(a);
  };
  for (uint32_t i = 0; i < segmentNode->childCount; ++i) {
    CSndMusicTrackNode* t = segmentNode->GetTrack(i);
    // A switch track starts every sub-track its follower lists, possibly none. Other types start
    // the single one that NextSubTrack picks, which also advances a sequence.
    if (t->trackType == SND_TRACK_SWITCH) {
      for (CSndMusicSwitchFollower* f = followers; f; f = f->next)
        if (f->track == t)
          for (uint32_t k = 0; k < f->activeCount; ++k) schedule(t, f->active[k]);
    } else {
      schedule(t, t->NextSubTrack());
    }
  }
}

// Looks for a context of this track and sub-track that has not begun stopping. With activeOnly,
// one that is fading out does not count either.
CSndTrackPlaybackContext* CSndSegmentPlaybackContext::FindTrackContext(const CSndMusicTrackNode* track,
                                                                       uint32_t subTrack, bool activeOnly) {
  for (CSndPlaybackChildContext* c = firstChild; c; c = c->sibling) {
    auto* t = static_cast<CSndTrackPlaybackContext*>(c);
    if (t->trackNode != track || t->subTrack != subTrack || t->IsStoppingOrStopped()) continue;
    if (activeOnly && t->IsFadingOut()) continue;
    return t;
  }
  return nullptr;
}

void CSndSegmentPlaybackContext::ProcessWindow(int32_t P, uint32_t L, float speed) {
  // A track handled below may stop and drop the last other reference to this context, so one is
  // held until the end.
  AddRef();
  // When the segment is stopping at a known offset, nothing after that point may start, so the
  // window is cut there.
  if (StateValue() == SND_CTX_STOPPING && stopOffset != SND_NO_STOP_OFFSET) L = stopOffset;
  while (SndScheduledAction* a = actions.PopDue(P, L)) {
    if (a->type == 1) {
      if (a->trackContext) a->trackContext->StopWithFade(a->fade.ms, a->fade.curve, uint32_t(a->time - P));
    } else if (!FindTrackContext(a->track, a->subTrack, true)) {
      CSndTrackPlaybackContext* t = FindTrackContext(a->track, a->subTrack, false);
      if (!t) {
        t = SndNew<CSndTrackPlaybackContext>(Pool(), this, a->track, a->subTrack);
        if (t) t->Init();
      }
      if (t) {
        // The action counts from the entry position, while the track context counts from the
        // track's start.
        t->startPosition = a->startPosition + segmentNode->GetEntryPosition();
        t->PlayWithFade({a->fade.ms, a->fade.curve, 0});
        // A context begun while the segment is already stopping must end at the same offset as the
        // segment.
        if (StateValue() == SND_CTX_STOPPING) t->StopWithFade(0, 4, stopOffset);
      }
    }
    FreeAction(a);
  }
  const int32_t trackPosition = P + segmentNode->GetEntryPosition();
  for (CSndPlaybackChildContext* c = firstChild; c;) {
    // Taken beforehand, because a track that stops during its window may leave the list.
    CSndPlaybackChildContext* next = c->sibling;
    auto* t = static_cast<CSndTrackPlaybackContext*>(c);
    if (t->IsActive()) t->ProcessWindow(trackPosition, L, speed);
    c = next;
  }
  Release();
}

void CSndSegmentPlaybackContext::OnStopped() {
  // Releasing the item's reference below could otherwise destroy this context while the method
  // still runs.
  AddRef();
  actions.Clear();
  CSndMusicPlaybackContext::OnStopped();
  if (SndSegmentChainItem* item = chainItem) {
    // Both sides of the link are cut before the reference goes, so neither can reach the other
    // afterwards.
    chainItem = nullptr;
    item->segment = nullptr;
    Release();  // the item's reference
  }
  Release();
}

// --- switch followers ---------------------------------------------------------------------

CSndMusicSwitchFollower::CSndMusicSwitchFollower(CSndSegmentPlaybackContext* s, CSndMusicTrackNode* t)
    : segment(s), track(t) {
  t->AddRef();
}

CSndMusicSwitchFollower::~CSndMusicSwitchFollower() {
  // Unsubscribing comes first so that no switch change arrives at a follower being torn down.
  if (subscribed) SndSwitchAwareUnsubscribe(this);
  if (active) SND::MemoryMgr::Release(Pool(), active);
  track->Release();
}

bool CSndMusicSwitchFollower::IsActive(uint32_t subTrack) const {
  for (uint32_t i = 0; i < activeCount; ++i)
    if (active[i] == subTrack) return true;
  return false;
}

// Lists each sub-track whose switch value equals the current one. With switches 7, 9, 7 and a
// current value of 7 the list is 0 and 2. If the list cannot grow, it stays at what has been
// found.
void CSndMusicSwitchFollower::Rebuild() {
  activeCount = 0;
  const SndMusicSwitchParams* p = track->switchParams;
  for (uint32_t i = 0; p && i < p->switchCount; ++i) {
    if (p->switches[i] != current) continue;
    if (activeCount == activeCapacity && !sndhier::Grow(active, activeCapacity, 16)) return;
    active[activeCount++] = uint16_t(i);
  }
}

void CSndMusicSwitchFollower::Evaluate() {
  uint32_t value = 0;
  if (CSndMusicSequencer* s = segment ? segment->Sequencer() : nullptr) {
    SndRTPCKey key = SndRTPCKeyForObject(s->gameObj, s->playingID);
    value = SndSwitchAwareGetCurrentSwitch(this, key, track->switchParams->groupID, track->switchParams->groupType);
  }
  // Zero counts as no switch set and selects the track's default. The same happens when there is
  // no sequencer to ask.
  current = value ? value : track->GetDefaultSwitch();
  Rebuild();
}

void CSndMusicSwitchFollower::OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t extra) {
  CSndMusicSequencer* s = segment->Sequencer();
  // A change meant for another game object is ignored.
  if (s && !SndSwitchChangeReaches(key, extra, s->gameObj)) return;
  if (value == current) return;
  previous = current;
  current = value;
  // The list is rebuilt first because ScheduleChange decides by IsActive what to stop and what to
  // start.
  Rebuild();
  ScheduleChange();
}

// Plans the move to the new sub-tracks at a sync point: old ones fade out, new ones fade in, both
// placed in the segment's action list. Actions already planned are kept where they still fit and
// removed where they contradict the new value.
void CSndMusicSwitchFollower::ScheduleChange() {
  const SndMusicSwitchParams* sp = track->switchParams;
  // Nothing is scheduled outside a chain or with the never type. The rebuilt list still serves
  // when the segment is played.
  if (!segment->chainItem || sp->syncType == SND_SYNC_NEVER) return;
  CSndMusicSegmentNode* node = segment->segmentNode;
  const int32_t a = segment->CurrentPosition();
  // Where the fade-out begins relative to the sync point. An offset of 0 with a fade of 1000 ms at
  // 48000 Hz gives -48000, so the fade ends on the point.
  const int32_t lead = sp->fadeOut.offset - int32_t(SndMusicMsToSamplesInt(sp->fadeOut.ms));
  // With a negative lead the sync point must lie at least that far ahead, or the fade-out would
  // have to begin in the past.
  int32_t d = lead <= 0 ? a - lead : a;
  int32_t S = 0, f = 0;
  for (;;) {
    // Copied anew in each round, since the search receives its address and could change it.
    uint32_t cue = sp->cueFilter;
    if (node->SyncPointAfter(d < 0 ? 0 : d, sp->syncType, &cue, false, &S) != SND_Success) return;
    f = track->GetLookAheadAt(S + node->GetEntryPosition());
    // The new clips must be started f samples early, and that moment must not be past. At position
    // 10000 with f 4800 and no fade-in offset, the point has to be at 14800 or later; if it is
    // earlier, the search goes on from there. Because f depends on the point, it is worked out
    // again each time.
    if (S >= a + f - sp->fadeIn.offset) break;
    d = a + f - sp->fadeIn.offset;
  }
  // Stop and start both derive from S. The start comes f samples before the fade-in position so
  // that the sources have their look-ahead.
  const int32_t stopTime = S + lead;
  const int32_t startTime = S + sp->fadeIn.offset - f;
  // Cancel what the new value contradicts.
  SndScheduledAction** link = &segment->actions.head;
  while (SndScheduledAction* x = *link) {
    bool cancel = false;
    if (x->type == 1 && x->trackContext && x->trackContext->trackNode == track && x->time >= startTime)
      cancel = IsActive(x->trackContext->subTrack);
    else if (x->type == 0 && x->track == track && x->time >= stopTime)
      cancel = !IsActive(x->subTrack);
    // Removed are later stops of sub-tracks that are wanted again and later starts of sub-tracks
    // no longer wanted.
    if (cancel) {
      *link = x->next;
      FreeAction(x);
    } else {
      link = &x->next;
    }
  }
  for (CSndPlaybackChildContext* c = segment->firstChild; c; c = c->sibling) {
    auto* t = static_cast<CSndTrackPlaybackContext*>(c);
    if (t->trackNode != track || t->IsStoppingOrStopped() || IsActive(t->subTrack)) continue;
    bool kept = false;
    // A stop at the same time or earlier already does the job. Later ones are replaced by a stop
    // at the new time, so a context keeps no late duplicate.
    for (SndScheduledAction* x = segment->actions.head; x; x = x->next)
      kept |= x->type == 1 && x->trackContext == t && x->time <= stopTime;
    if (kept) continue;
    segment->actions.RemoveStopsFor(t);
    if (SndScheduledAction* stop = NewAction(stopTime, 1)) {
      stop->trackContext = t;
      stop->fade = {sp->fadeOut.ms, sp->fadeOut.curve, sp->fadeOut.offset};
      segment->actions.Insert(stop);
    }
  }
  for (uint32_t i = 0; i < activeCount; ++i) {
    const uint32_t sub = active[i];
    bool early = false;
    // A start at the same time or earlier is left alone, and later ones for this sub-track are
    // removed before a new one is added.
    for (SndScheduledAction* x = segment->actions.head; x; x = x->next)
      early |= x->type == 0 && x->track == track && x->subTrack == sub && x->time <= startTime;
    if (early) continue;
    SndScheduledAction** l = &segment->actions.head;
    while (SndScheduledAction* x = *l) {
      if (x->type == 0 && x->track == track && x->subTrack == sub) {
        *l = x->next;
        FreeAction(x);
      } else {
        l = &x->next;
      }
    }
    // A sub-track that still plays without fading out needs no new start.
    if (segment->FindTrackContext(track, sub, true)) continue;
    if (SndScheduledAction* play = NewAction(startTime, 0)) {
      track->AddRef();
      play->track = track;
      play->subTrack = sub;
      play->fade = {sp->fadeIn.ms, sp->fadeIn.curve, sp->fadeIn.offset};
      // The position to be heard first, not the time of the action, which is earlier by the
      // look-ahead.
      play->startPosition = S + sp->fadeIn.offset;
      segment->actions.Insert(play);
    }
  }
}

// --- track context -----------------------------------------------------------------------

CSndTrackPlaybackContext::CSndTrackPlaybackContext(CSndSegmentPlaybackContext* segment, CSndMusicTrackNode* node,
                                                   uint32_t sub)
    : trackNode(node), subTrack(sub) {
  node->AddRef();
  SndModulatorDataInit(&modulators);
  parent = segment;
}

CSndTrackPlaybackContext::~CSndTrackPlaybackContext() {
  actions.Clear();
  FreeLinks(links);
  SndModulatorDataDestroy(&modulators);
  trackNode->Release();
}

void CSndTrackPlaybackContext::Init() {
  CSndMusicPlaybackContext* segment = parent;
  // The constructor has set the parent without joining it. It is cleared here so that
  // AddChildContext makes the link itself.
  parent = nullptr;
  refCount = 1;  // the creation reference, dropped when the context stops
  segment->AddChildContext(this);
}

namespace {
void TriggerModulators(CSndTrackPlaybackContext* t, uint32_t kind) {
  CSndMusicSequencer* s = t->Segment()->Sequencer();
  SndModulatorTrigger trigger = {};
  trigger.flags = kind == 1 ? 1 : 0;  // played, or refreshed
  trigger.gameObj = s ? s->gameObj : nullptr;
  trigger.playingID = s ? s->playingID : 0;
  SndNodeTriggerModulators(t->trackNode, trigger, &t->modulators, 0);
}
}  // namespace

void CSndTrackPlaybackContext::Refresh() {
  TriggerModulators(this, 2);
  CSndMusicPlaybackContext::Refresh();
}

void CSndTrackPlaybackContext::OnPlayed() {
  CSndMusicPlaybackContext::OnPlayed();
  TriggerModulators(this, 1);
  // Clips are queued only on the first play. A context played again while fading out keeps the
  // actions it has.
  if (!(flags & 1)) {
    flags |= 1;
    ScheduleClips();
  }
}

// Queues a start for each clip of this sub-track that is not over by the start position, early by
// its look-ahead. The matching stop is queued only once the clip has really started.
void CSndTrackPlaybackContext::ScheduleClips() {
  for (uint32_t i = 0; i < trackNode->clipCount; ++i) {
    const SndMusicClip& clip = trackNode->clips[i];
    if (clip.subTrack != subTrack) continue;
    const SndMusicTrackSource* s = trackNode->GetSource(clip.sourceID);
    if (!s) continue;
    int64_t playAt = clip.start, duration = clip.duration, offset = clip.sourceOffset;
    if (playAt + duration <= startPosition) continue;
    const int32_t lookAhead =
        CSndMusicTrackNode::SourceLookAhead(*s, clip.start >= startPosition && clip.sourceOffset == 0);
    if (playAt < startPosition) {
      // Enters a clip in the middle. With start 0, duration 96000, a source of 48000 and start
      // position 60000, the source offset is 60000 % 48000 = 12000, and 36000 samples remain from
      // 60000 on. The modulo covers clips that repeat their source.
      offset = (offset + startPosition - playAt) % clip.sourceDuration;
      duration -= startPosition - playAt;
      playAt = startPosition;
    }
    SndScheduledAction* a = NewAction(int32_t(playAt - lookAhead), 0);
    if (!a) continue;
    a->clip = &clip;
    a->remaining = int32_t(duration);
    a->sourceOffset = int32_t(offset);
    a->lookAhead = lookAhead;
    a->startPosition = int32_t(playAt);
    // MIDI clips get no links, because StartClip returns no music voice for them to act on.
    if ((s->desc->codec >> 16) != SND_CODEC_MIDI) {
      // Links at most one automation of each type from 0 to 4. Each link keeps the clip's own
      // start as its origin, so a clip entered in the middle reads its curve at the right place.
      for (uint32_t type = 0; type <= 4; ++type) {
        for (uint32_t k = 0; k < trackNode->automationCount; ++k) {
          const SndMusicAutomation& au = trackNode->automations[k];
          if (au.clipIndex != i || au.type != type) continue;
          auto* l = static_cast<SndMusicAutomationLink*>(
              SND::MemoryMgr::Allocate(Pool(), sizeof(SndMusicAutomationLink)));
          if (!l) continue;
          *l = {&au, nullptr, clip.start, a->links};
          a->links = l;
          break;
        }
      }
    }
    actions.Insert(a);
  }
}

// Returns whatever was started as a child context, and sets voice only when it is a music voice.
// Null means nothing started, and then there is nothing to stop.
CSndPlaybackChildContext* CSndTrackPlaybackContext::StartClip(SndScheduledAction* a, int32_t frameOffset, float speed,
                                                              CSndMusicVoicePBI** voice) {
  *voice = nullptr;
  const SndMusicTrackSource* s = trackNode->GetSource(a->clip->sourceID);
  CSndMusicSequencer* seq = Segment()->Sequencer();
  if (!s || !seq) return nullptr;
  const SndPlayRequest req = SndMusicSequencerRequest(seq);
  if ((s->desc->codec >> 16) == SND_CODEC_MIDI) {
    CSndMidiEventManager* manager = seq->Midi();
    CSndMidiPlaybackContext* midi = nullptr;
    if (!manager || SndMidiCreateContext(manager, this, trackNode, s, seq->gameObj, {0, 4, 0}, req, a->clip,
                                         a->sourceOffset, frameOffset, &midi) != SND_Success)
      return nullptr;
    return midi;
  }
  // The look-ahead is added to the frame offset, so the voice exists early but is heard on time:
  // 100 samples into the window with a look-ahead of 4800 gives 4900.
  const SndPlayFade fade = {0, 4, 0};
  if (SndMusicPlayTrack(this, trackNode, s, seq->gameObj, fade, req, a->clip, a->sourceOffset,
                        frameOffset + a->lookAhead, speed, voice) != SND_Success)
    return nullptr;
  return *voice;
}

void CSndTrackPlaybackContext::ProcessWindow(int32_t P, uint32_t L, float speed) {
  // Ending a voice can stop this context, so it is held until automation has been delivered.
  AddRef();
  if (StateValue() == SND_CTX_STOPPING && stopOffset != SND_NO_STOP_OFFSET) L = stopOffset;
  const int32_t windowEnd = int32_t(int64_t(P) + L);
  while (SndScheduledAction* a = actions.PopDue(P, L)) {
    if (a->type == 0) {
      CSndMusicVoicePBI* voice = nullptr;
      if (CSndPlaybackChildContext* v = StartClip(a, a->time - P, speed, &voice)) {
        // No stop action is queued here, because the voice takes the context's own stop offset at
        // once. It still receives the automation values for the window's end.
        if (StateValue() == SND_CTX_STOPPING) {
          v->EndAtFrameOffset(stopOffset);
          for (SndMusicAutomationLink* l = a->links; l; l = l->next)
            voice->SetAutomationValue(l->automation->type, Evaluate(l->automation, windowEnd - l->start));
        } else {
          // Counts from the audible start, not from the action's earlier time, so the voice lasts
          // for all that remains of the clip.
          SndScheduledAction* stop = NewAction(a->startPosition + a->remaining, 1);
          if (!stop) {
            // Without a stop action nothing would end the voice at the clip's end, so it ends at
            // once.
            v->EndAtFrameOffset(0);
          } else {
            stop->voice = v;
            stop->hasAutomation = a->links != nullptr;
            actions.Insert(stop);
            // Moves the links from the action to the context, so that FreeAction below does not
            // free them. For MIDI the voice is null and the loop does not run.
            while (SndMusicAutomationLink* l = voice ? a->links : nullptr) {
              a->links = l->next;
              l->voice = voice;
              l->next = links;
              links = l;
              // Type 4 sets flag 2, which makes Stop immediate and TakeStopOffset return -1. Type
              // 3 needs the voice's start on a frame boundary.
              if (l->automation->type == 4) voice->musicFlags |= 2;
              if (l->automation->type == 3) voice->AlignToFrameGrid();
            }
          }
        }
      }
    } else if (a->voice) {
      CSndPlaybackChildContext* v = a->voice;
      // The voice is told first; its end removes its actions and links.
      if (a->hasAutomation) {
        SndMusicAutomationLink** link = &links;
        while (SndMusicAutomationLink* l = *link) {
          if (l->voice && static_cast<CSndPlaybackChildContext*>(l->voice) == v) {
            // The last value is given and the link removed before the voice is ended, since the
            // pointer may not be used after that.
            l->voice->SetAutomationValue(l->automation->type, Evaluate(l->automation, windowEnd - l->start));
            *link = l->next;
            SND::MemoryMgr::Release(Pool(), l);
          } else {
            link = &l->next;
          }
        }
      }
      v->EndAtFrameOffset(uint32_t(a->time - P));
    }
    // The action was popped, so it is no longer in the list when an ending voice removes its
    // stops. Freeing it is left to this line.
    FreeAction(a);
  }
  // Runs after the actions, so voices started in this window get a value in it too. The value is
  // that of the window's end.
  DeliverAutomation(windowEnd);
  Release();
}

void CSndTrackPlaybackContext::DeliverAutomation(int32_t at) {
  for (SndMusicAutomationLink* l = links; l; l = l->next)
    if (l->voice) l->voice->SetAutomationValue(l->automation->type, Evaluate(l->automation, at - l->start));
}

void CSndTrackPlaybackContext::RemoveVoice(CSndMusicVoicePBI* voice) {
  // The cast matters: the voice has more than one base class, and stop actions store its child
  // context address.
  actions.RemoveStopsFor(static_cast<CSndPlaybackChildContext*>(voice));
  SndMusicAutomationLink** link = &links;
  while (SndMusicAutomationLink* l = *link) {
    if (l->voice == voice) {
      *link = l->next;
      SND::MemoryMgr::Release(Pool(), l);
    } else {
      link = &l->next;
    }
  }
}

// Works out where in its source a voice must begin if it is started now. Returns false when the
// clip would be over by the time it could be heard.
bool CSndTrackPlaybackContext::ResyncSourceOffset(CSndMusicVoicePBI* voice, int32_t* out, int32_t* lookAhead) {
  if (IsStoppingOrStopped() || !voice->clip) return false;
  const SndMusicClip* clip = voice->clip;
  const SndMusicTrackSource* s = trackNode->GetSource(clip->sourceID);
  if (!s) return false;
  const int64_t frame = SndEngineSamplesPerFrame();
  int64_t A = CSndMusicTrackNode::SourceLookAhead(*s, false);
  // Rounds the look-ahead up to whole frames: 4800 with frames of 1024 becomes 5120.
  A = (A + frame - 1) / frame * frame;
  CSndMusicSequencer* seq = Segment()->Sequencer();
  const int64_t q = int64_t(Segment()->PositionFromStart()) - (seq ? seq->frameAdvance : 0);
  if (A + q >= int64_t(clip->start) + clip->duration) return false;
  // The source position at the moment of hearing. For a clip at 0 without source offset, with q
  // 60000, A 5120 and a source of 48000, it is 65120 % 48000 = 17120. A time before the clip gives
  // 0 instead of a negative offset.
  int64_t o = ((q - clip->start) + A + clip->sourceOffset) % clip->sourceDuration;
  *out = int32_t(o < 0 ? 0 : o);
  if (lookAhead) *lookAhead = int32_t(A);
  return true;
}

void CSndTrackPlaybackContext::OnStopped() {
  FreeLinks(links);
  links = nullptr;
  actions.Clear();
  CSndMusicPlaybackContext::OnStopped();
  // Stops queued in the segment hold a bare pointer to this context, so they must go before it can
  // be destroyed.
  if (CSndSegmentPlaybackContext* s = Segment()) s->RemoveStopsFor(this);
  // Flag 2 makes sure the creation reference is dropped once, even if this runs again. The release
  // may delete the object, so it comes last.
  if (!(flags & 2)) {
    flags |= 2;
    Release();
  }
}

// --- music voice ---------------------------------------------------------------------------

CSndMusicVoicePBI::CSndMusicVoicePBI(CSndTrackPlaybackContext* track, CSndMusicTrackNode* n,
                                     const CSndSourceDescription* src, const SndPlayRequest& req,
                                     const SndMusicClip* c, const SndPriorityBlock& prio, int32_t sourceOffset,
                                     int32_t frameOffset, float speed)
    : CSndPBI(n, src, req, prio), clip(c) {
  // Only a note of the track. Init clears it and joins the track properly.
  CSndPlaybackChildContext::parent = track;
  sampleOffset = uint32_t(frameOffset);
  seekValue = uint32_t(sourceOffset);
  seekRequest = sourceOffset ? SND_SEEK_PENDING : 0;
  playbackSpeed = speed;
  pitchJump = 1;
}

CSndMusicVoicePBI::~CSndMusicVoicePBI() = default;

SNDRESULT CSndMusicVoicePBI::Init(SndLimiter* nodeLimiter, SndLimiter* busLimiter) {
  CSndMusicPlaybackContext* track = CSndPlaybackChildContext::parent;
  CSndPlaybackChildContext::parent = nullptr;
  track->AddChildContext(this);
  // Set before the base class starts up, so that Term leaves the track again even if that start
  // fails.
  joined = true;
  return CSndPBI::Init(nodeLimiter, busLimiter);
}

void CSndMusicVoicePBI::Term(bool flag) {
  if (joined) {
    joined = false;
    CSndMusicPlaybackContext* track = CSndPlaybackChildContext::parent;
    // Flag 1 says the voice was ended through EndAtFrameOffset, where the track has already dealt
    // with the stop action and links. In other cases the track still holds pointers to this voice
    // that must go now.
    if (!(musicFlags & 1)) static_cast<CSndTrackPlaybackContext*>(track)->RemoveVoice(this);
    track->RemoveChildContext(this);
    CSndPlaybackChildContext::parent = nullptr;
    // Last use of the track, since this may be its final reference.
    track->Release();
  }
  CSndPBI::Term(flag);
}

void CSndMusicVoicePBI::StopImmediately(uint32_t mode) {
  // A voice with a stop offset already set ends there, so a mode 1 request is ignored.
  if (mode == 1 && stopOffset >= 0) return;
  CSndPBI::StopImmediately(mode);
}

// The base class computes the pitch first and the speed is added to it. Speed 2 adds 1200 cents,
// 0.5 takes away 1200 and 1 changes nothing.
void CSndMusicVoicePBI::RecomputeAudioParameters() {
  CSndPBI::RecomputeAudioParameters();
  // The speed of the music is heard as pitch (1200 cents an octave).
  pitch += log10f(playbackSpeed) * 3986.3135f;
}

void CSndMusicVoicePBI::GatherPans() { SndNodeGetPositioningForMusic(node, key, pan, positioning); }

int32_t CSndMusicVoicePBI::TakeStopOffset() {
  if (musicFlags & 2) return -1;
  return CSndPBI::TakeStopOffset();
}

void CSndMusicVoicePBI::EndAtFrameOffset(uint32_t offset) {
  // Set before Stop, so that Term sees it however soon the voice ends.
  musicFlags |= 1;
  Stop(offset);
}

void CSndMusicVoicePBI::Stop(uint32_t offset) {
  // Read as unsigned, a negative stop offset ranks behind any ordinary one, so the comparison
  // below keeps the earliest stop requested.
  uint32_t used = uint32_t(stopOffset);
  if (offset != SND_NO_STOP_OFFSET) {
    // Turns music samples into output samples: an offset of 1000 at speed 2 is reached after 500.
    const uint32_t s = uint32_t(RoundToInt(float(offset) / playbackSpeed));
    if (s < used) stopOffset = int32_t(s);
    used = uint32_t(stopOffset);
  }
  const bool immediate = used == SND_NO_STOP_OFFSET || (musicFlags & 2);
  CSndPBI::Stop(0, 4, immediate);
}

void CSndMusicVoicePBI::Resume() {
  ResumeNow();
  pauseFadeGain = 1.0f;
  RefreshGainMultiplier();
}

void CSndMusicVoicePBI::SetPlaybackProperty(uint32_t id, float value) {
  if (id != SND_PROP_PLAYBACK_SPEED) return;
  playbackSpeed = value;
  // The speed only takes effect as pitch when the parameters are computed again.
  MarkParametersDirty(false);
}

void CSndMusicVoicePBI::SetAutomationValue(uint32_t type, float value) {
  const uint8_t* self = reinterpret_cast<const uint8_t*>(this);
  switch (type) {
    case 0:
      // The curve holds the change from full gain: 0 leaves the gain at 1 and -1 gives silence.
      SetFadeGain(self, value + 1.0f);
      break;
    case 1:
      lowPassAutomation = value;
      // Automation adds to the node's own filter value, and the two are kept apart so that either
      // can change alone.
      lowPassTotal = lowPassFromNode + value;
      break;
    case 2:
      highPassAutomation = value;
      highPassTotal = highPassFromNode + value;
      break;
    case 3:
    case 4:
      // Here the value is the gain itself. The address plus the type serves as a separate key, so
      // types 0, 3 and 4 do not overwrite each other's gain.
      SetFadeGain(self + type, value);
      break;
    default:
      break;
  }
}

// Moves the start to a multiple of the samples played per frame and shifts the source position
// equally, so the music stays in time. With P 1024, a start of 1324 and seek 5000 become 1024 and
// 4700; a start of 1924 becomes 2048, with the seek 124 further on.
void CSndMusicVoicePBI::AlignToFrameGrid() {
  // This start needs no seek, and shifting it would bring one in, so it is left as it is.
  if (!seekRequest && source && (source->typeWord & 2)) {
    aligned = true;
    return;
  }
  const int32_t P = RoundToInt(playbackSpeed * float(SndEngineSamplesPerFrame()));
  if (P <= 0) return;
  const int32_t start = int32_t(sampleOffset);
  const int32_t e = start % P;
  // Goes to the next boundary when that is nearer, or when the source has too little before the
  // seek position to step back.
  if (e > P / 2 || int32_t(seekValue) < e) {
    sampleOffset = uint32_t(start + P - e);
    seekValue += uint32_t(P - e);
  } else if (e < 1) {
    aligned = true;
    return;
  } else {
    sampleOffset = uint32_t(start - e);
    seekValue -= uint32_t(e);
  }
  seekRequest = SND_SEEK_PENDING;
  aligned = true;
}

// Sets a fresh start from the segment's present position. It fails, leaving the voice unchanged,
// when there is no track or the clip would already be over.
SNDRESULT CSndMusicVoicePBI::ComputeStartOffset() {
  int32_t offset, lookAhead;
  CSndTrackPlaybackContext* t = Track();
  if (!t || !t->ResyncSourceOffset(this, &offset, &lookAhead)) return SND_Fail;
  sampleOffset = uint32_t(lookAhead);
  seekValue = uint32_t(offset);
  seekRequest = SND_SEEK_PENDING;
  return SND_Success;
}
