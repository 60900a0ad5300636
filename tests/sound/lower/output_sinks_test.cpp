// Output sinks: the ring of frames behind the output unit, underruns, the
// fallback to the no-device sink, and a pull that waits for the audio
// thread's wake-up.
#include <atomic>
#include <thread>

#include "OutputTestSupport.h"

using namespace outtest;

namespace {

// Sample k of frame n on channel c: unique, so the order of the stream shows.
float Tag(uint32_t n, uint32_t c, uint32_t k) { return float(n * 1000 + c * 100 + k + 1) / 65536.0f; }

void RenderFrame(CSndSinkPluginBase* sink, uint32_t n) {
  BusBuffer bus([n](uint32_t c, uint32_t k) { return Tag(n, c, k); });
  sink->PassData(&bus.buffer, 1.0f, 1.0f);
  sink->OnFrameEnd();
}

// The interleaved stereo of frames first .. first + count - 1 (0 for a
// negative frame number: silence).
std::vector<float> Expected(int first, int count) {
  std::vector<float> out;
  for (int n = first; n < first + count; ++n)
    for (uint32_t k = 0; k < kFrame; ++k)
      for (uint32_t c = 0; c < 2; ++c) out.push_back(n < 0 ? 0.0f : Tag(uint32_t(n), c, k));
  return out;
}

struct SinkTest : OutputTest {
  void SetUp() override {
    OutputTest::SetUp();
    sink = static_cast<CSndOutputSink*>(SndCreateSink(SND_SINK_TYPE_REMOTEIO));
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(sink->Reset(), SND_Success);
    unit = SndGetOutputPullUnit();
    ASSERT_NE(unit, nullptr);
  }
  void TearDown() override {
    if (sink) sink->Term(SndPluginAllocator());
    OutputTest::TearDown();
  }
  CSndOutputSink* sink = nullptr;
  audio::PullUnit* unit = nullptr;
};

}  // namespace

TEST_F(SinkTest, UnderrunPlaysTheFilledFramesThenSilenceAndTheNextFrameFollows) {
  EXPECT_FALSE(static_cast<CSndRemoteIOSink*>(sink)->IsIdle());
  EXPECT_EQ(sink->RingFrames(), 4 * kFrame);
  RenderFrame(sink, 0);
  RenderFrame(sink, 1);
  uint32_t free = 0;
  sink->GetFreeFrames(&free);
  EXPECT_EQ(free, 2u);
  EXPECT_FALSE(sink->IsStarved());

  std::vector<float> want = Expected(0, 2), silence = Expected(-1, 1);
  want.insert(want.end(), silence.begin(), silence.end());
  EXPECT_EQ(Pull(unit, 3 * kFrame), want);
  EXPECT_TRUE(sink->IsStarved());
  sink->GetFreeFrames(&free);
  EXPECT_EQ(free, 4u);

  sink->ResetStarved();
  RenderFrame(sink, 2);
  EXPECT_EQ(Pull(unit, kFrame), Expected(2, 1));
  EXPECT_FALSE(sink->IsStarved());
}

TEST_F(SinkTest, PullsAcrossTheRingEndInOrderAndFramesARingApartNeverAddUp) {
  // Requests of 1.5 frames keep crossing frame and ring boundaries.
  std::vector<float> got;
  uint32_t next = 0;
  for (int round = 0; round < 12; ++round) {
    uint32_t free = 0;
    sink->GetFreeFrames(&free);
    for (; free; --free) RenderFrame(sink, next++);
    std::vector<float> part = Pull(unit, kFrame * 3 / 2);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_FALSE(sink->IsStarved());
  std::vector<float> want = Expected(0, int(got.size() / (2 * kFrame)) + 1);
  want.resize(got.size());
  EXPECT_EQ(got, want);

  // Two buses in one frame add up, with their ramps; the slot's old frame
  // (played a ring earlier) does not.
  uint32_t free = 0;
  sink->GetFreeFrames(&free);
  while (free > 1) RenderFrame(sink, next++), --free;
  Pull(unit, sink->FilledFrames());  // empty the ring
  BusBuffer a([](uint32_t, uint32_t) { return 0.5f; });
  BusBuffer b([](uint32_t c, uint32_t) { return c ? 0.25f : -0.25f; });
  sink->PassData(&a.buffer, 0.0f, 1.0f);
  sink->PassData(&b.buffer, 1.0f, 1.0f);
  sink->OnFrameEnd();
  std::vector<float> frame = Pull(unit, kFrame);
  for (uint32_t k = 0; k < kFrame; ++k) {
    const float ramp = 0.5f * (float(k) / float(kFrame));
    EXPECT_EQ(frame[2 * k], ramp - 0.25f) << k;
    EXPECT_EQ(frame[2 * k + 1], ramp + 0.25f) << k;
  }
}

TEST_F(SinkTest, AFrameWithoutDataCommitsSilenceAndEmptyBuffersAreIgnored) {
  RenderFrame(sink, 0);
  BusBuffer empty([](uint32_t, uint32_t) { return 1.0f; });
  empty.buffer.uValidFrames = 0;
  EXPECT_EQ(sink->PassData(&empty.buffer, 1.0f, 1.0f), 0);
  sink->OnFrameEnd();
  RenderFrame(sink, 2);
  std::vector<float> want = Expected(0, 1), silence = Expected(-1, 1), last = Expected(2, 1);
  want.insert(want.end(), silence.begin(), silence.end());
  want.insert(want.end(), last.begin(), last.end());
  EXPECT_EQ(Pull(unit, 3 * kFrame), want);
}

TEST_F(OutputTest, ASinkWithoutUnitIsTheNoDeviceSinkAndOnlyAFailedDeviceSinkAsksForTheTimer) {
  struct Case {
    SndOutputUnitKind kind;
    uint32_t type;
    bool noDevice;
    int timerRequests;
  } cases[] = {
      {SndOutputUnitKind::None, SND_SINK_TYPE_REMOTEIO, true, 1},
      {SndOutputUnitKind::None, SND_SINK_TYPE_NO_DEVICE, true, 0},
      {SndOutputUnitKind::Pull, SND_SINK_TYPE_NO_DEVICE, true, 0},
      {SndOutputUnitKind::Pull, SND_SINK_TYPE_REMOTEIO, false, 0},
  };
  for (const Case& c : cases) {
    timerRequests = 0;
    SndSetOutputUnitKind(c.kind);
    auto* sink = static_cast<CSndOutputSink*>(SndCreateSink(c.type));
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->IsIdle(), c.noDevice);
    EXPECT_EQ(timerRequests, c.timerRequests);
    EXPECT_EQ(sink->ChannelConfig(), SND_CHANNEL_CONFIG_STEREO);
    SndPluginInfo info;
    sink->GetInfo(&info);
    EXPECT_EQ(info.uType, SND_PLUGIN_TYPE_SINK);
    if (c.noDevice) {
      // It discards what it gets: always room for the whole ring.
      for (uint32_t n = 0; n < 6; ++n) RenderFrame(sink, n);
      uint32_t free = 0;
      sink->GetFreeFrames(&free);
      EXPECT_EQ(free, 4u);
    }
    sink->Term(SndPluginAllocator());
  }
}

// More refill buffers than the write view's 16-bit frame count can span
// (32 of 2048 frames: 65,536) are bounded to what it spans: each channel
// keeps its own samples, frame after frame, the left never written over by
// the right.
TEST_F(OutputTest, RefillsBeyondWhatTheWriteViewSpansAreBounded) {
  constexpr uint32_t kBig = 2048;
  g_snd.settings.uNumSamplesPerFrame = kBig;
  g_snd.platform.uNumRefillsInVoice = 32;
  auto* sink = static_cast<CSndOutputSink*>(SndCreateSink(SND_SINK_TYPE_REMOTEIO));
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->Reset(), SND_Success);
  EXPECT_EQ(sink->RingFrames(), 31 * kBig);
  audio::PullUnit* unit = SndGetOutputPullUnit();
  ASSERT_NE(unit, nullptr);
  std::vector<float> samples(2 * kBig);
  for (uint32_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    for (uint32_t k = 0; k < kBig; ++k) {
      samples[k] = 0.25f;         // left
      samples[kBig + k] = -0.5f;  // right
    }
    SndPipelineBuffer bus;
    bus.pData = samples.data();
    bus.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    bus.uMaxFrames = bus.uValidFrames = uint16_t(kBig);
    bus.eState = SND_DataReady;
    bus.fStartGain = bus.fEndGain = 1.0f;
    sink->PassData(&bus, 1.0f, 1.0f);
    sink->OnFrameEnd();
    const std::vector<float> frame = Pull(unit, kBig);
    ASSERT_EQ(frame.size(), 2 * kBig);
    for (uint32_t k = 0; k < kBig; ++k) {
      ASSERT_EQ(frame[2 * k], 0.25f) << k;
      ASSERT_EQ(frame[2 * k + 1], -0.5f) << k;
    }
  }
  sink->Term(SndPluginAllocator());
}

namespace {

// Plays the audio thread: each wake-up renders every free frame of the sink.
struct FakeAudioThread {
  CSndSinkPluginBase* sink = nullptr;
  SndSemaphore wake;
  std::atomic<bool> stop{false};
  uint32_t next = 0;
  std::thread thread;

  void Start(CSndSinkPluginBase* s) {
    sink = s;
    SndSemaphoreInit(&wake, 0);
    SndSetAudioThreadSignal(&Signal, this);
    thread = std::thread([this] {
      for (;;) {
        SndSemaphoreWait(&wake);
        if (stop) return;
        SndOutputSinkWakeBegin();
        uint32_t free = 0;
        sink->GetFreeFrames(&free);
        for (; free; --free) RenderFrame(sink, next++);
        SndOutputSinkWakeDone();
      }
    });
  }
  void Stop() {
    stop = true;
    SndSemaphoreSignal(&wake);
    thread.join();
    SndSetAudioThreadSignal(nullptr, nullptr);
    SndSemaphoreDestroy(&wake);
  }
  static bool Signal(void* self) {
    SndSemaphoreSignal(&static_cast<FakeAudioThread*>(self)->wake);
    return true;
  }
};

}  // namespace

TEST_F(SinkTest, APullReturnsAfterTheWakeUpItCausedRenderedTheFreedFrames) {
  FakeAudioThread audio;
  audio.Start(sink);
  // The first pull finds an empty ring; its wake-up fills the ring, and every
  // later pull plays the next frame and has it replaced before it returns.
  std::vector<float> got;
  for (int i = 0; i < 10; ++i) {
    std::vector<float> part = Pull(unit, kFrame);
    got.insert(got.end(), part.begin(), part.end());
    EXPECT_EQ(sink->FilledFrames(), 4 * kFrame) << i;
  }
  audio.Stop();
  std::vector<float> want = Expected(-1, 1), frames = Expected(0, 9);
  want.insert(want.end(), frames.begin(), frames.end());
  EXPECT_EQ(got, want);
}
