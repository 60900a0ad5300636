// The musical-time queries of a segment: sync points of every kind, cue
// picks, and the bars, beats, grid lines and user cues of a window.
#include <gtest/gtest.h>

#include <string>

#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace segment_test {
namespace {

// Queries a loaded segment node directly, without playing it. The fixture builds a one-segment
// bank in memory, loads it and hands each test the node. The queries count samples from the entry
// cue, not from the segment start, so the verse cue lies at 96000 and the exit at 192000. User
// cues come back through a trace hook that fills a file-level vector, which must be emptied before
// each window.
constexpr uint32_t kSegment = 0x5E600061;

std::vector<int64_t> g_cueOffsets;
void TraceCues(const char* what, uint32_t, SndPlayingID, int64_t offset) {
  if (std::string(what) == "user cue") g_cueOffsets.push_back(offset);
}

// Cues at 24000 (entry), 120000 ("verse"), 216000 (exit) from the segment
// start; bar 96000, beat 24000, grid 12000 with offset 480.
class SegmentTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    MusicSegment s = ExampleSegment(kSegment, {});
    // At 48 samples per millisecond, 250 ms gives the 12000-sample grid and 10 ms its 480-sample
    // offset.
    s.body.gridMs = 250.0;
    s.body.gridOffsetMs = 10.0;
    BankWriter w(0xBA000061);
    AddBuses(w);
    w.addMusicSegment(s);
    // A fatal failure here makes gtest skip the test body, so no test runs with a null seg.
    ASSERT_EQ(LoadMemory(w.build(), 0xBA000061), SND_Success);
    seg = static_cast<CSndMusicSegmentNode*>(Node(kSegment));
    ASSERT_NE(seg, nullptr);
  }
  CSndMusicSegmentNode* seg = nullptr;
};

TEST_F(SegmentTest, SyncPoints) {
  const uint32_t verse = hashName32("verse"), exit = hashName32("exit");
  struct Case {
    const char* what;
    int32_t from;
    uint32_t type;
    uint32_t filter;
    bool skip;
    SNDRESULT result;
    int32_t at;
    uint32_t cue;
  };
  // Meter points are strictly later than the start: grid lines lie at 480 + 12000k, so 100 gives
  // 480 but 480 gives 12480. Entry and immediate may answer with the start itself. An unmatched
  // name fails for a user cue, while the any-cue type falls through to the exit.
  const Case cases[] = {
      {"bar before a bar line", 95999, SND_SYNC_NEXT_BAR, 0, false, SND_Success, 96000, 0},
      {"bar on a bar line", 96000, SND_SYNC_NEXT_BAR, 0, false, SND_Success, 192000, 0},
      {"bar with skip", 100, SND_SYNC_NEXT_BAR, 0, true, SND_Success, 96000, 0},
      {"grid before its offset", 100, SND_SYNC_NEXT_GRID, 0, false, SND_Success, 480, 0},
      {"grid on a line", 480, SND_SYNC_NEXT_GRID, 0, false, SND_Success, 12480, 0},
      {"beat", 150000, SND_SYNC_NEXT_BEAT, 0, false, SND_Success, 168000, 0},
      {"user cue by name", 0, SND_SYNC_NEXT_USER_CUE, verse, false, SND_Success, 96000, verse},
      {"user cue of another name", 0, SND_SYNC_NEXT_USER_CUE, 12345, false, SND_Fail, 0, 12345},
      {"cue of another name: the exit", 0, SND_SYNC_NEXT_CUE, 12345, false, SND_Success, 192000, exit},
      {"entry cue at the entry", 0, SND_SYNC_ENTRY_CUE, 0, false, SND_Success, 0, hashName32("entry")},
      {"entry cue after it", 10, SND_SYNC_ENTRY_CUE, 0, false, SND_Fail, 0, 0},
      {"exit cue", 5, SND_SYNC_EXIT_CUE, 0, false, SND_Success, 192000, exit},
      {"immediate", 777, SND_SYNC_IMMEDIATE, 0, false, SND_Success, 777, 0},
      {"beyond the exit", 192001, SND_SYNC_IMMEDIATE, 0, false, SND_Fail, 0, 0},
      {"bar past the exit", 191000, SND_SYNC_NEXT_BAR, 0, true, SND_Success, 192000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In and out argument: it carries the name filter in and the chosen cue's hash out, or 0 for a
    // meter point, so each row needs a fresh copy.
    uint32_t cue = c.filter;
    int32_t at = 0;
    EXPECT_EQ(seg->SyncPointAfter(c.from, c.type, &cue, c.skip, &at), c.result);
    if (c.result == SND_Success) {
      EXPECT_EQ(at, c.at);
      EXPECT_EQ(cue, c.cue);
    }
  }
}

TEST_F(SegmentTest, CuePicksAndDestinations) {
  EXPECT_EQ(seg->FindNearestCue(40000), 0);
  EXPECT_EQ(seg->FindNearestCue(60000), 96000);
  EXPECT_EQ(seg->FindNearestCue(191000), 96000);  // never the exit
  uint32_t cue = 0;
  // From past the last user cue nothing is left to pick: the entry.
  EXPECT_EQ(seg->PickRandomCue(100000, 0, 1, &cue), 0);
  EXPECT_EQ(cue, hashName32("entry"));
  // Only one cue bears this name, so the random pick has a fixed answer.
  EXPECT_EQ(seg->PickRandomCue(0, hashName32("verse"), 1, &cue), 96000);
  EXPECT_EQ(cue, hashName32("verse"));
  SndMusicDestination entry = {};
  // Starts at -1 so that an unwritten result cannot pass for the expected 0.
  int32_t position = -1;
  seg->GetDestinationEntry(entry, 0, 0, &cue, &position);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(cue, hashName32("entry"));
  entry.flags = SND_ENTRY_SAME_TIME;
  // 200000 lies past the 192000 samples between entry and exit, so the position wraps to 200000 -
  // 192000 = 8000.
  seg->GetDestinationEntry(entry, 200000, 0, &cue, &position);
  EXPECT_EQ(position, 8000);
  EXPECT_EQ(cue, 0u);
}

// The meter points and user cues of every window agree with a count made
// sample by sample.
TEST_F(SegmentTest, WindowsMatchAModel) {
  g_cueOffsets.clear();
  SndSetMusicTrace(&TraceCues);
  const int64_t active = 192000;
  // Counts over a half-open window cut to the range from entry up to, but not including, the exit.
  // The window from -30000 of length 30011 shrinks to 0..10 and holds one bar, one beat and no
  // grid line; the bar at 192000 is never counted.
  auto model = [&](int64_t lo, int64_t hi, int64_t period, int64_t offset) {
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, active);
    uint32_t n = 0;
    for (int64_t x = lo; x < hi; ++x) n += ((x - offset) % period + period) % period == 0;
    return n;
  };
  // The step shares no factor with the meter periods, so the windows start at shifting phases,
  // from before the entry to past the exit.
  for (int64_t start = -30000; start < 200000; start += 3989) {
    for (uint32_t length : {1u, 1024u, 30011u}) {
      SCOPED_TRACE(std::to_string(start) + " +" + std::to_string(length));
      uint32_t bars, beats, grids;
      seg->CountMeterPoints(int32_t(start), length, &bars, &beats, &grids);
      EXPECT_EQ(bars, model(start, start + length, 96000, 0));
      EXPECT_EQ(beats, model(start, start + length, 24000, 0));
      EXPECT_EQ(grids, model(start, start + length, 12000, 480));
      g_cueOffsets.clear();
      seg->NotifyCuesInWindow(0, 1.0f, int32_t(start), length);
      const bool verse = 96000 >= start && 96000 < start + int64_t(length);
      // Fatal, because the next line reads element 0. The entry and exit must not be reported as
      // user cues.
      ASSERT_EQ(g_cueOffsets.size(), verse ? 1u : 0u);
      if (verse) EXPECT_EQ(g_cueOffsets[0], 96000 - start);
    }
  }
  SndSetMusicTrace(nullptr);
}

}  // namespace
}  // namespace segment_test
}  // namespace musictest
