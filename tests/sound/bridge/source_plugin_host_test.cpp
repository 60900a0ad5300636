// Sounds that play a source plug-in, heard through the running engine: the
// test tone at its frequency and level, the layouts a voice accepts, a game
// parameter driving the running plug-in, the host's answers about skipping,
// seeking and its envelope, and the command records that play a plug-in
// directly and set a node's effect and a bus's mixer.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/hierarchy/SndBusContext.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndPluginRecords.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndVoiceContext.h"
#include "sound/sources/SndSrcPluginHost.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace source_plugin_host_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr double kRate = 48000.0;
constexpr double kMinus6dB = 0.50118723;  // 10^(-6/20)

// Effect items (the tone with its block) and the sounds on them.
struct ToneSound {
  const char* event;
  uint32_t effect;
  uint32_t sound;
  uint32_t layout;
  bool skips;
  uint32_t rate;
};
constexpr ToneSound kStereo = {"source_host_stereo", 4140, 4141, 0x3102, true, 0};
constexpr ToneSound kMono = {"source_host_mono", 4142, 4143, 0x4101, true, 0};
constexpr ToneSound kAnon3 = {"source_host_anon3", 4144, 4145, 0x0003, true, 0};
constexpr ToneSound k51 = {"source_host_51", 4146, 4147, 0x3F606, true, 0};
constexpr ToneSound kNoSkip = {"source_host_noskip", 4148, 4149, 0x3102, false, 0};
constexpr ToneSound kSlowRate = {"source_host_44k", 4150, 4151, 0x3102, true, 44100};
constexpr ToneSound kTones[] = {kStereo, kMono, kAnon3, k51, kNoSkip, kSlowRate};
// A tone whose effect binds media 4195 (in a bank of its own) to index 0.
constexpr ToneSound kWithMedia = {"source_host_media", 4152, 4153, 0x3102, true, 0};
constexpr uint32_t kMediaID = 4195;
constexpr uint32_t kHalfGain = 4190;  // the gain effect at 0.5, a shareset
const uint32_t kDrive = hashName32("source_host_level");

std::vector<uint8_t> HostBank() {
  using namespace sndcontent;
  BankWriter w(hashName32("SourceHost"));
  for (const ToneSound& t : kTones) {
    NodeBody direct;
    direct.overrideBus = hashName32("Master Audio Bus");
    direct.positioningBits = 1 | 2;
    w.addPluginSound(t.sound, t.effect, sndtestplugins::ToneSourceKey(),
                     sndtestplugins::ToneBlock(1000.0f, -6.0f, t.layout, t.skips, t.rate), direct);
    w.addAction(t.sound + 30, kActionPlay, t.sound);
    w.addEvent(hashName32(t.event), {t.sound + 30});
  }
  {
    const ToneSound& t = kWithMedia;
    EffectItemDef effect(t.effect, sndtestplugins::ToneSourceKey(), sndtestplugins::ToneBlock(1000.0f, -6.0f, t.layout));
    effect.shareset = false;
    effect.media = {{0, kMediaID}};
    w.addEffect(effect);
    SoundSource source;
    source.mediaId = t.effect;
    source.pluginKey = effect.pluginKey;
    source.pluginParams = effect.params;
    NodeBody direct;
    direct.overrideBus = hashName32("Master Audio Bus");
    direct.positioningBits = 1 | 2;
    w.addSound(t.sound, source, direct);
    w.addAction(t.sound + 30, kActionPlay, t.sound);
    w.addEvent(hashName32(t.event), {t.sound + 30});
  }
  std::vector<uint8_t> gain(8, 0);
  const float half = 0.5f;
  memcpy(gain.data(), &half, 4);
  w.addEffect({kHalfGain, sndtestplugins::Key(sndtestplugins::kGainID), gain});
  return w.build();
}

// The model of the tone: amplitude x sin(2 pi f n / rate).
double Model(double n, double amplitude = kMinus6dB) { return amplitude * sin(2 * M_PI * 1000.0 * n / kRate); }

// The media the tone of kWithMedia binds, alone in a bank.
std::vector<uint8_t> MediaBank() {
  sndcontent::BankWriter w(hashName32("SourceHostMedia"));
  w.addMedia(kMediaID, std::vector<uint8_t>(96, 7));
  return w.build();
}

class SourceHostTest : public bridgetest::PulledBridgeTest {
 protected:
  void WriteBanks() override {
    WriteBank("SourceHost.bnk", HostBank());
    WriteBank("SourceHostMedia.bnk", MediaBank());
  }
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!bridge) return;
    {
      CSndScopedLock hold(SndGlobalLock());
      ASSERT_EQ(sndtestplugins::RegisterTestPlugins(), SND_Success);
    }
    LoadBank("SourceHost.bnk");
    sndtestplugins::Tones() = {};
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
  // The left channel of n frames, after `settle` frames.
  std::vector<float> Left(int n, int settle = 4) {
    Pull(settle);
    std::vector<float> frames, left;
    Pull(n, &frames);
    for (size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    return left;
  }
  static double Rms(const std::vector<float>& x) {
    constexpr size_t kWhole = 40 * 48;  // whole periods of 1 kHz
    double e = 0;
    for (size_t i = 0; i < kWhole; ++i) e += double(x[i]) * x[i];
    return sqrt(e / double(kWhole));
  }
  void WriteRecord(uint16_t type, const void* body, uint32_t size) {
    CSndCommandProcessor* p = SndGetCommandProcessor();
    uint8_t* rec = SndCommandRingReserve(p, SND_CMD_HEADER_SIZE + size);
    ASSERT_NE(rec, nullptr);
    memcpy(rec + SND_CMD_HEADER_SIZE, body, size);
    SndCommandRingCommit(p, rec, type, SND_CMD_HEADER_SIZE + size);
    SND::SoundEngine::SubmitCommands();
  }
};

TEST_F(SourceHostTest, TheToneIsHeardAtItsFrequencyAndLevel) {
  Post(kStereo.event);
  const std::vector<float> left = Left(4);
  EXPECT_NEAR(sndsignal::PeakFrequency(left, 990, 1010, 0.1), 1000.0, 0.2);
  EXPECT_NEAR(20 * log10(Rms(left) * sqrt(2.0)), -6.02, 0.05);
}

TEST_F(SourceHostTest, VoicesStartOnAnonymousStereoAndCentreLayoutsOnly) {
  // Whether it plays, and the level the stereo mix's left channel hears of
  // the tone at -6 dB on every channel: the centre at -3 dB on each side,
  // and three channels naming no speakers as left, right and centre.
  const double sine = kMinus6dB / sqrt(2.0);
  const struct {
    ToneSound tone;
    bool plays;
    double leftRms;
  } cases[] = {{kMono, true, sine * M_SQRT1_2},
               {kStereo, true, sine},
               {kAnon3, true, sine * (1.0 + M_SQRT1_2)},
               {k51, false, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tone.event);
    Post(c.tone.event);
    const std::vector<float> left = Left(2, 4);
    EXPECT_EQ(Voices() == 1, c.plays);
    EXPECT_EQ(sndtestplugins::Tones().live, c.plays ? 1 : 0);  // a refused plug-in is terminated at once
    EXPECT_NEAR(Rms(left), c.leftRms, 0.005);
    StopAll();
    EXPECT_EQ(sndtestplugins::Tones().live, 0);
  }
}

TEST_F(SourceHostTest, APlugInReadsItsMediaByIndexAndStopsWhenTheirBankGoes) {
  LoadBank("SourceHostMedia.bnk");
  Post(kWithMedia.event);
  Pull(4);
  ASSERT_EQ(Voices(), 1u);
  EXPECT_EQ(sndtestplugins::Tones().mediaSize, 96u);
  // The tone cannot follow its media to another copy: its voice stops. The
  // unload waits for a frame, which this thread pulls.
  std::atomic<bool> unloaded{false};
  SNDRESULT result = SND_Fail;
  std::thread unloader([&] {
    result = SND::SoundEngine::UnloadBank("SourceHostMedia.bnk", nullptr, nullptr);
    unloaded = true;
  });
  for (int i = 0; i < 400 && !unloaded; ++i) Pull(1);
  unloader.join();
  ASSERT_EQ(result, SND_Success);
  for (int i = 0; i < 16 && Voices(); ++i) Pull(1);
  EXPECT_EQ(Voices(), 0u);
  // Without the media the tone plays and finds none.
  Post(kWithMedia.event);
  Pull(4);
  EXPECT_EQ(Voices(), 1u);
  EXPECT_EQ(sndtestplugins::Tones().mediaSize, 0u);
  StopAll();
}

TEST_F(SourceHostTest, AGameParameterBoundToThePlugInChangesTheRunningTone) {
  Post(kStereo.event);
  Pull(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndVoiceEffectRecord* r = SndEffectItemRecord(kStereo.effect);
    ASSERT_NE(r, nullptr);
    const SndCurvePoint points[2] = {{0.0f, -26.0f, 4}, {1.0f, -6.0f, 4}};
    SndEffectRtpcBinding b = {kDrive, 0, 0, hashName32("source_host/level"), 1, const_cast<SndCurvePoint*>(points),
                              2, 0};
    SndEffectAddBinding(r->item, b, true);  // reaches the running host's parameters
  }
  ASSERT_EQ(SND::SoundEngine::SetRTPC(kDrive, 0.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  SND::SoundEngine::SubmitCommands();
  EXPECT_NEAR(20 * log10(Rms(Left(2)) * sqrt(2.0)), -26.0, 0.05);
  StopAll();
}

// The host driven by hand on one of the bank's sounds.
class SourceHostDirect : public SourceHostTest {
 protected:
  SNDRESULT Start(const ToneSound& t) {
    SndSourceDescInit(&source);
    SndSourceDescSetPlugin(&source, t.effect);
    instance.pSource = &source;
    instance.uLoopCount = 0;
    host = SndCreatePluginSourceHost(&instance);
    return host ? host->StartSource() : SND_Fail;
  }
  void TearDown() override {
    if (host) {
      CSndScopedLock hold(SndGlobalLock());
      SndDestroyVoiceSource(host);
    }
    SourceHostTest::TearDown();
  }
  // One fill of n frames: the first channel appended to `out`; the result.
  SNDRESULT Fill(uint32_t n, std::vector<float>* out) {
    SndPipelineState s;
    s.buffer.uMaxFrames = uint16_t(n);
    host->GetBuffer(&s);
    if (s.buffer.pData && out)
      out->insert(out->end(), s.buffer.Channel(0), s.buffer.Channel(0) + s.buffer.uValidFrames);
    host->ReleaseOutput();
    return s.eResult;
  }
  CSndSourceDescription source{};
  CSndVoiceInstance instance;
  CSndSrcNodeBase* host = nullptr;
};

TEST_F(SourceHostDirect, StartPublishesThePlugInsFormat) {
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_EQ(Start(kSlowRate), SND_Success);
  EXPECT_EQ(instance.uSampleRate, 44100u);
  EXPECT_EQ(instance.channelConfig, 0x3102u);
  EXPECT_EQ(instance.uSampleFormat, 32u | (8u << 6));  // 32 bits, 8 bytes a frame
  std::vector<float> out;
  EXPECT_EQ(Fill(0, &out), SND_NoMoreData);
  EXPECT_EQ(Fill(kFrame, &out), SND_DataReady);
  for (size_t n = 0; n < out.size(); ++n) ASSERT_NEAR(out[n], kMinus6dB * sin(2 * M_PI * 1000.0 * n / 44100.0), 1e-5);
  // A buffer still held is filled again within its own size.
  SndPipelineState held;
  held.buffer.uMaxFrames = 256;
  host->GetBuffer(&held);
  SndPipelineState again;
  again.buffer.uMaxFrames = kFrame;
  host->GetBuffer(&again);
  EXPECT_EQ(again.buffer.pData, held.buffer.pData);
  EXPECT_EQ(again.buffer.uValidFrames, 256u);
  host->ReleaseOutput();
}

TEST_F(SourceHostDirect, AFailedStartLeavesNothingBehind) {
  CSndScopedLock hold(SndGlobalLock());
  EXPECT_EQ(Start(k51), SND_Fail);
  EXPECT_EQ(sndtestplugins::Tones().live, 0);
  EXPECT_EQ(host->GetPluginParams(), nullptr);
  std::vector<float> out;
  EXPECT_EQ(Fill(kFrame, &out), SND_Fail);
  SndDestroyVoiceSource(host);
  host = nullptr;
  // An ID that names no effect item.
  ToneSound missing = kStereo;
  missing.effect = 4199;
  EXPECT_EQ(Start(missing), SND_Fail);
}

TEST_F(SourceHostDirect, AVirtualToneGoesOnInPhaseAndRestartsFromTheBeginning) {
  for (const ToneSound& t : {kStereo, kNoSkip}) {
    SCOPED_TRACE(t.event);
    CSndScopedLock hold(SndGlobalLock());
    sndtestplugins::Tones() = {};
    ASSERT_EQ(Start(t), SND_Success);
    std::vector<float> out;
    ASSERT_EQ(Fill(kFrame, &out), SND_DataReady);
    host->EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
    uint32_t frames = kFrame;
    EXPECT_EQ(host->SkipFrames(&frames), SND_DataReady);
    EXPECT_EQ(frames, uint32_t(kFrame));
    // Skipped by the plug-in itself, or rendered and discarded.
    EXPECT_EQ(sndtestplugins::Tones().skipped, t.skips ? uint64_t(kFrame) : 0u);
    EXPECT_EQ(sndtestplugins::Tones().executed, t.skips ? uint64_t(kFrame) : uint64_t(2 * kFrame));
    std::vector<float> after;
    ASSERT_EQ(Fill(kFrame, &after), SND_DataReady);
    for (size_t n = 0; n < after.size(); ++n) ASSERT_NEAR(after[n], Model(double(n + 2 * kFrame)), 1e-5) << n;
    host->EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);
    after.clear();
    ASSERT_EQ(Fill(kFrame, &after), SND_DataReady);
    for (size_t n = 0; n < after.size(); ++n) ASSERT_NEAR(after[n], Model(double(n)), 1e-5) << n;
    SndDestroyVoiceSource(host);
    host = nullptr;
  }
}

TEST_F(SourceHostDirect, SeeksByPercentAndTimeAndAnswersTheEnvelopeInDecibels) {
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_EQ(Start(kSlowRate), SND_Success);
  // A percent of an endless plug-in is frame 0.
  const float half = 0.5f;
  memcpy(&instance.uSeekFrames, &half, 4);
  instance.uSeekRequest = SND_SEEK_PENDING | SND_SEEK_BY_PERCENT;
  EXPECT_EQ(host->Seek(), SND_Success);
  EXPECT_EQ(sndtestplugins::Tones().lastSeek, 0);
  EXPECT_EQ(instance.uSeekRequest, 0u);
  // A time at the engine's rate becomes frames at the plug-in's.
  instance.uSeekFrames = 48000;
  instance.uSeekRequest = SND_SEEK_PENDING;
  EXPECT_EQ(host->Seek(), SND_Success);
  EXPECT_EQ(sndtestplugins::Tones().lastSeek, 44100);
  EXPECT_EQ(instance.uSeekFrames, 0u);

  const float db = host->GetEnvelope(0);
  EXPECT_FLOAT_EQ(db, SndFastLevelDb(float(kMinus6dB) + 1e-38f));
  EXPECT_NEAR(db, -6.0, 0.01);
  EXPECT_EQ(host->GetDuration(), 0.0f);
}

TEST_F(SourceHostTest, ARecordPlaysAndStopsAPlugInDirectly) {
  SndCmdPluginSource b = {XRSoundBridge::kGameObject, 0, 0, sndtestplugins::kCompany,
                          sndtestplugins::kToneSourceID, 0};
  WriteRecord(SND_CMD_PLUGIN_SOURCE, &b, sizeof b);
  const std::vector<float> left = Left(2, 4);
  ASSERT_EQ(Voices(), 1u);
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndUniqueID id = SndDirectPluginSourceID(sndtestplugins::kCompany, sndtestplugins::kToneSourceID);
    EXPECT_EQ(id, 0x80010402u);
    CSndVoiceContext* v = CSndLowerEngine::FirstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetNodeID(), id);
    EXPECT_NE(SndEffectItemRecord(id), nullptr);
  }
  // The tone's default parameters: 1 kHz at -6 dB, one centre channel.
  EXPECT_NEAR(sndsignal::PeakFrequency(left, 990, 1010, 0.1), 1000.0, 0.3);
  EXPECT_GT(Rms(left), 0.1);
  b.operation = 1;
  WriteRecord(SND_CMD_PLUGIN_SOURCE, &b, sizeof b);
  for (int i = 0; i < 8 && Voices(); ++i) Pull(1);
  EXPECT_EQ(Voices(), 0u);
  // Played again, the engine's sound and effect are found again.
  b.operation = 0;
  WriteRecord(SND_CMD_PLUGIN_SOURCE, &b, sizeof b);
  Pull(2);
  EXPECT_EQ(Voices(), 1u);
  StopAll();
}

TEST_F(SourceHostTest, RecordsSetANodesEffectSlotAndABussMixer) {
  Post(kStereo.event);
  const double plain = Rms(Left(2));
  StopAll();
  SndCmdNodeEffect e = {kStereo.sound, 0, kHalfGain, 0};
  WriteRecord(SND_CMD_NODE_EFFECT, &e, sizeof e);
  Pull(1);
  Post(kStereo.event);
  EXPECT_NEAR(20 * log10(Rms(Left(2)) / plain), -6.0206, 0.02);
  StopAll();

  const uint32_t master = hashName32("Master Audio Bus");
  SndCmdBusMixer m = {master, 0, 4191, 1};
  WriteRecord(SND_CMD_BUS_MIXER, &m, sizeof m);
  Pull(1);
  CSndScopedLock hold(SndGlobalLock());
  auto* bus = static_cast<CSndBusNode*>(SndObjectIndexFindAndRetain(SndGetObjectIndex(), master, true));
  ASSERT_NE(bus, nullptr);
  bool shareset = false;
  EXPECT_EQ(SndBusCtxGetMixerPlugin(bus, &shareset), 4191u);
  EXPECT_TRUE(shareset);
  bus->Release();
}

}  // namespace

namespace {

// The example bank's sounds on the built-in sources.
class ExampleSourcesHeard : public bridgetest::PulledBridgeTest {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (!HasFatalFailure()) LoadBank("Example.bnk");
  }
  void Post(const char* event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32(event), XRSoundBridge::kGameObject, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  // The left channel of the next n frames.
  std::vector<float> Left(int n) {
    std::vector<float> frames, left;
    Pull(n, &frames);
    for (size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
    return left;
  }
};

TEST_F(ExampleSourcesHeard, TheToneSweepAndSynthesiserPlayTheirPitches) {
  using sndcontent::kExampleSourceEvents;
  // The tone: 440 Hz for one second, then its voice ends.
  Post(kExampleSourceEvents[0]);
  Pull(2);
  EXPECT_NEAR(sndsignal::PeakFrequency(Left(4), 420, 460, 0.1), 440.0, 0.3);
  Pull(40);
  EXPECT_EQ(Voices(), 1u);
  Pull(4);
  EXPECT_EQ(Voices(), 0u);
  Pull(8);  // what the output still held

  // The sweep: on its curve a quarter of the way (325 Hz) half-way through
  // its two seconds (after its 5 ms fade-in), and ended after them.
  Post(kExampleSourceEvents[1]);
  const std::vector<float> sweep = Left(100);
  EXPECT_EQ(Voices(), 0u);
  size_t start = 0, end = sweep.size();
  while (start < sweep.size() && sweep[start] == 0.0f) ++start;
  while (end > start && sweep[end - 1] == 0.0f) --end;
  const size_t middle = (start + end) / 2;
  ASSERT_NEAR(double(end - start), 2.01 * kRate, 2.0) << "the sweep is heard, whole";
  const std::vector<float> around(sweep.begin() + long(middle) - 1024, sweep.begin() + long(middle) + 1024);
  EXPECT_NEAR(sndsignal::PeakFrequency(around, 280, 370, 0.1), 325.0, 3.0);

  // The synthesiser: its sawtooth at 220 Hz and the sine a fifth above,
  // until stopped.
  Post(kExampleSourceEvents[2]);
  Pull(2);
  const std::vector<float> synth = Left(8);
  EXPECT_NEAR(sndsignal::PeakFrequency(synth, 200, 240, 0.1), 220.0, 0.3);
  EXPECT_NEAR(sndsignal::PeakFrequency(synth, 310, 350, 0.1), 220.0 * pow(2.0, 7.0 / 12.0), 0.3);
  EXPECT_GT(sndsignal::Magnitude(synth, 440.0), 0.2 * sndsignal::Magnitude(synth, 220.0));  // a saw's harmonics
  EXPECT_EQ(Voices(), 1u);
}

}  // namespace

}  // namespace source_plugin_host_test
