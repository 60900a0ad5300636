// Streamed media: first-buffer checks and loop regions as file positions,
// and frames read across stream buffers small enough to split frames and
// block groups, compared with the same media read in memory.
#include <random>

#include "SourcesTestSupport.h"
#include "sound/sources/SndMediaStreaming.h"

namespace media_streaming_test {

using namespace sourcestest;

namespace {

class MediaStreaming : public SourcesTest {};

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes RandomBytes(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

// Cuts `data` into stream buffers of the given sizes, repeated (never
// smaller than the granularity the stream is asked for).
std::vector<Bytes> Cut(const Bytes& data, std::vector<uint32_t> sizes) {
  std::vector<Bytes> out;
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    // The sizes are used in turn and the last piece takes what is left: 300 bytes cut by {7, 13}
    // give 30 buffers. A size of 0 would never advance and the loop would not end.
    const size_t n = std::min<size_t>(sizes[i % sizes.size()], data.size() - at);
    out.emplace_back(data.begin() + long(at), data.begin() + long(at + n));
    at += n;
  }
  return out;
}

// Buffers of four bytes hold no whole 6-byte frame. The first is carried over, the second supplies
// the missing two bytes and leaves two, and the third completes the next frame, so the carry is
// never short by more than one buffer.
TEST_F(MediaStreaming, PcmFramesSplitAcrossBuffersMatchMemory) {
  const uint32_t blockAlign = 6;  // three 16-bit channels
  const Bytes data = RandomBytes(blockAlign * 50, 3);
  for (std::vector<uint32_t> sizes : {std::vector<uint32_t>{10}, {7, 13}, {6}, {300}, {4, 4, 4}}) {
    SCOPED_TRACE(sizes[0]);
    CSndPcmStreamReader reader(blockAlign);
    Bytes got;
    bool sawSplitFrame = false;
    for (Bytes& buf : Cut(data, sizes)) {
      ExactBuffer b(buf);
      uint32_t at = 0;
      while (at < b.size) {
        const uint8_t* frames = nullptr;
        uint32_t n = 0;
        const SNDRESULT r = reader.Take(b.data + at, b.size - at, 4, &frames, &n);
        // No data ready is a normal answer: all the bytes of a short buffer may go into the carry.
        ASSERT_TRUE(r == SND_DataReady || r == SND_NoDataReady) << r;
        // A frame joined from two buffers can't lie in the current one, so it comes alone and
        // points elsewhere. A single frame that does point into the buffer, as with buffers of six
        // bytes, is not a split one.
        if (n == 1 && frames != b.data + at) sawSplitFrame = true;
        got.insert(got.end(), frames, frames + n * blockAlign);
        // The bytes consumed can differ from the frames handed out: more when a tail is carried,
        // fewer when a carried frame is completed.
        at += reader.Consumed();
        reader.Release();
      }
    }
    EXPECT_EQ(got, data);
    // Looking at the first size is enough for these lists: 10, 7 and 4 leave a remainder, while 6
    // and 300 split nothing.
    EXPECT_EQ(sawSplitFrame, sizes[0] % blockAlign != 0);
  }
}

// A carried frame may be completed from the next buffer only. Two bytes are carried and four are
// missing, but just three arrive.
TEST_F(MediaStreaming, PcmCarriedFrameNeedingMoreThanTheNextBufferFails) {
  CSndPcmStreamReader reader(6);
  const Bytes first = RandomBytes(8, 1), second = RandomBytes(3, 2);
  const uint8_t* frames;
  uint32_t n;
  ASSERT_EQ(reader.Take(first.data(), 8, 8, &frames, &n), SND_DataReady);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(reader.Consumed(), 8u);  // the two-byte tail went into the carry
  reader.Release();
  EXPECT_EQ(reader.Take(second.data(), 3, 8, &frames, &n), SND_Fail);
}

TEST_F(MediaStreaming, AdpcmGroupsSplitAcrossBuffersMatchMemory) {
  for (uint32_t channels : {1u, 2u}) {
    const uint32_t groupBytes = 36 * channels, groups = 9;
    Bytes data = RandomBytes(groupBytes * groups, channels);
    // Brings the third byte of each 36-byte block into 0..88, for example 200 becomes 22. There is
    // one block per channel in a group, so stereo has 18 of them.
    for (uint32_t g = 0; g < groups * channels; ++g) data[g * 36 + 2] = uint8_t(data[g * 36 + 2] % 89);
    std::vector<int16_t> want(groups * 64 * channels);
    // One call over the whole data gives the reference that the split reads must equal.
    SndAdpcmDecodeGroups(data.data(), groups, channels, want.data());

    // The sizes cover a tail after each group, exact groups, a tail that changes from buffer to
    // buffer, and all the data at once (324 or 648 bytes). None is below one group, so a carried
    // group can be completed from the next buffer.
    for (std::vector<uint32_t> sizes : {std::vector<uint32_t>{groupBytes + 14}, {groupBytes}, {2 * groupBytes + 1, groupBytes + 5}, {1000}}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, buffers of " << sizes[0]);
      CSndAdpcmStreamReader reader(channels);
      std::vector<int16_t> got;
      std::vector<int16_t> frame(128 * channels);  // a two-block budget forces several calls per buffer
      for (Bytes& buf : Cut(data, sizes)) {
        ExactBuffer b(buf);
        const uint8_t* at = b.data;
        uint32_t left = b.size;
        bool done = false;
        while (!done) {
          uint32_t n = 0;
          // Decode moves the read position and the bytes left itself, so the loop only collects
          // frames until the buffer is reported done.
          ASSERT_EQ(reader.Decode(&at, &left, frame.data(), 128, &n, &done), SND_Success);
          got.insert(got.end(), frame.begin(), frame.begin() + n * channels);
        }
      }
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(MediaStreaming, AdpcmCarriedGroupNeedingMoreThanTheNextBufferFails) {
  CSndAdpcmStreamReader reader(2);
  const Bytes first = RandomBytes(100, 5), second = RandomBytes(10, 6);
  std::vector<int16_t> out(2 * 256);
  const uint8_t* at = first.data();
  uint32_t left = 100, n = 0;
  bool done = false;
  ASSERT_EQ(reader.Decode(&at, &left, out.data(), 256, &n, &done), SND_Success);
  // Of the 100 bytes, 72 make one stereo group of 64 frames. The other 28 are carried, and the
  // buffer counts as done.
  EXPECT_EQ(n, 64u);
  EXPECT_TRUE(done);
  at = second.data();
  left = 10;  // the carried group misses 44 bytes
  EXPECT_EQ(reader.Decode(&at, &left, out.data(), 256, &n, &done), SND_Fail);
}

TEST_F(MediaStreaming, FirstBufferChecksAndLoopPositions) {
  // The sum is 136 and holds for the ADPCM cases too.
  const uint32_t pcmOffset = 12 + 48 + 68 + 8;  // fmt, smpl, data header
  // A loop's inclusive end frame becomes an exclusive file position: mono 16-bit frames 10..19
  // give offsets 20 and 40. For stereo ADPCM, 64..191 are blocks 1 and 2 of 72 bytes, so 72 and
  // 216. With a loop count of 1 the region is ignored and the end is the last frame, 200 / 2 - 1 =
  // 99. A loop end of 100 is thus one frame too far.
  struct Case {
    const char* name;
    uint32_t codec;
    Bytes fmt;
    Bytes sampler;
    uint32_t dataBytes;
    uint16_t loops;
    SNDRESULT result;
    uint32_t loopStartPos = 0, loopEndPos = 0, loopEnd = 0;
  } cases[] = {
      {"PCM loop as positions", SND_CODEC_PCM, PcmFormat(1), Sampler(1, 10, 19), 200, 2, SND_Success,
       pcmOffset + 20, pcmOffset + 40, 19},
      {"PCM single pass plays all", SND_CODEC_PCM, PcmFormat(1), Sampler(1, 10, 19), 200, 1, SND_Success, pcmOffset,
       pcmOffset + 200, 99},
      {"PCM loop past the data", SND_CODEC_PCM, PcmFormat(1), Sampler(1, 10, 100), 200, 2, SND_InvalidFile},
      {"PCM reversed loop", SND_CODEC_PCM, PcmFormat(1), Sampler(1, 30, 19), 200, 0, SND_InvalidFile},
      {"ADPCM loop in blocks", SND_CODEC_ADPCM, AdpcmFormat(2), Sampler(1, 64, 191), 72 * 4, 0, SND_Success,
       pcmOffset + 72, pcmOffset + 72 * 3, 191},
      {"ADPCM empty loop", SND_CODEC_ADPCM, AdpcmFormat(1), Sampler(1, 64, 64), 36 * 4, 0, SND_Fail},
      {"PCM 24-bit", SND_CODEC_PCM, PcmFormat(1, 24), Sampler(0, 0, 0), 30, 0, SND_InvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the start of the data is in the first buffer.
    const Bytes bytes = Riff().Chunk("fmt ", c.fmt).Chunk("smpl", c.sampler).Header("data", c.dataBytes).Raw({1, 2}).bytes;
    ExactBuffer buf(bytes);
    SndStreamedMedia m;
    SndSourceMarkerList markers;
    ASSERT_EQ(SndOpenStreamedMedia(c.codec, buf.data, buf.size, c.loops, &markers, &m), c.result);
    // A refused open is judged by its result alone.
    if (c.result != SND_Success) continue;
    EXPECT_EQ(m.uDataOffset, pcmOffset);
    EXPECT_EQ(m.uLoopStartPos, c.loopStartPos);
    EXPECT_EQ(m.uLoopEndPos, c.loopEndPos);
    EXPECT_EQ(m.uLoopEnd, c.loopEnd);
    // The smallest unit the stream may be cut into: a whole block group for ADPCM, one frame for
    // PCM.
    EXPECT_EQ(m.uGranularity, c.codec == SND_CODEC_ADPCM ? 36 * m.format.uChannels : m.format.uBlockAlign);
    markers.Term();
  }
}

// The frame is both input and output: it comes back as the frame that the returned offset really
// starts at, and the caller has to drop the difference.
TEST(MediaStreamingOffsets, FrameToFileOffset) {
  SndMediaFormat adpcm;
  adpcm.uBlockAlign = 72;
  uint32_t frame = 100;
  // A seek to frame 100 of ADPCM starts at its block (frame 64); 36 frames are dropped.
  EXPECT_EQ(SndFrameToFileOffset(SND_CODEC_ADPCM, adpcm, 1000, &frame), 1000u + 72);
  EXPECT_EQ(frame, 64u);
  SndMediaFormat pcm;
  pcm.uBlockAlign = 4;
  frame = 100;
  EXPECT_EQ(SndFrameToFileOffset(SND_CODEC_PCM, pcm, 1000, &frame), 1400u);
  // Each PCM frame can be addressed directly, so the frame is unchanged and nothing is dropped.
  EXPECT_EQ(frame, 100u);
}

}  // namespace

}  // namespace media_streaming_test
