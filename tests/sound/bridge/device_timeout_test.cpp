// A device that stops asking for frames longer than the hardware time-out:
// the engine renders on its timer meanwhile, and once the device asks again
// it goes back to the device's sink at the next frame count that is a
// multiple of 32, where the sound is heard again. The device is a pull unit
// that stands for one (a pause in pulling is the device stopping); time is
// an engine clock the test advances.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndSinks.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tests/sound/lower/ManualEngineClock.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

// The frame count at which timer-driven output ended (~0 while it runs or
// never ran), seen by the engine's frame callback.
struct Switches {
  SndMutex lock;
  bool timerSeen = false;
  uint32_t restoredAt = ~0u;
};
Switches g_switches;

class DeviceTimeout : public bridgetest::PulledBridgeTest {
 protected:
  SndOutputUnitKind UnitKind() const override { return SndOutputUnitKind::PulledDevice; }
  void WriteBanks() override {
    using namespace sndcontent;
    BankWriter w(hashName32("Loop"));
    std::vector<uint8_t> wav = makeWavPcm16(48000, 1, sineSamples(220.0f, 48000, 24000, 1, 0.4f));
    const uint32_t size = uint32_t(wav.size());
    w.addMedia(5400, std::move(wav));
    NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    body.properties = {propI(58, 0)};  // loops for ever
    w.addSound(hashName32("loop/sound"), 5400, size, body);
    w.addAction(hashName32("loop/play"), kActionPlay, hashName32("loop/sound"));
    w.addEvent(hashName32("play_loop"), {hashName32("loop/play")});
    WriteBank("Loop.bnk", w.build());
  }
  void SetUp() override {
    SndMutexInit(&g_switches.lock);
    g_switches.timerSeen = false;
    g_switches.restoredAt = ~0u;
    clock = new sndtest::ManualEngineClock();
    PulledBridgeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SND::SoundEngine::AddFrameCallback(&OnFrame), SND_Success);
    LoadBank("Loop.bnk");
  }
  void TearDown() override {
    if (bridge) SND::SoundEngine::RemoveFrameCallback(&OnFrame);
    PulledBridgeTest::TearDown();
    delete clock;
    SndMutexDestroy(&g_switches.lock);
  }
  static void OnFrame(int32_t isTerm) {
    if (isTerm) return;
    CSndScopedLock hold(&g_switches.lock);
    const bool running = SndLowerEngine()->timerRunning;
    if (g_switches.timerSeen && !running && g_switches.restoredAt == ~0u) g_switches.restoredAt = SndEngineFrameCounter();
    g_switches.timerSeen |= running;
  }
  static bool TimerRunning() {
    CSndScopedLock hold(SndGlobalLock());
    return SndLowerEngine()->timerRunning && !SndLowerEngine()->timerMode;
  }
  static uint32_t WakeupsWithoutFrame() {
    CSndScopedLock hold(SndGlobalLock());
    return SndGetCommandProcessor()->wakeupsWithoutFrame;
  }
  // A frame's worth of clock time in ticks.
  static uint64_t FrameTicks() {
    const double perMs = g_snd.ticksPerMs > 0 ? g_snd.ticksPerMs : SndClockTicksPerMs();
    return uint64_t(double(SndFrameDurationMs()) * perMs);
  }
  static bool Sounding(const std::vector<float>& frame) {
    for (float s : frame)
      if (fabsf(s) > 0.05f) return true;
    return false;
  }

  sndtest::ManualEngineClock* clock = nullptr;
};

TEST_F(DeviceTimeout, TheEngineGoesBackToTheDeviceWhenItAsksAgain) {
  ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("play_loop"), XRSoundBridge::kGameObject, 0, nullptr, nullptr,
                                           0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  std::vector<float> frame;
  Pull(8, &frame);
  ASSERT_TRUE(Sounding(frame));

  // The device stops asking; the engine is woken (as submits wake it) while
  // more than the time-out passes on its clock.
  CSndCommandProcessor* p = SndGetCommandProcessor();
  for (int i = 0; i < 200 && !TimerRunning(); ++i) {
    clock->Advance(FrameTicks());
    const uint32_t before = WakeupsWithoutFrame();
    SndEngineThreadWake(&p->engineThread);
    for (int spin = 0; spin < 1000000 && WakeupsWithoutFrame() == before && !TimerRunning(); ++spin)
      std::this_thread::yield();
  }
  ASSERT_TRUE(TimerRunning()) << "the time-out passed";
  // The timer paces frames meanwhile, until one of them has run (on a busy
  // machine the engine thread may not have rendered the first periods yet).
  auto switches = [](auto read) {
    CSndScopedLock hold(&g_switches.lock);
    return read();
  };
  for (int i = 0; i < 5 || (i < 200 && !switches([] { return g_switches.timerSeen; })); ++i)
    clock->AdvanceToNextPeriod();
  ASSERT_TRUE(switches([] { return g_switches.timerSeen; })) << "the timer rendered frames";

  // The device asks again: a few pulls and the engine is back on its sink,
  // seen by the first frame after the switch, which runs at that count.
  for (int i = 0; i < 40 && TimerRunning(); ++i) Pull(1);
  ASSERT_FALSE(TimerRunning());
  for (int i = 0; i < 40 && switches([] { return g_switches.restoredAt == ~0u; }); ++i) Pull(1);
  {
    CSndScopedLock hold(&g_switches.lock);
    ASSERT_NE(g_switches.restoredAt, ~0u);
    EXPECT_EQ(g_switches.restoredAt % 32, 0u) << g_switches.restoredAt;
  }
  // And the sound is heard from then on.
  for (int i = 0; i < 8; ++i) {
    frame.clear();
    Pull(1, &frame);
    if (i >= 4) EXPECT_TRUE(Sounding(frame)) << "pull " << i;
  }
}

// A sink supplied as a plug-in plays the main output: the engine has no main
// sink of its own, nothing of its own asks for frames, and each wake renders
// one frame, whatever the plug-in says it has room for; no wake counts
// towards the hardware time-out.
struct PluginSinkLog {
  uint32_t freeFrames = 0;
  uint32_t frames = 0;  // committed to the plug-in
  float last[2 * kFrame] = {};
};
PluginSinkLog g_pluginSink;

struct PluginSink : CSndSinkPluginBase {
  SNDRESULT Init(SND::ISndPluginMemAlloc*, CSndSinkContext*, SndAudioFormat*) override { return SND_Success; }
  SNDRESULT GetFreeFrames(uint32_t* out) override {
    *out = g_pluginSink.freeFrames;
    return SND_Success;
  }
  bool IsStarved() override { return false; }
  void ResetStarved() override {}
  SndAudioBuffer* NextWriteBuffer() override {
    view.pData = frame;
    view.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    view.uMaxFrames = kFrame;
    return &view;
  }
  void Advance() override {
    memcpy(g_pluginSink.last, frame, sizeof frame);
    ++g_pluginSink.frames;
  }
  void FillSilence() override {
    memset(frame, 0, sizeof frame);
    Advance();
  }
  float frame[2 * kFrame] = {};
  SndAudioBuffer view;

  static void* Create(SND::ISndPluginMemAlloc* allocator) {
    void* mem = allocator->Malloc(sizeof(PluginSink));
    return mem ? static_cast<CSndSinkPluginBase*>(new (mem) PluginSink()) : nullptr;
  }
};

TEST_F(DeviceTimeout, WithoutAMainSinkEachWakeRendersOneFrame) {
  g_pluginSink = PluginSinkLog();
  ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("play_loop"), XRSoundBridge::kGameObject, 0, nullptr, nullptr,
                                           0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  Pull(4);
  {
    // The main output goes to the plug-in.
    CSndScopedLock hold(SndGlobalLock());
    CSndOutputDevice* main = SndGetMainOutputDevice();
    ASSERT_NE(main, nullptr);
    main->requested.pfSinkCreator = &PluginSink::Create;
    ASSERT_EQ(SndRestoreDeviceSinks(), SND_Success);
    ASSERT_EQ(SndGetMainSink(), nullptr);
  }
  struct Seen {
    uint32_t frameCounter, wakeupsWithoutFrame, sinkFrames;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [] {
    CSndScopedLock hold(SndGlobalLock());
    return Seen{SndEngineFrameCounter(), SndGetCommandProcessor()->wakeupsWithoutFrame, g_pluginSink.frames};
  };
  CSndCommandProcessor* p = SndGetCommandProcessor();
  for (uint32_t room : {0u, 3u}) {
    SCOPED_TRACE(room);
    {
      CSndScopedLock hold(SndGlobalLock());
      g_pluginSink.freeFrames = room;
    }
    for (int wake = 0; wake < 4; ++wake) {
      const Seen before = seen();
      clock->Advance(FrameTicks());
      SndEngineThreadWake(&p->engineThread);
      Seen after = before;
      for (int spin = 0; spin < 1000000 && after == before; ++spin) {
        std::this_thread::yield();
        after = seen();
      }
      EXPECT_EQ(after.frameCounter, before.frameCounter + 1) << "wake " << wake;
      EXPECT_EQ(after.sinkFrames, before.sinkFrames + 1) << "wake " << wake;
      EXPECT_EQ(after.wakeupsWithoutFrame, 0u) << "wake " << wake;
    }
    // What the plug-in plays is the loop.
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_TRUE(Sounding(std::vector<float>(g_pluginSink.last, g_pluginSink.last + 2 * kFrame)));
  }
  // Nothing pulls any more: the loop ends on wakes.
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  for (int i = 0; i < 64 && Voices(); ++i) {
    const Seen before = seen();
    SndEngineThreadWake(&p->engineThread);
    for (int spin = 0; spin < 1000000 && seen() == before; ++spin) std::this_thread::yield();
  }
  EXPECT_EQ(Voices(), 0u);
}

}  // namespace
