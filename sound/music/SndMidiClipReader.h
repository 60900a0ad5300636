// The reader of MIDI clips: a 6-byte header (ticks per quarter, big-endian;
// tempo, a little-endian float) and one track's {delta, event} data. It
// converts between milliseconds and ticks, seeks, loops and hands out the
// channel events of each window. Positions are offsets into the clip, and
// every event it stands on lies whole inside the clip.
#pragma once

#include <stdint.h>

#include "sound/core/SndTypes.h"

// A routed MIDI event: type (status & 0xF0; a note-on of velocity 0 comes
// out as a note-off), channel, two data bytes.
struct SndMidiEvent {
  uint8_t type;
  uint8_t channel;
  uint8_t data1;
  uint8_t data2;
};
enum : uint8_t {
  SND_MIDI_NOTE_OFF = 0x80,
  SND_MIDI_NOTE_ON = 0x90,
  SND_MIDI_PRESSURE = 0xA0,
  SND_MIDI_CONTROL = 0xB0,
  SND_MIDI_PROGRAM = 0xC0,
  SND_MIDI_CHANNEL_PRESSURE = 0xD0,
  SND_MIDI_PITCH_BEND = 0xE0,
};

// One event of a collected window (default pool).
struct SndMidiClipEvent {
  SndMidiEvent event;
  float time;  // ms from the start of the window
  int32_t index;
  SndMidiClipEvent* next;
};
void SndMidiClipEventListFree(SndMidiClipEvent* head);

struct SndMidiClipPosition {
  int32_t eventIndex;
  int64_t tick;
  int64_t targetTick;
  float fraction;
  bool ended;  // past the clip's last event
};

class CSndMidiClipReader {
 public:
  // 1 when the clip is valid, 2 otherwise (no data, ticks per quarter 0, no
  // decodable first event); the reader then keeps nothing.
  SNDRESULT Init(const uint8_t* data, uint32_t size);
  // 0 keeps the clip's own tempo.
  void SetTempo(float bpm);
  void SetLoop(bool loop) { flags_ = uint8_t(loop ? flags_ | kLoop : flags_ & ~kLoop); }
  // 1 when an event at or after the time exists, 2 otherwise.
  SNDRESULT SeekToTime(float ms);
  // Appends the channel events before the target moved on by ms to the
  // list's tail (*tail is the link to fill); the count appended.
  uint32_t CollectEvents(float ms, SndMidiClipEvent*** tail);
  bool NextChannelEvent(SndMidiEvent* out, int32_t* index);
  void Rewind();
  void SavePosition(SndMidiClipPosition* out) const;
  void RestorePosition(const SndMidiClipPosition& p);

  bool Valid() const { return flags_ & kValid; }
  bool HasPosition() const { return pos_ != kNone; }
  float TicksPerMs() const { return ticksPerMs_; }
  float MsPerTick() const { return msPerTick_; }
  float Tempo() const { return tempo_; }
  int64_t CurrentTick() const { return tick_; }
  int64_t TargetTick() const { return targetTick_; }
  float Fraction() const { return fraction_; }
  int32_t EventIndex() const { return eventIndex_; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  enum : uint8_t { kHasData = 1, kValid = 2, kLoop = 4 };

  // Reads the delta and the event at an offset; false when it cannot be
  // decoded or the event does not lie whole in the clip.
  bool Load(uint32_t at, uint8_t runningStatus, int32_t* delta);
  bool Advance();
  bool CurrentIsChannelEvent() const { return ev_[0] >= 0x80 && ev_[0] < 0xF0; }
  SndMidiEvent Delivered() const;
  void ComputeFactors();

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = kNone;  // offset of the current event
  uint32_t len_ = 0;      // its length in the stream
  uint16_t ticksPerQuarter_ = 0;
  float fileTempo_ = 0.0f, tempo_ = 0.0f;
  float msPerTick_ = 0.0f, ticksPerMs_ = 0.0f;
  uint8_t ev_[6] = {};
  uint8_t running_ = 0;
  int32_t eventIndex_ = 0;
  int64_t tick_ = 0;
  int64_t targetTick_ = 0;
  int64_t loopTick_ = -1;  // tick of the last restart (a pass without ticks ends a loop)
  float fraction_ = 0.0f;
  uint8_t flags_ = kLoop;
};
