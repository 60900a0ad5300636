// Random/sequence, switch and layer containers: which children a play
// reaches (selection orders against a seeded model of the walk, scopes,
// switch lists and their first-play settings) and what layers give the
// voices of their children.
#include <deque>
#include <functional>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndContainers.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace containers_test {
namespace {

using sndcontent::LayerContainerDef;
using sndcontent::RandomSequenceDef;
using sndcontent::SwitchContainerDef;

// Loads small banks with one random/sequence, switch or layer container over at most three plain
// sounds, plays it and checks which children sounded or what their voices carry. Random orders are
// compared with RandomModel, which repeats the walk from the same seed and so has to use up random
// numbers in the same order and amount as the engine. Switch tests change a switch, state or game
// parameter and look at the voices still running; layer tests look at gains and volumes. Changes
// made through the engine's interface are queued, hence the Frames calls after them.
constexpr uint32_t kBank = 0x434F4E54;
constexpr uint32_t kA = 0x201, kB = 0x202, kC = 0x203;
constexpr uint32_t kContainer = 0x300;

// The random walk as the engine takes it: the generator, the cycle, the
// avoid-repeat window and the weights.
struct RandomModel {
  uint32_t seed;
  std::vector<uint32_t> w;
  bool weighted, shuffle;
  uint32_t avoid;
  // The weight of the whole playlist, and of the items that can be drawn now. remaining has to
  // lose an item's weight when the item is held back and regain it when it returns, or the modulo
  // in Draw would reach past the eligible items.
  uint32_t total = 0, remaining = 0;
  // eligible counts the items that can be drawn now. left counts those not yet played in the
  // current cycle; at 0 the next draw starts a new cycle.
  int eligible = 0, left = 0;
  // The latest picks, oldest first. An item is blocked exactly while it is in here.
  std::deque<int> history;
  std::vector<bool> played, blocked;

  RandomModel(uint32_t s, std::vector<uint32_t> weights, bool isWeighted, bool isShuffle, uint32_t avoidRepeat)
      : seed(s), w(std::move(weights)), weighted(isWeighted), shuffle(isShuffle), avoid(avoidRepeat) {
    const int n = int(w.size());
    for (uint32_t x : w) total += weighted ? x : 50000;
    remaining = total;
    eligible = left = n;
    played.assign(n, false);
    blocked.assign(n, false);
  }
  // One step of the generator, giving bits 16 to 30 of the new seed. From 777 the seed becomes
  // 168819112 and the result is 2575; for three equal items 2575 % 3 = 1, so B is drawn first.
  uint32_t Next15() {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  }
  uint32_t W(int i) const { return weighted ? w[i] : 50000; }
  // A shuffle also holds back what this cycle has played; a standard walk holds back only the
  // avoid-repeat window.
  bool Eligible(int i) const { return !blocked[i] && (!shuffle || !played[i]); }
  int Draw() {
    const int n = int(w.size());
    // A new cycle frees the items except those still in the window. In a standard walk played has
    // no part in Eligible, so remaining is already right and only a shuffle has to rebuild it.
    if (!left) {
      left = n;
      played.assign(n, false);
      eligible = n;
      if (shuffle) {
        remaining = total;
        for (int h : history) remaining -= W(h);
      }
      eligible -= int(history.size());
    }
    int chosen = 0;
    // With remaining at 0, as when all weights are 0 or a shuffle has used up the only item with
    // weight, the draw falls back to an equal choice. That path takes one random number instead of
    // two, which shifts the draws after it.
    if (weighted && remaining) {
      uint32_t hi = Next15(), lo = Next15();
      // Two 15-bit numbers make one of 30 bits, because the weight sums exceed 32767. The sum
      // starts at -1 so that an item of weight w covers exactly w targets: with 100000, 50000 and
      // 25000, targets 0 to 99999 give A, 100000 to 149999 give B and the rest up to 174999 give
      // C. An item of weight 0 is passed over.
      int64_t target = ((hi << 15) | lo) % remaining, sum = -1;
      for (int i = 0; i < n; ++i)
        if (Eligible(i)) {
          chosen = i;
          if ((sum += W(i)) >= target) break;
        }
    } else {
      // Takes the eligible item at position target, counted from 0. eligible must agree with what
      // Eligible accepts: if it were too large, the last candidate would come up too often, and at
      // 0 the modulo would divide by zero.
      int target = int(Next15() % uint32_t(eligible)), seen = -1;
      for (int i = 0; i < n; ++i)
        if (Eligible(i)) {
          chosen = i;
          if (++seen >= target) break;
        }
    }
    // The cap of n - 1 leaves at least one item to draw. A shuffle has a window of at least 1 even
    // with avoid 0, so the last item of a cycle cannot open the next one.
    const size_t window = std::min<size_t>(shuffle ? std::max<uint32_t>(avoid, 1) : avoid, size_t(n - 1));
    if (!shuffle) {
      // left counts different items here, so a repeat does not bring the end of the cycle nearer.
      if (!played[chosen]) {
        played[chosen] = true;
        --left;
      }
      if (!avoid) return chosen;
      --eligible;
      history.push_back(chosen);
      blocked[chosen] = true;
      remaining -= W(chosen);
      // The newest pick goes in before the oldest comes out. With three items and avoid 1,
      // eligible drops from 3 to 2 on the first pick and then stays at 2: one blocked, one freed.
      if (history.size() > window) {
        int o = history.front();
        history.pop_front();
        blocked[o] = false;
        remaining += W(o);
        ++eligible;
      }
      return chosen;
    }
    remaining -= W(chosen);
    --eligible;
    --left;
    played[chosen] = true;
    history.push_back(chosen);
    blocked[chosen] = true;
    if (history.size() > window) {
      int o = history.front();
      history.pop_front();
      blocked[o] = false;
      // An item that leaves the window but was already played in this cycle stays out of the draw;
      // the reset at the next cycle puts its weight and count back.
      if (!played[o]) {
        remaining += W(o);
        ++eligible;
      }
    }
    return chosen;
  }
};

class ContainersTest : public HierarchyTest {
 protected:
  // Three sounds, the container over them, and the event "play" on it.
  void LoadContainer(RandomSequenceDef d, const std::vector<uint32_t>& extraSounds = {}) {
    BankWriter w(kBank);
    for (uint32_t id : {kA, kB, kC}) AddPlainSound(w, id);
    for (uint32_t id : extraSounds) AddPlainSound(w, id);
    d.id = kContainer;
    // Empty lists get defaults, so a test sets only what it is about. The playlist comes second
    // because its default copies the children.
    if (d.children.empty()) d.children = {kA, kB, kC};
    if (d.playlist.empty())
      for (uint32_t c : d.children) d.playlist.push_back({c, 50000});
    w.addRandomSequence(d);
    AddEvent(w, "play", Act(0x0403, kContainer));
    // An ASSERT in a helper returns only from the helper, which is why callers wrap this in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  }
  std::vector<int> Indices(size_t from = 0) const {
    std::vector<int> out;
    for (size_t i = from; i < played.size(); ++i)
      out.push_back(played[i].node == kA ? 0 : played[i].node == kB ? 1 : played[i].node == kC ? 2 : -1);
    return out;
  }
  // played keeps growing over the cases of a test, so the answer starts at the count taken before
  // the first post.
  std::vector<int> PostTimes(int n, SndGameObjectID obj = 100) {
    const size_t from = played.size();
    for (int i = 0; i < n; ++i) Post("play", obj);
    return Indices(from);
  }
};

TEST_F(ContainersTest, SequenceOrders) {
  struct Case {
    uint8_t flags;
    std::vector<int> order;
  } cases[] = {
      {2 | 4 | 16, {0, 1, 2, 1, 0, 1, 2}},  // turns back at the end
      {2 | 16, {0, 1, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    RandomSequenceDef d;
    d.mode = 1;
    d.flags = c.flags;
    ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
    AddObject();
    // The cases differ in flag 4 only. With it the list turns at its ends without playing them
    // twice, 2 then 1 and 0 then 1. The reload between cases brings a fresh container, so the
    // second order starts at A again.
    EXPECT_EQ(PostTimes(int(c.order.size())), c.order);
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

TEST_F(ContainersTest, RandomOrdersFollowTheModel) {
  struct Case {
    const char* name;
    uint8_t randomType;
    uint16_t avoid;
    std::vector<uint32_t> weights;
  } cases[] = {
      {"standard, avoid 0", 0, 0, {50000, 50000, 50000}},
      {"standard, avoid 1", 0, 1, {50000, 50000, 50000}},
      {"standard, avoid 2", 0, 2, {50000, 50000, 50000}},
      {"shuffle, avoid 0", 1, 0, {50000, 50000, 50000}},
      {"shuffle, avoid 1", 1, 1, {50000, 50000, 50000}},
      {"shuffle, avoid 2", 1, 2, {50000, 50000, 50000}},
      {"standard, weighted", 0, 0, {100000, 50000, 25000}},
      {"standard, weighted, avoid 1", 0, 1, {100000, 50000, 25000}},
      {"shuffle, weighted", 1, 1, {100000, 50000, 25000}},
      {"shuffle, A weighs all", 1, 0, {100000, 0, 0}},
      {"standard, nothing weighs", 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomSequenceDef d;
    d.randomType = c.randomType;
    d.avoidRepeat = c.avoid;
    d.children = {kA, kB, kC};
    for (size_t i = 0; i < 3; ++i) d.playlist.push_back({d.children[i], c.weights[i]});
    ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
    AddObject();
    Seed(777);
    // Weights that are all 50000 count as unweighted. The choice has to match the engine's, since
    // a weighted draw uses two random numbers and an unweighted one uses one.
    bool weighted = c.weights != std::vector<uint32_t>{50000, 50000, 50000};
    RandomModel model(777, c.weights, weighted, c.randomType == 1, c.avoid);
    std::vector<int> expected;
    for (int i = 0; i < 24; ++i) expected.push_back(model.Draw());
    std::vector<int> got = PostTimes(24);
    EXPECT_EQ(got, expected);
    if (c.randomType == 1 && c.weights[1]) {
      // Every cycle of three plays each item once.
      for (size_t i = 0; i + 3 <= got.size(); i += 3)
        EXPECT_EQ(std::set<int>(got.begin() + long(i), got.begin() + long(i) + 3).size(), 3u);
    }
    if (c.randomType == 0 && c.avoid >= 1)
      for (size_t i = 1; i < got.size(); ++i) EXPECT_NE(got[i], got[i - 1]);
    EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  }
}

// A continuous container whose chain cannot be made fails the play and
// hands the request back as it came: the chain context it set up lived in
// its own frame, and the next child played with the request would use it.
TEST_F(ContainersTest, AContinuousPlayThatCannotMakeItsChainLeavesTheRequestAsItCame) {
  RandomSequenceDef d;
  d.flags = 2 | 8 | 16;
  ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
  AddObject();
  CSndScopedLock hold(SndGlobalLock());
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.gameObj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  // The hook refuses each allocation, so it goes in only when the bank, the object and the request
  // are ready, and comes out right after the step so that nothing later fails because of it.
  SND::MemoryMgr::SetAllocFailHook([](void*) { return true; }, nullptr);
  const SNDRESULT r = SndNodePlayStep(Tree(kContainer), req);
  SND::MemoryMgr::SetAllocFailHook(nullptr, nullptr);
  SndGameObjectRelease(req.gameObj);
  EXPECT_EQ(r, SND_Fail);
  EXPECT_EQ(req.chainContext, nullptr);
  EXPECT_EQ(req.playKind, 0u);
  EXPECT_EQ(req.creator, nullptr);
}

TEST_F(ContainersTest, ChildNotLoadedIsPassedOver) {
  RandomSequenceDef d;
  d.mode = 1;
  d.children = {kA, kB};
  // 0x999 is in the playlist but not in the bank. Its place is dropped, not played as silence:
  // four posts give A, B, A, B.
  d.playlist = {{kA, 50000}, {0x999, 50000}, {kB, 50000}};
  ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
  AddObject();
  EXPECT_EQ(PostTimes(4), (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(ContainersTest, ScopesOfTheSelectionState) {
  // Global scope: one state for every game object.
  RandomSequenceDef d;
  d.mode = 1;
  ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
  AddObject(100);
  AddObject(200);
  EXPECT_EQ(PostTimes(1, 100), (std::vector<int>{0}));
  EXPECT_EQ(PostTimes(1, 200), (std::vector<int>{1}));
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);

  // Per game object: each starts at the beginning; unregistering drops it.
  d.flags = 2;
  ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
  EXPECT_EQ(PostTimes(2, 100), (std::vector<int>{0, 1}));
  EXPECT_EQ(PostTimes(1, 200), (std::vector<int>{0}));
  auto* rs = static_cast<CSndRandomSequenceNode*>(Node(kContainer));
  // One state for each object that has played. Removing object 100 is queued and takes effect with
  // Frames(0); registered again, 100 starts at A while 200 goes on with B.
  EXPECT_EQ(rs->stateCount, 2u);
  SND::SoundEngine::RemoveGameObject(100);
  Frames(0);
  EXPECT_EQ(rs->stateCount, 1u);
  AddObject(100);
  EXPECT_EQ(PostTimes(1, 100), (std::vector<int>{0}));
  EXPECT_EQ(PostTimes(1, 200), (std::vector<int>{1}));
}

TEST_F(ContainersTest, DuplicateInARandomPlaylistFailsTheBody) {
  BankWriter w(kBank);
  AddPlainSound(w, kA);
  RandomSequenceDef d;
  d.id = kContainer;
  d.children = {kA};
  d.playlist = {{kA, 50000}, {kA, 50000}};
  w.addRandomSequence(d);
  EXPECT_EQ(LoadMemory(w.build(), kBank), SND_ElementAlreadyInList);
  // The failed body takes the whole load with it, including the sound written before it.
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
  // A sequence may list a child twice.
  BankWriter s(kBank);
  AddPlainSound(s, kA);
  d.mode = 1;
  s.addRandomSequence(d);
  EXPECT_EQ(LoadMemory(s.build(), kBank), SND_Success);
}

TEST_F(ContainersTest, TransitionTimeAddsDrivenValueRangeAndMinimum) {
  constexpr uint32_t kParam = 0x77;
  RandomSequenceDef d;
  d.mode = 1;
  d.flags = 2 | 8 | 16;
  d.transitionMs = 100.0f;
  d.transitionMin = -50.0f;
  d.transitionMax = 150.0f;
  d.node.curves = {{kParam, 0, 1, 7, 1, 0, {{0.0f, 0.0f, 4}, {10.0f, 10.0f, 4}}}};
  ASSERT_NO_FATAL_FAILURE(LoadContainer(d));
  AddObject();
  SND::SoundEngine::SetRTPC(kParam, 2.0f, 100, 0, 4, false);
  Seed(31);
  Frames(0);
  CSndScopedLock hold(SndGlobalLock());
  auto* n = static_cast<CSndRandomSequenceNode*>(Node(kContainer));
  CSndRegisteredObj* o = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  uint32_t seed = 31;
  for (int i = 0; i < 5; ++i) {
    seed = seed * 214013u + 2531011u;
    const double r = double((seed >> 16) & 0x7FFF) / 32767.0;
    // The curve gives 2 for a parameter of 2, taken as seconds, hence 2000 ms. To this come the
    // base of 100 and a random value from -50 to 150. The first number drawn from seed 31 is 139,
    // so r is about 0.0042 and the time about 2050.85 ms.
    EXPECT_NEAR(SndRandomSequenceTransitionTime(n, o), 2000.0 + 100.0 - 50.0 + r * 200.0, 1e-2);
  }
  // Never below 0.
  n->transitionMs = -5000.0f;
  // Equal limits leave no random spread, so base and offset make -5050 and the result has to stop
  // at 0.
  n->transitionMax = n->transitionMin;
  EXPECT_EQ(SndRandomSequenceTransitionTime(n, nullptr), 0.0f);
  SndGameObjectRelease(o);
}

// --- switch containers -------------------------------------------------------------

constexpr uint32_t kGroup = 0x5A, kValueA = 0x10, kValueB = 0x20, kValueC = 0x30;

constexpr uint32_t kDriver = 0x7D;  // the game parameter of a driven switch group

class SwitchTest : public VoiceTest {
 protected:
  // The container with children A, B and C, one for each value of kGroup.
  static void AddOneChildPerValue(BankWriter& w) {
    SwitchContainerDef d;
    d.id = kContainer;
    d.group = kGroup;
    d.children = {kA, kB, kC};
    d.lists = {{kValueA, {kA}}, {kValueB, {kB}}, {kValueC, {kC}}};
    w.addSwitchContainer(d);
  }
  // With `driven`, the switch group follows game parameter kDriver: A below
  // 50, B from 50.
  void Load(SwitchContainerDef d, bool driven = false) {
    BankWriter w(kBank);
    for (uint32_t id : {kA, kB, kC}) AddPlainSound(w, id);
    d.id = kContainer;
    d.group = d.group ? d.group : kGroup;
    if (d.groupType == 1 || driven) {
      sndcontent::GlobalSettings settings;
      if (d.groupType == 1) settings.stateGroups = {{kGroup, 0, {}}};
      if (driven) {
        // The parameter starts at 0, below the point at 50, so a driven group begins with value A.
        settings.switchGroups = {{kGroup, kDriver, 0, {sndcontent::switchPoint(0, kValueA), sndcontent::switchPoint(50, kValueB)}}};
        settings.gameParameters = {{kDriver, 0.0f}};
      }
      w.setGlobalSettings(settings);
    }
    if (d.children.empty()) d.children = {kA, kB, kC};
    w.addSwitchContainer(d);
    AddEvent(w, "play", Act(0x0403, kContainer));
    AddEvent(w, "stop", Act(0x0103, kContainer));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
    AddObject(200);
  }
  void SetSwitch(uint32_t value, SndGameObjectID obj = 100) {
    SndCmdSetSwitch b = {obj, kGroup, value};
    CSndCommandProcessor* p = SndGetCommandProcessor();
    // The record is put in the command ring by hand: reserve room for header and payload, copy the
    // payload behind the header, then commit with the same size. Frames(0) makes the engine carry
    // it out before the caller goes on.
    uint8_t* rec = SndCommandRingReserve(p, SND_CMD_HEADER_SIZE + sizeof b);
    memcpy(rec + 4, &b, sizeof b);
    SndCommandRingCommit(p, rec, SND_CMD_SET_SWITCH, SND_CMD_HEADER_SIZE + sizeof b);
    Frames(0);
  }
  // Running voices by node.
  std::vector<SndUniqueID> RunningNodes() {
    std::vector<SndUniqueID> out;
    for (CSndPBI* v : Voices())
      if (!v->finished && !v->stopRequested) out.push_back(v->GetNodeID());
    // The order of the voice list is not under test, so the IDs are sorted; expected lists have to
    // be written in rising order.
    std::sort(out.begin(), out.end());
    return out;
  }
  void SetDriver(float value, SndGameObjectID obj = SND_INVALID_GAME_OBJECT) {
    SND::SoundEngine::SetRTPC(kDriver, value, obj, 0, 4, false);
    Frames(0);
  }
  // Running voices of a node on a game object.
  uint32_t RunningOf(SndUniqueID node, SndGameObjectID obj) {
    uint32_t n = 0;
    for (CSndPBI* v : Voices()) n += v->GetNodeID() == node && v->gameObj->id == obj && !v->finished && !v->stopRequested;
    return n;
  }
  // A play that is not remembered (a MIDI note-on) still counts towards
  // the first play of the value.
  SNDRESULT PlayDirect(SndGameObjectID obj, uint8_t midiStatus = 0) {
    // Calls Play straight on the container, so the test sees the result of the play itself. The
    // object reference taken for the request has to be released after the play.
    CSndScopedLock hold(SndGlobalLock());
    SndPlayRequest req;
    SndPlayRequestInit(req);
    req.midiStatus = midiStatus;
    req.midiNote = 60;
    req.midiVelocity = 100;
    req.gameObj = SndGameObjectRegistryGet(g_snd.gameObjects, obj);
    req.creator = Node(kContainer);
    SNDRESULT r = static_cast<CSndSoundTreeNode*>(Node(kContainer))->Play(req);
    SndGameObjectRelease(req.gameObj);
    return r;
  }
};

TEST_F(SwitchTest, ListsDefaultAndFirstPlayOnly) {
  SwitchContainerDef d;
  d.defaultSwitch = kValueA;
  d.lists = {{kValueA, {kA}}, {kValueB, {kB, kC}}};
  d.settings = {{kC, 1}};  // C: first play of its value only
  ASSERT_NO_FATAL_FAILURE(Load(d));
  Post("play");
  EXPECT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kA}));  // no value yet: the default's list
  SetSwitch(kValueC);
  Post("play");
  EXPECT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kA, kA}));  // a value without list: the default's
  SetSwitch(kValueB);
  Post("play");
  Post("play");
  // C only on the value's first play.
  std::vector<SndUniqueID> nodes = RunningNodes();
  EXPECT_EQ(std::count(nodes.begin(), nodes.end(), kB), 2);
  EXPECT_EQ(std::count(nodes.begin(), nodes.end(), kC), 1);
  SetSwitch(kValueA);
  Post("play");
  // Playing A in between makes A the last value played, so the following B is a first play again
  // and C joins once more, for two C voices in all.
  SetSwitch(kValueB);
  Post("play");
  nodes = RunningNodes();
  EXPECT_EQ(std::count(nodes.begin(), nodes.end(), kC), 2);  // the value changed in between
}

TEST_F(SwitchTest, DefaultWithoutListPlaysNothingAndAnswersOne) {
  SwitchContainerDef d;
  d.defaultSwitch = kValueC;
  d.lists = {{kValueA, {kA}}};
  ASSERT_NO_FATAL_FAILURE(Load(d));
  // Value C is the default here but has no list. The play succeeds without a voice, so success
  // does not mean that something sounds.
  EXPECT_EQ(PlayDirect(100), SND_Success);
  EXPECT_TRUE(Voices().empty());
}

TEST_F(SwitchTest, ChildTwiceUnderOneSwitchFailsTheBody) {
  BankWriter w(kBank);
  AddPlainSound(w, kA);
  SwitchContainerDef d;
  d.id = kContainer;
  d.group = kGroup;
  d.children = {kA};
  d.lists = {{kValueA, {kA, kA}}};
  w.addSwitchContainer(d);
  EXPECT_EQ(LoadMemory(w.build(), kBank), SND_DuplicateChild);
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
}

TEST_F(SwitchTest, ContinuousValidationFollowsTheValue) {
  SwitchContainerDef d;
  d.continuousValidation = true;
  d.defaultSwitch = kValueA;
  // A stops with a fade-out when the value leaves it; B is kept while it
  // belongs to both values; C lets its voices play to their end.
  d.lists = {{kValueA, {kA, kB, kC}}, {kValueB, {kB}}};
  d.settings = {{kA, 0, 1, 300, 0}, {kB, 2, 1, 0, 0}, {kC, 0, 0, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(Load(d));
  SetSwitch(kValueA);
  Post("play");
  Post("play", 200);  // another game object keeps its voices
  ASSERT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kA, kA, kB, kB, kC, kC}));
  // Remembered so that a kept voice can be told from one that was stopped and started again on the
  // same node.
  CSndPBI* voiceB = nullptr;
  for (CSndPBI* v : Voices())
    if (v->GetNodeID() == kB && v->gameObj->id == 100) voiceB = v;
  SetSwitch(kValueB);
  uint32_t stopping = 0, toEnd = 0;
  for (CSndPBI* v : Voices()) {
    if (v->gameObj->id != 100) {
      EXPECT_FALSE(v->stopRequested);
      continue;
    }
    // A voice that fades out is still listed, with stopRequested set. One that may play to its end
    // has no stop request, only its loop count cut to 1.
    if (v->GetNodeID() == kA) stopping += v->stopRequested;
    if (v->GetNodeID() == kC) toEnd += v->loopCount == 1 && !v->stopRequested;
    if (v->GetNodeID() == kB) EXPECT_EQ(v, voiceB);  // kept, not started again
  }
  EXPECT_EQ(stopping, 1u);
  EXPECT_EQ(toEnd, 1u);
  EXPECT_FALSE(voiceB->stopRequested);

  // Back to A: A and C start again for game object 100, B keeps playing.
  SetSwitch(kValueA);
  uint32_t a = 0;
  // The first A voice may still be fading, so only voices without a stop request count: exactly
  // one new one.
  for (CSndPBI* v : Voices()) a += v->GetNodeID() == kA && v->gameObj->id == 100 && !v->stopRequested;
  EXPECT_EQ(a, 1u);

  // A stop removes the remembered plays: a later change starts nothing.
  Post("stop", 100);
  const size_t before = Voices().size();
  SetSwitch(kValueB);
  SetSwitch(kValueA);
  EXPECT_EQ(Voices().size(), before);
}

// A global change of a driven switch group reaches the game objects that
// follow the global value; one with its own value keeps its children.
TEST_F(SwitchTest, AGlobalChangeOfADrivenGroupSkipsGameObjectsWithTheirOwnValue) {
  SwitchContainerDef d;
  d.continuousValidation = true;
  d.lists = {{kValueA, {kA}}, {kValueB, {kB}}};
  d.settings = {{kA, 0, 1, 0, 0}, {kB, 0, 1, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(Load(d, true));
  // A value of 10 lies below 50 and gives A, just as the global start value of 0 does. Both
  // objects begin alike and differ only in where their value comes from.
  SetDriver(10.0f, 200);  // 200's own value: A too
  Post("play", 100);
  Post("play", 200);
  ASSERT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kA, kA}));
  SetDriver(80.0f);  // B for every game object without a value of its own
  EXPECT_EQ(RunningOf(kA, 100), 0u);
  EXPECT_EQ(RunningOf(kB, 100), 1u);
  EXPECT_EQ(RunningOf(kA, 200), 1u);
  EXPECT_EQ(RunningOf(kB, 200), 0u);
  // Its own change still reaches it.
  SetDriver(90.0f, 200);
  EXPECT_EQ(RunningOf(kA, 200), 0u);
  EXPECT_EQ(RunningOf(kB, 200), 1u);
}

// With nothing remembered playing, a global change forgets every game
// object's last value: the next play is the first of its value again.
TEST_F(SwitchTest, AGlobalChangeWithNothingPlayingForgetsTheLastValues) {
  SwitchContainerDef d;
  d.continuousValidation = true;
  d.lists = {{kValueA, {kA}}, {kValueB, {kB, kC}}};
  d.settings = {{kC, 1, 0, 0, 0}};  // C: first play of its value only
  ASSERT_NO_FATAL_FAILURE(Load(d, true));
  SetDriver(60.0f);
  // These note-ons use up the first play of value B on both objects without being remembered, so
  // once their voices end, nothing is left to follow a change.
  PlayDirect(100, 0x90);
  PlayDirect(200, 0x90);
  EndFinished();
  for (CSndPBI* v : Voices()) End(v);
  ASSERT_TRUE(Voices().empty());
  SetDriver(10.0f);  // A, and back to B
  // 60 and 70 both give B. Had the objects kept B as their last value, the next play would leave C
  // out; the two C voices show that it was forgotten.
  SetDriver(70.0f);
  Post("play", 100);
  Post("play", 200);
  EXPECT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kB, kB, kC, kC}));
}

TEST_F(SwitchTest, StateGroupFollowsChangeState) {
  SwitchContainerDef d;
  d.groupType = 1;
  d.group = kGroup;
  d.continuousValidation = true;
  d.defaultSwitch = kValueA;
  d.lists = {{kValueA, {kA}}, {kValueB, {kB}}};
  d.settings = {{kA, 0, 1, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(Load(d));
  // No state has been set yet, so the default value A picks the child.
  Post("play");
  EXPECT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kA}));
  SND::SoundEngine::ChangeState(kGroup, kValueB, true, false);
  Frames(0);
  EXPECT_EQ(RunningNodes(), (std::vector<SndUniqueID>{kB}));
}

// With game-sync preparation, preparing the container prepares the media
// of the values the game prepared, and follows the values prepared and
// unprepared later; without it, every child's.
TEST_F(SwitchTest, PreparationFollowsTheValuesTheGamePrepared) {
  BankWriter w(kBank);
  const uint32_t sounds[] = {kA, kB, kC};
  for (uint32_t i = 0; i < 3; ++i) {
    w.addMedia(5000 + i, std::vector<uint8_t>(64, uint8_t(i + 1)));
    w.addSound(sounds[i], 5000 + i, 64);
  }
  AddOneChildPerValue(w);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // Counts are compared with those after the load, so references held since then do not matter.
  // Each sound has a medium of its own, which shows exactly which child was prepared.
  int before[3];
  for (uint32_t i = 0; i < 3; ++i) before[i] = Mgr()->MediaRefs(5000 + i);
  auto prepared = [&] {
    std::vector<int> out;
    for (uint32_t i = 0; i < 3; ++i) out.push_back(Mgr()->MediaRefs(5000 + i) - before[i]);
    return out;
  };
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_EQ(SndPrepareNodeByID(kContainer), SND_Success);
  EXPECT_EQ(prepared(), (std::vector<int>{1, 1, 1})) << "not aware of game syncs: every child";
  SndUnprepareNodeByID(kContainer);
  EXPECT_EQ(prepared(), (std::vector<int>{0, 0, 0}));

  g_snd.settings.bEnableGameSyncPreparation = 1;
  ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueA, true), SND_Success);
  ASSERT_EQ(SndPrepareNodeByID(kContainer), SND_Success);
  ASSERT_EQ(SndPrepareNodeByID(kContainer), SND_Success);
  EXPECT_EQ(prepared(), (std::vector<int>{1, 0, 0})) << "twice prepared, the children once";
  ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueB, true), SND_Success);
  EXPECT_EQ(prepared(), (std::vector<int>{1, 1, 0}));
  ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueA, false), SND_Success);
  EXPECT_EQ(prepared(), (std::vector<int>{0, 1, 0}));
  // The container was prepared twice, so the first unprepare only lowers its count and B's medium
  // stays; the second lets it go.
  SndUnprepareNodeByID(kContainer);
  EXPECT_EQ(prepared(), (std::vector<int>{0, 1, 0}));
  SndUnprepareNodeByID(kContainer);
  EXPECT_EQ(prepared(), (std::vector<int>{0, 0, 0}));
  // No longer prepared, the container does not follow the game's values.
  ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueC, true), SND_Success);
  EXPECT_EQ(prepared(), (std::vector<int>{0, 0, 0}));
  g_snd.settings.bEnableGameSyncPreparation = 0;
}

// Game syncs prepared by a request load their media in one batch at its
// end. When one cannot load, the request takes back only what it took: a
// media that a value prepared earlier shares stays prepared.
TEST_F(SwitchTest, AFailedBatchOfGameSyncMediaTakesBackOnlyWhatItTook) {
  BankWriter w(kBank);
  w.addMedia(5000, std::vector<uint8_t>(64, 1));
  w.addSound(kA, 5000, 64);
  w.addSound(kB, 7001, 64);  // not in the bank, and no file of its own
  w.addSound(kC, 5000, 64);
  AddOneChildPerValue(w);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  const int32_t before = Mgr()->MediaRefs(5000);
  g_snd.settings.bEnableGameSyncPreparation = 1;
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndPrepareNodeByID(kContainer), SND_Success);
    ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueA, true), SND_Success);
  }
  ASSERT_EQ(Mgr()->MediaRefs(5000), before + 1);
  // Value C shares medium 5000 with value A, while value B's medium cannot load. Both orders are
  // tried because the shared medium may be taken before or after the failure shows.
  for (bool sharedFirst : {true, false}) {
    SCOPED_TRACE(sharedFirst ? "shared first" : "missing first");
    auto* values = static_cast<uint32_t*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), 2 * sizeof(uint32_t)));
    ASSERT_NE(values, nullptr);
    values[0] = sharedFirst ? kValueC : kValueB;
    values[1] = sharedFirst ? kValueB : kValueC;
    SndBankRequest r = {};
    r.type = SND_BANKREQ_GAME_SYNCS;
    r.word2 = kGroup;
    r.word3 = 1;
    r.word4 = 2;
    r.word5 = reinterpret_cast<uintptr_t>(values);
    EXPECT_NE(RunRequest(r).result, SND_Success);
    // The one reference above the start is what value A took earlier. Fewer would mean that the
    // failed request gave that back too, more that it kept the one for C.
    EXPECT_EQ(Mgr()->MediaRefs(5000), before + 1);
    EXPECT_EQ(Mgr()->MediaRefs(7001), 0);
  }
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(g_snd.states->PrepareGameSync(0, kGroup, kValueA, false), SND_Success);
    SndUnprepareNodeByID(kContainer);
  }
  EXPECT_EQ(Mgr()->MediaRefs(5000), before);
  g_snd.settings.bEnableGameSyncPreparation = 0;
}

// --- layer containers --------------------------------------------------------------

constexpr uint32_t kThreat = 0x7E;
constexpr uint32_t kLayer = 0x400;

class LayerTest : public VoiceTest {
 protected:
  void Load(bool withVolumeCurve) {
    BankWriter w(kBank);
    for (uint32_t id : {kA, kB}) AddPlainSound(w, id);
    LayerContainerDef d;
    d.id = kContainer;
    d.children = {kA, kB};
    sndcontent::LayerDef l;
    l.id = kLayer;
    l.crossfadeParam = kThreat;
    // The two curves mirror each other over 0 to 100, so the gains of A and B add up to 1 at each
    // value.
    l.associations = {{kA, {{0.0f, 1.0f, 4}, {100.0f, 0.0f, 4}}}, {kB, {{0.0f, 0.0f, 4}, {100.0f, 1.0f, 4}}}};
    if (withVolumeCurve) l.curves = {{kThreat, 0, 1, 0, 9, 0, {{0.0f, 0.0f, 4}, {100.0f, -12.0f, 4}}}};
    d.layers = {l};
    w.addLayerContainer(d);
    AddEvent(w, "play", Act(0x0403, kContainer));
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
  }
  CSndPBI* VoiceOf(SndUniqueID node) {
    for (CSndPBI* v : Voices())
      if (v->GetNodeID() == node) return v;
    return nullptr;
  }
  static const SndVoiceGainEntry* LayerGain(CSndPBI* v) {
    // Gain entries are told apart by the address of their owner, so the layer object has to be
    // looked up first.
    const void* layer = g_snd.index->tables[SND_TABLE_LAYERS].Find(kLayer);
    for (uint32_t i = 0; i < v->gainCount; ++i)
      if (v->gains[i].owner == layer) return &v->gains[i];
    return nullptr;
  }
};

TEST_F(LayerTest, CrossfadeCurvesMoveTheMix) {
  ASSERT_NO_FATAL_FAILURE(Load(false));
  SND::SoundEngine::SetRTPC(kThreat, 0.0f, SND_INVALID_GAME_OBJECT, 0, 4, true);
  Post("play");
  CSndPBI* a = VoiceOf(kA);
  CSndPBI* b = VoiceOf(kB);
  ASSERT_TRUE(a && b);
  struct Step {
    float threat;
    float gainA, gainB;
  } steps[] = {{0.0f, 1.0f, 0.0f}, {50.0f, 0.5f, 0.5f}, {100.0f, 0.0f, 1.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.threat);
    SND::SoundEngine::SetRTPC(kThreat, s.threat, SND_INVALID_GAME_OBJECT, 0, 4, true);
    Frames(1);
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_NEAR(a->GainMultiplier(), s.gainA, 1e-5);
    EXPECT_NEAR(b->GainMultiplier(), s.gainB, 1e-5);
    // Halfway, A's curve gives 1 - 50 / 100 = 0.5 as a linear gain, and 20 * log10(0.5) is -6.02
    // dB.
    if (s.gainA == 0.5f) EXPECT_NEAR(20.0f * log10f(a->GainMultiplier()), -6.02f, 0.01f);
  }
  // A global value giving 1.0 adds no entry; a value of the game object
  // does, even at 1.0.
  SND::SoundEngine::SetRTPC(kThreat, 0.0f, SND_INVALID_GAME_OBJECT, 0, 4, true);
  Frames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    a->EnsureParameters();
    b->EnsureParameters();
    EXPECT_EQ(LayerGain(a), nullptr);
    ASSERT_NE(LayerGain(b), nullptr);
  }
  // The value is the same 0 as before. That it now belongs to the object is the only change, and
  // it is enough to give A an entry.
  SND::SoundEngine::SetRTPC(kThreat, 0.0f, 100, 0, 4, true);
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  a->EnsureParameters();
  const SndVoiceGainEntry* e = LayerGain(a);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gain, 1.0f);
}

TEST_F(LayerTest, LayerVolumeCurveAddsToEveryChild) {
  ASSERT_NO_FATAL_FAILURE(Load(true));
  SND::SoundEngine::SetRTPC(kThreat, 50.0f, SND_INVALID_GAME_OBJECT, 0, 4, true);
  Post("play");
  Frames(1);
  CSndScopedLock hold(SndGlobalLock());
  for (SndUniqueID id : {kA, kB}) {
    CSndPBI* v = VoiceOf(id);
    ASSERT_NE(v, nullptr);
    // -12 * 50 / 100 = -6 dB. The crossfade's gain of 0.5 is kept apart from this volume; added
    // in, it would bring the sum to about -12.
    EXPECT_NEAR(v->Volume(), -6.0f, 1e-4);
  }
}

TEST_F(LayerTest, ChildLoadedAfterItsLayerIsAttached) {
  BankWriter w(kBank);
  LayerContainerDef d;
  d.id = kContainer;
  sndcontent::LayerDef l;
  l.id = kLayer;
  l.crossfadeParam = kThreat;
  l.associations = {{kA, {{0.0f, 1.0f, 4}, {100.0f, 0.0f, 4}}}};
  d.layers = {l};
  w.addLayerContainer(d);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // The layer's association already names kA, which no bank has brought so far. The sound in this
  // second bank names the container as its parent, and loading it has to join it to the layer.
  BankWriter later(kBank + 1);
  NodeBody body;
  body.parent = kContainer;
  AddPlainSound(later, kA, body);
  ASSERT_EQ(LoadMemory(later.build(), kBank + 1), SND_Success);
  auto* child = Tree(kA);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->layerCount, 1u);
  EXPECT_EQ(child->layers[0]->ID(), kLayer);
  EXPECT_EQ(UnloadMemory(kBank + 1), SND_Success);
  auto* layer = static_cast<CSndCrossfadeLayer*>(g_snd.index->tables[SND_TABLE_LAYERS].Find(kLayer));
  ASSERT_NE(layer, nullptr);
  // The association stays when its sound goes, but its pointer has to be cleared, or the layer
  // would reach into a node that no longer exists.
  EXPECT_EQ(layer->associations[0].child, nullptr);
}

// A layer curve on a target past the mask's 64 bits marks no target.
TEST_F(LayerTest, ACurveOnATargetPastTheMaskMarksNone) {
  BankWriter w(kBank);
  AddPlainSound(w, kA);
  LayerContainerDef d;
  d.id = kContainer;
  d.children = {kA};
  sndcontent::LayerDef l;
  l.id = kLayer;
  const std::vector<sndcontent::CurvePoint> points = {{0.0f, 0.0f, 4}, {100.0f, 10.0f, 4}};
  // Targets 66 and 255 have no bit in a 64-bit mask. A shift that far is undefined in C++, and on
  // x86 a shift by 66 acts as one by 2, which would mark the wrong target.
  l.curves = {{kThreat, 0, 1, 3, 9, 0, points}, {kThreat, 0, 1, 66, 10, 0, points}, {kThreat, 0, 1, 255, 11, 0, points}};
  l.associations = {{kA, {{0.0f, 1.0f, 4}, {100.0f, 1.0f, 4}}}};
  d.layers = {l};
  w.addLayerContainer(d);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  const auto* layer = static_cast<const CSndCrossfadeLayer*>(g_snd.index->tables[SND_TABLE_LAYERS].Find(kLayer));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->drivenMask, uint64_t(1) << 3) << "only the low-pass";
}

TEST_F(LayerTest, EmptyLayerContainerAnswersOne) {
  BankWriter w(kBank);
  LayerContainerDef d;
  d.id = kContainer;
  w.addLayerContainer(d);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  CSndScopedLock hold(SndGlobalLock());
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.gameObj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  // A container without layers or children has nothing to start, and that counts as success, not
  // as a failed play.
  EXPECT_EQ(static_cast<CSndSoundTreeNode*>(Node(kContainer))->Play(req), SND_Success);
  SndGameObjectRelease(req.gameObj);
  EXPECT_TRUE(Voices().empty());
}

}  // namespace
}  // namespace containers_test
}  // namespace hiertest
