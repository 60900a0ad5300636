/*
 * Checks the complex and real FFTs against a slow direct sum in double precision, forward and
 * inverse, for several sizes. Random-looking input goes through both, and the largest error over
 * the bins has to stay under a tolerance that grows with the size. The transforms are not scaled,
 * so forward and then inverse gives n times the input. Further tests cover a constant signal and
 * the size query that comes before each transform is built.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <vector>

#include "sound/plugins/dsp/DspFFT.h"

namespace {

using DSP::Complex;

// Sums n * n terms without scaling. Inverse only flips the sign of the phase.
std::vector<std::complex<double>> DirectDft(const std::vector<std::complex<double>>& x, bool inverse) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> acc = 0;
    for (size_t t = 0; t < n; ++t) {
      // Reducing k * t modulo n keeps the angle within one turn, where cos and sin lose no
      // precision: for n = 1000 and k = t = 999, 998001 becomes 1.
      double phase = (inverse ? 2.0 : -2.0) * M_PI * double((k * t) % n) / double(n);
      acc += x[t] * std::complex<double>(cos(phase), sin(phase));
    }
    out[k] = acc;
  }
  return out;
}

// Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every platform;
// reading the bits as signed and dividing by 2^31 puts them in [-1, 1].
std::vector<float> TestSignal(size_t n, unsigned seed) {
  std::vector<float> v(n);
  uint32_t s = seed;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = float(int32_t(s)) / 2147483648.0f;
  }
  return v;
}

// Float rounding of an n-point transform of values in [-1, 1].
double Tolerance(int n) { return 4e-7 * n * log2(double(n) + 1); }

// Owns the memory a transform lives in. The result of Make is valid only while the Block exists
// and until its next Make, which refills mem, so each transform in use at the same time needs its
// own.
struct Block {
  std::vector<uint8_t> mem;
  template <class T>
  T* Make(int n, int inverse) {
    size_t size = 0;
    EXPECT_EQ(T::Alloc(n, inverse, nullptr, &size), nullptr);
    EXPECT_GT(size, 0u);
    mem.assign(size + 16, 0);
    // Rounding up to a multiple of 16 skips at most 15 bytes, which the 16 added to size cover.
    void* aligned = reinterpret_cast<void*>((uintptr_t(mem.data()) + 15) & ~uintptr_t(15));
    return T::Alloc(n, inverse, aligned, &size);
  }
};

class FftSizes : public ::testing::TestWithParam<int> {};

TEST_P(FftSizes, ComplexTransformsEqualTheDirectDftBothWays) {
  const int n = GetParam();
  for (int inverse = 0; inverse < 2; ++inverse) {
    Block b;
    auto* fft = b.Make<DSP::ComplexFFT>(n, inverse);
    ASSERT_NE(fft, nullptr);
    std::vector<float> re = TestSignal(n, 7), im = TestSignal(n, 11);
    std::vector<Complex> in(n), out(n);
    std::vector<std::complex<double>> ref(n);
    for (int i = 0; i < n; ++i) {
      in[i] = {re[i], im[i]};
      ref[i] = {re[i], im[i]};
    }
    fft->Transform(in.data(), out.data());
    auto expect = DirectDft(ref, inverse);
    double worst = 0;
    for (int k = 0; k < n; ++k)
      worst = std::max(worst, std::abs(std::complex<double>(out[k].re, out[k].im) - expect[k]));
    EXPECT_LT(worst, Tolerance(n)) << "n=" << n << " inverse=" << inverse;
  }
}

TEST_P(FftSizes, RealForwardEqualsTheDftAndTheRoundTripGivesNTimesTheInput) {
  const int n = GetParam();
  Block fb, ib;
  auto* fwd = fb.Make<DSP::RealFFT>(n, 0);
  auto* inv = ib.Make<DSP::RealFFT>(n, 1);
  ASSERT_NE(fwd, nullptr);
  ASSERT_NE(inv, nullptr);
  std::vector<float> x = TestSignal(n, 3);
  std::vector<Complex> bins(n / 2 + 1);
  fwd->Forward(x.data(), bins.data());
  std::vector<std::complex<double>> ref(x.begin(), x.end());
  auto expect = DirectDft(ref, false);
  double worst = 0;
  for (int k = 0; k <= n / 2; ++k)
    worst = std::max(worst, std::abs(std::complex<double>(bins[k].re, bins[k].im) - expect[k]));
  EXPECT_LT(worst, Tolerance(n));
  // For real input the first and last bins have no imaginary part, and Forward must store exact
  // zeros there, not rounding residue.
  EXPECT_EQ(bins[0].im, 0.0f);
  EXPECT_EQ(bins[n / 2].im, 0.0f);

  std::vector<float> back(n);
  inv->Inverse(bins.data(), back.data());
  // The tolerance is doubled because the errors of two transforms add up.
  for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], n * x[i], Tolerance(n) * 2) << i;
}

// 12, 60 and 1000 bring in the factors 3 and 5; 512 and 1024 are an odd and an even power of two.
// All are even, since RealFFT refuses odd sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, FftSizes, ::testing::Values(12, 60, 1000, 512, 1024));

TEST(RealFft, ConstantOnesGiveOneBinAndTheRoundTripGivesN) {
  const int n = 256;
  Block fb, ib;
  auto* fwd = fb.Make<DSP::RealFFT>(n, 0);
  auto* inv = ib.Make<DSP::RealFFT>(n, 1);
  std::vector<float> x(n, 1.0f), back(n);
  std::vector<Complex> bins(n / 2 + 1);
  fwd->Forward(x.data(), bins.data());
  EXPECT_FLOAT_EQ(bins[0].re, float(n));
  for (int k = 1; k <= n / 2; ++k) {
    ASSERT_NEAR(bins[k].re, 0.0f, 1e-4);
    ASSERT_NEAR(bins[k].im, 0.0f, 1e-4);
  }
  inv->Inverse(bins.data(), back.data());
  for (float v : back) ASSERT_NEAR(v, float(n), 1e-3);  // n times the ones
}

TEST(RealFft, SizeQueryAndRefusals) {
  size_t size = 123;
  EXPECT_EQ(DSP::RealFFT::Alloc(7, 0, nullptr, &size), nullptr);
  EXPECT_EQ(size, 123u);  // odd: size untouched
  EXPECT_EQ(DSP::RealFFT::Alloc(64, 0, nullptr, &size), nullptr);
  size_t needed = size;
  // 16 bytes too few: Alloc must refuse the memory and write the needed size back over the one
  // passed in.
  std::vector<uint8_t> small(needed - 16);
  size = small.size();
  EXPECT_EQ(DSP::RealFFT::Alloc(64, 0, small.data(), &size), nullptr);
  EXPECT_EQ(size, needed);
  // The two refusals differ: a size that cannot be factored sets size to 0, while the odd real
  // size above leaves it alone.
  EXPECT_EQ(DSP::ComplexFFT::Alloc(37, 0, nullptr, &size), nullptr);  // prime above 31
  EXPECT_EQ(size, 0u);
}

}  // namespace
