// Layer containers and their crossfade layers: every child plays at once,
// and each layer gives its children curves of its own (volume, pitch,
// filters) and a crossfade curve per child over one game parameter.
#include <string.h>

#include "sound/core/SndBankReader.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

// Null until the object index exists, so callers that use the table directly must test it first.
CSndIndexTable* LayerTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_LAYERS] : nullptr;
}

// Subscribing, unsubscribing and value look-ups all pass the layer through this cast, so the
// manager sees the same target pointer each time. The const_cast is there for SndLayerGather,
// which holds a const layer.
CSndRtpcLayerTarget* AsTarget(const CSndCrossfadeLayer* l) {
  return static_cast<CSndRtpcLayerTarget*>(const_cast<CSndCrossfadeLayer*>(l));
}

bool Playing(const CSndSoundTreeNode* n) { return n && n->activity && n->activity->playCount; }

// Undoes Attach but keeps the association with its child ID and curve, so the same child can be
// attached again later. The pointer is cleared first because SndNodeRemoveLayer refreshes the
// node.
void Detach(CSndCrossfadeLayer* l, CSndCrossfadeLayer::Association& a) {
  if (!a.child) return;
  CSndSoundTreeNode* child = a.child;
  a.child = nullptr;
  SndNodeRemoveLayer(child, l);
}

// Attaches a loaded child whose parent is the layer's owner; 2 when it has
// another parent.
SNDRESULT Attach(CSndCrossfadeLayer* l, CSndCrossfadeLayer::Association& a) {
  // Without an owner there is no parent to compare with, so the association waits until
  // SndCrossfadeLayerSetOwner runs again.
  if (a.child || !l->owner) return SND_Success;
  auto* child = FindNode<CSndSoundTreeNode>(a.childID, false);
  // A child that is not loaded yet is no error; the container's AddChild tries again once it
  // arrives.
  if (!child) return SND_Success;
  SNDRESULT r = SND_Success;
  if (child->parent == l->owner) {
    // Set before the node is told, since SndNodeAddLayer refreshes the child, and taken back if
    // the node's layer array cannot grow.
    a.child = child;
    r = SndNodeAddLayer(child, l);
    if (r != SND_Success) a.child = nullptr;
  } else if (child->parent) {
    r = SND_Fail;
  }
  // Drops the reference FindNode took. The association therefore holds a bare pointer, and it must
  // be detached before the child leaves its parent.
  child->Release();
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layers

CSndCrossfadeLayer::CSndCrossfadeLayer(SndUniqueID id) : CSndIndexedObject(id) {}

CSndCrossfadeLayer::~CSndCrossfadeLayer() {
  // Every subscription of the layer goes, whatever target it drives.
  if (g_snd.rtpc) g_snd.rtpc->UnsubscribeTarget(AsTarget(this));
  for (uint32_t i = 0; i < associationCount; ++i) {
    // Takes the layer out of the child's own array, which holds it without a reference and would
    // otherwise point at freed memory.
    Detach(this, associations[i]);
    FreeArray(associations[i].points);
  }
  FreeArray(associations);
}

int32_t CSndCrossfadeLayer::AddRef() { return SndIndexedAddRef(LayerTable(), this); }
int32_t CSndCrossfadeLayer::Release() { return SndIndexedRelease(LayerTable(), this); }

CSndCrossfadeLayer::Association* CSndCrossfadeLayer::FindAssociation(SndUniqueID child) {
  for (uint32_t i = 0; i < associationCount; ++i)
    if (associations[i].childID == child) return &associations[i];
  return nullptr;
}

// The reference from creation belongs to the caller; for layers read from a body it passes to the
// container, whose destructor releases it. A layer with ID 0 works but stays out of the table.
CSndCrossfadeLayer* SndCrossfadeLayerCreate(SndUniqueID id) {
  CSndIndexTable* t = LayerTable();
  if (!t) return nullptr;
  auto* l = SndNew<CSndCrossfadeLayer>(Pool(), id);
  if (l && id) t->Insert(l);
  return l;
}

// Detaching comes first, while the old links still stand; then each association is tried against
// the new owner. A null owner leaves them all detached, because Attach returns at once without
// one. Attach failures are not reported here.
void SndCrossfadeLayerSetOwner(CSndCrossfadeLayer* l, CSndLayerContainerNode* owner) {
  for (uint32_t i = 0; i < l->associationCount; ++i) Detach(l, l->associations[i]);
  l->owner = owner;
  for (uint32_t i = 0; i < l->associationCount; ++i)
    if (l->associations[i].childID) Attach(l, l->associations[i]);
}

// Adds or replaces one child's crossfade curve. The points are copied, so the caller keeps its own
// array, but that array must not be the association's current one, which is freed before the copy.
// A count of 0 clears the curve, and SndLayerGather then adds no crossfade gain for that child.
SNDRESULT SndCrossfadeLayerSetAssociation(CSndCrossfadeLayer* l, SndUniqueID child, const SndCurvePoint* points,
                                          uint32_t count) {
  CSndCrossfadeLayer::Association* a = l->FindAssociation(child);
  if (!a) {
    // Growing moves the array, so the pointer to the new entry is taken only afterwards.
    if (l->associationCount == l->associationCapacity && !Grow(l->associations, l->associationCapacity, 1))
      return SND_InsufficientMemory;
    a = &l->associations[l->associationCount++];
    *a = {child, nullptr, nullptr, 0};
  }
  SNDRESULT r = Attach(l, *a);
  if (r != SND_Success) {
    // A child that belongs to another parent loses the whole association, even one that existed
    // before this call.
    SndCrossfadeLayerRemoveAssociation(l, child);
    return r;
  }
  FreeArray(a->points);
  // Cleared before the allocation, so a failure leaves an association without a curve rather than
  // a dangling pointer.
  a->points = nullptr;
  a->pointCount = 0;
  if (count) {
    if (!points) return SND_InvalidParameter;
    a->points = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(SndCurvePoint)));
    if (!a->points) return SND_InsufficientMemory;
    memcpy(a->points, points, count * sizeof(SndCurvePoint));
    a->pointCount = count;
  }
  // The refresh comes after the new points are in place, so the child picks up the finished curve.
  if (a->child) a->child->Refresh(0);
  return SND_Success;
}

// The last association moves into the gap, so order is not kept and pointers from FindAssociation
// go stale. With three entries, removing index 0 moves index 2 there and leaves a count of 2.
SNDRESULT SndCrossfadeLayerRemoveAssociation(CSndCrossfadeLayer* l, SndUniqueID child) {
  CSndCrossfadeLayer::Association* a = l->FindAssociation(child);
  if (!a) return SND_ElementNotFound;
  Detach(l, *a);
  FreeArray(a->points);
  *a = l->associations[--l->associationCount];
  return SND_Success;
}

// Called after the base AddChild, since Attach needs the child's parent to be the owner already. A
// child without an association here is ignored, and the result of Attach is dropped.
void SndCrossfadeLayerAttachChild(CSndCrossfadeLayer* l, SndUniqueID child) {
  if (CSndCrossfadeLayer::Association* a = l->FindAssociation(child)) Attach(l, *a);
}

// Takes no reference on the layer and does not look for duplicates; Attach prevents them by
// skipping associations that already have a child.
SNDRESULT SndNodeAddLayer(CSndSoundTreeNode* n, CSndCrossfadeLayer* l) {
  if (n->layerCount == n->layerCapacity && !Grow(n->layers, n->layerCapacity, 1)) return SND_InsufficientMemory;
  n->layers[n->layerCount++] = l;
  n->Refresh(0);
  return SND_Success;
}

SNDRESULT SndNodeRemoveLayer(CSndSoundTreeNode* n, CSndCrossfadeLayer* l) {
  for (uint32_t i = 0; i < n->layerCount; ++i) {
    if (n->layers[i] != l) continue;
    // Closes the gap and keeps the order of the rest: with four layers and i = 1, two pointers
    // move down.
    memmove(n->layers + i, n->layers + i + 1, (n->layerCount - i - 1) * sizeof *n->layers);
    // An empty array is given back at once. The capacity must return to 0 with it, so that the
    // next SndNodeAddLayer allocates instead of writing through null.
    if (!--n->layerCount) {
      FreeArray(n->layers);
      n->layers = nullptr;
      n->layerCapacity = 0;
    }
    n->Refresh(0);
    return SND_Success;
  }
  return SND_Fail;
}

bool CSndCrossfadeLayer::CrossfadeActive() const {
  for (uint32_t i = 0; i < associationCount; ++i)
    if (Playing(associations[i].child)) return true;
  return false;
}

// The voices gather the layer's share again: the crossfade gain for their
// key and the layer's own curves.
void CSndCrossfadeLayer::RecomputeForKey(const SndRTPCKey&, float) { RefreshChildren(); }

// The new value is not stored. The voices are only marked, and SndLayerGather fetches the current
// value for each key when it runs.
void CSndCrossfadeLayer::SetCrossfadeValue(SndRTPCSubscription*, uint32_t, uint32_t, float, const SndRTPCKey&,
                                           const CSndRtpcOverrideTest*) {
  RefreshChildren();
}

void CSndCrossfadeLayer::RefreshChildren() {
  for (uint32_t i = 0; i < associationCount; ++i)
    if (Playing(associations[i].child)) SndNodeMarkVoicesDirty(associations[i].child);
}

// Adds the layer's share for one node and key: first its own curves, then the crossfade gain. The
// node is matched by ID, and one without an association gets nothing.
void SndLayerGather(const CSndCrossfadeLayer* l, const CSndSoundTreeNode* node, SndGatheredParams& out,
                    uint32_t mask, const SndRTPCKey& key) {
  const CSndCrossfadeLayer::Association* a = nullptr;
  for (uint32_t i = 0; i < l->associationCount && !a; ++i)
    if (l->associations[i].childID == node->ID()) a = &l->associations[i];
  if (!a || !g_snd.rtpc) return;
  struct Own {
    uint32_t gather, target;
    float SndGatheredParams::*field;
  };
  // Ties each gather bit to a target number and an output field. The target numbers are the bits
  // ReadLayerBody sets in drivenMask, so both must change together.
  static const Own kOwn[] = {{SND_GATHER_VOLUME, 0, &SndGatheredParams::volume},
                             {SND_GATHER_PITCH, 2, &SndGatheredParams::pitch},
                             {SND_GATHER_LOWPASS, 3, &SndGatheredParams::lowPass},
                             {SND_GATHER_HIGHPASS, 4, &SndGatheredParams::highPass}};
  // A target is looked up only when the caller asked for it and a curve drives it; its value is
  // added to what other sources put in the field.
  for (const Own& o : kOwn)
    if ((mask & o.gather) && ((l->drivenMask >> o.target) & 1))
      out.*o.field += g_snd.rtpc->GetTargetParamValue(AsTarget(l), o.target, key);
  if (!l->crossfadeParam || !a->pointCount) return;
  float value;
  bool specific = false;
  if (SndRTPCEntry* e = g_snd.rtpc->FindEntry(l->crossfadeParam)) {
    // The look-up gets a copy of the key, and gameObj is read from that copy after the call. The
    // value counts as specific only if one was found and the copy still names a game object.
    SndRTPCKey k = key;
    const float* v = SndRtpcValueTableFind(&e->values, &k);
    value = v ? *v : e->defaultValue;
    specific = v && k.gameObj;
  } else {
    value = g_snd.rtpc->GetDefaultValue(l->crossfadeParam);
  }
  SndCurve curve = {a->points, a->pointCount, 0};
  const float gain = SndEvaluateCurve(&curve, value, 0, nullptr);
  // A gain of exactly 1 from a value that is not specific changes nothing and is left out, while a
  // specific one is passed on even at 1.
  if (gain != 1.0f || specific) SndGatheredParamsAddGain(out, l, !specific, gain);
}

// ---------------------------------------------------------------------------
// Layer container

CSndLayerContainerNode::~CSndLayerContainerNode() {
  // The owner is cleared before the release, because the layer may outlive this container if
  // something else holds a reference.
  for (uint32_t i = 0; i < layerCount; ++i) {
    SndCrossfadeLayerSetOwner(layers[i], nullptr);
    layers[i]->Release();
  }
  FreeArray(layers);
}

CSndLayerContainerNode* SndLayerContainerCreate(SndUniqueID id) {
  auto* n = SndNew<CSndLayerContainerNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

SNDRESULT CSndLayerContainerNode::AddChild(CSndHierarchyNode* child) {
  const SndUniqueID id = child->ID();
  SNDRESULT r = CSndMultiPlayNode::AddChild(child);
  if (r != SND_Success) return r;
  for (uint32_t i = 0; i < layerCount; ++i) SndCrossfadeLayerAttachChild(layers[i], id);
  return SND_Success;
}

// Detaches before the base class lets the child go, since the associations hold it without a
// reference. The associations stay, so adding the child again restores its crossfades.
void CSndLayerContainerNode::RemoveChild(CSndHierarchyNode* child) {
  for (uint32_t i = 0; i < layerCount; ++i)
    if (CSndCrossfadeLayer::Association* a = layers[i]->FindAssociation(child->ID())) Detach(layers[i], *a);
  if (child->parent == this) CSndMultiPlayNode::RemoveChild(child);
}

SNDRESULT CSndLayerContainerNode::Play(SndPlayRequest& req) {
  CSndContinuousChain* use = nullptr;
  SndMultiPlayUseChain(&use, req, this);
  uint32_t successes = 0;
  SNDRESULT last = SND_Success;
  // Children in ID order; the array may change while children play.
  for (uint32_t i = 0; i < childCount; ++i) {
    CSndSoundTreeNode* child = static_cast<CSndSoundTreeNode*>(children[i]);
    // Held across the play, during which the child could be removed from the container and lose
    // its last reference.
    child->AddRef();
    last = SndMultiPlayChild(this, child, req, use, childCount > 1);
    child->Release();
    if (last == SND_Success) ++successes;
  }
  SNDRESULT result;
  // One child that plays is enough for success. If none did, the last child's error is returned,
  // or success for an empty container; with a playKind set, the result of continuing the chain
  // replaces either.
  if (!successes) {
    result = childCount ? last : SND_Success;
    if (req.playKind) result = SndMultiPlayContinueChain(this, req);
  } else {
    if (use && req.playKind) SndMultiPlayReleaseChainUse(this, use);
    result = SND_Success;
  }
  if (use) SndContinuousChainRelease(use);
  return result;
}

// ---------------------------------------------------------------------------
// Body

namespace {

// Copies k points of 12 bytes (x, y, shape).
SndCurvePoint* ReadPoints(const uint8_t* bytes, uint32_t k) {
  // Null means either no points or no memory, so callers test k as well. Fields are copied one by
  // one because the bank bytes need not be aligned for the struct.
  if (!k) return nullptr;
  auto* points = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), k * sizeof(SndCurvePoint)));
  if (!points) return nullptr;
  for (uint32_t j = 0; j < k; ++j) {
    memcpy(&points[j].x, bytes + 12 * j, 4);
    memcpy(&points[j].y, bytes + 12 * j + 4, 4);
    memcpy(&points[j].shape, bytes + 12 * j + 8, 4);
  }
  return points;
}

// Reads, in this order, the layer's own curves, the crossfade parameter and the associations. The
// owner must be set beforehand, or no child is attached.
SNDRESULT ReadLayerBody(CSndCrossfadeLayer* l, SndBankCursor& c) {
  const uint16_t curves = c.U16();
  for (uint32_t i = 0; i < curves; ++i) {
    const uint32_t driver = c.U32();
    const uint8_t driverType = c.U8(), accumulation = c.U8(), target = c.U8();
    const uint32_t curveID = c.U32();
    const uint8_t scaling = c.U8();
    const uint16_t k = c.U16();
    const uint8_t* bytes = c.Bytes(uint32_t(k) * 12);
    if (c.overrun) return SND_BankReadError;
    SndCurvePoint* points = ReadPoints(bytes, k);
    if (k && !points) return SND_InsufficientMemory;
    SNDRESULT r = g_snd.rtpc ? g_snd.rtpc->SubscribeTarget(AsTarget(l), driver, driverType, accumulation, target,
                                                           curveID, scaling, points, k, SndRTPCKey(),
                                                           SND_RTPC_SUB_LAYER)
                             : SND_Success;
    // Freed before the result is tested, so the error return does not leak the points.
    FreeArray(points);
    if (r != SND_Success) return r;
    // Target 3, for example, sets bit 3, which lets SndLayerGather read the low-pass curve.
    // Targets of 64 and up have no bit, and shifting that far would be undefined.
    if (target < 64) l->drivenMask |= uint64_t(1) << target;
  }
  const uint32_t param = c.U32();
  const uint8_t kind = c.U8();
  if (c.overrun) return SND_BankReadError;
  // The same parameter again leaves the subscription alone. For a new one the old subscription
  // goes first, and if the new one fails the parameter becomes 0, which turns the crossfade off in
  // SndLayerGather.
  if (param != l->crossfadeParam) {
    if (g_snd.rtpc) g_snd.rtpc->UnsubscribeDefaultParam(AsTarget(l));
    l->crossfadeParam = param;
    l->crossfadeKind = kind;
    SNDRESULT r = SND_Success;
    if (param && g_snd.rtpc) r = g_snd.rtpc->SubscribeDefaultParam(AsTarget(l), param, kind);
    if (r != SND_Success) l->crossfadeParam = 0;
    for (uint32_t i = 0; i < l->associationCount; ++i)
      if (Playing(l->associations[i].child)) l->associations[i].child->Refresh(0);
    if (r != SND_Success) return r;
  }
  const uint32_t count = c.U32();
  // An association takes at least 8 bytes, its child ID and point count, so the count is checked
  // against that before it sizes the array.
  if (!c.Reserve(count, 8)) return SND_BankReadError;
  if (count > l->associationCapacity && !Grow(l->associations, l->associationCapacity, count - l->associationCapacity))
    return SND_InsufficientMemory;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t child = c.U32();
    const uint32_t k = c.U32();
    if (!c.Reserve(k, 12)) return SND_BankReadError;
    SndCurvePoint* points = ReadPoints(c.Bytes(k * 12), k);
    if (k && !points) return SND_InsufficientMemory;
    SNDRESULT r = SndCrossfadeLayerSetAssociation(l, child, points, k);
    FreeArray(points);
    if (r != SND_Success) return r;
  }
  return SND_Success;
}

}  // namespace

// The body must hold at least 4 bytes, because size - 4 is unsigned. Children are added before the
// layers are read, so that each layer finds them already under this parent.
SNDRESULT SndLayerContainerSetInitialValues(CSndLayerContainerNode* n, const uint8_t* body, uint32_t size) {
  const uint8_t* cursor = body + 4;
  uint32_t left = size - 4;
  SNDRESULT r = SndNodeSetInitialValues(n, cursor, left, false);
  if (r != SND_Success) return r;
  SndBankCursor c(cursor, left);
  const uint32_t children = c.U32();
  if (!c.Reserve(children, 4)) return SND_BankReadError;
  const uint8_t* childIDs = c.Bytes(children * 4);
  if (c.overrun) return SND_BankReadError;
  if (n->ReserveChildren(n->childCount + children) != SND_Success) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < children; ++i) {
    uint32_t id;
    memcpy(&id, childIDs + 4 * i, 4);
    if (!id) return SND_InvalidID;
    if ((r = n->AddChildByID(id)) != SND_Success) return r;
  }
  const uint32_t layers = c.U32();
  if (!c.Reserve(layers, 4)) return SND_BankReadError;
  for (uint32_t i = 0; i < layers; ++i) {
    const uint32_t id = c.U32();
    if (c.overrun) return SND_BankReadError;
    CSndCrossfadeLayer* l = SndCrossfadeLayerCreate(id);
    if (!l) return SND_Fail;
    SndCrossfadeLayerSetOwner(l, n);
    r = ReadLayerBody(l, c);
    if (r == SND_Success && n->layerCount == n->layerCapacity && !Grow(n->layers, n->layerCapacity, 8)) r = SND_Fail;
    // The layer is not in the container's array yet, so it must be unhooked and released here.
    // Layers added earlier stay with the container.
    if (r != SND_Success) {
      SndCrossfadeLayerSetOwner(l, nullptr);
      l->Release();
      return r;
    }
    n->layers[n->layerCount++] = l;
  }
  return c.overrun ? SND_BankReadError : SND_Success;
}
