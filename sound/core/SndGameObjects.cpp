/*
 * Keeps game objects in a hash table of chained entries and holds what belongs to each one:
 * positions, listeners, sends, node data and subscriptions. An object's state word packs its
 * reference count with a registered flag and a rays-dirty flag. The registry owns one reference,
 * so an unregistered object lives on until its other holders release it. Setters that affect rays
 * only set the dirty flag; the frame pass later has the installed listener seam recompute them and
 * passes the nearest ray's values to the game-parameter manager. The registry must be initialised
 * before objects are added, and rays stay empty until a listener seam is installed.
 */
#include "sound/core/SndGameObjects.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndStandIns.h"
#include "sound/core/SndStates.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

const SndListenerSeam* g_listenerSeam = nullptr;

inline float Dot(const SndVector& a, const SndVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SndVector Cross(const SndVector& a, const SndVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

uint32_t PopCount(uint32_t x) { return uint32_t(__builtin_popcount(x)); }

// Returns the address of the pointer that leads to the entry, or of the null that ends the chain,
// so a caller can unlink without tracking the previous entry. ID 200, for example, is searched in
// bucket 200 % 193 = 7.
SndGameObjEntry** FindLink(CSndGameObjectRegistry* r, SndGameObjectID id) {
  SndGameObjEntry** link = &r->buckets[id % SND_GAMEOBJ_BUCKETS];
  while (*link && (*link)->id != id) link = &(*link)->next;
  return link;
}

CSndRegisteredObj* Lookup(CSndGameObjectRegistry* r, SndGameObjectID id) {
  SndGameObjEntry* e = *FindLink(r, id);
  return e ? e->obj : nullptr;
}

// Unlinks the entry and gives up the registry's own reference. Afterwards *link is the following
// entry, which the removal loops rely on to move forward.
void Unregister(CSndGameObjectRegistry* r, SndGameObjEntry** link) {
  SndGameObjEntry* e = *link;
  *link = e->next;
  --r->count;
  CSndRegisteredObj* obj = e->obj;
  SND::MemoryMgr::Release(Pool(), e);
  // Something else still holds it: its rays are brought up to date first.
  if (obj->RefCount() > 1) SndGameObjUpdateRays(obj);
  // Cleared before the release, because the release may free the object.
  obj->state &= ~SND_GAMEOBJ_REGISTERED;
  SndGameObjectRelease(obj);
}

// Angle reduced by whole turns, in degrees.
float Degrees(float x) {
  const float twoPi = 6.28318530718f;
  // truncf rounds towards zero, so the sign survives: 7.0 radians becomes about 0.717, or 41.07
  // degrees, and -7.0 gives -41.07.
  return (x - twoPi * truncf(x / twoPi)) * 57.29578f;
}

}  // namespace

// Binary search for the first item not below the ID, which keeps the array sorted and free of
// duplicates. Inserting 8 into {3, 7, 9} ends with lo = 2, so 9 shifts up and the result is {3, 7,
// 8, 9}.
bool SndIdArray::Insert(uint32_t id) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (items[mid] < id) lo = mid + 1;
    else hi = mid;
  }
  if (lo < count && items[lo] == id) return true;
  if (count == capacity) {
    // Grows by exactly one slot. The old block is released only after the copy, so a failed
    // allocation leaves the array intact.
    auto* n = static_cast<uint32_t*>(SND::MemoryMgr::Allocate(Pool(), (capacity + 1) * sizeof(uint32_t)));
    if (!n) return false;
    if (count) memcpy(n, items, count * sizeof(uint32_t));
    SND::MemoryMgr::Release(Pool(), items);
    items = n;
    ++capacity;
  }
  // The source and destination overlap, which memmove allows and memcpy does not.
  memmove(items + lo + 1, items + lo, (count - lo) * sizeof(uint32_t));
  items[lo] = id;
  ++count;
  return true;
}

void SndIdArray::Free() {
  SND::MemoryMgr::Release(Pool(), items);
  items = nullptr;
  count = capacity = 0;
}

void SndInstallListeners(const SndListenerSeam* seam) { g_listenerSeam = seam; }
const SndListenerSeam* SndGetListeners() { return g_listenerSeam; }

namespace {

SndInstanceSubscriptionsFunc g_instanceSubscriptions = nullptr;

// The member pointer picks which of the instance's two arrays receives the ID. Fails when no
// finder is installed or it returns no list.
SNDRESULT AddToInstance(uint32_t id, CSndPBI* pbi, SndIdArray SndSubscriptionList::*arr) {
  SndSubscriptionList* list = g_instanceSubscriptions ? g_instanceSubscriptions(pbi) : nullptr;
  if (!list) return SND_Fail;
  return (list->*arr).Insert(id) ? SND_Success : SND_Fail;
}

template <class AddToPlayingId>
SNDRESULT AddScoped(uint32_t id, const SndRTPCKey* key, AddToPlayingId toPlayingId, SndIdArray SndSubscriptionList::*arr) {
  // Playback instances keep their own lists, reached through the playback
  // layer's seam.
  if (key->pbi) return AddToInstance(id, key->pbi, arr);
  if (key->playingID) return toPlayingId(key->playingID, id) ? SND_Success : SND_Fail;
  if (key->gameObj) return (key->gameObj->subscriptions.*arr).Insert(id) ? SND_Success : SND_Fail;
  // A key with none of these three owners has no list to record in, and that counts as success.
  return SND_Success;
}

}  // namespace

SNDRESULT SndScopeAddRtpcKey(uint32_t rtpcID, const SndRTPCKey* key) {
  return AddScoped(
      rtpcID, key,
      [](SndPlayingID pid, uint32_t id) { return g_snd.playingIds && SndPlayingIdAddRtpcKey(g_snd.playingIds, pid, id); },
      &SndSubscriptionList::rtpcs);
}

SNDRESULT SndScopeAddModulatorKey(uint32_t modulatorID, const SndRTPCKey* key) {
  return AddScoped(
      modulatorID, key,
      [](SndPlayingID pid, uint32_t id) {
        return g_snd.playingIds && SndPlayingIdAddModulatorKey(g_snd.playingIds, pid, id);
      },
      &SndSubscriptionList::modulators);
}

void SndSetInstanceSubscriptions(SndInstanceSubscriptionsFunc fn) { g_instanceSubscriptions = fn; }

// Constructs in place, for lists that sit in raw pool memory where no constructor has run.
void SndSubscriptionListInit(SndSubscriptionList* list) { new (list) SndSubscriptionList(); }

// The arrays are what tells which managers' entries belong to this key, so they are walked before
// they are freed.
void SndSubscriptionListRelease(SndSubscriptionList* list, const SndRTPCKey* key) {
  for (uint32_t i = 0; i < list->modulators.count; ++i)
    if (g_snd.modulators) g_snd.modulators->Unsubscribe(list->modulators.items[i], *key);
  for (uint32_t i = 0; i < list->rtpcs.count; ++i)
    if (g_snd.rtpc) g_snd.rtpc->RemoveKey(list->rtpcs.items[i], *key);
  list->modulators.Free();
  list->rtpcs.Free();
}

// Expresses the emitter's offset in the listener's axes: front, top and their cross product as the
// side. The angles are in radians and assume that the axes and the emitter's orientation have unit
// length.
float SndComputeRayGeometry(const SndListenerPosition* l, const SndSoundPosition* e, float scaling,
                            SndEmitterListenerPair* ray) {
  SndVector d = {e->position.x - l->position.x, e->position.y - l->position.y, e->position.z - l->position.z};
  float len = sqrtf(Dot(d, d));
  float denom = scaling * l->scalingFactor;
  // A length of 100 with an object scaling of 2 and a listener factor of 5 gives a distance of 10.
  // A zero product leaves the length unscaled rather than dividing by it.
  ray->distance = denom != 0.0f ? len / denom : len;
  SndVector side = Cross(l->top, l->front);
  float f = Dot(d, l->front), s = Dot(d, side), u = Dot(d, l->top);
  const float halfPi = 1.57079632679f;
  if (f != 0.0f) {
    ray->azimuth = atan2f(s, f);
    // Rounding can push the ratio slightly past 1, where asinf would return not-a-number. The
    // length cannot be zero here, since f is not.
    ray->elevation = asinf(fmaxf(-1.0f, fminf(1.0f, u / len)));
  } else if (s != 0.0f) {
    ray->azimuth = s > 0 ? halfPi : -halfPi;
    ray->elevation = asinf(fmaxf(-1.0f, fminf(1.0f, u / len)));
  } else {
    ray->azimuth = 0.0f;
    // The emitter is straight above, straight below or at the listener's own position, so azimuth
    // has no meaning and is set to 0.
    ray->elevation = u > 0 ? halfPi : (u < 0 ? -halfPi : 0.0f);
  }
  // The offset points from listener to emitter, hence the minus sign: an emitter at (0, 0, 10)
  // facing (0, 0, -1) towards a listener at the origin gives c = 1 and an angle of 0. Coinciding
  // positions also count as facing the listener.
  float c = len > 0.0f ? -Dot(d, e->orientation) / len : 1.0f;
  c = fmaxf(-1.0f, fminf(1.0f, c));
  ray->emitterAngle = acosf(c);
  return ray->distance;
}

// Only the low 30 bits change; the registered and dirty flags are kept.
void SndGameObjectAddRef(CSndRegisteredObj* obj) { obj->state = (obj->state & ~SND_GAMEOBJ_REFMASK) | ((obj->RefCount() + 1) & SND_GAMEOBJ_REFMASK); }

// The caller must own the reference it drops. On the last one the object's contents are torn down
// first, then its memory is returned to the pool.
void SndGameObjectRelease(CSndRegisteredObj* obj) {
  uint32_t n = obj->RefCount() - 1;
  obj->state = (obj->state & ~SND_GAMEOBJ_REFMASK) | n;
  if (n == 0) {
    SndGameObjectDestroy(obj);
    SND::MemoryMgr::Release(Pool(), obj);
  }
}

namespace {
SndGameObjectNodeGoneFn g_nodeGoneHook;
}

void SndSetGameObjectNodeGoneHook(SndGameObjectNodeGoneFn fn) { g_nodeGoneHook = fn; }

// Frees what the object owns but not the object itself, which SndGameObjectRelease does. The
// node-gone hook has to run while the node list still exists.
void SndGameObjectDestroy(CSndRegisteredObj* obj) {
  if (g_snd.switches) g_snd.switches->RemoveGameObject(obj);
  if (obj->nodeList && g_nodeGoneHook)
    for (uint32_t i = 0; i < obj->nodeList->count; ++i)
      g_nodeGoneHook(obj->nodeList->items[i].nodeID, obj->nodeList->items[i].isBus != 0, obj);
  if (obj->nodeList) {
    SND::MemoryMgr::Release(Pool(), obj->nodeList->items);
    SND::MemoryMgr::Release(Pool(), obj->nodeList);
    obj->nodeList = nullptr;
  }
  // Only the game object is set and the other fields stay at "any", which is the scope the
  // object's own lists were recorded under.
  SndRTPCKey key;
  key.gameObj = obj;
  SndSubscriptionListRelease(&obj->subscriptions, &key);
  SND::MemoryMgr::Release(Pool(), obj->nodeData);
  SND::MemoryMgr::Release(Pool(), obj->rays);
  SND::MemoryMgr::Release(Pool(), obj->positions);
  obj->nodeData = nullptr;
  obj->rays = nullptr;
  obj->positions = nullptr;
}

SNDRESULT SndGameObjectRegistryInit(CSndGameObjectRegistry* r) {
  r->globalNodes = SndNodeRefList();
  r->globalNodes.items = static_cast<SndNodeRef*>(SND::MemoryMgr::Allocate(Pool(), 8 * sizeof(SndNodeRef)));
  if (!r->globalNodes.items) return SND_InsufficientMemory;
  r->globalNodes.capacity = 8;
  r->pool = Pool();
  // The buckets must be empty before the add below, which walks a chain to look for the ID.
  for (auto& b : r->buckets) b = nullptr;
  r->count = 0;
  // The registry's own game object 0, heard by every listener, at the origin.
  CSndRegisteredObj* zero = SndGameObjectRegistryAdd(r, 0, 0xFF);
  // Without object 0 the whole initialisation is undone, so the caller has no node list to free.
  if (!zero) {
    SND::MemoryMgr::Release(Pool(), r->globalNodes.items);
    r->globalNodes = SndNodeRefList();
    return SND_InsufficientMemory;
  }
  SndSoundPosition origin = {{0, 0, 0}, {0, 0, 0}};
  SndGameObjectRegistrySetPositions(r, 0, &origin, 1, 0);
  return SND_Success;
}

void SndGameObjectRegistryTerm(CSndGameObjectRegistry* r) {
  SndGameObjEntry** link = FindLink(r, 0);
  if (*link) Unregister(r, link);
  // Each Unregister writes the next entry into the bucket head, so the loop ends when the chain is
  // empty.
  for (auto& b : r->buckets) {
    while (b) Unregister(r, &b);
  }
  r->pool = SND_INVALID_POOL_ID;
  SND::MemoryMgr::Release(Pool(), r->globalNodes.items);
  r->globalNodes = SndNodeRefList();
}

// Returns the registry's object without taking a reference for the caller;
// SndGameObjectRegistryGet is the call that does. Adding an ID that exists only replaces its
// listener mask and keeps its other settings.
CSndRegisteredObj* SndGameObjectRegistryAdd(CSndGameObjectRegistry* r, SndGameObjectID id, uint32_t mask) {
  if (CSndRegisteredObj* o = Lookup(r, id)) {
    // Called before the mask is stored, so the old and the new set can both be passed on.
    if (uint8_t(mask) != o->listenerMask) SndLowerEngineUpdateGameObjectOutputs(o, o->listenerMask, uint8_t(mask));
    o->listenerMask = uint8_t(mask);
    o->state |= SND_GAMEOBJ_RAYS_DIRTY;
    return o;
  }
  auto* e = static_cast<SndGameObjEntry*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndGameObjEntry)));
  if (!e) return nullptr;
  auto* o = static_cast<CSndRegisteredObj*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndRegisteredObj)));
  if (!o) {
    SND::MemoryMgr::Release(Pool(), e);
    return nullptr;
  }
  memset(static_cast<void*>(o), 0, sizeof *o);
  SndSubscriptionListInit(&o->subscriptions);
  o->listenerMask = uint8_t(mask);
  o->outputBusVolume = 1.0f;
  o->scalingFactor = 1.0f;
  o->id = id;
  // Registered and rays-dirty flags plus one reference, the registry's own.
  o->state = 0xC0000001u;
  e->id = id;
  e->obj = o;
  SndGameObjEntry** head = &r->buckets[id % SND_GAMEOBJ_BUCKETS];
  e->next = *head;
  *head = e;
  ++r->count;
  return o;
}

void SndGameObjectRegistryRemove(CSndGameObjectRegistry* r, SndGameObjectID id) {
  SndGameObjEntry** link = FindLink(r, id);
  if (*link) Unregister(r, link);
}

// Removes every object except object 0. The link advances only past an entry that stays, because
// Unregister already makes it point to the next one.
void SndGameObjectRegistryRemoveAll(CSndGameObjectRegistry* r) {
  for (auto& b : r->buckets) {
    SndGameObjEntry** link = &b;
    while (*link) {
      if ((*link)->id == 0) {
        link = &(*link)->next;
      } else {
        Unregister(r, link);
      }
    }
  }
}

CSndRegisteredObj* SndGameObjectRegistryGet(CSndGameObjectRegistry* r, SndGameObjectID id) {
  CSndRegisteredObj* o = Lookup(r, id);
  // The caller must balance this with SndGameObjectRelease.
  if (o) SndGameObjectAddRef(o);
  return o;
}

SNDRESULT SndGameObjectRegistrySetPositions(CSndGameObjectRegistry* r, SndGameObjectID id,
                                            const SndSoundPosition* positions, uint16_t count, uint8_t mode) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o) return SND_Fail;
  // An unchanged count reuses the existing block; otherwise it is replaced, and a count of 0 just
  // frees it.
  if (count != o->positionCount || !o->positions) {
    SND::MemoryMgr::Release(Pool(), o->positions);
    o->positions = nullptr;
    o->positionCount = 0;
    if (count) {
      o->positions = static_cast<SndSoundPosition*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(SndSoundPosition)));
      if (o->positions) o->positionCount = count;
    }
  }
  if (o->positions) memcpy(o->positions, positions, o->positionCount * sizeof(SndSoundPosition));
  o->multiPositionMode = mode & 7;
  o->state |= SND_GAMEOBJ_RAYS_DIRTY;
  return SND_Success;
}

SNDRESULT SndGameObjectRegistrySetListeners(CSndGameObjectRegistry* r, SndGameObjectID id, uint32_t mask) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o) return SND_Fail;
  // Its voices follow the devices of the new listener set first.
  if (uint8_t(mask) != o->listenerMask) SndLowerEngineUpdateGameObjectOutputs(o, o->listenerMask, uint8_t(mask));
  o->listenerMask = uint8_t(mask);
  o->state |= SND_GAMEOBJ_RAYS_DIRTY;
  return SND_Success;
}

SNDRESULT SndGameObjectRegistrySetAuxSends(CSndGameObjectRegistry* r, SndGameObjectID id, const SndAuxSend* sends,
                                           uint32_t count) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o || count > 4) return SND_Fail;
  uint32_t slot = 0;
  // Sends without a bus or with a level not above 0 are dropped and the rest packed to the front.
  // Buses 5, 0 and 9 with positive levels end up as 5 and 9 in slots 0 and 1, and the loop after
  // this clears slots 2 and 3.
  for (uint32_t i = 0; i < count; ++i)
    if (sends[i].auxBusID != 0 && sends[i].level > 0.0f) o->auxSends[slot++] = sends[i];
  for (; slot < 4; ++slot) o->auxSends[slot] = {0, 0.0f};
  return SND_Success;
}

SNDRESULT SndGameObjectRegistrySetOutputBusVolume(CSndGameObjectRegistry* r, SndGameObjectID id, float value) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o) return SND_Fail;
  o->outputBusVolume = value;
  return SND_Success;
}

SNDRESULT SndGameObjectRegistrySetScalingFactor(CSndGameObjectRegistry* r, SndGameObjectID id, float value) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o) return SND_Fail;
  o->scalingFactor = value;
  o->state |= SND_GAMEOBJ_RAYS_DIRTY;
  return SND_Success;
}

SNDRESULT SndGameObjectRegistrySetObstructionOcclusion(CSndGameObjectRegistry* r, SndGameObjectID id,
                                                       uint32_t listener, float obstruction, float occlusion) {
  CSndRegisteredObj* o = Lookup(r, id);
  if (!o || listener >= SND_MAX_LISTENERS) return SND_Fail;
  auto toByte = [](float v) {
    // Clamped before the cast, since converting an out-of-range float to uint8_t is undefined. The
    // fraction is cut off: 0.5 gives 127.5, stored as 127.
    const float x = v * 255.0f;
    return uint8_t(!(x > 0.0f) ? 0 : (x >= 255.0f ? 255 : x));  // not a number: 0
  };
  o->obstruction[listener] = toByte(obstruction);
  o->occlusion[listener] = toByte(occlusion);
  // SndGameObjUpdateRays also sends these two values on as parameters, and it skips objects that
  // are not dirty.
  o->state |= SND_GAMEOBJ_RAYS_DIRTY;
  return SND_Success;
}

void SndRegistryFlagObjectsForListeners(CSndGameObjectRegistry* r, uint32_t mask) {
  for (auto* b : r->buckets)
    for (SndGameObjEntry* e = b; e; e = e->next)
      if (e->obj->listenerMask & mask) e->obj->state |= SND_GAMEOBJ_RAYS_DIRTY;
}

// Skips objects only the registry holds. They keep their dirty flag, so their rays are computed
// once something else takes a reference.
void SndGameObjectRegistryFrame(CSndGameObjectRegistry* r) {
  for (auto* b : r->buckets)
    for (SndGameObjEntry* e = b; e; e = e->next)
      if (e->obj->RefCount() > 1) SndGameObjUpdateRays(e->obj);
}

// Mode 0 counts a single position however many are stored. With 3 positions and masks 0x0F and
// 0x05, two listeners match: 6 rays in the other modes, 2 in mode 0.
uint32_t SndGameObjCountRays(const CSndRegisteredObj* o, uint32_t mask) {
  uint32_t positions = o->multiPositionMode ? o->positionCount : 1;
  return positions * PopCount(mask & o->listenerMask);
}

void SndGameObjUpdateRays(CSndRegisteredObj* o) {
  if (!(o->state & SND_GAMEOBJ_RAYS_DIRTY)) return;
  o->state &= ~SND_GAMEOBJ_RAYS_DIRTY;
  // Reset first, so that without a listener seam the object ends up with no rays and no parameters
  // are sent.
  o->rayCount = 0;
  uint32_t bestIndex = 0;
  if (g_listenerSeam) g_listenerSeam->computeRays(o, &bestIndex);
  if (o->rayCount && g_snd.rtpc) {
    const SndEmitterListenerPair* r = &o->rays[bestIndex];
    // Turns the single listener bit into an index for the obstruction arrays: bit value 4 gives
    // listener 2. The bit must be set, as __builtin_ctz is undefined for 0.
    uint32_t listener = uint32_t(__builtin_ctz(r->listenerBit));
    SndRTPCKey key = SndRTPCKeyForObject(o);
    g_snd.rtpc->SetBuiltInParamValue(1, key, r->distance);
    g_snd.rtpc->SetBuiltInParamValue(2, key, Degrees(r->azimuth));
    g_snd.rtpc->SetBuiltInParamValue(3, key, Degrees(r->elevation));
    g_snd.rtpc->SetBuiltInParamValue(4, key, Degrees(r->emitterAngle));
    // Scales the stored byte to a range of 0 to 100: 255 gives 100 and 127 about 49.8.
    g_snd.rtpc->SetBuiltInParamValue(5, key, float(o->obstruction[listener]) * 0.3921569f);
    g_snd.rtpc->SetBuiltInParamValue(6, key, float(o->occlusion[listener]) * 0.3921569f);
  }
}

// Finds the node or appends it. The same ID may be listed twice, once as a bus and once not. The
// returned pointer lasts only until the list next grows, since growth moves the items.
SndNodeRef* SndGameObjectAcquireNodeEntry(SndNodeRefList* list, SndUniqueID nodeID, bool isBus) {
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->items[i].nodeID == nodeID && (list->items[i].isBus != 0) == isBus) return &list->items[i];
  if (list->count == list->capacity) {
    auto* n = static_cast<SndNodeRef*>(SND::MemoryMgr::Allocate(Pool(), (list->capacity + 1) * sizeof(SndNodeRef)));
    if (!n) return nullptr;
    if (list->count) memcpy(n, list->items, list->count * sizeof(SndNodeRef));
    SND::MemoryMgr::Release(Pool(), list->items);
    list->items = n;
    ++list->capacity;
  }
  SndNodeRef* e = &list->items[list->count++];
  e->nodeID = nodeID;
  e->isBus = isBus ? 1 : 0;
  return e;
}

SNDRESULT SndGameObjectAddNodeRef(CSndRegisteredObj* o, SndUniqueID nodeID, bool isBus) {
  // The list is created on the first node, so objects without any carry only a null pointer.
  if (!o->nodeList) {
    o->nodeList = static_cast<SndNodeRefList*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndNodeRefList)));
    if (!o->nodeList) return SND_Fail;
    new (o->nodeList) SndNodeRefList();
  }
  return SndGameObjectAcquireNodeEntry(o->nodeList, nodeID, isBus) ? SND_Success : SND_Fail;
}

void SndGameObjectGetNodeData(const CSndRegisteredObj* o, SndUniqueID nodeID, uint32_t out[2]) {
  // Zeros are the answer for a null object or an unlisted node, so callers need no separate check.
  out[0] = out[1] = 0;
  if (!o) return;
  for (uint32_t i = 0; i < o->nodeDataCount; ++i) {
    if (o->nodeData[i].nodeID == nodeID) {
      out[0] = o->nodeData[i].words[0];
      out[1] = o->nodeData[i].words[1];
      return;
    }
  }
}

// SND_Success means an existing entry was overwritten. A new entry returns SND_Fail, as do a null
// object and a failed allocation.
SNDRESULT SndGameObjectSetNodeData(CSndRegisteredObj* o, SndUniqueID nodeID, const uint32_t words[2]) {
  if (!o) return SND_Fail;
  for (uint32_t i = 0; i < o->nodeDataCount; ++i) {
    if (o->nodeData[i].nodeID == nodeID) {
      o->nodeData[i].words[0] = words[0];
      o->nodeData[i].words[1] = words[1];
      return SND_Success;
    }
  }
  if (o->nodeDataCount == o->nodeDataCapacity) {
    auto* n = static_cast<SndNodeData*>(SND::MemoryMgr::Allocate(Pool(), (o->nodeDataCapacity + 1) * sizeof(SndNodeData)));
    if (!n) return SND_Fail;
    if (o->nodeDataCount) memcpy(n, o->nodeData, o->nodeDataCount * sizeof(SndNodeData));
    SND::MemoryMgr::Release(Pool(), o->nodeData);
    o->nodeData = n;
    ++o->nodeDataCapacity;
  }
  o->nodeData[o->nodeDataCount++] = {nodeID, {words[0], words[1]}};
  return SND_Fail;  // added
}

// With an object, removes the node's data from that one; with null, from every object the registry
// still lists.
void SndGameObjectRemoveNodeData(CSndGameObjectRegistry* r, CSndRegisteredObj* o, SndUniqueID nodeID) {
  auto removeFrom = [nodeID](CSndRegisteredObj* x) {
    for (uint32_t i = 0; i < x->nodeDataCount; ++i) {
      if (x->nodeData[i].nodeID == nodeID) {
        // The last entry fills the gap, so order is not kept: removing the first of {A, B, C}
        // leaves {C, B}.
        x->nodeData[i] = x->nodeData[--x->nodeDataCount];
        return;
      }
    }
  };
  if (o) {
    removeFrom(o);
    return;
  }
  for (auto* b : r->buckets)
    for (SndGameObjEntry* e = b; e; e = e->next) removeFrom(e->obj);
}
