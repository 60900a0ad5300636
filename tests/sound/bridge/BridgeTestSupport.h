// The bridge started on a temporary folder written with the example banks
// (and any bank the test adds), rendering through the pull unit: the test
// pulls frames, so nothing is paced in real time.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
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

// Samples per engine frame and per pull.
constexpr int kFrame = 1024;

class PulledBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xr-bridge-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &err)) << err;
    ASSERT_NO_FATAL_FAILURE(WriteBanks());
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
  // Writes the test's own banks beside the example ones, before the start.
  virtual void WriteBanks() {}
  void WriteBank(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((dir + "/Audio/iOS/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ASSERT_TRUE(fclose(f) == 0 && written) << name;
  }
  void LoadBank(const char* name) {
    uint32_t id = 0;
    ASSERT_EQ(SND::SoundEngine::LoadBank(name, SND_INVALID_POOL_ID, &id), SND_Success) << name;
  }

  static uint32_t Voices() {
    CSndScopedLock hold(SndGlobalLock());
    return SndVoiceCount();
  }
  // n frames pulled from the output; interleaved stereo appended to `keep`.
  void Pull(int n, std::vector<float>* keep = nullptr) {
    audio::PullUnit* unit = SndGetOutputPullUnit();
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < n; ++i) {
      std::vector<float> f = unit->pull(kFrame);
      if (keep) keep->insert(keep->end(), f.begin(), f.end());
    }
  }

  std::string dir;
  XRSoundBridge* bridge = nullptr;
};

}  // namespace bridgetest
