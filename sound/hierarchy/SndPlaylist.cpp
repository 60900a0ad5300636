// Playlists, random and sequence states, and the draws over them.
#include "sound/hierarchy/SndPlaylist.h"

#include <string.h>

#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

uint32_t SetBytes(uint16_t n) { return (uint32_t(n) + 7) / 8; }

bool TestBit(const uint8_t* set, uint16_t i) { return set && (set[i >> 3] >> (i & 7)) & 1; }

// Run only when a pass is over, because a finite loop spends one count per call. loopsLeft 3 gives
// three passes: the tests see 3, 2, then 1, and the last ends it. Without a loop record the
// selection goes on.
bool LoopEnds(SndChainLoop* loop) {
  if (!loop) return false;
  if (!(loop->flags & 1)) return true;
  if (loop->flags & 2) return false;
  return loop->loopsLeft-- <= 1;
}

// Shuffle also leaves out what this cycle has already played; otherwise only the blocked set
// counts.
bool Eligible(const SndRandomParams& p, const SndRandomState* s, uint16_t i) {
  if (SndRandomStateIsBlocked(s, i)) return false;
  return !p.shuffle || !SndRandomStateIsPlayed(s, i);
}

// Appends to the history (grown by one); false without memory.
bool PushHistory(SndRandomState* s, uint16_t i) {
  if (s->historyCount == s->historyCapacity && !Grow(s->history, s->historyCapacity, 1)) return false;
  s->history[s->historyCount++] = i;
  return true;
}

// Needs a non-empty history. Shifting the rest down keeps the oldest entry at index 0.
uint16_t PopOldest(SndRandomState* s) {
  uint16_t oldest = s->history[0];
  memmove(s->history, s->history + 1, (s->historyCount - 1) * sizeof *s->history);
  --s->historyCount;
  return oldest;
}

}  // namespace

// ---------------------------------------------------------------------------
// Playlists

SndPlaylist::~SndPlaylist() { FreeArray(items_); }

SNDRESULT SndPlaylist::Add(SndUniqueID id, uint32_t weight) {
  if (count_ == capacity_ && !Grow(items_, capacity_, weighted_ ? 8 : 16)) return SND_Fail;
  items_[count_++] = {id, weighted_ ? weight : SND_PLAYLIST_DEFAULT_WEIGHT};
  return SND_Success;
}

// Closes the gaps in place and keeps the order: A B A C without A becomes B C. Later items change
// position, and random states refer to items by position.
void SndPlaylist::Remove(SndUniqueID id) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i].id != id) items_[kept++] = items_[i];
  count_ = kept;
}

void SndPlaylist::Clear() {
  FreeArray(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

// With duplicates the first position wins; index is left untouched when nothing matches.
bool SndPlaylist::IndexOf(SndUniqueID id, uint16_t* index) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i].id == id) {
      if (index) *index = uint16_t(i);
      return true;
    }
  return false;
}

uint32_t SndPlaylist::TotalWeight() const {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count_; ++i) sum += Weight(uint16_t(i));
  return sum;
}

// ---------------------------------------------------------------------------
// States

void SndPlaylistState::Destroy() { SndDelete(Pool(), this); }

SndRandomState::~SndRandomState() {
  FreeArray(history);
  FreeArray(played);  // the blocked set shares the allocation
}

SndPlaylistState* SndRandomState::Clone() const {
  auto* c = SndNew<SndRandomState>(Pool());
  if (!c) return nullptr;
  c->totalWeight = totalWeight;
  c->remainingWeight = remainingWeight;
  c->eligible = eligible;
  c->leftInCycle = leftInCycle;
  c->itemCount = itemCount;
  const uint32_t bytes = SetBytes(itemCount);
  if (played) {
    c->played = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), 2 * size_t(bytes)));
    if (!c->played) {
      c->Destroy();
      return nullptr;
    }
    memcpy(c->played, played, 2 * size_t(bytes));
    // Has to point into the copy's own block, never into the source's.
    c->blocked = c->played + bytes;
  }
  if (historyCount) {
    if (!Reserve(c->history, c->historyCapacity, historyCount)) {
      c->Destroy();
      return nullptr;
    }
    memcpy(c->history, history, historyCount * sizeof *history);
    c->historyCount = historyCount;
  }
  return c;
}

SndPlaylistState* SndSequenceState::Clone() const {
  auto* c = SndNew<SndSequenceState>(Pool());
  if (c) {
    c->forward = forward;
    c->index = index;
  }
  return c;
}

SndRandomState* SndRandomStateCreate(uint16_t n) {
  auto* s = SndNew<SndRandomState>(Pool());
  if (s) SndRandomStateConstruct(s, n);
  return s;
}

void SndRandomStateConstruct(SndRandomState* s, uint16_t n) {
  // Three items give 150000. The totals fit default weights only; a weighted draw relies on both
  // matching the list.
  s->totalWeight = s->remainingWeight = uint32_t(n) * SND_PLAYLIST_DEFAULT_WEIGHT;
  s->eligible = s->leftInCycle = s->itemCount = n;
  s->historyCount = 0;
}

// itemCount must be set first, since it sizes the sets. If the history fails, the sets stay with
// the state and its destructor frees them.
SNDRESULT SndRandomStateAllocate(SndRandomState* s, uint16_t avoidCount) {
  const uint32_t bytes = SetBytes(s->itemCount);
  s->played = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), 2 * size_t(bytes) + 1));
  if (!s->played) return SND_Fail;
  memset(s->played, 0, 2 * size_t(bytes) + 1);
  s->blocked = s->played + bytes;
  if (avoidCount && !Reserve(s->history, s->historyCapacity, avoidCount < 4 ? avoidCount : 4u))
    return SND_InsufficientMemory;
  return SND_Success;
}

void SndRandomStateMarkPlayed(SndRandomState* s, uint16_t i) {
  if (s->played) s->played[i >> 3] |= uint8_t(1u << (i & 7));
}
bool SndRandomStateIsPlayed(const SndRandomState* s, uint16_t i) { return TestBit(s->played, i); }
void SndRandomStateResetPlayed(SndRandomState* s) {
  if (s->played) memset(s->played, 0, SetBytes(s->itemCount));
  // Counts blocked items too; the draw subtracts the history afterwards.
  s->eligible = s->itemCount;
}
void SndRandomStateBlock(SndRandomState* s, uint16_t i) {
  if (s->blocked) s->blocked[i >> 3] |= uint8_t(1u << (i & 7));
}
void SndRandomStateUnblock(SndRandomState* s, uint16_t i) {
  if (s->blocked) s->blocked[i >> 3] &= uint8_t(~(1u << (i & 7)));
}
bool SndRandomStateIsBlocked(const SndRandomState* s, uint16_t i) { return TestBit(s->blocked, i); }

uint32_t SndRandomStateRand30(SndRandomState* s) {
  const uint32_t r = SndRandom30();
  return s->remainingWeight ? r % s->remainingWeight : 0;
}

SndSequenceState* SndSequenceStateCreate() { return SndNew<SndSequenceState>(Pool()); }

void SndSequenceStateConstruct(SndSequenceState* s) {
  s->forward = 1;
  s->index = -1;
}

// ---------------------------------------------------------------------------
// Draws

SNDRESULT SndRandomStateRemember(const SndRandomParams& p, SndRandomState* s, uint16_t i) {
  if (!p.avoidRepeat) return SND_Success;
  --s->eligible;
  if (!PushHistory(s, i)) {
    // The eligible count is already lowered though the item is not in the history; ending the
    // cycle makes the next draw recount.
    s->leftInCycle = 0;
    return SND_Fail;
  }
  SndRandomStateBlock(s, i);
  s->remainingWeight -= p.list->Weight(i);
  // The cap of n - 1 leaves at least one item to draw. With 4 items and avoidRepeat 10 the window
  // is 3; with one item it is 0, so that item enters the history and leaves at once.
  const uint32_t window = p.avoidRepeat < s->itemCount - 1 ? p.avoidRepeat : uint32_t(s->itemCount - 1);
  if (s->historyCount > window) {
    uint16_t oldest = PopOldest(s);
    SndRandomStateUnblock(s, oldest);
    s->remainingWeight += p.list->Weight(oldest);
    ++s->eligible;
  }
  return SND_Success;
}

uint16_t SndRandomDraw(const SndRandomParams& p, SndRandomState* s, bool* cont, SndChainLoop* loop) {
  *cont = true;
  const uint16_t n = s->itemCount;
  if (!s->leftInCycle) {
    if (LoopEnds(loop)) {
      *cont = false;
      return 0;
    }
    s->leftInCycle = n;
    SndRandomStateResetPlayed(s);
    if (p.shuffle) {
      // Items in the history stay blocked across the cycle border, so their weights are left out.
      // The standard type needs no recount, as its remaining weight follows the history alone.
      uint32_t held = 0;
      for (uint32_t h = 0; h < s->historyCount; ++h) held += p.list->Weight(s->history[h]);
      s->remainingWeight = s->totalWeight - held;
    }
    s->eligible = uint16_t(s->eligible - s->historyCount);
  }
  // Every item eligible weighs nothing (all weights 0): the draw is uniform.
  const bool byWeight = p.weighted && s->remainingWeight;
  uint16_t chosen = n;
  if (byWeight) {
    const int64_t target = SndRandomStateRand30(s);
    // Starting at -1 gives weight w exactly w targets: with weights 2 and 3, targets 0 and 1 pick
    // the first item, 2 to 4 the second.
    int64_t sum = -1;
    for (uint16_t i = 0; i < n; ++i) {
      if (!Eligible(p, s, i)) continue;
      chosen = i;
      sum += p.list->Weight(i);
      if (sum >= target) break;
    }
  } else {
    // The target counts eligible items only, so 1 picks the second one found; the count must agree
    // with what Eligible accepts.
    const int32_t target = s->eligible ? int32_t(SndRandom15() % s->eligible) : 0;
    int32_t seen = -1;
    for (uint16_t i = 0; i < n; ++i) {
      if (!Eligible(p, s, i)) continue;
      chosen = i;
      if (++seen >= target) break;
    }
  }
  if (chosen == n) chosen = 0;  // nothing eligible: inconsistent state
  const uint32_t w = p.list->Weight(chosen);
  if (!p.shuffle) {
    // Repeats do not shorten a standard cycle: it ends once every item has been drawn at least
    // once.
    if (!SndRandomStateIsPlayed(s, chosen)) {
      SndRandomStateMarkPlayed(s, chosen);
      --s->leftInCycle;
    }
    SndRandomStateRemember(p, s, chosen);
    return chosen;
  }
  s->remainingWeight -= w;
  --s->eligible;
  --s->leftInCycle;
  SndRandomStateMarkPlayed(s, chosen);
  if (!PushHistory(s, chosen)) {
    // The item could not be blocked, so the next draw starts a cycle and rebuilds weight and count
    // from the history.
    s->leftInCycle = 0;
    return chosen;
  }
  SndRandomStateBlock(s, chosen);
  // Shuffle avoids at least one item, so that the last of a cycle does not open the next.
  const uint32_t avoid = p.avoidRepeat > 1 ? p.avoidRepeat : 1u;
  const uint32_t window = avoid < uint32_t(n - 1) ? avoid : uint32_t(n - 1);
  if (s->historyCount > window) {
    uint16_t oldest = PopOldest(s);
    SndRandomStateUnblock(s, oldest);
    // An item played in this cycle stays out until the next reset. One held over from the previous
    // cycle becomes drawable as it leaves the window.
    if (!SndRandomStateIsPlayed(s, oldest)) {
      s->remainingWeight += p.list->Weight(oldest);
      ++s->eligible;
    }
  }
  return chosen;
}

// Over three items ping-pong gives 0 1 2 1 0, then 1 2 1 0, so neither end is doubled. The initial
// index -1 makes the first step land on 0.
int16_t SndSequenceStep(uint16_t count, bool pingPong, SndSequenceState* s, bool* cont, SndChainLoop* loop) {
  *cont = true;
  if (s->forward) {
    if (s->index + 1 != int32_t(count)) return ++s->index;
    if (pingPong && count > 1) {
      s->forward = 0;
      return --s->index;
    }
    s->index = 0;
  } else {
    if (s->index > 0) return --s->index;
    s->forward = 1;
    s->index = count > 1 ? 1 : 0;
  }
  // Reached only at a wrap: past the last item going forward, or back at the start when returning.
  // A single item wraps at every step after its first, ping-pong or not.
  if (LoopEnds(loop)) {
    *cont = false;
    return 0;
  }
  return s->index;
}
