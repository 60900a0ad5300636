// Uniformly partitioned convolution in the frequency domain with an
// impulse response that arrives as bank media, already transformed: each
// block of B samples is transformed once, multiplied into P accumulation
// slots (one per partition) and the current slot transformed back.
//
// Media layout (little-endian): B, N, sample rate, response channels R
// (uint32 at 0, 4, 8, 12), partitions P (uint32 at 28), offset of the
// second spectrum set in complex values (uint32 at 32), bins per slot K
// (uint16 at 36); at 48 the stored bin count of each partition (uint16);
// from 48 + 2P rounded up to 16, each partition's bins (float pairs). With
// N = 2B, partition i holds the transform of response samples (i - 1)B ..
// (i + 1)B - 1, so that the second half of each inverse transform is the
// linear convolution with no added latency.
#pragma once

#include <stdint.h>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/DspFFT.h"

namespace DSP {

struct ConvolutionMediaHeader {
  uint32_t blockSize;
  uint32_t fftSize;
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t partitions;
  uint32_t secondSetOffset;
  uint16_t slotBins;
};

class PartitionedConvolver {
 public:
  static constexpr uint32_t kHeaderBytes = 48;

  // 1; 79 without media item 0; 2 (with an engine report) for media made
  // for another sample rate or whose header and tables do not hold
  // together; 52 when memory runs out. After a failure, Term frees what
  // was allocated.
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context, uint32_t sampleRate,
                 uint32_t channels);
  // New zeroed accumulation buffers for `count` channels; 52 on failure.
  SNDRESULT SetChannels(SND::ISndPluginMemAlloc* allocator, uint32_t count);
  void Reset();
  void Term(SND::ISndPluginMemAlloc* allocator);
  SNDRESULT MediaMoved(const uint8_t* newAddress, const uint8_t* oldAddress);
  // Convolves one block of B samples of `channel` in place with spectrum
  // set 0 or 1; `time` holds N floats, `spectrum` N/2 + 1 values.
  void ProcessBlock(float* samples, float* time, Complex* spectrum, uint32_t channel, uint32_t set);
  void AdvanceSlot();

  const ConvolutionMediaHeader& Header() const { return m_header; }
  uint32_t BlockSize() const { return m_header.blockSize; }
  uint32_t FftSize() const { return m_header.fftSize; }
  uint32_t Partitions() const { return m_header.partitions; }
  uint32_t ResponseChannels() const { return m_header.channels; }
  const uint8_t* Spectra(uint32_t set) const { return set ? m_second : m_first; }
  const uint8_t* BinCounts() const { return m_bins; }

 private:
  SNDRESULT CheckMedia(const uint8_t* media, uint32_t size) const;

  RealFFT* m_forward = nullptr;
  RealFFT* m_inverse = nullptr;
  const uint8_t* m_first = nullptr;
  const uint8_t* m_second = nullptr;
  const uint8_t* m_bins = nullptr;
  ConvolutionMediaHeader m_header{};
  uint32_t m_channels = 0;
  Complex** m_acc = nullptr;  // per channel: P slots of K values
  uint32_t m_slot = 0;
};

}  // namespace DSP
