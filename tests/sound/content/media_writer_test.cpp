// The bank writer's media read back by the engine's own media checks: every
// format with its loop, markers and loudness envelope; the ADPCM encoder
// against the engine's decoder; broken media refused (or trimmed) as the
// sources do; sound records of every stream type.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "sound/core/SndBankItems.h"
#include "sound/sources/SndMediaFormat.h"
#include "sound/sources/SndMediaStreaming.h"
#include "tests/sound/sources/SourcesTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace {

using sndcontent::MediaDesc;
using sndcontent::MediaFormat;
using Bytes = std::vector<uint8_t>;

using MediaWriterTest = sourcestest::SourcesTest;

// Media are read from buffers of exactly their size (sourcestest::ExactBuffer),
// so that any read past them is caught by the address sanitizer.
using Exact = sourcestest::ExactBuffer;

// Float32 goes through the PCM codec too. What separates it from Pcm16 is the header, which the
// round trip checks as 32 or 16 bits per sample.
uint32_t CodecOf(MediaFormat f) { return f == MediaFormat::Adpcm ? SND_CODEC_ADPCM : SND_CODEC_PCM; }

// Distinct content per channel: 300 Hz, then 550 Hz.
std::vector<int16_t> Tone(uint32_t frames, uint16_t channels) {
  // There are two frequencies, so channels must be 1 or 2: a larger count would copy past the end
  // of this vector.
  const std::vector<float> freqs = {300.0f, 550.0f};
  return sndcontent::sineChannels(std::vector<float>(freqs.begin(), freqs.begin() + channels), 48000, frames, 0.4f);
}

struct RoundTripCase {
  MediaFormat format;
  uint16_t channels;
  uint32_t rate;
  bool chunks;  // loop, markers with labels and a loudness envelope
};

class MediaRoundTrip : public MediaWriterTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Each case writes media with makeMedia, opens them with SndOpenMemMedia and compares what was
// parsed with the description and the samples that went in.
TEST_P(MediaRoundTrip, TheSourcesReadWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  // Ten whole ADPCM groups of 64 frames, so no group is padded and the ADPCM size below is exact:
  // 640 / 64 * 36 = 360 bytes per channel.
  const uint32_t frames = 640;
  MediaDesc d;
  d.format = c.format;
  d.channels = c.channels;
  d.sampleRate = c.rate;
  if (c.chunks) {
    // The loop end is inclusive: 128 to 511 covers 384 frames, from the start of the third
    // 64-frame group to the end of the eighth. Without a loop the media read back as 0 to 639, all
    // their frames.
    d.loop = sndcontent::MediaLoop{128, 511};
    d.cues = {{7, 64, "attack"}, {9, 300, ""}, {12, 600, "tail end"}};
    sndcontent::MediaLoudness l;
    l.requestedGain = 0.5f;
    l.gain = 2.0f;
    l.offsetDb = -3.0f;
    l.points = {{0, 10}, {320, 0}, {639, 24}};
    d.loudness = l;
  }
  const std::vector<int16_t> samples = Tone(frames, c.channels);
  const Exact media(sndcontent::makeMedia(d, samples));

  SndSourceMarkerList markers;
  SndMemMedia m;
  ASSERT_EQ(SndOpenMemMedia(CodecOf(c.format), media.data, media.size, 0, &markers, &m), SND_Success);
  EXPECT_EQ(m.format.uSampleRate, c.rate);
  EXPECT_EQ(m.format.uChannels, c.channels);
  EXPECT_EQ(m.format.channelConfig, c.channels == 1 ? SND_CHANNEL_CONFIG_MONO_CENTER : SND_CHANNEL_CONFIG_STEREO);
  EXPECT_EQ(m.uTotalFrames, frames);
  EXPECT_EQ(m.uLoopStart, c.chunks ? 128u : 0u);
  EXPECT_EQ(m.uLoopEnd, c.chunks ? 511u : frames - 1);
  EXPECT_EQ(m.uDataOffset, sndcontent::mediaDataOffset(std::vector<uint8_t>(media.data, media.data + media.size)));

  // Counts the samples of all channels together, so the byte sizes below need no channel factor:
  // 640 stereo frames give 1280 samples and 2560 bytes of Pcm16.
  const size_t n = samples.size();
  if (c.format == MediaFormat::Pcm16) {
    EXPECT_EQ(m.format.uBitsPerSample, 16u);
    EXPECT_EQ(m.format.uBlockAlign, 2u * c.channels);
    ASSERT_EQ(m.uDataSize, n * 2);
    EXPECT_EQ(memcmp(m.pData, samples.data(), n * 2), 0);
  } else if (c.format == MediaFormat::Float32) {
    EXPECT_EQ(m.format.uBitsPerSample, 32u);
    EXPECT_EQ(m.format.uBlockAlign, 4u * c.channels);
    ASSERT_EQ(m.uDataSize, n * 4);
    for (size_t i = 0; i < n; ++i) {
      float f;
      memcpy(&f, m.pData + 4 * i, 4);
      // Exact equality holds because a 16-bit integer divided by a power of two has an exact float
      // value.
      ASSERT_EQ(f, float(samples[i]) / 32768.0f) << "sample " << i;
    }
  } else {
    EXPECT_EQ(m.format.uBlockAlign, 36u * c.channels);
    EXPECT_EQ(m.format.uSampleFormat, c.channels * 128 + 16);
    ASSERT_EQ(m.uDataSize, frames / 64 * 36 * c.channels);
  }

  // Media written without the optional chunks must give no markers and a null envelope. The checks
  // after this block read through both pointers, so these cases have to leave here.
  if (!c.chunks) {
    EXPECT_EQ(markers.uCount, 0u);
    EXPECT_EQ(m.envelope.pData, nullptr);
    return;
  }
  ASSERT_EQ(markers.uCount, 3u);
  // A cue written with an empty label comes back with a null label, not an empty string, so code
  // that reads labels must test the pointer first.
  const std::pair<uint32_t, const char*> want[3] = {{64, "attack"}, {300, nullptr}, {600, "tail end"}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(markers.pMarkers[i].uPosition, want[i].first);
    if (want[i].second)
      EXPECT_STREQ(markers.pMarkers[i].szLabel, want[i].second);
    else
      EXPECT_EQ(markers.pMarkers[i].szLabel, nullptr);
  }
  EXPECT_EQ(markers.pMarkers[2].uIdentifier, 12u);
  // The envelope is a 16-byte header and 6 bytes per point, here 34 bytes. The header holds the
  // two gains at 0 and 4, the point count at 8 and the dB offset at 12. A point is a 32-bit
  // position followed by a 16-bit value.
  ASSERT_EQ(m.envelope.uSize, 16u + 3 * 6);
  float gains[2], offset;
  memcpy(gains, m.envelope.pData, 8);
  memcpy(&offset, m.envelope.pData + 12, 4);
  EXPECT_EQ(gains[0], 0.5f);
  EXPECT_EQ(gains[1], 2.0f);
  EXPECT_EQ(offset, -3.0f);
  EXPECT_EQ(SndReadLE32(m.envelope.pData + 8), 3u);
  // The second point starts at 16 + 6 = 22. The value of the third lies past its four position
  // bytes, at 16 + 12 + 4 = 32.
  EXPECT_EQ(SndReadLE32(m.envelope.pData + 16 + 6), 320u);
  EXPECT_EQ(SndReadLE16(m.envelope.pData + 16 + 12 + 4), 24u);
  markers.Term();
}

// 32-bit float media are read in one channel only: the sources refuse more.
INSTANTIATE_TEST_SUITE_P(
    Formats, MediaRoundTrip,
    ::testing::Values(RoundTripCase{MediaFormat::Pcm16, 1, 48000, false}, RoundTripCase{MediaFormat::Pcm16, 2, 44100, true},
                      RoundTripCase{MediaFormat::Float32, 1, 22050, true}, RoundTripCase{MediaFormat::Float32, 1, 48000, false},
                      RoundTripCase{MediaFormat::Adpcm, 1, 48000, true}, RoundTripCase{MediaFormat::Adpcm, 2, 32000, false}));

// Signal-to-noise ratio of the decoded samples against the input, in dB.
double SnrDb(const std::vector<int16_t>& in, const std::vector<int16_t>& out, size_t from, size_t stride, size_t first) {
  // Measures one channel of interleaved samples: stride is the channel count, first the channel
  // and from the number of frames left out. With 64, 2 and 0 the sums start at sample 128. out
  // must be at least as long as in.
  double sig = 0, err = 0;
  for (size_t i = from * stride + first; i < in.size(); i += stride) {
    sig += double(in[i]) * in[i];
    err += (double(in[i]) - out[i]) * (double(in[i]) - out[i]);
  }
  // The small floor keeps a decode without error from dividing by zero; it then yields a very
  // large ratio.
  return 10.0 * std::log10(sig / (err > 0 ? err : 1e-9));
}

TEST_F(MediaWriterTest, AdpcmEncoderFollowsTheEngineDecoder) {
  // Left: a rising sine sweep; right: near silence. Frames not a multiple of
  // 64: the last group is padded to 64 frames.
  const uint32_t frames = 64 * 50 + 10;
  std::vector<int16_t> in;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 48000.0;
    // The phase grows with the square of t, so the frequency is 200 + 8000 t: it climbs from 200
    // Hz to about 735 Hz over the 3210 frames.
    const double left = 0.3 * std::sin(6.283185307179586 * (200.0 + 4000.0 * t) * t);
    in.push_back(int16_t(std::lround(left * 32767.0)));
    in.push_back(int16_t((i % 7) - 3));
  }
  const Bytes data = sndcontent::encodeAdpcm(in, 2);
  // Rounds up to whole groups: 3210 frames give 51 groups of 72 bytes, 36 for each channel. The
  // decoder writes 64 frames per group, so out needs room for the padding too.
  const uint32_t groups = (frames + 63) / 64;
  ASSERT_EQ(data.size(), size_t(groups) * 72);
  std::vector<int16_t> out(size_t(groups) * 64 * 2);
  SndAdpcmDecodeGroups(data.data(), groups, 2, out.data());

  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t c = 0; c < 2; ++c) {
      // Within a group the channels' blocks lie one after the other, left then right, while the
      // decoded samples are interleaved. Byte 2 of a block is its step index, and 88 is the last
      // entry of the IMA step table.
      const uint8_t* block = data.data() + g * 72 + c * 36;
      EXPECT_LE(block[2], 88) << "step index of group " << g;
      const size_t first = (size_t(g) * 64) * 2 + c;
      const int16_t want = first < in.size() ? in[first] : 0;
      EXPECT_EQ(out[first], want) << "each block starts on its exact first sample";
    }
  }
  // Drops the decoded padding, so that both vectors have 6420 samples and can be compared index by
  // index.
  out.resize(in.size());
  // The first group is not counted: the ADPCM step size adapts as it goes, so the earliest samples
  // may be further off.
  EXPECT_GT(SnrDb(in, out, 64, 2, 0), 40.0) << "the loud channel";
  int worst = 0;
  for (size_t i = 64 * 2 + 1; i < in.size(); i += 2) worst = std::max(worst, std::abs(in[i] - out[i]));
  EXPECT_LE(worst, 8) << "the quiet channel stays quiet: the channels do not mix";
}

TEST_F(MediaWriterTest, AdpcmEncoderSaturatesWithTheDecoder) {
  // Full-scale square waves drive the predictor to both rails; the encoder
  // must predict the decoder's clamping, never wrap.
  std::vector<int16_t> in;
  // Each half wave lasts 32 samples, two to a group, and the first is at the low rail. A swing
  // between rails is 65535, more than 16 bits can hold signed, and the predictor needs several
  // samples to cover it, so only the last sample of each half is compared.
  for (uint32_t i = 0; i < 64 * 8; ++i) in.push_back((i / 32) % 2 ? 32767 : -32768);
  const Bytes data = sndcontent::encodeAdpcm(in, 1);
  std::vector<int16_t> out(in.size());
  SndAdpcmDecodeGroups(data.data(), 8, 1, out.data());
  // Each half wave ends settled on its rail.
  for (size_t half = 0; half < in.size() / 32; ++half)
    EXPECT_EQ(out[half * 32 + 31], in[half * 32 + 31]) << "half wave " << half;
}

// Broken media: what the media checks answer, and what a kept part holds.
TEST_F(MediaWriterTest, MalformedMediaAreRefusedOrTrimmed) {
  struct Case {
    const char* kind;
    SNDRESULT open;
    uint32_t markers;
    uint32_t envelopeBytes;
  } cases[] = {
      {"rate-0", SND_InvalidFile, 0, 0},        {"block-align", SND_InvalidFile, 0, 0},
      {"24-bit", SND_InvalidFile, 0, 0},        {"odd-last-chunk", SND_InvalidFile, 0, 0},
      {"cue-count", SND_Success, 2, 0},         {"short-lvd", SND_Success, 0, 16 + 2 * 6},
  };
  // The table must match kMalformedMediaKinds in length and order, so a kind added there needs a
  // row here at the same place.
  ASSERT_EQ(std::size(cases), std::size(sndcontent::kMalformedMediaKinds));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(sndcontent::kMalformedMediaKinds[i], c.kind);
    const Bytes bytes = sndcontent::malformedMedia(c.kind);
    ASSERT_FALSE(bytes.empty());
    const Exact media(bytes);
    SndSourceMarkerList markers;
    SndMemMedia m;
    EXPECT_EQ(SndOpenMemMedia(SND_CODEC_PCM, media.data, media.size, 1, &markers, &m), c.open);
    // Checked for refused media as well: a failed open must leave the marker list empty.
    EXPECT_EQ(markers.uCount, c.markers);
    if (c.open == SND_Success) {
      EXPECT_EQ(m.uTotalFrames, 4800u);
      // For "short-lvd" the envelope is cut to the two points present, 28 bytes, while its count
      // field still says 1000. Readers must bound the points by uSize, not by that count.
      EXPECT_EQ(m.envelope.uSize, c.envelopeBytes);
      if (c.envelopeBytes) EXPECT_EQ(SndReadLE32(m.envelope.pData + 8), 1000u) << "the stated count stays";
    }
    markers.Term();
  }
  // The odd chunk ends the file: the header ends before any data.
  const Exact odd(sndcontent::malformedMedia("odd-last-chunk"));
  EXPECT_EQ(odd.size % 2, 1u);
  SndMediaChunkRef format;
  uint32_t a, b, size, offset;
  // The parser's own answer differs from the SND_InvalidFile that SndOpenMemMedia gives for the
  // same bytes in the table above.
  EXPECT_EQ(CSndMediaHeaderParser::Parse(odd.data, odd.size, &format, nullptr, &a, &b, &size, &offset, nullptr, nullptr),
            SND_DataOverflow);
  EXPECT_TRUE(sndcontent::malformedMedia("no-such-kind").empty());
  EXPECT_TRUE(sndcontent::exampleBankWithMalformedMedia("no-such-kind").empty());
}

// The first sound item of a built bank: its body after the item header.
Bytes FirstSoundBody(const Bytes& bank) {
  long at = sndcontent::findChunk(bank, sndcontent::chunkTag("HIRC"));
  if (at < 0) return {};
  size_t p = size_t(at) + 12;
  // An item is a type byte, a 32-bit size and that many bytes of body, so an item of size 20 moves
  // p on by 25. The loop needs five bytes left to read the next header.
  while (p + 5 <= bank.size()) {
    const uint32_t size = sndcontent::getU32(bank, p + 1);
    if (bank[p] == sndcontent::kItemSound) return Bytes(bank.begin() + long(p + 5), bank.begin() + long(p + 5 + size));
    p += 5 + size;
  }
  return {};
}

TEST_F(MediaWriterTest, SoundRecordsOfEveryStreamType) {
  using S = sndcontent::SoundSource;
  // Media held in the bank name the bank itself, 77, as their file, at offset 0. Streamed media
  // name file 3000 and its offset 512. A streamed start names the file too, but its record has no
  // offset field, so the offset reads back as 0.
  struct Case {
    uint8_t streamType;
    MediaFormat format;
    uint32_t wantFile;
    uint32_t wantOffset;
    uint32_t wantSourceType;
    bool wantStreamedBit;
  } cases[] = {
      {S::kInMemory, MediaFormat::Adpcm, 77, 0, 3, false},
      {S::kStreamed, MediaFormat::Pcm16, 3000, 512, 1, true},
      {S::kStreamedStart, MediaFormat::Float32, 3000, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.streamType));
    sndcontent::BankWriter w(77);
    S s;
    s.mediaId = 3001;
    s.size = 300;
    s.format = c.format;
    s.streamType = c.streamType;
    s.fileId = 3000;
    s.fileOffset = 512;
    w.addSound(5, s);
    const Bytes body = FirstSoundBody(w.build());
    ASSERT_GT(body.size(), 4u);
    // The body opens with the item's own four-byte ID; the source record comes after it.
    const uint8_t* cursor = body.data() + 4;
    uint32_t left = uint32_t(body.size() - 4);
    SndSourceDescriptionRecord r;
    // Moves cursor on and lowers left by what it read, which the last check uses to measure the
    // record: 22 bytes, or 18 without the offset field.
    ASSERT_EQ(SndReadSourceDescription(cursor, left, &r), SND_Success);
    EXPECT_EQ(r.pluginID >> 16, CodecOf(c.format));
    EXPECT_EQ(r.streamType, c.streamType);
    EXPECT_EQ(r.sourceID, 3001u);
    EXPECT_EQ(r.fileID, c.wantFile);
    EXPECT_EQ(r.fileOffset, c.wantOffset);
    EXPECT_EQ(r.inMemorySize, 300u);
    // The source type sits in bits 2 to 6 of the flags and the streamed bit is bit 1: streamed
    // media have 1 << 2 | 2 = 6 in these bits, media in memory 3 << 2 = 12.
    EXPECT_EQ((r.flags >> 2) & 0x1F, c.wantSourceType);
    EXPECT_EQ((r.flags & 2) != 0, c.wantStreamedBit);
    // The node body follows the record: its first byte (override effects)
    // and effect count are 0, and nothing is left unread by the record.
    EXPECT_EQ(left, body.size() - 4 - (c.streamType == S::kStreamedStart ? 18u : 22u));
  }
}

TEST_F(MediaWriterTest, StreamedMediaAndTheirStartParseFromTheFirstBuffer) {
  MediaDesc d;
  d.channels = 2;
  d.loop = sndcontent::MediaLoop{1000, 1999};
  d.cues = {{1, 10, "go"}};
  const Bytes media = sndcontent::makeMedia(d, Tone(4800, 2));
  const uint32_t offset = sndcontent::mediaDataOffset(media);
  // A plain WAV header is 44 bytes; the loop and cue chunks push the data further back.
  ASSERT_GT(offset, 44u);
  // The start a bank holds: the header and the first 400 data bytes.
  const Bytes start = sndcontent::mediaStart(media, 400);
  ASSERT_EQ(start.size(), offset + 400u);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), media.begin()));
  const Exact first(start);
  SndSourceMarkerList markers;
  SndStreamedMedia s;
  ASSERT_EQ(SndOpenStreamedMedia(SND_CODEC_PCM, first.data, first.size, 0, &markers, &s), SND_Success);
  EXPECT_EQ(s.uDataOffset, offset);
  // The total comes from the header, not from the bytes at hand: the 400 data bytes in this buffer
  // are only 100 stereo frames.
  EXPECT_EQ(s.uTotalFrames, 4800u);
  EXPECT_EQ(s.uLoopStartPos, offset + 1000u * 4);
  // Loop positions are byte offsets from the start of the file, at 4 bytes per stereo frame, and
  // the end is exclusive: the last looped frame, 1999, gives 2000 * 4 past the data offset.
  EXPECT_EQ(s.uLoopEndPos, offset + 2000u * 4);
  ASSERT_EQ(markers.uCount, 1u);
  EXPECT_STREQ(markers.pMarkers[0].szLabel, "go");
  markers.Term();
}

}  // namespace
