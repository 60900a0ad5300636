// External input: the three callbacks, the gain's glide over float channels
// and interleaved integer samples, and widths passed unchanged.
#include <gtest/gtest.h>
#include <string.h>

#include "SourcesTestSupport.h"
#include "sound/plugins/sources/SndExternalInput.h"

namespace {

using namespace srctest;

// What the callbacks see and give.
struct Feed {
  SndPlayingID seenID = 0;
  // Multiplies the gain set by parameter 1. At 1 the gain alone decides the level.
  float volume = 1.0f;
  std::vector<uint8_t> interleaved;  // the fill for integer formats
  SndAudioFormat rewrite{};
  bool rewriteFormat = false;
};
// The registered callbacks are plain functions with no user pointer, so test and callbacks meet in
// this one global.
Feed g_feed;

// Gives 1.0 on every channel, or the bytes of g_feed.interleaved when there are any. Those are
// copied whole whatever uMaxFrames is, so they must fit the buffer.
void FillOnes(SndPlayingID id, SndAudioBuffer* b) {
  g_feed.seenID = id;
  if (!g_feed.interleaved.empty()) {
    memcpy(b->pData, g_feed.interleaved.data(), g_feed.interleaved.size());
  } else {
    for (uint32_t c = 0; c < b->NumChannels(); ++c)
      for (uint32_t i = 0; i < b->uMaxFrames; ++i) b->Channel(c)[i] = 1.0f;
  }
  b->uValidFrames = b->uMaxFrames;
  b->eState = SND_DataReady;
}
void Rewrite(SndPlayingID, SndAudioFormat* f) {
  if (g_feed.rewriteFormat) *f = g_feed.rewrite;
}
float Volume(SndPlayingID) { return g_feed.volume; }

class ExternalInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from defaults, or a format, volume or fill left by the previous test would change
    // this one.
    g_feed = Feed();
    SndExternalInputSetCallbacks(FillOnes, Rewrite, Volume);
  }
  void TearDown() override { SndExternalInputSetCallbacks(nullptr, nullptr, nullptr); }
};

TEST_F(ExternalInput, WithoutAFillCallbackEveryBufferFails) {
  // Undoes the registration of SetUp. Start still succeeds without callbacks; the failure shows
  // only in Execute.
  SndExternalInputSetCallbacks(nullptr, nullptr, nullptr);
  Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT);
  ASSERT_EQ(h.Start(), SND_Success);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(h.Pull().size(), 0u);
    EXPECT_EQ(h.last.b.eState, SND_Fail);
  }
  EXPECT_EQ(h.Instance()->StopLooping(), SND_Fail);
  EXPECT_EQ(h.SetParam(2, 0), SND_InvalidParameter);
}

TEST_F(ExternalInput, AGainChangeGlidesAtTenUnitsASecondOnEveryChannelAlike) {
  // 4096 frames hold the whole glide: from 1 to 10^(-6/20) = 0.501187 at 10/48000 a frame takes
  // 2394.3 frames.
  Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT, SND_CHANNEL_CONFIG_STEREO, 4096);
  h.context.voice.playingID = 321;
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.Pull(0), std::vector<float>(4096, 1.0f));
  EXPECT_EQ(g_feed.seenID, 321u);
  ASSERT_EQ(h.SetParam(1, -6.0f), SND_Success);
  const std::vector<float> left = h.Pull(0);
  // Read from the buffer already pulled, since another Pull would move the glide on.
  const std::vector<float> right(h.last.b.Channel(1), h.last.b.Channel(1) + h.last.b.uValidFrames);
  EXPECT_EQ(left, right);
  const float step = 10.0f / 48000.0f;
  EXPECT_NEAR(left[0], 1.0f - step, 1e-6);
  // After 2394 steps the gain is 0.50125, still 0.00006 above the target. The tolerance is wider
  // than that gap, so the next check shows the target is not yet reached. One more full step would
  // pass it, so the gain lands on the target exactly.
  EXPECT_NEAR(left[2393], 1.0f - 2394 * step, 1e-4);
  EXPECT_GT(left[2393], 0.501187f);
  EXPECT_FLOAT_EQ(left[2394], 0.501187f);
  EXPECT_FLOAT_EQ(left[4095], 0.501187f);
}

TEST_F(ExternalInput, TheVolumeCallbackScalesTheGain) {
  g_feed.volume = 0.5f;
  Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT);
  ASSERT_EQ(h.Start(), SND_Success);
  // The volume was set before Start, so the first sample is already at 0.5, with no glide down
  // from 1.
  EXPECT_EQ(h.Pull(), std::vector<float>(kFrame, 0.5f));
}

// The fill writes interleaved stereo frames of 8, 16, 24 or 32-bit samples.
std::vector<uint8_t> Interleaved(uint32_t frames, uint32_t bytesPerSample, int32_t value) {
  std::vector<uint8_t> bytes(size_t(frames) * 2 * bytesPerSample);
  // Takes the low bytes of value, which relies on a little-endian host: 0x123456 in 3 bytes
  // becomes 56 34 12.
  for (size_t i = 0; i < bytes.size(); i += bytesPerSample) memcpy(&bytes[i], &value, bytesPerSample);
  return bytes;
}

// 8, 16 and 32-bit samples glide to a new level alike, both samples of a
// frame with one gain.
TEST_F(ExternalInput, IntegerSamplesShareOneGainPerFrame) {
  struct Case {
    uint32_t width;
    int32_t value;
  };
  for (const Case c : {Case{1, 100}, Case{2, 20000}, Case{4, 2000000000}}) {
    const uint32_t width = c.width;
    const int32_t value = c.value;
    g_feed.rewriteFormat = true;
    g_feed.rewrite.Set(48000, SND_CHANNEL_CONFIG_STEREO, 8 * width, 2 * width, SND_SAMPLE_TYPE_INT,
                       SND_INTERLEAVE_INTERLEAVED);
    g_feed.interleaved = Interleaved(kFrame, width, value);
    Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT, SND_CHANNEL_CONFIG_STEREO);
    ASSERT_EQ(h.Start(), SND_Success);
    EXPECT_EQ(h.audioFormat.BlockAlign(), 2 * width);
    ASSERT_EQ(h.SetParam(1, -6.0f), SND_Success);
    h.Pull();
    // Indexes samples, not frames: 2i and 2i + 1 are left and right of frame i. The narrowing
    // casts restore the sign the zeroed upper bytes lose, so byte 0x9C reads as -100, not 156.
    const auto sample = [&](uint32_t at) {
      int32_t v = 0;
      memcpy(&v, static_cast<const uint8_t*>(h.last.b.pData) + size_t(at) * width, width);
      return width == 1 ? int32_t(int8_t(v)) : width == 2 ? int32_t(int16_t(v)) : v;
    };
    const float step = 10.0f / 48000.0f;
    for (uint32_t i : {0u, 1u, 500u, 1023u}) {
      EXPECT_EQ(sample(2 * i), sample(2 * i + 1)) << width << " " << i;
      // For 20000 at frame 500: 20000 x (1 - 501/4800) = 17912.5, within 3. A gain stepping per
      // sample would give about 15829.
      EXPECT_NEAR(sample(2 * i), value * (1.0 - (i + 1) * double(step)), 1.0 + 1e-4 * value) << width << " " << i;
    }
  }
}

TEST_F(ExternalInput, IntegersSaturateAndPackedWidthsPassUnchanged) {
  g_feed.rewriteFormat = true;
  g_feed.rewrite.Set(48000, SND_CHANNEL_CONFIG_STEREO, 16, 4, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  g_feed.interleaved = Interleaved(kFrame, 2, -30000);
  // -30000 x 4 = -120000 must clamp to -32768; wrapping to 16 bits would give 11072. The volume
  // stays at 4 for the 24-bit voice below, so scaling there would change its bytes.
  g_feed.volume = 4.0f;
  {
    Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT, SND_CHANNEL_CONFIG_STEREO);
    ASSERT_EQ(h.Start(), SND_Success);
    h.Pull();
    EXPECT_EQ(static_cast<const int16_t*>(h.last.b.pData)[7], INT16_MIN);
  }
  g_feed.rewrite.Set(48000, SND_CHANNEL_CONFIG_STEREO, 24, 6, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  g_feed.interleaved = Interleaved(kFrame / 2, 3, 0x123456);
  Harness h(SND_PLUGIN_ID_EXTERNAL_INPUT, SND_CHANNEL_CONFIG_STEREO);
  ASSERT_EQ(h.Start(), SND_Success);
  h.Pull();
  EXPECT_EQ(memcmp(h.last.b.pData, g_feed.interleaved.data(), g_feed.interleaved.size()), 0);
}

}  // namespace
