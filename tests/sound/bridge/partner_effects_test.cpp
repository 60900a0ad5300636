// The partner effects through the running engine: the bridge registers
// their creators, and a stereo tone through the look-ahead limiter, an
// effect item of the test's bank, is heard 55 samples late at the ceiling.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/partner/limiter/SndPartnerLimiter.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace partner_effects_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kLimiterEffect = 4300;  // the bank's effect ID
constexpr uint32_t kMedia = 4301;

// Both sounds share one media item and differ only in the effect ID passed for the second, so any
// difference heard between them comes from the limiter.
std::vector<uint8_t> PartnerBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Partner"));
  std::vector<int16_t> samples;
  for (int i = 0; i < 24000; ++i) {
    // Cosines start at their peak, so the very first frame is already nonzero (3000 left, 2000
    // right) and the onset can be found by looking for the first nonzero sample. Both peaks are
    // far below the 16-bit full scale of 32767.
    samples.push_back(int16_t(lround(3000 * cos(0.05 * i))));
    samples.push_back(int16_t(lround(2000 * cos(0.031 * i))));
  }
  std::vector<uint8_t> wav = makeWavPcm16(48000, 2, samples);
  // The size is read before the move below, which gives the buffer away.
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  // The limiter with its defaults (an empty parameter block).
  w.addEffect({kLimiterEffect, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, SND_COMPANY_PARTNER,
                                            SND_PLUGIN_ID_MULTICHANNEL_LIMITER)});
  SoundSource source;
  source.mediaId = kMedia;
  source.size = size;
  bridgetest::AddDirectSound(w, "partner_tone_plain", source, "partner_tone_plain");
  bridgetest::AddDirectSound(w, "partner_tone_limited", source, "partner_tone_limited", kLimiterEffect);
  return w.build();
}

class PartnerEffects : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Partner.bnk", PartnerBank()); }
  // Interleaved stereo from the trigger until the voice is gone and the
  // output has been silent for eight engine frames.
  std::vector<float> Play(const char* event) {
    EXPECT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> all;
    Pull(2, &all);
    // Ends only when no voice is left and eight frames in a row were silent, so a quiet stretch
    // while a voice still lives does not cut the capture. The cap of 200 frames keeps a voice that
    // never ends from hanging the test.
    for (int i = 0, silent = 0; i < 200 && (Voices() || silent < 8); ++i) {
      std::vector<float> frame;
      Pull(1, &frame);
      silent = std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; }) ? silent + 1 : 0;
      all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
  }
  // Returns a frame index: interleaved sample 110 or 111 gives frame 55. An all-zero capture gives
  // the total frame count, which the caller must rule out.
  static size_t FirstSound(const std::vector<float>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0.0f) ++i;
    return i / 2;
  }
};

TEST_F(PartnerEffects, TheBridgeRegistersBothEffects) {
  CSndScopedLock hold(SndGlobalLock());
  for (const SndPluginFactory* f : {&kSndMultichannelLimiterPlugin, &kSndMultiStagePlugin}) {
    void* plugin = nullptr;
    SND::ISndPluginParams* p = nullptr;
    const uint32_t key = SndPluginKey(f->type, f->company, f->id);
    ASSERT_EQ(SndPluginRegistryCreatePlugin(SndPluginAllocator(), key, &plugin), SND_Success) << f->name;
    ASSERT_EQ(SndPluginRegistryCreateParams(SndPluginAllocator(), key, &p), SND_Success) << f->name;
    ASSERT_TRUE(plugin && p) << f->name;
    // Created plug-ins come back as an untyped pointer; the cast relies on both factories making
    // effects. Each object is ended with the allocator it was created from.
    static_cast<SND::ISndPluginEffect*>(plugin)->Term(SndPluginAllocator());
    p->Term(SndPluginAllocator());
  }
}

TEST_F(PartnerEffects, TheLimiterDelaysWhatIsHeardByItsLookAheadAtTheCeiling) {
  LoadBank("Partner.bnk");
  const std::vector<float> plain = Play("partner_tone_plain"), limited = Play("partner_tone_limited");
  const size_t p = FirstSound(plain), l = FirstSound(limited);
  ASSERT_LT(p, plain.size() / 2);
  EXPECT_EQ(l, p + 55);
  // -0.01 dB as a linear factor, about 0.99885.
  const float gain = powf(10.0f, -0.01f / 20.0f);
  size_t compared = 0;
  // Each capture is indexed from its own onset, which cancels the delay. The +1 keeps the right
  // channel's sample in bounds too.
  for (size_t i = 0; 2 * (p + i) + 1 < plain.size() && 2 * (l + i) + 1 < limited.size() && i < 24000; ++i)
    for (size_t c = 0; c < 2; ++c, ++compared)
      ASSERT_NEAR(limited[2 * (l + i) + c], plain[2 * (p + i) + c] * gain, 2e-6) << i << " " << c;
  // Counts samples, two per frame, so a capture cut short cannot pass on a few matches.
  EXPECT_GE(compared, 2u * 23000);
}

}  // namespace

}  // namespace partner_effects_test
