/*
 * Turns the synthesiser's parameters into blocks of one channel, which the source then copies to
 * the others. Init fixes the rates, the oversampling and the MIDI note, and Reset puts the ramps
 * on their values; then, block by block, SetParams sets the pitch and starts the glides, and
 * Process renders and ends them. Within Process the second oscillator runs before the first, which
 * it modulates, and the combining, filtering, noise and output level follow. SetParams and Process
 * share the ramps, so both must get the same frame count.
 */
#include "sound/plugins/sources/SndSynthOne.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/sources/SndWavetables.h"

namespace {

// dB limited to [-96, 24] (not a number: 0 dB), as a linear gain.
float SynthGain(float db) { return powf(10.0f, DSP::Limit(db * 0.05f, -4.8f, 1.2f, 0.0f)); }

// The factor is 1/1200, an octave being 1200 cents: 700 cents give about 1.498. The clamp keeps
// the ratio between 1/8 and 8.
float CentsToRatio(int32_t cents) { return exp2f(float(std::clamp(cents, -3600, 3600)) * 0.00083333335f); }

// Colours outside 0-3 become type 0, among them a negative byte of the bank block, which arrives
// here as a huge unsigned value.
uint32_t NoiseType(uint32_t colour) { return colour > 3 ? 0 : colour; }

// The fractional part, kept in [0, 1) (by truncation: floorf is a library
// call on the baseline instruction set).
inline float Wrap01(float x) {
  // A phase that is no number, or too large to keep a fraction, restarts.
  if (!(x > -2147483520.0f && x < 2147483520.0f)) return 0.0f;
  // Truncation goes towards zero, so a negative phase stays negative: -1.25 becomes -0.25, and the
  // next line lifts it to 0.75.
  x -= float(int32_t(x));
  if (x < 0.0f) x += 1.0f;
  // A tiny negative value plus 1 can round to exactly 1, which would break the half-open range; it
  // becomes 0 here.
  return x >= 1.0f ? x - 1.0f : x;
}

}  // namespace

// --- parameters ------------------------------------------------------------------------------

namespace {

// Levels within -96 to +24 dB, the frequency up to 20 kHz (used from 8 Hz
// on), transpositions within three octaves, pulse widths and the
// modulation amount within 0-100 %; modes, colours, waveforms and switches
// keep any value (those the synthesiser does not know have their own
// meaning).
constexpr auto kSynthRanges = SndBuildRanges<18>([](SndParamRanges& add) {
  add.Add(SndWordRange(1, 0));
  add.Add({2, SND_PARAM_FLOAT, 0.0, 20000.0, 0.0});
  add.Add(SndAnyFloatRange(3, 0));
  add.Add({4, SND_PARAM_FLOAT, -96.0, 24.0, 0.0});
  add.Add(SndAnyFloatRange(5, 0));
  add.Add({6, SND_PARAM_FLOAT, -96.0, 24.0, 0.0});
  // Each pass adds the five entries of one oscillator, 7-11 and then 12-16; with the six before
  // and the two after they make up the 18 of the template argument.
  for (uint16_t first : {uint16_t(7), uint16_t(12)}) {
    add.Add(SndAnyFloatRange(first, 0));
    add.Add({uint16_t(first + 1), SND_PARAM_FLOAT, -3600.0, 3600.0, 0.0});
    add.Add({uint16_t(first + 2), SND_PARAM_FLOAT, -96.0, 24.0, 0.0});
    add.Add(SndPercentRange(uint16_t(first + 3), 50.0));
    add.Add(SndAnyFloatRange(uint16_t(first + 4), 0));
  }
  add.Add(SndPercentRange(17, 0.0));
  add.Add({18, SND_PARAM_WORD, 0.0, 65535.0, 1.0});
});

}  // namespace

const SndParamTable CSndSynthOneParams::kTable = SndParamTableOf(kSynthRanges);

SNDRESULT CSndSynthOneParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  if (!v.Known()) return SND_Success;  // other IDs are ignored
  // Five consecutive IDs belong to each oscillator: ID 13 gives index (13 - 7) / 5 = 1 and field
  // (13 - 7) % 5 = 1, the transposition of the second one.
  if (paramID >= 7 && paramID <= 16) {
    SndSynthOneOscParams& o = osc[(paramID - 7) / 5];
    switch ((paramID - 7) % 5) {
      case 0: return v.TruncatedUInt(&o.waveform);
      case 1: return v.TruncatedInt(&o.transposition);
      case 2: return v.Float(&o.levelDb);
      case 3: return v.Float(&o.pulseWidth);
      default: {
        uint32_t flag = 0;
        const SNDRESULT r = v.TruncatedUInt(&flag);
        if (r == SND_Success) o.invert = flag != 0;
        return r;
      }
    }
  }
  switch (paramID) {
    case 1: return v.Word(reinterpret_cast<uint32_t*>(&frequencyMode));
    case 2: return v.Float(&frequency);
    case 3: return v.TruncatedUInt(&combineMode);
    case 4: return v.Float(&outputLevelDb);
    case 5: return v.TruncatedUInt(&noiseColour);
    case 6: return v.Float(&noiseLevelDb);
    case 17: return v.Float(&fmAmount);
    case 18: {
      // Without an initial value, the flag may be read only after Half has reported success.
      uint16_t flag;
      const SNDRESULT r = v.Half(&flag);
      if (r == SND_Success) oversampling = flag != 0;
      return r;
    }
    default: return SND_Success;  // other IDs are ignored
  }
}

// The order of the reads is the layout of the block, while the IDs only name the parameter. The
// common part takes 20 bytes and each oscillator 14, together 48; moving a read shifts all that
// follow it.
SNDRESULT CSndSynthOneParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  uint8_t u;
  // The byte is sign-extended before it is stored: 0xFF becomes -1 in frequencyMode and 0xFFFFFFFF
  // in the unsigned fields. The unary plus makes decltype yield a plain type instead of a
  // reference.
  const auto signedByte = [&](uint16_t id, auto* field) {
    if (r.U8(id, &u)) *field = decltype(+*field)(int32_t(int8_t(u)));
  };
  const auto flagByte = [&](uint16_t id, uint8_t* field) {
    if (r.U8(id, &u)) *field = u != 0;
  };
  signedByte(1, &frequencyMode);
  r.F32(2, &frequency);
  signedByte(3, &combineMode);
  r.F32(4, &outputLevelDb);
  signedByte(5, &noiseColour);
  r.F32(6, &noiseLevelDb);
  r.F32(17, &fmAmount);
  flagByte(18, &oversampling);
  for (uint16_t i = 0; i < 2; ++i) {
    SndSynthOneOscParams& o = osc[i];
    const uint16_t first = uint16_t(7 + 5 * i);
    signedByte(first, &o.waveform);
    // The polarity has the last ID of its group but lies second in the block, right behind the
    // waveform.
    flagByte(uint16_t(first + 4), &o.invert);
    r.I32(uint16_t(first + 1), &o.transposition);
    r.F32(uint16_t(first + 2), &o.levelDb);
    r.F32(uint16_t(first + 3), &o.pulseWidth);
  }
  return SND_Success;
}

// --- signal processing ------------------------------------------------------------------------

CSndSynthOneDsp::CSndSynthOneDsp() {
  m_osc[0].index = 0;
  m_osc[1].index = 1;
  for (auto& f : m_lowpass) f.SetCoefficients(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  m_midiEvent = 0xFF00;  // type 0, channel 255
  m_noise.DrawSeed();
}

// Events other than note on and off become a note off of note 48.
uint32_t CSndSynthOneDsp::ValidMidiEvent(uint32_t event) {
  // The low byte is compared whole, channel bits included. An event of 0 becomes 0x300080, a note
  // off of note 48, which the MIDI mode plays at about 130.8 Hz.
  const uint32_t type = event & 0xFF;
  if (type == 0x80 || type == 0x90) return event;
  return 0x80u | (event & 0xFF00u) | (48u << 16);
}

void CSndSynthOneDsp::Init(const CSndSynthOneParams& params, float sampleRate, uint32_t midiEvent) {
  m_oversampling = params.oversampling ? 1 : 0;
  m_rate = sampleRate;
  m_rateReciprocal = 1.0f / sampleRate;
  // The period and the filters below depend on this rate, so the oversampling flag has to be set
  // first. 48 kHz oversampled gives 192 kHz.
  m_processingRate = sampleRate * (m_oversampling ? 4.0f : 1.0f);
  m_period = 1.0f / m_processingRate;
  m_ceiling = std::min(sampleRate * 0.5f, 20000.0f);
  m_midiEvent = ValidMidiEvent(midiEvent);
  m_noiseColour = params.noiseColour;
  m_noise.SetType(NoiseType(m_noiseColour), uint32_t(sampleRate));
  // The cutoff is relative to the output rate, 18 kHz at 48 kHz, and so lies below the 24 kHz
  // above which taking one sample in four would fold back.
  for (auto& f : m_lowpass) f.ComputeCoefficients(DSP::BIQUAD_LOW_PASS, m_processingRate, 0.375f * sampleRate, 0.0f, 1.0f);
}

// The noise and output levels are applied at the output rate, the other ramps at the processing
// rate, hence the two lengths. Without glide the values take effect at once and the lengths do not
// matter.
void CSndSynthOneDsp::ApplyRamps(const CSndSynthOneParams& p, uint32_t outputLength, uint32_t oscLength, bool glide) {
  const auto put = [glide](ValueRamp& ramp, float value, uint32_t length) {
    if (glide) ramp.Glide(value, length);
    else if (value != ramp.target) ramp.Set(value);
  };
  put(m_noiseLevel, SynthGain(p.noiseLevelDb), outputLength);
  put(m_outputLevel, SynthGain(p.outputLevelDb), outputLength);
  for (int i = 0; i < 2; ++i) {
    put(m_osc[i].level, SynthGain(p.osc[i].levelDb), oscLength);
    put(m_osc[i].ratio, CentsToRatio(p.osc[i].transposition), oscLength);
    put(m_osc[i].pulseWidth, p.osc[i].pulseWidth, oscLength);
  }
  put(m_fmAmount, std::clamp(p.fmAmount, 0.0f, 100.0f), oscLength);
}

// With parameters given, the ramps jump to their values; otherwise the first block after
// construction would glide up from 0, the pitch ratios included.
void CSndSynthOneDsp::Reset(const CSndSynthOneParams* params) {
  if (params) ApplyRamps(*params, 0, 0, false);
  m_osc[0].phase = m_osc[1].phase = 0.0f;
  for (auto& f : m_lowpass) f.Reset();
}

void CSndSynthOneDsp::SetParams(const CSndSynthOneParams& p, uint32_t frames) {
  float f = 8.0f;
  bool limit = true;
  if (p.frequencyMode == 1) {
    // Note 69 gives 440 Hz and note 0 about 8.18 Hz. The note is a full byte, so values above 127
    // can occur; the ceiling below brings their frequencies down.
    const int32_t note = int32_t((m_midiEvent >> 16) & 0xFF);
    f = 440.0f * exp2f(float(note - 69) * 0.0833333358f);
    if (f < 8.0f) {
      f = 8.0f;
      limit = false;
    }
  } else if (p.frequencyMode == 0) {
    f = std::clamp(p.frequency, 8.0f, 20000.0f);
    // std::clamp hands a NaN through, since both of its comparisons fail; only this test replaces
    // it.
    if (!(f == f)) f = 8.0f;
  }
  // Keeps the base frequency below half the sample rate: at 32 kHz the ceiling is 16000, so 20000
  // Hz becomes 15999.
  if (limit && f >= m_ceiling) f = m_ceiling - 1.0f;
  m_baseFrequency = f;

  m_mix = p.combineMode == 0;
  for (int i = 0; i < 2; ++i) {
    m_osc[i].waveform = p.osc[i].waveform;
    // The sawtooth is negated when invert is off and read as stored when it is on; the other
    // waveforms are negated only when invert is on.
    m_osc[i].negate = (p.osc[i].waveform == SND_WAVE_SAWTOOTH) != (p.osc[i].invert != 0);
  }
  // The glides span exactly this block, 1024 steps for the oscillators at 256 oversampled frames,
  // and Process ends them. A different count there would stop short of the targets or overshoot
  // them.
  ApplyRamps(p, frames, frames * (m_oversampling ? 4 : 1), true);
  if (p.noiseColour != m_noiseColour) {
    m_noiseColour = p.noiseColour;
    m_noise.SetType(NoiseType(m_noiseColour), uint32_t(m_rate));
  }
}

// Four samples at once: lane j of a group starting at sample k holds the
// phase of sample k + j, reached from the group's first phase by the sum of
// the steps between them, fT (r + m dr) for m = k + 1 .. k + j.
template <class Fm, class Pwm>
void CSndSynthOneDsp::GetSampleIndices(uint32_t count, float base, float period, SndSynthOneOscProc& osc,
                                       const ValueRamp& fm, const float* mod, uint32_t* first, uint32_t* second,
                                       float* fractions) {
  const float r = osc.ratio.current, dr = osc.ratio.increment, fT = base * period;
  if (!count) {
    osc.phase = Wrap01(osc.phase + fT * r);
    return;
  }
  // From the phase of sample k to that of sample k + j.
  const auto advance = [&](float j, float k) { return fT * (j * r + dr * (j * k + 0.5f * j * (j + 1.0f))); };
  float phase = osc.phase;
  for (uint32_t k = 0; k < count; k += 4) {
    // The last group may be partial. Phases are computed for four lanes regardless, but mod and
    // the output arrays hold only count entries and are touched only up to lanes.
    const uint32_t lanes = count - k < 4 ? count - k : 4;
    const float kf = float(k);
    float psi[4];
    for (uint32_t j = 0; j < 4; ++j) psi[j] = Wrap01(phase + advance(float(j), kf));
    if constexpr (std::is_same_v<Fm, FmPolicyWith>) {
      for (uint32_t j = 0; j < lanes; ++j) {
        // The depth is the distance from the current pitch to 20 kHz, so a higher pitch is
        // modulated less. At 1000 Hz, ratio 1, amount 10, modulator 1 and 192 kHz the offset is
        // 0.2 x 10 x 19000 / 192000, about 0.198 cycles. It moves the lane's phase only and never
        // enters osc.phase, so it does not add up over time.
        const float depth = 20000.0f - base * (r + float(k + j + 1) * dr);
        psi[j] = Wrap01(psi[j] + mod[k + j] * 0.2f * fm.At(k + j) * depth * period);
      }
    }
    if constexpr (std::is_same_v<Pwm, PwmPolicyWith>) {
      for (uint32_t j = 0; j < 4; ++j) {
        // Stretches the part of the cycle below w to the first half and the rest to the second:
        // with w = 0.25, a phase of 0.125 becomes 0.25 and 0.625 becomes 0.75. Neither division
        // meets a zero, as p < 0 never holds for w = 0 and p < 1 holds throughout for w = 1.
        const float w = osc.pulseWidth.At(k + j) * 0.01f, p = psi[j];
        const float shaped = p < w ? 0.5f * p / w : 0.5f + 0.5f * (p - w) / (1.0f - w);
        psi[j] = shaped < 1.0f ? shaped : 0.0f;
      }
    }
    for (uint32_t j = 0; j < lanes; ++j) {
      // The masks presume 512 entries and join the table's end to its start: phase 0.999 gives
      // 511.488, hence index 511, neighbour 0 and fraction 0.488.
      const float x = psi[j] * float(kSndWavetableSize);
      const uint32_t i = uint32_t(x) & 511;
      first[k + j] = i;
      second[k + j] = (i + 1) & 511;
      fractions[k + j] = x - float(uint32_t(x));
    }
    phase = Wrap01(phase + advance(float(lanes), kf));
  }
  osc.phase = phase;
}

template <class Fm, class Pwm>
void CSndSynthOneDsp::SimdProcOscX(uint32_t count, float base, SndSynthOneOscProc& osc, float* out, const float* mod,
                                   float* work) {
  // The first 2 x count words of work serve as two index arrays, so work must be at least that
  // long.
  uint32_t* first = reinterpret_cast<uint32_t*>(work);
  uint32_t* second = first + count;
  // The fractions go to the output and are replaced by the samples.
  GetSampleIndices<Fm, Pwm>(count, base, m_period, osc, m_fmAmount, mod, first, second, out);
  const float* t = osc.table;
  const float sign = osc.negate ? -1.0f : 1.0f;
  for (uint32_t k = 0; k < count; ++k) {
    const float a = t[first[k]];
    out[k] = sign * (a + (t[second[k]] - a) * out[k]);
  }
}

template <class Policy>
void CSndSynthOneDsp::CombineSamples(uint32_t count, const float* o1, const float* o2, float* out) {
  // Mixing adds the two levelled signals, ring modulation multiplies them, levels included: two
  // full samples at gain 0.5 give 1.0 mixed but 0.25 ringed.
  const ValueRamp &g1 = m_osc[0].level, &g2 = m_osc[1].level;
  for (uint32_t k = 0; k < count; ++k) {
    if constexpr (std::is_same_v<Policy, SampleCbxPolicyMix>) out[k] = o1[k] * g1.At(k) + o2[k] * g2.At(k);
    else out[k] = (o1[k] * g1.At(k)) * (o2[k] * g2.At(k));
  }
}

void CSndSynthOneDsp::RunOscillator(SndSynthOneOscProc& osc, uint32_t count, float* out, const float* mod,
                                    float* work) {
  // Both ends of the ramp are tested so that a block fading to or from 0 is still modulated. The
  // second oscillator gets a null mod, which the index test keeps from being read.
  const bool fm = osc.index == 0 && (m_fmAmount.current != 0.0f || m_fmAmount.target != 0.0f);
  // A steady width of 50 % maps the phase onto itself, so the warp can be left out.
  const bool pwm = osc.pulseWidth.current != osc.pulseWidth.target || osc.pulseWidth.target != 50.0f;
  const float f = m_baseFrequency;
  if (fm && pwm) SimdProcOscX<FmPolicyWith, PwmPolicyWith>(count, f, osc, out, mod, work);
  else if (fm) SimdProcOscX<FmPolicyWith, PwmPolicyNone>(count, f, osc, out, mod, work);
  else if (pwm) SimdProcOscX<FmPolicyNone, PwmPolicyWith>(count, f, osc, out, mod, work);
  else SimdProcOscX<FmPolicyNone, PwmPolicyNone>(count, f, osc, out, mod, work);
}

bool CSndSynthOneDsp::Process(uint32_t frames, float* out, float* scratch) {
  bool produced = true;
  for (SndSynthOneOscProc& osc : m_osc) {
    // A waveform without a table leaves the oscillator on its previous one; the block fails only
    // if it has had none so far.
    if (const float* t = SndWavetable(osc.waveform)) osc.table = t;
    if (!osc.table) produced = false;
  }
  if (produced) {
    const uint32_t n = frames * (m_oversampling ? 4 : 1);
    float* osc2 = scratch;
    float* osc1 = scratch + n;
    float* work = scratch + 2 * n;
    // The second oscillator's samples must be complete before the first reads them. Both may share
    // work, since the indices are no longer needed once a run is over.
    RunOscillator(m_osc[1], n, osc2, nullptr, work);
    RunOscillator(m_osc[0], n, osc1, osc2, work);
    // Oversampled, the mix has four times the samples out can take, so it goes to work, which is
    // free again by now.
    float* mix = m_oversampling ? work : out;
    if (m_mix) CombineSamples<SampleCbxPolicyMix>(n, osc1, osc2, mix);
    else CombineSamples<SampleCbxPolicyRing>(n, osc1, osc2, mix);
    if (m_oversampling) {
      for (auto& f : m_lowpass) f.ProcessBuffer(mix, n);
      // Keeps the last of each four filtered samples: frame 0 takes sample 3, frame 1 sample 7.
      for (uint32_t i = 0; i < frames; ++i) out[i] = mix[4 * i + 3];
    }
    const ValueRamp &ng = m_noiseLevel, &og = m_outputLevel;
    // The lowest level, -96 dB, is a gain of about 1.585e-5 and falls just below this threshold,
    // which switches the noise off. The increment test lets it fade in from there.
    if (ng.current > 1.6e-5f || ng.increment > 1.6e-5f) {
      m_noise.Generate(scratch, frames);  // pink noise uses 2 x frames
      for (uint32_t i = 0; i < frames; ++i) out[i] = (out[i] + scratch[i] * ng.At(i)) * og.At(i);
    } else {
      for (uint32_t i = 0; i < frames; ++i) out[i] *= og.At(i);
    }
  }
  // Ends the ramps even when nothing was produced; a later Glide to the same target returns early
  // and would let an old increment run on past it.
  for (ValueRamp* r : {&m_noiseLevel, &m_outputLevel, &m_fmAmount, &m_osc[0].level, &m_osc[0].ratio,
                       &m_osc[0].pulseWidth, &m_osc[1].level, &m_osc[1].ratio, &m_osc[1].pulseWidth})
    r->End();
  return produced;
}

// --- the source ------------------------------------------------------------------------------

SNDRESULT CSndSynthOneSource::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                                   SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_allocator = allocator;
  m_context = context;
  m_params = static_cast<CSndSynthOneParams*>(params);
  if (!m_params) return SND_Fail;
  // Kept from Init, like the copy in the processor, so that the scratch size in Execute matches
  // what Process uses even if the parameter changes while the voice plays.
  m_oversampling = m_params->oversampling ? 1 : 0;
  m_rate = float(format->uSampleRate ? format->uSampleRate : 48000);
  m_midiEvent = context->GetMidiEvent();
  m_dsp.Init(*m_params, m_rate, m_midiEvent);
  return SND_Success;
}

void CSndSynthOneSource::Execute(SndAudioBuffer* out) {
  const uint32_t frames = out->uMaxFrames;
  // Process needs 4 floats per processed sample, thus 16 per frame when oversampled: 256 frames
  // take 16384 bytes.
  m_scratchBytes = frames * (m_oversampling ? 16u : 4u) * uint32_t(sizeof(float));
  m_scratch = m_scratchBytes ? static_cast<float*>(m_allocator->Malloc(m_scratchBytes)) : nullptr;
  if (!m_scratch) {
    out->uValidFrames = 0;
    m_scratchBytes = 0;
    return;
  }
  // Has to precede Process with the same frame count, as it sets the pitch and the ramps for this
  // block.
  m_dsp.SetParams(*m_params, frames);
  const bool produced = m_dsp.Process(frames, out->Channel(0), m_scratch);
  out->uValidFrames = uint16_t(produced ? frames : 0);
  out->eState = SND_DataReady;
  SndCopyFirstChannel(out, out->uValidFrames);
  m_allocator->Free(m_scratch);
  m_scratch = nullptr;
  m_scratchBytes = 0;
}
