// Four-lane float vectors for the sample kernels. Every kernel that uses
// them keeps a scalar twin with the same arithmetic order, which the tests
// use as oracle.
#pragma once

#include <string.h>

typedef float SndVec4 __attribute__((vector_size(16)));
typedef int SndVec4i __attribute__((vector_size(16)));

inline SndVec4 SndSplat4(float x) { return SndVec4{x, x, x, x}; }
// Loads and stores that accept any address (the compiler emits plain
// vector moves when it can see the alignment).
inline SndVec4 SndLoad4(const float* p) {
  SndVec4 v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void SndStore4(float* p, SndVec4 v) { memcpy(p, &v, sizeof v); }
