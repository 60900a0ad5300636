// Two-oscillator synthesiser: pitch from a fixed frequency or the voice's
// note, transposition limits, the oversampled path against its model,
// frequency modulation, pulse width, ring mode, the defaults and a failing
// scratch block.
#include <gtest/gtest.h>

#include "SourcesTestSupport.h"
#include "sound/plugins/sources/SndSynthOne.h"

namespace {

using namespace srctest;

using SynthBlock = sndcontent::SynthOneBlock;

// The oscillators alone: the noise at -96 dB adds nothing.
SynthBlock Quiet() {
  SynthBlock b;
  b.noiseLevelDb = -96;
  return b;
}

// One second of an endless voice.
std::vector<float> Render(const SynthBlock& b, uint32_t midiEvent = 0, uint32_t buffers = 47) {
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  h.context.midiEvent = midiEvent;
  EXPECT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  return h.Run(buffers)[0];
}

uint32_t NoteOn(uint32_t note) { return 0x90u | (1u << 8) | (note << 16) | (100u << 24); }

TEST(SynthOne, ThePitchComesFromTheNoteOrTheFrequency) {
  struct Case {
    int8_t mode;
    float frequency;
    uint32_t event;
    double expected;
  };
  const Case cases[] = {
      {1, 0, NoteOn(69), 440.0},
      {1, 0, NoteOn(0), 8.1758},
      {1, 0, 0xB0u | (64u << 16), 130.8128},  // a controller event plays note 48
      {0, 1000, 0, 1000.0},
      {0, 2, 0, 8.0},
      {7, 1000, 0, 8.0},
  };
  ASSERT_EQ(sndcontent::pluginBlock(Quiet()).size(), 48u);
  for (const Case& c : cases) {
    SynthBlock b = Quiet();
    b.frequencyMode = c.mode;
    b.frequency = c.frequency;
    const std::vector<float> x = Render(b, c.event, c.expected < 10 ? 188 : 47);
    EXPECT_NEAR(ZeroCrossingFrequency(x, 4096, x.size()), c.expected, c.expected < 10 ? 0.01 : 0.1)
        << int(c.mode) << " " << c.frequency;
  }
}

TEST(SynthOne, FrequenciesStopBelowTheCeiling) {
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  SynthBlock b = Quiet();
  b.frequency = 25000;
  b.oversampling = 0;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> x = h.Run(47)[0];
  EXPECT_EQ(h.PluginAs<CSndSynthOneSource>().Dsp().BaseFrequency(), 19999.0f);
  EXPECT_NEAR(sndsignal::PeakFrequency(x, 19990, 20010, 1), 19999.0, 1.0);
}

TEST(SynthOne, TranspositionIsLimitedToThreeOctaves) {
  for (const auto& [cents, factor] : {std::pair{1200, 2.0}, {-1200, 0.5}, {5000, 8.0}, {-5000, 0.125}, {700, 1.4983}}) {
    SynthBlock b = Quiet();
    b.frequency = 440;
    b.osc[0].cents = cents;
    b.osc[1].levelDb = -96;
    const std::vector<float> x = Render(b);
    EXPECT_NEAR(ZeroCrossingFrequency(x, 4096, x.size()) / (440.0 * factor), 1.0, 2e-4) << cents;
  }
}

// Every fourth sample of the oscillators at four times the rate (rendered
// without oversampling at 192 kHz) through the three low-pass sections in double.
TEST(SynthOne, OversamplingFiltersTheFourfoldRateAndKeepsEveryFourthSample) {
  SynthBlock b = Quiet();
  b.frequency = 5000;
  b.osc[0].waveform = b.osc[1].waveform = 3;
  Harness os(SND_PLUGIN_ID_SYNTH_ONE);
  ASSERT_EQ(os.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> y = os.Run(47)[0];

  b.oversampling = 0;
  Harness fast(SND_PLUGIN_ID_SYNTH_ONE, SND_CHANNEL_CONFIG_MONO_CENTER, 4096);
  fast.audioFormat.uSampleRate = 192000;
  ASSERT_EQ(fast.Start(sndcontent::pluginBlock(b)), SND_Success);
  const std::vector<float> x = fast.Run(47)[0];

  const CSndSynthOneDsp& dsp = os.PluginAs<CSndSynthOneSource>().Dsp();
  std::vector<double> v(x.begin(), x.end());
  for (int s = 0; s < 3; ++s) {
    const DSP::BiquadCoefficients& c = dsp.Lowpass(s).Coefficients();
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& e : v) {
      const double out = c.b0 * e + c.b1 * x1 + c.b2 * x2 + c.negA1 * y1 + c.negA2 * y2;
      x2 = x1, x1 = e, y2 = y1, y1 = out, e = out;
    }
  }
  ASSERT_EQ(y.size() * 4, x.size());
  double worst = 0;
  for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, fabs(y[i] - v[4 * i + 3]));
  EXPECT_LT(worst, 1e-5);

  // Energy away from the harmonics of 5 kHz: aliases of the upper ones.
  const auto offHarmonics = [](const std::vector<float>& s) {
    double harmonic = 0;
    for (int k = 1; k <= 4; ++k) harmonic += pow(sndsignal::Magnitude(s, 5000.0 * k, kRate, 0, 48000), 2) / 2;
    return pow(sndsignal::Rms(s, 0, 48000), 2) - harmonic;
  };
  b.oversampling = 0;
  const double plain = offHarmonics(Render(b)), filtered = offHarmonics(y);
  EXPECT_LT(filtered, plain * 0.1) << plain << " " << filtered;
}

// J_n(x) from its series.
double Bessel(int n, double x) {
  double term = pow(x / 2, n) / tgamma(n + 1.0), sum = 0;
  for (int k = 0; k < 30; ++k) {
    sum += term;
    term *= -(x / 2) * (x / 2) / ((k + 1.0) * (k + 1.0 + n));
  }
  return sum;
}

// The second oscillator (a sine five semitones down, itself silent in the
// mix) moves the first one's phase by 0.2 x amount x (20000 - f) x T of a
// cycle at its peak: the carrier's line splits into lines at carrier +-
// n x modulator of J_n of that depth. Without modulation there are none.
TEST(SynthOne, FrequencyModulationSplitsTheCarrierIntoSidebands) {
  constexpr double kPeak = 0.98855311, kCarrier = 1000;
  const double modulator = kCarrier * pow(2.0, -5.0 / 12);
  for (const float amount : {2.0f, 0.5f, 0.0f}) {
    SynthBlock b = Quiet();
    b.frequency = float(kCarrier);
    b.oversampling = 0;
    b.fmAmount = amount;
    b.osc[1].cents = -500;
    b.osc[1].levelDb = -96;
    const std::vector<float> x = Render(b);
    const double depth = sndsignal::kTwoPi * kPeak * 0.2 * amount * (20000 - kCarrier) / kRate;
    for (int n = 0; n <= 2; ++n)
      for (const int side : {-1, 1}) {
        if (n == 0 && side < 0) continue;
        const double f = fabs(kCarrier + side * n * modulator);
        EXPECT_NEAR(sndsignal::Magnitude(x, f, kRate, 0, 48000), kPeak * fabs(Bessel(n, depth)), 5e-3)
            << amount << " " << f;
      }
    if (amount == 0.0f) EXPECT_LT(sndsignal::Magnitude(x, kCarrier + modulator, kRate, 0, 48000), 1e-3);  // -60 dB
  }
}

TEST(SynthOne, PulseWidthWarpsTheFirstHalfOfTheTable) {
  for (const float width : {50.0f, 25.0f, 80.0f}) {
    SynthBlock b = Quiet();
    b.frequency = 100;
    b.oversampling = 0;
    for (sndcontent::SynthOscBlock& o : b.osc) {
      o.waveform = 2;
      o.pulseWidth = width;
    }
    const std::vector<float> x = Render(b);
    size_t positive = 0;
    for (size_t i = 0; i < 48000; ++i) positive += x[i] > 0.0f;
    EXPECT_NEAR(positive / 48000.0, width / 100.0, 0.005) << width;
  }
}

TEST(SynthOne, SawtoothRisesUnlessInverted) {
  for (const uint8_t invert : {0, 1}) {
    SynthBlock b = Quiet();
    b.frequency = 100;
    b.oversampling = 0;
    b.osc[0].waveform = 3;
    b.osc[0].invert = invert;
    b.osc[1].levelDb = -96;
    const std::vector<float> x = Render(b);
    // Over the middle of a period (480 samples) the ramp's slope shows.
    EXPECT_EQ(x[300] > x[180], invert == 0) << int(invert);
  }
}

TEST(SynthOne, RingModeMultipliesTheLevelledOscillators) {
  for (const float low : {-96.0f, -150.0f}) {
    SynthBlock b = Quiet();
    b.frequency = 1000;
    b.combineMode = 1;
    b.oversampling = 0;
    b.osc[1].levelDb = low;
    const std::vector<float> x = Render(b);
    // sin^2 scaled by the table peak squared and 10^(-96/20).
    EXPECT_NEAR(sndsignal::Peak(x) / (0.98855311 * 0.98855311 * pow(10.0, -96.0 / 20)), 1.0, 1e-3) << low;
    EXPECT_GE(*std::min_element(x.begin(), x.end()), 0.0f);
  }
}

TEST(SynthOne, TheDefaultsAreTwoEightHertzSinesAndWhiteNoise) {
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  ASSERT_EQ(h.Start(), SND_Success);
  const std::vector<float> x = h.Run(47)[0];
  EXPECT_EQ(h.PluginAs<CSndSynthOneSource>().Dsp().BaseFrequency(), 8.0f);
  const double sine = sndsignal::Magnitude(x, 8.0, kRate, 0, 48000);
  EXPECT_NEAR(sine, 2 * 0.98855311, 0.01);
  // White noise of the engine's generator: uniform in [-0.5, 0.5).
  EXPECT_NEAR(sndsignal::Rms(x, 0, 48000), sqrt(sine * sine / 2 + 1.0 / 12), 0.01);
}

TEST(SynthOne, NoiseEndsOneBufferAfterItsLevelFalls) {
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  SynthBlock b = Quiet();
  b.noiseLevelDb = 0;
  b.osc[0].levelDb = b.osc[1].levelDb = -96;
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_GT(sndsignal::Rms(h.Pull()), 0.25);
  ASSERT_EQ(h.SetParam(6, -96.0f), SND_Success);
  const std::vector<float> fading = h.Pull();
  EXPECT_GT(sndsignal::Rms(fading, 0, 100), 0.25);
  EXPECT_LT(sndsignal::Rms(fading, 1000), 0.01);
  EXPECT_LT(sndsignal::Peak(h.Pull()), 1e-4);  // only the oscillators at -96 dB
}

TEST(SynthOne, AFailedScratchBlockGivesAnEmptyBufferAndGlidesLater) {
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(Quiet())), SND_Success);
  h.alloc.FailAt(h.alloc.mallocs + 1);
  h.last.b.eState = SND_DataNeeded;
  h.Instance()->Execute(&h.last.b);
  EXPECT_EQ(h.last.b.uValidFrames, 0u);
  EXPECT_EQ(h.last.b.eState, SND_DataNeeded);
  EXPECT_EQ(h.Pull().size(), kFrame);
  EXPECT_EQ(h.last.b.eState, SND_DataReady);
  EXPECT_EQ(h.Instance()->GetDurationMs(), 0.0f);
}

TEST(SynthOne, AWaveformThatNeverHadATableProducesNothing) {
  SynthBlock b = Quiet();
  b.osc[1].waveform = 9;
  Harness h(SND_PLUGIN_ID_SYNTH_ONE);
  ASSERT_EQ(h.Start(sndcontent::pluginBlock(b)), SND_Success);
  EXPECT_EQ(h.Pull().size(), 0u);
  EXPECT_EQ(h.last.b.eState, SND_DataReady);
  float null = 0;
  EXPECT_EQ(h.Params()->SetParam(1, nullptr, 4), SND_InvalidParameter);
  EXPECT_EQ(h.Params()->SetParam(99, &null, 4), SND_Success);
}

}  // namespace
