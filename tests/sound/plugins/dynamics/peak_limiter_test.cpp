// Peak limiter: the look-ahead delay, the settled gain of a loud sine, the
// tail, rebuilding on a new look-ahead, linked and per-channel detection,
// and the per-sample loop against a model.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "DynamicsTestSupport.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dynamics/SndPeakLimiter.h"

namespace peak_limiter_test {

namespace {

using namespace dyntest;

// The limiter's routines over a whole signal whose first buffer has
// `firstFrames`. The state is kept in floats, as the limiter declares it:
// the fast power quantises its exponent to 2^-16 of an octave, so only the
// same float exponent gives the same gain to 1e-6.
Signal Model(const Signal& in, bool linked, uint32_t L, float threshold, float ratio, float release,
             uint32_t firstFrames) {
  const float attack = float(exp(-4.4 / L)), rel = float(exp(-2.2 / (double(release) * kRate)));
  const float slope = float(double(1.0f / ratio - 1.0f) * 0.05);  // the factor in float, the product in double
  auto target = [&](float peak) { return std::max(8.68589f * DSP::FastLn(peak) - threshold, 0.0f); };
  struct State {
    float g = 0, peak = 0;
    uint32_t hold = 0;
  };
  const size_t channels = in.size(), n = in[0].size(), scan = std::min<size_t>(L, std::min<size_t>(n, firstFrames));
  std::vector<State> states(linked ? 1 : channels);
  for (size_t c = 0; c < channels; ++c) {
    State& s = states[linked ? 0 : c];
    for (size_t i = 0; i < scan; ++i) {
      const float a = fabsf(in[c][i]);
      if (linked ? a > s.peak : a >= s.peak) s.hold = uint32_t(scan - i);
      s.peak = std::max(s.peak, a);
    }
  }
  // The input, then the silence of the tail.
  auto x = [&](size_t c, size_t i) { return i < n ? in[c][i] : 0.0f; };
  Signal out(channels, std::vector<float>(n + L, 0.0f));
  auto gainOf = [&](State& s, float& t, float a) {
    if (s.hold != 0 && a <= s.peak) {
      --s.hold;
    } else {
      s.peak = a;
      s.hold = L;
      t = target(a);
    }
    s.g = t + (s.g - t) * (t - s.g >= 0 ? attack : rel);
    const float y = slope * s.g;
    return y < -37.0f ? 0.0f : DSP::FastPow10(y, DSP::kPow10Decimal);
  };
  if (linked) {
    float t = target(states[0].peak);
    for (size_t i = 0; i < n + L; ++i) {
      float m = 0;
      for (size_t c = 0; c < channels; ++c) m = std::max(m, fabsf(x(c, i)));
      const float gain = gainOf(states[0], t, m);
      for (size_t c = 0; c < channels; ++c) out[c][i] = i >= L ? in[c][i - L] * gain : 0.0f;
    }
  } else {
    for (size_t c = 0; c < channels; ++c) {
      float t = target(states[c].peak);
      for (size_t i = 0; i < n + L; ++i) {
        const float gain = gainOf(states[c], t, fabsf(x(c, i)));
        out[c][i] = i >= L ? in[c][i - L] * gain : 0.0f;
      }
    }
  }
  return out;
}

TEST(PeakLimiter, AQuietSineComesOutLookAheadLateScaledByTheFastPowerAtZero) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.PluginAs<CSndPeakLimiterEffect>().LookAheadFrames(), 480u);
  const std::vector<float> x = sndsignal::Sine(1000, 0.1, 4 * kFrame);
  const Signal out = h.Run(Both(x));
  const float unity = DSP::FastPow10(0.0f, DSP::kPow10Decimal);
  for (uint32_t c = 0; c < 2; ++c) {
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(out[c][i], 0.0f) << i;
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[c][i + 480], x[i] * unity) << i;
  }
}

TEST(PeakLimiter, AFullScaleSineSettlesTenPointEightDecibelsDown) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x = sndsignal::Sine(1000, 1.0, 24 * kFrame);
  const Signal out = h.Run(Both(x));
  // Before the input's end: after it the tail's silence lets the hold run out.
  const size_t to = x.size();
  EXPECT_NEAR(sndsignal::Db(sndsignal::Rms(out[0], to - 4800, to) / sndsignal::Rms(x, to - 5280, to - 480)), -10.8,
              0.02);
}

TEST(PeakLimiter, TheTailIsTheLookAheadThenTheEnd) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x(3 * kFrame + 1000, 0.1f);
  const Signal out = h.Run(Both(x));
  EXPECT_EQ(h.tailBuffers, 1u);  // 24 frames of tail in the last input buffer, 456 in the next
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  ASSERT_EQ(out[0].size(), 5 * kFrame);
  const float delayed = 0.1f * DSP::FastPow10(0.0f, DSP::kPow10Decimal);
  EXPECT_EQ(out[0][x.size() + 479], delayed);
  EXPECT_EQ(out[0][x.size() + 480], 0.0f);
}

TEST(PeakLimiter, ANewLookAheadRebuildsAndRestartsFromSilence) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x(kFrame, 0.1f);
  Signal out;
  h.Execute(Both(x), 0, SND_DataReady, &out);
  h.Execute(Both(x), 0, SND_DataReady, &out);
  EXPECT_NE(out[0][kFrame], 0.0f);  // the delay is full
  ASSERT_EQ(h.SetParam(2, 0.005f), SND_Success);
  out.clear();
  h.Execute(Both(x), 0, SND_DataReady, &out);
  EXPECT_EQ(h.PluginAs<CSndPeakLimiterEffect>().LookAheadFrames(), 240u);
  EXPECT_EQ(out[0][239], 0.0f);
  EXPECT_EQ(out[1][240], 0.1f * DSP::FastPow10(0.0f, DSP::kPow10Decimal));
}

TEST(PeakLimiter, ANewRatioTakesEffectAtTheNextBuffer) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x(kFrame, 1.0f);  // 12 dB over the threshold
  Signal out;
  for (int k = 0; k < 4; ++k) h.Execute(Signal{x}, 0, SND_DataReady, &out);
  EXPECT_NEAR(sndsignal::Db(out[0].back()), -10.8, 0.02);
  ASSERT_EQ(h.SetParam(1, 4.0f), SND_Success);  // 12 x 3/4 = 9 dB down
  for (int k = 0; k < 4; ++k) h.Execute(Signal{x}, 0, SND_DataReady, &out);
  EXPECT_NEAR(sndsignal::Db(out[0].back()), -9.0, 0.02);
}

// One that is not a number is the default, 10 ms.
TEST(PeakLimiter, ALookAheadShorterThanAFrameIsOneFrame) {
  for (const float lookAhead : {0.0f, 1e-6f, -1.0f, NAN}) {
    Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
    sndcontent::PeakLimiterBlock block;
    block.lookAhead = lookAhead;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    const uint32_t frames = std::isnan(lookAhead) ? 480u : 1u;
    EXPECT_EQ(h.PluginAs<CSndPeakLimiterEffect>().LookAheadFrames(), frames) << lookAhead;
    const std::vector<float> x = sndsignal::Ramp(0.0f, 0.1f, kFrame);
    Signal out;
    h.Execute(Both(x), 0, SND_DataReady, &out);
    EXPECT_FLOAT_EQ(out[0][frames + 9], x[9] * 0.999039f) << lookAhead;
  }
}

TEST(PeakLimiter, AnImpulseLeavesTheDelayWithTheGainAlreadyDown) {
  Harness h(SND_PLUGIN_ID_PEAK_LIMITER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(), SND_Success);
  const Signal out = h.Run(Signal{sndsignal::Impulse(2 * kFrame, 100)});
  // Target 12 dB, steady gain 10^(-0.54) = -10.8 dB: the gain has come down
  // from the first frame, since the detector read the look-ahead first.
  // (The hold it found ends when the scan does, 200 frames before the
  // impulse leaves, so it has released a little by then.)
  EXPECT_LT(sndsignal::Db(out[0][580]), -9.9);
  EXPECT_GT(sndsignal::Db(out[0][580]), -10.82);
}

TEST(PeakLimiter, LinkedChannelsAreLoweredTogetherPerChannelOnlyTheLoudOne) {
  const std::vector<float> loud = sndsignal::Sine(1000, 1.0, 8 * kFrame), quiet = sndsignal::Sine(300, 0.1, 8 * kFrame);
  for (const uint8_t link : {1, 0}) {
    Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
    sndcontent::PeakLimiterBlock block;
    block.link = link;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    const Signal out = h.Run(Signal{loud, quiet});
    const size_t from = 7 * kFrame, to = 8 * kFrame;
    const double quietDb = sndsignal::Db(sndsignal::Rms(out[1], from + 480, to + 480) / sndsignal::Rms(quiet, from, to));
    EXPECT_NEAR(quietDb, link ? -10.8 : -0.008, 0.05) << int(link);
  }
}

// The loop within 1e-6 of the model: bursts over noise, both routines,
// stereo, with a hold that runs out between the bursts.
TEST(PeakLimiter, TheLoopFollowsItsModel) {
  const uint32_t n = 12 * kFrame;
  Signal in = {sndsignal::Noise(n, 1, 0.05), sndsignal::Noise(n, 2, 0.05)};
  for (uint32_t i = 0; i < n; ++i) {
    if ((i / 2000) % 3 == 1) in[0][i] *= 18.0f;
    if ((i / 1500) % 4 == 2) in[1][i] *= 12.0f;
  }
  in[0][7] = 0.9f;  // a peak the priming finds
  for (const uint8_t link : {0, 1}) {
    Harness h(SND_PLUGIN_ID_PEAK_LIMITER);
    sndcontent::PeakLimiterBlock block;
    block.link = link;
    block.thresholdDb = -9.0f;
    block.ratio = 6.0f;
    block.release = 0.05f;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(block)), SND_Success);
    const Signal out = h.Run(in);
    const Signal model = Model(in, link != 0, 480, -9.0f, 6.0f, 0.05f, kFrame);
    for (uint32_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < n + 480; ++i) ASSERT_NEAR(out[c][i], model[c][i], 1e-6) << "link " << int(link) << " at " << i;
  }
}

}  // namespace

}  // namespace peak_limiter_test
