// Linear gains from every owner of a voice's chain are heard: a sound
// under a layer container whose ten layers each crossfade it at 0.8 comes
// out at 0.8^10 of the same media played straight on the master bus.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tests/sound/bridge/BridgeTestSupport.h"

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 4500;  // a mono constant
constexpr int kLayers = 10;
constexpr float kLayerGain = 0.8f;
const uint32_t kMaster = hashName32("Master Audio Bus");
const uint32_t kLayerParam = hashName32("chain_layers");

std::vector<uint8_t> ChainBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Chain"));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, std::vector<int16_t>(48000, int16_t(0.25f * 32768.0f)));
  SoundSource source;
  source.mediaId = kMedia;
  source.size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  bridgetest::AddDirectSound(w, "chain_direct", source, "play_chain_direct");

  const uint32_t sound = hashName32("chain_sound"), container = hashName32("chain_layers");
  NodeBody leaf;
  leaf.parent = container;
  w.addSound(sound, source, leaf);
  LayerContainerDef d;
  d.id = container;
  d.children = {sound};
  d.node.overrideBus = kMaster;
  d.node.positioningBits = 1 | 2;
  for (int i = 0; i < kLayers; ++i) {
    LayerDef layer;
    layer.id = hashName32("chain_layer_" + std::to_string(i));
    layer.crossfadeParam = kLayerParam;
    layer.associations = {{sound, {{0.0f, kLayerGain, 4}, {100.0f, kLayerGain, 4}}}};
    d.layers.push_back(layer);
  }
  w.addLayerContainer(d);
  w.addAction(hashName32("chain/action"), kActionPlay, container);
  w.addEvent(hashName32("play_chain"), {hashName32("chain/action")});
  return w.build();
}

class GainChainHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Chain.bnk", ChainBank()); }
  // The mean magnitude of the left channel over the last of 12 frames after
  // the event.
  double Level(const char* event) {
    EXPECT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> out;
    Pull(12, &out);
    double sum = 0.0;
    for (size_t i = out.size() - 2 * bridgetest::kFrame; i < out.size(); i += 2) sum += fabs(out[i]);
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    return sum / bridgetest::kFrame;
  }
};

TEST_F(GainChainHeard, EveryOwnerOfAVoicesGainsScalesIt) {
  ASSERT_NE(bridge, nullptr);
  LoadBank("Chain.bnk");
  const double direct = Level("play_chain_direct");
  ASSERT_GT(direct, 0.05);
  EXPECT_NEAR(Level("play_chain") / direct, pow(kLayerGain, kLayers), 0.01);
}

}  // namespace
