// Fuzzes the 3D-audio plug-ins' parameter objects with arbitrary bank
// blocks and SetParam values, then runs each plug-in a few buffers on what
// they hold (the 3D source out of place from a mono voice placed by an
// arbitrary ray, the widener on stereo, the virtualiser on 5.1, the mixer
// with one voice carrying the per-voice parameters): nothing may read
// outside the block, overflow a conversion, produce a sample that is no
// number from finite input and hold a block or a budget node at Term.
//
// Input: a byte choosing the parameter object, the block's size (u16,
// little-endian) and the block, 12 bytes of ray (distance, azimuth,
// elevation), then the SetParam records of FuzzParamValues.h, drawn from
// the parameter object's own table.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "FuzzParamValues.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/3d/Snd3DSource.h"

namespace {

// Heap allocator that counts the blocks still out. Each plug-in object and parameter object must
// hand its memory back through Free, because the entry point aborts unless live has returned to
// zero.
class FuzzAlloc : public SND::ISndPluginMemAlloc {
 public:
  void* Malloc(size_t size) override {
    ++live;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes
    // become 32, while 16 stay 16.
    return aligned_alloc(16, (size + 15) & ~size_t(15));
  }
  void Free(void* p) override {
    --live;
    free(p);
  }
  int live = 0;
};

// A voice with one game object, one listener and one emitter-listener pair. Only the ray varies
// with the input; positions and listener data are refused, which agrees with the position count of
// zero.
class FuzzVoice : public SND::ISndPluginEmitterInfo {
 public:
  SndGameObjectID GetGameObjectID() override { return 1; }
  uint32_t GetNumEmitterListenerPairs() override { return 1; }
  // The index is ignored because the reported pair count is one.
  SNDRESULT GetEmitterListenerPair(uint32_t, SndEmitterListenerPair* out) override {
    *out = ray;
    return SND_Success;
  }
  uint32_t GetNumPositions() override { return 0; }
  SNDRESULT GetPosition(uint32_t, SndSoundPosition*) override { return SND_Fail; }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  uint32_t GetListenerMask() override { return 1; }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }
  SndPlayingID GetPlayingID() override { return 1; }
  float GetPriority() override { return 50.0f; }
  // Starts zeroed; the entry point overwrites the first 12 bytes, so the remaining fields stay
  // zero.
  SndEmitterListenerPair ray{};
};

class FuzzEffectContext : public SND::ISndPluginEffectContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return 256; }
  // Reports success with a null pointer and size zero, so a plug-in cannot tell from the result
  // alone that there is media to read.
  SNDRESULT GetMedia(uint32_t, const uint8_t** d, uint32_t* s) override {
    *d = nullptr;
    *s = 0;
    return SND_Success;
  }
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  bool IsOnAuxBus() override { return false; }
  // The pointer is converted to void* from ISndPluginEmitterInfo*, so a reader has to cast it back
  // to exactly that type.
  void* GetVoice() override { return voice; }
  SND::ISndPluginEmitterInfo* voice = nullptr;
};

// A mixer input whose voice carries `params` and the ray.
class FuzzInput : public SND::ISndPluginMixerInputContext {
 public:
  SND::ISndPluginParams* GetPositioningParams() override { return params; }
  // The key is given only along with a parameter object. A voice without one answers null and 0,
  // which is how the plain mixer run looks.
  uint32_t GetPositioningParamsKey() override { return params ? kSndPositioningParamsKey : 0; }
  SND::ISndPluginEmitterInfo* GetVoiceInformation() override { return voice; }
  SndUniqueID GetSourceObjectID() override { return 1; }
  void* GetUserValue() override { return nullptr; }
  void SetUserValue(void*) override {}
  bool IsPositioned() override { return true; }
  float GetCentrePercentage() override { return 0.0f; }
  uint32_t GetPositioningType() override { return 0; }
  uint32_t GetSpatialMode() override { return 0; }
  void Get2DPanPosition(float* x, float* y, float* z) override { *x = *y = *z = 0.0f; }
  uint32_t CountRays() override { return 1; }
  SNDRESULT GetRay(uint32_t, SndPluginRay* out) override {
    // Only the first 17 bytes are written, so this relies on both structures sharing that leading
    // layout; the rest of the caller's ray stays as it was.
    memcpy(static_cast<void*>(out), &voice->ray, 17);
    return SND_Success;
  }
  float EvaluateRayCurve5(uint32_t) override { return 0.0f; }
  float EvaluateRayCurve6(uint32_t) override { return 0.0f; }
  uint32_t QueryNodePositioning(uint32_t) override { return 0; }
  void GetGainMatrices(float*, float*) override {}
  uint32_t GetListenerMask() override { return 1; }
  SndPlayingID GetPlayingID() override { return 1; }
  float GetPriority() override { return 50.0f; }
  SndGameObjectID GetGameObjectID() override { return 1; }
  uint32_t GetNumEmitterListenerPairs() override { return 1; }
  // Forwards to the voice, so the pair and GetRay describe the same ray.
  SNDRESULT GetEmitterListenerPair(uint32_t i, SndEmitterListenerPair* out) override {
    return voice->GetEmitterListenerPair(i, out);
  }
  uint32_t GetNumPositions() override { return 0; }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  SNDRESULT GetPosition(uint32_t, SndSoundPosition*) override { return SND_Fail; }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }
  SND::ISndPluginParams* params = nullptr;
  // Neither pointer is owned. The voice must be set before the mixer sees this input, since GetRay
  // dereferences it unchecked, whereas params may stay null.
  FuzzVoice* voice = nullptr;
};

// Must agree with the frame size of 256 that FuzzEffectContext reports, as the buffers below are
// sized from it.
constexpr uint16_t kFrames = 256;

// Writes a repeatable pattern between -0.5 and 0.495, shifted by k so that successive buffers
// differ. For k = 0, sample 0 is -100 * 0.005 = -0.5 and sample 1 is -63 * 0.005 = -0.315.
void Fill(float* data, uint32_t channels, int k) {
  for (uint32_t i = 0; i < channels * kFrames; ++i) data[i] = float((int(i) * 37 + k * 11) % 200 - 100) * 0.005f;
}

// Aborts on a sample that is not a number; infinities do not trip it.
void Check(const float* data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (isnan(data[i])) abort();
}

// Runs four mono buffers into stereo output. Term is called even when Init or Reset fails, so a
// half-initialised effect has to give back its blocks too.
void RunSource(FuzzAlloc* alloc, SND::ISndPluginParams* params, FuzzVoice* voice) {
  auto* effect = static_cast<SND::ISndPluginOutOfPlaceEffect*>(SndCreate3DSourceEffect(alloc));
  if (!effect) return;
  FuzzEffectContext context;
  context.voice = voice;
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_MONO_CENTER);
  if (effect->Init(alloc, &context, params, &format) == SND_Success && effect->Reset() == SND_Success) {
    alignas(16) float in[kFrames], out[2 * kFrames];
    for (int k = 0; k < 4; ++k) {
      Fill(in, 1, k);
      SndAudioBuffer i, o;
      i.pData = in;
      i.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
      i.uMaxFrames = i.uValidFrames = kFrames;
      o.pData = out;
      o.channelConfig = SND_CHANNEL_CONFIG_STEREO;
      o.uMaxFrames = kFrames;
      effect->Execute(&i, 0, &o);
      // Valid frames are counted per channel, so 256 of them mean 512 samples to look at.
      Check(out, 2 * o.uValidFrames);
      Snd3DVoiceBudgetFrameCallback(0);
    }
  }
  effect->Term(alloc);
}

// The caller passes the fresh object as void*, and it is cast without a check: only plug-ins that
// implement the in-place interface may come here. They get a null context, unlike the 3D source.
void RunInPlace(FuzzAlloc* alloc, void* created, SND::ISndPluginParams* params, SndChannelConfig config) {
  auto* effect = static_cast<SND::ISndPluginInPlaceEffect*>(created);
  if (!effect) return;
  SndAudioFormat format = SndAudioFormat::Processing(48000, config);
  if (effect->Init(alloc, nullptr, params, &format) == SND_Success && effect->Reset() == SND_Success) {
    // Room for six channels, 1536 samples; a configuration with more would make Fill write past
    // the end.
    alignas(16) float data[6 * kFrames];
    for (int k = 0; k < 4; ++k) {
      Fill(data, SndChannelCount(config), k);
      SndAudioBuffer b;
      b.pData = data;
      b.channelConfig = config;
      b.uMaxFrames = b.uValidFrames = kFrames;
      b.eState = SND_DataReady;
      effect->Execute(&b);
      Check(data, SndChannelCount(config) * kFrames);
    }
  }
  effect->Term(alloc);
}

// Mixes one voice into a stereo bus. mixerParams configure the mixer itself, while voiceParams
// travel with the input and may be null.
void RunMixer(FuzzAlloc* alloc, SND::ISndPluginParams* mixerParams, SND::ISndPluginParams* voiceParams,
              FuzzVoice* voice) {
  auto* mixer = static_cast<SND::ISndPluginMixer*>(SndCreate3DMixer(alloc));
  if (!mixer) return;
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_STEREO);
  if (mixer->Init(alloc, nullptr, mixerParams, &format) == SND_Success) {
    FuzzInput input;
    input.params = voiceParams;
    input.voice = voice;
    // The input is announced before the first MixInput, so the mixer can set up what it keeps for
    // that voice.
    mixer->InputAdded(&input);
    // The bus is cleared once, not for each buffer, so every pass starts from what the previous
    // one left there.
    alignas(16) float in[kFrames], bus[2 * kFrames] = {};
    for (int k = 0; k < 4; ++k) {
      Fill(in, 1, k);
      SndAudioBuffer i, m;
      i.pData = in;
      i.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
      i.uMaxFrames = i.uValidFrames = kFrames;
      m.pData = bus;
      m.channelConfig = SND_CHANNEL_CONFIG_STEREO;
      m.uMaxFrames = kFrames;
      mixer->MixInput(&input, 0.5f, 1.0f, &i, &m);
      Check(bus, 2 * kFrames);
      Snd3DVoiceBudgetFrameCallback(0);
    }
    // The arbitrary distance chooses the way out: 2.0 removes the input here, while zero, a
    // negative value or not a number leaves it registered when Term runs.
    if (voice->ray.distance > 0.0f) mixer->InputRemoved(&input);  // else Term lets it go
  }
  mixer->Term(alloc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three header bytes and the 12 ray bytes are the minimum; the subtractions of 15 below rely on
  // this to avoid wrapping.
  if (size < 15) return 0;
  const SndPluginFactory& f = kSnd3DPlugins[data[0] % kSnd3DPluginCount];
  size_t blockSize = size_t(data[1] | data[2] << 8);
  // A declared size beyond the input is cut down. With 40 bytes claiming a block of 1000, the
  // block gets 25, the ray takes the last 12 and no SetParam records remain.
  if (blockSize > size - 15) blockSize = size - 15;
  // A separate copy of just the block, so a read past its end does not land unnoticed in the ray
  // bytes.
  std::vector<uint8_t> block(data + 3, data + 3 + blockSize);
  FuzzVoice voice;
  // Raw bytes become floats here, so distance and angles can be negative, huge, infinite or not a
  // number.
  memcpy(&voice.ray, data + 3 + blockSize, 12);
  FuzzAlloc alloc;
  SND::ISndPluginParams* params = f.createParams(&alloc);
  if (!params) return 0;
  params->Init(&alloc, block.empty() ? nullptr : block.data(), uint32_t(block.size()));
  fuzzparams::Apply(params, f.params, data + 15 + blockSize, size - 15 - blockSize);
  // The copy is ended while the original is still needed below, so a clone that shared and freed
  // the original's blocks would show up.
  if (SND::ISndPluginParams* copy = params->Clone(&alloc)) copy->Term(&alloc);
  switch (f.id) {
    case SND_PLUGIN_ID_3D_SOURCE:
      RunSource(&alloc, params, &voice);
      break;
    case SND_PLUGIN_ID_3D_SWITCH:
      RunInPlace(&alloc, f.create(&alloc), params, SND_CHANNEL_CONFIG_STEREO);
      break;
    case SND_PLUGIN_ID_ROOM_SIM:
      // The mask has six bits set, one for each channel that the buffer in RunInPlace can hold.
      RunInPlace(&alloc, f.create(&alloc), params, SndStandardChannelConfig(0x60F));
      break;
    case SND_PLUGIN_ID_3D_MIXER:
      RunMixer(&alloc, params, nullptr, &voice);
      break;
    // The remaining parameter objects belong to a voice, not to a plug-in that can run alone. The
    // mixer therefore gets default parameters of its own, which stay alive until RunMixer has
    // ended it.
    default: {
      SND::ISndPluginParams* bus = SndCreate3DMixerParams(&alloc);
      bus->Init(&alloc, nullptr, 0);
      RunMixer(&alloc, bus, params, &voice);
      bus->Term(&alloc);
      break;
    }
  }
  params->Term(&alloc);
  // Checked after the last Term, when nothing may remain. The budget counts live outside this
  // call, so a node left behind would also carry over into the next input.
  if (alloc.live != 0 || Snd3DVoiceBudgetCount(0) + Snd3DVoiceBudgetCount(1) != 0) abort();
  return 0;
}
