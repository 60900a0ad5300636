// A 3D path whose play list steps through its items one play at a time:
// the first play follows the first item, the next play the second, as the
// bank wrote them (every item, then every item's ranges).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndRays.h"
#include "sound/hierarchy/SndVoice.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using sndcontent::hashName32;

// "Paths.bnk": a user-positioned 3D sound whose path has two items of two
// vertices each, far apart, stepped in sequence (one item per play).
std::vector<uint8_t> PathBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Paths"));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, sineSamples(220.0f, 48000, 4800, 1, 0.4f));
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(5300, std::move(wav));
  NodeBody body;
  body.overrideBus = hashName32("Master Audio Bus");
  body.positioningBits = 1 | 8;  // overrides positioning, 3D
  body.bits3d = 2;               // positioned by the sound's path
  body.pathMode = 0;             // sequence, one item per play
  body.pathTransitionMs = 0;
  body.vertices = {{10.0f, 0.0f, 0.0f, 5000}, {10.0f, 0.0f, 1.0f, 5000},
                   {-20.0f, 0.0f, 0.0f, 5000}, {-20.0f, 0.0f, 1.0f, 5000}};
  body.playList = {{{0, 2, 0, 0, 0}}, {{2, 2, 0, 0, 0}}};
  w.addSound(hashName32("paths/sound"), 5300, size, body);
  w.addAction(hashName32("paths/play"), kActionPlay, hashName32("paths/sound"));
  w.addEvent(hashName32("play_path"), {hashName32("paths/play")});
  return w.build();
}

class PathContinuation : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Paths.bnk", PathBank()); }
  // The emitter's x of the one voice playing, NAN without one.
  static float EmitterX() {
    CSndScopedLock hold(SndGlobalLock());
    CSndPBI* v = SndFirstVoice();
    return v && v->positioning ? v->positioning->emitter[0] : NAN;
  }
};

TEST_F(PathContinuation, ASequencePathFollowsItsNextItemOnEachPlay) {
  LoadBank("Paths.bnk");
  std::vector<float> starts;
  for (int play = 0; play < 3; ++play) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("play_path"), XRSoundBridge::kGameObject, 0, nullptr, nullptr,
                                             0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(2);
    starts.push_back(EmitterX());
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 16 && Voices(); ++i) Pull(1);
  }
  EXPECT_EQ(starts, std::vector<float>({10.0f, -20.0f, 10.0f}));
}

// The path keeps the listener's orientation of the moment it started: a
// listener that turns afterwards hears the emitter where it was laid out.
TEST_F(PathContinuation, APathKeepsTheListenersOrientationOfItsStart) {
  LoadBank("Paths.bnk");
  ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("play_path"), XRSoundBridge::kGameObject, 0, nullptr, nullptr,
                                           0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  Pull(2);
  CSndScopedLock hold(SndGlobalLock());
  CSndPBI* v = SndFirstVoice();
  ASSERT_NE(v, nullptr);
  auto azimuth = [v] {
    SndRayArray rays;
    v->ComputeVolumeRays3D(v->mode3d, &rays);
    const float a = rays.count ? rays.items[0].azimuth : NAN;
    rays.Free();
    return a;
  };
  const float before = azimuth();
  ASSERT_TRUE(before == before);
  const SndListenerPosition turned = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1.0f};  // facing +x
  const SndListenerPosition saved = CSndListener::Get(0)->position;
  ASSERT_EQ(CSndListener::SetPosition(0, &turned), SND_Success);
  EXPECT_FLOAT_EQ(azimuth(), before);
  CSndListener::SetPosition(0, &saved);
}

}  // namespace
