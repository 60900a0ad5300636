// Mixed-radix complex FFT and a real FFT built on one of half the size.
// States live in memory the caller provides after a size query: call Alloc
// with null memory to learn the size, allocate, call again. Transforms are
// unscaled in both directions.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace DSP {

struct Complex {
  float re;
  float im;
};

class ComplexFFT {
 public:
  enum { kMaxStages = 16, kMaxRadix = 31 };
  // Null with *ioSize = bytes needed when `memory` is null or too small;
  // null with *ioSize = 0 for a size that has a prime factor above 31.
  static ComplexFFT* Alloc(int32_t n, int32_t inverse, void* memory, size_t* ioSize);
  // out = DFT of in (n values each); in and out are distinct.
  void Transform(const Complex* in, Complex* out) const;

  int32_t Size() const { return m_n; }
  bool IsInverse() const { return m_inverse != 0; }

 private:
  void Stage(Complex* out, const Complex* in, int32_t fstride, const int32_t* factors) const;
  void Radix2(Complex* out, int32_t fstride, int32_t m) const;
  void Radix3(Complex* out, int32_t fstride, int32_t m) const;
  void Radix4(Complex* out, int32_t fstride, int32_t m) const;
  void RadixGeneric(Complex* out, int32_t fstride, int32_t m, int32_t p) const;

  int32_t m_n;
  int32_t m_inverse;
  int32_t m_factors[2 * kMaxStages];  // (p, m) pairs
  Complex* m_twiddles;
};

class RealFFT {
 public:
  // Null for odd n (size untouched); otherwise as ComplexFFT::Alloc.
  static RealFFT* Alloc(int32_t n, int32_t inverse, void* memory, size_t* ioSize);
  // n samples -> n/2 + 1 bins; bins 0 and n/2 have imaginary part 0.
  void Forward(const float* time, Complex* bins);
  // n/2 + 1 bins -> n samples (n times the original); needs an inverse state.
  void Inverse(const Complex* bins, float* time);

 private:
  ComplexFFT* m_sub;
  Complex* m_work;
  Complex* m_super;
};

}  // namespace DSP
