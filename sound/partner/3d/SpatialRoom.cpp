/*
 * Adds reverberation and distance attenuation to a stereo pair in place. The room model holds two
 * kinds of reverberator as separately allocated objects, made and released by Configure as the
 * requested kind changes; Process runs the one that exists and then applies the distance gain. One
 * kind feeds a mono sum to parallel combs followed by serial allpasses. The other keeps two
 * feedback lines, read at 32 moving taps and mixed with each other at every sample. After a Reset
 * the model holds no reverberator and has unit gain until it is configured again.
 */
#include "sound/partner/3d/SpatialRoom.h"

#include <math.h>
#include <string.h>

namespace spatial_core {

// --- comb and allpass reverberator -------------------------------------------------

namespace {
constexpr int32_t kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllpassLengths[4] = {556, 441, 341, 225};
// Extra length of the right channel's delays, 1139 against 1116 for the first comb, so the same
// mono input gives two differing tails.
constexpr int32_t kStereoSpread = 23;
}  // namespace

NEWVERB::NEWVERB() {
  int slot = 0;
  for (int ch = 0; ch < 2; ++ch) {
    for (int c = 0; c < kCombs; ++c) {
      // Combs and allpasses point into this object's own buffers, so a plain copy would go on
      // using the original's memory.
      m_combs[ch][c] = Comb{0.0f, 0.0f, 0.0f, 0.0f, m_buffers[slot++], kCombLengths[c] + ch * kStereoSpread, 0};
    }
    for (int a = 0; a < kAllpasses; ++a)
      m_allpasses[ch][a] = Allpass{0.5f, m_buffers[slot++], kAllpassLengths[a] + ch * kStereoSpread, 0};
  }
  memset(m_buffers, 0, sizeof m_buffers);
  // These starting values bypass the setters and their scaling: a wet level of 1.0 here equals
  // SetWet(1/3).
  m_wet = 1.0f;
  m_roomSize = 0.84f;
  m_dry = 0.0f;
  m_damping = 0.2f;
  m_width = 1.0f;
  m_mode = 0.0f;
  m_outputGain = 1.0f;
  Update();
}

void NEWVERB::SetWet(float v) {
  m_wet = 3.0f * v;
  Update();
}
void NEWVERB::SetDry(float v) {
  m_dry = 2.0f * v;
  Update();
}
void NEWVERB::SetRoomSize(float v) {
  m_roomSize = v;
  Update();
}
void NEWVERB::SetDamping(float v) {
  m_damping = v;
  Update();
}
void NEWVERB::SetWidth(float v) {
  m_width = v;
  Update();
}
void NEWVERB::SetMode(float v) {
  m_mode = v;
  Update();
}

void NEWVERB::Update() {
  // Width sets how much of the opposite tail is mixed in. At 1 each side hears its own tail alone;
  // at 0 both weights are half the wet level and the tails are equal.
  m_wet1 = m_wet * (m_width / 2.0f + 0.5f);
  m_wet2 = m_wet * ((1.0f - m_width) / 2.0f);
  // In this mode feedback is 1 with no damping and no new input, so what is in the combs keeps
  // circulating without decay.
  if (m_mode >= 0.5f) {
    m_effectiveRoomSize = 1.0f;
    m_effectiveDamping = 0.0f;
    m_fixedGain = 0.0f;
  } else {
    m_effectiveRoomSize = m_roomSize;
    m_effectiveDamping = m_damping;
    m_fixedGain = 0.015f;
  }
  for (auto& channel : m_combs)
    for (Comb& c : channel) {
      c.feedback = m_effectiveRoomSize;
      c.damp1 = m_effectiveDamping;
      c.damp2 = 1.0f - m_effectiveDamping;
    }
}

void NEWVERB::Clear() {
  // While the tail is being held, clearing would destroy it, so the call does nothing.
  if (m_mode >= 0.5f) return;
  memset(m_buffers, 0, sizeof m_buffers);
}

void NEWVERB::Process(float* left, float* right, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const float input = m_fixedGain * (left[i] + right[i]);
    float acc[2] = {0.0f, 0.0f};
    for (int ch = 0; ch < 2; ++ch) {
      for (Comb& c : m_combs[ch]) {
        const float out = c.buffer[c.index];
        // A one-pole low-pass inside the loop makes high frequencies die away faster. With damping
        // 0.2 it keeps 0.2 of its old value and takes 0.8 of the delayed sample.
        c.store = out * c.damp2 + c.store * c.damp1;
        c.buffer[c.index] = input + c.store * c.feedback;
        if (++c.index >= c.length) c.index = 0;
        acc[ch] += out;
      }
      for (Allpass& a : m_allpasses[ch]) {
        const float b = a.buffer[a.index];
        a.buffer[a.index] = acc[ch] + b * 0.5f;
        // The buffer has already taken the incoming value on the line before, so acc can now be
        // replaced by this stage's output and passed to the next.
        acc[ch] = b - acc[ch];
        if (++a.index >= a.length) a.index = 0;
      }
    }
    // Both outputs are computed before either is stored, because the input samples are still
    // needed.
    const float l = m_dry * left[i] + acc[0] * m_wet1 + acc[1] * m_wet2;
    const float r = m_dry * right[i] + acc[1] * m_wet1 + acc[0] * m_wet2;
    left[i] = l * m_outputGain;
    right[i] = r * m_outputGain;
  }
}

// --- room simulation ------------------------------------------------------------------

namespace {

constexpr int32_t kTapK[32] = {120,  1635, 2564, 4210,  5946, 6879, 8795,  9666, 5144, 5644, 10203,
                               12020, 5311, 5541, 10903, 11988, 64,   255,   3500, 4899, 7122, 8465,
                               4977, 12419, 5788, 9828,  1035, 3035, 7511,  8232, 9254, 6428};
constexpr float kTapA[32] = {0,    0.025f, 0,    0.1f,   0,    0.2f,  0,     0.3f,  0.325f, -0.35f, 0.375f,
                             -0.4f, 0.15f, -0.2f, 0.25f, -0.3f, 0.1f, -0.1f, -0.1f, 0.1f,   0.1f,   0.1f,
                             -0.1f, 0.1f,  0.1f,  0.1f,  -0.1f, -0.1f, 0.1f, 0.1f,  0.1f,   -0.1f};
constexpr float kTapB[32] = {0.0125f, 0,    -0.05f, 0,     0.15f, 0,    0.25f, 0,     -0.325f, 0.35f, -0.375f,
                             0.4f,    0.15f, 0.2f,  0.25f, 0.3f,  0.1f, 0.1f,  0.1f,  -0.1f,   0.1f,  -0.1f,
                             0.1f,    0.1f,  0.1f,  0.1f,  0.1f,  0.1f, 0.1f,  -0.1f, -0.1f,   0.1f};
// Diffusion pairs: (line of the first, tap of the first, tap of the second);
// the second value lies on the other line.
struct Rotation {
  uint8_t firstOnLine2;
  uint8_t first, second;
};
constexpr Rotation kRotations[16] = {{0, 3, 0},   {1, 2, 1},   {0, 7, 4},   {1, 6, 5},   {0, 11, 8},  {1, 10, 9},
                                     {0, 15, 12}, {1, 14, 13}, {0, 19, 16}, {1, 18, 17}, {0, 21, 20}, {1, 23, 22},
                                     {0, 25, 24}, {1, 27, 26}, {1, 29, 28}, {1, 31, 30}};

}  // namespace

SpRoomSim::SpRoomSim() {}

void SpRoomSim::SetUpLines() {
  m_y1 = m_y2 = 0.0f;
  memset(m_line1, 0, sizeof m_line1);
  memset(m_line2, 0, sizeof m_line2);
  m_write = 1;
  // m_h is the last index in use, so the loop is m_h + 1 long. Size 0.25 gives 5921, a loop of
  // 5922 samples or about 134 ms at 44,100 Hz.
  m_h = int32_t(m_size * 22000.0f + 422.0f) - 1;
  if (m_h < 1) m_h = 1;
  if (m_h >= kLine) m_h = kLine - 1;
  // Tap positions are laid out for a line of 13400 and scaled to this one. At m_h = 5921, 120
  // becomes 53 and the largest, 12419, becomes 5487, so the taps start inside the loop.
  const double l = double(m_h) / 13400.0;
  for (int k = 0; k < 32; ++k) m_taps[k] = int32_t(l * kTapK[k]);
}

void SpRoomSim::Configure(uint8_t law, float distancePercent, float roomPercent) {
  m_header = Header{0, distancePercent / 100.0f, 0.25f, roomPercent / 100.0f};
  m_target1 = m_target2 = Clamp(distancePercent / 100.0f, 0.0f, 1.0f);
  m_room = roomPercent / 100.0f;
  const float size = 0.25f;
  m_d = Clamp(0.1f, 0.0f, 1.0f);
  m_e = Clamp(0.3f, 0.0f, 1.0f);
  m_f = Clamp(0.4f, 0.0f, 1.0f);
  // The size is constant, so this branch runs on the first call only. Later calls just move the
  // target levels, and the sounding tail is kept.
  if (!m_initialised || size != m_size) {
    m_size = size;
    m_level1 = m_target1;
    m_level2 = m_target2;
    SetUpLines();
    m_initialised = 1;
  }
  m_law = law;
}

// Clears the lines and puts the write and tap positions back; the levels and their targets stay.
void SpRoomSim::Reset() { SetUpLines(); }

void SpRoomSim::Process(float* left, float* right, uint32_t count) {
  // With the configured values, m is 0.09, the low-pass weight is 8 and the mixing factor k is
  // about 0.197.
  const float d = m_d < 0.95f ? m_d : 0.95f;
  const float m = 0.9f * d;
  const float lowpass = 20.0f * m_f;
  const float k = 1.25f * ((1.0f - d) * 0.1f + 0.225f * m_e);
  const int32_t h = m_h;
  float* lines[2] = {m_line1, m_line2};
  for (uint32_t i = 0; i < count; ++i) {
    // Covers 1/251 of the remaining distance per sample, so a changed distance fades in over some
    // hundreds of samples.
    m_level1 = (250.0f * m_level1 + m_target1) / 251.0f;
    m_level2 = (250.0f * m_level2 + m_target2) / 251.0f;
    const int32_t w = m_write;
    // The cell at the write position is the oldest in the loop. It has to pass through the
    // low-pass before the new input replaces it two lines below.
    m_y1 = (lowpass * m_y1 + m_line1[w]) / (lowpass + 1.0f);
    m_y2 = (lowpass * m_y2 + m_line2[w]) / (lowpass + 1.0f);
    m_line1[w] = -(left[i] * 1.0f + m * m_y1);
    m_line2[w] = -(right[i] * 1.0f + m * m_y2);
    float s1 = 0.0f, s2 = 0.0f;
    for (int t = 0; t < 32; ++t) {
      s1 += kTapA[t] * m_line1[m_taps[t]];
      s2 += kTapB[t] * m_line2[m_taps[t]];
    }
    // Each side loses an eighth of the other's tap sum; both results use the unmodified sums.
    const float w1 = 0.75f * (s1 - 0.125f * s2), w2 = 0.75f * (s2 - 0.125f * s1);
    if (m_law == 1) {
      left[i] = left[i] + 1.8f * w1 * m_level1 * m_room;
      right[i] = right[i] + 1.8f * w2 * m_level2 * m_room;
    } else {
      // Reverberation rises faster than the level: 0.6 at level 0.5 and 3 at level 1, against 0.9
      // and 1.8 under law 1, before the room factor. Levels stay within 0 to 1, so the divisor
      // never drops below 0.25.
      left[i] = left[i] + (m_room * w1 * 0.75f * m_level1) / (1.0f - 0.75f * m_level1);
      right[i] = right[i] + (m_room * w2 * 0.75f * m_level2) / (1.0f - 0.75f * m_level2);
    }
    for (const Rotation& r : kRotations) {
      float& first = lines[r.firstOnLine2][m_taps[r.first]];
      float& second = lines[1 - r.firstOnLine2][m_taps[r.second]];
      // The second step uses the already changed first value, so the order matters. Mixing comes
      // after the tap sums and therefore affects only later output.
      first = first - k * second;
      second = second + k * first;
    }
    m_write = w == h ? 0 : w + 1;
    // Taps advance with the write position and wrap at the same index, so each keeps a constant
    // delay. From write 1, a tap at 53 reads 5870 samples back and one at 5487 reads 436 back.
    for (int t = 0; t < 32; ++t) m_taps[t] = m_taps[t] == h ? 0 : m_taps[t] + 1;
  }
}

// --- room model -----------------------------------------------------------------------

namespace {

struct ReverbRequest {
  uint8_t on = 0;
  int32_t law = 1;
  float x = 0.0f, y = 0.0f;
};

// A NaN fails both comparisons and counts as invalid.
bool Percentage(float v) { return v >= 0.0f && v <= 100.0f; }

}  // namespace

SpRoomModel::SpRoomModel(const spatial_memory::MANAGER& m) {
  // Only hands over the allocator; the reverberators are allocated by Configure.
  m_roomSim.SetManager(m);
  m_combs.SetManager(m);
}

void SpRoomModel::Reset() {
  m_active = 0;
  m_gain = 1.0f;
  m_roomSim.Release();
  m_combs.Release();
}

int SpRoomModel::Configure(const SpRoomSettings& s) {
  ReverbRequest combs, roomSim;
  int error = 0;
  const ReverbRequest asked{s.reverb, s.law, s.distance, s.room};
  if (s.kind == SP_REVERB_COMBS)
    combs = asked;
  else if (s.kind == SP_REVERB_ROOM_SIM)
    roomSim = asked;
  else
    error = 1;
  const bool eValid = Percentage(s.minDistance), gValid = Percentage(s.distance);
  if (!eValid || !gValid || !Percentage(s.room)) error = 1;
  // An error turns both reverberators off, but attenuation may still be set below if the two
  // distances are valid.
  if (error) combs.on = roomSim.on = 0;

  m_active = 0;
  m_gain = 1.0f;
  if (s.attenuation && eValid && gValid && s.curve < 4 && s.curve >= 0) {
    const float e = s.minDistance / 100.0f, o = s.distance / 100.0f;
    // r equals e / (1 - e). A minimum distance of 20 % gives big = 1.25 and r = 0.25.
    const float big = 1.0f / (1.0f - e), r = big - 1.0f;
    float g = 1.0f;
    switch (s.curve) {
      case 0:
        g = (1.0f - o) * (1.0f - o);
        break;
      case 1:
        g = 1.0f - o;
        break;
      // Inverse law: with r = 0.25 the gain is 1 at distance 0, 0.333 at 50 % and 0.2 at 100 %. A
      // minimum of 100 % makes r infinite, hence the separate answer of 1.
      case 2:
        // No minimum distance: the inverse law is silent everywhere.
        g = r == 0.0f ? 0.0f : (e >= 1.0f ? 1.0f : r / (big < o + r ? big : o + r));
        break;
      // The lower of the linear and inverse laws, which follows the inverse one at first yet
      // reaches 0 at full distance.
      default: {
        const float inverse = r == 0.0f ? 0.0f : (e >= 1.0f ? 1.0f : r / (o + r));
        g = 1.0f - o < inverse ? 1.0f - o : inverse;
        break;
      }
    }
    if (g != 1.0f) {
      m_gain = g;
      m_active = 1;
    }
  }

  // The room simulation first, then the reverberator.
  if (!roomSim.on) {
    m_roomSim.Release();
  } else {
    SpRoomSim* sim = m_roomSim.Get<SpRoomSim>();
    bool fresh = false;
    // If the allocation fails, sim stays null and the signal passes without this reverberator.
    if (!sim && !spatial_memory::Grab(m_roomSim.Manager(), &sim)) {
      m_roomSim.Adopt(sim);
      fresh = true;
    }
    if (sim) {
      sim->Configure(roomSim.law == 1 ? 1 : 0, roomSim.x, roomSim.y);
      if (fresh) sim->Reset();
    }
  }
  if (!combs.on) {
    m_combs.Release();
  } else {
    NEWVERB* verb = m_combs.Get<NEWVERB>();
    if (!verb && !spatial_memory::Grab(m_combs.Manager(), &verb)) {
      m_combs.Adopt(verb);
      verb->Clear();
    }
    if (verb) {
      verb->SetOutputGain(1.0f);
      // SetDry doubles its argument, so 0.5 passes the direct signal at unity.
      verb->SetDry(0.5f);
      const double a = combs.x / 100.0, b = combs.y / 100.0;
      // The same two level laws as in the room simulation: distance 50 % and room 100 % give 0.9
      // under law 1 and 0.6 otherwise.
      const double w = combs.law == 1 ? 1.8 * a * b : 0.75 * a * b / (1.0 - 0.75 * a);
      // The third cancels the factor 3 in SetWet, leaving an actual wet level of 0.8 * w.
      verb->SetWet(float(w) * 0.8f * (1.0f / 3.0f));
    }
  }
  return error;
}

void SpRoomModel::Process(float* left, float* right, uint32_t count) {
  if (SpRoomSim* sim = m_roomSim.Get<SpRoomSim>())
    sim->Process(left, right, count);
  else if (NEWVERB* verb = m_combs.Get<NEWVERB>())
    verb->Process(left, right, count);
  // Applied after the reverberator, so direct sound and tail are attenuated together.
  if (m_active)
    for (uint32_t i = 0; i < count; ++i) {
      left[i] *= m_gain;
      right[i] *= m_gain;
    }
}

}  // namespace spatial_core
