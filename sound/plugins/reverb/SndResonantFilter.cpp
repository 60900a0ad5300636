/*
 * Filters mono sound through parallel two-pole resonators and adds the result to the dry signal.
 * Init detunes the parameters' resonator list, settles how many take part and bakes their
 * coefficients in groups of four; after that only the dry and output gains still follow the
 * parameters. Execute gathers the groups in a scratch buffer, mixes in place and, once the input
 * has ended, keeps the effect alive until its output has decayed. Reset clears the filter history
 * and belongs between Init and the first Execute.
 */
#include "sound/plugins/reverb/SndResonantFilter.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/reverb/DspReverbBlocks.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kTailFloor = 6.309573e-8f;  // -72 dB mean power
constexpr float kLowestFrequency = 20.0f;

// Rounds up, so 5 resonators take 2 groups and three lanes of the second stay idle.
uint32_t Groups(uint32_t resonators) { return (resonators + 3) / 4; }

// One draw of the engine's generator as 2u - 1 in [-1, 1].
float Spread() { return 2.0f * (float(SndRandom15()) / 32767.0f) - 1.0f; }
}  // namespace

// --- parameters ----------------------------------------------------------------

namespace {

// Detuning and bandwidth scaling within 12 octaves either way; the gain
// range and the block's gain offset within a band's boost or cut, so that a
// resonator's gain stays finite; the list's frequencies and bandwidths
// within 0-96 kHz (a resonator at or above half the rate is dropped).
constexpr SndParamRange kResonantFilterRanges[] = {
    SndGainDbRange(0, 0.0),
    {1, SND_PARAM_FLOAT, -1200.0, 1200.0, 0.0},
    {2, SND_PARAM_FLOAT, -1200.0, 1200.0, 0.0},
    {3, SND_PARAM_FLOAT, -1200.0, 1200.0, 0.0},
    {4, SND_PARAM_FLOAT, -1200.0, 1200.0, 0.0},
    {5, SND_PARAM_FLOAT, -kSndBandGainDb, kSndBandGainDb, 0.0},
    {6, SND_PARAM_FLOAT, -kSndParamAnyFloat, kSndParamAnyFloat, 1.0},
    {7, SND_PARAM_FLOAT, -kSndParamAnyFloat, kSndParamAnyFloat, 1.0},
    {8, SND_PARAM_FLOAT, -kSndParamAnyFloat, kSndParamAnyFloat, 1.0},
    SndPercentRange(9, 100.0),
    SndGainDbRange(10, 0.0),
    {CSndResonantFilterParams::kGainOffset, SND_PARAM_BLOCK, -kSndBandGainDb, kSndBandGainDb, 0.0},
    {CSndResonantFilterParams::kListCount, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0},
    {CSndResonantFilterParams::kListFrequency, SND_PARAM_BLOCK, 0.0, kSndGreatestFrequency, 0.0},
    {CSndResonantFilterParams::kListStored, SND_PARAM_BLOCK, -kSndParamAnyFloat, kSndParamAnyFloat, 0.0},
    {CSndResonantFilterParams::kListBandwidth, SND_PARAM_BLOCK, 0.0, kSndGreatestFrequency, 0.0},
};

}  // namespace

const SndParamTable CSndResonantFilterParams::kTable = SndParamTableOf(kResonantFilterRanges);

CSndResonantFilterParams::~CSndResonantFilterParams() { FreeList(); }

// Leaves an empty list behind, so it can be called repeatedly. The list must go back to the
// allocator it came from, so allocator may change only after this has run.
void CSndResonantFilterParams::FreeList() {
  if (resonators && allocator) allocator->Free(resonators);
  resonators = nullptr;
  count = 0;
}

// Replaces the list as a whole. count is set only once the memory is there, so running out leaves
// an empty list rather than a count without entries.
SNDRESULT CSndResonantFilterParams::ReadList(SndParamBlockReader& r) {
  uint16_t n = 0;
  r.U16(kListCount, &n);
  // A record is 12 bytes, the three floats read below, and the count is fitted to whole records
  // before any memory is requested.
  n = uint16_t(r.WholeRecords(12, n));
  FreeList();
  if (n == 0) return SND_Success;
  resonators = SndPluginAllocArray<SndResonator>(allocator, n);
  if (!resonators) return SND_InsufficientMemory;
  count = n;
  for (uint16_t i = 0; i < n; ++i) {
    SndResonator& res = resonators[i];
    // The gain is not part of a record: it starts at 0 dB here, and only Randomise gives it
    // another value.
    res = SndResonator{0.0f, 0.0f, 0.0f, 0.0f};
    r.F32(kListFrequency, &res.frequency);
    r.F32(kListStored, &res.stored);
    r.F32(kListBandwidth, &res.bandwidth);
  }
  return SND_Success;
}

SNDRESULT CSndResonantFilterParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  if (!value) return SND_InvalidParameter;
  if (id == kList) {
    SndParamBlockReader r(value, size, kTable);
    return ReadList(r);
  }
  const SndParamValue v(kTable, id, value, size);
  switch (id) {
    case 0: return v.DbAsLinear(&dry);
    case 1: return v.Float(&frequencyOffset);
    case 2: return v.Float(&frequencyRange);
    case 3: return v.Float(&bandwidthOffset);
    case 4: return v.Float(&bandwidthRange);
    case 5: return v.Float(&gainRange);
    case 6: return v.FloatSwitch(&randomFrequency);
    case 7: return v.FloatSwitch(&randomBandwidth);
    case 8: return v.FloatSwitch(&randomGain);
    case 9: return v.Float(&activePercent);
    case 10: return v.DbAsLinear(&output);
    default: return SND_InvalidParameter;
  }
}

// The order of reads is the block's layout and differs from the ID order: the output gain (10)
// follows the dry gain, and the active percentage (9) precedes the three switches. Moving a line
// would shift the fields after it.
SNDRESULT CSndResonantFilterParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.DbAsLinear(0, &dry);
  r.DbAsLinear(10, &output);
  r.F32(1, &frequencyOffset);
  r.F32(2, &frequencyRange);
  r.F32(3, &bandwidthOffset);
  r.F32(4, &bandwidthRange);
  r.F32(5, &gainRange);
  r.F32(9, &activePercent);
  r.U8(6, &randomFrequency);
  r.U8(7, &randomBandwidth);
  r.U8(8, &randomGain);
  r.F32(kGainOffset, &gainOffsetDb);
  return ReadList(r);
}

SND::ISndPluginParams* CSndResonantFilterParams::Clone(SND::ISndPluginMemAlloc* alloc) {
  auto* copy = SndPluginNew<CSndResonantFilterParams>(alloc);
  if (!copy) return nullptr;
  *copy = *this;
  copy->allocator = alloc;
  // The assignment above also copied the list pointer. It has to be dropped before anything can
  // free it, or two objects would own one list.
  copy->resonators = nullptr;
  copy->count = 0;
  if (count) {
    copy->resonators = SndPluginAllocArray<SndResonator>(alloc, count);
    // Without memory for the list the clone keeps an empty one.
    if (copy->resonators) {
      memcpy(copy->resonators, resonators, count * sizeof(SndResonator));
      copy->count = count;
    }
  }
  return copy;
}

SNDRESULT CSndResonantFilterParams::Init(SND::ISndPluginMemAlloc* alloc, const void* block, uint32_t size) {
  // Runs before allocator is replaced, because an existing list belongs to the old one. The new
  // allocator must in turn be in place before SetParamBlock, which allocates the list through it.
  FreeList();
  allocator = alloc;
  dry = output = 1.0f;
  frequencyOffset = frequencyRange = bandwidthOffset = bandwidthRange = gainRange = 0.0f;
  activePercent = 100.0f;
  randomFrequency = randomBandwidth = randomGain = 1;
  gainOffsetDb = 0.0f;
  return size != 0 ? SetParamBlock(block, size) : SND_Success;
}

// Destroys the object itself, and the destructor frees the list; the caller must not touch the
// parameters afterwards.
SNDRESULT CSndResonantFilterParams::Term(SND::ISndPluginMemAlloc* alloc) {
  SndPluginDelete(alloc, this);
  return SND_Success;
}

// --- coefficients ----------------------------------------------------------------

float SndEnforcePoleRadiusBounds(float r, float w) {
  static const float theta1 = 0.2837942f;
  static const float theta2 = kPi - theta1;
  static const float m1 = -0.25f / theta1;
  static const float m2 = 0.25f / (kPi - theta2);
  static const float b2 = 1.0f - kPi * m2;
  const float c = std::min(r, 1.0f);
  // The least radius allowed falls from 1 at w = 0 to 0.75 at theta1, stays there, and climbs from
  // theta2 back to 1 at pi. At w = 0.1 it is 1 - 0.25 x 0.1 / 0.2838, about 0.912, so a radius of
  // 0.5 is raised to that. Broad resonances near either end of the spectrum therefore come out
  // narrower than requested.
  const float lower = w < theta1 ? m1 * w + 1.0f : w > theta2 ? b2 + m2 * w : 0.75f;
  return std::max(c, lower);
}

void SndResonatorCoefficients(float gainOffsetDb, float frequency, float gainDb, float bandwidth, float fs, float* g,
                              float* a1, float* a2) {
  // At least 1 Hz of bandwidth keeps r below 1, so the resonator always decays.
  const float bw = bandwidth >= 1.0f ? bandwidth : 1.0f;  // also not a number
  const float r = expf(-kPi * bw / fs);
  const float w = 2.0f * kPi * frequency / fs;
  // At 48000 Hz, a 5000 Hz bandwidth gives r of about 0.721; for a resonator at 1000 Hz (w about
  // 0.131) the bound lifts it to about 0.885, while a bandwidth of 100 Hz gives 0.993 and passes
  // unchanged.
  const float rb = SndEnforcePoleRadiusBounds(r, w);
  *g = powf(10.0f, gainDb * 0.05f) * powf(10.0f, -gainOffsetDb * 0.05f) * 0.5f;
  *a1 = 2.0f * rb * cosf(w);
  *a2 = -rb * rb;
}

// --- effect ------------------------------------------------------------------------

void CSndResonantFilterEffect::Randomise() {
  // Works directly on the parameters' list, so a further run would start from values already
  // detuned. Frequency and bandwidth each use one draw for the whole list, which keeps the ratios
  // between resonators. The unit is a hundredth of an octave: an offset of 100 doubles, one of
  // -100 halves.
  CSndResonantFilterParams& p = *m_params;
  const float nyquist = float(m_fs) * 0.5f;
  float factor = 1.0f;
  if (p.randomFrequency && (p.frequencyOffset != 0.0f || p.frequencyRange != 0.0f))
    factor = exp2f((p.frequencyOffset + p.frequencyRange * Spread()) * 0.01f);
  // Resonators at or above half the rate are dropped and those below 20 Hz
  // raised, detuned or not: neither could be designed stably.
  for (uint32_t i = 0; i < p.count;) {
    const float f = factor * p.resonators[i].frequency;
    // Written as a negated comparison so that a frequency that is not a number is dropped too.
    if (!(f < nyquist)) {
      // The last entry fills the gap, so order is not kept. i stays put because the moved entry
      // has not been detuned or checked yet.
      p.resonators[i] = p.resonators[p.count - 1];
      --p.count;
      continue;
    }
    p.resonators[i].frequency = f >= kLowestFrequency ? f : kLowestFrequency;
    ++i;
  }
  if (p.randomBandwidth && (p.bandwidthOffset != 0.0f || p.bandwidthRange != 0.0f)) {
    const float bw = exp2f((p.bandwidthOffset + p.bandwidthRange * Spread()) * 0.01f);
    for (uint32_t i = 0; i < p.count; ++i) p.resonators[i].bandwidth *= bw;
  }
  if (p.randomGain && p.gainRange != 0.0f)
    for (uint32_t k = 0; 2 * k < uint32_t(p.count / 2); ++k) {
      // One draw serves two neighbours with opposite gains, for example -4 and +4 dB, so a boost
      // is always paired with an equal cut.
      const float c = p.gainRange * Spread();
      p.resonators[2 * k].gainDb = -c;
      p.resonators[2 * k + 1].gainDb = c;
    }
}

SNDRESULT CSndResonantFilterEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                         SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (SndChannelMask(format->channelConfig) != SND_SPEAKER_FRONT_CENTER) return kSndUnsupportedChannelConfig;
  m_alloc = allocator;
  m_channels = SndChannelCount(format->channelConfig);
  m_fs = format->uSampleRate;
  m_params = static_cast<CSndResonantFilterParams*>(params);
  // Has to come before count is read, as it may drop resonators.
  Randomise();
  const uint32_t n = m_params->count;
  // The added half rounds to the nearest count: 5 resonators at 50 percent give 2.5 + 0.5 = 3. The
  // minimum below keeps the result within the list.
  const float wanted = float(n) * m_params->activePercent * 0.01f + 0.5f;
  m_active = std::min(n, DSP::SaturateToUInt32(wanted));
  const uint32_t groups = Groups(m_active);
  if (m_channels != 0 && m_active != 0) {
    // Eight floats per group and channel: the four lanes' latest values, then the four before
    // them.
    m_state = SndPluginAllocArray<float>(m_alloc, uint64_t(m_channels) * groups * 8);
    if (!m_state) return SND_InsufficientMemory;
    m_coefs = SndPluginAllocArray<float>(m_alloc, uint64_t(groups) * 12);
    if (!m_coefs) return SND_InsufficientMemory;
    // Idle lanes of the last group are still computed in Execute; zero coefficients make them add
    // nothing.
    memset(m_coefs, 0, groups * 12 * sizeof(float));
    for (uint32_t i = 0; i < m_active; ++i) {
      const SndResonator& r = m_params->resonators[i];
      float* group = m_coefs + (i / 4) * 12;
      // A group holds four gains, then four a1, then four a2. Resonator 5 is lane 1 of the second
      // group, so its values sit at 13, 17 and 21.
      SndResonatorCoefficients(m_params->gainOffsetDb, r.frequency, r.gainDb, r.bandwidth, float(m_fs),
                               &group[i % 4], &group[4 + i % 4], &group[8 + i % 4]);
    }
  }
  m_prevDry = m_params->dry;
  m_prevOutput = m_params->output;
  m_tailPole = 1.0f - 40.0f * kPi / float(m_fs);
  return SND_Success;
}

// Hands back gain, a1 and a2 in that order; i must be below the active count, since no more are
// stored.
void CSndResonantFilterEffect::Coefficients(uint32_t i, float out[3]) const {
  const float* group = m_coefs + (i / 4) * 12;
  for (int k = 0; k < 3; ++k) out[k] = group[4 * k + i % 4];
}

void CSndResonantFilterEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_state);
  SndPluginFreeArray(allocator, m_coefs);
}

SNDRESULT CSndResonantFilterEffect::Reset() {
  if (m_state) memset(m_state, 0, size_t(m_channels) * Groups(m_active) * 8 * sizeof(float));
  m_tailX1 = m_tailY1 = 0.0f;
  return SND_Success;
}

void CSndResonantFilterEffect::Execute(SndAudioBuffer* io) {
  const DSP::ScopedFlushSubnormals flush;
  if (m_channels == 0 || m_active == 0) return;
  const uint32_t frames = io->uMaxFrames;
  // Resonator output is collected apart from the audio because every group needs the untouched
  // input, and so does the dry mix afterwards. Without this memory the buffer passes through
  // unchanged.
  float* scratch = SndPluginAllocArray<float>(m_alloc, uint64_t(m_channels) * frames);
  if (!scratch) return;
  memset(scratch, 0, size_t(m_channels) * frames * sizeof(float));
  // The loops below run over uMaxFrames, so the part after the valid frames has to be silence,
  // which also gives the resonators room to ring on.
  io->ZeroPadToMaxFrames();
  const uint32_t groups = Groups(m_active);
  const uint32_t channels = std::min(m_channels, io->NumChannels());
  for (uint32_t c = 0; c < channels; ++c) {
    const float* x = io->Channel(c);
    float* acc = scratch + size_t(c) * frames;
    for (uint32_t q = 0; q < groups; ++q) {
      const float* coef = m_coefs + q * 12;
      float* st = m_state + (size_t(c) * groups + q) * 8;
      float w1[4], w2[4];
      memcpy(w1, st, sizeof w1);
      memcpy(w2, st + 4, sizeof w2);
      for (uint32_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int l = 0; l < 4; ++l) {
          // a2 already carries its minus sign, hence the additions. The output is g (w - w2),
          // which blocks DC and half the rate; it has to be taken before w2 is shifted.
          const float w = x[i] + coef[4 + l] * w1[l] + coef[8 + l] * w2[l];
          sum += coef[l] * (w - w2[l]);
          w2[l] = w1[l];
          w1[l] = w;
        }
        acc[i] += sum;
      }
      for (int l = 0; l < 4; ++l) {
        st[l] = DSP::FlushSubnormal(w1[l]);
        st[4 + l] = DSP::FlushSubnormal(w2[l]);
      }
    }
  }
  const float dry = m_params->dry, out = m_params->output;
  // Steady gains take the shorter loop. Otherwise the gains step before they are used, so the last
  // frame lands on the target: dry going from 1 to 0 over four frames runs 0.75, 0.5, 0.25, 0.
  const bool glide = dry != m_prevDry || out != m_prevOutput;
  const float dryStep = (dry - m_prevDry) / float(frames), outStep = (out - m_prevOutput) / float(frames);
  for (uint32_t c = 0; c < channels; ++c) {
    float* y = io->Channel(c);
    const float* acc = scratch + size_t(c) * frames;
    if (!glide) {
      for (uint32_t i = 0; i < frames; ++i) y[i] = out * (dry * y[i] + acc[i]);
      continue;
    }
    float a = m_prevDry, b = m_prevOutput;
    for (uint32_t i = 0; i < frames; ++i) {
      a += dryStep;
      b += outStep;
      y[i] = b * (a * y[i] + acc[i]);
    }
  }
  m_prevDry = dry;
  m_prevOutput = out;
  // Once the input has ended the output passes through a DC blocker, so that a constant offset
  // cannot hold the mean power above the floor and keep the effect running. A steady level of
  // 0.00026 has a power of 6.76e-8 and asks for another buffer; 0.00025 gives 6.25e-8 and lets the
  // sound end.
  if (io->eState == SND_NoMoreData) {
    for (uint32_t c = 0; c < channels; ++c) {
      float* y = io->Channel(c);
      double power = 0.0;
      for (uint32_t i = 0; i < frames; ++i) {
        const float x = y[i];
        m_tailY1 = m_tailPole * m_tailY1 + x - m_tailX1;
        m_tailX1 = x;
        y[i] = m_tailY1;
        power += double(m_tailY1) * m_tailY1;
      }
      if (power / frames >= kTailFloor) {
        io->eState = SND_DataReady;
        break;
      }
    }
  }
  // Every path after the allocation leads here; an early return added in between would have to
  // free the scratch buffer itself.
  m_alloc->Free(scratch);
}
