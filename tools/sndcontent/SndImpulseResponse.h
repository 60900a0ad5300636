// Impulse-response media for the convolution reverb: the response samples
// of one or two channels, cut into partitions of B samples and stored as
// the spectra the engine multiplies with (see docs/formats.md).
//
// Plain C++ with the standard library; it does not depend on the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace sndcontent {

struct ImpulseResponseLayout {
  uint32_t blockSize = 1024;  // B
  uint32_t fftSize = 2048;    // N: a power of two of at least 2B
  uint32_t sampleRate = 48000;
};

// The media: a 48-byte header, the per-partition bin counts, then each
// channel's spectrum set. With N = 2B partition i holds the transform of
// response samples (i - 1)B .. (i + 1)B - 1 (zeros outside the response),
// and there are enough partitions for the whole response plus one, so the
// engine's zero-padded blocks give linear convolution with no latency.
// Every partition stores N/2 bins (the half-rate bin is left out). Empty
// when the layout or the channels cannot be written (no channel, more than
// two, channels of different lengths, N not a power of two of at least 2B).
std::vector<uint8_t> impulseResponseMedia(const std::vector<std::vector<float>>& channels,
                                          const ImpulseResponseLayout& layout);

// The spectrum of partition i of a response, all N/2 + 1 bins, in double
// precision, as the media stores its first N/2: {re, im} pairs.
std::vector<double> impulseResponsePartition(const std::vector<float>& response, uint32_t index,
                                             const ImpulseResponseLayout& layout);

}  // namespace sndcontent
