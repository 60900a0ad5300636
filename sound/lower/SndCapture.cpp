/*
 * Writes a WAV capture through a stream of the stream manager. Start builds the header and opens
 * the file, WriteData appends samples and counts their bytes, and AddMarker keeps texts in memory
 * against the current sample position. Finish writes the markers behind the data, goes back to put
 * the final sizes into the header and frees the capture. The byte count ties these together, as
 * both marker positions and header sizes are derived from it.
 */
#include "sound/lower/SndCapture.h"

#include <new>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

inline SndPoolId Pool() { return SND::DefaultPoolId(); }

// Returns a new string from the pool holding a followed by b, or null when memory is short. A null
// b gives a plain copy. The caller owns the result.
char* CopyText(const char* a, const char* b) {
  const size_t la = strlen(a), lb = b ? strlen(b) : 0;
  char* out = static_cast<char*>(SND::MemoryMgr::Allocate(Pool(), la + lb + 1));
  if (!out) return nullptr;
  memcpy(out, a, la);
  if (lb) memcpy(out + la, b, lb);
  out[la + lb] = 0;
  return out;
}

}  // namespace

// ---- writer ---------------------------------------------------------------------------------

SNDRESULT CSndCaptureFileWriter::Write(const void* bytes, uint32_t size, int8_t priority) {
  if (!m_stream) return SND_Fail;
  uint32_t written = 0;
  return m_stream->Write(const_cast<void*>(bytes), size, true, priority, 0.0f, written);
}

SNDRESULT CSndCaptureFileWriter::Open(const char* fileName, const SndCaptureHeader& header) {
  // A writer that already has a stream reports success without opening or writing anything.
  if (m_stream) return SND_Success;
  CSndStreamMgr* mgr = SND::StreamMgr::GetInstance();
  if (!mgr) return SND_Fail;
  SndFileOpenFlags flags{};
  flags.companyId = 0;
  flags.codecId = 1;
  flags.cacheId = SND::StreamMgr::SND_NO_CACHE_ID;
  SNDRESULT r = mgr->CreateStdStream(fileName, &flags, SND_OPEN_WRITE_OVERWRITE, m_stream, true);
  if (r != SND_Success) {
    // A null m_stream is how the other methods recognise a writer with no open file, so each
    // failure path here restores it.
    m_stream = nullptr;
    return r;
  }
  r = Write(&header, SND_CAPTURE_HEADER_SIZE, 100);
  if (r != SND_Success) {
    m_stream->Destroy();
    m_stream = nullptr;
  }
  return r;
}

SNDRESULT CSndCaptureFileWriter::Close(const SndCaptureHeader& header) {
  if (!m_stream) return SND_Fail;
  int64_t moved = 0;
  // The header has a fixed size, so writing it again at offset 0 replaces exactly the first 46
  // bytes and leaves the samples in place.
  SNDRESULT r = m_stream->Seek(0, SND_MOVE_BEGIN, moved);
  if (r == SND_Success) r = Write(&header, SND_CAPTURE_HEADER_SIZE, 0);
  // The stream is closed even when the seek or the write failed; r still carries that failure to
  // the caller.
  m_stream->Destroy();
  m_stream = nullptr;
  return r;
}

SNDRESULT CSndCaptureFileWriter::WriteStream(const void* bytes, uint32_t size) { return Write(bytes, size, 0); }

// Frees the writer itself, so the pointer must not be used afterwards. After Close there is no
// stream left and only the object goes.
void CSndCaptureFileWriter::Destroy() {
  if (m_stream) m_stream->Destroy();
  m_stream = nullptr;
  SndDelete(Pool(), this);
}

CSndCaptureFileWriter* CSndCaptureWriterFactory::CreateWriter() { return SndNew<CSndCaptureFileWriter>(Pool()); }

CSndCaptureWriterFactory* CSndCaptureWriterFactory::Get() {
  static CSndCaptureWriterFactory factory;
  return &factory;
}

// ---- capture file ---------------------------------------------------------------------------

CSndCaptureFile* CSndCaptureFile::Start(const char* fileName, uint32_t channels, uint32_t sampleRate, uint32_t bits,
                                        uint16_t formatTag) {
  CSndCaptureFileWriter* writer = CSndCaptureWriterFactory::Get()->CreateWriter();
  if (!writer) return nullptr;
  void* mem = SND::MemoryMgr::Allocate(Pool(), sizeof(CSndCaptureFile));
  if (!mem) {
    // No capture owns the writer yet, so it has to be destroyed here.
    writer->Destroy();
    return nullptr;
  }
  auto* capture = new (mem) CSndCaptureFile();
  capture->m_writer = writer;
  SndCaptureHeader& h = capture->m_header;
  // Bytes per sample frame: 2 channels of 16 bits give 4, and at 48000 Hz bytesPerSecond becomes
  // 192000.
  const uint32_t blockAlign = channels * bits / 8;
  memcpy(h.riff, "RIFF", 4);
  h.riffSize = 0xFFFFFFFFu;
  memcpy(h.wave, "WAVE", 4);
  memcpy(h.fmt, "fmt ", 4);
  // The format chunk's body is 18 bytes: 16 bytes of format fields and the 2 bytes of extraSize.
  h.fmtSize = 18;
  h.formatTag = formatTag;
  h.channels = uint16_t(channels);
  h.sampleRate = sampleRate;
  h.bytesPerSecond = sampleRate * blockAlign;
  h.blockAlign = uint16_t(blockAlign);
  h.bitsPerSample = uint16_t(bits);
  h.extraSize = 0;
  memcpy(h.data, "data", 4);
  h.dataSize = 0xFFFFFFFFu;
  if (writer->Open(fileName, h) != SND_Success) {
    // Release frees the writer together with the capture, so nothing else needs undoing.
    capture->Release();
    return nullptr;
  }
  return capture;
}

SNDRESULT CSndCaptureFile::WriteData(const void* bytes, uint32_t size) {
  if (!m_writer) return SND_Fail;
  SNDRESULT r = m_writer->WriteData(bytes, size);
  // Failed writes are not counted, since this total later becomes dataSize and the base of marker
  // positions.
  if (r == SND_Success) m_dataBytes += size;
  return r;
}

SNDRESULT CSndCaptureFile::AddMarker(const char* text) {
  if (!m_writer) return SND_Fail;
  // Positions are in sample frames: 4000 bytes at a block size of 4 give 1000. The test avoids a
  // division by zero.
  const uint32_t position = m_header.blockAlign ? m_dataBytes / m_header.blockAlign : 0;
  // The byte count never shrinks, so positions never go back and only the last marker can share
  // the current one.
  if (m_markerCount && m_markers[m_markerCount - 1].position == position) {
    Marker& last = m_markers[m_markerCount - 1];
    // The joined text is made before the old one is released, so a failed allocation leaves the
    // marker as it was. "a" followed by "b" becomes "ab", with no separator.
    char* joined = CopyText(last.text, text);
    if (!joined) return SND_InsufficientMemory;
    SND::MemoryMgr::Release(Pool(), last.text);
    last.text = joined;
    return SND_Success;
  }
  if (m_markerCount == m_markerCapacity) {
    auto* grown = static_cast<Marker*>(SND::MemoryMgr::Allocate(Pool(), sizeof(Marker) * (m_markerCapacity + 1)));
    if (!grown) return SND_InsufficientMemory;
    if (m_markers) {
      // The text pointers move to the new array and keep their owner, so only the old array is
      // released.
      memcpy(grown, m_markers, sizeof(Marker) * m_markerCount);
      SND::MemoryMgr::Release(Pool(), m_markers);
    }
    m_markers = grown;
    ++m_markerCapacity;
  }
  char* copy = CopyText(text, nullptr);
  if (!copy) return SND_InsufficientMemory;
  // The id is advanced only once the text is copied. The first marker gets id 1.
  m_markers[m_markerCount++] = Marker{++m_lastCueId, position, copy};
  return SND_Success;
}

SNDRESULT CSndCaptureFile::WriteMarkerChunks(uint32_t* chunkBytes) {
  struct CuePoint {
    uint32_t id, position;
    char chunk[4];
    uint32_t chunkStart, blockStart, sampleOffset;
  };
  uint32_t labels = 0;
  for (uint32_t i = 0; i < m_markerCount; ++i) {
    const uint32_t L = uint32_t(strlen(m_markers[i].text)) + 1;
    // Each label takes 12 bytes of head, the text with its terminator and a pad byte if that
    // length is odd. "hi" has L = 3 and takes 12 + 3 + 1 = 16. The writing loop below must produce
    // the same bytes, because this sum goes into the list header first.
    labels += 12 + L + (L & 1);
  }
  const uint32_t cueHead[3] = {0x20657563u /* "cue " */, 4 + 24 * m_markerCount, m_markerCount};
  // Marker chunks use WriteStream directly and bypass the capture's WriteData, so m_dataBytes
  // keeps counting samples alone.
  SNDRESULT r = m_writer->WriteStream(cueHead, 12);
  for (uint32_t i = 0; r == SND_Success && i < m_markerCount; ++i) {
    CuePoint cue = {m_markers[i].cueId, m_markers[i].position, {'d', 'a', 't', 'a'}, 0, 0, m_markers[i].position};
    r = m_writer->WriteStream(&cue, 24);
  }
  const uint32_t listHead[3] = {0x5453494Cu /* "LIST" */, 4 + labels, 0x6C746461u /* "adtl" */};
  if (r == SND_Success) r = m_writer->WriteStream(listHead, 12);
  for (uint32_t i = 0; r == SND_Success && i < m_markerCount; ++i) {
    const uint32_t L = uint32_t(strlen(m_markers[i].text)) + 1;
    // The label's size covers the cue id and the text but not the pad byte, as RIFF requires.
    const uint32_t head[3] = {0x6C62616Cu /* "labl" */, 4 + L, m_markers[i].cueId};
    r = m_writer->WriteStream(head, 12);
    if (r == SND_Success) r = m_writer->WriteStream(m_markers[i].text, L);
    const uint8_t pad = 0;
    if (r == SND_Success && (L & 1)) r = m_writer->WriteStream(&pad, 1);
  }
  *chunkBytes = 12 + 24 * m_markerCount + 12 + labels;
  return r;
}

SNDRESULT CSndCaptureFile::Finish() {
  if (!m_writer) return SND_Success;
  uint32_t chunkBytes = 0;
  if (m_markerCount) (void)WriteMarkerChunks(&chunkBytes);
  // 38 is the 46-byte header without the RIFF tag and its size field. With 1000 data bytes and one
  // marker "hi", the chunks take 12 + 24 + 12 + 16 = 64 bytes, and riffSize is 1102 for a file of
  // 1110 bytes.
  m_header.riffSize = 38 + m_dataBytes + chunkBytes;
  m_header.dataSize = m_dataBytes;
  SNDRESULT r = m_writer->Close(m_header);
  Release();
  return r;
}

// Ends with the object itself gone. It was built by placement new in pool memory, so the
// destructor is called by hand before the memory goes back.
void CSndCaptureFile::Release() {
  if (m_writer) m_writer->Destroy();
  m_writer = nullptr;
  for (uint32_t i = 0; i < m_markerCount; ++i) SND::MemoryMgr::Release(Pool(), m_markers[i].text);
  if (m_markers) SND::MemoryMgr::Release(Pool(), m_markers);
  this->~CSndCaptureFile();
  SND::MemoryMgr::Release(Pool(), this);
}
