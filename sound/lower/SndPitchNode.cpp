/*
 * Builds output frames of the requested size from source buffers of varying length. PullOutput
 * starts a pull on the input still held; when it leaves SND_DataNeeded, the caller fills the
 * state's buffer from the source and calls ProcessInput, again and again until the result is
 * something else. m_input, m_output and the resampler's offsets carry the work from one round to
 * the next. ReleaseOutput has to follow once the frame is mixed, or the next pull would go on
 * writing into the old one. Init must supply an instance before the first pull.
 */
#include "sound/lower/SndPitchNode.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndVoiceInstance.h"

namespace {

inline int64_t RoundHalfAway(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

SNDRESULT CSndPitchNode::Init(const SndAudioFormat& format, CSndVoiceInstance* instance, uint32_t outputRate) {
  if (m_resampler.Init(format, outputRate) != SND_Success) return SND_Fail;
  m_format = format;
  m_instance = instance;
  m_outputRate = outputRate;
  m_input.ResetDescriptor();
  m_output.ResetDescriptor();
  // Armed here alone, so a source joined by ChainToNextSource gets no silent lead-in.
  m_leadInPending = true;
  m_inputFinished = false;
  m_positionCaptured = false;
  m_skipRemaining = 0;
  return SND_Success;
}

void CSndPitchNode::Term() {
  m_output.FreeStorage();
  m_output.ReleaseMarkers();
  m_input.ReleaseMarkers();
  m_input.ResetDescriptor();
  m_resampler.Term();
  m_instance = nullptr;
}

void CSndPitchNode::ReleaseOutput() {
  // Storage and markers are freed before ResetDescriptor, which drops the marker pointer without
  // freeing it.
  m_output.FreeStorage();
  m_output.ReleaseMarkers();
  m_output.ResetDescriptor();
  m_resampler.m_outputOffset = 0;
}

void CSndPitchNode::DropInput() {
  m_input.ReleaseMarkers();
  // Both fields are tested because a consumed input has no valid frames but still has its data
  // pointer, and the source must hear of it. After the reset below both are empty, so a second
  // call does not release again.
  if (m_source && (m_input.pData || m_input.uValidFrames)) m_source->ReleaseBuffer();
  m_input.ResetDescriptor();
  m_resampler.ResetInputOffset();
}

void CSndPitchNode::PullOutput(SndPipelineState* state) {
  m_resampler.m_requestedFrames = state->buffer.uMaxFrames;
  m_positionCaptured = false;
  m_resampler.SetPitch(m_instance->fPitch, m_instance->uPitchJump == 0);
  if (HoldsInput())
    ProcessInput(state);
  else if (m_inputFinished)
    state->eResult = SND_NoMoreData;
  else
    state->eResult = SND_DataNeeded;
}

void CSndPitchNode::ProcessInput(SndPipelineState* state) {
  // The incoming result is read as the source's answer, also when PullOutput calls, so a state
  // must not enter a new pull with a stale SND_NoMoreData.
  if (state->eResult == SND_NoMoreData) m_inputFinished = true;
  const uint32_t requested = m_resampler.m_requestedFrames;

  // 1. Take the source's buffer when none is held.
  if (!HoldsInput()) {
    // An empty buffer that comes with SND_NoMoreData passes on, so that the end-of-media step
    // below still runs.
    if (!state->buffer.uValidFrames && state->eResult != SND_NoMoreData) {
      // Nothing delivered: 45 asks again, a starved source (46) stays starved.
      if (state->eResult == SND_DataReady) state->eResult = SND_DataNeeded;
      return;
    }
    m_input = state->buffer;
    state->buffer.pMarkers = nullptr;  // the node owns them now
    state->buffer.uNumMarkers = 0;
    m_resampler.ResetInputOffset();
  }

  // 2. Output storage, and the silent lead-in of a sample-accurate start.
  if (!m_output.pData) {
    // Storage lasts until ReleaseOutput, so a frame fed by several source buffers is allocated
    // once.
    if (m_output.AllocStorage(uint16_t(requested), m_input.channelConfig) != SND_Success) {
      state->eResult = SND_Fail;
      return;
    }
    m_output.eState = SND_DataNeeded;
  }
  if (m_leadInPending) {
    m_leadInPending = false;
    const double speed = m_instance->fPlaybackSpeed > 0.0f ? m_instance->fPlaybackSpeed : 1.0;
    const double frameSize = m_voice ? m_voice->FrameSize() : requested;
    // A negative iFrameOffset moves the start forward from the end of the frame. With frame size
    // 512 and speed 1, -212 gives 300 silent frames; at speed 2, -400 gives (-400 + 1024) / 2 =
    // 312. An offset of 0 silences the whole frame, and -512 at speed 1 leaves no lead-in.
    int64_t lead = RoundHalfAway((double(m_instance->iFrameOffset) + frameSize * speed) / speed);
    if (lead >= 1) {
      if (lead > int64_t(requested)) lead = requested;
      const uint32_t channels = m_output.NumChannels();
      if (m_resampler.OutputInterleaved())
        memset(m_output.pData, 0, size_t(lead) * channels * sizeof(float));
      else
        for (uint32_t c = 0; c < channels; ++c) memset(m_output.Channel(c), 0, size_t(lead) * sizeof(float));
      m_resampler.m_outputOffset = uint32_t(lead);
      m_output.uValidFrames = uint16_t(lead);
    }
  }

  // 3. The pending skip of a start offset, unless the source seeks itself.
  if (!m_instance->uSeekRequest && m_instance->uSeekFrames) {
    const uint32_t s = m_instance->uSeekFrames;
    if (s >= m_input.uValidFrames) {
      // A skip may span buffers: 1500 pending against buffers of 1024 drops the first, leaves 476,
      // and starts the second at frame 476 with 548 valid.
      m_instance->uSeekFrames = s - m_input.uValidFrames;
      DropInput();
      state->eResult = m_inputFinished ? SND_NoMoreData : SND_DataNeeded;
      return;
    }
    m_resampler.m_inputOffset = s;
    m_input.uValidFrames = uint16_t(m_input.uValidFrames - s);
    m_instance->uSeekFrames = 0;
  }

  SNDRESULT res;
  if (m_resampler.m_outputOffset >= requested) {
    res = SND_DataReady;  // the lead-in fills the whole frame
  } else {
    // Saved because Execute moves both, and sets the offset to 0 once the input is used up. Offset
    // 200 with valid going from 300 to 50 means frames 200 to 449 were consumed, and their markers
    // go along.
    const uint32_t oldOffset = m_resampler.m_inputOffset;
    const uint32_t oldValid = m_input.uValidFrames;
    res = m_resampler.Execute(&m_input, &m_output);
    const uint32_t consumed = oldValid - m_input.uValidFrames;
    if (m_input.uNumMarkers) m_output.CopyMarkersInRange(m_input, oldOffset, consumed);
    // Only the first input of a pull sets the position, so it describes the start of the resampled
    // audio even when more buffers follow.
    if (m_input.posInfo.uStartPos != SND_POSITION_UNKNOWN && !m_positionCaptured) {
      m_output.posInfo = m_input.posInfo;
      m_output.posInfo.uStartPos += oldOffset;
      m_positionCaptured = true;
    }
  }
  // The step is input frames per output frame in 16.16 fixed point. Dividing by the rate ratio
  // leaves the pitch part: step 65536 with ratio 0.5 gives 2.
  m_output.posInfo.fRate = float(m_resampler.CurrentStep()) / 65536.0f / m_resampler.RateRatio();

  // 4. Input used up: release it; at the end of the media, chain or finish.
  if (!m_input.uValidFrames) {
    // The input is dropped before chaining, since ReleaseBuffer must reach the source that
    // delivered it and chaining replaces m_source.
    DropInput();
    if (m_inputFinished) res = ChainToNextSource();
  }

  // On SND_DataNeeded the partial frame stays in m_output in the resampler's own layout, so the
  // next round can append to it.
  if (res == SND_NoMoreData || res == SND_DataReady) {
    if (m_resampler.OutputInterleaved() && DeinterleaveOutput() != SND_Success) res = SND_Fail;
    m_output.eState = res;
    if (res != SND_Fail) state->buffer = m_output;
  }
  state->eResult = res;
}

SNDRESULT CSndPitchNode::DeinterleaveOutput() {
  SndAudioBuffer fresh;
  if (fresh.AllocStorage(m_output.uMaxFrames, m_output.channelConfig) != SND_Success) return SND_Fail;
  SndDeinterleave32(&m_output, &fresh);
  m_output.FreeStorage();
  // Only the storage changes hands; valid frames, markers and position stay as they were.
  m_output.pData = fresh.pData;
  m_output.uMaxFrames = fresh.uMaxFrames;
  return SND_Success;
}

SNDRESULT CSndPitchNode::ChainToNextSource() {
  CSndVoiceInstance* next = m_voice ? m_voice->NextInstance() : nullptr;
  if (!next) return SND_NoMoreData;
  if (next->iFrameOffset >= 1) {
    // The next source starts in a later frame.
    const int64_t used = RoundHalfAway(double(next->fPlaybackSpeed) * (m_output.uMaxFrames - m_output.uValidFrames));
    // The unfilled rest of this frame counts against the wait: offset 1000 at speed 1, with 312 of
    // 512 frames filled, leaves 800.
    const int64_t left = int64_t(next->iFrameOffset) - used;
    next->iFrameOffset = left > 0 ? int32_t(left) : 0;
    return SND_NoMoreData;
  }
  SndAudioFormat format{};
  const SNDRESULT started = m_voice->StartNextSource(&format);
  if (started == SND_Fail) return SND_Fail;
  if (started != SND_Success) return SND_NoMoreData;
  if (format.channelConfig != m_format.channelConfig) return SND_NoMoreData;  // no hand-over across layouts
  m_source = m_voice->PromoteNextSource();
  m_instance = next;
  // fPitch must be current before SwitchFormat derives the new step from it.
  if (!next->bParamsCurrent) next->RecomputeParams();
  if (m_resampler.SwitchFormat(format, next->fPitch, &m_output, m_outputRate) != SND_Success) return SND_Fail;
  m_format = format;
  m_inputFinished = false;
  // A partly filled frame asks for data again, now from the new source, which continues right
  // after the old one's last sample.
  return m_output.uValidFrames >= m_resampler.m_requestedFrames ? SND_DataReady : SND_DataNeeded;
}

SNDRESULT CSndPitchNode::SkipFrames(uint32_t* ioFrames) {
  m_resampler.SetPitchImmediate(m_instance->fPitch);
  const double step = double(m_resampler.CurrentStep()) / 65536.0;
  // Callers count output frames, the source input frames: 512 at step 1.5 asks for 768. The total
  // skipped is converted back at the end.
  const uint32_t toSkip = uint32_t(RoundHalfAway(double(*ioFrames) * step));
  uint32_t skipped = 0;
  SNDRESULT res = SND_DataReady;
  while (skipped < toSkip) {
    if (m_skipRemaining) {
      const uint32_t take = m_skipRemaining < toSkip - skipped ? m_skipRemaining : toSkip - skipped;
      m_skipRemaining = uint16_t(m_skipRemaining - take);
      skipped += take;
      continue;
    }
    if (m_inputFinished || !m_source) {
      res = SND_NoMoreData;
      break;
    }
    const uint32_t ask = toSkip - skipped;
    uint32_t got = ask;
    const SNDRESULT r = m_source->SkipFrames(&got);
    // Frames the start offset still had to discard are not progress.
    if (m_instance->uSeekFrames) {
      const uint32_t d = got < m_instance->uSeekFrames ? got : m_instance->uSeekFrames;
      m_instance->uSeekFrames -= d;
      got -= d;
    }
    if (got > ask) {
      const uint32_t extra = got - ask;
      // A source may skip further than asked. The surplus is kept as credit that later calls use
      // up first: 1000 for 768 leaves 232.
      m_skipRemaining = uint16_t(extra > 0xFFFF ? 0xFFFF : extra);
      got = ask;
    }
    skipped += got;
    if (r == SND_NoMoreData) {
      m_inputFinished = true;
      if (m_skipRemaining == 0 && skipped < toSkip) {
        res = SND_NoMoreData;
        break;
      }
      continue;
    }
    if (r != SND_DataReady && r != SND_Success) {
      res = r;
      break;
    }
    // Without this exit, a source answering success with 0 frames would keep the loop running
    // forever.
    if (!got && !m_skipRemaining) break;  // a source that cannot advance
  }
  *ioFrames = step > 0 ? uint32_t(RoundHalfAway(double(skipped) / step)) : 0;
  return res;
}

void CSndPitchNode::EnterVirtual(uint32_t behaviour) {
  // Resuming keeps the held input, so playback goes on from its next unread frame.
  if (behaviour != SND_VIRTUAL_RESUME) {
    DropInput();
    if (behaviour == SND_VIRTUAL_FROM_BEGINNING) m_inputFinished = false;
  }
  if (!m_inputFinished && m_source) m_source->EnterVirtual(behaviour);
}

SNDRESULT CSndPitchNode::LeaveVirtual(uint32_t behaviour, bool useSourceOffset) {
  if (behaviour == SND_VIRTUAL_FROM_ELAPSED) m_skipRemaining = 0;
  if (m_inputFinished || !m_source) return SND_Success;
  return m_source->LeaveVirtual(behaviour, useSourceOffset);
}

SNDRESULT CSndPitchNode::Seek() {
  DropInput();
  // Cleared so that PullOutput asks the source again, even after it had finished.
  m_inputFinished = false;
  return m_source ? m_source->Seek() : SND_Fail;
}

void CSndPitchNode::RelocateInput(const uint8_t* newBase, const uint8_t* oldBase) {
  // Shifts the pointer by the distance the media moved; the read offset is relative to pData and
  // stays valid.
  if (m_input.pData) m_input.pData = static_cast<uint8_t*>(m_input.pData) + (newBase - oldBase);
}
