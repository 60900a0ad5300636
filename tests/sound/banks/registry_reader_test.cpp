// The plug-in and codec registry, and the bank reader over memory and over
// a file read through the stream manager.
#include "BankTestEnv.h"
#include "sound/core/SndBankItems.h"
#include "sound/core/SndPluginRegistry.h"

namespace banktest {
namespace {

// Only the address of this variable matters: it stands in for a created object that the tests
// compare but never use as one.
int g_made = 0;
void* MakePlugin(SND::ISndPluginMemAlloc*) { return &g_made; }
// Returns null, so a second registration that replaced the first would show up as a null object in
// the create call below.
void* MakeOther(SND::ISndPluginMemAlloc*) { return nullptr; }
SND::ISndPluginParams* MakeParams(SND::ISndPluginMemAlloc*) {
  return reinterpret_cast<SND::ISndPluginParams*>(&g_made);
}
// The two codec factories return different non-null markers, 1 and 2, which are never
// dereferenced, so a result tells which factory ran.
void* Streamed(CSndVoiceInstance*) { return reinterpret_cast<void*>(uintptr_t(1)); }
void* InMemory(CSndVoiceInstance*) { return reinterpret_cast<void*>(uintptr_t(2)); }

class RegistryReaderTest : public ::testing::Test, public BankEnv {
 protected:
  void SetUp() override { Start(true); }
  void TearDown() override { Stop(); }
};

TEST_F(RegistryReaderTest, PluginRegistry) {
  using SND::SoundEngine::RegisterCodec;
  using SND::SoundEngine::RegisterPlugin;
  // The type sits in the low four bits, the second argument from bit 4 and the third from bit 16:
  // 3, 260, 4 gives 0x1043 + 0x40000 = 0x41043.
  EXPECT_EQ(SndPluginKey(3, 260, 4), ((260u << 4) | 3u) + (4u << 16));
  EXPECT_EQ(RegisterPlugin(3, 0, 108, &MakePlugin, &MakeParams), SND_Success);
  EXPECT_EQ(RegisterPlugin(3, 0, 108, &MakeOther, &MakeParams), SND_Fail);  // first wins
  // The parameter factory is mandatory, while the plug-in factory on the next line may be null.
  EXPECT_EQ(RegisterPlugin(3, 0, 109, &MakePlugin, nullptr), SND_InvalidParameter);
  EXPECT_EQ(RegisterPlugin(3, 260, 4, nullptr, &MakeParams), SND_Success);
  EXPECT_EQ(RegisterCodec(0, 4, &Streamed, &InMemory), SND_Success);
  EXPECT_EQ(RegisterCodec(0, 4, &Streamed, &InMemory), SND_Fail);
  // A codec needs both factories, so a missing in-memory one is refused.
  EXPECT_EQ(RegisterCodec(0, 10, &Streamed, nullptr), SND_InvalidParameter);

  void* obj = nullptr;
  EXPECT_EQ(SndPluginRegistryCreatePlugin(nullptr, SndPluginKey(3, 0, 108), &obj), SND_Success);
  EXPECT_EQ(obj, &g_made);
  // The key is registered, but without a plug-in factory. obj still holds &g_made from the call
  // above, so the null check proves that a failed create overwrites the output.
  EXPECT_EQ(SndPluginRegistryCreatePlugin(nullptr, SndPluginKey(3, 260, 4), &obj), SND_Fail);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(SndPluginRegistryCreatePlugin(nullptr, SndPluginKey(3, 1, 1), &obj), SND_Fail);
  SND::ISndPluginParams* params = nullptr;
  EXPECT_EQ(SndPluginRegistryCreateParams(nullptr, SndPluginKey(3, 260, 4), &params), SND_Success);
  EXPECT_NE(params, nullptr);
  EXPECT_EQ(SndPluginRegistryCreateParams(nullptr, SndPluginKey(3, 9, 9), &params), SND_Fail);
  // Codecs are looked up under type 1, so RegisterCodec(0, 4) is found by SndPluginKey(1, 0, 4).
  uint32_t codec = SndPluginKey(1, 0, 4);
  EXPECT_EQ(SndPluginRegistryCreateCodecSource(nullptr, 1, codec), reinterpret_cast<void*>(uintptr_t(1)));
  EXPECT_EQ(SndPluginRegistryCreateCodecSource(nullptr, 2, codec), reinterpret_cast<void*>(uintptr_t(2)));
  EXPECT_EQ(SndPluginRegistryCreateCodecSource(nullptr, 0, SndPluginKey(1, 0, 5)), nullptr);
}

TEST_F(RegistryReaderTest, MemoryReader) {
  CSndBankFileReader r;
  ASSERT_EQ(r.Init(), SND_Success);
  // A second Init without a Term in between is refused, and the reader stays usable.
  EXPECT_EQ(r.Init(), SND_Fail);
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  r.SetMemory(bytes, sizeof bytes);
  // Starts at 99 so that the zero expected below must have been written by Read.
  uint32_t n = 99;
  uint8_t dst[16];
  EXPECT_EQ(r.Read(dst, 0, &n), SND_Success);
  EXPECT_EQ(n, 0u);
  // One byte more than there is. The refusal consumes nothing, since the next acquire still starts
  // at bytes[0].
  EXPECT_EQ(r.AcquireBytes(11), nullptr);
  const uint8_t* p = r.AcquireBytes(4);
  EXPECT_EQ(p, bytes);  // in place
  r.ReleaseBytes();
  EXPECT_EQ(r.Skip(2, &n), SND_Success);
  EXPECT_EQ(r.ReadExact(dst, 3), SND_Success);
  // Four bytes acquired and two skipped put the position at 6; after these three only one byte is
  // left, so the read of five fails.
  EXPECT_EQ(dst[0], 6);
  EXPECT_EQ(r.ReadExact(dst, 5), SND_BankReadError);
  r.Term();
}

TEST_F(RegistryReaderTest, StreamReaderServesLargeBodiesThroughATemporaryBlock) {
  auto content = sndcontent::patternedBytes(100000, 3);
  WriteBank("Stream.bnk", content);
  CSndBankFileReader r;
  ASSERT_EQ(r.Init(), SND_Success);
  ASSERT_EQ(r.OpenByName("Stream.bnk", 0, nullptr), SND_Success);
  EXPECT_GE(r.Capacity(), 32768u);
  uint8_t head[10];
  ASSERT_EQ(r.ReadExact(head, 10), SND_Success);
  EXPECT_EQ(memcmp(head, content.data(), 10), 0);
  // 40,000 bytes straddle the buffer: served from a temporary block.
  const uint8_t* body = r.AcquireBytes(40000);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(memcmp(body, content.data() + 10, 40000), 0);
  // The acquired block is given back before the reader moves on.
  r.ReleaseBytes();
  uint32_t n = 0;
  ASSERT_EQ(r.Skip(50000, &n), SND_Success);
  EXPECT_EQ(n, 50000u);
  uint8_t tail[100];
  ASSERT_EQ(r.Read(tail, 100, &n), SND_Success);
  EXPECT_EQ(n, 100u);
  // 10 + 40,000 + 50,000 bytes are consumed before this read, hence the offset 90,010.
  EXPECT_EQ(memcmp(tail, content.data() + 90010, 100), 0);
  // Past the end: the acquire fails, a read comes short.
  EXPECT_EQ(r.AcquireBytes(20000), nullptr);
  // The failed acquire left the position at 90,110. Skipping 9,850 reaches 99,960, where 40 bytes
  // remain for a read of 100.
  ASSERT_EQ(r.Skip(9850, &n), SND_Success);
  EXPECT_EQ(r.ReadExact(tail, 100), SND_BankReadError);
  r.Close();
  // An offset that the stream can only reach in whole blocks.
  ASSERT_EQ(r.OpenByName("Stream.bnk", 70001, nullptr), SND_Success);
  ASSERT_EQ(r.ReadExact(head, 10), SND_Success);
  EXPECT_EQ(memcmp(head, content.data() + 70001, 10), 0);
  r.Close();
  EXPECT_NE(r.OpenByName("Absent.bnk", 0, nullptr), SND_Success);
  r.Term();
}

TEST_F(RegistryReaderTest, BankFromAFileWithABodyAcrossTheBuffer) {
  BankWriter w(hashName32("Big"));
  std::vector<uint8_t> body(40000, 7);
  // The body starts with its item ID, low byte first, so these four bytes make it 0x44, distinct
  // from the 0x43 of the item before.
  body[0] = 0x44;  // ID 0x44
  body[1] = body[2] = body[3] = 0;
  w.addOpaqueItem(sndcontent::kItemSound, 0x43, 30000);
  w.addItem(sndcontent::kItemSound, body);
  WriteBank("Big.bnk", w.build());
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Big.bnk", -1, &id), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 2u);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Big.bnk", nullptr, nullptr), SND_Success);
  // Truncated in the middle of the second body: the load fails cleanly.
  WriteBank("Cut.bnk", sndcontent::truncated(w.build(), 50000));
  EXPECT_NE(SND::SoundEngine::LoadBank("Cut.bnk", -1, &id), SND_Success);
  EXPECT_EQ(AllObjects(), 0u);
}

// Builds a source record byte by byte, numbers low byte first and without padding, with a
// different value in each field so that a misplaced read is noticed.
std::vector<uint8_t> SourceRecord(uint32_t plugin, uint8_t streamType, uint8_t bits, uint32_t paramSize = 0) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(plugin);
  b.push_back(streamType);
  put(11);  // source
  put(22);  // file
  // Stream type 2 has no offset field, so the later fields move up four bytes and the reader must
  // report offset 0.
  if (streamType != 2) put(33);
  put(44);  // in-memory size
  b.push_back(bits);
  // Only plug-in types 2 and 5, taken from the low four bits, carry a parameter size and block;
  // the size is written even when it is 0.
  if ((plugin & 0xF) == 2 || (plugin & 0xF) == 5) {
    put(paramSize);
    for (uint32_t i = 0; i < paramSize; ++i) b.push_back(uint8_t(i));
  }
  b.push_back(0xEE);  // the rest of the body
  return b;
}

TEST(SourceDescription, ReadsEachKindAndRefusesTheRest) {
  // In the third row the bits 0x0A come back eight places higher, as 0x200 and 0x800.
  const struct {
    uint32_t plugin;
    uint8_t stream, bits;
    SNDRESULT result;
    uint16_t flags;
    uint32_t offset;
  } rows[] = {
      {0x00010001, 0, 0, SND_Success, 3 << 2, 33},           // codec in memory
      {0x00010001, 1, 1, SND_Success, (1 << 2) | 2 | 1, 33}, // codec streamed
      {0x00010001, 2, 0x0A, SND_Success, (1 << 2) | 0x200 | 0x800, 0},  // start in memory: no offset
      {0x00010001, 3, 0, SND_Fail, 0, 0},
      {0x00640002, 0, 0, SND_Success, 0, 33},                // source plug-in with parameters
      {0x00000003, 0, 0, SND_Fail, 0, 0},                    // effects have no source record
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.plugin * 10 + r.stream);
    // Each row asks for 3 parameter bytes, but SourceRecord writes them just for the types that
    // have them.
    auto b = SourceRecord(r.plugin, r.stream, r.bits, 3);
    const uint8_t* cur = b.data();
    uint32_t left = uint32_t(b.size());
    SndSourceDescriptionRecord d;
    ASSERT_EQ(SndReadSourceDescription(cur, left, &d), r.result);
    if (r.result != SND_Success) continue;
    EXPECT_EQ(d.sourceID, 11u);
    EXPECT_EQ(d.fileOffset, r.offset);
    EXPECT_EQ(d.flags, r.flags);
    // The reader advances cur and left past the record: exactly the 0xEE marker must remain, or a
    // field was missed or read twice.
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(*cur, 0xEE);
    if ((r.plugin & 0xF) == 2) {
      EXPECT_EQ(d.paramSize, 3u);
      EXPECT_EQ(d.params[2], 2);
    }
  }
  // A parameter block longer than the body is an overrun.
  auto b = SourceRecord(0x00640002, 0, 0, 3);
  // The record ends with a four-byte size, three parameter bytes and the marker, so size() - 8 is
  // the low byte of the size: 3 becomes 255 with four bytes left.
  b[b.size() - 8] = 0xFF;  // parameter size 255
  const uint8_t* cur = b.data();
  uint32_t left = uint32_t(b.size());
  SndSourceDescriptionRecord d;
  EXPECT_EQ(SndReadSourceDescription(cur, left, &d), SND_BankReadError);
}

}  // namespace
}  // namespace banktest
