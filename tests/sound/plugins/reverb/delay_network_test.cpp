// The delay-network reverb: its lines and coefficients, against a
// double-precision model of the network, its layouts, decay and lifecycle.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "ReverbTestSupport.h"
#include "sound/plugins/reverb/SndDelayNetworkReverb.h"

namespace {

using namespace reverbtest;
using sndsignal::Impulse;

CSndDelayNetworkReverbEffect& Net(Harness& h) { return h.PluginAs<CSndDelayNetworkReverbEffect>(); }

// The signs of each line in the left (row 0) and right (row 1) outputs.
constexpr int kTaps[2][16] = {
    {+1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1},
    {+1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1},
};

// The network in double precision, one frame at a time, for a stereo
// buffer with constant levels and a pre-delay of `pre` samples: what the
// effect computes in floats.
Signal Model(const Signal& in, const std::vector<uint32_t>& lengths, double t, double h, double dry, double wet,
             uint32_t pre = 0) {
  // `lengths` must be in ascending order, since its last entry is taken as the longest line, and
  // may hold at most 16 entries, the width of kTaps. `h` must not be 0, because 1 / h is taken
  // below.
  const size_t n = lengths.size(), frames = in[0].size();
  const double fs = 48000.0, lmax = lengths.back();
  const double e = log10(pow(0.001, lmax / (fs * t)));
  double a = 1.0 - h * h;
  // `e` is negative, so a ratio above 1 makes `a` negative and the poles positive. The limit puts
  // the longest line's pole at 1, as 0.5756462732485115 x 1.737177927613007 = 1; shorter lines
  // have a smaller |log10(gi)| and stay below it.
  if (a * e * 0.5756462732485115 > 1.0) a = 1.737177927613007 / e;
  std::vector<double> g(n), b(n), y(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    // The gain one pass through the line needs for a loss of 60 dB in `t` seconds: 653 samples at
    // 4 s give 0.001^(653 / 192000) = 0.977, about 0.2 dB down.
    const double gi = pow(0.001, lengths[i] / (fs * t));
    b[i] = log10(gi) * 0.5756462732485115 * a;
    // The one-pole filter's gain at zero frequency is g / (1 - b), so this factor keeps it at `gi`
    // whatever the pole is.
    g[i] = gi * (1.0 - b[i]);
  }
  // t0 + t1 = 1 leaves the lowest frequencies alone, and t0 - t1 = h is the gain at half the
  // sample rate. For h = 2: f = 1/3, t0 = 1.5, t1 = -0.5.
  const double r = 1.0 / h, f = (1.0 - r) / (1.0 + r), t0 = 1.0 / (1.0 - f), t1 = -f / (1.0 - f);
  const double pole = 1.0 - 62.831856 / fs;
  std::vector<std::vector<double>> line(n);
  for (size_t k = 0; k < n; ++k) line[k].assign(lengths[k], 0.0);
  std::vector<double> delayed(pre, 0.0);
  size_t pos = 0;
  double m1 = 0, v1 = 0, p1 = 0;
  Signal out(2, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0, o[2] = {0, 0};
    for (size_t k = 0; k < n; ++k) {
      // The slot read here is overwritten at the end of the same frame, so a sample returns
      // exactly lengths[k] frames later. Every line is read before any is written, because the
      // feedback needs the whole sum.
      const double d = line[k][pos % lengths[k]];
      y[k] = b[k] * y[k] + g[k] * d;
      sum += y[k];
      for (int c = 0; c < 2; ++c) o[c] += kTaps[c][k] * y[k];
    }
    const double m = double(in[0][i]) + in[1][i];
    for (int c = 0; c < 2; ++c) out[c][i] = float(dry * in[c][i] + wet * o[c]);
    // The summed input loses its constant part here (a zero at 0 Hz, a pole just below 1), so an
    // offset does not build up in the loop.
    const double v = pole * v1 + m - m1;
    m1 = m;
    v1 = v;
    double p = v;
    // The swap takes out the sample stored `pre` frames ago and leaves the new one in its slot.
    // With no pre-delay it must be skipped, as the modulo would divide by zero.
    if (pre) std::swap(p, delayed[pos % pre]);
    const double tc = t0 * p + t1 * p1;
    p1 = p;
    // Each line is fed its neighbour's output less 2/n of the sum. That mixing is orthogonal and
    // keeps the energy, so all decay comes from the `g` and `b` of the lines.
    for (size_t k = 0; k < n; ++k) line[k][pos % lengths[k]] = y[(k + 1) % n] - 2.0 / double(n) * sum + tc;
    ++pos;
  }
  return out;
}

TEST(DelayNetworkReverb, DefaultsAndCoefficients) {
  Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(Net(h).LineLength(0), 653u);
  // The tail is the default reverb time, 4 s x 48000.
  EXPECT_EQ(Net(h).TailFrames(), 192000u);
  for (uint32_t i = 1; i < 8; ++i) EXPECT_LT(Net(h).LineLength(i - 1), Net(h).LineLength(i));
  const struct {
    float ratio, t0, t1;
  } tones[] = {{4.0f, 2.5f, -1.5f}, {2.0f, 1.5f, -0.5f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
  for (const auto& c : tones) {
    h.SetParam(1, c.ratio);
    // New parameters reach the coefficients only in Execute, so a silent buffer is run before they
    // are read.
    h.Execute(Both(std::vector<float>(kFrame, 0.0f)), 0, SND_DataReady, nullptr);
    EXPECT_NEAR(Net(h).ToneT0(), c.t0, 1e-6) << c.ratio;
    EXPECT_NEAR(Net(h).ToneT1(), c.t1, 1e-6) << c.ratio;
    // At ratio 1 the factor 1 - h x h is 0, so the lines have no pole and all frequencies decay
    // alike.
    if (c.ratio == 1.0f) EXPECT_EQ(Net(h).LinePole(3), 0.0f);
  }
}

// Each of the sixteen lines is as long as the first prime at or after its
// delay time, so that no two lines share a period.
TEST(DelayNetworkReverb, EachLineIsTheFirstPrimeFromItsDelay) {
  const auto prime = [](uint32_t n) {
    if (n < 2) return false;
    for (uint32_t k = 2; k * k <= n; ++k)
      if (n % k == 0) return false;
    return true;
  };
  Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  const uint32_t sixteen = 16;
  ASSERT_EQ(h.Params()->SetParam(2, &sixteen, 4), SND_Success);
  h.Execute(Both(std::vector<float>(kFrame, 0.0f)), 0, SND_DataReady, nullptr);
  for (uint32_t i = 0; i < 16; ++i) {
    // Worked out in float and truncated; in double, a product close to a whole number could start
    // the search one sample away.
    uint32_t expected = uint32_t(kSndDelayNetworkDefaultDelays[i] * 0.001f * 48000.0f);
    while (!prime(expected)) ++expected;
    EXPECT_EQ(Net(h).LineLength(i), expected) << i;
  }
}

// Without a pre-delay and with one of 12.5 ms (600 samples).
TEST(DelayNetworkReverb, MatchesTheNetworkInDoublePrecision) {
  for (const float preDelay : {0.0f, 0.0125f}) {
    Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
    ASSERT_EQ(h.Start(), SND_Success);
    if (preDelay > 0.0f) ASSERT_EQ(h.SetParam(5, preDelay), SND_Success);  // set up at the first Execute
    const Signal in{sndsignal::Noise(8 * kFrame, 5, 0.5), std::vector<float>(8 * kFrame, 0.0f)};
    Signal out;
    for (size_t at = 0; at < in[0].size(); at += kFrame) h.Execute(in, at, SND_DataReady, &out);
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < 8; ++i) lengths.push_back(Net(h).LineLength(i));
    // The defaults: 4 s, ratio 2, dry -3 dB (0.708) and wet -10 dB (0.316).
    const Signal model = Model(in, lengths, 4.0, 2.0, 0.70794576, 0.31622776, preDelay > 0.0f ? 600 : 0);
    for (int c = 0; c < 2; ++c) {
      double err = 0, ref = 0;
      for (size_t i = 0; i < out[c].size(); ++i) {
        err += pow(double(out[c][i]) - model[c][i], 2);
        ref += pow(double(model[c][i]), 2);
      }
      // The right input is silent, so that channel's reference is reverberation alone and the dry
      // signal cannot hide an error in it.
      EXPECT_LT(10 * log10(err / ref), -100.0) << preDelay << " " << c;
      // The right input is silent, yet both outputs carry reverberation.
      EXPECT_GT(sndsignal::Rms(out[c], 2000), 1e-3) << preDelay << " " << c;
    }
  }
}

TEST(DelayNetworkReverb, RefusesWhatItCannotProcess) {
  const struct {
    SndChannelConfig config;
    uint32_t lines;
    SNDRESULT expected;
  } cases[] = {
      {SndStandardChannelConfig(0xB), 8, kSndUnsupportedChannelConfig},  // with the LFE
      {SndStandardChannelConfig(0x3F), 8, kSndUnsupportedChannelConfig},
      {SndAnonymousChannelConfig(2), 8, kSndUnsupportedChannelConfig},
      {SND_CHANNEL_CONFIG_STEREO, 6, SND_Fail},
      {SND_CHANNEL_CONFIG_STEREO, 0, SND_Fail},
      {SND_CHANNEL_CONFIG_STEREO, 16, SND_Success},
      {SND_CHANNEL_CONFIG_MONO_CENTER, 4, SND_Success},
      {SndStandardChannelConfig(0x7), 12, SND_Success},
  };
  for (const auto& c : cases) {
    plugintest::TestAlloc alloc;
    plugintest::FakeEffectContext context;
    auto* params = static_cast<CSndDelayNetworkReverbParams*>(SndCreateDelayNetworkReverbParams(&alloc));
    params->Init(&alloc, nullptr, 0);
    // Set after Init, which fills in the defaults, and before the effect's own Init, which judges
    // the count.
    params->lines = c.lines;
    auto* effect = static_cast<CSndDelayNetworkReverbEffect*>(
        static_cast<SND::ISndPluginEffect*>(SndCreateDelayNetworkReverbEffect(&alloc)));
    SndAudioFormat format = SndAudioFormat::Processing(48000, c.config);
    EXPECT_EQ(effect->Init(&alloc, &context, params, &format), c.expected) << std::hex << c.config << " " << c.lines;
    // A refused set-up leaves nothing to run: Execute passes the buffer.
    plugintest::TestBuffer b(c.config, 256);
    b.Fill(Signal(SndChannelCount(c.config), Impulse(256)), 0, SND_DataReady);
    effect->Execute(&b.b);
    if (c.expected != SND_Success) EXPECT_EQ(b.b.Channel(0)[0], 1.0f);
    effect->Term(&alloc);
    params->Term(&alloc);
    EXPECT_EQ(alloc.Leaks(), 0);
  }
}

// A line count set at run time that no routine serves: the set-up fails,
// nothing stays bound and buffers pass unchanged.
TEST(DelayNetworkReverb, RunTimeLineCountWithoutARoutinePassesTheBuffer) {
  Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(Net(h).Channels(), 2u);
  const uint32_t six = 6;
  h.Params()->SetParam(2, &six, 4);
  const Signal in = Both(sndsignal::Noise(kFrame, 8));
  Signal out;
  h.Execute(in, 0, SND_DataReady, &out);
  EXPECT_EQ(Net(h).Channels(), 0u);
  // The default dry level of -3 dB would have scaled the signal, so exact equality shows that no
  // processing took place.
  EXPECT_EQ(out, in);
}

TEST(DelayNetworkReverb, DecaysInTheReverbTimeAndStaysFinite) {
  for (uint32_t lines : {4u, 8u, 12u, 16u})
    for (float t : {1.0f, 4.0f}) {
      Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB, SND_CHANNEL_CONFIG_MONO_CENTER);
      ASSERT_EQ(h.Start(), SND_Success);
      h.Params()->SetParam(2, &lines, 4);
      h.SetParam(0, t);
      h.SetParam(1, 1.0f);
      // Without the dry impulse, the measured energy is the tail's alone.
      h.SetParam(3, -300.0f);
      // Rounded down to whole buffers: 1 s gives 57600 frames, cut to 56 x 1024 = 57344. The tail
      // is then some 70 dB down, well past the -35 dB that DecayTime reads.
      const uint32_t frames = uint32_t(t * 1.2 * kRate) / kFrame * kFrame;
      const Signal in{Impulse(frames)};
      Signal out;
      for (size_t at = 0; at < frames; at += kFrame) h.Execute(in, at, SND_DataReady, &out);
      EXPECT_NEAR(DecayTime(out[0]), t, 0.1 * t) << lines << " lines, " << t << " s";
    }
  Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
  ASSERT_EQ(h.Start(), SND_Success);
  const uint32_t lines = 16;
  h.Params()->SetParam(2, &lines, 4);
  const Signal in = Both(sndsignal::Noise(60 * 48000, 9));
  bool finite = true;
  for (size_t at = 0; at < in[0].size(); at += kFrame) {
    h.Execute(in, at, SND_DataReady, nullptr);
    // A NaN fails the comparison too, so this catches it as well as infinity and runaway growth.
    for (uint32_t i = 0; i < kFrame; ++i) finite &= fabsf(h.last.b.Channel(1)[i]) < 100.0f;
  }
  EXPECT_TRUE(finite);
}

TEST(DelayNetworkReverb, ParametersAndBlock) {
  dsptest::HeapAlloc alloc;
  auto* p = static_cast<CSndDelayNetworkReverbParams*>(SndCreateDelayNetworkReverbParams(&alloc));
  ASSERT_EQ(p->Init(&alloc, nullptr, 0), SND_Success);
  EXPECT_TRUE(p->reverbTime == 4.0f && p->hfRatio == 2.0f && p->lines == 8 && p->stored6 == 1 && p->changed);
  EXPECT_NEAR(p->dry, 0.7079458f, 1e-6);
  const float v = 12.5f;
  EXPECT_EQ(p->SetParam(24, &v, 4), SND_InvalidParameter);
  EXPECT_EQ(p->SetParam(0, nullptr, 4), SND_InvalidParameter);
  p->changed = 0;
  EXPECT_EQ(p->SetParam(0, &v, 4), SND_Success);
  EXPECT_EQ(p->changed, 0);  // read by every Execute
  EXPECT_EQ(p->SetParam(23, &v, 4), SND_Success);
  EXPECT_EQ(p->delaysMs[15], 12.5f);
  EXPECT_EQ(p->changed, 1);
  // A block claiming 20 custom times: 16 are read, nothing past them.
  std::vector<uint8_t> block(29 + 4 * 20, 0);
  // The count lies at byte 8, the custom flag at 25 and the times from 29 on. The last two are
  // unaligned, hence memcpy.
  const uint32_t lines = 20, custom = 1;
  memcpy(&block[8], &lines, 4);
  memcpy(&block[25], &custom, 4);
  for (int i = 0; i < 20; ++i) {
    const float ms = 10.0f + i;
    memcpy(&block[29 + 4 * i], &ms, 4);
  }
  EXPECT_EQ(p->SetParamBlock(block.data(), uint32_t(block.size())), SND_Success);
  // The count is stored as given; only the times are bounded, the sixteenth being 10 + 15 = 25 ms.
  EXPECT_EQ(p->lines, 20u);
  EXPECT_EQ(p->delaysMs[15], 25.0f);
  p->Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(DelayNetworkReverb, EachFailedAllocationAnswers52AndLeaksNothing) {
  plugintest::Format format;
  const std::vector<SNDRESULT> results = plugintest::StartWithEachMallocFailing(
      SndCreateDelayNetworkReverbEffect, SndCreateDelayNetworkReverbParams, {}, format);
  // Keeps the loop below from passing on an empty list.
  ASSERT_GE(results.size(), 4u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], SND_InsufficientMemory) << "Malloc " << i + 1;
}

TEST(DelayNetworkReverb, TailAndAuxiliaryBus) {
  Harness h(SND_PLUGIN_ID_DELAY_NETWORK_REVERB);
  h.context.onAuxBus = true;
  ASSERT_EQ(h.Start(), SND_Success);
  h.SetParam(0, 0.5f);
  const Signal out = h.Run(Both(Impulse(kFrame)));
  EXPECT_EQ(out[0][0], 0.0f);  // no dry signal on an auxiliary bus
  // 0.5 s is 24000 frames, rounded up to 24 buffers.
  EXPECT_EQ(h.tailBuffers, (24000u + kFrame - 1) / kFrame);
}

}  // namespace
