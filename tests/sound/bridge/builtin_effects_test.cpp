// The built-in effects through the running engine: the bridge registers
// their creators, and a sound whose slot names the gain effect is heard
// through it from its first sample.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndVoiceContext.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace builtin_effects_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kGainEffect = 900;  // the bank's effect ID
constexpr uint32_t kMedia = 4100;

// Two sounds on the master bus playing one media (a 16-bit sine): one
// plain, one with the gain effect in its slot 0.
std::vector<uint8_t> EffectBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Effects"));
  std::vector<int16_t> samples(48000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(lround(12000 * sin(0.05 * double(i))));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  SoundSource source;
  source.mediaId = kMedia;
  source.size = size;
  bridgetest::AddDirectSound(w, "play_plain", source, "play_plain");
  bridgetest::AddDirectSound(w, "play_gained", source, "play_gained", kGainEffect);
  return w.build();
}

class BuiltInEffects : public bridgetest::VoiceEffectTest {
 protected:
  void WriteBanks() override { WriteBank("Effects.bnk", EffectBank()); }
  // What an event sounds like, interleaved stereo, from its first sample
  // that is not 0 on (the media's second sample), `frames` engine frames long.
  std::vector<float> Heard(const char* event, int frames) {
    EXPECT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> all;
    Pull(frames + 8, &all);
    size_t first = 0;
    while (first < all.size() && all[first] == 0.0f) ++first;
    first &= ~size_t(1);
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    // Until the stop's fade has left the output too.
    for (int i = 0; i < 64; ++i) {
      std::vector<float> frame;
      Pull(1, &frame);
      if (!Voices() && std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; })) break;
    }
    EXPECT_LE(first + size_t(frames) * bridgetest::kFrame * 2, all.size()) << event;
    if (first + size_t(frames) * bridgetest::kFrame * 2 > all.size()) return {};
    return std::vector<float>(all.begin() + long(first), all.begin() + long(first) + frames * bridgetest::kFrame * 2);
  }
};

TEST_F(BuiltInEffects, TheBridgeRegistersTheCreatorsOfTheBuiltEffects) {
  CSndScopedLock hold(SndGlobalLock());
  for (const SndPluginFactory& f : kSndDynamicsPlugins) {
    void* plugin = nullptr;
    SND::ISndPluginParams* p = nullptr;
    const uint32_t key = SndPluginKey(f.type, f.company, f.id);
    ASSERT_EQ(SndPluginRegistryCreatePlugin(SndPluginAllocator(), key, &plugin), SND_Success) << f.name;
    ASSERT_EQ(SndPluginRegistryCreateParams(SndPluginAllocator(), key, &p), SND_Success) << f.name;
    ASSERT_NE(plugin, nullptr) << f.name;
    ASSERT_NE(p, nullptr) << f.name;
    static_cast<SND::ISndPluginEffect*>(plugin)->Term(SndPluginAllocator());
    p->Term(SndPluginAllocator());
  }
}

TEST_F(BuiltInEffects, AGainEffectOnASoundScalesWhatIsHeardFromTheFirstSample) {
  ASSERT_NO_FATAL_FAILURE(RegisterEffect(kGainEffect, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_GAIN),
                                         sndcontent::pluginBlock(sndcontent::GainBlock{-6.0f, 0.0f})));
  LoadBank("Effects.bnk");
  const std::vector<float> plain = Heard("play_plain", 3), gained = Heard("play_gained", 3);
  ASSERT_EQ(plain.size(), gained.size());
  ASSERT_GT(fabsf(plain[0]), 0.0f);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(gained[i], plain[i] * 0.501187f, 2e-6) << i;
}

}  // namespace

}  // namespace builtin_effects_test
