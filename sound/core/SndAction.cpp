/*
 * Builds events and actions from bank bodies and holds the property bundles and exception lists
 * they use. An action is made by the factory, then filled by SndActionSetInitialValues; an event
 * links its actions by ID afterwards, so they must already be in the action table. An event holds
 * one reference on each action in its list and gives it back when destroyed. Bundles and lists
 * live in the default memory pool, and delays change from milliseconds to samples during loading.
 */
#include "sound/core/SndAction.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"

namespace {

// Indexed by the action code, the high byte of the type. Slots start null, and a null slot makes
// the factory return null.
SndActionCreator g_creators[256];

// Reads a little-endian value byte by byte, so the body needs no alignment.
inline uint32_t Rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }


// Null when there is no object index. Registering and linking use the result at once, so the index
// must exist before banks are loaded.
CSndIndexTable* Table(uint32_t t) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[t] : nullptr;
}

bool PutInBundle(uint8_t** bundle, uint8_t id, const void* value, uint32_t valueSize) {
  return SndPropBundle::Put(bundle, id, value, valueSize) == SND_Success;
}

// Adds a random offset between the range's ends to the stored value. With base 1000 and range -200
// to 300, r = 0.5 gives 1000 - 200 + 250 = 1050, while r = 0 and r = 1 give the ends, 800 and
// 1300.
int32_t Randomised(const CSndActionItem* a, uint8_t id) {
  int32_t base = a->PropInt(id);
  int32_t mn, mx;
  if (!a->PropRange(id, &mn, &mx)) return base;
  // In 64 bits and saturated: bank values may lie anywhere in the range.
  if (mn == mx) return SndFloatToI32(double(base) + double(mx));
  const double r = double(float(SndRandom15()) / 32767.0f);
  return SndFloatToI32(double(base) + double(mn) + floor(r * (double(mx) - double(mn)) + 0.5));
}

}  // namespace

namespace {
constexpr SndPropertyDefault F(float v) { return {false, {.f = v}}; }
constexpr SndPropertyDefault I(int32_t v) { return {true, {.i = v}}; }
constexpr int32_t N = SND_RTPC_TARGET_NONE;
}  // namespace

const SndPropertyDefault SndPropertyDefaults[SND_PROPERTY_COUNT] = {
    F(0),     F(0),     F(0),     F(0),   F(0),    F(0),    F(50.0f), F(-10.0f), F(0),    F(0),     // 0-9
    F(1.0f),  F(0),     F(0),     F(0),   I(0),    I(0),    F(100.0f), F(0),     F(0),    F(0),     // 10-19
    F(0),     F(0),     F(0),     F(0),   F(0),    F(0),    F(96.0f), F(16.0f),  F(1.0f), I(0),     // 20-29
    F(0),     F(200.0f), F(12.0f), F(0),  F(0),    F(0),    F(0),     F(0),      F(0),    F(0),     // 30-39
    I(1),     I(1),     I(0),     I(1),   I(7),    I(60),   I(1),     I(0),      I(0),    I(0),     // 40-49
    I(127),   I(0),     I(127),   I(0xFFFF), F(1.0f), I(0), I(0),     I(-1),     I(1),    F(0),     // 50-59
};

const int32_t SndPropertyToRTPCMap[SND_PROPERTY_COUNT] = {
    0,  1,  2,  3,  4,  5,  8,  N,  29, 30,  // 0-9
    N,  20, 21, 11, N,  N,  N,  N,  56, 57,  // 10-19
    58, 59, 19, 60, 61, 62, 32, 34, 33, N,   // 20-29
    N,  N,  35, 36, N,  N,  N,  N,  N,  N,   // 30-39
    N,  N,  N,  N,  N,  N,  N,  39, 40, N,   // 40-49
    N,  N,  N,  N,  41, N,  N,  N,  N,  6,   // 50-59
};

// Only 40 values are written for 60 slots; the language zeroes the rest, so IDs 40-59 don't fade
// in decibels.
const uint8_t SndPropertyFadeInDb[SND_PROPERTY_COUNT] = {
    1, 1, 0, 0, 0, 1, 0, 0, 1, 0,  // 0-9
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1,  // 10-19
    1, 1, 1, 1, 0, 0, 1, 0, 0, 0,  // 20-29
    0, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // 30-39
};

float SndPropertyDefaultFloat(uint8_t id) {
  if (id >= SND_PROPERTY_COUNT) return 0.0f;
  const SndPropertyDefault& d = SndPropertyDefaults[id];
  return d.isInt ? float(d.value.i) : d.value.f;
}

int32_t SndPropertyDefaultInt(uint8_t id) {
  if (id >= SND_PROPERTY_COUNT) return 0;
  const SndPropertyDefault& d = SndPropertyDefaults[id];
  return d.isInt ? d.value.i : int32_t(d.value.f);
}

int32_t SndPropertyRTPCTarget(uint8_t id) { return id < SND_PROPERTY_COUNT ? SndPropertyToRTPCMap[id] : N; }
bool SndPropertyFadesInDb(uint8_t id) { return id < SND_PROPERTY_COUNT && SndPropertyFadeInDb[id]; }

// For n = 4 and 4-byte values, the count and IDs fill bytes 0-4, padding 5-7, and the values start
// at 8, for 24 bytes in all. A null result is an error only when *failed is set.
uint8_t* SndPropBundle::Make(uint32_t n, const uint8_t* ids, const uint8_t* values, uint32_t valueSize, bool* failed) {
  *failed = false;
  if (n == 0) return nullptr;
  uint32_t off = ValuesOffset(n);
  auto* b = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), off + n * valueSize));
  if (!b) {
    *failed = true;
    return nullptr;
  }
  // The count is one byte, so n must not exceed 255. Put stops there, and counts read from banks
  // are single bytes.
  b[0] = uint8_t(n);
  memcpy(b + 1, ids, n);
  for (uint32_t i = 1 + n; i < off; ++i) b[i] = 0;
  // With null values the slots stay uninitialised and the caller must fill them, as Put does.
  if (values) memcpy(b + off, values, n * valueSize);
  return b;
}

SNDRESULT SndPropBundle::Put(uint8_t** bundle, uint8_t id, const void* value, uint32_t valueSize) {
  if (void* slot = Find(*bundle, id, valueSize)) {
    memcpy(slot, value, valueSize);
    return SND_Success;
  }
  uint32_t n = Count(*bundle);
  if (n == 255) return SND_Fail;
  uint8_t ids[256];
  if (n) memcpy(ids, *bundle + 1, n);
  ids[n] = id;
  bool failed;
  uint8_t* nb = Make(n + 1, ids, nullptr, valueSize, &failed);
  if (failed) return SND_Fail;
  // The value area can move when an ID is added: going from 3 to 4 entries shifts it from offset 4
  // to 8, so old values are copied between two different offsets.
  if (n) memcpy(nb + ValuesOffset(n + 1), *bundle + ValuesOffset(n), n * valueSize);
  memcpy(nb + ValuesOffset(n + 1) + n * valueSize, value, valueSize);
  // Freed only now, because the IDs and values above were copied out of it.
  SND::MemoryMgr::Release(SND::DefaultPoolId(), *bundle);
  *bundle = nb;
  return SND_Success;
}

void SndPropBundle::Free(uint8_t** bundle) {
  if (*bundle) SND::MemoryMgr::Release(SND::DefaultPoolId(), *bundle);
  *bundle = nullptr;
}

// The first match wins if an ID occurs twice. valueSize must be the one the bundle was built with,
// and the pointer dies when Put inserts another property.
void* SndPropBundle::Find(const uint8_t* data, uint8_t id, uint32_t valueSize) {
  if (!data) return nullptr;
  uint32_t n = data[0];
  for (uint32_t i = 0; i < n; ++i)
    if (data[1 + i] == id) return const_cast<uint8_t*>(data) + ValuesOffset(n) + i * valueSize;
  return nullptr;
}

// An entry is identified by ID and bus flag together, so the same number may be listed once as a
// bus and once as not. A failed growth leaves the list as it was.
SNDRESULT SndExceptionList::Add(SndUniqueID id, bool isBus) {
  if (Contains(id, isBus)) return SND_Success;
  if (count == capacity) {
    uint32_t cap = capacity + 4;
    auto* n = static_cast<SndExceptionEntry*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), cap * sizeof(SndExceptionEntry)));
    if (!n) return SND_Fail;
    if (count) memcpy(n, items, count * sizeof(SndExceptionEntry));
    SND::MemoryMgr::Release(SND::DefaultPoolId(), items);
    items = n;
    capacity = cap;
  }
  items[count].id = id;
  items[count].isBus = isBus ? 1 : 0;
  ++count;
  return SND_Success;
}

void SndExceptionList::Remove(SndUniqueID id, bool isBus) {
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].id == id && (items[i].isBus != 0) == isBus) {
      // Closes the gap and keeps the order: removing index 1 of 5 moves 3 entries down. The
      // capacity stays.
      memmove(items + i, items + i + 1, (count - i - 1) * sizeof(SndExceptionEntry));
      --count;
      return;
    }
  }
}

// The list has no destructor, so its owner must call this to give the memory back. It can be
// filled again afterwards.
void SndExceptionList::Clear() {
  SND::MemoryMgr::Release(SND::DefaultPoolId(), items);
  items = nullptr;
  count = capacity = 0;
}

bool SndExceptionList::Contains(SndUniqueID id, bool isBus) const {
  for (uint32_t i = 0; i < count; ++i)
    if (items[i].id == id && (items[i].isBus != 0) == isBus) return true;
  return false;
}

// The initial flags value 4 means curve 4 and a target that is not a bus.
CSndActionItem::CSndActionItem(uint16_t type, SndUniqueID id)
    : CSndIndexedObject(id), pNextInEvent(nullptr), props(nullptr), rangedProps(nullptr), targetID(0),
      eActionType(type), flags(4), inEvent(0) {}

CSndActionItem::~CSndActionItem() {
  SND::MemoryMgr::Release(SND::DefaultPoolId(), props);
  SND::MemoryMgr::Release(SND::DefaultPoolId(), rangedProps);
}

int32_t CSndActionItem::AddRef() { return SndIndexedAddRef(Table(SND_TABLE_ACTIONS), this); }
int32_t CSndActionItem::Release() { return SndIndexedRelease(Table(SND_TABLE_ACTIONS), this); }

void CSndActionItem::SetTarget(SndUniqueID id, bool isBus) {
  targetID = id;
  // Replaces only bit 6; the curve and the bank-ID bit share this byte and must survive.
  flags = uint8_t((flags & ~0x40) | (isBus ? 0x40 : 0));
}

int32_t CSndActionItem::PropInt(uint8_t id) const {
  if (void* s = SndPropBundle::Find(props, id, 4)) {
    int32_t v;
    memcpy(&v, s, 4);
    return v;
  }
  return SndPropertyDefaultInt(id);
}

float CSndActionItem::PropFloat(uint8_t id) const {
  if (void* s = SndPropBundle::Find(props, id, 4)) {
    float v;
    memcpy(&v, s, 4);
    return v;
  }
  return SndPropertyDefaultFloat(id);
}

// Leaves both outputs untouched when it returns false.
bool CSndActionItem::PropRange(uint8_t id, int32_t* mn, int32_t* mx) const {
  void* s = SndPropBundle::Find(rangedProps, id, 8);
  if (!s) return false;
  memcpy(mn, s, 4);
  memcpy(mx, static_cast<uint8_t*>(s) + 4, 4);
  return true;
}

// A value equal to the current one, stored or default, is not written, which keeps bundles small.
// A zero range is written only over an existing one, so that a range can be reset. If storing the
// range fails, the new value is already in place.
SNDRESULT CSndActionItem::SetFloatProperty(uint8_t id, float value, float mn, float mx) {
  if (value != PropFloat(id) && !PutInBundle(&props, id, &value, 4)) return SND_InsufficientMemory;
  if (mn != 0.0f || mx != 0.0f || SndPropBundle::Find(rangedProps, id, 8)) {
    float r[2] = {mn, mx};
    if (!PutInBundle(&rangedProps, id, r, 8)) return SND_InsufficientMemory;
  }
  return SND_Success;
}

// Works like the float version. No unit is converted here, so a delay set this way must already be
// in samples.
SNDRESULT CSndActionItem::SetIntProperty(uint8_t id, int32_t value, int32_t mn, int32_t mx) {
  if (value != PropInt(id) && !PutInBundle(&props, id, &value, 4)) return SND_InsufficientMemory;
  if (mn != 0 || mx != 0 || SndPropBundle::Find(rangedProps, id, 8)) {
    int32_t r[2] = {mn, mx};
    if (!PutInBundle(&rangedProps, id, r, 8)) return SND_InsufficientMemory;
  }
  return SND_Success;
}

void SndRegisterActionCreator(uint8_t code, SndActionCreator creator) { g_creators[code] = creator; }

bool SndActionCodeInTable(uint8_t code) {
  // Continuation plays (0x05) are made by the engine only; 0x15-0x18 are not actions.
  return (code >= 0x01 && code <= 0x04) || (code >= 0x06 && code <= 0x14) || (code >= 0x19 && code <= 0x20) ||
         code == 0x30;
}

// Type 0x0403, for example, splits into code 0x04 and scope 3. The action is registered before its
// body is read.
CSndActionItem* SndCreateActionFromBank(uint16_t type, SndUniqueID id) {
  uint8_t code = uint8_t(type >> 8);
  if (!SndActionCodeInTable(code)) return nullptr;
  SndActionCreator c = g_creators[code];
  if (!c) return nullptr;
  CSndActionItem* a = c(type, id);
  if (a && id) SndActionRegister(a);
  return a;
}

void SndActionRegister(CSndActionItem* action) {
  if (action->ID()) Table(SND_TABLE_ACTIONS)->Insert(action);
}

// Bytes 0-5 are not read here; the target is at 6, the bus flag at 10 and the property count n at
// 11. With n = 2 and m = 1 ranged properties, m sits at byte 22 and the class part starts at 32.
// Each size check comes before the reads that depend on it.
SNDRESULT SndActionSetInitialValues(CSndActionItem* a, const uint8_t* body, uint32_t size) {
  if (size < 12) return SND_Fail;
  a->SetTarget(Rd32(body + 6), body[10] != 0);
  uint32_t n = body[11];
  if (size < 12 + 5 * n + 1) return SND_Fail;
  const uint8_t* ids = body + 12;
  const uint8_t* vals = ids + n;
  uint32_t m = body[12 + 5 * n];
  const uint8_t* rids = body + 13 + 5 * n;
  const uint8_t* rvals = rids + m;
  uint32_t common = 13 + 5 * n + 9 * m;
  if (size < common) return SND_Fail;

  bool failed;
  // Both new bundles are built before the old ones are released, so running out of memory leaves
  // the action's properties intact, though its target has already changed.
  uint8_t* nb = SndPropBundle::Make(n, ids, vals, 4, &failed);
  if (failed) return SND_InsufficientMemory;
  uint8_t* nr = SndPropBundle::Make(m, rids, rvals, 8, &failed);
  if (failed) {
    SND::MemoryMgr::Release(SND::DefaultPoolId(), nb);
    return SND_InsufficientMemory;
  }
  SND::MemoryMgr::Release(SND::DefaultPoolId(), a->props);
  SND::MemoryMgr::Release(SND::DefaultPoolId(), a->rangedProps);
  a->props = nb;
  a->rangedProps = nr;

  const uint8_t* cursor = body + common;
  uint32_t rest = size - common;
  SNDRESULT r = a->ReadParams(cursor, rest);
  // Returning here skips the delay conversion, so after a failed class read the delay is still in
  // milliseconds.
  if (r != SND_Success) return r;

  // Delays are stored in milliseconds and kept in samples.
  uint64_t rate = SndEngineSampleRate();
  // Saturated: 50,000,000 ms at 48 kHz would wrap to a negative delay.
  auto toSamples = [rate](int32_t ms) {
    // 250 ms at 48 kHz gives 12000 samples.
    const int64_t s = (int64_t(ms) * int64_t(rate)) / 1000;
    return int32_t(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
  };
  // Only a stored delay needs converting; the default is 0 in either unit.
  if (void* s = SndPropBundle::Find(a->props, SND_PROP_DELAY, 4)) {
    int32_t v;
    memcpy(&v, s, 4);
    v = toSamples(v);
    memcpy(s, &v, 4);
  }
  if (void* s = SndPropBundle::Find(a->rangedProps, SND_PROP_DELAY, 8)) {
    int32_t r2[2];
    memcpy(r2, s, 8);
    r2[0] = toSamples(r2[0]);
    r2[1] = toSamples(r2[1]);
    memcpy(s, r2, 8);
  }
  return SND_Success;
}

int32_t SndActionTransitionTime(const CSndActionItem* a) { return Randomised(a, SND_PROP_TRANSITION_TIME); }
int32_t SndActionDelaySamples(const CSndActionItem* a) { return Randomised(a, SND_PROP_DELAY); }

namespace {
SndEventDestroyFn g_eventDestroyHook;
}

void SndSetEventDestroyHook(SndEventDestroyFn fn) { g_eventDestroyHook = fn; }

// The hook runs first, while the action list is still whole. The next link is saved before
// Release, which may destroy the action, and inEvent is cleared so that a surviving action can be
// linked again.
CSndEventItem::~CSndEventItem() {
  if (g_eventDestroyHook) g_eventDestroyHook(this);
  CSndActionItem* a = pActions;
  pActions = nullptr;
  while (a) {
    CSndActionItem* next = a->pNextInEvent;
    a->pNextInEvent = nullptr;
    a->inEvent = 0;
    a->Release();
    a = next;
  }
}

int32_t CSndEventItem::AddRef() { return SndIndexedAddRef(Table(SND_TABLE_EVENTS), this); }
int32_t CSndEventItem::Release() { return SndIndexedRelease(Table(SND_TABLE_EVENTS), this); }

CSndEventItem* SndEventItemCreate(SndUniqueID id) { return SndNew<CSndEventItem>(SND::DefaultPoolId(), id); }

// Appends to whatever the event already lists. A failure midway keeps the actions linked so far,
// and the event's destructor releases them.
SNDRESULT SndEventItemSetActions(CSndEventItem* ev, const uint8_t* body, uint32_t size) {
  if (size < 8) return SND_Fail;
  uint32_t count = Rd32(body + 4);
  // Multiplied in 64 bits: a count of 0x40000001 would wrap to 4 in 32 bits and pass the check.
  if (uint64_t(count) * 4 > size - 8) return SND_Fail;
  CSndActionItem** tail = &ev->pActions;
  while (*tail) tail = &(*tail)->pNextInEvent;
  for (uint32_t i = 0; i < count; ++i) {
    SndUniqueID aid = Rd32(body + 8 + 4 * i);
    if (aid == 0) return SND_InvalidID;
    // The reference taken here becomes the list's own.
    auto* a = static_cast<CSndActionItem*>(Table(SND_TABLE_ACTIONS)->FindAndRetain(aid));
    if (!a) return SND_Fail;
    // The next-in-event link is single: an action already in a list (this
    // event's or another's) would turn the list into a loop or hand this
    // event actions it holds no reference on.
    if (a->inEvent) {
      a->Release();
      return SND_Fail;
    }
    a->inEvent = 1;
    *tail = a;
    // Points at the new action's link, so the next one is appended and bank order is kept.
    tail = &a->pNextInEvent;
  }
  return SND_Success;
}

// Unlike SndActionRegister, this inserts an event with ID 0 too.
void SndEventItemRegister(CSndEventItem* ev) { Table(SND_TABLE_EVENTS)->Insert(ev); }
