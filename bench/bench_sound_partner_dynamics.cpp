// The partner effects on stereo and 5.1 buffers of 1024 frames at 48 kHz:
// the limiter's per-sample loop on 5.1 beside the same loop with a plain
// scan of its detector line; the multi-stage effect with every stage on
// beside a libsox chain of sinc, overdrive, seven biquads and compand on
// the same input; the preset cascade beside a plain direct-form cascade of
// the same seven sections in double. Ratios: docs/performance.md.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sox.h>

#include <string>
#include <vector>

#include "bench/SoxChain.h"
#include "sound/partner/limiter/SndMultichannelLimiter.h"
#include "sound/partner/multistage/MultiStagePresets.h"
#include "sound/partner/multistage/MultiStageStages.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "tools/sndcontent/SndPartnerBlocks.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kRate = 48000;

class HeapAlloc : public SND::ISndPluginMemAlloc {
 public:
  // Rounds the size up to a multiple of 16, as aligned_alloc requires; 20 bytes become 32.
  void* Malloc(size_t size) override { return aligned_alloc(16, (size + 15) & ~size_t(15)); }
  void Free(void* p) override { free(p); }
};

// Channel-major noisy sines with bursts up to +6 dBFS, and the first two
// channels interleaved as 32-bit integers for libsox.
struct Input {
  // Sample i of channel c sits at c * 1024 + i here, and at i * 2 + c in the interleaved copy.
  std::vector<float> planar;
  std::vector<sox_sample_t> interleaved;
  Input() : planar(6 * kFrames), interleaved(2 * kFrames) {
    uint32_t seed = 1;
    for (uint32_t c = 0; c < 6; ++c)
      for (uint32_t i = 0; i < kFrames; ++i) {
        // The seed runs on across the channels, so each gets different noise.
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int32_t(seed)) * (0.1f / 2147483648.0f);
        // Alternates every 256 frames: frames 0 to 255 at 0.3, 256 to 511 at 2.0 (+6 dBFS), and so
        // on, so level detectors meet both rises and falls within one buffer.
        const float burst = (i / 256) % 2 ? 2.0f : 0.3f;
        const float x = burst * sinf(6.2831855f * (220.0f + 110.0f * c) * float(i) / kRate) + noise;
        planar[c * kFrames + i] = x;
        if (c < 2) interleaved[i * 2 + c] = sox_sample_t(fmaxf(fminf(x * 0.5f, 1.0f), -1.0f) * 2147483647.0f);
      }
  }
};
// Built once, on the first call, and shared as const. Our effects work in place, so their
// benchmarks copy from it first.
const Input& TheInput() {
  static const Input input;
  return input;
}

// --- the limiter's detector: running maximum against a scan ------------------------

template <bool kScan>
void BM_Limiter51(benchmark::State& state) {
  HeapAlloc alloc;
  ProcessMemoryBlock block;
  // The block has to be allocated before Prepare, which receives it, and is freed only after the
  // last Process.
  block.Allocate(&alloc, kLimiterStateBytes[2]);
  LimiterProcessSurroundFloatImpl lane;
  lane.Prepare(kRate, &block);
  lane.Push(SndLimiterValues{-1.0, -6.0, 50.0, 50.0, 1});
  std::vector<float> x(6 * kFrames);
  float* channels[6];
  // Pointers into one channel-major buffer: channel 2 starts at sample 2048.
  for (uint32_t c = 0; c < 6; ++c) channels[c] = x.data() + c * kFrames;
  for (auto _ : state) {
    // Processing is in place, so without this copy the limiter would be fed its own limited
    // output. The copy is timed, equally for both variants.
    memcpy(x.data(), TheInput().planar.data(), x.size() * sizeof(float));
    lane.Process<kScan>(channels, kFrames);
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);  // frames of six channels
  block.Free(&alloc);
}
// The template argument picks the detector: false for the running maximum, true for the scan.
// Everything else is shared, so the difference in time is the detector's.
void BM_Limiter51_RunningMaximum(benchmark::State& s) { BM_Limiter51<false>(s); }
void BM_Limiter51_PlainScan(benchmark::State& s) { BM_Limiter51<true>(s); }
BENCHMARK(BM_Limiter51_RunningMaximum);
BENCHMARK(BM_Limiter51_PlainScan);

// --- the multi-stage effect against a libsox chain ---------------------------------------

sndcontent::MultiStageBlock EveryStage() {
  sndcontent::MultiStageBlock b;
  // Turns on every stage switch set here; fields not assigned below keep the block's defaults.
  b.bandLimitOn = b.saturationOn = b.filterOn = b.noiseOn = b.presetOn = b.gateOn = b.reducerOn = 1;
  b.drive = 30;
  b.filterGainDb = -6;
  b.noiseLevelDb = -60;
  b.resolution = 4;
  // Matches the halving (-6 dB) that the interleaved samples get before they go to libsox.
  b.inputGainDb = -6;
  return b;
}

void BM_MultiStageEveryStage(benchmark::State& state) {
  HeapAlloc alloc;
  SND::ISndPluginParams* params = SndCreateMultiStageParams(&alloc);
  const std::vector<uint8_t> block = sndcontent::pluginBlock(EveryStage());
  params->Init(&alloc, block.data(), uint32_t(block.size()));
  // An unchecked downcast: the creator has to return an in-place effect.
  auto* effect = static_cast<SND::ISndPluginInPlaceEffect*>(SndCreateMultiStageEffect(&alloc));
  SndAudioFormat format = SndAudioFormat::Processing(kRate, SND_CHANNEL_CONFIG_STEREO);
  effect->Init(&alloc, nullptr, params, &format);
  effect->Reset();
  std::vector<float> data(2 * kFrames);
  SndAudioBuffer buffer;
  buffer.pData = data.data();
  buffer.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  buffer.uMaxFrames = kFrames;
  for (auto _ : state) {
    memcpy(data.data(), TheInput().planar.data(), data.size() * sizeof(float));
    // The valid frames and state are set anew for each call, so nothing Execute leaves in them
    // carries over.
    buffer.uValidFrames = kFrames;
    buffer.eState = SND_DataReady;
    effect->Execute(&buffer);
    benchmark::DoNotOptimize(data[kFrames - 1]);
  }
  // Counts channel-frames, 2048 per iteration, as the libsox benchmark does.
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
  effect->Term(&alloc);
  params->Term(&alloc);
}

// libsox takes b0 b1 b2 a0 a1 a2. The design carries no a0, so the literal 1 fills its place.
std::vector<std::string> Biquad(const BiquadDesign& d) {
  return {"biquad", std::to_string(d.b0), std::to_string(d.b1), std::to_string(d.b2), "1", std::to_string(d.a1),
          std::to_string(d.a2)};
}

void BM_MultiStage_SoxChain(benchmark::State& state) {
  std::vector<std::vector<std::string>> chain = {{"sinc", "40-18000"}, {"overdrive", "10", "20"}};
  // The same preset 0 sections as in BM_PresetCascadeDouble, one biquad effect each.
  for (const MultiStagePresetSection& s : kMultiStagePresets[0].sections)
    chain.push_back(Biquad(DesignPresetSection(s, kRate, 1.0)));
  // The points map -90, -40 and 0 dB to themselves, so compand does its level tracking on a
  // straight-line transfer.
  chain.push_back({"compand", "0.001,0.1", "-90,-90,-40,-40,0,0"});
  SoxChain sox(chain, double(kRate), kFrames, TheInput().interleaved.data());
  for (auto _ : state) sox.Process();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}
BENCHMARK(BM_MultiStageEveryStage);
BENCHMARK(BM_MultiStage_SoxChain);

// --- the preset cascade against a direct-form cascade in double ------------------------------

void BM_PresetCascade(benchmark::State& state) {
  HeapAlloc alloc;
  ProcessMemoryBlock block;
  MultiStagePresetBank bank;
  // The bank states its own need for two channels; the block must have that size before Init
  // receives it.
  block.Allocate(&alloc, bank.StateSize(2));
  bank.Init(kRate, 2, &block);
  bank.Apply(0, 100);
  std::vector<float> x(2 * kFrames);
  for (auto _ : state) {
    memcpy(x.data(), TheInput().planar.data(), x.size() * sizeof(float));
    // The channel number goes with its samples, so each channel is filtered as a stream of its
    // own.
    for (uint32_t c = 0; c < 2; ++c) bank.Process(c, x.data() + c * kFrames, kFrames);
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
  block.Free(&alloc);
}

void BM_PresetCascadeDouble(benchmark::State& state) {
  BiquadDesign d[7];
  for (int k = 0; k < 7; ++k) d[k] = DesignPresetSection(kMultiStagePresets[0].sections[k], kRate, 1.0);
  // Decibels to a linear factor, 10^(dB / 20): a level of -6 would give about 0.501.
  const double level = pow(10.0, double(kMultiStagePresets[0].level) * 0.05);
  // Per channel and section: the last two inputs, then the last two outputs, newest first. Kept
  // across iterations, so the filters run on without a restart.
  double m[2][7][4] = {};
  std::vector<float> x(2 * kFrames);
  for (auto _ : state) {
    memcpy(x.data(), TheInput().planar.data(), x.size() * sizeof(float));
    for (int c = 0; c < 2; ++c) {
      float* p = x.data() + c * kFrames;
      for (uint32_t i = 0; i < kFrames; ++i) {
        double v = p[i];
        for (int k = 0; k < 7; ++k) {
          double* h = m[c][k];
          // a1 and a2 are subtracted, so the design holds them with the sign they have in the
          // denominator.
          const double y = d[k].b0 * v + d[k].b1 * h[0] + d[k].b2 * h[1] - d[k].a1 * h[2] - d[k].a2 * h[3];
          // The older value moves before the newer one is stored; swapped, h[1] would lose the
          // previous input.
          h[1] = h[0];
          h[0] = v;
          h[3] = h[2];
          h[2] = y;
          // The output of this section is the input of the next.
          v = y;
        }
        // The preset's level is applied once, after the seventh section.
        p[i] = float(v * level);
      }
    }
    benchmark::DoNotOptimize(x[kFrames - 1]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}
BENCHMARK(BM_PresetCascade);
BENCHMARK(BM_PresetCascadeDouble);

}  // namespace

BENCHMARK_MAIN();
