// The preset filter bank: the listed presets against cascades of their
// designs, levels, the frequency scale, and every preset's stability.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "MultiStageTestSupport.h"
#include "sound/partner/multistage/MultiStagePresets.h"

namespace {

using namespace mstest;

// designs is called with k from 0 to 6, one call for each section of the cascade. The default
// branch of each function therefore answers for k = 6, the closing low-pass.
struct Listed {
  int preset;
  double levelDb;  // 0: unity
  BiquadDesign (*designs)(double x, uint32_t rate, int k);
};

// The three presets as the bank lists them, x the frequency scale.
BiquadDesign Preset0(double x, uint32_t r, int k) {
  switch (k) {
    case 0: return DesignHighPass1(r, 56);
    // Which corners follow x differs between the presets. Here the shelf scales and the 6000 Hz
    // low-pass stays put; Preset1 does the reverse, and Preset3 keeps both fixed. The peaking
    // bands scale and the high-pass stays fixed in all three.
    case 1: return DesignLowShelf(r, 237 * x, 0.75, 4.3);
    case 2: return DesignPeaking(r, 336 * x, 6.8, 4.1, 1.0 / 18);
    case 3: return DesignPeaking(r, 595 * x, 12.8, 8.6, 1.0 / 18);
    case 4: return DesignPeaking(r, 868 * x, 9.3, -7.3, 1.0 / 18);
    case 5: return kNeutralDesign;
    default: return DesignLowPass2(r, 6000, 1.4);
  }
}
BiquadDesign Preset1(double x, uint32_t r, int k) {
  switch (k) {
    case 0: return DesignHighPass1(r, 50);
    case 1: return DesignLowShelf(r, 1350, 0.125, -15.5);
    case 2: return DesignPeaking(r, 990 * x, 16, -3.0, 1.0 / 18);
    case 3: return DesignPeaking(r, 1100 * x, 16, 5.0, 1.0 / 18);
    case 4: return DesignPeaking(r, 2500 * x, 16, 1.5, 1.0 / 18);
    case 5: return kNeutralDesign;
    default: return DesignLowPass2(r, 3000 * x, 0.75);
  }
}
BiquadDesign Preset3(double x, uint32_t r, int k) {
  switch (k) {
    case 0: return DesignHighPass2(r, 74.6, 1.4);
    case 1: return DesignLowShelf(r, 158.8, 0.6875, 7.3);
    case 2: return DesignPeaking(r, 224.9 * x, 9.2, -18.0, 1.0 / 18);
    case 3: return DesignPeaking(r, 692 * x, 10, 10.0, 1.0 / 18);
    case 4: return DesignPeaking(r, 1680 * x, 2.7, 8.4, 1.0 / 18);
    case 5: return kNeutralDesign;
    default: return DesignLowPass2(r, 6180, 1.4);
  }
}

TEST(MultiStagePresets, ListedPresetsMatchCascadesOfTheirDesigns) {
  const Listed listed[] = {{0, -0.9, Preset0}, {1, 0, Preset1}, {3, -4.9, Preset3}};
  for (const Listed& p : listed)
    for (double scale : {100.0, 50.0, 140.0})
      for (uint32_t rate : {48000u, 44100u}) {
        Alone<MultiStagePresetBank> bank(rate);
        bank.stage.Apply(p.preset, scale);
        const MultiStagePresetBankState& s = bank.stage.Channel(0);
        // Probes are spaced by ratio, not by step: 234 frequencies from 20 Hz up, so narrow low
        // bands are sampled as densely as high ones.
        for (double f = 20; f <= 20000; f *= 1.03) {
          // Both sums start from the level and add one response per section, since gains in series
          // multiply and their decibels add.
          double want = p.levelDb, got = 20 * log10(double(s.wet));
          for (int k = 0; k < 7; ++k) {
            // Apply takes the scale in percent and the designs take a factor: 140 becomes 1.4,
            // which moves Preset0's 868 Hz band to 1215.2 Hz.
            want += ResponseDb(p.designs(scale * 0.01, rate, k), f, rate);
            got += ResponseDb(Widen(s.sections[k]), f, rate);
          }
          ASSERT_NEAR(got, want, 0.01) << p.preset << " at " << f << " Hz, scale " << scale << ", " << rate;
        }
      }
}

TEST(MultiStagePresets, LevelsAreTheListedOnes) {
  struct Case {
    int preset;
    double levelDb;  // 0: unity
  } cases[] = {{0, -0.9}, {2, -7.2}, {3, -4.9}, {4, -6.6}, {5, -8.7}, {123, -18.2}, {160, -6.2}, {162, -6.9},
               {1, 0},    {21, 0},   {70, 0},   {163, 0}, {164, 0},   {-1, 0},      {100000, 0}};
  for (const Case& c : cases) {
    Alone<MultiStagePresetBank> bank;
    bank.stage.Apply(c.preset, 100);
    // The exact compare needs the same roundings as the stage: the level goes to float first, the
    // power is taken in double, and the result is narrowed to float.
    EXPECT_EQ(bank.stage.Channel(0).wet, c.levelDb == 0 ? 1.0f : float(pow(10.0, double(float(c.levelDb)) * 0.05))) << c.preset;
    EXPECT_EQ(bank.stage.Channel(0).dry, 0.0f);
  }
  int unity = 0;
  float lowest = 0, highest = -100;
  for (const MultiStagePreset& p : kMultiStagePresets) {
    // The table marks unity with the value 1.0 while its other levels are in decibels. These
    // entries must be skipped before the range is taken, or the highest level would come out as 1
    // instead of -0.4.
    if (p.level == 1.0f) {
      ++unity;
      continue;
    }
    lowest = std::min(lowest, p.level), highest = std::max(highest, p.level);
  }
  EXPECT_EQ(unity, 21);
  EXPECT_EQ(lowest, -18.2f);
  EXPECT_EQ(highest, -0.4f);
}

TEST(MultiStagePresets, ProcessRunsTheCascadeAtTheLevel) {
  Alone<MultiStagePresetBank> bank(48000, 2);
  bank.stage.Apply(3, 100);
  const std::vector<float> x = sndsignal::Noise(4000, 9, 0.3);
  // The second channel is run, so the settings must have reached more than channel 0.
  const std::vector<float> y = bank.Run(x, 1);
  std::vector<DoubleSection> model;
  for (int k = 0; k < 7; ++k) model.push_back({Preset3(1.0, 48000, k)});
  for (size_t i = 0; i < x.size(); ++i) {
    double v = x[i];
    // Each model section keeps its own history, so every sample has to pass through all seven in
    // order before the next one starts. The level can be applied at the end because the cascade is
    // linear.
    for (DoubleSection& s : model) v = s.Run(v);
    ASSERT_NEAR(y[i], v * pow(10.0, -4.9 / 20), 2e-4) << i;
  }
}

// Presets beyond the table hold seven neutral sections.
TEST(MultiStagePresets, AnIndexBeyondTheTablePassesTheSignal) {
  Alone<MultiStagePresetBank> bank;
  bank.stage.Apply(200, 100);
  const std::vector<float> x = sndsignal::Noise(300, 4, 0.5);
  EXPECT_EQ(bank.Run(x), x);
  EXPECT_EQ(bank.stage.tail, 6u);
}

TEST(MultiStagePresets, EveryPresetIsStableAtEveryScale) {
  for (uint32_t rate : {44100u, 48000u, 96000u})
    for (double scale : {25.0, 50.0, 100.0, 200.0, 400.0})
      for (int p = 0; p < 164; ++p) {
        Alone<MultiStagePresetBank> bank(rate);
        bank.stage.Apply(p, scale);
        // The scales reach far from the listed designs: Preset1's 3000 Hz low-pass moves to 750 Hz
        // at 25 % and to 12000 Hz at 400 %. A pole radius below 1 means that a section's ringing
        // dies away.
        for (const MultiStageSection& s : bank.stage.Channel(0).sections)
          ASSERT_LT(PoleRadius(s), 1.0) << p << " at " << scale << " %, " << rate;
        ASSERT_LT(bank.stage.tail, 200000u) << p;
      }
}

}  // namespace
