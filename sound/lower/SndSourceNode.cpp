/*
 * Gives voice sources their shared behaviour: start and stop notifications, play position, loop
 * counting, seek targets and loudness envelope lookup. A derived source hands its audio on through
 * SubmitBuffer, which moves the play position; SkipFrames moves the same position and loop counter
 * without sound, so a silent voice stays in step. ComputeSeekTarget turns a pending seek request
 * into a media frame. The free functions at the end create sources through an installed factory,
 * destroy them and fill the record a source reads.
 */
#include "sound/lower/SndSourceNode.h"

#include <math.h>
#include <string.h>

#include <new>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPositionStore.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

SndVoiceSourceFactory g_factory = nullptr;

float ReadFloatLE(const uint8_t* p) {
  const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}
uint32_t ReadU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void ReportPosition(CSndVoiceInstance* instance, const void* source, uint32_t position, float rate, uint32_t total,
                    uint32_t sampleRate) {
  if (!instance->WantsPosition() || !g_snd.positions) return;
  const SndPositionReport report{int32_t(position), rate, int32_t(total), sampleRate};
  g_snd.positions->Update(instance->playingID, report, source);
}

// Loop folding of a seek target: a target past the loop region lands in the
// pass it falls into.
uint32_t FoldIntoLoop(uint32_t target, uint32_t loopStart, uint32_t loopEnd, uint16_t count, uint16_t* remaining) {
  *remaining = count;
  // Targets up to loopEnd are already media frames, and on the last pass the frames behind the
  // loop are really played, so both come back unchanged.
  if (count == 1 || !(loopEnd < target && loopEnd > loopStart)) return target;
  const uint32_t length = loopEnd - loopStart + 1;
  // Loop 100 to 199 is 100 frames long. Target 450 with count 5 is 3 passes in, so 2 remain and
  // the frame is 150.
  const uint32_t passes = (target - loopStart) / length;
  // With count 3 the same target lies after the last pass: two extra passes of 100 frames are
  // taken off and play goes on at 250, behind the loop. Count 0 loops forever and must not come
  // here, so it is tested first.
  if (count != 0 && count <= passes) {
    *remaining = 1;
    return target - uint32_t(count - 1) * length;
  }
  *remaining = count ? uint16_t(count - passes) : 0;
  return loopStart + (target - loopStart) % length;
}

}  // namespace

// --- CSndSrcNodeBase ----------------------------------------------------------

SNDRESULT CSndSrcNodeBase::SkipFrames(uint32_t* ioFrames) {
  SndPipelineState state;
  // The buffer's frame count is 16 bits wide, so one call skips at most 65535 frames; the caller
  // learns the real number from ioFrames.
  state.buffer.uMaxFrames = uint16_t(*ioFrames > 0xFFFF ? 0xFFFF : *ioFrames);
  GetBuffer(&state);
  if (state.buffer.uValidFrames && (state.eResult == SND_DataReady || state.eResult == SND_NoMoreData)) {
    *ioFrames = state.buffer.uValidFrames;
    state.buffer.ReleaseMarkers();
    ReleaseOutput();
  } else {
    *ioFrames = 0;
    state.buffer.ReleaseMarkers();
  }
  return state.eResult;
}

SNDRESULT CSndSrcNodeBase::Seek() {
  if (m_instance->uSeekRequest & SND_SEEK_PENDING) return ExecuteSeek();
  return SND_Success;
}

SNDRESULT CSndSrcNodeBase::StartOnce() {
  if (m_flags & kStarted) return SND_Success;
  const SNDRESULT r = StartSource();
  // The flag is set on success alone, so a source that was not ready is started again at the next
  // call.
  if (r == SND_Success) m_flags |= kStarted;
  return r;
}

void CSndSrcNodeBase::StopAndNotify(uint32_t code) {
  if (m_instance->WantsPosition() && g_snd.positions) g_snd.positions->Remove(m_instance->playingID, this);
  if (m_instance->pPBI) m_instance->pPBI->DetachSourceAndNotifyEnd(code);
  StopSource();
}

void CSndSrcNodeBase::NotifyStarted() {
  const float duration = Started() ? GetDuration() : 0.0f;
  if (!m_instance->bParamsCurrent) m_instance->RecomputeParams();
  if (m_instance->pPBI) m_instance->pPBI->EnsureParameters();
  // Pitch is in cents: 1200 cents up plays twice as fast, so 2000 ms become 1000 ms. The
  // parameters are brought up to date first because fPitch is read here.
  const float adjusted = duration / powf(2.0f, m_instance->fPitch / 1200.0f);
  if (m_instance->pPBI) m_instance->pPBI->OnVoiceStarted(adjusted);
  if (g_snd.playingIds) {
    const bool streaming = m_instance->pSource && m_instance->pSource->SourceType() == 1;
    SndPlayingIdNotifyDuration(g_snd.playingIds, m_instance->playingID, duration, adjusted, m_instance->nodeID,
                               streaming);
  }
  if (m_instance->WantsPosition() && g_snd.positions) g_snd.positions->Add(m_instance->playingID, this);
}

void CSndSrcNodeBase::NotifyStopped() {
  if (m_instance->pPBI) m_instance->pPBI->lowerState = SND_VOICE_IDLE;
}

void CSndSrcNodeBase::NotifyPaused() {
  if (m_instance->pPBI) m_instance->pPBI->lowerState = SND_VOICE_PAUSED;
  if (g_snd.positions) g_snd.positions->SetPaused(m_instance->playingID, 0.0f);
}

void CSndSrcNodeBase::NotifyResumed(float rate) {
  if (m_instance->pPBI) m_instance->pPBI->lowerState = SND_VOICE_PLAYING;
  if (g_snd.positions) g_snd.positions->SetPaused(m_instance->playingID, rate);
}

float CSndSrcNodeBase::EnvelopeGain(uint32_t which) const {
  if (!m_envelope || m_envelopeSize < 8 || which > 1) return 1.0f;
  // The media's own bytes: a gain that is not a number counts as none, and
  // none goes beyond +-96 dB.
  constexpr float kLimit = 63095.734f;
  const float g = ReadFloatLE(m_envelope + 4 * which);
  if (g != g) return 1.0f;
  return g > kLimit ? kLimit : (g < -kLimit ? -kLimit : g);
}

// --- CSndSrcBaseEx --------------------------------------------------------------

uint32_t CSndSrcBaseEx::FramesAllowed(uint32_t maxFrames) const {
  // No media laid out (never started, or refused at its start): nothing.
  if (!m_totalFrames) return 0;
  // A position past the pass end gives 0 instead of a wrapped difference. With loop end 199 and
  // position 180, a request for 64 frames is cut to 20.
  const uint32_t end = PassEnd();
  const uint32_t left = end > m_position ? end - m_position : 0;
  return maxFrames < left ? maxFrames : left;
}

void CSndSrcBaseEx::SubmitBuffer(SndPipelineState* state, void* data, uint32_t frames, uint32_t position) {
  SndPipelineBuffer& b = state->buffer;
  if (!frames) {
    b.uValidFrames = 0;
    state->eResult = SND_NoDataReady;
    return;
  }
  b.pData = data;
  // The count is stored in 16 bits, so frames must not exceed 65535. It must also stay within
  // FramesAllowed, because frames past the loop end would be played and the position then set back
  // to loopStart regardless.
  b.uMaxFrames = b.uValidFrames = uint16_t(frames);
  b.channelConfig = m_instance->channelConfig;
  b.ReleaseMarkers();
  m_markers.FillBuffer(m_instance, &b, position);
  b.posInfo.uStartPos = position;
  b.posInfo.uFileEnd = m_totalFrames;
  m_position = position + frames;
  // On the last pass the loop end has no meaning and play runs on to the total. On a looping pass
  // the end is inclusive: 20 frames from 180 move the position to 200, past 199, so it returns to
  // the loop start.
  if (m_loopsRemaining == 1) {
    state->eResult = m_position < m_totalFrames ? SND_DataReady : OnLoopComplete(true);
  } else if (m_position > m_loopEnd) {
    m_position = m_loopStart;
    state->eResult = OnLoopComplete(false);
  } else {
    state->eResult = SND_DataReady;
  }
}

SNDRESULT CSndSrcBaseEx::OnLoopComplete(bool last) {
  if (m_loopsRemaining > 1) --m_loopsRemaining;
  return last ? SND_NoMoreData : SND_DataReady;
}

SNDRESULT CSndSrcBaseEx::SkipFrames(uint32_t* ioFrames) {
  const uint32_t p = m_position;
  SNDRESULT r = SND_DataReady;
  const uint64_t next = uint64_t(p) + *ioFrames;
  if (m_loopsRemaining == 1) {
    if (next >= m_totalFrames) {
      *ioFrames = m_totalFrames > p ? m_totalFrames - p : 0;
      m_position = m_totalFrames;
      r = SND_NoMoreData;
    } else {
      m_position = uint32_t(next);
    }
  } else if (next > m_loopEnd) {
    // The counter is 0 or at least 2 in this branch. The skip stops at the loop end and reports
    // fewer frames than asked: from 180 with loop end 199, a request for 64 gives 20.
    if (m_loopsRemaining) --m_loopsRemaining;
    *ioFrames = m_loopEnd - p + 1;
    m_position = m_loopStart;
  } else {
    m_position = uint32_t(next);
  }
  m_markers.NotifyRange(m_instance, p, p + *ioFrames);
  ReportPosition(m_instance, this, p, 1.0f, m_totalFrames, GetSampleRate());
  return r;
}

SNDRESULT CSndSrcBaseEx::Seek() {
  if (!(m_instance->uSeekRequest & SND_SEEK_PENDING)) return SND_Success;
  const SNDRESULT r = ExecuteSeek();
  ReportPosition(m_instance, this, m_position, 0.0f, m_totalFrames, GetSampleRate());
  return r;
}

SNDRESULT CSndSrcBaseEx::StopSource() {
  m_markers.Term();
  return SND_Success;
}

float CSndSrcBaseEx::GetDuration() {
  const uint32_t count = m_instance->uLoopCount;
  const uint32_t rate = GetSampleRate();
  if (!count || !rate) return 0.0f;
  // Each pass but the last adds one loop region to the media's length. 48000 frames at 48000 Hz
  // with a 24000-frame loop and count 3 give 96000 frames, so 2000 ms.
  const double frames = double(m_totalFrames) + double(count - 1) * (double(m_loopEnd) - m_loopStart + 1);
  return float(frames * 1000.0 / rate);
}

float CSndSrcBaseEx::GetEnvelope(uint32_t lookBack) {
  if (!m_envelope || m_envelopeSize < SND_ENVELOPE_HEADER_BYTES) return 0.0f;
  // The points the chunk really holds, whatever its count says.
  uint32_t count = ReadU32LE(m_envelope + 8);
  const uint32_t fit = (m_envelopeSize - SND_ENVELOPE_HEADER_BYTES) / SND_ENVELOPE_POINT_BYTES;
  if (count > fit) count = fit;
  if (!count) return 0.0f;
  const float offset = ReadFloatLE(m_envelope + 12);
  const uint8_t* points = m_envelope + SND_ENVELOPE_HEADER_BYTES;
  auto pos = [&](uint32_t i) { return ReadU32LE(points + i * SND_ENVELOPE_POINT_BYTES); };
  auto val = [&](uint32_t i) {
    const uint8_t* v = points + i * SND_ENVELOPE_POINT_BYTES + 4;
    return float(uint16_t(v[0] | (v[1] << 8)));
  };
  const uint32_t q = m_position > lookBack ? m_position - lookBack : 0;
  const uint32_t last = count - 1;
  if (q >= pos(last)) {
    m_envelopeCursor = last ? last - 1 : 0;
    return -val(last) - offset;
  }
  // From the cursor forwards; wrap to the first point once.
  uint32_t i = m_envelopeCursor < last ? m_envelopeCursor : 0;
  bool wrapped = false;
  for (;;) {
    if (i >= last) {
      if (wrapped) break;
      wrapped = true;
      i = 0;
      continue;
    }
    if (pos(i) <= q && q < pos(i + 1)) {
      m_envelopeCursor = i;
      const float span = float(pos(i + 1) - pos(i));  // > 0 here: pos(i) <= q < pos(i + 1)
      // Stored values are attenuations, hence the sign. Between value 10 at frame 1000 and 20 at
      // 2000, frame 1500 gives -15, less the header's offset.
      return -(val(i) + float(q - pos(i)) * (val(i + 1) - val(i)) / span) - offset;
    }
    ++i;
  }
  // Before the first point (or points out of order): the first point's value.
  m_envelopeCursor = 0;
  return -val(0) - offset;
}

uint32_t CSndSrcBaseEx::ComputeSeekTarget() {
  const uint8_t request = m_instance->uSeekRequest;
  const uint32_t rate = GetSampleRate();
  const uint16_t count = m_instance->uLoopCount;
  uint32_t target;
  if (request & SND_SEEK_BY_PERCENT) {
    float percent;
    // With the percent bit set, uSeekFrames holds the bits of a float that is a fraction: 0.5 of a
    // 2000 ms playback at 48000 Hz aims at frame 48000, counted over all passes. Endless playback
    // takes one run through the media as its base.
    memcpy(&percent, &m_instance->uSeekFrames, sizeof percent);
    const float base = count != 0 ? GetDuration() : (rate ? float(m_totalFrames) * 1000.0f / float(rate) : 0.0f);
    const float t = float(rate) * (base * percent) * 0.001f;
    // Negative and NaN results become 0 and too large ones the maximum, because converting them
    // directly to an integer would be undefined.
    target = t > 0.0f ? (t < 4294967040.0f ? uint32_t(t) : 0xFFFFFFFFu) : 0;
  } else {
    const uint32_t outputRate = SndEngineSampleRate();
    // A frame request counts in output frames: 48000 at an output rate of 48000 is frame 24000 of
    // a 24000 Hz source.
    target = uint32_t(uint64_t(m_instance->uSeekFrames) * rate / outputRate);
  }
  target = FoldIntoLoop(target, m_loopStart, m_loopEnd, count, &m_loopsRemaining);
  if ((request & SND_SEEK_SNAP_TO_MARKER) && m_markers.uCount) {
    if (const SndSourceMarker* m = m_markers.Nearest(target)) {
      target = m->uPosition;
      // The nearest marker may lie behind the loop while passes are left, so it is folded again.
      // With one pass remaining the frames behind the loop are a proper target.
      if (m_loopsRemaining != 1) target = FoldIntoLoop(target, m_loopStart, m_loopEnd, m_loopsRemaining, &m_loopsRemaining);
    }
  }
  return target;
}

void CSndSrcBaseEx::PublishFormat(uint32_t sampleRate, SndChannelConfig config, uint16_t sampleFormat) {
  m_instance->uSampleRate = sampleRate;
  m_instance->channelConfig = config;
  m_instance->uSampleFormat = sampleFormat;
  m_instance->uFormatFlags = 0;
}

void CSndSrcBaseEx::ClearSeekRequest() {
  m_instance->uSeekFrames = 0;
  m_instance->uSeekRequest &= uint8_t(~(SND_SEEK_PENDING | SND_SEEK_BY_PERCENT | SND_SEEK_SNAP_TO_MARKER));
}

// --- factory seam -----------------------------------------------------------------

void SndSetVoiceSourceFactory(SndVoiceSourceFactory factory) { g_factory = factory; }
SndVoiceSourceFactory SndGetVoiceSourceFactory() { return g_factory; }

CSndSrcNodeBase* SndCreateVoiceSource(CSndVoiceInstance* instance) {
  CSndSrcNodeBase* source = g_factory ? g_factory(instance) : nullptr;
  if (!source && instance->pPBI) instance->pPBI->DetachSourceAndNotifyEnd(1);
  return source;
}

void* SndAllocVoiceSource(size_t bytes) {
  return SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), bytes, 16);
}

void SndDestroyVoiceSource(CSndSrcNodeBase* source) {
  if (!source) return;
  // Sources live in pool memory, so the destructor is called by hand and the block returned
  // separately. The address released is that of the base, which must therefore lie at the start of
  // the block.
  source->~CSndSrcNodeBase();
  SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), source);
}

// Takes a snapshot; the voice refreshes pitch, speed and bypass later and copies a new seek
// request when it takes one. Fields not named here, such as the sample format, keep what the
// record held.
void SndLoadVoiceInstance(CSndVoiceInstance* view, CSndPBI* pbi) {
  view->pPBI = pbi;
  view->pSource = pbi->source;
  view->pMedia = pbi->media;
  view->uMediaSize = pbi->mediaSize;
  view->uLoopCount = pbi->loopCount;
  view->uMidiEvent = pbi->midiEvent;
  view->playingID = pbi->playingID;
  view->nodeID = pbi->GetNodeID();
  view->fPriority = pbi->priority.effective;
  view->fPitch = pbi->pitch;
  view->uPitchJump = pbi->pitchJump;
  view->fPlaybackSpeed = pbi->playbackSpeed;
  view->uSeekFrames = pbi->seekValue;
  view->uSeekRequest = pbi->seekRequest;
  view->uNotifyFlags = pbi->callbackMask;
  view->uCallbackMask = pbi->callbackMask;
  view->bEffectsBypassed = pbi->effectsBypassed;
  view->bPlayFadeIsFadeIn = pbi->playFadeIsFadeIn;
}
