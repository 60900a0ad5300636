/*
 * Answers a mixer plug-in's questions about one voice by following the connection to the voice,
 * its current instance and, from there, the game object. Ray, emitter-listener and listener
 * answers are narrowed by the listener mask of the connection's output device, and counts and
 * indexed lookups must apply the same mask to agree. Where the instance or object is missing, a
 * query gives a neutral value or SND_Fail instead of failing hard. The positioning parameters are
 * cloned on the first successful request and then kept in m_positioningParams, so those queries
 * change state.
 */
#include "sound/lower/SndBusConnection.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"

namespace {
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

CSndBusConnection::~CSndBusConnection() {
  // Drop ends the clone's game parameter subscription before terminating it, so no update can
  // reach a dead parameter block.
  m_positioningParams.Drop();
}

CSndPBI* CSndBusConnection::Instance() const {
  return m_connection && m_connection->voice ? m_connection->voice->Instance() : nullptr;
}

CSndRegisteredObj* CSndBusConnection::GameObject() const {
  CSndPBI* pbi = Instance();
  return pbi ? pbi->gameObj : nullptr;
}

// Both buffers must hold n floats: one padded row per input channel, with at least one row even
// when there is no voice. pFirst holds the current gains and pSecond the previous ones, the
// reverse of the argument order.
void CSndBusConnection::GetGainMatrices(float* prev, float* cur) {
  const CSndVoiceConnection* c = m_connection;
  const uint32_t rows = c->voice ? SndChannelCount(c->voice->GetChannelConfig()) : 1;
  const size_t n = size_t(rows ? rows : 1) * SndPairedRowStride(SndChannelCount(c->outputConfig));
  if (c->matrices.pAlloc) {
    memcpy(prev, c->matrices.pSecond, sizeof(float) * n);
    memcpy(cur, c->matrices.pFirst, sizeof(float) * n);
    return;
  }
  // Before the voice ever computed gains.
  memset(prev, 0, sizeof(float) * n);
  memset(cur, 0, sizeof(float) * n);
}

uint32_t CSndBusConnection::DeviceListeners() const {
  const SndOutputDevice* d = SndFindOutputDevice(m_connection->deviceType, m_connection->deviceKey);
  return d ? d->listenerMask : 0xFFu;
}

// A failed Take is followed by Drop, which leaves m_effect null, so the next call looks the effect
// up again. Once a clone is held, later calls return it without looking at the node's property
// again. The holder keeps ownership of the returned block.
SND::ISndPluginParams* CSndBusConnection::GetPositioningParams() {
  // The voice's property-57 effect, cloned on first use.
  if (!m_positioningParams.m_effect) {
    CSndPBI* pbi = Instance();
    const int32_t id = pbi && pbi->node ? SndNodeGetPropertyEffectID(pbi->node) : -1;
    const SndVoiceEffectRecord* effect = id > 0 ? SndFindVoiceEffect(SndUniqueID(id)) : nullptr;
    const SndRTPCKey filter = pbi ? SndEffectInstanceFilter(pbi->key) : SndRTPCKey();
    // A bank may name any effect there; only the 3D parameters are handed on.
    if (effect && effect->pParams && effect->uPluginKey == kSndPositioningParamsKey &&
        !m_positioningParams.Take(effect, filter))
      m_positioningParams.Drop();
  }
  return m_positioningParams.m_params;
}

uint32_t CSndBusConnection::GetPositioningParamsKey() {
  // Parameters come only from a held effect, so m_effect is set whenever the first call returns
  // non-null.
  return GetPositioningParams() ? m_positioningParams.m_effect->uPluginKey : 0;
}

SndUniqueID CSndBusConnection::GetSourceObjectID() { return Instance() ? Instance()->GetNodeID() : 0; }

// The instance's 2D panning block (left-right, front-back, centre
// percentage, panning enabled) as it gathered it from its node's
// properties 11-13 or their game parameters 20, 21 and 11.
namespace {
bool PanningEnabled(const CSndPBI* pbi) { return pbi && pbi->pan[3] != 0.0f; }
}  // namespace

bool CSndBusConnection::IsPositioned() {
  const CSndPBI* pbi = Instance();
  return pbi && ((pbi->positioningKind & 3) != 0 || PanningEnabled(pbi));
}

float CSndBusConnection::GetCentrePercentage() {
  const CSndPBI* pbi = Instance();
  // The stored value is a percentage: 75 becomes 0.75. Without an instance the answer is 1.
  return pbi ? pbi->pan[2] * 0.01f : 1.0f;
}

uint32_t CSndBusConnection::GetPositioningType() {
  const CSndPBI* pbi = Instance();
  return pbi ? pbi->positioningKind & 3u : 0u;
}

uint32_t CSndBusConnection::GetSpatialMode() {
  const CSndPBI* pbi = Instance();
  // The mode is reported only when the low two bits of positioningKind are set to something;
  // otherwise it reads 0 whatever mode3d holds.
  return pbi && (pbi->positioningKind & 3) ? pbi->mode3d & 3u : 0u;
}

void CSndBusConnection::Get2DPanPosition(float* x, float* y, float* z) {
  *x = *y = *z = 0.0f;
  const CSndPBI* pbi = Instance();
  // PanningEnabled also rejects a null instance, so it has to be tested before positioningKind is
  // read. Past this point percentages become -1 to 1: -50 gives -0.5 and 150 is clamped to 1,
  // while z stays 0.
  if (!PanningEnabled(pbi) || (pbi->positioningKind & 3) != 0) return;
  *x = Clamp1(pbi->pan[0] * 0.01f);
  *y = Clamp1(pbi->pan[1] * 0.01f);
}

// Rays are handed out only for positioning kind 1, the same test CountRays makes, so the count and
// the lookup agree. A non-null instance also proves that m_connection and its voice exist.
const SndRayVolumeData* CSndBusConnection::RayOfDevice(uint32_t index) const {
  const CSndPBI* pbi = Instance();
  if (!pbi || (pbi->positioningKind & 3) != 1) return nullptr;
  return m_connection->voice->SndGetVolumeRayForListenerMask(uint8_t(DeviceListeners()), index);
}

uint32_t CSndBusConnection::CountRays() {
  const CSndPBI* pbi = Instance();
  if (!pbi || (pbi->positioningKind & 3) != 1) return 0;
  return m_connection->voice->SndCountVolumeRaysForListenerMask(uint8_t(DeviceListeners()));
}

SNDRESULT CSndBusConnection::GetRay(uint32_t index, SndPluginRay* out) {
  const SndRayVolumeData* ray = RayOfDevice(index);
  // On failure the caller's record is left untouched.
  if (!ray) return SND_Fail;
  out->distance = ray->distance;
  out->azimuth = ray->azimuth;
  out->elevation = ray->elevation;
  out->emitterAngle = ray->emitterAngle;
  out->listenerBit = ray->listenerBit;
  return SND_Success;
}

float CSndBusConnection::EvaluateRayCurve(uint32_t index, uint32_t slot) {
  const SndRayVolumeData* ray = RayOfDevice(index);
  const CSndPBI* pbi = Instance();
  // A ray exists only when there is an instance, so pbi needs no null test of its own here.
  if (!ray || !pbi->positioning || !pbi->positioning->attenuation) return 0.0f;
  const SndCurve* curve = pbi->positioning->attenuation->SlotCurve(slot);
  if (!curve) return 0.0f;
  // The curve is read at the distance projected onto the horizontal plane: a ray of length 100 at
  // an elevation of 60 degrees is evaluated at 50.
  return SndEvaluateCurve(curve, ray->distance * cosf(ray->elevation), 0, nullptr);
}

// Whether the node that decides the instance's positioning holds 3D
// positioning.
uint32_t CSndBusConnection::QueryNodePositioning(uint32_t) {
  const CSndPBI* pbi = Instance();
  if (!pbi || !pbi->node) return 0;
  // Climbs until a node carries the override flag or has no parent, so the root decides when
  // nothing below it overrides.
  const CSndSoundTreeNode* n = pbi->node;
  while (n->parent && !(n->flags & SND_NF_OVERRIDE_POSITIONING)) n = n->parent;
  return n->positioning ? 1u : 0u;
}

SndGameObjectID CSndBusConnection::GetGameObjectID() {
  const CSndRegisteredObj* obj = GameObject();
  return obj ? obj->id : SND_INVALID_GAME_OBJECT;
}

// The object's rays cover all its listeners, so those that miss this device are left out.
// GetEmitterListenerPair must filter in the same way, or indices below this count could fail.
uint32_t CSndBusConnection::GetNumEmitterListenerPairs() {
  const CSndRegisteredObj* obj = GameObject();
  if (!obj) return 0;
  const uint32_t listeners = DeviceListeners();
  uint32_t n = 0;
  for (uint32_t r = 0; r < obj->rayCount; ++r)
    if (obj->rays[r].listenerBit & listeners) ++n;
  return n;
}

SNDRESULT CSndBusConnection::GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) {
  const CSndRegisteredObj* obj = GameObject();
  if (!obj) return SND_Fail;
  const uint32_t listeners = DeviceListeners();
  for (uint32_t r = 0; r < obj->rayCount; ++r) {
    if (!(obj->rays[r].listenerBit & listeners)) continue;
    // The index counts down on matching rays only. With listener bits 1, 2 and 4, a device mask of
    // 5 and index 1, the first ray takes the index to 0, the second is skipped and the third is
    // returned.
    if (index-- == 0) {
      *out = obj->rays[r];
      return SND_Success;
    }
  }
  return SND_Fail;
}

uint32_t CSndBusConnection::GetNumPositions() {
  const CSndRegisteredObj* obj = GameObject();
  if (!obj) return 0;
  // With the low mode bits at 0 at most one position is reported, even if the object stores
  // several: three stored positions give 1.
  return (obj->multiPositionMode & 7) ? obj->positionCount : (obj->positionCount ? 1u : 0u);
}

SNDRESULT CSndBusConnection::GetPosition(uint32_t index, SndSoundPosition* out) {
  const CSndRegisteredObj* obj = GameObject();
  if (!obj || index >= GetNumPositions()) return SND_Fail;
  *out = obj->positions[index];
  return SND_Success;
}

uint32_t CSndBusConnection::GetMultiPositionType() {
  const CSndRegisteredObj* obj = GameObject();
  return obj ? obj->multiPositionMode & 7u : 0u;
}

float CSndBusConnection::GetGameObjectScaling() {
  const CSndRegisteredObj* obj = GameObject();
  return obj ? obj->scalingFactor : 1.0f;
}

uint32_t CSndBusConnection::GetListenerMask() {
  const CSndRegisteredObj* obj = GameObject();
  return (obj ? obj->listenerMask : 0u) & DeviceListeners();
}

SNDRESULT CSndBusConnection::GetListenerData(uint32_t mask, void* out) {
  // After the device filter exactly one listener has to remain. A mask of 6 on a device with mask
  // 4 leaves 4, which is listener index 2. The count test also keeps zero away from __builtin_ctz,
  // whose result is undefined there.
  mask &= DeviceListeners();
  if (__builtin_popcount(mask) != 1 || !out) return SND_Fail;
  const SndListenerRecord* listener = CSndListener::Get(uint32_t(__builtin_ctz(mask)));
  if (!listener) return SND_Fail;
  memcpy(out, &listener->position, sizeof(SndListenerPosition));
  return SND_Success;
}

SndPlayingID CSndBusConnection::GetPlayingID() { return Instance() ? Instance()->playingID : 0; }

float CSndBusConnection::GetPriority() { return Instance() ? Instance()->priority.effective : 0.0f; }
