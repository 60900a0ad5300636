/*
 * Generates a tone, noise or silence, with an optional frequency sweep and envelope. Init copies
 * the parameters and settles from them the cycle length, envelope slopes, frequency offsets and
 * the one routine to run; Reset relies on these, so it comes after. Execute cuts the request at
 * the end of the last loop, lets the routine fill the first channel and copies that to the others.
 * Each routine calls StartCall once, then sends every sample through Tail, which applies envelope
 * and level and advances the cycle. While playing, only the level and the two frequencies are read
 * again from the live parameters.
 */
#include "sound/plugins/sources/SndSignalGenerator.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/sources/SndWavetables.h"

namespace {

constexpr uint32_t kPinkRows = 30;
// The counter stays within 30 bits, so the trailing-zero count of a non-zero counter is 0 to 29
// and always names an existing row.
constexpr uint32_t kPinkMask = (1u << kPinkRows) - 1;
constexpr float kPinkScale = 0.12903225f;  // 4 / 31
constexpr uint32_t kNoiseSeedStart = 22222;
// All generators draw from this one seed, so the noise of each depends on how much the others have
// drawn.
uint32_t g_noiseSeed = kNoiseSeedStart;

// A uniform draw in [0, 1) from the engine's generator.
float Uniform() { return float(SndRandom30()) * 9.3132257e-10f; }  // 2^-30

// A random offset in [lo, hi); no draw when the bounds are equal.
float Offset(float lo, float hi) { return lo == hi ? lo : lo + (hi - lo) * Uniform(); }

}  // namespace

void SndSignalGeneratorResetNoiseSeed() { g_noiseSeed = kNoiseSeedStart; }

namespace {

// Frequencies within 0-96 kHz and their offsets as wide either way, times
// up to an hour; shapes, waveforms, envelope modes and channel masks keep
// any value (those the generator does not know have their own meaning).
constexpr SndParamRange kSignalGeneratorRanges[] = {
    SndGainDbRange(0, 0.0),
    {1, SND_PARAM_FLOAT, 0.0, kSndGreatestFrequency, 440.0},
    {2, SND_PARAM_FLOAT, -kSndGreatestFrequency, kSndGreatestFrequency, 0.0},
    {3, SND_PARAM_FLOAT, -kSndGreatestFrequency, kSndGreatestFrequency, 0.0},
    SndByteRange(4, 0),
    SndWordRange(5, 0),
    {6, SND_PARAM_FLOAT, 0.0, kSndGreatestFrequency, 0.0},
    {7, SND_PARAM_FLOAT, -kSndGreatestFrequency, kSndGreatestFrequency, 0.0},
    {8, SND_PARAM_FLOAT, -kSndGreatestFrequency, kSndGreatestFrequency, 0.0},
    SndWordRange(9, 0),
    SndWordRange(10, 0),
    {11, SND_PARAM_FLOAT, 0.0, 3600.0, 1.0},
    {12, SND_PARAM_FLOAT, 0.0, 3600.0, 0.0},
    {13, SND_PARAM_FLOAT, 0.0, 3600.0, 0.0},
    {14, SND_PARAM_FLOAT, 0.0, 3600.0, 0.0},
    SndGainDbRange(15, 0.0),
    {16, SND_PARAM_FLOAT, 0.0, 3600.0, 0.0},
    SndWordRange(17, 4),
};

}  // namespace

const SndParamTable CSndSignalGeneratorParams::kTable = SndParamTableOf(kSignalGeneratorRanges);

SNDRESULT CSndSignalGeneratorParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  switch (paramID) {
    case 0: return v.Float(&levelDb);
    case 1: return v.Float(&startFrequency);
    case 2: return v.Float(&startOffsetMin);
    case 3: return v.Float(&startOffsetMax);
    case 4: return v.FirstByte(&sweep);
    case 5: return v.Word(reinterpret_cast<uint32_t*>(&sweepShape));
    case 6: return v.Float(&endFrequency);
    case 7: return v.Float(&endOffsetMin);
    case 8: return v.Float(&endOffsetMax);
    case 9: return v.Word(reinterpret_cast<uint32_t*>(&waveform));
    case 10: return v.Word(reinterpret_cast<uint32_t*>(&envelopeMode));
    case 11: return v.Float(&duration);
    case 12: return v.Float(&attack);
    case 13: return v.Float(&decay);
    case 14: return v.Float(&sustain);
    case 15: return v.Float(&sustainLevelDb);
    case 16: return v.Float(&release);
    case 17: return v.Word(&channelMask);
    default: return SND_Success;  // other IDs are ignored
  }
}

SNDRESULT CSndSignalGeneratorParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  // The reads follow the block's layout, not the IDs: the end frequency (6) stands before the
  // start offsets (2 and 3). Another order would put values into the wrong fields.
  r.F32(0, &levelDb);
  r.F32(1, &startFrequency);
  r.F32(6, &endFrequency);
  r.F32(2, &startOffsetMin);
  r.F32(3, &startOffsetMax);
  r.U8(4, &sweep);
  r.I32(5, &sweepShape);
  r.F32(7, &endOffsetMin);
  r.F32(8, &endOffsetMax);
  r.I32(9, &waveform);
  r.I32(10, &envelopeMode);
  r.F32(11, &duration);
  r.F32(12, &attack);
  r.F32(13, &decay);
  r.F32(14, &sustain);
  r.F32(15, &sustainLevelDb);
  r.F32(16, &release);
  r.U32(17, &channelMask);
  return SND_Success;
}

// --- set-up ----------------------------------------------------------------------------

SNDRESULT CSndSignalGeneratorSource::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                                          SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (!params) return SND_Fail;
  m_allocator = allocator;
  m_params = static_cast<CSndSignalGeneratorParams*>(params);
  m_fixed = *m_params;
  const CSndSignalGeneratorParams& p = m_fixed;
  m_rate = format->uSampleRate ? format->uSampleRate : 48000;
  m_ceiling = std::min(float(m_rate) * 0.5f, 20000.0f);
  SndSetSourceFormat(format, SndSourceChannelConfig(p.channelMask, SND_CHANNEL_CONFIG_MONO_CENTER));

  m_loopCount = context->GetLoopCount();
  m_finite = m_loopCount != 0;

  const float rate = float(m_rate);
  uint32_t* len = m_segmentLengths;
  if (p.envelopeMode == 1) {
    len[0] = DSP::SecondsToFrames(p.attack, rate);
    len[1] = DSP::SecondsToFrames(p.decay, rate);
    len[2] = DSP::SecondsToFrames(p.sustain, rate);
    len[3] = DSP::SecondsToFrames(p.release, rate);
    // Summed in 64 bits so that long segments cap instead of wrapping, and before empty segments
    // are raised to 1 below, so those placeholders do not lengthen the cycle. The raised lengths
    // only keep the slope divisions from dividing by zero.
    m_cycleLength = uint32_t(std::min<uint64_t>(uint64_t(len[0]) + len[1] + len[2] + len[3], UINT32_MAX));
    for (const int s : {0, 1, 3})
      if (len[s] == 0) len[s] = 1;
    const float sustainLevel = powf(10.0f, p.sustainLevelDb / 20.0f);
    m_slopes[0] = 1.0f / float(len[0]);
    // A sustain level of -20 dB is 0.1, so the decay falls by 0.9 over its length and the release
    // by the remaining 0.1 over its own.
    m_slopes[1] = -(1.0f - sustainLevel) / float(len[1]);
    m_slopes[2] = 0.0f;
    m_slopes[3] = -sustainLevel / float(len[3]);
  } else if (m_loopCount == 1) {
    // A single play without an envelope still gets 5 ms ramps at both ends (240 frames at 48000
    // Hz), so that it does not start or stop with a step. They add to the duration.
    len[0] = len[3] = DSP::SecondsToFrames(0.005f, rate);
    len[1] = 0;
    len[2] = DSP::SecondsToFrames(p.duration, rate);
    m_cycleLength = uint32_t(std::min<uint64_t>(uint64_t(len[0]) + len[2] + len[3], UINT32_MAX));
    m_slopes[0] = 1.0f / float(len[0]);
    m_slopes[1] = m_slopes[2] = 0.0f;
    m_slopes[3] = -1.0f / float(len[3]);
  } else {
    // Looped or endless play has no ramps: with all slopes 0 the envelope stays at the 1 that
    // Reset gives it, and cycles join without a dip.
    len[0] = len[1] = len[3] = 0;
    len[2] = DSP::SecondsToFrames(p.duration, rate);
    m_cycleLength = len[2];
    for (float& s : m_slopes) s = 0.0f;
  }
  // With a loop count of 0 this is 0 too, but Execute ignores it as long as m_finite is false.
  m_endPosition = uint64_t(m_loopCount) * m_cycleLength;

  m_table = nullptr;
  m_startOffset = m_endOffset = 0.0f;
  if (p.waveform == 5) {
    m_pinkRows = SndPluginAllocArray<float>(allocator, kPinkRows);
    if (!m_pinkRows) return SND_InsufficientMemory;
    memset(m_pinkRows, 0, kPinkRows * sizeof(float));
    m_pinkCounter = 0;
    m_pinkSum = 0.0f;
  } else if (p.waveform >= 0 && p.waveform <= 3) {
    // Drawn once here, so that StartCall adds the same offset on each call and the pitch does not
    // jump between buffers.
    m_startOffset = Offset(p.startOffsetMin, p.startOffsetMax);
    if (p.sweep) m_endOffset = Offset(p.endOffsetMin, p.endOffsetMax);
    m_table = SndWavetable(uint32_t(p.waveform));
  }

  // Second-order Butterworth low-pass at 0.375 x rate for 4 x rate, by the
  // bilinear transform.
  const float k = tanf(3.1415927f * (0.375f * rate) / (4.0f * rate));
  // The rate cancels out of k, so the coefficients are the same at any rate: k is about 0.303, c
  // about 3.30 and b0 about 0.0605. The gain for a constant input is 1.
  const float c = 1.0f / k, sqrt2 = 1.4142135f;
  const float b0 = 1.0f / (c * c + sqrt2 * c + 1.0f);
  for (Lowpass& f : m_lowpass) f = Lowpass{b0, 2.0f * b0, b0, 2.0f * b0 * (1.0f - c * c), b0 * (c * c - sqrt2 * c + 1.0f), 0, 0, 0, 0};

  const bool curved = p.sweepShape == 1;
  switch (p.waveform) {
    case 0:
      m_routine = !p.sweep ? &CSndSignalGeneratorSource::GenerateSine
                  : curved ? &CSndSignalGeneratorSource::GenerateSineSweepCurved
                           : &CSndSignalGeneratorSource::GenerateSineSweepLinear;
      break;
    case 1:
    case 2:
    case 3:
      m_routine = !p.sweep ? &CSndSignalGeneratorSource::GenerateWave
                  : curved ? &CSndSignalGeneratorSource::GenerateWaveSweepCurved
                           : &CSndSignalGeneratorSource::GenerateWaveSweepLinear;
      break;
    case 4: m_routine = &CSndSignalGeneratorSource::GenerateWhiteNoise; break;
    case 5: m_routine = &CSndSignalGeneratorSource::GeneratePinkNoise; break;
    default: m_routine = &CSndSignalGeneratorSource::GenerateSilence; break;
  }
  return SND_Success;
}

SNDRESULT CSndSignalGeneratorSource::Reset() {
  m_position = 0;
  m_cyclePosition = 0;
  m_tableIndex = 0;
  m_tableFraction = 0.0f;
  m_segment = 0;
  m_inSegment = 0;
  // Starts at 0 where an attack ramp follows, otherwise at 1. Tail uses the same condition when a
  // cycle wraps, and the two have to agree.
  m_envelope = m_fixed.envelopeMode == 1 || m_loopCount == 1 ? 0.0f : 1.0f;
  // Starts the smoother at the present level, so the voice does not fade in from 0.
  m_level.Start(powf(10.0f, m_params ? DSP::LimitGainDb(m_params->levelDb) / 20.0f : 0.0f), m_rate);
  for (Lowpass& f : m_lowpass) f.x1 = f.x2 = f.y1 = f.y2 = 0.0f;
  return SND_Success;
}

// Lets the current cycle finish: with a cycle of 1000 frames and position 2300, the position
// becomes 300 and 700 frames remain. The slopes from Init stay, so a loop without an envelope ends
// without a fade.
SNDRESULT CSndSignalGeneratorSource::StopLooping() {
  m_finite = true;
  m_loopCount = 1;
  if (m_cycleLength) m_position %= m_cycleLength;
  m_endPosition = m_cycleLength;
  return SND_Success;
}

void CSndSignalGeneratorSource::Execute(SndAudioBuffer* out) {
  uint32_t n = out->uMaxFrames;
  if (m_finite) n = uint32_t(std::min<uint64_t>(n, m_position < m_endPosition ? m_endPosition - m_position : 0));
  out->uValidFrames = uint16_t(n);
  if (n > 0) {
    (this->*m_routine)(out->Channel(0), n);
    m_position += n;
    SndCopyFirstChannel(out, n);
  }
  // The end is reported together with the last frames, not by an empty buffer after them.
  out->eState = m_finite && m_position >= m_endPosition ? SND_NoMoreData : SND_DataReady;
}

// --- the routines ------------------------------------------------------------------------

float CSndSignalGeneratorSource::Lowpass::Process(float x) {
  const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

float CSndSignalGeneratorSource::Sweep::At(float position) const {
  switch (law) {
    case kLinearPos: return start + slope * position;
    case kSquared: return start + slope * position * position;
    case kRoot: return start + slope * sqrtf(position);
    default: return start;
  }
}

void CSndSignalGeneratorSource::StartCall() {
  m_level.Retarget(powf(10.0f, DSP::LimitGainDb(m_params->levelDb) * 0.05f));
  // A value that is no number goes to the lower limit. At 48000 Hz the ceiling is 20000, so 25000
  // becomes 19999. Staying above 0 matters, as GenerateTable converts the step to an unsigned
  // integer.
  const auto limit = [this](float f) { return f < 0.001f || !(f == f) ? 0.001f : f >= m_ceiling ? m_ceiling - 1.0f : f; };
  m_startFrequency = limit(m_params->startFrequency + m_startOffset);
  m_endFrequency = limit(m_params->endFrequency + m_endOffset);
}

// A cycle of no length gives no slope (the frequency stays at the start).
CSndSignalGeneratorSource::Sweep CSndSignalGeneratorSource::MakeSweep(SweepKind kind, uint32_t cycleScale) const {
  Sweep s;
  s.start = m_startFrequency;
  // The length is counted in table samples, like the position passed to At, so that their ratio
  // runs from 0 to 1 over a cycle.
  const float length = float(m_cycleLength) * float(cycleScale), delta = m_endFrequency - m_startFrequency;
  if (kind == kFixed) return s;
  if (kind == kLinear) {
    s.law = Sweep::kLinearPos;
    s.slope = length > 0.0f ? delta / length : 0.0f;
  } else if (m_startFrequency < m_endFrequency) {
    // A rising sweep starts slowly, a falling one steeply. Halfway through the cycle, 100 to 500
    // Hz stands at 100 + 400 x 0.25 = 200, and 500 to 100 Hz at 500 - 400 x 0.707, about 217.
    s.law = Sweep::kSquared;
    s.slope = length > 0.0f ? delta / (length * length) : 0.0f;
  } else {
    s.law = Sweep::kRoot;
    s.slope = length > 0.0f ? delta / sqrtf(length) : 0.0f;
  }
  return s;
}

float CSndSignalGeneratorSource::Tail(float s) {
  // Moves on by at most one segment per sample, so a segment of length 0 still takes one sample at
  // its own slope. The last segment holds until the cycle wraps.
  if (m_inSegment >= m_segmentLengths[m_segment] && m_segment < 3) {
    m_inSegment = 0;
    ++m_segment;
  }
  // The slope is added before use: an attack of 240 frames starts at 1/240 and reaches 1 on its
  // last frame.
  m_envelope += m_slopes[m_segment];
  ++m_inSegment;
  const float y = s * m_envelope * m_level.Next();
  // The wrap restarts the envelope and, through m_cyclePosition, the sweep. The table position is
  // left alone, so the waveform has no phase jump there.
  if (++m_cyclePosition >= m_cycleLength) {
    m_cyclePosition = 0;
    m_segment = 0;
    m_inSegment = 0;
    m_envelope = m_fixed.envelopeMode == 1 || m_loopCount == 1 ? 0.0f : 1.0f;
  }
  return y;
}

// Table positions per sample p = frequency x 512 / (oversampling x rate),
// read with linear interpolation; with oversampling each output sample is
// the last of four table samples through the three low-pass filters.
template <uint32_t kOversampling>
void CSndSignalGeneratorSource::GenerateTable(float* out, uint32_t frames, SweepKind kind) {
  StartCall();
  // Comes after StartCall, which sets the limited frequencies that MakeSweep reads.
  const Sweep sweep = MakeSweep(kind, kOversampling);
  const float* t = m_table;
  const float scale = float(kSndWavetableSize) / (float(kOversampling) * float(m_rate));
  uint32_t i = m_tableIndex;
  float f = m_tableFraction;
  for (uint32_t k = 0; k < frames; ++k) {
    // The frequency is worked out once per output sample. At 48000 Hz without oversampling, 440 Hz
    // gives p = 4.693: i moves by 4 and f by 0.693.
    const float p = sweep.At(float(m_cyclePosition) * float(kOversampling)) * scale;
    const uint32_t pi = uint32_t(p);
    const float pf = p - float(pi);
    float s = 0.0f;
    for (uint32_t j = 0; j < kOversampling; ++j) {
      const float a = t[i & 511];
      s = a + (t[(i + 1) & 511] - a) * f;
      i += pi;
      f += pf;
      // f is at most 1 and pf below 1, so one subtraction is enough. An f of exactly 1 simply
      // reads the next entry.
      if (f > 1.0f) {
        f -= 1.0f;
        i += 1;
      }
      i &= 511;
      // All four samples have to pass through the filters to keep their state right, though only
      // the last result is used.
      if (kOversampling > 1) s = m_lowpass[2].Process(m_lowpass[1].Process(m_lowpass[0].Process(s)));
    }
    out[k] = Tail(s);
  }
  // Kept for the next call, so that the wave continues in phase across buffers.
  m_tableIndex = i;
  m_tableFraction = f;
}

void CSndSignalGeneratorSource::GenerateSine(float* out, uint32_t n) { GenerateTable<1>(out, n, kFixed); }
void CSndSignalGeneratorSource::GenerateSineSweepLinear(float* out, uint32_t n) { GenerateTable<1>(out, n, kLinear); }
void CSndSignalGeneratorSource::GenerateSineSweepCurved(float* out, uint32_t n) { GenerateTable<1>(out, n, kCurved); }
void CSndSignalGeneratorSource::GenerateWave(float* out, uint32_t n) { GenerateTable<4>(out, n, kFixed); }
void CSndSignalGeneratorSource::GenerateWaveSweepLinear(float* out, uint32_t n) { GenerateTable<4>(out, n, kLinear); }
void CSndSignalGeneratorSource::GenerateWaveSweepCurved(float* out, uint32_t n) { GenerateTable<4>(out, n, kCurved); }

float CSndSignalGeneratorSource::White() {
  g_noiseSeed = g_noiseSeed * 196314165u + 907633515u;
  return float(int32_t(g_noiseSeed)) * 4.6566129e-10f;  // 2^-31
}

void CSndSignalGeneratorSource::GenerateWhiteNoise(float* out, uint32_t frames) {
  StartCall();
  for (uint32_t k = 0; k < frames; ++k) out[k] = Tail(White());
}

void CSndSignalGeneratorSource::GeneratePinkNoise(float* out, uint32_t frames) {
  StartCall();
  for (uint32_t k = 0; k < frames; ++k) {
    m_pinkCounter = (m_pinkCounter + 1) & kPinkMask;
    // Each sample renews at most one row: row 0 every second sample, row 1 every fourth, and so
    // on; counter 12 (binary 1100) renews row 2. A counter of 0 has no set bit and __builtin_ctz
    // is undefined for it, so no row changes.
    if (m_pinkCounter != 0) {
      const uint32_t row = uint32_t(__builtin_ctz(m_pinkCounter));
      // Exchanging one row's old value for its new one keeps the sum current without adding up all
      // 30 rows.
      m_pinkSum -= m_pinkRows[row];
      m_pinkRows[row] = White();
      m_pinkSum += m_pinkRows[row];
    }
    const float y = Tail((m_pinkSum + White()) * kPinkScale);
    // Thirty rows and one fresh draw can add up to 31 in size, which the scale turns into 4, so
    // rare peaks need limiting.
    out[k] = std::clamp(y, -1.0f, 1.0f);
  }
}

void CSndSignalGeneratorSource::GenerateSilence(float* out, uint32_t frames) {
  StartCall();
  // Silence still goes through Tail, so the level and the cycle advance as for the other
  // waveforms.
  for (uint32_t k = 0; k < frames; ++k) out[k] = Tail(0.0f);
}
