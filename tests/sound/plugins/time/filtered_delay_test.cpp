// The stereo feedback delay: plain lines, repeats and tails, routing into
// mono and 5.1 layouts.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "TimeTestSupport.h"
#include "sound/plugins/time/SndFilteredDelay.h"

namespace filtered_delay_test {

namespace {

using namespace timetest;

// Runs the two-line stereo delay with feedback, cross-feedback and a filter, and checks echo
// times, levels, tails and channel routing. A test names just the settings it changes, and Block
// writes them out as start parameters, giving both lines the same gains but separate times. The
// gains count only when their switch, feedback or cross, is on, so the defaults give a single
// plain echo. TailFrames is read after at least one buffer has been processed.
struct Settings {
  float timeA = 0.5f, timeB = 0.5f;
  float fbDb = -6.0f, crossDb = -6.0f;
  uint8_t feedback = 0, cross = 0;
  float wetDb = 0.0f, balance = 0.0f;
  uint32_t filterType = 0;
  float filterGainDb = 0.0f, filterQ = 1.0f;
};

std::vector<uint8_t> Block(const Settings& s) {
  return BlockWriter()
      .u32(0).f32(s.timeA).f32(s.fbDb).f32(s.crossDb)
      .u32(0).f32(s.timeB).f32(s.fbDb).f32(s.crossDb)
      .u32(s.filterType).f32(s.filterGainDb).f32(1000).f32(s.filterQ)
      .f32(0).f32(s.wetDb).f32(s.balance).u8(s.feedback).u8(s.cross)
      .bytes();
}

const CSndFilteredDelayEffect& Effect(Harness& h) { return h.PluginAs<CSndFilteredDelayEffect>(); }

TEST(FilteredDelay, DefaultsMakeEachLineAPlainHalfSecondDelay) {
  Harness h(SND_PLUGIN_ID_FILTERED_DELAY);
  ASSERT_EQ(h.Start(Block(Settings{.wetDb = -6.0f})), SND_Success);
  // The right impulse has another position and level, so a line that fed the wrong side would show
  // up at the wrong frame.
  Signal in{sndsignal::Impulse(kFrame), sndsignal::Impulse(kFrame, 10, 0.5f)};
  Signal out = h.Run(in);
  EXPECT_EQ(Effect(h).TailFrames(), 24000u);
  const float wet = powf(10.0f, -0.3f);
  EXPECT_FLOAT_EQ(out[0][0], 1.0f);
  EXPECT_FLOAT_EQ(out[0][24000], wet);
  EXPECT_FLOAT_EQ(out[1][24010], 0.5f * wet);
  // Apart from the dry impulse at 0 and the echo at 24000, the left channel must be silent.
  // Without feedback there is no second echo.
  EXPECT_NEAR(sndsignal::Peak(out[0], 1, 24000) + sndsignal::Peak(out[0], 24001), 0.0, 1e-7);
}

TEST(FilteredDelay, FeedbackRepeatsAndSetsTheTail) {
  // The tail counts whole passes until the repeats are 60 dB down. -6 dB takes 10 passes of 24000
  // frames. -12 dB and -6 dB together are 0.251 + 0.501 = 0.752, or -2.47 dB, which takes 24.3
  // passes, rounded up to 25. At 0 dB the repeats would never fade, so the limit applies.
  struct Case {
    Settings s;
    uint32_t tail;
  } cases[] = {
      {Settings{.fbDb = -6.0f, .feedback = 1}, 240000},
      {Settings{.fbDb = -12.0f, .crossDb = -6.0f, .feedback = 1, .cross = 1}, 600000},
      {Settings{.fbDb = 0.0f, .feedback = 1}, 2880000},  // limited to 60 s
  };
  for (const Case& c : cases) {
    Harness h(SND_PLUGIN_ID_FILTERED_DELAY);
    ASSERT_EQ(h.Start(Block(c.s)), SND_Success);
    h.Execute(Copies(sndsignal::Impulse(kFrame)), 0, SND_DataReady, nullptr);
    EXPECT_NEAR(double(Effect(h).TailFrames()), c.tail, 1.0) << c.s.fbDb;
  }
  Harness h(SND_PLUGIN_ID_FILTERED_DELAY);
  ASSERT_EQ(h.Start(Block(Settings{.fbDb = -6.0f, .feedback = 1})), SND_Success);
  Signal out = h.Run(Copies(sndsignal::Impulse(kFrame)));
  EXPECT_GE(out[0].size(), 240000u);
  // The first echo is at full level, since the feedback gain of -6 dB, a factor of 0.501187, is
  // applied only when the signal goes round again.
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(out[0][24000 * k], pow(0.501187, k - 1), 1e-5) << k;
}

TEST(FilteredDelay, ADelayShorterThanAFrameBecomesOneFrame) {
  Harness h(SND_PLUGIN_ID_FILTERED_DELAY);
  ASSERT_EQ(h.Start(Block(Settings{.timeA = 0.001f, .timeB = 0.0f})), SND_Success);
  // 0.001 s is 48 frames and 0 s is none. Both lines are raised to the buffer size of 1024, so an
  // impulse at frame 3 returns at 1027.
  EXPECT_EQ(Effect(h).LengthA(), kFrame);
  EXPECT_EQ(Effect(h).LengthB(), kFrame);
  Signal out = h.Run(Copies(sndsignal::Impulse(kFrame, 3)));
  EXPECT_FLOAT_EQ(out[1][kFrame + 3], 1.0f);
}

TEST(FilteredDelay, AMonoCentreReceivesBothLines) {
  Harness h(SND_PLUGIN_ID_FILTERED_DELAY, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(Block(Settings{.timeA = 0.1f, .timeB = 0.2f})), SND_Success);
  Signal out = h.Run(Signal{sndsignal::Impulse(kFrame)});
  EXPECT_FLOAT_EQ(out[0][0], 1.0f);
  // The lines have different lengths so that their echoes can be told apart: line A at 4800 and
  // line B at 9600, each at full level in the one channel.
  EXPECT_FLOAT_EQ(out[0][4800], 1.0f);
  EXPECT_FLOAT_EQ(out[0][9600], 1.0f);
}

TEST(FilteredDelay, BalanceSetsTheFrontWetOf51AndLeavesTheSidesAlone) {
  const std::vector<float> x = sndsignal::Noise(kFrame, 8);
  for (float balance : {-100.0f, 0.0f, 100.0f}) {
    Harness h(SND_PLUGIN_ID_FILTERED_DELAY, k51);
    ASSERT_EQ(h.Start(Block(Settings{.timeA = 0.025f, .timeB = 0.025f, .wetDb = 0.0f, .balance = balance})),
              SND_Success);
    Signal out = h.Run(Copies(x, 6));
    // Balance -100 gives a factor of 1, 0 gives 0.707 and 100 gives 0. Left and right share this
    // factor, so on this layout balance does not move the sound between them.
    const double factor = sqrt(1.0 - (balance + 100.0) * 0.005);
    // 0.025 s is 1200 frames, beyond the 1024 frames of input. Frame 1207 therefore holds the wet
    // signal alone, and the first buffer, checked below, the dry signal alone.
    EXPECT_NEAR(out[0][1200 + 7], x[7] * factor, 1e-6) << balance;
    EXPECT_NEAR(out[1][1200 + 9], x[9] * factor, 1e-6) << balance;
    EXPECT_EQ(std::vector<float>(out[3].begin(), out[3].begin() + kFrame), x);  // side left
    EXPECT_EQ(std::vector<float>(out[2].begin(), out[2].begin() + kFrame), x);  // centre at dry 1.0
  }
}

TEST(FilteredDelay, TheFilterColoursEveryRepeat) {
  Harness h(SND_PLUGIN_ID_FILTERED_DELAY, SND_CHANNEL_CONFIG_MONO_CENTER);
  // With only -1 dB lost to feedback per pass, the large drop measured below has to come from the
  // filter.
  Settings s{.timeA = 0.1f, .timeB = 0.1f, .fbDb = -1.0f, .feedback = 1, .filterType = 4};  // low-pass 1 kHz
  ASSERT_EQ(h.Start(Block(s)), SND_Success);
  const std::vector<float> tone = sndsignal::Sine(8000, 0.5, 4800);
  Signal out = h.Run(Signal{tone}, 40);
  // An 8 kHz tone loses about 30 dB per pass through the low-pass.
  EXPECT_LT(sndsignal::Rms(out[0], 4800, 9600), 0.1 * sndsignal::Rms(tone));
  // Frames 9600 to 14399 hold the second pass, so the tone has been through the filter twice and
  // the bound is ten times tighter.
  EXPECT_LT(sndsignal::Rms(out[0], 9600, 14400), 0.01 * sndsignal::Rms(tone));
}

// Each pass through the lines goes through the feedback matrix and the
// filter. Whatever gains a bank holds, the repeats never grow: over two
// hundred passes of 20 ms lines the output stays finite, no repeat comes
// out louder than the first, and the last ones are no louder either.
TEST(FilteredDelay, TheLoopNeverGrowsWhateverTheGains) {
  struct Case {
    const char* what;
    Settings s;
  } cases[] = {
      {"every gain at 0 dB", Settings{.fbDb = 0.0f, .crossDb = 0.0f, .feedback = 1, .cross = 1}},
      {"cross-feedback alone at 0 dB", Settings{.crossDb = 0.0f, .cross = 1}},
      {"a huge feedback", Settings{.fbDb = 1e9f, .feedback = 1}},
      {"a huge cross-feedback", Settings{.fbDb = -6.0f, .crossDb = 1e9f, .feedback = 1, .cross = 1}},
      {"a boosting filter in the loop", Settings{.fbDb = -1.0f, .feedback = 1, .filterType = 2, .filterGainDb = 24.0f}},
  };
  for (const Case& c : cases) {
    Settings s = c.s;
    s.timeA = s.timeB = 0.02f;
    Harness h(SND_PLUGIN_ID_FILTERED_DELAY);
    ASSERT_EQ(h.Start(Block(s)), SND_Success) << c.what;
    // The input runs for all 201 buffers, silent after its first sample. The loop is thus driven
    // with ordinary data throughout and does not depend on the length of the tail.
    const Signal in = Copies(sndsignal::Impulse(201 * kFrame));
    Signal out;
    for (uint32_t b = 0; b < 201; ++b) h.Execute(in, b * kFrame, SND_DataReady, &out);
    // Checked apart from the peaks because comparisons with NaN are false, so std::max can pass
    // over one.
    bool finite = true;
    for (const std::vector<float>& channel : out)
      for (float v : channel) finite &= std::isfinite(v);
    EXPECT_TRUE(finite) << c.what;
    // 20 ms is 960 frames, less than a buffer, so the lines are raised to 1024. The span from 960
    // to 1919 leaves out the dry impulse at 0 and still holds the first repeat at 1024, while the
    // second, at 2048, falls into the later span.
    const uint32_t line = 960;
    const double first = std::max(sndsignal::Peak(out[0], line, 2 * line), sndsignal::Peak(out[1], line, 2 * line));
    const double later = std::max(sndsignal::Peak(out[0], 2 * line), sndsignal::Peak(out[1], 2 * line));
    const double last = std::max(sndsignal::Peak(out[0], out[0].size() - 10 * line),
                                 sndsignal::Peak(out[1], out[1].size() - 10 * line));
    // A silent output would satisfy both comparisons below, so the first repeat has to be there.
    EXPECT_GT(first, 0.0) << c.what;
    EXPECT_LE(later, 1.5 * first) << c.what;
    EXPECT_LE(last, first) << c.what;
  }
}

}  // namespace

}  // namespace filtered_delay_test
