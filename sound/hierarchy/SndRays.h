// Rays of 3D voices: the geometry of a user-positioned emitter towards a
// listener, and the distance and cone volumes an attenuation gives a ray.
#pragma once

#include "sound/core/SndGameObjects.h"

class CSndAttenuation;

// One ray of a voice (one listener, one emitter position).
struct SndRayVolumeData {
  float distance;  // scaled
  float azimuth, elevation, emitterAngle;  // radians
  uint8_t listenerBit;
  float dry, gameAux, userAux;  // linear
  float coneInterpolation;
};

// A voice's rays, from the default pool.
struct SndRayArray {
  SndRayVolumeData* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  // Room for n rays (the rays kept are lost when it must grow); false
  // when memory runs out.
  bool Reserve(uint32_t n);
  void Free();
};

// A ray with its geometry 0 and its volumes and cone interpolation 1.
void SndRayInit(SndRayVolumeData* ray, uint32_t listenerIndex);
// A user-positioned emitter (relative to the listener) seen in the
// listener's frame. The distance is scaled by the game object's and the
// listener's factors; elevation and emitter angle use the unscaled length.
void SndComputeUserDefinedRay(const SndListenerPosition* listener, uint32_t listenerIndex, const float emitter[3],
                              float gameObjectScaling, SndRayVolumeData* ray);
// Dry, game-defined and user-defined send volumes of the ray's distance,
// and the cone (angles from the attenuation, outside volume in dB from the
// positioning parameters). Without an attenuation every volume is 1.
void SndEvaluateDistanceCurves(const CSndAttenuation* attenuation, float coneOutsideVolume, SndRayVolumeData* ray);
