// Events and the action model: the event object with its ordered action
// list, the action base class with its property bundles and the factory.
#pragma once

#include "sound/core/SndObjectIndex.h"

class CSndPendingAction;

// Property IDs that actions read.
enum : uint8_t {
  SND_PROP_DELAY = 14,           // samples once loaded (milliseconds in banks)
  SND_PROP_TRANSITION_TIME = 15, // milliseconds
  SND_PROP_PROBABILITY = 16,     // percent
};

// The 60 properties of hierarchy objects, states and actions: each has a
// 4-byte default (f32 or i32 by property), the game-parameter target that
// drives it (SND_RTPC_TARGET_NONE when none) and whether its fades run in
// decibels. IDs 60 and above have no default (they read 0).
constexpr uint32_t SND_PROPERTY_COUNT = 60;
constexpr int32_t SND_RTPC_TARGET_NONE = 64;
union SndPropertyValue {
  float f;
  int32_t i;
};
struct SndPropertyDefault {
  bool isInt;
  SndPropertyValue value;
};
extern const SndPropertyDefault SndPropertyDefaults[SND_PROPERTY_COUNT];
extern const int32_t SndPropertyToRTPCMap[SND_PROPERTY_COUNT];
extern const uint8_t SndPropertyFadeInDb[SND_PROPERTY_COUNT];

// Default of a property when it is absent from the bundle, in the view
// asked for (an integer property read as float converts, and back).
float SndPropertyDefaultFloat(uint8_t id);
int32_t SndPropertyDefaultInt(uint8_t id);
// Game-parameter target of a property (SND_RTPC_TARGET_NONE when none).
int32_t SndPropertyRTPCTarget(uint8_t id);
bool SndPropertyFadesInDb(uint8_t id);

// Compact property list: count n, n IDs, zero bytes up to (n + 4) rounded
// down to a multiple of 4, then n values of `valueSize` bytes in ID order
// (4 for plain values, {minimum, maximum} pairs for ranged bundles, a value
// and its running fade for the value bundles of state-group entries).
struct SndPropBundle {
  uint8_t* data;  // null when empty
  static uint32_t ValuesOffset(uint32_t n) { return (1 + n + 3) & ~3u; }
  static uint32_t Count(const uint8_t* data) { return data ? data[0] : 0; }
  // Value slot of property id or null.
  static void* Find(const uint8_t* data, uint8_t id, uint32_t valueSize);
  // ID and value slot of entry i (i < Count).
  static uint8_t IdAt(const uint8_t* data, uint32_t i) { return data[1 + i]; }
  static void* ValueAt(uint8_t* data, uint32_t i, uint32_t valueSize) {
    return data + ValuesOffset(data[0]) + i * valueSize;
  }
  // Overwrites the value of a present property, or inserts the pair at the
  // end in a new bundle from the default pool (the old one is freed). 1; 2
  // when the new bundle cannot be allocated (the old one stays as it was).
  static SNDRESULT Put(uint8_t** data, uint8_t id, const void* value, uint32_t valueSize);
  // A bundle of n pairs from IDs and packed values; null for n = 0 and, with
  // *failed set, when memory runs out.
  static uint8_t* Make(uint32_t n, const uint8_t* ids, const uint8_t* values, uint32_t valueSize, bool* failed);
  static void Free(uint8_t** data);
};

struct SndExceptionEntry {
  SndUniqueID id;
  uint8_t isBus;
};

// Growable array of excepted objects (grows by 4 entries).
struct SndExceptionList {
  SndExceptionEntry* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  SNDRESULT Add(SndUniqueID id, bool isBus);  // 1; 2 when it cannot grow
  void Remove(SndUniqueID id, bool isBus);
  void Clear();
  bool Contains(SndUniqueID id, bool isBus) const;
};

// Scopes (low byte of the action type).
enum : uint8_t {
  SND_SCOPE_TARGET_ALL = 2,
  SND_SCOPE_TARGET_OBJECT = 3,
  SND_SCOPE_ALL = 4,
  SND_SCOPE_ALL_OBJECT = 5,
  SND_SCOPE_ALL_EXCEPT = 8,
  SND_SCOPE_ALL_EXCEPT_OBJECT = 9,
};

class CSndActionItem : public CSndIndexedObject {
 public:
  CSndActionItem(uint16_t type, SndUniqueID id);
  ~CSndActionItem() override;
  int32_t AddRef() override;
  int32_t Release() override;

  virtual void SetActionType(uint16_t type) { eActionType = type; }
  virtual void SetTarget(SndUniqueID id, bool isBus);
  virtual SNDRESULT SetFloatProperty(uint8_t id, float value, float min, float max);
  virtual SNDRESULT SetIntProperty(uint8_t id, int32_t value, int32_t min, int32_t max);
  virtual SNDRESULT Execute(CSndPendingAction* pending) = 0;
  // Reads the class part of a body (the common part has been read).
  virtual SNDRESULT ReadParams(const uint8_t*& cursor, uint32_t& size) { return ReadSpecificParams(cursor, size); }
  virtual SNDRESULT ReadSpecificParams(const uint8_t*&, uint32_t&) { return SND_Success; }
  // The bank a play action plays from (read from its body); none otherwise.
  virtual uint32_t PlayBankID() const { return 0xFFFFFFFFu; }

  uint8_t Curve() const { return flags & 0x1F; }
  bool TargetIsBus() const { return flags & 0x40; }
  uint8_t Scope() const { return uint8_t(eActionType & 0xFF); }
  uint8_t Code() const { return uint8_t(eActionType >> 8); }

  // Bundle values as stored (int view / float view), or the default.
  int32_t PropInt(uint8_t id) const;
  float PropFloat(uint8_t id) const;
  bool PropRange(uint8_t id, int32_t* min, int32_t* max) const;

  CSndActionItem* pNextInEvent;
  uint8_t* props;        // SndPropBundle data
  uint8_t* rangedProps;  // ranged bundle data
  SndUniqueID targetID;
  uint16_t eActionType;
  uint8_t flags;  // bits 0-4 curve, bit 5 bank ID read, bit 6 target is a bus
  uint8_t inEvent;  // linked into an event's list
};

// Creator of one action class; tests register their own classes the same way.
typedef CSndActionItem* (*SndActionCreator)(uint16_t type, SndUniqueID id);
// Registers (or with null, removes) the creator of an action code.
void SndRegisterActionCreator(uint8_t code, SndActionCreator creator);

// Whether a bank may name this action code (0x01-0x04, 0x06-0x14, 0x19-0x20,
// 0x30); every other code is refused.
bool SndActionCodeInTable(uint8_t code);

// The factory: null for refused codes. Registers the action in table 4 when
// its ID is non-zero.
CSndActionItem* SndCreateActionFromBank(uint16_t type, SndUniqueID id);
// Reads the common part and the class part of an action body.
SNDRESULT SndActionSetInitialValues(CSndActionItem* action, const uint8_t* body, uint32_t size);
void SndActionRegister(CSndActionItem* action);
// Randomised transition time (ms) and delay (samples).
int32_t SndActionTransitionTime(const CSndActionItem* action);
int32_t SndActionDelaySamples(const CSndActionItem* action);

class CSndEventItem : public CSndIndexedObject {
 public:
  explicit CSndEventItem(SndUniqueID id) : CSndIndexedObject(id), pActions(nullptr), prepareCount(0) {}
  ~CSndEventItem() override;
  int32_t AddRef() override;
  int32_t Release() override;

  CSndActionItem* pActions;
  uint32_t prepareCount;  // preparations of the event (bank manager)
};

CSndEventItem* SndEventItemCreate(SndUniqueID id);
// Called first when an event is destroyed (the playback layer lets go of
// what it keeps for the event, such as its stream pins).
typedef void (*SndEventDestroyFn)(CSndEventItem* event);
void SndSetEventDestroyHook(SndEventDestroyFn fn);
// Body: u32 event ID, u32 count, count x u32 action IDs. 1; 14 for an action
// ID 0; 2 when an action is not loaded, is already listed by an event, or
// the body is short.
SNDRESULT SndEventItemSetActions(CSndEventItem* event, const uint8_t* body, uint32_t size);
void SndEventItemRegister(CSndEventItem* event);
