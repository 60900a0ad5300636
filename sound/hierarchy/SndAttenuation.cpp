// Attenuations read from banks, and the positioning parameters' paths.
#include "sound/hierarchy/SndAttenuation.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

constexpr double kPi = 3.14159265358979323846;

// Null while there is no object index, so users of the table must allow for that.
CSndIndexTable* AttenuationTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_ATTENUATIONS] : nullptr;
}

// Degrees less the count of whole turns in them (360 is kept as 359),
// halved, in radians.
float ConeAngle(float degrees) { return float((degrees - truncf(degrees / 360.0f)) * kPi / 180.0 * 0.5); }

// Reads `count` points; null (and *failed) when memory fails.
SndCurvePoint* ReadPoints(SndBankCursor& c, uint32_t count, bool* failed) {
  *failed = false;
  const uint8_t* raw = c.Reserve(count, 12) ? c.Bytes(count * 12) : nullptr;
  // Null with *failed false means no points were asked for or their bytes could not be had;
  // callers tell these apart by the count.
  if (!raw || !count) return nullptr;
  auto* p = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(Pool(), count * sizeof(SndCurvePoint)));
  if (!p) {
    *failed = true;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Copied bytewise, as a record in the bank need not be aligned for a float.
    memcpy(&p[i].x, raw + 12 * i, 4);
    memcpy(&p[i].y, raw + 12 * i + 4, 4);
    memcpy(&p[i].shape, raw + 12 * i + 8, 4);
  }
  return p;
}

// Emptying the curve keeps a later call or the destructor from releasing the same points twice.
void FreeCurve(SndCurve& c) {
  FreeArray(c.points);
  c = {nullptr, 0, 0};
}

}  // namespace

CSndAttenuation::CSndAttenuation(SndUniqueID id)
    : CSndIndexedObject(id), coneInside(0), coneOutside(0), coneOutsideVolume(0), coneLowPass(0), coneHighPass(0),
      curves{}, flags(0), paramCurves(nullptr), paramCurveCount(0), paramCurveCapacity(0) {
  memset(slots, SND_CURVE_SLOT_NONE, sizeof slots);
}

CSndAttenuation::~CSndAttenuation() {
  for (SndCurve& c : curves) FreeCurve(c);
  for (uint32_t i = 0; i < paramCurveCount; ++i) FreeCurve(paramCurves[i].curve);
  FreeArray(paramCurves);
}

int32_t CSndAttenuation::AddRef() { return SndIndexedAddRef(AttenuationTable(), this); }
int32_t CSndAttenuation::Release() { return SndIndexedRelease(AttenuationTable(), this); }

// A slot holds the index of a curve, so several slots can share one. Out-of-range, unassigned and
// empty all give null, which lets callers read the last point without checking the count.
const SndCurve* CSndAttenuation::SlotCurve(uint32_t slot) const {
  if (slot >= SND_ATTENUATION_CURVES || slots[slot] >= SND_ATTENUATION_CURVES) return nullptr;
  const SndCurve& c = curves[slots[slot]];
  return c.count ? &c : nullptr;
}

// Takes the last point of the dry curve as the farthest, so points must be stored in rising order
// of x.
float CSndAttenuation::MaxDistance() const {
  const SndCurve* c = SlotCurve(SND_ATT_DRY);
  return c ? c->points[c->count - 1].x : 0.0f;
}

CSndAttenuation* SndAttenuationCreate(SndUniqueID id) {
  auto* a = SndNew<CSndAttenuation>(Pool(), id);
  CSndIndexTable* t = AttenuationTable();
  // With id 0 or no table the object is still returned but cannot be found by ID.
  if (a && id && t) t->Insert(a);
  return a;
}

// The object found carries a reference that passes to the caller, who must release it. One of
// another kind is given back before null is returned.
CSndAttenuation* SndAttenuationFind(SndUniqueID id) {
  CSndIndexTable* t = AttenuationTable();
  CSndIndexedObject* o = t ? t->FindAndRetain(id) : nullptr;
  if (o && o->QueryKind() != 14) {
    o->Release();
    return nullptr;
  }
  return static_cast<CSndAttenuation*>(o);
}

// Skips the first 4 bytes of the body, so size must be at least 4. An error returns at once and
// leaves what was loaded so far on the object, where the destructor releases it.
SNDRESULT SndAttenuationSetInitialValues(CSndAttenuation* a, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body + 4, size - 4);
  uint8_t cone = c.U8();
  if (cone) {
    a->flags |= 1;
    a->coneInside = ConeAngle(c.F32());
    a->coneOutside = ConeAngle(c.F32());
    a->coneOutsideVolume = c.F32();
    a->coneLowPass = c.F32();
    a->coneHighPass = c.F32();
  }
  for (uint8_t& s : a->slots) s = c.U8();
  // A slot may name a curve at or past this count; on a new object that curve is empty and
  // SlotCurve gives null.
  uint8_t count = c.U8();
  if (c.overrun) return SND_BankReadError;
  // A slot names one of the 7 curves or none; more than 7 curves do not fit.
  for (uint8_t s : a->slots)
    if (s >= SND_ATTENUATION_CURVES && s != SND_CURVE_SLOT_NONE) return SND_Fail;
  if (count == 0 || count > SND_ATTENUATION_CURVES) return SND_Fail;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t scaling = c.U8();
    uint16_t n = c.U16();
    if (c.overrun) return SND_BankReadError;
    if (!n) return SND_InvalidParameter;
    bool failed;
    SndCurvePoint* pts = ReadPoints(c, n, &failed);
    if (failed) return SND_InsufficientMemory;
    if (!pts) return SND_BankReadError;
    SndCurve& cv = a->curves[i];
    FreeCurve(cv);
    cv = {pts, n, scaling};
    for (uint32_t s = SND_ATT_DRY; s <= SND_ATT_USER_AUX; ++s)
      if (a->slots[s] == i) {
        // Done once per curve, hence the break: two volume slots sharing a curve would otherwise
        // normalise it twice.
        SndNormaliseVolumeCurve(&cv);
        break;
      }
  }
  uint16_t params = c.U16();
  if (c.overrun) return SND_BankReadError;
  for (uint32_t i = 0; i < params; ++i) {
    SndAttenuationParamCurve p = {};
    p.driver = c.U32();
    p.driverType = c.U8();
    p.accumulation = c.U8();
    p.target = c.U8();
    p.curveID = c.U32();
    uint8_t scaling = c.U8();
    uint16_t k = c.U16();
    if (c.overrun) return SND_BankReadError;
    bool failed;
    SndCurvePoint* pts = ReadPoints(c, k, &failed);
    if (failed) return SND_InsufficientMemory;
    // Unlike the distance curves above, a parameter curve may have no points.
    if (k && !pts) return SND_BankReadError;
    p.curve = {pts, k, scaling};
    // An entry for the same target and curve is replaced (moved last).
    for (uint32_t j = 0; j < a->paramCurveCount; ++j) {
      if (a->paramCurves[j].target != p.target || a->paramCurves[j].curveID != p.curveID) continue;
      FreeCurve(a->paramCurves[j].curve);
      // Closes the gap: with 4 entries and a match at 1, the last 2 move down. One match is
      // enough, since each addition removes its predecessor, and the new entry then has room
      // without growing.
      memmove(&a->paramCurves[j], &a->paramCurves[j + 1], (a->paramCurveCount - j - 1) * sizeof p);
      --a->paramCurveCount;
      break;
    }
    if (a->paramCurveCount == a->paramCurveCapacity && !Grow(a->paramCurves, a->paramCurveCapacity, 2)) {
      // The entry is not in the array yet, so the destructor would not reach its points.
      FreeCurve(p.curve);
      return SND_InsufficientMemory;
    }
    a->paramCurves[a->paramCurveCount++] = p;
  }
  return SND_Success;
}

// --- positioning parameters ----------------------------------------------------------

CSndPositioningParams::CSndPositioningParams(SndUniqueID id)
    : owner(id), attenuationID(0), coneOutsideVolume(0), coneLowPass(0), coneHighPass(0), emitter{0, 0, 0},
      playMode(0), transitionMs(0), vertices(nullptr), vertexCount(0), playList(nullptr), playListCount(0),
      flags(0x18), attenuation(nullptr) {}

CSndPositioningParams::~CSndPositioningParams() {
  ClearPaths();
  // These parameters hold one reference to their attenuation.
  if (attenuation) attenuation->Release();
}

void CSndPositioningParams::ClearPaths() {
  FreeArray(vertices);
  FreeArray(playList);
  vertices = nullptr;
  playList = nullptr;
  vertexCount = playListCount = 0;
}

// The old paths go first, so invalid arguments leave none at all, and v and items must not point
// into this object's own arrays. The vertices are copied, and the play list points into that copy.
SNDRESULT CSndPositioningParams::SetPaths(const SndPathVertex* v, uint32_t vCount, const SndPathItemDef* items,
                                          uint32_t n) {
  ClearPaths();
  if (!vCount || !n || !v || !items) return SND_InvalidParameter;
  vertices = static_cast<SndPathVertex*>(SND::MemoryMgr::Allocate(Pool(), vCount * sizeof *v));
  if (!vertices) return SND_InsufficientMemory;
  memcpy(vertices, v, vCount * sizeof *v);
  vertexCount = vCount;
  playList = static_cast<SndPathPlayItem*>(SND::MemoryMgr::Allocate(Pool(), n * sizeof(SndPathPlayItem)));
  // The vertices stay until the next ClearPaths; with playListCount at 0 no item refers to them.
  if (!playList) return SND_InsufficientMemory;
  for (uint32_t i = 0; i < n; ++i) {
    // An item walks only the vertices there are (compared without a sum
    // that could wrap).
    if (items[i].firstVertex >= vCount || items[i].vertexCount > vCount - items[i].firstVertex) {
      SetTransitionTime(transitionMs);
      return SND_Fail;
    }
    // With 5 vertices, an item with first 3 and count 2 covers vertices 3 and 4; a count of 3 is
    // refused above.
    playList[i] = {vertices + items[i].firstVertex, items[i].vertexCount, {0, 0, 0}};
    // Raised item by item, so that after a refused item the list counts just the filled ones.
    playListCount = i + 1;
  }
  // The copied vertices brought their own durations, so the stored time is applied to them again.
  SetTransitionTime(transitionMs);
  return SND_Success;
}

// The time replaces the duration of each item's last vertex: an item of 3 vertices changes index
// 2. Items without vertices are skipped, as the index would wrap.
void CSndPositioningParams::SetTransitionTime(uint32_t ms) {
  transitionMs = ms;
  for (uint32_t i = 0; i < playListCount; ++i)
    if (playList[i].vertexCount) playList[i].vertices[playList[i].vertexCount - 1].durationMs = int32_t(ms);
}
