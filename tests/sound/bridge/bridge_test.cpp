// The game's sound bridge: the sound-name table, start-up with the example
// banks and the messages; each start-up failure runs in a process of its own.
#include <pthread.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sound/music/SndMusicEngine.h"
#include "sound/bridge/SndPluginStandIns.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/bridge/XRSoundMappings.h"
#include "sound/core/SndBankMgr.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGameObjects.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndStates.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "sound/partner/3d/Snd3DPlugins.h"
#include "sound/partner/limiter/SndPartnerLimiter.h"
#include "sound/partner/multistage/SndPartnerMultiStage.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "sound/plugins/sources/SndSourcePlugins.h"
#include "sound/plugins/time/SndTimePlugins.h"
#include "sound/platform/SndNotificationCenter.h"
#include "platform/audio/OutputUnit.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using SND::SoundEngine::HashName;

// One frame pulled from the engine's output: the wake-up it causes runs what
// was posted before it.
void PullFrame() {
  if (audio::PullUnit* unit = SndGetOutputPullUnit()) unit->pull(int(SndEngineSamplesPerFrame()));
}

uint32_t Voices() {
  CSndScopedLock hold(SndGlobalLock());
  return SndVoiceCount();
}

// Everything stops; voices end as frames are pulled (a bank's unload waits
// for the voices that play its media).
void StopAndDrain() {
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  for (int i = 0; i < 64 && Voices() > 0; ++i) PullFrame();
  EXPECT_EQ(Voices(), 0u);
}

TEST(SoundMappings, NamesToEvents) {
  EXPECT_EQ(XRSoundMappings::entryCount(), 73u);
  const struct {
    const char* name;
    uint32_t id;
  } rows[] = {
      {nullptr, 0x12976062u},
      {"not_a_sound", 0x12976062u},
      {"Click", 0x12976062u},  // names are case-sensitive: the fallback
      {"click", 0x12976062u},
      {"stamina_button_press", 0xB692CF28u},
      {"sfx_on", 0x9D26CDE9u},
      {"sfx_off", 0x45161955u},
      {"music_on", 0x3018C915u},
      {"music_off", 0xD40498C1u},
      {"gift_recieved", 0xED543A52u},
      {"use_pack", 0x375895ACu},
      {"good_shot", 0x2067B8C3u},
      {"vantor_tense_loop", 0x84CEEE2Bu},
      {"boss_calling_loop", HashName("play_boss_calling_loop")},
      {"FPS_SelectWeapon1", HashName("play_fps_selectweapon1")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name ? r.name : "(null)");
    EXPECT_EQ(XRSoundMappings::eventForSound(r.name), r.id);
  }
  EXPECT_EQ(HashName("play_gift_received"), 0xED543A52u);
  EXPECT_EQ(HashName("play_ui_use_pack"), 0x375895ACu);
  EXPECT_EQ(HashName("sfx_volume"), XRSoundBridge::kSFXVolumeParameter);
  EXPECT_EQ(HashName("music_volume"), XRSoundBridge::kMusicVolumeParameter);
  // The bank writer hashes names the way the engine does.
  for (const char* n : {"Init", "Global_Audio", "play_Click", ""}) EXPECT_EQ(sndcontent::hashName32(n), HashName(n));
}

// A bank names a plug-in by its key: the bridge registers each built
// plug-in once, under its own key, with its own creators (an expander made
// for a compressor's key plays without an error, and sounds wrong).
TEST(SoundBridge, RegistersEachBuiltPluginWithItsOwnCreators) {
  std::vector<const SndPluginFactory*> built;
  for (const SndPluginFactory& f : kSndDynamicsPlugins) built.push_back(&f);
  for (const SndPluginFactory& f : kSndReverbPlugins) built.push_back(&f);
  for (const SndPluginFactory& f : kSndTimePlugins) built.push_back(&f);
  for (const SndPluginFactory& f : kSndSourcePlugins) built.push_back(&f);
  for (const SndPluginFactory& f : kSnd3DPlugins) built.push_back(&f);
  built.push_back(&kSndMultiStagePlugin);
  built.push_back(&kSndMultichannelLimiterPlugin);
  size_t plugins = 0;
  for (const SndBridgeRegistration& reg : kSndBridgeRegistrations) plugins += reg.type != SND_PLUGIN_TYPE_CODEC;
  EXPECT_EQ(plugins, built.size()) << "a registered plug-in that is not built, or one built and not registered";
  for (const SndPluginFactory* f : built) {
    SCOPED_TRACE(f->name);
    const SndBridgeRegistration* found = nullptr;
    for (const SndBridgeRegistration& reg : kSndBridgeRegistrations) {
      if (reg.type != f->type || reg.company != f->company || reg.id != f->id) continue;
      EXPECT_EQ(found, nullptr) << "registered twice";
      found = &reg;
    }
    ASSERT_NE(found, nullptr) << "not registered";
    EXPECT_TRUE(found->paramsOnly ? f->create == nullptr : found->create == f->create) << "another plug-in's creator";
    EXPECT_TRUE(found->createParams == f->createParams) << "another plug-in's parameter creator";
  }
}

// The game tells the engine of its life cycle through the bridge: each call
// posts its notification on the engine's local centre, engine up or not.
TEST(SoundBridge, LifeCycleReachesTheEnginesNotificationCentre) {
  struct Heard {
    std::vector<std::string> names;
    static void Hear(void* o, const char* name) { static_cast<Heard*>(o)->names.push_back(name); }
  } heard;
  CSndNotificationCenter& centre = CSndNotificationCenter::Local();
  for (const char* name : {SndAppDidBecomeActiveNotification, SndAppWillResignActiveNotification,
                           SndAppDidEnterBackgroundNotification, SndAppWillEnterForegroundNotification})
    ASSERT_TRUE(centre.AddObserver(&heard, name, &Heard::Hear));
  XRSoundBridge::applicationWillResignActive();
  XRSoundBridge::applicationDidEnterBackground();
  XRSoundBridge::applicationWillEnterForeground();
  XRSoundBridge::applicationDidBecomeActive();
  centre.RemoveObserver(&heard, nullptr);
  EXPECT_EQ(heard.names, (std::vector<std::string>{SndAppWillResignActiveNotification,
                                                   SndAppDidEnterBackgroundNotification,
                                                   SndAppWillEnterForegroundNotification,
                                                   SndAppDidBecomeActiveNotification}));
}

class TempResources {
 public:
  TempResources() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-bridge-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~TempResources() { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(SoundBridge, StartsWithTheExampleBanksAndPlaysByName) {
  TempResources res;
  std::string err;
  ASSERT_TRUE(sndcontent::writeExampleBanks(res.dir, &err)) << err;
  SndSetOutputUnitKind(SndOutputUnitKind::Pull);
  XRSoundBridge::setResourcePath(res.dir.c_str());
  XRSoundBridge* b = XRSoundBridge::sharedBridge();
  ASSERT_NE(b, nullptr) << XRSoundBridge::startupMessage();
  EXPECT_EQ(XRSoundBridge::sharedBridge(), b);
  EXPECT_STREQ(XRSoundBridge::startupMessage(), "");
  EXPECT_EQ(std::string(b->basePath()), res.dir + "/Audio/iOS/");
  EXPECT_EQ(SndPluginRegistryPluginCount(), 32u);
  EXPECT_EQ(SndPluginRegistryCodecCount(), 2u);
  EXPECT_TRUE(SndPluginRegistryHas(SndPluginKey(6, 260, 3)));
  void* plugin = &plugin;
  EXPECT_EQ(SndPluginRegistryCreatePlugin(nullptr, SndPluginKey(3, 260, 4), &plugin), SND_Fail);
  ASSERT_NE(g_snd.bankMgr->FindLoadedBank(HashName("Init")), nullptr);
  ASSERT_NE(g_snd.bankMgr->FindLoadedBank(HashName("Global_Audio")), nullptr);

  // A name the table does not know plays the click event; a known name
  // whose event no loaded bank holds posts nothing.
  b->playSound("no_such_sound");
  EXPECT_NE(b->lastPlayingID(), 0u);
  b->playSound("bomb");
  EXPECT_EQ(b->lastPlayingID(), 0u);
  b->stopLoopedSound("gunshot");
  EXPECT_NE(b->lastPlayingID(), 0u);
  b->setMusicEnabled(false);
  EXPECT_NE(b->lastPlayingID(), 0u);

  // Volume changes wait for the next posted event.
  auto globalValue = [](uint32_t id) {
    CSndScopedLock hold(SndGlobalLock());
    return g_snd.rtpc->GetValue(id, SndRTPCKey());
  };
  // The level of each voice as it is made: its volume with its bus's.
  static float g_made = 1.0f;
  SndSetVoiceTrace([](const char* what, const CSndPBI* v, SndUniqueID, SndGameObjectID, SndPlayingID, uint32_t) {
    if (strcmp(what, "created") != 0) return;
    auto* voice = const_cast<CSndPBI*>(v);
    g_made = voice->Volume() + voice->GetOutputBusVolume();
  });
  b->playSound("click");
  PullFrame();
  EXPECT_FLOAT_EQ(g_made, 0.0f) << "the master bus at sfx_volume 100";
  float before = globalValue(XRSoundBridge::kSFXVolumeParameter);
  b->updateSFXVolume(80);
  PullFrame();
  EXPECT_EQ(globalValue(XRSoundBridge::kSFXVolumeParameter), before);
  b->playSound("click");
  PullFrame();
  EXPECT_EQ(globalValue(XRSoundBridge::kSFXVolumeParameter), 80.0f) << "the global value, set with the post";
  EXPECT_NEAR(g_made, -96.3f * 0.2f, 0.01f) << "the new voice follows sfx_volume through the master bus";
  SndSetVoiceTrace(nullptr);
  b->updateMusicVolume(30);
  b->playSound("click");
  PullFrame();
  EXPECT_EQ(globalValue(XRSoundBridge::kMusicVolumeParameter), 30.0f);
  {
    // The registry's answer holds a reference: given back, or the object
    // outlives the engine.
    CSndScopedLock hold(SndGlobalLock());
    CSndRegisteredObj* human = SndGameObjectRegistryGet(g_snd.gameObjects, XRSoundBridge::kGameObject);
    EXPECT_NE(human, nullptr);
    if (human) SndGameObjectRelease(human);
  }

  StopAndDrain();
  XRSoundBridge::releaseShared();
  EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u);
  EXPECT_FALSE(SND::SoundEngine::IsReady());
  EXPECT_FALSE(SND::MemoryMgr::IsReady());
}

// ---------------------------------------------------------------------------
// Start-up failures, each in a child process: the bridge is null, its
// message says why, and what was started stays.

size_t g_failMin = 0;
int g_failSkip = 0;
void* FailingAlloc(size_t size) {
  if (size >= g_failMin && size < g_failMin + 4096 && g_failSkip-- == 0) return nullptr;
  return malloc(size);
}

[[noreturn]] void StartAndReport(const std::string& dir) {
  XRSoundBridge::setResourcePath(dir.c_str());
  XRSoundBridge* b = XRSoundBridge::sharedBridge();
  fprintf(stderr, "bridge=%s message=[%s] memory=%d\n", b ? "up" : "nil", XRSoundBridge::startupMessage(),
          SND::MemoryMgr::IsReady() ? 1 : 0);
  fflush(stderr);
  _exit(b ? 0 : 3);
}

class BridgeStartupDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(res.dir, &err)) << err;
  }
  TempResources res;
};

TEST_F(BridgeStartupDeathTest, MemoryManagerAlreadyUp) {
  EXPECT_EXIT(
      {
        SndMemoryMgrSettings ms{20};
        SND::MemoryMgr::Init(&ms);
        StartAndReport(res.dir);
      },
      ::testing::ExitedWithCode(3), "bridge=nil message=\\[SND::MemoryMgr::Init\\(\\) returned SNDRESULT 2\\]");
}

TEST_F(BridgeStartupDeathTest, StreamManagerCannotBeCreated) {
  EXPECT_EXIT(
      {
        g_failMin = 64 * 1024;
        SND::SetAllocHooks(&FailingAlloc, &free);
        StartAndReport(res.dir);
      },
      ::testing::ExitedWithCode(3), "bridge=nil message=\\[SND::StreamMgr::Create\\(\\) failed\\] memory=1");
}

TEST_F(BridgeStartupDeathTest, FileIOCannotStart) {
  EXPECT_EXIT(
      {
        g_failMin = 2 * 1024 * 1024;
        SND::SetAllocHooks(&FailingAlloc, &free);
        StartAndReport(res.dir);
      },
      ::testing::ExitedWithCode(3), "bridge=nil message=\\[m_lowLevelIO.Init\\(\\) returned SNDRESULT [0-9]+\\]");
}

TEST_F(BridgeStartupDeathTest, EngineCannotStartAndMemoryStaysUp) {
  EXPECT_EXIT(
      {
        g_failMin = 2 * 1024 * 1024;
        g_failSkip = 1;  // the file I/O's memory comes first
        SND::SetAllocHooks(&FailingAlloc, &free);
        StartAndReport(res.dir);
      },
      ::testing::ExitedWithCode(3),
      "bridge=nil message=\\[SND::SoundEngine::Init\\(\\) returned SNDRESULT 52\\] memory=1");
}

// Once the engine is up, the first allocation of this thread is the music
// player's: it fails as if the pool were exhausted.
pthread_t g_starter;
// The thread is asked first: engine threads allocate too, and only the
// starting thread may read the engine's ready flag without a lock.
bool FailPlayerAllocation(void*) { return pthread_equal(pthread_self(), g_starter) && SND::SoundEngine::IsReady(); }

TEST_F(BridgeStartupDeathTest, MusicEngineCannotStart) {
  EXPECT_EXIT(
      {
        g_starter = pthread_self();
        SND::MemoryMgr::SetAllocFailHook(&FailPlayerAllocation, nullptr);
        StartAndReport(res.dir);
      },
      ::testing::ExitedWithCode(3), "bridge=nil message=\\[SND::MusicEngine::Init\\(\\) returned SNDRESULT 2\\]");
}

TEST_F(BridgeStartupDeathTest, InitBankMissing) {
  std::filesystem::remove(res.dir + "/Audio/iOS/Init.bnk");
  EXPECT_EXIT(StartAndReport(res.dir), ::testing::ExitedWithCode(3), "bridge=nil message=\\[\\] memory=1");
}

TEST_F(BridgeStartupDeathTest, GlobalBankMalformed) {
  auto banks = sndcontent::exampleBanks();
  auto global = banks[1].second;
  sndcontent::patchItemCount(global, 0x7FFFFFFF);
  ASSERT_TRUE(sndcontent::writeFile(res.dir + "/Audio/iOS/Global_Audio.bnk", global));
  EXPECT_EXIT(StartAndReport(res.dir), ::testing::ExitedWithCode(3), "bridge=nil message=\\[\\] memory=1");
}

}  // namespace
