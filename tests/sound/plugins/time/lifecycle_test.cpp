// What every plug-in of the library shares: information and time skips,
// Mallocs failing one after another at Init and inside Execute, blocks
// shorter than their layout, clones, and wild settings that stay finite.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "TimeTestSupport.h"

namespace {

using namespace timetest;

bool InPlace(uint32_t id) { return id != SND_PLUGIN_ID_FFT_PITCH_TIME; }

// A block per plug-in that makes it allocate everything it can: voices,
// filters, dry delays, oscillators.
std::vector<uint8_t> FullBlock(uint32_t id) {
  BlockWriter w;
  switch (id) {
    case SND_PLUGIN_ID_DELAY: w.f32(0.1f).f32(50).f32(50).f32(0).u8(1).u8(1); break;
    case SND_PLUGIN_ID_MODULATED_DELAY:
      w.f32(5).f32(0.5f).f32(0.5f).f32(0.3f).f32(50).f32(2).u32(1).f32(20).f32(50).f32(0).u32(0).f32(90);
      w.f32(0).f32(50).u8(1).u8(1).u8(0);
      break;
    case SND_PLUGIN_ID_GAIN_MODULATION: w.f32(80).f32(3).u32(2).f32(30).f32(40).f32(0).u32(2).f32(90).f32(-3).u8(1).u8(1); break;
    case SND_PLUGIN_ID_FILTERED_DELAY:
      w.u32(2).f32(0.1f).f32(-6).f32(-9).u32(1).f32(0.15f).f32(-6).f32(-9).u32(4).f32(0).f32(2000).f32(1);
      w.f32(-3).f32(-3).f32(20).u8(1).u8(1);
      break;
    case SND_PLUGIN_ID_DELAY_PITCH:
      w.u32(0).f32(-3).f32(-3).f32(40).u8(1).u8(1).f32(300).u32(4).f32(0).f32(3000).f32(1);
      break;
    case SND_PLUGIN_ID_FFT_PITCH_TIME: w.u32(1024).f32(130).f32(10).f32(-2); break;
    case SND_PLUGIN_ID_HARMONIZER:
      for (float cents : {300.0f, -500.0f}) w.u8(1).f32(cents).f32(-3).u32(5).f32(0).f32(2000).f32(1);
      w.u32(0).f32(-3).f32(-3).u32(512).u8(1).u8(1);
      break;
  }
  return w.bytes();
}

TEST(TimePlugins, AreEffectsThatSkipTimeAsTheirKindDoes) {
  for (const SndPluginFactory& f : kSndTimePlugins) {
    Harness h(f.id);
    ASSERT_EQ(h.Start(), f.id == SND_PLUGIN_ID_FFT_PITCH_TIME ? SND_Success : SND_Success) << f.name;
    EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT) << f.name;
    EXPECT_EQ(h.info.bInPlace, InPlace(f.id) ? 1 : 0) << f.name;
    EXPECT_EQ(h.Skip(1024), SND_DataReady) << f.name;
    EXPECT_EQ(h.Params()->SetParam(1, nullptr, 4), SND_InvalidParameter) << f.name;
  }
}

TEST(TimePlugins, EachFailingMallocAtInitAnswers52AndLeavesNothing) {
  for (const SndPluginFactory& f : kSndTimePlugins) {
    const std::vector<SNDRESULT> results =
        plugintest::StartWithEachMallocFailing(f.create, f.createParams, FullBlock(f.id));
    EXPECT_FALSE(results.empty()) << f.name;
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], SND_InsufficientMemory) << f.name << " " << i;
  }
}

// Inside Execute, a failing Malloc (a scratch, a rebuild) leaves the buffer
// as it came, and the effect goes on with the next buffer.
TEST(TimePlugins, AFailingMallocInsideExecuteLeavesTheBufferAsItCame) {
  const std::vector<float> x = sndsignal::Noise(kFrame, 11);
  for (const SndPluginFactory& f : kSndTimePlugins) {
    if (!InPlace(f.id) || f.id == SND_PLUGIN_ID_GAIN_MODULATION) continue;  // it allocates nothing there
    Harness h(f.id);
    ASSERT_EQ(h.Start(FullBlock(f.id)), SND_Success) << f.name;
    h.Params()->SetParamBlock(FullBlock(f.id).data(), uint32_t(FullBlock(f.id).size()));  // rebuild at Execute
    h.alloc.FailAt(h.alloc.mallocs + 1);
    Signal out;
    h.Execute(Copies(x), 0, SND_DataReady, &out);
    EXPECT_EQ(out[0], x) << f.name;
    out.clear();
    h.Execute(Copies(x), 0, SND_DataReady, &out);
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v)) << f.name;
  }
}

TEST(TimePlugins, ShortBlocksAndClonesKeepTheirValues) {
  for (const SndPluginFactory& f : kSndTimePlugins) {
    const std::vector<uint8_t> full = FullBlock(f.id);
    for (size_t size : {size_t(0), size_t(3), full.size() / 2, full.size()}) {
      Harness h(f.id);
      std::vector<uint8_t> block(full.begin(), full.begin() + size);
      ASSERT_EQ(h.Start(block), SND_Success) << f.name << " " << size;
      SND::ISndPluginParams* copy = h.Params()->Clone(&h.alloc);
      ASSERT_NE(copy, nullptr);
      copy->Term(&h.alloc);
      if (!InPlace(f.id)) continue;
      Signal out = h.Run(Copies(sndsignal::Noise(2048, 3)), 400);
      for (float v : out[0]) ASSERT_TRUE(std::isfinite(v)) << f.name << " " << size;
    }
  }
}

// The filtered delay's block of FullBlock with its own dry gain and balance.
std::vector<uint8_t> FilteredDelayBlock(float dryDb, float balance) {
  BlockWriter w;
  w.u32(2).f32(0.1f).f32(-6).f32(-9).u32(1).f32(0.15f).f32(-6).f32(-9).u32(4).f32(0).f32(2000).f32(1);
  w.f32(dryDb).f32(-3).f32(balance).u8(1).u8(1);
  return w.bytes();
}

// Settings a bank or a game may send: out of range, not a number, zero.
TEST(TimePlugins, WildSettingsEndAndStayFinite) {
  const float wild[] = {0.0f, -1.0f, 1e9f, -1e9f, NAN, INFINITY};
  // Every parameter of every in-place effect, from the block that uses them
  // all: the output stays finite and bounded, and comes back when valid
  // settings return.
  for (const SndPluginFactory& f : kSndTimePlugins) {
    if (!InPlace(f.id)) continue;
    plugintest::WildPlugin p(f);
    p.block = FullBlock(f.id);
    plugintest::WildRun run;
    if (f.id == SND_PLUGIN_ID_HARMONIZER) {  // a phase vocoder per voice: fewer, shorter buffers
      run.frames = 256;
      run.wildBuffers = 4;
      run.settleBuffers = 12;
      run.checkBuffers = 2;
    }
    if (f.id == SND_PLUGIN_ID_FILTERED_DELAY) run.wildBuffers = 64;  // several passes through its lines
    for (const std::string& failure : plugintest::WildSettingFailures<EffectHarness>(p, f.name, run))
      ADD_FAILURE() << failure;
  }

  // Whatever the feedback, the echoes ask for no more tail than they may
  // ring: at most 60 s for the filtered delay, at most 100 passes through
  // the line for the delay, and the whole limit for echoes that never
  // fall. The tail is the same in every channel layout, so it is heard in
  // stereo, at 8 kHz to keep a minute of tail short.
  struct TailCase {
    uint32_t plugin;
    uint16_t id;
    uint32_t limitFrames;
  };
  const TailCase tails[] = {
      {SND_PLUGIN_ID_FILTERED_DELAY, 11, 60 * 8000},  // the line's own feedback gain
      {SND_PLUGIN_ID_FILTERED_DELAY, 12, 60 * 8000},  // a cross-feedback gain
      {SND_PLUGIN_ID_DELAY, 1, 100 * 800},            // the feedback of a 0.1 s line
  };
  for (const TailCase& t : tails) {
    const uint32_t limit = (t.limitFrames + kFrame - 1) / kFrame;
    for (float v : wild) {
      EffectHarness h(Factory(t.plugin).create, Factory(t.plugin).createParams,
                      plugintest::Format{8000, SND_CHANNEL_CONFIG_STEREO, kFrame});
      ASSERT_EQ(h.Start(FullBlock(t.plugin)), SND_Success);
      h.SetParam(t.id, v);
      h.Run(Copies(sndsignal::Noise(2048, 7)), limit + 1);
      const std::string what =
          std::string(Factory(t.plugin).name) + " id " + std::to_string(t.id) + " value " + std::to_string(v);
      EXPECT_LE(h.tailBuffers, limit) << what;
      const bool neverFall =
          t.plugin == SND_PLUGIN_ID_DELAY ? fabs(v) >= 1e9f : (t.id == 11 && (v == 1e9f || v == INFINITY));
      if (neverFall) EXPECT_EQ(h.tailBuffers, limit) << what;
    }
  }

  // The balance moves the filtered delay's wet signal between the front
  // and the surround speakers: whatever the value, no channel comes out
  // louder than its dry signal plus the wet signal at unity.
  const std::vector<float> x = sndsignal::Noise(2048, 5);
  const double dry = pow(10.0, -3.0 / 20.0);
  for (SndChannelConfig config : {SND_CHANNEL_CONFIG_STEREO, k51}) {
    const uint32_t channels = SndChannelCount(config);
    Harness unity(SND_PLUGIN_ID_FILTERED_DELAY, config);
    ASSERT_EQ(unity.Start(FilteredDelayBlock(-1e9f, -100.0f)), SND_Success);
    const Signal wet = unity.Run(Copies(x, channels), 3);
    for (float v : wild) {
      Harness h(SND_PLUGIN_ID_FILTERED_DELAY, config);
      ASSERT_EQ(h.Start(FilteredDelayBlock(-3.0f, v)), SND_Success);
      const Signal out = h.Run(Copies(x, channels), 3);
      ASSERT_EQ(out.size(), wet.size());
      for (uint32_t c = 0; c < channels; ++c) {
        ASSERT_EQ(out[c].size(), wet[c].size());
        for (size_t i = 0; i < out[c].size(); ++i) {
          const double allowed = dry * fabs(i < x.size() ? x[i] : 0.0f) + fabs(wet[c][i]) + 1e-5;
          ASSERT_TRUE(fabs(out[c][i]) <= allowed)
              << "balance " << v << " channels " << channels << " channel " << c << " frame " << i << ": "
              << out[c][i] << " allowed " << allowed;
        }
      }
    }
  }
}

}  // namespace
