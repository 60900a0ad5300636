#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

#include "SndTestEngine.h"

namespace {

using namespace sndtest;

constexpr uint16_t kTestRecord = 48;  // above the engine's own types

// Body of a test record: who wrote it, its sequence number and a check word
// that is only right when the whole body was written.
struct RecBody {
  uint32_t writer;
  uint32_t seq;
  uint32_t submitsBefore;  // writer's submits started before this record
  uint32_t check;
};
inline uint32_t Check(uint32_t w, uint32_t s) { return (w * 2654435761u) ^ (s * 40503u) ^ 0xA5A5A5A5u; }

struct RingLog {
  static constexpr int kWriters = 4;
  uint32_t next[kWriters] = {};
  uint64_t executed = 0;
  uint64_t errors = 0;
  uint64_t earlyInRoomDrain = 0;
  std::atomic<uint32_t> submitsStarted[kWriters];
  std::vector<uint32_t> order;  // for the small-ring cases
  bool keepOrder = false;
  RingLog() {
    for (auto& s : submitsStarted) s = 0;
  }
};

void Handler(void* cookie, const uint8_t* rec) {
  auto* log = static_cast<RingLog*>(cookie);
  uint32_t hdr;
  memcpy(&hdr, rec, 4);
  if ((hdr >> 16) != kTestRecord) return;
  RecBody b;
  memcpy(&b, rec + 4, sizeof b);
  uint32_t size = hdr & 0xFFFF;
  bool ok = b.writer < RingLog::kWriters && b.check == Check(b.writer, b.seq) && size >= 4 + sizeof b;
  // The padding after the body carries the sequence number too.
  for (uint32_t off = 4 + sizeof b; ok && off + 4 <= size; off += 4) {
    uint32_t v;
    memcpy(&v, rec + off, 4);
    ok = v == b.seq;
  }
  if (!ok) {
    ++log->errors;
    return;
  }
  if (b.seq != log->next[b.writer]) ++log->errors;  // each writer's order, each record once
  log->next[b.writer] = b.seq + 1;
  ++log->executed;
  // Before its batch was submitted only when a writer waits for room.
  CSndCommandProcessor* p = SndGetCommandProcessor();
  bool submitted = int32_t(SndAtomicLoadU32(&p->submittedBatches) - SndAtomicLoadU32(&p->processedBatches)) > 0;
  if (!submitted && !p->drainForRoom) ++log->errors;
  if (!submitted) ++log->earlyInRoomDrain;
  if (log->keepOrder) log->order.push_back(b.writer * 1000000 + b.seq);
}

void WriteRecord(CSndCommandProcessor* p, uint32_t writer, uint32_t seq, uint32_t extraWords);

// A record whose execution writes 30 more records from the engine thread.
constexpr uint16_t kSpawnRecord = 49;
void SpawningHandler(void* cookie, const uint8_t* rec) {
  uint32_t hdr;
  memcpy(&hdr, rec, 4);
  if ((hdr >> 16) == kSpawnRecord) {
    for (uint32_t s = 0; s < 30; ++s) WriteRecord(SndGetCommandProcessor(), 3, s, s % 3);
    return;
  }
  Handler(cookie, rec);
}

void WriteRecord(CSndCommandProcessor* p, uint32_t writer, uint32_t seq, uint32_t extraWords) {
  uint32_t size = 4 + sizeof(RecBody) + extraWords * 4;
  uint8_t* rec = SndCommandRingReserve(p, size);
  ASSERT_NE(rec, nullptr);
  RecBody b = {writer, seq, 0, Check(writer, seq)};
  memcpy(rec + 4, &b, sizeof b);
  for (uint32_t i = 0; i < extraWords; ++i) memcpy(rec + 4 + sizeof b + 4 * i, &seq, 4);
  SndCommandRingCommit(p, rec, kTestRecord, size);
}

class CommandRingTest : public EngineTest {
 protected:
  CommandRingTest() { startEngine_ = false; }
  void Start(uint32_t ringSize) {
    settings_.uCommandQueueSize = ringSize;
    ASSERT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_Success);
    CSndScopedLock hold(SndGlobalLock());
    SndGetCommandProcessor()->customCookie = &log_;
    SndGetCommandProcessor()->customHandler = &Handler;
  }
  RingLog log_;
};

uint32_t StressRecords() {
  if (const char* e = getenv("SND_RING_STRESS_RECORDS")) return uint32_t(strtoul(e, nullptr, 10));
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 200000;  // the full million runs under the thread sanitizer
#endif
#endif
  return 1000000;
}

TEST_F(CommandRingTest, FourWritersMillionRecords) {
  Start(4096);  // small enough to wrap and fill often
  const uint32_t total = StressRecords();
  const uint32_t perWriter = total / RingLog::kWriters;
  // Writer 0 opens alone with a burst longer than the ring holds and no
  // submit: it waits for room at least once however fast the engine drains,
  // and with no batch submitted by anyone, that drain runs records early.
  // (Were the others already submitting, every such drain could meet a
  // submitted batch and the early path would go unexercised.)
  const uint32_t burst = std::min<uint32_t>(1000, perWriter);
  std::latch burstWritten(1);
  std::vector<std::thread> writers;
  for (uint32_t w = 0; w < RingLog::kWriters; ++w) {
    writers.emplace_back([this, w, perWriter, burst, &burstWritten] {
      CSndCommandProcessor* p = SndGetCommandProcessor();
      if (w != 0) burstWritten.wait();
      if (w == 0 && burst == 0) burstWritten.count_down();
      for (uint32_t s = 0; s < perWriter; ++s) {
        WriteRecord(p, w, s, (s * 7 + w) % 6);
        bool inOpeningBurst = w == 0 && s < burst;
        if (w == 0 && s + 1 == burst) burstWritten.count_down();
        if (s % 64 == 63 && !inOpeningBurst) {
          log_.submitsStarted[w]++;
          SND::SoundEngine::SubmitCommands();
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(log_.errors, 0u);
  EXPECT_EQ(log_.executed, uint64_t(perWriter) * RingLog::kWriters);
  for (uint32_t w = 0; w < RingLog::kWriters; ++w) EXPECT_EQ(log_.next[w], perWriter);
  RecordProperty("ran_before_submit_in_room_drains", int(log_.earlyInRoomDrain));
  EXPECT_GT(log_.earlyInRoomDrain, 0u) << "the ring never filled: the stress did not reach the room drain";
}

TEST_F(CommandRingTest, UnsubmittedRecordsWaitForTheirSubmit) {
  Start(4096);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  EXPECT_EQ(SND::SoundEngine::SubmitCommands(), SND_Success) << "nothing to submit";
  EXPECT_EQ(p->submittedBatches, 0u);
  WriteRecord(p, 0, 0, 0);
  SndTestSinkRenderFrames(1);
  EXPECT_EQ(log_.executed, 0u) << "queued but not submitted";
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(log_.executed, 1u);
  EXPECT_EQ(p->processedBatches, p->submittedBatches);
}

TEST_F(CommandRingTest, SmallRingWaitsForRoomAndNeverLoses) {
  Start(64);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  log_.keepOrder = true;
  // Two 20-byte records fit; the third fits neither before the end nor at the
  // start until a drain makes room (the writer waits, unsubmitted).
  WriteRecord(p, 0, 0, 0);
  WriteRecord(p, 0, 1, 0);
  std::thread third([p] { WriteRecord(p, 0, 2, 0); });
  third.join();
  EXPECT_EQ(log_.order.size(), 2u) << "the first two ran in a drain for room";
  EXPECT_EQ(log_.earlyInRoomDrain, 2u);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  ASSERT_EQ(log_.order.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(log_.order[i], i);
  EXPECT_EQ(log_.errors, 0u);
}

TEST_F(CommandRingTest, EmptyRingMidwayResetsForALargeRecord) {
  Start(64);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  WriteRecord(p, 1, 0, 0);
  WriteRecord(p, 1, 1, 0);
  SND::SoundEngine::SubmitCommands();  // + 8-byte end record: both positions at 48
  SndTestSinkRenderFrames(0);
  ASSERT_EQ(p->readPos, p->writePos);
  ASSERT_EQ(p->readPos - p->ringStart, 48);
  // 48 bytes fit neither in the 16 before the end nor in the 48 before the
  // read position: only moving both positions back to the start helps.
  std::thread big([p] { WriteRecord(p, 1, 2, 7); });
  big.join();
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(log_.executed, 3u);
  EXPECT_EQ(log_.errors, 0u);
  // A record of the ring's size less 4 can never fit: refused at once.
  EXPECT_EQ(SndCommandRingReserve(p, 60), nullptr);
  EXPECT_EQ(SndCommandRingReserve(p, 64), nullptr);
  EXPECT_EQ(p->writersInFlight, 0);
}

TEST_F(CommandRingTest, EngineThreadWriterDrainsTheFullRingItself) {
  Start(128);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  {
    CSndScopedLock hold(SndGlobalLock());
    p->customHandler = &SpawningHandler;
  }
  uint8_t* rec = SndCommandRingReserve(p, 4);
  ASSERT_NE(rec, nullptr);
  SndCommandRingCommit(p, rec, kSpawnRecord, 4);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);  // would hang if the engine thread waited for itself
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(log_.errors, 0u);
  EXPECT_EQ(log_.executed, 30u);
  EXPECT_EQ(log_.next[3], 30u);
}

TEST_F(CommandRingTest, WrapRecordIsWrittenWhereTheRecordWouldStart) {
  Start(64);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  WriteRecord(p, 2, 0, 2);  // 28 bytes
  SND::SoundEngine::SubmitCommands();  // 8 more: 36
  SndTestSinkRenderFrames(0);
  // 28 more bytes do not fit before the end (28 left, 4 spare): wrap.
  uint8_t* rec = SndCommandRingReserve(p, 28);
  ASSERT_EQ(rec, p->ringStart);
  uint32_t wrap;
  memcpy(&wrap, p->ringStart + 36, 4);
  EXPECT_EQ(wrap, SND_CMD_WRAP_RECORD);
  RecBody b = {2, 1, 0, Check(2, 1)};
  memcpy(rec + 4, &b, sizeof b);
  uint32_t seq = 1;
  memcpy(rec + 20, &seq, 4);
  memcpy(rec + 24, &seq, 4);
  SndCommandRingCommit(p, rec, kTestRecord, 28);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(log_.executed, 2u);
  EXPECT_EQ(log_.errors, 0u);
}

}  // namespace
