// The sequencer: the clock of one tree of music contexts, its playback
// speed, the music-sync notifications of every frame, stingers and the
// sync points that state changes wait for.
#include <math.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMidiPlayback.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicEngine.h"

using sndhier::Pool;

namespace {

// The cast cuts towards zero, so the half is added with the sign of the value: 2.5 gives 3 and
// -2.5 gives -3.
int64_t RoundHalfAway(double v) { return int64_t(v > 0 ? v + 0.5 : v - 0.5); }

const char* SyncName(uint32_t type) {
  switch (type) {
    case 0x100: return "beat";
    case 0x200: return "bar";
    case 0x400: return "entry";
    case 0x800: return "exit";
    case 0x1000: return "grid";
    default: return "sync";
  }
}

// The callback goes out only for types the mask asks for, while the trace event is raised
// regardless. At speed 2, an offset of 200 music samples is traced as 100 output samples.
void NotifySync(SndPlayingID id, uint32_t type, uint32_t mask, const SndSegmentSampleCounts& counts, float speed,
                int64_t offsetInFrame) {
  if ((mask & type) && g_snd.playingIds) SndPlayingIdNotifyMusicSync(g_snd.playingIds, id, type, &counts, speed, SndEngineSampleRate());
  // The offset is music time; the output plays it at the speed.
  SndMusicTraceEvent(SyncName(type), type, id, int64_t(double(offsetInFrame) / double(speed)));
}

// First multiple of P at or after s (relative to s), for trace offsets.
int64_t FirstAt(int64_t s, int64_t period, int64_t base) {
  if (period <= 0) return 0;
  // For s = 130, period 100 and base 20 the remainder is 10, so the result is 90, which leads to
  // 220 = 20 + 2 * 100. A negative remainder, for s before the base, is brought back into the
  // period first.
  int64_t m = (s - base) % period;
  if (m < 0) m += period;
  return m ? period - m : 0;
}

}  // namespace

SndPlayRequest SndMusicSequencerRequest(const CSndMusicSequencer* s) {
  SndPlayRequest req;
  SndPlayRequestInit(req);
  // The request only borrows these pointers. No reference is added, so it must not outlive the
  // sequencer's own.
  req.gameObj = s->gameObj;
  req.playingID = s->playingID;
  req.externals = s->externals;
  for (int i = 0; i < 3; ++i) req.playParams[i] = s->playParams[i];
  return req;
}

CSndMusicSequencer::CSndMusicSequencer(CSndMusicTimelineContext* t, const SndPlayRequest& req,
                                       CSndRegisteredObj* obj)
    : top(t), externals(req.externals), playingID(req.playingID), gameObj(obj) {
  for (int i = 0; i < 3; ++i) playParams[i] = req.playParams[i];
  // The sequencer holds its own references to the external sources and the game object until its
  // destructor. No reference is taken on the top context here.
  if (externals) SndExternalSourceArrayAddRef(externals);
  if (gameObj) SndGameObjectAddRef(gameObj);
  // The result is remembered so that the destructor removes only an observer that was really
  // added.
  if (g_snd.states) observing = g_snd.states->AddObserver(this, gameObj) == SND_Success;
}

CSndMusicSequencer::~CSndMusicSequencer() {
  DiscardStingers();
  if (midi) SndDelete(Pool(), midi);
  if (observing && g_snd.states) g_snd.states->RemoveObserver(this);
  if (gameObj) SndGameObjectRelease(gameObj);
  if (externals) SndExternalSourceArrayRelease(externals);
}

CSndMidiEventManager* CSndMusicSequencer::Midi() {
  // Created on first demand. AdvanceFrame and StopMidiNotes test the pointer and do nothing until
  // then.
  if (!midi) midi = SndNew<CSndMidiEventManager>(Pool());
  return midi;
}

void CSndMusicSequencer::StopMidiNotes() {
  if (midi) midi->StopAllNotes();
}

void CSndMusicSequencer::DiscardStingers() {
  while (SndStingerRecord* r = stingers) {
    stingers = r->next;
    if (r->context) r->context->Release();
    SND::MemoryMgr::Release(Pool(), r);
  }
}

void CSndMusicSequencer::AdvanceFrame(uint32_t frameSize) {
  CSndMusicTimelineContext* t = top;
  // Processing can end the context, so this reference keeps it alive to the end of the frame.
  t->AddRef();
  if (t->IsActive()) {
    CSndMusicNodeBase* container = nullptr;
    CSndMusicNodeBase* n;
    {
      // The inner block ends the iterator before Process can change the chain it walks. In a gap
      // without a segment, the container stands in as the source of the speed.
      SndMusicTimelineIterator it(t, false);
      n = it.CurrentSegmentNode(&container);
      if (!n) n = container;
    }
    if (!speedValid && n) {
      const float old = speed;
      if (refreshPending) t->Refresh();
      float s = 1.0f;
      n->GetPlaybackSpeed(s, SndRTPCKeyForObject(gameObj, playingID));
      s = s < 0.25f ? 0.25f : s > 4.0f ? 4.0f : s;
      // NaN passes the clamp above because both comparisons are false, and is caught here as the
      // one value unequal to itself.
      if (!(s == s)) s = 1.0f;
      // The speed is rounded to one that consumes whole samples. With a frame of 1024 and speed
      // 1.1, 1126.4 becomes 1126 and the speed 1126 / 1024, so the advance computed below comes
      // out at 1126 again and the clock does not drift from the audio.
      const uint32_t samples = uint32_t(RoundHalfAway(double(frameSize) * double(s)));
      speed = float(samples) / float(frameSize);
      if (speed != old) t->SetPlaybackProperty(SND_PROP_PLAYBACK_SPEED, speed);
      speedValid = 1;
      refreshPending = 0;
    }
    frameAdvance = int32_t(RoundHalfAway(double(frameSize) * double(speed)));
    SndMusicNextEvent next = {0, 0};
    t->Process(clock, uint32_t(frameAdvance), next);
    if (midi) midi->AdvanceFrame(uint32_t(frameAdvance), speed);
    // The clock moves after the contexts and MIDI have used the old time as the start of the
    // frame, and before the end-of-frame work.
    clock += frameAdvance;
    t->OnFrameEnd();
    CSndMusicNodeBase* container2 = nullptr;
    CSndMusicNodeBase* n2;
    {
      SndMusicTimelineIterator it(t, false);
      n2 = it.CurrentSegmentNode(&container2);
      if (!n2) n2 = container2;
    }
    // Another segment may have another speed, so it is read again at the start of the next frame.
    if (n2 != n) speedValid = 0;
  }
  // This may drop the last reference, so no member is used after it.
  t->Release();
}

void CSndMusicSequencer::ProcessFrame(int64_t time, uint32_t length) {
  const int64_t end = time + length;
  SndStingerRecord** link = &stingers;
  while (SndStingerRecord* r = *link) {
    if (CSndMusicTimelineContext* c = r->context) {
      // A stinger starts early by its look-ahead so that its entry falls on the sync point: sync
      // 10000 and look-ahead 3000 start it at 7000. The window includes its start but not its end,
      // so consecutive frames do not trigger it twice.
      const int64_t playAt = r->syncTime - r->lookAhead;
      if (playAt >= time && playAt < end) c->PlayWithFade({0, 4, 0});
      const int64_t endAt = r->syncTime + r->playLength;
      if (endAt >= time && endAt < end) c->StopWithFade(0, 4, uint32_t(endAt - time));
      if (c->IsActive()) {
        SndMusicNextEvent next = {r->syncTime + 1, 1};
        c->Process(time, length, next);
      }
      if (c->StateValue() == SND_CTX_STOPPING || c->StateValue() == SND_CTX_STOPPED) {
        // The record outlives its context because StingerSearch still needs its sync time to hold
        // back repeats. It is freed once the don't-repeat time has passed.
        r->context = nullptr;
        c->Release();
      }
      link = &r->next;
    } else if (r->syncTime + r->dontRepeat < time) {
      *link = r->next;
      SND::MemoryMgr::Release(Pool(), r);
    } else {
      link = &r->next;
    }
  }
  // The walk over the timeline is skipped when neither callbacks nor tracing need it.
  if ((top->callbackMask & 0x7F00) || SndMusicTracing()) Notify(time, length);
}

void CSndMusicSequencer::Notify(int64_t time, uint32_t length) {
  const uint32_t mask = top->callbackMask;
  SndMusicTimelineIterator it(top, false);
  // A frame can reach from one item into the next, so items are visited until one covers the rest
  // of the window.
  while (it.HasItem()) {
    if (it.item->segment) {
      CSndMusicSegmentNode* seg = it.item->segment->segmentNode;
      const int64_t p64 = it.ToItemTime(time - it.AccumulatedOffset());
      if (p64 > INT32_MIN && p64 < INT32_MAX) {
        const int32_t p = int32_t(p64);
        const SndMusicMeter& m = seg->GetMeter();
        const SndSegmentSampleCounts counts = {
            {uint32_t(m.beat), uint32_t(m.bar), uint32_t(m.gridPeriod), uint32_t(m.gridOffset)}};
        if ((mask & 0x2000) || SndMusicTracing()) seg->NotifyCuesInWindow(playingID, speed, p, length);
        // The entry lies at item position 0. With p = -100 and a length of 512 it falls inside the
        // frame, at offset 100.
        if (p <= 0 && 0 < int64_t(p) + length) NotifySync(playingID, 0x400, mask, counts, speed, -p);
        uint32_t bars, beats, grids;
        seg->CountMeterPoints(p, length, &bars, &beats, &grids);
        // Meter points count from the entry, so the part of the frame before it is skipped. With p
        // = -100 and bars of 200, the search starts at position 0 and the bars fall at offsets 100
        // and 300.
        const int64_t from = p < 0 ? -p : 0;
        for (uint32_t i = 0; i < bars; ++i)
          NotifySync(playingID, 0x200, mask, counts, speed, from + FirstAt(p + from, m.bar, 0) + int64_t(i) * m.bar);
        for (uint32_t i = 0; i < beats; ++i)
          NotifySync(playingID, 0x100, mask, counts, speed,
                     from + FirstAt(p + from, m.beat, 0) + int64_t(i) * m.beat);
        for (uint32_t i = 0; i < grids; ++i)
          NotifySync(playingID, 0x1000, mask, counts, speed,
                     from + FirstAt(p + from, m.gridPeriod, m.gridOffset) + int64_t(i) * m.gridPeriod);
        const int64_t exit = seg->GetActiveDuration();
        if (exit >= p && exit < int64_t(p) + length) NotifySync(playingID, 0x800, mask, counts, speed, exit - p);
      }
    }
    if (!it.HasNext()) break;
    // The current item lasts at least to the end of the window, so the next one cannot begin
    // inside it.
    if (!it.unbounded && it.CurrentItemAbsoluteStart() + it.limit - time >= int64_t(length)) break;
    if (!it.Next()) break;
  }
}

// --- stingers ------------------------------------------------------------------------------

bool CSndMusicSequencer::CreateStingerRecord(SndMusicTimelineIterator& it, const SndStingerDef& def,
                                             CSndMusicTimelineContext* ctx, int64_t syncTime, int32_t lookAhead,
                                             bool retrigger) {
  auto* r = static_cast<SndStingerRecord*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndStingerRecord)));
  auto* a = static_cast<SndMusicPendingAction*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndMusicPendingAction)));
  // Both blocks are obtained before anything is linked, so a failure leaves the lists as they were
  // and the context with the caller.
  if (!r || !a) {
    if (r) SND::MemoryMgr::Release(Pool(), r);
    if (a) SND::MemoryMgr::Release(Pool(), a);
    return false;
  }
  *r = {};
  r->triggerID = def.triggerID;
  r->segmentID = def.segmentID;
  r->syncTime = syncTime;
  r->dontRepeat = int32_t(SndMusicMsToSamplesInt(def.dontRepeatMs));
  r->lookAhead = lookAhead;
  r->retrigger = retrigger;
  if (ctx) {
    // The context's time 0 is put on the sync point, and the record takes its own reference, which
    // ProcessFrame or DiscardStingers gives back.
    ctx->timeOffset = syncTime;
    ctx->AddRef();
    r->context = ctx;
    CSndMusicNodeBase* container = nullptr;
    if (CSndMusicSegmentNode* n = ctx->GetCurrentSegmentNode(&container))
      r->playLength = n->GetActiveDuration() + n->GetPostExitDuration();
  }
  r->next = stingers;
  stingers = r;
  a->type = SND_PENDING_STINGER;
  a->data = r;
  // Actions are kept in the item's own time. The pending action ties the stinger to the item it
  // was synchronised with; without an item it is freed and only the record remains.
  a->time = it.item ? it.ToItemTime(syncTime - it.AccumulatedOffset()) : 0;
  a->next = nullptr;
  if (it.item) {
    a->next = it.item->actions;
    it.item->actions = a;
  } else {
    SND::MemoryMgr::Release(Pool(), a);
  }
  return true;
}

void CSndMusicSequencer::StingerSearch(uint32_t triggerID, bool retriggered) {
  const int64_t now = Now();
  SndMusicTimelineIterator it(top, false);
  if (!it.HasItem()) return;
  bool advanced = false;
  // A retry after a cancelled item starts at the following one and counts as already advanced, so
  // it can neither move further nor ask for another retry.
  if (retriggered) {
    if (!it.Next()) return;
    advanced = true;
  }
  SndStingerList list = {};
  for (;;) {
    CSndMusicNodeBase* container = nullptr;
    const CSndHierarchyNode* node = it.CurrentSegmentNode(&container);
    if (!node) node = container;
    list.count = 0;
    if (!SndMusicCollectStingers(node, &list)) break;
    const SndStingerDef* def = nullptr;
    for (uint32_t i = 0; i < list.count && !def; ++i)
      if (list.items[i].triggerID == triggerID) def = &list.items[i];
    if (!def) break;
    bool repeat = false;
    // A trigger is dropped while an earlier record with the same ID is still within its
    // don't-repeat time, counted from that record's sync point and not from when it was posted.
    for (SndStingerRecord* r = stingers; r; r = r->next)
      repeat |= r->triggerID == triggerID && now <= r->syncTime + r->dontRepeat;
    if (repeat) break;
    CSndMusicTimelineContext* ctx = nullptr;
    int32_t lookAhead = 0;
    // A stinger without a segment gets no context but still leaves a record, so its repeats are
    // held back as well.
    if (def->segmentID) {
      CSndIndexedObject* o = SndObjectIndexFindAndRetain(g_snd.index, def->segmentID, false);
      if (!o) break;
      auto* h = static_cast<CSndHierarchyNode*>(o);
      if (o->QueryKind() == 0 && h->NodeType() >= SND_NODE_MUSIC_SEGMENT && h->NodeType() <= SND_NODE_MUSIC_SWITCH) {
        SndPlayRequest req = SndMusicSequencerRequest(this);
        ctx = static_cast<CSndMusicNodeBase*>(h)->CreateContext(top, gameObj, req);
      }
      o->Release();
      if (!ctx) break;
      SndMusicDestination entry = {};
      entry.flags = SND_ENTRY_CUE | SND_DEST_PLAY_PRE_ENTRY;
      // The look-ahead is needed before the search: a sync point closer than this would leave no
      // time for the pre-entry.
      lookAhead = ctx->Prepare(&entry, 0, nullptr, nullptr, 0);
    }
    int64_t sync = 0;
    const SNDRESULT found = it.FindSyncPoint(now + lookAhead, def->syncType, def->cueFilter, false, false, &sync);
    if (found == SND_Success) {
      if (!CreateStingerRecord(it, *def, ctx, sync, lookAhead, def->lookAheadCount && !advanced) && ctx)
        ctx->StopImmediately();
      break;
    }
    // No sync point here, so this context is given up. If the definition allows one step ahead,
    // the next item is tried with its own stinger list and a new context.
    if (ctx) ctx->StopImmediately();
    if (it.HasNext() && def->lookAheadCount == 1 && !advanced && it.Next()) {
      advanced = true;
      continue;
    }
    break;
  }
  if (list.items) SND::MemoryMgr::Release(Pool(), list.items);
}

void CSndMusicSequencer::CancelAction(SndMusicPendingAction* a) {
  if (a->type == SND_PENDING_STATE_CHANGE) {
    SndMusicPlayer::RescheduleDeferredStateChange(a->data);
  } else {
    auto* r = static_cast<SndStingerRecord*>(a->data);
    if (r->context) r->context->StopAtTime(Now());
    const uint32_t trigger = r->triggerID;
    // The ID is cleared before the new search, because otherwise this cancelled record would
    // itself count as a recent repeat and block the retry.
    r->triggerID = 0;
    if (r->retrigger) StingerSearch(trigger, true);
  }
  SND::MemoryMgr::Release(Pool(), a);
}

// --- state changes -------------------------------------------------------------------------

int CSndMusicSequencer::FindStateSync(SndMusicTimelineIterator& it, uint32_t group, int64_t now, int64_t* syncTime) {
  uint8_t types[16];
  // Returns 0 with the earliest sync time, 1 when sync types exist but none has a point in this
  // item, 2 for an immediate change and 3 when the segment has no type for the group. The item
  // must have a segment.
  const uint32_t n = it.item->segment->segmentNode->FindStateSyncTypes(group, types, 16);
  if (!n) return 3;
  if (types[0] == SND_SYNC_IMMEDIATE) return 2;
  bool found = false;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t t;
    if (it.FindSyncPoint(now, types[i], 0, false, false, &t) != SND_Success) continue;
    if (!found || t < *syncTime) *syncTime = t;
    found = true;
  }
  return found ? 0 : 1;
}

int64_t CSndMusicSequencer::NearestStateSync(uint32_t group, uint8_t* advanced, int64_t* syncTime) {
  const int64_t now = Now();
  SndMusicTimelineIterator it(top, false);
  *advanced = 0;
  if (!it.HasItem()) return 0;
  int r = 3;
  // The result is the wait in samples, and 0 means that the change need not wait. The advanced
  // flag tells whether the sync point was found by way of the next item.
  const bool firstPlaying = it.item->segment && it.item->segment->StateValue() == SND_CTX_PLAYING;
  if (firstPlaying) {
    r = FindStateSync(it, group, now, syncTime);
    if (r == 2) return 0;
    if (r == 0) return *syncTime - now;
  }
  if (!it.HasNext() || !it.Next()) return 0;
  if (!it.item->segment) {
    // The playing segment wanted a sync point but has none left, and nothing audible follows, so
    // its end serves as one.
    if (r == 1 && firstPlaying) {
      *syncTime = it.CurrentItemAbsoluteStart();
      return *syncTime - now;
    }
    return 0;
  }
  if (r == 3 && it.item->segment->StateValue() != SND_CTX_PLAYING) return 0;
  *advanced = 1;
  const int r2 = FindStateSync(it, group, now, syncTime);
  if (r2 == 0) return *syncTime - now;
  // The next segment takes the change at once or has no rule for it, but the playing one asked to
  // wait. The boundary between the two is then the earliest fitting moment.
  if ((r2 == 2 || r2 == 3) && r != 3) {
    *syncTime = it.CurrentItemAbsoluteStart();
    return *syncTime - now;
  }
  return 0;
}

SNDRESULT CSndMusicSequencer::ScheduleStateChange(void* record, uint8_t advance, int64_t syncTime) {
  SndMusicTimelineIterator it(top, false);
  if (!it.HasItem()) return SND_Fail;
  // The iterator must stand on the target item before the time is converted, because the
  // accumulated offset belongs to that position. On any failure nothing is queued and the record
  // stays with the caller.
  for (uint8_t i = 0; i < advance; ++i)
    if (!it.Next()) return SND_Fail;
  auto* a = static_cast<SndMusicPendingAction*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndMusicPendingAction)));
  if (!a) return SND_Fail;
  a->type = SND_PENDING_STATE_CHANGE;
  a->data = record;
  a->time = it.ToItemTime(syncTime - it.AccumulatedOffset());
  a->next = it.item->actions;
  it.item->actions = a;
  return SND_Success;
}
