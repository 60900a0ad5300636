// The saturation and noise-floor stages.
#include <math.h>

#include "sound/partner/multistage/MultiStageStages.h"

namespace {

constexpr double kFloorLevel = 0.003981071705534969;  // -48 dB

// By type: level offset (dB), the envelope corner at zero drive (Tc) and at
// full drive for character 0 (Ta) and 100 (Tb), Hz.
struct SaturationType {
  // The offset is scaled by the drive before it enters the makeup, so it applies in full only at
  // drive 100.
  double offset, tc, ta, tb;
};
constexpr SaturationType kTypes[10] = {
    {-8, 100, 150, 17500}, {-7, 100, 300, 20000}, {-6, 300, 300, 10000}, {-6, 150, 300, 12000},
    {-6, 100, 200, 14000}, {-6, 150, 300, 16000}, {-6, 200, 400, 18000}, {-5, 100, 1000, 20000},
    {-2, 200, 2000, 20000}, {0, 150, 1500, 20000},
};

// The rising- and falling-gain times (ms) of a type at s = sqrt(drive).
void GainTimes(int32_t type, double s, double* rising, double* falling) {
  // With s between 0 and 1 all these times stay above 0; the shortest is 0.01 ms, in the last case
  // at full drive. Unknown types land there too, but their result is not heard because the stage
  // passes them through.
  switch (type) {
    case 0: *rising = 4.35 + 7.8 * s, *falling = 0.85 - 0.5 * s; break;
    case 1: *rising = 1.15 + 17.1 * s, *falling = 0.25 - 0.15 * s; break;
    case 2: *rising = 2.35 - 0.95 * s, *falling = 0.35 - 0.1 * s; break;
    case 3: *rising = 0.95 - 0.2 * s, *falling = 0.25 - 0.15 * s; break;
    case 4: *rising = 8.25 - 7.9 * s, *falling = 0.25; break;
    case 5: *rising = 2.15 - 1.9 * s, *falling = 0.5 - 0.3 * s; break;
    case 6: *rising = *falling = 0.7 - 0.55 * s; break;
    case 7: *rising = *falling = 0.35 - 0.25 * s; break;
    case 8: *rising = *falling = 0.25 - 0.2 * s; break;
    default: *rising = *falling = 0.1 - 0.09 * s; break;
  }
}

// Makeup against drive, every 5 percent (the last point repeats).
constexpr double kMakeup[22] = {1.0,    2.2387, 2.0893, 1.4791, 1.0233, 0.7674, 0.5957, 0.4732,
                                0.3936, 0.335,  0.2884, 0.2512, 0.2239, 0.1995, 0.1841, 0.1679,
                                0.1585, 0.1496, 0.1334, 0.1259, 0.1259, 0.1259};

}  // namespace

// --- saturation --------------------------------------------------------------------------

void MultiStageSaturation::Apply(double drive, double character, double asymmetry, int32_t type) {
  // Drive and character within 0 to 100 (a negative drive makes the makeup
  // not a number, a larger one the gain times negative), the asymmetry
  // within -100 to 100; not a number: none.
  drive = MultiStageLimit(drive, 0.0, 100.0);
  character = MultiStageLimit(character, 0.0, 100.0);
  asymmetry = MultiStageLimit(asymmetry, -100.0, 100.0);
  const bool known = type >= 0 && type < 10;
  // The curve is 1 at i = 0. At zero drive the exponent is 0 and the whole curve is 1; at full
  // drive it is -0.9, and entry 128 falls to about 0.013.
  const double a = drive * 0.01, b = kFloorLevel;
  const double exponent = 1.0 / (1.0 + 9.0 * a) - 1.0;
  float curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = float(pow(1.0 + (i / 256.0) / b, exponent));
  // An unknown type borrows row 0, which keeps the index inside the table while the rest of the
  // setup runs.
  const SaturationType& t = kTypes[known ? type : 0];
  // The makeup curve read between its points (drive outside 0..100 reads its ends).
  const double d = pow(1.0 / b, exponent);
  double pos = 20.0 * a;
  if (!(pos > 0.0)) pos = 0.0;
  if (pos > 20.0) pos = 20.0;
  // Drive 52 gives pos 10.4, so the result lies 0.4 of the way from 0.2884 to 0.2512, at 0.2735.
  // Drive 100 gives j = 20 and reads entry 21, which is why the last point must be repeated.
  const int j = int(pos);
  const double mi = kMakeup[j] + (pos - j) * (kMakeup[j + 1] - kMakeup[j]);
  // At zero drive each term drops out and the makeup is exactly unity.
  const float makeup = float(pow(10.0, (a * t.offset + 20.0 * log10((a * (1.0 / d - 1.0) + 1.0) * mi)) * 0.05));
  const double s = drive > 0.0 ? sqrt(drive * 0.01) : drive * 0.01;
  double risingMs, fallingMs;
  GainTimes(type, s, &risingMs, &fallingMs);
  const double rising = SndPartnerCoef(sampleRate, risingMs), falling = SndPartnerCoef(sampleRate, fallingMs);
  // Process adds this weight times the envelope to the gain's step, so a falling gain speeds up
  // with level from its own coefficient towards that of 0.01 ms.
  const double weight = SndPartnerCoef(sampleRate, 0.01) - falling;
  // For type 0 at drive 50 and character 50 the full-drive corner is 8825 Hz, and half the way
  // there from 100 Hz is 4462.5 Hz.
  const BiquadDesign envelope =
      DesignLowPass1(sampleRate, t.tc + a * (t.ta + character * 0.01 * (t.tb - t.ta) - t.tc));
  // Treating the two halves of the wave differently creates a constant offset; this high-pass
  // takes it out again.
  const BiquadDesign offset = DesignHighPass1(sampleRate, 20.0);
  for (uint32_t c = 0; c < channels; ++c) {
    MultiStageSaturationState& st = m_states[c];
    for (int i = 0; i < 256; ++i) st.curve[i] = curve[i];
    st.threshold = float(b);
    st.makeup = makeup;
    st.rising = float(rising);
    st.falling = float(falling);
    st.envelopeWeight = float(weight);
    st.envB0 = float(envelope.b0);
    st.envB1 = float(envelope.b1);
    st.envA1 = float(envelope.a1);
    // Process multiplies samples below the reference by 1 plus this value. Asymmetry 50 gives a
    // factor of 0 and removes the negative half, 100 gives -1 and folds it upwards, -100 gives 3.
    st.asymmetry = float(asymmetry * -0.02);
    st.asymmetryReference = 0.0f;
    st.offset.Store(offset);
    st.inputGain = st.outputGain = st.wet = st.one = 1.0f;
    st.dry = 0.0f;
    // Envelope, gain and filter histories are not reset here, so new settings take over from the
    // running state.
    st.passThrough = known ? 0.0f : 1.0f;
  }
}

// Follows the level of the input, looks up a gain for it, smooths that gain, then applies makeup,
// asymmetry, clipping and the offset filter. In pass-through it returns before touching samples or
// state.
void MultiStageSaturation::Process(uint32_t channel, float* x, uint32_t frames) {
  MultiStageSaturationState& s = m_states[channel];
  if (s.passThrough != 0.0f) return;
  float ePrev = s.lastEnvelopeInput, H = s.envelope, v = s.gain;
  for (uint32_t i = 0; i < frames; ++i) {
    const float g = x[i] * s.inputGain;
    float e = (fabsf(g) < 1.0f ? fabsf(g) : 1.0f) - s.threshold;
    if (!(e > 0.0f)) e = 0.0f;
    // The half makes a steady input settle at half of e: full scale gives e = 0.996 and H = 0.498,
    // near entry 127 of the curve.
    H = 0.5f * (s.envB0 * e + s.envB1 * ePrev) - s.envA1 * H;
    ePrev = e;
    // The gain curve at the envelope, between its entries.
    float p = H * 255.0f;
    if (!(p > 0.0f)) p = 0.0f;
    // Stopping at 254 keeps j + 1 inside the 256 entries. H = 0.3 gives p = 76.5, the mean of
    // entries 76 and 77.
    if (p > 254.0f) p = 254.0f;
    const int j = int(p);
    const float phi = p - floorf(p);
    const float T = s.curve[j] * (s.one - phi) + s.curve[j + 1] * phi;
    v += (T - v) * ((T >= v ? s.rising : s.falling) + H * s.envelopeWeight);
    float y = g * v * s.makeup;
    if (y < s.asymmetryReference) y *= 1.0f + s.asymmetry;
    if (y > 1.0f) y = 1.0f;
    if (y < -1.0f) y = -1.0f;
    // The filter comes after the clipping, so its output can pass 1 in magnitude.
    const float w = s.offsetHistory.Run(s.offset, y);
    x[i] = g * s.dry + s.wet * s.outputGain * w;
  }
  // Carried to the next block together with the envelope and the gain, since the envelope filter
  // needs its previous input.
  s.lastEnvelopeInput = ePrev;
  s.envelope = H;
  s.gain = v;
}

// --- noise floor -----------------------------------------------------------------------------

void MultiStageNoiseFloor::Apply(double levelDb, double highPassFrequency, double lowPassFrequency,
                                 double duckThresholdDb, double duckedDb, double recoveryMs) {
  // Levels at most +96 dB (not a number: 0 dB): none of them overflows.
  levelDb = MultiStageLimit(levelDb, -1e9, 96.0);
  duckThresholdDb = MultiStageLimit(duckThresholdDb, -1e9, 96.0);
  duckedDb = MultiStageLimit(duckedDb, -1e9, 96.0);
  // The noise runs 6 dB below the set level: -60 gives a factor of about 0.0005. Settings below
  // -137 dB turn it off altogether.
  const double level = levelDb - 6.0 >= -143.0 ? pow(10.0, (levelDb - 6.0) * 0.05) : 0.0;
  const BiquadDesign lp = DesignLowPass2(sampleRate, lowPassFrequency, 1.414);
  const BiquadDesign hp = DesignHighPass2(sampleRate, highPassFrequency, 1.414);
  const double reload = double(sampleRate) * 1.0 * 0.001;
  for (uint32_t c = 0; c < channels; ++c) {
    MultiStageNoiseFloorState& s = m_states[c];
    s.level = float(level);
    s.lowPass.Store(lp);
    s.highPass.Store(hp);
    s.duckThreshold = float(pow(10.0, duckThresholdDb * 0.05));
    s.duckedLevel = float(pow(10.0, duckedDb * 0.05));
    s.normalGain = 1.0f;
    // One millisecond of hold in whole frames: 48 at 48000, 44 at 44100.
    s.holdReload = uint32_t(reload);
    s.falling = float(SndPartnerCoef(sampleRate, 1.0));
    s.recovery = float(SndPartnerCoef(sampleRate, recoveryMs));
  }
}

void MultiStageNoiseFloor::Process(uint32_t channel, float* x, const float* noise, uint32_t frames) {
  MultiStageNoiseFloorState& s = m_states[channel];
  uint32_t counter = s.counter;
  float gain = s.gain;
  for (uint32_t i = 0; i < frames; ++i) {
    // Both filters run on every frame, ducked or not, so the noise has settled filters when its
    // gain comes back.
    const float z = s.highPassHistory.Run(s.highPass, s.lowPassHistory.Run(s.lowPass, noise[i] * s.level));
    float target;
    // The strict comparison means that digital silence does not duck the noise even when the
    // threshold has come out as 0.
    if (fabsf(x[i]) > s.duckThreshold) {
      // A reload of 48 sets 47, so the 46 quiet frames that follow stay ducked and the next one
      // starts the recovery.
      counter = s.holdReload ? s.holdReload - 1 : 0;
      target = s.duckedLevel;
    } else {
      counter = counter ? counter - 1 : 0;
      target = counter > 0 ? s.duckedLevel : s.normalGain;
    }
    // With a ducked level below unity, the fixed 1 ms coefficient pulls the noise down and the
    // slower or faster recovery setting brings it back.
    gain += (target - gain) * (target > gain ? s.recovery : s.falling);
    s.lastNoise = z;
    s.lastInput = x[i];
    // Added after the loudness test and after lastInput is taken, so the noise never triggers its
    // own ducking.
    x[i] += z * gain;
    s.lastOutput = x[i];
  }
  s.counter = counter;
  s.gain = gain;
}
