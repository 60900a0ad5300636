// Switch groups: a switch ID per game object, set directly or driven by a
// game parameter through a curve onto a list of switches, and the follower
// interface through which state and switch groups tell objects of changes.
#pragma once

#include "sound/core/SndRTPCMgr.h"

// Followers of a state group or a switch group (switch containers, music
// switch containers, pinning watchers).
class CSndSwitchAware {
 public:
  virtual ~CSndSwitchAware() = default;
  virtual void OnSwitchChange(uint32_t switchID, const SndRTPCKey& key, uintptr_t extra) = 0;
};

struct SndSwitchFollower {
  CSndSwitchAware* follower;
  SndSwitchFollower* next;
  uint32_t groupID;
  uint8_t active;
};

struct CSndSwitchGroup {
  uint32_t id;
  CSndSwitchGroup* next;
  uint32_t* switches;  // index -> switch ID of a parameter-driven group
  uint32_t switchCount;
  uint32_t switchCapacity;
  uint32_t rtpcID;  // 0: not driven by a game parameter
  uint8_t scaling;
  SndSwitchFollower** followers;  // sorted by address
  uint32_t followerCount;
  uint32_t followerCapacity;
  SndRtpcValueTable values;  // switch IDs (raw 32-bit) keyed by game object
};

enum : uint32_t { SND_GROUP_SWITCH = 0, SND_GROUP_STATE = 1 };

class CSndSwitchGroupRegistry {
 public:
  CSndSwitchGroupRegistry();
  SNDRESULT Init();
  SNDRESULT Term();
  // The group's record, created empty when absent; null when out of memory.
  CSndSwitchGroup* FindGroup(uint32_t groupID);
  CSndSwitchGroup* PeekGroup(uint32_t groupID) const;
  // A group driven by a game parameter: point i maps x to index i, and its y
  // holds the switch ID's raw 32-bit pattern. 1; 52; or the subscription's
  // failure.
  SNDRESULT DefineParamGroup(uint32_t groupID, uint32_t rtpcID, uint8_t scaling, const SndCurvePoint* points,
                             uint32_t count);
  // Switch of a key's game object (falling back to the global value), 0
  // when none.
  uint32_t GetSwitch(uint32_t groupID, const SndRTPCKey& key);
  void RemoveGameObject(CSndRegisteredObj* obj);
  // 1; 2 when a deferred subscription cannot be stored; 52.
  SNDRESULT Subscribe(CSndSwitchAware* follower, uint32_t groupID);
  void Unsubscribe(CSndSwitchAware* follower);
  // While locked (notifications being delivered), subscriptions and
  // unsubscriptions are deferred until the last Unlock.
  void Lock() { ++guard_; }
  void Unlock();
  uint32_t GroupCount() const { return groupCount_; }
  uint32_t FollowerCount() const { return followerCount_; }
  // Calls `visit` with every group record, in no particular order.
  void ForEachGroup(void (*visit)(const CSndSwitchGroup* group, void* cookie), void* cookie) const;

 private:
  SndSwitchFollower* FindFollower(CSndSwitchAware* f) const;
  SNDRESULT SubscribeNow(CSndSwitchAware* follower, uint32_t groupID);
  void UnsubscribeNow(CSndSwitchAware* follower);
  void DestroyGroup(CSndSwitchGroup* g);

  CSndSwitchGroup* groups_[SND_RTPC_BUCKETS];
  uint32_t groupCount_;
  SndSwitchFollower* followers_[SND_RTPC_BUCKETS];
  uint32_t followerCount_;
  struct Deferred {
    uint32_t op;  // 0 subscribe, 1 unsubscribe
    CSndSwitchAware* follower;
    uint32_t groupID;
  };
  Deferred* deferred_;
  uint32_t deferredCount_;
  uint32_t deferredCapacity_;
  int32_t guard_;
};

// Stores the switch of a game object (null: the global value) and, unless
// the group follows a game parameter, tells its active followers. 1 when
// stored, 0 when not.
uint32_t SndSwitchGroupSetSwitch(CSndSwitchGroup* group, uint32_t switchID, CSndRegisteredObj* obj);
// A driven group's converted index changed for a key (inside the guard).
void SndSwitchGroupOnParamChanged(CSndSwitchGroup* group, const SndRTPCKey& key, float index,
                                  const CSndRtpcOverrideTest* overridden);
// Index into a switch list from a converted value: truncation, negative
// gives 0; false for a value that is not a number or past the list.
bool SndSwitchIndex(float value, uint32_t count, uint32_t* index);
// Whether a follower's notification (key, extra) changes the value of game
// object obj: a change for obj itself, or a global one that obj does not
// override with a value of its own (extra: the override check a driven
// group passes, 0 for none).
bool SndSwitchChangeReaches(const SndRTPCKey& key, uintptr_t extra, CSndRegisteredObj* obj);

// Followers of either kind of group (type 1 state group, 0 switch group).
SNDRESULT SndSwitchAwareSubscribe(CSndSwitchAware* follower, uint32_t groupID, uint32_t groupType);
void SndSwitchAwareUnsubscribe(CSndSwitchAware* follower);
uint32_t SndSwitchAwareGetCurrentSwitch(CSndSwitchAware* follower, const SndRTPCKey& key, uint32_t groupID,
                                        uint32_t groupType);
