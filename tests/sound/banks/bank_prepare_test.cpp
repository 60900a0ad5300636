// Preparing banks (structure, media loaded one by one), clearing every
// bank, releasing media, and preparing events.
#include <functional>

#include "BankTestEnv.h"

namespace banktest {
namespace {

class BankPrepareTest : public ::testing::Test, public BankEnv {
 protected:
  void SetUp() override {
    Start(true);
    WriteBank("Prep.bnk", SmallBank("prep", 3));
    Mgr()->RecordBankName(kBank, "Prep", 4);
  }
  void TearDown() override { Stop(); }
  Completion Request(uint32_t type, uintptr_t w1, uintptr_t w2 = 0) {
    SndBankRequest r = {};
    r.type = type;
    r.word1 = w1;
    r.word2 = w2;
    return BankEnv::Run(r);
  }
  const uint32_t kBank = hashName32("Prep");
};

TEST_F(BankPrepareTest, StructureThenMediaThenRelease) {
  // Structure only: the items, no media.
  Completion c = Request(SND_BANKREQ_PREPARE_BANK, kBank, 0);
  EXPECT_EQ(c.result, SND_Success);
  EXPECT_EQ(c.id, kBank);
  EXPECT_EQ(c.pool, SND_INVALID_POOL_ID);
  EXPECT_EQ(Count(SND_TABLE_EVENTS), 3u);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  // Adding the media: each one loaded alone.
  EXPECT_EQ(Request(SND_BANKREQ_PREPARE_BANK, kBank, 1).result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 3u);
  uint32_t size;
  CSndBankRecord* owner = reinterpret_cast<CSndBankRecord*>(1);
  const uint8_t* m = Mgr()->GetMedia(5001, &size, &owner);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(owner, nullptr);  // loaded alone, no bank holds it
  EXPECT_EQ(memcmp(m, "RIFF", 4), 0);
  Mgr()->ReleaseMedia(5001);
  // A normal load of a prepared bank is not refused.
  uint32_t id;
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr), SND_Fail);  // only prepared
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_BANK, kBank).result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 3u);  // one preparation left
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_BANK, kBank).result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  EXPECT_EQ(AllObjects(), 0u);
  EXPECT_EQ(Mgr()->BankCount(), 0u);
  EXPECT_EQ(SND::SoundEngine::LoadBank("Prep.bnk", -1, &id), SND_Success);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr), SND_Success);
}

// A load of a bank prepared as structure only that fails after its data
// chunk takes back the media it registered with the data: none of them is
// handed out afterwards.
TEST_F(BankPrepareTest, AFailedLoadOfAPreparedStructureLeavesNoMediaBehind) {
  ASSERT_EQ(Request(SND_BANKREQ_PREPARE_BANK, kBank, 0).result, SND_Success);
  std::vector<uint8_t> bank = SmallBank("prep", 3);
  // The items' chunk, which follows the data, claims more bytes than there are.
  size_t at = 0;
  while (at + 8 <= bank.size() && memcmp(bank.data() + at, "HIRC", 4) != 0) ++at;
  ASSERT_LT(at + 8, bank.size());
  size_t data = 0;
  while (data + 8 <= bank.size() && memcmp(bank.data() + data, "DATA", 4) != 0) ++data;
  ASSERT_LT(data, at) << "the data chunk comes first";
  const uint32_t claimed = 0x7FFFFFF0u;
  memcpy(bank.data() + at + 4, &claimed, 4);
  EXPECT_NE(LoadMemory(bank, kBank), SND_Success);
  uint32_t size = 0;
  for (uint32_t id : {5000u, 5001u, 5002u}) EXPECT_EQ(Mgr()->GetMedia(id, &size, nullptr), nullptr) << id;
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_BANK, kBank).result, SND_Success);
  EXPECT_EQ(Mgr()->BankCount(), 0u);
}

// Media a preparation loaded one by one belong to it: a load of the bank
// that fails, or one that succeeds and is unloaded, leaves them in place
// until the bank is unprepared.
TEST_F(BankPrepareTest, APreparationsMediaOutliveLoadsOfItsBank) {
  std::vector<uint8_t> broken = SmallBank("prep", 3);
  size_t at = 0;
  while (at + 8 <= broken.size() && memcmp(broken.data() + at, "HIRC", 4) != 0) ++at;
  ASSERT_LT(at + 8, broken.size());
  const uint32_t claimed = 0x7FFFFFF0u;
  memcpy(broken.data() + at + 4, &claimed, 4);
  auto failedLoad = [&] { return LoadMemory(broken, kBank) != SND_Success; };
  auto loadAndUnload = [&] {
    uint32_t id;
    return SND::SoundEngine::LoadBank("Prep.bnk", -1, &id) == SND_Success &&
           SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr) == SND_Success;
  };
  const std::pair<const char*, std::function<bool()>> loads[] = {{"a failed load", failedLoad},
                                                                  {"a load and its unload", loadAndUnload}};
  for (const auto& [name, load] : loads) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Request(SND_BANKREQ_PREPARE_BANK, kBank, 1).result, SND_Success);
    ASSERT_EQ(Mgr()->MediaCount(), 3u);
    EXPECT_TRUE(load());
    for (uint32_t id : {5000u, 5001u, 5002u}) {
      uint32_t size = 0;
      const uint8_t* m = Mgr()->GetMedia(id, &size, nullptr);
      ASSERT_NE(m, nullptr) << id;
      EXPECT_EQ(memcmp(m, "RIFF", 4), 0) << id;
      Mgr()->ReleaseMedia(id);
    }
    EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_BANK, kBank).result, SND_Success);
    EXPECT_EQ(Mgr()->MediaCount(), 0u);
    EXPECT_EQ(Mgr()->BankCount(), 0u);
  }
}

TEST_F(BankPrepareTest, ClearBanksUnloadsEveryLoadedBank) {
  WriteBank("Other.bnk", SmallBank("other", 1));
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Prep.bnk", -1, &id), SND_Success);
  ASSERT_EQ(SND::SoundEngine::LoadBank("Other.bnk", -1, &id), SND_Success);
  EXPECT_EQ(Request(SND_BANKREQ_CLEAR_BANKS, 0).result, SND_Success);
  EXPECT_EQ(Mgr()->BankCount(), 0u);
  EXPECT_EQ(AllObjects(), 0u);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
}

TEST_F(BankPrepareTest, ReleaseMediaAndSourceMedia) {
  SndSourceMediaInfo src = {};
  src.pluginID = (1u << 16) | 1u;
  src.sourceID = 5002;
  src.fileID = kBank;  // inside the bank file: looked up by the bank's name
  src.inMemorySize = 16;
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Prep.bnk", -1, &id), SND_Success);
  // Resident from the loaded bank's bytes.
  EXPECT_EQ(Mgr()->LoadSourceMedia(src), SND_Success);
  EXPECT_EQ(Mgr()->MediaRefs(5002), 2);
  ASSERT_EQ(SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr), SND_Success);
  // Still resident after the unload, until released.
  EXPECT_EQ(Mgr()->MediaRefs(5002), 1);
  uint32_t size;
  const uint8_t* m = Mgr()->GetMedia(5002, &size, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(memcmp(m, "RIFF", 4), 0);
  Mgr()->ReleaseMedia(5002);
  EXPECT_EQ(Request(SND_BANKREQ_RELEASE_MEDIA, 5002).result, SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  EXPECT_EQ(Request(SND_BANKREQ_RELEASE_MEDIA, 5002).result, SND_Success);  // unknown: nothing to do
  // A media file of its own that is not there.
  src.sourceID = 7777;
  EXPECT_NE(Mgr()->LoadSourceMedia(src), SND_Success);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  // Inside a bank file (codec 0) when no bank holds it: read from the
  // file found by the bank's name.
  src.pluginID = 1;
  EXPECT_EQ(Mgr()->LoadSourceMedia(src), SND_Success);
  m = Mgr()->GetMedia(7777, &size, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(memcmp(m, "BKHD", 4), 0);
  Mgr()->ReleaseMedia(7777);
  Mgr()->UnloadSourceMedia(7777);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
}

TEST_F(BankPrepareTest, PreparedEventsOutliveTheirBank) {
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Prep.bnk", -1, &id), SND_Success);
  uint32_t ev = hashName32("prep_event1");
  EXPECT_EQ(Request(SND_BANKREQ_PREPARE_EVENTS, 1, ev).result, SND_Success);
  EXPECT_EQ(Request(SND_BANKREQ_PREPARE_EVENTS, 1, 0xDEAD).result, SND_IDNotFound);
  ASSERT_EQ(SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_EVENTS), 1u);
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_EVENTS, 1, ev).result, SND_Success);
  EXPECT_EQ(Count(SND_TABLE_EVENTS), 0u);
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_EVENTS, 1, ev).result, SND_IDNotFound);
  // Everything still prepared goes with "unprepare all".
  ASSERT_EQ(SND::SoundEngine::LoadBank("Prep.bnk", -1, &id), SND_Success);
  EXPECT_EQ(Request(SND_BANKREQ_PREPARE_EVENTS, 1, ev).result, SND_Success);
  ASSERT_EQ(SND::SoundEngine::UnloadBank("Prep.bnk", nullptr, nullptr), SND_Success);
  EXPECT_EQ(Request(SND_BANKREQ_UNPREPARE_ALL, 0).result, SND_Success);
  EXPECT_EQ(AllObjects(), 0u);
}

}  // namespace
}  // namespace banktest
