/*
 * Computes one frame of a modulator's output, as a buffer of samples or, with a null buffer, as a
 * single value. The LFO carries its phase and filter state in the oscillator from frame to frame;
 * setup comes before the start phase, which is scaled by the waveform's period. The envelope
 * stores nothing: it lays out its stages again for the frame and continues from the previous value
 * handed in. Both take an age that already includes the frame, which therefore starts at age minus
 * frame size.
 */
#include "sound/hierarchy/SndModulatorSignal.h"

#include <math.h>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kMinIncrement = 1e-8f;

inline float Period(int32_t waveform) { return waveform == SND_LFO_SINE ? kTwoPi : 1.0f; }
inline bool KnownWaveform(int32_t w) { return w >= SND_LFO_SINE && w <= SND_LFO_SAW_DOWN; }

// Odd polynomial close to sine between -pi/2 and pi/2 only; SndLfoSine folds the rest of the
// period into that range first.
inline float Poly(float x) {
  const float x2 = x * x;
  return x * (0.9999966f + x2 * (-0.16664828f + x2 * (0.0083063254f + x2 * (-0.00018363654f))));
}

// Lengths of an audio-rate envelope fall on multiples of 4 samples.
inline int64_t Round4(int64_t v) { return (v + 2) & ~int64_t(3); }

// kHold outputs zero, kSlope adds a fixed amount per sample, kSet jumps to a level, and kRamp
// heads for a level due at the segment's end.
enum SegmentKind { kHold, kSlope, kSet, kRamp };
struct Segment {
  int64_t end;
  SegmentKind kind;
  float amount;  // slope per sample, level to set, or level to ramp to
};

// The level of the attack at a position (1 without an attack).
float AttackLevel(int64_t pos, int64_t d, int64_t h, float k) {
  if (h == 0) return 1.0f;
  if (pos <= d) return 0.0f;
  // Two straight halves of h samples meet at level k: with k 0.3 and h 100, 50 samples in gives
  // 0.15 and 150 gives 0.65.
  if (pos <= d + h) return k * float(pos - d) / float(h);
  return k + (1.0f - k) * float(pos - d - h) / float(h);
}

}  // namespace

float SndLfoSine(float x) {
  if (x <= 0.5f * kPi) return Poly(x);
  if (x <= kPi) return Poly(kPi - x);
  if (x <= 1.5f * kPi) return -Poly(x - kPi);
  return -Poly(kTwoPi - x);
}

void SndLfoSetup(SndLfoOscillator* osc, float rate, int32_t waveform, float frequency, float smoothing) {
  const bool wasSine = osc->waveform == SND_LFO_SINE, isSine = waveform == SND_LFO_SINE;
  // Sine phase runs to 2 pi, the others to 1; rescaling keeps the place in the cycle, so pi
  // becomes 0.5.
  if (wasSine != isSine) osc->phase = isSine ? osc->phase * kTwoPi : osc->phase / kTwoPi;
  osc->waveform = waveform;
  osc->increment = frequency / rate * (isSine ? kTwoPi : 1.0f);
  if (smoothing > 0.0f) {
    // Smoothing moves the low-pass cutoff from half the rate (near 0) down to the LFO's frequency
    // (at 1). A frequency of rate / 8 with smoothing 0.5 gives rate / 4, hence coefficient -0.268
    // and gain 0.732. Gain is 1 + coefficient so that a constant input passes at its own level.
    const float cutoff = rate * 0.5f * powf(2.0f * frequency / rate, smoothing);
    const float h = cosf(kTwoPi * cutoff / rate);
    const float b = 2.0f - h;
    osc->coefficient = sqrtf(b * b - 1.0f) - b;
    osc->gain = 1.0f + osc->coefficient;
  } else {
    osc->coefficient = 0.0f;
    osc->gain = 1.0f;
  }
}

void SndLfoSetStartPhase(SndLfoOscillator* osc, float initialPhaseDegrees) {
  const float period = Period(osc->waveform);
  float phase = initialPhaseDegrees * period / 360.0f;
  // Triangle and rising saw are shifted to start at half their depth, as the sine does at phase 0.
  if (osc->waveform == SND_LFO_TRIANGLE) phase += 0.25f;
  else if (osc->waveform == SND_LFO_SAW_UP) phase += 0.5f;
  if (phase < 0.0f) phase += period;
  else if (phase >= period) phase -= period;
  osc->phase = fmodf(phase, period);
}

void SndLfoGenerate(SndLfoOscillator* osc, float* out, uint32_t n, float endDepth, float startDepth,
                    float pulseWidth) {
  if (!KnownWaveform(osc->waveform)) {
    for (uint32_t i = 0; i < n; ++i) out[i] = 0.0f;
    return;
  }
  const int32_t w = osc->waveform;
  const float period = Period(w);
  const float increment = osc->increment > kMinIncrement ? osc->increment : kMinIncrement;
  const float step = n ? (endDepth - startDepth) / float(n) : 0.0f;
  const float g = osc->gain, c = osc->coefficient;
  float phase = osc->phase, depth = startDepth, y = osc->previous;
  for (uint32_t i = 0; i < n; ++i) {
    // Phase and depth advance before the sample is formed, so the last sample lands on endDepth.
    // One subtraction wraps the phase as long as the increment is below a period.
    phase += increment;
    if (phase >= period) phase -= period;
    depth += step;
    if (w == SND_LFO_SINE) {
      out[i] = depth * (1.0f + SndLfoSine(phase)) * 0.5f;
      continue;
    }
    float x;
    switch (w) {
      case SND_LFO_TRIANGLE: x = 2.0f * (phase <= 0.5f ? phase : 1.0f - phase) * depth; break;
      case SND_LFO_SQUARE: x = phase <= pulseWidth ? depth : 0.0f; break;
      case SND_LFO_SAW_UP: x = phase * depth; break;
      default: x = (1.0f - phase) * depth; break;
    }
    y = g * x - c * y;
    out[i] = y;
  }
  osc->previous = y;
  // At zero frequency the minimum increment moves only the local phase; the stored one stays put.
  if (osc->increment > 0.0f) osc->phase = fmodf(phase, period);
}

SndModulatorFrame SndLfoFrame(SndLfoParams* lfo, uint32_t age, uint32_t frameSize, float* audio) {
  SndLfoOscillator* osc = &lfo->osc;
  const float period = Period(osc->waveform);
  osc->phase = fmodf(osc->phase, period);
  const int64_t before = int64_t(age) - frameSize;
  // Depth fades in linearly over the attack: with attack 1000, depth 1 and frames of 256, age 512
  // runs from 0.256 to 0.512. A zero attack skips the division, since neither position is below
  // it.
  const float d0 = before < int64_t(lfo->attack) ? lfo->depth * float(before) / float(lfo->attack) : lfo->depth;
  const float d1 = age < lfo->attack ? lfo->depth * float(age) / float(lfo->attack) : lfo->depth;
  SndModulatorFrame f = {0.0f, 0.0f, 0.0f, false};
  if (audio) {
    SndLfoGenerate(osc, audio, frameSize, d1, d0, lfo->pulseWidth);
    f.value = frameSize ? audio[frameSize - 1] : 0.0f;
    f.peak = d1;
    f.low = f.value;
    for (uint32_t i = 0; i < frameSize; ++i) f.low = fminf(f.low, audio[i]);
    return f;
  }
  // Skips all but one sample; SndLfoGenerate takes the last step, so the phase ends where a full
  // frame would leave it.
  if (osc->increment > 0.0f && frameSize > 1)
    osc->phase = fmodf(osc->phase + float(frameSize - 1) * osc->increment, period);
  float sample = 0.0f;
  SndLfoGenerate(osc, &sample, 1, d0, d0, lfo->pulseWidth);
  f.value = f.peak = f.low = sample;
  return f;
}

SndModulatorFrame SndEnvelopeFrame(const SndEnvelopeParams& env, uint32_t age, uint32_t startOffset,
                                   uint32_t releasePoint, float previous, uint32_t frameSize, float* audio) {
  const bool ar = audio != nullptr;
  auto len = [ar](int64_t v) { return ar ? Round4(v) : v; };
  const int64_t n = frameSize;
  int64_t p = int64_t(age) - n;
  const bool first = p == 0;
  const int64_t d = int64_t(startOffset) & ~int64_t(3);
  int64_t e = len(releasePoint) + d;
  const int64_t h = len(env.attack / 2);
  const int64_t a = len(env.decay);
  const int64_t rl = len(env.release);
  const float k = env.attackCurve, l = env.sustainLevel, s = env.startLevel;

  // A restarted envelope skips the part of its attack below its level.
  if (s > 0.0f) {
    double t;
    // Inverts the attack curve to find when it reaches s: with k 0.5 and h 100, s 0.25 gives 50
    // and 0.75 gives 150. The release point moves by the same skip, so release still comes at the
    // same age.
    if (k <= s || k <= 0.0f) t = k >= 1.0f ? double(h) : h + double(s - k) / (1.0 - k) * h;
    else t = double(h) * s / k;
    const int64_t skip = len(int64_t(t));
    p += skip;
    e += skip;
  }

  Segment segs[6];
  int count = 0;
  segs[count++] = {d, kHold, 0.0f};
  // Stage ends are capped at the release point, so an early release cuts the attack or decay short
  // and leaves later stages empty.
  const int64_t attackHalf = d + h < e ? d + h : e;
  const int64_t attackEnd = d + 2 * h < e ? d + 2 * h : e;
  const int64_t decayEnd = d + 2 * h + a;
  segs[count++] = {attackHalf, kSlope, h ? k / float(h) : 0.0f};
  segs[count++] = {attackEnd, kSlope, h ? (1.0f - k) / float(h) : 0.0f};
  segs[count++] = {decayEnd < e ? decayEnd : e, kSlope, a ? (l - 1.0f) / float(a) : 0.0f};
  if (e < decayEnd) {
    // Released before the end of the decay.
    const float reached = AttackLevel(e < d + 2 * h ? e : d + 2 * h, d, h, k);
    if (reached > l) {
      // x is the time the decay slope needs to fall from the reached level to sustain, capped by
      // the decay left and the release length. Released at full level with l 0.5, a 400 and rl
      // 1000, x is 400: the level ramps to 0.6 over 200 samples, then to 0 over the other 800.
      int64_t x = a ? int64_t(double(reached - l) / ((1.0 - l) / double(a))) : 0;
      if (x > decayEnd - e) x = decayEnd - e;
      if (x > rl) x = rl;
      const int64_t half = len(x / 2);
      const float from = x > 0 && rl > 0 ? l + float(half) * l / float(rl) : l;
      segs[count++] = {e + half, half ? kRamp : kSet, from};
    }
  } else {
    segs[count++] = {e, kSet, l};
  }
  segs[count++] = {e + rl, kRamp, 0.0f};

  float v = first ? s : previous;
  float peak = s, low = v;
  int64_t pos = p;
  int64_t left = n;
  float* out = audio;
  for (int i = 0; i < count && left > 0; ++i) {
    const Segment& g = segs[i];
    if (pos >= g.end) {
      // A level set by an empty stage applies when its boundary is reached.
      if (g.kind == kSet && pos == g.end) v = g.amount;
      continue;
    }
    const int64_t c = left < g.end - pos ? left : g.end - pos;
    float slope = 0.0f;
    if (g.kind == kHold) {
      if (peak < 0.0f) peak = 0.0f;
      if (low > 0.0f) low = 0.0f;
      if (out)
        for (int64_t j = 0; j < c; ++j) out[j] = 0.0f;
    } else {
      if (g.kind == kSet) v = g.amount;
      else slope = g.kind == kSlope ? g.amount : (g.amount - v) / float(g.end - pos);
      // Segments are linear, so checking both ends is enough to find the extremes.
      if (v > peak) peak = v;
      if (v < low) low = v;
      const float from = v;
      if (out)
        for (int64_t j = 0; j < c; ++j) out[j] = from + slope * float(j + 1);
      v = from + slope * float(c);
      if (g.kind == kSet) v = g.amount;
      if (v > peak) peak = v;
      if (v < low) low = v;
    }
    if (out) out += c;
    pos += c;
    left -= c;
  }
  SndModulatorFrame f = {v, peak, low, false};
  // Also true when the release ends exactly on the frame's last sample, so no extra silent frame
  // is needed to finish.
  if (pos >= segs[count - 1].end) {
    if (left > 0 && out)
      for (int64_t j = 0; j < left; ++j) out[j] = 0.0f;
    f.value = 0.0f;
    if (f.low > 0.0f) f.low = 0.0f;
    f.finished = true;
  }
  return f;
}
