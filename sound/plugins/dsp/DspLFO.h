// The low-frequency oscillators of the modulation effects: five waveforms,
// an optional one-pole smoothing of the non-sine ones, a pulse width for the
// square, and per-channel start phases spread by speaker position or at
// random. Each sample is either a unipolar gain factor between 1 - depth and
// 1 (gain modulation) or a bipolar value between -depth and depth (a swept
// delay).
#pragma once

#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndPluginInterfaces.h"

namespace DSP {

enum LFOWaveform : uint32_t {
  LFO_SINE = 0,
  LFO_TRIANGLE = 1,
  LFO_SQUARE = 2,
  LFO_SAW_UP = 3,
  LFO_SAW_DOWN = 4,
};

enum LFOSpreadMode : uint32_t {
  LFO_SPREAD_LEFT_RIGHT = 0,
  LFO_SPREAD_FRONT_REAR = 1,
  LFO_SPREAD_CIRCULAR = 2,
  LFO_SPREAD_RANDOM = 3,
};

// The oscillator settings as the owners' parameter objects keep them.
struct LFOParams {
  uint32_t waveform = LFO_SINE;
  float frequency = 1.0f;   // Hz
  float smoothing = 0.0f;   // fraction 0-1
  float pulseWidth = 0.5f;  // fraction 0-1
  float phaseOffset = 0.0f; // degrees, added to every channel
  float phaseSpread = 0.0f; // degrees
  uint32_t spreadMode = LFO_SPREAD_LEFT_RIGHT;
};

struct LFO {
  float S = 0.0f;      // smoothing state
  float b = 1.0f;      // smoothing input gain
  float a = 0.0f;      // smoothing feedback
  float phase = 0.0f;  // radians for the sine, cycles otherwise
  float increment = 0.0f;
  uint32_t waveform = LFO_SINE;

  // Smoothing coefficients (b, a) of a one-pole low-pass whose corner moves
  // geometrically from half the rate (smoothing 0) to the frequency (1).
  static void SmoothingCoefficients(float sampleRate, const LFOParams& p, float* b, float* a);
  // The corner frequency of that low-pass (half the rate without smoothing).
  static double SmoothingCorner(float sampleRate, const LFOParams& p);
  // Coefficients, Update, then the start phase `offsetDegrees` (the
  // triangle and the rising saw start at their middle value).
  void Setup(float sampleRate, const LFOParams& p, float offsetDegrees);
  // Frequency, coefficients and waveform; the phase continues (converted
  // between radians and cycles when the sine comes or goes).
  void Update(float sampleRate, const LFOParams& p, float b, float a);

  // `frames` values into `out`; sample k uses the depth
  // depthStart + (k + 1) x depthStep. False (nothing written, state kept)
  // for a waveform above 4.
  bool Unipolar(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth);
  bool Bipolar(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth);

 private:
  template <bool kBipolar>
  bool Generate(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth);
};

// One start offset in degrees per channel of `config` (its count from the
// low 8 bits), spread by mode, each plus the phase offset. The random mode
// draws from the engine's shared generator.
void LFOPhaseOffsets(SndChannelConfig config, const LFOParams& p, float* out);

// One oscillator per channel served, allocated at Init for that many.
class LFOSet {
 public:
  // Count = the channel count of `config`; start phases by LFOPhaseOffsets.
  // 1, or 52 when the oscillators cannot be allocated (the set is then empty).
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SndChannelConfig config, float sampleRate,
                 const LFOParams& p);
  // New settings for every oscillator; the phases continue.
  void Update(float sampleRate, const LFOParams& p);
  void Term(SND::ISndPluginMemAlloc* allocator);

  uint32_t Count() const { return m_count; }
  LFO& operator[](uint32_t i) { return m_lfos[i]; }
  const LFO& operator[](uint32_t i) const { return m_lfos[i]; }

 private:
  LFO* m_lfos = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
};

}  // namespace DSP
