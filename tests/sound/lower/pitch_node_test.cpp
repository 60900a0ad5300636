/*
 * Drives a pitch node the way a voice does and compares the frames it delivers with the media
 * behind them. Rig connects a test source and an instance to the node; a test then calls Init,
 * pulls frames of 1024 through the voice and calls ReleaseOutput before it pulls again. Node,
 * source and voice share the instance, whose start offset, owed seek and pitch steer the pull. The
 * tests cover the start within a frame, skips, the end of the media, chaining to a next instance,
 * markers and virtual voices.
 */
#include <vector>

#include "LowerTestSupport.h"

namespace {

using lowertest::Float32;
using lowertest::LowerTest;
using lowertest::Pcm16;
using lowertest::Sine;
using lowertest::TestSource;
using lowertest::TestVoice;

// An instance whose first frame has no lead-in.
CSndVoiceInstance StartNow() {
  CSndVoiceInstance inst;
  // The lead-in is the offset plus one frame of 1024, so -1024 leaves 0 silent frames, while the
  // -924 used below leaves 100.
  inst.iFrameOffset = -1024;
  return inst;
}

// Holds plain pointers to the source and the instance, so both must be declared before the Rig in
// a test and thus outlive it. Init is left to the test because it needs the format, and because a
// next instance may have to be set first.
struct Rig {
  TestVoice voice;
  CSndPitchNode pitch;
  SndPipelineState st;
  Rig(TestSource* src, CSndVoiceInstance* inst) {
    voice.source = src;
    voice.current = inst;
    pitch.SetVoice(&voice);
    pitch.SetSource(src);
  }
  // Many tests have already released the output by this point, so ReleaseOutput has to accept a
  // second call. It comes before Term because an output may still be out when a test ends early.
  ~Rig() {
    pitch.ReleaseOutput();
    pitch.Term();
  }
};

TEST_F(LowerTest, LeadInDelaysTheStartWithinTheFrame) {
  TestSource src(Float32(48000, 2), Sine(3000, 2, 440, 48000), 256);
  CSndVoiceInstance inst;
  inst.iFrameOffset = -(1024 - 100);  // starts 100 frames into this frame
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  const SndPipelineBuffer& out = rig.st.buffer;
  // The frame is full despite the late start: 100 frames of silence plus 924 of media.
  ASSERT_EQ(out.uValidFrames, 1024);
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t f = 0; f < 100; ++f) ASSERT_EQ(out.Channel(c)[f], 0.0f);
    // Media and output both run at 48 kHz with no pitch, so the samples must come through exactly.
    for (uint32_t f = 100; f < 1024; ++f) ASSERT_EQ(out.Channel(c)[f], src.At(f - 100, c)) << f;
  }
  // The position is counted in the media, so the lead-in doesn't move it.
  EXPECT_EQ(out.posInfo.uStartPos, 0u);
}

TEST_F(LowerTest, PendingSkipDiscardsInputFramesAcrossBuffers) {
  TestSource src(Pcm16(48000, 1), Sine(3000, 1, 300, 48000), 256);
  CSndVoiceInstance inst = StartNow();
  // More than the 256 frames given to the source as its block size, so the skip uses up one block
  // and 44 frames of the next.
  inst.uSeekFrames = 300;
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  // The skip is paid off once. Left in place, it would be taken again from the next frame.
  EXPECT_EQ(inst.uSeekFrames, 0u);
  EXPECT_EQ(rig.st.buffer.Channel(0)[0], src.At(300, 0));
  // The skip shortens nothing: the last of the 1024 output frames is media frame 300 + 1023.
  EXPECT_EQ(rig.st.buffer.Channel(0)[1023], src.At(1323, 0));
  EXPECT_EQ(rig.st.buffer.posInfo.uStartPos, 300u);

  // A seek the source performs itself leaves the frames alone.
  TestSource src2(Pcm16(48000, 1), Sine(3000, 1, 300, 48000), 256);
  CSndVoiceInstance inst2 = StartNow();
  inst2.uSeekFrames = 300;
  // The request flag hands the seek to the source. If the node dropped 300 frames as well, the
  // position would move twice.
  inst2.uSeekRequest = 1;
  Rig rig2(&src2, &inst2);
  ASSERT_EQ(rig2.pitch.Init(src2.format, &inst2, 48000), SND_Success);
  ASSERT_EQ(rig2.voice.Pull(rig2.pitch, &rig2.st), SND_DataReady);
  EXPECT_EQ(rig2.st.buffer.Channel(0)[0], src2.At(0, 0));
}

TEST_F(LowerTest, TheEndOfTheMediaEndsThePullWithItsLastFrames) {
  TestSource src(Float32(48000, 1), Sine(1500, 1, 300, 48000), 512);
  CSndVoiceInstance inst = StartNow();
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  rig.pitch.ReleaseOutput();
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_NoMoreData);
  // The first pull took 1024 of the 1500 frames. The remaining 476 arrive together with the end
  // status, so a caller must still play the buffer when it gets SND_NoMoreData.
  EXPECT_EQ(rig.st.buffer.uValidFrames, 1500 - 1024);
  // Each buffer filled by the source has been given back, including the last one.
  EXPECT_EQ(src.releases, src.fills);
  rig.pitch.ReleaseOutput();
  // Pulling after the end is allowed and reports the end again.
  EXPECT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_NoMoreData);
}

TEST_F(LowerTest, ChainingSwitchesFormatWithoutAGap) {
  // The same 440 Hz tone: 1000 frames of float media at 48 kHz, then its
  // continuation as 16-bit media at 24 kHz.
  const double hz = 440;
  TestSource a(Float32(48000, 1), Sine(1000, 1, hz, 48000), 256);
  // The last argument is the phase that the tone has reached after 1000 frames at 48 kHz, so the
  // second source carries on the same sine.
  TestSource b(Pcm16(24000, 1), Sine(2000, 1, hz, 24000, 2 * M_PI * hz * 1000 / 48000), 256);
  CSndVoiceInstance ia = StartNow(), ib;
  // Marks the parameters as stale, so the node has to compute them when it takes over this
  // instance; the recompute count below must be exactly 1.
  ib.bParamsCurrent = 0;
  Rig rig(&a, &ia);
  rig.voice.next = &ib;
  rig.voice.nextSource = &b;
  ASSERT_EQ(rig.pitch.Init(a.format, &ia, 48000), SND_Success);
  std::vector<float> out;
  // The switch falls at output frame 1000, inside the first pull, which then needs 24 more frames
  // from the second source.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
    // The samples are copied out before ReleaseOutput gives the buffer up.
    out.insert(out.end(), rig.st.buffer.Channel(0), rig.st.buffer.Channel(0) + 1024);
    rig.pitch.ReleaseOutput();
  }
  EXPECT_EQ(rig.pitch.Instance(), &ib);
  EXPECT_EQ(ib.uParamRecomputes, 1u);
  // 24000 / 48000 is 0.5, which is 0x8000 with 16 fraction bits.
  EXPECT_EQ(rig.pitch.Resampler().CurrentStep(), 0x8000u);
  double worst = 0, jump = 0;
  for (size_t n = 0; n < out.size(); ++n) {
    worst = std::max(worst, fabs(out[n] - 0.8 * sin(2 * M_PI * hz * double(n) / 48000)));
    if (n) jump = std::max(jump, double(fabsf(out[n] - out[n - 1])));
  }
  // Linear interpolation of this tone at 24 kHz is off by up to about 0.0013, so the limit leaves
  // little room beyond that.
  EXPECT_LT(worst, 0.002);
  // The steepest step of the ideal sine is about 0.046 per frame, plus 5 percent. A frame lost at
  // a steep point would nearly double it.
  EXPECT_LT(jump, 0.8 * 2 * M_PI * hz / 48000 * 1.05);
}

TEST_F(LowerTest, ChainingOutOfInterleavedBypassConvertsTheWholeFrame) {
  // 16-bit four-channel media (bypass output stays interleaved during the
  // pull) ending exactly at the end of the frame, then float media.
  TestSource a(Pcm16(48000, 4), Sine(1024, 4, 300, 48000), 256);
  TestSource b(Float32(48000, 4), Sine(1024, 4, 500, 48000), 256);
  CSndVoiceInstance ia = StartNow(), ib;
  Rig rig(&a, &ia);
  rig.voice.next = &ib;
  rig.voice.nextSource = &b;
  ASSERT_EQ(rig.pitch.Init(a.format, &ia, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  // The node moves on to the next instance as soon as the first one ends, even though no frame of
  // the second fits into this buffer.
  EXPECT_EQ(rig.pitch.Instance(), &ib);
  // The check goes through the separate channels, so the interleaved samples must have been
  // converted before the switch to the float source.
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t f = 0; f < 1024; f += 31) ASSERT_EQ(rig.st.buffer.Channel(c)[f], a.At(f, c)) << c << " " << f;
  rig.pitch.ReleaseOutput();
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_NoMoreData);
  // The second source starts at its own frame 0, and its 1024 frames end with this pull.
  EXPECT_EQ(rig.st.buffer.Channel(3)[1], b.At(1, 3));
}

TEST_F(LowerTest, ChainingStopsAtADifferentLayoutOrALaterStart) {
  TestSource a(Float32(48000, 1), Sine(600, 1, 300, 48000), 256);
  TestSource stereo(Float32(48000, 2), Sine(600, 2, 300, 48000), 256);
  CSndVoiceInstance ia = StartNow(), ib;
  Rig rig(&a, &ia);
  rig.voice.next = &ib;
  rig.voice.nextSource = &stereo;
  ASSERT_EQ(rig.pitch.Init(a.format, &ia, 48000), SND_Success);
  // Mono can't continue as stereo within one buffer, so the pull ends with the 600 mono frames and
  // the node stays on the first instance.
  EXPECT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_NoMoreData);
  EXPECT_EQ(rig.pitch.Instance(), &ia);
  EXPECT_EQ(rig.st.buffer.uValidFrames, 600);
  rig.pitch.ReleaseOutput();

  TestSource c(Float32(48000, 1), Sine(600, 1, 300, 48000), 256);
  TestSource d(Float32(48000, 1), Sine(600, 1, 300, 48000), 256);
  CSndVoiceInstance ic = StartNow(), id;
  // After 600 frames, 424 remain in this buffer. A start 500 frames later lies beyond them, so the
  // next instance can't begin here.
  id.iFrameOffset = 500;
  Rig later(&c, &ic);
  later.voice.next = &id;
  later.voice.nextSource = &d;
  ASSERT_EQ(later.pitch.Init(c.format, &ic, 48000), SND_Success);
  EXPECT_EQ(later.voice.Pull(later.pitch, &later.st), SND_NoMoreData);
  // The wait is shortened by the rest of this frame: 500 - 424 = 76 frames are left.
  EXPECT_EQ(id.iFrameOffset, 500 - (1024 - 600) > 0 ? 500 - (1024 - 600) : 0);
}

TEST_F(LowerTest, SkipFramesCountsOutputFramesAndTheOwedSkip) {
  TestSource src(Float32(48000, 1), Sine(5000, 1, 300, 48000), 256);
  CSndVoiceInstance inst = StartNow();
  // 1200 cents is one octave up, so each output frame uses two input frames.
  inst.fPitch = 1200.0f;
  inst.uSeekFrames = 50;
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  // The count goes in as the output frames wanted and comes back as the output frames really
  // skipped.
  uint32_t frames = 100;
  EXPECT_EQ(rig.pitch.SkipFrames(&frames), SND_DataReady);
  EXPECT_EQ(frames, 100u);
  EXPECT_EQ(src.pos, 250u) << "200 input frames plus the 50 still owed";
  EXPECT_EQ(inst.uSeekFrames, 0u);
  // Running into the end of the media.
  frames = 4000;
  EXPECT_EQ(rig.pitch.SkipFrames(&frames), SND_NoMoreData);
  // 4750 input frames are left at two per output frame, so only 2375 of the 4000 can be skipped.
  EXPECT_EQ(frames, (5000u - 250u) / 2);
}

TEST_F(LowerTest, MarkersMoveToTheFrameThatConsumesThem) {
  TestSource src(Float32(24000, 1), Sine(3000, 1, 300, 24000), 256);
  CSndVoiceInstance inst = StartNow();
  // The instance has to ask for marker notifications, and the source is told below which instance
  // its markers belong to.
  inst.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
  SndSourceMarkerList list;
  ASSERT_EQ(list.Init(2), SND_Success);
  list.pMarkers[0] = {11, 100, nullptr};
  list.pMarkers[1] = {12, 700, nullptr};  // consumed in the second frame at 24 kHz
  src.markers = &list;
  src.markerInstance = &inst;
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  ASSERT_EQ(rig.st.buffer.uNumMarkers, 1);
  EXPECT_EQ(rig.st.buffer.pMarkers[0].marker.uIdentifier, 11u);
  // The context names the instance that owns the marker.
  EXPECT_EQ(rig.st.buffer.pMarkers[0].pContext, &inst);
  rig.pitch.ReleaseOutput();
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  ASSERT_EQ(rig.st.buffer.uNumMarkers, 1);
  EXPECT_EQ(rig.st.buffer.pMarkers[0].marker.uIdentifier, 12u);
  // 1024 output frames end between media frames 512 and 513: 513 were consumed.
  EXPECT_EQ(rig.st.buffer.posInfo.uStartPos, 513u);
  rig.pitch.ReleaseOutput();
  // The list belongs to the test and is freed only after the last pull that may read it.
  list.Term();
}

TEST_F(LowerTest, SeekAndVirtualDropTheHeldInput) {
  // Blocks of 1500 frames are longer than one output frame, so 476 frames stay in the node after
  // the first pull.
  TestSource src(Float32(48000, 1), Sine(5000, 1, 300, 48000), 1500);
  CSndVoiceInstance inst = StartNow();
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  EXPECT_TRUE(rig.pitch.HoldsInput());
  rig.pitch.ReleaseOutput();
  rig.pitch.EnterVirtual(SND_VIRTUAL_RESUME);
  EXPECT_TRUE(rig.pitch.HoldsInput()) << "resuming keeps the input";
  // Starting again from the elapsed time makes the held frames useless, so the node hands them
  // back and fills and releases match again.
  rig.pitch.EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
  EXPECT_FALSE(rig.pitch.HoldsInput());
  EXPECT_EQ(src.releases, src.fills);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  rig.pitch.ReleaseOutput();
  EXPECT_EQ(rig.pitch.Seek(), SND_Success);
  EXPECT_FALSE(rig.pitch.HoldsInput());
  // Seek drops the held input and also moves the source, here to 0 because the instance owes no
  // frames.
  EXPECT_EQ(src.pos, 0u);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  EXPECT_EQ(rig.st.buffer.posInfo.uStartPos, 0u);
}

TEST_F(LowerTest, AVirtualPitchNodeTellsItsSourceUnlessTheInputEnded) {
  TestSource src(Float32(48000, 1), Sine(5000, 1, 300, 48000), 1500);
  CSndVoiceInstance inst = StartNow();
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  EXPECT_GT(rig.st.buffer.posInfo.uStartPos + rig.st.buffer.uValidFrames, 0u);
  rig.pitch.ReleaseOutput();
  // Back from the beginning: the source rewound, the next frames start at 0.
  rig.pitch.EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);
  EXPECT_EQ(src.virtuals, std::vector<uint32_t>{SND_VIRTUAL_FROM_BEGINNING});
  // LeaveVirtual comes before the next pull, pairing with the EnterVirtual above.
  ASSERT_EQ(rig.pitch.LeaveVirtual(SND_VIRTUAL_FROM_BEGINNING, false), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  EXPECT_EQ(rig.st.buffer.posInfo.uStartPos, 0u);
  rig.pitch.ReleaseOutput();
  rig.pitch.EnterVirtual(SND_VIRTUAL_RESUME);
  // The source records each notice it gets, so the list has grown by one entry.
  EXPECT_EQ(src.virtuals, (std::vector<uint32_t>{SND_VIRTUAL_FROM_BEGINNING, SND_VIRTUAL_RESUME}));

  // A source whose input has run out hears nothing.
  TestSource shortSrc(Float32(48000, 1), Sine(100, 1, 300, 48000), 1500);
  CSndVoiceInstance inst2 = StartNow();
  Rig done(&shortSrc, &inst2);
  ASSERT_EQ(done.pitch.Init(shortSrc.format, &inst2, 48000), SND_Success);
  // All 100 frames go out in this pull and the input ends, so the EnterVirtual below has no source
  // left to tell.
  EXPECT_EQ(done.voice.Pull(done.pitch, &done.st), SND_NoMoreData);
  done.pitch.ReleaseOutput();
  done.pitch.EnterVirtual(SND_VIRTUAL_RESUME);
  EXPECT_TRUE(shortSrc.virtuals.empty());
}

TEST_F(LowerTest, InitRefusesWhatTheResamplerCannotRead) {
  CSndPitchNode pitch;
  CSndVoiceInstance inst;
  SndAudioFormat f24 = Pcm16(48000, 1);
  // 24-bit samples of 3 bytes are neither of the two layouts the node reads, 16-bit integer and
  // float.
  f24.Set(48000, SND_CHANNEL_CONFIG_MONO_CENTER, 24, 3, SND_SAMPLE_TYPE_INT, SND_INTERLEAVE_INTERLEAVED);
  EXPECT_EQ(pitch.Init(f24, &inst, 48000), SND_Fail);
  EXPECT_EQ(pitch.Init(Pcm16(0, 1), &inst, 48000), SND_Fail);
  EXPECT_EQ(pitch.Init(Pcm16(48000, 0), &inst, 48000), SND_Fail);
}

TEST_F(LowerTest, SixteenBitMultiChannelBypassIsDeinterleavedAtTheEnd) {
  // With blocks of 300, a frame of 1024 is put together from four of them (300 + 300 + 300 + 124),
  // and the conversion must cover the whole frame.
  TestSource src(Pcm16(48000, 4), Sine(2048, 4, 300, 48000), 300);
  CSndVoiceInstance inst = StartNow();
  Rig rig(&src, &inst);
  ASSERT_EQ(rig.pitch.Init(src.format, &inst, 48000), SND_Success);
  ASSERT_EQ(rig.voice.Pull(rig.pitch, &rig.st), SND_DataReady);
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t f = 0; f < 1024; f += 97) ASSERT_EQ(rig.st.buffer.Channel(c)[f], src.At(f, c)) << c << " " << f;
}

}  // namespace
