/*
 * Shifts pitch by writing a channel into a circular buffer and reading it back through two taps
 * whose delay changes steadily. The taps lie half a buffer apart and are crossfaded, so that the
 * jump of one is covered by the other. Parameter writes set one bit per ID in a mask; Execute
 * turns the bits into rebuilt buffers, dry delays, ratio or filter, and then Process shifts,
 * filters and mixes channel by channel. Shifters and filters are numbered by selected channel, dry
 * delays by buffer channel.
 */
#include "sound/plugins/time/SndDelayPitch.h"

#include <math.h>
#include <string.h>

#include <new>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

// The factor is 1/1200, an octave being 1200 cents: 1200 gives 2, -1200 gives 0.5, and the range
// limits of 4800 give 16 and 1/16.
inline float CentsToRatio(float cents) { return exp2f(cents * 0.00083333335f); }

}  // namespace

namespace {

// Input modes 0-5 and filter types 0-7 as the parameters are defined, the
// window up to a second, the pitch within four octaves either way.
constexpr auto kDelayPitchRanges = SndBuildRanges<11>([](SndParamRanges& add) {
  add.Add({0, SND_PARAM_WORD, 0.0, 5.0, 0.0});
  add.Add(SndByteRange(1, 0));
  add.Add(SndByteRange(2, 0));
  add.Add(SndGainDbRange(3, 0.0));
  add.Add(SndGainDbRange(4, 0.0));
  add.Add({5, SND_PARAM_FLOAT, 0.0, 1000.0, 50.0});
  add.Add({6, SND_PARAM_FLOAT, -4800.0, 4800.0, 0.0});
  add.SelectableBiquad(7);
});

}  // namespace

const SndParamTable CSndDelayPitchParams::kTable = SndParamTableOf(kDelayPitchRanges);

SNDRESULT CSndDelayPitchParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  SNDRESULT r;
  switch (paramID) {
    case 0: r = p.Word(&v.inputMode); break;
    case 1: r = p.FirstByte(&v.processLfe); break;
    case 2: r = p.FirstByte(&v.syncDry); break;
    case 3: r = p.DbAsLinear(&v.dry); break;
    case 4: r = p.DbAsLinear(&v.wet); break;
    case 5: r = p.Float(&v.windowMs); break;
    case 6: {
      float cents;
      r = p.Float(&cents);
      if (r == SND_Success) v.ratio = CentsToRatio(cents);
      break;
    }
    case 7: r = p.TruncatedUInt(&v.filterType); break;
    case 8: r = p.Float(&v.filterGain); break;
    case 9: r = p.Float(&v.filterFrequency); break;
    case 10: r = p.Float(&v.filterQ); break;
    default: return SND_Success;
  }
  // Bit n stands for parameter n, which the masks in Execute rely on; a rejected value sets no
  // bit.
  if (r == SND_Success) changed |= uint16_t(1u << paramID);
  return r;
}

SNDRESULT CSndDelayPitchParams::SetParamBlock(const void* block, uint32_t size) {
  // No call names an offset, so the order of the calls is the layout of the block: the byte flags
  // 1 and 2 come after the float of ID 5. Sorting the calls by ID would misread it.
  SndParamBlockReader r(block, size, kTable);
  r.U32(0, &v.inputMode);
  r.DbAsLinear(3, &v.dry);
  r.DbAsLinear(4, &v.wet);
  r.F32(5, &v.windowMs);
  r.U8(1, &v.processLfe);
  r.U8(2, &v.syncDry);
  float cents;
  if (r.F32(6, &cents)) v.ratio = CentsToRatio(cents);
  r.U32(7, &v.filterType);
  r.F32(8, &v.filterGain);
  r.F32(9, &v.filterFrequency);
  r.F32(10, &v.filterQ);
  MarkChanged();
  return SND_Success;
}

// --- the swept taps ---------------------------------------------------------------

SNDRESULT SndDelayPitchCore::Init(SND::ISndPluginMemAlloc* allocator, uint32_t count, uint32_t samples) {
  Term(allocator);
  length = samples;
  if (count == 0) return SND_Success;
  buffers = SndPluginAllocArray<float*>(allocator, count);
  writes = SndPluginAllocArray<uint32_t>(allocator, count);
  offsets = SndPluginAllocArray<float>(allocator, count);
  if (!buffers || !writes || !offsets) return SND_InsufficientMemory;
  for (uint32_t c = 0; c < count; ++c) buffers[c] = nullptr;
  // The count is set once all pointers are null, so Term can clean up after a buffer allocation
  // that fails halfway.
  channels = count;
  for (uint32_t c = 0; c < count; ++c) {
    buffers[c] = SndPluginAllocArray<float>(allocator, length);
    if (!buffers[c]) return SND_InsufficientMemory;
  }
  Reset();
  return SND_Success;
}

void SndDelayPitchCore::Term(SND::ISndPluginMemAlloc* allocator) {
  for (uint32_t c = 0; buffers && c < channels; ++c) SndPluginFreeArray(allocator, buffers[c]);
  SndPluginFreeArray(allocator, buffers);
  SndPluginFreeArray(allocator, writes);
  SndPluginFreeArray(allocator, offsets);
  channels = 0;
}

void SndDelayPitchCore::Reset() {
  for (uint32_t c = 0; c < channels; ++c) {
    if (buffers[c]) memset(buffers[c], 0, sizeof(float) * length);
    writes[c] = 0;
    offsets[c] = 0.0f;
  }
}

void SndDelayPitchCore::SetRatio(float ratio) {
  // The rate is the change of delay per sample. At ratio 1.5 the delay shrinks by 0.5 each sample,
  // so the tap advances 1.5. At ratio 1 the offsets return to 0, where only the second tap sounds,
  // with a fixed delay of half the buffer.
  rate = ratio == 1.0f ? 0.0f : 1.0f - ratio;
  if (rate == 0.0f)
    for (uint32_t c = 0; c < channels; ++c) offsets[c] = 0.0f;
}

void SndDelayPitchCore::Process(uint32_t channel, const float* x, float* y, uint32_t n) {
  float* buf = buffers[channel];
  const uint32_t c = length;
  const float cf = float(c), h = cf * 0.5f;
  float offset = offsets[channel];
  uint32_t w = writes[channel];
  // The two single corrections suffice while a step is shorter than the buffer. With length 4 and
  // rate -15, offset 1 goes to -14, then -10; fmodf leaves -2 and the last addition gives 2.
  auto wrap = [&](float o) {
    if (o >= cf) o -= cf;
    if (o < 0.0f) o += cf;
    if (!(o >= 0.0f && o < cf)) {  // a rate of more than one length per sample
      o = fmodf(o, cf);
      if (o < 0.0f) o += cf;
      // A tiny negative value plus cf can round to cf itself, and a NaN fails both comparisons;
      // either restarts the sweep at 0.
      if (!(o >= 0.0f && o < cf)) o = 0.0f;
    }
    return o;
  };
  // The remainder keeps the sign of a negative position: with length 8, -2.5 floors to -3 and
  // becomes slot 5.
  auto index = [&](float pos) {
    int64_t i = int64_t(floorf(pos)) % int64_t(c);
    return uint32_t(i < 0 ? i + c : i);
  };
  for (uint32_t k = 0; k < n; ++k) {
    offset = wrap(offset + rate);
    const float o2 = wrap(offset + h);
    const float p1 = float(w) - offset, p2 = float(w) - o2;
    // One fraction serves both taps because h is a whole number, the length being a multiple of
    // four.
    const float frac = p1 - floorf(p1);
    const uint32_t i1 = index(p1), i2 = index(p2);
    const uint32_t j1 = i1 + 1 == c ? 0 : i1 + 1, j2 = i2 + 1 == c ? 0 : i2 + 1;
    const float tap1 = buf[i1] + (buf[j1] - buf[i1]) * frac;
    const float tap2 = buf[i2] + (buf[j2] - buf[i2]) * frac;
    // Written after both taps are read, so slot w still held the sample from one whole buffer ago.
    buf[w] = x[k];
    if (++w == c) w = 0;
    // H is 1 at offset 0, where the first tap jumps, and 0 at offset h, where the second does, so
    // each is silent at its own jump. With h = 4 and offset 1 the weights are 0.25 and 0.75.
    const float H = fabsf(offset - h) / h;
    y[k] = (1.0f - H) * tap1 + H * tap2;
  }
  offsets[channel] = offset;
  writes[channel] = w;
}

// --- the effect -----------------------------------------------------------------------

void CSndDelayPitchEffect::CopyValues() {
  m_cur = m_params->v;
  // On an aux bus the dry level is dropped in the working copy only; the parameter keeps its
  // value.
  if (m_onAuxBus) m_cur.dry = 0.0f;
}

// The selection for a configuration and the window in samples (at least 4).
void CSndDelayPitchEffect::Select(SndChannelConfig config) {
  m_config = config;
  SndInputModeMask(m_cur.inputMode, m_cur.processLfe != 0, &m_selection);
  m_selected = SndSelectedCount(config, m_selection);
  // 50 ms at 48 kHz are 2400 samples.
  const uint32_t w = DSP::SecondsToFrames(m_cur.windowMs * 0.001f, m_rate);
  m_window = w < 4 ? 4 : (w > (1u << 26) ? (1u << 26) : w);
}

SNDRESULT CSndDelayPitchEffect::BuildCore() {
  m_core.Term(m_allocator);
  // With nothing selected an empty core counts as success, and Execute takes the path without a
  // scratch buffer.
  if (m_selected == 0) return SND_Success;
  if (m_core.Init(m_allocator, m_selected, (m_window + 3) & ~3u) != SND_Success) return SND_InsufficientMemory;
  m_core.SetRatio(m_cur.ratio);
  return BuildFilter();
}

SNDRESULT CSndDelayPitchEffect::BuildFilter() {
  return m_filter.Build(m_allocator, m_selected, m_cur.filterType, m_rate, m_cur.filterFrequency, m_cur.filterGain,
                        m_cur.filterQ);
}

SNDRESULT CSndDelayPitchEffect::BuildDryDelays(uint32_t channels) {
  m_dry.Free(m_allocator);
  // Half the window matches the delay of the shifted signal at ratio 1. There is a line for every
  // buffer channel, selected or not.
  return m_cur.syncDry ? m_dry.Build(m_allocator, channels, m_window / 2) : SND_Success;
}

void CSndDelayPitchEffect::ReleaseMemory(SND::ISndPluginMemAlloc*) {
  m_core.Term(m_allocator);
  m_filter.Free(m_allocator);
  m_dry.Free(m_allocator);
}

SNDRESULT CSndDelayPitchEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndDelayPitchParams*>(params);
  m_allocator = allocator;
  m_onAuxBus = context && context->IsOnAuxBus();
  m_channels = format->NumChannels();
  m_rate = float(format->uSampleRate);
  CopyValues();
  m_prev = m_cur;
  // Select needs the values copied above and sets the selection and window that both builds use.
  Select(format->channelConfig);
  SNDRESULT r = BuildCore();
  if (r == SND_Success) r = BuildDryDelays(m_channels);
  m_params->changed = 0;
  return r;
}

SNDRESULT CSndDelayPitchEffect::Reset() {
  m_core.Reset();
  m_filter.Reset();
  m_dry.Reset();
  return SND_Success;
}

void CSndDelayPitchEffect::Execute(SndAudioBuffer* io) {
  CopyValues();
  const uint16_t changed = m_params->changed;
  // Each failed build returns before the mask is cleared, so the next call tries again.
  if (changed) {
    if (changed & 0x23) {  // mode, LFE, window
      ReleaseMemory(m_allocator);
      Select(io->channelConfig);
      if (BuildCore() != SND_Success || BuildDryDelays(io->NumChannels()) != SND_Success) return;
      Reset();
    } else if (changed & 0x4) {  // sync dry
      // The shifters keep their contents here; only the dry lines start afresh.
      if (BuildDryDelays(io->NumChannels()) != SND_Success) return;
      m_dry.Reset();
    }
    if (changed & 0x40) m_core.SetRatio(m_cur.ratio);
    // Bits 7 to 10, the four filter parameters.
    if ((changed & 0x780) && BuildFilter() != SND_Success) return;
    m_params->changed = 0;
  }
  if (m_selected == 0 || m_core.channels == 0) {
    Process(io, nullptr);
    return;
  }
  // Sized for the maximum, since Process reads the valid frame count only after the tail handler
  // has had the buffer.
  float* scratch = SndPluginAllocArray<float>(m_allocator, io->uMaxFrames);
  if (!scratch) return;
  Process(io, scratch);
  SndPluginFreeArray(m_allocator, scratch);
}

void CSndDelayPitchEffect::Process(SndAudioBuffer* io, float* scratch) {
  m_tail.Handle(io, m_window);
  const uint32_t n = io->uValidFrames;
  if (n == 0) return;
  uint32_t processed = 0;
  for (uint32_t c = 0; c < io->NumChannels(); ++c) {
    float* x = io->Channel(c);
    // The second test guards against a buffer with more selected channels than the core was built
    // for. With mask 0x4 and speakers 0x7, channel 2 is selected and uses shifter 0.
    const bool selected =
        scratch && processed < m_core.channels && SndChannelSelected(io->channelConfig, c, m_selection);
    if (selected) {
      m_core.Process(processed, x, scratch, n);
      m_filter.Process(scratch, n, processed);
      ++processed;
    }
    // The shifter has already read x, so the dry signal can now be delayed in place.
    m_dry.Process(c, x, n);
    if (selected)
      DSP::MixIntoBuffer(x, scratch, m_prev.dry, m_cur.dry, m_prev.wet, m_cur.wet, n);
    else if (m_prev.dry != 1.0f || m_cur.dry != 1.0f)
      DSP::MixIntoBuffer(x, x, m_prev.dry, m_cur.dry, 0.0f, 0.0f, n);
  }
  // An empty buffer returns earlier, so a level change waits for the next block with frames and is
  // still ramped.
  m_prev = m_cur;
}
