/*
 * Turns non-interleaved float audio into interleaved float, interleaved 16-bit or a running mix,
 * with a gain that moves in a straight line across the buffer. The vector loops take four or eight
 * frames a round and leave the remainder to a scalar loop with the same formula. Gains come from
 * the frame index, through Lanes or its scalar form, and 16-bit samples leave through ToInt16.
 * Callers supply output buffers large enough for the frame and channel counts.
 */
#include "sound/lower/SndAudioConvert.h"

#include <string.h>

#include "sound/core/SndVec4.h"

namespace {

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined. In range the cast drops the fraction: 16383.5 gives 16383 and -16383.5 gives -16383.
inline int16_t ToInt16(float v) {
  if (!(v == v)) return 0;  // not a number: silence, not an undefined conversion
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(v);
}

// Gains of four consecutive frames, each worked out from its index instead of by repeated
// addition, so rounding errors do not build up over a long buffer. Base 0, step 0.125 and first 4
// give 0.5, 0.625, 0.75 and 0.875.
inline SndVec4 Lanes(float base, float step, uint32_t first) {
  return SndVec4{base + float(first) * step, base + float(first + 1) * step, base + float(first + 2) * step,
                 base + float(first + 3) * step};
}

// The generic interleaver: every channel of every frame with the ramp.
void InterleaveRamp(const float* in, uint32_t stride, float* out, uint32_t frames, uint32_t channels, float g0,
                    float step) {
  for (uint32_t f = 0; f < frames; ++f) {
    const float g = g0 + float(f) * step;
    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = in[size_t(c) * stride + f] * g;
  }
}

void CopyRamp(const float* in, float* out, uint32_t frames, float g0, float step) {
  uint32_t f = 0;
  // With 20 frames this loop covers 0 to 15 and the scalar one below 16 to 19; under eight frames
  // only the scalar one runs.
  for (; f + 8 <= frames; f += 8) {
    SndStore4(out + f, SndLoad4(in + f) * Lanes(g0, step, f));
    SndStore4(out + f + 4, SndLoad4(in + f + 4) * Lanes(g0, step, f + 4));
  }
  for (; f < frames; ++f) out[f] = in[f] * (g0 + float(f) * step);
}

}  // namespace

void SndInterleaveToInt16WithGainRamp(const float* in, uint32_t stride, int16_t* out, uint32_t frames,
                                      uint32_t channels, float g0, float g1) {
  // Dividing by the frame count, not by one less, lets buffers join without a repeated gain: 0 to
  // 1 over 4 frames gives 0, 0.25, 0.5, 0.75. No frames means step 0 instead of a division by
  // zero.
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  if (channels == 2) {
    const SndVec4 full = SndSplat4(32767.0f);
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
      // Gain times 32767 comes first and the sample second, as in the scalar loops; another order
      // could round differently and change the last bit.
      const SndVec4 g = Lanes(g0, step, f) * full;
      const SndVec4 l = SndLoad4(in + f) * g;
      const SndVec4 r = SndLoad4(in + stride + f) * g;
      // Lanes go through ToInt16 one by one, so clamping and not-a-number handling match the
      // remainder loop.
      for (int k = 0; k < 4; ++k) {
        out[2 * (f + k)] = ToInt16(l[k]);
        out[2 * (f + k) + 1] = ToInt16(r[k]);
      }
    }
    for (; f < frames; ++f) {
      const float g = (g0 + float(f) * step) * 32767.0f;
      out[2 * f] = ToInt16(in[f] * g);
      out[2 * f + 1] = ToInt16(in[stride + f] * g);
    }
    return;
  }
  // Mono and layouts of more than two channels take the scalar routine, so a change to its
  // arithmetic has to be made in the stereo loops above as well.
  SndConvertScalar::InterleaveToInt16WithGainRamp(in, stride, out, frames, channels, g0, g1);
}

// Adds to what sum already holds, so the caller clears it before the first buffer. Sums stay
// unclamped floats: 40000 and then -10000 end at 30000, where clamping each buffer would have left
// 22767.
void SndAccumulateInterleavedInt16Scale(const float* in, uint32_t stride, float* sum, uint32_t frames,
                                        uint32_t channels, float g0, float g1) {
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  for (uint32_t f = 0; f < frames; ++f) {
    const float g = (g0 + float(f) * step) * 32767.0f;
    for (uint32_t c = 0; c < channels; ++c) sum[f * channels + c] += in[size_t(c) * stride + f] * g;
  }
}

// Input is already at 16-bit scale, so no gain is applied here; count is in samples, that is
// frames times channels.
void SndSaturateToInt16(const float* in, int16_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = ToInt16(in[i]);
}

// Neither scales nor clamps: a sample above 1.0 after gain stays above 1.0.
void SndConvertToFloatInterleaved(const float* in, uint32_t stride, float* out, uint32_t frames, uint32_t channels,
                                  float g0, float g1) {
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  InterleaveRamp(in, stride, out, frames, channels, g0, step);
}

void SndInterleaveStereoWithRamp(SndOutputRampState* ramp, const SndAudioBuffer* in, float* out, float g0,
                                 float g1) {
  const uint32_t frames = in->uValidFrames;
  // The cached reciprocal saves a division while the frame count stays the same. Multiplying by it
  // may differ in the last bit from the direct division used by the routines without a ramp state.
  const float step = (g1 - g0) * ramp->Inverse(frames);
  const float* l = in->Channel(0);
  const float* r = in->Channel(1);
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const SndVec4 g = Lanes(g0, step, f);
    const SndVec4 a = SndLoad4(l + f) * g;
    const SndVec4 b = SndLoad4(r + f) * g;
    // Indices 0 to 3 pick from a and 4 to 7 from b, so lo is a0 b0 a1 b1 and hi is a2 b2 a3 b3:
    // four stereo frames in order, eight floats from out + 2 * f.
    const SndVec4 lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const SndVec4 hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    SndStore4(out + 2 * f, lo);
    SndStore4(out + 2 * f + 4, hi);
  }
  for (; f < frames; ++f) {
    const float g = g0 + float(f) * step;
    out[2 * f] = l[f] * g;
    out[2 * f + 1] = r[f] * g;
  }
}

void SndInterleaveToDevice(SndOutputRampState* ramp, const SndAudioBuffer* in, SndAudioBuffer* out, float g0,
                           float g1) {
  const uint32_t frames = in->uValidFrames;
  float* dst = static_cast<float*>(out->pData);
  const uint32_t mask = SndChannelMask(in->channelConfig);
  // Both mask and channel count must match for a fast path; any other pairing falls to the generic
  // loop. One channel is already in interleaved order, so a ramped copy is enough.
  if (mask == SND_SPEAKER_FRONT_CENTER && in->NumChannels() == 1) {
    CopyRamp(in->Channel(0), dst, frames, g0, (g1 - g0) * ramp->Inverse(frames));
  } else if (mask == SND_SPEAKER_SETUP_STEREO && in->NumChannels() == 2) {
    SndInterleaveStereoWithRamp(ramp, in, dst, g0, g1);
  } else {
    InterleaveRamp(static_cast<const float*>(in->pData), in->uMaxFrames, dst, frames, in->NumChannels(), g0,
                   (g1 - g0) * ramp->Inverse(frames));
  }
  out->uValidFrames = uint16_t(frames);
}

void SndCopyToDeviceNonInterleaved(SndOutputRampState* ramp, const SndAudioBuffer* in, SndAudioBuffer* out,
                                   float g0, float g1) {
  const uint32_t frames = in->uValidFrames;
  const float step = (g1 - g0) * ramp->Inverse(frames);
  // Each channel restarts at g0 with the same step, which keeps the balance between channels
  // through the ramp. The output needs at least as many channels as the input.
  for (uint32_t c = 0; c < in->NumChannels(); ++c) CopyRamp(in->Channel(c), out->Channel(c), frames, g0, step);
  out->uValidFrames = uint16_t(frames);
}

void SndMixChannelWithRamp(const float* in, float* out, float gain, float increment, uint32_t frames) {
  if (increment == 0.0f) {
    // Returning here also keeps infinities and not-a-numbers in the input out of the mix, since 0
    // times either is not a number.
    if (gain == 0.0f) return;
    const SndVec4 g = SndSplat4(gain);
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
      SndStore4(out + i, SndLoad4(out + i) + SndLoad4(in + i) * g);
      SndStore4(out + i + 4, SndLoad4(out + i + 4) + SndLoad4(in + i + 4) * g);
    }
    for (; i < frames; ++i) out[i] += in[i] * gain;
    return;
  }
  // A starting gain of 0 still has to come through here, as it may be a fade-in: increment 0.01
  // reaches 0.5 at frame 50.
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    SndStore4(out + i, SndLoad4(out + i) + SndLoad4(in + i) * Lanes(gain, increment, i));
    SndStore4(out + i + 4, SndLoad4(out + i + 4) + SndLoad4(in + i + 4) * Lanes(gain, increment, i + 4));
  }
  for (; i < frames; ++i) out[i] += in[i] * (gain + float(i) * increment);
}

void SndMixChannelIntoPair(const float* in, float* left, float* right, float leftGain, float rightGain,
                           uint32_t frames) {
  const SndVec4 gl = SndSplat4(leftGain), gr = SndSplat4(rightGain);
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    // Both input blocks are loaded once and used for the two outputs, which is what the single
    // pass saves over two separate mixes.
    const SndVec4 a = SndLoad4(in + i), b = SndLoad4(in + i + 4);
    SndStore4(left + i, SndLoad4(left + i) + a * gl);
    SndStore4(left + i + 4, SndLoad4(left + i + 4) + b * gl);
    SndStore4(right + i, SndLoad4(right + i) + a * gr);
    SndStore4(right + i + 4, SndLoad4(right + i + 4) + b * gr);
  }
  for (; i < frames; ++i) {
    left[i] += in[i] * leftGain;
    right[i] += in[i] * rightGain;
  }
}

// Moves whole 32-bit words without arithmetic, so floats and integers alike keep their exact bits.
// Source and destination must not share memory: in place, early writes would overwrite samples not
// yet read.
void SndInterleave32(const SndAudioBuffer* src, SndAudioBuffer* dst) {
  const uint32_t channels = src->NumChannels(), frames = src->uValidFrames;
  const uint32_t* s = static_cast<const uint32_t*>(src->pData);
  uint32_t* d = static_cast<uint32_t*>(dst->pData);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t f = 0; f < frames; ++f) d[f * channels + c] = s[size_t(c) * src->uMaxFrames + f];
  dst->uValidFrames = uint16_t(frames);
}

void SndDeinterleave32(const SndAudioBuffer* src, SndAudioBuffer* dst) {
  const uint32_t channels = src->NumChannels(), frames = src->uValidFrames;
  const uint32_t* s = static_cast<const uint32_t*>(src->pData);
  uint32_t* d = static_cast<uint32_t*>(dst->pData);
  // Channels are spaced by the destination's own uMaxFrames, which may differ from the source's
  // but must not be below the valid frames, or channels would overlap. Words past the valid frames
  // keep their old contents.
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t f = 0; f < frames; ++f) d[size_t(c) * dst->uMaxFrames + f] = s[f * channels + c];
  dst->uValidFrames = uint16_t(frames);
}

namespace SndConvertScalar {

void InterleaveToInt16WithGainRamp(const float* in, uint32_t stride, int16_t* out, uint32_t frames,
                                   uint32_t channels, float g0, float g1) {
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  for (uint32_t f = 0; f < frames; ++f) {
    const float g = (g0 + float(f) * step) * 32767.0f;
    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = ToInt16(in[size_t(c) * stride + f] * g);
  }
}

void ConvertToFloatInterleaved(const float* in, uint32_t stride, float* out, uint32_t frames, uint32_t channels,
                               float g0, float g1) {
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = in[size_t(c) * stride + f] * (g0 + float(f) * step);
}

void MixChannelWithRamp(const float* in, float* out, float gain, float increment, uint32_t frames) {
  // Mirrors the early return of the vector form. A constant non-zero gain needs no branch of its
  // own, as an increment of 0 leaves the gain unchanged at each frame.
  if (increment == 0.0f && gain == 0.0f) return;
  for (uint32_t i = 0; i < frames; ++i) out[i] += in[i] * (gain + float(i) * increment);
}

}  // namespace SndConvertScalar
