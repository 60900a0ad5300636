// Modifications that fade over frames, parameter changes reaching the
// sounds that play, event preparation of banks and media, and bodies read
// again.
#include <cstring>

#include "sound/core/SndBankMgr.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace modifications_test {
namespace {

using sndcontent::propF;

constexpr uint32_t kBank = 0x4D4F4453;
constexpr uint32_t kA = 0x101, kB = 0x102, kGroup = 0x200;

// The body of a hierarchy item inside built bank bytes, to patch or to read
// again by hand.
uint8_t* ItemBody(std::vector<uint8_t>& bank, uint32_t id, uint32_t* size) {
  size_t p = 0;
  while (p + 8 <= bank.size()) {
    uint32_t chunk;
    memcpy(&chunk, &bank[p + 4], 4);
    if (memcmp(&bank[p], "HIRC", 4) == 0) {
      uint32_t count;
      memcpy(&count, &bank[p + 8], 4);
      size_t q = p + 12;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t itemSize, itemID;
        memcpy(&itemSize, &bank[q + 1], 4);
        memcpy(&itemID, &bank[q + 5], 4);
        if (itemID == id) {
          *size = itemSize;
          return &bank[q + 5];
        }
        q += 5 + itemSize;
      }
    }
    p += 8 + chunk;
  }
  return nullptr;
}

class ModificationTest : public HierarchyTest {
 protected:
  CSndSoundNode* Sound(uint32_t id) { return static_cast<CSndSoundNode*>(Node(id)); }
  // A sound counted as playing: it and its ancestors are active.
  void StartPlaying(uint32_t id) {
    CSndScopedLock hold(SndGlobalLock());
    SndCountingRecord r = {};
    ASSERT_EQ(Node(id)->IncrementPlayCount(r), SND_Success);
  }
  static ActionDef Value(uint16_t type, uint32_t target, float v, uint8_t meaning, int32_t fadeMs) {
    ActionDef d;
    d.type = type;
    d.target = target;
    d.value = v;
    d.valueMeaning = meaning;
    if (fadeMs) d.properties = {sndcontent::propI(SND_PROP_TRANSITION_TIME, fadeMs)};
    return d;
  }
  float Mod(uint32_t id, CSndRegisteredObj* o = nullptr, uint8_t prop = 0) {
    CSndScopedLock hold(SndGlobalLock());
    return Tree(id)->ModValue(prop, o);
  }
};

TEST_F(ModificationTest, AVolumeChangeFadesOverFramesAndThePlayingSoundsFollowIt) {
  BankWriter w(kBank);
  AddPlainSound(w, kA);
  AddPlainSound(w, kB);
  w.addGroupingNode(kGroup, {}, {kA, kB});
  AddEvent(w, "down", Value(0x0A02, kGroup, -12.0f, 1, 100));
  AddEvent(w, "back_to_minus_6", Value(0x0A02, kGroup, -6.0f, 1, 100));
  AddEvent(w, "at_once", Value(0x0A02, kGroup, -3.0f, 1, 0));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  StartPlaying(kA);

  Post("down");
  EXPECT_FLOAT_EQ(Mod(kGroup), 0.0f) << "a fade starts where the value stands";
  // The value descends frame by frame; the playing sound receives each step
  // as a difference, so what it added up is where the fade stands.
  float last = 0.0f;
  for (int i = 0; i < 2; ++i) {
    Frames(1);
    float now = Mod(kGroup);
    EXPECT_LT(now, last);
    EXPECT_GT(now, -12.0f);
    EXPECT_NEAR(Sound(kA)->paramDeltaSum, now, 1e-4f);
    last = now;
  }
  // Another action while the fade runs retargets it.
  Post("back_to_minus_6");
  for (int i = 0; i < 12; ++i) Frames(1);
  EXPECT_NEAR(Mod(kGroup), -6.0f, 0.02f);
  EXPECT_NEAR(Sound(kA)->paramDeltaSum, Mod(kGroup), 1e-3f);
  EXPECT_EQ(Sound(kA)->lastParamChange.target, 0u);
  EXPECT_EQ(Sound(kA)->lastParamChange.key.gameObj, nullptr);
  EXPECT_EQ(Sound(kB)->paramChangesSeen, 0u) << "a sound that does not play is not told";
  // Without a transition time the change is one step.
  uint32_t seen = Sound(kA)->paramChangesSeen;
  Post("at_once");
  EXPECT_FLOAT_EQ(Mod(kGroup), -3.0f);
  EXPECT_EQ(Sound(kA)->paramChangesSeen, seen + 1);
  EXPECT_NEAR(Sound(kA)->lastParamChange.value, 3.0f, 0.02f);
  SndGatheredParams p = {};
  {
    CSndScopedLock hold(SndGlobalLock());
    Tree(kA)->GatherParameters(p, SND_GATHER_VOLUME, SndRTPCKey(), false, nullptr, false);
  }
  EXPECT_FLOAT_EQ(p.volume, -3.0f);
}

TEST_F(ModificationTest, MuteFadesTheGainOfOneGameObject) {
  BankWriter w(kBank);
  AddPlainSound(w, kA);
  w.addGroupingNode(kGroup, {}, {kA});
  AddEvent(w, "mute", Value(0x0603, kGroup, 0, 1, 100));
  AddEvent(w, "unmute", Value(0x0703, kGroup, 0, 1, 0));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  StartPlaying(kA);
  CSndRegisteredObj* obj;
  {
    CSndScopedLock hold(SndGlobalLock());
    obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  }
  Post("mute");
  Frames(1);
  float first = Sound(kA)->lastGain;
  EXPECT_GT(first, 0.0f);
  EXPECT_LT(first, 1.0f);
  for (int i = 0; i < 8; ++i) Frames(1);
  EXPECT_FLOAT_EQ(Sound(kA)->lastGain, 0.0f);
  EXPECT_FLOAT_EQ(Mod(kGroup, obj, 10), 0.0f);
  EXPECT_FLOAT_EQ(Mod(kGroup, nullptr, 10), 1.0f) << "other game objects keep their gain";
  Post("unmute");
  EXPECT_FLOAT_EQ(Sound(kA)->lastGain, 1.0f);
  CSndScopedLock hold(SndGlobalLock());
  SndGameObjectRelease(obj);
}

// Property changes reach the playing sounds of the subtree unless a sound
// decides the routing group itself, or the target does not apply where the
// change is made.
TEST_F(ModificationTest, PropertyChangesReachTheSoundsThatDoNotOwnTheTarget) {
  BankWriter w(kBank);
  NodeBody ownsSends;
  ownsSends.auxBits = 4;  // decides the user sends
  AddPlainSound(w, kA, ownsSends);
  AddPlainSound(w, kB);
  w.addGroupingNode(kGroup, {}, {kA, kB});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  StartPlaying(kA);
  StartPlaying(kB);
  struct Case {
    uint8_t prop;
    float value;
    uint32_t target;
    bool toA, toB;
  };
  const Case cases[] = {
      {0, -4.0f, 0, true, true},    // volume: everyone
      {18, -2.0f, 56, false, true}, // user send 0: not the sound that owns the sends
      {23, -1.0f, 60, false, false}, // output bus: the group routes to no bus of its own
      {0, -4.0f, 0, false, false},  // the same value again: no change at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.prop));
    uint32_t a = Sound(kA)->paramChangesSeen, b = Sound(kB)->paramChangesSeen;
    {
      CSndScopedLock hold(SndGlobalLock());
      EXPECT_EQ(Tree(kGroup)->SetFloatProperty(c.prop, c.value, 0, 0), SND_Success);
    }
    EXPECT_EQ(Sound(kA)->paramChangesSeen, a + (c.toA ? 1 : 0));
    EXPECT_EQ(Sound(kB)->paramChangesSeen, b + (c.toB ? 1 : 0));
    if (c.toB) {
      EXPECT_EQ(Sound(kB)->lastParamChange.target, c.target);
      EXPECT_FLOAT_EQ(Sound(kB)->lastParamChange.value, c.value);
    }
  }
}

TEST_F(ModificationTest, GameParameterChangesReachNodesByTarget) {
  const uint32_t loud = hashName32("loudness"), prio = hashName32("urgency"), cap = hashName32("crowd");
  BankWriter init(hashName32("Init"));
  sndcontent::GlobalSettings gs;
  gs.gameParameters = {{loud, 50.0f}, {prio, 0.0f}, {cap, 4.0f}};
  init.setGlobalSettings(gs);
  ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);
  BankWriter w(kBank);
  NodeBody group;
  group.advancedBits = 4 | 8;  // a global limit scope
  group.maxInstances = 8;
  group.curves = {{loud, 0, 1, 0, 1, 0, {{0, 0, 4}, {100, -10, 4}}},  // volume
                  {prio, 0, 1, 8, 2, 0, {{0, 0, 4}, {100, 100, 4}}},  // priority
                  {cap, 0, 1, 9, 3, 0, {{0, 0, 4}, {10, 10, 4}}}};    // maximum instances
  AddPlainSound(w, kA);
  w.addGroupingNode(kGroup, group, {kA});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  StartPlaying(kA);
  // Volume: the sound adds what the curve moved by (from -5 to -10).
  SND::SoundEngine::SetRTPC(loud, 100.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(0);
  EXPECT_EQ(Sound(kA)->lastParamChange.target, 0u);
  EXPECT_FLOAT_EQ(Sound(kA)->lastParamChange.value, -5.0f);
  // Priority: the root hands the new value on.
  SND::SoundEngine::SetRTPC(prio, 70.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(0);
  EXPECT_EQ(Sound(kA)->lastParamChange.target, 8u);
  EXPECT_FLOAT_EQ(Sound(kA)->lastParamChange.value, 70.0f);
  // Maximum instances: the limit scope's limiter takes it, the stored
  // maximum stays.
  SND::SoundEngine::SetRTPC(cap, 2.0f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(0);
  ASSERT_NE(Node(kGroup)->activity, nullptr);
  EXPECT_EQ(Node(kGroup)->activity->global.maximum, 2);
  EXPECT_EQ(Node(kGroup)->MaxInstances(), 8u);
}

TEST_F(ModificationTest, PreparedEventsHoldTheirBankAndMedia) {
  BankWriter w(kBank);
  auto wav = sndcontent::makeWavPcm16(48000, 1, sndcontent::sineSamples(440.0f, 48000, 64, 1));
  w.addSound(kA, 7000, uint32_t(wav.size()));
  ActionDef play;
  play.type = 0x0403;
  play.target = kA;
  AddEvent(w, "play", play);
  play.target = 0x999;  // not loaded anywhere
  AddEvent(w, "play_missing", play);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  WriteBank(std::to_string(kBank) + ".smd", wav);
  uint32_t media = Mgr()->MediaCount();
  auto request = [&](uint32_t type, const char* event) {
    SndBankRequest r = {};
    r.type = type;
    r.word1 = 1;
    r.word2 = hashName32(event);
    return RunRequest(r).result;
  };
  // A target that is not loaded fails the preparation and leaves nothing.
  EXPECT_EQ(request(SND_BANKREQ_PREPARE_EVENTS, "play_missing"), SND_Fail);
  EXPECT_EQ(Mgr()->MediaCount(), media);
  // The prepared event and its target outlive their bank; unpreparing lets
  // everything go, the bank's preparation included.
  for (uint32_t undo : {uint32_t(SND_BANKREQ_UNPREPARE_EVENTS), uint32_t(SND_BANKREQ_UNPREPARE_ALL)}) {
    SCOPED_TRACE(undo);
    if (!Node(kA)) ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    ASSERT_EQ(request(SND_BANKREQ_PREPARE_EVENTS, "play"), SND_Success);
    EXPECT_EQ(Mgr()->MediaCount(), media + 1);
    ASSERT_EQ(UnloadMemory(kBank), SND_Success);
    ASSERT_NE(Node(kA), nullptr);
    EXPECT_EQ(Count(SND_TABLE_EVENTS), 1u);
    EXPECT_EQ(request(undo, "play"), SND_Success);
    EXPECT_EQ(Mgr()->MediaCount(), media);
    EXPECT_EQ(AllObjects(), 0u);
  }
}

TEST_F(ModificationTest, ASoundMetAgainIsReadForItsSourceAndRenderedEffectsOnly) {
  // The first bank's source names no media yet (no source type).
  BankWriter first(kBank);
  AddPlainSound(first, kA);
  std::vector<uint8_t> bytes = first.build();
  uint32_t size;
  uint8_t* body = ItemBody(bytes, kA, &size);
  ASSERT_NE(body, nullptr);
  body[4] &= 0xF0;
  ASSERT_EQ(LoadMemory(bytes, kBank), SND_Success);
  ASSERT_EQ(Sound(kA)->source.SourceType(), 0u);

  NodeBody again;
  again.properties = {propF(0, -20.0f)};
  again.effects = {{2, 0x77, false, true}};
  BankWriter second(kBank + 1);
  second.addSound(kA, 4242, 0, again);
  ASSERT_EQ(LoadMemory(second.build(), kBank + 1), SND_Success);
  EXPECT_EQ(Sound(kA)->source.sourceID, 4242u);
  EXPECT_EQ(Sound(kA)->source.SourceType(), 3u);
  ASSERT_NE(Sound(kA)->effects, nullptr);
  EXPECT_EQ(Sound(kA)->effects->slots[2].rendered, 1);
  EXPECT_FLOAT_EQ(Sound(kA)->PropFloat(0), 0.0f) << "the rest of the body is not read again";

  // Now that it has media, a third bank leaves it alone; a rendered effect
  // in a fifth slot would fail.
  NodeBody bad;
  bad.effects = {{4, 0x77, false, true}};
  BankWriter third(kBank + 2);
  third.addSound(kA, 5353, 0, bad);
  EXPECT_EQ(LoadMemory(third.build(), kBank + 2), SND_Success);
  EXPECT_EQ(Sound(kA)->source.sourceID, 4242u);
}

TEST_F(ModificationTest, RenderedEffectInAFifthSlotFailsTheEffectsOnlyReading) {
  BankWriter first(kBank);
  AddPlainSound(first, kA);
  std::vector<uint8_t> bytes = first.build();
  uint32_t size;
  ItemBody(bytes, kA, &size)[4] &= 0xF0;
  ASSERT_EQ(LoadMemory(bytes, kBank), SND_Success);
  NodeBody bad;
  bad.effects = {{4, 0x77, false, true}};
  BankWriter second(kBank + 1);
  second.addSound(kA, 5353, 0, bad);
  EXPECT_EQ(LoadMemory(second.build(), kBank + 1), SND_InvalidParameter);
}

TEST_F(ModificationTest, ChangedLimiterBitsReachTheLimitersOfAPlayingNode) {
  NodeBody plain, flagged;
  plain.advancedBits = 8;  // per game object limit scope
  flagged.advancedBits = 8 | 1 | 2;  // newest first, over-limit voices go virtual
  BankWriter w(kBank);
  AddPlainSound(w, kA, plain);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  BankWriter again(kBank);
  AddPlainSound(again, kA, flagged);
  std::vector<uint8_t> bytes = again.build();
  uint32_t size;
  const uint8_t* body = ItemBody(bytes, kA, &size);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  SndCountingRecord r = {};
  r.gameObj = obj;
  ASSERT_EQ(Node(kA)->IncrementPlayCount(r), SND_Success);
  ASSERT_EQ(SndSoundNodeSetInitialValues(Sound(kA), body, size, false), SND_Success);
  SndActivityRecord* a = Node(kA)->activity;
  ASSERT_EQ(a->objectCount, 1u);
  EXPECT_EQ(a->objects[0].limiter->newestFirst, 1);
  EXPECT_EQ(a->objects[0].limiter->useVirtual, 1);
  EXPECT_EQ(a->global.newestFirst, 1);
  SndCountingRecord d = {};
  d.gameObj = obj;
  Node(kA)->DecrementPlayCount(d);
  SndGameObjectRelease(obj);
}

// Newest-first read again for a node whose voices are playing: its limiter
// sorts them in the new order, and the per-frame pass sends the newest
// over the limit instead of the oldest.
TEST_F(VoiceTest, ANewestFirstChangeSortsThePlayingVoicesAgain) {
  auto bankWith = [&](uint8_t bits) {
    BankWriter w(kBank);
    NodeBody b;
    b.belowThreshold = 2;
    b.maxInstances = 2;
    b.advancedBits = bits;
    AddPlainSound(w, kA, b);
    AddEvent(w, "play", Act(0x0403, kA));
    return w.build();
  };
  ASSERT_EQ(LoadMemory(bankWith(2 | 4), kBank), SND_Success);  // use virtual, one global limit
  AddObject(100);
  for (int i = 0; i < 3; ++i) Post("play");
  const std::vector<CSndPBI*> v = Voices();  // oldest first
  ASSERT_EQ(v.size(), 3u);
  std::vector<uint8_t> again = bankWith(1 | 2 | 4);
  uint32_t size;
  const uint8_t* body = ItemBody(again, kA, &size);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndSoundNodeSetInitialValues(static_cast<CSndSoundNode*>(Node(kA)), body, size, false), SND_Success);
    const SndLimiter& l = Node(kA)->activity->global;
    ASSERT_EQ(l.voiceCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(l.voices[i], v[i]) << i;
  }
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_FALSE(v[0]->overLimit);
  EXPECT_FALSE(v[1]->overLimit);
  EXPECT_TRUE(v[2]->overLimit);
}

TEST_F(ModificationTest, ADrivenBypassDecidesBeforeTheStoredBits) {
  const uint32_t param = hashName32("dry");
  BankWriter init(hashName32("Init"));
  sndcontent::GlobalSettings gs;
  gs.gameParameters = {{param, 0.0f}};
  init.setGlobalSettings(gs);
  ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);
  BankWriter w(kBank);
  NodeBody b;
  b.effects = {{0, 100}, {1, 101}};
  b.bypassBits = 0x03;
  b.curves = {{param, 0, 1, 24, 1, 0, {{0, 0, 4}, {1, 1, 4}}}};  // bypass of slot 0
  AddPlainSound(w, kA, b);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  bool bypassed;
  for (float v : {0.0f, 1.0f}) {
    SND::SoundEngine::SetRTPC(param, v, SND_INVALID_GAME_OBJECT, 0, 4, false);
    Frames(0);
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(SndNodeEffectOfSlot(Node(kA), 0, nullptr, &bypassed), 100u);
    EXPECT_EQ(bypassed, v != 0.0f) << "the game parameter, not the bank bit";
    SndNodeEffectOfSlot(Node(kA), 1, nullptr, &bypassed);
    EXPECT_TRUE(bypassed) << "an undriven slot keeps its bank bit";
  }
}

}  // namespace
}  // namespace modifications_test
}  // namespace hiertest
