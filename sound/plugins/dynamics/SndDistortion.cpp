/*
 * Runs sound through three filter bands, a waveshaping curve, a rectifier and three more bands,
 * then mixes in the unprocessed input, applies the output gain and blocks DC. Parameter writes
 * raise change flags; Refresh moves values and flags into a snapshot and redesigns the flagged
 * bands, and Execute works from that snapshot. The stages and the mix keep the last block's
 * settings beside the new ones, so drive, rectification, gain and mix glide over a block. Init has
 * to run first, as it gives these glides their starting values.
 */
#include "sound/plugins/dynamics/SndDistortion.h"

#include <math.h>
#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dsp/DspMix.h"

// --- parameters ----------------------------------------------------------------

namespace {

// Six bands as the biquad designs take them (ID/10 a band, field ID mod
// 10), the curve's type (other values act as none), drive, tone and
// rectification from 0 to 100, output gain and mix.
constexpr auto kDistortionRanges = SndBuildRanges<36>([](SndParamRanges& add) {
  for (uint16_t band = 0; band < SndDistortionValues::kBands; ++band)
    add.BiquadBand(uint16_t(10 * band), DSP::BIQUAD_LOW_SHELF, 1000.0, 1.0, 0.0);
  add.Add({60, SND_PARAM_FLOAT, -kSndParamAnyFloat, kSndParamAnyFloat, SND_DISTORTION_NONE});
  add.Add(SndPercentRange(61, 50.0));
  add.Add(SndPercentRange(62, 50.0));
  add.Add(SndPercentRange(63, 0.0));
  add.Add(SndGainDbRange(64, 0.0));
  add.Add(SndPercentRange(65, 100.0));
});

}  // namespace

const SndParamTable CSndDistortionParams::kTable = SndParamTableOf(kDistortionRanges);

// These repeat the table's fallbacks in stored form: its 0 dB output gain is the factor 1 here. A
// value that is not a number takes the table's fallback, so change a default in both places.
CSndDistortionParams::CSndDistortionParams() {
  for (SndDistortionBand& band : values.bands)
    band = SndDistortionBand{DSP::BIQUAD_LOW_SHELF, 0.0f, 1000.0f, 1.0f, 0, 1};
  values.type = SND_DISTORTION_NONE;
  values.drive = 50.0f;
  values.tone = 50.0f;
  values.rectification = 0.0f;
  values.changed = 1;
  values.outputGain = 1.0f;
  values.wetDry = 100.0f;
}

void CSndDistortionParams::MarkChanged() {
  for (SndDistortionBand& band : values.bands) band.changed = 1;
  values.changed = 1;
}

SNDRESULT CSndDistortionParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  SNDRESULT r;
  // The tens of an ID below 60 pick the band and the units its field: 23 is the Q of band 2. Units
  // 5 to 9 are refused.
  if (paramID < 60) {
    SndDistortionBand& band = values.bands[paramID / 10];
    switch (paramID % 10) {
      case 0: r = v.TruncatedUInt(&band.type); break;
      case 1: r = v.Float(&band.gainDb); break;
      case 2: r = v.Float(&band.frequency); break;
      case 3: r = v.Float(&band.q); break;
      case 4: r = v.FloatSwitch(&band.on); break;
      default: return SND_InvalidParameter;
    }
    if (r == SND_Success) band.changed = 1;
    return r;
  }
  switch (paramID) {
    case 60: r = v.TruncatedUInt(&values.type); break;
    case 61: r = v.Float(&values.drive); break;
    case 62: r = v.Float(&values.tone); break;
    case 63: r = v.Float(&values.rectification); break;
    // Gain and mix raise no flag: Execute reads them from the snapshot at every block, and the
    // flag only reruns the stage setups.
    case 64: return v.DbAsLinear(&values.outputGain);
    case 65: return v.Float(&values.wetDry);
    default: return SND_InvalidParameter;
  }
  if (r == SND_Success) values.changed = 1;
  return r;
}

SNDRESULT CSndDistortionParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  // A band takes 17 packed bytes, so band 2 starts at offset 34 and the whole layout is 126 bytes.
  // The type is an integer here but a float in SetParam.
  for (uint16_t b = 0; b < SndDistortionValues::kBands; ++b) {
    SndDistortionBand& band = values.bands[b];
    r.U32(uint16_t(10 * b), &band.type);
    r.F32(uint16_t(10 * b + 1), &band.gainDb);
    r.F32(uint16_t(10 * b + 2), &band.frequency);
    r.F32(uint16_t(10 * b + 3), &band.q);
    r.U8(uint16_t(10 * b + 4), &band.on);
  }
  r.U32(60, &values.type);
  r.F32(61, &values.drive);
  r.F32(62, &values.tone);
  r.F32(63, &values.rectification);
  r.DbAsLinear(64, &values.outputGain);
  r.F32(65, &values.wetDry);
  MarkChanged();
  return SND_Success;
}

// --- stages ----------------------------------------------------------------------

namespace DSP {

namespace {

inline float Clamp1(float y) { return y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y); }

// 10^(-drive/100), 0 where its exponent leaves the fast power's range.
inline float OutputLevel(float drive) {
  // Drive 0 gives 1, 50 about 0.32 and 100 gives 0.1, countering part of the pregain.
  return drive * 0.01f > 37.0f ? 0.0f : FastPow10(drive, -278663.5f);
}

// Soft overdrive: 2h up to a third, a parabola up to two thirds, then 1.
inline float Overdrive(float u) {
  const float h = fabsf(u);
  float y;
  // The pieces meet without a jump: both give 2/3 at a third, and the parabola reaches 1 at two
  // thirds. In between, 0.5 gives 2.75 / 3, about 0.92.
  if (h <= 1.0f / 3.0f)
    y = 2.0f * h;
  else if (h <= 0.6666666f)
    y = (3.0f - (2.0f - 3.0f * h) * (2.0f - 3.0f * h)) * 0.3333333f;
  else
    y = 1.0f;
  return u > 0.0f ? y : -y;
}

// 1 - e^-|u| with the opposite sign of u.
inline float Exponential(float u) {
  const float h = fabsf(u);
  const float e = h > 37.0f ? 0.0f : FastPow10(h, kPow10Exp);
  return u >= 0.0f ? e - 1.0f : 1.0f - e;
}

// The tube-like asymmetric curve for one tone setting.
struct Asymmetric {
  float a;       // 2^(2 + 0.03 tone)
  float offset;  // 0.2 / (1 - e^(-0.2 a))
  explicit Asymmetric(float tone) {
    a = SndFastPowBits(tone, 251658.23f, 1082130432.0f);
    const float b = -0.2f * a < -37.0f ? 0.0f : FastPow10(a, -2420440.75f);
    // The curve's own value at u = 0, subtracted so that silence stays at zero. For tone 0, a is 4
    // and the offset 0.2 / (1 - 0.449), about 0.363.
    offset = 0.2f / (1.0f - b);
  }
  float operator()(float u) const {
    const float s = u + 0.2f;
    const float w = a * s;
    float q;
    // The general formula would be 0 / 0 here; its limit is 1 / a.
    if (s == 0.0f)
      q = 1.0f / a;
    else if (w > 37.0f)
      q = s;  // the exponential is below the float range
    else if (w < -37.0f)
      q = 0.0f;  // and here beyond it: q is below 1e-14
    else
      q = s / (1.0f - FastPow10(w, kPow10Exp));
    return Clamp1(q - offset);
  }
};

// Runs curve(gain x x) x level over the block, gain and level gliding.
template <class Curve>
void Shape(float* x, uint32_t n, float g0, float g1, float l0, float l1, Curve curve) {
  // The last sample stops one step short of the target, where the next block starts: from 1 to 2
  // over four samples the gains are 1, 1.25, 1.5 and 1.75.
  const float gStep = (g1 - g0) / float(n), lStep = (l1 - l0) / float(n);
  float g = g0, l = l0;
  for (uint32_t i = 0; i < n; ++i) {
    x[i] = l * curve(g * x[i]);
    g += gStep;
    l += lStep;
  }
}

}  // namespace

void DistortionStage::Setup(uint32_t newType, float newDrive, float newTone, bool first) {
  type = newType;
  drive = newDrive;
  tone = newTone;
  // Drive 0 gives a gain of 1, 50 gives 17 and 100 gives 97.
  pregain = float(4.0 * pow(25.0, double(newDrive) / 100.0) - 3.0);
  if (first) Advance();
}

void DistortionStage::Process(float* x, uint32_t n) const {
  const float l0 = OutputLevel(prevDrive), l1 = OutputLevel(drive);
  switch (type) {
    case SND_DISTORTION_OVERDRIVE: {
      const float k0 = prevPregain * (prevTone * 0.0033333f + 0.6666666f);
      const float k1 = pregain * (tone * 0.0033333f + 0.6666666f);
      Shape(x, n, k0, k1, l0, l1, [](float u) { return Overdrive(u); });
      break;
    }
    case SND_DISTORTION_EXPONENTIAL:
      Shape(x, n, prevPregain, pregain, l0, l1, [](float u) { return Exponential(u); });
      break;
    // Built from the current tone only: the drive glides, while a new tone applies from the
    // block's first sample.
    case SND_DISTORTION_ASYMMETRIC: Shape(x, n, prevPregain, pregain, l0, l1, Asymmetric(tone)); break;
    case SND_DISTORTION_HARD_CLIP:
      Shape(x, n, prevPregain, pregain, l0, l1, [](float u) { return Clamp1(u); });
      break;
    default: break;
  }
}

void Rectifier::Setup(float r, bool first) {
  // Up to 50, negative samples are cut at a floor that rises from -1 to 0: 25 gives -0.5. Above 50
  // they are turned positive and scaled by fold: 75 gives 0.5, so a steady setting makes -0.4 into
  // 0.2, and 100 rectifies fully.
  mode = r == 0.0f ? kOff : (r > 50.0f ? kFold : kFloor);
  floor = r < 50.0f ? (50.0f - r) * -0.02f : -0.0f;
  fold = (r - 50.0f) * 0.02f;
  if (first) Advance();
}

void Rectifier::Process(float* x, uint32_t n) const {
  if (mode == kOff) return;
  // Steady values are used as they are: a floor of -0 stays -0 (adding a
  // zero step would make it +0).
  const bool steady = floor == prevFloor && fold == prevFold;
  const float floorStep = steady ? 0.0f : (floor - prevFloor) / float(n);
  const float foldStep = steady ? 0.0f : (fold - prevFold) / float(n);
  float f = prevFloor, k = prevFold;
  for (uint32_t i = 0; i < n; ++i) {
    const float v = x[i];
    const float limited = v > f ? v : f;
    if (mode == kFloor)
      x[i] = limited;
    else if (!(v > 0.0f))
      x[i] = limited - k * v;
    if (!steady) {
      f += floorStep;
      k += foldStep;
    }
  }
}

}  // namespace DSP

// --- effect ----------------------------------------------------------------------

SNDRESULT CSndDistortionEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndDistortionParams*>(params);
  m_allocator = allocator;
  m_channels = format->NumChannels();
  m_sampleRate = format->uSampleRate;
  if (m_pre.Init(allocator, m_channels, 3) != SND_Success || m_post.Init(allocator, m_channels, 3) != SND_Success)
    return SND_InsufficientMemory;
  if (m_channels) {
    m_blockers = SndPluginAllocArray<DSP::DCBlocker>(allocator, m_channels);
    if (!m_blockers) return SND_InsufficientMemory;
    const float r = 1.0f - 251.32742f / float(m_sampleRate);  // a 40 Hz corner
    for (uint32_t c = 0; c < m_channels; ++c) m_blockers[c] = DSP::DCBlocker{0.0f, 0.0f, r};
  }
  // Comes first because it fills the snapshot that the setups read. Passing true starts the
  // previous values at the current ones, so the first block has nothing to glide from.
  Refresh();
  m_stage.Setup(m_snapshot.type, m_snapshot.drive, m_snapshot.tone, true);
  m_rectifier.Setup(m_snapshot.rectification, true);
  m_prevGain = m_snapshot.outputGain;
  m_prevWetDry = m_snapshot.wetDry;
  return SND_Success;
}

void CSndDistortionEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  m_pre.Term(allocator);
  m_post.Term(allocator);
  SndPluginFreeArray(allocator, m_blockers);
}

SNDRESULT CSndDistortionEffect::Reset() {
  m_pre.Reset();
  m_post.Reset();
  for (uint32_t c = 0; m_blockers && c < m_channels; ++c) m_blockers[c].x1 = m_blockers[c].y1 = 0.0f;
  return SND_Success;
}

// Takes the parameter object's values and flags, and designs the bands that
// changed (their filters keep their memory). Drive, tone, rectification
// and the wet/dry mix arrive within 0 to 100 (the parameter table).
void CSndDistortionEffect::Refresh() {
  // Copied before the flags are cleared, so the snapshot still tells what changed since the last
  // call.
  m_snapshot = m_params->values;
  for (SndDistortionBand& band : m_params->values.bands) band.changed = 0;
  m_params->values.changed = 0;
  for (uint32_t j = 0; j < SndDistortionValues::kBands; ++j) {
    const SndDistortionBand& band = m_snapshot.bands[j];
    if (!band.changed) continue;
    // Bands 0 to 2 filter before the shaping, 3 to 5 after it.
    DSP::BiquadBank& bank = j < 3 ? m_pre : m_post;
    bank.SetBand(j % 3, float(m_sampleRate), band.type, band.frequency, band.gainDb, band.q);
    bank.EnableBand(j % 3, band.on);
  }
}

void CSndDistortionEffect::Execute(SndAudioBuffer* io) {
  Refresh();
  // Done before the return for an empty buffer: Refresh has already cleared the flag, so the
  // change would be lost. Advance is not reached then, and the glide still starts from the last
  // processed values.
  if (m_snapshot.changed) {
    m_stage.Setup(m_snapshot.type, m_snapshot.drive, m_snapshot.tone, false);
    m_rectifier.Setup(m_snapshot.rectification, false);
  }
  if (io->uValidFrames == 0) return;
  io->ZeroPadToMaxFrames();
  const uint32_t n = io->uValidFrames;
  const uint32_t channels = io->NumChannels() < m_channels ? io->NumChannels() : m_channels;
  // Keeps the input for the mix, uMaxFrames apart per channel. Without memory or channels the
  // block leaves unshaped and the previous values stay, so a later block glides from them.
  float* dry = SndPluginAllocArray<float>(m_allocator, uint64_t(io->uMaxFrames) * channels);
  if (!dry) return;
  for (uint32_t c = 0; c < channels; ++c) memcpy(dry + size_t(c) * io->uMaxFrames, io->Channel(c), n * sizeof(float));

  m_pre.Process(io);
  for (uint32_t c = 0; c < channels; ++c) m_stage.Process(io->Channel(c), n);
  // Outside the loop, because each channel has to glide between the same two settings.
  m_stage.Advance();
  for (uint32_t c = 0; c < channels; ++c) m_rectifier.Process(io->Channel(c), n);
  m_rectifier.Advance();
  m_post.Process(io);

  const float g0 = m_prevGain, g1 = m_snapshot.outputGain;
  // The dry shares: a mix of 75 gives 0.25, so wet enters at 0.75 and dry at 0.25 of the output
  // gain.
  const float d0 = (100.0f - m_prevWetDry) * 0.01f, d1 = (100.0f - m_snapshot.wetDry) * 0.01f;
  for (uint32_t c = 0; c < channels; ++c) {
    DSP::MixIntoBuffer(io->Channel(c), dry + size_t(c) * io->uMaxFrames, (1.0f - d0) * g0, (1.0f - d1) * g1, d0 * g0,
                       d1 * g1, n);
    // Follows the mix and takes out the constant offset that the asymmetric curve and the
    // rectifier can add.
    m_blockers[c].Process(io->Channel(c), n);
  }
  m_allocator->Free(dry);
  m_prevGain = g1;
  m_prevWetDry = m_snapshot.wetDry;
}
