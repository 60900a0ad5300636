// Game parameters (scoped values, ramping, fades, subscriptions), states and
// switches, driven frame by frame through the engine thread.
#include <math.h>

#include <vector>

#include "SndTestEngine.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndModulatorSeam.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndSwitches.h"

namespace {

using namespace sndtest;

// Makes a distinct pointer that serves only as part of a key: FakeObj(1) is address 64, FakeObj(2)
// is 128. There is no object behind it, so it suits tests on a bare value table, where keys are
// compared and not followed.
CSndRegisteredObj* FakeObj(uintptr_t n) { return reinterpret_cast<CSndRegisteredObj*>(n * 64); }

// A null object or a playing ID of 0 leaves that part of the key open. Key(nullptr, 6) therefore
// stands for playing ID 6 on any object, and Key(G) for all that plays on G.
SndRTPCKey Key(CSndRegisteredObj* obj, SndPlayingID pid = 0) { return SndRTPCKeyForObject(obj, pid); }

// y = x + 1 over [0, 100].
const SndCurvePoint kPlusOne[] = {{0, 1, SND_CURVE_LINEAR}, {100, 101, SND_CURVE_LINEAR}};
// y = 2x over [0, 100].
const SndCurvePoint kDouble[] = {{0, 0, SND_CURVE_LINEAR}, {100, 200, SND_CURVE_LINEAR}};

// Stands in for a sound node and logs each push it gets. Along with the pushed value it asks the
// manager, from inside the callback, for the previous converted value and the stored raw one, so a
// test can tell in which order the manager notifies and stores.
struct NodeTarget : CSndRtpcNodeTarget {
  struct Change {
    uint32_t param, rtpc;
    float value;
    CSndRegisteredObj* obj;
    // The old value after the curve, while stored below is the raw value the manager returns
    // during the callback. With y = 2x and a change from 3 to 4, a push holds value 8, previous 6
    // and stored 3.
    float previous;
    float stored;
  };
  // Tests clear this to act as a node on which nothing plays, and so check which pushes are
  // withheld.
  bool active = true;
  std::vector<Change> changes;
  uint32_t refreshes = 0;
  bool HasActivePlayback() const override { return active; }
  void OnParamValueChanged(SndRTPCSubscription* s, uint32_t param, uint32_t rtpc, float value, const SndRTPCKey& key,
                           const CSndRtpcOverrideTest*) override {
    // What the subscriber sees of the old value while it is told.
    changes.push_back({param, rtpc, value, key.gameObj, g_snd.rtpc->ConvertedPreviousAdd(s, key, rtpc),
                       g_snd.rtpc->GetValue(rtpc, key)});
  }
  void RefreshParam(uint32_t) override { ++refreshes; }
};

// Stands in for an effect's parameter block. Masking the index with 7 keeps it inside the eight
// slots, so parameters 1 and 9 would share one. The log in sets keeps the order of the pushes,
// which params alone would lose.
struct EffectTarget : CSndRtpcEffectParams {
  float params[8] = {};
  std::vector<float> sets;
  float GetParam(uint32_t p) override { return params[p & 7]; }
  void SetParam(uint32_t p, const void* v, uint32_t) override {
    memcpy(&params[p & 7], v, 4);
    sets.push_back(params[p & 7]);
  }
};

class GameSyncsTest : public EngineTest {
 protected:
  CSndRTPCMgr* M() { return g_snd.rtpc; }
  SndRTPCKey Global() { return SndRTPCKey(); }
  // Takes the lock itself, for reads between frames. When own is given, it tells whether the key
  // holds a value of its own or the result was inherited from a wider key or the default.
  float ValueAt(uint32_t id, const SndRTPCKey& key, bool* own = nullptr) {
    CSndScopedLock hold(SndGlobalLock());
    return M()->GetValue(id, key, own);
  }
  template <class B>
  void Queue(uint16_t type, const B& body) {
    CSndCommandProcessor* p = SndGetCommandProcessor();
    uint32_t size = SND_CMD_HEADER_SIZE + sizeof body;
    uint8_t* rec = SndCommandRingReserve(p, size);
    ASSERT_NE(rec, nullptr);
    memcpy(rec + 4, &body, sizeof body);
    SndCommandRingCommit(p, rec, type, size);
  }
};

// --- value table and keys -----------------------------------------------------

TEST_F(GameSyncsTest, ResolutionFallsBackAlongTheExactBranch) {
  CSndRegisteredObj *G = FakeObj(1), *H = FakeObj(2);
  const SndPlayingID P = 5, Q = 6, R = 7;
  // Four scopes get different numbers, so each result shows which one answered: 1 for everything,
  // 2 for G, 3 for G with P, 4 for Q on any object.
  SndRtpcValueTable t = {};
  *SndRtpcValueTableInsert(&t, Global()) = 1.0f;
  *SndRtpcValueTableInsert(&t, Key(G)) = 2.0f;
  *SndRtpcValueTableInsert(&t, Key(G, P)) = 3.0f;
  *SndRtpcValueTableInsert(&t, Key(nullptr, Q)) = 4.0f;
  // The lookup takes an exact object branch if there is one and does not go back to the open
  // branch later. (G, Q) enters G's branch, finds no Q there and ends with G's own 2. H has no
  // branch, so (H, Q) goes through the open one and gets 4, while (H, R) finds no R there either
  // and falls to the global 1.
  struct Case {
    SndRTPCKey key;
    float expected;
    SndRTPCKey answered;
  } cases[] = {
      {Key(G, P), 3.0f, Key(G, P)},
      {Key(G, Q), 2.0f, Key(G)},  // an exact branch for G exists: (any, Q) is never tried
      {Key(H, Q), 4.0f, Key(nullptr, Q)},
      {Key(H, R), 1.0f, Global()},
  };
  for (const Case& c : cases) {
    // A copy, because the lookup rewrites the key to the scope that answered, which is compared
    // with c.answered below.
    SndRTPCKey k = c.key;
    const float* v = SndRtpcValueTableFind(&t, &k);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, c.expected);
    EXPECT_TRUE(SndRTPCKeyEqual(k, c.answered)) << "answered for " << c.expected;
  }
  SndRtpcValueTableRemove(&t, Global());
  SndRTPCKey k = Key(H, R);
  // The value for Q on any object is still in the table, but it does not apply to R.
  EXPECT_EQ(SndRtpcValueTableFind(&t, &k), nullptr) << "nothing applies: the caller uses the default";
  // Exact lookups report the wider value above and whether narrower ones exist.
  float fallback = 0;
  bool hasFallback, hasChildren;
  // With the global value gone nothing wider than G is left, hence no fallback; the value for (G,
  // P) counts as a child.
  EXPECT_EQ(*SndRtpcValueTableFindExact(&t, Key(G), &fallback, &hasFallback, &hasChildren), 2.0f);
  EXPECT_FALSE(hasFallback);
  EXPECT_TRUE(hasChildren);
  EXPECT_EQ(*SndRtpcValueTableFindExact(&t, Key(G, P), &fallback, &hasFallback, &hasChildren), 3.0f);
  EXPECT_TRUE(hasFallback);
  EXPECT_EQ(fallback, 2.0f);
  // Removing the scope of G takes (G) and (G, P), nothing else.
  SndRtpcValueTableRemoveScope(&t, Key(G));
  EXPECT_EQ(SndRtpcValueTableFindExact(&t, Key(G, P)), nullptr);
  EXPECT_NE(SndRtpcValueTableFindExact(&t, Key(nullptr, Q)), nullptr);
  SndRtpcValueTableClear(&t);
  EXPECT_EQ(t.root.count, 0u);
}

TEST_F(GameSyncsTest, PitchBendExistsAfterInit) {
  bool found;
  CSndScopedLock hold(SndGlobalLock());
  // No test code defines 131, so its entry comes from engine start. The default alone cannot tell
  // a missing parameter from one whose default is 0, as 132 shows; found is what separates them.
  EXPECT_EQ(M()->GetDefaultValue(131, &found), 64.0f);
  EXPECT_TRUE(found);
  EXPECT_EQ(M()->GetDefaultValue(132, &found), 0.0f);
  EXPECT_FALSE(found);
}

// --- setting, ramping, fades --------------------------------------------------

TEST_F(GameSyncsTest, RampingTurnsASetIntoAFade) {
  const uint32_t frames500 = SndDurationFrames(500);
  // The meaning of up depends on the mode. In mode 1 it is a rate in units per second: 5 / 10 =
  // 0.5 s. In mode 2 it is the time itself, 0.5 s. A rate of 1e-30 would need 5e30 seconds, so the
  // frame count stops at UINT32_MAX.
  struct Case {
    const char* what;
    uint32_t mode;
    float up;
    uint32_t framesToTarget;  // 0: at once
  } cases[] = {
      {"slew 10 per second, 0 to 5: 500 ms", 1, 10.0f, frames500},
      {"slew rate 0: at once", 1, 0.0f, 0},
      {"filtering over 0.5 s", 2, 0.5f, frames500},
      {"a ramp time that is not a number: at once", 2, NAN, 0},
      {"a ramp beyond the integer range saturates", 1, 1e-30f, UINT32_MAX},
  };
  uint32_t id = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh parameter for each case starts from the default 0, with no ramping or fade left over
    // from the case before.
    ++id;
    {
      CSndScopedLock hold(SndGlobalLock());
      M()->SetRamping(id, c.mode, c.up, c.up);
      // The fade parameters are the defaults, so whatever transition follows comes from the
      // ramping alone.
      ASSERT_EQ(M()->SetValue(id, 5.0f, Global(), SndRtpcFadeParams()), SND_Success);
    }
    if (c.framesToTarget == 0) {
      EXPECT_EQ(ValueAt(id, Global()), 5.0f);
      continue;
    }
    float last = 0.0f;
    // Before the last frame the value has to lie strictly between start and target; the frame
    // after this loop must land on 5 exactly. The saturated ramp cannot be run to its end, so
    // three frames have to do.
    uint32_t checked = c.framesToTarget == UINT32_MAX ? 3 : c.framesToTarget - 1;
    for (uint32_t f = 1; f <= checked; ++f) {
      Frames(1);
      float v = ValueAt(id, Global());
      EXPECT_GT(v, last) << "frame " << f;
      EXPECT_LT(v, 5.0f) << "frame " << f;
      // Only the slew mode is held to a straight line. For filtering the test asks no more than a
      // steady rise that ends on time.
      if (c.mode == 1) EXPECT_NEAR(v, 5.0f * float(f) / float(c.framesToTarget), 0.01f) << "linear, frame " << f;
      last = v;
    }
    if (c.framesToTarget == UINT32_MAX) {
      // After three of 4294967295 frames the value is about 5 * 3 / 4.3e9 = 3.5e-9: above 0, but
      // far below this bound.
      EXPECT_LT(last, 0.001f);
      CSndScopedLock hold(SndGlobalLock());
      M()->SetValue(id, 0.0f, Global(), SndRtpcFadeParams{0, 4, true});  // bypassing ramping: at once
      EXPECT_EQ(M()->GetValue(id, Global()), 0.0f);
      continue;
    }
    Frames(1);
    EXPECT_EQ(ValueAt(id, Global()), 5.0f);
  }
}

// A relative set starts from the value stored under exactly the given key, and from the default if
// there is none. A value inherited from a wider key is not used as the base, although GetValue
// would return it.
TEST_F(GameSyncsTest, RelativeSetsAddToTheKeysOwnValueOrTheDefault) {
  CSndScopedLock hold(SndGlobalLock());
  M()->SetDefaultValue(50, 10.0f);
  // The default 10 and the value 40 differ so that the base can be told from the result: 40 + 3 =
  // 43, where the default would have given 13.
  M()->SetValueNoTransition(50, 40.0f, Global());
  SndRtpcFadeParams now;
  ASSERT_EQ(M()->SetValue(50, 3.0f, Global(), now, SND_RTPC_SET_RELATIVE), SND_Success);
  EXPECT_EQ(M()->GetValue(50, Global()), 43.0f) << "the global key's own value";
  ASSERT_EQ(M()->SetValue(51, 3.0f, Global(), now, SND_RTPC_SET_RELATIVE), SND_Success);
  EXPECT_EQ(M()->GetValue(51, Global()), 3.0f) << "a new parameter's default is 0";
  M()->SetDefaultValue(52, 10.0f);
  M()->SetValueNoTransition(52, 40.0f, Global());
  SndGameObjectRegistryAdd(g_snd.gameObjects, 77, 1);
  CSndRegisteredObj* real = SndGameObjectRegistryGet(g_snd.gameObjects, 77);
  // The object has no value yet, so the base is the default: 10 + 3 = 13, not 40 + 3 = 43. The
  // second set finds 13 under the key and gives 16.
  ASSERT_EQ(M()->SetValue(52, 3.0f, Key(real), now, SND_RTPC_SET_RELATIVE), SND_Success);
  EXPECT_EQ(M()->GetValue(52, Key(real)), 13.0f) << "default + 3, the global value is inherited only";
  ASSERT_EQ(M()->SetValue(52, 3.0f, Key(real), now, SND_RTPC_SET_RELATIVE), SND_Success);
  EXPECT_EQ(M()->GetValue(52, Key(real)), 16.0f);
  SndGameObjectRelease(real);
  SndGameObjectRegistryRemove(g_snd.gameObjects, 77);
  bool own;
  EXPECT_EQ(M()->GetValue(52, Key(real), &own), 40.0f) << "the object's value left with it";
  EXPECT_FALSE(own);
}

// While a reset fades, the key still owns a value that moves towards the inherited one. Only when
// the fade ends is the value removed, and reads then fall through to the wider scope. The
// reference to G is kept over the frames because the key is built from it in each step.
TEST_F(GameSyncsTest, ResetFadesToTheWiderValueAndRemovesTheKeysValue) {
  SND::SoundEngine::AddGameObject(8, "g", 1);
  Frames(0);
  for (bool withGlobal : {true, false}) {
    SCOPED_TRACE(withGlobal ? "towards the global value" : "towards the default");
    // Each pass has its own parameter, so the global 50 set for 60 cannot be seen by 61, which has
    // to fade to the default 10.
    uint32_t id = withGlobal ? 60 : 61;
    CSndRegisteredObj* G;
    {
      CSndScopedLock hold(SndGlobalLock());
      G = SndGameObjectRegistryGet(g_snd.gameObjects, 8);
      M()->SetDefaultValue(id, 10.0f);
      if (withGlobal) M()->SetValueNoTransition(id, 50.0f, Global());
      M()->SetValueNoTransition(id, 80.0f, Key(G));
      ASSERT_EQ(M()->ResetValue(id, Key(G), SndRtpcFadeParams{100, 4, false}), SND_Success);
    }
    const float target = withGlobal ? 50.0f : 10.0f;
    uint32_t frames = SndDurationFrames(100);
    // The loop stops one frame short of the end: in those frames the value is still owned and
    // strictly between target and 80. The frame after it has to bring both the exact target and
    // the removal.
    for (uint32_t f = 1; f < frames; ++f) {
      Frames(1);
      bool own;
      float v = ValueAt(id, Key(G), &own);
      EXPECT_TRUE(own);
      EXPECT_GT(v, target);
      EXPECT_LT(v, 80.0f);
    }
    Frames(1);
    bool own;
    EXPECT_EQ(ValueAt(id, Key(G), &own), target);
    EXPECT_FALSE(own) << "the value went when the fade ended";
    CSndScopedLock hold(SndGlobalLock());
    SndGameObjectRelease(G);
  }
}

// Setting the value that a fade has just reached changes nothing a subscriber could hear, but
// still has to end the fade. The test stops a fade from 5 to 10 midway and then checks both the
// value and the number of pushes over further frames.
TEST_F(GameSyncsTest, SettingTheCurrentValueAgainStopsTheFadeAndNotifiesNobody) {
  NodeTarget node;
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(M()->SubscribeTarget(&node, 70, 0, SND_RTPC_ACC_ADD, 0, 1, 0, kPlusOne, 2, Global(), SND_RTPC_SUB_NODE),
              SND_Success);
    M()->SetValueNoTransition(70, 5.0f, Global());
    ASSERT_EQ(node.changes.size(), 1u);
    M()->SetValue(70, 10.0f, Global(), SndRtpcFadeParams{500, 4, false});
  }
  Frames(1);
  float mid = ValueAt(70, Global());
  ASSERT_GT(mid, 5.0f);
  // Counted after the first frame of the fade, so the pushes made by the fade itself are not
  // mistaken for one from the repeated set.
  size_t told = node.changes.size();
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(M()->SetValueNoTransition(70, mid, Global()), SND_Success);
  }
  // Three frames, in which a fade of 500 ms that was still alive would have moved the value on.
  Frames(3);
  EXPECT_EQ(ValueAt(70, Global()), mid) << "the fade stopped";
  EXPECT_EQ(node.changes.size(), told);
  CSndScopedLock hold(SndGlobalLock());
  M()->UnsubscribeTarget(&node);
}

// Both loops let the first allocation fail, then the second, and so on, until a call finishes
// without meeting the armed failure. That covers each allocation on the way without the test
// knowing how many there are. It works only because a failed call leaves nothing behind that would
// shorten the path of the next one.
TEST_F(GameSyncsTest, OutOfMemoryLeavesNothingHalfMade) {
  SND::SoundEngine::AddGameObject(95, "g", 1);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* G = SndGameObjectRegistryGet(g_snd.gameObjects, 95);
  SndRTPCKey key = Key(G);
  key.midiChannel = 3;  // a path of four levels
  FailingAllocator fail;
  int failures = 0;
  for (int n = 1;; ++n) {
    fail.Arm(n);
    SNDRESULT r = M()->SetValueNoTransition(130, 1.0f, key);
    FailingAllocator::Disarm();
    if (!fail.failed) {
      EXPECT_EQ(r, SND_Success);
      break;
    }
    ++failures;
    EXPECT_EQ(r, SND_Fail) << n;
    // The entry for the parameter may stay after a failure, but its table has to be empty: a
    // branch without a value at its end would be a leftover.
    if (SndRTPCEntry* e = M()->FindEntry(130)) EXPECT_EQ(e->values.root.count, 0u) << "a partial path, n=" << n;
  }
  // Guards the loop itself: if the allocations no longer went through the failing allocator, the
  // first pass would succeed and nothing would have been tested.
  EXPECT_GE(failures, 5);
  EXPECT_EQ(M()->GetValue(130, key), 1.0f);

  NodeTarget node;
  for (int n = 1;; ++n) {
    fail.Arm(n);
    SNDRESULT r = M()->SubscribeTarget(&node, 132, 0, SND_RTPC_ACC_ADD, 2, 1, 0, kPlusOne, 2, Global(),
                                       SND_RTPC_SUB_NODE);
    FailingAllocator::Disarm();
    if (!fail.failed) {
      EXPECT_EQ(r, SND_Success);
      break;
    }
    EXPECT_EQ(r, SND_InsufficientMemory) << n;
    EXPECT_EQ(M()->FindSubscription(&node, 2), nullptr) << "a subscription without curves stayed, n=" << n;
  }
  // Parameter 132 has no value and a default of 0, so the curve y = x + 1 gives 1.
  EXPECT_EQ(M()->GetTargetParamValue(&node, 2, Global()), 1.0f);
  M()->UnsubscribeTarget(&node);
  SndGameObjectRelease(G);
}

// A fade that cannot be made for want of memory sets the value at once.
TEST_F(GameSyncsTest, AFadeWithoutMemorySetsTheValueAtOnce) {
  CSndScopedLock hold(SndGlobalLock());
  M()->SetValueNoTransition(133, 1.0f, Global());
  FailingAllocator fail;
  float target = 10.0f;
  // The target rises with each pass, 10, 11, 12 and so on, so that each set is a real change.
  // Repeating the value already reached would need no fade and so could not exercise its
  // allocations.
  for (int n = 1;; ++n, target += 1.0f) {
    fail.Arm(n);
    SNDRESULT r = M()->SetValue(133, target, Global(), SndRtpcFadeParams{500, 4, false});
    FailingAllocator::Disarm();
    if (!fail.failed) break;
    EXPECT_EQ(r, SND_Success) << n;
    EXPECT_EQ(M()->GetValue(133, Global()), target) << "the change was lost, n=" << n;
  }
  // The lock is held throughout and no frame runs, so a fade that was made has not reached its
  // target yet.
  EXPECT_LT(M()->GetValue(133, Global()), target) << "with memory the change fades";
}

// A game object that goes takes its own fades with it, and only those.
TEST_F(GameSyncsTest, RemovingAGameObjectLeavesOthersFadesRunning) {
  SND::SoundEngine::AddGameObject(30, "g", 1);
  SND::SoundEngine::AddGameObject(31, "h", 1);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(134, 80.0f, 30, 100, 4, false), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(134, 80.0f, 31, 100, 4, false), SND_Success);
  Frames(1);
  CSndRegisteredObj* H;
  {
    CSndScopedLock hold(SndGlobalLock());
    H = SndGameObjectRegistryGet(g_snd.gameObjects, 31);
  }
  // Makes sure the fade on H is still running when object 30 goes; if it had ended already, the
  // check at the end would prove nothing.
  ASSERT_LT(ValueAt(134, Key(H)), 80.0f);
  EXPECT_EQ(SND::SoundEngine::RemoveGameObject(30), SND_Success);
  Frames(SndDurationFrames(100));
  EXPECT_EQ(ValueAt(134, Key(H)), 80.0f) << "the other object's fade was stopped";
  CSndScopedLock hold(SndGlobalLock());
  SndGameObjectRelease(H);
}

// --- subscriptions --------------------------------------------------------------

TEST_F(GameSyncsTest, CurvesOfASubscriptionCombine) {
  CSndScopedLock hold(SndGlobalLock());
  NodeTarget add, mult;
  // The two inputs stay at 10 and 3 for the whole test, so the changes in the results come from
  // the curves alone. Bindings are told apart by the curve ID, here 7 and 8, within one target and
  // parameter.
  M()->SetValueNoTransition(80, 10.0f, Global());
  M()->SetValueNoTransition(81, 3.0f, Global());
  ASSERT_EQ(M()->SubscribeTarget(&add, 80, 0, SND_RTPC_ACC_ADD, 2, 7, 0, kPlusOne, 2, Global(), SND_RTPC_SUB_NODE),
            SND_Success);
  EXPECT_EQ(M()->GetTargetParamValue(&add, 2, Global()), 11.0f);
  // The same curve ID replaces the curve.
  M()->SubscribeTarget(&add, 80, 0, SND_RTPC_ACC_ADD, 2, 7, 0, kDouble, 2, Global(), SND_RTPC_SUB_NODE);
  // 2 * 10 = 20. If the curve had been added instead of replaced, the sum would be 11 + 20 = 31.
  EXPECT_EQ(M()->GetTargetParamValue(&add, 2, Global()), 20.0f);
  EXPECT_EQ(M()->FindSubscription(&add, 2)->curveCount, 1u);
  // Another curve ID adds a curve: sum, or product when multiplicative.
  M()->SubscribeTarget(&add, 81, 0, SND_RTPC_ACC_ADD, 2, 8, 0, kPlusOne, 2, Global(), SND_RTPC_SUB_NODE);
  // The second curve is driven by parameter 81: 20 + (3 + 1) = 24. The same two curves multiplied
  // give 20 * 4 = 80 for the other target.
  EXPECT_EQ(M()->GetTargetParamValue(&add, 2, Global()), 24.0f);
  M()->SubscribeTarget(&mult, 80, 0, SND_RTPC_ACC_MULT, 2, 7, 0, kDouble, 2, Global(), SND_RTPC_SUB_NODE);
  M()->SubscribeTarget(&mult, 81, 0, SND_RTPC_ACC_MULT, 2, 8, 0, kPlusOne, 2, Global(), SND_RTPC_SUB_NODE);
  EXPECT_EQ(M()->GetTargetParamValue(&mult, 2, Global()), 80.0f);
  EXPECT_GE(add.refreshes, 3u) << "every subscribe refreshes the target";
  // Removing one binding keeps the other; the last one takes the record.
  bool still;
  // Taking out curve 7 leaves 3 + 1 = 4 from curve 8. The flag tells whether the target still has
  // a curve on this parameter; once it turns false the subscription is gone as well.
  M()->RemoveBinding(&add, 2, 7, &still);
  EXPECT_TRUE(still);
  EXPECT_EQ(M()->GetTargetParamValue(&add, 2, Global()), 4.0f);
  M()->RemoveBinding(&add, 2, 8, &still);
  EXPECT_FALSE(still);
  EXPECT_EQ(M()->FindSubscription(&add, 2), nullptr);
  M()->UnsubscribeTarget(&mult);
  EXPECT_EQ(M()->SubscriptionCount(), 0u);
  // The parameter's entry outlives its subscribers, since it also holds the value; only its count
  // returns to 0.
  EXPECT_EQ(M()->FindEntry(80)->subCount, 0u);
}

// Shows what a curve reads when its driver has nothing stored. A parameter with an entry gives its
// default, 7, which y = x + 1 turns into 8. A modulator without an instance reads 0, and its curve
// adds 0 + 1 = 1, except for those node parameters that leave such drivers out.
TEST_F(GameSyncsTest, DriversWithoutValuesOrEntries) {
  CSndScopedLock hold(SndGlobalLock());
  M()->SetDefaultValue(90, 7.0f);  // has an entry, no value
  // A modulator that takes subscribers but has no instance for the key: it
  // reads 0.
  static const SndModulatorSeam kIdle = {
      nullptr, nullptr, nullptr, nullptr, [](uint32_t, SndRTPCSubscription*) -> SNDRESULT { return SND_Success; },
      nullptr, nullptr, nullptr, nullptr};
  // The seam is shared by the whole engine, so the installed one is kept and put back before the
  // last part, which needs it.
  const SndModulatorSeam* installed = SndGetModulatorSeam();
  SndInstallModulatorSeam(&kIdle);
  const uint32_t kModulator = 91;
  // The sum is 8 + 1 = 9 where both curves count and 8 where the modulator's is left out.
  // Parameter 0 appears for both kinds of target because the exception applies to nodes and not to
  // effect parameters.
  struct Case {
    uint32_t kind, param;
    float expected;
  } cases[] = {
      {SND_RTPC_SUB_NODE, 2, 8.0f + 1.0f},
      {SND_RTPC_SUB_NODE, 0, 8.0f},  // volume is skipped for drivers without an entry
      {SND_RTPC_SUB_NODE, 36, 8.0f},
      {SND_RTPC_SUB_EFFECT_PARAMS, 0, 8.0f + 1.0f},
  };
  for (const Case& c : cases) {
    EffectTarget effect;
    NodeTarget node;
    // The manager gets the target as a plain void pointer and knows its type only from the kind,
    // so pointer and kind have to be chosen together.
    void* target = c.kind == SND_RTPC_SUB_NODE ? static_cast<void*>(&node) : static_cast<void*>(&effect);
    M()->SubscribeTarget(target, 90, 0, SND_RTPC_ACC_ADD, c.param, 1, 0, kPlusOne, 2, Global(), c.kind);
    M()->SubscribeTarget(target, kModulator, SND_RTPC_DRIVER_MODULATOR, SND_RTPC_ACC_ADD, c.param, 2, 0, kPlusOne, 2,
                         Global(), c.kind);
    EXPECT_EQ(M()->GetTargetParamValue(target, c.param, Global()), c.expected) << c.kind << "/" << c.param;
    M()->UnsubscribeTarget(target);
  }
  // The curves driven by the modulator made no entry among the game parameters.
  EXPECT_EQ(M()->FindEntry(kModulator), nullptr);
  SndInstallModulatorSeam(installed);
  // Without a modulator to take it, a modulator's curve is refused.
  NodeTarget node;
  EXPECT_EQ(M()->SubscribeTarget(&node, kModulator, SND_RTPC_DRIVER_MODULATOR, SND_RTPC_ACC_ADD, 2, 2, 0, kPlusOne, 2,
                                 Global(), SND_RTPC_SUB_NODE),
            SND_Fail);
  EXPECT_EQ(M()->FindSubscription(&node, 2), nullptr);
}

// Three subscribers share one parameter with the curve y = 2x and differ in scope: an effect
// filtered to G, a bus, and a node that follows all objects. One sequence of sets, global, on G
// and on H, then shows who is told each time.
TEST_F(GameSyncsTest, PushesFollowTheSubscribersScope) {
  SND::SoundEngine::AddGameObject(20, "g", 1);
  SND::SoundEngine::AddGameObject(21, "h", 1);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* G = SndGameObjectRegistryGet(g_snd.gameObjects, 20);
  CSndRegisteredObj* H = SndGameObjectRegistryGet(g_snd.gameObjects, 21);
  EffectTarget effect;  // filtered to G
  NodeTarget bus, node;
  M()->SubscribeTarget(&effect, 100, 0, SND_RTPC_ACC_NONE, 1, 1, 0, kDouble, 2, Key(G), SND_RTPC_SUB_EFFECT_PARAMS);
  M()->SubscribeTarget(&bus, 100, 0, SND_RTPC_ACC_ADD, 0, 1, 0, kDouble, 2, Global(), SND_RTPC_SUB_BUS);
  M()->SubscribeTarget(&node, 100, 0, SND_RTPC_ACC_ADD, 2, 1, 0, kDouble, 2, Global(), SND_RTPC_SUB_NODE);
  // Drops whatever subscribing itself has pushed, so the log holds only the changes made below.
  effect.sets.clear();

  M()->SetValueNoTransition(100, 1.0f, Global());
  EXPECT_EQ(effect.sets, std::vector<float>{2.0f}) << "G holds no value: the global change reaches it";
  ASSERT_EQ(bus.changes.size(), 1u);
  EXPECT_EQ(bus.changes[0].value, 2.0f);

  // G gets a value of its own, which later shields the effect from global changes. The effect and
  // the node receive 2 * 2 = 4, and the bus nothing.
  M()->SetValueNoTransition(100, 2.0f, Key(G));
  EXPECT_EQ(effect.sets, (std::vector<float>{2.0f, 4.0f}));
  EXPECT_EQ(bus.changes.size(), 1u) << "a bus ignores values set on a game object";
  ASSERT_EQ(node.changes.size(), 2u);
  EXPECT_EQ(node.changes[1].obj, G);

  M()->SetValueNoTransition(100, 3.0f, Global());
  EXPECT_EQ(effect.sets.size(), 2u) << "G's own value overrides the global change";
  // H has no value yet, so for the node this is a change from the inherited 3 to 4, that is from 6
  // to 8 after the curve.
  M()->SetValueNoTransition(100, 4.0f, Key(H));
  EXPECT_EQ(effect.sets.size(), 2u) << "another game object's change";

  // A pushed subscriber still reads the previous value.
  const NodeTarget::Change& last = node.changes.back();
  EXPECT_EQ(last.obj, H);
  EXPECT_EQ(last.value, 8.0f);
  EXPECT_EQ(last.previous, 6.0f) << "H inherited the global 3 before the change";
  // During the callback the manager still returned the old raw value, while the read after the set
  // gives 4. Subscribers are therefore told before the value is stored, which is what lets them
  // ask for the previous one.
  EXPECT_EQ(last.stored, 3.0f);
  EXPECT_EQ(M()->GetValue(100, Key(H)), 4.0f);

  // An idle node hears only parameter 41.
  node.active = false;
  // The node is subscribed on parameter 2, so as an idle node it gets nothing from the next set.
  size_t told = node.changes.size();
  M()->SetValueNoTransition(100, 5.0f, Global());
  EXPECT_EQ(node.changes.size(), told);
  // G's owner going away takes G's values and the subscriptions filtered to G.
  M()->RemoveKey(100, Key(G));
  EXPECT_EQ(M()->FindSubscription(&effect, 1), nullptr);
  EXPECT_NE(M()->FindSubscription(&bus, 0), nullptr);
  bool own;
  M()->GetValue(100, Key(G), &own);
  EXPECT_FALSE(own);
  // The effect's subscription went with G's key; these two have no object filter and must be taken
  // out before the local targets go out of scope.
  for (void* t : {static_cast<void*>(&bus), static_cast<void*>(&node)}) M()->UnsubscribeTarget(t);
  SndGameObjectRelease(G);
  SndGameObjectRelease(H);
}

TEST_F(GameSyncsTest, InstanceKeysRegisterWithTheInstancesList) {
  // Both are static because the lambda below captures nothing and can name them only that way. The
  // address of instance merely serves as a key; no real playing instance is behind it.
  static SndSubscriptionList list;
  static char instance;
  SndSetInstanceSubscriptions([](CSndPBI* p) {
    return p == reinterpret_cast<CSndPBI*>(&instance) ? &list : nullptr;
  });
  CSndScopedLock hold(SndGlobalLock());
  SndRTPCKey key;
  key.pbi = reinterpret_cast<CSndPBI*>(&instance);
  // Storing a value under an instance key also notes the parameter in that instance's list. The
  // list is what later finds the value again when the instance ends.
  EXPECT_EQ(M()->SetValueNoTransition(110, 1.0f, key), SND_Success);
  ASSERT_EQ(list.rtpcs.count, 1u);
  EXPECT_EQ(list.rtpcs.items[0], 110u);
  SndRTPCKey other;
  // Some other address, for which the lambda returns null. With no list to note the parameter in,
  // the value could not be removed later, and the set is refused.
  other.pbi = reinterpret_cast<CSndPBI*>(&list);
  EXPECT_EQ(M()->SetValueNoTransition(110, 1.0f, other), SND_Fail) << "an instance without a list stores nothing";
  EXPECT_EQ(M()->GetValue(110, other), 0.0f) << "nothing wider holds a value: the default";
  // Releasing the list with its key removes the values noted in it, just as the end of an instance
  // would.
  SndSubscriptionListRelease(&list, &key);
  bool own;
  M()->GetValue(110, key, &own);
  EXPECT_FALSE(own);
  // Takes the lookup out again, as it is installed globally and would otherwise stay for later
  // tests.
  SndSetInstanceSubscriptions(nullptr);
}

// --- states ----------------------------------------------------------------------

struct Owner : CSndStatePropertyOwner {
  int activity = 0;
  uint32_t refreshes = 0;
  bool refuse = false;
  uint32_t IncrementActivity(uint32_t) override {
    if (refuse) return 0;
    ++activity;
    return 1;
  }
  void DecrementActivity(uint32_t) override { --activity; }
  void Refresh(uint32_t) override { ++refreshes; }
};

// Logs the states it is told about. With leave set it removes itself from within the callback,
// that is, while the registry is still walking its followers. States have no object scope, hence
// the check for a global key.
struct StateFollower : CSndSwitchAware {
  std::vector<uint32_t> told;
  bool leave = false;
  void OnSwitchChange(uint32_t s, const SndRTPCKey& key, uintptr_t) override {
    EXPECT_TRUE(SndRTPCKeyIsGlobal(key));
    told.push_back(s);
    if (leave) g_snd.states->RemoveFollower(this);
  }
};

// The answer Hook gives: nonzero means that the hook has taken the change over, and the registry
// then leaves the state as it is.
int32_t g_hookAnswer = 0;
std::vector<uint32_t> g_hooked;
int32_t Hook(uint32_t, uint32_t state) {
  g_hooked.push_back(state);
  return g_hookAnswer;
}

// Adds a state group to the engine fixture: 400 ms between states by default, and 100 ms from A to
// B only. Helpers build state items from bytes and create group entries; both kinds are collected
// in vectors so that TearDown can let them go even when a test stops early.
class StatesTest : public GameSyncsTest {
 protected:
  static constexpr uint32_t kGroup = 500, A = 1, B = 2, C = 3;
  void SetUp() override {
    GameSyncsTest::SetUp();
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(g_snd.states->AddGroup(kGroup), SND_Success);
    g_snd.states->SetDefaultTime(kGroup, 400);
    g_snd.states->AddTransition(kGroup, A, B, 100, false);
  }
  // The order matters: entries go before the items whose values they use, both under the lock, and
  // the base class ends the engine last. The hook is a global function pointer and is cleared so
  // that the next test starts without one.
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      for (CSndStateGroupEntry* e : entries_) SndStateEntryDestroy(e);
      for (CSndStateItem* s : items_) s->Release();
    }
    SND::SoundEngine::SetStateChangeHook(nullptr);
    GameSyncsTest::TearDown();
  }
  // Writes the item in the layout that SndStateItemReadBody reads: the ID, a count byte, then all
  // property numbers, and only then all values. Two properties give 4 + 1 + 2 + 2 * 4 = 15 bytes.
  // The reference from the create call is kept in items_ until TearDown.
  CSndStateItem* Item(uint32_t id, std::vector<std::pair<uint8_t, float>> props) {
    std::vector<uint8_t> b;
    Put32(b, id);
    b.push_back(uint8_t(props.size()));
    for (auto& p : props) b.push_back(p.first);
    for (auto& p : props) {
      uint32_t v;
      // Copies the float's bit pattern; a cast would convert the number instead.
      memcpy(&v, &p.second, 4);
      Put32(b, v);
    }
    CSndStateItem* s = SndStateItemCreate(id);
    EXPECT_EQ(SndStateItemReadBody(s, b.data(), uint32_t(b.size())), SND_Success);
    items_.push_back(s);
    return s;
  }
  CSndStateGroupEntry* Entry(Owner* o) {
    CSndStateGroupEntry* e = SndStateEntryCreate(o, kGroup);
    entries_.push_back(e);
    return e;
  }
  // Queues the change and lets the engine apply it without advancing time, so fades have started
  // but not moved when it returns. It must be called without the lock held, since it runs a frame.
  void Set(uint32_t state, bool immediate = false) {
    EXPECT_EQ(SND::SoundEngine::ChangeState(kGroup, state, immediate, false), SND_Success);
    Frames(0);
  }
  Owner owner_;  // outlives the entries, which TearDown destroys
  std::vector<CSndStateGroupEntry*> entries_;
  std::vector<CSndStateItem*> items_;
};

TEST_F(StatesTest, TransitionTimesAreDirected) {
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(g_snd.states->TransitionTime(kGroup, A, B), 100u);
  EXPECT_EQ(g_snd.states->TransitionTime(kGroup, B, A), 400u) << "only A to B was defined";
  g_snd.states->AddTransition(kGroup, B, C, 30, true);
  // The last argument, true, defines both directions, so C to B finds the 30 ms that were given
  // for B to C.
  EXPECT_EQ(g_snd.states->TransitionTime(kGroup, C, B), 30u);
  EXPECT_EQ(g_snd.states->SetDefaultTime(kGroup + 1, 5), SND_InvalidStateGroup);
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup + 1), 0u);
}

// Walks one entry through 0, A, B, A and then an immediate repeat of A. Each step checks which
// transition time was picked and where the properties end. A property that the new state's object
// does not name goes back to 0 and does not keep its old value.
TEST_F(StatesTest, StateValuesFadeOverTheTransitionTime) {
  Owner& owner = owner_;
  CSndStateGroupEntry* e;
  {
    CSndScopedLock hold(SndGlobalLock());
    Item(41, {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}});
    Item(42, {{2, -300}});
    e = Entry(&owner);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(SndStateEntrySetStateObject(e, 41, A), SND_Success);
    ASSERT_EQ(SndStateEntrySetStateObject(e, 42, B), SND_Success);
    // Item 43 was never created, so the entry has nothing to refer to and state C stays without an
    // object.
    EXPECT_EQ(SndStateEntrySetStateObject(e, 43, C), SND_StateObjectNotLoaded);
  }
  Set(A);  // from state 0: the default time
  // Item 41 names six properties, and the change from 0 to A starts a fade for each.
  ASSERT_EQ(owner.activity, 6) << "one fade per property";
  for (uint32_t f = 0; f < SndDurationFrames(400); ++f) Frames(1);
  EXPECT_EQ(owner.activity, 0);
  // Properties 0, 1 and 5 fade in decibels through the fast conversions.
  const float kDbTolerance = 0.05f;
  for (uint8_t p = 0; p < 6; ++p) EXPECT_NEAR(e->Value(p), 6.0f, kDbTolerance) << int(p);

  Set(B);  // A to B: 100 ms, and the state object sets only property 2
  {
    CSndScopedLock hold(SndGlobalLock());
    // B's object says nothing about property 0, yet it has a fade: from 6 back to 0.
    ASSERT_NE(e->Find(0)->Fade(), nullptr);
    EXPECT_EQ(e->Find(0)->Fade()->durationFrames, SndDurationFrames(100));
  }
  for (uint32_t f = 0; f < SndDurationFrames(100); ++f) Frames(1);
  // Only property 2 has a value in B; the others have returned to 0.
  const float expected[6] = {0, 0, -300, 0, 0, 0};
  for (uint8_t p = 0; p < 6; ++p) EXPECT_NEAR(e->Value(p), expected[p], kDbTolerance) << int(p);
  EXPECT_GT(owner.refreshes, 0u);

  Set(A);  // B to A: the default time
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(e->Find(2)->Fade()->durationFrames, SndDurationFrames(400));
  }
  for (uint32_t f = 0; f < SndDurationFrames(400); ++f) Frames(1);

  // An immediate change to the current state recomputes with time 0, even
  // though the state did not change.
  {
    CSndScopedLock hold(SndGlobalLock());
    // Item 44 takes the place of 41 for state A and names only property 2. After the recomputation
    // that one has to be 50, and the others, which stood at 6, have to be 0.
    Item(44, {{2, 50}});
    ASSERT_EQ(SndStateEntrySetStateObject(e, 44, A), SND_Success);
  }
  Set(A, true);
  Frames(1);
  EXPECT_EQ(e->Value(2), 50.0f);
  EXPECT_NEAR(e->Value(0), 0.0f, kDbTolerance);
  EXPECT_EQ(owner.activity, 0);
}

// Follows one change through its stations: followers first, then the hook, then the state itself
// with its fades. Each part keeps its own log, so the test can tell at which point a change was
// stopped.
TEST_F(StatesTest, HookFollowersAndRepeatedStates) {
  StateFollower follower;
  Owner& owner = owner_;
  {
    CSndScopedLock hold(SndGlobalLock());
    Item(41, {{0, 6}});
    CSndStateGroupEntry* e = Entry(&owner);
    SndStateEntrySetStateObject(e, 41, B);
    ASSERT_EQ(g_snd.states->AddFollower(&follower, kGroup), SND_Success);
  }
  SND::SoundEngine::SetStateChangeHook(&Hook);
  g_hooked.clear();
  g_hookAnswer = 1;
  Set(B);
  EXPECT_EQ(follower.told, std::vector<uint32_t>{B}) << "followers hear of it first";
  EXPECT_EQ(g_hooked, std::vector<uint32_t>{B});
  EXPECT_EQ(owner.activity, 0) << "the hook took the change over: no fade";
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), 0u);
  // The hook applies it later, bypassing itself.
  EXPECT_EQ(SND::SoundEngine::ChangeState(kGroup, B, false, true), SND_Success);
  Frames(0);
  // This time the state is stored and its single property starts to fade. The follower is not told
  // again, having heard of B when the hook took the change over.
  EXPECT_EQ(g_snd.states->GetCurrent(kGroup), B);
  EXPECT_EQ(owner.activity, 1);
  EXPECT_EQ(follower.told.size(), 1u);
  // The same state again: the hook is still asked, followers are not told.
  g_hookAnswer = 0;
  Set(B);
  EXPECT_EQ(g_hooked.size(), 2u);
  EXPECT_EQ(follower.told.size(), 1u);
  // An unknown group changes nothing.
  EXPECT_EQ(SND::SoundEngine::ChangeState(kGroup + 9, B, false, false), SND_Success);
  Frames(0);
  EXPECT_EQ(g_hooked.size(), 2u);
  CSndScopedLock hold(SndGlobalLock());
  g_snd.states->RemoveFollower(&follower);
}

// A follower may remove itself while the registry is telling it of a change. It must not be
// reached again in that pass, and its nodes have to be taken out afterwards without disturbing the
// others.
TEST_F(StatesTest, AFollowerLeavingWhileToldIsNotToldAgain) {
  StateFollower leaving, staying;
  leaving.leave = true;
  {
    CSndScopedLock hold(SndGlobalLock());
    g_snd.states->AddFollower(&leaving, kGroup);
    g_snd.states->AddFollower(&staying, kGroup);
    // The second subscription, to another group, has to disappear as well, which is why the count
    // below is 1 and not 2.
    g_snd.states->AddFollower(&leaving, kGroup + 1);
    EXPECT_EQ(g_snd.states->AddFollower(nullptr, kGroup), SND_InvalidParameter);
  }
  Set(A);
  EXPECT_EQ(leaving.told, std::vector<uint32_t>{A}) << "told once although it followed twice";
  EXPECT_EQ(g_snd.states->FollowerCount(), 1u) << "its nodes were recycled after the pass";
  Set(B);
  EXPECT_EQ(leaving.told.size(), 1u);
  EXPECT_EQ(staying.told, (std::vector<uint32_t>{A, B}));
  // Nine followers: beyond the block of eight, nodes come from the pool.
  std::vector<StateFollower> many(9);
  {
    CSndScopedLock hold(SndGlobalLock());
    // The registry keeps the addresses of the elements, so the vector is given its full size
    // before and must not grow while they follow.
    for (auto& f : many) ASSERT_EQ(g_snd.states->AddFollower(&f, kGroup), SND_Success);
  }
  Set(C);
  for (auto& f : many) EXPECT_EQ(f.told, std::vector<uint32_t>{C});
  CSndScopedLock hold(SndGlobalLock());
  for (auto& f : many) g_snd.states->RemoveFollower(&f);
  g_snd.states->RemoveFollower(&staying);
  EXPECT_EQ(g_snd.states->FollowerCount(), 0u);
}

// Logs each request. Only a prepare returns the chosen answer; undoing succeeds regardless, so the
// rollback in the test is not cut short.
struct Preparer : CSndGameSyncPreparer {
  SNDRESULT answer = SND_Success;
  std::vector<std::pair<uint32_t, bool>> calls;
  SNDRESULT Prepare(uint32_t value, bool prepare) override {
    calls.push_back({value, prepare});
    return prepare ? answer : SND_Success;
  }
};

// Preparing a value asks the subscribers in turn, and if one refuses, those that had agreed are
// asked to undo it. The failing one is subscribed first and therefore asked last; the other way
// round there would be nothing to undo.
TEST_F(StatesTest, PreparationUndoesEarlierSubscribersOnFailure) {
  Preparer first, failing;
  CSndStateGroupRegistry* s = g_snd.states;
  ASSERT_EQ(s->SubscribePreparer(&failing, 7, SND_GROUP_SWITCH), SND_Success);
  ASSERT_EQ(s->SubscribePreparer(&first, 7, SND_GROUP_SWITCH), SND_Success);  // new ones go first
  failing.answer = SND_InsufficientMemory;
  EXPECT_EQ(s->PrepareGameSync(SND_GROUP_SWITCH, 7, 70, true), SND_InsufficientMemory);
  // The first subscriber agreed, the second failed, and the first was then asked to take 70 back.
  EXPECT_EQ(first.calls, (std::vector<std::pair<uint32_t, bool>>{{70, true}, {70, false}}));
  EXPECT_FALSE(s->IsPrepared(SND_GROUP_SWITCH, 7, 70));
  failing.answer = SND_Success;
  first.calls.clear();
  EXPECT_EQ(s->PrepareGameSync(SND_GROUP_SWITCH, 7, 70, true), SND_Success);
  EXPECT_EQ(s->PrepareGameSync(SND_GROUP_SWITCH, 7, 70, true), SND_Success) << "already prepared: nothing";
  // Two successful calls but only one request: the second finds 70 already in the list and leaves
  // the subscribers alone.
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(s->IsPrepared(SND_GROUP_SWITCH, 7, 70));
  EXPECT_FALSE(s->IsPrepared(SND_GROUP_STATE, 7, 70)) << "state groups keep their own list";
  EXPECT_EQ(s->PrepareGameSync(SND_GROUP_SWITCH, 7, 70, false), SND_Success);
  EXPECT_FALSE(s->IsPrepared(SND_GROUP_SWITCH, 7, 70));
  EXPECT_EQ(first.calls.back(), (std::pair<uint32_t, bool>{70, false}));
  s->UnsubscribePreparer(&first, 7, SND_GROUP_SWITCH);
  s->UnsubscribePreparer(&failing, 7, SND_GROUP_SWITCH);
  // The group's record goes with its last subscriber.
  EXPECT_EQ(s->FindPreparers(7, SND_GROUP_SWITCH), nullptr);
}

struct Observer : CSndStateObserver {
  std::vector<uint32_t> posts;
  void OnPost(uint32_t id) override { posts.push_back(id); }
};

// An observer added without an object hears only posts that name none. An observer of G hears
// those as well as the posts to G. Object 99 matters because an unknown ID must not be treated
// like no object at all; otherwise 8 would turn up in these logs.
TEST_F(StatesTest, PostsReachObserversOfTheirGameObject) {
  SND::SoundEngine::AddGameObject(30, "g", 1);
  SND::SoundEngine::AddGameObject(31, "h", 1);
  Frames(0);
  Observer any, ofG;
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndRegisteredObj* G = SndGameObjectRegistryGet(g_snd.gameObjects, 30);
    g_snd.states->AddObserver(&any, nullptr);
    g_snd.states->AddObserver(&ofG, G);
    // The observer was added with G, but the test's own reference is given back at once; G remains
    // registered for the rest of the test.
    SndGameObjectRelease(G);
  }
  Queue(SND_CMD_POST_TO_OBSERVERS, SndCmdPostToObservers{SND_INVALID_GAME_OBJECT, 5});
  Queue(SND_CMD_POST_TO_OBSERVERS, SndCmdPostToObservers{30, 6});
  Queue(SND_CMD_POST_TO_OBSERVERS, SndCmdPostToObservers{31, 7});
  Queue(SND_CMD_POST_TO_OBSERVERS, SndCmdPostToObservers{99, 8});  // not registered
  Frames(0);
  EXPECT_EQ(any.posts, std::vector<uint32_t>{5});
  EXPECT_EQ(ofG.posts, (std::vector<uint32_t>{5, 6}));
  CSndScopedLock hold(SndGlobalLock());
  g_snd.states->RemoveObserver(&any);
  g_snd.states->RemoveObserver(&ofG);
}

// --- switches ------------------------------------------------------------------

struct SwitchFollower : CSndSwitchAware {
  std::vector<std::pair<uint32_t, CSndRegisteredObj*>> told;
  std::vector<CSndSwitchAware*> dropOnCall;
  void OnSwitchChange(uint32_t s, const SndRTPCKey& key, uintptr_t) override {
    told.push_back({s, key.gameObj});
    for (CSndSwitchAware* f : dropOnCall) SndSwitchAwareUnsubscribe(f);
  }
};

// With three entries, an index has its fraction cut off and anything below 0 counts as 0, minus
// infinity included. From 3.0 on there is no entry, and a value that is not a number has none
// either.
TEST_F(GameSyncsTest, SwitchIndexConversion) {
  struct Case {
    float value;
    bool valid;
    uint32_t index;
  } cases[] = {
      {2.7f, true, 2}, {-1.0f, true, 0}, {0.0f, true, 0}, {2.999f, true, 2},
      {3.0f, false, 0}, {NAN, false, 0}, {INFINITY, false, 0}, {-INFINITY, true, 0},
  };
  for (const Case& c : cases) {
    // Starts with a number that is not a possible index, so a conversion that reports success
    // without writing one is noticed.
    uint32_t i = 99;
    EXPECT_EQ(SndSwitchIndex(c.value, 3, &i), c.valid) << c.value;
    if (c.valid) EXPECT_EQ(i, c.index) << c.value;
  }
}

// A switch group can be driven by a parameter: its curve points hold switch IDs in place of y
// values, and the parameter picks the point. Here the points lie at 0, 10 and 20, and a value
// selects the last one it has reached.
TEST_F(GameSyncsTest, ParameterDrivenSwitchGroups) {
  SND::SoundEngine::AddGameObject(40, "g", 1);
  Frames(0);
  const uint32_t kGroup = 600, kParam = 601;
  const uint32_t ids[3] = {0xFFC00001u, 0x7FC00002u, 12345};  // patterns that are no ordinary floats
  SndCurvePoint points[3];
  for (uint32_t i = 0; i < 3; ++i) {
    points[i] = {float(i) * 10.0f, 0.0f, SND_CURVE_LINEAR};
    // The ID's bits are placed in the float unchanged. Converting the number would round large
    // IDs, and the patterns here also show whether float arithmetic touches them on the way.
    memcpy(&points[i].y, &ids[i], 4);
  }
  SwitchFollower follower;
  CSndScopedLock hold(SndGlobalLock());
  CSndSwitchGroupRegistry* r = g_snd.switches;
  CSndRegisteredObj* G = SndGameObjectRegistryGet(g_snd.gameObjects, 40);
  ASSERT_EQ(r->DefineParamGroup(kGroup, kParam, 0, points, 3), SND_Success);
  ASSERT_EQ(SndSwitchAwareSubscribe(&follower, kGroup, SND_GROUP_SWITCH), SND_Success);
  // The parameter has no value yet, so its default of 0 picks the first point.
  EXPECT_EQ(r->GetSwitch(kGroup, Key(G)), ids[0]);
  struct Case {
    float value;
    uint32_t expected;
  } cases[] = {{-5.0f, ids[0]}, {10.0f, ids[1]}, {25.0f, ids[2]}, {15.0f, ids[1]}, {NAN, ids[1]}};
  for (const Case& c : cases) {
    // A value that is not a number is refused by the manager: the switch stays.
    M()->SetValueNoTransition(kParam, c.value, Key(G));
    EXPECT_EQ(r->GetSwitch(kGroup, Key(G)), c.expected) << c.value;
    EXPECT_EQ(SndSwitchAwareGetCurrentSwitch(&follower, Key(G), kGroup, SND_GROUP_SWITCH), c.expected);
  }
  // Followers hear the switch of each change of index.
  std::vector<std::pair<uint32_t, CSndRegisteredObj*>> expected = {{ids[1], G}, {ids[2], G}, {ids[1], G}};
  EXPECT_EQ(follower.told, expected);
  // A converted index of 2.7 gives the third point's switch, -1 the first,
  // one past the list nobody.
  follower.told.clear();
  r->Lock();
  // Calls the group's handler directly with ready indices, under the registry's own lock, because
  // the points above cannot produce an index such as -1 or 3.
  for (float index : {2.7f, -1.0f, 3.0f}) SndSwitchGroupOnParamChanged(r->FindGroup(kGroup), Key(G), index, nullptr);
  r->Unlock();
  expected = {{ids[2], G}, {ids[0], G}};
  EXPECT_EQ(follower.told, expected);
  follower.told.clear();
  // A direct set stores the value but notifies nobody: the parameter decides.
  EXPECT_EQ(SndSwitchGroupSetSwitch(r->FindGroup(kGroup), 77, G), 1u);
  EXPECT_TRUE(follower.told.empty());
  // The value moves from 15 to 0, so the index goes from 1 to 0 and the follower is told, although
  // 77 was stored for G in between.
  M()->SetValueNoTransition(kParam, 0.0f, Key(G));
  EXPECT_EQ(r->GetSwitch(kGroup, Key(G)), ids[0]);
  expected = {{ids[0], G}};
  EXPECT_EQ(follower.told, expected) << "the parameter's value decides again";
  // Defined again without points, the group takes direct sets once more.
  ASSERT_EQ(r->DefineParamGroup(kGroup, kParam, 0, nullptr, 0), SND_Success);
  follower.told.clear();
  EXPECT_EQ(SndSwitchGroupSetSwitch(r->FindGroup(kGroup), 78, G), 1u);
  EXPECT_EQ(r->GetSwitch(kGroup, Key(G)), 78u);
  expected = {{78, G}};
  EXPECT_EQ(follower.told, expected);
  SndSwitchAwareUnsubscribe(&follower);
  SndGameObjectRelease(G);
}

// Two followers each unsubscribe both as soon as one is told. Whichever comes first, the other
// must be skipped, and the actual removal has to wait until the registry has finished its walk.
TEST_F(GameSyncsTest, DirectSwitchesAndDeferredUnsubscription) {
  SND::SoundEngine::AddGameObject(50, "g", 1);
  SND::SoundEngine::AddGameObject(51, "h", 1);
  Frames(0);
  const uint32_t kGroup = 700;
  SwitchFollower a, b;
  a.dropOnCall = b.dropOnCall = {&a, &b};
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndSwitchAwareSubscribe(&a, kGroup, SND_GROUP_SWITCH), SND_Success);
    ASSERT_EQ(SndSwitchAwareSubscribe(&b, kGroup, SND_GROUP_SWITCH), SND_Success);
    EXPECT_EQ(SndSwitchAwareSubscribe(&b, kGroup, 2), SND_InvalidParameter);
    // Accepted but without effect: the count below is still 2, from the two real subscriptions.
    EXPECT_EQ(SndSwitchAwareSubscribe(&b, 0, SND_GROUP_SWITCH), SND_Success) << "group 0: nothing to follow";
    EXPECT_EQ(g_snd.switches->FollowerCount(), 2u);
  }
  Queue(SND_CMD_SET_SWITCH, SndCmdSetSwitch{50, kGroup, 9});
  Frames(0);
  EXPECT_EQ(a.told.size() + b.told.size(), 1u) << "the first one told unsubscribed both; the other is skipped";
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(g_snd.switches->FollowerCount(), 0u) << "removed when the guard was left";
  CSndRegisteredObj* G = SndGameObjectRegistryGet(g_snd.gameObjects, 50);
  CSndRegisteredObj* H = SndGameObjectRegistryGet(g_snd.gameObjects, 51);
  EXPECT_EQ(g_snd.switches->GetSwitch(kGroup, Key(G)), 9u);
  EXPECT_EQ(g_snd.switches->GetSwitch(kGroup, Key(H)), 0u) << "no value, no global value";
  // A null object sets the group's global value. H, which has none of its own, now reads 4, while
  // G keeps its 9.
  EXPECT_EQ(SndSwitchGroupSetSwitch(g_snd.switches->FindGroup(kGroup), 4, nullptr), 1u);
  EXPECT_EQ(g_snd.switches->GetSwitch(kGroup, Key(H)), 4u) << "the global value";
  EXPECT_EQ(g_snd.switches->GetSwitch(kGroup, Key(G)), 9u);
  EXPECT_EQ(g_snd.switches->GetSwitch(kGroup + 1, Key(G)), 0u) << "a group that does not exist";
  SndGameObjectRelease(G);
  SndGameObjectRegistryRemove(g_snd.gameObjects, 50);
  SndRTPCKey gone = Key(G);  // the value left with the game object
  // An exact lookup is needed here, since an ordinary one would answer with the global 4 and hide
  // whether G's own value had gone.
  EXPECT_EQ(SndRtpcValueTableFindExact(&g_snd.switches->PeekGroup(kGroup)->values, gone), nullptr);
  SndGameObjectRelease(H);
}

// A game parameter the game sets to a value that is not a number is
// refused there: the value it had stays, whether set at once or ramped.
TEST_F(GameSyncsTest, AValueThatIsNotANumberIsRefused) {
  EXPECT_EQ(SND::SoundEngine::SetRTPC(121, 3.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  Frames(0);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(121, NAN, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(121, NAN, SND_INVALID_GAME_OBJECT, 100, 4, false), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::SetRTPCScoped(121, -NAN, SND_INVALID_GAME_OBJECT, 7, 0, 4, true), SND_InvalidParameter);
  // Two frames give anything still queued, or a fade of 100 ms, the chance to show in the value.
  Frames(2);
  EXPECT_EQ(ValueAt(121, Global()), 3.0f);
}

// Past the game's setter, every other way a value reaches the manager (a
// record, a bank's action, a meter, the built-in parameters) meets the same
// refusal: nothing is stored and no subscriber is told. Values beyond 1e30,
// infinities among them, are held there, and a fade towards one stays
// finite.
TEST_F(GameSyncsTest, EveryWayInRefusesAValueThatIsNotANumberAndHoldsHugeOnes) {
  SND::SoundEngine::AddGameObject(41, "g", 1);
  Frames(0);
  CSndRegisteredObj* G;
  NodeTarget node;
  {
    CSndScopedLock hold(SndGlobalLock());
    G = SndGameObjectRegistryGet(g_snd.gameObjects, 41);
    M()->SetDefaultValue(122, NAN);
    EXPECT_EQ(M()->GetDefaultValue(122), 0.0f) << "a bank's default";
    M()->SubscribeTarget(&node, 122, 0, SND_RTPC_ACC_ADD, 2, 1, 0, kPlusOne, 2, Global(), SND_RTPC_SUB_NODE);
    // The global 5 and G's 6 differ from each other and from the default, so any scope that was
    // overwritten or lost can be seen in the checks below.
    M()->SetValueNoTransition(122, 5.0f, Global());
    M()->SetValueNoTransition(122, 6.0f, Key(G));
    M()->BindBuiltInParam(1, 122);
    node.changes.clear();
    const SndRtpcFadeParams now, faded{100, 4, false};
    EXPECT_EQ(M()->SetValue(122, NAN, Global(), now), SND_InvalidParameter);
    EXPECT_EQ(M()->SetValue(122, NAN, Global(), faded), SND_InvalidParameter);
    EXPECT_EQ(M()->SetValue(122, NAN, Global(), now, SND_RTPC_SET_RELATIVE), SND_InvalidParameter);
    EXPECT_EQ(M()->SetValueForObject(122, NAN, G, 0, now), SND_InvalidParameter);
    // Nothing is returned here; whether it was refused shows only in G's value, which has to be 6
    // still.
    M()->SetBuiltInParamValue(1, Key(G), NAN);
  }
  // A record built by hand goes around the check in SetRTPC, so the refusal has to come from the
  // manager when the record is applied.
  Queue(SND_CMD_SET_RTPC, SndCmdSetRtpc{122, NAN, SND_INVALID_GAME_OBJECT, 0});
  Frames(2);
  EXPECT_TRUE(node.changes.empty());
  EXPECT_EQ(ValueAt(122, Global()), 5.0f);
  EXPECT_EQ(ValueAt(122, Key(G)), 6.0f);

  const struct {
    float value;
    uint32_t meaning;
    // The limit holds for the result and not just for the input: in the last case 1e30 + 1e30 =
    // 2e30 is an ordinary float, yet it is brought back to 1e30.
    float held;
  } huge[] = {{INFINITY, SND_RTPC_SET_ABSOLUTE, 1e30f},
              {-INFINITY, SND_RTPC_SET_ABSOLUTE, -1e30f},
              {3e38f, SND_RTPC_SET_ABSOLUTE, 1e30f},
              {1e30f, SND_RTPC_SET_RELATIVE, 1e30f}};
  for (const auto& h : huge) {
    SCOPED_TRACE(h.value);
    {
      CSndScopedLock hold(SndGlobalLock());
      // The relative case starts at the limit itself, the others at 0, so that the absolute ones
      // have a long way to fade.
      M()->SetValueNoTransition(122, h.meaning == SND_RTPC_SET_RELATIVE ? 1e30f : 0.0f, Global());
      node.changes.clear();
      ASSERT_EQ(M()->SetValue(122, h.value, Global(), SndRtpcFadeParams{100, 4, false}, h.meaning), SND_Success);
    }
    Frames(SndDurationFrames(100) + 1);
    EXPECT_EQ(ValueAt(122, Global()), h.held);
    // Looks at the steps in between too: a fade calculated towards a true infinity would leave the
    // finite range before its end.
    for (const NodeTarget::Change& c : node.changes) ASSERT_TRUE(isfinite(c.value)) << c.value;
  }
  CSndScopedLock hold(SndGlobalLock());
  M()->UnsubscribeTarget(&node);
  SndGameObjectRelease(G);
}

// Sends resets as records, first with a transition, then without, then for the global scope.
// Object 60 holds 9 over a global 2, so each stage uncovers the next wider value: 9, then 2, then
// the default 0.
TEST_F(GameSyncsTest, ResetAndSwitchRecords) {
  SND::SoundEngine::AddGameObject(60, "g", 1);
  Frames(0);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(120, 9.0f, 60, 0, 4, false), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(120, 2.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  Frames(0);
  CSndRegisteredObj* G;
  {
    CSndScopedLock hold(SndGlobalLock());
    G = SndGameObjectRegistryGet(g_snd.gameObjects, 60);
  }
  EXPECT_EQ(ValueAt(120, Key(G)), 9.0f);
  Queue(SND_CMD_RESET_RTPC_WITH_TRANSITION, SndCmdResetRtpc{120, 60, 0, 100, 4, 0});
  Frames(1);
  float v = ValueAt(120, Key(G));
  EXPECT_LT(v, 9.0f);
  EXPECT_GT(v, 2.0f);
  // Sent while the fade of the first reset is still running. The reset without a transition has to
  // end it and remove the object's value at once, not wait for the remaining frames.
  Queue(SND_CMD_RESET_RTPC, SndCmdResetRtpc{120, 60, 0, 0, 0, 0});
  Frames(0);
  bool own;
  EXPECT_EQ(ValueAt(120, Key(G), &own), 2.0f);
  EXPECT_FALSE(own);
  Queue(SND_CMD_RESET_RTPC, SndCmdResetRtpc{120, SND_INVALID_GAME_OBJECT, 0, 0, 0, 0});
  Frames(0);
  EXPECT_EQ(ValueAt(120, Global(), &own), 0.0f);
  EXPECT_FALSE(own);
  Queue(SND_CMD_SET_SWITCH, SndCmdSetSwitch{99, 800, 5});  // not registered: nothing
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  // The record named an object that does not exist, and no group may have been made for it on the
  // way.
  EXPECT_EQ(g_snd.switches->PeekGroup(800), nullptr);
  SndGameObjectRelease(G);
}

}  // namespace
