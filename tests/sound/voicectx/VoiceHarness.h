// Runs voice contexts one frame at a time in the lower engine's order: the
// play command (a pending voice is asked again each frame), the count-down
// of the waiting voices' frame offsets, the parameter and gain updates, the
// frame preparation, the pull through the chain, the position step and the
// end-of-frame step. Every connection feeds a recording mix bus, which keeps
// what it received frame by frame.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sound/lower/SndSourceNode.h"
#include "sound/lower/SndVoiceContext.h"

namespace vctxtest {

// A mix bus that records: its input count, its own dB and linear gain, and
// the fields of the metered variant.
struct RecordingBus {
  uint32_t id = 0;
  RecordingBus* parent = nullptr;
  uint32_t inputs = 0;
  float ownDb = 0.0f;
  float accumulatedDb = 0.0f;
  float linearGain = 1.0f;
  bool metered = false;
  SndMeteredBusValues meter = {0.0f, 0.0f, 0.0f, -96.0f};
  float peakDb = SND_VOICE_NO_LEVEL;
  SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO;
  // Per frame: the mixed samples, channel after channel (frame size each).
  std::vector<std::vector<float>> frames;

  CSndMixBus* AsMixBus() { return reinterpret_cast<CSndMixBus*>(this); }
  static RecordingBus* From(const CSndMixBus* b) {
    return reinterpret_cast<RecordingBus*>(const_cast<CSndMixBus*>(b));
  }
  // The peak of channel c in frame f (0 when nothing was mixed).
  float Peak(size_t f, uint32_t c = 0) const;
  float Sample(size_t f, uint32_t c, uint32_t i) const;
};

struct VoiceFrameRecord {
  uint32_t frame;
  bool pulled;
  SNDRESULT result;
  uint16_t validFrames;
};

class VoiceHarness {
 public:
  VoiceHarness();
  ~VoiceHarness();

  RecordingBus* AddBus(uint32_t id, RecordingBus* parent = nullptr);
  // The play command for a playback instance, heard on `bus` of the main
  // device: 1 attached (or pending), 3 refused, 2 failure (the context is
  // gone). `frameOffset` = frames before its sample-accurate start.
  SNDRESULT Play(CSndPBI* pbi, RecordingBus* bus, int32_t frameOffset = 0);
  // One engine frame.
  void Frame();
  void Frames(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Frame();
  }

  // The one pull of a voice through its chain (tests and benchmarks).
  static SNDRESULT Pull(CSndVoiceContext* v, SndPipelineState* state);

  CSndVoiceContext* Voice(size_t i = 0) const { return i < voices.size() ? voices[i] : nullptr; }
  CSndVoiceContext* Pending(size_t i = 0) const { return i < pending.size() ? pending[i] : nullptr; }
  size_t VoiceCount() const { return voices.size(); }
  size_t PendingCount() const { return pending.size(); }
  // The frames in which voice 0 of a playing ID was pulled, and its results.
  const std::vector<VoiceFrameRecord>& History() const { return history; }

  uint32_t frameSize;
  uint32_t outputRate;
  uint32_t frame = 0;
  // Called on a voice's instance record before its source is made (tests
  // give it media or a source description of their own).
  std::function<void(CSndVoiceInstance*)> prepareInstance;
  // Buses keep every frame they received; a long run keeps only the last.
  bool keepAllFrames = true;
  SndOutputDevice mainDevice{};

 private:
  SNDRESULT Attach(CSndVoiceContext* v, RecordingBus* bus);
  void Destroy(CSndVoiceContext* v);
  void Mix(CSndVoiceContext* v, const SndPipelineState& st);
  void EndOfFrame(CSndVoiceContext* v, SndPipelineState& st);

  std::vector<std::unique_ptr<RecordingBus>> buses;
  std::vector<CSndVoiceContext*> voices;
  std::vector<CSndVoiceContext*> pending;
  std::vector<RecordingBus*> pendingBus;
  std::vector<VoiceFrameRecord> history;
};

}  // namespace vctxtest
