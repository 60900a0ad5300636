// Test support for the output side of the lower engine: a small frame (16
// samples), the platform defaults, output units that are pull units, and
// frames whose every sample says where it came from.
#pragma once

#include <vector>

#include "LowerTestSupport.h"
#include "platform/audio/OutputUnit.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPlatformSettings.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndPipelineBuffer.h"
#include "sound/lower/SndSinks.h"

namespace outtest {

constexpr uint32_t kFrame = 16;

class OutputTest : public lowertest::LowerTest {
 protected:
  void SetUp() override {
    LowerTest::SetUp();
    savedSettings = g_snd.settings;
    savedPlatform = g_snd.platform;
    SndPlatformFillDefaultSettings(&g_snd.platform);
    g_snd.settings.uNumSamplesPerFrame = kFrame;
    g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1024 * 1024, 64, SND_POOL_ATTR_MALLOC, 0);
    ASSERT_NE(g_snd.defaultPool, SND_INVALID_POOL_ID);
    SndSetOutputUnitKind(SndOutputUnitKind::Pull);
    savedTimerRequest = SndSetTimerOutputRequest(&OnTimerRequest);
    savedDeviceHooks = SndSetOutputDeviceHooks(nullptr);
    timerRequests = 0;
  }
  void TearDown() override {
    SndDestroyAllOutputDevices();
    SndSetOutputDeviceHooks(savedDeviceHooks);
    SndSetTimerOutputRequest(savedTimerRequest);
    SndSetAudioThreadSignal(nullptr, nullptr);
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(g_snd.defaultPool, &u);
    EXPECT_EQ(u.uUsed, 0u) << "default-pool memory leaked";
    SND::MemoryMgr::DeletePool(g_snd.defaultPool);
    g_snd.settings = savedSettings;
    g_snd.platform = savedPlatform;
    LowerTest::TearDown();
  }

  static void OnTimerRequest() { ++timerRequests; }
  static inline int timerRequests = 0;

  SndEngineSettings savedSettings;
  SndTimerOutputRequestFn savedTimerRequest = nullptr;
  const SndOutputDeviceHooks* savedDeviceHooks = nullptr;
  SndPlatformSettings savedPlatform;
};

// A stereo bus buffer of one frame: channel c, sample k = value(c, k).
struct BusBuffer {
  std::vector<float> samples;
  SndPipelineBuffer buffer;

  template <class F>
  explicit BusBuffer(F value, float startGain = 1.0f, float endGain = 1.0f) : samples(2 * kFrame) {
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t k = 0; k < kFrame; ++k) samples[c * kFrame + k] = value(c, k);
    buffer.pData = samples.data();
    buffer.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    buffer.uMaxFrames = kFrame;
    buffer.uValidFrames = kFrame;
    buffer.eState = SND_DataReady;
    buffer.fStartGain = startGain;
    buffer.fEndGain = endGain;
  }
};

// Pulls frames from the unit: interleaved stereo.
inline std::vector<float> Pull(audio::PullUnit* unit, uint32_t frames) { return unit->pull(int(frames)); }

}  // namespace outtest
