// The signal core of the 3D-audio plug-ins: their memory services and the
// small blocks the binaural processor, the room reverbs and the virtual
// speakers are built from. Everything here is designed for 44,100 Hz
// whatever rate the engine runs at, processes at most 1024 frames a call
// and never allocates while processing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "sound/core/SndPluginInterfaces.h"

namespace spatial_memory {

// Where the core's large objects come from: allocate answers 0 and stores
// the block, or non-zero on failure; release gives a block back.
struct MANAGER {
  int (*allocate)(void* user, void** out, size_t size);
  void (*release)(void* user, void* block);
  void* user;
};

// A manager over a plug-in allocator (Malloc and Free, the allocator as the
// user word): the only kind the plug-ins use.
MANAGER PluginManager(SND::ISndPluginMemAlloc* allocator);

// At most one large object, released through the manager it was made with.
struct OwnedBlock {
  int (*allocate)(void* user, void** out, size_t size) = nullptr;
  void (*release)(void* user, void* block) = nullptr;
  void* user = nullptr;
  uint8_t owned = 0;
  void* object = nullptr;

  void SetManager(const MANAGER& m) {
    allocate = m.allocate;
    release = m.release;
    user = m.user;
  }
  MANAGER Manager() const { return MANAGER{allocate, release, user}; }
  template <class T>
  T* Get() const {
    return owned ? static_cast<T*>(object) : nullptr;
  }
  void Adopt(void* block) {
    object = block;
    owned = block ? 1 : 0;
  }
  // Nothing when empty; otherwise the flag is cleared before the release.
  void Release() {
    if (!owned) return;
    owned = 0;
    release(user, object);
    object = nullptr;
  }
};

// Allocates and constructs a T (from `args`); true when the allocation
// FAILED (*out is then null).
template <class T, class... A>
bool Grab(MANAGER m, T** out, A&&... args) {
  void* block = nullptr;
  if (m.allocate(m.user, &block, sizeof(T)) != 0 || !block) {
    *out = nullptr;
    return true;
  }
  *out = new (block) T(static_cast<A&&>(args)...);
  return false;
}

}  // namespace spatial_memory

namespace spatial_core {

constexpr float kCoreRate = 44100.0f;
constexpr uint32_t kMaxFrames = 1024;

// lo below, hi above, x otherwise (a NaN passes through).
inline float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// 10^(dB x 0.05) in double precision, rounded to float.
float DbToGain(float db);

// A delay of up to 64 samples whose read position glides (1.7 Hz) toward
// its target and reads between samples.
class SpInterpDelay {
 public:
  SpInterpDelay(float sampleRate, float delaySeconds);
  void SetDelayNow(int32_t samples);
  void SetDelayTarget(int32_t samples);
  void Process(float* io, uint32_t count);

  int32_t Target() const { return m_target; }
  float Current() const { return m_current; }

 private:
  float m_buffer[64];
  int32_t m_target;
  float m_sampleRate;
  int32_t m_size = 64;
  int32_t m_write = 0;
  float m_current;
  float m_coefficient;
};

// A gain that jumps, or approaches its target by 3 % at each refresh.
class SpGainSmoother {
 public:
  void Set(uint8_t immediate, float value);
  float Next();
  void Unset() { m_set = 0, m_current = 0.0f, m_smoothing = 0; }
  bool IsSet() const { return m_set != 0; }

 private:
  uint8_t m_set = 0;
  float m_current = 0.0f;
  uint8_t m_smoothing = 0;
  float m_target = 0.0f;
};

// y[n] = x[n] + sum c_j y[n-j], j = 1..N (N <= 64), whose coefficients can
// glide to new ones (3 % every 128 samples). Order 8 has an unrolled path.
class SpAllPoleFilter {
 public:
  static constexpr int32_t kMaxOrder = 64;
  void SetCoefficients(uint8_t immediate, int32_t order, const float* c, uint8_t fast);
  void Unset() { m_set = 0; }
  void Process(float* io, uint32_t count);

  bool IsSet() const { return m_set != 0; }
  int32_t Order() const { return m_order; }
  const float* Coefficients() const { return m_c; }
  // The N most recent outputs, newest first.
  const float* History() const { return m_history + m_ring; }

 private:
  void Morph();
  void ProcessGeneric(float* io, uint32_t count);

  uint8_t m_set = 0;
  int32_t m_order = 0;
  float m_c[kMaxOrder] = {};
  uint8_t m_morphing = 0;
  float m_target[kMaxOrder] = {};
  int32_t m_ring = 0;
  float m_history[2 * kMaxOrder] = {};
  uint8_t m_fast = 0;
};

// One second-order low-pass section that splits a channel into its low
// band (out) and the rest (left in place).
class SpCrossoverLowpass {
 public:
  void Design(float frequency, float gain, float q);
  void Split(float* io, float* low, uint32_t count);

 private:
  float m_rate = kCoreRate;
  float m_design[5] = {1, 0, 0, 0, 0};
  float m_active[5] = {1, 0, 0, 0, 0};
  float m_s1 = 0.0f, m_s2 = 0.0f;
};

struct SpEQBand {
  float frequency, q, gainDb;
};
struct SpEQSettings {
  uint8_t enabled = 0;
  SpEQBand bands[4] = {{100, 1, 0}, {100, 1, 0}, {100, 1, 0}, {100, 1, 0}};
};

// Four peaking bands in cascade on each of two channels.
class SpParametricEQ {
 public:
  SpParametricEQ();
  void Configure(const SpEQSettings& s);
  void Disable() { m_enabled = 0; }
  void Process(float* left, float* right, uint32_t count);
  bool Enabled() const { return m_enabled != 0; }

 private:
  struct Channel {
    float rate;
    float design[20];  // all b0, then all b1, b2, a1, a2
    float state[8];
    float active[20];  // b0 b1 b2 a1 a2 of band 0, then band 1 ...
  };
  uint8_t m_enabled = 0;
  Channel m_ch[2];
};

struct SpEQSelect {
  uint8_t enabled = 0;
  uint8_t customGains = 0;
  float gainsDb[4] = {0, 0, 0, 0};
};

// The correction equaliser: a fixed curve, optionally with gains of its own.
class SpEQUnit {
 public:
  SpEQUnit();
  void Configure(const SpEQSelect& select);
  void Disable() { m_eq.Disable(); }
  void Process(float* left, float* right, uint32_t count) { m_eq.Process(left, right, count); }
  bool Enabled() const { return m_eq.Enabled(); }

 private:
  void LoadCurve();
  SpEQSettings m_settings;
  SpParametricEQ m_eq;
};

struct SpStereoScratch {
  float data[2 * kMaxFrames];
  float* left = data;
  float* right = data + kMaxFrames;
  SpStereoScratch() {}
  SpStereoScratch(const SpStereoScratch&) = delete;
  SpStereoScratch& operator=(const SpStereoScratch&) = delete;
};

// Takes c(L - R), c = width / 2, out of a pair into (P, Q) = (f, -f).
struct SpSideExtractor {
  static void Process(float* p, float* q, float* left, float* right, float width, uint32_t count);
};

// a += b on both channels.
void AddStereo(float* aLeft, float* aRight, const float* bLeft, const float* bRight, uint32_t count);

}  // namespace spatial_core
