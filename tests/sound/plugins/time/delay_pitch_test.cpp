// The delay-line pitch shifter: the unshifted delay, the shifted frequency,
// the dry alignment and the channel selection.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "TimeTestSupport.h"
#include "sound/plugins/time/SndDelayPitch.h"

namespace delay_pitch_test {

namespace {

using namespace timetest;

// Feeds impulses, noise and sines through the delay-line pitch shifter and checks when and at what
// pitch they come out. Block and FilterBlock write the start parameters in one fixed order of
// values and widths. Run plays a signal together with its tail, while tests that change a
// parameter during play call Execute buffer by buffer, since a change shows from the next buffer
// on. Most expectations rest on one number: at 0 cents the wet signal lies half a window behind
// the input, which is 1200 frames for 50 ms.
std::vector<uint8_t> Block(uint32_t mode, float cents, uint8_t sync = 0, float windowMs = 50.0f,
                           float wetDb = 0.0f, float dryDb = 0.0f) {
  return BlockWriter()
      .u32(mode).f32(dryDb).f32(wetDb).f32(windowMs).u8(0).u8(sync).f32(cents)
      .u32(0).f32(0).f32(1000).f32(1)
      .bytes();
}

const CSndDelayPitchEffect& Effect(Harness& h) { return h.PluginAs<CSndDelayPitchEffect>(); }

TEST(DelayPitch, AtZeroCentsAddsTheInputHalfAWindowLater) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(Effect(h).Core().length, 2400u);
  const std::vector<float> x = sndsignal::Noise(5000, 6);
  Signal out = h.Run(Copies(x));
  // The 5000 input frames fill five buffers, 5120 frames, and the 2400 frames of tail are rounded
  // up to three more.
  EXPECT_EQ(out[0].size(), 5120u + kFrame * 3);  // a window (2400 frames) of tail
  // The last input frame, 4999, comes out of the wet path at 6199, so 6200 frames cover the whole
  // wet signal.
  for (uint32_t k = 0; k < 6200; ++k) {
    const float dry = k < x.size() ? x[k] : 0.0f, wet = k >= 1200 && k - 1200 < x.size() ? x[k - 1200] : 0.0f;
    ASSERT_FLOAT_EQ(out[0][k], dry + wet) << k;
  }
}

TEST(DelayPitch, SyncDryDelaysTheDryPathByHalfTheWindow) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH);
  ASSERT_EQ(h.Start(Block(0, 0, 1)), SND_Success);
  EXPECT_EQ(Effect(h).DryDelayFrames(), 1200u);
  Signal out = h.Run(Copies(sndsignal::Impulse(kFrame)));
  // Dry and wet both arrive at frame 1200 with level 1.0 and add up to 2.0. The input is only 1024
  // frames long, so this frame lies in the tail.
  EXPECT_FLOAT_EQ(out[0][1200], 2.0f);
  EXPECT_EQ(sndsignal::Peak(out[0], 0, 1200), 0.0);
}

TEST(DelayPitch, SwitchingSyncDryOnStartsItsDelaysSilent) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  h.Run(Copies(sndsignal::Noise(kFrame, 1)));
  // The switch has parameter id 2 although Block writes it sixth: ids do not follow the order of
  // the block.
  ASSERT_EQ(h.SetByte(2, 1), SND_Success);
  Signal out;
  h.Execute(Copies(sndsignal::Impulse(kFrame)), 0, SND_DataReady, &out);
  EXPECT_EQ(h.PluginAs<CSndDelayPitchEffect>().DryDelayFrames(), 1200u);
  for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
  // If the dry path still passed straight through, this sample would be 1.0.
  EXPECT_FLOAT_EQ(out[0][0], 0.0f);  // the dry impulse is in the delay
}

TEST(DelayPitch, ANewWindowWhilePlayingRebuildsTheTaps) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH);
  ASSERT_EQ(h.Start(), SND_Success);
  ASSERT_EQ(h.SetParam(5, 20.0f), SND_Success);
  Signal out;
  h.Execute(Copies(sndsignal::Impulse(kFrame)), 0, SND_DataReady, &out);
  // 20 ms is 960 frames, so the wet impulse falls at 480 and can be checked within this same
  // buffer.
  EXPECT_EQ(h.PluginAs<CSndDelayPitchEffect>().Core().length, 960u);
  EXPECT_FLOAT_EQ(out[0][480], 1.0f);  // half the new window
}

TEST(DelayPitch, AnOctaveUpDoublesTheFrequency) {
  for (float cents : {1200.0f, -1200.0f, 700.0f}) {
    Harness h(SND_PLUGIN_ID_DELAY_PITCH, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(Block(0, cents, 0, 50, 0, -200)), SND_Success);  // wet alone
    Signal out = h.Run(Signal{sndsignal::Sine(440, 0.5, 48000)});
    // The first 4800 frames, two windows, are left out so that the start does not blur the peak,
    // and the cut at 48000 drops the tail.
    const std::vector<float> steady(out[0].begin() + 4800, out[0].begin() + 48000);
    const double want = 440.0 * pow(2.0, cents / 1200.0);
    // The search covers 10 % either side of the wanted frequency, but the peak must lie within 0.5
    // % of it. For 700 cents that is 659.26 Hz.
    EXPECT_NEAR(sndsignal::PeakFrequency(steady, want * 0.9, want * 1.1, 0.5), want, want * 0.005) << cents;
  }
}

TEST(DelayPitch, WithoutASelectedChannelAllocatesNothingAndScalesByTheDryLevel) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH);
  const int before = h.alloc.mallocs;
  ASSERT_EQ(h.Start(Block(1, 700, 0, 50, 0, -6)), SND_Success);  // the centre: not in stereo
  EXPECT_EQ(h.alloc.mallocs - before, 2);                        // the two objects alone
  // With no channel to shift there are no delay lines, and the output is the input times the dry
  // level, 10^(-6/20) or about 0.501, with no wet part.
  EXPECT_EQ(Effect(h).Core().channels, 0u);
  const std::vector<float> x = sndsignal::Noise(kFrame, 3);
  Signal out = h.Run(Copies(x));
  const float dry = powf(10.0f, -0.3f);
  for (uint32_t k = 0; k < kFrame; ++k) ASSERT_FLOAT_EQ(out[1][k], x[k] * dry);
}

TEST(DelayPitch, ShortOrNegativeWindowsKeepFourSamples) {
  // 0.01 ms is 0.48 frames, less than one. All three windows must end at the minimum of four, and
  // the shift by 500 cents must still give finite samples.
  for (float ms : {0.0f, -5.0f, 0.01f}) {
    Harness h(SND_PLUGIN_ID_DELAY_PITCH);
    ASSERT_EQ(h.Start(Block(0, 500, 0, ms)), SND_Success);
    EXPECT_EQ(Effect(h).Core().length, 4u) << ms;
    Signal out = h.Run(Copies(sndsignal::Noise(4096, 2)));
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v)) << ms;
  }
}

// The block with a filter on the shifted signal (type 0 none, 1 .. 7).
std::vector<uint8_t> FilterBlock(float cents, uint32_t type, float frequency, float q, float dryDb = -200) {
  return BlockWriter()
      .u32(0).f32(dryDb).f32(0).f32(50).u8(0).u8(0).f32(cents)
      .u32(type).f32(0).f32(frequency).f32(q)
      .bytes();
}

TEST(DelayPitch, FilterWorksOnTheShiftedSignalAndIsReleasedWhilePlaying) {
  // An octave up moves the 440 Hz sine to 880 Hz, where the notch sits. The 7 in the block is the
  // filter type, while the last 7 is the id of the parameter that the helper sets to 0.
  ExpectNotchOnTheShiftedSignalThenRelease(SND_PLUGIN_ID_DELAY_PITCH, FilterBlock(1200, 0, 1000, 1),
                                           FilterBlock(1200, 7, 880, 2), 7);  // type 7: the notch
}

// A new pitch while playing takes effect without a rebuild: a fifth up
// sounds at the fifth, and back at 0 cents the taps stand still again, so
// the wet signal is the input half a window late, exactly.
TEST(DelayPitch, TakesANewPitchWhilePlaying) {
  Harness h(SND_PLUGIN_ID_DELAY_PITCH, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(FilterBlock(1200, 0, 1000, 1)), SND_Success);
  const std::vector<float> x = sndsignal::Noise(60 * kFrame, 9);
  const std::vector<float> sine = sndsignal::Sine(440, 0.5, 60 * kFrame);
  Signal out;
  for (uint32_t k = 0; k < 10; ++k) h.Execute(Signal{x}, k * kFrame, SND_DataReady, &out);
  ASSERT_EQ(h.SetParam(6, 700.0f), SND_Success);
  for (uint32_t k = 10; k < 30; ++k) h.Execute(Signal{sine}, k * kFrame, SND_DataReady, &out);
  // Execute appends to out, so frame numbers count from the first buffer. Four buffers after the
  // change are skipped: 4096 frames is more than the 2400 of the window, so the earlier noise has
  // left it.
  const std::vector<float> fifth(out[0].begin() + 14 * kFrame, out[0].begin() + 30 * kFrame);
  EXPECT_NEAR(sndsignal::PeakFrequency(fifth, 600, 1000, 0.5), 659.26, 3.3);
  ASSERT_EQ(h.SetParam(6, 0.0f), SND_Success);
  for (uint32_t k = 30; k < 60; ++k) h.Execute(Signal{x}, k * kFrame, SND_DataReady, &out);
  // The first 1200 frames after the change still carry the delayed sine. Starting behind them
  // compares noise with noise.
  for (size_t k = 30 * kFrame + 1200; k < 60 * kFrame; ++k) ASSERT_NEAR(out[0][k], x[k - 1200], 1e-6) << k;
}

}  // namespace

}  // namespace delay_pitch_test
