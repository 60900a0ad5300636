/*
 * Turns one or two impulse responses into a media image of half spectra stored as 32-bit floats.
 * impulseResponseMedia() checks its input, sizes the buffer once, fills in the header, then asks
 * impulseResponsePartition() for each partition of each channel in turn. That function copies an
 * overlapping window of samples into a zeroed frame and runs fft() on it in place.
 */
#include "tools/sndcontent/SndImpulseResponse.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace sndcontent {

namespace {

// In-place iterative radix-2 transform (forward: e^-i).
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal reordering: j counts upwards with its bits mirrored, so for n = 8, i = 1 pairs
  // with j = 4. The i < j test swaps each pair once instead of swapping it back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / double(len);
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * double(k));
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

// Bin counts are stored in 16 bits, so N / 2 must fit; with the power-of-two rule the largest N is
// 65536.
bool usable(const ImpulseResponseLayout& l) {
  const uint32_t n = l.fftSize;
  return l.blockSize >= 1 && n >= 2 && (n & (n - 1)) == 0 && n / 2 >= l.blockSize && n / 2 <= 0xFFFF;
}

}  // namespace

std::vector<double> impulseResponsePartition(const std::vector<float>& response, uint32_t index,
                                             const ImpulseResponseLayout& layout) {
  const uint32_t b = layout.blockSize, n = layout.fftSize;
  std::vector<std::complex<double>> frame(n);
  for (uint32_t j = 0; j < 2 * b && j < n; ++j) {
    // Signed 64-bit arithmetic matters because partition 0 starts before the response: with B = 4
    // it covers -4 to 3, so its first half stays zero.
    const int64_t at = (int64_t(index) - 1) * b + j;
    if (at >= 0 && at < int64_t(response.size())) frame[j] = response[size_t(at)];
  }
  fft(frame);
  // The input is real, so the bins above N / 2 are conjugates of those kept.
  std::vector<double> bins(2 * (n / 2 + 1));
  for (uint32_t k = 0; k <= n / 2; ++k) {
    bins[2 * k] = frame[k].real();
    bins[2 * k + 1] = frame[k].imag();
  }
  return bins;
}

std::vector<uint8_t> impulseResponseMedia(const std::vector<std::vector<float>>& channels,
                                          const ImpulseResponseLayout& layout) {
  if (!usable(layout) || channels.empty() || channels.size() > 2) return {};
  const size_t length = channels[0].size();
  for (const std::vector<float>& c : channels)
    if (c.size() != length) return {};
  const uint32_t b = layout.blockSize, n = layout.fftSize, bins = n / 2;
  // With 10 samples and B = 4 this is 3 + 1 = 4 partitions. An empty response still gets one, all
  // zeros.
  const uint32_t partitions = uint32_t((length + b - 1) / b) + 1;
  // The spectra start on a 16-byte boundary after the count table: 4 partitions give 48 + 8 = 56,
  // rounded up to 64.
  const size_t spectra = (48 + 2 * size_t(partitions) + 15) & ~size_t(15);
  const size_t perSet = size_t(partitions) * bins;
  std::vector<uint8_t> out(spectra + 8 * perSet * channels.size(), 0);
  put32(out, 0, b);
  put32(out, 4, n);
  put32(out, 8, layout.sampleRate);
  put32(out, 12, uint32_t(channels.size()));
  put32(out, 28, partitions);
  // Where the second channel's set begins relative to the first, counted in bins rather than
  // bytes; 0 for mono.
  put32(out, 32, channels.size() > 1 ? uint32_t(perSet) : 0);
  put16(out, 36, uint16_t(bins));
  for (uint32_t i = 0; i < partitions; ++i) put16(out, 48 + 2 * i, uint16_t(bins));
  size_t at = spectra;
  for (const std::vector<float>& response : channels)
    for (uint32_t i = 0; i < partitions; ++i) {
      const std::vector<double> s = impulseResponsePartition(response, i, layout);
      for (uint32_t k = 0; k < 2 * bins; ++k) {
        const float v = float(s[k]);
        std::memcpy(&out[at], &v, 4);
        at += 4;
      }
    }
  return out;
}

}  // namespace sndcontent
