/*
 * Keeps one record per listener in a static array and turns listener and emitter positions into
 * rays, the distance and angles between each pair. The setters change a record, and those for
 * position and scaling also mark it dirty; NotifyChanges later collects the dirty marks into a
 * mask and flags the game objects that use those listeners. Rays are rebuilt from the records
 * whenever they are asked for. The rest of the engine reaches this code partly through a table of
 * functions that SndListenersInstall hands over after resetting the records.
 */
#include "sound/hierarchy/SndListener.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndPanning.h"

SndListenerRecord CSndListener::records_[SND_MAX_LISTENERS];
uint32_t CSndListener::maskA_ = 0xFFFFFFFFu;
uint32_t CSndListener::maskB_ = 0;

namespace {

// The pool each listener's offsets came from (the lower engine's when it
// exists), so that they go back to it.
SndPoolId g_offsetPool[SND_MAX_LISTENERS];

SndPoolId OffsetPool() {
  SndPoolId p = SND::LowerEnginePoolId();
  return p != SND_INVALID_POOL_ID ? p : SND::DefaultPoolId();
}

// The rows are top x front, top and front. Front (0,0,1) and top (0,1,0) give (1,0,0) for the
// first row and so the identity. Nothing is normalised, so the result is a pure rotation only for
// perpendicular unit vectors.
void ComputeMatrix(SndListenerRecord* l) {
  const SndVector& f = l->position.front;
  const SndVector& t = l->position.top;
  const float m[9] = {t.y * f.z - t.z * f.y, t.z * f.x - t.x * f.z, t.x * f.y - t.y * f.x, t.x, t.y, t.z, f.x, f.y, f.z};
  memcpy(l->matrix, m, sizeof m);
}

// Both offset pointers lie inside the one block, so there is a single release. Clearing them makes
// a second call harmless.
void FreeOffsets(uint32_t i, SndListenerRecord* l) {
  if (l->offsetAlloc) SND::MemoryMgr::ReleaseAligned(g_offsetPool[i], l->offsetAlloc);
  l->offsetAlloc = nullptr;
  l->offsetsDb = l->offsetsLinear = nullptr;
  l->offsetConfig = 0;
}

void SetGeometry(SndEmitterListenerPair* ray, const SndEmitterListenerPair& g) { *ray = g; }
void SetGeometry(SndRayVolumeData* ray, const SndEmitterListenerPair& g) {
  // Slots are reused from earlier passes, so the ray is initialised before the geometry is filled
  // in.
  SndRayInit(ray, 0);
  ray->distance = g.distance;
  ray->azimuth = g.azimuth;
  ray->elevation = g.elevation;
  ray->emitterAngle = g.emitterAngle;
  ray->listenerBit = g.listenerBit;
}

// The rays of both kinds of arrays: one per listener of the mask and
// position, listener bit 0 upward.
template <class Ray>
void ComputeRays(const SndSoundPosition* positions, uint32_t count, uint8_t listenerMask, float scaling, Ray*& items,
                 uint32_t& n, uint32_t& capacity, const SndListenerRecord* records, float* minDistance,
                 uint32_t* nearest) {
  *minDistance = 1.0e10f;
  *nearest = 0;
  // Earlier rays are dropped but the array's capacity is kept for reuse.
  n = 0;
  // Room for every ray at once; when that fails they are added one by one.
  sndhier::Reserve(items, capacity, count * uint32_t(__builtin_popcount(listenerMask)));
  static const SndSoundPosition kDefault = {{0, 0, 0}, {0, 0, 1}};
  for (uint32_t l = 0; l < SND_MAX_LISTENERS; ++l) {
    // Mask 5 with two positions gives four rays: two for listener 0, then two for listener 2.
    if (!(listenerMask & (1u << l))) continue;
    for (uint32_t p = 0; p < count; ++p) {
      // Running out of memory ends the pass with the rays made so far; count, minimum and nearest
      // index still agree with each other.
      if (!SndGrowArray(items, n, capacity)) return;
      SndEmitterListenerPair g;
      SndComputeRayGeometry(&records[l].position, positions ? &positions[p] : &kDefault, scaling, &g);
      g.listenerBit = uint8_t(1u << l);
      SetGeometry(&items[n], g);
      // On a tie the earlier ray stays the nearest. With no rays at all the distance stays at
      // 1.0e10 and the index at 0.
      if (g.distance < *minDistance) {
        *minDistance = g.distance;
        *nearest = n;
      }
      ++n;
    }
  }
}

SNDRESULT SeamSetPosition(uint32_t index, const SndListenerPosition* p) { return CSndListener::SetPosition(index, p); }
SNDRESULT SeamSetScaling(uint32_t index, float factor) { return CSndListener::SetScalingFactor(index, factor); }
void SeamComputeRays(CSndRegisteredObj* obj, uint32_t* nearest) {
  float minDistance;
  CSndListener::ComputeGameObjectRays(obj, &minDistance, nearest);
}

SNDRESULT SeamSetOffsets(uint32_t index, uint8_t spatialised, uint32_t config, const float* db) {
  return CSndListener::SetSpeakerOffsets(index, spatialised, config, db);
}
void SeamSetMasks(uint32_t index, bool a, bool b) { CSndListener::SetPipelineMasks(index, a, b); }

const SndListenerSeam kSeam = {SeamSetPosition, SeamSetScaling, SeamComputeRays, SeamSetOffsets, SeamSetMasks};

}  // namespace

// Copies the three vectors one by one so that the scaling factor, which has its own setter,
// survives. The matrix is rebuilt at once to match them.
SNDRESULT CSndListener::SetPosition(uint32_t index, const SndListenerPosition* p) {
  SndListenerRecord* l = Get(index);
  if (!l) return SND_InvalidParameter;
  l->position.front = p->front;
  l->position.top = p->top;
  l->position.position = p->position;
  ComputeMatrix(l);
  l->dirty = 1;
  return SND_Success;
}

SNDRESULT CSndListener::SetScalingFactor(uint32_t index, float factor) {
  SndListenerRecord* l = Get(index);
  if (!l) return SND_InvalidParameter;
  l->position.scalingFactor = factor;
  l->dirty = 1;
  return SND_Success;
}

// Replaces a listener's per-channel offsets, given in dB. The old ones go before the new input is
// checked, so a null db clears them and a failure also leaves none.
SNDRESULT CSndListener::SetSpeakerOffsets(uint32_t index, uint8_t spatialised, SndChannelConfig config,
                                          const float* db) {
  SndListenerRecord* l = Get(index);
  if (!l) return SND_InvalidParameter;
  l->spatialised = spatialised;
  // Must run before g_offsetPool is overwritten below, since the old block has to return to the
  // pool it came from.
  FreeOffsets(index, l);
  if (!db) return SND_Success;
  const uint32_t n = SndChannelCount(config);
  if (n == 0) return SND_InvalidParameter;
  // Rounds up to a multiple of four floats. Six channels become 8, so the block holds 16 floats:
  // dB values from index 0, linear ones from index 8, with the unused places at zero.
  const uint32_t padded = (n + 3) & ~3u;
  g_offsetPool[index] = OffsetPool();
  auto* buf = static_cast<float*>(SND::MemoryMgr::AllocateAligned(g_offsetPool[index], 2 * padded * sizeof(float), 16));
  if (!buf) return SND_Fail;
  memset(buf, 0, 2 * padded * sizeof(float));
  memcpy(buf, db, n * sizeof(float));
  for (uint32_t i = 0; i < n; ++i) buf[padded + i] = SndFastDbToLinear(db[i]);
  l->offsetAlloc = buf;
  l->offsetsDb = buf;
  l->offsetsLinear = buf + padded;
  l->offsetConfig = config;
  return SND_Success;
}

// Sets or clears the listener's bit in both masks; the other listeners' bits are untouched.
void CSndListener::SetPipelineMasks(uint32_t index, bool inMaskA, bool inMaskB) {
  if (index >= SND_MAX_LISTENERS) return;
  const uint32_t bit = 1u << index;
  maskA_ = inMaskA ? (maskA_ | bit) : (maskA_ & ~bit);
  maskB_ = inMaskB ? (maskB_ | bit) : (maskB_ & ~bit);
}

void CSndListener::SetOutputDevice(uint32_t mask, uint32_t type, uint32_t id) {
  for (uint32_t i = 0; i < SND_MAX_LISTENERS; ++i)
    if (mask & (1u << i)) {
      records_[i].deviceType = type;
      records_[i].deviceID = id;
    }
}

void CSndListener::ResetAll() {
  for (uint32_t i = 0; i < SND_MAX_LISTENERS; ++i) {
    SndListenerRecord* l = &records_[i];
    // The offsets are released before the record is overwritten, which would lose the pointer to
    // them.
    FreeOffsets(i, l);
    *l = SndListenerRecord{};
    l->position = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, 1.0f};
    l->spatialised = 1;
    l->deviceType = SND_MAIN_DEVICE_TYPE;
    l->deviceID = 0;
    // Marks each listener as changed, so the next NotifyChanges reports them all.
    l->dirty = 1;
    ComputeMatrix(l);
  }
  maskA_ = 0xFFFFFFFFu;
  maskB_ = 0;
}

void CSndListener::TermAll() {
  for (uint32_t i = 0; i < SND_MAX_LISTENERS; ++i) FreeOffsets(i, &records_[i]);
}

void CSndListener::RefreshAll() {
  for (SndListenerRecord& l : records_) {
    ComputeMatrix(&l);
    l.dirty = 1;
  }
}

// Reading the dirty flags also clears them, even when there is no object registry to flag. Changes
// to listeners 0 and 2 return 5, and a second call straight after returns 0.
uint32_t CSndListener::NotifyChanges() {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < SND_MAX_LISTENERS; ++i)
    if (records_[i].dirty) {
      mask |= 1u << i;
      records_[i].dirty = 0;
    }
  if (mask && g_snd.gameObjects) SndRegistryFlagObjectsForListeners(g_snd.gameObjects, mask);
  return mask;
}

void CSndListener::ComputeVolumeRays(const SndSoundPositionRef& e, float scaling, SndRayArray* rays,
                                     float* minDistance, uint32_t* nearest) {
  // Without any of the low three flag bits only the first position counts, whatever e.count says.
  const uint32_t count = (e.flags & 7) ? e.count : 1;
  ComputeRays(e.positions, count, e.listenerMask, scaling, rays->items, rays->count, rays->capacity, records_,
              minDistance, nearest);
}

void CSndListener::ComputeGameObjectRays(CSndRegisteredObj* o, float* minDistance, uint32_t* nearest) {
  // Outside multi-position mode there is one ray per listener, from the default position if none
  // was set. In that mode a count of 0 gives no rays.
  const uint32_t count = o->multiPositionMode ? o->positionCount : 1;
  ComputeRays(o->positionCount ? o->positions : nullptr, count, o->listenerMask, o->scalingFactor, o->rays,
              o->rayCount, o->rayCapacity, records_, minDistance, nearest);
}

// Finds the nearest distance without building rays. Missing positions are replaced by one at the
// origin, and a mask with no listeners returns 1.0e10.
float SndComputeMinListenerDistance(const SndSoundPositionRef& e) {
  static const SndSoundPosition kDefault = {{0, 0, 0}, {0, 0, 1}};
  uint32_t count = (e.flags & 7) ? e.count : 1;
  const SndSoundPosition* positions = e.positions;
  if (!count || !positions) {
    count = 1;
    positions = &kDefault;
  }
  float best = 1.0e10f;
  for (uint32_t l = 0; l < SND_MAX_LISTENERS; ++l) {
    if (!(e.listenerMask & (1u << l))) continue;
    const SndListenerPosition& lp = CSndListener::Get(l)->position;
    for (uint32_t p = 0; p < count; ++p) {
      const SndVector& a = positions[p].position;
      const float dx = a.x - lp.position.x, dy = a.y - lp.position.y, dz = a.z - lp.position.z;
      float d = sqrtf(dx * dx + dy * dy + dz * dz);
      // Only the listener's own factor applies: a distance of 10 with a factor of 2 counts as 5. A
      // factor of 0 leaves the distance unscaled.
      if (lp.scalingFactor != 0.0f) d /= lp.scalingFactor;
      if (d < best) best = d;
    }
  }
  return best;
}

// The records are reset first, so calls through the installed table find valid defaults.
void SndListenersInstall() {
  CSndListener::ResetAll();
  SndInstallListeners(&kSeam);
}
