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

SNDRESULT SetGroup(SndNoiseGroup* groups, uint32_t group, uint32_t field, const SndParamValue& v, bool gainInDb,
                   float lo = -1e30f, float hi = 1e30f) {
  SndNoiseGroup& g = groups[group];
  switch (field) {
    case 0: {
      float x;
      if (v.Float(&x) != SND_Success) return SND_InvalidParameter;
      g.value = gainInDb ? DSP::DbToLinear(x) : std::min(std::max(x, lo), hi);
      return SND_Success;
    }
    case 1: return v.Float(&g.range);
    default: return v.FirstByte(&g.useCurve);
  }
}

void ReadGroup(SndParamBlockReader& r, SndNoiseGroup* g, bool gainInDb) {
  if (gainInDb) r.DbAsLinear(&g->value);
  else r.F32(&g->value);
  r.F32(&g->range);
  r.U8(&g->useCurve);
}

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

SNDRESULT CSndFilteredNoiseParamsB::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(value, size);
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
    case 0x7FFF: {
      SndParamBlockReader r(value, size);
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
  SndParamBlockReader r(block, size);
  r.F32(&cycleLength);
  r.F32(&cycleSpread);
  r.U16(&outputChannels);
  r.F32(&referenceDistance);
  r.F32(&rollOff);
  r.F32(&amplitudeExponent);
  r.F32(&rate);
  r.U16(&noiseColour);
  r.F32(&timeJitter);
  r.F32(&valueJitter);
  r.U8(&distanceAttenuation);
  r.U16(&modulationPoints);
  for (int g = 0; g < 4; ++g) ReadGroup(r, &groups[g], g == kGain);
  ReleaseVariable();
  dirty = 15;
  return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
}

bool CSndFilteredNoiseParamsB::ReadVariable(SndParamBlockReader& r) {
  uint16_t n = 0;
  if (!r.I16(&centreBand) || !r.U16(&n)) return true;
  n = uint16_t(r.WholeRecords(12, n));
  if (n) {
    bands = SndPluginAllocArray<SndNoiseBandB>(allocator, n);
    if (!bands) return false;
    bandCount = n;
    for (SndNoiseBandB* b = bands; b < bands + n; ++b) {
      r.F32(&b->frequency);
      r.F32(&b->q);
      r.DbAsLinear(&b->gain);
    }
  }
  if (!SndReadNoiseCurves(r, curves, SlotB)) return false;
  uint16_t p = 0;
  if (!r.U16(&p) || !r.F32(&pathLength)) return true;
  p = uint16_t(r.WholeRecords(12, p));
  if (p) {
    path = SndPluginAllocArray<SndNoisePathPoint>(allocator, p);
    if (!path) return false;
    pathCount = p;
    for (SndNoisePathPoint* q = path; q < path + p; ++q) {
      r.F32(&q->time);
      r.F32(&q->x);
      r.F32(&q->y);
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

SNDRESULT CSndFilteredNoiseParamsA::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(value, size);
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
    case 0x7FFF: {
      SndParamBlockReader r(value, size);
      ReleaseVariable();
      dirty = 63;
      return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
    }
    default: break;
  }
  if (id <= 11) {
    const uint32_t group = id / 3, field = id % 3;
    const bool unit = group == kDepth || group == kRate;
    const SNDRESULT r = SetGroup(groups, group, field, v, false, unit ? 0.0f : -1e30f, unit ? 1.0f : 1e30f);
    if (r == SND_Success && id == 3) dirty |= kDirectionChanged;
    return r;
  }
  if (id >= 20 && id <= 28) return SetGroup(groups, kFrequency + (id - 20) / 3, (id - 20) % 3, v, id == 26);
  return SND_InvalidParameter;
}

SNDRESULT CSndFilteredNoiseParamsA::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size);
  r.F32(&cycleLength);
  r.F32(&cycleSpread);
  r.U16(&outputChannels);
  r.F32(&referenceDistance);
  r.F32(&rollOff);
  r.F32(&amplitudeExponent);
  r.F32(&rate);
  for (int g = 0; g < kGroups; ++g) ReadGroup(r, &groups[g], g == kGain);
  for (const int g : {int(kDepth), int(kRate)}) groups[g].value = std::min(std::max(groups[g].value, 0.0f), 1.0f);
  ReleaseVariable();
  dirty = 63;
  return ReadVariable(r) ? SND_Success : SND_InsufficientMemory;
}

bool CSndFilteredNoiseParamsA::ReadVariable(SndParamBlockReader& r) {
  uint16_t n = 0;
  if (!r.U16(&n) || !r.F32(&spreadDistance)) return true;
  n = uint16_t(r.WholeRecords(20, n));
  if (n) {
    bands = SndPluginAllocArray<SndNoiseBandA>(allocator, n);
    if (!bands) return false;
    bandCount = n;
    for (SndNoiseBandA* b = bands; b < bands + n; ++b) {
      r.F32(&b->distance);
      r.F32(&b->angle);
      r.F32(&b->frequency);
      r.F32(&b->q);
      r.DbAsLinear(&b->gain);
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
