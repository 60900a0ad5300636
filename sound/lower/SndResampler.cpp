#include "sound/lower/SndResampler.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndAudioConvert.h"

namespace {

constexpr float kInt16Scale = 0.000030517578f;  // 1/32768
constexpr float kFrac16 = 1.0f / 65536.0f;
constexpr float kTwoPowMinus31 = 4.656612873077393e-10f;

// Where a ramp from `cur` to `tgt` stands after `count` of its 1024 steps
// (the integer value the ramp routine uses; exact for any two steps).
inline uint32_t RampStep(uint32_t cur, uint32_t tgt, uint32_t count) {
  return uint32_t((uint64_t(cur) * (SND_PITCH_RAMP_LENGTH - count) + uint64_t(count) * tgt) / SND_PITCH_RAMP_LENGTH);
}

// Sample access by format.
struct Int16In {
  const int16_t* base;
  uint32_t channels;
  Int16In(const SndAudioBuffer* in, uint32_t offset, uint32_t ch)
      : base(static_cast<const int16_t*>(in->pData) + size_t(offset) * ch), channels(ch) {}
  int32_t At(uint32_t frame, uint32_t c) const { return base[size_t(frame) * channels + c]; }
};
// Float samples come from media and plug-ins as they are: one that is not a
// number is taken as silence and an infinite one as full scale, so that
// nothing downstream of the voice's source meets either.
inline float Finite(float v) {
  if (v - v == 0.0f) return v;
  return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}
struct FloatIn {
  const float* base;
  uint32_t stride;
  FloatIn(const SndAudioBuffer* in, uint32_t offset, uint32_t) : base(static_cast<const float*>(in->pData) + offset),
                                                                 stride(in->uMaxFrames) {}
  float At(uint32_t frame, uint32_t c) const { return Finite(base[size_t(c) * stride + frame]); }
};

// The interpolation rule of each format, shared by every routine.
inline float Lerp16(int32_t prev, int32_t next, uint32_t frac) {
  const int64_t v = int64_t(prev) * int64_t(65536 - frac) + int64_t(next) * int64_t(frac);
  return float(v) * kTwoPowMinus31;
}
inline float LerpF(float prev, float next, uint32_t frac) { return prev + (next - prev) * (float(frac) * kFrac16); }

template <bool kInt16>
struct Fmt;
template <>
struct Fmt<true> {
  using In = Int16In;
  static int32_t Prev(const CSndResampler* r, uint32_t c) { return r->m_prev16[c]; }
  static void SetPrev(CSndResampler* r, uint32_t c, int32_t v) { r->m_prev16[c] = int16_t(v); }
  static float Lerp(int32_t a, int32_t b, uint32_t frac) { return Lerp16(a, b, frac); }
};
template <>
struct Fmt<false> {
  using In = FloatIn;
  static float Prev(const CSndResampler* r, uint32_t c) { return r->m_prevFloat[c]; }
  static void SetPrev(CSndResampler* r, uint32_t c, float v) { r->m_prevFloat[c] = v; }
  static float Lerp(float a, float b, uint32_t frac) { return LerpF(a, b, frac); }
};

// Consumption and bookkeeping after a routine produced `produced` frames
// towards the `requested` of the pull. A routine that stopped short (input
// ran out, or a ramp ended inside the frame) leaves the output offset after
// what it wrote, where the next routine goes on.
template <bool kInt16>
SNDRESULT Finish(CSndResampler* r, SndAudioBuffer* in, SndAudioBuffer* out, const typename Fmt<kInt16>::In& src,
                 uint32_t channels, uint32_t produced, uint32_t requested) {
  const uint32_t valid = in->uValidFrames;
  uint64_t whole = r->m_position >> 16;
  const uint32_t consumed = whole < valid ? uint32_t(whole) : valid;
  if (consumed) {
    for (uint32_t c = 0; c < channels; ++c) Fmt<kInt16>::SetPrev(r, c, src.At(consumed - 1, c));
    r->m_position -= uint64_t(consumed) << 16;
    in->uValidFrames = uint16_t(valid - consumed);
    r->m_inputOffset = in->uValidFrames ? r->m_inputOffset + consumed : 0;
  }
  out->uValidFrames = uint16_t(r->m_outputOffset + produced);
  if (r->m_outputOffset + produced >= requested) return SND_DataReady;
  r->m_outputOffset += produced;
  return SND_DataNeeded;
}

// How many of the next `n` frames a fixed step reads before the input runs
// out: those whose read index stays below `valid`.
inline uint32_t FramesWithin(uint64_t pos, uint32_t step, uint32_t valid, uint32_t n) {
  const uint64_t end = uint64_t(valid) << 16;
  if (pos >= end) return 0;
  if (!n || pos + uint64_t(n - 1) * step < end) return n;  // the usual case, without a division
  const uint64_t m = (end - pos + step - 1) / step;
  return m < n ? uint32_t(m) : n;
}

// Mono 16-bit at a fixed step, `count` frames whose read indices are all at
// least 1 and below the valid frames; the samples of Lerp16. Four frames at
// a time: each pair of neighbours is read as one 32-bit word and weighted
// by one multiply-add of 16-bit halves. The weights 65536 - frac and frac
// do not fit 16 signed bits, so the halves' products are put right by whole
// multiples of 65536, modulo 2^32; the sum itself lies in [-2^31, 2^31), so
// it is Lerp16's exactly, and converts to the same float.
void Mono16Fixed(const int16_t* s, uint64_t pos, uint32_t step, float* out, uint32_t count) {
  uint32_t k = 0;
#if defined(__SSE2__)
  __m128i p = _mm_setr_epi32(int32_t(uint32_t(pos)), int32_t(uint32_t(pos + step)),
                             int32_t(uint32_t(pos + 2 * uint64_t(step))), int32_t(uint32_t(pos + 3 * uint64_t(step))));
  const __m128i step4 = _mm_set1_epi32(int32_t(4 * step));
  const __m128i low = _mm_set1_epi32(0xFFFF), high = _mm_set1_epi32(int32_t(0xFFFF0000u));
  const __m128i belowHalf = _mm_set1_epi32(32769), aboveHalf = _mm_set1_epi32(32767);
  const __m128 scale = _mm_set1_ps(kTwoPowMinus31);
  uint64_t at = pos;
  for (; k + 4 <= count; k += 4) {
    __m128i w[4];
    for (uint32_t j = 0; j < 4; ++j) {
      int32_t word;
      memcpy(&word, s + ((at + uint64_t(j) * step) >> 16) - 1, 4);
      w[j] = _mm_cvtsi32_si128(word);
    }
    at += 4 * uint64_t(step);
    // Each lane: the previous sample in the low half, the next in the high.
    const __m128i pair = _mm_unpacklo_epi64(_mm_unpacklo_epi32(w[0], w[1]), _mm_unpacklo_epi32(w[2], w[3]));
    const __m128i frac = _mm_and_si128(p, low);
    const __m128i weights = _mm_or_si128(_mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), frac), low),
                                         _mm_slli_epi32(frac, 16));
    __m128i v = _mm_madd_epi16(pair, weights);
    // 65536 - frac read as negative (frac <= 32768, 0 included: 65536 reads as 0).
    v = _mm_add_epi32(v, _mm_and_si128(_mm_slli_epi32(pair, 16), _mm_cmplt_epi32(frac, belowHalf)));
    // frac read as negative (frac >= 32768).
    v = _mm_add_epi32(v, _mm_and_si128(_mm_and_si128(pair, high), _mm_cmpgt_epi32(frac, aboveHalf)));
    _mm_storeu_ps(out + k, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    p = _mm_add_epi32(p, step4);
  }
#endif
  for (; k < count; ++k) {
    const uint64_t at = pos + uint64_t(k) * step;
    const uint32_t i = uint32_t(at >> 16);
    out[k] = Lerp16(s[i - 1], s[i], uint32_t(at & 0xFFFF));
  }
}

// The N-channel rule (kCh 0) and its unrolled forms for one and two
// channels; all give the same samples. Mono 16-bit at a fixed step goes
// four frames at a time once past the stored previous sample.
template <bool kInt16, uint32_t kCh, bool kRamp>
SNDRESULT Interpolate(SndAudioBuffer* in, SndAudioBuffer* out, uint32_t requested, CSndResampler* r) {
  using F = Fmt<kInt16>;
  const uint32_t channels = kCh ? kCh : r->m_channels;
  const typename F::In src(in, r->m_inputOffset, channels);
  const uint32_t valid = in->uValidFrames;
  uint32_t n = requested - r->m_outputOffset;
  if (kRamp) {
    const uint32_t limit = (SND_PITCH_RAMP_LENGTH - r->m_rampCount) / r->m_rampIncrement;
    if (limit < n) n = limit;
  }
  float* outBase = static_cast<float*>(out->pData) + r->m_outputOffset;
  const uint32_t stride = out->uMaxFrames;
  uint64_t pos = r->m_position;
  uint32_t step = r->m_currentStep;
  uint32_t produced = 0;
  if constexpr (kInt16 && kCh == 1 && !kRamp) {
    const uint32_t within = FramesWithin(pos, step, valid, n);
    for (; produced < within && (pos >> 16) == 0; ++produced, pos += step)
      outBase[produced] = Lerp16(F::Prev(r, 0), src.At(0, 0), uint32_t(pos & 0xFFFF));
    Mono16Fixed(src.base, pos, step, outBase + produced, within - produced);
    pos += uint64_t(within - produced) * step;
    produced = within;
  }
  while (produced < n && (pos >> 16) < valid) {
    if (kRamp) {
      r->m_rampCount += r->m_rampIncrement;
      step = RampStep(r->m_currentStep, r->m_targetStep, r->m_rampCount);
    }
    const uint32_t i = uint32_t(pos >> 16);
    const uint32_t frac = uint32_t(pos & 0xFFFF);
    for (uint32_t c = 0; c < channels; ++c) {
      const auto a = i ? src.At(i - 1, c) : F::Prev(r, c);
      outBase[size_t(c) * stride + produced] = F::Lerp(a, src.At(i, c), frac);
    }
    pos += step;
    ++produced;
  }
  r->m_position = pos;
  return Finish<kInt16>(r, in, out, src, channels, produced, requested);
}

// Bypass: copy (and convert) min(valid, wanted) frames.
template <bool kInt16, uint32_t kLayout>  // layout 0 keep, 1 deinterleave stereo, 2 keep interleaved
SNDRESULT Bypass(SndAudioBuffer* in, SndAudioBuffer* out, uint32_t requested, CSndResampler* r) {
  const uint32_t channels = r->m_channels;
  const uint32_t valid = in->uValidFrames;
  const uint32_t n = requested - r->m_outputOffset;
  const uint32_t count = valid < n ? valid : n;
  const typename Fmt<kInt16>::In src(in, r->m_inputOffset, channels);
  if constexpr (!kInt16) {
    for (uint32_t c = 0; c < channels; ++c) {
      float* o = out->Channel(c) + r->m_outputOffset;
      for (uint32_t f = 0; f < count; ++f) o[f] = src.At(f, c);
    }
  } else if constexpr (kLayout == 2) {
    // 16-bit multi-channel stays interleaved until the pull ends.
    float* o = static_cast<float*>(out->pData) + size_t(r->m_outputOffset) * channels;
    const int16_t* s = static_cast<const int16_t*>(in->pData) + size_t(r->m_inputOffset) * channels;
    for (uint32_t k = 0; k < count * channels; ++k) o[k] = float(s[k]) * kInt16Scale;
  } else {
    for (uint32_t c = 0; c < channels; ++c) {
      float* o = out->Channel(c) + r->m_outputOffset;
      for (uint32_t f = 0; f < count; ++f) o[f] = float(src.At(f, c)) * kInt16Scale;
    }
  }
  r->m_position = uint64_t(count) << 16;  // consume exactly `count`
  const SNDRESULT res = Finish<kInt16>(r, in, out, src, channels, count, requested);
  r->m_position = 0x10000;
  return res;
}

const SndResamplerRoutine kRoutines[24] = {
    // bypass
    Bypass<true, 0>, Bypass<true, 1>, Bypass<true, 2>, Bypass<true, 2>,
    Bypass<false, 0>, Bypass<false, 0>, Bypass<false, 0>, Bypass<false, 0>,
    // fixed
    Interpolate<true, 1, false>, Interpolate<true, 2, false>,
    Interpolate<true, 0, false>, Interpolate<true, 0, false>,
    Interpolate<false, 1, false>, Interpolate<false, 2, false>,
    Interpolate<false, 0, false>, Interpolate<false, 0, false>,
    // ramp
    Interpolate<true, 1, true>, Interpolate<true, 2, true>, Interpolate<true, 0, true>, Interpolate<true, 0, true>,
    Interpolate<false, 1, true>, Interpolate<false, 2, true>, Interpolate<false, 0, true>, Interpolate<false, 0, true>,
};

}  // namespace

uint8_t CSndResampler::FormatIndex(const SndAudioFormat& f) {
  const uint32_t ch = f.NumChannels();
  if (!ch) return SND_RESAMPLER_FORMAT_UNSUPPORTED;
  const uint8_t byCount = ch == 1 ? 0 : ch == 2 ? 1 : ch <= 4 ? 2 : 3;
  if (f.BitsPerSample() == 16 && f.SampleType() == SND_SAMPLE_TYPE_INT) return byCount;
  if (f.BitsPerSample() == 32 && f.SampleType() == SND_SAMPLE_TYPE_FLOAT) return uint8_t(4 + byCount);
  return SND_RESAMPLER_FORMAT_UNSUPPORTED;
}

uint32_t CSndResampler::StepFromPitch(float ratio, float cents) {
  if (!(cents == cents)) cents = 0.0f;  // a pitch that is not a number leaves the rate as it is
  const float v = ratio * exp2f(cents * 0.00083333335f) * 65536.0f + 0.5f;
  // The input always moves on, however low the pitch: a voice frozen on
  // one sample would never end.
  if (!(v >= 1.0f)) return 1;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return uint32_t(v);
}

SndResamplerRoutine CSndResampler::Routine(uint32_t mode, uint32_t formatIndex) {
  return mode < 3 && formatIndex < 8 ? kRoutines[mode * 8 + formatIndex] : nullptr;
}

SndResamplerRoutine CSndResampler::GenericRoutine(uint32_t mode, bool isFloat) {
  if (mode == SND_PITCH_MODE_FIXED) return isFloat ? Interpolate<false, 0, false> : Interpolate<true, 0, false>;
  if (mode == SND_PITCH_MODE_RAMP) return isFloat ? Interpolate<false, 0, true> : Interpolate<true, 0, true>;
  return nullptr;
}

SNDRESULT CSndResampler::Init(const SndAudioFormat& format, uint32_t outputRate) {
  const uint8_t index = FormatIndex(format);
  if (index == SND_RESAMPLER_FORMAT_UNSUPPORTED || !format.uSampleRate || !outputRate) return SND_Fail;
  const uint32_t channels = format.NumChannels();
  if (channels > m_prevCapacity) {
    Term();
    const size_t bytes = size_t(channels) * (sizeof(float) + sizeof(int16_t));
    m_prevStore = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes, 16);
    if (!m_prevStore) return SND_Fail;
    memset(m_prevStore, 0, bytes);
    m_prevCapacity = channels;
    m_prevFloat = static_cast<float*>(m_prevStore);
    m_prev16 = reinterpret_cast<int16_t*>(m_prevFloat + channels);
  }
  m_inputOffset = m_outputOffset = 0;
  m_currentStep = m_targetStep = m_rampCount = 0;
  m_lastPitch = 0.0f;
  m_position = 0x10000;
  // 1 at 48 and 44.1 kHz; never 0 (an output above 48 kHz would stall the ramp).
  m_rampIncrement = 48000 / outputRate ? 48000 / outputRate : 1;
  m_ratio = float(format.uSampleRate) / float(outputRate);
  m_channels = uint8_t(channels);
  m_blockAlignByte = uint16_t(format.uBitsAndAlign >> 6);
  m_formatIndex = index;
  m_mode = SND_PITCH_MODE_BYPASS;
  m_firstPitch = 1;
  return SND_Success;
}

void CSndResampler::Term() {
  if (m_prevStore) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), m_prevStore);
  m_prevStore = nullptr;
  m_prevFloat = nullptr;
  m_prev16 = nullptr;
  m_prevCapacity = 0;
}

void CSndResampler::UpdateMode() {
  if (m_currentStep != m_targetStep)
    m_mode = SND_PITCH_MODE_RAMP;
  else
    m_mode = m_currentStep != 0x10000 ? SND_PITCH_MODE_FIXED : SND_PITCH_MODE_BYPASS;
}

void CSndResampler::SetPitch(float cents, bool interpolate) {
  if (m_firstPitch) {
    m_currentStep = m_targetStep = StepFromPitch(m_ratio, cents);
    m_rampCount = SND_PITCH_RAMP_LENGTH;
    m_lastPitch = cents;
    m_firstPitch = 0;
  } else if (cents != m_lastPitch) {
    if (m_mode == SND_PITCH_MODE_RAMP) m_currentStep = RampStep(m_currentStep, m_targetStep, m_rampCount);
    m_rampCount = 0;
    m_targetStep = StepFromPitch(m_ratio, cents);
    m_lastPitch = cents;
    if (!interpolate) m_currentStep = m_targetStep;
  }
  UpdateMode();
}

void CSndResampler::SetPitchImmediate(float cents) {
  if (!m_firstPitch && cents == m_lastPitch) return;
  m_currentStep = m_targetStep = StepFromPitch(m_ratio, cents);
  m_rampCount = SND_PITCH_RAMP_LENGTH;
  m_lastPitch = cents;
  m_firstPitch = 0;
}

SNDRESULT CSndResampler::Execute(SndAudioBuffer* in, SndAudioBuffer* out) {
  if (!in->uValidFrames) return SND_NoMoreData;
  SNDRESULT res = SND_DataNeeded;
  do {
    if (m_mode == SND_PITCH_MODE_RAMP &&
        (SND_PITCH_RAMP_LENGTH - m_rampCount) / m_rampIncrement == 0) {  // no whole step of the ramp left
      m_rampCount = SND_PITCH_RAMP_LENGTH;
      m_currentStep = m_targetStep;
      UpdateMode();
    }
    res = kRoutines[m_mode * 8 + m_formatIndex](in, out, m_requestedFrames, this);
    if (m_mode == SND_PITCH_MODE_RAMP && m_rampCount >= SND_PITCH_RAMP_LENGTH) {
      m_currentStep = m_targetStep;
      m_mode = SND_PITCH_MODE_FIXED;
    }
  } while (in->uValidFrames && out->uValidFrames < m_requestedFrames);
  return res;
}

SNDRESULT CSndResampler::SwitchFormat(const SndAudioFormat& format, float cents, SndAudioBuffer* out,
                                      uint32_t outputRate) {
  const uint8_t index = FormatIndex(format);
  if (index == SND_RESAMPLER_FORMAT_UNSUPPORTED || format.NumChannels() != m_channels || !format.uSampleRate ||
      !outputRate)
    return SND_Fail;
  const bool wasInterleaved = OutputInterleaved();
  const bool was16 = m_formatIndex < 4;
  // The previous samples as floats.
  if (was16)
    for (uint32_t c = 0; c < m_channels; ++c) m_prevFloat[c] = float(m_prev16[c]) * kInt16Scale;
  const float ratio = float(format.uSampleRate) / float(outputRate);
  if (ratio == m_ratio && !m_firstPitch) {
    SetPitch(cents, true);
  } else {
    m_ratio = ratio;
    m_currentStep = m_targetStep = StepFromPitch(m_ratio, cents);
    m_rampCount = SND_PITCH_RAMP_LENGTH;
    m_lastPitch = cents;
    m_firstPitch = 0;
    UpdateMode();
  }
  m_blockAlignByte = uint16_t(format.uBitsAndAlign >> 6);
  m_formatIndex = index;
  // Frames already produced move to the layout the new routines write.
  const bool nowInterleaved = OutputInterleaved();
  if (wasInterleaved != nowInterleaved && out->pData && out->uValidFrames) {
    const size_t bytes = size_t(out->uMaxFrames) * m_channels * sizeof(float);
    void* tmp = SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes, 16);
    if (!tmp) return SND_Fail;
    SndAudioBuffer src = *out, dst = *out;
    dst.pData = tmp;
    if (wasInterleaved)
      SndDeinterleave32(&src, &dst);
    else
      SndInterleave32(&src, &dst);
    memcpy(out->pData, tmp, bytes);
    SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), tmp);
  }
  // Back in the new format.
  if (index < 4) {
    for (uint32_t c = 0; c < m_channels; ++c) {
      const float v = m_prevFloat[c] * 32767.0f;
      m_prev16[c] = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int16_t(v);
    }
  }
  return SND_Success;
}
