// Continuous chains: continuing a list item by item with its transition,
// and the forks of multi-play nodes with their chain uses.
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace chains_test {
namespace {

constexpr uint32_t kBank = 0x43484E53;
constexpr uint32_t kA = 0x101, kB = 0x102;

// A container that hands out a fixed list once per chain item.
class ListNode final : public CSndContainerNode {
 public:
  ListNode(SndUniqueID id, std::vector<SndUniqueID> list, uint32_t mode, float ms)
      : CSndContainerNode(id), list_(std::move(list)), mode_(mode), ms_(ms) {}
  uint32_t NodeType() const override { return SND_NODE_RANDOM_SEQUENCE; }
  SNDRESULT Play(SndPlayRequest&) override { return SND_Success; }
  SndUniqueID SelectNextInChain(CSndRegisteredObj*, SndContinuousItem& item, uint16_t* index) override {
    // The item's loop record counts the picks.
    auto next = uint16_t(item.loop.loopsLeft);
    if (next >= list_.size()) return 0;
    ++item.loop.loopsLeft;
    *index = next;
    return list_[next];
  }
  uint32_t ChainTransitionMode() const override { return mode_; }
  float ChainTransitionMs(CSndRegisteredObj*) override { return ms_; }

 private:
  std::vector<SndUniqueID> list_;
  uint32_t mode_;
  float ms_;
};

class MultiNode final : public CSndMultiPlayNode {
 public:
  MultiNode(SndUniqueID id, bool keeps) : CSndMultiPlayNode(id), keeps_(keeps) {}
  uint32_t NodeType() const override { return SND_NODE_LAYER; }
  SNDRESULT Play(SndPlayRequest&) override { return SND_Success; }
  bool KeepsChainsOnRelease() const override { return keeps_; }

 private:
  bool keeps_;
};

class ChainTest : public HierarchyTest {
 protected:
  void SetUp() override {
    HierarchyTest::SetUp();
    BankWriter w(kBank);
    AddPlainSound(w, kA);
    AddPlainSound(w, kB);
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
  }
  template <class T, class... A>
  static T* Make(A&&... args) {
    return SndNew<T>(SND::DefaultPoolId(), std::forward<A>(args)...);
  }
  // A chain whose only item continues the list node.
  static CSndContinuousChain* ChainOver(CSndSoundTreeNode* list) {
    CSndContinuousChain* c = SndContinuousChainCreate();
    SndContinuousItem item = {};
    item.node = list;
    list->AddRef();
    item.loop = {0, 1};
    EXPECT_EQ(SndContinuousChainPush(c, item), SND_Success);
    return c;
  }
  static SndPlayRequest ContinuousRequest(SndContinuousContext* ctx) {
    SndPlayRequest req;
    SndPlayRequestInit(req);
    req.playKind = 1;
    req.chainContext = ctx;
    req.continuousMask = 1;  // level 1 was chosen by the continuous list
    req.pathDepth = 1;
    return req;
  }
  // Frames until the next play reaches the seam; samples from `start`.
  uint64_t SamplesUntilPlayed(uint32_t start) {
    const uint32_t spf = SndEngineSamplesPerFrame();
    size_t before = played.size();
    for (int i = 0; i < 64 && played.size() == before; ++i) Frames(1);
    EXPECT_EQ(played.size(), before + 1);
    if (played.size() == before) return 0;
    return uint64_t(played.back().frame - start) * spf + played.back().sampleOffset;
  }
};

TEST_F(ChainTest, AChainContinuesItsListAfterTheTransitionAndEndsWithIt) {
  const uint32_t spf = SndEngineSamplesPerFrame();
  struct Case {
    uint32_t mode;
    float ms;
    uint64_t samples;
  };
  const Case cases[] = {
      {3, 500.0f, 24000},     // a delay longer than ten frames
      {3, 1.0f, 10 * spf},    // never sooner than ten frames
      {1, 500.0f, 10 * spf},  // crossfades leave the timing to the voices
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    played.clear();
    auto* list = Make<ListNode>(0x300, std::vector<SndUniqueID>{kA, kB}, c.mode, c.ms);
    SndContinuousContext ctx = {ChainOver(list), 0, 0};
    SndPlayRequest req = ContinuousRequest(&ctx);
    for (SndUniqueID expected : {kA, kB}) {
      uint32_t start;
      {
        CSndScopedLock hold(SndGlobalLock());
        start = SndEngineFrameCounter();
        EXPECT_EQ(Tree(kA)->PlayNextInChain(req), SND_Success);
      }
      EXPECT_EQ(SamplesUntilPlayed(start), c.samples);
      EXPECT_EQ(played.back().node, expected);
      EXPECT_EQ(req.path[0], expected == kA ? 0 : 1);
    }
    // The list is done: its item goes and, with nothing left, the chain.
    {
      CSndScopedLock hold(SndGlobalLock());
      EXPECT_EQ(Tree(kA)->PlayNextInChain(req), SND_Fail);
    }
    EXPECT_EQ(ctx.chain, nullptr);
    for (int i = 0; i < 16; ++i) Frames(1);
    EXPECT_EQ(played.size(), 2u);
    list->Release();
  }
}

TEST_F(ChainTest, ForksCountTheirUsesAndTheLastOneHandsTheChainBack) {
  for (bool keeps : {false, true}) {
    SCOPED_TRACE(keeps);
    CSndScopedLock hold(SndGlobalLock());
    auto* list = Make<ListNode>(0x300, std::vector<SndUniqueID>{kA}, 0, 0.0f);
    auto* multi = Make<MultiNode>(0x301, keeps);
    SndContinuousContext parent = {ChainOver(list), 0, 0};
    parent.chain->items[0].loop = {0, 3};
    SndPlayRequest req = ContinuousRequest(&parent);
    CSndContinuousChain* handle = nullptr;
    ASSERT_EQ(SndMultiPlayUseChain(&handle, req, multi), SND_Success);
    ASSERT_EQ(handle, parent.chain);
    // Two children play: each gets a chain of its own that leads back.
    SndContinuousContext child[2] = {};
    for (auto& c : child) {
      ASSERT_EQ(SndMultiPlayForkChain(multi, &c, req, handle), SND_Success);
      ASSERT_NE(c.chain, nullptr);
      ASSERT_EQ(c.chain->count, 1u);
      EXPECT_TRUE(c.chain->items[0].fork);
      EXPECT_EQ(c.chain->items[0].parent, handle);
      EXPECT_EQ(c.chain->items[0].loop.flags, 3) << "the loop record of the first item is copied";
    }
    ASSERT_EQ(multi->chainCount, 1u);
    EXPECT_EQ(multi->chains[0].uses, 3u);
    SndMultiPlayReleaseChainUse(multi, handle);
    SndContinuousChainRelease(handle);
    EXPECT_EQ(multi->chains[0].uses, 2u);
    // The first branch to end only gives its use back.
    SndPlayRequest first = ContinuousRequest(&child[0]);
    EXPECT_EQ(Tree(kA)->PlayNextInChain(first), SND_Fail);
    EXPECT_EQ(child[0].chain, nullptr);
    EXPECT_EQ(multi->chains[0].uses, 1u);
    // The last one takes the chain it came from back (unless the node
    // keeps its chains) and goes on from that chain's own last item.
    int32_t refs = parent.chain->refCount;
    SndPlayRequest last = ContinuousRequest(&child[1]);
    const SNDRESULT r = Tree(kA)->PlayNextInChain(last);
    EXPECT_EQ(multi->chainCount, 0u);
    if (keeps) {
      EXPECT_EQ(parent.chain->refCount, refs - 2) << "the node's use and the fork's reference went";
    } else {
      EXPECT_EQ(r, SND_Success);
      EXPECT_EQ(child[1].chain, parent.chain);
      ASSERT_EQ(parent.chain->count, 1u) << "the list's item stays";
      EXPECT_EQ(parent.chain->items[0].loop.loopsLeft, 1) << "the list picked its next item";
      EXPECT_EQ(parent.chain->refCount, refs) << "the voice's context and the scheduled play hold it";
    }
    SndContinuousContextDestroy(&child[1]);
    SndContinuousContextDestroy(&parent);
    multi->Release();
    list->Release();
  }
}

TEST_F(ChainTest, AMultiPlayNodeThatPlayedNothingContinuesTheChain) {
  for (bool keeps : {false, true}) {
    SCOPED_TRACE(keeps);
    played.clear();
    auto* list = Make<ListNode>(0x300, std::vector<SndUniqueID>{kB}, 0, 0.0f);
    auto* multi = Make<MultiNode>(0x301, keeps);
    SndContinuousContext ctx = {ChainOver(list), 0, 0};
    SndPlayRequest req = ContinuousRequest(&ctx);
    uint32_t start;
    {
      CSndScopedLock hold(SndGlobalLock());
      start = SndEngineFrameCounter();
      CSndContinuousChain* use = nullptr;
      ASSERT_EQ(SndMultiPlayUseChain(&use, req, multi), SND_Success);
      SndContinuousChainRelease(use);
      // Its only use goes back: the list's next child follows, unless the
      // node keeps its chains.
      EXPECT_EQ(SndMultiPlayContinueChain(multi, req), keeps ? SND_Fail : SND_Success);
      EXPECT_EQ(multi->chainCount, 0u);
    }
    if (!keeps) {
      EXPECT_EQ(SamplesUntilPlayed(start), 10u * SndEngineSamplesPerFrame());
      EXPECT_EQ(played.back().node, kB);
    } else {
      for (int i = 0; i < 12; ++i) Frames(1);
      EXPECT_TRUE(played.empty());
    }
    CSndScopedLock hold(SndGlobalLock());
    SndContinuousContextDestroy(&ctx);
    multi->Release();
    list->Release();
  }
}

TEST_F(ChainTest, AForkWithoutAChainFailsAndLeavesNoChainBehind) {
  CSndScopedLock hold(SndGlobalLock());
  auto* multi = Make<MultiNode>(0x301, false);
  SndPlayRequest req;
  SndPlayRequestInit(req);
  req.playKind = 1;
  SndContinuousContext child = {SndContinuousChainCreate(), 0, 0};
  CSndContinuousChain* handle = SndContinuousChainCreate();
  EXPECT_EQ(SndMultiPlayForkChain(multi, &child, req, handle), SND_InsufficientMemory);
  EXPECT_EQ(child.chain, nullptr);
  EXPECT_EQ(multi->chainCount, 0u);
  // A request that is not continuous uses no chain.
  CSndContinuousChain* out = handle;
  req.playKind = 0;
  EXPECT_EQ(SndMultiPlayUseChain(&out, req, multi), SND_Success);
  EXPECT_EQ(out, nullptr);
  SndContinuousChainRelease(handle);
  multi->Release();
}

}  // namespace
}  // namespace chains_test
}  // namespace hiertest
