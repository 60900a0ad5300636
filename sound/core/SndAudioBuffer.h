// The audio descriptor every stage of the lower engine exchanges, the
// channel-configuration word, the audio format handed to plug-ins and the
// paired gain-matrix buffer of the mix stage. Buffer storage comes from the
// lower-engine pool.
#pragma once

#include "sound/core/SndTypes.h"

// Channel configuration: bits 0-7 channel count, bits 8-11 type (0 anonymous,
// 1 standard), bits 12-31 speaker mask. Channels appear in mask-bit order.
typedef uint32_t SndChannelConfig;

enum : uint32_t {
  SND_CHANNEL_CONFIG_ANONYMOUS = 0,
  SND_CHANNEL_CONFIG_STANDARD = 1,
};

// Speaker-mask bits (the mask word, i.e. the configuration shifted right by 12).
enum : uint32_t {
  SND_SPEAKER_FRONT_LEFT = 0x1,
  SND_SPEAKER_FRONT_RIGHT = 0x2,
  SND_SPEAKER_FRONT_CENTER = 0x4,
  SND_SPEAKER_LOW_FREQUENCY = 0x8,
  SND_SPEAKER_SETUP_STEREO = SND_SPEAKER_FRONT_LEFT | SND_SPEAKER_FRONT_RIGHT,
};

constexpr SndChannelConfig SND_CHANNEL_CONFIG_STEREO = 0x3102;
constexpr SndChannelConfig SND_CHANNEL_CONFIG_MONO_CENTER = 0x4101;

constexpr uint32_t SndChannelCount(SndChannelConfig c) { return c & 0xFF; }
constexpr uint32_t SndChannelConfigType(SndChannelConfig c) { return (c >> 8) & 0xF; }
constexpr uint32_t SndChannelMask(SndChannelConfig c) { return c >> 12; }
constexpr SndChannelConfig SndMakeChannelConfig(uint32_t count, uint32_t type, uint32_t mask) {
  return (count & 0xFF) | ((type & 0xF) << 8) | (mask << 12);
}
// A standard configuration for a speaker mask (one channel per mask bit).
constexpr SndChannelConfig SndStandardChannelConfig(uint32_t mask) {
  return SndMakeChannelConfig(uint32_t(__builtin_popcount(mask)), SND_CHANNEL_CONFIG_STANDARD, mask);
}
constexpr SndChannelConfig SndAnonymousChannelConfig(uint32_t count) {
  return SndMakeChannelConfig(count, SND_CHANNEL_CONFIG_ANONYMOUS, 0);
}
// The usual speakers of a count of channels that name none (3: left, right,
// centre; 6: 5.1); counts above 8 stay anonymous.
constexpr SndChannelConfig SndChannelConfigOfCount(uint32_t channels) {
  constexpr uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x603, 0x607, 0x60F, 0x637, 0x63F};
  return channels >= 1 && channels <= 8 ? SndStandardChannelConfig(kMasks[channels])
                                        : SndAnonymousChannelConfig(channels);
}

enum : uint8_t {
  SND_SAMPLE_TYPE_INT = 0,
  SND_SAMPLE_TYPE_FLOAT = 1,
  SND_INTERLEAVE_INTERLEAVED = 0,
  SND_INTERLEAVE_NON_INTERLEAVED = 1,
};

// Sample format of a stream: rate, channels, bits per sample and block
// align packed in one 16-bit word, sample type and interleave in one byte.
struct SndAudioFormat {
  uint32_t uSampleRate;
  SndChannelConfig channelConfig;
  uint16_t uBitsAndAlign;  // bits 0-5 bits per sample, 6-15 block align
  uint8_t uTypeBits;       // bits 0-1 sample type, bit 2 non-interleaved
  uint8_t uReserved;

  void Set(uint32_t rate, SndChannelConfig config, uint32_t bitsPerSample, uint32_t blockAlign, uint32_t sampleType,
           uint32_t interleave) {
    uSampleRate = rate;
    channelConfig = config;
    uBitsAndAlign = uint16_t((bitsPerSample & 0x3F) | (blockAlign << 6));
    uTypeBits = uint8_t((sampleType & 3) | ((interleave & 1) << 2));
    uReserved = 0;
  }
  // The engine's processing format: float, non-interleaved, 32 bits.
  static SndAudioFormat Processing(uint32_t rate, SndChannelConfig config) {
    SndAudioFormat f;
    f.Set(rate, config, 32, 4 * SndChannelCount(config), SND_SAMPLE_TYPE_FLOAT, SND_INTERLEAVE_NON_INTERLEAVED);
    return f;
  }
  uint32_t BitsPerSample() const { return uBitsAndAlign & 0x3F; }
  uint32_t BlockAlign() const { return uBitsAndAlign >> 6; }
  uint32_t SampleType() const { return uTypeBits & 3; }
  uint32_t Interleave() const { return (uTypeBits >> 2) & 1; }
  uint32_t NumChannels() const { return SndChannelCount(channelConfig); }
};
static_assert(sizeof(SndAudioFormat) == 12, "format is three words");

// Non-interleaved float layout: channel c starts at data + c x max frames.
struct SndAudioBuffer {
  void* pData = nullptr;
  SndChannelConfig channelConfig = 0;
  SNDRESULT eState = SND_DataNeeded;
  uint16_t uMaxFrames = 0;
  uint16_t uValidFrames = 0;

  uint32_t NumChannels() const { return SndChannelCount(channelConfig); }
  float* Channel(uint32_t c) const { return static_cast<float*>(pData) + size_t(c) * uMaxFrames; }
  bool HasData() const { return pData != nullptr; }

  // max frames x channels x 4 bytes, 16-byte aligned, from the lower-engine
  // pool: 1, or 52 with the buffer untouched.
  SNDRESULT AllocStorage(uint16_t maxFrames, SndChannelConfig config);
  void FreeStorage();
  // Zeroes frames valid .. max-1 of every channel; valid = max.
  void ZeroPadToMaxFrames();
  // Descriptor only: no storage, state 43, counts 0.
  void Clear() {
    pData = nullptr;
    channelConfig = 0;
    eState = SND_DataNeeded;
    uMaxFrames = 0;
    uValidFrames = 0;
  }
};

// One allocation holding two gain matrices of `count` rows of `length`
// floats, each row padded to a multiple of four: the current matrix in the
// first half, the previous frame's in the second.
struct SndPairedBuffer {
  void* pAlloc = nullptr;
  float* pFirst = nullptr;
  float* pSecond = nullptr;
};
// Floats per padded row of a paired buffer.
constexpr uint32_t SndPairedRowStride(uint32_t length) { return (length + 3) & ~3u; }
SNDRESULT SndAllocPairedBuffer(SndPairedBuffer* b, uint32_t count, uint32_t length);  // 1, or 2
SNDRESULT SndReleasePairedBuffer(SndPairedBuffer* b);                                 // 0

namespace SND {
// The lower-engine pool (-1 until the lower engine creates it): buffers,
// voices and plug-in memory come from it.
SndPoolId LowerEnginePoolId();
void SetLowerEnginePoolId(SndPoolId pool);
}  // namespace SND
