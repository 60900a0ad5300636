#include "sound/lower/SndBusConnection.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndPanningServices.h"

namespace {
constexpr uint8_t kPropCentrePct = 11;
constexpr uint8_t kPropPanLeftRight = 20;
constexpr uint8_t kPropPanFrontBack = 21;

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

CSndBusConnection* CSndBusConnection::Create(CSndVoiceContext* voice, CSndPBI* instance, CSndMixBus* bus,
                                             uint32_t deviceType, uint32_t deviceKey, uint32_t auxValue,
                                             bool voiceAudible, bool meteredPath) {
  CSndBusConnection* c = SndNew<CSndBusConnection>(SND::LowerEnginePoolId());
  if (!c) return nullptr;
  c->volume = c->previousVolume = 1.0f;
  c->matrix = c->previousMatrix = nullptr;
  c->matrixFloats = 0;
  c->inputConfig = 0;
  c->outputConfig = bus ? bus->ChannelConfig() : 0;
  c->deviceType = deviceType;
  c->deviceKey = deviceKey;
  c->aux = uint8_t(auxValue);
  c->flags = uint8_t(SND_CONNECTION_CREATED | (voiceAudible ? SND_CONNECTION_SILENT_BEFORE : 0) |
                     (meteredPath ? SND_CONNECTION_METERED_PATH : 0));
  c->lowPassAllPaths = c->highPassAllPaths = c->lowPassDry = c->highPassDry = 0.0f;
  c->m_voice = voice;
  c->m_instance = instance;
  c->m_bus = bus;
  c->m_auxValue = auxValue;
  if (bus) SndMixBusConnectInput(bus, c);
  return c;
}

void CSndBusConnection::Destroy(CSndBusConnection* c) { SndDelete(SND::LowerEnginePoolId(), c); }

CSndBusConnection::~CSndBusConnection() {
  if (m_positioningParams.m_params) m_positioningParams.m_params->Term(SndPluginAllocator());
  m_positioningParams.m_params = nullptr;
  m_positioningParams.m_effect = nullptr;
  if (m_bus) SndMixBusDisconnectInput(m_bus, this);
  SndReleasePairedBuffer(&m_matrices);
  matrix = previousMatrix = nullptr;
}

SNDRESULT CSndBusConnection::AllocMatrices(uint32_t voiceChannels) {
  const uint32_t outs = SndChannelCount(outputConfig);
  SndReleasePairedBuffer(&m_matrices);
  matrix = previousMatrix = nullptr;
  matrixFloats = 0;
  m_voiceChannels = 0;
  if (SndAllocPairedBuffer(&m_matrices, voiceChannels, outs) != SND_Success) {
    m_matrices = SndPairedBuffer{};
    return SND_Fail;
  }
  m_voiceChannels = voiceChannels;
  matrixFloats = voiceChannels * SndPairedRowStride(outs);
  memset(m_matrices.pFirst, 0, sizeof(float) * matrixFloats);
  memset(m_matrices.pSecond, 0, sizeof(float) * matrixFloats);
  matrix = m_matrices.pFirst;
  previousMatrix = m_matrices.pSecond;
  return SND_Success;
}

void CSndBusConnection::CommitMatrices() {
  if (HasMatrices()) memcpy(m_matrices.pSecond, m_matrices.pFirst, sizeof(float) * matrixFloats);
}

void CSndBusConnection::GetGainMatrices(float* prev, float* cur) {
  if (HasMatrices()) {
    memcpy(prev, m_matrices.pSecond, sizeof(float) * matrixFloats);
    memcpy(cur, m_matrices.pFirst, sizeof(float) * matrixFloats);
    return;
  }
  // Before the voice ever computed gains: one row per voice channel (at
  // least one) of zeros.
  const uint32_t rows = m_voiceChannels ? m_voiceChannels : 1;
  const size_t n = size_t(rows) * SndPairedRowStride(SndChannelCount(outputConfig));
  memset(prev, 0, sizeof(float) * n);
  memset(cur, 0, sizeof(float) * n);
}

uint32_t CSndBusConnection::DeviceListeners() const {
  const SndOutputDevice* d = SndFindOutputDevice(deviceType, deviceKey);
  return d ? d->listenerMask : 0xFFu;
}

SND::ISndPluginParams* CSndBusConnection::GetPositioningParams() {
  // The property-57 effect of the voice reaches the lower engine with the
  // bank's effect objects; until then a connection has no such parameters.
  flags |= SND_CONNECTION_PARAMS_CREATED;
  return m_positioningParams.m_params;
}

SndUniqueID CSndBusConnection::GetSourceObjectID() { return m_instance ? m_instance->GetNodeID() : 0; }

namespace {
bool PanningEnabled(const CSndPBI* pbi) { return pbi && pbi->node && (pbi->node->flags & SND_NF_PANNING_2D); }
}  // namespace

bool CSndBusConnection::IsPositioned() {
  return m_instance && ((m_instance->positioningKind & 3) != 0 || PanningEnabled(m_instance));
}

float CSndBusConnection::GetCentrePercentage() {
  return m_instance && m_instance->node ? m_instance->node->PropFloat(kPropCentrePct) * 0.01f : 1.0f;
}

uint32_t CSndBusConnection::GetPositioningType() { return m_instance ? m_instance->positioningKind & 3u : 0u; }

uint32_t CSndBusConnection::GetSpatialMode() {
  return m_instance && (m_instance->positioningKind & 3) ? m_instance->mode3d & 3u : 0u;
}

void CSndBusConnection::Get2DPanPosition(float* x, float* y, float* z) {
  *x = *y = *z = 0.0f;
  if (!PanningEnabled(m_instance) || (m_instance->positioningKind & 3) != 0) return;
  *x = Clamp1(m_instance->node->PropFloat(kPropPanLeftRight) * 0.01f);
  *y = Clamp1(m_instance->node->PropFloat(kPropPanFrontBack) * 0.01f);
}

const SndRayVolumeData* CSndBusConnection::RayOfDevice(uint32_t index) const {
  if (!m_instance || (m_instance->positioningKind & 3) != 1) return nullptr;
  const uint32_t listeners = DeviceListeners();
  for (uint32_t r = 0; r < m_rayCount; ++r) {
    if (!(m_rays[r].listenerBit & listeners)) continue;
    if (index-- == 0) return &m_rays[r];
  }
  return nullptr;
}

uint32_t CSndBusConnection::CountRays() {
  if (!m_instance || (m_instance->positioningKind & 3) != 1) return 0;
  const uint32_t listeners = DeviceListeners();
  uint32_t n = 0;
  for (uint32_t r = 0; r < m_rayCount; ++r)
    if (m_rays[r].listenerBit & listeners) ++n;
  return n;
}

SNDRESULT CSndBusConnection::GetRay(uint32_t index, SndPluginRay* out) {
  const SndRayVolumeData* ray = RayOfDevice(index);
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
  if (!ray || !m_instance->positioning || !m_instance->positioning->attenuation) return 0.0f;
  const SndCurve* curve = m_instance->positioning->attenuation->SlotCurve(slot);
  if (!curve) return 0.0f;
  return SndEvaluateCurve(curve, ray->distance * cosf(ray->elevation), 0, nullptr);
}

uint32_t CSndBusConnection::QueryNodePositioning(uint32_t) { return 0; }

SndGameObjectID CSndBusConnection::GetGameObjectID() {
  return m_instance && m_instance->gameObj ? m_instance->gameObj->id : SND_INVALID_GAME_OBJECT;
}

uint32_t CSndBusConnection::GetNumEmitterListenerPairs() {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  if (!obj) return 0;
  const uint32_t listeners = DeviceListeners();
  uint32_t n = 0;
  for (uint32_t r = 0; r < obj->rayCount; ++r)
    if (obj->rays[r].listenerBit & listeners) ++n;
  return n;
}

SNDRESULT CSndBusConnection::GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  if (!obj) return SND_Fail;
  const uint32_t listeners = DeviceListeners();
  for (uint32_t r = 0; r < obj->rayCount; ++r) {
    if (!(obj->rays[r].listenerBit & listeners)) continue;
    if (index-- == 0) {
      *out = obj->rays[r];
      return SND_Success;
    }
  }
  return SND_Fail;
}

uint32_t CSndBusConnection::GetNumPositions() {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  if (!obj) return 0;
  return (obj->multiPositionMode & 7) ? obj->positionCount : (obj->positionCount ? 1u : 0u);
}

SNDRESULT CSndBusConnection::GetPosition(uint32_t index, SndSoundPosition* out) {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  if (!obj || index >= GetNumPositions()) return SND_Fail;
  *out = obj->positions[index];
  return SND_Success;
}

uint32_t CSndBusConnection::GetMultiPositionType() {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  return obj ? obj->multiPositionMode & 7u : 0u;
}

float CSndBusConnection::GetGameObjectScaling() {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  return obj ? obj->scalingFactor : 1.0f;
}

uint32_t CSndBusConnection::GetListenerMask() {
  const CSndRegisteredObj* obj = m_instance ? m_instance->gameObj : nullptr;
  return (obj ? obj->listenerMask : 0u) & DeviceListeners();
}

SNDRESULT CSndBusConnection::GetListenerData(uint32_t mask, void* out) {
  mask &= DeviceListeners();
  if (__builtin_popcount(mask) != 1 || !out) return SND_Fail;
  const SndListenerPosition* listener = SndListenerGet(uint32_t(__builtin_ctz(mask)));
  if (!listener) return SND_Fail;
  memcpy(out, listener, sizeof(SndListenerPosition));
  return SND_Success;
}

SndPlayingID CSndBusConnection::GetPlayingID() { return m_instance ? m_instance->playingID : 0; }

float CSndBusConnection::GetPriority() { return m_instance ? m_instance->priority.effective : 0.0f; }
