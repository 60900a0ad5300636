// Tone and silence: lengths and states over loops, the tone's samples
// against a model of its phase steps and polynomial, its level glide,
// StopLooping, and the silence's spread, Seek and time skip.
#include <gtest/gtest.h>

#include "SourcesTestSupport.h"
#include "sound/core/SndRandom.h"
#include "sound/plugins/sources/SndToneSilence.h"

namespace {

using namespace srctest;

// Plays the tone and silence plug-ins as voices and checks buffer lengths, result codes, durations
// and samples. The two block builders turn settings into the parameter bytes for Start, and the
// tests that change loopCount do so before that call. Each Pull gives one buffer and leaves its
// result in h.last.b.eState, which shows where a voice ends. ToneModel recomputes the tone's
// samples independently, so the sample tests compare against its phase steps and not against a
// plain sine.
std::vector<uint8_t> ToneBlock(float frequency, float levelDb, float duration, uint32_t mask = 4) {
  return sndcontent::pluginBlock(sndcontent::ToneBlock{frequency, levelDb, duration, mask});
}

std::vector<uint8_t> SilenceBlock(float duration, float lo, float hi) {
  return sndcontent::pluginBlock(sndcontent::SilenceBlock{duration, lo, hi});
}

// The lengths of the buffers of a whole voice and the last state.
std::vector<uint32_t> BufferLengths(Harness& h, SNDRESULT* lastState) {
  std::vector<uint32_t> lengths;
  // The length is stored before the state is looked at, so the short buffer that ends a voice is
  // counted too. The limit of 200 buffers ends the loop for a voice that goes on for ever.
  for (int i = 0; i < 200; ++i) {
    lengths.push_back(uint32_t(h.Pull().size()));
    if (h.last.b.eState != SND_DataReady) break;
  }
  *lastState = h.last.b.eState;
  return lengths;
}

TEST(Tone, TheDefaultsPlayOneSecondInWholeBuffersThenTheRest) {
  Harness h(SND_PLUGIN_ID_TONE);
  ASSERT_EQ(h.Start(), SND_Success);
  EXPECT_EQ(h.audioFormat.channelConfig, SND_CHANNEL_CONFIG_MONO_CENTER);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 1000.0f);
  SNDRESULT state;
  const std::vector<uint32_t> lengths = BufferLengths(h, &state);
  // One second is 48000 frames: 46 whole buffers make 47104, and the 47th carries the other 896.
  ASSERT_EQ(lengths.size(), 47u);
  EXPECT_EQ(lengths[45], 1024u);
  EXPECT_EQ(lengths[46], 896u);
  EXPECT_EQ(state, SND_NoMoreData);
  // Pulling again after the end must stay at the end and give no frames, not start the voice over.
  EXPECT_EQ(h.Pull().size(), 0u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
}

TEST(Tone, ARepetitionIsRoundedUpToFourSamples) {
  // At 48 kHz 0.00011 s is 5.28 frames and gives 8, while 0.0001 s is 4.8 frames and gives 4: the
  // fraction is dropped first, then the whole frames go up to a multiple of four. Zero seconds
  // ends on the first pull.
  for (const auto& [duration, length] : {std::pair{0.00011f, 8u}, {0.0001f, 4u}, {0.0f, 0u}}) {
    Harness h(SND_PLUGIN_ID_TONE);
    ASSERT_EQ(h.Start(ToneBlock(440, -12, duration)), SND_Success);
    EXPECT_EQ(h.Pull().size(), length) << duration;
    EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  }
}

// Four lanes of float phases stepping by four steps and wrapping below pi,
// as the tone keeps them; the polynomial in double.
std::vector<double> ToneModel(double frequency, double gain, uint32_t frames) {
  const float twoPi = 6.2831855f, step = float(frequency) * twoPi / 48000.0f;
  // One subtraction is enough while a phase below pi advances by less than two pi, as the sum then
  // stays below three pi.
  const auto wrap = [&](float p) { return p >= 3.1415925f ? p - twoPi : p; };
  float lane[4] = {0.0f};
  for (int j = 1; j < 4; ++j) lane[j] = wrap(lane[j - 1] + step);
  float inc4 = 4.0f * step;
  // Four steps can pass a full turn: at 15000 Hz a step is about 1.963 and four make 7.854, which
  // becomes 1.571. Without this the single subtraction in wrap could leave a phase above pi.
  if (inc4 >= twoPi) inc4 -= twoPi;
  std::vector<double> y(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    // Sample i reads lane i % 4, and all four lanes move on together only after the fourth has
    // been read.
    const double x = lane[i % 4];
    y[i] = gain * (x - 0.16652186 * x * x * x + 0.0081999134 * pow(x, 5) - 0.00016147594 * pow(x, 7));
    if (i % 4 == 3)
      for (float& l : lane) l = wrap(l + inc4);
  }
  return y;
}

TEST(Tone, SamplesFollowThePhaseStepsAndThePolynomial) {
  for (const float frequency : {440.0f, 1000.0f, 15000.0f}) {
    Harness h(SND_PLUGIN_ID_TONE);
    ASSERT_EQ(h.Start(ToneBlock(frequency, 0, 0.5f)), SND_Success);
    const Signal out = h.Run(100);
    // 24000 frames is a multiple of four, so no rounding is added, and it holds whole cycles at
    // each of the three frequencies, which suits the magnitude measured below.
    ASSERT_EQ(out[0].size(), 24000u);
    const std::vector<double> model = ToneModel(frequency, 1.0, 24000);
    double worst = 0;
    for (size_t i = 0; i < model.size(); ++i) worst = std::max(worst, fabs(out[0][i] - model[i]));
    EXPECT_LT(worst, 1e-4) << frequency;
    EXPECT_NEAR(sndsignal::Magnitude(out[0], frequency, kRate, 0, 24000), 1.0, 0.01);
  }
}

TEST(Tone, ALevelChangeGlidesAcrossTheNextBufferOnly) {
  Harness h(SND_PLUGIN_ID_TONE);
  ASSERT_EQ(h.Start(ToneBlock(1000, 0, 1)), SND_Success);
  const std::vector<float> first = h.Pull();
  ASSERT_EQ(h.SetParam(1, -20.0f), SND_Success);
  const std::vector<float> glide = h.Pull();
  const std::vector<float> after = h.Pull();
  // The model runs through all three buffers at gain 1, because a level change must leave the
  // phase running on without a jump.
  const std::vector<double> model = ToneModel(1000, 1.0, 3 * kFrame);
  const double g1 = pow(10.0, -1.0);
  // 97 leaves a remainder of 1 when divided by 4, so the sparse check still visits each of the
  // four lanes.
  for (uint32_t k = 0; k < kFrame; k += 97) {
    EXPECT_NEAR(first[k], model[k], 1e-4);
    // The gain moves in a straight line from 1.0 towards 0.1 and would reach it at frame 1024, the
    // first of the next buffer. Halfway, at k = 512, it is 0.55.
    EXPECT_NEAR(glide[k], model[kFrame + k] * (1.0 + k * (g1 - 1.0) / kFrame), 1e-4) << k;
    EXPECT_NEAR(after[k], model[2 * kFrame + k] * g1, 1e-5) << k;
  }
}

TEST(Tone, StopLoopingInALaterRepetitionEndsAtOnce) {
  Harness h(SND_PLUGIN_ID_TONE);
  h.context.loopCount = 3;
  ASSERT_EQ(h.Start(ToneBlock(440, -12, 0.1f)), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 300.0f);
  // Six buffers are 6144 frames, inside the second of three repetitions. Stopping must not play on
  // to that repetition's end at 9600.
  for (int i = 0; i < 6; ++i) h.Pull();  // past the first repetition (4800 frames)
  EXPECT_EQ(h.Instance()->StopLooping(), SND_Success);
  EXPECT_EQ(h.Pull().size(), 0u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
}

TEST(Tone, LoopCountZeroIsEndless) {
  Harness h(SND_PLUGIN_ID_TONE);
  h.context.loopCount = 0;
  ASSERT_EQ(h.Start(ToneBlock(440, -12, 0.01f)), SND_Success);
  // An endless voice reports a duration of 0, so 0 here does not mean an empty voice.
  EXPECT_EQ(h.Instance()->GetDurationMs(), 0.0f);
  // A repetition is 480 frames, so each buffer spans more than two of them and must still come out
  // full.
  EXPECT_EQ(h.Run(100)[0].size(), 100u * kFrame);
  EXPECT_EQ(h.last.b.eState, SND_DataReady);
}

TEST(Tone, StereoMaskAnnouncesTwoChannelsAndCopiesTheFirst) {
  Harness h(SND_PLUGIN_ID_TONE, SND_CHANNEL_CONFIG_STEREO);
  ASSERT_EQ(h.Start(ToneBlock(440, -6, 1, 3)), SND_Success);
  EXPECT_EQ(h.audioFormat.channelConfig, SND_CHANNEL_CONFIG_STEREO);
  const Signal out = h.Run(3);
  EXPECT_EQ(out[0], out[1]);
  // -6 dB is a peak of about 0.5, so this rules out two channels that are equal only because both
  // are silent.
  EXPECT_GT(sndsignal::Peak(out[1]), 0.4);
}

TEST(Tone, TimeSkipAdvancesWithoutSamplesAndEnds) {
  Harness h(SND_PLUGIN_ID_TONE);
  ASSERT_EQ(h.Start(), SND_Success);
  uint32_t frames = 47000;
  EXPECT_EQ(h.Instance()->SkipFrames(&frames), SND_DataReady);
  EXPECT_EQ(frames, 47000u);
  // SkipFrames takes the wanted count and writes back the count it skipped. After 47000 of 48000
  // frames only 1000 of these 2000 are left.
  frames = 2000;
  EXPECT_EQ(h.Instance()->SkipFrames(&frames), SND_NoMoreData);
  EXPECT_EQ(frames, 1000u);
  EXPECT_EQ(h.Params()->SetParam(4, &frames, 4), SND_InvalidParameter);
}

TEST(Silence, LoopsAndSeekEndAtTheTotal) {
  Harness h(SND_PLUGIN_ID_SILENCE);
  h.context.loopCount = 2;
  ASSERT_EQ(h.Start(SilenceBlock(0.5f, 0, 0)), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 1000.0f);
  // Two loops of 24000 frames total 48000. A position equal to the total is refused, while 47000
  // leaves the 1000 frames pulled next.
  EXPECT_EQ(h.Instance()->Seek(48000), SND_Fail);
  EXPECT_EQ(h.Instance()->Seek(47000), SND_Success);
  EXPECT_EQ(h.Pull().size(), 1000u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
  // Seeking back after the end revives the voice, which then plays its full length again.
  ASSERT_EQ(h.Instance()->Seek(0), SND_Success);
  const Signal out = h.Run(100);
  EXPECT_EQ(out[0].size(), 48000u);
  EXPECT_EQ(sndsignal::Peak(out[0]), 0.0);
}

TEST(Silence, ANegativeSpreadLeavesOneMillisecond) {
  Harness h(SND_PLUGIN_ID_SILENCE);
  // Equal limits fix the spread at -2 s whatever is drawn. 1 - 2 is negative, so the length is
  // held at 1 ms, or 48 frames.
  ASSERT_EQ(h.Start(SilenceBlock(1, -2, -2)), SND_Success);
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), 1.0f);
  EXPECT_EQ(h.Pull().size(), 48u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
}

TEST(Silence, TheSpreadDrawsFromTheEngineGenerator) {
  Harness h(SND_PLUGIN_ID_SILENCE);
  SndRandomSetSeed(1);
  ASSERT_EQ(h.Start(SilenceBlock(1, 0, 1)), SND_Success);
  // The same seed again makes the test draw the number that Start drew. This holds only while
  // Start takes the spread from the generator's first draw.
  SndRandomSetSeed(1);
  const double r = SndRandom15();
  EXPECT_FLOAT_EQ(h.Instance()->GetDurationMs(), float((1.0 + r / 32767.0) * 1000.0));
}

TEST(Silence, SkippingExactlyTheRestIsNotYetTheEnd) {
  Harness h(SND_PLUGIN_ID_SILENCE);
  ASSERT_EQ(h.Start(SilenceBlock(0.5f, 0, 0)), SND_Success);
  uint32_t frames = 24000;
  // Using up the last frame still reports data. Only the next request, which finds nothing left,
  // reports the end and writes back 0.
  EXPECT_EQ(h.Instance()->SkipFrames(&frames), SND_DataReady);
  EXPECT_EQ(frames, 24000u);
  frames = 10;
  EXPECT_EQ(h.Instance()->SkipFrames(&frames), SND_NoMoreData);
  EXPECT_EQ(frames, 0u);
}

TEST(Silence, StopLoopingAndEndlessVoices) {
  Harness endless(SND_PLUGIN_ID_SILENCE);
  endless.context.loopCount = 0;
  ASSERT_EQ(endless.Start(SilenceBlock(0.01f, 0, 0)), SND_Success);
  EXPECT_EQ(endless.Run(50)[0].size(), 50u * kFrame);
  EXPECT_EQ(endless.Instance()->Seek(1u << 30), SND_Success);

  Harness h(SND_PLUGIN_ID_SILENCE);
  h.context.loopCount = 5;
  ASSERT_EQ(h.Start(SilenceBlock(0.01f, 0, 0)), SND_Success);  // 480 frames a repetition
  // 1024 frames use up two repetitions and 64 frames of the third, so 1376 of the 2400 remain when
  // the loop is stopped.
  h.Pull();
  EXPECT_EQ(h.Instance()->StopLooping(), SND_Success);
  EXPECT_EQ(h.Pull().size(), 0u);
  EXPECT_EQ(h.last.b.eState, SND_NoMoreData);
}

}  // namespace
