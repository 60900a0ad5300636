// What a playing voice tells the game while the lower engine renders it:
// the markers of its media in the frame that plays them, and its position
// stamped with the time of the frame that reported it.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPositionStore.h"
#include "sound/lower/SndVoiceInstance.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace {

using sndcontent::hashName32;

using bridgetest::kFrame;
constexpr uint32_t kMediaFrames = 12000;

struct Marker {
  uint32_t identifier;
  uint32_t position;
  std::string label;
  uint32_t engineFrame;
};

// The engine's clock, moved only by the test.
std::atomic<uint64_t> g_now{0};
uint64_t TestClock(void*) { return g_now.load(); }

class VoiceNotifications : public bridgetest::PulledBridgeTest {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Markers.bnk");
  }
  void TearDown() override {
    PulledBridgeTest::TearDown();
    SndSetEngineClock(nullptr, nullptr);
  }

  // One mono sound under the master bus whose media has four markers, and
  // its play event "play_marked".
  void WriteBanks() override {
    sndcontent::MediaDesc d;
    d.cues = {{1, 0, "start"}, {2, 1500, "one"}, {3, 2048, "two"}, {4, 5000, ""}};
    std::vector<int16_t> samples(kMediaFrames, 1000);
    std::vector<uint8_t> media = sndcontent::makeMedia(d, samples);
    sndcontent::BankWriter w(hashName32("Markers"));
    sndcontent::SoundSource source;
    source.mediaId = 7000;
    source.size = uint32_t(media.size());
    w.addMedia(source.mediaId, std::move(media));
    bridgetest::AddDirectSound(w, "marked", source, "play_marked");
    WriteBank("Markers.bnk", w.build());
  }

  SndPlayingID Post(uint32_t flags) {
    const SndPlayingID id = SND::SoundEngine::TriggerEvent(hashName32("play_marked"), XRSoundBridge::kGameObject,
                                                           flags | SND_CB_END_OF_EVENT, &OnCallback, this, 0,
                                                           nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  static void OnCallback(uint32_t type, SndCallbackInfo* info) {
    auto* self = static_cast<VoiceNotifications*>(info->pCookie);
    if (type == SND_CB_END_OF_EVENT) ++self->ends;
    if (type != SND_CB_MARKER) return;
    const auto* m = reinterpret_cast<const SndMarkerInfo*>(info);
    std::lock_guard<std::mutex> l(self->mu);
    self->markers.push_back({m->identifier, m->position, m->label ? m->label : "", SndEngineFrameCounter()});
  }

  std::mutex mu;
  std::vector<Marker> markers;
  std::atomic<int> ends{0};
};

// Every marker arrives once, with its identifier, position and label, in
// the engine frame that renders its position.
TEST_F(VoiceNotifications, MarkersArriveInTheFrameThatPlaysThem) {
  ASSERT_NE(Post(SND_CB_MARKER), 0u);
  Pull(20);
  EXPECT_EQ(ends.load(), 1);
  std::lock_guard<std::mutex> l(mu);
  ASSERT_EQ(markers.size(), 4u);
  const struct {
    uint32_t identifier, position;
    const char* label;
  } want[] = {{1, 0, "start"}, {2, 1500, "one"}, {3, 2048, "two"}, {4, 5000, ""}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(markers[i].identifier, want[i].identifier);
    EXPECT_EQ(markers[i].position, want[i].position);
    EXPECT_EQ(markers[i].label, want[i].label);
    // The media starts at the first sample of the first marker's frame.
    EXPECT_EQ(markers[i].engineFrame - markers[0].engineFrame, want[i].position / kFrame);
  }
}

// A voice that reports its position stamps it with the time of the frame
// that rendered it, not with the time its record was made.
TEST_F(VoiceNotifications, PositionsCarryTheTimeOfTheirFrame) {
  g_now = SndClockTicks();
  SndSetEngineClock(&TestClock, nullptr);
  const SndPlayingID id = Post(SND_INSTANCE_CALLBACK_POSITION);
  ASSERT_NE(id, 0u);
  Pull(6);  // the voice starts and reports
  SndPositionRecord first{};
  ASSERT_TRUE(g_snd.positions->GetPosition(id, &first));
  for (uint64_t step = 1; step <= 3; ++step) {
    g_now += 1000000 * step;
    const uint64_t frameTime = g_now.load();
    Pull(1);
    SndPositionRecord r{};
    ASSERT_TRUE(g_snd.positions->GetPosition(id, &r));
    EXPECT_EQ(r.timeStamp, frameTime) << "step " << step;
    EXPECT_GT(r.report.position, first.report.position);
    first = r;
  }
}

}  // namespace
