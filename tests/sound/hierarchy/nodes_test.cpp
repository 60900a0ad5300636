// Nodes read from banks: bodies, children, item failures, properties,
// gathering, effects and driven targets.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace nodes_test {
namespace {

using sndcontent::propF;
using sndcontent::propI;
using sndcontent::rangeF;

constexpr uint32_t kBank = 0x4E4F4445;
constexpr uint32_t kMaster = 0xB0000001;
constexpr uint32_t kSound = 0x1000;

// One round trip: make fills the body before the bank is written, and check looks at the node
// built from it while the bank is still loaded.
struct BodyCase {
  const char* name;
  std::function<void(NodeBody&)> make;
  std::function<void(CSndSoundTreeNode*)> check;
};

class BodyTest : public HierarchyTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyTest, ReadsBackWhatTheWriterWrote) {
  BankWriter w(kBank);
  // The bus is in every bank because a body may name it as its override bus, and a bus that cannot
  // be found fails the load.
  w.addBus(kMaster, 0);
  NodeBody body;
  GetParam().make(body);
  AddPlainSound(w, kSound, body);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndSoundTreeNode* n = Tree(kSound);
  ASSERT_NE(n, nullptr);
  // An ASSERT that fails inside the check returns from the lambda only, so the unload and the
  // count below still run.
  GetParam().check(n);
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
}

const BodyCase kBodyCases[] = {
    {"Defaults",
     [](NodeBody&) {},
     [](CSndSoundTreeNode* n) {
       // The body sets no property, so these two values come from the defaults and not from the
       // bank.
       EXPECT_EQ(n->PropInt(57), -1);
       EXPECT_FLOAT_EQ(n->PropFloat(6), 50.0f);
       // 0x200 is the value 1 in the two-bit field at bit 9; every other field of the settings
       // word starts at 0.
       EXPECT_EQ(n->settings, 0x200u);
       EXPECT_EQ(n->flags & (SND_NF_GLOBAL_LIMIT | SND_NF_USE_STATES), SND_NF_USE_STATES);
       EXPECT_EQ(n->positioning, nullptr);
       EXPECT_EQ(n->overrideBus, nullptr);
     }},
    {"PropertiesAndRanges",
     [](NodeBody& b) {
       b.properties = {propF(0, -6.0f), propF(2, 120.0f), propI(58, 0)};
       b.ranges = {rangeF(0, -1.0f, 1.0f)};
     },
     [](CSndSoundTreeNode* n) {
       EXPECT_FLOAT_EQ(n->PropFloat(0), -6.0f);
       EXPECT_FLOAT_EQ(n->PropFloat(2), 120.0f);
       EXPECT_EQ(n->PropInt(58), 0);
       ASSERT_EQ(SndPropBundle::Count(n->ranges), 1u);
       // A range is stored as two floats, lowest first, in one entry of 8 bytes. They are copied
       // out, which needs no alignment of the bundle's bytes.
       float mm[2];
       memcpy(mm, SndPropBundle::Find(n->ranges, 0, 8), 8);
       EXPECT_FLOAT_EQ(mm[0], -1.0f);
       EXPECT_FLOAT_EQ(mm[1], 1.0f);
     }},
    {"OverrideBusAndBits",
     [](NodeBody& b) {
       b.overrideBus = kMaster;
       b.priorityBits = 1 | 2 | 4 | 32;
       b.overrideAttachedEffect = 1;
       b.overrideParentEffects = true;
     },
     [](CSndSoundTreeNode* n) {
       // The case lambdas are not members of the fixture, so Node is called by its qualified name;
       // its second argument selects buses. The cast gives both sides of the comparison the same
       // pointer type.
       EXPECT_EQ(n->overrideBus, static_cast<CSndHierarchyNode*>(HierarchyTest::Node(kMaster, true)));
       EXPECT_TRUE(n->flags & SND_NF_OVERRIDE_PRIORITY);
       EXPECT_TRUE(n->flags & SND_NF_DISTANCE_OFFSET);
       EXPECT_TRUE(n->flags & SND_NF_OVERRIDE_MIDI);
       EXPECT_TRUE(n->flags & SND_NF_NOTE_OFF_BREAKS_LOOP);
       EXPECT_TRUE(n->flags & SND_NF_OVERRIDE_EFFECT);
       EXPECT_TRUE(n->flags & SND_NF_OVERRIDE_EFFECTS);
     }},
    {"PositioningWithoutOverrideIsOneByte",
     [](NodeBody& b) { b.positioningBits = 0x0A; },
     [](CSndSoundTreeNode* n) {
       // In 0x0A bit 0 is clear, and that bit marks a positioning of the node's own; the other
       // bits alone create no record.
       EXPECT_FALSE(n->flags & SND_NF_OVERRIDE_POSITIONING);
       EXPECT_EQ(n->positioning, nullptr);
     }},
    {"Positioning3DWithPath",
     [](NodeBody& b) {
       b.positioningBits = 1 | 8 | 16 | 32;
       b.bits3d = 2;
       b.attenuation = 77;
       b.pathMode = 3;
       b.pathTransitionMs = 250;
       b.vertices = {{1, 2, 3, 4}, {5, 6, 7, 8}};
       // An item is five words: its first vertex, its number of vertices and three ranges. The
       // first item covers vertices 0 and 1, the second only vertex 1.
       b.playList = {{0, 2, 10, 20, 30}, {1, 1, 40, 50, 60}};
     },
     [](CSndSoundTreeNode* n) {
       EXPECT_TRUE(n->flags & SND_NF_OVERRIDE_POSITIONING);
       ASSERT_NE(n->positioning, nullptr);
       EXPECT_EQ(n->positioning->attenuationID, 77u);
       EXPECT_EQ(n->positioning->pathMode, 3);
       EXPECT_EQ(n->positioning->transitionTime, 250u);
       EXPECT_EQ(n->positioning->vertexCount, 2u);
       EXPECT_EQ(n->positioning->playListCount, 2u);
       // Each item keeps its own vertices and three ranges.
       const uint32_t items[2][5] = {{0, 2, 10, 20, 30}, {1, 1, 40, 50, 60}};
       for (uint32_t i = 0; i < 2; ++i) {
         uint32_t kept[5];
         // Items lie 20 bytes apart, five words of 4 bytes, so the second one starts at byte 20.
         memcpy(kept, n->positioning->playList + 20 * i, sizeof kept);
         for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(kept[k], items[i][k]) << "item " << i << " word " << k;
       }
       EXPECT_EQ(n->positioning->flags, 1 | 32);
       EXPECT_EQ((n->settings >> 7) & 3, 1u);
       EXPECT_EQ((n->settings >> 9) & 3, 2u);
       float v;
       // A vertex takes 16 bytes, four floats. Byte 16 + 12 = 28 is therefore the last float of
       // the second vertex, the 8.
       memcpy(&v, n->positioning->vertices + 16 + 12, 4);
       EXPECT_FLOAT_EQ(v, 8.0f);
     }},
    {"AuxSendsAndAdvancedSettings",
     [](NodeBody& b) {
       b.auxBits = 1 | 4 | 8;
       b.auxBuses = {11, 12, 13, 14};
       b.advancedBits = 1 | 2 | 8 | 16;
       b.virtualQueue = 5;
       b.maxInstances = 0x7FF;
       b.belowThreshold = 9;
       b.advancedBitsE = 0xF;
     },
     [](CSndSoundTreeNode* n) {
       ASSERT_NE(n->auxBuses, nullptr);
       EXPECT_EQ(n->auxBuses[3], 14u);
       EXPECT_EQ((n->settings >> 11) & 7, 5u);
       // The limit has room for ten bits: the 2047 written comes back as 1023.
       EXPECT_EQ(n->MaxInstances(), 0x3FFu);
       // The global limit is in the mask but not in the expected value, so this also checks that
       // it has been cleared; a default body is no help here, as it leaves that flag clear too.
       EXPECT_EQ(n->flags & (SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL | SND_NF_LIMIT_SCOPE | SND_NF_OVERRIDE_VIRTUAL |
                             SND_NF_GLOBAL_LIMIT),
                 SND_NF_NEWEST_FIRST | SND_NF_USE_VIRTUAL | SND_NF_LIMIT_SCOPE | SND_NF_OVERRIDE_VIRTUAL);
       // The settings word is packed without gaps: bits 0-2, 3-6, 7-8, 9-10, 11-13 and 14-17 are
       // read as separate fields in these cases. Widening one of them would run into the next.
       EXPECT_EQ(n->settings & 7, 5u);
       EXPECT_EQ((n->settings >> 3) & 0xF, 9u);
       EXPECT_EQ((n->settings >> 14) & 0xF, 0xFu);
     }},
    {"EffectsAndCurves",
     [](NodeBody& b) {
       b.bypassBits = 0x12;
       b.effects = {{0, 500, true, false}, {2, 600, false, true}};
       b.curves = {{hashName32("threat"), 0, 1, 2, 9, 0, {{0, 0, 4}, {100, 1200, 4}}}};
     },
     [](CSndSoundTreeNode* n) {
       ASSERT_NE(n->effects, nullptr);
       EXPECT_EQ(n->effects->bankBypass, 0x12);
       EXPECT_EQ(n->effects->slots[0].effectID, 500u);
       EXPECT_EQ(n->effects->slots[0].isShareset, 1);
       // A rendered effect is already part of the sound's data, so its slot keeps only the mark
       // and the ID 600 is dropped; the shareset in slot 0 keeps its ID.
       EXPECT_EQ(n->effects->slots[2].effectID, 0u);
       EXPECT_EQ(n->effects->slots[2].rendered, 1);
       // For a node the bit number is the parameter number itself: a curve on parameter 2 sets bit
       // 2.
       EXPECT_EQ(n->drivenMask, uint64_t(1) << 2);
     }},
};

// The case names become part of the test names. GoogleTest wants those unique and made of letters,
// digits and underscores, so a new case needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Bodies, BodyTest, ::testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HierarchyTest, ChildrenInAnyOrderAreFoundByHalving) {
  BankWriter w(kBank);
  // The order is deliberately unsorted; the node has to sort its children by ID, since FindChild
  // can only halve a sorted array.
  std::vector<uint32_t> ids = {907, 13, 500, 2, 77, 31337, 64};
  for (uint32_t id : ids) AddPlainSound(w, id);
  w.addGroupingNode(42, {}, ids);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  auto* g = static_cast<CSndGroupingNode*>(Node(42));
  ASSERT_EQ(g->childCount, ids.size());
  // Strictly less also rules out the same child being listed twice.
  for (uint32_t i = 1; i < g->childCount; ++i) EXPECT_LT(g->children[i - 1]->ID(), g->children[i]->ID());
  for (uint32_t id : ids) {
    ASSERT_NE(g->FindChild(id), nullptr);
    EXPECT_EQ(g->FindChild(id)->parent, g);
  }
  // 1000 would lie between 907 and 31337, so the search has to give up inside the array and not
  // just at its end.
  EXPECT_EQ(g->FindChild(1000), nullptr);
  // Each child holds a reference on its parent: the bank's and seven.
  EXPECT_EQ(g->m_lRef, 1 + int32_t(ids.size()));
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
}

// A container that plays nothing, for the base's child rules.
class TestContainer : public CSndContainerNode {
 public:
  using CSndContainerNode::CSndContainerNode;
  uint32_t NodeType() const override { return SND_NODE_RANDOM_SEQUENCE; }
  SNDRESULT Play(SndPlayRequest&) override { return SND_Success; }
};

TEST_F(HierarchyTest, CanAddChildRefusals) {
  BankWriter w(kBank);
  w.addBus(kMaster, 0);
  AddPlainSound(w, 1);
  AddPlainSound(w, 2);
  // After loading, 1 is under 10 and 10 is under 20, while 2 and 30 have no parent and 30 has no
  // children. Each refusal below relies on one of these facts.
  w.addGroupingNode(10, {}, {1});
  w.addGroupingNode(20, {}, {10});
  w.addGroupingNode(30, {}, {});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  auto* g10 = static_cast<CSndParentNode*>(Node(10));
  auto* g20 = static_cast<CSndParentNode*>(Node(20));
  auto* g30 = static_cast<CSndParentNode*>(Node(30));
  EXPECT_EQ(g30->CanAddChild(Node(1)), SND_ChildAlreadyHasAParent);
  // 2 has no parent: adding it twice finds it present the second time.
  Node(2)->AddRef();
  EXPECT_EQ(g30->AddChild(Node(2)), SND_Success);
  // Clears only the link upwards and leaves 2 in the child list of 30. With the link in place the
  // question would be answered by the parent check, and the check for a present child would not be
  // seen.
  Node(2)->SetParent(nullptr);
  EXPECT_EQ(g30->CanAddChild(Node(2)), SND_AlreadyExists);
  // Puts the link back, so that the list and the parent agree again before the nodes are torn
  // down.
  Node(2)->SetParent(g30);
  EXPECT_EQ(g30->CanAddChild(g30), SND_CannotAddItselfAsAChild);
  // 20 is the parent of 10: 20 under 10 would close a cycle.
  EXPECT_EQ(g10->CanAddChild(g20), SND_CannotAddItselfAsAChild);
  // A container takes sounds and containers only; a grouping node takes both.
  auto* c = SndNew<TestContainer>(SND::DefaultPoolId(), 99u);
  EXPECT_EQ(c->CanAddChild(Node(kMaster, true)), SND_NotCompatible);
  EXPECT_EQ(c->CanAddChild(g30), SND_NotCompatible);
  EXPECT_EQ(g30->CanAddChild(Node(kMaster, true)), SND_Success);
  c->Release();
}

TEST_F(HierarchyTest, ItemFailuresAndTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(BankWriter&)> make;
    SNDRESULT result;
  };
  // A missing parent is tolerated where a missing override bus is not. Effect slots run from 0 to
  // 3, so slot 4 is the first one refused.
  const Case cases[] = {
      {"missing override bus",
       [](BankWriter& w) {
         NodeBody b;
         b.overrideBus = 0xDEAD;
         AddPlainSound(w, 5, b);
       },
       SND_Fail},
      {"missing parent",
       [](BankWriter& w) {
         NodeBody b;
         b.parent = 0xBEEF;
         AddPlainSound(w, 5, b);
       },
       SND_Success},
      {"random container body cut short",
       [](BankWriter& w) { w.addOpaqueItem(sndcontent::kItemRandomSequence, 0xC0, 8); },
       SND_BankReadError},
      {"switch container body cut short",
       [](BankWriter& w) { w.addOpaqueItem(sndcontent::kItemSwitch, 0xC1, 8); },
       SND_BankReadError},
      {"rendered effect in slot 4",
       [](BankWriter& w) {
         NodeBody b;
         b.effects = {{4, 900, false, true}};
         AddPlainSound(w, 5, b);
       },
       SND_InvalidParameter},
      {"a node naming itself as its parent",
       [](BankWriter& w) {
         NodeBody b;
         b.parent = 8;
         w.addGroupingNode(8, b, {});
       },
       SND_CannotAddItselfAsAChild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BankWriter w(kBank);
    c.make(w);
    SNDRESULT r = LoadMemory(w.build(), kBank);
    EXPECT_EQ(r, c.result);
    // Only a bank that loaded is unloaded. After a failure the load itself must have removed what
    // it had built, and the count below covers both ways.
    if (r == SND_Success) EXPECT_EQ(UnloadMemory(kBank), SND_Success);
    EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
  }
}

TEST_F(HierarchyTest, ParentAndChildNamingEachOtherAreRefused) {
  // 2 names 1 as its parent (1 adds it) and lists 1 as its child: a cycle
  // that every walk up the tree would follow for ever.
  BankWriter w(kBank);
  w.addGroupingNode(1, {}, {});
  NodeBody b2;
  b2.parent = 1;  // 1 adds 2
  w.addGroupingNode(2, b2, {1});  // and 2 would add 1
  // One refused link fails the whole bank, so neither node stays behind.
  EXPECT_EQ(LoadMemory(w.build(), kBank), SND_CannotAddItselfAsAChild);
  EXPECT_EQ(Count(SND_TABLE_NODES), 0u);
}

TEST_F(HierarchyTest, BundleLayoutOfThreeAndFourIDs) {
  // These offsets fit one byte for the count and one for each ID, rounded up to a multiple of
  // four: 1 + 3 = 4 stays 4, while 1 + 4 = 5 becomes 8.
  EXPECT_EQ(SndPropBundle::ValuesOffset(3), 4u);
  EXPECT_EQ(SndPropBundle::ValuesOffset(4), 8u);
  BankWriter w(kBank);
  NodeBody three, four;
  three.properties = {propF(0, 1), propF(2, 2), propF(3, 3)};
  four.properties = {propF(0, 1), propF(2, 2), propF(3, 3), propF(4, 4)};
  AddPlainSound(w, 3, three);
  AddPlainSound(w, 4, four);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  float v;
  // With three IDs there is no padding, and the first value starts at byte 4.
  memcpy(&v, Tree(3)->props + 4, 4);
  EXPECT_FLOAT_EQ(v, 1.0f);
  // The values start at byte 8 and take 4 bytes each, so 12 bytes further on is the fourth.
  memcpy(&v, Tree(4)->props + 8 + 12, 4);
  EXPECT_FLOAT_EQ(v, 4.0f);
  EXPECT_FLOAT_EQ(Tree(4)->PropFloat(4), 4.0f);
}

// A tree 3 {2 {1, 4}, 5}: its descendants depth first with their parents,
// as many as there is room for; a child removed by its ID leaves the tree.
TEST_F(HierarchyTest, DescendantsDepthFirstAndAChildRemovedByItsId) {
  BankWriter w(kBank);
  for (uint32_t id : {1u, 4u, 5u}) AddPlainSound(w, id);
  w.addGroupingNode(2, NodeBody(), {1, 4});
  w.addGroupingNode(3, NodeBody(), {2, 5});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndHierarchyNode* top = Node(3);
  ASSERT_NE(top, nullptr);
  // Gives rows of ID, parent ID and depth. The buffer holds eight records, so max must not be
  // larger than that; the final argument is the depth given to the direct children.
  auto collect = [&](uint32_t max) {
    std::vector<SndDescendantRecord> out(8);
    uint32_t count = 0;
    top->CollectDescendants(max, out.data(), &count, 1);
    std::vector<std::vector<uint32_t>> rows;
    for (uint32_t i = 0; i < count; ++i) rows.push_back({out[i].id, out[i].parentID, out[i].depth});
    return rows;
  };
  using Rows = std::vector<std::vector<uint32_t>>;
  EXPECT_EQ(collect(8), (Rows{{2, 3, 1}, {1, 2, 2}, {4, 2, 2}, {5, 3, 1}}));
  // The limit counts records over the whole walk, not for each level: it runs out inside node 2,
  // and 5 is not reached.
  EXPECT_EQ(collect(2), (Rows{{2, 3, 1}, {1, 2, 2}}));
  EXPECT_TRUE(collect(0).empty());
  CSndHierarchyNode* mid = Node(2);
  CSndHierarchyNode* leaf = Node(4);
  // Taken before the removal, so the check does not depend on how many references the bank and the
  // other child hold.
  const int32_t refs = mid->m_lRef;
  mid->RemoveChildByID(4);
  EXPECT_EQ(leaf->parent, nullptr);
  EXPECT_EQ(mid->m_lRef, refs - 1) << "the child's reference on its parent goes";
  mid->RemoveChildByID(77);  // none: nothing
  EXPECT_EQ(collect(8), (Rows{{2, 3, 1}, {1, 2, 2}, {5, 3, 1}}));
}

TEST_F(HierarchyTest, GatheringSumsAThreeLevelTree) {
  const uint32_t group = hashName32("music_state"), battle = hashName32("battle");
  BankWriter init(hashName32("Init"));
  sndcontent::GlobalSettings gs;
  gs.stateGroups.push_back({group, 0, {}});
  // The test sets no value for this parameter, so its default of 50 drives the volume curve
  // further down.
  gs.gameParameters.push_back({hashName32("threat"), 50.0f});
  init.setGlobalSettings(gs);
  init.addStateItem(0x5700, {{0, 3.0f}, {2, -100.0f}});
  init.addBus(kMaster, 0);
  // This bank goes first, because the next one refers to its bus, its state item and its game
  // parameter.
  ASSERT_EQ(LoadMemory(init.build(), hashName32("Init")), SND_Success);

  BankWriter w(kBank);
  NodeBody leaf, mid, top;
  leaf.properties = {propF(0, -1.0f), propF(2, 10.0f)};
  leaf.ranges = {rangeF(0, -2.0f, 2.0f)};
  mid.properties = {propF(0, -2.0f), propF(3, 5.0f)};
  mid.stateGroups = {{group, 0, {{battle, 0x5700}}}};
  top.properties = {propF(0, -4.0f), propF(4, 7.0f)};
  top.overrideBus = kMaster;
  // Volume driven by "threat": 50 on a line from (0, 0) to (100, -10).
  top.curves = {{hashName32("threat"), 0, 1, 0, 1, 0, {{0, 0, 4}, {100, -10, 4}}}};
  AddPlainSound(w, 1, leaf);
  w.addGroupingNode(2, mid, {1});
  w.addGroupingNode(3, top, {2});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  SND::SoundEngine::ChangeState(group, battle, true, true);
  Frames(1);

  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  ASSERT_NE(obj, nullptr);
  // Operation 2 adds its value to the modification, whereas operation 1 sets an absolute target.
  // With a null object it applies to all game objects.
  Tree(3)->SetModValue(0, nullptr, 2, -0.5f);  // global
  Tree(1)->SetModValue(2, obj, 2, 30.0f);      // this object only
  SndRTPCKey key;
  key.gameObj = obj;
  // The seed is set directly before gathering, so that the only range in the tree, the leaf's,
  // takes the first draw. Another range met earlier on the way would shift the expected value.
  SndRandomSetSeed(1234);
  SndGatheredParams p = {};
  SndGatheredRanges rr = {};
  static_cast<CSndSoundNode*>(Tree(1))->GatherParameters(p, SND_GATHER_ALL, key, true, &rr, true);
  // The state's +3 dB arrives through a decibel fade (fast conversions).
  EXPECT_NEAR(p.volume, -1.0f - 2.0f + 3.0f - 4.0f - 5.0f - 0.5f, 0.02f);
  // 10 from the leaf, -100 from the state on the middle node and 30 from this object's
  // modification make -60.
  EXPECT_FLOAT_EQ(p.pitch, 10.0f - 100.0f + 30.0f);
  EXPECT_FLOAT_EQ(p.lowPass, 5.0f);
  EXPECT_FLOAT_EQ(p.highPass, 7.0f);
  // The range draws one step of the generator from the same seed.
  SndRandomSetSeed(1234);
  float expected = -2.0f + float(SndRandom15()) / 32767.0f * 4.0f;
  EXPECT_FLOAT_EQ(rr.volume, expected);
  // Another game object sees no pitch modification.
  SndGatheredParams q = {};
  // The default key names no object, so the 30 set for object 100 is left out and -90 remains; the
  // state still counts.
  static_cast<CSndSoundNode*>(Tree(1))->GatherParameters(q, SND_GATHER_PITCH, SndRTPCKey(), false, nullptr, true);
  EXPECT_FLOAT_EQ(q.pitch, 10.0f - 100.0f);
  // Pairs with the Get above, which handed out a reference.
  SndGameObjectRelease(obj);
}

TEST_F(HierarchyTest, ModValueAbsoluteSubtractsTheOwnValue) {
  BankWriter w(kBank);
  NodeBody b;
  b.properties = {propF(0, -6.0f)};
  AddPlainSound(w, 1, b);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  Tree(1)->SetModValue(0, nullptr, 1, -10.0f);
  // What is stored is the distance to the target: -10 - (-6) = -4, so the node's own value and the
  // modification together reach -10.
  EXPECT_FLOAT_EQ(Tree(1)->ModValue(0, nullptr), -4.0f);
  Tree(1)->SetModValue(0, nullptr, 2, -6.0f);
  // A relative change adds to what is stored, -4 - 6 = -10; the node's own -6 plays no part.
  EXPECT_FLOAT_EQ(Tree(1)->ModValue(0, nullptr), -10.0f);
  Tree(1)->ResetModValue(0);
  EXPECT_FLOAT_EQ(Tree(1)->ModValue(0, nullptr), 0.0f);
}

TEST_F(HierarchyTest, FirstOverridingNodeDecidesEachRoutingGroup) {
  BankWriter w(kBank);
  NodeBody leaf, mid, top;
  // The leaf has values for both sends but no override bit, so neither of them may show up in the
  // result.
  leaf.properties = {propF(18, -1.0f), propF(22, -2.0f)};
  mid.auxBits = 4;  // overrides the user sends, without a record
  mid.properties = {propF(22, -3.0f)};
  top.auxBits = 8 | 4 | 2 | 1;
  top.auxBuses = {1, 2, 3, 4};
  top.properties = {propF(18, -9.0f), propF(22, -4.0f)};
  AddPlainSound(w, 1, leaf);
  w.addGroupingNode(2, mid, {1});
  w.addGroupingNode(3, top, {2});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  SndGatheredParams p = {};
  Tree(1)->GatherParameters(p, SND_GATHER_ALL, SndRTPCKey(), false, nullptr, false);
  // The sends stop at the middle node, which has no auxiliary record.
  EXPECT_TRUE(p.userSendsSet);
  // The top node's bus 1 and its -9 must not be picked up: the search has already ended at the
  // middle node, even though it found no bus there.
  EXPECT_EQ(p.userSendBus[0], 0u);
  EXPECT_FLOAT_EQ(p.userSendVolume[0], 0.0f);
  // The game-defined send is decided at the root (first with bit 11).
  EXPECT_TRUE(p.gameSendsSet);
  // Only the deciding node's value counts. Adding up all three nodes would give -9.
  EXPECT_FLOAT_EQ(p.gameSendVolume, -4.0f);
  EXPECT_TRUE(p.useGameSends);
}

TEST_F(HierarchyTest, EffectLookupFollowsBypassPrecedenceAndStamps) {
  BankWriter w(kBank);
  NodeBody leaf, top;
  leaf.effects = {{0, 100}};
  leaf.bypassBits = 0;
  top.effects = {{0, 200}, {1, 201}};
  // Bits 0 to 3 bypass single slots, so 0x02 bypasses slot 1 only.
  top.bypassBits = 0x02;
  AddPlainSound(w, 1, leaf);
  w.addGroupingNode(2, top, {1});
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  AddObject(100);
  CSndScopedLock hold(SndGlobalLock());
  CSndRegisteredObj* obj = SndGameObjectRegistryGet(g_snd.gameObjects, 100);
  bool bypassed;
  // Without the override bit the root decides: its slots and bank bits.
  EXPECT_EQ(SndNodeEffectOfSlot(Node(1), 0, obj, &bypassed), 200u);
  EXPECT_FALSE(bypassed);
  EXPECT_EQ(SndNodeEffectOfSlot(Node(1), 1, obj, &bypassed), 201u);
  EXPECT_TRUE(bypassed);
  // A global modification overrides the bank bits, an object's the global.
  Tree(2)->ModsForGameObject(nullptr, true)->bypass = 0x10;
  EXPECT_EQ(SndNodeEffectOfSlot(Node(1), 0, nullptr, &bypassed), 200u);
  EXPECT_TRUE(bypassed);
  // The object's record counts because it exists, not because it has bits set: its 0 cancels the
  // global 0x10.
  Tree(2)->ModsForGameObject(obj, true)->bypass = 0;
  SndNodeEffectOfSlot(Node(1), 0, obj, &bypassed);
  EXPECT_FALSE(bypassed);
  // Stamps: an older change is ignored.
  EXPECT_EQ(SndNodeSetEffectSlot(Node(2), 0, 300, false, 5), SND_Success);
  // A change that comes too late is no error: it returns success and leaves the 300 of stamp 5 in
  // place.
  EXPECT_EQ(SndNodeSetEffectSlot(Node(2), 0, 400, false, 4), SND_Success);
  EXPECT_EQ(SndNodeEffectOfSlot(Node(1), 0, nullptr, &bypassed), 300u);
  // The slot is checked whatever the stamp says; 9 would be new enough.
  EXPECT_EQ(SndNodeSetEffectSlot(Node(2), 4, 400, false, 9), SND_InvalidParameter);
  // With the override bit the leaf's own slots count.
  Node(1)->flags |= SND_NF_OVERRIDE_EFFECTS;
  EXPECT_EQ(SndNodeEffectOfSlot(Node(1), 0, nullptr, &bypassed), 100u);
  SndGameObjectRelease(obj);
}

TEST_F(HierarchyTest, PositioningCurveReachesThePlayingNodeAndLeavesNoSubscription) {
  const uint32_t param = hashName32("distance_offset");
  BankWriter w(kBank);
  NodeBody b;
  // Bit 0 gives the node a positioning of its own.
  b.positioningBits = 1;
  b.curves = {{param, 0, 1, 65, 3, 0, {{0, 0, 4}, {1, 1, 4}}}};
  AddPlainSound(w, 1, b);
  ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  // The mask has 64 bits, and parameter 65 lies beyond them, so the curve is subscribed without
  // leaving a mark here.
  EXPECT_EQ(Node(1)->drivenMask, 0u);
  uint32_t subsWithNode = g_snd.rtpc->SubscriptionCount();
  EXPECT_GE(subsWithNode, 1u);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndCountingRecord rec = {};
    // Makes the node count as playing before the parameter changes; the lock is released again
    // before the frame runs.
    Node(1)->IncrementPlayCount(rec);
  }
  SND::SoundEngine::SetRTPC(param, 0.5f, SND_INVALID_GAME_OBJECT, 0, 4, false);
  Frames(0);
  // One change of the parameter is reported exactly once.
  EXPECT_EQ(Node(1)->positioningChanges, 1u);
  {
    CSndScopedLock hold(SndGlobalLock());
    SndCountingRecord rec = {};
    Node(1)->DecrementPlayCount(rec);
    // The last decrement removes the activity record again, so nothing of it is left when the bank
    // is unloaded.
    EXPECT_EQ(Node(1)->activity, nullptr);
  }
  EXPECT_EQ(UnloadMemory(kBank), SND_Success);
  EXPECT_EQ(g_snd.rtpc->SubscriptionCount(), subsWithNode - 1);
}

}  // namespace
}  // namespace nodes_test
}  // namespace hiertest
