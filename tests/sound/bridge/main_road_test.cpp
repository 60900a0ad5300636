// The main road: an event posted by name through the bridge is rendered by
// the lower engine, pulled from the output unit and captured to a file. The
// pulled stream and the capture equal the media times the gain of the path,
// start at a frame boundary and are silent around it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndSinks.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace main_road_test {

namespace {

using SND::SoundEngine::HashName;

using bridgetest::kFrame;
constexpr int kRing = 4;  // frames queued in the sink's ring ahead of the pull

using bridgetest::ExampleSines;
using bridgetest::FirstSoundFrame;

class MainRoad : public bridgetest::PulledBridgeTest {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Example.bnk");
  }
  // n frames pulled from the output, interleaved stereo, appended.
  void Pull(int n) { PulledBridgeTest::Pull(n, &pulled); }
  SndPlayingID Post(const char* name, SndGameObjectID obj = XRSoundBridge::kGameObject) {
    SndPlayingID id = SND::SoundEngine::TriggerEvent(HashName(name), obj, SND_CB_END_OF_EVENT, &OnEnd, this, 0,
                                                     nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  static void OnEnd(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<MainRoad*>(info->pCookie)->ends;
  }
  std::vector<int16_t> ReadCapture(const std::string& name) {
    return bridgetest::ReadCaptureSamples(dir + "/Audio/iOS/" + name);
  }

  std::vector<float> pulled;
  std::atomic<int> ends{0};
};

// Every sample within `lsb` of media x factor from `start` on (silence
// elsewhere); the mono case feeds both channels from the one channel.
template <class T>
void ExpectSignal(const std::vector<T>& got, double scale, long start, const std::vector<int16_t>& media,
                  int mediaChannels, double factor, double lsb, const char* what) {
  const long frames = long(media.size()) / mediaChannels;
  int bad = 0;
  for (long i = 0; i < long(got.size()) / 2 && bad < 5; ++i) {
    for (int c = 0; c < 2; ++c) {
      double want = 0.0;
      if (i >= start && i < start + frames) want = media[size_t((i - start) * mediaChannels + (mediaChannels == 2 ? c : 0))] * factor;
      const double have = double(got[size_t(i * 2 + c)]) * scale;
      if (fabs(have - want) > lsb) {
        ADD_FAILURE() << what << ": frame " << i << " channel " << c << ": " << have << ", want " << want;
        ++bad;
      }
    }
  }
}

TEST_F(MainRoad, TheChordIsPulledAndCapturedAtTheGainOfItsPath) {
  ASSERT_EQ(SND::SoundEngine::StartOutputCapture("road.wav"), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Pull(2);
  const long postedAt = long(pulled.size() / 2);
  ASSERT_NE(Post("play_chord"), 0u);
  Pull(40);
  ASSERT_EQ(SND::SoundEngine::StopOutputCapture(), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Pull(1);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(Voices(), 0u);

  // One fast 0 dB conversion for the voice's volume, one for its path level
  // and one for each mix bus it goes through (the master bus).
  const double stage = SndFastDbToLinear(0.0f);
  const double factor = stage * stage * stage;
  const std::vector<int16_t> chord = ExampleSines({261.63f, 392.0f});

  // The pulled stream: the chord starts after the frames already queued.
  const long start = FirstSoundFrame(pulled);
  EXPECT_EQ(start, postedAt + kRing * kFrame);
  ExpectSignal(pulled, 32768.0, start, chord, 2, factor, 1.0, "pulled");

  // The capture (16 bits, full scale 32767): at the first sample of the first
  // frame rendered after the post.
  const std::vector<int16_t> captured = ReadCapture("road.wav");
  ASSERT_FALSE(captured.empty());
  const long capStart = FirstSoundFrame(captured);
  ASSERT_GE(capStart, 0);
  ExpectSignal(captured, 1.0, capStart, chord, 2, factor * 32767.0 / 32768.0, 1.001, "captured");
}

TEST_F(MainRoad, AMonoToneReachesBothSpeakersAtEqualPower) {
  ASSERT_NE(Post("play_tone_low"), 0u);
  Pull(40);
  EXPECT_EQ(ends.load(), 1);
  const double stage = SndFastDbToLinear(0.0f);
  const long start = FirstSoundFrame(pulled);
  ASSERT_GE(start, 0);
  ExpectSignal(pulled, 32768.0, start, ExampleSines({220.0f}), 1, stage * stage * stage * 0.70710677, 1.0, "pulled");
}

TEST_F(MainRoad, AVoiceHeardThroughNoDeviceAdvancesUnheard) {
  // Its game object listens through no listener: no device hears it.
  ASSERT_EQ(SND::SoundEngine::AddGameObject(200, "unheard", 0), SND_Success);
  ASSERT_NE(Post("play_tone_low", 200), 0u);
  int frames = 0;
  while (ends.load() == 0 && frames < 60) {
    Pull(1);
    ++frames;
  }
  EXPECT_EQ(ends.load(), 1);
  // Half a second of media is 23.4 frames: the voice ran its course.
  EXPECT_GE(frames, 24);
  EXPECT_LE(frames, 24 + kRing + 2);
  EXPECT_EQ(FirstSoundFrame(pulled), -1) << "nothing was heard";
}

}  // namespace

}  // namespace main_road_test
