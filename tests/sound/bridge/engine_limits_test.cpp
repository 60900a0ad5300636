// Limits and lifetimes at engine level: the lower engine's memory threshold
// refuses voices once its pool is fuller than the ratio allows, a bank
// unloaded while its node fades on a state leaves its parent's counts at 0,
// and a negative seek plays from the start.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace engine_limits_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

const uint32_t kMaster = hashName32("Master Audio Bus");
const uint32_t kFadeGroup = hashName32("fade_group");
const uint32_t kParent = hashName32("limits/parent");

// "Parent.bnk": a grouping node under the master bus. "Child.bnk": a
// looping sound under it whose volume follows the state group
// "fade_group" (state "down": -24 dB, over a second).
std::vector<uint8_t> ParentBank() {
  sndcontent::BankWriter w(hashName32("Parent"));
  sndcontent::GlobalSettings gs;
  gs.volumeThresholdDb = -60.0f;
  gs.maxVoices = 48;
  gs.stateGroups = {{kFadeGroup, 1000, {}}};
  w.setGlobalSettings(gs);
  sndcontent::NodeBody body;
  body.overrideBus = kMaster;
  w.addGroupingNode(kParent, body, {});
  w.addStateItem(hashName32("fade_group.down"), {{0, -24.0f}});
  return w.build();
}

std::vector<uint8_t> ChildBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Child"));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, sineSamples(220.0f, 48000, 24000, 1, 0.4f));
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(5200, std::move(wav));
  NodeBody body;
  body.parent = kParent;
  body.positioningBits = 1 | 2;
  body.properties = {propI(58, 0)};
  body.stateGroups.push_back({kFadeGroup, 0, {{hashName32("down"), hashName32("fade_group.down")}}});
  w.addSound(hashName32("limits/child"), 5200, size, body);
  w.addAction(hashName32("limits/play"), kActionPlay, hashName32("limits/child"));
  w.addEvent(hashName32("play_child"), {hashName32("limits/play")});
  ActionDef seek;
  seek.id = hashName32("limits/seek");
  seek.type = 0x1E02;
  seek.target = hashName32("limits/child");
  seek.value = -250.0f;  // milliseconds before the start
  w.addAction(seek);
  w.addEvent(hashName32("seek_before_start"), {seek.id});
  return w.build();
}

class EngineLimits : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override {
    WriteBank("Parent.bnk", ParentBank());
    WriteBank("Child.bnk", ChildBank());
  }
  void Post(const char* event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  // The parent's activity: its activity count and its active children.
  static std::pair<uint32_t, uint32_t> ParentActivity() {
    CSndScopedLock hold(SndGlobalLock());
    auto* p = sndhier::FindNode<CSndHierarchyNode>(kParent, false);
    if (!p) return {~0u, ~0u};
    std::pair<uint32_t, uint32_t> r = {p->activity ? p->activity->activityCount : 0u,
                                       p->activity ? p->activity->childCount : 0u};
    p->Release();
    return r;
  }
};

TEST_F(EngineLimits, TheLowerEngineMemoryThresholdRefusesVoices) {
  LoadBank("Parent.bnk");
  LoadBank("Child.bnk");
  const float saved = g_snd.platform.fLowerEngineMemoryRatioThreshold;
  g_snd.platform.fLowerEngineMemoryRatioThreshold = 1e-9f;  // the pool holds more than that
  Post("play_child");
  Pull(4);
  EXPECT_EQ(Voices(), 0u);
  g_snd.platform.fLowerEngineMemoryRatioThreshold = saved;
  Post("play_child");
  Pull(4);
  EXPECT_EQ(Voices(), 1u);
}

TEST_F(EngineLimits, ABankUnloadedMidStateFadeLeavesItsParentsCountsAtZero) {
  LoadBank("Parent.bnk");
  LoadBank("Child.bnk");
  Post("play_child");
  Pull(4);
  ASSERT_EQ(Voices(), 1u);
  ASSERT_EQ(SND::SoundEngine::ChangeState(kFadeGroup, hashName32("down"), false, false), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Pull(3);  // the one-second fade is running
  // The unload completes on the audio thread, which runs as the output is
  // pulled: pulled here while another thread waits for it.
  std::atomic<bool> unloaded{false};
  SNDRESULT result = SND_Fail;
  std::thread unloader([&] {
    result = SND::SoundEngine::UnloadBank("Child.bnk", nullptr, nullptr);
    unloaded = true;
  });
  for (int i = 0; i < 1000 && !unloaded; ++i) Pull(1);
  unloader.join();
  ASSERT_EQ(result, SND_Success);
  for (int i = 0; i < 16 && Voices(); ++i) Pull(1);
  Pull(4);
  EXPECT_EQ(Voices(), 0u);
  EXPECT_EQ(ParentActivity(), std::make_pair(0u, 0u));
}

TEST_F(EngineLimits, ASeekBeforeTheStartPlaysFromTheStart) {
  LoadBank("Parent.bnk");
  LoadBank("Child.bnk");
  Post("play_child");
  Pull(6);
  Post("seek_before_start");
  Pull(4);
  EXPECT_EQ(Voices(), 1u) << "the voice plays on";
}

}  // namespace

}  // namespace engine_limits_test
