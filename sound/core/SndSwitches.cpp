/*
 * Keeps a switch ID per game object for each group and tells the group's followers when it
 * changes. A change comes in directly through SndSwitchGroupSetSwitch, or as a list index through
 * SndSwitchGroupOnParamChanged when a game parameter drives the group; both end in Notify. Notify
 * walks the followers under the registry's guard, and subscriptions made meanwhile are queued
 * until the last Unlock replays them in order. Follower records belong to the registry's buckets,
 * while groups hold only sorted pointers to them. The SndSwitchAware functions route a follower to
 * the state manager or to this registry by group type.
 */
#include "sound/core/SndSwitches.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStates.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

uint32_t FollowerBucket(const CSndSwitchAware* f) {
  return uint32_t(reinterpret_cast<uintptr_t>(f) % SND_RTPC_BUCKETS);
}

// Switch values are kept as raw 32-bit patterns in the float slots.
uint32_t SlotBits(const float* slot) {
  // Copies the bits; a numeric conversion from float would turn a small ID such as 1, which is a
  // tiny fraction when read as a float, into 0.
  uint32_t v;
  memcpy(&v, slot, 4);
  return v;
}

// First position whose pointer is not below f, or followerCount when all are below. With 0x10,
// 0x20, 0x40 and f = 0x30, mid 1 moves lo to 2, mid 2 moves hi to 2, and 2 is returned.
uint32_t LowerBound(const CSndSwitchGroup* g, const SndSwitchFollower* f) {
  uint32_t lo = 0, hi = g->followerCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (g->followers[mid] < f) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void RemoveFromGroup(CSndSwitchGroup* g, SndSwitchFollower* f) {
  if (!g) return;
  uint32_t i = LowerBound(g, f);
  if (i < g->followerCount && g->followers[i] == f) {
    memmove(&g->followers[i], &g->followers[i + 1], (g->followerCount - i - 1) * sizeof(void*));
    --g->followerCount;
  }
}

// A follower already present counts as success and is not entered twice. Growth must precede the
// memmove, which writes one element past the current count; i is an index, so it stays good if the
// array moves.
bool InsertInGroup(CSndSwitchGroup* g, SndSwitchFollower* f) {
  uint32_t i = LowerBound(g, f);
  if (i < g->followerCount && g->followers[i] == f) return true;
  if (!SndGrowArray(g->followers, g->followerCount, g->followerCapacity)) return false;
  memmove(&g->followers[i + 1], &g->followers[i], (g->followerCount - i) * sizeof(void*));
  g->followers[i] = f;
  ++g->followerCount;
  return true;
}

void Notify(CSndSwitchGroup* g, uint32_t switchID, CSndRegisteredObj* obj, uintptr_t extra) {
  SndRTPCKey key = SndRTPCKeyForObject(obj);
  // Under the guard, followers that leave meanwhile are only marked
  // inactive, so the array does not change under the walk.
  if (g_snd.switches) g_snd.switches->Lock();
  // The flag is read just before each call, so a follower that an earlier callback unsubscribed is
  // skipped though its record is still in the array.
  for (uint32_t i = 0; i < g->followerCount; ++i)
    if (g->followers[i]->active) g->followers[i]->follower->OnSwitchChange(switchID, key, extra);
  if (g_snd.switches) g_snd.switches->Unlock();
}

}  // namespace

// With count 3, 2.9 gives 2, -0.5 gives 0 and 3.0 is refused; count 0 refuses everything. NaN is
// tested first because it would pass both comparisons and reach the cast. On false, *index is left
// unwritten.
bool SndSwitchIndex(float value, uint32_t count, uint32_t* index) {
  if (isnan(value)) return false;
  if (value < 0.0f) value = 0.0f;
  if (value >= float(count)) return false;
  *index = uint32_t(value);
  return true;
}

bool SndSwitchChangeReaches(const SndRTPCKey& key, uintptr_t extra, CSndRegisteredObj* obj) {
  if (key.gameObj) return key.gameObj == obj;
  const auto* overridden = reinterpret_cast<const CSndRtpcOverrideTest*>(extra);
  if (!overridden || !obj) return true;
  SndRTPCKey own;
  own.gameObj = obj;
  return !overridden->IsOverridden(own);
}

CSndSwitchGroupRegistry::CSndSwitchGroupRegistry()
    : groups_(), groupCount_(0), followers_(), followerCount_(0), deferred_(nullptr), deferredCount_(0),
      deferredCapacity_(0), guard_(0) {}

SNDRESULT CSndSwitchGroupRegistry::Init() { return SND_Success; }

// The parameter subscription refers to the group, so it ends before any memory goes. Only the
// array of follower pointers is released here, not the records.
void CSndSwitchGroupRegistry::DestroyGroup(CSndSwitchGroup* g) {
  if (g->rtpcID && g_snd.rtpc) g_snd.rtpc->UnsubscribeDefaultParam(g);
  SND::MemoryMgr::Release(Pool(), g->switches);
  SndRtpcValueTableClear(&g->values);
  SND::MemoryMgr::Release(Pool(), g->followers);
  SND::MemoryMgr::Release(Pool(), g);
}

SNDRESULT CSndSwitchGroupRegistry::Term() {
  for (auto& b : groups_) {
    while (CSndSwitchGroup* g = b) {
      b = g->next;
      DestroyGroup(g);
    }
  }
  groupCount_ = 0;
  for (auto& b : followers_) {
    while (SndSwitchFollower* f = b) {
      b = f->next;
      SND::MemoryMgr::Release(Pool(), f);
    }
  }
  followerCount_ = 0;
  SND::MemoryMgr::Release(Pool(), deferred_);
  deferred_ = nullptr;
  deferredCount_ = deferredCapacity_ = 0;
  return SND_Success;
}

CSndSwitchGroup* CSndSwitchGroupRegistry::PeekGroup(uint32_t id) const {
  for (CSndSwitchGroup* g = groups_[id % SND_RTPC_BUCKETS]; g; g = g->next)
    if (g->id == id) return g;
  return nullptr;
}

void CSndSwitchGroupRegistry::ForEachGroup(void (*visit)(const CSndSwitchGroup* group, void* cookie),
                                           void* cookie) const {
  for (CSndSwitchGroup* b : groups_)
    for (CSndSwitchGroup* g = b; g; g = g->next) visit(g, cookie);
}

CSndSwitchGroup* CSndSwitchGroupRegistry::FindGroup(uint32_t id) {
  if (CSndSwitchGroup* g = PeekGroup(id)) return g;
  auto* g = static_cast<CSndSwitchGroup*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndSwitchGroup)));
  if (!g) return nullptr;
  // Zeroed memory stands in for a constructor: no driving parameter, no switches, no followers.
  memset(static_cast<void*>(g), 0, sizeof *g);
  g->id = id;
  CSndSwitchGroup*& head = groups_[id % SND_RTPC_BUCKETS];
  g->next = head;
  head = g;
  ++groupCount_;
  return g;
}

// Any earlier binding is dropped first, so count 0 turns the group back into a directly set one.
// Points (0, A), (50, B), (100, C) become the list A, B, C and the curve (0, 0), (50, 1), (100,
// 2), so x = 50 selects B.
SNDRESULT CSndSwitchGroupRegistry::DefineParamGroup(uint32_t id, uint32_t rtpcID, uint8_t scaling,
                                                    const SndCurvePoint* points, uint32_t count) {
  CSndSwitchGroup* g = FindGroup(id);
  if (!g) return SND_InsufficientMemory;
  if (g->rtpcID) {
    if (g_snd.rtpc) g_snd.rtpc->UnsubscribeDefaultParam(g);
    g->switchCount = 0;
    g->rtpcID = 0;
  }
  if (count == 0) return SND_Success;
  auto* list = static_cast<uint32_t*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(uint32_t)));
  auto* curve = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(SndCurvePoint)));
  if (!list || !curve) {
    SND::MemoryMgr::Release(Pool(), list);
    SND::MemoryMgr::Release(Pool(), curve);
    return SND_InsufficientMemory;
  }
  // The old list is released only once both allocations have succeeded; after a failure it stays
  // owned by the group, with switchCount 0.
  SND::MemoryMgr::Release(Pool(), g->switches);
  g->switches = list;
  g->switchCapacity = count;
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(&g->switches[i], &points[i].y, 4);
    curve[i] = {points[i].x, float(i), points[i].shape};
  }
  g->switchCount = count;
  g->rtpcID = rtpcID;
  g->scaling = scaling;
  SNDRESULT r = g_snd.rtpc ? g_snd.rtpc->SubscribeSwitchGroup(g, rtpcID, 0, scaling, curve, count) : SND_Fail;
  SND::MemoryMgr::Release(Pool(), curve);
  // Without a subscription the group must not look driven, or GetSwitch would ignore the switches
  // set directly.
  if (r != SND_Success) {
    g->switchCount = 0;
    g->rtpcID = 0;
  }
  return r;
}

uint32_t SndSwitchGroupSetSwitch(CSndSwitchGroup* g, uint32_t switchID, CSndRegisteredObj* obj) {
  float* slot = SndRtpcValueTableInsert(&g->values, SndRTPCKeyForObject(obj));
  // A driven group stores the value too, but GetSwitch does not read it while rtpcID is set.
  if (slot) memcpy(slot, &switchID, 4);
  // A driven group's switch follows its game parameter.
  if (g->rtpcID) return slot ? 1 : 0;
  if (slot) Notify(g, switchID, obj, 0);
  return slot ? 1 : 0;
}

void SndSwitchGroupOnParamChanged(CSndSwitchGroup* g, const SndRTPCKey& key, float index,
                                  const CSndRtpcOverrideTest* overridden) {
  uint32_t i;
  if (!SndSwitchIndex(index, g->switchCount, &i)) return;
  // The override check travels as an integer in extra; SndSwitchChangeReaches casts it back.
  Notify(g, g->switches[i], key.gameObj, reinterpret_cast<uintptr_t>(overridden));
}

uint32_t CSndSwitchGroupRegistry::GetSwitch(uint32_t groupID, const SndRTPCKey& key) {
  CSndSwitchGroup* g = PeekGroup(groupID);
  if (!g) return 0;
  if (g->rtpcID) {
    SndRTPCSubscription* s = g_snd.rtpc ? g_snd.rtpc->FindSubscription(g, SND_RTPC_DEFAULT_PARAM) : nullptr;
    uint32_t i;
    if (!s || !SndSwitchIndex(g_snd.rtpc->ConvertedAdd(s, key), g->switchCount, &i)) return 0;
    return g->switches[i];
  }
  // Switches are stored under a key built from the game object alone, so the lookup drops the
  // key's other parts.
  SndRTPCKey k = SndRTPCKeyForObject(key.gameObj);
  const float* v = SndRtpcValueTableFind(&g->values, &k);
  return v ? SlotBits(v) : 0;
}

void CSndSwitchGroupRegistry::RemoveGameObject(CSndRegisteredObj* obj) {
  // A null object stands for the global value, which must survive the removal of game objects.
  if (!obj) return;
  SndRTPCKey key = SndRTPCKeyForObject(obj);
  for (CSndSwitchGroup* b : groups_)
    for (CSndSwitchGroup* g = b; g; g = g->next) SndRtpcValueTableRemove(&g->values, key);
}

SndSwitchFollower* CSndSwitchGroupRegistry::FindFollower(CSndSwitchAware* f) const {
  for (SndSwitchFollower* r = followers_[FollowerBucket(f)]; r; r = r->next)
    if (r->follower == f) return r;
  return nullptr;
}

// Under the guard, success means only that the request was queued; the result of SubscribeNow is
// not reported later.
SNDRESULT CSndSwitchGroupRegistry::Subscribe(CSndSwitchAware* follower, uint32_t groupID) {
  if (guard_ > 0) {
    if (!SndGrowArray(deferred_, deferredCount_, deferredCapacity_)) return SND_Fail;
    deferred_[deferredCount_++] = {0, follower, groupID};
    return SND_Success;
  }
  return SubscribeNow(follower, groupID);
}

// Each follower has one record and so follows one switch group at a time. The old group must be
// looked up before groupID is overwritten.
SNDRESULT CSndSwitchGroupRegistry::SubscribeNow(CSndSwitchAware* follower, uint32_t groupID) {
  if (!follower) return SND_InsufficientMemory;
  SndSwitchFollower* r = FindFollower(follower);
  if (r) {
    if (r->groupID != groupID) RemoveFromGroup(PeekGroup(r->groupID), r);
    r->groupID = groupID;
    r->active = 1;
  } else {
    r = static_cast<SndSwitchFollower*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndSwitchFollower)));
    if (!r) return SND_InsufficientMemory;
    *r = {follower, nullptr, groupID, 1};
    SndSwitchFollower*& head = followers_[FollowerBucket(follower)];
    r->next = head;
    head = r;
    ++followerCount_;
  }
  CSndSwitchGroup* g = FindGroup(groupID);
  if (!g || !InsertInGroup(g, r)) {
    // Takes the record back out, so that no follower stays registered without being in a group's
    // array.
    UnsubscribeNow(follower);
    return SND_InsufficientMemory;
  }
  return SND_Success;
}

void CSndSwitchGroupRegistry::UnsubscribeNow(CSndSwitchAware* follower) {
  for (SndSwitchFollower** p = &followers_[FollowerBucket(follower)]; *p; p = &(*p)->next) {
    SndSwitchFollower* r = *p;
    if (r->follower != follower) continue;
    *p = r->next;
    --followerCount_;
    // The group's array still points at the record, so it must leave there before it is released.
    RemoveFromGroup(PeekGroup(r->groupID), r);
    SND::MemoryMgr::Release(Pool(), r);
    return;
  }
}

void CSndSwitchGroupRegistry::Unsubscribe(CSndSwitchAware* follower) {
  if (guard_ <= 0) {
    UnsubscribeNow(follower);
    return;
  }
  SndSwitchFollower* r = FindFollower(follower);
  if (r) r->active = 0;
  // Without room it stays inactive: it is never told again.
  if (SndGrowArray(deferred_, deferredCount_, deferredCapacity_)) deferred_[deferredCount_++] = {1, follower, 0};
}

void CSndSwitchGroupRegistry::Unlock() {
  // Nested notifications each hold the guard: at depth 2 the inner Unlock only counts down to 1,
  // and the outer one drains the queue.
  if (--guard_ > 0) return;
  guard_ = 0;
  for (uint32_t i = 0; i < deferredCount_; ++i) {
    Deferred d = deferred_[i];
    // Order matters: a follower that left and then joined group 7 during a notification is removed
    // first and then subscribed to 7. Removal uses the follower pointer only for hashing and
    // comparing, and calls nothing through it.
    if (d.op == 1) UnsubscribeNow(d.follower);
    else SubscribeNow(d.follower, d.groupID);
  }
  deferredCount_ = 0;
}

SNDRESULT SndSwitchAwareSubscribe(CSndSwitchAware* follower, uint32_t groupID, uint32_t groupType) {
  if (groupID == 0) return SND_Success;
  if (groupType != SND_GROUP_SWITCH && groupType != SND_GROUP_STATE) return SND_InvalidParameter;
  // Both checks come first, so group 0 or an unknown type leaves the existing subscription in
  // place. Leaving both kinds keeps a follower in one group overall.
  SndSwitchAwareUnsubscribe(follower);
  if (groupType == SND_GROUP_STATE)
    return g_snd.states ? g_snd.states->AddFollower(follower, groupID) : SNDRESULT(SND_Fail);
  return g_snd.switches ? g_snd.switches->Subscribe(follower, groupID) : SNDRESULT(SND_Fail);
}

// The follower's group type is not known here, so both sides are asked; in the switch registry,
// removing an absent follower does nothing.
void SndSwitchAwareUnsubscribe(CSndSwitchAware* follower) {
  if (g_snd.states) g_snd.states->RemoveFollower(follower);
  if (g_snd.switches) g_snd.switches->Unsubscribe(follower);
}

uint32_t SndSwitchAwareGetCurrentSwitch(CSndSwitchAware*, const SndRTPCKey& key, uint32_t groupID,
                                        uint32_t groupType) {
  // A state group has one current value for all game objects, so the key plays no part.
  if (groupType == SND_GROUP_STATE) return g_snd.states ? g_snd.states->GetCurrent(groupID) : 0;
  return g_snd.switches ? g_snd.switches->GetSwitch(groupID, key) : 0;
}
