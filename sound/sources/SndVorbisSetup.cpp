#include "sound/sources/SndVorbisSetup.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sound/sources/SndVorbisCodebookLibrary.h"

namespace {

constexpr int32_t kOk = 1;
constexpr int32_t kBad = SND_VORBIS_SETUP_ERROR;
constexpr uint32_t kMaxTableBits = 10;
constexpr double kPi = 3.14159265358979323846;
// Full scale of the decoder's samples: 32768 x 512.
constexpr float kOutputScale = 16777216.0f;

uint32_t ReverseBits(uint32_t v, uint32_t n) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    r = (r << 1) | (v & 1);
    v >>= 1;
  }
  return r;
}

uint32_t Reverse32(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

template <class T>
T* AllocArray(SndVorbisArena& a, uint64_t count) {
  T* p = static_cast<T*>(a.Alloc(count * sizeof(T)));
  if (p) memset(static_cast<void*>(p), 0, size_t(count * sizeof(T)));
  return p;
}

// Codewords are handed out in entry order, each the lowest-valued one of
// its length that no earlier codeword is a prefix of or has as a prefix.
// The free space is kept as at most one free subtree per depth; a deeper
// one always lies before a shallower one, so the lowest codeword of length
// l grows from the deepest free subtree no deeper than l.
struct CodewordAllocator {
  uint32_t free[33];
  bool has[33];
  CodewordAllocator() {
    memset(has, 0, sizeof has);
    has[0] = true;
    free[0] = 0;
  }
  bool Take(uint32_t length, uint32_t* code) {
    int d = int(length);
    while (d >= 0 && !has[d]) --d;
    if (d < 0) return false;
    const uint32_t node = free[d];
    has[d] = false;
    for (uint32_t k = uint32_t(d) + 1; k <= length; ++k) {
      free[k] = uint32_t(uint64_t(node) << (k - uint32_t(d))) | 1;
      has[k] = true;
    }
    *code = uint32_t(uint64_t(node) << (length - uint32_t(d)));
    return true;
  }
};

int32_t UnpackCodebook(const uint8_t* packed, uint32_t packedSize, SndVorbisArena& arena, SndVorbisCodebook* book) {
  SndVorbisBits bits;
  bits.Init(packed, packedSize);
  const uint32_t dims = bits.Read(4);
  const uint32_t entries = bits.Read(14);
  const bool ordered = bits.Flag();
  if (!dims || !entries || bits.eop) return kBad;
  const uint32_t mark = arena.TempMark();
  uint8_t* lengths = static_cast<uint8_t*>(arena.AllocTemp(entries));
  if (!lengths) return kBad;
  if (ordered) {
    uint32_t length = bits.Read(5) + 1;
    for (uint32_t at = 0; at < entries; ++length) {
      const uint32_t n = bits.Read(SndVorbisILog(entries - at));
      if (bits.eop || n > entries - at || (n && length > 32)) return kBad;
      memset(lengths + at, int(length), n);
      at += n;
    }
  } else {
    const uint32_t lengthBits = bits.Read(3);
    const bool sparse = bits.Flag();
    for (uint32_t i = 0; i < entries; ++i) {
      if (sparse && !bits.Flag()) {
        lengths[i] = 0;
        continue;
      }
      const uint32_t length = bits.Read(int(lengthBits)) + 1;
      if (length > 32) return kBad;
      lengths[i] = uint8_t(length);
    }
  }
  if (bits.eop) return kBad;

  book->dims = dims;
  book->entries = entries;
  book->values = nullptr;
  if (bits.Flag()) {
    const float minimum = SndVorbisUnpackFloat(bits.Read(32));
    const float delta = SndVorbisUnpackFloat(bits.Read(32));
    const uint32_t valueBits = bits.Read(4) + 1;
    bits.Read(1);  // the sequence flag: vector values are never accumulated
    const uint32_t lookup = SndVorbisLookupValues(entries, dims);
    uint32_t* multiplicands = static_cast<uint32_t*>(arena.AllocTemp(uint64_t(lookup) * 4));
    if (!multiplicands) return kBad;
    for (uint32_t i = 0; i < lookup; ++i) multiplicands[i] = bits.Read(int(valueBits));
    if (bits.eop) return kBad;
    book->values = AllocArray<float>(arena, uint64_t(entries) * dims);
    if (!book->values) return kBad;
    for (uint32_t e = 0; e < entries; ++e) {
      uint32_t divisor = 1;
      for (uint32_t j = 0; j < dims; ++j) {
        const uint32_t m = multiplicands[(e / divisor) % lookup];
        book->values[e * dims + j] = float(m) * delta + minimum;
        divisor *= lookup;
      }
    }
  } else if (bits.eop) {
    return kBad;
  }

  uint32_t maxLength = 0, longCount = 0;
  for (uint32_t i = 0; i < entries; ++i) maxLength = lengths[i] > maxLength ? lengths[i] : maxLength;
  const uint32_t tableBits = maxLength < kMaxTableBits ? maxLength : kMaxTableBits;
  for (uint32_t i = 0; i < entries; ++i) longCount += lengths[i] > tableBits;
  book->maxLength = maxLength;
  book->tableBits = tableBits;
  book->longCount = longCount;
  book->table = AllocArray<uint32_t>(arena, uint64_t(1) << tableBits);
  book->longCodes = longCount ? AllocArray<SndVorbisCodebook::LongCode>(arena, longCount) : nullptr;
  if (!book->table || (longCount && !book->longCodes)) return kBad;
  CodewordAllocator codes;
  uint32_t nLong = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t length = lengths[e];
    if (!length) continue;
    uint32_t code;
    if (!codes.Take(length, &code)) return kBad;  // more codewords than the lengths allow
    if (length <= tableBits) {
      const uint32_t start = ReverseBits(code, length);
      for (uint32_t i = start; i < (1u << tableBits); i += 1u << length) book->table[i] = (e << 8) | length;
    } else {
      book->longCodes[nLong++] = {code << (32 - length), uint16_t(e), uint8_t(length)};
    }
  }
  std::sort(book->longCodes, book->longCodes + nLong,
            [](const SndVorbisCodebook::LongCode& a, const SndVorbisCodebook::LongCode& b) { return a.code < b.code; });
  arena.ReleaseTemp(mark);
  return kOk;
}

int32_t ParseFloor(SndVorbisBits& bits, uint32_t books, SndVorbisFloor1* f) {
  f->partitions = bits.Read(5);
  int maxClass = -1;
  for (uint32_t i = 0; i < f->partitions; ++i) {
    f->partitionClass[i] = uint8_t(bits.Read(4));
    maxClass = f->partitionClass[i] > maxClass ? f->partitionClass[i] : maxClass;
  }
  for (int c = 0; c <= maxClass; ++c) {
    f->classDims[c] = uint8_t(bits.Read(3) + 1);
    f->classSubclasses[c] = uint8_t(bits.Read(2));
    f->classMaster[c] = 0;
    if (f->classSubclasses[c]) {
      f->classMaster[c] = uint8_t(bits.Read(8));
      if (f->classMaster[c] >= books) return kBad;
    }
    for (uint32_t j = 0; j < (1u << f->classSubclasses[c]); ++j) {
      const int book = int(bits.Read(8)) - 1;
      if (book >= int(books)) return kBad;
      f->subclassBooks[c][j] = int16_t(book);
    }
  }
  f->multiplier = bits.Read(2) + 1;
  f->rangeBits = bits.Read(4);
  f->x[0] = 0;
  f->x[1] = uint16_t(1u << f->rangeBits);
  f->values = 2;
  for (uint32_t i = 0; i < f->partitions; ++i) {
    const uint32_t dims = f->classDims[f->partitionClass[i]];
    if (f->values + dims > SND_VORBIS_MAX_FLOOR_VALUES) return kBad;
    for (uint32_t j = 0; j < dims; ++j) f->x[f->values++] = uint16_t(bits.Read(int(f->rangeBits)));
  }
  if (bits.eop) return kBad;
  // Every x once; the neighbours and the ascending order.
  for (uint32_t i = 0; i < f->values; ++i) {
    f->sorted[i] = uint8_t(i);
    for (uint32_t j = 0; j < i; ++j)
      if (f->x[j] == f->x[i]) return kBad;
  }
  std::sort(f->sorted, f->sorted + f->values, [f](uint8_t a, uint8_t b) { return f->x[a] < f->x[b]; });
  for (uint32_t i = 2; i < f->values; ++i) {
    int low = -1, high = -1;
    for (uint32_t j = 0; j < i; ++j) {
      if (f->x[j] < f->x[i] && (low < 0 || f->x[j] > f->x[low])) low = int(j);
      if (f->x[j] > f->x[i] && (high < 0 || f->x[j] < f->x[high])) high = int(j);
    }
    if (low < 0 || high < 0) return kBad;
    f->low[i] = uint8_t(low);
    f->high[i] = uint8_t(high);
  }
  return kOk;
}

int32_t ParseResidue(SndVorbisBits& bits, const SndVorbisCodebook* books, uint32_t bookCount, SndVorbisResidue* r) {
  r->type = bits.Read(2);
  r->begin = bits.Read(24);
  r->end = bits.Read(24);
  r->partitionSize = bits.Read(24) + 1;
  r->classifications = bits.Read(6) + 1;
  r->classbook = bits.Read(8);
  if (r->type > 2 || r->classbook >= bookCount) return kBad;
  uint32_t cascade[64];
  for (uint32_t c = 0; c < r->classifications; ++c) {
    cascade[c] = bits.Read(3);
    if (bits.Flag()) cascade[c] |= bits.Read(5) << 3;
  }
  for (uint32_t c = 0; c < r->classifications; ++c)
    for (uint32_t pass = 0; pass < 8; ++pass) {
      r->books[c][pass] = -1;
      if (!(cascade[c] & (1u << pass))) continue;
      const uint32_t b = bits.Read(8);
      if (b >= bookCount || !books[b].values) return kBad;
      r->books[c][pass] = int16_t(b);
    }
  for (uint32_t c = r->classifications; c < 64; ++c)
    for (uint32_t pass = 0; pass < 8; ++pass) r->books[c][pass] = -1;
  return bits.eop ? kBad : kOk;
}

int32_t ParseMapping(SndVorbisBits& bits, SndVorbisArena& arena, const SndVorbisSetup& s, SndVorbisMapping* m) {
  m->submaps = bits.Flag() ? bits.Read(4) + 1 : 1;
  m->couplingSteps = bits.Flag() ? bits.Read(8) + 1 : 0;
  m->magnitude = AllocArray<uint8_t>(arena, m->couplingSteps + 1);
  m->angle = AllocArray<uint8_t>(arena, m->couplingSteps + 1);
  m->mux = AllocArray<uint8_t>(arena, s.channels);
  if (!m->magnitude || !m->angle || !m->mux) return kBad;
  const int width = SndVorbisILog(s.channels - 1);
  for (uint32_t i = 0; i < m->couplingSteps; ++i) {
    const uint32_t mag = bits.Read(width), ang = bits.Read(width);
    if (mag == ang || mag >= s.channels || ang >= s.channels) return kBad;
    m->magnitude[i] = uint8_t(mag);
    m->angle[i] = uint8_t(ang);
  }
  if (bits.Read(2) != 0) return kBad;
  if (m->submaps > 1)
    for (uint32_t c = 0; c < s.channels; ++c) {
      m->mux[c] = uint8_t(bits.Read(4));
      if (m->mux[c] >= m->submaps) return kBad;
    }
  for (uint32_t i = 0; i < m->submaps; ++i) {
    bits.Read(8);
    m->floorOf[i] = uint8_t(bits.Read(8));
    m->residueOf[i] = uint8_t(bits.Read(8));
    if (m->floorOf[i] >= s.floorCount || m->residueOf[i] >= s.residueCount) return kBad;
  }
  return bits.eop ? kBad : kOk;
}

int32_t BuildTransform(SndVorbisArena& arena, uint32_t exp, SndVorbisTransform* t) {
  const uint32_t n = 1u << exp, half = n / 2, quarter = n / 4;
  t->n = n;
  t->twiddle = AllocArray<float>(arena, 2 * quarter);
  t->fftTwiddle = AllocArray<float>(arena, quarter);
  t->bitReverse = AllocArray<uint16_t>(arena, quarter);
  t->slope = AllocArray<float>(arena, half);
  if (!t->twiddle || !t->fftTwiddle || !t->bitReverse || !t->slope) return kBad;
  for (uint32_t k = 0; k < quarter; ++k) {
    const double a = -kPi * (k + 0.125) / half;
    t->twiddle[2 * k] = float(cos(a));
    t->twiddle[2 * k + 1] = float(sin(a));
  }
  for (uint32_t k = 0; k < quarter / 2; ++k) {
    const double a = -2.0 * kPi * k / quarter;
    t->fftTwiddle[2 * k] = float(cos(a));
    t->fftTwiddle[2 * k + 1] = float(sin(a));
  }
  const uint32_t levels = uint32_t(SndVorbisILog(quarter) - 1);
  for (uint32_t k = 0; k < quarter; ++k) t->bitReverse[k] = uint16_t(ReverseBits(k, levels));
  for (uint32_t i = 0; i < half; ++i) {
    const double s = sin((i + 0.5) / half * kPi / 2);
    t->slope[i] = float(sin(kPi / 2 * s * s));
  }
  return kOk;
}

int32_t Parse(SndVorbisBits& bits, SndVorbisArena& arena, SndVorbisSetup* s) {
  s->bookCount = bits.Read(8) + 1;
  s->books = AllocArray<SndVorbisCodebook>(arena, s->bookCount);
  if (!s->books) return kBad;
  for (uint32_t i = 0; i < s->bookCount; ++i) {
    const uint32_t index = bits.Read(10);
    const uint8_t* packed;
    uint32_t size;
    if (bits.eop || !SndVorbisLibraryBook(index, &packed, &size)) return kBad;
    if (size > SND_VORBIS_PACKED_BOOK_LIMIT) size = SND_VORBIS_PACKED_BOOK_LIMIT;
    if (UnpackCodebook(packed, size, arena, &s->books[i]) != kOk) return kBad;
  }
  s->floorCount = bits.Read(6) + 1;
  s->floors = AllocArray<SndVorbisFloor1>(arena, s->floorCount);
  if (!s->floors) return kBad;
  for (uint32_t i = 0; i < s->floorCount; ++i)
    if (ParseFloor(bits, s->bookCount, &s->floors[i]) != kOk) return kBad;
  s->residueCount = bits.Read(6) + 1;
  s->residues = AllocArray<SndVorbisResidue>(arena, s->residueCount);
  if (!s->residues) return kBad;
  for (uint32_t i = 0; i < s->residueCount; ++i)
    if (ParseResidue(bits, s->books, s->bookCount, &s->residues[i]) != kOk) return kBad;
  s->mappingCount = bits.Read(6) + 1;
  s->mappings = AllocArray<SndVorbisMapping>(arena, s->mappingCount);
  if (!s->mappings) return kBad;
  for (uint32_t i = 0; i < s->mappingCount; ++i)
    if (ParseMapping(bits, arena, *s, &s->mappings[i]) != kOk) return kBad;
  s->modeCount = bits.Read(6) + 1;
  s->modes = AllocArray<SndVorbisMode>(arena, s->modeCount);
  if (!s->modes) return kBad;
  for (uint32_t i = 0; i < s->modeCount; ++i) {
    s->modes[i].blockFlag = uint8_t(bits.Read(1));
    const uint32_t mapping = bits.Read(8);
    if (mapping >= s->mappingCount) return kBad;
    s->modes[i].mapping = uint8_t(mapping);
  }
  if (bits.eop) return kBad;
  for (uint32_t i = 0; i < 2; ++i)
    if (BuildTransform(arena, s->blockExp[i], &s->transforms[i]) != kOk) return kBad;
  s->inverseDb = AllocArray<float>(arena, 256);
  if (!s->inverseDb) return kBad;
  // 256 steps from about -139.5 dB to 0 dB, each a factor of 1.0649863.
  for (uint32_t i = 0; i < 256; ++i)
    s->inverseDb[i] = float(pow(1.0649863e-07, (255.0 - i) / 255.0) * kOutputScale);
  return kOk;
}

}  // namespace

int32_t SndVorbisCodebook::Decode(SndVorbisBits& bits) const {
  bits.Refill();
  const uint32_t e = table[bits.Peek(int(tableBits))];
  const uint32_t length = e & 0xFF;
  if (length) {
    if (int(length) > bits.count) {
      bits.Exhaust();
      return -1;
    }
    bits.Skip(int(length));
    return int32_t(e >> 8);
  }
  if (longCount) {
    const uint32_t v = Reverse32(bits.Peek(int(maxLength < 32 ? maxLength : 32)));
    // The last codeword not above v is the only one v can start with.
    uint32_t lo = 0, hi = longCount;
    while (hi - lo > 1) {
      const uint32_t mid = (lo + hi) / 2;
      if (longCodes[mid].code <= v)
        lo = mid;
      else
        hi = mid;
    }
    const LongCode& c = longCodes[lo];
    if (c.code <= v && ((c.code ^ v) >> (32 - c.length)) == 0 && int(c.length) <= bits.count) {
      bits.Skip(c.length);
      return c.entry;
    }
  }
  bits.Exhaust();
  return -1;
}

bool SndVorbisBlockSizesValid(uint32_t shortExp, uint32_t longExp) {
  return shortExp >= 6 && longExp >= shortExp && longExp <= 13;
}

float SndVorbisUnpackFloat(uint32_t bits) {
  const double mantissa = double(bits & 0x1FFFFF);
  const int exponent = int((bits >> 21) & 0x3FF) - 788;
  const double v = ldexp(mantissa, exponent);
  return float(bits & 0x80000000u ? -v : v);
}

uint32_t SndVorbisLookupValues(uint32_t entries, uint32_t dims) {
  auto fits = [&](uint64_t r) {
    uint64_t p = 1;
    for (uint32_t i = 0; i < dims; ++i) {
      p *= r;
      if (p > entries) return false;
    }
    return true;
  };
  uint64_t r = uint64_t(floor(pow(double(entries), 1.0 / dims)));
  while (r > 1 && !fits(r)) --r;
  while (fits(r + 1)) ++r;
  return uint32_t(r);
}

int32_t SndVorbisSetupParse(const uint8_t* packet, uint32_t packetSize, uint32_t channels, uint32_t shortExp,
                            uint32_t longExp, void* block, uint32_t blockSize, uint32_t* used) {
  *used = 0;
  if (!SndVorbisBlockSizesValid(shortExp, longExp) || !channels || !packet) return kBad;
  SndVorbisArena arena(block, blockSize);
  SndVorbisSetup* s = AllocArray<SndVorbisSetup>(arena, 1);
  int32_t r = kBad;
  if (s) {
    s->channels = channels;
    s->blockExp[0] = shortExp;
    s->blockExp[1] = longExp;
    SndVorbisBits bits;
    bits.Init(packet, packetSize);
    r = Parse(bits, arena, s);
  }
  *used = (arena.peak + 7) & ~7u;
  return r;
}

void SndVorbisInverseTransform(const SndVorbisTransform& tr, float* io, float* scratch) {
  const uint32_t half = tr.n / 2, quarter = tr.n / 4;
  // Even and mirrored odd coefficients as complex values, twiddled, into
  // bit-reversed order.
  for (uint32_t k = 0; k < quarter; ++k) {
    const float re = io[2 * k], im = io[half - 1 - 2 * k];
    const float wr = tr.twiddle[2 * k], wi = tr.twiddle[2 * k + 1];
    float* t = scratch + 2 * tr.bitReverse[k];
    t[0] = re * wr - im * wi;
    t[1] = re * wi + im * wr;
  }
  for (uint32_t size = 2; size <= quarter; size *= 2) {
    const uint32_t h = size / 2, step = quarter / size;
    for (uint32_t start = 0; start < quarter; start += size) {
      float* a = scratch + 2 * start;
      float* b = a + 2 * h;
      for (uint32_t j = 0; j < h; ++j) {
        const float wr = tr.fftTwiddle[2 * j * step], wi = tr.fftTwiddle[2 * j * step + 1];
        const float br = b[2 * j] * wr - b[2 * j + 1] * wi;
        const float bi = b[2 * j] * wi + b[2 * j + 1] * wr;
        const float ar = a[2 * j], ai = a[2 * j + 1];
        a[2 * j] = ar + br;
        a[2 * j + 1] = ai + bi;
        b[2 * j] = ar - br;
        b[2 * j + 1] = ai - bi;
      }
    }
  }
  for (uint32_t k = 0; k < quarter; ++k) {
    const float re = scratch[2 * k], im = scratch[2 * k + 1];
    const float wr = tr.twiddle[2 * k], wi = tr.twiddle[2 * k + 1];
    io[2 * k] = re * wr - im * wi;
    io[half - 1 - 2 * k] = -(re * wi + im * wr);
  }
}
