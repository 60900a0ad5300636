// Sound-tree nodes: the common body, modifications, run-time properties and
// gathering; the parent template, the grouping node, sounds and buses.
#include <string.h>

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndPaths.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

// Equal bounds return at once and draw no random number. Otherwise the draw is scaled so that 0
// gives lo and 32767 gives hi: for -2 to 2, a draw of 32767 gives 2.
float RandomIn(float lo, float hi) {
  if (hi == lo) return lo;
  return lo + float(SndRandom15()) / 32767.0f * (hi - lo);
}

// A node without a parent has nothing to inherit from, so it counts as overriding whatever its bit
// says. The upward walk in GatherParameters relies on this to find a deciding node at the root.
bool Overrides(const CSndSoundTreeNode* n, uint32_t settingsBit) {
  return (n->settings & settingsBit) || !n->parent;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sound-tree node

CSndSoundTreeNode::CSndSoundTreeNode(SndUniqueID id)
    : CSndHierarchyNode(id), objectMods(nullptr), objectModCount(0), objectModCapacity(0), positioning(nullptr),
      ranges(nullptr), auxBuses(nullptr), settings(0x200) {}

// Each record's contents go before the array or record that holds them: the modifications before
// their pointer array, and the path data before the positioning record.
CSndSoundTreeNode::~CSndSoundTreeNode() {
  for (uint32_t i = 0; i < objectModCount; ++i) SndModRecordDestroy(objectMods[i]);
  FreeArray(objectMods);
  if (positioning) {
    SndPlayedFlagsRelease(positioning->path.flags);
    FreeArray(positioning->vertices);
    FreeArray(positioning->playList);
    FreeArray(positioning);
  }
  FreeArray(auxBuses);
  FreeArray(layers);
  SndPropBundle::Free(&ranges);
}

// Looks for the node itself and every ancestor in the exception list, because an excepted parent
// shields its whole subtree. The parents' ExecuteActionExcept tests only the children it descends
// into, so an action that starts below an excepted node needs this upward check.
SNDRESULT CSndSoundTreeNode::ExecuteActionExceptChecked(const SndExecuteActionRecord& rec) {
  for (CSndHierarchyNode* n = this; n; n = n->parent)
    if (SndIsNodeInExceptList(n, rec.except)) return SND_Success;
  return ExecuteActionExcept(rec);
}

namespace {
// Keeps the range bundle small: a range of two zeros is not stored unless the property already has
// an entry, which must then be overwritten. The test is on raw bits, so it serves both the float
// and the integer callers.
SNDRESULT StoreRange(CSndSoundTreeNode* n, uint8_t id, const void* minMax) {
  int32_t v[2];
  memcpy(v, minMax, 8);
  if (v[0] == 0 && v[1] == 0 && !SndPropBundle::Find(n->ranges, id, 8)) return SND_Success;
  return SndPropBundle::Put(&n->ranges, id, minMax, 8);
}
}  // namespace

// Stores the base value, tells playing voices about a change, then stores the random range. The
// range is stored even when the value is unchanged, but not when storing the value failed.
SNDRESULT CSndSoundTreeNode::SetFloatProperty(uint8_t id, float value, float rangeMin, float rangeMax) {
  const void* old = SndPropBundle::Find(props, id, 4);
  float before = old ? F32At(old) : (id <= 5 || (id >= 18 && id <= 25) ? 0.0f : SndPropertyDefaultFloat(id));
  // A first value is stored even if it equals the default, but voices hear of it only if the
  // effective value moved.
  if (value != before || !old) {
    SNDRESULT r = SndPropBundle::Put(&props, id, &value, 4);
    if (r != SND_Success) return r;
    if (value != before) {
      // Properties 0 to 5 and 18 to 25 are summed along the tree, so voices get only the
      // difference: going from -3 to -5 sends -2. Properties 11 to 13 send the new value itself,
      // and the others cause a refresh.
      if (id <= 5 || (id >= 18 && id <= 25))
        NotifyParamDelta({uint32_t(SndPropertyRTPCTarget(id)), SndRTPCKey(), value - before, 0});
      else if (id >= 11 && id <= 13) OnPositioningParamChanged(value, uint32_t(SndPropertyRTPCTarget(id)), nullptr);
      else Refresh(0);
    }
  }
  float mm[2] = {rangeMin, rangeMax};
  return StoreRange(this, id, mm);
}

// The integer counterpart sends no differences. A changed value causes a full refresh, and PropInt
// supplies the earlier value even when the node has no entry.
SNDRESULT CSndSoundTreeNode::SetIntProperty(uint8_t id, int32_t value, int32_t rangeMin, int32_t rangeMax) {
  const void* old = SndPropBundle::Find(props, id, 4);
  int32_t before = PropInt(id);
  if (!old || before != value) {
    SNDRESULT r = SndPropBundle::Put(&props, id, &value, 4);
    if (r != SND_Success) return r;
    if (before != value) Refresh(0);
  }
  int32_t mm[2] = {rangeMin, rangeMax};
  return StoreRange(this, id, mm);
}

bool CSndSoundTreeNode::OwnsRoutingParam(uint32_t target) const { return SndNodeOwnsRoutingParam(this, target); }

// Differs from OwnsRoutingParam for targets outside the routing set: those apply at every node and
// give true here, but false there.
bool CSndSoundTreeNode::ParamAppliesHere(uint32_t target) const {
  bool routing = target == 19 || (target >= 56 && target <= 62);
  return !routing || SndNodeOwnsRoutingParam(this, target);
}

// The conditions match those GatherParameters uses to pick the deciding node for sends and output
// bus, and the two must stay in step. A parentless node owns both kinds of send, but owns the
// output-bus targets only if it has a bus of its own.
bool SndNodeOwnsRoutingParam(const CSndSoundTreeNode* n, uint32_t target) {
  if (target == 19) return Overrides(n, 1u << 11);
  if (target >= 56 && target <= 59) return Overrides(n, 1u << 13);
  if (target >= 60 && target <= 62) return n->overrideBus != nullptr;
  return false;
}

// The first eight gains go into the fixed array and later ones into a growing one, so entry 8 (the
// ninth) lands in moreGains[0]. If growing fails, gainCount is left as it was and the gain is not
// recorded.
bool SndGatheredParamsAddGain(SndGatheredParams& out, const void* owner, bool global, float gain) {
  if (out.gainCount < 8) {
    out.gains[out.gainCount++] = {owner, global, gain};
    return true;
  }
  const uint32_t more = out.gainCount - 8;
  if (more == out.moreGainsCapacity && !Grow(out.moreGains, out.moreGainsCapacity, 8)) return false;
  out.moreGains[more] = {owner, global, gain};
  ++out.gainCount;
  return true;
}

// The count is cut back to 8 so that a reader does not index the freed overflow array. The gains
// in the fixed array stay readable.
void SndGatheredParamsRelease(SndGatheredParams& out) {
  FreeArray(out.moreGains);
  out.moreGains = nullptr;
  out.moreGainsCapacity = 0;
  if (out.gainCount > 8) out.gainCount = 8;
}

// Adds this node's share to out and then recurses to the parent, so out ends up with the sum along
// the path to the root: -3 on a sound and -2 on its parent give -5. Settings that do not add up
// use a "set" flag instead, and the lowest node that overrides them wins. The caller must start
// with out initialised.
void CSndSoundTreeNode::GatherParameters(SndGatheredParams& out, uint32_t mask, const SndRTPCKey& key,
                                         bool withRanges, SndGatheredRanges* rr, bool withOutputBus) {
  // The stored property and its curve value are added, so a curve shifts the base value and does
  // not replace it.
  auto prop = [&](uint8_t id, uint32_t target) { return PropFloat(id) + TargetValue(target, key); };
  if (flags & SND_NF_USE_STATES) {
    for (CSndStateGroupEntry* e = stateGroups; e; e = e->nextOfNode) {
      if (mask & SND_GATHER_VOLUME) out.volume += e->Value(0);
      if (mask & SND_GATHER_PITCH) out.pitch += e->Value(2);
      if (mask & SND_GATHER_LOWPASS) out.lowPass += e->Value(3);
      if (mask & SND_GATHER_HIGHPASS) out.highPass += e->Value(4);
      if (mask & SND_GATHER_BUS_VOLUME) out.busVolume += e->Value(5);
    }
  }
  if (mask & SND_GATHER_VOLUME) {
    out.volume += prop(0, 0);
    // Taken from the first node on the way up that has bit 15 set, or from the root. levelSet then
    // keeps the ancestors from changing it.
    if (!out.levelSet && ((settings & (1u << 15)) || !parent)) {
      out.levelFlag = (settings >> 16) & 1;
      out.levelSet = true;
    }
    out.additionalVolume += prop(33, 36);
  }
  if (mask & SND_GATHER_PITCH) out.pitch += prop(2, 2);
  if (mask & SND_GATHER_LOWPASS) out.lowPass += prop(3, 3);
  if (mask & SND_GATHER_HIGHPASS) out.highPass += prop(4, 4);
  if ((mask & SND_GATHER_RANGE) && !(out.rangeFlags & 1) && ((settings & (1u << 14)) || !parent)) {
    // Here a curve replaces the stored property, unlike the sums above. Bit 0 of rangeFlags marks
    // the value as decided, and bit 1 is copied from settings bit 17.
    out.rangeValue = Driven(35) ? TargetValue(35, key) : PropFloat(32);
    out.rangeFlags = uint8_t(1 | ((settings >> 16) & 2));
  }
  // The four sums are added whatever the mask says. Gains are kept as separate entries tagged with
  // this node, so that a later change can be matched to its owner, and a gain of 1 is left out
  // because it has no effect.
  auto addMods = [&](const SndModRecord* r, bool global) {
    if (!r) return;
    out.volume += r->Value(0);
    out.pitch += r->Value(2);
    out.lowPass += r->Value(3);
    out.highPass += r->Value(4);
    float gain = r->Value(10);
    if (gain != 1.0f) SndGatheredParamsAddGain(out, this, global, gain);
  };
  addMods(globalMods, true);
  // Without a game object in the key, only the global modifications count.
  if (key.gameObj)
    for (uint32_t i = 0; i < objectModCount; ++i)
      if (objectMods[i]->gameObj == key.gameObj) addMods(objectMods[i], false);
  for (uint32_t i = 0; i < layerCount; ++i) SndLayerGather(layers[i], this, out, mask, key);
  if (withRanges && rr) {
    uint32_t n = SndPropBundle::Count(ranges);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t id = SndPropBundle::IdAt(ranges, i);
      // Only these five properties have a random offset to gather; ranges stored for other ids are
      // passed over. Each call draws anew, so gathering twice with ranges gives different offsets.
      float* target = id == 0 ? &rr->volume : id == 2 ? &rr->pitch : id == 3 ? &rr->lowPass
                      : id == 4 ? &rr->highPass : id == 33 ? &rr->additionalVolume : nullptr;
      if (!target) continue;
      const float* mm = static_cast<const float*>(SndPropBundle::ValueAt(ranges, i, 8));
      *target += RandomIn(F32At(mm), F32At(mm + 1));
    }
  }
  // The flag is set even when the node has no bus array. A node that overrides its sends but lists
  // none therefore cuts off those of its ancestors.
  if (!out.userSendsSet && Overrides(this, 1u << 13)) {
    out.userSendsSet = true;
    if (auxBuses) {
      for (uint32_t i = 0; i < 4; ++i) {
        out.userSendVolume[i] += prop(uint8_t(18 + i), 56 + i);
        out.userSendBus[i] = auxBuses[i];
      }
    }
  }
  // As with the user sends, the first overriding node on the way up decides both the volume and
  // whether game-defined sends are used.
  if (!out.gameSendsSet && Overrides(this, 1u << 11)) {
    out.gameSendsSet = true;
    out.gameSendVolume += prop(22, 19);
    out.useGameSends = (settings >> 12) & 1;
  }
  // Only the nearest node with its own bus contributes output-bus values. The recursion goes on
  // with withOutputBus false, so buses set further up are ignored while the other sums continue.
  if (withOutputBus && overrideBus) {
    out.outputBusVolume += prop(23, 60);
    out.outputBusFilter2 += prop(25, 62);
    out.outputBusFilter1 += prop(24, 61);
    if (parent) parent->GatherParameters(out, mask, key, withRanges, rr, false);
  } else if (parent) {
    parent->GatherParameters(out, mask, key, withRanges, rr, withOutputBus);
  }
}

void CSndSoundTreeNode::OnEffectSlotChanged(uint32_t slot) {
  SndForEachVoiceUnder(this, [](CSndPBI* v, void* slot) { v->OnEffectChanged(*static_cast<uint32_t*>(slot)); },
                       &slot);
}

void CSndSoundTreeNode::ApplyPositioningChange(float value, uint32_t target, CSndRegisteredObj* o) {
  // The pans are gathered again for each voice's own key; the other values
  // go to the voices whose positioning this node decides.
  if (target == 11 || target == 20 || target == 21) {
    SndNodeMarkVoicesDirty(this);
    return;
  }
  // The callback captures nothing and gets a single cookie pointer, so all it needs is bundled
  // here. A null game object means voices of every object.
  struct Change {
    CSndSoundTreeNode* node;
    float value;
    uint32_t target;
    CSndRegisteredObj* gameObj;
  } change = {this, value, target, o};
  SndForEachVoiceUnder(this, [](CSndPBI* v, void* cookie) {
    auto* c = static_cast<Change*>(cookie);
    if ((!c->gameObj || v->gameObj == c->gameObj) && v->TakesPositioningFrom(c->node))
      v->SetPositioningParameter(c->value, c->target);
  }, &change);
}

// If a curve drives either axis, both stored pan values are ignored: with only target 20 driven,
// out[1] is 0 and not property 12. The third value is decided separately. The result tells whether
// a curve drives the pan.
bool SndNodeGet2DPanning(CSndSoundTreeNode* n, const SndRTPCKey& key, float out[4]) {
  const bool leftRight = n->Driven(20), frontBack = n->Driven(21);
  if (leftRight || frontBack) {
    out[0] = leftRight ? n->TargetValue(20, key) : 0.0f;
    out[1] = frontBack ? n->TargetValue(21, key) : 0.0f;
  } else {
    out[0] = n->PropFloat(11);
    out[1] = n->PropFloat(12);
  }
  out[2] = n->Driven(11) ? n->TargetValue(11, key) : n->PropFloat(13);
  out[3] = (n->flags & SND_NF_PANNING_2D) ? 1.0f : 0.0f;
  return leftRight || frontBack;
}

// State groups and game-parameter curves, the tail of every node body.
SNDRESULT SndNodeReadSyncsAndCurves(CSndHierarchyNode* n, const uint8_t*& cursor, uint32_t& remaining,
                                    uint32_t subscriptionKind) {
  // Reading works on a copy of the cursor. Every exit goes through done, which writes the position
  // back, so the caller can go on from where this stopped.
  SndBankCursor c(cursor, remaining);
  SNDRESULT r = SND_Success;
  auto done = [&](SNDRESULT res) {
    cursor = c.p;
    remaining = c.left;
    return res;
  };
// The overrun test comes before the expression is evaluated, so values read past the end of the
// data are not applied to the node.
#define SND_CHECK(expr)                          \
  do {                                           \
    if (c.overrun) return done(SND_BankReadError); \
    if ((r = (expr)) != SND_Success) return done(r); \
  } while (0)
  // State groups.
  uint32_t groups = c.U32();
  // The group count comes straight from the bank. A count that is too large ends the loop at the
  // first overrun.
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t group = c.U32();
    uint8_t sync = c.U8();
    uint16_t states = c.U16();
    if (c.overrun) return done(SND_BankReadError);
    SND_CHECK(SndNodeAddStateGroup(n, group, sync));
    for (uint32_t s = 0; s < states; ++s) {
      uint32_t stateID = c.U32();
      uint32_t objectID = c.U32();
      SND_CHECK(SndNodeSetStateObject(n, group, objectID, stateID));
    }
  }

  // Game-parameter curves.
  uint16_t curves = c.U16();
  for (uint32_t i = 0; i < curves; ++i) {
    uint32_t driver = c.U32();
    uint8_t driverType = c.U8();
    uint8_t accumulation = c.U8();
    uint8_t target = c.U8();
    uint32_t curveID = c.U32();
    uint8_t scaling = c.U8();
    uint16_t k = c.U16();
    // Each point takes 12 bytes: x, y and a shape word. The count has 16 bits, so the product fits
    // easily in 32.
    const uint8_t* pts = c.Bytes(uint32_t(k) * 12);
    if (c.overrun) return done(SND_BankReadError);
    SndCurvePoint* points = k ? static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), k * sizeof(SndCurvePoint)))
                              : nullptr;
    if (k && !points) return done(SND_InsufficientMemory);
    // Fields are copied with memcpy because bank bytes need not be aligned for direct float or
    // integer reads.
    for (uint32_t j = 0; j < k; ++j) {
      uint32_t shape;
      memcpy(&points[j].x, pts + 12 * j, 4);
      memcpy(&points[j].y, pts + 12 * j + 4, 4);
      memcpy(&shape, pts + 12 * j + 8, 4);
      points[j].shape = shape;
    }
    SndRTPCKey wildcard;
    r = g_snd.rtpc ? g_snd.rtpc->SubscribeTarget(static_cast<CSndRtpcNodeTarget*>(n), driver, driverType,
                                                  accumulation, target, curveID, scaling, points, k, wildcard,
                                                  subscriptionKind)
                   : SND_Success;
    // The points are freed whether or not the subscription succeeded, so the subscriber must not
    // keep this pointer.
    FreeArray(points);
    if (r != SND_Success) return done(r);
    // Targets above 63 (positioning) subscribe without a bit in the mask.
    if (target < 64) n->drivenMask |= uint64_t(1) << target;
  }
#undef SND_CHECK
  return done(c.overrun ? SND_BankReadError : SND_Success);
}

// ---------------------------------------------------------------------------
// The common body

namespace {

// Adds the node to a parent or a bus; consumes the reference on the child.
SNDRESULT LinkToParent(CSndSoundTreeNode* n, SndUniqueID parentID) {
  // A zero parent ID means there is none, and a parent that cannot be found is not an error
  // either. The node then stays unlinked, and a container can claim it later through its own child
  // list.
  if (!parentID) return SND_Success;
  // An opaque item (a container not built yet) reads as a missing parent.
  auto* p = FindNode<CSndHierarchyNode>(parentID, false);
  if (!p) return SND_Success;
  // AddChild gives up one reference on the child whether it succeeds or fails, so one is taken
  // first to leave the caller's own intact. The Release below matches the reference from FindNode.
  n->AddRef();
  SNDRESULT r = p->AddChild(n);
  p->Release();
  return r;
}

// The first byte controls how much follows. Without bit 0 nothing more is read and the node keeps
// its inherited positioning; bit 1 brings the panning choice and bit 3 the 3D block.
SNDRESULT ReadPositioning(CSndSoundTreeNode* n, SndBankCursor& c) {
  uint8_t p = c.U8();
  if (c.overrun) return SND_BankReadError;
  if (!(p & 1)) return SND_Success;
  n->flags |= SND_NF_OVERRIDE_POSITIONING;
  if (p & 2) {
    n->flags = (n->flags & ~SND_NF_PANNING_2D) | ((p & 4) ? SND_NF_PANNING_2D : 0);
    n->settings &= ~(3u << 7);
  }
  if (!(p & 8)) return SND_Success;
  uint8_t bits3d = c.U8();
  if (!n->positioning) {
    n->positioning = static_cast<SndPositioningRecord*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndPositioningRecord)));
    if (!n->positioning) return SND_InsufficientMemory;
    memset(n->positioning, 0, sizeof(SndPositioningRecord));
  }
  SndPositioningRecord* rec = n->positioning;
  // Bits 7 and 8 of settings become 1 and bits 9 and 10 take the low two bits of bits3d. A bits3d
  // of 2 therefore sets 0x80 and 0x400.
  n->settings = (n->settings & ~(0xFu << 7)) | (1u << 7) | (uint32_t(bits3d & 3) << 9);
  rec->bits3d = bits3d;
  rec->attenuationID = c.U32();
  rec->flags = uint8_t((p >> 4) & 1);
  // This kind has no path data in the bank. Reading on would take the bytes of the auxiliary sends
  // as a path.
  if ((bits3d & 3) == 1) {
    rec->flags |= uint8_t(((p >> 6) & 1) << 3);
    return c.overrun ? SND_BankReadError : SND_Success;
  }
  rec->pathMode = c.U8();
  rec->flags |= uint8_t(((p >> 5) & 1) << 5);
  rec->transitionTime = c.U32();
  rec->flags |= uint8_t(((p >> 7) & 1) << 4);
  uint32_t v = c.U32();
  const uint8_t* verts = c.Reserve(v, 16) ? c.Bytes(v * 16) : nullptr;
  uint32_t nItems = c.overrun ? 0 : c.U32();
  // The bank holds every item (8 bytes), then every item's three ranges (12
  // bytes); the record keeps each item with its ranges (20 bytes).
  const uint8_t* items = c.Reserve(nItems, 20) ? c.Bytes(nItems * 8) : nullptr;
  const uint8_t* itemRanges = items ? c.Bytes(nItems * 12) : nullptr;
  // The overrun test comes before the old arrays are freed, so truncated data leaves the earlier
  // vertices and play list in place.
  if (c.overrun) return SND_BankReadError;
  FreeArray(rec->vertices);
  FreeArray(rec->playList);
  rec->vertices = rec->playList = nullptr;
  // The counts stay zero until both arrays are allocated and filled. If an allocation fails, no
  // count refers to a missing array, and the node's destructor frees whichever one was obtained.
  rec->vertexCount = rec->playListCount = 0;
  // A path without vertices keeps no play list either, even if items were read.
  if (v > 0) {
    rec->vertices = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), v * 16));
    rec->playList = nItems ? static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), nItems * 20)) : nullptr;
    if (!rec->vertices || (nItems && !rec->playList)) return SND_InsufficientMemory;
    memcpy(rec->vertices, verts, v * 16);
    // Puts each item next to its ranges: item 2 goes to bytes 40 to 59, taken from offset 16 of
    // the items and offset 24 of the ranges.
    for (uint32_t i = 0; i < nItems; ++i) {
      memcpy(rec->playList + 20 * i, items + 8 * i, 8);
      memcpy(rec->playList + 20 * i + 8, itemRanges + 12 * i, 12);
    }
    rec->vertexCount = v;
    rec->playListCount = nItems;
  }
  return SND_Success;
}

}  // namespace

// Reads the part of a bank record that all node kinds share. The fields have no tags, so each must
// be read in this exact order and width, even when its value is not used. Errors leave what was
// already applied in place. With effectsOnly the function returns right after the effect list,
// leaving links, properties and settings untouched.
SNDRESULT SndNodeSetInitialValues(CSndSoundTreeNode* n, const uint8_t*& cursor, uint32_t& remaining,
                                  bool effectsOnly) {
  SndBankCursor c(cursor, remaining);
  SNDRESULT r = SND_Success;
  auto done = [&](SNDRESULT res) {
    cursor = c.p;
    remaining = c.left;
    return res;
  };
#define SND_CHECK(expr)                          \
  do {                                           \
    if (c.overrun) return done(SND_BankReadError); \
    if ((r = (expr)) != SND_Success) return done(r); \
  } while (0)

  uint8_t overrideEffects = c.U8();
  uint8_t effectCount = c.U8();
  if (effectsOnly) {
    // Only the rendered flags apply; the bypass bits are passed over.
    if (effectCount) c.U8();
    for (uint32_t i = 0; i < effectCount; ++i) {
      uint8_t slot = c.U8();
      // These five bytes are the effect ID and the shareset byte, skipped here but read in the
      // full load below.
      c.Bytes(5);
      uint8_t rendered = c.U8();
      if (c.overrun) return done(SND_BankReadError);
      if (rendered) SND_CHECK(SndNodeSetEffectRendered(n, slot, true));
    }
    return done(c.overrun ? SND_BankReadError : SND_Success);
  }
  if (overrideEffects) n->flags |= SND_NF_OVERRIDE_EFFECTS;
  // The bypass byte is present only when there are effects; reading it with a count of zero would
  // shift every later field.
  if (effectCount) {
    uint8_t bypass = c.U8();
    if (c.overrun) return done(SND_BankReadError);
    if (!n->effects) {
      SND_CHECK(SndNodeSetEffectRendered(n, 0, false));
      n->effects = static_cast<SndEffectSlots*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndEffectSlots)));
      if (!n->effects) return done(SND_InsufficientMemory);
      memset(n->effects, 0, sizeof(SndEffectSlots));
    }
    n->effects->bankBypass = bypass;
    for (uint32_t i = 0; i < effectCount; ++i) {
      uint8_t slot = c.U8();
      uint32_t effectID = c.U32();
      uint8_t shareset = c.U8();
      uint8_t rendered = c.U8();
      if (c.overrun) return done(SND_BankReadError);
      // The rendered mark takes precedence over an effect ID. A slot with neither is left as it
      // is.
      if (rendered) SND_CHECK(SndNodeSetEffectRendered(n, slot, true));
      else if (effectID) SND_CHECK(SndNodeSetEffectSlot(n, slot, effectID, shareset != 0, 0));
    }
  }
  if (c.U8() & 1) n->flags |= SND_NF_OVERRIDE_EFFECT;
  uint32_t busID = c.U32();
  uint32_t parentID = c.U32();
  uint8_t prio = c.U8();
  if (c.overrun) return done(SND_BankReadError);
  if (busID) {
    CSndIndexTable* bt = NodeTable(true);
    auto* bus = bt ? static_cast<CSndHierarchyNode*>(bt->FindAndRetain(busID)) : nullptr;
    // A missing bus fails the load, whereas LinkToParent accepts a missing parent.
    if (!bus) return done(SND_Fail);
    // This reference is the one AddChild gives up, as in LinkToParent.
    n->AddRef();
    r = bus->AddChild(n);
    bus->Release();
    if (r != SND_Success) return done(r);
  }
  SND_CHECK(LinkToParent(n, parentID));
  uint32_t before = n->flags;
  // Bits 0 and 1 of the byte become the two flags and bits 2 to 5 move to flag bits 26 to 29. A
  // byte of 0x15 sets the priority override, leaves the distance offset clear and stores 5 in the
  // upper field.
  n->flags = (n->flags & ~(SND_NF_OVERRIDE_PRIORITY | SND_NF_DISTANCE_OFFSET | (0xFu << 26))) |
             ((prio & 1) ? SND_NF_OVERRIDE_PRIORITY : 0) | ((prio & 2) ? SND_NF_DISTANCE_OFFSET : 0) |
             (uint32_t((prio >> 2) & 0xF) << 26);
  if ((before ^ n->flags) & (SND_NF_OVERRIDE_PRIORITY | SND_NF_DISTANCE_OFFSET)) n->Refresh(0);

  // Properties and ranges.
  uint8_t m = c.U8();
  const uint8_t* ids = c.Bytes(m);
  const uint8_t* vals = c.Bytes(uint32_t(m) * 4);
  if (c.overrun) return done(SND_BankReadError);
  bool failed = false;
  // The new bundle is built before the old one is freed, so a failure leaves the node with its
  // earlier properties. The ranges below follow the same order, with 8 bytes per value for minimum
  // and maximum.
  uint8_t* bundle = SndPropBundle::Make(m, ids, vals, 4, &failed);
  if (failed) return done(SND_Fail);
  SndPropBundle::Free(&n->props);
  n->props = bundle;
  // GatherParameters adds state values only when this flag is set.
  n->flags |= SND_NF_USE_STATES;
  uint8_t rc = c.U8();
  ids = c.Bytes(rc);
  vals = c.Bytes(uint32_t(rc) * 8);
  if (c.overrun) return done(SND_BankReadError);
  uint8_t* rb = SndPropBundle::Make(rc, ids, vals, 8, &failed);
  if (failed) return done(SND_Fail);
  SndPropBundle::Free(&n->ranges);
  n->ranges = rb;

  SND_CHECK(ReadPositioning(n, c));

  // Auxiliary sends.
  uint8_t aux = c.U8();
  if (c.overrun) return done(SND_BankReadError);
  // The three low bits land in settings bits 11 to 13: override of the game-defined sends, their
  // use, and override of the user sends. GatherParameters tests these same positions.
  n->settings = (n->settings & ~(7u << 11)) | (uint32_t(aux & 7) << 11);
  if (aux & 8) {
    if (!n->auxBuses) {
      n->auxBuses = static_cast<uint32_t*>(SND::MemoryMgr::Allocate(Pool(), 16));
      if (!n->auxBuses) return done(SND_InsufficientMemory);
    }
    for (uint32_t i = 0; i < 4; ++i) n->auxBuses[i] = c.U32();
    n->Refresh(0);
  } else if (n->auxBuses) {
    // The array is kept and zeroed, not freed, when the bank lists no buses.
    memset(n->auxBuses, 0, 16);
  }

  // Advanced settings.
  uint8_t a = c.U8();
  uint8_t queue = c.U8();
  uint16_t maxInstances = c.U16();
  uint8_t below = c.U8();
  uint8_t e = c.U8();
  if (c.overrun) return done(SND_BankReadError);
  // Remembered before the flags are rewritten, so that the limiter is notified below only if one
  // of these two really changed.
  uint32_t limiterBits = n->flags & (SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL);
  n->flags &= ~(SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL | SND_NF_GLOBAL_LIMIT | SND_NF_LIMIT_SCOPE |
                SND_NF_OVERRIDE_VIRTUAL | SND_NF_MAX_INSTANCES);
  n->flags |= ((a & 1) ? SND_NF_NEWEST_FIRST : 0) | ((a & 2) ? SND_NF_USE_VIRTUAL : 0) |
              ((a & 4) ? SND_NF_GLOBAL_LIMIT : 0) | ((a & 8) ? SND_NF_LIMIT_SCOPE : 0) |
              ((a & 16) ? SND_NF_OVERRIDE_VIRTUAL : 0) | (maxInstances & SND_NF_MAX_INSTANCES);
  // Packs queue into bits 0 to 2, below into bits 3 to 6 and e into bits 14 to 17: values 2, 5 and
  // 3 give 0xC02A. Bits 7 to 13 must survive, since positioning and the auxiliary sends have just
  // written them.
  n->settings = (n->settings & ~0x7Fu & ~(0xFu << 14)) | (queue & 7u) | (uint32_t(below & 0xF) << 3) |
                (uint32_t(e & 0xF) << 14);
  if (limiterBits != (n->flags & (SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL))) SndNodeLimiterFlagsChanged(n);

  // The next reader takes the caller's cursor, so the local position is handed over first and
  // taken back afterwards, also on failure.
  cursor = c.p;
  remaining = c.left;
  r = SndNodeReadSyncsAndCurves(n, cursor, remaining, SND_RTPC_SUB_NODE);
  c.p = cursor;
  c.left = remaining;
  if (r != SND_Success) return done(r);
  // When the bank manager has this setting on, each node ends with one more word. It is skipped so
  // that the caller's cursor lands on the fields of the specific node kind.
  if (g_snd.bankMgr && g_snd.bankMgr->nodeExtension) c.U32();
#undef SND_CHECK
  return done(c.overrun ? SND_BankReadError : SND_Success);
}

// ---------------------------------------------------------------------------
// Parents

CSndParentNode::~CSndParentNode() { FreeArray(children); }

// A child must be detached before it can be added elsewhere. IDs must be unique among the children
// because FindChild looks them up by ID alone.
SNDRESULT CSndParentNode::CommonChildChecks(CSndHierarchyNode* child) const {
  if (child->parent) return SND_ChildAlreadyHasAParent;
  if (FindChild(child->ID())) return SND_AlreadyExists;
  // The node itself or one of its ancestors would close a cycle.
  for (const CSndHierarchyNode* a = this; a; a = a->parent)
    if (a == child || a->ID() == child->ID()) return SND_CannotAddItselfAsAChild;
  return SND_Success;
}

// A binary search that works only while children is sorted by ascending ID, which AddChild and
// RemoveChild preserve.
CSndHierarchyNode* CSndParentNode::FindChild(SndUniqueID id) const {
  uint32_t lo = 0, hi = childCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    SndUniqueID m = children[mid]->ID();
    if (m == id) return children[mid];
    if (m < id) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Grows by just the missing amount and never shrinks. childCount is not changed.
SNDRESULT CSndParentNode::ReserveChildren(uint32_t n) {
  if (n <= childCapacity) return SND_Success;
  return Grow(children, childCapacity, n - childCapacity) ? SND_Success : SND_InsufficientMemory;
}

// Consumes one reference on the child on success and on failure alike. Each linked child also
// accounts for one reference on this parent, which RemoveChild gives back.
SNDRESULT CSndParentNode::AddChild(CSndHierarchyNode* child) {
  SNDRESULT r = CanAddChild(child);
  if (r == SND_Success) {
    if (childCount == childCapacity && !Grow(children, childCapacity, 1)) {
      r = SND_Fail;
    } else {
      // Finds the first child whose ID is not smaller, so the order is kept: adding 30 to 10, 20,
      // 40 gives position 2 and moves one pointer.
      uint32_t lo = 0, hi = childCount;
      while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (children[mid]->ID() < child->ID()) lo = mid + 1;
        else hi = mid;
      }
      memmove(children + lo + 1, children + lo, (childCount - lo) * sizeof *children);
      children[lo] = child;
      ++childCount;
      child->SetParent(this);
      AddRef();
    }
  }
  child->Release();
  return r;
}

// A node that belongs to another parent is ignored, so the reference taken in AddChild is not
// given back twice.
void CSndParentNode::RemoveChild(CSndHierarchyNode* child) {
  if (child->parent != this) return;
  child->SetParent(nullptr);
  for (uint32_t i = 0; i < childCount; ++i) {
    if (children[i] != child) continue;
    memmove(children + i, children + i + 1, (childCount - i - 1) * sizeof *children);
    --childCount;
    break;
  }
  // This comes last because it may drop the final reference and destroy the parent.
  Release();
}

void CSndParentNode::RemoveChildByID(SndUniqueID id) {
  if (CSndHierarchyNode* child = FindChild(id)) RemoveChild(child);
}

// Writes each child before its own descendants. The count is shared through the recursion, so max
// limits the whole list and not each level.
void CSndParentNode::CollectDescendants(uint32_t max, SndDescendantRecord* out, uint32_t* count,
                                        uint32_t depth) const {
  for (uint32_t i = 0; i < childCount && *count < max; ++i) {
    out[(*count)++] = {children[i]->ID(), ID(), depth};
    children[i]->CollectDescendants(max, out, count, depth + 1);
  }
}

SNDRESULT CSndParentNode::ExecuteAction(const SndExecuteActionRecord& rec) {
  // A subtree with nothing playing and nothing active is skipped entirely.
  if (!activity || (!activity->playCount && !activity->activityCount && !activity->childCount)) return SND_Success;
  // Counting down means that a child leaving the list during its action shifts only those already
  // visited.
  for (uint32_t i = childCount; i-- > 0;) {
    // With busFlag set the action follows the bus routing, so a child that has its own output bus
    // is left out with everything below it.
    if (rec.busFlag && children[i]->overrideBus) continue;
    children[i]->ExecuteAction(rec);
  }
  return SND_Success;
}

// Unlike ExecuteAction, this visits children even when nothing is active, since state transitions
// may have to be paused or resumed on silent nodes too. An excepted child is skipped with its
// subtree.
SNDRESULT CSndParentNode::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  if (rec.stateFade) SndNodePauseResumeStateTransitions(this, rec.type == 1);
  for (uint32_t i = childCount; i-- > 0;) {
    CSndHierarchyNode* c = children[i];
    if (rec.busFlag && c->overrideBus) continue;
    if (SndIsNodeInExceptList(c, rec.except)) continue;
    c->ExecuteActionExcept(rec);
  }
  return SND_Success;
}

// All or nothing: if the third child fails, the second and then the first are undone. The failing
// child is not undone here, so it must clean up after itself.
SNDRESULT CSndParentNode::PrepareMedia() {
  for (uint32_t i = 0; i < childCount; ++i) {
    SNDRESULT r = children[i]->PrepareMedia();
    if (r != SND_Success) {
      while (i-- > 0) children[i]->UnprepareMedia();
      return r;
    }
  }
  return SND_Success;
}

void CSndParentNode::UnprepareMedia() {
  for (uint32_t i = 0; i < childCount; ++i) children[i]->UnprepareMedia();
}

void CSndParentNode::CollectSources(SndSourceCollector& c) {
  for (uint32_t i = 0; i < childCount; ++i) children[i]->CollectSources(c);
}

void CSndHierarchyNode::PlayToEnd(CSndRegisteredObj* o, CSndHierarchyNode* asking, SndPlayingID id) {
  // Zeroing leaves busFlag off, so children with their own output bus are reached as well.
  SndExecuteActionRecord r = {};
  r.type = 3;
  r.gameObj = o;
  r.playingID = id;
  r.curve = 4;
  r.node = asking;
  ExecuteAction(r);
}

void SndSourceCollectorInit(SndSourceCollector* c, CSndRegisteredObj* gameObj, uint32_t changedGroup,
                            uint32_t newValue) {
  *c = {};
  c->gameObj = gameObj;
  c->changedGroup = changedGroup;
  c->newValue = newValue;
}

// The pointers and sizes are reset so that a second call does no harm and the collector can be
// filled again. The query fields and the failed flag are left alone.
void SndSourceCollectorFree(SndSourceCollector* c) {
  FreeArray(c->sources);
  FreeArray(c->groups);
  c->sources = nullptr;
  c->groups = nullptr;
  c->sourceCount = c->sourceCapacity = c->groupCount = c->groupCapacity = 0;
}

void SndSourceCollectorAddSource(SndSourceCollector* c, const CSndSourceDescription* source) {
  // The mask covers the type field in bits 2 to 6 and bit 11. Only type 1 with bit 11 clear
  // passes, so plug-in sources, which have type 2, are not collected.
  if (!source || (source->typeWord & 0x87C) != (1u << 2)) return;
  if (c->sourceCount == c->sourceCapacity && !Grow(c->sources, c->sourceCapacity, 8)) {
    // The function returns nothing, so this flag is how the caller learns that the list is
    // incomplete.
    c->failed = true;
    return;
  }
  c->sources[c->sourceCount++] = source;
}

// A group is recorded once per type and ID pair; the same ID under another type is a separate
// entry.
void SndSourceCollectorAddGroup(SndSourceCollector* c, uint32_t type, uint32_t id) {
  for (uint32_t i = 0; i < c->groupCount; ++i)
    if (c->groups[i].id == id && c->groups[i].type == type) return;
  if (c->groupCount == c->groupCapacity && !Grow(c->groups, c->groupCapacity, 4)) {
    c->failed = true;
    return;
  }
  c->groups[c->groupCount++] = {type, id};
}

namespace {
// Calls fn on each active child of a parent (those registered as active).
template <class F>
void ForActiveChildren(CSndParentNode* p, F fn) {
  SndActivityRecord* a = p->activity;
  if (!a) return;
  // fn may deactivate children and shorten the list while it is walked. Counting down and testing
  // the index again keeps the access within the current count.
  for (uint32_t i = a->childCount; i-- > 0;)
    if (i < a->childCount) fn(static_cast<CSndSoundTreeNode*>(a->children[i]));
}
}  // namespace

// A child that owns the routing target shields its subtree, just as its own value would win in
// GatherParameters. Other targets go on to every active child that the bus test lets through.
void CSndParentNode::ApplyParamChange(const SndParamChangeRecord& rec) {
  ForActiveChildren(this, [&](CSndSoundTreeNode* c) {
    if (rec.busFlag && c->overrideBus) return;
    if (!c->OwnsRoutingParam(rec.target)) c->ApplyParamChange(rec);
  });
}

void CSndParentNode::ForwardParamChange(const SndParamChangeRecord& rec) {
  ForActiveChildren(this, [&](CSndSoundTreeNode* c) {
    // A child that overrides its priority does not take it from this parent, so the change stops
    // there.
    if (c->activity->playCount && !(c->flags & SND_NF_OVERRIDE_PRIORITY)) c->ForwardParamChange(rec);
  });
}

void CSndParentNode::ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool busOnly) {
  ForActiveChildren(this, [&](CSndSoundTreeNode* c) {
    if (!busOnly || !c->overrideBus) c->ApplyGainEntryAll(owner, gain, busOnly);
  });
}

void CSndParentNode::ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) {
  ForActiveChildren(this, [&](CSndSoundTreeNode* c) { c->ApplyGainEntry(owner, o, gain); });
}

// Bypass bits belong to the effects of the node that decides them, so a child with its own effects
// is passed over.
void CSndParentNode::ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* o) {
  ForActiveChildren(this, [&](CSndSoundTreeNode* c) {
    if (!(c->flags & SND_NF_OVERRIDE_EFFECTS)) c->ApplyBypass(bits, mask, o);
  });
}

// The limit and the node type are tested before the more costly duplicate and ancestor checks.
SNDRESULT CSndContainerNode::CanAddChild(CSndHierarchyNode* child) {
  if (childCount >= 65535) return SND_TooMany;
  uint32_t t = child->NodeType();
  if (t != 2 && t != 3 && t != 4 && t != 5 && t != 11) return SND_NotCompatible;
  return CommonChildChecks(child);
}

CSndGroupingNode* SndGroupingNodeCreate(SndUniqueID id) {
  auto* n = SndNew<CSndGroupingNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

// The first four bytes of the body are skipped. Size must be at least 4, because the subtraction
// is unsigned.
SNDRESULT SndGroupingNodeSetInitialValues(CSndGroupingNode* n, const uint8_t* body, uint32_t size) {
  const uint8_t* cursor = body + 4;
  uint32_t left = size - 4;
  SNDRESULT r = SndNodeSetInitialValues(n, cursor, left, false);
  if (r != SND_Success) return r;
  SndBankCursor c(cursor, left);
  uint32_t count = c.U32();
  // The product is formed in 64 bits: a count of 0x40000001 would wrap to 4 in 32 bits and pass
  // the test.
  if (c.overrun || uint64_t(count) * 4 > c.left) return SND_BankReadError;
  // Reserving for all the children at once avoids growing the array for each one. A later failure
  // leaves the children added so far linked.
  if (n->ReserveChildren(n->childCount + count) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < count; ++i) {
    r = n->AddChildByID(c.U32());
    if (r != SND_Success) return r;
  }
  return SND_Success;
}

// ---------------------------------------------------------------------------
// Sounds

CSndSoundNode::CSndSoundNode(SndUniqueID id) : CSndSoundTreeNode(id), actionsSeen(0), lastAction() {
  // SndSourceDescInit keeps the top four bits of typeWord, so the word needs a defined value
  // first.
  source.typeWord = 0;
  SndSourceDescInit(&source);
}

CSndSoundNode::~CSndSoundNode() { SndSourceDescClear(&source); }

SNDRESULT CSndSoundNode::ExecuteAction(const SndExecuteActionRecord& rec) {
  if (!activity || !activity->playCount) return SND_Success;
  ++actionsSeen;
  lastAction = rec;
  for (CSndPBI* v = activity ? activity->voices : nullptr; v;) {
    // The next pointer is read first because the action may take the voice out of this list.
    CSndPBI* next = v->nextInNode;
    v->ExecuteActionRecord(rec);
    v = next;
  }
  return SND_Success;
}

// A sound has no children to test against the exception list, and its own exclusion was settled by
// the parent or by ExecuteActionExceptChecked.
SNDRESULT CSndSoundNode::ExecuteActionExcept(const SndExecuteActionRecord& rec) {
  if (rec.stateFade) SndNodePauseResumeStateTransitions(this, rec.type == 1);
  return ExecuteAction(rec);
}

void CSndSoundNode::ApplyParamChange(const SndParamChangeRecord& rec) {
  ++paramChangesSeen;
  lastParamChange = rec;
  if (rec.target != 8) paramDeltaSum += rec.value;
  // Voices whose key has a more specific value of its own, listed in rec.overridden, must not
  // receive this change.
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    if (!rec.overridden || !rec.overridden->IsOverridden(v->key)) v->ApplyGameParameter(rec.target, rec.key, rec.value);
}

void CSndSoundNode::ApplyGainEntryAll(const CSndHierarchyNode* owner, float gain, bool) {
  ++gainsSeen;
  lastGain = gain;
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    v->SetGainEntryFromNode(gain, owner, 1, false);
}

// Reaches only the voices of one game object, whereas ApplyGainEntryAll reaches every voice of the
// sound. The owner tells a voice which of its gain entries to replace.
void CSndSoundNode::ApplyGainEntry(const CSndHierarchyNode* owner, CSndRegisteredObj* o, float gain) {
  ++gainsSeen;
  lastGain = gain;
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    if (v->gameObj == o) v->SetGainEntryFromNode(gain, owner, 0, true);
}

void CSndSoundNode::ApplyBypass(uint32_t bits, uint32_t mask, CSndRegisteredObj* o) {
  ++bypassesSeen;
  // A null object stands for all objects here, unlike in ApplyGainEntry, which compares it
  // directly.
  for (CSndPBI* v = activity ? activity->voices : nullptr; v; v = v->nextInNode)
    if (!o || v->gameObj == o) v->OnBypassChanged(bits, mask);
}

void CSndSoundNode::GatherParameters(SndGatheredParams& out, uint32_t mask, const SndRTPCKey& key, bool withRanges,
                                     SndGatheredRanges* ranges, bool withOutputBus) {
  CSndSoundTreeNode::GatherParameters(out, mask, key, withRanges, ranges, withOutputBus);
  int32_t root;
  // 255 in either field means the key has no particular channel or note. Otherwise the pitch moves
  // by 100 per note from the root: note 64 with root 60 adds 400. It is done here, outside the
  // recursive walk, so it is added once and not at each ancestor.
  if (key.midiChannel != 255 && key.midiNote != 255 && SndNodeMidiNoteTracking(this, &root))
    out.pitch += float((int32_t(key.midiNote) - root) * 100);
}

CSndSoundNode* SndSoundNodeCreate(SndUniqueID id) {
  auto* n = SndNew<CSndSoundNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

// The source description precedes the common body, so the cursor it advances is passed on. The
// source is set again even when effectsOnly is true.
SNDRESULT SndSoundNodeSetInitialValues(CSndSoundNode* n, const uint8_t* body, uint32_t size, bool effectsOnly) {
  const uint8_t* cursor = body + 4;
  uint32_t left = size - 4;
  SndSourceDescriptionRecord rec;
  SNDRESULT r = SndReadSourceDescription(cursor, left, &rec);
  if (r != SND_Success) return r;
  if (rec.params) {
    SndSourceDescSetPlugin(&n->source, rec.sourceID);
  } else {
    uint32_t kind = rec.pluginID & 0xF;
    uint16_t type = rec.flags;
    if (kind == 1 && ((type >> 2) & 0x1F) == 3) type = uint16_t((type & ~(0x1Fu << 2)) | (3u << 2));
    SndSourceDescSetMedia(&n->source, rec.pluginID, rec.sourceID, rec.fileID, rec.fileOffset, rec.inMemorySize,
                          type);
  }
  return SndNodeSetInitialValues(n, cursor, left, effectsOnly);
}

void SndSourceDescInit(CSndSourceDescription* d) {
  d->sourceID = 0;
  d->file = 0xFFFFFFFFu;
  d->offset = d->size = 0;
  d->data = nullptr;
  d->codec = 0xFFFFFFFFu;
  // Bits 12 to 15 survive a reset; the type and the other bits are cleared.
  d->typeWord &= 0xF000;
  d->typeHigh = 0;
}

void SndSourceDescClear(CSndSourceDescription* d) {
  // Only media of type 1 that carries the 0x400 mark is freed. Other data pointers are simply
  // dropped, as their memory belongs elsewhere.
  if (d->SourceType() == 1 && (d->typeWord & 0x400) && d->data)
    SND::MemoryMgr::Release(Pool(), const_cast<void*>(d->data));
  // The reset overwrites the codec, so it is saved and put back: clearing a source keeps its
  // codec.
  uint32_t codec = d->codec;
  SndSourceDescInit(d);
  d->codec = codec;
}

void SndSourceDescSetMedia(CSndSourceDescription* d, uint32_t codec, uint32_t sourceID, uint32_t file,
                           uint32_t offset, uint32_t size, uint16_t typeWord) {
  // Clearing comes first because it relies on the old type bits and data pointer to decide what to
  // free.
  SndSourceDescClear(d);
  d->codec = codec;
  d->sourceID = sourceID;
  d->file = file;
  d->offset = offset;
  d->size = size;
  d->data = nullptr;
  d->typeWord = uint16_t(typeWord | 0x80);
}

void SndSourceDescSetPlugin(CSndSourceDescription* d, uint32_t sourceID) {
  SndSourceDescClear(d);
  d->file = 0xFFFFFFFFu;
  // Set explicitly because SndSourceDescClear preserves the old codec.
  d->codec = 0xFFFFFFFFu;
  d->sourceID = sourceID;
  // Writes type 2 into bits 2 to 6 and keeps the rest of the word.
  d->typeWord = uint16_t((d->typeWord & ~(0x1Fu << 2)) | (2u << 2));
}

SNDRESULT SndSourceDescPrepareMedia(const CSndSourceDescription* d) {
  // There is nothing to load when the source has no in-memory size or already has its data. Both
  // count as success, as does having no bank manager.
  if (!d->size || d->data || !g_snd.bankMgr) return SND_Success;
  SndSourceMediaInfo info = {d->codec, d->sourceID, d->file, d->offset, d->size, uint16_t(d->typeWord & 1)};
  return SndBankLoaderLoadSourceMedia(g_snd.bankMgr, info);
}

// Uses the same conditions as SndSourceDescPrepareMedia so that loads and unloads pair up. Size
// and data must therefore not change between the two calls.
void SndSourceDescUnprepareMedia(const CSndSourceDescription* d) {
  if (d->size && !d->data && g_snd.bankMgr) SndBankLoaderUnloadSourceMedia(g_snd.bankMgr, d->sourceID);
}
