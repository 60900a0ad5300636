// Playlists and their selection states: the list of children a random or
// sequence container (or a music playlist) chooses from, the random state
// (weights, avoid-repeat history, shuffle cycles) and the sequence state
// (position and direction). Draws use the engine's generator.
#pragma once

#include "sound/core/SndTypes.h"

// Loop record of a continuous chain item: loops left, bit 0 the container
// loops, bit 1 infinitely.
struct SndChainLoop {
  int16_t loopsLeft;
  uint8_t flags;
};

constexpr uint32_t SND_PLAYLIST_DEFAULT_WEIGHT = 50000;

// Items {child ID, weight}. A plain playlist (sequence mode) answers the
// default weight for every item and ignores SetWeight.
class SndPlaylist {
 public:
  explicit SndPlaylist(bool weighted) : weighted_(weighted) {}
  ~SndPlaylist();
  SndPlaylist(const SndPlaylist&) = delete;
  SndPlaylist& operator=(const SndPlaylist&) = delete;

  bool Weighted() const { return weighted_; }
  uint16_t Count() const { return uint16_t(count_); }
  SndUniqueID ItemID(uint16_t i) const { return items_[i].id; }
  uint32_t Weight(uint16_t i) const { return weighted_ ? items_[i].weight : SND_PLAYLIST_DEFAULT_WEIGHT; }
  void SetWeight(uint16_t i, uint32_t w) {
    if (weighted_) items_[i].weight = w;
  }
  // 2 when the list cannot grow (by 8 items weighted, 16 plain).
  SNDRESULT Add(SndUniqueID id, uint32_t weight);
  void Remove(SndUniqueID id);  // every item with the ID
  void Clear();
  bool Contains(SndUniqueID id) const { return IndexOf(id, nullptr); }
  bool IndexOf(SndUniqueID id, uint16_t* index) const;
  uint32_t TotalWeight() const;

 private:
  struct Item {
    SndUniqueID id;
    uint32_t weight;
  };
  Item* items_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
  bool weighted_;
};

// Base of the selection states a chain item or a container keeps.
class SndPlaylistState {
 public:
  virtual ~SndPlaylistState() = default;
  virtual bool IsSequence() const = 0;
  // A copy with its own storage; null without memory.
  virtual SndPlaylistState* Clone() const = 0;
  // Destroys and returns the state to the default pool.
  void Destroy();
};

class SndRandomState final : public SndPlaylistState {
 public:
  ~SndRandomState() override;
  bool IsSequence() const override { return false; }
  SndPlaylistState* Clone() const override;

  uint32_t totalWeight = 0;
  uint32_t remainingWeight = 0;
  uint16_t eligible = 0;
  uint16_t leftInCycle = 0;  // 0: a new cycle starts at the next draw
  uint16_t itemCount = 0;
  uint16_t* history = nullptr;  // oldest first
  uint32_t historyCount = 0, historyCapacity = 0;
  uint8_t* played = nullptr;  // ceil(n / 8) bytes, then the blocked set
  uint8_t* blocked = nullptr;
};

class SndSequenceState final : public SndPlaylistState {
 public:
  bool IsSequence() const override { return true; }
  SndPlaylistState* Clone() const override;

  uint8_t forward = 1;
  int16_t index = -1;  // the last item played
};

// Random states: n items of the default weight, no history, no sets yet.
SndRandomState* SndRandomStateCreate(uint16_t n);
void SndRandomStateConstruct(SndRandomState* s, uint16_t n);
// Both bit sets (zeroed; 2 on failure) and, with avoidCount > 0, a history
// of capacity min(avoidCount, 4) (52 on failure).
SNDRESULT SndRandomStateAllocate(SndRandomState* s, uint16_t avoidCount);
void SndRandomStateMarkPlayed(SndRandomState* s, uint16_t i);
bool SndRandomStateIsPlayed(const SndRandomState* s, uint16_t i);
void SndRandomStateResetPlayed(SndRandomState* s);
void SndRandomStateBlock(SndRandomState* s, uint16_t i);
void SndRandomStateUnblock(SndRandomState* s, uint16_t i);
bool SndRandomStateIsBlocked(const SndRandomState* s, uint16_t i);
// A 30-bit draw modulo the remaining weight; 0 when nothing weighs.
uint32_t SndRandomStateRand30(SndRandomState* s);

SndSequenceState* SndSequenceStateCreate();
void SndSequenceStateConstruct(SndSequenceState* s);

// How a playlist is drawn from.
struct SndRandomParams {
  const SndPlaylist* list;
  uint16_t avoidRepeat;
  bool shuffle;
  bool weighted;  // some weight differs from the default
};

// The next random item. *cont = false when the loop record ends the
// selection at a new cycle.
uint16_t SndRandomDraw(const SndRandomParams& p, SndRandomState* s, bool* cont, SndChainLoop* loop);
// Enters an item into the avoid-repeat history (standard type). 2 when the
// history cannot grow (a new cycle then starts at the next draw).
SNDRESULT SndRandomStateRemember(const SndRandomParams& p, SndRandomState* s, uint16_t i);
// The next sequence position over `count` items; pingPong turns back at the
// end instead of restarting. *cont = false when the loop record ends the
// selection at a wrap.
int16_t SndSequenceStep(uint16_t count, bool pingPong, SndSequenceState* s, bool* cont, SndChainLoop* loop);
