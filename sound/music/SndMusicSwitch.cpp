// Switch playback: a switch container's context follows its arguments,
// resolves them to a destination and moves there with the container's
// transition rules: at a sync point of the playing segment, fading the
// source out and the destination in, possibly through a transition segment.
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicContainers.h"

using sndhier::Pool;

namespace {

// Rule look-ups of one scheduling decision before the default rule is used.
constexpr uint32_t kMaxRuleLookups = 64;
// Searches for a sync point far enough ahead for an aligned entry.
constexpr uint32_t kMaxAlignments = 16;

int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
// A negative span counts as zero, so a time already past gives a zero-length fade.
int32_t Ms(int64_t samples) { return samples > 0 ? SndMusicSamplesToMs(samples) : 0; }

// Stops the context at once and gives up the caller's reference. Null is accepted, so error paths
// can pass whatever they have.
void Drop(CSndMusicTimelineContext* ctx) {
  if (!ctx) return;
  ctx->Stop(0);
  ctx->Release();
}

// An item owns one reference on its context, given up here together with the item's memory. Unlink
// the item first, as nothing here repairs the list.
void FreeItem(SndSwitchItem* item) {
  Drop(item->context);
  SND::MemoryMgr::Release(Pool(), item);
}

void FreeList(SndSwitchItem* item) {
  while (item) {
    // Read before the item is freed, since its memory is gone afterwards.
    SndSwitchItem* next = item->next;
    FreeItem(item);
    item = next;
  }
}

// A part's lead: how long before its sync point it starts to go.
int64_t Lead(int32_t fadeOutMs, int32_t fadeOutOffset) { return SndMusicMsToSamplesInt(fadeOutMs) - fadeOutOffset; }

// The cast relies on the contexts passed in being timeline contexts, as the ancestors walked by
// AncestorInTransition must be. A context without a node counts as no switch.
bool IsSwitchContext(CSndMusicPlaybackContext* c) {
  CSndMusicNodeBase* n = static_cast<CSndMusicTimelineContext*>(c)->Node();
  return n && n->NodeType() == SND_NODE_MUSIC_SWITCH;
}

}  // namespace

void CSndMusicArgumentFollower::OnSwitchChange(uint32_t v, const SndRTPCKey& key, uintptr_t extra) {
  if (owner) owner->OnArgumentChanged(this, v, key, extra);
}

// The reference keeps the node alive as long as the context, which reads its arguments and rules
// throughout. The destructor gives it back.
CSndMusicSwitchPlayback::CSndMusicSwitchPlayback(CSndMusicSwitchNode* node) : switchNode(node) { node->AddRef(); }

CSndMusicSwitchPlayback::~CSndMusicSwitchPlayback() {
  DestroyFollowers();
  FreeList(first);
  first = current = nullptr;
  switchNode->Release();
}

// Undoes whatever part of Init was reached: followerCount covers the constructed followers, and
// subscribed tells which of them are registered. Each is unsubscribed before it is destroyed, so
// the switch system keeps no pointer into the freed array. A second call finds a count of zero.
void CSndMusicSwitchPlayback::DestroyFollowers() {
  for (uint32_t i = 0; i < followerCount; ++i) {
    if (followers[i].subscribed) SndSwitchAwareUnsubscribe(&followers[i]);
    followers[i].~CSndMusicArgumentFollower();
  }
  sndhier::FreeArray(followers);
  followers = nullptr;
  followerCount = 0;
}

// Registers the context, subscribes one follower per argument and reads its current value, then
// builds the first item. Under a parent that item is the resolved destination itself. At top level
// it is an empty sequence, from which SwitchNow then schedules a regular transition, so the rules
// for leaving silence apply to the start too.
SNDRESULT CSndMusicSwitchPlayback::Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  SNDRESULT r = Register(gameObj, req);
  if (r != SND_Success) return r;
  const uint32_t n = switchNode->argumentCount;
  if (n) {
    followers = static_cast<CSndMusicArgumentFollower*>(
        SND::MemoryMgr::Allocate(Pool(), sizeof(CSndMusicArgumentFollower) * n));
    if (!followers) return SND_InsufficientMemory;
  }
  const SndRTPCKey key = SndRTPCKeyForObject(sequencer ? sequencer->gameObj : nullptr,
                                             sequencer ? sequencer->playingID : 0);
  for (uint32_t i = 0; i < n; ++i) {
    CSndMusicArgumentFollower* f = new (&followers[i]) CSndMusicArgumentFollower();
    // Counted as soon as it is constructed, so a subscription that fails below still leaves this
    // follower to DestroyFollowers.
    ++followerCount;
    f->index = i;
    f->owner = this;
    const uint32_t group = switchNode->argumentGroups[i], type = switchNode->argumentTypes[i];
    r = SndSwitchAwareSubscribe(f, group, type);
    if (r != SND_Success) return r;
    f->subscribed = true;
    const uint32_t v = SndSwitchAwareGetCurrentSwitch(f, key, group, type);
    // Zero is stored as SND_SWITCH_NONE, the same mapping as in OnArgumentChanged; without it the
    // comparison there would see a change where there is none.
    f->value = v ? v : SND_SWITCH_NONE;
  }
  // The context holds itself alive from here until OnStopped; flag 2 records that this reference
  // is outstanding.
  AddRef();
  flags |= 2;
  if (parent) return StartSwitching(true);
  r = StartSwitching(false);
  if (r != SND_Success) return r;
  flags &= ~1;
  if (!IsStoppingOrStopped()) SwitchNow(nullptr);
  return SND_Success;
}

// Resolves the followers' values, in argument order, to a destination ID. With more than 16
// arguments the result is 0, which CreateDestinationContext turns into an empty sequence.
SndUniqueID CSndMusicSwitchPlayback::ResolveDestination() const {
  uint32_t values[16];
  const uint32_t n = followerCount < 16 ? followerCount : 16;
  for (uint32_t i = 0; i < n; ++i) values[i] = followers[i].value;
  return followerCount <= 16 ? switchNode->Resolve(values) : 0;
}

// Makes a context for the destination and returns it with one reference owned by the caller. ID 0,
// an unknown node, a node that is not music or a failed creation all fall back to an empty
// sequence, so silence is a destination like the others. Null means that even this could not be
// made.
CSndMusicTimelineContext* CSndMusicSwitchPlayback::CreateDestinationContext(SndUniqueID id) {
  const SndPlayRequest req = SndMusicSequencerRequest(sequencer);
  CSndRegisteredObj* gameObj = sequencer ? sequencer->gameObj : nullptr;
  CSndMusicTimelineContext* ctx = nullptr;
  if (id) {
    if (CSndHierarchyNode* n = sndhier::FindNode<CSndHierarchyNode>(id, false)) {
      const uint32_t type = n->NodeType();
      // A range test: it depends on the music node types lying together in the enum, from segment
      // to switch.
      if (type >= SND_NODE_MUSIC_SEGMENT && type <= SND_NODE_MUSIC_SWITCH)
        ctx = static_cast<CSndMusicNodeBase*>(n)->CreateContext(this, gameObj, req);
      n->Release();
    }
  }
  if (!ctx) ctx = SndEmptySequenceContextCreate(this, gameObj, req);
  if (ctx) ctx->AddRef();
  return ctx;
}

// Takes over the caller's reference on the context without adding one. On null the reference stays
// with the caller, who has to drop it.
SndSwitchItem* CSndMusicSwitchPlayback::NewItem(CSndMusicTimelineContext* ctx) {
  auto* i = static_cast<SndSwitchItem*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndSwitchItem)));
  if (!i) return nullptr;
  *i = {};
  i->context = ctx;
  i->fadeIn.curve = 4;
  i->fadeOut.curve = 4;
  return i;
}

SndSwitchItem* CSndMusicSwitchPlayback::Last() const {
  SndSwitchItem* i = first;
  while (i && i->next) i = i->next;
  return i;
}

void CSndMusicSwitchPlayback::Append(SndSwitchItem* item) {
  if (SndSwitchItem* l = Last()) l->next = item;
  else first = item;
}

// Cuts the list behind the item and frees the rest. If current lies in that part it moves back to
// the item, so it does not point at freed memory.
void CSndMusicSwitchPlayback::DiscardAfter(SndSwitchItem* item) {
  SndSwitchItem* rest = item->next;
  item->next = nullptr;
  for (SndSwitchItem* i = rest; i; i = i->next)
    if (i == current) current = item;
  FreeList(rest);
}

// Replaces the whole list with a single item, either the resolved destination or an empty
// sequence. The old list is set aside and freed after the new item exists; on failure it is put
// back untouched.
SNDRESULT CSndMusicSwitchPlayback::StartSwitching(bool resolve) {
  SndSwitchItem* old = first;
  SndSwitchItem* oldCurrent = current;
  first = current = nullptr;
  flags &= ~1;
  CSndMusicTimelineContext* ctx = CreateDestinationContext(resolve ? ResolveDestination() : 0);
  SndSwitchItem* item = ctx ? NewItem(ctx) : nullptr;
  if (!item) {
    Drop(ctx);
    first = old;
    current = oldCurrent;
    return SND_Fail;
  }
  first = current = item;
  ctx->Prepare(nullptr, 0, nullptr, nullptr, 0);
  FreeList(old);
  return SND_Success;
}

void CSndMusicSwitchPlayback::SwitchNow(const SndMusicSeek* seek) {
  const SndUniqueID id = ResolveDestination();
  CSndMusicTimelineContext* dest = CreateDestinationContext(id);
  if (!dest) return;
  // The reference from CreateDestinationContext passes to ScheduleTransition, which stores it in
  // an item or drops it. This second one keeps the state check below valid in either case.
  dest->AddRef();  // held across the scheduling, which may drop it
  ScheduleTransition(id, seek, dest);
  if (!dest->IsStoppingOrStopped()) dest->OnScheduled();
  dest->Release();
}

// Withdraws the stop order of the last item so that it plays on. Flag 4 says a stop was ordered,
// flag 2 that it is still to be carried out. With 4 alone the fade-out has begun, so the item
// fades back in over the time already spent fading: 24000 samples at 48 kHz give 500 ms. Otherwise
// clearing the order is enough.
void CSndMusicSwitchPlayback::RevertLast(int64_t now) {
  SndSwitchItem* l = Last();
  if (!l || !l->context->IsIdleForTransition()) return;
  if ((l->flags & 4) && !(l->flags & 2)) l->context->PlayWithFade({Ms(now - l->stopTime), l->fadeOut.curve, 0});
  else l->flags &= ~2;
  l->flags &= ~4;
  l->cutValid = 0;
}

// Takes over one reference on dest. Walks the source's upcoming segments, looks up the rule for
// each and takes the first with a usable sync point, then appends the items and gives the source
// its stop order. If nothing can be scheduled, dest is dropped and the last item's stop is
// withdrawn.
void CSndMusicSwitchPlayback::ScheduleTransition(SndUniqueID destID, const SndMusicSeek* seek,
                                                 CSndMusicTimelineContext* dest) {
  // Times below are samples on this context's own timeline, so the sequencer's clock is shifted by
  // the absolute offset.
  const int64_t now = sequencer ? sequencer->clock - GetAbsoluteOffset() : 0;
  if (!current) {
    Drop(dest);
    return;
  }
  // The item whose music the transition leaves.
  SndSwitchItem* r = current;
  while (r->next && (!r->context->IsIdleForTransition() || r->next->context->IsActive())) r = r->next;
  // The walk above passes items that are no longer idle for a transition and items whose successor
  // already sounds, so r is the latest item that music can still be left from.
  CSndMusicNodeBase* playing = r->context->Node();
  // An empty sequence has no node and matches destination 0.
  const bool same = playing ? playing->ID() == destID : destID == 0;
  // With continuePlaying, a change back to what r plays cancels the transitions waiting behind it
  // instead of restarting the music. A seek skips this test, as it has to re-enter even the same
  // destination.
  if ((!seek && switchNode->continuePlaying && same) || !r->context->IsIdleForTransition()) {
    DiscardAfter(r);
    Drop(dest);
    RevertLast(now);
    return;
  }

  // The iterator starts on the segment that r has reached, with r's offset added so that its
  // positions are on this context's timeline.
  SndMusicTimelineIterator it(nullptr, false);
  it.offset = r->context->timeOffset;
  r->context->NextSegment(it, 0);
  const SndPlayRequest req = SndMusicSequencerRequest(sequencer);
  uint32_t lookups = 0;
  bool scheduled = false;
  SndMusicPendingAction* cancelled = nullptr;
  while (it.item && dest) {
    // The rule between the segment there and the destination's first.
    const SndMusicTransitionRule* rule = nullptr;
    // Looked up anew for each source segment, since the rule depends on the pair of segments. The
    // limit keeps an endless source, such as a looping one, from being searched with new rules
    // without end; after it the default rule is used.
    if (++lookups <= kMaxRuleLookups) {
      CSndMusicNodeBase* srcContainer = nullptr;
      CSndMusicSegmentNode* src = it.CurrentSegmentNode(&srcContainer);
      SndMusicTimelineIterator ahead(dest, true);
      CSndMusicNodeBase* dstContainer = nullptr;
      CSndMusicSegmentNode* dst = ahead.CurrentSegmentNode(&dstContainer);
      bool viaPlaylist = false;
      rule = switchNode->FindTransitionRuleForNodes(
          switchNode, src ? src->ID() : 0, src ? static_cast<CSndHierarchyNode*>(src) : srcContainer,
          dst ? dst->ID() : 0, dst ? static_cast<CSndHierarchyNode*>(dst) : dstContainer, &viaPlaylist);
      // A rule that goes through a playlist may name the item to enter. If the jump fails the
      // transition is given up; dest is nulled so that the cleanup at the end does not drop it
      // twice.
      if (rule && viaPlaylist && ahead.owner && ahead.owner->Node() &&
          ahead.owner->Node()->NodeType() == SND_NODE_MUSIC_PLAYLIST &&
          !static_cast<CSndPlaylistPlaybackContext*>(ahead.owner)->JumpTo(rule->destination.jumpToItem)) {
        Drop(dest);
        dest = nullptr;
        break;
      }
    }
    if (!rule) rule = SndMusicGetDefaultTransitionRule();

    // A transition segment, when its node makes a context.
    const SndMusicTransitionSegment* ts = rule->segment;
    CSndMusicTimelineContext* t = nullptr;
    CSndMusicSegmentNode* tNode = nullptr;
    if (ts) {
      if (CSndHierarchyNode* n = sndhier::FindNode<CSndHierarchyNode>(ts->segmentID, false)) {
        if (n->NodeType() == SND_NODE_MUSIC_SEGMENT) {
          tNode = static_cast<CSndMusicSegmentNode*>(n);
          t = tNode->CreateContext(this, sequencer ? sequencer->gameObj : nullptr, req);
          if (t) t->AddRef();
        }
        n->Release();
      }
    }
    const SndMusicSourcePart& src1 = rule->source;
    SndMusicDestination dst1 = rule->destination;
    SndMusicSourcePart src2 = {};
    // A transition segment splits the move in two: source to segment with src1 and dst1, then
    // segment to destination with src2 and the rule's own destination. Without one, src1 leads
    // straight to the rule's destination.
    if (t) {
      dst1 = {ts->fadeIn.ms, ts->fadeIn.curve, ts->fadeIn.offset, 0, 0,
              uint8_t(SND_ENTRY_CUE | ((ts->flags & 1) ? SND_DEST_PLAY_PRE_ENTRY : 0))};
      src2 = {ts->fadeOut.ms, ts->fadeOut.curve, ts->fadeOut.offset, 0,
              uint8_t(SND_SYNC_EXIT_CUE | ((ts->flags & 2) ? SND_SOURCE_PLAY_POST_EXIT : 0))};
    }
    const SndMusicDestination& dstFinal = rule->destination;
    uint32_t cue = 0;
    // Prepare returns how far before its sync point the destination must start, in samples.
    int64_t ld = dest->Prepare(&dstFinal, 0, seek, &cue, 0);
    const int64_t srcLead = Lead(src1.fadeOutMs, src1.fadeOutOffset);
    int64_t e, e2 = 0, lt = 0;
    if (!t) {
      e = now + Max64(srcLead, ld);
    } else {
      lt = t->Prepare(&dst1, 0, nullptr, nullptr, 0);
      e2 = now + Max64(Lead(src2.fadeOutMs, src2.fadeOutOffset), ld);
      // The first sync must leave time for the source's fade-out and the segment's lead, and be
      // late enough for the segment's end to reach e2. With now 0, a segment of 72000 samples, a
      // destination lead of 96000 and a source fade-out of 48000, e is max(24000, 48000) = 48000.
      e = Max64(e2 - tNode->GetActiveDuration(), now + Max64(srcLead, lt));
    }
    const uint8_t entryType = dstFinal.flags & 7;
    // For these entries the destination's start depends on the sync point itself, by its time or
    // its cue, so it is known after the search and the loop below prepares again.
    const bool skip = entryType == SND_ENTRY_SAME_TIME ||
                      ((dstFinal.flags & SND_DEST_MATCH_SOURCE_CUE) &&
                       (entryType == SND_ENTRY_RANDOM_CUE || entryType == SND_ENTRY_RANDOM_USER_CUE));
    int64_t s = 0;
    uint32_t sourceCue = 0;
    bool found = it.FindSyncPoint(e, src1.SyncType(), src1.cueFilter, skip, true, &s, &sourceCue) == SND_Success;
    // An entry at the source's own time, or at the cue its sync chose: the
    // destination starts there, and needs its look-ahead before the sync.
    for (uint32_t tries = 0; found && skip && !seek && it.item && it.item->segment && tries < kMaxAlignments;
         ++tries) {
      // The sync time is turned into a position within the source's item. For a cue match the
      // start stays 0 and sourceCue carries the choice.
      const int32_t at =
          entryType == SND_ENTRY_SAME_TIME ? int32_t(it.ToItemTime(s - it.AccumulatedOffset())) : 0;
      ld = dest->Prepare(&dstFinal, at, nullptr, &cue, sourceCue);
      // The transition segment plays first and covers part of the destination's look-ahead, so its
      // active duration is subtracted.
      const int64_t needed = t ? Max64(ld - tNode->GetActiveDuration(), lt) : ld;
      // Near sync points are rejected: with a sync 20000 samples away and 30000 needed, the search
      // runs again from now + 30000. The new point can change the entry and so the lead, hence the
      // loop.
      if (s - now >= needed) break;
      e = now + needed;
      found = it.FindSyncPoint(e, src1.SyncType(), src1.cueFilter, skip, true, &s, &sourceCue) == SND_Success;
    }
    if (!found) {
      // The next source segment may get another rule with another transition segment, so this one
      // is dropped, while dest is kept and prepared again.
      Drop(t);
      it.Next();
      continue;
    }
    int64_t s2 = 0;
    if (t) {
      // The segment's time 0 lies on the first sync point. Its exit cue, searched from there,
      // gives the second one; if none is found, the active duration stands in.
      t->timeOffset = s;
      SndMusicTimelineIterator tIt(nullptr, true);
      tIt.offset = s;
      t->NextSegment(tIt, 0);
      if (tIt.FindSyncPoint(Max64(e2, s), SND_SYNC_EXIT_CUE, 0, true, true, &s2) != SND_Success)
        s2 = s + tNode->GetActiveDuration();
    }
    // Transitions scheduled earlier behind r are thrown away once a sync point for the new one is
    // known.
    DiscardAfter(r);
    CSndMusicNodeBase* rNode = r->context->Node();
    if (!seek && switchNode->continuePlaying && (rNode ? rNode->ID() == destID : destID == 0)) {
      Drop(t);
      break;
    }
    SndSwitchItem* tItem = t ? NewItem(t) : nullptr;
    SndSwitchItem* dItem = NewItem(dest);
    // The item memory is released without touching the contexts: t is dropped here, and dest by
    // the cleanup at the end because scheduled is still false.
    if (!dItem || (t && !tItem)) {
      if (tItem) SND::MemoryMgr::Release(Pool(), tItem);
      if (dItem) SND::MemoryMgr::Release(Pool(), dItem);
      Drop(t);
      break;
    }
    // Marks the item being left until the next Process or a stop clears it.
    pendingSource = r;
    CSndMusicSegmentNode* srcSeg = it.item->segment ? it.item->segment->segmentNode : nullptr;
    // The source segment's exit on this context's timeline, compared below with the sync point to
    // decide whether post-exit audio applies.
    const int64_t srcExit =
        srcSeg ? it.FromItemTime(srcSeg->GetActiveDuration()) + it.AccumulatedOffset() : INT64_MIN;
    // Gives the last item its stop order and appends the new item behind it. l is the new item's
    // lead and sync the meeting point. step marks the hop out of a transition segment, which sets
    // no cut and takes no waiting actions from the source.
    auto add = [&](SndSwitchItem* item, const SndMusicSourcePart& sp, const SndMusicDestination& dp, int64_t l,
                   int64_t sync, bool step, CSndMusicSegmentNode* from, int64_t fromExit) {
      SndSwitchItem* tail = Last();
      // If the last item is already fading out, it is brought back first. The fade-in lasts as
      // long as it has been fading but ends by the sync point: one second into the fade with the
      // sync 400 ms away gives 400 ms.
      if ((tail->flags & 4) && !(tail->flags & 2))
        tail->context->PlayWithFade({Ms(Min64(now - tail->stopTime, sync - now)), tail->fadeOut.curve, 0});
      else tail->flags &= ~2;
      tail->flags &= ~4;
      tail->cutValid = 0;
      int64_t stop = sync;
      bool cut = true;
      if (sp.fadeOutMs > 0 && from) {
        // The fade-out ends at the sync point plus its offset. With sync 96000 and a fade of 48000
        // samples, offset 0 starts it at 48000. Offset 4800 starts it at 52800 and ends it at
        // 100800, past the sync, so no cut is set there.
        stop = sync + sp.fadeOutOffset - SndMusicMsToSamplesInt(sp.fadeOutMs);
        cut = sp.fadeOutOffset < 1;
      } else if (sp.PlayPostExit() && from && sync == fromExit) {
        // Post-exit audio follows the exit cue, so it plays out when the sync is exactly at the
        // segment's exit.
        stop = sync + from->GetPostExitDuration();
      }
      tail->stopTime = stop;
      tail->fadeOut = {sp.fadeOutMs, sp.fadeOutCurve, 0};
      tail->flags |= 2 | 4;
      if (cut && !step) {
        tail->cutTime = sync;
        tail->cutValid = 1;
      }
      if (!step && it.item) {
        it.item->SetStopAtEnd(sp.PlayPostExit());
        // Stingers and state changes waiting in the music after the sync
        // point will not be reached there: they go back to the sequencer.
        it.item->TakeActionsFrom(it.ToItemTime(sync - it.AccumulatedOffset()), &cancelled);
        // Items after the one holding the sync point are given up entirely, so INT64_MIN takes all
        // their actions.
        for (SndSegmentChainItem* later = it.item->next; later; later = later->next)
          later->TakeActionsFrom(INT64_MIN, &cancelled);
      }
      item->context->timeOffset = sync;
      // Playback starts ahead of the sync by the lead: sync 96000 with lead 12000 plays from
      // 84000, while time 0 of the item stays at 96000.
      item->playTime = sync - l;
      item->fadeIn = {dp.fadeInMs, dp.fadeInCurve, dp.fadeInOffset};
      if (!item->context->Node()) item->fadeIn.ms = 0;
      // The fade-in offset is relative to the sync point, but playing starts l samples before it,
      // so the offset grows by l.
      if (item->fadeIn.ms > 0) item->fadeIn.offset += int32_t(l);
      item->flags |= 1;
      Append(item);
    };
    if (t) {
      add(tItem, src1, dst1, lt, s, false, srcSeg, srcExit);
      // The last item is now the transition segment, so this call sets its stop. Passing s2 as
      // both sync and exit makes the post-exit test succeed.
      add(dItem, src2, dstFinal, ld, s2, true, tNode, s2);
    } else {
      add(dItem, src1, dstFinal, ld, s, false, srcSeg, srcExit);
    }
    scheduled = true;
    break;
  }
  if (!scheduled) {
    Drop(dest);
    RevertLast(now);
  }
  // The next pointer is read before the action is handed over, as the sequencer or the pool owns
  // it afterwards.
  while (SndMusicPendingAction* a = cancelled) {
    cancelled = a->next;
    if (sequencer) sequencer->CancelAction(a);
    else SND::MemoryMgr::Release(Pool(), a);
  }
}

void CSndMusicSwitchPlayback::OnScheduled() {
  for (SndSwitchItem* i = first; i; i = i->next) i->context->OnScheduled();
}

// Tells whether a switch container above still has an item waiting behind its current one. Other
// kinds of ancestors are passed over.
bool CSndMusicSwitchPlayback::AncestorInTransition() const {
  for (CSndMusicPlaybackContext* p = parent; p; p = p->parent) {
    if (!IsSwitchContext(p)) continue;
    const SndSwitchItem* c = static_cast<CSndMusicSwitchPlayback*>(p)->current;
    if (c && c->next) return true;
  }
  return false;
}

// Lets the children act on held-back changes, unless a transition is still pending here or above;
// OnItemReached calls this again once the next item starts.
void CSndMusicSwitchPlayback::PropagatePendingChange() {
  if ((current && current->next) || AncestorInTransition()) return;
  for (SndSwitchItem* i = first; i; i = i->next) i->context->OnPendingChange();
}

void CSndMusicSwitchPlayback::OnArgumentChanged(CSndMusicArgumentFollower* f, uint32_t value,
                                                const SndRTPCKey& key, uintptr_t extra) {
  // Groups of type 1 skip the test of whose value changed, so their changes apply whatever the
  // key.
  const bool stateGroup = switchNode->argumentTypes && f->index < switchNode->argumentCount &&
                          switchNode->argumentTypes[f->index] == 1;
  // A game object holding its own value of a driven group keeps its music
  // through a global change.
  if (sequencer && !stateGroup && !SndSwitchChangeReaches(key, extra, sequencer->gameObj)) return;
  const uint32_t v = value ? value : SND_SWITCH_NONE;
  if (v == f->value) return;
  f->value = v;
  // Keeps the context alive through the calls below.
  AddRef();
  // During an ancestor's transition the new value is stored but not acted on. Flag 1 remembers it
  // until OnPendingChange arrives from above, which then resolves with the latest values, however
  // many changes came in between.
  if (AncestorInTransition()) {
    flags |= 1;
  } else {
    flags &= ~1;
    if (!IsStoppingOrStopped()) SwitchNow(nullptr);
    PropagatePendingChange();
  }
  Release();
}

void CSndMusicSwitchPlayback::OnPendingChange() {
  const uint8_t s = StateValue();
  if (s != SND_CTX_IDLE && s != SND_CTX_PLAYING) return;
  if (flags & 1) {
    flags &= ~1;
    if (!IsStoppingOrStopped()) SwitchNow(nullptr);
  }
  PropagatePendingChange();
}

// Seeking works on a top-level context that is not stopping; it schedules a transition to the
// current destination with a start position. Negative times become 0, so -500 ms enters at the
// beginning. The seek itself also settles a held-back change, hence the cleared flag.
SNDRESULT CSndMusicSwitchPlayback::SeekByTime(int32_t* ms, bool) {
  if (IsStoppingOrStopped() || parent) return SND_Fail;
  flags &= ~1;
  const SndMusicSeek seek = {double(Max64(SndMusicMsToSamplesInt(*ms), 0)), false};
  SwitchNow(&seek);
  return SND_Success;
}

SNDRESULT CSndMusicSwitchPlayback::SeekByPercent(float* fraction, bool) {
  if (IsStoppingOrStopped() || parent) return SND_Fail;
  flags &= ~1;
  const SndMusicSeek seek = {double(*fraction), true};
  SwitchNow(&seek);
  return SND_Success;
}

// On the first play the first item starts at this context's time 0, without a fade. Later items
// are started by Process when their play time comes.
void CSndMusicSwitchPlayback::OnPlayed() {
  if (StateValue() == SND_CTX_IDLE && first) {
    first->context->timeOffset = 0;
    first->context->PlayWithFade({0, 4, 0});
  }
  CSndMusicTimelineContext::OnPlayed();
}

// Followers go first, so no argument change can reach the context while its list is taken down.
// The temporary reference is needed because the one from Init may be the last; clearing flag 2
// keeps a repeated call from releasing it twice.
void CSndMusicSwitchPlayback::OnStopped() {
  AddRef();
  DestroyFollowers();
  FreeList(first);
  first = current = pendingSource = nullptr;
  if (flags & 2) {
    flags &= ~2;
    Release();
  }
  CSndMusicTimelineContext::OnStopped();
  Release();
}

// Runs when an item's sync point falls within the frame: the item becomes current, the listener
// set on the topmost context is notified if it asked, and changes held back during the transition
// may then go on to the children.
void CSndMusicSwitchPlayback::OnItemReached(SndSwitchItem* item, int64_t offsetInFrame) {
  current = item;
  CSndMusicTimelineContext* top = this;
  while (top->parent) top = static_cast<CSndMusicTimelineContext*>(top->parent);
  const bool wanted = top->callbackMask & 0x4000;
  if ((wanted || SndMusicTracing()) && sequencer) {
    CSndMusicSegmentNode* seg = item->context->GetCurrentSegmentNode(nullptr);
    if (wanted && seg && g_snd.playingIds) {
      const SndMusicMeter& m = seg->GetMeter();
      const SndSegmentSampleCounts counts = {
          {uint32_t(m.beat), uint32_t(m.bar), uint32_t(m.gridPeriod), uint32_t(m.gridOffset)}};
      SndPlayingIdNotifyMusicSync(g_snd.playingIds, sequencer->playingID, 0x4000, &counts, sequencer->speed,
                                  SndEngineSampleRate());
    }
    SndMusicTraceEvent("transition", 0x4000, sequencer->playingID, offsetInFrame);
  }
  PropagatePendingChange();
}

// Carries out the item's due play and stop orders, then processes its context. Each flag is
// cleared before its call, so an order runs once; flag 4 stays to tell RevertLast that a stop was
// ordered.
void CSndMusicSwitchPlayback::ProcessItem(SndSwitchItem* item, int64_t t, uint32_t length,
                                          const SndMusicNextEvent& next) {
  CSndMusicTimelineContext* ctx = item->context;
  const int64_t end = t + length;
  if ((item->flags & 1) && item->playTime < end) {
    item->flags &= ~1;
    ctx->PlayWithFade(item->fadeIn);
  }
  if ((item->flags & 2) && item->stopTime < end) {
    item->flags &= ~2;
    // The stop lands at its place in the frame: with t 1000 and stopTime 1200 it begins 200
    // samples in. An overdue stop begins at 0.
    ctx->StopWithFade(item->fadeOut.ms, item->fadeOut.curve, uint32_t(Max64(item->stopTime - t, 0)));
  }
  if (!ctx->IsActive()) return;
  SndMusicNextEvent n = next;
  // The context gets the earlier of its own cut and the event passed from above as its next event.
  if (item->cutValid && (!n.valid || item->cutTime < n.time)) n = {item->cutTime, 1};
  ctx->Process(t, length, n);
}

void CSndMusicSwitchPlayback::Process(int64_t time, uint32_t frameLength, SndMusicNextEvent& next) {
  // The caller's event is moved in place onto this context's timeline, as time is below.
  next.time -= timeOffset;
  AddRef();
  // A stopping context processes the frame up to its stop offset.
  if (StateValue() == SND_CTX_STOPPING && stopOffset != SND_NO_STOP_OFFSET) frameLength = stopOffset;
  pendingSource = nullptr;
  const int64_t t = time - timeOffset;
  SndSwitchItem** link = &first;
  while (SndSwitchItem* i = *link) {
    const int64_t at = i->context->timeOffset;
    // The sync point must lie in this frame: with t 6000 and 512 samples, an item at 6200 is
    // reached at 200. The test against current prevents a second notification.
    if (at >= t && at < t + frameLength && i != current) OnItemReached(i, at - t);
    if ((i->flags & 3) || i->context->IsActive()) {
      ProcessItem(i, t, frameLength, next);
      // Items with a pending order or an active context stay. Current stays even when inactive,
      // because ScheduleTransition needs it as the source; the others are unlinked through link
      // and freed.
      link = &i->next;
    } else if (i == current) {
      link = &i->next;
    } else {
      *link = i->next;
      FreeItem(i);
    }
  }
  if (IsTopLevel() && sequencer) sequencer->ProcessFrame(t, frameLength);
  Release();
}

int32_t CSndMusicSwitchPlayback::Prepare(const SndMusicDestination* entry, int32_t startPosition,
                                         const SndMusicSeek* seek, uint32_t* cueOut, uint32_t sourceCue) {
  return first ? first->context->Prepare(entry, startPosition, seek, cueOut, sourceCue) : 0;
}

void CSndMusicSwitchPlayback::NextSegment(SndMusicTimelineIterator& it, uint32_t flags) {
  SndSwitchItem* i = current ? current : first;
  if (!i) return;
  // The offset gathers each level's shift on the way down, so the iterator ends up on the
  // segment's timeline.
  it.offset += i->context->timeOffset;
  i->context->NextSegment(it, flags);
}

// Decides, when a child's walk moves on, whether the following item takes over. An item starting
// after the iterator's position limits the stay there; one starting at or before it replaces the
// segment, and the loop then checks the item after that. With no segment left, the next item is
// entered directly.
void CSndMusicSwitchPlayback::NextFromChild(SndMusicTimelineIterator& it, CSndMusicTimelineContext* child,
                                            int64_t childOffset) {
  SndSwitchItem* i = first;
  while (i && i->context != child) i = i->next;
  if (!i) return;
  // With childOffset 50000 and the child at 48000 the base is 2000, so a next item at 96000 starts
  // at 98000.
  const int64_t base = childOffset - child->timeOffset;  // this context's time 0 on the iterator's timeline
  for (SndSwitchItem* n = i->next; n; n = n->next) {
    const int64_t start = base + n->context->timeOffset;
    const int64_t at = it.item ? it.CurrentItemAbsoluteStart() : INT64_MAX;
    if (start > at) {
      // The walk stays where it is, up to where the next item starts.
      if (it.unbounded || start - at < it.limit) it.SetLimit(start - at, false);
      return;
    }
    it.item = nullptr;
    it.offset = start;
    n->context->NextSegment(it, 0);
    if (!it.item) return;
  }
}

void CSndMusicSwitchPlayback::SyncIterator(SndMusicTimelineIterator& it) {
  if (SndSwitchItem* i = current ? current : first) i->context->SyncIterator(it);
}

// Gives the smallest first and second bound over the items, shifted to this context's timeline, or
// zeros for an empty list. At top level the first item is left out when another follows.
void CSndMusicSwitchPlayback::GetTimeBounds(int64_t* firstOut, int64_t* secondOut) {
  *firstOut = *secondOut = 0;
  SndSwitchItem* i = first;
  if (i && IsTopLevel() && i->next) i = i->next;
  bool any = false;
  for (; i; i = i->next) {
    int64_t a, b;
    i->context->GetTimeBounds(&a, &b);
    a += i->context->timeOffset;
    b += i->context->timeOffset;
    if (!any || a < *firstOut) *firstOut = a;
    if (!any || b < *secondOut) *secondOut = b;
    any = true;
  }
}

// The last item decides, as it is where the music is heading; the question passes down through
// nested containers.
bool CSndMusicSwitchPlayback::IsIdleForTransition() {
  const uint8_t s = StateValue();
  if (s != SND_CTX_IDLE && s != SND_CTX_PLAYING) return false;
  SndSwitchItem* l = Last();
  return !l || l->context->IsIdleForTransition();
}

// A context that has not played yet is finished at once. A playing one fades out so that it ends
// at the given time: 48000 samples ahead at 48 kHz gives a fade of 1000 ms, and a time already
// past gives 0. Other states are left alone.
void CSndMusicSwitchPlayback::StopAtTime(int64_t time) {
  if (StateValue() == SND_CTX_IDLE) {
    OnStopped();
  } else if (StateValue() == SND_CTX_PLAYING) {
    const int64_t now = sequencer ? sequencer->clock - GetAbsoluteOffset() : 0;
    StopWithFade(Ms(time - now), 4, SND_NO_STOP_OFFSET);
  }
}

// --- the node's contexts -------------------------------------------------------------------

CSndMusicTimelineContext* CSndMusicSwitchNode::CreateContext(CSndMusicTimelineContext* parentContext,
                                                             CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  return SndMusicStartContext(SndNew<CSndMusicSwitchPlayback>(Pool(), this), parentContext, gameObj, req);
}

SNDRESULT CSndMusicSwitchNode::Play(SndPlayRequest& req) { return SndMusicPlayNode(this, req); }
