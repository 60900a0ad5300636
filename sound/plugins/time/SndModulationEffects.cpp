/*
 * Runs two oscillator-driven effects: one multiplies channels by a moving gain, the other moves
 * the read tap of a comb filter. The setters store converted values and raise flags; Execute
 * copies the values, clears the flags, rebuilds or updates what they call for, and then renders.
 * Both effects ramp from m_prev, the settings last used, to m_cur. Oscillators and delay lines are
 * handed out by a running count of processed channels, not by channel index, because the centre
 * may be skipped.
 */
#include "sound/plugins/time/SndModulationEffects.h"

#include <math.h>
#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

// Values generated per pass: the oscillators write into a small block on
// the stack, so nothing is allocated for them.
constexpr uint32_t kChunk = 256;

// The centre of an L, R, C layout, when the centre flag leaves it alone.
inline bool SkipsCentre(SndChannelConfig config, uint8_t centreFlag) {
  // With those three speakers present the centre is channel 2, the index both Execute loops skip.
  // A centre-only layout (0x4) does not match and is processed.
  return centreFlag == 0 && (SndChannelMask(config) & 0x7) == 0x7;
}

// The IDs of the seven oscillator fields: waveform, frequency, smoothing,
// pulse width, phase offset, spread mode, phase spread.
struct LFOIDs {
  uint16_t waveform, frequency, smoothing, pulseWidth, phaseOffset, spreadMode, phaseSpread;
};
// The same oscillator fields carry different IDs in the two effects, and not in rising order: gain
// modulation has the waveform at 3 and the frequency at 2.
constexpr LFOIDs kGainModulationLFO = {3, 2, 4, 5, 6, 7, 8};
constexpr LFOIDs kModulatedDelayLFO = {8, 9, 18, 19, 20, 21, 22};

// Waveforms and spread modes keep any value (those the oscillators do not
// know produce nothing), the frequency up to 1 kHz, smoothing and pulse
// width within 0-100 %, phases within 100 turns either way.
constexpr void LFORanges(SndParamRanges& add, const LFOIDs& id) {
  add.Add(SndAnyFloatRange(id.waveform, DSP::LFO_SINE));
  add.Add({id.frequency, SND_PARAM_FLOAT, 0.0, 1000.0, 1.0});
  add.Add(SndPercentRange(id.smoothing, 0.0));
  add.Add(SndPercentRange(id.pulseWidth, 50.0));
  add.Add({id.phaseOffset, SND_PARAM_FLOAT, -36000.0, 36000.0, 0.0});
  add.Add(SndAnyFloatRange(id.spreadMode, DSP::LFO_SPREAD_LEFT_RIGHT));
  add.Add({id.phaseSpread, SND_PARAM_FLOAT, -36000.0, 36000.0, 0.0});
}

// Depth within 0-100 %.
constexpr auto kGainModulationRanges = SndBuildRanges<11>([](SndParamRanges& add) {
  add.Add(SndPercentRange(1, 100.0));
  LFORanges(add, kGainModulationLFO);
  add.Add(SndGainDbRange(9, 0.0));
  add.Add(SndByteRange(10, 1));
  add.Add(SndByteRange(11, 1));
});

// The delay up to a second, the comb's blend and feed-forward within +-100
// and its feedback within +-1 (kept below unity), depth and mix within
// 0-100 %.
constexpr auto kModulatedDelayRanges = SndBuildRanges<17>([](SndParamRanges& add) {
  add.Add({0, SND_PARAM_FLOAT, 0.0, 1000.0, 3.0});
  add.Add(SndPercentRange(1, 100.0));
  add.Add(SndByteRange(2, 0));
  add.Add({5, SND_PARAM_FLOAT, -100.0, 100.0, 0.0});
  add.Add({6, SND_PARAM_FLOAT, -100.0, 100.0, 0.0});
  add.Add({7, SND_PARAM_FLOAT, -1.0, 1.0, 0.0});
  LFORanges(add, kModulatedDelayLFO);
  add.Add(SndPercentRange(10, 0.0));
  add.Add(SndByteRange(14, 1));
  add.Add(SndGainDbRange(16, 0.0));
  add.Add(SndByteRange(17, 0));
});

// The seven oscillator fields, in the order of both blocks.
void ReadLFOBlock(SndParamBlockReader& r, const LFOIDs& id, DSP::LFOParams* lfo) {
  r.F32(id.frequency, &lfo->frequency);
  r.U32(id.waveform, &lfo->waveform);
  // Scaled only when the reader reports a value taken: 50 becomes 0.5, while scaling a fraction
  // kept from before would shrink it a second time.
  if (r.F32(id.smoothing, &lfo->smoothing)) lfo->smoothing *= 0.01f;
  if (r.F32(id.pulseWidth, &lfo->pulseWidth)) lfo->pulseWidth *= 0.01f;
  r.F32(id.phaseOffset, &lfo->phaseOffset);
  r.U32(id.spreadMode, &lfo->spreadMode);
  r.F32(id.phaseSpread, &lfo->phaseSpread);
}

// The comb's feedback kept below unity (the table holds it within +-1).
void LimitModulatedDelay(CSndModulatedDelayParams::Values* v) { v->feedback = DSP::LimitFeedback(v->feedback); }

}  // namespace

const SndParamTable CSndGainModulationParams::kTable = SndParamTableOf(kGainModulationRanges);
const SndParamTable CSndModulatedDelayParams::kTable = SndParamTableOf(kModulatedDelayRanges);

// --- gain modulation -------------------------------------------------------------

SNDRESULT CSndGainModulationParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  SNDRESULT r;
  // IDs 10 and 11 switch this to the channel flag. Unknown IDs are accepted without effect.
  uint8_t* flag = &lfoChanged;
  switch (paramID) {
    case 1: r = p.Percent(&v.depth); break;
    case 2: r = p.Float(&v.lfo.frequency); break;
    case 3: r = p.TruncatedUInt(&v.lfo.waveform); break;
    case 4: r = p.Percent(&v.lfo.smoothing); break;
    case 5: r = p.Percent(&v.lfo.pulseWidth); break;
    // The phase offset, spread mode and phase spread are stored without a flag, so the oscillators
    // are handed them with the next Init or Update that another change brings about.
    case 6: return p.Float(&v.lfo.phaseOffset);
    case 7: return p.TruncatedUInt(&v.lfo.spreadMode);
    case 8: return p.Float(&v.lfo.phaseSpread);
    case 9: r = p.DbAsLinear(&v.outputGain); break;
    case 10:
      r = p.FirstByte(&v.centre);
      flag = &channelsChanged;
      break;
    case 11:
      r = p.FirstByte(&v.lfe);
      flag = &channelsChanged;
      break;
    default: return SND_Success;
  }
  if (r == SND_Success) *flag = 1;
  return r;
}

SNDRESULT CSndGainModulationParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  if (r.F32(1, &v.depth)) v.depth *= 0.01f;
  ReadLFOBlock(r, kGainModulationLFO, &v.lfo);
  r.DbAsLinear(9, &v.outputGain);
  r.U8(10, &v.centre);
  r.U8(11, &v.lfe);
  MarkChanged();
  return SND_Success;
}

SNDRESULT CSndGainModulationEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                         SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_allocator = allocator;
  m_params = static_cast<CSndGainModulationParams*>(params);
  m_cur = m_params->v;
  m_params->lfoChanged = m_params->channelsChanged = 0;
  m_prev = m_cur;
  m_rate = float(format->uSampleRate);
  return m_lfos.Init(allocator, format->channelConfig, m_rate, m_cur.lfo);
}

void CSndGainModulationEffect::Execute(SndAudioBuffer* io) {
  CSndGainModulationParams& p = *m_params;
  m_cur = p.v;
  const bool lfoChanged = p.lfoChanged, channelsChanged = p.channelsChanged;
  p.lfoChanged = p.channelsChanged = 0;
  // The flag alone is not enough: a centre or LFE setting sent again with its old value keeps the
  // running oscillators.
  if (channelsChanged && (m_cur.centre != m_prev.centre || m_cur.lfe != m_prev.lfe)) {
    if (m_lfos.Init(m_allocator, io->channelConfig, m_rate, m_cur.lfo) != SND_Success) return;
  }
  if (m_lfos.Count() == 0) return;
  if (lfoChanged) m_lfos.Update(m_rate, m_cur.lfo);

  const uint32_t n = io->uValidFrames;
  if (n != 0) {
    const bool skipCentre = SkipsCentre(io->channelConfig, m_cur.centre);
    const float depthStep = (m_cur.depth - m_prev.depth) / float(n);
    const float gainStep = (m_cur.outputGain - m_prev.outputGain) / float(n);
    float m[kChunk];
    uint32_t osc = 0;
    // With L, R, C, LFE and the centre skipped, channels 0, 1 and 3 take oscillators 0, 1 and 2.
    // Channels beyond the last oscillator pass unchanged.
    for (uint32_t c = 0; c < io->NumChannels() && osc < m_lfos.Count(); ++c) {
      if (skipCentre && c == 2) continue;
      DSP::LFO& lfo = m_lfos[osc++];
      float* x = io->Channel(c);
      for (uint32_t k0 = 0; k0 < n; k0 += kChunk) {
        // A buffer of 600 frames is done in passes of 256, 256 and 88. The depth start comes from
        // the position in the whole buffer, so the ramp runs on across passes.
        const uint32_t len = n - k0 < kChunk ? n - k0 : kChunk;
        const float depthStart = m_prev.depth + float(k0) * depthStep;
        // When the oscillator produces nothing, the rest of this channel is left as it came.
        if (!lfo.Unipolar(m, len, depthStart, depthStep, m_cur.lfo.pulseWidth)) break;
        for (uint32_t j = 0; j < len; ++j) {
          // The + 1 makes the last frame of the buffer land on the new gain.
          const float g = m_prev.outputGain + float(k0 + j + 1) * gainStep;
          x[k0 + j] = x[k0 + j] * g * m[j];
        }
      }
    }
  }
  // Also runs for an empty buffer, so a change that arrives with one is not ramped afterwards.
  m_prev = m_cur;
}

// --- modulated delay -------------------------------------------------------------

SNDRESULT CSndModulatedDelayParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  SNDRESULT r;
  // This flag hands new settings to the existing lines and oscillators; the structure flag makes
  // Execute check whether they must be rebuilt.
  uint8_t* flag = &paramsChanged;
  switch (paramID) {
    case 0:
      r = p.Float(&v.delayMs);
      flag = &structureChanged;
      break;
    // Kept in percent, unlike depth, which is stored as a fraction; Execute converts it.
    case 1: r = p.Float(&v.wetDry); break;
    case 2:
      r = p.FirstByte(&v.lfe);
      flag = &structureChanged;
      break;
    case 5: r = p.Float(&v.blend); break;
    case 6: r = p.Float(&v.feedForward); break;
    case 7: r = p.Float(&v.feedback); break;
    case 8: r = p.TruncatedUInt(&v.lfo.waveform); break;
    case 9: r = p.Float(&v.lfo.frequency); break;
    case 10: r = p.Percent(&v.depth); break;
    case 14:
      r = p.FirstByte(&v.modulation);
      flag = &structureChanged;
      break;
    case 16: r = p.DbAsLinear(&v.outputGain); break;
    case 17:
      r = p.FirstByte(&v.centre);
      flag = &structureChanged;
      break;
    case 18: r = p.Percent(&v.lfo.smoothing); break;
    case 19: r = p.Percent(&v.lfo.pulseWidth); break;
    case 20: return p.Float(&v.lfo.phaseOffset);
    case 21: return p.TruncatedUInt(&v.lfo.spreadMode);
    case 22: return p.Float(&v.lfo.phaseSpread);
    default: return SND_Success;
  }
  if (r == SND_Success) *flag = 1;
  return r;
}

SNDRESULT CSndModulatedDelayParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &v.delayMs);
  r.F32(5, &v.blend);
  r.F32(6, &v.feedForward);
  r.F32(7, &v.feedback);
  if (r.F32(10, &v.depth)) v.depth *= 0.01f;
  ReadLFOBlock(r, kModulatedDelayLFO, &v.lfo);
  r.DbAsLinear(16, &v.outputGain);
  r.F32(1, &v.wetDry);
  r.U8(14, &v.modulation);
  r.U8(17, &v.centre);
  r.U8(2, &v.lfe);
  MarkChanged();
  return SND_Success;
}

void CSndModulatedDelayLine::SetRange(float depth) {
  // The swing of the tap in frames, rounded down to a multiple of 4. At depth 1 a delay of 144
  // frames gives 144 here.
  uint32_t m = DSP::SaturateToUInt32(depth * float(delay)) & ~3u;
  // A swing of 12284 stays below the limit (102383) and 12288 does not (102415), so longer swings
  // are set to about 12288 frames.
  if (8.0 * m + 4111.0 >= 102400.0) m = DSP::SaturateToUInt32(float(delay) * (12288.0f / float(delay))) & ~3u;
  // The swing must stay shorter than the delay, or the tap could reach the write position: 144
  // becomes 140. Configure keeps the delay at 8 or more, so this cannot go below zero.
  if (m >= delay) m -= 4;
  range = m;
}

void CSndModulatedDelayLine::Configure(float sampleRate, const CSndModulatedDelayParams::Values& v) {
  const uint32_t frames = DSP::SaturateToUInt32(sampleRate * (v.delayMs * 0.001f));
  // Rounded up to a multiple of 4 within 8 .. 0x3FFFFE00: 3 ms at 48 kHz gives 144. At the upper
  // limit the length computed below is 0x80000000, which still fits in 32 bits.
  delay = frames <= 8 ? 8 : (frames > 0x3FFFFE00u ? 0x3FFFFE00u : (frames + 3) & ~3u);
  prevFeedback = feedback = v.feedback;
  prevFeedForward = feedForward = v.feedForward;
  prevBlend = blend = v.blend;
  SetRange(v.depth);
  // For modulation within +-1 the tap trails the write position by at most delay + range, which is
  // less than 2 * delay, so the buffer holds the full swing.
  length = 2 * delay + 1024;
}

void CSndModulatedDelayLine::Process(float* x, uint32_t n, const float* mod) {
  const float stepFb = (feedback - prevFeedback) / float(n);
  const float stepFf = (feedForward - prevFeedForward) / float(n);
  const float stepBl = (blend - prevBlend) / float(n);
  const uint32_t L = length;
  uint32_t w = write;
  // L is added first so that the unsigned subtraction cannot wrap: with w = 0, L = 1312 and a
  // delay of 144 the tap starts at 1168.
  uint32_t r = (w + L - delay % L) % L;
  const float M = float(range);
  for (uint32_t k = 0; k < n; ++k) {
    const float fb = prevFeedback + float(k + 1) * stepFb;
    const float ff = prevFeedForward + float(k + 1) * stepFf;
    const float bl = prevBlend + float(k + 1) * stepBl;
    float d;
    if (mod) {
      float p = float(r) + M * mod[k];
      if (!(fabsf(p) < 1e9f)) p = float(r);  // a depth that is not a number reads the nominal delay
      // The tap reads between two frames: p = 1170.25 blends 0.75 of frame 1170 with 0.25 of frame
      // 1171. The remainder of a negative number is negative in C++, hence the added L: with L =
      // 1312, p = -2.5 has floor -3 and reads frames 1309 and 1310 in equal parts.
      const float fi = floorf(p);
      const float f = p - fi;
      int64_t i = int64_t(fi) % int64_t(L);
      if (i < 0) i += L;
      const uint32_t i1 = uint32_t(i) + 1 == L ? 0 : uint32_t(i) + 1;
      d = buffer[i] * (1.0f - f) + buffer[i1] * f;
    } else {
      d = buffer[r];
    }
    const float in = x[k];
    // v is the input plus the fed-back delay, and is what the line stores. The output adds v
    // scaled by blend to the delayed frame scaled by feed-forward; blend g, feedback -g and
    // feed-forward 1 make an all-pass.
    const float v = in + fb * d;
    buffer[w] = v;
    x[k] = ff * d + bl * v;
    if (++r == L) r = 0;
    if (++w == L) w = 0;
  }
  write = w;
  prevFeedback = feedback;
  prevFeedForward = feedForward;
  prevBlend = blend;
}

SNDRESULT CSndModulatedDelayEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                         SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndModulatedDelayParams*>(params);
  m_cur = m_params->v;
  LimitModulatedDelay(&m_cur);
  m_params->paramsChanged = m_params->structureChanged = 0;
  if (!m_cur.modulation) m_cur.depth = 0.0f;
  m_prev = m_cur;
  m_allocator = allocator;
  m_channels = format->NumChannels();
  m_rate = float(format->uSampleRate);
  if (m_channels == 0) return SND_Success;
  SNDRESULT r = BuildLines(m_channels);
  if (r != SND_Success) return r;
  if (m_cur.modulation) r = BuildOscillators(format->channelConfig);
  return r;
}

SNDRESULT CSndModulatedDelayEffect::BuildLines(uint32_t channels) {
  FreeLines();
  m_lines = SndPluginAllocArray<CSndModulatedDelayLine>(m_allocator, channels);
  if (!m_lines) return SND_InsufficientMemory;
  // FreeLines reads the buffer pointer of every counted line, so the lines are constructed and
  // counted before the first buffer allocation that could fail.
  for (uint32_t c = 0; c < channels; ++c) new (&m_lines[c]) CSndModulatedDelayLine();
  m_lineCount = channels;
  for (uint32_t c = 0; c < channels; ++c) {
    CSndModulatedDelayLine& line = m_lines[c];
    line.Configure(m_rate, m_cur);
    line.buffer = SndPluginAllocArray<float>(m_allocator, line.length);
    if (!line.buffer) return SND_InsufficientMemory;
  }
  return SND_Success;
}

SNDRESULT CSndModulatedDelayEffect::BuildOscillators(SndChannelConfig config) {
  FreeOscillators();
  m_lfos = SndPluginNew<DSP::LFOSet>(m_allocator);
  if (!m_lfos) return SND_InsufficientMemory;
  return m_lfos->Init(m_allocator, config, m_rate, m_cur.lfo);
}

void CSndModulatedDelayEffect::FreeLines() {
  for (uint32_t c = 0; m_lines && c < m_lineCount; ++c) SndPluginFreeArray(m_allocator, m_lines[c].buffer);
  SndPluginFreeArray(m_allocator, m_lines);
  m_lineCount = 0;
}

void CSndModulatedDelayEffect::FreeOscillators() {
  if (m_lfos) m_lfos->Term(m_allocator);
  SndPluginDelete(m_allocator, m_lfos);
  m_lfos = nullptr;
}

void CSndModulatedDelayEffect::ReleaseMemory(SND::ISndPluginMemAlloc*) {
  FreeLines();
  FreeOscillators();
}

SNDRESULT CSndModulatedDelayEffect::Reset() {
  for (uint32_t c = 0; c < m_lineCount; ++c) {
    if (m_lines[c].buffer) memset(m_lines[c].buffer, 0, sizeof(float) * m_lines[c].length);
    m_lines[c].write = 0;
  }
  return SND_Success;
}

void CSndModulatedDelayEffect::Execute(SndAudioBuffer* io) {
  CSndModulatedDelayParams& p = *m_params;
  m_cur = p.v;
  LimitModulatedDelay(&m_cur);
  const bool paramsChanged = p.paramsChanged, structureChanged = p.structureChanged;
  p.paramsChanged = p.structureChanged = 0;
  if (!m_cur.modulation) m_cur.depth = 0.0f;

  const uint32_t channels = io->NumChannels();
  if (structureChanged) {
    // A failed step leaves the flag raised: the next buffer tries again,
    // and buffers pass unchanged meanwhile.
    auto fail = [&] { p.structureChanged = 1; };
    // Comparing with m_prev works across retries because a failed attempt returns before m_prev is
    // updated.
    if (m_cur.modulation != m_prev.modulation || channels != m_channels) {
      FreeOscillators();
      if (m_cur.modulation && channels != 0 && BuildOscillators(io->channelConfig) != SND_Success) return fail();
    }
    // Buffers are allocated in rising order, so a missing last one reveals a build that stopped
    // part way. The count is tested first, which keeps the index within the array.
    if (channels != m_channels || m_cur.delayMs != m_prev.delayMs || m_lineCount != channels ||
        (channels != 0 && !m_lines[channels - 1].buffer)) {
      if (channels != 0 && BuildLines(channels) != SND_Success) return fail();
      if (channels == 0) FreeLines();
      Reset();
    }
    m_channels = channels;
  }
  if (paramsChanged) {
    for (uint32_t c = 0; c < m_lineCount; ++c) {
      CSndModulatedDelayLine& line = m_lines[c];
      // The three gains are targets that the line ramps to in its next Process; the range takes
      // effect at once.
      line.feedback = m_cur.feedback;
      line.feedForward = m_cur.feedForward;
      line.blend = m_cur.blend;
      line.SetRange(m_cur.depth);
    }
    if (m_lfos) m_lfos->Update(m_rate, m_cur.lfo);
  }
  if (m_channels == 0 || m_lineCount == 0) return;
  m_tail.Handle(io, DSP::SecondsToFrames(m_cur.delayMs * 0.001f, m_rate));
  const uint32_t n = io->uValidFrames;
  if (n == 0) return;

  // The lines work in place, so the unprocessed signal is saved here for the mix.
  float* dry = SndPluginAllocArray<float>(m_allocator, io->uMaxFrames);
  if (!dry) return;
  float* mod = m_lfos ? SndPluginAllocArray<float>(m_allocator, n) : nullptr;
  const bool skipCentre = SkipsCentre(io->channelConfig, m_cur.centre);
  const float depthStep = (m_cur.depth - m_prev.depth) / float(n);
  // The dry share: a wetDry of 25 gives 0.75, so the mix below takes 0.25 of the line's output and
  // 0.75 of the input, both times the output gain.
  const float d0 = (100.0f - m_prev.wetDry) * 0.01f, d1 = (100.0f - m_cur.wetDry) * 0.01f;
  const float g0 = m_prev.outputGain, g1 = m_cur.outputGain;
  uint32_t next = 0;
  for (uint32_t c = 0; c < channels && next < m_lineCount; ++c) {
    if (skipCentre && c == 2) continue;
    const uint32_t index = next++;
    const float* values = nullptr;
    // Without modulation memory, an oscillator for this line or a waveform it can produce, values
    // stays null and the tap rests at the nominal delay.
    if (mod && index < m_lfos->Count() &&
        (*m_lfos)[index].Bipolar(mod, n, m_prev.depth, depthStep, m_cur.lfo.pulseWidth))
      values = mod;
    float* x = io->Channel(c);
    memcpy(dry, x, sizeof(float) * n);
    m_lines[index].Process(x, n, values);
    DSP::MixIntoBuffer(x, dry, (1.0f - d0) * g0, (1.0f - d1) * g1, d0 * g0, d1 * g1, n);
  }
  SndPluginFreeArray(m_allocator, mod);
  SndPluginFreeArray(m_allocator, dry);
  // An empty buffer returned earlier, so its level and depth changes are still ramped over the
  // next one that has frames.
  m_prev = m_cur;
}
