// What a playing voice tells the game while the lower engine renders it:
// the markers of its media in the frame that plays them, and its position
// stamped with the time of the frame that reported it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndPositionStore.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndSinks.h"
#include "sound/lower/SndVoiceInstance.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace {

using sndcontent::hashName32;

constexpr int kFrame = 1024;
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

class VoiceNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xr-voice-notes-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &err)) << err;
    ASSERT_TRUE(WriteMarkerBank());
    SndSetOutputUnitKind(SndOutputUnitKind::Pull);
    XRSoundBridge::setResourcePath(dir.c_str());
    bridge = XRSoundBridge::sharedBridge();
    ASSERT_NE(bridge, nullptr) << XRSoundBridge::startupMessage();
    uint32_t id = 0;
    ASSERT_EQ(SND::SoundEngine::LoadBank("Markers.bnk", SND_INVALID_POOL_ID, &id), SND_Success);
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      XRSoundBridge::releaseShared();
    }
    SndSetEngineClock(nullptr, nullptr);
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    std::filesystem::remove_all(dir);
  }

  // One mono sound under the master bus whose media has four markers, and
  // its play event "play_marked".
  bool WriteMarkerBank() {
    sndcontent::MediaDesc d;
    d.cues = {{1, 0, "start"}, {2, 1500, "one"}, {3, 2048, "two"}, {4, 5000, ""}};
    std::vector<int16_t> samples(kMediaFrames, 1000);
    std::vector<uint8_t> media = sndcontent::makeMedia(d, samples);
    sndcontent::BankWriter w(hashName32("Markers"));
    sndcontent::SoundSource source;
    source.mediaId = 7000;
    source.size = uint32_t(media.size());
    w.addMedia(source.mediaId, std::move(media));
    sndcontent::NodeBody direct;
    direct.overrideBus = hashName32("Master Audio Bus");
    direct.positioningBits = 1 | 2;
    w.addSound(hashName32("marked/sound"), source, direct);
    w.addAction(hashName32("marked/action"), sndcontent::kActionPlay, hashName32("marked/sound"));
    w.addEvent(hashName32("play_marked"), {hashName32("marked/action")});
    const std::vector<uint8_t> bank = w.build();
    FILE* f = fopen((dir + "/Audio/iOS/Markers.bnk").c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bank.data(), 1, bank.size(), f) == bank.size();
    return fclose(f) == 0 && ok;
  }

  static uint32_t Voices() {
    CSndScopedLock hold(SndGlobalLock());
    return SndVoiceCount();
  }
  void Pull(int n) {
    audio::PullUnit* unit = SndGetOutputPullUnit();
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < n; ++i) unit->pull(kFrame);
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

  std::string dir;
  XRSoundBridge* bridge = nullptr;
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
