// A source that says it has data but gives none (the synthesiser with an
// oscillator waveform it has no table for) starves its voice frame after
// frame: the engine goes on mixing every other voice, and the silent one
// stops when asked.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndSourceBlocks.h"

namespace silent_source_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 5200;
constexpr uint32_t kSynthEffect = 5201;

std::vector<uint8_t> SilentBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("SilentSource"));
  NodeBody direct;
  direct.overrideBus = hashName32("Master Audio Bus");
  direct.positioningBits = 1 | 2;
  SynthOneBlock synth;
  synth.frequency = 220.0f;
  synth.osc[0].waveform = 9;  // no such waveform
  synth.osc[1].waveform = 9;
  w.addPluginSound(hashName32("silent_synth/sound"), kSynthEffect, 0x00940002u, pluginBlock(synth), direct);
  w.addAction(hashName32("silent_synth/action"), kActionPlay, hashName32("silent_synth/sound"));
  w.addEvent(hashName32("silent_synth"), {hashName32("silent_synth/action")});

  std::vector<uint8_t> wav = bridgetest::ToneWav();  // the constant 8000
  SoundSource source;
  source.mediaId = kMedia;
  source.size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  NodeBody looped = direct;
  looped.properties.push_back(propI(58, 0));  // loops until stopped
  w.addSound(hashName32("silent_tone/sound"), source, looped);
  w.addAction(hashName32("silent_tone/action"), kActionPlay, hashName32("silent_tone/sound"));
  w.addEvent(hashName32("silent_tone"), {hashName32("silent_tone/action")});
  return w.build();
}

class SilentSource : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("SilentSource.bnk", SilentBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    LoadBank("SilentSource.bnk");
  }
};

TEST_F(SilentSource, ASourceThatGivesNothingStarvesAndTheOtherVoicesPlayOn) {
  Post("silent_tone");
  Pull(4);
  std::vector<float> alone;
  Pull(2, &alone);
  ASSERT_GT(bridgetest::Loudest(alone), 0.1f);

  Post("silent_synth");
  std::vector<float> together;
  Pull(8, &together);
  EXPECT_EQ(Voices(), 2u);
  // The tone is heard as before, the synthesiser adds nothing.
  const std::vector<float> end(together.end() - long(alone.size()), together.end());
  for (size_t i = 0; i < end.size(); ++i) ASSERT_NEAR(end[i], alone[i], 1e-6f) << i;

  StopAll(16);
  EXPECT_EQ(Voices(), 0u);
}

}  // namespace

}  // namespace silent_source_test
