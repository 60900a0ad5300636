// The multi-stage frame: the input gain and the mix around the stages, the
// parameter object, which stages exist and run, the tail, failing Mallocs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "MultiStageTestSupport.h"

namespace {

using namespace mstest;

// Tests the multi-stage effect as a whole, not the sound of its single stages. A setting reaches
// it through the bank block or by parameter id, and stages on at Init get their state there. Each
// buffer then passes the input gain, the prepared stages and the mix of wet and dry. The tests pin
// this down with exact comparisons where no stage or no wet signal contributes, and follow gain
// glides, tail length, failing Mallocs and extreme settings. This constant is -6 dB as a linear
// factor, about 0.501.
const float kMinus6 = powf(10.0f, -6.0f * 0.05f);

Signal Noise(uint32_t frames) { return {sndsignal::Noise(frames, 1, 0.5), sndsignal::Noise(frames, 2, 0.5)}; }

TEST(MultiStageFrame, WithEveryStageOffTheOutputIsTheInputBitForBit) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.Effect().StagesPrepared(), 0u);
  const Signal in = Noise(5000);
  Signal out = h.Run(in);
  // Cuts off whatever the run returned after the 5000 input frames, so that the signals can be
  // compared whole.
  for (auto& ch : out) ch.resize(5000);
  EXPECT_EQ(out, in);
  EXPECT_EQ(h.tailBuffers, 0u);
}

// Mix 0: the input after its gain, whatever the stages do.
TEST(MultiStageFrame, MixZeroGivesTheDrySignalAfterTheInputGain) {
  sndcontent::MultiStageBlock b;
  b.bandLimitOn = b.saturationOn = b.filterOn = b.noiseOn = b.presetOn = b.gateOn = b.reducerOn = 1;
  // Strong settings make the stages alter the wet signal clearly, so any trace of it in the output
  // would fail the test.
  b.drive = 80;
  b.noiseLevelDb = -20;
  b.resolution = 12;
  b.inputGainDb = -6;
  b.mix = 0;
  Harness h;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_EQ(h.Effect().StagesPrepared(), 7u);
  const Signal in = Noise(3000);
  const Signal out = h.Run(in, 2);  // the filter's default -96 dB dip rings for long
  // Bit-exact, so the dry path must be a single multiplication by the gain and the wet path must
  // add exactly nothing.
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(out[c][i], in[c][i] * kMinus6) << c << " " << i;
}

TEST(MultiStageFrame, GainsGlideAcrossTheBlockAfterTheirChange) {
  Harness h(512);
  ASSERT_EQ(h.Start(), SND_Success);
  const Signal ones = {std::vector<float>(512, 1.0f), std::vector<float>(512, 1.0f)};
  Signal first, second, third;
  h.Execute(ones, 0, SND_DataReady, &first);
  h.SetParam(40, -6.0f);
  h.Execute(ones, 0, SND_DataReady, &second);
  h.Execute(ones, 0, SND_DataReady, &third);
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < 512; ++i) {
      ASSERT_EQ(first[c][i], 1.0f);
      // The glide is linear and starts from the old gain at frame 0. Frame 256 is halfway, at
      // about 0.751, and the new gain itself first appears in the third block.
      ASSERT_NEAR(second[c][i], 1.0 + double(i) * (kMinus6 - 1.0) / 512.0, 1e-5) << i;
      ASSERT_EQ(third[c][i], kMinus6);
    }
  // The mix and the wet gain glide the same way.
  h.SetParam(42, 50.0f);
  h.SetParam(41, -6.0f);
  Signal fourth;
  h.Execute(ones, 0, SND_DataReady, &fourth);
  EXPECT_EQ(fourth[0][0], kMinus6);
  // The input gain has settled by now, so it stands as a factor. The rest glides from 1 towards
  // 0.5 * kMinus6 + 0.5, about 0.751, and frame 511 is one step short of it.
  EXPECT_NEAR(fourth[0][511], kMinus6 * (1.0 + 511.0 / 512.0 * (0.5 * kMinus6 + 0.5 - 1.0)), 1e-6);
}

TEST(MultiStageParams, SetParamStoresByIdAndRefusesTheGaps) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  // Clears the change flags so that the sum below can show that refused ids raise none.
  h.Values().SetChanged(0, 0);
  for (uint16_t id : {5, 9, 16, 23, 29, 34, 39, 43, 49, 57, 59, 65, 69, 77, 200})
    EXPECT_EQ(h.SetParam(id, 1.0f), SND_InvalidParameter) << id;
  EXPECT_EQ(h.Params()->SetParam(2, nullptr, 4), SND_InvalidParameter);
  const MultiStageValues& v = h.Values();
  EXPECT_EQ(v.saturation.changed + v.gate.changed + v.reducer.changed + v.output.changed, 0);
  EXPECT_EQ(h.SetParam(31, 3.9f), SND_Success);
  EXPECT_EQ(v.reducer.resolution, 3);
  // Floats for integer settings are truncated towards zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(h.SetParam(32, -2.7f), SND_Success);
  EXPECT_EQ(v.reducer.holdLength, -2);
  EXPECT_EQ(v.reducer.changed, 1);
  // Any nonzero byte is stored as 1 on this path.
  EXPECT_EQ(h.Enable(50, 0x80), SND_Success);
  EXPECT_EQ(v.bandLimit.enable, 1);
  EXPECT_EQ(h.Enable(50, 0), SND_Success);
  EXPECT_EQ(v.bandLimit.enable, 0);
  EXPECT_EQ(h.SetInt(21, 42), SND_Success);
  EXPECT_EQ(v.presetBank.preset, 42);
  // Decibels are converted when they are set; the object holds the linear gain.
  EXPECT_EQ(h.SetParam(41, -6.0f), SND_Success);
  EXPECT_EQ(v.output.wetGain, kMinus6);
  EXPECT_EQ(h.SetParam(76, 55.0f), SND_Success);
  EXPECT_EQ(v.noiseFloor.recoveryMs, 55.0f);
  // Each group has a flag of its own: the noise floor's went up with id 76, while the filter's
  // stayed down.
  EXPECT_TRUE(v.noiseFloor.changed && !v.filter.changed && !v.saturation.changed && v.output.changed);
}

TEST(MultiStageParams, TheBankBlockFillsEveryFieldAndCloneRaisesTheStageFlags) {
  sndcontent::MultiStageBlock b;
  // The bank block keeps the raw byte, so 3 stays 3, whereas SetParam would reduce it to 1.
  b.bandLimitOn = 3;
  b.lowPassOrder = 1;
  b.highPassResonance = 12;
  b.saturationType = 7;
  b.asymmetry = 50;
  b.filterGainDb = 4;
  b.recoveryMs = 33;
  b.preset = 99;
  b.frequencyScale = 75;
  b.gateReleaseMs = 250;
  b.holdLength = 3;
  b.bandwidth = 40;
  b.inputGainDb = -6;
  b.mix = 30;
  const std::vector<uint8_t> bytes = sndcontent::pluginBlock(b);
  // An odd size: the block is packed, with no padding after its single-byte fields.
  ASSERT_EQ(bytes.size(), 139u);
  Harness h;
  ASSERT_EQ(h.Start(bytes), SND_Success);
  MultiStageValues& v = h.Values();
  EXPECT_TRUE(v.bandLimit.enable == 3 && v.bandLimit.lowPassOrder == 1 && v.bandLimit.highPassResonance == 12 &&
              v.saturation.type == 7 && v.saturation.asymmetry == 50 && v.filter.gainDb == 4 &&
              v.noiseFloor.recoveryMs == 33 && v.presetBank.preset == 99 && v.presetBank.frequencyScale == 75 &&
              v.gate.releaseMs == 250 && v.reducer.holdLength == 3 && v.reducer.bandwidth == 40 &&
              v.output.inputGain == kMinus6 && v.output.mix == 30);
  v.SetChanged(0, 0);
  SND::ISndPluginParams* copy = h.Params()->Clone(&h.alloc);
  ASSERT_NE(copy, nullptr);
  const MultiStageValues& c = static_cast<CSndMultiStageParams*>(copy)->values;
  // The clone raises the flags of the seven stages although the source's were just cleared. The
  // output group's flag is the exception and stays down.
  EXPECT_TRUE(c.bandLimit.changed && c.saturation.changed && c.filter.changed && c.noiseFloor.changed &&
              c.presetBank.changed && c.gate.changed && c.reducer.changed && !c.output.changed);
  EXPECT_EQ(c.presetBank.preset, 99);
  copy->Term(&h.alloc);
}

// A stage off at Init has no state: enabling it later changes nothing.
TEST(MultiStageFrame, AStageEnabledAfterInitStaysOut) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  // The call succeeds and the value is stored, but the reducer was off at Init and so has no state
  // to run on.
  ASSERT_EQ(h.Enable(30), SND_Success);
  ASSERT_EQ(h.SetInt(31, 15), SND_Success);
  const Signal in = Noise(2048);
  Signal out = h.Run(in);
  for (auto& ch : out) ch.resize(2048);
  EXPECT_EQ(out, in);
  EXPECT_FALSE(h.Effect().Reducer().Prepared());
}

TEST(MultiStageFrame, ATailThatGrowsWhileRunningIsExtendedByTheDifference) {
  sndcontent::MultiStageBlock b;
  b.presetOn = 1;
  b.preset = 1;
  Harness h;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> x = sndsignal::Noise(1000, 5, 0.5);
  Signal out;
  // 1000 data frames in a buffer of 1024 leave room for 24 frames of tail. The tail is longer than
  // that, so the effect must still report SND_DataReady.
  h.Execute({x, x}, 0, SND_NoMoreData, &out);
  const uint32_t before = h.Effect().TailFrames();
  ASSERT_GT(before, 24u);
  EXPECT_EQ(h.last.b.eState, SND_DataReady);
  // A preset whose slowest section rings longer.
  uint32_t longer = 0;
  int32_t pick = -1;
  for (int32_t p = 0; p < 164 && pick < 0; ++p) {
    // The probe applies each preset to a bank of its own, so the search does not disturb the
    // running effect. The margin of 3000 frames makes the longer tail cost several more buffers.
    Alone<MultiStagePresetBank> probe;
    probe.stage.Apply(p, 100);
    if (probe.stage.tail > before + 3000) pick = p, longer = probe.stage.tail;
  }
  ASSERT_GE(pick, 0);
  h.SetInt(21, pick);
  uint32_t frames = 0;
  // The limit of 100000 frames turns a tail that never ends into a failed comparison instead of an
  // endless loop.
  while (h.last.b.eState == SND_DataReady && frames < 100000) {
    h.Execute(Signal(), 0, SND_NoMoreData, nullptr);
    frames += 1024;
  }
  EXPECT_EQ(h.Effect().TailFrames(), longer);
  // 24 frames of the first buffer, then whole buffers until the longer tail is out.
  const uint32_t remaining = longer - 24;
  // Rounds up to whole buffers: a tail of 5000 leaves 4976 frames, which take five buffers or 5120
  // frames.
  EXPECT_EQ(frames, (remaining + 1023) / 1024 * 1024);
}

TEST(MultiStageLifecycle, EachFailedMallocAnswers52AndLeavesNothing) {
  sndcontent::MultiStageBlock b;
  b.bandLimitOn = b.saturationOn = b.filterOn = b.noiseOn = b.presetOn = b.gateOn = b.reducerOn = 1;
  const std::vector<SNDRESULT> results = plugintest::StartWithEachMallocFailing(
      SndCreateMultiStageEffect, SndCreateMultiStageParams, sndcontent::pluginBlock(b));
  // Parameters, effect, seven stage blocks.
  ASSERT_EQ(results.size(), 9u);
  for (SNDRESULT r : results) EXPECT_EQ(r, SND_InsufficientMemory);
}

// Without its scratch buffers a block passes unprocessed; the next is whole again.
TEST(MultiStageLifecycle, AScratchThatCannotBeHadPassesTheBuffer) {
  for (int failing : {1, 2}) {
    sndcontent::MultiStageBlock b;
    b.noiseOn = b.saturationOn = 1;
    b.drive = 100;
    b.inputGainDb = -6;
    Harness h;
    ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
    const Signal in = Noise(1024);
    // Counted from the Mallocs already made by the start, so the first or the second one inside
    // the next Execute fails.
    h.alloc.FailAt(h.alloc.mallocs + failing);
    Signal out;
    h.Execute(in, 0, SND_DataReady, &out);
    // Not even the input gain of -6 dB may have been applied when the scratch is missing.
    EXPECT_EQ(out, in) << failing;
    h.Execute(in, 0, SND_DataReady, &out);
    // Execute appends to out, so the second block starts at 1024. Noise and saturation must have
    // moved the sample away from the merely scaled input.
    EXPECT_NE(out[0][1024 + 500], in[0][500] * kMinus6) << failing;
    h.Stop();
  }
}

TEST(MultiStageLifecycle, IsAnInPlaceEffectWhoseResetAndSkipKeepTheState) {
  Harness h;
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.info.uType, SND_PLUGIN_TYPE_EFFECT);
  EXPECT_EQ(h.info.bInPlace, 1);
  EXPECT_EQ(h.Skip(512), SND_DataReady);
  EXPECT_EQ(h.Instance()->Reset(), SND_Success);
}

TEST(MultiStageFrame, NoiseFollowsTheEffectsGenerator) {
  uint32_t seed = 784329;
  // The multiplication wraps modulo 2^32, which is part of the generator.
  const uint32_t s1 = 784329u * 214013u + 2531011u;
  EXPECT_EQ(CSndMultiStageEffect::NextNoise(&seed), float(int32_t(s1)) / 4294967296.0f);
  EXPECT_EQ(seed, s1);
  float lo = 1, hi = -1;
  for (int i = 0; i < 100000; ++i) {
    const float v = CSndMultiStageEffect::NextNoise(&seed);
    lo = std::min(lo, v), hi = std::max(hi, v);
  }
  // The state is read as a signed integer and divided by 2^32, giving -0.5 up to just under 0.5.
  // Rounding the largest integers to float can produce 0.5 itself, so the upper bound includes it.
  EXPECT_TRUE(lo >= -0.5f && lo < -0.49f && hi <= 0.5f && hi > 0.49f);
}

// Whatever a bank or a game sets, with each stage on alone and with all of
// them on (a stage gets its state only when it is on at Init, so the bank's
// block turns it on), the output stays finite and bounded, and comes back
// when valid settings return.
TEST(MultiStageFrame, WildSettingsStayFiniteAndRecover) {
  using Block = sndcontent::MultiStageBlock;
  struct Case {
    const char* stage;
    // Points to the one enable byte to set; null stands for all of them.
    uint8_t Block::*on;
  } cases[] = {
      {"band limit", &Block::bandLimitOn}, {"saturation", &Block::saturationOn}, {"filter", &Block::filterOn},
      {"noise floor", &Block::noiseOn},    {"preset bank", &Block::presetOn},    {"gate", &Block::gateOn},
      {"reducer", &Block::reducerOn},      {"every stage", nullptr},
  };
  for (const Case& c : cases) {
    Block b;
    for (uint8_t Block::*on : {&Block::bandLimitOn, &Block::saturationOn, &Block::filterOn, &Block::noiseOn,
                               &Block::presetOn, &Block::gateOn, &Block::reducerOn})
      if (!c.on || on == c.on) b.*on = 1;
    plugintest::WildPlugin p(kSndMultiStagePlugin);
    p.block = sndcontent::pluginBlock(b);
    const std::string name = std::string("multi-stage, ") + c.stage;
    // Failures are added one by one, so a bad setting does not hide those that come after it.
    for (const std::string& failure :
         plugintest::WildSettingFailures<plugintest::EffectHarness>(p, name.c_str()))
      ADD_FAILURE() << failure;
  }
}

}  // namespace
