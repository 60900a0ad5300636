// Signal generator: envelope timing over loops, sweeps measured by their
// zero crossings, frequency limits, noise bounds, the level's glide, the
// sweep of a cycle of no length and waveforms without a routine.
#include <gtest/gtest.h>

#include "SourcesTestSupport.h"
#include "sound/plugins/sources/SndSignalGenerator.h"

namespace {

using namespace srctest;

using GeneratorBlock = sndcontent::SignalGeneratorBlock;

// A single pass of the default one-second cycle gets 240 samples (5 ms) of fade at each end on top
// of its length. That makes 48480 samples, the 1010 ms that GetDurationMs reports.
TEST(SignalGenerator, TheDefaultsFadeInAndOutAroundOneSecond) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  ASSERT_EQ(sndcontent::pluginBlock(GeneratorBlock()).size(), 69u);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 1010.0f);
  const Signal out = h.Run(100);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  ASSERT_EQ(out[0].size(), 240u + 48000u + 240u);
  EXPECT_LT(sndsignal::Peak(out[0], 0, 24), 0.1 * 0.99);  // within the first tenth of the fade-in
  EXPECT_NEAR(sndsignal::Peak(out[0], 1000, 47000), 0.98855, 1e-3);
  EXPECT_LT(sndsignal::Peak(out[0], 48480 - 24), 0.1);
  EXPECT_NEAR(ZeroCrossingFrequency(out[0], 0, out[0].size()), 440.0, 0.1);
}

// Three cycles of 4800 samples must give exactly 14400, so looping adds nothing like the 480 fade
// samples of the single default pass.
TEST(SignalGenerator, RepeatedCyclesInDurationModeHaveNoFades) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 3;
  GeneratorBlock b;
  b.duration = 0.1f;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 300.0f);
  const Signal out = h.Run(100);
  ASSERT_EQ(out[0].size(), 14400u);
  // The envelope still reads 1 after the last sample: the voice ends without a release.
  EXPECT_FLOAT_EQ(h.Instance()->GetEnvelope(), 1.0f);
  EXPECT_NEAR(sndsignal::Peak(out[0], 0, 100), 0.98855, 0.02);  // a sine at full level from the start
}

TEST(SignalGenerator, StopLoopingEndsAnEndlessVoiceWithItsCycle) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 0;
  GeneratorBlock b;
  b.duration = 0.05f;  // 2400 samples a cycle
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  // An endless voice reports its duration as 0.
  EXPECT_EQ(h.Instance()->GetDurationMs(), 0.0f);
  for (int i = 0; i < 5; ++i) h.Pull();  // 5120: 320 into the third cycle
  EXPECT_EQ(h.Instance()->StopLooping(), SND_Success);
  EXPECT_EQ(h.Pull().size(), 1024u);
  EXPECT_EQ(h.Pull().size(), 1024u);
  // The voice was 320 samples into its cycle at the stop, so 2080 remain: two full buffers of 1024
  // and a last one of 32.
  EXPECT_EQ(h.Pull().size(), 2400u - 320u - 2048u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
}

// The expected values fit a squared curve when rising, 100 + 900 x 0.5^2 = 325, and a square root
// when falling, 1000 - 900 x sqrt(0.5) = 363.6. A linear sweep would pass 550 both ways. The third
// case repeats the first with another waveform, which must not change the curve.
TEST(SignalGenerator, CurvedSweepsPassTheirHalfWayFrequency) {
  struct Case {
    int32_t waveform;
    float from, to;
    double halfWay;
  };
  for (const Case c : {Case{0, 100, 1000, 325.0}, Case{0, 1000, 100, 363.6}, Case{2, 100, 1000, 325.0}}) {
    Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
    h.context.loopCount = 2;
    GeneratorBlock b;
    b.startFrequency = c.from;
    b.endFrequency = c.to;
    b.sweep = 1;
    b.sweepShape = 1;
    b.waveform = c.waveform;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    const Signal out = h.Run(200);
    ASSERT_EQ(out[0].size(), 96000u);
    // Dividing by the expected frequency makes the tolerance relative, 1% for each case.
    EXPECT_NEAR(LocalFrequency(out[0], 24000) / c.halfWay, 1.0, 0.01) << c.from << " " << c.waveform;
    // The same point one cycle later shows that the sweep starts again with each loop.
    EXPECT_NEAR(LocalFrequency(out[0], 48000 + 24000) / c.halfWay, 1.0, 0.01) << "second cycle";
  }
}

TEST(SignalGenerator, ALinearSweepIsLinear) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 2;
  GeneratorBlock b;
  b.startFrequency = 200;
  b.endFrequency = 2200;
  b.sweep = 1;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const Signal out = h.Run(200);
  // A quarter of the way the frequency is 200 + 2000 / 4 = 700; the squared curve would give 325
  // here.
  EXPECT_NEAR(LocalFrequency(out[0], 12000) / 700.0, 1.0, 0.01);
  EXPECT_NEAR(LocalFrequency(out[0], 36000) / 1700.0, 1.0, 0.01);
}

TEST(SignalGenerator, FrequenciesAreLimitedToTheCeilingAndAMinimum) {
  for (const auto& [asked, played] : {std::pair{30000.0f, 19999.0}, {0.0f, 0.001}, {-50.0f, 0.001}}) {
    Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
    h.context.loopCount = 0;
    GeneratorBlock b;
    b.startFrequency = asked;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    const Signal out = h.Run(8);
    // The low cases complete far less than a period in 8192 samples, so they are judged by how
    // high the sine has climbed, about 0.00106. A frequency of exactly 0 would leave the peak at 0
    // and fail.
    if (played > 1) {
      EXPECT_NEAR(sndsignal::PeakFrequency(out[0], 19900, 20000, 1), played, 1.0);
    } else {
      // 0.001 Hz: after 8191 samples the phase has barely left 0.
      EXPECT_NEAR(sndsignal::Peak(out[0]), 0.98855 * sin(sndsignal::kTwoPi * played * 8191 / kRate), 1e-5);
    }
  }
}

TEST(SignalGenerator, PinkNoiseStaysWithinFullScale) {
  SndSignalGeneratorResetNoiseSeed();
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 0;
  GeneratorBlock b;
  b.waveform = 5;
  // 12 dB is a gain of about 4, which makes the bound of 1.0 a real test; the RMS check rules out
  // passing by silence.
  b.levelDb = 12;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const Signal out = h.Run(100);
  EXPECT_LE(sndsignal::Peak(out[0]), 1.0);
  EXPECT_GT(sndsignal::Rms(out[0]), 0.3);
}

TEST(SignalGenerator, WhiteNoiseFollowsTheSharedSeed) {
  // The seed is shared between voices, so it has to be reset before the start for the sequence to
  // be predictable.
  SndSignalGeneratorResetNoiseSeed();
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 0;
  GeneratorBlock b;
  b.waveform = 4;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> x = h.Pull();
  uint32_t seed = 22222;
  for (uint32_t i = 0; i < 16; ++i) {
    // The product wraps modulo 2^32 and the seed advances before each sample is taken. Read as
    // signed and divided by 2^31 it lies in [-1, 1); the first value is about -0.13307.
    seed = seed * 196314165u + 907633515u;
    EXPECT_FLOAT_EQ(x[i], float(int32_t(seed) / 2147483648.0)) << i;
  }
}

TEST(SignalGenerator, ALevelChangeGlidesOverATenthOfASecond) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  h.context.loopCount = 0;
  GeneratorBlock b;
  b.startFrequency = 1000;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  // One buffer at the old level comes first, so the glide is measured from sample 0 of the next
  // run.
  h.Pull();
  ASSERT_EQ(h.SetParam(0, -96.0f), SND_Success);
  const Signal out = h.Run(8);
  // The 1 kHz envelope over 48-sample periods: falling by 0.01 per period.
  for (const size_t at : {480u, 2400u, 4320u}) {
    const double peak = sndsignal::Peak(out[0], at, at + 48) / 0.98855;
    // The fall is linear in amplitude, 1/4800 per sample: about 0.9 at 480, 0.5 at 2400 and 0.1 at
    // 4320. A window of 48 samples is one full period and so always holds a peak.
    EXPECT_NEAR(peak, 1.0 - (at + 1) * 10.0 / 48000.0, 0.015) << at;
  }
  // After 4800 samples the level rests at -96 dB, a gain of 1.585e-5, just under this bound.
  EXPECT_LT(sndsignal::Peak(out[0], 4820), 2e-5);
}

TEST(SignalGenerator, ACycleOfNoLengthSweepsFinitely) {
  // Progress through a cycle of 0 samples would be 0 / 0, so both sweep shapes are checked for NaN
  // and infinity.
  for (const int32_t shape : {0, 1}) {
    Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
    h.context.loopCount = 0;
    GeneratorBlock b;
    b.sweep = 1;
    b.sweepShape = shape;
    b.startFrequency = 1000;
    b.endFrequency = 100;
    b.envelopeMode = 1;  // all four times 0: a cycle of 0 samples
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    const Signal out = h.Run(4);
    ASSERT_EQ(out[0].size(), 4u * kFrame);
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(sndsignal::Peak(out[0]), 0.5);  // the envelope stands at 1
  }
  // Without endless looping the same empty cycle ends the voice on its first buffer, with no
  // samples.
  Harness finite(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  GeneratorBlock b;
  b.envelopeMode = 1;
  ASSERT_EQ(finite.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_EQ(finite.Pull().size(), 0u);
  EXPECT_EQ(finite.last.b.eState, SND_NoMoreData);
}

// Attack, decay and release last 480 samples each and the sustain 960, together 2400. -6.0206 dB
// is a sustain gain of 0.5.
TEST(SignalGenerator, TheEnvelopeRisesDecaysSustainsAndReleases) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR);
  GeneratorBlock b;
  b.envelopeMode = 1;
  b.attack = 0.01f;
  b.decay = 0.01f;
  b.sustain = 0.02f;
  b.sustainLevelDb = -6.0206f;
  b.release = 0.01f;
  b.startFrequency = 12000;  // four samples a period, one on each peak
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 50.0f);
  const Signal out = h.Run(10);
  ASSERT_EQ(out[0].size(), 2400u);
  const auto level = [&](size_t at) { return sndsignal::Peak(out[0], at, at + 10) / 0.98855; };
  EXPECT_NEAR(level(235), 0.5, 0.01);  // peaks up to sample 244 of the 480-sample attack
  EXPECT_NEAR(level(470), 1.0, 0.01);
  // Half way through the decay from 1 to 0.5.
  EXPECT_NEAR(level(720), 0.75, 0.01);
  EXPECT_NEAR(level(1200), 0.5, 0.001);
  // The release runs from 1920 to 2400, so 2160 is its middle, half of 0.5.
  EXPECT_NEAR(level(2160), 0.25, 0.01);
  // The peak at 2391 is still 9 / 480 x 0.5 = 0.0094, barely inside the tolerance.
  EXPECT_NEAR(level(2390), 0.0, 0.01);
}

TEST(SignalGenerator, OtherWaveformsAreSilentWithTheEnvelopeTiming) {
  Harness h(SND_PLUGIN_ID_SIGNAL_GENERATOR, SND_CHANNEL_CONFIG_STEREO);
  GeneratorBlock b;
  b.waveform = 9;
  b.channelMask = 3;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_EQ(h.audioFormat.channelConfig, SND_CHANNEL_CONFIG_STEREO);
  const Signal out = h.Run(100);
  // The voice keeps the 48480 samples of the default timing, although it has nothing to play.
  EXPECT_EQ(out[0].size(), 48480u);
  EXPECT_EQ(sndsignal::Peak(out[0]), 0.0);
  EXPECT_EQ(sndsignal::Peak(out[1]), 0.0);
}

TEST(SignalGenerator, PinkNoiseWithoutMemoryFailsInit) {
  GeneratorBlock b;
  b.waveform = 5;
  const std::vector<SNDRESULT> results = StartWithEachMallocFailing(SND_PLUGIN_ID_SIGNAL_GENERATOR, sndcontent::pluginBlock(b), [](Harness&) {});
  // One result is expected for each failed allocation, so a change in how many blocks pink noise
  // allocates at its start also fails here.
  EXPECT_EQ(results, (std::vector<SNDRESULT>{SND_InsufficientMemory, SND_InsufficientMemory, SND_InsufficientMemory}));
}

}  // namespace
