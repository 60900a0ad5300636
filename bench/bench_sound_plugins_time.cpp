// The time effects on stereo 1024-frame buffers at 48 kHz beside their
// peers on the same input: the delays beside libsox's echo and echos, the
// modulated delay beside its chorus and flanger, the gain modulation beside
// its tremolo; each pitch shifter at +700 cents beside resampling the same
// input by the same ratio with libsamplerate's medium sinc and with soxr;
// the time stretch at 150 % and 50 % beside rubberband, per frame of
// output. Ratios: docs/performance.md.
#include <benchmark/benchmark.h>
#include <math.h>
#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>
#include <soxr.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/SoxChain.h"
#include "sound/plugins/time/SndTimePlugins.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace {

// Runs time-based effects and their library counterparts over one shared stereo input, again and
// again. Ours drives a plugin either in place, one buffer in and one out, or out of place, feeding
// input until an output buffer is full. The in-place effects, the libsox chains and the resamplers
// share one timing template that counts input samples over both channels. The stretchers have
// their own loops and count output frames, so their rates should not be set against the others.
// Plugin parameters are written as raw bytes, where the order and width of the fields are what
// gives them meaning.
constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRate = 48000;
// Seven equal-tempered semitones: 2^(700/1200) is about 1.4983.
const double kFifth = pow(2.0, 700.0 / 1200.0);

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // Rounded up to a multiple of 16, as aligned_alloc requires; a request of 1 byte takes 16.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

// A 440 Hz sine under noise, channel-major floats and interleaved integers.
struct Input {
  // The same samples in the layouts the peers expect. Frame 3 of channel 1 sits at 1 * 1024 + 3 =
  // 1027 in planar, and at 3 * 2 + 1 = 7 in the interleaved vectors.
  std::vector<float> planar, interleavedFloat;
  std::vector<sox_sample_t> interleaved;
  Input() : planar(2 * kFrames), interleavedFloat(2 * kFrames), interleaved(2 * kFrames) {
    uint32_t seed = 1;
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The second channel starts one radian later and continues the noise sequence, so the
        // channels are not copies of each other. The peak is at most about 0.6 + 0.1 = 0.7, which
        // leaves room for the conversion to 32-bit integers below.
        const float x = 0.6f * sinf(6.2831855f * 440.0f * float(i) / kRate + float(c)) +
                        float(int32_t(seed)) * (0.1f / 2147483648.0f);
        planar[c * kFrames + i] = x;
        interleavedFloat[i * 2 + c] = x;
        interleaved[i * 2 + c] = sox_sample_t(x * 2147483647.0f);
      }
  }
};
const Input& TheInput() {
  // Built on the first call and kept until the program ends, so pointers taken from it stay valid
  // for the peers that hold them.
  static const Input input;
  return input;
}

const SndPluginFactory& Factory(uint32_t id) {
  // An id that is not in the table yields the first entry, so the reference returned always refers
  // to a real factory.
  for (const SndPluginFactory& f : kSndTimePlugins)
    if (f.id == id) return f;
  return kSndTimePlugins[0];
}

// One of our effects from its creators and a bank block; the time stretch
// runs out of place and counts its output frames.
class Ours {
 public:
  Ours(uint32_t id, const std::vector<uint8_t>& block) : f_(Factory(id)) {
    params_ = f_.createParams(&alloc_);
    params_->Init(&alloc_, block.data(), uint32_t(block.size()));
    effect_ = static_cast<SND::ISndPluginEffect*>(f_.create(&alloc_));
    SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_STEREO);
    // The effects run here without a context: a null pointer is passed in its place. Reset follows
    // Init and comes before the first buffer.
    effect_->Init(&alloc_, nullptr, params_, &format);
    effect_->Reset();
    // Both buffers have room for 1024 frames of two channels. In-place effects use in_ alone; the
    // time stretch uses both.
    for (SndAudioBuffer* b : {&in_, &out_}) {
      b->pData = alloc_.Malloc(2 * kFrames * sizeof(float));
      b->channelConfig = SND_CHANNEL_CONFIG_STEREO;
      b->uMaxFrames = kFrames;
    }
  }
  ~Ours() {
    // The effect is ended before the parameters it was given, and the sample memory goes back to
    // the same allocator last.
    effect_->Term(&alloc_);
    params_->Term(&alloc_);
    alloc_.Free(in_.pData);
    alloc_.Free(out_.pData);
  }
  void Process() {
    // The effect writes over its input, so the copy is needed on each pass and is part of the
    // measured time.
    memcpy(in_.pData, TheInput().planar.data(), 2 * kFrames * sizeof(float));
    in_.uValidFrames = kFrames;
    in_.eState = SND_DataReady;
    // The cast is unchecked: this method is for plugins that work in place, and Stretch is for the
    // one that does not.
    static_cast<SND::ISndPluginInPlaceEffect*>(effect_)->Execute(&in_);
    benchmark::DoNotOptimize(in_.pData);
  }
  // Input buffers until one buffer of output is full: its frames.
  uint32_t Stretch() {
    auto* fx = static_cast<SND::ISndPluginOutOfPlaceEffect*>(effect_);
    out_.uValidFrames = 0;
    out_.eState = SND_DataNeeded;
    while (out_.eState == SND_DataNeeded) {
      // New input is supplied once the old is used up. What is left over when the output fills
      // stays in in_ for the next call.
      if (in_.uValidFrames == 0) {
        memcpy(in_.pData, TheInput().planar.data(), 2 * kFrames * sizeof(float));
        in_.uValidFrames = kFrames;
        in_.eState = SND_DataReady;
      }
      // The second argument is the number of input frames already consumed. With 1024 valid frames
      // it is 0; after the effect has taken 600 and 424 remain, it is 600.
      fx->Execute(&in_, kFrames - in_.uValidFrames, &out_);
    }
    benchmark::DoNotOptimize(out_.pData);
    return out_.uValidFrames;
  }

 private:
  const SndPluginFactory& f_;
  HeapAlloc alloc_;
  SND::ISndPluginParams* params_;
  SND::ISndPluginEffect* effect_;
  SndAudioBuffer in_, out_;
};

struct Sox : SoxChain {
  explicit Sox(std::vector<std::vector<std::string>> effects)
      : SoxChain(std::move(effects), double(kRate), kFrames, TheInput().interleaved.data()) {}
};

template <class T>
void Measure(benchmark::State& state, T& peer) {
  for (auto _ : state) peer.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);  // channel-frames
}

// --- delays, modulation --------------------------------------------------------------

std::vector<uint8_t> DelayBlock(float feedback) {
  // The writer's calls set the order of the fields, so they must not be rearranged. The first flag
  // follows from the feedback: 50 writes 1, and 0 would write 0.
  return sndcontent::BlockWriter().f32(0.5f).f32(feedback).f32(50).f32(0).u8(feedback != 0).u8(1).bytes();
}
std::vector<uint8_t> FilteredDelayBlock() {
  return sndcontent::BlockWriter()
      .u32(0).f32(0.5f).f32(-6).f32(-12).u32(0).f32(0.375f).f32(-6).f32(-12)
      .u32(4).f32(0).f32(4000).f32(0.7f).f32(0).f32(-6).f32(0).u8(1).u8(1)
      .bytes();
}
std::vector<uint8_t> ModulatedDelayBlock(float ms, float depth, float hz, float blend, float ff, float fb) {
  return sndcontent::BlockWriter()
      .f32(ms).f32(blend).f32(ff).f32(fb).f32(depth).f32(hz).u32(0).f32(0).f32(50).f32(0).u32(0).f32(90)
      .f32(0).f32(50).u8(1).u8(1).u8(0)
      .bytes();
}
std::vector<uint8_t> GainModulationBlock() {
  return sndcontent::BlockWriter().f32(100).f32(5).u32(0).f32(0).f32(50).f32(0).u32(0).f32(0).f32(0).u8(1).u8(1).bytes();
}

void BM_Delay(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_DELAY, DelayBlock(50));
  Measure(s, o);
}
void BM_Delay_SoxEcho(benchmark::State& s) {
  // The arguments are input gain, output gain, delay in milliseconds and decay, so the echo comes
  // 24000 frames later.
  Sox x({{"echo", "0.5", "1", "500", "0.5"}});
  Measure(s, x);
}
void BM_FilteredDelay(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_FILTERED_DELAY, FilteredDelayBlock());
  Measure(s, o);
}
void BM_FilteredDelay_SoxEchos(benchmark::State& s) {
  Sox x({{"echos", "0.8", "0.7", "500", "0.5", "375", "0.5"}});
  Measure(s, x);
}
void BM_ModulatedDelayChorus(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_MODULATED_DELAY, ModulatedDelayBlock(25, 40, 0.25f, 0.7f, 0.7f, 0));
  Measure(s, o);
}
void BM_ModulatedDelay_SoxChorus(benchmark::State& s) {
  // Shares the 25 ms delay and the 0.25 Hz rate with the plugin's block.
  Sox x({{"chorus", "0.7", "0.9", "25", "0.7", "0.25", "2", "-s"}});
  Measure(s, x);
}
void BM_ModulatedDelayFlanger(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_MODULATED_DELAY, ModulatedDelayBlock(2, 90, 0.5f, 0.7f, 0.7f, 0.5f));
  Measure(s, o);
}
void BM_ModulatedDelay_SoxFlanger(benchmark::State& s) {
  Sox x({{"flanger"}});
  Measure(s, x);
}
void BM_GainModulation(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_GAIN_MODULATION, GainModulationBlock());
  Measure(s, o);
}
void BM_GainModulation_SoxTremolo(benchmark::State& s) {
  // Speed comes before depth here, whereas the plugin's block starts with 100 and then 5.
  Sox x({{"tremolo", "5", "100"}});
  Measure(s, x);
}

// --- pitch: the shifters and two resamplers by the same ratio ---------------------------

void BM_HarmonizerFifth(benchmark::State& s) {
  sndcontent::BlockWriter w;
  // Two voice records of the same shape follow each other. The first has its flag set and 700
  // cents; the second has flag 0 and no shift, so the cost is that of one shifted voice.
  w.u8(1).f32(700).f32(0).u32(0).f32(0).f32(1000).f32(1);
  w.u8(0).f32(0).f32(0).u32(0).f32(0).f32(1000).f32(1);
  w.u32(0).f32(-200).f32(0).u32(1024).u8(0).u8(0);
  Ours o(SND_PLUGIN_ID_HARMONIZER, w.bytes());
  Measure(s, o);
}
void BM_DelayPitchFifth(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_DELAY_PITCH,
         sndcontent::BlockWriter().u32(0).f32(-200).f32(0).f32(50).u8(0).u8(0).f32(700).u32(0).f32(0).f32(1000).f32(1)
             .bytes());
  Measure(s, o);
}

struct SampleRateMedium {
  SRC_STATE* state;
  std::vector<float> out;
  SampleRateMedium() : out(2 * kFrames) {
    int error = 0;
    state = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
  }
  ~SampleRateMedium() { src_delete(state); }
  void Process() {
    // Zeroing the struct leaves end_of_input at 0, so the converter treats the calls as one
    // continuous stream and keeps its filter history.
    SRC_DATA d{};
    d.data_in = TheInput().interleavedFloat.data();
    d.input_frames = kFrames;
    d.data_out = out.data();
    d.output_frames = kFrames;
    // The ratio is output rate over input rate, about 0.667: 1024 frames in give about 683 out,
    // which fits the buffer. Played at the old rate, the shorter signal sounds a fifth higher.
    d.src_ratio = 1.0 / kFifth;
    src_process(state, &d);
    benchmark::DoNotOptimize(out[0]);
  }
};
void BM_Resample_SampleRateMedium(benchmark::State& s) {
  SampleRateMedium r;
  Measure(s, r);
}

struct Soxr {
  soxr_t state;
  std::vector<float> out;
  Soxr() : out(2 * kFrames) {
    soxr_error_t error;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_MQ, 0);
    // Claims an input rate of about 71919 Hz for an output of 48000 Hz, which is the same ratio as
    // in SampleRateMedium.
    state = soxr_create(kRate * kFifth, kRate, 2, &error, &io, &q, nullptr);
  }
  ~Soxr() { soxr_delete(state); }
  void Process() {
    size_t done = 0, odone = 0;
    // The lengths are frames per channel, so out needs twice 1024 floats.
    soxr_process(state, TheInput().interleavedFloat.data(), kFrames, &done, out.data(), kFrames, &odone);
    benchmark::DoNotOptimize(out[0]);
  }
};
void BM_Resample_Soxr(benchmark::State& s) {
  Soxr r;
  Measure(s, r);
}

// --- time stretch: per frame of output ----------------------------------------------------

void StretchOurs(benchmark::State& s, float percent) {
  Ours o(SND_PLUGIN_ID_FFT_PITCH_TIME, sndcontent::BlockWriter().u32(2048).f32(percent).f32(0).f32(0).bytes());
  int64_t frames = 0;
  for (auto _ : s) frames += o.Stretch();
  // The rate is based on the frames returned, because the input needed varies with the stretch:
  // 1024 output frames take about 683 input frames at 150 % and 2048 at 50 %.
  s.SetItemsProcessed(frames);  // output frames
}
void StretchRubberBand(benchmark::State& s, double ratio) {
  // Real-time mode accepts audio straight away, with no study pass beforehand. The pitch scale of
  // 1.0 leaves the pitch alone.
  RubberBand::RubberBandStretcher rb(kRate, 2, RubberBand::RubberBandStretcher::OptionProcessRealTime, ratio, 1.0);
  const float* in[2] = {TheInput().planar.data(), TheInput().planar.data() + kFrames};
  std::vector<float> o0(kFrames), o1(kFrames);
  float* out[2] = {o0.data(), o1.data()};
  int64_t frames = 0;
  for (auto _ : s) {
    size_t got = 0;
    while (got < kFrames) {
      const int available = rb.available();
      if (available > 0) {
        // Takes no more than what is missing, so the 1024-frame outputs cannot overflow. With 700
        // frames taken and 400 available, 324 are fetched and 76 wait for the next iteration. Each
        // piece is written from the start of the arrays, as just the count is used.
        got += rb.retrieve(out, std::min<size_t>(size_t(available), kFrames - got));
      } else {
        // Reached when nothing is ready. The false says that more input will follow, so the
        // stretcher does not flush its end.
        rb.process(in, kFrames, false);
      }
    }
    frames += int64_t(got);
  }
  s.SetItemsProcessed(frames);
}
// Percent here and ratio in the peer describe the same stretch: 150 goes with 1.5, and 50 with
// 0.5.
void BM_TimeStretch150(benchmark::State& s) { StretchOurs(s, 150); }
void BM_TimeStretch150_RubberBand(benchmark::State& s) { StretchRubberBand(s, 1.5); }
void BM_TimeStretch50(benchmark::State& s) { StretchOurs(s, 50); }
void BM_TimeStretch50_RubberBand(benchmark::State& s) { StretchRubberBand(s, 0.5); }

}  // namespace

BENCHMARK(BM_Delay);
BENCHMARK(BM_Delay_SoxEcho);
BENCHMARK(BM_FilteredDelay);
BENCHMARK(BM_FilteredDelay_SoxEchos);
BENCHMARK(BM_ModulatedDelayChorus);
BENCHMARK(BM_ModulatedDelay_SoxChorus);
BENCHMARK(BM_ModulatedDelayFlanger);
BENCHMARK(BM_ModulatedDelay_SoxFlanger);
BENCHMARK(BM_GainModulation);
BENCHMARK(BM_GainModulation_SoxTremolo);
BENCHMARK(BM_HarmonizerFifth);
BENCHMARK(BM_DelayPitchFifth);
BENCHMARK(BM_Resample_SampleRateMedium);
BENCHMARK(BM_Resample_Soxr);
BENCHMARK(BM_TimeStretch150);
BENCHMARK(BM_TimeStretch150_RubberBand);
BENCHMARK(BM_TimeStretch50);
BENCHMARK(BM_TimeStretch50_RubberBand);
BENCHMARK_MAIN();
