// The codec-4 sources, in memory and streamed over 2048-byte stream buffers
// (so packets, the seek table and the setup are split between buffers):
// the frames they hand out against a straight decode of the same media,
// loops with their drops and trims, seeks through the seek table, the
// setup cache, and media whose offsets lie outside its data.
#include <optional>

#include "StreamedSourcesSupport.h"
#include "VorbisTestSupport.h"
#include "sound/sources/SndVorbisSources.h"

namespace vorbis_sources_test {

using namespace sourcestest;

namespace {

// Encodes short sines, puts a voice around the media and compares the pulled samples with slices
// of a whole-file decode, so the expected values come from outside the sources under test.
// MakeMedia and Shifted produce the bytes, and VorbisSources::Make sets them behind an in-memory
// or a streamed source. A test then starts the voice, pulls frames and turns their bytes into
// 16-bit samples for the comparison. Loop counts go in through Make, while a seek is written into
// the voice instance before Start or Seek is called.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 40000;
// The end frame belongs to the region: one pass over it is 25000 - 10000 + 1 = 15001 frames, and
// slices with an exclusive end use kLoop.end + 1.
constexpr sndencode::Codec4Loop kLoop{10000, 25000};

// Stereo sines at 48 kHz, a seek point every 1024 frames.
Bytes MakeMedia(std::optional<sndencode::Codec4Loop> loop = kLoop, uint32_t seekInterval = 1024,
                uint16_t channels = 2) {
  sndencode::Codec4Options o;
  o.loop = loop;
  o.seekInterval = seekInterval;
  std::vector<float> freqs = {440.0f, 660.0f};
  // Cuts the tones to the channel count: with one channel just the 440 Hz sine is left.
  freqs.resize(channels);
  return sndencode::encodeCodec4({channels, kRate, 0.4f}, SineFloats(freqs, kRate, kFrames), o);
}

// The media with a filler chunk of `bytes` (even, at least 8) before its data.
Bytes Shifted(const Bytes& media, uint32_t bytes) {
  Codec4View v;
  // The filler's header alone takes 8 bytes, so a smaller `bytes` would make the size below wrap.
  // Such a call, or media that cannot be viewed, gets its input back unchanged.
  if (!ViewCodec4(media, &v) || bytes < 8) return media;
  Bytes filler = {'j', 'u', 'n', 'k'};
  // The size field leaves out the chunk's own 8 header bytes: a filler of 100 bytes states 92.
  Put32(filler, bytes - 8);
  filler.resize(bytes, 0);
  // dataOffset is where the payload of the data chunk begins. Cutting 8 bytes earlier keeps that
  // chunk's header together with its payload, behind the filler.
  Bytes out(media.begin(), media.begin() + (v.dataOffset - 8));
  out.insert(out.end(), filler.begin(), filler.end());
  out.insert(out.end(), media.begin() + (v.dataOffset - 8), media.end());
  // The RIFF size at byte 4 leaves out the first 8 bytes of the file and has to grow with the
  // filler.
  const uint32_t riff = uint32_t(out.size() - 8);
  memcpy(out.data() + 4, &riff, 4);
  return out;
}

std::vector<int16_t> Samples(const Pulled& p) {
  // Copied instead of cast, so the alignment of the byte buffer does not matter.
  std::vector<int16_t> s(p.bytes.size() / 2);
  memcpy(s.data(), p.bytes.data(), s.size() * 2);
  return s;
}
// Positions are in frames, with `from` included and `to` left out: stereo frames 10000 to 25001
// are the samples from 20000 up to, but without, 50002. `to` must not exceed the frames in
// `whole`.
std::vector<int16_t> Frames(const std::vector<int16_t>& whole, uint32_t from, uint32_t to, uint32_t channels = 2) {
  return std::vector<int16_t>(whole.begin() + from * channels, whole.begin() + to * channels);
}
std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class VorbisSources : public StreamedSources {
 protected:
  // `loops` counts passes: 1 plays the media once, 3 plays the loop region three times, and 0
  // repeats it until StopLooping.
  std::unique_ptr<Voice> Make(const Bytes& media, bool streamed, uint16_t loops) {
    const Maker make = streamed ? Maker([](CSndVoiceInstance* i) {
      return static_cast<CSndSrcNodeBase*>(SndVorbisCreateFileSource(i));
    })
                                : Maker([](CSndVoiceInstance* i) {
                                    return static_cast<CSndSrcNodeBase*>(SndVorbisCreateMemSource(i));
                                  });
    return MakeFrom(media, SND_CODEC_VORBIS, streamed, loops, make);
  }
  // Starts with one stream transfer completed at a time; counts the answers
  // 63 given while the seek table or the setup was still incomplete.
  SNDRESULT StartCounting(Voice& v, int* midHeader) {
    // Between two tries just the oldest queued transfer is completed, so the source sees its
    // buffers arrive singly and can be caught halfway through its header. The round limit ends a
    // start that keeps asking for more.
    for (int i = 0; i < 1000; ++i) {
      const SNDRESULT r = v.src->StartOnce();
      if (r != SND_NotReadyYet) return r;
      // The cast holds for streamed voices only, so this helper must not be given an in-memory
      // one.
      const uint8_t h = static_cast<CSndSrcFileVorbis*>(v.src)->HeaderState();
      if (h == 1 || h == 2) ++*midHeader;
      // The wait gives up after 20 s without a change, so a source that stops requesting data
      // fails the test instead of hanging it.
      if (!deferred.WaitForQueued(1)) return SND_Fail;
      deferred.CompleteOne();
    }
    return SND_Fail;
  }
  // The default of a million frames lies far above the 70002 frames of a three-pass run, so it
  // pulls to the end of the media; a smaller count stops midway.
  Pulled PullAll(Voice& v, uint32_t maxFrames = 512, uint32_t frames = 1000000) {
    return Pull(v, maxFrames, frames, 4);
  }
};

TEST_F(VorbisSources, StreamedEqualsInMemoryWhereverTheBuffersSplitTheMedia) {
  const Bytes base = MakeMedia();
  Codec4View v;
  ASSERT_TRUE(ViewCodec4(base, &v));
  const std::vector<int16_t> whole = DecodeWhole(base);
  ASSERT_EQ(whole.size(), size_t(kFrames) * 2);
  const uint32_t table = v.params.seekTableSize, setup = v.setupSize;
  // The shifts below aim at the middle of the table, so it needs some length on both sides of that
  // point.
  ASSERT_GT(table, 64u);
  // Shifts that put the first buffer's end inside the seek table and inside
  // the setup packet.
  const uint32_t inTable = (kStreamBufferBytes - v.dataOffset - table / 2) & ~1u;
  // The 2 stands for the length field in front of the setup packet. With a data offset of 100, a
  // table of 80 and a setup of 600 bytes the shift is 2048 - 100 - 80 - 2 - 300 = 1566: the setup
  // then runs from 1748 to 2348 and the first buffer ends in its middle. Clearing the lowest bit
  // keeps the filler even, as Shifted requires.
  const uint32_t inSetup = (kStreamBufferBytes - v.dataOffset - table - 2 - setup / 2) & ~1u;
  int midHeaderTotal = 0;
  for (uint32_t shift : {0u, inTable, inSetup}) {
    SCOPED_TRACE(shift);
    const Bytes media = shift >= 8 ? Shifted(base, shift) : base;
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      auto voice = Make(media, streamed, 1);
      ASSERT_NE(voice->src, nullptr);
      int midHeader = 0;
      // In memory the whole header is there at once, so a single StartOnce has to succeed; the
      // streamed start needs its transfers completed in between.
      ASSERT_EQ(streamed ? StartCounting(*voice, &midHeader) : voice->src->StartOnce(), SND_Success);
      midHeaderTotal += midHeader;
      EXPECT_EQ(voice->inst.uSampleRate, kRate);
      EXPECT_EQ(voice->inst.uSampleFormat, 2 * 128 + 16);
      // Frames granted one at a time, as the voice asks.
      const Pulled p = PullAll(*voice, 256);
      EXPECT_EQ(p.last, SND_NoMoreData);
      EXPECT_TRUE(Samples(p) == whole);
    }
  }
  // Guards the test itself: if the layout of the media changed and the shifts missed their
  // targets, the comparisons above would still pass without testing a split header.
  EXPECT_GT(midHeaderTotal, 0) << "the header reading never waited inside the seek table or the setup";
}

TEST_F(VorbisSources, LoopsRepeatTheRegionBitForBit) {
  const Bytes media = MakeMedia();
  Codec4View v;
  ASSERT_TRUE(ViewCodec4(media, &v));
  // The region starts and ends inside packets: drops and trims are real.
  EXPECT_GT(v.params.loopStartDrop, 0);
  EXPECT_GT(v.params.loopEndTrim, 0);
  const std::vector<int16_t> whole = DecodeWhole(media);
  // The three slices hold 25001, 15001 and 14999 frames. The first pass runs from frame 0 through
  // the loop end, and the tail follows the last pass.
  const std::vector<int16_t> pass1 = Frames(whole, 0, kLoop.end + 1);
  const std::vector<int16_t> loop = Frames(whole, kLoop.start, kLoop.end + 1);
  const std::vector<int16_t> tail = Frames(whole, kLoop.end + 1, kFrames);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto voice = Make(media, streamed, 3);
    ASSERT_EQ(Start(*voice), SND_Success);
    // Grants of 300 frames do not divide the 25001 frames of the first pass, so the jump back
    // falls inside a grant.
    const Pulled p = PullAll(*voice, 300);
    EXPECT_EQ(p.last, SND_NoMoreData);
    EXPECT_TRUE(Samples(p) == Join({pass1, loop, loop, tail}));
    // Three passes add two regions to the media: 40000 + 2 * 15001 = 70002 frames, or 1458.375 ms
    // at 48 kHz.
    EXPECT_FLOAT_EQ(voice->src->GetDuration(), float(kFrames + 2 * (kLoop.end - kLoop.start + 1)) * 1000.0f / kRate);
  }
}

TEST_F(VorbisSources, StopLoopingEndsThePassAtTheEndOfTheMedia) {
  const Bytes media = MakeMedia();
  const std::vector<int16_t> whole = DecodeWhole(media);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto voice = Make(media, streamed, 0);
    ASSERT_EQ(Start(*voice), SND_Success);
    // Into the second pass, then the pass becomes the last.
    const Pulled first = PullAll(*voice, 500, kLoop.end + 1 + 5000);
    auto* src = static_cast<CSndSrcBaseEx*>(voice->src);
    const uint32_t at = src->Position();
    ASSERT_GT(at, kLoop.start);
    // Has to be read before StopLooping, since it decides which output is right. From position
    // 15000, a reader that is ahead still owes frames 15000 to 25000 and then 10000 to 39999;
    // otherwise the source plays straight on from 15000 to 39999.
    const bool readerAhead = streamed && static_cast<CSndSrcFileBase*>(src)->ReaderLoopLead() > 0;
    voice->src->StopLooping();
    const Pulled rest = PullAll(*voice, 500);
    EXPECT_EQ(rest.last, SND_NoMoreData);
    // A reader already one pass ahead finishes the pass it read.
    const std::vector<int16_t> want =
        readerAhead ? Join({Frames(whole, at, kLoop.end + 1), Frames(whole, kLoop.start, kFrames)})
                    : Frames(whole, at, kFrames);
    EXPECT_TRUE(Samples(rest) == want);
  }
}

TEST_F(VorbisSources, SeeksLandOnSeekPointsAndDropUpToTheTarget) {
  const Bytes media = MakeMedia(std::nullopt, 4096);
  // An interval of 1048576 frames is longer than the 40000 frames of the media, so no seek point
  // is written.
  const Bytes noTable = MakeMedia(std::nullopt, 1u << 20);
  Codec4View v;
  ASSERT_TRUE(ViewCodec4(media, &v));
  // The table opens with a 16-bit frame count, which gives the position of the first seek point.
  const uint32_t firstPoint = SndReadLE16(v.data);
  // Keeps firstPoint - 7 in the cases below from wrapping.
  ASSERT_GT(firstPoint, 100u);
  const std::vector<int16_t> whole = DecodeWhole(media);
  struct Case {
    const char* name;
    const Bytes* media;
    uint32_t target;
    SNDRESULT start;
  } cases[] = {
      {"frame 0", &media, 0, SND_Success},
      {"before the first seek point", &media, firstPoint - 7, SND_Success},
      {"between seek points", &media, 23456, SND_Success},
      {"the last frame", &media, kFrames - 1, SND_Success},
      {"at the total", &media, kFrames, SND_Fail},
      {"frame 0 without a table", &noTable, 0, SND_Success},
      {"without a table", &noTable, 5000, SND_Fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      auto voice = Make(*c.media, streamed, 1);
      // The request has to be in place before Start, which then begins at the target instead of at
      // frame 0.
      voice->inst.uSeekRequest = SND_SEEK_PENDING;
      voice->inst.uSeekFrames = c.target;
      ASSERT_EQ(Start(*voice), c.start);
      if (c.start != SND_Success) continue;
      // Frames left here would be for the caller to drop. Zero means the source decoded from the
      // seek point and discarded the frames before the target.
      EXPECT_EQ(voice->inst.uSeekFrames, 0u);  // dropped by the source itself
      const Pulled p = PullAll(*voice);
      ASSERT_FALSE(p.spans.empty());
      EXPECT_EQ(p.spans.front().first, c.target);
      EXPECT_TRUE(Samples(p) == Frames(whole, c.target, kFrames));
    }
  }
  // A seek while playing.
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed while playing" : "in memory while playing");
    auto voice = Make(media, streamed, 1);
    ASSERT_EQ(Start(*voice), SND_Success);
    PullAll(*voice, 512, 3000);
    voice->inst.uSeekRequest = SND_SEEK_PENDING;
    voice->inst.uSeekFrames = 30001;
    // A voice that already plays takes the new request through Seek, not through another Start.
    // Frames decoded before the jump must not show up in the comparison below.
    ASSERT_EQ(voice->src->Seek(), SND_Success);
    EXPECT_TRUE(Samples(PullAll(*voice)) == Frames(whole, 30001, kFrames));
  }
}

// Virtual from the elapsed time, the source skips the time it was silent
// and comes back where that time leads (decoding again from the seek point
// before it), bit for bit; from the beginning it plays it all again.
TEST_F(VorbisSources, VirtualAndBackResumeWhereTheElapsedTimeLeads) {
  const Bytes media = MakeMedia(std::nullopt, 1024);
  const std::vector<int16_t> whole = DecodeWhole(media);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto voice = Make(media, streamed, 1);
    ASSERT_EQ(Start(*voice), SND_Success);
    const Pulled first = PullAll(*voice, 512, 4096);
    ASSERT_TRUE(Samples(first) == Frames(whole, 0, 4096));
    voice->src->EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
    // Goes in as the frames to skip and comes back as the frames skipped. After 4096 frames
    // played, 5000 skipped ones lead to frame 9096.
    uint32_t skip = 5000;
    EXPECT_EQ(voice->src->SkipFrames(&skip), SND_DataReady);
    EXPECT_EQ(skip, 5000u);
    ASSERT_EQ(voice->src->LeaveVirtual(SND_VIRTUAL_FROM_ELAPSED, false), SND_Success);
    EXPECT_EQ(voice->inst.uSeekFrames, 0u) << "dropped by the source itself";
    const Pulled back = PullAll(*voice);
    EXPECT_EQ(back.last, SND_NoMoreData);
    ASSERT_FALSE(back.spans.empty());
    EXPECT_EQ(back.spans.front().first, 9096u);
    EXPECT_TRUE(Samples(back) == Frames(whole, 9096, kFrames));
    // The source has run to its end here, so this also shows that it can be played again from
    // frame 0.
    voice->src->EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);
    ASSERT_EQ(voice->src->LeaveVirtual(SND_VIRTUAL_FROM_BEGINNING, false), SND_Success);
    const Pulled again = PullAll(*voice);
    EXPECT_EQ(again.last, SND_NoMoreData);
    EXPECT_TRUE(Samples(again) == whole);
  }
}

TEST_F(VorbisSources, SourcesOfOneSetupShareItsCacheEntry) {
  const Bytes stereo = MakeMedia();
  Bytes mono = MakeMedia(kLoop, 1024, 1);
  Codec4View s, m;
  ASSERT_TRUE(ViewCodec4(stereo, &s));
  ASSERT_TRUE(ViewCodec4(mono, &m));
  // The mono media claims the stereo setup's identifier.
  memcpy(mono.data() + m.fmtOffset + 60, stereo.data() + s.fmtOffset + 60, 4);
  // Both voices have the same setup bytes, so the second start finds the entry of the first and
  // the count stays at 1.
  auto a = Make(stereo, false, 1);
  auto b = Make(stereo, false, 1);
  ASSERT_EQ(a->src->StartOnce(), SND_Success);
  ASSERT_EQ(b->src->StartOnce(), SND_Success);
  EXPECT_EQ(SndVorbisSetupCacheCount(), 1u);
  auto c = Make(mono, false, 1);
  ASSERT_EQ(c->src->StartOnce(), SND_Success);
  // The identifier alone does not select an entry: the mono setup gets its own although it carries
  // the stereo one's identifier, and it still decodes to the end.
  EXPECT_EQ(SndVorbisSetupCacheCount(), 2u);
  EXPECT_EQ(PullAll(*c).last, SND_NoMoreData);
  c.reset();
  a.reset();
  // The mono entry went with its one user, while the stereo entry stays because b still decodes
  // with it. It goes when b does.
  EXPECT_EQ(SndVorbisSetupCacheCount(), 1u);
  EXPECT_EQ(PullAll(*b).last, SND_NoMoreData);
  b.reset();
  EXPECT_EQ(SndVorbisSetupCacheCount(), 0u);
}

TEST_F(VorbisSources, OffsetsOutsideTheDataRefuseTheStart) {
  const Bytes media = MakeMedia();
  Codec4View v;
  ASSERT_TRUE(ViewCodec4(media, &v));
  struct Case {
    const char* name;
    uint32_t at;  // in the file
    uint32_t size;
    uint32_t value;
  } cases[] = {
      {"loop start past the data", v.fmtOffset + 28, 4, 0x7FFFFFF0},
      {"loop end past the data", v.fmtOffset + 32, 4, 0x7FFFFFF0},
      {"loop start after loop end", v.fmtOffset + 28, 4, v.params.loopEndOffset + 2},
      {"seek table past the data", v.fmtOffset + 40, 4, 0x7FFFFFF0},
      {"first packet past the data", v.fmtOffset + 44, 4, 0x7FFFFFF0},
      {"setup packet past the data", v.dataOffset + v.params.seekTableSize, 2, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = media;
    // Writes the value lowest byte first: 0x7FFFFFF0 becomes F0 FF FF 7F.
    for (uint32_t i = 0; i < c.size; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      auto voice = Make(bad, streamed, 3);
      // Declared after the voice, so it is destroyed before it. The source reads from this buffer
      // and therefore has to be destroyed by hand within the loop body.
      ExactBuffer exact(bad);
      if (!streamed) {
        voice->inst.pMedia = exact.data;
        voice->inst.uMediaSize = exact.size;
      }
      EXPECT_EQ(Start(*voice), SND_Fail);
      voice->src->StopSource();
      SndDestroyVoiceSource(voice->src);
      // The pointer is cleared because its source is gone, before the voice itself is destroyed.
      voice->src = nullptr;
    }
  }
  // A seek table that walks past the data.
  Bytes bad = media;
  // Bytes 2 and 3 follow the frame count of the first seek point. They become 0xFFFF, a step of
  // 65535 bytes.
  bad[v.dataOffset + 2] = 0xFF;
  bad[v.dataOffset + 3] = 0xFF;
  for (bool streamed : {false, true}) {
    auto voice = Make(bad, streamed, 1);
    ExactBuffer exact(bad);
    if (!streamed) {
      voice->inst.pMedia = exact.data;
      voice->inst.uMediaSize = exact.size;
    }
    voice->inst.uSeekRequest = SND_SEEK_PENDING;
    // The target lies many seek points into the media, so the start has to walk through the
    // damaged entry.
    voice->inst.uSeekFrames = 30000;
    EXPECT_EQ(Start(*voice), SND_Fail);
    voice->src->StopSource();
    SndDestroyVoiceSource(voice->src);
    voice->src = nullptr;
  }
}

}  // namespace

}  // namespace vorbis_sources_test
