/*
 * Places a mono signal around the head with a gain, a delay and a filter per ear.
 * SpLookupDirection turns angles, a side or a speaker index into one such set, taking the nearest
 * table point or blending several. SpBinauralSource::Configure hands that set to its smoothed
 * gains, delays and filters, and Process applies them, with the gains alone or with the full
 * chain. A change between those two modes is cross-faded over several blocks, so Process keeps the
 * previous mode and the fade position between calls. Until the first Configure after a Reset,
 * Process just passes the input at half level to both ears.
 */
#include "sound/partner/3d/SpatialBinaural.h"

#include <math.h>
#include <string.h>

namespace spatial_core {

namespace {

#include "sound/partner/3d/SpatialDirectionFilters.inc"

// One row per elevation -90, -60 ... 90.
struct Row {
  // Index in kEntries of the row's first point; the row's other points follow in order of azimuth.
  uint8_t first;
  // Azimuth of that first point: 15 on the rows at -30 and 30, which are shifted by half a step
  // against the others.
  uint8_t offset;
  uint16_t step;
};
// The table holds azimuths 0 to 180 only, 1 + 7 + 6 + 7 + 6 + 7 + 1 = 35 points; the other half
// comes from mirroring. A step of 360 leaves each pole a single point.
constexpr Row kRows[7] = {{0, 0, 360}, {1, 0, 30}, {8, 15, 30}, {14, 0, 30}, {21, 15, 30}, {27, 0, 30}, {34, 0, 360}};

struct GainsAndDelay {
  float nearGain, farGain;
  uint8_t farDelay;
};
constexpr GainsAndDelay kEntries[35] = {
    {0.0889f, 0.0698f, 0},  {0.6129f, 0.5772f, 0},  {0.6405f, 0.3696f, 6},  {0.4616f, 0.1107f, 11},
    {0.3082f, 0.0646f, 15}, {0.3478f, 0.1322f, 11}, {0.3652f, 0.2417f, 6},  {0.3958f, 0.3972f, 0},
    {0.7664f, 0.4243f, 5},  {0.9458f, 0.1898f, 15}, {1.0795f, 0.0705f, 23}, {1.1545f, 0.0853f, 23},
    {0.8692f, 0.1864f, 15}, {0.5304f, 0.4109f, 5},  {0.7088f, 0.7088f, 0},  {1.1434f, 0.2994f, 12},
    {1.1378f, 0.1198f, 22}, {1.4051f, 0.1138f, 29}, {1.5489f, 0.1104f, 22}, {0.9533f, 0.2293f, 12},
    {0.5999f, 0.5003f, 0},  {1.0447f, 0.4567f, 5},  {1.1653f, 0.2421f, 15}, {1.0566f, 0.1767f, 22},
    {1.1733f, 0.1280f, 22}, {0.9515f, 0.1822f, 15}, {0.4756f, 0.3254f, 5},  {0.7624f, 0.7228f, 0},
    {1.1365f, 0.4441f, 6},  {1.2248f, 0.2927f, 11}, {0.9870f, 0.2189f, 15}, {0.7853f, 0.2467f, 11},
    {0.6362f, 0.3481f, 6},  {0.5302f, 0.4762f, 0},  {0.6077f, 0.6476f, 0},
};

// The side speaker (entry 17's filters) and the three loudspeaker records.
constexpr GainsAndDelay kSide = {1.4051f, 0.1138f, 29};
constexpr GainsAndDelay kSpeakers[3] = {{0.7699f, 0.7425f, 0}, {1.1277f, 0.2039f, 16}, {1.4713f, 0.1304f, 22}};
struct SpeakerChoice {
  int record;
  bool mirrored;
};
// Indexed by speaker number. The records describe sources on the left, so the right-hand speakers
// reuse them with the ears swapped.
constexpr SpeakerChoice kSpeakerChoice[5] = {{0, false}, {1, false}, {1, true}, {2, false}, {2, true}};

// A record copied into a result: the source side on the left unless mirrored.
void FromRecord(SpDirectionFilter* out, const GainsAndDelay& g, const float* cNear, const float* cFar, bool mirrored,
                int32_t order) {
  const int nearEar = mirrored ? 1 : 0, farEar = 1 - nearEar;
  out->gain[nearEar] = g.nearGain;
  out->gain[farEar] = g.farGain;
  out->delay[nearEar] = 0;
  out->delay[farEar] = g.farDelay;
  out->order = order;
  // With order 0 the coefficients in out are left as they were, so a caller must look at order
  // before using them.
  if (order == 8) {
    memcpy(out->coefficients[nearEar], cNear, 8 * sizeof(float));
    memcpy(out->coefficients[farEar], cFar, 8 * sizeof(float));
  }
}

struct GridPoint {
  int azimuth, elevation, row;
};

// The nearest table point of integer angles.
GridPoint Quantise(int a, int e) {
  e = e < -90 ? -90 : (e > 90 ? 90 : e);
  // Rounds to the nearest row: 14 gives 119 / 30 = 3, elevation 0, and 15 gives 120 / 30 = 4,
  // elevation 30.
  const int row = (e + 105) / 30;
  const int qe = 30 * row - 90;
  if (a >= 360) a = 0;
  if (qe == 90 || qe == -90 || e == 90 || e == -90) a = 0;
  int qa;
  if (qe == 30 || qe == -30) {
    // On the shifted rows the points lie at 15, 45 and so on to 345, so plain division finds the
    // nearest: 100 gives 105.
    qa = 30 * (a / 30) + 15;
    if (qa >= 360) qa = 15;
  } else {
    // On the other rows half a step is added before dividing: 100 gives 90 and 105 gives 120. From
    // 345 upwards the result is 360, which wraps to 0.
    qa = 30 * ((a + 15) / 30);
    if (qa >= 360) qa = 0;
  }
  return GridPoint{qa, qe, row};
}

int LookupNearest(SpDirectionFilter* out, int a, int e, int32_t order) {
  if (a < 0 || a > 360 || e < -90 || e > 90 || (order != 8 && order != 0)) return 1;
  GridPoint p = Quantise(a, e);
  const bool mirrored = p.azimuth >= 181;
  // Folds the right half onto the stored left half. Azimuth 270 at elevation 0 becomes 90, entry
  // 14 + 90 / 30 = 17, with the ears swapped.
  if (mirrored) p.azimuth = 360 - p.azimuth;
  const Row& row = kRows[p.row];
  const int entry = row.first + (p.azimuth - row.offset) / row.step;
  FromRecord(out, kEntries[entry], kSpDirectionCoefficients[entry][0], kSpDirectionCoefficients[entry][1], mirrored,
             order);
  return 0;
}

bool IsRowElevation30(double e) { return e == 30.0 || e == -30.0; }

// The unwrapped lower neighbour of azimuth a on the row of elevation r.
double LowerNeighbour(double a, double r) {
  // The result can be negative, as for azimuth 5 on a shifted row, which gives -15. Callers need
  // it unwrapped to measure distances and wrap it only for the lookup.
  return IsRowElevation30(r) ? 30.0 * floor((a - 15.0) / 30.0) + 15.0 : 30.0 * floor(a / 30.0);
}
int WrapAzimuth(double a) {
  if (a < 0.0) return int(a) + 360;
  if (a >= 360.0) return int(a) - 360;
  return int(a);
}

struct WeightedPoint {
  int azimuth, elevation;
  double weight;
};

void Combine(SpDirectionFilter* out, const WeightedPoint* points, int count, int32_t order) {
  double gain[2] = {0, 0}, delay[2] = {0, 0}, coeff[2][8] = {};
  for (int k = 0; k < count; ++k) {
    const double w = isnan(points[k].weight) ? 0.0 : points[k].weight;
    SpDirectionFilter part;
    // Cleared because the lookup's result is not checked: a point that failed would then add
    // nothing instead of stale values.
    memset(&part, 0, sizeof part);
    // Uses order 8 whatever the caller asked for, so every part has its coefficients filled before
    // they are summed.
    LookupNearest(&part, points[k].azimuth, points[k].elevation, 8);
    for (int ear = 0; ear < 2; ++ear) {
      gain[ear] += w * part.gain[ear];
      delay[ear] += w * part.delay[ear];
      for (int j = 0; j < 8; ++j) coeff[ear][j] += w * part.coefficients[ear][j];
    }
  }
  for (int ear = 0; ear < 2; ++ear) {
    out->gain[ear] = float(gain[ear]);
    // Delays are whole numbers, so the blend is rounded: 15 and 22 at equal weight give 18.5 and
    // become 19. The clamp keeps the value within uint8_t.
    const double d = floor(delay[ear] + 0.5);
    out->delay[ear] = uint8_t(d < 0.0 ? 0.0 : (d > 255.0 ? 255.0 : d));
    if (order == 8)
      for (int j = 0; j < 8; ++j) out->coefficients[ear][j] = isnan(coeff[ear][j]) ? 0.0f : float(coeff[ear][j]);
  }
  out->order = order;
}

int LookupInterpolated(SpDirectionFilter* out, float azimuth, float elevation, int32_t order) {
  if (!(azimuth >= 0.0f && azimuth <= 360.0f && elevation >= -90.0f && elevation <= 90.0f)) return 1;
  if (order != 8 && order != 0) return 1;
  double a = azimuth, e = elevation;
  if (a >= 360.0) a = 0.0;
  if (e == 90.0 || e == -90.0) a = 0.0;
  const GridPoint q = Quantise(int(a), int(e));
  // An angle pair that is itself a table point needs no blending and gives the stored record
  // unchanged.
  if (double(q.azimuth) == a && double(q.elevation) == e) return LookupNearest(out, int(a), int(e), order);

  WeightedPoint points[3];
  if (e == -60.0 || e == -30.0 || e == 0.0 || e == 30.0 || e == 60.0) {
    // On a row only the two neighbours in azimuth count. Azimuth 100 at elevation 0 weights 90 by
    // 2/3 and 120 by 1/3.
    const double lower = LowerNeighbour(a, e), t = (a - lower) / 30.0;
    points[0] = {WrapAzimuth(lower), int(e), 1.0 - t};
    points[1] = {WrapAzimuth(lower + 30.0), int(e), t};
    Combine(out, points, 2, order);
    return 0;
  }
  const int te = int(e);
  if (te >= -60 && te <= 60) {
    // Between two rows, whose points are half a step apart, the direction lies in a triangle with
    // two corners on one row and its apex on the other. Azimuth 100, elevation 10 uses 90 and 120
    // at elevation 0 with weights 1/2 and 1/6, and 105 at elevation 30 with 1/3.
    const double r0 = 30.0 * floor(e / 30.0), r1 = r0 + 30.0;
    const double lower0 = LowerNeighbour(a, r0), lower1 = LowerNeighbour(a, r1);
    double baseE = r0, baseLower = lower0, otherE = r1, otherLower = lower1;
    // The base row starts as the one whose lower neighbour is closer to a, so only the triangle's
    // left edge has to be tested next.
    if (lower1 > lower0) baseE = r1, baseLower = lower1, otherE = r0, otherLower = lower0;
    WeightedPoint apex;
    // The edge rises 30 degrees over 15 of azimuth, hence the factor 2. Beyond it the rows swap
    // roles: azimuth 92, elevation 20 takes 75 and 105 at elevation 30 as the base and 90 at
    // elevation 0 as the apex.
    if (fabs(e - baseE) > 2.0 * (a - baseLower)) {
      apex = {WrapAzimuth(baseLower), int(baseE), 0.0};
      baseE = otherE;
      baseLower = otherLower;
    } else {
      apex = {WrapAzimuth(otherLower + 30.0), int(otherE), 0.0};
    }
    const double t = (a - baseLower) / 30.0, v = fabs(e - baseE) / 30.0;
    points[0] = {WrapAzimuth(baseLower), int(baseE), 1.0 - t - v / 2.0};
    points[1] = {WrapAzimuth(baseLower + 30.0), int(baseE), t - v / 2.0};
    apex.weight = v;
    points[2] = apex;
    Combine(out, points, 3, order);
    return 0;
  }
  // Towards a pole, two points of the 60-degree row are blended with the single pole point.
  // Azimuth 100, elevation 75 weights 90 by 1/3, 120 by 1/6 and the pole by 1/2.
  const double base = e > 0.0 ? 60.0 : -60.0;
  const double lower = LowerNeighbour(a, base), t = (a - lower) / 30.0, v = fabs(e - base) / 30.0;
  points[0] = {WrapAzimuth(lower), int(base), (1.0 - v) * (1.0 - t)};
  points[1] = {WrapAzimuth(lower + 30.0), int(base), (1.0 - v) * t};
  points[2] = {0, base > 0.0 ? 90 : -90, v};
  Combine(out, points, 3, order);
  return 0;
}

}  // namespace

SpDirectionEntry SpDirectionTableEntry(int entry) {
  return SpDirectionEntry{kEntries[entry].nearGain, kEntries[entry].farGain, kEntries[entry].farDelay,
                          kSpDirectionCoefficients[entry][0], kSpDirectionCoefficients[entry][1]};
}

int SpLookupDirection(SpDirectionFilter* out, int32_t kind, float azimuth, float elevation, int32_t order,
                      int32_t selector, int32_t sideOrIndex) {
  switch (kind) {
    case SP_LOOKUP_NEAREST: {
      // Out-of-range angles (and NaN) fail before they are truncated.
      if (!(azimuth > -1.0f && azimuth < 361.0f && elevation > -91.0f && elevation < 91.0f)) return 1;
      return LookupNearest(out, int(azimuth), int(elevation), order);
    }
    case SP_LOOKUP_INTERPOLATED:
      return LookupInterpolated(out, azimuth, elevation, order);
    case SP_LOOKUP_SIDE:
      if (selector != 0 || (sideOrIndex != 0 && sideOrIndex != 1)) return 1;
      // The angles and the requested order are ignored here; the result has order 8.
      FromRecord(out, kSide, kSpDirectionCoefficients[17][0], kSpDirectionCoefficients[17][1], sideOrIndex == 1, 8);
      return 0;
    case SP_LOOKUP_SPEAKER: {
      if (selector != 0 || sideOrIndex < 0 || sideOrIndex > 4) return 1;
      const SpeakerChoice c = kSpeakerChoice[sideOrIndex];
      FromRecord(out, kSpeakers[c.record], kSpSpeakerCoefficients[c.record][0], kSpSpeakerCoefficients[c.record][1],
                 c.mirrored, 8);
      return 0;
    }
    default:
      return 1;
  }
}

// --- processor ------------------------------------------------------------------

SpBinauralSource::SpBinauralSource() { Reset(); }

void SpBinauralSource::Reset() {
  for (int ear = 0; ear < 2; ++ear) {
    m_gain[ear].Unset();
    m_delay[ear].SetDelayNow(0);
    m_filter[ear].Unset();
  }
  m_eq.Disable();
  m_configured = 0;
  m_fading = 0;
  m_previousMode = 0;
  m_mode = 0;
}

int SpBinauralSource::Configure(uint8_t immediate, const SpBinauralSettings& s) {
  const bool first = !m_configured;
  m_mode = s.mode;
  m_unity = s.unity;
  m_pan[0] = s.panLeft;
  m_pan[1] = s.panRight;
  m_configured = 1;
  // The first configuration after a Reset is applied at once, because there is no earlier
  // direction to glide from.
  const uint8_t now = first ? 1 : immediate;
  if (m_mode != SP_MODE_GAINS && m_mode != SP_MODE_FULL) return 0;
  SpDirectionFilter f;
  if (SpLookupDirection(&f, s.kind, s.azimuth, s.elevation, s.order, s.selector, s.sideOrIndex) != 0) {
    // Earlier gains, delays and filters stay in place, and Process applies just the gains once no
    // cross-fade is running.
    m_mode = SP_MODE_NONE;
    return 1;
  }
  // A source heard first with gains only starts on the gains-only side of
  // the cross-fade, one heard first in full on the other.
  if (first) m_position = m_mode == SP_MODE_GAINS ? 1.0f : 0.0f;
  // Set in both modes, so the gains keep following the direction; delays, filters and equaliser
  // are updated in full mode only.
  for (int ear = 0; ear < 2; ++ear) m_gain[ear].Set(now, f.gain[ear] * kSpGainNormal);
  if (m_mode == SP_MODE_FULL) {
    for (int ear = 0; ear < 2; ++ear) {
      if (now == 1)
        m_delay[ear].SetDelayNow(f.delay[ear]);
      else
        m_delay[ear].SetDelayTarget(f.delay[ear]);
      m_filter[ear].SetCoefficients(now, f.order, f.coefficients[ear], 1);
    }
    m_eqSelect.enabled = s.correctionEq;
    m_eqSelect.customGains = 0;
    m_eq.Configure(m_eqSelect);
  }
  return 0;
}

// Works in place on signals that already carry the ear gains: a filter and then a delay per ear,
// and last the equaliser over both.
void SpBinauralSource::FullChain(float* left, float* right, uint32_t count) {
  m_filter[0].Process(left, count);
  m_delay[0].Process(left, count);
  m_filter[1].Process(right, count);
  m_delay[1].Process(right, count);
  m_eq.Process(left, right, count);
}

void SpBinauralSource::Process(float* outLeft, float* outRight, const float* in, uint32_t count) {
  if (!m_configured) {
    for (uint32_t i = 0; i < count; ++i) outLeft[i] = outRight[i] = 0.5f * in[i];
    return;
  }
  if (m_mode == SP_MODE_FIXED_PAN) {
    const float scale = m_unity ? 2.0f : 1.0f, gl = m_pan[0] * scale, gr = m_pan[1] * scale;
    for (uint32_t i = 0; i < count; ++i) {
      outLeft[i] = gl * in[i];
      outRight[i] = gr * in[i];
    }
    return;
  }
  const float level = m_unity ? 1.0f : 0.5f;
  float gl = 0.0f, gr = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    // The gains advance once per 128 samples, counted from the start of the call: a block of 300
    // steps at 0, 128 and 256.
    if ((i & 127) == 0) {
      gl = m_gain[0].Next();
      gr = m_gain[1].Next();
    }
    const float x = level * in[i];
    outLeft[i] = x * gl;
    outRight[i] = x * gr;
  }
  // Only a change of mode starts a fade. If the mode flips back halfway, the step changes sign and
  // the fade returns from the current position without a jump.
  if (m_previousMode == SP_MODE_GAINS && m_mode == SP_MODE_FULL) {
    m_fading = 1;
    m_step = -1.0f / 4096.0f;
  } else if (m_previousMode == SP_MODE_FULL && m_mode == SP_MODE_GAINS) {
    m_fading = 1;
    m_step = 1.0f / 4096.0f;
  } else if (!m_fading) {
    m_previousMode = m_mode;
    if (m_mode == SP_MODE_FULL) FullChain(outLeft, outRight, count);
    return;
  }
  m_previousMode = m_mode;
  // The outputs keep the gains-only signal while the scratch copy goes through the full chain, so
  // both versions exist for the mix below.
  memcpy(m_scratch.left, outLeft, count * sizeof(float));
  memcpy(m_scratch.right, outRight, count * sizeof(float));
  FullChain(m_scratch.left, m_scratch.right, count);
  for (uint32_t i = 0; i < count; ++i) {
    if (m_fading) {
      m_position += m_step;
      // From 1.0, 4096 steps reach exactly 0.0, which still counts as fading; the next step goes
      // below zero, is clamped and ends the fade.
      if (!(m_position >= 0.0f)) {
        m_position = 0.0f;
        m_fading = 0;
      } else if (m_position > 1.0f) {
        m_position = 1.0f;
        m_fading = 0;
        for (int ear = 0; ear < 2; ++ear) {
          // Once the fade to gains is over the chain no longer runs, so its delays and filters are
          // cleared rather than left holding old sound for the next fade to full.
          m_delay[ear].SetDelayNow(0);
          m_filter[ear].Unset();
        }
        m_eq.Disable();
      }
    }
    // Position 1 is the gains-only signal and 0 the full chain; the two weights always add up to
    // 1.
    const float p = m_position, q = 1.0f - m_position;
    outLeft[i] = p * outLeft[i] + q * m_scratch.left[i];
    outRight[i] = p * outRight[i] + q * m_scratch.right[i];
  }
}

}  // namespace spatial_core
