// The voice pipeline's buffer: an audio buffer with gains, markers and
// position information; the per-source marker list; the state of one
// voice's pull.
#pragma once

#include "sound/core/SndAudioBuffer.h"

class CSndVoiceInstance;

struct SndSourceMarker {
  uint32_t uIdentifier;
  uint32_t uPosition;  // frames into the media
  char* szLabel;       // owned copy, or null
};

struct SndBufferMarker {
  CSndVoiceInstance* pContext;  // the playback instance the marker belongs to
  uint32_t uPositionInBuffer;
  SndSourceMarker marker;
};

constexpr uint32_t SND_POSITION_UNKNOWN = 0xFFFFFFFFu;

struct SndBufferPosInfo {
  uint32_t uStartPos = SND_POSITION_UNKNOWN;  // frames into the source's media
  float fRate = 1.0f;                         // effective playback rate of the frame
  uint32_t uFileEnd = SND_POSITION_UNKNOWN;
  uint32_t uSampleRate = 1;

  void Reset() { *this = SndBufferPosInfo{}; }
};

struct SndPipelineBuffer : SndAudioBuffer {
  float fStartGain = 1.0f;
  float fEndGain = 1.0f;
  uint16_t uNumMarkers = 0;
  SndBufferMarker* pMarkers = nullptr;
  SndBufferPosInfo posInfo;

  // Frees the marker list (if any): count 0, list null.
  void ReleaseMarkers();
  // Appends the markers of `src` whose position p satisfies first <= p <
  // first + count, at position 0 (the start of this buffer's frame). On
  // exhaustion this buffer is left without markers.
  void CopyMarkersInRange(const SndPipelineBuffer& src, uint32_t first, uint32_t count);
  // The descriptor without storage: state 43, no markers, position unknown.
  void ResetDescriptor() {
    Clear();
    fStartGain = fEndGain = 1.0f;
    uNumMarkers = 0;
    pMarkers = nullptr;
    posInfo.Reset();
  }
};

struct SndSourceMarkerList {
  uint32_t uCount = 0;
  SndSourceMarker* pMarkers = nullptr;

  SNDRESULT Init(uint32_t count);  // 1, or 52 with count 0
  void Term();
  SNDRESULT SetLabel(uint32_t index, const char* text, uint32_t length);  // 1, or 52
  // When the instance asked for marker notifications: attaches the markers
  // inside [first, first + valid frames) to the buffer, in list order.
  void FillBuffer(CSndVoiceInstance* instance, SndPipelineBuffer* buffer, uint32_t firstFrame) const;
  // Delivers every marker with from <= position < to at once through the
  // playing-ID registry, when the instance asked for marker notifications.
  void NotifyRange(CSndVoiceInstance* instance, uint32_t from, uint32_t to) const;
  // The marker closest to `position` (first of equals); null when empty.
  const SndSourceMarker* Nearest(uint32_t position) const;
};

// Delivers the markers of a rendered buffer that fall inside its valid
// frames (a buffer cut short by a stop offset keeps its later markers
// unheard), each to the playing ID of the instance it belongs to, and
// detaches the list from the buffer. The node that filled the buffer still
// owns the list and frees it when it releases its output.
class CSndPlayingIdRegistry;
void SndPlayingIdNotifyBufferMarkers(CSndPlayingIdRegistry* registry, SndPipelineBuffer* buffer);

class CSndVoiceContext;

// What one voice's pull through its pipeline carries.
struct SndPipelineState {
  SndPipelineBuffer buffer;
  SNDRESULT eResult = SND_DataNeeded;
  uint8_t bEndOfMedia = 0;
  CSndVoiceContext* pVoice = nullptr;
};
