// Output capture files: what one output device plays, as 16-bit PCM WAV with
// optional text markers (a cue chunk and a list of labels after the data).
// The file is written through a standard stream of the stream manager, so it
// goes through the game's file hook like every other file. The header is
// written with both sizes all bits set when the capture starts and rewritten
// with the real sizes when it ends.
#pragma once

#include "sound/core/SndTypes.h"

namespace SND {
namespace StreamMgr {
class ISndStdStream;
}
}  // namespace SND

constexpr uint32_t SND_CAPTURE_HEADER_SIZE = 46;

#pragma pack(push, 1)
struct SndCaptureHeader {
  char riff[4];
  uint32_t riffSize;
  char wave[4];
  char fmt[4];
  uint32_t fmtSize;
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  char data[4];
  uint32_t dataSize;
};
#pragma pack(pop)
static_assert(sizeof(SndCaptureHeader) == SND_CAPTURE_HEADER_SIZE, "capture header is 46 bytes");

class CSndCaptureFileWriter {
 public:
  virtual ~CSndCaptureFileWriter() {}
  // Creates the file (write, overwrite) and writes the header: 1, or the failure.
  virtual SNDRESULT Open(const char* fileName, const SndCaptureHeader& header);
  // Rewrites the header at the start and closes the stream: the last result.
  virtual SNDRESULT Close(const SndCaptureHeader& header);
  virtual SNDRESULT WriteData(const void* bytes, uint32_t size) { return WriteStream(bytes, size); }
  virtual SNDRESULT WriteStream(const void* bytes, uint32_t size);
  virtual void Destroy();

 protected:
  SNDRESULT Write(const void* bytes, uint32_t size, int8_t priority);
  SND::StreamMgr::ISndStdStream* m_stream = nullptr;
};

class CSndCaptureWriterFactory {
 public:
  virtual ~CSndCaptureWriterFactory() {}
  // A writer without a stream, or null when memory is short.
  virtual CSndCaptureFileWriter* CreateWriter();
  // The one factory, made on first use.
  static CSndCaptureWriterFactory* Get();
};

class CSndCaptureFile {
 public:
  // Opens a capture: null when the writer, the record or the file cannot be made.
  static CSndCaptureFile* Start(const char* fileName, uint32_t channels, uint32_t sampleRate, uint32_t bits = 16,
                                uint16_t formatTag = 1);
  // 2 without a writer, else the write's answer (the data count grows on 1).
  SNDRESULT WriteData(const void* bytes, uint32_t size);
  // A marker at the current position: 1, 2 (no writer) or 52 (memory; the
  // earlier markers stay). Texts at one position join into one label.
  SNDRESULT AddMarker(const char* text);
  // Appends the marker chunks, rewrites the header, closes the file and frees
  // the capture (even when a write fails): the close's answer.
  SNDRESULT Finish();

  const SndCaptureHeader& Header() const { return m_header; }
  uint32_t DataBytes() const { return m_dataBytes; }
  uint32_t MarkerCount() const { return m_markerCount; }

 private:
  struct Marker {
    uint32_t cueId;
    uint32_t position;
    char* text;
  };
  CSndCaptureFile() = default;
  void Release();
  SNDRESULT WriteMarkerChunks(uint32_t* chunkBytes);

  SndCaptureHeader m_header;
  Marker* m_markers = nullptr;
  uint32_t m_markerCount = 0;
  uint32_t m_markerCapacity = 0;
  uint32_t m_lastCueId = 0;
  uint32_t m_dataBytes = 0;
  CSndCaptureFileWriter* m_writer = nullptr;
};
