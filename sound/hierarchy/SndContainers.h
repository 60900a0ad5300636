// The containers that choose what to play: random/sequence containers
// (one child per play, or a whole playlist in continuous mode), switch
// containers (the children of a switch or state value, followed through
// value changes) and layer containers (every child at once, each under the
// crossfade curves of its layers).
#pragma once

#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndPlaylist.h"

// --- random/sequence container ---------------------------------------------------

// Mode word bits.
enum : uint16_t {
  SND_RS_TRANSITION_MASK = 0xF,  // 0 none, 1-2 crossfade, 3 delay, 4 sample-accurate, 5 trigger rate
  SND_RS_SHUFFLE = 1u << 4,
  SND_RS_SEQUENCE = 1u << 6,
  SND_RS_WEIGHTED = 1u << 9,
  SND_RS_RESET_EACH_PLAY = 1u << 10,
  SND_RS_PING_PONG = 1u << 11,
  SND_RS_CONTINUOUS = 1u << 12,
  SND_RS_GLOBAL = 1u << 13,
  SND_RS_PLAYED = 1u << 14,
};

class CSndRandomSequenceNode final : public CSndContainerNode {
 public:
  CSndRandomSequenceNode(SndUniqueID id, uint32_t mode);
  ~CSndRandomSequenceNode() override;
  uint32_t NodeType() const override { return SND_NODE_RANDOM_SEQUENCE; }
  SNDRESULT Play(SndPlayRequest& req) override;
  void RemoveGameObjectData(CSndRegisteredObj* o) override;
  void OnParamValueChanged(SndRTPCSubscription* sub, uint32_t target, uint32_t rtpcID, float value,
                           const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) override;
  SndUniqueID SelectNextInChain(CSndRegisteredObj* o, SndContinuousItem& item, uint16_t* index) override;
  uint32_t ChainTransitionMode() const override { return mode & SND_RS_TRANSITION_MASK; }
  float ChainTransitionMs(CSndRegisteredObj* o) override;

  bool IsSequence() const { return mode & SND_RS_SEQUENCE; }
  SndRandomParams DrawParams() const {
    return {playlist, avoidRepeat, (mode & SND_RS_SHUFFLE) != 0, (mode & SND_RS_WEIGHTED) != 0};
  }
  // Drops every selection state; a container that played also loses its
  // pending actions and voices.
  void ResetStates();
  // The state of a game object (the global one with global scope), made on
  // first use; null without memory.
  SndPlaylistState* StateFor(CSndRegisteredObj* o);
  SndPlaylistState* NewState() const;

  SndPlaylist* playlist;
  struct ObjectState {
    CSndRegisteredObj* gameObj;
    SndPlaylistState* state;
  };
  ObjectState* states = nullptr;  // sorted by game object
  uint32_t stateCount = 0, stateCapacity = 0;
  SndPlaylistState* globalState = nullptr;
  float transitionMs = 0, transitionMin = 0, transitionMax = 0;
  uint16_t loopCount = 1;
  int16_t loopMin = 0, loopMax = 0;
  uint16_t avoidRepeat = 0;
  uint16_t mode;
};
// mode: 1 sequence, else random. Null on failure.
CSndRandomSequenceNode* SndRandomSequenceCreate(SndUniqueID id, uint32_t mode);
SNDRESULT SndRandomSequenceSetInitialValues(CSndRandomSequenceNode* n, const uint8_t* body, uint32_t size);
// Step selection for a non-continuous play: the child with a reference (its
// playlist index out), null when nothing playable was found.
CSndSoundTreeNode* SndRandomSequenceSelectStep(CSndRandomSequenceNode* n, CSndRegisteredObj* o, uint16_t* index);
// Continuous selection with a chain item's state and loop record: the child
// ID (0 when the chain ends here) and its index.
SndUniqueID SndRandomSequenceSelectNext(CSndRandomSequenceNode* n, CSndRegisteredObj* o, uint16_t* index,
                                        SndPlaylistState** chainState, SndChainLoop* loop);
// Milliseconds: driven target 7 x 1000 + time + minimum + a draw in the
// range; not below 0.
float SndRandomSequenceTransitionTime(CSndRandomSequenceNode* n, CSndRegisteredObj* o);

// --- switch container -----------------------------------------------------------

struct SndSwitchList {
  SndSwitchList* next;
  uint32_t switchID;
  SndUniqueID* children;
  uint32_t count, capacity;
  bool Contains(SndUniqueID id) const;
};
struct SndSwitchChildSettings {
  SndSwitchChildSettings* next;
  SndUniqueID child;
  int32_t fadeOutMs;
  int32_t fadeInMs;
  uint8_t bits;  // 0-2 mode on a change away (1 stop with fade-out), 3 first play only, 4 keep across values
};
// A play remembered for continuous validation.
struct SndSwitchPlayingItem {
  SndSwitchPlayingItem* next;
  uint32_t playParams[3];
  SndExternalSourceArray* externals;  // reference held
  SndPlayingID playingID;
  CSndRegisteredObj* gameObj;  // reference held
  uint32_t pathDepth;
  int16_t path[32];
  uint32_t continuousMask;
  uint32_t paused;
};

class CSndSwitchNode final : public CSndMultiPlayNode, public CSndSwitchAware, public CSndGameSyncPreparer {
 public:
  explicit CSndSwitchNode(SndUniqueID id);
  ~CSndSwitchNode() override;
  uint32_t NodeType() const override { return SND_NODE_SWITCH; }
  bool KeepsChainsOnRelease() const override { return continuousValidation; }
  SNDRESULT Play(SndPlayRequest& req) override;
  void OnBeforeDestroy() override;
  void RemoveChild(CSndHierarchyNode* child) override;
  void CollectSources(SndSourceCollector& c) override;
  SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) override;
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  SNDRESULT PrepareMedia() override;
  void UnprepareMedia() override;
  // CSndSwitchAware: a value changed (continuous validation only).
  void OnSwitchChange(uint32_t value, const SndRTPCKey& key, uintptr_t filter) override;
  // CSndGameSyncPreparer: the game prepared or unprepared a value.
  SNDRESULT OnSwitchPrepared(uint32_t value, bool prepared);
  SNDRESULT Prepare(uint32_t value, bool prepared) override { return OnSwitchPrepared(value, prepared); }

  SndSwitchList* ListOf(uint32_t value) const;
  const SndSwitchChildSettings* SettingsOf(SndUniqueID child) const;
  // The value for a play or a game object.
  uint32_t CurrentValue(const SndRTPCKey& key);
  // Applies a value change to one game object; the last play's result.
  SNDRESULT ChangeValue(CSndRegisteredObj* o, uint32_t value);

  uint32_t prepareCount = 0;
  uint8_t groupType = 0;
  uint32_t groupID = 0;
  uint32_t defaultSwitch = 0;
  bool continuousValidation = false;
  bool subscribed = false;
  SndSwitchList* lists = nullptr;
  SndSwitchChildSettings* settingsList = nullptr;
  SndSwitchPlayingItem* items = nullptr;
};
CSndSwitchNode* SndSwitchNodeCreate(SndUniqueID id);
SNDRESULT SndSwitchNodeSetInitialValues(CSndSwitchNode* n, const uint8_t* body, uint32_t size);

// --- layer container ------------------------------------------------------------

class CSndLayerContainerNode;

class CSndCrossfadeLayer final : public CSndIndexedObject, public CSndRtpcLayerTarget {
 public:
  explicit CSndCrossfadeLayer(SndUniqueID id);
  ~CSndCrossfadeLayer() override;
  int32_t AddRef() override;
  int32_t Release() override;
  uint32_t QueryKind() const override { return 9; }

  // CSndRtpcLayerTarget: the crossfade parameter (a recomputation for a
  // key) and the layer's own curves reach the attached children's voices.
  bool CrossfadeActive() const override;
  void RecomputeForKey(const SndRTPCKey& key, float rawValue) override;
  void SetCrossfadeValue(SndRTPCSubscription* sub, uint32_t target, uint32_t rtpcID, float value,
                         const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) override;
  void RefreshChildren() override;

  struct Association {
    SndUniqueID childID;
    CSndSoundTreeNode* child;  // attached while loaded under the owner
    SndCurvePoint* points;
    uint32_t pointCount;
  };
  Association* FindAssociation(SndUniqueID child);

  Association* associations = nullptr;
  uint32_t associationCount = 0, associationCapacity = 0;
  uint64_t drivenMask = 0;
  CSndLayerContainerNode* owner = nullptr;
  uint32_t crossfadeParam = 0;
  uint8_t crossfadeKind = 0;
};
CSndCrossfadeLayer* SndCrossfadeLayerCreate(SndUniqueID id);
void SndCrossfadeLayerSetOwner(CSndCrossfadeLayer* l, CSndLayerContainerNode* owner);
SNDRESULT SndCrossfadeLayerSetAssociation(CSndCrossfadeLayer* l, SndUniqueID child, const SndCurvePoint* points,
                                          uint32_t count);
SNDRESULT SndCrossfadeLayerRemoveAssociation(CSndCrossfadeLayer* l, SndUniqueID child);
void SndCrossfadeLayerAttachChild(CSndCrossfadeLayer* l, SndUniqueID child);
SNDRESULT SndNodeAddLayer(CSndSoundTreeNode* n, CSndCrossfadeLayer* l);
SNDRESULT SndNodeRemoveLayer(CSndSoundTreeNode* n, CSndCrossfadeLayer* l);
// A layer's share of what a node's voices gather: its own curves and the
// crossfade gain of the node's association.
void SndLayerGather(const CSndCrossfadeLayer* l, const CSndSoundTreeNode* node, SndGatheredParams& out,
                    uint32_t mask, const SndRTPCKey& key);

class CSndLayerContainerNode final : public CSndMultiPlayNode {
 public:
  explicit CSndLayerContainerNode(SndUniqueID id) : CSndMultiPlayNode(id) {}
  ~CSndLayerContainerNode() override;
  uint32_t NodeType() const override { return SND_NODE_LAYER; }
  SNDRESULT AddChild(CSndHierarchyNode* child) override;
  void RemoveChild(CSndHierarchyNode* child) override;
  SNDRESULT Play(SndPlayRequest& req) override;

  CSndCrossfadeLayer** layers = nullptr;  // a reference held on each
  uint32_t layerCount = 0, layerCapacity = 0;
};
CSndLayerContainerNode* SndLayerContainerCreate(SndUniqueID id);
SNDRESULT SndLayerContainerSetInitialValues(CSndLayerContainerNode* n, const uint8_t* body, uint32_t size);

// --- shared by the multi-play containers ---------------------------------------

// Plays one child of a multi-play container with its own copy of the
// request: the continuous context is handed on (one child) or forked
// (several), then the three steps of the play path.
SNDRESULT SndMultiPlayChild(CSndMultiPlayNode* node, CSndSoundTreeNode* child, const SndPlayRequest& req,
                            CSndContinuousChain* chainUse, bool several);
