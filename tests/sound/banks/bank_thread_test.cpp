// The bank thread's queue and callbacks, and unloading while media is used.
#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

#include "BankTestEnv.h"
#include "sound/core/SndCommandProcessor.h"

namespace banktest {
namespace {

// Bounded wait for another thread where nothing tells the test (the audio
// thread's bank commands, the bank thread taking requests): yields, never
// sleeps a fixed time.
bool WaitUntil(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Ordered {
  std::atomic<int> next{0};
  std::counting_semaphore<16> done{0};
  int order[16];
  Completion c[16];
};
struct OrderedCookie {
  Ordered* o;
  int index;
};
void RecordOrdered(uint32_t id, const void* mem, SNDRESULT r, SndPoolId pool, void* cookie) {
  auto* k = static_cast<OrderedCookie*>(cookie);
  k->o->order[k->o->next++] = k->index;
  RecordCompletion(id, mem, r, pool, &k->o->c[k->index]);
  k->o->done.release();  // published last: the test reads everything after it
}

SndBankRequest MemoryLoad(const std::vector<uint8_t>& bank, uint32_t id) {
  SndBankRequest r = {};
  r.type = SND_BANKREQ_LOAD;
  r.sourceKind = SND_BANKSRC_MEMORY_COPY;
  r.word1 = id;
  r.word2 = uintptr_t(intptr_t(-1));
  r.word3 = reinterpret_cast<uintptr_t>(bank.data());
  r.word4 = bank.size();
  return r;
}

SndBankRequest MemoryUnload(uint32_t id, Completion* done) {
  SndBankRequest r = {};
  r.type = SND_BANKREQ_UNLOAD;
  r.sourceKind = SND_BANKSRC_MEMORY_COPY;
  r.word1 = id;
  r.callback = &RecordCompletion;
  r.cookie = done;
  return r;
}

class BankThreadTest : public ::testing::Test, public BankEnv {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override { Stop(); }
  CSndThreadedBankLoader* Threaded() { return static_cast<CSndThreadedBankLoader*>(Mgr()); }
};

TEST_F(BankThreadTest, TwelveQueuedRequestsRunInOrderBeyondTheNodeBlock) {
  auto bank = SmallBank("queued", 1);
  Ordered o;
  OrderedCookie cookies[12];
  Threaded()->SetPaused(true);
  for (int i = 0; i < 12; ++i) {
    cookies[i] = {&o, i};
    SndBankRequest r = MemoryLoad(bank, 100 + i);
    r.callback = &RecordOrdered;
    r.cookie = &cookies[i];
    ASSERT_EQ(Mgr()->QueueRequest(r), SND_Success);
  }
  EXPECT_EQ(Threaded()->QueueCount(), 12u);
  EXPECT_EQ(Threaded()->extraNodesAllocated, 2u);
  Threaded()->SetPaused(false);
  for (int i = 0; i < 12; ++i) o.done.acquire();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(o.order[i], i);
    EXPECT_EQ(o.c[i].result, SND_Success);
    EXPECT_EQ(o.c[i].id, uint32_t(100 + i));
  }
  EXPECT_EQ(Mgr()->BankCount(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(UnloadMemory(100 + i), SND_Success);
}

TEST_F(BankThreadTest, CancelledCallbacksAreNotCalledAndStoppingDropsTheQueue) {
  auto bank = SmallBank("cancel", 1);
  Completion cancelled, dropped;
  Threaded()->SetPaused(true);
  SndBankRequest r = MemoryLoad(bank, 200);
  r.callback = &RecordCompletion;
  r.cookie = &cancelled;
  ASSERT_EQ(Mgr()->QueueRequest(r), SND_Success);
  Mgr()->CancelCookie(&cancelled);
  // A request behind it tells when it has run: the queue runs in order.
  Ordered after;
  OrderedCookie afterCookie{&after, 0};
  SndBankRequest marker = MemoryLoad(bank, 202);
  marker.callback = &RecordOrdered;
  marker.cookie = &afterCookie;
  ASSERT_EQ(Mgr()->QueueRequest(marker), SND_Success);
  Threaded()->SetPaused(false);
  after.done.acquire();
  EXPECT_NE(Mgr()->FindLoadedBank(200), nullptr);
  EXPECT_EQ(UnloadMemory(200), SND_Success);
  EXPECT_EQ(UnloadMemory(202), SND_Success);
  EXPECT_EQ(cancelled.calls, 0);

  // Requests still queued when the engine stops are dropped, unannounced.
  Threaded()->SetPaused(true);
  SndBankRequest d = MemoryLoad(bank, 201);
  d.callback = &RecordCompletion;
  d.cookie = &dropped;
  ASSERT_EQ(Mgr()->QueueRequest(d), SND_Success);
  Stop();
  EXPECT_EQ(dropped.calls, 0);
}

TEST_F(BankThreadTest, UnloadCompletesOnlyWhenTheLastMediaUserLetsGo) {
  auto bank = SmallBank("inuse", 1);
  ASSERT_EQ(LoadMemory(bank, 300), SND_Success);
  uint32_t size;
  CSndBankRecord* owner = nullptr;
  ASSERT_NE(Mgr()->GetMedia(5000, &size, &owner), nullptr);  // as an effect would
  Completion done;
  ASSERT_EQ(Mgr()->QueueRequest(MemoryUnload(300, &done)), SND_Success);
  // The audio thread runs the unload command: the bank's own reference goes,
  // the media user's stays.
  ASSERT_TRUE(WaitUntil([&] { return SndAtomicLoad32(&owner->loadRefs) == 1; }));
  EXPECT_EQ(Mgr()->FindLoadedBank(300), nullptr);
  EXPECT_EQ(done.calls, 0);
  // The bank's data is not served to new users any more.
  CSndBankRecord* other = nullptr;
  EXPECT_EQ(Mgr()->GetMedia(5000, &size, &other), nullptr);
  Mgr()->ReleaseMedia(5000);
  owner->Release(false);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, SND_Success);
  EXPECT_EQ(done.id, 300u);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
}

// Two banks unloaded from two threads while the audio thread takes the
// bank-list lock inside the engine lock (media lookups): none may deadlock.
TEST_F(BankThreadTest, ConcurrentUnloadsWithAudioThreadLookupsFinish) {
  auto a = SmallBank("conc_a", 3), b = SmallBank("conc_b", 3);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(LoadMemory(a, 400), SND_Success);
    ASSERT_EQ(LoadMemory(b, 401), SND_Success);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      while (!stop) {
        CSndScopedLock engine(SndGlobalLock());
        uint32_t size;
        CSndBankRecord* owner;
        if (Mgr()->GetMedia(5001, &size, &owner)) {
          Mgr()->ReleaseMedia(5001);
          if (owner) owner->Release(false);
        }
      }
    });
    std::thread other([&] { EXPECT_EQ(UnloadMemory(401), SND_Success); });
    EXPECT_EQ(UnloadMemory(400), SND_Success);
    other.join();
    stop = true;
    audio.join();
  }
  EXPECT_EQ(AllObjects(), 0u);
}

TEST_F(BankThreadTest, SynchronousCallsStillQueuedAtTermAnswer2) {
  WriteBank("Queued.bnk", SmallBank("queued_sync", 1));
  WriteBank("Loaded.bnk", SmallBank("loaded_sync", 1));
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Loaded.bnk", -1, &id), SND_Success);
  Threaded()->SetPaused(true);
  std::atomic<SNDRESULT> load{0}, unload{0};
  std::thread loader([&] {
    uint32_t bankID;
    load = SND::SoundEngine::LoadBank("Queued.bnk", -1, &bankID);
  });
  std::thread unloader([&] { unload = SND::SoundEngine::UnloadBank("Loaded.bnk", nullptr, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return Threaded()->QueueCount() == 2; }));
  // Both callers wait for the bank thread, which will never run their
  // requests: the engine stops under them and they learn it.
  Stop();
  loader.join();
  unloader.join();
  EXPECT_EQ(load.load(), SND_Fail);
  EXPECT_EQ(unload.load(), SND_Fail);
}

// An unload record written after the engine thread stopped (the start of
// Term) is still finished: the bank record goes and its callback comes.
TEST_F(BankThreadTest, UnloadsStillInTheCommandRingAtTermAreFinished) {
  WriteBank("Ring.bnk", SmallBank("ring_sync", 2));
  auto bank = SmallBank("ring_async", 2);
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Ring.bnk", -1, &id), SND_Success);
  ASSERT_EQ(LoadMemory(bank, 500), SND_Success);
  CSndCommandProcessor* p = SndGetCommandProcessor();
  SndCommandProcessorStopThread(p);
  const uint32_t submitted = SndAtomicLoadU32(&p->submittedBatches);
  // An asynchronous unload with a callback, and a synchronous one whose
  // caller waits for the engine.
  Completion done;
  ASSERT_EQ(Mgr()->QueueRequest(MemoryUnload(500, &done)), SND_Success);
  std::atomic<SNDRESULT> unload{0};
  std::thread unloader([&] { unload = SND::SoundEngine::UnloadBank("Ring.bnk", nullptr, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return SndAtomicLoadU32(&p->submittedBatches) == submitted + 2; }));
  EXPECT_EQ(done.calls, 0) << "nothing ran the unload records yet";
  Stop();  // checks that every bank object went back to the pool
  unloader.join();
  EXPECT_EQ(unload.load(), SND_Success);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, SND_Success);
  EXPECT_EQ(done.id, 500u);
}

class DirectBankTest : public ::testing::Test, public BankEnv {
 protected:
  void SetUp() override { Start(false); }
  void TearDown() override { Stop(); }
};

// The direct manager reports what the bank thread reports.
TEST_F(DirectBankTest, SynchronousCallsReportTheHandlersResult) {
  WriteBank("Direct.bnk", SmallBank("direct", 1));
  auto bad = SmallBank("bad", 1);
  sndcontent::patchVersion(bad, 111);
  WriteBank("Bad.bnk", bad);
  uint32_t id;
  EXPECT_EQ(SND::SoundEngine::LoadBank("Direct.bnk", -1, &id), SND_Success);
  EXPECT_EQ(SND::SoundEngine::LoadBank("Direct.bnk", -1, &id), SND_BankAlreadyLoaded);
  EXPECT_EQ(SND::SoundEngine::LoadBank("Bad.bnk", -1, &id), SND_WrongBankVersion);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Bad.bnk", nullptr, nullptr), SND_BankNotLoaded);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Direct.bnk", nullptr, nullptr), SND_Success);
  EXPECT_EQ(AllObjects(), 0u);
}

}  // namespace
}  // namespace banktest
