// The example containers heard through the whole engine: the layer
// container's crossfade moves the level of its two tones with "threat", and
// the continuous sequence crossfades its items and ends after its loops;
// continuous playlists keep their position across plays or cycle at random.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr double kRate = 48000.0;

// Amplitude of one frequency over a stretch of the left channel: Goertzel
// under a Hann window, so that a tone 50 Hz away leaks nothing measurable.
double ToneLevel(const std::vector<float>& out, long from, long count, double hz) {
  const double w = 2.0 * M_PI * hz / kRate, c = 2.0 * cos(w);
  double s1 = 0, s2 = 0, weights = 0;
  for (long k = 0; k < count; ++k) {
    const double hann = 0.5 - 0.5 * cos(2.0 * M_PI * double(k) / double(count - 1));
    weights += hann;
    const double s = hann * double(out[size_t((from + k) * 2)]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2.0 * sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / weights;
}

class ContainersHeard : public bridgetest::PulledBridgeTest {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Example.bnk");
  }
  // Posts the event and pulls `frames` frames; answers where its sound
  // starts in the capture (sample frames).
  long Play(const char* event, int frames) {
    out.clear();
    EXPECT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(frames, &out);
    return bridgetest::FirstSoundFrame(out);
  }
  void StopAll() {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    Pull(8);  // what the output still held
  }
  std::vector<float> out;
};

TEST_F(ContainersHeard, ThreatCrossfadesTheLayers) {
  const double calmHz = 261.63, tenseHz = 311.13;
  struct Level {
    double calm, tense;
  } at[3];
  const float threats[3] = {0.0f, 50.0f, 100.0f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(threats[i]);
    ASSERT_EQ(SND::SoundEngine::SetRTPC(hashName32("threat"), threats[i], SND_INVALID_GAME_OBJECT, 0, 4, false),
              SND_Success);
    const long start = Play("play_layers", 24);
    ASSERT_GE(start, 0);
    const long from = start + 2 * kFrame, count = 12 * kFrame;
    ASSERT_LE(size_t((from + count) * 2), out.size());
    at[i] = {ToneLevel(out, from, count, calmHz), ToneLevel(out, from, count, tenseHz)};
    StopAll();
  }
  ASSERT_GT(at[0].calm, 0.05);
  ASSERT_GT(at[2].tense, 0.05);
  // Linear gains 1, 0.5 and 0: -6.02 dB at the middle, silence at the end.
  EXPECT_NEAR(20.0 * log10(at[1].calm / at[0].calm), -6.02, 0.1);
  EXPECT_NEAR(20.0 * log10(at[1].tense / at[2].tense), -6.02, 0.1);
  EXPECT_LT(at[2].calm, at[0].calm * 0.01);
  EXPECT_LT(at[0].tense, at[2].tense * 0.01);
}

TEST_F(ContainersHeard, TheSequenceCrossfadesItsItemsAndEndsAfterItsLoops) {
  const double aHz = 523.25, bHz = 659.25;
  const long start = Play("play_sequence", 5 * 48);  // five seconds
  ASSERT_GE(start, 0);
  auto level = [&](double seconds, double hz) { return ToneLevel(out, start + long(seconds * kRate), 4096, hz); };
  const double full = level(0.3, aHz);
  ASSERT_GT(full, 0.05);
  EXPECT_LT(level(0.5, bHz), full * 0.05) << "B waits for the crossfade";
  // The crossfade: B fades in over the last 200 ms of A, which fades out.
  EXPECT_GT(level(0.87, bHz), full * 0.2);
  EXPECT_GT(level(0.87, aHz), full * 0.2);
  EXPECT_NEAR(level(1.2, bHz), full, full * 0.05);
  EXPECT_LT(level(1.2, aHz), full * 0.05);
  // Two passes of two items, each crossfading into the next: A again at
  // about 1.6 s, B at about 2.4 s, then nothing after about 3.4 s.
  EXPECT_NEAR(level(2.0, aHz), full, full * 0.05);
  EXPECT_NEAR(level(2.8, bHz), full, full * 0.05);
  EXPECT_LT(level(3.6, aHz) + level(3.6, bHz), full * 0.02);
}

// "Seamless.bnk": one sine as a single sound, and the same sine cut in two
// at a sample that lies inside a frame, played as a continuous sequence
// that chains its items sample-accurately.
class SampleAccurateHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override {
    using namespace sndcontent;
    const std::vector<int16_t> sine = sineSamples(441.0f, 48000, kLength, 1, 0.5f);
    const std::vector<int16_t> first(sine.begin(), sine.begin() + kCut), second(sine.begin() + kCut, sine.end());
    BankWriter w(hashName32("Seamless"));
    const uint32_t master = hashName32("Master Audio Bus");
    NodeBody direct;
    direct.overrideBus = master;
    direct.positioningBits = 1 | 2;
    uint32_t media = 3100;
    auto sound = [&](const char* name, const std::vector<int16_t>& samples, const NodeBody& body) {
      std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
      const uint32_t size = uint32_t(wav.size());
      w.addMedia(media, std::move(wav));
      w.addSound(hashName32(name), media++, size, body);
    };
    sound("whole", sine, direct);
    NodeBody child;  // under the sequence, which sends to the master bus
    child.positioningBits = 0;
    sound("first_half", first, child);
    sound("second_half", second, child);
    RandomSequenceDef seq;
    seq.id = hashName32("seamless");
    seq.node = direct;
    seq.mode = 1;
    seq.flags = 2 | 8;  // reset at each play, continuous
    seq.transitionMode = 4;
    seq.children = {hashName32("first_half"), hashName32("second_half")};
    seq.playlist = {{hashName32("first_half"), 50000}, {hashName32("second_half"), 50000}};
    w.addRandomSequence(seq);
    for (const char* name : {"whole", "seamless"}) {
      w.addAction(hashName32(std::string(name) + "/play"), kActionPlay, hashName32(name));
      w.addEvent(hashName32(std::string("play_") + name), {hashName32(std::string(name) + "/play")});
    }
    ASSERT_NO_FATAL_FAILURE(WriteBank("Seamless.bnk", w.build()));
  }
  // The capture of one event from its first sound on.
  std::vector<float> Heard(const char* event) {
    std::vector<float> out;
    EXPECT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(kLength / kFrame + 16, &out);
    const long start = bridgetest::FirstSoundFrame(out);
    EXPECT_GE(start, 0);
    out.erase(out.begin(), out.begin() + std::max(start, 0L) * 2);
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    return out;
  }
  static constexpr int kLength = 24000, kCut = 10000 + 317;
};

// Cut in two and chained sample-accurately, the sine sounds as it does
// whole: no sample lost, doubled or moved at the cut.
TEST_F(SampleAccurateHeard, ASineCutInTwoSoundsWhole) {
  ASSERT_NO_FATAL_FAILURE(LoadBank("Seamless.bnk"));
  const std::vector<float> whole = Heard("play_whole");
  const std::vector<float> cut = Heard("play_seamless");
  ASSERT_GE(whole.size(), size_t(kLength) * 2);
  ASSERT_GE(cut.size(), size_t(kLength) * 2);
  double worst = 0;
  long worstAt = -1;
  for (long i = 0; i < kLength * 2; ++i) {
    const double d = fabs(double(whole[size_t(i)]) - double(cut[size_t(i)]));
    if (d > worst) worst = d, worstAt = i / 2;
  }
  EXPECT_LT(worst, 1.0 / 32768.0) << "at sample " << worstAt << " (the cut is at " << kCut << ")";
}

// "Playlists.bnk": three one-second tones under continuous containers: a
// sequence that keeps its position across plays, the same resetting it at
// each play, and a shuffled random container looping twice.
class PlaylistsHeard : public bridgetest::PulledBridgeTest {
 protected:
  static constexpr double kHz[3] = {500.0, 700.0, 900.0};
  static constexpr int kItem = 48000;
  void WriteBanks() override {
    using namespace sndcontent;
    BankWriter w(hashName32("Playlists"));
    NodeBody direct;
    direct.overrideBus = hashName32("Master Audio Bus");
    direct.positioningBits = 1 | 2;
    NodeBody child;
    child.positioningBits = 0;
    std::vector<uint32_t> sizes;
    for (int t = 0; t < 3; ++t) {
      std::vector<uint8_t> wav = makeWavPcm16(48000, 1, sineSamples(float(kHz[t]), 48000, kItem, 1, 0.5f));
      sizes.push_back(uint32_t(wav.size()));
      w.addMedia(4100 + t, std::move(wav));
    }
    struct Container {
      const char* name;
      uint8_t mode, flags, randomType;
      uint16_t loops;
      uint8_t transition = 0;
      float transitionMs = 0.0f;
    } containers[] = {
        {"keeping", 1, 8, 0, 1},       // continuous, per game object
        {"resetting", 1, 2 | 8, 0, 1},  // continuous, reset at each play
        {"shuffled", 0, 2 | 8, 1, 2},   // continuous random, shuffle, two cycles
        {"triggered", 1, 2 | 8, 0, 1, 5, 250.0f},  // a new item every 250 ms
        {"triggered_late", 1, 2 | 8, 0, 1, 5, 1e30f},  // the next item past any delay the engine counts
        {"looping", 1, 2 | 8, 0, 0},                // loops for ever
    };
    for (const Container& c : containers) {
      RandomSequenceDef d;
      d.id = hashName32(c.name);
      d.node = direct;
      d.mode = c.mode;
      d.flags = c.flags;
      d.randomType = c.randomType;
      d.loopCount = c.loops;
      d.transitionMode = c.transition;
      d.transitionMs = c.transitionMs;
      for (int t = 0; t < 3; ++t) {  // each container its own three sounds on the three tones
        const uint32_t id = hashName32(std::string(c.name) + "/tone" + char('a' + t));
        w.addSound(id, 4100 + t, sizes[size_t(t)], child);
        d.children.push_back(id);
        d.playlist.push_back({id, 50000});
      }
      w.addRandomSequence(d);
      w.addAction(hashName32(std::string(c.name) + "/play"), kActionPlay, d.id);
      w.addEvent(hashName32(std::string("play_") + c.name), {hashName32(std::string(c.name) + "/play")});
    }
    // A second of 500 Hz then 900 Hz, alone under a continuous sequence of
    // each transition mode, with a seek to 750 ms on each.
    std::vector<int16_t> split = sineSamples(float(kHz[0]), 48000, kItem / 2, 1, 0.5f);
    const std::vector<int16_t> high = sineSamples(float(kHz[2]), 48000, kItem / 2, 1, 0.5f);
    split.insert(split.end(), high.begin(), high.end());
    std::vector<uint8_t> splitWav = makeWavPcm16(48000, 1, split);
    const uint32_t splitSize = uint32_t(splitWav.size());
    w.addMedia(4110, std::move(splitWav));
    for (const uint8_t mode : {0, 1, 5}) {
      const std::string name = "seekable" + std::to_string(mode);
      RandomSequenceDef d;
      d.id = hashName32(name);
      d.node = direct;
      d.mode = 1;
      d.flags = 2 | 8;
      d.transitionMode = mode;
      d.transitionMs = 100.0f;
      const uint32_t id = hashName32(name + "/split");
      w.addSound(id, 4110, splitSize, child);
      d.children = {id};
      d.playlist = {{id, 50000}};
      w.addRandomSequence(d);
      w.addAction(hashName32(name + "/play"), kActionPlay, d.id);
      w.addEvent(hashName32("play_" + name), {hashName32(name + "/play")});
      ActionDef seek;
      seek.id = hashName32(name + "/seek");
      seek.type = 0x1E02;
      seek.target = d.id;
      seek.value = 750.0f;
      w.addAction(seek);
      w.addEvent(hashName32("seek_" + name), {seek.id});
    }
    // The late trigger played 10 ms into a frame: its first voice starts
    // within the frame.
    ActionDef late;
    late.id = hashName32("triggered_late/play_within");
    late.type = kActionPlay;
    late.target = hashName32("triggered_late");
    late.properties = {propI(14, 10)};
    w.addAction(late);
    w.addEvent(hashName32("play_triggered_late_within"), {late.id});
    w.addAction(hashName32("looping/stop_looping"), 0x1C02, hashName32("looping"));
    w.addEvent(hashName32("stop_looping"), {hashName32("looping/stop_looping")});
    ASSERT_NO_FATAL_FAILURE(WriteBank("Playlists.bnk", w.build()));
  }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Playlists.bnk");
  }
  // Posts the event and pulls `frames` frames: the tones heard in order,
  // one letter per tone (a run of windows on one tone is one letter).
  std::string Heard(const char* event, int frames) {
    const std::vector<float> out = Capture(event, frames);
    std::string heard;
    for (long at = 0; size_t((at + 2048) * 2) <= out.size(); at += 2048) {
      int best = -1;
      double level = 0.05;
      for (int t = 0; t < 3; ++t) {
        const double l = ToneLevel(out, at, 2048, kHz[t]);
        if (l > level) best = t, level = l;
      }
      if (best >= 0 && (heard.empty() || heard.back() != 'A' + best)) heard += char('A' + best);
    }
    return heard;
  }
  std::vector<float> Capture(const char* event, int frames) {
    std::vector<float> out;
    EXPECT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(frames, &out);
    return out;
  }
  // The sample frame at which a tone first reaches half its full level
  // (1024-sample windows, 128 apart: the middle of the first such window).
  static long Onset(const std::vector<float>& out, int tone) {
    for (long at = 0; size_t((at + 1024) * 2) <= out.size(); at += 128)
      if (ToneLevel(out, at, 1024, kHz[tone]) > 0.25) return at + 512;
    return -1;
  }
  void StopAll() {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    Pull(8);
  }
};

// The next item is chosen when the one before it starts, and a sequence
// that keeps its position remembers the item heard: stopped during its
// second item, it starts the next play on the third. One that resets
// starts from the top. A play left to run goes through the list once and
// ends, and the next starts from the top again.
TEST_F(PlaylistsHeard, AContinuousSequenceKeepsItsPositionAcrossPlays) {
  struct Case {
    const char* event;
    const char* afterStop;
  } cases[] = {{"play_keeping", "C"}, {"play_resetting", "ABC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(Heard(c.event, 76), "AB");  // into the middle of B
    StopAll();
    EXPECT_EQ(Heard(c.event, 170), c.afterStop);
    EXPECT_EQ(Voices(), 0u) << "the chain ended with its list";
    EXPECT_EQ(Heard(c.event, 170), "ABC");
    StopAll();
  }
}

// A continuous shuffled random container with two loops plays six items,
// each cycle of three every tone once, then ends.
TEST_F(PlaylistsHeard, AContinuousShuffleCyclesThroughEveryItemThenEnds) {
  const std::string heard = Heard("play_shuffled", 320);
  ASSERT_EQ(heard.size(), 6u) << heard;
  for (int cycle = 0; cycle < 2; ++cycle) {
    std::string items = heard.substr(size_t(cycle) * 3, 3);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, "ABC") << heard;
  }
  EXPECT_EQ(Voices(), 0u);
}

// Trigger rate: each item starts its successor 250 ms after its own start,
// however long it plays, so the three tones overlap.
TEST_F(PlaylistsHeard, TriggerRateStartsEachItemTheTransitionTimeAfterTheLast) {
  const std::vector<float> out = Capture("play_triggered", 100);
  const long a = Onset(out, 0), b = Onset(out, 1), c = Onset(out, 2);
  ASSERT_GE(a, 0);
  EXPECT_NEAR(b - a, 12000, 160);
  EXPECT_NEAR(c - b, 12000, 160);
  // A is still heard when C has begun.
  EXPECT_GT(ToneLevel(out, c + 2048, 4096, kHz[0]), 0.25);
}
// Told to stop looping during its first item, a sequence that loops for
// ever plays that item to its end and launches nothing after it.
// A trigger rate too long for the engine's delay saturates it (about 24.8
// hours at 48 kHz): the next item does not start, neither when the first
// voice starts with its frame nor within it.
TEST_F(PlaylistsHeard, ATriggerRatePastTheLongestDelayStartsNoNextItem) {
  for (const char* event : {"play_triggered_late", "play_triggered_late_within"}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(Heard(event, 80), "A");
    StopAll();
  }
}

TEST_F(PlaylistsHeard, StopLoopingEndsAContinuousPlayWithTheItemHeard) {
  std::vector<float> out = Capture("play_looping", 30);
  ASSERT_EQ(SND::SoundEngine::TriggerEvent(hashName32("stop_looping"), XRSoundBridge::kGameObject, 0, nullptr,
                                           nullptr, 0, nullptr, 0) != 0,
            true);
  SND::SoundEngine::SubmitCommands();
  Pull(120, &out);
  const long a = Onset(out, 0);
  ASSERT_GE(a, 0);
  EXPECT_GT(ToneLevel(out, a + 40000, 4096, kHz[0]), 0.25) << "A plays to its end";
  EXPECT_EQ(Onset(out, 1), -1) << "nothing follows";
  EXPECT_EQ(Voices(), 0u);
}
// A seek reaches a continuous voice unless a sequence above it crossfades
// or triggers at a rate: there the item plays on from where it was.
TEST_F(PlaylistsHeard, SeeksAreRefusedUnderCrossfadesAndTriggerRates) {
  struct Case {
    int mode;
    bool seeks;
  } cases[] = {{0, true}, {1, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string name = "seekable" + std::to_string(c.mode);
    std::vector<float> out = Capture(("play_" + name).c_str(), 8);
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("seek_" + name), XRSoundBridge::kGameObject, 0, nullptr,
                                             nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
    Pull(50, &out);
    const long low = Onset(out, 0), high = Onset(out, 2);
    ASSERT_GE(low, 0);
    ASSERT_GE(high, 0);
    if (c.seeks)
      EXPECT_LT(high - low, kItem / 2 - 8000) << "the seek skips into the second half";
    else
      EXPECT_NEAR(high - low, kItem / 2, 300) << "the first half plays whole";
    StopAll();
  }
}
}  // namespace
