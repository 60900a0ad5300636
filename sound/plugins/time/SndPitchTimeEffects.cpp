/*
 * Stretches audio in time from an input buffer to an output buffer, and shifts pitch in place with
 * two voices, both on a phase vocoder. The parameter objects convert incoming values (decibels to
 * linear gain, cents to a ratio) and keep them until Execute copies them into m_cur. Gains then
 * ramp from m_prev to m_cur, so m_prev may only advance once a block has really been processed.
 * The stretch finds changes by comparing values, while the pitch shifter reads the bits in
 * `changed` to decide which voices, filters and dry delays to rebuild.
 */
#include "sound/plugins/time/SndPitchTimeEffects.h"

#include <math.h>
#include <string.h>

#include <new>

#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

// The factor is 1/1200, so 1200 cents give 2.0, -1200 give 0.5, and the range limits of 4800
// either way give 16 and 1/16.
inline float CentsToRatio(float cents) { return exp2f(cents * 0.00083333335f); }

}  // namespace

// --- time stretch ---------------------------------------------------------------------

namespace {

// FFT sizes keep any value (an unsupported one is refused); the stretch and
// its random range up to 1600 % (the stretch is used from 25 % on).
constexpr SndParamRange kStretchRanges[] = {
    SndWordRange(0, 2048),
    {1, SND_PARAM_FLOAT, 0.0, 1600.0, 0.0},
    SndGainDbRange(2, 0.0),
    {3, SND_PARAM_FLOAT, 0.0, 1600.0, 0.0},
};

// Input modes 0-6 and filter types 0-7 as the parameters are defined, FFT
// sizes keep any value, pitches within four octaves either way.
constexpr auto kHarmonizerRanges = SndBuildRanges<20>([](SndParamRanges& add) {
  add.Add({0, SND_PARAM_WORD, 0.0, 6.0, 0.0});
  add.Add(SndByteRange(1, 0));
  add.Add(SndByteRange(2, 0));
  add.Add(SndGainDbRange(3, 0.0));
  add.Add(SndGainDbRange(4, 0.0));
  add.Add(SndWordRange(5, 1024));
  // Each voice owns seven consecutive IDs starting at 6 and 13. SetParam and SetParamBlock rely on
  // the same spacing, so all three must change together.
  for (uint16_t first : {uint16_t(6), uint16_t(13)}) {
    add.Add(SndByteRange(first, 0));
    add.Add({uint16_t(first + 1), SND_PARAM_FLOAT, -4800.0, 4800.0, 0.0});
    add.Add(SndGainDbRange(uint16_t(first + 2), 0.0));
    add.SelectableBiquad(uint16_t(first + 3));
  }
});

}  // namespace

const SndParamTable CSndFftPitchTimeParams::kTable = SndParamTableOf(kStretchRanges);
const SndParamTable CSndHarmonizerParams::kTable = SndParamTableOf(kHarmonizerRanges);

SNDRESULT CSndFftPitchTimeParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  switch (paramID) {
    case 0: return p.Word(&v.fftSize);
    case 1: return p.Float(&v.stretch);
    case 2: return p.DbAsLinear(&v.outputGain);
    case 3: return p.Float(&v.randomRange);
    default: return SND_Success;
  }
}

// The reads follow the block's layout, where the random range (ID 3) comes before the output gain
// (ID 2). Sorting them by ID would assign the wrong fields.
SNDRESULT CSndFftPitchTimeParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.U32(0, &v.fftSize);
  r.F32(1, &v.stretch);
  r.F32(3, &v.randomRange);
  r.DbAsLinear(2, &v.outputGain);
  return SND_Success;
}

SNDRESULT CSndFftPitchTimeEffect::GetInfo(SndPluginInfo* out) {
  *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, 0, 0, {0, 0}};
  return SND_Success;
}

// The default stretch of 0 gives 25 with no offset; 150 with an offset of -10 gives 140. The
// result is never below 25, which lets SkipFrames divide by it.
float CSndFftPitchTimeEffect::EffectiveStretch() const {
  const float s = m_cur.stretch + m_offset;
  return s > 1600.0f ? 1600.0f : (s >= 25.0f ? s : 25.0f);  // not a number: the lower limit
}

SNDRESULT CSndFftPitchTimeEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext*,
                                       SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndFftPitchTimeParams*>(params);
  m_allocator = allocator;
  m_channels = format->NumChannels();
  m_rate = format->uSampleRate;
  m_cur = m_prev = m_params->v;
  // One draw of the shared generator, spread over the range by one more
  // step of the same congruence.
  const uint32_t r = SndRandom15();
  // The product wraps in 32 bits, so u lies from 0 up to but not including 1. With a range of 20,
  // u = 0.75 gives 2 * 20 * 0.75 - 20 = +10 percent points. The offset is drawn only here, so a
  // later change of the range does not move it.
  const double u = double(r * 214013u + 2531011u) * (1.0 / 4294967296.0);
  m_offset = float(2.0 * m_cur.randomRange * u - m_cur.randomRange);
  m_counter = m_counting = 0;
  // An unsupported size fails here because there is no earlier size to fall back on, unlike in
  // Execute.
  if (!DSP::PhaseVocoder::SupportedSize(m_cur.fftSize)) return SND_Fail;
  const SNDRESULT result = m_vocoder.Init(allocator, m_channels, m_rate, m_cur.fftSize, true);
  m_vocoderReady = result == SND_Success;
  return result;
}

// The object deletes itself through the allocator, so nothing may touch it after this call.
SNDRESULT CSndFftPitchTimeEffect::Term(SND::ISndPluginMemAlloc* allocator) {
  m_vocoder.Term(allocator);
  SndPluginDelete(allocator, this);
  return SND_Success;
}

SNDRESULT CSndFftPitchTimeEffect::Reset() {
  m_vocoder.Reset();
  return SND_Success;
}

// A stretch of 200 % turns 1000 output frames into 500 input frames, and 25 % turns them into
// 4000; fractions are dropped. The stretch used is the one last copied by Init or Execute.
SNDRESULT CSndFftPitchTimeEffect::SkipFrames(uint32_t* ioFrames) {
  if (*ioFrames == 0) return SND_NoMoreData;
  *ioFrames = uint32_t(double(*ioFrames) * 100.0 / double(EffectiveStretch()));
  return SND_DataReady;
}

// Appends as many frames as both sides allow: with 512 valid and 300 free, 300 are copied, 212
// stay in the input and the full output reports SND_DataReady.
void CSndFftPitchTimeEffect::PassThrough(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) {
  const uint32_t free = out->uMaxFrames - out->uValidFrames;
  const uint32_t n = in->uValidFrames < free ? in->uValidFrames : free;
  const uint32_t channels = in->NumChannels() < out->NumChannels() ? in->NumChannels() : out->NumChannels();
  if (in->pData)
    for (uint32_t c = 0; c < channels; ++c)
      memcpy(out->Channel(c) + out->uValidFrames, in->Channel(c) + inOffset, sizeof(float) * n);
  in->uValidFrames = uint16_t(in->uValidFrames - n);
  out->uValidFrames = uint16_t(out->uValidFrames + n);
  // The end is passed on only once the input is drained, since frames may remain that did not fit.
  if (in->eState == SND_NoMoreData && in->uValidFrames == 0)
    out->eState = SND_NoMoreData;
  else
    out->eState = out->uValidFrames == out->uMaxFrames ? SND_DataReady : SND_DataNeeded;
}

void CSndFftPitchTimeEffect::Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) {
  m_cur = m_params->v;
  // A size the vocoder cannot transform keeps the current one.
  if (DSP::PhaseVocoder::SupportedSize(m_cur.fftSize) &&
      (m_cur.fftSize != m_vocoder.Size() || !m_vocoderReady)) {
    m_vocoder.Term(m_allocator);
    // If this fails, the audio passes through unstretched, and the cleared ready flag makes the
    // next call try again.
    m_vocoderReady = m_vocoder.Init(m_allocator, m_channels, m_rate, m_cur.fftSize, true) == SND_Success;
    m_vocoder.Reset();
    m_prev.fftSize = m_cur.fftSize;
  }
  if (!m_vocoderReady) return PassThrough(in, inOffset, out);

  const float s = EffectiveStretch();
  // Counts calls after the stretch arrives at exactly 100 %, and asks the vocoder to restart on
  // the eighth. m_prev advances only when an output buffer is finished, so until then each call
  // sets the count back to 1. Leaving 100 % cancels the count, and an effect that starts at 100 %
  // never begins one.
  if (s == 100.0f) {
    if (m_prev.stretch + m_offset != 100.0f) {
      m_counter = 1;
      m_counting = 1;
    } else if (m_counting) {
      ++m_counter;
    }
  } else {
    m_counter = m_counting = 0;
  }
  const bool restart = m_counter == 8;
  if (restart) {
    m_counter = m_counting = 0;
    ++m_restarts;
  }

  float* scratch = SndPluginAllocArray<float>(m_allocator, m_vocoder.Size());
  if (!scratch) return PassThrough(in, inOffset, out);
  m_vocoder.Stretch(in, inOffset, out, s, restart, scratch);
  SndPluginFreeArray(m_allocator, scratch);
  // An output buffer can take several calls to fill. Ramping only when it is finished applies the
  // gain once, and keeping m_prev until then starts the ramp at the gain the last finished buffer
  // ended on.
  if (out->eState == SND_DataReady || out->eState == SND_NoMoreData) {
    DSP::ApplyGainRamp(out, m_prev.outputGain, m_cur.outputGain);
    m_prev = m_cur;
  }
}

// --- two-voice pitch shifter --------------------------------------------------------------

SNDRESULT CSndHarmonizerParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  const SndParamValue p(kTable, paramID, value, size);
  if (!value) return SND_InvalidParameter;
  SNDRESULT r;
  // Both voices share one decoder: ID 15 gives voice 1 and (15 - 6) % 7 = 2, its gain.
  if (paramID >= 6 && paramID <= 19) {
    Voice& voice = v.voices[paramID >= 13 ? 1 : 0];
    switch ((paramID - 6) % 7) {
      case 0: r = p.FirstByte(&voice.enabled); break;
      case 1: {
        // A local value keeps the old ratio when the conversion fails.
        float cents;
        r = p.Float(&cents);
        if (r == SND_Success) voice.ratio = CentsToRatio(cents);
        break;
      }
      case 2: r = p.DbAsLinear(&voice.gain); break;
      case 3: r = p.TruncatedUInt(&voice.filterType); break;
      case 4: r = p.Float(&voice.filterGain); break;
      case 5: r = p.Float(&voice.filterFrequency); break;
      default: r = p.Float(&voice.filterQ); break;
    }
  } else {
    switch (paramID) {
      case 0: r = p.Word(&v.inputMode); break;
      case 1: r = p.FirstByte(&v.processLfe); break;
      case 2: r = p.FirstByte(&v.syncDry); break;
      case 3: r = p.DbAsLinear(&v.dry); break;
      case 4: r = p.DbAsLinear(&v.wet); break;
      case 5: r = p.Word(&v.fftSize); break;
      default: return SND_Success;
    }
  }
  // IDs above 19 have already returned, so the shift stays within the 20 bits used. A refused
  // value sets no bit and causes no rebuild.
  if (r == SND_Success) changed |= 1u << paramID;
  return r;
}

SNDRESULT CSndHarmonizerParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  for (uint16_t i = 0; i < 2; ++i) {
    Voice& voice = v.voices[i];
    const uint16_t first = uint16_t(6 + 7 * i);
    r.U8(first, &voice.enabled);
    float cents;
    if (r.F32(uint16_t(first + 1), &cents)) voice.ratio = CentsToRatio(cents);
    r.DbAsLinear(uint16_t(first + 2), &voice.gain);
    r.U32(uint16_t(first + 3), &voice.filterType);
    r.F32(uint16_t(first + 4), &voice.filterGain);
    r.F32(uint16_t(first + 5), &voice.filterFrequency);
    r.F32(uint16_t(first + 6), &voice.filterQ);
  }
  r.U32(0, &v.inputMode);
  r.DbAsLinear(3, &v.dry);
  r.DbAsLinear(4, &v.wet);
  r.U32(5, &v.fftSize);
  r.U8(1, &v.processLfe);
  r.U8(2, &v.syncDry);
  // Sets every bit, so the next Execute rebuilds the whole structure even if the block repeats the
  // current values.
  MarkChanged();
  return SND_Success;
}

void CSndHarmonizerEffect::CopyValues() {
  m_cur = m_params->v;
  // On an auxiliary bus only the shifted signal is output. The override is applied to the copy, so
  // it has to be repeated after every copy.
  if (m_onAuxBus) m_cur.dry = 0.0f;
}

// An unknown input mode or unsupported FFT size leaves the previous selection or size in force.
// Mode 3 (mask 0x7) on a buffer with speakers 0x3 selects two channels. Voices and dry delays are
// sized from these results, so this must run before they are built.
void CSndHarmonizerEffect::Select(SndChannelConfig config) {
  SndInputModeMask(m_cur.inputMode, m_cur.processLfe != 0, &m_selection);
  m_selected = SndSelectedCount(config, m_selection);
  if (DSP::PhaseVocoder::SupportedSize(m_cur.fftSize)) m_fftSize = m_cur.fftSize;
  m_active = (m_cur.voices[0].enabled || m_cur.voices[1].enabled) && m_selected != 0;
}

SNDRESULT CSndHarmonizerEffect::BuildFilter(uint32_t v) {
  const CSndHarmonizerParams::Voice& p = m_cur.voices[v];
  // With an unchanged channel count the filter keeps its state and only gets new coefficients, so
  // moving a filter parameter does not clear its history.
  return m_voices[v].filter.Build(m_allocator, m_selected, p.filterType, float(m_rate), p.filterFrequency,
                                  p.filterGain, p.filterQ);
}

SNDRESULT CSndHarmonizerEffect::BuildVoices() {
  FreeVoices();
  SNDRESULT result = SND_Success;
  for (uint32_t v = 0; v < 2; ++v) {
    if (!m_cur.voices[v].enabled) continue;
    VoiceState& s = m_voices[v];
    // Set before the vocoder is initialised, so that FreeVoices also releases one whose setup
    // failed halfway. The loop still goes on to the other voice, and the first error is returned.
    s.built = true;
    SNDRESULT r = s.vocoder.InitWithResamplers(m_allocator, m_selected, m_rate, m_fftSize);
    if (r == SND_Success) r = BuildFilter(v);
    if (result == SND_Success) result = r;
  }
  return result;
}

void CSndHarmonizerEffect::FreeVoices() {
  for (VoiceState& s : m_voices) {
    if (s.built) s.vocoder.TermWithResamplers(m_allocator);
    s.built = false;
    s.filter.Free(m_allocator);
  }
}

SNDRESULT CSndHarmonizerEffect::BuildDryDelays(uint32_t channels) {
  m_dry.Free(m_allocator);
  // The delay is one FFT size long, for example 1024 frames or about 21 ms at 48 kHz. It covers
  // every channel of the buffer, not just the selected ones.
  return m_cur.syncDry && m_active ? m_dry.Build(m_allocator, channels, m_fftSize) : SND_Success;
}

void CSndHarmonizerEffect::ReleaseMemory(SND::ISndPluginMemAlloc*) {
  FreeVoices();
  m_dry.Free(m_allocator);
}

void CSndHarmonizerEffect::ResetVoices() {
  for (VoiceState& s : m_voices) {
    if (!s.built) continue;
    s.vocoder.Reset();
    s.vocoder.ResetResamplers();
    s.filter.Reset();
  }
}

SNDRESULT CSndHarmonizerEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                     SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndHarmonizerParams*>(params);
  m_allocator = allocator;
  m_onAuxBus = context && context->IsOnAuxBus();
  m_channels = format->NumChannels();
  m_rate = format->uSampleRate;
  CopyValues();
  // Equal values make the first block start at its target gains instead of ramping.
  m_prev = m_cur;
  if (!DSP::PhaseVocoder::SupportedSize(m_cur.fftSize)) return SND_Fail;
  Select(format->channelConfig);
  SNDRESULT r = BuildVoices();
  const SNDRESULT d = BuildDryDelays(m_channels);
  if (r == SND_Success) r = d;
  // Everything has just been built from these values, so the first Execute need not build it
  // again.
  m_params->changed = 0;
  return r;
}

SNDRESULT CSndHarmonizerEffect::Reset() {
  ResetVoices();
  m_dry.Reset();
  return SND_Success;
}

void CSndHarmonizerEffect::Execute(SndAudioBuffer* io) {
  CopyValues();
  const uint32_t changed = m_params->changed;
  // The bits are cleared only after every rebuild has succeeded. A failure returns with the block
  // unprocessed and the bits still set, so the next call tries again. Level changes need no
  // rebuild, because Process ramps them.
  if (changed) {
    const uint32_t pitch = (1u << 7) | (1u << 14);
    const uint32_t structure = (1u << 5) | (1u << 6) | (1u << 13) | 1u | (1u << 1);
    if (changed & structure) {
      FreeVoices();
      m_dry.Free(m_allocator);
      Select(io->channelConfig);
      if (BuildVoices() != SND_Success || BuildDryDelays(io->NumChannels()) != SND_Success) return;
      Reset();
    } else if (changed & pitch) {
      if (BuildVoices() != SND_Success) return;
      ResetVoices();
    }
    if ((changed & (1u << 2)) && !(changed & structure)) {
      if (BuildDryDelays(io->NumChannels()) != SND_Success) return;
      m_dry.Reset();
    }
    // Bits 9 to 12 are the filter type, gain, frequency and Q of voice 0; bits 16 to 19 are those
    // of voice 1.
    if ((changed & (0xFu << 9)) && m_voices[0].built && BuildFilter(0) != SND_Success) return;
    if ((changed & (0xFu << 16)) && m_voices[1].built && BuildFilter(1) != SND_Success) return;
    m_params->changed = 0;
  }
  const bool anyVoice = m_voices[0].built || m_voices[1].built;
  // Holds one voice's output, the sum of the voices and the vocoder's work area: 1024 frames at
  // FFT size 1024 need 3072 floats with a voice built, otherwise 2048.
  float* scratch = SndPluginAllocArray<float>(m_allocator, uint64_t(2) * io->uMaxFrames + (anyVoice ? m_fftSize : 0));
  if (!scratch) return;
  Process(io, scratch);
  SndPluginFreeArray(m_allocator, scratch);
}

void CSndHarmonizerEffect::Process(SndAudioBuffer* io, float* scratch) {
  m_tail.Handle(io, 12 * m_fftSize);
  const uint32_t n = io->uValidFrames, max = io->uMaxFrames;
  // Returning before m_prev advances saves a pending gain change for the next block that has
  // frames.
  if (n == 0) return;
  float *voiceOut = scratch, *wetSum = scratch + max, *vocScratch = scratch + 2 * max;
  const bool noMoreInput = io->eState == SND_NoMoreData;
  const uint32_t mask = SndChannelMask(io->channelConfig);
  // Counts selected channels, which is how vocoders and filters are indexed. In mode 1 with left,
  // right and centre stored in that order, buffer channel 2 uses index 0.
  uint32_t index = 0;
  for (uint32_t c = 0; c < io->NumChannels(); ++c) {
    float* x = io->Channel(c);
    const bool selected = m_active && index < m_selected && SndChannelSelected(io->channelConfig, c, m_selection);
    if (selected) {
      memset(wetSum, 0, sizeof(float) * n);
      for (uint32_t v = 0; v < 2; ++v) {
        VoiceState& s = m_voices[v];
        if (!s.built || index >= s.vocoder.Channels()) continue;
        s.vocoder.PitchShiftChannel(x, n, noMoreInput, index, voiceOut, m_cur.voices[v].ratio, vocScratch);
        s.filter.Process(voiceOut, n, index);
        DSP::MixIntoBuffer(wetSum, voiceOut, 1.0f, 1.0f, m_prev.voices[v].gain, m_cur.voices[v].gain, n);
      }
      ++index;
    }
    // Delays x in place, so it must follow the voices, which need the undelayed input. Unselected
    // channels pass through it too and stay aligned with the rest.
    m_dry.Process(c, x, n);
    // Mode 6 shifts the left channel and feeds the result to the right as well. This works because
    // left is stored before right and wetSum is cleared only for selected channels, so it still
    // holds left's sum.
    const bool rightOfMode6 = m_active && m_cur.inputMode == 6 && (mask & 0x2) &&
                              SndSpeakerOfChannel(io->channelConfig, c) == 0x2;
    if (selected || rightOfMode6)
      DSP::MixIntoBuffer(x, wetSum, m_prev.dry, m_cur.dry, m_prev.wet, m_cur.wet, n);
    else if (m_prev.dry != 1.0f || m_cur.dry != 1.0f)
      DSP::MixIntoBuffer(x, x, m_prev.dry, m_cur.dry, 0.0f, 0.0f, n);
  }
  m_prev = m_cur;
}
