// The band-limit, filter, gate, reducer, saturation and noise-floor stages
// on their own: the filters' gains heard at probe frequencies, the others
// against double models of their steps.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "MultiStageTestSupport.h"
#include "sound/partner/limiter/ProcessMemoryBlock.h"

namespace {

using namespace mstest;

struct Probe {
  double frequency, db;
};

// The gain of each of the stage's two channels at each probe: a sine of
// that frequency, measured over its second second.
template <class Stage>
void ExpectGains(Alone<Stage>& s, const std::vector<Probe>& probes, double tolerance, const char* what) {
  for (const Probe& p : probes)
    for (uint32_t channel = 0; channel < 2; ++channel) {
      const std::vector<float> y = s.Run(sndsignal::Sine(p.frequency, 0.5, 96000), channel);
      EXPECT_NEAR(sndsignal::Db(sndsignal::Magnitude(y, p.frequency, 48000, 48000) / 0.5), p.db, tolerance)
          << what << " at " << p.frequency << " Hz, channel " << channel;
    }
}

// A high-pass pair at 100 Hz and a low-pass pair at 4 kHz: one section of a
// pair is 3 dB down at its corner and 24 dB two octaves beyond (bilinear:
// more towards the top), order 1 runs both and doubles that, and a
// resonance of 100 lifts the corner by 11 dB.
TEST(MultiStageBandLimit, PassesTheBandAndAttenuatesOutsideByItsOrder) {
  struct Case {
    double highPass, highPassResonance;
    int32_t highPassOrder;
    double lowPass, lowPassResonance;
    int32_t lowPassOrder;
    std::vector<Probe> probes;
  } cases[] = {
      {100, 0, 2, 4000, 0, 0, {{25, -24.10}, {100, -3.01}, {632, -0.01}, {4000, -3.01}, {12000, -22.90}}},
      {100, 0, 1, 4000, 0, 1, {{25, -48.20}, {100, -6.02}, {632, -0.01}, {4000, -6.02}, {12000, -45.80}}},
      {100, 0, 1, 4000, 0, 0, {{25, -48.20}, {100, -6.02}, {632, -0.01}, {4000, -3.01}, {12000, -22.90}}},
      {100, 100, 0, 4000, 0, 0, {{25, -23.55}, {100, 10.97}, {632, 0.21}, {4000, -3.00}, {12000, -22.90}}},
      {100, 0, 0, 4000, 100, 1, {{25, -24.10}, {100, -3.00}, {632, 0.40}, {4000, 21.94}, {12000, -44.52}}},
  };
  for (const Case& c : cases) {
    Alone<MultiStageBandLimit> band(48000, 2);
    band.stage.Apply(c.lowPass, c.lowPassResonance, c.lowPassOrder, c.highPass, c.highPassResonance, c.highPassOrder);
    ExpectGains(band, c.probes, 0.05,
                (std::to_string(c.highPassOrder) + "/" + std::to_string(c.lowPassOrder) + " resonance " +
                 std::to_string(int(c.highPassResonance)) + "/" + std::to_string(int(c.lowPassResonance)))
                    .c_str());
  }
}

// The filter's section by type: high-pass and low-pass as one band-limit
// section; the peaking one at its gain in the middle, flat far below,
// narrower as the resonance grows, and at a high frequency also lifting (or
// cutting) the top by its gain; other types pass the signal.
TEST(MultiStageFilter, EachTypeShapesTheSignalAsItsSection) {
  struct Case {
    int32_t type;
    double frequency, resonance, gainDb;
    std::vector<Probe> probes;
  } cases[] = {
      {0, 1000, 0, 0, {{30, -60.94}, {250, -24.12}, {1000, -3.01}, {4000, -0.02}, {16000, 0.0}}},
      {0, 1000, 100, 0, {{250, -23.57}, {1000, 10.97}, {4000, 0.51}}},
      {2, 1000, 0, 0, {{30, 0.0}, {250, -0.02}, {1000, -3.01}, {4000, -24.48}, {16000, -56.88}}},
      {2, 1000, 100, 0, {{250, 0.53}, {1000, 10.97}, {4000, -23.95}}},
      {1, 1000, 0, 9, {{30, 0.03}, {500, 5.20}, {1000, 9.0}, {2000, 5.27}, {16000, 0.31}}},
      {1, 1000, 0, -9, {{30, -0.03}, {500, -5.20}, {1000, -9.0}, {2000, -5.27}, {16000, -0.31}}},
      {1, 1000, 50, 9, {{30, 0.0}, {500, 1.19}, {1000, 9.0}, {2000, 1.18}}},
      {1, 1000, 100, 9, {{30, 0.0}, {500, 0.15}, {1000, 9.0}, {2000, 0.15}}},
      {1, 8000, 0, 9, {{30, 0.0}, {2000, 2.63}, {8000, 9.04}, {16000, 5.67}, {20000, 3.84}}},
      {1, 8000, 0, -9, {{30, 0.0}, {2000, -2.63}, {8000, -9.04}, {16000, -5.67}, {20000, -3.84}}},
      {1, 1000, 50, 0, {{30, 0.0}, {1000, 0.0}, {16000, 0.0}}},
      {3, 1000, 100, 9, {{30, 0.0}, {1000, 0.0}, {16000, 0.0}}},
  };
  for (const Case& c : cases) {
    Alone<MultiStageFilter> filter(48000, 2);
    filter.stage.Apply(c.frequency, c.resonance, c.gainDb, c.type);
    ExpectGains(filter, c.probes, c.type == 1 ? 0.1 : 0.05,
                ("type " + std::to_string(c.type) + " at " + std::to_string(int(c.frequency)) + " resonance " +
                 std::to_string(int(c.resonance)) + " gain " + std::to_string(int(c.gainDb)))
                    .c_str());
  }
}

TEST(MultiStageGate, AFloorOfZeroDbPassesEverythingOnceOpen) {
  Alone<MultiStageGate> gate;
  gate.stage.Apply(-40, 0, 1, 10, 100);
  const std::vector<float> x = sndsignal::Sine(300, 0.001, 4800);  // below the threshold throughout
  const std::vector<float> y = gate.Run(x);
  EXPECT_EQ(y[0], x[0] * (1.0f / 48.0f));  // the attack from gain 0
  for (size_t i = 2400; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-5 * fabs(x[i])) << i;
}

// Open while the hold counts down after the last loud sample, then the
// release towards the floor.
TEST(MultiStageGate, HoldKeepsItOpenThenItReleases) {
  Alone<MultiStageGate> gate;
  gate.stage.Apply(-20, -60, 0.01, 10, 5);
  EXPECT_EQ(gate.stage.Channel(0).holdReload, 480u);
  std::vector<float> x(4000, 0.01f);
  for (size_t i = 0; i < 2000; ++i) x[i] = 0.5f;
  const std::vector<float> y = gate.Run(x);
  for (size_t i = 0; i < 2478; ++i) ASSERT_EQ(y[i], x[i]) << i;
  const float release = 1.0f / 240.0f, floor = float(pow(10.0, -3.0));
  float g = 1.0f;
  for (size_t i = 2478; i < 4000; ++i) {
    g += (floor - g) * release;
    ASSERT_EQ(y[i], x[i] * g) << i;
  }
}

// x quantised to `bits` (steps of 2^-(bits-1) of full scale), rounded half away from zero.
double Quantise(float x, int bits) {
  const int k = 24 - bits;
  const float t = x * 8388607.0f * ldexpf(1.0f, -k);
  const double q = trunc(double(t) + (t > 0 ? 0.5 : -0.5));
  return ldexp(q, k - 23);
}

TEST(MultiStageReducer, QuantisesHoldsAndBandPasses) {
  struct Case {
    uint32_t rate;
    int32_t index, hold;
    int bits, heldFor;
    float bandwidth;
  } cases[] = {{48000, 0, 0, 24, 1, 0}, {48000, 15, 0, 2, 1, 0}, {48000, 9, 4, 8, 4, 30},
               {96000, 3, 3, 14, 6, 0}, {48000, 16, 1, 24, 1, 100}, {48000, -1, 0, 24, 1, 0}};
  for (const Case& c : cases) {
    Alone<MultiStageReducer> reducer(c.rate);
    reducer.stage.Apply(c.index, c.hold, c.bandwidth);
    const std::vector<float> x = sndsignal::Sweep(30, 15000, 0.9, 6000, c.rate);
    const std::vector<float> y = reducer.Run(x);
    const double high = 20000 - 19000 * sqrt(c.bandwidth * 0.01);
    DoubleSection bp{DesignBandPass(c.rate, 20, high)};
    for (size_t i = 0; i < x.size(); ++i) {
      const double v = Quantise(x[i / size_t(c.heldFor) * size_t(c.heldFor)], c.bits);
      if (c.bits == 2) ASSERT_TRUE(v == -1 || v == -0.5 || v == 0 || v == 0.5 || v == 1) << v;
      ASSERT_NEAR(y[i], bp.Run(v), 1e-4) << c.index << " " << i;
    }
  }
}

// A model of the saturation's steps after its gain has settled at 1 (drive
// 0 keeps the curve at 1): the clipped, shaped signal through the 20 Hz
// offset filter.
TEST(MultiStageSaturation, AtZeroDriveTheSignalPassesTheOffsetFilterShapedByTheAsymmetry) {
  struct Case {
    float asymmetry;
    double (*shape)(double);
  } cases[] = {{0, [](double y) { return y; }},
               {50, [](double y) { return y < 0 ? 0.0 : y; }},
               {100, [](double y) { return fabs(y); }}};
  for (const Case& c : cases)
    for (int32_t type : {0, 4, 9}) {
      Alone<MultiStageSaturation> sat;
      sat.stage.Apply(0, 30, c.asymmetry, type);
      const MultiStageSaturationState& s = sat.stage.Channel(0);
      EXPECT_EQ(s.makeup, 1.0f);
      for (float v : s.curve) ASSERT_EQ(v, 1.0f);
      std::vector<float> x = sndsignal::Sine(997, 1.3, 48000);  // beyond full scale: clipped
      const std::vector<float> y = sat.Run(x);
      DoubleSection offset{DesignHighPass1(48000, 20)};
      for (size_t i = 0; i < x.size(); ++i) {
        const double want = offset.Run(c.shape(std::clamp(double(x[i]), -1.0, 1.0)));
        if (i > 40000) ASSERT_NEAR(y[i], want, 1e-4) << c.asymmetry << " type " << type << " " << i;
      }
    }
}

TEST(MultiStageSaturation, FullDriveUsesTheLastMakeupPoints) {
  const double offsets[10] = {-8, -7, -6, -6, -6, -6, -6, -5, -2, 0};
  const double b = 0.003981071705534969, d = pow(1.0 / b, 0.1 - 1.0);
  for (int32_t type = 0; type < 10; ++type) {
    Alone<MultiStageSaturation> sat;
    sat.stage.Apply(100, 0, 0, type);
    const MultiStageSaturationState& s = sat.stage.Channel(0);
    EXPECT_EQ(s.makeup, float(pow(10.0, (offsets[type] + 20 * log10((1.0 / d) * 0.1259)) * 0.05))) << type;
    EXPECT_EQ(s.curve[0], 1.0f);
    EXPECT_EQ(s.curve[128], float(pow(1.0 + 0.5 / b, 0.1 - 1.0)));
    // Loud input is compressed towards the curve.
    const std::vector<float> y = sat.Run(sndsignal::Sine(200, 0.9, 9600));
    EXPECT_LT(sndsignal::Peak(y, 4800), 1.0);
    EXPECT_GT(sndsignal::Peak(y, 4800), 0.05);
  }
}

TEST(MultiStageSaturation, TypesBeyondTheTablePassTheSignal) {
  Alone<MultiStageSaturation> sat;
  sat.stage.Apply(70, 20, 10, 10);
  const std::vector<float> x = sndsignal::Noise(500, 3, 0.8);
  EXPECT_EQ(sat.Run(x), x);
}

TEST(MultiStageNoiseFloor, AddsBandLimitedNoiseThatDucksUnderLoudInput) {
  struct Level {
    double db, linear;
  } levels[] = {{-96, pow(10.0, -102.0 / 20)}, {-137, pow(10.0, -143.0 / 20)}, {-137.5, 0}, {-200, 0}};
  for (const Level& l : levels) {
    Alone<MultiStageNoiseFloor> floor;
    floor.stage.Apply(l.db, 40, 18000, 0, -20, 20);
    EXPECT_EQ(floor.stage.Channel(0).level, float(l.linear)) << l.db;
  }
  Alone<MultiStageNoiseFloor> floor;
  floor.stage.Apply(-20, 40, 18000, -20, -20, 20);
  std::vector<float> noise(48000), x(48000, 0.0f);
  uint32_t seed = 784329;
  for (float& n : noise) n = CSndMultiStageEffect::NextNoise(&seed);
  for (size_t i = 12000; i < 24000; ++i) x[i] = (i & 1) ? 0.5f : -0.5f;  // beyond the -20 dB threshold
  std::vector<float> y = x;
  floor.stage.Process(0, y.data(), noise.data(), uint32_t(y.size()));
  // The noise alone, as the stage filters it, against what was added.
  DoubleSection lp{DesignLowPass2(48000, 18000, 1.414)}, hp{DesignHighPass2(48000, 40, 1.414)};
  const double level = pow(10.0, -26.0 / 20);
  std::vector<double> gain(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double z = hp.Run(lp.Run(noise[i] * level));
    gain[i] = (y[i] - x[i]) / z;
  }
  EXPECT_NEAR(gain[11999], 1.0, 1e-3);   // recovered from 0
  EXPECT_NEAR(gain[23999], 0.1, 1e-3);   // ducked
  EXPECT_NEAR(gain[24000 + 45], 0.1, 1e-3);  // held for 1 ms after
  EXPECT_GT(gain[24000 + 48], gain[24000 + 46] + 1e-4);
  EXPECT_NEAR(gain[47999], 1.0, 1e-3);   // recovered
}

}  // namespace
