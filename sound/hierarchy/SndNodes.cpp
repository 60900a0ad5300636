// Node base, sound-tree node, parents, sounds and the stand-in buses: their
// lifetime, properties, effects, states, bodies and gathering.
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

// Subscriptions are matched by address, and a base's address can differ from the node's own.
// Passing each target through this conversion keeps subscribing, querying and unsubscribing on one
// address.
CSndRtpcNodeTarget* AsTarget(CSndHierarchyNode* n) { return n; }

// While set, Enforce calls this function instead of the built-in limiter.
SndLimiterEnforceFn g_limiterSeam;
void* g_limiterCookie;

}  // namespace

// ---------------------------------------------------------------------------
// Node base

CSndHierarchyNode::CSndHierarchyNode(SndUniqueID id)
    : CSndIndexedObject(id), stateGroups(nullptr), globalMods(nullptr), effects(nullptr), activity(nullptr),
      parent(nullptr), overrideBus(nullptr), props(nullptr), flags(SND_NF_GLOBAL_LIMIT | SND_NF_USE_STATES),
      drivenMask(0), refreshCount(0), positioningChanges(0) {}

CSndHierarchyNode::~CSndHierarchyNode() {
  // Set first, so that code called during the teardown can tell that the node is going.
  flags |= SND_NF_DESTROYING;
  // Every subscription of the node goes, targets above 63 included.
  if (g_snd.rtpc) g_snd.rtpc->UnsubscribeTarget(AsTarget(this));
  while (stateGroups) {
    CSndStateGroupEntry* e = stateGroups;
    // The next entry is read before the destroy call, after which e must not be used.
    stateGroups = e->nextOfNode;
    SndStateEntryDestroy(e);
  }
  SndModRecordDestroy(globalMods);
  FreeArray(effects);
  if (activity) {
    // Each object entry owns a separately allocated limiter, which has to go before the array. The
    // children are plain pointers, so their array alone is freed.
    for (uint32_t i = 0; i < activity->objectCount; ++i) FreeArray(activity->objects[i].limiter);
    FreeArray(activity->objects);
    FreeArray(activity->children);
    FreeArray(activity);
  }
  SndPropBundle::Free(&props);
}

int32_t CSndHierarchyNode::AddRef() { return SndIndexedAddRef(NodeTable(IsBusNode()), this); }

int32_t CSndHierarchyNode::Release() {
  CSndIndexTable* t = NodeTable(IsBusNode());
  // The lock is held through the whole teardown, so that a lookup in the table can't retain a node
  // whose count has reached 0. The table and the count are kept in locals because the node is gone
  // after SndDelete.
  SndMutexLock(&t->lock);
  int32_t n = --m_lRef;
  if (n == 0) {
    if (key) t->Remove(this);
    // A virtual call, so it has to happen here: by the time the base destructor runs, the derived
    // part no longer exists.
    OnBeforeDestroy();
    if (parent) parent->RemoveChild(this);
    if (overrideBus) overrideBus->RemoveChild(this);
    SndDelete(Pool(), this);
  }
  SndMutexUnlock(&t->lock);
  return n;
}

void CSndHierarchyNode::OnBeforeDestroy() {
  // Before the parent and the bus let go of the node: the activity its
  // state fades counted there is given back through them.
  for (CSndStateGroupEntry* e = stateGroups; e; e = e->nextOfNode) SndStateEntryStopFades(e);
}

SNDRESULT CSndHierarchyNode::AddChildByID(SndUniqueID id) {
  if (!id) return SND_InvalidID;
  // Opaque items (containers not built yet) are no nodes.
  CSndHierarchyNode* child = FindNode<CSndHierarchyNode>(id, false);
  if (!child) return SND_IDNotFound;
  // The reference FindNode took is not given back here; it stays with the child.
  return AddChild(child);
}

void CSndHierarchyNode::Refresh(uint32_t) {
  ++refreshCount;
  SndNodeMarkVoicesDirty(this);
}

void CSndHierarchyNode::RefreshParam(uint32_t) {
  ++refreshCount;
  SndNodeMarkVoicesDirty(this);
}

void SndNodeMarkVoicesDirty(CSndHierarchyNode* n) {
  // Without an activity record no voice is counted under the node, so the walk is spared. A bus is
  // walked in either case.
  if (!n->activity && !n->IsBusNode()) return;
  SndForEachVoiceUnder(n, [](CSndPBI* v, void*) { v->MarkParametersDirty(false); }, nullptr);
}

void CSndHierarchyNode::OnPositioningParamChanged(float value, uint32_t target, CSndRegisteredObj* gameObj) {
  // Counted even when the node takes its positioning from its parent; the change itself is applied
  // just on a node that overrides.
  ++positioningChanges;
  if (flags & SND_NF_OVERRIDE_POSITIONING) ApplyPositioningChange(value, target, gameObj);
}

// The defaults table tells how the four stored bytes are to be read: an integer property holding 3
// comes back as 3.0, not as its bits reinterpreted. An ID beyond the table is read as a float here
// and as an integer in PropInt.
float CSndHierarchyNode::PropFloat(uint8_t id) const {
  const void* v = SndPropBundle::Find(props, id, 4);
  if (!v) return SndPropertyDefaultFloat(id);
  if (id < SND_PROPERTY_COUNT && SndPropertyDefaults[id].isInt) {
    int32_t i;
    memcpy(&i, v, 4);
    return float(i);
  }
  return F32At(v);
}

int32_t CSndHierarchyNode::PropInt(uint8_t id) const {
  const void* v = SndPropBundle::Find(props, id, 4);
  if (!v) return SndPropertyDefaultInt(id);
  if (id < SND_PROPERTY_COUNT && !SndPropertyDefaults[id].isInt) return SndFloatToI32(F32At(v));
  int32_t i;
  memcpy(&i, v, 4);
  return i;
}

float CSndHierarchyNode::TargetValue(uint32_t target, const SndRTPCKey& key) {
  // 0 also stands for "not driven", so a caller that must tell the two apart tests Driven first,
  // as MaximumFor does.
  if (!Driven(target) || !g_snd.rtpc) return 0.0f;
  return g_snd.rtpc->GetTargetParamValue(AsTarget(this), target, key);
}

SndObjectKey CSndHierarchyNode::Key() const { return {ID(), IsBusNode()}; }

// Bit 0 of kind asks for the output bus to be counted too. The first node upwards with an override
// bus uses the bit up, so buses set higher on the parent chain are not counted. The calls stand
// before "&& ok", so a failure does not cut the walk short, and the counts made so far remain for
// DecrementActivity to take back.
uint32_t CSndHierarchyNode::IncrementActivity(uint32_t kind) {
  bool ok = SndNodeCountActivity(this);
  if ((kind & 1) && overrideBus) {
    ok = overrideBus->IncrementActivity(3) && ok;
    kind &= ~1u;
  }
  if (parent) ok = parent->IncrementActivity(kind) && ok;
  return ok ? 1 : 0;
}

void CSndHierarchyNode::DecrementActivity(uint32_t kind) {
  CSndBusNode* bus = overrideBus;
  CSndParentNode* up = parent;
  // The node's record may be freed here and taken off its holders' lists. Their own counts,
  // lowered after this, still keep their records alive until then.
  SndNodeUncountActivity(this);
  if ((kind & 1) && bus) {
    bus->DecrementActivity(3);
    kind &= ~1u;
  }
  if (up) up->DecrementActivity(kind);
}

void SndNodeRegisterInIndex(CSndHierarchyNode* n) {
  // A node with ID 0 is in no table, and Release skips the removal for it.
  if (n->ID()) NodeTable(n->IsBusNode())->Insert(n);
}

namespace {
SNDRESULT ExecuteSimple(CSndHierarchyNode* n, uint32_t type, CSndRegisteredObj* o, SndPlayingID id, int32_t ms,
                        uint32_t curve) {
  SndExecuteActionRecord r = {};
  // The callers below pass 0 to stop, 1 to pause and 2 to resume; fields not set here stay zero.
  r.type = type;
  r.gameObj = o;
  r.playingID = id;
  r.transitionMs = ms;
  r.curve = curve;
  return n->ExecuteAction(r);
}
}  // namespace

SNDRESULT SndNodeExecuteStop(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms, uint32_t c) {
  return ExecuteSimple(n, 0, o, id, ms, c);
}
SNDRESULT SndNodeExecutePause(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms, uint32_t c) {
  return ExecuteSimple(n, 1, o, id, ms, c);
}
SNDRESULT SndNodeExecuteResume(CSndHierarchyNode* n, CSndRegisteredObj* o, SndPlayingID id, int32_t ms, uint32_t c) {
  return ExecuteSimple(n, 2, o, id, ms, c);
}

CSndBusNode* SndNodeGetOutputBus(CSndHierarchyNode* n) {
  // The search starts at the node itself, so its own override comes before its ancestors'.
  for (; n; n = n->parent)
    if (n->overrideBus) return n->overrideBus;
  return nullptr;
}

bool SndIsNodeInExceptList(const CSndHierarchyNode* n, const SndExceptionList* list) {
  // Nodes and buses live in separate tables, so an ID alone does not say which of the two is
  // meant.
  return list && list->Contains(n->ID(), n->IsBusNode());
}

// A node counts as its own ancestor. After the parent chain the search follows the nearest
// override bus and that bus's parents; buses overridden higher up are left out, as the sound does
// not go through them.
bool SndNodeHasAncestor(const CSndHierarchyNode* n, const CSndHierarchyNode* other) {
  const CSndBusNode* bus = nullptr;
  for (const CSndHierarchyNode* x = n; x; x = x->parent) {
    if (x == other) return true;
    if (!bus && x->overrideBus) bus = x->overrideBus;
  }
  for (const CSndBusNode* b = bus; b; b = b->parentBus)
    if (b == other) return true;
  return false;
}

SNDRESULT SndPrepareNodeByID(SndUniqueID id) {
  auto* n = FindNode<CSndHierarchyNode>(id, false);
  if (!n) return SND_Fail;
  SNDRESULT r = n->PrepareMedia();
  // On success the reference from the lookup is kept, so the node stays loaded while it is
  // prepared.
  if (r != SND_Success) n->Release();
  return r;
}

void SndUnprepareNodeByID(SndUniqueID id) {
  auto* n = FindNode<CSndHierarchyNode>(id, false);
  if (!n) return;
  n->UnprepareMedia();
  // One release is for the lookup above, the other for the reference SndPrepareNodeByID kept. The
  // node may be destroyed by the second, so it must not be touched afterwards.
  n->Release();
  n->Release();
}

// --- effects ----------------------------------------------------------------

namespace {
// The record is made on first need, and zeros mean no effects, no bypass and stamp 0.
SndEffectSlots* EffectRecord(CSndHierarchyNode* n) {
  if (!n->effects) {
    n->effects = static_cast<SndEffectSlots*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndEffectSlots)));
    if (n->effects) memset(n->effects, 0, sizeof(SndEffectSlots));
  }
  return n->effects;
}
}  // namespace

SNDRESULT SndNodeSetEffectSlot(CSndHierarchyNode* n, uint32_t slot, uint32_t effectID, bool shareset, uint32_t stamp) {
  if (slot > 3) return SND_InvalidParameter;
  SndEffectSlots* e = EffectRecord(n);
  if (!e) return SND_InsufficientMemory;
  // An outdated write is dropped but reported as success; an equal stamp still goes through. The
  // stamp belongs to the whole record: after slot 0 is set with stamp 5, setting slot 2 with stamp
  // 4 does nothing.
  if (stamp < e->stamp) return SND_Success;
  e->stamp = stamp;
  SndEffectSlots::Slot& s = e->slots[slot];
  // Voices and the derived node are notified just on a real change.
  if (s.effectID != effectID || s.isShareset != uint8_t(shareset)) {
    s.effectID = effectID;
    s.isShareset = shareset;
    n->Refresh(0);
    n->OnEffectSlotChanged(slot);
  }
  return SND_Success;
}

SNDRESULT SndNodeSetEffectRendered(CSndHierarchyNode* n, uint32_t slot, bool rendered) {
  // Four slots only: a bank's slot byte is checked as for installation.
  if (slot > 3) return SND_InvalidParameter;
  // Clearing a mark that was never set needs no record, so none is allocated.
  if (!n->effects && !rendered) return SND_Success;
  SndEffectSlots* e = EffectRecord(n);
  if (!e) return SND_InsufficientMemory;
  SndEffectSlots::Slot& s = e->slots[slot];
  s.rendered = rendered;
  // Marking a slot as rendered removes its effect. Taking the mark away later does not bring the
  // effect back; it has to be set again.
  if (rendered && s.effectID) {
    s.effectID = 0;
    s.isShareset = 0;
    n->Refresh(0);
    n->OnEffectSlotChanged(slot);
  }
  return SND_Success;
}

uint32_t SndNodeEffectOfSlot(const CSndHierarchyNode* n, uint32_t slot, CSndRegisteredObj* gameObj, bool* bypassed) {
  // The node that decides: the nearest that overrides its parent's effects,
  // or the root.
  const CSndHierarchyNode* d = n;
  while (d->parent && !(d->flags & SND_NF_OVERRIDE_EFFECTS)) d = d->parent;
  *bypassed = false;
  if (!d->effects || slot > 3) return 0;
  // Bypass precedence: the game object's modification, else the global
  // one, else the bank's bits; bit 4 bypasses every slot.
  uint8_t bits = d->effects->bankBypass;
  const SndModRecord* r = nullptr;
  if (!d->IsBusNode()) {
    auto* t = static_cast<const CSndSoundTreeNode*>(d);
    // Modifications per game object exist on tree nodes but not on buses, hence the cast under the
    // test above. A null game object skips the search.
    for (uint32_t i = 0; gameObj && i < t->objectModCount; ++i)
      if (t->objectMods[i]->gameObj == gameObj) r = t->objectMods[i];
  }
  if (!r) r = d->globalMods;
  // A modification replaces the whole bank byte; the two are not merged.
  if (r) bits = r->bypass;
  // A game parameter that drives a slot's bypass (or all of them) decides
  // before every stored bit.
  uint32_t effect = d->effects->slots[slot].effectID;
  auto* driven = const_cast<CSndHierarchyNode*>(d);
  SndRTPCKey key;
  key.gameObj = gameObj;
  // With bits 0x02 slot 1 is bypassed on its own, and with 0x10 all four slots are. Targets 24 to
  // 27 stand for the slots and 28 for all, so with bits 0x02 and target 25 driven to 0 slot 1 is
  // heard again.
  bool one = (bits >> slot) & 1, all = bits & 0x10;
  if (effect && driven->Driven(24 + slot)) one = driven->TargetValue(24 + slot, key) != 0.0f;
  if (driven->Driven(28)) all = driven->TargetValue(28, key) != 0.0f;
  // A bus's mix bus keeps "every effect" apart (its bypass-all answer), so
  // that lifting it leaves each slot with its own bit.
  *bypassed = one || (all && !d->IsBusNode());
  return effect;
}

int32_t SndNodeGetPropertyEffectID(const CSndHierarchyNode* n) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_EFFECT) && !n->overrideBus) n = n->parent;
  // The climb has stopped at a node that overrides the property, at one with its own output bus,
  // or at the root.
  return n->PropInt(57);
}

// --- states -----------------------------------------------------------------

SNDRESULT SndNodeAddStateGroup(CSndHierarchyNode* n, uint32_t group, uint8_t syncType) {
  for (CSndStateGroupEntry* e = n->stateGroups; e; e = e->nextOfNode)
    if (e->groupID == group) return SND_Success;
  CSndStateGroupEntry* e = SndStateEntryCreate(n, group);
  if (!e) return SND_Fail;
  e->syncType = syncType;
  e->nextOfNode = n->stateGroups;
  n->stateGroups = e;
  return SND_Success;
}

SNDRESULT SndNodeSetStateObject(CSndHierarchyNode* n, uint32_t group, uint32_t stateObject, uint32_t state) {
  for (CSndStateGroupEntry* e = n->stateGroups; e; e = e->nextOfNode) {
    if (e->groupID != group) continue;
    SNDRESULT r = SndStateEntrySetStateObject(e, stateObject, state);
    // Properties change at once if the state is the current one; for another state the object is
    // just stored.
    if (r == SND_Success && e->currentState == state) SndStateEntryApplyProperties(e);
    return r;
  }
  // The group has to be added with SndNodeAddStateGroup first.
  return SND_Fail;
}

void SndNodeSetUseStates(CSndHierarchyNode* n, bool on) {
  if (on) n->flags |= SND_NF_USE_STATES;
  else n->flags &= ~SND_NF_USE_STATES;
  // The flag is changed before this loop, so the entries are applied under the new setting.
  for (CSndStateGroupEntry* e = n->stateGroups; e; e = e->nextOfNode) SndStateEntryApplyProperties(e);
  n->Refresh(0);
}

void SndNodePauseResumeStateTransitions(CSndHierarchyNode* n, bool pause) {
  for (CSndStateGroupEntry* e = n->stateGroups; e; e = e->nextOfNode) SndStateEntryPauseResume(e, pause);
}

// --- activity and counting --------------------------------------------------

namespace {
bool AddActiveChild(CSndHierarchyNode* holder, CSndHierarchyNode* child) {
  // Making the holder's record also registers the holder with its own parent and bus, so this and
  // SndActivityRecordCreate call each other up to the roots.
  if (!SndActivityRecordCreate(holder)) return false;
  SndActivityRecord* a = holder->activity;
  for (uint32_t i = 0; i < a->childCount; ++i)
    if (a->children[i] == child) return true;
  if (a->childCount == a->childCapacity && !Grow(a->children, a->childCapacity, 1)) return false;
  a->children[a->childCount++] = child;
  return true;
}

void RemoveActiveChild(CSndHierarchyNode* holder, CSndHierarchyNode* child) {
  SndActivityRecord* a = holder ? holder->activity : nullptr;
  if (!a) return;
  for (uint32_t i = 0; i < a->childCount; ++i) {
    if (a->children[i] != child) continue;
    // The last child fills the gap, so the list keeps no order.
    a->children[i] = a->children[--a->childCount];
    // This may free the holder's record and then go on to its holders in the same way, so the
    // array must not be touched again; the return right after sees to that.
    SndActivityRecordFreeIfUnused(holder);
    return;
  }
}

// Instances are counted at nodes that set their own limit scope and at roots; other nodes leave it
// to an ancestor.
bool CountsInstances(const CSndHierarchyNode* n) { return (n->flags & SND_NF_LIMIT_SCOPE) || !n->parent; }

uint16_t MaximumFor(CSndHierarchyNode* n, CSndRegisteredObj* o) {
  // A stored 0 means no limit, and then the driven value is not looked at.
  uint32_t stored = n->MaxInstances();
  // A driven maximum applies only while the stored one is set.
  if (stored && n->Driven(9)) {
    SndRTPCKey k;
    k.gameObj = o;
    return SndFloatToU16(n->TargetValue(9, k));
  }
  return uint16_t(stored);
}

SNDRESULT Enforce(CSndHierarchyNode* n, SndLimiter* l, float priority, CSndRegisteredObj* o) {
  if (g_limiterSeam) {
    g_limiterSeam(g_limiterCookie, n, l, priority, o);
    return SND_Success;
  }
  return SndEnforceLimiter(l, l->maximum, priority, o, l->newestFirst, l->useVirtual, nullptr, SND_STOP_LIMIT);
}
}  // namespace

// False can come with a record in place, when the node could not be entered with its parent or
// bus. Callers that need just the record therefore test activity as well. A record that exists
// already returns true without another attempt to register.
bool SndActivityRecordCreate(CSndHierarchyNode* n) {
  if (n->activity) return true;
  auto* a = static_cast<SndActivityRecord*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndActivityRecord)));
  if (!a) return false;
  memset(a, 0, sizeof *a);
  a->global.maximum = MaximumFor(n, nullptr);
  a->global.newestFirst = (n->flags & SND_NF_NEWEST_FIRST) != 0;
  a->global.useVirtual = (n->flags & SND_NF_USE_VIRTUAL) != 0;
  a->flags = (n->flags & SND_NF_GLOBAL_LIMIT) ? 1 : 0;
  // Set before the registration below, so the record is usable even if that fails.
  n->activity = a;
  bool ok = true;
  if (n->overrideBus) ok = AddActiveChild(n->overrideBus, n) && ok;
  if (n->parent) ok = AddActiveChild(n->parent, n) && ok;
  return ok;
}

void SndNodeLimiterFlagsChanged(CSndHierarchyNode* n) {
  SndActivityRecord* a = n->activity;
  // Without a record there is nothing to update: the limiters take the flags when they are made.
  if (!a) return;
  auto set = [n](SndLimiter* l) {
    SndLimiterSetNewestFirst(l, (n->flags & SND_NF_NEWEST_FIRST) != 0);
    l->useVirtual = (n->flags & SND_NF_USE_VIRTUAL) != 0;
  };
  set(&a->global);
  for (uint32_t i = 0; i < a->objectCount; ++i) set(a->objects[i].limiter);
}

void SndActivityRecordFreeIfUnused(CSndHierarchyNode* n) {
  SndActivityRecord* a = n->activity;
  // A record lives as long as one of its counts, a voice, an active child or an object entry needs
  // it.
  if (!a || a->playCount || a->activityCount || a->instanceCount || a->virtualCount || a->voices || a->childCount ||
      a->objectCount)
    return;
  FreeArray(a->objects);
  FreeArray(a->children);
  FreeArray(a);
  n->activity = nullptr;
  // Leaving the holders can free their records too, and so on upwards.
  RemoveActiveChild(n->overrideBus, n);
  RemoveActiveChild(n->parent, n);
}

bool SndNodeCountActivity(CSndHierarchyNode* n) {
  bool registered = SndActivityRecordCreate(n);
  if (!n->activity) return false;
  // Counted even when the registration failed, so the matching uncount stays right.
  ++n->activity->activityCount;
  return registered;
}

void SndNodeUncountActivity(CSndHierarchyNode* n) {
  if (!n->activity || !n->activity->activityCount) return;
  --n->activity->activityCount;
  SndActivityRecordFreeIfUnused(n);
}

// Counts a new instance on the node and on the way up. rec carries the state of the walk: counted
// is set once a limiting node has taken the instance, so ancestors on the same chain don't count
// it again, and limitedCount tells how many voices the limiters were already asked to give up. The
// first error is returned, but the walk goes on so that DecrementPlayCount finds matching counts.
SNDRESULT CSndHierarchyNode::IncrementPlayCount(SndCountingRecord& rec) {
  if (!SndActivityRecordCreate(this) && !activity) return SND_Fail;
  SndActivityRecord* a = activity;
  ++a->playCount;
  SNDRESULT result = SND_Success;
  if (CountsInstances(this) && !rec.counted) {
    if (a->flags & 1) {
      ++a->instanceCount;
      a->global.maximum = MaximumFor(this, nullptr);
      if (a->global.maximum) {
        rec.nodeLimiter = &a->global;
        // The new instance is already included and virtual voices don't count. With a maximum of
        // 2, 3 instances and none virtual, 2 < 3 enforces the limit; with one virtual, 2 < 2 does
        // not. Nothing happens if a limiter was already enforced on this walk.
        if (!rec.limitedCount && a->global.maximum < a->instanceCount - a->virtualCount) {
          result = Enforce(this, &a->global, rec.priority, nullptr);
          ++rec.limitedCount;
        }
      }
    } else {
      SndActivityRecord::ObjectEntry* e = nullptr;
      for (uint32_t i = 0; i < a->objectCount; ++i)
        if (a->objects[i].gameObj == rec.gameObj) e = &a->objects[i];
      if (e) {
        ++e->count;
        e->limiter->maximum = MaximumFor(this, rec.gameObj);
        // Voices already given up on this walk are subtracted, as they make room here too.
        if (e->limiter->maximum && e->limiter->maximum < e->count - e->virtualCount - rec.limitedCount) {
          result = Enforce(this, e->limiter, rec.priority, rec.gameObj);
          ++rec.limitedCount;
        }
      } else {
        auto* l = static_cast<SndLimiter*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndLimiter)));
        if (!l || (a->objectCount == a->objectCapacity && !Grow(a->objects, a->objectCapacity, 1))) {
          // The limiter may have been allocated before the array failed to grow, so it is freed
          // here.
          FreeArray(l);
          result = SND_Fail;
        } else {
          memset(l, 0, sizeof *l);
          l->maximum = MaximumFor(this, rec.gameObj);
          l->newestFirst = (flags & SND_NF_NEWEST_FIRST) != 0;
          l->useVirtual = (flags & SND_NF_USE_VIRTUAL) != 0;
          // The first instance of a game object needs no enforcing: one fits any maximum but 0,
          // and 0 means no limit.
          a->objects[a->objectCount++] = {rec.gameObj, l, 1, 0};
          e = &a->objects[a->objectCount - 1];
        }
      }
      if (e && e->limiter->maximum) rec.nodeLimiter = e->limiter;
    }
    rec.counted = 1;
  }
  // The bus chain does its own counting, so counted starts at 0 there and is put back for the
  // parents. Clearing the flag keeps buses overridden higher up from counting the instance.
  uint8_t counted = rec.counted;
  if ((rec.flags & 1) && overrideBus) {
    rec.flags &= ~1u;
    rec.counted = 0;
    SNDRESULT r = overrideBus->IncrementPlayCount(rec);
    if (result == SND_Success) result = r;
  }
  rec.counted = counted;
  if (parent) {
    SNDRESULT r = parent->IncrementPlayCount(rec);
    if (result == SND_Success) result = r;
  }
  return result;
}

namespace {
// The last entry moves into slot i, so a caller looping over the entries has to stop after this
// call. An entry with virtual voices left is kept.
void FreeObjectEntryIfDone(SndActivityRecord* a, uint32_t i) {
  if (a->objects[i].count || a->objects[i].virtualCount) return;
  FreeArray(a->objects[i].limiter);
  a->objects[i] = a->objects[--a->objectCount];
}
}  // namespace

// Mirrors IncrementPlayCount with the same rules for counted and the bus flag, so the same nodes
// are lowered. The record has to start with the same game object and flags as it did there.
void CSndHierarchyNode::DecrementPlayCount(SndCountingRecord& rec) {
  CSndBusNode* bus = overrideBus;
  CSndParentNode* up = parent;
  if (SndActivityRecord* a = activity) {
    // Counts stop at 0 rather than wrap around.
    if (a->playCount) --a->playCount;
    if (CountsInstances(this) && !rec.counted) {
      if (a->flags & 1) {
        if (a->instanceCount) --a->instanceCount;
      } else {
        for (uint32_t i = 0; i < a->objectCount; ++i) {
          if (a->objects[i].gameObj != rec.gameObj) continue;
          if (a->objects[i].count) --a->objects[i].count;
          FreeObjectEntryIfDone(a, i);
          break;
        }
      }
      rec.counted = 1;
    }
    SndActivityRecordFreeIfUnused(this);
  }
  uint8_t counted = rec.counted;
  if ((rec.flags & 1) && bus) {
    rec.flags &= ~1u;
    rec.counted = 0;
    bus->DecrementPlayCount(rec);
  }
  rec.counted = counted;
  if (up) up->DecrementPlayCount(rec);
}

void CSndHierarchyNode::IncrementVirtualCount(SndCountingRecord& rec) {
  if (activity && CountsInstances(this) && !rec.counted) {
    if (activity->flags & 1) {
      ++activity->virtualCount;
    } else {
      for (uint32_t i = 0; i < activity->objectCount; ++i)
        if (activity->objects[i].gameObj == rec.gameObj) ++activity->objects[i].virtualCount;
    }
    rec.counted = 1;
  }
  // Virtual voices are counted along the parents; this method does not go to the override bus.
  if (parent) parent->IncrementVirtualCount(rec);
}

void CSndHierarchyNode::DecrementVirtualCount(SndCountingRecord& rec) {
  CSndParentNode* up = parent;
  if (SndActivityRecord* a = activity; a && CountsInstances(this) && !rec.counted) {
    if (a->flags & 1) {
      if (a->virtualCount) --a->virtualCount;
      uint16_t m = a->global.maximum;
      // The virtual count is lowered first, so a voice that becomes real again counts against the
      // limit. With a maximum of 2, 3 instances and the virtual count falling from 1 to 0, 2 < 3
      // enforces the limit.
      if (rec.returningFromVirtual && m && m < a->instanceCount - a->virtualCount - rec.limitedCount) {
        Enforce(this, &a->global, 101.0f, nullptr);
        ++rec.limitedCount;
      }
    } else {
      for (uint32_t i = 0; i < a->objectCount; ++i) {
        SndActivityRecord::ObjectEntry& e = a->objects[i];
        if (e.gameObj != rec.gameObj) continue;
        if (e.virtualCount) --e.virtualCount;
        if (rec.returningFromVirtual && e.limiter->maximum &&
            e.limiter->maximum < e.count - e.virtualCount - rec.limitedCount) {
          Enforce(this, e.limiter, 101.0f, rec.gameObj);
          ++rec.limitedCount;
        }
        FreeObjectEntryIfDone(a, i);
        break;
      }
    }
    rec.counted = 1;
    // The record may be gone after this, so the code below uses just the parent read at the start.
    SndActivityRecordFreeIfUnused(this);
  }
  if (up) up->DecrementVirtualCount(rec);
}

void SndSetLimiterSeam(SndLimiterEnforceFn fn, void* cookie) {
  // A null function brings the built-in limiter back.
  g_limiterSeam = fn;
  g_limiterCookie = cookie;
}

// For a sound S with parent P and override bus B under M, flag 1 gives the order S, P, B, M. If S
// has no bus of its own, the flag goes up with the walk to the first ancestor that has one. A
// failure is remembered but does not stop the walk.
SNDRESULT SndNodeTriggerModulators(CSndHierarchyNode* node, SndModulatorTrigger& trigger, SndModulatorData* data,
                                   uint32_t flag) {
  SNDRESULT result = SND_Success;
  // The node's own modulators, then its ancestors' (and with flag 1 the
  // override bus's chain after the parent's).
  for (CSndHierarchyNode* n = node; n;) {
    // The caller's trigger is changed in place, so its target after the call is the last node
    // visited.
    trigger.target = static_cast<CSndRtpcNodeTarget*>(n);
    trigger.targetKind = SND_RTPC_SUB_NODE;
    // Set once, so ancestors and layers are triggered on behalf of the node the walk began with.
    if (!trigger.object) trigger.object = n;
    if (SndModulatorRegistryTrigger(trigger, data) != SND_Success) result = SND_Fail;
    if (!n->IsBusNode()) {
      // The crossfade layers that include the node.
      auto* tree = static_cast<CSndSoundTreeNode*>(n);
      for (uint32_t i = 0; i < tree->layerCount; ++i) {
        // A copy, so that the node's own target stays in the trigger that goes on up the chain.
        SndModulatorTrigger layer = trigger;
        layer.target = static_cast<CSndRtpcLayerTarget*>(tree->layers[i]);
        layer.targetKind = SND_RTPC_SUB_LAYER;
        // A layer's failure is not passed on in the result.
        SndModulatorRegistryTrigger(layer, data);
      }
    }
    if (flag == 1 && n->overrideBus) {
      // The parents are finished with flag 0, so their own override buses are left out, before the
      // walk changes over to this bus.
      if (n->parent && SndNodeTriggerModulators(n->parent, trigger, data, 0) != SND_Success) result = SND_Fail;
      n = n->overrideBus;
      flag = 0;
      continue;
    }
    // Buses are linked through parentBus, tree nodes through parent.
    n = n->IsBusNode() ? static_cast<CSndHierarchyNode*>(static_cast<CSndBusNode*>(n)->parentBus)
                       : static_cast<CSndHierarchyNode*>(n->parent);
  }
  return result;
}
