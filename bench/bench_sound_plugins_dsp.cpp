// Shared signal-processing blocks: the biquad's block form against the
// plain recursion, the 1024-point real FFT against the complex FFT of the
// same length, and the ramped mixing against its scalar twin.
#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

#include "sound/plugins/dsp/DspBiquad.h"
#include "sound/plugins/dsp/DspFFT.h"
#include "sound/plugins/dsp/DspMix.h"

namespace {

constexpr uint32_t kFrames = 1024;

// The flag is a compile-time constant, so the choice inside the loop costs nothing at run time,
// though both branches must compile.
template <bool kBlockForm>
void BM_Biquad(benchmark::State& state) {
  DSP::BiquadCoefficients c{};
  c.Design(DSP::BIQUAD_PEAKING, 48000, 1000, 6, 1.5f);
  alignas(16) static float x[kFrames];
  // Filled once, outside the loop: the filter works in place, so each iteration runs on the
  // previous one's output.
  for (uint32_t i = 0; i < kFrames; ++i) x[i] = sinf(0.01f * float(i));
  DSP::BiquadState s{};
  for (auto _ : state) {
    if (kBlockForm)
      c.Process(x, kFrames, &s);
    else
      c.ProcessScalar(x, kFrames, &s);
    if (fabsf(s.y1) > 1e6f) s = DSP::BiquadState{};
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);  // channel-frames
}
BENCHMARK_TEMPLATE(BM_Biquad, true)->Name("BM_Biquad/block_form");
BENCHMARK_TEMPLATE(BM_Biquad, false)->Name("BM_Biquad/recursion");

// Calls Alloc twice: with null memory to learn the size, then to build the object inside mem. The
// 16 spare bytes let the start be rounded up to a multiple of 16, which skips at most 15. The
// object lives in mem, so mem must outlive it and must not be resized.
template <class T>
T* Make(int n, std::vector<uint8_t>& mem) {
  size_t size = 0;
  T::Alloc(n, 0, nullptr, &size);
  mem.assign(size + 16, 0);
  return T::Alloc(n, 0, reinterpret_cast<void*>((uintptr_t(mem.data()) + 15) & ~uintptr_t(15)), &size);
}

void BM_RealFFT1024(benchmark::State& state) {
  std::vector<uint8_t> mem;
  DSP::RealFFT* fft = Make<DSP::RealFFT>(1024, mem);
  std::vector<float> x(1024);
  for (int i = 0; i < 1024; ++i) x[i] = sinf(0.1f * float(i));
  // A real signal's spectrum is symmetric, so 1024 samples need only 1024 / 2 + 1 = 513 bins.
  std::vector<DSP::Complex> bins(513);
  for (auto _ : state) {
    fft->Forward(x.data(), bins.data());
    benchmark::DoNotOptimize(bins.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_RealFFT1024);

// The peer: the same 1024 real samples through a full complex transform.
void BM_ComplexFFT1024(benchmark::State& state) {
  std::vector<uint8_t> mem;
  DSP::ComplexFFT* fft = Make<DSP::ComplexFFT>(1024, mem);
  std::vector<DSP::Complex> x(1024), out(1024);
  // Real samples with a zero imaginary part. The output goes to a separate vector, so the input
  // stays the same for each pass.
  for (int i = 0; i < 1024; ++i) x[i] = {sinf(0.1f * float(i)), 0.0f};
  for (auto _ : state) {
    fft->Transform(x.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_ComplexFFT1024);

template <bool kVector>
void BM_MixIntoBuffer(benchmark::State& state) {
  // dst is not refilled between iterations, so each call starts from what the last one left there.
  std::vector<float> dst(kFrames, 0.1f), src(kFrames, 0.5f);
  for (auto _ : state) {
    if (kVector)
      DSP::MixIntoBuffer(dst.data(), src.data(), 0.5f, 0.6f, 0.3f, 0.2f, kFrames);
    else
      DSP::Scalar::MixIntoBuffer(dst.data(), src.data(), 0.5f, 0.6f, 0.3f, 0.2f, kFrames);
    // Makes the compiler treat the buffer as read, so the writes to it cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK_TEMPLATE(BM_MixIntoBuffer, true)->Name("BM_MixIntoBuffer/vector");
BENCHMARK_TEMPLATE(BM_MixIntoBuffer, false)->Name("BM_MixIntoBuffer/scalar");

}  // namespace

BENCHMARK_MAIN();
