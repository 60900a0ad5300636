// Streams, devices and the I/O thread against in-memory files.
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MockHooks.h"

using namespace SND::StreamMgr;
using namespace sndtest;

namespace {

class MockStreams : public StreamEnv {
 protected:
  void SetUp() override {
    StreamEnv::SetUp();
    SND::StreamMgr::SetFileLocationResolver(&fs);
  }
  void TearDown() override {
    if (deviceId != SND_INVALID_DEVICE_ID) SND::StreamMgr::DestroyDevice(deviceId);
    StreamEnv::TearDown();
  }
  void MakeBlockingDevice(SndIODeviceSettings s = DeviceSettings()) {
    deviceId = SND::StreamMgr::CreateDevice(s, &blocking);
    ASSERT_NE(deviceId, SND_INVALID_DEVICE_ID);
    fs.deviceId = deviceId;
    fs.progress.Watch(deviceId);
  }
  // Waits until `pred` holds, looking again after each transfer, close or
  // wake of the device's clients.
  bool WaitUntil(const std::function<bool()>& pred) { return fs.progress.WaitFor(pred); }
  ISndStdStream* OpenStd(const std::string& name) {
    ISndStdStream* s = nullptr;
    EXPECT_EQ(mgr->CreateStdStream(name.c_str(), nullptr, SND_OPEN_READ, s, true), SND_Success);
    return s;
  }
  ISndAutoStream* OpenAuto(const std::string& name, SndAutoStreamHeuristics h) {
    ISndAutoStream* s = nullptr;
    EXPECT_EQ(mgr->CreateAutoStream(name.c_str(), nullptr, h, nullptr, s, true), SND_Success);
    return s;
  }

  MockFileSystem fs;
  MockBlockingHook blocking{fs};
  uint32_t deviceId = SND_INVALID_DEVICE_ID;
};

TEST_F(MockStreams, DeviceIdsAreReusedAndBadIdsRefused) {
  MakeBlockingDevice();
  MockBlockingHook other(fs);
  uint32_t second = CreateDevice(DeviceSettings(), &other);
  ASSERT_EQ(second, 1u);
  EXPECT_EQ(DestroyDevice(2), SND_InvalidParameter);  // equal to the number of slots
  EXPECT_EQ(DestroyDevice(second), SND_Success);
  EXPECT_EQ(DestroyDevice(second), SND_InvalidParameter);  // empty slot
  EXPECT_EQ(CreateDevice(DeviceSettings(), &other), second);
  EXPECT_EQ(DestroyDevice(second), SND_Success);
}

TEST_F(MockStreams, AResolverThatIsNoHookLeavesAFileForAMissingDeviceOpen) {
  MakeBlockingDevice();
  fs.Add("a", std::vector<uint8_t>(100));
  fs.deviceId = deviceId + 5;
  ISndStdStream* s = nullptr;
  EXPECT_EQ(mgr->CreateStdStream("a", nullptr, SND_OPEN_READ, s, true), SND_Fail);
  EXPECT_EQ(s, nullptr);
  // No hook of any device may close it: the device's hook is never asked.
  EXPECT_EQ(fs.closes, 0);
  fs.deviceId = deviceId;
}

TEST_F(MockStreams, DeviceSettingsAreValidated) {
  MockDeferredHook deferred(fs);
  struct Case {
    uint32_t scheduler, granularity, maxIO;
    float target;
    bool ok;
  } cases[] = {
      {SND_SCHEDULER_DEFERRED_LINED_UP, 16384, 0, 380, false},
      {SND_SCHEDULER_DEFERRED_LINED_UP, 16384, 1025, 380, false},
      {SND_SCHEDULER_DEFERRED_LINED_UP, 16384, 1024, 380, true},
      {SND_SCHEDULER_BLOCKING, 0, 8, 380, false},
      {SND_SCHEDULER_BLOCKING, 16384, 8, -1, false},
      {0, 16384, 8, 380, false},
  };
  for (const Case& c : cases) {
    SndIODeviceSettings s = DeviceSettings();
    s.schedulerTypeFlags = c.scheduler;
    s.granularity = c.granularity;
    s.maxConcurrentIO = c.maxIO;
    s.targetAutoStmBufferLength = c.target;
    uint32_t id = CreateDevice(s, &deferred);
    EXPECT_EQ(id != SND_INVALID_DEVICE_ID, c.ok) << c.scheduler << " " << c.granularity << " " << c.maxIO;
    if (id != SND_INVALID_DEVICE_ID) DestroyDevice(id);
  }
}

TEST_F(MockStreams, AutoStreamHeuristicsAreCheckedBeforeOpening) {
  MakeBlockingDevice();
  fs.Add("a", std::vector<uint8_t>(100));
  ISndAutoStream* s = nullptr;
  EXPECT_EQ(mgr->CreateAutoStream("a", nullptr, {1.0f, 0, 0, 1, 101}, nullptr, s, true), SND_InvalidParameter);
  EXPECT_EQ(mgr->CreateAutoStream("a", nullptr, {-1.0f, 0, 0, 1, 50}, nullptr, s, true), SND_InvalidParameter);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(fs.opens, 0);
  // The resolver's own answer comes back unchanged.
  EXPECT_EQ(mgr->CreateAutoStream("missing", nullptr, {1.0f, 0, 0, 1, 50}, nullptr, s, true), SND_FileNotFound);
}

TEST_F(MockStreams, StandardReadIsCutIntoGranularityTransfers) {
  MakeBlockingDevice(DeviceSettings(16384));
  auto data = sndcontent::patternedBytes(100000);
  fs.Add("f", data);
  ISndStdStream* s = OpenStd("f");
  std::vector<uint8_t> buf(65536);
  uint32_t got = 0;
  ASSERT_EQ(s->Read(buf.data(), 65536, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 65536u);
  EXPECT_EQ(s->Status(), SND_STM_STATUS_COMPLETED);
  auto log = fs.Log();
  ASSERT_EQ(log.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].position, i * 16384);
    EXPECT_EQ(log[i].size, 16384u);
  }
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin()));
  EXPECT_EQ(s->Position(nullptr), 65536);
  s->Destroy();
}

TEST_F(MockStreams, FailedTransferPutsStreamInError) {
  MakeBlockingDevice();
  fs.Add("f", std::vector<uint8_t>(1000));
  ISndStdStream* s = OpenStd("f");
  blocking.failReads = true;
  std::vector<uint8_t> buf(1000);
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Fail);
  EXPECT_EQ(s->Status(), SND_STM_STATUS_ERROR);
  EXPECT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Fail);
  s->Destroy();
}

TEST_F(MockStreams, RequestArgumentsAreChecked) {
  MakeBlockingDevice();
  fs.Add("f", std::vector<uint8_t>(4096), 512);
  ISndStdStream* s = OpenStd("f");
  std::vector<uint8_t> buf(4096);
  uint32_t got = 0;
  EXPECT_EQ(s->Read(nullptr, 512, true, 50, 0, got), SND_InvalidParameter);
  EXPECT_EQ(s->Read(buf.data(), 512, true, 101, 0, got), SND_InvalidParameter);
  EXPECT_EQ(s->Read(buf.data(), 512, true, 50, -1, got), SND_InvalidParameter);
  EXPECT_EQ(s->Read(buf.data(), 1000, true, 50, 0, got), SND_Fail);  // not a multiple of 512
  int64_t moved = 0;
  EXPECT_EQ(s->Seek(0, 7, moved), SND_InvalidParameter);
  EXPECT_EQ(s->Seek(-1, SND_MOVE_BEGIN, moved), SND_InvalidParameter);
  s->Destroy();
}

// Requests queued while the I/O thread is held are served by effective
// deadline, then priority, then age.
TEST_F(MockStreams, StandardStreamsAreServedByDeadlinePriorityAndAge) {
  TestClock clock;
  MakeBlockingDevice();
  for (const char* n : {"gate", "s1", "s2", "s3", "s4", "s5"}) fs.Add(n, std::vector<uint8_t>(4096));
  blocking.gateFile = "gate";
  ISndStdStream* gate = OpenStd("gate");
  ISndStdStream* s1 = OpenStd("s1");
  ISndStdStream* s2 = OpenStd("s2");
  ISndStdStream* s3 = OpenStd("s3");
  ISndStdStream* s4 = OpenStd("s4");
  ISndStdStream* s5 = OpenStd("s5");
  std::vector<uint8_t> buf(6 * 4096);
  uint32_t got = 0;
  ASSERT_EQ(gate->Read(&buf[0], 4096, false, 50, 0, got), SND_Success);
  blocking.WaitInGate();
  ASSERT_EQ(s1->Read(&buf[4096], 4096, false, 50, 0, got), SND_Success);
  clock.AdvanceMs(1);
  ASSERT_EQ(s2->Read(&buf[8192], 4096, false, 50, 0, got), SND_Success);
  ASSERT_EQ(s3->Read(&buf[12288], 4096, false, 80, 0, got), SND_Success);
  ASSERT_EQ(s4->Read(&buf[16384], 4096, false, 100, 10, got), SND_Success);  // 10 ms: 3 ms left when served
  ASSERT_EQ(s5->Read(&buf[20480], 4096, false, 10, 1000, got), SND_Success);
  clock.AdvanceMs(6);
  blocking.Release();
  ASSERT_TRUE(WaitUntil([&] { return fs.LogSize() == 6; }));
  std::vector<std::string> order;
  for (auto& e : fs.Log()) order.push_back(e.file);
  EXPECT_EQ(order, (std::vector<std::string>{"gate", "s3", "s1", "s2", "s4", "s5"}));
  for (ISndStdStream* s : {gate, s1, s2, s3, s4, s5}) {
    ASSERT_TRUE(WaitUntil([&] { return s->Status() == SND_STM_STATUS_COMPLETED; }));
    s->Destroy();
  }
  // The device's thread reads the clock: it goes before the clock does.
  DestroyDevice(deviceId);
  deviceId = SND_INVALID_DEVICE_ID;
}

TEST_F(MockStreams, WriteStreamStoresData) {
  MakeBlockingDevice(DeviceSettings(4096));
  fs.Add("out", {});
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("out", nullptr, SND_OPEN_WRITE, s, true), SND_Success);
  auto data = sndcontent::patternedBytes(10000, 3);
  uint32_t got = 0;
  ASSERT_EQ(s->Write(data.data(), 10000, true, 50, 0, got), SND_Success);
  EXPECT_EQ(got, 10000u);
  EXPECT_EQ(s->Position(nullptr), 10000);
  s->Destroy();
  std::lock_guard<std::mutex> l(fs.mu);
  EXPECT_EQ(fs.files["out"].data, data);
}

TEST_F(MockStreams, DeferredOpenHappensOnTheIOThread) {
  MakeBlockingDevice();
  fs.deferOpens = true;
  auto data = sndcontent::patternedBytes(3000);
  fs.Add("late", data);
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("late", nullptr, SND_OPEN_READ, s, false), SND_Success);
  SndStreamInfo info;
  s->QueryInfo(info);
  EXPECT_FALSE(info.isOpen);
  std::vector<uint8_t> buf(4096);
  uint32_t got = 0;
  ASSERT_EQ(s->Read(buf.data(), 4096, true, 50, 0, got), SND_Success);
  s->QueryInfo(info);
  EXPECT_TRUE(info.isOpen);
  EXPECT_EQ(info.fileSize, 3000);
  EXPECT_EQ(fs.opens, 2);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  s->Destroy();

  // A file that cannot be opened later kills the stream.
  fs.Add("vanishing", data);
  ASSERT_EQ(mgr->CreateStdStream("vanishing", nullptr, SND_OPEN_READ, s, false), SND_Success);
  {
    std::lock_guard<std::mutex> l(fs.mu);
    fs.files.erase("vanishing");
  }
  EXPECT_EQ(s->Read(buf.data(), 4096, true, 50, 0, got), SND_Fail);
  s->Destroy();
}

TEST_F(MockStreams, DeferredOpenReadPastTheEndWakesTheWaitingClient) {
  MakeBlockingDevice();
  fs.deferOpens = true;
  fs.Add("short", sndcontent::patternedBytes(3000));
  fs.Add("other", sndcontent::patternedBytes(100));
  ISndStdStream* s = nullptr;
  ASSERT_EQ(mgr->CreateStdStream("short", nullptr, SND_OPEN_READ, s, false), SND_Success);
  // The file size is not known before the open: the position lies past the end.
  int64_t moved;
  ASSERT_EQ(s->Seek(8192, SND_MOVE_BEGIN, moved), SND_Success);
  std::vector<uint8_t> buf(4096);
  std::atomic<bool> done{false};
  SNDRESULT result = SND_Fail;
  uint32_t got = 1;
  std::thread reader([&] {
    result = s->Read(buf.data(), 4096, true, 50, 0, got);
    done = true;
    fs.progress.Bump();
  });
  bool woken = WaitUntil([&] { return done.load(); });
  EXPECT_TRUE(woken) << "the client waiting for an empty read was never woken";
  if (!woken) {
    // Any completed transfer wakes the waiting clients: let the reader go.
    ISndStdStream* o = OpenStd("other");
    uint32_t n;
    o->Read(buf.data(), 100, true, 50, 0, n);
    o->Destroy();
  }
  reader.join();
  EXPECT_EQ(result, SND_Success);
  EXPECT_EQ(got, 0u);
  bool eof = false;
  s->Position(&eof);
  EXPECT_TRUE(eof);
  s->Destroy();
}

// Reads every buffer of an automatic stream (waiting), checking its data, and
// seeks back to the loop start when the loop end is reached.
struct Buffer {
  int64_t position;
  uint32_t size;
  SNDRESULT result;
};

std::vector<Buffer> Drain(ISndAutoStream* s, size_t maxBuffers, uint32_t loopStart, uint32_t loopEnd,
                          const std::vector<uint8_t>& data) {
  std::vector<Buffer> out;
  while (out.size() < maxBuffers) {
    int64_t pos = s->Position(nullptr);
    void* buf = nullptr;
    uint32_t size = 0;
    SNDRESULT r = s->NextBuffer(buf, size, true);
    if (r != SND_DataReady && r != SND_NoMoreData) {
      out.push_back({pos, 0, r});
      break;
    }
    if (size) {
      pos = s->Position(nullptr);
      EXPECT_EQ(memcmp(buf, data.data() + pos, size), 0) << "data at " << pos;
    }
    out.push_back({pos, size, r});
    if (size) s->ReleaseStreamBuffer();
    if (r == SND_NoMoreData) break;
    if (loopEnd && pos + size >= loopEnd) {
      int64_t moved;
      s->Seek(loopStart, SND_MOVE_BEGIN, moved);
    }
  }
  return out;
}

TEST_F(MockStreams, AutoStreamLoopYieldsBuffersInLoopOrder) {
  MakeBlockingDevice(DeviceSettings(16384));
  auto data = sndcontent::patternedBytes(100000, 9);
  fs.Add("music", data);
  ISndAutoStream* s = OpenAuto("music", {100.0f, 4096, 65536, 2, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  auto bufs = Drain(s, 10, 4096, 65536, data);
  std::vector<int64_t> positions;
  for (auto& b : bufs) {
    EXPECT_EQ(b.result, SND_DataReady);
    EXPECT_EQ(b.size, 16384u);
    positions.push_back(b.position);
  }
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 16384, 32768, 49152, 4096, 20480, 36864, 53248, 4096, 20480}));
  s->Destroy();
}

// A new loop region drops the read-ahead past its end; the stream then reads
// only what its target still lacks, in the new loop's order.
TEST_F(MockStreams, ANewLoopRegionReadsOnlyUpToTheTargetAgain) {
  SndIODeviceSettings settings = DeviceSettings(4096);
  MakeBlockingDevice(settings);
  auto data = sndcontent::patternedBytes(200000, 4);
  fs.Add("music", data);
  // Four buffers of read-ahead.
  const float throughput = 16384.0f / settings.targetAutoStmBufferLength;
  ISndAutoStream* s = OpenAuto("music", {throughput, 0, 0, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  uint32_t ready = 0;
  ASSERT_TRUE(WaitUntil([&] { return s->BufferingStatus(ready) == SND_NoMoreData; }));
  ASSERT_EQ(ready, 16384u);
  // Loop over the first two buffers: 8192 and 12288 are dropped, and 0 and
  // 4096 are read again behind the two kept.
  ASSERT_EQ(s->SetHeuristics({throughput, 0, 8192, 1, 50}), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return s->BufferingStatus(ready) == SND_NoMoreData; }));
  EXPECT_EQ(ready, 16384u);
  auto bufs = Drain(s, 4, 0, 8192, data);
  std::vector<int64_t> positions;
  for (auto& b : bufs) positions.push_back(b.position);
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 4096, 0, 4096}));
  s->Destroy();
}

// A stream whose target is more than the device's I/O memory fills the four
// blocks there are and waits for memory; a buffer given back lets it read
// the next one, in order.
TEST_F(MockStreams, AStreamWaitsForMemoryAndGoesOnWhenABufferComesBack) {
  SndIODeviceSettings settings = DeviceSettings(4096, 4 * 4096);
  MakeBlockingDevice(settings);
  auto data = sndcontent::patternedBytes(100000, 6);
  fs.Add("music", data);
  const float throughput = 65536.0f / settings.targetAutoStmBufferLength;
  ISndAutoStream* s = OpenAuto("music", {throughput, 0, 0, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  uint32_t ready = 0;
  ASSERT_TRUE(WaitUntil([&] { return s->BufferingStatus(ready) == SND_NoMoreData; }));
  EXPECT_EQ(ready, 16384u) << "all the memory there is";
  void* b = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(s->NextBuffer(b, size, false), SND_DataReady);
  EXPECT_EQ(s->Position(nullptr), 0);
  ASSERT_EQ(s->ReleaseStreamBuffer(), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return s->BufferingStatus(ready) == SND_NoMoreData && ready == 16384; }));
  auto bufs = Drain(s, 4, 0, 0, data);
  std::vector<int64_t> positions;
  for (auto& buf : bufs) positions.push_back(buf.position);
  EXPECT_EQ(positions, (std::vector<int64_t>{4096, 8192, 12288, 16384}));
  s->Destroy();
}

TEST_F(MockStreams, AutoStreamWithoutSeekDropsTheLoopAndEndsAtFileEnd) {
  MakeBlockingDevice(DeviceSettings(16384));
  auto data = sndcontent::patternedBytes(100000, 5);
  fs.Add("music", data);
  ISndAutoStream* s = OpenAuto("music", {100.0f, 4096, 65536, 2, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  auto bufs = Drain(s, 20, 0, 0, data);
  ASSERT_EQ(bufs.size(), 7u);
  EXPECT_EQ(bufs[4].position, 65536);  // read ahead from 4096 was dropped
  EXPECT_EQ(bufs.back().position, 98304);
  EXPECT_EQ(bufs.back().size, 100000u - 98304u);
  EXPECT_EQ(bufs.back().result, SND_NoMoreData);
  void* b;
  uint32_t size;
  EXPECT_EQ(s->NextBuffer(b, size, false), SND_NoMoreData);
  s->Destroy();
}

TEST_F(MockStreams, AutoStreamSeekRoundsToBlockAndRefetches) {
  MakeBlockingDevice(DeviceSettings(4096));
  auto data = sndcontent::patternedBytes(40000, 2);
  fs.Add("v", data, 512);
  ISndAutoStream* s = OpenAuto("v", {50.0f, 0, 0, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  void* b;
  uint32_t size;
  ASSERT_EQ(s->NextBuffer(b, size, true), SND_DataReady);
  s->ReleaseStreamBuffer();
  int64_t moved = 0;
  ASSERT_EQ(s->Seek(20000, SND_MOVE_BEGIN, moved), SND_Success);
  EXPECT_EQ(moved, 19968);
  ASSERT_EQ(s->NextBuffer(b, size, true), SND_DataReady);
  EXPECT_EQ(s->Position(nullptr), 19968);
  EXPECT_EQ(memcmp(b, data.data() + 19968, size), 0);
  s->ReleaseStreamBuffer();
  EXPECT_EQ(s->ReleaseStreamBuffer(), SND_Fail);  // nothing given out
  s->Destroy();
}

TEST_F(MockStreams, BufferSettingsAreValidated) {
  MakeBlockingDevice(DeviceSettings(4096));
  fs.Add("v", std::vector<uint8_t>(10000), 512);
  struct Case {
    SndAutoStreamBufferSettings bs;
    SNDRESULT result;
  } cases[] = {
      {{2048, 0, 0}, SND_Success},
      {{8192, 0, 0}, SND_Fail},   // above the granularity
      {{1000, 0, 0}, SND_Fail},   // not a multiple of the block size
      {{0, 5000, 0}, SND_Fail},   // minimum above the buffer size
      {{0, 1000, 0}, SND_Success},
      {{0, 0, 4095}, SND_Fail},   // lcm(512, 4095) exceeds the granularity
      {{0, 0, 3}, SND_Success},   // lcm 1536
      {{0, 0, 1024}, SND_Success},
  };
  for (const Case& c : cases) {
    ISndAutoStream* s = nullptr;
    EXPECT_EQ(mgr->CreateAutoStream("v", nullptr, {10.0f, 0, 0, 1, 50}, &c.bs, s, true), c.result)
        << c.bs.bufferSize << " " << c.bs.minBufferSize << " " << c.bs.blockSize;
    if (s) s->Destroy();
  }
  // Refused streams close their file too; the others when the I/O thread deletes them.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(fs.mu);
    return fs.closes == 8;
  }));
}

// With a budget of buffered bytes, a stream of higher priority takes memory
// back from the lowest-priority one, which restarts once memory is free.
TEST_F(MockStreams, BudgetStopsTheLowestPriorityStream) {
  SndIODeviceSettings s = DeviceSettings(4096, 64 * 1024);
  s.targetAutoStmBufferLength = 1000.0f;
  s.maxBufferedBytes = 16384;
  MakeBlockingDevice(s);
  auto data = sndcontent::patternedBytes(200000, 1);
  fs.Add("low", data);
  fs.Add("high", data);
  // Nominal buffering 12288 bytes each: one fits the budget, both do not.
  ISndAutoStream* low = OpenAuto("low", {12.288f, 0, 0, 1, 10});
  ASSERT_EQ(low->Start(), SND_Success);
  uint32_t ready = 0;
  ASSERT_TRUE(WaitUntil([&] { return low->BufferingStatus(ready) == SND_NoMoreData && ready == 12288; }));
  ISndAutoStream* high = OpenAuto("high", {12.288f, 0, 0, 1, 90});
  ASSERT_EQ(high->Start(), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return high->BufferingStatus(ready) == SND_NoMoreData && ready == 12288; }));
  EXPECT_EQ(low->BufferingStatus(ready), SND_NoMoreData);
  // It gave back only what the budget lacked (8192 bytes), newest data first:
  // the buffer it reads next stays ready.
  EXPECT_EQ(ready, 4096u);
  size_t lowReads = 0;
  for (auto& e : fs.Log()) lowReads += e.file == "low";
  EXPECT_EQ(lowReads, 3u);
  // Once the high-priority stream is gone, the stopped one resumes.
  high->Destroy();
  ASSERT_TRUE(WaitUntil([&] { return low->BufferingStatus(ready) == SND_NoMoreData && ready == 12288; }));
  void* b;
  uint32_t size;
  ASSERT_EQ(low->NextBuffer(b, size, true), SND_DataReady);
  EXPECT_EQ(memcmp(b, data.data(), size), 0);
  low->ReleaseStreamBuffer();
  low->Destroy();
}

// A new stream that finds no memory stops the lowest-priority stream below
// its own, whichever device that stream is on: a device with nothing to
// stop does not end the search.
TEST_F(MockStreams, ANewStreamWithoutMemoryStopsALowerStreamOnAnotherDevice) {
  MockBlockingHook idleHook{fs};
  const uint32_t idle = SND::StreamMgr::CreateDevice(DeviceSettings(4096), &idleHook);  // asked first
  ASSERT_NE(idle, SND_INVALID_DEVICE_ID);
  MakeBlockingDevice(DeviceSettings(4096));
  fs.Add("low", sndcontent::patternedBytes(50000, 1));
  fs.Add("high", sndcontent::patternedBytes(50000, 2));
  ISndAutoStream* low = OpenAuto("low", {12.288f, 0, 0, 1, 10});
  ASSERT_EQ(low->Start(), SND_Success);
  uint32_t ready = 0;
  ASSERT_TRUE(WaitUntil([&] { return low->BufferingStatus(ready) == SND_NoMoreData; }));
  // On this thread, the allocation after the file's descriptor (the stream's) fails once.
  struct Failing {
    std::thread::id self = std::this_thread::get_id();
    int calls = 0;
  } failing;
  SND::MemoryMgr::SetAllocFailHook(
      [](void* c) {
        auto* f = static_cast<Failing*>(c);
        return std::this_thread::get_id() == f->self && ++f->calls == 2;
      },
      &failing);
  ISndAutoStream* high = OpenAuto("high", {12.288f, 0, 0, 1, 90});
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_GE(failing.calls, 2);
  EXPECT_EQ(low->BufferingStatus(ready), SND_Fail);  // stopped to make room
  high->Destroy();
  low->Destroy();
  EXPECT_EQ(SND::StreamMgr::DestroyDevice(idle), SND_Success);
}

TEST_F(MockStreams, PinnedFileKeepsHighestPriority) {
  MakeBlockingDevice(DeviceSettings(4096));
  fs.Add("777", sndcontent::patternedBytes(50000));
  SndFileOpenFlags flags{};
  flags.codecId = 4;
  flags.cacheId = SND_NO_CACHE_ID;
  flags.pinSize = 10000;
  ASSERT_EQ(mgr->PinFile(777, &flags, 10), SND_Success);
  ASSERT_EQ(mgr->PinFile(777, &flags, 50), SND_Success);
  float pct = 0;
  bool full = true;
  // The status counts a transfer as buffered once it is scheduled, before its
  // read reaches the file system: wait for both.
  auto bytesRead = [&] {
    uint64_t bytes = 0;
    for (auto& e : fs.Log()) bytes += e.size;
    return bytes;
  };
  ASSERT_TRUE(WaitUntil([&] {
    mgr->GetPinnedFileStatus(777, pct, full);
    return pct >= 99.99f && bytesRead() >= 10000u;
  }));
  // The pin buffers the pin size only (rounded to the transfers): reads stop
  // at 10000 bytes.
  EXPECT_EQ(bytesRead(), 10000u);
  EXPECT_FALSE(full);
  EXPECT_EQ(mgr->UnpinFile(777, 50), SND_Fail);  // still pinned once
  EXPECT_EQ(mgr->UpdatePinPriority(777, 20, 50), SND_Fail);
  EXPECT_EQ(mgr->UpdatePinPriority(777, 20, 10), SND_Success);
  EXPECT_EQ(mgr->UnpinFile(777, 20), SND_Success);
  EXPECT_EQ(mgr->GetPinnedFileStatus(777, pct, full), SND_Fail);
  EXPECT_EQ(mgr->UnpinFile(777, 20), SND_Fail);
  flags.pinSize = 0;
  EXPECT_EQ(mgr->PinFile(777, &flags, 10), SND_Fail);
}

// A pinned file reads at the highest priority it is pinned with: pinning it
// again, moving one of its priorities or unpinning the highest changes the
// priority its transfers reach the file hook with.
TEST_F(MockStreams, PinnedFileReadsAtItsHighestPinPriority) {
  MakeBlockingDevice(DeviceSettings(4096));
  SndFileOpenFlags flags{};
  flags.codecId = 4;
  flags.cacheId = SND_NO_CACHE_ID;
  flags.pinSize = 4096;
  enum Op { kPin, kUnpin, kUpdate };
  struct Step {
    Op op;
    int8_t priority, old;
  };
  struct Case {
    uint32_t fileId;
    std::vector<Step> steps;  // after a first pin at 10
    int8_t expected;
  } cases[] = {
      {701, {}, 10},
      {702, {{kPin, 50, 0}}, 50},
      {703, {{kPin, 50, 0}, {kUpdate, 30, 50}}, 30},
      {704, {{kPin, 50, 0}, {kPin, 70, 0}, {kUnpin, 70, 0}}, 50},
  };
  // The I/O thread is held in a read of another file while the pins change,
  // so every read of a pinned file happens at its last priority.
  fs.Add("gate", std::vector<uint8_t>(4096));
  blocking.gateFile = "gate";
  ISndStdStream* gate = OpenStd("gate");
  std::vector<uint8_t> buf(4096);
  uint32_t got = 0;
  ASSERT_EQ(gate->Read(buf.data(), 4096, false, 50, 0, got), SND_Success);
  blocking.WaitInGate();
  for (const Case& c : cases) {
    fs.Add(std::to_string(c.fileId), sndcontent::patternedBytes(8192));
    ASSERT_EQ(mgr->PinFile(c.fileId, &flags, 10), SND_Success) << c.fileId;
    for (const Step& s : c.steps) {
      if (s.op == kPin) ASSERT_EQ(mgr->PinFile(c.fileId, &flags, s.priority), SND_Success) << c.fileId;
      if (s.op == kUnpin) ASSERT_EQ(mgr->UnpinFile(c.fileId, s.priority), SND_Fail) << c.fileId;  // still pinned
      if (s.op == kUpdate) ASSERT_EQ(mgr->UpdatePinPriority(c.fileId, s.priority, s.old), SND_Success) << c.fileId;
    }
  }
  blocking.Release();
  ASSERT_TRUE(WaitUntil([&] { return fs.LogSize() == 1 + std::size(cases); }));
  for (const Case& c : cases) {
    std::vector<int> priorities;
    for (auto& e : fs.Log())
      if (e.file == std::to_string(c.fileId)) priorities.push_back(e.priority);
    EXPECT_EQ(priorities, std::vector<int>{c.expected}) << c.fileId;
    // Each unpin drops one pin, whatever its priority: the last one lets the file go.
    int pins = 1;
    for (const Step& s : c.steps) pins += s.op == kPin ? 1 : s.op == kUnpin ? -1 : 0;
    for (int i = 1; i <= pins; ++i) EXPECT_EQ(mgr->UnpinFile(c.fileId, 0), i < pins ? SND_Fail : SND_Success);
  }
  ASSERT_TRUE(WaitUntil([&] { return gate->Status() == SND_STM_STATUS_COMPLETED; }));
  gate->Destroy();
}

// A pin whose list of priorities cannot grow refuses the new one and keeps
// the ones it has.
TEST_F(MockStreams, APinPriorityThatFindsNoMemoryIsRefused) {
  MakeBlockingDevice(DeviceSettings(4096));
  fs.Add("778", sndcontent::patternedBytes(8192));
  SndFileOpenFlags flags{};
  flags.codecId = 4;
  flags.cacheId = SND_NO_CACHE_ID;
  flags.pinSize = 4096;
  for (int8_t p = 1; p <= 8; ++p) ASSERT_EQ(mgr->PinFile(778, &flags, p), SND_Success) << int(p);
  // This thread's allocations fail from now on; the I/O thread's do not.
  const std::thread::id self = std::this_thread::get_id();
  SND::MemoryMgr::SetAllocFailHook([](void* me) { return std::this_thread::get_id() == *static_cast<std::thread::id*>(me); },
                                   const_cast<std::thread::id*>(&self));
  const SNDRESULT ninth = mgr->PinFile(778, &flags, 90);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  EXPECT_EQ(ninth, SND_Fail);
  EXPECT_EQ(mgr->UpdatePinPriority(778, 95, 90), SND_Fail);  // not in the list
  // Pinned eight times: the eighth unpin lets the file go.
  for (int8_t p = 1; p <= 8; ++p) EXPECT_EQ(mgr->UnpinFile(778, p), p < 8 ? SND_Fail : SND_Success) << int(p);
  float pct = 0;
  bool full = false;
  EXPECT_EQ(mgr->GetPinnedFileStatus(778, pct, full), SND_Fail);
}

TEST_F(MockStreams, LanguageObserversAreRemovedByCookie) {
  int a = 0, b = 0;
  auto cb = [](const char*, void*) {};
  EXPECT_EQ(AddLanguageChangeObserver(cb, &a), SND_Success);
  EXPECT_EQ(AddLanguageChangeObserver(cb, &b), SND_Success);
  EXPECT_EQ(AddLanguageChangeObserver(cb, &a), SND_Success);
  RemoveLanguageChangeObserver(&a);
  RemoveLanguageChangeObserver(&b);
  EXPECT_STREQ(GetCurrentLanguage(), "");
}

// ---------------------------------------------------------------------------
// Deferred device: transfers complete on another thread.

ISndAutoStream* OpenCached(CSndStreamMgr* mgr, const char* name, uint32_t cacheId) {
  SndFileOpenFlags f{};
  f.cacheId = cacheId;
  ISndAutoStream* s = nullptr;
  EXPECT_EQ(mgr->CreateAutoStream(name, &f, {50.0f, 0, 0, 1, 50}, nullptr, s, true), SND_Success);
  return s;
}

class DeferredStreams : public MockStreams {
 protected:
  // A cache ratio of 0 keeps the device's default.
  void MakeDeferredDevice(uint32_t maxIO, float maxCacheRatio = 0) {
    SndIODeviceSettings s = DeviceSettings(4096, 64 * 1024);
    s.schedulerTypeFlags = SND_SCHEDULER_DEFERRED_LINED_UP;
    s.maxConcurrentIO = maxIO;
    if (maxCacheRatio > 0) s.maxCacheRatio = maxCacheRatio;
    deviceId = CreateDevice(s, &deferred);
    ASSERT_NE(deviceId, SND_INVALID_DEVICE_ID);
    fs.deviceId = deviceId;
    fs.progress.Watch(deviceId);
  }
  // On a caching device, a stream of an 8192-byte file under `cacheId`,
  // started, with its two transfers queued.
  ISndAutoStream* StartCached(const char* name, const std::vector<uint8_t>& data, uint32_t cacheId) {
    MakeDeferredDevice(4, 2.0f);
    fs.Add(name, data);
    ISndAutoStream* s = OpenCached(mgr, name, cacheId);
    EXPECT_EQ(s->Start(), SND_Success);
    EXPECT_TRUE(deferred.WaitForQueued(2));
    return s;
  }
  MockDeferredHook deferred{fs};
};

TEST_F(DeferredStreams, StandardReadCompletesFromAnotherThread) {
  MakeDeferredDevice(4);
  auto data = sndcontent::patternedBytes(10000, 4);
  fs.Add("f", data);
  ISndStdStream* s = OpenStd("f");
  std::atomic<bool> stop{false};
  std::thread completer([&] {
    while (!stop) {
      if (!deferred.CompleteAll()) std::this_thread::yield();
    }
  });
  std::vector<uint8_t> buf(10000);
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buf.data(), 10000, true, 50, 0, got), SND_Success);
  EXPECT_EQ(buf, data);
  EXPECT_EQ(fs.LogSize(), 3u);
  s->Destroy();
  stop = true;
  completer.join();
}

TEST_F(DeferredStreams, SeekCancelsTransfersInFlight) {
  MakeDeferredDevice(4);
  auto data = sndcontent::patternedBytes(100000, 8);
  fs.Add("m", data);
  // Throughput 50 bytes/ms over 380 ms: about 19000 bytes lined up at once.
  ISndAutoStream* s = OpenAuto("m", {50.0f, 0, 0, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return deferred.Queued() == 4; }));
  int64_t moved;
  ASSERT_EQ(s->Seek(81920, SND_MOVE_BEGIN, moved), SND_Success);
  EXPECT_EQ(deferred.cancels, 4);
  std::atomic<bool> stop{false};
  std::thread completer([&] {
    while (!stop) {
      if (!deferred.CompleteAll()) std::this_thread::yield();
    }
  });
  void* b;
  uint32_t size;
  ASSERT_EQ(s->NextBuffer(b, size, true), SND_DataReady);
  EXPECT_EQ(s->Position(nullptr), 81920);
  EXPECT_EQ(memcmp(b, data.data() + 81920, size), 0);
  s->ReleaseStreamBuffer();
  s->Destroy();
  stop = true;
  completer.join();
  deferred.CompleteAll();
}

}  // namespace

namespace {

TEST_F(DeferredStreams, PositionIgnoresTransfersStillInFlight) {
  MakeDeferredDevice(4);
  auto data = sndcontent::patternedBytes(65536, 3);
  fs.Add("loop", data);
  // Nominal buffering 21.56 bytes/ms x 380 ms = 8192 bytes: two 4096-byte buffers.
  ISndAutoStream* s = OpenAuto("loop", {21.56f, 0, 8192, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return deferred.Queued() == 2; }));
  deferred.CompleteAll();
  void* b;
  uint32_t size;
  ASSERT_EQ(s->NextBuffer(b, size, false), SND_DataReady);
  ASSERT_EQ(s->ReleaseStreamBuffer(), SND_Success);
  ASSERT_EQ(s->NextBuffer(b, size, false), SND_DataReady);
  ASSERT_EQ(s->ReleaseStreamBuffer(), SND_Success);
  // The read-ahead has wrapped to the loop start, but nothing of it is ready:
  // the next buffer must still begin where the client stopped.
  ASSERT_TRUE(WaitUntil([&] { return deferred.Queued() >= 1; }));
  bool eof = true;
  EXPECT_EQ(s->Position(&eof), 8192);
  EXPECT_FALSE(eof);
  s->Destroy();
  deferred.CompleteAll();
}

}  // namespace

// ---------------------------------------------------------------------------
// The block cache: streams of one cache ID share the blocks read for them.

namespace {

TEST_F(MockStreams, ASecondStreamIsServedFromTheBlocksOfTheFirst) {
  struct Case {
    const char* what;
    float ratio;
    uint32_t secondCacheId;
    size_t secondReads;
  } cases[] = {
      {"cache on, same cache ID", 2.0f, 7, 0},
      {"cache ratio 1: nothing is reused", 1.0f, 7, 4},
      {"another cache ID", 2.0f, 8, 4},
      {"no cache ID", 2.0f, SND_NO_CACHE_ID, 4},
  };
  auto data = sndcontent::patternedBytes(65536, 5);
  fs.Add("f", data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SndIODeviceSettings s = DeviceSettings(16384, 256 * 1024);
    s.maxCacheRatio = c.ratio;
    MakeBlockingDevice(s);
    ISndAutoStream* first = OpenCached(mgr, "f", 7);
    ASSERT_EQ(first->Start(), SND_Success);
    EXPECT_EQ(Drain(first, 10, 0, 0, data).size(), 4u);
    first->Destroy();
    const size_t reads = fs.LogSize();
    EXPECT_EQ(reads, 4u);
    ISndAutoStream* second = OpenCached(mgr, "f", c.secondCacheId);
    ASSERT_EQ(second->Start(), SND_Success);
    auto bufs = Drain(second, 10, 0, 0, data);  // checks every byte
    ASSERT_EQ(bufs.size(), 4u);
    EXPECT_EQ(bufs.back().result, SND_NoMoreData);
    EXPECT_EQ(fs.LogSize() - reads, c.secondReads);
    second->Destroy();
    ASSERT_EQ(DestroyDevice(deviceId), SND_Success);
    deviceId = SND_INVALID_DEVICE_ID;
    std::lock_guard<std::mutex> l(fs.mu);
    fs.log.clear();
  }
}

TEST_F(MockStreams, AFailedTransferLeavesNothingInTheCache) {
  SndIODeviceSettings s = DeviceSettings(16384, 256 * 1024);
  s.maxCacheRatio = 2.0f;
  MakeBlockingDevice(s);
  auto data = sndcontent::patternedBytes(16384, 6);
  fs.Add("bad", data);
  blocking.failReads = true;
  ISndAutoStream* first = OpenCached(mgr, "bad", 3);
  ASSERT_EQ(first->Start(), SND_Success);
  void* b;
  uint32_t size;
  EXPECT_EQ(first->NextBuffer(b, size, true), SND_Fail);
  first->Destroy();
  blocking.failReads = false;
  ISndAutoStream* second = OpenCached(mgr, "bad", 3);
  ASSERT_EQ(second->Start(), SND_Success);
  ASSERT_EQ(second->NextBuffer(b, size, true), SND_NoMoreData);
  EXPECT_EQ(memcmp(b, data.data(), size), 0);
  EXPECT_EQ(fs.LogSize(), 2u) << "the second stream read the file again";
  second->ReleaseStreamBuffer();
  second->Destroy();
}

TEST_F(DeferredStreams, StreamsOfOneCacheIdShareTransfersInFlight) {
  auto data = sndcontent::patternedBytes(8192, 9);
  ISndAutoStream* first = StartCached("shared", data, 11);
  ASSERT_EQ(deferred.Queued(), 2u);
  // Nothing is complete yet: the second stream observes the transfers of the
  // first (or, should they end first, takes their cached blocks).
  ISndAutoStream* second = OpenCached(mgr, "shared", 11);
  ASSERT_EQ(second->Start(), SND_Success);
  std::atomic<bool> stop{false};
  std::thread completer([&] {
    while (!stop) {
      if (!deferred.CompleteAll()) std::this_thread::yield();
    }
  });
  for (ISndAutoStream* st : {first, second}) {
    auto bufs = Drain(st, 10, 0, 0, data);
    ASSERT_EQ(bufs.size(), 2u);
    EXPECT_EQ(bufs[0].size + bufs[1].size, 8192u);
  }
  EXPECT_EQ(fs.LogSize(), 2u) << "one hook read per block for both streams";
  first->Destroy();
  second->Destroy();
  stop = true;
  completer.join();
  deferred.CompleteAll();
}

// On a caching device, a stream stopped while its transfers are in flight
// answers its buffering status at once (nothing ready, more to come) and,
// started again, reads on from where it was.
TEST_F(DeferredStreams, AStoppedStreamAnswersItsBufferingStatusWhileItsTransfersAreInFlight) {
  auto data = sndcontent::patternedBytes(8192, 10);
  ISndAutoStream* s = StartCached("stopped", data, 13);
  ASSERT_EQ(s->Stop(), SND_Success);
  uint32_t ready = 1;
  EXPECT_EQ(s->BufferingStatus(ready), SND_NoDataReady);
  EXPECT_EQ(ready, 0u);
  // Started again, it reads the file afresh (the stopped reads were dropped).
  EXPECT_EQ(deferred.CompleteAll(), 2u);
  ASSERT_EQ(s->Start(), SND_Success);
  ASSERT_TRUE(deferred.WaitForQueued(2));
  EXPECT_EQ(deferred.CompleteAll(), 2u);
  auto bufs = Drain(s, 10, 0, 0, data);  // checks every byte
  EXPECT_EQ(bufs.size(), 2u);
  EXPECT_EQ(fs.LogSize(), 4u);
  s->Destroy();
}

// With the whole file in flight there is nothing left for the cache to
// serve: asking how much is buffered answers at once (it used to be able
// to go on asking the cache for what lies past the end), and once the
// transfers end the whole file is ready.
TEST_F(DeferredStreams, BufferingStatusWithTheWholeFileInFlightAnswersAtOnce) {
  MakeDeferredDevice(4, 2.0f);
  fs.Add("whole", sndcontent::patternedBytes(8192, 5));
  ISndAutoStream* st = OpenCached(mgr, "whole", 12);
  ASSERT_EQ(st->Start(), SND_Success);
  ASSERT_TRUE(WaitUntil([&] { return deferred.Queued() == 2; }));
  uint32_t ready = 1;
  EXPECT_EQ(st->BufferingStatus(ready), SND_NoDataReady);
  EXPECT_EQ(ready, 0u);
  deferred.CompleteAll();
  ASSERT_TRUE(WaitUntil([&] { return st->BufferingStatus(ready) == SND_NoMoreData; }));
  EXPECT_EQ(ready, 8192u);
  st->Destroy();
}

// A deferred transfer's completion runs on the hook's thread: it updates
// its stream and then wakes the clients. The device, destroyed meanwhile,
// waits for that completion to end before it goes (here the completion is
// held inside the wake-up, after the device has closed the stream).
class HeldCompletion : public MockDeferredHook {
 public:
  using MockDeferredHook::MockDeferredHook;
  SNDRESULT Close(SndFileDescriptor& d) override {
    {
      std::lock_guard<std::mutex> l(mu);
      closed = true;
    }
    changed.notify_all();
    return MockDeferredHook::Close(d);
  }
  // The wake-up of the clients on the completing thread.
  static void Woken(void* self) {
    auto* h = static_cast<HeldCompletion*>(self);
    std::unique_lock<std::mutex> l(h->mu);
    if (std::this_thread::get_id() != h->completer) return;
    h->changed.wait(l, [&] { return h->closed; });
    // Long enough for a device that does not wait to be gone.
    h->inside = true;
    h->changed.wait_for(l, std::chrono::milliseconds(500), [&] { return h->destroyed; });
    h->destroyedWhileInside = h->destroyed;
    h->inside = false;
  }
  std::mutex mu;
  std::condition_variable changed;
  std::thread::id completer;
  bool closed = false, inside = false, destroyed = false, destroyedWhileInside = false;
};

TEST_F(MockStreams, ADestroyedDeviceWaitsForACompletionStillWakingItsClients) {
  SndIODeviceSettings settings = DeviceSettings(4096, 64 * 1024);
  settings.schedulerTypeFlags = SND_SCHEDULER_DEFERRED_LINED_UP;
  settings.maxConcurrentIO = 1;
  HeldCompletion hook(fs);
  deviceId = CreateDevice(settings, &hook);
  ASSERT_NE(deviceId, SND_INVALID_DEVICE_ID);
  fs.deviceId = deviceId;
  fs.progress.Watch(deviceId);
  fs.Add("m", sndcontent::patternedBytes(65536, 5));
  ISndAutoStream* s = OpenAuto("m", {50.0f, 0, 0, 1, 50});
  ASSERT_EQ(s->Start(), SND_Success);
  ASSERT_TRUE(hook.WaitForQueued(1));
  ASSERT_EQ(SND::StreamMgr::SetClientWakeObserver(deviceId, &HeldCompletion::Woken, &hook), SND_Success);
  s->Destroy();
  std::thread completer([&] {
    {
      std::lock_guard<std::mutex> l(hook.mu);
      hook.completer = std::this_thread::get_id();
    }
    hook.CompleteOne();
  });
  std::thread destroyer([&] {
    EXPECT_EQ(DestroyDevice(deviceId), SND_Success);
    std::lock_guard<std::mutex> l(hook.mu);
    hook.destroyed = true;
    hook.changed.notify_all();
  });
  completer.join();
  destroyer.join();
  deviceId = SND_INVALID_DEVICE_ID;
  EXPECT_TRUE(hook.closed);
  EXPECT_FALSE(hook.destroyedWhileInside) << "the device went while a completion was still waking its clients";
}

}  // namespace
