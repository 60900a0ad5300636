/*
 * Checks small DSP blocks against known sequences, scalar twins and measured spectra: delays, gain
 * mixing, noise, offset removal and zero padding. The delay tests take storage from a test
 * allocator that can be told to fail and that counts live blocks, so they also cover failed and
 * balanced allocation. The noise test chains its helpers: generated blocks pass through a window
 * and a real FFT, their powers are averaged and turned into dB, and the means of two bands give a
 * slope per octave.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "DspTestAlloc.h"
#include "sound/core/SndRandom.h"
#include "sound/plugins/dsp/DspDelay.h"
#include "sound/plugins/dsp/DspFFT.h"
#include "sound/plugins/dsp/DspMix.h"
#include "sound/plugins/dsp/DspNoise.h"

namespace {

// Small whole numbers are exact in float, so callers can compare delayed samples with EXPECT_EQ.
std::vector<float> Ramp(uint32_t n, float from) {
  std::vector<float> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = from + float(i);
  return v;
}

TEST(DelayLine, DelaysByItsRoundedLength) {
  dsptest::HeapAlloc alloc;
  DSP::DelayLine line;
  // A requested length of 5 is rounded down to 4, so output i is input i - 4 and the first four
  // outputs are the zeros of the fresh line.
  ASSERT_EQ(line.Init(&alloc, 5), SND_Success);
  EXPECT_EQ(line.Length(), 4u);
  std::vector<float> x = Ramp(12, 1.0f);
  line.ProcessBlock(x.data(), 8);
  // Outputs 8 to 11 must be 5 to 8, which went in with the previous call, so the history has to
  // survive between calls.
  line.ProcessBlock(x.data() + 8, 4);
  const float expect[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(x[i], expect[i]) << i;
  line.Reset();
  std::vector<float> y = Ramp(4, 50.0f);
  // Without the reset these four outputs would be 9 to 12, the last inputs of the first run.
  line.ProcessBlock(y.data(), 4);
  for (float v : y) EXPECT_EQ(v, 0.0f);
  line.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(DelayLine, ShortLinePassesSamplesAndFailureLeavesNoBuffer) {
  dsptest::HeapAlloc alloc;
  DSP::DelayLine shortLine;
  // 3 rounds down to 0: Init still succeeds but holds no buffer, and processing must then leave
  // the samples as they are.
  ASSERT_EQ(shortLine.Init(&alloc, 3), SND_Success);
  EXPECT_EQ(shortLine.Buffer(), nullptr);
  std::vector<float> x = Ramp(8, 1.0f), ref = x;
  shortLine.ProcessBlock(x.data(), 8);
  EXPECT_EQ(x, ref);

  alloc.fail = true;
  DSP::DelayLine failed;
  EXPECT_EQ(failed.Init(&alloc, 64), SND_InsufficientMemory);
  EXPECT_EQ(failed.Buffer(), nullptr);
  failed.ProcessBlock(x.data(), 8);
  EXPECT_EQ(x, ref);
}

TEST(DelayLine, VectorAndScalarFormsAgreeAcrossTheWrap) {
  dsptest::HeapAlloc alloc;
  DSP::DelayLine a, b;
  a.Init(&alloc, 20);
  b.Init(&alloc, 20);
  std::vector<float> x = Ramp(96, -40.0f), y = x;
  // Each block of 24 is longer than the 20-sample line, so each call has to cross the end of the
  // buffer.
  for (uint32_t off = 0; off < 96; off += 24) {
    a.ProcessBlock(x.data() + off, 24);
    b.ProcessBlockScalar(y.data() + off, 24);
  }
  EXPECT_EQ(x, y);
  a.Term(&alloc);
  b.Term(&alloc);
}

TEST(DelayMemory, RoundsUpAndAllocatesNothingForZero) {
  dsptest::HeapAlloc alloc;
  DSP::DelayMemory m;
  // Unlike DelayLine, which rounds 5 down to 4, this rounds up to 8, so the memory holds at least
  // what was asked for.
  ASSERT_EQ(m.Init(&alloc, 5, 1), SND_Success);
  EXPECT_EQ(m.length, 8u);
  EXPECT_NE(m.buffer, nullptr);
  m.buffer[3] = 2;
  m.pos = 4;
  m.Reset();
  EXPECT_EQ(m.buffer[3], 0.0f);
  EXPECT_EQ(m.pos, 0u);
  m.Term(&alloc);
  DSP::DelayMemory none;
  ASSERT_EQ(none.Init(&alloc, 0, 1), SND_Success);
  EXPECT_EQ(none.buffer, nullptr);
  alloc.fail = true;
  EXPECT_EQ(none.Init(&alloc, 16, 1), SND_InsufficientMemory);
  EXPECT_EQ(alloc.live, 0);
}

TEST(Mix, MixIntoBufferRampEndPoints) {
  const uint32_t n = 64;
  std::vector<float> dst(n, 0.0f), src(n, 1.0f);
  // Frame i gets the gain start + i * (end - start) / n. Frame 63 gets 0.25 + 63 * 0.5 / 64 =
  // 0.7421875; 0.75 itself is left to the first frame of a following block, which keeps
  // consecutive ramps continuous.
  DSP::MixIntoBuffer(dst.data(), src.data(), 1.0f, 1.0f, 0.25f, 0.75f, n);
  EXPECT_FLOAT_EQ(dst[0], 0.25f);
  EXPECT_NEAR(dst[n - 1], 0.25f + (n - 1) * 0.5f / n, 1e-6);
  // Constant gains use the end gains throughout.
  std::vector<float> d2(n, 2.0f);
  DSP::MixIntoBuffer(d2.data(), src.data(), 0.5f, 0.5f, 3.0f, 3.0f, n);
  for (float v : d2) ASSERT_EQ(v, 4.0f);
}

TEST(Mix, VectorFormsMatchTheirScalarTwins) {
  // 37 and 3 leave frames over after groups of four, and 3 does not fill even one group.
  for (uint32_t n : {64u, 37u, 3u}) {
    std::vector<float> a(n), b(n), d(n);
    for (uint32_t i = 0; i < n; ++i) {
      a[i] = sinf(0.1f * float(i));
      b[i] = cosf(0.23f * float(i));
      d[i] = 0.5f - 0.01f * float(i);
    }
    for (bool ramp : {false, true}) {
      // A zero e makes each start gain equal its end gain and 0.3 ramps them, while the last pair
      // of MixTwoIntoBuffer stays at 0.25, so a constant gain is also tried beside a ramping one.
      const float e = ramp ? 0.3f : 0.0f;
      std::vector<float> o1(n), o2(n), d1 = d, d2 = d, t1 = d, t2 = d;
      DSP::MixTwoBuffers(a.data(), b.data(), o1.data(), 0.9f, 0.9f - e, 0.2f, 0.2f + e, n);
      DSP::Scalar::MixTwoBuffers(a.data(), b.data(), o2.data(), 0.9f, 0.9f - e, 0.2f, 0.2f + e, n);
      DSP::MixIntoBuffer(d1.data(), a.data(), 0.7f, 0.7f + e, 1.1f, 1.1f - e, n);
      DSP::Scalar::MixIntoBuffer(d2.data(), a.data(), 0.7f, 0.7f + e, 1.1f, 1.1f - e, n);
      DSP::MixTwoIntoBuffer(t1.data(), a.data(), b.data(), 1, 1 - e, 0.5f, 0.5f + e, 0.25f, 0.25f, n);
      DSP::Scalar::MixTwoIntoBuffer(t2.data(), a.data(), b.data(), 1, 1 - e, 0.5f, 0.5f + e, 0.25f, 0.25f, n);
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(o1[i], o2[i], 1e-5) << n << " " << ramp << " " << i;
        ASSERT_NEAR(d1[i], d2[i], 1e-5);
        ASSERT_NEAR(t1[i], t2[i], 1e-5);
      }
    }
  }
}

// Average power per FFT bin of `blocks` blocks of 1024 samples, in dB.
std::vector<double> PowerSpectrumDb(DSP::Noise& noise, int blocks) {
  const int n = 1024;
  size_t size = 0;
  // With null memory Alloc only reports the bytes it needs. The second call builds the transform
  // inside mem, which must outlive fft; the 16 spare bytes leave room to round the address up to a
  // multiple of 16.
  DSP::RealFFT::Alloc(n, 0, nullptr, &size);
  std::vector<uint8_t> mem(size + 16);
  auto* fft = DSP::RealFFT::Alloc(n, 0, reinterpret_cast<void*>((uintptr_t(mem.data()) + 15) & ~uintptr_t(15)), &size);
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<float> x(2 * n);
  std::vector<DSP::Complex> bins(n / 2 + 1);
  for (int b = 0; b < blocks; ++b) {
    noise.Generate(x.data(), n);
    for (int i = 0; i < n; ++i) x[i] *= float(0.5 - 0.5 * cos(2 * M_PI * i / n));  // Hann
    fft->Forward(x.data(), bins.data());
    for (int k = 0; k <= n / 2; ++k) power[k] += double(bins[k].re) * bins[k].re + double(bins[k].im) * bins[k].im;
  }
  // Powers are averaged before the logarithm; averaging dB values instead would give quiet blocks
  // too much weight.
  for (auto& p : power) p = 10 * log10(p / blocks);
  return power;
}

// Mean of the dB values over the bins of [lo, hi) Hz at 48 kHz.
double BandDb(const std::vector<double>& db, double lo, double hi) {
  // A bin is 46.875 Hz wide, so 375-750 Hz covers bins 8 to 15 and 3000-6000 Hz bins 64 to 127. A
  // band must span at least one bin, or count stays 0 and the division has no meaning.
  const double binHz = 48000.0 / 1024;
  double sum = 0;
  int count = 0;
  for (int k = int(lo / binHz); k < int(hi / binHz); ++k, ++count) sum += db[k];
  return sum / count;
}

TEST(Noise, SeededSpectraHaveTheirSlopes) {
  struct Case {
    uint32_t type;
    double dbPerOctave;
  } cases[] = {{DSP::NOISE_WHITE, 0.0}, {DSP::NOISE_PINK, -3.0}, {DSP::NOISE_BROWN, -6.0}};
  for (const auto& c : cases) {
    DSP::Noise noise;
    noise.SetSeed(12345);
    noise.SetType(c.type, 48000);
    // Constant factors from the window and the transform length raise both bands alike and cancel
    // in the slope.
    auto db = PowerSpectrumDb(noise, 200);
    // Three octaves: 375-750 Hz against 3000-6000 Hz.
    const double slope = (BandDb(db, 3000, 6000) - BandDb(db, 375, 750)) / 3.0;
    EXPECT_NEAR(slope, c.dbPerOctave, 0.6) << "type " << c.type;
  }
}

TEST(Noise, WhiteIsSeededAndBounded) {
  DSP::Noise a, b;
  SndRandomSetSeed(99);
  // DrawSeed depends on the shared SndRandom generator; setting that to 99 before each draw gives
  // both objects the same sequence.
  a.DrawSeed();
  SndRandomSetSeed(99);
  b.DrawSeed();
  a.SetType(DSP::NOISE_WHITE, 48000);
  b.SetType(7, 48000);  // unknown types give white noise
  std::vector<float> x(512), y(512);
  a.Generate(x.data(), 512);
  b.Generate(y.data(), 512);
  EXPECT_EQ(x, y);
  float lo = 1, hi = -1;
  for (float v : x) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, -0.5f);
  EXPECT_LT(hi, 0.5f);
  // A generator stuck near zero would pass the bounds above, so the samples must also come close
  // to both ends.
  EXPECT_LT(lo, -0.4f);
  EXPECT_GT(hi, 0.4f);
}

TEST(DCBlocker, RemovesAConstantOffset) {
  DSP::DCBlocker dc;
  // r is about 0.99476; a decay by that factor per sample shrinks a step to nothing well within
  // 24000 samples.
  dc.r = 1.0f - 251.32742f / 48000.0f;
  std::vector<float> x(48000, 0.5f);
  dc.Process(x.data(), 24000);
  dc.ProcessWithGain(x.data() + 24000, 24000, 2.0f);  // the step of the gain decays too
  EXPECT_NEAR(x[0], 0.5f, 1e-6);
  EXPECT_LT(fabsf(x[23999]), 1e-4);
  EXPECT_LT(fabsf(x[47999]), 1e-4);
}

TEST(AudioBuffer, ZeroPadToMaxFrames) {
  float data[2 * 8];
  for (float& v : data) v = 7.0f;
  SndAudioBuffer b;
  b.pData = data;
  b.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  b.uMaxFrames = 8;
  b.uValidFrames = 5;
  // Channels lie uMaxFrames apart, so data[5..7] and data[13..15] are cleared and the valid count
  // becomes 8.
  b.ZeroPadToMaxFrames();
  EXPECT_EQ(b.uValidFrames, 8);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(data[c * 8 + i], i < 5 ? 7.0f : 0.0f);
  data[7] = 3.0f;
  b.ZeroPadToMaxFrames();  // valid == max: nothing changes
  EXPECT_EQ(data[7], 3.0f);
}

}  // namespace
