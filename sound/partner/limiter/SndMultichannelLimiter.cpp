/*
 * Limits audio through a short delay: the input is lowered by 12 dB and clipped, its peaks drive
 * an envelope, and a gain looked up at the smoothed envelope multiplies the delayed samples. The
 * effect checks layout and rate, then builds a process object holding one lane, whose state is
 * carved from a single zeroed block. Parameter writes are stored and marked dirty; the next
 * Execute copies them and has the lane recompute its coefficients and gain table before audio
 * runs. Prepare must come before Push, and Push before Process.
 */
#include "sound/partner/limiter/SndMultichannelLimiter.h"

#include <math.h>
#include <string.h>

#include <new>

namespace {

// The 12 dB taken off here come back through the gain table, whose largest gain at threshold 0 is
// 10^0.6 = 3.981. The room lets input up to 3.98 times full scale reach the detector before Clip
// acts.
constexpr float kInputGain = 0.25118864f;    // -12 dB
constexpr float kMonitorInput = 3.9810717f;  // its inverse
// At 129,411 Hz, the highest rate Init accepts, the window is 42 samples, so 49 slots are enough.
constexpr uint32_t kWindowCapacity = 49;
constexpr uint32_t kTableSize = 600;

// Release characters, ms: the slow follower's base release T0, the fast
// release's longest time T1 and the slow follower's attack T2.
constexpr double kReleaseT0[6] = {800, 600, 400, 200, 100, 50};
constexpr double kReleaseT1[6] = {3, 4, 5, 6, 10, 15};
constexpr double kReleaseT2[6] = {50, 40, 30, 20, 10, 5};

uint32_t Samples(uint32_t rate, float seconds) { return uint32_t(double(rate) * double(seconds)); }

// Input clipped to full scale; a sample that is not a number counts as 0.
inline float Clip(float v) {
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  // A NaN fails both tests above and differs from itself, so it becomes 0 instead of reaching the
  // output L samples later.
  return v == v ? v : 0.0f;
}

// Returns the winner with its sign, and a on a tie, so the monitor peaks are signed.
inline float Louder(float a, float b) { return fabsf(b) > fabsf(a) ? b : a; }

}  // namespace

// --- parameters ------------------------------------------------------------------

namespace {

// The limiter's own ranges: a value outside one (or not a number) is
// replaced by the default, not taken to the nearer bound. The release mode
// arrives as a float (truncated) from SetParam, as a word in the block;
// anything from 6 on is outside.
constexpr SndParamRange kLimiterRanges[] = {
    {0, SND_PARAM_FLOAT, -36.0, 0.0, 0.0, true},
    {1, SND_PARAM_FLOAT, -36.0, 0.0, 0.0, true},
    {2, SND_PARAM_FLOAT, 0.0, 100.0, 0.0, true},
    {3, SND_PARAM_FLOAT, 1.0, 5000.0, 10.0, true},
    {4, SND_PARAM_FLOAT, 0.0, 5.999999, 0.0, true},
};

}  // namespace

const SndParamTable CSndMultichannelLimiterParams::kTable = SndParamTableOf(kLimiterRanges);

SNDRESULT CSndMultichannelLimiterParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  // Refused before the flag is set, so a missing or short value causes no recompute.
  if (!value || size < 4) return SND_InvalidParameter;
  dirty = 1;  // by every write, of an ID the limiter does not know too
  const SndParamValue v(kTable, paramID, value, size);
  switch (paramID) {
    case 0: return v.Float(&ceiling);
    case 1: return v.Float(&threshold);
    case 2: return v.Float(&knee);
    case 3: return v.Float(&release);
    case 4: return v.TruncatedUInt(&releaseMode);
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndMultichannelLimiterParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &ceiling);
  r.F32(1, &threshold);
  r.F32(2, &knee);
  r.F32(3, &release);
  r.U32(4, &releaseMode);
  dirty = 1;
  return SND_Success;
}

// --- tables ------------------------------------------------------------------------

SndLimiterLengths SndLimiterLengthsAt(uint32_t sampleRate) {
  // Each part is truncated on its own: 48000 Hz gives 40 (from 40.8) and 15 (from 15.6), so the
  // look-ahead is 55, not the 56 a truncated sum would give.
  const uint32_t ramp = Samples(sampleRate, 0.00085f), window = Samples(sampleRate, 0.000325f);
  return {ramp, window, ramp + window};
}

// Entry i is the gain for an envelope u, where u = 1 - (1 - i/599)^0.25 undoes the index warp in
// Process. It is the smaller of a soft curve and the cap u^-0.9999, close to 1/u, which keeps
// envelope times gain at or under 1; the result is then held between 1 and gMax. With knee 0 and
// lowered at -12, the cap takes over from gMax above u of about 0.25.
void SndLimiterGainTable(double lowered, double knee, float* table) {
  const double gMax = pow(10.0, -0.05 * lowered), gOff = pow(10.0, 0.025 * lowered);
  // Turns the knee into the exponent e. Knee 0 gives k = 0 and e of about -0.9999, so the cap wins
  // after entry 0 and the bend is hard; knee 100 gives k = 1 and e = -0.5, which rounds it. In
  // between, 50 gives about -0.82.
  const double k = pow(0.01 * knee, 0.0005);
  const double e = 1.0 / ((1.0 - k) * 10000.0 + 2.0) - 1.0;
  for (uint32_t i = 0; i < kTableSize; ++i) {
    double v = gMax;
    // At i = 0, u is 0 and both negative powers would be infinite, so the entry stays at gMax.
    if (i > 0) {
      const double x = double(i) / 599.0;
      const double u = 1.0 - pow(1.0 - x, 0.25);
      v = gOff + pow(u, e);
      const double cap = pow(u, -0.9999);
      if (cap < v) v = cap;
    }
    if (v < 1.0) v = 1.0;
    if (v > gMax) v = gMax;
    table[i] = float(v);
  }
}

// --- lanes -----------------------------------------------------------------------------

template <uint32_t C>
void LimiterLane<C>::Prepare(uint32_t rate, ProcessMemoryBlock* block) {
  sampleRate = rate;
  // Carve checks no end, so the pieces must fit kLimiterStateBytes: mono takes 4688 of its 6472
  // bytes. The block arrives zeroed, so envelope, queue and lines start silent.
  m_vars = block->CarveArray<Vars>(1);
  m_weights = block->CarveArray<float>(kWindowCapacity);
  m_history = block->CarveArray<float>(kWindowCapacity);
  m_table = block->CarveArray<float>(kTableSize);
  m_lines = block->CarveArray<float>(C * kLimiterLineCapacity);
  // With one channel the audio line already holds what the detector needs, so mono shares it and
  // Process skips the separate write.
  m_detector = C > 1 ? block->CarveArray<float>(kLimiterLineCapacity) : m_lines;
  m_delayed = block->CarveArray<float>(C);
  m_queueMag = block->CarveArray<float>(kLimiterLineCapacity);
  m_queuePos = block->CarveArray<uint32_t>(kLimiterLineCapacity);
  m_monitorIn = block->CarveArray<float>(C);
  m_monitorOut = block->CarveArray<float>(C);
  const SndLimiterLengths len = SndLimiterLengthsAt(rate);
  m_ramp = len.ramp;
  m_window = len.window;
  m_lookAhead = len.lookAhead;
  m_vars->lookAhead = float(m_lookAhead);
  m_vars->holdReload = float(m_lookAhead + 1);
  m_vars->window = float(m_window);
  for (uint32_t i = 0; i < m_window; ++i) m_weights[i] = 1.0f / float(m_window);
}

// Recomputes what depends on the parameters and leaves the running values alone, so a change
// during playback keeps the envelope and the delayed samples.
template <uint32_t C>
void LimiterLane<C>::Push(const SndLimiterValues& v) {
  Vars& s = *m_vars;
  // Keeps the index inside the six-entry release tables.
  const uint32_t m = v.releaseMode > 5 ? 0 : v.releaseMode;
  double lowered = v.threshold - 12.0;
  // Thresholds of -24 dB and lower all land on -36, so gMax stops at 10^1.8, about 63.1.
  if (lowered < -36.0) lowered = -36.0;
  // The 0.01 dB margin makes ceiling 0 an output gain of 0.99885.
  s.outputGain = float(pow(10.0, (v.ceiling - 0.01) * 0.05));
  SndLimiterGainTable(lowered, v.knee, m_table);
  s.rampCoef = m_ramp ? float(1.0 / m_ramp) : 1.0f;
  // The release time is split: up to T1 it sets the fast follower, and the excess lengthens the
  // slow one. Mode 0 with 10 ms gives 3 ms fast (1/144 per sample at 48000 Hz) and 800 + 7 = 807
  // ms slow.
  s.fastRelease = float(SndPartnerCoef(sampleRate, v.release < kReleaseT1[m] ? v.release : kReleaseT1[m]));
  s.slowAttack = float(SndPartnerCoef(sampleRate, kReleaseT2[m]));
  const double over = v.release - kReleaseT1[m];
  s.slowRelease = float(SndPartnerCoef(sampleRate, kReleaseT0[m] + (over > 0.0 ? over : 0.0)));
  s.holdReload = float(m_lookAhead + 1);
  s.lookAhead = float(m_lookAhead);
  s.window = float(m_window);
  for (uint32_t i = 0; i < m_window; ++i) m_weights[i] = 1.0f / float(m_window);
}

// Works frame by frame on rings that wrap at L, not at their capacity; L and n must be at least 1,
// which the effect's Init ensures. The look-ahead gives the gain time to settle before a peak
// leaves: at 48000 Hz the envelope ramps for 40 frames and the 15-sample average then fills,
// within the 55 frames of delay.
template <uint32_t C>
template <bool kScan>
void LimiterLane<C>::Process(float* const* ch, uint32_t frames) {
  Vars& s = *m_vars;
  const uint32_t L = m_lookAhead, n = m_window;
  const float* table = m_table;
  const float rampCoef = s.rampCoef, fastRelease = s.fastRelease, slowAttack = s.slowAttack,
              slowRelease = s.slowRelease, outputGain = s.outputGain, holdReload = s.holdReload;
  float env = s.envelope, target = s.target, ramp = s.rampStep, slow = s.slow, hold = s.hold;
  uint32_t w = uint32_t(s.writePos), wp = uint32_t(s.windowPos);
  uint32_t head = s.queueHead, count = s.queueCount;
  float maxGain = 0.0f;
  // Peaks restart here, so the monitor record covers the last call only.
  for (uint32_t k = 0; k < C; ++k) m_monitorIn[k] = m_monitorOut[k] = 0.0f;

  for (uint32_t i = 0; i < frames; ++i) {
    // 1-2: the attenuated, clipped input into the lines; the delayed samples out.
    float a = 0.0f, detect = 0.0f, dmax = 0.0f;
    for (uint32_t k = 0; k < C; ++k) {
      const float x = Clip(ch[k][i] * kInputGain);
      float* line = m_lines + k * kLimiterLineCapacity;
      // Read before the write: the slot still holds the sample from L frames ago.
      const float d = line[w];
      line[w] = x;
      m_delayed[k] = d;
      if (fabsf(x) > a) {
        a = fabsf(x);
        detect = x;
      }
      dmax = Louder(dmax, d);
    }
    if (C > 1) m_detector[w] = detect;
    // 3: the largest magnitude in the detector line.
    float P;
    if (kScan) {
      // The scan leaves the queue untouched, so a lane that has used it must not change to the
      // queue path mid-stream.
      P = 0.0f;
      for (uint32_t j = 0; j < L; ++j)
        if (fabsf(m_detector[j]) > P) P = fabsf(m_detector[j]);
    } else {
      // Magnitudes falling from the front, each with its line position; the
      // front leaves when its position is written again.
      if (count && m_queuePos[head] == w) {
        head = head + 1 == L ? 0 : head + 1;
        --count;
      }
      // Drops entries no louder than the new sample: they are older and expire first, so they
      // cannot be the maximum again. With 0.9, 0.5, 0.3 queued, a new 0.5 removes the 0.3 and the
      // old 0.5 and joins behind 0.9.
      while (count) {
        uint32_t back = head + count - 1;
        if (back >= L) back -= L;
        if (m_queueMag[back] > a) break;
        --count;
      }
      uint32_t at = head + count;
      if (at >= L) at -= L;
      m_queueMag[at] = a;
      m_queuePos[at] = w;
      ++count;
      P = m_queueMag[head];
    }
    w = w + 1 == L ? 0 : w + 1;
    // 4-8: the target with its hold, a straight ramp while held, the fast release after.
    if (a > target) hold = holdReload;
    const float candidate = a > target ? a : target;
    const float rise = candidate - env;
    // Keeping the larger step makes the rise a straight line: from 0 to a peak of 0.8 over a
    // 40-sample ramp, each frame adds 0.02. Using the shrinking remainder would approach the peak
    // exponentially and arrive late.
    if (!(fabsf(ramp) > fabsf(rise))) ramp = rise;
    // A new peak loads L + 1 and loses one in the same frame, so the hold runs out just as that
    // peak leaves the line.
    hold = hold - 1.0f > 0.0f ? hold - 1.0f : 0.0f;
    const float next = hold >= 1.0f ? env + rampCoef * ramp : env + fastRelease * (P - env);
    // Stops the kept ramp step from carrying the envelope past the peak.
    const float E = next > candidate ? candidate : next;
    if (hold == 0.0f) ramp = 0.0f;
    // 9-12: the slow follower keeps the envelope up on dense material.
    const float F = fabsf(E) > fabsf(dmax) ? fabsf(E) : fabsf(dmax);
    // The delayed sample has already been overwritten in the detector line, which is why F also
    // takes dmax. The slow follower tracks P: a short peak hardly moves it, while a long loud
    // passage raises it until it holds env above the fast release.
    slow += (P > fabsf(slow) ? slowAttack : slowRelease) * (P - slow);
    env = F > slow ? F : slow;
    // After the hold the target sinks with the release, so a smaller peak can start a new ramp.
    target = hold >= 1.0f ? candidate : next;
    // 13: the smoothing window.
    m_history[wp] = env;
    wp = wp + 1 == n ? 0 : wp + 1;
    float g = 0.0f;
    // The weights are all 1/n, so the ring can be summed from slot 0 wherever wp stands; unequal
    // weights would need time order.
    for (uint32_t j = 0; j < n; ++j) g += m_history[j] * m_weights[j];
    // 14: the gain curve at 1 - (1 - g)^4.
    const float h1 = g * (2.0f - g), h = h1 * (2.0f - h1);
    // The warp spends more entries on small g, where the curve is steepest: g = 0.25 gives h1 =
    // 0.4375, h = 0.6836 and p = 409.47, between entries 409 and 410.
    const float p = h * 599.0f;
    float gain;
    if (!(p > 0.0f)) {
      gain = table[0];
    } else if (p >= 599.0f) {
      // Interpolating from the last entry would read past the table.
      gain = table[599];
    } else {
      const uint32_t j = uint32_t(p);
      gain = table[j] + (p - float(j)) * (table[j + 1] - table[j]);
    }
    // 15-16: out, and what the monitor shows.
    maxGain = Louder(maxGain, gain);
    for (uint32_t k = 0; k < C; ++k) {
      const float d = m_delayed[k], y = d * gain * outputGain;
      ch[k][i] = y;
      m_monitorIn[k] = Louder(m_monitorIn[k], d);
      m_monitorOut[k] = Louder(m_monitorOut[k], y);
    }
  }
  s.envelope = env;
  s.target = target;
  s.rampStep = ramp;
  s.slow = slow;
  s.hold = hold;
  // Positions are stored as floats, exact here because they stay below 151.
  s.writePos = float(w);
  s.windowPos = float(wp);
  s.queueHead = head;
  s.queueCount = count;
  s.maxGain = maxGain;
}

template <uint32_t C>
void LimiterLane<C>::FillMonitor(uint32_t configWord, float* out) const {
  // Copies the bits, since a conversion to float would change the word. The gain, C inputs and C
  // outputs follow: stereo fills 2 + 2 + 2 words, the 24 bytes GetMonitorDataSize reports.
  memcpy(out, &configWord, sizeof configWord);
  out[1] = m_vars->maxGain;
  for (uint32_t k = 0; k < C; ++k) {
    out[2 + k] = m_monitorIn[k] * kMonitorInput;
    out[2 + C + k] = m_monitorOut[k];
  }
}

template class LimiterLane<1>;
template class LimiterLane<2>;
template class LimiterLane<6>;
// Instantiating the class does not instantiate its member templates, so the scan versions are
// requested separately.
template void LimiterLane<1>::Process<true>(float* const*, uint32_t);
template void LimiterLane<2>::Process<true>(float* const*, uint32_t);
template void LimiterLane<6>::Process<true>(float* const*, uint32_t);

// --- the layout frame --------------------------------------------------------------------

namespace {
constexpr uint32_t kMaskMono = 0x4, kMaskStereo = 0x3, kMaskSurround = 0x60F, kMaskSurround71 = 0x63F;

// lane->channels must equal the lane's C, because Process reads C pointers however many are filled
// in here.
template <class Lane>
void RunLane(Lane* lane, SndAudioBuffer* io) {
  float* channels[6];
  for (uint32_t k = 0; k < lane->channels; ++k) channels[k] = io->Channel(k);
  lane->Process(channels, io->uValidFrames);
}
}  // namespace

template <class M, class S, class R, class R71>
template <class Lane>
SNDRESULT MultiChannelSurroundProcess<M, S, R, R71>::PrepareLane(SND::ISndPluginMemAlloc* allocator,
                                                               Holder<Lane>*& holder, ProcessMemoryBlock& block,
                                                               uint32_t channels, uint32_t bytes) {
  // An existing holder is left as it is, so a repeated call allocates nothing.
  if (holder) return SND_Success;
  holder = SndPluginNew<Holder<Lane>>(allocator);
  if (!holder) return SND_InsufficientMemory;
  const SNDRESULT r = block.Allocate(allocator, bytes);
  if (r != SND_Success) return r;
  Lane* lane = SndPluginNew<Lane>(allocator);
  if (!lane) return SND_InsufficientMemory;
  lane->channels = channels;
  lane->Prepare(sampleRate, &block);
  // Published only once its pointers are set, because UpdateParameters pushes values into any lane
  // it finds.
  holder->lane = lane;
  UpdateParameters();
  return SND_Success;
}

template <class M, class S, class R, class R71>
SNDRESULT MultiChannelSurroundProcess<M, S, R, R71>::Init(SND::ISndPluginMemAlloc* allocator, uint32_t mask) {
  switch (mask) {
    case kMaskMono: return PrepareLane(allocator, m_mono, m_blocks[0], 1, kLimiterStateBytes[0]);
    case kMaskStereo: return PrepareLane(allocator, m_stereo, m_blocks[1], 2, kLimiterStateBytes[1]);
    case kMaskSurround: return PrepareLane(allocator, m_surround, m_blocks[2], 6, kLimiterStateBytes[2]);
    case kMaskSurround71:
      if (!m_surround71) {
        // The placeholder stays for Term to free, although the answer is a failure.
        m_surround71 = SndPluginNew<R71>(allocator);
        if (!m_surround71) return SND_InsufficientMemory;
      }
      return SND_Fail;
    default: return SND_UnsupportedChannelConfig;
  }
}

template <class M, class S, class R, class R71>
uint32_t MultiChannelSurroundProcess<M, S, R, R71>::GetNumTailFrames(uint32_t) const {
  if (m_surround71) return 0;
  if (m_surround && m_surround->lane) return m_surround->lane->LookAhead();
  if (m_stereo && m_stereo->lane) return m_stereo->lane->LookAhead();
  if (m_mono && m_mono->lane) return m_mono->lane->LookAhead();
  return 0;
}

template <class M, class S, class R, class R71>
void MultiChannelSurroundProcess<M, S, R, R71>::Term(SND::ISndPluginMemAlloc* allocator) {
  // The lane's pointers lead into the block, so neither is usable once this starts. The chain
  // below releases one layout per call, enough for an instance prepared for a single mask.
  auto release = [&](auto*& holder, ProcessMemoryBlock& block) {
    block.Free(allocator);
    if (holder) SndPluginDelete(allocator, holder->lane);
    SndPluginDelete(allocator, holder);
    holder = nullptr;
  };
  if (m_mono) {
    release(m_mono, m_blocks[0]);
  } else if (m_stereo) {
    release(m_stereo, m_blocks[1]);
  } else if (m_surround) {
    release(m_surround, m_blocks[2]);
  } else if (m_surround71) {
    m_blocks[3].Free(allocator);
    SndPluginDelete(allocator, m_surround71);
    m_surround71 = nullptr;
  }
}

template <class M, class S, class R, class R71>
void MultiChannelSurroundProcess<M, S, R, R71>::Execute(SndAudioBuffer* io) {
  // Chosen by the buffer's layout, not the prepared one: if they differ, no lane matches and the
  // buffer is left unchanged.
  switch (SndChannelMask(io->channelConfig)) {
    case kMaskMono:
      if (m_mono && m_mono->lane) RunLane(m_mono->lane, io);
      break;
    case kMaskStereo:
      if (m_stereo && m_stereo->lane) RunLane(m_stereo->lane, io);
      break;
    case kMaskSurround:
      if (m_surround && m_surround->lane) RunLane(m_surround->lane, io);
      break;
    default: break;
  }
}

template <class M, class S, class R, class R71>
void MultiChannelSurroundProcess<M, S, R, R71>::UpdateParameters() {
  if (m_mono && m_mono->lane) SetMonoParameters(m_mono->lane);
  if (m_stereo && m_stereo->lane) SetStereoParameters(m_stereo->lane);
  if (m_surround && m_surround->lane) SetSurroundParameters(m_surround->lane);
  if (m_surround71) SetSurround71Parameters(m_surround71);
}

template class MultiChannelSurroundProcess<LimiterProcessMonoFloatImpl, LimiterProcessStereoFloatImpl,
                                           LimiterProcessSurroundFloatImpl, LimiterProcessSurround71FloatImpl>;

uint32_t MultiChannelLimiterProcess::GetMonitorDataSize() {
  if (Surround()) return 56;
  if (Stereo()) return 24;
  if (Mono()) return 16;
  return 0;
}

void MultiChannelLimiterProcess::GetMonitorData(void* out) {
  float* record = static_cast<float*>(out);
  if (Surround())
    Surround()->FillMonitor(0x60F106, record);
  else if (Stereo())
    Stereo()->FillMonitor(0x3102, record);
  else if (Mono())
    Mono()->FillMonitor(0x4101, record);
}

// --- effect ---------------------------------------------------------------------------------

SNDRESULT CSndMultichannelLimiterEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                              SND::ISndPluginParams* params, SndAudioFormat* format) {
  const uint32_t mask = SndChannelMask(format->channelConfig);
  if (mask != kMaskMono && mask != kMaskStereo && mask != kMaskSurround && mask != kMaskSurround71)
    return SND_UnsupportedChannelConfig;
  // The lines hold the look-ahead of rates up to 129,411 Hz; below 3,077 Hz
  // the smoothing window would have no sample.
  const SndLimiterLengths lengths = SndLimiterLengthsAt(format->uSampleRate);
  if (lengths.window == 0 || lengths.lookAhead > kLimiterLineCapacity) return SND_UnsupportedChannelConfig;
  // Only the pointer is kept and Execute reads through it, so the parameter object must outlive
  // processing.
  m_params = static_cast<CSndMultichannelLimiterParams*>(params);
  m_process = SndPluginNew<MultiChannelLimiterProcess>(allocator);
  if (!m_process) return SND_InsufficientMemory;
  m_process->sampleRate = format->uSampleRate;
  const SNDRESULT r = m_process->Init(allocator, mask);
  // m_process stays set on failure, so ReleaseMemory can return what was obtained.
  if (r != SND_Success) return r;
  // The tail is the look-ahead: that many frames are still in the lines when the input ends.
  m_tailFrames = m_process->GetNumTailFrames(format->uSampleRate);
  return SND_Success;
}

void CSndMultichannelLimiterEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  if (!m_process) return;
  // Must precede the delete, as the process object holds the only pointers to the lane and its
  // block.
  m_process->Term(allocator);
  SndPluginDelete(allocator, m_process);
  m_process = nullptr;
}

void CSndMultichannelLimiterEffect::Execute(SndAudioBuffer* io) {
  if (!m_process) return;
  CSndMultichannelLimiterParams& p = *m_params;
  // The flag starts at 1, so values are taken on the first call even if none was written.
  // Afterwards the 600-entry table is rebuilt only following a write.
  if (p.dirty) {
    p.dirty = 0;
    m_process->values = SndLimiterValues{p.ceiling, p.threshold, p.knee, p.release, p.releaseMode};
    m_process->UpdateParameters();
  }
  m_tail.Handle(io, m_tailFrames);
  // Running a lane on zero frames would clear its monitor peaks, so an empty buffer keeps the
  // previous record.
  if (io->uValidFrames) m_process->Execute(io);
}
