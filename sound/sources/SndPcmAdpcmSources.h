// The sources of the two built-in codecs: PCM (handed to the voice in place)
// and IMA ADPCM (decoded into a buffer of 16-bit samples per fill), each
// from media held in memory and streamed.
#pragma once

#include "sound/sources/SndMediaStreaming.h"
#include "sound/sources/SndSrcFileBase.h"

// What both in-memory sources do at start: the whole media parsed and
// checked, the format published, the layout and envelope kept.
class CSndSrcMemBase : public CSndSrcBaseEx {
 public:
  explicit CSndSrcMemBase(CSndVoiceInstance* instance) : CSndSrcBaseEx(instance) {}

 protected:
  SNDRESULT OpenMedia(uint32_t codec, SndMemMedia* media);
};

class CSndSrcMemPCM final : public CSndSrcMemBase {
 public:
  explicit CSndSrcMemPCM(CSndVoiceInstance* instance) : CSndSrcMemBase(instance) {}

  SNDRESULT StartSource() override;
  void GetBuffer(SndPipelineState* state) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT ExecuteSeek() override;
  bool CanRelocateMedia() override { return true; }
  SNDRESULT RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) override;
  bool PipelineReadsMedia() override { return true; }

 private:
  SNDRESULT SeekToRequest();

  const uint8_t* m_first = nullptr;  // the first sample frame
  uint32_t m_blockAlign = 0;
};

class CSndSrcMemADPCM final : public CSndSrcMemBase {
 public:
  explicit CSndSrcMemADPCM(CSndVoiceInstance* instance) : CSndSrcMemBase(instance) {}
  ~CSndSrcMemADPCM() override { FreeDecodeBuffer(); }

  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override { FreeDecodeBuffer(); }
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT ExecuteSeek() override;
  bool CanRelocateMedia() override { return true; }
  SNDRESULT RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) override;
  SNDRESULT OnLoopComplete(bool last) override;

 private:
  // Position on the block of `frame`; the frames before it are dropped
  // downstream. 2 past the end.
  SNDRESULT PlaceAt(uint32_t frame);
  void FreeDecodeBuffer();

  const uint8_t* m_data = nullptr;   // the first block group
  const uint8_t* m_block = nullptr;  // the current block group
  uint16_t m_blockAlign = 0;
  int16_t* m_decoded = nullptr;
  uint32_t m_channels = 0;
};

class CSndSrcFilePCM final : public CSndSrcFileBase {
 public:
  explicit CSndSrcFilePCM(CSndVoiceInstance* instance) : CSndSrcFileBase(instance), m_reader(0) {}

  SNDRESULT StopSource() override;
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override;
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT ExecuteSeek() override;
  bool PipelineReadsMedia() override { return (m_fileFlags & kFromPrefetch) != 0; }
  SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size) override;
  float GetThroughput() override;
  SNDRESULT FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) override;

 private:
  CSndPcmStreamReader m_reader;
  SndMediaFormat m_format;
};

class CSndSrcFileADPCM final : public CSndSrcFileBase {
 public:
  explicit CSndSrcFileADPCM(CSndVoiceInstance* instance) : CSndSrcFileBase(instance), m_reader(1) {}
  ~CSndSrcFileADPCM() override { FreeDecodeBuffer(); }

  SNDRESULT StopSource() override;
  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override { FreeDecodeBuffer(); }
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT ExecuteSeek() override;
  SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size) override;
  float GetThroughput() override;
  SNDRESULT FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) override;

 private:
  void FreeDecodeBuffer();

  CSndAdpcmStreamReader m_reader;
  SndMediaFormat m_format;
  int16_t* m_decoded = nullptr;
};

// The source for a playback instance by its source type and codec: the
// four above, the host of a source plug-in, a codec registered at start-up,
// or null (no source type, an unknown codec or type).
CSndSrcNodeBase* SndMakeVoiceSource(CSndVoiceInstance* instance);
