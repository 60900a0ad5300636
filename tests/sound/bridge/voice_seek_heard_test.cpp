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
constexpr uint32_t kRampFrames = 240000;  // 5 s at 48 kHz

// The media rises one step every 8 samples: what is heard tells where in
// the media the voice reads.
std::vector<uint8_t> SeekBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("VoiceSeek"));
  std::vector<int16_t> ramp(kRampFrames);
  for (uint32_t i = 0; i < kRampFrames; ++i) ramp[i] = int16_t(i / 8);
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, ramp);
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
  static void Post(const char* event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u)
        << event;
    SND::SoundEngine::SubmitCommands();
  }
};

TEST_F(VoiceSeek, APlayingSoundSoughtByTimePlaysOnFromThere) {
  LoadBank("VoiceSeek.bnk");
  Post("play_ramp");
  std::vector<float> stereo;
  Pull(10, &stereo);
  Post("seek_ramp");
  Pull(10, &stereo);
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  size_t start = 0;
  while (start < left.size() && left[start] == 0.0f) ++start;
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
