// The room a 3D source is heard in: a distance attenuation and one of two
// reverbs (a comb and allpass reverberator, a two-line room simulation),
// each allocated when asked for and freed when switched off. Both run in
// place on the stereo pair with the dry signal in their output.
#pragma once

#include "sound/partner/3d/SpatialCore.h"

namespace spatial_core {

enum : int32_t {
  SP_REVERB_ROOM_SIM = 0,
  SP_REVERB_COMBS = 1,
};

struct SpRoomSettings {
  uint8_t attenuation = 1;
  uint8_t reverb = 0;
  int32_t law = 0;   // 1: the law with factor 1.8; else the 0.75 law
  int32_t kind = 0;  // SP_REVERB_*
  int32_t curve = 0;  // 0 quadratic, 1 linear, 2 inverse, 3 min(linear, inverse), 4+ none
  float minDistance = 0.0f;  // e, percent
  float distance = 0.0f;     // g, percent: 0 at the minimum distance, 100 at the maximum
  float room = 0.0f;         // f, percent
};

// Parallel combs and series allpasses per channel.
class NEWVERB {
 public:
  NEWVERB();
  void SetWet(float v);
  void SetDry(float v);
  void SetRoomSize(float v);
  void SetDamping(float v);
  void SetWidth(float v);
  void SetMode(float v);
  void SetOutputGain(float v) { m_outputGain = v; }
  void Clear();
  void Process(float* left, float* right, uint32_t count);

  float Wet() const { return m_wet; }
  float Dry() const { return m_dry; }
  float Feedback() const { return m_combs[0][0].feedback; }

 private:
  static constexpr int kCombs = 8, kAllpasses = 4, kSlot = 1640;
  struct Comb {
    float feedback, store, damp1, damp2;
    float* buffer;
    int32_t length, index;
  };
  struct Allpass {
    float feedback;
    float* buffer;
    int32_t length, index;
  };
  void Update();

  float m_fixedGain = 0.015f;
  float m_roomSize = 0.0f, m_effectiveRoomSize = 0.0f;
  float m_damping = 0.0f, m_effectiveDamping = 0.0f;
  float m_wet = 0.0f, m_wet1 = 0.0f, m_wet2 = 0.0f, m_dry = 0.0f, m_width = 0.0f, m_mode = 0.0f;
  float m_outputGain = 1.0f;
  Comb m_combs[2][kCombs];
  Allpass m_allpasses[2][kAllpasses];
  float m_buffers[2 * (kCombs + kAllpasses)][kSlot];
};

// Two recirculating lines read by 32 taps, cross-mixed and diffused.
class SpRoomSim {
 public:
  SpRoomSim();
  void Configure(uint8_t law, float distancePercent, float roomPercent);
  void Reset();
  void Process(float* left, float* right, uint32_t count);

  int32_t RingLast() const { return m_h; }
  int32_t Tap(int k) const { return m_taps[k]; }
  float Level(int k) const { return k == 0 ? m_level1 : m_level2; }

  static constexpr int kLine = 48000;

 private:
  void SetUpLines();

  struct Header {
    uint8_t flag;
    float distance, size, room;
  } m_header = {0, 0.0f, 0.1f, 1.0f};
  int32_t m_initialised = 0;
  float m_target1 = 0.0f, m_level1 = 0.0f, m_target2 = 0.0f, m_level2 = 0.0f;
  float m_room = 0.0f;
  float m_size = 0.0f;
  float m_d = 0.0f, m_e = 0.0f, m_f = 0.0f;
  float m_y1 = 0.0f, m_y2 = 0.0f;
  int32_t m_write = 0, m_h = 0;
  float m_line1[kLine];
  float m_line2[kLine];
  int32_t m_taps[32] = {};
  uint8_t m_law = 0;
};

class SpRoomModel {
 public:
  explicit SpRoomModel(const spatial_memory::MANAGER& m);
  ~SpRoomModel() { ReleaseReverbs(); }
  SpRoomModel(const SpRoomModel&) = delete;
  SpRoomModel& operator=(const SpRoomModel&) = delete;

  // 0, or 1 for invalid settings (both reverbs then off).
  int Configure(const SpRoomSettings& s);
  void Reset();
  void Process(float* left, float* right, uint32_t count);
  float AttenuationGain() const { return m_gain; }
  bool AttenuationActive() const { return m_active != 0; }
  // The reverberator first, then the room simulation.
  void ReleaseReverbs() {
    m_combs.Release();
    m_roomSim.Release();
  }

  NEWVERB* Combs() const { return m_combs.Get<NEWVERB>(); }
  SpRoomSim* RoomSim() const { return m_roomSim.Get<SpRoomSim>(); }

 private:
  uint8_t m_active = 0;
  float m_gain = 1.0f;
  spatial_memory::OwnedBlock m_roomSim;
  spatial_memory::OwnedBlock m_combs;
};

}  // namespace spatial_core
