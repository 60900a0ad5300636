// What the game changes while a sound plays is heard in the frames after the
// change and not before: a state fading the volume, a game parameter for all
// game objects but one, effect bypass by action and by game parameter, a bus
// filter, a voice's filter switched off and on again, a bus pitch, the 2D
// pan, a bus muted and unmuted, and a fade held by pause-all. Frames are pulled one at a time through the pull unit;
// every sample of a looping sine is checked against the model of its gain
// (the gain at each frame's end, ramped linearly across the frame).
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndVoiceContext.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace live_changes_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kHalfGain = 710;  // effect: gain 0.5
constexpr SndGameObjectID kOther = 301;

const uint32_t kMaster = hashName32("Master Audio Bus");
const uint32_t kLiveBus = hashName32("live_bus");
const uint32_t kMood = hashName32("mood");
const uint32_t kBusMood = hashName32("bus_mood");
const uint32_t kVolume = hashName32("live_volume");
const uint32_t kBypass = hashName32("live_bypass");
const uint32_t kPan = hashName32("live_pan");
const uint32_t kLowPass = hashName32("bus_lowpass");
const uint32_t kFilter = hashName32("voice_filter");

// Half a second of a mono 16-bit sine (a whole number of periods, so that
// it loops without a seam); the two-tone one adds a tone far above.
std::vector<int16_t> Sine() { return sndcontent::sineSamples(220.0f, kRate, kRate / 2, 1, 0.4f); }
std::vector<int16_t> TwoTone() {
  std::vector<int16_t> low = sndcontent::sineSamples(220.0f, kRate, kRate / 2, 1, 0.3f);
  std::vector<int16_t> high = sndcontent::sineSamples(6000.0f, kRate, kRate / 2, 1, 0.3f);
  for (size_t i = 0; i < low.size(); ++i) low[i] = int16_t(low[i] + high[i]);
  return low;
}

sndcontent::NodeCurve Identity(uint32_t driver, uint8_t target, const char* name, float lo, float hi) {
  sndcontent::NodeCurve c;
  c.driver = driver;
  c.target = target;
  c.curveId = hashName32(name);
  c.points = {{lo, lo, 4}, {hi, hi, 4}};
  return c;
}

// "Live.bnk": looping sounds on "live_bus" (under the master bus; its
// low-pass follows "bus_lowpass", its pitch the state "bus_mood"), and the
// events that play them and change them.
std::vector<uint8_t> LiveBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Live"));
  GlobalSettings gs;
  gs.volumeThresholdDb = -60.0f;
  gs.maxVoices = 48;
  gs.stateGroups = {{kMood, 100, {}}, {kBusMood, 0, {}}};
  w.setGlobalSettings(gs);
  w.addStateItem(hashName32("mood.quiet"), {{0, -12.0f}});
  w.addStateItem(hashName32("bus_mood.high"), {{2, 1200.0f}});

  BusBody bus;
  bus.parent = kMaster;
  bus.curves.push_back(Identity(kLowPass, 3, "live_bus/lowpass", 0.0f, 100.0f));
  bus.stateGroups.push_back({kBusMood, 0, {{hashName32("high"), hashName32("bus_mood.high")}}});
  w.addBus(kLiveBus, bus);

  std::vector<uint8_t> sine = makeWavPcm16(kRate, 1, Sine());
  std::vector<uint8_t> twoTone = makeWavPcm16(kRate, 1, TwoTone());
  const uint32_t sineSize = uint32_t(sine.size()), twoToneSize = uint32_t(twoTone.size());
  w.addMedia(5000, std::move(sine));
  w.addMedia(5001, std::move(twoTone));

  auto sound = [&](const std::string& name, uint32_t media, uint32_t size, NodeBody body) {
    body.overrideBus = kLiveBus;
    body.properties.push_back(propI(58, 0));  // loops for ever
    const uint32_t id = hashName32(name);
    w.addSound(id, media, size, body);
    w.addAction(hashName32(name + "/play"), kActionPlay, id);
    w.addEvent(hashName32("play_" + name), {hashName32(name + "/play")});
  };
  NodeBody plain;
  plain.positioningBits = 1 | 2;  // 2D, panning off
  plain.stateGroups.push_back({kMood, 0, {{hashName32("quiet"), hashName32("mood.quiet")}}});
  sound("sine", 5000, sineSize, plain);
  sound("two_tone", 5001, twoToneSize, plain);
  for (const char* side : {"left", "right"}) {
    NodeBody panned;
    panned.positioningBits = 1 | 2 | 4;  // 2D panning on
    panned.properties = {propF(11, side[0] == 'l' ? -100.0f : 100.0f)};
    panned.curves.push_back(Identity(kVolume, 0, side, -96.0f, 96.0f));
    sound(side, 5000, sineSize, panned);
  }
  NodeBody fx = plain;
  fx.effects = {{0, kHalfGain}};
  sound("fx", 5000, sineSize, fx);
  fx.curves.push_back(Identity(kBypass, 24, "fx_param/bypass", 0.0f, 1.0f));
  sound("fx_param", 5000, sineSize, fx);
  // The two tones under the voice's own low-pass, and under its high-pass.
  for (const uint8_t target : {3, 4}) {
    NodeBody filtered = plain;
    filtered.curves.push_back(Identity(kFilter, target, target == 3 ? "voice/lowpass" : "voice/highpass", 0.0f, 100.0f));
    sound(target == 3 ? "lowpassed" : "highpassed", 5001, twoToneSize, filtered);
  }
  NodeBody pan;
  pan.positioningBits = 1 | 2 | 4;
  pan.curves.push_back(Identity(kPan, 20, "pan/lr", -100.0f, 100.0f));
  sound("pan", 5000, sineSize, pan);

  auto event = [&](const std::string& name, ActionDef a) {
    a.id = hashName32(name + "/action");
    w.addAction(a);
    w.addEvent(hashName32(name), {a.id});
  };
  ActionDef bypass;
  bypass.type = 0x1A02;
  bypass.target = hashName32("fx");
  bypass.bypass = 1;
  bypass.slotMask = 1;
  event("bypass_fx", bypass);
  ActionDef mute;
  mute.type = 0x0602;
  mute.target = kLiveBus;
  mute.targetIsBus = true;
  event("mute_bus", mute);
  mute.type = 0x0702;
  event("unmute_bus", mute);
  ActionDef fade;
  fade.type = 0x0A02;  // set the volume, over 500 ms
  fade.target = hashName32("sine");
  fade.value = -12.0f;
  fade.properties = {propI(15, 500)};
  event("fade_down", fade);
  ActionDef pauseAll;
  pauseAll.type = 0x0204;
  event("pause_all", pauseAll);
  pauseAll.type = 0x0304;
  event("resume_all", pauseAll);
  return w.build();
}

// The gain of one channel at the end of each engine frame, against the
// looping media started at `start`, and the samples that miss the frame's
// linear ramp from the previous frame's gain by more than one LSB.
struct Gains {
  std::vector<double> end;
  int misses = 0;
};
Gains FrameGains(const std::vector<float>& out, long start, int channel, const std::vector<int16_t>& media) {
  Gains g;
  const long frames = (long(out.size() / 2) - start) / kFrame;
  auto m = [&](long k) { return double(media[size_t(k % long(media.size()))]); };
  double previous = 0.0;
  for (long f = 0; f < frames; ++f) {
    const long base = start + f * kFrame;
    long j = kFrame - 64;
    for (long k = kFrame - 64; k < kFrame; ++k)
      if (fabs(m(base - start + k)) > fabs(m(base - start + j))) j = k;
    const double r = double(out[size_t((base + j) * 2 + channel)]) * 32768.0 / m(base - start + j);
    const double end = f == 0 ? r : previous + (r - previous) * kFrame / double(j);
    const double from = f == 0 ? end : previous;
    for (long k = 0; k < kFrame && f > 0; ++k) {
      const double want = m(base - start + k) * (from + (end - from) * double(k) / kFrame);
      if (fabs(double(out[size_t((base + k) * 2 + channel)]) * 32768.0 - want) > 1.0) ++g.misses;
    }
    g.end.push_back(end);
    previous = end;
  }
  return g;
}

// Goertzel amplitude of one frequency over a stretch of one channel.
double ToneLevel(const std::vector<float>& out, long from, long count, int channel, double hz) {
  const double w = 2.0 * M_PI * hz / kRate, c = 2.0 * cos(w);
  double s1 = 0, s2 = 0;
  for (long k = 0; k < count; ++k) {
    const double s = double(out[size_t((from + k) * 2 + channel)]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2.0 * sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(count);
}

// Zero crossings of one channel per frame, over `frames` frames from `from`.
double CrossingsPerFrame(const std::vector<float>& out, long from, int frames) {
  int n = 0;
  for (long k = from + 1; k < from + long(frames) * kFrame; ++k)
    n += (out[size_t(k * 2)] >= 0.0f) != (out[size_t((k - 1) * 2)] >= 0.0f);
  return double(n) / frames;
}

class LiveChanges : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Live.bnk", LiveBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
      half = sndtestplugins::CreateParams(SndPluginAllocator());
      half->Init(SndPluginAllocator(), nullptr, 0);
      static_cast<sndtestplugins::CSndTestPluginParams*>(half)->gain = 0.5f;
      halfRecord = {sndtestplugins::Key(sndtestplugins::kGainID), half, kHalfGain};
      ASSERT_EQ(SndRegisterVoiceEffect(kHalfGain, &halfRecord), SND_Success);
    }
    LoadBank("Live.bnk");
    ASSERT_EQ(SND::SoundEngine::AddGameObject(kOther, "other", 1), SND_Success);
    SND::SoundEngine::SubmitCommands();
    Pull(1);
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      CSndScopedLock hold(SndGlobalLock());
      SndUnregisterVoiceEffect(kHalfGain);
      if (half) half->Term(SndPluginAllocator());
    }
    PulledBridgeTest::TearDown();
  }
  void Post(const std::string& event, SndGameObjectID o = XRSoundBridge::kGameObject) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), o, 0, nullptr, nullptr, 0, nullptr, 0), 0u) << event;
    SND::SoundEngine::SubmitCommands();
  }
  void SetParameter(uint32_t id, float value, SndGameObjectID o = SND_INVALID_GAME_OBJECT) {
    ASSERT_EQ(SND::SoundEngine::SetRTPC(id, value, o, 0, 4, false), SND_Success);
    SND::SoundEngine::SubmitCommands();
  }
  void SetState(uint32_t group, const char* state) {
    ASSERT_EQ(SND::SoundEngine::ChangeState(group, hashName32(state), false, false), SND_Success);
    SND::SoundEngine::SubmitCommands();
  }
  // Frames pulled into the capture; answers the index of the first.
  long Frames(int n) {
    const long first = Captured();
    Pull(n, &out);
    return first;
  }
  long Captured() const { return long(out.size() / 2) / kFrame; }
  // Starts an event and pulls until its sound has played a few frames;
  // answers the frame where the sound starts in the capture, or -1 when
  // nothing was heard. The frames between the post and the sound are the
  // output's latency: the frames already rendered ahead when a command
  // arrives.
  long Start(const std::string& event, SndGameObjectID o = XRSoundBridge::kGameObject) {
    const long posted = Captured();
    Post(event, o);
    Frames(8);
    const long first = bridgetest::FirstSoundFrame(out);
    start = first < 0 ? -1 : first / kFrame;
    latency = start - posted;
    return start;
  }
  // The frame (counted from the sound's start) in which a change made now
  // is first heard: it ramps there from the old gain to the new.
  long Heard() const { return Captured() + latency - start; }
  // The end gains of one channel from the sound's start frame.
  Gains ChannelGains(long start, int channel, const std::vector<int16_t>& media = Sine()) const {
    return FrameGains(out, start * kFrame, channel, media);
  }
  // The gain the engine gives a 2D voice at 0 dB on one channel (voice,
  // bus and master stages, and the spread of a mono voice over two
  // speakers).
  static double Unity() { return 0.70710677 * pow(double(SndFastDbToLinear(0.0f)), 3); }
  static double Db(float db) { return double(SndFastDbToLinear(db)) / SndFastDbToLinear(0.0f); }

  std::vector<float> out;
  long start = 0, latency = 0;
  SND::ISndPluginParams* half = nullptr;
  SndVoiceEffectRecord halfRecord;
};

constexpr double kTolerance = 2.0 / (0.4 * 32768.0);  // a gain within 2 LSB of the sine's peak

// Checks the end gains of frames [from, to) against one value.
void ExpectGains(const Gains& g, long from, long to, double want, const char* what) {
  for (long f = from; f < to && f < long(g.end.size()); ++f)
    EXPECT_NEAR(g.end[size_t(f)], want, kTolerance) << what << ", frame " << f;
}

TEST_F(LiveChanges, AStateFadesThePlayingVoiceOverItsTransitionTime) {
  ASSERT_GE(Start("play_sine"), 0);
  const long change = Heard();
  SetState(kMood, "quiet");
  Frames(12);
  const Gains g = ChannelGains(start, 0);
  EXPECT_EQ(g.misses, 0);
  ExpectGains(g, 1, change, Unity(), "before the state");
  // 100 ms is about five frames: the gain moves down frame by frame from
  // the change on, never up, and rests at -12 dB.
  int moving = 0;
  for (long f = change; f < long(g.end.size()); ++f) {
    EXPECT_LE(g.end[size_t(f)], g.end[size_t(f - 1)] + kTolerance) << f;
    moving += g.end[size_t(f)] < g.end[size_t(f - 1)] - kTolerance;
  }
  EXPECT_LT(g.end[size_t(change)], Unity() - kTolerance) << "heard in the first frame after the change";
  EXPECT_GE(moving, 4);
  EXPECT_LE(moving, 6);
  ExpectGains(g, change + 6, long(g.end.size()), Unity() * Db(-12.0f), "after the fade");
}

TEST_F(LiveChanges, AGameParameterForAllLeavesTheGameObjectThatHoldsItsOwnValue) {
  SetParameter(kVolume, 0.0f, kOther);
  Post("play_left");
  ASSERT_GE(Start("play_right", kOther), 0);
  const long change = Heard();
  SetParameter(kVolume, -12.0f);
  Frames(6);
  const double full = double(SndFastDbToLinear(0.0f)) * SndFastDbToLinear(0.0f) * SndFastDbToLinear(0.0f);
  const Gains left = ChannelGains(start, 0), right = ChannelGains(start, 1);
  EXPECT_EQ(left.misses + right.misses, 0);
  ExpectGains(left, 1, change, full, "left before");
  ExpectGains(left, change + 1, long(left.end.size()), full * Db(-12.0f), "left after");
  ExpectGains(right, 1, long(right.end.size()), full, "right, its own value");
}

TEST_F(LiveChanges, BypassByActionThenByGameParameterLetsTheSoundPastItsEffect) {
  for (const char* sound : {"fx", "fx_param"}) {
    SCOPED_TRACE(sound);
    out.clear();
    ASSERT_GE(Start(std::string("play_") + sound), 0);
    const long change = Heard();
    if (sound[2]) SetParameter(kBypass, 1.0f);
    else Post("bypass_fx");
    Frames(6);
    const Gains g = ChannelGains(start, 0);
    ExpectGains(g, 1, change, Unity() * 0.5, "through the effect");
    ExpectGains(g, change + 1, long(g.end.size()), Unity(), "bypassed");
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 16 && Voices(); ++i) Frames(1);
    Frames(int(latency) + 2);  // what was rendered ahead comes out
  }
}

TEST_F(LiveChanges, ABusLowPassTakesTheUpperToneAndLeavesTheLowerOne) {
  ASSERT_GE(Start("play_two_tone"), 0);
  const long change = Captured() + latency;
  SetParameter(kLowPass, 50.0f);
  Frames(12);
  const long span = 4 * kFrame, before = (change - 4) * kFrame, after = (change + 4) * kFrame;
  const double highBefore = ToneLevel(out, before, span, 0, 6000.0), highAfter = ToneLevel(out, after, span, 0, 6000.0);
  const double lowBefore = ToneLevel(out, before, span, 0, 220.0), lowAfter = ToneLevel(out, after, span, 0, 220.0);
  ASSERT_GT(highBefore, 0.05);
  EXPECT_LT(highAfter, highBefore * 0.25) << "the upper tone drops by 12 dB or more";
  EXPECT_GT(lowAfter, lowBefore * 0.7) << "the lower tone stays";
}

// A voice's filter at 50, switched off and back on a frame to four frames
// later, before its ring-out after the switch off ended: it filters for as
// long as the value stays on. The low-pass takes the upper tone, the
// high-pass the lower one.
TEST_F(LiveChanges, AVoiceFilterSwitchedBackOnDuringItsRingOutKeepsFiltering) {
  const struct {
    const char* sound;
    double taken;
  } cases[] = {{"play_lowpassed", 6000.0}, {"play_highpassed", 220.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    out.clear();
    SetParameter(kFilter, 0.0f);
    ASSERT_GE(Start(c.sound), 0);
    Frames(6);
    const double open = ToneLevel(out, (start + 2) * kFrame, 4 * kFrame, 0, c.taken);
    ASSERT_GT(open, 0.05);
    SetParameter(kFilter, 50.0f);
    Frames(6);
    for (int gap = 1; gap <= 4; ++gap) {
      SetParameter(kFilter, 0.0f);
      Frames(gap);
      SetParameter(kFilter, 50.0f);
      const long on = Captured() + latency;
      Frames(int(latency) + 12);
      EXPECT_LT(ToneLevel(out, (on + 6) * kFrame, 6 * kFrame, 0, c.taken), open * 0.1) << "back on after " << gap;
    }
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 16 && Voices(); ++i) Frames(1);
    Frames(int(latency) + 2);
  }
}

TEST_F(LiveChanges, ABusPitchStateRaisesTheVoicesUnderTheBus) {
  ASSERT_GE(Start("play_sine"), 0);
  const long change = Captured() + latency;
  SetState(kBusMood, "high");
  Frames(10);
  const double before = CrossingsPerFrame(out, (change - 4) * long(kFrame), 4);
  const double after = CrossingsPerFrame(out, (change + 2) * long(kFrame), 4);
  const double expected = 2.0 * 220.0 * kFrame / kRate;
  EXPECT_NEAR(before, expected, 1.0);
  EXPECT_NEAR(after, 2.0 * expected, 1.5) << "an octave up";
}

TEST_F(LiveChanges, ANodePanMovesTheVoiceBetweenTheSpeakers) {
  ASSERT_GE(Start("play_pan"), 0);
  const long atLeft = Heard();
  SetParameter(kPan, -100.0f);
  Frames(4);
  const long atRight = Heard();
  SetParameter(kPan, 100.0f);
  Frames(6);
  const double full = double(SndFastDbToLinear(0.0f)) * SndFastDbToLinear(0.0f) * SndFastDbToLinear(0.0f);
  const Gains left = ChannelGains(start, 0), right = ChannelGains(start, 1);
  EXPECT_EQ(left.misses + right.misses, 0);
  // Centre: equal power; then left only; then right only.
  ExpectGains(left, 1, atLeft, full * M_SQRT1_2, "left, centred");
  ExpectGains(right, 1, atLeft, full * M_SQRT1_2, "right, centred");
  ExpectGains(left, atLeft + 1, atRight, full, "left, panned left");
  ExpectGains(right, atLeft + 1, atRight, 0.0, "right, panned left");
  ExpectGains(left, atRight + 1, long(left.end.size()), 0.0, "left, panned right");
  ExpectGains(right, atRight + 1, long(right.end.size()), full, "right, panned right");
}

TEST_F(LiveChanges, AMutedBusSilencesItsVoicesUntilUnmuted) {
  ASSERT_GE(Start("play_sine"), 0);
  const long muted = Heard();
  Post("mute_bus");
  Frames(4);
  const long unmuted = Heard();
  Post("unmute_bus");
  Frames(6);
  const Gains g = ChannelGains(start, 0);
  EXPECT_EQ(g.misses, 0);
  ExpectGains(g, 1, muted, Unity(), "before");
  ExpectGains(g, muted + 1, unmuted, 0.0, "muted");
  ExpectGains(g, unmuted + 1, long(g.end.size()), Unity(), "unmuted");
}

TEST_F(LiveChanges, PauseAllHoldsAVolumeFadeThatResumeAllFinishes) {
  ASSERT_GE(Start("play_sine"), 0);
  const long fadeStart = Captured() + latency;
  Post("fade_down");
  Frames(10);  // about 213 ms of the 500
  const long paused = Captured() + latency;
  Post("pause_all");
  Frames(20);
  const long resumed = Captured() + latency;
  Post("resume_all");
  Frames(40);
  // The level of each frame: its peak against the sine's.
  std::vector<double> peak;
  for (long f = 0; f < Captured(); ++f) {
    double p = 0;
    for (long k = 0; k < kFrame; ++k) p = fmax(p, fabs(double(out[size_t((f * kFrame + k) * 2)])));
    peak.push_back(p / 0.4);
  }
  const double unity = Unity(), low = Unity() * Db(-12.0f);
  EXPECT_NEAR(peak[size_t(fadeStart - 1)], unity, 0.01);
  const double held = peak[size_t(paused - 1)];
  EXPECT_LT(held, unity * 0.9) << "the fade moved before the pause";
  EXPECT_GT(held, low * 1.3) << "and had not finished";
  for (long f = paused + 1; f < resumed; ++f) EXPECT_LT(peak[size_t(f)], 1e-6) << "paused, frame " << f;
  // After the resume the fade goes on from where it stood, and ends at its
  // target about 290 ms (14 frames) later, not at once.
  EXPECT_NEAR(peak[size_t(resumed + 1)], held, 0.1 * unity);
  EXPECT_GT(peak[size_t(resumed + 8)], low * 1.1);
  EXPECT_NEAR(peak[size_t(resumed + 25)], low, 0.01);
}

}  // namespace

}  // namespace live_changes_test
