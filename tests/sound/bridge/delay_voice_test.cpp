// The delay as a sound's insert effect through the running engine: a
// half-second tone comes out at half level, and its echo half a second
// later, after which the voice ends.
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
#include "sound/plugins/time/SndTimePlugins.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace delay_voice_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kDelayEffect = 2900;  // the bank's effect ID
constexpr uint32_t kMedia = 2900;
constexpr int kToneFrames = 24000;  // 0.5 s

std::vector<uint8_t> ToneBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Echo"));
  std::vector<int16_t> samples(kToneFrames);
  // Phase starts at i + 1, so the first sample is about 518 rather than 0, and Play can find the
  // tone's true first frame by skipping zeros.
  for (int i = 0; i < kToneFrames; ++i) samples[size_t(i)] = int16_t(lround(12000 * sin(2 * M_PI * 330.0 * (i + 1) / 48000.0)));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
  // Read before the move below, which gives the vector's contents away.
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  SoundSource source;
  source.mediaId = kMedia;
  source.size = size;
  bridgetest::AddDirectSound(w, "play_tone_echo", source, "play_tone_echo", kDelayEffect);
  // Same media without the effect, so it serves as the reference and any gain on the shared path
  // cancels out of the comparison.
  bridgetest::AddDirectSound(w, "play_tone_plain", source, "play_tone_plain");
  return w.build();
}

class DelayVoice : public bridgetest::VoiceEffectTest {
 protected:
  void WriteBanks() override { WriteBank("Echo.bnk", ToneBank()); }
  void SetUp() override {
    // The base fixture is set up first, and the macro stops here if registering the effect fails
    // fatally.
    VoiceEffectTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(RegisterEffect(kDelayEffect, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 0, SND_PLUGIN_ID_DELAY)));
  }
  // The left channel of everything the event produces until the output has
  // been silent for eight engine frames, from its first sound on.
  std::vector<float> Play(const char* event) {
    EXPECT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> left;
    int silent = 0;
    // Silence before the tone counts too, so the sound has to start within eight frames. The cap
    // of 200 ends the loop if the voice never falls silent.
    for (int i = 0; i < 200 && silent < 8; ++i) {
      std::vector<float> frame;
      Pull(1, &frame);
      // One nonzero sample in either channel restarts the count.
      silent = std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; }) ? silent + 1 : 0;
      // Samples are interleaved stereo, so even indices are the left channel.
      for (size_t k = 0; k < frame.size(); k += 2) left.push_back(frame[k]);
    }
    EXPECT_EQ(silent, 8);
    EXPECT_EQ(Voices(), 0u);
    size_t start = 0;
    while (start < left.size() && left[start] == 0.0f) ++start;
    // Dropping the leading zeros puts both runs' first sounding sample at index 0, whatever their
    // start latency. A silent run gives an empty vector, which the size checks in the test catch.
    return std::vector<float>(left.begin() + long(start), left.end());
  }
};

TEST_F(DelayVoice, TheToneComesAtHalfLevelAndItsEchoHalfASecondLater) {
  LoadBank("Echo.bnk");
  const std::vector<float> plain = Play("play_tone_plain"), echo = Play("play_tone_echo");
  ASSERT_GE(plain.size(), size_t(kToneFrames));
  // Guards the indexing below: the last k is 23976, so the furthest echo read is 47976, under
  // 48000.
  ASSERT_GE(echo.size(), size_t(2 * kToneFrames));
  for (int k = 0; k < kToneFrames; k += 37) {
    ASSERT_NEAR(echo[size_t(k)], 0.5f * plain[size_t(k)], 1e-4) << k;
    // The echo is held against the plain tone's start, not its end: echo[24037] must be half of
    // plain[37].
    ASSERT_NEAR(echo[size_t(k + kToneFrames)], 0.5f * plain[size_t(k)], 1e-4) << k;
  }
  // Exact zero past frame 48000 means a single echo, with no further repeats.
  for (size_t k = 2 * kToneFrames; k < echo.size(); ++k) ASSERT_EQ(echo[k], 0.0f) << k;
}

}  // namespace

namespace {

TEST_F(DelayVoice, TheBridgeRegistersEveryTimeEffect) {
  // Held across the whole loop, covering each registry call and Term.
  CSndScopedLock hold(SndGlobalLock());
  for (const SndPluginFactory& f : kSndTimePlugins) {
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

}  // namespace

}  // namespace delay_voice_test
