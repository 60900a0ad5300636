// The package header reader: every size, count and offset is checked before
// use, and look-ups find files by ID, language and table.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "sound/stream/SndFilePackageLUT.h"
#include "tools/sndcontent/SndContent.h"

using sndcontent::PackageWriter;
using sndcontent::putU32;

namespace {

// Media 77 is stored three times, once per language ID 1, 2 and 0, with 2, 3 and 1 bytes, so a
// test can tell from the file size alone which entry a look-up picked. The banks go in with the
// higher ID first.
std::vector<uint8_t> SamplePackage() {
  PackageWriter w(16);
  w.addLanguage("English", 1);
  w.addLanguage("French", 2);
  w.addBank(300, {1, 2, 3});
  w.addBank(100, {4});
  w.addMedia(77, {5, 5}, 1);
  w.addMedia(77, {6, 6, 6}, 2);
  w.addMedia(77, {7}, 0);
  w.addExternal(sndcontent::hashName64("Voice/Line01.smd"), {8, 8});
  return w.build();
}

SNDRESULT Parse(const std::vector<uint8_t>& bytes, CSndFilePackageLUT& lut) {
  return lut.Setup(bytes.data(), bytes.size());
}

TEST(PackageHeader, MalformedHeadersAreRefused) {
  const std::vector<uint8_t> good = SamplePackage();
  const uint32_t headerSize = sndcontent::getU32(good, 4);
  const uint32_t langSize = sndcontent::getU32(good, 12);
  // The language map comes first among the sections and the bank table follows it, so the map's
  // size, read at offset 12, gives the offset of the bank count.
  const size_t langMap = PackageWriter::kSectionsOffset;
  const size_t bankTable = langMap + langSize;
  struct Case {
    const char* what;
    // Edits a copy of the good package in place. Each case starts from a fresh copy, so damage
    // never adds up.
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"header size wraps", [](auto& b) { putU32(b, 4, 0xFFFFFFF8u); }},
      {"header past the data", [&](auto& b) { putU32(b, 4, uint32_t(b.size())); }},
      {"header too small", [](auto& b) { putU32(b, 4, 8); }},
      {"version 0", [](auto& b) { putU32(b, 8, 0); }},
      {"sections exceed header", [&](auto& b) { putU32(b, 24, headerSize); }},
      {"section sizes wrap", [](auto& b) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, a sum that would seem to fit the header.
         // The sizes must be added without wrapping for this case to be refused.
         putU32(b, 20, 0xFFFFFFF0u);
         putU32(b, 24, 0x20u);
       }},
      {"language count too big", [&](auto& b) { putU32(b, langMap, 0x20000000u); }},
      {"language name offset outside", [&](auto& b) { putU32(b, langMap + 4, langSize + 100); }},
      {"language name offset inside table", [&](auto& b) { putU32(b, langMap + 4, 0); }},
      {"language name not terminated", [&](auto& b) {
         // The names start after the 4-byte count and two 8-byte entries. Filling from there to
         // the end of the section removes every terminator, so a reader looking for one would run
         // into the bank table.
         for (size_t i = langMap + 4 + 16; i < langMap + langSize; ++i) b[i] = 'a';
       }},
      {"bank count too big", [&](auto& b) { putU32(b, bankTable, 3); }},
      {"bank count wraps", [&](auto& b) { putU32(b, bankTable, 0xCCCCCCCDu); }},
      {"short table", [&](auto& b) {
         putU32(b, 16, 2);  // a bank table of 2 bytes cannot hold its count
         putU32(b, 4, headerSize);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    CSndFilePackageLUT lut;
    EXPECT_EQ(Parse(bad, lut), SND_Fail) << c.what;
    SndPackagedFile f;
    // Bank 300 exists in the undamaged package, so finding it here would mean that a refused
    // header had left its tables in use.
    EXPECT_FALSE(lut.LookupFile(300, nullptr, &f)) << c.what;
  }
  CSndFilePackageLUT lut;
  EXPECT_EQ(Parse(good, lut), SND_Success);
  // 20 bytes end before the size fields at offsets 20 and 24.
  EXPECT_EQ(lut.Setup(good.data(), 20), SND_Fail);  // truncated
}

TEST(PackageHeader, LooksUpBanksMediaAndExternals) {
  std::vector<uint8_t> pkg = SamplePackage();
  CSndFilePackageLUT lut;
  ASSERT_EQ(Parse(pkg, lut), SND_Success);
  SndFileOpenFlags bank{};
  SndPackagedFile f;
  ASSERT_TRUE(lut.LookupFile(300, &bank, &f));
  EXPECT_EQ(f.fileSize, 3u);
  EXPECT_EQ(f.blockSize, 16u);
  // The start block counts in units of the block size from the start of the package. It is widened
  // to 64 bits before the multiplication so that the byte offset cannot wrap.
  EXPECT_EQ(memcmp(&pkg[uint64_t(f.startBlock) * 16], "\1\2\3", 3), 0);
  EXPECT_FALSE(lut.LookupFile(200, &bank, &f));

  SndFileOpenFlags media{};
  media.codecId = 4;
  ASSERT_TRUE(lut.LookupFile(77, &media, &f));
  EXPECT_EQ(f.languageId, 0u);  // not language-specific: language 0
  media.isLanguageSpecific = 1;
  ASSERT_TRUE(lut.LookupFile(77, &media, &f));  // no language selected: language 0
  EXPECT_EQ(f.fileSize, 1u);
  // The package stores "French", so the match ignores case.
  ASSERT_EQ(lut.SetCurrentLanguage("FRENCH"), SND_Success);
  ASSERT_TRUE(lut.LookupFile(77, &media, &f));
  EXPECT_EQ(f.fileSize, 3u);
  // A refused language does not keep the previous one: the selection drops from French (2) to 0.
  EXPECT_EQ(lut.SetCurrentLanguage("german"), SND_InvalidLanguage);
  EXPECT_EQ(lut.CurrentLanguageId(), 0);

  ASSERT_TRUE(lut.LookupExternal(CSndFilePackageLUT::HashExternalName("voice/line01.SMD"), nullptr, &f));
  EXPECT_EQ(f.fileSize, 2u);
  EXPECT_EQ(CSndFilePackageLUT::HashExternalName(""), 14695981039346656037ull);
}

TEST(PackageHeader, BanksFallBackToMediaTableWhenBankTableIsEmpty) {
  PackageWriter w;
  w.addMedia(55, {1, 2});
  auto pkg = w.build();
  CSndFilePackageLUT lut;
  ASSERT_EQ(Parse(pkg, lut), SND_Success);
  SndFileOpenFlags bank{};
  SndPackagedFile f;
  EXPECT_TRUE(lut.LookupFile(55, &bank, &f));
}

TEST(PackageHeader, SingleLanguagePackageAcceptsAnyLanguage) {
  PackageWriter w;
  w.addLanguage("sfx", 0);
  w.addMedia(1, {1});
  auto pkg = w.build();
  CSndFilePackageLUT lut;
  ASSERT_EQ(Parse(pkg, lut), SND_Success);
  // The only language here is "sfx" with ID 0, yet an unmatched name succeeds, unlike "german" in
  // the two-language package.
  EXPECT_EQ(lut.SetCurrentLanguage("english"), SND_Success);
  EXPECT_EQ(lut.SetCurrentLanguage(nullptr), SND_Success);
}

}  // namespace
