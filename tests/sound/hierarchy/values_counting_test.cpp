// Value actions by type and scope, and instance counting up the tree.
#include <math.h>

#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace values_counting_test {
namespace {

using sndcontent::propF;

constexpr uint32_t kBank = 0x56414C53;
constexpr uint32_t kA = 0x101, kB = 0x102, kGroup = 0x200;

TEST_F(HierarchyTest, ValueActionsByTypeAndScope) {
  BankWriter w(kBank);
  NodeBody a;
  a.properties = {propF(0, -3.0f)};
  AddPlainSound(w, kA, a);
  AddPlainSound(w, kB);
  w.addGroupingNode(kGroup, {}, {kA, kB});
  auto value = [](uint16_t type, uint32_t target, float v, uint8_t meaning = 2) {
    ActionDef d;
    d.type = type;
    d.target = target;
    d.value = v;
    d.valueMeaning = meaning;
    return d;
  };
  AddEvent(w, "rel_a", value(0x0A02, kA, -6.0f));
  AddEvent(w, "abs_a", value(0x0A02, kA, -6.0f, 1));
  AddEvent(w, "obj_b", value(0x0A03, kB, -2.0f));
  AddEvent(w, "pitch_b", value(0x0803, kB, 50.0f));
  AddEvent(w, "reset_obj_b", value(0x0B03, kB, 0));
  AddEvent(w, "reset_all", value(0x0B04, 0, 0));
  ActionDef except = value(0x0B08, 0, 0);
  except.exceptions = {{kA, false}};
  AddEvent(w, "reset_except_a", except);
  AddEvent(w, "bus_obj", value(0x0C03, kA, -20.0f));
  AddEvent(w, "mute_a", value(0x0602, kA, 0));
  AddEvent(w, "unmute_a", value(0x0702, kA, 0));
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  CSndRegisteredObj* obj;
  {
    CSndScopedLock hold(SndGlobalLock());
    obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  }
  auto gathered = [&](uint32_t node, CSndRegisteredObj* o) {
    CSndScopedLock hold(SndGlobalLock());
    SndGatheredParams p = {};
    SndRTPCKey key;
    key.gameObj = o;
    Tree(node)->GatherParameters(p, SND_GATHER_ALL, key, false, nullptr, false);
    return p;
  };
  struct Step {
    const char* event;
    float aVolume, bVolumeObj, bPitchObj;
  };
  const Step steps[] = {
      {"rel_a", -9.0f, 0.0f, 0.0f},          // -6 relative on -3
      {"abs_a", -6.0f, 0.0f, 0.0f},          // absolute: the node's own -3 counts in
      {"obj_b", -6.0f, -2.0f, 0.0f},         // this game object only
      {"pitch_b", -6.0f, -2.0f, 50.0f},
      {"bus_obj", -6.0f, -2.0f, 50.0f},      // bus volume has no game-object scope
      {"reset_except_a", -6.0f, 0.0f, 50.0f}, // every modified node but A; volume only
      {"reset_all", -3.0f, 0.0f, 50.0f},
      {"obj_b", -3.0f, -2.0f, 50.0f},
      {"reset_obj_b", -3.0f, 0.0f, 50.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event);
    Post(s.event);
    EXPECT_FLOAT_EQ(gathered(kA, nullptr).volume, s.aVolume);
    EXPECT_FLOAT_EQ(gathered(kB, obj).volume, s.bVolumeObj);
    EXPECT_FLOAT_EQ(gathered(kB, obj).pitch, s.bPitchObj);
    EXPECT_FLOAT_EQ(gathered(kB, nullptr).volume, 0.0f);
  }
  Post("mute_a");
  SndGatheredParams muted = gathered(kA, nullptr);
  ASSERT_EQ(muted.gainCount, 1u);
  EXPECT_EQ(muted.gains[0].gain, 0.0f);
  EXPECT_TRUE(muted.gains[0].global);
  Post("unmute_a");
  EXPECT_EQ(gathered(kA, nullptr).gainCount, 0u);
  CSndScopedLock hold(SndGlobalLock());
  SndGameObjectRelease(obj);
}

TEST_F(HierarchyTest, GameSyncActions) {
  BankWriter init(hashName32("Init"));
  sndcontent::GlobalSettings gs;
  gs.stateGroups.push_back({hashName32("music_state"), 0, {}});
  gs.gameParameters.push_back({hashName32("threat"), 0.0f});
  init.setGlobalSettings(gs);
  ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);
  BankWriter w(kBank);
  ActionDef st;
  st.type = 0x1204;
  st.group = hashName32("music_state");
  st.member = hashName32("battle");
  AddEvent(w, "battle", st);
  ActionDef gp;
  gp.type = 0x1302;
  gp.target = hashName32("threat");
  gp.value = 75.0f;
  gp.valueMeaning = 1;
  AddEvent(w, "threat", gp);
  // Values that are not numbers, as they stand and as drawn from a range.
  gp.value = NAN;
  AddEvent(w, "threat_nan", gp);
  gp.value = 10.0f;
  gp.valueMin = 0.0f;
  gp.valueMax = NAN;
  gp.valueMeaning = 2;
  AddEvent(w, "threat_nan_range", gp);
  ActionDef sw;
  sw.type = 0x1903;
  sw.group = hashName32("intensity");
  sw.member = hashName32("high");
  AddEvent(w, "high", sw);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  Post("battle");
  Post("threat");
  Post("high");
  // A bank's value that is not a number changes nothing.
  Post("threat_nan");
  Post("threat_nan_range");
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(g_snd.states->GetCurrent(hashName32("music_state")), hashName32("battle"));
  // Scope 2 sets the global value even when posted on a game object.
  EXPECT_FLOAT_EQ(g_snd.rtpc->GetValue(hashName32("threat"), SndRTPCKey()), 75.0f);
  CSndRegisteredObj* obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  SndRTPCKey key;
  key.gameObj = obj;
  EXPECT_EQ(g_snd.switches->GetSwitch(hashName32("intensity"), key), hashName32("high"));
  SndGameObjectRelease(obj);
}

TEST_F(HierarchyTest, CountingUpATreeWithLimitScopes) {
  BankWriter w(kBank);
  NodeBody perObject;
  perObject.advancedBits = 8;  // limit scope, per game object
  perObject.maxInstances = 1;
  AddPlainSound(w, kA, perObject);
  AddPlainSound(w, kB);
  NodeBody top;
  top.advancedBits = 4 | 8;  // global limit scope
  top.maxInstances = 2;
  w.addGroupingNode(kGroup, top, {kA, kB});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  AddObject(200);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* o1 = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  CSndRegisteredObj* o2 = SndGameObjectRegistryGet(g_snd.gameObjects, 200);
  auto play = [&](uint32_t node, CSndRegisteredObj* o) {
    SndCountingRecord r = {};
    r.priority = 50;
    r.gameObj = o;
    EXPECT_EQ(Node(node)->IncrementPlayCount(r), SND_Success);
    return r;
  };
  auto stop = [&](uint32_t node, CSndRegisteredObj* o) {
    SndCountingRecord r = {};
    r.gameObj = o;
    Node(node)->DecrementPlayCount(r);
  };
  play(kA, o1);
  play(kA, o2);
  ASSERT_NE(Node(kA)->activity, nullptr);
  EXPECT_EQ(Node(kA)->activity->objectCount, 2u);
  EXPECT_TRUE(limited.empty()) << "first instances of each object are never limited";
  SndCountingRecord second = play(kA, o1);
  // A counted the instance for object 100 (its limit of 1 is passed); the
  // group did not count it again.
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_EQ(limited[0].node, kA);
  EXPECT_EQ(limited[0].maximum, 1);
  EXPECT_EQ(Node(kGroup)->activity->instanceCount, 0u);
  EXPECT_EQ(Node(kGroup)->activity->playCount, 3u);
  // B counts at the group: two fit, the third is over the global limit.
  play(kB, o1);
  play(kB, o1);
  EXPECT_EQ(limited.size(), 1u);
  play(kB, o2);
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_EQ(limited[1].node, kGroup);
  // Virtual instances leave room: a voice returning from virtual applies
  // the limit again with priority 101.
  SndCountingRecord v = {};
  v.gameObj = o2;
  Node(kB)->IncrementVirtualCount(v);
  EXPECT_EQ(Node(kGroup)->activity->virtualCount, 1);
  SndCountingRecord back = {};
  back.gameObj = o2;
  back.returningFromVirtual = 1;
  Node(kB)->DecrementVirtualCount(back);
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_FLOAT_EQ(limited[2].priority, 101.0f);
  (void)second;
  // Everything stops: the activity records go once every count is 0.
  for (auto o : {o1, o2}) stop(kA, o);
  stop(kA, o1);
  for (auto o : {o1, o1, o2}) stop(kB, o);
  EXPECT_EQ(Node(kA)->activity, nullptr);
  EXPECT_EQ(Node(kB)->activity, nullptr);
  EXPECT_EQ(Node(kGroup)->activity, nullptr);
  SndGameObjectRelease(o1);
  SndGameObjectRelease(o2);
}

TEST_F(HierarchyTest, DrivenMaximumIsIgnoredWhileTheStoredOneIsZero) {
  const uint32_t param = hashName32("max_voices");
  BankWriter init(hashName32("Init"));
  sndcontent::GlobalSettings gs;
  gs.gameParameters.push_back({param, 1.0f});
  init.setGlobalSettings(gs);
  ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);
  for (uint16_t stored : {0, 5}) {
    SCOPED_TRACE(stored);
    BankWriter w(kBank);
    NodeBody b;
    b.advancedBits = 4 | 8;
    b.maxInstances = stored;
    b.curves = {{param, 0, 1, 9, 4, 0, {{0, 0, 4}, {10, 10, 4}}}};
    AddPlainSound(w, kA, b);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    limited.clear();
    {
      CSndScopedLock hold(SndGlobalLock());
      SndCountingRecord r1 = {}, r2 = {};
      Node(kA)->IncrementPlayCount(r1);
      Node(kA)->IncrementPlayCount(r2);
      EXPECT_EQ(Node(kA)->activity->global.maximum, stored ? 1 : 0);
      EXPECT_EQ(limited.size(), stored ? 1u : 0u);
      SndCountingRecord d = {};
      Node(kA)->DecrementPlayCount(d);
      d = {};
      Node(kA)->DecrementPlayCount(d);
      EXPECT_EQ(Node(kA)->activity, nullptr);
    }
    ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

// A per-game-object limit whose maximum a game parameter drives (the
// curve passes the value on), with the stored maximum 5.
class DrivenMaximumTest : public HierarchyTest {
 protected:
  const uint32_t param = hashName32("max_voices");
  void SetUp() override {
    HierarchyTest::SetUp();
    BankWriter init(hashName32("Init"));
    sndcontent::GlobalSettings gs;
    gs.gameParameters.push_back({param, 1.0f});
    init.setGlobalSettings(gs);
    ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);
    ASSERT_NO_FATAL_FAILURE(LoadSound(8));
    AddObject(100);
    AddObject(200);
  }
  // The sound with its limit bits: 8 per game object, 4 | 8 global.
  void LoadSound(uint8_t bits) {
    BankWriter w(kBank);
    NodeBody b;
    b.advancedBits = bits;
    b.maxInstances = 5;
    b.curves = {{param, 0, 1, 9, 4, 0, {{-100, -100, 4}, {100000, 100000, 4}}}};
    AddPlainSound(w, kA, b);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  }
  void Set(float value, SndGameObjectID obj = SND_INVALID_GAME_OBJECT) {
    SND::SoundEngine::SetRTPC(param, value, obj, 0, 4, false);
    Frames(0);
  }
  // Counts (or, with `stop`, uncounts) an instance on the game object.
  void Count(SndGameObjectID id, bool stop = false) {
    CSndScopedLock hold(SndGlobalLock());
    CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, id);
    SndCountingRecord r = {};
    r.gameObj = o;
    if (stop) Node(kA)->DecrementPlayCount(r);
    else EXPECT_EQ(Node(kA)->IncrementPlayCount(r), SND_Success);
    SndGameObjectRelease(o);
  }
  // The maximum of the game object's limiter; -1 without one.
  int32_t MaximumOf(SndGameObjectID id) {
    CSndScopedLock hold(SndGlobalLock());
    const SndActivityRecord* a = Node(kA)->activity;
    for (uint32_t i = 0; a && i < a->objectCount; ++i)
      if (a->objects[i].gameObj->id == id) return a->objects[i].limiter->maximum;
    return -1;
  }
};

// Values past the 16-bit maximum, or below 0, stop at the limits, when the
// limiter is made and when the value changes.
TEST_F(DrivenMaximumTest, ADrivenMaximumSaturates) {
  const struct {
    float value;
    int32_t maximum;
  } cases[] = {{3.0f, 3}, {70000.0f, 65535}, {-5.0f, 0}, {65535.5f, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Set(c.value);
    Count(100);
    EXPECT_EQ(MaximumOf(100), c.maximum) << "made";
    Set(1.0f);
    EXPECT_EQ(MaximumOf(100), 1);
    Set(c.value);
    EXPECT_EQ(MaximumOf(100), c.maximum) << "changed";
    Count(100, true);
    EXPECT_EQ(MaximumOf(100), -1);
  }
}

// A global limit follows the value for every game object, not one game
// object's own.
TEST_F(DrivenMaximumTest, AGlobalLimitTakesOnlyTheGlobalValue) {
  ASSERT_EQ(UnloadMemory(kBank), SND_Success);
  ASSERT_NO_FATAL_FAILURE(LoadSound(4 | 8));
  Count(100);
  auto global = [&] {
    CSndScopedLock hold(SndGlobalLock());
    return int32_t(Node(kA)->activity->global.maximum);
  };
  EXPECT_EQ(global(), 1);
  Set(7.0f, 200);
  EXPECT_EQ(global(), 1);
  Set(3.0f);
  EXPECT_EQ(global(), 3);
  Count(100, true);
}

// A change for every game object leaves the limiter of one that holds its
// own value alone; a change for one game object reaches only its limiter.
TEST_F(DrivenMaximumTest, AGlobalChangeSkipsGameObjectsWithTheirOwnValue) {
  Count(100);
  Count(200);
  Set(7.0f, 200);
  EXPECT_EQ(MaximumOf(100), 1);
  EXPECT_EQ(MaximumOf(200), 7);
  Set(3.0f);
  EXPECT_EQ(MaximumOf(100), 3);
  EXPECT_EQ(MaximumOf(200), 7);
  Count(100, true);
  Count(200, true);
}

}  // namespace
}  // namespace values_counting_test
}  // namespace hiertest

namespace hiertest {
namespace values_counting_test {
namespace {

TEST_F(HierarchyTest, BusesCountWhatPlaysUnderThemUpTheirChain) {
  BankWriter w(kBank);
  w.addBus(0xB1, 0);
  w.addBus(0xB2, 0xB1);
  NodeBody s;
  s.overrideBus = 0xB2;
  AddPlainSound(w, kA, s);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  SndCountingRecord r = {};
  r.flags = 1;  // count on the override bus too
  ASSERT_EQ(Node(kA)->IncrementPlayCount(r), SND_Success);
  ASSERT_NE(Node(0xB2, true)->activity, nullptr);
  EXPECT_EQ(Node(0xB2, true)->activity->playCount, 1);
  EXPECT_EQ(Node(0xB1, true)->activity->playCount, 1);
  // The sound registered as an active child of its bus.
  EXPECT_EQ(Node(0xB2, true)->activity->childCount, 1u);
  SndCountingRecord d = {};
  d.flags = 1;
  Node(kA)->DecrementPlayCount(d);
  EXPECT_EQ(Node(kA)->activity, nullptr);
  EXPECT_EQ(Node(0xB2, true)->activity, nullptr);
  EXPECT_EQ(Node(0xB1, true)->activity, nullptr);
}

// A sound plays to its own output bus only: a parent's other output bus
// does not count it (nor duck or limit by it).
TEST_F(HierarchyTest, OnlyTheNearestOutputBusCountsAVoice) {
  BankWriter w(kBank);
  w.addBus(0xB1, 0);
  w.addBus(0xB3, 0);
  NodeBody s;
  s.overrideBus = 0xB1;
  AddPlainSound(w, kA, s);
  NodeBody top;
  top.overrideBus = 0xB3;
  w.addGroupingNode(kGroup, top, {kA});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_EQ(Node(kA)->parent, Node(kGroup));
  SndCountingRecord r = {};
  r.flags = 3;  // as a voice counts
  ASSERT_EQ(Node(kA)->IncrementPlayCount(r), SND_Success);
  ASSERT_NE(Node(0xB1, true)->activity, nullptr);
  EXPECT_EQ(Node(0xB1, true)->activity->playCount, 1);
  const SndActivityRecord* other = Node(0xB3, true)->activity;
  EXPECT_EQ(other ? other->playCount : 0, 0) << "the parent's bus counted a voice it does not hear";
  SndCountingRecord d = {};
  d.flags = 3;
  Node(kA)->DecrementPlayCount(d);
  EXPECT_EQ(Node(0xB1, true)->activity, nullptr);
}

}  // namespace
}  // namespace values_counting_test
}  // namespace hiertest
