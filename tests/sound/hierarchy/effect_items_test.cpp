// Effect items read from banks: the plug-in's parameter object made from the
// packed block, media bindings by index, game-parameter bindings (the last
// of one parameter and curve wins), the base values of the trailing table,
// and the refusals that fail the bank.
#include <new>
#include <string>

#include "sound/core/SndPluginInterfaces.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace effect_items_test {
namespace {

using sndcontent::EffectItemDef;
using sndcontent::NodeCurve;

constexpr uint32_t kBank = 0x45464658;
constexpr uint32_t kEffect = 0xEF0001;
constexpr uint32_t kCompany = 77;
constexpr uint32_t kPluginID = 9;
// The same three values are registered in SetUp, so a body carrying this key finds MakeParams; any
// other plug-in ID, such as the 99 used below, does not.
const uint32_t kKey = SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kCompany, kPluginID);

// Keeps the block it was given; a block starting with 0xEE fails Init.
class BlockParams : public SND::ISndPluginParams {
 public:
  SNDRESULT SetParam(uint16_t, const void*, uint32_t) override { return SND_Success; }
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* a) override {
    // The object is built in memory from the plug-in allocator, not by a plain new, which is why
    // Term has to undo it in two steps.
    auto* p = new (a->Malloc(sizeof(BlockParams))) BlockParams;
    p->block = block;
    return p;
  }
  SNDRESULT Init(SND::ISndPluginMemAlloc*, const void* data, uint32_t size) override {
    // The block is copied with its explicit length, so zero bytes inside it are kept.
    block.assign(static_cast<const char*>(data), size);
    // The size test comes first because an empty block has no first byte to read; it counts as
    // success. The cast matters where char is signed: there 0xEE would read as -18 and never equal
    // 0xEE.
    return size && uint8_t(block[0]) == 0xEE ? SND_InvalidParameter : SND_Success;
  }
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    // Placement new needs an explicit destructor call, which releases the string, before the
    // memory goes back to the allocator. Nothing may touch the object after Free.
    this->~BlockParams();
    a->Free(this);
    return SND_Success;
  }
  SNDRESULT SetParamBlock(const void*, uint32_t) override { return SND_Success; }
  std::string block;
};

// These tests look only at parameter objects, so the effect factory has nothing to build.
void* NoPlugin(SND::ISndPluginMemAlloc*) { return nullptr; }
SND::ISndPluginParams* MakeParams(SND::ISndPluginMemAlloc* a) { return new (a->Malloc(sizeof(BlockParams))) BlockParams; }

NodeCurve Binding(uint8_t param, uint32_t curve, uint8_t accumulation, float y1) {
  // Every curve runs from (0, 0) to (1, y1), so the y of the second point works as a label that
  // shows which binding survived the read.
  return {1234, 0, accumulation, param, curve, 0, {{0.0f, 0.0f, 4}, {1.0f, y1, 4}}};
}

class EffectItemsTest : public HierarchyTest {
 protected:
  void SetUp() override {
    HierarchyTest::SetUp();
    ASSERT_EQ(CSndPluginRegistry::AddPlugin(SND_PLUGIN_TYPE_EFFECT, kCompany, kPluginID, NoPlugin, MakeParams),
              SND_Success);
  }
  // Loads the item in a bank of its own; the bank keeps it.
  const CSndEffectItemBase* Load(const EffectItemDef& def, SNDRESULT want = SND_Success) {
    BankWriter w(kBank);
    w.addEffect(def);
    // EXPECT rather than ASSERT, because a googletest ASSERT can only return from a void function.
    // A refused load therefore carries on to the lookup, which is expected to find no record and
    // give null.
    EXPECT_EQ(LoadMemory(w.build(), kBank), want);
    CSndScopedLock hold(SndGlobalLock());
    const SndVoiceEffectRecord* r = SndEffectItemRecord(def.id);
    // The item belongs to the bank, so the returned pointer may be used after the lock is released
    // but not after the bank is unloaded.
    return r ? r->item : nullptr;
  }
};

TEST_F(EffectItemsTest, BodiesReadBack) {
  struct Case {
    const char* name;
    EffectItemDef def;
    uint32_t key;
    const char* block;  // null: no parameter object
    std::vector<std::pair<uint32_t, uint32_t>> media;
    std::vector<std::pair<uint32_t, float>> bindings;  // {parameter, y of the second point}
    std::vector<std::pair<uint32_t, float>> trailing;
  };
  std::vector<Case> cases;
  {
    EffectItemDef d{kEffect};
    d.pluginKey = kKey;
    d.params = {'a', 'b', 'c'};
    d.media = {{0, 2700}, {3, 2701}, {0, 2702}};  // index 0 again: the later ID
    // Three bindings go in and two are expected back. The first and third share parameter 1 and
    // curve 10, so 0.75 replaces 0.5; parameter 2 uses the same curve but stays separate, as both
    // values have to match. The survivor is expected in the later position, after parameter 2.
    d.bindings = {Binding(1, 10, 1, 0.5f), Binding(2, 10, 2, 0.25f), Binding(1, 10, 0, 0.75f)};
    // Parameter 1 appears twice and the later 5.0 is expected. Parameter 9 is asked for below
    // without being in the table and reads as 0.
    d.trailing = {{1, 3.0f}, {2, 4.0f}, {1, 5.0f}};
    cases.push_back({"everything", d, kKey, "abc", {{0, 2702}, {3, 2701}}, {{2, 0.25f}, {1, 0.75f}},
                     {{1, 5.0f}, {2, 4.0f}, {9, 0.0f}}});
  }
  {
    EffectItemDef d{kEffect};
    d.media = {{1, 2703}};
    d.bindings = {Binding(4, 11, 1, 1.0f)};
    d.trailing = {{4, 2.0f}};
    // Without a plug-in there is no parameter object, yet media, bindings and base values are
    // still expected to be read.
    cases.push_back({"no plug-in", d, SND_NO_PLUGIN_KEY, nullptr, {{1, 2703}}, {{4, 1.0f}}, {{4, 2.0f}}});
  }
  {
    EffectItemDef d{kEffect, SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kCompany, 99)};
    d.params = {1, 2};
    // An unknown plug-in does not fail the bank: the load succeeds, the two block bytes are passed
    // over and the item reports no plug-in key.
    cases.push_back({"unregistered key", d, SND_NO_PLUGIN_KEY, nullptr, {}, {}, {}});
  }
  {
    EffectItemDef d{kEffect, kKey};
    d.shareset = false;
    // The empty string differs from null here: a registered plug-in with a block of size 0 still
    // gets a parameter object, whose block is empty.
    cases.push_back({"custom effect, empty block", d, kKey, "", {}, {}, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSndEffectItemBase* item = Load(c.def);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->IsShareSet(), c.def.shareset);
    EXPECT_EQ(item->PluginKey(), c.key);
    if (c.block) {
      ASSERT_NE(item->Params(), nullptr);
      EXPECT_EQ(static_cast<BlockParams*>(item->Params())->block, c.block);
    } else {
      EXPECT_EQ(item->Params(), nullptr);
    }
    // The count shows that the repeated index 0 replaced its entry; a lookup by index alone could
    // not tell that from a leftover duplicate.
    ASSERT_EQ(item->record.uMediaBindingCount, c.media.size());
    for (const auto& m : c.media) EXPECT_EQ(item->record.MediaOf(m.first), m.second) << m.first;
    EXPECT_EQ(item->record.MediaOf(7), 0u);
    ASSERT_EQ(item->bindingCount, c.bindings.size());
    // Bindings are compared by position, so the order in which they are kept is part of the check.
    for (size_t i = 0; i < c.bindings.size(); ++i) {
      EXPECT_EQ(item->bindings[i].paramID, c.bindings[i].first);
      ASSERT_EQ(item->bindings[i].pointCount, 2u);
      EXPECT_FLOAT_EQ(item->bindings[i].points[1].y, c.bindings[i].second);
    }
    for (const auto& t : c.trailing) EXPECT_FLOAT_EQ(SndEffectGetTrailingValue(item, t.first), t.second);
    // Each case uses the same bank ID and effect ID, so the bank has to go before the next round
    // loads.
    ASSERT_EQ(UnloadMemory(kBank), SND_Success);
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(SndEffectItemRecord(kEffect), nullptr);  // gone with its bank
  }
}

TEST_F(EffectItemsTest, FirstBindingOfAParameterGivesItsAccumulation) {
  EffectItemDef d{kEffect};
  // Both bindings of parameter 5 stay, since their curves differ. The first has accumulation 2 and
  // the second 1, so the answer 2 shows that the first one decides. A parameter without a binding
  // gives 0.
  d.bindings = {Binding(5, 1, 2, 1.0f), Binding(5, 2, 1, 1.0f), Binding(6, 3, 1, 1.0f)};
  const CSndEffectItemBase* item = Load(d);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(SndEffectFindRtpcBinding(item, 5), 2u);
  EXPECT_EQ(SndEffectFindRtpcBinding(item, 6), 1u);
  EXPECT_EQ(SndEffectFindRtpcBinding(item, 7), 0u);
}

TEST_F(EffectItemsTest, RefusedBodiesFailTheBank) {
  EffectItemDef initFails{kEffect, kKey};
  initFails.params = {0xEE};
  // The error from the parameter object's Init comes out as the result of the whole bank load, and
  // no item is left behind.
  EXPECT_EQ(Load(initFails, SND_InvalidParameter), nullptr);

  // Cut inside each variable part: the media, a binding's points, the
  // trailing table.
  std::vector<uint8_t> full;
  auto u8 = [&](uint32_t v) { full.push_back(uint8_t(v)); };
  // Low byte first: 2700 is 0x0A8C and is written as 0x8C, 0x0A. The comma operator fixes the
  // order of the two writes.
  auto u16 = [&](uint32_t v) { u8(v), u8(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v), u16(v >> 16); };
  u32(kEffect), u32(kKey), u32(0);               // ID, key, empty block
  u8(1), u8(0), u32(2700);                       // one media
  u16(1), u32(7), u8(0), u8(1), u8(1), u32(1);   // one binding: driver, type, accumulation, parameter, curve
  u8(0), u16(2);                                 // scaling, two points
  // Two curve points of three 4-byte fields each, 24 bytes in all.
  for (int i = 0; i < 6; ++i) u32(0);
  // 0x3F800000 is the bit pattern of the float 1.0.
  u16(1), u8(1), u32(0x3F800000);                // one base value
  // The full body is 65 bytes: 12 up to the empty block, 6 of media, 16 of binding header, 24 of
  // points and 7 of trailing table. Cuts of 1 and 6 leave 64 and 59 bytes and end inside the
  // trailing table; cuts of 20 and 30 leave 45 and 35 and end inside the points.
  for (uint32_t cut : {1u, 6u, 20u, 30u}) {
    SCOPED_TRACE(cut);
    BankWriter w(kBank);
    w.addItem(sndcontent::kItemEffectShareSet, std::vector<uint8_t>(full.begin(), full.end() - cut));
    EXPECT_EQ(LoadMemory(w.build(), kBank), SND_BankReadError);
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_EQ(SndEffectItemRecord(kEffect), nullptr);
  }
  // The uncut body has to load, which shows that the refusals above come from the missing bytes
  // and not from a mistake in the hand-written layout.
  BankWriter w(kBank);
  w.addItem(sndcontent::kItemEffectShareSet, full);
  EXPECT_EQ(LoadMemory(w.build(), kBank), SND_Success);
}

}  // namespace
}  // namespace effect_items_test
}  // namespace hiertest
