// The built-in codecs' media: checking a format record for PCM (codec 1,
// extensible WAVE) and IMA ADPCM (codec 2, the engine's 36-byte blocks of 64
// samples per channel), laying out media held in memory, and decoding ADPCM
// block groups into interleaved 16-bit samples.
#pragma once

#include <stdint.h>

#include "sound/core/SndAudioBuffer.h"
#include "sound/sources/SndMediaHeaderParser.h"

enum : uint32_t {
  SND_CODEC_PCM = 1,
  SND_CODEC_ADPCM = 2,
  SND_CODEC_VORBIS = 4,  // registered at start-up (SndVorbisSources.h)
  SND_CODEC_AAC = 10,    // registered at start-up (SndAACSources.h)
};

enum : uint16_t {
  SND_FORMAT_TAG_ADPCM = 2,
  SND_FORMAT_TAG_EXTENSIBLE = 0xFFFE,
  SND_FORMAT_TAG_VORBIS = 0xFFFF,
  SND_FORMAT_TAG_AAC = 0xAAC0,
};

constexpr uint32_t SND_ADPCM_BLOCK_BYTES = 36;    // one channel's block
constexpr uint32_t SND_ADPCM_BLOCK_FRAMES = 64;   // samples one block decodes to

// What a source publishes of its media, and what it reads the data with.
struct SndMediaFormat {
  uint32_t uSampleRate = 0;
  SndChannelConfig channelConfig = 0;
  uint16_t uSampleFormat = 0;  // block align x 64 + bits per sample of what is handed out
  uint16_t uFormatFlags = 0;
  uint32_t uChannels = 0;
  uint32_t uBitsPerSample = 0;  // of the handed-out samples (16 for ADPCM)
  uint32_t uBlockAlign = 0;     // bytes of one frame (PCM) or one block group (ADPCM) in the file
};

// 1, or 7 when the record does not describe media the codec can play: wrong
// tag, a record too short, sample rate 0, a channel count whose low byte is
// 0, PCM other than 16-bit or 32-bit float, a block align that is not
// channels x bytes per sample (PCM) or 36 x channels (ADPCM). Codec 4 needs
// its whole 66-byte record; it hands out 16-bit frames.
SNDRESULT SndCheckMediaFormat(uint32_t codec, const SndMediaChunkRef& record, SndMediaFormat* out);

// Sample frames in `dataSize` bytes of checked media; ADPCM counts whole
// block groups only.
uint32_t SndMediaTotalFrames(uint32_t codec, const SndMediaFormat& format, uint32_t dataSize);

// A media header parsed and its format checked for `codec`.
struct SndParsedMedia {
  SndMediaFormat format;
  uint32_t uLoopStart = 0;
  uint32_t uLoopEnd = 0;
  uint32_t uDataSize = 0;
  uint32_t uDataOffset = 0;
  SndMediaChunkRef envelope;
};

// The parser's result, else that of the format check. On failure the marker
// list (when given) is left empty.
SNDRESULT SndParseMedia(uint32_t codec, const uint8_t* buffer, uint32_t size, SndSourceMarkerList* markers,
                        SndParsedMedia* out);
// Frees the markers and leaves the list empty.
void SndDropMarkers(SndSourceMarkerList* markers);

// Media held whole in memory, parsed and checked for playing.
struct SndMemMedia {
  SndMediaFormat format;
  const uint8_t* pData = nullptr;  // the first sample frame / block group
  uint32_t uDataOffset = 0;
  uint32_t uDataSize = 0;
  uint32_t uTotalFrames = 0;
  uint32_t uLoopStart = 0;  // frames, end inclusive
  uint32_t uLoopEnd = 0;
  SndMediaChunkRef envelope;
};

// Parses and checks in-memory media for a playback of `loopCount` passes
// (0 forever, 1 once). Without loop points, or for a single pass, the loop
// runs to the last frame. ADPCM loop points off a block are widened to
// blocks (start down, end + 1 up, within the data). Results: 1; 2 no media,
// inconsistent loop points or a media size other than data offset + data
// size; 7 unparsable media or a format the codec cannot play; 52 no memory
// for the markers. On failure the marker list is left empty.
SNDRESULT SndOpenMemMedia(uint32_t codec, const uint8_t* media, uint32_t size, uint16_t loopCount,
                          SndSourceMarkerList* markers, SndMemMedia* out);

// The step sizes of the published IMA ADPCM algorithm, by step index.
extern const int16_t kSndAdpcmStepTable[89];

// Decodes one channel's 36-byte block into 64 samples written `stride`
// samples apart. The predictor saturates to 16 bits; the step index stays
// within the step table (a header index above 88 reads as 88).
void SndAdpcmDecodeBlock(const uint8_t* block, int16_t* out, uint32_t stride);

// Decodes `groups` block groups of `channels` blocks each into interleaved
// samples (64 frames per group).
void SndAdpcmDecodeGroups(const uint8_t* data, uint32_t groups, uint32_t channels, int16_t* out);
