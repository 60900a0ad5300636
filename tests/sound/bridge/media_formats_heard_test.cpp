// 32-bit media of the PCM codec heard through a voice: float samples of one
// channel play as they are (those that are not finite bounded); integer
// samples (read as floats they are not numbers) and interleaved float
// channels (read one channel after the other they are scrambled) are
// refused, and nothing of them is heard.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace media_formats_heard_test {

namespace {

using sndcontent::hashName32;

// 32-bit float media of `channels` channels, each frame {first, second,
// ...}; with `integer` its sub-format says integer samples and every data
// byte is 0xFF (the sample -1).
std::vector<uint8_t> Media32(uint16_t channels, const std::vector<float>& frame, bool integer = false) {
  sndcontent::MediaDesc d;
  d.channels = channels;
  d.format = sndcontent::MediaFormat::Float32;
  std::vector<float> samples;
  for (int i = 0; i < 48000; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
  std::vector<uint8_t> media = sndcontent::makeMedia(d, samples);
  if (integer) {
    for (size_t at = 12; at + 8 <= media.size();) {
      uint32_t size;
      memcpy(&size, media.data() + at + 4, 4);
      if (!memcmp(media.data() + at, "fmt ", 4)) media[at + 8 + 24] = 1;  // the sub-format
      at += 8 + size + (size & 1);
    }
    const uint32_t data = sndcontent::mediaDataOffset(media);
    memset(media.data() + data, 0xFF, media.size() - data);
  }
  return media;
}

const struct {
  const char* event;
  uint32_t media;
  bool plays;
} kSounds[] = {{"float_mono", 5300, true}, {"float_stereo", 5301, false}, {"integer_mono", 5302, false}};

std::vector<uint8_t> FormatsBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("MediaFormats"));
  const std::vector<uint8_t> media[] = {Media32(1, {0.25f}), Media32(2, {0.5f, -0.25f}), Media32(1, {0.0f}, true),
                                        Media32(1, {0.25f, NAN, 0.25f, INFINITY, 0.25f, -INFINITY})};
  const char* events[] = {kSounds[0].event, kSounds[1].event, kSounds[2].event, "float_wild"};
  for (uint32_t i = 0; i < 4; ++i) {
    SoundSource source;
    source.mediaId = 5300 + i;
    source.size = uint32_t(media[i].size());
    w.addMedia(source.mediaId, media[i]);
    bridgetest::AddDirectSound(w, events[i], source, events[i]);
  }
  return w.build();
}

class MediaFormatsHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("MediaFormats.bnk", FormatsBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    LoadBank("MediaFormats.bnk");
  }
};

// Float samples that are not numbers are heard as silence, infinite ones as
// full scale: the output stays finite and the rest of the media is heard
// as it is.
TEST_F(MediaFormatsHeard, FloatSamplesThatAreNotFiniteAreHeardBounded) {
  Post("float_wild");
  std::vector<float> heard;
  Pull(8, &heard);
  const size_t first = bridgetest::FirstSounding(heard);
  ASSERT_LT(first + 4 * 1024, heard.size());
  size_t quarter = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    ASSERT_TRUE(std::isfinite(heard[i])) << i;
    ASSERT_LE(fabsf(heard[i]), M_SQRT1_2 + 1e-3) << i;
    if (i >= first + 2 * 1024) quarter += fabs(heard[i] - 0.25 * M_SQRT1_2) < 1e-3;
  }
  EXPECT_GT(quarter, 1024u) << "half of the samples are 0.25";
}

TEST_F(MediaFormatsHeard, OneChannelOfFloatPlaysAndOtherThirtyTwoBitMediaAreRefused) {
  for (const auto& s : kSounds) {
    SCOPED_TRACE(s.event);
    Post(s.event);
    std::vector<float> heard;
    Pull(8, &heard);
    for (float v : heard) ASSERT_TRUE(std::isfinite(v));
    if (s.plays) {
      // The centre channel at about -3 dB on each side, once the start's ramp
      // has passed.
      const size_t first = bridgetest::FirstSounding(heard);
      ASSERT_LT(first + 4 * 1024, heard.size());
      for (size_t i = first + 2 * 1024; i < first + 4 * 1024; ++i)
        ASSERT_NEAR(heard[i], 0.25f * M_SQRT1_2, 1e-3) << i;
    } else {
      EXPECT_EQ(bridgetest::Loudest(heard), 0.0f);
      EXPECT_EQ(Voices(), 0u);
    }
    StopAll(16);
  }
}

}  // namespace

}  // namespace media_formats_heard_test
