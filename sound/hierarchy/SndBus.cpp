// Buses: children, the bank body, values and their caches, the counting of
// voices with the bus limit, ducking with its recovery, mute by flag, and
// the master buses.
#include "sound/hierarchy/SndBus.h"

#include <string.h>

#include "sound/core/SndAction.h"
#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndStates.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

// Bounds the duck list a bank may give one bus. A ducked bus takes up to twice this many received
// items, 200.
constexpr uint32_t kMaxDucks = 100;
// Travels in the record from bus to bus on the way up, so that one instance is counted by a single
// bus of the chain.
constexpr uint16_t kBusCountedHere = 4;  // counting-record flag: a bus counted the instance

CSndBusNode* g_primary;
CSndBusNode* g_secondary;
// Starts at 1 while a new bus has cacheEpoch 0, so a fresh bus does not match. Raising it makes
// the cached volumes of all buses stale at once.
uint32_t g_epoch = 1;
const SndBusMixOps* g_mixOps;

// Bus flags the lower engine's metered buses read and clear: release time
// changed, threshold or ratio changed.
constexpr uint16_t kReleaseChanged = 1u << 5;
// A new bus starts with busFlags 0x60, which is these two bits, 0x20 and 0x40, so both values
// count as changed from the outset.
constexpr uint16_t kThresholdChanged = 1u << 6;
// Node flag: the bus's mix buses pan with the bus's 2D pan values.
constexpr uint32_t kBusPositioning = 1u << 21;

// Buses registered for mute by flag, under their own recursive mutex.
struct MuteArray {
  SndMutex lock;
  CSndBusNode** items = nullptr;
  uint32_t count = 0, capacity = 0;
  bool muted = false;
  MuteArray() { SndMutexInitRecursive(&lock); }
  ~MuteArray() { SndMutexDestroy(&lock); }
};
// Built on first use, so the mutex exists before any bus tries to register, whatever the order of
// static construction.
MuteArray& Mutes() {
  static MuteArray m;
  return m;
}

// The duck state is a three-bit field inside busFlags, so it has to be set through SetDuckState,
// which leaves the other flags alone.
uint32_t DuckState(const CSndBusNode* b) { return (b->busFlags >> SND_BUS_DUCK_STATE_SHIFT) & 7; }
void SetDuckState(CSndBusNode* b, uint32_t s) {
  b->busFlags = uint16_t((b->busFlags & ~(7u << SND_BUS_DUCK_STATE_SHIFT)) | (s << SND_BUS_DUCK_STATE_SHIFT));
}

// The bus's modification of a property (its gain multiplier is 1.0 and the
// others 0 when unset).
float ModValue(const CSndHierarchyNode* n, uint8_t id, float fallback) {
  return n->globalMods ? n->globalMods->Value(id) : fallback;
}

bool InMuteArray(const CSndBusNode* b) { return b->busFlags & SND_BUS_MUTE_BY_FLAG; }

// The cookie is the bus whose gain entry is written. The gain is worked out afresh from the mute
// flag and the bus's modification, so unmuting brings back the bus's own multiplier, for example
// 0.5, and not simply 1.0.
void ApplyGainToVoice(CSndPBI* v, void* cookie) {
  auto* bus = static_cast<const CSndBusNode*>(cookie);
  float gain = (Mutes().muted && InMuteArray(bus)) ? 0.0f : ModValue(bus, 10, 1.0f);
  v->SetGainEntry(bus, 1, gain);
}

// A recovery action: the bus's ducks are released once it has waited.
class CSndBusRecoveryAction final : public CSndActionItem {
 public:
  CSndBusRecoveryAction() : CSndActionItem(0x1820, 0) {}
  SNDRESULT Execute(CSndPendingAction*) override {
    // The action keeps the bus's ID and not a pointer, because the bus may be gone when the delay
    // has passed. The lookup returns a reference, which is released below.
    auto* bus = FindNode<CSndBusNode>(targetID, true);
    if (!bus) return SND_IDNotFound;
    SndBusReleasePendingUnduck(bus);
    bus->Release();
    return SND_Success;
  }
};

// Called when the last play on a ducking bus ends. Without a processor, or when memory fails, the
// ducks are released at once, since no later action would come to release them and the ducked
// buses would stay quiet.
void ScheduleRecovery(CSndBusNode* bus) {
  CSndCommandProcessor* p = g_snd.processor;
  auto* a = p ? SndNew<CSndBusRecoveryAction>(Pool()) : nullptr;
  if (!a) {
    SetDuckState(bus, SND_DUCK_IDLE);
    SndBusApplyDucking(bus, SND_DUCK_IDLE);
    return;
  }
  a->SetTarget(bus->ID(), true);
  auto* pa = a->SetIntProperty(SND_PROP_DELAY, int32_t(bus->recoverySamples), 0, 0) == SND_Success
                 ? SndNew<CSndPendingAction>(Pool(), nullptr)
                 : nullptr;
  if (!pa) {
    a->Release();
    SetDuckState(bus, SND_DUCK_IDLE);
    SndBusApplyDucking(bus, SND_DUCK_IDLE);
    return;
  }
  pa->action = a;
  SndScheduleAction(p, pa);
  a->Release();
  // The recovery action works only on a bus it finds waiting. If the bus has started to play again
  // by then, its state is ducking and the action leaves the ducks in place.
  SetDuckState(bus, SND_DUCK_WAITING);
  SndBusApplyDucking(bus, SND_DUCK_WAITING);
}

SndDuckItem* FindItem(CSndBusNode* target, uint32_t ducking, uint8_t prop) {
  for (uint32_t i = 0; i < target->receivedCount; ++i) {
    SndDuckItem* it = target->received[i];
    if (it->duckingBus == ducking && it->property == prop) return it;
  }
  return nullptr;
}

// An item is identified by the ducking bus and the property, so repeated ducking from one bus
// reuses its item instead of adding to the sum. Null means that the target already holds 200 items
// or that memory failed, and the caller then skips the duck.
SndDuckItem* FindOrCreateItem(CSndBusNode* target, uint32_t ducking, uint8_t prop) {
  if (SndDuckItem* it = FindItem(target, ducking, prop)) return it;
  if (target->receivedCount >= 2 * kMaxDucks) return nullptr;
  if (target->receivedCount == target->receivedCapacity && !Grow(target->received, target->receivedCapacity, 1))
    return nullptr;
  auto* it = SndNew<SndDuckItem>(Pool());
  if (!it) return nullptr;
  it->bus = target;
  it->duckingBus = ducking;
  it->property = prop;
  it->fade = nullptr;
  it->value = 0.0f;
  target->received[target->receivedCount++] = it;
  return it;
}

// The fade holds a pointer to the item as its user, so the item has to leave the fade before its
// memory goes.
void FreeItem(SndDuckItem* it) {
  if (it->fade) SndFadeTransitionRemoveUser(it->fade, it);
  SndDelete(Pool(), it);
}

// Takes an item to a new value by one of three ways: a running fade is redirected, a new fade
// starts from the present value, or the value jumps. Going from 0 to -6 in 500 ms starts a fade,
// while the same move in 0 ms sets -6 directly.
void MoveItemTo(SndDuckItem* it, float target, int32_t ms, uint32_t curve) {
  if (it->fade) {
    SndFadeTransitionChangeTarget(it->fade, SND_FADE_RTPC, target, ms, curve, 0);
    return;
  }
  if (it->value != target && ms > 0 && g_snd.transitions) {
    SndTransitionParams p = {};
    p.user = it;
    p.kind = SND_FADE_RTPC;
    p.start = it->value;
    p.target = target;
    p.durationMs = ms;
    p.curve = curve;
    it->fade = SndTransitionListAdd(g_snd.transitions, &p, true, 1);
    if (it->fade) return;
  }
  // Reached when there is no time to fade, the value is already right, there is no transition list
  // or no fade could be made. The event is passed as finished, so the target still takes effect.
  it->OnFadeEvent(SND_FADE_RTPC, target, true);
}

}  // namespace

// --- sorted child arrays ----------------------------------------------------------------

CSndHierarchyNode** SndSortedChildArrayInsertSlot(CSndHierarchyNode**& items, uint32_t& count, uint32_t& capacity,
                                                  SndUniqueID id) {
  // Finds the first entry whose ID is not below the new one. With IDs 10, 20, 40 and a new 30, mid
  // 1 moves lo to 2, mid 2 moves hi to 2, and slot 2 is opened by shifting 40 to slot 3. The count
  // already includes the new slot, so the caller must fill it before anything reads the array.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (items[mid]->ID() < id) lo = mid + 1;
    else hi = mid;
  }
  // Room is made before any entry moves, so on failure the order and the count are as they were.
  if (count == capacity && !Grow(items, capacity, 1)) return nullptr;
  memmove(&items[lo + 1], &items[lo], (count - lo) * sizeof *items);
  ++count;
  return &items[lo];
}

// --- construction and children ----------------------------------------------------------

CSndBusNode::CSndBusNode(SndUniqueID id, bool aux)
    : CSndHierarchyNode(id), parentBus(nullptr), children(nullptr), childCount(0), childCapacity(0),
      childBuses(nullptr), childBusCount(0), childBusCapacity(0), actionsSeen(0), recoverySamples(0),
      channelConfig(0), maxDuckVolume(-96.3f), ducks(nullptr), duckCount(0), duckCapacity(0), received(nullptr),
      receivedCount(0), receivedCapacity(0), cachedBusVolume(0), cachedVoiceVolume(0), cacheEpoch(0),
      busFlags(0x60), mixerPluginID(0), mixerShareset(0), mixerStamp(0), aux_(aux) {
  flags |= SND_NF_IN_BUS_TABLE;
}

// Takes the bus out of each place that holds a plain pointer to it: the mute array, the items it
// placed on other buses, the master pointers and the parent's child array. Every child holds a
// reference on its parent bus, so a bus released by its last reference has no children left.
CSndBusNode::~CSndBusNode() {
  if (InMuteArray(this)) {
    MuteArray& m = Mutes();
    CSndScopedLock hold(&m.lock);
    for (uint32_t i = 0; i < m.count; ++i) {
      if (m.items[i] != this) continue;
      // The order of this array has no meaning, so the last entry simply fills the gap.
      m.items[i] = m.items[--m.count];
      break;
    }
    if (!m.count) {
      FreeArray(m.items);
      m.items = nullptr;
      m.capacity = 0;
    }
  }
  // Buses this one ducks forget its items; its own received items go.
  for (uint32_t i = 0; i < duckCount; ++i) {
    auto* t = FindNode<CSndBusNode>(ducks[i].target, true);
    if (!t) continue;
    // The index stays put after a removal, because the last item has moved into that place and
    // must be looked at too.
    for (uint32_t j = 0; j < t->receivedCount;) {
      if (t->received[j]->duckingBus != ID()) {
        ++j;
        continue;
      }
      FreeItem(t->received[j]);
      t->received[j] = t->received[--t->receivedCount];
    }
    t->Release();
  }
  for (uint32_t i = 0; i < receivedCount; ++i) FreeItem(received[i]);
  FreeArray(received);
  FreeArray(ducks);
  // SndGetMasterBuses reads both pointers under the bus table's lock, so they are cleared under
  // the same lock.
  CSndIndexTable* t = NodeTable(true);
  if (t) SndMutexLock(&t->lock);
  const bool wasPrimary = g_primary == this;
  if (wasPrimary) g_primary = nullptr;
  if (g_secondary == this) g_secondary = nullptr;
  if (t) SndMutexUnlock(&t->lock);
  if (wasPrimary) {
    // The next bank that reads a bus defines the master buses anew, and the
    // state groups no node uses any more go with the master bus: a reload
    // of the bank that declares them starts them afresh.
    if (g_snd.bankMgr) g_snd.bankMgr->masterBusDefined = false;
    if (g_snd.states) {
      CSndScopedLock hold(SndGlobalLock());
      g_snd.states->RemoveGroups(1);
    }
  }
  // Gives back the reference that AddChild took on the parent for this child, which may in turn
  // destroy the parent.
  if (parentBus) parentBus->RemoveChild(this);
  FreeArray(children);
  FreeArray(childBuses);
  SndBusInvalidateCachedVolumes();
}

// The parent test comes first, so a child that already sits under this bus gives
// SND_ChildAlreadyHasAParent. The binary search relies on both lists being sorted by ID.
SNDRESULT CSndBusNode::CanAddChild(CSndHierarchyNode* child) const {
  bool isBus = child->IsBusNode();
  if (isBus ? static_cast<CSndBusNode*>(child)->parentBus != nullptr : child->overrideBus != nullptr)
    return SND_ChildAlreadyHasAParent;
  CSndHierarchyNode* const* list = isBus ? childBuses : children;
  uint32_t n = isBus ? childBusCount : childCount;
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (list[mid]->ID() < child->ID()) lo = mid + 1;
    else hi = mid;
  }
  if (lo < n && list[lo] == child) return SND_AlreadyExists;
  if (child == this) return SND_CannotAddItselfAsAChild;
  return SND_Success;
}

// Uses up one reference of the child on success and on failure alike, so the caller adds one
// beforehand if it wants to keep the child. Ownership runs upward: the child holds a reference on
// this bus, while the list keeps a plain pointer to the child.
SNDRESULT CSndBusNode::AddChild(CSndHierarchyNode* child) {
  SNDRESULT r = CanAddChild(child);
  if (r == SND_Success) {
    bool isBus = child->IsBusNode();
    CSndHierarchyNode** slot = isBus ? SndSortedChildArrayInsertSlot(childBuses, childBusCount, childBusCapacity, child->ID())
                                     : SndSortedChildArrayInsertSlot(children, childCount, childCapacity, child->ID());
    if (!slot) {
      r = SND_Fail;
    } else {
      *slot = child;
      if (isBus) {
        auto* b = static_cast<CSndBusNode*>(child);
        b->parentBus = this;
        // The primary tree bit follows the parent down the bus subtree.
        if ((b->busFlags ^ busFlags) & SND_BUS_PRIMARY_TREE) {
          struct Walk {
            static void Set(CSndBusNode* x, bool on) {
              x->busFlags = uint16_t(on ? x->busFlags | SND_BUS_PRIMARY_TREE : x->busFlags & ~SND_BUS_PRIMARY_TREE);
              for (uint32_t i = 0; i < x->childBusCount; ++i) Set(static_cast<CSndBusNode*>(x->childBuses[i]), on);
            }
          };
          Walk::Set(b, busFlags & SND_BUS_PRIMARY_TREE);
        }
      } else {
        child->SetOverrideBus(this);
      }
      AddRef();
      SndBusInvalidateCachedVolumes();
    }
  }
  child->Release();
  return r;
}

// Does nothing for a child of another parent, so a reference is given back only where one was
// taken. The memmove keeps the ID order that the searches need. The final Release may destroy this
// bus, so no member may be touched after it.
void CSndBusNode::RemoveChild(CSndHierarchyNode* child) {
  bool isBus = child->IsBusNode();
  if (isBus ? static_cast<CSndBusNode*>(child)->parentBus != this : child->overrideBus != this) return;
  CSndHierarchyNode** list = isBus ? childBuses : children;
  uint32_t& n = isBus ? childBusCount : childCount;
  for (uint32_t i = 0; i < n; ++i) {
    if (list[i] != child) continue;
    memmove(&list[i], &list[i + 1], (n - i - 1) * sizeof *list);
    --n;
    break;
  }
  if (isBus) static_cast<CSndBusNode*>(child)->parentBus = nullptr;
  else child->SetOverrideBus(nullptr);
  SndBusInvalidateCachedVolumes();
  Release();
}

// Tells whether the bus has a mix of its own. A bus without a parent always does, and so does one
// with an effect in any slot. SndBusGetVolumeValue ends its partial sum at such a bus, so the
// answer also decides which buses share a cached bus volume.
bool CSndBusNode::IsMixingBus() const {
  if (aux_ || channelConfig || !parentBus || mixerPluginID) return true;
  if (flags & ((1u << 21) | (1u << 22))) return true;
  if (effects)
    for (const auto& s : effects->slots)
      if (s.effectID) return true;
  return false;
}

// --- actions ----------------------------------------------------------------------------

SNDRESULT CSndBusNode::ExecuteAction(const SndExecuteActionRecord& rec) {
  ++actionsSeen;
  // Both lists are walked from the end, so a child that removes itself while it executes shifts
  // only entries already visited.
  for (uint32_t i = childBusCount; i-- > 0;) childBuses[i]->ExecuteAction(rec);
  for (uint32_t i = childCount; i-- > 0;) children[i]->ExecuteAction(rec);
  return SND_Success;
}

SNDRESULT CSndBusNode::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  ++actionsSeen;
  if (rec.stateFade) SndNodePauseResumeStateTransitions(this, rec.type == 1);
  // A bus or node in the except list is passed over with everything below it, since the walk does
  // not descend into it.
  for (uint32_t i = childBusCount; i-- > 0;)
    if (!SndIsNodeInExceptList(childBuses[i], rec.except)) childBuses[i]->ExecuteActionExcept(rec);
  for (uint32_t i = childCount; i-- > 0;)
    if (!SndIsNodeInExceptList(children[i], rec.except)) children[i]->ExecuteActionExcept(rec);
  return SND_Success;
}

// --- counting and ducking ---------------------------------------------------------------

SNDRESULT CSndBusNode::IncrementPlayCount(SndCountingRecord& rec) {
  // A false return is an error only when the bus has no record at all; an existing one is used as
  // it is.
  if (!SndActivityRecordCreate(this) && !activity) return SND_Fail;
  SndActivityRecord* a = activity;
  ++a->playCount;
  SNDRESULT result = SND_Success;
  // The instance belongs to the first bus on the way up that has its own limit scope, or else to
  // the top bus. For A without scope, B with scope and a top bus, all three raise playCount, but
  // only B raises instanceCount and sets the flag.
  if (((flags & SND_NF_LIMIT_SCOPE) || !parentBus) && !(rec.flags & kBusCountedHere)) {
    ++a->instanceCount;
    a->global.maximum = uint16_t(MaxInstances());
    a->global.newestFirst = (flags & SND_NF_NEWEST_FIRST) != 0;
    a->global.useVirtual = (flags & SND_NF_USE_VIRTUAL) != 0;
    // A maximum of 0 means no limit. Virtual voices do not use up the limit: with a maximum of 4,
    // 6 instances and 1 virtual, 5 are active and the limiter runs.
    if (a->global.maximum) {
      rec.busLimiter = &a->global;
      if (a->global.maximum < a->instanceCount - a->virtualCount)
        result = SndEnforceLimiter(&a->global, a->global.maximum, rec.priority, nullptr, a->global.newestFirst,
                                   a->global.useVirtual, nullptr, SND_STOP_LIMIT);
    }
    rec.flags |= kBusCountedHere;
  }
  // The parent is counted even when the limiter reported a failure, because DecrementPlayCount
  // walks the whole chain too and the counts have to match. The first failure is the one returned.
  if (parentBus) {
    SNDRESULT r = parentBus->IncrementPlayCount(rec);
    if (result == SND_Success) result = r;
  }
  // Only the step from 0 to 1 starts the ducks, as further voices change nothing. This also takes
  // a bus that was waiting to recover back to ducking.
  if (a->playCount == 1 && duckCount) {
    SetDuckState(this, SND_DUCKING);
    SndBusApplyDucking(this, SND_DUCKING);
  }
  return result;
}

void CSndBusNode::DecrementPlayCount(SndCountingRecord& rec) {
  CSndBusNode* up = parentBus;
  // Keeps the bus alive to the end of the call. Its own reference on the parent in turn keeps the
  // parent alive, so Release comes after the parent's turn.
  AddRef();
  if (SndActivityRecord* a = activity) {
    if (a->playCount) --a->playCount;
    if (((flags & SND_NF_LIMIT_SCOPE) || !parentBus) && !(rec.flags & kBusCountedHere)) {
      if (a->instanceCount) --a->instanceCount;
      rec.flags |= kBusCountedHere;
    }
    // The ducks end with the last play. A bus with a recovery time holds them and schedules their
    // release; otherwise they fade back right away.
    if (!a->playCount && DuckState(this) != SND_DUCK_IDLE) {
      if (recoverySamples && duckCount) {
        ScheduleRecovery(this);
      } else {
        SetDuckState(this, SND_DUCK_IDLE);
        SndBusApplyDucking(this, SND_DUCK_IDLE);
      }
    }
    // May free the record, so it comes after the last use of it.
    SndActivityRecordFreeIfUnused(this);
  }
  if (up) up->DecrementPlayCount(rec);
  Release();
}

void CSndBusNode::IncrementVirtualCount(SndCountingRecord& rec) {
  if (activity && ((flags & SND_NF_LIMIT_SCOPE) || !parentBus)) ++activity->virtualCount;
  if (parentBus) parentBus->IncrementVirtualCount(rec);
}

void CSndBusNode::DecrementVirtualCount(SndCountingRecord& rec) {
  if (activity && ((flags & SND_NF_LIMIT_SCOPE) || !parentBus) && activity->virtualCount) --activity->virtualCount;
  if (parentBus) parentBus->DecrementVirtualCount(rec);
}

uint32_t CSndBusNode::IncrementActivity(uint32_t kind) {
  bool ok = SndNodeCountActivity(this);
  // The parent's call stands first in the condition, so the whole chain is counted even after a
  // failure here, and DecrementActivity can undo it evenly.
  if (parentBus) ok = parentBus->IncrementActivity(kind) && ok;
  return ok ? 1 : 0;
}

void CSndBusNode::DecrementActivity(uint32_t kind) {
  CSndBusNode* up = parentBus;
  SndNodeUncountActivity(this);
  if (up) up->DecrementActivity(kind);
}

uint32_t SndBusDuckState(const CSndBusNode* b) { return DuckState(b); }

// The floor applies to the sum and not to the single ducks. With maxDuckVolume -10, ducks of -6
// and -8 add up to -14 and give -10. A bus without items for the property gives 0.
float SndBusDuckTotal(const CSndBusNode* b, uint8_t prop) {
  float sum = 0;
  bool any = false;
  for (uint32_t i = 0; i < b->receivedCount; ++i) {
    if (b->received[i]->property != prop) continue;
    sum += b->received[i]->value;
    any = true;
  }
  if (!any) return 0.0f;
  return sum < b->maxDuckVolume ? b->maxDuckVolume : sum;
}

// Looks at items of every property. The small margin keeps the last remnant of a fade back to 0
// from counting as a duck.
bool SndBusIsDucked(const CSndBusNode* b) {
  for (uint32_t i = 0; i < b->receivedCount; ++i)
    if (b->received[i]->value < -0.01f) return true;
  return false;
}

// Called by a running fade at its steps and directly by MoveItemTo for a jump. The change passed
// on is the difference of the limited totals: with a floor of -10 and another duck at -8, moving
// this one from -4 to -6 leaves the total at -10, and nothing is sent.
void SndDuckItem::OnFadeEvent(uint32_t, float v, bool finished) {
  float before = SndBusDuckTotal(bus, property);
  value = v;
  if (finished && fade) {
    SndFadeTransitionRemoveUser(fade, this);
    fade = nullptr;
  }
  const float after = SndBusDuckTotal(bus, property);
  if (after == before) return;
  SndBusInvalidateCachedVolumes();
  // A duck on bus volume moves the ducked bus's own mix.
  bus->ApplyParamChange({property, SndRTPCKey(), after - before, 0});
}

// Ducking creates missing items and fades them to the entry's volume over fadeOutMs. Idle fades
// existing items back to 0 over fadeInMs, and they stay in the target's list for the next time.
// Any other state, which is waiting, freezes them. Targets are looked up by ID each time, since a
// bank may name a bus that is not loaded.
void SndBusApplyDucking(CSndBusNode* bus, uint32_t state) {
  for (uint32_t i = 0; i < bus->duckCount; ++i) {
    const SndDuckEntry& d = bus->ducks[i];
    auto* target = FindNode<CSndBusNode>(d.target, true);
    if (!target) continue;  // not loaded: skipped this time
    if (state == SND_DUCKING) {
      if (SndDuckItem* it = FindOrCreateItem(target, bus->ID(), d.property)) MoveItemTo(it, d.volume, d.fadeOutMs, d.curve);
    } else if (state == SND_DUCK_IDLE) {
      if (SndDuckItem* it = FindItem(target, bus->ID(), d.property)) MoveItemTo(it, 0.0f, d.fadeInMs, d.curve);
    } else if (SndDuckItem* it = FindItem(target, bus->ID(), d.property)) {
      // Redirects the fade to the value it has now with no duration. A duck caught at -3 on its
      // way to -6 thus stays at -3 until the recovery releases it.
      if (it->fade) SndFadeTransitionChangeTarget(it->fade, SND_FADE_RTPC, it->value, 0, 4, 0);
      else it->OnFadeEvent(SND_FADE_RTPC, it->value, true);
    }
    target->Release();
  }
}

void SndBusReleasePendingUnduck(CSndBusNode* bus) {
  if (DuckState(bus) != SND_DUCK_WAITING) return;
  SetDuckState(bus, SND_DUCK_IDLE);
  SndBusApplyDucking(bus, SND_DUCK_IDLE);
}

// --- values -----------------------------------------------------------------------------

void SndBusInvalidateCachedVolumes() { ++g_epoch; }

void CSndBusNode::OnParamValueChanged(SndRTPCSubscription* sub, uint32_t paramID, uint32_t rtpcID, float value,
                                      const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) {
  CSndHierarchyNode::OnParamValueChanged(sub, paramID, rtpcID, value, key, overridden);
  SndBusInvalidateCachedVolumes();
}

void CSndBusNode::RefreshParam(uint32_t param) {
  CSndHierarchyNode::RefreshParam(param);
  SndBusInvalidateCachedVolumes();
}

void CSndBusNode::Refresh(uint32_t arg) {
  CSndHierarchyNode::Refresh(arg);
  SndBusInvalidateCachedVolumes();
  if (!IsMixingBus()) return;
  // The bus's own mix applies its volume; the release of its meter-driven
  // value is read again.
  if (g_mixOps) g_mixOps->setVolume(ID(), SndBusGetVolumeValue(this, false, 5));
  busFlags |= kReleaseChanged;
}

void CSndBusNode::ApplyParamChange(const SndParamChangeRecord& rec) {
  switch (rec.target) {
    case 0:
      // Voices read the bus's voice volume from the cache every frame.
      SndBusInvalidateCachedVolumes();
      break;
    case 2:
    case 3:
    case 4:
      // Pitch and filters of the bus chain are part of what each voice
      // below gathers.
      SndNodeMarkVoicesDirty(this);
      break;
    case 5:
      SndBusInvalidateCachedVolumes();
      // Only a change for everyone moves the bus's value; a mixing bus's
      // value ends at itself, so only its own mix buses hear of it.
      if (g_mixOps && !rec.key.gameObj && IsMixingBus()) g_mixOps->addVolumeOffset(ID(), rec.value);
      break;
    case 32:
    case 34:
      busFlags |= kThresholdChanged;
      break;
    case 33:
      busFlags |= kReleaseChanged;
      break;
    default:
      break;
  }
}

void CSndBusNode::ApplyGainEntryAll(const CSndHierarchyNode* owner, float, bool) {
  // The bus's own gain (its mute by action) reaches every voice below it,
  // silent while muted by flag.
  if (owner == this) SndForEachVoiceUnder(this, ApplyGainToVoice, this);
}

void CSndBusNode::ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj*) {
  if (g_mixOps) g_mixOps->setEffectBypass(ID(), bits, mask);
}

void CSndBusNode::OnPositioningParamChanged(float value, uint32_t target, CSndRegisteredObj* gameObj) {
  // The counter goes up even when the bus does not pan, so it records the change itself and not
  // its effect.
  ++positioningChanges;
  if (flags & kBusPositioning) ApplyPositioningChange(value, target, gameObj);
}

void CSndBusNode::ApplyPositioningChange(float value, uint32_t target, CSndRegisteredObj*) {
  if (parentBus && g_mixOps) g_mixOps->setPanValue(ID(), value, target);
}

void CSndBusNode::OnEffectSlotChanged(uint32_t slot) {
  if (g_mixOps) g_mixOps->resetEffectSlot(ID(), slot);
}

// Only the pointer is kept, so the table must outlive its use here. With null, each call to the
// mix in this code is skipped.
void SndSetBusMixOps(const SndBusMixOps* ops) { g_mixOps = ops; }
const SndBusMixOps* SndGetBusMixOps() { return g_mixOps; }

// Adds up states, own property, curves, modifications and ducks for one selector, bus by bus. The
// starting bus is always included. Without allTheWay the walk ends after the first mixing bus;
// with it, the sum runs to the top bus. The duck floor is applied per bus, before the values are
// added.
float SndBusGetVolumeValue(CSndBusNode* bus, bool allTheWay, uint32_t selector) {
  float v = 0;
  for (CSndBusNode* b = bus; b; b = b->parentBus) {
    if (b->flags & SND_NF_USE_STATES)
      for (CSndStateGroupEntry* e = b->stateGroups; e; e = e->nextOfNode) v += e->Value(selector);
    SndRTPCKey wildcard;
    v += b->PropFloat(uint8_t(selector)) + b->TargetValue(selector, wildcard) +
         ModValue(b, uint8_t(selector), 0.0f) + SndBusDuckTotal(b, uint8_t(selector));
    if (!allTheWay && b->IsMixingBus()) break;
  }
  return v;
}

namespace {
void RefreshCache(CSndBusNode* b) {
  // The epoch is common to all buses because a cached value also contains values of buses above. A
  // change on a parent must therefore make the caches of the whole subtree stale.
  if (b->cacheEpoch == g_epoch && (b->busFlags & SND_BUS_CACHE_VALID)) return;
  b->cachedVoiceVolume = SndBusGetVolumeValue(b, true, 0);
  // A mixing bus caches 0, as Refresh hands its bus volume to its own mix instead.
  b->cachedBusVolume = b->IsMixingBus() ? 0.0f : SndBusGetVolumeValue(b, false, 5);
  b->cacheEpoch = g_epoch;
  b->busFlags |= SND_BUS_CACHE_VALID;
}
}  // namespace

float SndBusCachedVoiceVolume(CSndBusNode* b) {
  RefreshCache(b);
  return b->cachedVoiceVolume;
}

float SndBusCachedBusVolume(CSndBusNode* b) {
  RefreshCache(b);
  return b->cachedBusVolume;
}

// Collects what the bus chain adds to one voice. Pitch and filters are summed with the voice's own
// key, so curves can differ per game object. Gains are multipliers and go in as one entry per bus,
// left out when 1.0. Volumes are not gathered here; they come from the caches.
void SndBusGatherForVoice(CSndBusNode* bus, SndGatheredParams& out, const SndRTPCKey& key) {
  for (CSndBusNode* b = bus; b; b = b->parentBus) {
    if (b->flags & SND_NF_USE_STATES) {
      for (CSndStateGroupEntry* e = b->stateGroups; e; e = e->nextOfNode) {
        out.pitch += e->Value(2);
        out.lowPass += e->Value(3);
        out.highPass += e->Value(4);
      }
    }
    out.pitch += b->PropFloat(2) + b->TargetValue(2, key) + ModValue(b, 2, 0.0f);
    out.lowPass += b->PropFloat(3) + b->TargetValue(3, key) + ModValue(b, 3, 0.0f);
    out.highPass += b->PropFloat(4) + b->TargetValue(4, key) + ModValue(b, 4, 0.0f);
    float gain = ModValue(b, 10, 1.0f);
    if (Mutes().muted && InMuteArray(b)) gain = 0.0f;
    if (gain != 1.0f) SndGatheredParamsAddGain(out, b, true, gain);
  }
}

// --- voices below a node ----------------------------------------------------------------

void SndForEachVoiceUnder(CSndHierarchyNode* n, void (*fn)(CSndPBI*, void*), void* cookie) {
  if (SndActivityRecord* a = n->activity) {
    for (CSndPBI* v = a->voices; v;) {
      // The next voice is read before the callback, which may take the present one out of the
      // list.
      CSndPBI* next = v->nextInNode;
      fn(v, cookie);
      v = next;
    }
    for (uint32_t i = 0; i < a->childCount; ++i) SndForEachVoiceUnder(a->children[i], fn, cookie);
  }
  // Child buses are visited through the bus's own list even when this bus has no activity record.
  if (n->IsBusNode()) {
    auto* b = static_cast<CSndBusNode*>(n);
    for (uint32_t i = 0; i < b->childBusCount; ++i) SndForEachVoiceUnder(b->childBuses[i], fn, cookie);
  }
}

// --- mute by flag -----------------------------------------------------------------------

void SndMuteFlaggedBuses() {
  MuteArray& m = Mutes();
  // Held during the whole walk, so no bus can register or be destroyed out of the array meanwhile.
  // The flag is set before the walk because ApplyGainToVoice reads it to choose the gain.
  CSndScopedLock hold(&m.lock);
  m.muted = true;
  for (uint32_t i = 0; i < m.count; ++i) SndForEachVoiceUnder(m.items[i], ApplyGainToVoice, m.items[i]);
}

void SndUnmuteFlaggedBuses() {
  MuteArray& m = Mutes();
  CSndScopedLock hold(&m.lock);
  m.muted = false;
  for (uint32_t i = 0; i < m.count; ++i) SndForEachVoiceUnder(m.items[i], ApplyGainToVoice, m.items[i]);
}

bool SndBusesMuted() { return Mutes().muted; }

// --- creation, body and master buses ------------------------------------------------------

CSndBusNode* SndBusNodeCreate(SndUniqueID id, bool aux) {
  // Returns null when memory fails; a bus that was made can then be found by its ID.
  auto* n = SndNew<CSndBusNode>(Pool(), id, aux);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

SNDRESULT SndBusNodeSetInitialValues(CSndBusNode* n, const uint8_t* body, uint32_t size) {
  // Reads the body in the bank's fixed order, starting after its first four bytes, so size must be
  // at least 4. An error returns at once and leaves the values set so far in place.
  SndBankCursor c(body + 4, size - 4);
  uint32_t parentID = c.U32();
  if (c.overrun) return SND_BankReadError;
  if (parentID) {
    CSndIndexTable* t = NodeTable(true);
    // The parent has to be loaded already, so a bank must list a bus before the buses below it.
    auto* p = t ? static_cast<CSndBusNode*>(t->FindAndRetain(parentID)) : nullptr;
    if (!p) return SND_Fail;
    // AddChild releases one reference of the child, and this one pays for it.
    n->AddRef();
    SNDRESULT r = p->AddChild(n);
    p->Release();
    if (r != SND_Success) return r;
  } else {
    CSndIndexTable* t = NodeTable(true);
    CSndScopedLock hold(&t->lock);
    // The first bus without a parent becomes the primary and the next one the secondary; further
    // ones become neither. Reading the primary again changes nothing. Buses added below later take
    // the tree bit from their parent.
    if (!g_primary) {
      g_primary = n;
      n->busFlags |= SND_BUS_PRIMARY_TREE;
    } else if (!g_secondary && g_primary != n) {
      g_secondary = n;
      n->busFlags &= ~SND_BUS_PRIMARY_TREE;
    }
  }
  uint8_t m = c.U8();
  const uint8_t* ids = c.Bytes(m);
  const uint8_t* vals = c.Bytes(uint32_t(m) * 4);
  if (c.overrun) return SND_BankReadError;
  bool failed = false;
  // The new bundle is made before the old one is freed, so a memory failure leaves the node's
  // properties as they were.
  uint8_t* bundle = SndPropBundle::Make(m, ids, vals, 4, &failed);
  if (failed) return SND_InsufficientMemory;
  SndPropBundle::Free(&n->props);
  n->props = bundle;

  uint8_t bitsA = c.U8(), bitsB = c.U8();
  uint16_t maxInstances = c.U16();
  uint32_t config = c.U32();
  uint8_t bitsE = c.U8();
  int32_t recoveryMs = int32_t(c.U32());
  float maxDuck = c.F32();
  uint32_t ducks = c.U32();
  if (c.overrun) return SND_BankReadError;
  // All bits that the bank decides are cleared first, so a second read does not keep old ones. For
  // example, bitsB 5 sets newest first and limit scope but not virtual voices. The instance limit
  // itself lies in the low bits of flags.
  n->flags &= ~((1u << 21) | (1u << 24) | SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL | SND_NF_LIMIT_SCOPE |
                SND_NF_MAX_INSTANCES | (1u << 22));
  n->flags |= ((bitsA & 1) ? 1u << 21 : 0u) | ((bitsA & 2) ? 1u << 24 : 0u) | ((bitsB & 1) ? SND_NF_NEWEST_FIRST : 0u) |
              ((bitsB & 2) ? SND_NF_USE_VIRTUAL : 0u) | ((bitsB & 4) ? SND_NF_LIMIT_SCOPE : 0u) |
              (maxInstances & SND_NF_MAX_INSTANCES) | ((bitsE & 1) ? 1u << 22 : 0u);
  if (bitsE & 2) n->busFlags |= SND_BUS_FROM_BANK;
  if (SndChannelConfigType(config) == SND_CHANNEL_CONFIG_STANDARD)
    config = SndStandardChannelConfig(SndChannelMask(config) & SND_SPEAKER_SETUP_STEREO);
  n->channelConfig = config;
  // The product needs 64 bits: 60000 ms at 48000 Hz is 2,880,000,000 before the division, beyond
  // the range of int32_t. A wait no longer than one frame becomes 0, so 10 ms or 480 samples with
  // a frame of 1024 releases the ducks without a scheduled action.
  int64_t samples = int64_t(recoveryMs) * int64_t(SndEngineSampleRate()) / 1000;
  n->recoverySamples = samples > int64_t(SndEngineSamplesPerFrame()) ? uint32_t(samples) : 0;
  n->maxDuckVolume = maxDuck;
  if (bitsB & 8) {
    MuteArray& mu = Mutes();
    CSndScopedLock hold(&mu.lock);
    // The bus flag also marks membership, so a second read does not enter the bus twice. The
    // destructor searches the array only when the flag is set.
    if (!InMuteArray(n)) {
      if (mu.count == mu.capacity && !Grow(mu.items, mu.capacity, 1)) return SND_InsufficientMemory;
      mu.items[mu.count++] = n;
      n->busFlags |= SND_BUS_MUTE_BY_FLAG;
    }
  }
  // An entry takes 18 bytes: four values of 4 bytes and two single bytes. Too many entries give
  // SND_Fail, too few bytes a read error.
  if (ducks > kMaxDucks || !c.Reserve(ducks, 18)) return ducks > kMaxDucks ? SND_Fail : SND_BankReadError;
  for (uint32_t i = 0; i < ducks; ++i) {
    SndDuckEntry d;
    d.target = c.U32();
    d.volume = c.F32();
    d.fadeOutMs = int32_t(c.U32());
    d.fadeInMs = int32_t(c.U32());
    d.curve = c.U8();
    d.property = c.U8();
    // There is one entry per target bus. A later one for the same target replaces the earlier, so
    // reading the bank again does not lengthen the list.
    uint32_t j = 0;
    while (j < n->duckCount && n->ducks[j].target != d.target) ++j;
    if (j == n->duckCount) {
      if (n->duckCount == n->duckCapacity && !Grow(n->ducks, n->duckCapacity, 1)) return SND_InsufficientMemory;
      ++n->duckCount;
    }
    n->ducks[j] = d;
  }
  uint8_t effects = c.U8();
  // The bypass byte is in the bank only when there are effects, so it must not be read without
  // them. Each effect then takes 7 bytes.
  uint8_t bypass = effects ? c.U8() : 0;
  if (c.overrun || !c.Reserve(effects, 7)) return SND_BankReadError;
  SNDRESULT r = SND_Success;
  for (uint32_t i = 0; i < effects && r == SND_Success; ++i) {
    uint8_t slot = c.U8();
    uint32_t effect = c.U32();
    uint8_t shareset = c.U8();
    // This byte is not used but has to be read, or the next effect would start one byte early.
    c.U8();
    if (effect) r = SndNodeSetEffectSlot(n, slot, effect, shareset != 0, 0);
  }
  if (effects && n->effects) n->effects->bankBypass = bypass;
  if (r != SND_Success) return r;
  n->mixerPluginID = c.U32();
  n->mixerShareset = c.U8();
  uint8_t bitsX = c.U8();
  if (c.overrun) return SND_BankReadError;
  if (bitsX & 1) n->flags |= SND_NF_OVERRIDE_EFFECT;
  const uint8_t* cursor = c.p;
  uint32_t left = c.left;
  r = SndNodeReadSyncsAndCurves(n, cursor, left, SND_RTPC_SUB_BUS);
  if (r != SND_Success) return r;
  // Other buses may have this one in their cached sums, so all caches become stale.
  SndBusInvalidateCachedVolumes();
  return SND_Success;
}

// The pointers come without references, so they are good only as long as the buses live. Both are
// null without a bus table.
void SndGetMasterBuses(CSndBusNode* out[2]) {
  out[0] = out[1] = nullptr;
  CSndIndexTable* t = NodeTable(true);
  if (!t) return;
  CSndScopedLock hold(&t->lock);
  out[0] = g_primary;
  out[1] = g_secondary;
}

void SndClearMasterBuses() {
  CSndIndexTable* t = NodeTable(true);
  // Works without a table too. Nothing is released, because the two pointers hold no references.
  if (t) SndMutexLock(&t->lock);
  g_primary = g_secondary = nullptr;
  if (t) SndMutexUnlock(&t->lock);
}
