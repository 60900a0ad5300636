/*
 * Turns speaker directions into a triangulated layout, pans directions over it, and adapts bus
 * requests to the shared panning code. Creation keeps two flat maps of the same sphere, angle
 * pairs A and B, because a flat map tears neighbours apart at its seam; panning then searches the
 * triangles of both against one set of unit vectors. A layout must be created before panning, is
 * only read by it, and must be released with the allocator that built it. The conversion and 2D
 * calls hold no state, while the device calls work on the tables of the device passed in.
 */
#include "sound/lower/SndPanningServices.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "sound/core/SndMemoryMgr.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = 1.57079632679490f;
constexpr float kTwoPi = 6.28318530717959f;
// Below this a horizontal cross product of two unit speaker vectors, or the
// horizontal length of a unit direction, is float rounding, not geometry.
constexpr float kDegenerateCross = 1e-6f;

// One correction step, so the result is in range only for input at most one turn outside it: 200
// degrees becomes -160.
float WrapAzimuth(float az) {
  if (az > kPi) az -= kTwoPi;
  if (az < -kPi) az += kTwoPi;
  return az;
}
float WrapElevation(float el) {
  if (el > kHalfPi) el -= kPi;
  if (el < -kHalfPi) el += kPi;
  return el;
}

// The rotated angle pair of a vector: azimuth about the vertical-forward
// plane, elevation towards the right.
void RotatedAngles(const float* v, float* pair) {
  // This system moves the seam from behind the listener to the front. Speakers at azimuth 150 and
  // -150 are 300 degrees apart in system A, but here they become (0, -30) and (0, 30), 60 degrees
  // apart. Straight down becomes the ordinary point (-90, 0) instead of a pole.
  const float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  float s = len > 0.0f ? -v[1] / len : 0.0f;
  // Rounding can push the quotient just past 1, where asinf returns NaN.
  s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
  pair[0] = WrapAzimuth(atan2f(v[2], -v[0]));
  pair[1] = WrapElevation(asinf(s));
}

// On failure the old array, count and capacity stay as they were, so the caller can carry on with
// what it has.
bool GrowTriangles(SndSpeakerTriangleArray* a) {
  const uint32_t capacity = a->uCapacity + 4;
  auto* items = static_cast<SndSpeakerTriangle*>(
      SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), sizeof(SndSpeakerTriangle) * capacity));
  if (!items) return false;
  if (a->pItems) {
    memcpy(items, a->pItems, sizeof(SndSpeakerTriangle) * a->uCount);
    SND::MemoryMgr::Release(SND::LowerEnginePoolId(), a->pItems);
  }
  a->pItems = items;
  a->uCapacity = capacity;
  return true;
}

// Determinant of (a, b, c) relative to q with the squared distances last:
// positive when q lies inside the circle through a counter-clockwise a, b, c.
float InCircle(const float* a, const float* b, const float* c, const float* q) {
  const float ax = a[0] - q[0], ay = a[1] - q[1];
  const float bx = b[0] - q[0], by = b[1] - q[1];
  const float cx = c[0] - q[0], cy = c[1] - q[1];
  const float a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  return ax * (by * c2 - b2 * cy) - ay * (bx * c2 - b2 * cx) + a2 * (bx * cy - by * cx);
}

// a . (b x c): the determinant of the matrix with columns a, b, c.
float Triple(const float* a, const float* b, const float* c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Gains of v over the three speaker vectors (Cramer's rule; zero for a flat
// triple).
void SolveTriangle(const float* la, const float* lb, const float* lc, const float* v, float* g) {
  const float det = Triple(la, lb, lc);
  // The zero gains are not negative, so the caller does not reject a flat triple; it stays a
  // candidate of norm 0 that any real solution beats.
  if (fabsf(det) < 0.0001f) {
    g[0] = g[1] = g[2] = 0.0f;
    return;
  }
  const float inv = 1.0f / det;
  g[0] = Triple(v, lb, lc) * inv;
  g[1] = Triple(la, v, lc) * inv;
  g[2] = Triple(la, lb, v) * inv;
}

}  // namespace

void SndTriangulateSpeakerLayout(const float* p, uint32_t count, SndSpeakerTriangleArray* out) {
  // Taking i < j < k visits each triple once and makes its corners distinct. The cost grows with
  // the fourth power of the count.
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = i + 1; j < count; ++j) {
      for (uint32_t k = j + 1; k < count; ++k) {
        const float* pi = p + 2 * i;
        const float* pj = p + 2 * j;
        const float* pk = p + 2 * k;
        // Twice the signed area of (i, j, k). A negative value means clockwise, and j and k are
        // then swapped, because the sign of InCircle holds only for counter-clockwise corners.
        // Points (0,0), (1,0), (0,1) give 1 and keep their order.
        const float d = (pk[0] - pi[0]) * (pi[1] - pj[1]) + (pj[0] - pi[0]) * (pk[1] - pi[1]);
        if (d == 0.0f) continue;
        const uint32_t b = d < 0.0f ? k : j;
        const uint32_t c = d < 0.0f ? j : k;
        bool empty = true;
        for (uint32_t q = 0; q < count && empty; ++q) {
          if (q == i || q == j || q == k) continue;
          // The tolerance lets points on the circle count as outside. The four corners of a square
          // give 0 for each other, so all four overlapping triangles are stored, and panning later
          // chooses among them.
          if (InCircle(pi, p + 2 * b, p + 2 * c, p + 2 * q) > 0.01f) empty = false;
        }
        if (!empty) continue;
        if (out->uCount == out->uCapacity && !GrowTriangles(out)) continue;
        SndSpeakerTriangle& t = out->pItems[out->uCount++];
        t.a = i;
        t.b = b;
        t.c = c;
        // Wrapped angles stay well within one full turn, so the first corner replaces these start
        // values.
        t.fMinAzimuth = t.fMinElevation = kTwoPi;
        t.fMaxAzimuth = t.fMaxElevation = -kTwoPi;
        for (const uint32_t s : {i, b, c}) {
          t.fMinAzimuth = fminf(t.fMinAzimuth, p[2 * s]);
          t.fMaxAzimuth = fmaxf(t.fMaxAzimuth, p[2 * s]);
          t.fMinElevation = fminf(t.fMinElevation, p[2 * s + 1]);
          t.fMaxElevation = fmaxf(t.fMaxElevation, p[2 * s + 1]);
        }
      }
    }
  }
}

void SndReleaseSpeakerTriangles(SndSpeakerTriangleArray* a) {
  if (a->pItems) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), a->pItems);
  *a = SndSpeakerTriangleArray{};
}

SNDRESULT SndCreateSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, const SndSpeakerRecord* speakers,
                                   uint32_t count, SndSpeakerLayout3D** outLayout) {
  *outLayout = nullptr;
  auto* layout = static_cast<SndSpeakerLayout3D*>(allocator->Malloc(sizeof(SndSpeakerLayout3D)));
  if (!layout) return SND_Fail;
  const uint32_t n = count + 1;
  *layout = SndSpeakerLayout3D{n, {}, {}, nullptr, nullptr, nullptr};
  // The pointers are null until here, so the failure path below releases only what was obtained;
  // Free may be handed null for the rest.
  layout->pVectors = static_cast<float*>(allocator->Malloc(sizeof(float) * 3 * n));
  layout->pAnglesA = static_cast<float*>(allocator->Malloc(sizeof(float) * 2 * n));
  layout->pAnglesB = static_cast<float*>(allocator->Malloc(sizeof(float) * 2 * n));
  if (!layout->pVectors || !layout->pAnglesA || !layout->pAnglesB) {
    SndReleaseSpeakerLayout3D(allocator, layout);
    return SND_Fail;
  }
  for (uint32_t j = 0; j < count; ++j) {
    const float az = WrapAzimuth(speakers[j].fAzimuth);
    const float el = WrapElevation(speakers[j].fElevation);
    float* v = layout->pVectors + 3 * j;
    v[0] = cosf(az) * cosf(el);
    v[1] = cosf(el) * sinf(az);
    v[2] = sinf(el);
    layout->pAnglesA[2 * j] = az;
    layout->pAnglesA[2 * j + 1] = el;
    RotatedAngles(v, layout->pAnglesB + 2 * j);
  }
  // The virtual speaker. When all speakers are at elevation 0 their points in system A lie on one
  // line and form no triangle without it.
  float* down = layout->pVectors + 3 * count;
  down[0] = -4.371139e-8f;
  down[1] = -0.0f;
  down[2] = -1.0f;
  layout->pAnglesA[2 * count] = 0.0f;
  layout->pAnglesA[2 * count + 1] = -kHalfPi;
  RotatedAngles(down, layout->pAnglesB + 2 * count);

  for (SndSpeakerTriangleArray* a : {&layout->trianglesA, &layout->trianglesB}) {
    // These arrays come from the engine pool, not the caller's allocator, because growing and
    // releasing them uses that pool. A failed allocation is not an error: capacity 0 makes the
    // first append try again.
    a->pItems = static_cast<SndSpeakerTriangle*>(
        SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), sizeof(SndSpeakerTriangle) * 2 * n));
    a->uCapacity = a->pItems ? 2 * n : 0;
  }
  SndTriangulateSpeakerLayout(layout->pAnglesA, n, &layout->trianglesA);
  SndTriangulateSpeakerLayout(layout->pAnglesB, n, &layout->trianglesB);
  *outLayout = layout;
  return SND_Success;
}

// Accepts null and partly built layouts. The layout object goes last because it holds the other
// pointers.
SNDRESULT SndReleaseSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, SndSpeakerLayout3D* layout) {
  if (!layout) return SND_Success;
  SndReleaseSpeakerTriangles(&layout->trianglesA);
  SndReleaseSpeakerTriangles(&layout->trianglesB);
  allocator->Free(layout->pVectors);
  allocator->Free(layout->pAnglesA);
  allocator->Free(layout->pAnglesB);
  allocator->Free(layout);
  return SND_Success;
}

SNDRESULT SndPanToSpeakerLayout3D(const SndSpeakerLayout3D* layout, float azimuth, float elevation,
                                  uint32_t outputs, float* outGains) {
  const float v[3] = {cosf(azimuth) * cosf(elevation), sinf(azimuth) * cosf(elevation), sinf(elevation)};
  for (uint32_t o = 0; o < outputs; ++o) outGains[o] = 0.0f;

  const SndSpeakerTriangle* winner = nullptr;
  float winnerGains[3] = {0.0f, 0.0f, 0.0f};
  float best = 0.0f;
  for (const SndSpeakerTriangleArray* a : {&layout->trianglesA, &layout->trianglesB}) {
    for (uint32_t t = 0; t < a->uCount; ++t) {
      const SndSpeakerTriangle& tri = a->pItems[t];
      float g[3];
      SolveTriangle(layout->pVectors + 3 * tri.a, layout->pVectors + 3 * tri.b, layout->pVectors + 3 * tri.c, v, g);
      // A negative gain means the direction lies outside this triangle.
      if (g[0] < 0.0f || g[1] < 0.0f || g[2] < 0.0f) continue;
      const float norm = sqrtf(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
      // Among overlapping triangles the largest gain norm wins, and a tie keeps the earlier one,
      // so system A goes first. The first candidate is taken even at norm 0, which lets a flat
      // triangle of two opposite speakers and the virtual one reach the equal share below.
      if (winner && norm <= best) continue;
      winner = &tri;
      best = norm;
      memcpy(winnerGains, g, sizeof(g));
    }
  }
  // No triangle holds the direction: the gains stay zero and the call still succeeds.
  if (!winner) return SND_Success;

  const uint32_t virtualSpeaker = layout->uSpeakerCount - 1;
  const uint32_t idx[3] = {winner->a, winner->b, winner->c};
  // With three real speakers the gains are used as solved, not scaled to unit power; a direction
  // exactly on a speaker gives 1 for it and 0 for the others.
  if (idx[0] != virtualSpeaker && idx[1] != virtualSpeaker && idx[2] != virtualSpeaker) {
    for (uint32_t s = 0; s < 3; ++s)
      if (idx[s] < outputs) outGains[idx[s]] = winnerGains[s];
    return SND_Success;
  }
  // A direction below the real speakers: panned in the horizontal plane
  // between the two real speakers of the triangle, at unit power.
  uint32_t real[2];
  uint32_t n = 0;
  // The corners are distinct, so the virtual speaker occurs once and exactly two real ones remain.
  for (const uint32_t s : idx)
    if (s != virtualSpeaker) real[n++] = s;
  const float* lp = layout->pVectors + 3 * real[0];
  const float* lq = layout->pVectors + 3 * real[1];
  const float d = lp[0] * lq[1] - lq[0] * lp[1];
  // Opposite speakers (no plane solution) and a direction with no
  // horizontal part (straight down: what is left is rounding) share equally.
  float gp = 0.70710677f, gq = 0.70710677f;
  if (fabsf(d) >= kDegenerateCross && sqrtf(v[0] * v[0] + v[1] * v[1]) >= kDegenerateCross) {
    // Solves v = p * lp + q * lq in x and y. For speakers at -30 and 30 degrees and a direction at
    // azimuth 0, elevation -45, d is 0.866 and p and q are both 0.408, which scale to 0.707 each.
    const float p = v[0] * lq[1] / d - v[1] * lq[0] / d;
    const float q = v[1] * lp[0] / d - v[0] * lp[1] / d;
    const float norm = sqrtf(p * p + q * q);
    if (norm > 0.0f && isfinite(norm)) {
      gp = p / norm;
      gq = q / norm;
    }
  }
  if (real[0] < outputs) outGains[real[0]] = gp;
  if (real[1] < outputs) outGains[real[1]] = gq;
  return SND_Success;
}

SndChannelConfig SndNormaliseSurroundPair(SndChannelConfig config) {
  if (SndChannelConfigType(config) != SND_CHANNEL_CONFIG_STANDARD) return config;
  uint32_t mask = SndChannelMask(config);
  const bool back = mask & (1u << 4), side = mask & (1u << 9);
  // With both pairs present they are distinct channels, and with neither there is nothing to move.
  if (back == side) return config;
  // Clears bits 4, 5, 9 and 10, then sets 9 and 10: mask 0x3F becomes 0x60F.
  mask = (mask & 0xFF9CF) | 0x600;
  return SndStandardChannelConfig(mask);
}

SNDRESULT SndComputeChannelConversion(SndChannelConfig in, SndChannelConfig out, float, float* outMatrix) {
  // Both sides are normalised, so a back pair on one and a side pair on the other meet as the same
  // channels.
  SndComputeChannelConversionMatrix(SndNormaliseSurroundPair(in), SndNormaliseSurroundPair(out), outMatrix);
  return SND_Success;
}

SNDRESULT SndComputePanning2D(float x, float y, float centre, SndChannelConfig in, SndChannelConfig out,
                              float* outMatrix) {
  x = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
  // Maps x from [-1, 1] to [0, 1], so the middle, 0, becomes 0.5.
  SndComputeSpeakerPanningMatrix(x * 0.5f + 0.5f, y, centre, true, SndNormaliseSurroundPair(in),
                                 SndNormaliseSurroundPair(out), outMatrix);
  return SND_Success;
}

SNDRESULT SndComputeSpeakerGainsOnDevice(SndOutputDevice* device, float azimuth, float spread, float focus,
                                         uint32_t inputs, SndChannelConfig out, float* outGains) {
  if (!device) return SND_Fail;
  SndSpeakerPanTable* table = nullptr;
  // The device gets its table for this speaker mask before any gains are computed. On failure the
  // gains are left untouched.
  const SNDRESULT r = SndOutputDeviceAddPanTable(device, SndChannelMask(out), &table);
  if (r != SND_Success) return r;
  // The caller's buffer must hold one matrix stride of floats per input.
  memset(outGains, 0, sizeof(float) * inputs * SndMatrixStride(out));
  if (inputs) SndComputePanGains(azimuth, spread, focus, outGains, inputs, out, device);
  return SND_Success;
}

// Unlike the gains call above, this one adds no pan table itself and passes the result code
// through.
SNDRESULT SndComputeSpeakerVolumesOnDevice(SndOutputDevice* device, float azimuth, SndChannelConfig out,
                                           float* outGains) {
  if (!device) return SND_Fail;
  return SndComputePanGainsFromDevice(device, azimuth, out, outGains);
}

