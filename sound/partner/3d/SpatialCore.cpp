/*
 * Runs samples through delays, smoothed gains, recursive filters and equalisers, and adapts a
 * plug-in allocator to the callbacks that large objects are made with. The filters, delay and
 * equalisers work in place and keep their history in members, so one object serves one continuous
 * signal. The delay, gain and all-pole setters either jump or store a target that later processing
 * calls move toward, which spreads a change over time. The correction unit fills a settings
 * record, which the parametric equaliser turns into coefficients for a shared second-order
 * section.
 */
#include "sound/partner/3d/SpatialCore.h"

#include <math.h>
#include <string.h>

namespace spatial_memory {

namespace {

// A null from Malloc becomes the non-zero result that Grab takes as failure.
int PluginAllocate(void* user, void** out, size_t size) {
  *out = static_cast<SND::ISndPluginMemAlloc*>(user)->Malloc(size);
  return *out ? 0 : 1;
}
void PluginRelease(void* user, void* block) { static_cast<SND::ISndPluginMemAlloc*>(user)->Free(block); }

}  // namespace

// The allocator pointer travels as the user word and is needed again by the release, so it must
// outlive the blocks made through it.
MANAGER PluginManager(SND::ISndPluginMemAlloc* allocator) { return MANAGER{PluginAllocate, PluginRelease, allocator}; }

}  // namespace spatial_memory

namespace spatial_core {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The four designed values of one second-order section: b0, b1, b2, a1, a2.
void TransposedSection(const float* k, float* s1, float* s2, float* io, uint32_t count) {
  const float b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
  float z1 = *s1, z2 = *s2;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = io[i];
    const float y = b0 * x + z1;
    // z1 takes the old z2, so it has to be updated before z2 is overwritten.
    z1 = z2 + b1 * x - a1 * y;
    z2 = b2 * x - a2 * y;
    io[i] = y;
  }
  *s1 = z1;
  *s2 = z2;
}

}  // namespace

float DbToGain(float db) { return float(pow(10.0, double(db) * 0.05)); }

// --- fractional delay -----------------------------------------------------------

SpInterpDelay::SpInterpDelay(float sampleRate, float delaySeconds) : m_sampleRate(sampleRate) {
  // The cast drops the fraction, so the target is a whole number of samples; only the glide passes
  // through fractional delays.
  m_target = int32_t(Clamp(sampleRate * delaySeconds, 0.0f, 64.0f));
  m_current = float(m_target);
  // One-pole step for a 1.7 Hz glide: at 44,100 Hz it is about 0.000242 per sample, a time
  // constant of roughly 4,100 samples or 94 ms.
  m_coefficient = float(1.0 - exp(-kTwoPi * double(1.7f) / double(sampleRate)));
  memset(m_buffer, 0, sizeof m_buffer);
}

// Moves the read position at once but keeps the buffered samples, so the output can jump if a
// signal is running.
void SpInterpDelay::SetDelayNow(int32_t samples) {
  m_target = int32_t(Clamp(float(samples), 0.0f, 64.0f));
  m_current = float(m_target);
}

void SpInterpDelay::SetDelayTarget(int32_t samples) { m_target = int32_t(Clamp(float(samples), 0.0f, 64.0f)); }

void SpInterpDelay::Process(float* io, uint32_t count) {
  // Masking replaces a modulo and needs a power-of-two size. It also wraps negative positions:
  // write 1 minus delay 3 gives -2, which becomes 62.
  const int32_t mask = m_size - 1;
  for (uint32_t i = 0; i < count; ++i) {
    // The input is stored before the read, so a delay of 0 returns the current sample.
    m_buffer[m_write] = io[i];
    m_current = m_current + m_coefficient * (float(m_target) - m_current);
    // Splits the position into whole and fractional parts. At 2.25 the output is 0.75 of the
    // sample 2 back plus 0.25 of the one 3 back.
    const int32_t k = int32_t(m_current);
    const float f = m_current - float(k);
    const int32_t r = (m_write - k) & mask;
    const int32_t r2 = (r - 1) & mask;
    io[i] = m_buffer[r] + f * (m_buffer[r2] - m_buffer[r]);
    m_write = (m_write + 1) & mask;
  }
}

// --- gain smoother ---------------------------------------------------------------

void SpGainSmoother::Set(uint8_t immediate, float value) {
  // The first value after construction or Unset jumps even when a glide is asked for, as there is
  // no earlier gain to start from.
  if (m_set && immediate != 1) {
    m_target = value;
    m_smoothing = 1;
  } else {
    m_current = value;
    m_smoothing = 0;
  }
  m_set = 1;
}

float SpGainSmoother::Next() {
  if (!m_set) return 0.0f;
  // Takes 3 % of the remaining distance per call: from 0 toward 1 it gives 0.03, then 0.0591. The
  // speed therefore depends on how often the caller asks, not on the sample count.
  if (m_smoothing) m_current = float(double(m_current) + double(m_target - m_current) * 0.03);
  return m_current;
}

// --- all-pole filter ---------------------------------------------------------------

void SpAllPoleFilter::SetCoefficients(uint8_t immediate, int32_t order, const float* c, uint8_t fast) {
  if (order < 0) order = 0;
  if (order > kMaxOrder) order = kMaxOrder;
  const int32_t oldOrder = m_order;
  const uint8_t wasSet = m_set;
  m_order = order;
  m_fast = fast;
  m_set = 1;
  // Gliding needs the same order on both sides, since coefficients are blended index by index.
  if (wasSet && order == oldOrder && immediate == 0) {
    memcpy(m_target, c, sizeof(float) * size_t(order));
    m_morphing = 1;
    return;
  }
  memcpy(m_c, c, sizeof(float) * size_t(order));
  m_morphing = 0;
  // The order is also the ring length, so a new order makes the stored history unusable. An
  // immediate change at the same order keeps the history, and the signal carries on.
  if (order != oldOrder || !wasSet) {
    m_ring = 0;
    memset(m_history, 0, sizeof m_history);
  }
}

void SpAllPoleFilter::Morph() {
  if (!m_morphing) return;
  for (int32_t j = 0; j < m_order; ++j) m_c[j] = float(double(m_c[j]) + double(m_target[j] - m_c[j]) * 0.03);
}

void SpAllPoleFilter::ProcessGeneric(float* io, uint32_t count) {
  const int32_t n = m_order;
  for (uint32_t i = 0; i < count; ++i) {
    // The count restarts with each call, so a non-empty call refreshes the coefficients at least
    // once however short it is.
    if ((i & 127) == 0) Morph();
    const float* h = m_history + m_ring;
    float y = io[i];
    for (int32_t j = 0; j < n; ++j) y += m_c[j] * h[j];
    // The ring runs downward and each output is stored twice, n apart, so the n newest values can
    // be read in a row without wrapping. With n = 8 and the ring at 7, h[1] is index 8, the copy
    // of index 0.
    m_ring = m_ring == 0 ? n - 1 : m_ring - 1;
    // The limited value is what enters the history, so it also bounds what this loop feeds back.
    y = Clamp(y, -10.0f, 10.0f);
    m_history[m_ring] = y;
    m_history[m_ring + n] = y;
    io[i] = y;
  }
}

void SpAllPoleFilter::Process(float* io, uint32_t count) {
  if (!m_set || m_order == 0) return;
  if (!(m_fast && m_order == 8)) {
    ProcessGeneric(io, count);
    return;
  }
  // Handles whole groups of eight with the history in locals; 16 groups make up the 128 samples
  // between coefficient refreshes.
  const uint32_t groups = count / 8;
  if (groups) {
    float* h = m_history + m_ring;
    float h1 = h[0], h2 = h[1], h3 = h[2], h4 = h[3], h5 = h[4], h6 = h[5], h7 = h[6], h8 = h[7];
    float* x = io;
    for (uint32_t g = 0; g < groups; ++g) {
      if ((g & 15) == 0) Morph();
      const float c1 = m_c[0], c2 = m_c[1], c3 = m_c[2], c4 = m_c[3], c5 = m_c[4], c6 = m_c[5], c7 = m_c[6],
                  c8 = m_c[7];
      for (int k = 0; k < 8; ++k) {
        float y = x[k];
        y += c1 * h1;
        y += c2 * h2;
        y += c3 * h3;
        y += c4 * h4;
        y += c5 * h5;
        y += c6 * h6;
        y += c7 * h7;
        y += c8 * h8;
        h8 = h7, h7 = h6, h6 = h5, h5 = h4, h4 = h3, h3 = h2, h2 = h1, h1 = y;
        x[k] = y;
      }
      x += 8;
    }
    // The ring index can stay where it is: a multiple of eight steps round a ring of eight ends at
    // the starting place. Only the contents need writing back, newest first from m_ring.
    const float newest[8] = {h1, h2, h3, h4, h5, h6, h7, h8};
    // Both copies of the ring hold the same eight values at every index.
    for (int j = 0; j < 8; ++j) m_history[(m_ring + j) % 8] = m_history[(m_ring + j) % 8 + 8] = newest[j];
  }
  // The last 0 to 7 samples continue from the history just written back; a count of 0 does
  // nothing.
  ProcessGeneric(io + groups * 8, count - groups * 8);
}

// --- crossover -------------------------------------------------------------------

void SpCrossoverLowpass::Design(float frequency, float gain, float q) {
  // Keeps the corner between 10 Hz and 10 Hz below half the rate, so the angle w stays strictly
  // between 0 and pi.
  const float f = Clamp(frequency, 10.0f, m_rate * 0.5f - 10.0f);
  q = Clamp(q, 0.1f, 10.0f);
  (void)Clamp(gain, -300.0f, 64.0f);
  const float w = float(kTwoPi * double(f) / double(m_rate));
  const double cw = cos(double(w)), alpha = sin(double(w)) / (2.0 * q), a0 = 1.0 + alpha;
  // Dividing by a0 normalises the section. The gain at 0 Hz is exactly 1, so a constant input ends
  // up wholly in the low band.
  m_design[0] = float((1.0 - cw) / 2.0 / a0);
  m_design[1] = float((1.0 - cw) / a0);
  m_design[2] = m_design[0];
  m_design[3] = float(-2.0 * cw / a0);
  m_design[4] = float((1.0 - alpha) / a0);
  memcpy(m_active, m_design, sizeof m_active);
}

// The high band is the input minus the low one, so adding the two restores the input. `low` must
// not overlap `io`, which is still being read and written.
void SpCrossoverLowpass::Split(float* io, float* low, uint32_t count) {
  const float b0 = m_active[0], b1 = m_active[1], b2 = m_active[2], a1 = m_active[3], a2 = m_active[4];
  for (uint32_t i = 0; i < count; ++i) {
    const float x = io[i];
    const float y = b0 * x + m_s1;
    m_s1 = m_s2 + b1 * x - a1 * y;
    m_s2 = b2 * x - a2 * y;
    low[i] = y;
    io[i] = x - y;
  }
}

// --- parametric equaliser --------------------------------------------------------

SpParametricEQ::SpParametricEQ() {
  for (Channel& c : m_ch) {
    c.rate = kCoreRate;
    memset(c.design, 0, sizeof c.design);
    memset(c.state, 0, sizeof c.state);
    memset(c.active, 0, sizeof c.active);
    // A b0 of 1 with the rest zero passes the signal through, so an enabled band is neutral until
    // it is designed.
    for (int b = 0; b < 4; ++b) c.design[b] = c.active[5 * b] = 1.0f;
  }
}

void SpParametricEQ::Configure(const SpEQSettings& s) {
  m_enabled = s.enabled;
  // Switching off leaves coefficients and filter state as they were; switching on again resumes
  // from that state.
  if (!m_enabled) return;
  for (Channel& c : m_ch) {
    for (int b = 0; b < 4; ++b) {
      const float f = Clamp(s.bands[b].frequency, 10.0f, c.rate * 0.5f - 10.0f);
      const float q = Clamp(s.bands[b].q, 0.1f, 10.0f);
      const float gain = Clamp(s.bands[b].gainDb, -300.0f, 64.0f);
      // The exponent is dB / 40, the square root of the linear gain, because the section applies a
      // once above and once below the fraction line. For -2.6 dB, a is 0.861 and the centre gain a
      // * a is 0.741.
      const double a = pow(10.0, double(gain) * 0.025);
      const float w = float(kTwoPi * double(f) / double(c.rate));
      const double cw = cos(double(w)), alpha = sin(double(w)) / (2.0 * q), d = 1.0 + alpha / a;
      c.design[b] = float((1.0 + alpha * a) / d);
      c.design[4 + b] = float(-2.0 * cw / d);
      c.design[8 + b] = float((1.0 - alpha * a) / d);
      c.design[12 + b] = c.design[4 + b];
      c.design[16 + b] = float((1.0 - alpha / a) / d);
      // Regroups coefficients from by-kind to by-band order: a1 of band 2 moves from design[14] to
      // active[13]. The copy is complete once the last band has been designed.
      for (int band = 0; band < 4; ++band)
        for (int k = 0; k < 5; ++k) c.active[5 * band + k] = c.design[4 * k + band];
    }
  }
}

void SpParametricEQ::Process(float* left, float* right, uint32_t count) {
  if (!m_enabled) return;
  float* io[2] = {left, right};
  for (int ch = 0; ch < 2; ++ch)
    for (int b = 0; b < 4; ++b)
      TransposedSection(m_ch[ch].active + 5 * b, &m_ch[ch].state[2 * b], &m_ch[ch].state[2 * b + 1], io[ch], count);
}

// --- correction equaliser ------------------------------------------------------------

namespace {
constexpr SpEQBand kCorrectionCurve[4] = {{2842, 1.0f, -2.6f}, {7730, 1.0f, -3.2f}, {13889, 1.0f, -2.7f},
                                          {18712, 1.0f, -2.0f}};
}

SpEQUnit::SpEQUnit() {
  LoadCurve();
  m_eq.Disable();
}

void SpEQUnit::LoadCurve() {
  for (int b = 0; b < 4; ++b) m_settings.bands[b] = kCorrectionCurve[b];
}

void SpEQUnit::Configure(const SpEQSelect& select) {
  // Starting from the fixed curve again discards custom gains left by an earlier call.
  LoadCurve();
  m_settings.enabled = select.enabled;
  if (select.enabled && select.customGains)
    for (int b = 0; b < 4; ++b) m_settings.bands[b].gainDb = select.gainsDb[b];
  m_eq.Configure(m_settings);
}

// --- side extractor and adder ---------------------------------------------------------

void SpSideExtractor::Process(float* p, float* q, float* left, float* right, float width, uint32_t count) {
  const float c = 0.5f * width;
  for (uint32_t i = 0; i < count; ++i) {
    // f is taken before either channel changes. With width 1, L = 1 and R = 0, f is 0.5 and both
    // channels become 0.5; width 0 leaves the pair as it was.
    const float f = c * (left[i] - right[i]);
    p[i] = f;
    q[i] = -f;
    left[i] -= f;
    right[i] += f;
  }
}

void AddStereo(float* aLeft, float* aRight, const float* bLeft, const float* bRight, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) aLeft[i] += bLeft[i];
  for (uint32_t i = 0; i < count; ++i) aRight[i] += bRight[i];
}

}  // namespace spatial_core
