// The codec-4 bit reader: bits are taken least significant first from a
// bounded span of bytes. A read that runs past the end of the span yields 0
// and raises the end-of-packet flag, which stays raised; nothing is ever
// read outside the span.
#pragma once

#include <stdint.h>

struct SndVorbisBits {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint64_t cache = 0;
  int count = 0;  // valid bits in the cache
  bool eop = false;

  void Init(const uint8_t* data, uint32_t size) {
    p = data;
    end = data + size;
    cache = 0;
    count = 0;
    eop = false;
  }
  // Tops the cache up to at least 57 bits while bytes remain.
  void Refill() {
    while (count <= 56 && p < end) {
      cache |= uint64_t(*p++) << count;
      count += 8;
    }
  }
  // The next `n` (<= 32) bits without taking them; bits past the end read
  // as 0. Call Refill first.
  uint32_t Peek(int n) const { return uint32_t(cache & ((uint64_t(1) << n) - 1)); }
  void Skip(int n) {
    if (n > count) {
      Exhaust();
      return;
    }
    cache >>= n;
    count -= n;
  }
  uint32_t Read(int n) {
    if (n == 0) return 0;
    Refill();
    if (n > count) {
      Exhaust();
      return 0;
    }
    const uint32_t v = Peek(n);
    cache >>= n;
    count -= n;
    return v;
  }
  bool Flag() { return Read(1) != 0; }
  void Exhaust() {
    eop = true;
    cache = 0;
    count = 0;
    p = end;
  }
};

// Bits needed to write `v`: 0 for 0, else the position of its highest set
// bit plus one.
inline int SndVorbisILog(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}
