// A decoded codec-4 setup: the codebooks (named by index into the built-in
// codebook library), floors of type 1, residues of types 0 to 2, mappings
// and modes, and the transform tables of both block sizes. Everything lives
// in one block whose size the media states; parsing never writes past it.
#pragma once

#include <stdint.h>

#include "sound/sources/SndVorbisBits.h"

// Result of every setup failure (block sizes, book, floor, residue, mapping
// or mode numbers, a library index past its count, a block too small).
constexpr int32_t SND_VORBIS_SETUP_ERROR = -133;

constexpr uint32_t SND_VORBIS_MAX_FLOOR_VALUES = 65;

// Bump allocation inside the setup block: what the setup keeps from the
// bottom, what parsing needs for a while from the top. `peak` is the most
// the two took together, the block size the setup needs.
struct SndVorbisArena {
  uint8_t* base;
  uint32_t size;
  uint32_t used = 0;
  uint32_t top;
  uint32_t peak = 0;
  SndVorbisArena(void* block, uint32_t blockSize)
      : base(static_cast<uint8_t*>(block)), size(blockSize & ~7u), top(blockSize & ~7u) {}
  void* Alloc(uint64_t bytes) {
    const uint64_t end = ((uint64_t(used) + 7) & ~uint64_t(7)) + bytes;
    Note(end, size - top);
    if (end > top) return nullptr;
    void* p = base + ((used + 7) & ~7u);
    used = uint32_t(end);
    return p;
  }
  void* AllocTemp(uint64_t bytes) {
    const uint64_t rounded = (bytes + 7) & ~uint64_t(7);
    Note(used, uint64_t(size - top) + rounded);
    if (rounded > top - used) return nullptr;
    top -= uint32_t(rounded);
    return base + top;
  }
  uint32_t TempMark() const { return top; }
  void ReleaseTemp(uint32_t mark) { top = mark; }
  void Note(uint64_t bottom, uint64_t fromTop) {
    const uint64_t need = bottom + fromTop;
    if (need > peak) peak = need > 0xFFFFFFF8u ? 0xFFFFFFF8u : uint32_t(need);
  }
};

struct SndVorbisCodebook {
  uint32_t dims;
  uint32_t entries;
  uint32_t tableBits;   // width of the direct lookup table
  uint32_t maxLength;   // longest codeword
  // Indexed by the next tableBits bits of the stream: (entry << 8) | length;
  // length 0 marks a prefix of a longer codeword (or no codeword at all).
  uint32_t* table;
  // Codewords longer than tableBits, sorted by their code left-aligned in
  // 32 bits (the first bit of the stream in the highest bit).
  uint32_t longCount;
  struct LongCode {
    uint32_t code;
    uint16_t entry;
    uint8_t length;
  }* longCodes;
  float* values;  // entries x dims vector values, or null without lookup

  // The entry at the reader, or -1 (end of packet, or no such codeword).
  int32_t Decode(SndVorbisBits& bits) const;
};

struct SndVorbisFloor1 {
  uint32_t partitions;
  uint8_t partitionClass[31];
  uint8_t classDims[16];
  uint8_t classSubclasses[16];
  uint8_t classMaster[16];
  int16_t subclassBooks[16][8];  // -1 none
  uint32_t multiplier;
  uint32_t rangeBits;
  uint32_t values;
  uint16_t x[SND_VORBIS_MAX_FLOOR_VALUES];
  uint8_t sorted[SND_VORBIS_MAX_FLOOR_VALUES];  // value indices in ascending x order
  uint8_t low[SND_VORBIS_MAX_FLOOR_VALUES];     // nearest lower and higher neighbours among earlier values
  uint8_t high[SND_VORBIS_MAX_FLOOR_VALUES];
};

struct SndVorbisResidue {
  uint32_t type;
  uint32_t begin;
  uint32_t end;
  uint32_t partitionSize;
  uint32_t classifications;
  uint32_t classbook;
  int16_t books[64][8];  // -1 none
};

struct SndVorbisMapping {
  uint32_t submaps;
  uint32_t couplingSteps;
  uint8_t* magnitude;
  uint8_t* angle;
  uint8_t* mux;  // per channel
  uint8_t floorOf[16];
  uint8_t residueOf[16];
};

struct SndVorbisMode {
  uint8_t blockFlag;
  uint8_t mapping;
};

// The inverse transform of one block size n: an n/4-point complex FFT
// between two twiddle passes, and the window slope for an overlap of n/2.
struct SndVorbisTransform {
  uint32_t n;
  float* twiddle;     // n/4 complex: e^(-i pi (k + 1/8) / (n/2))
  float* fftTwiddle;  // n/8 complex: e^(-2 pi i k / (n/4))
  uint16_t* bitReverse;
  float* slope;       // n/2 rising window values
};

struct SndVorbisSetup {
  uint32_t channels;
  uint32_t blockExp[2];
  uint32_t bookCount, floorCount, residueCount, mappingCount, modeCount;
  SndVorbisCodebook* books;
  SndVorbisFloor1* floors;
  SndVorbisResidue* residues;
  SndVorbisMapping* mappings;
  SndVorbisMode* modes;
  SndVorbisTransform transforms[2];
  float* inverseDb;  // the floor's 256 amplitudes, on the decoder's output scale
};

// Block sizes 2^shortExp and 2^longExp are valid: short >= 64, long >=
// short, long <= 8192.
bool SndVorbisBlockSizesValid(uint32_t shortExp, uint32_t longExp);

// Parses a compact setup packet for `channels` channels into `block`
// (`blockSize` bytes). 1, or -133; `*used` is how many bytes of the block
// the setup took (also when it did not fit: then at least what was needed
// so far).
int32_t SndVorbisSetupParse(const uint8_t* packet, uint32_t packetSize, uint32_t channels, uint32_t shortExp,
                            uint32_t longExp, void* block, uint32_t blockSize, uint32_t* used);

// Vorbis I's packed float: 21-bit mantissa, 10-bit exponent biased by 788,
// sign in the top bit.
float SndVorbisUnpackFloat(uint32_t bits);
// The largest r with r^dims <= entries.
uint32_t SndVorbisLookupValues(uint32_t entries, uint32_t dims);

// The inverse MDCT of `tr.n` / 2 coefficients in `io` into the n/2 values
// u of the transform's DCT-IV (in place); `scratch` holds n/2 floats. The
// block's samples follow from u by symmetry (see the decoder).
void SndVorbisInverseTransform(const SndVorbisTransform& tr, float* io, float* scratch);
