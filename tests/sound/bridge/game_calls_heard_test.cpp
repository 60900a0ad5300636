// The calls the game makes on the bridge, heard: each plays the sound it
// names (the example content gives every global sound its own tone), the
// settings switches play their own on and off sounds, a music change plays
// both of its sounds (the fallback click when it names none), and the effects volume is heard on what plays next.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "tests/support/SndSignal.h"

namespace game_calls_heard_test {

namespace {

// The global sounds of the example content and their tones: 440 Hz plus
// 110 Hz per place in this list.
const char* const kSounds[] = {"click", "sfx_on", "sfx_off", "music_on", "music_off", "gunshot"};
constexpr size_t kSoundCount = sizeof(kSounds) / sizeof(kSounds[0]);
double ToneOf(size_t i) { return 440.0 + 110.0 * double(i); }

class GameCallsHeard : public bridgetest::PulledBridgeTest {
 protected:
  // What the call makes heard: the left channel of the next 16 frames (the
  // output holds 4; the tones last 50 ms).
  std::vector<float> Hear(const std::function<void(XRSoundBridge*)>& call) {
    call(bridge);
    std::vector<float> out;
    Pull(16, &out);
    return bridgetest::LeftOf(out);
  }
  // The level of each global sound's tone in `left`.
  static std::vector<double> Levels(const std::vector<float>& left) {
    std::vector<double> levels;
    for (size_t i = 0; i < kSoundCount; ++i) levels.push_back(sndsignal::Magnitude(left, ToneOf(i)));
    return levels;
  }
};

TEST_F(GameCallsHeard, EachCallPlaysTheSoundsItNames) {
  using B = XRSoundBridge;
  const struct {
    const char* what;
    std::function<void(B*)> call;
    std::vector<const char*> heard;
  } rows[] = {
      {"playSound(gunshot)", [](B* b) { b->playSound("gunshot"); }, {"gunshot"}},
      {"an unknown name", [](B* b) { b->playSound("no_such_sound"); }, {"click"}},
      {"playLoopedSound", [](B* b) { b->playLoopedSound("sfx_off"); }, {"sfx_off"}},
      {"stopLoopedSound", [](B* b) { b->stopLoopedSound("gunshot"); }, {"gunshot"}},
      {"setSFXEnabled(true)", [](B* b) { b->setSFXEnabled(true); }, {"sfx_on"}},
      {"setSFXEnabled(false)", [](B* b) { b->setSFXEnabled(false); }, {"sfx_off"}},
      {"setMusicEnabled(true)", [](B* b) { b->setMusicEnabled(true); }, {"music_on"}},
      {"setMusicEnabled(false)", [](B* b) { b->setMusicEnabled(false); }, {"music_off"}},
      {"changeToMusicAndPlaySound",
       [](B* b) { b->changeToMusicAndPlaySound("music_on", "gunshot"); },
       {"music_on", "gunshot"}},
      {"changeToMusicAndPlaySound without a sound",
       [](B* b) { b->changeToMusicAndPlaySound("music_off", nullptr); },
       {"music_off", "click"}},
      {"postEvent", [](B* b) { b->postEvent(SND::SoundEngine::HashName("play_music_off")); }, {"music_off"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<double> levels = Levels(Hear(r.call));
    double quietestHeard = 1.0, loudestOther = 0.0;
    for (size_t i = 0; i < kSoundCount; ++i) {
      bool named = false;
      for (const char* h : r.heard) named = named || std::string(h) == kSounds[i];
      if (named)
        quietestHeard = std::min(quietestHeard, levels[i]);
      else
        loudestOther = std::max(loudestOther, levels[i]);
    }
    EXPECT_GT(quietestHeard, 0.02) << "a named sound is not heard";
    EXPECT_LT(loudestOther, quietestHeard * 0.2) << "a sound no one named is heard";
  }
}

// The effects volume follows the master bus's curve (-96.3 dB at 0, 0 dB at
// 100), and takes effect with the next post.
TEST_F(GameCallsHeard, TheEffectsVolumeIsHeardOnTheNextSound) {
  auto clickLevel = [&] { return sndsignal::Magnitude(Hear([](XRSoundBridge* b) { b->playSound("click"); }), 440.0); };
  const double full = clickLevel();
  ASSERT_GT(full, 0.02);
  bridge->updateSFXVolume(80);
  EXPECT_NEAR(sndsignal::Db(clickLevel() / full), -96.3 * 0.2, 0.5);
  bridge->updateSFXVolume(0);
  EXPECT_LT(clickLevel(), full * 1e-3) << "effects at 0 are silent";
  bridge->updateSFXVolume(100);
  EXPECT_NEAR(clickLevel() / full, 1.0, 0.02);
}

}  // namespace

}  // namespace game_calls_heard_test
