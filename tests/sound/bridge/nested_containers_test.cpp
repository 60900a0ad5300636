// Deeply nested containers played through the running engine: the play
// goes down every level on the engine's thread and the sound is heard.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"

namespace nested_containers_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kTone = 4601, kSound = 4602, kFirstContainer = 0x4700;

// A sound inside `depth` random containers, each the only child of the next.
std::vector<uint8_t> NestedBank(uint32_t depth) {
  using namespace sndcontent;
  BankWriter w(hashName32("Nested"));
  std::vector<int16_t> tone(48000, 8000);
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, tone);
  w.addSound(kSound, kTone, uint32_t(wav.size()), NodeBody{});
  uint32_t child = kSound;
  for (uint32_t i = 0; i < depth; ++i) {
    RandomSequenceDef r;
    r.id = kFirstContainer + i;
    if (i + 1 == depth) {
      r.node.overrideBus = hashName32("Master Audio Bus");
      r.node.positioningBits = 1 | 2;
    }
    r.children = {child};
    r.playlist = {{child, 50000}};
    w.addRandomSequence(r);
    child = r.id;
  }
  w.addAction(hashName32("nested/action"), kActionPlay, child);
  w.addEvent(hashName32("play_nested"), {hashName32("nested/action")});
  w.addMedia(kTone, std::move(wav));
  return w.build();
}

class NestedContainers : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Nested.bnk", NestedBank(64)); }
};

TEST_F(NestedContainers, ASoundSixtyFourContainersDownIsHeard) {
  LoadBank("Nested.bnk");
  ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("play_nested"), XRSoundBridge::kGameObject, 0,
                                           nullptr, nullptr, 0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  std::vector<float> stereo;
  Pull(8, &stereo);
  float loudest = 0.0f;
  for (float v : stereo) loudest = fmaxf(loudest, fabsf(v));
  EXPECT_GT(loudest, 0.0f);
}

}  // namespace

}  // namespace nested_containers_test
