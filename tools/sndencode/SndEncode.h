// Encoders for the engine's compressed media, for tests, benchmarks, the
// fuzz corpus and the example content.
//
// Codec 4: audio is encoded by the reference Vorbis encoder library into an
// Ogg stream kept in memory, which a converter turns into codec-4 media
// (see docs/formats.md, "Codec-4 media"): the pages and the first two
// headers go, the setup becomes the compact form that names its codebooks
// by index into the engine's codebook library, audio packets lose their
// packet-type bit and get 16-bit lengths, and the format chunk gets the seek
// table, frame counts, drops and trims, loop offsets and setup identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sndencode {

struct Codec4Settings {
  uint16_t channels = 1;
  uint32_t sampleRate = 48000;
  float quality = 0.4f;  // the encoder's quality, -0.1 to 1.0
};

// Encodes interleaved float samples (-1..1) into an Ogg stream in memory.
// Empty on failure.
std::vector<uint8_t> encodeOgg(const Codec4Settings& settings, const std::vector<float>& samples);

// The first (and only) loop region, in sample frames, end inclusive.
struct Codec4Loop {
  uint32_t start;
  uint32_t end;
};

struct Codec4Options {
  std::optional<Codec4Loop> loop;
  // Frames between seek points (at most; a point also comes before the
  // bytes between two points would pass 65535).
  uint32_t seekInterval = 8192;
};

// Converts an Ogg stream of the reference encoder into codec-4 media.
// False with a message when the stream holds what the container cannot:
// a codebook the library lacks, floor type 0, more than two modes, lookup
// type 2, a codebook with the sequence flag, more than 15 dimensions or
// 16383 entries, a packet over 65535 bytes, a start that drops frames.
bool oggToCodec4(const std::vector<uint8_t>& ogg, const Codec4Options& options, std::vector<uint8_t>* media,
                 std::string* error);

// Both steps at once; empty on failure.
std::vector<uint8_t> encodeCodec4(const Codec4Settings& settings, const std::vector<float>& samples,
                                  const Codec4Options& options = {});

// Decodes an Ogg stream with the reference decoder (libvorbisfile) into
// interleaved 16-bit samples; false when it cannot.
bool decodeOggReference(const std::vector<uint8_t>& ogg, std::vector<int16_t>* samples, uint16_t* channels);

// The settings whose codebooks the library holds, in the order they are met.
std::vector<Codec4Settings> codebookLibrarySettings();
// The packed codebooks of those settings' setups, each once, in the order a
// generator meets them. False with a message when there are more than the
// library can index or one cannot be packed.
bool makeCodebookLibrary(std::vector<std::vector<uint8_t>>* books, std::string* error);
// The library as the engine keeps it: the C++ source of its data file.
std::string codebookLibrarySource(const std::vector<std::vector<uint8_t>>& books);

// Interleaved float sines, one frequency per channel, at `amplitude`.
std::vector<float> toneSamples(const std::vector<float>& freqs, uint32_t rate, uint32_t frames,
                               float amplitude = 0.4f);

// A media file of the engine: the format record, the first loop (when
// given) in a sampler chunk, and the data.
std::vector<uint8_t> waveMedia(const std::vector<uint8_t>& format, std::optional<Codec4Loop> loop,
                               const std::vector<uint8_t>& data);

// The codec-4 media of the example content: a 0.5 s stereo tone (C4 and G4)
// played from the bank, and a mono tone streamed from a loose file.
struct ExampleCodec4Media {
  std::vector<uint8_t> tone;
  std::vector<uint8_t> stream;
};
ExampleCodec4Media exampleCodec4Media();

// --- codec 10 (AAC) -----------------------------------------------------------------
//
// AAC-LC from libavcodec's encoder, in an MPEG-4 file written by libavformat
// in memory with the movie box moved before the media data (a stream's
// reader finds the packet index first), wrapped in the engine's header with
// format tag 0xAAC0 (see docs/formats.md, "AAC media").

struct AacSettings {
  uint16_t channels = 1;
  uint32_t sampleRate = 48000;
  uint32_t bitRate = 128000;
};

// Interleaved float samples (-1..1) as an MPEG-4 file; empty on failure.
std::vector<uint8_t> encodeAacMp4(const AacSettings& settings, const std::vector<float>& samples);
// The MPEG-4 file wrapped as codec-10 media.
std::vector<uint8_t> aacMedia(const AacSettings& settings, const std::vector<uint8_t>& mp4,
                              std::optional<Codec4Loop> loop = {});
// Both steps; empty on failure.
std::vector<uint8_t> encodeAac(const AacSettings& settings, const std::vector<float>& samples,
                               std::optional<Codec4Loop> loop = {});

// The packets of an MPEG-4 file's audio track with the decoder
// configuration, as libavformat reads them.
struct AacPackets {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> config;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
};
bool demuxAac(const std::vector<uint8_t>& mp4, AacPackets* out);
// Decodes packets straight through libavcodec into interleaved 16-bit
// samples, untrimmed (the reference the engine's source is measured
// against); false when it cannot.
bool decodeAacPackets(const AacPackets& packets, std::vector<int16_t>* samples);

// The codec-10 media of the example content: a 0.5 s stereo tone played
// from the bank, and a 1 s mono tone streamed from a loose file.
struct ExampleAacMedia {
  std::vector<uint8_t> tone;
  std::vector<uint8_t> stream;
};
ExampleAacMedia exampleAacMedia();

}  // namespace sndencode
