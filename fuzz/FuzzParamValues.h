// What the plug-in parameter fuzzers share: SetParam records drawn from a
// plug-in's own parameter table, so every parameter it has is reached and
// its values fall inside its range, on its bounds and beyond them.
//
// A record is 6 bytes: the entry (its index among the table's settable
// parameters, modulo their number), how to choose the value, and 4 bytes
// the choice may use. Floats are written as floats; words and bytes as
// integers, or as the bits of a float, as a game parameter delivers them.
#pragma once

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/SndParamTable.h"

namespace fuzzparams {

constexpr size_t kRecordSize = 6;

// The entries SetParam reaches.
inline std::vector<const SndParamRange*> Settable(const SndParamTable* table) {
  std::vector<const SndParamRange*> out;
  if (table)
    for (const SndParamRange& r : *table)
      if (r.kind != SND_PARAM_BLOCK) out.push_back(&r);
  return out;
}

// The 4 bytes SetParam gets for parameter `r`, chosen by `choice`.
inline void Value(const SndParamRange& r, uint8_t choice, const uint8_t raw[4], uint8_t out[4]) {
  uint32_t bits;
  memcpy(&bits, raw, 4);
  const double span = r.greatest - r.least;
  const double step = span > 1.0 && span < 1e300 ? span : 1.0;
  double v;
  bool asFloatBits = false;
  switch (choice % 14) {
    case 0: memcpy(out, raw, 4); return;  // as given
    case 1: v = r.least; break;
    case 2: v = r.greatest; break;
    case 3: v = r.fallback; break;
    case 4: {  // inside (a range open below starts at -200)
      const double lo = isfinite(r.least) ? r.least : -200.0;
      v = lo + (r.greatest - lo) * (double(bits) / 4294967296.0);
      break;
    }
    case 5: v = r.least - step; break;
    case 6: v = r.greatest + step; break;
    case 7: v = NAN, asFloatBits = true; break;
    case 8: v = INFINITY, asFloatBits = true; break;
    case 9: v = -INFINITY, asFloatBits = true; break;
    case 10: v = 1e30; break;
    case 11: v = -1e30; break;
    case 12: v = 0.0; break;
    default: v = -1.0; break;
  }
  if (r.kind == SND_PARAM_FLOAT || asFloatBits || !isfinite(v)) {
    const float f = isfinite(v) && fabs(v) > FLT_MAX ? (v > 0 ? INFINITY : -INFINITY) : float(v);
    memcpy(out, &f, 4);
    return;
  }
  // A word or a byte: the integer, wrapped as 32 bits.
  const double wrapped = fmod(floor(v), 4294967296.0);
  const uint32_t w = uint32_t(int64_t(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
  memcpy(out, &w, 4);
}

// Applies the records from `data` to `params`; entries from `table`, and
// now and then an ID of no table.
inline void Apply(SND::ISndPluginParams* params, const SndParamTable* table, const uint8_t* data, size_t size) {
  const std::vector<const SndParamRange*> entries = Settable(table);
  if (entries.empty()) return;
  for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    if (data[at] == 0xFF) {
      // Any ID with the bytes as given: IDs no table holds, and 0x7FFF, where
      // plug-ins take their lists and variable parts.
      const uint16_t id = data[at + 1] == 0xFF ? 0x7FFF : data[at + 1];
      params->SetParam(id, data + at + 2, 4);
      continue;
    }
    const SndParamRange& r = *entries[data[at] % entries.size()];
    uint8_t value[4];
    Value(r, data[at + 1], data + at + 2, value);
    params->SetParam(r.id, value, 4);
  }
}

}  // namespace fuzzparams
