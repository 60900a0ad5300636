/*
 * Convolves blocks of audio with a response whose spectra stay in the bank media. Init copies the
 * header, checks that the tables fit the media, keeps pointers into it and allocates the
 * transforms and accumulation slots. For each block, ProcessBlock runs once per channel, and
 * AdvanceSlot follows once after the last channel, because the slot index is shared by all of
 * them. The media must outlive the convolver, and MediaMoved has to be called when its address
 * changes.
 */
#include "sound/plugins/reverb/DspPartitionedConvolver.h"

#include <string.h>

#include "sound/core/SndSoundEngine.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"

namespace DSP {

namespace {

const char kRateMismatch[] =
    "Soundbanks have been generated with convolution reverb parameters that do not match sound engine runtime "
    "conditions. No wet path will be heard.";
const char kMalformed[] = "Convolution reverb impulse response media is malformed. No wet path will be heard.";

// Copying the bytes allows any alignment.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Three partitions end their table at 48 + 6 = 54, so the spectra start at 64. The sum is done in
// 64 bits, so a huge partition count cannot wrap.
uint64_t SpectraOffset(uint32_t partitions) { return (PartitionedConvolver::kHeaderBytes + 2ull * partitions + 15) & ~15ull; }

// The first call, without memory, only asks for the size; the second builds the transform inside
// the allocated block. Term frees the returned pointer directly. The result is written on failure
// only, so one variable can serve several calls.
RealFFT* AllocFft(SND::ISndPluginMemAlloc* allocator, uint32_t n, int inverse, SNDRESULT* result) {
  size_t size = 0;
  RealFFT::Alloc(int32_t(n), inverse, nullptr, &size);
  void* memory = size ? allocator->Malloc(size) : nullptr;
  RealFFT* fft = memory ? RealFFT::Alloc(int32_t(n), inverse, memory, &size) : nullptr;
  if (!fft) {
    if (memory) allocator->Free(memory);
    *result = SND_InsufficientMemory;
  }
  return fft;
}

}  // namespace

// Each test makes the next one possible: the table must fit before its entries are read, and the
// entries are summed before the spectra are measured. The limits are those ProcessBlock relies on
// for its copies.
SNDRESULT PartitionedConvolver::CheckMedia(const uint8_t* media, uint32_t size) const {
  const ConvolutionMediaHeader& h = m_header;
  if (size < kHeaderBytes) return SND_Fail;
  const uint32_t n = h.fftSize;
  // The transform must hold at least two blocks, since the output is taken from samples B to 2B -
  // 1.
  if (h.blockSize < 1 || n < 2 || (n & (n - 1)) != 0 || n / 2 < h.blockSize) return SND_Fail;
  if (h.slotBins > n / 2 + 1 || h.partitions < 1) return SND_Fail;
  const uint64_t spectra = SpectraOffset(h.partitions);
  if (spectra > size) return SND_Fail;
  uint64_t stored = 0;
  for (uint32_t i = 0; i < h.partitions; ++i) {
    const uint16_t e = Load16(media + kHeaderBytes + 2 * i);
    // A partition with more bins than K would be added beyond its slot.
    if (e > h.slotBins) return SND_Fail;
    stored += e;
  }
  if (spectra + 8 * stored > size) return SND_Fail;
  // The second set uses the same bin counts, so it needs the same room from its own offset on.
  if (h.channels > 1 && spectra + 8 * (uint64_t(h.secondSetOffset) + stored) > size) return SND_Fail;
  return SND_Success;
}

SNDRESULT PartitionedConvolver::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                     uint32_t sampleRate, uint32_t channels) {
  const uint8_t* media = nullptr;
  uint32_t size = 0;
  if (!context || context->GetMedia(0, &media, &size) != SND_Success || !media || size == 0)
    return kSndNoMediaItem;
  if (size >= kHeaderBytes) {
    m_header.blockSize = Load32(media + 0);
    m_header.fftSize = Load32(media + 4);
    m_header.sampleRate = Load32(media + 8);
    m_header.channels = Load32(media + 12);
    m_header.partitions = Load32(media + 28);
    m_header.secondSetOffset = Load32(media + 32);
    m_header.slotBins = Load16(media + 36);
  }
  // Tested before the layout, so media for another rate is reported as such. Media too short for a
  // header skips this and is refused by CheckMedia.
  if (size >= kHeaderBytes && m_header.sampleRate != sampleRate) {
    SndReportEngineError(kRateMismatch, 1);
    return SND_Fail;
  }
  if (CheckMedia(media, size) != SND_Success) {
    m_header = ConvolutionMediaHeader{};
    SndReportEngineError(kMalformed, 1);
    return SND_Fail;
  }
  m_bins = media + kHeaderBytes;
  m_first = media + SpectraOffset(m_header.partitions);
  // The offset counts complex values of 8 bytes each.
  m_second = m_header.channels > 1 ? m_first + 8ull * m_header.secondSetOffset : nullptr;
  SNDRESULT r = SND_Success;
  m_forward = AllocFft(allocator, m_header.fftSize, 0, &r);
  if (m_forward) m_inverse = AllocFft(allocator, m_header.fftSize, 1, &r);
  if (r != SND_Success) return r;
  m_slot = 0;
  // Comes last, because the buffer size depends on the checked header.
  return SetChannels(allocator, channels);
}

// Frees the old buffers by the old channel count before anything else, so a count of 0 is a plain
// release, as Term uses it.
SNDRESULT PartitionedConvolver::SetChannels(SND::ISndPluginMemAlloc* allocator, uint32_t count) {
  if (m_acc) {
    for (uint32_t c = 0; c < m_channels; ++c)
      if (m_acc[c]) allocator->Free(m_acc[c]);
    allocator->Free(m_acc);
    m_acc = nullptr;
  }
  m_channels = 0;
  if (count == 0) return SND_Success;
  m_acc = SndPluginAllocArray<Complex*>(allocator, count);
  if (!m_acc) return SND_InsufficientMemory;
  // The null entries and the count are in place before the loop, so that after a failure halfway
  // the next call frees just what was allocated.
  memset(m_acc, 0, count * sizeof(Complex*));
  m_channels = count;
  const uint64_t values = uint64_t(m_header.partitions) * m_header.slotBins;
  for (uint32_t c = 0; c < count; ++c) {
    m_acc[c] = SndPluginAllocArray<Complex>(allocator, values ? values : 1);
    if (!m_acc[c]) return SND_InsufficientMemory;
    memset(m_acc[c], 0, size_t(values) * sizeof(Complex));
  }
  return SND_Success;
}

void PartitionedConvolver::Reset() {
  const size_t bytes = size_t(m_header.partitions) * m_header.slotBins * sizeof(Complex);
  for (uint32_t c = 0; c < m_channels; ++c)
    if (m_acc[c]) memset(m_acc[c], 0, bytes);
  m_slot = 0;
}

void PartitionedConvolver::Term(SND::ISndPluginMemAlloc* allocator) {
  SetChannels(allocator, 0);
  if (m_forward) allocator->Free(m_forward);
  if (m_inverse) allocator->Free(m_inverse);
  m_forward = m_inverse = nullptr;
}

// All three pointers lie in the same media, so one shift serves them; those never set stay null.
// The header is a copy and needs no change.
SNDRESULT PartitionedConvolver::MediaMoved(const uint8_t* newAddress, const uint8_t* oldAddress) {
  const ptrdiff_t shift = newAddress - oldAddress;
  if (m_first) m_first += shift;
  if (m_second) m_second += shift;
  if (m_bins) m_bins += shift;
  return SND_Success;
}

void PartitionedConvolver::ProcessBlock(float* x, float* t, Complex* X, uint32_t channel, uint32_t set) {
  const uint32_t b = m_header.blockSize, n = m_header.fftSize, p = m_header.partitions, k = m_header.slotBins;
  if (!m_forward || channel >= m_channels) return;
  memcpy(t, x, b * sizeof(float));
  // Zeros after the block make room for the convolution to run on without wrapping into the wanted
  // half.
  memset(t + b, 0, (n - b) * sizeof(float));
  m_forward->Forward(t, X);
  // Set 1 falls back to the first spectra when the response has no second set.
  const uint8_t* h = set && m_second ? m_second : m_first;
  Complex* acc = m_acc[channel];
  for (uint32_t i = 0; i < p; ++i) {
    const uint32_t bins = Load16(m_bins + 2 * i);
    // Partition i goes to the slot that becomes current i blocks later. With 4 partitions and
    // m_slot 3, partition 2 adds to slot (3 + 2) % 4 = 1, reached after two advances.
    Complex* slot = acc + size_t((m_slot + i) % p) * k;
    for (uint32_t j = 0; j < bins; ++j) {
      float hv[2];
      memcpy(hv, h + 8 * size_t(j), sizeof hv);  // media need not be aligned
      const Complex xv = X[j];
      slot[j].re += xv.re * hv[0] - xv.im * hv[1];
      slot[j].im += xv.re * hv[1] + xv.im * hv[0];
    }
    h += 8 * size_t(bins);
  }
  // Earlier blocks have already added their later partitions to this slot, and this block has
  // added partition 0, so its sum is complete.
  Complex* current = acc + size_t(m_slot) * k;
  memcpy(X, current, k * sizeof(Complex));
  // Only K bins are accumulated; the inverse transform reads all N/2 + 1.
  memset(X + k, 0, (n / 2 + 1 - k) * sizeof(Complex));
  m_inverse->Inverse(X, t);
  const float scale = 1.0f / float(n);
  if (scale != 1.0f)
    for (uint32_t i = b; i < 2 * b; ++i) t[i] *= scale;
  memcpy(x, t + b, b * sizeof(float));
  // After the next advance this slot receives the last partition, so it must start from zero.
  memset(current, 0, k * sizeof(Complex));
}

void PartitionedConvolver::AdvanceSlot() {
  // Without partitions, as before Init, the remainder would divide by zero.
  if (m_header.partitions) m_slot = (m_slot + 1) % m_header.partitions;
}

}  // namespace DSP
