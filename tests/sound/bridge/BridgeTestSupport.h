// What the engine-level tests of the bridge share: the example media as the
// bank writer makes it, where a stream's first sound starts, and the samples
// of a capture file.
#pragma once

#include <math.h>
#include <string.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace bridgetest {

constexpr int kFrame = 1024;

// The example media: half a second of 16-bit sine at 48 kHz, amplitude 0.4,
// one frequency per channel.
inline std::vector<int16_t> ExampleSines(std::initializer_list<float> freqs) {
  const int frames = 24000;
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i)
    for (float f : freqs) out.push_back(int16_t(lround(0.4 * 32767.0 * sin(6.283185307179586 * f * double(i) / 48000))));
  return out;
}

// The start (in sample frames) of the engine frame holding the first sound of
// a stereo stream, or -1 (the media's first sample is 0: a sine at phase 0).
template <class T>
long FirstSoundFrame(const std::vector<T>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0) return long(i / 2) / kFrame * kFrame;
  return -1;
}

// The 16-bit samples of a capture file (after its 46-byte header).
inline std::vector<int16_t> ReadCaptureSamples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 46) return {};
  std::vector<int16_t> s((bytes.size() - 46) / 2);
  memcpy(s.data(), bytes.data() + 46, s.size() * 2);
  return s;
}

}  // namespace bridgetest
