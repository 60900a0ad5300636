// Speaker panning: tables, direction gains, spread, the positional 2D
// matrix and channel conversion.
#include "sound/hierarchy/SndPanning.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

float SndPanTable[129];

namespace {

using namespace sndhier;

constexpr double kPi = 3.14159265358979323846;
constexpr float kHalfRoot = 0.70710677f;

struct TableInit {
  TableInit() { SndBuildPanTable(); }
} g_tableInit;

// Gains towards front left and front right of a speaker bit (pair) and
// towards a centre-only output (mono); bits without an entry give none.
bool PairOf(uint32_t bit, float* l, float* r) {
  switch (bit) {
    case SND_SPEAKER_FRONT_LEFT:
      *l = 1, *r = 0;
      return true;
    case SND_SPEAKER_FRONT_RIGHT:
      *l = 0, *r = 1;
      return true;
    case SND_SPEAKER_FRONT_CENTER:
      *l = *r = kHalfRoot;
      return true;
    default:
      return false;
  }
}
bool MonoOf(uint32_t bit, float* g) {
  if (bit != SND_SPEAKER_FRONT_LEFT && bit != SND_SPEAKER_FRONT_RIGHT) return false;
  *g = kHalfRoot;
  return true;
}

// Adds one direction (pi/256 steps, positive to the left) into a row whose
// first two outputs are left and right.
void Accumulate(int32_t v, const SndOutputDevice* d, const SndSpeakerPanTable* table, float* row) {
  if (!d || d->panningWord == 1 || !table) {
    int32_t r = ((v + 128) % 512 + 512) % 512;
    if (r > 255) r = 512 - r;
    float t = SndPanTable[r / 2];
    row[0] += t;
    row[1] += 1 - t;
    return;
  }
  int32_t r = (v % 512 + 512) % 512;
  int32_t m = r <= 256 ? r : 512 - r;
  float p0 = table->gains[m][0], p1 = table->gains[m][1];
  if ((r <= 256) != (uint32_t(m) > d->angles[0])) {
    row[0] += p1;
    row[1] += p0;
  } else {
    row[0] += p0;
    row[1] += p1;
  }
}

// A direction in pi/256 steps (positive to the left), brought within one
// turn: the accumulation takes it modulo 512, and so a huge azimuth keeps
// its direction and one that is not a number counts as straight ahead.
float TurnSteps(float azimuth) {
  const float p = fmodf(azimuth * float(-256.0 / kPi), 512.0f);
  return p == p ? p : 0.0f;
}

int32_t AzimuthSteps(float azimuth) {
  float p = TurnSteps(azimuth);
  return p > 0 ? int32_t(p + 0.5f) : int32_t(p - 0.5f);
}

// A percentage of the spread or focus: 0 to 100, 0 when not a number.
float Percent(float v) { return v > 0.0f ? fminf(v, 100.0f) : 0.0f; }

uint32_t SpeakerMaskForTable(uint32_t mask) { return mask & ~(SND_SPEAKER_FRONT_CENTER | SND_SPEAKER_LOW_FREQUENCY); }

}  // namespace

void SndBuildPanTable() {
  for (int i = 0; i <= 128; ++i) {
    double s = sin(double(i) * kPi / 256.0);
    SndPanTable[i] = float(s * s);
  }
}

// --- speaker angles -----------------------------------------------------------------

SNDRESULT SndConvertSpeakerAngles(const float* degrees, uint32_t count, uint32_t* units, uint32_t* minGap) {
  uint32_t gap = 0;
  for (uint32_t i = 0; i < count; ++i) {
    float u = degrees[i] * 1.4222223f + 0.5f;
    if (!(u >= 0.0f) || u > 256.0f) return SND_Fail;
    units[i] = uint32_t(u);
    if (units[i] > 255 || (i == 0 && units[i] > 127)) return SND_Fail;
    if (i > 0 && (units[i] <= units[i - 1] || units[i] - units[i - 1] > 255)) return SND_Fail;
    uint32_t g = i == 0 ? units[0] : units[i] - units[i - 1];
    if (i == 0 || g < gap) gap = g;
  }
  if (count >= 2 && 512 - 2 * units[count - 1] < gap) gap = 512 - 2 * units[count - 1];
  if (minGap) *minGap = gap;
  return SND_Success;
}

void SndSpeakerAnglesToDegrees(const uint32_t* units, uint32_t count, float* degrees) {
  for (uint32_t i = 0; i < count; ++i) degrees[i] = float(units[i]) * 0.703125f;
}

void SndGetDefaultSpeakerAngles(float out[2]) { out[0] = out[1] = 45.0f; }

void SndBuildSpeakerPanTable(uint32_t mask, const uint32_t* angles, SndSpeakerPanTable* out) {
  out->mask = mask;
  uint32_t n = uint32_t(__builtin_popcount(SpeakerMaskForTable(mask)));
  // One angle per pair of speakers; a mask naming more speakers than a
  // device has angles for (a layout word out of a bank) uses the angles
  // there are.
  uint32_t pairs = n / 2 ? n / 2 : 1;
  if (pairs > SND_MAX_SPEAKER_ANGLES) pairs = SND_MAX_SPEAKER_ANGLES;
  memset(out->gains, 0, sizeof out->gains);
  // One sector: steps [from, to] of the table, centred at `centre` steps,
  // half-span phi.
  auto sector = [&](int32_t from, int32_t to, double centre, double phi) {
    if (from < 0) from = 0;
    if (to > 256) to = 256;
    for (int32_t j = from; j <= to; ++j) {
      double delta = double(j) * kPi / 256.0 - centre * kPi / 256.0;
      double a = sin(phi - delta), b = sin(phi + delta);
      double sum = a * a + b * b;
      out->gains[j][0] = float(sum > 0 ? a * a / sum : 0.5);
      out->gains[j][1] = float(sum > 0 ? b * b / sum : 0.5);
    }
  };
  int32_t first = int32_t(angles[0]);
  sector(0, first, 0.0, double(first) * kPi / 256.0);
  for (uint32_t i = 0; i + 1 < pairs; ++i) {
    int32_t a = int32_t(angles[i]), b = int32_t(angles[i + 1]);
    sector(a + 1, b, (a + b) / 2.0, double(b - a) * kPi / 512.0);
  }
  int32_t last = int32_t(angles[pairs - 1]);
  if (last <= 128) {
    for (int32_t j = last + 1; j < 256 - last; ++j) out->gains[j][0] = 1, out->gains[j][1] = 0;
    for (int32_t j = 256 - last > last + 1 ? 256 - last : last + 1; j <= 256; ++j) {
      out->gains[j][0] = out->gains[256 - j][1];
      out->gains[j][1] = out->gains[256 - j][0];
    }
  } else {
    sector(last + 1, 256, 256.0, double(256 - last) * kPi / 256.0);
  }
}

// --- output devices -------------------------------------------------------------------

SNDRESULT SndOutputDeviceInit(SndOutputDevice* d, uint32_t type, uint32_t id) {
  memset(d, 0, sizeof *d);
  d->type = type;
  d->id = id;
  d->listenerMask = 1;
  d->panningWord = 1;
  float angles[2];
  SndGetDefaultSpeakerAngles(angles);
  return SndOutputDeviceSetSpeakerAngles(d, angles, 1);
}

void SndOutputDeviceTerm(SndOutputDevice* d) {
  while (SndSpeakerPanTable* t = d->tables) {
    d->tables = t->next;
    FreeArray(t);
  }
}

SNDRESULT SndOutputDeviceSetSpeakerAngles(SndOutputDevice* d, const float* degrees, uint32_t count) {
  if (count > SND_MAX_SPEAKER_ANGLES) return SND_Fail;
  uint32_t units[SND_MAX_SPEAKER_ANGLES], gap = 0;
  SNDRESULT r = SndConvertSpeakerAngles(degrees, count, units, &gap);
  if (r != SND_Success) return r;
  memcpy(d->angles, units, count * sizeof *units);
  d->angleCount = count;
  d->reciprocalMinGap = gap ? 1.0f / float(gap) : 0.0f;
  SndOutputDeviceTerm(d);  // tables of the old angles
  return SND_Success;
}

SndSpeakerPanTable* SndOutputDeviceFindPanTable(const SndOutputDevice* d, uint32_t mask) {
  for (SndSpeakerPanTable* t = d->tables; t; t = t->next)
    if (t->mask == mask) return t;
  return nullptr;
}

SNDRESULT SndOutputDeviceAddPanTable(SndOutputDevice* d, uint32_t mask, SndSpeakerPanTable** out) {
  SndSpeakerPanTable* t = SndOutputDeviceFindPanTable(d, mask);
  if (!t) {
    t = static_cast<SndSpeakerPanTable*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndSpeakerPanTable)));
    if (!t) return SND_Fail;
    SndBuildSpeakerPanTable(mask, d->angles, t);
    t->next = d->tables;
    d->tables = t;
  }
  if (out) *out = t;
  return SND_Success;
}

// --- gains of a direction ----------------------------------------------------------------

SNDRESULT SndComputePanGainsFromDevice(SndOutputDevice* d, float azimuth, SndChannelConfig out, float* gains) {
  SndSpeakerPanTable* t = nullptr;
  SNDRESULT r = SndOutputDeviceAddPanTable(d, SndChannelMask(out), &t);
  if (r != SND_Success) return r;
  uint32_t n = SndChannelCount(out);
  memset(gains, 0, n * sizeof *gains);
  if (n < 2) {
    if (n) gains[0] = 1.0f;
    return SND_Success;
  }
  Accumulate(AzimuthSteps(azimuth), d, t, gains);
  for (uint32_t i = 0; i < n; ++i) gains[i] = sqrtf(gains[i]);
  return SND_Success;
}

void SndComputePanGains(float azimuth, float spread, float focus, float* matrix, uint32_t n, SndChannelConfig out,
                        const SndOutputDevice* d) {
  const uint32_t outs = SndChannelCount(out), stride = SndMatrixStride(out);
  if (outs == 1) {
    for (uint32_t i = 0; i < n; ++i) {
      memset(matrix + i * stride, 0, stride * sizeof(float));
      matrix[i * stride] = 1.0f;
    }
    return;
  }
  if (!n || !outs) return;
  const SndSpeakerPanTable* table = d ? SndOutputDeviceFindPanTable(d, SndChannelMask(out)) : nullptr;
  const float G = d ? d->reciprocalMinGap : 0.0f;
  const float A = TurnSteps(azimuth);
  const float W = 2.56f * Percent(spread) / float(n);
  const float F = 1.0f - 0.01f * Percent(focus);
  float wg = W * G + 1.0f;
  const uint32_t u = (wg > 0 ? uint32_t(wg) : 0) + 1;
  const float D = 2.0f * F * W / float(u);
  static const uint8_t kOrder[5][5] = {{0}, {0, 1}, {0, 2, 1}, {2, 0, 1, 3}, {3, 0, 2, 1, 4}};
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t rowIndex = n <= 5 ? kOrder[n - 1][i] : i;
    float* row = matrix + rowIndex * stride;
    memset(row, 0, stride * sizeof(float));
    const float P = A + W * float(int32_t(n) - 1 - 2 * int32_t(i));
    for (uint32_t k = 0; k < u; ++k) {
      float dir = P + D * ((float(u) - 1.0f) * 0.5f - float(k));
      Accumulate(int32_t(dir + 512.0f + 0.5f) - 512, d, table, row);
    }
    const float scale = 1.0f / float(u * n);
    for (uint32_t c = 0; c < outs; ++c) row[c] = sqrtf(row[c] * scale);
  }
}

// --- 2D matrices ---------------------------------------------------------------------

namespace {

// Without panning: a layout sent through its speakers' pairs (stereo
// output) or mono coefficients (centre output).
void Convert(SndChannelConfig in, SndChannelConfig out, float* m, uint32_t stride) {
  const uint32_t ins = SndChannelCount(in), outs = SndChannelCount(out), outMask = SndChannelMask(out);
  if (ins == 1) {
    if (outs == 1) m[0] = 1.0f;
    else if (outs >= 2) m[0] = m[1] = kHalfRoot;
    return;
  }
  uint32_t row = 0;
  for (uint32_t bit = 1; bit && row < ins; bit <<= 1) {
    if (!(SndChannelMask(in) & bit)) continue;
    float* r = m + row++ * stride;
    float l, rr, g;
    if (outMask == SND_SPEAKER_SETUP_STEREO && PairOf(bit, &l, &rr)) {
      r[0] += l;
      r[1] += rr;
    } else if (outMask == SND_SPEAKER_FRONT_CENTER && MonoOf(bit, &g)) {
      r[0] += g;
    }
  }
}

// Zeroes the matrix; layouts of different types stay zero and two
// anonymous ones get the identity (true: nothing more to do).
bool MatrixByType(SndChannelConfig in, SndChannelConfig out, float* m) {
  const uint32_t ins = SndChannelCount(in), outs = SndChannelCount(out), stride = SndMatrixStride(out);
  memset(m, 0, ins * stride * sizeof(float));
  if (SndChannelConfigType(in) != SndChannelConfigType(out)) return true;
  if (SndChannelConfigType(in) != SND_CHANNEL_CONFIG_ANONYMOUS) return false;
  for (uint32_t i = 0; i < ins && i < outs; ++i) m[i * stride + i] = 1.0f;
  return true;
}

}  // namespace

void SndComputeSpeakerPanningMatrix(float x, float, float, bool panner, SndChannelConfig in, SndChannelConfig out,
                                    float* m) {
  const uint32_t ins = SndChannelCount(in), outs = SndChannelCount(out), stride = SndMatrixStride(out);
  if (MatrixByType(in, out, m)) return;
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  if (!panner || outs <= 1) {
    Convert(in, out, m, stride);
    return;
  }
  const float wl = sqrtf(1.0f - x), wr = sqrtf(x);
  if (ins == 1) {
    m[0] = wl;
    m[1] = wr;
    return;
  }
  // Only a front-left/front-right input keeps energy: each of its two
  // speakers goes to itself, weighted, then through its pair.
  if (SndChannelMask(in) != SND_SPEAKER_SETUP_STEREO) return;
  const uint32_t outMask = SndChannelMask(out);
  for (uint32_t row = 0; row < 2; ++row) {
    const uint32_t bit = row ? SND_SPEAKER_FRONT_RIGHT : SND_SPEAKER_FRONT_LEFT;
    const float v = row ? wr : wl;
    float l, r, g;
    if (outMask == SND_SPEAKER_SETUP_STEREO && PairOf(bit, &l, &r)) {
      m[row * stride] += v * l;
      m[row * stride + 1] += v * r;
    } else if (outMask == SND_SPEAKER_FRONT_CENTER && MonoOf(bit, &g)) {
      m[row * stride] += v * g;
    }
  }
}

void SndComputeChannelConversionMatrix(SndChannelConfig in, SndChannelConfig out, float* m) {
  if (MatrixByType(in, out, m)) return;
  Convert(in, out, m, SndMatrixStride(out));
}
