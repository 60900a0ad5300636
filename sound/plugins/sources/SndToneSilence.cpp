/*
 * Implements two sources that play for a set duration times the voice's loop count, or without end
 * when that count is 0: a sine tone and plain silence. The tone turns its parameters into a phase
 * step and a length at Init and renews them when a change flag is set; Grant then decides how many
 * frames a block gets. The silence keeps its position in bytes and works out its total from the
 * current duration at each call. Both count the position over all repetitions together.
 */
#include "sound/plugins/sources/SndToneSilence.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndRandom.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWrapAt = 3.1415925f;  // one float step below pi

// Keeps a phase in [-pi, pi) after a step of less than 2 pi either way.
inline float WrapPhase(float p) {
  if (p >= kWrapAt) return p - kTwoPi;
  if (p < -kPi) return p + kTwoPi;
  return p;
}

// The phase step of `radians` per sample within [-pi, pi): a frequency
// beyond half the sample rate aliases as a sampled sine does; one that is
// infinite or not a number stands still.
inline float PhaseStep(float radians) {
  // An infinity minus itself is NaN, as is a NaN, so only finite values pass.
  if (!(radians - radians == 0.0f)) return 0.0f;
  // The remainder lies within one turn either way, which WrapPhase requires. At 48 kHz, 36 kHz is
  // a step of 1.5 pi and becomes -0.5 pi.
  return WrapPhase(fmodf(radians, kTwoPi));
}

// The odd polynomial of the tone's sine over [-pi, pi).
inline float SinePoly(float x) {
  // The polynomial comes out near 0 at both ends of the range, so a wrapping phase makes no
  // audible jump.
  const float x2 = x * x;
  return x + x * x2 * (-0.16652186f + x2 * (0.0081999134f + x2 * -0.00016147594f));
}

}  // namespace

// --- tone ---------------------------------------------------------------------------

namespace {

// Frequencies within 0-96 kHz, durations and offsets up to an hour; any
// channel mask (those the tone does not know give one channel).
constexpr SndParamRange kToneRanges[] = {
    {0, SND_PARAM_FLOAT, 0.0, kSndGreatestFrequency, 440.0},
    SndGainDbRange(1, -12.0),
    {2, SND_PARAM_FLOAT, 0.0, 3600.0, 1.0},
    SndWordRange(3, 4),
};
constexpr SndParamRange kSilenceRanges[] = {
    {0, SND_PARAM_FLOAT, 0.0, 3600.0, 1.0},
    {1, SND_PARAM_FLOAT, -3600.0, 3600.0, 0.0},
    {2, SND_PARAM_FLOAT, -3600.0, 3600.0, 0.0},
};

}  // namespace

const SndParamTable CSndToneSourceParams::kTable = SndParamTableOf(kToneRanges);
const SndParamTable CSndSilenceSourceParams::kTable = SndParamTableOf(kSilenceRanges);

SNDRESULT CSndToneSourceParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  SNDRESULT r;
  switch (paramID) {
    case 0: r = v.Float(&frequency); break;
    case 1: r = v.DbAsLinear(&gain); break;
    case 2: r = v.Float(&duration); break;
    case 3: r = v.Word(&channelMask); break;
    default: return SND_InvalidParameter;
  }
  // Only a stored value sets its bit, numbered by the ID; Execute and SkipFrames pick the bits up
  // and clear them.
  if (r == SND_Success) changed |= uint8_t(1u << paramID);
  return r;
}

SNDRESULT CSndToneSourceParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &frequency);
  r.DbAsLinear(1, &gain);
  r.F32(2, &duration);
  r.U32(3, &channelMask);
  changed = 0xFF;
  return SND_Success;
}

SNDRESULT CSndToneSource::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginSourceContext* context,
                               SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (!params) return SND_Fail;
  m_params = static_cast<CSndToneSourceParams*>(params);
  SndSetSourceFormat(format, SndSourceChannelConfig(m_params->channelMask, SND_CHANNEL_CONFIG_MONO_CENTER));
  // Starting with equal gains keeps the first block from fading.
  m_previousGain = m_params->gain;
  m_loopCount = context->GetLoopCount();
  m_rate = format->uSampleRate ? format->uSampleRate : 48000;
  m_length = RepetitionLength();
  m_position = 0;
  m_phase = 0.0f;
  m_phaseStep = PhaseStep(m_params->frequency * kTwoPi / float(m_rate));
  // Init has just used all the values, so nothing is left for the first block to renew.
  m_params->changed = 0;
  return SND_Success;
}

uint32_t CSndToneSource::RepetitionLength() const {
  // Rounds up to a multiple of 4 frames: 441 becomes 444. The sum is made in 64 bits so that a
  // very long duration is cut to the 32-bit limit and does not wrap round.
  const uint64_t frames = uint64_t(DSP::SecondsToFrames(m_params->duration, float(m_rate))) + 3;
  return uint32_t(std::min<uint64_t>(frames, UINT32_MAX) & ~uint64_t(3));
}

// Only computes the grant; the callers advance the position. The end is reported together with the
// last frames: a length of 444 played twice is 888 frames, so blocks of 512 get 512 and then 376
// with SND_NoMoreData.
uint32_t CSndToneSource::Grant(uint32_t frames, SNDRESULT* state) const {
  *state = SND_DataReady;
  if (m_loopCount == 0) return frames;
  const uint64_t total = uint64_t(m_loopCount) * m_length;
  if (m_position >= total) {
    *state = SND_NoMoreData;
    return 0;
  }
  if (frames >= total - m_position) {
    *state = SND_NoMoreData;
    return uint32_t(total - m_position);
  }
  return frames;
}

// Four lanes of consecutive phases, each advancing by four steps per group.
void CSndToneSource::Sine(float* out, uint32_t frames) {
  // Four steps can exceed a full turn, while WrapPhase takes off just one, so the product is
  // reduced again.
  const float inc4 = PhaseStep(4.0f * m_phaseStep);
  float lane[4];
  lane[0] = m_phase;
  for (int j = 1; j < 4; ++j) lane[j] = WrapPhase(lane[j - 1] + m_phaseStep);
  uint32_t i = 0;
  for (; i + 4 <= frames; i += 4)
    for (int j = 0; j < 4; ++j) {
      out[i + j] = SinePoly(lane[j]);
      lane[j] = WrapPhase(lane[j] + inc4);
    }
  const uint32_t rest = frames - i;
  for (uint32_t j = 0; j < rest; ++j) out[i + j] = SinePoly(lane[j]);
  // With 6 frames the rest is 2: lanes 0 and 1 made samples 4 and 5, and lane 2 holds the phase of
  // sample 6, where the next block goes on.
  m_phase = lane[rest];  // the sample after the block
  if (!(m_phase >= -kPi && m_phase < kPi)) m_phase = 0.0f;
}

void CSndToneSource::Execute(SndAudioBuffer* out) {
  const uint8_t changed = m_params->changed;
  // Only the step changes and the phase runs on, so a new frequency causes no jump in the wave.
  if (changed & CSndToneSourceParams::kFrequency) m_phaseStep = PhaseStep(m_params->frequency * kTwoPi / float(m_rate));
  if (changed & CSndToneSourceParams::kDuration) m_length = RepetitionLength();
  m_params->changed = 0;

  SNDRESULT state;
  const uint32_t n = Grant(out->uMaxFrames, &state);
  m_position += n;
  out->eState = state;
  out->uValidFrames = uint16_t(n);
  if (n == 0) return;

  float* x = out->Channel(0);
  Sine(x, n);
  const float g0 = m_previousGain, g1 = m_params->gain;
  if (g0 == g1) {
    if (g1 != 1.0f)
      for (uint32_t k = 0; k < n; ++k) x[k] *= g1;
  } else {
    // The ramp starts at the old gain and stops one step short of the new one, which the next
    // block begins with: from 1.0 to 0.5 over 256 frames the last factor is about 0.502.
    const float step = (g1 - g0) / float(n);
    for (uint32_t k = 0; k < n; ++k) x[k] *= g0 + float(k) * step;
  }
  m_previousGain = g1;
  SndCopyFirstChannel(out, n);
}

SNDRESULT CSndToneSource::SkipFrames(uint32_t* ioFrames) {
  if (m_params->changed & CSndToneSourceParams::kDuration) {
    m_length = RepetitionLength();
    // Clears the duration bit alone; a pending frequency change is left for the next Execute.
    m_params->changed &= uint8_t(~CSndToneSourceParams::kDuration);
  }
  m_previousGain = m_params->gain;
  SNDRESULT state;
  *ioFrames = Grant(*ioFrames, &state);
  m_position += *ioFrames;
  return state;
}

// --- silence ------------------------------------------------------------------------

SNDRESULT CSndSilenceSourceParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue v(kTable, paramID, value, size);
  switch (paramID) {
    case 0: return v.Float(&duration);
    case 1: return v.Float(&offsetMin);
    case 2: return v.Float(&offsetMax);
    default: return SND_InvalidParameter;
  }
}

SNDRESULT CSndSilenceSourceParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.F32(0, &duration);
  r.F32(1, &offsetMin);
  r.F32(2, &offsetMax);
  return SND_Success;
}

SNDRESULT CSndSilenceSource::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginSourceContext* context,
                                  SND::ISndPluginParams* params, SndAudioFormat* format) {
  if (!params) return SND_Fail;
  m_params = static_cast<CSndSilenceSourceParams*>(params);
  m_rate = format->uSampleRate;
  // Whole bytes per sample, 2 for 16 bits and 4 for 32. The result must not be 0, since SkipFrames
  // divides by it.
  m_bytesPerSample = (format->BitsPerSample() >> 3) & 7;
  if (m_bytesPerSample == 0) m_bytesPerSample = 4;  // the processing format's floats
  m_loopCount = context->GetLoopCount();
  const float r = float(SndRandom15());
  // Drawn once per Init and scaled so that 0 gives offsetMin and 32767 offsetMax.
  m_offset = m_params->offsetMin + (m_params->offsetMax - m_params->offsetMin) * r / 32767.0f;
  m_duration = std::max(0.001f, m_params->duration + m_offset);
  m_position = 0;
  return SND_Success;
}

uint64_t CSndSilenceSource::TotalBytes() const {
  // Uses the current duration but the offset drawn at Init, so a change of duration moves the end
  // while playing. The 1 ms floor catches a negative sum.
  const float seconds = std::max(0.001f, m_params->duration + m_offset);
  return uint64_t(m_loopCount) * m_bytesPerSample * DSP::SecondsToFrames(seconds, float(m_rate));
}

SNDRESULT CSndSilenceSource::SkipFrames(uint32_t* ioFrames) {
  const uint64_t b = uint64_t(*ioFrames) * m_bytesPerSample;
  uint64_t granted = b;
  SNDRESULT state = SND_DataReady;
  if (m_loopCount != 0) {
    const uint64_t total = TotalBytes();
    if (total > m_position) {
      granted = std::min(b, total - m_position);
      m_position += granted;
      // The end is reported only when less is granted than asked for; a request that fits exactly
      // still returns SND_DataReady, and the next one gets 0 frames.
      if (granted < b) state = SND_NoMoreData;
    } else {
      granted = 0;
      state = SND_NoMoreData;
    }
  }
  *ioFrames = uint32_t(granted / m_bytesPerSample);
  return state;
}

void CSndSilenceSource::Execute(SndAudioBuffer* out) {
  uint32_t frames = out->uMaxFrames;
  // SkipFrames does the counting and advances the position; all that remains is to clear the
  // granted frames.
  out->eState = SkipFrames(&frames);
  out->uValidFrames = uint16_t(frames);
  for (uint32_t c = 0; c < out->NumChannels(); ++c) memset(out->Channel(c), 0, size_t(frames) * sizeof(float));
}

SNDRESULT CSndSilenceSource::Seek(uint32_t frame) {
  if (m_loopCount == 0) return SND_Success;
  const uint64_t at = uint64_t(frame) * m_bytesPerSample;
  // A target at or past the end fails and leaves the position as it was.
  if (at >= TotalBytes()) return SND_Fail;
  m_position = at;
  return SND_Success;
}
