/*
 * Renders the voices of a bus in 3D. Connecting an input gives it a list node with a source
 * processor of its own, found again by its context pointer. Mixing merges the voice's settings
 * with the bus's, ranks the voice in the voice budget, renders it into stereo scratch and adds
 * that to the bus. Init has to run before mixing, because the bus settings are read through the
 * pointer it stores. The scratch buffers are shared by the mixer's inputs, so those must be mixed
 * one at a time.
 */
#include "sound/partner/3d/Snd3DMixer.h"

#include "sound/partner/3d/Snd3DPlugins.h"

// --- parameters ----------------------------------------------------------------------

namespace {

// Eight switches: any float, on when not 0.
constexpr auto kMixerRanges = SndBuildRanges<8>([](SndParamRanges& add) {
  for (uint16_t id = 0; id < 8; ++id) add.Add(SndAnyFloatRange(id, 0.0));
});

}  // namespace

const SndParamTable CSnd3DMixerParams::kTable = SndParamTableOf(kMixerRanges);

SNDRESULT CSnd3DMixerParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  Snd3DInputSettings& s = settings;
  uint8_t* switches[8] = {&s.fullRendering, &s.correctionEq, &s.interpolated, &s.attenuation,
                          &s.reverb,        &s.roomSim,      &anglesFromEngine, &distanceFromEngine};
  // Has to come before the lookup below: the array has eight entries, so ID 8 would read past its
  // end.
  if (id >= 8) return SND_InvalidParameter;
  return SndParamValue(kTable, id, value, size).FloatSwitch(switches[id]);
}

SNDRESULT CSnd3DMixerParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  Snd3DInputSettings& s = settings;
  // Same order as in SetParam, so that an ID reaches the same switch either way; here a switch is
  // one byte, there a float.
  uint8_t* const switches[8] = {&s.fullRendering, &s.correctionEq, &s.interpolated, &s.attenuation,
                                &s.reverb,        &s.roomSim,      &anglesFromEngine, &distanceFromEngine};
  for (uint16_t id = 0; id < 8; ++id) r.U8(id, switches[id]);
  return SND_Success;
}

Snd3DInputSettings CSnd3DMixerParams::Get(uint8_t* angles, uint8_t* distance) {
  // Written into the stored settings, not just into the returned copy. The bus has no position of
  // its own to offer, so these stay at 0 whatever was there before.
  settings.azimuth = settings.elevation = settings.distancePercent = settings.roomPercent = 0.0f;
  settings.enabled = settings.roomEnabled = 1;
  *angles = anglesFromEngine;
  *distance = distanceFromEngine;
  return settings;
}

// --- mixer -----------------------------------------------------------------------------

CSnd3DMixer::CSnd3DMixer(SND::ISndPluginMemAlloc* allocator) : m_manager(spatial_memory::PluginManager(allocator)) {}

SNDRESULT CSnd3DMixer::Term(SND::ISndPluginMemAlloc* allocator) {
  // The bus may have deleted the input contexts already: each input goes by
  // its key alone, without a call into its context.
  while (m_head) Disconnect(m_head);
  SndPluginDelete(allocator, this);
  return SND_Success;
}

SNDRESULT CSnd3DMixer::GetInfo(SndPluginInfo* out) {
  *out = SndPluginInfo{SND_PLUGIN_TYPE_MIXER, 0, 0, {0, 0}};
  return SND_Success;
}

SNDRESULT CSnd3DMixer::Init(SND::ISndPluginMemAlloc* /*allocator*/, SND::ISndPluginMixerContext* context,
                            SND::ISndPluginParams* params, SndAudioFormat* format) {
  // Masking out bit 0 turns away 0 and 1 channels: 1 & 0xFE is 0, while 2 & 0xFE is 2. MixInput
  // writes to channels 0 and 1, so it needs both.
  if ((SndChannelCount(format->channelConfig) & 0xFE) == 0) return kSnd3DUnsupportedChannels;
  m_params = static_cast<CSnd3DMixerParams*>(params);
  m_context = context;
  return SND_Success;
}

int CSnd3DMixer::Connect(SND::ISndPluginMixerInputContext* key) {
  Snd3DMixerInput* input = nullptr;
  // Fails before the list is touched, so a voice without memory is simply absent from it.
  if (spatial_memory::Grab(m_manager, &input, m_manager)) return 1;
  input->previous = m_tail;
  input->next = nullptr;
  (m_tail ? m_tail->next : m_head) = input;
  m_tail = input;
  input->key = key;
  input->processor.Reset();
  Snd3DVoiceBudgetEnsureRegistered();
  input->processor.node.ClearFlags();
  return 0;
}

// The result is dropped: for a voice that got no memory, MixInput finds no input and leaves the
// bus as it was.
void CSnd3DMixer::InputAdded(SND::ISndPluginMixerInputContext* input) { Connect(input); }

Snd3DMixerInput* CSnd3DMixer::Find(SND::ISndPluginMixerInputContext* key) const {
  for (Snd3DMixerInput* i = m_head; i; i = i->next)
    if (i->key == key) return i;
  return nullptr;
}

uint32_t CSnd3DMixer::InputCount() const {
  uint32_t n = 0;
  for (Snd3DMixerInput* i = m_head; i; i = i->next) ++n;
  return n;
}

void CSnd3DMixer::Disconnect(Snd3DMixerInput* input) {
  // The budget's global lists point into this input's node, so it must leave them before the
  // memory goes back. The destructor is called by hand because the memory returns to the manager,
  // not to delete.
  Snd3DVoiceBudgetUnregister(&input->processor.node);
  (input->previous ? input->previous->next : m_head) = input->next;
  (input->next ? input->next->previous : m_tail) = input->previous;
  input->processor.ReleaseReverbs();
  input->~Snd3DMixerInput();
  m_manager.release(m_manager.user, input);
}

void CSnd3DMixer::InputRemoved(SND::ISndPluginMixerInputContext* key) {
  if (Snd3DMixerInput* input = Find(key)) Disconnect(input);
}

void CSnd3DMixer::MixInput(SND::ISndPluginMixerInputContext* key, float g0, float g1, SndAudioBuffer* in,
                           SndAudioBuffer* mix) {
  if ((mix->NumChannels() & 0xFE) == 0) return;
  Snd3DMixerInput* input = Find(key);
  if (!input) return;
  const float* ch0 = static_cast<const float*>(in->pData);
  // Channels lie one after the other, uMaxFrames floats apart. Null marks mono input; channels
  // past the second are not read.
  const float* ch1 = in->NumChannels() >= 2 ? ch0 + in->uMaxFrames : nullptr;
  const uint32_t frames = mix->uMaxFrames;

  uint8_t busAngles = 0, busDistance = 0;
  const Snd3DInputSettings bus = m_params->Get(&busAngles, &busDistance);
  Snd3DInputSettings a;
  // The voice's parameters are read only when they are the 3D input's.
  SND::ISndPluginParams* attached = key->GetPositioningParams();
  // The key is compared first because the cast below is unchecked and would misread another
  // plug-in's parameters.
  if (attached && key->GetPositioningParamsKey() == kSndPositioningParamsKey) {
    a = static_cast<CSnd3DInputParams*>(attached)->Get();
  } else {
    a.enabled = a.roomEnabled = 1;
    a.roomPercent = 50.0f;
  }
  // With switch0 off the voice follows the bus for its rendering switches and the source of its
  // angles; switch1 below does the same for attenuation, reverb, room and distance. The two groups
  // are independent.
  if (!a.switch0) {
    a.fullRendering = bus.fullRendering;
    a.correctionEq = bus.correctionEq;
    a.interpolated = bus.interpolated;
    a.switch2 = busAngles;
  }
  if (!a.switch1) {
    a.attenuation = bus.attenuation;
    a.reverb = bus.reverb;
    a.roomSim = bus.roomSim;
    a.switch3 = busDistance;
  }
  // Without a ray, or when fetching it fails, the angles and distance from the parameters stay in
  // force. Just ray 0 is used.
  if ((a.switch2 || a.switch3) && key->CountRays() != 0) {
    SndEmitterListenerPair ray{};
    if (key->GetRay(0, reinterpret_cast<SndPluginRay*>(&ray)) == SND_Success)
      Snd3DApplyEnginePosition(&a, a.switch2 != 0, a.switch3 != 0, ray);
  }
  // Minus the mean gain, so the louder voice has the smaller number: gains 0.5 and 1.0 give -0.75,
  // and an attenuation gain of 0.5 makes that -0.375. That gain is read before this buffer's
  // Configure.
  float priority = -0.5f * (g0 + g1);
  if (a.attenuation) priority *= input->processor.AttenuationGain();
  // Must precede Configure, since it may clear full rendering and reverb in these settings.
  Snd3DVoiceBudgetRefresh(&input->processor.node, &a, priority);
  input->processor.Configure(a);

  float* busLeft = mix->Channel(0);
  float* busRight = mix->Channel(1);
  const float step = frames ? (g1 - g0) / float(frames) : 0.0f;
  // Works in pieces of at most kMaxFrames, the size of m_mono; the last piece may be shorter.
  for (uint32_t offset = 0; offset < frames; offset += spatial_core::kMaxFrames) {
    const uint32_t n = frames - offset < spatial_core::kMaxFrames ? frames - offset : spatial_core::kMaxFrames;
    const float* mono = ch0 + offset;
    if (ch1) {
      // A plain sum, not an average: 0.5 in both channels gives 1.0.
      for (uint32_t i = 0; i < n; ++i) m_mono[i] = ch0[offset + i] + ch1[offset + i];
      mono = m_mono;
    }
    input->processor.Process(m_scratch.left, m_scratch.right, mono, n);
    // Worked out afresh for each piece, so the ramp runs on without a jump: from 0 to 1 over 512
    // frames, the piece at offset 256 starts at 0.5.
    const float start = g0 + step * float(offset);
    float* bus2[2] = {busLeft + offset, busRight + offset};
    const float* rendered[2] = {m_scratch.left, m_scratch.right};
    for (int c = 0; c < 2; ++c) {
      float g = start;
      for (uint32_t i = 0; i < n; ++i) {
        bus2[c][i] += g * rendered[c][i];
        g += step;
      }
    }
  }
  mix->uValidFrames = uint16_t(frames);
}

void* SndCreate3DMixer(SND::ISndPluginMemAlloc* allocator) {
  return static_cast<SND::ISndPluginMixer*>(SndPluginNew<CSnd3DMixer>(allocator, allocator));
}
SND::ISndPluginParams* SndCreate3DMixerParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSnd3DMixerParams>(allocator);
}
