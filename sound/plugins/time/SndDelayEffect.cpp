/*
 * Runs each processed channel through its own circular delay line and mixes what comes out with
 * the dry signal. The parameter object takes single values or a whole bank block and raises two
 * flags, rebuild and tailChanged, which Execute acts on before it touches a sample. Lines are
 * allocated only there and in Init. Output level, feedback and wet share need no new memory:
 * Execute ramps them from the last block's values, kept in m_prev, to the current ones.
 */
#include "sound/plugins/time/SndDelayEffect.h"

#include <math.h>
#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"

namespace {

// The delay up to 10 s, feedback within +-100 % (the loop keeps it below
// unity), the mix within 0-100 %.
constexpr SndParamRange kDelayRanges[] = {
    {0, SND_PARAM_FLOAT, 0.0, 10.0, 0.5},
    {1, SND_PARAM_FLOAT, -100.0, 100.0, 0.0},
    SndPercentRange(2, 50.0),
    SndGainDbRange(3, 0.0),
    SndAnyFloatRange(4, 0.0),
    SndByteRange(5, 1),
};

}  // namespace

const SndParamTable CSndDelayParams::kTable = SndParamTableOf(kDelayRanges);

// A flag is raised only for an accepted value: delay time and LFE flag ask for new lines, the two
// feedback settings for a new tail length.
SNDRESULT CSndDelayParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  SNDRESULT r;
  switch (paramID) {
    case 0:
      r = v.Float(&delayTime);
      if (r == SND_Success) rebuild = 1;
      return r;
    case 1:
      r = v.Percent(&feedback);
      if (r == SND_Success) tailChanged = 1;
      return r;
    case 2: return v.Percent(&wetDry);
    case 3: return v.DbAsLinear(&outputLevel);
    case 4:
      r = v.FloatSwitch(&feedbackEnabled);
      if (r == SND_Success) tailChanged = 1;
      return r;
    case 5:
      r = v.FirstByte(&lfe);
      if (r == SND_Success) rebuild = 1;
      return r;
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndDelayParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &delayTime);
  if (r.F32(1, &feedback)) feedback *= 0.01f;
  if (r.F32(2, &wetDry)) wetDry *= 0.01f;
  r.DbAsLinear(3, &outputLevel);
  r.U8(4, &feedbackEnabled);
  r.U8(5, &lfe);
  MarkChanged();
  return SND_Success;
}

SNDRESULT CSndDelayEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndDelayParams*>(params);
  m_allocator = allocator;
  m_onAuxBus = context && context->IsOnAuxBus();
  // m_prev is where the first ramps start, so it gets the limits that Execute applies; with
  // unchanged parameters the first block has steps of 0.
  m_prev = *m_params;
  m_rate = float(format->uSampleRate);
  if (!m_prev.feedbackEnabled) m_prev.feedback = 0.0f;
  m_prev.feedback = DSP::LimitFeedback(m_prev.feedback);
  m_prev.wetDry = DSP::Limit(m_prev.wetDry, 0.0f, 1.0f, 1.0f);
  if (m_onAuxBus) m_prev.wetDry = 1.0f;
  const SNDRESULT r = AllocateLines(format->NumChannels());
  ComputeTail();
  m_params->rebuild = m_params->tailChanged = 0;
  return r;
}

void CSndDelayEffect::ReleaseMemory(SND::ISndPluginMemAlloc*) {
  for (uint32_t c = 0; m_lines && c < m_lineCount; ++c) SndPluginFreeArray(m_allocator, m_lines[c]);
  SndPluginFreeArray(m_allocator, m_lines);
  m_lineCount = 0;
}

// Lines for `channels` channels of the current delay time, at least four
// frames long and a multiple of four.
SNDRESULT CSndDelayEffect::AllocateLines(uint32_t channels) {
  ReleaseMemory(m_allocator);
  m_length = 0;
  m_channels = channels;
  if (channels == 0) return SND_Fail;
  const uint32_t frames = DSP::SaturateToUInt32(m_params->delayTime * m_rate);
  // 441 frames become 444. The upper cap keeps frames + 3 from wrapping round to a tiny length.
  m_length = frames < 4 ? 4 : (frames > 0xFFFFFFF0u ? 0xFFFFFFF0u : (frames + 3) & ~3u);
  m_pos = 0;
  m_lines = SndPluginAllocArray<float*>(m_allocator, channels);
  if (!m_lines) return SND_InsufficientMemory;
  // Every slot is null before m_lineCount admits it, so Reset and ReleaseMemory never read an
  // uninitialised pointer if an allocation below fails.
  for (uint32_t c = 0; c < channels; ++c) m_lines[c] = nullptr;
  m_lineCount = channels;
  for (uint32_t c = 0; c < channels; ++c) {
    m_lines[c] = SndPluginAllocArray<float>(m_allocator, m_length);
    if (!m_lines[c]) return SND_InsufficientMemory;
  }
  return SND_Success;
}

// The echoes fall by 60 dB after -3 / log10|feedback| passes through the
// line (at most 100); without feedback the tail is one line length.
void CSndDelayEffect::ComputeTail() {
  const CSndDelayParams& p = *m_params;
  float factor = 1.0f;
  // Zero feedback must not reach the logarithm: log10f(0) is minus infinity and would give a
  // factor of 0 instead of 1.
  if (p.feedback != 0.0f && p.feedbackEnabled == 1) {
    const float r = log10f(fabsf(p.feedback));
    // Feedback 0.5 gives r = -0.301 and about 9.97 passes. From about 0.933 up the factor stays at
    // 100, which also avoids dividing by 0 at unity.
    factor = 20.0f * r >= -0.6f ? 100.0f : -3.0f / r;
  }
  m_tailFrames = DSP::SaturateToUInt32(factor * float(m_length));
}

SNDRESULT CSndDelayEffect::Reset() {
  for (uint32_t c = 0; c < m_lineCount; ++c)
    if (m_lines[c]) memset(m_lines[c], 0, sizeof(float) * m_length);
  m_pos = 0;
  return SND_Success;
}

void CSndDelayEffect::Execute(SndAudioBuffer* io) {
  CSndDelayParams& p = *m_params;
  if (p.rebuild) {
    // A failure returns with rebuild still set, so the next call tries again.
    if (AllocateLines(io->NumChannels()) != SND_Success) return;
    Reset();
    p.rebuild = 0;
  }
  if (p.tailChanged) {
    ComputeTail();
    p.tailChanged = 0;
  }
  m_tail.Handle(io, m_tailFrames);
  if (!p.feedbackEnabled) p.feedback = 0.0f;
  if (m_onAuxBus) p.wetDry = 1.0f;
  // The settings as they are used: the feedback below unity, the wet share
  // within 0 to 1.
  CSndDelayParams cur = p;
  cur.feedback = DSP::LimitFeedback(p.feedback);
  cur.wetDry = DSP::Limit(p.wetDry, 0.0f, 1.0f, 1.0f);

  const uint32_t n = io->uValidFrames;
  if (m_channels != 0 && n != 0) {
    // Frame k gets the old value plus k steps: a wet share going from 0 to 1 over 4 frames runs 0,
    // 0.25, 0.5, 0.75, and the next block starts at 1.
    const float stepG = (cur.outputLevel - m_prev.outputLevel) / float(n);
    const float stepF = (cur.feedback - m_prev.feedback) / float(n);
    const float stepW = (cur.wetDry - m_prev.wetDry) / float(n);
    const uint32_t channels = m_channels < io->NumChannels() ? m_channels : io->NumChannels();
    uint32_t pos = m_pos;
    for (uint32_t c = 0; c < channels; ++c) {
      float* x = io->Channel(c);
      float* line = m_lines[c];
      // Every channel starts at the same position; m_pos moves on only after the last one.
      pos = m_pos;
      for (uint32_t k = 0; k < n; ++k) {
        const float g = m_prev.outputLevel + float(k) * stepG;
        const float f = m_prev.feedback + float(k) * stepF;
        const float w = m_prev.wetDry + float(k) * stepW;
        // The slot is read before it is overwritten, so the delay is exactly m_length frames. The
        // output level stays outside the loop and does not build up over the echoes.
        const float d = line[pos];
        const float in = x[k];
        x[k] = g * ((1.0f - w) * in + w * d);
        line[pos] = in + f * d;
        if (++pos == m_length) pos = 0;
      }
    }
    m_pos = pos;
  }
  // The LFE, stored last, is silenced only after the loop, so its line has still been fed.
  if ((SndChannelMask(io->channelConfig) & SND_SPEAKER_LOW_FREQUENCY) && m_onAuxBus && p.lfe == 0 &&
      io->NumChannels() != 0)
    memset(io->Channel(io->NumChannels() - 1), 0, sizeof(float) * io->uValidFrames);
  m_prev = cur;
}
