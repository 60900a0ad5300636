/*
 * Provides the parts of a reverb: a scope that flushes subnormals, a delay, an allpass, a stereo
 * tapped delay for early reflections and a four-line feedback network for the diffuse tail.
 * Buffers come from Init, start at zero and go back in Term. Without its buffer the delay and
 * allpass return without touching the samples, the reflections write silence and the network adds
 * nothing. The delays and the network work in chunks that end at the nearest wrap, which keeps
 * position checks out of the inner loops.
 */
#include "sound/plugins/reverb/DspReverbBlocks.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndVec4.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace DSP {

#if defined(__SSE__)
// Flush to zero (bit 15) and denormals are zero (bit 6).
ScopedFlushSubnormals::ScopedFlushSubnormals() : m_saved(_mm_getcsr()) { _mm_setcsr(unsigned(m_saved) | 0x8040u); }
// Writes back the whole saved register, so the calling thread regains its own rounding and flush
// modes; nested scopes must end in reverse order.
ScopedFlushSubnormals::~ScopedFlushSubnormals() { _mm_setcsr(unsigned(m_saved)); }
#elif defined(__aarch64__)
// Flush to zero (FPCR bit 24).
ScopedFlushSubnormals::ScopedFlushSubnormals() {
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  m_saved = fpcr;
  fpcr |= uint64_t(1) << 24;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
}
ScopedFlushSubnormals::~ScopedFlushSubnormals() { __asm__ volatile("msr fpcr, %0" : : "r"(m_saved)); }
#else
// Other targets keep their floating-point mode, and the scope has no effect.
ScopedFlushSubnormals::ScopedFlushSubnormals() : m_saved(0) {}
ScopedFlushSubnormals::~ScopedFlushSubnormals() {}
#endif

namespace {

// ln(10) / 4, and below it the reciprocal, 4 / ln(10).
constexpr double kLn10Over4 = 0.5756462732485115;
constexpr double kFourOverLn10 = 1.737177927613007;

// `count` floats with the byte size rounded up to a multiple of 16, zeroed.
float* AllocFloats(SND::ISndPluginMemAlloc* allocator, uint32_t count) {
  // Five floats, for instance, take 20 bytes and are rounded up to 32.
  const size_t bytes = (size_t(count) * sizeof(float) + 15) & ~size_t(15);
  auto* p = static_cast<float*>(allocator->Malloc(bytes));
  if (p) memset(p, 0, bytes);
  return p;
}

// Takes the pointer by reference to null it, since the processing methods test the buffer pointer
// and a second Term must find nothing to free.
void FreeFloats(SND::ISndPluginMemAlloc* allocator, float*& p) {
  if (p) allocator->Free(p);
  p = nullptr;
}

}  // namespace

// --- ReverbDelay -----------------------------------------------------------------

SNDRESULT ReverbDelay::Init(SND::ISndPluginMemAlloc* allocator, uint32_t length) {
  // Releases an earlier buffer first, so Init may be called again with another length.
  Term(allocator);
  length = std::max<uint32_t>(length, 4);
  m_buffer = AllocFloats(allocator, length);
  if (!m_buffer) return SND_InsufficientMemory;
  m_length = length;
  m_pos = 0;
  return SND_Success;
}

void ReverbDelay::Term(SND::ISndPluginMemAlloc* allocator) {
  FreeFloats(allocator, m_buffer);
  m_length = 0;
  m_pos = 0;
}

void ReverbDelay::Reset() {
  if (m_buffer) memset(m_buffer, 0, size_t(m_length) * sizeof(float));
}

// Each sample trades places with the one stored a full length ago, so the delay equals the buffer
// length. With length 4, position 3 and 6 frames the chunks are 1, 4 and 1, and the position ends
// at 1.
void ReverbDelay::ProcessInPlace(float* x, uint32_t frames) {
  if (!m_buffer) return;
  while (frames > 0) {
    const uint32_t n = std::min(frames, m_length - m_pos);
    float* line = m_buffer + m_pos;
    for (uint32_t i = 0; i < n; ++i) std::swap(x[i], line[i]);
    x += n;
    frames -= n;
    m_pos += n;
    if (m_pos == m_length) m_pos = 0;
  }
}

void ReverbDelay::Process(const float* in, float* out, uint32_t frames) {
  if (!m_buffer) return;
  while (frames > 0) {
    const uint32_t n = std::min(frames, m_length - m_pos);
    float* line = m_buffer + m_pos;
    for (uint32_t i = 0; i < n; ++i) {
      // The input is read before the output is written, so both may be the same buffer.
      const float x = in[i];
      out[i] = line[i];
      line[i] = x;
    }
    in += n;
    out += n;
    frames -= n;
    m_pos += n;
    if (m_pos == m_length) m_pos = 0;
  }
}

// --- ReverbAllpass ---------------------------------------------------------------

SNDRESULT ReverbAllpass::Init(SND::ISndPluginMemAlloc* allocator, uint32_t length, float gain) {
  Term(allocator);
  length = std::max<uint32_t>(length, 1);
  // Each position holds two floats, the input and the output of one past frame.
  m_pairs = AllocFloats(allocator, 2 * length);
  if (!m_pairs) return SND_InsufficientMemory;
  m_length = length;
  m_pos = 0;
  m_gain = gain;
  return SND_Success;
}

void ReverbAllpass::Term(SND::ISndPluginMemAlloc* allocator) {
  FreeFloats(allocator, m_pairs);
  m_length = 0;
  m_pos = 0;
}

void ReverbAllpass::Reset() {
  if (m_pairs) memset(m_pairs, 0, size_t(m_length) * 2 * sizeof(float));
}

void ReverbAllpass::Process(float* x, uint32_t frames) {
  if (!m_pairs) return;
  const float g = m_gain;
  uint32_t pos = m_pos;
  for (uint32_t i = 0; i < frames; ++i) {
    float* pair = m_pairs + 2 * pos;
    const float in = x[i];
    // Computes y[n] = x[n-L] + g (x[n] - y[n-L]), which passes all frequencies at equal level. An
    // impulse of 1 with g = 0.5 gives 0.5 at once, 0.75 after L frames and -0.375 after 2L.
    const float y = pair[0] + g * (in - pair[1]);
    pair[0] = in;
    pair[1] = y;
    x[i] = y;
    if (++pos == m_length) pos = 0;
  }
  m_pos = pos;
}

// --- EarlyReflections ------------------------------------------------------------

SNDRESULT EarlyReflections::Init(SND::ISndPluginMemAlloc* allocator, float scaleParam, const ReflectionTap* left,
                                 const ReflectionTap* right, uint32_t leftCount, uint32_t rightCount,
                                 uint32_t sampleRate) {
  Term(allocator);
  // Both sides need a tap, because the first and last entries are read below, and the tap arrays
  // have room for kMaxTaps.
  if (leftCount == 0 || rightCount == 0 || leftCount > kMaxTaps || rightCount > kMaxTaps) return SND_Fail;
  // A scale of 100 doubles all the times and -100 halves them.
  const float s = float(pow(2.0, double(scaleParam) * 0.01));
  const float fs = float(sampleRate);
  // The taps must be sorted by time: the first entry counts as the earliest and the last as the
  // latest. The earliest tap of either side becomes delay 0.
  const float tmin = std::min(left[0].timeMs, right[0].timeMs);
  const float tmax = std::max(left[leftCount - 1].timeMs, right[rightCount - 1].timeMs);
  const float span = fs * ((tmax - tmin) * s * 0.001f);
  // Read positions are kept in 16 bits and may reach the length itself before they wrap.
  if (!(span < 65536.0f)) return SND_Fail;  // also not a number
  uint32_t length = span > 0.0f ? uint32_t(span) : 0;
  length = std::max<uint32_t>(length, 4) & ~3u;
  m_buffer = AllocFloats(allocator, length);
  if (!m_buffer) return SND_InsufficientMemory;
  m_length = length;

  const ReflectionTap* taps[2] = {left, right};
  const uint32_t counts[2] = {leftCount, rightCount};
  for (int side = 0; side < 2; ++side) {
    Side& out = m_sides[side];
    out = Side{};
    uint32_t previous = UINT32_MAX;
    uint32_t largest = 0;
    for (uint32_t t = 0; t < counts[side]; ++t) {
      const float at = fs * ((taps[side][t].timeMs - tmin) * s * 0.001f);
      // Delays are rounded down to a multiple of 4 to suit the four-sample steps in Process: 241.4
      // frames become 240.
      uint32_t d = at > 0.0f ? uint32_t(at) & ~3u : 0;
      // The latest tap can land on the full length, which would read the sample being written;
      // length - 4 is the longest delay possible.
      if (d >= length) d = length - 4;
      // Of neighbouring taps that round to the same delay only the first is kept, so no two read
      // positions coincide.
      if (d == previous) continue;
      previous = d;
      // Writing starts at 0, so a delay of d reads d places before the end of the buffer.
      const uint32_t read = d == 0 ? 0 : length - d;
      if (out.count == 0 || read > largest) {
        largest = read;
        out.nextToWrap = out.count;
      }
      out.reads[out.count] = uint16_t(read);
      out.gains[out.count] = taps[side][t].gain;
      ++out.count;
    }
  }
  m_write = 0;
  return SND_Success;
}

void EarlyReflections::Term(SND::ISndPluginMemAlloc* allocator) {
  FreeFloats(allocator, m_buffer);
  m_length = 0;
  m_write = 0;
}

// The read and write positions may stay, because only their distance matters in a zeroed buffer.
void EarlyReflections::Reset() {
  if (m_buffer) memset(m_buffer, 0, size_t(m_length) * sizeof(float));
}

void EarlyReflections::Process(const float* in, float* outL, float* outR, uint32_t frames) {
  // The outputs are overwritten in normal use, so without a buffer they must still be given
  // defined samples.
  if (!m_buffer) {
    memset(outL, 0, frames * sizeof(float));
    memset(outR, 0, frames * sizeof(float));
    return;
  }
  float* outs[2] = {outL, outR};
  while (frames > 0) {
    // Within one chunk neither the write position nor any read position
    // wraps: the next-to-wrap tap of each side has the largest read position.
    uint32_t chunk = std::min(frames, m_length - m_write);
    for (const Side& s : m_sides) chunk = std::min(chunk, m_length - s.reads[s.nextToWrap]);
    // Four samples are written before the taps read them: a tap of delay 0
    // hears them at once, every other (a multiple of 4) reads older ones.
    float* write = m_buffer + m_write;
    // The loop for the leftover samples adds to the outputs and needs them to start at zero.
    for (int side = 0; side < 2; ++side) memset(outs[side], 0, chunk * sizeof(float));
    const uint32_t whole = chunk & ~3u;
    for (uint32_t i = 0; i < whole; i += 4) {
      SndStore4(write + i, SndLoad4(in + i));
      for (int side = 0; side < 2; ++side) {
        const Side& s = m_sides[side];
        SndVec4 acc = SndSplat4(0.0f);
        for (uint32_t t = 0; t < s.count; ++t) acc += SndSplat4(s.gains[t]) * SndLoad4(m_buffer + s.reads[t] + i);
        SndStore4(outs[side] + i, acc);
      }
    }
    // Handles the one to three samples left over, in a single pass, and again writes the input
    // before any tap reads it.
    for (uint32_t i = whole; i < chunk; i += 4) {
      const uint32_t n = std::min<uint32_t>(4, chunk - i);
      for (uint32_t j = 0; j < n; ++j) write[i + j] = in[i + j];
      for (int side = 0; side < 2; ++side) {
        const Side& s = m_sides[side];
        float* out = outs[side] + i;
        for (uint32_t t = 0; t < s.count; ++t) {
          const float g = s.gains[t];
          const float* src = m_buffer + s.reads[t] + i;
          for (uint32_t j = 0; j < n; ++j) out[j] += g * src[j];
        }
      }
    }
    m_write += chunk;
    for (int side = 0; side < 2; ++side) {
      Side& s = m_sides[side];
      for (uint32_t t = 0; t < s.count; ++t) s.reads[t] = uint16_t(s.reads[t] + chunk);
      // The chunk was cut to this tap's distance from the end, so no other tap of the side can
      // have reached it.
      if (s.reads[s.nextToWrap] == m_length) {
        s.reads[s.nextToWrap] = 0;
        // Taps are stored by rising delay, so the following one now reads furthest ahead. With
        // length 480 and delays 0, 120 and 240 the reads start at 0, 360 and 240; after 120 frames
        // they are 120, 0 and 360, and tap 2 is next.
        s.nextToWrap = uint16_t((s.nextToWrap + 1) % s.count);
      }
      outs[side] += chunk;
    }
    if (m_write == m_length) m_write = 0;
    in += chunk;
    frames -= chunk;
  }
}

// --- DiffuseUnit -----------------------------------------------------------------

float SafeReverbTime(float t) { return t >= 0.001f ? t : 0.001f; }
// Zero, negative and not-a-number ratios count as 1, which gives a pole of 0 and an equal decay at
// all frequencies.
float SafeHfRatio(float h) { return h > 0.0f ? (h < kMaxHfRatio ? h : kMaxHfRatio) : 1.0f; }

// Keeps the pole of a line filter below 1 and, for a line gain g between 0 and 1, high enough that
// the gain at the top frequency stays at or below sqrt(g). For g = 0.25, k is 2 and the lowest
// pole -1/3; the top gain is then 0.25 x 2 = 0.5. Any other g allows only poles from 0 to 0.999.
double LimitLinePole(double b, double g) {
  if (!(g > 0.0) || !(g < 1.0)) return b < 0.999 ? (b > 0.0 ? b : 0.0) : 0.999;
  const double k = 1.0 / sqrt(g);
  const double lowest = -(k - 1.0) / (k + 1.0);
  // A pole that is not a number fails the comparison as well and becomes 0.
  if (!(b >= lowest)) return b == b ? lowest : 0.0;
  return b < 0.999 ? b : 0.999;
}

double DiffuseUnit::LimitRatio(uint32_t longest, float reverbTime, float hfRatio, uint32_t fs) {
  const double t = SafeReverbTime(reverbTime), h = SafeHfRatio(hfRatio);
  const double e = log10(pow(10.0, -3.0 * longest / (t * fs)));
  double a = 1.0 - h * h;
  if (a * e * kLn10Over4 > 1.0) a = kFourOverLn10 / e;
  return sqrt(1.0 - a);
}

void DiffuseUnit::SetLineFilter(int line, float reverbTime, double h, uint32_t fs) {
  const double t = SafeReverbTime(reverbTime);
  // The gain that makes the loop fall by 60 dB in the reverb time: 4800 frames at 48 kHz and 1 s
  // give 10^-0.3, about 0.5 or -6 dB per pass, and ten passes fill the second.
  const double g = pow(10.0, -3.0 * lines[line].Length() / (t * fs));
  const double e = log10(g);
  // A ratio above 1 makes the pole positive, so high frequencies die away faster; a ratio below 1
  // does the opposite.
  const double b = (1.0 - h * h) * e * kLn10Over4;
  LineFilter& f = filters[line];
  if (b > 0.999) {
    f.negPole = -0.999f;
    f.gain = float(g * 0.001);
  } else {
    const double pole = LimitLinePole(b, g);
    // The factor 1 - pole keeps the gain at zero frequency at g, whatever the pole.
    f.gain = float(g * (1.0 - pole));
    f.negPole = float(-pole);
  }
}

SNDRESULT DiffuseUnit::Init(SND::ISndPluginMemAlloc* allocator, const uint32_t lengths[4], float reverbTime,
                            float hfRatio, uint32_t fs) {
  for (int k = 0; k < 4; ++k) {
    const SNDRESULT r = lines[k].Init(allocator, lengths[k]);
    if (r != SND_Success) return r;
  }
  // The filters depend on the line lengths, so this has to follow the allocation of all four.
  SetDecay(reverbTime, hfRatio, fs);
  return SND_Success;
}

void DiffuseUnit::SetDecay(float reverbTime, float hfRatio, uint32_t fs) {
  // One ratio serves all lines, so that they share a tone. It is limited by the last line, which
  // should therefore be the longest.
  const double h = LimitRatio(lines[3].Length(), reverbTime, hfRatio, fs);
  for (int k = 0; k < 4; ++k) SetLineFilter(k, reverbTime, h, fs);
}

void DiffuseUnit::Term(SND::ISndPluginMemAlloc* allocator) {
  for (ReverbDelay& l : lines) l.Term(allocator);
}

void DiffuseUnit::Reset() {
  for (ReverbDelay& l : lines) l.Reset();
  // The filter memories feed back into the lines and would sound on if only the buffers were
  // cleared.
  for (LineFilter& f : filters) f.y = 0.0f;
  inputDelay.Reset();
}

// Adds to the outputs instead of replacing them, so the caller clears them and can sum several
// units. Positions and filter memories are worked on in local copies and stored back at the end.
template <bool kTwo>
void DiffuseUnit::Run(const float* in, float* out1, float* out2, uint32_t frames) {
  for (const ReverbDelay& l : lines)
    if (!l.Buffer()) return;
  float* buf[4];
  uint32_t pos[4], len[4];
  float y[4], g[4], b[4];
  for (int k = 0; k < 4; ++k) {
    buf[k] = lines[k].Buffer();
    pos[k] = lines[k].Position();
    len[k] = lines[k].Length();
    y[k] = filters[k].y;
    g[k] = filters[k].gain;
    b[k] = -filters[k].negPole;
  }
  uint32_t done = 0;
  while (done < frames) {
    // Up to the nearest line wrap, no position needs a check.
    uint32_t n = frames - done;
    for (int k = 0; k < 4; ++k) n = std::min(n, len[k] - pos[k]);
    float* p0 = buf[0] + pos[0];
    float* p1 = buf[1] + pos[1];
    float* p2 = buf[2] + pos[2];
    float* p3 = buf[3] + pos[3];
    for (uint32_t i = 0; i < n; ++i) {
      // The oldest sample of each line is read here and its place is refilled below, which makes
      // the loop delay equal to the line length.
      const float y0 = b[0] * y[0] + g[0] * p0[i];
      const float y1 = b[1] * y[1] + g[1] * p1[i];
      const float y2 = b[2] * y[2] + g[2] * p2[i];
      const float y3 = b[3] * y[3] + g[3] * p3[i];
      y[0] = y0;
      y[1] = y1;
      y[2] = y2;
      y[3] = y3;
      // The two outputs take the lines with different sign patterns whose product sums to zero,
      // which keeps the channels unlike each other.
      out1[done + i] += y0 - y1 + y2 - y3;
      if (kTwo) out2[done + i] += y0 + y1 - y2 - y3;
      // Taking half the sum from each line, shifted by one, preserves energy: line outputs 1, 0,
      // 0, 0 feed back as -0.5, -0.5, -0.5 and 0.5, whose squares add up to 1. The decay thus
      // comes from the line filters alone.
      const float half = (y0 + y1 + y2 + y3) * 0.5f;
      // Read after the outputs were written, so the input must not share a buffer with them.
      const float x = in[done + i];
      p0[i] = x + (y1 - half);
      p1[i] = x + (y2 - half);
      p2[i] = x + (y3 - half);
      p3[i] = x + (y0 - half);
    }
    for (int k = 0; k < 4; ++k) {
      pos[k] += n;
      if (pos[k] == len[k]) pos[k] = 0;
    }
    done += n;
  }
  for (int k = 0; k < 4; ++k) {
    lines[k].SetPosition(pos[k]);
    filters[k].y = y[k];
  }
}

// The null second output is not touched, since Run<false> leaves out that sum.
void DiffuseUnit::Process(const float* in, float* out, uint32_t frames) { Run<false>(in, out, nullptr, frames); }

void DiffuseUnit::ProcessTwoOutputs(const float* in, float* out1, float* out2, uint32_t frames) {
  Run<true>(in, out1, out2, frames);
}

}  // namespace DSP
