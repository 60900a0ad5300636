// Game parameters: their values on scopes (keys), ramping and fades, and
// the subscriptions that map a parameter's value through curves onto the
// properties of sound objects, effects, instances, modulators and switch
// groups. Everything runs on the engine thread under the global engine lock.
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndTransition.h"

// --- keys ---------------------------------------------------------------------

constexpr uint32_t SND_RTPC_KEY_LEVELS = 6;  // game object, playing ID, MIDI target, channel, note, instance

bool SndRTPCKeyEqual(const SndRTPCKey& a, const SndRTPCKey& b);
bool SndRTPCKeyIsGlobal(const SndRTPCKey& k);
// A key naming only a game object (the rest any); null gives the global key.
SndRTPCKey SndRTPCKeyForObject(CSndRegisteredObj* obj, SndPlayingID playingID = 0);

// --- value table: one value per key, a tree with one level per key field --

struct SndRtpcValueNode;
struct SndRtpcValueChild {
  uintptr_t key;
  SndRtpcValueNode* node;
};
struct SndRtpcValueNode {
  float value;
  uint8_t hasValue;
  SndRtpcValueChild* children;  // sorted by key
  uint32_t count;
  uint32_t capacity;
};
struct SndRtpcValueTable {
  SndRtpcValueNode root;
};

// The slot stored for exactly this key, or null. `fallback` (optional)
// receives the value of the deepest node above the key's own that holds one
// (`hasFallback` tells whether one did); `hasChildren` whether the key's node
// has more specific values under it.
float* SndRtpcValueTableFindExact(SndRtpcValueTable* t, const SndRTPCKey& key, float* fallback = nullptr,
                                  bool* hasFallback = nullptr, bool* hasChildren = nullptr);
// The slot that applies to a key, falling back to wider scopes; the key is
// rewritten to the scope that answered. Null when nothing applies.
const float* SndRtpcValueTableFind(const SndRtpcValueTable* t, SndRTPCKey* key);
// The key's slot, created (value 0) when missing; null when memory runs out
// (nothing is left behind then).
float* SndRtpcValueTableInsert(SndRtpcValueTable* t, const SndRTPCKey& key);
void SndRtpcValueTableRemove(SndRtpcValueTable* t, const SndRTPCKey& key);
// Removes every value inside the key's scope (an any field matches all).
void SndRtpcValueTableRemoveScope(SndRtpcValueTable* t, const SndRTPCKey& key);
void SndRtpcValueTableClear(SndRtpcValueTable* t);
// Whether a subscriber at `target` gets its value from a scope more specific
// than the changed key, so the change does not reach it.
bool SndRtpcValueTableIsOverridden(const SndRtpcValueTable* t, const SndRTPCKey& changed, const SndRTPCKey& target);

// Handed to subscribers that fan a change out over several game objects or
// instances when more specific values exist below the changed key.
class CSndRtpcOverrideTest {
 public:
  CSndRtpcOverrideTest(const SndRtpcValueTable* t, const SndRTPCKey& changed) : table_(t), changed_(changed) {}
  bool IsOverridden(const SndRTPCKey& target) const { return SndRtpcValueTableIsOverridden(table_, changed_, target); }

 private:
  const SndRtpcValueTable* table_;
  SndRTPCKey changed_;
};

// --- subscriptions ------------------------------------------------------------

enum SndRTPCSubscriberKind : uint32_t {
  SND_RTPC_SUB_EFFECT_PARAMS = 0,
  SND_RTPC_SUB_BUS = 1,
  SND_RTPC_SUB_NODE = 2,
  SND_RTPC_SUB_LAYER = 3,
  SND_RTPC_SUB_INSTANCE = 4,
  SND_RTPC_SUB_MODULATOR = 5,
  SND_RTPC_SUB_SWITCH_GROUP = 6,
};
enum : uint32_t { SND_RTPC_ACC_NONE = 0, SND_RTPC_ACC_ADD = 1, SND_RTPC_ACC_MULT = 2 };
constexpr uint32_t SND_RTPC_DEFAULT_PARAM = 64;
constexpr uint8_t SND_RTPC_DRIVER_MODULATOR = 2;

struct SndRTPCCurve {
  uint32_t curveID;
  uint32_t driverID;
  SndCurve curve;  // private copy of the points
};

struct SndRTPCSubscription {
  void* target;  // the kind's interface (below), or the switch-group record
  uint32_t paramID;
  SndRTPCSubscription* next;
  SndRTPCKey filter;
  uint32_t kind;
  uint32_t accumulation;
  SndRTPCCurve* curves;
  uint32_t curveCount;
  uint32_t curveCapacity;
};

// What a push or a refresh calls on each kind of subscriber. The target
// pointer of a subscription is the interface of its kind.
class CSndRtpcEffectParams {  // kind 0
 public:
  virtual float GetParam(uint32_t paramID) = 0;
  virtual void SetParam(uint32_t paramID, const void* value, uint32_t size) = 0;

 protected:
  ~CSndRtpcEffectParams() = default;
};
class CSndRtpcNodeTarget {  // kinds 1 (bus) and 2 (node)
 public:
  virtual bool HasActivePlayback() const = 0;
  virtual void OnParamValueChanged(SndRTPCSubscription* sub, uint32_t paramID, uint32_t rtpcID, float value,
                                   const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) = 0;
  virtual void RefreshParam(uint32_t paramID) = 0;

 protected:
  ~CSndRtpcNodeTarget() = default;
};
class CSndRtpcLayerTarget {  // kind 3
 public:
  virtual bool CrossfadeActive() const = 0;
  virtual void RecomputeForKey(const SndRTPCKey& key, float rawValue) = 0;
  virtual void SetCrossfadeValue(SndRTPCSubscription* sub, uint32_t paramID, uint32_t rtpcID, float value,
                                 const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) = 0;
  virtual void RefreshChildren() = 0;

 protected:
  ~CSndRtpcLayerTarget() = default;
};
class CSndRtpcInstanceTarget {  // kind 4
 public:
  virtual void SetConeValue(uint32_t paramID, float value) = 0;

 protected:
  ~CSndRtpcInstanceTarget() = default;
};
class CSndRtpcModulatorTarget {  // kind 5
 public:
  virtual void OnParamChanged(uint32_t paramID, float value, const SndRTPCKey& key) = 0;

 protected:
  ~CSndRtpcModulatorTarget() = default;
};

// --- game parameters ----------------------------------------------------------

struct SndRTPCTransition;

struct SndRTPCEntry {
  uint32_t id;
  SndRTPCEntry* next;
  float defaultValue;
  uint32_t rampMode;  // 0 none, 1 slew rate (units per second), 2 filtering over time (seconds)
  float rampUp;
  float rampDown;
  SndRtpcValueTable values;
  SndRTPCTransition* fades;
  SndRTPCSubscription** subs;  // sorted by address, no duplicates
  uint32_t subCount;
  uint32_t subCapacity;
};

struct SndRtpcFadeParams {
  int32_t durationMs = 0;
  uint32_t curve = 4;
  bool bypassRamping = false;
};

enum : uint32_t { SND_RTPC_SET_ABSOLUTE = 1, SND_RTPC_SET_RELATIVE = 2 };

constexpr uint32_t SND_RTPC_BUCKETS = 193;
constexpr uint32_t SND_RTPC_BUILTIN_SLOTS = 7;

class CSndRTPCMgr {
 public:
  CSndRTPCMgr();
  SNDRESULT Init();
  SNDRESULT Term();

  // Definitions from banks: create the record when missing, never notify.
  void SetDefaultValue(uint32_t id, float value);
  void SetRamping(uint32_t id, uint32_t mode, float up, float down);
  // Binds a game parameter to a built-in slot (1-6); other slots bind nothing.
  void BindBuiltInParam(uint32_t slot, uint32_t id);
  float GetDefaultValue(uint32_t id, bool* found = nullptr) const;

  // Every value set passes here: one that is not a number is refused (31),
  // and values are held within +-1e30 (a bank's default too).
  SNDRESULT SetValue(uint32_t id, float value, const SndRTPCKey& key, SndRtpcFadeParams fade,
                     uint32_t meaning = SND_RTPC_SET_ABSOLUTE);
  SNDRESULT SetValueForObject(uint32_t id, float value, CSndRegisteredObj* obj, SndPlayingID playingID,
                              SndRtpcFadeParams fade, uint32_t meaning = SND_RTPC_SET_ABSOLUTE);
  SNDRESULT SetValueNoTransition(uint32_t id, float value, const SndRTPCKey& key);
  SNDRESULT ResetValue(uint32_t id, const SndRTPCKey& key, SndRtpcFadeParams fade);
  SNDRESULT ResetValueForObject(uint32_t id, CSndRegisteredObj* obj, SndPlayingID playingID, SndRtpcFadeParams fade);
  void SetBuiltInParamValue(uint32_t slot, const SndRTPCKey& key, float value);
  void RemoveKey(uint32_t id, const SndRTPCKey& key);

  // The value that applies to a key (resolved with fallback), else the
  // default; `own` tells whether the key holds a value of its own.
  float GetValue(uint32_t id, const SndRTPCKey& key, bool* own = nullptr);
  SndRTPCEntry* FindEntry(uint32_t id) const;

  // Subscriptions.
  SNDRESULT SubscribeTarget(void* target, uint32_t driverID, uint8_t driverType, uint32_t accumulation,
                            uint32_t paramID, uint32_t curveID, uint32_t scaling, const SndCurvePoint* points,
                            uint32_t pointCount, const SndRTPCKey& filter, uint32_t kind);
  SNDRESULT SubscribeDefaultParam(void* target, uint32_t driverID, uint8_t driverType);
  SNDRESULT SubscribeSwitchGroup(void* target, uint32_t driverID, uint8_t driverType, uint32_t scaling,
                                 const SndCurvePoint* points, uint32_t pointCount);
  void UnsubscribeParam(void* target, uint32_t paramID);
  void UnsubscribeDefaultParam(void* target) { UnsubscribeParam(target, SND_RTPC_DEFAULT_PARAM); }
  void UnsubscribeTarget(void* target);
  void RemoveBinding(void* target, uint32_t paramID, uint32_t curveID, bool* stillBound = nullptr);
  SndRTPCSubscription* FindSubscription(void* target, uint32_t paramID) const;
  float GetTargetParamValue(void* target, uint32_t paramID, const SndRTPCKey& key);
  float GetDefaultParamValue(void* target, const SndRTPCKey& key);

  // Conversions of a subscription's drivers through its curves.
  float ConvertedAdd(const SndRTPCSubscription* s, const SndRTPCKey& key);
  float ConvertedMult(const SndRTPCSubscription* s, const SndRTPCKey& key);
  float ConvertedAddExcept(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID);
  float ConvertedMultExcept(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID);
  // Total of the curves of one driver at its value still stored (read during
  // a push, before the new value is stored).
  float ConvertedPreviousAdd(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID);

  uint32_t EntryCount() const { return entryCount_; }
  // Calls `visit` with the ID of every game parameter the manager knows (a
  // bank's definition, a curve, a value set), in no particular order.
  void ForEachParameter(void (*visit)(uint32_t id, void* cookie), void* cookie) const;
  uint32_t SubscriptionCount() const { return subCount_; }
  const uint32_t* BuiltInSlot(uint32_t slot, uint32_t* count) const;

  // One driver's change reaching one subscription, as a game parameter's
  // change does (a modulator's output pushes the same way).
  void PushSubscription(SndRTPCSubscription* s, uint32_t driverID, float oldValue, float newValue,
                        const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden);

  // Fade callback of one key (from SndRTPCTransition).
  void UpdateFromFade(SndRTPCTransition* t, float value, bool finished);

 private:
  SndRTPCEntry* FindOrCreateEntry(uint32_t id, float defaultValue);
  SNDRESULT ApplyValue(SndRTPCEntry* e, float* own, float target, const SndRTPCKey& key, SndRtpcFadeParams* fade,
                       bool reset, bool hasChildren);
  bool StartTransition(SndRTPCEntry* e, const SndRTPCKey& key, float start, float target,
                       const SndRtpcFadeParams& fade, bool reset);
  SndRTPCTransition* FindFade(SndRTPCEntry* e, const SndRTPCKey& key) const;
  void StopFade(SndRTPCEntry* e, SndRTPCTransition* t);
  SNDRESULT NotifyAndStore(SndRTPCEntry* e, const SndRTPCKey& key, float value, bool reset, bool hasChildren);
  void DropModulatorDriver(SndRTPCSubscription* s, uint32_t driverID);
  void RefreshSubscription(SndRTPCSubscription* s);
  float DriverValue(const SndRTPCSubscription* s, uint32_t driverID, const SndRTPCKey& key, bool* skip);
  float Combine(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t exceptDriver, bool multiply);
  float SumOfDriver(const SndRTPCSubscription* s, uint32_t driverID, float x) const;
  void Detach(SndRTPCSubscription* s);
  void DestroySubscription(SndRTPCSubscription* s);
  void Unlink(SndRTPCSubscription* s);
  bool AttachToDriver(SndRTPCSubscription* s, uint32_t driverID);
  void DetachFromDriver(SndRTPCSubscription* s, uint32_t driverID);
  void RemoveCurveAt(SndRTPCSubscription* s, uint32_t i);
  static uint32_t SubBucket(const void* target, uint32_t paramID);
  void DestroyEntry(SndRTPCEntry* e);

  SndRTPCEntry* entries_[SND_RTPC_BUCKETS];
  uint32_t entryCount_;
  SndRTPCSubscription* subscriptions_[SND_RTPC_BUCKETS];
  uint32_t subCount_;
  struct Slot {
    uint32_t* ids;
    uint32_t count;
    uint32_t capacity;
  } slots_[SND_RTPC_BUILTIN_SLOTS];
};

// The push of one driver's change into one subscription (see
// CSndRTPCMgr::PushSubscription); nothing before the manager exists.
void SndRtpcPushSubscriptionValue(SndRTPCSubscription* s, uint32_t driverID, float oldValue, float newValue,
                                  const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden);
