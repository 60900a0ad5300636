// What the 3D source effect and the 3D mixer render each source with: the
// settings record their parameter objects fill, the source processor
// (binaural processor and room), the engine-position step and the
// process-wide voice budget that lets the ten loudest sources have the
// full rendering.
#pragma once

#include "sound/core/SndGameObjects.h"
#include "sound/partner/3d/SpatialBinaural.h"
#include "sound/partner/3d/SpatialRoom.h"
#include "sound/plugins/dsp/SndBuiltInEffect.h"

struct Snd3DInputSettings {
  uint8_t enabled = 0;
  uint8_t fullRendering = 0;
  float azimuth = 0.0f;  // counter-clockwise, 90 = left
  float elevation = 0.0f;
  uint8_t correctionEq = 0;
  uint8_t interpolated = 0;
  uint8_t roomEnabled = 0;
  uint8_t attenuation = 0;
  uint32_t attenuationCurve = 0;
  uint8_t reverb = 0;
  float distancePercent = 0.0f;
  float roomPercent = 0.0f;
  uint8_t roomSim = 0;
  float maxDistance = 100.0f;
  uint8_t switch0 = 0, switch1 = 0, switch2 = 0, switch3 = 0;
};

// A clockwise parameter azimuth as the core's counter-clockwise one.
inline float Snd3DAzimuthFromParameter(float a) { return a > 0.0f ? 360.0f - a : -a; }

// Angles and/or the distance percentage from an emitter-listener ray.
void Snd3DApplyEnginePosition(Snd3DInputSettings* s, bool angles, bool distance, const SndEmitterListenerPair& ray);

// Parameters of the 3D source effect (260/0).
class CSnd3DSourceParams : public CSndBuiltInParams<CSnd3DSourceParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t id, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  Snd3DInputSettings Get();
  Snd3DInputSettings settings;
};

// Per-voice parameters the 3D mixer reads for each input (260/4).
class CSnd3DInputParams : public CSndBuiltInParams<CSnd3DInputParams> {
 public:
  static const SndParamTable kTable;
  SNDRESULT SetParam(uint16_t id, const void* value, uint32_t size) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;
  Snd3DInputSettings Get();
  Snd3DInputSettings settings;
};

// --- voice budget ----------------------------------------------------------------

struct Snd3DVoiceBudgetNode {
  uint8_t linked = 0;
  uint8_t seen = 0;
  struct Entry {
    Snd3DVoiceBudgetNode* owner = nullptr;
    float priority = 0.0f;
    int32_t list = 0;  // 0 within the budget, 1 over it
    Entry* previous = nullptr;
    Entry* next = nullptr;
  } entry;
  Snd3DVoiceBudgetNode* previous = nullptr;  // in the list of all nodes
  Snd3DVoiceBudgetNode* next = nullptr;

  void ClearFlags() { linked = seen = 0; }
  bool OverBudget() const { return linked && entry.list == 1; }
};

constexpr uint32_t kSnd3DVoiceBudget = 10;

// Adds the frame callback unless it is there (on the audio thread, under
// the engine's lock).
void Snd3DVoiceBudgetEnsureRegistered();
// Once per processed block: marks the node seen with its priority (lower is
// louder), links it on first use; over the budget, `s` loses full rendering
// and reverb for this block.
void Snd3DVoiceBudgetRefresh(Snd3DVoiceBudgetNode* node, Snd3DInputSettings* s, float priority);
void Snd3DVoiceBudgetUnregister(Snd3DVoiceBudgetNode* node);
void Snd3DVoiceBudgetFrameCallback(int32_t isTerm);
// For tests: nodes in list 0 or 1, and whether the callback is installed.
uint32_t Snd3DVoiceBudgetCount(int32_t list);
bool Snd3DVoiceBudgetRegistered();

namespace spatial_core {

// One rendered source: binaural processor, room, and its budget node.
class SpSourceProcessor {
 public:
  explicit SpSourceProcessor(const spatial_memory::MANAGER& m) : m_room(m) { Reset(); }
  // 0, or 1 when the direction lookup failed or the room settings were invalid.
  int Configure(const Snd3DInputSettings& s);
  void Process(float* outLeft, float* outRight, const float* in, uint32_t count);
  void Reset();
  float AttenuationGain() const { return m_room.AttenuationGain(); }
  void ReleaseReverbs() { m_room.ReleaseReverbs(); }

  SpBinauralSource& Binaural() { return m_binaural; }
  SpRoomModel& Room() { return m_room; }
  Snd3DVoiceBudgetNode node;

 private:
  SpBinauralSource m_binaural;
  SpRoomModel m_room;
};

}  // namespace spatial_core
