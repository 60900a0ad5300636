/*
 * Checks a stream's first buffer and derives the loop region, throughput and granularity from it,
 * maps frames to file offsets, and cuts stream buffers into whole PCM frames or ADPCM block
 * groups. Both readers keep a unit split at a buffer's end in a carry buffer and complete it from
 * the start of the next one, so buffers must arrive in file order and the carry must be dropped at
 * a jump. The ADPCM reader moves the caller's pointer itself; the PCM reader only reports how far
 * to move.
 */
#include "sound/sources/SndMediaStreaming.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"

namespace {

uint8_t* AllocCarry(uint32_t bytes) {
  return static_cast<uint8_t*>(SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), bytes ? bytes : 1));
}
void FreeCarry(uint8_t*& carry) {
  if (carry) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), carry);
  carry = nullptr;
}

}  // namespace

SNDRESULT SndOpenStreamedMedia(uint32_t codec, const uint8_t* buffer, uint32_t size, uint16_t loopsRemaining,
                               SndSourceMarkerList* markers, SndStreamedMedia* out) {
  SndParsedMedia p;
  SNDRESULT r = SndParseMedia(codec, buffer, size, markers, &p);
  if (r != SND_Success) return r;
  const SndMediaFormat& f = p.format;
  const bool adpcm = codec == SND_CODEC_ADPCM;
  const uint32_t total = SndMediaTotalFrames(codec, f, p.uDataSize);
  const uint64_t dataEnd = uint64_t(p.uDataOffset) + p.uDataSize;
  uint32_t loopStart = p.uLoopStart, loopEnd = p.uLoopEnd;
  uint64_t startPos = p.uDataOffset, endPos = dataEnd;
  // A loop end of 0 means no loop. On the last pass the loop no longer counts either, so playback
  // runs to the end of the data.
  const bool looping = loopEnd != 0 && loopsRemaining != 1;
  if (looping) {
    const uint64_t ba = f.uBlockAlign;
    startPos = p.uDataOffset + (adpcm ? loopStart / SND_ADPCM_BLOCK_FRAMES : loopStart) * ba;
    // The loop end is inclusive, so one is added in 64 bits, where it cannot wrap. PCM with 4-byte
    // frames at offset 44 and loop 100 to 199 gives positions 444 to 844.
    endPos = p.uDataOffset + (adpcm ? (uint64_t(loopEnd) + 1) / SND_ADPCM_BLOCK_FRAMES : uint64_t(loopEnd) + 1) * ba;
    if (loopEnd < loopStart || startPos > dataEnd || endPos > dataEnd) r = SND_InvalidFile;
  } else {
    loopEnd = total ? total - 1 : 0;
  }
  if (r == SND_Success && adpcm && (loopEnd <= loopStart || loopStart > total || loopEnd >= total)) r = SND_Fail;
  if (r != SND_Success) {
    SndDropMarkers(markers);
    return r;
  }
  if (adpcm) {
    // Passes end on block boundaries, as in memory: the loop widens to whole
    // blocks (start down, end + 1 up, within the data).
    loopStart -= loopStart % SND_ADPCM_BLOCK_FRAMES;
    // With 64-frame blocks and 640 frames in all, a loop of 70 to 200 becomes 64 to 255.
    const uint64_t end = (uint64_t(loopEnd) + SND_ADPCM_BLOCK_FRAMES) / SND_ADPCM_BLOCK_FRAMES * SND_ADPCM_BLOCK_FRAMES;
    loopEnd = uint32_t((end < total ? end : total) - 1);
    // The end position above was rounded down to a block, so it is taken again from the widened
    // loop: frame 200 gave 3 blocks, frame 255 gives 4.
    if (looping) {
      startPos = p.uDataOffset + uint64_t(loopStart / SND_ADPCM_BLOCK_FRAMES) * f.uBlockAlign;
      endPos = p.uDataOffset + (uint64_t(loopEnd) + 1) / SND_ADPCM_BLOCK_FRAMES * f.uBlockAlign;
    }
  }
  out->format = f;
  out->uDataOffset = p.uDataOffset;
  out->uDataSize = p.uDataSize;
  out->uTotalFrames = total;
  out->uLoopStart = loopStart;
  out->uLoopEnd = loopEnd;
  out->uLoopStartPos = uint32_t(startPos);
  out->uLoopEndPos = uint32_t(endPos);
  out->fThroughput = adpcm ? float(f.uBlockAlign) * float(f.uSampleRate) / 64000.0f
                           : float(f.uSampleRate) * float(f.uBlockAlign) * 0.001f;
  out->uGranularity = adpcm ? SND_ADPCM_BLOCK_BYTES * f.uChannels : f.uBlockAlign;
  out->envelope = p.envelope;
  return SND_Success;
}

uint32_t SndFrameToFileOffset(uint32_t codec, const SndMediaFormat& format, uint32_t dataOffset, uint32_t* frame) {
  if (codec == SND_CODEC_ADPCM) {
    *frame -= *frame % SND_ADPCM_BLOCK_FRAMES;
    return dataOffset + *frame / SND_ADPCM_BLOCK_FRAMES * format.uBlockAlign;
  }
  return dataOffset + *frame * format.uBlockAlign;
}

SNDRESULT CSndPcmStreamReader::Take(const uint8_t* data, uint32_t left, uint32_t maxFrames, const uint8_t** out,
                                    uint32_t* frames) {
  *frames = 0;
  // The completed frame goes out alone. The carry buffer stays allocated because `*out` points
  // into it; a later call frees it.
  if (m_carried) {
    const uint32_t need = m_blockAlign - m_carried;
    if (left < need) return SND_Fail;
    memcpy(m_carry + m_carried, data, need);
    m_carried = 0;
    m_consumed = need;
    *out = m_carry;
    *frames = 1;
    return SND_DataReady;
  }
  FreeCarry(m_carry);
  uint32_t n = left / m_blockAlign;
  if (n > maxFrames) n = maxFrames;
  m_consumed = n * m_blockAlign;
  const uint32_t tail = left - m_consumed;
  // With 4-byte frames and 10 bytes left, two frames go out and 2 bytes are carried, all 10
  // counting as consumed. A tail of a frame or more means `maxFrames` cut the run short, and it
  // stays in the stream buffer.
  if (tail && tail < m_blockAlign) {
    m_carry = AllocCarry(m_blockAlign);
    if (!m_carry) return SND_Fail;
    memcpy(m_carry, data + m_consumed, tail);
    m_carried = tail;
    m_consumed += tail;
  }
  *out = data;
  *frames = n;
  return n ? SND_DataReady : SND_NoDataReady;
}

void CSndPcmStreamReader::DropCarry() {
  FreeCarry(m_carry);
  m_carried = 0;
}

void CSndPcmStreamReader::Term() { DropCarry(); }

SNDRESULT CSndAdpcmStreamReader::Decode(const uint8_t** data, uint32_t* left, int16_t* out, uint32_t budgetFrames,
                                        uint32_t* frames, bool* bufferDone) {
  const uint32_t groupBytes = SND_ADPCM_BLOCK_BYTES * m_channels;
  *frames = 0;
  *bufferDone = false;
  if (m_carried) {
    const uint32_t missing = groupBytes - m_carried;
    if (*left < missing) return SND_Fail;
    memcpy(m_carry + m_carried, *data, missing);
    SndAdpcmDecodeGroups(m_carry, 1, m_channels, out);
    *data += missing;
    *left -= missing;
    m_carried = 0;
    *frames = SND_ADPCM_BLOCK_FRAMES;
    // The carried group already fills the first block of `out`, so it comes off the budget: 256
    // frames leave room for 3 more groups.
    budgetFrames = budgetFrames > SND_ADPCM_BLOCK_FRAMES ? budgetFrames - SND_ADPCM_BLOCK_FRAMES : 0;
  }
  uint32_t groups = *left / groupBytes;
  if (groups > budgetFrames / SND_ADPCM_BLOCK_FRAMES) groups = budgetFrames / SND_ADPCM_BLOCK_FRAMES;
  SndAdpcmDecodeGroups(*data, groups, m_channels, out + *frames * m_channels);
  *data += groups * groupBytes;
  *left -= groups * groupBytes;
  *frames += groups * SND_ADPCM_BLOCK_FRAMES;
  // A buffer that ends exactly on a group carries zero bytes and is still done. If the budget
  // stopped decoding earlier, at least a group remains and the buffer is kept.
  if (*left < groupBytes) {
    if (!m_carry) m_carry = AllocCarry(groupBytes);
    if (!m_carry) return SND_Fail;
    memcpy(m_carry, *data, *left);
    m_carried = *left;
    *data += *left;
    *left = 0;
    *bufferDone = true;
  }
  return SND_Success;
}

void CSndAdpcmStreamReader::Term() {
  FreeCarry(m_carry);
  m_carried = 0;
}
