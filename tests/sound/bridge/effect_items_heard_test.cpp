// Effect items of a bank heard through the running engine: the test gain
// effect in a sound's slot and as a bus insert, a game parameter driving its
// gain through a curve by each accumulation, a binding added while the
// effect plays reaching every instance of it, and a game object's own value
// holding against global changes for each subscriber a voice makes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/lower/SndEffectNodes.h"
#include "sound/lower/SndLowerEngine.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace effect_items_heard_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kMedia = 2700;
constexpr uint32_t kHalf = 2701;     // gain 0.5
constexpr uint32_t kCurve = 2702;    // gain = the curve (accumulation 0)
constexpr uint32_t kSum = 2703;      // gain = 0.5 + the curve (accumulation 1)
constexpr uint32_t kProduct = 2704;  // gain = 0.5 x the curve (accumulation 2)
constexpr uint32_t kEnveloped = 2705;  // gain = a voice-scope envelope's output
constexpr uint32_t kEnvelope = 2706;
constexpr uint32_t kTone = 2707;  // the test tone: -26 dB + drive x 20 dB
constexpr uint32_t kCone = 2708;  // an attenuation: outside volume -40 dB + drive x 40 dB
const uint32_t kBus = hashName32("items_bus");
const uint32_t kDrive = hashName32("effect_drive");

std::vector<uint8_t> GainBlock(float gain) {
  std::vector<uint8_t> b(8, 0);
  memcpy(b.data(), &gain, 4);
  return b;
}

// A looping 1 kHz sine at half scale on sounds with and without the gain
// effect, one routed to a bus that inserts it.
std::vector<uint8_t> ItemsBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("EffectItems"));
  const uint32_t key = sndtestplugins::Key(sndtestplugins::kGainID);
  w.addEffect({kHalf, key, GainBlock(0.5f)});
  const struct {
    uint32_t id;
    uint8_t accumulation;
  } driven[] = {{kCurve, 0}, {kSum, 1}, {kProduct, 2}};
  for (const auto& d : driven) {
    EffectItemDef e{d.id, key, GainBlock(1.0f)};
    e.bindings = {{kDrive, 0, d.accumulation, 0, hashName32("gain/" + std::to_string(d.id)), 0,
                   {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}}};
    e.trailing = {{0, 0.5f}};
    w.addEffect(e);
  }
  // Rises in 20 ms, falls to half in 20 ms and holds there until released.
  ModulatorDef envelope{kEnvelope, true};
  envelope.properties = {propF(9, 0.02f), propF(10, 50.0f), propF(11, 0.02f),
                         propF(12, 50.0f), propF(13, -1.0f), propF(14, 0.1f)};
  w.addModulator(envelope);
  EffectItemDef enveloped{kEnveloped, key, GainBlock(1.0f)};
  enveloped.bindings = {{kEnvelope, 2, 0, 0, hashName32("gain/enveloped"), 0, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}}};
  w.addEffect(enveloped);
  EffectItemDef tone(kTone, sndtestplugins::ToneSourceKey(), sndtestplugins::ToneBlock(1000.0f, -6.0f));
  tone.shareset = false;
  tone.bindings = {{kDrive, 0, 0, 1, hashName32("tone/level"), 0, {{0.0f, -26.0f, 4}, {1.0f, -6.0f, 4}}}};
  w.addEffect(tone);
  AttenuationBody cone;
  cone.cone = true;
  cone.coneInside = cone.coneOutside = -10.0f;  // no angle is inside: the outside volume applies in full
  cone.curves = {{0, {{0.0f, 0.0f, 4}, {1.0f, 0.0f, 4}}}};  // in no slot: distance changes nothing
  cone.paramCurves = {{kDrive, 0, 0, 13, hashName32("cone/outside"), 0, {{0.0f, -40.0f, 4}, {1.0f, 0.0f, 4}}}};
  w.addAttenuation(kCone, cone);
  BusBody bus;
  bus.parent = hashName32("Master Audio Bus");
  bus.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  bus.effects = {{0, kHalf, true}};
  w.addBus(kBus, bus);

  std::vector<int16_t> samples(48000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(lround(16384.0 * sin(2 * M_PI * 1000.0 * i / 48000.0)));
  std::vector<uint8_t> wav = makeWavPcm16(48000, 1, samples);
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(kMedia, std::move(wav));
  const struct {
    const char* event;
    uint32_t effect;
    bool onBus;
  } sounds[] = {{"items_plain", 0, false}, {"items_half", kHalf, false}, {"items_bused", 0, true},
                {"items_curve", kCurve, false}, {"items_sum", kSum, false}, {"items_product", kProduct, false},
                {"items_enveloped", kEnveloped, false}};
  for (const auto& s : sounds) {
    NodeBody body;
    body.overrideBus = s.onBus ? kBus : hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2;
    if (s.effect) body.effects = {{0, s.effect, true}};
    body.properties.push_back(propI(58, 0));  // loops until stopped
    SoundSource source;
    source.mediaId = kMedia;
    source.size = size;
    const uint32_t sound = hashName32(std::string(s.event) + "/sound");
    const uint32_t action = hashName32(std::string(s.event) + "/action");
    w.addSound(sound, source, body);
    w.addAction(action, kActionPlay, sound);
    w.addEvent(hashName32(s.event), {action});
  }
  // The tone as a source plug-in, and the sine as a 3D sound under the cone.
  SoundSource plugin;
  plugin.mediaId = kTone;
  plugin.pluginKey = tone.pluginKey;
  plugin.pluginParams = tone.params;
  NodeBody direct;
  direct.overrideBus = hashName32("Master Audio Bus");
  direct.positioningBits = 1 | 2;
  direct.properties.push_back(propI(58, 0));
  NodeBody spatial = direct;
  spatial.positioningBits = 1 | 8 | 0x40;  // override, 3D, follows the game object
  spatial.bits3d = 1;
  spatial.attenuation = kCone;
  SoundSource sine;
  sine.mediaId = kMedia;
  sine.size = size;
  const struct {
    const char* event;
    const SoundSource& source;
    const NodeBody& body;
  } more[] = {{"items_tone", plugin, direct}, {"items_cone", sine, spatial}};
  for (const auto& m : more) {
    w.addSound(hashName32(std::string(m.event) + "/sound"), m.source, m.body);
    w.addAction(hashName32(std::string(m.event) + "/action"), kActionPlay, hashName32(std::string(m.event) + "/sound"));
    w.addEvent(hashName32(m.event), {hashName32(std::string(m.event) + "/action")});
  }
  return w.build();
}

class EffectItemsHeard : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("EffectItems.bnk", ItemsBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    }
    LoadBank("EffectItems.bnk");
  }
  void Post(const char* event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  void StopAll() {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
    ASSERT_EQ(Voices(), 0u);
  }
  void Drive(float value, SndGameObjectID scope = SND_INVALID_GAME_OBJECT) {
    ASSERT_EQ(SND::SoundEngine::SetRTPC(kDrive, value, scope, 0, 4, false), SND_Success);
    SND::SoundEngine::SubmitCommands();
  }
  // RMS of the left channel over 42 whole periods of the sine, after the
  // change has settled.
  double Level() {
    Pull(6);
    std::vector<float> frames;
    Pull(2, &frames);
    constexpr size_t kWhole = 42 * 48;
    double e = 0;
    for (size_t i = 0; i < kWhole; ++i) e += double(frames[2 * i]) * frames[2 * i];
    return sqrt(e / double(kWhole));
  }
  double LevelOf(const char* event) {
    Post(event);
    const double level = Level();
    StopAll();
    return level;
  }
};

TEST_F(EffectItemsHeard, TheGainEffectLowersASoundAndABusBySixDecibels) {
  const double plain = LevelOf("items_plain");
  ASSERT_GT(plain, 0.05);
  EXPECT_NEAR(20 * log10(LevelOf("items_half") / plain), -6.0206, 0.01);
  EXPECT_NEAR(20 * log10(LevelOf("items_bused") / plain), -6.0206, 0.01);
}

TEST_F(EffectItemsHeard, AGameParameterDrivesTheGainByEachAccumulation) {
  const double plain = LevelOf("items_plain");
  ASSERT_GT(plain, 0.05);
  const struct {
    const char* event;
    double (*gain)(double drive);
  } cases[] = {{"items_curve", [](double x) { return x; }},
               {"items_sum", [](double x) { return 0.5 + x; }},
               {"items_product", [](double x) { return 0.5 * x; }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Drive(0.25f);
    Post(c.event);
    EXPECT_NEAR(Level() / plain, c.gain(0.25), 2e-3);
    for (float x : {0.75f, 0.4f}) {
      Drive(x);
      EXPECT_NEAR(Level() / plain, c.gain(x), 2e-3) << x;
    }
    StopAll();
  }
}

// A value set for one event's playing ID drives the effect of that event's
// voice only: two in-phase voices at 0.25 each, then one of them at 1.
TEST_F(EffectItemsHeard, AValueForOnePlayingIdDrivesTheEffectOfItsVoiceOnly) {
  const double plain = LevelOf("items_plain");
  ASSERT_GT(plain, 0.05);
  Drive(0.25f);
  SndPlayingID ids[2];
  for (SndPlayingID& id : ids) {
    id = SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("items_curve"), XRSoundBridge::kGameObject, 0,
                                        nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(id, 0u);
  }
  SND::SoundEngine::SubmitCommands();
  EXPECT_NEAR(Level() / plain, 0.5, 4e-3);
  ASSERT_EQ(SND::SoundEngine::SetRTPCScoped(kDrive, 1.0f, XRSoundBridge::kGameObject, ids[0], 0, 4, false),
            SND_Success);
  SND::SoundEngine::SubmitCommands();
  EXPECT_NEAR(Level() / plain, 1.25, 4e-3);
  StopAll();
}

// A voice subscribes with its whole key (game object and playing ID). The
// game object holds 0.25; the global value goes to 1 while its voice plays,
// then the voice stops and a new one starts on the same object: both play at
// the object's value throughout, for an effect's binding, a source
// plug-in's binding and the cone's outside volume. The global value does
// reach a voice on a game object without a value of its own.
TEST_F(EffectItemsHeard, AGameObjectsValueHoldsForItsVoicesWhenTheGlobalValueChanges) {
  constexpr SndGameObjectID kOther = 302;
  ASSERT_EQ(SND::SoundEngine::AddGameObject(kOther, "other", 1), SND_Success);
  for (const char* event : {"items_curve", "items_tone", "items_cone"}) {
    SCOPED_TRACE(event);
    Drive(0.25f);
    Drive(0.25f, XRSoundBridge::kGameObject);
    Post(event);
    const double held = Level();
    ASSERT_GT(held, 1e-4);
    Drive(1.0f);
    EXPECT_NEAR(Level() / held, 1.0, 0.01) << "the playing voice";
    StopAll();
    Post(event);
    EXPECT_NEAR(Level() / held, 1.0, 0.01) << "a voice posted afterwards";
    StopAll();
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), kOther, 0, nullptr, nullptr, 0, nullptr, 0), 0u);
    SND::SoundEngine::SubmitCommands();
    EXPECT_GT(Level() / held, 3.0) << "the global value, on a game object without its own";
    StopAll();
  }
}

// A voice-scope envelope on the effect's gain runs with the voice that
// plays the effect: it holds its sustain level while the voice plays.
TEST_F(EffectItemsHeard, AVoiceScopeEnvelopeDrivesTheEffectOfItsVoice) {
  const double plain = LevelOf("items_plain");
  Post("items_enveloped");
  EXPECT_NEAR(Level() / plain, 0.5, 5e-3);
  {
    CSndScopedLock hold(SndGlobalLock());
    const CSndModulatorCtx* c = SndModulatorFirstActive();
    while (c && !(c->modulator && c->modulator->ID() == kEnvelope)) c = c->nextActive;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->voice, nullptr);
  }
  EXPECT_NEAR(Level() / plain, 0.5, 5e-3);
  StopAll();
}

TEST_F(EffectItemsHeard, ABindingAddedWhileTheEffectPlaysReachesEveryInstance) {
  const double plain = LevelOf("items_plain");
  Post("items_half");
  Post("items_bused");
  Pull(4);
  std::vector<CSndPluginParamHolder*> holders;
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndVoiceEffectRecord* r = SndEffectItemRecord(kHalf);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->item, nullptr);
    const SndCurvePoint points[2] = {{0.0f, 0.125f, 4}, {1.0f, 0.125f, 4}};
    SndEffectRtpcBinding b = {kDrive, 0, 0, hashName32("late"), 0, const_cast<SndCurvePoint*>(points), 2, 0};
    SndEffectAddBinding(r->item, b, true);
    SndLowerEngineForEachEffectInstance(
        r, [](CSndPluginParamHolder* h, const SndRTPCKey&, void* v) {
          static_cast<std::vector<CSndPluginParamHolder*>*>(v)->push_back(h);
        },
        &holders);
    ASSERT_EQ(holders.size(), 2u);  // the voice's slot and the bus's insert
    for (CSndPluginParamHolder* h : holders) EXPECT_NE(g_snd.rtpc->FindSubscription(h, 0), nullptr);
  }
  // Both now play at 0.125: together a quarter of one plain sound.
  EXPECT_NEAR(Level() / plain, 0.25, 5e-3);
  StopAll();
  // Removed again: a new instance plays at the block's gain.
  {
    CSndScopedLock hold(SndGlobalLock());
    SndEffectRemoveBinding(SndEffectItemRecord(kHalf)->item, 0, hashName32("late"), true);
  }
  EXPECT_NEAR(LevelOf("items_half") / plain, 0.5, 2e-3);
}

}  // namespace

}  // namespace effect_items_heard_test
