// Music containers played through events: a playlist chaining its segments
// with the container's rules (voices on the frame grid, pre-entries, the
// end of the list) and a switch container following a state group from
// segment to segment at musical sync points.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sound/music/SndMusicContainers.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace container_playback_test {
namespace {

using sndcontent::MusicPlaylist;
using sndcontent::MusicPlaylistItem;
using sndcontent::MusicRule;
using sndcontent::MusicSwitch;

constexpr uint32_t kSegA = 2830, kSegB = 2831, kSegC = 2832;
constexpr uint32_t kTrackA = 2840, kTrackB = 2841, kTrackC = 2842;
constexpr uint32_t kList = 2850;

MusicPlaylistItem Item(uint32_t id, uint32_t segment, uint32_t children = 0, uint16_t loops = 1) {
  MusicPlaylistItem i;
  i.itemId = id;
  i.segment = segment;
  i.childCount = children;
  i.loopCount = loops;
  return i;
}

class ContainerPlaybackTest : public MusicTest {
 protected:
  // A 120 BPM 4/4 segment of one bar (96000 samples) with entry at 0 and
  // exit at the bar (or with a pre-entry before a later entry), on a track
  // playing media from the segment's start.
  static void AddSegment(BankWriter& w, uint32_t seg, uint32_t track, double preEntryMs = 0.0,
                         double activeMs = 2000.0, std::vector<sndcontent::NodeStateGroup> states = {}) {
    w.addMusicTrack(ClipTrack(track, track, 0.0, activeMs + preEntryMs, false));
    MusicSegment s;
    s.id = seg;
    s.body.node.overrideBus = hashName32("Master Audio Bus");
    s.body.children = {track};
    s.body.overrideMeter = true;
    s.durationMs = activeMs + preEntryMs;
    s.cues = {{hashName32("entry"), preEntryMs, ""}, {hashName32("exit"), activeMs + preEntryMs, ""}};
    s.body.node.stateGroups = std::move(states);
    w.addMusicSegment(s);
  }
  // The voices of a node in order.
  std::vector<const VoiceLog*> VoicesOf(uint32_t node) const {
    std::vector<const VoiceLog*> out;
    for (const VoiceLog& l : lower.log)
      if (l.node == node) out.push_back(&l);
    return out;
  }
  // The sample each voice of a node started at.
  std::vector<int64_t> Starts(uint32_t node) const {
    std::vector<int64_t> out;
    for (const VoiceLog& l : lower.log)
      if (l.node == node) out.push_back(int64_t(l.createdFrame) * 1024 + l.startOffset);
    return out;
  }
  // The list kList over the segments (already in w), played `loops` times
  // in sequence with the given rules.
  static void AddList(BankWriter& w, const std::vector<uint32_t>& segments, std::vector<MusicRule> rules,
                      uint16_t loops = 1) {
    MusicPlaylist p;
    p.id = kList;
    p.body.node.overrideBus = hashName32("Master Audio Bus");
    p.body.children = segments;
    p.rules = std::move(rules);
    p.items = {Item(1, 0, uint32_t(segments.size()), loops)};
    for (uint32_t i = 0; i < segments.size(); ++i) p.items.push_back(Item(2 + i, segments[i]));
    w.addMusicPlaylist(p);
  }
  // Loads the bank with that list and plays it.
  void PlayList(BankWriter& w, uint32_t bank, const std::vector<uint32_t>& segments, std::vector<MusicRule> rules,
                uint16_t loops = 1, uint32_t mask = 0) {
    AddList(w, segments, std::move(rules), loops);
    AddPlay(w, "play_list", kList);
    ASSERT_EQ(LoadMemory(w.build(), bank), SND_Success);
    AddObject();
    ASSERT_NE(PostWithCallbacks("play_list", mask), 0u);
  }
};

// With the rule any -> any at the exit cue, or with no rule at all (the
// default rule: exit cue, post-exit, entry cue, no fades).
TEST_F(ContainerPlaybackTest, PlaylistChainsItsSegmentsAtTheirExitCues) {
  for (bool withRule : {true, false}) {
    SCOPED_TRACE(withRule);
    BankWriter w(0xBA002830);
    AddBuses(w);
    AddSegment(w, kSegA, kTrackA);
    AddSegment(w, kSegB, kTrackB);
    AddSegment(w, kSegC, kTrackC);
    std::vector<MusicRule> rules;
    if (withRule) rules.push_back(MusicRule());
    PlayList(w, 0xBA002830, {kSegA, kSegB, kSegC}, rules, 2, SND_CB_END_OF_EVENT);
    Frames(600);
    EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{0, 288000}));
    EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{96000, 384000}));
    EXPECT_EQ(Starts(kTrackC), (std::vector<int64_t>{192000, 480000}));
    // The last segment ends at the list's end: 576000 is frame 562 at 512.
    const std::vector<const VoiceLog*> c = VoicesOf(kTrackC);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back()->stoppedFrame, 562u);
    EXPECT_EQ(c.back()->stopOffset, 512);
    EXPECT_EQ(Of(SND_CB_END_OF_EVENT).size(), 1u);
    TearDown();
    SetUp();
  }
}

// A fade-out longer than the way to the sync point is shortened to it: A
// fades from its start over 2 s (not 3) and ends as B enters at 96000.
// A stinger on the next user cue finds none in A: with a look-ahead of one
// it is searched in the segment that follows, B, whose cue lies 1 s in;
// without, it plays nowhere.
TEST_F(ContainerPlaybackTest, AStingerMayLookForItsSyncPointInTheNextSegment) {
  constexpr uint32_t kStinger = 4206, kStingerTrack = 4207, kHit = 4208;
  for (uint32_t lookAhead : {1u, 0u}) {
    SCOPED_TRACE(lookAhead);
    BankWriter w(0xBA002838);
    AddBuses(w);
    AddSegment(w, kSegA, kTrackA);
    AddSegment(w, kSegB, kTrackB);
    AddSegment(w, kStinger, kStingerTrack, 0.0, 500.0);
    MusicSegment b;
    w.addMusicTrack(ClipTrack(kTrackC, kTrackC, 0.0, 2000.0, false));
    b.id = kSegC;
    b.body.node.overrideBus = hashName32("Master Audio Bus");
    b.body.children = {kTrackC};
    b.durationMs = 2000.0;
    b.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("hit_cue"), 1000.0, "hit"}, {hashName32("exit"), 2000.0, ""}};
    w.addMusicSegment(b);
    MusicPlaylist p;
    p.id = kList;
    p.body.node.overrideBus = hashName32("Master Audio Bus");
    p.body.children = {kSegA, kSegC, kStinger};
    p.body.stingers = {{kHit, kStinger, 5, 0, 0, lookAhead}};
    p.items = {Item(1, 0, 2, 1), Item(2, kSegA), Item(3, kSegC)};
    w.addMusicPlaylist(p);
    AddPlay(w, "play_list", kList);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA002838), SND_Success);
    AddObject();
    ASSERT_NE(PostWithCallbacks("play_list", 0), 0u);
    Frames(80);
    {
      CSndScopedLock hold(SndGlobalLock());
      g_snd.states->PostToObservers(kHit, nullptr);
    }
    Frames(100);
    EXPECT_EQ(Starts(kTrackC), (std::vector<int64_t>{96000}));
    EXPECT_EQ(Starts(kStingerTrack), lookAhead ? std::vector<int64_t>{96000 + 48000} : std::vector<int64_t>{});
    TearDown();
    SetUp();
  }
}

// A rule A -> B with a transition segment T of one second: T plays from A's
// exit, B from T's.
TEST_F(ContainerPlaybackTest, APlaylistRulesTransitionSegmentPlaysBetween) {
  BankWriter w(0xBA002839);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA);
  AddSegment(w, kSegB, kTrackB);
  AddSegment(w, kSegC, kTrackC, 0.0, 1000.0);
  MusicRule throughC;
  throughC.sources = {kSegA};
  throughC.destinations = {kSegB};
  throughC.hasSegment = true;
  throughC.segment.segment = kSegC;
  MusicPlaylist p;
  p.id = kList;
  p.body.node.overrideBus = hashName32("Master Audio Bus");
  p.body.children = {kSegA, kSegB, kSegC};
  p.rules = {MusicRule(), throughC};
  p.items = {Item(1, 0, 2), Item(2, kSegA), Item(3, kSegB)};
  w.addMusicPlaylist(p);
  AddPlay(w, "play_list", kList);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002839), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_list", 0), 0u);
  Frames(300);
  EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{0}));
  EXPECT_EQ(Starts(kTrackC), (std::vector<int64_t>{96000}));
  EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{96000 + 48000}));
}

TEST_F(ContainerPlaybackTest, AFadeOutLongerThanTheSegmentStartsWithIt) {
  BankWriter w(0xBA002836);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA);
  AddSegment(w, kSegB, kTrackB);
  MusicRule longFade;
  longFade.fadeOut = {3000, 4, 0};
  PlayList(w, 0xBA002836, {kSegA, kSegB}, {longFade});
  Frames(48);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
  EXPECT_NEAR(VoicesOf(kTrackA)[0]->voice->GainMultiplier(), 0.5f, 0.05f);
  Frames(60);
  EXPECT_EQ(VoicesOf(kTrackA)[0]->stoppedFrame, 93u);
  EXPECT_EQ(VoicesOf(kTrackA)[0]->stopOffset, 768);
  EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{96000}));
}

TEST_F(ContainerPlaybackTest, PreEntryOfTheFirstSegmentSoundsFromTheStart) {
  BankWriter w(0xBA002831);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA, 500.0);  // 24000 samples of pre-entry
  MusicRule withPreEntry;
  withPreEntry.playPreEntry = true;
  PlayList(w, 0xBA002831, {kSegA}, {withPreEntry}, 1, 0x400);
  Frames(60);
  EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{0}));
  ASSERT_EQ(Of(0x400).size(), 1u);
  EXPECT_EQ(Of(0x400)[0].frame, 24000u / 1024);
}

constexpr uint32_t kSegT = 2833, kTrackT = 2843, kSwitch = 2851;
constexpr uint32_t kStinger = 4206, kStingerTrack = 4207, kHit = 4208;
const uint32_t kState = hashName32("music_state");
const uint32_t kLow = hashName32("low"), kMid = hashName32("mid"), kHigh = hashName32("high");

class SwitchPlaybackTest : public ContainerPlaybackTest {
 protected:
  // "music_state" {low -> A, mid -> A, high -> B} over segments of eight
  // bars, rules [any->any immediate; A->B next bar with a 500 ms fade-out;
  // B->A next bar through T, a segment of one second].
  static MusicSwitch SwitchDef(bool continuePlaying) {
    MusicSwitch m;
    m.id = kSwitch;
    m.body.node.overrideBus = hashName32("Master Audio Bus");
    m.body.children = {kSegA, kSegB, kSegT};
    m.continuePlaying = continuePlaying;
    MusicRule immediate;
    immediate.syncType = 0;
    MusicRule aToB;
    aToB.sources = {kSegA};
    aToB.destinations = {kSegB};
    aToB.syncType = 2;
    aToB.fadeOut = {500, 4, 0};
    MusicRule bToA;
    bToA.sources = {kSegB};
    bToA.destinations = {kSegA};
    bToA.syncType = 2;
    bToA.hasSegment = true;
    bToA.segment.segment = kSegT;
    m.rules = {immediate, aToB, bToA};
    m.arguments = {{kState, 1}};
    m.tree = OneLevelTree({{kLow, kSegA}, {kMid, kSegA}, {kHigh, kSegB}});
    return m;
  }
  // A decision tree of one level: {value, node} leaves under the root.
  static std::vector<sndcontent::DecisionNode> OneLevelTree(std::vector<std::pair<uint32_t, uint32_t>> leaves) {
    std::sort(leaves.begin(), leaves.end());
    std::vector<sndcontent::DecisionNode> tree = {sndcontent::decisionInner(0, 1, uint16_t(leaves.size()))};
    for (auto& l : leaves) tree.push_back({l.first, l.second});
    return tree;
  }
  static void AddStateGroup(BankWriter& w) {
    sndcontent::GlobalSettings gs;
    gs.stateGroups.push_back({kState, 0, {}});
    w.setGlobalSettings(gs);
  }
  // The state group, the buses and the segments A, B (of segmentMs) and T.
  static void AddGroupAndSegments(BankWriter& w, double segmentMs = 16000.0) {
    AddStateGroup(w);
    AddBuses(w);
    AddSegment(w, kSegA, kTrackA, 0.0, segmentMs);
    AddSegment(w, kSegB, kTrackB, 0.0, segmentMs);
    AddSegment(w, kSegT, kTrackT, 0.0, 1000.0);
  }
  void Load(bool continuePlaying = true, double segmentMs = 16000.0) {
    BankWriter w(0xBA002832);
    AddGroupAndSegments(w, segmentMs);
    w.addMusicSwitch(SwitchDef(continuePlaying));
    PlaySwitch(w, 0xBA002832, kLow);
  }
  // Loads the bank of a switch, sets the state when asked and plays the
  // switch with its transitions reported.
  void PlaySwitch(BankWriter& w, uint32_t bank, uint32_t state) {
    AddPlay(w, "play_switch", kSwitch);
    ASSERT_EQ(LoadMemory(w.build(), bank), SND_Success);
    AddObject();
    if (state) State(state);
    ASSERT_NE(PostWithCallbacks("play_switch", 0x4000), 0u);
  }
  void State(uint32_t value) {
    SND::SoundEngine::ChangeState(kState, value, false, false);
    Frames(0);
  }
  // Frames until the frame counter reaches n.
  void UntilFrame(uint32_t n) {
    while (SndEngineFrameCounter() < n) Frames(1);
  }
  static int64_t Sample(const VoiceLog* v) { return int64_t(v->createdFrame) * 1024 + v->startOffset; }
};

TEST_F(SwitchPlaybackTest, MovesAtTheNextBarThroughRulesAndTransitionSegments) {
  Load();
  Frames(1);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
  EXPECT_EQ(Sample(VoicesOf(kTrackA)[0]), 0);
  UntilFrame(30);
  State(kHigh);
  // Next bar after now + the 500 ms of fade: 96000. A fades out from 72000
  // (frame 70) and ends with its fade; B enters there.
  CSndPBI* fading = VoicesOf(kTrackA)[0]->voice;
  UntilFrame(70);
  EXPECT_EQ(fading->GainMultiplier(), 1.0f);
  UntilFrame(82);  // 12 of its 24 frames
  EXPECT_NEAR(fading->GainMultiplier(), 0.5f, 0.05f);
  UntilFrame(100);
  const VoiceLog* a = VoicesOf(kTrackA)[0];
  EXPECT_EQ(a->stoppedFrame, 96000u / 1024);
  ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
  EXPECT_EQ(VoicesOf(kTrackB)[0]->createdFrame, 93u);
  EXPECT_EQ(VoicesOf(kTrackB)[0]->startOffset, 768u);
  // A transition is reported when its destination is reached: A's at the
  // start, B's at the sync point.
  ASSERT_EQ(Of(0x4000).size(), 2u);
  EXPECT_EQ(Of(0x4000)[0].frame, 0u);
  EXPECT_EQ(Of(0x4000)[1].frame, 93u);

  // Back to A through T: B stops at its next bar, 192000; T plays there and
  // A at T's exit, 240000.
  State(kLow);
  UntilFrame(260);
  const VoiceLog* b = VoicesOf(kTrackB)[0];
  EXPECT_EQ(b->stoppedFrame, 187u);
  EXPECT_EQ(b->stopOffset, 512);
  ASSERT_EQ(VoicesOf(kTrackT).size(), 1u);
  EXPECT_EQ(Sample(VoicesOf(kTrackT)[0]), 192000);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 2u);
  EXPECT_EQ(Sample(VoicesOf(kTrackA)[1]), 240000);
}

// A fade-out ending 1 s before the sync point: A is silent from 144000
// while it is still the item playing, and B still enters at the next bar.
TEST_F(SwitchPlaybackTest, ASourceFadedOutBeforeTheSyncPointStaysTheCurrentItem) {
  BankWriter w(0xBA002837);
  AddGroupAndSegments(w);
  MusicSwitch m = SwitchDef(true);
  m.rules[1].fadeOut = {500, 4, -1000};
  w.addMusicSwitch(m);
  PlaySwitch(w, 0xBA002837, kLow);
  UntilFrame(30);
  State(kHigh);
  // Lead 72000 from 30720: the bar at 192000; the fade runs 120000..144000.
  UntilFrame(160);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
  EXPECT_EQ(VoicesOf(kTrackA)[0]->stoppedFrame, 144000u / 1024);
  EXPECT_TRUE(VoicesOf(kTrackB).empty());
  UntilFrame(200);
  ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
  EXPECT_EQ(Sample(VoicesOf(kTrackB)[0]), 192000);
  ASSERT_EQ(Of(0x4000).size(), 2u);
  EXPECT_EQ(Of(0x4000)[1].frame, 192000u / 1024);
}

// A stinger at A's exit (768000), a move to B at the next bar (96000): the
// stinger waiting past the sync point is cancelled. With a look-ahead of
// one it is searched again in the segment that follows, and plays at B's
// exit (96000 + 768000).
TEST_F(SwitchPlaybackTest, AStingerWaitingPastTheSyncPointIsCancelled) {
  for (uint8_t lookAhead : {0, 1}) {
    SCOPED_TRACE(int(lookAhead));
    TearDown();
    SetUp();
    BankWriter w(0xBA004205);
    AddGroupAndSegments(w);
    AddSegment(w, kStinger, kStingerTrack, 0.0, 1000.0);
    MusicSwitch m = SwitchDef(true);
    m.body.children.push_back(kStinger);
    m.body.stingers = {{kHit, kStinger, 7, 0, 0, lookAhead}};
    w.addMusicSwitch(m);
    AddPlay(w, "play_switch", kSwitch);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA004205), SND_Success);
    AddObject();
    State(kLow);
    ASSERT_NE(PostWithCallbacks("play_switch", 0), 0u);
    UntilFrame(10);
    {
      CSndScopedLock hold(SndGlobalLock());
      g_snd.states->PostToObservers(kHit, nullptr);
    }
    UntilFrame(30);
    State(kHigh);
    UntilFrame(900);
    ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
    EXPECT_EQ(Sample(VoicesOf(kTrackB)[0]), 96000);
    EXPECT_EQ(Starts(kStingerTrack), lookAhead ? std::vector<int64_t>{96000 + 768000} : std::vector<int64_t>{});
  }
}

// A rule into a playlist that names an item to jump to starts the list
// there: "high" moves from C to the list [A, B] at its item B, so A never
// plays.
TEST_F(SwitchPlaybackTest, ARuleIntoAPlaylistStartsItAtTheItemItNames) {
  for (uint32_t jumpTo : {3u, 0u}) {
    SCOPED_TRACE(jumpTo);
    BankWriter w(0xBA00420A);
    AddStateGroup(w);
    AddBuses(w);
    AddSegment(w, kSegA, kTrackA);
    AddSegment(w, kSegB, kTrackB);
    AddSegment(w, kSegC, kTrackC, 0.0, 16000.0);
    MusicPlaylist p;
    p.id = kList;
    p.body.node.overrideBus = hashName32("Master Audio Bus");
    p.body.children = {kSegA, kSegB};
    p.items = {Item(1, 0, 2), Item(2, kSegA), Item(3, kSegB)};
    w.addMusicPlaylist(p);
    MusicSwitch m;
    m.id = kSwitch;
    m.body.node.overrideBus = hashName32("Master Audio Bus");
    m.body.children = {kSegC, kList};
    MusicRule intoList;
    intoList.syncType = 2;
    intoList.destinations = {kList};
    intoList.jumpToItem = jumpTo;
    m.rules = {intoList};
    m.arguments = {{kState, 1}};
    m.tree = OneLevelTree({{kLow, kSegC}, {kHigh, kList}});
    w.addMusicSwitch(m);
    PlaySwitch(w, 0xBA00420A, kLow);
    UntilFrame(30);
    State(kHigh);
    UntilFrame(300);
    EXPECT_EQ(Starts(kTrackC), (std::vector<int64_t>{0}));
    if (jumpTo) {
      EXPECT_TRUE(Starts(kTrackA).empty());
      EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{96000}));
    } else {
      EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{96000}));
      EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{192000}));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(SwitchPlaybackTest, ASegmentOfOneBarMovesAtItsEnd) {
  Load(true, 2000.0);
  UntilFrame(46);
  State(kHigh);
  UntilFrame(120);
  ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
  EXPECT_EQ(Sample(VoicesOf(kTrackB)[0]), 96000);
}

// A switch inside a switch: "music_layer" chooses A or B inside the inner
// switch, which the outer one moves to from T at the next bar. The layer
// changing while the outer switch is on its way is applied once the inner
// switch is reached: B is heard there, not A.
TEST_F(SwitchPlaybackTest, AChangeMadeWhileTheParentIsOnItsWayAppliesWhenItArrives) {
  const uint32_t kLayer = hashName32("music_layer"), kInner = 2852;
  BankWriter w(0xBA002838);
  sndcontent::GlobalSettings gs;
  gs.stateGroups = {{kState, 0, {}}, {kLayer, 0, {}}};
  w.setGlobalSettings(gs);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA, 0.0, 16000.0);
  AddSegment(w, kSegB, kTrackB, 0.0, 16000.0);
  AddSegment(w, kSegT, kTrackT, 0.0, 16000.0);
  // A switch over `children` on `group`, moving by one rule of `syncType`.
  auto addSwitch = [&](uint32_t id, uint32_t group, uint32_t syncType, std::vector<std::pair<uint32_t, uint32_t>> leaves) {
    MusicRule rule;
    rule.syncType = syncType;
    MusicSwitch m;
    m.id = id;
    m.body.node.overrideBus = hashName32("Master Audio Bus");
    for (const auto& l : leaves) m.body.children.push_back(l.second);
    m.continuePlaying = true;
    m.rules = {rule};
    m.arguments = {{group, 1}};
    m.tree = OneLevelTree(std::move(leaves));
    w.addMusicSwitch(m);
  };
  addSwitch(kInner, kLayer, 0, {{kLow, kSegA}, {kHigh, kSegB}});  // at once
  addSwitch(kSwitch, kState, 2, {{kLow, kSegT}, {kHigh, kInner}});  // at the next bar
  SND::SoundEngine::ChangeState(kLayer, kLow, false, false);
  PlaySwitch(w, 0xBA002838, kLow);
  UntilFrame(30);
  ASSERT_EQ(VoicesOf(kTrackT).size(), 1u);
  State(kHigh);  // to the inner switch at 96000
  UntilFrame(50);
  SND::SoundEngine::ChangeState(kLayer, kHigh, false, false);
  UntilFrame(120);
  ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
  EXPECT_EQ(Sample(VoicesOf(kTrackB)[0]), 96000);
  for (const VoiceLog* a : VoicesOf(kTrackA)) EXPECT_LE(a->stoppedFrame, 96000u / 1024) << "A is not heard";
}

TEST_F(SwitchPlaybackTest, ChangingBackBeforeTheSyncPointKeepsTheSource) {
  for (uint32_t backAt : {50u, 80u}) {
    SCOPED_TRACE(backAt);
    Load();
    UntilFrame(30);
    State(kHigh);
    UntilFrame(backAt);
    CSndPBI* source = VoicesOf(kTrackA)[0]->voice;
    State(kLow);
    if (backAt == 80) {
      // 9920 samples had faded (from 72000): A comes back over 207 ms,
      // ten frames, not over the rule's 500.
      EXPECT_LT(source->GainMultiplier(), 0.6f);
      UntilFrame(89);
      EXPECT_LT(source->GainMultiplier(), 1.0f);
      UntilFrame(90);
      EXPECT_EQ(source->GainMultiplier(), 1.0f);
    } else {
      EXPECT_EQ(source->GainMultiplier(), 1.0f);
    }
    UntilFrame(200);
    ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
    // A plays on (faded back in when its fade had begun); B never starts.
    EXPECT_EQ(VoicesOf(kTrackA)[0]->stoppedFrame, 0xFFFFFFFFu);
    EXPECT_TRUE(VoicesOf(kTrackB).empty());
    TearDown();
    SetUp();
  }
}

TEST_F(SwitchPlaybackTest, SameDestinationContinuesOrRestarts) {
  Load();
  UntilFrame(20);
  State(kMid);
  UntilFrame(60);
  EXPECT_EQ(VoicesOf(kTrackA).size(), 1u);
  TearDown();
  SetUp();
  Load(false);
  UntilFrame(20);
  State(kMid);
  UntilFrame(60);
  // Through rule 0, at once: a new A.
  ASSERT_EQ(VoicesOf(kTrackA).size(), 2u);
  EXPECT_LE(VoicesOf(kTrackA)[1]->createdFrame, 21u);
  EXPECT_NE(VoicesOf(kTrackA)[0]->stoppedFrame, 0xFFFFFFFFu);
}

// Entries aligned on the source: "same time" enters B where A is at the
// sync point, and a random user cue matching the source's at B's cue of
// the name A's sync chose.
TEST_F(SwitchPlaybackTest, AlignedEntriesFollowTheSource) {
  const uint32_t c1 = hashName32("c1"), c2 = hashName32("c2"), c3 = hashName32("c3");
  struct Case {
    const char* name;
    uint16_t entryType;
    bool matchCue;
    uint32_t syncType;
    int64_t sync;          // where A hands over
    uint32_t sourceOffset; // where in B's media B starts
  };
  // The state changes at 30720. Next bar: 96000, A's own time there.
  // Next user cue: A's c1 at 48000; B's c1 lies at 240000.
  for (const Case c : {Case{"same time", 1, false, 2, 96000, 96000},
                       Case{"match source cue", 3, true, 5, 48000, 240000}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BankWriter w(0xBA00283A);
    AddStateGroup(w);
    AddBuses(w);
    w.addMusicTrack(ClipTrack(kTrackA, kTrackA, 0.0, 16000.0, false));
    w.addMusicTrack(ClipTrack(kTrackB, kTrackB, 0.0, 16000.0, false));
    AddSegment(w, kSegT, kTrackT, 0.0, 1000.0);
    MusicSwitch m = SwitchDef(true);
    MusicRule& aToB = m.rules[1];
    aToB.fadeOut = {};
    aToB.syncType = c.syncType;
    aToB.entryType = c.entryType;
    aToB.matchSourceCue = c.matchCue;
    // A's user cues c1 (1000 ms) and c2 (3000 ms); B's c3, c2, c1 at
    // 2000, 3500 and 5000 ms.
    for (uint32_t seg : {kSegA, kSegB}) {
      MusicSegment s;
      s.id = seg;
      s.body.node.overrideBus = hashName32("Master Audio Bus");
      s.body.children = {seg == kSegA ? kTrackA : kTrackB};
      s.body.overrideMeter = true;
      s.durationMs = 16000.0;
      if (seg == kSegA)
        s.cues = {{hashName32("entry"), 0.0, ""}, {c1, 1000.0, "c1"}, {c2, 3000.0, "c2"}, {hashName32("exit"), 16000.0, ""}};
      else
        s.cues = {{hashName32("entry"), 0.0, ""}, {c3, 2000.0, "c3"}, {c2, 3500.0, "c2"}, {c1, 5000.0, "c1"},
                  {hashName32("exit"), 16000.0, ""}};
      w.addMusicSegment(s);
    }
    w.addMusicSwitch(m);
    PlaySwitch(w, 0xBA00283A, kLow);
    UntilFrame(30);
    State(kHigh);
    UntilFrame(200);
    ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
    EXPECT_EQ(Sample(VoicesOf(kTrackB)[0]), c.sync);
    EXPECT_EQ(VoicesOf(kTrackB)[0]->sourceOffset, c.sourceOffset);
  }
}

// Property 17 set while the game runs makes the container draw among every
// path that matches ("low" and the default path) instead of the best one.
TEST_F(SwitchPlaybackTest, TheTreeModeSetAtRunTimeDrawsAmongTheMatches) {
  BankWriter w(0xBA00283B);
  AddGroupAndSegments(w);
  MusicSwitch m = SwitchDef(true);
  m.tree = OneLevelTree({{0, kSegB}, {kLow, kSegA}});
  w.addMusicSwitch(m);
  PlaySwitch(w, 0xBA00283B, kLow);
  auto playsOf = [&](int plays) {
    std::set<uint32_t> started;
    for (int i = 0; i < plays; ++i) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      Frames(2);
      const size_t before = lower.log.size();
      EXPECT_NE(PostWithCallbacks("play_switch", 0), 0u);
      Frames(2);
      for (size_t k = before; k < lower.log.size(); ++k) started.insert(lower.log[k].node);
    }
    return started;
  };
  EXPECT_EQ(playsOf(8), std::set<uint32_t>({kTrackA}));
  {
    CSndScopedLock hold(SndGlobalLock());
    auto* n = static_cast<CSndMusicSwitchNode*>(Node(kSwitch));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(static_cast<CSndSoundTreeNode*>(n)->SetFloatProperty(17, 1.0f, 0.0f, 0.0f), SND_Success);
  }
  EXPECT_EQ(playsOf(16), std::set<uint32_t>({kTrackA, kTrackB}));
}

// A seek by time on the playing container: A starts again at once (the
// any -> any rule) 3 s into its media, and the A playing before stops.
TEST_F(SwitchPlaybackTest, SeekingByTimeRestartsTheDestinationThere) {
  BankWriter w(0xBA00283C);
  AddGroupAndSegments(w);
  w.addMusicSwitch(SwitchDef(true));
  hiertest::ActionDef seek;
  seek.type = 0x1E02;
  seek.target = kSwitch;
  seek.value = 3000.0f;
  AddEvent(w, "seek_switch", seek);
  PlaySwitch(w, 0xBA00283C, kLow);
  UntilFrame(20);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
  SND::SoundEngine::TriggerEventById(hashName32("seek_switch"), 100, 0, nullptr, nullptr, nullptr, 0);
  UntilFrame(30);
  const auto a = VoicesOf(kTrackA);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_LE(a[0]->stoppedFrame, 21u);
  EXPECT_LE(a[1]->createdFrame, 21u);
  EXPECT_EQ(a[1]->sourceOffset, 144000u);
  EXPECT_TRUE(VoicesOf(kTrackB).empty());
}

// A seek of 45,000,000 ms is more samples at 48 kHz than 32 bits hold: it
// goes past the end instead of wrapping to a start before the entry cue.
TEST_F(SwitchPlaybackTest, ASeekBeyondTheRangeOfSamplesDoesNotStartBeforeTheEntry) {
  BankWriter w(0xBA00283C);
  AddGroupAndSegments(w);
  w.addMusicSwitch(SwitchDef(true));
  hiertest::ActionDef seek;
  seek.type = 0x1E02;
  seek.target = kSwitch;
  seek.value = 45000000.0f;
  AddEvent(w, "seek_switch", seek);
  PlaySwitch(w, 0xBA00283C, kLow);
  UntilFrame(20);
  ASSERT_EQ(VoicesOf(kTrackA).size(), 1u);
  SND::SoundEngine::TriggerEventById(hashName32("seek_switch"), 100, 0, nullptr, nullptr, nullptr, 0);
  UntilFrame(30);
  const auto a = VoicesOf(kTrackA);
  for (size_t i = 1; i < a.size(); ++i) EXPECT_NE(a[i]->sourceOffset, 0u) << i;
}

TEST_F(SwitchPlaybackTest, GameSyncPreparationPreparesTheChildrenOfPreparedValues) {
  g_snd.settings.bEnableGameSyncPreparation = 1;
  // Segments without tracks: nothing of theirs needs media.
  BankWriter w(0xBA002833);
  AddStateGroup(w);
  AddBuses(w);
  for (uint32_t id : {kSegA, kSegB, kSegT}) w.addMusicSegment(ExampleSegment(id, {}));
  w.addMusicSwitch(SwitchDef(true));
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002833), SND_Success);
  auto refs = [](uint32_t id) { return Node(id)->m_lRef; };
  const int32_t a0 = refs(kSegA), b0 = refs(kSegB), t0 = refs(kSegT);
  ASSERT_EQ(g_snd.states->PrepareGameSync(1, kState, kLow, true), SND_Success);
  // Twice prepared, the children are prepared once: A (low), the
  // transition segment T, not B.
  ASSERT_EQ(SndPrepareNodeByID(kSwitch), SND_Success);
  ASSERT_EQ(SndPrepareNodeByID(kSwitch), SND_Success);
  EXPECT_EQ(refs(kSegA), a0 + 1);
  EXPECT_EQ(refs(kSegB), b0);
  EXPECT_EQ(refs(kSegT), t0 + 1);
  // A value prepared in the game prepares its child.
  ASSERT_EQ(g_snd.states->PrepareGameSync(1, kState, kHigh, true), SND_Success);
  EXPECT_EQ(refs(kSegB), b0 + 1);
  SndUnprepareNodeByID(kSwitch);
  EXPECT_EQ(refs(kSegA), a0 + 1);
  SndUnprepareNodeByID(kSwitch);
  EXPECT_EQ(refs(kSegA), a0);
  EXPECT_EQ(refs(kSegB), b0);
  EXPECT_EQ(refs(kSegT), t0);
  g_snd.settings.bEnableGameSyncPreparation = 0;
  // The sources a play could reach name the argument's group.
  SndSourceCollector c;
  SndSourceCollectorInit(&c, nullptr, kState, kHigh);
  Node(kSwitch)->CollectSources(c);
  ASSERT_EQ(c.groupCount, 1u);
  EXPECT_EQ(c.groups[0].type, 1u);
  EXPECT_EQ(c.groups[0].id, kState);
  SndSourceCollectorFree(&c);
}


// A source sync that no segment has: the first 64 look-ups of one decision
// search segments 0 to 63 of the playing list in vain, the 65th takes the
// default rule and meets the exit of segment 64. The list plays while the
// state is still unset: value 0 is followed as the value "none".
TEST_F(SwitchPlaybackTest, SixtyFourLookUpsThenTheDefaultRule) {
  constexpr uint32_t kSegments = 70, kFirst = 2900;
  BankWriter w(0xBA002834);
  AddStateGroup(w);
  AddBuses(w);
  AddSegment(w, kSegB, kTrackB);
  std::vector<uint32_t> beats;
  for (uint32_t i = 0; i < kSegments; ++i) {
    MusicSegment beat = ExampleSegment(kFirst + i, {});
    beat.durationMs = 500.0;  // 24000 samples
    beat.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), 500.0, ""}};
    w.addMusicSegment(beat);
    beats.push_back(kFirst + i);
  }
  AddList(w, beats, {});  // no rules of its own: segments chain at their exits
  MusicSwitch m;
  m.id = kSwitch;
  m.body.node.overrideBus = hashName32("Master Audio Bus");
  m.body.children = {kList, kSegB};
  MusicRule nowhere;
  nowhere.syncType = 5;  // next user cue
  nowhere.cueFilter = hashName32("nowhere");
  m.rules = {nowhere};
  m.arguments = {{kState, 1}};
  m.tree = OneLevelTree({{hashName32("none"), kList}, {kHigh, kSegB}});
  w.addMusicSwitch(m);
  PlaySwitch(w, 0xBA002834, 0);
  UntilFrame(10);
  State(kHigh);
  UntilFrame(1530);
  // 65 x 24000 = 1560000: frame 1523 at 448.
  ASSERT_EQ(VoicesOf(kTrackB).size(), 1u);
  EXPECT_EQ(VoicesOf(kTrackB)[0]->createdFrame, 1523u);
  EXPECT_EQ(VoicesOf(kTrackB)[0]->startOffset, 448u);
  // The list was reached at the start, B at its sync point.
  ASSERT_EQ(Of(0x4000).size(), 2u);
  EXPECT_EQ(Of(0x4000)[0].frame, 0u);
  EXPECT_EQ(Of(0x4000)[1].frame, 1523u);
}

// A state change waits for the next sync point of its group in the music:
// A follows the group on user cues and has none, B does not follow it, so
// the change waits for B's start at 96000 (frame 93).
TEST_F(SwitchPlaybackTest, AStateChangeWithNoSyncLeftWaitsForTheNextSegment) {
  BankWriter w(0xBA002838);
  AddStateGroup(w);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA, 0.0, 2000.0, {{kState, 5, {}}});
  AddSegment(w, kSegB, kTrackB);
  PlayList(w, 0xBA002838, {kSegA, kSegB}, {});
  UntilFrame(30);
  State(kHigh);
  UntilFrame(93);
  EXPECT_NE(g_snd.states->GetCurrent(kState), kHigh);
  UntilFrame(95);
  EXPECT_EQ(g_snd.states->GetCurrent(kState), kHigh);
}

// Two levels: preparing the container prepares every child, whatever the
// game-sync preparation setting.
TEST_F(SwitchPlaybackTest, ATwoLevelContainerPreparesEveryChild) {
  const uint32_t kOther = hashName32("music_layer");
  for (uint8_t preparation : {1, 0}) {
    SCOPED_TRACE(int(preparation));
    g_snd.settings.bEnableGameSyncPreparation = preparation;
    BankWriter w(0xBA002835);
    sndcontent::GlobalSettings gs;
    gs.stateGroups = {{kState, 0, {}}, {kOther, 0, {}}};
    w.setGlobalSettings(gs);
    AddBuses(w);
    // A child's media is prepared with it: its stinger's segment (SA, SB)
    // is prepared by ID, which holds a reference.
    constexpr uint32_t kStingerA = 2860, kStingerB = 2861;
    for (uint32_t id : {kSegT, kStingerA, kStingerB}) w.addMusicSegment(ExampleSegment(id, {}));
    for (auto [id, stinger] : {std::pair{kSegA, kStingerA}, std::pair{kSegB, kStingerB}}) {
      MusicSegment seg = ExampleSegment(id, {});
      seg.body.stingers = {{kHit, stinger, 7, 0, 0, 0}};
      w.addMusicSegment(seg);
    }
    MusicSwitch m = SwitchDef(true);
    m.arguments = {{kState, 1}, {kOther, 1}};
    // low -> (any -> A), high -> (any -> B)
    const bool lowFirst = kLow < kHigh;
    m.tree = {sndcontent::decisionInner(0, 1, 2), sndcontent::decisionInner(lowFirst ? kLow : kHigh, 3, 1),
              sndcontent::decisionInner(lowFirst ? kHigh : kLow, 4, 1), {0, lowFirst ? kSegA : kSegB},
              {0, lowFirst ? kSegB : kSegA}};
    w.addMusicSwitch(m);
    ASSERT_EQ(LoadMemory(w.build(), 0xBA002835), SND_Success);
    auto refs = [](uint32_t id) { return Node(id)->m_lRef; };
    const int32_t a0 = refs(kStingerA), b0 = refs(kStingerB), t0 = refs(kSegT);
    ASSERT_EQ(SndPrepareNodeByID(kSwitch), SND_Success);
    EXPECT_EQ(refs(kStingerA), a0 + 1);
    EXPECT_EQ(refs(kStingerB), b0 + 1);
    EXPECT_EQ(refs(kSegT), t0 + 1);
    SndUnprepareNodeByID(kSwitch);
    EXPECT_EQ(refs(kStingerA), a0);
    EXPECT_EQ(refs(kStingerB), b0);
    EXPECT_EQ(refs(kSegT), t0);
    g_snd.settings.bEnableGameSyncPreparation = 0;
    TearDown();
    SetUp();
  }
}

// "intensity" follows the game parameter "threat" (low below 50, high from
// 50). A game object that holds its own threat keeps its music through a
// global change; one without follows it.
TEST_F(SwitchPlaybackTest, AGlobalChangeOfADrivenGroupSparesTheObjectsThatHoldTheirOwnValue) {
  const uint32_t kIntensity = hashName32("intensity"), kThreat = hashName32("threat");
  BankWriter w(0xBA002837);
  sndcontent::GlobalSettings gs;
  gs.switchGroups = {{kIntensity, kThreat, 0, {sndcontent::switchPoint(0, kLow), sndcontent::switchPoint(50, kHigh)}}};
  gs.gameParameters = {{kThreat, 0.0f}};
  w.setGlobalSettings(gs);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA, 0.0, 16000.0);
  AddSegment(w, kSegB, kTrackB, 0.0, 16000.0);
  MusicSwitch m;
  m.id = kSwitch;
  m.body.node.overrideBus = hashName32("Master Audio Bus");
  m.body.children = {kSegA, kSegB};
  MusicRule immediate;
  immediate.syncType = 0;
  m.rules = {immediate};
  m.arguments = {{kIntensity, 0}};
  m.tree = OneLevelTree({{kLow, kSegA}, {kHigh, kSegB}});
  w.addMusicSwitch(m);
  AddPlay(w, "play_switch", kSwitch);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002837), SND_Success);
  AddObject(100);
  AddObject(200);
  ASSERT_NE(PostWithCallbacks("play_switch", 0, 100), 0u);
  ASSERT_NE(PostWithCallbacks("play_switch", 0, 200), 0u);
  // The tracks that play now, by game object.
  auto playing = [&](SndGameObjectID obj) {
    std::vector<SndUniqueID> out;
    for (const VoiceLog& l : lower.log)
      if (l.stoppedFrame == 0xFFFFFFFFu && l.voice->gameObj->id == obj) out.push_back(l.node);
    return out;
  };
  auto threat = [&](float value, SndGameObjectID obj) {
    SND::SoundEngine::SetRTPC(kThreat, value, obj, 0, 4, false);
    Frames(10);
  };
  Frames(10);
  EXPECT_EQ(playing(100), std::vector<SndUniqueID>{kTrackA});
  threat(75.0f, 100);
  EXPECT_EQ(playing(100), std::vector<SndUniqueID>{kTrackB});
  EXPECT_EQ(playing(200), std::vector<SndUniqueID>{kTrackA});
  threat(80.0f, SND_INVALID_GAME_OBJECT);
  EXPECT_EQ(playing(100), std::vector<SndUniqueID>{kTrackB});
  EXPECT_EQ(playing(200), std::vector<SndUniqueID>{kTrackB});
  threat(0.0f, SND_INVALID_GAME_OBJECT);
  EXPECT_EQ(playing(100), std::vector<SndUniqueID>{kTrackB}) << "object 100 holds a threat of its own";
  EXPECT_EQ(playing(200), std::vector<SndUniqueID>{kTrackA});
}
}  // namespace
}  // namespace container_playback_test
}  // namespace musictest
