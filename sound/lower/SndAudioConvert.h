// Conversions shared by the mixer, the output sinks and the capture writer:
// gain ramps, interleaving, 16-bit output and the mix kernel. Input is
// non-interleaved float with channels `stride` (the buffer's max frames)
// apart. A ramp from g0 to g1 over n frames applies g0 + k (g1 - g0) / n to
// frame k: the end gain is reached at the first frame of the next buffer.
// Every routine has a scalar twin in SndConvertScalar with the same
// arithmetic, the oracle of the vector forms.
#pragma once

#include "sound/core/SndAudioBuffer.h"

// Frames of the last device conversion and their reciprocal.
struct SndOutputRampState {
  uint32_t uFrames = 0;
  float fInvFrames = 0.0f;
  float Inverse(uint32_t frames) {
    if (frames != uFrames) {
      uFrames = frames;
      fInvFrames = frames ? 1.0f / float(frames) : 0.0f;
    }
    return fInvFrames;
  }
};

// Interleaved 16-bit with saturation: sample x gain x 32767, at least
// -32768 and at most 32767, otherwise truncated toward zero.
void SndInterleaveToInt16WithGainRamp(const float* in, uint32_t stride, int16_t* out, uint32_t frames,
                                      uint32_t channels, float g0, float g1);
// The same conversion split in two, so that several buffers can be summed
// before the 16-bit step: sum[f x channels + c] += sample x ramp gain x 32767,
// then each sum saturated like above. One buffer gives the samples of
// SndInterleaveToInt16WithGainRamp bit for bit.
void SndAccumulateInterleavedInt16Scale(const float* in, uint32_t stride, float* sum, uint32_t frames,
                                        uint32_t channels, float g0, float g1);
void SndSaturateToInt16(const float* in, int16_t* out, uint32_t count);
void SndConvertToFloatInterleaved(const float* in, uint32_t stride, float* out, uint32_t frames, uint32_t channels,
                                  float g0, float g1);
// Interleaved float device output of the input's valid frames, by speaker
// mask: centre only, front left + right, or any other layout.
void SndInterleaveToDevice(SndOutputRampState* ramp, const SndAudioBuffer* in, SndAudioBuffer* out, float g0,
                           float g1);
// Non-interleaved float device output (channels `out->uMaxFrames` apart).
void SndCopyToDeviceNonInterleaved(SndOutputRampState* ramp, const SndAudioBuffer* in, SndAudioBuffer* out,
                                   float g0, float g1);
void SndInterleaveStereoWithRamp(SndOutputRampState* ramp, const SndAudioBuffer* in, float* out, float g0, float g1);
// out[i] += in[i] x (gain + i x increment). Callers pass multiples of eight
// frames; gain and increment 0 touch nothing.
void SndMixChannelWithRamp(const float* in, float* out, float gain, float increment, uint32_t frames);
// One mono channel into two at fixed, non-zero gains in one pass: the same
// sums as SndMixChannelWithRamp into each with an increment of 0.
void SndMixChannelIntoPair(const float* in, float* left, float* right, float leftGain, float rightGain,
                           uint32_t frames);
// One-channel-after-another (channels src->uMaxFrames apart) to interleaved
// and back, for the buffer's channel count and valid frames.
void SndInterleave32(const SndAudioBuffer* src, SndAudioBuffer* dst);
void SndDeinterleave32(const SndAudioBuffer* src, SndAudioBuffer* dst);

namespace SndConvertScalar {
void InterleaveToInt16WithGainRamp(const float* in, uint32_t stride, int16_t* out, uint32_t frames,
                                   uint32_t channels, float g0, float g1);
void ConvertToFloatInterleaved(const float* in, uint32_t stride, float* out, uint32_t frames, uint32_t channels,
                               float g0, float g1);
void MixChannelWithRamp(const float* in, float* out, float gain, float increment, uint32_t frames);
}  // namespace SndConvertScalar
