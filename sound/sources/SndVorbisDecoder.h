// The codec-4 decoder: Vorbis I audio packets in the engine's compact
// container, decoded in floating point into 16-bit interleaved samples,
// with frames dropped at the start and trimmed at the end. Decoded setups
// are shared by every source of the same setup through an engine-wide
// cache. Audio thread only.
#pragma once

#include <stdint.h>

#include "sound/core/SndTypes.h"
#include "sound/sources/SndMediaFormat.h"

struct SndVorbisSetup;

// The codec-4 format chunk (66 bytes; see docs/formats.md).
constexpr uint32_t SND_VORBIS_FORMAT_BYTES = 66;

// What a source keeps of the format chunk.
struct SndVorbisStreamParams {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSecond = 0;
  uint32_t totalFrames = 0;
  uint32_t loopStartOffset = 0;  // of the loop's first packet, from the end of the seek table
  uint32_t loopEndOffset = 0;    // of the end of its last packet, from the end of the seek table
  uint16_t loopStartDrop = 0;    // frames dropped after a jump to the loop start
  uint16_t loopEndTrim = 0;      // frames trimmed at the end of a looping pass
  uint32_t seekTableSize = 0;
  uint32_t firstPacketOffset = 0;  // from the start of the data
  uint16_t maxPacketSize = 0;
  uint16_t lastTrim = 0;  // frames trimmed at the end of the last pass
  uint32_t setupSize = 0;  // bytes of the decoded setup
  uint32_t setupId = 0;
  uint8_t shortExp = 0;
  uint8_t longExp = 0;
};

// Checks a codec-4 format chunk (as SndCheckMediaFormat, codec 4) and reads
// its parameters: 1, or 7.
SNDRESULT SndVorbisReadFormat(const SndMediaChunkRef& record, SndMediaFormat* format, SndVorbisStreamParams* params);

// --- setup cache ---------------------------------------------------------------

// The setup for media of these parameters: shared with every other source
// of the same identifier, channel count and block sizes, or parsed from the
// setup packet into a block of params.setupSize bytes. Null when the setup
// does not parse or fit, or memory runs out.
const SndVorbisSetup* SndVorbisSetupCacheAcquire(const SndVorbisStreamParams& params, const uint8_t* packet,
                                                 uint32_t packetSize);
// Gives back a reference; the last frees the setup.
void SndVorbisSetupCacheRelease(const SndVorbisStreamParams& params);
// Entries in the cache (for tests).
uint32_t SndVorbisSetupCacheCount();

// --- decoder ------------------------------------------------------------------------

enum : uint8_t {
  SND_VORBIS_DECODING = 3,
  SND_VORBIS_LAST_GIVEN = 4,  // the last packet has been given
};

struct SndVorbisDecoderState {
  // Per call, set by the caller.
  uint32_t framesWanted = 0;
  uint32_t bytesOffered = 0;
  bool isLastData = false;
  // Per call, set by the decoder.
  uint32_t framesProduced = 0;
  uint32_t bytesConsumed = 0;
  SNDRESULT result = SND_Success;
  uint8_t state = SND_VORBIS_DECODING;

  const SndVorbisSetup* setup = nullptr;
  uint32_t channels = 0;
  uint16_t framesToDrop = 0;
  uint16_t framesToTrim = 0;

  // Channel buffers and scratch, one block of the lower-engine pool.
  void* memory = nullptr;
  float** pcm = nullptr;       // synthesised frames waiting to be handed out
  float** overlap = nullptr;   // the previous block's right half, not yet windowed
  float** spectrum = nullptr;  // the current block's coefficients
  float* scratch = nullptr;
  float* interleaved = nullptr;  // residue type 2
  uint8_t* classes = nullptr;
  int32_t* floorY = nullptr;   // channels x 65
  uint8_t* floorUsed = nullptr;  // channels x 65 (the step-2 flags)
  uint8_t* silent = nullptr;   // per channel: no floor in this packet
  int8_t previousBlock = -1;   // block flag of the previous packet, -1 none since the reset
  uint32_t pendingStart = 0;
  uint32_t pendingEnd = 0;
  uint32_t dropLeft = 0;
};

// Allocates the channel buffers for the setup's long block size: 1, or -1.
int32_t SndVorbisDecoderInit(SndVorbisDecoderState* state, uint32_t channels);
// Forgets the previous block (the next packet only primes the overlap) and
// keeps the counts of frames to drop from the front and trim at the end.
void SndVorbisDecoderReset(SndVorbisDecoderState* state, uint16_t framesToDrop, uint16_t framesToTrim);
// Frees the channel buffers.
void SndVorbisDecoderTerm(SndVorbisDecoderState* state);
// Decodes up to framesWanted frames from the bytesOffered bytes at `input`
// (u16 length, packet; ...) into `output`. Results in the state: 45 frames
// produced, 46 none this time, 17 the last frame has been handed out, 2 a
// packet longer than `maxPacketSize`.
void SndVorbisDecode(SndVorbisDecoderState* state, uint32_t maxPacketSize, const uint8_t* input, int16_t* output);

// Output conversion: synthesised samples (full scale 32768 x 512) x 1/512,
// truncated and saturated, `frames` x `channels` interleaved from the
// per-channel arrays starting at `offset`.
void SndVorbisWriteSamples(const float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                           int16_t* out);
