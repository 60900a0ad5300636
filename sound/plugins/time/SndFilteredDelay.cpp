/*
 * Turns parameter changes and bank blocks into settings for two feedback delay lines and renders
 * them buffer by buffer. Execute copies the settings, designs the filter, bounds the feedback
 * gains and then works out the tail; the bound needs the filter's peak and the tail needs the
 * bounded gains, so that order matters. Process picks the line inputs, runs the lines and mixes
 * their outputs into the front channels. The bits in changed tell Execute what to rebuild, while
 * m_prev and m_cur hold the two ends of the gain ramps.
 */
#include "sound/plugins/time/SndFilteredDelay.h"

#include <math.h>
#include <string.h>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

// The balance within -100-100, inputs 0-3 and filter types 0-7 as the
// parameters are defined, delays up to 10 s, feedback gains in dB (the loop
// keeps them below unity).
constexpr auto kFilteredDelayRanges = SndBuildRanges<17>([](SndParamRanges& add) {
  add.Add(SndAnyFloatRange(0, 0.0));
  add.Add(SndAnyFloatRange(1, 0.0));
  add.Add(SndGainDbRange(2, 0.0));
  add.Add(SndGainDbRange(3, 0.0));
  add.Add({4, SND_PARAM_FLOAT, -100.0, 100.0, 0.0});
  add.SelectableBiquad(5);
  for (uint16_t first : {uint16_t(9), uint16_t(13)}) {
    add.Add({first, SND_PARAM_WORD, 0.0, 3.0, 0.0});
    add.Add({uint16_t(first + 1), SND_PARAM_FLOAT, 0.0, 10.0, 0.5});
    add.Add(SndGainDbRange(uint16_t(first + 2), -12.041199826559248));  // 0.25
    add.Add(SndGainDbRange(uint16_t(first + 3), -12.041199826559248));
  }
});

}  // namespace

const SndParamTable CSndFilteredDelayParams::kTable = SndParamTableOf(kFilteredDelayRanges);

SNDRESULT CSndFilteredDelayParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  SNDRESULT r;
  switch (paramID) {
    case 0: r = p.FloatSwitch(&v.crossFeedback); break;
    case 1: r = p.FloatSwitch(&v.feedback); break;
    case 2: r = p.DbAsLinear(&v.dry); break;
    case 3: r = p.DbAsLinear(&v.wet); break;
    case 4: r = p.Float(&v.balance); break;
    case 5: r = p.TruncatedUInt(&v.filterType); break;
    case 6: r = p.Float(&v.filterGain); break;
    case 7: r = p.Float(&v.filterFrequency); break;
    case 8: r = p.Float(&v.filterQ); break;
    case 9: r = p.Word(&v.inputA); break;
    case 10: r = p.Float(&v.timeA); break;
    case 11: r = p.DbAsLinear(&v.gainAA); break;
    case 12: r = p.DbAsLinear(&v.gainAB); break;
    case 13: r = p.Word(&v.inputB); break;
    case 14: r = p.Float(&v.timeB); break;
    case 15: r = p.DbAsLinear(&v.gainBB); break;
    case 16: r = p.DbAsLinear(&v.gainBA); break;
    default: return SND_InvalidParameter;
  }
  // A rejected value raises no bit. An accepted one does even when it equals the old value, so
  // setting a time again empties the lines in the next Execute.
  if (r == SND_Success) changed |= 1u << paramID;
  return r;
}

SNDRESULT CSndFilteredDelayParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  // The calls follow the block's layout, not the order of the IDs, so they must not be rearranged.
  r.U32(9, &v.inputA);
  r.F32(10, &v.timeA);
  r.DbAsLinear(11, &v.gainAA);
  r.DbAsLinear(12, &v.gainAB);
  r.U32(13, &v.inputB);
  r.F32(14, &v.timeB);
  r.DbAsLinear(15, &v.gainBB);
  r.DbAsLinear(16, &v.gainBA);
  r.U32(5, &v.filterType);
  r.F32(6, &v.filterGain);
  r.F32(7, &v.filterFrequency);
  r.F32(8, &v.filterQ);
  r.DbAsLinear(2, &v.dry);
  r.DbAsLinear(3, &v.wet);
  r.F32(4, &v.balance);
  r.U8(1, &v.feedback);
  r.U8(0, &v.crossFeedback);
  // Raises the time bits too, so loading a block re-creates the lines and drops the repeats still
  // in them.
  MarkChanged();
  return SND_Success;
}

namespace {

enum : uint32_t {
  kIdCross = 0, kIdFeedback = 1, kIdFilterType = 5, kIdFilterQ = 8, kIdTimeA = 10, kIdGainAA = 11,
  kIdGainAB = 12, kIdTimeB = 14, kIdGainBB = 15, kIdGainBA = 16,
};
constexpr uint32_t Bit(uint32_t id) { return 1u << id; }

// How many times a delay passes before a repeat scaled by g per pass has
// fallen by 60 dB (600 for gains that hardly fall).
double RepeatFactor(float g) {
  // A gain of 0.25 is -12.04 dB per pass, so 60 / 12.04 gives about 4.98 passes. A gain of 0 gives
  // minus infinity and a factor of 0; a gain of 1 gives 0 dB and takes the 600.
  const double d = 20.0 * log10(double(g));
  return d < -0.1 ? 60.0 / -d : 600.0;
}

// The stored index of a speaker of the mask (the LFE is stored last).
int SpeakerIndex(uint32_t mask, uint32_t speaker) {
  if (!(mask & speaker)) return -1;
  // Counts the speakers below this one and takes one off for an LFE among them. For mask 0x3F and
  // speaker 0x10 that is 4 - 1 = 3.
  return __builtin_popcount(mask & (speaker - 1)) - ((mask & 0x8) && speaker > 0x8 ? 1 : 0);
}

}  // namespace

void CSndFilteredDelayEffect::CopyValues() {
  // Works on a copy, so the stored gains come back when a switch is turned on again. A gain
  // switched off becomes 0, which RunLines reaches with its usual ramp.
  m_cur = m_params->v;
  if (m_onAuxBus) m_cur.dry = 0.0f;
  if (!m_cur.feedback) m_cur.gainAA = m_cur.gainBB = 0.0f;
  if (!m_cur.crossFeedback) m_cur.gainAB = m_cur.gainBA = 0.0f;
  // A line must not be shorter than one engine frame: RunLines reads a whole buffer from the lines
  // before it writes one back, and would run past what has been stored. At 1024 frames and 48 kHz
  // the floor is about 21.3 ms. The negated test also replaces a time that is not a number.
  const float frame = float(m_frameSize) / m_rate;
  if (!(m_cur.timeA >= frame)) m_cur.timeA = frame;
  if (!(m_cur.timeB >= frame)) m_cur.timeB = frame;
}

// The lines' filter, designed again when its settings changed; its peak
// gain belongs to the loop.
void CSndFilteredDelayEffect::UpdateFilter() {
  // With the filter off the flag stays raised, so the settings are designed when a type is chosen
  // later.
  if (m_cur.filterType == 0 || !m_filterChanged) return;
  m_filterA.ComputeCoefficients(m_cur.filterType - 1, m_rate, m_cur.filterFrequency, m_cur.filterGain,
                                m_cur.filterQ);
  m_filterB.ComputeCoefficients(m_cur.filterType - 1, m_rate, m_cur.filterFrequency, m_cur.filterGain,
                                m_cur.filterQ);
  m_filterPeak = m_filterA.Coefficients().PeakGain();
  m_filterChanged = false;
}

// Each pass through the lines multiplies what they hold by the feedback
// matrix and the filter. Whatever the settings, the matrix's largest row or
// column sum times the filter's peak gain stays within kMaxFeedback (all
// four gains scaled alike), so the repeats fall and the output stays
// bounded.
void CSndFilteredDelayEffect::BoundLoop() {
  float* g[] = {&m_cur.gainAA, &m_cur.gainAB, &m_cur.gainBA, &m_cur.gainBB};
  for (float* v : g)
    if (!(*v >= 0.0f)) *v = 0.0f;
  // With four gains of 1 and no filter the sums are 2, so each gain is scaled to kMaxFeedback / 2.
  const double rows = fmax(double(m_cur.gainAA) + m_cur.gainBA, double(m_cur.gainAB) + m_cur.gainBB);
  const double columns = fmax(double(m_cur.gainAA) + m_cur.gainAB, double(m_cur.gainBA) + m_cur.gainBB);
  const double loop = fmax(rows, columns) * (m_cur.filterType != 0 ? m_filterPeak : 1.0);
  if (loop <= DSP::kMaxFeedback) return;
  // A filter peak that is infinite or not a number makes the loop gain so too, and the scale of 0
  // then closes the loop.
  const double scale = loop < INFINITY ? DSP::kMaxFeedback / loop : 0.0;
  for (float* v : g) *v = float(*v * scale);
}

void CSndFilteredDelayEffect::ComputeTail() {
  const double a = m_cur.timeA, b = m_cur.timeB;
  // Without feedback the longer line's single pass counts. With it, 0.5 s at a gain of 0.25 gives
  // 0.5 * 4.98, about 2.49 s.
  double t = m_cur.feedback ? fmax(a * RepeatFactor(m_cur.gainAA), b * RepeatFactor(m_cur.gainBB)) : fmax(a, b);
  // A trip through both lines takes a + b and is scaled by both cross gains, hence the product. It
  // counts twice when the lines also feed themselves.
  if (m_cur.crossFeedback)
    t += RepeatFactor(m_cur.gainAB * m_cur.gainBA) * (m_cur.feedback ? 2.0 : 1.0) * (a + b);
  if (!(t <= 60.0)) t = 60.0;
  m_tailFrames = uint32_t(t * m_rate);
}

SNDRESULT CSndFilteredDelayEffect::CreateLines() {
  ReleaseMemory(m_allocator);
  // Times too long to allocate fail here rather than wrap to empty lines.
  auto frames = [&](float t) {
    // 0x3FFFFFF0 floats take 0xFFFFFFC0 bytes, which still fits in 32 bits.
    const uint32_t f = DSP::SecondsToFrames(t, m_rate);
    return f > 0x3FFFFFF0u ? 0x3FFFFFF0u : f;
  };
  if (m_lineA.Init(m_allocator, frames(m_cur.timeA), 1) != SND_Success ||
      m_lineB.Init(m_allocator, frames(m_cur.timeB), 1) != SND_Success || !m_lineA.buffer || !m_lineB.buffer)
    return SND_InsufficientMemory;
  return SND_Success;
}

void CSndFilteredDelayEffect::ReleaseMemory(SND::ISndPluginMemAlloc*) {
  m_lineA.Term(m_allocator);
  m_lineB.Term(m_allocator);
}

SNDRESULT CSndFilteredDelayEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                        SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndFilteredDelayParams*>(params);
  m_allocator = allocator;
  m_rate = float(format->uSampleRate);
  if (context) {
    m_onAuxBus = context->IsOnAuxBus();
    m_frameSize = context->GetFrameSize();
  }
  CopyValues();
  m_filterChanged = true;
  UpdateFilter();
  BoundLoop();
  m_prev = m_cur;
  const SNDRESULT r = CreateLines();
  // The lines now match the times, so the first Execute need not build them again. Bits of other
  // parameters are kept, because Execute still has to work out the tail, which Init does not.
  if (r == SND_Success) m_params->changed &= ~(Bit(kIdTimeA) | Bit(kIdTimeB));
  return r;
}

SNDRESULT CSndFilteredDelayEffect::Reset() {
  m_lineA.Reset();
  m_lineB.Reset();
  m_filterA.Reset();
  m_filterB.Reset();
  return SND_Success;
}

void CSndFilteredDelayEffect::Execute(SndAudioBuffer* io) {
  CopyValues();
  const uint32_t changed = m_params->changed;
  uint32_t filterBits = 0;
  for (uint32_t id = kIdFilterType; id <= kIdFilterQ; ++id) filterBits |= Bit(id);
  if (changed & filterBits) m_filterChanged = true;
  UpdateFilter();
  BoundLoop();
  // The bound on the loop follows the filter, and the tail the bounded gains.
  const uint32_t tailBits = Bit(kIdCross) | Bit(kIdFeedback) | Bit(kIdTimeA) | Bit(kIdGainAA) | Bit(kIdGainAB) |
                            Bit(kIdTimeB) | Bit(kIdGainBB) | Bit(kIdGainBA) | filterBits;
  if (changed & tailBits) ComputeTail();
  if (changed & (Bit(kIdTimeA) | Bit(kIdTimeB))) {
    if (CreateLines() != SND_Success) return;  // the bits stay: tried again next buffer
    Reset();
  }
  m_params->changed = 0;
  // Four arrays of uMaxFrames; the 64-bit product cannot wrap. If the allocation fails, the audio
  // passes unchanged and m_prev stays, so the next ramp starts from the levels last played.
  float* scratch = SndPluginAllocArray<float>(m_allocator, uint64_t(4) * io->uMaxFrames);
  if (!scratch) return;
  Process(io, scratch);
  SndPluginFreeArray(m_allocator, scratch);
}

void CSndFilteredDelayEffect::RunLines(float* a, float* b, float* x, float* y, uint32_t n) {
  // The gains run in a straight line from m_prev at k = 0 towards m_cur, where the next buffer
  // starts.
  const float sAA = (m_cur.gainAA - m_prev.gainAA) / float(n), sAB = (m_cur.gainAB - m_prev.gainAB) / float(n);
  const float sBB = (m_cur.gainBB - m_prev.gainBB) / float(n), sBA = (m_cur.gainBA - m_prev.gainBA) / float(n);
  const uint32_t lenA = m_lineA.length, lenB = m_lineB.length;
  uint32_t pa = m_lineA.pos, pb = m_lineB.pos;
  for (uint32_t k = 0; k < n; ++k) {
    const float gAA = m_prev.gainAA + float(k) * sAA, gAB = m_prev.gainAB + float(k) * sAB;
    const float gBB = m_prev.gainBB + float(k) * sBB, gBA = m_prev.gainBA + float(k) * sBA;
    // Reading here and writing below start at the same position, so what is read was stored one
    // line length ago. The local positions leave the lines' own ones for the write loop.
    const float A = m_lineA.buffer[pa], B = m_lineB.buffer[pb];
    x[k] = A;
    y[k] = B;
    a[k] = a[k] + gAA * A + gBA * B;
    b[k] = b[k] + gAB * A + gBB * B;
    if (++pa == lenA) pa = 0;
    if (++pb == lenB) pb = 0;
  }
  // Filtering comes before storing, so even the first repeat is filtered, and a later one again on
  // each pass.
  if (m_cur.filterType != 0) {
    m_filterA.ProcessBuffer(a, n);
    m_filterB.ProcessBuffer(b, n);
  }
  for (uint32_t k = 0; k < n; ++k) {
    m_lineA.buffer[m_lineA.pos] = a[k];
    m_lineB.buffer[m_lineB.pos] = b[k];
    if (++m_lineA.pos == lenA) m_lineA.pos = 0;
    if (++m_lineB.pos == lenB) m_lineB.pos = 0;
  }
}

void CSndFilteredDelayEffect::Process(SndAudioBuffer* io, float* scratch) {
  m_tail.Handle(io, m_tailFrames);
  const uint32_t n = io->uValidFrames, max = io->uMaxFrames, channels = io->NumChannels();
  const uint32_t mask = SndChannelMask(io->channelConfig);
  if (n == 0 || channels == 0) return;
  const int lfe = (mask & 0x8) ? int(channels) - 1 : -1;
  if (m_onAuxBus && lfe >= 0) memset(io->Channel(uint32_t(lfe)), 0, sizeof(float) * n);
  if (mask == 0x8) return;

  float *a = scratch, *b = scratch + max, *x = scratch + 2 * max, *y = scratch + 3 * max;
  const int left = SpeakerIndex(mask, 0x1), right = SpeakerIndex(mask, 0x2), centre = SpeakerIndex(mask, 0x4);
  auto channel = [&](int c) { return io->Channel(uint32_t(c)); };
  auto route = [&](float* dst, uint32_t input, int front, int fallbackMixed, int fallbackCentre) {
    // A missing front speaker falls back to channel 0. Input 1 in plain stereo, which has no
    // centre, makes line A read channel 0 and line B channel 1.
    if (input == 0) {
      memcpy(dst, channel(front >= 0 ? front : 0), sizeof(float) * n);
    } else if (input == 1) {
      memcpy(dst, channel(front >= 0 && centre >= 0 ? centre : fallbackCentre), sizeof(float) * n);
    } else if (input == 2 && front >= 0 && centre >= 0) {
      const float *f = channel(front), *c = channel(centre);
      for (uint32_t k = 0; k < n; ++k) dst[k] = 0.707f * f[k] + 0.707f * c[k];
    } else if (input == 2) {
      memcpy(dst, channel(fallbackMixed), sizeof(float) * n);
    } else {
      memset(dst, 0, sizeof(float) * n);  // 3, and inputs beyond the table
    }
  };
  // The inputs are copied before mixing because the results are written back to the same channels.
  route(a, m_cur.inputA, left, 0, 0);
  route(b, m_cur.inputB, right, right >= 0 ? right : 0, channels == 1 ? 0 : 1);
  RunLines(a, b, x, y, n);

  float wet0 = m_prev.wet, wet1 = m_cur.wet;
  if (mask & (0x10 | 0x200)) {
    auto spread = [](float balance) {
      // A balance that is not a number counts as the centre.
      const double bal = isnan(balance) ? 0.0 : fmin(fmax(double(balance), -100.0), 100.0);
      // Balance -100 gives 1, 0 gives about 0.707 and 100 gives 0, so the front loses its wet
      // signal as the balance rises.
      return sqrt(1.0 - (bal + 100.0) * 0.005);
    };
    wet0 = float(wet0 * spread(m_prev.balance));
    wet1 = float(wet1 * spread(m_cur.balance));
  }
  const float dry0 = m_prev.dry, dry1 = m_cur.dry;
  if (mask == 0x4) {
    DSP::MixTwoIntoBuffer(channel(0), x, y, dry0, dry1, wet0, wet1, wet0, wet1, n);
  } else if (left >= 0) {
    DSP::MixIntoBuffer(channel(left), x, dry0, dry1, wet0, wet1, n);
    if (right >= 0) DSP::MixIntoBuffer(channel(right), y, dry0, dry1, wet0, wet1, n);
    auto dryOnly = [&](int c) {
      if (c < 0 || (dry0 == 1.0f && dry1 == 1.0f)) return;
      // The channel is its own second source at gain 0, so this applies just the dry ramp.
      DSP::MixIntoBuffer(channel(c), channel(c), dry0, dry1, 0.0f, 0.0f, n);
    };
    dryOnly(centre);
    dryOnly(lfe);
  }
  // An empty or LFE-only buffer returns before this, which leaves a pending ramp to be played
  // later.
  m_prev = m_cur;
}
