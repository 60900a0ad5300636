// Modulators heard through the running engine: LFOs and envelopes on a
// voice's volume (per frame and sample by sample) and pitch, their
// contexts by scope, how contexts end with their voices, game objects and
// banks, and game parameters setting a running LFO's parameters. The source is a constant, so the output divided by the
// unmodulated output is the gain each sample got.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/hierarchy/SndModulatorRegistry.h"

namespace modulators_heard_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;
using sndcontent::propF;
using sndcontent::propI;

constexpr uint32_t kConstant = 4010, kSine = 4011;
constexpr uint32_t kControlLfo = 4020, kAudioLfo = 4021, kLfo11 = 4022, kLfo12 = 4023, kPitchLfo = 4024;
constexpr uint32_t kScoped[4] = {4025, 4026, 4027, 4028};
constexpr uint32_t kSwell = 4029;
constexpr uint32_t kDrivenLfo = 4030;  // 40 Hz at full depth, its parameters driven by game parameters
constexpr uint32_t kDuck = 4031;        // an envelope at audio rate: 10 ms up, 10 ms down to half, held
// The game parameters of the driven LFO's depth, frequency, waveform,
// smoothing and pulse width (42, 44-47), and each one's usual value.
const struct {
  uint32_t param;
  uint8_t target;
  float usual;
} kLfoDrives[] = {{hashName32("lfo_depth"), 42, 100.0f},     {hashName32("lfo_frequency"), 44, 40.0f},
                  {hashName32("lfo_waveform"), 45, 0.0f},    {hashName32("lfo_smoothing"), 46, 0.0f},
                  {hashName32("lfo_pulse_width"), 47, 50.0f}};
constexpr SndGameObjectID kOther = 4090;
// The curve that turns an output into a gain: 0 dB at 0, -96.3 dB at 1.
constexpr float kFloorDb = -96.3f;

sndcontent::ModulatorDef Lfo(uint32_t id, float hz, float depth, int32_t scope = 0) {
  sndcontent::ModulatorDef m{id};
  m.properties = {propI(0, scope), propF(2, depth), propF(3, 0.0f), propF(4, hz)};
  return m;
}

std::vector<uint8_t> ModulatorBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Modulated"));
  w.addModulator(Lfo(kControlLfo, 4.0f, 50.0f));
  w.addModulator(Lfo(kAudioLfo, 40.0f, 100.0f));
  w.addModulator(Lfo(kLfo11, 11.0f, 100.0f));
  w.addModulator(Lfo(kLfo12, 12.0f, 100.0f));
  w.addModulator(Lfo(kPitchLfo, 1.0f, 100.0f));
  for (int s = 0; s < 4; ++s) w.addModulator(Lfo(kScoped[s], 2.0f, 50.0f, s));
  ModulatorDef swell{kSwell, true};
  swell.properties = {propF(9, 0.1f), propF(10, 50.0f), propF(11, 0.1f), propF(12, 50.0f), propF(13, 0.1f), propF(14, 0.1f)};
  w.addModulator(swell);
  ModulatorDef duck{kDuck, true};
  duck.properties = {propF(9, 0.01f), propF(10, 50.0f), propF(11, 0.01f), propF(12, 50.0f), propF(13, -1.0f),
                     propF(14, 0.1f)};
  w.addModulator(duck);
  ModulatorDef driven = Lfo(kDrivenLfo, 40.0f, 100.0f);
  for (const auto& d : kLfoDrives)  // the identity, to far beyond any sensible value
    driven.curves.push_back(
        {d.param, 0, 1, d.target, d.param + 1, 0, {{-1e31f, -1e31f, 4}, {0.0f, 0.0f, 4}, {1e31f, 1e31f, 4}}});
  w.addModulator(driven);

  std::vector<int16_t> constant(96000, 16384);
  std::vector<uint8_t> constantWav = makeWavPcm16(48000, 1, constant);
  std::vector<int16_t> sine(96000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(lround(16384.0 * sin(2 * M_PI * 440.0 * i / 48000.0)));
  std::vector<uint8_t> sineWav = makeWavPcm16(48000, 1, sine);
  const uint32_t sizes[2] = {uint32_t(constantWav.size()), uint32_t(sineWav.size())};
  w.addMedia(kConstant, std::move(constantWav));
  w.addMedia(kSine, std::move(sineWav));

  const struct {
    const char* event;
    std::vector<uint32_t> modulators;
    uint8_t target;  // 0 volume, 2 pitch
    bool sine;
    bool rising = false;  // the volume's gain rises with the output, else falls
  } sounds[] = {
      {"modul_plain", {}, 0, false},          {"modul_control", {kControlLfo}, 0, false},
      {"modul_audio", {kAudioLfo}, 0, false}, {"modul_audio_rising", {kAudioLfo}, 0, false, true},
      {"modul_rates", {kLfo11, kLfo12}, 0, false},
      {"modul_pitch", {kPitchLfo}, 2, true},  {"modul_scope0", {kScoped[0]}, 0, false},
      {"modul_scope1", {kScoped[1]}, 0, false}, {"modul_scope2", {kScoped[2]}, 0, false},
      {"modul_scope3", {kScoped[3]}, 0, false}, {"modul_swell", {kSwell}, 0, false, true},
      {"modul_driven", {kDrivenLfo}, 0, false, true}, {"modul_duck", {kDuck}, 0, false},
  };
  uint32_t id = 4100;  // clear of the layer's and the held sounds' IDs below
  for (const auto& s : sounds) {
    NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    body.properties.push_back(propI(58, 0));  // loops until stopped
    for (uint32_t m : s.modulators) {
      NodeCurve c;
      c.driver = m;
      c.driverType = 2;
      c.target = s.target;
      c.curveId = id++;
      if (s.target == 2) c.points = {{0.0f, 0.0f, 4}, {1.0f, 1200.0f, 4}};  // up to an octave
      else if (s.rising) c.points = {{0.0f, kFloorDb, 4}, {1.0f, 0.0f, 4}};
      else c.points = {{0.0f, 0.0f, 4}, {1.0f, kFloorDb, 4}};
      body.curves.push_back(c);
    }
    SoundSource source;
    source.mediaId = s.sine ? kSine : kConstant;
    source.size = sizes[s.sine ? 1 : 0];
    w.addSound(id, source, body);
    w.addAction(id + 1, kActionPlay, id);
    w.addEvent(hashName32(s.event), {id + 1});
    id += 2;
  }
  // The control-rate LFO again, on a crossfade layer over a looping sound.
  SoundSource layered;
  layered.mediaId = kConstant;
  layered.size = sizes[0];
  NodeBody child;
  child.properties.push_back(propI(58, 0));
  w.addSound(4071, layered, child);
  LayerContainerDef container;
  container.id = 4070;
  container.node.overrideBus = hashName32("Master Audio Bus");
  container.node.positioningBits = 1 | 2;
  container.children = {4071};
  LayerDef layer;
  layer.id = 4072;
  layer.curves = {{kControlLfo, 2, 1, 0, 4073, 0, {{0.0f, 0.0f, 4}, {1.0f, kFloorDb, 4}}}};
  layer.associations = {{4071, {}}};
  container.layers = {layer};
  w.addLayerContainer(container);
  w.addAction(4074, kActionPlay, 4070);
  w.addEvent(hashName32("modul_layer"), {4074});
  // Sounds a flat curve holds at -60 and -30 dB, virtual while below the
  // volume threshold (one through the additional volume, 36); and sounds the
  // swell ends (its curve holds the pitch, so it only stops them), the second
  // also held at -30 dB.
  const struct {
    const char* event;
    float db;  // 0: no volume curve
    bool swell;
    uint8_t target = 0;
  } held[] = {{"modul_at_60", -60.0f, false},
              {"modul_at_30", -30.0f, false},
              {"modul_end_plain", 0.0f, true},
              {"modul_end_30", -30.0f, true},
              {"modul_extra_at_60", -60.0f, false, 36}};
  uint32_t quiet = 4075;
  for (const auto& h : held) {
    NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    body.properties.push_back(propI(58, 0));
    if (!h.swell) body.belowThreshold = 2;
    if (h.swell) body.curves.push_back({kSwell, 2, 1, 2, quiet++, 0, {{0.0f, 0.0f, 4}, {1.0f, 0.0f, 4}}});
    if (h.db != 0.0f)
      body.curves.push_back({kControlLfo, 2, 1, h.target, quiet++, 0, {{0.0f, h.db, 4}, {1.0f, h.db, 4}}});
    SoundSource source;
    source.mediaId = kConstant;
    source.size = sizes[0];
    w.addSound(quiet, source, body);
    w.addAction(quiet + 1, kActionPlay, quiet);
    w.addEvent(hashName32(h.event), {quiet + 1});
    quiet += 2;
  }
  return w.build();
}

// The gain of an output 0-1 through the falling curve above, and through
// the rising one.
double Gain(double output) { return 1.0 + (pow(10.0, kFloorDb / 20.0) - 1.0) * output; }
double RisingGain(double output) { return Gain(1.0 - output); }

class ModulatorsHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Modulated.bnk", ModulatorBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    LoadBank("Modulated.bnk");
    LoadBank("Example.bnk");
  }
  SndPlayingID Post(const char* event, SndGameObjectID obj = XRSoundBridge::kGameObject) {
    const SndPlayingID id =
        SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), obj, 0, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_NE(id, 0u) << event;
    SND::SoundEngine::SubmitCommands();
    return id;
  }
  void StopAll() {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    ASSERT_EQ(Voices(), 0u);
    // What the output still held of them.
    Pull(8);
  }
  // The left channel of n frames of an event, from the frame it is posted.
  std::vector<float> Left(const char* event, int frames) {
    Post(event);
    std::vector<float> stereo;
    Pull(frames, &stereo);
    std::vector<float> left(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return left;
  }
  // The unmodulated level of the constant source.
  float Plain() {
    std::vector<float> s = Left("modul_plain", 12);
    StopAll();
    return s.back();
  }
  static uint32_t ContextsOf(uint32_t modulatorID) {
    CSndScopedLock hold(SndGlobalLock());
    uint32_t n = 0;
    for (CSndModulatorCtx* c = SndModulatorFirstActive(); c; c = c->nextActive)
      if (c->modulator && c->modulator->ID() == modulatorID) ++n;
    return n;
  }
  static CSndModulatorCtx* ContextOf(uint32_t modulatorID) {
    for (CSndModulatorCtx* c = SndModulatorFirstActive(); c; c = c->nextActive)
      if (c->modulator && c->modulator->ID() == modulatorID) return c;
    return nullptr;
  }
};

// Where the first sample of the voice lies (its first non-zero sample).
size_t FirstSound(const std::vector<float>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0.0f) return i;
  return s.size();
}

// Also through a crossfade layer that includes the sound.
TEST_F(ModulatorsHeard, AnAudioRateLfoScalesEverySampleAndAControlRateOneRampsPerFrame) {
  const float plain = Plain();
  ASSERT_GT(plain, 0.1f);

  // 40 Hz at full depth: sample k of the context is scaled by the gain of
  // (1 + sin(2 pi 40 (k + 1) / 48000)) / 2, through a falling and a rising
  // curve. Either way the voice is heard from its first frame on, every
  // frame of it: a falling curve is loudest where the output is lowest.
  const struct {
    const char* event;
    double (*gain)(double);
  } audioRate[] = {{"modul_audio", Gain}, {"modul_audio_rising", RisingGain}};
  double worst = 0;
  for (const auto& c : audioRate) {
    SCOPED_TRACE(c.event);
    std::vector<float> audio = Left(c.event, 24);
    StopAll();
    const size_t start = FirstSound(audio);
    ASSERT_LE(start, size_t(4 * kFrame)) << "the voice is heard";
    ASSERT_EQ(start % kFrame, 0u);
    worst = 0;
    for (size_t i = start; i < audio.size(); ++i) {
      const double k = double(i - start);
      const double model = c.gain((1.0 + sin(2 * M_PI * 40.0 * (k + 1) / 48000.0)) / 2.0);
      worst = std::max(worst, fabs(audio[i] / plain - model));
    }
    EXPECT_LT(worst, 2e-3);
  }

  // 4 Hz at half depth: each frame ramps linearly to the gain of the
  // frame's last output, whose phase is 2 pi 4 x (frame end) / 48000.
  for (const char* event : {"modul_control", "modul_layer"}) {
    SCOPED_TRACE(event);
    std::vector<float> control = Left(event, 40);
    StopAll();
    const size_t first = FirstSound(control);
    ASSERT_LE(first, size_t(4 * kFrame)) << "the voice is heard";
    ASSERT_EQ(first % kFrame, 0u);
    worst = 0;
    for (size_t f = first / kFrame + 1; f + 1 < control.size() / kFrame; ++f) {
      const double n = double(f - first / kFrame);
      const double before = Gain(0.25 * (1.0 + sin(2 * M_PI * 4.0 * n * kFrame / 48000.0)));
      const double after = Gain(0.25 * (1.0 + sin(2 * M_PI * 4.0 * (n + 1) * kFrame / 48000.0)));
      for (int i = 0; i < kFrame; ++i) {
        const double model = before + (after - before) * double(i + 1) / kFrame;
        worst = std::max(worst, fabs(control[f * kFrame + i] / plain - model));
      }
    }
    EXPECT_LT(worst, 2e-3);
  }
}

// An audio-rate envelope through the falling curve: in its first frame the
// gain falls from full to the floor over the attack and comes back up to
// half over the decay. The voice is heard from that frame on, each sample
// at the gain of its envelope sample (position k + 1 for sample k).
TEST_F(ModulatorsHeard, AnAudioRateEnvelopeThroughAFallingCurveIsHeardFromItsAttack) {
  const float plain = Plain();
  ASSERT_GT(plain, 0.1f);
  std::vector<float> s = Left("modul_duck", 8);
  StopAll();
  const size_t start = FirstSound(s);
  ASSERT_LE(start, size_t(4 * kFrame)) << "the voice is heard";
  ASSERT_EQ(start % kFrame, 0u);
  auto level = [](double q) { return q <= 480 ? q / 480 : (q <= 960 ? 1.0 - 0.5 * (q - 480) / 480 : 0.5); };
  double worst = 0;
  for (size_t i = start; i < s.size(); ++i)
    worst = std::max(worst, fabs(s[i] / plain - Gain(level(double(i - start + 1)))));
  EXPECT_LT(worst, 2e-3);
}

TEST_F(ModulatorsHeard, TwelveHertzRunsAtAudioRateAndElevenPerFrame) {
  Post("modul_rates");
  Pull(2);
  CSndScopedLock hold(SndGlobalLock());
  CSndModulatorCtx* slow = ContextOf(kLfo11);
  CSndModulatorCtx* fast = ContextOf(kLfo12);
  ASSERT_TRUE(slow && fast);
  EXPECT_EQ(slow->audioLength, 0u);
  EXPECT_EQ(fast->audioLength, uint32_t(kFrame));
  ASSERT_NE(fast->current, nullptr);
  EXPECT_NE(fast->current->buffer, nullptr);
}

// Twenty voices, each started a frame after the last, run twenty contexts
// of the audio-rate LFO at twenty phases: more than one group holds them, and
// each context's samples are its own.
TEST_F(ModulatorsHeard, ManyAudioRateContextsEachKeepTheirOwnSamples) {
  constexpr int kVoices = 20;
  for (int v = 0; v < kVoices; ++v) {
    Post("modul_audio");
    Pull(1);
  }
  CSndScopedLock hold(SndGlobalLock());
  std::vector<const CSndModulatorCtx*> contexts;
  for (CSndModulatorCtx* c = SndModulatorFirstActive(); c; c = c->nextActive)
    if (c->modulator && c->modulator->ID() == kAudioLfo) contexts.push_back(c);
  ASSERT_EQ(contexts.size(), size_t(kVoices));
  std::vector<const float*> buffers;
  for (const CSndModulatorCtx* c : contexts) {
    ASSERT_NE(c->current, nullptr);
    ASSERT_NE(c->current->buffer, nullptr);
    buffers.push_back(c->current->buffer);
    // Sample i of the frame is the (age - frame + i + 1)th of the context.
    double worst = 0;
    for (int i = 0; i < kFrame; ++i) {
      const double k = double(c->age) - kFrame + i + 1;
      worst = std::max(worst, fabs(c->current->buffer[i] - (1.0 + sin(2 * M_PI * 40.0 * k / 48000.0)) / 2.0));
    }
    EXPECT_LT(worst, 2e-3) << "age " << c->age;  // the oscillator's phase is kept in floats
    EXPECT_EQ(c->current->value, c->current->buffer[kFrame - 1]);
  }
  std::sort(buffers.begin(), buffers.end());
  for (size_t i = 1; i < buffers.size(); ++i) EXPECT_GE(buffers[i] - buffers[i - 1], kFrame);
}

TEST_F(ModulatorsHeard, ContextsAreSharedByTheKeyWidenedToTheScope) {
  ASSERT_EQ(SND::SoundEngine::AddGameObject(kOther, "other", 1), SND_Success);
  // Two posts on one game object and one on another.
  const struct {
    uint32_t scope;
    uint32_t contexts;
  } cases[] = {{0, 3}, {1, 3}, {2, 2}, {3, 1}};
  for (const auto& c : cases) {
    const std::string event = "modul_scope" + std::to_string(c.scope);
    Post(event.c_str());
    Post(event.c_str());
    Post(event.c_str(), kOther);
    Pull(2);
    EXPECT_EQ(ContextsOf(kScoped[c.scope]), c.contexts) << "scope " << c.scope;
  }
  // The game object's own contexts end with it; the global one stays.
  SND::SoundEngine::StopAllPlayback(kOther);
  ASSERT_EQ(SND::SoundEngine::RemoveGameObject(kOther), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Pull(3);
  EXPECT_EQ(ContextsOf(kScoped[2]), 1u);
  EXPECT_EQ(ContextsOf(kScoped[3]), 1u);
  // Unloading the bank ends every context of its modulators.
  StopAll();
  ASSERT_EQ(SND::SoundEngine::UnloadBank("Modulated.bnk", nullptr, nullptr), SND_Success);
  Pull(2);
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(SndModulatorActiveCount(), 0u);
}

TEST_F(ModulatorsHeard, AnLfoOnPitchMovesTheFrequencyFrameByFrame) {
  std::vector<float> s = Left("modul_pitch", 48);
  // Zero crossings per 4 frames: the 1 Hz LFO sweeps up to an octave.
  std::vector<int> crossings;
  for (size_t b = 0; b + 4 * kFrame <= s.size(); b += 4 * kFrame) {
    int n = 0;
    for (size_t i = b + 1; i < b + 4 * kFrame; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    crossings.push_back(n);
  }
  const auto [lo, hi] = std::minmax_element(crossings.begin() + 1, crossings.end());
  // 440 Hz is 75 crossings in 4096 samples; an octave up 150.
  EXPECT_LT(*lo, 90);
  EXPECT_GT(*hi, 120);
}

TEST_F(ModulatorsHeard, APausedVoiceHoldsItsContextsOutput) {
  Post("modul_control");
  Pull(3);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_NE(SndFirstVoice(), nullptr);
    SndFirstVoice()->Pause(0, 4);
  }
  Pull(1);
  float held;
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndModulatorCtx* c = ContextOf(kControlLfo);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->current, nullptr);
    held = c->previous;
  }
  Pull(5);
  CSndScopedLock hold(SndGlobalLock());
  CSndModulatorCtx* c = ContextOf(kControlLfo);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CurrentValue(), held);
}

TEST_F(ModulatorsHeard, AVoiceScopeEnvelopeStopsItsVoiceAtItsEnd) {
  const float plain = Plain();
  // 0.1 s attack, 0.1 s decay to half, 0.1 s held, 0.1 s release: the
  // looping sound ends after 0.4 s (19,200 samples).
  std::vector<float> s = Left("modul_swell", 24);
  const size_t start = FirstSound(s);
  ASSERT_LT(start, s.size());
  auto gainAt = [&](double seconds) { return s[start + size_t(seconds * 48000)] / plain; };
  EXPECT_NEAR(gainAt(0.05), 0.5, 0.05);   // half the attack: the attack curve's level
  EXPECT_NEAR(gainAt(0.15), 0.75, 0.03);  // half the decay
  EXPECT_NEAR(gainAt(0.25), 0.5, 0.03);   // held at the sustain level
  EXPECT_NEAR(gainAt(0.35), 0.25, 0.03);  // half the release
  EXPECT_EQ(Voices(), 0u);
  size_t last = s.size();
  while (last > 0 && s[last - 1] == 0.0f) --last;
  EXPECT_NEAR(double(last - start), 19200.0, 2.0 * kFrame);
}

// The modulators' product counts in the voice's silence decision: held
// below the threshold (-40 dB here) through the volume or the additional
// volume, the voice turns virtual and nothing of it reaches the output;
// above it, it plays at the modulated level.
TEST_F(ModulatorsHeard, AVoiceAModulatorHoldsBelowTheThresholdIsVirtual) {
  const float plain = Plain();
  ASSERT_EQ(SND::SoundEngine::SetVoiceVolumeThreshold(-40.0f, 0), SND_Success);
  for (const char* event : {"modul_at_60", "modul_extra_at_60"}) {
    SCOPED_TRACE(event);
    std::vector<float> quiet = Left(event, 12);
    EXPECT_EQ(Voices(), 1u);
    {
      CSndScopedLock hold(SndGlobalLock());
      const CSndPBI* v = SndFirstVoice();
      ASSERT_NE(v, nullptr);
      EXPECT_TRUE(v->isVirtual);
    }
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float x) { return x == 0.0f; }));
    StopAll();
  }
  std::vector<float> heard = Left("modul_at_30", 12);
  EXPECT_NEAR(heard.back() / plain, pow(10.0, -30.0 / 20.0), 1e-3);
}

// What a voice's volume modulators give at a frame's start (the gain a
// voice stopped inside the frame ends on) is the product of their mappings:
// 1 when none maps the volume, as on a voice whose modulator holds its pitch.
TEST_F(ModulatorsHeard, AVoicesModulatorGainStartsAtTheProductOfItsVolumeMappings) {
  constexpr uint64_t kVolume = (uint64_t(1) << 0) | (uint64_t(1) << 36);
  const struct {
    const char* event;
    double gain;
  } cases[] = {{"modul_end_30", pow(10.0, -30.0 / 20.0)}, {"modul_end_plain", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Post(c.event);
    Pull(3);
    {
      CSndScopedLock hold(SndGlobalLock());
      const CSndPBI* v = SndFirstVoice();
      ASSERT_NE(v, nullptr);
      ASSERT_NE(v->modulatorData.list, nullptr);
      EXPECT_NEAR(SndModulatorDataProductStart(&v->modulatorData, kVolume), c.gain, 1e-5);
      EXPECT_NEAR(SndModulatorDataProductEnd(&v->modulatorData, kVolume), c.gain, 1e-5);
    }
    StopAll();
  }
}

// Whatever a game parameter sets on a running LFO context, the LFO's output
// stays within [0, 1]: the audio-rate gain it gives the voice (rising with
// the output) stays between the curve's ends and the voice is never louder
// than unmodulated. A frequency far above the oscillator's rate would leave
// its phase unwrapped; a waveform past 32 bits saturates to an unknown
// waveform, whose output 0 holds the voice at the curve's floor.
TEST_F(ModulatorsHeard, AnyValueARunningLfoContextIsGivenKeepsItsOutputWithinItsRange) {
  const float plain = Plain();
  ASSERT_GT(plain, 0.1f);
  for (const auto& d : kLfoDrives) {
    for (const float v : {1e6f, 1e30f, -1e30f}) {
      SCOPED_TRACE(testing::Message() << "parameter " << int(d.target) << " at " << v);
      for (const auto& usual : kLfoDrives)
        SND::SoundEngine::SetRTPC(usual.param, usual.usual, SND_INVALID_GAME_OBJECT, 0, 4, false);
      std::vector<float> heard = Left("modul_driven", 16);
      ASSERT_GT(bridgetest::Loudest(heard), 0.0f);
      ASSERT_EQ(SND::SoundEngine::SetRTPC(d.param, v, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
      SND::SoundEngine::SubmitCommands();
      std::vector<float> stereo;
      Pull(24, &stereo);
      StopAll();
      float loudest = 0.0f;
      for (float x : stereo) loudest = isfinite(x) ? std::max(loudest, fabsf(x)) : INFINITY;
      EXPECT_LE(loudest, plain * 1.001f);
      if (d.target == 45) EXPECT_LT(fabsf(stereo[stereo.size() - 2]), plain * 1e-4f) << "an unknown waveform";
    }
  }
}

TEST_F(ModulatorsHeard, TheExampleTremoloAndSwellAreHeard) {
  // The tremolo's frame levels swing between half and full; the swell's
  // voice ends by itself after 2 s.
  std::vector<float> s = Left("play_tremolo", 48);
  const size_t start = FirstSound(s);
  ASSERT_LT(start + 40 * kFrame, s.size());
  std::vector<double> rms;
  for (size_t b = start; b < start + 40 * kFrame; b += kFrame) {
    double e = 0;
    for (size_t i = b; i < b + kFrame; ++i) e += double(s[i]) * s[i];
    rms.push_back(sqrt(e / kFrame));
  }
  const auto [lo, hi] = std::minmax_element(rms.begin(), rms.end());
  EXPECT_NEAR(*lo / *hi, 0.5, 0.08);
  StopAll();
  Post("play_swell");
  Pull(90);
  EXPECT_EQ(Voices(), 1u);
  Pull(10);
  EXPECT_EQ(Voices(), 0u);
}

}  // namespace

}  // namespace modulators_heard_test
