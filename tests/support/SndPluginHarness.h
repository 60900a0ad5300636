// Runs a plug-in as the lower engine does, without the engine: the
// parameter object from its creator with Init (and the bank's block), the
// plug-in from its creator with Init and Reset, then Execute (in place or
// out of place) or SkipFrames buffer by buffer until the state says the end
// (17), then Term. Its allocator fails the n-th Malloc on request, checks
// the alignment and the origin of every block, fills new blocks with a
// not-a-number pattern (blocks are not zeroed) and counts leaks. Fakes of
// the contexts a plug-in gets (effect, source, mixer, mixer input) and of
// the voice information answer what each test sets.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/SndPluginFactory.h"
#include "tests/sound/plugins/dsp/DspTestAlloc.h"

namespace plugintest {

// Channel-major samples: one vector per channel.
using Signal = std::vector<std::vector<float>>;

// --- allocator ------------------------------------------------------------------

class TestAlloc : public dsptest::HeapAlloc {
 public:
  // Larger requests fail, as an engine pool would, instead of reaching the heap.
  static constexpr size_t kLargestBlock = size_t(64) << 20;

  ~TestAlloc() override {
    for (void* p : blocks_) HeapAlloc::Free(p);
  }
  void* Malloc(size_t size) override {
    ++mallocs;
    if (failAt_ != 0 && mallocs == failAt_) return nullptr;
    if (size > kLargestBlock) return nullptr;
    void* p = HeapAlloc::Malloc(size);
    if (!p) return nullptr;
    EXPECT_EQ(uintptr_t(p) & 15u, 0u);
    memset(p, 0xFF, size);  // as floats: not a number
    blocks_.insert(p);
    return p;
  }
  void Free(void* p) override {
    if (!p) return;
    if (blocks_.erase(p) == 0) {
      ADD_FAILURE() << "freed a block that is not live: " << p;
      return;
    }
    HeapAlloc::Free(p);
  }
  // The n-th Malloc counted from construction fails (0: none).
  void FailAt(int n) { failAt_ = n; }
  int Leaks() const { return int(blocks_.size()); }

  int mallocs = 0;

 private:
  int failAt_ = 0;
  std::set<void*> blocks_;
};

// --- fakes ------------------------------------------------------------------------

class FakeEmitterInfo : public SND::ISndPluginEmitterInfo {
 public:
  SndGameObjectID GetGameObjectID() override { return gameObject; }
  uint32_t GetNumEmitterListenerPairs() override { return uint32_t(rays.size()); }
  SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) override {
    if (index >= rays.size() || !out) return SND_Fail;
    *out = rays[index];
    return SND_Success;
  }
  uint32_t GetNumPositions() override { return uint32_t(positions.size()); }
  SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) override {
    if (index >= positions.size() || !out) return SND_Fail;
    *out = positions[index];
    return SND_Success;
  }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  uint32_t GetListenerMask() override { return 1; }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }
  SndPlayingID GetPlayingID() override { return playingID; }
  float GetPriority() override { return 50.0f; }

  SndGameObjectID gameObject = 1;
  SndPlayingID playingID = 7;
  std::vector<SndEmitterListenerPair> rays;  // the voice's emitter-listener rays
  std::vector<SndSoundPosition> positions;
};

// Media index 0 is `media` (none when empty).
class FakeEffectContext : public SND::ISndPluginEffectContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return frameSize; }
  SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override {
    const bool has = index == 0 && !media.empty();
    *outData = has ? media.data() : nullptr;
    *outSize = has ? uint32_t(media.size()) : 0;
    return SND_Success;
  }
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  bool IsOnAuxBus() override { return onAuxBus; }
  void* GetVoice() override { return voice; }

  uint16_t frameSize = 1024;
  bool onAuxBus = false;
  std::vector<uint8_t> media;
  SND::ISndPluginEmitterInfo* voice = nullptr;  // null: on a bus
};

class FakeSourceContext : public SND::ISndPluginSourceContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return frameSize; }
  SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize) override {
    const bool has = index == 0 && !media.empty();
    *outData = has ? media.data() : nullptr;
    *outSize = has ? uint32_t(media.size()) : 0;
    return SND_Success;
  }
  SNDRESULT ServiceNoneA() override { return SND_NotImplemented; }
  SNDRESULT ServiceNoneB() override { return SND_NotImplemented; }
  uint16_t GetLoopCount() override { return loopCount; }
  SND::ISndPluginEmitterInfo* GetVoiceInfo() override { return &voice; }
  uint32_t GetMidiEvent() override { return midiEvent; }

  uint16_t frameSize = 1024;
  uint16_t loopCount = 1;  // 0 endless
  std::vector<uint8_t> media;
  FakeEmitterInfo voice;
  // {type, channel, note, velocity} in its four bytes, type first (0 none).
  uint32_t midiEvent = 0;
};

// A bus as a mixer sees it: services answer that they did nothing.
class FakeMixerContext : public SND::ISndPluginMixerContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return frameSize; }
  const uint8_t* GetMedia(uint32_t, const uint8_t** outData, uint32_t* outSize) override {
    *outData = nullptr;
    *outSize = 0;
    return nullptr;
  }
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  uint32_t GetBusID() override { return busID; }
  uint32_t GetMasterBusBits() override { return 3; }
  float GetCumulativeGain() override { return 1.0f; }
  SNDRESULT GetSpeakerAngles(float*, uint32_t* ioCount, float*) override {
    if (ioCount) *ioCount = 0;
    return SND_Fail;
  }
  SNDRESULT ComputeChannelConversion(SndChannelConfig, SndChannelConfig, float, float*) override { return SND_Fail; }
  SNDRESULT ComputePanning2D(float, float, float, SndChannelConfig, SndChannelConfig, float*) override {
    return SND_Fail;
  }
  SNDRESULT ComputeSpeakerVolumesDirect(float, SndChannelConfig, float, float*) override { return SND_Fail; }
  SNDRESULT CreateSpeakerLayout3D(SND::ISndPluginMemAlloc*, const SndSpeakerRecord*, uint32_t,
                                  SndSpeakerLayout3D** outLayout) override {
    if (outLayout) *outLayout = nullptr;
    return SND_Fail;
  }
  SNDRESULT PanToSpeakerLayout3D(const SndSpeakerLayout3D*, float, float, uint32_t, float*) override {
    return SND_Fail;
  }
  SNDRESULT ReleaseSpeakerLayout3D(SND::ISndPluginMemAlloc*, SndSpeakerLayout3D*) override { return SND_Success; }
  SNDRESULT ComputeSpeakerGains(float, float, float, uint32_t, SndChannelConfig, float, float*) override {
    return SND_Fail;
  }
  void MixWithMatrices(SndAudioBuffer*, SndAudioBuffer*, float, float, const float*, const float*) override {}
  void MixChannelToOutputs(const float*, SndAudioBuffer*, float, float, const float*, const float*) override {}
  void MixChannel(const float* in, float* out, float startGain, float endGain, uint32_t frames) override {
    for (uint32_t i = 0; i < frames; ++i) out[i] += in[i] * (startGain + (endGain - startGain) * float(i) / frames);
  }
  void SetMeterFlags(uint32_t flags) override { meterFlags = flags; }

  uint16_t frameSize = 1024;
  uint32_t busID = 1;
  uint32_t meterFlags = 0;
};

// One voice input of a mixer: its parameter object, its rays, its voice.
class FakeMixerInputContext : public SND::ISndPluginMixerInputContext {
 public:
  SND::ISndPluginParams* GetPositioningParams() override { return params; }
  uint32_t GetPositioningParamsKey() override { return params ? paramsKey : 0; }
  SND::ISndPluginEmitterInfo* GetVoiceInformation() override { return &voice; }
  SndUniqueID GetSourceObjectID() override { return sourceID; }
  void* GetUserValue() override { return userValue; }
  void SetUserValue(void* value) override { userValue = value; }
  bool IsPositioned() override { return !voice.rays.empty(); }
  float GetCentrePercentage() override { return 0.0f; }
  uint32_t GetPositioningType() override { return 0; }
  uint32_t GetSpatialMode() override { return 0; }
  void Get2DPanPosition(float* x, float* y, float* z) override { *x = *y = *z = 0.0f; }
  uint32_t CountRays() override { return uint32_t(voice.rays.size()); }
  // The ray's first 17 bytes (distance, azimuth, elevation, emitter angle,
  // listener bit): the layout of SndEmitterListenerPair.
  SNDRESULT GetRay(uint32_t index, SndPluginRay* out) override {
    if (index >= voice.rays.size() || !out) return SND_Fail;
    memcpy(static_cast<void*>(out), &voice.rays[index], 17);
    return SND_Success;
  }
  float EvaluateRayCurve5(uint32_t) override { return 0.0f; }
  float EvaluateRayCurve6(uint32_t) override { return 0.0f; }
  uint32_t QueryNodePositioning(uint32_t) override { return 0; }
  void GetGainMatrices(float*, float*) override {}
  uint32_t GetListenerMask() override { return 1; }
  SndPlayingID GetPlayingID() override { return voice.playingID; }
  float GetPriority() override { return 50.0f; }
  SndGameObjectID GetGameObjectID() override { return voice.gameObject; }
  uint32_t GetNumEmitterListenerPairs() override { return voice.GetNumEmitterListenerPairs(); }
  SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) override {
    return voice.GetEmitterListenerPair(index, out);
  }
  uint32_t GetNumPositions() override { return voice.GetNumPositions(); }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) override { return voice.GetPosition(index, out); }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }

  SND::ISndPluginParams* params = nullptr;
  uint32_t paramsKey = kSndPositioningParamsKey;  // the plug-in `params` belong to
  FakeEmitterInfo voice;
  SndUniqueID sourceID = 1;
  void* userValue = nullptr;
};

// --- buffers ---------------------------------------------------------------------

// A buffer with its own 16-byte aligned storage.
class TestBuffer {
 public:
  TestBuffer(SndChannelConfig config, uint16_t maxFrames)
      : storage_(size_t(SndChannelCount(config)) * maxFrames + 4, 0.0f) {
    b.pData = reinterpret_cast<float*>((uintptr_t(storage_.data()) + 15) & ~uintptr_t(15));
    b.channelConfig = config;
    b.uMaxFrames = maxFrames;
    b.uValidFrames = 0;
    b.eState = SND_DataReady;
  }
  TestBuffer(const TestBuffer&) = delete;
  TestBuffer& operator=(const TestBuffer&) = delete;
  // Channel c's frames from `from` of the signal (as many as fit), the rest
  // of the buffer zeroed; valid frames = what was copied.
  void Fill(const Signal& in, size_t from, SNDRESULT state) {
    memset(b.pData, 0, sizeof(float) * b.NumChannels() * b.uMaxFrames);
    size_t n = 0;
    for (uint32_t c = 0; c < b.NumChannels() && c < in.size(); ++c) {
      n = from < in[c].size() ? std::min<size_t>(in[c].size() - from, b.uMaxFrames) : 0;
      if (n) memcpy(b.Channel(c), in[c].data() + from, n * sizeof(float));
    }
    b.uValidFrames = uint16_t(n);
    b.eState = state;
  }
  // Appends the valid frames to `out`, one vector per channel.
  void AppendTo(Signal* out) const {
    out->resize(b.NumChannels());
    for (uint32_t c = 0; c < b.NumChannels(); ++c)
      (*out)[c].insert((*out)[c].end(), b.Channel(c), b.Channel(c) + b.uValidFrames);
  }

  SndAudioBuffer b;

 private:
  std::vector<float> storage_;
};

// --- the harness -------------------------------------------------------------------

struct Format {
  uint32_t rate = 48000;
  SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO;
  uint16_t frames = 1024;
};

// What the effect and source harnesses share: the parameter object and the
// plug-in from their creators, Init and Reset, Term and the leak check.
template <class Plugin, class Context>
class PluginHarness {
 public:
  // `shared`: an allocator of the test's, for plug-ins that free one
  // another's memory (a registry of them); null: the harness's own.
  PluginHarness(SndPluginCreateFunc create, SndPluginParamsCreateFunc createParams, Format f,
                SndChannelConfig formatConfig, TestAlloc* shared = nullptr)
      : format(f),
        alloc(shared ? *shared : own_),
        audioFormat(SndAudioFormat::Processing(f.rate, formatConfig)),
        last(f.config, f.frames),
        create_(create),
        createParams_(createParams) {
    context.frameSize = f.frames;
  }
  ~PluginHarness() {
    if (plugin_ || params_) Stop();
  }

  // The parameter object with Init (the block; none: the defaults) and the
  // SetParam calls of `before` (ID, 4-byte value), then the plug-in with
  // Init, and Reset when Init answered 1. The first failing answer (52 when
  // a creator makes nothing).
  SNDRESULT Start(const std::vector<uint8_t>& block = {},
                  const std::vector<std::pair<uint16_t, const void*>>& before = {}) {
    params_ = createParams_(&alloc);
    if (!params_) return SND_InsufficientMemory;
    SNDRESULT r = params_->Init(&alloc, block.empty() ? nullptr : block.data(), uint32_t(block.size()));
    if (r != SND_Success) return r;
    for (const auto& [id, value] : before)
      if ((r = params_->SetParam(id, value, 4)) != SND_Success) return r;
    plugin_ = static_cast<Plugin*>(create_(&alloc));
    if (!plugin_) return SND_InsufficientMemory;
    r = plugin_->GetInfo(&info);
    if (r != SND_Success) return r;
    r = plugin_->Init(&alloc, &context, params_, &audioFormat);
    return r == SND_Success ? plugin_->Reset() : r;
  }

  // Term of both objects (the plug-in first, as the engine does); with
  // `expectAllFreed`, every block of the allocator must be back.
  void Stop(bool expectAllFreed = true) {
    if (plugin_) plugin_->Term(&alloc);
    if (params_) params_->Term(&alloc);
    plugin_ = nullptr;
    params_ = nullptr;
    if (expectAllFreed) EXPECT_EQ(alloc.Leaks(), 0) << "blocks not freed";
  }

  SND::ISndPluginParams* Params() const { return params_; }
  Plugin* Instance() const { return plugin_; }
  template <class T>
  T& ParamsAs() const {
    return *static_cast<T*>(params_);
  }
  template <class T>
  T& PluginAs() const {
    return *static_cast<T*>(plugin_);
  }
  SNDRESULT SetParam(uint16_t id, float value) { return params_->SetParam(id, &value, sizeof value); }

  const Format format;

 private:
  TestAlloc own_;

 public:
  TestAlloc& alloc;
  Context context;
  SndAudioFormat audioFormat;  // handed to Init (a plug-in may rewrite it)
  SndPluginInfo info{};
  TestBuffer last;  // the buffer of the last Execute

 private:
  SndPluginCreateFunc create_;
  SndPluginParamsCreateFunc createParams_;
  SND::ISndPluginParams* params_ = nullptr;
  Plugin* plugin_ = nullptr;
};

// An effect: Execute runs one buffer, Run a whole signal with its tail.
class EffectHarness : public PluginHarness<SND::ISndPluginEffect, FakeEffectContext> {
 public:
  EffectHarness(SndPluginCreateFunc create, SndPluginParamsCreateFunc createParams, Format f = Format(),
                TestAlloc* shared = nullptr)
      : PluginHarness(create, createParams, f, f.config, shared) {}

  // One buffer of at most max frames from `in` at `from`, through Execute
  // in place; `out` gets the valid frames the effect leaves. The state and
  // the valid frames afterwards are in `last`.
  void Execute(const Signal& in, size_t from, SNDRESULT state, Signal* out) {
    last.Fill(in, from, state);
    static_cast<SND::ISndPluginInPlaceEffect*>(Instance())->Execute(&last.b);
    if (out) last.AppendTo(out);
  }

  // The whole signal in consecutive buffers, the last with state 17, then
  // empty buffers with state 17 while the effect answers 45 (at most
  // `maxTailBuffers`): everything it produced. `tailBuffers` counts the
  // empty buffers it took.
  Signal Run(const Signal& in, uint32_t maxTailBuffers = 10000) {
    Signal out(SndChannelCount(format.config));
    const size_t length = in.empty() ? 0 : in[0].size();
    size_t from = 0;
    do {
      const bool end = from + format.frames >= length;
      Execute(in, from, end ? SND_NoMoreData : SND_DataReady, &out);
      from += format.frames;
    } while (from < length);
    tailBuffers = 0;
    while (last.b.eState == SND_DataReady && tailBuffers < maxTailBuffers) {
      Execute(Signal(), 0, SND_NoMoreData, &out);
      ++tailBuffers;
    }
    return out;
  }

  // Out of place: input from its offset into a separate output buffer.
  void ExecuteOutOfPlace(SndAudioBuffer* in, uint32_t offset, SndAudioBuffer* out) {
    static_cast<SND::ISndPluginOutOfPlaceEffect*>(Instance())->Execute(in, offset, out);
  }
  // The time skip of a virtual voice (frames consumed, out of place).
  SNDRESULT Skip(uint32_t frames) {
    if (info.bInPlace) return static_cast<SND::ISndPluginInPlaceEffect*>(Instance())->SkipFrames(frames);
    return static_cast<SND::ISndPluginOutOfPlaceEffect*>(Instance())->SkipFrames(&frames);
  }

  FakeEmitterInfo voice;  // for an effect on a voice: context.voice = &voice
  uint32_t tailBuffers = 0;
};

// A source: Run pulls buffers until it says the end. Its format starts as
// the host's default, one float channel.
class SourceHarness : public PluginHarness<SND::ISndPluginSource, FakeSourceContext> {
 public:
  SourceHarness(SndPluginCreateFunc create, SndPluginParamsCreateFunc createParams, Format f = Format())
      : PluginHarness(create, createParams, f, SND_CHANNEL_CONFIG_MONO_CENTER) {}

  // Buffers (state 43, no valid frames, as the host hands them) until the
  // source says anything but 45, at most `maxBuffers`: all it produced.
  Signal Run(uint32_t maxBuffers) {
    Signal out;
    for (uint32_t i = 0; i < maxBuffers; ++i) {
      last.b.uValidFrames = 0;
      last.b.eState = SND_DataNeeded;
      Instance()->Execute(&last.b);
      last.AppendTo(&out);
      if (last.b.eState != SND_DataReady) break;
    }
    return out;
  }
};

// Starts the effect once for each of its Mallocs failing in turn (the n-th
// for n = 1, 2, ... until a start makes no n-th Malloc), stopping each time
// with every block back; the start's answer for each n.
inline std::vector<SNDRESULT> StartWithEachMallocFailing(SndPluginCreateFunc create,
                                                         SndPluginParamsCreateFunc createParams,
                                                         const std::vector<uint8_t>& block = {},
                                                         Format format = Format()) {
  std::vector<SNDRESULT> results;
  for (int n = 1;; ++n) {
    EffectHarness h(create, createParams, format);
    h.alloc.FailAt(n);
    const SNDRESULT r = h.Start(block);
    const bool reached = h.alloc.mallocs >= n;
    h.Stop();
    if (!reached) break;
    results.push_back(r);
  }
  return results;
}

// --- wild settings ------------------------------------------------------------------

// A setting a bank or a game may hold, whatever the parameter means.
inline const std::vector<float>& WildValues() {
  static const std::vector<float> values = {NAN, INFINITY, -INFINITY, 0.0f, -1.0f, -20.0f, 1e9f, -1e9f, 1e-30f};
  return values;
}

// One SetParam value as the 4 bytes the engine hands over.
struct RawValue {
  uint8_t bytes[4];
  static RawValue Of(float v) {
    RawValue r;
    memcpy(r.bytes, &v, 4);
    return r;
  }
  static RawValue Of(uint32_t v) {
    RawValue r;
    memcpy(r.bytes, &v, 4);
    return r;
  }
  std::string Describe() const {
    float f;
    uint32_t u;
    memcpy(&f, bytes, 4);
    memcpy(&u, bytes, 4);
    return std::to_string(f) + " (word " + std::to_string(u) + ")";
  }
};

// The values a parameter is tried with: the wild ones, its bounds, and
// beyond them; for a word or a byte also the integers at and past its
// bounds and the words a float setting arrives as.
inline std::vector<RawValue> WildValuesFor(const SndParamRange& r) {
  std::vector<RawValue> out;
  for (float v : WildValues()) out.push_back(RawValue::Of(v));
  if (r.kind == SND_PARAM_FLOAT) {
    const double span = r.greatest - r.least;
    for (double v : {r.least, r.greatest, r.least - (span > 1.0 ? span : 1.0), r.greatest + (span > 1.0 ? span : 1.0)})
      if (std::isfinite(v)) out.push_back(RawValue::Of(float(v)));
    return out;
  }
  const double word = 4294967295.0;
  for (double v : {0.0, 1.0, 255.0, 256.0, r.least, r.greatest, r.greatest + 1.0, word, 2147483648.0})
    if (v >= 0.0 && v <= word) out.push_back(RawValue::Of(uint32_t(v)));
  return out;
}

// One plug-in under wild settings: started with `block` (empty: the
// defaults), each parameter its table lets SetParam set is set to each of
// its wild values in turn, on a fresh instance before its Init (what Init
// reads) and on another while it plays; each then renders `wildBuffers`
// buffers (an effect on noise at 0.5), and every sample must be finite and
// within +-1e9. On the second, Init of the parameter object with the same
// block brings valid settings back; after `settleBuffers` buffers
// every sample must still be finite, and the last `checkBuffers` must be
// audible when a fresh instance's are (an effect at least a tenth of a
// fresh instance's level, or a source any level at all). A parameter set
// to not a number takes its default: started with the defaults, and the
// engine's random generator at the same seed, the instance sounds as a
// fresh one does. What failed, one line each (at most 20).
struct WildPlugin {
  explicit WildPlugin(const SndPluginFactory& f)
      : create(f.create), createParams(f.createParams), table(f.params), source(f.type == SND_PLUGIN_TYPE_SOURCE) {}
  SndPluginCreateFunc create;
  SndPluginParamsCreateFunc createParams;
  const SndParamTable* table;
  bool source;
  std::vector<uint8_t> block;
  SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO;
  uint32_t midiEvent = 0;  // for a source
  // SetParam calls after each start and after valid settings return (a
  // stage switched on, say), as (ID, value).
  std::vector<std::pair<uint16_t, float>> setup;
};

struct WildRun {
  uint32_t wildBuffers = 8;
  uint32_t settleBuffers = 16;
  uint32_t checkBuffers = 4;
  uint16_t frames = 512;
};

namespace wilddetail {

inline void ExecuteBuffer(SND::ISndPluginSource* source, SndAudioBuffer* b) { source->Execute(b); }
inline void ExecuteBuffer(SND::ISndPluginEffect* effect, SndAudioBuffer* b) {
  static_cast<SND::ISndPluginInPlaceEffect*>(effect)->Execute(b);
}

// Buffers of the plug-in from the harness's state on: each buffer's valid
// frames of every channel, appended. A source's end stops it.
template <class H>
std::vector<float> Render(H& h, bool source, uint32_t buffers, uint32_t seed) {
  std::vector<float> out;
  for (uint32_t i = 0; i < buffers; ++i) {
    if (source) {
      h.last.b.uValidFrames = 0;
      h.last.b.eState = SND_DataNeeded;
      ExecuteBuffer(h.Instance(), &h.last.b);
    } else {
      Signal in(SndChannelCount(h.format.config));
      for (size_t c = 0; c < in.size(); ++c) {
        in[c].resize(h.format.frames);
        uint32_t x = seed * 2654435761u + i * 40503u + uint32_t(c) * 977u + 1u;
        for (float& v : in[c]) {
          x = x * 1664525u + 1013904223u;
          v = 0.5f * (float(x >> 8) / 8388608.0f - 1.0f);
        }
      }
      h.last.Fill(in, 0, SND_DataReady);
      ExecuteBuffer(h.Instance(), &h.last.b);
    }
    for (uint32_t c = 0; c < h.last.b.NumChannels(); ++c)
      out.insert(out.end(), h.last.b.Channel(c), h.last.b.Channel(c) + h.last.b.uValidFrames);
    if (source && h.last.b.eState != SND_DataReady) break;
  }
  return out;
}

inline void SetMidi(FakeSourceContext& c, uint32_t event) { c.midiEvent = event; }
inline void SetMidi(FakeEffectContext&, uint32_t) {}

inline double Level(const std::vector<float>& x, size_t from) {
  double sum = 0;
  for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * double(x[i]);
  return x.size() > from ? sqrt(sum / double(x.size() - from)) : 0.0;
}

// Where two renders part (beyond float rounding of a default converted
// from dB), or -1.
inline long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (!(fabsf(a[i] - b[i]) <= 1e-5f * std::max(1.0f, fabsf(b[i])))) return long(i);
  return -1;
}

constexpr uint32_t kSeed = 0x5EED;

}  // namespace wilddetail

template <class H>
std::vector<std::string> WildSettingFailures(const WildPlugin& p, const char* name, WildRun run = WildRun()) {
  std::vector<std::string> failures;
  auto fail = [&](uint16_t id, const std::string& value, const std::string& what) {
    if (failures.size() < 20)
      failures.push_back(std::string(name) + " id " + std::to_string(id) + " value " + value + ": " + what);
  };
  if (!p.table) return {std::string(name) + ": no parameter table"};
  const Format format{48000, p.config, run.frames};
  const uint32_t total = run.settleBuffers + run.checkBuffers;
  auto start = [&](H& h) {
    wilddetail::SetMidi(h.context, p.midiEvent);
    if (h.Start(p.block) != SND_Success) return false;
    for (const auto& [setupID, value] : p.setup) h.SetParam(setupID, value);
    return true;
  };
  SndRandomSetSeed(wilddetail::kSeed);
  H fresh(p.create, p.createParams, format);
  if (!start(fresh)) return {std::string(name) + ": does not start"};
  const std::vector<float> reference = wilddetail::Render(fresh, p.source, total, 1);
  const size_t checkFrom = size_t(run.settleBuffers) * run.frames * SndChannelCount(p.config);
  const double referenceLevel = wilddetail::Level(reference, checkFrom);
  for (const SndParamRange& range : *p.table) {
    if (range.kind == SND_PARAM_BLOCK) continue;
    const uint16_t id = range.id;
    for (const RawValue& v : WildValuesFor(range)) {
      auto finite = [&](const std::vector<float>& x, const char* when) {
        for (size_t i = 0; i < x.size(); ++i)
          if (!(fabsf(x[i]) <= 1e9f)) {
            fail(id, v.Describe(), std::string(when) + "sample " + std::to_string(i) + " is " + std::to_string(x[i]));
            return;
          }
      };
      // Set before the plug-in's Init: what Init reads, and what every
      // buffer reads, from the first one on.
      SndRandomSetSeed(wilddetail::kSeed);
      H early(p.create, p.createParams, format);
      wilddetail::SetMidi(early.context, p.midiEvent);
      const SNDRESULT started = early.Start(p.block, {{id, v.bytes}});
      if (started == SND_InvalidParameter) {
        fail(id, v.Describe(), "SetParam refuses a parameter its table lists");
        break;
      }
      if (started == SND_Success) {
        for (const auto& [setupID, value] : p.setup) early.SetParam(setupID, value);
        float asFloat;
        memcpy(&asFloat, v.bytes, 4);
        const bool defaultTaken =
            range.kind == SND_PARAM_FLOAT && std::isnan(asFloat) && p.block.empty() && p.setup.empty();
        const std::vector<float> wild = wilddetail::Render(early, p.source, defaultTaken ? total : run.wildBuffers, 1);
        finite(wild, "set before Init, ");
        if (defaultTaken) {
          const long at = wilddetail::FirstDifference(wild, reference);
          if (at >= 0)
            fail(id, v.Describe(), "not a number does not sound as the default does, from " + std::to_string(at));
        }
      }
      // Set while it plays, then valid settings again.
      SndRandomSetSeed(wilddetail::kSeed);
      H h(p.create, p.createParams, format);
      if (!start(h)) return {std::string(name) + ": does not start"};
      h.Params()->SetParam(id, v.bytes, 4);
      finite(wilddetail::Render(h, p.source, run.wildBuffers, 1), "");
      // Valid settings again: the parameter object's Init with the block.
      h.Params()->Init(&h.alloc, p.block.empty() ? nullptr : p.block.data(), uint32_t(p.block.size()));
      for (const auto& [setupID, value] : p.setup) h.SetParam(setupID, value);
      const std::vector<float> back = wilddetail::Render(h, p.source, total, 1);
      finite(back, "after valid settings, ");
      const double level = wilddetail::Level(back, checkFrom);
      if (p.source ? (referenceLevel > 0.0 && !(level > 0.0)) : !(level >= 0.1 * referenceLevel))
        fail(id, v.Describe(),
             "after valid settings, level " + std::to_string(level) + " against " + std::to_string(referenceLevel));
    }
  }
  return failures;
}

}  // namespace plugintest
