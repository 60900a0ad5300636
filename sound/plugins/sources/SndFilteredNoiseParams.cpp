// The parameter objects of the two filtered-noise sources: fixed fields,
// and the variable part (bands, curves, path) in the plug-in allocator's
// memory and, for the curves, the engine's default pool.
#include <string.h>

#include <algorithm>

#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/sources/SndFilteredNoise.h"

uint32_t SndNoiseChannelMask(uint16_t value) { return value == 0 ? 4u : value == 2 ? 0x603u : 3u; }

namespace {

// Copies `count` records of T from `from` into a new array; false when the
// allocator has none.
template <class T>
bool CopyArray(SND::ISndPluginMemAlloc* allocator, const T* from, uint32_t count, T** to) {
  *to = nullptr;
  if (count == 0) return true;
  *to = SndPluginAllocArray<T>(allocator, count);
  if (!*to) return false;
  memcpy(*to, from, count * sizeof(T));
  return true;
}

SNDRESULT SetGroup(SndNoiseGroup* groups, uint32_t group, uint32_t field, const SndParamValue& v, bool gainInDb) {
  SndNoiseGroup& g = groups[group];
  switch (field) {
    case 0: return gainInDb ? v.DbAsLinear(&g.value) : v.Float(&g.value);
    case 1: return v.Float(&g.range);
    default: return v.FirstByte(&g.useCurve);
  }
}

// The fields both blocks open with: the cycle, its spread, the output
// channels, the reference distance, the roll-off, the amplitude exponent and
// the rate (their IDs differ in the last two).
template <class P>
void ReadCycle(SndParamBlockReader& r, P* p, uint16_t exponentID, uint16_t rateID) {
  r.F32(42, &p->cycleLength);
  r.F32(43, &p->cycleSpread);
  r.U16(40, &p->outputChannels);
  r.F32(44, &p->referenceDistance);
  r.F32(45, &p->rollOff);
  r.F32(exponentID, &p->amplitudeExponent);
  r.F32(rateID, &p->rate);
}

// Group g's three fields from `first` on: value, random range, curve flag.
void ReadGroup(SndParamBlockReader& r, uint16_t first, SndNoiseGroup* g, bool gainInDb) {
  if (gainInDb) r.DbAsLinear(first, &g->value);
  else r.F32(first, &g->value);
  r.F32(uint16_t(first + 1), &g->range);
  r.U8(uint16_t(first + 2), &g->useCurve);
}

// What both sources share: the cycle, its spread up to an hour, the output
// channels and noise colour as 16-bit values, distances up to 1e6, a
// roll-off up to 100 (6 x 100 dB a doubling), an amplitude exponent from -1
// (a constant level) to 10, a rate up to 100; the frequency and sharpness
// groups within 10 octaves, the gain group in dB (its default, a factor of
// 0, is silence), the random ranges of the gain within 96 dB; the band
// records' frequencies within 0-96 kHz, Q within 0.01-100 (not a number:
// 1), gains in dB (not a number: silence); and the curves.
constexpr void NoiseRanges(SndParamRanges& add, double referenceDistance, uint16_t exponentID, double exponent,
                           uint16_t rateID) {
  add.Add({42, SND_PARAM_FLOAT, 0.1, 3600.0, 10.0});
  add.Add({43, SND_PARAM_FLOAT, 0.0, 3600.0, 0.0});
  add.Add({40, SND_PARAM_WORD, 0.0, 65535.0, 3.0});
  add.Add({44, SND_PARAM_FLOAT, 0.0, 1e6, referenceDistance});
  add.Add({45, SND_PARAM_FLOAT, 0.0, 100.0, 0.5});
  add.Add({exponentID, SND_PARAM_FLOAT, -1.0, 10.0, exponent});
  add.Add({rateID, SND_PARAM_FLOAT, 0.0, 100.0, 1.0});
  for (uint16_t first : {uint16_t(20), uint16_t(23)}) {
    add.Add({first, SND_PARAM_FLOAT, -10.0, 10.0, 0.0});
    add.Add({uint16_t(first + 1), SND_PARAM_FLOAT, -10.0, 10.0, 0.0});
    add.Add(SndByteRange(uint16_t(first + 2), 0));
  }
  add.Add(SndGainDbRange(26, kSndLeastGainDb));
  add.Add({27, SND_PARAM_FLOAT, -kSndGreatestGainDb, kSndGreatestGainDb, 0.0});
  add.Add(SndByteRange(28, 0));
  SndNoiseCurveRanges(add);
}
constexpr void BandRanges(SndParamRanges& add, uint16_t frequency) {
  add.Add({frequency, SND_PARAM_BLOCK, 0.0, kSndGreatestFrequency, 0.0});
  add.Add({uint16_t(frequency + 1), SND_PARAM_BLOCK, kSndLeastQ, kSndGreatestQ, 1.0});
  add.Add({uint16_t(frequency + 2), SND_PARAM_BLOCK, kSndLeastGainDb, kSndGreatestGainDb, kSndLeastGainDb});
}

// B: the speed group within +-300 (its factor 2^(v/50 - 2)), the time and
// value jitters within 0-1 and +-1e4, at least one modulation point; the
// centre band, counts, the path's length and times up to an hour, its
// places within +-1e6.
constexpr auto kRangesB = SndBuildRanges<40>([](SndParamRanges& add) {
  NoiseRanges(add, 10.0, 52, 1.0, 50);
  add.Add({0, SND_PARAM_FLOAT, -300.0, 300.0, 0.0});
  add.Add({1, SND_PARAM_FLOAT, -300.0, 300.0, 0.0});
  add.Add(SndByteRange(2, 1));
  add.Add({46, SND_PARAM_WORD, 0.0, 65535.0, 0.0});
  add.Add({47, SND_PARAM_FLOAT, 0.0, 1.0, 0.0});
  add.Add({48, SND_PARAM_FLOAT, -1e4, 1e4, 0.0});
  add.Add(SndByteRange(49, 1));
  add.Add({51, SND_PARAM_WORD, 1.0, 65535.0, 1.0});
  using P = CSndFilteredNoiseParamsB;
  add.Add({P::kCentreBand, SND_PARAM_BLOCK, -1.0, 32767.0, -1.0});
  add.Add({P::kBandCount, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0});
  BandRanges(add, P::kBandFrequency);
  add.Add({P::kPathCount, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0});
  add.Add({P::kPathLength, SND_PARAM_BLOCK, 0.0, 3600.0, 0.0});
  add.Add({P::kPathTime, SND_PARAM_BLOCK, 0.0, 3600.0, 0.0});
  add.Add({P::kPathX, SND_PARAM_BLOCK, -1e6, 1e6, 0.0});
  add.Add({P::kPathY, SND_PARAM_BLOCK, -1e6, 1e6, 0.0});
});

// A: the speed group in cents around 8 within +-12000, the direction in
// degrees within +-36000, the gust depth and rate within 0-1 and their
// random ranges within +-1; the band count, the spread distance within
// +-1000 (it sizes the gust ring; below 0 the bands stand at the centre),
// the bands' places within +-1e6 and angles within +-36000 degrees.
constexpr auto kRangesA = SndBuildRanges<41>([](SndParamRanges& add) {
  NoiseRanges(add, 5.0, 46, 0.5, 48);
  // Per group: least, greatest, default, the random range either way.
  const double values[4][4] = {{-12000.0, 12000.0, 8.0, 12000.0},
                               {-36000.0, 36000.0, 0.0, 36000.0},
                               {0.0, 1.0, 0.15, 1.0},
                               {0.0, 1.0, 0.03, 1.0}};
  for (uint16_t g = 0; g < 4; ++g) {
    add.Add({uint16_t(3 * g), SND_PARAM_FLOAT, values[g][0], values[g][1], values[g][2]});
    add.Add({uint16_t(3 * g + 1), SND_PARAM_FLOAT, -values[g][3], values[g][3], 0.0});
    add.Add(SndByteRange(uint16_t(3 * g + 2), 0));
  }
  using P = CSndFilteredNoiseParamsA;
  add.Add({P::kBandCount, SND_PARAM_BLOCK, 0.0, 65535.0, 0.0});
  add.Add({P::kSpreadDistance, SND_PARAM_BLOCK, -1000.0, 1000.0, 30.0});
  add.Add({P::kBandDistance, SND_PARAM_BLOCK, -1e6, 1e6, 0.0});
  add.Add({P::kBandAngle, SND_PARAM_BLOCK, -36000.0, 36000.0, 0.0});
  BandRanges(add, P::kBandFrequency);
});

uint32_t SlotB(uint32_t id) { return id == 20 ? 1 : id == 23 ? 2 : id == 26 ? 3 : 0; }
uint32_t SlotA(uint32_t id) {
  switch (id) {
    case 3: return 1;
    case 6: return 2;
    case 9: return 3;
    case 20: return 4;
    case 23: return 5;
    case 26: return 6;
    default: return 0;
  }
}

}  // namespace

// --- B ---------------------------------------------------------------------------------------

const SndParamTable CSndFilteredNoiseParamsB::kTable = SndParamTableOf(kRangesB);

SNDRESULT CSndFilteredNoiseParamsB::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  if (!value) return SND_InvalidParameter;
  uint32_t word = 0;
  switch (id) {
    case 42: return v.Float(&cycleLength);
    case 43: return v.Float(&cycleSpread);
    case 40: if (v.Word(&word) != SND_Success) return SND_InvalidParameter; outputChannels = uint16_t(word); return SND_Success;
    case 44: return v.Float(&referenceDistance);
    case 45: return v.Float(&rollOff);
    case 52: return v.Float(&amplitudeExponent);
    case 50: return v.Float(&rate);
    case 46: if (v.Word(&word) != SND_Success) return SND_InvalidParameter; noiseColour = uint16_t(word); return SND_Success;
    case 47: return v.Float(&timeJitter);
    case 48: return v.Float(&valueJitter);
    case 49: return v.FirstByte(&distanceAttenuation);
    case 51: if (v.Word(&word) != SND_Success) return SND_InvalidParameter; modulationPoints = uint16_t(word); return SND_Success;
    case kVariablePart: {
      SndParamBlockReader r(value, size, kTable);
      ReleaseVariable();
      dirty = 15;
      return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
    }
    default: break;
  }
  if (id <= 2) return SetGroup(groups, kSpeed, id, v, false);
  if (id >= 20 && id <= 28) return SetGroup(groups, 1 + (id - 20) / 3, (id - 20) % 3, v, id == 26);
  return SND_InvalidParameter;
}

SNDRESULT CSndFilteredNoiseParamsB::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  ReadCycle(r, this, 52, 50);
  r.U16(46, &noiseColour);
  r.F32(47, &timeJitter);
  r.F32(48, &valueJitter);
  r.U8(49, &distanceAttenuation);
  r.U16(51, &modulationPoints);
  for (uint16_t g = 0; g < 4; ++g) ReadGroup(r, g == 0 ? 0 : uint16_t(17 + 3 * g), &groups[g], g == kGain);
  ReleaseVariable();
  dirty = 15;
  return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
}

bool CSndFilteredNoiseParamsB::ReadVariable(SndParamBlockReader& r) {
  uint16_t n = 0;
  if (!r.I16(kCentreBand, &centreBand) || !r.U16(kBandCount, &n)) return true;
  n = uint16_t(r.WholeRecords(12, n));
  if (n) {
    bands = SndPluginAllocArray<SndNoiseBandB>(allocator, n);
    if (!bands) return false;
    bandCount = n;
    for (SndNoiseBandB* b = bands; b < bands + n; ++b) {
      r.F32(kBandFrequency, &b->frequency);
      r.F32(kBandQ, &b->q);
      r.DbAsLinear(kBandGain, &b->gain);
    }
  }
  if (!SndReadNoiseCurves(r, curves, SlotB)) return false;
  uint16_t p = 0;
  if (!r.U16(kPathCount, &p) || !r.F32(kPathLength, &pathLength)) return true;
  p = uint16_t(r.WholeRecords(12, p));
  if (p) {
    path = SndPluginAllocArray<SndNoisePathPoint>(allocator, p);
    if (!path) return false;
    pathCount = p;
    for (SndNoisePathPoint* q = path; q < path + p; ++q) {
      r.F32(kPathTime, &q->time);
      r.F32(kPathX, &q->x);
      r.F32(kPathY, &q->y);
    }
  }
  return true;
}

void CSndFilteredNoiseParamsB::ReleaseVariable() {
  for (SndNoiseCurve& c : curves) c.Release();
  if (allocator) {
    SndPluginFreeArray(allocator, bands);
    SndPluginFreeArray(allocator, path);
  }
  bandCount = pathCount = 0;
  centreBand = -1;
  pathLength = 0.0f;
}

SNDRESULT CSndFilteredNoiseParamsB::Init(SND::ISndPluginMemAlloc* alloc, const void* block, uint32_t size) {
  ReleaseVariable();
  *this = CSndFilteredNoiseParamsB();
  allocator = alloc;
  return size ? SetParamBlock(block, size) : SND_Success;
}

SND::ISndPluginParams* CSndFilteredNoiseParamsB::Clone(SND::ISndPluginMemAlloc* alloc) {
  CSndFilteredNoiseParamsB* copy = SndPluginNew<CSndFilteredNoiseParamsB>(alloc);
  if (!copy) return nullptr;
  // The fields, then copies of what the original owns in place of its pointers.
  *copy = *this;
  copy->allocator = alloc;
  for (SndNoiseCurve& c : copy->curves) c = SndNoiseCurve();
  copy->bands = nullptr;
  copy->path = nullptr;
  copy->bandCount = copy->pathCount = 0;
  bool ok = true;
  for (int g = 0; g < 4; ++g) ok = ok && copy->curves[g].CopyFrom(curves[g]);
  ok = ok && CopyArray(alloc, bands, bandCount, &copy->bands);
  if (ok) copy->bandCount = bandCount;
  ok = ok && CopyArray(alloc, path, pathCount, &copy->path);
  if (ok) copy->pathCount = pathCount;
  copy->dirty = 15;
  if (!ok) {
    copy->Term(alloc);
    return nullptr;
  }
  return copy;
}

SNDRESULT CSndFilteredNoiseParamsB::Term(SND::ISndPluginMemAlloc* alloc) {
  SndPluginDelete(alloc, this);
  return SND_Success;
}

// --- A ---------------------------------------------------------------------------------------

const SndParamTable CSndFilteredNoiseParamsA::kTable = SndParamTableOf(kRangesA);

SNDRESULT CSndFilteredNoiseParamsA::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  if (!value) return SND_InvalidParameter;
  uint32_t word = 0;
  switch (id) {
    case 42: return v.Float(&cycleLength);
    case 43: return v.Float(&cycleSpread);
    case 40: if (v.Word(&word) != SND_Success) return SND_InvalidParameter; outputChannels = uint16_t(word); return SND_Success;
    case 44: return v.Float(&referenceDistance);
    case 45: return v.Float(&rollOff);
    case 46: return v.Float(&amplitudeExponent);
    case 48: return v.Float(&rate);
    case kVariablePart: {
      SndParamBlockReader r(value, size, kTable);
      ReleaseVariable();
      dirty = 63;
      return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
    }
    default: break;
  }
  if (id <= 11) {
    const SNDRESULT r = SetGroup(groups, id / 3, id % 3, v, false);
    if (r == SND_Success && id == 3) dirty |= kDirectionChanged;
    return r;
  }
  if (id >= 20 && id <= 28) return SetGroup(groups, kFrequency + (id - 20) / 3, (id - 20) % 3, v, id == 26);
  return SND_InvalidParameter;
}

SNDRESULT CSndFilteredNoiseParamsA::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  ReadCycle(r, this, 46, 48);
  for (uint16_t g = 0; g < kGroups; ++g)
    ReadGroup(r, g < 4 ? uint16_t(3 * g) : uint16_t(8 + 3 * g), &groups[g], g == kGain);
  ReleaseVariable();
  dirty = 63;
  return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
}

bool CSndFilteredNoiseParamsA::ReadVariable(SndParamBlockReader& r) {
  uint16_t n = 0;
  if (!r.U16(kBandCount, &n) || !r.F32(kSpreadDistance, &spreadDistance)) return true;
  n = uint16_t(r.WholeRecords(20, n));
  if (n) {
    bands = SndPluginAllocArray<SndNoiseBandA>(allocator, n);
    if (!bands) return false;
    bandCount = n;
    for (SndNoiseBandA* b = bands; b < bands + n; ++b) {
      r.F32(kBandDistance, &b->distance);
      r.F32(kBandAngle, &b->angle);
      r.F32(kBandFrequency, &b->frequency);
      r.F32(kBandQ, &b->q);
      r.DbAsLinear(kBandGain, &b->gain);
    }
  }
  return SndReadNoiseCurves(r, curves, SlotA);
}

void CSndFilteredNoiseParamsA::ReleaseVariable() {
  for (SndNoiseCurve& c : curves) c.Release();
  if (allocator) SndPluginFreeArray(allocator, bands);
  bandCount = 0;
  spreadDistance = 30.0f;
}

SNDRESULT CSndFilteredNoiseParamsA::Init(SND::ISndPluginMemAlloc* alloc, const void* block, uint32_t size) {
  ReleaseVariable();
  *this = CSndFilteredNoiseParamsA();
  allocator = alloc;
  return size ? SetParamBlock(block, size) : SND_Success;
}

SND::ISndPluginParams* CSndFilteredNoiseParamsA::Clone(SND::ISndPluginMemAlloc* alloc) {
  CSndFilteredNoiseParamsA* copy = SndPluginNew<CSndFilteredNoiseParamsA>(alloc);
  if (!copy) return nullptr;
  *copy = *this;
  copy->allocator = alloc;
  for (SndNoiseCurve& c : copy->curves) c = SndNoiseCurve();
  copy->bands = nullptr;
  copy->bandCount = 0;
  bool ok = true;
  for (int g = 0; g < kGroups; ++g) ok = ok && copy->curves[g].CopyFrom(curves[g]);
  ok = ok && CopyArray(alloc, bands, bandCount, &copy->bands);
  if (ok) copy->bandCount = bandCount;
  copy->dirty = 63;
  if (!ok) {
    copy->Term(alloc);
    return nullptr;
  }
  return copy;
}

SNDRESULT CSndFilteredNoiseParamsA::Term(SND::ISndPluginMemAlloc* alloc) {
  SndPluginDelete(alloc, this);
  return SND_Success;
}
