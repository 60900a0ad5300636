// Playlist playback: the cursor that walks a playlist tree (sequence and
// random groups, loops, weights, avoid-repeat, shuffle, step groups that
// remember their place, the game's say in each selection) and the context
// that chains the segments it yields with the container's rules.
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicContainers.h"

using sndhier::Pool;

namespace {

// One walk never makes more selections than this: a tree whose groups keep
// choosing children without segments would otherwise never end.
constexpr uint32_t kMaxSelectionsPerWalk = 65536;

// Step modes yield one child per visit and keep their state on the group as stepState, so the
// position outlives the level. The continuous modes keep theirs on the cursor's level and start
// anew at each entry.
bool IsStep(uint32_t mode) { return mode == SND_PLAYLIST_SEQUENCE_STEP || mode == SND_PLAYLIST_RANDOM_STEP; }
bool IsRandom(uint32_t mode) { return mode == SND_PLAYLIST_RANDOM_CONTINUOUS || mode == SND_PLAYLIST_RANDOM_STEP; }

// Unweighted groups still carry weight sums, built from the default weight, so the bookkeeping in
// RecordPick and NewCycle needs no separate path for them.
uint32_t WeightOf(const CSndPlaylistGroup* g, uint16_t i) {
  return g->weighted ? g->children[i]->weight : SND_PLAYLIST_DEFAULT_WEIGHT;
}

// Returns null when memory runs out, with a half-built random state already destroyed. The caller
// owns the result.
SndPlaylistState* NewState(const CSndPlaylistGroup* g) {
  if (!IsRandom(g->mode)) return SndSequenceStateCreate();
  SndRandomState* s = SndRandomStateCreate(uint16_t(g->childCount));
  if (!s) return nullptr;
  if (SndRandomStateAllocate(s, g->avoidRepeat) != SND_Success) {
    s->Destroy();
    return nullptr;
  }
  uint32_t total = 0;
  for (uint16_t i = 0; i < g->childCount; ++i) total += WeightOf(g, i);
  s->totalWeight = s->remainingWeight = total;
  return s;
}

// In shuffle, a child is out once it has been played in this cycle or while it is still in the
// avoid-repeat history. Otherwise only the history counts, so a child can come up again within a
// cycle.
bool Eligible(const CSndPlaylistGroup* g, const SndRandomState* s, uint16_t i) {
  if (g->shuffle) return !SndRandomStateIsPlayed(s, i) && !SndRandomStateIsBlocked(s, i);
  return !g->avoidRepeat || !SndRandomStateIsBlocked(s, i);
}

// False means the array could not grow and the history is unchanged, so callers must not pop in
// exchange.
bool PushHistory(SndRandomState* s, uint16_t i) {
  if (s->historyCount == s->historyCapacity && !sndhier::Grow(s->history, s->historyCapacity, 1)) return false;
  s->history[s->historyCount++] = i;
  return true;
}

// Needs at least one entry. Index 0 is the oldest because picks are appended at the end.
uint16_t PopOldest(SndRandomState* s) {
  const uint16_t oldest = s->history[0];
  memmove(s->history, s->history + 1, (s->historyCount - 1) * sizeof *s->history);
  --s->historyCount;
  return oldest;
}

void NewCycle(const CSndPlaylistGroup* g, SndRandomState* s) {
  s->leftInCycle = uint16_t(g->childCount);
  SndRandomStateResetPlayed(s);  // the remaining count is the child count again
  s->remainingWeight = s->totalWeight;
  // Children still in the history stay blocked across the cycle boundary, so their weight and
  // count are taken out again. With 5 children of weight 10 and 2 in the history, 30 weight and 3
  // eligible children remain.
  for (uint32_t h = 0; h < s->historyCount; ++h) s->remainingWeight -= WeightOf(g, s->history[h]);
  s->eligible = uint16_t(s->eligible - s->historyCount);
}

// Enters a pick into the random state.
void RecordPick(const CSndPlaylistGroup* g, SndRandomState* s, uint16_t c) {
  // The eligible count and remaining weight must match what Eligible accepts, because SelectNext
  // draws its random number below them. Each change to a block or played mark is therefore paired
  // with a change to both.
  const uint16_t n = uint16_t(g->childCount);
  const uint32_t w = WeightOf(g, c);
  bool grew;
  if (!g->shuffle) {
    // Without shuffle the cycle ends when all children have been picked at least once, so a
    // repeated pick does not shorten it.
    if (!SndRandomStateIsPlayed(s, c)) {
      SndRandomStateMarkPlayed(s, c);
      if (s->leftInCycle) --s->leftInCycle;
    }
    if (!g->avoidRepeat) return;
    --s->eligible;
    grew = PushHistory(s, c);
    SndRandomStateBlock(s, c);
    s->remainingWeight -= w;
    // The window stays below the child count so that one child remains eligible. With 3 children
    // and avoidRepeat 5 it is 2: the third pick makes the history 3 long, and the oldest entry is
    // freed at once.
    const uint32_t window = g->avoidRepeat < n - 1 ? g->avoidRepeat : n - 1u;
    if (grew && s->historyCount > window) {
      const uint16_t o = PopOldest(s);
      SndRandomStateUnblock(s, o);
      s->remainingWeight += WeightOf(g, o);
      ++s->eligible;
    }
  } else {
    s->remainingWeight -= w;
    --s->eligible;
    if (s->leftInCycle) --s->leftInCycle;
    SndRandomStateMarkPlayed(s, c);
    grew = PushHistory(s, c);
    SndRandomStateBlock(s, c);
    // Shuffle blocks at least the latest pick even when avoidRepeat is 0. The last child of one
    // cycle then cannot open the next one, unless it is the only child.
    const uint32_t a = g->avoidRepeat > 1 ? g->avoidRepeat : 1u;
    const uint32_t window = a < n - 1u ? a : n - 1u;
    if (grew && s->historyCount > window) {
      const uint16_t o = PopOldest(s);
      SndRandomStateUnblock(s, o);
      // A child leaving the history gets its weight back only if it belongs to the previous cycle.
      // One already played in this cycle stays out until NewCycle restores it.
      if (!SndRandomStateIsPlayed(s, o)) {
        s->remainingWeight += WeightOf(g, o);
        ++s->eligible;
      }
    }
  }
  if (!grew) s->leftInCycle = 0;
}

// Takes a child out of the history (its weight and count given back).
void ForgetPick(const CSndPlaylistGroup* g, SndRandomState* s, uint16_t c) {
  // JumpTo calls this before it records its target, so the same child does not sit in the history
  // twice. A child that is not in the history changes nothing.
  for (uint32_t h = 0; h < s->historyCount; ++h) {
    if (s->history[h] != c) continue;
    memmove(s->history + h, s->history + h + 1, (s->historyCount - h - 1) * sizeof *s->history);
    --s->historyCount;
    SndRandomStateUnblock(s, c);
    s->remainingWeight += WeightOf(g, c);
    ++s->eligible;
    return;
  }
}

}  // namespace

int16_t SndMusicPlaylistLoopCount(const CSndPlaylistItem* item) {
  const int32_t l = item->loopCount;
  // Zero means endless and is returned before any random range is applied.
  if (l == 0 || (item->loopMin == 0 && item->loopMax == 0)) return int16_t(l);
  int32_t low = l + item->loopMin;
  // The lower bound stops at 1, since a drawn 0 would turn a finite count into an endless one.
  // With loopCount 3, loopMin -1 and loopMax 2 the range is 2 to 5, and a random value of 7 gives
  // 2 + 7 % 4 = 5.
  if (low < 1) low = 1;
  const int32_t high = l + item->loopMax;
  // An empty range (the maximum below the minimum) keeps the plain count.
  if (high <= low) return int16_t(l);
  const int32_t r = int32_t(SndRandom15());
  const int32_t v = low + r % (high - low + 1);
  return int16_t(v > INT16_MAX ? INT16_MAX : v);
}

// --- cursor -----------------------------------------------------------------------------

SndPlaylistState* CSndMusicPlaylistCursor::StateOf(Level& l, bool create) {
  // Continuous groups return the level's own state, which PushLevel has already made. Step groups
  // get theirs on first use, and the absence of a state is saved first so that JumpTo can put that
  // back too.
  if (!IsStep(l.group->mode)) return l.state;
  if (!l.group->stepState && create) {
    SaveStepState(l.group);
    l.group->stepState = NewState(l.group);
  }
  return l.group->stepState;
}

void CSndMusicPlaylistCursor::SaveStepState(CSndPlaylistGroup* g) {
  // Only the first save per group counts: it holds the state from before this cursor touched the
  // group, and a later copy would already contain the cursor's own moves. A null copy records that
  // the group had no state.
  if (!snapshot) return;
  for (uint32_t i = 0; i < savedCount; ++i)
    if (saved[i].group == g) return;
  if (savedCount == savedCapacity && !sndhier::Grow(saved, savedCapacity, 1)) return;
  saved[savedCount++] = {g, g->stepState ? g->stepState->Clone() : nullptr};
}

SNDRESULT CSndMusicPlaylistCursor::PushLevel(CSndPlaylistGroup* g) {
  if (!g->childCount) return SND_Fail;
  // The loop count is drawn anew at each entry. Step groups are marked forever so that SelectNext
  // does not end them on a wrap; their loops are counted in Advance instead, one per leaf played.
  Level l = {g, SndMusicPlaylistLoopCount(g), uint8_t(g->loopCount == 0 || IsStep(g->mode)), nullptr};
  if (!IsStep(g->mode)) {
    l.state = NewState(g);
    if (!l.state) return SND_Fail;
  }
  if (levelCount == levelCapacity && !sndhier::Grow(levels, levelCapacity, 5)) {
    if (l.state) l.state->Destroy();
    return SND_Fail;
  }
  levels[levelCount++] = l;
  return SND_Success;
}

void CSndMusicPlaylistCursor::PopLevel() {
  Level& l = levels[--levelCount];
  // Only continuous groups have a state here. A step group's level holds null, so popping it
  // leaves the remembered place on the group.
  if (l.state) l.state->Destroy();
  l.state = nullptr;
}

// False means that the top level is finished, by its loops or by the game's answer, and Walk then
// pops it. There must be at least one level.
bool CSndMusicPlaylistCursor::SelectNext(uint16_t* index) {
  Level& l = levels[levelCount - 1];
  CSndPlaylistGroup* g = l.group;
  const uint16_t n = uint16_t(g->childCount);
  uint16_t choice = 0;
  // The snapshot has to be taken before the index or the random state moves, or JumpTo could not
  // return to the earlier place.
  if (IsStep(g->mode)) SaveStepState(g);
  SndPlaylistState* state = StateOf(l, true);
  if (!state || !n) return false;
  if (!IsRandom(g->mode)) {
    auto* s = static_cast<SndSequenceState*>(state);
    // Wrapping past the last child uses up one loop. With 3 children and loops 2, the first wrap
    // leaves loops at 1 and goes on with child 0; the second finds 1 and ends the level.
    if (s->index + 1 >= int32_t(n)) {
      s->index = 0;
      if (!l.forever && l.loops-- == 1) return false;
    } else {
      ++s->index;
    }
    choice = uint16_t(s->index);
  } else {
    auto* s = static_cast<SndRandomState*>(state);
    // A random group counts a loop when a cycle has run out, and starts the next cycle only if a
    // loop is left.
    if (s->leftInCycle == 0) {
      if (!l.forever && l.loops-- == 1) return false;
      NewCycle(g, s);
    }
    bool found = false;
    if (!g->weighted) {
      // With nothing eligible, the choice stays at child 0 without being recorded, and the ended
      // cycle makes the next selection begin a new one.
      if (s->eligible == 0) {
        s->leftInCycle = 0;
      } else {
        // The draw is a position among the eligible children, not a child index. With children 0,
        // 2 and 3 eligible, r = 1 skips child 0 and chooses child 2.
        uint32_t r = SndRandom15() % s->eligible;
        for (uint16_t i = 0; i < n; ++i) {
          if (!Eligible(g, s, i)) continue;
          if (r-- == 0) {
            choice = i;
            found = true;
            break;
          }
        }
      }
    } else if (s->remainingWeight == 0) {
      s->leftInCycle = 0;
    } else {
      const int64_t r = int64_t(SndRandom30() % s->remainingWeight);
      // Starting at -1 gives a child exactly as many values of r as its weight. For weights 10 and
      // 30, r runs from 0 to 39: the first sum is 9 and takes 0 to 9, the second is 39 and takes
      // the rest. A weight of 0 is not chosen.
      int64_t sum = -1;
      for (uint16_t i = 0; i < n; ++i) {
        if (!Eligible(g, s, i)) continue;
        sum += g->children[i]->weight;
        if (sum >= r) {
          choice = i;
          found = true;
          break;
        }
      }
    }
    // The engine's own pick is recorded before the game is asked, so a replacement by the game
    // changes what plays but not the cycle or the history.
    if (found) RecordPick(g, s, choice);
  }
  if (playingID && g_snd.playingIds) {
    uint32_t selected = choice, done = 0;
    SndPlayingIdNotifyPlaylistSelect(g_snd.playingIds, playingID, g->itemID, n, &selected, &done);
    // The game can end the group here, which has the same effect as running out of loops. An index
    // outside the children is ignored and the engine's choice stands.
    if (done) return false;
    if (selected < n) choice = uint16_t(selected);
  }
  SndMusicTraceEvent("playlist selection", choice, playingID, -1);
  *index = choice;
  return true;
}

void CSndMusicPlaylistCursor::MakeCurrent(const CSndPlaylistLeaf* leaf) {
  currentSegment = leaf->segmentID;
  // A leaf without a segment is still taken by Walk but makes the cursor invalid, which is why
  // NextLeaf also checks currentSegment.
  valid = leaf->segmentID != 0;
  currentItem = leaf->itemID;
  remainingPlays = SndMusicPlaylistLoopCount(leaf);
}

SNDRESULT CSndMusicPlaylistCursor::Walk(CSndPlaylistItem* item) {
  // A given item is entered or played; a null item asks the top level for its next child. The loop
  // alternates between the two until it reaches a leaf, so nested groups need no recursion.
  for (uint32_t selections = 0; selections < kMaxSelectionsPerWalk;) {
    if (item) {
      if (item->IsLeaf()) {
        MakeCurrent(static_cast<CSndPlaylistLeaf*>(item));
        return SND_Success;
      }
      auto* g = static_cast<CSndPlaylistGroup*>(item);
      // A group with no segment below it is not entered, and the walk goes on to the next choice
      // of its parent.
      if (g->childCount && g->containsSegment && PushLevel(g) != SND_Success) {
        Clear();
        return SND_Fail;
      }
      item = nullptr;
      continue;
    }
    // Running out of levels is the normal end of the playlist. After Advance, valid is still 1 and
    // currentSegment 0, so the context appends one last item without a segment; the Advance that
    // follows clears valid.
    if (!levelCount) return SND_Fail;
    uint16_t index;
    ++selections;
    if (!SelectNext(&index)) {
      PopLevel();
      continue;
    }
    item = levels[levelCount - 1].group->children[index];
  }
  valid = 0;
  return SND_Fail;
}

SNDRESULT CSndMusicPlaylistCursor::Start(CSndMusicPlaylistNode* n, SndPlayingID id) {
  // Old levels and copies go first. Step states on the groups are left alone, so a new playback
  // carries on where the last one stopped.
  Clear();
  node = n;
  playingID = id;
  currentSegment = 0;
  valid = 1;
  snapshot = 1;
  return Walk(&n->root);
}

void CSndMusicPlaylistCursor::Advance() {
  // A leaf with count 3 goes 3, 2, 1 and is handed out three times before the walk moves on. A
  // count of 0 repeats the segment without end.
  if (remainingPlays >= 2) {
    --remainingPlays;
    return;
  }
  if (remainingPlays == 0 && currentSegment) return;
  if (!currentSegment) {
    valid = 0;
    return;
  }
  currentSegment = 0;
  valid = 1;
  // One leaf has been played from the top step group, which costs it one loop. With loops left, or
  // endless, it stays and chooses again; on its last loop it is popped and its parent is charged
  // in the same way. A continuous group stops the climb because SelectNext counts its loops.
  while (levelCount) {
    Level& top = levels[levelCount - 1];
    if (!IsStep(top.group->mode) || top.loops == 0) break;
    if (top.loops > 1) {
      --top.loops;
      break;
    }
    PopLevel();
  }
  Walk(nullptr);
}

SNDRESULT CSndMusicPlaylistCursor::NextLeaf() {
  currentSegment = 0;
  return Walk(nullptr) == SND_Success && currentSegment ? SND_Success : SND_Fail;
}

SNDRESULT CSndMusicPlaylistCursor::JumpTo(uint32_t itemID) {
  // Undoes the step moves made since the snapshot began, so that the jump starts from the places
  // the groups had before playback.
  for (uint32_t i = 0; i < savedCount; ++i) {
    CSndPlaylistGroup* g = saved[i].group;
    if (g->stepState) g->stepState->Destroy();
    g->stepState = saved[i].copy;
  }
  // The copies now belong to the groups, so the list is emptied without destroying them. The
  // snapshot stays on and will save these groups again when they next move.
  savedCount = 0;
  while (levelCount) PopLevel();
  currentSegment = 0;
  valid = 1;
  if (!node) return SND_Fail;
  // Depth first in child order, without recursion.
  CSndPlaylistItem* target = nullptr;
  CSndPlaylistItem* it = &node->root;
  while (it) {
    // The root is passed over here and tried only after the search, so a descendant with the same
    // ID wins.
    if (it->itemID == itemID && it != &node->root) {
      target = it;
      break;
    }
    if (!it->IsLeaf() && static_cast<CSndPlaylistGroup*>(it)->childCount) {
      it = static_cast<CSndPlaylistGroup*>(it)->children[0];
      continue;
    }
    // The next sibling of the item or of its nearest ancestor that has one.
    CSndPlaylistItem* next = nullptr;
    // Climbs until an ancestor has a later sibling. At the root there is no parent, next stays
    // null and the search ends.
    while (it && !next) {
      CSndPlaylistGroup* p = it->parent;
      if (!p) break;
      uint32_t i = 0;
      while (i < p->childCount && p->children[i] != it) ++i;
      if (i + 1 < p->childCount) next = p->children[i + 1];
      else it = p;
    }
    it = next;
  }
  if (!target && node->root.itemID == itemID) target = &node->root;
  if (!target) return SND_Fail;
  // The path from the root, pushed level by level.
  uint32_t depth = 0;
  // Depth counts the parents above the target. For a target two below the root, d = 2 pushes the
  // root with the target's parent as child, then d = 1 pushes that parent with the target as
  // child.
  for (CSndPlaylistItem* a = target; a->parent; a = a->parent) ++depth;
  for (uint32_t d = depth; d > 0; --d) {
    CSndPlaylistItem* child = target;
    for (uint32_t k = 1; k < d; ++k) child = child->parent;
    CSndPlaylistGroup* g = child->parent;
    if (PushLevel(g) != SND_Success) {
      Clear();
      return SND_Fail;
    }
    uint16_t pos = 0;
    while (pos < g->childCount && g->children[pos] != child) ++pos;
    Level& l = levels[levelCount - 1];
    if (IsStep(g->mode)) SaveStepState(g);
    SndPlaylistState* state = StateOf(l, true);
    if (!state) continue;
    if (!IsRandom(g->mode)) {
      // The jump counts as having selected this child, so the next selection takes the one after
      // it.
      static_cast<SndSequenceState*>(state)->index = int16_t(pos);
    } else {
      auto* s = static_cast<SndRandomState*>(state);
      // The target becomes the first pick of a new cycle. Its old history entry must go before
      // NewCycle, which subtracts the history's weights, or RecordPick would subtract the target's
      // weight a second time.
      ForgetPick(g, s, pos);
      NewCycle(g, s);
      RecordPick(g, s, pos);
    }
  }
  if (target->IsLeaf()) {
    MakeCurrent(static_cast<CSndPlaylistLeaf*>(target));
    return SND_Success;
  }
  auto* g = static_cast<CSndPlaylistGroup*>(target);
  // A group has no segment of its own, so it is entered and its first selection supplies the leaf.
  if (!g->childCount || !g->containsSegment || PushLevel(g) != SND_Success) return SND_Fail;
  return NextLeaf();
}

void CSndMusicPlaylistCursor::EndSnapshot() {
  // Dropping the copies makes the step moves made so far permanent: JumpTo can no longer undo
  // them.
  for (uint32_t i = 0; i < savedCount; ++i)
    if (saved[i].copy) saved[i].copy->Destroy();
  savedCount = 0;
  snapshot = 0;
}

void CSndMusicPlaylistCursor::Clear() {
  while (levelCount) PopLevel();
  // The copies must be destroyed while the saved array still exists.
  EndSnapshot();
  sndhier::FreeArray(levels);
  sndhier::FreeArray(saved);
  levels = nullptr;
  saved = nullptr;
  levelCapacity = savedCapacity = 0;
}

// --- playlist context --------------------------------------------------------------------

CSndPlaylistPlaybackContext::CSndPlaylistPlaybackContext(CSndMusicPlaylistNode* node) : playlistNode(node) {
  // The cursor keeps raw pointers into the node's tree, so the node is held as long as the context
  // lives and released last in the destructor.
  node->AddRef();
}

CSndPlaylistPlaybackContext::~CSndPlaylistPlaybackContext() {
  RemoveAllItems();
  cursor.Clear();
  playlistNode->Release();
}

SNDRESULT CSndPlaylistPlaybackContext::Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req) {
  if (Register(gameObj, req) != SND_Success) return SND_Fail;
  if (cursor.Start(playlistNode, sequencer ? sequencer->playingID : 0) != SND_Success) return SND_Fail;
  bool preEntry = false;
  SndSegmentChainItem* item = AppendNext(&preEntry);
  if (!item || !item->segment) return SND_Fail;
  // Position 0 is the entry cue. To hear a pre-entry of 4800 samples, playback begins at -4800.
  const int32_t start = preEntry ? -item->segment->segmentNode->GetEntryPosition() : 0;
  timeOffset = Prepare(nullptr, start, nullptr, nullptr, 0);
  return SND_Success;
}

SndSegmentChainItem* CSndPlaylistPlaybackContext::AppendNext(bool* playPreEntry) {
  *playPreEntry = false;
  if (IsStoppingOrStopped() || !cursor.valid) return nullptr;
  const SndUniqueID segmentID = cursor.currentSegment;
  // The cursor moves on before the item is appended, so it already names the following segment.
  // The order matters: Advance can set valid to 1 and would undo the stop that AppendWithRule or
  // FinalItem signals on failure.
  cursor.Advance();
  const SndUniqueID from = last && last->segment ? last->segmentID : 0;
  const SndMusicTransitionRule* rule = playlistNode->RuleOrDefault(from, segmentID);
  const SndMusicTransitionSegment* t = rule->segment;
  if (!t) {
    *playPreEntry = rule->destination.flags & SND_DEST_PLAY_PRE_ENTRY;
    return AppendWithRule(last, segmentID, rule->source, rule->destination);
  }
  *playPreEntry = t->flags & 1;
  const SndMusicDestination into = {t->fadeIn.ms, t->fadeIn.curve, t->fadeIn.offset, 0, 0,
                                    uint8_t(SND_ENTRY_CUE | ((t->flags & 1) ? SND_DEST_PLAY_PRE_ENTRY : 0))};
  // A transition segment makes two links: the old segment leaves by the rule's source part and the
  // new one enters by its destination part, while the fades between them come from the transition
  // itself. The transition's item is returned because it plays first.
  SndSegmentChainItem* ti = AppendWithRule(last, t->segmentID, rule->source, into);
  if (!ti || !ti->segment) return FinalItem();
  const SndMusicSourcePart outOf = {t->fadeOut.ms, t->fadeOut.curve, t->fadeOut.offset, 0,
                                    uint8_t(SND_SYNC_EXIT_CUE | ((t->flags & 2) ? SND_SOURCE_PLAY_POST_EXIT : 0))};
  AppendWithRule(ti, segmentID, outOf, rule->destination);
  return ti;
}

SndSegmentChainItem* CSndPlaylistPlaybackContext::AppendWithRule(SndSegmentChainItem* previous,
                                                                 SndUniqueID segmentID,
                                                                 const SndMusicSourcePart& source,
                                                                 const SndMusicDestination& destination) {
  int64_t start = 0;
  if (previous) {
    start = previous->start;
    if (previous->segment) {
      CSndMusicSegmentNode* p = previous->segment->segmentNode;
      uint32_t cue = source.cueFilter;
      int32_t s = 0;
      // Without a matching sync point, the source plays to the end of its active duration.
      if (p->SyncPointAfter(0, source.SyncType(), &cue, true, &s) != SND_Success) s = p->GetActiveDuration();
      // The lead places the start of the fade relative to the sync point. With offset 0 and a fade
      // as long as 48000 samples it is -48000, so the fade ends exactly on the sync point; a
      // positive offset moves it later.
      int64_t lead = int64_t(source.fadeOutOffset) - SndMusicMsToSamplesInt(source.fadeOutMs);
      int32_t fadeMs = source.fadeOutMs;
      // The fade cannot start before the source's position 0. With s = 24000 and a lead of -48000,
      // the lead becomes -24000 and the fade is shortened to the time of 24000 samples.
      if (lead < -int64_t(s)) {
        fadeMs = SndMusicSamplesToMs(int64_t(source.fadeOutOffset) + s);
        lead = -int64_t(s);
      }
      // A hard cut with no fade or offset lets the post-exit part ring out past the sync point.
      // The next item still starts on the sync point, so the two overlap.
      if (lead == 0 && fadeMs == 0 && source.PlayPostExit()) lead = p->GetPostExitDuration();
      // The source stops at its sync point (moved by the rule's lead).
      const int64_t stop = int64_t(s) + lead;
      previous->ScheduleStop(fadeMs, source.fadeOutCurve, stop > INT32_MAX ? INT32_MAX : int32_t(stop));
      start += s;
    }
  }
  CSndSegmentPlaybackContext* seg = nullptr;
  CSndMusicSegmentNode* node = nullptr;
  int32_t entry = 0;
  if (segmentID) {
    CSndHierarchyNode* found = sndhier::FindNode<CSndHierarchyNode>(segmentID, false);
    if (found && found->NodeType() == SND_NODE_MUSIC_SEGMENT) {
      node = static_cast<CSndMusicSegmentNode*>(found);
      uint32_t cue = 0;
      node->GetDestinationEntry(destination, 0, 0, &cue, &entry);
      seg = node->CreateSegmentContext(this);
    }
    if (found) found->Release();
    // A segment that cannot be found or started ends the playlist. An item without a segment is
    // still appended to close the chain.
    if (!seg) cursor.valid = 0;
  }
  SndSegmentChainItem* item = Append(start, seg);
  if (seg) seg->Release();
  if (!item) return FinalItem();
  if (item->segment) {
    CSndMusicSegmentNode* n = item->segment->segmentNode;
    const bool preEntry = destination.flags & SND_DEST_PLAY_PRE_ENTRY;
    int32_t audible;
    // Audio may begin before the entry only with pre-entry. A negative fade offset without it
    // starts at 0, the entry cue.
    if (destination.fadeInMs < 1) audible = preEntry ? entry - n->GetEntryPosition() : entry;
    else audible = (destination.fadeInOffset >= 0 || preEntry) ? entry + destination.fadeInOffset : 0;
    const int32_t lookAhead = item->SchedulePlay(entry, audible);
    item->fadeIn = {destination.fadeInMs, destination.fadeInCurve, destination.fadeInOffset + lookAhead};
  }
  return item;
}

bool CSndPlaylistPlaybackContext::ScheduleNextItem() {
  if (!cursor.valid) return false;
  SndSegmentChainItem* before = last;
  bool preEntry;
  AppendNext(&preEntry);
  // Compares the tail because AppendNext can return an existing item through FinalItem, so its
  // result does not prove that anything was added.
  return last != before;
}

void CSndPlaylistPlaybackContext::ScheduleAhead(int64_t chainTime) {
  uint32_t appended = 0;
  SndSegmentChainItem* i = first;
  while (i && i->start < chainTime) i = i->next;
  while (!i) {
    // Segments of no length would not move the start times forward, so this loop might not reach
    // chainTime. The limit covers both loops, and passing it ends the playlist.
    if (++appended > 64) {
      FinalItem();
      return;
    }
    SndSegmentChainItem* before = last;
    if (!ScheduleNextItem()) return;
    // The search resumes at the first new item, since those before it were already found to start
    // too early.
    for (i = before ? before->next : first; i && i->start < chainTime;) i = i->next;
  }
  // Two further items are kept ready behind the found one, so their transitions are scheduled
  // before they are due.
  for (int more = 0; more < 2; ++more) {
    if (i->next) {
      i = i->next;
      continue;
    }
    if (++appended > 64) {
      FinalItem();
      return;
    }
    if (!ScheduleNextItem()) return;
    i = i->next;
    if (!i) return;
  }
}

SndSegmentChainItem* CSndPlaylistPlaybackContext::FinalItem() {
  // Clearing valid stops later appends. The current tail is returned, which may be null for an
  // empty chain.
  cursor.valid = 0;
  allowsSync = 0;
  return last;
}

SndSegmentChainItem* CSndPlaylistPlaybackContext::JumpTo(uint32_t itemID) {
  if (itemID == 0) return first;
  // The old chain goes first, so the target is appended without a predecessor and the rule is
  // looked up from segment 0.
  RemoveAllItems();
  if (cursor.JumpTo(itemID) != SND_Success) return FinalItem();
  bool preEntry;
  SndSegmentChainItem* item = AppendNext(&preEntry);
  if (item && item->segment) return item;
  RemoveAllItems();
  return nullptr;
}

// --- the node's contexts -------------------------------------------------------------------

CSndMusicTimelineContext* CSndMusicPlaylistNode::CreateContext(CSndMusicTimelineContext* parentContext,
                                                               CSndRegisteredObj* gameObj,
                                                               const SndPlayRequest& req) {
  return SndMusicStartContext(SndNew<CSndPlaylistPlaybackContext>(Pool(), this), parentContext, gameObj, req);
}

SNDRESULT CSndMusicPlaylistNode::Play(SndPlayRequest& req) { return SndMusicPlayNode(this, req); }
