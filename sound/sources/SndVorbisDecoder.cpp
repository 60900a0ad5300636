#include "sound/sources/SndVorbisDecoder.h"

#include <string.h>

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/sources/SndVorbisSetup.h"

// --- format chunk -------------------------------------------------------------------

SNDRESULT SndVorbisReadFormat(const SndMediaChunkRef& record, SndMediaFormat* format, SndVorbisStreamParams* p) {
  const SNDRESULT r = SndCheckMediaFormat(SND_CODEC_VORBIS, record, format);
  if (r != SND_Success) return r;
  const uint8_t* f = record.pData;
  p->channels = f[2];
  p->sampleRate = SndReadLE32(f + 4);
  p->avgBytesPerSecond = SndReadLE32(f + 8);
  p->totalFrames = SndReadLE32(f + 24);
  p->loopStartOffset = SndReadLE32(f + 28);
  p->loopEndOffset = SndReadLE32(f + 32);
  p->loopStartDrop = SndReadLE16(f + 36);
  p->loopEndTrim = SndReadLE16(f + 38);
  p->seekTableSize = SndReadLE32(f + 40);
  p->firstPacketOffset = SndReadLE32(f + 44);
  p->maxPacketSize = SndReadLE16(f + 48);
  p->lastTrim = SndReadLE16(f + 50);
  p->setupSize = SndReadLE32(f + 52);
  p->setupId = SndReadLE32(f + 60);
  p->shortExp = f[64];
  p->longExp = f[65];
  return SND_Success;
}

// --- setup cache ----------------------------------------------------------------------

namespace {

constexpr uint32_t kBuckets = 31;

struct CacheEntry {
  uint32_t id;
  uint32_t channels;
  uint8_t shortExp;
  uint8_t longExp;
  CacheEntry* next;
  void* block;
  uint32_t used;
  uint32_t size;
  uint32_t refs;
};

struct SetupCache {
  CacheEntry* buckets[kBuckets];
  uint32_t count;
} g_cache;

bool Matches(const CacheEntry* e, const SndVorbisStreamParams& p) {
  return e->id == p.setupId && e->channels == p.channels && e->shortExp == p.shortExp && e->longExp == p.longExp;
}

}  // namespace

const SndVorbisSetup* SndVorbisSetupCacheAcquire(const SndVorbisStreamParams& p, const uint8_t* packet,
                                                 uint32_t packetSize) {
  CacheEntry*& head = g_cache.buckets[p.setupId % kBuckets];
  for (CacheEntry* e = head; e; e = e->next)
    if (Matches(e, p)) {
      ++e->refs;
      return static_cast<const SndVorbisSetup*>(e->block);
    }
  if (!p.setupSize) return nullptr;
  const SndPoolId pool = SND::LowerEnginePoolId();
  auto* e = static_cast<CacheEntry*>(SND::MemoryMgr::Allocate(pool, sizeof(CacheEntry)));
  void* block = SND::MemoryMgr::AllocateAligned(pool, p.setupSize, 16);
  uint32_t used = 0;
  if (!e || !block ||
      SndVorbisSetupParse(packet, packetSize, p.channels, p.shortExp, p.longExp, block, p.setupSize, &used) != 1) {
    if (e) SND::MemoryMgr::Release(pool, e);
    if (block) SND::MemoryMgr::ReleaseAligned(pool, block);
    return nullptr;
  }
  *e = CacheEntry{p.setupId, p.channels, p.shortExp, p.longExp, head, block, used, p.setupSize, 1};
  head = e;
  ++g_cache.count;
  return static_cast<const SndVorbisSetup*>(block);
}

void SndVorbisSetupCacheRelease(const SndVorbisStreamParams& p) {
  for (CacheEntry** link = &g_cache.buckets[p.setupId % kBuckets]; *link; link = &(*link)->next) {
    CacheEntry* e = *link;
    if (!Matches(e, p)) continue;
    if (--e->refs) return;
    *link = e->next;
    --g_cache.count;
    const SndPoolId pool = SND::LowerEnginePoolId();
    SND::MemoryMgr::ReleaseAligned(pool, e->block);
    SND::MemoryMgr::Release(pool, e);
    return;
  }
}

uint32_t SndVorbisSetupCacheCount() { return g_cache.count; }

// --- decoder ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kFloorRange[4] = {256, 128, 86, 64};

uint32_t Round16(uint64_t bytes) { return uint32_t((bytes + 15) & ~uint64_t(15)); }

int32_t RenderPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x) {
  const int32_t dy = y1 - y0, adx = x1 - x0;
  const int32_t ady = dy < 0 ? -dy : dy;
  const int32_t off = ady * (x - x0) / adx;
  return dy < 0 ? y0 - off : y0 + off;
}

// Multiplies v[x0..x1) (clipped to n) by the amplitudes of the line from
// (x0, y0) to (x1, y1), stepped as integers.
void RenderLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float* v, int32_t n, const float* inverseDb) {
  const int32_t dy = y1 - y0, adx = x1 - x0;
  const int32_t base = dy / adx;
  const int32_t sy = dy < 0 ? base - 1 : base + 1;
  const int32_t ady = (dy < 0 ? -dy : dy) - (base < 0 ? -base : base) * adx;
  auto amp = [&](int32_t y) { return inverseDb[y < 0 ? 0 : y > 255 ? 255 : y]; };
  const int32_t end = x1 < n ? x1 : n;
  int32_t y = y0, err = 0;
  if (x0 < end) v[x0] *= amp(y);
  for (int32_t x = x0 + 1; x < end; ++x) {
    err += ady;
    if (err >= adx) {
      err -= adx;
      y += sy;
    } else {
      y += base;
    }
    v[x] *= amp(y);
  }
}

// Reads a channel's floor; false when the floor is unused in this packet
// (or the packet ends inside it).
bool DecodeFloor(const SndVorbisSetup& s, const SndVorbisFloor1& f, SndVorbisBits& bits, int32_t* y, uint8_t* used) {
  if (!bits.Flag()) return false;
  const int32_t range = int32_t(kFloorRange[f.multiplier - 1]);
  const int width = SndVorbisILog(uint32_t(range - 1));
  y[0] = int32_t(bits.Read(width));
  y[1] = int32_t(bits.Read(width));
  uint32_t at = 2;
  for (uint32_t i = 0; i < f.partitions; ++i) {
    const uint32_t cls = f.partitionClass[i];
    const uint32_t dims = f.classDims[cls], subBits = f.classSubclasses[cls];
    const uint32_t mask = (1u << subBits) - 1;
    uint32_t cval = 0;
    if (subBits) {
      const int32_t e = s.books[f.classMaster[cls]].Decode(bits);
      if (e < 0) return false;
      cval = uint32_t(e);
    }
    for (uint32_t j = 0; j < dims; ++j) {
      const int32_t book = f.subclassBooks[cls][cval & mask];
      cval >>= subBits;
      if (book < 0) {
        y[at + j] = 0;
        continue;
      }
      const int32_t e = s.books[book].Decode(bits);
      if (e < 0) return false;
      y[at + j] = e;
    }
    at += dims;
  }
  if (bits.eop) return false;
  // Amplitudes from the predictions of the neighbours.
  used[0] = used[1] = 1;
  for (uint32_t i = 2; i < f.values; ++i) {
    const uint32_t lo = f.low[i], hi = f.high[i];
    const int32_t predicted = RenderPoint(f.x[lo], y[lo], f.x[hi], y[hi], f.x[i]);
    const int32_t val = y[i];
    const int32_t highRoom = range - predicted, lowRoom = predicted;
    const int32_t room = (highRoom < lowRoom ? highRoom : lowRoom) * 2;
    if (val) {
      used[lo] = used[hi] = used[i] = 1;
      if (val >= room)
        y[i] = highRoom > lowRoom ? val - lowRoom + predicted : predicted - val + highRoom - 1;
      else
        y[i] = val & 1 ? predicted - (val + 1) / 2 : predicted + val / 2;
    } else {
      used[i] = 0;
      y[i] = predicted;
    }
  }
  return true;
}

void ApplyFloor(const SndVorbisSetup& s, const SndVorbisFloor1& f, const int32_t* y, const uint8_t* used, float* v,
                int32_t n) {
  const int32_t mult = int32_t(f.multiplier);
  int32_t lx = 0, ly = y[0] * mult, hx = 0, hy = 0;
  for (uint32_t k = 1; k < f.values; ++k) {
    const uint32_t i = f.sorted[k];
    if (!used[i]) continue;
    hy = y[i] * mult;
    hx = f.x[i];
    RenderLine(lx, ly, hx, hy, v, n, s.inverseDb);
    lx = hx;
    ly = hy;
  }
  if (hx < n) RenderLine(hx, hy, n, hy, v, n, s.inverseDb);
}

// One partition of one vector: false at the end of the packet.
bool DecodePartition(const SndVorbisCodebook& book, uint32_t type, SndVorbisBits& bits, float* v, uint32_t offset,
                     uint32_t size, uint32_t vectorSize) {
  const uint32_t dims = book.dims;
  if (type == 0) {
    const uint32_t step = size / dims;
    for (uint32_t i = 0; i < step; ++i) {
      const int32_t e = book.Decode(bits);
      if (e < 0) return false;
      const float* values = book.values + size_t(e) * dims;
      for (uint32_t j = 0; j < dims; ++j) v[offset + i + j * step] += values[j];
    }
    return true;
  }
  for (uint32_t i = 0; i < size;) {
    const int32_t e = book.Decode(bits);
    if (e < 0) return false;
    const float* values = book.values + size_t(e) * dims;
    for (uint32_t j = 0; j < dims; ++j, ++i)
      if (offset + i < vectorSize) v[offset + i] += values[j];
  }
  return true;
}

void DecodeVectors(const SndVorbisSetup& s, const SndVorbisResidue& r, uint32_t type, SndVorbisBits& bits,
                   float** vectors, const uint8_t* skip, uint32_t count, uint32_t size, uint8_t* classes,
                   uint32_t classStride) {
  const uint32_t begin = r.begin < size ? r.begin : size;
  const uint32_t end = r.end < size ? r.end : size;
  if (end <= begin) return;
  const uint32_t partitions = (end - begin) / r.partitionSize;
  if (!partitions) return;
  const SndVorbisCodebook& classbook = s.books[r.classbook];
  const uint32_t perWord = classbook.dims;
  for (uint32_t pass = 0; pass < 8; ++pass) {
    for (uint32_t p = 0; p < partitions;) {
      if (pass == 0)
        for (uint32_t j = 0; j < count; ++j) {
          if (skip[j]) continue;
          int32_t temp = classbook.Decode(bits);
          if (temp < 0) return;
          uint8_t* cls = classes + size_t(j) * classStride;
          for (uint32_t i = perWord; i-- > 0;) {
            cls[p + i] = uint8_t(uint32_t(temp) % r.classifications);
            temp = int32_t(uint32_t(temp) / r.classifications);
          }
        }
      for (uint32_t i = 0; i < perWord && p < partitions; ++i, ++p)
        for (uint32_t j = 0; j < count; ++j) {
          if (skip[j]) continue;
          const int32_t book = r.books[classes[size_t(j) * classStride + p]][pass];
          if (book < 0) continue;
          if (!DecodePartition(s.books[book], type, bits, vectors[j], begin + p * r.partitionSize, r.partitionSize,
                               size))
            return;
        }
    }
  }
}

void DecodeResidue(SndVorbisDecoderState* st, const SndVorbisResidue& r, SndVorbisBits& bits, float** vectors,
                   const uint8_t* skip, uint32_t count, uint32_t half, uint32_t longHalf) {
  const SndVorbisSetup& s = *st->setup;
  for (uint32_t j = 0; j < count; ++j) memset(vectors[j], 0, half * sizeof(float));
  if (r.type != 2) {
    DecodeVectors(s, r, r.type, bits, vectors, skip, count, half, st->classes, longHalf + 16);
    return;
  }
  bool any = false;
  for (uint32_t j = 0; j < count; ++j) any |= !skip[j];
  if (!any) return;
  const uint32_t size = half * count;
  float* inter = st->interleaved;
  memset(inter, 0, size * sizeof(float));
  const uint8_t decode = 0;
  DecodeVectors(s, r, 1, bits, &inter, &decode, 1, size, st->classes, 0);
  for (uint32_t i = 0; i < half; ++i)
    for (uint32_t j = 0; j < count; ++j) vectors[j][i] = inter[i * count + j];
}

void InverseCoupling(float* mag, float* ang, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const float m = mag[k], a = ang[k];
    if (m > 0) {
      if (a > 0) {
        ang[k] = m - a;
      } else {
        ang[k] = m;
        mag[k] = m + a;
      }
    } else {
      if (a > 0) {
        ang[k] = m + a;
      } else {
        ang[k] = m;
        mag[k] = m - a;
      }
    }
  }
}

// Sample m of a block of n samples from the transform's output u (n/2).
inline float BlockSample(const float* u, uint32_t n, uint32_t m) {
  const uint32_t q = n / 4;
  if (m < q) return u[m + q];
  if (m < 3 * q) return -u[3 * q - 1 - m];
  return -u[m - 3 * q];
}

// Decodes one packet into pending frames; a packet that names no mode of
// the setup changes nothing.
void DecodePacket(SndVorbisDecoderState* st, const uint8_t* data, uint32_t size, bool last) {
  const SndVorbisSetup& s = *st->setup;
  SndVorbisBits bits;
  bits.Init(data, size);
  const uint32_t modeNumber = bits.Read(1);
  if (bits.eop || modeNumber >= s.modeCount) return;  // not an audio packet: nothing changes
  const SndVorbisMode& mode = s.modes[modeNumber];
  const uint32_t flag = mode.blockFlag;
  const uint32_t n = s.transforms[flag].n, half = n / 2;
  const uint32_t longHalf = s.transforms[1].n / 2;
  const uint32_t prevN = st->previousBlock < 0 ? 0 : s.transforms[st->previousBlock].n;
  const uint32_t available = prevN ? prevN / 4 + n / 4 : 0;
  const uint32_t drop = st->dropLeft < available ? st->dropLeft : available;
  const uint32_t dropAfter = st->dropLeft - drop;
  st->pendingStart = st->pendingEnd = 0;
  if (dropAfter >= longHalf) {
    // Everything the next packet makes available is dropped too: this one
    // only sets the window.
    st->dropLeft = dropAfter;
    st->previousBlock = int8_t(flag);
    return;
  }
  if (flag) bits.Read(2);  // the neighbours' window flags: the block flags tell the same
  const SndVorbisMapping& map = s.mappings[mode.mapping];
  const uint32_t ch = st->channels;
  for (uint32_t c = 0; c < ch; ++c) {
    const SndVorbisFloor1& floor = s.floors[map.floorOf[map.mux[c]]];
    st->silent[c] = !DecodeFloor(s, floor, bits, st->floorY + c * 65, st->floorUsed + c * 65);
  }
  // A coupled pair's residues are both read when either floor is used.
  uint8_t noResidue[256];
  for (uint32_t c = 0; c < ch; ++c) noResidue[c] = st->silent[c];
  for (uint32_t i = 0; i < map.couplingSteps; ++i)
    if (!noResidue[map.magnitude[i]] || !noResidue[map.angle[i]]) noResidue[map.magnitude[i]] = noResidue[map.angle[i]] = 0;
  float* vectors[256];
  uint8_t skip[256];
  for (uint32_t sub = 0; sub < map.submaps; ++sub) {
    uint32_t count = 0;
    for (uint32_t c = 0; c < ch; ++c)
      if (map.mux[c] == sub) {
        vectors[count] = st->spectrum[c];
        skip[count++] = noResidue[c];
      }
    DecodeResidue(st, s.residues[map.residueOf[sub]], bits, vectors, skip, count, half, longHalf);
  }
  for (uint32_t i = map.couplingSteps; i-- > 0;)
    InverseCoupling(st->spectrum[map.magnitude[i]], st->spectrum[map.angle[i]], half);

  const SndVorbisTransform& tr = s.transforms[flag];
  for (uint32_t c = 0; c < ch; ++c) {
    float* u = st->spectrum[c];
    if (st->silent[c]) {
      memset(u, 0, half * sizeof(float));
    } else {
      ApplyFloor(s, s.floors[map.floorOf[map.mux[c]]], st->floorY + c * 65, st->floorUsed + c * 65, u, int32_t(half));
      SndVorbisInverseTransform(tr, u, st->scratch);
    }
    float* out = st->pcm[c];
    float* right = st->overlap[c];
    if (prevN) {
      // The previous block's right half and this block's left half meet
      // around the previous block's three-quarter point.
      const uint32_t overlap = (prevN < n ? prevN : n) / 2;
      const float* slope = s.transforms[prevN < n ? st->previousBlock : flag].slope;
      const uint32_t centre = prevN / 4;
      const uint32_t from = centre - overlap / 2, to = centre + overlap / 2;
      const uint32_t shift = n / 4;  // block sample of output frame t: t - prevN/4 + n/4
      for (uint32_t t = 0; t < from; ++t) out[t] = right[t];
      for (uint32_t t = from; t < to; ++t) {
        const uint32_t i = t - from;
        out[t] = right[t] * slope[overlap - 1 - i] + BlockSample(u, n, t + shift - centre) * slope[i];
      }
      for (uint32_t t = to; t < available; ++t) out[t] = BlockSample(u, n, t + shift - centre);
    }
    for (uint32_t j = 0; j < half; ++j) right[j] = BlockSample(u, n, half + j);
  }
  uint32_t end = available;
  if (last) end = st->framesToTrim < end - drop ? end - st->framesToTrim : drop;
  st->pendingStart = drop;
  st->pendingEnd = end;
  st->dropLeft = dropAfter;
  st->previousBlock = int8_t(flag);
}

}  // namespace

int32_t SndVorbisDecoderInit(SndVorbisDecoderState* st, uint32_t channels) {
  if (!st->setup || !channels || channels > 255) return -1;
  const uint32_t half = st->setup->transforms[1].n / 2;
  const uint32_t pointers = Round16(3 * sizeof(float*) * channels);
  const uint32_t channelFloats = Round16(uint64_t(half) * sizeof(float));
  const uint64_t bytes = pointers + 3 * uint64_t(channelFloats) * channels + channelFloats +
                         Round16(uint64_t(half) * channels * sizeof(float)) + Round16(channels * 65 * sizeof(int32_t)) +
                         Round16(channels * 65) + Round16(channels) + Round16(uint64_t(half + 16) * channels);
  if (!bytes || bytes > 0xFFFFFFFFu) return -1;
  uint8_t* m = static_cast<uint8_t*>(SND::MemoryMgr::AllocateAligned(SND::LowerEnginePoolId(), size_t(bytes), 16));
  if (!m) return -1;
  memset(m, 0, size_t(bytes));
  st->memory = m;
  st->channels = channels;
  st->pcm = reinterpret_cast<float**>(m);
  st->overlap = st->pcm + channels;
  st->spectrum = st->overlap + channels;
  m += pointers;
  for (uint32_t c = 0; c < channels; ++c) {
    st->pcm[c] = reinterpret_cast<float*>(m);
    st->overlap[c] = reinterpret_cast<float*>(m + channelFloats);
    st->spectrum[c] = reinterpret_cast<float*>(m + 2 * channelFloats);
    m += 3 * channelFloats;
  }
  st->scratch = reinterpret_cast<float*>(m);
  m += channelFloats;
  st->interleaved = reinterpret_cast<float*>(m);
  m += Round16(uint64_t(half) * channels * sizeof(float));
  st->floorY = reinterpret_cast<int32_t*>(m);
  m += Round16(channels * 65 * sizeof(int32_t));
  st->floorUsed = m;
  m += Round16(channels * 65);
  st->silent = m;
  m += Round16(channels);
  st->classes = m;
  SndVorbisDecoderReset(st, 0, 0);
  return 1;
}

void SndVorbisDecoderReset(SndVorbisDecoderState* st, uint16_t framesToDrop, uint16_t framesToTrim) {
  st->previousBlock = -1;
  st->pendingStart = st->pendingEnd = 0;
  st->framesToDrop = framesToDrop;
  st->framesToTrim = framesToTrim;
  st->dropLeft = framesToDrop;
  st->state = SND_VORBIS_DECODING;
}

void SndVorbisDecoderTerm(SndVorbisDecoderState* st) {
  if (st->memory) SND::MemoryMgr::ReleaseAligned(SND::LowerEnginePoolId(), st->memory);
  st->memory = nullptr;
  st->pcm = st->overlap = st->spectrum = nullptr;
  st->pendingStart = st->pendingEnd = 0;
}

void SndVorbisWriteSamples(const float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                           int16_t* out) {
  constexpr float kScale = 1.0f / 512.0f;
  for (uint32_t c = 0; c < channelCount; ++c) {
    const float* in = channels[c] + offset;
    int16_t* o = out + c;
    for (uint32_t f = 0; f < frames; ++f, o += channelCount) {
      const float v = in[f] * kScale;
      *o = v >= 32767.0f ? int16_t(32767) : v > -32768.0f ? int16_t(int32_t(v)) : int16_t(-32768);
    }
  }
}

void SndVorbisDecode(SndVorbisDecoderState* st, uint32_t maxPacketSize, const uint8_t* input, int16_t* output) {
  uint32_t wanted = st->framesWanted, at = 0;
  // A decoder never started, or ended: it decodes nothing.
  if (!st->setup || !st->memory) {
    st->framesProduced = st->bytesConsumed = 0;
    st->result = SND_Fail;
    return;
  }
  st->result = SND_Success;
  while (wanted) {
    if (st->pendingEnd > st->pendingStart) {
      const uint32_t pending = st->pendingEnd - st->pendingStart;
      const uint32_t n = pending < wanted ? pending : wanted;
      SndVorbisWriteSamples(st->pcm, st->channels, st->pendingStart,
                            n, output + size_t(st->framesWanted - wanted) * st->channels);
      st->pendingStart += n;
      wanted -= n;
      continue;
    }
    if (st->state == SND_VORBIS_LAST_GIVEN || st->bytesOffered - at < 2) break;
    const uint32_t length = uint32_t(input[at]) | (uint32_t(input[at + 1]) << 8);
    if (length > maxPacketSize) {
      st->framesProduced = 0;
      st->bytesConsumed = at;
      st->result = SND_Fail;
      return;
    }
    if (length > st->bytesOffered - at - 2) break;
    const bool last = st->isLastData && at + 2 + length == st->bytesOffered;
    if (last) st->state = SND_VORBIS_LAST_GIVEN;
    DecodePacket(st, input + at + 2, length, last);
    at += 2 + length;
  }
  st->framesProduced = st->framesWanted - wanted;
  st->bytesConsumed = at;
  const bool pending = st->pendingEnd > st->pendingStart;
  if (st->state == SND_VORBIS_LAST_GIVEN && !pending)
    st->result = SND_NoMoreData;
  else
    st->result = st->framesProduced ? SND_DataReady : SND_NoDataReady;
}
