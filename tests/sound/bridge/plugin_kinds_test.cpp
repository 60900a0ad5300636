// Plug-ins of the wrong kind named by a bank, heard through the running
// engine: a source in a sound's effect slot or in a bus's insert leaves the
// slot empty and the sound plays dry; an effect named as a sound's source
// starts no voice. Neither is ever driven through an interface it lacks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/plugins/sources/SndSourcePlugins.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace plugin_kinds_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 5100;
constexpr uint32_t kSynthAsEffect = 5101;  // the synthesiser source as an effect item
constexpr uint32_t kGainAsSource = 5102;   // the test gain effect as a source
const uint32_t kBus = hashName32("kinds_bus");

std::vector<uint8_t> KindsBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("PluginKinds"));
  const uint32_t synthKey = SndPluginKey(SND_PLUGIN_TYPE_SOURCE, 0, SND_PLUGIN_ID_SYNTH_ONE);
  EXPECT_EQ(synthKey, 0x00940002u);
  w.addEffect({kSynthAsEffect, synthKey});
  BusBody bus;
  bus.parent = hashName32("Master Audio Bus");
  bus.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  bus.effects = {{0, kSynthAsEffect, true}};
  w.addBus(kBus, bus);

  std::vector<int16_t> samples(48000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(lround(16384.0 * sin(2 * M_PI * 1000.0 * i / 48000.0)));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  const struct {
    const char* event;
    uint32_t effect;
    bool onBus;
  } sounds[] = {{"kinds_plain", 0, false}, {"kinds_slotted", kSynthAsEffect, false}, {"kinds_bused", 0, true}};
  for (const auto& s : sounds) {
    NodeBody body;
    body.overrideBus = s.onBus ? kBus : hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    if (s.effect) body.effects = {{0, s.effect, true}};
    body.properties.push_back(propI(58, 0));  // loops until stopped
    SoundSource source;
    source.mediaId = kMedia;
    source.size = size;
    w.addSound(hashName32(std::string(s.event) + "/sound"), source, body);
    w.addAction(hashName32(std::string(s.event) + "/action"), kActionPlay, hashName32(std::string(s.event) + "/sound"));
    w.addEvent(hashName32(s.event), {hashName32(std::string(s.event) + "/action")});
  }
  NodeBody direct;
  direct.overrideBus = hashName32("Master Audio Bus");
  direct.positioningBits = 1 | 2;
  std::vector<uint8_t> gain(8, 0);
  const float one = 1.0f;
  memcpy(gain.data(), &one, 4);
  // The sound's description names a source; the effect item it plays from
  // names the gain effect.
  w.addEffect({kGainAsSource, sndtestplugins::Key(sndtestplugins::kGainID), gain});
  SoundSource source;
  source.mediaId = kGainAsSource;
  source.pluginKey = sndtestplugins::ToneSourceKey();
  source.pluginParams = gain;
  w.addSound(hashName32("kinds_effect_source/sound"), source, direct);
  w.addAction(hashName32("kinds_effect_source/action"), kActionPlay, hashName32("kinds_effect_source/sound"));
  w.addEvent(hashName32("kinds_effect_source"), {hashName32("kinds_effect_source/action")});
  return w.build();
}

class PluginKinds : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("PluginKinds.bnk", KindsBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    }
    LoadBank("PluginKinds.bnk");
  }
  // The left channel of `frames` engine frames after the event's start has
  // settled, then everything stopped.
  std::vector<float> Heard(const char* event, int frames = 2) {
    Post(event);
    Pull(4);
    std::vector<float> all;
    Pull(frames, &all);
    StopAll(16);
    return bridgetest::LeftOf(all);
  }
};

TEST_F(PluginKinds, ASourceInAnEffectSlotOrBusInsertLeavesTheSlotEmpty) {
  const std::vector<float> plain = Heard("kinds_plain");
  ASSERT_GT(bridgetest::Loudest(plain), 0.1f);
  for (const char* event : {"kinds_slotted", "kinds_bused"}) {
    SCOPED_TRACE(event);
    const std::vector<float> heard = Heard(event);
    ASSERT_EQ(heard.size(), plain.size());
    // Both loop the same media from the same place: the dry sound, sample
    // for sample (through the bus within its rounding).
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], plain[i], 1e-3f) << i;
  }
}

TEST_F(PluginKinds, AnEffectNamedAsASourceStartsNoVoice) {
  const std::vector<float> heard = Heard("kinds_effect_source");
  EXPECT_EQ(bridgetest::Loudest(heard), 0.0f);
  EXPECT_EQ(Voices(), 0u);
  // The engine goes on: the next sound plays.
  EXPECT_GT(bridgetest::Loudest(Heard("kinds_plain")), 0.1f);
}

}  // namespace

}  // namespace plugin_kinds_test
