// The playback-instance fields the voice's pipeline nodes read: pitch, the
// pitch-jump field, the start offset, playback speed, the pending skip, the
// notification flags and the effects-bypassed flag. The hierarchy's playback
// instance supplies them; until it does, voices and tests fill this record.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndTypes.h"

class CSndPBI;
struct CSndSourceDescription;

enum : uint32_t {
  SND_INSTANCE_NOTIFY_MARKERS = 0x4,             // bit 2 of the notification flags
  SND_INSTANCE_CALLBACK_POSITION = 0x100000,     // position bit of the event callback mask
};

class CSndVoiceInstance {
 public:
  float fPitch = 0.0f;           // cents
  uint8_t uPitchJump = 0;        // 3-bit field; non-zero: pitch changes do not ramp
  int32_t iFrameOffset = 0;      // frames before the source starts in the engine frame
  float fPlaybackSpeed = 1.0f;
  uint32_t uSeekFrames = 0;      // input frames still to discard (pending skip)
  uint8_t uSeekRequest = 0;      // a seek the source performs itself is pending
  uint32_t uNotifyFlags = 0;
  uint32_t uCallbackMask = 0;
  uint8_t bEffectsBypassed = 0;  // cached for the game object
  uint8_t bParamsCurrent = 1;
  SndPlayingID playingID = 0;
  uint32_t uParamRecomputes = 0;

  // What a voice's source reads and publishes. SndLoadVoiceInstance fills
  // the read fields from the hierarchy's playback instance (`pPBI`, null in
  // tests that fill the record themselves).
  CSndPBI* pPBI = nullptr;
  const CSndSourceDescription* pSource = nullptr;  // source type, codec, file
  const uint8_t* pMedia = nullptr;                 // media held in memory, or null
  uint32_t uMediaSize = 0;
  uint16_t uLoopCount = 1;  // 0 forever
  uint32_t uMidiEvent = 0;  // status, channel, note, velocity from the lowest byte (0: none)
  SndUniqueID nodeID = 0;
  float fPriority = 0.0f;
  uint8_t bWaitForPrebuffering = 0;  // the voice waits for its stream's first buffers
  uint8_t bWantsBufferingStatus = 0;
  uint8_t bPlayFadeIsFadeIn = 0;
  // Published by the source when it starts.
  uint32_t uSampleRate = 0;
  SndChannelConfig channelConfig = 0;
  uint16_t uSampleFormat = 0;  // block align x 64 + bits per sample
  uint16_t uFormatFlags = 0;

  // Recomputes the instance's parameters (pitch and the rest) when a chained
  // source takes over the voice.
  void RecomputeParams() {
    ++uParamRecomputes;
    bParamsCurrent = 1;
  }
  bool WantsMarkers() const { return (uNotifyFlags & SND_INSTANCE_NOTIFY_MARKERS) != 0; }
  bool WantsPosition() const { return (uCallbackMask & SND_INSTANCE_CALLBACK_POSITION) != 0; }
};
