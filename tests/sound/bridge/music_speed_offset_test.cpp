// A music track played faster than written, heard through the running
// engine: a clip that starts inside a frame is heard where the music puts
// it, at the music's speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"

namespace music_speed_offset_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kTone = 4501, kTrack = 4502, kSegment = 4503;

// Two segments at speed 2, each with one track: its clip starts at 0 or
// 62.5 ms of the music (3,000 samples, 1,500 output samples at speed 2).
std::vector<uint8_t> MusicBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("MusicSpeedOffset"));
  std::vector<uint8_t> wav = bridgetest::ToneWav();
  const double starts[] = {0.0, 62.5};
  for (uint32_t i = 0; i < 2; ++i)
    bridgetest::AddPlayedSegment(w, kSegment + 10 * i,
                                 bridgetest::AudioTrack(kTrack + 10 * i, kTone, uint32_t(wav.size()), starts[i], 1000.0),
                                 2000.0, 2.0f, "music_offset_" + std::to_string(i));
  w.addMedia(kTone, std::move(wav));
  return w.build();
}

class MusicSpeedOffset : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("MusicSpeedOffset.bnk", MusicBank()); }
  // The output sample, counted from the post, at which the segment is first
  // heard.
  size_t FirstHeard(uint32_t segment) {
    Post("music_offset_" + std::to_string(segment));
    std::vector<float> stereo;
    Pull(12, &stereo);
    StopAll();
    return bridgetest::FirstSounding(bridgetest::LeftOf(stereo));
  }
};

TEST_F(MusicSpeedOffset, AClipStartingInsideAFrameIsHeardWhereTheMusicPutsIt) {
  LoadBank("MusicSpeedOffset.bnk");
  const size_t atZero = FirstHeard(0);
  const size_t later = FirstHeard(1);
  ASSERT_LT(later, size_t(12 * bridgetest::kFrame)) << "never heard";
  EXPECT_EQ(later - atZero, 1500u);
}

}  // namespace

}  // namespace music_speed_offset_test
