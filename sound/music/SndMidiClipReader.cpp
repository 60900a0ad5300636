#include "sound/music/SndMidiClipReader.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

// A window never hands out more than this many events: a looping clip of a
// few ticks at an absurd tempo would otherwise fill the pool in one frame.
constexpr uint32_t kMaxEventsPerWindow = 65536;
// A seek walks at most this many events: a looping clip whose passes take a
// tick or two would otherwise be walked for minutes to a far time.
constexpr uint32_t kMaxEventsPerSeek = 1u << 18;
// Ticks beyond any clip's reach: a seek or window never asks for more, so
// tick counts stay far from overflowing.
constexpr double kMaxTicks = 1e15;

double TicksOf(double x) { return x >= 0.0 ? (x < kMaxTicks ? x : kMaxTicks) : 0.0; }

// A variable-length quantity at `at`: at most 4 bytes, each but the last
// with bit 7. False when it runs past `end` or has a fifth byte.
bool ReadVarLen(const uint8_t* d, uint32_t at, uint32_t end, uint32_t* value, uint32_t* bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (uint64_t(at) + i >= end) return false;
    const uint8_t b = d[at + i];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      *bytes = i + 1;
      return true;
    }
  }
  return false;
}

bool IsChannelStatus(uint8_t s) { return s >= 0x80 && s < 0xF0; }

}  // namespace

void SndMidiClipEventListFree(SndMidiClipEvent* head) {
  while (head) {
    SndMidiClipEvent* n = head->next;
    SND::MemoryMgr::Release(sndhier::Pool(), head);
    head = n;
  }
}

SNDRESULT CSndMidiClipReader::Init(const uint8_t* data, uint32_t size) {
  flags_ &= kLoop;
  data_ = nullptr;
  size_ = 0;
  pos_ = kNone;
  if (!data || size == 0) return SND_Fail;
  ticksPerQuarter_ = uint16_t(data[0] << 8 | (size > 1 ? data[1] : 0));
  flags_ |= kHasData;
  if (size >= 6 && ticksPerQuarter_ != 0) {
    memcpy(&fileTempo_, data + 2, 4);
    // A tempo that is no number of beats makes every time meaningless.
    if (isfinite(fileTempo_) && fileTempo_ > 0.0f) {
      data_ = data;
      size_ = size;
      tempo_ = fileTempo_;
      ComputeFactors();
      flags_ |= kValid;
    }
  }
  if (flags_ & kValid) {
    Rewind();
    if (pos_ == kNone) flags_ &= ~kValid;
  }
  if (flags_ & kValid) return SND_Success;
  flags_ &= kLoop;
  data_ = nullptr;
  size_ = 0;
  return SND_Fail;
}

void CSndMidiClipReader::ComputeFactors() {
  msPerTick_ = 60000.0f / (float(ticksPerQuarter_) * tempo_);
  ticksPerMs_ = float(ticksPerQuarter_) * tempo_ * 1.6666667e-5f;
}

void CSndMidiClipReader::SetTempo(float bpm) {
  if (!(flags_ & kValid)) return;
  tempo_ = (bpm > 0.0f && isfinite(bpm)) ? bpm : fileTempo_;
  ComputeFactors();
}

bool CSndMidiClipReader::Load(uint32_t at, uint8_t runningStatus, int32_t* delta) {
  uint32_t d, n;
  if (!ReadVarLen(data_, at, size_, &d, &n)) return false;
  const uint32_t p = at + n;
  if (p >= size_) return false;
  uint8_t status = data_[p];
  uint32_t omitted = 0;
  if (status < 0x80) {
    if (!IsChannelStatus(runningStatus)) return false;
    status = runningStatus;
    omitted = 1;
  }
  uint64_t length;
  switch (status & 0xF0) {
    case SND_MIDI_NOTE_OFF:
    case SND_MIDI_NOTE_ON:
    case SND_MIDI_PRESSURE:
    case SND_MIDI_CONTROL:
    case SND_MIDI_PITCH_BEND:
      length = 3;
      break;
    case SND_MIDI_PROGRAM:
    case SND_MIDI_CHANNEL_PRESSURE:
      length = 2;
      break;
    default: {
      uint32_t header;
      if (status == 0xF0 || status == 0xF7) header = 1;
      else if (status == 0xFF) header = 2;
      else return false;
      uint32_t len, lenBytes;
      if (!ReadVarLen(data_, p + header, size_, &len, &lenBytes)) return false;
      length = uint64_t(header) + lenBytes + len;
    }
  }
  length -= omitted;
  if (p + length > size_) return false;
  const uint32_t body = p + 1 - omitted;  // first data byte
  // A controller number with bit 7 is no controller: the clip ends there.
  if ((status & 0xF0) == SND_MIDI_CONTROL && (data_[body] & 0x80)) return false;
  memset(ev_, 0, sizeof ev_);
  ev_[0] = status;
  uint32_t copy = uint32_t(p + length - body);
  if (copy > sizeof ev_ - 1) copy = sizeof ev_ - 1;
  memcpy(ev_ + 1, data_ + body, copy);
  pos_ = p;
  len_ = uint32_t(length);
  running_ = IsChannelStatus(status) ? status : 0;
  *delta = int32_t(d);
  return true;
}

void CSndMidiClipReader::Rewind() {
  pos_ = kNone;
  tick_ = 0;
  eventIndex_ = 0;
  targetTick_ = 0;
  fraction_ = 0.0f;
  loopTick_ = 0;
  if (!(flags_ & kValid)) return;
  int32_t d;
  if (Load(6, 0, &d)) tick_ = d;
}

bool CSndMidiClipReader::Advance() {
  if (!(flags_ & kValid) || pos_ == kNone) return false;
  int32_t d;
  const uint32_t next = pos_ + len_;
  if (next < size_ && Load(next, running_, &d)) {
    tick_ += d;
    if (eventIndex_ < INT32_MAX) ++eventIndex_;
    return true;
  }
  // The clip has ended. A loop starts again, unless a whole pass took no
  // time (it would never reach a later tick).
  pos_ = kNone;
  if (!(flags_ & kLoop) || tick_ == loopTick_) return false;
  loopTick_ = tick_;
  if (!Load(6, 0, &d)) return false;
  tick_ += d;
  if (eventIndex_ < INT32_MAX) ++eventIndex_;
  return true;
}

SNDRESULT CSndMidiClipReader::SeekToTime(float ms) {
  if (!(flags_ & kValid)) return SND_Fail;
  Rewind();
  const double x = TicksOf(double(ms) * double(ticksPerMs_));
  const double whole = floor(x);
  targetTick_ = int64_t(whole);
  fraction_ = float(x - whole);
  for (uint32_t walked = 0; pos_ != kNone; ++walked) {
    if (tick_ >= targetTick_) return SND_Success;
    if (walked == kMaxEventsPerSeek) {
      pos_ = kNone;  // too far to reach: the clip counts as ended
      break;
    }
    Advance();
  }
  return SND_Fail;
}

SndMidiEvent CSndMidiClipReader::Delivered() const {
  SndMidiEvent e = {uint8_t(ev_[0] & 0xF0), uint8_t(ev_[0] & 0x0F), ev_[1], ev_[2]};
  if (e.type == SND_MIDI_PROGRAM || e.type == SND_MIDI_CHANNEL_PRESSURE) e.data2 = 0;
  if (e.type == SND_MIDI_NOTE_ON && e.data2 == 0) e.type = SND_MIDI_NOTE_OFF;
  return e;
}

uint32_t CSndMidiClipReader::CollectEvents(float ms, SndMidiClipEvent*** tail) {
  if (!(flags_ & kValid)) return 0;
  const double x = TicksOf(double(fraction_) + double(ms) * double(ticksPerMs_));
  const double whole = floor(x);
  const int64_t t0 = targetTick_;
  // A reader asked for ever more time stops moving on well before overflow.
  if (targetTick_ < int64_t(kMaxTicks) * 1000) targetTick_ += int64_t(whole);
  fraction_ = float(x - whole);
  uint32_t appended = 0, walked = 0;
  while (pos_ != kNone && tick_ < targetTick_ && walked++ < kMaxEventsPerWindow) {
    if (CurrentIsChannelEvent()) {
      auto* e = static_cast<SndMidiClipEvent*>(SND::MemoryMgr::Allocate(sndhier::Pool(), sizeof(SndMidiClipEvent)));
      if (e) {
        e->event = Delivered();
        e->time = msPerTick_ * float(tick_ - t0);
        e->index = eventIndex_;
        e->next = nullptr;
        **tail = e;
        *tail = &e->next;
        ++appended;
      }
    }
    Advance();
  }
  return appended;
}

bool CSndMidiClipReader::NextChannelEvent(SndMidiEvent* out, int32_t* index) {
  // Two restarts without a channel event: the clip has none.
  int64_t lastRestart = loopTick_;
  int restarts = 0;
  while (pos_ != kNone) {
    if (CurrentIsChannelEvent()) {
      *out = Delivered();
      *index = eventIndex_;
      Advance();
      return true;
    }
    if (!Advance()) return false;
    if (loopTick_ != lastRestart) {
      lastRestart = loopTick_;
      if (++restarts > 1) return false;
    }
  }
  return false;
}

void CSndMidiClipReader::SavePosition(SndMidiClipPosition* out) const {
  *out = {eventIndex_, tick_, targetTick_, fraction_, pos_ == kNone};
}

void CSndMidiClipReader::RestorePosition(const SndMidiClipPosition& p) {
  Rewind();
  while (pos_ != kNone && eventIndex_ < p.eventIndex)
    if (!Advance()) break;
  if (p.ended) pos_ = kNone;
  tick_ = p.tick;
  targetTick_ = p.targetTick;
  fraction_ = p.fraction;
}
