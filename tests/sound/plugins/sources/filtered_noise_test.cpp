// The filtered-noise sources: cycle timing and loops, sub-blocks, distance
// attenuation, a band ringing at its frequency, the centre band, the gust
// ring and band delays of A, the mended pan and delay limits, curves from
// the engine's pool and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "SourcesTestSupport.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndRandom.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/plugins/sources/SndFilteredNoise.h"

namespace {

using namespace srctest;

// One channel, one band ringing at its own frequency (speed 100: a factor
// of 16), standing inside the reference distance.
sndcontent::FilteredNoiseBBlock TestB() {
  sndcontent::FilteredNoiseBBlock b;
  b.outputChannels = 0;
  b.groups[0] = {100, 0, 1};
  b.bands = {{1000, 10, 0}};
  b.path = {{0, 0.05f, 0}};
  b.pathLength = 1;
  return b;
}

sndcontent::FilteredNoiseABlock TestA() {
  sndcontent::FilteredNoiseABlock a;
  a.outputChannels = 0;
  a.bands = {{1, 0, 500, 10, 0}};
  return a;
}

// The engine's default pool (the curves' memory), without the engine.
class FilteredNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    SndMemoryMgrSettings ms{20};
    ASSERT_EQ(SND::MemoryMgr::Init(&ms), SND_Success);
    g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1024 * 1024, 64, SND_POOL_ATTR_MALLOC, 0);
    ASSERT_NE(g_snd.defaultPool, SND_INVALID_POOL_ID);
    SndRandomSetSeed(12345);
  }
  void TearDown() override {
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(g_snd.defaultPool, &u);
    EXPECT_EQ(u.uUsed, 0u) << "curve copies not released";
    SND::MemoryMgr::DeletePool(g_snd.defaultPool);
    g_snd.defaultPool = SND_INVALID_POOL_ID;
    SND::MemoryMgr::Term();
  }
};

std::vector<float> RunVoice(uint32_t id, const std::vector<uint8_t>& block, uint32_t buffers, uint16_t loops = 0) {
  Harness h(id);
  h.context.loopCount = loops;
  EXPECT_EQ(h.Start(block), SND_Success);
  return h.Run(buffers)[0];
}

TEST_F(FilteredNoise, BCyclesEndInTheBufferThatReachesTheirLength) {
  struct Case {
    float cycle, rate;
    uint32_t buffers;
    float durationMs;
  };
  // 10 s: 468.75 buffers; 0.05 s is raised to 0.1 s (4.7 buffers); rate 2 halves the time.
  for (const Case c : {Case{10, 1, 469, 10000}, Case{0.05f, 1, 5, 100}, Case{10, 2, 235, 10000}}) {
    for (const bool withBands : {true, false}) {
      Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
      sndcontent::FilteredNoiseBBlock b = TestB();
      b.cycleLength = c.cycle;
      b.rate = c.rate;
      if (!withBands) b.bands.clear();
      ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
      EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), c.durationMs);
      const std::vector<float> out = h.Run(1000)[0];
      EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
      EXPECT_EQ(out.size(), c.buffers * kFrame) << c.cycle << " " << c.rate;
      EXPECT_EQ(sndsignal::Peak(out) > 0.0, withBands);
    }
  }
  Harness endless(SND_PLUGIN_ID_FILTERED_NOISE_B);
  endless.context.loopCount = 0;
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.cycleLength = 0.1f;
  ASSERT_EQ(endless.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_EQ(endless.Instance()->GetDurationMs(), 0.0f);
  EXPECT_EQ(endless.Run(50)[0].size(), 50u * kFrame);
  EXPECT_EQ(endless.Instance()->StopLooping(), SND_Success);
  EXPECT_EQ(endless.Run(50)[0].size(), 2u * kFrame);  // 1.07 s played: the 11th cycle ends 0.033 s on
}

TEST_F(FilteredNoise, BSubBlocksDivideTheBufferByTheModulationPoints) {
  for (const auto& [points, frames] : {std::pair{4, 256u}, {3, 344u}, {1, 1024u}, {0, 1024u}}) {
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
    sndcontent::FilteredNoiseBBlock b = TestB();
    b.modulationPoints = uint16_t(points);
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    EXPECT_EQ(h.PluginAs<CSndFilteredNoiseSourceB>().SubBlockFrames(kFrame), frames) << points;
    EXPECT_EQ(h.Pull().size(), kFrame);
  }
}

TEST_F(FilteredNoise, BASingleBandRingsAtItsFrequency) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.bands = {{1500, 40, 0}};
  b.groups[3].value = 1;  // stored linear: 10^(1/20)
  const std::vector<float> out = RunVoice(SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b), 48);
  EXPECT_NEAR(sndsignal::PeakFrequency(out, 1000, 2000, 5) / 1500.0, 1.0, 0.02);
}

TEST_F(FilteredNoise, BDistanceBeyondTheReferenceAttenuates) {
  const auto rms = [](float x, uint8_t on) {
    sndcontent::FilteredNoiseBBlock b = TestB();
    b.path = {{0, x, 0}};
    b.distanceAttenuation = on;
    b.groups[3].value = 1;
    SndRandomSetSeed(777);  // equal seeds: equal noise
    return sndsignal::Rms(RunVoice(SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b), 8));
  };
  const double near = rms(0.05f, 1);
  EXPECT_GT(near, 0.0);
  EXPECT_NEAR(sndsignal::Db(rms(0.4f, 1) / near), -6.0, 0.01);  // two doublings beyond 0.1 at 3 dB each
  EXPECT_NEAR(sndsignal::Db(rms(0.1f, 1) / near), 0.0, 1e-4);
  EXPECT_NEAR(sndsignal::Db(rms(0.4f, 0) / near), 0.0, 1e-4);
}

TEST_F(FilteredNoise, BTheCentreBandStandsStill) {
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.bands = {{500, 5, 0}, {1000, 5, 0}, {2000, 5, 0}, {4000, 5, 0}, {8000, 5, 0}};
  b.centreBand = 1;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  h.Pull();
  const CSndFilteredNoiseSourceB& s = h.PluginAs<CSndFilteredNoiseSourceB>();
  // a = 2^(100 x 0.02 - 2) = 1: 16 x |c - j| / max(c, N - 1 - c).
  const float expected[] = {16.0f / 3, 0.0f, 16.0f / 3, 32.0f / 3, 16.0f};
  for (uint32_t j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(s.BandFactor(j), expected[j]) << j;
}

TEST_F(FilteredNoise, BStereoPanStaysWithinUnitGainsFarAway) {
  for (const float x : {-5.0f, 0.0f, 0.5f, 5.0f}) {
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B, SND_CHANNEL_CONFIG_STEREO);
    sndcontent::FilteredNoiseBBlock b = TestB();
    b.outputChannels = 3;
    b.distanceAttenuation = 0;
    b.groups[3].value = 1;
    b.path = {{0, x, 0}};
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    EXPECT_EQ(h.audioFormat.channelConfig, SND_CHANNEL_CONFIG_STEREO);
    h.Pull();
    const std::vector<float> left(h.last.b.Channel(0), h.last.b.Channel(0) + kFrame);
    const std::vector<float> right(h.last.b.Channel(1), h.last.b.Channel(1) + kFrame);
    double dot = 0, energy = 0;
    for (uint32_t i = 0; i < kFrame; ++i) {
      dot += double(left[i]) * right[i];
      energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    EXPECT_GE(dot, -1e-6 * energy) << x;  // neither channel inverted
    if (x == 5.0f) EXPECT_LT(sndsignal::Rms(left), 1e-6 * sndsignal::Rms(right));
    if (x == 0.0f) EXPECT_NEAR(sndsignal::Rms(left) / sndsignal::Rms(right), 1.0, 1e-5);
  }
}

// Along a path from the left (x -1) to the right (x 1) over a cycle of a
// second, the sound travels from the left channel to the right one,
// passing the centre half way.
TEST_F(FilteredNoise, BTheSoundTravelsAlongItsPath) {
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B, SND_CHANNEL_CONFIG_STEREO);
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.outputChannels = 3;
  b.cycleLength = 1;
  b.distanceAttenuation = 0;
  b.groups[0] = {100, 0, 0};  // the path at the pace of the cycle
  b.groups[3].value = 1;
  b.path = {{0, -1, 0}, {1, 1, 0}};
  b.pathLength = 1;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const Signal out = h.Run(100);
  ASSERT_EQ(out[0].size(), 47u * kFrame);
  const auto balance = [&](size_t buffer) {  // right over left, dB
    const size_t from = buffer * kFrame, to = from + kFrame;
    return sndsignal::Db(sndsignal::Rms(out[1], from, to) / sndsignal::Rms(out[0], from, to));
  };
  EXPECT_LT(balance(2), -30.0);
  EXPECT_GT(balance(12), balance(2));
  EXPECT_GT(balance(23), balance(12));
  EXPECT_LT(balance(23), -3.0);  // the centre at 23.4 buffers
  EXPECT_GT(balance(25), 3.0);
  EXPECT_GT(balance(44), 30.0);
}

// A voice starts at its level, and a change of its gain glides across the
// next buffer instead of stepping; the noise of a voice of the same seed
// that keeps its gain shows the glide sample by sample.
TEST_F(FilteredNoise, BStartsAtItsLevelAndAGainChangeGlides) {
  const auto voice = [](bool change) {
    SndRandomSetSeed(31);
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
    h.context.loopCount = 0;
    sndcontent::FilteredNoiseBBlock b = TestB();
    b.bands = {{2000, 0.5f, 0}};  // wide: the band settles within a few samples
    b.groups[3].value = 1;
    EXPECT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    std::vector<float> out = h.Pull();
    if (change) EXPECT_EQ(h.SetParam(26, -120.0f), SND_Success);
    for (int i = 0; i < 2; ++i) {
      const std::vector<float> x = h.Pull();
      out.insert(out.end(), x.begin(), x.end());
    }
    return out;
  };
  const std::vector<float> kept = voice(false), changed = voice(true);
  ASSERT_EQ(changed.size(), 3u * kFrame);
  const double level = sndsignal::Rms(kept, kFrame, 2 * kFrame);
  ASSERT_GT(level, 0.0);
  EXPECT_GT(sndsignal::Rms(changed, 0, 256) / level, 0.6);  // no fade-in
  EXPECT_EQ(std::vector<float>(changed.begin(), changed.begin() + kFrame),
            std::vector<float>(kept.begin(), kept.begin() + kFrame));
  const double g1 = pow(10.0, -6.0);
  for (uint32_t k = 0; k < kFrame; ++k) {
    const double gain = 1.0 + (k + 1) * (g1 - 1.0) / kFrame;
    ASSERT_NEAR(changed[kFrame + k], kept[kFrame + k] * gain, 1e-6 + 1e-4 * fabs(kept[kFrame + k])) << k;
  }
  EXPECT_LT(sndsignal::Rms(changed, 2 * kFrame) / level, 1e-5);
}

// A block of the fixed part alone (no bands, curves or path) starts a
// silent voice that keeps its cycle.
TEST_F(FilteredNoise, BAFixedPartAloneStartsASilentVoice) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.cycleLength = 0.1f;
  std::vector<uint8_t> block = sndcontent::pluginBlock(b);
  ASSERT_GT(block.size(), 75u);
  block.resize(75);
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
  ASSERT_EQ(h.Start(block), SND_Success);
  const std::vector<float> out = h.Run(100)[0];
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  EXPECT_EQ(out.size(), 5u * kFrame);
  EXPECT_EQ(sndsignal::Peak(out), 0.0);
}

// Four bands fill one resonator group exactly: each rings at its own
// frequency, and nothing beside them.
TEST_F(FilteredNoise, BFourBandsEachRingAtTheirFrequency) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.bands = {{600, 30, 0}, {1200, 30, 0}, {2400, 30, 0}, {4800, 30, 0}};
  b.groups[3].value = 1;
  const std::vector<float> out = RunVoice(SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b), 48);
  const double between = sndsignal::Magnitude(out, 3500, kRate, 4800);
  for (const double f : {600.0, 1200.0, 2400.0, 4800.0})
    EXPECT_GT(sndsignal::Magnitude(out, f, kRate, 4800), 4.0 * between) << f;
}

TEST_F(FilteredNoise, EqualSeedsGiveEqualSamples) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.groups[3].value = 1;
  sndcontent::FilteredNoiseABlock a = TestA();
  a.groups[6].value = 1;
  for (const auto& [id, block] : {std::pair{SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b)},
                                  std::pair{SND_PLUGIN_ID_FILTERED_NOISE_A, sndcontent::pluginBlock(a)}}) {
    SndRandomSetSeed(99);
    const std::vector<float> first = RunVoice(id, block, 6);
    SndRandomSetSeed(99);
    EXPECT_EQ(RunVoice(id, block, 6), first);
    EXPECT_NE(RunVoice(id, block, 6), first);
    EXPECT_GT(sndsignal::Rms(first), 0.0);
  }
}

TEST_F(FilteredNoise, BCurvesShapeTheBandsAlongTheCycle) {
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
  h.context.loopCount = 1;
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.cycleLength = 1;
  b.groups[3] = {1, 0, 1};
  // The gain curve falls from 0 dB to -40 dB over the cycle, point by point.
  b.curves = {{26, {{0, 0, SND_CURVE_LINEAR}, {1, -40, SND_CURVE_LINEAR}}}};
  b.modulationPoints = 4;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> out = h.Run(100)[0];
  EXPECT_EQ(out.size(), 47u * kFrame);
  const double start = sndsignal::Rms(out, 0, 4096), end = sndsignal::Rms(out, 44 * 1024, 47 * 1024);
  EXPECT_LT(sndsignal::Db(end / start), -30.0);
}

TEST_F(FilteredNoise, ASpeedFollowsItsCentsWithAFloor) {
  for (const auto& [cents, speed] : {std::pair{1200.0f, 16.0f}, {0.0f, 8.0f}, {-4800.0f, 2.0f}}) {
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A);
    sndcontent::FilteredNoiseABlock a = TestA();
    a.groups[0].value = cents;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
    h.Pull();
    EXPECT_FLOAT_EQ(h.PluginAs<CSndFilteredNoiseSourceA>().Speed(), speed) << cents;
  }
}

TEST_F(FilteredNoise, ABandsHearTheGustsWithTheDelayOfTheirPlace) {
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A);
  sndcontent::FilteredNoiseABlock a = TestA();
  a.bands = {{10, 0, 500, 10, 0}, {10, 180, 800, 10, 0}, {3, 90, 900, 10, 0}};
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
  h.Pull();
  const CSndFilteredNoiseSourceA& s = h.PluginAs<CSndFilteredNoiseSourceA>();
  EXPECT_FLOAT_EQ(s.BandDelay(0), 0.0f);
  EXPECT_FLOAT_EQ(s.BandDelay(1), 20.0f);
  EXPECT_NEAR(s.BandDelay(2), 10.0f, 1e-5);
  EXPECT_EQ(s.RingLength(), uint32_t(ceil(30.0 / (1024.0 / 48000.0))));
  // The nearest band hears the newest gust; the one 20 further, an older one.
  EXPECT_EQ(s.BandSpeed(0), s.RingEntry(0));
  const double c = 1024.0 / 48000.0;
  const double smoothed = (s.RingEntry(0) + s.RingEntry(1) + s.RingEntry(2)) / 3.0;
  EXPECT_EQ(s.BandSpeed(1), s.RingEntry(uint32_t(20.0 / (smoothed * c))));
}

TEST_F(FilteredNoise, AGustSegmentsLastAsTheRateSays) {
  for (const auto& [rate, shortest] : {std::pair{1.0f, 16.0f}, {0.0f, 8192.0f}}) {
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A);
    h.context.loopCount = 0;
    sndcontent::FilteredNoiseABlock a = TestA();
    a.groups[3].value = rate;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
    for (int i = 0; i < 200; ++i) {
      h.Pull();
      const CSndFilteredNoiseSourceA::Walk& w = h.PluginAs<CSndFilteredNoiseSourceA>().Gusts();
      ASSERT_GE(w.segmentMs, shortest) << rate;
      ASSERT_LT(w.segmentMs, 2 * shortest) << rate;
      ASSERT_GE(w.segmentCalls, 1u);
      ASSERT_EQ(w.segmentCalls, uint32_t(ceil(w.segmentMs * 0.001 / (1024.0 / 48000.0))));
    }
  }
}

TEST_F(FilteredNoise, ABandsWithinTheReferenceDistanceAreNotAttenuated) {
  const auto gain = [](float distance) {
    SndRandomSetSeed(5);  // the same gusts
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A);
    sndcontent::FilteredNoiseABlock a = TestA();
    a.bands = {{distance, 0, 500, 10, 0}};
    a.groups[6].value = 1;
    EXPECT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
    h.Pull();
    return double(h.PluginAs<CSndFilteredNoiseSourceA>().BandTargetGain(0));
  };
  const double at1 = gain(1);
  EXPECT_GT(at1, 0.0);
  EXPECT_DOUBLE_EQ(gain(5), at1);
  EXPECT_NEAR(sndsignal::Db(gain(20) / at1), -6.0, 1e-3);  // two doublings at 3 dB
}

TEST_F(FilteredNoise, AFarBandsReadWithinTheRing) {
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A, SND_CHANNEL_CONFIG_STEREO);
  sndcontent::FilteredNoiseABlock a = TestA();
  a.outputChannels = 3;
  a.spreadDistance = 0.01f;  // a ring of one entry
  a.bands = {{1000, 0, 500, 10, 0}, {1000, 180, 700, 10, 0}, {50, 30, 900, 10, 0}};
  a.groups[6].value = 1;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
  EXPECT_EQ(h.PluginAs<CSndFilteredNoiseSourceA>().RingLength(), 1u);
  const Signal out = h.Run(20);
  for (const std::vector<float>& ch : out)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
  EXPECT_GT(sndsignal::Rms(out[0]), 0.0);
}

// A ring of five gusts and a band whose delay reaches thousands of buffers
// back: it hears the oldest gust the ring holds. Two voices whose far
// bands lie at different distances beyond the ring (no roll-off) sound
// the same, sample for sample.
TEST_F(FilteredNoise, ABandBeyondTheRingHearsItsOldestGust) {
  const auto voice = [](float distance) {
    SndRandomSetSeed(5);  // the same gusts and noise
    auto h = std::make_unique<Harness>(SND_PLUGIN_ID_FILTERED_NOISE_A);
    sndcontent::FilteredNoiseABlock a = TestA();
    a.spreadDistance = 0.1f;
    a.rollOff = 0;
    a.groups[2].value = 1;  // gusts from half to twice the speed,
    a.groups[3].value = 1;  // a new one every buffer
    a.groups[6].value = 1;
    a.bands = {{distance, 0, 500, 10, 0}, {distance, 180, 800, 10, 0}};
    EXPECT_EQ(h->Start(sndcontent::pluginBlock(a)), SND_Success);
    return h;
  };
  const auto far = voice(1000), near = voice(1);
  const CSndFilteredNoiseSourceA& s = far->PluginAs<CSndFilteredNoiseSourceA>();
  ASSERT_EQ(s.RingLength(), 5u);
  bool varied = false;
  for (int i = 0; i < 20; ++i) {
    const std::vector<float> x = far->Pull(), y = near->Pull();
    EXPECT_EQ(s.BandSpeed(0), s.RingEntry(0)) << i;
    EXPECT_EQ(s.BandSpeed(1), s.RingEntry(4)) << i;
    varied = varied || s.RingEntry(4) != s.RingEntry(3);
    ASSERT_EQ(x.size(), kFrame);
    EXPECT_EQ(x, y) << i;
    EXPECT_GT(sndsignal::Rms(x), 0.0) << i;
  }
  EXPECT_TRUE(varied);
}

// A distance below zero, of a band or of the spread, has no place to pan
// to: the band stands at the centre, equally loud left and right.
TEST_F(FilteredNoise, ANegativeDistancePansToTheCentre) {
  for (const auto& [distance, spread] : {std::pair{-10.0f, 30.0f}, {10.0f, -30.0f}}) {
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_A, SND_CHANNEL_CONFIG_STEREO);
    sndcontent::FilteredNoiseABlock a = TestA();
    a.outputChannels = 3;
    a.spreadDistance = spread;
    a.bands = {{distance, 30, 500, 10, 0}};
    a.groups[6].value = 1;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(a)), SND_Success);
    const Signal out = h.Run(4);
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < out[0].size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[0][i]) && std::isfinite(out[1][i])) << distance << " " << spread << " " << i;
      ASSERT_NEAR(out[0][i], out[1][i], 1e-6 * fabs(out[1][i])) << distance << " " << spread << " " << i;
    }
    EXPECT_GT(sndsignal::Rms(out[0]), 0.0) << distance << " " << spread;
  }
}

TEST_F(FilteredNoise, EveryFailedAllocationIsAnsweredAndNothingLeaks) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.curves = {{0, {{0, 0, SND_CURVE_LINEAR}, {10, 50, SND_CURVE_LINEAR}}}};
  b.bands = {{500, 5, 0}, {1000, 5, 0}, {2000, 5, 0}, {4000, 5, 0}, {8000, 5, 0}};
  const std::vector<SNDRESULT> rb = StartWithEachMallocFailing(
      SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b), [](Harness& h) {
        EXPECT_TRUE(h.last.b.eState == SND_DataReady || h.last.b.eState == SND_Fail);
      });
  ASSERT_GE(rb.size(), 6u);  // parameters, bands, path, plug-in, its arrays, a scratch block
  EXPECT_EQ(rb[0], SND_InsufficientMemory);
  EXPECT_EQ(rb[1], SND_InsufficientMemory);  // the bands of the parameter block
  EXPECT_EQ(rb[2], SND_InsufficientMemory);  // its path
  for (SNDRESULT r : rb) EXPECT_TRUE(r == SND_Success || r == SND_InsufficientMemory) << r;
  EXPECT_EQ(rb.back(), SND_Success);  // the last failing Malloc is an Execute's scratch

  sndcontent::FilteredNoiseABlock a = TestA();
  a.bands = {{10, 0, 500, 10, 0}, {10, 180, 800, 10, 0}};
  const std::vector<SNDRESULT> ra = StartWithEachMallocFailing(
      SND_PLUGIN_ID_FILTERED_NOISE_A, sndcontent::pluginBlock(a), [](Harness& h) {
        EXPECT_TRUE(h.last.b.eState == SND_DataReady || h.last.b.eState == SND_Fail);
      });
  ASSERT_GE(ra.size(), 5u);
  EXPECT_EQ(ra[1], SND_InsufficientMemory);  // the bands of the parameter block
  for (SNDRESULT r : ra) EXPECT_TRUE(r == SND_Success || r == SND_InsufficientMemory) << r;
}

// The pool that holds the curves fails its n-th allocation.
struct PoolFailure {
  int countdown;
  static bool Fail(void* self) { return --static_cast<PoolFailure*>(self)->countdown == 0; }
};

TEST_F(FilteredNoise, BWithoutPoolMemoryForItsCurveCopyInitFails) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.curves = {{0, {{0, 0, SND_CURVE_LINEAR}, {10, 50, SND_CURVE_LINEAR}}}};
  for (const auto& [failing, expected] : {std::pair{1, SND_InsufficientMemory}, {2, SND_InsufficientMemory}}) {
    PoolFailure fail{failing};
    SND::MemoryMgr::SetAllocFailHook(PoolFailure::Fail, &fail);
    Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
    EXPECT_EQ(h.Start(sndcontent::pluginBlock(b)), expected) << failing;  // 1: the block's curve, 2: the voice's copy
    SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  }
}

TEST_F(FilteredNoise, BJitterRandomisesTheSpeedCurveAndKeepsItsSpan) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.cycleLength = 8;
  b.curves = {{0, {{0, 0, 4}, {2, 10, 4}, {4, 20, 4}, {8, 30, 4}}}};
  b.timeJitter = 0.5f;
  b.valueJitter = 5;
  Harness h(SND_PLUGIN_ID_FILTERED_NOISE_B);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const SndNoiseCurve& c = h.PluginAs<CSndFilteredNoiseSourceB>().SpeedCurve();
  ASSERT_EQ(c.count, 4u);
  EXPECT_FLOAT_EQ(c.points[3].x, 8.0f);
  const float ys[] = {0, 10, 20, 30}, xs[] = {0, 2, 4, 8};
  bool moved = false;
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(fabs(c.points[i].y - ys[i]), 5.0f) << i;
    moved = moved || c.points[i].y != ys[i] || c.points[i].x != xs[i];
  }
  EXPECT_TRUE(moved);
  for (int i = 1; i < 4; ++i) EXPECT_GT(c.points[i].x, c.points[i - 1].x);

  b.curves[0].points.resize(2);  // fewer than three points: only the values move
  Harness two(SND_PLUGIN_ID_FILTERED_NOISE_B);
  ASSERT_EQ(two.Start(sndcontent::pluginBlock(b)), SND_Success);
  const SndNoiseCurve& d = two.PluginAs<CSndFilteredNoiseSourceB>().SpeedCurve();
  EXPECT_EQ(d.points[1].x, 2.0f);
  EXPECT_NE(d.points[1].y, 10.0f);
}

TEST_F(FilteredNoise, SetParamReachesEachGroupField) {
  plugintest::TestAlloc alloc;
  auto* b = static_cast<CSndFilteredNoiseParamsB*>(SndCreateFilteredNoiseBParams(&alloc));
  auto* a = static_cast<CSndFilteredNoiseParamsA*>(SndCreateFilteredNoiseAParams(&alloc));
  ASSERT_EQ(b->Init(&alloc, nullptr, 0), SND_Success);
  ASSERT_EQ(a->Init(&alloc, nullptr, 0), SND_Success);
  const float v = 0.75f;
  for (uint16_t id : {0, 1, 20, 21, 23, 24, 27}) ASSERT_EQ(b->SetParam(id, &v, 4), SND_Success) << id;
  EXPECT_EQ(b->groups[0].value, v);
  EXPECT_EQ(b->groups[0].range, v);
  EXPECT_EQ(b->groups[1].value, v);
  EXPECT_EQ(b->groups[1].range, v);
  EXPECT_EQ(b->groups[2].value, v);
  EXPECT_EQ(b->groups[2].range, v);
  EXPECT_EQ(b->groups[3].range, v);
  const float db = -6.0f;
  ASSERT_EQ(b->SetParam(26, &db, 4), SND_Success);
  EXPECT_FLOAT_EQ(b->groups[3].value, powf(10.0f, -0.3f));
  for (uint16_t id : {0, 3, 6, 9, 10, 20, 23, 25}) ASSERT_EQ(a->SetParam(id, &v, 4), SND_Success) << id;
  EXPECT_EQ(a->groups[0].value, v);
  EXPECT_EQ(a->groups[1].value, v);
  EXPECT_EQ(a->groups[2].value, v);
  EXPECT_EQ(a->groups[3].value, v);
  EXPECT_EQ(a->groups[3].range, v);
  EXPECT_EQ(a->groups[4].value, v);
  EXPECT_EQ(a->groups[5].value, v);
  EXPECT_EQ(a->groups[5].useCurve, uint8_t(0x00));  // the first byte of 0.75f
  const float two = 2.0f;
  ASSERT_EQ(a->SetParam(9, &two, 4), SND_Success);
  EXPECT_EQ(a->groups[3].value, 1.0f);  // gust rate limited to [0, 1]
  EXPECT_EQ(a->SetParam(12, &v, 4), SND_InvalidParameter);
  b->Term(&alloc);
  a->Term(&alloc);
  EXPECT_EQ(alloc.Leaks(), 0);
}

TEST_F(FilteredNoise, ParametersCloneTheirVariablePartAndRefuseUnknownIDs) {
  plugintest::TestAlloc alloc;
  SND::ISndPluginParams* p = SndCreateFilteredNoiseBParams(&alloc);
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.curves = {{20, {{0, 1, SND_CURVE_LINEAR}, {5, 2, SND_CURVE_LINEAR}}}};
  const std::vector<uint8_t> bytes = sndcontent::pluginBlock(b);
  ASSERT_EQ(p->Init(&alloc, bytes.data(), uint32_t(bytes.size())), SND_Success);
  auto* copy = static_cast<CSndFilteredNoiseParamsB*>(p->Clone(&alloc));
  ASSERT_NE(copy, nullptr);
  const auto* original = static_cast<CSndFilteredNoiseParamsB*>(p);
  ASSERT_EQ(copy->curves[1].count, 2u);
  EXPECT_NE(copy->curves[1].points, original->curves[1].points);
  EXPECT_EQ(copy->curves[1].points[1].y, 2.0f);
  EXPECT_EQ(copy->bandCount, 1u);
  EXPECT_NE(copy->bands, original->bands);
  float v = 1;
  EXPECT_EQ(p->SetParam(53, &v, 4), SND_InvalidParameter);
  EXPECT_EQ(p->SetParam(42, nullptr, 4), SND_InvalidParameter);
  copy->Term(&alloc);
  p->Term(&alloc);
  EXPECT_EQ(alloc.Leaks(), 0);
}

// A clone made while the allocator fails, at each of its allocations in
// turn, is whole (its bands and path copied) or none, and nothing leaks.
TEST_F(FilteredNoise, BAClonesAllocationsFailingGiveNoneOrAWholeCopy) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.bands = {{1000, 10, 0}, {2000, 10, 0}};
  b.path = {{0, 0.05f, 0}, {1, 0.06f, 0}};
  const std::vector<uint8_t> bytes = sndcontent::pluginBlock(b);
  int wholeCopies = 0;
  for (int n = 1; n < 8; ++n) {
    plugintest::TestAlloc alloc;
    SND::ISndPluginParams* p = SndCreateFilteredNoiseBParams(&alloc);
    ASSERT_EQ(p->Init(&alloc, bytes.data(), uint32_t(bytes.size())), SND_Success);
    alloc.FailAt(alloc.mallocs + n);
    auto* copy = static_cast<CSndFilteredNoiseParamsB*>(p->Clone(&alloc));
    if (copy) {
      ++wholeCopies;
      ASSERT_EQ(copy->bandCount, 2u) << n;
      ASSERT_NE(copy->bands, nullptr) << n;
      EXPECT_EQ(copy->bands[1].frequency, 2000.0f) << n;
      ASSERT_EQ(copy->pathCount, 2u) << n;
      ASSERT_NE(copy->path, nullptr) << n;
      EXPECT_EQ(copy->path[1].x, 0.06f) << n;
      copy->Term(&alloc);
    }
    p->Term(&alloc);
    EXPECT_EQ(alloc.Leaks(), 0) << n;
  }
  EXPECT_GE(wholeCopies, 1);
}

// Whatever a bank or a game sets, each parameter alone or a reference
// distance of 0 with no roll-off, or a negative amplitude exponent, both
// sources ring finitely, and are heard again once valid settings return.
TEST_F(FilteredNoise, WildSettingsStayFiniteAndRecover) {
  sndcontent::FilteredNoiseBBlock b = TestB();
  b.path = {{0, 0.4f, 0}};
  b.distanceAttenuation = 1;
  for (const auto& [id, block] : {std::pair{SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(b)},
                                  std::pair{SND_PLUGIN_ID_FILTERED_NOISE_A, sndcontent::pluginBlock(TestA())}}) {
    plugintest::WildPlugin p(Factory(id));
    p.config = SND_CHANNEL_CONFIG_MONO_CENTER;
    p.block = block;
    plugintest::WildRun run;
    run.frames = 256;
    run.wildBuffers = 6;
    run.settleBuffers = 8;
    for (const std::string& failure : plugintest::WildSettingFailures<plugintest::SourceHarness>(p, Factory(id).name, run))
      ADD_FAILURE() << failure;
    if (id != SND_PLUGIN_ID_FILTERED_NOISE_B) continue;
    const std::vector<std::vector<std::pair<uint16_t, float>>> combinations = {{{44, 0.0f}, {45, 0.0f}}, {{52, -2.0f}}};
    for (const auto& settings : combinations) {
      Harness h(id);
      h.context.loopCount = 0;
      ASSERT_EQ(h.Start(block), SND_Success);
      for (const auto& [param, value] : settings) ASSERT_EQ(h.SetParam(param, value), SND_Success);
      const std::vector<float> out = h.Run(8)[0];
      for (size_t k = 0; k < out.size(); ++k)
        ASSERT_TRUE(std::isfinite(out[k])) << Factory(id).name << " ID " << settings[0].first << " sample " << k;
    }
  }
}

}  // namespace
