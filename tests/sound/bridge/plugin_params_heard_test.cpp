// Values a bank or a game sets a plug-in's parameters to are bounded where
// they enter, heard through the running engine: effect items of a bank
// whose parameter blocks (or game parameters) hold what no parameter should
// be (not a number, infinity, far beyond its range) play a tone, and what
// the output unit pulls stays finite and bounded, the tails end, and the
// game parameter a level meter drives stays a number.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/plugins/dynamics/SndDynamicsPlugins.h"
#include "sound/plugins/reverb/SndReverbPlugins.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndImpulseResponse.h"
#include "tools/sndcontent/SndPluginBlocks.h"

namespace plugin_params_heard_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kMono = 5100, kStereo = 5101, kResponse = 5102;
constexpr int kToneFrames = 12000;  // 0.25 s
const uint32_t kWidthDrive = hashName32("params_width");
const uint32_t kMeterLevel = hashName32("params_meter");

uint32_t Key(uint32_t id) { return SndPluginKey(SND_PLUGIN_TYPE_EFFECT, 0, id); }

// One sound per case: its event, the effect in its slot and whether it
// plays the stereo media.
struct Case {
  const char* event;
  sndcontent::EffectItemDef effect;
  bool stereo;
};

std::vector<Case> Cases() {
  using namespace sndcontent;
  std::vector<Case> cases;
  // Room reverb: the DC blockers' corner (tuning value 108, the ninth).
  const struct {
    const char* event;
    float corner;
  } corners[] = {{"room_corner_nan", kNan}, {"room_corner_negative", -100.0f}, {"room_corner_high", 1e6f}};
  uint32_t id = 5110;
  for (const auto& c : corners) {
    RoomReverbBlock b;
    b.tuning[8] = c.corner;
    cases.push_back({c.event, EffectItemDef(id++, Key(SND_PLUGIN_ID_ROOM_REVERB), pluginBlock(b)), false});
  }
  // Resonant filter: the block's gain offset, and the random gain range.
  const struct {
    const char* event;
    float offset, range;
  } gains[] = {{"resonant_offset_low", -800.0f, 0.0f}, {"resonant_offset_nan", kNan, 0.0f},
               {"resonant_range_huge", 0.0f, 1e9f}};
  id = 5120;
  for (const auto& g : gains) {
    ResonantFilterBlock b;
    b.gainOffsetDb = g.offset;
    b.gainRangeDb = g.range;
    b.resonators = {{500.0f, 0.0f, 20.0f}, {1000.0f, 0.0f, 20.0f}, {2000.0f, 0.0f, 20.0f}};
    cases.push_back({g.event, EffectItemDef(id++, Key(SND_PLUGIN_ID_RESONANT_FILTER), pluginBlock(b)), false});
  }
  // Convolution reverb: the stereo width from the block, and from a game
  // parameter whose curve reaches 1e30 degrees.
  const struct {
    const char* event;
    float width;
    bool driven;
  } widths[] = {{"convolution_width_180", 180.0f, false},
                {"convolution_width_nan", kNan, false},
                {"convolution_width_infinite", kInfinity, false},
                {"convolution_width_driven", 180.0f, true}};
  id = 5130;
  for (const auto& w : widths) {
    ConvolutionReverbBlock b;
    b.width = w.width;
    EffectItemDef e(id++, Key(SND_PLUGIN_ID_CONVOLUTION_REVERB), pluginBlock(b));
    e.media = {{0, kResponse}};
    if (w.driven)
      e.bindings = {{kWidthDrive, 0, 0, 2, hashName32("width curve"), 0, {{0.0f, 0.0f, 4}, {1.0f, 1e30f, 4}}}};
    cases.push_back({w.event, e, true});
  }
  // Level meter: a floor that is not a number.
  LevelMeterBlock meter;
  meter.floorDb = kNan;
  meter.gameParameter = kMeterLevel;
  cases.push_back({"meter_floor_nan", EffectItemDef(5140, Key(SND_PLUGIN_ID_LEVEL_METER), pluginBlock(meter)), false});
  return cases;
}

std::vector<uint8_t> ParamsBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Params"));
  std::vector<int16_t> mono(kToneFrames);
  for (int i = 0; i < kToneFrames; ++i)
    mono[size_t(i)] = int16_t(lround(16000.0 * sin(2 * M_PI * 440.0 * i / 48000.0)));
  std::vector<int16_t> stereo;
  for (int i = 0; i < kToneFrames; ++i)
    for (double f : {440.0, 660.0}) stereo.push_back(int16_t(lround(16000.0 * sin(2 * M_PI * f * i / 48000.0))));
  std::vector<float> response(3000);
  for (size_t i = 0; i < response.size(); ++i) response[i] = float(exp(-double(i) / 600.0) * (i % 7 == 0 ? 0.3 : -0.1));
  const std::vector<uint8_t> media[] = {makeWavPcm16(48000, 1, mono), makeWavPcm16(48000, 2, stereo)};
  w.addMedia(kMono, media[0]);
  w.addMedia(kStereo, media[1]);
  w.addMedia(kResponse, impulseResponseMedia({response}, ImpulseResponseLayout{}));
  for (const Case& c : Cases()) {
    w.addEffect(c.effect);
    SoundSource source;
    source.mediaId = c.stereo ? kStereo : kMono;
    source.size = uint32_t(media[c.stereo].size());
    NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    body.effects = {{0, c.effect.id, true}};
    const std::string name = c.event;
    w.addSound(hashName32(name + "/sound"), source, body);
    w.addAction(hashName32(name + "/action"), kActionPlay, hashName32(name + "/sound"));
    w.addEvent(hashName32(name), {hashName32(name + "/action")});
  }
  return w.build();
}

class PluginParamsHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Params.bnk", ParamsBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (bridge) LoadBank("Params.bnk");
  }
  // Everything `event` produces until its voice has ended and the output
  // has been silent for four frames (at most `frames` frames), interleaved
  // stereo; `each` runs after every frame.
  template <class F>
  std::vector<float> Heard(const char* event, int frames, F each) {
    Post(event);
    std::vector<float> all;
    int silent = 0;
    for (int i = 0; i < frames && silent < 4; ++i) {
      std::vector<float> frame;
      Pull(1, &frame);
      const bool quiet = std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; });
      silent = quiet && Voices() == 0 ? silent + 1 : 0;
      all.insert(all.end(), frame.begin(), frame.end());
      each();
    }
    EXPECT_EQ(silent, 4) << event << ": still sounding after " << frames << " frames";
    return all;
  }
  std::vector<float> Heard(const char* event, int frames) {
    return Heard(event, frames, [] {});
  }
  // Every sample a number within +-`bound`.
  static void ExpectFiniteWithin(const std::vector<float>& x, float bound, const char* event) {
    for (size_t i = 0; i < x.size(); ++i)
      if (!(fabsf(x[i]) <= bound)) {
        ADD_FAILURE() << event << ": sample " << i << " (frame " << i / 2 << ") is " << x[i];
        return;
      }
  }
};

double Energy(const std::vector<float>& x, size_t fromFrame, size_t toFrame) {
  double e = 0.0;
  for (size_t i = 2 * fromFrame; i < std::min(x.size(), 2 * toFrame); ++i) e += double(x[i]) * x[i];
  return e;
}

// A corner frequency below 0, above the rate over pi, or not a number put
// the DC blockers' pole outside the unit circle: the tail grew without
// bound. Bounded (not a number: 40 Hz), the tail falls and ends.
TEST_F(PluginParamsHeard, RoomReverbCornerBeyondItsRangeKeepsTheTailFalling) {
  for (const char* event : {"room_corner_nan", "room_corner_negative", "room_corner_high"}) {
    const std::vector<float> out = Heard(event, 120);
    ExpectFiniteWithin(out, 4.0f, event);
    const size_t start = bridgetest::FirstSounding(out) / 2, toneEnd = start + kToneFrames;
    ASSERT_LT(start, out.size() / 2) << event;
    EXPECT_GT(Energy(out, toneEnd, toneEnd + 2048), 1e-4) << event;  // the reverberation after the tone
    EXPECT_LT(Energy(out, toneEnd + 40960, toneEnd + 43008), 0.01 * Energy(out, toneEnd, toneEnd + 2048)) << event;
  }
}

// A gain offset of -800 dB or not a number, or a random gain range of 1e9
// dB, gave the resonators an infinite gain for the voice's life. Bounded,
// the resonators ring finite and the voice ends.
TEST_F(PluginParamsHeard, ResonantFilterGainsBeyondTheirRangeRingFinite) {
  for (const char* event : {"resonant_offset_low", "resonant_offset_nan", "resonant_range_huge"}) {
    const std::vector<float> out = Heard(event, 400);
    ExpectFiniteWithin(out, 1e6f, event);
    const size_t start = bridgetest::FirstSounding(out) / 2;
    ASSERT_LT(start, out.size() / 2) << event;
    // The resonators ring on after the tone.
    EXPECT_GT(Energy(out, start + kToneFrames + 64, start + kToneFrames + 1024), 0.0) << event;
  }
}

// A width of not a number or infinity made every wet sample not a number;
// one that a game parameter drives to 1e30 degrees made it 1e27 times too
// loud. Bounded (not a number: the default), each sounds as a width of 180.
TEST_F(PluginParamsHeard, ConvolutionWidthBeyondItsRangeKeepsTheWetSignalFinite) {
  const std::vector<float> reference = Heard("convolution_width_180", 64);
  ASSERT_GT(bridgetest::Loudest(reference), 0.05f);
  ASSERT_EQ(SND::SoundEngine::SetRTPC(kWidthDrive, 1.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  for (const char* event : {"convolution_width_nan", "convolution_width_infinite", "convolution_width_driven"}) {
    const std::vector<float> out = Heard(event, 64);
    ExpectFiniteWithin(out, 4.0f, event);
    EXPECT_NEAR(bridgetest::Loudest(out), bridgetest::Loudest(reference), 1e-3) << event;
  }
}

// A floor that is not a number made the meter publish not a number into its
// game parameter every frame. Bounded (not a number: -48 dB), the game
// parameter follows the tone and falls back to the floor when it ends.
TEST_F(PluginParamsHeard, LevelMeterWithoutAFloorPublishesNumbers) {
  auto published = [] {
    CSndScopedLock hold(SndGlobalLock());
    return g_snd.rtpc->GetValue(kMeterLevel, SndRTPCKey());
  };
  std::vector<float> levels;
  const std::vector<float> out = Heard("meter_floor_nan", 120, [&] { levels.push_back(published()); });
  ExpectFiniteWithin(out, 1.0f, "meter_floor_nan");
  ASSERT_FALSE(levels.empty());
  for (size_t i = 0; i < levels.size(); ++i) ASSERT_TRUE(std::isfinite(levels[i])) << "frame " << i;
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()), -12.0f);  // the tone, about -6 dB
  EXPECT_EQ(levels.back(), -48.0f);
}

}  // namespace

}  // namespace plugin_params_heard_test
