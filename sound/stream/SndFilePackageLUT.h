// Lookup tables of a file package: the language map and the bank, media and
// external-file tables, read in place from the package's header memory.
#pragma once

#include <stdint.h>

#include "sound/stream/SndStreamTypes.h"

// One file of a package, decoded from its table entry.
struct SndPackagedFile {
  uint64_t fileId;
  uint32_t blockSize;
  uint32_t fileSize;
  uint32_t startBlock;
  uint32_t languageId;
};

// Fixed layout of the package header.
enum : uint32_t {
  SND_PACKAGE_FIXED_HEADER = 28,  // magic, header size, version, four section sizes
  SND_PACKAGE_BANK_ENTRY = 20,
  SND_PACKAGE_EXTERNAL_ENTRY = 24,
};

class CSndFilePackageLUT {
 public:
  CSndFilePackageLUT();
  ~CSndFilePackageLUT();

  // Checks the whole header (magic, header size, version, every section size,
  // table count and language-name offset, all in 64-bit arithmetic) and points
  // the tables into it. `header` holds `bytes` bytes, at least the whole
  // header (header size + 8). Answers 1, or 2 for a malformed header; the
  // tables are left empty on failure.
  SNDRESULT Setup(const uint8_t* header, uint64_t bytes);

  // Selects the language by name (case-insensitive for A-Z). 1, or 22 when a
  // package with several languages does not hold it (current language 0).
  SNDRESULT SetCurrentLanguage(const char* name);
  uint16_t CurrentLanguageId() const { return m_curLangId; }

  // Looks a 32-bit file ID up: banks (codec 0) in the bank table when it has
  // entries, everything else in the media table. True when found.
  bool LookupFile(uint32_t fileId, const SndFileOpenFlags* flags, SndPackagedFile* out) const;
  // Looks a 64-bit ID up in the external-file table.
  bool LookupExternal(uint64_t fileId, const SndFileOpenFlags* flags, SndPackagedFile* out) const;

  // 64-bit FNV-1 over the name with A-Z lower-cased.
  static uint64_t HashExternalName(const char* name);

 private:
  struct Table {
    const uint8_t* entries;  // first entry (after the count); null when absent
    uint32_t count;
  };
  bool Find(const Table& t, uint32_t entrySize, uint64_t fileId, uint32_t languageId, SndPackagedFile* out) const;
  uint32_t WantedLanguage(const SndFileOpenFlags* flags) const;

  uint16_t m_curLangId;
  const uint8_t* m_langMap;  // start of the map (its count)
  uint32_t m_langMapSize;
  uint32_t m_langCount;
  Table m_banks;
  Table m_media;
  Table m_externals;
};
