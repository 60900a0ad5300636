// The MIDI clip reader over blobs made by the bank writer's clip writer:
// tempo factors, window collection with its carried fraction, running
// status, skipped system and meta events, the ways a clip ends, loops,
// seeking and the saved position.
#include <gtest/gtest.h>

#include <vector>

#include "sound/music/SndMidiClipReader.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace {

using sndcontent::MidiClip;

struct Got {
  uint8_t type, channel, d1, d2;
  float time;
  bool operator==(const Got& o) const {
    return type == o.type && channel == o.channel && d1 == o.d1 && d2 == o.d2;
  }
};

class MidiClipTest : public MusicTest {
 protected:
  std::vector<Got> Collect(CSndMidiClipReader& r, float ms) {
    SndMidiClipEvent* head = nullptr;
    SndMidiClipEvent** tail = &head;
    r.CollectEvents(ms, &tail);
    std::vector<Got> out;
    for (SndMidiClipEvent* e = head; e; e = e->next)
      out.push_back({e->event.type, e->event.channel, e->event.data1, e->event.data2, e->time});
    SndMidiClipEventListFree(head);
    return out;
  }
  // Every channel event of a clip (a long window), without loop.
  std::vector<Got> All(const std::vector<uint8_t>& blob) {
    CSndMidiClipReader r;
    EXPECT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
    r.SetLoop(false);
    return Collect(r, 1e6f);
  }
};

TEST_F(MidiClipTest, TempoFactorsAndWindowsCarryTheFraction) {
  MidiClip clip;
  clip.event(0, {0x90, 60, 100}).event(1000, {0x80, 60, 0});
  auto blob = clip.build();
  ASSERT_EQ(blob[0], 0x01);
  ASSERT_EQ(blob[1], 0xE0);
  CSndMidiClipReader r;
  ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
  EXPECT_FLOAT_EQ(r.TicksPerMs(), 0.96f);
  EXPECT_NEAR(r.MsPerTick(), 1.0416666f, 1e-6);
  auto first = Collect(r, 10.0f);
  EXPECT_EQ(r.TargetTick(), 9);
  EXPECT_NEAR(r.Fraction(), 0.6f, 1e-5);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (Got{0x90, 0, 60, 100, 0}));
  // The next window starts from 9.6 ticks: 9.6 + 9.6 makes 19.
  Collect(r, 10.0f);
  EXPECT_EQ(r.TargetTick(), 19);
  // A host tempo replaces the clip's; 0 gives it back.
  r.SetTempo(60.0f);
  EXPECT_FLOAT_EQ(r.TicksPerMs(), 0.48f);
  r.SetTempo(0.0f);
  EXPECT_FLOAT_EQ(r.TicksPerMs(), 0.96f);
}

TEST_F(MidiClipTest, EventsOfTheClipTable) {
  struct Case {
    const char* what;
    MidiClip clip;
    size_t drop;
    std::vector<Got> want;
  };
  std::vector<Case> cases;
  {
    Case c{"running status", {}, 0, {{0x90, 0, 60, 100, 0}, {0x90, 0, 62, 100, 0}}};
    c.clip.event(0, {0x90, 0x3C, 0x64}).event(0, {0x3E, 0x64});
    cases.push_back(c);
  }
  {
    Case c{"note-on of velocity 0", {}, 0, {{0x90, 3, 60, 90, 0}, {0x80, 3, 60, 0, 0}}};
    c.clip.event(0, {0x93, 60, 90}).event(10, {0x93, 60, 0});
    cases.push_back(c);
  }
  {
    Case c{"system-exclusive and meta events are skipped", {}, 0,
           {{0xB0, 1, 7, 100, 0}, {0xE0, 1, 0, 64, 0}, {0xC0, 1, 5, 0, 0}}};
    c.clip.event(0, {0xB1, 7, 100})
        .sysex(5, {1, 2, 3, 4})
        .meta(5, 0x51, {0x07, 0xA1, 0x20})
        // After them the running status is gone: a status byte again.
        .event(5, {0xE1, 0, 64})
        .event(5, {0xC1, 5});
    cases.push_back(c);
  }
  {
    Case c{"a controller number with bit 7 ends the clip", {}, 0, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).event(1, {0xB0, 0x85, 1}).event(1, {0x90, 61, 1});
    cases.push_back(c);
  }
  {
    Case c{"an event running past the end ends the clip", {}, 1, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).event(1, {0x90, 61, 1});
    cases.push_back(c);
  }
  {
    // Delta 200 takes two bytes (0x81 0x48): only the first is left.
    Case c{"a delta cut by the end ends the clip", {}, 4, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).event(200, {0x90, 61, 1});
    cases.push_back(c);
  }
  {
    // A length of 200 (0x81 0x48) of which only the first byte is left.
    Case c{"a meta length cut by the end ends the clip", {}, 201, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).meta(1, 0x01, std::vector<uint8_t>(200, 'a'));
    cases.push_back(c);
  }
  {
    Case c{"a meta event longer than the clip", {}, 0, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).event(1, {0xFF, 0x01, 0x7F, 'a'});
    cases.push_back(c);
  }
  {
    Case c{"an unknown system status ends the clip", {}, 0, {{0x90, 0, 60, 1, 0}}};
    c.clip.event(0, {0x90, 60, 1}).event(1, {0xF4, 0}).event(1, {0x90, 61, 1});
    cases.push_back(c);
  }
  {
    Case c{"a data byte without running status ends the clip", {}, 0, {}};
    c.clip.sysex(0, {}).event(1, {0x3C, 0x40});
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto blob = c.clip.build(c.drop);
    CSndMidiClipReader r;
    ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
    EXPECT_FLOAT_EQ(r.Tempo(), 120.0f);
    r.SetLoop(false);
    EXPECT_EQ(Collect(r, 1e6f), c.want);
  }
}

TEST_F(MidiClipTest, InvalidClipsAreRefused) {
  MidiClip noTicks;
  noTicks.ticksPerQuarter = 0;
  noTicks.event(0, {0x90, 60, 1});
  MidiClip noTempo;
  noTempo.tempo = 0.0f;
  noTempo.event(0, {0x90, 60, 1});
  MidiClip longDelta;
  longDelta.data = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1};
  const std::vector<std::vector<uint8_t>> blobs = {
      MidiClip().build(),  // 6 bytes: no first event
      noTicks.build(), noTempo.build(), longDelta.build(), {0x01}, {}};
  for (const auto& b : blobs) {
    CSndMidiClipReader r;
    EXPECT_EQ(r.Init(b.empty() ? nullptr : b.data(), uint32_t(b.size())), SND_Fail) << b.size();
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.SeekToTime(0.0f), SND_Fail);
    SndMidiEvent e;
    int32_t i;
    EXPECT_FALSE(r.NextChannelEvent(&e, &i));
  }
}

TEST_F(MidiClipTest, SeekLoopAndSavedPosition) {
  MidiClip clip;  // 480 ticks per quarter at 120: 0.96 ticks a millisecond
  clip.event(0, {0x90, 60, 1}).event(480, {0x90, 62, 1}).event(480, {0x80, 62, 0});
  auto blob = clip.build();
  CSndMidiClipReader r;
  ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
  r.SetLoop(false);
  // 600 ms is tick 576: the next event is the one at 960.
  ASSERT_EQ(r.SeekToTime(600.0f), SND_Success);
  EXPECT_EQ(r.CurrentTick(), 960);
  EXPECT_EQ(r.SeekToTime(1100.0f), SND_Fail);
  // A position saved past the end is restored there: nothing is read again.
  SndMidiClipPosition atEnd;
  r.SavePosition(&atEnd);
  r.Rewind();
  r.RestorePosition(atEnd);
  EXPECT_FALSE(r.HasPosition());
  // Looping, the clip goes on from its first event and the ticks keep
  // counting: the second pass's note 62 lies at 960 + 480.
  r.SetLoop(true);
  ASSERT_EQ(r.SeekToTime(1100.0f), SND_Success);
  EXPECT_EQ(r.CurrentTick(), 1440);
  EXPECT_EQ(r.EventIndex(), 4);
  SndMidiClipPosition saved;
  r.SavePosition(&saved);
  SndMidiEvent e;
  int32_t index;
  ASSERT_TRUE(r.NextChannelEvent(&e, &index));
  EXPECT_EQ(e.data1, 62);
  EXPECT_EQ(index, 4);
  r.RestorePosition(saved);
  EXPECT_EQ(r.CurrentTick(), 1440);
  EXPECT_EQ(r.EventIndex(), 4);
  ASSERT_TRUE(r.NextChannelEvent(&e, &index));
  EXPECT_EQ(e.data1, 62);
  // A window over two passes hands out the events of both, with times
  // from the window's start.
  r.Rewind();
  auto got = Collect(r, 1900.0f);  // ticks below 1824
  ASSERT_EQ(got.size(), 5u);
  EXPECT_NEAR(got[4].time, 1440 / 0.96f, 0.01f);
}

TEST_F(MidiClipTest, ALoopWithoutTicksEnds) {
  // Only meta events and no time: a looping reader would never get on.
  MidiClip clip;
  clip.meta(0, 0x01, {'x'}).event(0, {0x90, 60, 1});
  auto blob = clip.build();
  CSndMidiClipReader r;
  ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
  r.SetLoop(true);
  EXPECT_EQ(Collect(r, 100.0f).size(), 1u);
  EXPECT_EQ(r.SeekToTime(50.0f), SND_Fail);
  // A pass of one tick sought a day ahead: refused after a bounded walk
  // instead of walking the clip tens of millions of times.
  MidiClip quick;
  quick.event(1, {0x90, 60, 1});
  blob = quick.build();
  ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
  r.SetLoop(true);
  EXPECT_EQ(r.SeekToTime(86400000.0f), SND_Fail);
  ASSERT_EQ(r.SeekToTime(100.0f), SND_Success) << "a near time is still reached";
  EXPECT_EQ(r.CurrentTick(), 96);
  MidiClip silent;
  silent.meta(10, 0x01, {'x'});
  blob = silent.build();
  ASSERT_EQ(r.Init(blob.data(), uint32_t(blob.size())), SND_Success);
  SndMidiEvent e;
  int32_t i;
  EXPECT_FALSE(r.NextChannelEvent(&e, &i));
}

}  // namespace
}  // namespace musictest
