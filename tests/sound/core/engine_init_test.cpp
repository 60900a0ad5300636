/*
 * Exercises the sound engine's start and end: which managers and settings Init accepts, what a
 * failed or repeated Init leaves behind, and what Term resets. The tests call Init themselves and
 * then look at both the returned codes and the global record g_snd, where leftovers of a run would
 * show. Queued operations and frame callbacks are tested through the test sink, which wakes the
 * engine for a given number of frames. The last two tests repeat whole cycles, first with plain
 * settings and then with one pool allocation failing at a time.
 */
#include "SndTestEngine.h"

#include "sound/core/SndObjectIndex.h"

namespace engine_init_test {

namespace {

using namespace sndtest;

class EngineInitTest : public EngineTest {
 protected:
  // Leaves the engine down, so that each test can choose the settings and managers its own Init
  // call sees.
  EngineInitTest() { startEngine_ = false; }
};

// The stream manager goes first, while memory is still up, to get its own error. With both gone
// the memory error is the one returned, so that check takes precedence.
TEST_F(EngineInitTest, NeedsMemoryAndStreamManagers) {
  SND::StreamMgr::SetInstance(nullptr);
  EXPECT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_StreamMgrNotInitialized);
  SND::MemoryMgr::Term();
  EXPECT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_MemoryMgrNotInitialized);
  SndMemoryMgrSettings ms{20};
  ASSERT_EQ(SND::MemoryMgr::Init(&ms), SND_Success);
  SND::StreamMgr::SetInstance(FakeStreamMgr());
  EXPECT_FALSE(SND::SoundEngine::IsReady());
}

TEST_F(EngineInitTest, SettingsAreCheckedAndRolledBack) {
  struct Case {
    uint32_t samplesPerFrame;
    uint32_t poolSize;
    SNDRESULT expected;
  };
  const Case cases[] = {
      {1000, 4 << 20, SND_InvalidParameter},
      {2048, 4 << 20, SND_Success},
      {256, 4 << 20, SND_Success},
      {1024, 65, SND_InsufficientMemory},  // one 64-byte block: too small for a heap
      {1024, 64, SND_Success},             // 64 or less means 16 MB
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one case's values don't carry into the next.
    SndEngineSettings s = settings_;
    s.uNumSamplesPerFrame = c.samplesPerFrame;
    s.uDefaultPoolSize = c.poolSize;
    EXPECT_EQ(SND::SoundEngine::Init(&s, &platform_), c.expected) << c.samplesPerFrame << " " << c.poolSize;
    if (c.expected == SND_Success) {
      EXPECT_TRUE(SND::SoundEngine::IsReady());
      SND::SoundEngine::Term();
    }
    // Accepted or refused, each case must end in the same empty state, since the next one calls
    // Init again on the same globals.
    EXPECT_FALSE(SND::SoundEngine::IsReady());
    EXPECT_EQ(SND::DefaultPoolId(), SND_INVALID_POOL_ID) << "no default pool left behind";
    EXPECT_EQ(g_snd.index, nullptr);
    EXPECT_EQ(g_snd.processor, nullptr);
  }
}

// The platform settings the engine corrects come back to the caller.
TEST_F(EngineInitTest, CorrectedPlatformSettingsComeBackToTheCaller) {
  // Zero is replaced by 4, while 2 and 6 come back unchanged.
  for (uint16_t refills : {0, 2, 6}) {
    SndPlatformSettings p = platform_;
    p.uNumRefillsInVoice = refills;
    ASSERT_EQ(SND::SoundEngine::Init(&settings_, &p), SND_Success);
    EXPECT_EQ(p.uNumRefillsInVoice, refills ? refills : 4) << refills;
    EXPECT_EQ(p.uSampleRate, platform_.uSampleRate);
    SND::SoundEngine::Term();
  }
}

TEST_F(EngineInitTest, SecondInitKeepsTheRunningEngine) {
  ASSERT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_Success);
  // Level 1 differs from the 3 a new run starts with, so a second Init that reset the levels would
  // be noticed below.
  SND::SoundEngine::SetVoiceLimit(40, 1);
  SndEngineSettings other = settings_;
  other.uNumSamplesPerFrame = 512;
  other.uCommandQueueSize = 1024;
  EXPECT_EQ(SND::SoundEngine::Init(&other, nullptr), SND_Fail);
  EXPECT_EQ(g_snd.settings.uNumSamplesPerFrame, 1024u) << "the running settings are untouched";
  EXPECT_EQ(g_snd.settings.uCommandQueueSize, settings_.uCommandQueueSize);
  EXPECT_EQ(other.uNumSamplesPerFrame, 512u) << "the caller's record is untouched";
  EXPECT_EQ(g_snd.voiceLimitLevel, 1) << "levels are kept too";
  EXPECT_TRUE(SND::SoundEngine::IsReady());
}

TEST_F(EngineInitTest, DefaultsAndPrecedenceLevels) {
  SndEngineSettings d;
  SND::SoundEngine::FillDefaultSettings(&d);
  EXPECT_EQ(d.uMaxNumPaths, 255u);
  EXPECT_EQ(d.uDefaultPoolSize, 16777216u);
  EXPECT_EQ(d.uCommandQueueSize, 262144u);
  EXPECT_EQ(d.uPrepareEventMemoryPoolID, SND_INVALID_POOL_ID);
  EXPECT_EQ(d.uNumSamplesPerFrame, 1024u);
  EXPECT_EQ(d.settingsMainOutput.uChannelConfig, 0x3102u);
  EXPECT_EQ(d.uMaxHardwareTimeoutMs, 1000u);
  EXPECT_EQ(platform_.uSampleRate, 48000u);
  EXPECT_EQ(platform_.threadEngine.policy, SND_THREAD_POLICY_FIFO);
  EXPECT_EQ(platform_.threadEngine.stackSize, 65536u);

  ASSERT_EQ(SND::SoundEngine::Init(&settings_, nullptr), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetVoiceLimit(0, 1), SND_InvalidParameter);
  // A lower number wins: the limit of 30 set at level 1 stays when level 2 asks for 20, yet that
  // ignored call still answers success.
  EXPECT_EQ(SND::SoundEngine::SetVoiceLimit(30, 1), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetVoiceLimit(20, 2), SND_Success);
  EXPECT_EQ(g_snd.voiceLimit, 30u) << "a higher level is ignored";
  EXPECT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-97.0f, 0), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(1.0f, 0), SND_InvalidParameter);
  // The threshold is given in decibels and kept as a linear gain: 10^(-40/20) = 0.01.
  EXPECT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 2), SND_Success);
  EXPECT_NEAR(g_snd.voiceThresholdLinear, 0.01f, 0.0005f);
  SND::SoundEngine::Term();
  ASSERT_EQ(SND::SoundEngine::Init(&settings_, nullptr), SND_Success);
  EXPECT_EQ(g_snd.voiceLimitLevel, 3);
  EXPECT_EQ(g_snd.thresholdLevel, 3);
  EXPECT_EQ(g_snd.voiceThresholdLinear, 0.0f) << "a new run keeps no threshold of the last";
  EXPECT_EQ(g_snd.voiceLimit, 0u);
}

TEST_F(EngineInitTest, ArgumentChecksOfQueuedOperations) {
  ASSERT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_Success);
  EXPECT_EQ(SND::SoundEngine::AddGameObject(0, "x", 1), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::AddGameObject(0xFFFFFFFFu, "x", 1), SND_InvalidParameter);
  // The last argument is refused from 256, one past the 255 accepted next.
  EXPECT_EQ(SND::SoundEngine::AddGameObject(5, "x", 256), SND_InvalidParameter);
  EXPECT_EQ(SND::SoundEngine::AddGameObject(5, "x", 255), SND_Success);
  EXPECT_EQ(SND::SoundEngine::RemoveGameObject(0), SND_Fail);
  EXPECT_EQ(SND::SoundEngine::TriggerEvent(1234, 5, 0, nullptr, nullptr, 0, nullptr, 0), 0u)
      << "an event that is not loaded queues nothing";
  struct Follower : CSndSwitchAware {
    std::vector<uint32_t> told;
    void OnSwitchChange(uint32_t state, const SndRTPCKey&, uintptr_t) override { told.push_back(state); }
  } follower;
  {
    // The lock covers only this direct access to the state tables and is dropped at the closing
    // brace, before anything is queued.
    CSndScopedLock hold(SndGlobalLock());
    g_snd.states->AddGroup(7);
    g_snd.states->AddFollower(&follower, 7);
  }
  EXPECT_EQ(SND::SoundEngine::ChangeState(7, 42, true, false), SND_Success);
  EXPECT_EQ(SND::SoundEngine::ChangeState(7, SND::SoundEngine::HashName("none"), false, false), SND_Success);
  EXPECT_EQ(SND::SoundEngine::SetRTPC(9, 0.5f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  SND::SoundEngine::SubmitCommands();
  // No frame is requested, yet this wake-up is enough for the submitted commands to take effect
  // before the checks.
  SndTestSinkRenderFrames(0);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(follower.told, (std::vector<uint32_t>{42, 0})) << "\"none\" is queued as state 0";
  EXPECT_EQ(g_snd.states->GetCurrent(7), 0u);
  EXPECT_EQ(g_snd.rtpc->GetValue(9, SndRTPCKey()), 0.5f);
  // The follower lives on this test's stack and was registered by address, so it has to be taken
  // out before the function returns.
  g_snd.states->RemoveFollower(&follower);
}

int g_calls[3];
// Frame calls count 1 and the call at termination counts 100, so one number tells both: 103 is
// three frames and one end.
void CallbackA(int32_t term) { g_calls[0] += term ? 100 : 1; }
void CallbackB(int32_t term) { g_calls[1] += term ? 100 : 1; }

TEST_F(EngineInitTest, FrameCallbacksRunEachRenderedFrameAndAtTerm) {
  ASSERT_EQ(SND::SoundEngine::Init(&settings_, &platform_), SND_Success);
  g_calls[0] = g_calls[1] = 0;
  EXPECT_EQ(SND::SoundEngine::AddFrameCallback(&CallbackA), SND_Success);
  EXPECT_EQ(SND::SoundEngine::AddFrameCallback(&CallbackB), SND_Success);
  EXPECT_EQ(SND::SoundEngine::RemoveFrameCallback(&CallbackA), SND_Success);
  EXPECT_EQ(SND::SoundEngine::RemoveFrameCallback(&CallbackA), SND_Fail);
  SndTestSinkRenderFrames(3);
  // A wake-up without frames must not add a call, so the count stays at 3.
  SndTestSinkRenderFrames(0);
  EXPECT_EQ(g_calls[0], 0);
  EXPECT_EQ(g_calls[1], 3);
  SND::SoundEngine::Term();
  EXPECT_EQ(g_calls[1], 103);
}

TEST_F(EngineInitTest, ThousandCyclesLeaveNothingBehind) {
  SndEngineSettings s = settings_;
  s.uDefaultPoolSize = 1 << 20;
  s.uCommandQueueSize = 16384;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(SND::SoundEngine::Init(&s, &platform_), SND_Success) << i;
    // Ten of the thousand cycles, at i = 0, 100 and so on to 900, also render a frame, so both
    // used and unused engines are torn down.
    if (i % 100 == 0) SndTestSinkRenderFrames(1);
    SND::SoundEngine::Term();
    ASSERT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << i;
  }
  for (SndPoolId p = 0; p < 20; ++p) EXPECT_EQ(SND::MemoryMgr::IsValidPool(p), SND_InvalidID);
}

TEST_F(EngineInitTest, EveryAllocationFailureRollsBack) {
  // Fail the n-th pool allocation of Init for every n until Init succeeds.
  FailingAllocator fail;
  int n = 1;
  for (;; ++n) {
    fail.Arm(n);
    SNDRESULT r = SND::SoundEngine::Init(&settings_, &platform_);
    // Disarmed straight after Init, so the injected failure can't hit the checks or the Term
    // below.
    FailingAllocator::Disarm();
    // Success alone doesn't end the loop, because Init can survive some failures. It ends once n
    // is beyond the last allocation Init makes and nothing was made to fail.
    if (r == SND_Success && !fail.failed) break;
    if (r == SND_Success) {
      // A failure Init may live with (the pitch-bend game parameter).
      SND::SoundEngine::Term();
      EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << "n=" << n;
      continue;
    }
    EXPECT_TRUE(r == SND_InsufficientMemory || r == SND_Fail) << "n=" << n << " r=" << r;
    EXPECT_FALSE(SND::SoundEngine::IsReady());
    EXPECT_EQ(SND::DefaultPoolId(), SND_INVALID_POOL_ID);
    EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << "n=" << n;
    // Stops the test if Init keeps failing however far the failure point moves.
    ASSERT_LT(n, 200);
  }
  // Ending at n = 11 or more means that at least the first ten allocations were each made to fail
  // once.
  EXPECT_GT(n, 10) << "every singleton allocation was reached";
}

}  // namespace

}  // namespace engine_init_test
