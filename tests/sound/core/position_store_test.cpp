// The position repository: the audio thread's reports per playing ID, the
// owner of each record, pauses, the per-frame buffer status, and readers on
// another thread.
#include <atomic>
#include <thread>

#include "SndTestEngine.h"
#include "sound/core/SndPositionStore.h"

namespace sndtest {
namespace {

std::atomic<uint64_t> g_now{5000};
uint64_t TestClock(void*) { return g_now.load(); }

class PositionStoreTest : public EngineTest {
 protected:
  PositionStoreTest() { clock_ = &TestClock; }
  CSndPositionStore* Store() { return g_snd.positions; }
  int source1 = 0, source2 = 0;
};

TEST_F(PositionStoreTest, ReportsBelongToTheSourceThatOwnsTheRecord) {
  CSndPositionStore* s = Store();
  ASSERT_EQ(s->Add(7, &source1), SND_Success);
  SndPositionRecord r;
  ASSERT_TRUE(s->GetPosition(7, &r));
  EXPECT_EQ(r.report.position, -1);
  EXPECT_EQ(r.report.rate, 1.0f);
  g_now = 6000;
  s->RefreshTimeStamp();
  s->Update(7, {250, 1.0f, 1000, 1}, &source1);
  // A foreign source changes nothing.
  s->Update(7, {900, 2.0f, 5000, 1}, &source2);
  ASSERT_TRUE(s->GetPosition(7, &r));
  EXPECT_EQ(r.report.position, 250);
  EXPECT_EQ(r.report.duration, 1000);
  EXPECT_EQ(r.timeStamp, 6000u);
  // Paused: rate 0, stamped at the pause.
  g_now = 7000;
  s->RefreshTimeStamp();
  s->SetPaused(7, 0.0f);
  ASSERT_TRUE(s->GetPosition(7, &r));
  EXPECT_EQ(r.report.rate, 0.0f);
  EXPECT_EQ(r.timeStamp, 7000u);
  s->Remove(7, &source2);
  EXPECT_TRUE(s->GetPosition(7, &r));
  s->Remove(7, &source1);
  EXPECT_FALSE(s->GetPosition(7, &r));
}

TEST_F(PositionStoreTest, BufferStatusOfOneFrameKeepsTheLeastBuffered) {
  CSndPositionStore* s = Store();
  SndBufferRecord b;
  struct Step {
    uint32_t frame;
    int32_t position;
    uint32_t status;
    int32_t wantPosition;
    uint32_t wantStatus;
  };
  const Step steps[] = {
      {1, 500, SND_BUFFER_FULL, 500, SND_BUFFER_FULL},
      {1, 300, SND_BUFFER_FULL, 300, SND_BUFFER_FULL},      // two sources, one frame: the smaller
      {1, 100, SND_BUFFER_NOTHING_YET, 300, SND_BUFFER_FULL},  // nothing yet does not count
      {1, 400, SND_BUFFER_PARTLY, 300, SND_BUFFER_PARTLY},
      {2, 800, SND_BUFFER_FULL, 800, SND_BUFFER_FULL},      // a later frame replaces
  };
  for (const Step& st : steps) {
    s->SetBufferStatus(9, st.position, st.status, &source1, st.frame);
    ASSERT_TRUE(s->GetBufferStatus(9, &b));
    EXPECT_EQ(b.position, st.wantPosition);
    EXPECT_EQ(b.status, st.wantStatus);
  }
  // The playing ID's end removes both records.
  s->Add(9, &source1);
  s->RemoveKey(9);
  SndPositionRecord r;
  EXPECT_FALSE(s->GetPosition(9, &r));
  EXPECT_FALSE(s->GetBufferStatus(9, &b));
}

TEST_F(PositionStoreTest, GameThreadsReadWhileTheAudioThreadWrites) {
  CSndPositionStore* s = Store();
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> torn{0};
  std::thread reader([&] {
    SndPositionRecord r;
    while (!stop) {
      for (SndPlayingID id = 1; id <= 16; ++id)
        if (s->GetPosition(id, &r) && r.report.position >= 0 && r.report.duration != r.report.position * 2) ++torn;
    }
  });
  // Many records (the array grows past 8) reported and removed.
  for (int round = 0; round < 200; ++round) {
    for (SndPlayingID id = 1; id <= 16; ++id) {
      s->Add(id, &source1);
      s->Update(id, {round, 1.0f, round * 2, 1}, &source1);
    }
    for (SndPlayingID id = 1; id <= 16; id += 2) s->Remove(id, &source1);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(s->PositionCount(), 8u);
}

}  // namespace
}  // namespace sndtest
