// The built-in codecs' media: format checks, in-memory layout with its loop
// points and size check, PCM frames in place, ADPCM decoding.
#include <random>

#include "SourcesTestSupport.h"

using namespace sourcestest;

namespace {

SNDRESULT Check(uint32_t codec, const Bytes& record, SndMediaFormat* out) {
  // The chunk reference takes its size from the record itself, so a record cut short reaches the
  // check with its short length.
  ExactBuffer buf(record);
  return SndCheckMediaFormat(codec, SndMediaChunkRef{buf.size, buf.data}, out);
}

TEST(MediaFormat, CheckTable) {
  // Bytes 2 and 3 of a wave format record hold the channel count, low byte first: 0 + 1 * 256 =
  // 256. The low byte alone would read as 0 channels.
  Bytes channels256 = PcmFormat(1);
  channels256[2] = 0;
  channels256[3] = 1;
  Bytes shortRecord = PcmFormat(1);
  // Sixteen bytes stop just before the extension size field of a wave format record.
  shortRecord.resize(16);
  struct Case {
    const char* name;
    uint32_t codec;
    Bytes record;
    SNDRESULT result;
    SndChannelConfig config = 0;
    // In accepted rows this is the bytes of one output frame times 64, plus the bits of a sample.
    // Three 16-bit channels give 6 * 64 + 16 = 400. Stereo ADPCM counts its decoded frame of 4
    // bytes, not its block: 2 * 128 + 16 = 4 * 64 + 16 = 272.
    uint16_t sampleFormat = 0;
  } cases[] = {
      {"PCM 16-bit mono", SND_CODEC_PCM, PcmFormat(1), SND_Success, SndMakeChannelConfig(1, 1, 4), 2 * 64 + 16},
      {"PCM 32-bit float mono", SND_CODEC_PCM, PcmFormat(1, 32), SND_Success, SndMakeChannelConfig(1, 1, 4),
       4 * 64 + 32},
      // Interleaved float channels and integer samples would reach the
      // voice as other channels and other numbers.
      {"PCM 32-bit float stereo", SND_CODEC_PCM, PcmFormat(2, 32), SND_InvalidFile},
      {"PCM 32-bit integer mono", SND_CODEC_PCM, PcmFormat(1, 32, 48000, 1), SND_InvalidFile},
      {"PCM without mask is anonymous", SND_CODEC_PCM, FormatRecord(0xFFFE, 3, 48000, 6, 16), SND_Success,
       SndAnonymousChannelConfig(3), 6 * 64 + 16},
      {"PCM plain tag", SND_CODEC_PCM, FormatRecord(1, 1, 48000, 2, 16, 4), SND_InvalidFile},
      {"PCM 24-bit", SND_CODEC_PCM, PcmFormat(1, 24), SND_InvalidFile},
      {"PCM 8-bit", SND_CODEC_PCM, PcmFormat(1, 8), SND_InvalidFile},
      {"PCM wrong block align", SND_CODEC_PCM, FormatRecord(0xFFFE, 2, 48000, 2, 16, 3), SND_InvalidFile},
      {"PCM rate 0", SND_CODEC_PCM, PcmFormat(1, 16, 0), SND_InvalidFile},
      {"PCM no channels", SND_CODEC_PCM, FormatRecord(0xFFFE, 0, 48000, 0, 16), SND_InvalidFile},
      {"PCM 256 channels", SND_CODEC_PCM, channels256, SND_InvalidFile},
      {"PCM record too short", SND_CODEC_PCM, shortRecord, SND_InvalidFile},
      {"ADPCM stereo", SND_CODEC_ADPCM, AdpcmFormat(2), SND_Success, SndAnonymousChannelConfig(2), 2 * 128 + 16},
      {"ADPCM wrong block align", SND_CODEC_ADPCM, FormatRecord(2, 2, 48000, 36, 4), SND_InvalidFile},
      {"ADPCM with PCM tag", SND_CODEC_ADPCM, PcmFormat(1), SND_InvalidFile},
      {"ADPCM rate 0", SND_CODEC_ADPCM, AdpcmFormat(1, 0), SND_InvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SndMediaFormat f;
    ASSERT_EQ(Check(c.codec, c.record, &f), c.result);
    // A refused row gives no format to compare; its config and sample format stay at their
    // defaults of 0.
    if (c.result != SND_Success) continue;
    EXPECT_EQ(f.channelConfig, c.config);
    EXPECT_EQ(f.uSampleFormat, c.sampleFormat);
    EXPECT_EQ(f.uFormatFlags, 0);
  }
}

// One mono ADPCM block: the predictor low byte first, the step index, a zero byte, then 32 bytes
// of `fill`. Those hold 64 nibbles, but the predictor is itself the first sample, so 63 nibbles
// complete the block's 64 samples.
Bytes Block(int16_t predictor, uint8_t index, uint8_t fill) {
  Bytes b;
  Put16(b, uint16_t(predictor));
  b.push_back(index);
  b.push_back(0);
  b.resize(36, fill);
  return b;
}

TEST(MediaFormat, AdpcmBlocksMatchTheModel) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    Bytes block;
    int16_t last;  // checked when not 0
  } cases[] = {
      {"rises and clamps high", Block(32000, 60, 0x77), 32767},
      {"falls and clamps low", Block(-32000, 60, 0xFF), -32768},
      {"index above the table reads as 88", Block(0, 200, 0x07), 32767},
      {"quiet steps stay at index 0", Block(5, 0, 0x00), 0},
      {"random", Block(0, 0, 0), 0},
  };
  // Overwrites the whole last row, header included, so its step index may also lie above 88. The
  // row is found by position: keep it fifth when adding cases. The fixed seed repeats the same
  // block on each run.
  for (uint8_t& b : cases[4].block) b = uint8_t(rng());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t out[64];
    SndAdpcmDecodeBlock(c.block.data(), out, 1);
    const std::vector<int16_t> model = AdpcmModel::Decode(c.block.data());
    EXPECT_EQ(std::vector<int16_t>(out, out + 64), model);
    if (c.last) EXPECT_EQ(out[63], c.last);
  }
  // The high nibble of the last byte is never used.
  Bytes a = Block(100, 10, 0x35), b = a;
  // The low nibble comes first and still gives the last sample, so it is kept: 0x35 becomes 0xA5.
  b[35] = uint8_t((b[35] & 0x0F) | 0xA0);
  int16_t outA[64], outB[64];
  SndAdpcmDecodeBlock(a.data(), outA, 1);
  SndAdpcmDecodeBlock(b.data(), outB, 1);
  EXPECT_EQ(memcmp(outA, outB, sizeof outA), 0);
}

TEST(MediaFormat, AdpcmStereoGroupsInterleave) {
  std::mt19937 rng(11);
  // Two groups, each with one 36-byte block per channel, left then right.
  Bytes data(72 * 2);
  for (uint8_t& b : data) b = uint8_t(rng());
  // Keeps the step index of all four blocks (bytes 2, 38, 74 and 110) within the table's 0 to 88;
  // clamping is covered by the single-block test.
  for (uint32_t i = 0; i < 4; ++i) data[i * 36 + 2] = uint8_t(rng() % 89);
  std::vector<int16_t> out(2 * 128);
  SndAdpcmDecodeGroups(data.data(), 2, 2, out.data());
  for (uint32_t g = 0; g < 2; ++g)
    for (uint32_t c = 0; c < 2; ++c) {
      const std::vector<int16_t> model = AdpcmModel::Decode(data.data() + g * 72 + c * 36);
      // Group 1, channel 1, sample 0 comes from the block at byte 108 and must land at (64 + 0) *
      // 2 + 1 = 129.
      for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(out[(g * 64 + i) * 2 + c], model[i]) << g << " " << c << " " << i;
    }
}

class MemMedia : public SourcesTest {};

// Mono 16-bit media whose samples tell their frame: frame i holds i * 3 + 1. The extra chunk goes
// before the data, so it also moves the data offset.
Bytes PcmMedia(uint32_t frames, const Bytes& extraChunk = {}, const char* extraId = nullptr) {
  Bytes samples;
  for (uint32_t i = 0; i < frames; ++i) Put16(samples, uint16_t(i * 3 + 1));
  Riff r;
  r.Chunk("fmt ", PcmFormat(1));
  if (extraId) r.Chunk(extraId, extraChunk);
  return r.Chunk("data", samples).bytes;
}

TEST_F(MemMedia, PcmFramesInPlaceAndLoopPoints) {
  const Bytes bytes = PcmMedia(3000, Sampler(1, 1000, 1999), "smpl");
  ExactBuffer buf(bytes);
  SndMemMedia m;
  SndSourceMarkerList markers;
  // Two passes make the file's loop points count. The loop end is inclusive: 1999 is the last
  // frame of the region.
  ASSERT_EQ(SndOpenMemMedia(SND_CODEC_PCM, buf.data, buf.size, 2, &markers, &m), SND_Success);
  EXPECT_EQ(m.uTotalFrames, 3000u);
  EXPECT_EQ(m.uLoopStart, 1000u);
  EXPECT_EQ(m.uLoopEnd, 1999u);
  // The frames are read from the caller's buffer without a copy, so that buffer must outlive `m`.
  EXPECT_EQ(m.pData, buf.data + m.uDataOffset);
  for (uint32_t f : {0u, 1000u, 2999u})
    EXPECT_EQ(SndReadLE16(m.pData + f * m.format.uBlockAlign), uint16_t(f * 3 + 1)) << f;

  // A single pass runs to the last frame whatever the file says.
  ASSERT_EQ(SndOpenMemMedia(SND_CODEC_PCM, buf.data, buf.size, 1, &markers, &m), SND_Success);
  EXPECT_EQ(m.uLoopEnd, 2999u);
}

TEST_F(MemMedia, RefusedMedia) {
  Bytes trailing = PcmMedia(10);
  trailing.push_back(0);
  struct Case {
    const char* name;
    uint32_t codec;
    Bytes bytes;
    // Media that parse with a good format but whose size or loop points do not fit answer
    // SND_Fail; an unreadable file or a refused format answers SND_InvalidFile. With 100 frames
    // the last is 99, so a loop end of 100 is just one too far.
    SNDRESULT result;
  } cases[] = {
      {"larger than data offset + data size", SND_CODEC_PCM, trailing, SND_Fail},
      {"loop end past the data", SND_CODEC_PCM, PcmMedia(100, Sampler(1, 10, 100), "smpl"), SND_Fail},
      {"loop end before loop start", SND_CODEC_PCM, PcmMedia(100, Sampler(1, 50, 10), "smpl"), SND_Fail},
      {"unparsable", SND_CODEC_PCM, Bytes(40, 'x'), SND_InvalidFile},
      {"wrong codec for the tag", SND_CODEC_ADPCM, PcmMedia(10), SND_InvalidFile},
      {"24-bit", SND_CODEC_PCM, Riff().Chunk("fmt ", PcmFormat(1, 24)).Chunk("data", Bytes(30, 0)).bytes,
       SND_InvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer buf(c.bytes);
    SndMemMedia m;
    SndSourceMarkerList markers;
    EXPECT_EQ(SndOpenMemMedia(c.codec, buf.data, buf.size, 2, &markers, &m), c.result);
    // A refusal leaves no markers behind, even where the file has a sampler chunk.
    EXPECT_EQ(markers.uCount, 0u);
  }
  SndMemMedia m;
  EXPECT_EQ(SndOpenMemMedia(SND_CODEC_PCM, nullptr, 0, 1, nullptr, &m), SND_Fail);
}

TEST_F(MemMedia, AdpcmLoopPointsWidenToBlocks) {
  struct Case {
    // A block holds 64 frames, so the start rounds down to a block's first frame and the end up to
    // a block's last: 100 becomes 64, and 200 becomes 4 * 64 - 1 = 255.
    uint32_t start, end, wantStart, wantEnd;
  } cases[] = {
      {64, 127, 64, 127},
      {100, 200, 64, 255},
      {130, 319, 128, 319},  // end + 1 already on the last block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const Bytes bytes =
        Riff().Chunk("fmt ", AdpcmFormat(1)).Chunk("smpl", Sampler(1, c.start, c.end)).Chunk("data", Bytes(36 * 5, 0)).bytes;
    ExactBuffer buf(bytes);
    SndMemMedia m;
    // More than one pass is needed here, since a single pass would move the loop end to the last
    // frame. The marker list may be null.
    ASSERT_EQ(SndOpenMemMedia(SND_CODEC_ADPCM, buf.data, buf.size, 3, nullptr, &m), SND_Success);
    EXPECT_EQ(m.uTotalFrames, 320u);
    EXPECT_EQ(m.uLoopStart, c.wantStart);
    EXPECT_EQ(m.uLoopEnd, c.wantEnd);
  }
}

}  // namespace
