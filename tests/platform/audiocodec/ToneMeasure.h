// Measures of a decoded tone: frequency from rising zero crossings and RMS
// level in dB of full scale, over frames [from, to) of interleaved samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tonetest {

inline double Frequency(const std::vector<int16_t>& s, uint32_t channels, uint32_t rate, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (s[(i - 1) * channels] < 0 && s[i * channels] >= 0) {
      if (!count) first = i;
      last = i;
      ++count;
    }
  return count > 1 ? double(count - 1) * rate / double(last - first) : 0;
}

inline double LevelDb(const std::vector<int16_t>& s, uint32_t channels, uint32_t channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i * channels + channel]) * s[i * channels + channel];
  return 10 * std::log10(sum / double(to - from) / (32768.0 * 32768.0));
}

}  // namespace tonetest
