// Test content for the sound engine: file packages ("SNPK") and patterned
// files whose every byte can be predicted from its offset.
//
// This is a tool library used by tests, benchmarks and fuzz corpora; it is
// plain C++ with the standard library and does not depend on the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sndcontent {

// 32-bit FNV-1 over the name with A-Z lower-cased (the engine's object IDs).
uint32_t hashName32(std::string_view name);
// 64-bit FNV-1 over the name with A-Z lower-cased (IDs of external files).
uint64_t hashName64(std::string_view name);

// The byte at `offset` of a patterned file made with `seed`. The pattern
// mixes the offset so that a block read from the wrong place never matches.
uint8_t patternByte(uint64_t offset, uint32_t seed = 0);
std::vector<uint8_t> patternedBytes(uint64_t size, uint32_t seed = 0, uint64_t startOffset = 0);
// Writes `size` patterned bytes to `path`; false when the file cannot be written.
bool writePatternedFile(const std::string& path, uint64_t size, uint32_t seed = 0);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

// Builds a file package. Files are laid out after the header, each starting
// on a multiple of the package's block size, in the order they were added.
class PackageWriter {
 public:
  explicit PackageWriter(uint32_t blockSize = 1, uint32_t version = 1);

  void addLanguage(std::string_view name, uint32_t languageId);
  void addBank(uint32_t fileId, std::vector<uint8_t> data, uint32_t languageId = 0);
  void addMedia(uint32_t fileId, std::vector<uint8_t> data, uint32_t languageId = 0);
  void addExternal(uint64_t fileId, std::vector<uint8_t> data, uint32_t languageId = 0);

  // The whole package: header, tables and file data.
  std::vector<uint8_t> build() const;
  bool write(const std::string& path) const;

  // Offsets inside a built package, for tests that corrupt a header on purpose.
  static constexpr size_t kHeaderSizeOffset = 4;
  static constexpr size_t kVersionOffset = 8;
  static constexpr size_t kLanguageMapSizeOffset = 12;
  static constexpr size_t kBankTableSizeOffset = 16;
  static constexpr size_t kMediaTableSizeOffset = 20;
  static constexpr size_t kExternalTableSizeOffset = 24;
  static constexpr size_t kSectionsOffset = 28;

 private:
  struct Entry {
    uint64_t fileId;
    uint32_t languageId;
    std::vector<uint8_t> data;
  };
  struct Language {
    std::string name;
    uint32_t id;
  };
  uint32_t blockSize_;
  uint32_t version_;
  std::vector<Language> languages_;
  std::vector<Entry> banks_;
  std::vector<Entry> media_;
  std::vector<Entry> externals_;
};

// Little-endian helpers for tests that patch package bytes.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace sndcontent
