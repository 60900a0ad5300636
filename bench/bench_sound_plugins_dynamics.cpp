// The dynamics and tone effects, each on one stereo 1024-frame buffer at
// 48 kHz, beside libsox's nearest effect on the same input (compand for the
// compressor, expander and limiter; equalizer, vol, overdrive and stats for
// the others). Also the equaliser's three bands beside a plain direct-form
// cascade in double, and the limiter beside its own loop with logf and powf
// in place of the fast logarithm and power. Ratios: docs/performance.md.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sox.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/SoxChain.h"
#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/plugins/dynamics/SndParametricEq.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRate = 48000;

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // aligned_alloc needs a multiple of 16, hence the rounding up.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

// The same stereo input for everyone: a 440 Hz sine under noise, peaks
// about -3 dBFS, channel-major floats and interleaved 32-bit integers.
struct Input {
  std::vector<float> planar;
  std::vector<sox_sample_t> interleaved;
  Input() : planar(2 * kFrames), interleaved(2 * kFrames) {
    uint32_t seed = 1;
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int32_t(seed)) * (0.1f / 2147483648.0f);
        // float(c) shifts the second channel by one radian, so the two channels differ in more
        // than their noise.
        const float x = 0.6f * sinf(6.2831855f * 440.0f * float(i) / kRate + float(c)) + noise;
        planar[c * kFrames + i] = x;
        // No clamp is needed: sine and noise together reach at most 0.6 + 0.1 = 0.7 of full scale.
        interleaved[i * 2 + c] = sox_sample_t(x * 2147483647.0f);
      }
  }
};
// One copy, built on the first call. The Sox chains keep using its address, which stays valid
// because the object is static.
const Input& TheInput() {
  static const Input input;
  return input;
}

// One of our effects from its creators and a bank block.
class Ours {
 public:
  Ours(uint32_t id, const std::vector<uint8_t>& block) {
    const SndPluginFactory* f = nullptr;
    // Looks the plug-in up by id. The id must be in kSndDynamicsPlugins: f starts out null and is
    // used right after the loop.
    for (const SndPluginFactory& p : kSndDynamicsPlugins)
      if (p.id == id) f = &p;
    params_ = f->createParams(&alloc_);
    // The parameters take in the bank block before the effect is initialised with them.
    params_->Init(&alloc_, block.data(), uint32_t(block.size()));
    effect_ = static_cast<SND::ISndPluginInPlaceEffect*>(f->create(&alloc_));
    SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_STEREO);
    // The level meter's registry needs the engine; without it Init answers
    // 2 and the meter measures all the same (it publishes nothing).
    effect_->Init(&alloc_, nullptr, params_, &format);
    effect_->Reset();
    // Taken from the aligned allocator, not a vector, so the samples start on a 16-byte boundary.
    data_ = static_cast<float*>(alloc_.Malloc(2 * kFrames * sizeof(float)));
    buffer_.pData = data_;
    buffer_.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    buffer_.uMaxFrames = kFrames;
  }
  // The effect ends before the parameters it was given, and both end while the allocator they came
  // from is still alive.
  ~Ours() {
    effect_->Term(&alloc_);
    params_->Term(&alloc_);
    alloc_.Free(data_);
  }
  // Copies the input afresh because Execute overwrites it, and sets the frame count and state
  // again for each call. The copy is part of the measured time.
  void Process() {
    memcpy(data_, TheInput().planar.data(), 2 * kFrames * sizeof(float));
    buffer_.uValidFrames = kFrames;
    buffer_.eState = SND_DataReady;
    effect_->Execute(&buffer_);
    benchmark::DoNotOptimize(data_[kFrames - 1]);
  }

 private:
  // Declared first, so it is constructed before and destroyed after everything that uses it.
  HeapAlloc alloc_;
  SND::ISndPluginParams* params_;
  SND::ISndPluginInPlaceEffect* effect_;
  float* data_;
  SndAudioBuffer buffer_;
};

// libsox's chain on the same input.
struct Sox : SoxChain {
  // Fixes the rate, block length and input, so a benchmark names only its effects.
  explicit Sox(std::vector<std::vector<std::string>> effects)
      : SoxChain(std::move(effects), double(kRate), kFrames, TheInput().interleaved.data()) {}
};

// Two overloads with the same item count, so each effect and its libsox peer report rates in the
// same unit.
void Measure(benchmark::State& state, Ours& ours) {
  for (auto _ : state) ours.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);  // channel-frames
}
void Measure(benchmark::State& state, Sox& sox) {
  for (auto _ : state) sox.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}

// Used by the equaliser benchmark and by the cascade in double. The libsox equalizer arguments
// repeat the same gains, frequencies and Q by hand, so a change here has to be made there too.
sndcontent::ParametricEqBlock ThreeBands() {
  sndcontent::ParametricEqBlock b;
  b.bands[0] = {SND_EQ_PEAKING, 3.0f, 120.0f, 5.0f, 1};
  b.bands[1] = {SND_EQ_PEAKING, -3.0f, 2000.0f, 5.0f, 1};
  b.bands[2] = {SND_EQ_PEAKING, 3.0f, 5000.0f, 5.0f, 1};
  return b;
}

// --- the pairs ------------------------------------------------------------------

void BM_Compressor(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_COMPRESSOR, sndcontent::pluginBlock(sndcontent::compressorDefaults()));
  Measure(s, o);
}
void BM_Compressor_SoxCompand(benchmark::State& s) {
  // Above -12 dB the curve rises 3 dB (-12 to -9) over 12 dB of input, a 4:1 ratio; below it the
  // level is unchanged. The first pair is attack and decay in seconds.
  Sox x({{"compand", "0.01,0.1", "-90,-90,-12,-12,0,-9"}});
  Measure(s, x);
}
void BM_Expander(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_EXPANDER, sndcontent::pluginBlock(sndcontent::expanderDefaults()));
  Measure(s, o);
}
void BM_Expander_SoxCompand(benchmark::State& s) {
  // Below -30 dB the output falls 240 dB (-30 to -270) over 60 dB of input, 4 dB for each dB;
  // above it the level is unchanged.
  Sox x({{"compand", "0.1,0.01", "-90,-270,-30,-30,0,0"}});
  Measure(s, x);
}
void BM_PeakLimiter(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_PEAK_LIMITER, sndcontent::pluginBlock(sndcontent::PeakLimiterBlock{}));
  Measure(s, o);
}
void BM_PeakLimiter_SoxCompand(benchmark::State& s) {
  // The last 12 dB of input give 1.2 dB of output, a 10:1 ratio. The final three values are the
  // gain, the starting level and a 0.01 s delay, which at 48 kHz is the 480 frames of the loop at
  // the end of this file.
  Sox x({{"compand", "0.001,0.2", "-90,-90,-12,-12,0,-10.8", "0", "-90", "0.01"}});
  Measure(s, x);
}
void BM_ParametricEq(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_PARAMETRIC_EQ, sndcontent::pluginBlock(ThreeBands()));
  Measure(s, o);
}
void BM_ParametricEq_SoxEqualizer(benchmark::State& s) {
  Sox x({{"equalizer", "120", "5q", "3"}, {"equalizer", "2000", "5q", "-3"}, {"equalizer", "5000", "5q", "3"}});
  Measure(s, x);
}
void BM_Gain(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_GAIN, sndcontent::pluginBlock(sndcontent::GainBlock{-6.0f, 0.0f}));
  Measure(s, o);
}
void BM_Gain_SoxVol(benchmark::State& s) {
  // The inner type is spelled out because a braced pair of string literals could also be taken for
  // the two-iterator constructor of one std::string.
  Sox x({std::vector<std::string>{"vol", "-6dB"}});
  Measure(s, x);
}
void BM_Distortion(benchmark::State& s) {
  sndcontent::DistortionBlock b;
  b.type = 1;
  Ours o(SND_PLUGIN_ID_DISTORTION, sndcontent::pluginBlock(b));
  Measure(s, o);
}
void BM_Distortion_SoxOverdrive(benchmark::State& s) {
  Sox x({{"overdrive", "20", "20"}});
  Measure(s, x);
}
void BM_LevelMeter(benchmark::State& s) {
  Ours o(SND_PLUGIN_ID_LEVEL_METER, sndcontent::pluginBlock(sndcontent::LevelMeterBlock{}));
  Measure(s, o);
}
void BM_LevelMeter_SoxStats(benchmark::State& s) {
  Sox x({{"stats"}});
  Measure(s, x);
}

BENCHMARK(BM_Compressor);
BENCHMARK(BM_Compressor_SoxCompand);
BENCHMARK(BM_Expander);
BENCHMARK(BM_Expander_SoxCompand);
BENCHMARK(BM_PeakLimiter);
BENCHMARK(BM_PeakLimiter_SoxCompand);
BENCHMARK(BM_ParametricEq);
BENCHMARK(BM_ParametricEq_SoxEqualizer);
BENCHMARK(BM_Gain);
BENCHMARK(BM_Gain_SoxVol);
BENCHMARK(BM_Distortion);
BENCHMARK(BM_Distortion_SoxOverdrive);
BENCHMARK(BM_LevelMeter);
BENCHMARK(BM_LevelMeter_SoxStats);

// --- the equaliser beside a direct-form cascade in double ------------------------

void BM_EqCascadeDouble(benchmark::State& state) {
  const sndcontent::ParametricEqBlock block = ThreeBands();
  double c[3][5];
  for (int b = 0; b < 3; ++b) {
    DSP::BiquadCoefficients d{};
    const auto& band = block.bands[b];
    // Uses the effect's own design function, so both sides run the same filters and differ only in
    // how they compute them.
    CSndParametricEqEffect::DesignBand(&d, SndEqBand{band.type, band.gainDb, band.frequency, band.q, 1}, kRate);
    // The last two are stored already negated, which is why the recursion below adds all five
    // products.
    const double k[5] = {d.b0, d.b1, d.b2, d.negA1, d.negA2};
    memcpy(c[b], k, sizeof k);
  }
  // Per band and channel: the last two inputs, then the last two outputs, newest first, carried
  // from buffer to buffer.
  double s[3][2][4] = {};
  std::vector<float> x(2 * kFrames);
  for (auto _ : state) {
    memcpy(x.data(), TheInput().planar.data(), x.size() * sizeof(float));
    // Each band runs over the whole buffer before the next starts, in place, so the signal passes
    // between bands as float.
    for (int b = 0; b < 3; ++b)
      for (int ch = 0; ch < 2; ++ch) {
        double* m = s[b][ch];
        float* p = x.data() + ch * kFrames;
        for (uint32_t i = 0; i < kFrames; ++i) {
          const double y = c[b][0] * p[i] + c[b][1] * m[0] + c[b][2] * m[1] + c[b][3] * m[2] + c[b][4] * m[3];
          // Older values move first, and the input is saved from p[i] before the output overwrites
          // it.
          m[1] = m[0];
          m[0] = p[i];
          m[3] = m[2];
          m[2] = y;
          p[i] = float(y);
        }
      }
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}
BENCHMARK(BM_EqCascadeDouble);

// --- the limiter's loop with the library's logarithm and power ------------------

void BM_PeakLimiterLoopLibm(benchmark::State& state) {
  // 480 frames are 10 ms at 48 kHz. The same length serves as the look-ahead delay, the peak hold
  // and the attack's time base.
  const uint32_t L = 480;
  // After L frames the attack has e^-4.4, about 1.2%, of the step left; after 0.2 s (9600 frames)
  // the release has e^-2.2, about 11%. The slope is -0.045: each dB over the threshold is cut by
  // 0.9 dB (10:1), and the 0.05 turns decibels into a power of ten.
  const float attack = expf(-4.4f / L), release = expf(-2.2f / (0.2f * kRate)), slope = (0.1f - 1.0f) * 0.05f;
  std::vector<float> line(2 * L, 0.0f), x(2 * kFrames);
  // Kept outside the timed loop, so the envelope and the delay line continue across iterations.
  float g = 0, peak = 0, target = 0;
  uint32_t hold = 0, pos = 0;
  for (auto _ : state) {
    memcpy(x.data(), TheInput().planar.data(), x.size() * sizeof(float));
    // Linked, as the limiter's defaults: the loudest channel of each frame,
    // both channels delayed in one frame-major line.
    for (uint32_t i = 0; i < kFrames; ++i) {
      // The slot written L frames ago. It is read for the output before this frame's samples
      // replace it, which makes the delay 480 frames.
      float* group = &line[2 * pos];
      const float l = x[i], r = x[kFrames + i];
      const float a = fmaxf(fabsf(l), fabsf(r));
      // A peak is held for L frames unless a louder one comes. After a peak of 0.7, the next 480
      // frames at or below 0.7 only count down; the one after that sets a new peak, even a lower
      // one.
      if (hold != 0 && a <= peak) {
        --hold;
      } else {
        peak = a;
        hold = L;
        // Decibels above a -12 dB threshold: 0.7 is about -3.1 dB and gives 8.9, while 0.25 falls
        // just below and gives 0. For silence the logarithm is minus infinity and fmaxf turns it
        // into 0.
        target = fmaxf(20.0f * log10f(a) + 12.0f, 0.0f);
      }
      // Moves g towards the target by a one-pole step, with the attack factor while rising and the
      // slower release factor while falling.
      g = target + (g - target) * (target - g >= 0 ? attack : release);
      // With g settled at 8.9 the exponent is -0.4, a gain of about 0.4, or 8 dB down.
      const float gain = powf(10.0f, slope * g);
      x[i] = group[0] * gain;
      x[kFrames + i] = group[1] * gain;
      group[0] = l;
      group[1] = r;
      // Wraps after L frames; pos counts frames, so the line holds 2 * L samples.
      if (++pos == L) pos = 0;
    }
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}
BENCHMARK(BM_PeakLimiterLoopLibm);

}  // namespace

BENCHMARK_MAIN();
