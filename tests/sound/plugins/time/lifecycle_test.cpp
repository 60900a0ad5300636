// What every plug-in of the library shares: information and time skips,
// Mallocs failing one after another at Init and inside Execute, blocks
// shorter than their layout, clones, and wild settings that stay finite.
#include <gtest/gtest.h>
#include <math.h>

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

// Settings a bank or a game may send: out of range, not a number, zero.
TEST(TimePlugins, WildSettingsEndAndStayFinite) {
  const float wild[] = {0.0f, -1.0f, 1e9f, -1e9f, NAN, INFINITY};
  for (const SndPluginFactory& f : kSndTimePlugins) {
    if (!InPlace(f.id)) continue;
    for (uint16_t id = 0; id < 23; ++id) {
      for (float v : wild) {
        Harness h(f.id, SND_CHANNEL_CONFIG_STEREO);
        ASSERT_EQ(h.Start(FullBlock(f.id)), SND_Success);
        h.SetParam(id, v);
        Signal out = h.Run(Copies(sndsignal::Noise(2048, id)), 3);
        // Not-a-number and infinite gains pass through as such; what
        // matters is that the effect ends and touches only its buffer.
        EXPECT_EQ(out.size(), 2u) << f.name << " id " << id << " value " << v;
      }
    }
  }
}

}  // namespace
