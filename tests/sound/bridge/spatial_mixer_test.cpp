// The 3D mixer as a bus's mixer in the running engine: a mono voice on the
// bus is heard binaurally on both channels, and the process-wide voice
// budget holds it while it plays and lets it go when the engine stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/lower/SndVoiceContext.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/partner/3d/Snd3DSource.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace spatial_mixer_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 4400;        // a mono constant
constexpr uint32_t kMixerEffect = 4401;  // the 3D mixer with its bus defaults
constexpr uint32_t kAttachedInput = 4402;
constexpr uint32_t kAttachedSource = 4403;
constexpr uint32_t kAttachedGain = 4404;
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

  // Voices whose property 57 names an effect: the 3D input's parameters
  // (the voice to the right, its own rendering options: gains only), the 3D
  // source effect's parameters (the same bytes in another plug-in's object)
  // and the gain effect's.
  std::vector<uint8_t> right;
  for (float f : {90.0f, 0.0f, 0.0f, 0.0f, 100.0f}) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&f);
    right.insert(right.end(), b, b + 4);
  }
  right.push_back(1);  // own rendering options
  right.push_back(0);  // full rendering off
  w.addEffect({kAttachedInput, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_INPUT), right});
  w.addEffect({kAttachedSource, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_SOURCE), right});
  w.addEffect({kAttachedGain, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_GAIN)});
  for (uint32_t effect : {kAttachedInput, kAttachedSource, kAttachedGain}) {
    const std::string name = "spatial_attached_" + std::to_string(effect);
    NodeBody attached = body;
    attached.properties.push_back(propI(57, int32_t(effect)));
    w.addSound(hashName32(name + "/sound"), source, attached);
    w.addAction(hashName32(name + "/action"), kActionPlay, hashName32(name + "/sound"));
    w.addEvent(hashName32(name), {hashName32(name + "/action")});
  }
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
  void Play(const std::string& event = "spatial_play") {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event.c_str()), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  // The summed magnitudes of the left and right channels of the last frame.
  static std::pair<double, double> LastFrameLevels(const std::vector<float>& out) {
    double left = 0.0, right = 0.0;
    for (size_t i = out.size() - 2 * bridgetest::kFrame; i < out.size(); i += 2) {
      left += fabs(out[i]);
      right += fabs(out[i + 1]);
    }
    return {left, right};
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
  const auto [left, right] = LastFrameLevels(out);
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

// Only the 3D input's parameters named by a voice's property 57 place it;
// a record of another plug-in is not handed to the mixer (reading it as
// the 3D input's would read and write past the object), and the voice
// sounds as one without parameters: straight ahead.
TEST_F(SpatialMixer, OnlyTheThreeDInputParametersAttachedToAVoicePlaceIt) {
  ASSERT_NE(bridge, nullptr);
  const struct {
    uint32_t effect;
    bool toTheRight;
  } cases[] = {{kAttachedInput, true}, {kAttachedSource, false}, {kAttachedGain, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    Play("spatial_attached_" + std::to_string(c.effect));
    std::vector<float> out;
    Pull(16, &out);
    const auto [left, right] = LastFrameLevels(out);
    EXPECT_GT(left + right, 0.05 * bridgetest::kFrame);
    if (c.toTheRight)
      EXPECT_GT(right, 3.0 * left);
    else
      EXPECT_NEAR(left / right, 1.0, 1e-3);
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
  }
}

}  // namespace

}  // namespace spatial_mixer_test
