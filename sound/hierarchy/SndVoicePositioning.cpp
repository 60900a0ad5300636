// What a playback instance knows of space: its copy of the node's 3D
// positioning parameters with their attenuation and path, its rays towards
// the listeners, its distance priority, its aux sends and the plug-in
// queries about where it is heard.
#include <math.h>
#include <string.h>
#include <new>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndPaths.h"
#include "sound/hierarchy/SndVoice.h"

using sndhier::Pool;

namespace {

// Flags of the positioning parameters.
constexpr uint8_t kFollowGameObject = 8, kNoOrientationSnapshot = 0x10, kPathLoops = 0x20;

// The positioning kind a curve or game parameter gives: its integer part
// (saturated: a value out of range converts the same on every machine),
// two bits of it.
uint8_t PositioningKindOf(float value) { return uint8_t(SndFloatToI32(value) & 3); }

// Climbs until a node overrides positioning or has no parent, so the root is the owner even
// without the flag and the result is never null for a valid node.
const CSndSoundTreeNode* PositioningOwner(const CSndSoundTreeNode* n) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_POSITIONING)) n = n->parent;
  return n;
}

}  // namespace

// --- node queries --------------------------------------------------------------------

namespace {

constexpr uint8_t kOffsetsDriven = 4;  // the path leaves the emitter alone

// The inner cast picks the const overload, without which this function would call itself. Removing
// const afterwards only undoes what that cast added.
CSndSoundTreeNode* PositioningOwner(CSndSoundTreeNode* n) {
  return const_cast<CSndSoundTreeNode*>(PositioningOwner(static_cast<const CSndSoundTreeNode*>(n)));
}

// The voice's copy of a node's 3D record: the parameters and the path play
// list, whose items the bank keeps as {first, count, three ranges}.
SNDRESULT CopyPositioning(const CSndSoundTreeNode* owner, const SndPositioningRecord* rec,
                          CSndPositioningParams** out) {
  void* mem = SND::MemoryMgr::Allocate(Pool(), sizeof(CSndPositioningParams));
  if (!mem) return SND_InsufficientMemory;
  // The copy reaches the caller through *out before the path is built, so a later
  // SND_InsufficientMemory still leaves the caller holding an object it must release.
  auto* copy = new (mem) CSndPositioningParams(owner->ID());
  *out = copy;
  copy->attenuationID = rec->attenuationID;
  copy->flags = rec->flags;
  copy->playMode = rec->pathMode;
  copy->transitionMs = rec->transitionTime;
  // A record without vertices or without play list items simply has no path, which is no error.
  if (!rec->vertexCount || !rec->playListCount) return SND_Success;
  // Both arrays are scratch space for SetPaths and are released below whatever it returns.
  auto* v = static_cast<SndPathVertex*>(SND::MemoryMgr::Allocate(Pool(), rec->vertexCount * sizeof(SndPathVertex)));
  auto* items =
      static_cast<SndPathItemDef*>(SND::MemoryMgr::Allocate(Pool(), rec->playListCount * sizeof(SndPathItemDef)));
  SNDRESULT r = SND_InsufficientMemory;
  if (v && items) {
    memcpy(v, rec->vertices, rec->vertexCount * sizeof(SndPathVertex));
    // A packed item takes 20 bytes: 8 for first and count, then 12 for the ranges. Item 2
    // therefore starts at byte 40 and its ranges at byte 48.
    for (uint32_t i = 0; i < rec->playListCount; ++i) memcpy(&items[i], rec->playList + 20 * i, 8);
    r = copy->SetPaths(v, rec->vertexCount, items, rec->playListCount);
    // The ranges go straight into the copy's own play list, so this has to follow SetPaths and is
    // bounded by the copy's count, not the record's.
    for (uint32_t i = 0; i < copy->playListCount; ++i) memcpy(copy->playList[i].ranges, rec->playList + 20 * i + 8, 12);
  }
  SND::MemoryMgr::Release(Pool(), v);
  SND::MemoryMgr::Release(Pool(), items);
  return r;
}

}  // namespace

// The reach is the x of the dry curve's last point, which expects the points in rising order and
// at least one of them. Without an attenuation or a dry curve the result is false and *out is 0.
bool CSndSoundTreeNode::MaxAttenuationDistance(float* out) const {
  *out = 0.0f;
  const SndPositioningRecord* rec = PositioningOwner(this)->positioning;
  CSndAttenuation* a = rec ? SndAttenuationFind(rec->attenuationID) : nullptr;
  if (!a) return false;
  const SndCurve* first = a->SlotCurve(SND_ATT_DRY);
  if (first) *out = first->points[first->count - 1].x;
  a->Release();
  return first != nullptr;
}

// Driven offsets are percentages of the attenuation's reach, or plain distances when it has none.
// With a reach of 200 the scale is 2, so x driven to 25 gives 50, and an undriven z gives 1 * 2 =
// 2. When neither target is driven, out is left untouched.
bool SndNodeGetPositionOffsets(CSndSoundTreeNode* n, const SndRTPCKey& key, float out[3]) {
  const bool x = n->Driven(37), z = n->Driven(38);
  if (!x && !z) return false;
  float maximum;
  const float scale = n->MaxAttenuationDistance(&maximum) ? maximum * 0.01f : 1.0f;
  out[0] = (x ? n->TargetValue(37, key) : 0.0f) * scale;
  out[1] = 0.0f;
  out[2] = (z ? n->TargetValue(38, key) : 1.0f) * scale;
  return true;
}

// Kind sits in bits 7 and 8 of the owner's settings and type in bits 9 and 10, so settings of
// 0x280 give 1 for both. Pass *copy as null or as an existing copy: an existing one is kept and
// not refreshed.
SNDRESULT SndNodeGetPositioning(CSndSoundTreeNode* n, CSndPositioningParams** copy, const SndRTPCKey& key,
                                uint8_t* kindOut, uint8_t* typeOut, float panOut[4]) {
  CSndSoundTreeNode* owner = PositioningOwner(n);
  *typeOut = uint8_t((owner->settings >> 9) & 3);
  *kindOut = owner->Driven(10) ? PositioningKindOf(owner->TargetValue(10, key)) : uint8_t((owner->settings >> 7) & 3);
  SndNodeGet2DPanning(owner, key, panOut);
  // A 2D voice has no use for a copy; it makes one when it turns 3D.
  const SndPositioningRecord* rec = owner->positioning;
  if (!rec || *copy || !*kindOut) return SND_Success;
  const SNDRESULT r = CopyPositioning(owner, rec, copy);
  // Tests *copy rather than the result, because CopyPositioning can hand out a copy and still fail
  // on the path.
  if (*copy && SndNodeGetPositionOffsets(owner, key, (*copy)->emitter)) (*copy)->flags |= kOffsetsDriven;
  return r;
}

// Refreshes a record the caller already holds instead of making a copy. The return value speaks of
// the panning alone, not of the offsets.
bool SndNodeGetPositioningForMusic(CSndSoundTreeNode* n, const SndRTPCKey& key, float panOut[4],
                                   CSndPositioningParams* record) {
  CSndSoundTreeNode* owner = PositioningOwner(n);
  const bool panDriven = SndNodeGet2DPanning(owner, key, panOut);
  if (record) {
    const bool driven = SndNodeGetPositionOffsets(owner, key, record->emitter);
    // The flag is rewritten both ways, so a path may move the emitter again once the offsets are
    // no longer driven.
    record->flags = uint8_t((record->flags & ~kOffsetsDriven) | (driven ? kOffsetsDriven : 0));
  }
  return panDriven;
}

// Finds the nearest 3D record from the node upwards, stopping before a bus and paying no heed to
// the override flag. The pointer leads into the node's own record, so voices that reach the same
// record share one continuation.
SndPathContinuation* SndNodePositioningPathField(CSndSoundTreeNode* n) {
  for (; n; n = n->parent && !n->parent->IsBusNode() ? static_cast<CSndSoundTreeNode*>(n->parent) : nullptr)
    if (n->positioning) return &n->positioning->path;
  return nullptr;
}

// Both values come from the same node, the nearest that overrides them or the root. Settings of
// 0x2B give 3 through queueOut and 5 as the result; a bus gives 0 for both.
uint8_t SndNodeGetInheritedBehaviourPair(const CSndHierarchyNode* n, uint8_t* queueOut) {
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_VIRTUAL)) n = n->parent;
  const uint32_t settings = n->IsBusNode() ? 0 : static_cast<const CSndSoundTreeNode*>(n)->settings;
  *queueOut = uint8_t(settings & 7);
  return uint8_t((settings >> 3) & 0xF);
}

// --- preparation -------------------------------------------------------------------

SNDRESULT CSndPBI::GatherPositioning() {
  // A copy the voice already holds stays as it is, while kind, type and pan are read afresh.
  return SndNodeGetPositioning(node, &positioning, key, &positioningKind, &mode3d, pan);
}

void CSndPBI::GatherPans() { SndNodeGet2DPanning(PositioningOwner(node), key, pan); }

void CSndPBI::GatherPanning() {
  GatherPans();
  // A driven positioning kind decides over the node's.
  CSndSoundTreeNode* owner = PositioningOwner(node);
  // When the kind is not driven, the voice keeps the one it has.
  if (owner->Driven(10)) {
    const auto kind = PositioningKindOf(owner->TargetValue(10, key));
    if (kind != positioningKind) updatePending = true;
    positioningKind = kind;
  }
}

// The first switch handles values a 2D voice has too, the second those stored in the 3D copy.
// Their order matters, since target 10 may create that copy in between.
void CSndPBI::SetPositioningParameter(float value, uint32_t target) {
  switch (target) {
    case 10: {
      const auto kind = PositioningKindOf(value);
      if (kind != positioningKind) updatePending = true;
      // Becoming 3D without 3D parameters: they are gathered now, and the
      // voice stays 2D when the node has none.
      if (kind && !positioning) {
        // These receive values the call has to deliver but the voice must not take over: the
        // incoming value decides the kind, and the current pans stay.
        uint8_t gathered, type;
        float pans[4];
        SndNodeGetPositioning(node, &positioning, key, &gathered, &type, pans);
      }
      // Falling back to 0 without a copy means that a nonzero kind set here has 3D parameters
      // behind it.
      positioningKind = positioning ? kind : 0;
      break;
    }
    case 11:
      pan[2] = value;
      break;
    case 20:
      pan[0] = value;
      break;
    case 21:
      pan[1] = value;
      break;
    case 64:
      // Any positive value becomes exactly 1, and zero or less becomes 0.
      pan[3] = value > 0.0f ? 1.0f : 0.0f;
      break;
    default:
      break;
  }
  if (!positioning) return;
  switch (target) {
    case 37:
    case 38: {
      // The value is a percentage of the reach of the attenuation the voice holds: 50 with a reach
      // of 80 puts the emitter at 40. Without a reach it is taken as a distance.
      const float maximum = positioning->attenuation ? positioning->attenuation->MaxDistance() : 0.0f;
      positioning->emitter[target == 37 ? 0 : 2] = maximum > 0.0f ? value * maximum * 0.01f : value;
      positioning->flags |= kOffsetsDriven;
      break;
    }
    case 65:
      positioning->flags = uint8_t((positioning->flags & ~kFollowGameObject) | (value != 0.0f ? kFollowGameObject : 0));
      break;
    case 66:
      positioning->flags = uint8_t((positioning->flags & ~kPathLoops) | (value != 0.0f ? kPathLoops : 0));
      break;
    case 67:
      // Negative times become 0 before the conversion to unsigned.
      positioning->SetTransitionTime(value > 0.0f ? SndFloatToU32(value) : 0u);
      break;
    case 68:
      // SetUpPath takes the low two bits as the path's mode and the bit of value 4 as the wish for
      // a new path on each play.
      positioning->playMode = SndFloatToU32(value);
      break;
    default:
      break;
  }
}

// True only for the node that supplies the parameters, not for a node between it and the voice
// that merely inherits them.
bool CSndPBI::TakesPositioningFrom(const CSndHierarchyNode* n) const { return PositioningOwner(node) == n; }

bool CSndPBI::PathContinuation(SndPathContinuation* out) const {
  const SndPathContinuation* kept = SndNodePositioningPathField(node);
  if (!kept) return false;
  *out = *kept;
  return true;
}

// Const for the voice, yet it writes to the node's shared record, so the last voice to store its
// continuation wins.
void CSndPBI::KeepPathContinuation(const SndPathContinuation& c) const {
  if (SndPathContinuation* kept = SndNodePositioningPathField(node)) *kept = c;
}

// Needs a pathEntry, which the caller checks. The continuation is read, handed to the manager,
// which may advance it, and then written back for the next play.
void CSndPBI::StartPath() {
  // The path goes on where the node's last play left its play list.
  SndPathContinuation c;
  const bool kept = PathContinuation(&c);
  // Without a kept continuation c holds nothing meaningful, hence the null.
  SndPathManagerStart(pathEntry, kept ? &c : nullptr);
  if (kept) KeepPathContinuation(c);
}

// Expects positioning to be set. Each way out reports success, because a voice that gets no path
// can still play.
SNDRESULT CSndPBI::SetUpPath() {
  if (mode3d == 1 || !positioning->playListCount) return SND_Success;
  // The item before in a continuous play hands its path on: the emitter
  // goes on moving along it, unless each play asks for a new path.
  CSndPath* carried = carriedPath;
  // Cleared before the checks, so a carried path is offered once whether or not it is taken.
  carriedPath = nullptr;
  // The carried path must come from the same positioning owner. If it does not, or the voice
  // cannot be added to it, a new path is made below.
  if (carried && carried->pathID == positioning->owner && !(positioning->playMode & 4) &&
      SndPathManagerAddVoice(carried, this) == SND_Success) {
    pathEntry = carried;
    pathID = positioning->owner;
    return SND_Success;
  }
  CSndPath* p = SndPathManagerNewPath();
  if (!p) return SND_Success;  // no room: the voice plays without a path
  SndPathContinuation c;
  const bool kept = PathContinuation(&c);
  // The voice is added only if the setup succeeded; a failure of either step gives the path back
  // to the manager.
  if (SndPathManagerSetup(p, positioning->playList, positioning->playListCount, uint8_t(positioning->playMode & 3),
                          (positioning->flags & kPathLoops) != 0, kept ? &c : nullptr) != SND_Success ||
      SndPathManagerAddVoice(p, this) != SND_Success) {
    SndPathManagerDeletePath(p);
    pathID = 0;
    return SND_Success;
  }
  // The two IDs may differ: nodeID is the playing node, while pathID is the owner of the
  // positioning, against which the next item checks a carried path.
  p->nodeID = node->ID();
  p->pathID = positioning->owner;
  p->playingID = playingID;
  // ComputeVolumeRays3D uses the path's stored front and top for the listeners in this mask, so
  // turning the listener later does not turn the path.
  if (!(positioning->flags & kNoOrientationSnapshot) && gameObj) SndPathSetListenerMask(p, gameObj->listenerMask);
  pathEntry = p;
  pathID = positioning->owner;
  return SND_Success;
}

// Works in dependency order: parameters, attenuation and its curves, path, audio parameters, then
// the threshold. SND_PartialSuccess with a reason means the voice is too quiet to start, a test
// that notKill skips.
SNDRESULT CSndPBI::PrepareForPlay(float radius, bool notKill, uint32_t* reason) {
  scaledMaxRadius = radius;
  SNDRESULT r = GatherPositioning();
  if (r != SND_Success) return r;
  if (positioning) {
    if (positioning->attenuationID) {
      CSndAttenuation* a = SndAttenuationFind(positioning->attenuationID);
      // An attenuation that is named but not found fails the play, whereas an ID of 0 just means
      // there is none.
      if (!a) return SND_Fail;
      // This reference is held until ReleasePositioning. It is stored before the subscriptions
      // because that method unsubscribes only when an attenuation is set, which also covers a
      // failure halfway through the loop.
      positioning->attenuation = a;
      // The cone values are copied into the voice so that SetConeValue can change them without
      // touching the shared attenuation.
      positioning->coneOutsideVolume = a->coneOutsideVolume;
      positioning->coneLowPass = a->coneLowPass;
      positioning->coneHighPass = a->coneHighPass;
      for (uint32_t i = 0; i < a->paramCurveCount && g_snd.rtpc; ++i) {
        const SndAttenuationParamCurve& c = a->paramCurves[i];
        r = g_snd.rtpc->SubscribeTarget(static_cast<CSndRtpcInstanceTarget*>(this), c.driver, c.driverType,
                                        c.accumulation, c.target, c.curveID, c.curve.scaling, c.curve.points,
                                        c.curve.count, key, SND_RTPC_SUB_INSTANCE);
        if (r != SND_Success) return r;
      }
    }
    r = SetUpPath();
    if (r != SND_Success) return r;
  }
  // Comes after attenuation and path are in place and before the threshold test.
  RecomputeAudioParameters();
  if (!notKill && IsBelowThreshold()) {
    *reason = SND_REFUSED_THRESHOLD;
    return SND_PartialSuccess;
  }
  return SND_Success;
}

// May be called twice, since the pointers it has dealt with are cleared. The voice leaves its path
// even when it has no positioning copy.
void CSndPBI::ReleasePositioning() {
  if (pathEntry) SndPathManagerRemoveVoice(pathEntry, this);
  pathEntry = nullptr;
  if (!positioning) return;
  if (positioning->attenuation) {
    // Subscriptions were made from the attenuation's curves, so they go before the reference that
    // keeps it is dropped.
    if (g_snd.rtpc) g_snd.rtpc->UnsubscribeTarget(static_cast<CSndRtpcInstanceTarget*>(this));
    positioning->attenuation->Release();
    positioning->attenuation = nullptr;
  }
  // The copy was built by placement new in pool memory, hence the explicit destructor followed by
  // the release.
  positioning->~CSndPositioningParams();
  SND::MemoryMgr::Release(Pool(), positioning);
  positioning = nullptr;
}

void CSndPBI::SetConeValue(uint32_t paramID, float value) {
  if (!positioning) return;
  if (paramID == 13) positioning->coneOutsideVolume = value;
  else if (paramID == 14) positioning->coneLowPass = value;
  else if (paramID == 15) positioning->coneHighPass = value;
}

// --- per frame -----------------------------------------------------------------------

void CSndPBI::UpdateDistancePriority(float distance) {
  // Base 50, offset -10 and a reach of 100 give 45 at distance 50, and 40 at 100 or beyond.
  // Without an offset or a reach the base priority is applied unchanged.
  const CSndAttenuation* a = positioning ? positioning->attenuation : nullptr;
  const float maximum = a ? a->MaxDistance() : 0.0f;
  float p = priority.base;
  if (priority.distanceOffset != 0.0f && maximum > 0.0f)
    p += priority.distanceOffset * (distance < maximum ? distance / maximum : 1.0f);
  SetEffectivePriority(p);
}

// A voice that follows its object asks the object; another asks its own snapshot, whose low three
// bits hold the object's mode at the time it was taken.
bool CSndPBI::IsMultiPositionGameDefined() const {
  if (mode3d != 1 || !positioningKind || !positioning) return false;
  if (positioning->flags & kFollowGameObject) return gameObj && gameObj->multiPositionMode == 1;
  return (ownPositions.flags & 7) == 1;
}

// Mode 1 derives rays from the game object's positions, any other mode one ray per listener from
// the positioning's emitter. The count starts at 0, so an early return leaves no stale rays.
void CSndPBI::ComputeVolumeRays3D(uint32_t mode, SndRayArray* rays) {
  rays->count = 0;
  if (!gameObj || !positioning) return;
  if (mode == 1) {
    float minDistance = 1.0e10f;
    uint32_t nearest;
    if (!(positioning->flags & kFollowGameObject)) {
      // A voice that does not follow its object keeps the positions found at its first
      // computation, and later moves of the object do not reach it.
      if (!ownPositionsCopied) {
        const uint32_t n = gameObj->positionCount;
        if (n != ownPositions.count) {
          // The new array is obtained before the old one goes, so a failed allocation loses
          // nothing and the snapshot is tried again at the next call.
          auto* p = n ? static_cast<SndSoundPosition*>(SND::MemoryMgr::Allocate(Pool(), n * sizeof(SndSoundPosition)))
                      : nullptr;
          if (n && !p) return;
          SND::MemoryMgr::Release(Pool(), ownPositions.positions);
          ownPositions.positions = p;
        }
        if (n) memcpy(ownPositions.positions, gameObj->positions, n * sizeof(SndSoundPosition));
        ownPositions.count = uint16_t(n);
        ownPositions.listenerMask = gameObj->listenerMask;
        ownPositions.flags = uint8_t(gameObj->multiPositionMode & 7);
        ownPositionsCopied = true;
      }
      CSndListener::ComputeVolumeRays(ownPositions, gameObj->scalingFactor, rays, &minDistance, &nearest);
    } else {
      // Brings the object's shared rays up to date before they are copied.
      SndGameObjUpdateRays(gameObj);
      if (!rays->Reserve(gameObj->rayCount)) return;
      for (uint32_t i = 0; i < gameObj->rayCount; ++i) {
        const SndEmitterListenerPair& g = gameObj->rays[i];
        SndRayVolumeData& r = rays->items[i];
        // Only the geometry comes from the object; the remaining fields start fresh for this
        // voice.
        SndRayInit(&r, 0);
        r.distance = g.distance;
        r.azimuth = g.azimuth;
        r.elevation = g.elevation;
        r.emitterAngle = g.emitterAngle;
        r.listenerBit = g.listenerBit;
        minDistance = fminf(minDistance, g.distance);
      }
      rays->count = gameObj->rayCount;
    }
    // Without rays minDistance is still 1.0e10, which would apply the whole distance offset.
    if (rays->count) UpdateDistancePriority(minDistance);
    return;
  }
  // User-defined: the positioning's emitter, relative to each listener.
  const uint8_t mask = gameObj->listenerMask;
  const bool cone = positioning->attenuation && positioning->attenuation->ConeEnabled();
  for (uint32_t l = 0; l < SND_MAX_LISTENERS; ++l) {
    if (!(mask & (1u << l))) continue;
    if (!SndGrowArray(rays->items, rays->count, rays->capacity)) return;
    const SndListenerRecord* rec = CSndListener::Get(l);
    // Taken after the array has grown, since growing may move the items.
    SndRayVolumeData* r = &rays->items[rays->count++];
    // A path laid out when the voice started keeps the listener's
    // orientation of that moment.
    SndListenerPosition at = rec->position;
    // Only the orientation is frozen; the listener's position stays the current one.
    if (pathEntry && (pathEntry->listenerMask & (1u << l))) {
      at.front = pathEntry->listenerFront[l];
      at.top = pathEntry->listenerTop[l];
    }
    SndComputeUserDefinedRay(&at, l, positioning->emitter, gameObj->scalingFactor, r);
    // The angles matter only to a cone or a spatialised listener.
    if (!cone && !rec->spatialised) r->azimuth = r->elevation = r->emitterAngle = 0.0f;
  }
}

void CSndPBI::UpdatePositioning() {
  if (!positioning) {
    panApplied[0] = 101.0f;
    return;
  }
  if (mode3d != 1) {
    CSndPath* p = pathEntry;
    if (!p) return;
    // Copied each frame so that a change through target 66 reaches a path already running.
    p->looping = (positioning->flags & kPathLoops) != 0;
    // A continuous play list that ran out before it was told to loop starts
    // again on the item it stopped before.
    if (p->looping && (p->mode & SND_PATH_CONTINUOUS) && p->started && p->state == SND_PATH_IDLE) {
      p->started = 0;
      StartPath();
    }
    return;
  }
  // A voice with its own snapshot has a fixed emitter; ComputeVolumeRays3D sets its distance
  // priority. Until the snapshot exists, the object's live rays serve.
  if (!gameObj || (ownPositionsCopied && !(positioning->flags & kFollowGameObject))) return;
  SndGameObjUpdateRays(gameObj);
  float minDistance = 1.0e10f;
  for (uint32_t i = 0; i < gameObj->rayCount; ++i) minDistance = fminf(minDistance, gameObj->rays[i].distance);
  if (gameObj->rayCount) UpdateDistancePriority(minDistance);
}

// --- aux sends -----------------------------------------------------------------------

bool CSndPBI::HasAuxSends() const {
  // Tells whether sends are configured, not whether they are audible: GatherAuxSends may still
  // return none.
  if (useGameSends) return true;
  for (uint32_t bus : userSendBus)
    if (bus) return true;
  return false;
}

// Game sends come first, marked 1, then the voice's own, marked 2. Sends at or below the volume
// threshold are left out.
uint32_t CSndPBI::GatherAuxSends(SndVoiceAuxSend out[SND_MAX_VOICE_AUX_SENDS]) const {
  uint32_t n = 0;
  if (useGameSends && gameObj) {
    const float gain = SndFastDbToLinear(gameSendVolume);
    for (const SndAuxSend& s : gameObj->auxSends) {
      // The first empty bus ID ends the object's list.
      if (!s.auxBusID) break;
      // A gain of 0.5 and a level of 0.4 give 0.2, compared on the linear scale; the voice's own
      // sends are compared in dB before conversion.
      const float level = gain * s.level;
      if (level > g_snd.voiceThresholdLinear) out[n++] = {s.auxBusID, level, 1};
    }
  }
  for (uint32_t i = 0; i < 4 && n < SND_MAX_VOICE_AUX_SENDS; ++i)
    if (userSendBus[i] && userSendVolume[i] > g_snd.voiceThresholdDb)
      out[n++] = {userSendBus[i], SndFastDbToLinear(userSendVolume[i]), 2};
  // The end mark is written only when there is room, so a full array must be read by the returned
  // count.
  if (n < SND_MAX_VOICE_AUX_SENDS) out[n] = {0, 0.0f, 0};
  return n;
}

// --- plug-in queries -----------------------------------------------------------------

SNDRESULT CSndPBI::GetEmitterPosition(uint32_t i, SndSoundPosition* out) const {
  static const SndSoundPosition kDefault = {{0, 0, 0}, {0, 0, 1}};
  if (!gameObj) return SND_Fail;
  // Outside multi-position mode only index 0 exists, and an object without positions then answers
  // with the default: the origin, facing along z.
  const uint32_t count = gameObj->multiPositionMode ? gameObj->positionCount : 1;
  if (i >= count) return SND_Fail;
  *out = gameObj->positionCount ? gameObj->positions[i] : kDefault;
  return SND_Success;
}

SNDRESULT CSndPBI::GetListenerData(uint32_t mask, SndListenerRecord* out) const {
  // Picks the lowest listener in both masks: 6 and 12 share bit value 4, giving listener 2. The
  // zero test below is needed because __builtin_ctz is undefined for 0.
  const uint32_t both = mask & (gameObj ? gameObj->listenerMask : 0);
  if (!both) return SND_Fail;
  *out = *CSndListener::Get(uint32_t(__builtin_ctz(both)));
  return SND_Success;
}

// The index counts only rays whose listener is in the mask, so it is no index into the object's
// array. The rays are read as last computed, without an update.
SNDRESULT CSndPBI::GetEmitterListenerPair(uint32_t index, uint32_t mask, SndEmitterListenerPair* out) const {
  if (!gameObj) return SND_Fail;
  for (uint32_t i = 0; i < gameObj->rayCount; ++i) {
    if (!(gameObj->rays[i].listenerBit & mask)) continue;
    if (index-- == 0) {
      *out = gameObj->rays[i];
      return SND_Success;
    }
  }
  return SND_Fail;
}

// Returns 0 when there is no attenuation or no curve in the slot, which a caller cannot tell from
// a curve that evaluates to 0.
float CSndPBI::EvaluateAttenuationCurve(uint32_t slot, float distance) const {
  const CSndAttenuation* a = positioning ? positioning->attenuation : nullptr;
  const SndCurve* c = a ? a->SlotCurve(slot) : nullptr;
  return c ? SndEvaluateCurve(c, distance, 0, nullptr) : 0.0f;
}
