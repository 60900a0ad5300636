// The 3D audio at 44.1 kHz in 1024-frame buffers: one fully rendered
// source (gains, two order-8 ear filters, two fractional delays) beside a
// plain direct-form pair of order-8 all-pole filters in double on the same
// input; and the 3D mixer with 10 and 40 voices beside OpenAL Soft's
// loopback device rendering as many sources through its HRTF. Ratios:
// docs/performance.md.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "sound/core/SndGameObjects.h"
#include "sound/partner/3d/Snd3DMixer.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/3d/Snd3DSource.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr int kRate = 44100;

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
  // the next 16: 17 bytes become 32.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

// A linear congruential generator that relies on 32-bit unsigned wrap-around. Read as signed and
// scaled by 0.25 / 2^31, its values lie between -0.25 and 0.25. The same seed gives the same
// samples, which is how two benchmarks can share one input.
std::vector<float> Noise(uint32_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed)) * (0.25f / 2147483648.0f);
  }
  return x;
}

// --- one source ------------------------------------------------------------------

void BM_FullSource(benchmark::State& state) {
  HeapAlloc alloc;
  // The processor is handed the address of alloc, so alloc is declared first and destroyed last.
  auto processor = std::make_unique<spatial_core::SpSourceProcessor>(spatial_memory::PluginManager(&alloc));
  Snd3DInputSettings s;
  s.enabled = s.roomEnabled = s.fullRendering = 1;
  // The same 60 degrees as the filter lookup of the all-pole peer; change both together.
  s.azimuth = 60.0f;
  processor->Configure(s);
  const std::vector<float> x = Noise(kFrames, 1);
  std::vector<float> l(kFrames), r(kFrames);
  for (auto _ : state) {
    processor->Process(l.data(), r.data(), x.data(), kFrames);
    benchmark::DoNotOptimize(l.data());
  }
  // One item is one mono input frame, though two ears are written; the all-pole peer counts the
  // same way, so the two rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_FullSource);

// The peer: y = x + sum c_j y[n-j] per ear, direct form in double.
void BM_PlainAllPolePair(benchmark::State& state) {
  spatial_core::SpDirectionFilter f;
  // Looked up once outside the loop, so only the filtering is timed.
  spatial_core::SpLookupDirection(&f, spatial_core::SP_LOOKUP_NEAREST, 60, 0, 8, 0, 0);
  const std::vector<float> x = Noise(kFrames, 1);
  std::vector<float> l(kFrames), r(kFrames);
  // The last eight outputs of each ear, newest first. They live outside the timed loop, so the
  // recursion runs on from one buffer to the next.
  double history[2][8] = {};
  for (auto _ : state) {
    for (int ear = 0; ear < 2; ++ear) {
      float* out = ear ? r.data() : l.data();
      double* h = history[ear];
      const float* c = f.coefficients[ear];
      for (uint32_t n = 0; n < kFrames; ++n) {
        double y = x[n] * 0.5 * f.gain[ear];
        for (int j = 0; j < 8; ++j) y += c[j] * h[j];
        // Shifts from the oldest end. Going upwards would copy h[0] into every slot.
        for (int j = 7; j > 0; --j) h[j] = h[j - 1];
        h[0] = y;
        out[n] = float(y);
      }
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_PlainAllPolePair);

// --- the mixer ---------------------------------------------------------------------

// A voice input placed by its ray.
class Input : public SND::ISndPluginMixerInputContext {
 public:
  // The first two values place the voice as BM_OpenALHrtf places its sources: 5 units away, at an
  // angle in radians. They stay put for the whole run.
  explicit Input(float azimuth) : ray{5.0f, azimuth, 0.0f, 0.0f, 1} {}
  // The null, zero and failing answers in this class leave the ray as the one source of a
  // position: there are no positioning parameters, no pan and no game object positions.
  SND::ISndPluginParams* GetPositioningParams() override { return nullptr; }
  uint32_t GetPositioningParamsKey() override { return 0; }
  SND::ISndPluginEmitterInfo* GetVoiceInformation() override { return nullptr; }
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
    // Copies the first 17 bytes of the ray only, so whatever lies beyond them in *out stays as the
    // caller left it. The cast to void* marks the raw byte copy as intended. The index is ignored
    // because CountRays answers 1.
    memcpy(static_cast<void*>(out), &ray, 17);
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
  // Hands out the same ray as GetRay, but as a whole structure.
  SNDRESULT GetEmitterListenerPair(uint32_t, SndEmitterListenerPair* out) override {
    *out = ray;
    return SND_Success;
  }
  uint32_t GetNumPositions() override { return 0; }
  uint32_t GetMultiPositionType() override { return 0; }
  float GetGameObjectScaling() override { return 1.0f; }
  SNDRESULT GetPosition(uint32_t, SndSoundPosition*) override { return SND_Fail; }
  SNDRESULT GetListenerData(uint32_t, void*) override { return SND_Fail; }

  SndEmitterListenerPair ray;
};

void BM_Mixer(benchmark::State& state) {
  const int voices = int(state.range(0));
  HeapAlloc alloc;
  SND::ISndPluginParams* params = SndCreate3DMixerParams(&alloc);
  // The block is null with size 0, so the two SetParam calls below supply the settings. They come
  // before the mixer's Init, which receives these parameters.
  params->Init(&alloc, nullptr, 0);
  const float on = 1.0f;
  params->SetParam(0, &on, 4);  // full rendering
  params->SetParam(6, &on, 4);  // angles from the rays
  // These downcasts are unchecked: SndCreate3DMixer has to return a CSnd3DMixer. The concrete type
  // is needed for the calls below.
  auto* mixer = static_cast<CSnd3DMixer*>(static_cast<SND::ISndPluginMixer*>(SndCreate3DMixer(&alloc)));
  SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_STEREO);
  mixer->Init(&alloc, nullptr, params, &format);
  // The mixer is given raw pointers. Holding each input by unique_ptr keeps its address fixed
  // while the vector grows, and the inputs outlive mixer->Term.
  std::vector<std::unique_ptr<Input>> inputs;
  for (int i = 0; i < voices; ++i) {
    // Spreads the voices evenly round the circle: with 10 voices they stand 0.628 radians (36
    // degrees) apart, at the same angles as the OpenAL sources.
    inputs.push_back(std::make_unique<Input>(float(i) * 6.2831855f / float(voices)));
    mixer->InputAdded(inputs.back().get());
  }
  std::vector<float> in = Noise(kFrames, 2), bus(2 * kFrames);
  SndAudioBuffer input, mix;
  input.pData = in.data();
  input.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
  input.uMaxFrames = input.uValidFrames = kFrames;
  mix.pData = bus.data();
  mix.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  mix.uMaxFrames = kFrames;
  for (auto _ : state) {
    // All voices go into this one bus, so it is cleared to start each iteration from silence.
    memset(bus.data(), 0, bus.size() * sizeof(float));
    for (auto& i : inputs) mixer->MixInput(i.get(), 1.0f, 1.0f, &input, &mix);
    // Called once per buffer, after the last voice has been mixed.
    Snd3DVoiceBudgetFrameCallback(0);
    benchmark::DoNotOptimize(bus.data());
  }
  // One item is one frame of one voice: 10 voices make 10240 items per iteration, so the 10 and 40
  // voice runs can be compared per voice.
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * voices);
  // The mixer ends first because it was initialised with params.
  mixer->Term(&alloc);
  params->Term(&alloc);
}
BENCHMARK(BM_Mixer)->Arg(10)->Arg(40);

// OpenAL Soft's loopback device with HRTF, as many looping mono sources.
void BM_OpenALHrtf(benchmark::State& state) {
  const int voices = int(state.range(0));
  // These are extension functions, so they are looked up at run time and may come back null; the
  // benchmark is then skipped.
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* device = openLoopback ? openLoopback(nullptr) : nullptr;
  if (!device || !render) {
    state.SkipWithError("no loopback device");
    return;
  }
  // Key and value pairs closed by a 0. A loopback context needs its channels, sample type and rate
  // stated, since there is no hardware to take them from.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_TRUE, ALC_MONO_SOURCES, voices + 1,
                               0};
  ALCcontext* context = alcCreateContext(device, attributes);
  alcMakeContextCurrent(context);
  ALCint hrtf = 0;
  // The HRTF attribute is only a request. The result is read back and published as a counter: a
  // run showing 0 was not rendered through the HRTF and is no match for the mixer.
  alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
  const std::vector<float> noise = Noise(kRate, 2);
  std::vector<int16_t> pcm(noise.size());
  // The noise stays within 0.25, so the samples stay within about 8191 and fit 16 bits.
  for (size_t i = 0; i < noise.size(); ++i) pcm[i] = int16_t(noise[i] * 32767.0f);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), kRate);
  std::vector<ALuint> sources(static_cast<size_t>(voices), 0u);
  alGenSources(voices, sources.data());
  for (int i = 0; i < voices; ++i) {
    const float a = float(i) * 6.2831855f / float(voices);
    alSourcei(sources[i], AL_BUFFER, ALint(buffer));
    alSourcei(sources[i], AL_LOOPING, AL_TRUE);
    // OpenAL's default listener looks along -z with +x to the right: a = 0 gives (0, 0, -5),
    // straight ahead, and a quarter turn gives (5, 0, 0).
    alSource3f(sources[i], AL_POSITION, 5.0f * sinf(a), 0.0f, -5.0f * cosf(a));
    alSourcePlay(sources[i]);
  }
  std::vector<float> out(2 * kFrames);
  for (auto _ : state) {
    // A loopback device advances only when asked to render, so this measures work and never waits
    // for a playback clock.
    render(device, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["hrtf"] = hrtf;
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * voices);
  // The order matters: a buffer still attached to a source cannot be deleted, the context is made
  // non-current before it is destroyed, and the device closes last.
  alDeleteSources(voices, sources.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}
BENCHMARK(BM_OpenALHrtf)->Arg(10)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
