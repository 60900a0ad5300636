/*
 * Generates predictable file content and name hashes, and serialises collected entries into a
 * little-endian package image. PackageWriter only stores what it is given; the whole layout is
 * worked out in build(). That runs in a fixed order: size the language map and tables, place each
 * file after the header, then write header, tables and data, since each table row needs an offset
 * that depends on the total header size. build() changes no members, so it can be repeated and
 * more entries added between calls.
 */
#include "tools/sndcontent/SndContent.h"

#include <algorithm>
#include <cstdio>

namespace sndcontent {

namespace {

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c; }

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Exact multiples stay put: roundUp(29, 16) is 44 / 16 * 16 = 32, and roundUp(32, 16) is 32 again.
uint64_t roundUp(uint64_t v, uint64_t m) { return m <= 1 ? v : (v + m - 1) / m * m; }

}  // namespace

uint32_t hashName32(std::string_view name) {
  uint32_t h = 2166136261u;
  // Only the first 259 bytes count, so longer names that differ after that point get the same
  // hash.
  for (size_t i = 0; i < name.size() && i < 259; ++i) {
    // The multiply comes before the xor; swapping the two lines gives a different hash for the
    // same name.
    h *= 16777619u;
    h ^= lower(uint8_t(name[i]));
  }
  return h;
}

uint64_t hashName64(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h *= 1099511628211ull;
    h ^= lower(uint8_t(c));
  }
  return h;
}

uint8_t patternByte(uint64_t offset, uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^64 here. The shifts below fold high bits down, because only
  // the lowest byte is returned.
  uint64_t x = offset * 0x9E3779B97F4A7C15ull + seed;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return uint8_t(x);
}

std::vector<uint8_t> patternedBytes(uint64_t size, uint32_t seed, uint64_t startOffset) {
  std::vector<uint8_t> out(size);
  // A non-zero startOffset gives a slice of a longer pattern: 16 bytes from 4096 equal bytes 4096
  // to 4111 of the full file made with the same seed.
  for (uint64_t i = 0; i < size; ++i) out[i] = patternByte(startOffset + i, seed);
  return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector skips fwrite and still leaves a zero-length file behind.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the expression so that the handle is closed even after a short write,
  // and its result counts because buffered data may fail to reach the disk only now.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool writePatternedFile(const std::string& path, uint64_t size, uint32_t seed) {
  return writeFile(path, patternedBytes(size, seed));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened and an empty file both return an empty vector; callers cannot
  // tell them apart.
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  // Writing past the end grows the vector, with zeros in any gap, whereas getU32 throws
  // std::out_of_range there.
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

uint32_t getU32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(offset + i)) << (8 * i);
  return v;
}

// A block size of 0 becomes 1, since build() divides offsets by it.
PackageWriter::PackageWriter(uint32_t blockSize, uint32_t version)
    : blockSize_(blockSize == 0 ? 1 : blockSize), version_(version) {}

void PackageWriter::addLanguage(std::string_view name, uint32_t languageId) {
  std::string n;
  for (char c : name) n.push_back(char(lower(uint8_t(c))));
  languages_.push_back({n, languageId});
}

void PackageWriter::addBank(uint32_t fileId, std::vector<uint8_t> data, uint32_t languageId) {
  banks_.push_back({fileId, languageId, std::move(data)});
}

void PackageWriter::addMedia(uint32_t fileId, std::vector<uint8_t> data, uint32_t languageId) {
  media_.push_back({fileId, languageId, std::move(data)});
}

void PackageWriter::addExternal(uint64_t fileId, std::vector<uint8_t> data, uint32_t languageId) {
  externals_.push_back({fileId, languageId, std::move(data)});
}

std::vector<uint8_t> PackageWriter::build() const {
  // Language map: count, {name offset, id} sorted by name, then the names.
  std::vector<Language> langs = languages_;
  std::sort(langs.begin(), langs.end(), [](const Language& a, const Language& b) { return a.name < b.name; });
  std::vector<uint8_t> langMap;
  if (!langs.empty()) {
    appendU32(langMap, uint32_t(langs.size()));
    // Name offsets count from the start of the map. For "english" and "sfx" the names begin at 4 +
    // 2 * 8 = 20, and the second at 20 + 7 + 1 = 28.
    uint32_t nameOffset = uint32_t(4 + 8 * langs.size());
    for (const Language& l : langs) {
      appendU32(langMap, nameOffset);
      appendU32(langMap, l.id);
      nameOffset += uint32_t(l.name.size() + 1);
    }
    for (const Language& l : langs) {
      langMap.insert(langMap.end(), l.name.begin(), l.name.end());
      langMap.push_back(0);
    }
    while (langMap.size() % 4) langMap.push_back(0);
  }

  auto sorted = [](const std::vector<Entry>& in) {
    std::vector<const Entry*> v;
    for (const Entry& e : in) v.push_back(&e);
    // Rows are ordered by file ID, then language; exact duplicates are all kept, in the order
    // added. Sorting pointers avoids copying the data and keeps the addresses that offsetOf()
    // compares.
    std::stable_sort(v.begin(), v.end(), [](const Entry* a, const Entry* b) {
      return a->fileId != b->fileId ? a->fileId < b->fileId : a->languageId < b->languageId;
    });
    return v;
  };
  // An empty table takes no bytes at all, not even a count. writeTable() returns early in the same
  // case, and the two must agree or every later offset shifts.
  auto tableSize = [](size_t count, size_t entrySize) -> uint32_t {
    return count == 0 ? 0 : uint32_t(4 + count * entrySize);
  };
  uint32_t bankSize = tableSize(banks_.size(), 20);
  uint32_t mediaSize = tableSize(media_.size(), 20);
  uint32_t extSize = tableSize(externals_.size(), 24);
  // The fixed part is the four-byte tag plus six 32-bit fields: 4 + 6 * 4 = 28.
  uint64_t headerTotal = 28 + langMap.size() + bankSize + mediaSize + extSize;

  // File data follows the header, each file on a block boundary, in the order added.
  uint64_t cursor = roundUp(headerTotal, blockSize_);
  struct Placed {
    const Entry* e;
    uint64_t offset;
  };
  std::vector<Placed> placed;
  auto place = [&](const std::vector<Entry>& list) {
    for (const Entry& e : list) {
      // With 16-byte blocks, a 5-byte file at 64 ends at 69 and the next one starts at 80. An
      // empty file does not move the cursor.
      cursor = roundUp(cursor, blockSize_);
      placed.push_back({&e, cursor});
      cursor += e.data.size();
    }
  };
  place(banks_);
  place(media_);
  place(externals_);
  auto offsetOf = [&](const Entry* e) {
    for (const Placed& p : placed)
      if (p.e == e) return p.offset;
    return uint64_t(0);
  };

  std::vector<uint8_t> out;
  out.insert(out.end(), {'S', 'N', 'P', 'K'});
  // The stored header size leaves out the tag and this field itself, hence the 8.
  appendU32(out, uint32_t(headerTotal - 8));
  appendU32(out, version_);
  appendU32(out, uint32_t(langMap.size()));
  appendU32(out, bankSize);
  appendU32(out, mediaSize);
  appendU32(out, extSize);
  out.insert(out.end(), langMap.begin(), langMap.end());
  auto writeTable = [&](const std::vector<Entry>& list, bool wide) {
    if (list.empty()) return;
    appendU32(out, uint32_t(list.size()));
    for (const Entry* e : sorted(list)) {
      appendU32(out, uint32_t(e->fileId));
      if (wide) appendU32(out, uint32_t(e->fileId >> 32));
      appendU32(out, blockSize_);
      appendU32(out, uint32_t(e->data.size()));
      // Offsets are stored in blocks, not bytes: 80 with 16-byte blocks is written as 5. place()
      // aligned every offset, so the division is exact.
      appendU32(out, uint32_t(offsetOf(e) / blockSize_));
      appendU32(out, e->languageId);
    }
  };
  writeTable(banks_, false);
  writeTable(media_, false);
  writeTable(externals_, true);
  // This must come before the copies, which write into existing bytes. The zeros become the gaps
  // between files; nothing is padded after the last one.
  out.resize(cursor, 0);
  for (const Placed& p : placed) std::copy(p.e->data.begin(), p.e->data.end(), out.begin() + long(p.offset));
  return out;
}

bool PackageWriter::write(const std::string& path) const { return writeFile(path, build()); }

}  // namespace sndcontent
