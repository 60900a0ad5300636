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
constexpr uint32_t kToneFrames = 48000;

// Two segments at speed 2, each with one track: its clip starts at 0 or
// 62.5 ms of the music (3,000 samples, 1,500 output samples at speed 2).
std::vector<uint8_t> MusicBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("MusicSpeedOffset"));
  std::vector<int16_t> tone(kToneFrames, 8000);
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, tone);
  const double starts[] = {0.0, 62.5};
  for (uint32_t i = 0; i < 2; ++i) {
    MusicTrack t;
    t.id = kTrack + 10 * i;
    SoundSource s;
    s.mediaId = kTone;
    s.size = uint32_t(wav.size());
    t.sources = {s};
    t.clips = {{0, kTone, starts[i], 0.0, 0.0, 1000.0}};
    w.addMusicTrack(t);
    MusicSegment seg;
    seg.id = kSegment + 10 * i;
    seg.body.node.overrideBus = hashName32("Master Audio Bus");
    seg.body.node.properties = {propF(54, 2.0f)};
    seg.body.children = {t.id};
    seg.durationMs = 2000.0;
    seg.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), 2000.0, ""}};
    w.addMusicSegment(seg);
    w.addAction(seg.id + 1, kActionPlay, seg.id);
    w.addEvent(hashName32("music_offset_" + std::to_string(i)), {seg.id + 1});
  }
  w.addMedia(kTone, std::move(wav));
  return w.build();
}

class MusicSpeedOffset : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("MusicSpeedOffset.bnk", MusicBank()); }
  // The output sample, counted from the post, at which the segment is first
  // heard.
  size_t FirstHeard(uint32_t segment) {
    const std::string event = "music_offset_" + std::to_string(segment);
    EXPECT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event.c_str()), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> stereo;
    Pull(12, &stereo);
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    Pull(8);
    size_t i = 0;
    while (i < stereo.size() / 2 && stereo[2 * i] == 0.0f) ++i;
    return i;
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
