/*
 * Runs a feedback delay network in place on a buffer of front channels. Parameter writes that
 * alter the delay lines raise a changed flag, and the next Execute answers it by rebuilding the
 * buffers in SetUp; a new reverb time or high-frequency ratio costs only new coefficients, and a
 * new gain only a glide. SetUp also picks the Process instantiation for the line count and layout,
 * so the sample loop has fixed bounds. Process works on local copies of most cursors and filter
 * states and stores them back for the next buffer.
 */
#include "sound/plugins/reverb/SndDelayNetworkReverb.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/reverb/DspReverbBlocks.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"

// A routine with fewer than 16 lines reads only the first columns. With four lines the first
// channel gets y0 - y1 + y2 - y3 and the second y0 + y1 - y2 - y3; these two patterns are
// orthogonal, which keeps the two channels from carrying the same wet signal.
const int8_t kSndDelayNetworkOutputTaps[6][kSndDelayNetworkMaxLines] = {
    {+1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1},
    {+1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1},
    {-1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1},
    {-1, -1, -1, +1, +1, +1, -1, +1, -1, -1, +1, +1, +1, +1, -1, -1},
    {+1, -1, -1, -1, +1, +1, -1, +1, +1, -1, -1, +1, -1, +1, -1, +1},
    {+1, +1, -1, -1, -1, -1, +1, +1, +1, +1, -1, -1, -1, -1, +1, +1},
};

namespace {
constexpr double kLn10Over4 = 0.5756462732485115;
constexpr double kFourOverLn10 = 1.737177927613007;

bool LineCountSupported(uint32_t n) { return n == 4 || n == 8 || n == 12 || n == 16; }

// A standard layout of front channels only (no LFE or anything after it).
bool LayoutSupported(SndChannelConfig config) {
  // Six is the number of rows in the sign table and of channel pointers in Process; a wider layout
  // would index past both.
  return SndChannelConfigType(config) == SND_CHANNEL_CONFIG_STANDARD && (SndChannelMask(config) & ~7u) == 0 &&
         SndChannelCount(config) <= 6;
}
}  // namespace

// --- parameters ----------------------------------------------------------------

namespace {

// The reverb time from 1 ms to 100 s, the high-frequency ratio up to 100, a
// pre-delay and line delays up to a second (a line that is not a number
// takes its default delay). Line counts keep any value: those without a
// routine are refused at set-up.
constexpr auto kDelayNetworkRanges = SndBuildRanges<24>([](SndParamRanges& add) {
  add.Add({0, SND_PARAM_FLOAT, 0.001, 100.0, 4.0});
  add.Add({1, SND_PARAM_FLOAT, 0.0, 100.0, 2.0});
  add.Add({2, SND_PARAM_WORD, 0.0, kSndParamAnyWord, 8.0});
  add.Add(SndGainDbRange(3, -3.0));
  add.Add(SndGainDbRange(4, -10.0));
  add.Add({5, SND_PARAM_FLOAT, 0.0, 1.0, 0.0});
  add.Add(SndByteRange(6, 1));
  add.Add({7, SND_PARAM_WORD, 0.0, kSndParamAnyWord, 0.0});
  for (uint16_t i = 0; i < kSndDelayNetworkMaxLines; ++i)
    add.Add({uint16_t(8 + i), SND_PARAM_FLOAT, 0.0, 1000.0, kSndDelayNetworkDefaultDelays[i]});
});

}  // namespace

const SndParamTable CSndDelayNetworkReverbParams::kTable = SndParamTableOf(kDelayNetworkRanges);

// Reverb time, ratio and the two gains return at once without raising changed, because Execute
// picks them up by comparison or glide. The other IDs reach the flag, and the set-up that follows
// silences whatever was still ringing.
SNDRESULT CSndDelayNetworkReverbParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  if (!value || !v.Known()) return SND_InvalidParameter;
  SNDRESULT r;
  switch (id) {
    case 0: return v.Float(&reverbTime);
    case 1: return v.Float(&hfRatio);
    case 3: return v.DbAsLinear(&dry);
    case 4: return v.DbAsLinear(&wet);
    case 2: r = v.Word(&lines); break;
    case 5: r = v.Float(&preDelay); break;
    case 6: {
      uint8_t b;
      r = v.FirstByte(&b);
      if (r == SND_Success) stored6 = b;
      break;
    }
    case 7: r = v.Word(&customDelays); break;
    // Known() has already refused IDs outside the table, so id - 8 stays within 0 to 15. A delay
    // written while customDelays is 0 is replaced by the default at the next set-up.
    default: r = v.Float(&delaysMs[id - 8]); break;
  }
  if (r == SND_Success) changed = 1;
  return r;
}

// Fields are taken in ID order, and line delays are read only when customDelays came out as 1. The
// flag goes up whatever was read, so each block costs a full set-up.
SNDRESULT CSndDelayNetworkReverbParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &reverbTime);
  r.F32(1, &hfRatio);
  r.U32(2, &lines);
  r.DbAsLinear(3, &dry);
  r.DbAsLinear(4, &wet);
  r.F32(5, &preDelay);
  r.U8Widened(6, &stored6);
  r.U32(7, &customDelays);
  // Never more times than the object holds.
  if (customDelays == 1)
    for (uint32_t i = 0; i < std::min(lines, kSndDelayNetworkMaxLines); ++i) r.F32(uint16_t(8 + i), &delaysMs[i]);
  changed = 1;
  return SND_Success;
}

// --- effect ----------------------------------------------------------------------

#define SND_DELAY_NETWORK_ROUTINES(layout)                                                 \
  {                                                                                        \
    &CSndDelayNetworkReverbEffect::Process<4, layout>,                                     \
        &CSndDelayNetworkReverbEffect::Process<8, layout>,                                 \
        &CSndDelayNetworkReverbEffect::Process<12, layout>,                                \
        &CSndDelayNetworkReverbEffect::Process<16, layout>                                 \
  }
// Rows follow the order of the Layout enum and columns are lines / 4 - 1: stereo with 12 lines is
// kRoutines[1][2].
const CSndDelayNetworkReverbEffect::Routine CSndDelayNetworkReverbEffect::kRoutines[3][4] = {
    SND_DELAY_NETWORK_ROUTINES(kMono), SND_DELAY_NETWORK_ROUTINES(kStereo), SND_DELAY_NETWORK_ROUTINES(kMulti)};
#undef SND_DELAY_NETWORK_ROUTINES

SNDRESULT CSndDelayNetworkReverbEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                             SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_fs = format->uSampleRate;
  m_onAuxBus = context && context->IsOnAuxBus();
  m_alloc = allocator;
  m_params = static_cast<CSndDelayNetworkReverbParams*>(params);
  // Starting both glides at the present gains keeps the first buffer from ramping up from zero.
  m_dryStart = m_params->dry;
  m_wetStart = m_params->wet;
  m_dcPole = 1.0f + (-62.831856f / float(m_fs));
  m_tailFrames = DSP::SecondsToFrames(m_params->reverbTime, float(m_fs));
  if (!LayoutSupported(format->channelConfig)) return kSndUnsupportedChannelConfig;
  return SetUp(format->channelConfig);
}

void CSndDelayNetworkReverbEffect::FreeBuffers() {
  for (float*& g : m_groups) SndPluginFreeArray(m_alloc, g);
  SndPluginFreeArray(m_alloc, m_pre);
  m_preLength = 0;
}

void CSndDelayNetworkReverbEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  m_alloc = allocator;
  FreeBuffers();
}

// m_routine and m_channels are emptied first and filled last, so a failure on the way makes
// Execute return early and leave the audio alone. changed is cleared only on success, so Execute
// tries again with the next buffer. Buffers obtained before a failure stay with the object until
// the next FreeBuffers.
SNDRESULT CSndDelayNetworkReverbEffect::SetUp(SndChannelConfig config) {
  FreeBuffers();
  m_routine = nullptr;
  m_channels = 0;
  CSndDelayNetworkReverbParams& p = *m_params;
  const uint32_t n = p.lines;
  if (!LayoutSupported(config)) return kSndUnsupportedChannelConfig;
  if (!LineCountSupported(n)) return SND_Fail;
  // Must follow the line count check, which keeps n within the 16 entries of both arrays.
  if (!p.customDelays) memcpy(p.delaysMs, kSndDelayNetworkDefaultDelays, n * sizeof(float));
  const uint32_t mask = SndChannelMask(config);
  const int layout = mask == SND_SPEAKER_SETUP_STEREO ? kStereo : mask == SND_SPEAKER_FRONT_CENTER ? kMono : kMulti;
  m_preLength = DSP::SecondsToFrames(p.preDelay, float(m_fs));
  if (m_preLength) {
    m_pre = SndPluginAllocArray<float>(m_alloc, m_preLength);
    if (!m_pre) {
      m_preLength = 0;
      return SND_InsufficientMemory;
    }
    m_preCursor = 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = DSP::SaturateToUInt32(p.delaysMs[i] * 0.001f * float(m_fs));
    // An even length, zero included, moves to the next odd one, so a line holds at least one
    // frame. The loop then adds 2 and starts over at divisor 3 whenever an odd number up to the
    // starting length's root divides it: 50 becomes 51, 51 is 3 x 17 and becomes 53, which 3, 5
    // and 7 do not divide. Fewer shared factors mean fewer coinciding echoes.
    if (length % 2 == 0) ++length;
    const uint32_t s = uint32_t(sqrt(double(length)));
    if (s >= 3)
      for (uint32_t k = 3; k < s + 1; k += 2)
        if (length % k == 0) {
          length += 2;
          k = 1;
        }
    m_lengths[i] = length;
  }
  // Sorting puts the longest line of each four last, where its length sizes the group's ring, and
  // the longest of all at m_lineCount - 1, where UpdateCoefficients expects it.
  std::sort(m_lengths, m_lengths + n);
  for (uint32_t g = 0; g < n / 4; ++g) {
    const uint32_t frames = m_lengths[4 * g + 3];
    m_groups[g] = SndPluginAllocArray<float>(m_alloc, uint64_t(frames) * 4);
    if (!m_groups[g]) return SND_InsufficientMemory;
    m_groupFrames[g] = frames;
    m_cursor[g] = 0;
    // The four lines share one write cursor and differ only in where they read. In a ring of 11
    // frames a line of 7 starts reading at 4 and reaches frame 0, the first one written, 7 steps
    // later.
    for (uint32_t k = 0; k < 4; ++k) m_reads[4 * g + k] = frames - m_lengths[4 * g + k];
  }
  m_lineCount = n;
  m_channels = SndChannelCount(config);
  m_routine = kRoutines[layout][n / 4 - 1];
  // New lengths need new coefficients.
  m_coefTime = m_coefRatio = 0.0f;
  Reset();
  p.changed = 0;
  return SND_Success;
}

// Clears the sound but leaves the cursors where they are: a line's delay depends only on the
// distance between its read and write positions, which must survive a reset.
SNDRESULT CSndDelayNetworkReverbEffect::Reset() {
  if (m_pre) memset(m_pre, 0, m_preLength * sizeof(float));
  m_toneState = 0.0f;
  memset(m_y, 0, sizeof m_y);
  for (uint32_t g = 0; g < 4; ++g)
    if (m_groups[g]) memset(m_groups[g], 0, size_t(m_groupFrames[g]) * 4 * sizeof(float));
  m_dcIn = m_dcOut = 0.0f;
  return SND_Success;
}

void CSndDelayNetworkReverbEffect::UpdateCoefficients() {
  const float t = DSP::SafeReverbTime(m_params->reverbTime);
  const float h = DSP::SafeHfRatio(m_params->hfRatio);
  const double fsT = double(m_fs) * t;
  const double e = log10(pow(0.001, m_lengths[m_lineCount - 1] / fsT));
  const double inv = 1.0 / double(h);
  double a = 1.0 - 1.0 / (inv * inv);
  // The pole term grows with line length, so capping it for the longest line is enough: with this
  // a it comes to 1 there and to no more for the others.
  if (a * e * kLn10Over4 > 1.0) a = kFourOverLn10 / e;
  for (uint32_t i = 0; i < m_lineCount; ++i) {
    // g makes a line lose 60 dB per reverb time: 4800 frames at 48000 Hz and 1 s give 0.001^0.1,
    // about 0.5. The factor 1 - b cancels the one-pole filter's DC gain of 1 / (1 - b), so the
    // lows decay by g alone whatever the pole.
    const double g = pow(0.001, m_lengths[i] / fsT);
    const double b = DSP::LimitLinePole(log10(g) * kLn10Over4 * a, g);
    m_gain[i] = float(g * (1.0 - b));
    m_pole[i] = float(b);
  }
  // t0 and t1 sum to 1, so DC passes unchanged, while the gain at half the rate is t0 - t1, which
  // equals h. A ratio of 2 gives f = 1/3, t0 = 1.5 and t1 = -0.5, doubling the top end to offset
  // its stronger damping.
  const double r = inv;
  const double f = (1.0 - r) / (1.0 + r);
  m_t0 = float(1.0 / (1.0 - f));
  m_t1 = float(-f / (1.0 - f));
  // Keeps the raw parameters rather than t and h, since Execute compares with the raw ones; an
  // adjusted value would never match and would force this work on every buffer.
  m_coefTime = m_params->reverbTime;
  m_coefRatio = m_params->hfRatio;
  m_tailFrames = DSP::SecondsToFrames(m_params->reverbTime, float(m_fs));
}

void CSndDelayNetworkReverbEffect::Execute(SndAudioBuffer* io) {
  const DSP::ScopedFlushSubnormals flush;
  if (m_params->changed) {
    if (SetUp(io->channelConfig) != SND_Success) return;
  }
  if (m_channels == 0 || !m_routine) return;
  if (m_params->reverbTime != m_coefTime || m_params->hfRatio != m_coefRatio) UpdateCoefficients();
  // Zeroes both ends of the glide, so an aux bus passes no dry signal even if a gain was set; the
  // zero also lands in the parameters.
  if (m_onAuxBus) m_dryStart = m_params->dry = 0.0f;
  m_tail.Handle(io, m_tailFrames);
  // Leaving before the starting gains are updated lets a gain change wait for a buffer that has
  // frames to glide over.
  if (io->uValidFrames == 0) return;
  (this->*m_routine)(io);
  m_dryStart = m_params->dry;
  m_wetStart = m_params->wet;
}

template <uint32_t kLines, int kLayout>
void CSndDelayNetworkReverbEffect::Process(SndAudioBuffer* io) {
  constexpr uint32_t kGroups = kLines / 4;
  const uint32_t channels = kLayout == kMono ? 1 : kLayout == kStereo ? 2 : std::min<uint32_t>(m_channels, 6);
  float* ch[6];
  for (uint32_t c = 0; c < channels; ++c) ch[c] = io->Channel(c);
  float y[kLines], g[kLines], b[kLines];
  uint32_t reads[kLines];
  for (uint32_t k = 0; k < kLines; ++k) {
    y[k] = m_y[k];
    g[k] = m_gain[k];
    b[k] = m_pole[k];
    reads[k] = m_reads[k];
  }
  uint32_t cursor[kGroups];
  for (uint32_t q = 0; q < kGroups; ++q) cursor[q] = m_cursor[q];
  const float maxFrames = float(io->uMaxFrames);
  const float dryStep = (m_params->dry - m_dryStart) / maxFrames;
  const float wetStep = (m_params->wet - m_wetStart) / maxFrames;
  float dry = m_dryStart, wet = m_wetStart;
  float dcIn = m_dcIn, dcOut = m_dcOut, tone = m_toneState;
  const float r = m_dcPole, t0 = m_t0, t1 = m_t1;
  const float feedback = 2.0f / float(m_params->lines);
  for (uint32_t i = 0; i < io->uValidFrames; ++i) {
    float sum = 0.0f;
    for (uint32_t k = 0; k < kLines; ++k) {
      // Reading comes before writing within a frame: the longest line of a group reads the very
      // slot that is overwritten further down.
      const float d = m_groups[k / 4][reads[k] * 4 + k % 4];
      y[k] = b[k] * y[k] + g[k] * d;
      sum += y[k];
    }
    dry += dryStep;
    wet += wetStep;
    // The input has to be summed before the next loop overwrites the channels with the output.
    float m = 0.0f;
    for (uint32_t c = 0; c < channels; ++c) m += ch[c][i];
    for (uint32_t c = 0; c < channels; ++c) {
      float o = 0.0f;
      for (uint32_t k = 0; k < kLines; ++k) o += float(kSndDelayNetworkOutputTaps[c][k]) * y[k];
      ch[c][i] = dry * ch[c][i] + wet * o;
    }
    const float v = r * dcOut + m - dcIn;
    dcIn = m;
    dcOut = v;
    float p = v;
    if (m_pre) {
      // Swapping the oldest sample for the newest in one slot delays by exactly m_preLength
      // frames.
      p = m_pre[m_preCursor];
      m_pre[m_preCursor] = v;
      if (++m_preCursor == m_preLength) m_preCursor = 0;
    }
    const float tc = t0 * p + t1 * tone;
    tone = p;
    for (uint32_t q = 0; q < kGroups; ++q) {
      float* frame = m_groups[q] + cursor[q] * 4;
      for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t k = 4 * q + lane;
        // A rotation by one line combined with the 2 / N reflection loses no energy, leaving all
        // decay to g and b. With four lines, outputs (1, 0, 0, 0) return as -0.5, -0.5, -0.5 and
        // 0.5, whose squares again sum to 1.
        frame[lane] = y[(k + 1) % kLines] - feedback * sum + tc;
      }
      if (++cursor[q] == m_groupFrames[q]) cursor[q] = 0;
      for (uint32_t lane = 0; lane < 4; ++lane) {
        uint32_t& rd = reads[4 * q + lane];
        if (++rd == m_groupFrames[q]) rd = 0;
      }
    }
  }
  for (uint32_t k = 0; k < kLines; ++k) {
    m_y[k] = DSP::FlushSubnormal(y[k]);
    m_reads[k] = reads[k];
  }
  for (uint32_t q = 0; q < kGroups; ++q) m_cursor[q] = cursor[q];
  m_dcIn = dcIn;
  m_dcOut = DSP::FlushSubnormal(dcOut);
  m_toneState = tone;
}
