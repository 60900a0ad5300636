// The band limit, filter, gate, reducer and preset bank stages.
#include <math.h>

#include "sound/partner/multistage/MultiStagePresets.h"
#include "sound/partner/multistage/MultiStageStages.h"

namespace {

uint32_t TailOf(const MultiStageSection& s) { return SectionTailFrames(SectionDecayFactor(s)); }

// A counter's reload of `ms` at the rate, truncated (0 for no time or none that is a number).
uint32_t Frames(uint32_t rate, double ms) {
  // 10 ms at 48000 gives 480. The limits below matter because converting a negative or too large
  // double to an unsigned integer is undefined.
  const double frames = double(rate) * ms * 0.001;
  if (!(frames > 0.0)) return 0;
  return frames >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(frames);
}

}  // namespace

// --- band limit ----------------------------------------------------------------------

void MultiStageBandLimit::Apply(double lowPassFrequency, double lowPassResonance, int32_t lowPassOrder,
                                double highPassFrequency, double highPassResonance, int32_t highPassOrder) {
  const BiquadDesign hp = DesignHighPass2(sampleRate, highPassFrequency, ResonanceToDamping(highPassResonance));
  const BiquadDesign lp = DesignLowPass2(sampleRate, lowPassFrequency, ResonanceToDamping(lowPassResonance));
  // An order of 1 runs the same second-order section twice, doubling the slope; any other order
  // leaves a neutral section in the second place, so Process can run four sections regardless.
  const BiquadDesign designs[4] = {hp, highPassOrder == 1 ? hp : kNeutralDesign, lp,
                                   lowPassOrder == 1 ? lp : kNeutralDesign};
  // Only coefficients are replaced. The histories keep their values, so the filters carry on from
  // the running signal when a parameter changes.
  for (uint32_t c = 0; c < channels; ++c)
    for (int k = 0; k < 4; ++k) m_states[c].sections[k].Store(designs[k]);
  // The tail is measured on the coefficients as rounded to float, because those are the ones that
  // Process runs.
  MultiStageSection stored[4];
  for (int k = 0; k < 4; ++k) stored[k].Store(designs[k]);
  const float t1 = SectionDecayFactor(stored[0]), t2 = SectionDecayFactor(stored[1]),
              t3 = SectionDecayFactor(stored[2]), t4 = SectionDecayFactor(stored[3]);
  // Two equal sections in a row ring longer than one.
  float m = t1 > t3 ? t1 : t3;
  // Exact comparison works here because a doubled section is stored from the same design and so
  // has the identical factor. With t1 = 10, t3 = 4 and a doubled high-pass, m becomes 16.93 and
  // the tail 116 frames instead of 69.
  if (m == t2 || m == t4) m *= 1.6931472f;
  tail = SectionTailFrames(m);
}

// Filters the block in place. The histories belong to the channel and outlive the call, so a
// signal may be cut into blocks of different lengths without changing the result.
void MultiStageBandLimit::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStageBandLimitState& s = m_states[channel];
  for (uint32_t i = 0; i < frames; ++i) {
    float v = x[i];
    for (int k = 0; k < 4; ++k) v = s.histories[k].Run(s.sections[k], v);
    x[i] = v;
  }
}

// --- filter ----------------------------------------------------------------------------

void MultiStageFilter::Apply(double frequency, double resonance, double gainDb, int32_t type) {
  // A peak's width from a resonance that is not a number, or a gain beyond
  // +-96 dB, gives no design (or one whose numbers overflow).
  if (resonance != resonance) resonance = 0.0;
  gainDb = MultiStageLimit(gainDb, -96.0, 96.0);
  // An unknown type keeps the neutral design, which passes the signal unchanged.
  BiquadDesign d = kNeutralDesign;
  const double u = ResonanceToDamping(resonance), r = resonance * 0.01;
  switch (type) {
    case 0: d = DesignHighPass2(sampleRate, frequency, u); break;
    // The resonance is squared, so its sign has no effect on a peak: 0 gives w0 = 1, and both 100
    // and -100 give 10.
    case 1: d = DesignPeaking(sampleRate, frequency, r * r * 9.0 + 1.0, gainDb, 1.0 / 12.0); break;
    case 2: d = DesignLowPass2(sampleRate, frequency, u); break;
    default: break;
  }
  for (uint32_t c = 0; c < channels; ++c) m_states[c].section.Store(d);
  MultiStageSection stored;
  stored.Store(d);
  tail = TailOf(stored);
}

void MultiStageFilter::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStageFilterState& s = m_states[channel];
  for (uint32_t i = 0; i < frames; ++i) x[i] = s.history.Run(s.section, x[i]);
}

// --- gate --------------------------------------------------------------------------------

void MultiStageGate::Apply(double thresholdDb, double floorDb, double attackMs, double holdMs, double releaseMs) {
  // Sets levels, coefficients and the hold reload, but leaves the running counter and gain alone,
  // so a change moves the gate smoothly from where it stands. A threshold of -40 dB is stored as
  // 0.01.
  for (uint32_t c = 0; c < channels; ++c) {
    MultiStageGateState& s = m_states[c];
    s.threshold = float(pow(10.0, thresholdDb * 0.05));
    s.floorGain = float(pow(10.0, MultiStageLimit(floorDb, -1e9, 96.0) * 0.05));  // at most +96 dB
    s.openGain = 1.0f;
    s.attack = float(SndPartnerCoef(sampleRate, attackMs));
    s.release = float(SndPartnerCoef(sampleRate, releaseMs));
    s.holdReload = Frames(sampleRate, holdMs);
  }
}

void MultiStageGate::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStageGateState& s = m_states[channel];
  uint32_t counter = s.counter;
  float gain = s.gain;
  for (uint32_t i = 0; i < frames; ++i) {
    float target;
    if (fabsf(x[i]) >= s.threshold) {
      // The loud frame itself uses up one count. With a reload of 4 the counter becomes 3, the
      // next two quiet frames (2, 1) stay open and the third reaches 0 and heads for the floor
      // gain.
      counter = s.holdReload ? s.holdReload - 1 : 0;
      target = s.openGain;
    } else {
      counter = counter ? counter - 1 : 0;
      target = counter > 0 ? s.openGain : s.floorGain;
    }
    // The coefficient follows the direction of the gain, not the state of the gate: with a floor
    // above 0 dB, closing raises the gain and uses the attack.
    gain += (target - gain) * (target > gain ? s.attack : s.release);
    s.lastInput = x[i];
    x[i] *= gain;
    s.lastOutput = x[i];
  }
  // Written back so that the next block goes on with the same hold and gain.
  s.counter = counter;
  s.gain = gain;
}

// --- reducer --------------------------------------------------------------------------------

void MultiStageReducer::Apply(int32_t resolution, int32_t holdLength, double bandwidth) {
  static const uint32_t kBits[16] = {24, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  // Index 1 gives 16 bits and 15 gives 2; an index outside the table means the full 24, a shift of
  // 0.
  const uint32_t bits = resolution >= 0 && resolution < 16 ? kBits[resolution] : 24;
  int32_t hold = holdLength;
  // Doubled above 48000 so that a hold of 4 frames at 48000 lasts as long as 8 at 96000. The
  // limits come first because a signed overflow is undefined.
  if (sampleRate > 48000) hold = hold > INT32_MAX / 2 ? INT32_MAX : hold < INT32_MIN / 2 ? INT32_MIN : hold * 2;
  const double b = bandwidth * 0.01;
  // The upper corner falls with the square root of the bandwidth value: 0 gives 20000 Hz, 25 gives
  // 10500 and 100 gives 1000. Negative values raise it in a straight line, since their root would
  // be not a number.
  const double high = 20000.0 - 19000.0 * (bandwidth > 0.0 ? sqrt(b) : b);
  const BiquadDesign d = DesignBandPass(sampleRate, 20.0, high);
  for (uint32_t c = 0; c < channels; ++c) {
    MultiStageReducerState& s = m_states[c];
    s.shift = 24 - bits;
    s.holdLength = hold;
    // A value held longer than the new length would stay until the old
    // count ran out (hours, after a huge one): the new length holds now.
    if (s.counter > hold) s.counter = hold;
    s.bandPass.Store(d);
    s.inputGain = s.outputGain = 1.0f;
  }
}

void MultiStageReducer::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStageReducerState& s = m_states[channel];
  const uint32_t k = s.shift;
  // down scales a sample to whole steps and up scales the steps back. At 2 bits k is 22, so down
  // is just under 2 and up is 0.5: an input of 0.5 becomes 1.49 with the rounding half, is cut to
  // step 1 and returns as 0.5.
  const float down = ldexpf(8388607.0f, -int(k)), up = ldexpf(1.0f, int(k) - 23);
  for (uint32_t i = 0; i < frames; ++i) {
    const float t = x[i] * s.inputGain * down;
    double r = double(t) + (t > 0.0f ? 0.5 : -0.5);
    // Far beyond full scale (or not a number): the nearest step that exists.
    if (!(r > -2147483648.0)) r = r != r ? 0.0 : -2147483648.0;
    if (r > 2147483647.0) r = 2147483647.0;
    const int32_t q = int32_t(r);
    const float v = float(q) * up;  // (q << k) x 2^-23, without overflowing
    float in;
    // A length of 3 gives each value three frames: the counter is loaded with 3, falls to 2 and 1
    // on held frames, then a new value is taken. Lengths of 1 or less take every sample. The wider
    // type keeps the subtraction from overflowing at INT32_MIN.
    if (int64_t(s.counter) - 1 > 0) {
      --s.counter;
      in = s.held;
    } else {
      s.counter = s.holdLength;
      in = v;
    }
    s.held = in;
    // The band-pass runs on held frames too; its history must see every output frame of the
    // staircase.
    x[i] = s.history.Run(s.bandPass, in) * s.outputGain;
  }
}

// --- preset filter bank -------------------------------------------------------------------------

BiquadDesign DesignPresetSection(const MultiStagePresetSection& s, uint32_t rate, double x) {
  // A scalable 1000 Hz section at x = 0.5 is designed at 500 Hz; a fixed one ignores x.
  const double f = s.scalable ? double(s.frequency) * x : double(s.frequency);
  switch (s.designer) {
    case MultiStagePresetSection::HIGH_PASS_1: return DesignHighPass1(rate, f);
    case MultiStagePresetSection::HIGH_PASS_2: return DesignHighPass2(rate, f, s.width);
    case MultiStagePresetSection::LOW_PASS_1: return DesignLowPass1(rate, f);
    case MultiStagePresetSection::LOW_PASS_2: return DesignLowPass2(rate, f, s.width);
    case MultiStagePresetSection::PEAKING: return DesignPeaking(rate, f, s.width, s.gainDb, 1.0 / 18.0);
    case MultiStagePresetSection::LOW_SHELF: return DesignLowShelf(rate, f, s.width, s.gainDb);
    case MultiStagePresetSection::HIGH_SHELF: return DesignHighShelf(rate, f, s.width, s.gainDb);
  }
  return kNeutralDesign;
}

void MultiStagePresetBank::Apply(int32_t preset, double frequencyScale) {
  const double x = frequencyScale * 0.01;
  // The sign is tested before the cast, as a negative preset would otherwise turn into a huge
  // unsigned one. Unknown presets get seven neutral sections at unity level.
  const bool known = preset >= 0 && uint32_t(preset) < kMultiStagePresetCount;
  MultiStageSection stored[7];
  for (int k = 0; k < 7; ++k)
    stored[k].Store(known ? DesignPresetSection(kMultiStagePresets[preset].sections[k], sampleRate, x)
                          : kNeutralDesign);
  float wet = 1.0f;
  if (known) {
    const float v = kMultiStagePresets[preset].level;
    // Negative levels are decibels, so -6 gives about 0.501. Zero and above are used as a linear
    // gain, which makes 0 silence rather than 0 dB.
    wet = v < 0.0f ? float(pow(10.0, double(v) * 0.05)) : v;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    for (int k = 0; k < 7; ++k) m_states[c].sections[k] = stored[k];
    m_states[c].wet = wet;
    m_states[c].dry = 0.0f;
  }
  float slowest = 0.0f;
  for (int k = 0; k < 7; ++k) {
    const float factor = SectionDecayFactor(stored[k]);
    if (!(factor <= slowest)) slowest = factor;
  }
  // The tail comes from the slowest section alone, not from a sum over the seven. One section that
  // never decays makes the factor infinite and the tail the largest value.
  tail = SectionTailFrames(slowest);
}

void MultiStagePresetBank::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStagePresetBankState& s = m_states[channel];
  for (uint32_t i = 0; i < frames; ++i) {
    float y = x[i];
    for (int k = 0; k < 7; ++k) y = s.histories[k].Run(s.sections[k], y);
    // x[i] still holds the input here, because the cascade ran on y; that is what the dry share
    // needs.
    x[i] = s.wet * y + s.dry * x[i];
  }
}
