#include "sound/plugins/dynamics/SndCompressorExpander.h"

#include <math.h>

#include <algorithm>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"

// --- parameters ----------------------------------------------------------------

namespace {

// Threshold and output gain within the gains a setting may ask for, ratios
// up to a brick wall (0 and below count as 1), times up to a minute.
constexpr std::array<SndParamRange, 7> DynamicsRanges(double threshold, double attack, double release) {
  return {{
      SndGainDbRange(0, threshold),
      {1, SND_PARAM_FLOAT, 0.0, 1000.0, 4.0},
      {2, SND_PARAM_FLOAT, 0.0, 60.0, attack},
      {3, SND_PARAM_FLOAT, 0.0, 60.0, release},
      SndGainDbRange(4, 0.0),
      SndByteRange(5, 1),
      SndByteRange(6, 1),
  }};
}
constexpr std::array<SndParamRange, 7> kCompressorRanges = DynamicsRanges(-12.0, 0.01, 0.1);
constexpr std::array<SndParamRange, 7> kExpanderRanges = DynamicsRanges(-30.0, 0.1, 0.01);

float Default(const SndParamTable* table, uint16_t id) { return float(table->Find(id)->fallback); }

}  // namespace

const SndParamTable CSndCompressorParams::kTable = SndParamTableOf(kCompressorRanges);
const SndParamTable CSndExpanderParams::kTable = SndParamTableOf(kExpanderRanges);

CSndDynamicsParams::CSndDynamicsParams(const SndParamTable* table)
    : values{Default(table, 0), Default(table, 1), Default(table, 2), Default(table, 3),
             DSP::DbToLinear(Default(table, 4)), uint8_t(Default(table, 5)), uint8_t(Default(table, 6))},
      m_table(table) {}

SNDRESULT CSndDynamicsParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(*m_table, paramID, value, size);
  switch (paramID) {
    case 0: return v.Float(&values.threshold);
    case 1: return v.Float(&values.ratio);
    case 2: return v.Float(&values.attack);
    case 3: return v.Float(&values.release);
    case 4: return v.DbAsLinear(&values.outputGain);
    case 5: return v.FirstByte(&values.lfe);
    case 6: return v.FirstByte(&values.link);
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndDynamicsParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, *m_table);
  r.F32(0, &values.threshold);
  r.F32(1, &values.ratio);
  r.F32(2, &values.attack);
  r.F32(3, &values.release);
  r.DbAsLinear(4, &values.outputGain);
  r.U8(5, &values.lfe);
  r.U8(6, &values.link);
  return SND_Success;
}

// --- gain laws -------------------------------------------------------------------

namespace {

// Ratios above kMaxRatio act as kMaxRatio (infinity would make 0 x
// infinity of the expander's gain); 0, negative and not a number as 1.
constexpr float kMaxRatio = 1e6f;
float ValidRatio(float ratio) { return ratio > 0.0f ? (ratio < kMaxRatio ? ratio : kMaxRatio) : 1.0f; }

// The overshoot (or shortfall) the detector follows, at most
// DSP::kMaxOvershootDb; none for a threshold that is not a number.
float ValidTarget(float t) { return t > 0.0f ? (t < DSP::kMaxOvershootDb ? t : DSP::kMaxOvershootDb) : 0.0f; }

// Compressor: overshoot above the threshold, attack while it grows, the gain
// (1/ratio - 1) x g dB.
struct CompressorLaw {
  float slope;
  explicit CompressorLaw(float ratio) : slope(1.0f / ValidRatio(ratio) - 1.0f) {}
  static float Target(float level, float threshold) {
    return ValidTarget(level - threshold);
  }
  static bool Attacking(float t, float g) { return t - g >= 0.0f; }
  float Gain(float g) const {
    // A ratio below 1 boosts instead: at most by DSP::kMaxGainDb.
    const float db = std::min(slope * g, DSP::kMaxGainDb);
    return db * 0.05f < DSP::kLowestDecimalExponent ? 0.0f : DSP::FastPow10(db, DSP::kPow10Db);
  }
};

// Expander: shortfall below the threshold, attack while it shrinks, the gain
// -(ratio - 1) x g dB.
struct ExpanderLaw {
  float excess;
  explicit ExpanderLaw(float ratio) : excess(ValidRatio(ratio) - 1.0f) {}
  static float Target(float level, float threshold) {
    return ValidTarget(threshold - level);
  }
  static bool Attacking(float t, float g) { return t - g < 0.0f; }
  float Gain(float g) const {
    const float db = std::max(excess * g, -DSP::kMaxGainDb);
    return -db * 0.05f < DSP::kLowestDecimalExponent ? 0.0f : DSP::FastPow10(db, -DSP::kPow10Db);
  }
};

}  // namespace

// --- effect ----------------------------------------------------------------------

SNDRESULT CSndDynamicsEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                   SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_allocator = allocator;
  m_params = static_cast<CSndDynamicsParams*>(params);
  m_channels = format->NumChannels();
  m_sampleRate = format->uSampleRate;
  const SndDynamicsValues& v = m_params->values;
  m_attackTime = v.attack;
  m_attackCoef = DSP::TimeCoefficient(v.attack, float(m_sampleRate));
  m_releaseTime = v.release;
  m_releaseCoef = DSP::TimeCoefficient(v.release, float(m_sampleRate));
  m_linked = v.link != 0 && m_channels > 1;
  m_detectorCount = v.link != 0 ? 1 : m_channels;
  if (m_detectorCount) {
    m_detectors = SndPluginAllocArray<Detector>(allocator, m_detectorCount);
    if (!m_detectors) return SND_InsufficientMemory;
  }
  m_msCoef = float(exp(-43.066322 / double(m_sampleRate)));
  m_prevGain = v.outputGain;
  return SND_Success;
}

void CSndDynamicsEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_detectors);
}

SNDRESULT CSndDynamicsEffect::Reset() {
  for (uint32_t i = 0; m_detectors && i < m_detectorCount; ++i) m_detectors[i] = Detector{0.0f, 0.0f};
  return SND_Success;
}

void CSndDynamicsEffect::RefreshCoefficients(const SndDynamicsValues& v) {
  if (v.attack != m_attackTime) {
    m_attackTime = v.attack;
    m_attackCoef = DSP::TimeCoefficient(v.attack, float(m_sampleRate));
  }
  if (v.release != m_releaseTime) {
    m_releaseTime = v.release;
    m_releaseCoef = DSP::TimeCoefficient(v.release, float(m_sampleRate));
  }
}

void CSndDynamicsEffect::Execute(SndAudioBuffer* io) {
  if (io->uValidFrames == 0) return;
  const SndDynamicsValues v = m_params->values;
  RefreshCoefficients(v);
  if (m_law == kCompressor) {
    if (m_linked)
      Run<CompressorLaw, true>(io, v);
    else
      Run<CompressorLaw, false>(io, v);
  } else {
    if (m_linked)
      Run<ExpanderLaw, true>(io, v);
    else
      Run<ExpanderLaw, false>(io, v);
  }
  DSP::ApplyGainRamp(io, m_prevGain, v.outputGain);
  m_prevGain = v.outputGain;
}

// Per sample (or frame, linked): the input power p into the mean square,
// its level L in dB, the target overshoot t, g following t with the attack
// or the release coefficient, and the gain of the new g.
template <class GainLaw, bool kLinked>
void CSndDynamicsEffect::Run(SndAudioBuffer* buffer, const SndDynamicsValues& v) {
  const GainLaw law(v.ratio);
  const float threshold = v.threshold, msCoef = m_msCoef, attack = m_attackCoef, release = m_releaseCoef;
  const uint32_t n = buffer->uValidFrames;
  const uint32_t channels = buffer->NumChannels() < m_channels ? buffer->NumChannels() : m_channels;
  auto step = [&](Detector& d, float p) {
    d.ms = p + (d.ms - p) * msCoef;
    const float level = DSP::kLnToPowerDb * DSP::FastLn(d.ms);
    const float t = GainLaw::Target(level, threshold);
    const float coef = GainLaw::Attacking(t, d.g) ? attack : release;
    d.g = DSP::FlushSubnormal(t + (d.g - t) * coef);
    return law.Gain(d.g);
  };
  if (kLinked) {
    const float inv = 1.0f / float(m_channels);
    Detector d = m_detectors[0];
    for (uint32_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (uint32_t c = 0; c < channels; ++c) {
        const float x = buffer->Channel(c)[i];
        sum += x * x;
      }
      const float gain = step(d, sum * inv + 1e-25f);
      for (uint32_t c = 0; c < channels; ++c) buffer->Channel(c)[i] *= gain;
    }
    m_detectors[0] = ValidDetector(d);
    return;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    float* x = buffer->Channel(c);
    Detector d = m_detectors[c];
    for (uint32_t i = 0; i < n; ++i) x[i] *= step(d, x[i] * x[i] + 1e-25f);
    m_detectors[c] = ValidDetector(d);
  }
}
