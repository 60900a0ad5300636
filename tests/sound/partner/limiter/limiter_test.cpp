// The limiter's look-ahead and tail, its gain on quiet and loud signals,
// channel linking, the per-sample loop against a double model, the gain
// curve, and its formats.
#include <gtest/gtest.h>
#include <math.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "LimiterTestSupport.h"

namespace {

using namespace limtest;

// Drives the limiter through the harness and checks what comes out against a delayed copy of the
// input, against a second run, or against the double model. Signals quiet enough to escape
// limiting show the delay and the make-up gain by themselves; bursts and loud noise bring in the
// envelope and the gain curve. Most expectations count on a look-ahead of 55 frames at 48000,
// which the output carries as leading silence and as a tail after the data. This constant is the
// gain left on a quiet signal at default settings, 0.01 dB under full scale.
const float kCeilingGain = float(pow(10.0, -0.01 / 20.0));

// Output frame i against the input L frames earlier times `gain`.
void ExpectDelayedBy(const Signal& in, const Signal& out, uint32_t L, double gain, double tolerance) {
  for (size_t c = 0; c < in.size(); ++c)
    for (size_t i = 0; i < in[c].size(); ++i) {
      // The output has to run L frames past the input, which holds only because the harness also
      // collects the tail.
      ASSERT_NEAR(out[c][i + L], in[c][i] * gain, tolerance) << "channel " << c << " frame " << i;
      if (i < L) ASSERT_EQ(out[c][i], 0.0f) << "channel " << c << " frame " << i;
    }
}

TEST(Limiter, LookAheadAndTailFollowTheRate) {
  struct Case {
    uint32_t rate;
    // Both lengths are truncated: 48000 * 0.00085 is 40.8 and gives 40, 48000 * 0.000325 is 15.6
    // and gives 15. The first and last rates are the edges of the accepted range.
    uint32_t ramp, window, lookAhead;
  } cases[] = {{3077, 2, 1, 3}, {44100, 37, 14, 51}, {48000, 40, 15, 55}, {129411, 109, 42, 151}};
  for (const Case& c : cases) {
    const SndLimiterLengths len = SndLimiterLengthsAt(c.rate);
    EXPECT_EQ(len.ramp, c.ramp) << c.rate;
    EXPECT_EQ(len.window, c.window) << c.rate;
    EXPECT_EQ(len.lookAhead, c.lookAhead) << c.rate;
    for (SndChannelConfig config : {kMono, kStereo}) {
      Harness h(config, c.rate);
      ASSERT_EQ(h.Start(), SND_Success) << c.rate;
      EXPECT_EQ(h.Effect().TailFrames(), c.lookAhead) << c.rate;
      // A quiet signal comes out L frames late, unchanged but for the ceiling.
      const std::vector<float> x = sndsignal::Sine(440, 0.001, 3000, c.rate);
      const Signal in(SndChannelCount(config), x);
      ExpectDelayedBy(in, h.Run(in), c.lookAhead, kCeilingGain, 2e-8);
    }
  }
  // Below 3,077 Hz the smoothing window has no sample; above 129,411 Hz the
  // look-ahead does not fit its lines.
  for (uint32_t rate : {0u, 1000u, 3076u, 130000u})
    for (SndChannelConfig config : {kMono, kStereo, kSurround}) {
      Harness h(config, rate);
      EXPECT_EQ(h.Start(), SND_UnsupportedChannelConfig) << rate;
    }
}

// The last data buffer keeps the tail when it has room for 55 frames;
// otherwise empty buffers follow until 55 frames have come after the data.
TEST(Limiter, TheTailFlushesTheLookAheadLines) {
  struct Case {
    uint32_t frames;
    // With buffers of 1024 frames, 969 data frames leave exactly the 55 the tail needs. 970 leave
    // 54, so one empty buffer has to follow, while 1500 put 476 in the second buffer and leave
    // ample room.
    uint32_t tailBuffers;
  } cases[] = {{969, 0}, {970, 1}, {1023, 1}, {2048, 1}, {1500, 0}};
  for (const Case& c : cases) {
    Harness h;
    ASSERT_EQ(h.Start(), SND_Success);
    const std::vector<float> x = sndsignal::Sine(440, 0.1, c.frames);
    const Signal out = h.Run({x, x});
    EXPECT_EQ(h.tailBuffers, c.tailBuffers) << c.frames;
    EXPECT_EQ(h.last.b.eState, SND_NoMoreData) << c.frames;
    ASSERT_GE(out[0].size(), c.frames + 55u) << c.frames;
    // The last input sample has come out.
    EXPECT_NEAR(out[0][c.frames + 54], x.back() * kCeilingGain, 1e-6) << c.frames;
  }
}

TEST(Limiter, AQuietSignalComesOutLateByTheLookAheadAtTheCeiling) {
  struct Case {
    SndChannelConfig config;
    uint32_t rate;
    float threshold;
    // The make-up gain is the threshold turned positive, less 0.01 dB: -12 gives 11.99. At -36 it
    // is still 23.99, because the threshold stops acting at -24.
    double gainDb;
  } cases[] = {
      {kMono, 44100, 0, -0.01},   {kStereo, 48000, 0, -0.01},      {kSurround, 48000, 0, -0.01},
      {kStereo, 48000, -12, 11.99}, {kStereo, 48000, -24, 23.99}, {kMono, 48000, -36, 23.99},
  };
  for (const Case& c : cases) {
    Harness h(c.config, c.rate);
    ASSERT_EQ(h.Start(), SND_Success);
    h.SetParam(1, c.threshold);
    const uint32_t channels = SndChannelCount(c.config);
    Signal in;
    // Each channel has its own frequency, so output written to the wrong channel would fail the
    // comparison.
    for (uint32_t k = 0; k < channels; ++k) in.push_back(sndsignal::Sine(300 + 100 * k, 0.001, 3000, c.rate));
    const Signal out = h.Run(in);
    const uint32_t L = SndLimiterLengthsAt(c.rate).lookAhead;
    ExpectDelayedBy(in, out, L, pow(10.0, c.gainDb / 20.0), 2e-8);
  }
}

TEST(Limiter, ThresholdsBelowMinus24ActAsMinus24) {
  const std::vector<float> x = sndsignal::Sine(200, 0.02, 4000);
  auto run = [&](float threshold) {
    Harness h;
    EXPECT_EQ(h.Start(), SND_Success);
    h.SetParam(1, threshold);
    return h.Run({x, x});
  };
  const Signal at24 = run(-24);
  EXPECT_EQ(run(-30), at24);
  EXPECT_EQ(run(-36), at24);
  // Shows that the threshold does change this signal, without which the two equalities above would
  // prove nothing.
  EXPECT_NE(run(-20), at24);
}

TEST(Limiter, SamplesBeyondFourAreClippedBeforeLimiting) {
  std::vector<float> x = sndsignal::Sine(200, 0.5, 3000);
  Harness a, b;
  ASSERT_EQ(a.Start(), SND_Success);
  ASSERT_EQ(b.Start(), SND_Success);
  // The input is first scaled by 0.25118864, so 4.0 becomes 1.005 and is already clipped to 1,
  // just as 9.5 is. The two runs must therefore match bit for bit.
  x[1000] = 4.0f;
  const Signal atFour = a.Run({x, x});
  x[1000] = 9.5f;
  EXPECT_EQ(b.Run({x, x}), atFour);
}

TEST(Limiter, ChannelsShareTheLoudestChannelsGain) {
  std::vector<float> loud = sndsignal::Noise(20000, 3, 2.0);
  // The quiet opening covers the raised gain and the rest covers limiting, so the linking is
  // tested in both states.
  for (size_t i = 0; i < 6000; ++i) loud[i] *= 0.01f;  // quiet, then loud
  const std::vector<float> quiet = sndsignal::Sine(500, 0.01, 20000);
  Harness mono(kMono), stereo, pair;
  ASSERT_EQ(mono.Start(), SND_Success);
  ASSERT_EQ(stereo.Start(), SND_Success);
  ASSERT_EQ(pair.Start(), SND_Success);
  const Signal alone = mono.Run({loud});
  const Signal withSilence = stereo.Run({loud, std::vector<float>(loud.size(), 0.0f)});
  // A silent second channel must not influence the detector, so the left output equals the mono
  // run exactly.
  EXPECT_EQ(withSilence[0], alone[0]);
  for (float v : withSilence[1]) ASSERT_EQ(v, 0.0f);
  // A quiet second channel gets the loud one's gain, sample by sample.
  const Signal both = pair.Run({loud, quiet});
  const uint32_t L = 55;
  bool limited = false;
  for (size_t i = 0; i < loud.size(); ++i) {
    // Near zero the quotient of output and input is mostly rounding error, so such samples are
    // left out.
    if (fabsf(loud[i]) < 0.05f || fabsf(quiet[i]) < 1e-3f) continue;
    const double gLoud = both[0][i + L] / loud[i], gQuiet = both[1][i + L] / quiet[i];
    ASSERT_NEAR(gQuiet, gLoud, 1e-4 * gLoud) << i;
    // Guards against a run in which the limiter hardly acted and equal gains would mean little.
    limited |= gLoud < 0.5;
  }
  EXPECT_TRUE(limited);
}

// 30 s of noise bursts up to +12 dBFS, with changing settings per run.
TEST(Limiter, FollowsTheDoubleModelOfItsSteps) {
  struct Case {
    SndChannelConfig config;
    // The second case has a release of 120 ms against a limit of 5 for mode 2, so 115 ms go to the
    // slow release. The third has 2 ms against 15 for mode 5, so nothing is passed on.
    Settings settings;
    uint32_t seconds;
  } cases[] = {
      {kStereo, {}, 30},
      {kSurround, {-3, -9, 50, 120, 2}, 6},
      {kMono, {-1, -20, 100, 2, 5}, 6},
  };
  for (const Case& c : cases) {
    const uint32_t channels = SndChannelCount(c.config), frames = c.seconds * 48000;
    Signal in;
    for (uint32_t k = 0; k < channels; ++k) {
      std::vector<float> x = sndsignal::Noise(frames, 11 + k, 1.0);
      // Bursts of 0.1 to 0.4 s whose levels climb from -40 to +12 dBFS.
      for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t burst = i / 4800;
        // The decibel term advances by 7 modulo 53, so burst 0 has -40 and burst 8 wraps round to
        // -37. The 3 per channel keeps the channels at different levels, and every fourth burst is
        // silent to let the gain recover.
        const double level = pow(10.0, (-40.0 + double((burst * 7 + k * 3) % 53)) / 20.0) * 4.0;
        x[i] = float(x[i] * level * ((burst % 4) == 3 ? 0.0 : 1.0));
      }
      in.push_back(std::move(x));
    }
    Harness h(c.config);
    ASSERT_EQ(h.Start(), SND_Success);
    h.SetParam(0, float(c.settings.ceiling));
    h.SetParam(1, float(c.settings.threshold));
    h.SetParam(2, float(c.settings.knee));
    h.SetParam(3, float(c.settings.release));
    h.SetParam(4, float(c.settings.mode));
    // The model's output is 55 frames longer than the input, so the comparison below covers the
    // tail as well.
    const Signal out = h.Run(in), model = Model(in, c.settings);
    double worst = 0;
    for (uint32_t k = 0; k < channels; ++k)
      for (size_t i = 0; i < model[k].size(); ++i) worst = std::max(worst, fabs(double(out[k][i]) - model[k][i]));
    EXPECT_LT(worst, 1e-4) << channels << " channels";
    EXPECT_LE(sndsignal::Peak(out[0]), pow(10.0, (c.settings.ceiling - 0.01) / 20.0) + 1e-4);
  }
}

TEST(Limiter, GainTableFollowsItsFormula) {
  for (float knee : {0.0f, 50.0f, 100.0f})
    for (float threshold : {0.0f, -10.0f}) {
      Harness h;
      ASSERT_EQ(h.Start(), SND_Success);
      h.SetParam(2, knee);
      h.SetParam(1, threshold);
      // A short silent run makes the effect take up the new settings before its table is read.
      h.Run({std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f)});
      const float* table = h.Effect().Process()->Stereo()->GainTable();
      const std::vector<double> want = GainCurve(threshold - 12.0, knee);
      // Exact equality: the effect's entry must be the double result rounded once to float.
      for (int i = 0; i < 600; ++i) ASSERT_EQ(table[i], float(want[size_t(i)])) << knee << " " << i;
    }
}

TEST(Limiter, FormatsOtherThanMonoStereoAnd51AreRefused) {
  struct Case {
    SndChannelConfig config;
    SNDRESULT result;
    uint32_t tail;
  } cases[] = {
      {kMono, SND_Success, 55},
      {kSurround, SND_Success, 55},
      {SndStandardChannelConfig(0x63F), SND_Fail, 0},
      {SndStandardChannelConfig(0x33), SND_UnsupportedChannelConfig, 0},
      {SndAnonymousChannelConfig(2), SND_UnsupportedChannelConfig, 0},
  };
  for (const Case& c : cases) {
    Harness h(c.config);
    EXPECT_EQ(h.Start(), c.result) << std::hex << c.config;
    EXPECT_EQ(h.Effect().TailFrames(), c.tail) << std::hex << c.config;
    h.Stop();
  }
}

TEST(Limiter, MonitorRecordShowsTheLayoutGainAndLevels) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  const Signal in = {std::vector<float>(1024, 0.5f), std::vector<float>(1024, -0.25f)};
  Signal out;
  // One block of 1024 frames is longer than the delay, so the constant input has reached the
  // output and the levels in the record are those of real samples.
  h.Execute(in, 0, SND_DataReady, &out);
  MultiChannelLimiterProcess& p = *h.Effect().Process();
  ASSERT_EQ(p.GetMonitorDataSize(), 24u);
  float record[6];
  p.GetMonitorData(record);
  uint32_t word;
  // The first word is an integer bit pattern, so it is copied out rather than read as a float.
  memcpy(&word, record, 4);
  EXPECT_EQ(word, 0x3102u);
  EXPECT_GT(record[1], 1.0f);                 // the quiet start's gain, up to +12 dB
  EXPECT_NEAR(record[2], 0.5f, 1e-6);          // delayed input, undone from -12 dB
  EXPECT_NEAR(record[3], -0.25f, 1e-6);
  EXPECT_EQ(record[4], *std::max_element(out[0].begin(), out[0].end()));
  // Both channels get the same gain, so their output levels keep the input's ratio of -0.25 to
  // 0.5, sign included.
  EXPECT_NEAR(record[5], -0.5f * record[4], 1e-6);
}

}  // namespace
