// Voices at pitches out of any useful range, heard through the engine: a
// pitch far below the media's rate still starts, is heard and stops when
// asked; a pitch that is not a number plays the media at its own rate.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace voice_pitch_limits_test {

namespace {

using sndcontent::hashName32;

constexpr uint32_t kMedia = 5400;

const struct {
  const char* event;
  float pitch;  // cents
} kSounds[] = {{"pitch_plain", 0.0f}, {"pitch_very_low", -100000.0f}, {"pitch_nan", NAN}};

std::vector<uint8_t> PitchBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("PitchLimits"));
  std::vector<uint8_t> wav = bridgetest::ToneWav();  // the constant 8000
  SoundSource source;
  source.mediaId = kMedia;
  source.size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  for (const auto& s : kSounds) {
    NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    if (s.pitch != 0.0f) body.properties = {propF(2, s.pitch)};
    const uint32_t sound = hashName32(std::string(s.event) + "/sound");
    w.addSound(sound, source, body);
    w.addAction(sound + 1, kActionPlay, sound);
    w.addEvent(hashName32(s.event), {sound + 1});
  }
  return w.build();
}

class PitchLimits : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("PitchLimits.bnk", PitchBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    LoadBank("PitchLimits.bnk");
  }
};

TEST_F(PitchLimits, AVeryLowOrNonNumericPitchIsHeardAndStops) {
  std::vector<float> plain;
  Post("pitch_plain");
  Pull(4);  // what the output held before
  Pull(4, &plain);
  StopAll(16);
  const float level = bridgetest::Loudest(plain);
  ASSERT_GT(level, 0.1f);
  for (const auto& s : kSounds) {
    SCOPED_TRACE(s.event);
    Post(s.event);
    std::vector<float> heard;
    Pull(4);
    Pull(4, &heard);
    // The constant media at its level: a pitch changes what is read of it,
    // not how loud it is.
    EXPECT_NEAR(bridgetest::Loudest(heard), level, 1e-3f);
    for (float v : heard) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(Voices(), 1u);
    StopAll(16);
    EXPECT_EQ(Voices(), 0u);
  }
}

}  // namespace

}  // namespace voice_pitch_limits_test
