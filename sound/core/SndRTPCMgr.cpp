/*
 * Holds the values of game parameters and passes their changes through curves to subscribed
 * targets. Each parameter has an entry with a default and a tree of values, one tree level per key
 * field, so that narrower scopes override wider ones. SetValue and ResetValue go to ApplyValue,
 * which starts a fade or calls NotifyAndStore; fade steps return through UpdateFromFade to the
 * same place. NotifyAndStore pushes a change to the subscriptions before storing it, so targets
 * can still read the old value. Subscriptions are hashed by target and parameter, and are also
 * listed at the entries that drive them.
 */
#include "sound/core/SndRTPCMgr.h"

#include <math.h>
#include <string.h>

#include <new>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndModulatorSeam.h"
#include "sound/core/SndSwitches.h"

// One running fade of one key's value.
struct SndRTPCTransition final : CSndFadeTarget {
  SndRTPCTransition* next = nullptr;
  // Null once the fade has finished, which tells StopFade not to remove itself from a fade that
  // the transition list frees.
  CSndFadeTransition* fade = nullptr;
  SndRTPCEntry* entry = nullptr;
  SndRTPCKey key;
  uint8_t reset = 0;
  bool starting = false;  // being handed to the transition list

  void OnFadeEvent(uint32_t, float value, bool finished) override {
    // A refused fade reports its target at once; the caller applies it.
    if (starting || !g_snd.rtpc) return;
    g_snd.rtpc->UpdateFromFade(this, value, finished);
  }
};

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// --- keys ----------------------------------------------------------------------

uintptr_t Field(const SndRTPCKey& k, uint32_t level) {
  switch (level) {
    case 0: return reinterpret_cast<uintptr_t>(k.gameObj);
    case 1: return k.playingID;
    case 2: return k.midiTargetID;
    case 3: return k.midiChannel;
    case 4: return k.midiNote;
    default: return reinterpret_cast<uintptr_t>(k.pbi);
  }
}

// The value that means "any" at a level. MIDI channel and note use 255 because 0 is a valid
// channel and a valid note; the other fields use 0 or null.
constexpr uintptr_t AnyOf(uint32_t level) { return level == 3 || level == 4 ? 255 : 0; }

void SetField(SndRTPCKey* k, uint32_t level, uintptr_t v) {
  switch (level) {
    case 0: k->gameObj = reinterpret_cast<CSndRegisteredObj*>(v); break;
    case 1: k->playingID = uint32_t(v); break;
    case 2: k->midiTargetID = uint32_t(v); break;
    case 3: k->midiChannel = uint8_t(v); break;
    case 4: k->midiNote = uint8_t(v); break;
    default: k->pbi = reinterpret_cast<CSndPBI*>(v); break;
  }
}

bool IsSet(const SndRTPCKey& k, uint32_t level) { return Field(k, level) != AnyOf(level); }

// True when no field from `level` on is set, which is where a key's path through the tree ends. A
// key with just a game object is false at level 0 and true at level 1, so its value lies in the
// node one step below the root. At level SND_RTPC_KEY_LEVELS the loop is empty and the answer is
// true.
bool RemainingAny(const SndRTPCKey& k, uint32_t level) {
  for (uint32_t l = level; l < SND_RTPC_KEY_LEVELS; ++l)
    if (IsSet(k, l)) return false;
  return true;
}

void SetLaterAny(SndRTPCKey* k, uint32_t level) {
  for (uint32_t l = level; l < SND_RTPC_KEY_LEVELS; ++l) SetField(k, l, AnyOf(l));
}

// A fade's key lies in a removed scope when every field matches or is any.
bool KeysOverlap(const SndRTPCKey& a, const SndRTPCKey& b) {
  for (uint32_t l = 0; l < SND_RTPC_KEY_LEVELS; ++l)
    if (IsSet(a, l) && IsSet(b, l) && Field(a, l) != Field(b, l)) return false;
  return true;
}

// --- value table -------------------------------------------------------------

// Index of the first child whose key is not below `key`.
uint32_t LowerBound(const SndRtpcValueNode* n, uintptr_t key) {
  uint32_t lo = 0, hi = n->count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (n->children[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

SndRtpcValueNode* Child(const SndRtpcValueNode* n, uintptr_t key) {
  uint32_t i = LowerBound(n, key);
  return i < n->count && n->children[i].key == key ? n->children[i].node : nullptr;
}

bool IsEmpty(const SndRtpcValueNode* n) { return !n->hasValue && n->count == 0; }

// Frees everything below n but neither n itself nor its value. The recursion goes no deeper than
// the number of key levels.
void DestroyChildren(SndRtpcValueNode* n) {
  for (uint32_t i = 0; i < n->count; ++i) {
    DestroyChildren(n->children[i].node);
    SND::MemoryMgr::Release(Pool(), n->children[i].node);
  }
  SND::MemoryMgr::Release(Pool(), n->children);
  n->children = nullptr;
  n->count = n->capacity = 0;
}

void RemoveChildAt(SndRtpcValueNode* n, uint32_t i) {
  DestroyChildren(n->children[i].node);
  SND::MemoryMgr::Release(Pool(), n->children[i].node);
  memmove(&n->children[i], &n->children[i + 1], (n->count - i - 1) * sizeof(SndRtpcValueChild));
  --n->count;
}

// Returns the child that is already there, or makes an empty one at its sorted place. The node is
// allocated before the array grows, so either failure leaves the existing children as they were.
// Nodes are blocks of their own: when the array moves, pointers to values inside nodes remain
// good.
SndRtpcValueNode* InsertChild(SndRtpcValueNode* n, uintptr_t key) {
  uint32_t i = LowerBound(n, key);
  if (i < n->count && n->children[i].key == key) return n->children[i].node;
  auto* c = static_cast<SndRtpcValueNode*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndRtpcValueNode)));
  if (!c) return nullptr;
  memset(c, 0, sizeof *c);
  if (!SndGrowArray(n->children, n->count, n->capacity)) {
    SND::MemoryMgr::Release(Pool(), c);
    return nullptr;
  }
  memmove(&n->children[i + 1], &n->children[i], (n->count - i) * sizeof(SndRtpcValueChild));
  n->children[i] = {key, c};
  ++n->count;
  return c;
}

// Clears the key's value (when asked) and removes the nodes on its path
// left with neither value nor children.
void RemovePath(SndRtpcValueNode* n, const SndRTPCKey& key, uint32_t level, bool clearValue) {
  if (RemainingAny(key, level)) {
    if (clearValue) n->hasValue = 0;
    return;
  }
  uint32_t i = LowerBound(n, Field(key, level));
  if (i >= n->count || n->children[i].key != Field(key, level)) return;
  RemovePath(n->children[i].node, key, level + 1, clearValue);
  // Done on the way back up, so a parent that lost its last child is seen as empty by its own
  // parent. The root has no parent here and always stays.
  if (IsEmpty(n->children[i].node)) RemoveChildAt(n, i);
}

// Removes the key's node value and everything narrower. Where a field is any but a later one is
// set, all children of that level are searched: a key with just playing ID 7 clears 7 below each
// game object. Values of wider scopes on the way down are kept.
void RemoveScope(SndRtpcValueNode* n, const SndRTPCKey& key, uint32_t level) {
  if (RemainingAny(key, level)) {
    n->hasValue = 0;
    DestroyChildren(n);
    return;
  }
  uintptr_t f = Field(key, level);
  if (f == AnyOf(level)) {
    // Runs backwards because RemoveChildAt shifts the later children down; those have already been
    // visited.
    for (uint32_t i = n->count; i-- > 0;) {
      RemoveScope(n->children[i].node, key, level + 1);
      if (IsEmpty(n->children[i].node)) RemoveChildAt(n, i);
    }
    return;
  }
  uint32_t i = LowerBound(n, f);
  if (i >= n->count || n->children[i].key != f) return;
  RemoveScope(n->children[i].node, key, level + 1);
  if (IsEmpty(n->children[i].node)) RemoveChildAt(n, i);
}

// Finds the value that applies to the key and rewrites the key to the scope it was found in. With
// values for object A and for the global scope, a key of A and playing ID 7 gives A's value and
// becomes just A; a key of object B gives the global value and becomes global. Null means that no
// scope on the way holds a value, and callers then use the entry's default.
const float* Resolve(const SndRtpcValueNode* n, SndRTPCKey* key, uint32_t level) {
  if (level < SND_RTPC_KEY_LEVELS && !RemainingAny(*key, level)) {
    const float* r = nullptr;
    if (const SndRtpcValueNode* c = Child(n, Field(*key, level))) {
      r = Resolve(c, key, level + 1);
    } else if (IsSet(*key, level)) {
      // No child for this field, so the field is widened to any before the search goes on below
      // the any child.
      SetField(key, level, AnyOf(level));
      if (const SndRtpcValueNode* any = Child(n, AnyOf(level))) r = Resolve(any, key, level + 1);
    }
    if (r) return r;
  }
  // Nothing narrower held a value: drop the later fields from the key and offer this node's own.
  SetLaterAny(key, level);
  return n->hasValue ? &n->value : nullptr;
}

// Game-parameter values as the manager keeps them, whoever sets them: within
// +-1e30, so that a fade between any two stays finite.
constexpr float kLargestValue = 1e30f;
// Infinities are cut to the limit too. The largest difference is then 2e30, far below the float
// maximum of about 3.4e38. NaN passes both comparisons unchanged and has to be caught by the
// callers.
float Bounded(float v) { return v > kLargestValue ? kLargestValue : (v < -kLargestValue ? -kLargestValue : v); }

// Milliseconds of a ramp as an integer: saturated at the integer range, and
// 0 for a time that is not a number.
int32_t RampMs(float ms) {
  // The tests come before the cast because converting a NaN or an out-of-range float to an integer
  // is undefined. 2147483647.0f rounds to 2147483648, which no longer fits, hence >= and not >.
  if (isnan(ms)) return 0;
  if (ms >= 2147483647.0f) return INT32_MAX;
  if (ms <= -2147483648.0f) return INT32_MIN;
  return int32_t(ms);
}

}  // namespace

// Compares field by field, so padding bytes in the struct cannot make equal keys differ.
bool SndRTPCKeyEqual(const SndRTPCKey& a, const SndRTPCKey& b) {
  return a.gameObj == b.gameObj && a.playingID == b.playingID && a.midiTargetID == b.midiTargetID &&
         a.midiChannel == b.midiChannel && a.midiNote == b.midiNote && a.pbi == b.pbi;
}

bool SndRTPCKeyIsGlobal(const SndRTPCKey& k) { return RemainingAny(k, 0); }

SndRTPCKey SndRTPCKeyForObject(CSndRegisteredObj* obj, SndPlayingID playingID) {
  SndRTPCKey k;
  k.gameObj = obj;
  k.playingID = playingID;
  return k;
}

// Looks up precisely this scope, with no widening. On the way it notes the nearest wider value as
// the fallback: with 1 at the root and 3 at object A, a key of A and playing ID 7 gets fallback 3.
// `fallback` is written only when such a value exists, so hasFallback must be read first.
// hasChildren tells whether narrower scopes exist below the key's own node, and is false when that
// node is missing.
float* SndRtpcValueTableFindExact(SndRtpcValueTable* t, const SndRTPCKey& key, float* fallback, bool* hasFallback,
                                  bool* hasChildren) {
  if (hasFallback) *hasFallback = false;
  if (hasChildren) *hasChildren = false;
  SndRtpcValueNode* n = &t->root;
  for (uint32_t level = 0;; ++level) {
    if (level == SND_RTPC_KEY_LEVELS || RemainingAny(key, level)) {
      if (hasChildren) *hasChildren = n->count != 0;
      return n->hasValue ? &n->value : nullptr;
    }
    if (n->hasValue) {
      if (fallback) *fallback = n->value;
      if (hasFallback) *hasFallback = true;
    }
    n = Child(n, Field(key, level));
    if (!n) return nullptr;
  }
}

// Rewrites *key to the scope that supplied the value, so callers that still need the original pass
// a copy.
const float* SndRtpcValueTableFind(const SndRtpcValueTable* t, SndRTPCKey* key) { return Resolve(&t->root, key, 0); }

// Makes the nodes on the key's path as needed. A new value starts at 0, and a value already there
// is kept. The pointer returned is good until that node is removed.
float* SndRtpcValueTableInsert(SndRtpcValueTable* t, const SndRTPCKey& key) {
  SndRtpcValueNode* n = &t->root;
  for (uint32_t level = 0; level < SND_RTPC_KEY_LEVELS && !RemainingAny(key, level); ++level) {
    SndRtpcValueNode* c = InsertChild(n, Field(key, level));
    if (!c) {
      // Prunes the empty nodes just made for this path without clearing a value.
      RemovePath(&t->root, key, 0, false);
      return nullptr;
    }
    n = c;
  }
  if (!n->hasValue) n->value = 0.0f;
  n->hasValue = 1;
  return &n->value;
}

void SndRtpcValueTableRemove(SndRtpcValueTable* t, const SndRTPCKey& key) { RemovePath(&t->root, key, 0, true); }
void SndRtpcValueTableRemoveScope(SndRtpcValueTable* t, const SndRTPCKey& key) { RemoveScope(&t->root, key, 0); }

void SndRtpcValueTableClear(SndRtpcValueTable* t) {
  DestroyChildren(&t->root);
  t->root.hasValue = 0;
}

// Tells whether a change at scope `changed` is hidden from `target` by a narrower value. For a
// global change and a target of object A with playing ID 7, a value stored for A resolves the key
// to A, whose object field the change does not set, so the answer is true. With just a global
// value the key resolves to global and the answer is false.
bool SndRtpcValueTableIsOverridden(const SndRtpcValueTable* t, const SndRTPCKey& changed, const SndRTPCKey& target) {
  bool narrower = false;
  for (uint32_t l = 0; l < SND_RTPC_KEY_LEVELS; ++l)
    if (IsSet(target, l) && !IsSet(changed, l)) narrower = true;
  // A target no narrower than the change cannot be shielded from it, so the lookup is spared.
  if (!narrower) return false;
  SndRTPCKey k = target;
  SndRtpcValueTableFind(t, &k);
  for (uint32_t l = 0; l < SND_RTPC_KEY_LEVELS; ++l)
    if (IsSet(k, l) && !IsSet(changed, l)) return true;
  return false;
}

// --- the manager -------------------------------------------------------------

CSndRTPCMgr::CSndRTPCMgr() : entries_(), entryCount_(0), subscriptions_(), subCount_(0), slots_() {}

SNDRESULT CSndRTPCMgr::Init() {
  // Pitch bend rests at the centre of its range.
  FindOrCreateEntry(131, 64.0f);
  return SND_Success;
}

// Fades go first: each is known to the transition list and points back at this entry. StopFade
// unlinks the fade it is given, which is what ends the loop. The subs array is released but the
// subscriptions in it are not, as they belong to the manager's hash table.
void CSndRTPCMgr::DestroyEntry(SndRTPCEntry* e) {
  while (SndRTPCTransition* t = e->fades) StopFade(e, t);
  SndRtpcValueTableClear(&e->values);
  SND::MemoryMgr::Release(Pool(), e->subs);
  SND::MemoryMgr::Release(Pool(), e);
}

SNDRESULT CSndRTPCMgr::Term() {
  for (auto& b : entries_) {
    while (SndRTPCEntry* e = b) {
      b = e->next;
      e->subCount = 0;  // subscriptions are freed below without detaching
      DestroyEntry(e);
    }
  }
  entryCount_ = 0;
  for (auto& b : subscriptions_) {
    while (SndRTPCSubscription* s = b) {
      b = s->next;
      // The entries are gone by now, so the records are freed directly and not through
      // DestroySubscription, which would search the entries.
      for (uint32_t i = 0; i < s->curveCount; ++i) SND::MemoryMgr::Release(Pool(), s->curves[i].curve.points);
      SND::MemoryMgr::Release(Pool(), s->curves);
      SND::MemoryMgr::Release(Pool(), s);
    }
  }
  subCount_ = 0;
  for (Slot& s : slots_) {
    SND::MemoryMgr::Release(Pool(), s.ids);
    s = Slot();
  }
  return SND_Success;
}

// Visits in bucket order, not by ID. The visitor must not end the manager, as the next link is
// read after the visit.
void CSndRTPCMgr::ForEachParameter(void (*visit)(uint32_t id, void* cookie), void* cookie) const {
  for (SndRTPCEntry* b : entries_)
    for (SndRTPCEntry* e = b; e; e = e->next) visit(e->id, cookie);
}

SndRTPCEntry* CSndRTPCMgr::FindEntry(uint32_t id) const {
  for (SndRTPCEntry* e = entries_[id % SND_RTPC_BUCKETS]; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

// The default counts only for an entry made here; one that already exists keeps its own. The
// zeroed memory gives a new entry no fades, no subscribers, ramping off and an empty value tree.
SndRTPCEntry* CSndRTPCMgr::FindOrCreateEntry(uint32_t id, float defaultValue) {
  if (SndRTPCEntry* e = FindEntry(id)) return e;
  auto* e = static_cast<SndRTPCEntry*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndRTPCEntry)));
  if (!e) return nullptr;
  memset(e, 0, sizeof *e);
  e->id = id;
  e->defaultValue = defaultValue;
  SndRTPCEntry*& head = entries_[id % SND_RTPC_BUCKETS];
  e->next = head;
  head = e;
  ++entryCount_;
  return e;
}

// Does not notify subscribers: they see the new default when they next read the value.
void CSndRTPCMgr::SetDefaultValue(uint32_t id, float value) {
  if (SndRTPCEntry* e = FindOrCreateEntry(id, 0.0f)) e->defaultValue = isnan(value) ? 0.0f : Bounded(value);
}

// In mode 2 the two settings are seconds; in other non-zero modes they are units per second, as
// ApplyValue uses them. Fades already running keep their duration.
void CSndRTPCMgr::SetRamping(uint32_t id, uint32_t mode, float up, float down) {
  if (SndRTPCEntry* e = FindOrCreateEntry(id, 0.0f)) {
    e->rampMode = mode;
    e->rampUp = up;
    e->rampDown = down;
  }
}

void CSndRTPCMgr::BindBuiltInParam(uint32_t slot, uint32_t id) {
  // Banks name slots 1 to 6; any other byte binds nothing (there is no array
  // behind it).
  if (slot < 1 || slot >= SND_RTPC_BUILTIN_SLOTS) return;
  // The ID is first taken out of whichever slot has it, so a parameter is bound to one slot at
  // most. The last ID fills the gap, so the order within a slot is not kept.
  for (uint32_t s = 1; s < SND_RTPC_BUILTIN_SLOTS; ++s) {
    Slot& a = slots_[s];
    for (uint32_t i = 0; i < a.count; ++i) {
      if (a.ids[i] == id) {
        a.ids[i] = a.ids[--a.count];
        break;
      }
    }
  }
  Slot& a = slots_[slot];
  if (SndGrowArray(a.ids, a.count, a.capacity)) a.ids[a.count++] = id;
}

// The array stays the manager's own and may move or change at the next BindBuiltInParam.
const uint32_t* CSndRTPCMgr::BuiltInSlot(uint32_t slot, uint32_t* count) const {
  if (slot >= SND_RTPC_BUILTIN_SLOTS) {
    *count = 0;
    return nullptr;
  }
  *count = slots_[slot].count;
  return slots_[slot].ids;
}

// `found` tells an unknown parameter apart from one whose default is 0.
float CSndRTPCMgr::GetDefaultValue(uint32_t id, bool* found) const {
  SndRTPCEntry* e = FindEntry(id);
  if (found) *found = e != nullptr;
  return e ? e->defaultValue : 0.0f;
}

// Takes the narrowest value on the key's path, then the default, then 0 for an unknown parameter.
// `own` is true only when exactly this scope holds a value, not when one is inherited.
float CSndRTPCMgr::GetValue(uint32_t id, const SndRTPCKey& key, bool* own) {
  if (own) *own = false;
  SndRTPCEntry* e = FindEntry(id);
  if (!e) return 0.0f;
  if (own) *own = SndRtpcValueTableFindExact(&e->values, key) != nullptr;
  SndRTPCKey k = key;
  const float* v = SndRtpcValueTableFind(&e->values, &k);
  return v ? *v : e->defaultValue;
}

SNDRESULT CSndRTPCMgr::SetValue(uint32_t id, float value, const SndRTPCKey& key, SndRtpcFadeParams fade,
                                uint32_t meaning) {
  // Every value set comes here (the game's, a bank action's, a meter's, the
  // built-in parameters'): one that is not a number would reach every curve
  // and voice the parameter drives, and is refused.
  if (isnan(value)) return SND_InvalidParameter;
  SndRTPCEntry* e = FindOrCreateEntry(id, 0.0f);
  if (!e) return SND_Fail;
  bool hasChildren;
  float* own = SndRtpcValueTableFindExact(&e->values, key, nullptr, nullptr, &hasChildren);
  float target = value;
  // With a value of 10 on its way to 20, adding 5 aims at 25. For a key without its own value the
  // default is the base: with default 0 and a global value of 40, adding 5 for an object gives 5.
  if (meaning == SND_RTPC_SET_RELATIVE) {
    // Relative to the value the key is heading for, never to an inherited one.
    SndRTPCTransition* t = own ? FindFade(e, key) : nullptr;
    if (t && t->fade) target = value + t->fade->target;
    else target = value + (own ? *own : e->defaultValue);
  }
  return ApplyValue(e, own, Bounded(target), key, &fade, false, hasChildren);
}

SNDRESULT CSndRTPCMgr::SetValueForObject(uint32_t id, float value, CSndRegisteredObj* obj, SndPlayingID playingID,
                                         SndRtpcFadeParams fade, uint32_t meaning) {
  return SetValue(id, value, SndRTPCKeyForObject(obj, playingID), fade, meaning);
}

SNDRESULT CSndRTPCMgr::SetValueNoTransition(uint32_t id, float value, const SndRTPCKey& key) {
  return SetValue(id, value, key, SndRtpcFadeParams(), SND_RTPC_SET_ABSOLUTE);
}

// Goes back to the nearest wider value, or to the default if there is none. An unknown parameter
// or a key without its own value has nothing to undo and counts as success.
SNDRESULT CSndRTPCMgr::ResetValue(uint32_t id, const SndRTPCKey& key, SndRtpcFadeParams fade) {
  SndRTPCEntry* e = FindEntry(id);
  if (!e) return SND_Success;
  float fallback = 0.0f;
  bool hasFallback, hasChildren;
  float* own = SndRtpcValueTableFindExact(&e->values, key, &fallback, &hasFallback, &hasChildren);
  if (!own) return SND_Success;
  return ApplyValue(e, own, hasFallback ? fallback : e->defaultValue, key, &fade, true, hasChildren);
}

SNDRESULT CSndRTPCMgr::ResetValueForObject(uint32_t id, CSndRegisteredObj* obj, SndPlayingID playingID,
                                           SndRtpcFadeParams fade) {
  return ResetValue(id, SndRTPCKeyForObject(obj, playingID), fade);
}

void CSndRTPCMgr::SetBuiltInParamValue(uint32_t slot, const SndRTPCKey& key, float value) {
  if (slot >= SND_RTPC_BUILTIN_SLOTS) return;
  for (uint32_t i = 0; i < slots_[slot].count; ++i) SetValueNoTransition(slots_[slot].ids[i], value, key);
}

// Decides whether a new target is reached at once or by a fade. `own` is the key's own value or
// null; a key without one starts from the default and always needs storing, even when the target
// equals that default. SND_Success may thus mean that a fade has started and the value is still to
// come.
SNDRESULT CSndRTPCMgr::ApplyValue(SndRTPCEntry* e, float* own, float target, const SndRTPCKey& key,
                                  SndRtpcFadeParams* fade, bool reset, bool hasChildren) {
  float current = own ? *own : e->defaultValue;
  bool changeDue = false;
  if (!own || *own != target) {
    if (e->rampMode != 0 && !fade->bypassRamping) {
      // The longer of the ramp and the caller's duration wins. Going from 0 to 100 at 50 units per
      // second takes 100 / 50 * 1000 = 2000 ms, so a requested 500 ms becomes 2000. In mode 2 a
      // setting of 0.5 gives 500 ms whatever the distance. A rate of 0 adds no ramp.
      float setting = target <= current ? e->rampDown : e->rampUp;
      float ms = 0.0f;
      if (e->rampMode == 2) ms = setting * 1000.0f;
      else if (setting != 0.0f) ms = fabsf(target - current) / setting * 1000.0f;
      int32_t rampMs = RampMs(ms);
      if (rampMs > fade->durationMs) fade->durationMs = rampMs;
    }
    if (fade->durationMs > 0) {
      bool registered = own != nullptr;
      if (!registered) {
        // A key without its own value is registered with its scope before the fade starts, since
        // the fade will store values under it.
        registered = SndScopeAddRtpcKey(e->id, &key) == SND_Success;
      }
      if (registered && StartTransition(e, key, current, target, *fade, reset)) return SND_Success;
      // No fade could be started, so the target is applied at once.
      return NotifyAndStore(e, key, target, reset, hasChildren);
    }
    changeDue = true;
  }
  // A fade still running for this key would overwrite the value at its next step, also when the
  // value already equals the new target.
  if (SndRTPCTransition* t = FindFade(e, key)) StopFade(e, t);
  if (changeDue || reset) return NotifyAndStore(e, key, target, reset, hasChildren);
  return SND_Success;
}

// One key has at most one fade, because StartTransition redirects a running one before it would
// add another.
SndRTPCTransition* CSndRTPCMgr::FindFade(SndRTPCEntry* e, const SndRTPCKey& key) const {
  for (SndRTPCTransition* t = e->fades; t; t = t->next)
    if (SndRTPCKeyEqual(t->key, key)) return t;
  return nullptr;
}

// Unlinks the fade from the entry, leaves the transition list and frees the record. The value
// stays where the last step put it, and t must not be used afterwards.
void CSndRTPCMgr::StopFade(SndRTPCEntry* e, SndRTPCTransition* t) {
  for (SndRTPCTransition** p = &e->fades; *p; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      break;
    }
  }
  if (t->fade) SndFadeTransitionRemoveUser(t->fade, t);
  SndDelete(Pool(), t);
}

// True means that a fade now carries the key to the target; false tells ApplyValue to store the
// target itself. A running fade for the key is sent to the new target, and takes over the new
// reset flag with it.
bool CSndRTPCMgr::StartTransition(SndRTPCEntry* e, const SndRTPCKey& key, float start, float target,
                                  const SndRtpcFadeParams& fade, bool reset) {
  if (SndRTPCTransition* t = FindFade(e, key)) {
    if (start != target) {
      SndFadeTransitionChangeTarget(t->fade, SND_FADE_RTPC, target, fade.durationMs, fade.curve, 1);
      t->reset = reset;
      return true;
    }
    StopFade(e, t);
    return false;
  }
  if (start == target || !g_snd.transitions) return false;
  auto* t = SndNew<SndRTPCTransition>(Pool());
  if (!t) return false;
  t->entry = e;
  t->key = key;
  t->reset = reset;
  SndTransitionParams p = {t, SND_FADE_RTPC, start, target, fade.durationMs, fade.curve, false, false,
                           e->rampMode == 2 && !fade.bypassRamping};
  t->starting = true;
  t->fade = SndTransitionListAdd(g_snd.transitions, &p, true, 0);
  t->starting = false;
  if (!t->fade) {
    SndDelete(Pool(), t);
    return false;
  }
  // Listed only after the transition list has accepted the fade, so FindFade does not meet a
  // half-made one.
  t->next = e->fades;
  e->fades = t;
  return true;
}

// Handles one step of a fade. Intermediate steps are stored as the key's own value even for a
// reset; only the last step carries the reset on, and NotifyAndStore then removes that value.
void CSndRTPCMgr::UpdateFromFade(SndRTPCTransition* t, float value, bool finished) {
  SndRTPCEntry* e = t->entry;
  bool hasChildren;
  SndRtpcValueTableFindExact(&e->values, t->key, nullptr, nullptr, &hasChildren);
  // Copied because StopFade frees t, and the key is still needed after that.
  SndRTPCKey key = t->key;
  bool reset = t->reset && finished;
  if (finished) {
    // The transition list frees the fade itself once it has finished.
    t->fade = nullptr;
    StopFade(e, t);
  }
  NotifyAndStore(e, key, value, reset, hasChildren);
}

// Tells each subscriber of the change, then stores the value or, on a reset, removes the key's own
// one. The override test is passed on only when narrower scopes exist, which spares subscribers
// the lookup otherwise.
SNDRESULT CSndRTPCMgr::NotifyAndStore(SndRTPCEntry* e, const SndRTPCKey& key, float value, bool reset,
                                      bool hasChildren) {
  float* own = SndRtpcValueTableFindExact(&e->values, key);
  float old = own ? *own : e->defaultValue;
  CSndRtpcOverrideTest overridden(&e->values, key);
  // Subscribers read the old value of this parameter while the table still
  // holds it; a subscriber may unsubscribe meanwhile, so walk by index.
  for (uint32_t i = 0; i < e->subCount; ++i) {
    SndRTPCSubscription* s = e->subs[i];
    PushSubscription(s, e->id, old, value, key, hasChildren ? &overridden : nullptr);
    // If s left the list during its own callback, its successor now sits at index i. Stepping back
    // makes the loop visit it; at i = 0 the unsigned index wraps and ++i brings it back to 0.
    if (i < e->subCount && e->subs[i] != s) --i;
  }
  if (reset) {
    SndRtpcValueTableRemove(&e->values, key);
    return SND_Success;
  }
  // Looked up again, since the callbacks above may have changed the tree and the earlier pointer
  // with it.
  own = SndRtpcValueTableFindExact(&e->values, key);
  if (!own) {
    if (SndScopeAddRtpcKey(e->id, &key) != SND_Success) return SND_Fail;
    own = SndRtpcValueTableInsert(&e->values, key);
    if (!own) return SND_Fail;
  }
  *own = value;
  return SND_Success;
}

// Drops the key's scope for one parameter: fades, stored values and matching subscriptions.
// Subscribers are not told of a new value. The next link is saved first because StopFade frees the
// fade.
void CSndRTPCMgr::RemoveKey(uint32_t id, const SndRTPCKey& key) {
  SndRTPCEntry* e = FindEntry(id);
  if (!e) return;
  for (SndRTPCTransition* t = e->fades; t;) {
    SndRTPCTransition* next = t->next;
    if (KeysOverlap(t->key, key)) StopFade(e, t);
    t = next;
  }
  SndRtpcValueTableRemoveScope(&e->values, key);
  // Subscriptions filtered to exactly this key go away with it; each leaves
  // the subscriber array as it is destroyed.
  for (uint32_t i = 0; i < e->subCount;) {
    SndRTPCSubscription* sub = e->subs[i];
    if (!SndRTPCKeyEqual(sub->filter, key)) {
      ++i;
      continue;
    }
    Unlink(sub);
    DestroySubscription(sub);
    // Destroying the record normally moves its successor to index i; the index advances only if
    // the entry is still there, so the loop ends in either case.
    if (i < e->subCount && e->subs[i] == sub) ++i;
  }
}

// --- subscriptions -------------------------------------------------------------

uint32_t CSndRTPCMgr::SubBucket(const void* target, uint32_t paramID) {
  return (uint32_t(reinterpret_cast<uintptr_t>(target)) + paramID) % SND_RTPC_BUCKETS;
}

SndRTPCSubscription* CSndRTPCMgr::FindSubscription(void* target, uint32_t paramID) const {
  for (SndRTPCSubscription* s = subscriptions_[SubBucket(target, paramID)]; s; s = s->next)
    if (s->target == target && s->paramID == paramID) return s;
  return nullptr;
}

// The subscriber array is sorted by record address, which the binary search here and in
// DetachFromDriver depends on. A record is listed once per driver, however many of its curves use
// it. Subscribing to a parameter not seen before creates its entry with default 0.
bool CSndRTPCMgr::AttachToDriver(SndRTPCSubscription* s, uint32_t driverID) {
  SndRTPCEntry* e = FindOrCreateEntry(driverID, 0.0f);
  if (!e) return false;
  uint32_t lo = 0, hi = e->subCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (e->subs[mid] < s) lo = mid + 1;
    else hi = mid;
  }
  if (lo < e->subCount && e->subs[lo] == s) return true;
  if (!SndGrowArray(e->subs, e->subCount, e->subCapacity)) return false;
  memmove(&e->subs[lo + 1], &e->subs[lo], (e->subCount - lo) * sizeof(void*));
  e->subs[lo] = s;
  ++e->subCount;
  return true;
}

void CSndRTPCMgr::DetachFromDriver(SndRTPCSubscription* s, uint32_t driverID) {
  SndRTPCEntry* e = FindEntry(driverID);
  if (!e) return;
  uint32_t lo = 0, hi = e->subCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (e->subs[mid] < s) lo = mid + 1;
    else hi = mid;
  }
  if (lo < e->subCount && e->subs[lo] == s) {
    memmove(&e->subs[lo], &e->subs[lo + 1], (e->subCount - lo - 1) * sizeof(void*));
    --e->subCount;
  }
}

void CSndRTPCMgr::RemoveCurveAt(SndRTPCSubscription* s, uint32_t i) {
  // Read first, because the memmove overwrites this curve.
  uint32_t driver = s->curves[i].driverID;
  SND::MemoryMgr::Release(Pool(), s->curves[i].curve.points);
  memmove(&s->curves[i], &s->curves[i + 1], (s->curveCount - i - 1) * sizeof(SndRTPCCurve));
  --s->curveCount;
  // Another curve of the same driver keeps the record listed there.
  for (uint32_t k = 0; k < s->curveCount; ++k)
    if (s->curves[k].driverID == driver) return;
  DetachFromDriver(s, driver);
  DropModulatorDriver(s, driver);
}

// Takes the record off its drivers and frees the curve points, but leaves the curve array itself
// to DestroySubscription.
void CSndRTPCMgr::Detach(SndRTPCSubscription* s) {
  bool found = false;
  for (uint32_t i = 0; i < s->curveCount; ++i) {
    if (FindEntry(s->curves[i].driverID)) found = true;
    DetachFromDriver(s, s->curves[i].driverID);
    SND::MemoryMgr::Release(Pool(), s->curves[i].curve.points);
    s->curves[i].curve.points = nullptr;
  }
  // A record may be listed without a curve naming its driver, as after SubscribeDefaultParam. With
  // no known driver to go by, every entry is searched.
  if (!found) {
    for (SndRTPCEntry* b : entries_)
      for (SndRTPCEntry* e = b; e; e = e->next) DetachFromDriver(s, e->id);
  }
  s->curveCount = 0;
  DropModulatorDriver(s, 0);
}

// Called for game parameters as well, because a curve does not store which type its driver has.
// Does nothing when no modulator side is connected.
void CSndRTPCMgr::DropModulatorDriver(SndRTPCSubscription* s, uint32_t driverID) {
  const SndModulatorSeam* m = SndGetModulatorSeam();
  if (m && m->removeSubscriber) m->removeSubscriber(s, driverID);
}

// Only takes the record out of the hash table. It must come before DestroySubscription, which
// frees the record without unlinking it.
void CSndRTPCMgr::Unlink(SndRTPCSubscription* s) {
  for (SndRTPCSubscription** p = &subscriptions_[SubBucket(s->target, s->paramID)]; *p; p = &(*p)->next) {
    if (*p == s) {
      *p = s->next;
      --subCount_;
      return;
    }
  }
}

void CSndRTPCMgr::DestroySubscription(SndRTPCSubscription* s) {
  Detach(s);
  SND::MemoryMgr::Release(Pool(), s->curves);
  SND::MemoryMgr::Release(Pool(), s);
}

// Adds one curve from a driver to a target's parameter, with a copy of the points. A curve with
// the same curveID is replaced. An existing record keeps the filter, kind and accumulation it was
// created with, whatever this call passes. On success the target's callbacks run before the call
// returns, so the target must be ready for them when it subscribes.
SNDRESULT CSndRTPCMgr::SubscribeTarget(void* target, uint32_t driverID, uint8_t driverType, uint32_t accumulation,
                                       uint32_t paramID, uint32_t curveID, uint32_t scaling,
                                       const SndCurvePoint* points, uint32_t pointCount, const SndRTPCKey& filter,
                                       uint32_t kind) {
  if (!target) return SND_InvalidParameter;
  SndRTPCSubscription* s = FindSubscription(target, paramID);
  if (s) {
    for (uint32_t i = 0; i < s->curveCount; ++i) {
      if (s->curves[i].curveID == curveID) {
        RemoveCurveAt(s, i);
        break;
      }
    }
  } else {
    s = static_cast<SndRTPCSubscription*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndRTPCSubscription)));
    if (!s) return SND_InsufficientMemory;
    memset(static_cast<void*>(s), 0, sizeof *s);
    s->target = target;
    s->paramID = paramID;
    s->filter = filter;
    s->kind = kind;
    s->accumulation = accumulation;
    SndRTPCSubscription*& head = subscriptions_[SubBucket(target, paramID)];
    s->next = head;
    head = s;
    ++subCount_;
  }
  SNDRESULT r = SND_Success;
  if (points && pointCount) {
    auto* copy = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), pointCount * sizeof(SndCurvePoint)));
    if (!copy || !SndGrowArray(s->curves, s->curveCount, s->curveCapacity)) {
      SND::MemoryMgr::Release(Pool(), copy);
      r = SND_InsufficientMemory;
    } else {
      memcpy(copy, points, pointCount * sizeof(SndCurvePoint));
      s->curves[s->curveCount++] = {curveID, driverID, {copy, pointCount, scaling}};
    }
  } else if (!(kind == SND_RTPC_SUB_LAYER && paramID == SND_RTPC_DEFAULT_PARAM)) {
    // A record without points is accepted only for a layer's default parameter, which takes the
    // driver's value as it is.
    r = SND_InvalidParameter;
  }
  if (r == SND_Success && driverType == SND_RTPC_DRIVER_MODULATOR) {
    // The modulator lists the subscription; the curve is a modulator's.
    const SndModulatorSeam* m = SndGetModulatorSeam();
    r = m && m->addSubscriber ? m->addSubscriber(driverID, s) : SND_Fail;
    if (r != SND_Success && points && pointCount) RemoveCurveAt(s, s->curveCount - 1);
  } else if (r == SND_Success && !AttachToDriver(s, driverID)) {
    // A curve its driver does not list would never hear of a change.
    if (points && pointCount) RemoveCurveAt(s, s->curveCount - 1);
    r = SND_InsufficientMemory;
  }
  if (r != SND_Success) {
    // Other curves keep the record alive; one left with none is removed again.
    if (s->curveCount == 0) {
      Unlink(s);
      DestroySubscription(s);
    }
    return r;
  }
  // All records of the target are refreshed, not just the one changed here.
  for (SndRTPCSubscription* b : subscriptions_)
    for (SndRTPCSubscription* o = b; o; o = o->next)
      if (o->target == target) RefreshSubscription(o);
  return SND_Success;
}

// Without points no curve is stored, so a change reaches the layer as the raw parameter value and
// GetDefaultParamValue returns 0.
SNDRESULT CSndRTPCMgr::SubscribeDefaultParam(void* target, uint32_t driverID, uint8_t driverType) {
  return SubscribeTarget(target, driverID, driverType, SND_RTPC_ACC_NONE, SND_RTPC_DEFAULT_PARAM, 0, 0, nullptr, 0,
                         SndRTPCKey(), SND_RTPC_SUB_LAYER);
}

// The curve ID is fixed at 0, so a second call for the same group replaces its curve. The any
// filter lets changes of every scope through.
SNDRESULT CSndRTPCMgr::SubscribeSwitchGroup(void* target, uint32_t driverID, uint8_t driverType, uint32_t scaling,
                                            const SndCurvePoint* points, uint32_t pointCount) {
  return SubscribeTarget(target, driverID, driverType, SND_RTPC_ACC_NONE, SND_RTPC_DEFAULT_PARAM, 0, scaling, points,
                         pointCount, SndRTPCKey(), SND_RTPC_SUB_SWITCH_GROUP);
}

void CSndRTPCMgr::UnsubscribeParam(void* target, uint32_t paramID) {
  SndRTPCSubscription* s = FindSubscription(target, paramID);
  if (!s) return;
  Unlink(s);
  DestroySubscription(s);
}

// Unlinks through the pointer that leads to each record, so removal needs no second search; p
// stays in place after a removal because it already points at the successor.
void CSndRTPCMgr::UnsubscribeTarget(void* target) {
  for (SndRTPCSubscription*& b : subscriptions_) {
    for (SndRTPCSubscription** p = &b; *p;) {
      SndRTPCSubscription* s = *p;
      if (s->target != target) {
        p = &s->next;
        continue;
      }
      *p = s->next;
      --subCount_;
      DestroySubscription(s);
    }
  }
}

// *stillBound ends up true while the record has other curves: of two curves, removing one leaves
// true, removing the second gives false and frees the record. An unknown curveID changes no curve.
void CSndRTPCMgr::RemoveBinding(void* target, uint32_t paramID, uint32_t curveID, bool* stillBound) {
  SndRTPCSubscription* s = FindSubscription(target, paramID);
  if (!s) {
    if (stillBound) *stillBound = false;
    return;
  }
  if (stillBound) *stillBound = s->curveCount != 0;
  for (uint32_t i = 0; i < s->curveCount; ++i) {
    if (s->curves[i].curveID == curveID) {
      RemoveCurveAt(s, i);
      break;
    }
  }
  if (s->curveCount == 0) {
    if (stillBound) *stillBound = false;
    Unlink(s);
    DestroySubscription(s);
  }
}

// An entry with this ID takes precedence; only without one is the driver treated as a modulator.
// `skip` is not the same as 0: callers must leave the curve out, since a factor evaluated at 0
// could change a product.
float CSndRTPCMgr::DriverValue(const SndRTPCSubscription* s, uint32_t driverID, const SndRTPCKey& key, bool* skip) {
  *skip = false;
  if (SndRTPCEntry* e = FindEntry(driverID)) {
    SndRTPCKey k = key;
    const float* v = SndRtpcValueTableFind(&e->values, &k);
    return v ? *v : e->defaultValue;
  }
  if (s->kind != SND_RTPC_SUB_EFFECT_PARAMS && (s->paramID == 0 || s->paramID == 36)) {
    // Voices apply modulators of their volumes themselves.
    *skip = true;
    return 0.0f;
  }
  // A modulator's output; without an instance for the key it reads 0.
  const SndModulatorSeam* m = SndGetModulatorSeam();
  float value = 0.0f;
  if (m && m->currentValue && m->currentValue(driverID, key, &value)) return value;
  return 0.0f;
}

float CSndRTPCMgr::ConvertedAdd(const SndRTPCSubscription* s, const SndRTPCKey& key) {
  return ConvertedAddExcept(s, key, 0);
}

float CSndRTPCMgr::ConvertedMult(const SndRTPCSubscription* s, const SndRTPCKey& key) {
  return ConvertedMultExcept(s, key, 0);
}

float CSndRTPCMgr::ConvertedAddExcept(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID) {
  return Combine(s, key, driverID, false);
}

float CSndRTPCMgr::ConvertedMultExcept(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID) {
  return Combine(s, key, driverID, true);
}

// Every curve but those of `exceptDriver` (0: none) at its driver's value,
// summed from 0 or multiplied from 1.
float CSndRTPCMgr::Combine(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t exceptDriver, bool multiply) {
  float total = multiply ? 1.0f : 0.0f;
  for (uint32_t i = 0; i < s->curveCount; ++i) {
    const SndRTPCCurve& c = s->curves[i];
    if (exceptDriver && c.driverID == exceptDriver) continue;
    bool skip;
    float x = DriverValue(s, c.driverID, key, &skip);
    if (skip) continue;
    float y = SndEvaluateCurve(&c.curve, x, 0, nullptr);
    total = multiply ? total * y : total + y;
  }
  return total;
}

// The part that one driver contributed before the change in progress. For a game parameter this
// works only during the notification, while the tree still holds the old value.
float CSndRTPCMgr::ConvertedPreviousAdd(const SndRTPCSubscription* s, const SndRTPCKey& key, uint32_t driverID) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < s->curveCount; ++i) {
    const SndRTPCCurve& c = s->curves[i];
    if (c.driverID != driverID) continue;
    bool skip;
    float x = DriverValue(s, c.driverID, key, &skip);
    if (skip) return 0.0f;
    // A modulator's value before its change is its previous output.
    const SndModulatorSeam* m = SndGetModulatorSeam();
    if (!FindEntry(driverID) && m && m->previousValue && !m->previousValue(driverID, key, &x)) x = 0.0f;
    sum += SndEvaluateCurve(&c.curve, x, 0, nullptr);
  }
  return sum;
}

// Takes x from the caller because the new value is not yet in the tree when subscribers are told.
// It sums even for multiplying records.
float CSndRTPCMgr::SumOfDriver(const SndRTPCSubscription* s, uint32_t driverID, float x) const {
  float sum = 0.0f;
  for (uint32_t i = 0; i < s->curveCount; ++i)
    if (s->curves[i].driverID == driverID) sum += SndEvaluateCurve(&s->curves[i].curve, x, 0, nullptr);
  return sum;
}

// Reads from the tree at the time of the call. Without a record the result is 0, also where the
// curves would multiply.
float CSndRTPCMgr::GetTargetParamValue(void* target, uint32_t paramID, const SndRTPCKey& key) {
  SndRTPCSubscription* s = FindSubscription(target, paramID);
  if (!s) return 0.0f;
  return s->accumulation == SND_RTPC_ACC_MULT ? ConvertedMult(s, key) : ConvertedAdd(s, key);
}

// Uses the first curve alone and does not combine several.
float CSndRTPCMgr::GetDefaultParamValue(void* target, const SndRTPCKey& key) {
  SndRTPCSubscription* s = FindSubscription(target, SND_RTPC_DEFAULT_PARAM);
  if (!s || !s->curveCount) return 0.0f;
  bool skip;
  float x = DriverValue(s, s->curves[0].driverID, key, &skip);
  return SndEvaluateCurve(&s->curves[0].curve, x, 0, nullptr);
}

namespace {

// The parameter numbers whose changes reach a bus even when it has no active playback.
bool BusPassesWhileIdle(uint32_t p) {
  return p == 0 || p == 5 || p == 11 || p == 20 || p == 21 || (p >= 24 && p <= 28) || p == 41;
}

// Kinds 0 and 4 follow only changes for their own game object, and a wider
// change does not reach them while a narrower scope of theirs holds a value:
// a voice subscribes with its whole key (game object and playing ID), and a
// value set for its game object alone still overrides a global change.
bool ObjectFilterPasses(const SndRTPCSubscription* s, const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) {
  // A change for an object is refused by a filter without an object too; a change without an
  // object passes this test for any filter.
  if (key.gameObj && key.gameObj != s->filter.gameObj) return false;
  return !(overridden && overridden->IsOverridden(s->filter));
}

}  // namespace

// Lets code outside the manager push a value through a subscription's curves; does nothing when
// there is no manager.
void SndRtpcPushSubscriptionValue(SndRTPCSubscription* s, uint32_t driverID, float oldValue, float newValue,
                                  const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) {
  if (g_snd.rtpc) g_snd.rtpc->PushSubscription(s, driverID, oldValue, newValue, key, overridden);
}

// Carries one change to one target. A filter field blocks it only if the change names that field
// too, with another value; a wider change passes here and may still be stopped by the override
// test. The new value comes as an argument and is not yet in the tree, so the changed driver is
// evaluated from it and the other drivers from the tree.
void CSndRTPCMgr::PushSubscription(SndRTPCSubscription* s, uint32_t rtpcID, float oldValue, float newValue,
                       const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) {
  for (uint32_t l = 0; l < SND_RTPC_KEY_LEVELS; ++l)
    if (IsSet(s->filter, l) && IsSet(key, l) && Field(s->filter, l) != Field(key, l)) return;
  // Kinds beyond the last known one are treated as layers, here and in RefreshSubscription.
  uint32_t kind = s->kind > SND_RTPC_SUB_SWITCH_GROUP ? uint32_t(SND_RTPC_SUB_LAYER) : s->kind;
  switch (kind) {
    case SND_RTPC_SUB_EFFECT_PARAMS: {
      if (!ObjectFilterPasses(s, key, overridden)) return;
      auto* t = static_cast<CSndRtpcEffectParams*>(s->target);
      float value;
      if (s->accumulation == SND_RTPC_ACC_NONE) {
        value = s->curveCount ? SndEvaluateCurve(&s->curves[0].curve, newValue, 0, nullptr) : 0.0f;
      } else if (s->accumulation == SND_RTPC_ACC_ADD) {
        // With a parameter of 10, 3 from the changed driver and 2 from the others, the result is
        // 15. GetParam must give the value without the curves, or each push would add to the one
        // before.
        value = t->GetParam(s->paramID) + (SumOfDriver(s, rtpcID, newValue) + ConvertedAddExcept(s, key, rtpcID));
      } else {
        value = t->GetParam(s->paramID) * (SumOfDriver(s, rtpcID, newValue) * ConvertedMultExcept(s, key, rtpcID));
      }
      t->SetParam(s->paramID, &value, 4);
      break;
    }
    case SND_RTPC_SUB_BUS:
    case SND_RTPC_SUB_NODE: {
      // Buses follow only changes that name no game object.
      if (kind == SND_RTPC_SUB_BUS && key.gameObj) return;
      auto* t = static_cast<CSndRtpcNodeTarget*>(s->target);
      // An idle node skips the work for every parameter but 41, and an idle bus for those outside
      // BusPassesWhileIdle.
      if (!t->HasActivePlayback() &&
          !(kind == SND_RTPC_SUB_BUS ? BusPassesWhileIdle(s->paramID) : s->paramID == 41))
        return;
      // Passes the changed driver's part alone; the record goes along so that the target can work
      // out the rest.
      t->OnParamValueChanged(s, s->paramID, rtpcID, SumOfDriver(s, rtpcID, newValue), key, overridden);
      break;
    }
    case SND_RTPC_SUB_LAYER: {
      auto* t = static_cast<CSndRtpcLayerTarget*>(s->target);
      if (!t->CrossfadeActive()) return;
      // The default parameter gets the raw value, all others the result of the curves.
      if (s->paramID == SND_RTPC_DEFAULT_PARAM) t->RecomputeForKey(key, newValue);
      else t->SetCrossfadeValue(s, s->paramID, rtpcID, SumOfDriver(s, rtpcID, newValue), key, overridden);
      break;
    }
    case SND_RTPC_SUB_INSTANCE:
      if (!ObjectFilterPasses(s, key, overridden)) return;
      static_cast<CSndRtpcInstanceTarget*>(s->target)->SetConeValue(s->paramID, SumOfDriver(s, rtpcID, newValue));
      break;
    case SND_RTPC_SUB_MODULATOR:
      static_cast<CSndRtpcModulatorTarget*>(s->target)->OnParamChanged(s->paramID, SumOfDriver(s, rtpcID, newValue),
                                                                       key);
      break;
    case SND_RTPC_SUB_SWITCH_GROUP: {
      if (!s->curveCount) return;
      float now = SndEvaluateCurve(&s->curves[0].curve, newValue, 0, nullptr);
      float before = SndEvaluateCurve(&s->curves[0].curve, oldValue, 0, nullptr);
      // Different inputs can give the same curve result; the group is then left alone and the lock
      // is not taken.
      if (now == before) return;
      if (g_snd.switches) {
        g_snd.switches->Lock();
        SndSwitchGroupOnParamChanged(static_cast<CSndSwitchGroup*>(s->target), key, now, overridden);
        g_snd.switches->Unlock();
      }
      break;
    }
  }
}

// Brings a target up to date after a subscription. The record's own filter serves as the key and
// the values come from the tree, as there is no change in progress and so nothing to test for
// overrides.
void CSndRTPCMgr::RefreshSubscription(SndRTPCSubscription* s) {
  const SndRTPCKey& key = s->filter;
  uint32_t kind = s->kind > SND_RTPC_SUB_SWITCH_GROUP ? uint32_t(SND_RTPC_SUB_LAYER) : s->kind;
  switch (kind) {
    case SND_RTPC_SUB_EFFECT_PARAMS: {
      auto* t = static_cast<CSndRtpcEffectParams*>(s->target);
      // A record with SND_RTPC_ACC_NONE gets the plain sum of its curves, and the target's own
      // parameter does not enter into it.
      float value = s->accumulation == SND_RTPC_ACC_MULT ? ConvertedMult(s, key) : ConvertedAdd(s, key);
      if (s->accumulation == SND_RTPC_ACC_MULT) value *= t->GetParam(s->paramID);
      else if (s->accumulation == SND_RTPC_ACC_ADD) value += t->GetParam(s->paramID);
      t->SetParam(s->paramID, &value, 4);
      break;
    }
    case SND_RTPC_SUB_BUS:
    case SND_RTPC_SUB_NODE: static_cast<CSndRtpcNodeTarget*>(s->target)->RefreshParam(s->paramID); break;
    case SND_RTPC_SUB_LAYER: static_cast<CSndRtpcLayerTarget*>(s->target)->RefreshChildren(); break;
    case SND_RTPC_SUB_INSTANCE:
      static_cast<CSndRtpcInstanceTarget*>(s->target)->SetConeValue(s->paramID, ConvertedAdd(s, key));
      break;
    case SND_RTPC_SUB_MODULATOR:
      static_cast<CSndRtpcModulatorTarget*>(s->target)->OnParamChanged(s->paramID, ConvertedAdd(s, key), key);
      break;
    case SND_RTPC_SUB_SWITCH_GROUP:
      if (g_snd.switches) {
        g_snd.switches->Lock();
        SndSwitchGroupOnParamChanged(static_cast<CSndSwitchGroup*>(s->target), key, ConvertedAdd(s, key), nullptr);
        g_snd.switches->Unlock();
      }
      break;
  }
}
