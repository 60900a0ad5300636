// The reverbs beside their peers on the same input: the partitioned
// convolver on a 2 s response beside zita-convolver with the same
// partition size, and on a 512-sample response beside a direct-form FIR;
// the 2048-point real FFT beside FFTW's; the room reverb and the
// delay-network reverb (16 lines) beside libsox's reverb, on noise and on
// the silence after a burst (where a tail decays through the subnormal
// range). Ratios: docs/performance.md.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <math.h>
#include <sox.h>
#include <stdlib.h>
#include <string.h>
#include <zita-convolver.h>

#include <string>
#include <vector>

#include "sound/plugins/dsp/DspFFT.h"
#include "sound/plugins/reverb/DspPartitionedConvolver.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "tools/sndcontent/SndImpulseResponse.h"

namespace {

// Times one block of audio work per benchmark iteration, with processors, inputs and warm-up
// prepared before the timed loop so that their cost stays out of the result. Seeded generators
// give both sides of a pair identical samples. The convolver functions drive their engines
// directly, while the reverbs sit behind two wrapper classes with a common Process() that one
// template times. Code that works in place gets its input copied in again on each pass, and that
// copy is part of the measured time. Plugin objects take their memory from a local allocator that
// has to outlive their Term calls.
constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRate = 48000;

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
  // the next 16: a request for 20 bytes becomes 35 & ~15 = 32. The block can be given back with
  // plain free.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

// A linear congruential generator whose unsigned state wraps modulo 2^32. Reading the state as a
// signed integer and dividing by 2^31 spreads the samples over -amplitude to +amplitude. The same
// seed gives the same samples, which is what makes two benchmarks comparable.
std::vector<float> Noise(uint32_t frames, uint32_t seed, float amplitude) {
  std::vector<float> x(frames);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed)) * (amplitude / 2147483648.0f);
  }
  return x;
}

std::vector<float> Response(uint32_t frames) {
  std::vector<float> h = Noise(frames, 7, 1.0f);
  // The envelope falls to exp(-6.9), about 0.001 or -60 dB, at the end of the response whatever
  // its length; halfway it stands at about 0.032, or -30 dB.
  for (uint32_t i = 0; i < frames; ++i) h[i] *= expf(-6.9f * float(i) / float(frames));
  return h;
}

class MediaContext : public SND::ISndPluginEffectContext {
 public:
  explicit MediaContext(std::vector<uint8_t> m) : media(std::move(m)) {}
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return kFrames; }
  // Hands out a pointer into this object's own vector, so the data is valid while the context
  // lives and media is left unchanged. With an empty vector the call still succeeds and reports
  // size 0.
  SNDRESULT GetMedia(uint32_t, const uint8_t** data, uint32_t* size) override {
    *data = media.data();
    *size = uint32_t(media.size());
    return SND_Success;
  }
  SNDRESULT ServiceUnavailable() override { return SND_Fail; }
  SNDRESULT ServiceNone() override { return SND_NotImplemented; }
  bool IsOnAuxBus() override { return false; }
  void* GetVoice() override { return nullptr; }
  std::vector<uint8_t> media;
};

// --- convolution ----------------------------------------------------------------

void OursConvolving(benchmark::State& state, uint32_t responseFrames) {
  HeapAlloc alloc;
  // The media is built for blocks of 1024 frames and transforms of 2048 points, the sizes the work
  // buffers below are made for. Context and allocator are declared ahead of the convolver, so they
  // are destroyed after it.
  MediaContext context(sndcontent::impulseResponseMedia({Response(responseFrames)}, {kFrames, 2 * kFrames, kRate}));
  DSP::PartitionedConvolver conv;
  conv.Init(&alloc, &context, kRate, 1);
  const std::vector<float> in = Noise(kFrames, 3, 0.5f);
  std::vector<float> x(kFrames), time(2 * kFrames);
  // A real transform of 2 * 1024 points has 1025 distinct bins, from zero frequency to half the
  // sample rate, hence the extra element.
  std::vector<DSP::Complex> spectrum(kFrames + 1);
  for (auto _ : state) {
    // x is handed over as a writable buffer and read back as the result, so it is refilled to keep
    // one pass's output from becoming the next one's input.
    memcpy(x.data(), in.data(), sizeof(float) * kFrames);
    conv.ProcessBlock(x.data(), time.data(), spectrum.data(), 0, 0);
    // Moves the convolver on by one block after the block has been processed; the two calls belong
    // together in this order.
    conv.AdvanceSlot();
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
  conv.Term(&alloc);
}

void BM_Convolver2s(benchmark::State& s) { OursConvolving(s, 2 * kRate); }
void BM_Convolver2s_Zita(benchmark::State& state) {
  std::vector<float> h = Response(2 * kRate);
  Convproc conv;
  // The period, the smallest partition and the largest partition are all 1024, which stops the
  // library from using larger partitions for the later part of the response. The 96000 samples
  // then take 94 partitions, since 96000 / 1024 = 93.75.
  conv.configure(1, 1, uint32_t(h.size()), kFrames, kFrames, kFrames, 0.0f);
  conv.impdata_create(0, 0, 1, h.data(), 0, int32_t(h.size()));
  conv.start_process(0, 0);
  const std::vector<float> in = Noise(kFrames, 3, 0.5f);
  for (auto _ : state) {
    // The input and output pointers are asked for again on each pass, because the library moves
    // its position inside its own buffers from one period to the next.
    memcpy(conv.inpdata(0), in.data(), sizeof(float) * kFrames);
    conv.process(true);
    benchmark::DoNotOptimize(conv.outdata(0)[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
  conv.stop_process();
  // Stopping is a request to the library's worker threads; this waits until they are idle, before
  // cleanup releases the buffers they use.
  while (!conv.check_stop()) {
  }
  conv.cleanup();
}

// The response is shorter than one 1024-frame partition, so this is the small case, where a direct
// filter is a realistic rival.
void BM_Convolver512(benchmark::State& s) { OursConvolving(s, 512); }
void BM_Convolver512_DirectFir(benchmark::State& state) {
  const std::vector<float> h = Response(512), in = Noise(kFrames, 3, 0.5f);
  std::vector<float> history(512 + kFrames, 0.0f), out(kFrames);
  for (auto _ : state) {
    // Keeps the last 512 samples of the previous block in front of the new one, so the filter runs
    // on across block borders. The buffer holds 512 + 1024 samples, and the newest 512 start at
    // index 1024.
    memmove(history.data(), history.data() + kFrames, 512 * sizeof(float));
    memcpy(history.data() + 512, in.data(), kFrames * sizeof(float));
    for (uint32_t i = 0; i < kFrames; ++i) {
      float acc = 0.0f;
      const float* x = history.data() + 512 + i;
      // Reaches back from the current sample: for i = 0 and k = 511 it reads index 1, still inside
      // the history. k is made signed before the minus, since negating the unsigned value would
      // wrap to a huge positive index. One buffer costs 1024 * 512 = 524288 multiply-adds.
      for (uint32_t k = 0; k < 512; ++k) acc += h[k] * x[-int32_t(k)];
      out[i] = acc;
    }
    benchmark::DoNotOptimize(out[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// --- FFT --------------------------------------------------------------------------

void BM_RealFft2048(benchmark::State& state) {
  size_t size = 0;
  // The first call passes no memory and is used to learn the size; the second builds the transform
  // inside the block allocated here. That is why freeing the block is all the teardown there is.
  DSP::RealFFT::Alloc(2048, 0, nullptr, &size);
  void* memory = aligned_alloc(16, (size + 15) & ~size_t(15));
  DSP::RealFFT* fft = DSP::RealFFT::Alloc(2048, 0, memory, &size);
  const std::vector<float> in = Noise(2048, 4, 1.0f);
  std::vector<DSP::Complex> out(1025);
  for (auto _ : state) {
    fft->Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out[1].re);
  }
  free(memory);
}
void BM_RealFft2048_Fftw(benchmark::State& state) {
  float* in = fftwf_alloc_real(2048);
  fftwf_complex* out = fftwf_alloc_complex(1025);
  // Planning with FFTW_MEASURE runs trial transforms that overwrite both arrays, so the input must
  // be copied in after the plan is made.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_MEASURE);
  const std::vector<float> x = Noise(2048, 4, 1.0f);
  memcpy(in, x.data(), sizeof(float) * 2048);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

// --- reverbs ----------------------------------------------------------------------

// Stereo input: noise, or silence after a one-second burst (`preroll`
// seconds of silence first, so the tail has decayed far below hearing).
struct Case {
  bool silence;
  float prerollSeconds;
};

class OurReverb {
 public:
  OurReverb(uint32_t id, float reverbTime, Case c) : c_(c), data_(2 * kFrames) {
    const SndPluginFactory* f = nullptr;
    // The id has to be listed in kSndReverbPlugins, because f is used right after the search.
    for (const SndPluginFactory& p : kSndReverbPlugins)
      if (p.id == id) f = &p;
    params_ = f->createParams(&alloc_);
    params_->Init(&alloc_, nullptr, 0);
    // The parameter numbers belong to the plugin: the reverb time is number 0 for the delay
    // network and number 10 for the room reverb. The 4 is the value's size in bytes. All of this
    // is set before the effect is initialised with params_.
    if (id == SND_PLUGIN_ID_DELAY_NETWORK_REVERB) {
      const uint32_t lines = 16;
      params_->SetParam(2, &lines, 4);
      params_->SetParam(0, &reverbTime, 4);
    } else {
      params_->SetParam(10, &reverbTime, 4);
    }
    effect_ = static_cast<SND::ISndPluginInPlaceEffect*>(f->create(&alloc_));
    SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_STEREO);
    effect_->Init(&alloc_, &context_, params_, &format);
    effect_->Reset();
    buffer_.pData = data_.data();
    buffer_.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    buffer_.uMaxFrames = kFrames;
    noise_ = Noise(2 * kFrames, 5, 0.5f);
    if (c.silence) {
      // Whole buffers only: 48000 / 1024 gives 46 buffers of noise, about 0.98 s, and a preroll of
      // 14 s gives 656 buffers of silence.
      for (uint32_t i = 0; i < kRate / kFrames; ++i) Process(false);
      for (uint32_t i = 0; i < uint32_t(c.prerollSeconds * kRate) / kFrames; ++i) Process(true);
    }
  }
  ~OurReverb() {
    // The effect was initialised with params_, so it is ended first. alloc_ is a member and is
    // still alive here.
    effect_->Term(&alloc_);
    params_->Term(&alloc_);
  }
  void Process(bool silent) {
    if (silent)
      memset(data_.data(), 0, data_.size() * sizeof(float));
    else
      memcpy(data_.data(), noise_.data(), data_.size() * sizeof(float));
    // The frame count and state are set again for each call, since Execute receives the buffer by
    // pointer and can change them. Silence is also passed as a full buffer of ready data, so the
    // tail is computed from zeros and not skipped for want of input.
    buffer_.uValidFrames = kFrames;
    buffer_.eState = SND_DataReady;
    effect_->Execute(&buffer_);
    benchmark::DoNotOptimize(data_[kFrames - 1]);
  }
  void Process() { Process(c_.silence); }

 private:
  struct Context : MediaContext {
    Context() : MediaContext({}) {}
  };
  Case c_;
  HeapAlloc alloc_;
  Context context_;
  SND::ISndPluginParams* params_;
  SND::ISndPluginInPlaceEffect* effect_;
  std::vector<float> data_, noise_;
  SndAudioBuffer buffer_;
};

// libsox's reverb called directly on interleaved 32-bit samples.
class SoxReverb {
 public:
  explicit SoxReverb(Case c) : c_(c), in_(2 * kFrames), out_(2 * kFrames) {
    // A function-local static, so the library is initialised once per process, by the first object
    // built.
    static const bool ready = [] {
      sox_get_globals()->verbosity = 0;
      return sox_init() == SOX_SUCCESS;
    }();
    (void)ready;
    effect_ = sox_create_effect(sox_find_effect("reverb"));
    sox_effect_options(effect_, 0, nullptr);
    effect_->in_signal = effect_->out_signal = sox_signalinfo_t{double(kRate), 2u, 32, 0, nullptr};
    effect_->handler.start(effect_);
    const std::vector<float> noise = Noise(2 * kFrames, 5, 0.5f);
    // The factor rounds to 2^31 as a float. With noise no louder than 0.5 the result stays within
    // 2^30 and fits 32 bits; an amplitude of 1.0 could exceed the range.
    for (uint32_t i = 0; i < 2 * kFrames; ++i) noise_.push_back(sox_sample_t(noise[i] * 2147483647.0f));
    if (c.silence) {
      for (uint32_t i = 0; i < kRate / kFrames; ++i) Process(false);
      for (uint32_t i = 0; i < uint32_t(c.prerollSeconds * kRate) / kFrames; ++i) Process(true);
    }
  }
  ~SoxReverb() {
    // Undoes the setup in reverse: the handler's stop and kill first, as they work on the private
    // data, then that data, then the effect itself.
    effect_->handler.stop(effect_);
    effect_->handler.kill(effect_);
    free(effect_->priv);
    free(effect_);
  }
  void Process(bool silent) {
    if (silent)
      memset(in_.data(), 0, in_.size() * sizeof(sox_sample_t));
    else
      memcpy(in_.data(), noise_.data(), in_.size() * sizeof(sox_sample_t));
    // Counts are in samples over both channels, 2048 for 1024 frames. The call overwrites them
    // with what it consumed and produced, so they are set anew each time.
    size_t isamp = 2 * kFrames, osamp = 2 * kFrames;
    effect_->handler.flow(effect_, in_.data(), out_.data(), &isamp, &osamp);
    benchmark::DoNotOptimize(out_[0]);
  }
  void Process() { Process(c_.silence); }

 private:
  Case c_;
  sox_effect_t* effect_;
  std::vector<sox_sample_t> in_, out_, noise_;
};

template <class R>
void Run(benchmark::State& state, R& r) {
  for (auto _ : state) r.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);  // channel-frames
}

constexpr Case kNoise{false, 0.0f};
// At 60 dB per second the tail stands near 1e-42 of the burst, between the smallest normal float,
// about 1.2e-38, and the smallest subnormal, about 1.4e-45.
constexpr Case kAfterBurst{true, 14.0f};  // 840 dB below the burst at a 1 s reverb time

void BM_RoomReverb(benchmark::State& s) {
  OurReverb r(SND_PLUGIN_ID_ROOM_REVERB, 1.0f, kNoise);
  Run(s, r);
}
void BM_DelayNetwork16(benchmark::State& s) {
  OurReverb r(SND_PLUGIN_ID_DELAY_NETWORK_REVERB, 1.0f, kNoise);
  Run(s, r);
}
void BM_Reverb_Sox(benchmark::State& s) {
  SoxReverb r(kNoise);
  Run(s, r);
}
// The burst and the preroll run in the constructor, outside the timed loop. The library may call
// this function several times with different iteration counts, and each call starts from a freshly
// built reverb.
void BM_RoomReverbAfterBurst(benchmark::State& s) {
  OurReverb r(SND_PLUGIN_ID_ROOM_REVERB, 1.0f, kAfterBurst);
  Run(s, r);
}
void BM_DelayNetwork16AfterBurst(benchmark::State& s) {
  OurReverb r(SND_PLUGIN_ID_DELAY_NETWORK_REVERB, 1.0f, kAfterBurst);
  Run(s, r);
}
void BM_ReverbAfterBurst_Sox(benchmark::State& s) {
  SoxReverb r(kAfterBurst);
  Run(s, r);
}

BENCHMARK(BM_Convolver2s);
BENCHMARK(BM_Convolver2s_Zita);
BENCHMARK(BM_Convolver512);
BENCHMARK(BM_Convolver512_DirectFir);
BENCHMARK(BM_RealFft2048);
BENCHMARK(BM_RealFft2048_Fftw);
BENCHMARK(BM_RoomReverb);
BENCHMARK(BM_DelayNetwork16);
BENCHMARK(BM_Reverb_Sox);
BENCHMARK(BM_RoomReverbAfterBurst);
BENCHMARK(BM_DelayNetwork16AfterBurst);
BENCHMARK(BM_ReverbAfterBurst_Sox);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be a global function.
BENCHMARK_MAIN();
