// The engine's one linear congruential generator.
#pragma once

#include <stdint.h>

extern uint32_t g_SndRandomSeed;

inline void SndRandomSetSeed(uint32_t seed) { g_SndRandomSeed = seed; }
// Next 15-bit value (bits 16-30 of the new seed).
inline uint32_t SndRandom15() {
  g_SndRandomSeed = g_SndRandomSeed * 214013u + 2531011u;
  return (g_SndRandomSeed >> 16) & 0x7FFFu;
}
// Two consecutive draws, the first as the high half.
inline uint32_t SndRandom30() {
  uint32_t hi = SndRandom15();
  return (hi << 15) | SndRandom15();
}
