/*
 * Adds artificial room sound to a buffer in place. The parameter object stores values and raises
 * one of two flags; Execute answers them by rebuilding delay lines and filters or by adjusting
 * coefficients, comparing the parameters with snapshots to find what differs. Each block is mixed
 * down to mono and split: one path runs through a delay, four allpasses and a bank of diffuse
 * units to form the tail, the other through a pre-delay to the early reflections. Both return to
 * the output channels with gains that glide from the level snapshot to the current levels, so that
 * snapshot is renewed only after processing.
 */
#include "sound/plugins/reverb/SndRoomReverb.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/reverb/DspReverbBlocks.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

// About the square root of 1/2: a signal shared equally between two sides keeps its power, as
// 0.707106 squared, taken twice, is 1.
constexpr float kHalfPower = 0.707106f;
constexpr float kMaxAllpassGain = 0.61803f;
// The first two are speaker bits of the channel mask. The third is compared with a whole channel
// configuration whose low 12 bits are cleared: the LFE bit 0x8 moved up by 12 gives 0x8000.
constexpr uint32_t kBL = 0x10, kSL = 0x200, kLfeOnlyConfig = 0x8000;
// Bounds of a structure the reverb will build. No room needs more, and a bank
// asking for more would otherwise spend minutes searching prime lengths.
constexpr uint32_t kMaxUnits = 64;
constexpr float kMaxLineSeconds = 10.0f;

// The voicing generator: x <- x 196314165 + 907633515, each new x drawn.
struct Draws {
  uint32_t x;
  float Unit() {  // [0, 1)
    // Unsigned arithmetic wraps modulo 2^32, and the factor below is 2^-32. Each user starts from
    // its own fixed seed, so equal parameters give equal delay lengths on every build.
    x = x * 196314165u + 907633515u;
    return float(x) * 2.3283064365386963e-10f;
  }
};

bool HasRear(SndChannelConfig config) { return (SndChannelMask(config) & (kBL | kSL)) != 0; }

// Position of the LFE, or of the first present channel of a mask bit, in a
// buffer: channels follow mask-bit order with the LFE stored last.
uint32_t SlotOf(uint32_t mask, uint32_t bit, uint32_t channels) {
  // With the mask 0x3F and six channels, the bit 0x10 has 0x1, 0x2 and 0x4 below it once the LFE
  // is left out, so its slot is 3; the LFE itself is in slot 5.
  if (bit == SND_SPEAKER_LOW_FREQUENCY) return channels - 1;
  return uint32_t(__builtin_popcount(mask & (bit - 1) & ~SND_SPEAKER_LOW_FREQUENCY));
}

// Turns the stereo width into the share a side keeps (c) and the share it takes from the other
// side (s), with c^2 + s^2 = 1. At 180 degrees c is about 1 and s about 0, so the sides stay
// apart; at 0 degrees both are about 0.707 and left and right become equal.
struct Width {
  float c, s;
  explicit Width(float degrees) {
    // Within [-1, 1] (not a number: no width of its own).
    c = DSP::Limit(kHalfPower + degrees * 0.001627189f, -1.0f, 1.0f, kHalfPower);
    const float rest = 1.0f - c * c;
    s = rest > 0.0f ? sqrtf(rest) : 0.0f;
  }
};

// A gain that runs from its start to its end value over one block.
struct Glide {
  // Products combine the end points alone: {0.5, 1} times {1, 0.5} is {0.5, 0.5}, whatever the
  // product of the two ramps would be in between.
  float from, to;
  Glide operator*(const Glide& o) const { return {from * o.from, to * o.to}; }
  Glide operator*(float k) const { return {from * k, to * k}; }
};

// Scales the channel by `dry` and adds `a` and `b` to it, each with its own glide. A second call
// on the same channel must therefore pass a dry gain of 1.
void Mix(float* channel, const float* a, const float* b, Glide dry, Glide ga, Glide gb, uint32_t frames) {
  DSP::MixTwoIntoBuffer(channel, a, b, dry.from, dry.to, ga.from, ga.to, gb.from, gb.to, frames);
}

}  // namespace

// --- parameters ----------------------------------------------------------------

namespace {

// Delays up to a second, the reverb time from 1 ms to 100 s, shares in
// percent, the spread ratios within 0-1, a width of 0-180 degrees, up to
// 64 units, the DC blocker's corner up to 500 Hz (its pole stays within the
// unit circle at any rate above 1.6 kHz). Pattern indices, band positions
// and types keep any value: the reverb refuses a pattern outside its table,
// and a position or type it does not know filters nothing.
constexpr auto kRoomRanges = SndBuildRanges<48>([](SndParamRanges& add) {
  // The 48 places are all used: 13 for the IDs up to 20, 15 for the EQ bands, 9 for the levels
  // from 40 to 62 and 11 for the tuning values. Another parameter needs a larger count above.
  add.Add({0, SND_PARAM_WORD, 0.0, kSndParamAnyWord, 23.0});
  add.Add({1, SND_PARAM_FLOAT, 0.0, 1000.0, 25.0});
  add.Add({2, SND_PARAM_FLOAT, -400.0, 200.0, 0.0});
  add.Add({3, SND_PARAM_FLOAT, 0.0, 1000.0, 40.0});
  add.Add(SndByteRange(4, 1));
  add.Add({10, SND_PARAM_FLOAT, 0.001, 100.0, 1.2});
  add.Add({11, SND_PARAM_FLOAT, 0.0, 100.0, 2.25});
  add.Add(SndPercentRange(12, 80.0));
  add.Add(SndPercentRange(13, 100.0));
  add.Add({14, SND_PARAM_WORD, 0.0, double(kMaxUnits), 8.0});
  add.Add(SndPercentRange(15, 100.0));
  add.Add({16, SND_PARAM_FLOAT, 0.0, 180.0, 180.0});
  add.Add(SndByteRange(20, 0));
  const double frequencies[3] = {100.0, 1000.0, 10000.0};
  for (uint16_t b = 0; b < 3; ++b) {
    // The bands take the IDs 21-25, 26-30 and 31-35, each in the order position, type, gain,
    // frequency, Q. SetParam and SetParamBlock use the same arithmetic, so a change here has to be
    // made in all three.
    const uint16_t first = uint16_t(21 + 5 * b);
    add.Add({first, SND_PARAM_WORD, 0.0, kSndParamAnyWord, SND_ROOM_EQ_INPUT});
    add.Add({uint16_t(first + 1), SND_PARAM_WORD, 0.0, kSndParamAnyWord, double(b)});
    add.Add({uint16_t(first + 2), SND_PARAM_FLOAT, -kSndBandGainDb, kSndBandGainDb, 0.0});
    add.Add({uint16_t(first + 3), SND_PARAM_FLOAT, kSndLeastFrequency, kSndGreatestFrequency, frequencies[b]});
    add.Add({uint16_t(first + 4), SND_PARAM_FLOAT, kSndLeastQ, kSndGreatestQ, 1.0});
  }
  add.Add(SndGainDbRange(40, 0.0));
  add.Add(SndGainDbRange(41, -96.0));
  add.Add(SndGainDbRange(50, 0.0));
  add.Add(SndGainDbRange(51, 0.0));
  add.Add(SndGainDbRange(52, 0.0));
  add.Add(SndGainDbRange(53, -96.0));
  add.Add(SndGainDbRange(60, 0.0));
  add.Add(SndGainDbRange(61, -20.0));
  add.Add(SndGainDbRange(62, -20.0));
  add.Add({100, SND_PARAM_FLOAT, 1.0, 1000.0, 8.0});
  add.Add({101, SND_PARAM_FLOAT, 1.0, 1000.0, 50.0});
  add.Add(SndPercentRange(102, 2.0));
  add.Add({103, SND_PARAM_FLOAT, 0.0, 1.0, 0.1});
  add.Add({104, SND_PARAM_FLOAT, 0.0, 1.0, 0.8});
  add.Add(SndPercentRange(105, 66.0));
  add.Add({106, SND_PARAM_FLOAT, 0.0, 1000.0, 15.0});
  add.Add(SndPercentRange(107, 5.0));
  add.Add({108, SND_PARAM_FLOAT, 0.0, 500.0, 40.0});
  add.Add({109, SND_PARAM_FLOAT, 0.0, 1000.0, 0.5});
  add.Add(SndPercentRange(110, 50.0));
});

}  // namespace

const SndParamTable CSndRoomReverbParams::kTable = SndParamTableOf(kRoomRanges);

// Stores one value and picks the flag that tells Execute what to do: structureChanged leads to
// UpdateStructure, coefficientsChanged to UpdateCoefficients. Tuning values raise neither flag;
// they are read by Init and by the build functions, so a new one waits until such a build happens.
// An unknown ID counts as success and changes nothing.
SNDRESULT CSndRoomReverbParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  if (!value) return SND_InvalidParameter;
  const SndParamValue v(kTable, id, value, size);
  if (!v.Known()) return SND_Success;  // not a parameter of the reverb
  SndRoomReverbLevels& l = levels;
  SndRoomReverbStructure& s = structure;
  SNDRESULT r = SND_Success;
  uint8_t* flag = nullptr;
  if (id >= 21 && id <= 35) {
    // ID 33, for example, is 12 past the first: band 12 / 5 = 2 and field 12 % 5 = 2, the gain of
    // the third band.
    const int band = (id - 21) / 5;
    switch ((id - 21) % 5) {
      case 0: r = v.Word(&s.places[band].position), flag = &s.structureChanged; break;
      case 1: r = v.Word(&s.places[band].type), flag = &s.structureChanged; break;
      case 2: r = v.Float(&l.bands[band].gainDb), flag = &l.coefficientsChanged; break;
      case 3: r = v.Float(&l.bands[band].frequency), flag = &l.coefficientsChanged; break;
      default: r = v.Float(&l.bands[band].q), flag = &l.coefficientsChanged; break;
    }
  } else if (id >= 100 && id <= 110) {
    // Treats the tuning structure as an array of eleven floats that starts at sizeMinMs. Its
    // fields must stay floats, adjacent and in ID order; this line and the loop in SetParamBlock
    // both depend on it.
    r = v.Float(&(&tuning.sizeMinMs)[id - 100]);
  } else {
    switch (id) {
      case 0: r = v.Word(&s.pattern), flag = &s.structureChanged; break;
      case 1: r = v.Float(&s.reverbDelayMs), flag = &s.structureChanged; break;
      case 2: r = v.Float(&s.reflectionScale), flag = &s.structureChanged; break;
      case 3: r = v.Float(&s.rearDelayMs), flag = &s.structureChanged; break;
      case 4: r = v.FirstByte(&s.reflectionsOn), flag = &s.structureChanged; break;
      case 10: r = v.Float(&l.reverbTime), flag = &l.coefficientsChanged; break;
      case 11: r = v.Float(&l.hfRatio), flag = &l.coefficientsChanged; break;
      case 12: r = v.Float(&s.size), flag = &s.structureChanged; break;
      case 13: r = v.Float(&s.spread), flag = &s.structureChanged; break;
      case 14: r = v.Word(&s.units), flag = &s.structureChanged; break;
      case 15: r = v.Float(&l.diffusion), flag = &l.coefficientsChanged; break;
      case 16: r = v.Float(&l.width), flag = &l.coefficientsChanged; break;
      case 20: r = v.FirstByte(&s.eqOn), flag = &s.structureChanged; break;
      case 40: r = v.DbAsLinear(&s.centreInput), flag = &s.structureChanged; break;
      case 41: r = v.DbAsLinear(&s.lfeInput), flag = &s.structureChanged; break;
      case 50: r = v.DbAsLinear(&l.front), flag = &l.coefficientsChanged; break;
      case 51: r = v.DbAsLinear(&l.rear), flag = &l.coefficientsChanged; break;
      case 52: r = v.DbAsLinear(&l.centre), flag = &l.coefficientsChanged; break;
      case 53: r = v.DbAsLinear(&l.lfe), flag = &l.coefficientsChanged; break;
      case 60: r = v.DbAsLinear(&l.dry), flag = &l.coefficientsChanged; break;
      case 61: r = v.DbAsLinear(&l.reflections), flag = &l.coefficientsChanged; break;
      case 62: {
        float db;
        r = v.Float(&db);
        // The tail level is kept 3 dB below the value given: -20 dB is stored as the gain of -23
        // dB, about 0.071. `db` holds a value only when the read succeeded, hence the test.
        if (r == SND_Success) l.reverb = DSP::DbToLinear(db - 3.0f);
        flag = &l.coefficientsChanged;
        break;
      }
      default: return SND_Success;  // not a parameter of the reverb
    }
  }
  // A refused value leaves the flag as it was. An accepted one raises it even when nothing
  // changed; the comparison with the snapshots then finds no difference to act on.
  if (r == SND_Success && flag) *flag = 1;
  return r;
}

SNDRESULT CSndRoomReverbParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  SndRoomReverbLevels& l = levels;
  SndRoomReverbStructure& s = structure;
  // The reads follow the layout of the block, not the order of the IDs: levels, then structure,
  // then tuning, with the EQ bands split between the first two. The ID passed along selects the
  // entry of the range table. Moving a read would assign the wrong bytes to it and to those after
  // it.
  r.F32(10, &l.reverbTime);
  r.F32(11, &l.hfRatio);
  r.F32(15, &l.diffusion);
  r.F32(16, &l.width);
  for (uint16_t b = 0; b < 3; ++b) {
    r.F32(uint16_t(23 + 5 * b), &l.bands[b].gainDb);
    r.F32(uint16_t(24 + 5 * b), &l.bands[b].frequency);
    r.F32(uint16_t(25 + 5 * b), &l.bands[b].q);
  }
  r.DbAsLinear(50, &l.front);
  r.DbAsLinear(51, &l.rear);
  r.DbAsLinear(52, &l.centre);
  r.DbAsLinear(53, &l.lfe);
  r.DbAsLinear(60, &l.dry);
  r.DbAsLinear(61, &l.reflections);
  float reverbDb;
  // Applies the same 3 dB reduction as SetParam, so that both ways of setting the level agree.
  if (r.F32(62, &reverbDb)) l.reverb = DSP::DbToLinear(reverbDb - 3.0f);
  r.U8(4, &s.reflectionsOn);
  r.U32(0, &s.pattern);
  r.F32(1, &s.reverbDelayMs);
  r.F32(2, &s.reflectionScale);
  r.F32(3, &s.rearDelayMs);
  r.F32(12, &s.size);
  r.F32(13, &s.spread);
  r.U32(14, &s.units);
  r.U8(20, &s.eqOn);
  for (uint16_t b = 0; b < 3; ++b) {
    r.U32(uint16_t(21 + 5 * b), &s.places[b].position);
    r.U32(uint16_t(22 + 5 * b), &s.places[b].type);
  }
  r.DbAsLinear(40, &s.centreInput);
  r.DbAsLinear(41, &s.lfeInput);
  for (uint16_t i = 0; i < 11; ++i) r.F32(uint16_t(100 + i), &(&tuning.sizeMinMs)[i]);
  MarkChanged();
  return SND_Success;
}

// --- structure -------------------------------------------------------------------

uint32_t CSndRoomReverbEffect::PrimeLength(float ms, uint32_t fs, uint32_t previous) {
  if (!(ms * 0.001f <= kMaxLineSeconds)) return 0;  // too long, or not a number
  uint32_t length = DSP::SaturateToUInt32(ms * 0.001f * float(fs));
  // Candidates are odd and advance by 2, so only odd divisors need trying. At 48000 Hz, 20 ms
  // gives 960, raised to 961; that is 31 x 31, 963 divides by 3 and 965 by 5, so 967 is returned.
  // The result is at least 1, which leaves 0 free to mean refusal.
  if (length % 2 == 0) ++length;
  const uint32_t limit = uint32_t(sqrt(double(length))) + 1;
  for (;;) {
    bool divided = false;
    for (uint32_t k = 3; k < limit && !divided; k += 2) divided = length % k == 0;
    // A candidate equal to the caller's previous length is passed over, so two neighbouring lines
    // do not get the same length and ring together.
    if (!divided && length != previous) return length;
    length += 2;
  }
}

bool CSndRoomReverbEffect::UnitLengths(const SndRoomReverbStructure& s, const SndRoomReverbTuning& t, uint32_t fs,
                                       float* values, uint32_t* out) {
  const uint32_t count = 4 * s.units;
  // Spaces the line lengths evenly from lmin to 2 lmax - lmin, so lmax is the middle of the range
  // and not its end. With sizes of 8 and 50 ms and a size of 80 %, lmax is 41.6 ms; a ratio of 0.8
  // then gives lengths from 33.28 to 49.92 ms before the random part.
  const float lmax = t.sizeMinMs + (t.sizeMaxMs - t.sizeMinMs) * 0.01f * s.size;
  const float ratio = t.spreadMin + (t.spreadMax - t.spreadMin) * 0.01f * s.spread;
  const float lmin = lmax * ratio;
  const float span = 2.0f * (lmax - lmin);
  Draws draws{7032007u};
  for (uint32_t i = 0; i < count; ++i) {
    const float base = lmin + span * float(i) / float(count > 1 ? count - 1 : 1);
    // The random part only lengthens a line, by less than or about unitRandomPercent of its base.
    values[i] = base + draws.Unit() * (t.unitRandomPercent * 0.01f * base);
  }
  // The random part can swap neighbours. Ascending order is needed twice: PrimeLength compares a
  // length with the one just before it, and BuildUnits deals the list out by quarters.
  std::sort(values, values + count);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = previous = PrimeLength(values[i], fs, previous);
    if (previous == 0) return false;
  }
  return true;
}

// Opens the four allpasses one after another, the last first, each over a quarter of the diffusion
// range. At 60 the scaled value is 1.483: k = 3 and k = 2 are held at 0.618, k = 1 gets 1.483 -
// 1.236 = 0.247, and k = 0 would be negative and gets 0.
float CSndRoomReverbEffect::AllpassGain(float diffusion, int k) {
  return DSP::Limit(diffusion * 0.0247212f - float(3 - k) * kMaxAllpassGain, 0.0f, kMaxAllpassGain, 0.0f);
}

// Walks m_unitCount units, so the count must still be that of the existing array. UpdateStructure
// therefore calls this before BuildUnits, which overwrites both count and pointer. The input
// delays are ended separately from their units.
void CSndRoomReverbEffect::TermUnits() {
  if (!m_units) return;
  for (uint32_t j = 0; j < m_unitCount; ++j) {
    m_units[j].Term(m_alloc);
    m_units[j].inputDelay.Term(m_alloc);
  }
  SndPluginFreeArray(m_alloc, m_units);
}

SNDRESULT CSndRoomReverbEffect::BuildUnits() {
  const SndRoomReverbStructure& s = m_params->structure;
  const SndRoomReverbTuning& t = m_params->tuning;
  const SndRoomReverbLevels& l = m_params->levels;
  m_unitCount = s.units;
  // The sum of N uncorrelated signals grows with the square root of N, so this keeps the tail's
  // level about the same for different unit counts. For 8 units it is 0.354.
  m_norm = m_unitCount <= 1 ? 1.0f : float(1.0 / sqrt(double(m_unitCount)));
  if (m_unitCount == 0) return SND_Success;
  if (m_unitCount > kMaxUnits) {
    // No array exists at this point, so the count goes back to 0 to match.
    m_unitCount = 0;
    return SND_InvalidParameter;
  }
  m_units = SndPluginAllocArray<DSP::DiffuseUnit>(m_alloc, m_unitCount);
  if (!m_units) return SND_InsufficientMemory;
  // All units are constructed before the first Init. The loop below stops at the first failure,
  // while TermUnits goes through the whole array and must find constructed objects.
  for (uint32_t j = 0; j < m_unitCount; ++j) new (&m_units[j]) DSP::DiffuseUnit();
  float* values = SndPluginAllocArray<float>(m_alloc, uint64_t(m_unitCount) * 4);
  uint32_t* lengths = values ? SndPluginAllocArray<uint32_t>(m_alloc, uint64_t(m_unitCount) * 4) : nullptr;
  if (!lengths) {
    SndPluginFreeArray(m_alloc, values);
    return SND_InsufficientMemory;
  }
  const bool lengthsValid = UnitLengths(s, t, m_fs, values, lengths);
  SndPluginFreeArray(m_alloc, values);
  if (!lengthsValid) {
    SndPluginFreeArray(m_alloc, lengths);
    return SND_InvalidParameter;
  }
  // Each unit's equal share of the input delay. The processing runs these delays in series on one
  // buffer, so they add up: 16 ms over 8 units is 2 ms each, and unit 7 hears the signal after at
  // least 16 ms.
  const float g = t.unitInputDelayMs / float(m_unitCount);
  Draws draws{29101977u};
  SNDRESULT r = SND_Success;
  for (uint32_t j = 0; j < m_unitCount && r == SND_Success; ++j) {
    // Takes one length from each quarter of the ascending list, so every unit mixes short and long
    // lines. With 8 units, unit 0 gets the entries 0, 8, 16 and 24.
    const uint32_t four[4] = {lengths[j], lengths[m_unitCount + j], lengths[2 * m_unitCount + j],
                              lengths[3 * m_unitCount + j]};
    const float d = g + g * (t.unitInputRandomPercent * 0.01f) * draws.Unit();
    r = m_units[j].Init(m_alloc, four, l.reverbTime, l.hfRatio, m_fs);
    if (r == SND_Success) r = m_units[j].inputDelay.Init(m_alloc, DSP::SaturateToUInt32(d * 0.001f * float(m_fs)));
  }
  SndPluginFreeArray(m_alloc, lengths);
  return r;
}

// Builds the four allpasses in front of the units. Only Init calls this; later changes of
// diffusion go through SetGain in UpdateCoefficients and keep the lengths.
SNDRESULT CSndRoomReverbEffect::BuildAllpasses() {
  const SndRoomReverbTuning& t = m_params->tuning;
  float times[4];
  float v = t.firstAllpassMs;
  Draws draws{3072007u};
  for (float& time : times) {
    time = v + draws.Unit() * v * (t.allpassRandomPercent * 0.01f);
    // Each time is a fixed percentage of the one before, without its random part: 15 ms at 66 %
    // leads to 9.9, 6.5 and 4.3 ms.
    v = v * t.allpassRatioPercent * 0.01f;
  }
  // Sorting puts the shortest line at k = 0, and so the longest is the first to gain strength as
  // diffusion rises.
  std::sort(times, times + 4);
  uint32_t previous = 0;
  for (int k = 0; k < 4; ++k) {
    previous = PrimeLength(times[k], m_fs, previous);
    if (previous == 0) return SND_InvalidParameter;
    const SNDRESULT r = m_allpasses[k].Init(m_alloc, previous, AllpassGain(m_params->levels.diffusion, k));
    if (r != SND_Success) return r;
  }
  return SND_Success;
}

// Answers 2, a left and a right output, or 0 when reflections are off or the LFE is the only
// channel. The result is kept in m_reflectionOutputs, which decides whether the pre-delay, the
// rear delays and the reflections are built, so it must be set before them.
uint8_t CSndRoomReverbEffect::ReflectionOutputs(SndChannelConfig config) const {
  if (!m_params->structure.reflectionsOn) return 0;
  return (config & ~0xFFFu) == kLfeOnlyConfig ? 0 : 2;
}

// Lays the filters of all bands in one array and notes where each band begins. A band on the
// reflections takes a filter per reflection output, one on the input or the tail takes one, any
// other position none. Positions input, reflections, tail with two outputs start at 0, 1 and 3,
// four filters in all.
SNDRESULT CSndRoomReverbEffect::BuildEqFilters() {
  SndPluginFreeArray(m_alloc, m_eq);
  m_eqCount = 0;
  const SndRoomReverbStructure& s = m_params->structure;
  if (!s.eqOn) return SND_Success;
  uint32_t total = 0;
  for (int b = 0; b < 3; ++b) {
    m_bandFirst[b] = uint8_t(total);
    const uint32_t p = s.places[b].position;
    total += p == SND_ROOM_EQ_REFLECTIONS ? m_reflectionOutputs : (p == SND_ROOM_EQ_TAIL || p == SND_ROOM_EQ_INPUT);
  }
  if (total == 0) return SND_Success;
  m_eq = SndPluginAllocArray<SndRoomReverbEqFilter>(m_alloc, total);
  if (!m_eq) return SND_InsufficientMemory;
  m_eqCount = uint8_t(total);
  for (uint32_t i = 0; i < total; ++i) {
    new (&m_eq[i]) SndRoomReverbEqFilter();
    // Until DesignBand fills it, a filter has unity coefficients and a position that RunEq is
    // never asked for.
    m_eq[i].filter.SetCoefficients(1, 0, 0, 0, 0);
    m_eq[i].position = SND_ROOM_EQ_OFF;
  }
  for (int b = 0; b < 3; ++b) DesignBand(b);
  return SND_Success;
}

// Computes the filters of one band in the places BuildEqFilters gave it. It allocates nothing, so
// it also serves when only a band's type, gain, frequency or Q changes.
void CSndRoomReverbEffect::DesignBand(int b) {
  const SndRoomReverbStructure& s = m_params->structure;
  const uint32_t p = s.places[b].position;
  if (!s.eqOn || !m_eq || p == SND_ROOM_EQ_OFF || p > SND_ROOM_EQ_INPUT) return;
  if (p == SND_ROOM_EQ_REFLECTIONS && m_reflectionOutputs == 0) return;
  const SndRoomReverbBand& band = m_params->levels.bands[b];
  const uint32_t filters = p == SND_ROOM_EQ_REFLECTIONS ? 2 : 1;
  // The reflections need the same filter twice, since left and right each keep their own history.
  // The test against m_eqCount holds the writes within the array as last laid out.
  for (uint32_t i = 0; i < filters && m_bandFirst[b] + i < m_eqCount; ++i) {
    SndRoomReverbEqFilter& f = m_eq[m_bandFirst[b] + i];
    f.filter.ComputeCoefficients(s.places[b].type, float(m_fs), band.frequency, band.gainDb, band.q);
    f.position = p;
  }
}

// Delays the reflections' input by the earlier of the two first reflections, scaled. The pattern
// index is used unchecked here: Init refuses one outside the table, and UpdateStructure replaces
// it.
SNDRESULT CSndRoomReverbEffect::BuildPreDelay() {
  m_delays[kPreDelay].Term(m_alloc);
  if (m_reflectionOutputs != 2) return SND_Success;
  const SndReflectionPattern& p = SndRoomReverbReflectionPatterns[m_params->structure.pattern];
  // The scale is in hundredths of an octave of time: 100 doubles the times, -100 halves them, 0
  // leaves them. Its range of -400 to 200 thus means factors from 1/16 to 4.
  const float s = float(pow(2.0, double(m_params->structure.reflectionScale) * 0.01));
  const uint32_t length =
      DSP::SaturateToUInt32(std::min(s * p.left[0].timeMs, s * p.right[0].timeMs) * 0.001f * float(m_fs));
  return length ? m_delays[kPreDelay].Init(m_alloc, length) : SND_Success;
}

SNDRESULT CSndRoomReverbEffect::BuildReverbDelay() {
  m_delays[kReverbDelay].Term(m_alloc);
  const uint32_t length = DSP::SaturateToUInt32(m_params->structure.reverbDelayMs * 0.001f * float(m_fs));
  // A delay that rounds down to no frames builds no line; FeedInput then copies the signal
  // instead.
  return length ? m_delays[kReverbDelay].Init(m_alloc, length) : SND_Success;
}

// Builds the extra delay of the reflections sent to the rear, needed only when there are both
// reflections and rear channels. Both lines get the same length, so ProcessThreeFront tests only
// the left one.
SNDRESULT CSndRoomReverbEffect::BuildRearDelays(SndChannelConfig config) {
  m_delays[kRearLeft].Term(m_alloc);
  m_delays[kRearRight].Term(m_alloc);
  if (m_reflectionOutputs != 2 || !HasRear(config)) return SND_Success;
  const uint32_t length = DSP::SaturateToUInt32(m_params->structure.rearDelayMs * 0.001f * float(m_fs));
  if (length == 0) return SND_Success;
  const SNDRESULT r = m_delays[kRearLeft].Init(m_alloc, length);
  return r == SND_Success ? m_delays[kRearRight].Init(m_alloc, length) : r;
}

SNDRESULT CSndRoomReverbEffect::BuildReflections(SndChannelConfig) {
  // The previous object is ended and deleted first, even when reflections have just been switched
  // off and no new one follows.
  if (m_reflections) {
    m_reflections->Term(m_alloc);
    SndPluginDelete(m_alloc, m_reflections);
    m_reflections = nullptr;
  }
  if (m_reflectionOutputs != 2) return SND_Success;
  m_reflections = SndPluginNew<DSP::EarlyReflections>(m_alloc);
  if (!m_reflections) return SND_InsufficientMemory;
  const SndReflectionPattern& p = SndRoomReverbReflectionPatterns[m_params->structure.pattern];
  return m_reflections->Init(m_alloc, m_params->structure.reflectionScale, p.left, p.right, p.leftCount,
                             p.rightCount, m_fs);
}

// The time the reverb goes on after its input: a delay of 25 ms and a reverb time of 1.2 s at
// 48000 Hz give 58800 frames. It has to be called again whenever either value changes.
void CSndRoomReverbEffect::ComputeTailLength() {
  m_tailFrames = DSP::SaturateToUInt32((m_params->structure.reverbDelayMs * 0.001f + m_params->levels.reverbTime) *
                                       float(m_fs));
}

SNDRESULT CSndRoomReverbEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_fs = format->uSampleRate;
  m_params = static_cast<CSndRoomReverbParams*>(params);
  m_alloc = allocator;
  m_onAuxBus = context && context->IsOnAuxBus();
  // On an aux bus the output is the reverb alone. This comes before the snapshot is taken, so the
  // first block does not start with a fading dry signal.
  if (m_onAuxBus) m_params->levels.dry = 0.0f;
  m_levelSnapshot = m_params->levels;
  const SndRoomReverbStructure& s = m_params->structure;
  // Refused before anything is built, because the builders below index the pattern table with this
  // value.
  if (s.pattern >= kSndRoomReverbPatternCount) return SND_Fail;
  m_reflectionOutputs = ReflectionOutputs(format->channelConfig);
  // The pole of the DC blockers, 1 - 2 pi f / fs: a corner of 40 Hz at 48000 Hz gives about
  // 0.9948.
  const float r = 1.0f + (-6.2831855f * m_params->tuning.dcCornerHz) / float(m_fs);
  for (DSP::DCBlocker& dc : m_dc) dc = DSP::DCBlocker{0.0f, 0.0f, r};
  SNDRESULT result = BuildEqFilters();
  if (result == SND_Success) result = BuildUnits();
  if (result == SND_Success) result = BuildPreDelay();
  if (result == SND_Success) result = BuildReverbDelay();
  if (result == SND_Success) result = BuildReflections(format->channelConfig);
  if (result == SND_Success) result = BuildRearDelays(format->channelConfig);
  if (result == SND_Success) result = BuildAllpasses();
  if (result != SND_Success) return result;
  ComputeTailLength();
  // Everything is built from the current values: the first Execute has
  // nothing to rebuild.
  m_structureSnapshot = s;
  m_params->structure.structureChanged = 0;
  return SND_Success;
}

void CSndRoomReverbEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  // Must be set before TermUnits below, which frees through m_alloc and not through the argument.
  m_alloc = allocator;
  for (DSP::ReverbDelay& d : m_delays) d.Term(allocator);
  if (m_reflections) {
    m_reflections->Term(allocator);
    SndPluginDelete(allocator, m_reflections);
    m_reflections = nullptr;
  }
  SndPluginFreeArray(allocator, m_eq);
  TermUnits();
  for (DSP::ReverbAllpass& a : m_allpasses) a.Term(allocator);
}

// Clears the signal history and keeps lengths, gains and coefficients; of the DC blockers only x1
// and y1 are zeroed, so their pole survives.
SNDRESULT CSndRoomReverbEffect::Reset() {
  for (DSP::ReverbDelay& d : m_delays) d.Reset();
  if (m_reflections) m_reflections->Reset();
  for (DSP::DCBlocker& dc : m_dc) dc.x1 = dc.y1 = 0.0f;
  for (uint32_t i = 0; i < m_eqCount && m_eq; ++i) m_eq[i].filter.Reset();
  if (m_units)
    for (uint32_t j = 0; j < m_unitCount; ++j) m_units[j].Reset();
  for (DSP::ReverbAllpass& a : m_allpasses) a.Reset();
  return SND_Success;
}

// Rebuilds just the parts whose values differ from the snapshot and clears the history of what it
// rebuilt. On failure it returns before the snapshot and flag are touched, so the next Execute
// sees the same differences and tries again.
SNDRESULT CSndRoomReverbEffect::UpdateStructure(SndChannelConfig config) {
  SndRoomReverbStructure& want = m_params->structure;
  SndRoomReverbStructure& have = m_structureSnapshot;
  // An index outside the table is not taken: the pattern in use stays.
  if (want.pattern >= kSndRoomReverbPatternCount) want.pattern = have.pattern;
  SNDRESULT r = SND_Success;
  auto resetEq = [&] {
    for (uint32_t i = 0; i < m_eqCount && m_eq; ++i) m_eq[i].filter.Reset();
  };
  const bool anyBand = want.places[0].position || want.places[1].position || want.places[2].position;
  if (want.units != have.units || want.size != have.size || want.spread != have.spread) {
    TermUnits();
    if ((r = BuildUnits()) != SND_Success) return r;
    for (uint32_t j = 0; j < m_unitCount; ++j) m_units[j].Reset();
  }
  if (want.reflectionsOn != have.reflectionsOn) {
    // Comes first, as the three builders below and the EQ layout read it.
    m_reflectionOutputs = ReflectionOutputs(config);
    if ((r = BuildRearDelays(config)) != SND_Success || (r = BuildPreDelay()) != SND_Success ||
        (r = BuildReflections(config)) != SND_Success)
      return r;
    m_delays[kRearLeft].Reset();
    m_delays[kRearRight].Reset();
    m_delays[kPreDelay].Reset();
    if (m_reflections) m_reflections->Reset();
    // A band on the reflections takes two filters or none depending on this switch, which shifts
    // the places of the bands after it.
    if (want.eqOn && anyBand) {
      if ((r = BuildEqFilters()) != SND_Success) return r;
      resetEq();
    }
  }
  if (want.rearDelayMs != have.rearDelayMs) {
    if ((r = BuildRearDelays(config)) != SND_Success) return r;
    m_delays[kRearLeft].Reset();
    m_delays[kRearRight].Reset();
  }
  if (want.reverbDelayMs != have.reverbDelayMs) {
    if ((r = BuildReverbDelay()) != SND_Success) return r;
    m_delays[kReverbDelay].Reset();
    ComputeTailLength();
  }
  if (want.pattern != have.pattern || want.reflectionScale != have.reflectionScale) {
    // The pattern and the scale determine both the pre-delay and the reflections, so the two are
    // rebuilt together.
    if ((r = BuildPreDelay()) != SND_Success || (r = BuildReflections(config)) != SND_Success) return r;
    m_delays[kPreDelay].Reset();
    if (m_reflections) m_reflections->Reset();
  }
  bool placesDiffer = want.eqOn != have.eqOn;
  for (int b = 0; b < 3; ++b) placesDiffer |= want.places[b].position != have.places[b].position;
  if (placesDiffer && want.eqOn && anyBand) {
    if ((r = BuildEqFilters()) != SND_Success) return r;
    resetEq();
  }
  // A new type leaves the number and order of filters alone, so the band is only designed again.
  for (int b = 0; b < 3; ++b)
    if (want.places[b].type != have.places[b].type) DesignBand(b);
  // The input levels and the EQ switch have no build step of their own: FeedInput and RunEq read
  // them from the snapshot, so this copy is what puts them into effect.
  have = want;
  want.structureChanged = 0;
  have.structureChanged = 0;
  return SND_Success;
}

// Applies level changes that need no allocation. The snapshot is deliberately left alone here,
// since the processing still needs the old levels as the start of its glides; Execute renews it
// afterwards.
void CSndRoomReverbEffect::UpdateCoefficients() {
  SndRoomReverbLevels& want = m_params->levels;
  const SndRoomReverbLevels& have = m_levelSnapshot;
  if (want.reverbTime != have.reverbTime || want.hfRatio != have.hfRatio) {
    for (uint32_t j = 0; m_units && j < m_unitCount; ++j) m_units[j].SetDecay(want.reverbTime, want.hfRatio, m_fs);
    ComputeTailLength();
  }
  if (want.diffusion != have.diffusion)
    for (int k = 0; k < 4; ++k) m_allpasses[k].SetGain(AllpassGain(want.diffusion, k));
  for (int b = 0; b < 3; ++b) {
    const SndRoomReverbBand &w = want.bands[b], &h = have.bands[b];
    if (w.gainDb != h.gainDb || w.frequency != h.frequency || w.q != h.q) DesignBand(b);
  }
  // SetParam or a parameter block may have stored a dry level since Init, so the aux bus rule is
  // applied again.
  if (m_onAuxBus) want.dry = 0.0f;
  want.coefficientsChanged = 0;
}

void CSndRoomReverbEffect::Execute(SndAudioBuffer* io) {
  const DSP::ScopedFlushSubnormals flush;
  // Structure goes first, so the coefficients are set on the lines and filters that will be used.
  // If rebuilding fails, the block is left unprocessed.
  if (m_params->structure.structureChanged && UpdateStructure(io->channelConfig) != SND_Success) return;
  if (m_params->levels.coefficientsChanged) UpdateCoefficients();
  m_tail.Handle(io, m_tailFrames);
  if (io->uValidFrames == 0) return;
  // The lowest three bits are left, right and centre. All three go to ProcessThreeFront; left with
  // right, or a centre alone, go to ProcessStereo. Any other front, such as the LFE alone, leaves
  // the audio as it is.
  const uint32_t front = SndChannelMask(io->channelConfig) & 7u;
  if (front == 7)
    ProcessThreeFront(io);
  else if (front == 3 || front == 4)
    ProcessStereo(io);
  // The end of this block's glides becomes the start of the next one's.
  m_levelSnapshot = m_params->levels;
}

// --- signal path -------------------------------------------------------------------

void SndRoomReverbDownmix(const SndAudioBuffer* buffer, uint32_t frames, uint32_t offset, float* out,
                          uint32_t mask, float centreLevel, float lfeLevel) {
  memset(out, 0, frames * sizeof(float));
  if (mask == 0) return;
  // Input levels above 1 count as 1, so the centre or LFE never outweighs a side channel.
  const float c = std::min(1.0f, centreLevel), l = std::min(1.0f, lfeLevel);
  const uint32_t sides = SND_SPEAKER_FRONT_LEFT | SND_SPEAKER_FRONT_RIGHT | 0x10 | 0x20 | 0x200 | 0x400;
  const float n = float(__builtin_popcount(mask & sides));
  const float q = (mask & SND_SPEAKER_FRONT_CENTER) ? c * c : 0.0f;
  const float e = (mask & SND_SPEAKER_LOW_FREQUENCY) ? l * l : 0.0f;
  // Sum of the squared weights before scaling; dividing by its root makes the squares add up to 1.
  // Plain stereo gets 0.707 per channel, and four sides with a full centre and no LFE get the root
  // of 1/5, about 0.447.
  const float sum = n + q + e;
  // A lone centre at input level 0 has no weight to normalise: silence.
  const float w = sum > 0.0f ? sqrtf(1.0f / sum) : 0.0f;
  const uint32_t channels = buffer->NumChannels();
  // Shifting the highest bit out gives 0, and the second test ends the loop there. Channels
  // outside the groups above are skipped, as they have no part in the sum.
  for (uint32_t bit = 1; bit <= mask && bit != 0; bit <<= 1) {
    if (!(mask & bit)) continue;
    float weight;
    if (bit == SND_SPEAKER_FRONT_CENTER)
      weight = c * w;
    else if (bit == SND_SPEAKER_LOW_FREQUENCY)
      weight = l * w;
    else if (bit & sides)
      weight = w;
    else
      continue;
    const uint32_t slot = SlotOf(mask, bit, channels);
    if (slot >= channels) continue;
    const float* in = buffer->Channel(slot) + offset;
    for (uint32_t i = 0; i < frames; ++i) out[i] += weight * in[i];
  }
}

// The input stage both routines share: the downmix through the input EQ, the
// tail's input `t` behind the reverb delay and the reflections' input `x`
// behind the pre-delay.
void CSndRoomReverbEffect::FeedInput(SndAudioBuffer* io, uint32_t n, uint32_t at, uint32_t mask, float* x, float* t) {
  SndRoomReverbDownmix(io, n, at, x, mask, m_structureSnapshot.centreInput, m_structureSnapshot.lfeInput);
  RunEq(SND_ROOM_EQ_INPUT, x, nullptr, n);
  // The tail's input must be taken before the pre-delay runs, because that works in place on x and
  // would delay the tail as well.
  if (m_delays[kReverbDelay].Length())
    m_delays[kReverbDelay].Process(x, t, n);
  else
    memcpy(t, x, n * sizeof(float));
  if (m_delays[kPreDelay].Length()) m_delays[kPreDelay].ProcessInPlace(x, n);
}

void CSndRoomReverbEffect::RunEq(uint32_t position, float* a, float* b, uint32_t frames) {
  if (!m_structureSnapshot.eqOn || !m_eq) return;
  for (uint32_t i = 0; i < m_eqCount; ++i) {
    if (m_eq[i].position != position) continue;
    m_eq[i].filter.ProcessBuffer(a, frames);
    // The next filter in the array is the right half of the pair. Advancing i here keeps it from
    // being applied to the left signal too. `b` is used for this position alone, so the other
    // callers pass null.
    if (position == SND_ROOM_EQ_REFLECTIONS && i + 1 < m_eqCount) m_eq[++i].filter.ProcessBuffer(b, frames);
  }
}

void CSndRoomReverbEffect::ProcessStereo(SndAudioBuffer* io) {
  // The buffers for the reflections exist only when e is 2, so each use of reflL and reflR depends
  // on that test. If the scratch memory cannot be had, the audio passes unchanged.
  const uint32_t e = m_reflections ? m_reflectionOutputs : 0;
  float* scratch = static_cast<float*>(m_alloc->Malloc((4 + e) * kBlock * sizeof(float)));
  if (!scratch) return;
  float *x = scratch, *t = x + kBlock, *tailL = t + kBlock, *tailR = tailL + kBlock;
  float *reflL = tailR + kBlock, *reflR = reflL + kBlock;
  const SndRoomReverbLevels& now = m_params->levels;
  SndRoomReverbLevels& was = m_levelSnapshot;
  const uint32_t mask = SndChannelMask(io->channelConfig), channels = io->NumChannels();
  const Width w0(was.width), w1(now.width);
  Glide c{w0.c, w1.c}, s{w0.s, w1.s};
  Glide dry{was.dry, now.dry}, reverb{was.reverb, now.reverb}, refl{was.reflections, now.reflections};
  Glide lfe{was.lfe, now.lfe};
  // Units alternate between left and right, so each side sums half of them. The root of 2 corrects
  // m_norm for that: with 8 units the gain is 0.5, right for a sum of 4.
  const float tailGain = m_norm * 1.4142135f;
  for (uint32_t at = 0; at < io->uValidFrames; at += kBlock) {
    const uint32_t n = std::min<uint32_t>(kBlock, io->uValidFrames - at);
    // Reads the channels before the mixing below overwrites them, as input and output share the
    // buffer.
    FeedInput(io, n, at, mask, x, t);
    if (e == 2) {
      m_reflections->Process(x, reflL, reflR, n);
      RunEq(SND_ROOM_EQ_REFLECTIONS, reflL, reflR, n);
    }
    for (DSP::ReverbAllpass& a : m_allpasses) a.Process(t, n);
    RunEq(SND_ROOM_EQ_TAIL, t, nullptr, n);
    memset(tailL, 0, 2 * kBlock * sizeof(float));
    for (uint32_t j = 0; m_units && j < m_unitCount; ++j) {
      // Works on t itself, so unit j receives the signal after the input delays of units 0 to j.
      // The order of the loop is therefore part of the sound.
      m_units[j].inputDelay.ProcessInPlace(t, n);
      m_units[j].Process(t, j % 2 ? tailR : tailL, n);
    }
    m_dc[0].ProcessWithGain(tailL, n, tailGain);
    m_dc[1].ProcessWithGain(tailR, n, tailGain);
    // The first Mix has already applied the dry gain; the second must leave the channel at its
    // level and only add the reflections.
    const Glide one{1.0f, 1.0f};
    auto both = [&](uint32_t slot, Glide ga, Glide gb, Glide ra, Glide rb, bool reflections) {
      float* ch = io->Channel(slot) + at;
      Mix(ch, tailL, tailR, dry, ga, gb, n);
      if (reflections && e == 2) Mix(ch, reflL, reflR, one, ra, rb, n);
    };
    // Left takes c of the left signal and s of the right one, and the right channel mirrors this.
    // Centre takes both halves equally.
    if (mask & SND_SPEAKER_FRONT_LEFT)
      both(SlotOf(mask, SND_SPEAKER_FRONT_LEFT, channels), c * reverb, s * reverb, c * refl, s * refl, true);
    if (mask & SND_SPEAKER_FRONT_RIGHT)
      both(SlotOf(mask, SND_SPEAKER_FRONT_RIGHT, channels), s * reverb, c * reverb, s * refl, c * refl, true);
    if (mask & SND_SPEAKER_FRONT_CENTER)
      both(SlotOf(mask, SND_SPEAKER_FRONT_CENTER, channels), reverb * kHalfPower, reverb * kHalfPower,
           refl * kHalfPower, refl * kHalfPower, true);
    if (mask & SND_SPEAKER_LOW_FREQUENCY) {
      // The LFE gets an equal share of both tail sides and no reflections.
      const Glide g = lfe * reverb * kHalfPower;
      both(channels - 1, g, g, g, g, false);
    }
    // The glides finish within the first kBlock frames; from then on the gains stand at their new
    // values.
    for (Glide* g : {&c, &s, &dry, &reverb, &refl, &lfe}) g->from = g->to;
  }
  m_alloc->Free(scratch);
}

void CSndRoomReverbEffect::ProcessThreeFront(SndAudioBuffer* io) {
  const uint32_t mask = SndChannelMask(io->channelConfig), channels = io->NumChannels();
  const bool rear = HasRear(io->channelConfig);
  const uint32_t e = m_reflections ? m_reflectionOutputs : 0;
  // The delayed rear reflections need two more buffers, present only with both reflections and
  // rear channels.
  const uint32_t eRear = e == 2 && rear ? 2 : 0;
  float* scratch = static_cast<float*>(m_alloc->Malloc((6 + e + eRear) * kBlock * sizeof(float)));
  if (!scratch) return;
  float *x = scratch, *t = x + kBlock;
  float *frontL = t + kBlock, *frontR = frontL + kBlock, *rearL = frontR + kBlock, *rearR = rearL + kBlock;
  float *reflL = rearR + kBlock, *reflR = reflL + kBlock;
  float *rearReflL = reflR + kBlock, *rearReflR = rearReflL + kBlock;
  SndRoomReverbLevels& now = m_params->levels;
  // Without rear channels there is nothing to balance the front against, so both levels are held
  // at 1, in the parameters themselves.
  if (!rear) now.front = now.rear = 1.0f;
  SndRoomReverbLevels& was = m_levelSnapshot;
  const Width w0(was.width), w1(now.width);
  Glide c{w0.c, w1.c}, s{w0.s, w1.s};
  Glide dry{was.dry, now.dry}, reverb{was.reverb, now.reverb}, refl{was.reflections, now.reflections};
  Glide lfe{was.lfe, now.lfe}, front{was.front, now.front}, back{was.rear, now.rear};
  Glide centre{was.centre, now.centre};
  const float tailGain = m_norm * 1.4142135f;
  for (uint32_t at = 0; at < io->uValidFrames; at += kBlock) {
    const uint32_t n = std::min<uint32_t>(kBlock, io->uValidFrames - at);
    FeedInput(io, n, at, mask, x, t);
    // The rear uses the front's reflections directly unless a rear delay exists, in which case the
    // delayed copies replace them below.
    const float* rearSourceL = reflL;
    const float* rearSourceR = reflR;
    if (e == 2) {
      m_reflections->Process(x, reflL, reflR, n);
      RunEq(SND_ROOM_EQ_REFLECTIONS, reflL, reflR, n);
      if (eRear == 2 && m_delays[kRearLeft].Length()) {
        m_delays[kRearLeft].Process(reflL, rearReflL, n);
        m_delays[kRearRight].Process(reflR, rearReflR, n);
        rearSourceL = rearReflL;
        rearSourceR = rearReflR;
      }
    }
    for (DSP::ReverbAllpass& a : m_allpasses) a.Process(t, n);
    RunEq(SND_ROOM_EQ_TAIL, t, nullptr, n);
    memset(frontL, 0, 4 * kBlock * sizeof(float));
    for (uint32_t j = 0; m_units && j < m_unitCount; ++j) {
      m_units[j].inputDelay.ProcessInPlace(t, n);
      // Each unit delivers a front and a rear signal, so the rear gets a tail of its own instead
      // of a copy of the front's.
      m_units[j].ProcessTwoOutputs(t, j % 2 ? frontR : frontL, j % 2 ? rearR : rearL, n);
    }
    float* tails[4] = {frontL, frontR, rearL, rearR};
    for (int k = 0; k < 4; ++k) m_dc[k].ProcessWithGain(tails[k], n, tailGain);
    const Glide one{1.0f, 1.0f};
    // The slots are fixed here: this method runs only when left, right and centre are all present,
    // and they are the lowest mask bits, so they hold slots 0, 1 and 2.
    float* ch = io->Channel(0) + at;
    Mix(ch, frontL, frontR, dry, c * front * reverb, s * front * reverb, n);
    if (e == 2) Mix(ch, reflL, reflR, one, c * front * refl, s * front * refl, n);
    ch = io->Channel(1) + at;
    Mix(ch, frontL, frontR, dry, s * front * reverb, c * front * reverb, n);
    if (e == 2) Mix(ch, reflL, reflR, one, s * front * refl, c * front * refl, n);
    // The centre is fed from the rear tails, which differ from what left and right play, and gets
    // no reflections.
    const Glide mid = centre * reverb * kHalfPower;
    Mix(io->Channel(2) + at, rearL, rearR, dry, mid, mid, n);
    // Slots 3 and 4 are used as a rear pair, so at least five channels are required. With an LFE,
    // which is stored last, a sixth channel holds it.
    if (rear && channels > 4) {
      ch = io->Channel(3) + at;
      Mix(ch, rearL, rearR, dry, c * back * reverb, s * back * reverb, n);
      if (e == 2) Mix(ch, rearSourceL, rearSourceR, one, c * back * refl, s * back * refl, n);
      ch = io->Channel(4) + at;
      Mix(ch, rearL, rearR, dry, s * back * reverb, c * back * reverb, n);
      if (e == 2) Mix(ch, rearSourceL, rearSourceR, one, s * back * refl, c * back * refl, n);
    }
    if (mask & SND_SPEAKER_LOW_FREQUENCY) {
      // Uses the rear tails even when there are no rear channels; they are computed in either
      // case.
      const Glide g = lfe * reverb * kHalfPower;
      Mix(io->Channel(channels - 1) + at, rearL, rearR, dry, g, g, n);
    }
    for (Glide* g : {&c, &s, &dry, &reverb, &refl, &lfe, &front, &back, &centre}) g->from = g->to;
  }
  m_alloc->Free(scratch);
}
