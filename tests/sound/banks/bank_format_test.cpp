// The chunk loop and the item readers: each failure of a malformed bank,
// and what a well-formed bank of each shape leaves behind.
#include <cstring>

#include "BankTestEnv.h"

namespace banktest {
namespace {

using sndcontent::chunkTag;

// Writes the low byte first: 0x11223344 becomes 44 33 22 11.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The size field counts the payload alone, so a chunk takes 8 bytes more than it declares. No
// padding follows, and the next chunk starts at the very next byte.
void Chunk(std::vector<uint8_t>& b, const char (&tag)[5], const std::vector<uint8_t>& payload) {
  Put32(b, chunkTag(tag));
  Put32(b, uint32_t(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
}
// Five 32-bit words make the 20-byte default payload, 28 bytes with the chunk header. The first
// word is the version the loader accepts. Another size cuts the words off or pads them with zeros,
// and the declared size follows: 16 drops the fifth word, 24 adds four zero bytes.
std::vector<uint8_t> Header(uint32_t id = 77, uint32_t size = 20) {
  std::vector<uint8_t> b, p;
  Put32(p, 112);
  Put32(p, id);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  p.resize(size, 0);
  Chunk(b, "BKHD", p);
  return b;
}

class BankFormatTest : public ::testing::Test, public BankEnv {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override {
    // Music reader is reset here as well, so one installed by a test does not carry over into the
    // next, whichever way the test ended.
    SND::SoundEngine::SetMusicItemReader(nullptr);
    Stop();
  }
  // Checks bank records, indexed objects and media separately, because a load that fails halfway
  // may have registered some of these and not others.
  void ExpectNothingLeft() {
    EXPECT_EQ(Mgr()->BankCount(), 0u);
    EXPECT_EQ(AllObjects(), 0u);
    EXPECT_EQ(Mgr()->MediaCount(), 0u);
  }
};

// A bank with media, a few items and every settings chunk, that malformed
// variants are made from.
std::vector<uint8_t> FullBank() {
  // Each addPlayEvent adds three items, giving six in total; the item-count case below relies on
  // that number. The patched offsets rely on there being one state group with one transition, so
  // changing the contents here means checking the table of malformed banks too.
  BankWriter w(hashName32("Full"));
  sndcontent::GlobalSettings gs;
  gs.stateGroups.push_back({11, 100, {{1, 2, 50}}});
  gs.switchGroups.push_back({21, 31, 0, {{0, 1, 4}}});
  gs.gameParameters.push_back({31, 5.0f, 1, 10.0f, 2.5f, 3});
  w.setGlobalSettings(gs);
  std::array<sndcontent::EnvironmentCurve, 6> curves;
  curves[0].points = {{0, 0, 4}};
  w.setEnvironmentCurves(curves);
  auto wav = sndcontent::makeWavPcm16(48000, 1, sndcontent::sineSamples(440, 48000, 32, 1));
  uint32_t size = uint32_t(wav.size());
  w.addMedia(9001, wav);
  w.addMedia(9002, wav);
  w.addPlayEvent("full_a", 9001, size);
  w.addPlayEvent("full_b", 9002, size);
  w.addBankName(hashName32("Other"), "Other");
  return w.build();
}

// FullBank with its first action given another code.
template <uint8_t Code>
std::vector<uint8_t> WithActionCode() {
  // Malformed::make is a plain function pointer and cannot carry a captured value. Making the code
  // a template argument gives a separate function for each code.
  auto b = FullBank();
  sndcontent::patchActionCode(b, Code);
  return b;
}

struct Malformed {
  const char* what;
  std::vector<uint8_t> (*make)();
  SNDRESULT expected;
};

// Banks are built when the test calls make, not during static initialisation. The expected codes
// differ by where reading stops, so a case also pins down which check rejects the bank.
const Malformed kMalformed[] = {
    {"empty", [] { return std::vector<uint8_t>(); }, SND_InvalidFile},
    {"first chunk not BKHD",
     [] {
       std::vector<uint8_t> b;
       Chunk(b, "HIRC", {0, 0, 0, 0});
       return b;
     },
     SND_InvalidFile},
    {"header payload under 20 bytes",
     [] {
       // Eight extra bytes follow the 16-byte payload, so 20 bytes could still be read from the
       // file. The declared size is what must cause the failure.
       auto b = Header(77, 16);
       b.resize(b.size() + 8, 0);
       return b;
     },
     SND_BankReadError},
    {"header cut short", [] { return sndcontent::truncated(Header(), 18); }, SND_BankReadError},
    {"version 113",
     [] {
       auto b = FullBank();
       sndcontent::patchVersion(b, 113);
       return b;
     },
     SND_WrongBankVersion},
    {"chunk header cut short",
     [] {
       auto b = Header();
       b.insert(b.end(), {'H', 'I', 'R'});
       return b;
     },
     SND_InvalidFile},
    {"unknown chunk shorter than declared",
     [] {
       // The chunk declares 10 bytes and 6 remain. Even a chunk that is merely skipped has to be
       // there in full.
       auto b = Header();
       Chunk(b, "JUNK", std::vector<uint8_t>(10, 1));
       return sndcontent::truncated(b, b.size() - 4);
     },
     SND_InvalidFile},
    {"media chunk shorter than declared", [] { return sndcontent::truncated(FullBank(), FullBank().size() / 2); },
     SND_InvalidFile},
    {"item count beyond the chunk",
     [] {
       auto b = FullBank();
       sndcontent::patchItemCount(b, 0x40000000u);
       return b;
     },
     SND_BankReadError},
    {"one item more than written",
     [] {
       // FullBank holds six items, so the seventh read begins at the end of the chunk.
       auto b = FullBank();
       sndcontent::patchItemCount(b, 7);
       return b;
     },
     SND_BankReadError},
    {"item body past the chunk",
     [] {
       auto b = FullBank();
       sndcontent::patchItemSize(b, 4, 0x00FFFFFFu);
       return b;
     },
     SND_BankReadError},
    {"item body too small for its ID",
     [] {
       // The item declares 2 bytes and has 2, so its size agrees with the chunk, but an item's ID
       // alone takes 4.
       auto b = Header();
       std::vector<uint8_t> h;
       Put32(h, 1);
       h.push_back(2);
       Put32(h, 2);
       h.push_back(1);
       h.push_back(2);
       Chunk(b, "HIRC", h);
       return b;
     },
     SND_BankReadError},
    {"event naming an action that is not loaded",
     [] {
       BankWriter w(5);
       w.addEvent(123, {456});
       return w.build();
     },
     SND_Fail},
    {"media index past the media",
     [] {
       auto b = FullBank();
       sndcontent::patchMediaIndex(b, 1, 1, 0x10000000u);
       return b;
     },
     SND_InvalidFile},
    {"media size past the media",
     [] {
       auto b = FullBank();
       // This close to the 32-bit limit, adding an offset of 16 or more would wrap round to a
       // small number, so a bounds check made on a 32-bit sum could pass.
       sndcontent::patchMediaIndex(b, 0, 2, 0xFFFFFFF0u);
       return b;
     },
     SND_InvalidFile},
    {"state group count overflowing",
     [] {
       auto b = FullBank();
       // Multiplied by a record size that is a multiple of 4, this count becomes 0 in 32 bits, so
       // a size check has to avoid the wrapped product.
       sndcontent::patchChunkU32(b, chunkTag("STMG"), 6, 0x40000000u);
       return b;
     },
     SND_BankReadError},
    {"transition count overflowing",
     [] {
       auto b = FullBank();
       // A transition is three 32-bit values, 12 bytes. 0x15555556 times 12 is 2^32 + 8, which
       // wraps to 8 in 32 bits and would seem to fit in the chunk.
       sndcontent::patchChunkU32(b, chunkTag("STMG"), 18, 0x15555556u);
       return b;
     },
     SND_BankReadError},
    {"bank-name count beyond the chunk",
     [] {
       auto b = FullBank();
       // Offset 4 is the name count, after the chunk's first word. A name takes at least 5 bytes,
       // its ID and a length byte, so 1000 of them need 5000.
       sndcontent::patchChunkU32(b, chunkTag("STID"), 4, 1000);
       return b;
     },
     SND_BankReadError},
    {"curve point count beyond the chunk",
     [] {
       auto b = Header();
       // The last two bytes give a point count of 65535, and no points follow.
       std::vector<uint8_t> e = {1, 0, 0xFF, 0xFF};
       Chunk(b, "ENVS", e);
       return b;
     },
     SND_BankReadError},
    {"environment chunk of size 0",
     [] {
       auto b = Header();
       Chunk(b, "ENVS", {});
       return b;
     },
     SND_Fail},
    // Action codes outside the table of actions.
    {"action code 0x00", &WithActionCode<0x00>, SND_Fail},
    {"action code 0x05 (engine-made continuation)", &WithActionCode<0x05>, SND_Fail},
    {"action code 0x15", &WithActionCode<0x15>, SND_Fail},
    {"action code 0x18", &WithActionCode<0x18>, SND_Fail},
    {"action code 0x21", &WithActionCode<0x21>, SND_Fail},
    {"action code 0x2F", &WithActionCode<0x2F>, SND_Fail},
    {"action code 0x31", &WithActionCode<0x31>, SND_Fail},
    {"action code 0xFF", &WithActionCode<0xFF>, SND_Fail},
};

// The same ID is used for the whole table, so a record left by one case would turn the next result
// into SND_BankAlreadyLoaded. The ID of the request is what registers a bank; FullBank's own
// header carries a different one.
TEST_F(BankFormatTest, MalformedBanksFailWithTheirCodeAndLeaveNothing) {
  for (const Malformed& m : kMalformed) {
    SCOPED_TRACE(m.what);
    std::vector<uint8_t> bank = m.make();
    EXPECT_EQ(LoadMemory(bank, 77), m.expected);
    ExpectNothingLeft();
  }
  // Codes in the table load, whether or not their class is built yet.
  for (uint8_t code : {0x01, 0x14, 0x19, 0x20, 0x30}) {
    SCOPED_TRACE(code);
    auto b = FullBank();
    // Were the patch to miss, the unchanged bank would load and the check would prove nothing, so
    // a failed patch ends the test.
    ASSERT_TRUE(sndcontent::patchActionCode(b, code));
    EXPECT_EQ(LoadMemory(b, 79), SND_Success);
    EXPECT_EQ(UnloadMemory(79), SND_Success);
    ExpectNothingLeft();
  }
  // The manager is still fine afterwards.
  auto good = FullBank();
  EXPECT_EQ(LoadMemory(good, 78), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_EVENTS), 2u);
  EXPECT_EQ(UnloadMemory(78), SND_Success);
  ExpectNothingLeft();
}

// Version 113 is refused, yet the flag from the same header must already be stored, which means it
// is taken over before the version check.
TEST_F(BankFormatTest, FailedHeaderStillRecordsTheNodeExtensionFlag) {
  BankWriter w(3, 113);
  w.setNodeExtension(1);
  EXPECT_EQ(LoadMemory(w.build(), 3), SND_WrongBankVersion);
  EXPECT_TRUE(Mgr()->nodeExtension);
}

TEST_F(BankFormatTest, MusicItemsEndTheHierarchyWhenTheReaderDoesNotTakeThem) {
  SND::SoundEngine::SetMusicItemReader([](const uint8_t*, void*, uint32_t) { return SNDRESULT(SND_PartialSuccess); });
  BankWriter w(4);
  // Item 1 is read before the segment stops the hierarchy, so finding nothing left shows that
  // items already loaded are taken back on a partial success too.
  w.addOpaqueItem(sndcontent::kItemSound, 1);
  w.addOpaqueItem(sndcontent::kItemMusicSegment, 2);
  w.addOpaqueItem(sndcontent::kItemSound, 3);
  EXPECT_EQ(LoadMemory(w.build(), 4), SND_PartialSuccess);
  ExpectNothingLeft();
  // Without a reader such items are skipped.
  SND::SoundEngine::SetMusicItemReader(nullptr);
  EXPECT_EQ(LoadMemory(w.build(), 4), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 2u);
  EXPECT_EQ(UnloadMemory(4), SND_Success);
}

TEST_F(BankFormatTest, WellFormedShapes) {
  // Only a header (of 24 bytes: the rest is ignored).
  EXPECT_EQ(LoadMemory(Header(10, 24), 10), SND_Success);
  EXPECT_EQ(AllObjects(), 0u);
  EXPECT_EQ(UnloadMemory(10), SND_Success);

  // An item of type 16 is skipped and the next one read.
  BankWriter skip(11);
  skip.addOpaqueItem(sndcontent::kItemSound, 100);
  skip.addOpaqueItem(sndcontent::kItemSkipped16, 101);
  skip.addOpaqueItem(sndcontent::kItemBus, 102);
  EXPECT_EQ(LoadMemory(skip.build(), 11), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 1u);
  EXPECT_EQ(Count(SND_TABLE_BUSES), 1u);
  EXPECT_EQ(UnloadMemory(11), SND_Success);

  // A media index of 24 bytes gives two entries, and the chunk after it is
  // read from the next byte; a media chunk of size 0 holds nothing.
  auto b = Header(12);
  // Two entries of 12 bytes, each an ID, an offset and a size. With both sizes 0 they count in the
  // record's indexCount but register no media, and the empty DATA chunk leaves the bank without a
  // pool.
  std::vector<uint8_t> didx;
  for (uint32_t id : {7u, 8u}) {
    Put32(didx, id);
    Put32(didx, 0);
    Put32(didx, 0);
  }
  Chunk(b, "DIDX", didx);
  Chunk(b, "DATA", {});
  std::vector<uint8_t> hirc;
  // One item of type 2 whose 4-byte body is just its ID, the smallest body that loads.
  Put32(hirc, 1);
  hirc.push_back(2);
  Put32(hirc, 4);
  Put32(hirc, 555);
  Chunk(b, "HIRC", hirc);
  EXPECT_EQ(LoadMemory(b, 12), SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  EXPECT_EQ(Count(SND_TABLE_NODES), 1u);
  CSndBankRecord* rec = Mgr()->FindLoadedBank(12);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->indexCount, 2u);
  EXPECT_EQ(rec->pool, SND_INVALID_POOL_ID);
  EXPECT_EQ(UnloadMemory(12), SND_Success);

  // Bank names: two groups, a repeated ID keeps its first name.
  auto n = Header(13);
  std::vector<uint8_t> stid;
  for (const char* name : {"First", "Second"}) {
    Put32(stid, 1);
    Put32(stid, 1);
    Put32(stid, 900);
    // A name is stored as a length byte and its characters, with no terminator. Both groups use ID
    // 900, so the second must not replace the first, and the lookup adds ".bnk".
    stid.push_back(uint8_t(strlen(name)));
    stid.insert(stid.end(), name, name + strlen(name));
  }
  Chunk(n, "STID", stid);
  EXPECT_EQ(LoadMemory(n, 13), SND_Success);
  EXPECT_STREQ(Mgr()->BankName(900), "First.bnk");
  EXPECT_EQ(UnloadMemory(13), SND_Success);
}

TEST_F(BankFormatTest, ItemsWithoutAnIdAreKeptOutOfTheIndex) {
  BankWriter w(61);
  w.addOpaqueItem(sndcontent::kItemSound, 0);
  w.addEvent(0, {});
  w.addOpaqueItem(sndcontent::kItemSound, 5);
  auto bank = w.build();
  // The second round shows that unloading also dealt with the items of ID 0, which the index never
  // lists, well enough for the same bank to load again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(LoadMemory(bank, 61), SND_Success);
    EXPECT_EQ(Count(SND_TABLE_NODES), 1u);
    EXPECT_EQ(Count(SND_TABLE_EVENTS), 0u);
    EXPECT_EQ(UnloadMemory(61), SND_Success);
    EXPECT_EQ(AllObjects(), 0u);
  }
}

TEST_F(BankFormatTest, BanksSharingAnEventKeepItUntilTheLastGoes) {
  // Identical bytes loaded under two IDs give one event object with two references, not two
  // objects. The same holds for media 5000, whose count drops to 1 with the first unload.
  auto a = SmallBank("shared", 1);
  auto b = a;
  EXPECT_EQ(LoadMemory(a, 21), SND_Success);
  EXPECT_EQ(LoadMemory(b, 22), SND_Success);
  uint32_t ev = hashName32("shared_event0");
  EXPECT_EQ(Count(SND_TABLE_EVENTS), 1u);
  EXPECT_EQ(Refs(SND_TABLE_EVENTS, ev), 2);
  EXPECT_EQ(Mgr()->MediaRefs(5000), 2);
  EXPECT_EQ(UnloadMemory(21), SND_Success);
  EXPECT_EQ(Refs(SND_TABLE_EVENTS, ev), 1);
  EXPECT_EQ(Mgr()->MediaRefs(5000), 1);
  // The media is now served by the remaining bank.
  uint32_t size;
  CSndBankRecord* owner;
  ASSERT_NE(Mgr()->GetMedia(5000, &size, &owner), nullptr);
  EXPECT_EQ(owner->bankID, 22u);
  // GetMedia takes a hold on the media and on the bank record that serves it. Both are given back
  // before that bank is unloaded.
  Mgr()->ReleaseMedia(5000);
  owner->Release(false);
  EXPECT_EQ(UnloadMemory(22), SND_Success);
  EXPECT_EQ(AllObjects(), 0u);
}

TEST_F(BankFormatTest, InPlaceBankServesMediaFromTheCallersBytes) {
  auto bank = SmallBank("inplace", 1);
  EXPECT_EQ(LoadMemory(bank, 31, true), SND_Success);
  uint32_t size;
  CSndBankRecord* owner;
  const uint8_t* m = Mgr()->GetMedia(5000, &size, &owner);
  ASSERT_NE(m, nullptr);
  // The whole media range must lie inside the caller's vector, which shows that the bytes were not
  // copied elsewhere.
  EXPECT_GE(m, bank.data());
  EXPECT_LE(m + size, bank.data() + bank.size());
  Mgr()->ReleaseMedia(5000);
  owner->Release(false);
  EXPECT_EQ(UnloadMemory(31, bank.data()), SND_Success);
}

TEST_F(BankFormatTest, ItemsAreReleasedInBatchesOfTheEngineLock) {
  BankWriter w(41);
  for (uint32_t i = 0; i < 600; ++i) w.addOpaqueItem(sndcontent::kItemSound, 1000 + i, 0);
  EXPECT_EQ(LoadMemory(w.build(), 41), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 600u);
  uint32_t before = Mgr()->itemReleaseLockHolds;
  EXPECT_EQ(UnloadMemory(41), SND_Success);
  // The counter keeps running, so the difference is compared. Three holds for 600 items fit full
  // batches of 200 to 299 items with the rest in the last; changing the batch size can change this
  // number.
  EXPECT_EQ(Mgr()->itemReleaseLockHolds - before, 3u);
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
}

class DirectBankFormatTest : public BankFormatTest {
 protected:
  void SetUp() override { Start(false); }
};

TEST_F(DirectBankFormatTest, AllocationFailuresFailTheLoadCleanly) {
  auto bank = FullBank();
  // Fail each allocation of the load in turn: every outcome is a clean
  // failure or a success, and nothing is left behind.
  struct Fail {
    int countdown;
    // True makes the allocation fail, and that happens once: with a countdown of 3 the calls leave
    // 2, 1, 0, so the third fails, and later ones go negative and succeed.
    static bool Hook(void* self) { return --static_cast<Fail*>(self)->countdown == 0; }
  };
  for (int n = 1; n < 60; ++n) {
    SCOPED_TRACE(n);
    Fail f{n};
    // The request is built by hand instead of through LoadMemory, so that the hook covers
    // QueueRequest alone and not the preparation of the wait.
    Completion c;
    SndBankRequest r = {};
    r.type = SND_BANKREQ_LOAD;
    r.sourceKind = SND_BANKSRC_MEMORY_COPY;
    r.word1 = 51;
    r.word2 = uintptr_t(intptr_t(-1));
    r.word3 = reinterpret_cast<uintptr_t>(bank.data());
    r.word4 = bank.size();
    r.callback = &RecordCompletion;
    r.cookie = &c;
    // The direct manager runs it on this thread, so the failing hook sees
    // only this load.
    SND::MemoryMgr::SetAllocFailHook(&Fail::Hook, &f);
    Mgr()->QueueRequest(r);
    // Removed before the checks and the unload, whose allocations must not use up the countdown; f
    // also ends with this round.
    SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
    // With the direct manager the callback has run by now. Without exactly one call the result
    // below would mean nothing, so this ends the test.
    ASSERT_EQ(c.calls, 1);
    if (c.result == SND_Success) {
      EXPECT_EQ(UnloadMemory(51), SND_Success);
    } else {
      // This code would mean that an earlier round left bank 51 registered. Other failure codes
      // are accepted, since they depend on which allocation failed.
      EXPECT_NE(c.result, SND_BankAlreadyLoaded);
    }
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace banktest
