// Modifications of node values by actions (for one game object or for all),
// their fades, and the parameter changes they and game parameters send down
// to the voices of a subtree.
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

constexpr uint8_t kGainMultiplier = 10;

SndRTPCKey KeyOf(CSndRegisteredObj* o) {
  SndRTPCKey k;
  k.gameObj = o;
  return k;
}

float DefaultModValue(uint8_t id) { return id == kGainMultiplier ? 1.0f : 0.0f; }

// The entry of a property in a record, created at its default when missing.
SndStateValue* ModEntry(SndModRecord* r, uint8_t id) {
  if (SndStateValue* v = r->Find(id)) return v;
  SndStateValue nv;
  nv.value = DefaultModValue(id);
  nv.SetFade(nullptr);
  if (SndPropBundle::Put(&r->values, id, &nv, sizeof nv) != SND_Success) return nullptr;
  return r->Find(id);
}

// Moves a record's property to a target: a running fade is retargeted; a
// duration starts a fade; otherwise the value is stored at once, which the
// record reports like the last step of a fade.
void MoveTo(SndModRecord* r, uint8_t id, float target, uint32_t curve, int32_t ms) {
  SndStateValue* v = ModEntry(r, id);
  if (!v) return;
  if (CSndFadeTransition* f = v->Fade()) {
    SndFadeTransitionChangeTarget(f, id, target, ms, curve, 1);
    return;
  }
  if (target == v->value) return;
  if (ms != 0 && g_snd.transitions) {
    SndTransitionParams p = {r, id, v->value, target, ms, curve, SndPropertyFadesInDb(id), false, false};
    // Without a fade to be had the record has been told the target already.
    if (CSndFadeTransition* f = SndTransitionListAdd(g_snd.transitions, &p, true, 0)) r->Find(id)->SetFade(f);
    return;
  }
  r->OnFadeEvent(id, target, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Modification records

float SndModRecord::Value(uint8_t id) const {
  const SndStateValue* v = Find(id);
  return v ? v->value : DefaultModValue(id);
}

void SndModRecord::OnFadeEvent(uint32_t kind, float value, bool finished) {
  auto id = uint8_t(kind);
  SndStateValue* v = Find(id);
  if (!v) return;
  float before = v->value;
  v->value = value;
  if (finished) v->SetFade(nullptr);
  if (id == kGainMultiplier) {
    if (gameObj) node->ApplyGainEntry(node, gameObj, value);
    else node->ApplyGainEntryAll(node, value, false);
    return;
  }
  int32_t target = SndPropertyRTPCTarget(id);
  if (value != before && target != SND_RTPC_TARGET_NONE)
    node->NotifyParamDelta({uint32_t(target), KeyOf(gameObj), value - before, 0});
}

void SndModRecordDestroy(SndModRecord* r) {
  if (!r) return;
  for (uint32_t i = 0; i < SndPropBundle::Count(r->values); ++i) {
    auto* v = static_cast<SndStateValue*>(SndPropBundle::ValueAt(r->values, i, sizeof(SndStateValue)));
    if (v->Fade()) SndFadeTransitionRemoveUser(v->Fade(), r);
  }
  SndPropBundle::Free(&r->values);
  SndDelete(Pool(), r);
}

void CSndSoundTreeNode::RemoveGameObjectData(CSndRegisteredObj* o) {
  for (uint32_t i = 0; i < objectModCount; ++i) {
    if (objectMods[i]->gameObj != o) continue;
    SndModRecordDestroy(objectMods[i]);
    objectMods[i] = objectMods[--objectModCount];
    return;
  }
}

namespace {
// A new record of a node, listed with the game-object registry (which lists
// the nodes that hold modifications, for the resets that reach every
// modified node); null when either fails.
SndModRecord* NewModRecord(CSndHierarchyNode* n, CSndRegisteredObj* o) {
  if (g_snd.gameObjects) {
    bool listed = o ? SndGameObjectAddNodeRef(o, n->ID(), n->IsBusNode()) == SND_Success
                    : SndGameObjectAcquireNodeEntry(&g_snd.gameObjects->globalNodes, n->ID(), n->IsBusNode()) != nullptr;
    if (!listed) return nullptr;
  }
  auto* r = SndNew<SndModRecord>(Pool());
  if (!r) return nullptr;
  r->node = n;
  r->gameObj = o;
  r->bypass = n->effects ? n->effects->bankBypass : 0;
  return r;
}
}  // namespace

SndModRecord* CSndBusNode::ModsForGameObject(CSndRegisteredObj*, bool create) {
  if (!globalMods && create) globalMods = NewModRecord(this, nullptr);
  return globalMods;
}

SndModRecord* CSndSoundTreeNode::ModsForGameObject(CSndRegisteredObj* o, bool create) {
  if (!o && globalMods) return globalMods;
  for (uint32_t i = 0; o && i < objectModCount; ++i)
    if (objectMods[i]->gameObj == o) return objectMods[i];
  if (!create) return nullptr;
  SndModRecord* r = NewModRecord(this, o);
  if (!r) return nullptr;
  if (!o) {
    globalMods = r;
    return r;
  }
  if (objectModCount == objectModCapacity && !Grow(objectMods, objectModCapacity, 1)) {
    SndModRecordDestroy(r);
    return nullptr;
  }
  objectMods[objectModCount++] = r;
  return r;
}

float CSndSoundTreeNode::ModValue(uint8_t prop, CSndRegisteredObj* o) const {
  const SndModRecord* r = o ? nullptr : globalMods;
  for (uint32_t i = 0; o && i < objectModCount; ++i)
    if (objectMods[i]->gameObj == o) r = objectMods[i];
  return r ? r->Value(prop) : DefaultModValue(prop);
}

void CSndHierarchyNode::SetModValue(uint8_t prop, CSndRegisteredObj* o, uint32_t mode, float value, uint32_t curve,
                                    int32_t ms) {
  SndModRecord* r = ModsForGameObject(o, true);
  if (!r) return;
  SndStateValue* v = ModEntry(r, prop);
  if (!v) return;
  // Absolute values count the node's own value in; relative ones add to
  // where the value stands now (mid-fade included).
  float target = mode == 1 ? value - PropFloat(prop) : mode == 2 ? value + v->value : 0.0f;
  MoveTo(r, prop, target, curve, ms);
}

void CSndHierarchyNode::ResetModValue(uint8_t prop, uint32_t curve, int32_t ms) {
  if (globalMods && globalMods->Value(prop) != 0.0f) SetModValue(prop, nullptr, 0, 0.0f, curve, ms);
}

void CSndSoundTreeNode::ResetModValue(uint8_t prop, uint32_t curve, int32_t ms) {
  CSndHierarchyNode::ResetModValue(prop, curve, ms);
  for (uint32_t i = 0; i < objectModCount; ++i)
    if (objectMods[i]->Value(prop) != 0.0f) SetModValue(prop, objectMods[i]->gameObj, 0, 0.0f, curve, ms);
}

void CSndHierarchyNode::SetModMultiplier(CSndRegisteredObj* o, float value, uint32_t curve, int32_t ms) {
  if (SndModRecord* r = ModsForGameObject(o, true)) MoveTo(r, kGainMultiplier, value, curve, ms);
}

void CSndHierarchyNode::ResetModMultiplier(CSndRegisteredObj* o, uint32_t curve, int32_t ms) {
  SndModRecord* r = ModsForGameObject(o, false);
  if (r && r->Value(kGainMultiplier) != 1.0f) MoveTo(r, kGainMultiplier, 1.0f, curve, ms);
}

void CSndSoundTreeNode::ResetAllMultipliers(uint32_t curve, int32_t ms) {
  ResetModMultiplier(nullptr, curve, ms);
  ResetGameObjectMultipliers(curve, ms);
}

void CSndSoundTreeNode::ResetGameObjectMultipliers(uint32_t curve, int32_t ms) {
  for (uint32_t i = 0; i < objectModCount; ++i)
    if (objectMods[i]->Value(kGainMultiplier) != 1.0f) MoveTo(objectMods[i], kGainMultiplier, 1.0f, curve, ms);
}

void CSndHierarchyNode::SetBypassBits(uint8_t bits, uint8_t mask) {
  if (SndModRecord* g = ModsForGameObject(nullptr, true)) g->bypass = uint8_t((bits & mask) | (g->bypass & ~mask));
}

void CSndSoundTreeNode::SetBypassBits(uint8_t bits, uint8_t mask) {
  CSndHierarchyNode::SetBypassBits(bits, mask);
  for (uint32_t i = 0; i < objectModCount; ++i)
    objectMods[i]->bypass = uint8_t((bits & mask) | (objectMods[i]->bypass & ~mask));
}

// ---------------------------------------------------------------------------
// Parameter changes

bool CSndHierarchyNode::NotifyParamDelta(const SndParamChangeRecord& rec) {
  if (!ParamAppliesHere(rec.target)) return false;
  ApplyParamChange(rec);
  return true;
}

void CSndHierarchyNode::OnParamUnsubscribed(uint32_t target, uint32_t curveID) {
  bool stillBound = false;
  if (g_snd.rtpc) g_snd.rtpc->RemoveBinding(static_cast<CSndRtpcNodeTarget*>(this), target, curveID, &stillBound);
  if (!stillBound && target < 64) drivenMask &= ~(uint64_t(1) << target);
  Refresh(1);
  OnOtherParamChange(0.0f, target, nullptr);
  if (target == 37 || target == 38) OnPositioningParamChanged(0.0f, target, nullptr);
  if (target == 20 || target == 21) OnPositioningParamChanged(PropFloat(target == 20 ? 11 : 12), target, nullptr);
}

void CSndHierarchyNode::SetMaxInstances(uint32_t max, CSndRegisteredObj* gameObj, const CSndRtpcOverrideTest* filter,
                                        bool fromGameParameter) {
  // A bus without a limit of its own keeps none whatever a game parameter says.
  if (fromGameParameter && IsBusNode() && !MaxInstances()) return;
  if (!fromGameParameter) flags = (flags & ~SND_NF_MAX_INSTANCES) | (max & SND_NF_MAX_INSTANCES);
  SndActivityRecord* a = activity;
  if (!a) return;
  const uint16_t m = max > 0xFFFFu ? uint16_t(0xFFFF) : uint16_t(max);
  if (a->flags & 1) {
    // One game object's value is not the global limiter's.
    if (!fromGameParameter || !gameObj) a->global.maximum = m;
    return;
  }
  for (uint32_t i = 0; i < a->objectCount; ++i) {
    SndActivityRecord::ObjectEntry& e = a->objects[i];
    bool reached = true;
    if (fromGameParameter && gameObj) {
      reached = e.gameObj == gameObj;
    } else if (fromGameParameter && filter) {
      SndRTPCKey own;
      own.gameObj = e.gameObj;
      reached = !filter->IsOverridden(own);
    }
    if (reached) e.limiter->maximum = m;
  }
}

void CSndHierarchyNode::OnParamValueChanged(SndRTPCSubscription* sub, uint32_t target, uint32_t rtpcID, float value,
                                            const SndRTPCKey& key, const CSndRtpcOverrideTest* overridden) {
  switch (target) {
    case 0: case 2: case 3: case 4: case 5: case 19: case 29: case 30:
    case 32: case 33: case 34: case 35: case 36:
    case 56: case 57: case 58: case 59: case 60: case 61: case 62: {
      // The subtree's voices add what this driver's curves changed by.
      float old = g_snd.rtpc ? g_snd.rtpc->ConvertedPreviousAdd(sub, key, rtpcID) : 0.0f;
      if (value != old) NotifyParamDelta({target, key, value - old, 0, overridden});
      return;
    }
    case 8:
      if ((flags & SND_NF_OVERRIDE_PRIORITY) || !parent) ForwardParamChange({8, key, value, 0});
      return;
    case 9:
      if ((flags & SND_NF_LIMIT_SCOPE) || !parent) SetMaxInstances(SndFloatToU32(value), key.gameObj, overridden, true);
      return;
    case 10: case 11: case 12: case 13: case 14: case 15: case 20: case 21: case 37: case 38:
    case 65: case 66: case 67: case 68:
      OnPositioningParamChanged(value, target, key.gameObj);
      return;
    case 24: case 25: case 26: case 27: case 28: {
      uint32_t mask = 1u << (target - 24);
      ApplyBypass(value != 0.0f ? mask : 0, mask, key.gameObj);
      return;
    }
    case 41:
      OnOtherParamChange(value, 41, key.gameObj);
      return;
    default:
      // Read when a sound starts (6, 39, 40), or not handled by nodes.
      return;
  }
}
