// The phase vocoder: short-time Fourier analysis with square-root Hann
// windows at 75 % overlap, magnitude interpolation with phase accumulation
// between two analysis frames, and overlap-add synthesis. Stretching feeds
// it the input as it is; pitch shifting first resamples the input by the
// pitch ratio and stretches by the same ratio, so the duration stays.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/DspFFT.h"

namespace DSP {

struct CircularBuffer {
  uint32_t size = 0, write = 0, read = 0, fill = 0;
  float* data = nullptr;

  // Copies min(count, size - fill) samples; the number written.
  uint32_t Write(const float* samples, uint32_t count);
  // `count` samples from the read index, not consumed. Without `flush`
  // fails (0) unless that many are held; with it fails only when empty,
  // zero-filling beyond the fill. 1 on success.
  int Peek(float* destination, uint32_t count, bool flush) const;
  // Consumes min(count, fill); the number consumed.
  uint32_t Advance(uint32_t count);
  void Clear();
};

// Input resampled by linear interpolation into a circular buffer: the last
// sample of the previous block and the fractional read position (down to
// -1) carry the interpolation across blocks.
struct ResamplingBuffer : CircularBuffer {
  float last = 0.0f;
  float fraction = 0.0f;
  // Appends values at positions fraction, fraction + step, ...; the number
  // of input samples consumed.
  uint32_t Write(const float* input, uint32_t count, float step);
};

struct OverlapAddBuffer {
  uint32_t size = 0, write = 0, read = 0, ready = 0;
  float* data = nullptr;
  uint32_t frameLength = 0;

  // Adds a frame of frameLength samples at the write index, then moves it
  // by `hop`; 0 (nothing added) unless size - ready >= frameLength.
  int Add(const float* frame, uint32_t hop);
  // Takes min(ready, count) samples out (zeroing them); the number taken.
  uint32_t Read(float* destination, uint32_t count, bool flush);
  bool IsEmpty() const { return ready == 0; }
  void Clear();
};

struct Window {
  float* table = nullptr;  // the first half
  uint32_t length = 0;
  float normalisation = 0.0f;

  enum { kRectangular = 0, kHamming = 1, kHann = 2, kBlackman = 3 };
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t n, uint32_t type, bool squareRoot, bool oddHalf);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void Apply(float* samples, float gain) const;
};

struct SpectralFrame {
  Complex* bins = nullptr;  // re, im or magnitude, phase
  uint32_t n = 0;
  uint8_t filled = 0;
  uint8_t polar = 0;
  uint8_t primed = 0;  // analysed over some of the silence a reset primes with

  void Analyse(const float* time, RealFFT* forward);
  void ToPolar();
  void ToCartesian();
  // Into n samples scaled by 1/n.
  void Synthesise(float* destination, RealFFT* inverse);
  void Interpolate(const SpectralFrame& older, const SpectralFrame& newer, float* accumulator, float fraction,
                   bool first);
};

class PhaseVocoder {
 public:
  struct Channel {
    CircularBuffer input;
    OverlapAddBuffer output;
    SpectralFrame frames[2];
    SpectralFrame synthesis;
    float* accumulator = nullptr;
    uint8_t toggle = 0;  // which analysis frame is the older one
    // Samples of primed silence still ahead in the resampling buffer. The
    // accumulator takes its phases afresh from every older frame that
    // overlaps them: phases advanced from silence would stay out of step
    // across the bins of a partial and cancel part of its level for good.
    uint32_t primed = 0;
  };

  // The sizes the vocoder transforms: powers of two of at least 16.
  static bool SupportedSize(uint32_t n) { return n >= 16 && n <= (1u << 20) && (n & (n - 1)) == 0; }

  // Channel records for `channels` channels. 1, 2 for an unsupported size,
  // 52 when an allocation fails (what was made stays for Term).
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t sampleRate, uint32_t n,
                 bool inputBuffering);
  // Init, then one resampling buffer of n + n/4 samples per channel.
  SNDRESULT InitWithResamplers(SND::ISndPluginMemAlloc* allocator, uint32_t channels, uint32_t sampleRate,
                               uint32_t n);
  void Term(SND::ISndPluginMemAlloc* allocator);
  void TermWithResamplers(SND::ISndPluginMemAlloc* allocator) { Term(allocator); }
  void Reset();
  // The resampling buffers full of silence, so analysis starts at once.
  void ResetResamplers();

  // Every channel of `in` from its first frame `inOffset` into `out` at
  // `percent` of the input's duration; the valid counts move and the
  // output state becomes 45 (full), 17 (input done, all flushed) or 43.
  void Stretch(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out, float percent, bool restart,
               float* scratch);
  // One channel through its resampling buffer into `frames` output samples
  // (fewer at the end): 45, or 17 once the channel has nothing left. The
  // input given with `noMoreInput` is the last and goes through as well; a
  // null input only plays out what is held. The ratio is held within
  // 1/16 .. 16.
  SNDRESULT PitchShiftChannel(const float* input, uint32_t frames, bool noMoreInput, uint32_t channel,
                              float* output, float ratio, float* scratch);

  uint32_t Size() const { return m_n; }
  uint32_t Channels() const { return m_channels; }
  float Fraction() const { return m_fraction; }
  uint32_t SkipCount() const { return m_skip; }
  Channel& ChannelRecord(uint32_t c) { return m_records[c]; }
  ResamplingBuffer& Resampler(uint32_t c) { return m_resamplers[c]; }
  const Window& AnalysisWindow() const { return m_window; }

 private:
  struct Run;
  uint32_t Process(Run& run);

  Channel* m_records = nullptr;
  uint32_t m_recordCount = 0;
  Window m_window;
  RealFFT* m_forward = nullptr;
  RealFFT* m_inverse = nullptr;
  uint32_t m_channels = 0;
  uint32_t m_rate = 0;
  uint32_t m_n = 0;
  float m_fraction = 0.0f;
  uint32_t m_skip = 0;
  uint8_t m_first = 1;
  uint8_t m_spare = 1;
  uint8_t m_buffering = 0;
  ResamplingBuffer* m_resamplers = nullptr;
};

}  // namespace DSP
