// Actions that change values instead of playback: mute, the value actions
// (pitch, volume, bus volume, filters), game parameters, states, switches,
// use of states, effect bypass and triggers.
#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;
using Reader = ActionBodyReader;

// The lookup hands back a node with a reference held, so whoever calls this or FindTarget must
// Release a non-null result once done with it.
CSndSoundTreeNode* FindTreeNode(SndUniqueID id) { return FindNode<CSndSoundTreeNode>(id, false); }
// The action's target: a bus when the action says so, else a node.
CSndHierarchyNode* FindTarget(const CSndActionItem* a) { return FindNode<CSndHierarchyNode>(a->targetID, a->TargetIsBus()); }

// The value block (meaning, value, random range) and the exception list.
SNDRESULT ReadValueBlock(Reader& r, uint8_t* meaning, float* value, float* lo, float* hi, SndExceptionList& except) {
  *meaning = r.U8();
  *value = r.F32();
  *lo = r.F32();
  *hi = r.F32();
  // One test covers the four reads above and also the curve that callers read through the same
  // reader without testing it. A block cut short fails here, before the exception list is read.
  if (r.bad) return SND_Fail;
  return r.Exceptions(except);
}

// value + lo + r x (hi - lo), with no draw when the range is empty.
float DrawInRange(float value, float lo, float hi) {
  // The lower bound counts even when the range is empty: value 1 with lo and hi both 2 gives 3.
  float v = value + lo;
  // With value 2, lo -1 and hi 3, a draw of 0 gives 1 and a draw of 32767 gives 2 - 1 + 4 = 5, so
  // both ends can be reached.
  if (hi != lo) v += float(SndRandom15()) / 32767.0f * (hi - lo);
  return v;
}

// Calls fn on every node that holds a modification: the global list, then
// each game object's (only `only`'s when given).
template <class F>
void ForEachModifiedNode(CSndRegisteredObj* only, F fn) {
  CSndGameObjectRegistry* r = g_snd.gameObjects;
  if (!r) return;
  // Visits one list, which may be null. The object passed along is null for the global list, and
  // fn uses that to tell a global change from one of a game object. A node that stands in several
  // lists gets one call for each.
  auto walk = [&](const SndNodeRefList* list, CSndRegisteredObj* obj) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i) {
      // Buses are listed too (by their bus flag): an action changed them.
      const SndNodeRef& ref = list->items[i];
      // The lists hold IDs, not pointers, so an entry whose node can no longer be found is passed
      // over.
      if (CSndHierarchyNode* n = FindNode<CSndHierarchyNode>(ref.nodeID, ref.isBus != 0)) {
        fn(n, obj);
        n->Release();
      }
    }
  };
  // With a game object given, the global list is left out, so modifications made for all objects
  // stay as they are.
  if (only) {
    walk(only->nodeList, only);
    return;
  }
  walk(&r->globalNodes, nullptr);
  for (uint32_t b = 0; b < SND_GAMEOBJ_BUCKETS; ++b)
    for (SndGameObjEntry* e = r->buckets[b]; e; e = e->next) walk(e->obj->nodeList, e->obj);
}

// Mute, the value actions and the game-parameter actions share the walk
// over scopes; they differ in what they do to one target.
class CSndActionValueBase : public CSndActionItem {
 public:
  CSndActionValueBase(uint16_t type, SndUniqueID id) : CSndActionItem(type, id) {}
  ~CSndActionValueBase() override { except.Clear(); }

  // Execute picks one of these four from the scope and from IsSet. The node is held by the caller
  // for the length of the call, so an implementation must not release it.
  virtual void ApplyGlobal(CSndHierarchyNode* n) = 0;
  virtual void ApplyForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) = 0;
  virtual void ResetGlobal(CSndHierarchyNode* n) = 0;
  virtual void ResetForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) = 0;
  // Tells the code that sets a value from its partner that takes the value back; both codes of a
  // pair are served by the same class.
  virtual bool IsSet() const = 0;

  bool Excepted(const CSndHierarchyNode* n) const { return SndIsNodeInExceptList(n, &except); }
  // The fade of a change: the action's transition time (drawn in its range).
  int32_t Time() const { return SndActionTransitionTime(this); }

  // The two target scopes can set or reset a single node. The wide scopes can only reset, by
  // walking the nodes that hold a modification, so a set action with a wide scope does nothing and
  // still succeeds.
  SNDRESULT Execute(CSndPendingAction* pa) override {
    uint8_t scope = Scope();
    CSndRegisteredObj* o = pa->gameObj;
    if (scope == SND_SCOPE_TARGET_ALL || scope == SND_SCOPE_TARGET_OBJECT) {
      CSndHierarchyNode* n = FindTarget(this);
      // A target that cannot be found is no error; the action just has no effect.
      if (!n) return SND_Success;
      bool global = scope == SND_SCOPE_TARGET_ALL;
      if (IsSet()) global ? ApplyGlobal(n) : ApplyForGameObject(n, o);
      else global ? ResetGlobal(n) : ResetForGameObject(n, o);
      n->Release();
      return SND_Success;
    }
    if (IsSet()) return SND_Success;
    switch (scope) {
      case SND_SCOPE_ALL:
        ForEachModifiedNode(nullptr, [&](CSndHierarchyNode* n, CSndRegisteredObj* obj) {
          obj ? ResetForGameObject(n, obj) : ResetGlobal(n);
        });
        break;
      case SND_SCOPE_ALL_OBJECT:
        // The test of o matters: a null object would make the walk take its other path and reset
        // the global list and every game object's list instead of one object's.
        if (o) ForEachModifiedNode(o, [&](CSndHierarchyNode* n, CSndRegisteredObj*) { ResetForGameObject(n, o); });
        break;
      case SND_SCOPE_ALL_EXCEPT:
        ForEachModifiedNode(nullptr, [&](CSndHierarchyNode* n, CSndRegisteredObj* obj) {
          if (Excepted(n)) return;
          obj ? ResetForGameObject(n, obj) : ResetGlobal(n);
        });
        break;
      case SND_SCOPE_ALL_EXCEPT_OBJECT:
        // As above, a null o must not reach the walk, which would read it as a request for all
        // lists.
        if (o)
          ForEachModifiedNode(o, [&](CSndHierarchyNode* n, CSndRegisteredObj*) {
            if (!Excepted(n)) ResetForGameObject(n, o);
          });
        break;
      default:
        break;
    }
    return SND_Success;
  }

  SndExceptionList except;
};

// Mute is a gain multiplier of 0 laid on the node with the action's curve and time; unmute takes
// that multiplier away again rather than setting a gain of 1.
class CSndActionMute final : public CSndActionValueBase {
 public:
  using CSndActionValueBase::CSndActionValueBase;
  // Unlike the value actions, the body has no value block: the exception list follows the curve
  // directly.
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    Reader r{c, left};
    r.Curve(this);
    if (r.bad) return SND_Fail;
    return r.Exceptions(except);
  }
  bool IsSet() const override { return Code() == 0x06; }
  void ApplyGlobal(CSndHierarchyNode* n) override { n->SetModMultiplier(nullptr, 0.0f, Curve(), Time()); }
  void ApplyForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) override {
    n->SetModMultiplier(o, 0.0f, Curve(), Time());
  }
  void ResetGlobal(CSndHierarchyNode* n) override { n->ResetModMultiplier(nullptr, Curve(), Time()); }
  void ResetForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) override {
    n->ResetModMultiplier(o, Curve(), Time());
  }
};

class CSndActionValue final : public CSndActionValueBase {
 public:
  // The kind follows from the action type alone, so it is worked out once here and is not read
  // from the bank data.
  CSndActionValue(uint16_t type, SndUniqueID id) : CSndActionValueBase(type, id), meaning(2), kind(KindOf(type)) {}
  // Maps the high byte of the type to the modification kind that SetModValue and ResetModValue
  // take. For example 0x0C02 has the high byte 0x0C and gives 5, the bus volume. Codes 0x0A and
  // 0x0B are not listed and get 0 from the default.
  static uint8_t KindOf(uint16_t type) {
    switch (type >> 8) {
      case 0x08: case 0x09: return 2;
      case 0x0C: case 0x0D: return 5;
      case 0x0E: case 0x0F: return 3;
      case 0x20: case 0x30: return 4;
      default: return 0;
    }
  }
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    Reader r{c, left};
    r.Curve(this);
    return ReadValueBlock(r, &meaning, &value, &rangeMin, &rangeMax, except);
  }
  // The remaining codes registered for this class, 0x09, 0x0B, 0x0D, 0x0F and 0x30, are the
  // resets. A new pair needs an entry here, in KindOf and in the creator table.
  bool IsSet() const override {
    uint8_t code = Code();
    return code == 0x08 || code == 0x0A || code == 0x0C || code == 0x0E || code == 0x20;
  }
  float Draw() const { return DrawInRange(value, rangeMin, rangeMax); }
  // The random range is drawn when the change is applied, so each run of the action can land on a
  // different value.
  void ApplyGlobal(CSndHierarchyNode* n) override { n->SetModValue(kind, nullptr, meaning, Draw(), Curve(), Time()); }
  void ApplyForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) override {
    // Bus volume has no game-object scope.
    if (kind != 5) n->SetModValue(kind, o, meaning, Draw(), Curve(), Time());
  }
  void ResetGlobal(CSndHierarchyNode* n) override { n->ResetModValue(kind, Curve(), Time()); }
  void ResetForGameObject(CSndHierarchyNode* n, CSndRegisteredObj* o) override {
    // ResetModValue takes no game object, so the reset for one object is written as a change to 0
    // with meaning 0, using the same curve and time.
    if (kind != 5) n->SetModValue(kind, o, 0, 0.0f, Curve(), Time());
  }

  uint8_t meaning;
  uint8_t kind;
  float value = 0, rangeMin = 0, rangeMax = 0;
};

class CSndActionGameParameter final : public CSndActionItem {
 public:
  CSndActionGameParameter(uint16_t type, SndUniqueID id) : CSndActionItem(type, id) {}
  ~CSndActionGameParameter() override { except.Clear(); }
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    Reader r{c, left};
    r.Curve(this);
    // The bypass byte lies between the curve and the value block, so these reads must keep their
    // order.
    bypass = r.U8();
    return ReadValueBlock(r, &meaning, &value, &rangeMin, &rangeMax, except);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    if (!g_snd.rtpc) return SND_Success;
    uint8_t scope = Scope();
    // Game parameters are addressed by ID through targetID, so there is no node walk here and the
    // wide scopes do nothing.
    if (scope != SND_SCOPE_TARGET_ALL && scope != SND_SCOPE_TARGET_OBJECT) return SND_Success;
    SndRTPCKey key;
    // For the scope over all objects the key keeps its default fields, which leaves the change
    // unbound to a game object.
    if (scope == SND_SCOPE_TARGET_OBJECT) key.gameObj = pa->gameObj;
    SndRtpcFadeParams fade = {SndActionTransitionTime(this), Curve(), bypass != 0};
    if (Code() == 0x13) {
      float v = DrawInRange(value, rangeMin, rangeMax);
      // Only meaning 1 sets an absolute value. Any other meaning, including the initial 2, is
      // taken as relative.
      return g_snd.rtpc->SetValue(targetID, v, key, fade, meaning == 1 ? SND_RTPC_SET_ABSOLUTE : SND_RTPC_SET_RELATIVE);
    }
    return g_snd.rtpc->ResetValue(targetID, key, fade);
  }
  SndExceptionList except;
  uint8_t bypass = 0, meaning = 2;
  float value = 0, rangeMin = 0, rangeMax = 0;
};

// One body serves two actions: group and member name a state for code 0x12 and a switch for the
// other code registered here, 0x19.
class CSndActionSetGameSync final : public CSndActionItem {
 public:
  using CSndActionItem::CSndActionItem;
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    Reader r{c, left};
    group = r.U32();
    member = r.U32();
    return r.bad ? SND_Fail : SND_Success;
  }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    if (Code() == 0x12) {
      if (g_snd.states) g_snd.states->SetState(group, member, false, false);
      return SND_Success;
    }
    // A switch is set per game object, so without one there is nothing to do; a state, handled
    // above, needs none.
    if (!g_snd.switches || !pa->gameObj) return SND_Success;
    // The lock spans both the lookup and the use of the group found, since the pointer is used
    // after FindGroup returns.
    g_snd.switches->Lock();
    if (CSndSwitchGroup* g = g_snd.switches->FindGroup(group)) SndSwitchGroupSetSwitch(g, member, pa->gameObj);
    g_snd.switches->Unlock();
    return SND_Success;
  }
  uint32_t group = 0, member = 0;
};

class CSndActionUseState final : public CSndActionItem {
 public:
  using CSndActionItem::CSndActionItem;
  SNDRESULT Execute(CSndPendingAction*) override {
    CSndHierarchyNode* n = FindTarget(this);
    if (!n) return SND_Success;
    // The whole type is compared, not just its code: 0x1002 turns the use of states on, and any
    // other type that reaches this class turns it off.
    SndNodeSetUseStates(n, eActionType == 0x1002);
    n->Release();
    return SND_Success;
  }
};

class CSndActionTrigger final : public CSndActionItem {
 public:
  using CSndActionItem::CSndActionItem;
  SNDRESULT Execute(CSndPendingAction* pa) override {
    // Bit 0 of the scope marks the variants bound to a game object; without it the trigger is
    // posted with a null object.
    if (g_snd.states) g_snd.states->PostToObservers(targetID, Scope() & 1 ? pa->gameObj : nullptr);
    return SND_Success;
  }
};

class CSndActionBypass final : public CSndActionItem {
 public:
  CSndActionBypass(uint16_t type, SndUniqueID id) : CSndActionItem(type, id), bypass(0), mask(0xFF) {}
  ~CSndActionBypass() override { except.Clear(); }
  SNDRESULT ReadSpecificParams(const uint8_t*& c, uint32_t& left) override {
    Reader r{c, left};
    // Any byte other than 0 counts as bypass on and is stored as 1.
    bypass = r.U8() ? 1 : 0;
    mask = r.U8();
    if (r.bad) return SND_Fail;
    return r.Exceptions(except);
  }
  // The record of the game object (or the global one) takes the bits under
  // the mask; without a game object also every record.
  void Apply(CSndHierarchyNode* n, CSndRegisteredObj* o, bool reset) {
    // A reset goes back to the bypass bits the node's effects got from the bank, or 0 when it has
    // no effects. Otherwise the bits are the whole mask or none of it.
    uint8_t bits = reset ? (n->effects ? n->effects->bankBypass : 0) : (bypass ? mask : 0);
    // Bits outside the mask keep their old value. With an old bypass of 0x05, a mask of 0x03 and
    // bits of 0x02 the result is 0x02 | 0x04 = 0x06.
    if (SndModRecord* r = n->ModsForGameObject(o, true)) r->bypass = uint8_t((bits & mask) | (r->bypass & ~mask));
    if (!o) n->SetBypassBits(bits, mask);
    n->ApplyBypass(bits, mask, o);
  }
  SNDRESULT Execute(CSndPendingAction* pa) override {
    bool reset = Code() == 0x1B;
    CSndRegisteredObj* o = Scope() & 1 ? pa->gameObj : nullptr;
    switch (Scope()) {
      case SND_SCOPE_TARGET_ALL:
      case SND_SCOPE_TARGET_OBJECT:
        if (CSndHierarchyNode* n = FindTarget(this)) {
          Apply(n, o, reset);
          n->Release();
        }
        break;
      case SND_SCOPE_ALL:
      case SND_SCOPE_ALL_OBJECT:
      case SND_SCOPE_ALL_EXCEPT:
      case SND_SCOPE_ALL_EXCEPT_OBJECT:
        // As with the value actions, a wide scope can only take changes back, not make them.
        if (!reset) break;
        ForEachModifiedNode(o, [&](CSndHierarchyNode* n, CSndRegisteredObj* obj) {
          if ((Scope() == SND_SCOPE_ALL_EXCEPT || Scope() == SND_SCOPE_ALL_EXCEPT_OBJECT) &&
              SndIsNodeInExceptList(n, &except))
            return;
          Apply(n, obj, true);
        });
        break;
      default:
        break;
    }
    return SND_Success;
  }
  SndExceptionList except;
  uint8_t bypass;
  uint8_t mask;
};

// Each use makes a separate plain function for its class, which is what lets the creator table
// hold them as simple pointers.
template <class T>
CSndActionItem* Make(uint16_t type, SndUniqueID id) {
  return SndNew<T>(Pool(), type, id);
}

// Hook for a node that drops out of a game object's list: the tree node discards what it keeps for
// that object. Buses are left alone.
void NodeGone(SndUniqueID id, bool isBus, CSndRegisteredObj* obj) {
  if (isBus) return;
  if (CSndSoundTreeNode* n = FindTreeNode(id)) {
    n->RemoveGameObjectData(obj);
    n->Release();
  }
}

}  // namespace

// Ties each action code to the class that builds it. Codes stand in pairs where one class both
// sets and resets, or turns on and off, and tells them apart by code or type at run time.
void SndRegisterValueActions() {
  static const struct {
    uint8_t code;
    SndActionCreator make;
  } kCreators[] = {
      {0x06, Make<CSndActionMute>},          {0x07, Make<CSndActionMute>},
      {0x08, Make<CSndActionValue>},         {0x09, Make<CSndActionValue>},
      {0x0A, Make<CSndActionValue>},         {0x0B, Make<CSndActionValue>},
      {0x0C, Make<CSndActionValue>},         {0x0D, Make<CSndActionValue>},
      {0x0E, Make<CSndActionValue>},         {0x0F, Make<CSndActionValue>},
      {0x20, Make<CSndActionValue>},         {0x30, Make<CSndActionValue>},
      {0x13, Make<CSndActionGameParameter>}, {0x14, Make<CSndActionGameParameter>},
      {0x12, Make<CSndActionSetGameSync>},   {0x19, Make<CSndActionSetGameSync>},
      {0x10, Make<CSndActionUseState>},      {0x11, Make<CSndActionUseState>},
      {0x1A, Make<CSndActionBypass>},        {0x1B, Make<CSndActionBypass>},
      {0x1D, Make<CSndActionTrigger>},
  };
  for (const auto& c : kCreators) SndRegisterActionCreator(c.code, c.make);
  SndSetGameObjectNodeGoneHook(NodeGone);
}
