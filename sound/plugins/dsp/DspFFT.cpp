/*
 * Computes discrete Fourier transforms of complex data by splitting the size into small factors,
 * and of real data by running a complex transform of half the size and separating the result.
 * Alloc lays out the state and its tables in the caller's block and fills them in; Transform then
 * recurses through the factors with one butterfly pass per level. A transform only reads a complex
 * state, while a real state holds a work buffer that Forward and Inverse overwrite, so two threads
 * must not use one at the same time.
 */
#include "sound/plugins/dsp/DspFFT.h"

#include <math.h>
#include <string.h>

namespace DSP {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

inline size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }
inline Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex Sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex Conj(Complex a) { return {a.re, -a.im}; }

// Powers of four first, then at most one 2, then odd factors upwards.
// Returns the number of stages, or 0 when the size cannot be handled.
int Factorise(int32_t n, int32_t* factors) {
  // For 48 the pairs are (4, 12), (4, 3) and (3, 1): the radix and the length that is left. Size 1
  // gives the single pair (1, 1).
  int32_t p = 4;
  const int32_t s = int32_t(floor(sqrt(double(n))));
  int stages = 0;
  do {
    while (n % p) {
      switch (p) {
        case 4: p = 2; break;
        case 2: p = 3; break;
        default: p += 2; break;
      }
      // Past the square root of the original size the remainder can only be prime, so it becomes
      // the next factor at once instead of being searched for.
      if (p > s) p = n;
    }
    // Tested before the pair is stored, so factors never receives more than kMaxStages pairs. A
    // size that needs more stages, such as 3 to the 17th, is refused too.
    if (p > ComplexFFT::kMaxRadix || stages == ComplexFFT::kMaxStages) return 0;
    n /= p;
    factors[2 * stages] = p;
    factors[2 * stages + 1] = n;
    ++stages;
  } while (n > 1);
  return stages;
}

}  // namespace

ComplexFFT* ComplexFFT::Alloc(int32_t n, int32_t inverse, void* memory, size_t* ioSize) {
  int32_t factors[2 * kMaxStages];
  if (n < 1 || !Factorise(n, factors)) {
    *ioSize = 0;
    return nullptr;
  }
  size_t needed = Round16(Round16(sizeof(ComplexFFT)) + size_t(n) * sizeof(Complex));
  if (!memory || *ioSize < needed) {
    *ioSize = needed;
    return nullptr;
  }
  *ioSize = needed;
  auto* s = static_cast<ComplexFFT*>(memory);
  s->m_n = n;
  s->m_inverse = inverse;
  memcpy(s->m_factors, factors, sizeof factors);
  s->m_twiddles = reinterpret_cast<Complex*>(static_cast<uint8_t*>(memory) + Round16(sizeof(ComplexFFT)));
  for (int32_t k = 0; k < n; ++k) {
    // The sign of the angle sets the direction. One table of n entries serves every stage, which
    // steps through it by fstride.
    double phase = (inverse ? kTwoPi : -kTwoPi) * k / n;
    s->m_twiddles[k] = {float(cos(phase)), float(sin(phase))};
  }
  return s;
}

void ComplexFFT::Transform(const Complex* in, Complex* out) const { Stage(out, in, 1, m_factors); }

// Decimation in time: the p sub-transforms of length m, then a radix-p
// butterfly across them.
void ComplexFFT::Stage(Complex* out, const Complex* in, int32_t fstride, const int32_t* factors) const {
  const int32_t p = factors[0];
  const int32_t m = factors[1];
  if (m == 1) {
    for (int32_t k = 0; k < p; ++k) out[k] = in[size_t(k) * fstride];
  } else {
    // Sub-transform q takes every p-th input from q on and writes m neighbouring outputs. For n =
    // 8, with pairs (4, 2) and (2, 1), the inputs pair up as 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    // At each level fstride x p x m equals n, which keeps the twiddle indices inside the table.
    for (int32_t q = 0; q < p; ++q) Stage(out + size_t(q) * m, in + size_t(q) * fstride, fstride * p, factors + 2);
  }
  switch (p) {
    case 2: Radix2(out, fstride, m); break;
    case 3: Radix3(out, fstride, m); break;
    case 4: Radix4(out, fstride, m); break;
    default: RadixGeneric(out, fstride, m, p); break;
  }
}

void ComplexFFT::Radix2(Complex* out, int32_t fstride, int32_t m) const {
  Complex* b = out + m;
  for (int32_t k = 0; k < m; ++k) {
    Complex t = Mul(b[k], m_twiddles[size_t(k) * fstride]);
    b[k] = Sub(out[k], t);
    out[k] = Add(out[k], t);
  }
}

void ComplexFFT::Radix3(Complex* out, int32_t fstride, int32_t m) const {
  const float e = m_twiddles[size_t(fstride) * m].im;  // sin(-+2pi/3)
  for (int32_t k = 0; k < m; ++k) {
    Complex s1 = Mul(out[k + m], m_twiddles[size_t(k) * fstride]);
    Complex s2 = Mul(out[k + 2 * m], m_twiddles[size_t(2 * k) * fstride]);
    Complex s3 = Add(s1, s2);
    Complex s0 = Sub(s1, s2);
    Complex mid = {out[k].re - 0.5f * s3.re, out[k].im - 0.5f * s3.im};
    s0 = {s0.re * e, s0.im * e};
    out[k] = Add(out[k], s3);
    out[k + 2 * m] = {mid.re + s0.im, mid.im - s0.re};
    out[k + m] = {mid.re - s0.im, mid.im + s0.re};
  }
}

void ComplexFFT::Radix4(Complex* out, int32_t fstride, int32_t m) const {
  for (int32_t k = 0; k < m; ++k) {
    Complex a = out[k];
    Complex b = Mul(out[k + m], m_twiddles[size_t(k) * fstride]);
    Complex c = Mul(out[k + 2 * m], m_twiddles[size_t(2 * k) * fstride]);
    Complex d = Mul(out[k + 3 * m], m_twiddles[size_t(3 * k) * fstride]);
    Complex s5 = Sub(a, c);
    Complex s6 = Add(a, c);
    Complex s3 = Add(b, d);
    Complex s4 = Sub(b, d);
    out[k] = Add(s6, s3);
    out[k + 2 * m] = Sub(s6, s3);
    // Radix 4 multiplies by i or -i by swapping parts instead of reading a twiddle, so the
    // direction has to be tested here; the other butterflies get it from the table.
    if (m_inverse) {
      out[k + m] = {s5.re - s4.im, s5.im + s4.re};
      out[k + 3 * m] = {s5.re + s4.im, s5.im - s4.re};
    } else {
      out[k + m] = {s5.re + s4.im, s5.im - s4.re};
      out[k + 3 * m] = {s5.re - s4.im, s5.im + s4.re};
    }
  }
}

void ComplexFFT::RadixGeneric(Complex* out, int32_t fstride, int32_t m, int32_t p) const {
  Complex scratch[kMaxRadix];
  for (int32_t u = 0; u < m; ++u) {
    for (int32_t q = 0; q < p; ++q) scratch[q] = out[u + q * m];
    for (int32_t q1 = 0; q1 < p; ++q1) {
      const int32_t k = u + q1 * m;
      Complex acc = scratch[0];
      int64_t idx = 0;
      for (int32_t q = 1; q < p; ++q) {
        // The index is q x fstride x k modulo n, built by addition: for n = 5 and k = 3 it runs 3,
        // 1, 4, 2.
        idx += int64_t(fstride) * k;
        idx %= m_n;
        acc = Add(acc, Mul(scratch[q], m_twiddles[idx]));
      }
      out[k] = acc;
    }
  }
}

RealFFT* RealFFT::Alloc(int32_t n, int32_t inverse, void* memory, size_t* ioSize) {
  if (n < 2 || (n & 1)) return nullptr;
  const int32_t half = n / 2;
  size_t subSize = 0;
  ComplexFFT::Alloc(half, inverse, nullptr, &subSize);
  if (!subSize) {
    *ioSize = 0;
    return nullptr;
  }
  const size_t head = Round16(sizeof(RealFFT));
  const size_t needed = Round16(head + subSize + size_t(half) * sizeof(Complex) + size_t(n / 4) * sizeof(Complex));
  if (!memory || *ioSize < needed) {
    *ioSize = needed;
    return nullptr;
  }
  *ioSize = needed;
  auto* base = static_cast<uint8_t*>(memory);
  auto* s = static_cast<RealFFT*>(memory);
  s->m_sub = ComplexFFT::Alloc(half, inverse, base + head, &subSize);
  s->m_work = reinterpret_cast<Complex*>(base + head + subSize);
  s->m_super = s->m_work + half;
  for (int32_t i = 0; i < half / 2; ++i) {
    // Entry i belongs to bin i + 1, as bin 0 needs no rotation. The extra quarter turn folds in
    // the factor -i (i for the inverse) that separates the odd samples.
    double phase = kPi * (double(i + 1) / half + 0.5);
    if (!inverse) phase = -phase;
    s->m_super[i] = {float(cos(phase)), float(sin(phase))};
  }
  return s;
}

void RealFFT::Forward(const float* time, Complex* bins) {
  const int32_t m = m_sub->Size();
  // Even samples become real parts and odd samples imaginary parts. For the input 1, 2, 3, 4, z[0]
  // is (4, 6), which gives bin 0 = 10 and bin 2 = -2.
  m_sub->Transform(reinterpret_cast<const Complex*>(time), m_work);
  const Complex* z = m_work;
  bins[0] = {z[0].re + z[0].im, 0.0f};
  bins[m] = {z[0].re - z[0].im, 0.0f};
  for (int32_t k = 1; k <= m / 2; ++k) {
    Complex a = z[k];
    Complex b = Conj(z[m - k]);
    Complex f1 = Add(a, b);
    // f1 is twice the spectrum of the even samples and t twice the rotated spectrum of the odd
    // ones, so half their sum is bin k and half their difference, conjugated, is bin m - k.
    Complex t = Mul(Sub(a, b), m_super[k - 1]);
    bins[k] = {(f1.re + t.re) * 0.5f, (f1.im + t.im) * 0.5f};
    bins[m - k] = {(f1.re - t.re) * 0.5f, (t.im - f1.im) * 0.5f};
  }
}

void RealFFT::Inverse(const Complex* bins, float* time) {
  const int32_t m = m_sub->Size();
  Complex* z = m_work;
  z[0] = {bins[0].re + bins[m].re, bins[0].re - bins[m].re};
  for (int32_t k = 1; k <= m / 2; ++k) {
    Complex a = bins[k];
    Complex b = Conj(bins[m - k]);
    Complex e = Add(a, b);
    Complex o = Mul(Sub(a, b), m_super[k - 1]);
    // Unlike in Forward nothing is halved, and this factor of 2 times the half size of the
    // unscaled transform makes the result n times the original.
    z[k] = Add(e, o);
    z[m - k] = Conj(Sub(e, o));
  }
  m_sub->Transform(z, reinterpret_cast<Complex*>(time));
}

}  // namespace DSP
