// Fuzzes the parameter objects of the built-in and partner plug-ins with
// arbitrary bank blocks and SetParam values drawn from each plug-in's own
// parameter table (every parameter, values inside its range, on its bounds
// and beyond: not a number, infinities, huge and negative values), then
// runs each plug-in a few buffers on what they hold: nothing may read
// outside the block, overflow a conversion or keep a block at Term; every
// sample it gives must be finite, also once valid settings (the defaults)
// return. Each plug-in library adds its list below.
//
// Input: a byte choosing the plug-in, the block's size (u16, little-endian)
// and the block, then the SetParam records of FuzzParamValues.h.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include <vector>

#include "FuzzParamValues.h"
#include "sound/partner/limiter/SndPartnerLimiter.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "sound/plugins/sources/SndSourcePlugins.h"
#include "sound/plugins/time/SndTimePlugins.h"

namespace {

// The plug-in allocator over the heap, refusing what an engine pool would.
class FuzzAlloc : public SND::ISndPluginMemAlloc {
 public:
  void* Malloc(size_t size) override {
    if (size > (size_t(16) << 20)) return nullptr;
    ++live;
    return aligned_alloc(16, (size + 15) & ~size_t(15));
  }
  void Free(void* p) override {
    --live;
    free(p);
  }
  int live = 0;
};

// A non-finite sample is a find: abort, so the fuzzer keeps the input.
void ExpectFinite(const SndAudioBuffer& b) {
  for (uint32_t c = 0; c < b.NumChannels(); ++c)
    for (uint32_t i = 0; i < b.uValidFrames; ++i)
      if (!isfinite(b.Channel(c)[i])) abort();
}

std::vector<const SndPluginFactory*> Plugins() {
  std::vector<const SndPluginFactory*> all;
  for (const SndPluginFactory& f : kSndDynamicsPlugins) all.push_back(&f);
  for (const SndPluginFactory& f : kSndReverbPlugins) all.push_back(&f);
  for (const SndPluginFactory& f : kSndTimePlugins) all.push_back(&f);
  for (const SndPluginFactory& f : kSndSourcePlugins) all.push_back(&f);
  all.push_back(&kSndMultichannelLimiterPlugin);
  all.push_back(&kSndMultiStagePlugin);
  return all;
}

// A source's voice: endless, 256-frame buffers, a note-on event.
class FuzzSourceContext : public SND::ISndPluginSourceContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return 256; }
  SNDRESULT GetMedia(uint32_t, const uint8_t** data, uint32_t* size) override {
    *data = nullptr;
    *size = 0;
    return SND_Success;
  }
  SNDRESULT ServiceNoneA() override { return SND_NotImplemented; }
  SNDRESULT ServiceNoneB() override { return SND_NotImplemented; }
  uint16_t GetLoopCount() override { return 0; }
  SND::ISndPluginEmitterInfo* GetVoiceInfo() override { return nullptr; }
  uint32_t GetMidiEvent() override { return 0x64459000u; }
};

void RunSource(SND::ISndPluginMemAlloc* alloc, const SndPluginFactory& f, SND::ISndPluginParams* params) {
  auto* source = static_cast<SND::ISndPluginSource*>(f.create(alloc));
  if (!source) return;
  FuzzSourceContext context;
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_MONO_CENTER);
  if (source->Init(alloc, &context, params, &format) == SND_Success && source->Reset() == SND_Success &&
      format.NumChannels() <= 2) {
    alignas(16) float data[2 * 256];
    SndAudioBuffer b;
    b.pData = data;
    b.channelConfig = format.channelConfig;
    b.uMaxFrames = 256;
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 6; ++k) {
        b.uValidFrames = 0;
        b.eState = SND_DataNeeded;
        source->Execute(&b);
        if (b.eState == SND_DataReady || b.eState == SND_NoMoreData) ExpectFinite(b);
        if (b.eState != SND_DataReady) break;
      }
      // Valid settings again: the defaults.
      params->Init(alloc, nullptr, 0);
    }
  }
  source->Term(alloc);
}

// The time stretch, out of place: input buffers consumed at its own pace.
void RunOutOfPlace(SND::ISndPluginMemAlloc* alloc, const SndPluginFactory& f, SND::ISndPluginParams* params) {
  auto* effect = static_cast<SND::ISndPluginOutOfPlaceEffect*>(f.create(alloc));
  if (!effect) return;
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_STEREO);
  if (effect->Init(alloc, nullptr, params, &format) == SND_Success && effect->Reset() == SND_Success) {
    alignas(16) float in[2 * 256], out[2 * 256];
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 512; ++i) in[i] = float((i * 37 + k * 11) % 200 - 100) * 0.012f;
        SndAudioBuffer i, o;
        i.pData = in;
        i.channelConfig = o.channelConfig = SND_CHANNEL_CONFIG_STEREO;
        i.uMaxFrames = i.uValidFrames = o.uMaxFrames = 256;
        i.eState = SND_DataReady;
        o.pData = out;
        o.uValidFrames = 0;
        o.eState = SND_DataNeeded;
        effect->Execute(&i, 0, &o);
        ExpectFinite(o);
      }
      // Valid settings again: the defaults.
      params->Init(alloc, nullptr, 0);
    }
  }
  effect->Term(alloc);
}

void Run(SND::ISndPluginMemAlloc* alloc, const SndPluginFactory& f, SND::ISndPluginParams* params) {
  auto* effect = static_cast<SND::ISndPluginInPlaceEffect*>(f.create(alloc));
  if (!effect) return;
  SndAudioFormat format = SndAudioFormat::Processing(48000, SND_CHANNEL_CONFIG_STEREO);
  if (effect->Init(alloc, nullptr, params, &format) == SND_Success && effect->Reset() == SND_Success) {
    alignas(16) float data[2 * 256];
    SndAudioBuffer b;
    b.pData = data;
    b.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    b.uMaxFrames = 256;
    for (int k = 0; k < 12; ++k) {
      for (int i = 0; i < 512; ++i) data[i] = k < 3 ? float((i * 37 + k * 11) % 200 - 100) * 0.012f : 0.0f;
      b.uValidFrames = k < 3 ? uint16_t(256 - 60 * (k == 2)) : 0;
      b.eState = k < 2 ? SND_DataReady : SND_NoMoreData;
      effect->Execute(&b);
      ExpectFinite(b);
      if (b.eState == SND_NoMoreData && k >= 2) break;
    }
    // Valid settings again (the defaults): the effect plays on, finite.
    params->Init(alloc, nullptr, 0);
    for (int k = 0; k < 8; ++k) {
      for (int i = 0; i < 512; ++i) data[i] = float((i * 53 + k * 7) % 200 - 100) * 0.005f;
      b.uValidFrames = 256;
      b.eState = SND_DataReady;
      effect->Execute(&b);
      ExpectFinite(b);
    }
  }
  effect->Term(alloc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const SndPluginFactory*> plugins = Plugins();
  if (size < 3) return 0;
  const SndPluginFactory& f = *plugins[data[0] % plugins.size()];
  size_t blockSize = size_t(data[1] | data[2] << 8);
  if (blockSize > size - 3) blockSize = size - 3;
  // A copy of exactly the block, so reads past it are caught.
  std::vector<uint8_t> block(data + 3, data + 3 + blockSize);
  FuzzAlloc alloc;
  SND::ISndPluginParams* params = f.createParams(&alloc);
  if (!params) return 0;
  params->Init(&alloc, block.empty() ? nullptr : block.data(), uint32_t(block.size()));
  fuzzparams::Apply(params, f.params, data + 3 + blockSize, size - 3 - blockSize);
  if (SND::ISndPluginParams* copy = params->Clone(&alloc)) copy->Term(&alloc);
  if (f.type == SND_PLUGIN_TYPE_SOURCE) RunSource(&alloc, f, params);
  else if (f.id == SND_PLUGIN_ID_FFT_PITCH_TIME) RunOutOfPlace(&alloc, f, params);
  else Run(&alloc, f, params);
  params->Term(&alloc);
  if (alloc.live != 0) abort();
  return 0;
}
