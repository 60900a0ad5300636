// Partitioned convolution with media from the impulse-response writer,
// against direct convolution and a double-precision model of the block
// algorithm; the convolution reverb's buffering, fold-down, spread, media
// checks and lifecycle.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <complex>
#include <string>
#include <vector>

#include "ReverbTestSupport.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/plugins/reverb/SndConvolutionReverb.h"
#include "tools/sndcontent/SndImpulseResponse.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace {

using namespace reverbtest;
using Cd = std::complex<double>;

void Fft(std::vector<Cd>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2.0 : -2.0) * M_PI / double(len);
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const Cd w = std::polar(1.0, angle * double(k)), u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
  if (inverse)
    for (Cd& v : a) v /= double(n);
}

// Linear convolution, the first x.size() samples, through one long exact transform.
std::vector<double> Direct(const std::vector<float>& x, const std::vector<float>& h) {
  size_t n = 1;
  while (n < x.size() + h.size()) n <<= 1;
  std::vector<Cd> a(n), b(n);
  for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
  for (size_t i = 0; i < h.size(); ++i) b[i] = h[i];
  Fft(a, false);
  Fft(b, false);
  for (size_t i = 0; i < n; ++i) a[i] *= b[i];
  Fft(a, true);
  std::vector<double> y(x.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = a[i].real();
  return y;
}

// The engine's block algorithm in double precision with the writer's
// partition spectra, all N/2 + 1 bins or without the half-rate one.
std::vector<double> BlockModel(const std::vector<float>& x, const std::vector<float>& h,
                               const sndcontent::ImpulseResponseLayout& l, bool halfRateBin) {
  const uint32_t b = l.blockSize, n = l.fftSize, bins = n / 2 + 1;
  const uint32_t p = uint32_t((h.size() + b - 1) / b) + 1;
  std::vector<std::vector<Cd>> parts(p, std::vector<Cd>(bins));
  for (uint32_t i = 0; i < p; ++i) {
    const std::vector<double> s = sndcontent::impulseResponsePartition(h, i, l);
    for (uint32_t k = 0; k < bins; ++k) parts[i][k] = Cd(s[2 * k], s[2 * k + 1]);
    if (!halfRateBin) parts[i][n / 2] = 0.0;
  }
  std::vector<std::vector<Cd>> slots(p, std::vector<Cd>(bins));
  std::vector<double> y(x.size());
  uint32_t current = 0;
  for (size_t at = 0; at < x.size(); at += b) {
    std::vector<Cd> t(n);
    for (uint32_t i = 0; i < b && at + i < x.size(); ++i) t[i] = x[at + i];
    Fft(t, false);
    for (uint32_t i = 0; i < p; ++i)
      for (uint32_t k = 0; k < bins; ++k) slots[(current + i) % p][k] += t[k] * parts[i][k];
    std::vector<Cd> full(n);
    for (uint32_t k = 0; k < bins; ++k) full[k] = slots[current][k];
    for (uint32_t k = 1; k < n / 2; ++k) full[n - k] = std::conj(full[k]);
    Fft(full, true);
    for (uint32_t i = 0; i < b && at + i < x.size(); ++i) y[at + i] = full[b + i].real();
    slots[current].assign(bins, 0.0);
    current = (current + 1) % p;
  }
  return y;
}

template <class A, class B>
double ErrorDb(const A& got, const B& want) {
  double err = 0, ref = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err += pow(double(got[i]) - double(want[i]), 2);
    ref += pow(double(want[i]), 2);
  }
  return 10 * log10(err / ref);
}

std::vector<float> DecayingNoise(uint32_t frames, uint32_t seed) {
  std::vector<float> h = sndsignal::Noise(frames, seed);
  for (uint32_t i = 0; i < frames; ++i) h[i] *= float(exp(-6.9 * i / frames));
  return h;
}

int g_reports = 0;
std::string g_lastReport;
void CountReport(const char* message) {
  ++g_reports;
  g_lastReport = message;
}

TEST(PartitionedConvolution, BlocksGiveLinearConvolutionWithoutLatency) {
  const sndcontent::ImpulseResponseLayout layout{1024, 2048, 48000};
  const std::vector<float> h = DecayingNoise(72000, 11), x = sndsignal::Noise(94 * 1024, 12);  // 2 s in whole blocks
  const std::vector<double> direct = Direct(x, h);
  EXPECT_LT(ErrorDb(BlockModel(x, h, layout, true), direct), -100.0);
  const std::vector<double> model = BlockModel(x, h, layout, false);

  plugintest::TestAlloc alloc;
  plugintest::FakeEffectContext context;
  context.media = sndcontent::impulseResponseMedia({h}, layout);
  DSP::PartitionedConvolver conv;
  ASSERT_EQ(conv.Init(&alloc, &context, 48000, 1), SND_Success);
  EXPECT_EQ(conv.Partitions(), 72u);
  std::vector<float> y(x), time(2048);
  std::vector<DSP::Complex> spectrum(1025);
  for (size_t at = 0; at < y.size(); at += 1024) {
    conv.ProcessBlock(&y[at], time.data(), spectrum.data(), 0, 0);
    conv.AdvanceSlot();
  }
  EXPECT_LT(ErrorDb(y, model), -80.0);
  EXPECT_LT(ErrorDb(y, direct), -25.0);
  conv.Term(&alloc);
  EXPECT_EQ(alloc.Leaks(), 0);
}

// Media with a short two-channel response: B = 1024, N = 2048.
std::vector<uint8_t> Media(const std::vector<std::vector<float>>& channels, uint32_t rate = 48000) {
  return sndcontent::impulseResponseMedia(channels, {1024, 2048, rate});
}

CSndConvolutionReverbEffect& Conv(Harness& h) { return h.PluginAs<CSndConvolutionReverbEffect>(); }

TEST(ConvolutionReverb, ShortFramesAreGatheredIntoBlocks) {
  const std::vector<float> h = DecayingNoise(3000, 4);
  const Signal in = Both(sndsignal::Noise(8192, 5));
  auto run = [&](uint16_t frames, std::vector<SNDRESULT>* states) {
    Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB, SND_CHANNEL_CONFIG_STEREO, frames);
    e.context.media = Media({h});
    EXPECT_EQ(e.Start(), SND_Success);
    e.SetParam(32, 0.0f);
    const uint32_t mode = SND_CONVOLUTION_PER_CHANNEL;
    e.Params()->SetParam(32, &mode, 4);
    Signal out;
    for (size_t at = 0; at < in[0].size(); at += frames) {
      e.Execute(in, at, SND_DataReady, &out);
      if (states) states->push_back(e.last.b.eState);
    }
    return out;
  };
  std::vector<SNDRESULT> states;
  const Signal whole = run(1024, nullptr), gathered = run(256, &states);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(states[i], SND_DataReady);
    EXPECT_EQ(sndsignal::Peak(gathered[0], 256 * i, 256 * (i + 1)), 0.0) << i;
  }
  EXPECT_GT(sndsignal::Peak(gathered[0], 768, 1024), 0.0);
  // Then the same output, three short frames late.
  double worst = 0;
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i + 768 < gathered[c].size(); ++i) worst = std::max(worst, fabs(double(gathered[c][i + 768]) - whole[c][i]));
  EXPECT_LT(worst, 1e-6);
}

TEST(ConvolutionReverb, TwoChannelResponseConvolvesEachSideWithItsOwn) {
  // Left: an impulse; right: half an impulse 10 samples late.
  std::vector<float> left(64, 0.0f), right(64, 0.0f);
  left[0] = 1.0f;
  right[10] = 0.5f;
  Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB);
  e.context.media = Media({left, right});
  ASSERT_EQ(e.Start(), SND_Success);
  EXPECT_TRUE(Conv(e).TrueStereo());
  e.SetParam(30, -300.0f);  // no dry
  e.SetParam(31, 0.0f);     // wet 1
  const Signal in = Both(sndsignal::Noise(2048, 6));
  Signal out;
  e.Execute(in, 0, SND_DataReady, &out);
  e.Execute(in, 1024, SND_DataReady, &out);
  // Within what the half-rate bin, never stored, leaves out (1/N).
  for (size_t i = 1024; i < 2048; ++i) {
    EXPECT_NEAR(out[0][i], in[0][i], 1e-3) << i;
    EXPECT_NEAR(out[1][i], 0.5f * in[1][i - 10], 1e-3) << i;
  }
}

// A buffer whose valid frames run one past whole blocks of 256 (or fill
// part of one) is convolved to its last frame, as a whole buffer holding
// the same frames and silence after them: an identity response on each
// side, no dry and the wet at 1 give the input back at its level.
TEST(ConvolutionReverb, ValidFramesPastWholeBlocksAreConvolved) {
  std::vector<float> identity(64, 0.0f);
  identity[0] = 1.0f;
  const auto run = [&](const std::vector<float>& x) {
    Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB);
    e.context.media = sndcontent::impulseResponseMedia({identity, identity}, {256, 512, 48000});
    EXPECT_EQ(e.Start(), SND_Success);
    e.SetParam(30, -300.0f);  // no dry
    e.SetParam(31, 0.0f);     // wet 1
    std::vector<float> padded(kFrame, 0.0f);  // a silent buffer while the levels glide
    padded.insert(padded.end(), x.begin(), x.end());
    Signal out;
    e.Execute(Both(padded), 0, SND_DataReady, nullptr);
    e.Execute(Both(padded), kFrame, SND_DataReady, &out);
    return out;
  };
  for (const uint32_t valid : {1u, 257u, 769u, 300u}) {
    const std::vector<float> noise = sndsignal::Noise(valid, 7);
    std::vector<float> whole(noise);
    whole.resize(kFrame, 0.0f);
    const Signal out = run(noise), reference = run(whole);
    ASSERT_EQ(out[0].size(), valid);
    for (int c = 0; c < 2; ++c) {
      for (uint32_t i = 0; i < valid; ++i) ASSERT_NEAR(out[c][i], reference[c][i], 1e-6) << valid << " " << c << " " << i;
      EXPECT_NEAR(sndsignal::Rms(out[c]) / sndsignal::Rms(noise), 1.0, 0.1) << valid << " " << c;
    }
  }
}

TEST(ConvolutionReverb, SpreadOverFiveOne) {
  std::vector<float> impulse(64, 0.0f);
  impulse[0] = 1.0f;
  const SndChannelConfig config = SndStandardChannelConfig(0x3F);  // FL FR FC BL BR LFE
  Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB, config);
  e.context.media = Media({impulse});
  ASSERT_EQ(e.Start(), SND_Success);
  e.SetParam(30, -300.0f);
  e.SetParam(31, 0.0f);
  // A unit sample on the centre folds into both sides of the pair.
  // The levels glide across the first buffer; the second has them.
  Signal in(6, std::vector<float>(2048, 0.0f));
  in[2][1124] = 1.0f;
  Signal out;
  e.Execute(in, 0, SND_DataReady, nullptr);
  e.Execute(in, 1024, SND_DataReady, &out);
  EXPECT_NEAR(out[2][100], 0.4545f * 2.0f, 2e-3);  // 0.4545 (L + R)
  EXPECT_NEAR(out[0][100], 0.883f - 0.117f, 2e-3);
  EXPECT_NEAR(out[3][100], 1.0f, 2e-3);  // the rear pair: the wet pair widened at 180 degrees
  EXPECT_NEAR(out[5][100], 0.0f, 1e-6);  // LFE level 0 by default
}

// The pre-delay holds the whole wet signal back and the front-to-rear
// delay the rear pair's a little more: a unit sample on the front left of a
// 5.1 buffer (a unit response) is first heard 10 ms later in front and
// 15 ms later behind. On an auxiliary bus the dry signal is gone, whatever
// the dry level says.
TEST(ConvolutionReverb, DelaysPlaceTheWetSignalAndAnAuxiliaryBusDropsTheDry) {
  std::vector<float> impulse(64, 0.0f);
  impulse[0] = 1.0f;
  // Pre-delay 10 ms, front-to-rear 5 ms, width 180, input centre 0 dB and
  // LFE off, front, rear and centre 0 dB and LFE off, dry and wet 0 dB, fold-down.
  const std::vector<uint8_t> block = sndcontent::BlockWriter()
                                         .f32(10).f32(5).f32(180).f32(0).f32(-300)
                                         .f32(0).f32(0).f32(0).f32(-300).f32(0).f32(0).u32(0)
                                         .bytes();
  const float g = sqrtf(1.0f / 3.0f);  // the fold-down of two front and a centre speaker
  // FL FR FC BL BR, the LFE last.
  auto first = [](const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
      if (fabsf(x[i]) > 0.01f) return int(i);
    return -1;
  };
  for (bool aux : {false, true}) {
    Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB, SndStandardChannelConfig(0x3F));
    e.context.media = Media({impulse});
    e.context.onAuxBus = aux;
    ASSERT_EQ(e.Start(block), SND_Success);
    Signal in(6, std::vector<float>(2 * kFrame, 0.0f)), out;
    in[0][100] = 1.0f;
    e.Execute(in, 0, SND_DataReady, &out);
    e.Execute(in, kFrame, SND_DataReady, &out);
    EXPECT_EQ(first(out[0]), aux ? 580 : 100) << aux;
    EXPECT_FLOAT_EQ(out[0][100], aux ? 0.0f : 1.0f) << aux;
    for (int c : {1, 2}) EXPECT_EQ(first(out[c]), 580) << c << " " << aux;
    EXPECT_EQ(first(out[3]), 820) << aux;
    EXPECT_EQ(first(out[4]), -1) << aux;
    EXPECT_EQ(first(out[5]), -1) << aux;
    EXPECT_NEAR(out[0][580], 0.883f * g, 2e-3) << aux;
    EXPECT_NEAR(out[1][580], -0.117f * g, 2e-3) << aux;
    EXPECT_NEAR(out[2][580], 0.4545f * g, 2e-3) << aux;
    EXPECT_NEAR(out[3][820], g, 2e-3) << aux;
  }
}

TEST(ConvolutionReverb, StereoWidth) {
  const struct {
    float degrees, c, s;
  } cases[] = {{90, 0.8535530f, 0.5210060f}, {180, 1.0f, 0.0f}, {0, 0.707106f, 0.7071075f}};
  for (const auto& c : cases) {
    float l[4] = {1, 1, 1, 1}, r[4] = {0, 0, 0, 0};
    DSP::StereoWidth(l, r, c.degrees, c.degrees, 4);
    EXPECT_NEAR(l[3], c.c, 2e-6) << c.degrees;
    EXPECT_NEAR(r[3], c.s, 2e-6) << c.degrees;
  }
}

TEST(ConvolutionReverb, MediaFromAnotherRateIsReportedAndRefused) {
  const SndEngineErrorObserver previous = SndSetEngineErrorObserver(CountReport);
  g_reports = 0;
  Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB, SND_CHANNEL_CONFIG_STEREO, kFrame, 44100);
  e.context.media = Media({std::vector<float>(100, 0.5f)}, 48000);
  EXPECT_EQ(e.Start(), SND_Fail);
  EXPECT_EQ(g_reports, 1);
  EXPECT_NE(g_lastReport.find("No wet path will be heard."), std::string::npos);
  SndSetEngineErrorObserver(previous);
}

// Each broken header or table: 2 with a report; no media: 79.
TEST(ConvolutionReverb, MalformedMediaIsRefused) {
  const std::vector<uint8_t> good = Media({std::vector<float>(3000, 0.25f)});
  auto put32 = [](std::vector<uint8_t> m, size_t at, uint32_t v) {
    memcpy(&m[at], &v, 4);
    return m;
  };
  auto put16 = [](std::vector<uint8_t> m, size_t at, uint16_t v) {
    memcpy(&m[at], &v, 2);
    return m;
  };
  std::vector<uint8_t> shortMedia(good.begin(), good.begin() + 40), cut(good.begin(), good.end() - 8);
  const struct {
    const char* name;
    std::vector<uint8_t> media;
  } cases[] = {
      {"block size 0", put32(good, 0, 0)},
      {"N not a power of two", put32(good, 4, 3000)},
      {"N below 2B", put32(good, 4, 1024)},
      {"K above N/2 + 1", put16(good, 36, 1026)},
      {"no partitions", put32(good, 28, 0)},
      {"partitions past the media", put32(good, 28, 100000)},
      {"a bin count above K", put16(good, 48, 1026)},
      {"second set past the media", put32(put32(good, 12, 2), 32, 1000)},
      {"spectra cut short", cut},
      {"header cut short", shortMedia},
  };
  const SndEngineErrorObserver previous = SndSetEngineErrorObserver(CountReport);
  for (const auto& c : cases) {
    g_reports = 0;
    Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB);
    e.context.media = c.media;
    EXPECT_EQ(e.Start(), SND_Fail) << c.name;
    EXPECT_EQ(g_reports, 1) << c.name;
  }
  // Block and frame sizes that do not tile one another.
  g_reports = 0;
  Harness odd(SND_PLUGIN_ID_CONVOLUTION_REVERB, SND_CHANNEL_CONFIG_STEREO, 768);
  odd.context.media = good;
  EXPECT_EQ(odd.Start(), SND_Fail);
  EXPECT_EQ(g_reports, 1);
  SndSetEngineErrorObserver(previous);
  Harness none(SND_PLUGIN_ID_CONVOLUTION_REVERB);
  EXPECT_EQ(none.Start(), kSndNoMediaItem);
}

TEST(ConvolutionReverb, FollowsMovedMediaAndReportsItsTail) {
  Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB, SndStandardChannelConfig(0x3F));
  e.context.media = Media({std::vector<float>(3000, 0.25f), std::vector<float>(3000, 0.5f)});
  ASSERT_EQ(e.Start(), SND_Success);
  const DSP::PartitionedConvolver& c = Conv(e).Convolver();
  const uint8_t* spectra[2] = {c.Spectra(0), c.Spectra(1)};
  const uint8_t* bins = c.BinCounts();
  ASSERT_NE(spectra[1], nullptr);
  EXPECT_EQ(e.Instance()->CanRelocateMedia(), 1);
  const uint8_t* at = e.context.media.data();
  EXPECT_EQ(e.Instance()->MediaRelocated(at, at + 4096), SND_Success);
  EXPECT_EQ(c.Spectra(0), spectra[0] + 4096);
  EXPECT_EQ(c.Spectra(1), spectra[1] + 4096);
  EXPECT_EQ(c.BinCounts(), bins + 4096);
  e.Instance()->MediaRelocated(at + 4096, at);
  EXPECT_EQ(Conv(e).TailFrames(), 1024u * 4);  // B x P
  e.SetParam(0, 10.0f);
  e.SetParam(1, 5.0f);
  e.Execute(Signal(6, std::vector<float>(1024, 0.0f)), 0, SND_DataReady, nullptr);
  EXPECT_EQ(Conv(e).TailFrames(), 720u + 1024u * 4);
}

TEST(ConvolutionReverb, EachFailedAllocationAnswers52AndLeaksNothing) {
  const std::vector<uint8_t> media = Media({std::vector<float>(3000, 0.25f)});
  for (int n = 1;; ++n) {
    Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB);
    e.context.media = media;
    e.alloc.FailAt(n);
    const SNDRESULT r = e.Start();
    const bool reached = e.alloc.mallocs >= n;
    e.Stop();
    if (!reached) break;
    EXPECT_EQ(r, SND_InsufficientMemory) << "Malloc " << n;
  }
}

TEST(ConvolutionReverb, TailRunsOutAndTheVoiceEnds) {
  std::vector<float> impulse(64, 0.0f);
  impulse[0] = 1.0f;
  Harness e(SND_PLUGIN_ID_CONVOLUTION_REVERB);
  e.context.media = Media({impulse});
  ASSERT_EQ(e.Start(), SND_Success);
  e.Run(Both(sndsignal::Impulse(kFrame)));
  EXPECT_EQ(e.tailBuffers, 2u);  // B x P = 2048 frames
  EXPECT_EQ(e.last.b.eState, SND_NoMoreData);
}

}  // namespace
