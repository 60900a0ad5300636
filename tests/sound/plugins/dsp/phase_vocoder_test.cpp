// The phase vocoder's blocks and its frame bookkeeping: the window, the
// resampling buffer, the analysis-per-synthesis counts, the flush at the
// end, and the identity at ratio 1.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/plugins/dsp/DspPhaseVocoder.h"
#include "tests/sound/plugins/dsp/DspTestAlloc.h"

namespace {

TEST(PhaseVocoder, SquareRootHannWindowAndItsNormalisation) {
  dsptest::HeapAlloc alloc;
  DSP::Window w;
  ASSERT_EQ(w.Init(&alloc, 64, DSP::Window::kHann, true, false), SND_Success);
  double sum = 0.0;
  for (uint32_t i = 0; i < 32; ++i) {
    const double v = 0.5 * (1.0 - cos(i * 6.283185307179586 / 63.0));
    EXPECT_NEAR(w.table[i], sqrt(v), 1e-7) << i;
    sum += v;
  }
  EXPECT_NEAR(w.normalisation, 2.0 * sum, 1e-4);
  std::vector<float> x(64, 1.0f);
  w.Apply(x.data(), 2.0f);
  EXPECT_FLOAT_EQ(x[63], 2.0f * w.table[0]);
  EXPECT_FLOAT_EQ(x[40], 2.0f * w.table[23]);
  w.Term(&alloc);
  DSP::Window rect;
  ASSERT_EQ(rect.Init(&alloc, 16, 9, true, false), SND_Success);
  EXPECT_EQ(rect.normalisation, 16.0f);
  EXPECT_EQ(rect.table[3], 1.0f);
  rect.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
}

TEST(PhaseVocoder, ResamplingBufferInterpolatesAcrossBlocksWithoutASeam) {
  std::vector<float> storage(32, -1.0f);
  DSP::ResamplingBuffer r;
  r.size = 32;
  r.data = storage.data();
  const float a[] = {0, 1, 2, 3}, b[] = {4, 5};
  EXPECT_EQ(r.Write(a, 4, 0.5f), 4u);
  EXPECT_EQ(r.Write(b, 2, 0.5f), 2u);
  ASSERT_EQ(r.fill, 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(storage[i], 0.5f * i) << i;
  // A full buffer keeps the rest of the input for later.
  DSP::ResamplingBuffer small;
  small.size = 3;
  small.data = storage.data();
  const float c[] = {10, 20, 30, 40, 50};
  // Three values fit; the fourth input sample is consumed as the one
  // left of the next position, and comes out first when there is room.
  EXPECT_EQ(small.Write(c, 5, 1.0f), 4u);
  EXPECT_EQ(small.last, 40.0f);
  EXPECT_EQ(small.fraction, -1.0f);
  EXPECT_EQ(small.Write(c + 4, 1, 1.0f), 0u);
  EXPECT_EQ(small.Write(nullptr, 0, 1.0f), 0u);
}

struct Vocoder {
  dsptest::HeapAlloc alloc;
  DSP::PhaseVocoder pv;
  std::vector<float> scratch;
  explicit Vocoder(uint32_t n) : scratch(n) {
    EXPECT_EQ(pv.InitWithResamplers(&alloc, 1, 48000, n), SND_Success);
    pv.Reset();
    pv.ResetResamplers();
  }
  ~Vocoder() {
    pv.TermWithResamplers(&alloc);
    EXPECT_EQ(alloc.live, 0);
  }
};

TEST(PhaseVocoder, RatioOneGivesBackTheInputDelayed) {
  const uint32_t n = 1024, block = 1024, delay = n + n / 4;
  Vocoder v(n);
  std::vector<float> in(48000), out;
  for (uint32_t i = 0; i < in.size(); ++i) in[i] = float(0.5 * sin(i * 0.05) + 0.3 * sin(i * 0.21));
  for (uint32_t k = 0; k + block <= in.size(); k += block) {
    std::vector<float> y(block);
    EXPECT_EQ(v.pv.PitchShiftChannel(&in[k], block, false, 0, y.data(), 1.0f, v.scratch.data()), SND_DataReady);
    out.insert(out.end(), y.begin(), y.end());
    EXPECT_EQ(v.pv.Fraction(), 0.0f);
  }
  double err = 0, ref = 0;
  for (uint32_t i = 4 * n; i < out.size(); ++i) {
    const double d = out[i] - in[i - delay];
    err += d * d;
    ref += double(in[i - delay]) * in[i - delay];
  }
  EXPECT_LT(10.0 * log10(err / ref), -30.0);
}

TEST(PhaseVocoder, ASmallRatioRenewsBothFramesThenAddsAnExtraHop) {
  const uint32_t n = 64;
  Vocoder v(n);
  std::vector<float> x(8, 0.25f), y(8);
  // Half a hop of output per call. Fraction steps of 2.5: 0 + 2.5 -> both
  // frames renewed (n = 2), 0.5 left; 0.5 + 2.5 -> n = 3, both renewed and
  // one more hop skipped, 0 left.
  std::vector<float> fractions;
  std::vector<uint32_t> fills;
  for (int i = 0; i < 8; ++i) {
    v.pv.PitchShiftChannel(x.data(), 8, false, 0, y.data(), 0.4f, v.scratch.data());
    fractions.push_back(v.pv.Fraction());
    fills.push_back(v.pv.Resampler(0).fill);
    EXPECT_EQ(v.pv.SkipCount(), 0u);  // the buffer always held the extra hop
  }
  const std::vector<float> want = {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f};
  EXPECT_EQ(fractions, want);
  // Per cycle of two synthesis frames 32 input samples come in as 80
  // resampled ones and five hops of 16 go out: the fill repeats.
  EXPECT_EQ(fills[4], fills[0]);
  EXPECT_EQ(fills[7], fills[3]);
}

TEST(PhaseVocoder, AfterTheInputEndsPlaysOutTheBufferThenSaysNoMoreData) {
  const uint32_t n = 256;
  Vocoder v(n);
  std::vector<float> x(256, 0.5f), y(256);
  for (int i = 0; i < 4; ++i) v.pv.PitchShiftChannel(x.data(), 256, false, 0, y.data(), 1.0f, v.scratch.data());
  // The input that comes with the end goes through as well.
  v.pv.PitchShiftChannel(x.data(), 256, true, 0, y.data(), 1.0f, v.scratch.data());
  for (uint32_t k = 0; k < 256; k += 15) ASSERT_NEAR(y[k], 0.5f, 0.01f) << k;
  // Without more input, what is held (about five hops and the last block)
  // comes out, zero-padded, then the channel says it has nothing left.
  SNDRESULT r = SND_DataReady;
  int calls = 0;
  std::vector<float> tail;
  while (r == SND_DataReady && calls++ < 8) {
    r = v.pv.PitchShiftChannel(nullptr, 256, true, 0, y.data(), 1.0f, v.scratch.data());
    tail.insert(tail.end(), y.begin(), y.end());
  }
  EXPECT_EQ(r, SND_NoMoreData);
  EXPECT_LE(calls, 3);
  EXPECT_NEAR(tail[100], 0.5f, 0.01f);
  EXPECT_TRUE(v.pv.ChannelRecord(0).output.IsEmpty());
  EXPECT_EQ(v.pv.PitchShiftChannel(nullptr, 256, true, 0, y.data(), 1.0f, v.scratch.data()), SND_NoMoreData);
  for (float s : y) ASSERT_EQ(s, 0.0f);
}

TEST(PhaseVocoder, RefusesSizesItCannotTransform) {
  dsptest::HeapAlloc alloc;
  for (uint32_t n : {0u, 3u, 8u, 1000u, 4099u, 48u}) {
    DSP::PhaseVocoder pv;
    EXPECT_EQ(pv.Init(&alloc, 2, 48000, n, true), SND_Fail) << n;
    pv.Term(&alloc);
  }
  EXPECT_EQ(alloc.live, 0);
}

}  // namespace
