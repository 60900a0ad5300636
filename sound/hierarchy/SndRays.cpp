/*
 * Places a user-positioned emitter in the listener's frame and turns a ray's distance and angle
 * into linear volumes. SndEvaluateDistanceCurves reads the distance and emitter angle, so the
 * geometry must be filled in first. It writes the volumes and cone interpolation afresh, which
 * lets a ray be evaluated repeatedly.
 */
#include "sound/hierarchy/SndRays.h"

#include <math.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

// Rounding can push a ratio just past 1, where asinf and acosf would return NaN.
float Clamp1(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

float Evaluate(const SndCurve* c, float x) { return c ? SndEvaluateCurve(c, x, 0, nullptr) : 1.0f; }

}  // namespace

bool SndRayArray::Reserve(uint32_t n) { return sndhier::Reserve(items, capacity, n); }

void SndRayArray::Free() {
  SND::MemoryMgr::Release(SND::DefaultPoolId(), items);
  items = nullptr;
  count = capacity = 0;
}

// An index of 8 or more leaves the listener bit 0, meaning no listener.
void SndRayInit(SndRayVolumeData* ray, uint32_t listenerIndex) {
  *ray = {0, 0, 0, 0, uint8_t(listenerIndex < 8 ? 1u << listenerIndex : 0), 1.0f, 1.0f, 1.0f, 1.0f};
}

void SndComputeUserDefinedRay(const SndListenerPosition* l, uint32_t index, const float e[3], float scaling,
                              SndRayVolumeData* ray) {
  SndRayInit(ray, index);
  const float length = sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const float denom = scaling * l->scalingFactor;
  ray->distance = denom != 0.0f ? length / denom : length;
  // Top cross front: with top +y and front +z this is +x, so an emitter at (1, 0, 1) gets azimuth
  // pi/4.
  const SndVector side = {l->top.y * l->front.z - l->top.z * l->front.y, l->top.z * l->front.x - l->top.x * l->front.z,
                          l->top.x * l->front.y - l->top.y * l->front.x};
  const float f = e[0] * l->front.x + e[1] * l->front.y + e[2] * l->front.z;
  const float s = e[0] * side.x + e[1] * side.y + e[2] * side.z;
  const float u = e[0] * l->top.x + e[1] * l->top.y + e[2] * l->top.z;
  // Straight above or below there is no azimuth. This branch also catches an emitter at the origin
  // before the division by length.
  if (f == 0.0f && s == 0.0f) {
    ray->azimuth = 0.0f;
    ray->elevation = u > 0 ? kHalfPi : u < 0 ? -kHalfPi : 0.0f;
  } else {
    ray->azimuth = atan2f(s, f);
    ray->elevation = asinf(Clamp1(u / length));
  }
  ray->emitterAngle = length > 0.0f ? acosf(Clamp1(f / length)) : 0.0f;
}

void SndEvaluateDistanceCurves(const CSndAttenuation* a, float coneOutsideVolume, SndRayVolumeData* ray) {
  if (!a) {
    ray->dry = ray->gameAux = ray->userAux = ray->coneInterpolation = 1.0f;
    return;
  }
  const SndCurve* dryCurve = a->SlotCurve(SND_ATT_DRY);
  ray->dry = Evaluate(dryCurve, ray->distance);
  // A send slot naming the dry curve reuses its value.
  const SndCurve* game = a->SlotCurve(SND_ATT_GAME_AUX);
  ray->gameAux = game && game == dryCurve ? ray->dry : Evaluate(game, ray->distance);
  const SndCurve* user = a->SlotCurve(SND_ATT_USER_AUX);
  ray->userAux = user && user == dryCurve ? ray->dry : Evaluate(user, ray->distance);
  if (!a->ConeEnabled()) {
    ray->coneInterpolation = 1.0f;
    return;
  }
  float t;
  if (ray->emitterAngle <= a->coneInside) t = 0.0f;
  else if (ray->emitterAngle >= a->coneOutside) t = 1.0f;
  else t = (ray->emitterAngle - a->coneInside) / (a->coneOutside - a->coneInside);
  ray->coneInterpolation = t;
  // Applied after the sends have copied the dry value, so the cone affects dry only. Halfway
  // between the angles, -12 dB outside gives -6 dB.
  ray->dry *= SndFastDbToLinear(coneOutsideVolume * t);
}
