// What a bus node changes reaches its mix buses in the running engine: a
// game parameter on its volume, its effects bypassed, an effect slot that
// changes, a duck on its volume, its 2D panning; and the live instances of
// an effect are found where they run.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndVoiceContext.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace bus_operations_test {

namespace {

using sndcontent::hashName32;
using sndtestplugins::Log;

using bridgetest::kFrame;
constexpr float kLevel = 0.25f;  // the media: a constant

const uint32_t kFxBus = hashName32("fx_bus");
const uint32_t kDuckerBus = hashName32("ducker_bus");
const uint32_t kPanBus = hashName32("pan_bus");
const uint32_t kBusVolume = hashName32("bus_volume");
const uint32_t kBypassAll = hashName32("bypass_all");
const uint32_t kPan = hashName32("pan");
const uint32_t kMediaBus = hashName32("media_bus");
const uint32_t kActedBus = hashName32("acted_bus");
constexpr uint32_t kReader = 702;         // effect: reads its media at Init
constexpr uint32_t kReaderPluginID = 30;  // company 64, effect
constexpr uint32_t kConstantMedia = 4000;  // the bank's one media
constexpr uint32_t kHalfGain = 700;     // effect: gain 0.5
constexpr uint32_t kQuarterGain = 701;  // effect: gain 0.25

// Two seconds of a mono constant at 48 kHz.
std::vector<uint8_t> ConstantWav() {
  std::vector<int16_t> samples(96000, int16_t(kLevel * 32768.0f));
  return sndcontent::makeWavPcm16(48000, 1, samples);
}

// A bank of three mixing buses under the master bus: fx_bus (its effect in
// slot 0, its volume on "bus_volume", its bypass-all on "bypass_all"),
// ducker_bus (ducks fx_bus's bus volume by 6 dB while it plays) and pan_bus
// (2D positioning, its left-right pan on "pan"); one constant sound on each.
std::vector<uint8_t> BusBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("Buses"));
  const uint32_t master = hashName32("Master Audio Bus");
  BusBody fx;
  fx.parent = master;
  fx.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  fx.effects = {{0, kHalfGain}};
  // The parameter is the bus volume in dB (0 when never set).
  fx.curves.push_back({kBusVolume, 0, 1, 5, hashName32("fx/volume"), 0, {{-96.0f, -96.0f, 4}, {96.0f, 96.0f, 4}}});
  fx.curves.push_back({kBypassAll, 0, 1, 28, hashName32("fx/bypass"), 0, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}});
  w.addBus(kFxBus, fx);
  BusBody ducker;
  ducker.parent = master;
  ducker.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  ducker.ducks = {{kFxBus, -6.0f, 0, 0, 4, 5}};
  w.addBus(kDuckerBus, ducker);
  BusBody pan;
  pan.parent = master;
  pan.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  pan.bitsA = 1 | 2;  // positioning through the bus, 2D panning on
  pan.curves.push_back({kPan, 0, 1, 20, hashName32("pan/lr"), 0, {{-100.0f, -100.0f, 4}, {100.0f, 100.0f, 4}}});
  w.addBus(kPanBus, pan);
  BusBody reader;
  reader.parent = master;
  reader.effects = {{0, kReader}};
  w.addBus(kMediaBus, reader);
  // A bus that actions change: its effect in slot 0, no game parameter.
  BusBody acted;
  acted.parent = master;
  acted.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  acted.effects = {{0, kHalfGain}};
  w.addBus(kActedBus, acted);
  auto busAction = [&](const char* event, uint16_t type, uint8_t bypass) {
    ActionDef a;
    a.id = hashName32(std::string(event) + "/action");
    a.type = type;
    a.target = type & 0x02 ? kActedBus : 0;  // scope 2 names the bus
    a.targetIsBus = a.target != 0;
    a.bypass = bypass;
    a.slotMask = 0x10;  // every effect
    w.addAction(a);
    w.addEvent(hashName32(event), {a.id});
  };
  busAction("bypass_acted", 0x1A02, 1);
  busAction("reset_bypass_everywhere", 0x1B04, 0);
  busAction("mute_acted", 0x0602, 0);
  busAction("unmute_everywhere", 0x0704, 0);

  const uint32_t media = kConstantMedia;
  std::vector<uint8_t> wav = ConstantWav();
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(media, std::move(wav));
  const struct {
    const char* event;
    uint32_t bus;
    uint32_t effect;  // in the sound's own slot 0
    bool loops;       // for ever, until its bank goes
  } sounds[] = {{"play_fx", kFxBus, 0, false},
                {"play_fx_looping", kFxBus, 0, true},
                {"play_ducker", kDuckerBus, 0, false},
                {"play_pan", kPanBus, 0, false},
                {"play_media", kMediaBus, 0, true},
                {"play_acted", kActedBus, 0, true},
                {"play_inserted", master, kHalfGain, false},
                {"play_media_inserted", master, kReader, true}};
  for (const auto& s : sounds) {
    NodeBody body;
    body.overrideBus = s.bus;
    body.positioningBits = 1 | 2;
    if (s.effect) body.effects = {{0, s.effect}};
    if (s.loops) body.properties.push_back(propI(58, 0));
    SoundSource source;
    source.mediaId = media;
    source.size = size;
    const uint32_t sound = hashName32(std::string(s.event) + "/sound");
    const uint32_t action = hashName32(std::string(s.event) + "/action");
    w.addSound(sound, source, body);
    w.addAction(action, kActionPlay, sound);
    w.addEvent(hashName32(s.event), {action});
  }
  return w.build();
}

// An in-place effect that asks for its media index 0 when it starts and
// logs whether it got some. When `movable`, it follows its media to another
// bank's copy and logs whether the bytes there are the ones it read.
class MediaReader : public SND::ISndPluginInPlaceEffect {
 public:
  static inline bool movable = false;

  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("Reader.Term");
    this->~MediaReader();
    a->Free(this);
    return SND_Success;
  }
  SNDRESULT Reset() override { return SND_Success; }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, 1, 0, {0, 0}};
    return SND_Success;
  }
  SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext* context, SND::ISndPluginParams*,
                 SndAudioFormat*) override {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const bool found = context->GetMedia(0, &data, &size) == SND_Success && data;
    if (found) {
      media = data;
      bytes.assign(data, data + size);
    }
    Log().Add(found ? "Reader.Init(media)" : "Reader.Init(none)");
    return SND_Success;
  }
  SNDRESULT CanRelocateMedia() override { return movable ? 1 : 0; }
  SNDRESULT MediaRelocated(const uint8_t* from, const uint8_t* to) override {
    const bool same = from == media && to != from && memcmp(to, bytes.data(), bytes.size()) == 0;
    Log().Add(same ? "Reader.Relocated(same)" : "Reader.Relocated(other)");
    media = to;
    return SND_Success;
  }
  void Execute(SndAudioBuffer*) override {}
  SNDRESULT SkipFrames(uint32_t) override { return SND_Success; }

 private:
  const uint8_t* media = nullptr;
  std::vector<uint8_t> bytes;
};
void* CreateReader(SND::ISndPluginMemAlloc* a) {
  void* p = a->Malloc(sizeof(MediaReader));
  return p ? new (p) MediaReader() : nullptr;
}

// The reader's media index 0: the bank's constant.
const SndEffectMediaBinding kReaderMedia[1] = {{0, kConstantMedia}};

class BusOperations : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override { WriteBank("Buses.bnk", BusBank()); }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
      half = MakeGain(0.5f);
      quarter = MakeGain(0.25f);
      halfRecord = {sndtestplugins::Key(sndtestplugins::kGainID), half, kHalfGain};
      quarterRecord = {sndtestplugins::Key(sndtestplugins::kGainID), quarter, kQuarterGain};
      ASSERT_EQ(SndRegisterVoiceEffect(kHalfGain, &halfRecord), SND_Success);
      ASSERT_EQ(SndRegisterVoiceEffect(kQuarterGain, &quarterRecord), SND_Success);
      ASSERT_EQ(SND::SoundEngine::RegisterPlugin(SND_PLUGIN_TYPE_EFFECT, sndtestplugins::kCompany, kReaderPluginID,
                                                 CreateReader, sndtestplugins::CreateParams),
                SND_Success);
      readerRecord = {SndPluginKey(SND_PLUGIN_TYPE_EFFECT, sndtestplugins::kCompany, kReaderPluginID), half, kReader,
                      kReaderMedia, 1};
      ASSERT_EQ(SndRegisterVoiceEffect(kReader, &readerRecord), SND_Success);
    }
    LoadBank("Buses.bnk");
    Log().Clear();
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Frames(1);
      // Idle buses go in the frame's clean-up: nothing holds the effects.
      Frames(2);
      CSndScopedLock hold(SndGlobalLock());
      SndUnregisterVoiceEffect(kHalfGain);
      SndUnregisterVoiceEffect(kQuarterGain);
      SndUnregisterVoiceEffect(kReader);
      MediaReader::movable = false;
      if (half) half->Term(SndPluginAllocator());
      if (quarter) quarter->Term(SndPluginAllocator());
    }
    PulledBridgeTest::TearDown();
  }
  static SND::ISndPluginParams* MakeGain(float gain) {
    SND::ISndPluginParams* p = sndtestplugins::CreateParams(SndPluginAllocator());
    p->Init(SndPluginAllocator(), nullptr, 0);
    static_cast<sndtestplugins::CSndTestPluginParams*>(p)->gain = gain;
    return p;
  }
  // n frames pulled; the last one kept (its end is read).
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      last.clear();
      Pull(1, &last);
    }
  }
  float Left() const { return last[size_t(kFrame - 1) * 2]; }
  float Right() const { return last[size_t(kFrame - 1) * 2 + 1]; }
  // Unloads a bank from another thread while pulling the output: the unload
  // completes on the audio thread, which runs as the output is pulled.
  void UnloadWhilePulling(const char* name) {
    std::atomic<bool> unloaded{false};
    SNDRESULT result = SND_Fail;
    std::thread unloader([&] {
      result = SND::SoundEngine::UnloadBank(name, nullptr, nullptr);
      unloaded = true;
    });
    for (int i = 0; i < 1000 && !unloaded; ++i) Frames(1);
    unloader.join();
    ASSERT_EQ(result, SND_Success) << name;
  }
  // Enough frames for a change to pass the ring and its one-frame ramp.
  void Settle() { Frames(8); }
  void Post(const char* event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  void SetParameter(uint32_t id, float value) {
    ASSERT_EQ(SND::SoundEngine::SetRTPC(id, value, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
    SND::SoundEngine::SubmitCommands();
  }
  // The mix bus of a bus on the main device (null when none).
  static CSndMixBus* MixBusOf(uint32_t busID) {
    for (uint32_t i = 0; i < CSndLowerEngine::MixBusCount(); ++i)
      if (CSndLowerEngine::MixBusAt(i)->BusID() == busID) return CSndLowerEngine::MixBusAt(i);
    return nullptr;
  }
  static float OwnDb(uint32_t busID) {
    CSndScopedLock hold(SndGlobalLock());
    CSndMixBus* b = MixBusOf(busID);
    return b ? b->OwnDb() : NAN;
  }

  std::vector<float> last;
  SND::ISndPluginParams* half = nullptr;
  SND::ISndPluginParams* quarter = nullptr;
  SndVoiceEffectRecord halfRecord, quarterRecord, readerRecord;
};

TEST_F(BusOperations, AGameParameterOnTheBusVolumeSetsTheGainItsMixBusMixesAt) {
  Post("play_fx");
  Settle();
  const float unity = Left();
  ASSERT_GT(unity, 0.01f);
  EXPECT_FLOAT_EQ(OwnDb(kFxBus), 0.0f);
  // Each change moves the bus by its difference; back at 0 nothing is left over.
  for (const float db : {-6.0f, -12.0f, -3.0f, 4.0f, 0.0f}) {
    SetParameter(kBusVolume, db);
    Settle();
    EXPECT_NEAR(OwnDb(kFxBus), db, 1e-4);
    const float want = unity * SndFastDbToLinear(db) / SndFastDbToLinear(0.0f);
    EXPECT_NEAR(Left(), want, 2e-5) << db << " dB";
    EXPECT_NEAR(Right(), want, 2e-5) << db << " dB";
  }
}

TEST_F(BusOperations, BypassingAllEffectsResetsTheBusEffectOnceAndLetsTheMixThrough) {
  Post("play_fx");
  Settle();
  const float withEffect = Left();
  ASSERT_GT(withEffect, 0.01f);
  EXPECT_EQ(Log().Count("Gain.Init"), 1) << Log().Joined();

  Log().Clear();
  SetParameter(kBypassAll, 1.0f);
  Settle();
  EXPECT_EQ(Log().Count("Gain.Reset"), 1) << "only the first bypassed frame resets: " << Log().Joined();
  EXPECT_EQ(Log().Count("Gain.Execute(45)"), 0) << Log().Joined();
  EXPECT_NEAR(Left(), 2.0f * withEffect, 2e-5) << "the half gain no longer applies";

  Log().Clear();
  SetParameter(kBypassAll, 0.0f);
  Settle();
  EXPECT_EQ(Log().Count("Gain.Reset"), 0);
  EXPECT_GT(Log().Count("Gain.Execute(45)"), 0);
  EXPECT_NEAR(Left(), withEffect, 2e-5);
}

// An action's bypass of every effect on a bus holds for its mix bus made
// later; a reset of every bypass reaches the bus.
TEST_F(BusOperations, ABypassSetOnABusByAnActionHoldsForItsMixBusMadeLater) {
  Post("play_acted");
  Settle();
  const float withEffect = Left();
  ASSERT_GT(withEffect, 0.01f);
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  for (int i = 0; i < 64 && Voices(); ++i) Frames(1);
  Frames(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(MixBusOf(kActedBus), nullptr);
  }
  Post("bypass_acted");
  Frames(1);
  Post("play_acted");
  Settle();
  EXPECT_NEAR(Left(), 2.0f * withEffect, 2e-5) << "the half gain no longer applies";
  Post("reset_bypass_everywhere");
  Settle();
  EXPECT_NEAR(Left(), withEffect, 2e-5);
}

// Resets of every node's value reach a bus that an action changed.
TEST_F(BusOperations, UnmutingEverythingReachesABusAnActionMuted) {
  Post("play_acted");
  Settle();
  const float heard = Left();
  ASSERT_GT(heard, 0.01f);
  Post("mute_acted");
  Settle();
  EXPECT_NEAR(Left(), 0.0f, 1e-6);
  Post("unmute_everywhere");
  Settle();
  EXPECT_NEAR(Left(), heard, 2e-5);
}

// What the game's bus callbacks saw (they run on the engine thread).
struct BusCallbackSeen {
  static inline std::atomic<int> records{0};
  static inline std::atomic<int> meters{0};
  static inline std::atomic<float> peak{0.0f};
  static inline std::atomic<uint32_t> meterFlags{0};
  static inline std::atomic<uint32_t> config{0};
};

// The game registers a callback for a bus through the engine: each frame its
// mix bus renders, the callback may change the bus's volume, and the meter
// callback reads the bus's peak; removed, they run no more.
TEST_F(BusOperations, BusCallbacksRegisteredByTheGameReachTheMixBus) {
  BusCallbackSeen::records = 0;
  BusCallbackSeen::meters = 0;
  Post("play_fx");
  Settle();
  const float plain = Left();
  ASSERT_GT(plain, 0.01f);
  ASSERT_EQ(SND::SoundEngine::SetBusCallback(kFxBus,
                                             [](SndBusCallbackRecord* r) {
                                               ++BusCallbackSeen::records;
                                               *r->pVolume *= 0.5f;
                                             }),
            SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetBusMeterCallback(kFxBus,
                                                  [](SND::ISndPluginMeter* m, SndChannelConfig c, uint32_t flags) {
                                                    ++BusCallbackSeen::meters;
                                                    BusCallbackSeen::peak = m->GetPeak()[0];
                                                    BusCallbackSeen::meterFlags = flags;
                                                    BusCallbackSeen::config = c;
                                                  },
                                                  SND_METER_PEAK),
            SND_Success);
  SND::SoundEngine::SubmitCommands();
  Settle();
  EXPECT_NEAR(Left(), 0.5f * plain, 2e-5) << "the callback halves the bus's volume";
  EXPECT_GE(BusCallbackSeen::records.load(), 6);
  EXPECT_GE(BusCallbackSeen::meters.load(), 6);
  EXPECT_NEAR(BusCallbackSeen::peak.load(), 0.5f * plain, 1e-3);
  EXPECT_EQ(BusCallbackSeen::meterFlags.load(), uint32_t(SND_METER_PEAK));
  EXPECT_EQ(BusCallbackSeen::config.load(), uint32_t(SND_CHANNEL_CONFIG_STEREO));

  ASSERT_EQ(SND::SoundEngine::SetBusCallback(kFxBus, nullptr), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetBusMeterCallback(kFxBus, nullptr, 0), SND_Success);
  SND::SoundEngine::SubmitCommands();
  Settle();
  const int records = BusCallbackSeen::records, meters = BusCallbackSeen::meters;
  Settle();
  EXPECT_NEAR(Left(), plain, 2e-5);
  EXPECT_EQ(BusCallbackSeen::records.load(), records);
  EXPECT_EQ(BusCallbackSeen::meters.load(), meters);
}

TEST_F(BusOperations, AnEffectSlotThatChangesIsMadeAgainOnTheMixBus) {
  Post("play_fx");
  Settle();
  const float half = Left();
  ASSERT_GT(half, 0.01f);
  Log().Clear();
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndHierarchyNode* bus = sndhier::FindNode<CSndHierarchyNode>(kFxBus, true);
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(SndNodeSetEffectSlot(bus, 0, kQuarterGain, false, 1), SND_Success);
    bus->Release();
  }
  Settle();
  // The old instance goes, the new one comes with its own parameters.
  EXPECT_EQ(Log().Count("Gain.Term"), 1) << Log().Joined();
  EXPECT_EQ(Log().Count("Gain.Init"), 1) << Log().Joined();
  EXPECT_NEAR(Left(), half * 0.5f, 2e-5);
}

TEST_F(BusOperations, ABusDuckingAnotherMovesTheDuckedMixBusWhileItPlays) {
  Post("play_fx");
  Settle();
  const float alone = Left();
  EXPECT_FLOAT_EQ(OwnDb(kFxBus), 0.0f);
  Post("play_ducker");
  Settle();
  EXPECT_NEAR(OwnDb(kFxBus), -6.0f, 1e-4);
  EXPECT_FLOAT_EQ(OwnDb(kDuckerBus), 0.0f) << "the ducking bus keeps its own volume";
  // Both sounds reach the master: the ducker's at unity, fx_bus's 6 dB down.
  const float ducker = alone * 2.0f;  // the same constant without the half-gain effect
  EXPECT_NEAR(Left(), ducker + alone * SndFastDbToLinear(-6.0f) / SndFastDbToLinear(0.0f), 5e-5);

  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  Settle();
  Post("play_fx");
  Settle();
  EXPECT_NEAR(OwnDb(kFxBus), 0.0f, 1e-4) << "released when the ducker stopped";
  EXPECT_NEAR(Left(), alone, 2e-5);
}

TEST_F(BusOperations, AGameParameterOnTheBusPanMovesItsMixToOneSide) {
  Post("play_pan");
  Settle();
  ASSERT_GT(Left(), 0.01f);
  ASSERT_GT(Right(), 0.01f);
  SetParameter(kPan, -100.0f);
  Settle();
  EXPECT_GT(Left(), 0.01f);
  EXPECT_NEAR(Right(), 0.0f, 1e-6) << "panned hard left";
  SetParameter(kPan, 100.0f);
  Settle();
  EXPECT_NEAR(Left(), 0.0f, 1e-6) << "panned hard right";
  EXPECT_GT(Right(), 0.01f);
}

// Every live instance of the half-gain effect, on fx_bus and in the voice
// that inserts it: its parameters set through the holders the walk hands
// out change what both play.
TEST_F(BusOperations, TheLiveInstancesOfAnEffectAreFoundOnTheirBusesAndVoices) {
  Post("play_fx");
  Post("play_inserted");
  Settle();
  const float half = Left();
  ASSERT_GT(half, 0.01f);
  struct Found {
    std::vector<CSndPluginParamHolder*> holders;
    std::vector<CSndRegisteredObj*> objects;
  } found;
  {
    CSndScopedLock hold(SndGlobalLock());
    SndLowerEngineForEachEffectInstance(
        &halfRecord,
        [](CSndPluginParamHolder* h, const SndRTPCKey& key, void* cookie) {
          static_cast<Found*>(cookie)->holders.push_back(h);
          static_cast<Found*>(cookie)->objects.push_back(key.gameObj);
        },
        &found);
    ASSERT_EQ(found.holders.size(), 2u);
    // The bus's instance first, for everyone; then the voice's, for its game object.
    EXPECT_EQ(found.objects[0], nullptr);
    ASSERT_NE(found.objects[1], nullptr);
    EXPECT_EQ(found.objects[1]->id, XRSoundBridge::kGameObject);
    const float gain = 0.125f;
    for (CSndPluginParamHolder* h : found.holders) {
      EXPECT_EQ(h->GetEffectID(), kHalfGain);
      h->SetParam(0, &gain, sizeof gain);
    }
    size_t none = 0;
    SndLowerEngineForEachEffectInstance(
        &quarterRecord, [](CSndPluginParamHolder*, const SndRTPCKey&, void* n) { ++*static_cast<size_t*>(n); },
        &none);
    EXPECT_EQ(none, 0u) << "no instance of an effect nobody uses";
  }
  Settle();
  EXPECT_NEAR(Left(), half / 4.0f, 2e-5);
}

}  // namespace

namespace {

// A bank going away: the bus effect that read its media from it is made
// again at once (and finds none now: the bank no longer serves it); the
// effect of another bus is left alone.
TEST_F(BusOperations, BankDataGoingAwayRemakesTheBusEffectsThatReadIt) {
  // Both loop, so that their buses are still busy however late the unload
  // reaches the audio thread.
  Post("play_media");
  Post("play_fx_looping");
  Settle();
  EXPECT_EQ(Log().Count("Reader.Init(media)"), 1) << Log().Joined();
  EXPECT_EQ(Log().Count("Gain.Init"), 1);

  Log().Clear();
  ASSERT_NO_FATAL_FAILURE(UnloadWhilePulling("Buses.bnk"));
  Settle();
  const std::vector<std::string>& calls = Log().calls;
  ASSERT_GE(calls.size(), 2u) << Log().Joined();
  // The reader goes and comes back at once, before the buses fall idle.
  auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  const long term = at("Reader.Term");
  ASSERT_LT(term + 1, long(calls.size())) << Log().Joined();
  EXPECT_EQ(calls[size_t(term + 1)], "Reader.Init(none)") << Log().Joined();
  EXPECT_LT(term, at("Gain.Term")) << Log().Joined();
  EXPECT_EQ(Log().Count("Gain.Init"), 0) << "the gain read no media: " << Log().Joined();
}

// A sound's own effect that read its media from a bank going away, while
// another bank holds the same media: when it follows moved media it is
// handed that bank's copy and goes on; it is not made again.
TEST_F(BusOperations, AnEffectThatFollowsMovedMediaIsHandedTheOtherBanksCopy) {
  MediaReader::movable = true;
  {
    sndcontent::BankWriter spare(hashName32("Spare"));
    spare.addMedia(kConstantMedia, ConstantWav());
    ASSERT_NO_FATAL_FAILURE(WriteBank("Spare.bnk", spare.build()));
  }
  LoadBank("Spare.bnk");
  Post("play_media_inserted");
  Settle();
  EXPECT_EQ(Log().Count("Reader.Init(media)"), 1) << Log().Joined();

  Log().Clear();
  ASSERT_NO_FATAL_FAILURE(UnloadWhilePulling("Buses.bnk"));
  Settle();
  EXPECT_EQ(Log().Count("Reader.Relocated(same)"), 1) << Log().Joined();
  EXPECT_EQ(Log().Count("Reader.Relocated(other)"), 0) << Log().Joined();
  EXPECT_EQ(Log().Count("Reader.Init(media)") + Log().Count("Reader.Init(none)"), 0) << Log().Joined();
}

}  // namespace

}  // namespace bus_operations_test
