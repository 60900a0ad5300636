// Lower engine kernels: the resampler's routines (frames per second by
// format index and pitch mode, the specialised vector routines against the
// N-channel scalar rule), the voice filters and the mix kernel against its
// scalar twin.
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndFilterNode.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndResampler.h"

namespace {

// Brings up the memory manager and then the lower engine's 16 MB pool, which the benchmarks that
// build resamplers or filters need first. The static's initialiser runs once per process, so each
// of them can call this without setting things up twice.
void EnsurePool() {
  static bool ready = [] {
    SndMemoryMgrSettings s{20};
    SND::MemoryMgr::Init(&s);
    return CSndLowerEngine::CreatePool(16 * 1024 * 1024) == SND_Success;
  }();
  (void)ready;
}

// Channel counts by format index. Indices 0 to 3 are interleaved 16-bit integer formats and 4 to 7
// non-interleaved float ones, so index 5 is stereo float.
const uint32_t kChannels[8] = {1, 2, 4, 6, 1, 2, 4, 6};
constexpr uint32_t kFrames = 1024;

// Resamples 1024 output frames per iteration from fresh input.
void Resample(benchmark::State& state, bool scalarRule) {
  EnsurePool();
  const uint32_t index = uint32_t(state.range(0)), mode = uint32_t(state.range(1));
  const uint32_t ch = kChannels[index];
  const bool isFloat = index >= 4;
  SndAudioFormat fmt;
  // Bypass gets media already at the 48 kHz output rate; the other modes get 44.1 kHz media, so
  // there is a rate difference to resample.
  fmt.Set(mode == SND_PITCH_MODE_BYPASS ? 48000 : 44100, SndAnonymousChannelConfig(ch), isFloat ? 32 : 16,
          (isFloat ? 4 : 2) * ch, isFloat ? SND_SAMPLE_TYPE_FLOAT : SND_SAMPLE_TYPE_INT,
          isFloat ? SND_INTERLEAVE_NON_INTERLEAVED : SND_INTERLEAVE_INTERLEAVED);
  // Twice the output length is ample: the largest step set below, 0xF000 / 0x10000 = 0.9375 input
  // frames per output frame, consumes about 960 of the 2048 frames.
  const uint32_t inFrames = 2 * kFrames;
  // Four bytes a sample fit the float formats; the 16-bit ones use only the first half.
  std::vector<uint8_t> input(size_t(inFrames) * ch * 4);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 37);
  // Float formats get values from 0 to 96/97 in place of the byte pattern, whose bits could read
  // as NaN or huge numbers.
  if (isFloat)
    for (size_t i = 0; i < input.size() / 4; ++i) reinterpret_cast<float*>(input.data())[i] = float(i % 97) / 97.0f;
  std::vector<float> output(size_t(kFrames) * ch);
  CSndResampler r;
  r.Init(fmt, 48000);
  r.SetPitch(0.0f, true);
  SndResamplerRoutine routine = CSndResampler::Routine(mode, index);
  // The generic routine replaces the one looked up by format, while input, steps and frame counts
  // stay the same, so the two benchmarks compare directly.
  if (scalarRule) routine = CSndResampler::GenericRoutine(mode, isFloat);
  if (!routine) {
    state.SkipWithError("no routine");
    return;
  }
  for (auto _ : state) {
    SndAudioBuffer in, out;
    in.pData = input.data();
    in.channelConfig = fmt.channelConfig;
    in.uMaxFrames = in.uValidFrames = uint16_t(inFrames);
    out.pData = output.data();
    out.channelConfig = fmt.channelConfig;
    out.uMaxFrames = uint16_t(kFrames);
    // The resampler carries its place from call to call, so it is rewound here; each iteration
    // then does the same work on the same input.
    r.m_inputOffset = r.m_outputOffset = 0;
    r.m_position = 0x10000;
    // A ramp that never ends within the measured frames.
    if (mode == SND_PITCH_MODE_RAMP) {
      r.m_currentStep = 0xE000;
      r.m_targetStep = 0xF000;
      r.m_rampCount = 0;
      r.m_rampIncrement = 1;
    } else if (mode == SND_PITCH_MODE_FIXED) {
      // 44100 / 48000 = 0.91875, and 0.91875 x 65536 is 60211, or 0xEB33. Equal current and target
      // steps leave nothing to ramp.
      r.m_currentStep = r.m_targetStep = 0xEB33;
    }
    r.m_requestedFrames = kFrames;
    benchmark::DoNotOptimize(routine(&in, &out, kFrames, &r));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
  r.Term();
}

void BM_Resampler(benchmark::State& state) { Resample(state, false); }
void BM_ResamplerScalarRule(benchmark::State& state) { Resample(state, true); }

void FormatsAndModes(benchmark::internal::Benchmark* b) {
  for (int index = 0; index < 8; ++index)
    for (int mode = 0; mode < 3; ++mode) b->Args({index, mode});
}
// Mono and stereo, integer and float, in modes 1 and 2: eight cases, each also run by BM_Resampler
// under the same arguments.
void VectorFormats(benchmark::internal::Benchmark* b) {
  for (int index : {0, 1, 4, 5})
    for (int mode : {1, 2}) b->Args({index, mode});
}
BENCHMARK(BM_Resampler)->Apply(FormatsAndModes);
BENCHMARK(BM_ResamplerScalarRule)->Apply(VectorFormats);

// Both voice filters settled, stereo, per channel-frame.
void BM_VoiceFilters(benchmark::State& state) {
  EnsurePool();
  CSndVoiceFilterPair pair;
  pair.Init(2, 0, 48000);
  // The targets are set once and never moved, so the loop measures steady filtering. The buffer is
  // filtered in place, so an iteration's input is the last one's output.
  pair.lowPassParams.SetTarget(40.0f);
  pair.highPassParams.SetTarget(20.0f);
  std::vector<float> data(2 * kFrames, 0.25f);
  SndAudioBuffer buf;
  buf.pData = data.data();
  buf.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  buf.uMaxFrames = buf.uValidFrames = kFrames;
  for (auto _ : state) {
    pair.Execute(&buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
  pair.Term();
}
BENCHMARK(BM_VoiceFilters);

// The choice of kernel is a template constant, so it costs no branch at run time, and both kernels
// get identical arguments.
template <bool kVector>
void BM_MixChannelWithRamp(benchmark::State& state) {
  std::vector<float> in(kFrames, 0.5f), out(kFrames, 0.0f);
  for (auto _ : state) {
    if (kVector)
      SndMixChannelWithRamp(in.data(), out.data(), 0.25f, 1e-4f, kFrames);
    else
      SndConvertScalar::MixChannelWithRamp(in.data(), out.data(), 0.25f, 1e-4f, kFrames);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK_TEMPLATE(BM_MixChannelWithRamp, true)->Name("BM_MixKernel/vector");
BENCHMARK_TEMPLATE(BM_MixChannelWithRamp, false)->Name("BM_MixKernel/scalar");

}  // namespace

BENCHMARK_MAIN();
