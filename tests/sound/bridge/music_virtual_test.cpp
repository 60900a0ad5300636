// A music track's voice heard through the running engine as it goes
// virtual below the volume threshold and comes back: it plays on from where
// the music is, at the music's speed.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "BridgeTestSupport.h"
#include "sound/music/SndMusicEngine.h"

namespace music_virtual_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kRamp = 4301, kTrack = 4302, kSegment = 4303;
constexpr uint32_t kRampFrames = 240000;  // 5 s at 48 kHz

// The media rises one step every 8 samples: what is heard tells where in
// the clip the voice reads. Two segments play the track, at speed 1 and 2.
std::vector<uint8_t> MusicBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("MusicVirtual"));
  std::vector<int16_t> ramp(kRampFrames);
  for (uint32_t i = 0; i < kRampFrames; ++i) ramp[i] = int16_t(i / 8);
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, ramp);
  for (uint32_t speed : {1u, 2u}) {
    MusicTrack t;
    t.id = kTrack + 10 * speed;
    SoundSource s;
    s.mediaId = kRamp;
    s.size = uint32_t(wav.size());
    t.sources = {s};
    t.clips = {{0, kRamp, 0.0, 0.0, 0.0, 5000.0}};
    // Below the threshold it turns virtual and counts the time that passes.
    t.node.belowThreshold = 2;
    t.node.virtualQueue = 1;
    t.node.advancedBits = 16;
    w.addMusicTrack(t);
    MusicSegment seg;
    seg.id = kSegment + 10 * speed;
    seg.body.node.overrideBus = hashName32("Master Audio Bus");
    seg.body.node.properties = {propF(54, float(speed))};
    seg.body.children = {t.id};
    seg.durationMs = 5000.0;
    seg.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), 5000.0, ""}};
    w.addMusicSegment(seg);
    w.addAction(seg.id + 1, kActionPlay, seg.id);
    w.addEvent(hashName32("music_virtual_" + std::to_string(speed)), {seg.id + 1});
  }
  w.addMedia(kRamp, std::move(wav));
  return w.build();
}

class MusicVirtual : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("MusicVirtual.bnk", MusicBank()); }
  void TearDown() override {
    // The music ends with frames pulled: its contexts go before the engine.
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      Pull(8);
    }
    PulledBridgeTest::TearDown();
  }
};

TEST_F(MusicVirtual, ATrackBackFromVirtualPlaysOnFromWhereTheMusicIs) {
  LoadBank("MusicVirtual.bnk");
  for (uint32_t speed : {1u, 2u}) {
    SCOPED_TRACE(speed);
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 0), SND_Success);
    const std::string event = "music_virtual_" + std::to_string(speed);
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event.c_str()), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> stereo;
    Pull(20, &stereo);
    // Every voice is below a threshold of 0 dB: 30 frames virtual.
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(0.0f, 0), SND_Success);
    Pull(30, &stereo);
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 0), SND_Success);
    Pull(20, &stereo);
    std::vector<float> left(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    size_t start = 0;
    while (start < left.size() && left[start] == 0.0f) ++start;
    ASSERT_LT(start + 10 * kFrame, left.size());
    // The level of one media sample, from the audible start.
    const double perSample = left[start + 10 * kFrame] / (double(speed) * 10 * kFrame);
    auto mediaAt = [&](size_t i) { return left[i] / perSample; };
    const size_t virtualFrom = start + 20 * kFrame, heardAgain = start + 60 * kFrame;
    EXPECT_NEAR(mediaAt(virtualFrom - kFrame), double(speed) * (19 * kFrame), double(speed) * kFrame);
    EXPECT_EQ(left[virtualFrom + 10 * kFrame], 0.0f) << "virtual";
    EXPECT_NEAR(mediaAt(heardAgain), double(speed) * (heardAgain - start), double(speed) * kFrame)
        << "back where the music is";
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    Pull(8);
  }
}

// With music playing and nobody pulling frames, the bridge still goes: the
// music's end needs frames, which the bridge renders itself.
TEST_F(MusicVirtual, TheBridgeGoesWithMusicPlayingAndNoFramePulled) {
  LoadBank("MusicVirtual.bnk");
  ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("music_virtual_1"), XRSoundBridge::kGameObject, 0,
                                           nullptr, nullptr, 0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  Pull(4);
  ASSERT_EQ(Voices(), 1u);
  XRSoundBridge::releaseShared();
  bridge = nullptr;
  EXPECT_FALSE(SND::MusicEngine::IsReady());
  EXPECT_FALSE(SND::SoundEngine::IsReady());
}

}  // namespace

}  // namespace music_virtual_test
