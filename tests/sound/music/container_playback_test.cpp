// Music containers played through events: a playlist chaining its segments
// with the container's rules (voices on the frame grid, pre-entries, the
// end of the list).
#include <gtest/gtest.h>

#include "sound/music/SndMusicContainers.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace {

using sndcontent::MusicPlaylist;
using sndcontent::MusicPlaylistItem;
using sndcontent::MusicRule;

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
  static void AddSegment(BankWriter& w, uint32_t seg, uint32_t track, double preEntryMs = 0.0) {
    w.addMusicTrack(ClipTrack(track, track, 0.0, 2000.0 + preEntryMs, false));
    MusicSegment s;
    s.id = seg;
    s.body.node.overrideBus = hashName32("Master Audio Bus");
    s.body.children = {track};
    s.body.overrideMeter = true;
    s.durationMs = 2000.0 + preEntryMs;
    s.cues = {{hashName32("entry"), preEntryMs, ""}, {hashName32("exit"), 2000.0 + preEntryMs, ""}};
    w.addMusicSegment(s);
  }
  // The sample each voice of a node started at.
  std::vector<int64_t> Starts(uint32_t node) const {
    std::vector<int64_t> out;
    for (const VoiceLog& l : lower.log)
      if (l.node == node) out.push_back(int64_t(l.createdFrame) * 1024 + l.startOffset);
    return out;
  }
};

TEST_F(ContainerPlaybackTest, PlaylistChainsItsSegmentsAtTheirExitCues) {
  BankWriter w(0xBA002830);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA);
  AddSegment(w, kSegB, kTrackB);
  AddSegment(w, kSegC, kTrackC);
  MusicPlaylist p;
  p.id = kList;
  p.body.node.overrideBus = hashName32("Master Audio Bus");
  p.body.children = {kSegA, kSegB, kSegC};
  MusicRule exitCue;
  p.rules = {exitCue};
  p.items = {Item(1, 0, 3, 2), Item(2, kSegA), Item(3, kSegB), Item(4, kSegC)};
  w.addMusicPlaylist(p);
  AddPlay(w, "play_list", kList);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002830), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_list", SND_CB_END_OF_EVENT), 0u);
  Frames(600);
  EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{0, 288000}));
  EXPECT_EQ(Starts(kTrackB), (std::vector<int64_t>{96000, 384000}));
  EXPECT_EQ(Starts(kTrackC), (std::vector<int64_t>{192000, 480000}));
  // The last segment ends at the list's end: 576000 is frame 562 at 512.
  const VoiceLog* last = nullptr;
  for (const VoiceLog& l : lower.log)
    if (l.node == kTrackC) last = &l;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->stoppedFrame, 562u);
  EXPECT_EQ(last->stopOffset, 512);
  EXPECT_EQ(Of(SND_CB_END_OF_EVENT).size(), 1u);
}

TEST_F(ContainerPlaybackTest, PreEntryOfTheFirstSegmentSoundsFromTheStart) {
  BankWriter w(0xBA002831);
  AddBuses(w);
  AddSegment(w, kSegA, kTrackA, 500.0);  // 24000 samples of pre-entry
  MusicPlaylist p;
  p.id = kList;
  p.body.node.overrideBus = hashName32("Master Audio Bus");
  p.body.children = {kSegA};
  MusicRule withPreEntry;
  withPreEntry.playPreEntry = true;
  p.rules = {withPreEntry};
  p.items = {Item(1, 0, 1), Item(2, kSegA)};
  w.addMusicPlaylist(p);
  AddPlay(w, "play_list", kList);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002831), SND_Success);
  AddObject();
  ASSERT_NE(PostWithCallbacks("play_list", 0x400), 0u);
  Frames(60);
  EXPECT_EQ(Starts(kTrackA), (std::vector<int64_t>{0}));
  ASSERT_EQ(Of(0x400).size(), 1u);
  EXPECT_EQ(Of(0x400)[0].frame, 24000u / 1024);
}

}  // namespace
}  // namespace musictest
