/*
 * Tests three building blocks of the sound core: number conversion, name hashing and the
 * reference-counted object index. The first two are pure calls checked against fixed results. The
 * index test needs more set-up: the fixture starts the memory manager, the test makes a pool and
 * publishes it in g_snd, and objects built there are inserted, looked up and released. Each
 * release goes through the table, so the last one both unlinks the object and destroys it.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndObjectIndex.h"

namespace {

// Values read from banks become integers without leaving the type's range:
// out-of-range values saturate and NaN gives 0.
TEST(FloatToInteger, SaturatesAtTheLimits) {
  // Fractions are cut toward zero, so 3.99 gives 3 and -1.5 gives -1, while the unsigned result
  // stops at 0 for negative input.
  const struct {
    double in;
    int32_t i32;
    uint32_t u32;
  } cases[] = {
      {0.0, 0, 0u},          {-1.5, -1, 0u},        {3.99, 3, 3u},
      {1e12, INT32_MAX, UINT32_MAX}, {-1e12, INT32_MIN, 0u}, {NAN, 0, 0u},
      {INFINITY, INT32_MAX, UINT32_MAX}, {-INFINITY, INT32_MIN, 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SndFloatToI32(c.in), c.i32) << c.in;
    EXPECT_EQ(SndFloatToU32(c.in), c.u32) << c.in;
  }
  EXPECT_EQ(SndFloatToI64(1e30), INT64_MAX);
  EXPECT_EQ(SndFloatToI64(-1e30), INT64_MIN);
}

TEST(HashName, Fnv1OfLowerCasedName) {
  using SND::SoundEngine::HashName;
  EXPECT_EQ(HashName("none"), 0x2CA33BDBu);
  EXPECT_EQ(HashName("sfx_volume"), 0x5D3B9143u);
  EXPECT_EQ(HashName("music_volume"), 0x3C00EEEBu);
  EXPECT_EQ(HashName("Init"), HashName("init"));
  EXPECT_EQ(HashName("SFX_VOLUME"), 0x5D3B9143u);
  EXPECT_EQ(HashName(""), 0x811C9DC5u);
  EXPECT_EQ(HashName(nullptr), 0u);
  // Only A-Z fold: bytes above 127 and other characters are hashed as they are.
  EXPECT_NE(HashName("\xC3\x89t\xC3\xA9"), HashName("\xC3\xA9t\xC3\xA9"));
  // The two strings agree in their first 259 characters and differ in length and at index 280, so
  // equal hashes show that later characters are ignored.
  std::string longName(300, 'x'), first(259, 'x');
  longName[280] = 'y';
  EXPECT_EQ(HashName(longName.c_str()), HashName(first.c_str()));
}

// An indexed test object in table 4, freed through the shared release.
class TestObj : public CSndIndexedObject {
 public:
  TestObj(CSndIndexTable* t, SndUniqueID id, int* destroyed) : CSndIndexedObject(id), t_(t), d_(destroyed) {}
  ~TestObj() override { ++*d_; }
  int32_t AddRef() override { return SndIndexedAddRef(t_, this); }
  int32_t Release() override { return SndIndexedRelease(t_, this); }

 private:
  // Must outlive the object, because AddRef and Release both go through it.
  CSndIndexTable* t_;
  // Counter owned by the test; the destructor raises it, which makes the moment of destruction
  // visible.
  int* d_;
};

class ObjectIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SndMemoryMgrSettings s{4};
    ASSERT_EQ(SND::MemoryMgr::Init(&s), SND_Success);
  }
  void TearDown() override { SND::MemoryMgr::Term(); }
};

TEST_F(ObjectIndexTest, BucketsCountsAndReferences) {
  // The objects are freed to the default pool; without an engine the test
  // provides one.
  SndPoolId pool = SND::MemoryMgr::NewPool(nullptr, 1 << 16, 64, SND_POOL_ATTR_MALLOC, 0);
  ASSERT_NE(pool, SND_INVALID_POOL_ID);
  g_snd.defaultPool = pool;
  CSndObjectIndex index;
  CSndIndexTable* t = &index.tables[SND_TABLE_ACTIONS];
  int destroyed = 0;
  // 5 and 198 share bucket 5 (198 mod 193).
  auto* a = SndNew<TestObj>(pool, t, 5u, &destroyed);
  auto* b = SndNew<TestObj>(pool, t, 198u, &destroyed);
  auto* c = SndNew<TestObj>(pool, t, 5u, &destroyed);
  t->Insert(a);
  t->Insert(b);
  t->Insert(c);
  EXPECT_EQ(t->count, 3u);
  EXPECT_EQ(t->buckets[5], c) << "new records at the head";
  EXPECT_EQ(t->FindAndRetain(5), c) << "the later one wins";
  // One reference from creation plus one from the lookup; Insert adds none.
  EXPECT_EQ(c->m_lRef, 2);
  // The head of bucket 5 is c, so this lookup has to compare ids along the chain.
  EXPECT_EQ(t->FindAndRetain(198), b);
  EXPECT_EQ(t->FindAndRetain(6), nullptr);
  EXPECT_EQ(c->Release(), 1);
  EXPECT_EQ(c->Release(), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(t->count, 2u);
  EXPECT_EQ(t->FindAndRetain(5), a) << "the earlier one is found again";
  // The first release pays back the lookup, the second drops the creation reference and frees the
  // object.
  a->Release();
  a->Release();
  b->Release();
  b->Release();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(t->count, 0u);
  SndPoolUsage u;
  SND::MemoryMgr::PoolUsage(pool, &u);
  EXPECT_EQ(u.uUsed, 0u);
  // Bus flag picks table 1 over table 0.
  EXPECT_EQ(SndObjectIndexTable(&index, true), &index.tables[SND_TABLE_BUSES]);
  EXPECT_EQ(SndObjectIndexTable(&index, false), &index.tables[SND_TABLE_NODES]);
  // TearDown shuts the memory manager down, so the global must not keep this pool's id.
  g_snd.defaultPool = SND_INVALID_POOL_ID;
}

}  // namespace
