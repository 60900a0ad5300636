// The modulators' signals against double-precision models of their
// formulas: the five LFO waveforms with smoothing, pulse width and initial
// phase, the LFO's attack, control-rate sampling, and the envelope's
// stages at control and audio rate, restarted and released early.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/hierarchy/SndModulatorSignal.h"

namespace {

constexpr uint32_t kFrame = 1024;
const double kTwoPi = 2.0 * M_PI;

// --- LFO model ------------------------------------------------------------------

double ModelSine(double x) {
  // An odd polynomial stands in for the sine on the first quarter turn only, 0 to pi/2. The lines
  // below fold the other three quarters onto it, so x must already lie within one turn.
  auto p = [](double v) {
    const double v2 = v * v;
    return v * (0.9999966 + v2 * (-0.16664828 + v2 * (0.0083063254 + v2 * -0.00018363654)));
  };
  if (x <= M_PI / 2) return p(x);
  if (x <= M_PI) return p(M_PI - x);
  if (x <= 1.5 * M_PI) return -p(x - M_PI);
  return -p(kTwoPi - x);
}

// Recomputes an oscillator sample by sample in double precision. Phase and filter output carry
// over from one Next call to the next, so a test must call Next once for each sample the generator
// advances, even where it ignores the result.
struct LfoModel {
  int waveform;
  double frequency, smoothing, pulseWidth, depth;
  double attack;  // samples
  double phase, y = 0, g = 1, c = 0, period, increment;
  bool atEdge = false;  // the last sample sat on a square's edge, where float and double may differ

  LfoModel(int w, double f, double s, double pw, double degrees, double d, double att)
      : waveform(w), frequency(f), smoothing(s), pulseWidth(pw), depth(d), attack(att) {
    // The sine counts its phase in radians, the other waveforms in whole cycles. At 90 Hz a square
    // therefore moves 90 / 48000 = 0.001875 per sample.
    period = w == 0 ? kTwoPi : 1.0;
    increment = f / 48000.0 * (w == 0 ? kTwoPi : 1.0);
    if (s > 0) {
      // The cutoff slides from 24000 Hz at smoothing 0 down to the oscillator's own frequency at
      // smoothing 1. For 25 Hz and 0.6 it is about 390 Hz. Without smoothing, g = 1 and c = 0
      // remain and the filter passes its input through.
      const double fc = 24000.0 * pow(2.0 * f / 48000.0, s);
      const double b = 2.0 - cos(kTwoPi * fc / 48000.0);
      c = sqrt(b * b - 1) - b;
      // With g = 1 + c a constant input comes out unchanged, so smoothing rounds the shape without
      // altering its level.
      g = 1 + c;
    }
    // The extra quarter for the triangle and half for the rising saw make both start at half depth
    // when the initial phase is 0, where the sine starts as well.
    phase = degrees * period / 360.0 + (w == 1 ? 0.25 : w == 3 ? 0.5 : 0.0);
    // Adding a period first keeps fmod from returning a negative phase: -90 degrees on the sine
    // becomes 1.5 pi, its lowest point.
    phase = fmod(phase + period, period);
  }
  // The depth at a frame boundary n samples after the start; within a frame
  // the depth moves linearly between its boundaries.
  double DepthAt(double n) const { return n < attack ? depth * n / attack : depth; }
  // The last sample, i = 1023, lands exactly on the depth at the frame's end. With depth 0.8 and
  // an attack of 3000, frame 3 runs from 0.546 at 2048 to 0.8 at 3072, so full depth comes at the
  // frame's end and not at sample 3000.
  double DepthIn(uint32_t frame, uint32_t i) const {
    const double d0 = DepthAt(double(frame - 1) * kFrame), d1 = DepthAt(double(frame) * kFrame);
    return d0 + (d1 - d0) * (i + 1) / kFrame;
  }
  // The phase advances before the sample is taken, so the first output lies one increment past the
  // start phase.
  double Next(double d) {
    phase += increment;
    if (phase >= period) phase -= period;
    // A square jumps by the whole depth at its pulse width and where the phase wraps, so a
    // rounding difference there would count as a huge error.
    atEdge = waveform == 2 && (fabs(phase - pulseWidth) < 1e-4 || phase < 1e-4 || period - phase < 1e-4);
    // The sine is lifted from -1..1 to 0..d and returns here, before the low pass below.
    if (waveform == 0) return d * (1 + ModelSine(phase)) / 2;
    double x = 0;
    switch (waveform) {
      case 1: x = 2 * (phase <= 0.5 ? phase : 1 - phase) * d; break;
      case 2: x = phase <= pulseWidth ? d : 0; break;
      case 3: x = phase * d; break;
      case 4: x = (1 - phase) * d; break;
      default: return 0;
    }
    // One-pole low pass: y is both the result and the state the next sample needs.
    y = g * x - c * y;
    return y;
  }
};

// Builds the parameters and readies their oscillator. The start phase call receives no waveform,
// so it follows the setup that was given one.
SndLfoParams MakeLfo(int w, float f, float s, float pw, float degrees, float depth, uint32_t attack) {
  SndLfoParams p = {};
  p.depth = depth;
  p.attack = attack;
  p.initialPhase = degrees;
  p.waveform = w;
  p.frequency = f;
  p.smoothing = s;
  p.pulseWidth = pw;
  SndLfoSetup(&p.osc, SND_LFO_RATE, w, f, s);
  SndLfoSetStartPhase(&p.osc, degrees);
  return p;
}

TEST(LfoSignal, AudioRateWaveformsFollowTheModel) {
  struct Case {
    const char* name;
    int waveform;
    float frequency, smoothing, pulseWidth, phase;
  };
  // All cases use an attack of 3000 samples, so frames 1 and 2 rise, frame 3 holds the end of the
  // attack and frames 4 to 6 run at full depth.
  const Case cases[] = {
      {"sine", 0, 40.0f, 0.0f, 0.0f, 0.0f},
      {"sine at -90 degrees", 0, 7.0f, 0.5f, 0.0f, -90.0f},  // smoothing does not touch the sine
      {"triangle smoothed", 1, 25.0f, 0.6f, 0.0f, 30.0f},
      {"square at 30 % width", 2, 90.0f, 0.0f, 0.3f, 0.0f},
      {"square smoothed", 2, 90.0f, 0.9f, 0.5f, 120.0f},
      {"saw up", 3, 13.0f, 0.0f, 0.0f, 180.0f},
      {"saw down", 4, 200.0f, 0.25f, 0.0f, 45.0f},
      {"unknown waveform", 7, 5.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SndLfoParams lfo = MakeLfo(c.waveform, c.frequency, c.smoothing, c.pulseWidth, c.phase, 0.8f, 3000);
    LfoModel model(c.waveform, c.frequency, c.smoothing, c.pulseWidth, c.phase, 0.8, 3000);
    std::vector<float> buffer(kFrame);
    for (uint32_t frame = 1; frame <= 6; ++frame) {
      // The position passed is the end of the frame: 1024 for the first one.
      const SndModulatorFrame f = SndLfoFrame(&lfo, frame * kFrame, kFrame, buffer.data());
      double worst = 0, want = 0, lowest = INFINITY;
      for (uint32_t i = 0; i < kFrame; ++i) {
        want = model.Next(model.DepthIn(frame, i));
        if (!model.atEdge) worst = fmax(worst, fabs(buffer[i] - want));
        if (!model.atEdge) lowest = fmin(lowest, want);
      }
      EXPECT_LT(worst, 2e-4) << "frame " << frame;
      EXPECT_FLOAT_EQ(f.value, buffer[kFrame - 1]);
      // The reported peak is the depth at the frame's end, whatever the waveform reaches. Even the
      // unknown waveform, whose samples are all 0, reports it.
      EXPECT_NEAR(f.peak, model.DepthAt(frame * kFrame), 1e-6);
      EXPECT_NEAR(f.low, lowest, 2e-4) << "frame " << frame;
    }
  }
}

TEST(LfoSignal, SineStartsAtHalfItsDepth) {
  SndLfoParams lfo = MakeLfo(0, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
  float s;
  // One sample at 1 Hz is only 2 pi / 48000 into the turn, which gives about 0.50007.
  SndLfoGenerate(&lfo.osc, &s, 1, 1.0f, 1.0f, 0.0f);
  EXPECT_NEAR(s, 0.5f, 1e-3f);
}

TEST(LfoSignal, AttackRisesLinearlyToFullDepth) {
  // A square of full width is its depth: the output is the attack ramp,
  // linear up to the frame that holds sample 24,000, full from its end.
  const uint32_t attack = 24000;  // 0.5 s
  SndLfoParams lfo = MakeLfo(2, 3.0f, 0.0f, 1.0f, 0.0f, 1.0f, attack);
  std::vector<float> buffer(kFrame);
  uint32_t n = 0;
  float last = 0.0f;
  for (uint32_t frame = 1; frame <= 30; ++frame) {
    SndLfoFrame(&lfo, frame * kFrame, kFrame, buffer.data());
    for (uint32_t i = 0; i < kFrame; ++i) {
      ++n;
      // Frame 24 covers samples 23,553 to 24,576 and ramps from 23552 / 24000 = 0.981 to 1 at its
      // end. That is flatter than n / attack, so inside it only a steady rise is checked.
      if (n <= 23 * kFrame) ASSERT_NEAR(buffer[i], double(n) / attack, 1e-4) << n;
      else if (n >= 24 * kFrame) ASSERT_NEAR(buffer[i], 1.0f, 1e-4) << n;
      else ASSERT_GT(buffer[i], last) << n;
      last = buffer[i];
    }
  }
}

TEST(LfoSignal, ControlRateTakesOneSamplePerFrameAtTheFrameStartDepth) {
  SndLfoParams lfo = MakeLfo(3, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4000);
  LfoModel model(3, 5.0, 0.0, 0.0, 0.0, 1.0, 4000);
  for (uint32_t frame = 1; frame <= 8; ++frame) {
    const SndModulatorFrame f = SndLfoFrame(&lfo, frame * kFrame, kFrame, nullptr);
    // These calls only move the phase to the frame's end. Their zero output leaves no trace,
    // because without smoothing the filter keeps nothing of it.
    for (uint32_t i = 0; i + 1 < kFrame; ++i) model.Next(0);
    // Phase from the frame's end meets depth from its start: frame 1 gives 0, and frame 2 gives
    // 0.256 x 0.7133 = 0.183.
    const double want = model.Next(model.DepthAt((frame - 1) * kFrame));
    EXPECT_NEAR(f.value, want, 1e-4) << frame;
    EXPECT_EQ(f.peak, f.value);
    EXPECT_EQ(f.low, f.value);
  }
}

// --- envelope model ----------------------------------------------------------------

// The level after q samples of an envelope started at 0: delay d, attack
// 2h (curve level k at h), decay a to sustain l, release at e over r.
struct EnvelopeModel {
  double d, h, k, a, l, e, r;
  // Each test relies on the earlier ones having failed, which also keeps a stage of length 0 from
  // dividing by zero. The release falls from l, so the model holds only for a release point at or
  // after the end of the decay. With h 2000, k 0.3, a 3000, l 0.4 and no delay, q = 3000 gives
  // 0.65 and q = 5500 gives 0.7.
  double Level(double q) const {
    if (q <= d) return 0;
    if (q <= d + h) return k * (q - d) / h;
    if (q <= d + 2 * h) return k + (1 - k) * (q - d - h) / h;
    if (q <= fmin(d + 2 * h + a, e)) return 1 + (l - 1) * (q - d - 2 * h) / a;
    if (q <= e) return l;
    if (q <= e + r) return l - l * (q - e) / r;
    return 0;
  }
};

// The initialiser is positional, and the structure takes the sustain level before the decay. The
// leading 0 is the start level.
SndEnvelopeParams Envelope(uint32_t attack, float curve, uint32_t decay, float sustain, uint32_t release) {
  return {0.0f, attack, curve, sustain, decay, release};
}

TEST(EnvelopeSignal, StagesFollowTheModelAtControlAndAudioRate) {
  struct Case {
    const char* name;
    uint32_t offset, attack, decay, sustainFor, release;
    float curve, level;
    bool audio;
  };
  const Case cases[] = {
      {"control rate", 0, 4000, 3000, 2000, 5000, 0.3f, 0.4f, false},
      {"control rate, delayed", 2500, 6000, 2048, 100, 3000, 0.8f, 0.6f, false},
      {"audio rate", 0, 4000, 3000, 2000, 5000, 0.3f, 0.4f, true},
      {"audio rate, rounded to 4", 1030, 2002, 1001, 2049, 999, 0.5f, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SndEnvelopeParams env = Envelope(c.attack, c.curve, c.decay, c.level, c.release);
    // Counted from the envelope's own start, without the offset. The model counts from sample 0
    // and adds the offset to it.
    const uint32_t releasePoint = c.attack + c.decay + c.sustainFor;
    // At audio rate stage lengths round to the nearest multiple of 4, halves upwards: 1001 and 999
    // both become 1000. The offset is cut down instead, so 1030 becomes 1028.
    auto r4 = [&](double v) { return c.audio ? double((int64_t(v) + 2) & ~int64_t(3)) : v; };
    const EnvelopeModel model{double(c.offset & ~3u), r4(c.attack / 2), c.curve, r4(c.decay), c.level,
                              r4(releasePoint) + (c.offset & ~3u), r4(c.release)};
    std::vector<float> buffer(kFrame);
    float previous = 0.0f;
    bool finished = false;
    uint32_t frame = 1;
    for (; frame <= 40 && !finished; ++frame) {
      const SndModulatorFrame f =
          SndEnvelopeFrame(env, frame * kFrame, c.offset, releasePoint, previous, kFrame, c.audio ? buffer.data() : nullptr);
      const double end = double(frame) * kFrame;
      double peak = 0, low = INFINITY;
      // Both ends are included, 1025 points in all, because the frame's peak and low also take in
      // the level it starts from.
      for (uint32_t i = 0; i <= kFrame; ++i) {
        peak = fmax(peak, model.Level(end - kFrame + i));
        low = fmin(low, model.Level(end - kFrame + i));
      }
      if (c.audio) {
        double worst = 0;
        // Sample i holds the level after i + 1 samples, so the last one equals the frame's value.
        for (uint32_t i = 0; i < kFrame; ++i) worst = fmax(worst, fabs(buffer[i] - model.Level(end - kFrame + i + 1)));
        ASSERT_LT(worst, 1e-4) << "frame " << frame;
      }
      EXPECT_NEAR(f.value, model.Level(end), 1e-4) << "frame " << frame;
      EXPECT_NEAR(f.peak, peak, 1e-4) << "frame " << frame;
      EXPECT_NEAR(f.low, low, 1e-4) << "frame " << frame;
      finished = f.finished;
      // The end must be reported in the first frame that reaches it, neither sooner nor later. In
      // the first case the release ends at 9000 + 5000 = 14000, inside frame 14.
      EXPECT_EQ(finished, end >= model.e + model.r) << "frame " << frame;
      previous = f.value;
    }
    EXPECT_TRUE(finished);
  }
}

TEST(EnvelopeSignal, WithoutAReleasePointItHoldsTheSustainLevel) {
  const SndEnvelopeParams env = Envelope(1000, 0.5f, 1000, 0.35f, 500);
  float previous = 0.0f;
  // The sustain level is reached after 2000 samples, within frame 2. The other frames show that it
  // neither drifts nor ends.
  for (uint32_t frame = 1; frame <= 200; ++frame) {
    const SndModulatorFrame f = SndEnvelopeFrame(env, frame * kFrame, 0, SND_MODULATOR_NO_RELEASE, previous, kFrame, nullptr);
    ASSERT_FALSE(f.finished);
    previous = f.value;
  }
  EXPECT_FLOAT_EQ(previous, 0.35f);
}

TEST(EnvelopeSignal, RestartedAtItsLevelSkipsThatPartOfTheAttack) {
  // Level 0.6 with the curve at 0.5: the first half and a fifth of the
  // second are skipped, so the restarted envelope is where a fresh one is
  // 1.2 half-attacks in.
  const uint32_t attack = 20480, h = attack / 2;
  SndEnvelopeParams env = Envelope(attack, 0.5f, 4000, 0.5f, 4000);
  // The release point of 1e12 is never reached, so the model simply has no release.
  const EnvelopeModel fresh{0, double(h), 0.5, 4000, 0.5, 1e12, 4000};
  env.startLevel = 0.6f;
  float previous = 0.6f;
  for (uint32_t frame = 1; frame <= 6; ++frame) {
    const SndModulatorFrame f = SndEnvelopeFrame(env, frame * kFrame, 0, SND_MODULATOR_NO_RELEASE, previous, kFrame, nullptr);
    // 1.2 x 10240 is 12288 samples, which leaves 8192 of the attack. All six frames therefore stay
    // on its second half, and the last ends at 0.9.
    EXPECT_NEAR(f.value, fresh.Level(1.2 * h + frame * kFrame), 1e-4) << frame;
    previous = f.value;
  }
}

TEST(EnvelopeSignal, ReleasedDuringTheDecayGoesOnThenReleases) {
  // Released 1000 samples into a 4000-sample decay to 0.5 with a release of
  // 3000: x = min(4000, 3000 left, 3000) = 3000, so the level moves on for
  // 1500 samples to 0.5 + 1500 x 0.5 / 3000 = 0.75, then falls to 0 by
  // the release point + 3000.
  const SndEnvelopeParams env = Envelope(2048, 0.5f, 4000, 0.5f, 3000);
  const uint32_t releasePoint = 2048 + 1000;
  std::vector<float> buffer(kFrame);
  std::vector<float> all;
  float previous = 0.0f;
  // The loop goes on after the envelope finishes in frame 6, so calls past the end must still
  // report it finished.
  for (uint32_t frame = 1; frame <= 8; ++frame) {
    const SndModulatorFrame f = SndEnvelopeFrame(env, frame * kFrame, 0, releasePoint, previous, kFrame, buffer.data());
    all.insert(all.end(), buffer.begin(), buffer.end());
    previous = f.value;
    EXPECT_EQ(f.finished, frame * kFrame >= releasePoint + 3000) << frame;
  }
  // Index n - 1 holds the level after n samples. Here that is 0.875, still on the undisturbed
  // decay.
  EXPECT_NEAR(all[releasePoint - 1], 1.0 - 0.5 * 1000 / 4000, 1e-4);  // on the decay at the release point
  EXPECT_NEAR(all[releasePoint + 1500 - 1], 0.75, 1e-4);
  EXPECT_NEAR(all[releasePoint + 1500 + 750 - 1], 0.375, 1e-4);
  EXPECT_NEAR(all[releasePoint + 3000 - 1], 0.0, 1e-4);
  EXPECT_EQ(all[releasePoint + 3000 + 10], 0.0f);
}

TEST(EnvelopeSignal, DegenerateShapesStayFinite) {
  struct Case {
    const char* name;
    SndEnvelopeParams env;
    uint32_t releasePoint;
  };
  // Each shape brings a zero length or a zero remaining rise, where a division could yield
  // infinity or NaN.
  const Case cases[] = {
      // Restarted at full level with the attack curve at 100 %.
      {"curve level and start level 1", {1.0f, 4000, 1.0f, 0.5f, 4000, 4000}, SND_MODULATOR_NO_RELEASE},
      // Released during the decay with no release length.
      {"release length 0 in the decay", {0.0f, 2048, 0.5f, 0.3f, 4000, 0}, 3000},
      {"no attack, no decay", {0.0f, 0, 0.5f, 0.3f, 0, 1000}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buffer(kFrame);
    float previous = c.env.startLevel;
    for (uint32_t frame = 1; frame <= 8; ++frame) {
      // Both rates start each frame from the same previous level. It moves on only after the
      // control-rate call, which comes second.
      for (float* audio : {buffer.data(), static_cast<float*>(nullptr)}) {
        const SndModulatorFrame f = SndEnvelopeFrame(c.env, frame * kFrame, 0, c.releasePoint, previous, kFrame, audio);
        ASSERT_TRUE(std::isfinite(f.value) && std::isfinite(f.peak)) << frame;
        for (float v : buffer) ASSERT_TRUE(std::isfinite(v)) << frame;
        if (!audio) previous = f.value;
      }
    }
  }
}

}  // namespace
