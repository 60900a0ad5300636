// Loading and unloading banks from the sound folder (loose files and a file
// package), through the bank thread and through the direct manager.
#include "BankTestEnv.h"

namespace banktest {
namespace {

struct Mode {
  bool threaded;
  bool packaged;
};

class BankLoadTest : public ::testing::TestWithParam<Mode>, public BankEnv {
 protected:
  void SetUp() override {
    Start(GetParam().threaded);
    auto banks = sndcontent::exampleBanks();
    if (GetParam().packaged) {
      sndcontent::PackageWriter pkg(16);
      for (const auto& b : banks) pkg.addBank(hashName32(b.first.substr(0, b.first.size() - 4)), b.second);
      for (const auto& f : sndcontent::exampleStreamedFiles()) pkg.addMedia(sndcontent::kExampleStreamFileId, f.second);
      ASSERT_TRUE(pkg.write(soundDir + "Sounds.snpk"));
      uint32_t id;
      ASSERT_EQ(io->LoadFilePackage("Sounds.snpk", id), SND_Success);
    } else {
      for (const auto& b : banks) WriteBank(b.first, b.second);
      for (const auto& f : sndcontent::exampleStreamedFiles()) WriteBank(f.first, f.second);
    }
  }
  void TearDown() override { Stop(); }
};

TEST_P(BankLoadTest, LoadsPostsAndUnloads) {
  uint32_t id = 0;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Example.bnk", -1, &id), SND_Success);
  EXPECT_EQ(id, SND::SoundEngine::HashName("Example"));
  ASSERT_NE(Mgr()->FindLoadedBank(id), nullptr);
  // The tone events with their sounds and media, the ADPCM sound with its
  // media and the streamed sound (its media stay in their file), and the
  // grouping node with its two sounds, their media and the events that
  // drive them; the music event with its media (the music items
  // themselves are the music engine's, which does not run here); and the
  // four containers with their nine tones and the events that play them;
  // the music containers' events and the tones of their five segments;
  // the sounds on source plug-ins and their events (no media).
  const size_t musicContainerEvents = std::size(sndcontent::kExampleMusicContainerEvents), musicTones = 5;
  const size_t mediaEvents = std::size(sndcontent::kExampleMediaEvents);
  const size_t effectEvents = std::size(sndcontent::kExampleEffectEvents) + std::size(sndcontent::kExampleSourceEvents) +
                              std::size(sndcontent::kExampleModulatorEvents);
  const size_t containerEvents = std::size(sndcontent::kExampleContainerEvents), containerTones = 9;
  EXPECT_EQ(Count(SND_TABLE_EVENTS), sndcontent::kExampleEventCount + mediaEvents + effectEvents +
                                         sndcontent::kExampleControlEventCount + 1 + containerEvents +
                                         musicContainerEvents);
  EXPECT_EQ(Count(SND_TABLE_NODES),
            sndcontent::kExampleEventCount + mediaEvents + effectEvents + 3 + containerEvents + containerTones);
  EXPECT_EQ(Mgr()->MediaCount(), sndcontent::kExampleEventCount + 1 + 2 + 1 + 1 + containerTones + musicTones);
  uint32_t size = 0;
  CSndBankRecord* owner = nullptr;
  const uint8_t* media = Mgr()->GetMedia(2000, &size, &owner);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(memcmp(media, "RIFF", 4), 0);
  EXPECT_EQ(owner, Mgr()->FindLoadedBank(id));
  Mgr()->ReleaseMedia(2000);
  owner->Release(false);

  // An event of the bank can be posted; one that no bank holds cannot.
  EXPECT_NE(SND::SoundEngine::TriggerEvent(hashName32("play_tone_low"), 1, 0, nullptr, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(SND::SoundEngine::TriggerEvent(hashName32("play_missing"), 1, 0, nullptr, nullptr, 0, nullptr, 0), 0u);
  SND::SoundEngine::SubmitCommands();
  SndTestSinkRenderFrames(1);

  // The bank's own pool is exactly its media payload.
  CSndBankRecord* rec = Mgr()->FindLoadedBank(id);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(rec->pool, &u);
  EXPECT_TRUE(rec->ownsPool);
  EXPECT_EQ(u.uTotal, rec->dataSize);

  SndPoolId bankPool = rec->pool;
  SndPoolId pool = -2;
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Example.bnk", nullptr, &pool), SND_Success);
  EXPECT_EQ(pool, bankPool);
  EXPECT_EQ(Mgr()->FindLoadedBank(id), nullptr);
  EXPECT_EQ(AllObjects(), 0u);
  EXPECT_EQ(Mgr()->MediaCount(), 0u);
  EXPECT_EQ(SND::MemoryMgr::IsValidPool(bankPool), SND_InvalidID);
}

TEST_P(BankLoadTest, StreamedMediaOpenByFileId) {
  // The example's streamed sound reads "3000.smd", loose or from the package.
  SndFileOpenFlags flags = {};
  flags.companyId = SND_COMPANY_ENGINE;
  flags.codecId = 1;
  flags.cacheId = 0xFFFFFFFFu;
  bool sync = true;
  SndFileDescriptor desc = {};
  ASSERT_EQ(io->Open(sndcontent::kExampleStreamFileId, SND_OPEN_READ, &flags, sync, desc), SND_Success);
  EXPECT_EQ(uint64_t(desc.fileSize), sndcontent::exampleStreamedFiles()[0].second.size());
  io->Close(desc);
}

TEST_P(BankLoadTest, SecondLoadAnswers69AndUnloadOfUnknownBank54) {
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Global_Audio.bnk", -1, &id), SND_Success);
  uint32_t objects = AllObjects();
  EXPECT_EQ(SND::SoundEngine::LoadBank("Global_Audio.bnk", -1, &id), SND_BankAlreadyLoaded);
  EXPECT_EQ(AllObjects(), objects);
  EXPECT_EQ(Mgr()->BankCount(), 1u);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Never.bnk", nullptr, nullptr), SND_BankNotLoaded);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Global_Audio.bnk", nullptr, nullptr), SND_Success);
  EXPECT_EQ(SND::SoundEngine::UnloadBank("Global_Audio.bnk", nullptr, nullptr), SND_BankNotLoaded);
  // The file I/O's answer for a file that is not there is passed on.
  EXPECT_EQ(SND::SoundEngine::LoadBank("Missing.bnk", -1, &id), SND_Fail);
  EXPECT_EQ(Mgr()->BankCount(), 0u);
}

TEST_P(BankLoadTest, InitBankFillsTheGameSyncManagers) {
  uint32_t id;
  ASSERT_EQ(SND::SoundEngine::LoadBank("Init.bnk", -1, &id), SND_Success);
  auto* g = g_snd.states->FindGroup(hashName32("music_state"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->defaultMs, 500u);
  EXPECT_EQ(g->transitionCount, 1u);
  auto* sw = g_snd.switches->PeekGroup(hashName32("intensity"));
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->rtpcID, hashName32("threat"));
  EXPECT_EQ(sw->switchCount, 2u);
  bool found;
  EXPECT_EQ(g_snd.rtpc->GetDefaultValue(hashName32("sfx_volume"), &found), 100.0f);
  EXPECT_TRUE(found);
  EXPECT_EQ(g_snd.rtpc->GetDefaultValue(hashName32("music_volume")), 100.0f);
  EXPECT_EQ(g_snd.states->TransitionTime(hashName32("music_state"), hashName32("menu"), hashName32("battle")), 250u);
  EXPECT_EQ(g_snd.states->TransitionTime(hashName32("music_state"), hashName32("battle"), hashName32("menu")), 500u)
      << "one direction only";
  // The state object is loaded and carries its values.
  auto* battle = static_cast<CSndStateItem*>(g_snd.index->tables[SND_TABLE_STATES].Find(hashName32("music_state.battle")));
  ASSERT_NE(battle, nullptr);
  float v = 0;
  EXPECT_TRUE(battle->Value(2, &v));
  EXPECT_EQ(v, -100.0f);
  // Each point of "intensity" gives its switch for the game object's "threat".
  ASSERT_EQ(SND::SoundEngine::AddGameObject(5, "enemy", 1), SND_Success);
  struct Case {
    float threat;
    const char* expected;
  } cases[] = {{60.0f, "high"}, {10.0f, "low"}, {50.0f, "high"}, {-3.0f, "low"}};
  for (const Case& c : cases) {
    ASSERT_EQ(SND::SoundEngine::SetRTPC(hashName32("threat"), c.threat, 5, 0, 4, false), SND_Success);
    SND::SoundEngine::SubmitCommands();
    SndTestSinkRenderFrames(0);
    CSndScopedLock hold(SndGlobalLock());
    CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, 5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(g_snd.switches->GetSwitch(hashName32("intensity"), SndRTPCKeyForObject(o)), hashName32(c.expected))
        << c.threat;
    SndGameObjectRelease(o);
  }
  for (uint32_t slot = 0; slot < 7; ++slot) {
    uint32_t n;
    g_snd.rtpc->BuiltInSlot(slot, &n);
    EXPECT_EQ(n, 0u);
  }
  EXPECT_EQ(g_snd.envCurves->setCount, 6u);
  EXPECT_EQ(g_snd.voiceLimit, 48u);
  EXPECT_TRUE(Mgr()->masterBusDefined);
  // Its bank-name table names the other banks.
  ASSERT_NE(Mgr()->BankName(hashName32("Example")), nullptr);
  EXPECT_STREQ(Mgr()->BankName(hashName32("Example")), "Example.bnk");
}

TEST_P(BankLoadTest, AParameterNamingSlot9LoadsAndBindsNothing) {
  ASSERT_EQ(LoadMemory(sndcontent::initBankWithSlot9(), hashName32("Init")), SND_Success);
  for (uint32_t slot = 0; slot < 7; ++slot) {
    uint32_t n;
    g_snd.rtpc->BuiltInSlot(slot, &n);
    EXPECT_EQ(n, 0u) << slot;
  }
  bool found;
  EXPECT_EQ(g_snd.rtpc->GetDefaultValue(hashName32("threat"), &found), 0.0f);
  EXPECT_TRUE(found) << "the parameter itself is defined";
  EXPECT_NE(g_snd.switches->PeekGroup(hashName32("intensity")), nullptr) << "what follows it was read";

  // Beside a valid slot, with ramping: the valid one binds, 9 does not.
  BankWriter w(hashName32("Slots"));
  sndcontent::GlobalSettings gs;
  gs.gameParameters.push_back({41, 2.0f, 1, 10.0f, 5.0f, 3});
  gs.gameParameters.push_back({42, 4.0f, 2, 0.5f, 0.25f, 9});
  w.setGlobalSettings(gs);
  ASSERT_EQ(LoadMemory(w.build(), hashName32("Slots")), SND_Success);
  uint32_t n;
  const uint32_t* ids = g_snd.rtpc->BuiltInSlot(3, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(ids[0], 41u);
  SndRTPCEntry* e = g_snd.rtpc->FindEntry(42);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->defaultValue, 4.0f);
  EXPECT_EQ(e->rampMode, 2u);
  EXPECT_EQ(e->rampUp, 0.5f);
  EXPECT_EQ(e->rampDown, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Managers, BankLoadTest,
                         ::testing::Values(Mode{true, false}, Mode{false, false}, Mode{true, true}),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return std::string(i.param.threaded ? "Thread" : "Direct") +
                                  (i.param.packaged ? "Package" : "Files");
                         });

}  // namespace
}  // namespace banktest
