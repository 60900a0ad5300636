/*
 * Tests the resampler, which reads 16-bit or float media at a fractional position and blends two
 * neighbouring frames per output frame. Input and Output build buffers in the layouts it expects;
 * a test sets the pitch and m_requestedFrames and then calls Execute, which lowers the input's
 * valid count as it consumes. Position, ramp count and the last sample of each channel live in the
 * resampler, so a stream can go on over several inputs. Expected values come from hand
 * calculation, from a double-precision model, or from the generic routine that the specialised
 * ones must match.
 */
#include <string.h>

#include <vector>

#include "LowerTestSupport.h"
#include "sound/lower/SndResampler.h"

namespace {

using lowertest::Float32;
using lowertest::LowerTest;
using lowertest::Pcm16;

// Input of `frames` frames in the format's layout, with values v(f, c).
struct Input {
  // Owns the samples that buf.pData points to, so a copied Input would still point into the
  // original's storage.
  std::vector<uint8_t> bytes;
  SndAudioBuffer buf;
  bool is16;
  uint32_t channels;
  Input(const SndAudioFormat& fmt, uint32_t frames, float (*v)(uint32_t, uint32_t))
      : is16(fmt.BitsPerSample() == 16), channels(fmt.NumChannels()) {
    // Four bytes per sample suit both formats; 16-bit media uses only half of them.
    bytes.assign(size_t(frames) * channels * 4, 0);
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels; ++c) {
        // 16-bit media is interleaved, with frame f and channel c at f * channels + c. Float media
        // is planar, with each channel in a run of its own.
        if (is16)
          reinterpret_cast<int16_t*>(bytes.data())[f * channels + c] = int16_t(v(f, c) * 32767.0f);
        else
          reinterpret_cast<float*>(bytes.data())[size_t(c) * frames + f] = v(f, c);
      }
    buf.pData = bytes.data();
    buf.channelConfig = fmt.channelConfig;
    // The counts are 16 bits wide, so an Input can hold at most 65,535 frames.
    buf.uMaxFrames = buf.uValidFrames = uint16_t(frames);
  }
  // Frame f, channel c as the resampler reads it (16-bit as integers).
  double At(uint32_t f, uint32_t c) const {
    if (is16) return reinterpret_cast<const int16_t*>(bytes.data())[f * channels + c];
    // The distance between channels is uMaxFrames. Execute lowers uValidFrames, so that field
    // would give wrong addresses after a call.
    return reinterpret_cast<const float*>(bytes.data())[size_t(c) * buf.uMaxFrames + f];
  }
};

struct Output {
  std::vector<float> data;
  SndAudioBuffer buf;
  // No test signal comes near -9, so a sample that was never written stands out.
  Output(uint32_t frames, uint32_t channels) : data(size_t(frames) * channels, -9.0f) {
    buf.pData = data.data();
    buf.channelConfig = SndAnonymousChannelConfig(channels);
    buf.uMaxFrames = uint16_t(frames);
  }
  float At(uint32_t f, uint32_t c) const { return data[size_t(c) * buf.uMaxFrames + f]; }
};

// Each channel has its own phase and level, so swapped channels can't pass unnoticed.
float Wave(uint32_t f, uint32_t c) { return 0.9f * sinf(0.05f * float(f) + float(c)) / float(c + 1); }
// A rising line that falls back to -0.3 every 200 frames.
float RampValue(uint32_t f, uint32_t) { return float(f % 200) / 256.0f - 0.3f; }

TEST_F(LowerTest, EqualRatesPassSamplesUnchanged) {
  CSndResampler r;
  ASSERT_EQ(r.Init(Pcm16(48000, 1), 48000), SND_Success);
  // The first pitch after Init applies at once, even with interpolation on; only later changes
  // start a ramp.
  r.SetPitch(0.0f, true);
  EXPECT_EQ(r.CurrentStep(), 0x10000u);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_BYPASS);
  Input in(Pcm16(48000, 1), 512, Wave);
  Output out(512, 1);
  // Execute reads the frame count from this member, so it must be set before the call.
  r.m_requestedFrames = 512;
  EXPECT_EQ(r.Execute(&in.buf, &out.buf), SND_DataReady);
  // The factor is 1 / 32768, which brings 16-bit samples to the range of -1 to just under 1. The
  // comparison is exact because no blending takes place.
  for (uint32_t f = 0; f < 512; ++f) ASSERT_EQ(out.At(f, 0), float(in.At(f, 0)) * 0.000030517578f);
  r.Term();
}

TEST_F(LowerTest, HalfRateMediaInterpolatesMidpointsAndContinuesAcrossInputs) {
  CSndResampler r;
  const SndAudioFormat fmt = Float32(24000, 1);
  ASSERT_EQ(r.Init(fmt, 48000), SND_Success);
  r.SetPitch(0.0f, true);
  EXPECT_EQ(r.CurrentStep(), 0x8000u);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_FIXED);
  Input in(fmt, 512, RampValue);
  Output out(2048, 1);
  r.m_requestedFrames = 2048;
  EXPECT_EQ(r.Execute(&in.buf, &out.buf), SND_DataNeeded);
  // Output n stands at input n / 2 and needs the frame after it too. Output 1021 at 510.5 uses
  // frames 510 and 511, while output 1022 stands on 511 and has to wait for the next input.
  EXPECT_EQ(out.buf.uValidFrames, 1022);
  EXPECT_EQ(in.buf.uValidFrames, 0);
  // The position is relative to the next input, and a whole part of 0 means that the left
  // neighbour is the stored sample.
  EXPECT_EQ(r.Position(), 0u);
  EXPECT_EQ(out.At(0, 0), float(in.At(0, 0)));
  EXPECT_EQ(out.At(1, 0), float((in.At(0, 0) + in.At(1, 0)) / 2));
  EXPECT_EQ(out.At(2, 0), float(in.At(1, 0)));
  // The next input starts from the stored last sample.
  Input next(fmt, 8, Wave);
  // The same output buffer is passed again, and writing goes on at frame 1022 where the first call
  // stopped.
  EXPECT_EQ(r.Execute(&next.buf, &out.buf), SND_DataNeeded);
  EXPECT_EQ(out.At(1022, 0), float(in.At(511, 0)));
  EXPECT_FLOAT_EQ(out.At(1023, 0), float((in.At(511, 0) + next.At(0, 0)) / 2));
  EXPECT_EQ(out.At(1024, 0), float(next.At(0, 0)));
  r.Term();
}

TEST_F(LowerTest, OctaveUpConsumesTwoInputFramesPerOutputFrame) {
  CSndResampler r;
  ASSERT_EQ(r.Init(Float32(48000, 2), 48000), SND_Success);
  r.SetPitch(1200.0f, true);
  EXPECT_EQ(r.CurrentStep(), 0x20000u);
  Input in(Float32(48000, 2), 4096, Wave);
  // Only half of the buffer is valid, so the second channel is found correctly only if its start
  // is taken from uMaxFrames, here 4096.
  in.buf.uValidFrames = 2048;
  Output out(1024, 2);
  r.m_requestedFrames = 1024;
  EXPECT_EQ(r.Execute(&in.buf, &out.buf), SND_DataReady);
  EXPECT_EQ(in.buf.uValidFrames, 0);
  // At two input frames per output frame, output 5 falls exactly on input 10 and needs no
  // blending.
  EXPECT_EQ(out.At(5, 1), float(in.At(10, 1)));
  r.Term();
}

TEST_F(LowerTest, PitchChangesRampOver1024FramesAndRestartFromTheStepReached) {
  CSndResampler r;
  const SndAudioFormat fmt = Float32(48000, 1);
  ASSERT_EQ(r.Init(fmt, 48000), SND_Success);
  r.SetPitch(0.0f, true);
  // The second change is the one that ramps, from step 0x10000 towards 0x20000.
  r.SetPitch(1200.0f, true);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_RAMP);
  Input in(fmt, 8000, Wave);
  Output out(512, 1);
  r.m_requestedFrames = 512;
  r.Execute(&in.buf, &out.buf);
  EXPECT_EQ(r.RampCount(), 512u);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_RAMP);
  // Halfway through the ramp the step is the mean of both ends, 0x18000 or one and a half input
  // frames per output frame.
  const uint32_t reached = uint32_t((uint64_t(0x10000) * 512 + uint64_t(0x20000) * 512) / 1024);
  // A change in mid-ramp starts from the step reached.
  r.SetPitch(-1200.0f, true);
  EXPECT_EQ(r.CurrentStep(), reached);
  EXPECT_EQ(r.TargetStep(), 0x8000u);
  // The new ramp counts its own 1024 frames from 0, whatever was left of the old one.
  EXPECT_EQ(r.RampCount(), 0u);
  Output more(1024, 1);
  r.m_requestedFrames = 1024;
  r.Execute(&in.buf, &more.buf);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_FIXED) << "the ramp ends after exactly 1024 frames";
  EXPECT_EQ(r.CurrentStep(), 0x8000u);

  // Without interpolation the step jumps at once.
  r.SetPitch(1200.0f, false);
  EXPECT_EQ(r.CurrentStep(), 0x20000u);
  EXPECT_EQ(r.Mode(), SND_PITCH_MODE_FIXED);
  r.Term();
}

TEST_F(LowerTest, InputRunningOutMidFrameContinuesSeamlessly) {
  for (SndAudioFormat fmt : {Pcm16(44100, 2), Float32(32000, 3)}) {
    CSndResampler whole, split;
    ASSERT_EQ(whole.Init(fmt, 48000), SND_Success);
    ASSERT_EQ(split.Init(fmt, 48000), SND_Success);
    whole.SetPitch(-250.0f, true);
    split.SetPitch(-250.0f, true);
    // One frame of output uses about 814 of the 900 input frames at 44.1 kHz and about 591 at 32
    // kHz, so the single input is enough for both formats.
    Input a(fmt, 900, Wave), b(fmt, 900, Wave);
    const uint32_t ch = fmt.NumChannels();
    Output o1(1024, ch), o2(1024, ch);
    whole.m_requestedFrames = split.m_requestedFrames = 1024;
    EXPECT_EQ(whole.Execute(&a.buf, &o1.buf), SND_DataReady);
    // The same media in three pieces.
    SNDRESULT res = SND_DataNeeded;
    // The pieces hold 300 frames, so the 32 kHz media is done after the second and the 44.1 kHz
    // media needs the third. That is why the loop also stops on the result.
    for (uint32_t p = 0; p < 3 && res == SND_DataNeeded; ++p) {
      Input part(fmt, 300, Wave);
      // Shift the piece to frames 300 p ...
      for (uint32_t f = 0; f < 300; ++f)
        for (uint32_t c = 0; c < ch; ++c) {
          // Interleaved media moves by whole frames. In the planar case below, the channels are
          // 300 frames apart in the piece but 900 in the source.
          if (part.is16)
            reinterpret_cast<int16_t*>(part.bytes.data())[f * ch + c] =
                reinterpret_cast<int16_t*>(b.bytes.data())[(300 * p + f) * ch + c];
          else
            reinterpret_cast<float*>(part.bytes.data())[c * 300 + f] =
                reinterpret_cast<float*>(b.bytes.data())[c * 900 + 300 * p + f];
        }
      res = split.Execute(&part.buf, &o2.buf);
      // More data may be asked for only when the current piece is used up; leftover frames would
      // be lost with it.
      if (p < 2 && res == SND_DataNeeded) EXPECT_EQ(part.buf.uValidFrames, 0);
    }
    EXPECT_EQ(res, SND_DataReady);
    // Compared without tolerance: splitting the input must not change a single output value.
    EXPECT_EQ(o1.data, o2.data);
    whole.Term();
    split.Term();
  }
}

// The N-channel rule in double precision, from a resampler's state.
std::vector<double> Model(const CSndResampler& r, const Input& in, const std::vector<double>& prev, uint32_t n,
                          uint32_t mode) {
  const uint32_t ch = in.channels;
  std::vector<double> out(size_t(n) * ch, 0.0);
  // The model reads raw integers for 16-bit media, so the scale is applied after blending.
  const double scale = in.is16 ? 1.0 / 32768.0 : 1.0;
  if (mode == SND_PITCH_MODE_BYPASS) {
    for (uint32_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < ch; ++c) out[size_t(c) * n + f] = in.At(f, c) * scale;
    return out;
  }
  // The model starts from the resampler's present state, so it has to run before the Execute it
  // predicts.
  uint64_t pos = r.Position();
  uint32_t count = r.RampCount();
  uint32_t step = r.CurrentStep();
  for (uint32_t f = 0; f < n; ++f) {
    if (mode == SND_PITCH_MODE_RAMP && count < 1024) {
      ++count;
      // The ramp blends from CurrentStep, which keeps the starting step while a ramp runs, towards
      // the target. At count 1 that is 1023 parts start and 1 part target.
      step = uint32_t((uint64_t(r.CurrentStep()) * (1024 - count) + uint64_t(count) * r.TargetStep()) / 1024);
    } else if (mode == SND_PITCH_MODE_RAMP) {
      step = r.TargetStep();
    }
    // The upper bits pick the right-hand neighbour and the low 16 bits the fraction. Position
    // 0x18000 gives i = 1 and frac = 0.5, the midpoint of input frames 0 and 1.
    const uint32_t i = uint32_t(pos >> 16);
    const double frac = double(pos & 0xFFFF) / 65536.0;
    for (uint32_t c = 0; c < ch; ++c) {
      // At i = 0 the left neighbour belongs to the previous input, so it comes from prev.
      const double a = i ? in.At(i - 1, c) : prev[c];
      out[size_t(c) * n + f] = (a + (in.At(i, c) - a) * frac) * scale;
    }
    // The step is added after the sample is made, so a changed step first shows in the next frame.
    pos += step;
  }
  return out;
}

TEST_F(LowerTest, EveryFormatAndModeFollowsTheNChannelRule) {
  // The format index is the channel group plus 4 for float: 0 to 3 are 16-bit with 1, 2, 3 and 6
  // channels, and 4 to 7 are float with the same counts.
  const uint32_t channelsOf[4] = {1, 2, 3, 6};
  for (uint32_t index = 0; index < 8; ++index) {
    for (uint32_t mode = 0; mode < 3; ++mode) {
      const uint32_t ch = channelsOf[index % 4];
      // The fixed mode needs unequal rates. Bypass needs equal rates and no pitch, and the ramp
      // begins from there.
      const uint32_t rate = mode == SND_PITCH_MODE_FIXED ? 44100 : 48000;
      const SndAudioFormat fmt = index < 4 ? Pcm16(rate, ch) : Float32(rate, ch);
      CSndResampler r;
      ASSERT_EQ(r.Init(fmt, 48000), SND_Success);
      ASSERT_EQ(r.FormatIndexValue(), index);
      r.SetPitch(mode == SND_PITCH_MODE_FIXED ? 100.0f : 0.0f, true);
      if (mode == SND_PITCH_MODE_RAMP) r.SetPitch(700.0f, true);
      ASSERT_EQ(r.Mode(), mode) << index;
      // Some history: the previous samples come from a first input.
      Input first(fmt, 40, RampValue);
      Output warm(64, ch);
      // 64 frames can't be made from 40 in any of the three modes, so the whole input is used and
      // its frame 39 becomes the stored sample.
      r.m_requestedFrames = 64;
      r.Execute(&first.buf, &warm.buf);
      // The next call writes to a new buffer, so the output offset left by the unfinished one is
      // cleared while position, ramp and stored samples stay.
      r.m_outputOffset = 0;
      std::vector<double> prev(ch);
      for (uint32_t c = 0; c < ch; ++c) prev[c] = first.At(39, c);

      Input in(fmt, 600, Wave);
      const uint32_t n = 256;
      const std::vector<double> expect = Model(r, in, prev, n, r.Mode());
      Output out(n, ch);
      r.m_requestedFrames = n;
      ASSERT_EQ(r.Execute(&in.buf, &out.buf), SND_DataReady);
      // 16-bit media with three or six channels stays interleaved in bypass, so its output is
      // addressed by frame first. Mono has no order to keep, and stereo is already split.
      const bool interleaved = index == 2 || index == 3 ? mode == SND_PITCH_MODE_BYPASS : false;
      for (uint32_t f = 0; f < n; ++f)
        for (uint32_t c = 0; c < ch; ++c) {
          const float got = interleaved ? out.data[f * ch + c] : out.At(f, c);
          ASSERT_NEAR(got, expect[size_t(c) * n + f], 2e-6) << "index " << index << " mode " << mode << " f " << f;
        }
      r.Term();
    }
  }
}

// A ramp lasts 1024 / (48000 / output rate) frames, 1024 above 48 kHz, and
// may end inside a frame (2048-frame buffers, or output at 24 kHz): the frames after its end
// go on from where it stopped, neither overwriting what it wrote nor
// skipping the input it read. Three pulls against the double-precision rule.
TEST_F(LowerTest, APitchRampEndingInsideAFrameContinuesSeamlessly) {
  for (uint32_t frames : {512u, 1024u, 2048u}) {
    for (uint32_t rate : {24000u, 44100u, 48000u, 96000u}) {
      SCOPED_TRACE(testing::Message() << frames << " frames at " << rate << " Hz");
      const SndAudioFormat fmt = Float32(48000, 1);
      CSndResampler r;
      ASSERT_EQ(r.Init(fmt, rate), SND_Success);
      r.SetPitch(0.0f, true);
      r.SetPitch(700.0f, true);
      ASSERT_EQ(r.Mode(), SND_PITCH_MODE_RAMP);
      Input in(fmt, 30000, Wave);
      // Integer division gives 2 at 24 kHz, so the ramp takes 512 frames there, and 1 at 44.1 and
      // 48 kHz. Above 48 kHz it would give 0, hence the fixed 1.
      const uint32_t increment = rate > 48000 ? 1 : 48000 / rate;
      // The rule: each frame interpolates at the position, then the step
      // moves one increment of the ramp until it reaches the target.
      std::vector<double> expect;
      uint64_t pos = r.Position();
      uint32_t count = r.RampCount();
      for (uint32_t f = 0; f < 3 * frames; ++f) {
        uint32_t step = r.TargetStep();
        // Once the count is 1024 no further increment fits, and the step stays at the target.
        if (count + increment <= 1024) {
          count += increment;
          step = uint32_t((uint64_t(r.CurrentStep()) * (1024 - count) + uint64_t(count) * r.TargetStep()) / 1024);
        }
        const uint32_t i = uint32_t(pos >> 16);
        const double a = i ? in.At(i - 1, 0) : 0.0;
        expect.push_back(a + (in.At(i, 0) - a) * double(pos & 0xFFFF) / 65536.0);
        pos += step;
      }
      for (uint32_t pull = 0; pull < 3; ++pull) {
        Output out(frames, 1);
        // The input is shared by all three pulls and keeps its unread frames, while each pull
        // starts a new output at offset 0.
        r.m_requestedFrames = frames;
        r.m_outputOffset = 0;
        ASSERT_EQ(r.Execute(&in.buf, &out.buf), SND_DataReady);
        ASSERT_EQ(out.buf.uValidFrames, frames);
        for (uint32_t f = 0; f < frames; ++f)
          ASSERT_NEAR(out.At(f, 0), expect[pull * frames + f], 2e-6) << "pull " << pull << " frame " << f;
      }
      // Even the shortest case, 3 pulls of 512 frames, exceeds the longest ramp of 1024 frames.
      EXPECT_EQ(r.Mode(), SND_PITCH_MODE_FIXED);
      r.Term();
    }
  }
}

TEST_F(LowerTest, MonoAndStereoRoutinesEqualTheNChannelRuleBitForBit) {
  for (uint32_t index : {0u, 1u, 4u, 5u}) {
    for (uint32_t mode : {1u, 2u}) {
      // Indexes 0 and 4 are mono, 1 and 5 stereo, in 16-bit and float.
      const uint32_t ch = index % 4 + 1;
      const SndAudioFormat fmt = index < 4 ? Pcm16(22050, ch) : Float32(22050, ch);
      CSndResampler a, b;
      ASSERT_EQ(a.Init(fmt, 48000), SND_Success);
      ASSERT_EQ(b.Init(fmt, 48000), SND_Success);
      for (CSndResampler* r : {&a, &b}) {
        r->SetPitch(30.0f, true);
        if (mode == 2) r->SetPitch(-523.0f, true);
        r->m_requestedFrames = 700;
        // Below 0x10000 the whole part is 0, so the first output blends the stored sample with
        // input frame 0.
        r->m_position = 0x3456;  // the stored previous sample is read first
        // Both stores are set because the format decides which of them is read.
        r->m_prevFloat[0] = 0.25f;
        r->m_prev16[0] = 8191;
      }
      Input ia(fmt, 500, Wave), ib(fmt, 500, Wave);
      Output oa(700, ch), ob(700, ch);
      // The routines are called directly, so the specialised and the generic code run on equal
      // states without Execute choosing between them.
      const SNDRESULT ra = CSndResampler::Routine(mode, index)(&ia.buf, &oa.buf, 700, &a);
      const SNDRESULT rb = CSndResampler::GenericRoutine(mode, index >= 4)(&ib.buf, &ob.buf, 700, &b);
      EXPECT_EQ(ra, rb);
      // The whole buffers are compared, including frames that were not written and still hold the
      // -9 fill.
      EXPECT_EQ(memcmp(oa.data.data(), ob.data.data(), oa.data.size() * sizeof(float)), 0)
          << "index " << index << " mode " << mode;
      EXPECT_EQ(a.Position(), b.Position());
      EXPECT_EQ(ia.buf.uValidFrames, ib.buf.uValidFrames);
      a.Term();
      b.Term();
    }
  }
}

// Mono 16-bit at a fixed step goes four frames at a time: full-scale
// neighbours, fractions on both sides of one half and input running out
// inside the frame give the N-channel rule's samples, position and
// leftover input, and the exact integer blend of the two neighbours.
TEST_F(LowerTest, MonoSixteenBitFixedStepsEqualTheRuleAtFullScale) {
  // Puts the extremes next to each other, where the difference reaches 65,535 and no longer fits
  // in 16 bits. Its length of 11 is no multiple of four, so the values shift through a group of
  // four frames.
  const int16_t pattern[] = {-32768, 32767, -32768, -32768, 0, 1, -1, 32767, 32767, 12345, -32768};
  const SndAudioFormat fmt = Pcm16(44100, 1);
  for (uint32_t step : {0x8000u, 0x7FFFu, 0x8001u, 0xEB33u, 0x10001u, 0x1FFFFu, 0x2345u}) {
    // Whether the input lasts also depends on the step: 700 outputs at 0x1FFFF need about 1400
    // frames, so even 1000 run out, while at 0x2345 fewer than 100 are needed.
    for (uint32_t frames : {1000u, 300u}) {  // enough input, and input running out
      SCOPED_TRACE(::testing::Message() << "step " << step << " input " << frames);
      std::vector<int16_t> media(frames);
      for (uint32_t f = 0; f < frames; ++f) media[f] = pattern[f % 11];
      std::vector<int16_t> mediaB = media;
      CSndResampler a, b;
      ASSERT_EQ(a.Init(fmt, 48000), SND_Success);
      ASSERT_EQ(b.Init(fmt, 48000), SND_Success);
      for (CSndResampler* r : {&a, &b}) {
        // The step is set directly, as a pitch in cents would not hit values such as 0x7FFF and
        // 0x8001 exactly.
        r->m_currentStep = r->m_targetStep = step;
        r->m_requestedFrames = 700;
        r->m_position = 0x8000;  // the stored previous sample is read first
        r->m_prev16[0] = -32768;
      }
      SndAudioBuffer ia, ib;
      ia.pData = media.data();
      ib.pData = mediaB.data();
      for (SndAudioBuffer* in : {&ia, &ib}) {
        in->channelConfig = fmt.channelConfig;
        in->uMaxFrames = in->uValidFrames = uint16_t(frames);
      }
      Output oa(700, 1), ob(700, 1);
      const SNDRESULT ra = CSndResampler::Routine(SND_PITCH_MODE_FIXED, 0)(&ia, &oa.buf, 700, &a);
      const SNDRESULT rb = CSndResampler::GenericRoutine(SND_PITCH_MODE_FIXED, false)(&ib, &ob.buf, 700, &b);
      EXPECT_EQ(ra, rb);
      ASSERT_EQ(oa.buf.uValidFrames, ob.buf.uValidFrames);
      EXPECT_EQ(memcmp(oa.data.data(), ob.data.data(), oa.data.size() * sizeof(float)), 0);
      EXPECT_EQ(a.Position(), b.Position());
      EXPECT_EQ(ia.uValidFrames, ib.uValidFrames);
      uint64_t pos = 0x8000;
      for (uint32_t f = 0; f < oa.buf.uValidFrames; ++f, pos += step) {
        const uint32_t i = uint32_t(pos >> 16), frac = uint32_t(pos & 0xFFFF);
        // Signed 64-bit arithmetic is needed because frac is unsigned and would turn a negative
        // 32-bit sample into a huge positive number.
        const int64_t prev = i ? media[i - 1] : -32768, blend = prev * (65536 - frac) + int64_t(media[i]) * frac;
        // The factor is 2 to the power of -31, for 15 bits of sample and 16 of fraction. In frame
        // 0 both neighbours are -32768, so the blend is -2147483648 and the output exactly -1.
        ASSERT_EQ(oa.At(f, 0), float(blend) * 4.656612873077393e-10f) << "frame " << f;
      }
      a.Term();
      b.Term();
    }
  }
}

TEST_F(LowerTest, UnreadableFormatsAreRefusedAtInit) {
  CSndResampler r;
  SndAudioFormat f24 = Pcm16(48000, 2);
  // Stereo with 24 bits takes 6 bytes per frame, and no format index exists for it.
  f24.Set(48000, SND_CHANNEL_CONFIG_STEREO, 24, 6, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  EXPECT_EQ(CSndResampler::FormatIndex(f24), SND_RESAMPLER_FORMAT_UNSUPPORTED);
  EXPECT_EQ(r.Init(f24, 48000), SND_Fail);
  EXPECT_EQ(r.Init(Pcm16(0, 2), 48000), SND_Fail);
  EXPECT_EQ(r.Init(Pcm16(48000, 0), 48000), SND_Fail);
  // The output rate must not be zero either, as the step is the ratio of the media rate to it.
  EXPECT_EQ(r.Init(Pcm16(48000, 2), 0), SND_Fail);
}

TEST(ResamplerStep, SaturatesInsteadOfWrapping) {
  // The first argument is the ratio of the rates, the second the pitch in cents; a step of 0x10000
  // is one input frame per output frame.
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, 0.0f), 0x10000u);
  EXPECT_EQ(CSndResampler::StepFromPitch(0.5f, 0.0f), 0x8000u);
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, 1200.0f), 0x20000u);
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, 16800.0f), 0x40000000u);  // 14 octaves: 2^30 still fits
  // Over 33 octaves up, far beyond 32 bits, so the largest step is returned.
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, 40000.0f), 0xFFFFFFFFu);
  // The ratio alone would fit, but two octaves on top make it 80,000, and the whole part has room
  // for only 65,535.
  EXPECT_EQ(CSndResampler::StepFromPitch(20000.0f, 2400.0f), 0xFFFFFFFFu);
  // However low the pitch, the input moves on; a pitch that is not a
  // number leaves the rate as it is.
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, -100000.0f), 1u);
  // Two to the power of minus infinity is 0, which is raised to the smallest step.
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, -INFINITY), 1u);
  EXPECT_EQ(CSndResampler::StepFromPitch(1.0f, NAN), 0x10000u);
}

}  // namespace
