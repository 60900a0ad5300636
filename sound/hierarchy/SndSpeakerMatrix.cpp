/*
 * Works out what a connection to an output device receives from a voice: a speaker matrix, a
 * volume and filter values. For 3D voices SndComputeRayVolumes must run first, because
 * SndComputeSpeakerMatrix3D reads the volumes and cone interpolation it leaves in the rays. The 3D
 * path builds one matrix per ray in buffers shared by all calls, then merges them into the
 * connection. SndApplySpeakerPanning2D fills the same connection fields without rays. A device
 * lookup must be set beforehand, or no ray counts as heard.
 */
#include "sound/hierarchy/SndSpeakerMatrix.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndStandIns.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

SndOutputDeviceLookupFn g_deviceLookup = nullptr;

// Environment curves, by kind.
enum : uint32_t {
  kObstructionVolume = 0,
  kObstructionLowPass = 1,
  kObstructionHighPass = 2,
  kOcclusionVolume = 3,
  kOcclusionLowPass = 4,
  kOcclusionHighPass = 5,
};

// An enabled environment curve at x, or false.
bool Environment(uint32_t kind, float x, float* out) {
  // On false *out stays untouched. The obstruction filters rely on this: with their curve
  // disabled, the connection keeps the value it had.
  const CSndEnvironmentCurves* env = g_snd.envCurves;
  if (!env || !env->curves[kind].enabled || !env->curves[kind].count) return false;
  const CSndEnvironmentCurves::Curve& c = env->curves[kind];
  const SndCurve curve = {c.points, c.count, c.scaling};
  *out = SndEvaluateCurve(&curve, x, 0, nullptr);
  return true;
}

float EnvironmentOr(uint32_t kind, float x, float otherwise) {
  float v;
  return Environment(kind, x, &v) ? v : otherwise;
}

// A missing curve means 0 here, that is no filtering, spread or focus, whereas a missing volume
// curve means 1.
float SlotAt(const CSndAttenuation* a, uint32_t slot, float x) {
  const SndCurve* c = a ? a->SlotCurve(slot) : nullptr;
  return c ? SndEvaluateCurve(c, x, 0, nullptr) : 0.0f;
}

// Scales a cone filter by how far the ray is outside the cone: 40 at 0.5 gives 20. Values that are
// not positive count as no filter.
float Cone(float v, float t) { return v > 0.0f ? v * (t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t) : 0.0f; }

float RayVolume(const SndRayVolumeData& r, uint32_t kind) {
  return kind == 0 ? r.dry : kind == 1 ? r.gameAux : r.userAux;
}

// Gives the index of the lowest set bit, so 4 gives 2. The result 8 stands for no listener, and
// callers must check it before shifting or indexing.
uint32_t ListenerOf(const SndRayVolumeData& r) { return r.listenerBit ? uint32_t(__builtin_ctz(r.listenerBit)) : 8; }

// Per-ray matrices and filter values, kept between frames (audio thread).
struct RayScratch {
  // Occlusion and obstruction run from 0 to 1 here and are multiplied by 100 before they go into
  // the curves.
  float occlusion, obstruction, lowPass, highPass;
  bool retained;
};
float* g_matrices = nullptr;
RayScratch* g_scratch = nullptr;
uint32_t g_scratchFloats = 0, g_scratchRays = 0;

// The matrices lie one after the other, floatsPerRay apart. Only the capacity carries over between
// calls; the contents are written anew.
bool ReserveScratch(uint32_t rays, uint32_t floatsPerRay) {
  return sndhier::Reserve(g_scratch, g_scratchRays, rays) &&
         sndhier::Reserve(g_matrices, g_scratchFloats, rays * floatsPerRay);
}

// A direction panned with spread and focus from the attenuation's curves
// (user-defined positioning with 3D panning, and spatialised listeners).
void PanByDirection(const CSndAttenuation* a, const SndRayVolumeData& ray, uint32_t inputs, SndChannelConfig out,
                    SndOutputDevice* device, float* m) {
  // Spread and focus are read at the distance projected onto the listener's horizontal plane: 10
  // at an elevation of 60 degrees counts as 5.
  const float d = ray.distance * cosf(ray.elevation);
  const float spread = SlotAt(a, SND_ATT_SPREAD, d), focus = SlotAt(a, SND_ATT_FOCUS, d);
  if (device->panningWord != 1) {
    SndSpeakerPanTable* table;
    // If the table can't be made, the matrix stays as the caller zeroed it and the ray is silent.
    if (SndOutputDeviceAddPanTable(device, SndChannelMask(out), &table) != SND_Success) return;
  }
  SndComputePanGains(ray.azimuth, spread, focus, m, inputs, out, device);
}

// The matrix of one ray: what its listener hears of the voice.
void RayMatrix(CSndPBI* v, const CSndAttenuation* a, const SndRayVolumeData& ray, uint32_t listener, bool panned,
               SndChannelConfig in, SndChannelConfig out, SndOutputDevice* device, float* m, RayScratch* s) {
  const uint32_t inputs = SndChannelCount(in), stride = SndMatrixStride(out);
  const bool positional3D = v->positioning->flags & 1;
  const SndListenerRecord* l = CSndListener::Get(listener);
  if (v->mode3d != 1) {
    // The filters are set before the panned test, because a connection that isn't panned still
    // uses them. Occlusion and obstruction keep the 0 the caller gave them.
    if (positional3D) {
      s->lowPass = SlotAt(a, SND_ATT_LOWPASS, ray.distance);
      s->highPass = SlotAt(a, SND_ATT_HIGHPASS, ray.distance);
    }
    if (!panned) return;
    if (!positional3D) {
      const uint32_t mask = SndChannelMask(in);
      SndComputeSpeakerPanningMatrix(0.5f, 0.5f, 0.0f, true, SndStandardChannelConfig(mask), out, m);
    } else if (inputs) {
      PanByDirection(a, ray, inputs, out, device, m);
    }
    return;
  }
  const CSndRegisteredObj* go = v->gameObj;
  // The stored byte maps 0 to 255 onto 0 to 1; a voice without a game object is neither occluded
  // nor obstructed.
  s->occlusion = go ? float(go->occlusion[listener]) / 255.0f : 0.0f;
  s->obstruction = go ? float(go->obstruction[listener]) / 255.0f : 0.0f;
  s->lowPass = SlotAt(a, SND_ATT_LOWPASS, ray.distance);
  s->highPass = SlotAt(a, SND_ATT_HIGHPASS, ray.distance);
  if (!panned || !inputs || !(CSndListener::MaskA() & (1u << listener))) return;
  if (l->spatialised) {
    if (!positional3D) SndComputeSpeakerPanningMatrix(0.5f, 0.5f, 0.0f, true, in, out, m);
    else PanByDirection(a, ray, inputs, out, device, m);
  } else {
    // Each input goes to every output at equal gain. Four inputs get 0.5 each, so their squared
    // gains add up to 1.
    const float g = 1.0f / sqrtf(float(inputs));
    const uint32_t outs = SndChannelCount(out);
    for (uint32_t i = 0; i < inputs; ++i)
      for (uint32_t c = 0; c < outs; ++c) m[i * stride + c] = g;
  }
  if (l->offsetsLinear) {
    // Each speaker of the output takes the offset given for it, if any.
    const uint32_t outMask = SndChannelMask(out), offMask = SndChannelMask(l->offsetConfig);
    float gains[32];
    uint32_t c = 0;
    // Output channels follow ascending mask bits, and so do the offsets. With an offset mask of
    // 1011 in binary, the speaker at bit 1000 has two set bits below it and takes offset 2. A
    // speaker missing from the mask keeps gain 1.
    for (uint32_t bit = 1; bit && c < 32; bit <<= 1) {
      if (!(outMask & bit)) continue;
      gains[c++] = (offMask & bit) ? l->offsetsLinear[__builtin_popcount(offMask & (bit - 1))] : 1.0f;
    }
    for (uint32_t i = 0; i < inputs; ++i)
      for (uint32_t k = 0; k < c && k < SndChannelCount(out); ++k) m[i * stride + k] *= gains[k];
  }
}

}  // namespace

// Clearing the capacities with the pointers lets a later call reserve the buffers again.
void SndSpeakerMatrixTerm() {
  SND::MemoryMgr::Release(SND::DefaultPoolId(), g_matrices);
  SND::MemoryMgr::Release(SND::DefaultPoolId(), g_scratch);
  g_matrices = nullptr;
  g_scratch = nullptr;
  g_scratchFloats = g_scratchRays = 0;
}

void SndSetOutputDeviceLookup(SndOutputDeviceLookupFn fn) { g_deviceLookup = fn; }
SndOutputDevice* SndLookupOutputDevice(uint32_t type, uint32_t key) {
  return g_deviceLookup ? g_deviceLookup(type, key) : nullptr;
}

void SndComputeRayVolumes(uint32_t mode, CSndPBI* v, SndRayVolumeData* rays, uint32_t count) {
  const float L = SndFastDbToLinear(v->GetVolumeIncludingBus());
  const CSndRegisteredObj* go = v->gameObj;
  const float G = go ? go->outputBusVolume : 1.0f;
  const CSndAttenuation* a = v->positioning ? v->positioning->attenuation : nullptr;
  const float coneOutside = v->positioning ? v->positioning->coneOutsideVolume : 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    SndRayVolumeData& r = rays[i];
    // This overwrites the ray's volumes, so the factors multiplied in below do not pile up from
    // one call to the next.
    SndEvaluateDistanceCurves(a, coneOutside, &r);
    if (mode != 1 || !go) {
      r.dry *= L * G;
      continue;
    }
    // The mask turns the value for no listener, 8, into 0, so the index stays within 0 to 7.
    const uint32_t l = ListenerOf(r) & 7;
    // The curves expect 0 to 100, so a stored 51 becomes 20.
    const float occlusion = float(go->occlusion[l]) * (100.0f / 255.0f);
    const float obstruction = float(go->obstruction[l]) * (100.0f / 255.0f);
    const float o = EnvironmentOr(kOcclusionVolume, occlusion, 1.0f);
    // Occlusion lowers the dry path and both sends, obstruction the dry path alone. With factors
    // 0.5 and 0.8, dry is multiplied by 0.4 and the sends by 0.5.
    const float b = o * EnvironmentOr(kObstructionVolume, obstruction, 1.0f);
    r.dry *= L * G * b;
    r.gameAux *= o;
    r.userAux *= o;
  }
}

void SndComputeSpeakerMatrix3D(CSndPBI* v, const SndRayVolumeData* rays, uint32_t count, SndChannelConfig in,
                               float level, CSndBusInputConnection* c) {
  // Bit 4 of aux plays no part in choosing the volume: 0 takes dry, 1 the game-defined send and
  // anything else the user-defined one.
  const uint32_t kind = c->aux & ~4u;
  const SndChannelConfig out = c->outputConfig;
  const uint32_t inputs = SndChannelCount(in), stride = SndMatrixStride(out), size = inputs * stride;
  const CSndAttenuation* a = v->positioning ? v->positioning->attenuation : nullptr;
  const bool gameDefined = v->mode3d == 1;
  SndOutputDevice* device = SndLookupOutputDevice(c->deviceType, c->deviceKey);
  const uint32_t deviceListeners = device ? device->listenerMask : 0;
  // Cleared before any early return, so a failure leaves a silent matrix along with volume 0.
  memset(c->matrix, 0, size * sizeof(float));
  // One matrix per ray and one more for the sum of a run of rays.
  if (!v->positioning || !ReserveScratch(count + 1, size)) {
    c->volume = 0.0f;
    return;
  }

  // 1. One matrix per ray whose listener the connection's device hears.
  uint32_t retained = 0, last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    RayScratch* s = &g_scratch[i];
    const uint32_t l = ListenerOf(rays[i]);
    // The range test comes first because l can be 8, which must not reach the listener record or
    // the per-listener arrays.
    s->retained = l < 8 && (deviceListeners & (1u << l));
    if (!s->retained) continue;
    ++retained;
    // Needed only when a single ray is retained; it then names that ray.
    last = i;
    float* m = g_matrices + i * size;
    memset(m, 0, size * sizeof(float));
    s->occlusion = s->obstruction = s->lowPass = s->highPass = 0.0f;
    const SndListenerRecord* rec = CSndListener::Get(l);
    const bool panned = rec->deviceType == c->deviceType && rec->deviceID == c->deviceKey && (c->flags & 1);
    RayMatrix(v, a, rays[i], l, panned, in, out, device, m, s);
  }

  // 2. Cone filters.
  const bool cone = a && a->ConeEnabled();
  const float coneLowPass = cone ? v->positioning->coneLowPass : 0.0f;
  const float coneHighPass = cone ? v->positioning->coneHighPass : 0.0f;

  // 3. One ray: its matrix and volume as they are.
  if (retained == 1) {
    const SndRayVolumeData& r = rays[last];
    const RayScratch& s = g_scratch[last];
    memcpy(c->matrix, g_matrices + last * size, size * sizeof(float));
    // The matrix stays unscaled and the volume carries the level separately, as in the merged case
    // after normalising.
    c->volume = RayVolume(r, kind) * level;
    // The filters do not add up: the strongest of the voice's own, the distance curve and the cone
    // wins, and occlusion joins in the same way.
    float lp = fmaxf(fmaxf(v->lowPassTotal, s.lowPass), Cone(coneLowPass, r.coneInterpolation));
    float hp = fmaxf(fmaxf(v->highPassTotal, s.highPass), Cone(coneHighPass, r.coneInterpolation));
    if (gameDefined) {
      lp = fmaxf(lp, EnvironmentOr(kOcclusionLowPass, s.occlusion * 100.0f, 0.0f));
      hp = fmaxf(hp, EnvironmentOr(kOcclusionHighPass, s.occlusion * 100.0f, 0.0f));
      Environment(kObstructionLowPass, s.obstruction * 100.0f, &c->lowPassDry);
      Environment(kObstructionHighPass, s.obstruction * 100.0f, &c->highPassDry);
    }
    c->lowPassAllPaths = lp;
    c->highPassAllPaths = hp;
    return;
  }

  // 4. None or several: merged by element-wise maximum, then normalised by
  // the loudest listener.
  struct Accumulator {
    // The starting values are neutral for the merge: the highest for fields merged by minimum, 0
    // for the volume, which is merged by maximum.
    float lowPass = 100.0f, highPass = 100.0f, occlusion = 1.0f, obstruction = 1.0f, cone = 1.0f, volume = 0.0f;
  } acc[SND_MAX_LISTENERS];
  // Decides how one listener's positions combine: summed as sources sounding together, or reduced
  // to the loudest element.
  const bool sumRuns = v->IsMultiPositionGameDefined();
  // Uses the extra matrix reserved after those of the rays.
  float* runSum = g_matrices + count * size;
  // Walks runs of neighbouring rays with the same listener: listeners 0, 0, 1 give runs of two and
  // one. Rays of one listener must be adjacent to be summed together.
  for (uint32_t i = 0; i < count;) {
    const uint32_t l = ListenerOf(rays[i]);
    uint32_t end = i + 1;
    while (end < count && ListenerOf(rays[end]) == l) ++end;
    const SndListenerRecord* rec = CSndListener::Get(l);
    const bool sameDevice = rec && rec->deviceType == c->deviceType && rec->deviceID == c->deviceKey;
    if (sameDevice) {
      if (sumRuns) memset(runSum, 0, size * sizeof(float));
      for (uint32_t k = i; k < end; ++k) {
        if (!g_scratch[k].retained) continue;
        const float* m = g_matrices + k * size;
        const float dry = rays[k].dry;
        if (sumRuns) {
          for (uint32_t e = 0; e < size; ++e) runSum[e] += m[e] * dry;
        } else {
          for (uint32_t e = 0; e < size; ++e) c->matrix[e] = fmaxf(c->matrix[e], m[e] * dry);
        }
        // Only retained rays get here, so l is below SND_MAX_LISTENERS.
        Accumulator& ac = acc[l];
        const RayScratch& s = g_scratch[k];
        // The least filtered ray decides for its listener, so one clear position is enough to keep
        // the voice clear.
        ac.lowPass = fminf(ac.lowPass, s.lowPass);
        ac.highPass = fminf(ac.highPass, s.highPass);
        ac.occlusion = fminf(ac.occlusion, s.occlusion);
        ac.obstruction = fminf(ac.obstruction, s.obstruction);
        ac.cone = fminf(ac.cone, rays[k].coneInterpolation);
        ac.volume = fmaxf(ac.volume, RayVolume(rays[k], kind));
      }
      if (sumRuns)
        for (uint32_t e = 0; e < size; ++e) c->matrix[e] = fmaxf(c->matrix[e], runSum[e]);
    }
    i = end;
  }
  float overallLowPass = 100.0f, overallHighPass = 100.0f, overallVolume = 0.0f;
  // Only listeners that both the game object and the device use have a say in the result.
  const uint32_t listeners = (v->gameObj ? v->gameObj->listenerMask : 0) & deviceListeners;
  for (uint32_t l = 0; l < SND_MAX_LISTENERS; ++l) {
    if (!(listeners & (1u << l))) continue;
    const Accumulator& ac = acc[l];
    float lp = fmaxf(ac.lowPass, Cone(coneLowPass, ac.cone));
    float hp = fmaxf(ac.highPass, Cone(coneHighPass, ac.cone));
    if (gameDefined) {
      lp = fmaxf(lp, EnvironmentOr(kOcclusionLowPass, ac.occlusion * 100.0f, 0.0f));
      hp = fmaxf(hp, EnvironmentOr(kOcclusionHighPass, ac.occlusion * 100.0f, 0.0f));
      Environment(kObstructionLowPass, ac.obstruction * 100.0f, &c->lowPassDry);
      Environment(kObstructionHighPass, ac.obstruction * 100.0f, &c->highPassDry);
    }
    // The same rule applies across listeners: the least filtered and the loudest win.
    overallLowPass = fminf(overallLowPass, lp);
    overallHighPass = fminf(overallHighPass, hp);
    overallVolume = fmaxf(overallVolume, ac.volume);
  }
  c->volume = overallVolume * level;
  // Takes the loudest volume back out of the matrix, since c->volume already carries it. The test
  // avoids dividing by 0 when nothing is heard.
  if (overallVolume > 0.0f) {
    const float inv = 1.0f / overallVolume;
    for (uint32_t e = 0; e < size; ++e) c->matrix[e] *= inv;
  }
  // The voice's own filters hold for every listener, so they are applied once, after the minimum,
  // as a lower bound.
  c->lowPassAllPaths = fmaxf(overallLowPass, v->lowPassTotal);
  c->highPassAllPaths = fmaxf(overallHighPass, v->highPassTotal);
}

void SndApplySpeakerPanning2D(CSndPBI* v, CSndRegisteredObj* go, SndChannelConfig in, float level, bool recompute,
                              CSndBusInputConnection* c) {
  const bool dry = (c->aux & ~4u) == 0;
  // The game object's bus volume applies to the dry connection only, not to the sends.
  c->volume = level * (dry && go ? go->outputBusVolume : 1.0f);
  c->lowPassAllPaths = v->lowPassTotal;
  c->highPassAllPaths = v->highPassTotal;
  const uint32_t floats = SndChannelCount(in) * SndMatrixStride(c->outputConfig);
  if (c->flags & 1) {
    // Maps -100 to 100 onto 0 to 1, so 50 gives 0.75. The next line clamps the result and turns
    // NaN, the one value unequal to itself, into 0.
    float x = (v->pan[0] + 100.0f) * 0.005f;
    x = x != x ? 0.0f : x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    bool changed = false;
    for (uint32_t i = 0; i < 4; ++i) changed |= v->pan[i] != v->panApplied[i];
    // The matrix is computed again only if a pan value differs from the one applied, flag 4 is set
    // or the caller insists.
    if (changed || (c->flags & 4) || recompute) {
      SndComputeSpeakerPanningMatrix(x, 0.0f, 0.0f, v->pan[3] != 0.0f, in, c->outputConfig, c->matrix);
      return;
    }
  }
  // Reached when the connection isn't panned or nothing changed. Without a previous matrix, the
  // current one is left as it stands.
  if (c->previousMatrix) memcpy(c->matrix, c->previousMatrix, floats * sizeof(float));
}

void SndPostSpeakerMatrixCallback(SndPlayingID playingID, float volume, CSndBusInputConnection* c) {
  // Does nothing without a playing ID registry or a matrix to hand over.
  if (!g_snd.playingIds || !c->matrix) return;
  SndPlayingIdNotifySpeakerMatrix(g_snd.playingIds, playingID, c->inputConfig, c->outputConfig, c->matrix, volume, c);
}
