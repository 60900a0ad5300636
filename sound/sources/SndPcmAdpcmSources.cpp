/*
 * Supplies voices with PCM and ADPCM frames from memory or from a stream, and picks the source
 * object for a playback. Starting a source or parsing its header sets the format; each GetBuffer
 * then submits frames at the current position, and ReleaseOutput ends their use. PCM output points
 * straight into the media, the stream buffer or the reader's carry, while ADPCM is decoded into a
 * buffer owned by the source. ADPCM can only begin on a block, so seeks round down to one.
 */
#include "sound/sources/SndPcmAdpcmSources.h"

#include <new>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/sources/SndSourceKind.h"
#include "sound/sources/SndSrcPluginHost.h"

namespace {

// Works as a mask because the block length, 64 frames, is a power of two: frame 100 splits into
// block start 64 and remainder 36.
constexpr uint32_t kBlockMask = SND_ADPCM_BLOCK_FRAMES - 1;

int16_t* AllocDecodeBuffer(uint32_t frames, uint32_t channels) {
  return static_cast<int16_t*>(
      SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), size_t(frames) * channels * sizeof(int16_t), 16));
}
// Pairs with the aligned allocation above. Clearing the caller's pointer makes a second call do
// nothing.
void FreeDecoded(int16_t*& buffer) {
  if (buffer) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), buffer);
  buffer = nullptr;
}

template <class T>
CSndSrcNodeBase* NewSource(CSndVoiceInstance* instance) {
  void* p = SndAllocVoiceSource(sizeof(T));
  return p ? new (p) T(instance) : nullptr;
}

// Keeps a pointer's distance from the media base when the media moves. Null stays null, so an
// absent envelope does not become an address.
const uint8_t* Moved(const uint8_t* p, const uint8_t* newBase, const uint8_t* oldBase) {
  return p ? newBase + (p - oldBase) : nullptr;
}

}  // namespace

// --- PCM in memory -------------------------------------------------------------

SNDRESULT CSndSrcMemBase::OpenMedia(uint32_t codec, SndMemMedia* m) {
  const SNDRESULT r =
      SndOpenMemMedia(codec, m_instance->pMedia, m_instance->uMediaSize, m_loopsRemaining, &m_markers, m);
  // Nothing below is set unless the media opened, so a failed open publishes no format or layout.
  if (r != SND_Success) return r;
  PublishFormat(m->format.uSampleRate, m->format.channelConfig, m->format.uSampleFormat);
  SetEnvelope(m->envelope.pData, m->envelope.uSize);
  SetMediaLayout(m->uTotalFrames, m->uDataSize, m->uDataOffset, m->uLoopStart, m->uLoopEnd);
  m_position = 0;
  return SND_Success;
}

SNDRESULT CSndSrcMemPCM::StartSource() {
  SndMemMedia m;
  SNDRESULT r = OpenMedia(SND_CODEC_PCM, &m);
  if (r != SND_Success) return r;
  m_first = m.pData;
  m_blockAlign = m.format.uBlockAlign;
  // The seek has to follow OpenMedia, which resets the position to 0 and sets the frame total that
  // the target is checked against.
  if (m_instance->uSeekRequest & SND_SEEK_PENDING) r = SeekToRequest();
  if (r != SND_Success) m_markers.Term();
  return r;
}

SNDRESULT CSndSrcMemPCM::SeekToRequest() {
  m_position = ComputeSeekTarget();
  // The request is cleared even when the target proves out of range, so a failed seek does not
  // stay pending. With 1000 frames, target 999 succeeds and 1000 fails.
  ClearSeekRequest();
  return m_position < m_totalFrames ? SND_Success : SND_Fail;
}

void CSndSrcMemPCM::GetBuffer(SndPipelineState* state) {
  const uint32_t n = FramesAllowed(state->buffer.uMaxFrames);
  // No copy is made, so the media must stay in place while the voice reads these frames. Position
  // 500 with 4-byte frames starts 2000 bytes after the first frame.
  SubmitBuffer(state, const_cast<uint8_t*>(m_first) + size_t(m_position) * m_blockAlign, n, m_position);
}

SNDRESULT CSndSrcMemPCM::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  // A restart also restores the full loop count. Elapsed time without a seek needs no work here,
  // since PCM can resume at any frame.
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) {
    m_position = 0;
    m_loopsRemaining = m_instance->uLoopCount;
  } else if (behaviour == SND_VIRTUAL_FROM_ELAPSED && useSeek) {
    return SeekToRequest();
  }
  return SND_Success;
}

SNDRESULT CSndSrcMemPCM::ExecuteSeek() { return SeekToRequest(); }

SNDRESULT CSndSrcMemPCM::RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) {
  if (m_first) m_first = newMedia + m_dataOffset;
  m_envelope = Moved(m_envelope, newMedia, oldMedia);
  return SND_Success;
}

// --- ADPCM in memory -------------------------------------------------------------

SNDRESULT CSndSrcMemADPCM::StartSource() {
  SndMemMedia m;
  SNDRESULT r = OpenMedia(SND_CODEC_ADPCM, &m);
  if (r != SND_Success) return r;
  m_data = m_block = m.pData;
  m_blockAlign = uint16_t(m.format.uBlockAlign);
  m_channels = m.format.uChannels;
  if (m_instance->uSeekRequest & SND_SEEK_PENDING) {
    const uint32_t target = ComputeSeekTarget();
    // Cleared before PlaceAt, so that the remainder PlaceAt stores in the instance is written
    // last.
    ClearSeekRequest();
    r = PlaceAt(target);
  }
  if (r != SND_Success) m_markers.Term();
  return r;
}

SNDRESULT CSndSrcMemADPCM::PlaceAt(uint32_t frame) {
  // Frame 1000 gives position 960, a remainder of 40 frames to drop, and a block pointer 15 groups
  // into the data.
  m_position = frame & ~kBlockMask;
  m_instance->uSeekFrames = frame & kBlockMask;
  if (m_position >= m_totalFrames) return SND_Fail;
  m_block = m_data + size_t(m_blockAlign) * (m_position / SND_ADPCM_BLOCK_FRAMES);
  return SND_Success;
}

SNDRESULT CSndSrcMemADPCM::StopSource() {
  ReleaseOutput();
  return CSndSrcBaseEx::StopSource();
}

void CSndSrcMemADPCM::FreeDecodeBuffer() { FreeDecoded(m_decoded); }

void CSndSrcMemADPCM::GetBuffer(SndPipelineState* state) {
  FreeDecodeBuffer();
  // Only whole blocks can be decoded, so an allowance of 1000 frames becomes 960. Below one block
  // nothing is decoded and an empty buffer is submitted.
  const uint32_t n = FramesAllowed(state->buffer.uMaxFrames) & ~kBlockMask;
  if (n) {
    m_decoded = AllocDecodeBuffer(n, m_channels);
    if (!m_decoded) {
      state->buffer.uValidFrames = 0;
      state->eResult = SND_Fail;
      return;
    }
    const uint32_t groups = n / SND_ADPCM_BLOCK_FRAMES;
    SndAdpcmDecodeGroups(m_block, groups, m_channels, m_decoded);
    m_block += size_t(m_blockAlign) * groups;
  }
  SubmitBuffer(state, m_decoded, n, m_position);
}

SNDRESULT CSndSrcMemADPCM::OnLoopComplete(bool last) {
  // The block pointer has run on to the end of the pass and must return with the position. It is
  // rebuilt from `m_position`, which must already hold the frame where the next pass starts.
  m_block = m_data + size_t(m_blockAlign) * (m_position / SND_ADPCM_BLOCK_FRAMES);
  return CSndSrcBaseEx::OnLoopComplete(last);
}

SNDRESULT CSndSrcMemADPCM::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) {
    m_position = 0;
    m_loopsRemaining = m_instance->uLoopCount;
    m_block = m_data;
  } else if (behaviour == SND_VIRTUAL_FROM_ELAPSED) {
    if (useSeek) return ExecuteSeek();
    // The skipped frames need not end on a block: decoding resumes at the
    // block and the frames before the position are dropped downstream.
    return PlaceAt(m_position);
  }
  return SND_Success;
}

SNDRESULT CSndSrcMemADPCM::ExecuteSeek() {
  // Without a pending request the position stays as it is and the call succeeds.
  if (!(m_instance->uSeekRequest & SND_SEEK_PENDING)) return SND_Success;
  const uint32_t target = ComputeSeekTarget();
  ClearSeekRequest();
  return PlaceAt(target);
}

SNDRESULT CSndSrcMemADPCM::RelocateMedia(const uint8_t* newMedia, const uint8_t* oldMedia) {
  m_data = Moved(m_data, newMedia, oldMedia);
  // Shifted by the same distance as the first block, so decoding goes on at the same group. The
  // decoded samples are the source's own memory and need no change.
  m_block = Moved(m_block, newMedia, oldMedia);
  m_envelope = Moved(m_envelope, newMedia, oldMedia);
  return SND_Success;
}

// --- PCM streamed -------------------------------------------------------------------

SNDRESULT CSndSrcFilePCM::ParseHeader(const uint8_t* buffer, uint32_t size) {
  const SNDRESULT r = ParseBuiltInHeader(SND_CODEC_PCM, buffer, size, &m_format);
  // The reader is built with a frame size of 0 and divides by it in Take, so the real size must be
  // set before the first fill.
  if (r == SND_Success) m_reader.SetBlockAlign(m_format.uBlockAlign);
  return r;
}

float CSndSrcFilePCM::GetThroughput() { return float(m_format.uBlockAlign) * float(m_format.uSampleRate) * 0.001f; }

SNDRESULT CSndSrcFilePCM::FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) {
  *outFrame = frame;
  *outOffset = SndFrameToFileOffset(SND_CODEC_PCM, m_format, m_dataOffset, outFrame);
  return SND_Success;
}

void CSndSrcFilePCM::GetBuffer(SndPipelineState* state) {
  if (!BeginFill(state)) return;
  for (;;) {
    // The end is tested only once the current buffer is used up, so its last frames are still
    // played.
    if (!m_left) {
      if (ReachedEnd()) {
        state->eResult = SND_Fail;
        return;
      }
      const SNDRESULT r = FetchStreamBuffer();
      if (r != SND_DataReady) {
        state->eResult = r;
        return;
      }
      // A fetched buffer may have no bytes left to read; it is given back and the next one is
      // tried.
      if (!m_left) {
        ReleaseStreamBuffer();
        continue;
      }
    }
    const uint8_t* frames = nullptr;
    uint32_t count = 0;
    if (m_reader.Take(m_read, m_left, FramesAllowed(state->buffer.uMaxFrames), &frames, &count) == SND_Fail) {
      state->eResult = SND_Fail;
      return;
    }
    if (count) {
      // The read pointer does not move yet, because the voice reads from the stream buffer itself.
      // ReleaseOutput moves it after use.
      SubmitBuffer(state, const_cast<uint8_t*>(frames), count, m_position);
      return;
    }
    // Only the start of a frame was left: it is carried into the next buffer.
    ReleaseOutput();
  }
}

void CSndSrcFilePCM::ReleaseOutput() {
  // The count must be read before Release zeroes it. That zero makes a repeated call move nothing.
  // Carried bytes count as used, so the stream buffer can go back while the reader keeps its copy.
  const uint32_t used = m_reader.Consumed() < m_left ? m_reader.Consumed() : m_left;
  m_reader.Release();
  if (!m_read) return;
  m_read += used;
  m_left -= used;
  if (!m_left) ReleaseStreamBuffer();
}

void CSndSrcFilePCM::EnterVirtual(uint32_t behaviour) {
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING || behaviour == SND_VIRTUAL_FROM_ELAPSED) {
    // Reading resumes elsewhere in the file, and carried bytes joined to data from there would
    // form a false frame. The consumed count goes too, or a later ReleaseOutput would skip bytes.
    // Other behaviours resume in place and keep both.
    m_reader.DropCarry();
    m_reader.Release();
  }
  CSndSrcFileBase::EnterVirtual(behaviour);
}

SNDRESULT CSndSrcFilePCM::ExecuteSeek() {
  m_reader.DropCarry();
  m_reader.Release();
  return CSndSrcFileBase::ExecuteSeek();
}

SNDRESULT CSndSrcFilePCM::StopSource() {
  m_reader.Term();
  m_reader.Release();
  return CSndSrcFileBase::StopSource();
}

// --- ADPCM streamed -------------------------------------------------------------------

SNDRESULT CSndSrcFileADPCM::ParseHeader(const uint8_t* buffer, uint32_t size) {
  const SNDRESULT r = ParseBuiltInHeader(SND_CODEC_ADPCM, buffer, size, &m_format);
  // The reader starts out set for one channel. Its group size depends on the channel count, so
  // this must come before any decoding.
  if (r == SND_Success) m_reader.SetChannels(m_format.uChannels);
  return r;
}

float CSndSrcFileADPCM::GetThroughput() {
  // One block per channel holds 64 frames, so dividing by 64 and by 1000 gives bytes per
  // millisecond.
  return float(m_format.uSampleRate) * float(m_format.uChannels) * float(SND_ADPCM_BLOCK_BYTES) / 64000.0f;
}

SNDRESULT CSndSrcFileADPCM::FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) {
  *outFrame = frame;
  *outOffset = SndFrameToFileOffset(SND_CODEC_ADPCM, m_format, m_dataOffset, outFrame);
  return SND_Success;
}

void CSndSrcFileADPCM::FreeDecodeBuffer() { FreeDecoded(m_decoded); }

void CSndSrcFileADPCM::GetBuffer(SndPipelineState* state) {
  FreeDecodeBuffer();
  if (!BeginFill(state)) return;
  SNDRESULT r = SND_Success;
  const uint32_t budget = FramesAllowed(state->buffer.uMaxFrames) & ~kBlockMask;
  if (!budget) {
    SubmitBuffer(state, nullptr, 0, m_position);
    return;
  }
  m_decoded = AllocDecodeBuffer(budget, m_format.uChannels);
  if (!m_decoded) {
    state->eResult = SND_Fail;
    return;
  }
  uint32_t frames = 0;
  // A buffer holding only part of a group yields no frames; its bytes are carried and the loop
  // fetches the next buffer.
  while (!frames) {
    if (!m_left) {
      r = ReachedEnd() ? SND_Fail : FetchStreamBuffer();
      if (r != SND_DataReady) break;
    }
    bool bufferDone = false;
    r = m_reader.Decode(&m_read, &m_left, m_decoded, budget, &frames, &bufferDone);
    if (r != SND_Success) break;
    // Unlike PCM, the stream buffer can go back before the output is used, since the decoded
    // samples are a separate copy.
    if (bufferDone) ReleaseStreamBuffer();
  }
  // The test is on the frames and not on `r`, so groups decoded before a failed carry allocation
  // still go out.
  if (!frames) {
    FreeDecodeBuffer();
    // A fetch that returns plain success instead of SND_DataReady brought no buffer to decode, and
    // is reported as no data ready.
    state->eResult = r == SND_Success ? SND_NoDataReady : r;
    return;
  }
  SubmitBuffer(state, m_decoded, frames, m_position);
}

void CSndSrcFileADPCM::EnterVirtual(uint32_t behaviour) {
  CSndSrcFileBase::EnterVirtual(behaviour);
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING || behaviour == SND_VIRTUAL_FROM_ELAPSED) m_reader.DropCarry();
}

SNDRESULT CSndSrcFileADPCM::ExecuteSeek() {
  // The carried part of a group belongs to the old file position and must not be joined to bytes
  // from the new one.
  m_reader.DropCarry();
  return CSndSrcFileBase::ExecuteSeek();
}

SNDRESULT CSndSrcFileADPCM::StopSource() {
  ReleaseOutput();
  // Frees the carry memory as well, which DropCarry keeps for reuse.
  m_reader.Term();
  return CSndSrcFileBase::StopSource();
}

// --- factory -------------------------------------------------------------------------------

CSndSrcNodeBase* SndMakeVoiceSource(CSndVoiceInstance* instance) {
  const CSndSourceDescription* d = instance->pSource;
  if (!d) return nullptr;
  const uint32_t type = d->SourceType();
  switch (SndChooseSourceKind(type, d->codec)) {
    case SndSourceKind::MemPCM: return NewSource<CSndSrcMemPCM>(instance);
    case SndSourceKind::MemADPCM: return NewSource<CSndSrcMemADPCM>(instance);
    case SndSourceKind::FilePCM: return NewSource<CSndSrcFilePCM>(instance);
    case SndSourceKind::FileADPCM: return NewSource<CSndSrcFileADPCM>(instance);
    case SndSourceKind::CodecRegistry:
      // Codecs registered at start-up make sources of this contract.
      return static_cast<CSndSrcNodeBase*>(SndPluginRegistryCreateCodecSource(instance, type, d->codec));
    case SndSourceKind::Plugin: return SndCreatePluginSourceHost(instance);
    case SndSourceKind::None: return nullptr;
  }
  // Reached only for a value outside the listed kinds; callers get null, as for a failed
  // allocation.
  return nullptr;
}

namespace {

// Linking the sources library installs its factory in the lower engine.
struct InstallFactory {
  // Runs during static initialization, so no explicit call is needed, but the factory is installed
  // only if this object file is linked into the program.
  InstallFactory() { SndSetVoiceSourceFactory(&SndMakeVoiceSource); }
} g_installFactory;

}  // namespace
