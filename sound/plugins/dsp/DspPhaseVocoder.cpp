/*
 * Stretches audio in time or shifts its pitch by rebuilding it from interpolated spectra. Process
 * is the shared engine: input enters a ring directly or through the resampler, windowed frames a
 * quarter length apart become polar spectra, Interpolate blends two of them, and the overlap-add
 * ring releases finished samples. Stretch and PitchShiftChannel set up a Run per channel for it.
 * The position between frames, the pending skip and the first flag are common to the channels, so
 * they are stored after the last one. Term also releases what a failed Init left behind.
 */
#include "sound/plugins/dsp/DspPhaseVocoder.h"

#include <math.h>
#include <string.h>

#include <new>

#include "sound/plugins/dsp/SndParamBlockReader.h"

namespace DSP {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// atan(im / re) over the whole circle by the rational approximation.
inline float Angle(float re, float im) {
  // The tiny divisor avoids dividing by zero: re = 0 with im = 1 makes z huge, the quotient below
  // vanishes and the result is pi/2, while 0/0 becomes angle 0.
  const float z = im / (re == 0.0f ? 1.0e-20f : re);
  const float sign = im < 0.0f ? -1.0f : 1.0f;
  if (fabsf(z) <= 1.0f) {
    float a = z / (0.28f * (z * z + 3.5714285f));
    if (re < 0.0f) a += kPi * sign;
    return a;
  }
  return sign * kHalfPi - z / (z * z + 0.28f);
}

// sin x for x in [-pi, pi] by the corrected parabola.
inline float ParabolicSin(float x) {
  // The parabola meets the sine at 0, pi/2 and pi. The correction leaves those points alone and
  // bends the rest: at pi/6 the parabola gives 0.5556 and the corrected value is 0.5.
  float y = x * (1.2732395f - 0.40528470f * fabsf(x));
  return y + 0.225f * (y * fabsf(y) - y);
}

inline float IntoPi(float x) {
  // Removes whole turns at once, so accumulated phases of any size fit: 4.0 becomes 4.0 - 6.2832 =
  // -2.2832.
  if (x > kPi || x < -kPi) x -= kTwoPi * floorf((x + kPi) / kTwoPi);
  return x;
}

}  // namespace

// --- circular, resampling and overlap-add buffers -----------------------------------

uint32_t CircularBuffer::Write(const float* samples, uint32_t count) {
  const uint32_t n = count < size - fill ? count : size - fill;
  for (uint32_t i = 0; i < n; ++i) {
    data[write] = samples[i];
    if (++write == size) write = 0;
  }
  fill += n;
  return n;
}

int CircularBuffer::Peek(float* destination, uint32_t count, bool flush) const {
  if (flush ? fill == 0 : fill < count) return 0;
  const uint32_t n = count < fill ? count : fill;
  uint32_t r = read;
  for (uint32_t i = 0; i < n; ++i) {
    destination[i] = data[r];
    if (++r == size) r = 0;
  }
  for (uint32_t i = n; i < count; ++i) destination[i] = 0.0f;
  return 1;
}

uint32_t CircularBuffer::Advance(uint32_t count) {
  const uint32_t n = count < fill ? count : fill;
  // An unallocated buffer has size 0, which must not reach the modulo. The 64-bit sum keeps read +
  // n from wrapping.
  read = size ? uint32_t((uint64_t(read) + n) % size) : 0;
  fill -= n;
  return n;
}

void CircularBuffer::Clear() {
  if (data) memset(data, 0, sizeof(float) * size);
  write = read = fill = 0;
}

// The position p counts from input[0] of this block; between -1 and 0 it lies between `last` and
// input[0]. With 4 samples, step 1.5 and fraction 0 it writes positions 0 and 1.5, then stops at
// 3, whose right neighbour is not here yet. It keeps input[3] as `last` and carries 3 - 4 = -1, so
// the next block starts exactly on that sample.
uint32_t ResamplingBuffer::Write(const float* input, uint32_t count, float step) {
  if (count == 0) return 0;
  float p = fraction;
  uint32_t consumed = 0;
  for (;;) {
    if (p >= 0.0f && floorf(p) >= float(count - 1)) {
      // A position past the block's last sample needs no `last`: it is still at or beyond input[0]
      // of the next block after the subtraction.
      if (floorf(p) == float(count - 1)) last = input[count - 1];
      p -= float(count);
      consumed = count;
      break;
    }
    // A full ring stops in mid-block. At p = 2.4 it keeps input[2], reports 3 samples consumed and
    // carries -0.6, so a call resuming at input[3] still interpolates 0.4 of the way from input[2]
    // to input[3].
    if (fill == size) {
      if (p >= 0.0f) {
        const uint32_t i = uint32_t(p);
        last = input[i];
        if (p > 0.0f) {
          consumed = i + 1;
          p -= float(i + 1);
        }
      }
      break;
    }
    float v;
    if (p < 0.0f) {
      v = last + (input[0] - last) * (p + 1.0f);
    } else {
      const uint32_t i = uint32_t(p);
      v = input[i] + (input[i + 1] - input[i]) * (p - float(i));
    }
    data[write] = v;
    if (++write == size) write = 0;
    ++fill;
    p += step;
  }
  fraction = p;
  return consumed;
}

int OverlapAddBuffer::Add(const float* frame, uint32_t hop) {
  // Init makes size equal to frameLength, so there a frame fits only once the ready samples have
  // been read out.
  if (size - ready < frameLength) return 0;
  uint32_t w = write;
  for (uint32_t i = 0; i < frameLength; ++i) {
    data[w] += frame[i];
    if (++w == size) w = 0;
  }
  write = (write + hop) % size;
  // Later frames start at the new write index and no longer touch the first `hop` samples, so
  // those are final. The rest of the frame stays a partial sum until further frames land on it.
  ready += hop;
  return 1;
}

uint32_t OverlapAddBuffer::Read(float* destination, uint32_t count, bool) {
  const uint32_t n = ready < count ? ready : count;
  for (uint32_t i = 0; i < n; ++i) {
    destination[i] = data[read];
    // Add sums into the ring, so a sample taken out must leave zero behind or it would return as
    // an echo in a later frame.
    data[read] = 0.0f;
    if (++read == size) read = 0;
  }
  ready -= n;
  return n;
}

void OverlapAddBuffer::Clear() {
  if (data) memset(data, 0, sizeof(float) * size);
  write = read = ready = 0;
}

// --- window -----------------------------------------------------------------------

SNDRESULT Window::Init(SND::ISndPluginMemAlloc* allocator, uint32_t n, uint32_t type, bool squareRoot,
                       bool oddHalf) {
  length = n;
  table = SndPluginAllocArray<float>(allocator, n / 2);
  if (!table) return SND_InsufficientMemory;
  const double twoPi = 6.283185307179586, theta0 = oddHalf ? 3.141592653589793 : 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < n / 2; ++i) {
    // Dividing by n - 1 makes the window symmetric, which lets Apply mirror the stored half.
    // Starting at pi begins the cosine windows at their peak instead of their edge.
    const double theta = theta0 + i * twoPi / double(n - 1);
    double v;
    switch (type) {
      case kHamming: v = 0.54 - 0.46 * cos(theta); break;
      case kHann: v = 0.5 * (1.0 - cos(theta)); break;
      case kBlackman: v = 0.42 - 0.5 * cos(theta) + 0.08 * cos(2.0 * theta); break;
      default: v = 1.0; break;
    }
    if (type < kHamming || type > kBlackman) {
      table[i] = 1.0f;
      continue;
    }
    table[i] = float(squareRoot ? sqrt(v) : v);
    // Sums the square of the stored value: with the square root taken that is v itself. Doubling
    // it below covers the mirrored half and gives the energy that Process needs for its gain.
    sum += squareRoot ? v : v * v;
  }
  normalisation = (type < kHamming || type > kBlackman) ? float(n) : float(2.0 * sum);
  return SND_Success;
}

void Window::Term(SND::ISndPluginMemAlloc* allocator) { SndPluginFreeArray(allocator, table); }

void Window::Apply(float* x, float gain) const {
  const uint32_t half = length / 2;
  if (gain == 1.0f) {
    for (uint32_t i = 0; i < half; ++i) x[i] *= table[i];
    // The second half reads the table backwards, so the last sample gets table[0].
    for (uint32_t i = half; i < length; ++i) x[i] *= table[length - 1 - i];
  } else {
    for (uint32_t i = 0; i < half; ++i) x[i] *= table[i] * gain;
    for (uint32_t i = half; i < length; ++i) x[i] *= table[length - 1 - i] * gain;
  }
}

// --- spectral frames ----------------------------------------------------------------

void SpectralFrame::Analyse(const float* time, RealFFT* forward) {
  forward->Forward(time, bins);
  filled = 1;
  polar = 0;
}

void SpectralFrame::ToPolar() {
  for (uint32_t k = 0; k <= n / 2; ++k) {
    const float re = bins[k].re, im = bins[k].im;
    bins[k].re = sqrtf(re * re + im * im);
    // The phase is stored negated, and ToCartesian negates it again when it forms the imaginary
    // part. Interpolate uses only differences and sums of phases, so the convention has to match
    // just between these two.
    bins[k].im = -Angle(re, im);
  }
  polar = 1;
}

void SpectralFrame::ToCartesian() {
  for (uint32_t k = 0; k <= n / 2; ++k) {
    const float m = bins[k].re, phi = IntoPi(bins[k].im);
    // Gets cos(phi) as sin(pi/2 - phi). For phi up to -pi/2 that argument would reach pi or more,
    // so a whole turn is taken off: phi = -3 gives -4.712 + 3 = -1.712, whose sine is -0.990, the
    // cosine of -3.
    const float xc = phi <= -kHalfPi ? -3.0f * kHalfPi - phi : kHalfPi - phi;
    bins[k].re = m * ParabolicSin(IntoPi(xc));
    bins[k].im = m * ParabolicSin(-phi);
  }
  polar = 0;
}

void SpectralFrame::Synthesise(float* destination, RealFFT* inverse) {
  if (polar) ToCartesian();
  inverse->Inverse(bins, destination);
  const float scale = 1.0f / float(n);
  if (scale != 1.0f)
    for (uint32_t i = 0; i < n; ++i) destination[i] *= scale;
}

// Magnitudes are blended by `a`, the weight of the newer frame, but phases are not. The output
// takes the accumulated phase, which then advances by the difference between the two frames.
// Analysis and synthesis use the same hop, so this difference is the right advance without
// unwrapping. `first` restarts the accumulator from the older frame's phases.
void SpectralFrame::Interpolate(const SpectralFrame& p, const SpectralFrame& q, float* acc, float a, bool first) {
  for (uint32_t k = 0; k <= n / 2; ++k) {
    bins[k].re = a * q.bins[k].re + (1.0f - a) * p.bins[k].re;
    if (first) acc[k] = p.bins[k].im;
    bins[k].im = acc[k];
    float next = acc[k] + (q.bins[k].im - p.bins[k].im);
    // One turn is enough, because the accumulator and both stored phases lie within pi of zero. An
    // accumulator of 3.0 and phases 1.0 and 1.5 give 3.5, kept as -2.783.
    if (next >= kPi) next -= kTwoPi;
    if (next < -kPi) next += kTwoPi;
    acc[k] = next;
  }
  polar = 1;
  filled = 1;
}

// --- the processor ------------------------------------------------------------------

SNDRESULT PhaseVocoder::Init(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t sampleRate, uint32_t n,
                             bool inputBuffering) {
  if (!SupportedSize(n)) return SND_Fail;
  m_n = n;
  m_rate = sampleRate;
  m_buffering = inputBuffering;
  auto fft = [&](int32_t inverse) -> RealFFT* {
    size_t size = 0;
    // The first call passes no memory and just reports the size; the second builds the transform
    // inside the allocated block.
    RealFFT::Alloc(int32_t(n), inverse, nullptr, &size);
    void* memory = size ? allocator->Malloc(size) : nullptr;
    if (!memory) return nullptr;
    RealFFT* state = RealFFT::Alloc(int32_t(n), inverse, memory, &size);
    if (!state) allocator->Free(memory);
    return state;
  };
  m_forward = fft(0);
  if (!m_forward) return SND_InsufficientMemory;
  m_inverse = fft(1);
  if (!m_inverse) return SND_InsufficientMemory;
  if (m_window.Init(allocator, n, Window::kHann, true, false) != SND_Success) return SND_InsufficientMemory;
  // Zero channels is a valid setup with transforms and window but no records.
  if (channels == 0) return SND_Success;
  m_records = SndPluginAllocArray<Channel>(allocator, channels);
  if (!m_records) return SND_InsufficientMemory;
  // The records are constructed before they are counted and before a buffer is allocated. If a
  // later allocation fails, Term then finds null pointers in the channels not reached instead of
  // raw memory.
  for (uint32_t c = 0; c < channels; ++c) new (&m_records[c]) Channel();
  m_recordCount = channels;
  m_channels = channels;
  const uint32_t bins = n / 2 + 1;
  for (uint32_t c = 0; c < channels; ++c) {
    Channel& ch = m_records[c];
    for (SpectralFrame* f : {&ch.frames[0], &ch.frames[1], &ch.synthesis}) {
      f->n = n;
      f->bins = SndPluginAllocArray<Complex>(allocator, bins);
      if (!f->bins) return SND_InsufficientMemory;
    }
    ch.accumulator = SndPluginAllocArray<float>(allocator, bins);
    if (!ch.accumulator) return SND_InsufficientMemory;
    if (inputBuffering) {
      // Room for two frames one hop apart, so a full ring can fill both analysis frames in one
      // round: 1280 samples for n = 1024.
      ch.input.size = n + n / 4;
      ch.input.data = SndPluginAllocArray<float>(allocator, ch.input.size);
      if (!ch.input.data) return SND_InsufficientMemory;
    }
    ch.output.size = ch.output.frameLength = n;
    ch.output.data = SndPluginAllocArray<float>(allocator, n);
    if (!ch.output.data) return SND_InsufficientMemory;
  }
  return SND_Success;
}

SNDRESULT PhaseVocoder::InitWithResamplers(SND::ISndPluginMemAlloc* allocator, uint32_t channels,
                                           uint32_t sampleRate, uint32_t n) {
  // Input buffering is off because the resampling ring takes the place of the channel's input
  // ring.
  const SNDRESULT r = Init(allocator, channels, sampleRate, n, false);
  if (r != SND_Success || channels == 0) return r;
  m_resamplers = SndPluginAllocArray<ResamplingBuffer>(allocator, channels);
  if (!m_resamplers) return SND_InsufficientMemory;
  for (uint32_t c = 0; c < channels; ++c) new (&m_resamplers[c]) ResamplingBuffer();
  for (uint32_t c = 0; c < channels; ++c) {
    m_resamplers[c].size = n + n / 4;
    m_resamplers[c].data = SndPluginAllocArray<float>(allocator, m_resamplers[c].size);
    if (!m_resamplers[c].data) return SND_InsufficientMemory;
  }
  ResetResamplers();
  return SND_Success;
}

void PhaseVocoder::Term(SND::ISndPluginMemAlloc* allocator) {
  // The buffers inside the resamplers and records go before the arrays that hold their pointers,
  // and the record count is cleared after both loops have used it.
  if (m_resamplers)
    for (uint32_t c = 0; c < m_recordCount; ++c) SndPluginFreeArray(allocator, m_resamplers[c].data);
  SndPluginFreeArray(allocator, m_resamplers);
  for (uint32_t c = 0; c < m_recordCount; ++c) {
    Channel& ch = m_records[c];
    for (SpectralFrame* f : {&ch.frames[0], &ch.frames[1], &ch.synthesis}) SndPluginFreeArray(allocator, f->bins);
    SndPluginFreeArray(allocator, ch.accumulator);
    SndPluginFreeArray(allocator, ch.input.data);
    SndPluginFreeArray(allocator, ch.output.data);
  }
  SndPluginFreeArray(allocator, m_records);
  m_recordCount = m_channels = 0;
  m_window.Term(allocator);
  if (m_forward) allocator->Free(m_forward);
  if (m_inverse) allocator->Free(m_inverse);
  m_forward = m_inverse = nullptr;
}

// Clearing the filled flags is enough to discard the spectra, and m_first makes the accumulators
// start afresh. The resamplers are left as they are; since `primed` becomes 0 here,
// ResetResamplers has to run after this, not before.
void PhaseVocoder::Reset() {
  for (uint32_t c = 0; c < m_channels; ++c) {
    Channel& ch = m_records[c];
    ch.frames[0].filled = ch.frames[1].filled = ch.synthesis.filled = 0;
    ch.toggle = 0;
    ch.primed = 0;
    ch.input.Clear();
    ch.output.Clear();
  }
  m_fraction = 0.0f;
  m_skip = 0;
  m_first = m_spare = 1;
}

void PhaseVocoder::ResetResamplers() {
  for (uint32_t c = 0; m_resamplers && c < m_channels; ++c) {
    ResamplingBuffer& r = m_resamplers[c];
    r.Clear();
    // Clear leaves zeros with both indices at 0, so declaring the ring full turns it into a block
    // of silence. `primed` must match that length for the frames over it to be recognised.
    r.fill = r.size;
    r.last = r.fraction = 0.0f;
    m_records[c].primed = r.size;
  }
}

// One channel's processing state for a call.
struct PhaseVocoder::Run {
  Channel* ch;
  CircularBuffer* buffer;       // what the frames are analysed from
  ResamplingBuffer* resampler;  // null: the input goes in unchanged
  const float* input;
  uint32_t inputCount;
  uint32_t consumed;
  bool noMoreInput;
  float* output;
  uint32_t wanted;
  uint32_t produced;
  float ratio;  // resampling step
  float step;   // fraction added per synthesis frame
  float* scratch;
  float fraction;
  uint32_t skip;
  bool first;
  uint32_t maxRounds;
  bool flushed;  // no input left to come and nothing pending
};

uint32_t PhaseVocoder::Process(Run& r) {
  const uint32_t n = m_n, hop = n / 4;
  // Undoes the gain of the two window passes and the fourfold overlap. For n = 1024 the
  // square-root Hann energy is 511.5, so the gain is 1 / (511.5 * 4 / 1024), about 0.5005.
  const float gain = 1.0f / (m_window.normalisation * 4.0f / float(n));
  Channel& ch = *r.ch;
  r.flushed = false;
  // A round moves data one stage at a time from input to output, and a stage that is blocked is
  // simply tried again in the next round.
  for (uint32_t round = 0; round < r.maxRounds; ++round) {
    bool progress = false;
    // Input owed to an earlier jump is dropped before anything is written to the ring.
    if (r.skip != 0 && r.consumed < r.inputCount) {
      const uint32_t s = r.skip < r.inputCount - r.consumed ? r.skip : r.inputCount - r.consumed;
      r.consumed += s;
      r.skip -= s;
      progress = true;
    }
    if (r.skip == 0 && r.consumed < r.inputCount) {
      const uint32_t w = r.resampler ? r.resampler->Write(r.input + r.consumed, r.inputCount - r.consumed, r.ratio)
                                     : r.buffer->Write(r.input + r.consumed, r.inputCount - r.consumed);
      r.consumed += w;
      progress |= w != 0;
    }
    // Padding a short frame with zeros is allowed just when the last input is in the ring; earlier
    // it would put gaps into the signal.
    const bool ending = r.noMoreInput && r.consumed == r.inputCount;
    for (uint32_t i = 0; i < 2; ++i) {
      // The older slot comes first. Each frame read moves the ring on by one hop, so the newer
      // slot has to be filled second to lie one hop later.
      SpectralFrame& f = ch.frames[ch.toggle ^ i];
      if (f.filled || !r.buffer->Peek(r.scratch, n, ending)) continue;
      f.primed = ch.primed != 0;
      // With n = 1024 the count runs 1280, 1024, 768, 512, 256, 0, so the first five frames are
      // marked as touching the silence and the sixth is not.
      ch.primed -= ch.primed < hop ? ch.primed : hop;
      r.buffer->Advance(hop);
      m_window.Apply(r.scratch, 1.0f);
      f.Analyse(r.scratch, m_forward);
      f.ToPolar();
      progress = true;
    }
    SpectralFrame& older = ch.frames[ch.toggle];
    SpectralFrame& newer = ch.frames[ch.toggle ^ 1];
    if (older.filled && newer.filled && !ch.synthesis.filled) {
      // A step below 1 uses the same pair again: at 200 percent the fraction runs 0, 0.5 and then
      // 1, so a pair yields two output hops.
      ch.synthesis.Interpolate(older, newer, ch.accumulator, r.fraction, r.first || older.primed);
      r.first = false;
      progress = true;
    }
    // The same condition as in Add, tested first so that a synthesis frame is not spent when there
    // is no room for it.
    if (ch.synthesis.filled && ch.output.size - ch.output.ready >= n) {
      ch.synthesis.Synthesise(r.scratch, m_inverse);
      m_window.Apply(r.scratch, gain);
      ch.output.Add(r.scratch, hop);
      ch.synthesis.filled = 0;
      r.fraction += r.step;
      if (r.fraction >= 1.0f) {
        const float whole = floorf(r.fraction);
        older.filled = 0;
        // Moving on by one frame turns the newer frame into the older, and the freed slot is
        // refilled as the newer one.
        if (whole < 2.0f) {
          ch.toggle ^= 1;
        } else {
          newer.filled = 0;
          // Both frames are dropped, and the ring already stands two hops past the older one, so
          // the remaining distance is whole - 2 hops. At 25 percent the step is 4, which leaves 2
          // hops, or 512 samples for n = 1024. Double precision and the cap keep a huge step from
          // overflowing the count.
          const double extra = double(hop) * (double(whole) - 2.0);
          const uint32_t want = extra > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(extra);
          const uint32_t done = r.buffer->Advance(want);
          ch.primed -= ch.primed < done ? ch.primed : done;
          // What the ring does not hold yet is owed by input still to come.
          const uint64_t skip = uint64_t(r.skip) + (want - done);
          r.skip = skip > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(skip);
        }
        r.fraction -= whole;
      }
      progress = true;
    }
    r.flushed = ending && r.buffer->fill == 0 && !ch.synthesis.filled;
    const uint32_t got = ch.output.Read(r.output + r.produced, r.wanted - r.produced, r.flushed);
    r.produced += got;
    progress |= got != 0;
    if (r.flushed) break;
    if (r.produced == r.wanted && r.consumed == r.inputCount) break;
    // Without this a full output with input left over would spin, since Stretch sets practically
    // no limit on rounds.
    if (!progress) break;
  }
  return r.produced;
}

SNDRESULT PhaseVocoder::PitchShiftChannel(const float* input, uint32_t frames, bool noMoreInput, uint32_t channel,
                                          float* output, float ratio, float* scratch) {
  if (channel >= m_channels || !m_resamplers) return SND_NoMoreData;
  // Four octaves either way; beyond, the steps would stall or overflow.
  if (!(ratio >= 0.0625f)) ratio = ratio != ratio ? 1.0f : 0.0625f;
  if (ratio > 16.0f) ratio = 16.0f;
  Run r{};
  r.ch = &m_records[channel];
  r.resampler = &m_resamplers[channel];
  r.buffer = r.resampler;
  r.input = input;
  // A null input counts as zero samples, so the pointer is not read.
  r.inputCount = input ? frames : 0;
  r.noMoreInput = noMoreInput;
  r.output = output;
  r.wanted = frames;
  r.ratio = ratio;
  // The inverse of the resampling step: ratio 2 halves the number of samples, and advancing by 0.5
  // per synthesis frame doubles the length again.
  r.step = 1.0f / ratio;
  r.scratch = scratch;
  r.fraction = m_fraction;
  r.skip = m_skip;
  r.first = m_first;
  // A round makes at most one synthesis hop: enough of them for the whole
  // block even at the smallest sizes, and a hundred more for the start.
  r.maxRounds = 100 + 2 * (frames / (m_n / 4) + 1);
  const uint32_t produced = Process(r);
  for (uint32_t i = produced; i < frames; ++i) output[i] = 0.0f;
  // Earlier channels leave the shared position alone so that the next one starts from the same
  // place. The caller therefore runs the channels in ascending order, the last one included, with
  // the same ratio and frame count.
  if (channel + 1 == m_channels) {
    m_fraction = r.fraction;
    m_skip = r.skip;
    m_first = r.first;
  }
  return r.flushed && r.ch->output.IsEmpty() ? SND_NoMoreData : SND_DataReady;
}

void PhaseVocoder::Stretch(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out, float percent, bool restart,
                           float* scratch) {
  // Restarts the position and the phases but keeps buffered audio, filled frames and a pending
  // skip; Reset clears those.
  if (restart) {
    m_fraction = 0.0f;
    m_first = 1;
  }
  const uint32_t channels = m_channels < out->NumChannels() ? m_channels : out->NumChannels();
  const uint32_t inChannels = in->NumChannels();
  uint32_t consumed = 0, produced = 0;
  bool flushed = false, empty = true;
  for (uint32_t c = 0; c < channels; ++c) {
    Run r{};
    r.ch = &m_records[c];
    r.buffer = &r.ch->input;
    r.input = in->pData && c < inChannels ? in->Channel(c) + inOffset : nullptr;
    r.inputCount = r.input ? in->uValidFrames : 0;
    r.noMoreInput = in->eState == SND_NoMoreData;
    r.output = out->Channel(c) + out->uValidFrames;
    r.wanted = out->uMaxFrames - out->uValidFrames;
    // Fraction per output hop: 200 percent gives 0.5, 50 percent gives 2.
    r.step = 100.0f / percent;
    r.scratch = scratch;
    r.fraction = m_fraction;
    r.skip = m_skip;
    r.first = m_first;
    r.maxRounds = 0xFFFFFFFFu;
    produced = Process(r);
    // The last channel's counts stand for the whole buffer, which relies on the channels moving in
    // step from the same fraction, skip and first flag.
    consumed = r.consumed;
    flushed = r.flushed;
    empty = r.ch->output.IsEmpty();
    if (c + 1 == channels) {
      m_fraction = r.fraction;
      m_skip = r.skip;
      m_first = r.first;
    }
  }
  // With no channel to process, the input is still reported as consumed so that the caller can go
  // on.
  if (channels == 0) consumed = in->uValidFrames, flushed = in->eState == SND_NoMoreData;
  in->uValidFrames = uint16_t(in->uValidFrames - consumed);
  out->uValidFrames = uint16_t(out->uValidFrames + produced);
  // A full buffer is tested first, so the end is reported by a call that leaves room in the
  // output.
  if (out->uValidFrames == out->uMaxFrames)
    out->eState = SND_DataReady;
  else if (flushed && empty)
    out->eState = SND_NoMoreData;
  else
    out->eState = SND_DataNeeded;
}

}  // namespace DSP
