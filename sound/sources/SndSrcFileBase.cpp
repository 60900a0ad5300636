/*
 * Feeds a codec from a file stream, one buffer at a time. StartSource opens the stream, parses the
 * header from prefetched media or the first stream buffer, and may then wait for enough data;
 * BeginFill and FetchStreamBuffer serve the fills after that, through the cursor m_read and
 * m_left. The reader runs ahead of playback, so m_readerLoopLead counts the loop ends it has
 * passed that playback has not, and m_loopsRemaining minus that lead tells which pass is being
 * read. Seeks move the stream and reset the lead.
 */
#include "sound/sources/SndSrcFileBase.h"

#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPositionStore.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/sources/SndMediaStreaming.h"
#include "sound/stream/SndStreamMgr.h"

using SND::StreamMgr::ISndAutoStream;

namespace {

// Truncates and clamps to 0 to 100, so 56.7 gives 56. The negated test also turns NaN into 0
// before the cast.
int8_t StreamPriority(float priority) {
  if (!(priority > 0.0f)) return 0;
  return priority >= 100.0f ? int8_t(100) : int8_t(priority);
}

}  // namespace

CSndSrcFileBase::CSndSrcFileBase(CSndVoiceInstance* instance) : CSndSrcBaseEx(instance) {}

CSndSrcFileBase::~CSndSrcFileBase() {
  if (m_stream) CSndSrcFileBase::StopSource();
  if (m_ownedEnvelope) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), m_ownedEnvelope);
}

SNDRESULT CSndSrcFileBase::OpenStream() {
  CSndStreamMgr* mgr = SND::StreamMgr::GetInstance();
  const CSndSourceDescription* d = m_instance->pSource;
  if (!mgr || !d) return SND_Fail;
  const uint16_t type = d->typeWord;
  SndFileOpenFlags flags{};
  flags.companyId = (type & SND_SOURCE_EXTERNAL) ? 1 : 0;
  flags.codecId = d->codec >> 16;
  flags.isLanguageSpecific = (type & SND_SOURCE_LANGUAGE_SPECIFIC) ? 1 : 0;
  flags.clientFlag = (type & SND_SOURCE_CLIENT_FLAG) ? 1 : 0;
  flags.cacheId = (type & (SND_SOURCE_EXTERNAL | SND_SOURCE_NO_CACHE)) ? 0xFFFFFFFFu : d->file;
  const SndAutoStreamHeuristics heuristics{1.0f, 0, 0, 0, StreamPriority(m_instance->fPriority)};
  const SndAutoStreamBufferSettings buffers{0, SND_STREAM_MIN_BUFFER_BYTES, 0};
  SNDRESULT r;
  if (type & SND_SOURCE_BY_NAME) {
    const char* name = static_cast<const char*>(d->data);
    if (!name || !*name) return SND_Fail;
    r = mgr->CreateAutoStream(name, &flags, heuristics, &buffers, m_stream, false);
  } else {
    if (!d->file) return SND_Fail;
    r = mgr->CreateAutoStream(d->file, &flags, heuristics, &buffers, m_stream, false);
  }
  if (r != SND_Success) {
    m_stream = nullptr;
    return SND_Fail;
  }
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::AcceptStreamBuffer(const uint8_t* buffer, uint32_t size, bool fromPrefetch) {
  m_filePos += size;
  // A seek may land before the offset asked for; m_skip holds the surplus bytes, dropped here from
  // the front of the buffer.
  const uint32_t skip = m_skip < size ? m_skip : size;
  m_read = buffer + skip;
  m_left = size - skip;
  m_skip -= skip;
  if (fromPrefetch)
    m_fileFlags |= kFromPrefetch;
  else
    m_fileFlags &= uint8_t(~kFromPrefetch);
  // The reader is in the last pass (an endless loop has none until it is
  // told to stop looping).
  const bool lastPass = m_loopsRemaining != 0 && int32_t(m_loopsRemaining) - int32_t(m_readerLoopLead) == 1;
  const uint32_t limit = lastPass ? DataEnd() : m_loopEndPos;
  if (m_filePos < limit) {
    m_skip = 0;
    return SND_Success;
  }
  // Bytes beyond the limit are cut off the tail. With a loop end at 10000, a 4096-byte buffer read
  // from 8192 ends at 12288, so past is 2288 and 1808 bytes stay. The clamp covers a buffer whose
  // usable bytes all lie beyond the limit.
  const uint32_t past = m_filePos - limit;
  m_left = past < m_left ? m_left - past : 0;
  if (lastPass) {
    m_fileFlags |= kEndReached;
    return SND_Success;
  }
  int64_t actual = 0;
  // The stream turns back while the bytes of this buffer are still to be played. If the loop
  // starts at 5000 and the seek lands at 4096, the next buffer drops its first 904 bytes.
  if (m_stream->Seek(m_loopStartPos, SND_MOVE_BEGIN, actual) != SND_Success) return SND_Fail;
  m_filePos = uint32_t(actual);
  m_skip = m_loopStartPos - m_filePos;
  ++m_readerLoopLead;
  // Only one pass is left to read, and it must run past the loop end to the data end, so the
  // stream's loop region is removed.
  if (int32_t(m_loopsRemaining) - int32_t(m_readerLoopLead) == 1) ClearStreamLoop();
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::FetchStreamBuffer() {
  SndAutoStreamHeuristics h;
  m_stream->Heuristics(h);
  const int8_t priority = StreamPriority(m_instance->fPriority);
  if (h.priority != priority) {
    h.priority = priority;
    m_stream->SetHeuristics(h);
  }
  void* buffer = nullptr;
  uint32_t size = 0;
  const SNDRESULT r = m_stream->NextBuffer(buffer, size, false);
  if (r != SND_DataReady && r != SND_NoMoreData) return r;
  // Set before the size test so that ReleaseStreamBuffer gives back an empty buffer too.
  m_fileFlags |= kHoldsStreamBuffer;
  if (!size) return SND_Fail;
  const SNDRESULT a = AcceptStreamBuffer(static_cast<const uint8_t*>(buffer), size, false);
  return a == SND_Success ? SND_DataReady : a;
}

// Prefetched media never goes back to the stream. kPrefetchInUse stays set, because the envelope
// may still point into that media after the cursor has left it.
void CSndSrcFileBase::ReleaseStreamBuffer() {
  if (m_fileFlags & kBufferIsPrefetch)
    m_fileFlags &= uint8_t(~kBufferIsPrefetch);
  else if ((m_fileFlags & kHoldsStreamBuffer) && m_stream)
    m_stream->ReleaseStreamBuffer();
  m_fileFlags &= uint8_t(~(kHoldsStreamBuffer | kFromPrefetch));
  m_read = nullptr;
  m_left = 0;
}

// Counts the unread bytes at the cursor plus those the stream holds. Once the wait is over, the
// cleared flag lets later fills through until a seek or a resume from virtual sets it again.
SNDRESULT CSndSrcFileBase::CheckPrebuffering(SNDRESULT notYet) {
  if (!(m_flags & kWaitForPrebuffering)) return SND_Success;
  uint32_t buffered = 0;
  const SNDRESULT status = m_stream->BufferingStatus(buffered);
  if (status == SND_DataReady || status == SND_NoDataReady) {
    if (uint64_t(m_left) + buffered < m_stream->NominalBuffering()) return notYet;
  } else if (status != SND_NoMoreData) {
    return status;
  }
  m_flags &= uint8_t(~kWaitForPrebuffering);
  return SND_Success;
}

void CSndSrcFileBase::PostBufferingRecord() {
  if (!m_instance->bWantsBufferingStatus || !g_snd.positions || !m_stream) return;
  uint32_t buffered = 0;
  const SNDRESULT status = m_stream->BufferingStatus(buffered);
  int32_t ms = 0;
  uint32_t state = SND_BUFFER_NOTHING_YET;
  if (status != SND_Fail) {
    const uint64_t bytes = uint64_t(m_left) + buffered;
    const float throughput = GetThroughput();
    // Bytes over bytes per millisecond: 19200 bytes at 192 give 100 ms. A throughput of zero or
    // less reports 0 rather than dividing.
    ms = throughput > 0.0f ? int32_t(float(bytes) / throughput) : 0;
    state = status == SND_NoMoreData || bytes >= m_stream->NominalBuffering() ? SND_BUFFER_FULL : SND_BUFFER_PARTLY;
  }
  g_snd.positions->SetBufferStatus(m_instance->playingID, ms, state, this, SndEngineFrameCounter());
}

bool CSndSrcFileBase::BeginFill(SndPipelineState* state) {
  state->buffer.uValidFrames = 0;
  // Never started, refused at its start, or stopped: nothing to read from.
  if (!m_stream) {
    state->eResult = SND_Fail;
    return false;
  }
  PostBufferingRecord();
  const SNDRESULT r = CheckPrebuffering(SND_NoDataReady);
  if (r == SND_Success) return true;
  state->eResult = r;
  return false;
}

SNDRESULT CSndSrcFileBase::KeepEnvelopeData(const uint8_t* data, uint32_t size) {
  if (!data) return SND_Success;
  // Prefetched media stays in memory, so a pointer will do; bytes in a stream buffer are gone once
  // it is released, so they are copied.
  if (m_fileFlags & kPrefetchInUse) {
    SetEnvelope(data, size);
    return SND_Success;
  }
  if (m_ownedEnvelope) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), m_ownedEnvelope);
  m_ownedEnvelope = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), size ? size : 1));
  if (!m_ownedEnvelope) return SND_InsufficientMemory;
  memcpy(m_ownedEnvelope, data, size);
  SetEnvelope(m_ownedEnvelope, size);
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::TuneStream(float throughput, uint32_t granularity) {
  SndAutoStreamHeuristics h;
  m_stream->Heuristics(h);
  h.throughput = throughput;
  GetLoopPositions(m_loopsRemaining != 1, &h.loopStart, &h.loopEnd);
  h.priority = StreamPriority(m_instance->fPriority);
  if (m_stream->SetHeuristics(h) != SND_Success) return SND_Fail;
  return m_stream->SetMinBufferSize(granularity) == SND_Success ? SND_Success : SND_Fail;
}

void CSndSrcFileBase::GetLoopPositions(bool looping, uint32_t* start, uint32_t* end) const {
  *start = looping ? m_loopStartPos : 0;
  *end = looping ? m_loopEndPos : 0;
}

SNDRESULT CSndSrcFileBase::SetStreamPosition(uint32_t offset) {
  int64_t actual = 0;
  if (m_stream->Seek(offset, SND_MOVE_BEGIN, actual) != SND_Success) return SND_Fail;
  m_filePos = uint32_t(actual);
  m_skip = offset - m_filePos;
  return SND_Success;
}

void CSndSrcFileBase::ClearStreamLoop() {
  if (!m_stream) return;
  SndAutoStreamHeuristics h;
  m_stream->Heuristics(h);
  h.loopStart = h.loopEnd = 0;
  m_stream->SetHeuristics(h);
}

void CSndSrcFileBase::ResetStreamHeuristics() {
  SndAutoStreamHeuristics h;
  m_stream->Heuristics(h);
  GetLoopPositions(m_loopsRemaining != 1, &h.loopStart, &h.loopEnd);
  m_stream->SetHeuristics(h);
  m_fileFlags &= uint8_t(~kEndReached);
  if (m_instance->bWaitForPrebuffering)
    m_flags |= kWaitForPrebuffering;
  else
    m_flags &= uint8_t(~kWaitForPrebuffering);
}

SNDRESULT CSndSrcFileBase::SeekStreamToFrame(uint32_t frame) {
  if (!m_stream || frame >= m_totalFrames) return SND_Fail;
  uint32_t reached = frame, offset = 0;
  if (FrameToFileOffset(frame, &reached, &offset) != SND_Success) return SND_Fail;
  // Reader and playback restart from the same frame, so no loop end lies between them any more.
  m_readerLoopLead = 0;
  if (SetStreamPosition(offset) != SND_Success) return SND_Fail;
  ResetStreamHeuristics();
  m_position = reached;
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::SeekToTarget() {
  const uint32_t target = ComputeSeekTarget();
  const SNDRESULT r = SeekStreamToFrame(target);
  ClearSeekRequest();
  // The reached frame may be earlier than the target, and the rest must be dropped after decoding:
  // target 1000 on a block starting at 960 leaves 40.
  if (r == SND_Success) m_instance->uSeekFrames = target - m_position;
  return r;
}

SNDRESULT CSndSrcFileBase::ExecuteSeek() {
  const SNDRESULT r = SeekToTarget();
  // Whatever the result, the held bytes belong to the old place. Releasing leaves m_filePos and
  // m_skip alone, so the position just set survives for the next buffer.
  ReleaseStreamBuffer();
  return r;
}

bool CSndSrcFileBase::TryPrefetchedMedia() {
  const CSndSourceDescription* d = m_instance->pSource;
  if (!d || !(d->typeWord & SND_SOURCE_PREFETCHED) || (m_instance->uSeekRequest & SND_SEEK_PENDING)) return false;
  if (!m_instance->pMedia || !m_instance->uMediaSize) return false;
  // Set before ParseHeader, which may reach KeepEnvelopeData, where kPrefetchInUse chooses between
  // pointing and copying.
  m_fileFlags |= kBufferIsPrefetch | kPrefetchInUse;
  const uint32_t size = m_instance->uMediaSize;
  if (ParseHeader(m_instance->pMedia, size) != SND_Success) {
    m_fileFlags &= uint8_t(~(kBufferIsPrefetch | kPrefetchInUse));
    m_markers.Term();
    return false;
  }
  const uint32_t bufferStart = m_filePos;
  AcceptStreamBuffer(m_instance->pMedia, size, true);
  // The stream carries on right after the prefetched bytes, unless AcceptStreamBuffer already sent
  // it to the loop start or found the end of the data in memory.
  if (!m_readerLoopLead && !(m_fileFlags & kEndReached)) SetStreamPosition(size);
  // The data starts after the header.
  const uint32_t at = bufferStart + uint32_t(m_read - m_instance->pMedia);
  if (m_dataOffset > at) {
    // With data at offset 44 and a 4096-byte buffer from 0, the cursor moves to 44 and 4052 bytes
    // remain; a header longer than the buffer uses it all up.
    const uint32_t move = m_dataOffset - at < m_left ? m_dataOffset - at : m_left;
    m_read += move;
    m_left -= move;
  }
  m_fileFlags |= kHeaderParsed;
  return true;
}

SNDRESULT CSndSrcFileBase::ReadFirstBuffer() {
  if (m_instance->bWaitForPrebuffering) m_flags |= kWaitForPrebuffering;
  void* buffer = nullptr;
  uint32_t size = 0;
  SNDRESULT r = m_stream->NextBuffer(buffer, size, false);
  // No data yet is not a failure: the stream stays open, and a later StartSource comes straight
  // back here through OpenAndParseHeader.
  if (r == SND_NoDataReady) return SND_NotReadyYet;
  if (r != SND_NoMoreData && r != SND_DataReady) return SND_Fail;
  m_fileFlags |= kHoldsStreamBuffer;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  r = ParseHeader(bytes, size);
  if (r != SND_Success) {
    ReleaseStreamBuffer();
    return r;
  }
  if (!(m_instance->uSeekRequest & SND_SEEK_PENDING) || m_seekAfterHeader) {
    const uint32_t bufferStart = m_filePos;
    AcceptStreamBuffer(bytes, size, false);
    const uint32_t at = bufferStart + uint32_t(m_read - bytes);
    if (m_dataOffset > at) {
      const uint32_t move = m_dataOffset - at < m_left ? m_dataOffset - at : m_left;
      m_read += move;
      m_left -= move;
    }
    if (!m_left && (m_fileFlags & kEndReached) == 0) ReleaseStreamBuffer();
  } else {
    r = SeekToTarget();
    ReleaseStreamBuffer();
    if (r != SND_Success) return SND_Fail;
  }
  m_fileFlags |= kHeaderParsed;
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::OpenAndParseHeader(bool* fromPrefetch) {
  *fromPrefetch = false;
  if (m_fileFlags & kHeaderParsed) return SND_Success;
  if (!m_stream) {
    if (OpenStream() != SND_Success) return SND_Fail;
    *fromPrefetch = TryPrefetchedMedia();
    // Started only now, so that the stream begins with the position and heuristics the prefetched
    // media has set.
    const SNDRESULT started = m_stream->Start();
    if (*fromPrefetch) return started;
  }
  return ReadFirstBuffer();
}

SNDRESULT CSndSrcFileBase::StartSource() {
  bool fromPrefetch = false;
  const SNDRESULT r = OpenAndParseHeader(&fromPrefetch);
  if (r != SND_Success || fromPrefetch) return r;
  PostBufferingRecord();
  return CheckPrebuffering(SND_NotReadyYet);
}

SNDRESULT CSndSrcFileBase::StopSource() {
  if (m_stream) {
    // Destroying the stream takes back whatever buffer it gave out.
    m_stream->Destroy();
    m_stream = nullptr;
  }
  m_fileFlags &= uint8_t(~(kHoldsStreamBuffer | kBufferIsPrefetch | kFromPrefetch));
  m_read = nullptr;
  m_left = 0;
  return CSndSrcBaseEx::StopSource();
}

void CSndSrcFileBase::EnterVirtual(uint32_t behaviour) {
  if (m_stream) m_stream->Stop();
  // Both behaviours seek on return, which makes the held bytes useless; a plain resume keeps the
  // buffer and reads on from it.
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING || behaviour == SND_VIRTUAL_FROM_ELAPSED) ReleaseStreamBuffer();
  PostBufferingRecord();
}

SNDRESULT CSndSrcFileBase::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  if (!m_stream) return SND_Fail;
  SNDRESULT r = SND_Success;
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) {
    m_loopsRemaining = m_instance->uLoopCount;
    r = SeekStreamToFrame(0);
  } else if (behaviour == SND_VIRTUAL_RESUME) {
    if (m_instance->bWaitForPrebuffering) m_flags |= kWaitForPrebuffering;
  } else if (useSeek) {
    r = SeekToTarget();
  } else {
    // Resume where the skipped frames left off; a codec with blocks lands on
    // its block and the frames before the position are dropped downstream.
    const uint32_t wanted = m_position;
    r = SeekStreamToFrame(wanted);
    if (r == SND_Success)
      m_instance->uSeekFrames = wanted - m_position;
    else
      r = SeekStreamToFrame(0);
  }
  if (r != SND_Success) return r;
  return m_stream->Start();
}

SNDRESULT CSndSrcFileBase::StopLooping() {
  // Makes the pass being read the last one. With a lead of 2 this gives 3, because playback must
  // still go through the two loop ends already read.
  m_loopsRemaining = uint16_t(m_readerLoopLead + 1);
  ClearStreamLoop();
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::OnLoopComplete(bool last) {
  // Both counts drop together, so their difference, the pass being read, does not change: 3 and 1
  // become 2 and 0. An endless loop keeps m_loopsRemaining at 0.
  if (!last && m_readerLoopLead) --m_readerLoopLead;
  if (m_loopsRemaining > 1) --m_loopsRemaining;
  return last ? SND_NoMoreData : SND_DataReady;
}

SNDRESULT CSndSrcFileBase::RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) {
  // Pointers keep their offset into the moved media. The cursor and the envelope are tested apart,
  // since the envelope can stay there after the cursor has moved to stream buffers.
  if ((m_fileFlags & kFromPrefetch) && m_read) m_read = newMedia + (m_read - oldMedia);
  if (m_envelope && (m_fileFlags & kPrefetchInUse)) m_envelope = newMedia + (m_envelope - oldMedia);
  return SND_Success;
}

SNDRESULT CSndSrcFileBase::ParseBuiltInHeader(uint32_t codec, const uint8_t* buffer, uint32_t size,
                                              SndMediaFormat* format) {
  SndStreamedMedia m;
  SNDRESULT r = SndOpenStreamedMedia(codec, buffer, size, m_loopsRemaining, &m_markers, &m);
  if (r != SND_Success) return r;
  *format = m.format;
  PublishFormat(m.format.uSampleRate, m.format.channelConfig, m.format.uSampleFormat);
  SetMediaLayout(m.uTotalFrames, m.uDataSize, m.uDataOffset, m.uLoopStart, m.uLoopEnd);
  // TuneStream below hands these positions to the stream, so they must be set first.
  m_loopStartPos = m.uLoopStartPos;
  m_loopEndPos = m.uLoopEndPos;
  r = KeepEnvelopeData(m.envelope.pData, m.envelope.uSize);
  if (r == SND_Success && TuneStream(m.fThroughput, m.uGranularity) != SND_Success) r = SND_Fail;
  if (r != SND_Success) m_markers.Term();
  return r;
}
