// Sources the game names when it posts: a sound whose source is a
// placeholder plays a clone of it filled from the matching entry (by name,
// data in memory or file ID); without a match nothing plays. And the
// priority of a 3D sound lowered by its distance offset.
#include <cstring>

#include "sound/core/SndSoundEngine.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace external_sources_test {
namespace {

using sndcontent::propF;

constexpr uint32_t kBank = 0x45585453;
constexpr uint32_t kSound = 0x61, kCookie = 77, kFar = 0x62;

class ExternalSourcesTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    sndcontent::AttenuationBody a;
    a.slots = {0, 255, 255, 255, 255, 255, 255};
    // The last point lies at distance 100, which is the reach the priority test expects back as
    // scaledMaxRadius.
    a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}});
    BankWriter w(kBank);
    w.addBus(0xB0000001, 0);
    w.addAttenuation(0xA9, a);
    NodeBody plain;
    plain.overrideBus = 0xB0000001;
    AddPlainSound(w, kSound, plain);
    NodeBody far = plain;
    far.positioningBits = 1 | 8;
    far.bits3d = 1;
    far.attenuation = 0xA9;
    far.priorityBits = 1 | 2;  // override priority, distance offset
    // The base priority of 60 and the offset of -20 that the distance scales.
    far.properties = {propF(6, 60.0f), propF(7, -20.0f)};
    AddPlainSound(w, kFar, far);
    for (uint32_t id : {kSound, kFar}) {
      ActionDef play;
      play.type = 0x0403;
      play.target = id;
      // The IDs are printed in decimal, so the events are named play97 and play98; the posting
      // code builds the names the same way.
      AddEvent(w, ("play" + std::to_string(id)).c_str(), play);
    }
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    AddObject(100);
    CSndScopedLock hold(SndGlobalLock());
    auto* n = static_cast<CSndSoundNode*>(Tree(kSound));
    // The bank holds an ordinary sound, and its node is turned into a placeholder in place, which
    // is possible only once the load has created it. The upper 16 bits of the codec mark the
    // source as external, and the file field holds the cookie that entries are matched against.
    n->source.codec = (SND_CODEC_EXTERNAL << 16) | 1;
    n->source.file = kCookie;
  }
  CSndPBI* PostWith(const std::vector<SndExternalSourceInfo>& sources) {
    SND::SoundEngine::TriggerEvent(hashName32("play" + std::to_string(kSound)), 100, 0, nullptr, nullptr,
                                   uint32_t(sources.size()), sources.data(), 0);
    Frames(0);
    auto v = Voices();
    // The last voice is taken as the one just posted. Null means that there are no voices at all,
    // so callers that expect null need earlier voices to be gone.
    return v.empty() ? nullptr : v.back();
  }
};

TEST_F(ExternalSourcesTest, ThePlaceholderIsFilledFromTheMatchingEntry) {
  static uint8_t data[64];
  struct Case {
    const char* name;
    std::vector<SndExternalSourceInfo> sources;
    uint32_t type;
    bool named;
  };
  // The first case offers a name, data and a file ID at once, and the name wins. In the second,
  // the entry for another cookie is passed over. In the third, the first entry has the right
  // cookie but names nothing, so the search goes on to the next one.
  const Case cases[] = {
      {"a name first", {{kCookie, 2, "voice.smd", data, sizeof data, 9}}, 1, true},
      {"data in memory", {{kCookie + 1, 2, "other", nullptr, 0, 0}, {kCookie, 3, nullptr, data, sizeof data, 9}}, 3,
       false},
      {"a file ID", {{kCookie, 2, nullptr, nullptr, 0, 0}, {kCookie, 4, nullptr, nullptr, 0, 9}}, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CSndPBI* v = PostWith(k.sources);
    ASSERT_NE(v, nullptr);
    CSndScopedLock hold(SndGlobalLock());
    // The voice owns its filled clone, so the node keeps its placeholder and cookie for the next
    // round to match again.
    ASSERT_TRUE(v->ownsSource);
    EXPECT_EQ(v->source->SourceType(), k.type);
    EXPECT_TRUE(v->source->typeWord & 0x100) << "resolved from an external source";
    // The matching entry is the last one in each case, and its codec is expected in the upper 16
    // bits in place of the external marker.
    EXPECT_EQ(v->source->codec >> 16, k.sources.back().idCodec);
    if (k.named) EXPECT_STREQ(static_cast<const char*>(v->source->data), "voice.smd");
    if (k.type == 3) {
      // The pointer itself is compared: the voice reads the game's memory directly, so that memory
      // has to outlive it.
      EXPECT_EQ(v->media, data);
      EXPECT_EQ(v->mediaSize, sizeof data);
    }
    if (!k.named && k.type == 1) EXPECT_EQ(v->source->file, 9u);
    // The voice is ended by hand so that it does not play on into the next case.
    v->Stop(0, 4);
    v->DetachSourceAndNotifyEnd(1);
  }
  Frames(1);
  EXPECT_TRUE(Voices().empty());
}

TEST_F(ExternalSourcesTest, WithoutAMatchNothingPlays) {
  EXPECT_EQ(PostWith({}), nullptr) << "no sources";
  EXPECT_EQ(PostWith({{kCookie + 5, 1, "x", nullptr, 0, 0}}), nullptr) << "no entry for the cookie";
  EXPECT_EQ(PostWith({{kCookie, 1, nullptr, nullptr, 0, 0}}), nullptr) << "an entry that names nothing";
}

// Priority 60 with offset -20 over an attenuation reaching 100: an object 50
// away plays at 50, one past the reach at 40.
TEST_F(ExternalSourcesTest, DistanceLowersThePriorityOfA3DSound) {
  struct Case {
    float z, priority;
  };
  // The offset scales with distance over reach: 50 / 100 x -20 = -10 gives 50. At 250 the ratio
  // stops at 1, so the full -20 gives 40, and at 0 nothing is taken off.
  for (const Case& k : {Case{50.0f, 50.0f}, Case{250.0f, 40.0f}, Case{0.0f, 60.0f}}) {
    SCOPED_TRACE(k.z);
    {
      CSndScopedLock hold(SndGlobalLock());
      SndSoundPosition p = {{0, 0, k.z}, {0, 0, 1}};
      // The position is set before the post, because the voice's priority is worked out from where
      // the object is. The inner scope releases the lock before posting.
      SndGameObjectRegistrySetPositions(g_snd.gameObjects, 100, &p, 1, 0);
    }
    Post(("play" + std::to_string(kFar)).c_str());
    auto v = Voices();
    ASSERT_FALSE(v.empty());
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_NEAR(v.back()->priority.effective, k.priority, 1e-3);
    EXPECT_NEAR(v.back()->scaledMaxRadius, 100.0f, 1e-3);
    v.back()->Stop(0, 4);
    v.back()->DetachSourceAndNotifyEnd(1);
  }
}

}  // namespace
}  // namespace external_sources_test
}  // namespace hiertest
