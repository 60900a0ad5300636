// The built-in sources, each making one 1024-frame buffer at 48 kHz, beside
// libsox's synth making as many samples of the nearest signal (a sine, a
// sweep, white or pink noise). Also the filtered-noise sources' 16-band
// resonator bank beside a plain direct-form resonator loop in double.
// Ratios: docs/performance.md.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sox.h>

#include <string>
#include <vector>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/sources/SndResonatorBank.h"
#include "sound/plugins/sources/SndSourcePlugins.h"
#include "tools/sndcontent/SndSourceBlocks.h"

namespace {

// Measures how fast mono signal generators fill a buffer. Plugin sources and libsox's synth are
// each wrapped in a class whose Process() makes one buffer, and one template times either kind and
// reports frames per second. Parameter blocks are built first and parsed by the plugin's own
// parameter object, so a benchmark differs from its neighbours mainly in the block or arguments it
// passes. The resonator pair skips the wrappers and runs two implementations on the same noise and
// coefficients. Generators keep their state between iterations, so the signal continues from
// buffer to buffer.
constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRate = 48000;

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // The size is rounded up because aligned_alloc expects a multiple of the alignment: 100 bytes
  // become 112.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

class Context : public SND::ISndPluginSourceContext {
 public:
  CSndStreamMgr* GetStreamMgr() override { return nullptr; }
  uint16_t GetFrameSize() override { return kFrames; }
  // Reports success with no data, which suits sources that are set up from their parameter block
  // alone.
  SNDRESULT GetMedia(uint32_t, const uint8_t** data, uint32_t* size) override {
    *data = nullptr;
    *size = 0;
    return SND_Success;
  }
  SNDRESULT ServiceNoneA() override { return SND_NotImplemented; }
  SNDRESULT ServiceNoneB() override { return SND_NotImplemented; }
  // With an endless loop count a source has no end to reach, however many iterations the benchmark
  // library chooses to run.
  uint16_t GetLoopCount() override { return 0; }  // endless
  SND::ISndPluginEmitterInfo* GetVoiceInfo() override { return nullptr; }
  uint32_t GetMidiEvent() override { return 0; }
};

// One of our sources from its creators and a bank block, endless.
class Ours {
 public:
  // The order matters: the parameters are read from the block first, then the source is created
  // and initialised with them, then reset before its first buffer. The id has to be in
  // kSndSourcePlugins, as f is used without a further look.
  Ours(uint32_t id, const std::vector<uint8_t>& block) {
    const SndPluginFactory* f = nullptr;
    for (const SndPluginFactory& p : kSndSourcePlugins)
      if (p.id == id) f = &p;
    params_ = f->createParams(&alloc_);
    params_->Init(&alloc_, block.data(), uint32_t(block.size()));
    source_ = static_cast<SND::ISndPluginSource*>(f->create(&alloc_));
    SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_MONO_CENTER);
    source_->Init(&alloc_, &context_, params_, &format);
    source_->Reset();
    data_ = static_cast<float*>(alloc_.Malloc(2 * kFrames * sizeof(float)));
    buffer_.pData = data_;
    // Taken from format after Init, which was given a pointer to it, so the buffer follows the
    // layout the source was left with.
    buffer_.channelConfig = format.channelConfig;
    buffer_.uMaxFrames = kFrames;
  }
  ~Ours() {
    // The source goes before the parameters it was initialised with, and the allocator, being a
    // member, outlives all three releases.
    source_->Term(&alloc_);
    params_->Term(&alloc_);
    alloc_.Free(data_);
  }
  void Process() {
    // Execute leaves the buffer filled, so it is marked empty and in need of data again; otherwise
    // the next call would be handed a buffer that looks finished.
    buffer_.uValidFrames = 0;
    buffer_.eState = SND_DataNeeded;
    source_->Execute(&buffer_);
    benchmark::DoNotOptimize(data_[kFrames - 1]);
  }

 private:
  HeapAlloc alloc_;
  Context context_;
  SND::ISndPluginParams* params_;
  SND::ISndPluginSource* source_;
  float* data_;
  SndAudioBuffer buffer_;
};

// libsox's synth effect called directly on a mono buffer it overwrites.
class SoxSynth {
 public:
  explicit SoxSynth(std::vector<std::string> args) {
    static const bool ready = [] {
      sox_get_globals()->verbosity = 0;
      return sox_init() == SOX_SUCCESS;
    }();
    (void)ready;
    effect_ = sox_create_effect(sox_find_effect("synth"));
    std::vector<char*> argv;
    // The pointers lead into args, which is held by value and so stays alive until the constructor
    // ends. The effect's name is not among them, because sox_effect_options puts it in front by
    // itself.
    for (std::string& a : args) argv.push_back(a.data());
    sox_effect_options(effect_, int(argv.size()), argv.data());
    effect_->in_signal = effect_->out_signal = sox_signalinfo_t{double(kRate), 1, 32, 0, nullptr};
    effect_->handler.start(effect_);
    // The input stays silent: synth in its default mode replaces what it is given, so these zeros
    // merely tell it how many samples to make.
    in_.assign(kFrames, 0);
    out_.resize(kFrames);
  }
  ~SoxSynth() {
    effect_->handler.stop(effect_);
    effect_->handler.kill(effect_);
    free(effect_->priv);
    free(effect_);
  }
  void Process() {
    // Both counts are overwritten by the call with the samples taken and made, so they are set
    // again for each buffer.
    size_t isamp = kFrames, osamp = kFrames;
    effect_->handler.flow(effect_, in_.data(), out_.data(), &isamp, &osamp);
    benchmark::DoNotOptimize(out_[kFrames - 1]);
  }

 private:
  sox_effect_t* effect_;
  std::vector<sox_sample_t> in_, out_;
};

template <class T>
void Measure(benchmark::State& state, T& generator) {
  for (auto _ : state) generator.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

std::vector<uint8_t> SweepBlock() {
  // The same range and length as the arguments given to libsox in BM_Sweep_SoxSynth: 100 to 1000
  // over 10.
  sndcontent::SignalGeneratorBlock b;
  b.startFrequency = 100;
  b.endFrequency = 1000;
  b.sweep = 1;
  b.duration = 10;
  return sndcontent::pluginBlock(b);
}

// Sixteen bands a third of an octave apart from 200 Hz.
sndcontent::FilteredNoiseBBlock SixteenBandsB() {
  sndcontent::FilteredNoiseBBlock b;
  b.outputChannels = 0;
  b.groups[0].value = 100;
  b.groups[3].value = 0;
  // Three steps double the frequency: band 0 is at 200 Hz, band 3 at 400 Hz and band 15 at 200 *
  // 2^5 = 6400 Hz. The divisor must stay a float, since whole-number division would put three
  // bands on one frequency.
  for (int j = 0; j < 16; ++j) b.bands.push_back({200.0f * exp2f(j / 3.0f), 10.0f, 0.0f});
  b.path = {{0, 0.05f, 0}};
  return b;
}
sndcontent::FilteredNoiseABlock SixteenBandsA() {
  sndcontent::FilteredNoiseABlock a;
  a.outputChannels = 0;
  // Uses the same sixteen frequencies as SixteenBandsB, so the two noise sources carry equal
  // filter loads. The first two fields differ per band, running from 2 to 17 and from 0 to 300.
  for (int j = 0; j < 16; ++j) a.bands.push_back({2.0f + j, 20.0f * j, 200.0f * exp2f(j / 3.0f), 10.0f, 0.0f});
  return a;
}

// --- the pairs -------------------------------------------------------------------

void BM_Tone(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_TONE, sndcontent::pluginBlock(sndcontent::ToneBlock{}));
  Measure(s, o);
}
void BM_SignalGeneratorSine(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_SIGNAL_GENERATOR, sndcontent::pluginBlock(sndcontent::SignalGeneratorBlock{}));
  Measure(s, o);
}
void BM_Sine_SoxSynth(benchmark::State& s) {
  SoxSynth x({"sine", "440"});
  Measure(s, x);
}
void BM_SignalGeneratorSweep(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_SIGNAL_GENERATOR, SweepBlock());
  Measure(s, o);
}
void BM_Sweep_SoxSynth(benchmark::State& s) {
  // The hyphen selects libsox's exponential sweep, in which the pitch rises by equal intervals in
  // equal times.
  SoxSynth x({"10", "sine", "100-1000"});
  Measure(s, x);
}
void BM_SignalGeneratorPink(benchmark::State& s) {
  sndcontent::SignalGeneratorBlock b;
  b.waveform = 5;
  Ours o(SND_PLUGIN_ID_SIGNAL_GENERATOR, sndcontent::pluginBlock(b));
  Measure(s, o);
}
void BM_PinkNoise_SoxSynth(benchmark::State& s) {
  SoxSynth x({"pinknoise"});
  Measure(s, x);
}
// Two sines at 440 Hz, four times oversampled, white noise at 0 dB.
void BM_SynthOne(benchmark::State& s) {
  sndcontent::SynthOneBlock b;
  b.frequency = 440;
  Ours o(SND_PLUGIN_ID_SYNTH_ONE, sndcontent::pluginBlock(b));
  Measure(s, o);
}
void BM_SynthOneNoOversampling(benchmark::State& s) {
  sndcontent::SynthOneBlock b;
  b.frequency = 440;
  // The one difference from BM_SynthOne, so the gap between the two results is the cost of
  // oversampling.
  b.oversampling = 0;
  Ours o(SND_PLUGIN_ID_SYNTH_ONE, sndcontent::pluginBlock(b));
  Measure(s, o);
}
void BM_FilteredNoiseB16(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_FILTERED_NOISE_B, sndcontent::pluginBlock(SixteenBandsB()));
  Measure(s, o);
}
void BM_FilteredNoiseA16(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_FILTERED_NOISE_A, sndcontent::pluginBlock(SixteenBandsA()));
  Measure(s, o);
}
void BM_WhiteNoise_SoxSynth(benchmark::State& s) {
  SoxSynth x({"whitenoise"});
  Measure(s, x);
}

// The resonator bank alone: sixteen bands over one buffer of noise.
struct Bank {
  std::vector<float> noise = std::vector<float>(kFrames), out = std::vector<float>(kFrames);
  // Sixteen bands packed as four groups of four lanes; the plain arrays below hold the same bands
  // for the scalar loop.
  SndResonatorGroup groups[4] = {};
  double a1[16], a2[16], y1[16] = {}, y2[16] = {}, gain[16];
  Bank() {
    uint32_t seed = 1;
    // The factor is 2^-32, so the signed state maps to -0.5 to 0.5. The seed is advanced inside
    // the expression, and the new value is the one converted.
    for (float& x : noise) x = float(int32_t(seed = seed * 214013u + 2531011u)) * 2.3283064e-10f;
    for (int j = 0; j < 16; ++j) {
      float c1, c2;
      SndResonatorCoefficients(200.0f * exp2f(j / 3.0f), 10.0f, float(kRate), &c1, &c2);
      // Band j goes to group j / 4, lane j % 4: band 6 lands in group 1, lane 2. The scalar loop
      // gets the same float coefficients widened to double, so both versions filter alike.
      groups[j / 4].a1[j % 4] = c1;
      groups[j / 4].a2[j % 4] = c2;
      // Gain and target start out equal, which leaves no gain change under way during the
      // measurement.
      groups[j / 4].gain[j % 4] = groups[j / 4].target[j % 4] = 0.01f;
      a1[j] = c1, a2[j] = c2, gain[j] = 0.01;
    }
  }
};
void BM_ResonatorBank16(benchmark::State& s) {
  Bank b;
  for (auto _ : s) {
    // Each pass starts from a zeroed output, so sums cannot pile up from pass to pass. The
    // clearing is inside the loop and counts towards the time.
    memset(b.out.data(), 0, kFrames * sizeof(float));
    SndRenderResonators(b.groups, 4, b.noise.data(), kFrames, b.out.data(), nullptr, nullptr);
    benchmark::DoNotOptimize(b.out[kFrames - 1]);
  }
  s.SetItemsProcessed(int64_t(s.iterations()) * kFrames);
}
void BM_ResonatorsScalarDouble(benchmark::State& s) {
  Bank b;
  for (auto _ : s) {
    for (uint32_t i = 0; i < kFrames; ++i) {
      double sum = 0.0;
      for (int j = 0; j < 16; ++j) {
        // A two-pole recurrence per band. Subtracting the value from two samples back in the next
        // line cancels constant input and input at half the sample rate. That subtraction must
        // come before the shift, and y2 must take y1 before y1 takes y, or a sample of history is
        // lost. The state lives in b and carries over between buffers.
        const double y = b.noise[i] + b.a1[j] * b.y1[j] + b.a2[j] * b.y2[j];
        sum += b.gain[j] * (y - b.y2[j]);
        b.y2[j] = b.y1[j];
        b.y1[j] = y;
      }
      b.out[i] = float(sum);
    }
    benchmark::DoNotOptimize(b.out[kFrames - 1]);
  }
  s.SetItemsProcessed(int64_t(s.iterations()) * kFrames);
}

}  // namespace

BENCHMARK(BM_Tone);
BENCHMARK(BM_SignalGeneratorSine);
BENCHMARK(BM_SynthOne);
BENCHMARK(BM_SynthOneNoOversampling);
BENCHMARK(BM_Sine_SoxSynth);
BENCHMARK(BM_SignalGeneratorSweep);
BENCHMARK(BM_Sweep_SoxSynth);
BENCHMARK(BM_SignalGeneratorPink);
BENCHMARK(BM_PinkNoise_SoxSynth);
BENCHMARK(BM_FilteredNoiseB16);
BENCHMARK(BM_FilteredNoiseA16);
BENCHMARK(BM_WhiteNoise_SoxSynth);
BENCHMARK(BM_ResonatorBank16);
BENCHMARK(BM_ResonatorsScalarDouble);

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
