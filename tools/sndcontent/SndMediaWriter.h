// Media files as the engine's built-in codecs read them: extensible WAVE
// (16-bit integer or 32-bit float PCM) and IMA ADPCM in the engine's block
// layout (36-byte blocks of 64 samples per channel), with the optional
// chunks the sources read before "data": "smpl" (one loop), "cue " with
// "LIST"/"labl" (markers and their labels) and "lvd " (loudness envelope).
// Also media broken on purpose, for the tests of the media checks.
//
// Plain C++ with the standard library; it does not depend on the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sndcontent {

enum class MediaFormat : uint8_t {
  Pcm16,    // codec 1, 16-bit signed integer samples
  Float32,  // codec 1, 32-bit float samples
  Adpcm,    // codec 2, IMA ADPCM blocks
  Codec4,   // codec 4: made by the encoders of tools/sndencode, only named here
  Aac,      // codec 10: made by the encoders of tools/sndencode, only named here
  Midi,     // codec 16: a MIDI clip (MidiClip::build)
};

// A cue marker: its ID, its position in sample frames and its label (an
// empty label writes no "labl" chunk).
struct MediaCue {
  uint32_t id;
  uint32_t position;
  std::string label;
};

// The "lvd " chunk: two gains, the offset in dB and the points
// {sample position, attenuation}. `statedCount` (when set) is written as the
// point count instead of the number of points.
struct MediaLoudness {
  float requestedGain = 1.0f;  // applied when the playback asks for it
  float gain = 1.0f;           // always applied
  float offsetDb = 0.0f;
  std::vector<std::pair<uint32_t, uint16_t>> points;
  std::optional<uint32_t> statedCount;
};

// The first (and only) sampler loop, in sample frames, end inclusive.
struct MediaLoop {
  uint32_t start;
  uint32_t end;
};

struct MediaDesc {
  uint32_t sampleRate = 48000;
  uint16_t channels = 1;
  MediaFormat format = MediaFormat::Pcm16;
  // 0 picks front centre for mono and front left | front right for stereo
  // (none for other counts).
  uint32_t channelMask = 0;
  std::optional<MediaLoop> loop;
  std::vector<MediaCue> cues;
  std::optional<MediaLoudness> loudness;
};

// A 16-bit sine tone of `frames` frames, the same on every channel.
std::vector<int16_t> sineSamples(float frequency, uint32_t sampleRate, uint32_t frames, uint16_t channels,
                                 float amplitude = 0.5f);
// Interleaved 16-bit sines of `frames` frames, frequencies[c] on channel c.
std::vector<int16_t> sineChannels(const std::vector<float>& frequencies, uint32_t sampleRate, uint32_t frames,
                                  float amplitude = 0.5f);

// Codec keys of the bank's source records: type 1 (codec), company 0, and
// codec 1 (PCM), 2 (ADPCM) or 4.
uint32_t mediaCodecKey(MediaFormat format);

// A media file of the interleaved samples. ADPCM pads the last block group
// with silence to a whole 64 frames.
std::vector<uint8_t> makeMedia(const MediaDesc& desc, const std::vector<int16_t>& samples);
// The same from float samples in -1..1 (kept exactly for Float32).
std::vector<uint8_t> makeMedia(const MediaDesc& desc, const std::vector<float>& samples);

// IMA ADPCM: encodes one channel's 64 samples (the first is stored as the
// predictor) into a 36-byte block starting from `*stepIndex` (0 to 88),
// which is left where the block ends. Each nibble is the one whose decoded
// value lands nearest the input, so the encoder tracks the decoder exactly.
void encodeAdpcmBlock(const int16_t* samples, uint32_t stride, int* stepIndex, uint8_t* block);
// Interleaved samples into block groups of 36 x channels bytes.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& samples, uint16_t channels);

// Where the "data" payload starts in a media file made here, or 0.
uint32_t mediaDataOffset(const std::vector<uint8_t>& media);
// The start of a media file: everything before the data payload and the
// first `dataBytes` of it (what a bank holds of media streamed with its
// start in memory).
std::vector<uint8_t> mediaStart(const std::vector<uint8_t>& media, uint32_t dataBytes);

// Broken media for the tests of the media checks; empty for an unknown kind.
//   rate-0           sample rate 0
//   block-align      a block align other than channels x bytes per sample
//   24-bit           24-bit PCM
//   odd-last-chunk   the file ends with an odd-sized chunk and no pad byte,
//                    before any "data"
//   cue-count        a cue count larger than its chunk holds (two markers)
//   short-lvd        a loudness point count larger than its chunk holds
// All are mono 16-bit 48 kHz sines of `frames` frames otherwise.
std::vector<uint8_t> malformedMedia(std::string_view kind, uint32_t frames = 4800);
extern const char* const kMalformedMediaKinds[6];

}  // namespace sndcontent
