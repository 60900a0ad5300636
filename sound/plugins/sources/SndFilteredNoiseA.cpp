/*
 * Renders a voice of gusting wind: pink noise through a bank of resonators whose pitch and level
 * follow a wandering speed. Init copies the bands, draws the voice's random offsets and fills a
 * ring with past speeds. Execute evaluates the curves, lets Update push a new speed into the ring
 * and derive gains and coefficients, renders, and moves the cycle clock last. Bands read the ring
 * at an age set by their place, so a gust sweeps across them instead of reaching them together.
 * EvaluateCurves has to run before GroupInputs and Update, which read the values it stores.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndRandom.h"
#include "sound/plugins/sources/SndFilteredNoise.h"

namespace {

constexpr float kPi = 3.14159265f;
// Lowest speed stored in the ring. Being above zero, it keeps the average speed that Update
// divides by above zero too.
constexpr float kSpeedFloor = 2.0f;
constexpr float kDegrees = kPi / 180.0f;
// A ring longer than this (a spread distance far beyond any scene) is refused.
constexpr uint32_t kLongestRing = 1u << 24;

}  // namespace

// One step of the gust walk: segments of 2^(e + u - 0.5) ms toward random
// targets in [-1, 1), e = 13.5 - 9 x rate; the output s x 2^(depth x value).
float CSndFilteredNoiseSourceA::Walk::Next(float speed, float depth, float rate, float period) {
  const float e = 13.5f - 9.0f * rate;
  step *= exp2f(level - e);
  // A step of 0 marks a walk with no segment yet, as after the restart below. Otherwise a new
  // segment begins once the next step would meet or pass the target, so the walk turns about one
  // step short of it.
  const bool reached = step == 0.0f || (step > 0.0f ? value + step >= target : value + step <= target);
  if (reached) {
    const double d1 = random.NextSeed(), d2 = random.NextSeed();
    const float u = float((d1 + d2) * 1.1641532182693481e-10);  // 2^-33
    segmentMs = exp2f(e + u - 0.5f);
    // At rate 0.5, e is 9, and u = 0.5 gives 512 ms; with a period of 0.01 s that is 51.2, so 52
    // calls.
    const float calls = ceilf(segmentMs * 0.001f / period);
    // 4294967040 is the largest float below 2^32, which keeps the cast in range. A count that is
    // not a number fails the test and becomes 1.
    segmentCalls = calls >= 1.0f ? uint32_t(std::min(calls, 4294967040.0f)) : 1u;
    level = e;
    const double d3 = random.NextSeed(), d4 = random.NextSeed();
    target = float((d3 + d4) * 2.3283064365386963e-10 - 1.0);  // 2^-32
    step = (target - value) / float(segmentCalls);
  }
  value += step;
  // A walk that a value that is not a number reached starts again at 0.
  if (!(value - value == 0.0f && step - step == 0.0f && level - level == 0.0f)) value = step = level = 0.0f;
  const float out = speed * exp2f(depth * value);
  return out - out == 0.0f ? out : 0.0f;
}

SNDRESULT CSndFilteredNoiseSourceA::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginSourceContext* context,
                                         SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (!params) return SND_Fail;
  m_params = static_cast<CSndFilteredNoiseParamsA*>(params);
  m_allocator = allocator;
  const CSndFilteredNoiseParamsA& p = *m_params;
  m_random.seed = SndRandom30();
  m_walk.random.seed = SndRandom30();
  m_noise.SetSeed(SndRandom30());
  m_loopCount = context->GetLoopCount();
  m_rate = float(format->uSampleRate ? format->uSampleRate : 48000);
  m_frameDuration = float(context->GetFrameSize()) / m_rate;

  SndSetSourceFormat(format, SndSourceChannelConfig(SndNoiseChannelMask(p.outputChannels), SND_CHANNEL_CONFIG_STEREO));
  m_channels = format->NumChannels();
  m_noise.SetType(DSP::NOISE_PINK, uint32_t(m_rate));
  for (int g = 0; g < 4; ++g) m_offsets[g] = p.groups[g].range * m_random.Next();
  m_firstUpdate = true;

  m_spreadDistance = p.spreadDistance;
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
      if (m_channels == 2) {
        float left, right;
        SndNoisePan(cosf((90.0f - b.record.angle) * kDegrees), b.record.distance / m_spreadDistance, &left, &right);
        m_groups[j / 4].left[j % 4] = left;
        m_groups[j / 4].right[j % 4] = right;
      }
      b.frequencyOffset = p.groups[CSndFilteredNoiseParamsA::kFrequency].range * m_random.Next();
      b.qOffset = p.groups[CSndFilteredNoiseParamsA::kSharpness].range * m_random.Next();
      b.gainFactor = DSP::DbToLinear(p.groups[CSndFilteredNoiseParamsA::kGain].range * m_random.Next());
    }
  }

  m_randomPart = p.cycleSpread * m_random.Next();
  m_cycleLength = std::max(p.cycleLength + m_randomPart, 0.1f);

  // One ring entry stands for one buffer: a distance of 30 with 1024 frames at 48000 Hz gives
  // 1406.25, so 1407 entries. The negated test below also refuses a length that is not a number.
  const float ringLength = ceilf(m_spreadDistance / m_frameDuration);
  if (!(ringLength <= float(kLongestRing))) return SND_InsufficientMemory;
  m_ringLength = std::max(1u, uint32_t(std::max(ringLength, 0.0f)));
  m_ring = SndPluginAllocArray<float>(allocator, m_ringLength);
  if (!m_ring) return SND_InsufficientMemory;
  for (uint32_t& h : m_hints) h = 0;
  // The curves feed GroupInputs, which sets the speed, depth and rate the walk needs. The walk
  // then fills the whole ring, so delayed bands find a history in the first buffer.
  EvaluateCurves();
  for (uint32_t& h : m_hints) h = 0;
  GroupInputs();
  for (uint32_t i = 0; i < m_ringLength; ++i)
    m_ring[i] = std::max(m_walk.Next(m_speed, m_depth, m_gustRate, m_frameDuration), kSpeedFloor);
  m_ringIndex = 0;
  return SND_Success;
}

void CSndFilteredNoiseSourceA::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  SndPluginFreeArray(allocator, m_bands);
  SndPluginFreeArray(allocator, m_groups);
  SndPluginFreeArray(allocator, m_ring);
}

// Rewinds the cycle but keeps its length, the offsets, the walk and the ring. m_firstUpdate makes
// the next gains jump to their targets instead of ramping.
SNDRESULT CSndFilteredNoiseSourceA::Reset() {
  m_firstUpdate = true;
  m_cycleTime = 0.0f;
  m_completedCycles = 0;
  for (uint32_t& h : m_hints) h = 0;
  return SND_Success;
}

void CSndFilteredNoiseSourceA::EvaluateCurves() {
  const CSndFilteredNoiseParamsA& p = *m_params;
  // Time in a randomised cycle is scaled back to the base length: base 10, length 12, time 6 reads
  // the curve at 5. Groups without a curve get 0, which adds nothing later.
  const float x = p.cycleLength / m_cycleLength * m_cycleTime;
  for (int g = 0; g < CSndFilteredNoiseParamsA::kGroups; ++g)
    m_curveValues[g] = p.groups[g].useCurve && p.curves[g].Has() ? p.curves[g].Evaluate(x, &m_hints[g]) : 0.0f;
}

// Speed, direction, depth and gust rate from curve, value and offset.
void CSndFilteredNoiseSourceA::GroupInputs() {
  const SndNoiseGroup* g = m_params->groups;
  m_speed = std::max(8.0f * exp2f((m_curveValues[0] + g[0].value + m_offsets[0]) / 1200.0f), kSpeedFloor);
  m_direction = m_curveValues[1] + g[1].value + m_offsets[1];
  m_depth = std::clamp(m_curveValues[2] + g[2].value + m_offsets[2], 0.0f, 1.0f);
  m_gustRate = std::clamp(m_curveValues[3] + g[3].value + m_offsets[3], 0.0f, 1.0f);
}

void CSndFilteredNoiseSourceA::Update(uint32_t frames) {
  const CSndFilteredNoiseParamsA& p = *m_params;
  const SndNoiseGroup* g = p.groups;
  const float period = float(frames) / m_rate;
  GroupInputs();

  // Gusts: the walk's newest value, and the mean of the three newest.
  m_ring[m_ringIndex] = std::max(m_walk.Next(m_speed, m_depth, m_gustRate, period), kSpeedFloor);
  // The newest entry now lies one behind m_ringIndex. Adding three ring lengths below keeps the
  // unsigned subtraction from wrapping, even with a ring of one entry.
  m_ringIndex = (m_ringIndex + 1) % m_ringLength;
  float smoothed = 0.0f;
  for (uint32_t i = 1; i <= 3; ++i) smoothed += m_ring[(m_ringIndex + 3 * m_ringLength - i) % m_ringLength];
  smoothed /= 3.0f;

  // Band places are fixed at Init, so delays change only with the direction: they are redone for a
  // direction curve, a dirty bit in 0x15 or the first update.
  const bool redoDelays =
      g[CSndFilteredNoiseParamsA::kDirection].useCurve || (p.dirty & 0x15) || m_firstUpdate;
  if (redoDelays && m_bandCount) {
    float least = 0.0f;
    for (uint32_t j = 0; j < m_bandCount; ++j) {
      Band& b = m_bands[j];
      // With a spread of 30, a band 10 away at an angle equal to m_direction gets 20 and one on
      // the opposite side 40. Subtracting the least leaves 0 and 20, so the nearest band in this
      // order hears the newest speed.
      b.delay = m_spreadDistance - cosf((m_direction - b.record.angle) * kDegrees) * b.record.distance;
      least = j == 0 ? b.delay : std::min(least, b.delay);
    }
    for (uint32_t j = 0; j < m_bandCount; ++j) m_bands[j].delay -= least;
  }

  // 1.9931567 x 6.0206 dB is 12 dB, so each doubling of speed adds 12 dB x (exponent + 1): an
  // exponent of 0.5 gives 18 dB.
  const float k = (p.amplitudeExponent + 1.0f) * 1.9931567f;
  const float gainCurve = DSP::DbToLinear(m_curveValues[CSndFilteredNoiseParamsA::kGain]);
  for (uint32_t j = 0; j < m_bandCount; ++j) {
    Band& b = m_bands[j];
    b.frequency = b.record.frequency * exp2f(m_curveValues[4] + g[4].value + b.frequencyOffset);
    b.q = std::clamp(b.record.q * exp2f(m_curveValues[5] + g[5].value + b.qOffset), 0.1f, 50.0f);
    b.gain = b.record.gain * std::clamp(g[6].value * b.gainFactor * gainCurve, 0.0f, 16.0f);

    // The speed this band hears: older the further it lies along the direction.
    const float t = b.delay / (smoothed * period);
    const uint32_t back = t >= float(m_ringLength - 1) || !(t == t) ? m_ringLength - 1 : uint32_t(std::max(t, 0.0f));
    b.speed = m_ring[(m_ringLength + m_ringIndex - 1 - back) % m_ringLength];

    const float attenuation =
        b.record.distance > p.referenceDistance
            ? powf(10.0f, -6.0f * p.rollOff * log2f(b.record.distance / p.referenceDistance) * 0.05f)
            : 1.0f;
    const float target = SndNoiseBandGain(SndResonatorNormalisation(b.frequency, b.q, m_rate, sqrtf(b.frequency)) *
                                          attenuation * powf(b.speed / 48.0f, k) * b.gain);
    SndResonatorGroup& r = m_groups[j / 4];
    const uint32_t lane = j % 4;
    r.target[lane] = target;
    if (m_firstUpdate) {
      r.gain[lane] = target;
      r.increment[lane] = 0.0f;
    } else {
      r.increment[lane] = (target - r.gain[lane]) / float(frames);
    }
    // A speed of 8 leaves the pitch as it is; 16 turns 500 Hz into 1000 Hz.
    const float f = std::clamp(b.speed * b.frequency * 0.125f, 20.0f, m_rate * 0.5f);
    SndResonatorCoefficients(f, b.q, m_rate, &r.a1[lane], &r.a2[lane]);
  }
  m_firstUpdate = false;
}

SNDRESULT CSndFilteredNoiseSourceA::AdvanceCycle(uint32_t frames) {
  const CSndFilteredNoiseParamsA& p = *m_params;
  // A rate that is infinite or not a number holds the cycle where it is.
  const float step = p.rate * float(frames) / m_rate;
  if (step - step == 0.0f) m_cycleTime += step;
  if (m_cycleTime < m_cycleLength) return SND_DataReady;
  m_cycleTime = fmodf(m_cycleTime, m_cycleLength);
  ++m_completedCycles;
  for (uint32_t& h : m_hints) h = 0;
  // A loop count of 0 wraps to 4294967295 here, so the voice goes on looping; a count of 1 ends it
  // after the first cycle.
  if (m_completedCycles > uint32_t(m_loopCount) - 1u) return SND_NoMoreData;
  m_randomPart = p.cycleSpread * m_random.Next();
  m_cycleLength = std::max(p.cycleLength + m_randomPart, 0.1f);
  return SND_DataReady;
}

void CSndFilteredNoiseSourceA::Execute(SndAudioBuffer* out) {
  const uint32_t frames = out->uMaxFrames;
  out->eState = SND_DataReady;
  out->uValidFrames = uint16_t(frames);
  for (uint32_t c = 0; c < out->NumChannels(); ++c) memset(out->Channel(c), 0, frames * sizeof(float));
  if (m_bandCount && frames) {
    EvaluateCurves();
    Update(frames);
    const uint32_t channels = std::min<uint32_t>(m_channels, out->NumChannels());
    // Pink noise takes twice the frames (its rows), then the sums.
    float* noise = SndPluginAllocArray<float>(m_allocator, uint64_t(frames) * (2 + 4 * channels));
    if (!noise) {
      out->eState = SND_Fail;
      m_params->dirty = 0;
      return;
    }
    m_noise.Generate(noise, frames);
    if (channels == 2)
      SndRenderResonators(m_groups, (m_bandCount + 3) / 4, noise, frames, nullptr, out->Channel(0), out->Channel(1));
    else
      SndRenderResonators(m_groups, (m_bandCount + 3) / 4, noise, frames, out->Channel(0), nullptr, nullptr);
    SndPluginFreeArray(m_allocator, noise);
  }
  // The clock moves after rendering, because the curves were read at the buffer's start. It moves
  // without bands too, so a silent voice still ends.
  out->eState = AdvanceCycle(frames);
  m_params->dirty = 0;
}

// Only the cycle moves on: walk, ring and gains stay as they were. The dirty flags stay set as
// well, so the next Update still sees them.
SNDRESULT CSndFilteredNoiseSourceA::SkipFrames(uint32_t* ioFrames) {
  EvaluateCurves();
  return AdvanceCycle(*ioFrames);
}
