/*
 * Runs a convolution reverb in place on multichannel audio, with gliding levels. Execute takes a
 * snapshot of the parameters, rebuilds the delays or convolver channels that a change affects, and
 * then hands blocks of the convolver's size to Process. Process either convolves the channels one
 * by one, or folds them down to one or two, convolves those and spreads the result over the output
 * layout. When engine frames are shorter than a block, AppendInput and Deliver share one block
 * buffer for collecting input and paying out finished output. m_previous and m_current hold the
 * two ends of every glide, so m_previous moves on only after a block has been handled.
 */
#include "sound/plugins/reverb/SndConvolutionReverb.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/core/SndSoundEngine.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/reverb/DspReverbBlocks.h"
#include "sound/plugins/dsp/DspMix.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"

namespace {

constexpr uint32_t kFL = SND_SPEAKER_FRONT_LEFT, kFR = SND_SPEAKER_FRONT_RIGHT, kFC = SND_SPEAKER_FRONT_CENTER;
constexpr uint32_t kLFE = SND_SPEAKER_LOW_FREQUENCY, kBL = 0x10, kBR = 0x20, kSL = 0x200, kSR = 0x400;

// Either the back or the side left speaker counts, so layouts that name their surround pair
// differently take the same path.
bool HasRearLeft(uint32_t mask) { return (mask & (kBL | kSL)) != 0; }
// The first rear channel: after the front pair, and the centre when there is one.
uint32_t RearLeftSlot(uint32_t mask) { return (mask & kFC) ? 3 : 2; }

// A level gliding from its previous to its current value.
struct Glide {
  // Linear factors, not decibels, at the start and the end of the stretch being mixed.
  float from, to;
  // Multiplies the end points only; the mixer then draws a straight line between them. Wet 0 to 1
  // times front 1 to 0.5 gives 0 to 0.5, so the midpoint is 0.25 and not the 0.375 that two
  // separate ramps would give.
  Glide operator*(const Glide& o) const { return {from * o.from, to * o.to}; }
  Glide operator*(float k) const { return {from * k, to * k}; }
};

}  // namespace

// --- parameters ----------------------------------------------------------------

namespace {

// Delays up to a second, the width within 0-180 degrees; the levels whose
// default factor is 0 default to silence (minus infinity dB). Modes other
// than 1 fold down.
constexpr SndParamRange kConvolutionRanges[] = {
    {0, SND_PARAM_FLOAT, 0.0, 1000.0, 0.0},
    {1, SND_PARAM_FLOAT, 0.0, 1000.0, 0.0},
    {2, SND_PARAM_FLOAT, 0.0, 180.0, 180.0},
    SndGainDbRange(10, 0.0),
    SndGainDbRange(11, kSndLeastGainDb),
    SndGainDbRange(20, 0.0),
    SndGainDbRange(21, 0.0),
    SndGainDbRange(22, 0.0),
    SndGainDbRange(23, kSndLeastGainDb),
    SndGainDbRange(30, 0.0),
    SndGainDbRange(31, -12.041199826559248),  // 0.25
    {32, SND_PARAM_WORD, 0.0, kSndParamAnyWord, SND_CONVOLUTION_FOLD_DOWN},
};

}  // namespace

const SndParamTable CSndConvolutionReverbParams::kTable = SndParamTableOf(kConvolutionRanges);

// Levels arrive in dB and are stored as linear factors, so the audio code multiplies by them
// directly: 0 dB becomes 1. A null value is refused before the id is looked at, and an id outside
// the list succeeds without changing anything.
SNDRESULT CSndConvolutionReverbParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  if (!value) return SND_InvalidParameter;
  const SndParamValue v(kTable, id, value, size);
  SndConvolutionReverbValues& p = values;
  switch (id) {
    case 0: return v.Float(&p.preDelayMs);
    case 1: return v.Float(&p.frontRearDelayMs);
    case 2: return v.Float(&p.width);
    case 10: return v.DbAsLinear(&p.inputCentre);
    case 11: return v.DbAsLinear(&p.inputLfe);
    case 20: return v.DbAsLinear(&p.front);
    case 21: return v.DbAsLinear(&p.rear);
    case 22: return v.DbAsLinear(&p.centre);
    case 23: return v.DbAsLinear(&p.lfe);
    case 30: return v.DbAsLinear(&p.dry);
    case 31: return v.DbAsLinear(&p.wet);
    case 32: return v.Word(&p.mode);
    default: return SND_Success;
  }
}

// Covers the same ids with the same dB conversion as SetParam. A new parameter needs an entry in
// both and a row in the range table.
SNDRESULT CSndConvolutionReverbParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  SndConvolutionReverbValues& p = values;
  r.F32(0, &p.preDelayMs);
  r.F32(1, &p.frontRearDelayMs);
  r.F32(2, &p.width);
  r.DbAsLinear(10, &p.inputCentre);
  r.DbAsLinear(11, &p.inputLfe);
  r.DbAsLinear(20, &p.front);
  r.DbAsLinear(21, &p.rear);
  r.DbAsLinear(22, &p.centre);
  r.DbAsLinear(23, &p.lfe);
  r.DbAsLinear(30, &p.dry);
  r.DbAsLinear(31, &p.wet);
  r.U32(32, &p.mode);
  return SND_Success;
}

// --- stereo width ------------------------------------------------------------------

void DSP::StereoWidth(float* left, float* right, float fromDegrees, float toDegrees, uint32_t frames) {
  // Derives a gain pair with c² + s² = 1, c for a channel's own side and s for the opposite one.
  // At 0 degrees both are about 0.7071 and the two outputs become equal; at 180 degrees c reaches
  // 1 and s is 0, which leaves the signal as it was.
  auto coefficients = [](float degrees, float* c, float* s) {
    *c = degrees * 0.001627189f + 0.707106f;
    // At 180 degrees c comes to about 1.00000002 before rounding, so the remainder can fall just
    // below 0. The test on the next line keeps sqrtf from returning a NaN that would spread
    // through the samples.
    const float rest = 1.0f - *c * *c;
    *s = rest > 0.0f ? sqrtf(rest) : 0.0f;
  };
  float c0, s0, c1, s1;
  coefficients(fromDegrees, &c0, &s0);
  coefficients(toDegrees, &c1, &s1);
  // The gains are interpolated, not the angle, so the square root is taken twice per call and not
  // per sample. The last sample stops one step short of the target, which is where the next call
  // starts.
  const float cStep = (c1 - c0) / float(frames), sStep = (s1 - s0) / float(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, because each output needs both and the
    // work is done in place.
    const float c = c0 + cStep * float(i), s = s0 + sStep * float(i);
    const float l = left[i], r = right[i];
    left[i] = c * l + s * r;
    right[i] = c * r + s * l;
  }
}

// --- set-up ------------------------------------------------------------------------

SndChannelConfig CSndConvolutionReverbEffect::ProcessingConfigFor(uint32_t mode) const {
  // Per-channel mode convolves the format's own channels. Otherwise a layout made up of just
  // centre, LFE or both runs as mono and the rest as stereo; a mask of 0 also gives stereo.
  if (mode == SND_CONVOLUTION_PER_CHANNEL) return m_formatConfig;
  const uint32_t mask = SndChannelMask(m_formatConfig);
  const bool centreOrLfe = mask != 0 && (mask & ~(kFC | kLFE)) == 0;
  return centreOrLfe && m_formatConfig < 0xD000 ? SND_CHANNEL_CONFIG_MONO_CENTER : SND_CHANNEL_CONFIG_STEREO;
}

// Rebuilds from m_current, m_fs and m_processingConfig, so these must be up to date before the
// call. The old lines go first, and with them the audio they held.
SNDRESULT CSndConvolutionReverbEffect::BuildPreDelays() {
  for (DSP::DelayLine& line : m_preDelays) line.Term(m_alloc);
  m_preDelayLines = 0;
  // Milliseconds to samples: 20 ms at 48000 Hz gives 960. A length of 0 leaves m_preDelayLines at
  // 0, which makes the processing loops skip the pre-delay.
  const uint32_t length = DSP::SaturateToUInt32(float(m_fs) * m_current.preDelayMs * 0.001f);
  if (length == 0) return SND_Success;
  const uint32_t lines = std::min<uint32_t>(SndChannelCount(m_processingConfig), kMaxLines);
  for (uint32_t i = 0; i < lines; ++i) {
    const SNDRESULT r = m_preDelays[i].Init(m_alloc, length);
    if (r != SND_Success) return r;
    // Counted after each success, so a failure part way leaves the count covering initialised
    // lines only.
    m_preDelayLines = i + 1;
  }
  return SND_Success;
}

// Depends on the layout of the format and not on the processing mode, so a change of mode alone
// does not require it. The lines stay empty when there is no delay or no rear left speaker, and
// the processing code tests the length of the first one.
SNDRESULT CSndConvolutionReverbEffect::BuildRearDelays() {
  for (DSP::DelayLine& line : m_rearDelays) line.Term(m_alloc);
  const uint32_t length = DSP::SaturateToUInt32(float(m_fs) * m_current.frontRearDelayMs * 0.001f);
  if (length == 0 || !HasRearLeft(SndChannelMask(m_formatConfig))) return SND_Success;
  SNDRESULT r = m_rearDelays[0].Init(m_alloc, length);
  return r == SND_Success ? m_rearDelays[1].Init(m_alloc, length) : r;
}

// How long the output can ring after the input ends: both delays plus the whole impulse response.
// With 960 samples of delay and 94 partitions of 1024 this is 97216. The sum is taken in 64 bits
// and held below UINT32_MAX. It needs an initialised convolver for the block size and partition
// count.
void CSndConvolutionReverbEffect::ComputeTailLength() {
  const uint64_t delays =
      DSP::SaturateToUInt32(float(m_fs) * (m_current.preDelayMs + m_current.frontRearDelayMs) * 0.001f);
  const uint64_t response = uint64_t(m_convolver.BlockSize()) * m_convolver.Partitions();
  m_tailFrames = uint32_t(std::min<uint64_t>(delays + response, UINT32_MAX - 1));
}

SNDRESULT CSndConvolutionReverbEffect::Init(SND::ISndPluginMemAlloc* allocator, SND::ISndPluginEffectContext* context,
                                            SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_alloc = allocator;
  m_params = static_cast<CSndConvolutionReverbParams*>(params);
  // Both ends of the glide start equal, so the first block plays at the set levels without a fade.
  m_current = m_previous = m_params->values;
  m_formatConfig = format->channelConfig;
  // Chosen before the convolver is initialised, which needs the channel count that follows from
  // it.
  m_processingConfig = ProcessingConfigFor(m_current.mode);
  m_fs = format->uSampleRate;
  m_onAuxBus = context && context->IsOnAuxBus();
  SNDRESULT r = m_convolver.Init(allocator, context, m_fs, SndChannelCount(m_processingConfig));
  if (r != SND_Success) return r;
  ComputeTailLength();
  if ((r = BuildPreDelays()) != SND_Success || (r = BuildRearDelays()) != SND_Success) return r;
  const uint32_t mask = SndChannelMask(m_formatConfig);
  // Used in per-channel mode, where the right front channel then takes the second response channel
  // and the others the first. It requires both fronts and no speakers beyond them except centre
  // and LFE.
  m_trueStereo = m_convolver.ResponseChannels() > 1 && (mask & (kFL | kFR)) == (kFL | kFR) &&
                 (mask & ~(kFL | kFR | kFC | kLFE)) == 0;
  // Blocks and engine frames must tile one another.
  const uint32_t b = m_convolver.BlockSize(), frame = context ? context->GetFrameSize() : 0;
  // Frames of 256 with blocks of 1024 pass, as do frames of 1024 with blocks of 256. Frames of 480
  // with blocks of 1024 leave a remainder of 64 and are refused. The upper limit exists because
  // Execute stores the block size in a 16-bit frame count.
  if (frame == 0 || (frame < b ? b % frame : frame % b) != 0 || b > 0xFFFF) {
    SndReportEngineError(
        "Convolution reverb partitions do not tile the sound engine's frames. No wet path will be heard.", 1);
    return SND_Fail;
  }
  if (frame < b) {
    // One run of b samples per channel of the format, one after another. A null m_block is also
    // the signal to Execute that engine frames can be processed directly.
    m_block = SndPluginAllocArray<float>(allocator, uint64_t(b) * SndChannelCount(m_formatConfig));
    if (!m_block) return SND_Fail;
    memset(m_block, 0, size_t(b) * SndChannelCount(m_formatConfig) * sizeof(float));
  }
  m_blockPos = m_blockValid = m_pending = 0;
  return SND_Success;
}

void CSndConvolutionReverbEffect::ReleaseMemory(SND::ISndPluginMemAlloc* allocator) {
  m_convolver.Term(allocator);
  for (DSP::DelayLine& line : m_preDelays) line.Term(allocator);
  for (DSP::DelayLine& line : m_rearDelays) line.Term(allocator);
  SndPluginFreeArray(allocator, m_block);
}

SNDRESULT CSndConvolutionReverbEffect::Reset() {
  m_convolver.Reset();
  for (DSP::DelayLine& line : m_preDelays) line.Reset();
  for (DSP::DelayLine& line : m_rearDelays) line.Reset();
  return SND_Success;
}

// --- processing ----------------------------------------------------------------------

void CSndConvolutionReverbEffect::Execute(SndAudioBuffer* io) {
  const DSP::ScopedFlushSubnormals flush;
  SndConvolutionReverbValues now = m_params->values;
  // On an auxiliary bus the dry signal is silenced. Both ends are set to 0, so no dry sound leaks
  // out through a glide.
  if (m_onAuxBus) now.dry = m_previous.dry = 0.0f;
  // The comparisons must come before m_current is overwritten below, or no change would be seen.
  const bool modeChanged = now.mode != m_current.mode;
  const bool preChanged = now.preDelayMs != m_current.preDelayMs;
  const bool rearChanged = now.frontRearDelayMs != m_current.frontRearDelayMs;
  if (modeChanged) {
    const SndChannelConfig config = ProcessingConfigFor(now.mode);
    // On failure m_current still holds the old mode, so the next call sees the change again and
    // retries.
    if (m_convolver.SetChannels(m_alloc, SndChannelCount(config)) != SND_Success) return;
    m_processingConfig = config;
    m_convolver.Reset();
  }
  m_current = now;
  // A new mode can change the number of processing channels, and with it the number of pre-delay
  // lines, even when the delay time stays the same.
  if (modeChanged || preChanged) {
    if (BuildPreDelays() != SND_Success) return;
    ComputeTailLength();
  }
  if (rearChanged) {
    if (BuildRearDelays() != SND_Success) return;
    ComputeTailLength();
  }

  // A working copy of the header. With a block buffer it is redirected there, while io keeps
  // describing the engine's frame for Deliver.
  SndAudioBuffer view = *io;
  bool blockDone = true;
  if (m_block) {
    blockDone = AppendInput(io);
    view.pData = m_block;
    view.uMaxFrames = uint16_t(m_convolver.BlockSize());
    view.uValidFrames = uint16_t(m_blockValid);
  }
  if (blockDone) {
    m_tail.Handle(&view, m_tailFrames);
    if (view.uValidFrames != 0) Process(&view);
    // Kept back while a block is still filling, so that a parameter change made in between glides
    // from the values of the last finished block.
    m_previous = m_current;
  }
  if (m_block)
    Deliver(io, blockDone, view);
  else
    *io = view;
}

// Copies the engine frame into the block buffer; whether the block is complete.
bool CSndConvolutionReverbEffect::AppendInput(const SndAudioBuffer* io) {
  const uint32_t b = m_convolver.BlockSize(), frames = io->uMaxFrames;
  // A new block starts, so the valid count of the previous one is dropped.
  if (m_blockPos == 0) m_blockValid = 0;
  const uint32_t valid = std::min<uint32_t>(io->uValidFrames, frames);
  for (uint32_t c = 0; c < SndChannelCount(m_formatConfig) && c < io->NumChannels(); ++c) {
    float* at = m_block + size_t(c) * b + m_blockPos;
    memcpy(at, io->Channel(c), valid * sizeof(float));
    // The buffer still holds output of the previous block here, which would be convolved again if
    // it were not cleared.
    memset(at + valid, 0, (frames - valid) * sizeof(float));
  }
  // Counts up to the end of the newest valid sample, so silence in front of it is included: 100
  // valid frames at position 512 give 612.
  if (valid) m_blockValid = m_blockPos + valid;
  return (m_blockPos + frames) % b == 0;
}

// Pays out finished output one engine frame ahead of the input position. With b = 1024 and frames
// of 256, the call that writes input at 0 reads output at 256, and the call that fills 768 to 1023
// gets the block processed and reads from 0. Input therefore overwrites only output that has
// already left, and the delay added is b minus one frame, here 768 samples.
void CSndConvolutionReverbEffect::Deliver(SndAudioBuffer* io, bool processed, const SndAudioBuffer& view) {
  const uint32_t b = m_convolver.BlockSize(), frames = io->uMaxFrames;
  if (processed) {
    m_pending = view.uValidFrames;
    m_pendingState = view.eState;
  }
  const uint32_t from = (m_blockPos + frames) % b;
  if (m_pending >= frames || m_pendingState == SND_NoMoreData) {
    // After the end of the data the last piece may be short. With 600 frames pending it goes out
    // as 256, 256 and 88, the rest of the last frame being cleared.
    const uint32_t n = std::min(frames, m_pending);
    for (uint32_t c = 0; c < io->NumChannels(); ++c) {
      memcpy(io->Channel(c), m_block + size_t(c) * b + from, n * sizeof(float));
      memset(io->Channel(c) + n, 0, (frames - n) * sizeof(float));
    }
    io->uValidFrames = uint16_t(n);
    m_pending -= n;
    // The final state is held back until the last pending frame has gone, otherwise the voice
    // would end with output still in the buffer.
    io->eState = m_pending == 0 ? m_pendingState : SND_DataReady;
  } else {
    // The block is still filling: silence, and the voice goes on.
    for (uint32_t c = 0; c < io->NumChannels(); ++c) memset(io->Channel(c), 0, frames * sizeof(float));
    io->uValidFrames = uint16_t(frames);
    io->eState = SND_DataReady;
  }
  m_blockPos = (m_blockPos + frames) % b;
}

void CSndConvolutionReverbEffect::Process(SndAudioBuffer* view) {
  const uint32_t b = m_convolver.BlockSize(), n = m_convolver.FftSize();
  // Rounds up to whole blocks: 1000 valid frames with b = 512 make 2 blocks, or 1024 frames. The
  // gap after the valid part is cleared below, and a total that would not fit the buffer is not
  // processed.
  const uint32_t blocks = (view->uValidFrames + b - 1) / b;
  const uint32_t frames = blocks * b;
  if (frames > view->uMaxFrames) return;
  for (uint32_t c = 0; c < view->NumChannels(); ++c)
    memset(view->Channel(c) + view->uValidFrames, 0, (frames - view->uValidFrames) * sizeof(float));
  const bool perChannel = m_current.mode == SND_CONVOLUTION_PER_CHANNEL;
  const uint32_t processing = SndChannelCount(m_processingConfig);
  // n / 2 + 1 complex values are also room for n + 2 floats, so the same kind of allocation serves
  // as the real time-domain buffer.
  auto* time = SndPluginAllocArray<DSP::Complex>(m_alloc, n / 2 + 1);
  auto* spectrum = time ? SndPluginAllocArray<DSP::Complex>(m_alloc, n / 2 + 1) : nullptr;
  // Per-channel mode needs space for one dry copy. The fold-down needs the processing channels and
  // two more, which Spread uses as its temporary pair. If an allocation fails, the convolution is
  // skipped and the input stays in the view.
  float* work =
      spectrum ? SndPluginAllocArray<float>(m_alloc, uint64_t(frames) * (perChannel ? 1 : processing + 2)) : nullptr;
  if (work) {
    if (perChannel) {
      ProcessPerChannel(view, blocks, reinterpret_cast<float*>(time), spectrum, work);
    } else {
      FoldDown(view, work, frames, frames);
      for (uint32_t k = 0; k < blocks; ++k) {
        for (uint32_t i = 0; i < processing; ++i) {
          float* x = work + size_t(i) * frames + size_t(k) * b;
          // Works in place on the folded copy, so the view keeps the dry signal for Spread. A
          // response with one channel serves both sides; with two, left takes 0 and right takes 1.
          m_convolver.ProcessBlock(x, reinterpret_cast<float*>(time), spectrum, i,
                                   std::min(i, m_convolver.ResponseChannels() - 1));
          if (i < m_preDelayLines) m_preDelays[i].ProcessBlock(x, b);
        }
        // Once per block, after all channels have used the current slot; advancing inside the
        // channel loop would put the channels out of step.
        m_convolver.AdvanceSlot();
      }
      Spread(view, work, frames, frames);
    }
  }
  SndPluginFreeArray(m_alloc, work);
  SndPluginFreeArray(m_alloc, spectrum);
  SndPluginFreeArray(m_alloc, time);
}

void CSndConvolutionReverbEffect::ProcessPerChannel(SndAudioBuffer* view, uint32_t blocks, float* time,
                                                    DSP::Complex* spectrum, float* work) {
  const uint32_t b = m_convolver.BlockSize();
  const uint32_t mask = SndChannelMask(view->channelConfig);
  const bool rear = HasRearLeft(mask) && m_rearDelays[0].Length() != 0;
  const uint32_t rearLeft = RearLeftSlot(mask);
  const uint32_t channels = std::min(view->NumChannels(), SndChannelCount(m_processingConfig));
  const Glide dry{m_previous.dry, m_current.dry}, wet{m_previous.wet, m_current.wet};
  for (uint32_t k = 0; k < blocks; ++k) {
    // Each block takes its share of the glide.
    const float f0 = float(k) / float(blocks), f1 = float(k + 1) / float(blocks);
    // With 4 blocks and a dry level going from 0 to 1, the second block runs from 0.25 to 0.5, so
    // the pieces join without a jump.
    const float d0 = dry.from + (dry.to - dry.from) * f0, d1 = dry.from + (dry.to - dry.from) * f1;
    const float w0 = wet.from + (wet.to - wet.from) * f0, w1 = wet.from + (wet.to - wet.from) * f1;
    for (uint32_t i = 0; i < channels; ++i) {
      float* x = view->Channel(i) + size_t(k) * b;
      // The convolver overwrites x with the wet signal, so the dry samples are saved first. This
      // is why the wet gains come before the dry ones in the mix below, the reverse of Spread.
      memcpy(work, x, b * sizeof(float));
      m_convolver.ProcessBlock(x, time, spectrum, i, i == 1 && m_trueStereo ? 1 : 0);
      if (i < m_preDelayLines) m_preDelays[i].ProcessBlock(x, b);
      if (rear && i == rearLeft) m_rearDelays[0].ProcessBlock(x, b);
      if (rear && i == rearLeft + 1) m_rearDelays[1].ProcessBlock(x, b);
      DSP::MixIntoBuffer(x, work, w0, w1, d0, d1, b);
    }
    m_convolver.AdvanceSlot();
  }
}

void CSndConvolutionReverbEffect::FoldDown(const SndAudioBuffer* view, float* work, uint32_t stride,
                                           uint32_t frames) {
  const uint32_t mask = SndChannelMask(view->channelConfig), channels = view->NumChannels();
  const uint32_t outputs = SndChannelCount(m_processingConfig);
  // A plain stereo, centre or LFE input is copied at full level, without the input gains. An
  // output that has no matching channel is cleared.
  if (mask == (kFL | kFR) || mask == kFC || mask == kLFE) {
    for (uint32_t k = 0; k < outputs; ++k) {
      if (k < channels)
        memcpy(work + size_t(k) * stride, view->Channel(k), frames * sizeof(float));
      else
        memset(work + size_t(k) * stride, 0, frames * sizeof(float));
    }
    return;
  }
  const bool lrc = (mask & (kFL | kFR | kFC)) == (kFL | kFR | kFC);
  // Works out the gains for one set of values; it runs for the old and the new set so that the
  // gains can glide. The front gain g falls as more is summed: left, right and centre with a
  // centre input of 1 give a sum of 3 and g = 0.577.
  auto terms = [&](const SndConvolutionReverbValues& v, float* g, float* c, float* l) {
    float o = float(__builtin_popcount(mask & (kFL | kFR)));
    *c = lrc ? v.inputCentre * v.inputCentre : 0.0f;
    // A centre without the full front pair counts as an ordinary front channel, since the separate
    // centre term is then 0.
    if ((mask & kFC) && (mask & (kFL | kFR)) != (kFL | kFR)) o += 1.0f;
    *l = (mask & kLFE) ? v.inputLfe * v.inputLfe : 0.0f;
    const float sum = *l + *c + o;
    *g = sum > 0.0f ? sqrtf(1.0f / sum) : 0.0f;
  };
  float g0, c0, l0, g1, c1, l1;
  terms(m_previous, &g0, &c0, &l0);
  terms(m_current, &g1, &c1, &l1);
  const uint32_t rearSlot = RearLeftSlot(mask);
  const bool rear = HasRearLeft(mask), bothPairs = (mask & (kBL | kBR)) && (mask & (kSL | kSR));
  for (uint32_t k = 0; k < outputs; ++k) {
    float* out = work + size_t(k) * stride;
    for (uint32_t i = 0; i < frames; ++i) {
      const float t = float(i) / float(frames);
      const float g = g0 + (g1 - g0) * t, c = c0 + (c1 - c0) * t, l = l0 + (l1 - l0) * t;
      float s = k < channels ? g * view->Channel(k)[i] : 0.0f;
      if (lrc) s += c * view->Channel(2)[i];
      if (rear && rearSlot + k < channels) s += g * view->Channel(rearSlot + k)[i];
      if (bothPairs && rearSlot + 2 + k < channels) s += g * view->Channel(rearSlot + 2 + k)[i];
      // The LFE channel is the last one in the buffer, whatever the layout in front of it.
      if (mask & kLFE) s += l * view->Channel(channels - 1)[i];
      out[i] = s;
    }
  }
}

// Mixes the wet signal into the view, which still holds the dry input. Left and right in work stay
// untouched: width and rear delay are applied to temporary copies, because fronts, rears and LFE
// all start from the same wet signal.
void CSndConvolutionReverbEffect::Spread(SndAudioBuffer* view, float* work, uint32_t stride, uint32_t frames) {
  const uint32_t mask = SndChannelMask(view->channelConfig), channels = view->NumChannels();
  const SndConvolutionReverbValues &p = m_previous, &q = m_current;
  const Glide dry{p.dry, q.dry}, wet{p.wet, q.wet};
  const Glide front{p.front, q.front}, rearLevel{p.rear, q.rear}, centre{p.centre, q.centre}, lfe{p.lfe, q.lfe};
  const bool stereo = SndChannelCount(m_processingConfig) > 1;
  float* left = work;
  float* right = stereo ? work + stride : work;
  float* tempL = work + size_t(SndChannelCount(m_processingConfig)) * stride;
  float* tempR = tempL + stride;
  // Fades the dry samples in the slot and adds the source at wet times the level of that speaker
  // group. A slot the buffer does not have is skipped.
  auto mix = [&](uint32_t slot, const float* source, Glide level) {
    if (slot >= channels) return;
    const Glide g = wet * level;
    DSP::MixIntoBuffer(view->Channel(slot), source, dry.from, dry.to, g.from, g.to, frames);
  };
  if (mask == kFC || mask == kLFE) {
    mix(0, left, mask == kFC ? front : lfe);
    return;
  }
  const uint32_t fronts = mask & (kFL | kFR | kFC);
  if (fronts == (kFL | kFR) || fronts == (kFL | kFR | kFC)) {
    if (fronts == (kFL | kFR | kFC)) {
      // The centre is mixed before the same temporary buffer is reused for the left front.
      for (uint32_t i = 0; i < frames; ++i) tempL[i] = 0.4545f * (left[i] + right[i]);
      mix(2, tempL, centre);
      for (uint32_t i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        // Takes out of the sides what the centre now carries, keeping the total power. For left =
        // 1 and right = 0 the three outputs are 0.883, -0.117 and 0.4545, whose squares add up to
        // about 1.
        tempL[i] = 0.883f * l - 0.117f * r;
        tempR[i] = 0.883f * r - 0.117f * l;
      }
    } else {
      memcpy(tempL, left, frames * sizeof(float));
      memcpy(tempR, right, frames * sizeof(float));
    }
    DSP::StereoWidth(tempL, tempR, p.width, q.width, frames);
    mix(0, tempL, front);
    mix(1, tempR, front);
  } else if (fronts == kFC) {
    // A centre without left and right, for example centre plus LFE, sits in slot 0 and follows the
    // front level, not the centre level.
    mix(0, left, front);
  }
  if (HasRearLeft(mask)) {
    // Copied afresh, since the temporaries now hold the fronts with their width applied.
    memcpy(tempL, left, frames * sizeof(float));
    memcpy(tempR, right, frames * sizeof(float));
    if (m_rearDelays[0].Length()) {
      m_rearDelays[0].ProcessBlock(tempL, frames);
      m_rearDelays[1].ProcessBlock(tempR, frames);
    }
    DSP::StereoWidth(tempL, tempR, p.width, q.width, frames);
    const uint32_t slot = RearLeftSlot(mask);
    mix(slot, tempL, rearLevel);
    mix(slot + 1, tempR, rearLevel);
  }
  if (mask & kLFE) mix(channels - 1, left, lfe);
}
