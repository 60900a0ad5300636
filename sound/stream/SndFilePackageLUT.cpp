/*
 * Reads a package header where it lies in memory and answers file lookups from its raw bytes,
 * copying nothing but pointers and counts. Setup comes first: it clears any earlier state,
 * including the chosen language, checks the bounds and points the tables into the header, which
 * must outlive them. SetCurrentLanguage then fixes the ID that language-specific lookups match;
 * other lookups match language 0. Languages and files are found by binary search, so the package
 * must store them sorted.
 */
#include "sound/stream/SndFilePackageLUT.h"

#include <string.h>

namespace {

// Builds the value byte by byte, so tables may start at an unaligned address: bytes 1C 00 00 00
// give 28 on a host of either byte order.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c; }

// Compares the lower-cased `name` with the zero-terminated map string `s`
// (which holds at most `max` bytes before the end of the map, and is known to
// be terminated within them).
int CompareName(const char* name, const uint8_t* s) {
  // Only `name` is lower-cased, so a map name has to be stored in lower case to match. The loop
  // ends at the first difference or at a shared terminator; a name that is a prefix of `s` sorts
  // before it.
  for (size_t i = 0;; ++i) {
    uint8_t a = Lower(uint8_t(name[i]));
    uint8_t b = s[i];
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

}  // namespace

CSndFilePackageLUT::CSndFilePackageLUT()
    : m_curLangId(0), m_langMap(nullptr), m_langMapSize(0), m_langCount(0),
      m_banks{nullptr, 0}, m_media{nullptr, 0}, m_externals{nullptr, 0} {}

CSndFilePackageLUT::~CSndFilePackageLUT() {}

SNDRESULT CSndFilePackageLUT::Setup(const uint8_t* header, uint64_t bytes) {
  *this = CSndFilePackageLUT();
  if (!header || bytes < SND_PACKAGE_FIXED_HEADER) return SND_Fail;
  if (memcmp(header, "SNPK", 4) != 0) return SND_Fail;
  // The stored size leaves out the magic and itself, hence the 8: a stored 20 means 28 bytes, the
  // smallest header accepted.
  const uint64_t headerTotal = uint64_t(ReadU32(header + 4)) + 8;
  if (headerTotal < SND_PACKAGE_FIXED_HEADER || headerTotal > bytes) return SND_Fail;
  if (ReadU32(header + 8) == 0) return SND_Fail;  // version
  const uint64_t langSize = ReadU32(header + 12);
  const uint64_t bankSize = ReadU32(header + 16);
  const uint64_t mediaSize = ReadU32(header + 20);
  const uint64_t extSize = ReadU32(header + 24);
  if (SND_PACKAGE_FIXED_HEADER + langSize + bankSize + mediaSize + extSize > headerTotal) return SND_Fail;

  const uint8_t* p = header + SND_PACKAGE_FIXED_HEADER;

  // Language map: count, {name offset, id} entries, zero-terminated names,
  // every name wholly inside the map.
  const uint8_t* langMap = nullptr;
  uint32_t langCount = 0;
  if (langSize != 0) {
    if (langSize < 4) return SND_Fail;
    langCount = ReadU32(p);
    // Two languages need 4 + 2 * 8 = 20 bytes before their names, so a name offset below 20 would
    // point into the entries.
    if (4 + uint64_t(langCount) * 8 > langSize) return SND_Fail;
    for (uint32_t i = 0; i < langCount; ++i) {
      uint64_t off = ReadU32(p + 4 + uint64_t(i) * 8);
      if (off < 4 + uint64_t(langCount) * 8 || off >= langSize) return SND_Fail;
      if (!memchr(p + off, 0, size_t(langSize - off))) return SND_Fail;
    }
    langMap = p;
  }
  p += langSize;

  Table tables[3] = {};
  const uint64_t sizes[3] = {bankSize, mediaSize, extSize};
  const uint32_t entrySizes[3] = {SND_PACKAGE_BANK_ENTRY, SND_PACKAGE_BANK_ENTRY, SND_PACKAGE_EXTERNAL_ENTRY};
  // A section of size 0 is an absent table; a present one needs at least its 4-byte count.
  for (int t = 0; t < 3; ++t) {
    if (sizes[t] != 0) {
      if (sizes[t] < 4) return SND_Fail;
      uint32_t count = ReadU32(p);
      if (4 + uint64_t(count) * entrySizes[t] > sizes[t]) return SND_Fail;
      tables[t].entries = p + 4;
      tables[t].count = count;
    }
    p += sizes[t];
  }

  // Members change only after every check has passed, which keeps the object empty when an earlier
  // return is taken.
  m_langMap = langMap;
  m_langMapSize = uint32_t(langSize);
  m_langCount = langCount;
  m_banks = tables[0];
  m_media = tables[1];
  m_externals = tables[2];
  return SND_Success;
}

SNDRESULT CSndFilePackageLUT::SetCurrentLanguage(const char* name) {
  m_curLangId = 0;
  if (!m_langMap || !name || !name[0]) return SND_Success;
  uint32_t found = 0;
  uint32_t lo = 0, hi = m_langCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const uint8_t* entry = m_langMap + 4 + uint64_t(mid) * 8;
    int c = CompareName(name, m_langMap + ReadU32(entry));
    if (c == 0) {
      found = ReadU32(entry + 4);
      break;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  // A package with fewer than two languages accepts an unknown name and keeps ID 0. IDs are kept
  // in 16 bits, so one whose low half is 0 counts as not found.
  if ((found & 0xFFFF) != 0 || m_langCount < 2) {
    m_curLangId = uint16_t(found);
    return SND_Success;
  }
  return SND_InvalidLanguage;
}

uint32_t CSndFilePackageLUT::WantedLanguage(const SndFileOpenFlags* flags) const {
  return (flags && flags->isLanguageSpecific) ? m_curLangId : 0;
}

bool CSndFilePackageLUT::Find(const Table& t, uint32_t entrySize, uint64_t fileId, uint32_t languageId,
                              SndPackagedFile* out) const {
  if (!t.entries) return false;
  // Entries are ordered by ID, then by language. An external entry has an 8-byte ID, low half
  // first, so its other fields start 4 bytes later.
  const bool wide = entrySize == SND_PACKAGE_EXTERNAL_ENTRY;
  uint32_t lo = 0, hi = t.count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const uint8_t* e = t.entries + uint64_t(mid) * entrySize;
    uint64_t id = ReadU32(e);
    const uint8_t* rest = e + 4;
    if (wide) {
      id |= uint64_t(ReadU32(e + 4)) << 32;
      rest += 4;
    }
    uint32_t lang = ReadU32(rest + 12);
    if (id == fileId && lang == languageId) {
      out->fileId = id;
      out->blockSize = ReadU32(rest);
      out->fileSize = ReadU32(rest + 4);
      out->startBlock = ReadU32(rest + 8);
      out->languageId = lang;
      return true;
    }
    if (id < fileId || (id == fileId && lang < languageId))
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

bool CSndFilePackageLUT::LookupFile(uint32_t fileId, const SndFileOpenFlags* flags, SndPackagedFile* out) const {
  // The choice is final: a bank missing from a filled bank table is not looked for in the media
  // table. Null flags mean media and language 0.
  const Table& t = (flags && flags->codecId == 0 && m_banks.count > 0) ? m_banks : m_media;
  return Find(t, SND_PACKAGE_BANK_ENTRY, fileId, WantedLanguage(flags), out);
}

bool CSndFilePackageLUT::LookupExternal(uint64_t fileId, const SndFileOpenFlags* flags, SndPackagedFile* out) const {
  return Find(m_externals, SND_PACKAGE_EXTERNAL_ENTRY, fileId, WantedLanguage(flags), out);
}

uint64_t CSndFilePackageLUT::HashExternalName(const char* name) {
  uint64_t h = 14695981039346656037ull;
  for (const char* c = name; c && *c; ++c) {
    h *= 1099511628211ull;
    h ^= Lower(uint8_t(*c));
  }
  return h;
}
