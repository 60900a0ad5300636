// The 3D mixer as a bus's mixer in the running engine: a mono voice on the
// bus is heard binaurally on both channels, and the process-wide voice
// budget holds it while it plays and lets it go when the engine stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/lower/SndVoiceContext.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/3d/Snd3DSource.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace spatial_mixer_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 4400;        // a mono constant
constexpr uint32_t kMixerEffect = 4401;  // the 3D mixer with its bus defaults
const uint32_t kSpatialBus = hashName32("spatial_bus");
constexpr float kLevel = 0.25f;

std::vector<uint8_t> SpatialBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Spatial"));
  BusBody bus;
  bus.parent = hashName32("Master Audio Bus");
  bus.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  bus.mixerPlugin = kMixerEffect;
  w.addBus(kSpatialBus, bus);
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, std::vector<int16_t>(96000, int16_t(kLevel * 32768.0f)));
  SoundSource source;
  source.mediaId = kMedia;
  source.size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  NodeBody body;
  body.overrideBus = kSpatialBus;
  body.positioningBits = 1 | 2;
  body.properties.push_back(propI(58, 0));  // loops until stopped
  w.addSound(hashName32("spatial_play/sound"), source, body);
  w.addAction(hashName32("spatial_play/action"), kActionPlay, hashName32("spatial_play/sound"));
  w.addEvent(hashName32("spatial_play"), {hashName32("spatial_play/action")});
  return w.build();
}

class SpatialMixer : public bridgetest::VoiceEffectTest {
 protected:
  void WriteBanks() override { WriteBank("Spatial.bnk", SpatialBank()); }
  void SetUp() override {
    VoiceEffectTest::SetUp();
    if (bridge) RegisterMixer();
  }
  // The mixer's effect record (bus defaults: full rendering) and the bank.
  void RegisterMixer() {
    ASSERT_NO_FATAL_FAILURE(
        RegisterEffect(kMixerEffect, SndPluginKey(SND_PLUGIN_TYPE_MIXER, kSnd3DCompany, SND_PLUGIN_ID_3D_MIXER)));
    const float on = 1.0f;
    params->SetParam(0, &on, 4);
    LoadBank("Spatial.bnk");
  }
  void Play() {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("spatial_play"), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  static uint32_t BudgetNodes() {
    CSndScopedLock hold(SndGlobalLock());
    return Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1);
  }
};

TEST_F(SpatialMixer, AMonoVoiceOnTheBusIsHeardOnBothChannels) {
  ASSERT_NE(bridge, nullptr);
  Play();
  std::vector<float> out;
  Pull(16, &out);
  // The last frame, settled: straight ahead, alike on both ears.
  double left = 0.0, right = 0.0;
  for (size_t i = out.size() - 2 * bridgetest::kFrame; i < out.size(); i += 2) {
    left += fabs(out[i]);
    right += fabs(out[i + 1]);
  }
  EXPECT_GT(left, 0.05 * bridgetest::kFrame);
  EXPECT_NEAR(left / right, 1.0, 1e-3);
  EXPECT_EQ(BudgetNodes(), 1u);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_TRUE(Snd3DVoiceBudgetRegistered());
  }
}

TEST_F(SpatialMixer, StoppingTheEngineWhilePlayingLeavesNoBudgetNode) {
  ASSERT_NE(bridge, nullptr);
  Play();
  Pull(4);
  EXPECT_EQ(BudgetNodes(), 1u);
  XRSoundBridge::releaseShared();
  bridge = nullptr;
  params = nullptr;  // its memory went with the engine's pools
  EXPECT_EQ(Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1), 0u);
  EXPECT_FALSE(Snd3DVoiceBudgetRegistered());
  SndUnregisterVoiceEffect(kMixerEffect);

  // The next engine's first 3D voice installs the budget's callback again.
  bridge = XRSoundBridge::sharedBridge();
  ASSERT_NE(bridge, nullptr);
  ASSERT_NO_FATAL_FAILURE(RegisterMixer());
  Play();
  Pull(4);
  EXPECT_EQ(BudgetNodes(), 1u);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_TRUE(Snd3DVoiceBudgetRegistered());
}

}  // namespace

}  // namespace spatial_mixer_test
