/*
 * Checks a media header against the codec that is to play it, works out frame counts and loop
 * bounds, and decodes ADPCM blocks to 16-bit samples. SndOpenMemMedia goes through SndParseMedia,
 * which passes the format record to SndCheckMediaFormat, and then derives the frame total that
 * bounds the loop. The decoding side keeps nothing between calls: each block's header sets the
 * predictor and step row afresh, so blocks do not depend on one another.
 */
#include "sound/sources/SndMediaFormat.h"

// Needs the header's extern declaration before it, since constexpr alone would give the table
// internal linkage. Being constexpr also lets MakeStepTable read it at compile time.
constexpr int16_t kSndAdpcmStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

namespace {

// The upper half repeats the lower because bit 3 of a nibble is only the sign: magnitudes 0 to 3
// lower the step index by one, 4 to 7 raise it by 2 to 8.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMaxIndex = 88;
// The first word of an extensible record's sub-format: 1 integer, 3 float.
constexpr uint32_t kSubFormatFloat = 3;

}  // namespace

SNDRESULT SndCheckMediaFormat(uint32_t codec, const SndMediaChunkRef& record, SndMediaFormat* out) {
  if (!record.pData || record.uSize < 16) return SND_InvalidFile;
  const uint8_t* r = record.pData;
  const uint16_t tag = SndReadLE16(r);
  const uint32_t channels = r[2];  // the low byte of the count
  const uint32_t rate = SndReadLE32(r + 4);
  const uint32_t blockAlign = SndReadLE16(r + 12);
  const uint32_t bits = SndReadLE16(r + 14);
  // The mask occupies bytes 20 to 23, so a shorter record counts as having none and gets the
  // anonymous configuration.
  const uint32_t mask = record.uSize >= 24 ? SndReadLE32(r + 20) : 0;
  if (!channels || !rate) return SND_InvalidFile;

  SndMediaFormat f;
  f.uSampleRate = rate;
  f.uChannels = channels;
  f.channelConfig = mask ? SndMakeChannelConfig(channels, SND_CHANNEL_CONFIG_STANDARD, mask)
                         : SndAnonymousChannelConfig(channels);
  f.uBlockAlign = blockAlign;
  if (codec == SND_CODEC_PCM) {
    if (tag != SND_FORMAT_TAG_EXTENSIBLE || record.uSize < 24) return SND_InvalidFile;
    if (bits != 16 && bits != 32) return SND_InvalidFile;
    if (blockAlign != channels * bits / 8) return SND_InvalidFile;
    // 32-bit samples reach the voice as floats, one channel after the
    // other, while a file holds interleaved frames: only float samples (the
    // sub-format's first word) of one channel, where both layouts are one,
    // play as they are. Integer samples, or interleaved float channels,
    // would be heard as other numbers or as other channels.
    if (bits == 32 && (record.uSize < 28 || SndReadLE32(r + 24) != kSubFormatFloat || channels != 1))
      return SND_InvalidFile;
    f.uBitsPerSample = bits;
    // 16-bit stereo gives 4 * 64 + 16 = 272, mono float 4 * 64 + 32 = 288.
    f.uSampleFormat = uint16_t(blockAlign * 64 + (bits & 63));
  } else if (codec == SND_CODEC_ADPCM) {
    if (tag != SND_FORMAT_TAG_ADPCM) return SND_InvalidFile;
    if (blockAlign != SND_ADPCM_BLOCK_BYTES * channels) return SND_InvalidFile;
    f.uBitsPerSample = 16;
    // Built from the decoded frame of channels * 2 bytes, not the file's block align: stereo gives
    // 272, the same as 16-bit stereo PCM.
    f.uSampleFormat = uint16_t(channels * 128 + 16);
  } else if (codec == SND_CODEC_VORBIS) {
    if (tag != SND_FORMAT_TAG_VORBIS || record.uSize < 66) return SND_InvalidFile;
    f.uBitsPerSample = 16;
    f.uBlockAlign = channels * 2;
    f.uSampleFormat = uint16_t(channels * 128 + 16);
  } else {
    return SND_InvalidFile;
  }
  *out = f;
  return SND_Success;
}

uint32_t SndMediaTotalFrames(uint32_t codec, const SndMediaFormat& format, uint32_t dataSize) {
  if (!format.uBlockAlign) return 0;
  // Dividing first drops a partial group: 150 bytes of stereo hold two 72-byte groups, hence 128
  // frames.
  if (codec == SND_CODEC_ADPCM) return dataSize / format.uBlockAlign * SND_ADPCM_BLOCK_FRAMES;
  return dataSize / format.uBlockAlign;
}

void SndDropMarkers(SndSourceMarkerList* markers) {
  if (!markers) return;
  markers->Term();
  *markers = SndSourceMarkerList{};
}

SNDRESULT SndParseMedia(uint32_t codec, const uint8_t* buffer, uint32_t size, SndSourceMarkerList* markers,
                        SndParsedMedia* out) {
  SndMediaChunkRef record;
  SNDRESULT r = CSndMediaHeaderParser::Parse(buffer, size, &record, markers, &out->uLoopStart, &out->uLoopEnd,
                                             &out->uDataSize, &out->uDataOffset, &out->envelope, nullptr);
  if (r == SND_Success) r = SndCheckMediaFormat(codec, record, &out->format);
  // The parser may have filled the list before the format check failed, so it is emptied for
  // either failure.
  if (r != SND_Success) SndDropMarkers(markers);
  return r;
}

SNDRESULT SndOpenMemMedia(uint32_t codec, const uint8_t* media, uint32_t size, uint16_t loopCount,
                          SndSourceMarkerList* markers, SndMemMedia* out) {
  if (!media || !size) return SND_Fail;
  SndParsedMedia p;
  const SNDRESULT r = SndParseMedia(codec, media, size, markers, &p);
  if (r != SND_Success) return r == SND_InsufficientMemory ? r : SND_InvalidFile;
  const uint32_t total = SndMediaTotalFrames(codec, p.format, p.uDataSize);
  uint32_t loopStart = p.uLoopStart, loopEnd = p.uLoopEnd;
  // A loop end of 0 stands for no loop points. With no frames at all the end becomes 0, which the
  // range check below rejects because it is not less than the total.
  if (loopEnd == 0 || loopCount == 1) loopEnd = total ? total - 1 : 0;
  // An end beyond the data is left as it is, so that the check below refuses it instead of the
  // rounding pulling it into range.
  if (codec == SND_CODEC_ADPCM && loopEnd < total) {
    // Passes end on block boundaries: widen the loop to whole blocks.
    loopStart -= loopStart % SND_ADPCM_BLOCK_FRAMES;
    // The end is exclusive here, hence the 1 taken off afterwards. A loop of 100 to 200 becomes 64
    // to 255: (200 + 64) / 64 * 64 = 256. An end of 127 already closes a block and stays.
    const uint64_t end = (uint64_t(loopEnd) + SND_ADPCM_BLOCK_FRAMES) / SND_ADPCM_BLOCK_FRAMES * SND_ADPCM_BLOCK_FRAMES;
    loopEnd = uint32_t((end < total ? end : total) - 1);
  }
  // The sum is made in 64 bits so that a large offset and size cannot wrap round to a matching
  // value.
  if (!(loopStart <= loopEnd && loopEnd < total) || uint64_t(p.uDataOffset) + p.uDataSize != size) {
    SndDropMarkers(markers);
    return SND_Fail;
  }
  out->format = p.format;
  out->pData = media + p.uDataOffset;
  out->uDataOffset = p.uDataOffset;
  out->uDataSize = p.uDataSize;
  out->uTotalFrames = total;
  out->uLoopStart = loopStart;
  out->uLoopEnd = loopEnd;
  out->envelope = p.envelope;
  return SND_Success;
}

namespace {

// One nibble's step, precomputed for every step index and nibble: the signed
// difference it adds and the step index that follows (clamped to 0..88).
struct AdpcmStep {
  int32_t diff;
  // Held as index x 16, so that adding the next nibble gives the entry without a multiplication.
  int32_t next;
};
struct AdpcmStepTable {
  AdpcmStep steps[(kMaxIndex + 1) * 16];
};
constexpr AdpcmStepTable MakeStepTable() {
  AdpcmStepTable t{};
  for (int index = 0; index <= kMaxIndex; ++index)
    for (int nibble = 0; nibble < 16; ++nibble) {
      // The shift works on the magnitude and the sign is applied later, so both signs round
      // towards zero: step 7 with nibble 3 gives 49 >> 3 = 6, with nibble 11 it gives -6.
      const int32_t diff = (kSndAdpcmStepTable[index] * int32_t(2 * (nibble & 7) + 1)) >> 3;
      int next = index + kIndexTable[nibble];
      next = next < 0 ? 0 : next > kMaxIndex ? kMaxIndex : next;
      t.steps[index * 16 + nibble] = AdpcmStep{nibble & 8 ? -diff : diff, next * 16};
    }
  return t;
}
constexpr AdpcmStepTable kSteps = MakeStepTable();

// A channel's decoder state: the predictor and the step row (index x 16).
struct AdpcmChannel {
  int32_t predictor;
  int32_t row;
  void Start(const uint8_t* block) {
    predictor = int16_t(SndReadLE16(block));
    // The index comes from the data, and the clamp keeps the lookup inside the table: row 1408
    // plus nibble 15 is 1423, the last entry.
    row = (block[2] > kMaxIndex ? kMaxIndex : block[2]) * 16;
  }
  int16_t Step(uint32_t nibble) {
    const AdpcmStep& e = kSteps.steps[row + int32_t(nibble)];
    // Cannot overflow: the largest difference is 32767 * 15 >> 3 = 61438, so the sum fits 32 bits
    // easily before it is saturated.
    const int32_t p = predictor + e.diff;
    predictor = p > 32767 ? 32767 : p < -32768 ? -32768 : p;
    row = e.next;
    return int16_t(predictor);
  }
};

// Sample i of a block comes from nibble i - 1: bytes 4.. low nibble first;
// the high nibble of the last byte is not used.
void DecodeOne(const uint8_t* block, int16_t* out, uint32_t stride) {
  AdpcmChannel ch;
  ch.Start(block);
  out[0] = int16_t(ch.predictor);
  const uint8_t* nibbles = block + 4;
  // The header supplies sample 0 and these 31 bytes samples 1 to 62; the last byte is handled
  // apart because only sample 63 is left to fill.
  for (uint32_t k = 0; k < 31; ++k) {
    const uint32_t byte = nibbles[k];
    out[(2 * k + 1) * stride] = ch.Step(byte & 0xF);
    out[(2 * k + 2) * stride] = ch.Step(byte >> 4);
  }
  out[63 * stride] = ch.Step(nibbles[31] & 0xF);
}

// Both blocks of a stereo group at once: the two dependency chains overlap.
void DecodeStereo(const uint8_t* group, int16_t* out) {
  AdpcmChannel l, r;
  l.Start(group);
  r.Start(group + SND_ADPCM_BLOCK_BYTES);
  out[0] = int16_t(l.predictor);
  out[1] = int16_t(r.predictor);
  const uint8_t* ln = group + 4;
  const uint8_t* rn = group + SND_ADPCM_BLOCK_BYTES + 4;
  for (uint32_t k = 0; k < 31; ++k) {
    const uint32_t lb = ln[k], rb = rn[k];
    // Both channels' samples for two frames land here; the last round, k = 30, fills out[122] to
    // out[125], leaving 126 and 127 for the final nibbles.
    int16_t* o = out + (2 * k + 1) * 2;
    o[0] = l.Step(lb & 0xF);
    o[1] = r.Step(rb & 0xF);
    o[2] = l.Step(lb >> 4);
    o[3] = r.Step(rb >> 4);
  }
  out[126] = l.Step(ln[31] & 0xF);
  out[127] = r.Step(rn[31] & 0xF);
}

}  // namespace

void SndAdpcmDecodeBlock(const uint8_t* block, int16_t* out, uint32_t stride) { DecodeOne(block, out, stride); }

void SndAdpcmDecodeGroups(const uint8_t* data, uint32_t groups, uint32_t channels, int16_t* out) {
  const uint32_t blockAlign = SND_ADPCM_BLOCK_BYTES * channels;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint8_t* group = data + g * blockAlign;
    int16_t* frames = out + g * SND_ADPCM_BLOCK_FRAMES * channels;
    if (channels == 2) {
      DecodeStereo(group, frames);
      continue;
    }
    // A group holds its channels' blocks one after another, and the stride interleaves them: with
    // 6 channels, channel 2 is read from byte 72 and written to samples 2, 8, 14 and so on.
    for (uint32_t c = 0; c < channels; ++c) DecodeOne(group + SND_ADPCM_BLOCK_BYTES * c, frames + c, channels);
  }
}
