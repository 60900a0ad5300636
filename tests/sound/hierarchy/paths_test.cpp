// 3D paths: users, sequences that end, short vertices, pauses and the
// played-item flags of random play.
#include "sound/hierarchy/SndPaths.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace {

// Plays small paths frame by frame and checks where the emitter stands, which item is current and
// when playing ends. The fixture owns the vertices and the play list; the list points into the
// vertices and a path's current item points into the list, so both must stay put while a path uses
// them. Most tests set a path up, start it and feed it rising frame numbers that go on from the
// engine's counter, under the global lock. The pause test releases the lock and lets the engine
// run the frames.
class PathsTest : public HierarchyTest {
 protected:
  // Items of `vertices` vertices each, 10 units apart in x.
  void MakeItems(uint32_t items, uint32_t vertices, int32_t ms) {
    verts.clear();
    for (uint32_t i = 0; i < items * vertices; ++i) verts.push_back({float(10 * i), 0, 0, ms});
    list.clear();
    // Filled only once verts has its full size, because a push_back that reallocates would leave
    // these pointers dangling. With 2 vertices per item, item 1 starts at verts[2], x = 20.
    for (uint32_t i = 0; i < items; ++i) list.push_back({&verts[i * vertices], vertices, {0, 0, 0}});
  }
  std::vector<SndPathVertex> verts;
  std::vector<SndPathPlayItem> list;
};

TEST_F(PathsTest, ANinthVoiceGetsNoPathAndTheLastUserDeletesIt) {
  CSndScopedLock hold(SndGlobalLock());
  CSndPath* p = SndPathManagerNewPath();
  ASSERT_NE(p, nullptr);
  CSndPBI* voices[9];
  // Made-up addresses, 0x1000 to 0x1080, serve as identities only; no object stands behind them,
  // so they must not be dereferenced.
  for (int i = 0; i < 9; ++i) voices[i] = reinterpret_cast<CSndPBI*>(uintptr_t(0x1000 + 16 * i));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SndPathManagerAddVoice(p, voices[i]), SND_Success);
  EXPECT_EQ(SndPathManagerAddVoice(p, voices[8]), SND_Fail);
  EXPECT_EQ(SndPathManagerAddVoice(p, voices[0]), SND_Fail);
  uint32_t before = SndPathManagerCount();
  // The eighth removal deletes the path, so there is no explicit delete here and p is dangling
  // afterwards.
  for (int i = 0; i < 8; ++i) SndPathManagerRemoveVoice(p, voices[i]);
  EXPECT_EQ(SndPathManagerCount(), before - 1);
}

TEST_F(PathsTest, AContinuousSequenceThatDoesNotLoopStopsAfterItsLastItem) {
  MakeItems(3, 2, 1);
  CSndScopedLock hold(SndGlobalLock());
  CSndPath* p = SndPathManagerNewPath();
  ASSERT_EQ(SndPathManagerSetup(p, list.data(), 3, SND_PATH_CONTINUOUS, false, nullptr), SND_Success);
  ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
  uint32_t frame = SndEngineFrameCounter();
  std::vector<uint16_t> items;
  // Recording only changes of index keeps the result independent of how many frames an item takes.
  // The bound of 20 ends the loop if the path never goes idle, and the state check then fails.
  for (int i = 0; i < 20 && p->state == SND_PATH_PLAYING; ++i) {
    if (items.empty() || items.back() != p->currentIndex) items.push_back(p->currentIndex);
    SndPathManagerProcessFrame(++frame);
  }
  EXPECT_EQ(p->state, uint32_t(SND_PATH_IDLE));
  EXPECT_EQ(items, (std::vector<uint16_t>{0, 1, 2}));
  SndPathManagerDeletePath(p);
}

TEST_F(PathsTest, AOneMillisecondVertexMovesInOneFrame) {
  MakeItems(1, 3, 1);
  // The list already points at this vertex, so the path sees the new time. A vertex's time covers
  // the segment that leaves it: 0 to 10 takes 1 ms, 10 to 20 takes 1000 ms. More than 40 frames
  // for the latter means frames shorter than 25 ms.
  verts[1].durationMs = 1000;
  CSndScopedLock hold(SndGlobalLock());
  CSndPath* p = SndPathManagerNewPath();
  ASSERT_EQ(SndPathManagerSetup(p, list.data(), 1, 0, false, nullptr), SND_Success);
  ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
  EXPECT_EQ(p->length, 1u);
  SndPathManagerProcessFrame(SndEngineFrameCounter() + 1);
  EXPECT_FLOAT_EQ(p->position[0], 10.0f) << "the first vertex is reached in one frame";
  EXPECT_GT(p->length, 40u) << "the next segment lasts the second vertex's second";
  SndPathManagerDeletePath(p);
}

TEST_F(PathsTest, APauseOfNFramesEndsTheSegmentNFramesLater) {
  MakeItems(1, 2, 200);
  CSndPath* p;
  uint32_t end;
  {
    CSndScopedLock hold(SndGlobalLock());
    p = SndPathManagerNewPath();
    ASSERT_EQ(SndPathManagerSetup(p, list.data(), 1, 0, false, nullptr), SND_Success);
    ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
    end = p->endFrame;
  }
  Frames(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndPathManagerPause(p), SND_Success);
  }
  Frames(3);
  CSndScopedLock hold(SndGlobalLock());
  // A second pause is refused and must not restart the count: had the pause begun again here, the
  // resume would move endFrame by 0 frames instead of 3.
  EXPECT_EQ(SndPathManagerPause(p), 38);
  ASSERT_EQ(SndPathManagerResume(p), SND_Success);
  EXPECT_EQ(p->endFrame, end + 3);
  EXPECT_EQ(SndPathManagerResume(p), 39);
  SndPathManagerDeletePath(p);
}

TEST_F(PathsTest, RandomPlayClearsItsFlagsOnceBothItemsPlayed) {
  MakeItems(2, 1, 1);
  Seed(7);
  CSndScopedLock hold(SndGlobalLock());
  CSndPath* p = SndPathManagerNewPath();
  ASSERT_EQ(SndPathManagerSetup(p, list.data(), 2, SND_PATH_RANDOM | SND_PATH_CONTINUOUS, true, nullptr),
            SND_Success);
  ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
  uint32_t frame = SndEngineFrameCounter();
  bool sawBoth = false, clearedAfterBoth = false;
  for (int i = 0; i < 40; ++i) {
    uint32_t set = uint32_t(p->played->bytes[0]) + p->played->bytes[1];
    // The two bytes add up to the number of items flagged as played. It never drops to 0, since
    // the current item stays flagged through a clear; a fall from 2 to 1 is the clear itself.
    EXPECT_GE(set, 1u);
    if (set == 2) sawBoth = true;
    else if (sawBoth) clearedAfterBoth = true;
    SndPathManagerProcessFrame(++frame);
  }
  EXPECT_TRUE(sawBoth);
  EXPECT_TRUE(clearedAfterBoth);
  SndPathManagerDeletePath(p);
}

// The path counts its items in 16 bits: a longer play list plays its first
// 65,535 items, in sequence or at random.
TEST_F(PathsTest, APlayListBeyondSixteenBitsPlaysItsFirst65535Items) {
  MakeItems(65536, 1, 1);
  for (const uint8_t mode : {uint8_t(SND_PATH_CONTINUOUS | SND_PATH_RANDOM), uint8_t(SND_PATH_CONTINUOUS)}) {
    SCOPED_TRACE(int(mode));
    Seed(3);
    CSndScopedLock hold(SndGlobalLock());
    CSndPath* p = SndPathManagerNewPath();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(SndPathManagerSetup(p, list.data(), uint32_t(list.size()), mode, true, nullptr), SND_Success);
    // 65,536 cut to 16 bits would be 0, so the count has to be capped rather than truncated.
    EXPECT_EQ(p->itemCount, 65535u);
    ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
    uint32_t frame = SndEngineFrameCounter();
    for (int i = 0; i < 20; ++i) {
      SndPathManagerProcessFrame(++frame);
      ASSERT_EQ(p->state, uint32_t(SND_PATH_PLAYING));
      ASSERT_LT(p->currentIndex, 65535u);
      EXPECT_EQ(p->current, &list[p->currentIndex]);
      // The last kept item, 65534, stands at x = 655,340; the dropped one would be at 655,350.
      ASSERT_TRUE(p->position[0] >= 0.0f && p->position[0] <= 10.0f * 65534) << "between the kept items' vertices";
    }
    SndPathManagerDeletePath(p);
  }
}

// A continuous play list whose middle item has no vertex passes it over:
// the emitter only ever stands on or between the other items' vertices.
TEST_F(PathsTest, AContinuousPathPassesOverAnItemWithoutVertices) {
  verts = {{0, 0, 0, 30}, {10, 0, 0, 30}, {20, 0, 0, 30}, {30, 0, 0, 30}};
  const struct {
    uint8_t mode;
    bool looping;
  } cases[] = {{SND_PATH_CONTINUOUS, false}, {SND_PATH_CONTINUOUS, true},
               {SND_PATH_CONTINUOUS | SND_PATH_RANDOM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " looping " << c.looping);
    // The empty item shares its vertex pointer with the last item, so only its count of 0 sets it
    // apart, and the position alone could not reveal a visit. Hence the check on p->current below.
    list = {{&verts[0], 2, {0, 0, 0}}, {&verts[2], 0, {0, 0, 0}}, {&verts[2], 2, {0, 0, 0}}};
    Seed(11);
    CSndScopedLock hold(SndGlobalLock());
    CSndPath* p = SndPathManagerNewPath();
    ASSERT_EQ(SndPathManagerSetup(p, list.data(), 3, c.mode, c.looping, nullptr), SND_Success);
    // Random play may have picked another first item, so the test puts the path on item 0 before
    // the start, changing index and pointer together because they must agree.
    if (c.mode & SND_PATH_RANDOM) p->current = &list[p->currentIndex = 0];
    ASSERT_EQ(SndPathManagerStart(p, nullptr), SND_Success);
    uint32_t frame = SndEngineFrameCounter();
    bool sawLast = false;
    for (int i = 0; i < 60 && p->state == SND_PATH_PLAYING; ++i) {
      SndPathManagerProcessFrame(++frame);
      EXPECT_NE(p->current, &list[1]);
      ASSERT_TRUE(p->position[0] >= 0.0f && p->position[0] <= 30.0f) << p->position[0];
      sawLast = sawLast || p->current == &list[2];
    }
    EXPECT_TRUE(sawLast);
    EXPECT_EQ(p->state == SND_PATH_PLAYING, c.looping);
    SndPathManagerDeletePath(p);
  }
}

}  // namespace
}  // namespace hiertest
