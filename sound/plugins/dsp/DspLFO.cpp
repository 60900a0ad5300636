/*
 * Generates low-frequency modulation signals, one oscillator per channel, as gain factors or as
 * signed values. LFOSet::Init works out a start offset for each channel and hands it to Setup; a
 * later Update changes frequency, smoothing and waveform but keeps the place in the cycle.
 * Generate cuts a block into runs in which the waveform follows one formula, and advances the
 * phase before it computes each value. Phase and smoothing state then carry over to the next
 * block.
 */
#include "sound/plugins/dsp/DspLFO.h"

#include <math.h>

#include <new>

#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

namespace DSP {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kMinIncrement = 1e-8f;

inline float Period(uint32_t waveform) { return waveform == LFO_SINE ? kTwoPi : 1.0f; }

// sin x for x in [-pi/2, pi/2].
inline float SinPoly(float x) {
  const float x2 = x * x;
  return x * (0.9999966f + x2 * (-0.16664828f + x2 * (0.0083063254f + x2 * -0.00018363654f)));
}

// The frequency the oscillators run at: 0 for a negative one or not a
// number (the smallest step), at most half the sample rate.
inline float ValidFrequency(float sampleRate, const LFOParams& p) {
  const float half = sampleRate * 0.5f;
  return p.frequency > 0.0f ? (p.frequency < half ? p.frequency : half) : 0.0f;
}

// The smoothing within its 0 to 1; not a number: none.
inline float ValidSmoothing(const LFOParams& p) {
  return p.smoothing > 0.0f ? (p.smoothing < 1.0f ? p.smoothing : 1.0f) : 0.0f;
}

// A phase or a smoothing state that is not finite (from a not-a-number
// offset or depth) starts again from 0 instead of staying so for good.
inline float Finite(float v) { return v - v == 0.0f ? v : 0.0f; }

}  // namespace

// Between the oscillator's frequency and half the sample rate, so the
// smoothing's pole stays inside the unit circle: a stopped oscillator
// (frequency 0) holds its smoothed value.
double LFO::SmoothingCorner(float sampleRate, const LFOParams& p) {
  const double half = double(sampleRate * 0.5f);
  const float smoothing = ValidSmoothing(p);
  if (smoothing == 0.0f) return half;
  const float f = ValidFrequency(sampleRate, p);
  if (f == 0.0f) return 0.0;
  // Equals half x (half / f) to the power -smoothing. At 48000 Hz with f = 2.4 and smoothing 0.5
  // the corner is 24000 / 100 = 240 Hz, the geometric mean of the two ends.
  return half * exp(-double(smoothing) * log(half / double(f)));
}

void LFO::SmoothingCoefficients(float sampleRate, const LFOParams& p, float* b, float* a) {
  if (ValidSmoothing(p) == 0.0f) {
    *b = 1.0f;
    *a = 0.0f;
    return;
  }
  const float fc = float(SmoothingCorner(sampleRate, p));
  const float angle = kTwoPi * fc / sampleRate;
  // c is at least 1, so the root below is real and a lies between -1 and 0. With b = 1 + a, a
  // constant input passes at gain 1; a corner of 0 gives a = -1 and b = 0, which holds the old
  // value.
  const float c = float(2.0 - cos(double(angle)));
  const float c2 = c * c - 1.0f;
  *a = float(sqrt(double(c2)) - double(c));
  *b = 1.0f + *a;
}

void LFO::Update(float sampleRate, const LFOParams& p, float newB, float newA) {
  increment = ValidFrequency(sampleRate, p) / sampleRate;
  if (p.waveform == LFO_SINE) increment *= kTwoPi;
  b = newB;
  a = newA;
  // The stored waveform is still the old one here and tells the unit of phase: a phase of 0.25
  // cycles becomes 1.5708 radians. Changes among the non-sine waveforms need no conversion.
  if (p.waveform != waveform) {
    if (p.waveform == LFO_SINE)
      phase *= kTwoPi;
    else if (waveform == LFO_SINE)
      phase *= 0.15915494f;
  }
  waveform = p.waveform;
}

void LFO::Setup(float sampleRate, const LFOParams& p, float offsetDegrees) {
  float nb, na;
  SmoothingCoefficients(sampleRate, p, &nb, &na);
  // Update runs first because Period needs the new waveform; the phase it may convert is replaced
  // below.
  Update(sampleRate, p, nb, na);
  const float period = Period(waveform);
  float e = offsetDegrees * period * 0.0027777778f;
  if (waveform == LFO_TRIANGLE) e += 0.25f;
  if (waveform == LFO_SAW_UP) e += 0.5f;
  if (e < 0.0f) e += period;
  if (e >= period) e -= period;
  phase = Finite(float(fmod(double(e), double(period))));
}

template <bool kBipolar>
bool LFO::Generate(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth) {
  if (waveform > LFO_SAW_DOWN) return false;
  const float inc = increment < kMinIncrement ? kMinIncrement : increment;
  const float period = Period(waveform);
  float ends[4];
  uint32_t segments;
  switch (waveform) {
    case LFO_SINE:
      ends[0] = kHalfPi, ends[1] = kPi, ends[2] = kPi + kHalfPi, ends[3] = kTwoPi;
      segments = 4;
      break;
    case LFO_TRIANGLE:
      ends[0] = 0.5f, ends[1] = 1.0f;
      segments = 2;
      break;
    case LFO_SQUARE:
      ends[0] = pulseWidth, ends[1] = 1.0f;
      segments = 2;
      break;
    default:
      ends[0] = 1.0f;
      segments = 1;
      break;
  }
  float phi = phase, s = S;
  const float sb = b, sa = a;
  uint32_t k = 0;
  while (k < frames) {
    uint32_t seg = 0;
    while (seg + 1 < segments && !(phi < ends[seg])) ++seg;
    // With a segment end of 0.5, a phase of 0.3 and an increment of 0.08 the span is 2.5 and the
    // count 3. The third sample, at phase 0.54, still uses the old segment's formula, and the next
    // run picks the new one.
    const float span = (ends[seg] - phi) / inc;
    // At least one sample, also for a phase at its segment's end or an
    // increment too large to count.
    uint32_t count = span > 1.0f ? (span < 4294967040.0f ? uint32_t(ceilf(span)) : UINT32_MAX) : 1;
    if (count > frames - k) count = frames - k;
    // The phase of sample j of the run is its start plus (j + 1) increments,
    // formed by a product so that it does not drift over long blocks.
    const float runStart = phi;
    for (uint32_t j = 0; j < count; ++j, ++k) {
      phi = runStart + float(j + 1) * inc;
      // k counts through the whole block, not the run, so the depth ramp goes on across segments.
      const float d = depthStart + float(k + 1) * depthStep;
      if (waveform == LFO_SINE) {
        float v;
        switch (seg) {
          case 0: v = SinPoly(phi); break;
          case 1: v = SinPoly(kPi - phi); break;
          case 2: v = -SinPoly(phi - kPi); break;
          default: v = -SinPoly(kTwoPi - phi); break;
        }
        // With depth 0.4 the unipolar sine runs from 0.6 to 1. The sine skips the smoothing filter
        // and leaves its state as it was.
        out[k] = kBipolar ? d * v : (1.0f - d) + d * (1.0f + v) * 0.5f;
        continue;
      }
      float v;
      switch (waveform) {
        case LFO_TRIANGLE:
          if (kBipolar)
            v = seg == 0 ? 4.0f * phi - 1.0f : 4.0f * (1.0f - phi) - 1.0f;
          else
            v = seg == 0 ? 2.0f * phi : 2.0f * (1.0f - phi);
          break;
        case LFO_SQUARE: v = seg == 0 ? 1.0f : (kBipolar ? -1.0f : 0.0f); break;
        case LFO_SAW_UP: v = kBipolar ? 2.0f * phi - 1.0f : phi; break;
        default: v = kBipolar ? 1.0f - 2.0f * phi : 1.0f - phi; break;
      }
      // Depth is applied before the filter, so a depth change is smoothed along with the waveform,
      // while the 1 - d offset follows at once.
      s = sb * (d * v) - sa * s;
      out[k] = kBipolar ? s : (1.0f - d) + s;
    }
    if (seg + 1 == segments && phi >= period) phi -= period;
  }
  // An increment of 0 marks a stopped oscillator. It ran this block with the smallest step, to
  // keep the span division finite, but stores nothing, so the next block starts from the same
  // state.
  if (increment != 0.0f) {
    S = Finite(s);
    increment = inc;
    phase = Finite(float(fmod(double(phi), double(period))));
  }
  return true;
}

bool LFO::Unipolar(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth) {
  return Generate<false>(out, frames, depthStart, depthStep, pulseWidth);
}
bool LFO::Bipolar(float* out, uint32_t frames, float depthStart, float depthStep, float pulseWidth) {
  return Generate<true>(out, frames, depthStart, depthStep, pulseWidth);
}

void LFOPhaseOffsets(SndChannelConfig config, const LFOParams& p, float* out) {
  const uint32_t n = SndChannelCount(config);
  const uint32_t mask = SndChannelMask(config);
  const bool right = (mask & 0x2) != 0, centre = (mask & 0x4) != 0, left = (mask & 0x1) != 0;
  const bool rear = (mask & (0x10 | 0x200)) != 0;
  const float spread = p.phaseSpread;
  // Ignores indices beyond the channel count, so that out is never written past its n entries
  // whatever speakers the mask names.
  auto set = [&](uint32_t c, float v) {
    if (c < n) out[c] = v;
  };
  for (uint32_t c = 0; c < n; ++c) out[c] = 0.0f;
  const uint32_t rearFirst = right ? (centre ? 3 : 2) : 0;
  switch (p.spreadMode) {
    case LFO_SPREAD_LEFT_RIGHT:
      if (right) {
        set(1, spread);
        if (centre) set(2, spread * 0.5f);
      }
      if (rear) {
        set(rearFirst, 0.0f);
        set(rearFirst + 1, spread);
      }
      break;
    case LFO_SPREAD_FRONT_REAR:
      if (rear) {
        const uint32_t first = centre ? 3 : 2;
        set(first, spread);
        set(first + 1, spread);
      }
      break;
    case LFO_SPREAD_CIRCULAR:
      // With five channels, right, centre and rear present and a spread of 180, the offsets are 0,
      // 90, 45, 90 and 180 degrees before the common offset is added.
      if (!rear) {
        if (left || right) {
          set(1, spread);
          if (centre) set(2, spread * 0.5f);
        }
      } else {
        set(1, spread * 0.5f);
        if (centre) set(2, spread * 0.25f);
        set(rearFirst, spread * 0.5f);
        set(rearFirst + 1, spread);
      }
      break;
    case LFO_SPREAD_RANDOM:
      for (uint32_t c = 1; c < n; ++c) out[c] = spread * float(SndRandom15()) / 32767.0f;
      break;
    default: break;
  }
  for (uint32_t c = 0; c < n; ++c) out[c] += p.phaseOffset;
}

SNDRESULT LFOSet::Init(SND::ISndPluginMemAlloc* allocator, SndChannelConfig config, float sampleRate,
                       const LFOParams& p) {
  const uint32_t n = SndChannelCount(config);
  // Memory is replaced only for a larger count: going from 6 channels to 2 keeps the six
  // oscillators and serves two. Term comes first, so a failed allocation leaves the counts at 0.
  if (n > m_capacity) {
    Term(allocator);
    m_lfos = SndPluginAllocArray<LFO>(allocator, n);
    if (!m_lfos) return SND_InsufficientMemory;
    for (uint32_t i = 0; i < n; ++i) new (&m_lfos[i]) LFO();
    m_capacity = n;
  }
  m_count = n;
  float offsets[256];
  LFOPhaseOffsets(config, p, offsets);
  for (uint32_t i = 0; i < n; ++i) m_lfos[i].Setup(sampleRate, p, offsets[i]);
  return SND_Success;
}

void LFOSet::Update(float sampleRate, const LFOParams& p) {
  float b, a;
  // Computed once for the whole set, because the coefficients depend only on the sample rate and
  // the settings, not on the oscillator.
  LFO::SmoothingCoefficients(sampleRate, p, &b, &a);
  for (uint32_t i = 0; i < m_count; ++i) m_lfos[i].Update(sampleRate, p, b, a);
}

void LFOSet::Term(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_lfos);
  m_count = m_capacity = 0;
}

}  // namespace DSP
