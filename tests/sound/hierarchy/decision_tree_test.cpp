// Decision trees and dialogue events: best match with its any-value
// fallback, the weighted choice and the probability draw against a seeded
// model of the engine's generator, the single-level lookups, and ranges
// from bank data that leave the node array.
#include <array>
#include <set>

#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndDecisionTree.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace decision_tree_test {
namespace {

using sndcontent::decisionInner;
using sndcontent::DecisionNode;

constexpr uint32_t kBank = 0x44544553;

struct Generator {
  uint32_t seed;
  uint32_t Next15() {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  }
};

class DecisionTreeTest : public HierarchyTest {
 protected:
  void SetUp() override {
    HierarchyTest::SetUp();
    SndDecisionTreeInit(&tree);
  }
  void TearDown() override {
    SndDecisionTreeFree(&tree);
    HierarchyTest::TearDown();
  }
  void Set(const std::vector<DecisionNode>& nodes, uint32_t depth, uint8_t mode = 0, uint16_t probability = 100) {
    std::vector<uint8_t> bytes;
    for (const DecisionNode& n : nodes) {
      for (uint32_t v : {n.key, n.value})
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
      for (uint16_t v : {n.weight, n.probability})
        for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    ASSERT_EQ(SndDecisionTreeSetData(&tree, bytes.data(), uint32_t(bytes.size()), depth), SND_Success);
    tree.mode = mode;
    tree.probability = probability;
  }
  SndUniqueID Resolve(std::vector<uint32_t> values) {
    return SndDecisionTreeResolve(&tree, values.data(), uint32_t(values.size()));
  }
  static DecisionNode Leaf(uint32_t key, uint32_t node, uint16_t weight = 50, uint16_t probability = 100) {
    return {key, node, weight, probability};
  }

  SndDecisionTree tree;
};

// Root 0 -> {0: inner 3 -> {0: 300}, 7: inner 4 -> {9: 400}}, and a
// second level of key 5 under the root for the best-match case.
TEST_F(DecisionTreeTest, BestMatchTakesTheExactKeyAndFallsBackToAnyValue) {
  Set({decisionInner(0, 1, 3), decisionInner(0, 4, 1), decisionInner(5, 5, 1), decisionInner(7, 6, 1),
       Leaf(0, 300), Leaf(0, 350), Leaf(9, 400)},
      2);
  struct Case {
    std::vector<uint32_t> values;
    SndUniqueID node;
  } cases[] = {
      {{7, 9}, 400},     // exact all the way
      {{7, 3}, 300},     // the exact branch finds nothing deeper: the any-value branch
      {{5, 1}, 350},     // exact, then the any-value leaf below it
      {{2, 9}, 300},     // no key 2: the any-value branch
      {{0, 9}, 300},     // value 0 matches the key-0 child exactly
      {{7, 9, 1}, 0},    // three values for a tree of depth 2
      {{7}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    EXPECT_EQ(Resolve(c.values), c.node);
  }
}

TEST_F(DecisionTreeTest, BestMatchOnOneLevelTakesTheAnyValueKey) {
  Set({decisionInner(0, 1, 2), Leaf(0, 100), Leaf(5, 200)}, 1);
  EXPECT_EQ(Resolve({7}), 100u);
  EXPECT_EQ(Resolve({5}), 200u);
}

// Values {5, 8}: the matches in collection order are C (5/8, weight 100),
// B (5/0, weight 30) and A (0/0, weight 100).
std::vector<DecisionNode> WeightedTree(uint16_t wA, uint16_t wB, uint16_t wC) {
  return {decisionInner(0, 1, 2), decisionInner(0, 3, 1), decisionInner(5, 4, 2),
          {0, 0xA, wA, 100},      {0, 0xB, wB, 100},      {8, 0xC, wC, 100}};
}

TEST_F(DecisionTreeTest, WeightedChoiceFollowsTheModel) {
  struct Case {
    const char* name;
    uint16_t wA, wB, wC;
    // The model: the candidates {C, B, A} and a draw r.
    SndUniqueID (*pick)(uint32_t r);
  } cases[] = {
      {"weight 100 only", 100, 30, 100, [](uint32_t r) -> SndUniqueID { return r % 2 == 0 ? 0xC : 0xA; }},
      {"all weights 0: uniform", 0, 0, 0,
       [](uint32_t r) -> SndUniqueID { return SndUniqueID(std::array<uint32_t, 3>{0xC, 0xB, 0xA}[r % 3]); }},
      {"by weight", 20, 30, 50,
       [](uint32_t r) -> SndUniqueID {
         uint32_t t = r % 100;
         return t < 50 ? 0xC : t < 80 ? 0xB : 0xA;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(WeightedTree(c.wA, c.wB, c.wC), 2, 1);
    Seed(1234);
    CSndScopedLock hold(SndGlobalLock());
    Generator model{1234};
    std::set<SndUniqueID> seen;
    for (int i = 0; i < 60; ++i) {
      SndUniqueID got = Resolve({5, 8});
      EXPECT_EQ(got, c.pick(model.Next15()));
      seen.insert(got);
    }
    if (c.wA == 100) EXPECT_EQ(seen.count(0xB), 0u);
    else EXPECT_EQ(seen.size(), 3u);
  }
}

TEST_F(DecisionTreeTest, ProbabilityDrawAgainstTheModel) {
  // Tree probability 50, leaf 100: the node answers when
  // trunc(r x 10000 / 32767) < 5000.
  Set({decisionInner(0, 1, 1), Leaf(3, 77, 50, 100)}, 1, 0, 50);
  Seed(99);
  CSndScopedLock hold(SndGlobalLock());
  Generator model{99};
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    const uint32_t q = model.Next15() * 10000u / 32767u;
    const SndUniqueID got = Resolve({3});
    EXPECT_EQ(got, q < 5000 ? 77u : 0u);
    answered += got != 0;
  }
  EXPECT_GT(answered, 60);
  EXPECT_LT(answered, 140);
  // Both at 100: always, without a draw.
  tree.probability = 100;
  const uint32_t before = g_SndRandomSeed;
  EXPECT_EQ(Resolve({3}), 77u);
  EXPECT_EQ(g_SndRandomSeed, before);
}

TEST_F(DecisionTreeTest, DepthOneLookupsAgreeWithResolve) {
  Set({decisionInner(0, 1, 3), Leaf(2, 20), Leaf(4, 40), Leaf(9, 90)}, 1);
  SndDecisionMap map = {};
  ASSERT_EQ(SndDecisionTreeCollectSingleLevel(&tree, &map), SND_Success);
  ASSERT_EQ(map.count, 3u);
  for (uint32_t key : {2u, 4u, 9u}) {
    EXPECT_EQ(SndDecisionMapFind(&map, key), key * 10);
    EXPECT_EQ(SndDecisionTreeLookupSingleLevel(&tree, key), key * 10);
    EXPECT_EQ(Resolve({key}), key * 10);
  }
  EXPECT_EQ(SndDecisionTreeLookupSingleLevel(&tree, 5), 0u);
  SndDecisionMapFree(&map);
  // Deeper trees have no single level.
  tree.depth = 2;
  EXPECT_EQ(SndDecisionTreeCollectSingleLevel(&tree, &map), 0u);
  EXPECT_EQ(SndDecisionTreeLookupSingleLevel(&tree, 2), 0u);
}

TEST_F(DecisionTreeTest, RangesOutsideTheArrayAreNoChildren) {
  // The root claims 10 children from index 5 of a 3-node array; an inner
  // node points past the end: nothing is read outside.
  struct Case {
    std::vector<DecisionNode> nodes;
    uint32_t depth;
    std::vector<uint32_t> values;
  } cases[] = {
      {{decisionInner(0, 5, 10), Leaf(1, 10), Leaf(2, 20)}, 1, {1}},
      {{decisionInner(0, 1, 1), decisionInner(1, 0xFFFF, 0xFFFF)}, 2, {1, 1}},
      {{decisionInner(0, 2, 2), Leaf(1, 10)}, 1, {1}},
  };
  for (const Case& c : cases) {
    Set(c.nodes, c.depth);
    EXPECT_EQ(Resolve(c.values), 0u);
    tree.mode = 1;
    EXPECT_EQ(Resolve(c.values), 0u);
    tree.mode = 0;
    SndDecisionMap map = {};
    EXPECT_EQ(SndDecisionTreeLookupSingleLevel(&tree, 1), 0u);
    SndDecisionTreeCollectSingleLevel(&tree, &map);
    EXPECT_EQ(map.count, 0u);
    SndDecisionMapFree(&map);
  }
}

TEST_F(DecisionTreeTest, DialogueEventsFromABank) {
  BankWriter w(kBank);
  sndcontent::DialogueEventDef d;
  d.id = 0xD1A;
  d.arguments = {{0x51, 0}, {0x52, 1}};
  d.nodes = {decisionInner(0, 1, 2), decisionInner(0, 3, 1), decisionInner(4, 4, 1), Leaf(0, 111), Leaf(6, 222)};
  w.addDialogueEvent(d);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_DIALOGUE_EVENTS), 1u);
  const uint32_t exact[] = {4, 6}, other[] = {9, 9};
  EXPECT_EQ(SndDialogueEventResolve(0xD1A, exact, 2), 222u);
  EXPECT_EQ(SndDialogueEventResolve(0xD1A, other, 2), 111u);
  EXPECT_EQ(SndDialogueEventResolve(0xD1A, exact, 1), 0u);
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_DIALOGUE_EVENTS), 0u);

  // A body whose argument count cannot fit is refused before anything is
  // allocated.
  BankWriter bad(kBank);
  d.arguments.assign(3, {1, 0});
  bad.addDialogueEvent(d);
  std::vector<uint8_t> bytes = bad.build();
  const long hirc = sndcontent::findChunk(bytes, sndcontent::chunkTag("HIRC"));
  ASSERT_GT(hirc, 0);
  // HIRC: header 8, count 4, item type 1, size 4, ID 4, probability 1: depth.
  const size_t depthAt = size_t(hirc) + 8 + 4 + 1 + 4 + 4 + 1;
  bytes[depthAt] = 0xFF;
  bytes[depthAt + 1] = 0xFF;
  bytes[depthAt + 2] = 0xFF;
  bytes[depthAt + 3] = 0x0F;
  EXPECT_EQ(LoadMemory(bytes, kBank), SND_BankReadError);
  EXPECT_EQ(Count(SND_TABLE_DIALOGUE_EVENTS), 0u);
}

}  // namespace
}  // namespace decision_tree_test
}  // namespace hiertest
