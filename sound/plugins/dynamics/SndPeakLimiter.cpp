/*
 * Limits peaks by delaying the signal and scaling it with a gain worked out from the undelayed
 * input. Parameter changes raise one of two flags: one refreshes coefficients, the other makes
 * Execute rebuild the buffers and reset them before any sample is processed. Run then carries the
 * detector states and the delay position from buffer to buffer, either with one shared detector or
 * with one per channel. The output gain is applied last, ramped from the value used in the
 * previous buffer.
 */
#include "sound/plugins/dynamics/SndPeakLimiter.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

// --- parameters ----------------------------------------------------------------

namespace {

// Threshold and output gain within the gains a setting may ask for, ratios
// up to a brick wall (0 and below count as 1), a look-ahead up to a second
// and a release up to a minute.
constexpr SndParamRange kPeakLimiterRanges[] = {
    SndGainDbRange(0, -12.0),
    {1, SND_PARAM_FLOAT, 0.0, 1000.0, 10.0},
    {2, SND_PARAM_FLOAT, 0.0, 1.0, 0.01},
    {3, SND_PARAM_FLOAT, 0.0, 60.0, 0.2},
    SndGainDbRange(4, 0.0),
    SndByteRange(5, 1),
    SndByteRange(6, 1),
};

}  // namespace

const SndParamTable CSndPeakLimiterParams::kTable = SndParamTableOf(kPeakLimiterRanges);

// Picks the flag along with the value: the look-ahead sets the delay length and the link switch
// the number of states, so these need new buffers, while threshold, ratio and release do not. The
// flag goes up only when the value was accepted.
SNDRESULT CSndPeakLimiterParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  SNDRESULT r;
  uint8_t* flag = &coefficientsChanged;
  switch (paramID) {
    case 0: r = v.Float(&threshold); break;
    case 1: r = v.Float(&ratio); break;
    case 3: r = v.Float(&release); break;
    case 4: r = v.DbAsLinear(&outputGain); break;
    case 2:
      r = v.Float(&lookAhead);
      flag = &rebuild;
      break;
    case 5:
      r = v.FirstByte(&lfe);
      flag = &rebuild;
      break;
    case 6:
      r = v.FirstByte(&link);
      flag = &rebuild;
      break;
    default: return SND_InvalidParameter;
  }
  if (r == SND_Success) *flag = 1;
  return r;
}

// The block follows the ID order, which differs from the member order: look-ahead comes before
// release. The output gain arrives in dB and is kept linear.
SNDRESULT CSndPeakLimiterParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &threshold);
  r.F32(1, &ratio);
  r.F32(2, &lookAhead);
  r.F32(3, &release);
  r.DbAsLinear(4, &outputGain);
  r.U8(5, &lfe);
  r.U8(6, &link);
  MarkChanged();
  return SND_Success;
}

// --- effect ----------------------------------------------------------------------

namespace {

// Overshoot of a peak over the threshold, in dB, at most
// DSP::kMaxOvershootDb; none for a threshold that is not a number.
inline float Target(float peak, float threshold) {
  // A full-scale peak of 1.0 is 0 dB, so a threshold of -12 dB gives an overshoot of 12 dB.
  const float t = DSP::kLnToDb * DSP::FastLn(peak) - threshold;
  return t > 0.0f ? (t < DSP::kMaxOvershootDb ? t : DSP::kMaxOvershootDb) : 0.0f;
}

// A gain state that a not-a-number or infinite input reached starts afresh.
inline void KeepValid(CSndPeakLimiterEffect::GainState& s) {
  // For an infinite or not-a-number sum, sum - sum is not a number and the comparison fails; a
  // finite sum gives 0. One test thus covers both g and peak.
  const float sum = s.g + s.peak;
  if (!(sum - sum == 0.0f)) s = CSndPeakLimiterEffect::GainState{0.0f, 0.0f, 0};
}

}  // namespace

// Rebuild uses m_allocator, m_params and m_format, so these are stored before it is called.
SNDRESULT CSndPeakLimiterEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                      SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_allocator = allocator;
  m_params = static_cast<CSndPeakLimiterParams*>(params);
  m_format = *format;
  m_prevGain = m_params->outputGain;
  RefreshCoefficients();
  return Rebuild();
}

void CSndPeakLimiterEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_delay);
  SndPluginFreeArray(allocator, m_states);
}

// New buffers for the channel count, the look-ahead and the link switch.
SNDRESULT CSndPeakLimiterEffect::Rebuild() {
  ReleaseMemory(m_allocator);
  m_channels = m_format.NumChannels();
  m_stateCount = m_params->link ? 1 : m_channels;
  const uint32_t frames = DSP::SecondsToFrames(m_params->lookAhead, float(m_format.uSampleRate));
  // At least one frame, because Run wraps its position by comparing it with L after each
  // increment.
  m_lookAhead = frames ? frames : 1;
  // The attack depends on the look-ahead in frames, so it is set here and not in
  // RefreshCoefficients.
  m_attackCoef = DSP::ExpCoefficient(-4.4f, float(m_lookAhead));
  if (m_channels) {
    m_delay = SndPluginAllocArray<float>(m_allocator, uint64_t(m_channels) * m_lookAhead);
    if (!m_delay) return SND_InsufficientMemory;
  }
  // The old position could lie beyond the end of a shorter delay.
  m_pos = 0;
  // A single channel has nothing to link and takes the per-channel path; its one state serves
  // either way.
  m_linked = m_params->link && m_channels != 1;
  if (m_stateCount) {
    m_states = SndPluginAllocArray<GainState>(m_allocator, m_stateCount);
    if (!m_states) return SND_InsufficientMemory;
  }
  // Cleared only after both allocations succeeded, so a failed rebuild is tried again in the next
  // Execute.
  m_params->rebuild = 0;
  return SND_Success;
}

// Also arms priming, so the next Run looks through the coming input before its first frame. The
// delay position may stay where it is, as the whole delay is zero.
SNDRESULT CSndPeakLimiterEffect::Reset() {
  if (m_delay) memset(m_delay, 0, sizeof(float) * size_t(m_channels) * m_lookAhead);
  for (uint32_t i = 0; m_states && i < m_stateCount; ++i) m_states[i] = GainState{0.0f, 0.0f, 0};
  m_prime = true;
  return SND_Success;
}

void CSndPeakLimiterEffect::RefreshCoefficients() {
  m_releaseCoef = DSP::TimeCoefficient(m_params->release, float(m_format.uSampleRate));
  // The comparison is false for not-a-number as well, so that also falls back to 1, which gives a
  // slope of 0 and no gain change.
  const float ratio = m_params->ratio > 0.0f ? m_params->ratio : 1.0f;
  // Ratio 10 gives (0.1 - 1) x 0.05 = -0.045. A 12 dB overshoot then yields the exponent -0.54, a
  // gain of about 0.29 or -10.8 dB, leaving 1.2 dB above the threshold.
  m_slope = float(double(1.0f / ratio - 1.0f) * 0.05);
}

void CSndPeakLimiterEffect::Execute(SndAudioBuffer* io) {
  CSndPeakLimiterParams& p = *m_params;
  if (p.coefficientsChanged) {
    RefreshCoefficients();
    p.coefficientsChanged = 0;
  }
  if (p.rebuild) {
    // On failure the buffer passes through unchanged.
    if (Rebuild() != SND_Success) return;
    Reset();
  }
  // Comes before the test for valid frames, so that a buffer without input still reaches the tail
  // handling.
  m_tail.Handle(io, m_lookAhead);
  if (io->uValidFrames == 0) return;
  if (m_linked)
    Run<true>(io);
  else
    Run<false>(io);
  DSP::ApplyGainRamp(io, m_prevGain, p.outputGain);
  m_prevGain = p.outputGain;
}

// Linked, one state follows the loudest channel of each frame and the delay is stored frame by
// frame. Otherwise each channel has its own state and its own run of L samples. Both layouts take
// channels x L floats.
template <bool kLinked>
void CSndPeakLimiterEffect::Run(SndAudioBuffer* buffer) {
  const uint32_t L = m_lookAhead, n = buffer->uValidFrames;
  const uint32_t channels = buffer->NumChannels() < m_channels ? buffer->NumChannels() : m_channels;
  const float threshold = m_params->threshold, attack = m_attackCoef, release = m_releaseCoef, slope = m_slope;
  const uint32_t scan = n < L ? n : L;
  // After a reset the detector first reads the look-ahead's worth of input
  // that lies ahead, so the first peak is held from the start.
  auto prime = [&](GainState& s, const float* x, bool inclusive) {
    for (uint32_t i = 0; i < scan; ++i) {
      const float a = fabsf(x[i]);
      // Must precede the peak update, since it compares with the old peak. With scan 4 and the
      // loudest sample at index 1, hold becomes 3. The inclusive form lets a later equal peak
      // renew the hold.
      if (inclusive ? a >= s.peak : a > s.peak) s.hold = scan - i;
      if (a > s.peak) s.peak = a;
    }
  };
  // One frame: hold or take the new peak, follow its overshoot, the gain.
  auto step = [&](GainState& s, float& target, float a) {
    // While the hold lasts, quieter samples only count it down. A louder sample, or the first one
    // after the hold ran out, becomes the new peak even if it is lower than the old one. The
    // target changes only then, which saves a logarithm on the other frames.
    if (s.hold != 0 && a <= s.peak) {
      --s.hold;
    } else {
      s.peak = a;
      s.hold = L;
      target = Target(a, threshold);
    }
    const float coef = target - s.g >= 0.0f ? attack : release;
    // Moves g towards the target by the fraction 1 - coef: from 0 towards 12 with coef 0.9 it goes
    // to 1.2.
    s.g = DSP::FlushSubnormal(target + (s.g - target) * coef);
    // A ratio below 1 boosts instead: at most by DSP::kMaxGainDb.
    const float y = std::min(slope * s.g, DSP::kMaxGainDb * 0.05f);
    return y < DSP::kLowestDecimalExponent ? 0.0f : DSP::FastPow10(y, DSP::kPow10Decimal);
  };
  if (kLinked) {
    GainState s = m_states[0];
    if (m_prime)
      for (uint32_t c = 0; c < channels; ++c) prime(s, buffer->Channel(c), false);
    // The target is not part of the saved state, so it is derived again from the held peak.
    float target = Target(s.peak, threshold);
    uint32_t pos = m_pos;
    for (uint32_t i = 0; i < n; ++i) {
      float* group = m_delay + size_t(pos) * m_channels;
      float m = 0.0f;
      for (uint32_t c = 0; c < channels; ++c) {
        const float x = buffer->Channel(c)[i];
        const float a = fabsf(x);
        if (a > m) m = a;
        buffer->Channel(c)[i] = group[c];
        group[c] = x;
      }
      // The buffer already holds the delayed samples here, while m was taken from the samples that
      // just entered the delay.
      const float gain = step(s, target, m);
      for (uint32_t c = 0; c < channels; ++c) buffer->Channel(c)[i] *= gain;
      if (++pos == L) pos = 0;
    }
    KeepValid(s);
    m_states[0] = s;
    m_pos = pos;
  } else {
    uint32_t pos = m_pos;
    for (uint32_t c = 0; c < channels; ++c) {
      GainState s = m_states[c];
      float* x = buffer->Channel(c);
      float* line = m_delay + size_t(c) * L;
      if (m_prime) prime(s, x, true);
      float target = Target(s.peak, threshold);
      // Every channel starts at the same position, as all the delay lines advance together; m_pos
      // is stored once after the loop.
      pos = m_pos;
      for (uint32_t i = 0; i < n; ++i) {
        const float in = x[i];
        const float d = line[pos];
        line[pos] = in;
        x[i] = d * step(s, target, fabsf(in));
        if (++pos == L) pos = 0;
      }
      KeepValid(s);
      m_states[c] = s;
    }
    m_pos = pos;
  }
  m_prime = false;
}
