// The effects on the phase vocoder: the time stretch out of place and the
// two-voice pitch shifter.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "TimeTestSupport.h"
#include "sound/core/SndRandom.h"
#include "sound/plugins/time/SndPitchTimeEffects.h"

namespace {

using namespace timetest;

// --- time stretch ---------------------------------------------------------------

std::vector<uint8_t> StretchBlock(float percent, uint32_t n = 2048, float range = 0.0f) {
  return BlockWriter().u32(n).f32(percent).f32(range).f32(0).bytes();
}

// Feeds `in` (mono) in 1024-frame buffers as the engine does and collects
// every output buffer until the effect says the end.
// `onBuffer` sees each completed output buffer first.
std::vector<float> StretchAll(Harness& h, const std::vector<float>& in, uint32_t maxCalls = 100000,
                              const std::function<void(const SndAudioBuffer&)>& onBuffer = {}) {
  plugintest::TestBuffer input(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame), output(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame);
  std::vector<float> out;
  size_t from = 0;
  uint32_t offset = 0;
  input.b.uValidFrames = 0;
  output.b.uValidFrames = 0;
  for (uint32_t call = 0; call < maxCalls; ++call) {
    if (input.b.uValidFrames == 0 && input.b.eState != SND_NoMoreData) {
      input.Fill(Signal{in}, from, from + kFrame >= in.size() ? SND_NoMoreData : SND_DataReady);
      from += kFrame;
      offset = 0;
    }
    const uint16_t before = input.b.uValidFrames;
    h.ExecuteOutOfPlace(&input.b, offset, &output.b);
    offset += before - input.b.uValidFrames;
    if (output.b.eState == SND_DataReady || output.b.eState == SND_NoMoreData) {
      if (onBuffer) onBuffer(output.b);
      out.insert(out.end(), output.b.Channel(0), output.b.Channel(0) + output.b.uValidFrames);
      output.b.uValidFrames = 0;
    }
    if (output.b.eState == SND_NoMoreData) break;
  }
  return out;
}

TEST(TimeStretch, DoublesTheDurationOfABurstAtTwoHundredPercent) {
  Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(StretchBlock(200)), SND_Success);
  EXPECT_EQ(h.info.bInPlace, 0);
  std::vector<float> burst = sndsignal::Sine(440, 0.5, 48000);
  std::vector<float> out = StretchAll(h, burst);
  // The sound lasts 2 s within one FFT size; its pitch stays.
  size_t last = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (fabs(out[i]) > 0.05) last = i;
  EXPECT_NEAR(double(last), 96000.0, 2048.0);
  const std::vector<float> middle(out.begin() + 20000, out.begin() + 80000);
  EXPECT_NEAR(sndsignal::PeakFrequency(middle, 400, 480, 0.5), 440.0, 2.2);
  EXPECT_NEAR(sndsignal::Rms(middle), 0.5 / sqrt(2.0), 0.08);
}

// The output gain scales what comes out; a change while playing glides
// across the next buffer that comes out, from the old gain to the new.
TEST(TimeStretch, OutputGainScalesTheOutputAndGlidesToANewOne) {
  auto run = [](float gainDb, bool change) {
    Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME, SND_CHANNEL_CONFIG_MONO_CENTER);
    EXPECT_EQ(h.Start(BlockWriter().u32(1024).f32(150).f32(0).f32(gainDb).bytes()), SND_Success);
    std::vector<float> out;
    uint32_t buffers = 0;
    StretchAll(h, sndsignal::Noise(16 * kFrame, 3), 100000, [&](const SndAudioBuffer& b) {
      out.insert(out.end(), b.Channel(0), b.Channel(0) + b.uValidFrames);
      if (change && ++buffers == 8) h.SetParam(2, 0.0f);
    });
    return out;
  };
  const std::vector<float> unity = run(0, false), half = run(-6.0206f, false), glide = run(-6.0206f, true);
  ASSERT_EQ(half.size(), unity.size());
  ASSERT_GT(unity.size(), 12 * kFrame);
  EXPECT_NEAR(sndsignal::Rms(half) / sndsignal::Rms(unity), 0.5, 1e-4);
  for (size_t k = 0; k < half.size(); ++k) ASSERT_NEAR(half[k], 0.5f * unity[k], 1e-5) << k;
  for (size_t k = 0; k < 8 * kFrame; ++k) ASSERT_EQ(glide[k], half[k]) << k;
  for (size_t k = 8 * kFrame; k < 9 * kFrame; ++k) {
    const float g = 0.5f + 0.5f * float(k - 8 * kFrame) / kFrame;
    ASSERT_NEAR(glide[k], g * unity[k], 1e-3f * (1.0f + fabsf(unity[k]))) << k;
  }
  for (size_t k = 9 * kFrame; k < glide.size(); ++k) ASSERT_EQ(glide[k], unity[k]) << k;
}

TEST(TimeStretch, LimitsTheStretchAndConvertsSkippedFrames) {
  struct Case {
    float percent, effective;
    uint32_t skipIn, skipOut;
  } cases[] = {{200, 200, 1024, 512}, {5000, 1600, 1600, 100}, {10, 25, 1000, 4000}, {100, 100, 1024, 1024}};
  for (const Case& c : cases) {
    Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME);
    ASSERT_EQ(h.Start(StretchBlock(c.percent)), SND_Success);
    auto& fx = h.PluginAs<CSndFftPitchTimeEffect>();
    EXPECT_EQ(fx.EffectiveStretch(), c.effective);
    uint32_t frames = c.skipIn;
    EXPECT_EQ(fx.SkipFrames(&frames), SND_DataReady);
    EXPECT_EQ(frames, c.skipOut) << c.percent;
    frames = 0;
    EXPECT_EQ(fx.SkipFrames(&frames), SND_NoMoreData);
  }
}

TEST(TimeStretch, RandomOffsetComesFromTheSharedGenerator) {
  SndRandomSetSeed(1234);
  Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME);
  ASSERT_EQ(h.Start(StretchBlock(150, 2048, 20)), SND_Success);
  uint32_t seed = 1234u * 214013u + 2531011u;
  const uint32_t r = (seed >> 16) & 0x7FFF;
  const double u = double(r * 214013u + 2531011u) / 4294967296.0;
  EXPECT_FLOAT_EQ(h.PluginAs<CSndFftPitchTimeEffect>().RandomOffset(), float(40.0 * u - 20.0));
}

TEST(TimeStretch, RestartsTheVocoderOnTheEighthFrameAtExactlyOneHundredPercent) {
  Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(StretchBlock(150)), SND_Success);
  auto& fx = h.PluginAs<CSndFftPitchTimeEffect>();
  plugintest::TestBuffer in(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame), out(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame);
  const Signal x{sndsignal::Noise(kFrame, 1)};
  // One Execute as the engine makes it: new input once the last is used, a
  // new output buffer once the last is full. Whether it completed a buffer.
  auto execute = [&] {
    if (in.b.uValidFrames == 0) in.Fill(x, 0, SND_DataReady);
    if (out.b.eState == SND_DataReady) out.b.uValidFrames = 0;
    h.ExecuteOutOfPlace(&in.b, kFrame - in.b.uValidFrames, &out.b);
    return out.b.eState == SND_DataReady;
  };
  for (int i = 0; i < 6; ++i) execute();
  ASSERT_EQ(h.SetParam(1, 100.0f), SND_Success);
  // The counting starts with the first buffer completed at 100 % (the
  // previous values then become 100 %); the restart comes seven later.
  int first = -1;
  for (int i = 0; i < 40; ++i) {
    const bool complete = execute();
    if (first < 0 && complete) first = i;
    if (first >= 0) EXPECT_EQ(fx.Restarts(), i >= first + 7 ? 1u : 0u) << i - first;
  }
  EXPECT_GE(first, 0);
}

TEST(TimeStretch, PassesTheInputThroughWhenItsScratchCannotBeHad) {
  Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(StretchBlock(300)), SND_Success);
  plugintest::TestBuffer in(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame), out(SND_CHANNEL_CONFIG_MONO_CENTER, kFrame);
  const Signal x{sndsignal::Noise(kFrame, 7)};
  in.Fill(x, 0, SND_NoMoreData);
  out.b.uValidFrames = 0;
  h.alloc.FailAt(h.alloc.mallocs + 1);
  h.ExecuteOutOfPlace(&in.b, 0, &out.b);
  EXPECT_EQ(in.b.uValidFrames, 0);
  EXPECT_EQ(out.b.uValidFrames, kFrame);
  EXPECT_EQ(out.b.eState, SND_NoMoreData);
  EXPECT_EQ(std::vector<float>(out.b.Channel(0), out.b.Channel(0) + kFrame), x[0]);
}

TEST(TimeStretch, RefusesAnFftSizeItCannotTransformAndKeepsItsOwnAtRunTime) {
  for (uint32_t n : {0u, 2u, 3u, 1000u, 37u}) {
    Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME);
    EXPECT_EQ(h.Start(StretchBlock(150, n)), SND_Fail) << n;
  }
  Harness h(SND_PLUGIN_ID_FFT_PITCH_TIME, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(StretchBlock(150, 1024)), SND_Success);
  const uint32_t three = 3;
  ASSERT_EQ(h.Params()->SetParam(0, &three, 4), SND_Success);
  std::vector<float> out = StretchAll(h, sndsignal::Noise(8192, 2));
  EXPECT_EQ(h.PluginAs<CSndFftPitchTimeEffect>().Vocoder().Size(), 1024u);
  EXPECT_NEAR(double(out.size()), 8192 * 1.5, 2048);
}

// --- two-voice pitch shifter ----------------------------------------------------------

struct VoiceSettings {
  uint8_t enabled = 1;
  float cents = 0.0f;
  float gainDb = 0.0f;
  uint32_t filterType = 0;
};

std::vector<uint8_t> HarmonizerBlock(VoiceSettings a, VoiceSettings b, uint32_t mode = 0, float dryDb = 0.0f,
                                     float wetDb = 0.0f, uint32_t n = 1024, uint8_t sync = 0) {
  BlockWriter w;
  for (const VoiceSettings& v : {a, b})
    w.u8(v.enabled).f32(v.cents).f32(v.gainDb).u32(v.filterType).f32(0).f32(1000).f32(1);
  return w.u32(mode).f32(dryDb).f32(wetDb).u32(n).u8(0).u8(sync).bytes();
}

constexpr VoiceSettings kOff{0};

TEST(Harmonizer, ShiftsASineByTheVoicePitch) {
  struct Case {
    float cents;
    double want;
  } cases[] = {{1200, 880.0}, {700, 659.26}, {-1200, 220.0}};
  for (const Case& c : cases) {
    Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, c.cents}, kOff, 0, -200)), SND_Success);
    Signal out = h.Run(Signal{sndsignal::Sine(440, 0.5, 48000)});
    const std::vector<float> steady(out[0].begin() + 8192, out[0].begin() + 48000);
    EXPECT_NEAR(sndsignal::PeakFrequency(steady, c.want * 0.8, c.want * 1.2, 0.5), c.want, c.want * 0.005)
        << c.cents;
  }
}

// A pitch shifter keeps its input's level: a steady sine an octave up comes
// out as loud as it went in, once the start-up has passed.
TEST(Harmonizer, KeepsTheLevelOfASteadySineAnOctaveUp) {
  for (uint32_t n : {256u, 1024u, 2048u}) {
    Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 1200}, kOff, 0, -200, 0, n)), SND_Success);
    const std::vector<float> x = sndsignal::Sine(440, 0.5, 48000);
    Signal out = h.Run(Signal{x});
    const double in = sndsignal::Rms(x, 16384, 47104), wet = sndsignal::Rms(out[0], 16384, 47104);
    EXPECT_NEAR(sndsignal::Db(wet / in), 0.0, 0.1) << n;
  }
}

// With a small FFT size the tail can end inside the buffer the input ends
// in; that buffer's input still goes through the voice and comes out
// shifted. Every buffer comes out whole at these sizes.
TEST(Harmonizer, ShiftsTheLastInputBufferWhenTheTailEndsInsideIt) {
  for (uint32_t n : {16u, 32u, 64u}) {
    Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
    ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 1200}, kOff, 0, -200, 0, n)), SND_Success);
    const std::vector<float> x = sndsignal::Sine(440, 0.5, 2 * kFrame + 256);  // 12 x 64 frames of room left
    Signal out = h.Run(Signal{x});
    EXPECT_EQ(h.tailBuffers, 0u) << n;
    // Every buffer's input comes out whole, with no silent stretch in it.
    for (size_t b = 128; b + 128 <= 2 * kFrame; b += 128)
      EXPECT_GT(sndsignal::Rms(out[0], b, b + 128), 0.1) << n << " " << b;
    ASSERT_EQ(out[0].size(), 3 * kFrame) << n;
    // Past the voice's latency, the last input buffer's own stretch.
    const size_t from = 2 * kFrame + 2 * n, to = 2 * kFrame + 256;
    EXPECT_GT(sndsignal::Rms(out[0], from, to), 0.1) << n;
    const double octave = sndsignal::Magnitude(out[0], 880, 48000, from, to);
    EXPECT_GT(octave, 2.0 * sndsignal::Magnitude(out[0], 440, 48000, from, to)) << n;
  }
}

TEST(Harmonizer, WithBothVoicesOffScalesByTheDryLevelOnly) {
  Harness h(SND_PLUGIN_ID_HARMONIZER);
  ASSERT_EQ(h.Start(HarmonizerBlock(kOff, kOff, 0, -6)), SND_Success);
  EXPECT_FALSE(h.PluginAs<CSndHarmonizerEffect>().Active());
  const std::vector<float> x = sndsignal::Noise(2048, 5);
  Signal out = h.Run(Copies(x));
  for (uint32_t k = 0; k < 2048; ++k) ASSERT_FLOAT_EQ(out[0][k], x[k] * powf(10.0f, -0.3f));
}

TEST(Harmonizer, OnAnAuxiliaryBusLeavesOnlyTheWetSignal) {
  Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
  h.context.onAuxBus = true;
  ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 0}, kOff)), SND_Success);
  Signal out = h.Run(Signal{sndsignal::Impulse(kFrame)});
  EXPECT_EQ(out[0][0], 0.0f);  // the dry impulse is gone; the wet one comes N + N/4 later
  EXPECT_GT(sndsignal::Peak(out[0], 1200, 1400), 0.3);
}

TEST(Harmonizer, InputModeTwoOn51ShiftsTheFrontPairAndDryScalesTheRest) {
  Harness h(SND_PLUGIN_ID_HARMONIZER, k51);
  ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 1200}, kOff, 2, -6)), SND_Success);
  EXPECT_EQ(h.PluginAs<CSndHarmonizerEffect>().Selected(), 2u);
  const std::vector<float> x = sndsignal::Sine(440, 0.5, 16384);
  Signal out = h.Run(Copies(x, 6));
  const float dry = powf(10.0f, -0.3f);
  for (uint32_t c = 2; c < 6; ++c)
    for (uint32_t k = 0; k < x.size(); k += 97) ASSERT_FLOAT_EQ(out[c][k], x[k] * dry) << c;
  const std::vector<float> front(out[1].begin() + 4096, out[1].begin() + 16384);
  EXPECT_GT(sndsignal::Magnitude(front, 880), 0.1);
}

TEST(Harmonizer, KeepsTheVoiceSoundingForTwelveFftSizesAndRestartsWithNewInput) {
  Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 0}, kOff, 0, 0, 0, 512)), SND_Success);
  Signal out = h.Run(Signal{sndsignal::Noise(kFrame, 3)});
  EXPECT_EQ(h.tailBuffers, 6u);  // 12 x 512 frames
  Signal more;
  h.Execute(Signal{sndsignal::Noise(kFrame, 4)}, 0, SND_NoMoreData, &more);
  EXPECT_EQ(h.last.b.eState, SND_DataReady);
}

TEST(Harmonizer, SyncDryDelaysTheDryPathByTheFftSize) {
  Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(HarmonizerBlock(VoiceSettings{1, 0, -200}, kOff, 0, 0, 0, 1024, 1)), SND_Success);
  Signal out = h.Run(Signal{sndsignal::Impulse(kFrame)});
  EXPECT_EQ(out[0][0], 0.0f);
  EXPECT_FLOAT_EQ(out[0][1024], 1.0f);
}

}  // namespace

namespace {

using namespace timetest;

TEST(Harmonizer, SetParamReachesEachVoiceField) {
  Harness h(SND_PLUGIN_ID_HARMONIZER);
  ASSERT_EQ(h.Start(), SND_Success);
  for (uint16_t id = 6; id <= 19; ++id) ASSERT_EQ(h.SetParam(id, float(id)), SND_Success) << id;
  EXPECT_EQ(h.SetParam(20, 1.0f), SND_Success);  // beyond the table: ignored
  const auto& v = h.ParamsAs<CSndHarmonizerParams>().v;
  for (uint32_t voice = 0; voice < 2; ++voice) {
    const float base = voice == 0 ? 6.0f : 13.0f;
    const CSndHarmonizerParams::Voice& p = v.voices[voice];
    EXPECT_EQ(p.enabled, 0) << voice;  // the first byte of the float
    EXPECT_FLOAT_EQ(p.ratio, exp2f((base + 1) / 1200.0f)) << voice;
    EXPECT_FLOAT_EQ(p.gain, powf(10.0f, (base + 2) * 0.05f)) << voice;
    EXPECT_EQ(p.filterType, 7u) << voice;  // 9 and 16: the last type there is
    EXPECT_EQ(p.filterGain, base + 4) << voice;
    EXPECT_EQ(p.filterFrequency, base + 5) << voice;
    EXPECT_EQ(p.filterQ, base + 6) << voice;
  }
}

TEST(Harmonizer, RefusesAnFftSizeItCannotTransformAndKeepsItsOwnAtRunTime) {
  BlockWriter base;
  for (int v = 0; v < 2; ++v) base.u8(v == 0).f32(500).f32(0).u32(0).f32(0).f32(1000).f32(1);
  for (uint32_t n : {0u, 3u, 1000u, 8u}) {
    BlockWriter w = base;
    Harness h(SND_PLUGIN_ID_HARMONIZER);
    EXPECT_EQ(h.Start(w.u32(0).f32(0).f32(0).u32(n).u8(0).u8(0).bytes()), SND_Fail) << n;
  }
  BlockWriter w = base;
  Harness h(SND_PLUGIN_ID_HARMONIZER);
  ASSERT_EQ(h.Start(w.u32(0).f32(0).f32(0).u32(512).u8(0).u8(0).bytes()), SND_Success);
  const uint32_t three = 3;
  ASSERT_EQ(h.Params()->SetParam(5, &three, 4), SND_Success);
  Signal out = h.Run(Copies(sndsignal::Noise(4096, 6)));
  EXPECT_EQ(h.PluginAs<CSndHarmonizerEffect>().FftSize(), 512u);
  EXPECT_EQ(h.tailBuffers, 6u);  // still 12 x 512
  for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

using namespace timetest;

// One voice (`voice` 0 or 1, the other off) with its filter (type,
// frequency, Q).
std::vector<uint8_t> FilteredVoiceBlock(float cents, uint32_t type, float frequency, float q, uint32_t mode = 0,
                                        float dryDb = -200, int voice = 0) {
  BlockWriter w;
  for (int v = 0; v < 2; ++v) {
    if (v == voice)
      w.u8(1).f32(cents).f32(0).u32(type).f32(0).f32(frequency).f32(q);
    else
      w.u8(0).f32(0).f32(0).u32(0).f32(0).f32(1000).f32(1);
  }
  return w.u32(mode).f32(dryDb).f32(0).u32(1024).u8(0).u8(0).bytes();
}

TEST(Harmonizer, VoiceFilterWorksOnTheShiftedSignalAndIsReleasedWhilePlaying) {
  for (int voice : {0, 1}) {
    SCOPED_TRACE(voice);
    ExpectNotchOnTheShiftedSignalThenRelease(SND_PLUGIN_ID_HARMONIZER,
                                             FilteredVoiceBlock(1200, 0, 1000, 1, 0, -200, voice),
                                             FilteredVoiceBlock(1200, 7, 880, 2, 0, -200, voice),  // type 7: the notch
                                             uint16_t(voice == 0 ? 9 : 16));
  }
}

// Input mode 6 shifts the left channel alone and gives the right channel
// the same wet signal on top of its own dry one.
TEST(Harmonizer, InputModeSixGivesTheRightChannelTheLeftWetSignal) {
  Harness h(SND_PLUGIN_ID_HARMONIZER);
  ASSERT_EQ(h.Start(FilteredVoiceBlock(1200, 0, 1000, 1, 6, 0)), SND_Success);
  EXPECT_EQ(h.PluginAs<CSndHarmonizerEffect>().Selected(), 1u);
  const Signal in{sndsignal::Sine(440, 0.5, 16 * kFrame), sndsignal::Sine(1000, 0.25, 16 * kFrame)};
  Signal out;
  for (uint32_t k = 0; k < 16; ++k) h.Execute(in, k * kFrame, SND_DataReady, &out);
  // Each channel is its dry input plus one and the same wet sum.
  for (size_t k = 0; k < out[0].size(); ++k)
    ASSERT_NEAR(out[1][k] - in[1][k], out[0][k] - in[0][k], 1e-6) << k;
  EXPECT_GT(sndsignal::Magnitude(out[1], 880, 48000, 8192, 16 * kFrame), 0.2);   // the left voice
  EXPECT_LT(sndsignal::Magnitude(out[1], 2000, 48000, 8192, 16 * kFrame), 0.01);  // no voice of its own
}

// A new pitch while playing rebuilds the voice, which then sings at it.
TEST(Harmonizer, TakesANewPitchWhilePlaying) {
  Harness h(SND_PLUGIN_ID_HARMONIZER, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_EQ(h.Start(FilteredVoiceBlock(1200, 0, 1000, 1)), SND_Success);
  const Signal x{sndsignal::Sine(440, 0.5, 80 * kFrame)};
  Signal out;
  for (uint32_t k = 0; k < 40; ++k) h.Execute(x, k * kFrame, SND_DataReady, &out);
  ASSERT_EQ(h.SetParam(7, 700.0f), SND_Success);
  for (uint32_t k = 40; k < 80; ++k) h.Execute(x, k * kFrame, SND_DataReady, &out);
  const std::vector<float> before(out[0].begin() + 8192, out[0].begin() + 40 * kFrame);
  const std::vector<float> after(out[0].begin() + 48 * kFrame, out[0].end());
  EXPECT_NEAR(sndsignal::PeakFrequency(before, 600, 1000, 0.5), 880.0, 4.4);
  EXPECT_NEAR(sndsignal::PeakFrequency(after, 600, 1000, 0.5), 659.26, 3.3);
  EXPECT_NEAR(sndsignal::Db(sndsignal::Rms(after) * sqrt(2.0) / 0.5), 0.0, 0.1);  // its level kept
}

}  // namespace
