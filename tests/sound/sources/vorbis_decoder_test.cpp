// The codec-4 decoder on media of the reference encoder (mono 22,050 Hz and
// stereo 48,000 Hz, sines and a sweep, two qualities), compared with the
// reference decoder on the Ogg data they came from; and on setups and
// packets written bit by bit: setup errors, framing, drops, trims, output
// conversion and the setup cache.
#include "VorbisTestSupport.h"
#include "sound/sources/SndVorbisCodebookLibrary.h"
#include "sound/sources/SndVorbisSetup.h"
#include "tests/support/SourceTree.h"
#include "tools/sndcontent/SndContent.h"

namespace vorbis_decoder_test {

using namespace sourcestest;

namespace {

class VorbisDecoder : public SourcesTest {};

struct Fixture {
  const char* name;
  sndencode::Codec4Settings settings;
  std::vector<float> samples;
  double frequency;  // of channel 0, 0 for the sweep
};

std::vector<Fixture> Fixtures() {
  return {
      {"mono 22050 sine q0.0", {1, 22050, 0.0f}, SineFloats({440.0f}, 22050, 22050), 440.0},
      {"mono 22050 sweep q0.4", {1, 22050, 0.4f}, SweepFloats(100.0f, 8000.0f, 22050, 30000, 1), 0.0},
      {"stereo 48000 sines q0.4", {2, 48000, 0.4f}, SineFloats({1000.0f, 1500.0f}, 48000, 40000), 1000.0},
      {"stereo 48000 sweep q0.7", {2, 48000, 0.7f}, SweepFloats(50.0f, 15000.0f, 48000, 50000, 2), 0.0},
  };
}

TEST_F(VorbisDecoder, FixturesMatchTheReferenceDecoderAndTheirSource) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const Bytes ogg = sndencode::encodeOgg(f.settings, f.samples);
    ASSERT_FALSE(ogg.empty());
    Bytes media;
    std::string error;
    ASSERT_TRUE(sndencode::oggToCodec4(ogg, {}, &media, &error)) << error;
    std::vector<int16_t> reference;
    uint16_t channels = 0;
    ASSERT_TRUE(sndencode::decodeOggReference(ogg, &reference, &channels));
    ASSERT_EQ(channels, f.settings.channels);

    Codec4View v;
    ASSERT_TRUE(ViewCodec4(media, &v));
    SNDRESULT last = SND_Fail;
    const std::vector<int16_t> ours = DecodeWhole(media, 1000, &last);
    EXPECT_EQ(last, SND_NoMoreData);
    const size_t frames = f.samples.size() / channels;
    EXPECT_EQ(v.params.totalFrames, frames);
    ASSERT_EQ(ours.size(), size_t(v.params.totalFrames) * channels);
    ASSERT_EQ(reference.size(), ours.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int d = abs(int(ours[i]) - int(reference[i]));
      if (d > worst) {
        worst = d;
        worstAt = i;
      }
    }
    EXPECT_LE(worst, 1) << "at sample " << worstAt << ": " << ours[worstAt] << " vs " << reference[worstAt];

    // The level of the source within 0.2 dB, away from the ends.
    for (uint16_t c = 0; c < channels; ++c) {
      const std::vector<double> got = Channel(ours, channels, c);
      std::vector<double> source;
      for (size_t i = c; i < f.samples.size(); i += channels) source.push_back(f.samples[i] * 32768.0);
      const size_t from = frames / 10, to = frames - frames / 10;
      EXPECT_NEAR(20 * log10(Rms(got, from, to) / Rms(source, from, to)), 0.0, 0.2) << "channel " << c;
    }
    if (f.frequency > 0) {
      const std::vector<double> got = Channel(ours, channels, 0);
      EXPECT_NEAR(ZeroCrossingHz(got, frames / 10, frames - frames / 10, f.settings.sampleRate), f.frequency,
                  f.frequency * 1e-4);
    }
  }
}

}  // namespace

namespace {

// A compact setup written bit by bit: one codebook (library entry `book`),
// a floor without partitions, a residue of type 0 that reads nothing, one
// mapping (optionally coupling channels 0 and 0) and two modes (short,
// long) on mapping `modeMapping`.
struct SetupSpec {
  uint32_t book = 0;
  uint32_t channels = 1;
  bool coupleSame = false;
  uint32_t reserved = 0;
  uint32_t modeMapping = 0;
};
Bytes CompactSetup(const SetupSpec& s) {
  Bits b;
  b.Put(0, 8).Put(s.book, 10);                              // one codebook
  b.Put(0, 6).Put(0, 5).Put(0, 2).Put(8, 4);                // one floor: no partitions, multiplier 1, range 256
  b.Put(0, 6).Put(0, 2).Put(0, 24).Put(0, 24).Put(0, 24);   // one residue of type 0, empty
  b.Put(0, 6).Put(0, 8).Put(0, 3).Put(0, 1);                // one classification, classbook 0, no books
  b.Put(0, 6).Put(0, 1);                                    // one mapping, one submap
  if (s.coupleSame) {
    const int width = s.channels > 1 ? 1 : 0;
    b.Put(1, 1).Put(0, 8).Put(0, width).Put(0, width);
  } else {
    b.Put(0, 1);
  }
  b.Put(s.reserved, 2).Put(0, 8).Put(0, 8).Put(0, 8);       // reserved, submap: floor 0, residue 0
  b.Put(1, 6).Put(0, 1).Put(s.modeMapping, 8).Put(1, 1).Put(0, 8);  // two modes
  return b.bytes;
}

int32_t ParseSetup(const Bytes& setup, uint32_t channels, uint32_t shortExp, uint32_t longExp) {
  std::vector<uint64_t> block(1 << 16);
  uint32_t used = 0;
  return SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), channels, shortExp, longExp, block.data(),
                             uint32_t(block.size() * 8), &used);
}

TEST_F(VorbisDecoder, SetupsWithBadNumbersFail) {
  struct Case {
    const char* name;
    SetupSpec spec;
    uint32_t shortExp, longExp;
    int32_t want;
  } cases[] = {
      {"blocks 64 and 2048", {}, 6, 11, 1},
      {"blocks 64 and 8192", {}, 6, 13, 1},
      {"short block 32", {}, 5, 8, SND_VORBIS_SETUP_ERROR},
      {"long block 16384", {}, 8, 14, SND_VORBIS_SETUP_ERROR},
      {"long below short", {}, 9, 8, SND_VORBIS_SETUP_ERROR},
      {"a library index past the count", {kSndVorbisCodebookCount}, 8, 11, SND_VORBIS_SETUP_ERROR},
      {"the last library index", {kSndVorbisCodebookCount - 1}, 8, 11, 1},
      {"coupling a channel with itself", {0, 2, true}, 8, 11, SND_VORBIS_SETUP_ERROR},
      {"reserved bits set", {0, 1, false, 2}, 8, 11, SND_VORBIS_SETUP_ERROR},
      {"a mode on a missing mapping", {0, 1, false, 0, 1}, 8, 11, SND_VORBIS_SETUP_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseSetup(CompactSetup(c.spec), c.spec.channels, c.shortExp, c.longExp), c.want);
  }
  // The block the parser measured fits; one a step smaller does not.
  const Bytes setup = CompactSetup({});
  std::vector<uint64_t> block(1 << 16);
  uint32_t used = 0;
  ASSERT_EQ(SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), 1, 8, 11, block.data(), 1 << 19, &used), 1);
  uint32_t again = 0;
  EXPECT_EQ(SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), 1, 8, 11, block.data(), used, &again), 1);
  EXPECT_EQ(SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), 1, 8, 11, block.data(), used - 8, &again),
            SND_VORBIS_SETUP_ERROR);
}

TEST_F(VorbisDecoder, OutputIsTruncatedAndSaturated) {
  const float left[] = {1023.0f, -1023.0f, 16777216.0f, -16777216.0f, 512.0f, -512.5f, 0.0f};
  const float right[] = {-2.0f * 16777216.0f, 2.0f * 16777216.0f, 1024.0f, -1024.0f, 0.0f, 0.0f, 511.0f};
  const float* channels[] = {left, right};
  int16_t out[14];
  SndVorbisWriteSamples(channels, 2, 0, 7, out);
  const int16_t want[14] = {1, -32768, -1, 32767, 32767, 2, -32768, -2, 1, 0, -1, 0, 0, 0};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], want[i]) << "sample " << i;
}

// Decodes packets of the given modes (0 short, 1 long: silent, every floor
// unused) with blocks of 256 and 2048, `chunk` frames per call.
struct Framing {
  std::vector<uint32_t> frames;  // per call
  SNDRESULT last = SND_Fail;
};
Framing DecodeModes(const std::vector<int>& modes, uint16_t drop, uint16_t trim, uint32_t chunk,
                    uint32_t maxPacket = 16) {
  Framing f;
  SndVorbisStreamParams p;
  p.channels = 1;
  p.shortExp = 8;
  p.longExp = 11;
  p.setupId = 77;
  p.setupSize = 1 << 16;
  const Bytes setup = CompactSetup({});
  const SndVorbisSetup* s = SndVorbisSetupCacheAcquire(p, setup.data(), uint32_t(setup.size()));
  if (!s) return f;
  Bytes data;
  for (int m : modes) {
    Bits b;
    b.Put(uint32_t(m), 1);
    if (m) b.Put(3, 2);  // window flags
    b.Put(0, 1);         // the floor is unused
    Put16(data, uint32_t(b.bytes.size()));
    data.insert(data.end(), b.bytes.begin(), b.bytes.end());
  }
  SndVorbisDecoderState st;
  st.setup = s;
  SndVorbisDecoderInit(&st, 1);
  SndVorbisDecoderReset(&st, drop, trim);
  std::vector<int16_t> out(chunk);
  uint32_t at = 0;
  for (int i = 0; i < 100; ++i) {
    st.framesWanted = chunk;
    st.bytesOffered = uint32_t(data.size()) - at;
    st.isLastData = true;
    SndVorbisDecode(&st, maxPacket, data.data() + at, out.data());
    at += st.bytesConsumed;
    f.frames.push_back(st.framesProduced);
    f.last = st.result;
    if (st.result != SND_DataReady && st.result != SND_NoDataReady) break;
  }
  SndVorbisDecoderTerm(&st);
  SndVorbisSetupCacheRelease(p);
  return f;
}

uint32_t Sum(const std::vector<uint32_t>& v) {
  uint32_t n = 0;
  for (uint32_t x : v) n += x;
  return n;
}

TEST_F(VorbisDecoder, PacketsYieldFramesBetweenWindowCentres) {
  struct Case {
    const char* name;
    std::vector<int> modes;
    uint16_t drop, trim;
    uint32_t total;
  } cases[] = {
      {"one packet primes only", {1}, 0, 0, 0},
      {"long long", {1, 1}, 0, 0, 1024},
      {"long short", {1, 0}, 0, 0, 576},
      {"short short", {0, 0}, 0, 0, 128},
      {"short long short", {0, 1, 0}, 0, 0, 576 + 576},
      {"drop across packets", {1, 1, 1, 1}, 1500, 0, 3 * 1024 - 1500},
      {"drop skipping synthesis", {1, 1, 1, 1, 1}, 2100, 0, 4 * 1024 - 2100},
      {"trim off the last packet", {1, 1, 0}, 0, 100, 1024 + 576 - 100},
      {"trim never below the drop", {1, 1, 1}, 1500, 900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Framing f = DecodeModes(c.modes, c.drop, c.trim, 100);
    // 45 until the last frame is out, then 17.
    EXPECT_EQ(Sum(f.frames), c.total);
    EXPECT_EQ(f.last, SND_NoMoreData);
  }
  // 17 with the call that hands out the last frames, not before.
  EXPECT_EQ(DecodeModes({1, 1}, 0, 0, 1024).frames, (std::vector<uint32_t>{1024}));
  EXPECT_EQ(DecodeModes({1, 1, 0}, 0, 100, 1000).frames, (std::vector<uint32_t>{1000, 500}));
  // A length above the maximum packet size stops the decode with 2.
  const Framing tooLong = DecodeModes({1, 1}, 0, 0, 100, 0);
  EXPECT_EQ(tooLong.last, SND_Fail);
}

TEST_F(VorbisDecoder, TheCodebookLibraryIsWhatTheGeneratorWrites) {
  std::vector<std::vector<uint8_t>> books;
  std::string error;
  ASSERT_TRUE(sndencode::makeCodebookLibrary(&books, &error)) << error;
  EXPECT_LE(books.size(), size_t(SND_VORBIS_LIBRARY_CAPACITY));
  const std::string source = sndencode::codebookLibrarySource(books);
  const std::vector<uint8_t> kept =
      sndcontent::readFile(xrtest::sourceTree().string() + "/sound/sources/SndVorbisCodebookLibraryData.cpp");
  EXPECT_TRUE(std::string(kept.begin(), kept.end()) == source)
      << "run snd-bankgen --codebook-library sound/sources/SndVorbisCodebookLibraryData.cpp";
  ASSERT_EQ(books.size(), size_t(kSndVorbisCodebookCount));
  for (size_t i = 0; i < books.size(); ++i) {
    const uint8_t* data;
    uint32_t size;
    ASSERT_TRUE(SndVorbisLibraryBook(uint32_t(i), &data, &size));
    EXPECT_TRUE(books[i] == std::vector<uint8_t>(data, data + size)) << "book " << i;
  }
}

}  // namespace

}  // namespace vorbis_decoder_test
