// The bridge started on the example content in a temporary folder, rendering
// into the pull unit: tests post events by name, pull frames (interleaved
// stereo) and count end-of-event callbacks. Frames come only when pulled.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "tools/sndcontent/SndBankWriter.h"

class BridgePullTest : public ::testing::Test {
 public:
  static constexpr int kFrame = 1024;
  static constexpr int kRing = 4;  // frames queued in the sink's ring ahead of the pull

 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xr-bridge-pull-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &err)) << err;
    SndSetOutputUnitKind(SndOutputUnitKind::Pull);
    XRSoundBridge::setResourcePath(dir.c_str());
    bridge = XRSoundBridge::sharedBridge();
    ASSERT_NE(bridge, nullptr) << XRSoundBridge::startupMessage();
  }
  void TearDown() override {
    if (bridge) {
      StopAndDrain();
      XRSoundBridge::releaseShared();
    }
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    std::filesystem::remove_all(dir);
  }
  // Stops everything and pulls until no voice is left.
  void StopAndDrain() {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
  }
  static uint32_t Voices() {
    CSndScopedLock hold(SndGlobalLock());
    return SndVoiceCount();
  }
  // n frames pulled from the output, interleaved stereo, appended.
  void Pull(int n) {
    audio::PullUnit* unit = SndGetOutputPullUnit();
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < n; ++i) {
      std::vector<float> f = unit->pull(kFrame);
      pulled.insert(pulled.end(), f.begin(), f.end());
    }
  }
  SndPlayingID Post(const char* name, SndGameObjectID obj = XRSoundBridge::kGameObject) {
    SndPlayingID id = SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(name), obj, SND_CB_END_OF_EVENT,
                                                     &OnEnd, this, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  static void OnEnd(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<BridgePullTest*>(info->pCookie)->ends;
  }
  bool LoadBank(const std::string& name) {
    uint32_t id = 0;
    return SND::SoundEngine::LoadBank(name.c_str(), SND_INVALID_POOL_ID, &id) == SND_Success;
  }

  std::string dir;
  XRSoundBridge* bridge = nullptr;
  std::vector<float> pulled;
  std::atomic<int> ends{0};
};
