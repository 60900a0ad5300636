// Streamed media of the built-in codecs: the checks made on a stream's first
// buffer (loop regions as file positions, throughput, granularity), file
// offsets of frames, and the readers that take PCM frames and ADPCM block
// groups from a run of stream buffers, carrying a frame or group that is
// split between two buffers.
#pragma once

#include <stdint.h>

#include "sound/sources/SndMediaFormat.h"

struct SndStreamedMedia {
  SndMediaFormat format;
  uint32_t uDataOffset = 0;
  uint32_t uDataSize = 0;
  uint32_t uTotalFrames = 0;
  uint32_t uLoopStart = 0;  // frames, end inclusive
  uint32_t uLoopEnd = 0;
  uint32_t uLoopStartPos = 0;  // file positions of the loop region (end exclusive)
  uint32_t uLoopEndPos = 0;
  float fThroughput = 0.0f;  // bytes per ms
  uint32_t uGranularity = 0;  // smallest useful stream buffer, bytes
  SndMediaChunkRef envelope;  // inside the parsed buffer
};

// Parses and checks a stream's first buffer for a playback with
// `loopsRemaining` passes (0 forever, 1 once). Results: the parser's on a
// parse failure; 7 a format the codec cannot play, or a loop region that is
// reversed or lies outside the data; 2 an ADPCM loop region that is empty or
// outside the frames. On failure the marker list is left empty.
SNDRESULT SndOpenStreamedMedia(uint32_t codec, const uint8_t* buffer, uint32_t size, uint16_t loopsRemaining,
                               SndSourceMarkerList* markers, SndStreamedMedia* out);

// Where decoding of `*frame` starts in the file: PCM at that frame, ADPCM at
// the start of its block (the frame is rounded down to it).
uint32_t SndFrameToFileOffset(uint32_t codec, const SndMediaFormat& format, uint32_t dataOffset, uint32_t* frame);

// Takes whole PCM frames from stream buffers. A frame split across two
// buffers is copied into a carry buffer (lower-engine pool) and handed out
// alone.
class CSndPcmStreamReader {
 public:
  explicit CSndPcmStreamReader(uint32_t blockAlign) : m_blockAlign(blockAlign) {}
  ~CSndPcmStreamReader() { Term(); }
  CSndPcmStreamReader(const CSndPcmStreamReader&) = delete;
  CSndPcmStreamReader& operator=(const CSndPcmStreamReader&) = delete;

  // Frames from the `left` bytes at `data`: 45 with `*frames` > 0, 46 with
  // none this time, 2 when a carried frame needs more bytes than there are
  // or the carry buffer cannot be allocated. `Consumed` then tells how far
  // the stream buffer moves once the frames are used.
  SNDRESULT Take(const uint8_t* data, uint32_t left, uint32_t maxFrames, const uint8_t** out, uint32_t* frames);
  uint32_t Consumed() const { return m_consumed; }
  void Release() { m_consumed = 0; }
  // The frame size once the header is known (carried bytes are dropped).
  void SetBlockAlign(uint32_t blockAlign) {
    DropCarry();
    m_blockAlign = blockAlign;
  }
  // A seek or a virtual period from the start: the carried bytes are gone.
  void DropCarry();
  void Term();

 private:
  uint32_t m_blockAlign;
  uint8_t* m_carry = nullptr;
  uint32_t m_carried = 0;
  uint32_t m_consumed = 0;
};

// Decodes ADPCM block groups from stream buffers into interleaved 16-bit
// frames; a group split across two buffers is carried (lower-engine pool).
class CSndAdpcmStreamReader {
 public:
  explicit CSndAdpcmStreamReader(uint32_t channels) : m_channels(channels) {}
  ~CSndAdpcmStreamReader() { Term(); }
  CSndAdpcmStreamReader(const CSndAdpcmStreamReader&) = delete;
  CSndAdpcmStreamReader& operator=(const CSndAdpcmStreamReader&) = delete;

  // Decodes at most `budgetFrames` (a multiple of 64) frames into `out` from
  // the buffer at `*data`, `*left` bytes, which both move. When fewer bytes
  // than a group remain they are carried, `*left` becomes 0 and
  // `*bufferDone` is set. 1, or 2 when the next buffer holds fewer bytes than
  // the carried group misses or the carry buffer cannot be allocated.
  SNDRESULT Decode(const uint8_t** data, uint32_t* left, int16_t* out, uint32_t budgetFrames, uint32_t* frames,
                   bool* bufferDone);
  // The channel count once the header is known (the carry buffer, sized by
  // it, goes).
  void SetChannels(uint32_t channels) {
    Term();
    m_channels = channels;
  }
  void DropCarry() { m_carried = 0; }
  void Term();

 private:
  uint32_t m_channels;
  uint8_t* m_carry = nullptr;
  uint32_t m_carried = 0;
};
