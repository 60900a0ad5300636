/*
 * Lets the application supply a voice's samples through process-wide callbacks and scales them in
 * place by a smoothed gain. Init settles the format and the starting gain; each Execute then sets
 * a new gain target, has the buffer filled and multiplies the valid frames, per channel for float
 * data or interleaved for integers. The callback slots are shared by all voices, so the playing ID
 * is what tells the application which voice is asking.
 */
#include "sound/plugins/sources/SndExternalInput.h"

#include <math.h>
#include <string.h>

#include <limits>

SndExternalInputFillFunc SndExternalInputFillCallback = nullptr;
SndExternalInputFormatFunc SndExternalInputFormatCallback = nullptr;
SndExternalInputVolumeFunc SndExternalInputVolumeCallback = nullptr;

void SndExternalInputSetCallbacks(SndExternalInputFillFunc fill, SndExternalInputFormatFunc format,
                                  SndExternalInputVolumeFunc volume) {
  SndExternalInputFillCallback = fill;
  SndExternalInputFormatCallback = format;
  SndExternalInputVolumeCallback = volume;
}

namespace {

constexpr SndParamRange kExternalInputRanges[] = {SndGainDbRange(1, 0.0)};

}  // namespace

const SndParamTable CSndExternalInputParams::kTable = SndParamTableOf(kExternalInputRanges);

SNDRESULT CSndExternalInputParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  return SndParamValue(kTable, paramID, value, size).Float(&gainDb);
}

SNDRESULT CSndExternalInputParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader(block, size, kTable).F32(1, &gainDb);
  return SND_Success;
}

namespace {

// A sample scaled and stored back truncated toward zero, saturating at its
// width.
template <class T>
void ScaleInteger(uint8_t* p, float gain) {
  // Copying through memcpy keeps the access valid at any alignment of the byte pointer.
  T v;
  memcpy(&v, p, sizeof v);
  const double x = double(float(v) * gain);
  const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
  // NaN and out-of-range values are caught before the cast, which would be undefined for them. For
  // 16 bits, 20000 at gain 2 gives 40000 and stores 32767; -3 at 0.5 gives -1.5 and stores -1.
  const T out = !(x == x) ? T(0) : x <= lo ? std::numeric_limits<T>::min() : x >= hi ? std::numeric_limits<T>::max() : T(x);
  memcpy(p, &out, sizeof out);
}

}  // namespace

// Without a context or voice the ID is 0, and the callbacks are still called with it.
SndPlayingID CSndExternalInputSource::PlayingID() const {
  SND::ISndPluginEmitterInfo* voice = m_context ? m_context->GetVoiceInfo() : nullptr;
  return voice ? voice->GetPlayingID() : 0;
}

// The two gains multiply: -20 dB with a callback volume of 0.5 gives 0.1 * 0.5 = 0.05.
float CSndExternalInputSource::Gain(SndPlayingID playingID) const {
  float g = m_params ? DSP::DbToLinear(m_params->gainDb) : 1.0f;
  if (SndExternalInputVolumeCallback) g *= SndExternalInputVolumeCallback(playingID);
  return g;
}

SNDRESULT CSndExternalInputSource::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginSourceContext* context,
                                        SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSndExternalInputParams*>(params);
  m_context = context;
  const SndPlayingID id = PlayingID();
  if (SndExternalInputFormatCallback) SndExternalInputFormatCallback(id, format);
  // Copied only after the callback may have rewritten it, since Execute picks its sample path and
  // width from this copy and the smoother starts at its sample rate.
  m_format = *format;
  m_gain.Start(Gain(id), m_format.uSampleRate);
  return SND_Success;
}

void CSndExternalInputSource::Execute(SndAudioBuffer* out) {
  if (!SndExternalInputFillCallback) {
    out->eState = SND_Fail;
    out->uValidFrames = 0;
    return;
  }
  const SndPlayingID id = PlayingID();
  m_gain.Retarget(Gain(id));

  SndExternalInputFillCallback(id, out);
  const uint32_t frames = out->uValidFrames;
  const uint32_t channels = out->NumChannels();
  if (frames == 0 || channels == 0 || !out->pData) return;

  if (m_format.SampleType() == SND_SAMPLE_TYPE_FLOAT) {
    // Restarting from this copy advances the smoother by one buffer in total: two channels of 512
    // frames move it 512 steps, not 1024.
    const SndLevelSmoother start = m_gain;
    for (uint32_t c = 0; c < channels; ++c) {
      m_gain = start;  // every channel gets the same curve
      float* x = out->Channel(c);
      for (uint32_t i = 0; i < frames; ++i) x[i] *= m_gain.Next();
    }
    return;
  }
  const uint32_t formatChannels = m_format.NumChannels();
  // Bytes per sample: a block of 4 bytes over 2 channels gives 2, the 16-bit case.
  const uint32_t width = formatChannels ? m_format.BlockAlign() / formatChannels : 0;
  if (width != 1 && width != 2 && width != 4) return;  // packed widths pass unchanged
  uint8_t* p = static_cast<uint8_t*>(out->pData);
  for (uint32_t i = 0; i < frames; ++i) {
    // Taken once per frame, so the interleaved channels of a frame share one gain.
    const float g = m_gain.Next();
    for (uint32_t c = 0; c < channels; ++c, p += width) {
      if (width == 4) ScaleInteger<int32_t>(p, g);
      else if (width == 2) ScaleInteger<int16_t>(p, g);
      else ScaleInteger<int8_t>(p, g);
    }
  }
}
