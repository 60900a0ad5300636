// The sound object hierarchy: nodes read from banks (sounds, grouping nodes
// and the stand-in buses), their property tables and common body, parameter
// gathering up the tree, the play path down to voice creation, and the
// instance counting of each node.
#pragma once

#include "sound/core/SndAction.h"
#include "sound/core/SndBankItems.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStates.h"
#include "sound/hierarchy/SndPaths.h"
#include "sound/hierarchy/SndPlaylist.h"

class CSndHierarchyNode;
class CSndSoundTreeNode;
class CSndParentNode;
class CSndBusNode;
class CSndPendingAction;
class CSndCrossfadeLayer;
struct SndContinuousItem;
struct SndContinuousContext;

// Node types (NodeType).
enum : uint32_t {
  SND_NODE_BUS = 0,
  SND_NODE_GROUPING = 1,
  SND_NODE_RANDOM_SEQUENCE = 2,
  SND_NODE_SOUND = 3,
  SND_NODE_SWITCH = 4,
  SND_NODE_LAYER = 5,
  SND_NODE_CONTAINER_CHILD = 11,
  SND_NODE_AUX_BUS = 12,
};

// Flag word bits.
enum : uint32_t {
  SND_NF_MAX_INSTANCES = 0x3FF,
  SND_NF_NEWEST_FIRST = 1u << 10,
  SND_NF_USE_VIRTUAL = 1u << 11,
  SND_NF_OVERRIDE_VIRTUAL = 1u << 12,
  SND_NF_LIMIT_SCOPE = 1u << 13,
  SND_NF_OVERRIDE_EFFECT = 1u << 14,
  SND_NF_GLOBAL_LIMIT = 1u << 15,
  SND_NF_DISTANCE_OFFSET = 1u << 16,
  SND_NF_OVERRIDE_PRIORITY = 1u << 17,
  SND_NF_USE_STATES = 1u << 18,
  SND_NF_DESTROYING = 1u << 19,
  SND_NF_IN_BUS_TABLE = 1u << 20,
  SND_NF_OVERRIDE_POSITIONING = 1u << 23,
  SND_NF_PANNING_2D = 1u << 24,
  SND_NF_OVERRIDE_EFFECTS = 1u << 25,
  SND_NF_OVERRIDE_MIDI = 1u << 26,
  SND_NF_OVERRIDE_NOTE_TRACKING = 1u << 27,
  SND_NF_NOTE_TRACKING = 1u << 28,
  SND_NF_NOTE_OFF_BREAKS_LOOP = 1u << 29,
};

// Command carried down the tree by stop, pause, resume and the other
// controlling actions.
struct SndExecuteActionRecord {
  uint32_t type;  // 0 stop, 1 pause, 2 resume, 3 stop looping, 4 seek, 5 release envelopes
  CSndRegisteredObj* gameObj;  // null: all
  SndPlayingID playingID;      // 0: all
  int32_t transitionMs;
  uint32_t curve;
  uint32_t fadeExtra;
  uint8_t busFlag;    // containers skip children with an override bus
  uint8_t stateFade;  // pause and resume also reach the state-property fades
  uint8_t resumeAll;
  CSndHierarchyNode* node;  // stop looping: the asking node
  const SndExceptionList* except;
  float seekValue;
  uint8_t seekFlags;
};

struct SndPlayFade {
  int32_t transitionMs;
  uint32_t curve;
  uint32_t extra;
};

// One play on its way down the tree.
struct SndPlayRequest {
  uint32_t playKind;
  CSndHierarchyNode* creator;
  CSndRegisteredObj* gameObj;
  const SndPlayFade* playFade;
  uint32_t playParams[3];
  SndExternalSourceArray* externals;
  SndPlayingID playingID;
  uint32_t pathDepth;
  int16_t path[32];
  uint32_t continuousMask;
  uint32_t pauseFlag;
  uint32_t sampleOffset;
  SndContinuousContext* chainContext;
  uint32_t sequenceValue;
  uint8_t midiStatus, midiChannel, midiNote, midiVelocity;
  SndUniqueID midiTarget;
  struct CSndMidiNoteTracker* tracker;
  uint8_t flags;  // bit 0 filter the ancestors, bit 1 origin, bit 2 delay applied
  // The play and pause fades of the item before, in a continuous chain: the
  // voice joins them (no reference held here).
  struct CSndFadeTransition* carriedPlayFade;
  struct CSndFadeTransition* carriedPauseFade;
  CSndPath* carriedPath;  // its 3D path, which the voice joins
  // Its modulator contexts, which the voice shares (no reference held here).
  const struct SndModulatorData* carriedModulators;
};

// The record shared by everything one MIDI note-on started.
struct CSndMidiNoteTracker {
  struct NodeEntry {
    NodeEntry* next;
    float noteOffMode;
    CSndHierarchyNode* node;  // reference held
    uint16_t channelNote;
  };
  // Kind 1 started by the note-off, 2 the note-off breaks its loop, 3 the
  // note-off stops it.
  struct VoiceEntry {
    VoiceEntry* next;
    uint32_t kind;
    CSndPBI* voice;
  };
  struct ActionEntry {
    ActionEntry* next;
    uint32_t mode;  // how a note-off cancels it (as SndCancelPendingInstancesOfAction)
    CSndActionItem* action;
  };
  template <class E>
  struct List {
    E* head = nullptr;
    E* tail = nullptr;
    E* free = nullptr;
    uint32_t maximum = 16;
    uint32_t count = 0;
  };
  int32_t refCount = 1;
  uint8_t noteOn[4] = {};            // type, channel, note, velocity
  CSndRegisteredObj* gameObj = nullptr;  // one reference
  List<NodeEntry> nodes;
  List<VoiceEntry> voices;
  List<ActionEntry> actions;
  void* owner = nullptr;
};
CSndMidiNoteTracker* SndMidiNoteTrackerCreate();
int32_t SndMidiNoteTrackerAddRef(CSndMidiNoteTracker* t);
int32_t SndMidiNoteTrackerRelease(CSndMidiNoteTracker* t);
// A voice of a note joins (holding the tracker) and leaves its list.
void SndMidiNoteTrackerAddVoice(CSndMidiNoteTracker* t, CSndPBI* voice, uint32_t kind);
void SndMidiNoteTrackerRemoveVoice(CSndMidiNoteTracker* t, CSndPBI* voice);

// A source as a sound, a voice or a music track describes it.
struct CSndSourceDescription {
  uint32_t sourceID;
  uint32_t file;
  uint32_t offset;
  uint32_t size;
  uint16_t typeWord;
  uint16_t typeHigh;
  const void* data;  // given data, or the owned file name (type 1 with bit 10)
  uint32_t codec;
  uint32_t SourceType() const { return (typeWord >> 2) & 0x1F; }
};
void SndSourceDescInit(CSndSourceDescription* d);
void SndSourceDescClear(CSndSourceDescription* d);
void SndSourceDescSetMedia(CSndSourceDescription* d, uint32_t codec, uint32_t sourceID, uint32_t file, uint32_t offset,
                           uint32_t size, uint16_t typeWord);
void SndSourceDescSetPlugin(CSndSourceDescription* d, uint32_t sourceID);
SNDRESULT SndSourceDescPrepareMedia(const CSndSourceDescription* d);
void SndSourceDescUnprepareMedia(const CSndSourceDescription* d);

// Parameters a voice gathers from its node and every ancestor.
struct SndGainEntry {
  const void* owner;  // a node, or a crossfade layer
  bool global;
  float gain;
};
struct SndGatheredParams {
  float volume, additionalVolume, pitch, lowPass, highPass, busVolume;
  bool levelFlag, levelSet;
  float rangeValue;
  uint8_t rangeFlags;  // bit 0 set, bit 1 the node's flag
  float userSendVolume[4];
  uint32_t userSendBus[4];
  bool userSendsSet;
  float gameSendVolume;
  bool useGameSends, gameSendsSet;
  float outputBusVolume, outputBusFilter1, outputBusFilter2;
  // One gain entry per owner met on the way up, as deep as the chain goes:
  // the first 8 here, the others in `moreGains` (the default pool, grown
  // on demand; SndGatheredParamsRelease frees it).
  SndGainEntry gains[8];
  SndGainEntry* moreGains;
  uint32_t gainCount, moreGainsCapacity;
  const SndGainEntry& Gain(uint32_t i) const { return i < 8 ? gains[i] : moreGains[i - 8]; }
};
// Adds a gain entry; false (the entry lost) only when memory runs out.
bool SndGatheredParamsAddGain(SndGatheredParams& out, const void* owner, bool global, float gain);
void SndGatheredParamsRelease(SndGatheredParams& out);
struct SndGatheredRanges {
  float volume, additionalVolume, pitch, lowPass, highPass;
};
enum : uint32_t {
  SND_GATHER_VOLUME = 1,
  SND_GATHER_PITCH = 2,
  SND_GATHER_LOWPASS = 4,
  SND_GATHER_HIGHPASS = 8,
  SND_GATHER_BUS_VOLUME = 16,
  SND_GATHER_RANGE = 32,
  SND_GATHER_ALL = 63,
};

// A playback limiter: its maximum and behaviour, and its voices by
// effective priority (highest first; equal priorities by serial, the
// newest last with newest-first, else the oldest last).
struct SndLimiter {
  uint16_t maximum;
  uint8_t newestFirst;
  uint8_t useVirtual;
  CSndPBI** voices;
  uint32_t voiceCount, voiceCapacity;
  SndLimiter* nextActive;
  uint8_t activeKind;  // 0 not active, else the kind + 1 of the list it is on
};

// What a voice counts at each node on its way up.
struct SndCountingRecord {
  float priority;
  CSndRegisteredObj* gameObj;
  SndLimiter* nodeLimiter;
  SndLimiter* busLimiter;
  uint16_t flags;  // bit 0 count on the override bus too
  uint16_t limitedCount;
  uint8_t counted;
  uint8_t returningFromVirtual;
};

struct SndActivityRecord {
  struct ObjectEntry {
    CSndRegisteredObj* gameObj;
    SndLimiter* limiter;
    uint16_t count;
    uint16_t virtualCount;
  };
  ObjectEntry* objects;
  uint32_t objectCount, objectCapacity;
  CSndPBI* voices;
  SndLimiter global;
  CSndHierarchyNode** children;
  uint32_t childCount, childCapacity;
  uint16_t playCount;
  uint16_t activityCount;
  uint16_t instanceCount;
  uint16_t virtualCount;
  uint8_t flags;  // bit 0 the limit counts across game objects
};

// Effects attached to a node.
struct SndEffectSlots {
  uint32_t stamp;
  struct Slot {
    uint32_t effectID;
    uint8_t isShareset;
    uint8_t rendered;
  } slots[4];
  uint8_t bankBypass;
};

// A parameter change on its way down to the voices of a subtree: the
// game-parameter target, whose game object it concerns (null: all) and the
// difference to add (target 8: the new value).
struct SndParamChangeRecord {
  uint32_t target;
  SndRTPCKey key;
  float value;
  uint8_t busFlag;  // skip children that route to a bus of their own
  // A change for a wider scope leaves the voices whose key holds a value
  // of its own (null: every voice takes it).
  const CSndRtpcOverrideTest* overridden = nullptr;
};

// Modifications that value actions made for one game object (or for all).
// Each value may be moving under a fade, which reports here frame by frame;
// the node then tells its subtree what changed.
class SndModRecord final : public CSndFadeTarget {
 public:
  void OnFadeEvent(uint32_t kind, float value, bool finished) override;
  SndStateValue* Find(uint8_t id) const {
    return static_cast<SndStateValue*>(SndPropBundle::Find(values, id, sizeof(SndStateValue)));
  }
  // The stored value; 1.0 for an unset gain multiplier, else 0.
  float Value(uint8_t id) const;

  CSndHierarchyNode* node = nullptr;
  CSndRegisteredObj* gameObj = nullptr;
  uint8_t* values = nullptr;  // SndPropBundle of SndStateValue
  uint8_t bypass = 0;
};
// Running fades lose the record as user; the record is freed.
void SndModRecordDestroy(SndModRecord* r);

// The 3D positioning part of a body, kept as read.
struct SndPositioningRecord {
  uint32_t attenuationID;
  uint8_t flags;
  uint8_t bits3d;
  uint8_t pathMode;
  uint32_t transitionTime;
  uint8_t* vertices;  // count x 16 bytes
  uint32_t vertexCount;
  uint8_t* playList;  // count x 20 bytes (item, then three ranges)
  uint32_t playListCount;
  // Where the next play continues the play list: the item and the played
  // flags (a reference held), left there by the last play's path.
  SndPathContinuation path;
};

// What a play could reach for one game object: the sources it could play
// and the game-sync groups the choice depends on (stream-cache pinning).
struct SndSourceCollector {
  CSndRegisteredObj* gameObj;
  uint32_t changedGroup;  // 0: none
  uint32_t newValue;      // the changed group's new value
  const CSndSourceDescription** sources;
  uint32_t sourceCount, sourceCapacity;
  struct Group {
    uint32_t type;
    uint32_t id;
  }* groups;
  uint32_t groupCount, groupCapacity;
  bool failed;  // an array could not grow
};
void SndSourceCollectorInit(SndSourceCollector* c, CSndRegisteredObj* gameObj, uint32_t changedGroup,
                            uint32_t newValue);
void SndSourceCollectorFree(SndSourceCollector* c);
// Appends a source read from a file (source type 1) unless its bank record
// keeps it out of the collection (type bit 11); other sources are left out.
void SndSourceCollectorAddSource(SndSourceCollector* c, const CSndSourceDescription* source);
void SndSourceCollectorAddGroup(SndSourceCollector* c, uint32_t type, uint32_t id);

struct SndDescendantRecord {
  SndUniqueID id;
  SndUniqueID parentID;
  uint32_t depth;
};

class CSndHierarchyNode : public CSndIndexedObject, public CSndStatePropertyOwner, public CSndRtpcNodeTarget {
 public:
  explicit CSndHierarchyNode(SndUniqueID id);
  ~CSndHierarchyNode() override;

  int32_t AddRef() override;
  int32_t Release() override;

  virtual uint32_t NodeType() const = 0;
  virtual bool IsPlayable() const { return true; }
  virtual void OnBeforeDestroy();
  virtual void SetParent(CSndParentNode* p) { parent = p; }
  virtual void SetOverrideBus(CSndBusNode* b) { overrideBus = b; }
  virtual SNDRESULT AddChild(CSndHierarchyNode*) { return SND_Success; }
  SNDRESULT AddChildByID(SndUniqueID id);
  virtual void RemoveChild(CSndHierarchyNode*) {}
  // The child of that ID leaves (nothing when there is none).
  virtual void RemoveChildByID(SndUniqueID) {}
  // Records the descendants depth first ({ID, parent's ID, depth}, the
  // children at `depth`) while *count < max.
  virtual void CollectDescendants(uint32_t, SndDescendantRecord*, uint32_t*, uint32_t) const {}
  virtual SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) = 0;
  virtual SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) = 0;
  virtual SNDRESULT PrepareMedia() { return SND_Success; }
  virtual void UnprepareMedia() {}
  virtual void RemoveGameObjectData(CSndRegisteredObj*) {}
  // The sources a play could reach (and the groups that choice reads).
  virtual void CollectSources(SndSourceCollector&) {}
  // The voices of a game object (null: all) and playing ID (0: all) stop
  // looping and play to their end; `asking` is the node that asks.
  virtual void PlayToEnd(CSndRegisteredObj* o, CSndHierarchyNode* asking, SndPlayingID id);
  // Positioning changes (targets 65 and above); counted while nothing renders.
  virtual void OnPositioningParamChanged(float value, uint32_t target, CSndRegisteredObj* gameObj);
  virtual void ApplyPositioningChange(float, uint32_t, CSndRegisteredObj*) {}

  // Parameter changes for the voices of the subtree. NotifyParamDelta
  // hands the change on when the target applies here.
  bool NotifyParamDelta(const SndParamChangeRecord& rec);
  virtual bool ParamAppliesHere(uint32_t) const { return true; }
  virtual bool OwnsRoutingParam(uint32_t) const { return false; }
  virtual void ApplyParamChange(const SndParamChangeRecord&) {}
  virtual void ForwardParamChange(const SndParamChangeRecord& rec) { ApplyParamChange(rec); }
  virtual void ApplyGainEntryAll(const CSndHierarchyNode*, float, bool) {}
  virtual void ApplyGainEntry(const CSndHierarchyNode*, CSndRegisteredObj*, float) {}
  virtual void ApplyBypass(uint32_t, uint32_t, CSndRegisteredObj*) {}
  // An effect slot now holds another effect (or none).
  virtual void OnEffectSlotChanged(uint32_t) {}
  virtual void OnOtherParamChange(float, uint32_t, CSndRegisteredObj*) {}
  // A game-parameter curve of the node on a target goes: the voices below
  // gather without it, and a pan returns to the node's property.
  void OnParamUnsubscribed(uint32_t target, uint32_t curveID);
  // New maximum of instances: from a game parameter it changes only the
  // limiters (of one game object when given), otherwise also flag bits 0-9.
  // From a game parameter changed for every game object (no `gameObj`), a
  // per-game-object limiter whose game object holds its own value (the
  // filter says so) keeps its maximum.
  void SetMaxInstances(uint32_t max, CSndRegisteredObj* gameObj, const CSndRtpcOverrideTest* filter,
                       bool fromGameParameter);

  // Modifications by value actions. The record of a game object (null:
  // the one for all), created on demand; a bus keeps only the one for all.
  virtual SndModRecord* ModsForGameObject(CSndRegisteredObj*, bool) { return nullptr; }
  // Value actions: mode 0 reset, 1 absolute, 2 relative. A duration fades
  // the value over frames along the curve.
  void SetModValue(uint8_t prop, CSndRegisteredObj* o, uint32_t mode, float value, uint32_t curve = 4,
                   int32_t ms = 0);
  virtual void ResetModValue(uint8_t prop, uint32_t curve = 4, int32_t ms = 0);
  void SetModMultiplier(CSndRegisteredObj* o, float value, uint32_t curve = 4, int32_t ms = 0);
  void ResetModMultiplier(CSndRegisteredObj* o, uint32_t curve = 4, int32_t ms = 0);
  virtual void ResetAllMultipliers(uint32_t curve = 4, int32_t ms = 0) { ResetModMultiplier(nullptr, curve, ms); }
  // The bypass bits under the mask, in every record.
  virtual void SetBypassBits(uint8_t bits, uint8_t mask);

  // Counting (voices call these; the bus stand-in passes them up).
  virtual SNDRESULT IncrementPlayCount(SndCountingRecord& rec);
  virtual void DecrementPlayCount(SndCountingRecord& rec);
  virtual void IncrementVirtualCount(SndCountingRecord& rec);
  virtual void DecrementVirtualCount(SndCountingRecord& rec);

  // CSndStatePropertyOwner.
  uint32_t IncrementActivity(uint32_t kind) override;
  void DecrementActivity(uint32_t kind) override;
  // A value the voices below gathered changed: each re-gathers before its
  // next frame.
  void Refresh(uint32_t) override;

  // CSndRtpcNodeTarget.
  bool HasActivePlayback() const override { return activity && activity->playCount; }
  void OnParamValueChanged(SndRTPCSubscription* sub, uint32_t paramID, uint32_t rtpcID, float value,
                           const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) override;
  void RefreshParam(uint32_t) override;

  // Properties: the bundle value, or the default.
  float PropFloat(uint8_t id) const;
  int32_t PropInt(uint8_t id) const;
  bool Driven(uint32_t target) const { return target < 64 && (drivenMask >> target) & 1; }
  // Converted value of a driven target for a key (0 when not driven).
  float TargetValue(uint32_t target, const SndRTPCKey& key);
  SndObjectKey Key() const;
  bool IsBusNode() const { return flags & SND_NF_IN_BUS_TABLE; }
  uint32_t MaxInstances() const { return flags & SND_NF_MAX_INSTANCES; }

  CSndStateGroupEntry* stateGroups;
  SndModRecord* globalMods;
  SndEffectSlots* effects;
  SndActivityRecord* activity;
  CSndParentNode* parent;
  CSndBusNode* overrideBus;
  uint8_t* props;
  uint32_t flags;
  uint64_t drivenMask;
  uint32_t refreshCount;
  uint32_t positioningChanges;
};

// Every voice playing below the node gathers its parameters again before
// its next frame.
void SndNodeMarkVoicesDirty(CSndHierarchyNode* n);
// Registers the node in the node or bus table by its flag bit 20.
void SndNodeRegisterInIndex(CSndHierarchyNode* node);
SNDRESULT SndNodeExecuteStop(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms, uint32_t curve);
SNDRESULT SndNodeExecutePause(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms, uint32_t curve);
SNDRESULT SndNodeExecuteResume(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms,
                               uint32_t curve);
bool SndNodeCountActivity(CSndHierarchyNode* n);
void SndNodeUncountActivity(CSndHierarchyNode* n);
// Override bus of the node or its nearest ancestor that has one.
CSndBusNode* SndNodeGetOutputBus(CSndHierarchyNode* n);
bool SndIsNodeInExceptList(const CSndHierarchyNode* n, const SndExceptionList* list);
// True when other is the node or one of its ancestors (parents, then the
// first override bus met and its bus chain).
bool SndNodeHasAncestor(const CSndHierarchyNode* n, const CSndHierarchyNode* other);
SNDRESULT SndPrepareNodeByID(SndUniqueID id);
void SndUnprepareNodeByID(SndUniqueID id);
SNDRESULT SndNodeSetEffectSlot(CSndHierarchyNode* n, uint32_t slot, uint32_t effectID, bool shareset, uint32_t stamp);
SNDRESULT SndNodeSetEffectRendered(CSndHierarchyNode* n, uint32_t slot, bool rendered);
// The effect of a slot as the node's voices see it: the node's own slots
// unless an ancestor decides (override-effects bit), null when bypassed.
// Answers the effect ID (0 = none) and the bypass bit.
uint32_t SndNodeEffectOfSlot(const CSndHierarchyNode* n, uint32_t slot, CSndRegisteredObj* gameObj, bool* bypassed);
// Effect attached through property 57 at the nearest deciding node; -1 none.
int32_t SndNodeGetPropertyEffectID(const CSndHierarchyNode* n);
SNDRESULT SndNodeAddStateGroup(CSndHierarchyNode* n, uint32_t group, uint8_t syncType);
SNDRESULT SndNodeSetStateObject(CSndHierarchyNode* n, uint32_t group, uint32_t stateObject, uint32_t state);
void SndNodeSetUseStates(CSndHierarchyNode* n, bool on);
void SndNodePauseResumeStateTransitions(CSndHierarchyNode* n, bool pause);
bool SndActivityRecordCreate(CSndHierarchyNode* n);
// Flag bits 10 and 11 changed: the node's limiters (global and per game
// object) take the new order and the new over-limit behaviour.
void SndNodeLimiterFlagsChanged(CSndHierarchyNode* n);
void SndActivityRecordFreeIfUnused(CSndHierarchyNode* n);

// Every node that is not a bus.
class CSndSoundTreeNode : public CSndHierarchyNode {
 public:
  explicit CSndSoundTreeNode(SndUniqueID id);
  ~CSndSoundTreeNode() override;

  virtual SNDRESULT Play(SndPlayRequest& req) = 0;
  SNDRESULT ExecuteActionExceptChecked(const SndExecuteActionRecord& rec);
  void RemoveGameObjectData(CSndRegisteredObj* o) override;

  // Adds this node's contribution and asks the parent (and the override bus).
  virtual void GatherParameters(SndGatheredParams& out, uint32_t mask, const SndRTPCKey& key, bool withRanges,
                                SndGatheredRanges* ranges, bool withOutputBus);
  SndModRecord* ModsForGameObject(CSndRegisteredObj* o, bool create) override;
  void ResetModValue(uint8_t prop, uint32_t curve = 4, int32_t ms = 0) override;
  void ResetAllMultipliers(uint32_t curve = 4, int32_t ms = 0) override;
  void ResetGameObjectMultipliers(uint32_t curve, int32_t ms);
  float ModValue(uint8_t prop, CSndRegisteredObj* o) const;
  bool ParamAppliesHere(uint32_t target) const override;
  bool OwnsRoutingParam(uint32_t target) const override;
  // Run-time property changes.
  // Effect slots and positioning reach the voices below.
  void OnEffectSlotChanged(uint32_t slot) override;
  void ApplyPositioningChange(float value, uint32_t target, CSndRegisteredObj* o) override;
  virtual SNDRESULT SetFloatProperty(uint8_t id, float value, float rangeMin, float rangeMax);
  virtual SNDRESULT SetIntProperty(uint8_t id, int32_t value, int32_t rangeMin, int32_t rangeMax);
  void SetBypassBits(uint8_t bits, uint8_t mask) override;
  // The farthest distance of the attenuation that decides the positioning:
  // the last point of its first curve; false (and 0) without one.
  bool MaxAttenuationDistance(float* out) const;

  SndModRecord** objectMods;
  uint32_t objectModCount, objectModCapacity;
  // Continues the continuous chain of a request (1, 3 when nothing more is
  // to be scheduled, 2 on failure).
  virtual SNDRESULT PlayNextInChain(SndPlayRequest& req);
  // What a container that plays a list in continuous mode answers for an
  // item of a chain: the next child (0 when the chain ends here, with the
  // index it chose), its transition mode and time in milliseconds.
  virtual SndUniqueID SelectNextInChain(CSndRegisteredObj*, SndContinuousItem&, uint16_t*) { return 0; }
  virtual uint32_t ChainTransitionMode() const { return 0; }
  virtual float ChainTransitionMs(CSndRegisteredObj*) { return 0.0f; }

  // The crossfade layers that include this node (no reference; a layer
  // detaches itself before it goes).
  CSndCrossfadeLayer** layers = nullptr;
  uint32_t layerCount = 0, layerCapacity = 0;

  SndPositioningRecord* positioning;
  uint8_t* ranges;        // SndPropBundle of {min, max}
  uint32_t* auxBuses;     // four user auxiliary bus IDs
  uint32_t settings;      // 24-bit settings word
};

// The 2D panning block {pan left-right, front-back, centre percentage,
// panning enabled} of the node that decides a voice's positioning; true when
// a pan is driven by a game parameter.
bool SndNodeGet2DPanning(CSndSoundTreeNode* n, const SndRTPCKey& key, float out[4]);

// The positioning of a voice of `n`, from the nearest node that overrides
// it (or the root): the positioning kind (driven by target 10 when it is),
// the 3D mode, the 2D pans and, on first use, the voice's own copy of the
// 3D parameters with the driven emitter offsets. 52 when the copy cannot be
// made.
SNDRESULT SndNodeGetPositioning(CSndSoundTreeNode* n, CSndPositioningParams** copy, const SndRTPCKey& key,
                                uint8_t* kindOut, uint8_t* typeOut, float panOut[4]);
// The same query for music voices: the pans and, with a record, its driven
// emitter offsets (flag bit 2 set when an offset is driven, so that no path
// moves the emitter). True when a pan is driven.
bool SndNodeGetPositioningForMusic(CSndSoundTreeNode* n, const SndRTPCKey& key, float panOut[4],
                                   CSndPositioningParams* record);
// The emitter offsets driven by targets 37 (x) and 38 (z), in percent of the
// attenuation's maximum distance when there is one; `out` is untouched and
// the answer false when neither is driven.
bool SndNodeGetPositionOffsets(CSndSoundTreeNode* n, const SndRTPCKey& key, float out[3]);
// Where the next play of the node's 3D path continues, kept by the nearest
// node with 3D parameters; null when none has them.
SndPathContinuation* SndNodePositioningPathField(CSndSoundTreeNode* n);
// The below-threshold behaviour of the nearest node that overrides it (or
// the root); `queueOut` receives its virtual-voice queue behaviour.
uint8_t SndNodeGetInheritedBehaviourPair(const CSndHierarchyNode* n, uint8_t* queueOut);

// Reads the common part of a node body; effectsOnly reads just the rendered
// flags of the effects part.
SNDRESULT SndNodeSetInitialValues(CSndSoundTreeNode* n, const uint8_t*& cursor, uint32_t& remaining,
                                  bool effectsOnly);
// State groups and game-parameter curves (subscribed with the kind given).
SNDRESULT SndNodeReadSyncsAndCurves(CSndHierarchyNode* n, const uint8_t*& cursor, uint32_t& remaining,
                                    uint32_t subscriptionKind);
// Whether the node (or an ancestor) may own a routing target.
bool SndNodeOwnsRoutingParam(const CSndSoundTreeNode* n, uint32_t target);

class CSndParentNode : public CSndSoundTreeNode {
 public:
  explicit CSndParentNode(SndUniqueID id) : CSndSoundTreeNode(id), children(nullptr), childCount(0), childCapacity(0) {}
  ~CSndParentNode() override;
  virtual SNDRESULT CanAddChild(CSndHierarchyNode* child) = 0;
  SNDRESULT AddChild(CSndHierarchyNode* child) override;
  void RemoveChild(CSndHierarchyNode* child) override;
  void RemoveChildByID(SndUniqueID id) override;
  void CollectDescendants(uint32_t max, SndDescendantRecord* out, uint32_t* count, uint32_t depth) const override;
  CSndHierarchyNode* FindChild(SndUniqueID id) const;  // halving search
  SNDRESULT ReserveChildren(uint32_t n);
  SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) override;
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  SNDRESULT PrepareMedia() override;
  void UnprepareMedia() override;
  void CollectSources(SndSourceCollector& c) override;
  // Forwarded to the active children.
  void ApplyParamChange(const SndParamChangeRecord& rec) override;
  void ForwardParamChange(const SndParamChangeRecord& rec) override;
  void ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool busOnly) override;
  void ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) override;
  void ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* o) override;

  CSndHierarchyNode** children;
  uint32_t childCount, childCapacity;

 protected:
  // The refusals every parent shares (21, 5, 23 with the cycle check).
  SNDRESULT CommonChildChecks(CSndHierarchyNode* child) const;
};

class CSndGroupingNode : public CSndParentNode {
 public:
  explicit CSndGroupingNode(SndUniqueID id) : CSndParentNode(id) {}
  uint32_t NodeType() const override { return SND_NODE_GROUPING; }
  SNDRESULT Play(SndPlayRequest&) override { return 0; }
  SNDRESULT CanAddChild(CSndHierarchyNode* child) override { return CommonChildChecks(child); }
};
CSndGroupingNode* SndGroupingNodeCreate(SndUniqueID id);
SNDRESULT SndGroupingNodeSetInitialValues(CSndGroupingNode* n, const uint8_t* body, uint32_t size);

// Base of the playable containers: which types may become children.
class CSndContainerNode : public CSndParentNode {
 public:
  explicit CSndContainerNode(SndUniqueID id) : CSndParentNode(id) {}
  SNDRESULT CanAddChild(CSndHierarchyNode* child) override;
};

// --- continuous chains --------------------------------------------------------

class CSndContinuousChain;

// One level of a continuous chain: the container whose list it continues
// (its selection state with it), or, for a fork made by a multi-play node,
// that node and the chain the fork came from.
struct SndContinuousItem {
  CSndSoundTreeNode* node;       // reference held
  SndPlaylistState* selection;   // the container's play-list state for this chain (owned)
  SndChainLoop loop;
  CSndContinuousChain* parent;   // fork items: the chain forked from (reference held)
  bool fork;
};

// The items a continuous play runs through, shared by the voices and the
// continuation actions of one chain (reference counted).
class CSndContinuousChain {
 public:
  SndContinuousItem* items = nullptr;
  uint32_t count = 0, capacity = 0;
  int32_t refCount = 1;
  // The dynamic sequence whose list follows once the items are done
  // (reference held), or null.
  CSndIndexedObject* dynamic = nullptr;
};
CSndContinuousChain* SndContinuousChainCreate();
void SndContinuousChainAddRef(CSndContinuousChain* c);
void SndContinuousChainRelease(CSndContinuousChain* c);
// Appends an item (the list grows by 2); the chain takes over the item's
// references. 2 when it cannot grow.
SNDRESULT SndContinuousChainPush(CSndContinuousChain* c, const SndContinuousItem& item);
void SndContinuousChainPop(CSndContinuousChain* c);

// Context of a continuous play: its chain and the transition towards the
// next item.
struct SndContinuousContext {
  CSndContinuousChain* chain;  // reference held, null when none
  uint32_t transitionMode;
  float transitionMs;
};
// Copies a context without its chain list.
void SndContinuousContextCopy(SndContinuousContext* dst, const SndContinuousContext* src);
// Releases the chain list of a context.
void SndContinuousContextDestroy(SndContinuousContext* ctx);

// Base of the containers that play several children at once: it counts
// the uses of the continuous chains that its forks continue.
class CSndMultiPlayNode : public CSndContainerNode {
 public:
  struct ChainUse {
    CSndContinuousChain* chain;  // reference held
    uint32_t uses;
  };
  explicit CSndMultiPlayNode(SndUniqueID id) : CSndContainerNode(id) {}
  ~CSndMultiPlayNode() override;
  // Whether the last use of a chain keeps it from being handed back.
  virtual bool KeepsChainsOnRelease() const { return false; }

  ChainUse* chains = nullptr;  // sorted by chain pointer
  uint32_t chainCount = 0, chainCapacity = 0;
};
// Counts a use of the request's chain (out receives it, with a reference;
// null when the request is not continuous or has no chain).
SNDRESULT SndMultiPlayUseChain(CSndContinuousChain** out, const SndPlayRequest& req, CSndMultiPlayNode* node);
// Drops one use of a chain; on the last use the chain is handed to *out
// (with a reference, replacing what out held) unless the node keeps it.
void SndMultiPlayReleaseChain(CSndMultiPlayNode* node, CSndContinuousChain* chain, CSndContinuousChain** out);
void SndMultiPlayReleaseChainUse(CSndMultiPlayNode* node, CSndContinuousChain* chain);
// A fork of a continuous play into one child: the child's new chain gets an
// item that leads back to the request's chain. 52 on failure (the child's
// chain is released).
SNDRESULT SndMultiPlayForkChain(CSndMultiPlayNode* node, SndContinuousContext* childContext,
                                const SndPlayRequest& req, CSndContinuousChain* parentHandle);
// A continuous request that played nothing here gives its use of the chain
// back and, when the chain is handed back, continues it.
SNDRESULT SndMultiPlayContinueChain(CSndMultiPlayNode* node, SndPlayRequest& req);

// A continuation play of a target, scheduled after a number of samples;
// delayApplied marks its initial delay as applied already.
SNDRESULT SndScheduleContinuationPlay(SndUniqueID target, const SndPlayRequest& req, uint32_t samples,
                                      bool delayApplied);
// What a continuous voice adds when it launches the next item of its chain.
struct SndContinuationLaunch {
  class CSndPBI* predecessor;  // faded out when the play fires; null: none
  int32_t predecessorFadeMs;
  uint32_t predecessorCurve;
  uint32_t pauses;  // the pending play waits paused for that many resumes (when not due at once)
  // Fades handed on to the next voice; the pending play follows them meanwhile.
  struct CSndFadeTransition* playFade;
  struct CSndFadeTransition* pauseFade;
  CSndPath* path;  // held until the next item plays
  // The modulator contexts the next voice shares (held until it plays).
  const struct SndModulatorData* modulators;
  class CSndContinuationPlayAction** actionOut;  // the action with a reference; null: not wanted
};
SNDRESULT SndScheduleContinuationPlay(SndUniqueID target, const SndPlayRequest& req, uint32_t samples,
                                      bool delayApplied, const SndContinuationLaunch& launch);
// Milliseconds to samples at the engine's rate, to the nearest, saturating.
uint32_t SndMsToSamples(double ms);
// The next item of a continuous chain for a game object. Levels with
// nothing more to play are popped (*depth moving up the continuous mask);
// a fork whose last branch ended hands its chain back, which goes on from
// its own last item. 1 with the next node's ID, its position written into
// path at *depth and the container that chose it (no reference); 0 when the
// chain ends (it may be left empty); 2 when `fromStart` and a fork waits.
uint32_t SndContinuousChainAdvance(CSndContinuousChain** chain, CSndRegisteredObj* o, uint32_t mask,
                                   uint32_t* depth, int16_t* path, bool fromStart, SndUniqueID* next,
                                   CSndSoundTreeNode** container);
// One more than the deepest path level a continuous container chose, 0 when none.
uint32_t SndContinuousDepth(uint32_t mask);

class CSndSoundNode : public CSndSoundTreeNode {
 public:
  explicit CSndSoundNode(SndUniqueID id);
  ~CSndSoundNode() override;
  uint32_t QueryKind() const override { return 4; }
  uint32_t NodeType() const override { return SND_NODE_SOUND; }
  bool IsPlayable() const override { return source.sourceID != 0; }
  SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) override;
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  SNDRESULT PrepareMedia() override { return SndSourceDescPrepareMedia(&source); }
  void CollectSources(SndSourceCollector& c) override { SndSourceCollectorAddSource(&c, &source); }
  void UnprepareMedia() override { SndSourceDescUnprepareMedia(&source); }
  void GatherParameters(SndGatheredParams& out, uint32_t mask, const SndRTPCKey& key, bool withRanges,
                        SndGatheredRanges* ranges, bool withOutputBus) override;
  SNDRESULT Play(SndPlayRequest& req) override;

  // What the voices would receive, recorded until voices exist.
  void ApplyParamChange(const SndParamChangeRecord& rec) override;
  void ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool busOnly) override;
  void ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) override;
  void ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* o) override;

  CSndSourceDescription source;
  // Records handed to the playing voices until voices exist.
  uint32_t actionsSeen;
  SndExecuteActionRecord lastAction;
  uint32_t paramChangesSeen = 0;
  SndParamChangeRecord lastParamChange = {};
  float paramDeltaSum = 0;  // the deltas received, summed (target 8 carries values)
  uint32_t gainsSeen = 0;
  float lastGain = 1.0f;
  uint32_t bypassesSeen = 0;
};
CSndSoundNode* SndSoundNodeCreate(SndUniqueID id);
SNDRESULT SndSoundNodeSetInitialValues(CSndSoundNode* n, const uint8_t* body, uint32_t size, bool effectsOnly);

struct SndDuckEntry;
struct SndDuckItem;

// A bus: routes sounds, adds its volume, pitch and filters to their voices,
// limits the voices that play through it, ducks other buses while it has
// voices, and may be muted by the global flag.
class CSndBusNode : public CSndHierarchyNode {
 public:
  CSndBusNode(SndUniqueID id, bool aux);
  ~CSndBusNode() override;
  uint32_t NodeType() const override { return aux_ ? SND_NODE_AUX_BUS : SND_NODE_BUS; }
  SNDRESULT CanAddChild(CSndHierarchyNode* child) const;
  SNDRESULT AddChild(CSndHierarchyNode* child) override;
  void RemoveChild(CSndHierarchyNode* child) override;
  SNDRESULT ExecuteAction(const SndExecuteActionRecord& rec) override;
  SNDRESULT ExecuteActionExcept(const SndExecuteActionRecord& rec) override;
  bool IsMaster() const { return parentBus == nullptr; }
  bool IsMixingBus() const;
  // Counts and activity are kept here and passed up the bus chain.
  SNDRESULT IncrementPlayCount(SndCountingRecord& rec) override;
  void DecrementPlayCount(SndCountingRecord& rec) override;
  void IncrementVirtualCount(SndCountingRecord& rec) override;
  void DecrementVirtualCount(SndCountingRecord& rec) override;
  uint32_t IncrementActivity(uint32_t kind) override;
  void DecrementActivity(uint32_t kind) override;
  void OnParamValueChanged(SndRTPCSubscription* sub, uint32_t paramID, uint32_t rtpcID, float value,
                           const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) override;
  void RefreshParam(uint32_t) override;
  void Refresh(uint32_t) override;
  // What reaches the bus's mix buses: its volume, bypass bits, 2D panning
  // and re-created effect slots.
  void ApplyParamChange(const SndParamChangeRecord& rec) override;
  void ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* o) override;
  void OnPositioningParamChanged(float value, uint32_t target, CSndRegisteredObj* gameObj) override;
  void ApplyPositioningChange(float value, uint32_t target, CSndRegisteredObj* gameObj) override;
  void OnEffectSlotChanged(uint32_t slot) override;
  // Its one modification record (mute, values and bypass set by actions).
  SndModRecord* ModsForGameObject(CSndRegisteredObj* o, bool create) override;
  void ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool busOnly) override;

  CSndBusNode* parentBus;
  CSndHierarchyNode** children;  // sounds and containers, by ID, no reference
  uint32_t childCount, childCapacity;
  CSndHierarchyNode** childBuses;  // by ID, no reference
  uint32_t childBusCount, childBusCapacity;
  uint32_t actionsSeen;
  uint32_t recoverySamples;  // 0 none
  uint32_t channelConfig;    // 0: the parent's format
  float maxDuckVolume;
  SndDuckEntry* ducks;  // buses this bus ducks while it plays
  uint32_t duckCount, duckCapacity;
  SndDuckItem** received;  // ducks other buses apply here
  uint32_t receivedCount, receivedCapacity;
  float cachedBusVolume, cachedVoiceVolume;
  uint32_t cacheEpoch;
  uint16_t busFlags;  // bit 0 cache valid, 1-3 ducking state, 4 bank, 7 primary tree, 8 mute-by-flag
  uint32_t mixerPluginID;
  uint8_t mixerShareset;
  uint32_t mixerStamp;  // of the last mixer plug-in change accepted

 private:
  bool aux_;
};
CSndBusNode* SndBusNodeCreate(SndUniqueID id, bool aux);
SNDRESULT SndBusNodeSetInitialValues(CSndBusNode* n, const uint8_t* body, uint32_t size);
// The master buses (audio and the second root met), null when not loaded.
void SndGetMasterBuses(CSndBusNode* out[2]);

// --- play path --------------------------------------------------------------

// Voice creation seam: a test may take the call instead of a voice being made.
typedef SNDRESULT (*SndVoiceCreationFn)(void* cookie, CSndSoundNode* node, const CSndSourceDescription* source,
                                        const SndPlayRequest& req);
void SndSetVoiceCreationSeam(SndVoiceCreationFn fn, void* cookie);
SNDRESULT SndCreatePlaybackInstance(CSndSoundNode* node, const CSndSourceDescription* source,
                                    const SndPlayRequest& req);
// Limiter seam: the counting applies limits through it.
typedef void (*SndLimiterEnforceFn)(void* cookie, CSndHierarchyNode* node, SndLimiter* limiter, float priority,
                                    CSndRegisteredObj* key);
void SndSetLimiterSeam(SndLimiterEnforceFn fn, void* cookie);

SNDRESULT SndNodeFilterMidiEvent(CSndHierarchyNode* node, SndPlayRequest& req);
// 1 play now; 3 a delayed play was scheduled; otherwise a failure.
SNDRESULT SndNodeApplyInitialDelay(CSndSoundTreeNode* node, SndPlayRequest& req);
// The three steps every level runs on the node it plays.
SNDRESULT SndNodePlayStep(CSndSoundTreeNode* node, SndPlayRequest& req);
void SndPlayRequestInit(SndPlayRequest& req);
bool SndNodeMidiNoteTracking(const CSndHierarchyNode* n, int32_t* rootNote);
bool SndNodeMidiPlaysOnNoteOn(const CSndHierarchyNode* n);
float SndNodeMidiNoteOffMode(const CSndHierarchyNode* n);

// Modulators of a voice or a music track context. The node's modulators
// are triggered for a new voice (or context) and then its parent's (flag 1:
// the override bus's too); the data member holds the contexts the triggers
// started (SndModulatorRegistry.h).
struct SndModulatorTrigger {
  // The target whose modulators fire (the pointer its subscriptions name)
  // and its subscription kind; the gather fills both.
  const void* target;
  uint32_t targetKind;
  CSndHierarchyNode* object;  // what asked: attached to voice and note contexts
  CSndRegisteredObj* gameObj;
  uint8_t midiEvent[4];  // status (0 none), channel, note, velocity
  struct CSndMidiNoteTracker* tracker;
  SndUniqueID midiTarget;
  SndPlayingID playingID;
  int32_t frameOffset;  // start offset in samples
  // Origin: 0 a regather (starts no context wider than a voice's), 1 a
  // play, 3 a play a MIDI event started.
  uint32_t flags;
  CSndPBI* voice;
};
struct SndModulatorList;
struct SndModulatorData {
  SndModulatorList* list;
};
void SndModulatorDataInit(SndModulatorData* data);
void SndModulatorDataDestroy(SndModulatorData* data);
SNDRESULT SndNodeTriggerModulators(CSndHierarchyNode* node, SndModulatorTrigger& trigger, SndModulatorData* data,
                                   uint32_t flag);

// Installs the hierarchy's readers, actions and hooks in the core (done once
// by static registration; tests may call it again).
void SndHierarchyRegister();
// The value, game-sync, bypass and trigger actions (part of the above).
void SndRegisterValueActions();
// The voices' steps of the engine frame (part of the above).
void SndVoicesInstall();
