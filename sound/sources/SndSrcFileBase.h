// The base of every source that reads its media through an automatic stream:
// it opens the stream, parses the header from the first stream buffer, walks
// the stream buffers as a byte cursor, loops on the reading side (the stream
// goes back to the loop start when the reader reaches the loop end, ahead of
// playback), can start from media prefetched into memory while the stream
// fills, seeks, goes virtual and back, and reports buffering status. The
// codec subclass only turns bytes into frames.
#pragma once

#include "sound/lower/SndSourceNode.h"

struct SndMediaFormat;

namespace SND {
namespace StreamMgr {
class ISndAutoStream;
}
}  // namespace SND

// Bits of a source description's type word that the stream reads.
enum : uint16_t {
  SND_SOURCE_LANGUAGE_SPECIFIC = 0x1,
  SND_SOURCE_PREFETCHED = 0x2,      // the start of the media is held in memory
  SND_SOURCE_EXTERNAL = 0x100,      // opened with the external company's flags
  SND_SOURCE_CLIENT_FLAG = 0x200,
  SND_SOURCE_BY_NAME = 0x400,       // the description's data is the file name
  SND_SOURCE_NO_CACHE = 0x800,
};

constexpr uint32_t SND_STREAM_MIN_BUFFER_BYTES = 2048;

class CSndSrcFileBase : public CSndSrcBaseEx {
 public:
  explicit CSndSrcFileBase(CSndVoiceInstance* instance);
  ~CSndSrcFileBase() override;

  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  SNDRESULT StopLooping() override;
  bool CanRelocateMedia() override { return true; }
  SNDRESULT RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) override;
  bool EnvelopeInMedia() override { return m_envelope && (m_fileFlags & kPrefetchInUse); }
  SNDRESULT ExecuteSeek() override;
  SNDRESULT OnLoopComplete(bool last) override;

  // Parses the header in the first buffer (`size` bytes), publishes the
  // format, sets the data and loop fields and the loop file positions, and
  // tunes the stream.
  virtual SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size) = 0;
  // Bytes per millisecond the media plays at.
  virtual float GetThroughput() = 0;
  // Where decoding of `frame` starts in the file; a codec with blocks rounds
  // the frame down to its block (`*outFrame`).
  virtual SNDRESULT FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) = 0;

  SND::StreamMgr::ISndAutoStream* Stream() const { return m_stream; }
  bool ReachedEnd() const { return (m_fileFlags & kEndReached) != 0; }
  uint16_t ReaderLoopLead() const { return m_readerLoopLead; }

 protected:
  enum : uint8_t {
    kEndReached = 0x1,       // the reader reached the end of the data (last pass)
    kBufferIsPrefetch = 0x2, // the current buffer is the prefetched media (never given back)
    kHeaderParsed = 0x4,
    kFromPrefetch = 0x8,     // the current buffer came from the prefetched media
    kPrefetchInUse = 0x10,   // the envelope then points into it and is not owned
    kHoldsStreamBuffer = 0x20,
  };

  // Opens the stream by name or file ID: 1, or 2.
  SNDRESULT OpenStream();
  // Takes a stream buffer (`size` bytes) as the current one, trimmed at the
  // loop end or the end of the data; sends the stream back to the loop start
  // when the reader passes the loop end.
  SNDRESULT AcceptStreamBuffer(const uint8_t* buffer, uint32_t size, bool fromPrefetch);
  // The next stream buffer when the current one is used up: 45, 46
  // (starvation) or 2.
  SNDRESULT FetchStreamBuffer();
  // Gives the current buffer back to the stream (or stops using the
  // prefetched media) and forgets it.
  void ReleaseStreamBuffer();
  // The wait for the stream's first buffers: 1 go on, `notYet` while too
  // little is buffered, else the stream's failure.
  SNDRESULT CheckPrebuffering(SNDRESULT notYet);
  // Keeps the envelope: a pointer into prefetched media, else a copy (52
  // when it cannot be made).
  SNDRESULT KeepEnvelopeData(const uint8_t* data, uint32_t size);
  void PostBufferingRecord();
  // The start of every fill: nothing handed out yet, the buffering record
  // when asked, the wait for prebuffering. False (with the result set) when
  // the fill ends there.
  bool BeginFill(SndPipelineState* state);
  // Sends the stream to `frame` (rounded as the codec needs): 1 or 2. The
  // play position becomes the frame reached.
  SNDRESULT SeekStreamToFrame(uint32_t frame);
  // The seek steps of ExecuteSeek without giving buffers back: 1 or 2.
  SNDRESULT SeekToTarget();
  SNDRESULT SetStreamPosition(uint32_t offset);
  void ResetStreamHeuristics();
  // The stream loops no more: the reader is in its last pass.
  void ClearStreamLoop();
  void GetLoopPositions(bool looping, uint32_t* start, uint32_t* end) const;
  // Sets the stream's throughput, loop region (when looping) and priority,
  // and its smallest useful buffer.
  SNDRESULT TuneStream(float throughput, uint32_t granularity);
  uint32_t DataEnd() const { return m_dataOffset + m_dataSize; }
  // ParseHeader of the built-in codecs (PCM, ADPCM): the header checked,
  // the format published, the envelope kept, the stream tuned.
  SNDRESULT ParseBuiltInHeader(uint32_t codec, const uint8_t* buffer, uint32_t size, SndMediaFormat* format);

  SND::StreamMgr::ISndAutoStream* m_stream = nullptr;
  const uint8_t* m_read = nullptr;
  uint32_t m_left = 0;
  uint32_t m_filePos = 0;
  uint32_t m_skip = 0;
  uint32_t m_loopStartPos = 0;
  uint32_t m_loopEndPos = 0;
  uint16_t m_readerLoopLead = 0;
  uint8_t m_fileFlags = 0;
  uint8_t* m_ownedEnvelope = nullptr;
  // A codec that finds frames only once it has read more than the header
  // (a seek table) seeks after that: the first buffer is then accepted as
  // if no seek were pending.
  bool m_seekAfterHeader = false;

  // The start of StartSource: the stream opened, the prefetched media or
  // the first buffer taken and its header parsed. 1 once the header is
  // parsed; `*fromPrefetch` tells that the prefetched media was used (the
  // start then answers the stream's start).
  SNDRESULT OpenAndParseHeader(bool* fromPrefetch);

 private:
  SNDRESULT ReadFirstBuffer();
  bool TryPrefetchedMedia();
};
