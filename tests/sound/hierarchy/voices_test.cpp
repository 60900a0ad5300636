// Voices: creation through a post, the instance's gains, pauses and stops,
// the global, node, bus and memory limits, the volume threshold, the
// deferred commands and the bank unload that stops what plays its data.
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace voices_test {
namespace {

using sndcontent::BusBody;
using sndcontent::propF;

constexpr uint32_t kBank = 0x564F4943;
constexpr uint32_t kMaster = 0xB0000001;
constexpr uint32_t kSecondMaster = 0xB0000002;

struct Ended {
  int calls = 0;
  SndPlayingID id = 0;
};
void OnEnd(uint32_t type, SndCallbackInfo* info) {
  auto* e = static_cast<Ended*>(info->pCookie);
  if (type == SND_CB_END_OF_EVENT) {
    ++e->calls;
    e->id = info->playingID;
  }
}

// A root sound under the master bus: priority, behaviour and limits.
struct SoundDef {
  uint32_t id;
  float priority = 50.0f;
  uint8_t behaviour = 0;  // 0 continue, 1 kill, 2 virtual
  uint16_t maxInstances = 0;
  uint8_t limitBits = 0;  // 1 newest first, 2 use virtual, 4 across game objects
  float volume = 0.0f;
  uint32_t bus = kMaster;
};

NodeBody SoundBody(const SoundDef& d) {
  NodeBody b;
  b.overrideBus = d.bus;
  b.properties = {propF(6, d.priority), propF(0, d.volume)};
  b.belowThreshold = d.behaviour;
  b.maxInstances = d.maxInstances;
  b.advancedBits = d.limitBits;
  return b;
}

class VoicesTest : public VoiceTest {
 protected:
  void Load(const std::vector<SoundDef>& sounds, const std::vector<std::pair<uint32_t, BusBody>>& buses = {}) {
    BankWriter w(kBank);
    w.addBus(kMaster, 0);
    w.addBus(kSecondMaster, 0);
    for (const auto& b : buses) w.addBus(b.first, b.second);
    for (const SoundDef& s : sounds) {
      AddPlainSound(w, s.id, SoundBody(s));
      AddEvent(w, ("play" + std::to_string(s.id)).c_str(), Play(s.id));
    }
    AddEvent(w, "stop_all", Action(0x0104, 0));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
    AddObject(200);
  }
  static ActionDef Play(uint32_t target) { return Action(0x0403, target); }
  static ActionDef Action(uint16_t type, uint32_t target) {
    ActionDef a;
    a.type = type;
    a.target = target;
    return a;
  }
  SndPlayingID PlaySound(uint32_t id, SndGameObjectID obj = 100) { return Post(("play" + std::to_string(id)).c_str(), obj); }
  // The sound 0x100 of this body alone under the master bus, its event
  // "play256" and the game object 100.
  void LoadSound(const NodeBody& body) {
    BankWriter w(kBank);
    w.addBus(kMaster, 0);
    AddPlainSound(w, 0x100, body);
    AddEvent(w, "play256", Play(0x100));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  // The started voice of the sound 0x100, which plays the in-bank media 0x77
  // (kMedia) of the bank kBank.
  void StartMediaVoice(CSndPBI** out) {
    BankWriter w(kBank);
    w.addBus(kMaster, 0);
    NodeBody b;
    b.overrideBus = kMaster;
    w.addMedia(0x77, kMedia);
    w.addSound(0x100, 0x77, uint32_t(kMedia.size()), b);
    AddEvent(w, "play", Play(0x100));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
    Post("play");
    CSndPBI* v = Voices().at(0);
    ASSERT_NE(v->media, nullptr);
    Started(v);
    *out = v;
  }
  const std::vector<uint8_t> kMedia = std::vector<uint8_t>(4096, 1);
};

TEST_F(VoicesTest, APostCreatesOneRegisteredVoiceAndItsEndEndsThePlayingID) {
  Load({{0x100}});
  Ended ended;
  SndPlayingID id = SND::SoundEngine::TriggerEventById(hashName32("play256"), 100, SND_CB_END_OF_EVENT, OnEnd, &ended,
                                                       nullptr, 0);
  Frames(0);
  auto voices = Voices();
  ASSERT_EQ(voices.size(), 1u);
  CSndPBI* v = voices[0];
  EXPECT_EQ(v->GetNodeID(), 0x100u);
  EXPECT_EQ(v->gameObj->id, 100u);
  EXPECT_EQ(v->playingID, id);
  EXPECT_EQ(v->outputBus->ID(), kMaster);
  ASSERT_EQ(Stub()->Kept(), 1u);
  EXPECT_EQ(Stub()->At(0).command, SND_VOICECMD_PLAY);
  EXPECT_EQ(Stub()->At(0).playingID, id);
  Started(v);
  EXPECT_TRUE(v->startedInLower);
  EXPECT_EQ(ended.calls, 0);
  End(v);
  EXPECT_TRUE(Voices().empty());
  EXPECT_EQ(ended.calls, 1);
  EXPECT_EQ(ended.id, id);
  EXPECT_EQ(Stub()->purges, 1u);
  Frames(2);
  EXPECT_EQ(ended.calls, 1);
}

// A playing voice follows what its node changes: a curve that goes leaves
// the voice gathering without it; a seek before the start seeks to the
// start, and a fraction stays within 0 and 1.
TEST_F(VoicesTest, ACurveRemovedAndSeeksOutOfRangeReachThePlayingVoice) {
  const uint32_t param = hashName32("voice_volume");
  NodeBody body = SoundBody({0x100});
  sndcontent::NodeCurve curve;
  curve.driver = param;
  curve.target = 0;
  curve.curveId = 0xC0;
  curve.points = {{-96.0f, -96.0f, 4}, {96.0f, 96.0f, 4}};
  body.curves.push_back(curve);
  ASSERT_NO_FATAL_FAILURE(LoadSound(body));
  ASSERT_EQ(SND::SoundEngine::SetRTPC(param, -12.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_FLOAT_EQ(v->Volume(), -12.0f);
  Node(0x100)->OnParamUnsubscribed(0, 0xC0);
  EXPECT_FALSE(Node(0x100)->Driven(0));
  EXPECT_FLOAT_EQ(v->Volume(), 0.0f) << "gathered again without the curve";

  v->SeekByTime(-250, false);
  EXPECT_EQ(v->seekValue, 0u);
  v->SeekByPercent(1.5f, false);
  float fraction;
  memcpy(&fraction, &v->seekValue, 4);
  EXPECT_FLOAT_EQ(fraction, 1.0f);
  v->SeekByPercent(-0.5f, false);
  memcpy(&fraction, &v->seekValue, 4);
  EXPECT_FLOAT_EQ(fraction, 0.0f);
}

// A metered voice reads its range from the game parameter that drives it,
// not from the node's fixed range.
TEST_F(VoicesTest, AGameParameterDrivesTheRangeOfAMeteredVoice) {
  const uint32_t param = hashName32("voice_range");
  NodeBody body = SoundBody({0x100});
  body.properties.push_back(propF(32, 5.0f));
  sndcontent::NodeCurve curve;
  curve.driver = param;
  curve.target = 35;
  curve.curveId = 0xC1;
  curve.points = {{0.0f, 0.0f, 4}, {100.0f, 100.0f, 4}};
  body.curves.push_back(curve);
  ASSERT_NO_FATAL_FAILURE(LoadSound(body));
  ASSERT_EQ(SND::SoundEngine::SetRTPC(param, 40.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  v->fullGatherMask = true;
  v->RecomputeAudioParameters();
  EXPECT_FLOAT_EQ(v->rangeValue, 40.0f);
}

// A looping voice told to stop looping before the lower engine took it
// plays its media once: the loop count the lower engine loads is 1.
TEST_F(VoicesTest, StopLoopingLeavesAVoiceThatPlaysOnce) {
  NodeBody body = SoundBody({0x100});
  body.properties.push_back(sndcontent::propI(58, 0));  // loops for ever
  ASSERT_NO_FATAL_FAILURE(LoadSound(body));
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_EQ(v->loopCount, 0u);
  v->StopLooping();
  EXPECT_EQ(v->loopCount, 1u);
}

// A voice a MIDI note started hands that note on to the modulators it
// triggers: status, channel, note and velocity as they came.
TEST_F(VoicesTest, TheModulatorsOfANoteVoiceGetItsNote) {
  Load({{0x100}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  v->midiEvent = 0x90u | (2u << 8) | (60u << 16) | (5u << 24);  // note-on, channel 2, note 60, velocity 5
  SndModulatorTrigger t = {};
  v->FillModulatorTrigger(t);
  EXPECT_EQ(t.midiEvent[0], 0x90);
  EXPECT_EQ(t.midiEvent[1], 2);
  EXPECT_EQ(t.midiEvent[2], 60);
  EXPECT_EQ(t.midiEvent[3], 5);
}

TEST_F(VoicesTest, GainEntriesPausesStopsAndTheStopOffset) {
  Load({{0x100}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  static const int owner = 0;
  // A gain of exactly 1.0 removes the owner's entry; another appends again.
  EXPECT_EQ(v->SetGainEntry(&owner, 0, 0.5f), SND_Success);
  EXPECT_FLOAT_EQ(v->GainMultiplier(), 0.5f);
  v->SetGainEntry(&owner, 1, 0.5f);
  EXPECT_EQ(v->gainCount, 2u);
  EXPECT_FLOAT_EQ(v->GainMultiplier(), 0.25f);
  v->SetGainEntry(&owner, 0, 1.0f);
  v->SetGainEntry(&owner, 1, 1.0f);
  EXPECT_EQ(v->gainCount, 0u);
  EXPECT_FLOAT_EQ(v->GainMultiplier(), 1.0f);
  // Two pauses and one resume leave it paused; a forced resume resumes.
  v->Pause(0, 4);
  v->Pause(0, 4);
  v->Resume(0, 4, false);
  EXPECT_TRUE(v->paused);
  EXPECT_EQ(v->GainMultiplier(), 0.0f);
  v->Resume(0, 4, true);
  EXPECT_FALSE(v->paused);
  EXPECT_EQ(v->pauseCount, 0u);
  EXPECT_FLOAT_EQ(v->GainMultiplier(), 1.0f);
  EXPECT_EQ(CommandsOf(SND_VOICECMD_PAUSE), 1u);
  EXPECT_EQ(CommandsOf(SND_VOICECMD_RESUME), 1u);
  // The stop offset is taken once.
  EXPECT_EQ(v->TakeStopOffset(), -1);
  v->stopOffset = 120;
  EXPECT_EQ(v->TakeStopOffset(), 120);
  EXPECT_EQ(v->TakeStopOffset(), -1);
  // Not yet started in the lower engine: a stop without fade ends it at once.
  v->Stop(0, 4);
  EXPECT_TRUE(v->finished);
}

TEST_F(VoicesTest, AStartedVoiceStoppedWithoutFadeFallsSilentWithReasonZero) {
  Load({{0x100}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  Started(v);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Stop(0, 4);
    EXPECT_TRUE(v->finished);
    EXPECT_TRUE(v->stopReasonSet);
    EXPECT_EQ(v->stopReason, SND_STOP_NO_FADE);
    EXPECT_EQ(v->multiplier, 0.0f);
  }
  EndFinished();
  EXPECT_TRUE(Voices().empty());
}

TEST_F(VoicesTest, AStopWithFadeRampsThePlayGainThenFinishes) {
  Load({{0x100}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  Started(v);
  {
    CSndScopedLock hold(SndGlobalLock());
    v->Stop(100, 4);  // about five frames of 21 ms
  }
  Frames(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_GT(v->playFadeGain, 0.0f);
    EXPECT_LT(v->playFadeGain, 1.0f);
    EXPECT_FALSE(v->finished);
  }
  Frames(5);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_TRUE(v->finished);
  EXPECT_EQ(v->playFadeGain, 0.0f);
}

// Node limits: equal priorities with and without newest-first, and with the
// voice left to go virtual.
TEST_F(VoicesTest, NodeLimitOfOneDecidesByAgeAndBehaviour) {
  struct Case {
    const char* name;
    uint8_t limitBits;
    uint8_t behaviour;
    uint32_t voices;      // registered after the second play
    bool firstStopped;    // the older voice was stopped
  };
  const Case cases[] = {
      {"newest first: the new one is refused", 1 | 4, 1, 1, false},
      {"oldest first: the oldest is stopped", 4, 1, 2, true},
      {"newest first, virtual allowed: created", 1 | 2 | 4, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SoundDef s{0x100};
    s.maxInstances = 1;
    s.limitBits = c.limitBits;
    s.behaviour = c.behaviour;
    Load({s});
    PlaySound(0x100);
    CSndPBI* first = Voices().at(0);
    PlaySound(0x100);
    auto v = Voices();
    ASSERT_EQ(v.size(), c.voices);
    EXPECT_EQ(first->finished, c.firstStopped);
    if (c.firstStopped) {
      EXPECT_EQ(first->stopReason, SND_STOP_LIMIT);
    }
  }
}

TEST_F(VoicesTest, PerGameObjectLimitsCountEachObjectApart) {
  SoundDef s{0x100};
  s.maxInstances = 1;
  s.behaviour = 1;  // across objects bit clear: one limit per game object
  Load({s});
  PlaySound(0x100, 100);
  PlaySound(0x100, 200);
  EXPECT_EQ(Running(), 2u);
  PlaySound(0x100, 100);
  auto v = Voices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0]->finished);   // object 100's older voice
  EXPECT_FALSE(v[1]->finished);  // object 200 untouched
  EXPECT_FALSE(v[2]->finished);
}

TEST_F(VoicesTest, GlobalLimitHeldByContinueToPlayVoices) {
  SND::SoundEngine::SetVoiceLimit(4, 1);
  SoundDef keep{0x100};
  SoundDef kill{0x200};
  kill.priority = 80;
  kill.behaviour = 1;
  SoundDef virt{0x300};
  virt.priority = 80;
  virt.behaviour = 2;
  Load({keep, kill, virt});
  for (int i = 0; i < 4; ++i) PlaySound(0x100);
  EXPECT_EQ(Voices().size(), 4u);
  // No candidate may be stopped: a killable voice is refused, a voice that
  // may go virtual is created.
  PlaySound(0x200);
  EXPECT_EQ(Voices().size(), 4u);
  PlaySound(0x300);
  EXPECT_EQ(Voices().size(), 5u);
  EXPECT_EQ(Running(), 5u);
  SND::SoundEngine::SetVoiceLimit(256, 1);
}

TEST_F(VoicesTest, GlobalLimitStopsTheLowestKillableVoice) {
  SND::SoundEngine::SetVoiceLimit(2, 1);
  SoundDef low{0x100};
  low.priority = 20;
  low.behaviour = 1;
  SoundDef high{0x200};
  high.priority = 90;
  high.behaviour = 1;
  Load({low, high});
  PlaySound(0x100);
  PlaySound(0x200);
  PlaySound(0x200);
  auto v = Voices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0]->finished);
  EXPECT_EQ(v[0]->stopReason, SND_STOP_GLOBAL_LIMIT);
  // A lower priority than every voice present is refused.
  PlaySound(0x100);
  EXPECT_EQ(Voices().size(), 3u);
  SND::SoundEngine::SetVoiceLimit(256, 1);
}

TEST_F(VoicesTest, MemoryThresholds) {
  SoundDef low{0x100};
  low.priority = 20;
  SoundDef high{0x200};
  high.priority = 90;
  Load({low, high});
  const float saved = g_snd.settings.fDefaultPoolRatioThreshold;
  // A ratio of 1.0 never trips.
  g_snd.settings.fDefaultPoolRatioThreshold = 1.0f;
  for (int i = 0; i < 3; ++i) PlaySound(0x100);
  EXPECT_EQ(Running(), 3u);
  // A tiny ratio always trips: a higher priority stops the lowest voice, a
  // lower one is refused.
  g_snd.settings.fDefaultPoolRatioThreshold = 1e-9f;
  PlaySound(0x200);
  auto v = Voices();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(Running(), 3u);
  uint32_t memoryStops = 0;
  for (CSndPBI* x : v) memoryStops += x->finished && x->stopReason == SND_STOP_MEMORY;
  EXPECT_EQ(memoryStops, 1u);
  PlaySound(0x100);
  EXPECT_EQ(Voices().size(), 4u);
  g_snd.settings.fDefaultPoolRatioThreshold = saved;
}

TEST_F(VoicesTest, BelowTheVolumeThresholdOnlyKillableVoicesAreRefused) {
  SND::SoundEngine::SetVoiceVolumeThreshold(-20.0f, 1);
  SoundDef quietKill{0x100};
  quietKill.volume = -40;
  quietKill.behaviour = 1;
  SoundDef quietVirtual{0x200};
  quietVirtual.volume = -40;
  quietVirtual.behaviour = 2;
  SoundDef loud{0x300};
  loud.behaviour = 1;
  Load({quietKill, quietVirtual, loud});
  std::vector<uint32_t> refusals;
  static std::vector<uint32_t>* sink;
  sink = &refusals;
  SndSetVoiceTrace([](const char* what, const CSndPBI*, SndUniqueID, SndGameObjectID, SndPlayingID, uint32_t reason) {
    if (!strcmp(what, "refused")) sink->push_back(reason);
  });
  PlaySound(0x100);
  PlaySound(0x200);
  PlaySound(0x300);
  SndSetVoiceTrace(nullptr);
  SND::SoundEngine::SetVoiceVolumeThreshold(-96.3f, 1);
  auto v = Voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->GetNodeID(), 0x200u);
  EXPECT_EQ(v[1]->GetNodeID(), 0x300u);
  EXPECT_EQ(refusals, std::vector<uint32_t>{SND_REFUSED_THRESHOLD});
}

TEST_F(VoicesTest, PerFrameLimitPassSendsTheLowestVoiceOverTheLimit) {
  SoundDef s{0x100};
  s.maxInstances = 2;
  s.limitBits = 2 | 4;  // use virtual, across objects
  s.behaviour = 2;
  Load({s});
  for (int i = 0; i < 3; ++i) PlaySound(0x100);
  auto v = Voices();
  ASSERT_EQ(v.size(), 3u);
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  // Without newest-first the oldest of equal priorities sorts last and goes
  // over the limit (to be made virtual), not stopped.
  EXPECT_TRUE(v[0]->overLimit);
  EXPECT_FALSE(v[0]->finished);
  EXPECT_FALSE(v[1]->overLimit);
  EXPECT_FALSE(v[2]->overLimit);
}

TEST_F(VoicesTest, MoreThan64DeferredCommandsUsePoolEntriesAndReturnThem) {
  Load({{0x100}});
  for (int i = 0; i < 70; ++i) PlaySound(0x100);
  auto v = Voices();
  ASSERT_EQ(v.size(), 70u);
  {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* x : v) x->OnVoiceStarted(10.0f);
    EXPECT_EQ(SndDeferredCommandsAllocated(), 6u);
  }
  Frames(1);
  EXPECT_EQ(SndDeferredCommandsAllocated(), 0u);
  for (CSndPBI* x : v) EXPECT_TRUE(x->startedInLower);
  {
    CSndScopedLock hold(SndGlobalLock());
    for (CSndPBI* x : v) x->DetachSourceAndNotifyEnd(1);
  }
  Frames(1);
  EXPECT_TRUE(Voices().empty());
  EXPECT_EQ(SndDeferredCommandsAllocated(), 0u);
}

// A voice whose media another loaded bank also holds plays on from that
// copy when its own bank goes.
TEST_F(VoicesTest, UnloadingABankMovesItsVoicesToACopyAnotherBankHolds) {
  constexpr uint32_t kCopyBank = kBank + 1;
  CSndPBI* v = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartMediaVoice(&v));
  const uint8_t* first = v->media;
  BankWriter copy(kCopyBank);
  copy.addMedia(0x77, kMedia);
  ASSERT_EQ(LoadMemory(copy.build(), kCopyBank), SND_Success);
  std::atomic<bool> done{false};
  std::thread unload([&] {
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
    done = true;
  });
  for (int i = 0; i < 100000 && !done; ++i) {
    Frames(1);
    EndFinished();
  }
  unload.join();
  ASSERT_EQ(Voices().size(), 1u);
  EXPECT_FALSE(v->finished);
  ASSERT_NE(v->media, nullptr);
  EXPECT_NE(v->media, first);
  EXPECT_EQ(memcmp(v->media, kMedia.data(), kMedia.size()), 0);
  End(v);
}

TEST_F(VoicesTest, UnloadingABankStopsItsVoicesBeforeTheBankGoes) {
  CSndPBI* v = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartMediaVoice(&v));
  // The unload waits for the voice to let the data go; the lower engine
  // ends the voice once it is stopped.
  std::atomic<bool> done{false};
  SNDRESULT result = SND_Fail;
  std::thread unload([&] {
    result = UnloadMemory(kBank);
    done = true;
  });
  bool stoppedWhileLoaded = false;
  // Frames are granted until the unload, on its own thread, has gone through.
  for (int i = 0; i < 100000 && !done; ++i) {
    Frames(1);
    CSndScopedLock hold(SndGlobalLock());
    if (SndVoiceCount() && v->finished && !done) {
      stoppedWhileLoaded = v->playFadeGain == 0.0f && v->media != nullptr;
      v->DetachSourceAndNotifyEnd(1);
    }
  }
  unload.join();
  EXPECT_EQ(result, SND_Success);
  EXPECT_TRUE(stoppedWhileLoaded);
  EXPECT_TRUE(Voices().empty());
}

// --- buses -----------------------------------------------------------------------

constexpr uint32_t kDucker = 0xB100;
constexpr uint32_t kDucked = 0xB200;

BusBody Ducker(int32_t recoveryMs, std::vector<sndcontent::BusDuck> ducks) {
  BusBody b;
  b.parent = kMaster;
  b.recoveryMs = recoveryMs;
  b.ducks = std::move(ducks);
  return b;
}

float DuckOf(uint32_t bus) {
  CSndScopedLock hold(SndGlobalLock());
  return SndBusDuckTotal(static_cast<CSndBusNode*>(HierarchyTest::Node(bus, true)), 0);
}

TEST_F(VoicesTest, ABusDucksItsTargetHoldsWhileWaitingAndRecovers) {
  BusBody ducked;
  ducked.parent = kMaster;
  SoundDef s{0x100};
  s.bus = kDucker;
  Load({s}, {{kDucked, ducked}, {kDucker, Ducker(200, {{kDucked, -12.0f, 100, 100, 4, 0}})}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  Frames(1);
  const float early = DuckOf(kDucked);
  EXPECT_LT(early, 0.0f);
  EXPECT_GT(early, -12.0f);
  Frames(6);
  EXPECT_FLOAT_EQ(DuckOf(kDucked), -12.0f);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_FLOAT_EQ(SndBusCachedVoiceVolume(static_cast<CSndBusNode*>(Node(kDucked, true))), -12.0f);
    EXPECT_TRUE(SndBusIsDucked(static_cast<CSndBusNode*>(Node(kDucked, true))));
  }
  End(v);
  // Waiting for recovery (200 ms, about 10 frames): the duck holds.
  Frames(5);
  EXPECT_FLOAT_EQ(DuckOf(kDucked), -12.0f);
  EXPECT_EQ(SndBusDuckState(static_cast<CSndBusNode*>(Node(kDucker, true))), uint32_t(SND_DUCK_WAITING));
  Frames(20);
  EXPECT_FLOAT_EQ(DuckOf(kDucked), 0.0f);
  EXPECT_EQ(SndBusDuckState(static_cast<CSndBusNode*>(Node(kDucker, true))), uint32_t(SND_DUCK_IDLE));
}

TEST_F(VoicesTest, ARecoveryShorterThanAFrameUnducksAtOnceAndTheLaterEntryWins) {
  BusBody ducked;
  ducked.parent = kMaster;
  SoundDef s{0x100};
  s.bus = kDucker;
  // Two entries for one target: the later values stay.
  Load({s}, {{kDucked, ducked},
             {kDucker, Ducker(10, {{kDucked, -6.0f, 0, 0, 4, 0}, {kDucked, -9.0f, 0, 0, 4, 0}})}});
  auto* ducker = static_cast<CSndBusNode*>(Node(kDucker, true));
  ASSERT_EQ(ducker->duckCount, 1u);
  EXPECT_EQ(ducker->recoverySamples, 0u);
  PlaySound(0x100);
  EXPECT_FLOAT_EQ(DuckOf(kDucked), -9.0f);
  End(Voices().at(0));
  EXPECT_FLOAT_EQ(DuckOf(kDucked), 0.0f);
}

TEST_F(VoicesTest, BusVolumesReachTheVoiceAndUnmuteRestoresTheModificationGain) {
  BusBody sfx;
  sfx.parent = kMaster;
  sfx.properties = {propF(0, -6.0f)};
  sfx.bitsB = 8;  // muted by the global flag
  SoundDef s{0x100};
  s.bus = 0xB300;
  Load({s}, {{0xB300, sfx}});
  PlaySound(0x100);
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_FLOAT_EQ(v->GetOutputBusVolume(), -6.0f);
  auto* bus = static_cast<CSndBusNode*>(Node(0xB300, true));
  // A state or value action left the bus a gain of 0.5.
  auto* mods = SndNew<SndModRecord>(SND::DefaultPoolId());
  SndStateValue half = {};
  half.value = 0.5f;
  ASSERT_EQ(SndPropBundle::Put(&mods->values, 10, &half, sizeof half), SND_Success);
  bus->globalMods = mods;
  SndMuteFlaggedBuses();
  EXPECT_EQ(v->GainMultiplier(), 0.0f);
  SndUnmuteFlaggedBuses();
  EXPECT_FLOAT_EQ(v->GainMultiplier(), 0.5f);
}

// The records that reach what an event plays: a pause, resume, seek and
// stop of the event's play action for one game object or all, and the mute
// of the flagged buses. Each record gives its event reference back.
TEST_F(VoicesTest, EventRecordsReachWhatTheEventPlaysAndTheMuteRecordSilencesFlaggedBuses) {
  BusBody flagged;
  flagged.parent = kMaster;
  flagged.bitsB = 8;  // muted by the global flag
  SoundDef a{0x100};
  a.bus = 0xB300;
  Load({a, {0x200}}, {{0xB300, flagged}});
  PlaySound(0x100, 100);
  PlaySound(0x100, 200);
  PlaySound(0x200, 100);
  for (CSndPBI* v : Voices()) Started(v);
  CSndIndexedObject* event = g_snd.index->tables[SND_TABLE_EVENTS].FindAndRetain(hashName32("play256"));
  ASSERT_NE(event, nullptr);
  event->Release();  // the bank holds it
  const int32_t refs = event->m_lRef;
  auto voice = [&](uint32_t node, SndGameObjectID obj) -> CSndPBI* {
    for (CSndPBI* v : Voices())
      if (v->GetNodeID() == node && v->gameObj->id == obj) return v;
    return nullptr;
  };
  auto eventAction = [&](uint32_t kind, SndGameObjectID obj) {
    event->AddRef();
    QueueRecord(SND_CMD_EVENT_ACTION, SndCmdEventAction{event, obj, kind, 0, 4, 0});
  };
  eventAction(1, 100);
  EXPECT_TRUE(voice(0x100, 100)->paused);
  EXPECT_FALSE(voice(0x100, 200)->paused);
  EXPECT_FALSE(voice(0x200, 100)->paused);
  eventAction(2, 100);
  EXPECT_FALSE(voice(0x100, 100)->paused);

  event->AddRef();
  QueueRecord(SND_CMD_EVENT_SEEK, SndCmdEventSeek{event, SND_INVALID_GAME_OBJECT, 250.0f, 0, 0, 0, {}});
  EXPECT_EQ(voice(0x100, 100)->seekValue, uint32_t(SndEngineSampleRate() / 4));
  EXPECT_EQ(voice(0x100, 200)->seekValue, uint32_t(SndEngineSampleRate() / 4));
  EXPECT_EQ(voice(0x200, 100)->seekValue, 0u);

  QueueRecord(SND_CMD_MUTE_FLAGGED_BUSES, SndCmdMuteFlaggedBuses{1, {}});
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(voice(0x100, 100)->GainMultiplier(), 0.0f);
    EXPECT_FLOAT_EQ(voice(0x200, 100)->GainMultiplier(), 1.0f);
  }
  QueueRecord(SND_CMD_MUTE_FLAGGED_BUSES, SndCmdMuteFlaggedBuses{0, {}});
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_FLOAT_EQ(voice(0x100, 100)->GainMultiplier(), 1.0f);
  }

  eventAction(0, SND_INVALID_GAME_OBJECT);
  EXPECT_TRUE(voice(0x100, 100)->finished);
  EXPECT_TRUE(voice(0x100, 200)->finished);
  EXPECT_FALSE(voice(0x200, 100)->finished);
  EXPECT_EQ(event->m_lRef, refs) << "every record released its event";
  // Queued and never run: the engine's end releases the event (the pool
  // check at termination fails otherwise).
  event->AddRef();
  QueueRecord(SND_CMD_EVENT_ACTION, SndCmdEventAction{event, 100, 1, 0, 4, 0}, false);
  event->AddRef();
  QueueRecord(SND_CMD_EVENT_SEEK, SndCmdEventSeek{event, 100, 0.5f, 0, 1, 0, {}}, false);
}

TEST_F(VoicesTest, VoicesBelowTheSecondMasterBusReactToCommandsForBoth) {
  SoundDef a{0x100};
  SoundDef b{0x200};
  b.bus = kSecondMaster;
  Load({a, b});
  EXPECT_TRUE(static_cast<CSndBusNode*>(Node(kMaster, true))->busFlags & SND_BUS_PRIMARY_TREE);
  EXPECT_FALSE(static_cast<CSndBusNode*>(Node(kSecondMaster, true))->busFlags & SND_BUS_PRIMARY_TREE);
  PlaySound(0x100);
  PlaySound(0x200);
  ASSERT_EQ(Running(), 2u);
  Post("stop_all");
  EXPECT_EQ(Running(), 0u);
}

TEST_F(VoicesTest, ABusLimitStopsTheOldestVoiceOnTheBus) {
  BusBody limited;
  limited.parent = kMaster;
  limited.maxInstances = 1;
  limited.bitsB = 4;  // limit scope
  SoundDef a{0x100};
  a.bus = 0xB400;
  a.behaviour = 1;
  SoundDef b{0x200};
  b.bus = 0xB400;
  b.behaviour = 1;
  Load({a, b}, {{0xB400, limited}});
  PlaySound(0x100);
  PlaySound(0x200);
  auto v = Voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(v[0]->finished);
  EXPECT_EQ(v[0]->stopReason, SND_STOP_LIMIT);
  EXPECT_FALSE(v[1]->finished);
}

}  // namespace
}  // namespace voices_test
}  // namespace hiertest

namespace hiertest {
namespace voices_test {
namespace {

TEST_F(VoiceTest, AGameParameterChangeReachesThePlayingVoice) {
  constexpr uint32_t kParam = 0x6770;
  BankWriter w(0x47504152);
  w.addBus(0xB0, 0);
  NodeBody b;
  b.overrideBus = 0xB0;
  b.curves.push_back({kParam, 0, 1, 0, 1, 0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}});
  AddPlainSound(w, 0x100, b);
  AddEvent(w, "play", [] {
    ActionDef a;
    a.type = 0x0403;
    a.target = 0x100;
    return a;
  }());
  ASSERT_EQ(LoadMemory(w.build(), 0x47504152), SND_Success);
  AddObject(100);
  Post("play");
  CSndPBI* v = Voices().at(0);
  float before;
  {
    CSndScopedLock hold(SndGlobalLock());
    before = v->Volume();
  }
  SND::SoundEngine::SetRTPC(kParam, 50.0f, 100, 0, 4, false);
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_NEAR(v->Volume() - before, -10.0f, 0.01f);
  // A recomputation from the tree gives the same level.
  const float applied = v->Volume();
  v->MarkParametersDirty(false);
  EXPECT_NEAR(v->Volume(), applied, 0.01f);
}

// The node's left-right pan and centre share are what its voice pans by and
// tells the plug-ins on its path.
TEST_F(VoiceTest, TheNodesPanAndCentreShareReachItsVoice) {
  BankWriter w(0x50414E53);
  w.addBus(0xB0, 0);
  NodeBody b;
  b.overrideBus = 0xB0;
  b.properties = {sndcontent::propF(11, -40.0f), sndcontent::propF(13, 25.0f), sndcontent::propF(14, 60.0f)};
  AddPlainSound(w, 0x100, b);
  AddEvent(w, "play", [] {
    ActionDef a;
    a.type = 0x0403;
    a.target = 0x100;
    return a;
  }());
  ASSERT_EQ(LoadMemory(w.build(), 0x50414E53), SND_Success);
  AddObject(100);
  Post("play");
  CSndPBI* v = Voices().at(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(v->pan[0], -40.0f);
  EXPECT_EQ(v->pan[1], 0.0f);
  EXPECT_EQ(v->pan[2], 25.0f) << "the centre share";
}

}  // namespace
}  // namespace voices_test
}  // namespace hiertest
