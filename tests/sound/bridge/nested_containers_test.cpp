// Deeply nested containers played through the running engine: the play
// goes down every level on the engine's thread and the sound is heard.
#include <gtest/gtest.h>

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
  std::vector<uint8_t> wav = bridgetest::ToneWav();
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
  ASSERT_NO_FATAL_FAILURE(Post("play_nested"));
  std::vector<float> stereo;
  Pull(8, &stereo);
  EXPECT_GT(bridgetest::Loudest(stereo), 0.0f);
}

}  // namespace

}  // namespace nested_containers_test
