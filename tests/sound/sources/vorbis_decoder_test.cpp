// The codec-4 decoder on media of the reference encoder (mono 22,050 Hz and
// stereo 48,000 Hz, sines and a sweep, two qualities), compared with the
// reference decoder on the Ogg data they came from; and on setups and
// packets written bit by bit: setup errors, framing, drops, trims, output
// conversion and the setup cache.
#include "VorbisTestSupport.h"
#include "sound/sources/SndVorbisCodebookLibrary.h"
#include "sound/sources/SndVorbisSetup.h"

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
