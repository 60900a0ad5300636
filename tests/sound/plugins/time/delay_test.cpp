// The delay: echoes, feedback, tails, line lengths, the auxiliary bus.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "TimeTestSupport.h"
#include "sound/plugins/time/SndDelayEffect.h"

namespace {

using namespace timetest;

// Checks the delay's echoes, line length and tail, with impulses and noise whose echoes can be
// worked out by hand. DelayBlock writes the start parameters, with the mix fixed at 50, so that
// dry and echo each come out at half level. Settings changed after Start are taken up by the next
// Execute, which is why tests process a buffer before reading the tail or the feedback.
std::vector<uint8_t> DelayBlock(float seconds, float feedback, uint8_t enabled, uint8_t lfe = 1) {
  return BlockWriter().f32(seconds).f32(feedback).f32(50).f32(0).u8(enabled).u8(lfe).bytes();
}

TEST(Delay, DefaultsGiveHalfTheInputAndHalfItsEchoHalfASecondLater) {
  Harness h(SND_PLUGIN_ID_DELAY);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.PluginAs<CSndDelayEffect>().LineLength(), 24000u);
  EXPECT_EQ(h.PluginAs<CSndDelayEffect>().TailFrames(), 24000u);
  const std::vector<float> x = sndsignal::Noise(30000, 2);
  Signal out = h.Run(Copies(x));
  ASSERT_GE(out[0].size(), 54000u);
  EXPECT_LT(out[0].size(), 54000u + kFrame);
  for (uint32_t k = 0; k < 54000; ++k) {
    // The echo needs no upper check: k stays below 54000, so k - 24000 stays inside the 30000
    // input frames.
    const float want = 0.5f * (k < x.size() ? x[k] : 0.0f) + 0.5f * (k >= 24000 ? x[k - 24000] : 0.0f);
    ASSERT_FLOAT_EQ(out[1][k], want) << k;
  }
}

TEST(Delay, FeedbackRepeatsTheEchoAndSetsTheTail) {
  // The tail lasts until the repeats have fallen to a thousandth. At 50 % that takes ln(0.001) /
  // ln(0.5) = 9.966 passes, times 24000 frames 239178. At 95 % it would be about 3.2 million, but
  // the tail stops at 2400000, a hundred passes. Without feedback it is one line.
  struct Case {
    float feedback;
    uint32_t tail;
  } cases[] = {{50, 239178}, {95, 2400000}, {0, 24000}};
  for (const Case& c : cases) {
    Harness h(SND_PLUGIN_ID_DELAY, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(DelayBlock(0.5f, c.feedback, 1)), SND_Success);
    Signal out;
    h.Execute(Signal{std::vector<float>(kFrame, 0.0f)}, 0, SND_DataReady, &out);
    EXPECT_EQ(h.PluginAs<CSndDelayEffect>().TailFrames(), c.tail) << c.feedback;
  }
  Harness h(SND_PLUGIN_ID_DELAY, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(DelayBlock(0.5f, 50, 1)), SND_Success);
  Signal out = h.Run(Signal{sndsignal::Impulse(kFrame)});
  // 239178 frames round up to 234 buffers, and the input buffer makes 235, or 240640 frames.
  EXPECT_EQ(out[0].size(), ((239178 + kFrame - 1) / kFrame + 1) * size_t(kFrame));
  for (uint32_t k = 1; k <= 9; ++k) {
    // The first echo carries only the mix, 0.5, as feedback acts from the second pass on: 0.5,
    // 0.25, 0.125 and so forth.
    EXPECT_FLOAT_EQ(out[0][24000 * k], 0.5f * powf(0.5f, float(k - 1))) << k;
    EXPECT_EQ(out[0][24000 * k + 1], 0.0f);
  }
}

TEST(Delay, ShortTimesGiveFourFrameLines) {
  // 0.0001 s is 4.8 frames and becomes 4, which is also the floor for zero and negative times.
  for (float t : {0.0001f, 0.0f, -1.0f}) {
    Harness h(SND_PLUGIN_ID_DELAY);
    ASSERT_EQ(h.Start(DelayBlock(t, 0, 0)), SND_Success);
    EXPECT_EQ(h.PluginAs<CSndDelayEffect>().LineLength(), 4u) << t;
    Signal out = h.Run(Copies(sndsignal::Impulse(kFrame)));
    EXPECT_FLOAT_EQ(out[0][4], 0.5f) << t;
  }
}

TEST(Delay, OnAnAuxiliaryBusOutputsOnlyTheWetSignalAndCanSilenceTheLFE) {
  const SndChannelConfig config = SndStandardChannelConfig(0xB);  // L, R, LFE
  Harness h(SND_PLUGIN_ID_DELAY, config);
  h.context.onAuxBus = true;
  ASSERT_EQ(h.Start(DelayBlock(0.01f, 0, 0, 0)), SND_Success);
  Signal in = Copies(sndsignal::Impulse(kFrame), 3);
  Signal out = h.Run(in);
  EXPECT_EQ(out[0][0], 0.0f);
  // The echo arrives at full level, not at the half that the mix of 50 gives elsewhere.
  EXPECT_FLOAT_EQ(out[0][480], 1.0f);
  EXPECT_EQ(sndsignal::Peak(out[2]), 0.0);
}

TEST(Delay, FeedbackThatIsNotEnabledReadsZeroAfterTheNextBuffer) {
  Harness h(SND_PLUGIN_ID_DELAY);
  ASSERT_EQ(h.Start(), SND_Success);
  ASSERT_EQ(h.SetParam(1, 70.0f), SND_Success);
  // The parameter is given in percent and kept as a fraction. It holds 0.7 until the next buffer
  // clears it, because the feedback switch is off.
  EXPECT_FLOAT_EQ(h.ParamsAs<CSndDelayParams>().feedback, 0.7f);
  h.Execute(Copies(sndsignal::Impulse(kFrame)), 0, SND_DataReady, nullptr);
  EXPECT_EQ(h.ParamsAs<CSndDelayParams>().feedback, 0.0f);
  EXPECT_EQ(h.SetParam(6, 1.0f), SND_InvalidParameter);
}

TEST(Delay, ANewDelayTimeRebuildsTheLinesAndRetriesAfterAFailure) {
  Harness h(SND_PLUGIN_ID_DELAY);
  ASSERT_EQ(h.Start(), SND_Success);
  ASSERT_EQ(h.SetParam(0, 0.1f), SND_Success);
  // Makes the very next allocation fail, which is the one for the new lines in the Execute below.
  h.alloc.FailAt(h.alloc.mallocs + 1);
  const std::vector<float> x = sndsignal::Noise(kFrame, 4);
  Signal out;
  h.Execute(Copies(x), 0, SND_DataReady, &out);
  EXPECT_EQ(out[0], x);  // passed unchanged
  // A restart of the playback between the two finds no lines to clear.
  EXPECT_EQ(h.Instance()->Reset(), SND_Success);
  // Execute appends, so without clearing, index 0 would still be the first sample of the failed
  // buffer.
  out.clear();
  h.Execute(Copies(sndsignal::Impulse(kFrame)), 0, SND_DataReady, &out);
  EXPECT_EQ(h.PluginAs<CSndDelayEffect>().LineLength(), 4800u);
  EXPECT_FLOAT_EQ(out[0][0], 0.5f);
}

}  // namespace
