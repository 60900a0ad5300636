// Media files made in code for the sources' tests: RIFF chunks appended one
// by one, and format records for the built-in codecs.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/sources/SndMediaFormat.h"

namespace sourcestest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A RIFF file under construction.
class Riff {
 public:
  explicit Riff(const char* form = "WAVE") {
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    Put32(bytes, 0);
    bytes.insert(bytes.end(), form, form + 4);
  }
  // A chunk with its payload; a zero pad byte after an odd payload unless
  // `pad` says otherwise (-1 none, else that byte).
  Riff& Chunk(const char* id, const Bytes& payload, int pad = 0) {
    return Header(id, uint32_t(payload.size())).Raw(payload).Pad(payload.size() & 1 ? pad : -1);
  }
  Riff& Header(const char* id, uint32_t size) {
    bytes.insert(bytes.end(), id, id + 4);
    Put32(bytes, size);
    return *this;
  }
  Riff& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Riff& Pad(int pad) {
    if (pad >= 0) bytes.push_back(uint8_t(pad));
    return *this;
  }
  Bytes bytes;
};

// An extensible format record (24 bytes read; 40 written as files carry).
inline Bytes FormatRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                          uint32_t mask = 0) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * blockAlign);
  Put16(b, blockAlign);
  Put16(b, bits);
  Put16(b, 22);
  Put16(b, bits);
  Put32(b, mask);
  b.resize(40, 0);
  return b;
}
// The sub-format says integer samples for 16 bits and float ones for 32
// unless `subFormat` names another.
inline Bytes PcmFormat(uint16_t channels, uint16_t bits = 16, uint32_t rate = 48000, uint32_t subFormat = 0) {
  Bytes b = FormatRecord(SND_FORMAT_TAG_EXTENSIBLE, channels, rate, uint16_t(channels * bits / 8), bits,
                         channels == 2 ? 3 : 4);
  const uint32_t sub = subFormat ? subFormat : bits == 32 ? 3 : 1;
  for (int i = 0; i < 4; ++i) b[24 + i] = uint8_t(sub >> (8 * i));
  return b;
}
inline Bytes AdpcmFormat(uint16_t channels, uint32_t rate = 48000) {
  return FormatRecord(SND_FORMAT_TAG_ADPCM, channels, rate, uint16_t(36 * channels), 4);
}

// A sampler chunk with one loop record after `extra` sampler-data bytes,
// stating `statedExtra` as their size.
inline Bytes Sampler(uint32_t loopCount, uint32_t start, uint32_t end, uint32_t statedExtra = 0, uint32_t extra = 0) {
  Bytes b(28, 0);
  Put32(b, loopCount);
  Put32(b, statedExtra);
  b.resize(b.size() + extra, 0);
  Put32(b, 0);  // cue-point ID
  Put32(b, 0);  // type
  Put32(b, start);
  Put32(b, end);
  Put32(b, 0);
  Put32(b, 0);
  return b;
}

inline Bytes Cues(std::vector<std::pair<uint32_t, uint32_t>> idAndPos, uint32_t statedCount = ~0u) {
  Bytes b;
  Put32(b, statedCount == ~0u ? uint32_t(idAndPos.size()) : statedCount);
  for (auto [id, pos] : idAndPos) {
    Put32(b, id);
    Put32(b, pos);
    b.resize(b.size() + 16, 0);
  }
  return b;
}
inline Bytes Label(uint32_t id, const std::string& text) {
  Bytes b;
  Put32(b, id);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// Independent model of the block decoder: the published IMA step rule with
// its tables, one sample at a time from a nibble stream.
struct AdpcmModel {
  static constexpr int kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
      31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
      544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
      2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
      9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static std::vector<int16_t> Decode(const uint8_t* block) {
    int pred = int16_t(block[0] | block[1] << 8);
    int index = std::min<int>(block[2], 88);
    std::vector<int16_t> out{int16_t(pred)};
    for (int k = 0; k < 63; ++k) {
      const int n = (block[4 + k / 2] >> (4 * (k % 2))) & 0xF;
      const int mag = n & 7;
      const int diff = kSteps[index] * (2 * mag + 1) / 8;
      pred = std::clamp(n & 8 ? pred - diff : pred + diff, -32768, 32767);
      const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
      index = std::clamp(index + adjust[mag], 0, 88);
      out.push_back(int16_t(pred));
    }
    return out;
  }
  // Whole block groups of `channels` blocks, interleaved.
  static std::vector<int16_t> DecodeGroups(const std::vector<uint8_t>& data, uint32_t channels) {
    const size_t groups = data.size() / (36 * channels);
    std::vector<int16_t> out(groups * 64 * channels);
    for (size_t g = 0; g < groups; ++g)
      for (uint32_t c = 0; c < channels; ++c) {
        const std::vector<int16_t> block = Decode(data.data() + (g * channels + c) * 36);
        for (size_t i = 0; i < 64; ++i) out[(g * 64 + i) * channels + c] = block[i];
      }
    return out;
  }
};

// The media copied to a buffer of exactly its size, so that a read past it
// is caught by the address sanitizer.
class ExactBuffer {
 public:
  explicit ExactBuffer(const Bytes& b) : size(uint32_t(b.size())), data(new uint8_t[b.empty() ? 1 : b.size()]) {
    if (!b.empty()) memcpy(data, b.data(), b.size());
  }
  ~ExactBuffer() { delete[] data; }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  uint32_t size;
  uint8_t* data;
};

class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SndMemoryMgrSettings s{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
    ASSERT_EQ(CSndLowerEngine::CreatePool(4 * 1024 * 1024), SND_Success);
  }
  void TearDown() override {
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(SND::LowerEnginePoolId(), &u);
    EXPECT_EQ(u.uUsed, 0u) << "lower-engine memory leaked";
    CSndLowerEngine::DestroyPool();
    SND::MemoryMgr::Term();
  }
};

}  // namespace sourcestest
