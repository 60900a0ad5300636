// The media header parser: framing failures, where the data lies, loop
// points, cue markers with labels, envelope and seek-table spans; never a
// read outside the buffer.
#include "SourcesTestSupport.h"

using namespace sourcestest;

namespace {

// The starting values are ones no case expects, so an output the parser left alone shows up: the
// loop points must come back as 0 when there is no usable loop, not as 0xDEAD.
struct Parsed {
  SNDRESULT result = SND_NotImplemented;
  SndMediaChunkRef format, envelope, seek;
  uint32_t loopStart = 0xDEAD, loopEnd = 0xDEAD, dataSize = 0, dataOffset = 0;
};

// Runs the parser on a copy of the bytes that lives only for this call. The span pointers in the
// result are offsets from the start of that copy, so compare them through uintptr_t, as the tests
// do, and don't dereference them.
Parsed Parse(const Bytes& bytes, SndSourceMarkerList* markers = nullptr) {
  ExactBuffer buf(bytes);
  Parsed p;
  p.result = CSndMediaHeaderParser::Parse(buf.data, buf.size, &p.format, markers, &p.loopStart, &p.loopEnd,
                                          &p.dataSize, &p.dataOffset, &p.envelope, &p.seek);
  // Spans are reported as offsets, since the buffer goes away.
  auto rebase = [&](SndMediaChunkRef& r) {
    // A null span has no place in the buffer, so it stays null instead of becoming a meaningless
    // difference.
    if (r.pData) r.pData = reinterpret_cast<const uint8_t*>(r.pData - buf.data);
  };
  rebase(p.format);
  rebase(p.envelope);
  rebase(p.seek);
  return p;
}

// An even number of bytes, so a data chunk made from them needs no pad.
const Bytes kSamples = {1, 2, 3, 4};

struct FramingCase {
  const char* name;
  Bytes bytes;
  SNDRESULT result;
  uint32_t dataOffset = 0;  // checked on success
  uint32_t dataSize = 0;
  // The payload offset of a format chunk that comes first: 12 bytes of RIFF header plus 8 of chunk
  // header.
  uint32_t formatOffset = 20;
};

// With the format chunk first, its 40 bytes lie at 20..59 and the payload of a data chunk right
// after it starts at 60 + 8 = 68. The other offsets in the table add the chunks put in between, so
// a different format size would shift them.
TEST(MediaHeader, FramingTable) {
  const Bytes fmt = PcmFormat(1);
  const Bytes good = Riff().Chunk("fmt ", fmt).Chunk("data", kSamples).bytes;
  Bytes notRiff = good;
  notRiff[0] = 'X';
  // The header states 100 bytes but only three follow. Only the data chunk may run past the buffer
  // like this.
  Bytes overlong = Riff().Chunk("fmt ", fmt).Header("junk", 100).Raw({1, 2, 3}).bytes;
  Bytes lastOddNoPad = Riff().Chunk("fmt ", fmt).Chunk("junk", {7}, -1).bytes;
  Bytes listAtEnd = Riff().Chunk("fmt ", fmt).Header("LIST", 4).Raw({'a', 'd', 't', 'l'}).bytes;
  // An extra chunk moves what follows by its 8-byte header, payload and pad: six bytes give 14,
  // one byte with a pad 10, one byte without 9. When the buffer ends inside the data, the stated
  // size of 1000 is still reported, not the two bytes present.
  const FramingCase cases[] = {
      {"shorter than a RIFF header", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, SND_InvalidFile},
      {"not RIFF", notRiff, SND_InvalidFile},
      {"unknown form type", Riff("AVI ").Chunk("fmt ", fmt).Chunk("data", kSamples).bytes, SND_InvalidFile},
      {"plain", good, SND_Success, 12 + 8 + 40 + 8, 4},
      {"second form type", Riff("XWMA").Chunk("fmt ", fmt).Chunk("data", kSamples).bytes, SND_Success, 68, 4},
      {"data before fmt", Riff().Chunk("data", kSamples).Chunk("fmt ", fmt).bytes, SND_InvalidFile},
      {"cue before fmt", Riff().Chunk("cue ", Cues({{1, 0}})).Chunk("fmt ", fmt).Chunk("data", kSamples).bytes,
       SND_InvalidFile},
      {"no data chunk", Riff().Chunk("fmt ", fmt).bytes, SND_DataOverflow},
      {"chunk longer than the bytes left", overlong, SND_DataOverflow},
      {"buffer ends inside data", Riff().Chunk("fmt ", fmt).Header("data", 1000).Raw({1, 2}).bytes, SND_Success,
       68, 1000},
      {"unknown chunks skipped", Riff().Chunk("junk", {1, 2, 3, 4, 5, 6}).Chunk("fmt ", fmt).Chunk("data", kSamples).bytes,
       SND_Success, 68 + 14, 4, 20 + 14},
      {"odd chunk with zero pad", Riff().Chunk("fmt ", fmt).Chunk("junk", {9}, 0).Chunk("data", kSamples).bytes,
       SND_Success, 68 + 10, 4},
      // A non-zero byte after an odd chunk is the next chunk's first byte.
      {"odd chunk without pad", Riff().Chunk("fmt ", fmt).Chunk("junk", {9}, -1).Chunk("data", kSamples).bytes,
       SND_Success, 68 + 9, 4},
      // The buffer ends right after an odd payload: its pad byte is not read.
      {"odd last chunk ends the buffer", lastOddNoPad, SND_DataOverflow},
      {"list type ends the buffer", listAtEnd, SND_DataOverflow},
      {"a few bytes after the last chunk", Riff().Chunk("fmt ", fmt).Raw({1, 2, 3}).bytes, SND_DataOverflow},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.bytes);
    EXPECT_EQ(p.result, c.result);
    if (c.result == SND_Success) {
      EXPECT_EQ(p.dataOffset, c.dataOffset);
      EXPECT_EQ(p.dataSize, c.dataSize);
      EXPECT_EQ(uintptr_t(p.format.pData), c.formatOffset);
      EXPECT_EQ(p.format.uSize, 40u);
    }
    // Once a full 12-byte RIFF header is there, the loop points must be 0 even if parsing fails,
    // as with the wrong form type.
    if (c.bytes.size() >= 12) {
      EXPECT_EQ(p.loopStart, 0u);
      EXPECT_EQ(p.loopEnd, 0u);
    }
  }
}

TEST(MediaHeader, NullOrEmptyBufferIsInvalidParameter) {
  SndMediaChunkRef f;
  // Left uninitialised, since only the result is checked here.
  uint32_t a, b, c, d;
  EXPECT_EQ(CSndMediaHeaderParser::Parse(nullptr, 10, &f, nullptr, &a, &b, &c, &d, nullptr, nullptr),
            SND_InvalidParameter);
  // A real byte to point at, so the size of 0 is the only thing wrong with the second call.
  const uint8_t one = 0;
  EXPECT_EQ(CSndMediaHeaderParser::Parse(&one, 0, &f, nullptr, &a, &b, &c, &d, nullptr, nullptr),
            SND_InvalidParameter);
}

// An unusable loop is no error: parsing succeeds and reports 0 for both points. The record is
// expected after the 36-byte sampler header and the stated sampler data. In 32 bits, 36 +
// 0xFFFFFFF0 wraps to 20, which would look like a place inside the chunk, so the bounds check must
// not rest on a wrapped sum.
TEST(MediaHeader, LoopPointsFromTheSamplerChunk) {
  struct Case {
    const char* name;
    Bytes sampler;
    uint32_t start, end;
  } cases[] = {
      {"first loop record", Sampler(1, 1000, 1999), 1000, 1999},
      {"after sampler data", Sampler(1, 10, 20, 8, 8), 10, 20},
      {"loop count 0", Sampler(0, 1000, 1999), 0, 0},
      // A huge stated sampler-data size must neither wrap nor read outside.
      {"huge sampler-data size", Sampler(1, 10, 20, 0xFFFFFFF0u), 0, 0},
      {"record past the chunk", Sampler(1, 10, 20, 16), 0, 0},
      {"chunk too short for its header", Bytes(20, 0xFF), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(Riff().Chunk("fmt ", PcmFormat(1)).Chunk("smpl", c.sampler).Chunk("data", kSamples).bytes);
    ASSERT_EQ(p.result, SND_Success);
    EXPECT_EQ(p.loopStart, c.start);
    EXPECT_EQ(p.loopEnd, c.end);
  }
  // After the data chunk nothing is read.
  const Parsed after = Parse(Riff().Chunk("fmt ", PcmFormat(1)).Chunk("data", kSamples).Chunk("smpl", Sampler(1, 5, 9)).bytes);
  // The sampler chunk is well formed here, so the zeros come from its position alone.
  EXPECT_EQ(after.loopStart, 0u);
  EXPECT_EQ(after.loopEnd, 0u);
}

TEST(MediaHeader, EnvelopeAndSeekTableSpans) {
  const Parsed p = Parse(Riff()
                             .Chunk("fmt ", PcmFormat(1))
                             .Chunk("lvd ", Bytes(22, 1))
                             .Chunk("seek", Bytes(5, 2))
                             .Chunk("data", kSamples)
                             .bytes);
  ASSERT_EQ(p.result, SND_Success);
  EXPECT_EQ(uintptr_t(p.envelope.pData), 68u);
  EXPECT_EQ(p.envelope.uSize, 22u);
  // The envelope's 22 bytes and the next 8-byte header lie in between.
  EXPECT_EQ(uintptr_t(p.seek.pData), 68u + 30);
  EXPECT_EQ(p.seek.uSize, 5u);
  // The seek table's five bytes take a pad byte, then comes the data header: 5 + 1 + 8 = 14. The
  // pad is not part of the reported size.
  EXPECT_EQ(p.dataOffset, 68u + 30 + 14);
}

class MediaHeaderMarkers : public SourcesTest {};

// A copy of one parsed marker that can be compared by value. The dash keeps a missing label apart
// from an empty one.
struct Marker {
  uint32_t id, position;
  std::string label;  // "-" for none
  bool operator==(const Marker&) const = default;
};

std::vector<Marker> Markers(const SndSourceMarkerList& list) {
  std::vector<Marker> out;
  for (uint32_t i = 0; i < list.uCount; ++i) {
    const SndSourceMarker& m = list.pMarkers[i];
    out.push_back({m.uIdentifier, m.uPosition, m.szLabel ? m.szLabel : "-"});
  }
  return out;
}

// Labels are matched to cues by identifier, and only once the cues have been read. Markers
// therefore depend on chunk order: cue chunk, then labels, all before the data.
TEST_F(MediaHeaderMarkers, CuePointsAndLabels) {
  const Bytes fmt = PcmFormat(1);
  Bytes adtl = {'a', 'd', 't', 'l'};
  Riff labels;
  // Drops the RIFF header, so that only bare sub-chunks are appended after the list type.
  labels.bytes.clear();
  // The second label names an identifier with no cue and the third is too short to hold an
  // identifier. Both must be passed over without harm to the first.
  labels.Chunk("labl", Label(7, "intro")).Chunk("labl", Label(99, "nobody")).Chunk("labl", {1, 0});
  adtl.insert(adtl.end(), labels.bytes.begin(), labels.bytes.end());
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Marker> markers;
  } cases[] = {
      {"labels in a list after the cues",
       Riff().Chunk("fmt ", fmt).Chunk("cue ", Cues({{7, 100}, {8, 250}})).Chunk("LIST", adtl).Chunk("data", kSamples).bytes,
       {{7, 100, "intro"}, {8, 250, "-"}}},
      {"labels before the cues are ignored",
       Riff().Chunk("fmt ", fmt).Chunk("labl", Label(7, "early")).Chunk("cue ", Cues({{7, 100}})).Chunk("data", kSamples).bytes,
       {{7, 100, "-"}}},
      {"odd label with pad", Riff().Chunk("fmt ", fmt).Chunk("cue ", Cues({{3, 5}})).Chunk("labl", Label(3, "abc")).Chunk("data", kSamples).bytes,
       {{3, 5, "abc"}}},
      {"count past the chunk keeps what fits",
       Riff().Chunk("fmt ", fmt).Chunk("cue ", Cues({{1, 10}, {2, 20}}, 1000)).Chunk("data", kSamples).bytes,
       {{1, 10, "-"}, {2, 20, "-"}}},
      {"only the first cue chunk counts",
       Riff().Chunk("fmt ", fmt).Chunk("cue ", Cues({{1, 10}})).Chunk("cue ", Cues({{2, 20}, {3, 30}})).Chunk("data", kSamples).bytes,
       {{1, 10, "-"}}},
      {"cues after the data are not seen",
       Riff().Chunk("fmt ", fmt).Chunk("data", kSamples).Chunk("cue ", Cues({{1, 10}})).bytes, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SndSourceMarkerList list;
    ASSERT_EQ(Parse(c.bytes, &list).result, SND_Success);
    EXPECT_EQ(Markers(list), c.markers);
    // Releases the markers, so it has to come after the comparison that reads them.
    list.Term();
  }
}

}  // namespace
