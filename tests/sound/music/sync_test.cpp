// What waits for musical time: state changes held back to the next sync
// point of the music that plays, stingers on the next bar, and the
// playback speed heard as pitch.
#include <gtest/gtest.h>

#include "sound/core/SndStates.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace sync_test {
namespace {

constexpr uint32_t kSegment = 0x5E600011;
constexpr uint32_t kTrack = 0x7A000011;
constexpr uint32_t kStreamedTrack = 0x7A000013;
constexpr uint32_t kStingerSegment = 0x5E600012;
constexpr uint32_t kStingerTrack = 0x7A000012;
const uint32_t kGroup = hashName32("music_state");
const uint32_t kTrigger = hashName32("hit");
const uint32_t kSpeedParam = hashName32("music_speed");

struct Traced {
  std::string what;
  uint32_t value;
  uint32_t frame;
};
std::vector<Traced> g_traced;
void Trace(const char* what, uint32_t value, SndPlayingID, int64_t) {
  g_traced.push_back({what, value, SndEngineFrameCounter()});
}

class SyncTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    g_traced.clear();
    SndSetMusicTrace(&Trace);
  }
  void TearDown() override {
    SndSetMusicTrace(nullptr);
    MusicTest::TearDown();
  }
  // The example's segment (pre-entry 24000) on one in-memory track, whose
  // node follows the state group syncing on the next bar; a stinger plays
  // a short segment without pre-entry on the next bar.
  void Load(float speed = 0.0f, bool driven = false, uint32_t dontRepeatMs = 2000) {
    BankWriter w(0xBA000011);
    sndcontent::GlobalSettings gs;
    gs.stateGroups.push_back({kGroup, 0, {}});
    gs.gameParameters.push_back({kSpeedParam, 1.0f});
    w.setGlobalSettings(gs);
    AddBuses(w);
    w.addMusicTrack(ClipTrack(kTrack, 511, 0.0, 5000.0, false));
    w.addMusicTrack(ClipTrack(kStreamedTrack, 513, 0.0, 5000.0, true, 100));
    w.addMusicTrack(ClipTrack(kStingerTrack, 512, 0.0, 1000.0, false));
    MusicSegment stinger;
    stinger.id = kStingerSegment;
    stinger.body.node.overrideBus = hashName32("Master Audio Bus");
    stinger.body.children = {kStingerTrack};
    stinger.durationMs = 1000.0;
    stinger.cues = {{1, 0.0, ""}, {2, 1000.0, ""}};
    w.addMusicSegment(stinger);
    MusicSegment s = ExampleSegment(kSegment, {kTrack, kStreamedTrack});
    s.body.node.stateGroups.push_back({kGroup, 2, {}});
    s.body.stingers.push_back({kTrigger, kStingerSegment, 2, 0, dontRepeatMs, 0});
    if (speed > 0) s.body.node.properties = {sndcontent::propF(54, speed)};
    if (driven) {
      sndcontent::NodeCurve c;
      c.driver = kSpeedParam;
      c.target = 41;
      c.curveId = 1;
      c.points = {{0.0f, 0.0f, 4}, {10.0f, 10.0f, 4}};
      s.body.node.curves.push_back(c);
    }
    w.addMusicSegment(s);
    AddPlay(w, "play_music", kSegment);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000011), SND_Success);
  }
  void Play() {
    AddObject();
    ASSERT_NE(PostWithCallbacks("play_music", 0), 0u);
  }
  std::vector<uint32_t> StateChangeFrames() const {
    std::vector<uint32_t> out;
    for (const Traced& t : g_traced)
      if (t.what == "state change") out.push_back(t.frame);
    return out;
  }
  std::vector<const VoiceLog*> VoicesOf(uint32_t node) const {
    std::vector<const VoiceLog*> out;
    for (const VoiceLog& l : lower.log)
      if (l.node == node) out.push_back(&l);
    return out;
  }
};

TEST_F(SyncTest, StateChangeWaitsForTheNextBar) {
  Load();
  Play();
  Frames(50);
  SND::SoundEngine::ChangeState(kGroup, hashName32("battle"), false, false);
  Frames(1);
  EXPECT_EQ(SndMusicPlayer::PendingStateChangeCount(), 1u);
  EXPECT_NE(g_snd.states->GetCurrent(kGroup), hashName32("battle"));
  // A newer change of the group wins at the same sync point.
  SND::SoundEngine::ChangeState(kGroup, hashName32("menu"), false, false);
  Frames(70);
  EXPECT_TRUE(StateChangeFrames().empty());
  Frames(1);  // frame 121 holds the second bar
  EXPECT_EQ(StateChangeFrames(), std::vector<uint32_t>({121}));
  Frames(2);
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), hashName32("menu"));
  EXPECT_EQ(SndMusicPlayer::PendingStateChangeCount(), 0u);
}

TEST_F(SyncTest, StateChangeWithoutMusicOrNearSyncAppliesAtOnce) {
  Load();
  SND::SoundEngine::ChangeState(kGroup, hashName32("battle"), false, false);
  Frames(2);
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), hashName32("battle"));
  Play();
  // The second bar falls 121 frames after the start: one frame before, it
  // is at most one frame away.
  Frames(121);
  SND::SoundEngine::ChangeState(kGroup, hashName32("menu"), false, false);
  Frames(1);
  EXPECT_EQ(SndMusicPlayer::PendingStateChangeCount(), 0u);
  Frames(1);
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), hashName32("menu"));
}

// A second trigger while the stinger waits for its bar adds nothing.
TEST_F(SyncTest, StingerPlaysOnTheNextBarOnce) {
  Load();
  Play();
  Frames(50);
  g_snd.states->PostToObservers(kTrigger, nullptr);
  Frames(1);
  g_snd.states->PostToObservers(kTrigger, nullptr);
  Frames(100);
  const auto voices = VoicesOf(kStingerTrack);
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->createdFrame, 121u);
  EXPECT_EQ(voices[0]->startOffset, 896u);
}

// The repeat time (1000 ms here) runs from the stinger's sync point (the
// bar 96000 samples into the music, heard at frame 121): a trigger at frame
// 130 falls inside it and schedules nothing, one at frame 170 is past it
// and plays on the next bar (192000, heard at frame 215).
TEST_F(SyncTest, TheRepeatTimeRunsFromTheStingersSyncPoint) {
  Load(0.0f, false, 1000);
  Play();
  auto syncTimes = [] {
    std::vector<int64_t> out;
    CSndScopedLock hold(SndGlobalLock());
    CSndMusicTimelineContext* top = SndMusicPlayer::FirstTopLevelContext();
    if (top && top->sequencer)
      for (const SndStingerRecord* r = top->sequencer->stingers; r; r = r->next) out.push_back(r->syncTime);
    return out;
  };
  Frames(50);
  g_snd.states->PostToObservers(kTrigger, nullptr);
  Frames(80);
  g_snd.states->PostToObservers(kTrigger, nullptr);
  Frames(1);
  EXPECT_EQ(syncTimes(), std::vector<int64_t>({96000}));
  Frames(39);
  g_snd.states->PostToObservers(kTrigger, nullptr);
  Frames(60);
  const auto voices = VoicesOf(kStingerTrack);
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0]->createdFrame, 121u);
  EXPECT_EQ(voices[1]->createdFrame, 215u);
}

TEST_F(SyncTest, SpeedIsHeardAsPitchAndAdvancesTheClock) {
  struct Case {
    float speed;
    int32_t advance;
    float pitch;
  };
  for (const Case& c : {Case{2.0f, 2048, 1200.0f}, Case{1.3f, 1331, 0.0f}, Case{8.0f, 4096, 2400.0f},
                        Case{0.1f, 256, -2400.0f}}) {
    SCOPED_TRACE(c.speed);
    TearDown();
    SetUp();
    Load(c.speed);
    Play();
    Frames(6);
    CSndMusicTimelineContext* top = SndMusicPlayer::FirstTopLevelContext();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->sequencer->frameAdvance, c.advance);
    EXPECT_EQ(top->sequencer->speed, float(c.advance) / 1024.0f);
    const auto voices = VoicesOf(kStreamedTrack);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->pitchJump, 1u);
    if (c.pitch != 0.0f) EXPECT_NEAR(voices[0]->pitch, c.pitch, 0.05f);
  }
}

}  // namespace
}  // namespace sync_test
}  // namespace musictest

namespace musictest {
namespace sync_test {
namespace {

TEST_F(SyncTest, SpeedFollowsItsPropertyAndGameParameterWhilePlaying) {
  Load(0.0f, true);
  Play();
  Frames(3);
  CSndMusicTimelineContext* top = SndMusicPlayer::FirstTopLevelContext();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->sequencer->frameAdvance, 1024);
  SND::SoundEngine::SetRTPC(kSpeedParam, 2.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(2);
  EXPECT_EQ(top->sequencer->frameAdvance, 2048);
  const auto voices = VoicesOf(kStreamedTrack);
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->voice->playbackSpeed, 2.0f);
  EXPECT_NEAR(lower.Find(voices[0]->voice)->pitch, 1200.0f, 0.05f);
  {
    CSndScopedLock hold(SndGlobalLock());
    static_cast<CSndMusicSegmentNode*>(Node(kSegment))->SetFloatProperty(54, 1.5f, 0.0f, 0.0f);
  }
  Frames(2);
  EXPECT_EQ(top->sequencer->frameAdvance, 3072);  // 2.0 x 1.5
}

}  // namespace
}  // namespace sync_test
}  // namespace musictest

namespace musictest {
namespace sync_test {
namespace {

constexpr uint32_t kSwitchSegment = 0x5E600015;
constexpr uint32_t kSwitchTrack = 0x7A000015;

// A switch track follows the state group: the change waits for the next bar,
// where the old sub-track stops and the new one starts from the same point.
TEST_F(SyncTest, SwitchTrackChangesSubTrackOnTheNextBar) {
  BankWriter w(0xBA000015);
  sndcontent::GlobalSettings gs;
  gs.stateGroups.push_back({kGroup, 0, {}});
  w.setGlobalSettings(gs);
  AddBuses(w);
  MusicTrack t = ClipTrack(kSwitchTrack, 801, 0.0, 5000.0, false);
  SoundSource second = t.sources[0];
  second.mediaId = 802;
  t.sources.push_back(second);
  t.clips.push_back({1, 802, 0.0, 0.0, 0.0, 5000.0});
  t.subTracks = 2;
  t.trackType = 3;
  t.switchTrack.groupType = 1;
  t.switchTrack.group = kGroup;
  t.switchTrack.defaultSwitch = hashName32("menu");
  t.switchTrack.switches = {hashName32("menu"), hashName32("battle")};
  t.switchTrack.syncType = 2;
  w.addMusicTrack(t);
  w.addMusicSegment(ExampleSegment(kSwitchSegment, {kSwitchTrack}));
  AddPlay(w, "play_switch", kSwitchSegment);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000015), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_switch", 0), 0u);
  Frames(50);
  ASSERT_EQ(lower.log.size(), 1u);
  EXPECT_EQ(lower.log[0].sourceOffset, 0u);
  SND::SoundEngine::ChangeState(kGroup, hashName32("battle"), false, false);
  Frames(80);
  // The second bar lies 96000 samples after the entry, itself 24000 after
  // the start: frame 117 at offset 192.
  ASSERT_EQ(lower.log.size(), 2u);
  EXPECT_EQ(lower.log[0].stoppedFrame, 117u);
  EXPECT_EQ(lower.log[0].stopOffset, 192);
  EXPECT_EQ(lower.log[1].createdFrame, 117u);
  EXPECT_EQ(lower.log[1].startOffset, 192u);
  EXPECT_EQ(lower.log[1].sourceOffset, 120000u);
}

// A switch track on "intensity", which follows the game parameter "threat"
// (low below 50, high from 50): object 100's own threat holds its sub-track
// through a global change.
TEST_F(SyncTest, ASwitchTrackKeepsTheValueItsGameObjectHolds) {
  const uint32_t kIntensity = hashName32("intensity"), kThreat = hashName32("threat");
  const uint32_t kLow = hashName32("low"), kHigh = hashName32("high");
  BankWriter w(0xBA000017);
  sndcontent::GlobalSettings gs;
  gs.switchGroups = {{kIntensity, kThreat, 0, {sndcontent::switchPoint(0, kLow), sndcontent::switchPoint(50, kHigh)}}};
  gs.gameParameters = {{kThreat, 0.0f}};
  w.setGlobalSettings(gs);
  AddBuses(w);
  MusicTrack t = ClipTrack(kSwitchTrack, 801, 0.0, 5000.0, false);
  SoundSource second = t.sources[0];
  second.mediaId = 802;
  t.sources.push_back(second);
  t.clips.push_back({1, 802, 0.0, 0.0, 0.0, 5000.0});
  t.subTracks = 2;
  t.trackType = 3;
  t.switchTrack.groupType = 0;
  t.switchTrack.group = kIntensity;
  t.switchTrack.defaultSwitch = kLow;
  t.switchTrack.switches = {kLow, kHigh};
  t.switchTrack.syncType = 0;
  w.addMusicTrack(t);
  w.addMusicSegment(ExampleSegment(kSwitchSegment, {kSwitchTrack}));
  AddPlay(w, "play_switch", kSwitchSegment);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA000017), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_switch", 0), 0u);
  Frames(30);
  ASSERT_EQ(lower.log.size(), 1u);
  SND::SoundEngine::SetRTPC(kThreat, 75.0f, 100, 0, 4, false);
  Frames(10);
  // The high sub-track (its media from the clip's start) replaces the low.
  ASSERT_EQ(lower.log.size(), 2u);
  EXPECT_NE(lower.log[0].stoppedFrame, 0xFFFFFFFFu);
  EXPECT_EQ(lower.log[1].stoppedFrame, 0xFFFFFFFFu);
  // Globally high, then low: the second crosses to the low switch.
  SND::SoundEngine::SetRTPC(kThreat, 80.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(10);
  SND::SoundEngine::SetRTPC(kThreat, 0.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(10);
  EXPECT_EQ(lower.log.size(), 2u) << "no low sub-track again";
  EXPECT_EQ(lower.log[1].stoppedFrame, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace sync_test
}  // namespace musictest

namespace musictest {
namespace sync_test {
namespace {

constexpr uint32_t kGridSegment = 0x5E600016;

class GridSyncTest : public SyncTest {
 protected:
  // A segment following the state group on its grid lines (every 4 s from
  // the offset), played; the state changes when 28 frames have passed.
  void PlayGridAndChangeAtFrame28(double gridOffsetMs) {
    BankWriter w(0xBA000016);
    sndcontent::GlobalSettings gs;
    gs.stateGroups.push_back({kGroup, 0, {}});
    w.setGlobalSettings(gs);
    AddBuses(w);
    w.addMusicTrack(ClipTrack(kStreamedTrack, 513, 0.0, 5000.0, true, 100));
    MusicSegment s = ExampleSegment(kGridSegment, {kStreamedTrack});
    s.body.node.stateGroups.push_back({kGroup, 1, {}});  // next grid line
    s.body.gridMs = 4000.0;
    s.body.gridOffsetMs = gridOffsetMs;
    w.addMusicSegment(s);
    AddPlay(w, "play_grid", kGridSegment);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000016), SND_Success);
    AddObject();
    ASSERT_NE(PostWithCallbacks("play_grid", 0), 0u);
    // Frame 28 starts 128 samples before the entry (28800 after the start).
    Frames(28);
    SND::SoundEngine::ChangeState(kGroup, hashName32("battle"), false, false);
  }
};

// The change waits when the sync point is F + 1 samples away and applies at
// once when it is F: a grid line placed by its offset.
TEST_F(GridSyncTest, OneFrameAwayAppliesAtOnceOneSampleMoreWaits) {
  struct Case {
    double gridOffsetMs;  // 896 or 897 samples
    uint32_t pending;
  };
  for (const Case& c : {Case{18.666666, 0}, Case{18.6875, 1}}) {
    SCOPED_TRACE(c.pending);
    TearDown();
    SetUp();
    PlayGridAndChangeAtFrame28(c.gridOffsetMs);
    Frames(1);
    EXPECT_EQ(SndMusicPlayer::PendingStateChangeCount(), c.pending);
  }
}

// A change due exactly where a frame starts is applied in that frame, not
// at the end of the one before: the grid line 1920 samples after the entry
// is where frame 30 starts.
TEST_F(GridSyncTest, AChangeDueWhereAFrameStartsAppliesInThatFrame) {
  PlayGridAndChangeAtFrame28(40.0);
  Frames(1);
  EXPECT_EQ(SndMusicPlayer::PendingStateChangeCount(), 1u);
  Frames(5);
  EXPECT_EQ(StateChangeFrames(), std::vector<uint32_t>({30}));
}

}  // namespace
}  // namespace sync_test
}  // namespace musictest
