/*
 * Builds RIFF/WAVE images in memory from a description and interleaved samples, including
 * deliberately malformed ones. makeMedia() converts samples to the payload of the chosen format
 * and hands it to riff(), which writes the format record, the optional loop, cue and loudness
 * chunks and the data, and fills in the total size last. ADPCM goes through encodeAdpcm(), which
 * splits the samples into blocks per channel and carries each channel's step index from block to
 * block. malformedMedia() either patches a finished image at fixed offsets or assembles one from
 * the same helpers, so a change to the chunk order or the format record affects it too.
 */
#include "tools/sndcontent/SndMediaWriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sndcontent {

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void put32(Bytes& o, uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}
void putF32(Bytes& o, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(o, v);
}
// The parameter type accepts only four-character literals; the terminating zero is not copied.
void putTag(Bytes& o, const char (&tag)[5]) { o.insert(o.end(), tag, tag + 4); }
uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A chunk with its payload and, after an odd payload, the zero pad byte.
void chunk(Bytes& o, const char (&tag)[5], const Bytes& payload, bool pad = true) {
  putTag(o, tag);
  // The stated size excludes the pad byte, so a reader has to add it when stepping to the next
  // chunk, as mediaDataOffset() does.
  put32(o, uint32_t(payload.size()));
  o.insert(o.end(), payload.begin(), payload.end());
  if (pad && (payload.size() & 1)) o.push_back(0);
}

constexpr uint16_t kTagAdpcm = 2;
constexpr uint16_t kTagExtensible = 0xFFFE;
// A block is a 4-byte header holding the first sample, then 63 four-bit codes in 32 bytes; the
// last half byte stays zero.
constexpr uint32_t kAdpcmBlockBytes = 36;
constexpr uint32_t kAdpcmBlockFrames = 64;

// The tail of the sub-format GUIDs {0000000X-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Mono maps to front centre, stereo to front left and right; other channel counts state no
// speakers.
uint32_t defaultMask(uint16_t channels) { return channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0; }

// The "fmt " payload. PCM: the 40-byte extensible record (valid bits, mask,
// sub-format 1 integer or 3 float). ADPCM: 24 bytes: the common 16, then
// extra size 6, samples per block (64) and the channel mask at 20 where the
// engine reads it for every format.
Bytes formatRecord(const MediaDesc& d, uint16_t bits) {
  const uint32_t mask = d.channelMask ? d.channelMask : defaultMask(d.channels);
  const bool adpcm = d.format == MediaFormat::Adpcm;
  // Bytes per block for ADPCM, per frame otherwise: stereo gives 72 for ADPCM and 2 * 16 / 8 = 4
  // for 16-bit PCM.
  const uint16_t blockAlign = uint16_t(adpcm ? kAdpcmBlockBytes * d.channels : d.channels * bits / 8);
  Bytes f;
  put16(f, adpcm ? kTagAdpcm : kTagExtensible);
  put16(f, d.channels);
  put32(f, d.sampleRate);
  // Average bytes per second. Mono ADPCM at 48000 Hz is 48000 * 36 / 64 = 27000; the product is
  // taken in 64 bits so that it cannot overflow before the division.
  put32(f, adpcm ? uint32_t(uint64_t(d.sampleRate) * blockAlign / kAdpcmBlockFrames) : d.sampleRate * blockAlign);
  put16(f, blockAlign);
  put16(f, bits);
  if (adpcm) {
    put16(f, 6);
    put16(f, kAdpcmBlockFrames);
    put32(f, mask);
    return f;
  }
  // The 22 extra bytes are the valid bits (2), the mask (4) and the sub-format GUID (16), whose
  // first four bytes are the 3 or 1 written below.
  put16(f, 22);
  put16(f, bits);
  put32(f, mask);
  put32(f, d.format == MediaFormat::Float32 ? 3 : 1);
  f.insert(f.end(), kGuidTail, kGuidTail + 12);
  return f;
}

// The chunks between "fmt " and "data".
void optionalChunks(Bytes& o, const MediaDesc& d) {
  if (d.loop) {
    Bytes s;
    put32(s, 0);                                     // manufacturer
    put32(s, 0);                                     // product
    // 48000 Hz gives 20833 ns. A rate of 0 writes 0 instead of dividing by it.
    put32(s, d.sampleRate ? 1000000000u / d.sampleRate : 0);  // sample period, ns
    put32(s, 60);                                    // unity note
    put32(s, 0);                                     // pitch fraction
    put32(s, 0);                                     // SMPTE format
    put32(s, 0);                                     // SMPTE offset
    put32(s, 1);                                     // loop count
    put32(s, 0);                                     // sampler-data size
    put32(s, 0);                                     // loop: cue-point ID
    put32(s, 0);                                     // forward
    put32(s, d.loop->start);
    put32(s, d.loop->end);
    put32(s, 0);                                     // fraction
    put32(s, 0);                                     // play count: forever
    chunk(o, "smpl", s);
  }
  if (!d.cues.empty()) {
    Bytes c;
    put32(c, uint32_t(d.cues.size()));
    for (const MediaCue& cue : d.cues) {
      put32(c, cue.id);
      put32(c, cue.position);
      putTag(c, "data");
      put32(c, 0);  // chunk start
      put32(c, 0);  // block start
      put32(c, cue.position);
    }
    chunk(o, "cue ", c);
    Bytes list;
    putTag(list, "adtl");
    for (const MediaCue& cue : d.cues) {
      // Unlabelled cues still appear in "cue " but get no "labl" entry.
      if (cue.label.empty()) continue;
      Bytes l;
      put32(l, cue.id);
      l.insert(l.end(), cue.label.begin(), cue.label.end());
      l.push_back(0);
      chunk(list, "labl", l);
    }
    // Four bytes means that only the "adtl" type was written, so with no labels the LIST chunk is
    // dropped altogether.
    if (list.size() > 4) chunk(o, "LIST", list);
  }
  if (d.loudness) {
    const MediaLoudness& l = *d.loudness;
    Bytes v;
    putF32(v, l.requestedGain);
    putF32(v, l.gain);
    // statedCount replaces only the number written here; the points that follow are always the
    // real ones, six bytes each. This lets a caller produce a count that disagrees with the chunk
    // size.
    put32(v, l.statedCount ? *l.statedCount : uint32_t(l.points.size()));
    putF32(v, l.offsetDb);
    for (const auto& p : l.points) {
      put32(v, p.first);
      put16(v, p.second);
    }
    chunk(o, "lvd ", v);
  }
}

// RIFF header, "fmt ", the optional chunks and "data".
Bytes riff(const MediaDesc& d, uint16_t bits, const Bytes& data) {
  Bytes o;
  putTag(o, "RIFF");
  // A placeholder: the size is known only once all chunks are in, and is set at the end without
  // counting the tag and this field.
  put32(o, 0);
  putTag(o, "WAVE");
  chunk(o, "fmt ", formatRecord(d, bits));
  optionalChunks(o, d);
  chunk(o, "data", data);
  set32(o, 4, uint32_t(o.size() - 8));
  return o;
}

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a code: small differences lower the step index by one, large
// ones raise it by up to 8. clampIndex() keeps the result within the 89 steps.
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int clampIndex(int i) { return i < 0 ? 0 : i > 88 ? 88 : i; }

int16_t toInt16(float f) {
  const float c = f > 1.0f ? 1.0f : f < -1.0f ? -1.0f : f;
  // Scaling by 32767 after the clamp keeps both ends in range: 1.0 becomes 32767 and -1.0 becomes
  // -32767.
  return int16_t(std::lround(c * 32767.0f));
}

}  // namespace

// Each frequency is one channel, and the samples come out interleaved frame by frame. The
// amplitude must not exceed 1, or the product no longer fits 16 bits.
std::vector<int16_t> sineChannels(const std::vector<float>& freqs, uint32_t rate, uint32_t frames, float amplitude) {
  std::vector<int16_t> s;
  s.reserve(size_t(frames) * freqs.size());
  for (uint32_t i = 0; i < frames; ++i)
    for (float f : freqs)
      s.push_back(int16_t(std::lround(amplitude * 32767.0 * std::sin(6.283185307179586 * f * double(i) / rate))));
  return s;
}

std::vector<int16_t> sineSamples(float frequency, uint32_t rate, uint32_t frames, uint16_t channels, float amplitude) {
  return sineChannels(std::vector<float>(channels, frequency), rate, frames, amplitude);
}

uint32_t mediaCodecKey(MediaFormat format) {
  const uint32_t codec = format == MediaFormat::Adpcm    ? 2
                         : format == MediaFormat::Codec4 ? 4
                         : format == MediaFormat::Aac    ? 10
                         : format == MediaFormat::Midi   ? 16
                                                         : 1;
  // The codec number sits in the upper 16 bits above a constant 1: ADPCM gives 0x20001, while both
  // PCM formats share 0x10001.
  return (0u << 4 | 1u) + (codec << 16);
}

// Encodes 64 samples of one channel, read stride apart, into 36 bytes. The step index is read on
// entry and updated on return so that the next block of that channel starts with a suitable step.
void encodeAdpcmBlock(const int16_t* samples, uint32_t stride, int* stepIndex, uint8_t* block) {
  int index = clampIndex(*stepIndex);
  // The first sample is stored exactly in the header, so a block decodes without the one before
  // it.
  int32_t predictor = samples[0];
  std::memset(block, 0, kAdpcmBlockBytes);
  block[0] = uint8_t(predictor);
  block[1] = uint8_t(uint16_t(predictor) >> 8);
  block[2] = uint8_t(index);
  for (uint32_t i = 1; i < kAdpcmBlockFrames; ++i) {
    const int32_t target = samples[i * stride];
    const int32_t step = kStepTable[index];
    // The decoder adds or subtracts (step x (2m + 1)) >> 3 and saturates:
    // take the nibble whose result comes nearest the target.
    uint32_t best = 0;
    int32_t bestValue = 0;
    int64_t bestError = INT64_MAX;
    for (uint32_t n = 0; n < 16; ++n) {
      // Bit 3 of the code is the sign and the low three bits the magnitude: step 7 with code 3
      // gives 7 * 7 >> 3 = 6.
      const int32_t diff = (step * int32_t(2 * (n & 7) + 1)) >> 3;
      int32_t v = predictor + ((n & 8) ? -diff : diff);
      v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
      const int64_t err = std::llabs(int64_t(v) - target);
      // The strict comparison keeps the lowest code on a tie. At step 7, codes 0 and 8 both change
      // nothing, and 0 is chosen.
      if (err < bestError) {
        bestError = err;
        best = n;
        bestValue = v;
      }
    }
    // Continues from the value the decoder will reach, not from the true sample; otherwise the two
    // would drift apart as rounding errors add up.
    predictor = bestValue;
    index = clampIndex(index + kIndexTable[best & 7]);
    // Codes fill the low half of a byte first: samples 1 and 2 share byte 4, and sample 63 ends up
    // alone in byte 35.
    const uint32_t at = 4 + (i - 1) / 2;
    block[at] |= uint8_t((i - 1) & 1 ? best << 4 : best);
  }
  *stepIndex = index;
}

std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& samples, uint16_t channels) {
  Bytes out;
  if (!channels) return out;
  // The division drops an incomplete trailing frame.
  const size_t frames = samples.size() / channels;
  // Rounds up to whole blocks: 100 frames need (100 + 63) / 64 = 2 groups, the second holding 36
  // real frames.
  const size_t groups = (frames + kAdpcmBlockFrames - 1) / kAdpcmBlockFrames;
  out.resize(groups * kAdpcmBlockBytes * channels);
  // Lives outside the loop because each channel's index has to carry over between groups.
  std::vector<int> index(channels, 0);
  std::vector<int16_t> group(kAdpcmBlockFrames * channels);
  for (size_t g = 0; g < groups; ++g) {
    // The last group is padded with silence.
    for (size_t i = 0; i < group.size(); ++i) {
      const size_t at = g * group.size() + i;
      group[i] = at < frames * channels ? samples[at] : 0;
    }
    // Channels alternate by whole blocks: in stereo, 36 bytes of the first channel are followed by
    // 36 of the second.
    for (uint16_t c = 0; c < channels; ++c)
      encodeAdpcmBlock(group.data() + c, channels, &index[c],
                       out.data() + (g * channels + c) * kAdpcmBlockBytes);
  }
  return out;
}

std::vector<uint8_t> makeMedia(const MediaDesc& desc, const std::vector<int16_t>& samples) {
  Bytes data;
  switch (desc.format) {
    case MediaFormat::Pcm16:
      for (int16_t s : samples) put16(data, uint16_t(s));
      return riff(desc, 16, data);
    case MediaFormat::Float32:
      // Dividing by 32768 maps -32768 to exactly -1.0 and keeps the positive peak just below 1.0.
      for (int16_t s : samples) putF32(data, float(s) / 32768.0f);
      return riff(desc, 32, data);
    case MediaFormat::Adpcm:
      return riff(desc, 4, encodeAdpcm(samples, desc.channels));
    case MediaFormat::Codec4:  // written by tools/sndencode
    case MediaFormat::Aac:
    case MediaFormat::Midi:    // MidiClip::build
      // No image is built for these formats, so callers must check for an empty result.
      return {};
  }
  return {};
}

std::vector<uint8_t> makeMedia(const MediaDesc& desc, const std::vector<float>& samples) {
  // Float output stores the samples as given, even beyond 1.0; the other formats go through
  // toInt16(), which clips them.
  if (desc.format == MediaFormat::Float32) {
    Bytes data;
    for (float s : samples) putF32(data, s);
    return riff(desc, 32, data);
  }
  std::vector<int16_t> ints;
  ints.reserve(samples.size());
  for (float s : samples) ints.push_back(toInt16(s));
  return makeMedia(desc, ints);
}

uint32_t mediaDataOffset(const std::vector<uint8_t>& media) {
  // Skips "RIFF", the size and "WAVE" to reach the first chunk header.
  size_t at = 12;
  while (at + 8 <= media.size()) {
    const uint32_t size = get32(media, at + 4);
    // Returns the position of the payload, not of the chunk header. The smallest possible result
    // is 20, so 0 can stand for "no data chunk found".
    if (std::memcmp(media.data() + at, "data", 4) == 0) return uint32_t(at + 8);
    // "LIST" holds its sub-chunks after the list type: step over it whole.
    at += 8 + uint64_t(size) + (size & 1);
  }
  return 0;
}

std::vector<uint8_t> mediaStart(const std::vector<uint8_t>& media, uint32_t dataBytes) {
  // Keeps everything up to the data payload plus dataBytes of it, limited to the whole media.
  // Without a data chunk the offset is 0, and the result is simply the first dataBytes bytes.
  const size_t end = size_t(mediaDataOffset(media)) + dataBytes;
  return Bytes(media.begin(), media.begin() + long(end < media.size() ? end : media.size()));
}

// These strings must match the comparisons in malformedMedia(), which returns an empty vector for
// an unknown kind.
const char* const kMalformedMediaKinds[6] = {"rate-0",   "block-align", "24-bit", "odd-last-chunk",
                                             "cue-count", "short-lvd"};

std::vector<uint8_t> malformedMedia(std::string_view kind, uint32_t frames) {
  MediaDesc d;
  const std::vector<int16_t> tone = sineSamples(440.0f, 48000, frames, 1, 0.4f);
  // The format record is the first chunk: its payload starts at 20.
  constexpr size_t kFormat = 20;
  if (kind == "rate-0") {
    Bytes m = makeMedia(d, tone);
    // Clears the sample rate, and on the next line the byte rate derived from it.
    set32(m, kFormat + 4, 0);
    set32(m, kFormat + 8, 0);
    return m;
  }
  if (kind == "block-align") {
    Bytes m = makeMedia(d, tone);
    m[kFormat + 12] = 4;  // mono 16-bit frames are 2 bytes
    return m;
  }
  if (kind == "24-bit") {
    Bytes data;
    for (int16_t s : tone) {
      // Multiplying by 256 moves the sample into the upper 16 of 24 bits, so the lowest byte is
      // zero.
      const int32_t v = int32_t(s) * 256;
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(v >> 8));
      data.push_back(uint8_t(v >> 16));
    }
    return riff(d, 24, data);
  }
  if (kind == "odd-last-chunk") {
    Bytes m;
    putTag(m, "RIFF");
    put32(m, 0);
    putTag(m, "WAVE");
    chunk(m, "fmt ", formatRecord(d, 16));
    // Three payload bytes without the pad byte leave the image with an odd length, and it has no
    // "data" chunk at all.
    chunk(m, "note", Bytes{'o', 'd', 'd'}, false);
    set32(m, 4, uint32_t(m.size() - 8));
    return m;
  }
  if (kind == "cue-count") {
    d.cues = {{1, 0, "start"}, {2, frames / 2, "middle"}};
    Bytes m = makeMedia(d, tone);
    // The cue chunk follows "fmt " (8 + 40 bytes); its payload starts with the count.
    set32(m, kFormat + 40 + 8, 5);
    return m;
  }
  if (kind == "short-lvd") {
    d.loudness = MediaLoudness{};
    d.loudness->points = {{0, 6}, {frames / 2, 0}};
    // States 1000 points while only two, 12 bytes in all, are written.
    d.loudness->statedCount = 1000;
    return makeMedia(d, tone);
  }
  return {};
}

}  // namespace sndcontent
