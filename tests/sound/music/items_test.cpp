// Music items read from banks: every field the bank writer writes, a
// segment shared by two banks, meters, stingers up the tree, clips in
// samples and the bodies that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <limits>

#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/stream/SndStreamMgr.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace {

// The tests share these ids and also use kTrack + 1 and kTrack + 2, so a new item in the same bank
// needs an id outside that run.
constexpr uint32_t kSegment = 0x5E600021;
constexpr uint32_t kTrack = 0x7A000021;

// A music container made for the tests: it holds segments, so that meters
// and stingers can be inherited.
class TestContainer final : public CSndMusicNodeBase {
 public:
  explicit TestContainer(SndUniqueID id) : CSndMusicNodeBase(id) {}
  uint32_t NodeType() const override { return SND_NODE_MUSIC_PLAYLIST; }
  // Taking segments lets the meter and stinger tests link a loaded segment under this container
  // with AddChild.
  bool AcceptsChildType(uint32_t type) const override { return type == SND_NODE_MUSIC_SEGMENT; }
  // The tests use the container only as a parent and never play it, so Play refuses and
  // CreateContext makes no context.
  SNDRESULT Play(SndPlayRequest&) override { return SND_Fail; }
  CSndMusicTimelineContext* CreateContext(CSndMusicTimelineContext*, CSndRegisteredObj*,
                                          const SndPlayRequest&) override {
    return nullptr;
  }
};

class ItemsTest : public MusicTest {
 protected:
  // The cast is unchecked: the caller must name the type the id was loaded as. A null node stays
  // null, which is why the tests assert on the result before using it.
  template <class T>
  static T* As(uint32_t id) {
    return static_cast<T*>(Node(id));
  }
  // Writes the buses, the track and the segment into one bank in memory, with the track ahead of
  // the segment that may name it as a child. Passing another bankID with the same items makes a
  // second bank that shares their ids.
  SNDRESULT LoadOne(const MusicTrack& t, const MusicSegment& s, uint32_t bankID = 0xBA000021) {
    BankWriter w(bankID);
    AddBuses(w);
    w.addMusicTrack(t);
    w.addMusicSegment(s);
    return LoadMemory(w.build(), bankID);
  }
  // Gives the fields values that differ from their neighbours where it can, so that a reader that
  // swaps two fields or skips one shows up in BodiesReadBackFieldByField. Changing a number here
  // means changing the expected value there.
  static MusicTrack FullTrack() {
    MusicTrack t;
    t.id = kTrack;
    t.midiFlags = 2 | 4;
    SoundSource inMemory;
    inMemory.mediaId = 601;
    inMemory.size = 64;
    SoundSource streamed;
    streamed.mediaId = 602;
    streamed.fileId = 602;
    streamed.streamType = SoundSource::kStreamedStart;
    t.sources = {inMemory, streamed};
    // After the sub-track and source come the play position, the begin trim, the end trim and the
    // source length, in milliseconds. The first clip cuts 100 ms from the front and 200 ms from
    // the end. The second has a negative begin trim, so it starts before the source's own
    // beginning.
    t.clips = {{0, 601, 500.0, 100.0, -200.0, 1500.0}, {1, 602, 0.0, -100.0, 0.0, 1000.0}};
    t.subTracks = 2;
    // Point times are in seconds, unlike the clip times: 0.5 reads back as 24000 samples.
    t.automations = {{1, 4, {{0.0f, 1.0f, 4}, {0.5f, 0.0f, 4}}}};
    t.trackType = 3;
    t.switchTrack.groupType = 1;
    t.switchTrack.group = 77;
    t.switchTrack.defaultSwitch = 5;
    t.switchTrack.switches = {5, 6};
    t.switchTrack.fadeOut = {300, 2, -100};
    t.switchTrack.syncType = 2;
    t.switchTrack.cueFilter = 9;
    t.switchTrack.fadeIn = {200, 3, 50};
    t.lookAheadMs = 100;
    return t;
  }
};

TEST_F(ItemsTest, BodiesReadBackFieldByField) {
  MusicSegment s = ExampleSegment(kSegment, {kTrack});
  s.body.midiFlags = 2;
  s.body.gridMs = 250.0;
  s.body.gridOffsetMs = 10.0;
  // The second stinger names the very segment that carries it, so reading the list must cope with
  // a reference to the node being read.
  s.body.stingers = {{11, 0, 3, 4, 500, 1}, {12, kSegment, 2, 0, 0, 0}};
  ASSERT_EQ(LoadOne(FullTrack(), s), SND_Success);

  auto* t = As<CSndMusicTrackNode>(kTrack);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->NodeType(), SND_NODE_MUSIC_TRACK);
  // The written bits are stored one place lower: 2 | 4 is 6 in the bank and 3 in the node.
  EXPECT_EQ(t->midiFlags, 3u);
  ASSERT_EQ(t->sourceCount, 2u);
  EXPECT_EQ(t->sources[0].sourceID, 601u);
  EXPECT_EQ(t->sources[1].desc->SourceType(), 1u);
  EXPECT_EQ(t->sources[0].lookAhead, 4800);  // 100 ms at ratio 1.0
  ASSERT_EQ(t->clipCount, 2u);
  // Times become samples at 48 per millisecond. The begin trim moves the start, 500 + 100 = 600 ms
  // or 28800, and is also the offset into the source, 4800. Both trims shorten the clip: 1500 -
  // 100 - 200 = 1200 ms or 57600. The second clip's offset of -100 ms wraps round its source to
  // 900 ms, or 43200.
  const SndMusicClip& a = t->clips[0];
  EXPECT_EQ(a.start, 28800);
  EXPECT_EQ(a.duration, 57600);
  EXPECT_EQ(a.sourceDuration, 72000);
  EXPECT_EQ(a.sourceOffset, 4800);
  EXPECT_EQ(t->clips[1].sourceOffset, 43200);  // -100 ms on a 1000 ms source
  EXPECT_EQ(t->clips[1].subTrack, 1u);
  EXPECT_EQ(t->subTrackCount, 2u);
  ASSERT_EQ(t->automationCount, 1u);
  EXPECT_EQ(t->automations[0].type, 4u);
  ASSERT_EQ(t->automations[0].pointCount, 2u);
  EXPECT_EQ(t->automations[0].points[1].time, 24000.0f);
  EXPECT_EQ(t->trackType, SND_TRACK_SWITCH);
  ASSERT_NE(t->switchParams, nullptr);
  const SndMusicSwitchParams& sw = *t->switchParams;
  EXPECT_EQ(sw.groupType, 1u);
  EXPECT_EQ(sw.groupID, 77u);
  EXPECT_EQ(t->GetDefaultSwitch(), 5u);
  ASSERT_EQ(sw.switchCount, 2u);
  EXPECT_EQ(sw.switches[1], 6u);
  // A fade keeps its length in milliseconds, but its offset is converted to samples: -100 ms
  // becomes -4800 and 50 ms becomes 2400.
  EXPECT_EQ(sw.fadeOut.ms, 300);
  EXPECT_EQ(sw.fadeOut.offset, -4800);
  EXPECT_EQ(sw.syncType, 2u);
  EXPECT_EQ(sw.cueFilter, 9u);
  EXPECT_EQ(sw.fadeIn.curve, 3);
  EXPECT_EQ(sw.fadeIn.offset, 2400);

  auto* seg = As<CSndMusicSegmentNode>(kSegment);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->NodeType(), SND_NODE_MUSIC_SEGMENT);
  // The segment was written with 2 alone, so only the tempo source is overridden and the MIDI
  // target is still the parent's.
  EXPECT_TRUE(seg->OverridesMidiTempoSource());
  EXPECT_FALSE(seg->OverridesMidiTarget());
  ASSERT_EQ(seg->childCount, 1u);
  // The link must hold both ways: the segment finds the track as its child, and the track's parent
  // is the segment.
  EXPECT_EQ(seg->GetTrack(0), t);
  EXPECT_EQ(t->parent, seg);
  // The grid is converted like the clip times: 250 ms is 12000 samples and the 10 ms offset is
  // 480.
  EXPECT_EQ(seg->GetMeter().gridPeriod, 12000);
  EXPECT_EQ(seg->GetMeter().gridOffset, 480);
  bool own;
  EXPECT_EQ(seg->GetOwnTempo(&own), 120.0f);
  EXPECT_TRUE(own);
  EXPECT_EQ(seg->duration, 240000);
  ASSERT_EQ(seg->cueCount, 3u);
  EXPECT_EQ(seg->cues[1].position, 120000);
  EXPECT_STREQ(seg->cues[1].name, "verse");
  // A cue's id is the hash of its name, so cues can be matched without comparing strings.
  EXPECT_EQ(seg->cues[2].id, hashName32("exit"));
  ASSERT_NE(seg->stingers, nullptr);
  ASSERT_EQ(seg->stingers->count, 2u);
  const SndStingerDef& st = seg->stingers->items[0];
  EXPECT_EQ(st.triggerID, 11u);
  EXPECT_EQ(st.syncType, 3u);
  EXPECT_EQ(st.cueFilter, 4u);
  // The stinger's repeat time stays in milliseconds, unlike the segment's grid and cues.
  EXPECT_EQ(st.dontRepeatMs, 500u);
  EXPECT_EQ(st.lookAheadCount, 1u);
  EXPECT_EQ(seg->stingers->items[1].segmentID, kSegment);
}

TEST_F(ItemsTest, SegmentInTwoBanksIsReadOnce) {
  ASSERT_EQ(LoadOne(FullTrack(), ExampleSegment(kSegment, {kTrack}), 0xBA000021), SND_Success);
  MusicSegment other = ExampleSegment(kSegment, {kTrack});
  other.durationMs = 9000.0;
  ASSERT_EQ(LoadOne(FullTrack(), other, 0xBA000022), SND_Success);
  auto* seg = As<CSndMusicSegmentNode>(kSegment);
  ASSERT_NE(seg, nullptr);
  // The second bank's 9000 ms would have read as 432000 samples; the 5000 ms of the first bank
  // must stand.
  EXPECT_EQ(seg->duration, 240000);
  // The count is taken while both banks are loaded. Unloading the second must drop exactly one
  // reference and leave the same node in place for the first.
  const int32_t refs = Refs(SND_TABLE_NODES, kSegment);
  ASSERT_EQ(UnloadMemory(0xBA000022), SND_Success);
  EXPECT_EQ(Refs(SND_TABLE_NODES, kSegment), refs - 1);
  EXPECT_EQ(As<CSndMusicSegmentNode>(kSegment), seg);
}

// A track met again in a later bank is read again (its MIDI flags and
// clips replaced) unless it has a media source: then it stays as the first
// bank made it.
TEST_F(ItemsTest, TrackInASecondBankIsReadAgainUnlessItHasMedia) {
  SoundSource plugin;
  plugin.mediaId = 601;
  plugin.pluginKey = 0x00C80002;
  const struct Case {
    const char* what;
    std::vector<SoundSource> sources;
    bool readAgain;
  } cases[] = {
      {"in-memory media", ClipTrack(kTrack, 601, 0.0, 1000.0, false).sources, false},
      {"streamed media", ClipTrack(kTrack, 601, 0.0, 1000.0, true).sources, false},
      {"a source plug-in", {plugin}, true},
      {"no source", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MusicTrack t = ClipTrack(kTrack, 601, 500.0, 1000.0, false);
    // Only the sources change between cases. The clip still names 601, even where no source is
    // left to play it.
    t.sources = c.sources;
    ASSERT_EQ(LoadOne(t, ExampleSegment(kSegment, {kTrack}), 0xBA000021), SND_Success);
    t.midiFlags = 2 | 4;
    t.clips[0].playAtMs = 1000.0;
    ASSERT_EQ(LoadOne(t, ExampleSegment(kSegment, {kTrack}), 0xBA000022), SND_Success);
    auto* track = As<CSndMusicTrackNode>(kTrack);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->midiFlags, c.readAgain ? 3u : 0u);
    // The clip is written at 500 ms in the first bank and 1000 ms in the second, so 24000 or 48000
    // tells which body the node holds. The check is skipped for a track left without clips.
    if (track->clipCount) EXPECT_EQ(track->clips[0].start, c.readAgain ? 48000 : 24000);
    // Each case needs a fresh engine: with the node of the last case still there, the first load
    // would already count as meeting the track again. Ending on SetUp leaves the fixture ready for
    // its own final TearDown.
    TearDown();
    SetUp();
  }
}

// A beat is 60 / tempo seconds times 4 / beatValue, rounded to a sample, and a bar is that rounded
// beat times the beats. At 140 in 7/8 a beat is 10285.7 samples, rounded to 10286, so the bar is
// 72002 and not 72000. Bars therefore stay whole multiples of beats. A meter that can't be used
// reads as zeros, with no tempo of its own.
TEST_F(ItemsTest, MetersAndTheirMends) {
  struct Case {
    float tempo;
    uint8_t beats, beatValue;
    bool override;
    int32_t beat, bar;
    bool own;
  };
  const Case cases[] = {
      {120.0f, 4, 4, true, 24000, 96000, true},
      {140.0f, 7, 8, true, 10286, 72002, true},
      {120.0f, 6, 8, true, 12000, 72000, true},
      {120.0f, 4, 4, false, 0, 0, false},  // read and ignored: the parent's
      {0.0f, 4, 4, true, 0, 0, false},     // no tempo: the parent's
      {std::numeric_limits<float>::infinity(), 4, 4, true, 0, 0, false},
      {120.0f, 4, 0, true, 0, 0, false},
      {0.001f, 255, 1, true, 0, 0, false},  // a bar past 32 bits
  };
  // The banks stay loaded through the loop, so each case takes its own bank and segment id. The
  // sums below pass 32 bits and wrap, which is harmless because the same sum is used to write and
  // to find the segment.
  uint32_t bank = 0xBA000030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    MusicSegment s = ExampleSegment(kSegment + bank, {});
    s.body.tempo = c.tempo;
    s.body.beats = c.beats;
    s.body.beatValue = c.beatValue;
    s.body.overrideMeter = c.override;
    BankWriter w(bank);
    AddBuses(w);
    w.addMusicSegment(s);
    ASSERT_EQ(LoadMemory(w.build(), bank), SND_Success);
    auto* seg = As<CSndMusicSegmentNode>(kSegment + bank);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->GetMeter().beat, c.beat);
    EXPECT_EQ(seg->GetMeter().bar, c.bar);
    bool own;
    seg->GetOwnTempo(&own);
    EXPECT_EQ(own, c.own);
    if (!c.own) {
      // Under a parent with a meter, the parent's is the segment's.
      auto* parent = SndNew<TestContainer>(SND::DefaultPoolId(), 0xC0000000 + bank);
      // At 90 a beat is 60 / 90 * 48000 = 32000 samples, and four of them make a bar of 128000, a
      // length that no case has itself.
      parent->meter = {90.0f, 32000, 128000, 0, 0};
      parent->musicFlags = 4;
      seg->AddRef();
      ASSERT_EQ(parent->AddChild(seg), SND_Success);
      EXPECT_EQ(seg->GetMeter().bar, 128000);
      // The segment belongs to a loaded bank and outlives this parent, so it is unlinked before
      // the parent is released and keeps no pointer to it.
      parent->RemoveChild(seg);
      parent->Release();
    }
    ++bank;
  }
}

// Trigger 1 is defined at both levels and the segment's 100 must beat the parent's 900. Trigger 2
// is only on the parent and is inherited. Trigger 3 appears twice in the segment's own list, and
// the later 301 must win.
TEST_F(ItemsTest, DescendantStingerReplacesAncestors) {
  MusicSegment s = ExampleSegment(kSegment, {});
  s.body.stingers = {{1, 100, 2, 0, 0, 0}, {3, 300, 2, 0, 0, 0}, {3, 301, 2, 0, 0, 0}};
  BankWriter w(0xBA000040);
  AddBuses(w);
  w.addMusicSegment(s);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000040), SND_Success);
  auto* seg = As<CSndMusicSegmentNode>(kSegment);
  auto* parent = SndNew<TestContainer>(SND::DefaultPoolId(), 0xC0000001);
  parent->stingers = static_cast<SndStingerList*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), sizeof(SndStingerList)));
  parent->stingers->items =
      static_cast<SndStingerDef*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), 2 * sizeof(SndStingerDef)));
  parent->stingers->capacity = 2;
  parent->stingers->count = 2;
  parent->stingers->items[0] = {1, 900, 2, 0, 0, 0};
  parent->stingers->items[1] = {2, 902, 2, 0, 0, 0};
  seg->AddRef();
  ASSERT_EQ(parent->AddChild(seg), SND_Success);
  SndStingerList list = {};
  ASSERT_TRUE(SndMusicCollectStingers(seg, &list));
  std::map<uint32_t, uint32_t> byTrigger;
  // Keying by trigger keeps the comparison free of the order in which the levels were collected.
  // For a trigger listed twice, the later entry stands.
  for (uint32_t i = 0; i < list.count; ++i) byTrigger[list.items[i].triggerID] = list.items[i].segmentID;
  EXPECT_EQ(byTrigger, (std::map<uint32_t, uint32_t>{{1, 100}, {2, 902}, {3, 301}}));
  // The collected array belongs to the caller and goes back to the default pool; the list header
  // is on the stack.
  SND::MemoryMgr::Release(SND::DefaultPoolId(), list.items);
  parent->RemoveChild(seg);
  parent->Release();
}

// At 48 samples a millisecond, 0.001 ms is 0.048 of a sample and rounds to none. The other dropped
// clip has trims longer than its source: 1000 - 600 - 500 = -100 ms. Only the plain clip of 1000
// ms, 48000 samples, may remain.
TEST_F(ItemsTest, ClipsThatPlayNothingAreDropped) {
  MusicTrack t = ClipTrack(kTrack, 601, 0.0, 1000.0, false);
  t.clips.push_back({0, 601, 0.0, 0.0, 0.0, 0.001});   // its source rounds to no sample
  t.clips.push_back({0, 601, 0.0, 600.0, -500.0, 1000.0});  // lasts no time
  ASSERT_EQ(LoadOne(t, ExampleSegment(kSegment, {kTrack})), SND_Success);
  auto* track = As<CSndMusicTrackNode>(kTrack);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->clipCount, 1u);
  EXPECT_EQ(track->clips[0].duration, 48000);
}

// Pinning an event that plays music pins the streamed files of its tracks,
// except a source whose bank record keeps it out and one held in memory.
TEST_F(ItemsTest, PinningAMusicEventPinsTheStreamedFilesOfItsTracks) {
  // Files 601 and 602 are both on disk, so 602 staying unpinned can't come from a missing file.
  // Source 603 is held in memory and gets none.
  for (uint32_t f : {601u, 602u})
    for (const char* ext : {".smd", ".bnk"}) {
      std::ofstream out(soundDir + std::to_string(f) + ext, std::ios::binary);
      const std::vector<char> bytes(4096, char(f));
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
  BankWriter w(0xBA000022);
  AddBuses(w);
  MusicTrack pinned = ClipTrack(kTrack, 601, 0.0, 1000.0, true);
  pinned.sources[0].streamType = SoundSource::kStreamed;
  pinned.sources[0].size = 256;
  // Apart from its ids, this track differs from the pinned one only in sourceBits, so that field
  // alone decides the outcome.
  MusicTrack kept = ClipTrack(kTrack + 1, 602, 0.0, 1000.0, true);
  kept.sources[0].streamType = SoundSource::kStreamed;
  kept.sources[0].size = 256;
  kept.sources[0].sourceBits = 8;  // left out of the collection
  w.addMusicTrack(pinned);
  w.addMusicTrack(kept);
  w.addMusicTrack(ClipTrack(kTrack + 2, 603, 0.0, 1000.0, false));
  w.addMusicSegment(ExampleSegment(kSegment, {kTrack, kTrack + 1, kTrack + 2}));
  AddPlay(w, "play_music", kSegment);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000022), SND_Success);
  AddObject();
  // The test never releases ev itself: the reference from this lookup goes with the first record,
  // and the AddRef further down is for the second.
  CSndIndexedObject* ev = g_snd.index->tables[SND_TABLE_EVENTS].FindAndRetain(hashName32("play_music"));
  ASSERT_NE(ev, nullptr);
  QueueRecord(SND_CMD_PIN_EVENT, SndCmdPinEvent{ev, 100, 10, 1, {}});
  // A file counts as pinned as soon as the stream manager has a status for it, however much is
  // buffered; percent and full are only there to be filled in.
  auto isPinned = [](uint32_t file) {
    float percent;
    bool full;
    return SND::StreamMgr::GetInstance()->GetPinnedFileStatus(file, percent, full) == SND_Success;
  };
  EXPECT_TRUE(isPinned(601));
  EXPECT_FALSE(isPinned(602));
  EXPECT_FALSE(isPinned(603));
  ev->AddRef();
  // The same record with 0 in place of 1 undoes the pin. The status is read straight after each
  // record, so the test relies on the record having been carried out by then.
  QueueRecord(SND_CMD_PIN_EVENT, SndCmdPinEvent{ev, 100, 10, 0, {}});
  EXPECT_FALSE(isPinned(601));
}

TEST_F(ItemsTest, MalformedBodiesLeaveNoNode) {
  struct Case {
    const char* what;
    // Changes the items before the bank is built. It is null for the case that damages the built
    // bytes instead, and calling an empty std::function would throw.
    std::function<void(MusicTrack&, MusicSegment&)> spoil;
    bool truncate;
    uint32_t refused;  // the item left without a node
  };
  // The large values are finite or fit their written field, and only overflow once converted: 1e12
  // ms is 4.8e13 samples, and a look-ahead of 0xFFFFFFFF ms is about 2e11. The out-of-order case
  // moves the second cue from 2500 ms to 100 ms, ahead of the first.
  const Case cases[] = {
      {"short body", nullptr, true, kSegment},
      {"clip time not finite", [](MusicTrack& t, MusicSegment&) { t.clips[0].playAtMs = NAN; }, false, kTrack},
      {"clip past 32 bits", [](MusicTrack& t, MusicSegment&) { t.clips[0].sourceDurationMs = 1e12; }, false, kTrack},
      {"cue not finite", [](MusicTrack&, MusicSegment& s) { s.cues[1].positionMs = INFINITY; }, false, kSegment},
      {"cues out of order", [](MusicTrack&, MusicSegment& s) { s.cues[1].positionMs = 100.0; }, false, kSegment},
      {"look-ahead past 32 bits", [](MusicTrack& t, MusicSegment&) { t.lookAheadMs = 0xFFFFFFFFu; }, false, kTrack},
      {"grid not finite", [](MusicTrack&, MusicSegment& s) { s.body.gridMs = NAN; }, false, kSegment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MusicTrack t = ClipTrack(kTrack, 601, 0.0, 1000.0, false);
    // The segment names no child, so when the track is refused the failure comes from the track
    // itself and not from a segment missing its child.
    MusicSegment s = ExampleSegment(kSegment, {});
    if (c.spoil) c.spoil(t, s);
    BankWriter w(0xBA000050);
    AddBuses(w);
    w.addMusicTrack(t);
    w.addMusicSegment(s);
    std::vector<uint8_t> bytes = w.build();
    if (c.truncate) {
      // The segment's body ends in its cues; its item size says so too.
      ASSERT_TRUE(sndcontent::patchItemSize(bytes, 1, uint32_t(60)));
    }
    EXPECT_NE(LoadMemory(bytes, 0xBA000050), SND_Success);
    EXPECT_EQ(Node(c.refused), nullptr);
    // Every case uses the same bank id, so whatever the failed load left is cleared before the
    // next. The result isn't checked, since the bank never loaded.
    UnloadMemory(0xBA000050);
  }
}

}  // namespace
}  // namespace musictest

namespace musictest {
namespace {

TEST_F(ItemsTest, SubTrackChoiceBySequenceAndRandomStep) {
  MusicTrack t = ClipTrack(kTrack, 601, 0.0, 1000.0, false);
  t.subTracks = 3;
  t.trackType = SND_TRACK_SEQUENCE_STEP;
  MusicTrack r = ClipTrack(kTrack + 1, 602, 0.0, 1000.0, false);
  r.subTracks = 3;
  r.trackType = SND_TRACK_RANDOM_STEP;
  BankWriter w(0xBA000023);
  AddBuses(w);
  w.addMusicTrack(t);
  w.addMusicTrack(r);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000023), SND_Success);
  // NextSubTrack is called directly here, so the test takes the engine lock itself. Holding it to
  // the end also keeps other code that takes the lock from drawing random numbers between a seed
  // and its draws.
  CSndScopedLock hold(SndGlobalLock());
  auto* sequence = As<CSndMusicTrackNode>(kTrack);
  std::vector<uint32_t> got;
  // Five steps over three sub-tracks show that the node remembers its place, starts at 0 and wraps
  // after 2.
  for (int i = 0; i < 5; ++i) got.push_back(sequence->NextSubTrack());
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
  // Random steps draw from the engine's generator: the same seed, the same
  // choices, each below the count.
  auto* random = As<CSndMusicTrackNode>(kTrack + 1);
  SndRandomSetSeed(7);
  std::vector<uint32_t> first, second;
  for (int i = 0; i < 16; ++i) first.push_back(random->NextSubTrack());
  SndRandomSetSeed(7);
  // The second run starts after sixteen earlier picks and must still match, so a pick may depend
  // only on the generator and not on the picks before it.
  for (int i = 0; i < 16; ++i) second.push_back(random->NextSubTrack());
  EXPECT_EQ(first, second);
  std::vector<uint32_t> seen(3, 0);
  for (uint32_t s : first) {
    // This must come before the count below, since a pick of 3 or more would index past the end of
    // seen.
    ASSERT_LT(s, 3u);
    ++seen[s];
  }
  // The product is zero if any sub-track was never picked. The seed is fixed, so the outcome
  // doesn't vary from run to run.
  EXPECT_GT(seen[0] * seen[1] * seen[2], 0u);
}

}  // namespace
}  // namespace musictest
