// What mix buses ask of their bus nodes, the mixer plug-in of a bus, the
// value a bus publishes to a game parameter, the bus callbacks, and the
// master buses chosen again by the next bank after the master bus went.
#include "sound/core/SndPluginInterfaces.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndStates.h"
#include "sound/hierarchy/SndBusContext.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace bus_context_test {
namespace {

using sndcontent::BusBody;
using sndcontent::propF;

// Loads a small bus tree with one sound below it and checks the free functions that read a bus,
// set its mixer plug-in, publish a value from it to a game parameter and call what is registered
// for its ID. The tree runs kUnder, kPlain, kMixing, kMaster from the bottom up, so a walk to the
// parent has both a plain bus to pass and a mix bus to stop at. The last two tests unload the tree
// to take the master bus away and look at what the next bank finds. Banks are loaded without the
// global lock held; bus nodes are read with it.
constexpr uint32_t kBank = 0x42555343;
constexpr uint32_t kMaster = 0xB1, kPlain = 0xB2, kMixing = 0xB3, kAux = 0xB4, kUnder = 0xB5;
constexpr uint32_t kSound = 0x71;

// Counts the effect changes the lower engine is told of, per voice.
struct EffectsSpy final : CSndLowerEngineVoices {
  // Commands still go to the stub, so voices behave as usual while the spy is installed and only
  // effect changes are recorded.
  SNDRESULT PostVoiceCommand(CSndPBI* v, uint32_t c) override { return SndLowerEngineStubInstance()->PostVoiceCommand(v, c); }
  void PurgeVoiceCommands(CSndPBI* v) override { SndLowerEngineStubInstance()->PurgeVoiceCommands(v); }
  void OnVoiceEffectsChanged(CSndPBI* v) override { told.push_back(v); }
  std::vector<CSndPBI*> told;
};

class BusContextTest : public VoiceTest {
 protected:
  // Each bus is written after its parent. kMixing has a channel config and counts as a mix bus,
  // kPlain has none and does not. The sound is routed to kUnder, so a change on kPlain or above
  // concerns its voice. The master's -3 is property 0, not the property 5 that the other two use,
  // and must stay out of the sums read later.
  void SetUp() override {
    VoiceTest::SetUp();
    BankWriter w(kBank);
    BusBody master;
    master.properties = {propF(0, -3.0f)};
    w.addBus(kMaster, master);
    BusBody mixing;
    mixing.parent = kMaster;
    mixing.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    mixing.properties = {propF(5, -2.0f)};
    w.addBus(kMixing, mixing);
    BusBody plain;
    plain.parent = kMixing;
    plain.properties = {propF(5, -1.0f)};
    plain.maxInstances = 0;
    w.addBus(kPlain, plain);
    BusBody under;
    under.parent = kPlain;
    w.addBus(kUnder, under);
    w.addBus(kAux, kMaster, true);
    NodeBody s;
    s.overrideBus = kUnder;
    AddPlainSound(w, kSound, s);
    ActionDef play;
    play.type = 0x0403;
    play.target = kSound;
    AddEvent(w, "play", play);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  static CSndBusNode* Bus(uint32_t id) { return static_cast<CSndBusNode*>(Node(id, true)); }
};

TEST_F(BusContextTest, ContextAccessors) {
  CSndScopedLock hold(SndGlobalLock());
  CSndBusNode *under = Bus(kUnder), *mixing = Bus(kMixing), *aux = Bus(kAux);
  ASSERT_TRUE(under && mixing && aux);
  EXPECT_EQ(SndBusCtxGetParentMixingBus(under), mixing) << "the plain bus between them mixes nothing";
  EXPECT_EQ(SndBusCtxGetParentMixingBus(mixing), Bus(kMaster));
  EXPECT_EQ(SndBusCtxGetParentMixingBus(nullptr), nullptr);
  EXPECT_EQ(SndBusCtxGetID(under), kUnder);
  EXPECT_EQ(SndBusCtxGetID(nullptr), 0u);
  EXPECT_EQ(SndBusCtxGetChannelConfig(mixing), SND_CHANNEL_CONFIG_STEREO);
  EXPECT_TRUE(SndBusCtxIsAuxBus(aux));
  EXPECT_FALSE(SndBusCtxIsAuxBus(under));
  EXPECT_FALSE(SndBusCtxIsAuxBus(nullptr));
  // Without the second argument the sum stops at the mix bus: -1 + -2 = -3. With it the walk goes
  // on to the master, which adds 0; if the master's property 0 were counted, the answer would be
  // -6.
  EXPECT_NEAR(SndBusCtxQueryValue(under, false), -3.0f, 1e-4) << "the plain bus's -1 and the mixing bus's -2";
  EXPECT_NEAR(SndBusCtxQueryValue(under, true), -3.0f, 1e-4) << "the master sets no bus volume";
  EXPECT_EQ(SndBusCtxQueryValue(nullptr, false), 0.0f);
  // Starts as true so that the check below proves the call writes the flag even for a null bus.
  bool bypassed = true;
  EXPECT_EQ(SndBusCtxGetEffect(nullptr, 0, &bypassed), 0u);
  EXPECT_FALSE(bypassed);
  EXPECT_FALSE(SndBusCtxAreEffectsBypassed(under));
  EXPECT_EQ(SndBusCtxGetPropertyEffect(nullptr), -1);
}

TEST_F(BusContextTest, MixerPluginStampsAndTheVoicesTold) {
  Post("play");
  auto voices = Voices();
  ASSERT_EQ(voices.size(), 1u);
  EffectsSpy spy;
  // The spy lives on this test's stack, so it has to be taken out again at the end, before it is
  // destroyed.
  SndSetLowerEngineVoices(&spy);
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndBusNode* plain = Bus(kPlain);
    EXPECT_FALSE(SndBusCtxHasMixerPlugin(plain));
    EXPECT_FALSE(plain->IsMixingBus());
    ASSERT_EQ(SndBusSetMixerPlugin(plain, 0x9001, true, 5), SND_Success);
    EXPECT_TRUE(SndBusCtxHasMixerPlugin(plain));
    EXPECT_TRUE(plain->IsMixingBus()) << "a mixer plug-in makes a mix bus";
    EXPECT_EQ(spy.told, voices) << "the voice below heard of it";
    // The last argument is a stamp that orders the changes. 4 is older than the 5 already stored,
    // so neither the plug-in nor its shareset flag may change, and no voice is told.
    SndBusSetMixerPlugin(plain, 0x9002, false, 4);
    bool shareset = false;
    EXPECT_EQ(SndBusCtxGetMixerPlugin(plain, &shareset), 0x9001u) << "an older change is ignored";
    EXPECT_TRUE(shareset);
    // Stamp 6 is newer and accepted, but the plug-in and the flag are the same as before, so the
    // voices are not told a second time.
    SndBusSetMixerPlugin(plain, 0x9001, true, 6);
    EXPECT_EQ(spy.told.size(), 1u) << "the same plug-in again changes nothing";
    SndBusSetMixerPlugin(plain, 0, false, 7);
    EXPECT_FALSE(SndBusCtxHasMixerPlugin(plain));
    EXPECT_EQ(spy.told.size(), 2u);
    // Stamp 1 is below the 7 of the removal and would be ignored if that stamp had been kept.
    SndBusSetMixerPlugin(plain, 0x9003, false, 1);
    EXPECT_TRUE(SndBusCtxHasMixerPlugin(plain)) << "removing it forgot the stamp";
  }
  SndSetLowerEngineVoices(nullptr);
}

TEST_F(BusContextTest, PublishedValueIsClamped) {
  CSndScopedLock hold(SndGlobalLock());
  CSndBusNode* plain = Bus(kPlain);
  const uint32_t param = 4242;
  SndBusPublishValueToGameParameter(plain, 50.0f);
  EXPECT_EQ(g_snd.rtpc->GetValue(param, SndRTPCKey()), 0.0f) << "no parameter named: nothing set";
  // The property holds the ID of the parameter as an integer in its four bytes, not as a float, so
  // it is put in through an int32_t.
  const int32_t named = int32_t(param);
  ASSERT_EQ(SndPropBundle::Put(&plain->props, 29, &named, 4), SND_Success);
  struct Case {
    float value, expected;
  };
  // With no range set on the bus the limits are 0 and 200, so -5 becomes 0 and 500 becomes 200.
  // Properties 30 and 31 then narrow them to 10 and 20, and 50 becomes 20.
  for (const Case& k : {Case{50.0f, 50.0f}, Case{-5.0f, 0.0f}, Case{500.0f, 200.0f}}) {
    SndBusPublishValueToGameParameter(plain, k.value);
    EXPECT_EQ(g_snd.rtpc->GetValue(param, SndRTPCKey()), k.expected) << k.value;
  }
  const float lo = 10.0f, hi = 20.0f;
  SndPropBundle::Put(&plain->props, 30, &lo, 4);
  SndPropBundle::Put(&plain->props, 31, &hi, 4);
  SndBusPublishValueToGameParameter(plain, 50.0f);
  EXPECT_EQ(g_snd.rtpc->GetValue(param, SndRTPCKey()), 20.0f);
}

// The callbacks are lambdas without captures, so what they hear has to go to static members. These
// outlive a test, which is why the record count is set to 0 before use.
struct Heard {
  static inline int records = 0;
  static inline uint32_t flags = 0;
  static inline SndChannelConfig config = 0;
};

TEST_F(BusContextTest, CallbackRegistry) {
  Heard::records = 0;
  auto onRecord = [](SndBusCallbackRecord* r) { Heard::records += int(r->uReserved0); };
  auto onMeter = [](SND::ISndPluginMeter*, SndChannelConfig c, uint32_t f) {
    Heard::config = c;
    Heard::flags = f;
  };
  SndBusCallbackRecord three;
  three.uReserved0 = 3;
  // Nothing is registered yet, and the call says so by its result instead of failing.
  EXPECT_FALSE(SndBusCallbackRegistryInvoke(kPlain, &three));
  EXPECT_FALSE(SndBusCallbackRegistryHasCallback(kPlain));
  ASSERT_EQ(SndBusCallbackRegistrySet(kPlain, onRecord), SND_Success);
  ASSERT_EQ(SndBusCallbackRegistrySetMeter(kMixing, onMeter, 6), SND_Success);
  EXPECT_TRUE(SndBusCallbackRegistryInvoke(kPlain, &three));
  EXPECT_EQ(Heard::records, 3);
  EXPECT_FALSE(SndBusCallbackRegistryInvoke(kMixing, &three)) << "that bus has a meter callback only";
  EXPECT_TRUE(SndBusCallbackRegistryInvokeWithFlags(kMixing, nullptr, SND_CHANNEL_CONFIG_STEREO));
  EXPECT_EQ(Heard::flags, 6u);
  EXPECT_EQ(Heard::config, SND_CHANNEL_CONFIG_STEREO);
  EXPECT_EQ(SndBusCallbackRegistryGetFlags(kMixing), 6u);
  EXPECT_EQ(SndBusCallbackRegistryGetFlags(kPlain), 0u);
  // Registering again replaces the flags and does not merge them: 6 and 9 combined would read 15.
  SndBusCallbackRegistrySetMeter(kMixing, onMeter, 9);
  EXPECT_EQ(SndBusCallbackRegistryGetFlags(kMixing), 9u) << "replaced";
  SndBusCallbackRegistrySet(kPlain, nullptr);
  EXPECT_FALSE(SndBusCallbackRegistryHasCallback(kPlain));
  EXPECT_TRUE(SndBusCallbackRegistryHasCallback(kMixing));
}

// The first bus read after the master bus went starts the master buses
// anew: a second root left from another bank does not stay second.
TEST_F(BusContextTest, TheNextBankAfterTheMasterBusChoosesTheMastersAnew) {
  // With kMaster already in first place, this parentless bus becomes the second master.
  BankWriter second(0x5EC0);
  second.addBus(0xC1, 0);
  ASSERT_EQ(LoadMemory(second.build(), 0x5EC0), SND_Success);
  CSndBusNode* masters[2];
  {
    CSndScopedLock hold(SndGlobalLock());
    SndGetMasterBuses(masters);
    EXPECT_EQ(masters[0], Bus(kMaster));
    EXPECT_EQ(masters[1], Bus(0xC1));
  }
  // Only the first master's bank goes. The bank of 0xC1 stays loaded, so its bus could still be
  // taken for a master.
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  BankWriter next(0x4E58);
  next.addBus(0xD1, 0);
  ASSERT_EQ(LoadMemory(next.build(), 0x4E58), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  SndGetMasterBuses(masters);
  // The new root takes first place and the second is empty, although 0xC1 still exists.
  EXPECT_EQ(masters[0], Bus(0xD1));
  EXPECT_EQ(masters[1], nullptr);
}

// The master bus takes the state groups nothing uses with it: the bank that
// declares "music_state", loaded again after every bank went, starts it with
// no state.
TEST_F(BusContextTest, StateGroupsGoWithTheMasterBus) {
  // The bank of the fixture goes first, so that the master bus comes from the bank built below and
  // leaves with it.
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  const uint32_t kGroup = sndcontent::hashName32("music_state"), kBattle = sndcontent::hashName32("battle");
  auto init = [&] {
    BankWriter w(0x1A17);
    sndcontent::GlobalSettings gs;
    gs.stateGroups.push_back({kGroup, 0, {}});
    w.setGlobalSettings(gs);
    w.addBus(kMaster, BusBody());
    return w.build();
  };
  ASSERT_EQ(LoadMemory(init(), 0x1A17), SND_Success);
  SND::SoundEngine::ChangeState(kGroup, kBattle, false, false);
  // The state change is queued; a frame has to run before the group shows it.
  Frames(1);
  ASSERT_EQ(g_snd.states->GetCurrent(kGroup), kBattle);
  ASSERT_EQ(UnloadMemory(0x1A17), SND_Success);
  ASSERT_EQ(LoadMemory(init(), 0x1A17), SND_Success);
  // If the group had outlived the unload, it would still be in kBattle here.
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), 0u);
}

}  // namespace
}  // namespace bus_context_test
}  // namespace hiertest
