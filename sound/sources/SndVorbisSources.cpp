/*
 * Plays codec-4 media in two ways: one source decodes straight from media in memory, the other
 * from stream buffers that arrive piece by piece. Both check the header and layout, take a shared
 * decoder setup from a cache, then decode packets into one 16-bit output buffer per source. The
 * data starts with the seek table, then a two-byte setup length, the setup, perhaps a gap, and the
 * packets. First-packet offsets count from the start of the data, loop offsets from the end of the
 * seek table. A seek lands on a seek point at or before the target, and resetting the decoder then
 * drops the frames in between.
 */
#include "sound/sources/SndVorbisSources.h"

#include <string.h>

#include <new>

#include "sound/core/SndMemoryMgr.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

// Buffers allocated here go back to this same pool, so an allocation and its release must both use
// it.
SndPoolId Pool() { return SND::LowerEnginePoolId(); }

template <class T>
void* NewSource(CSndVoiceInstance* instance) {
  void* p = SndAllocVoiceSource(sizeof(T));
  // The cast comes before the conversion to void*, so the caller must read the pointer back as a
  // CSndSrcNodeBase*, not as a T*.
  return p ? static_cast<CSndSrcNodeBase*>(new (p) T(instance)) : nullptr;
}

// The parsed header of codec-4 media: where its parts lie.
struct Codec4Header {
  SndMediaFormat format;
  SndVorbisStreamParams params;
  uint32_t loopStart = 0, loopEnd = 0;  // frames, end inclusive
  uint32_t dataSize = 0, dataOffset = 0;
  SndMediaChunkRef envelope;
};

// Parses and checks the header; the loop region defaults to the whole
// media. On failure the marker list is left empty.
SNDRESULT ParseCodec4(const uint8_t* buffer, uint32_t size, SndSourceMarkerList* markers, Codec4Header* h) {
  SndMediaChunkRef record;
  SNDRESULT r = CSndMediaHeaderParser::Parse(buffer, size, &record, markers, &h->loopStart, &h->loopEnd,
                                             &h->dataSize, &h->dataOffset, &h->envelope, nullptr);
  if (r == SND_Success) r = SndVorbisReadFormat(record, &h->format, &h->params);
  const uint32_t total = h->params.totalFrames;
  // An end of 0 stands for no loop region: media of 1000 frames gets 0 to 999.
  if (r == SND_Success && h->loopEnd == 0) h->loopEnd = total ? total - 1 : 0;
  // The end is inclusive, so with 1000 frames an end of 999 passes and 1000 fails. Empty media
  // fails too.
  if (r == SND_Success && (!total || h->loopEnd < h->loopStart || h->loopEnd >= total)) r = SND_Fail;
  if (r != SND_Success) SndDropMarkers(markers);
  return r;
}

}  // namespace

// --- what both sources share ------------------------------------------------------------

SNDRESULT SndVorbisCodec::CheckLayout(uint32_t dataSize, uint32_t setupSize) const {
  const SndVorbisStreamParams& p = params;
  // Widened to 64 bits so that the sums below cannot wrap and slip past the comparisons.
  const uint64_t table = p.seekTableSize;
  const uint64_t firstPacket = table + 2 + setupSize;
  if (table + 2 > dataSize || firstPacket > dataSize) return SND_Fail;
  // A gap between setup and first packet is allowed, an overlap is not. With a table of 8 bytes
  // and a setup of 100, the first packet may start at 110 or later.
  if (p.firstPacketOffset < firstPacket || p.firstPacketOffset > dataSize) return SND_Fail;
  if (p.loopStartOffset > p.loopEndOffset || table + p.loopEndOffset > dataSize) return SND_Fail;
  // The loop offset lacks the table size, the first packet's includes it, so the table is added
  // before comparing. A loop may not start inside the setup.
  if (table + p.loopStartOffset < p.firstPacketOffset) return SND_Fail;
  return SND_Success;
}

// Takes a reference on the cached setup for these parameters; Term gives it back, also when the
// decoder's init fails here.
SNDRESULT SndVorbisCodec::StartDecoder(const uint8_t* setup, uint32_t size) {
  const SndVorbisSetup* s = SndVorbisSetupCacheAcquire(params, setup, size);
  if (!s) return SND_Fail;
  // Set before the init, so that Term releases the setup even if the init fails.
  holdsSetup = true;
  decoder.setup = s;
  return SndVorbisDecoderInit(&decoder, params.channels) == 1 ? SND_Success : SND_Fail;
}

// Finds the last seek point at or before `frame` by summing table entries, each a 16-bit frame
// count and a 16-bit byte count. With a 12-byte table of (1000, 400), (1000, 280), (1000, 310),
// frame 2500 stops at the third entry: position 2000, offset 12 + 680 = 692. The caller has to
// drop the other 500 frames.
bool SndVorbisCodec::Walk(uint32_t frame, uint32_t dataSize, uint32_t* position, uint32_t* offset) const {
  *position = 0;
  *offset = params.firstPacketOffset;
  // The start needs no table, so media without one still plays from frame 0.
  if (frame == 0) return true;
  const uint32_t entries = params.seekTableSize / 4;
  if (!seekTable || !entries) return false;
  uint64_t f = 0, b = 0;
  bool passed = false;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = seekTable + 4 * i;
    const uint32_t frames = SndReadLE16(e), bytes = SndReadLE16(e + 2);
    // Strictly less: a frame exactly on a boundary belongs to the next entry and needs nothing
    // dropped.
    if (frame < f + frames) break;
    f += frames;
    b += bytes;
    passed = true;
  }
  // Inside the first entry the start is the first packet, already set above. The table's end would
  // be wrong, since the setup lies there.
  if (!passed) return true;
  // Byte counts run from the end of the table, so the first entry's count also covers the setup
  // and the gap.
  const uint64_t at = params.seekTableSize + b;
  if (at < params.firstPacketOffset || at >= dataSize) return false;
  *position = uint32_t(f);
  *offset = uint32_t(at);
  return true;
}

// Allocates once and keeps the buffer until FreeOutput. Later calls ignore `frames`, so they must
// not ask for more than the first one did.
SNDRESULT SndVorbisCodec::AllocOutput(uint32_t frames) {
  if (output) return SND_Success;
  output = static_cast<int16_t*>(SND::MemoryMgr::AllocateAligned(
      Pool(), size_t(frames ? frames : 1) * params.channels * sizeof(int16_t), 16));
  return output ? SND_Success : SND_Fail;
}

void SndVorbisCodec::FreeOutput() {
  if (output) SND::MemoryMgr::ReleaseAligned(Pool(), output);
  output = nullptr;
}

// Media without a table succeeds with a null `seekTable`; Walk then accepts frame 0 alone.
SNDRESULT SndVorbisCodec::AllocSeekTable() {
  if (!params.seekTableSize) return SND_Success;
  seekTable = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), params.seekTableSize));
  return seekTable ? SND_Success : SND_InsufficientMemory;
}

// Can run after a partial start or twice, as each part is checked and then cleared. The decoder
// ends before its setup is released, and `params` must still be those the setup was acquired with.
void SndVorbisCodec::Term() {
  SndVorbisDecoderTerm(&decoder);
  FreeOutput();
  if (seekTable) SND::MemoryMgr::Release(Pool(), seekTable);
  seekTable = nullptr;
  if (holdsSetup) SndVorbisSetupCacheRelease(params);
  holdsSetup = false;
  decoder.setup = nullptr;
}

// --- in memory -------------------------------------------------------------------------------

SNDRESULT CSndSrcMemVorbis::StartSource() {
  const uint8_t* media = m_instance->pMedia;
  const uint32_t size = m_instance->uMediaSize;
  if (!media || !size) return SND_Fail;
  Codec4Header h;
  SNDRESULT r = ParseCodec4(media, size, &m_markers, &h);
  if (r != SND_Success) return r;
  m_codec.format = h.format;
  m_codec.params = h.params;
  PublishFormat(h.format.uSampleRate, h.format.channelConfig, h.format.uSampleFormat);
  SetEnvelope(h.envelope.pData, h.envelope.uSize);
  SetMediaLayout(h.params.totalFrames, h.dataSize, h.dataOffset, h.loopStart, h.loopEnd);
  m_data = media + h.dataOffset;
  // Every part the format names lies inside the data.
  const SndVorbisStreamParams& p = m_codec.params;
  // The order matters: the first two tests prove that the two length bytes lie inside the media
  // before SndReadLE16 reads them.
  if (uint64_t(h.dataOffset) + h.dataSize != size || p.seekTableSize + 2ull > h.dataSize ||
      m_codec.CheckLayout(h.dataSize, SndReadLE16(m_data + p.seekTableSize)) != SND_Success) {
    m_markers.Term();
    return SND_Fail;
  }
  m_read = m_data;
  m_position = 0;
  // Set before ResetDecoder, which picks the trim by whether this is the last pass.
  m_loopsRemaining = m_instance->uLoopCount;
  r = m_codec.AllocSeekTable();
  if (r == SND_Success) {
    if (p.seekTableSize) memcpy(m_codec.seekTable, m_read, p.seekTableSize);
    m_read += p.seekTableSize;
    const uint32_t setupSize = SndReadLE16(m_read);
    r = m_codec.StartDecoder(m_read + 2, setupSize);
  }
  // Jumps over the setup and any gap; a pending seek may move it again.
  m_read = m_data + p.firstPacketOffset;
  if (r == SND_Success && (m_instance->uSeekRequest & SND_SEEK_PENDING)) {
    const uint32_t target = ComputeSeekTarget();
    ClearSeekRequest();
    r = PlaceAt(target);
  }
  // Has to follow PlaceAt, because it consumes the uSeekFrames left there.
  if (r == SND_Success) ResetDecoder();
  if (r != SND_Success) {
    m_codec.Term();
    m_markers.Term();
  }
  return r;
}

// Moves to the seek point and leaves the rest in uSeekFrames: for frame 2500 with a point at 2000,
// the position becomes 2000 and 500 frames remain to drop. A failure changes nothing. ResetDecoder
// must follow.
SNDRESULT CSndSrcMemVorbis::PlaceAt(uint32_t frame) {
  uint32_t position, offset;
  if (frame >= m_totalFrames || !m_codec.Walk(frame, m_dataSize, &position, &offset)) return SND_Fail;
  m_read = m_data + offset;
  m_position = position;
  m_instance->uSeekFrames = frame - position;
  return SND_Success;
}

// Turns the pending uSeekFrames into frames the decoder discards, and moves the position on to the
// real target, 2000 + 500 = 2500. A seek entry spans at most 65535 frames, so a drop within one
// fits the 16 bits.
void CSndSrcMemVorbis::ResetDecoder() {
  const uint32_t drop = m_instance->uSeekFrames;
  m_instance->uSeekFrames = 0;
  m_position += drop;
  SndVorbisDecoderReset(&m_codec.decoder, uint16_t(drop), m_codec.PassTrim(m_loopsRemaining == 1));
}

SNDRESULT CSndSrcMemVorbis::StopSource() {
  m_codec.Term();
  return CSndSrcBaseEx::StopSource();
}

void CSndSrcMemVorbis::GetBuffer(SndPipelineState* state) {
  state->buffer.uValidFrames = 0;
  const uint32_t max = state->buffer.uMaxFrames;
  if (m_codec.AllocOutput(max) != SND_Success) {
    state->eResult = SND_Fail;
    return;
  }
  const SndVorbisStreamParams& p = m_codec.params;
  // The last pass runs to the end of the data, the others stop at the loop end.
  const uint64_t passEnd = m_loopsRemaining == 1 ? m_dataSize : uint64_t(p.loopEndOffset) + p.seekTableSize;
  const uint64_t at = uint64_t(m_read - m_data);
  SndVorbisDecoderState& d = m_codec.decoder;
  d.framesWanted = FramesAllowed(max);
  d.bytesOffered = passEnd > at ? uint32_t(passEnd - at) : 0;
  // Memory holds the whole pass, so no later call could offer bytes beyond these.
  d.isLastData = true;
  SndVorbisDecode(&d, p.maxPacketSize, m_read, m_codec.output);
  if (d.result == SND_Fail) {
    state->eResult = SND_Fail;
    return;
  }
  // Advanced before SubmitBuffer and OnLoopComplete, since the latter points m_read at the loop
  // start and a later addition would spoil that.
  m_read += d.bytesConsumed;
  // Cleared before SubmitBuffer and tested after it: if OnLoopComplete has run in between, the
  // pass must not be ended a second time.
  m_codec.passEnded = false;
  if (d.framesProduced) SubmitBuffer(state, m_codec.output, d.framesProduced, m_position);
  if (d.result == SND_NoMoreData && !m_codec.passEnded) {
    // The data of the pass ended before its frames did.
    if (m_loopsRemaining == 1) {
      m_position = m_totalFrames;
      state->eResult = OnLoopComplete(true);
    } else {
      m_position = m_loopStart;
      state->eResult = OnLoopComplete(false);
    }
  } else if (!d.framesProduced) {
    // Bytes consumed without output are progress, so the caller may ask again. With neither,
    // another call would meet the same bytes, hence the failure.
    state->eResult = d.bytesConsumed ? SND_DataReady : SND_Fail;
  }
}

// Sets up the next pass but not m_position, which GetBuffer sets before its own calls.
SNDRESULT CSndSrcMemVorbis::OnLoopComplete(bool last) {
  m_codec.passEnded = true;
  // Lowered before PassTrim below: going from 2 to 1 makes the coming pass the last, with the last
  // trim. A count of 0 is left alone and never equals 1, so it keeps looping.
  if (m_loopsRemaining > 1) --m_loopsRemaining;
  if (last) return SND_NoMoreData;
  const SndVorbisStreamParams& p = m_codec.params;
  m_read = m_data + p.loopStartOffset + p.seekTableSize;
  SndVorbisDecoderReset(&m_codec.decoder, p.loopStartDrop, m_codec.PassTrim(m_loopsRemaining == 1));
  return SND_DataReady;
}

SNDRESULT CSndSrcMemVorbis::StopLooping() {
  // The decoder was reset with the trim of a looping pass; the pass now playing becomes the last
  // and needs the final trim.
  m_codec.decoder.framesToTrim = m_codec.params.lastTrim;
  return CSndSrcBaseEx::StopLooping();
}

SNDRESULT CSndSrcMemVorbis::ExecuteSeek() {
  const uint32_t target = ComputeSeekTarget();
  ClearSeekRequest();
  const SNDRESULT r = PlaceAt(target);
  // After a failed seek the decoder and read position stay as they were, though the request is
  // already cleared.
  if (r == SND_Success) ResetDecoder();
  return r;
}

SNDRESULT CSndSrcMemVorbis::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) {
    m_read = m_data + m_codec.params.firstPacketOffset;
    m_position = 0;
    m_loopsRemaining = m_instance->uLoopCount;
    // Cleared so that the ResetDecoder below drops nothing at the start.
    m_instance->uSeekFrames = 0;
  } else if (behaviour == SND_VIRTUAL_FROM_ELAPSED) {
    // ExecuteSeek resets the decoder itself, so this path returns at once.
    if (useSeek) return ExecuteSeek();
    // Back to the seek point before the position reached while virtual.
    const SNDRESULT r = PlaceAt(m_position);
    if (r != SND_Success) return r;
  } else {
    return SND_Success;
  }
  ResetDecoder();
  return SND_Success;
}

// Keeps each pointer's offset from the old media and leaves null pointers null. The seek table is
// a copy and needs no change.
SNDRESULT CSndSrcMemVorbis::RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) {
  if (m_data) m_data = newMedia + (m_data - oldMedia);
  if (m_read) m_read = newMedia + (m_read - oldMedia);
  if (m_envelope) m_envelope = newMedia + (m_envelope - oldMedia);
  return SND_Success;
}

// --- streamed ----------------------------------------------------------------------------------

SNDRESULT CSndSrcFileVorbis::ParseHeader(const uint8_t* buffer, uint32_t size) {
  Codec4Header h;
  SNDRESULT r = ParseCodec4(buffer, size, &m_markers, &h);
  if (r != SND_Success) return r;
  m_codec.format = h.format;
  m_codec.params = h.params;
  const SndVorbisStreamParams& p = m_codec.params;
  PublishFormat(h.format.uSampleRate, h.format.channelConfig, h.format.uSampleFormat);
  SetMediaLayout(p.totalFrames, h.dataSize, h.dataOffset, h.loopStart, h.loopEnd);
  // The setup's own length is read later; the parts named here must fit.
  if (m_codec.CheckLayout(h.dataSize, 0) != SND_Success) r = SND_Fail;
  if (r == SND_Success) r = KeepEnvelopeData(h.envelope.pData, h.envelope.uSize);
  // The stream's loop range in file offsets. With data at 100, a table of 8, and loop offsets 400
  // and 9000, it is 508 to 9108; a single pass covers the first packet to the end of the data.
  if (m_loopsRemaining == 1) {
    m_loopStartPos = h.dataOffset + p.firstPacketOffset;
    m_loopEndPos = h.dataOffset + h.dataSize;
  } else {
    m_loopStartPos = h.dataOffset + p.seekTableSize + p.loopStartOffset;
    m_loopEndPos = h.dataOffset + p.seekTableSize + p.loopEndOffset;
  }
  if (r == SND_Success && TuneStream(GetThroughput(), 2u * p.maxPacketSize) != SND_Success) r = SND_Fail;
  // A table left from an earlier parse is reused; allocating again would lose it.
  if (r == SND_Success && !m_codec.seekTable) r = m_codec.AllocSeekTable();
  if (r != SND_Success) {
    m_markers.Term();
    return r;
  }
  // The states are 1 for filling the seek table, 2 for the setup length, setup and gap, and 3 for
  // a decoder ready to run.
  m_headerState = 1;
  m_tableFilled = 0;
  return SND_Success;
}

float CSndSrcFileVorbis::GetThroughput() {
  // Bytes per millisecond: 16000 per second gives 16. A rate of 0 becomes 1 below, so the stream
  // never gets a throughput of zero.
  const float rate = float(m_codec.params.avgBytesPerSecond) * 0.001f;
  return rate > 0.0f ? rate : 1.0f;
}

// Walk counts from the start of the data, so m_dataOffset is added to get a file offset.
SNDRESULT CSndSrcFileVorbis::FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) {
  uint32_t position, offset;
  if (!m_codec.Walk(frame, m_dataSize, &position, &offset)) {
    *outFrame = 0;
    *outOffset = 0;
    return SND_Fail;
  }
  *outFrame = position;
  *outOffset = m_dataOffset + offset;
  return SND_Success;
}

// Success guarantees at least one unread byte. SND_NotReadyYet means try again later.
SNDRESULT CSndSrcFileVorbis::NeedBytes() {
  if (m_left) return SND_Success;
  // With the buffer empty and the pass at its end, the rest of the header cannot follow, so
  // waiting would be useless.
  if (ReachedEnd() || m_readerLoopLead) return SND_Fail;
  ReleaseStreamBuffer();
  const SNDRESULT r = FetchStreamBuffer();
  // A fetched but empty buffer counts as not ready, which keeps the promise of at least one byte.
  if (r == SND_DataReady) return m_left ? SND_Success : SND_NotReadyYet;
  return r == SND_NoDataReady ? SND_NotReadyYet : SND_Fail;
}

// Resumable: the progress lives in members, so after SND_NotReadyYet the next call goes on at the
// same byte. Each part may be split across stream buffers at any point.
SNDRESULT CSndSrcFileVorbis::ReadCodecHeader() {
  const SndVorbisStreamParams& p = m_codec.params;
  while (m_headerState == 1) {
    if (m_tableFilled == p.seekTableSize) {
      m_headerState = 2;
      break;
    }
    const SNDRESULT r = NeedBytes();
    if (r != SND_Success) return r;
    const uint32_t n = p.seekTableSize - m_tableFilled < m_left ? p.seekTableSize - m_tableFilled : m_left;
    memcpy(m_codec.seekTable + m_tableFilled, m_read, n);
    m_tableFilled += n;
    m_read += n;
    m_left -= n;
  }
  while (m_headerState == 2) {
    if (m_lengthFilled < 2) {
      const SNDRESULT r = NeedBytes();
      if (r != SND_Success) return r;
      // Taken one byte at a time because the two may lie in different buffers; 0x34 then 0x12
      // gives 0x1234.
      m_lengthBytes[m_lengthFilled++] = *m_read++;
      --m_left;
      if (m_lengthFilled < 2) continue;
      m_setupSize = SndReadLE16(m_lengthBytes);
      m_setupFilled = 0;
      // Repeated now that the real setup size is known. It also keeps the subtraction below from
      // wrapping.
      if (m_codec.CheckLayout(m_dataSize, m_setupSize) != SND_Success) return SND_Fail;
      // With the first packet at 128, a table of 8 and a setup of 100, 18 bytes are skipped.
      m_gap = p.firstPacketOffset - (p.seekTableSize + 2 + m_setupSize);
      // The decoder takes the setup in one piece, so it is gathered here; FreeBuffers releases it.
      m_setup = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), m_setupSize ? m_setupSize : 1));
      if (!m_setup) return SND_InsufficientMemory;
    }
    if (m_setupFilled < m_setupSize) {
      const SNDRESULT r = NeedBytes();
      if (r != SND_Success) return r;
      const uint32_t want = uint32_t(m_setupSize - m_setupFilled);
      const uint32_t n = want < m_left ? want : m_left;
      memcpy(m_setup + m_setupFilled, m_read, n);
      m_setupFilled = uint16_t(m_setupFilled + n);
      m_read += n;
      m_left -= n;
      continue;
    }
    if (m_gap) {
      const SNDRESULT r = NeedBytes();
      if (r != SND_Success) return r;
      const uint32_t n = m_gap < m_left ? m_gap : m_left;
      m_gap -= n;
      m_read += n;
      m_left -= n;
      continue;
    }
    if (m_codec.StartDecoder(m_setup, m_setupSize) != SND_Success) return SND_Fail;
    m_headerState = 3;
  }
  return SND_Success;
}

// Called again while it returns SND_NotReadyYet. Once the header state is 3, a call goes straight
// to the prebuffering check.
SNDRESULT CSndSrcFileVorbis::StartSource() {
  if (m_headerState < 3) {
    bool fromPrefetch = false;
    SNDRESULT r = OpenAndParseHeader(&fromPrefetch);
    if (r == SND_NotReadyYet) return r;
    if (r != SND_Success && !fromPrefetch) return r;
    if (fromPrefetch) m_loopsRemaining = m_instance->uLoopCount;
    r = ReadCodecHeader();
    if (r == SND_NotReadyYet) {
      // A used-up buffer is given back before waiting; one with unread bytes stays for the next
      // call.
      if (!m_left) ReleaseStreamBuffer();
      return r;
    }
    if (r != SND_Success) return r;
    m_position = 0;
    // Done after the header, since FrameToFileOffset needs the complete seek table.
    if (m_instance->uSeekRequest & SND_SEEK_PENDING) {
      r = SeekToTarget();
      // The buffer still holds bytes from before the seek.
      ReleaseStreamBuffer();
      if (r != SND_Success) return SND_Fail;
    }
    ResetDecoder();
    if (fromPrefetch) return SND_Success;
  }
  PostBufferingRecord();
  const SNDRESULT r = CheckPrebuffering(SND_NotReadyYet);
  // Reaching the end of the data while prebuffering is no failure; what has been read can play.
  return r == SND_NoMoreData ? SND_Success : r;
}

void CSndSrcFileVorbis::ResetDecoder() {
  const uint32_t drop = m_instance->uSeekFrames;
  m_instance->uSeekFrames = 0;
  m_position += drop;
  SndVorbisDecoderReset(&m_codec.decoder, uint16_t(drop), m_codec.PassTrim(m_loopsRemaining == 1));
}

// The rebuild buffer joins the unread tail of one stream buffer (m_rebuildCarried bytes) with a
// copy of the head of the next (m_rebuildAppended bytes). The counters go with it, as GetBuffer
// decides by them.
void CSndSrcFileVorbis::DropRebuild() {
  if (m_rebuild) SND::MemoryMgr::Release(Pool(), m_rebuild);
  m_rebuild = nullptr;
  m_rebuildStart = m_rebuildFilled = m_rebuildCarried = m_rebuildAppended = 0;
}

void CSndSrcFileVorbis::FreeBuffers() {
  DropRebuild();
  if (m_setup) SND::MemoryMgr::Release(Pool(), m_setup);
  m_setup = nullptr;
  m_codec.Term();
}

SNDRESULT CSndSrcFileVorbis::StopSource() {
  FreeBuffers();
  return CSndSrcFileBase::StopSource();
}

void CSndSrcFileVorbis::GetBuffer(SndPipelineState* state) {
  if (!BeginFill(state)) return;
  const SndVorbisStreamParams& p = m_codec.params;
  // Unless the pass is ending, the decoder should see at least this many bytes, so a packet split
  // between two stream buffers gets joined first.
  const uint32_t need = p.maxPacketSize + 2u;
  // The current buffer ends the pass: it is decoded to its end, never
  // carried over.
  bool tail = ReachedEnd() || m_readerLoopLead;
  // Once the head of the new buffer has been appended, no further fetch happens until the rebuild
  // buffer is used up.
  if (!tail && m_left < need && !(m_rebuild && m_rebuildAppended)) {
    // If the fetch below was not ready last time, the carried bytes are already saved and must not
    // be copied again.
    if (m_left && !m_rebuild) {
      // With 300 bytes left and a need of 1002, this takes 1302: the carried tail and the most
      // that can be appended.
      m_rebuild = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), m_left + need));
      if (!m_rebuild) {
        state->eResult = SND_Fail;
        return;
      }
      memcpy(m_rebuild, m_read, m_left);
      m_rebuildStart = 0;
      m_rebuildFilled = m_rebuildCarried = m_left;
      m_rebuildAppended = 0;
    }
    // Must come after the copy above, which reads from this buffer.
    ReleaseStreamBuffer();
    const SNDRESULT r = FetchStreamBuffer();
    if (r != SND_DataReady) {
      state->eResult = r;
      return;
    }
    if (m_rebuild) {
      // m_read and m_left stay put: these bytes are copies and still count as unread in the stream
      // buffer.
      m_rebuildAppended = m_left < need ? m_left : need;
      memcpy(m_rebuild + m_rebuildFilled, m_read, m_rebuildAppended);
      m_rebuildFilled += m_rebuildAppended;
    }
    // Asked again because the buffer just fetched may be the one that ends the pass.
    tail = ReachedEnd() || m_readerLoopLead;
  }
  const uint32_t max = state->buffer.uMaxFrames;
  if (m_codec.AllocOutput(max) != SND_Success) {
    state->eResult = SND_Fail;
    return;
  }
  SndVorbisDecoderState& d = m_codec.decoder;
  d.framesWanted = FramesAllowed(max);
  if (m_rebuild) {
    d.bytesOffered = m_rebuildFilled - m_rebuildStart;
    // If part of the new buffer was not copied, more data follows there and this is not the end.
    d.isLastData = tail && m_rebuildAppended == m_left;
    SndVorbisDecode(&d, p.maxPacketSize, m_rebuild + m_rebuildStart, m_codec.output);
  } else {
    d.bytesOffered = m_left;
    d.isLastData = tail;
    SndVorbisDecode(&d, p.maxPacketSize, m_read, m_codec.output);
  }
  if (d.result == SND_Fail) {
    state->eResult = SND_Fail;
    return;
  }
  if (m_rebuild) {
    m_rebuildStart += d.bytesConsumed;
    // With 300 bytes carried and a start at 450, 150 bytes of the stream buffer are already
    // decoded and get skipped. At 200 the rebuild buffer stays for the next call.
    if (m_rebuildStart >= m_rebuildCarried) {
      // Past the carried bytes: on in the stream buffer itself.
      const uint32_t skip = m_rebuildStart - m_rebuildCarried;
      m_read += skip;
      m_left -= skip;
      DropRebuild();
    }
  } else {
    m_read += d.bytesConsumed;
    m_left -= d.bytesConsumed;
  }
  // As in the memory source, keeps a pass that ended during SubmitBuffer from ending again below.
  m_codec.passEnded = false;
  if (d.framesProduced) SubmitBuffer(state, m_codec.output, d.framesProduced, m_position);
  if (d.result == SND_NoMoreData && !m_codec.passEnded) {
    if (m_loopsRemaining == 1) {
      m_position = m_totalFrames;
      state->eResult = OnLoopComplete(true);
    } else {
      m_position = m_loopStart;
      state->eResult = OnLoopComplete(false);
    }
  } else if (!d.framesProduced) {
    state->eResult = d.bytesConsumed ? SND_DataReady : SND_Fail;
  }
}

SNDRESULT CSndSrcFileVorbis::OnLoopComplete(bool last) {
  m_codec.passEnded = true;
  if (!last && m_readerLoopLead) {
    // Whatever the pass's last buffer still holds is not the next pass's.
    DropRebuild();
    ReleaseStreamBuffer();
  }
  // Runs before the reset, so that PassTrim sees the loop count as the base class leaves it.
  const SNDRESULT r = CSndSrcFileBase::OnLoopComplete(last);
  if (!last)
    SndVorbisDecoderReset(&m_codec.decoder, m_codec.params.loopStartDrop, m_codec.PassTrim(m_loopsRemaining == 1));
  return r;
}

SNDRESULT CSndSrcFileVorbis::StopLooping() {
  // With the lead set, the current buffer ends a pass that still loops, so the looping trim stays.
  if (!m_readerLoopLead) m_codec.decoder.framesToTrim = m_codec.params.lastTrim;
  return CSndSrcFileBase::StopLooping();
}

void CSndSrcFileVorbis::EnterVirtual(uint32_t behaviour) {
  CSndSrcFileBase::EnterVirtual(behaviour);
  // Playback will resume elsewhere, so carried bytes would join data they do not belong to.
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING || behaviour == SND_VIRTUAL_FROM_ELAPSED) DropRebuild();
}

SNDRESULT CSndSrcFileVorbis::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  const SNDRESULT r = CSndSrcFileBase::LeaveVirtual(behaviour, useSeek);
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING || behaviour == SND_VIRTUAL_FROM_ELAPSED) {
    DropRebuild();
    // Comes after the base class has moved the stream, since it consumes the uSeekFrames of the
    // new place.
    if (r == SND_Success || r == SND_NoMoreData) ResetDecoder();
  }
  return r;
}

SNDRESULT CSndSrcFileVorbis::ExecuteSeek() {
  const SNDRESULT r = CSndSrcFileBase::ExecuteSeek();
  // Dropped even when the seek fails, so no bytes from before it are joined to later ones.
  DropRebuild();
  if (r == SND_Success) ResetDecoder();
  return r;
}

// --- creators ------------------------------------------------------------------------------------

void* SndVorbisCreateMemSource(CSndVoiceInstance* instance) { return NewSource<CSndSrcMemVorbis>(instance); }
void* SndVorbisCreateFileSource(CSndVoiceInstance* instance) { return NewSource<CSndSrcFileVorbis>(instance); }
