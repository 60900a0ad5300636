// The music containers: transition rules (how music moves from one segment
// to another) and the nodes that own them, the playlist container with its
// tree of items and the switch container with its decision tree; and their
// playback contexts, the playlist cursor and the switch playback.
#pragma once

#include "sound/core/SndStates.h"
#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndDecisionTree.h"
#include "sound/hierarchy/SndPlaylist.h"
#include "sound/music/SndMusicContexts.h"
#include "sound/music/SndMusicNodes.h"

// The source part of a rule: where the playing music may stop and how.
struct SndMusicSourcePart {
  int32_t fadeOutMs;
  int32_t fadeOutCurve;
  int32_t fadeOutOffset;  // samples
  uint32_t cueFilter;
  uint8_t flags;  // bits 0-4 sync type, bit 5 play the post-exit
  uint32_t SyncType() const { return flags & 0x1F; }
  bool PlayPostExit() const { return flags & 0x20; }
};
constexpr uint8_t SND_SOURCE_PLAY_POST_EXIT = 0x20;

struct SndMusicTransitionSegment {
  SndUniqueID segmentID;
  SndMusicFade fadeIn;
  SndMusicFade fadeOut;
  uint8_t flags;  // bit 0 play the pre-entry, bit 1 play the post-exit
};

struct SndMusicTransitionRule {
  uint32_t* sourceIDs;
  uint32_t sourceCount, sourceCapacity;
  uint32_t* destinationIDs;
  uint32_t destinationCount, destinationCapacity;
  SndMusicSourcePart source;
  SndMusicDestination destination;
  SndMusicTransitionSegment* segment;  // owned, or null
};
constexpr uint32_t SND_RULE_ANY = 0xFFFFFFFFu;

// The engine-wide rule of containers without one: any to any, at the exit
// cue with the post-exit, entering at the entry cue, no fades.
const SndMusicTransitionRule* SndMusicGetDefaultTransitionRule();

// A music node that owns transition rules.
class CSndMusicTransitionNode : public CSndMusicNodeBase {
 public:
  explicit CSndMusicTransitionNode(SndUniqueID id) : CSndMusicNodeBase(id) {}
  ~CSndMusicTransitionNode() override;

  SNDRESULT PrepareOwnMedia() override;
  void UnprepareOwnMedia() override;

  // The matching rule of the highest index; the first rule when none
  // matches; null without rules.
  const SndMusicTransitionRule* FindTransitionRule(uint32_t sourceID, uint32_t destinationID) const;
  // The same, also matching the ancestors of both nodes below the stop
  // node; *viaPlaylist tells whether the destination matched through a
  // playlist container (not written when no rule matched).
  const SndMusicTransitionRule* FindTransitionRuleForNodes(const CSndHierarchyNode* stop, uint32_t sourceID,
                                                           const CSndHierarchyNode* sourceNode,
                                                           uint32_t destinationID,
                                                           const CSndHierarchyNode* destinationNode,
                                                           bool* viaPlaylist) const;
  // A rule lookup that never answers null (the default rule instead).
  const SndMusicTransitionRule* RuleOrDefault(uint32_t sourceID, uint32_t destinationID) const;
  void FreeRules();

  SndMusicTransitionRule* rules = nullptr;
  uint32_t ruleCount = 0, ruleCapacity = 0;
};
// Reads the common music-node body and the rules.
SNDRESULT SndMusicTransitionNodeReadRules(CSndMusicTransitionNode* n, SndBankCursor& c);

// --- playlist container -------------------------------------------------------

enum : uint32_t {
  SND_PLAYLIST_SEQUENCE_CONTINUOUS = 0,
  SND_PLAYLIST_SEQUENCE_STEP = 1,
  SND_PLAYLIST_RANDOM_CONTINUOUS = 2,
  SND_PLAYLIST_RANDOM_STEP = 3,
};

class CSndPlaylistGroup;

// An item of a playlist tree: a leaf plays a segment, a group chooses
// among its children.
class CSndPlaylistItem {
 public:
  virtual ~CSndPlaylistItem() = default;
  virtual bool IsLeaf() const = 0;

  CSndPlaylistGroup* parent = nullptr;
  uint32_t itemID = 0;
  int16_t loopCount = 1;  // 0: forever
  int16_t loopMin = 0, loopMax = 0;
  uint32_t weight = SND_PLAYLIST_DEFAULT_WEIGHT;
};

class CSndPlaylistLeaf final : public CSndPlaylistItem {
 public:
  bool IsLeaf() const override { return true; }
  SndUniqueID segmentID = 0;
};

class CSndPlaylistGroup final : public CSndPlaylistItem {
 public:
  ~CSndPlaylistGroup() override;
  bool IsLeaf() const override { return false; }
  // Destroys the whole subtree (without recursion) and the step state.
  void Clear();
  bool Append(CSndPlaylistItem* child);

  CSndPlaylistItem** children = nullptr;
  uint32_t childCount = 0, childCapacity = 0;
  uint32_t mode = SND_PLAYLIST_SEQUENCE_CONTINUOUS;
  SndPlaylistState* stepState = nullptr;  // owned
  uint8_t weighted = 0;
  uint8_t shuffle = 1;
  uint8_t containsSegment = 0;
  uint16_t avoidRepeat = 0;
};

class CSndMusicPlaylistNode final : public CSndMusicTransitionNode {
 public:
  explicit CSndMusicPlaylistNode(SndUniqueID id) : CSndMusicTransitionNode(id) {}
  ~CSndMusicPlaylistNode() override;
  uint32_t NodeType() const override { return SND_NODE_MUSIC_PLAYLIST; }
  bool AcceptsChildType(uint32_t type) const override { return type == SND_NODE_MUSIC_SEGMENT; }
  SNDRESULT Play(SndPlayRequest& req) override;
  CSndMusicTimelineContext* CreateContext(CSndMusicTimelineContext* parent, CSndRegisteredObj* gameObj,
                                          const SndPlayRequest& req) override;

  CSndPlaylistGroup root;
};
CSndMusicPlaylistNode* SndMusicPlaylistCreate(SndUniqueID id);
SNDRESULT SndMusicPlaylistReadBody(CSndMusicPlaylistNode* n, const uint8_t* body, uint32_t size);

// --- switch container ---------------------------------------------------------

class CSndMusicSwitchNode final : public CSndMusicTransitionNode, public CSndGameSyncPreparer {
 public:
  explicit CSndMusicSwitchNode(SndUniqueID id);
  ~CSndMusicSwitchNode() override;
  uint32_t NodeType() const override { return SND_NODE_MUSIC_SWITCH; }
  bool AcceptsChildType(uint32_t type) const override {
    return type == SND_NODE_MUSIC_SEGMENT || type == SND_NODE_MUSIC_PLAYLIST || type == SND_NODE_MUSIC_SWITCH;
  }
  SNDRESULT Play(SndPlayRequest& req) override;
  CSndMusicTimelineContext* CreateContext(CSndMusicTimelineContext* parent, CSndRegisteredObj* gameObj,
                                          const SndPlayRequest& req) override;
  SNDRESULT PrepareMedia() override;
  void UnprepareMedia() override;
  // The sources of the child the arguments' values lead to (a changed
  // group's new value in place of its current one).
  void CollectSources(SndSourceCollector& c) override;
  // CSndGameSyncPreparer: a value of the level's group was (un)prepared.
  SNDRESULT Prepare(uint32_t value, bool prepare) override { return PrepareSwitchChild(value, prepare); }
  // Property 17 is the decision tree's mode (0 best match, otherwise a
  // weighted draw among the matches).
  static constexpr uint8_t kTreeModeProperty = 17;
  SNDRESULT SetFloatProperty(uint8_t id, float value, float rangeMin, float rangeMax) override;
  SNDRESULT SetIntProperty(uint8_t id, int32_t value, int32_t rangeMin, int32_t rangeMax) override;
  SNDRESULT PrepareSwitchChild(uint32_t switchValue, bool prepare);

  SndUniqueID Resolve(const uint32_t* values) const {
    return SndDecisionTreeResolve(&tree, values, argumentCount);
  }

  uint32_t preparedCount = 0;
  SndDecisionTree tree;
  uint8_t continuePlaying = 1;
  uint32_t* argumentGroups = nullptr;  // owned
  uint8_t* argumentTypes = nullptr;    // owned; 0 switch group, 1 state group
  uint32_t argumentCount = 0;

 private:
  bool UsesGameSyncPreparation() const;
  // The children of the prepared values (and the default path); stops at
  // the first failure, unpreparing what it prepared.
  SNDRESULT PrepareChildren(bool prepare);
};
CSndMusicSwitchNode* SndMusicSwitchCreate(SndUniqueID id);
SNDRESULT SndMusicSwitchReadBody(CSndMusicSwitchNode* n, const uint8_t* body, uint32_t size);

// --- playlist playback ----------------------------------------------------------

// Walks a playlist tree: the levels of groups being chosen from, the leaf
// that plays now and how often it plays again. In snapshot mode the step
// states it changes are saved first, so that a jump can undo them.
class CSndMusicPlaylistCursor {
 public:
  ~CSndMusicPlaylistCursor() { Clear(); }

  // 1 with a first leaf current; 2 when the tree has none (or no memory).
  SNDRESULT Start(CSndMusicPlaylistNode* node, SndPlayingID playingID);
  // Moves on after the current segment was handed out.
  void Advance();
  SNDRESULT NextLeaf();
  // The item with that ID plays next (a group: its next selection).
  SNDRESULT JumpTo(uint32_t itemID);
  void Clear();
  void EndSnapshot();

  struct Level {
    CSndPlaylistGroup* group;
    int16_t loops;
    uint8_t forever;
    SndPlaylistState* state;  // owned, continuous groups only
  };
  struct Saved {
    CSndPlaylistGroup* group;
    SndPlaylistState* copy;  // owned; null: the group had no state
  };

  CSndMusicPlaylistNode* node = nullptr;
  SndPlayingID playingID = 0;
  Level* levels = nullptr;
  uint32_t levelCount = 0, levelCapacity = 0;
  SndUniqueID currentSegment = 0;
  uint32_t currentItem = 0;
  uint8_t valid = 0;
  Saved* saved = nullptr;
  uint32_t savedCount = 0, savedCapacity = 0;
  uint8_t snapshot = 0;
  int16_t remainingPlays = 0;

 private:
  SNDRESULT PushLevel(CSndPlaylistGroup* g);
  void PopLevel();
  // Enters the item (null: selects from the top level first) and goes on
  // selecting until a leaf is current: 1, or 2 when nothing is left.
  SNDRESULT Walk(CSndPlaylistItem* item);
  void MakeCurrent(const CSndPlaylistLeaf* leaf);
  // The child chosen from the top level; false when the level is done.
  bool SelectNext(uint16_t* index);
  SndPlaylistState* StateOf(Level& l, bool create);
  void SaveStepState(CSndPlaylistGroup* g);
};

// The loop count of an item with its random range applied.
int16_t SndMusicPlaylistLoopCount(const CSndPlaylistItem* item);

class CSndPlaylistPlaybackContext final : public CSndSegmentSequenceContext {
 public:
  explicit CSndPlaylistPlaybackContext(CSndMusicPlaylistNode* node);
  ~CSndPlaylistPlaybackContext() override;
  SNDRESULT Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req);

  void OnScheduled() override { cursor.EndSnapshot(); }
  CSndMusicNodeBase* Node() override { return playlistNode; }
  bool AllowsSync() override { return allowsSync; }
  bool ScheduleNextItem() override;
  void ScheduleAhead(int64_t chainTime) override;
  SndSegmentChainItem* FinalItem() override;
  // The chain restarted at a playlist item (0: the first item); null when
  // nothing can play from there.
  SndSegmentChainItem* JumpTo(uint32_t itemID);

  CSndMusicPlaylistNode* playlistNode;
  CSndMusicPlaylistCursor cursor;
  uint8_t allowsSync = 1;

 private:
  SndSegmentChainItem* AppendNext(bool* playPreEntry);
  SndSegmentChainItem* AppendWithRule(SndSegmentChainItem* previous, SndUniqueID segmentID,
                                      const SndMusicSourcePart& source, const SndMusicDestination& destination);
};

// --- switch playback ------------------------------------------------------------

class CSndMusicSwitchPlayback;

// Follows one argument (a state or switch group) of a switch context. A
// value of 0 stands for "none" (its name hash).
class CSndMusicArgumentFollower final : public CSndSwitchAware {
 public:
  void OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t extra) override;
  uint32_t value = 0;
  uint32_t index = 0;
  CSndMusicSwitchPlayback* owner = nullptr;
  bool subscribed = false;
};
constexpr uint32_t SND_SWITCH_NONE = 748895195u;

struct SndSwitchItem {
  SndSwitchItem* next;
  CSndMusicTimelineContext* context;  // one reference
  int64_t cutTime;
  uint8_t cutValid;
  int64_t playTime;
  SndMusicContextFade fadeIn;
  int64_t stopTime;
  SndMusicContextFade fadeOut;
  uint8_t flags;  // bit 0 play pending, bit 1 stop pending, bit 2 leaving
};

class CSndMusicSwitchPlayback final : public CSndMusicTimelineContext {
 public:
  explicit CSndMusicSwitchPlayback(CSndMusicSwitchNode* node);
  ~CSndMusicSwitchPlayback() override;
  SNDRESULT Init(CSndRegisteredObj* gameObj, const SndPlayRequest& req);

  void OnScheduled() override;
  void Process(int64_t time, uint32_t frameLength, SndMusicNextEvent& next) override;
  int32_t Prepare(const SndMusicDestination* entry, int32_t startPosition, const SndMusicSeek* seek,
                  uint32_t* cueOut, uint32_t sourceCue) override;
  void NextSegment(SndMusicTimelineIterator& it, uint32_t flags) override;
  void NextFromChild(SndMusicTimelineIterator& it, CSndMusicTimelineContext* child, int64_t childOffset) override;
  void SyncIterator(SndMusicTimelineIterator& it) override;
  void GetTimeBounds(int64_t* first, int64_t* second) override;
  CSndMusicNodeBase* Node() override { return switchNode; }
  bool IsIdleForTransition() override;
  void StopAtTime(int64_t time) override;
  void OnPendingChange() override;
  SNDRESULT SeekByTime(int32_t* ms, bool snap) override;
  SNDRESULT SeekByPercent(float* fraction, bool snap) override;
  void OnPlayed() override;
  void OnStopped() override;

  void OnArgumentChanged(CSndMusicArgumentFollower* f, uint32_t value, const SndRTPCKey& key, uintptr_t extra);
  SndUniqueID ResolveDestination() const;

  CSndMusicSwitchNode* switchNode;
  CSndMusicArgumentFollower* followers = nullptr;
  uint32_t followerCount = 0;
  SndSwitchItem* first = nullptr;
  SndSwitchItem* current = nullptr;
  SndSwitchItem* pendingSource = nullptr;
  uint8_t flags = 0;  // bit 0 change pending, bit 1 holds itself

 private:
  CSndMusicTimelineContext* CreateDestinationContext(SndUniqueID id);
  SNDRESULT StartSwitching(bool resolve);
  void SwitchNow(const SndMusicSeek* seek);
  void ScheduleTransition(SndUniqueID destinationID, const SndMusicSeek* seek, CSndMusicTimelineContext* dest);
  void PropagatePendingChange();
  bool AncestorInTransition() const;
  void RevertLast(int64_t now);
  SndSwitchItem* NewItem(CSndMusicTimelineContext* ctx);
  void Append(SndSwitchItem* item);
  void DiscardAfter(SndSwitchItem* item);
  SndSwitchItem* Last() const;
  void ProcessItem(SndSwitchItem* item, int64_t t, uint32_t length, const SndMusicNextEvent& next);
  void OnItemReached(SndSwitchItem* item, int64_t offsetInFrame);
  void DestroyFollowers();
};
