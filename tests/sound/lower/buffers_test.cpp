/*
 * Checks how planar float channels become device samples, how they are mixed into a bus, how
 * buffer storage is allocated and how markers are attached to frames. The vector routines get the
 * same input as their SndConvertScalar twins and are compared exactly, so a change to the
 * arithmetic of one has to be made in the other. Tests built on LowerTest switch allocation
 * failure on with FailAllocations, and must switch it off again before a step that has to
 * allocate.
 */
#include <vector>

#include "LowerTestSupport.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndPipelineBuffer.h"

namespace {

using lowertest::LowerTest;

// Samples are scaled by 32767 and cut towards zero: 0.5 becomes 16383.5 and then 16383, and
// -0.00002 becomes about -0.66 and then 0. The limits are not symmetric: -1.0 gives -32767, while
// -1.5 (-49150.5) is held at -32768.
TEST(Int16Output, SaturatesAndTruncates) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},  {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32768},
               {0.5f, 16383}, {-0.00002f, 0},  {NAN, 0}};  // not a number: silence
  float in[8];
  int16_t out[8], twin[8];
  for (const auto& c : cases) {
    // Stereo takes the vector path, mono the scalar one: both must agree.
    for (float& v : in) v = c.in;
    SndInterleaveToInt16WithGainRamp(in, 4, out, 4, 2, 1.0f, 1.0f);
    SndConvertScalar::InterleaveToInt16WithGainRamp(in, 4, twin, 4, 2, 1.0f, 1.0f);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(out[i], c.out) << c.in;
      EXPECT_EQ(twin[i], c.out) << c.in;
    }
  }
}

// Frame k gets start + k * (end - start) / frames, so the end gain itself is not applied. A
// following buffer that starts at this end gain then continues the ramp without repeating a value.
TEST(GainRamp, AppliesStartGainAndStopsShortOfTheEnd) {
  const float in[4] = {1, 1, 1, 1};
  float out[4];
  SndConvertToFloatInterleaved(in, 4, out, 4, 1, 0.0f, 1.0f);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.25f);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_EQ(out[3], 0.75f);
  // The 16-bit stereo vector form equals its scalar twin through a ramp.
  std::vector<float> wave(2 * 37);
  // 37 frames are no multiple of four, so a loop that takes several at a time has a rest to
  // finish. The amplitude of 1.2 also drives the ramp into saturation: left frame 30 has gain 0.95
  // and comes to about -1.13.
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = sinf(0.37f * float(i)) * 1.2f;
  std::vector<int16_t> a(2 * 37), b(2 * 37);
  SndInterleaveToInt16WithGainRamp(wave.data(), 37, a.data(), 37, 2, 0.3f, 1.1f);
  SndConvertScalar::InterleaveToInt16WithGainRamp(wave.data(), 37, b.data(), 37, 2, 0.3f, 1.1f);
  EXPECT_EQ(a, b);
}

TEST(MixKernel, MatchesItsScalarTwinAndSkipsSilence) {
  std::vector<float> in(64), out(64, 0.25f), twin(64, 0.25f);
  for (int i = 0; i < 64; ++i) in[i] = cosf(0.1f * float(i));
  // The kernel adds to what the bus already holds, hence the 0.25 in both buffers. The gain grows
  // by 0.01 a sample, from 0.5 to 1.13 at the last one.
  SndMixChannelWithRamp(in.data(), out.data(), 0.5f, 0.01f, 64);
  SndConvertScalar::MixChannelWithRamp(in.data(), twin.data(), 0.5f, 0.01f, 64);
  EXPECT_EQ(out, twin);
  SndMixChannelWithRamp(in.data(), out.data(), 2.0f, 0.0f, 64);
  SndConvertScalar::MixChannelWithRamp(in.data(), twin.data(), 2.0f, 0.0f, 64);
  EXPECT_EQ(out, twin);
  // Zero times NaN is still NaN, so the bus stays unchanged only if the input is skipped rather
  // than multiplied by the zero gain.
  std::vector<float> nan(64, NAN), keep = out;
  SndMixChannelWithRamp(nan.data(), out.data(), 0.0f, 0.0f, 64);  // gain 0, increment 0: untouched
  EXPECT_EQ(out, keep);
}

// A mono voice on a stereo bus: each side gets the kernel's sums, at steady
// gains (both sides in one pass), with one side silent, and through a ramp.
TEST(MixKernel, MonoIntoStereoGivesEachSideTheKernelsSums) {
  constexpr uint32_t kN = 40;
  struct Case {
    float g0, g1, previous[4], current[4];
  };
  // Each side ramps from g0 * previous to g1 * current. The first case holds 0.7 and 0.3, the
  // second holds 0 and 0.45, and in the third the left falls from 0.7 to 0.1 while the right rises
  // from 0.3 to 0.4.
  const Case cases[] = {
      {1.0f, 1.0f, {0.7f, 0.3f}, {0.7f, 0.3f}},
      {0.5f, 0.5f, {0.0f, 0.9f}, {0.0f, 0.9f}},
      {1.0f, 0.5f, {0.7f, 0.3f}, {0.2f, 0.8f}},
  };
  std::vector<float> mono(kN);
  for (uint32_t i = 0; i < kN; ++i) mono[i] = sinf(0.3f * float(i)) * 0.8f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g1);
    std::vector<float> bus(2 * kN, 0.25f), twin = bus;
    SndAudioBuffer in, out;
    in.pData = mono.data();
    in.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
    in.uMaxFrames = in.uValidFrames = uint16_t(kN);
    out.pData = bus.data();
    out.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    // The channels lie uMaxFrames apart, so the right side starts at float 40, where the twin is
    // mixed too.
    out.uMaxFrames = uint16_t(kN);
    SndMixWithMatrices(&in, &out, c.g0, c.g1, c.previous, c.current);
    for (uint32_t o = 0; o < 2; ++o) {
      const float start = c.g0 * c.previous[o], end = c.g1 * c.current[o];
      // The step is a multiplication by 1 / kN, not a division by kN. The two can differ in the
      // last bit, and the comparison below allows no difference.
      SndConvertScalar::MixChannelWithRamp(mono.data(), twin.data() + o * kN, start, (end - start) * (1.0f / kN), kN);
    }
    EXPECT_EQ(bus, twin);
  }
}

TEST(DeviceConverters, ChooseTheirRoutineBySpeakerMask) {
  alignas(16) float in[3 * 8];
  // Every input sample has its own value, so a sample that lands in the wrong channel or frame
  // shows up.
  for (int i = 0; i < 24; ++i) in[i] = float(i + 1);
  alignas(16) float dev[3 * 8];
  SndAudioBuffer src, dst;
  src.pData = in;
  src.uMaxFrames = 8;
  src.uValidFrames = 8;
  dst.pData = dev;
  dst.uMaxFrames = 8;
  SndOutputRampState ramp;

  // Centre only: the single channel with the ramp (0.5 -> 1.0 over 8).
  src.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
  // The gain steps by 0.5 / 8 = 0.0625 a frame, and the last frame gets 0.9375.
  SndInterleaveToDevice(&ramp, &src, &dst, 0.5f, 1.0f);
  for (int f = 0; f < 8; ++f) EXPECT_FLOAT_EQ(dev[f], in[f] * (0.5f + f * 0.0625f));
  EXPECT_EQ(ramp.uFrames, 8u);

  // Stereo: front left and right interleaved.
  src.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  SndInterleaveToDevice(&ramp, &src, &dst, 1.0f, 1.0f);
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(dev[2 * f], in[f]);
    EXPECT_EQ(dev[2 * f + 1], in[8 + f]);
  }
  // Any other layout: the generic interleaver.
  src.channelConfig = SndStandardChannelConfig(SND_SPEAKER_SETUP_STEREO | SND_SPEAKER_FRONT_CENTER);
  SndInterleaveToDevice(&ramp, &src, &dst, 2.0f, 2.0f);
  // Frame 1 of channel 2, for example, is in[17] = 18 and arrives doubled as dev[5] = 36.
  for (int f = 0; f < 8; ++f)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dev[3 * f + c], 2.0f * in[c * 8 + f]);
  EXPECT_EQ(dst.uValidFrames, 8);

  // Non-interleaved device output keeps the channels apart.
  SndCopyToDeviceNonInterleaved(&ramp, &src, &dst, 1.0f, 1.0f);
  // The buffer still held the doubled, interleaved samples, so equality here means that this call
  // rewrote them, with channel c starting at float c * 8.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(dev[i], in[i]);
}

TEST(Interleave32, RoundTrips) {
  uint32_t planar[3 * 5], inter[3 * 5], back[3 * 5] = {};
  // Whole numbers serve as samples because the routines move 32-bit words without doing arithmetic
  // on them. Channel 1 starts at 5.
  for (uint32_t i = 0; i < 15; ++i) planar[i] = i;
  SndAudioBuffer a, b, c;
  a.pData = planar;
  a.channelConfig = SndAnonymousChannelConfig(3);
  a.uMaxFrames = a.uValidFrames = 5;
  // Copying the descriptor carries over the layout and frame counts; each copy must then be
  // pointed at its own memory.
  b = a;
  b.pData = inter;
  c = a;
  c.pData = back;
  SndInterleave32(&a, &b);
  EXPECT_EQ(inter[1], 5u);  // frame 0, channel 1
  EXPECT_EQ(inter[3], 1u);  // frame 1, channel 0
  SndDeinterleave32(&b, &c);
  EXPECT_EQ(memcmp(planar, back, sizeof back), 0);
}

TEST_F(LowerTest, StorageAndPairedBuffers) {
  SndAudioBuffer b;
  ASSERT_EQ(b.AllocStorage(256, SND_CHANNEL_CONFIG_STEREO), SND_Success);
  EXPECT_EQ(uintptr_t(b.pData) % 16, 0u);
  EXPECT_EQ(b.uMaxFrames, 256);
  EXPECT_EQ(b.Channel(1), static_cast<float*>(b.pData) + 256);
  b.FreeStorage();
  EXPECT_EQ(b.pData, nullptr);
  b.FreeStorage();  // empty: fine

  SndPairedBuffer p;
  ASSERT_EQ(SndAllocPairedBuffer(&p, 2, 6), SND_Success);  // rows padded to 8 floats
  EXPECT_EQ(p.pFirst, static_cast<float*>(p.pAlloc));
  // One allocation holds both matrices: two rows of 8 floats, then the second matrix 16 floats (64
  // bytes) in, which keeps it aligned to 16 bytes.
  EXPECT_EQ(p.pSecond, p.pFirst + 2 * 8);
  EXPECT_EQ(uintptr_t(p.pSecond) % 16, 0u);
  EXPECT_EQ(SndReleasePairedBuffer(&p), 0);
  EXPECT_EQ(p.pAlloc, nullptr);
  EXPECT_EQ(p.pSecond, nullptr);
}

// The mono layout and the 7 frames are set beforehand to show that a failed AllocStorage leaves
// the old description alone. The list is initialised while memory is still available, so that the
// later failure is that of the label's own allocation.
TEST_F(LowerTest, AllocationFailuresLeaveNothingHalfMade) {
  SndAudioBuffer b;
  b.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
  b.uMaxFrames = 7;
  SndPairedBuffer p;
  SndSourceMarkerList list;
  ASSERT_EQ(list.Init(2), SND_Success);

  FailAllocations(true);
  EXPECT_EQ(b.AllocStorage(256, SND_CHANNEL_CONFIG_STEREO), SND_InsufficientMemory);
  EXPECT_EQ(b.pData, nullptr);
  EXPECT_EQ(b.uMaxFrames, 7);
  EXPECT_EQ(b.channelConfig, SND_CHANNEL_CONFIG_MONO_CENTER);
  // This one reports a plain SND_Fail, unlike the other allocating calls here, which answer
  // SND_InsufficientMemory.
  EXPECT_EQ(SndAllocPairedBuffer(&p, 2, 2), SND_Fail);
  EXPECT_EQ(p.pAlloc, nullptr);
  SndSourceMarkerList other;
  EXPECT_EQ(other.Init(3), SND_InsufficientMemory);
  EXPECT_EQ(other.uCount, 0u);
  EXPECT_EQ(list.SetLabel(0, "intro", 5), SND_InsufficientMemory);
  EXPECT_EQ(list.pMarkers[0].szLabel, nullptr);
  FailAllocations(false);

  // The length counts, not the terminator of the text: five characters are taken and the "!" is
  // dropped.
  EXPECT_EQ(list.SetLabel(1, "outro!", 5), SND_Success);
  EXPECT_STREQ(list.pMarkers[1].szLabel, "outro");
  list.Term();
  EXPECT_EQ(list.uCount, 0u);
}

TEST_F(LowerTest, CopyMarkersInRangeAppendsAtTheFrameStart) {
  CSndVoiceInstance a, b;
  SndPipelineBuffer dst, src;
  SndSourceMarkerList two, three;
  ASSERT_EQ(two.Init(2), SND_Success);
  two.pMarkers[0] = {1, 3, nullptr};
  two.pMarkers[1] = {2, 9, nullptr};
  a.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
  dst.uValidFrames = 16;
  two.FillBuffer(&a, &dst, 0);
  ASSERT_EQ(dst.uNumMarkers, 2);

  ASSERT_EQ(three.Init(3), SND_Success);
  three.pMarkers[0] = {7, 100, nullptr};
  three.pMarkers[1] = {8, 140, nullptr};
  three.pMarkers[2] = {9, 300, nullptr};
  b.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
  src.uValidFrames = 512;
  three.FillBuffer(&b, &src, 0);
  ASSERT_EQ(src.uNumMarkers, 3);

  // The range covers 120 up to 184, which leaves out 100 and 300. The copied marker lands at
  // position 0, not at 140 - 120 = 20, and keeps the context of the voice it came from.
  dst.CopyMarkersInRange(src, 120, 64);  // only the marker at 140
  ASSERT_EQ(dst.uNumMarkers, 3);
  EXPECT_EQ(dst.pMarkers[0].marker.uIdentifier, 1u);
  EXPECT_EQ(dst.pMarkers[1].marker.uIdentifier, 2u);
  EXPECT_EQ(dst.pMarkers[2].marker.uIdentifier, 8u);
  EXPECT_EQ(dst.pMarkers[2].uPositionInBuffer, 0u);
  EXPECT_EQ(dst.pMarkers[2].pContext, &b);

  dst.CopyMarkersInRange(src, 400, 10);  // nothing in range: unchanged
  EXPECT_EQ(dst.uNumMarkers, 3);
  FailAllocations(true);
  // When the larger array cannot be had, the markers already in dst are given up as well. That is
  // why only src is released below.
  dst.CopyMarkersInRange(src, 0, 512);
  FailAllocations(false);
  EXPECT_EQ(dst.uNumMarkers, 0);
  EXPECT_EQ(dst.pMarkers, nullptr);

  src.ReleaseMarkers();
  two.Term();
  three.Term();
}

TEST_F(LowerTest, FillBufferFindsTheMarkersOfTheFrame) {
  CSndVoiceInstance inst;
  SndSourceMarkerList list;
  ASSERT_EQ(list.Init(3), SND_Success);
  list.pMarkers[0] = {1, 10, nullptr};
  list.pMarkers[1] = {2, 500, nullptr};
  list.pMarkers[2] = {3, 1100, nullptr};
  SndPipelineBuffer buf;
  buf.uValidFrames = 512;
  list.FillBuffer(&inst, &buf, 1024);
  EXPECT_EQ(buf.uNumMarkers, 0) << "the instance did not ask for markers";
  inst.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
  list.FillBuffer(&inst, &buf, 1024);
  ASSERT_EQ(buf.uNumMarkers, 1);
  // The buffer covers source frames 1024 up to 1536, so the marker at 1100 sits at 1100 - 1024 =
  // 76.
  EXPECT_EQ(buf.pMarkers[0].uPositionInBuffer, 76u);
  EXPECT_EQ(buf.pMarkers[0].marker.uIdentifier, 3u);
  EXPECT_EQ(buf.pMarkers[0].pContext, &inst);
  EXPECT_EQ(list.Nearest(700)->uIdentifier, 2u);
  // 800 is 300 frames from both 500 and 1100, and the earlier entry wins; one frame further the
  // distances are 301 and 299.
  EXPECT_EQ(list.Nearest(800)->uIdentifier, 2u);  // first of equals
  EXPECT_EQ(list.Nearest(801)->uIdentifier, 3u);
  buf.ReleaseMarkers();
  list.Term();
  EXPECT_EQ(list.Nearest(5), nullptr);
}

}  // namespace
