/*
 * Runs a low-pass and then a high-pass biquad in place on a voice's buffer. Each filter has its
 * own parameters and per-channel history, and the same template drives both, differing only in how
 * a value becomes a cut-off. A new target is picked up at the next Execute, which jumps to it,
 * glides in eight steps or stays bypassed. The histories come from Init and must exist before any
 * filtering happens.
 */
#include "sound/lower/SndFilterNode.h"

#include <string.h>

#include "sound/core/SndCurve.h"
#include "sound/lower/SndLowerEngine.h"

namespace {

constexpr float kOff = 0.1f;  // a value of 0.1 or less turns a filter off
constexpr float kPowScale = 1042939.94f;  // 2^(x x 0.12432813)
constexpr float kLowest = 16.797443f;

inline bool IsOff(float v) { return v <= kOff; }
// Keeps the cut-off below half the sample rate: at 32000 Hz the ceiling is 14400, so a requested
// 20000 becomes 14400.
inline float Limit(float fc, float fs) { return fc > 0.45f * fs ? 0.45f * fs : fc; }

}  // namespace

float SndLpfParamEval::Cutoff(float v, float fs) {
  // Linear below 30, exponential from there on. Both pieces meet near 7000 Hz at 30, since 16.797
  // x 2^(70 x 0.12432813) is about 7000, so a glide across 30 makes no jump.
  const float fc = v < 30.0f ? 7000.0f + (30.0f - v) * 433.33334f : kLowest * SndFastPow(100.0f - v, kPowScale);
  return Limit(fc, fs);
}

float SndHpfParamEval::Cutoff(float v, float fs) {
  // Mirror image of the low-pass curve: value v here gives the cut-off the low-pass has at 100 -
  // v.
  const float fc = v > 70.0f ? 7000.0f + (v - 70.0f) * 433.33334f : kLowest * SndFastPow(v, kPowScale);
  return Limit(fc, fs);
}

void SndLpfParamEval::Design(SndVoiceBiquad* f, float v, float fs) {
  f->ComputeCoefficients(DSP::BIQUAD_LOW_PASS, fs, Cutoff(v, fs), 0.0f, 0.0f);
}

void SndHpfParamEval::Design(SndVoiceBiquad* f, float v, float fs) {
  f->ComputeCoefficients(DSP::BIQUAD_HIGH_PASS, fs, Cutoff(v, fs), 0.0f, 0.0f);
}

template <class Eval>
void SndVoiceFilterExecute(SndAudioBuffer* buffer, SndBQFParams* p, SndVoiceBiquad* filter, float fs) {
  if (p->bChanged) {
    p->bChanged = 0;
    if (p->bFirst) {
      p->bFirst = 0;
      // The first target is taken at once, as there is no earlier sound to glide from.
      p->fCurrent = p->fTarget;
      p->uStep = 8;
      p->bBypass = IsOff(p->fCurrent);
      if (!p->bBypass) Eval::Design(filter, p->fCurrent, fs);
    } else {
      // Both ends must be off to bypass: going from 40 to 0 still has to glide down audibly.
      p->bBypass = IsOff(p->fCurrent) && IsOff(p->fTarget);
      p->uStep = p->bBypass ? 8 : 0;
    }
  }
  if (p->bBypass) return;

  const uint32_t frames = buffer->uValidFrames;
  const uint32_t channels = buffer->NumChannels();
  if (p->uStep == 8) {
    for (uint32_t c = 0; c < channels; ++c) filter->ProcessChannel(buffer->Channel(c), frames, c);
    // A tail of 4 filters four more frames, and the fourth starts the bypass. A count of 0 here
    // means the filter is on and keeps running.
    if (p->uTail && --p->uTail == 0) p->bBypass = 1;
    return;
  }

  uint32_t start = 0;
  if (IsOff(p->fCurrent)) {
    // Switching on: the first two samples pass as if already filtered.
    if (frames < 2) return;
    for (uint32_t c = 0; c < channels; ++c) {
      const float* s = buffer->Channel(c);
      filter->State()[c] = DSP::BiquadState{s[1], s[0], s[1], s[0]};
    }
    // These two samples are now the filter's history, so filtering starts after them.
    start = 2;
  }
  // Must not be 0, or the loop below would never advance; the sample rate therefore has to be at
  // least 375.
  const uint32_t chunk = uint32_t(fs) / 375;  // 128 at 48 kHz
  for (uint32_t pos = start; pos < frames;) {
    const uint32_t n = chunk < frames - pos ? chunk : frames - pos;
    if (p->uStep < 8) {
      ++p->uStep;
      // Going from 0 to 40 designs for 5, 10, up to 40. If the frame ends first, uStep keeps its
      // place and the next frame continues; after step 8 the remaining chunks use the final
      // coefficients.
      Eval::Design(filter, p->fCurrent + (p->fTarget - p->fCurrent) * float(p->uStep) / 8.0f, fs);
    }
    for (uint32_t c = 0; c < channels; ++c) filter->ProcessChannel(buffer->Channel(c) + pos, n, c);
    pos += n;
  }
  if (p->uStep == 8) {
    // Off at the end of the glide: the state rings out over four frames. A
    // glide back on ends a tail still counting.
    p->fCurrent = p->fTarget;
    p->uTail = IsOff(p->fTarget) ? 4 : 0;
  }
}

// The template's body is in this source file, so another evaluator needs its own instantiation
// here.
template void SndVoiceFilterExecute<SndLpfParamEval>(SndAudioBuffer*, SndBQFParams*, SndVoiceBiquad*, float);
template void SndVoiceFilterExecute<SndHpfParamEval>(SndAudioBuffer*, SndBQFParams*, SndVoiceBiquad*, float);

SNDRESULT CSndVoiceFilterPair::Init(uint32_t channels, uint8_t flagByte, uint32_t sampleRate) {
  // Frees the histories of an earlier Init, and leaves both pointers null should the allocation
  // below fail.
  Term();
  lowPassParams = SndBQFParams{};
  highPassParams = SndBQFParams{};
  flag = flagByte;
  m_sampleRate = float(sampleRate);
  const size_t bytes = (channels ? channels : 1) * sizeof(DSP::BiquadState);
  auto* a = static_cast<DSP::BiquadState*>(SndPluginAllocator()->Malloc(bytes));
  auto* b = static_cast<DSP::BiquadState*>(SndPluginAllocator()->Malloc(bytes));
  if (!a || !b) {
    SndPluginAllocator()->Free(a);
    SndPluginAllocator()->Free(b);
    return SND_Fail;
  }
  memset(a, 0, bytes);
  memset(b, 0, bytes);
  lowPass.SetState(a);
  highPass.SetState(b);
  m_channels = channels;
  return SND_Success;
}

void CSndVoiceFilterPair::Term() {
  SndPluginAllocator()->Free(lowPass.State());
  SndPluginAllocator()->Free(highPass.State());
  // Null pointers make Execute do nothing and keep a second Term from freeing the same memory
  // again.
  lowPass.SetState(nullptr);
  highPass.SetState(nullptr);
  m_channels = 0;
}

void CSndVoiceFilterPair::Reset() {
  // Read only once bChanged is set, so the next new target is taken without a glide.
  lowPassParams.bFirst = 1;
  highPassParams.bFirst = 1;
  if (lowPass.State()) memset(lowPass.State(), 0, m_channels * sizeof(DSP::BiquadState));
  if (highPass.State()) memset(highPass.State(), 0, m_channels * sizeof(DSP::BiquadState));
}

void CSndVoiceFilterPair::Execute(SndAudioBuffer* buffer) {
  // The histories hold m_channels entries; a buffer with more channels would run past them, so it
  // passes unfiltered.
  if (!lowPass.State() || buffer->NumChannels() > m_channels) return;
  SndVoiceFilterExecute<SndLpfParamEval>(buffer, &lowPassParams, &lowPass, m_sampleRate);
  SndVoiceFilterExecute<SndHpfParamEval>(buffer, &highPassParams, &highPass, m_sampleRate);
}

void CSndFilterNode::Execute(SndPipelineState* state) {
  if (state->buffer.pData && state->buffer.uValidFrames) m_pair.Execute(&state->buffer);
}
