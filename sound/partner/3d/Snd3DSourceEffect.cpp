// The 3D source effect: a voice of any channel count rendered binaurally to
// stereo, placed by its parameters or by the engine's ray of the voice.
#include "sound/partner/3d/Snd3DSourceEffect.h"

#include "sound/partner/3d/Snd3DMixer.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/3d/Snd3DVirtualizers.h"

CSnd3DSourceEffect::CSnd3DSourceEffect(SND::ISndPluginMemAlloc* allocator)
    : m_processor(spatial_memory::PluginManager(allocator)) {}

SNDRESULT CSnd3DSourceEffect::Term(SND::ISndPluginMemAlloc* allocator) {
  // The node may be linked into the process-wide budget lists, so it has to leave them before the
  // object that contains it is freed. m_registered is still 0 if Init never ran.
  if (m_registered) {
    Snd3DVoiceBudgetUnregister(&m_processor.node);
    m_registered = 0;
  }
  SndPluginDelete(allocator, this);
  return SND_Success;
}

SNDRESULT CSnd3DSourceEffect::Reset() {
  m_processor.Reset();
  return SND_Success;
}

SNDRESULT CSnd3DSourceEffect::GetInfo(SndPluginInfo* out) {
  *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, 0, 0, {0, 0}};
  return SND_Success;
}

SNDRESULT CSnd3DSourceEffect::Init(SND::ISndPluginMemAlloc* /*allocator*/, SND::ISndPluginEffectContext* context,
                                   SND::ISndPluginParams* params, SndAudioFormat* format) {
  m_params = static_cast<CSnd3DSourceParams*>(params);
  format->channelConfig = SND_CHANNEL_CONFIG_STEREO;
  m_context = context;
  Snd3DVoiceBudgetEnsureRegistered();
  m_processor.node.ClearFlags();
  m_registered = 1;
  return SND_Success;
}

void CSnd3DSourceEffect::Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) {
  // Takes the smaller of the free output and the waiting input: with 100 of 512 output frames
  // filled and 500 input frames, n is 412 and 88 frames stay for a later call.
  const uint16_t room = uint16_t(out->uMaxFrames - out->uValidFrames);
  const uint16_t n = room < in->uValidFrames ? room : in->uValidFrames;
  if (in->eState == SND_NoMoreData && in->uValidFrames == 0) {
    out->eState = SND_NoMoreData;
    return;
  }
  uint32_t channels = in->NumChannels();
  if (channels > kMaxInputChannels) channels = kMaxInputChannels;
  const float* inputs[kMaxInputChannels];
  for (uint32_t c = 0; c < channels; ++c)
    inputs[c] = static_cast<const float*>(in->pData) + inOffset + size_t(c) * in->uMaxFrames;
  float* left = static_cast<float*>(out->pData) + out->uValidFrames;
  // Samples are planar, so the right channel starts uMaxFrames after the left, however few frames
  // are valid.
  float* right = static_cast<float*>(out->pData) + out->uMaxFrames + out->uValidFrames;

  // Get returns a copy, so the engine position and the budget's changes below last for this block
  // only.
  Snd3DInputSettings s = m_params->Get();
  // switch0 takes the angles from the engine's ray and switch1 the distance. Without a voice or a
  // successful query the parameter values stand.
  if ((s.switch0 || s.switch1) && m_context) {
    if (auto* voice = static_cast<SND::ISndPluginEmitterInfo*>(m_context->GetVoice())) {
      SndEmitterListenerPair ray{};
      if (voice->GetEmitterListenerPair(0, &ray) == SND_Success)
        Snd3DApplyEnginePosition(&s, s.switch0 != 0, s.switch1 != 0, ray);
    }
  }
  // The budget runs before Configure because it may strip full rendering from s. The gain is
  // therefore the one left by the previous block: 0.25 gives -0.25, which ranks behind the -1.0 of
  // a source without attenuation.
  const float priority = s.attenuation ? -m_processor.AttenuationGain() : -1.0f;
  Snd3DVoiceBudgetRefresh(&m_processor.node, &s, priority);
  m_processor.Configure(s);

  // In pieces of the core's largest block.
  for (uint32_t offset = 0; offset < n; offset += spatial_core::kMaxFrames) {
    const uint32_t count = n - offset < spatial_core::kMaxFrames ? n - offset : spatial_core::kMaxFrames;
    const float* mono = inputs[0] + offset;
    if (channels >= 2) {
      for (uint32_t i = 0; i < count; ++i) {
        // The channels are added without scaling, so two at 0.5 make 1.0. A single channel skips
        // this and is read straight from the input buffer.
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) sum += inputs[c][offset + i];
        m_mono[i] = sum;
      }
      mono = m_mono;
    } else if (channels == 0) {
      for (uint32_t i = 0; i < count; ++i) m_mono[i] = 0.0f;
      mono = m_mono;
    }
    m_processor.Process(left + offset, right + offset, mono, count);
  }
  in->uValidFrames = uint16_t(in->uValidFrames - n);
  out->uValidFrames = uint16_t(out->uValidFrames + n);
  // Input that has just run dry is not reported here. The next call, finding SND_NoMoreData and no
  // frames, passes the end on.
  out->eState = out->uValidFrames == out->uMaxFrames ? SND_DataReady : SND_DataNeeded;
}

SNDRESULT CSnd3DSourceEffect::SkipFrames(uint32_t* /*ioFrames*/) { return SND_DataReady; }

void* SndCreate3DSourceEffect(SND::ISndPluginMemAlloc* allocator) {
  return static_cast<SND::ISndPluginEffect*>(SndPluginNew<CSnd3DSourceEffect>(allocator, allocator));
}
SND::ISndPluginParams* SndCreate3DSourceParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSnd3DSourceParams>(allocator);
}
SND::ISndPluginParams* SndCreate3DInputParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSnd3DInputParams>(allocator);
}

// The 3D input entry has parameters but a null effect creator, so code that walks this table must
// test the creator before calling it.
const SndPluginFactory kSnd3DPlugins[kSnd3DPluginCount] = {
    {SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_SOURCE, SndCreate3DSourceEffect, SndCreate3DSourceParams,
     "3D source", &CSnd3DSourceParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_SWITCH, SndCreate3DSwitchEffect, SndCreate3DSwitchParams,
     "stereo widener", &CSnd3DSwitchParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_ROOM_SIM, SndCreateRoomSimEffect, SndCreateRoomSimParams,
     "5.1 virtualiser", &CSndRoomSimParams::kTable},
    {SND_PLUGIN_TYPE_MIXER, kSnd3DCompany, SND_PLUGIN_ID_3D_MIXER, SndCreate3DMixer, SndCreate3DMixerParams,
     "3D mixer", &CSnd3DMixerParams::kTable},
    {SND_PLUGIN_TYPE_EFFECT, kSnd3DCompany, SND_PLUGIN_ID_3D_INPUT, nullptr, SndCreate3DInputParams,
     "3D input parameters", &CSnd3DInputParams::kTable},
};
