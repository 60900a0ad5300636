// A sound the lower engine finds no source for (a codec no creator serves,
// a source plug-in nobody registered) ends once: its event ends once, the
// voice goes and the pools hold what they held before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndVoice.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using sndcontent::hashName32;

uint32_t Rd32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Wr32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The offset of the body of the sound item `id` (after its type and size).
size_t SoundBody(const std::vector<uint8_t>& bank, uint32_t id) {
  for (size_t at = 0; at + 9 <= bank.size(); ++at)
    if (bank[at] == sndcontent::kItemSound && Rd32(bank, at + 5) == id) return at + 5;
  return 0;
}

// "NoSource.bnk": "play_codec" plays a sound in codec 15 (no creator serves
// it); "play_plugin" a sound whose source is a plug-in nobody registered.
std::vector<uint8_t> NoSourceBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("NoSource"));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, sineSamples(220.0f, 48000, 4800, 1, 0.4f));
  SoundSource source;
  source.mediaId = 5100;
  source.size = uint32_t(wav.size());
  w.addMedia(source.mediaId, std::move(wav));
  bridgetest::AddDirectSound(w, "codec", source, "play_codec");
  bridgetest::AddDirectSound(w, "plugin", source, "play_plugin");
  std::vector<uint8_t> bank = w.build();
  // The codec key follows the item ID.
  const size_t codec = SoundBody(bank, hashName32("codec/sound"));
  if (!codec) return {};
  Wr32(bank, codec + 4, (15u << 16) | 1u);
  // A source plug-in (type 2) of company 64, ID 9: its parameter block (of
  // size 0) follows the source bits; the item and the chunk grow by 4.
  const size_t plugin = SoundBody(bank, hashName32("plugin/sound"));
  if (!plugin) return {};
  Wr32(bank, plugin + 4, (9u << 16) | (64u << 4) | 2u);
  const size_t bits = plugin + 4 + 4 + 1 + 4 + 4 + 4 + 4;
  bank.insert(bank.begin() + long(bits) + 1, 4, 0);
  Wr32(bank, plugin - 4, Rd32(bank, plugin - 4) + 4);
  const long hirc = findChunk(bank, chunkTag("HIRC"));
  if (hirc < 0) return {};
  Wr32(bank, size_t(hirc) + 4, Rd32(bank, size_t(hirc) + 4) + 4);
  return bank;
}

class NoSource : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override {
    std::vector<uint8_t> bank = NoSourceBank();
    ASSERT_FALSE(bank.empty());
    WriteBank("NoSource.bnk", bank);
  }
  static void OnCallback(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<NoSource*>(info->pCookie)->ends;
  }
  static uint32_t Used(SndPoolId pool) {
    SndPoolUsage u = {};
    SND::MemoryMgr::PoolUsage(pool, &u);
    return u.uUsed;
  }
  std::atomic<int> ends{0};
};

TEST_F(NoSource, ASoundWithoutASourceEndsOnce) {
  LoadBank("NoSource.bnk");
  Pull(4);
  // The second round finds every table the first one grew.
  const char* const events[] = {"play_codec", "play_plugin", "play_codec", "play_plugin"};
  for (int round = 0; round < 4; ++round) {
    const char* event = events[round];
    SCOPED_TRACE(event);
    ends = 0;
    const uint32_t lowerBefore = Used(SND::LowerEnginePoolId()), defaultBefore = Used(SND::DefaultPoolId());
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, SND_CB_END_OF_EVENT,
                                             &OnCallback, this, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(8);
    EXPECT_EQ(Voices(), 0u);
    EXPECT_EQ(ends.load(), 1);
    CSndScopedLock hold(SndGlobalLock());
    if (round < 2) continue;
    EXPECT_EQ(Used(SND::LowerEnginePoolId()), lowerBefore);
    EXPECT_EQ(Used(SND::DefaultPoolId()), defaultBefore);
  }
}

}  // namespace
