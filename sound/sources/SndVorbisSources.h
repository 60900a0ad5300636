// The codec-4 sources: media in memory (CSndSrcMemVorbis) and streamed
// (CSndSrcFileVorbis), both decoding into 16-bit interleaved frames, looping
// by packet offsets with frames dropped after the jump and trimmed at the
// end of each pass, seeking through the media's seek table and sharing
// decoded setups through the setup cache. The game bridge registers their
// creators for codec 4 at start-up.
#pragma once

#include "sound/sources/SndSrcFileBase.h"
#include "sound/sources/SndVorbisDecoder.h"

// What both sources keep for decoding.
struct SndVorbisCodec {
  SndVorbisDecoderState decoder;
  SndVorbisStreamParams params;
  SndMediaFormat format;
  uint8_t* seekTable = nullptr;  // a copy, lower-engine pool
  int16_t* output = nullptr;     // one fill's frames
  bool holdsSetup = false;
  bool passEnded = false;        // a fill reached the end of a pass

  ~SndVorbisCodec() { Term(); }

  // Checks that every part the format names lies inside `dataSize` bytes of
  // data (seek table, setup packet, first packet, loop offsets in order):
  // 1, or 2.
  SNDRESULT CheckLayout(uint32_t dataSize, uint32_t setupSize) const;
  // The setup from the cache and the channel buffers: 1, or 2.
  SNDRESULT StartDecoder(const uint8_t* setup, uint32_t size);
  // The seek point at or before `frame`: its position and the offset of its
  // packet from the start of the data. Frame 0 is the first audio packet.
  // False without a seek table (for a frame other than 0) or when the
  // table leads outside `dataSize`.
  bool Walk(uint32_t frame, uint32_t dataSize, uint32_t* position, uint32_t* offset) const;
  // Frames to trim at the end of a pass: the last pass's, or a looping one's.
  uint16_t PassTrim(bool lastPass) const { return lastPass ? params.lastTrim : params.loopEndTrim; }
  SNDRESULT AllocOutput(uint32_t frames);
  void FreeOutput();
  SNDRESULT AllocSeekTable();
  // The decoder, the seek table, the output and the setup reference.
  void Term();
};

class CSndSrcMemVorbis final : public CSndSrcBaseEx {
 public:
  explicit CSndSrcMemVorbis(CSndVoiceInstance* instance) : CSndSrcBaseEx(instance) {}

  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override { m_codec.FreeOutput(); }
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT ExecuteSeek() override;
  SNDRESULT StopLooping() override;
  SNDRESULT OnLoopComplete(bool last) override;
  bool CanRelocateMedia() override { return true; }
  SNDRESULT RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) override;

 private:
  // The read pointer and position at the seek point of `frame`, the frames
  // up to it to drop: 1, or 2.
  SNDRESULT PlaceAt(uint32_t frame);
  // The decoder restarts with the frames the playback instance says to drop.
  void ResetDecoder();

  SndVorbisCodec m_codec;
  const uint8_t* m_data = nullptr;  // the start of the data chunk
  const uint8_t* m_read = nullptr;
};

class CSndSrcFileVorbis final : public CSndSrcFileBase {
 public:
  explicit CSndSrcFileVorbis(CSndVoiceInstance* instance) : CSndSrcFileBase(instance) { m_seekAfterHeader = true; }
  ~CSndSrcFileVorbis() override { FreeBuffers(); }

  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override { m_codec.FreeOutput(); }
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT ExecuteSeek() override;
  SNDRESULT StopLooping() override;
  SNDRESULT OnLoopComplete(bool last) override;
  SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size) override;
  float GetThroughput() override;
  SNDRESULT FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) override;

  // 0 nothing read, 1 the seek table being read, 2 the setup, 3 decoding.
  uint8_t HeaderState() const { return m_headerState; }

 private:
  // Reads the seek table and the setup packet from the stream cursor: 1,
  // 63 while data is missing, or the failure.
  SNDRESULT ReadCodecHeader();
  // Makes sure the cursor holds bytes: 1, 63 while the stream has none, 2
  // past the end of the data.
  SNDRESULT NeedBytes();
  // The decoder restarts with the frames the playback instance says to drop.
  void ResetDecoder();
  void DropRebuild();
  void FreeBuffers();

  SndVorbisCodec m_codec;
  uint8_t m_headerState = 0;
  uint32_t m_tableFilled = 0;
  uint8_t m_lengthBytes[2] = {0, 0};
  uint8_t m_lengthFilled = 0;
  uint8_t* m_setup = nullptr;
  uint16_t m_setupSize = 0;
  uint16_t m_setupFilled = 0;
  uint32_t m_gap = 0;  // bytes between the setup packet and the first audio packet
  // A packet split between two stream buffers: the end of the first and the
  // start of the next, decoded from here.
  uint8_t* m_rebuild = nullptr;
  uint32_t m_rebuildStart = 0;
  uint32_t m_rebuildFilled = 0;
  uint32_t m_rebuildCarried = 0;
  uint32_t m_rebuildAppended = 0;
};

// The creators the game bridge registers for codec 4 (lower-engine pool;
// null when it cannot allocate).
void* SndVorbisCreateMemSource(CSndVoiceInstance* instance);
void* SndVorbisCreateFileSource(CSndVoiceInstance* instance);
