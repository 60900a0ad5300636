/*
 * Renders a voice of noise that moves along a path: noise feeds a bank of resonators, and the
 * place on the path sets the distance attenuation and the left-right pan. Execute and SkipFrames
 * both go through Advance, which samples the four group curves at several points of the buffer;
 * when rendering, it cuts the buffer into sub-blocks and calls Update before each. With the speed
 * curve in use, travel follows the integral of speed instead of plain time. A finished cycle draws
 * its successor's length and curve at once, but the path restarts only in the next Advance.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndRandom.h"
#include "sound/plugins/sources/SndFilteredNoise.h"

namespace {


// The integral of 2^(0.02 y + 2) along the straight segment (x0, y0)-(x1, y1).
float SpeedIntegral(float x0, float y0, float x1, float y1) {
  const float g = 0.02f * y0 + 2.0f, f = 0.02f * y1 + 2.0f;
  // A level segment needs its own form, since the general one divides by f - g. From y = 0 to 50
  // the exponents are 2 and 3, giving (8 - 4) / ln 2, about 5.77 per unit of x.
  if (f == g) return (x1 - x0) * exp2f(g);
  return (x1 - x0) / (f - g) * (expf(f * 0.6931472f) - expf(g * 0.6931472f)) / 0.6931472f;
}

// Frequency-dependent factor handed to the resonator normalisation for each noise colour. It is 1
// at 40 Hz for pink, 100 Hz for brown and 650 Hz for tilted noise.
float ColourTerm(uint32_t colour, float f) {
  switch (colour) {
    case DSP::NOISE_PINK: return sqrtf(0.025f * f);
    case DSP::NOISE_BROWN: return 0.01f * f;
    case DSP::NOISE_TILTED: return 650.0f / f;
    default: return 1.0f;
  }
}

}  // namespace

SNDRESULT CSndFilteredNoiseSourceB::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                                         SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (!params) return SND_Fail;
  m_params = static_cast<CSndFilteredNoiseParamsB*>(params);
  m_allocator = allocator;
  const CSndFilteredNoiseParamsB& p = *m_params;
  m_loopCount = context->GetLoopCount();
  m_random.seed = SndRandom30();
  m_noise.DrawSeed();

  m_rate = float(format->uSampleRate ? format->uSampleRate : 48000);
  m_invRate = 1.0f / m_rate;
  SndSetSourceFormat(format, SndSourceChannelConfig(SndNoiseChannelMask(p.outputChannels), SND_CHANNEL_CONFIG_STEREO));
  m_channels = format->NumChannels();
  m_noise.SetType(p.noiseColour, uint32_t(m_rate));
  m_modulationPoints = std::max<uint32_t>(p.modulationPoints, 1);  // 0 counts as 1
  m_speedOffset = p.groups[CSndFilteredNoiseParamsB::kSpeed].range * m_random.Next();
  m_firstUpdate = m_pathRestart = true;
  m_pathHint = 0;
  m_pathPosition = m_cumulative = 0.0f;

  // Count, length and points are taken together into the voice, because the parameter object frees
  // its own path when a new variable part arrives.
  m_pathCount = p.pathCount;
  m_pathLength = p.pathLength;
  if (m_pathCount) {
    m_path = SndPluginAllocArray<SndNoisePathPoint>(allocator, m_pathCount);
    if (!m_path) return SND_InsufficientMemory;
    memcpy(m_path, p.path, m_pathCount * sizeof(SndNoisePathPoint));
  }

  m_bandCount = p.bandCount;
  if (m_bandCount) {
    const uint32_t groups = (m_bandCount + 3) / 4;
    m_bands = SndPluginAllocArray<Band>(allocator, m_bandCount);
    m_groups = SndPluginAllocArray<SndResonatorGroup>(allocator, groups);
    if (!m_bands || !m_groups) return SND_InsufficientMemory;
    memset(m_bands, 0, m_bandCount * sizeof(Band));
    memset(m_groups, 0, groups * sizeof(SndResonatorGroup));
    for (uint32_t j = 0; j < m_bandCount; ++j) {
      Band& b = m_bands[j];
      b.record = p.bands[j];
      b.frequencyOffset = p.groups[CSndFilteredNoiseParamsB::kFrequency].range * m_random.Next();
      b.qOffset = p.groups[CSndFilteredNoiseParamsB::kSharpness].range * m_random.Next();
      b.gainFactor = DSP::DbToLinear(p.groups[CSndFilteredNoiseParamsB::kGain].range * m_random.Next());
    }
  }

  m_randomPart = p.cycleSpread * m_random.Next();
  m_cycleLength = std::max(p.cycleLength + m_randomPart, 0.1f);

  // RandomiseSpeedCurve leaves the copy untouched when the curve is unused or has no jitter, so
  // the plain copy must be made first. The integral comes last, from the jittered points.
  if (!m_speedCurve.CopyFrom(p.curves[CSndFilteredNoiseParamsB::kSpeed])) return SND_InsufficientMemory;
  if (!RandomiseSpeedCurve()) return SND_Fail;
  ComputeSpeedIntegral();

  // One row of points per group: point i of group g lies at g x m_modulationPoints + i.
  m_modulation = SndPluginAllocArray<float>(allocator, 4ull * m_modulationPoints);
  if (!m_modulation) return SND_InsufficientMemory;
  memset(m_modulation, 0, 4ull * m_modulationPoints * sizeof(float));
  return SND_Success;
}

void CSndFilteredNoiseSourceB::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_bands);
  SndPluginFreeArray(allocator, m_groups);
  SndPluginFreeArray(allocator, m_modulation);
  SndPluginFreeArray(allocator, m_path);
  m_speedCurve.Release();
}

// Keeps the cycle length and the jittered curve already drawn. The path is rewound here, so the
// pending m_newCycle is dropped. m_firstUpdate is left alone, so gains ramp on from their present
// values.
SNDRESULT CSndFilteredNoiseSourceB::Reset() {
  m_cycleTime = 0.0f;
  m_completedCycles = 0;
  for (uint32_t& h : m_hints) h = 0;
  m_pathRestart = true;
  m_pathPosition = m_cumulative = 0.0f;
  m_pathHint = 0;
  m_newCycle = false;
  return SND_Success;
}

// Jitters the spacing and values of the voice's speed curve, from the
// parameters' curve, keeping its span at the base cycle length.
bool CSndFilteredNoiseSourceB::RandomiseSpeedCurve() {
  const CSndFilteredNoiseParamsB& p = *m_params;
  const SndNoiseCurve& source = p.curves[CSndFilteredNoiseParamsB::kSpeed];
  if (!p.groups[CSndFilteredNoiseParamsB::kSpeed].useCurve || (p.timeJitter == 0.0f && p.valueJitter == 0.0f))
    return true;
  // Starting again from the parameters' curve keeps the jitter of successive cycles from adding
  // up.
  if (!m_speedCurve.CopyFrom(source)) return false;
  if (!m_speedCurve.Has()) return true;
  SndCurvePoint* pt = m_speedCurve.points;
  const uint32_t n = m_speedCurve.count;
  // With fewer than three points there is no inner point to move, so only the values are jittered.
  if (n < 3 || p.timeJitter == 0.0f) {
    for (uint32_t i = 0; i < n; ++i) pt[i].y += p.valueJitter * m_random.Next();
    return true;
  }
  float sum = 0.0f;
  for (uint32_t i = 1; i < n; ++i) {
    const float d = source.points[i].x - source.points[i - 1].x;
    // For a gap of 2, a jitter of 0.5 and a draw of 0.5 the spacing is 2.495. With jitter and draw
    // within 1 in size, the 0.99 keeps spacings positive and the points in order.
    const float spacing = d + p.timeJitter * m_random.Next() * d * 0.99f;
    pt[i].x = pt[i - 1].x + spacing;
    pt[i].y += p.valueJitter * m_random.Next();
    sum += spacing;
  }
  pt[0].y += p.valueJitter * m_random.Next();
  // Spacings of 3 and 5 in a cycle of 10 are scaled by 1.25, so points at 3 and 8 move to 3.75 and
  // 10.
  if (sum != 0.0f)
    for (uint32_t i = 1; i < n; ++i) pt[i].x *= p.cycleLength / sum;
  return true;
}

// Has to follow each change of m_speedCurve, as Update divides by the result. An unused curve, or
// one with fewer than two points, leaves 0, and the path then stands still.
void CSndFilteredNoiseSourceB::ComputeSpeedIntegral() {
  m_cycleIntegral = 0.0f;
  if (!m_params->groups[CSndFilteredNoiseParamsB::kSpeed].useCurve || m_speedCurve.count < 2) return;
  const SndCurvePoint* pt = m_speedCurve.points;
  for (uint32_t i = 1; i < m_speedCurve.count; ++i)
    m_cycleIntegral += SpeedIntegral(pt[i - 1].x, pt[i - 1].y, pt[i].x, pt[i].y);
}

// Prepares the cycle that follows. The hints return to 0 because time has wrapped; the path is
// only flagged, through m_newCycle. False means the speed curve could not be copied.
bool CSndFilteredNoiseSourceB::NewCycleLength() {
  m_newCycle = true;
  m_randomPart = m_params->cycleSpread * m_random.Next();
  m_cycleLength = std::max(m_params->cycleLength + m_randomPart, 0.1f);
  const bool ok = RandomiseSpeedCurve();
  ComputeSpeedIntegral();
  for (uint32_t& h : m_hints) h = 0;
  return ok;
}

// Rounds up twice, the second time to a multiple of four: 1000 frames with 3 points give 334, then
// 336. A buffer thus never needs more sub-blocks than there are modulation points.
uint32_t CSndFilteredNoiseSourceB::SubBlockFrames(uint32_t frames) const {
  const uint32_t s = (frames + m_modulationPoints - 1) / m_modulationPoints;
  return (s + 3) & ~3u;
}

// Finds the place on the path by linear interpolation. The search only moves forward from
// m_pathHint, so the hint must be set to 0 whenever the position goes back.
void CSndFilteredNoiseSourceB::PathPoint(float position, float* x, float* y) {
  *x = *y = 0.0f;
  if (m_pathCount == 0) return;
  const SndNoisePathPoint* pt = m_path;
  if (m_pathCount < 2 || position >= m_pathLength || !(position == position)) {
    const SndNoisePathPoint& last = m_pathCount < 2 ? pt[0] : pt[m_pathCount - 1];
    *x = last.x;
    *y = last.y;
    return;
  }
  uint32_t i = std::min(m_pathHint, m_pathCount - 2);
  while (i + 2 < m_pathCount && position >= pt[i + 1].time) ++i;
  m_pathHint = i;
  if (position >= pt[i + 1].time) {  // past the last point: it stands there
    *x = pt[i + 1].x;
    *y = pt[i + 1].y;
    return;
  }
  const float span = pt[i + 1].time - pt[i].time;
  // Times 2 and 6 with position 3 give 0.25. Two points at the same time give 0 instead of a
  // division by zero, and a position before the first point stays on it.
  const float t = span > 0.0f ? std::clamp((position - pt[i].time) / span, 0.0f, 1.0f) : 0.0f;
  *x = pt[i].x + (pt[i + 1].x - pt[i].x) * t;
  *y = pt[i].y + (pt[i + 1].y - pt[i].y) * t;
}

void CSndFilteredNoiseSourceB::Update(uint32_t n) {
  const CSndFilteredNoiseParamsB& p = *m_params;
  const SndNoiseGroup* g = p.groups;
  const float v = m_groupValues[0] + m_speedOffset + g[0].value;
  const float a = exp2f(v * 0.02f - 2.0f);
  const int32_t c = p.centreBand;
  const int32_t last = int32_t(m_bandCount) - 1;

  // The position along the path.
  if (g[0].useCurve) {
    // The first update after a restart has no earlier time and speed to integrate from, so it only
    // records them.
    if (m_pathRestart) {
      m_pathRestart = false;
    } else if (m_cycleIntegral > 0.0f) {
      // Adds this step's share of the whole cycle's integral, so 0.5 in m_cumulative stands for
      // half the path length. Raising v by 50 doubles the travel speed. m_cycleTime moves only at
      // the end of Advance, so later sub-blocks of a buffer add a segment of zero width.
      m_cumulative += SpeedIntegral(m_recordedTime, m_recordedSpeed, m_cycleTime, v) / m_cycleIntegral;
    }
    m_recordedTime = m_cycleTime;
    m_recordedSpeed = v;
    m_pathPosition = m_cumulative * m_pathLength;
  } else {
    m_pathPosition = m_pathLength * m_cycleTime / m_cycleLength;
  }
  float x, y;
  PathPoint(m_pathPosition, &x, &y);
  const float d = sqrtf(x * x + y * y), reference = p.referenceDistance * 0.01f;
  // A reference distance of 0 with no roll-off (0 x infinity) attenuates
  // nothing, and a negative roll-off boosts by at most 16.
  const float attenuation = p.distanceAttenuation && d > reference
                                ? DSP::Limit(powf(10.0f, -6.0f * p.rollOff * log2f(d / reference) * 0.05f), 0.0f,
                                             16.0f, 1.0f)
                                : 1.0f;
  const float k = (p.amplitudeExponent + 1.0f) * 1.9931567f;
  const float gainCurve = DSP::DbToLinear(m_groupValues[3]);

  for (uint32_t j = 0; j < m_bandCount; ++j) {
    Band& b = m_bands[j];
    b.frequency = b.record.frequency * exp2f(m_groupValues[1] + g[1].value + b.frequencyOffset);
    b.q = DSP::Limit(b.record.q * exp2f(m_groupValues[2] + g[2].value + b.qOffset), 0.1f, 50.0f, 1.0f);
    b.gain = b.record.gain * std::clamp(g[3].value * b.gainFactor * gainCurve, 0.0f, 16.0f);
    // Without a centre band, or with a single band, all bands get the full speed. Otherwise it
    // grows with the distance from the centre: 5 bands around band 2 get 1, 0.5, 0, 0.5 and 1
    // times 16a. The single-band case also avoids a division by zero.
    if (c == -1 || m_bandCount == 1) b.factor = 16.0f * a;
    else b.factor = 16.0f * a * float(std::abs(c - int32_t(j))) / float(std::max(c, last - c));
    float target = attenuation * powf(b.factor / 16.0f, k) * b.gain *
                   SndResonatorNormalisation(b.frequency, b.q, m_rate, ColourTerm(p.noiseColour, b.frequency));
    target = SndNoiseBandGain(target);
    SndResonatorGroup& r = m_groups[j / 4];
    const uint32_t lane = j % 4;
    r.target[lane] = target;
    if (m_firstUpdate) {
      r.gain[lane] = target;
      r.increment[lane] = 0.0f;
    } else {
      r.increment[lane] = (target - r.gain[lane]) / float(n);
    }
    const float f = std::clamp(b.factor * b.frequency / 16.0f, 20.0f, m_rate * 0.5f);
    SndResonatorCoefficients(f, b.q, m_rate, &r.a1[lane], &r.a2[lane]);
  }

  if (m_channels == 2) {
    float target[2];
    // x / d is the cosine of the direction from the origin; at the origin itself a fixed 1
    // replaces 0 / 0.
    SndNoisePan(d > 0.0f ? x / d : 1.0f, d, &target[0], &target[1]);
    for (int ch = 0; ch < 2; ++ch) {
      m_panTarget[ch] = target[ch];
      if (m_firstUpdate) {
        m_pan[ch] = target[ch];
        m_panIncrement[ch] = 0.0f;
      } else {
        m_panIncrement[ch] = (target[ch] - m_pan[ch]) / float(n);
      }
    }
  }
  m_firstUpdate = false;
}

SNDRESULT CSndFilteredNoiseSourceB::Advance(uint32_t frames, bool render, SndAudioBuffer* out) {
  SNDRESULT state = SND_DataReady;
  const CSndFilteredNoiseParamsB& p = *m_params;
  if (m_newCycle) {
    m_pathRestart = true;
    m_pathPosition = m_cumulative = 0.0f;
    m_pathHint = 0;
    m_newCycle = false;
  }
  const float dt = float(frames) * m_invRate * p.rate;
  if (m_bandCount) {
    const uint32_t m = m_modulationPoints;
    const float scale = p.cycleLength / m_cycleLength;
    for (uint32_t i = 0; i < m; ++i)
      for (uint32_t g = 0; g < 4; ++g) {
        const SndNoiseCurve& curve = g == 0 ? m_speedCurve : p.curves[g];
        // The speed group reads the voice's jittered copy, yet it needs the parameters' curve to
        // be present as well.
        const bool use = p.groups[g].useCurve && p.curves[g].Has() && curve.Has();
        m_modulation[g * m + i] = use ? curve.Evaluate(scale * (dt / float(m) * float(i) + m_cycleTime), &m_hints[g]) : 0.0f;
      }
    // Skipping stops here: the curves were evaluated and their hints moved, but noise, gains and
    // pan stay as they were.
    if (render) {
      const uint32_t s = SubBlockFrames(frames);
      // Noise (twice the sub-block for pink noise's rows), then the sums.
      float* scratch = SndPluginAllocArray<float>(m_allocator, 3ull * s);
      if (!scratch) return SND_Fail;
      float* noise = scratch;
      float* sum = scratch + 2 * s;
      uint32_t done = 0;
      for (uint32_t k = 0; done < frames; ++k) {
        const uint32_t n = std::min(s, frames - done);
        for (uint32_t g = 0; g < 4; ++g) m_groupValues[g] = m_modulation[g * m + std::min(k, m - 1)];
        Update(n);
        m_noise.Generate(noise, n);
        memset(sum, 0, n * sizeof(float));
        SndRenderResonators(m_groups, (m_bandCount + 3) / 4, noise, n, sum, nullptr, nullptr);
        float* first = out->Channel(0) + done;
        if (m_channels == 2 && out->NumChannels() >= 2) {
          float* second = out->Channel(1) + done;
          for (uint32_t i = 0; i < n; ++i) {
            m_pan[0] += m_panIncrement[0];
            m_pan[1] += m_panIncrement[1];
            first[i] = sum[i] * m_pan[0];
            second[i] = sum[i] * m_pan[1];
          }
          for (int ch = 0; ch < 2; ++ch) {
            // Lands exactly on the target, so rounding in the summed increments does not carry
            // into the next sub-block.
            m_pan[ch] = m_panTarget[ch];
            m_panIncrement[ch] = 0.0f;
          }
        } else {
          memcpy(first, sum, n * sizeof(float));
        }
        done += n;
      }
      SndPluginFreeArray(m_allocator, scratch);
    }
  }
  m_cycleTime += dt;
  if (m_cycleTime >= m_cycleLength) {
    m_cycleTime = fmodf(m_cycleTime, m_cycleLength);
    ++m_completedCycles;
    // The last cycle ends the voice without drawing another length or curve.
    if (m_completedCycles > uint32_t(m_loopCount) - 1u) state = SND_NoMoreData;
    else if (!NewCycleLength()) state = SND_Fail;
  }
  return state;
}

void CSndFilteredNoiseSourceB::Execute(SndAudioBuffer* out) {
  const uint32_t frames = out->uMaxFrames;
  out->eState = SND_DataReady;
  out->uValidFrames = uint16_t(frames);
  for (uint32_t c = 0; c < out->NumChannels(); ++c) memset(out->Channel(c), 0, frames * sizeof(float));
  m_dirty = m_params->dirty;
  m_params->dirty = 0;
  out->eState = Advance(frames, true, out);
}

// With render false, Advance never touches the null buffer; the cycle clock and loop count move as
// they do in playback.
SNDRESULT CSndFilteredNoiseSourceB::SkipFrames(uint32_t* ioFrames) { return Advance(*ioFrames, false, nullptr); }
