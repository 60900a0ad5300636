/*
 * Runs a heap inside memory given by the caller. Free blocks sit in lists by size class, and two
 * levels of bitmaps show which lists hold anything, so finding a block takes no walk through the
 * heap. An allocation takes a block from a class whose blocks are sure to fit and lists the
 * cut-off rest again; a free first joins the block with its free neighbours. Nothing here takes a
 * lock, so the caller must serialise calls that change one heap.
 */
#include "sound/core/SndTlsf.h"

#include <stdio.h>
#include <string.h>

// A 64-bit build: the heap's granularity is the pointer size (8), because free
// blocks keep two pointers in their payload; the smallest payload is therefore
// 24 bytes (two free-list pointers plus the next block's back link) and sizes
// below 256 bytes share the first class (32 lists of 8-byte steps).
namespace SndTlsf {
namespace {

constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
constexpr int kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;
constexpr int kFlMax = 30;  // blocks up to 2^30 bytes
constexpr int kFlShift = kSlLog2 + kAlignLog2;
constexpr int kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;

// Neighbouring blocks overlap: prevPhys lies in the last 8 bytes of the previous block's payload,
// and the two list links lie in this block's own payload. A used block thus costs one size word,
// and those fields hold user data while the payload they lie in is allocated.
struct Block {
  Block* prevPhys;  // valid only when the previous block is free
  size_t size;      // bit 0: this block free, bit 1: previous block free
  Block* nextFree;
  Block* prevFree;
};

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kHeaderOverhead = sizeof(size_t);
constexpr size_t kStartOffset = offsetof(Block, size) + sizeof(size_t);
constexpr size_t kBlockMin = sizeof(Block) - sizeof(Block*);
constexpr size_t kBlockMax = size_t(1) << kFlMax;

// nullBlock ends each list in both directions, so linking and unlinking can write through a
// neighbour without a null test. A slBitmap bit is set while its list holds a block, a flBitmap
// bit while its slBitmap word is not zero; the search relies on both.
struct Control {
  Block nullBlock;
  uint32_t flBitmap;
  uint32_t slBitmap[kFlCount];
  Block* blocks[kFlCount][kSlCount];
};

// The size word of a used block may be read without the heap's lock (its
// size is its own; a neighbour's free only changes the flag bits) while the
// heap, under the lock, flips those bits: every access is a relaxed atomic,
// a plain load or store on the machine.
inline size_t Word(const Block* b) { return __atomic_load_n(&b->size, __ATOMIC_RELAXED); }
inline void SetWord(Block* b, size_t w) { __atomic_store_n(&b->size, w, __ATOMIC_RELAXED); }
inline size_t Size(const Block* b) { return Word(b) & ~(kFreeBit | kPrevFreeBit); }
// Keeps the flag bits already in the word, so on raw memory the word must be cleared first.
inline void SetSize(Block* b, size_t s) { SetWord(b, s | (Word(b) & (kFreeBit | kPrevFreeBit))); }
inline bool IsFree(const Block* b) { return Word(b) & kFreeBit; }
inline void SetFree(Block* b) { SetWord(b, Word(b) | kFreeBit); }
inline void SetUsed(Block* b) { SetWord(b, Word(b) & ~kFreeBit); }
inline bool IsPrevFree(const Block* b) { return Word(b) & kPrevFreeBit; }
inline void SetPrevFree(Block* b) { SetWord(b, Word(b) | kPrevFreeBit); }
inline void SetPrevUsed(Block* b) { SetWord(b, Word(b) & ~kPrevFreeBit); }
inline Block* FromPtr(const void* p) { return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - kStartOffset); }
inline void* ToPtr(const Block* b) { return const_cast<char*>(reinterpret_cast<const char*>(b)) + kStartOffset; }
inline Block* OffsetToBlock(const void* p, ptrdiff_t off) {
  return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) + off);
}
// The next block starts 8 bytes before this payload ends: with size 64 it lies at payload + 56.
inline Block* Next(const Block* b) { return OffsetToBlock(ToPtr(b), ptrdiff_t(Size(b)) - ptrdiff_t(kHeaderOverhead)); }
inline Block* LinkNext(Block* b) {
  Block* n = Next(b);
  n->prevPhys = b;
  return n;
}
inline void MarkFree(Block* b) {
  Block* n = LinkNext(b);
  SetPrevFree(n);
  SetFree(b);
}
inline void MarkUsed(Block* b) {
  Block* n = Next(b);
  SetPrevUsed(n);
  SetUsed(b);
}

inline int Fls(size_t x) { return x ? 63 - __builtin_clzll(x) : -1; }
inline int Ffs(uint32_t x) { return x ? __builtin_ctz(x) : -1; }
inline size_t AlignUp(size_t x, size_t a) { return (x + (a - 1)) & ~(a - 1); }
inline size_t AlignDown(size_t x, size_t a) { return x - (x & (a - 1)); }
inline char* AlignPtr(char* p, size_t a) {
  uintptr_t v = (reinterpret_cast<uintptr_t>(p) + (a - 1)) & ~uintptr_t(a - 1);
  return p + (v - reinterpret_cast<uintptr_t>(p));
}

// Returns 0 for an empty or too large request, which LocateFree turns into null. With align 8, 30
// becomes 32, and 1 becomes 24, the room a later free needs for its links.
size_t AdjustRequest(size_t size, size_t align) {
  if (!size || size >= kBlockMax) return 0;
  size_t a = AlignUp(size, align);
  if (a >= kBlockMax) return 0;
  return a < kBlockMin ? kBlockMin : a;
}

// Finds the list that keeps blocks of this size. 40 gives list 5 of class 0. For 1000 the top bit
// is 9, so fl = 9 - 7 = 2, and 1000 >> 4 = 62 less the leading 32 gives sl = 30, the list for 992
// to 1007.
void MappingInsert(size_t size, int* fl, int* sl) {
  if (size < kSmallBlock) {
    *fl = 0;
    *sl = int(size / (kSmallBlock / kSlCount));
  } else {
    int f = Fls(size);
    *sl = int(size >> (f - kSlLog2)) ^ (1 << kSlLog2);
    *fl = f - (kFlShift - 1);
  }
}

// Rounds up to the next list, because the size's own list may hold slightly smaller blocks. 1000
// becomes 1015 and maps to list 31, where blocks have at least 1008 bytes. Below 256 each list
// holds a single size.
void MappingSearch(size_t size, int* fl, int* sl) {
  if (size >= kSmallBlock) size += (size_t(1) << (Fls(size) - kSlLog2)) - 1;
  MappingInsert(size, fl, sl);
}

Block* SearchSuitable(Control* c, int* fl, int* sl) {
  uint32_t slMap = c->slBitmap[*fl] & (~0u << *sl);
  if (!slMap) {
    uint32_t flMap = (*fl + 1 >= 32) ? 0 : (c->flBitmap & (~0u << (*fl + 1)));
    if (!flMap) return nullptr;
    *fl = Ffs(flMap);
    slMap = c->slBitmap[*fl];
  }
  *sl = Ffs(slMap);
  return c->blocks[*fl][*sl];
}

void RemoveFree(Control* c, Block* b, int fl, int sl) {
  Block* prev = b->prevFree;
  Block* next = b->nextFree;
  next->prevFree = prev;
  prev->nextFree = next;
  if (c->blocks[fl][sl] == b) {
    c->blocks[fl][sl] = next;
    if (next == &c->nullBlock) {
      c->slBitmap[fl] &= ~(1u << sl);
      if (!c->slBitmap[fl]) c->flBitmap &= ~(1u << fl);
    }
  }
}

void InsertFree(Control* c, Block* b, int fl, int sl) {
  Block* cur = c->blocks[fl][sl];
  b->nextFree = cur;
  b->prevFree = &c->nullBlock;
  cur->prevFree = b;
  c->blocks[fl][sl] = b;
  c->flBitmap |= 1u << fl;
  c->slBitmap[fl] |= 1u << sl;
}

void BlockRemove(Control* c, Block* b) {
  int fl, sl;
  MappingInsert(Size(b), &fl, &sl);
  RemoveFree(c, b, fl, sl);
}
void BlockInsert(Control* c, Block* b) {
  int fl, sl;
  MappingInsert(Size(b), &fl, &sl);
  InsertFree(c, b, fl, sl);
}

bool CanSplit(const Block* b, size_t size) { return Size(b) >= sizeof(Block) + size; }

// Splitting 200 bytes at 64 leaves 200 - 72 = 128 for the rest. It is marked free but not listed;
// the callers set its back link and previous-free bit.
Block* Split(Block* b, size_t size) {
  Block* rem = OffsetToBlock(ToPtr(b), ptrdiff_t(size) - ptrdiff_t(kHeaderOverhead));
  size_t remSize = Size(b) - (size + kHeaderOverhead);
  // Old payload lies here, and SetSize would keep its stray low bits as flags.
  SetWord(rem, 0);
  SetSize(rem, remSize);
  SetSize(b, size);
  MarkFree(rem);
  return rem;
}

Block* Absorb(Block* prev, Block* b) {
  SetSize(prev, Size(prev) + Size(b) + kHeaderOverhead);
  LinkNext(prev);
  return prev;
}

Block* MergePrev(Control* c, Block* b) {
  if (IsPrevFree(b)) {
    Block* prev = b->prevPhys;
    // Unlink before Absorb changes the size, as BlockRemove finds the list from it.
    BlockRemove(c, prev);
    b = Absorb(prev, b);
  }
  return b;
}

// Needs no test for the pool's end, because the sentinel there is marked used.
Block* MergeNext(Control* c, Block* b) {
  Block* next = Next(b);
  if (IsFree(next)) {
    BlockRemove(c, next);
    b = Absorb(b, next);
  }
  return b;
}

// b still carries its free bit here, so the rest is told its previous block is free; MarkUsed in
// PrepareUsed clears that afterwards.
void TrimFree(Control* c, Block* b, size_t size) {
  if (CanSplit(b, size)) {
    Block* rem = Split(b, size);
    LinkNext(b);
    SetPrevFree(rem);
    BlockInsert(c, rem);
  }
}

// Splitting at size - 8 puts the new payload exactly size bytes after the old one, as the new size
// word takes the other 8. The front part is listed again and the rest, unlisted, is returned.
Block* TrimFreeLeading(Control* c, Block* b, size_t size) {
  Block* rem = b;
  if (CanSplit(b, size)) {
    rem = Split(b, size - kHeaderOverhead);
    SetPrevFree(rem);
    LinkNext(b);
    BlockInsert(c, b);
  }
  return rem;
}

Block* LocateFree(Control* c, size_t size) {
  if (!size) return nullptr;
  int fl, sl;
  MappingSearch(size, &fl, &sl);
  // Rounding up a size just below 2^30 can lead to class 23, one past the last.
  if (fl >= kFlCount) return nullptr;
  Block* b = SearchSuitable(c, &fl, &sl);
  if (!b || b == &c->nullBlock) return nullptr;
  RemoveFree(c, b, fl, sl);
  return b;
}

void* PrepareUsed(Control* c, Block* b, size_t size) {
  if (!b) return nullptr;
  TrimFree(c, b, size);
  MarkUsed(b);
  return ToPtr(b);
}

}  // namespace

size_t Overhead() { return sizeof(Control) + 2 * kHeaderOverhead; }
size_t MinPoolBytes() { return Overhead() + kBlockMin; }
// The largest free block a size class holds lies below 2^30: a block of
// 2^30 bytes would map to the class past the last one.
size_t MaxPoolBytes() { return Overhead() + kBlockMax - kAlign; }
size_t BlockOverhead() { return kHeaderOverhead; }

void* Create(void* mem, size_t bytes) {
  // The control structure holds pointers: start it on a pointer boundary.
  char* p = AlignPtr(static_cast<char*>(mem), alignof(Control));
  size_t lost = size_t(p - static_cast<char*>(mem));
  size_t poolBytes = 0;
  // Compared first because the sizes are unsigned and the subtraction would wrap.
  if (bytes > Overhead() + lost) poolBytes = AlignDown(bytes - lost - Overhead(), kAlign);
  if (poolBytes < kBlockMin || poolBytes >= kBlockMax) {
    printf("tlsf_create: Pool size must be between %u and %u bytes.\n", unsigned(MinPoolBytes()),
           unsigned(MaxPoolBytes()));
    return nullptr;
  }
  Control* c = reinterpret_cast<Control*>(p);
  memset(c, 0, sizeof(Control));
  c->nullBlock.nextFree = &c->nullBlock;
  c->nullBlock.prevFree = &c->nullBlock;
  for (int i = 0; i < kFlCount; ++i)
    for (int j = 0; j < kSlCount; ++j) c->blocks[i][j] = &c->nullBlock;

  char* poolMem = p + sizeof(Control);
  // The first block's back link overlaps the end of the control structure;
  // it is never read because the first block's previous is marked used.
  Block* b = OffsetToBlock(poolMem, -ptrdiff_t(kHeaderOverhead));
  SetWord(b, 0);
  SetSize(b, poolBytes);
  SetFree(b);
  SetPrevUsed(b);
  BlockInsert(c, b);
  // This used block of size 0 ends the pool; its size word is the second one counted in Overhead.
  Block* sentinel = LinkNext(b);
  SetWord(sentinel, 0);
  SetUsed(sentinel);
  SetPrevFree(sentinel);
  return c;
}

void* Malloc(void* heap, size_t size) {
  Control* c = static_cast<Control*>(heap);
  size_t adjust = AdjustRequest(size, kAlign);
  return PrepareUsed(c, LocateFree(c, adjust), adjust);
}

void* Memalign(void* heap, size_t align, size_t size) {
  Control* c = static_cast<Control*>(heap);
  if (align == 0 || (align & (align - 1))) return nullptr;
  if (align <= kAlign) return Malloc(heap, size);
  size_t adjust = AdjustRequest(size, kAlign);
  if (!adjust) return nullptr;
  const size_t gapMin = sizeof(Block);
  if (adjust + align + gapMin >= kBlockMax) return nullptr;
  size_t withGap = AdjustRequest(adjust + align + gapMin, align);
  if (!withGap) return nullptr;
  Block* b = LocateFree(c, withGap);
  if (!b) return nullptr;
  char* ptr = static_cast<char*>(ToPtr(b));
  char* aligned = AlignPtr(ptr, align);
  size_t gap = size_t(aligned - ptr);
  // A gap under 32 bytes cannot become a free block, so the address moves on. With align 16 and a
  // payload 8 bytes past a boundary, gap is 8 and off is 24; rounding up gives a gap of 40, which
  // leaves a front block of 32 bytes.
  if (gap && gap < gapMin) {
    size_t remain = gapMin - gap;
    size_t off = remain > align ? remain : align;
    aligned = AlignPtr(aligned + off, align);
    gap = size_t(aligned - ptr);
  }
  if (gap) b = TrimFreeLeading(c, b, gap);
  return PrepareUsed(c, b, adjust);
}

// The insert comes last because the merged size picks the list. Afterwards no two neighbouring
// blocks are both free. ptr must come from this heap and still be allocated.
void Free(void* heap, void* ptr) {
  if (!ptr) return;
  Control* c = static_cast<Control*>(heap);
  Block* b = FromPtr(ptr);
  MarkFree(b);
  b = MergePrev(c, b);
  b = MergeNext(c, b);
  BlockInsert(c, b);
}

size_t BlockSize(void* ptr) { return ptr ? Size(FromPtr(ptr)) : 0; }

}  // namespace SndTlsf
