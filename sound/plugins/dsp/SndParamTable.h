// The bounds of a plug-in's parameters: one table per plug-in, listing each
// parameter once with the way SetParam receives it, its least and greatest
// value and its default. The bank's parameter block and SetParam (the
// game's parameter values and modulators) both pass every value through the
// table before it is converted and stored: a value that is not a number
// takes the default, one beyond a bound takes that bound. Bounds are in the
// unit the value arrives in (dB for a level stored as a factor, percent for
// a share stored as a fraction).
//
// A parameter the table does not list cannot be set: SetParam treats its ID
// as unknown and the block reader leaves its field as it was.
#pragma once

#include <float.h>
#include <stdint.h>

#include <array>
#include <limits>

#include "sound/plugins/dsp/DspConvert.h"

enum SndParamKind : uint8_t {
  SND_PARAM_FLOAT,  // a 32-bit float
  SND_PARAM_WORD,   // a 32-bit word taken as it is (unsigned)
  SND_PARAM_BYTE,   // the value's first byte
  SND_PARAM_BLOCK,  // a field of the bank's block that SetParam does not reach
};

struct SndParamRange {
  uint16_t id;  // SetParam's ID; for SND_PARAM_BLOCK a number of the table's own
  SndParamKind kind;
  double least, greatest, fallback;
  // Set where the parameter is defined so: a value beyond a bound takes the
  // default too, instead of the bound.
  bool outsideTakesDefault = false;
};

// Any finite float (a switch that is on when not 0, say): only not a number
// is replaced, and the infinities become the largest finite values.
constexpr double kSndParamAnyFloat = FLT_MAX;
// Any 32-bit word (a game parameter's ID, a mode whose other values have a
// meaning of their own), read as signed or unsigned.
constexpr double kSndParamAnyWord = 4294967295.0;
constexpr double kSndParamAnySignedWord = -2147483648.0;

// Bounds several plug-ins share. Levels and gains in dB: from silence (minus
// infinity, a factor of 0) up to the loudest gain a setting may ask for
// (DSP::kMaxGainDb). Biquad bands: the boost or cut of a shelf or peak
// (DSP::kMaxBandGainDb), their frequency and Q as the designs take them.
constexpr double kSndLeastGainDb = -std::numeric_limits<double>::infinity();
constexpr double kSndGreatestGainDb = DSP::kMaxGainDb;
constexpr double kSndBandGainDb = DSP::kMaxBandGainDb;
constexpr double kSndLeastFrequency = 1.0, kSndGreatestFrequency = 96000.0;
constexpr double kSndLeastQ = 0.01, kSndGreatestQ = 100.0;

struct SndParamTable {
  const SndParamRange* ranges;
  uint32_t count;

  // The parameter `id` (a block field's too), or null.
  const SndParamRange* Find(uint16_t id) const {
    for (uint32_t i = 0; i < count; ++i)
      if (ranges[i].id == id) return &ranges[i];
    return nullptr;
  }
  // The parameter SetParam may set as `id`, or null.
  const SndParamRange* FindSettable(uint16_t id) const {
    const SndParamRange* r = Find(id);
    return r && r->kind != SND_PARAM_BLOCK ? r : nullptr;
  }
  const SndParamRange* begin() const { return ranges; }
  const SndParamRange* end() const { return ranges + count; }
};

template <uint32_t N>
constexpr SndParamTable SndParamTableOf(const SndParamRange (&ranges)[N]) {
  return SndParamTable{ranges, N};
}
template <size_t N>
constexpr SndParamTable SndParamTableOf(const std::array<SndParamRange, N>& ranges) {
  return SndParamTable{ranges.data(), uint32_t(N)};
}

// A float level or gain in dB, with its default.
constexpr SndParamRange SndGainDbRange(uint16_t id, double fallback) {
  return {id, SND_PARAM_FLOAT, kSndLeastGainDb, kSndGreatestGainDb, fallback};
}
// A float percentage from 0 to 100.
constexpr SndParamRange SndPercentRange(uint16_t id, double fallback) {
  return {id, SND_PARAM_FLOAT, 0.0, 100.0, fallback};
}
// A 32-bit word whose every value has a meaning (signed or unsigned).
constexpr SndParamRange SndWordRange(uint16_t id, double fallback) {
  return {id, SND_PARAM_WORD, kSndParamAnySignedWord, kSndParamAnyWord, fallback};
}
// A float that is on when not 0, or that selects a type (truncated): any
// finite value is one.
constexpr SndParamRange SndAnyFloatRange(uint16_t id, double fallback) {
  return {id, SND_PARAM_FLOAT, -kSndParamAnyFloat, kSndParamAnyFloat, fallback};
}
// A byte switch or flag: any value is one (0 off, others on).
constexpr SndParamRange SndByteRange(uint16_t id, double fallback) {
  return {id, SND_PARAM_BYTE, 0.0, 255.0, fallback};
}

// Not defined: a table whose entries do not fill it exactly fails to compile.
void SndParamTableSizeMismatch();

// Filling a table: `at` is the next entry to write.
struct SndParamRanges {
  SndParamRange* at;
  SndParamRange* end;
  constexpr void Add(const SndParamRange& r) {
    if (at == end) SndParamTableSizeMismatch();
    *at++ = r;
  }
  // A biquad band's five parameters from `first` on: type (any float, a
  // type without a design passes the signal), gain in dB, frequency, Q and
  // the on switch (a float, on when not 0).
  constexpr void BiquadBand(uint16_t first, double type, double frequency, double q, double on) {
    Add(SndAnyFloatRange(first, type));
    Add({uint16_t(first + 1), SND_PARAM_FLOAT, -kSndBandGainDb, kSndBandGainDb, 0.0});
    Add({uint16_t(first + 2), SND_PARAM_FLOAT, kSndLeastFrequency, kSndGreatestFrequency, frequency});
    Add({uint16_t(first + 3), SND_PARAM_FLOAT, kSndLeastQ, kSndGreatestQ, q});
    Add(SndAnyFloatRange(uint16_t(first + 4), on));
  }
  // A filter that may be off: type 0 none, 1-7 the biquad designs 0-6 (a
  // float), then its gain in dB, frequency and Q, from `first` on.
  constexpr void SelectableBiquad(uint16_t first) {
    Add({first, SND_PARAM_FLOAT, 0.0, 7.0, 0.0});
    Add({uint16_t(first + 1), SND_PARAM_FLOAT, -kSndBandGainDb, kSndBandGainDb, 1.0});
    Add({uint16_t(first + 2), SND_PARAM_FLOAT, kSndLeastFrequency, kSndGreatestFrequency, 1000.0});
    Add({uint16_t(first + 3), SND_PARAM_FLOAT, kSndLeastQ, kSndGreatestQ, 1.0});
  }
};

// A table of N entries that `fill` adds, at compile time.
template <size_t N, class F>
constexpr std::array<SndParamRange, N> SndBuildRanges(F fill) {
  std::array<SndParamRange, N> r{};
  SndParamRanges add{r.data(), r.data() + N};
  fill(add);
  if (add.at != add.end) SndParamTableSizeMismatch();
  return r;
}

// The value within the range: not a number takes the default, a value
// beyond a bound that bound (or the default, where the range says so).
inline double SndBoundParam(const SndParamRange& r, double v) {
  if (!(v == v)) return r.fallback;
  if (v >= r.least && v <= r.greatest) return v;
  if (r.outsideTakesDefault) return r.fallback;
  return v < r.least ? r.least : r.greatest;
}
inline float SndBoundParam(const SndParamRange& r, float v) { return float(SndBoundParam(r, double(v))); }
template <class T>
inline T SndBoundParam(const SndParamRange& r, T v) {
  static_assert(sizeof(T) <= 4, "a 32-bit field at most");
  const double b = SndBoundParam(r, double(v));
  if (b <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (b >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(b);
}
