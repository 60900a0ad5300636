// States: state objects read from banks (property values applied while a
// state is current), the state manager with its groups, transitions,
// member entries, followers and observers, the state-group entries through
// which nodes fade between state values, and the preparation of game syncs.
#pragma once

#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndSwitches.h"
#include "sound/core/SndTransition.h"
#include "sound/platform/SndPlatform.h"

// A state object bound to a state that is not loaded.
constexpr SNDRESULT SND_StateObjectNotLoaded = 16;

class CSndStateItem : public CSndIndexedObject {
 public:
  explicit CSndStateItem(SndUniqueID id) : CSndIndexedObject(id), props(nullptr), owner(nullptr) {}
  ~CSndStateItem() override;
  int32_t AddRef() override;
  int32_t Release() override;
  // Property value (f32), or false when the state does not set it.
  bool Value(uint8_t id, float* out) const;

  uint8_t* props;  // SndPropBundle of f32 values, null when the body sets none
  void* owner;     // the node that bound it last
};

// A new state object registered in the state table, or null.
CSndStateItem* SndStateItemCreate(SndUniqueID id);
// Body: u32 ID, byte count n, n property IDs, n f32 values. 1; 52 when the
// bundle cannot be allocated; 56 when the body is short.
SNDRESULT SndStateItemReadBody(CSndStateItem* item, const uint8_t* body, uint32_t size);
inline void SndStateSetOwner(CSndStateItem* s, void* owner) { s->owner = owner; }
inline void SndStateClearOwner(CSndStateItem* s) { s->owner = nullptr; }

// What state changes ask of the node that owns a state-group entry.
class CSndStatePropertyOwner {
 public:
  // 1 when the activity was counted, 0 when it could not be.
  virtual uint32_t IncrementActivity(uint32_t kind) = 0;
  virtual void DecrementActivity(uint32_t kind) = 0;
  virtual void Refresh(uint32_t reason) = 0;

 protected:
  ~CSndStatePropertyOwner() = default;
};

// Value of one state property in an entry: the current value and the fade
// that moves it (null when none). Bundle values are 4-byte aligned, so the
// pointer is kept as bytes.
struct SndStateValue {
  float value;
  CSndFadeTransition* Fade() const {
    CSndFadeTransition* f;
    memcpy(&f, fadeBytes, sizeof f);
    return f;
  }
  void SetFade(CSndFadeTransition* f) { memcpy(fadeBytes, &f, sizeof f); }

 private:
  unsigned char fadeBytes[sizeof(void*)];
};

struct SndStateBinding {
  uint32_t stateID;
  CSndStateItem* item;  // reference held
  uint32_t itemID;
};

// One state group followed by one node. Its fades report through the fade
// kind, which is the property ID.
class CSndStateGroupEntry final : public CSndFadeTarget {
 public:
  void OnFadeEvent(uint32_t kind, float value, bool finished) override {
    SetStateValue(uint8_t(kind), value, finished);
  }
  void SetStateValue(uint8_t id, float value, bool finished);
  SndStateValue* Find(uint8_t id) const {
    return static_cast<SndStateValue*>(SndPropBundle::Find(values, id, sizeof(SndStateValue)));
  }
  float Value(uint8_t id) const {
    SndStateValue* v = Find(id);
    return v ? v->value : 0.0f;
  }

  CSndStateGroupEntry* link = nullptr;      // next member of the group (state manager)
  CSndStateGroupEntry* nextOfNode = nullptr;  // next entry of the owning node
  CSndStatePropertyOwner* owner = nullptr;
  uint8_t* values = nullptr;  // SndPropBundle of SndStateValue
  SndStateBinding* bindings = nullptr;
  uint32_t bindingCount = 0;
  uint32_t bindingCapacity = 0;
  uint32_t groupID = 0;
  uint32_t currentState = 0;
  uint8_t syncType = 0;  // 0 immediate
};

// Creates the entry of a group for an owner: registered as a member of the
// group and set to its current state. Null when the group is not registered
// or memory runs out.
CSndStateGroupEntry* SndStateEntryCreate(CSndStatePropertyOwner* owner, uint32_t groupID);
// Running fades lose the entry (one activity less each), the entry leaves
// its group, its state objects are released and it is freed.
void SndStateEntryDestroy(CSndStateGroupEntry* entry);
// Binds a state of the entry's group to a state object. 1; 16 when the
// object is not loaded (an old binding of the state is gone then); 52.
SNDRESULT SndStateEntrySetStateObject(CSndStateGroupEntry* entry, uint32_t stateObjectID, uint32_t stateID);
CSndStateItem* SndStateEntryFindPropertySet(const CSndStateGroupEntry* entry, uint32_t stateID);
// Writes the current state's values into the entry (running fades are
// retargeted); without a state object, fades stop and every value is 0.
// The owner refreshes afterwards.
void SndStateEntryApplyProperties(CSndStateGroupEntry* entry);
// Pauses (pause true) or resumes every running fade of the entry.
void SndStateEntryPauseResume(CSndStateGroupEntry* entry, bool pause);
// The entry's running fades go, each giving back the activity it counted on
// its owner (while the owner still knows its parent and bus).
void SndStateEntryStopFades(CSndStateGroupEntry* entry);

// Told of IDs posted by command record 10.
class CSndStateObserver {
 public:
  virtual void OnPost(uint32_t id) = 0;

 protected:
  ~CSndStateObserver() = default;
};

// Objects that load media per state or switch value.
class CSndGameSyncPreparer {
 public:
  virtual SNDRESULT Prepare(uint32_t value, bool prepare) = 0;
  CSndGameSyncPreparer* nextPreparer = nullptr;

 protected:
  ~CSndGameSyncPreparer() = default;
};

class CSndStateGroupRegistry {
 public:
  CSndStateGroupRegistry();
  ~CSndStateGroupRegistry();
  SNDRESULT Init();
  SNDRESULT Term();

  SNDRESULT AddGroup(uint32_t group);
  SNDRESULT SetDefaultTime(uint32_t group, uint32_t ms);
  SNDRESULT AddTransition(uint32_t group, uint32_t from, uint32_t to, uint32_t ms, bool bothWays);
  SNDRESULT AddMember(uint32_t group, CSndStateGroupEntry* entry);
  SNDRESULT RemoveMember(uint32_t group, CSndStateGroupEntry* entry);
  uint32_t GetCurrent(uint32_t group) const;
  bool HasGroup(uint32_t group) const { return FindGroup(group) != nullptr; }
  // Transition time of a pair, else the group's default (0 when unknown).
  uint32_t TransitionTime(uint32_t group, uint32_t from, uint32_t to) const;
  uint32_t GroupCount() const { return groupCount_; }
  // The ID of the group at `index` (below GroupCount()), 0 past the end.
  uint32_t GroupIDAt(uint32_t index) const { return index < groupCount_ ? groups_[index].id : 0; }
  void SetState(uint32_t group, uint32_t state, bool immediate, bool bypassHook);

  SNDRESULT AddFollower(CSndSwitchAware* follower, uint32_t group);
  SNDRESULT RemoveFollower(CSndSwitchAware* follower);
  uint32_t FollowerCount() const { return followerCount_; }
  SNDRESULT AddObserver(CSndStateObserver* observer, CSndRegisteredObj* objectFilter);
  SNDRESULT RemoveObserver(CSndStateObserver* observer);
  void PostToObservers(uint32_t id, CSndRegisteredObj* obj);
  // mode 1: only groups without members; otherwise every group.
  SNDRESULT RemoveGroups(uint32_t mode);

  // Preparation of game-sync values (group type 1 state, else switch).
  CSndGameSyncPreparer* FindPreparers(uint32_t group, uint32_t groupType);
  SNDRESULT SubscribePreparer(CSndGameSyncPreparer* s, uint32_t group, uint32_t groupType);
  void UnsubscribePreparer(CSndGameSyncPreparer* s, uint32_t group, uint32_t groupType);
  SNDRESULT PrepareGameSync(uint32_t groupType, uint32_t group, uint32_t value, bool prepare);
  bool IsPrepared(uint32_t groupType, uint32_t group, uint32_t value);

  struct Transition {
    uint32_t from, to, ms;
  };
  struct Group {
    uint32_t defaultMs;
    uint32_t current;
    CSndStateGroupEntry* members;
    Transition* transitions;
    uint32_t transitionCount;
    uint32_t transitionCapacity;
  };
  struct GroupSlot {
    uint32_t id;
    Group* group;
  };
  struct ListNode {
    ListNode* next;
    void* object;  // follower or observer; null once removed during a pass
    uint32_t filter;  // group ID of a follower, group filter of an observer
    CSndRegisteredObj* objectFilter;
  };
  struct PrepRecord {
    PrepRecord* next;
    uint32_t* values;
    uint32_t count;
    uint32_t capacity;
    uint32_t group;
    CSndGameSyncPreparer* tail;
    CSndGameSyncPreparer* head;
  };
  Group* FindGroup(uint32_t group) const;

 private:
  struct NodeList {
    ListNode* head;
    ListNode* freeNodes;
    ListNode* block;  // 8 nodes allocated at Init
    uint32_t count;
  };
  ListNode* TakeNode(NodeList* l);
  void Recycle(NodeList* l, ListNode* n);
  void FreeList(NodeList* l);
  void NotifyFollowers(uint32_t group, uint32_t oldState, uint32_t newState);
  PrepRecord* FindOrCreatePrep(uint32_t group, uint32_t groupType);

  GroupSlot* groups_;
  uint32_t groupCount_;
  uint32_t groupCapacity_;
  NodeList followers_;
  NodeList observers_;
  uint32_t followerCount_;
  bool notifying_;
  bool purgePending_;
  SndMutex prepLock_;
  PrepRecord* prep_[2];  // [0] switch groups, [1] state groups
};
