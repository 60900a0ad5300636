// Reading the packed little-endian parameter blocks of the sound bank and
// the values of SetParam, each value within the plug-in's parameter table
// (SndParamTable.h), and making plug-in objects in the plug-in allocator's
// memory.
//
// A block comes from a bank and may be shorter than its plug-in's layout:
// every field is read only where it lies wholly inside the block, and a
// field that does not keeps the value it had (the defaults after Init).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <utility>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/SndParamTable.h"

// Fields in the order of the layout: each read takes the next field and
// answers whether it was inside the block; the position moves past it
// either way, so later fields keep their offsets. Each field is the value
// of a parameter of the table, bounded by its range; a field of a
// parameter the table does not list is passed over.
class SndParamBlockReader {
 public:
  SndParamBlockReader(const void* block, uint32_t size, const SndParamTable& table)
      : m_data(static_cast<const uint8_t*>(block)), m_size(block ? size : 0), m_table(table) {}

  bool F32(uint16_t id, float* out) { return Bounded<float>(id, out); }
  bool U32(uint16_t id, uint32_t* out) { return Bounded<uint32_t>(id, out); }
  bool I32(uint16_t id, int32_t* out) { return Bounded<int32_t>(id, out); }
  bool U16(uint16_t id, uint16_t* out) { return Bounded<uint16_t>(id, out); }
  bool I16(uint16_t id, int16_t* out) { return Bounded<int16_t>(id, out); }
  bool U8(uint16_t id, uint8_t* out) { return Bounded<uint8_t>(id, out); }
  // A byte stored widened to 32 bits.
  bool U8Widened(uint16_t id, uint32_t* out) {
    uint8_t b;
    if (!Bounded<uint8_t>(id, &b)) return false;
    *out = b;
    return true;
  }
  // A float in dB stored as a linear factor.
  bool DbAsLinear(uint16_t id, float* out) {
    float db;
    if (!Bounded<float>(id, &db)) return false;
    *out = DSP::DbToLinear(db);
    return true;
  }

  // The number of whole records of `recordSize` bytes from the position on,
  // at most `max`: a count in a block never reaches past its end.
  uint32_t WholeRecords(uint32_t recordSize, uint32_t max) const {
    if (recordSize == 0 || m_pos >= m_size) return 0;
    const uint64_t n = (uint64_t(m_size) - m_pos) / recordSize;
    return n < max ? uint32_t(n) : max;
  }
  void Skip(uint32_t bytes) { m_pos += bytes; }
  uint64_t Position() const { return m_pos; }
  uint32_t Size() const { return m_size; }

 private:
  template <class T>
  bool Take(T* out) {
    const uint64_t at = m_pos;
    m_pos += sizeof(T);
    if (m_pos > m_size) return false;
    memcpy(out, m_data + at, sizeof(T));  // the engine's targets are little-endian
    return true;
  }
  template <class T>
  bool Bounded(uint16_t id, T* out) {
    T raw;
    const SndParamRange* range = m_table.Find(id);
    if (!Take(&raw) || !range) return false;
    *out = SndBoundParam(*range, raw);
    return true;
  }

  const uint8_t* m_data;
  uint32_t m_size;
  SndParamTable m_table;
  uint64_t m_pos = 0;
};

// One SetParam value of parameter `id`, bounded by the table's range before
// it is converted. Each read answers 1, or 31 (and changes nothing) for a
// null value, one too short for its field or an ID that the table does not
// list as settable (Known() tells which).
class SndParamValue {
 public:
  SndParamValue(const SndParamTable& table, uint16_t id, const void* value, uint32_t size)
      : m_range(table.FindSettable(id)), m_value(value), m_size(value ? size : 0) {}

  bool Known() const { return m_range != nullptr; }
  SNDRESULT Float(float* out) const { return Read(out); }
  SNDRESULT Word(uint32_t* out) const { return Read(out); }
  SNDRESULT SignedWord(int32_t* out) const { return Read(out); }
  SNDRESULT FirstByte(uint8_t* out) const { return Read(out); }
  SNDRESULT Half(uint16_t* out) const { return Read(out); }
  SNDRESULT DbAsLinear(float* out) const { return Convert(out, [](float v) { return DSP::DbToLinear(v); }); }
  SNDRESULT Percent(float* out) const { return Convert(out, [](float v) { return v * 0.01f; }); }
  // A float that selects a type or a mode, truncated toward zero.
  SNDRESULT TruncatedUInt(uint32_t* out) const { return Convert(out, DSP::SaturateToUInt32); }
  SNDRESULT TruncatedInt(int32_t* out) const { return Convert(out, DSP::SaturateToInt32); }
  // A switch given as a float: 1 when it is not 0.
  SNDRESULT FloatSwitch(uint8_t* out) const {
    return Convert(out, [](float v) { return uint8_t(v != 0.0f ? 1 : 0); });
  }

 private:
  template <class T>
  SNDRESULT Read(T* out) const {
    if (!m_range || m_size < sizeof(T)) return SND_InvalidParameter;
    T raw;
    memcpy(&raw, m_value, sizeof(T));
    *out = SndBoundParam(*m_range, raw);
    return SND_Success;
  }
  template <class T, class F>
  SNDRESULT Convert(T* out, F convert) const {
    float v;
    if (Read(&v) != SND_Success) return SND_InvalidParameter;
    *out = convert(v);
    return SND_Success;
  }

  const SndParamRange* m_range;
  const void* m_value;
  uint32_t m_size;
};

// --- objects in plug-in memory (no global new, no exceptions) ---------------

// Constructs a T in memory from the allocator; null when Malloc fails.
template <class T, class... A>
T* SndPluginNew(SND::ISndPluginMemAlloc* allocator, A&&... args) {
  void* p = allocator->Malloc(sizeof(T));
  return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}

// Destroys an object made by SndPluginNew and gives its memory back.
template <class T>
void SndPluginDelete(SND::ISndPluginMemAlloc* allocator, T* object) {
  if (!object) return;
  object->~T();
  allocator->Free(object);
}

// Memory for `count` objects of a trivial type, not zeroed; null when Malloc
// fails or the size does not fit.
template <class T>
T* SndPluginAllocArray(SND::ISndPluginMemAlloc* allocator, uint64_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(allocator->Malloc(size_t(count * sizeof(T))));
}

// Frees a block from SndPluginAllocArray (or nothing) and clears the pointer.
template <class T>
void SndPluginFreeArray(SND::ISndPluginMemAlloc* allocator, T*& block) {
  if (block) allocator->Free(block);
  block = nullptr;
}
