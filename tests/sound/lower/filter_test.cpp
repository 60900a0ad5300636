/*
 * Checks a voice's low-pass and high-pass filter pair on sine frames: the mapping from parameter
 * to cutoff, the settled magnitude, and how a filter switches on, glides and falls back to bypass.
 * Execute filters a frame in place, so several tests keep an untouched twin of the same sine to
 * compare with. A new pair's first Execute takes its parameters without a glide; later changes of
 * target are spread over steps, counted in state that carries from frame to frame.
 */
#include <vector>

#include "LowerTestSupport.h"
#include "sound/lower/SndFilterNode.h"

namespace {

using lowertest::LowerTest;

// A stereo frame buffer of `frames` samples of a sine at `hz`.
struct Frame {
  std::vector<float> data;
  SndAudioBuffer buf;
  // buf points into this object's own vector, so a copied Frame would still refer to the
  // original's samples. `start` lets consecutive frames carry on one sine.
  Frame(uint32_t frames, double hz, double fs, uint32_t start = 0) : data(2 * frames) {
    for (uint32_t f = 0; f < frames; ++f) data[f] = data[frames + f] = float(sin(2 * M_PI * hz * (start + f) / fs));
    buf.pData = data.data();
    buf.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    buf.uMaxFrames = buf.uValidFrames = uint16_t(frames);
  }
};

TEST(VoiceFilterCutoff, ValuesMapToFrequencies) {
  EXPECT_FLOAT_EQ(SndLpfParamEval::Cutoff(0, 48000), 20000.0f);
  // The cutoff is held to 0.45 of the sample rate: 19845 Hz here, while at 48 kHz that limit is
  // 21600 Hz and 20 kHz stands.
  EXPECT_FLOAT_EQ(SndLpfParamEval::Cutoff(0, 44100), 0.45f * 44100);  // 19845 Hz
  // The fast power of two is within a quarter of a percent.
  EXPECT_NEAR(SndLpfParamEval::Cutoff(30, 48000), 7000.0f, 7000 * 0.0025);
  EXPECT_NEAR(SndLpfParamEval::Cutoff(100, 48000), 16.797443f, 16.8 * 0.0025);
  EXPECT_NEAR(SndHpfParamEval::Cutoff(0, 48000), 16.797443f, 16.8 * 0.0025);
  EXPECT_NEAR(SndHpfParamEval::Cutoff(70, 48000), 7000.0f, 7000 * 0.0025);
  EXPECT_FLOAT_EQ(SndHpfParamEval::Cutoff(100, 48000), 20000.0f);
  for (float v : {40.0f, 55.0f, 80.0f}) {
    const double exact = 16.797443 * pow(2.0, (100 - v) * 0.12432813);
    EXPECT_NEAR(SndLpfParamEval::Cutoff(v, 48000), exact, exact * 0.0025);
  }
}

// Second-order Butterworth by the bilinear transform.
double ButterworthDb(double f, double fc, double fs, bool lowPass) {
  // Frequencies are compared after the transform's warping. At f = fc the ratio is 1 and the
  // result is -10 * log10(2), about -3 dB; the high-pass is the same curve with the ratio turned
  // over.
  const double r = tan(M_PI * f / fs) / tan(M_PI * fc / fs);
  const double x = lowPass ? r : 1.0 / r;
  return -10 * log10(1 + x * x * x * x);
}

TEST_F(LowerTest, SettledFiltersHaveTheButterworthMagnitude) {
  const double fs = 48000;
  CSndVoiceFilterPair pair;
  ASSERT_EQ(pair.Init(2, 0, 48000), SND_Success);
  pair.lowPassParams.SetTarget(45.0f);
  pair.highPassParams.SetTarget(35.0f);
  const double lpFc = SndLpfParamEval::Cutoff(45, float(fs)), hpFc = SndHpfParamEval::Cutoff(35, float(fs));
  for (double hz : {150.0, 400.0, 900.0, 3000.0}) {
    pair.Reset();
    pair.lowPassParams.bChanged = pair.highPassParams.bChanged = 1;
    double in = 0, out = 0;
    for (uint32_t frame = 0; frame < 24; ++frame) {
      Frame fr(1024, hz, fs, frame * 1024);
      pair.Execute(&fr.buf);
      if (frame < 12) continue;  // settling
      for (uint32_t f = 0; f < 1024; ++f) {
        const double ref = sin(2 * M_PI * hz * (frame * 1024 + f) / fs);
        in += ref * ref;
        out += double(fr.data[1024 + f]) * fr.data[1024 + f];
      }
    }
    // The two filters run in series, so their gains add in decibels.
    const double expect = ButterworthDb(hz, lpFc, fs, true) + ButterworthDb(hz, hpFc, fs, false);
    EXPECT_NEAR(10 * log10(out / in), expect, 0.1) << hz << " Hz";
  }
  pair.Term();
}

TEST_F(LowerTest, AlmostOffStaysBypassedFromTheFirstFrame) {
  CSndVoiceFilterPair pair;
  ASSERT_EQ(pair.Init(2, 0, 48000), SND_Success);
  pair.lowPassParams.SetTarget(0.05f);
  Frame fr(256, 1000, 48000), ref(256, 1000, 48000);
  pair.Execute(&fr.buf);
  EXPECT_TRUE(pair.lowPassParams.bBypass);
  EXPECT_TRUE(pair.highPassParams.bBypass);
  EXPECT_EQ(fr.data, ref.data);
  pair.Term();
}

TEST_F(LowerTest, SwitchingOnGlidesOverEightChunks) {
  CSndVoiceFilterPair pair;
  ASSERT_EQ(pair.Init(2, 0, 48000), SND_Success);
  Frame first(1024, 1000, 48000);
  pair.Execute(&first.buf);  // settles at 0: bypassed
  ASSERT_TRUE(pair.lowPassParams.bBypass);

  pair.lowPassParams.SetTarget(50.0f);
  Frame half(512, 5000, 48000), ref(512, 5000, 48000);
  pair.Execute(&half.buf);
  // 512 frames cover 4 of the glide's 8 chunks of 128; the full 1024 frames further down complete
  // it.
  EXPECT_EQ(pair.lowPassParams.uStep, 4) << "four chunks of 128 after the first two samples";
  EXPECT_EQ(half.data[0], ref.data[0]);
  EXPECT_EQ(half.data[1], ref.data[1]);
  EXPECT_EQ(half.data[512], ref.data[512]);
  // Sample 200 lies in the second chunk, where the glide is under way.
  EXPECT_NE(half.data[200], ref.data[200]);

  // A second pair, because the first is halfway through its glide.
  CSndVoiceFilterPair full;
  ASSERT_EQ(full.Init(2, 0, 48000), SND_Success);
  Frame settle(1024, 1000, 48000);
  full.Execute(&settle.buf);
  full.lowPassParams.SetTarget(50.0f);
  Frame frame(1024, 5000, 48000), frameRef(1024, 5000, 48000);
  full.Execute(&frame.buf);
  EXPECT_EQ(full.lowPassParams.uStep, 8);
  EXPECT_EQ(full.lowPassParams.fCurrent, 50.0f);
  EXPECT_EQ(frame.data[0], frameRef.data[0]);
  EXPECT_EQ(frame.data[1], frameRef.data[1]);
  pair.Term();
  full.Term();
}

TEST_F(LowerTest, SwitchingOffGlidesThenFiltersFourFramesThenBypasses) {
  CSndVoiceFilterPair pair;
  ASSERT_EQ(pair.Init(2, 0, 48000), SND_Success);
  pair.lowPassParams.SetTarget(50.0f);
  Frame f0(1024, 3000, 48000);
  pair.Execute(&f0.buf);  // first run: settled at 50
  ASSERT_FALSE(pair.lowPassParams.bBypass);
  pair.lowPassParams.SetTarget(0.0f);
  Frame glide(1024, 3000, 48000);
  pair.Execute(&glide.buf);
  EXPECT_EQ(pair.lowPassParams.uStep, 8);
  // The target is reached, yet four more frames are filtered before the bypass; the flag is found
  // set once the fourth of them has run.
  EXPECT_EQ(pair.lowPassParams.uTail, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(pair.lowPassParams.bBypass) << i;
    Frame f(1024, 3000, 48000), r(1024, 3000, 48000);
    pair.Execute(&f.buf);
    EXPECT_NE(f.data, r.data) << "tail frame " << i << " is filtered";
  }
  EXPECT_TRUE(pair.lowPassParams.bBypass);
  Frame after(1024, 3000, 48000), afterRef(1024, 3000, 48000);
  pair.Execute(&after.buf);
  EXPECT_EQ(after.data, afterRef.data);
  pair.Term();
}

TEST_F(LowerTest, FilterInitFailureKeepsNothing) {
  CSndVoiceFilterPair pair;
  FailAllocations(true);
  EXPECT_EQ(pair.Init(2, 0, 48000), SND_Fail);
  // Allocations work again from here, since the node below has to initialise.
  FailAllocations(false);
  EXPECT_EQ(pair.lowPass.State(), nullptr);
  CSndFilterNode node;
  ASSERT_EQ(node.Init(1, 0, 48000), SND_Success);
  SndPipelineState st;  // no data: nothing happens
  node.Execute(&st);
}

}  // namespace
