// The processing blocks of the room reverb: an exact delay, a Schroeder
// allpass, the early-reflection renderer and the four-line feedback delay
// network (a diffuse unit), with the decay design both reverbs share.
#pragma once

#include <stdint.h>

#include "sound/core/SndPluginInterfaces.h"

namespace DSP {

// While alive, results and inputs below the float range count as 0 on this
// thread (the processor's flush-to-zero modes), as the hardware the engine
// targets processes them; a recirculating tail otherwise spends its last
// seconds in the subnormal range, where each operation costs tens of times
// more. The previous modes come back at the end of the scope.
class ScopedFlushSubnormals {
 public:
  ScopedFlushSubnormals();
  ~ScopedFlushSubnormals();
  ScopedFlushSubnormals(const ScopedFlushSubnormals&) = delete;
  ScopedFlushSubnormals& operator=(const ScopedFlushSubnormals&) = delete;

 private:
  uint64_t m_saved;
};

// Output = input delayed by exactly Length() samples (at least 4).
class ReverbDelay {
 public:
  // 1, or 52 when the buffer cannot be allocated (the delay is then empty).
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t length);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  void ProcessInPlace(float* samples, uint32_t frames);
  void Process(const float* in, float* out, uint32_t frames);

  uint32_t Length() const { return m_length; }
  // Line access for the owners that run several lines in step.
  float* Buffer() const { return m_buffer; }
  uint32_t Position() const { return m_pos; }
  void SetPosition(uint32_t pos) { m_pos = pos; }

 private:
  uint32_t m_length = 0;
  float* m_buffer = nullptr;
  uint32_t m_pos = 0;
};

// y = xd + gain (x - yd), xd and yd the input and output `length` samples ago.
class ReverbAllpass {
 public:
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t length, float gain);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  void Process(float* samples, uint32_t frames);
  void SetGain(float gain) { m_gain = gain; }
  float Gain() const { return m_gain; }
  uint32_t Length() const { return m_length; }

 private:
  uint32_t m_length = 0;
  float* m_pairs = nullptr;  // {delayed input, delayed output} per position
  uint32_t m_pos = 0;
  float m_gain = 0.0f;
};

struct ReflectionTap {
  float timeMs;
  float gain;
};

// Taps of two sides read from one circular buffer. Each tap's delay is its
// time relative to the earliest tap of both sides, so the first reflection
// leaves with no delay (the owner's pre-delay supplies it).
class EarlyReflections {
 public:
  enum { kMaxTaps = 64 };
  // 1; 2 for a side with no taps or more than 64, or a span that reaches
  // 65536 samples; 52 when the buffer cannot be allocated.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, float scaleParam, const ReflectionTap* left,
                 const ReflectionTap* right, uint32_t leftCount, uint32_t rightCount, uint32_t sampleRate);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  // Overwrites both outputs.
  void Process(const float* in, float* outLeft, float* outRight, uint32_t frames);

  struct Side {
    float gains[kMaxTaps];
    uint16_t reads[kMaxTaps];
    uint16_t nextToWrap;
    uint16_t count;  // after dropping taps of equal delay
  };
  uint32_t Length() const { return m_length; }
  const Side& Left() const { return m_sides[0]; }
  const Side& Right() const { return m_sides[1]; }

 private:
  uint32_t m_length = 0;
  float* m_buffer = nullptr;
  uint32_t m_write = 0;
  Side m_sides[2] = {};
};

// The decay of a recirculating line of `length` samples: 60 dB in `reverbTime`
// seconds, with high frequencies decaying `hfRatio` times faster. Reverb
// times below 1 ms (or not a number) count as 1 ms, ratios of 0 or below
// (or not a number) as 1, above kMaxHfRatio as kMaxHfRatio.
constexpr float kMaxHfRatio = 100.0f;
float SafeReverbTime(float reverbTime);
float SafeHfRatio(float hfRatio);
// The pole b of a line's filter y = b y' + g (1 - b) D (g the line's decay
// per pass), kept where the loop stays stable: below 1, and no lower than
// where the gain at half the sample rate, g (1 - b) / (1 + b), reaches
// sqrt(g) (high frequencies ring at most twice the reverb time). A high-
// frequency ratio below 1 with a short reverb time would design poles
// beyond -1, and a tail that grows without bound.
double LimitLinePole(double b, double g);

// Four lines in a Householder feedback network, each damped by a one-pole
// absorption filter. Lines ascend in length.
class DiffuseUnit {
 public:
  // The ratio that keeps the damping pole of the longest line inside the unit circle.
  static double LimitRatio(uint32_t longest, float reverbTime, float hfRatio, uint32_t sampleRate);

  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const uint32_t lengths[4], float reverbTime, float hfRatio,
                 uint32_t sampleRate);
  void SetDecay(float reverbTime, float hfRatio, uint32_t sampleRate);
  // The four lines; the owner terminates the input delay.
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Reset();
  // Adds the unit's output (+, -, +, - of the filtered lines) into `out`.
  void Process(const float* in, float* out, uint32_t frames);
  // Also adds (+, +, -, -) into `out2`.
  void ProcessTwoOutputs(const float* in, float* out1, float* out2, uint32_t frames);

  ReverbDelay lines[4];
  struct LineFilter {
    float y = 0.0f;
    float gain = 0.0f;
    float negPole = 0.0f;  // -b: y = b y' + G D
  } filters[4];
  ReverbDelay inputDelay;

 private:
  void SetLineFilter(int line, float reverbTime, double hfRatio, uint32_t sampleRate);
  template <bool kTwo>
  void Run(const float* in, float* out1, float* out2, uint32_t frames);
};

}  // namespace DSP
