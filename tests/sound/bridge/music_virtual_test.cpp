// A music track's voice heard through the running engine as it goes
// virtual below the volume threshold and comes back: it plays on from where
// the music is, at the music's speed.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/music/SndMusicEngine.h"

namespace music_virtual_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kRamp = 4301, kTrack = 4302, kSegment = 4303;

// The ramp of 5 s played by two segments, at speed 1 and 2.
std::vector<uint8_t> MusicBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("MusicVirtual"));
  std::vector<uint8_t> wav = bridgetest::RampWav(240000);
  for (uint32_t speed : {1u, 2u}) {
    MusicTrack t = bridgetest::AudioTrack(kTrack + 10 * speed, kRamp, uint32_t(wav.size()), 0.0, 5000.0);
    // Below the threshold it turns virtual and counts the time that passes.
    t.node.belowThreshold = 2;
    t.node.virtualQueue = 1;
    t.node.advancedBits = 16;
    bridgetest::AddPlayedSegment(w, kSegment + 10 * speed, t, 5000.0, float(speed),
                                 "music_virtual_" + std::to_string(speed));
  }
  w.addMedia(kRamp, std::move(wav));
  return w.build();
}

class MusicVirtual : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("MusicVirtual.bnk", MusicBank()); }
  void TearDown() override {
    // The music ends with frames pulled: its contexts go before the engine.
    if (bridge) StopAll();
    PulledBridgeTest::TearDown();
  }
};

TEST_F(MusicVirtual, ATrackBackFromVirtualPlaysOnFromWhereTheMusicIs) {
  LoadBank("MusicVirtual.bnk");
  for (uint32_t speed : {1u, 2u}) {
    SCOPED_TRACE(speed);
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 0), SND_Success);
    ASSERT_NO_FATAL_FAILURE(Post("music_virtual_" + std::to_string(speed)));
    std::vector<float> stereo;
    Pull(20, &stereo);
    // Every voice is below a threshold of 0 dB: 30 frames virtual.
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(0.0f, 0), SND_Success);
    Pull(30, &stereo);
    ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 0), SND_Success);
    Pull(20, &stereo);
    const std::vector<float> left = bridgetest::LeftOf(stereo);
    const size_t start = bridgetest::FirstSounding(left);
    ASSERT_LT(start + 10 * kFrame, left.size());
    // The level of one media sample, from the audible start.
    const double perSample = left[start + 10 * kFrame] / (double(speed) * 10 * kFrame);
    auto mediaAt = [&](size_t i) { return left[i] / perSample; };
    const size_t virtualFrom = start + 20 * kFrame, heardAgain = start + 60 * kFrame;
    EXPECT_NEAR(mediaAt(virtualFrom - kFrame), double(speed) * (19 * kFrame), double(speed) * kFrame);
    EXPECT_EQ(left[virtualFrom + 10 * kFrame], 0.0f) << "virtual";
    EXPECT_NEAR(mediaAt(heardAgain), double(speed) * (heardAgain - start), double(speed) * kFrame)
        << "back where the music is";
    StopAll();
  }
}

// With music playing and nobody pulling frames, the bridge still goes: the
// music's end needs frames, which the bridge renders itself.
TEST_F(MusicVirtual, TheBridgeGoesWithMusicPlayingAndNoFramePulled) {
  LoadBank("MusicVirtual.bnk");
  ASSERT_NO_FATAL_FAILURE(Post("music_virtual_1"));
  Pull(4);
  ASSERT_EQ(Voices(), 1u);
  XRSoundBridge::releaseShared();
  bridge = nullptr;
  EXPECT_FALSE(SND::MusicEngine::IsReady());
  EXPECT_FALSE(SND::SoundEngine::IsReady());
}

}  // namespace

}  // namespace music_virtual_test
