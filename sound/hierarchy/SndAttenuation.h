// Attenuations (distance curves and cone of a family of sounds, bank item
// 14) and the 3D positioning parameters of a node or a voice (attenuation,
// cone values, emitter position, path play list).
#pragma once

#include "sound/core/SndCurve.h"
#include "sound/core/SndObjectIndex.h"

constexpr uint32_t SND_ATTENUATION_CURVES = 7;
constexpr uint8_t SND_CURVE_SLOT_NONE = 255;

// Curve slots.
enum : uint32_t {
  SND_ATT_DRY = 0,
  SND_ATT_GAME_AUX = 1,
  SND_ATT_USER_AUX = 2,
  SND_ATT_LOWPASS = 3,
  SND_ATT_HIGHPASS = 4,
  SND_ATT_SPREAD = 5,
  SND_ATT_FOCUS = 6,
};

struct SndAttenuationParamCurve {
  uint32_t driver;
  uint8_t driverType, accumulation, target;
  uint32_t curveID;
  SndCurve curve;
};

class CSndAttenuation final : public CSndIndexedObject {
 public:
  explicit CSndAttenuation(SndUniqueID id);
  ~CSndAttenuation() override;
  int32_t AddRef() override;
  int32_t Release() override;
  uint32_t QueryKind() const override { return 14; }

  bool ConeEnabled() const { return flags & 1; }
  // The curve of a slot, null when the slot names none or it has no points.
  const SndCurve* SlotCurve(uint32_t slot) const;
  // The x of the last point of the dry curve, 0 without one.
  float MaxDistance() const;

  float coneInside, coneOutside;  // half-angles, radians
  float coneOutsideVolume, coneLowPass, coneHighPass;
  SndCurve curves[SND_ATTENUATION_CURVES];
  uint8_t slots[SND_ATTENUATION_CURVES];
  uint8_t flags;  // bit 0 cone enabled
  SndAttenuationParamCurve* paramCurves;
  uint32_t paramCurveCount, paramCurveCapacity;
};

CSndAttenuation* SndAttenuationCreate(SndUniqueID id);
SNDRESULT SndAttenuationSetInitialValues(CSndAttenuation* a, const uint8_t* body, uint32_t size);
// A loaded attenuation with one more reference, or null.
CSndAttenuation* SndAttenuationFind(SndUniqueID id);

// A path vertex and a play-list item as the bank gives them.
struct SndPathVertex {
  float x, y, z;
  int32_t durationMs;
};
struct SndPathItemDef {
  uint32_t firstVertex;
  uint32_t vertexCount;
};
struct SndPathPlayItem {
  SndPathVertex* vertices;
  uint32_t vertexCount;
  float ranges[3];
};

class CSndPositioningParams {
 public:
  explicit CSndPositioningParams(SndUniqueID owner);
  virtual ~CSndPositioningParams();
  // 31 without vertices or items, 52 when memory fails, 2 for an item that
  // starts or runs past the vertices (the items built so far stay).
  SNDRESULT SetPaths(const SndPathVertex* vertices, uint32_t vertexCount, const SndPathItemDef* items,
                     uint32_t itemCount);
  void SetTransitionTime(uint32_t ms);
  void ClearPaths();

  SndUniqueID owner;
  SndUniqueID attenuationID;
  float coneOutsideVolume, coneLowPass, coneHighPass;
  float emitter[3];
  uint32_t playMode;  // bit 0 random, bit 1 continuous, bit 2 new path per play
  uint32_t transitionMs;
  SndPathVertex* vertices;
  uint32_t vertexCount;
  SndPathPlayItem* playList;
  uint32_t playListCount;
  uint8_t flags;  // bit 0 3D panning, 2 path keeps off the emitter, 3 follow the game object, 4 no snapshot, 5 loops
  CSndAttenuation* attenuation;
};
