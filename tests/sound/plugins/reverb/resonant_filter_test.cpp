// The resonant filter bank: its layout, the active count, the pole radius
// bounds, one resonator's ringing and decay, and how the voice ends.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "ReverbTestSupport.h"
#include "sound/plugins/reverb/SndResonantFilter.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace {

using namespace reverbtest;
using sndsignal::Impulse;

struct Resonance {
  float frequency, bandwidth;
};

// The bank block: levels in dB, no randomisation, the given resonators.
std::vector<uint8_t> Block(const std::vector<Resonance>& list, float activePercent = 100.0f, float dryDb = 0.0f) {
  sndcontent::BlockWriter w;
  w.f32(dryDb).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(activePercent).u8(0).u8(0).u8(0).f32(0);
  w.u16(uint16_t(list.size()));
  for (const Resonance& r : list) w.f32(r.frequency).f32(0).f32(r.bandwidth);
  return w.bytes();
}

CSndResonantFilterEffect& Bank(Harness& h) { return h.PluginAs<CSndResonantFilterEffect>(); }

TEST(ResonantFilter, RefusesAnythingButALoneCentre) {
  for (SndChannelConfig config : {SND_CHANNEL_CONFIG_STEREO, SndStandardChannelConfig(0xC)}) {
    Harness h(SND_PLUGIN_ID_RESONANT_FILTER, config);
    EXPECT_EQ(h.Start(Block({{1000, 10}})), kSndUnsupportedChannelConfig) << std::hex << config;
  }
}

TEST(ResonantFilter, ActiveShareOfTheList) {
  const struct {
    uint32_t count;
    float percent;
    uint32_t active;
  } cases[] = {{5, 50, 3}, {5, 100, 5}, {5, 0, 0}, {4, 10, 0}, {4, 13, 1}, {3, 200, 3}};
  for (const auto& c : cases) {
    Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(Block(std::vector<Resonance>(c.count, {1000, 10}), c.percent)), SND_Success);
    EXPECT_EQ(Bank(h).ActiveCount(), c.active) << c.count << " at " << c.percent;
  }
}

TEST(ResonantFilter, PoleRadiusBounds) {
  const struct {
    float r, w, expected;
  } cases[] = {{0.5f, 1.0f, 0.75f}, {0.5f, 0.1f, 0.91190f}, {1.2f, 1.0f, 1.0f}, {0.9f, 1.0f, 0.9f},
               {0.5f, 0.0f, 1.0f},  {0.5f, 3.14159265f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(SndEnforcePoleRadiusBounds(c.r, c.w), c.expected, 1e-4) << c.r << " " << c.w;
}

// One resonator at 1 kHz, 10 Hz wide: it rings at its frequency, its
// envelope falls with the time constant 1 / (pi x bandwidth).
TEST(ResonantFilter, OneResonatorRingsAndDecays) {
  Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(Block({{1000, 10}})), SND_Success);
  const Signal in{Impulse(24 * kFrame)};
  Signal out;
  for (size_t at = 0; at < in[0].size(); at += kFrame) h.Execute(in, at, SND_DataReady, &out);
  std::vector<float> ring(out[0].begin() + 1, out[0].end());
  EXPECT_NEAR(sndsignal::PeakFrequency(ring, 900, 1100, 1), 1000.0, 10.0);
  // The envelope of two windows 0.1 s apart.
  const double a = sndsignal::Rms(ring, 4800, 9600), b = sndsignal::Rms(ring, 9600, 14400);
  const double tau = 0.1 / log(a / b);
  EXPECT_NEAR(tau, 1.0 / (10.0 * M_PI), 0.05 / (10.0 * M_PI));
}

// After the input ends the voice lives while the ringing is above -72 dB,
// then the state stays 17; a bandwidth of 0 is designed at 1 Hz and ends too.
TEST(ResonantFilter, VoiceEndsWhenTheRingingFades) {
  for (float bandwidth : {50.0f, 0.0f}) {
    Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(Block({{440, bandwidth}})), SND_Success);
    const Signal out = h.Run(Signal{Impulse(kFrame)}, 2000);
    EXPECT_EQ(h.last.b.eState, SND_NoMoreData) << bandwidth;
    EXPECT_GT(h.tailBuffers, 0u);
    ASSERT_LT(h.tailBuffers, 2000u) << bandwidth;
    // The last buffer carried state 17 and the one before it 45: its mean
    // square was still at the floor.
    double last = 0;
    for (size_t i = out[0].size() - kFrame; i < out[0].size(); ++i) last += double(out[0][i]) * out[0][i];
    EXPECT_LT(last / kFrame, 6.309573e-8) << bandwidth;
    double before = 0;
    for (size_t i = out[0].size() - 2 * kFrame; i < out[0].size() - kFrame; ++i) before += double(out[0][i]) * out[0][i];
    EXPECT_GE(before / kFrame, 6.309573e-8 * 0.5) << bandwidth;
  }
}

TEST(ResonantFilter, DetuningDropsResonatorsAtHalfTheRateAndRaisesLowOnes) {
  // Without randomisation: 30 kHz and 24 kHz go, 5 Hz is raised to 20 Hz.
  Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(Block({{30000, 10}, {1000, 10}, {5, 10}, {24000, 10}})), SND_Success);
  auto& p = h.ParamsAs<CSndResonantFilterParams>();
  ASSERT_EQ(p.count, 2);
  // 30 kHz gives its place to the last (24 kHz), which goes too, then to 5 Hz.
  EXPECT_EQ(p.resonators[0].frequency, 20.0f);
  EXPECT_EQ(p.resonators[1].frequency, 1000.0f);
  // With a detuning above 1.05 at 44.1 kHz, 21 kHz goes.
  Harness e(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER, kFrame, 44100);
  std::vector<uint8_t> block = Block({{21000, 10}, {500, 10}});
  const float offsetCents = 100.0f;  // a factor of 2^(100 x 0.01) = 2
  memcpy(&block[8], &offsetCents, 4);
  block[32] = 1;
  ASSERT_EQ(e.Start(block), SND_Success);
  auto& r = e.ParamsAs<CSndResonantFilterParams>();
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.resonators[0].frequency, 1000.0f);
}

TEST(ResonantFilter, GainSpreadReachesThePairs) {
  std::vector<uint8_t> block = Block(std::vector<Resonance>(8, {1000, 10}));
  const float range = 6.0f;
  memcpy(&block[24], &range, 4);
  block[34] = 1;
  Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(block), SND_Success);
  auto& p = h.ParamsAs<CSndResonantFilterParams>();
  for (int k : {0, 2}) {
    EXPECT_EQ(p.resonators[k].gainDb, -p.resonators[k + 1].gainDb);
    EXPECT_LE(fabsf(p.resonators[k].gainDb), 6.0f);
  }
  for (int k = 4; k < 8; ++k) EXPECT_EQ(p.resonators[k].gainDb, 0.0f) << k;
}

// The resonators' level (the gain offset, subtracted from every one), the
// dry level and the output level over both, against the two-pole
// resonator in double precision: out = output x (dry x input + ringing).
TEST(ResonantFilter, WetDryAndOutputLevelsMatchTheResonatorModel) {
  const struct {
    float dryDb, outputDb, offsetDb;
  } cases[] = {{0, 0, 0}, {-200, 0, 0}, {0, -200, 0}, {-6, 0, 12}, {0, -6, -6}, {-200, 6, 20}};
  const double fs = 48000.0, f = 1000.0, bw = 50.0;  // the float design rounds within 0.2 %
  const std::vector<float> x = sndsignal::Noise(3 * kFrame, 8, 0.5);
  for (const auto& c : cases) {
    sndcontent::BlockWriter w;
    w.f32(c.dryDb).f32(c.outputDb).f32(0).f32(0).f32(0).f32(0).f32(0).f32(100).u8(0).u8(0).u8(0).f32(c.offsetDb);
    w.u16(1).f32(float(f)).f32(0).f32(float(bw));
    Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(w.bytes()), SND_Success);
    Signal out;
    for (size_t at = 0; at < x.size(); at += kFrame) h.Execute(Signal{x}, at, SND_DataReady, &out);
    const double r = exp(-M_PI * bw / fs), wc = 2.0 * M_PI * f / fs;  // r is above its bound here
    const double g = pow(10.0, -c.offsetDb / 20.0) * 0.5, a1 = 2.0 * r * cos(wc), a2 = -r * r;
    const double dry = pow(10.0, c.dryDb / 20.0), output = pow(10.0, c.outputDb / 20.0);
    double w1 = 0.0, w2 = 0.0, worst = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
      const double v = x[k] + a1 * w1 + a2 * w2, want = output * (dry * x[k] + g * (v - w2));
      w2 = w1;
      w1 = v;
      worst = std::max(worst, fabs(out[0][k] - want) / (1.0 + fabs(want)));
    }
    EXPECT_LT(worst, 2e-3) << c.dryDb << " " << c.outputDb << " " << c.offsetDb;
  }
}

TEST(ResonantFilter, DryLevelChangeGlidesAcrossOneBuffer) {
  Harness h(SND_PLUGIN_ID_RESONANT_FILTER, SND_CHANNEL_CONFIG_MONO_CENTER);
  // A wide resonator whose ringing dies within a few dozen samples.
  ASSERT_EQ(h.Start(Block({{20000, 20000}}, 100.0f)), SND_Success);
  const Signal ones{std::vector<float>(3 * kFrame, 1.0f)};
  Signal out;
  h.Execute(ones, 0, SND_DataReady, nullptr);
  h.SetParam(0, -6.0206f);  // a half
  h.Execute(ones, kFrame, SND_DataReady, &out);
  h.Execute(ones, 2 * kFrame, SND_DataReady, &out);
  // The dry part glides 1 -> 0.5 across the second buffer, then stays.
  const std::vector<float>& y = out[0];
  EXPECT_NEAR(y[kFrame / 2 - 1] - y[kFrame / 2 - 1 + kFrame], 0.25f, 0.02f);
  EXPECT_NEAR(sndsignal::Rms(y, kFrame + 16, 2 * kFrame), 0.5, 0.02);
}

TEST(ResonantFilter, ParametersListAndClone) {
  plugintest::TestAlloc alloc;
  auto* p = static_cast<CSndResonantFilterParams*>(SndCreateResonantFilterParams(&alloc));
  ASSERT_EQ(p->Init(&alloc, nullptr, 0), SND_Success);
  EXPECT_TRUE(p->dry == 1.0f && p->output == 1.0f && p->activePercent == 100.0f && p->randomFrequency &&
              p->randomBandwidth && p->randomGain && p->count == 0);
  const float v = 1.0f;
  EXPECT_EQ(p->SetParam(11, &v, 4), SND_InvalidParameter);
  EXPECT_EQ(p->SetParam(0, nullptr, 4), SND_InvalidParameter);
  const std::vector<uint8_t> block = Block({{100, 5}, {200, 6}});
  EXPECT_EQ(p->SetParam(32767, block.data() + 39, uint32_t(block.size() - 39)), SND_Success);
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->resonators[1].bandwidth, 6.0f);
  auto* copy = static_cast<CSndResonantFilterParams*>(p->Clone(&alloc));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 2);
  EXPECT_NE(copy->resonators, p->resonators);
  EXPECT_EQ(copy->resonators[1].frequency, 200.0f);
  // A count longer than the block: only whole records are read.
  EXPECT_EQ(p->SetParamBlock(block.data(), uint32_t(block.size() - 4)), SND_Success);
  EXPECT_EQ(p->count, 1);
  alloc.FailAt(alloc.mallocs + 1);
  EXPECT_EQ(p->SetParamBlock(block.data(), uint32_t(block.size())), SND_InsufficientMemory);
  copy->Term(&alloc);
  p->Term(&alloc);
  EXPECT_EQ(alloc.Leaks(), 0);
}

TEST(ResonantFilter, EachFailedAllocationAnswers52AndLeaksNothing) {
  plugintest::Format format{48000, SND_CHANNEL_CONFIG_MONO_CENTER, kFrame};
  const std::vector<SNDRESULT> results = plugintest::StartWithEachMallocFailing(
      SndCreateResonantFilterEffect, SndCreateResonantFilterParams, Block({{1000, 10}, {2000, 10}}), format);
  ASSERT_GE(results.size(), 4u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], SND_InsufficientMemory) << "Malloc " << i + 1;
}

}  // namespace
