// The bridge started on a temporary folder of the example content (and the
// banks a test adds to it), its output a pull unit whose frames the test
// pulls: the engine renders exactly as far as the test asks, without sleeps.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace bridgetest {

constexpr int kFrame = 1024;

class PullBridgeTest : public ::testing::Test {
 protected:
  // Writes further content into the banks folder before the bridge starts.
  virtual void WriteContent(const std::string& banksDir) { (void)banksDir; }

  void SetUp() override {
    char tmpl[] = "/tmp/xr-bridge-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &err)) << err;
    WriteContent(dir + "/Audio/iOS/");
    if (HasFatalFailure()) return;
    SndSetOutputUnitKind(SndOutputUnitKind::Pull);
    XRSoundBridge::setResourcePath(dir.c_str());
    bridge = XRSoundBridge::sharedBridge();
    ASSERT_NE(bridge, nullptr) << XRSoundBridge::startupMessage();
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      XRSoundBridge::releaseShared();
    }
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    std::filesystem::remove_all(dir);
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

  std::string dir;
  XRSoundBridge* bridge = nullptr;
  std::vector<float> pulled;
};

}  // namespace bridgetest
