// The room reverb as a sound's insert effect, an effect item of the bank,
// through the running engine: a short chord, then its reverberation, which keeps the voice alive for the
// reverb's tail after the chord's last sample and no longer.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace room_reverb_voice_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kRoomEffect = 901;  // the bank's effect ID
constexpr uint32_t kMedia = 4200;
constexpr int kChordFrames = 12000;     // 0.25 s
constexpr int kTailFrames = 58800;      // the default tail: (25 ms + 1.2 s) x 48 kHz

std::vector<uint8_t> RoomBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Room"));
  std::vector<int16_t> samples(kChordFrames);
  for (int i = 0; i < kChordFrames; ++i) {
    double v = 0;
    for (double f : {261.63, 329.63, 392.0}) v += sin(2 * M_PI * f * (i + 1) / 48000.0);
    samples[size_t(i)] = int16_t(lround(6000 * v));
  }
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  // The reverb with its defaults (an empty parameter block).
  w.addEffect({kRoomEffect, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_ROOM_REVERB)});
  NodeBody body;
  body.overrideBus = hashName32("Master Audio Bus");
  body.positioningBits = 1 | 2;
  body.effects = {{0, kRoomEffect}};
  SoundSource source;
  source.mediaId = kMedia;
  source.size = size;
  w.addSound(hashName32("play_chord_room/sound"), source, body);
  w.addAction(hashName32("play_chord_room/action"), kActionPlay, hashName32("play_chord_room/sound"));
  w.addEvent(hashName32("play_chord_room"), {hashName32("play_chord_room/action")});
  return w.build();
}

class RoomReverbVoice : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Room.bnk", RoomBank()); }
  // Everything the event produces until the output has been silent for
  // eight engine frames (interleaved stereo).
  std::vector<float> Play() {
    EXPECT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("play_chord_room"),
                                             XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> all;
    int silent = 0;
    for (int i = 0; i < 200 && silent < 8; ++i) {
      std::vector<float> frame;
      Pull(1, &frame);
      silent = std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; }) ? silent + 1 : 0;
      all.insert(all.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(silent, 8);
    EXPECT_EQ(Voices(), 0u);
    return all;
  }
};

TEST_F(RoomReverbVoice, TheChordRingsOnForTheTailAndThenStops) {
  LoadBank("Room.bnk");
  const std::vector<float> first = Play(), second = Play();
  EXPECT_EQ(first, second);  // the same bytes on two runs
  size_t start = 0;
  while (start < first.size() && first[start] == 0.0f) ++start;
  ASSERT_LT(start, first.size());
  const size_t chordEnd = start / 2 + kChordFrames;  // in frames
  auto energy = [&](size_t from, size_t to) {
    double e = 0;
    for (size_t i = 2 * from; i < std::min(first.size(), 2 * to); ++i) e += double(first[i]) * first[i];
    return e;
  };
  EXPECT_GT(energy(chordEnd, chordEnd + 512), 1e-6);  // the reverberation right after the chord
  EXPECT_GT(energy(chordEnd + kTailFrames - 4096, chordEnd + kTailFrames - 2048), 0.0);
  // Silent from the tail length plus one engine frame after the chord.
  EXPECT_EQ(energy(chordEnd + kTailFrames + bridgetest::kFrame, first.size() / 2), 0.0);
}

}  // namespace

}  // namespace room_reverb_voice_test
