// A playing sound sought by an action, heard through the running engine: it
// plays on from the position the action names.
#include <gtest/gtest.h>

#include <vector>

#include "BridgeTestSupport.h"

namespace voice_seek_heard_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kRamp = 4401;

// The ramp of 5 s, and an action that seeks its sound to 3 s.
std::vector<uint8_t> SeekBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("VoiceSeek"));
  std::vector<uint8_t> wav = bridgetest::RampWav(240000);
  SoundSource s;
  s.mediaId = kRamp;
  s.size = uint32_t(wav.size());
  bridgetest::AddDirectSound(w, "ramp", s, "play_ramp");
  ActionDef seek;
  seek.id = hashName32("ramp/seek");
  seek.type = 0x1E02;
  seek.target = hashName32("ramp/sound");
  seek.value = 3000.0f;  // milliseconds
  w.addAction(seek);
  w.addEvent(hashName32("seek_ramp"), {seek.id});
  w.addMedia(kRamp, std::move(wav));
  return w.build();
}

class VoiceSeek : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("VoiceSeek.bnk", SeekBank()); }
};

TEST_F(VoiceSeek, APlayingSoundSoughtByTimePlaysOnFromThere) {
  LoadBank("VoiceSeek.bnk");
  Post("play_ramp");
  std::vector<float> stereo;
  Pull(10, &stereo);
  Post("seek_ramp");
  Pull(10, &stereo);
  const std::vector<float> left = bridgetest::LeftOf(stereo);
  const size_t start = bridgetest::FirstSounding(left);
  ASSERT_LT(start + 8 * kFrame, left.size());
  // The level of one media sample, from the audible start.
  const double perSample = left[start + 8 * kFrame] / double(8 * kFrame);
  ASSERT_GT(perSample, 0.0);
  // Some frames after the seek the voice reads a little past 3 s.
  const double heard = left.back() / perSample;
  EXPECT_GT(heard, 3.0 * 48000);
  EXPECT_LT(heard, 3.0 * 48000 + 12 * kFrame);
}

}  // namespace

}  // namespace voice_seek_heard_test
